// The Vulkan compute encoder on the CPU driver with synchronization validation: bindings, barriers and dispatch sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "device/Compute.h"
#include "device/Kernel.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKCompute.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// SetUp asserts compute shader support, so a device without it stops each test here and the tests
// below can assume it.
class VKComputeGpuTest : public DeviceGpuTest {
protected:
	void SetUp() override {
		DeviceGpuTest::SetUp();
		if(HasFatalFailure()) return;
		ASSERT_TRUE(device->hasShader(Shader::Compute));
	}

	// a created kernel with the given counts: textures, surfaces, uniforms, storages, texel buffers
	std::unique_ptr<Kernel> kernel(const char *source, uint32_t textures, uint32_t surfaces, uint32_t uniforms, uint32_t storages, uint32_t texels = 0) {
		std::unique_ptr<Kernel> ret(device->createKernel());
		ret->setTextures(textures)->setSurfaces(surfaces)->setUniforms(uniforms)->setStorages(storages)->setTexels(texels);
		// String::null passes no defines to the compile. Both compile and create are checked
		// without stopping the test, so a kernel that failed to build is still returned.
		EXPECT_TRUE(ret->createShaderGLSL(source, String::null));
		EXPECT_TRUE(ret->create());
		return ret;
	}
	// Allocates four bytes per element and uploads the data at once. The default flags make a
	// storage buffer that read() can copy back. On failure it records the failure and returns
	// nullptr.
	Buffer *buffer(const std::vector<uint32_t> &data, Buffer::Flags flags = Buffer::FlagStorage | Buffer::FlagSource, Format format = FormatUnknown) {
		Buffer *ret = device->createBuffer(flags, data.size() * 4, format);
		EXPECT_NE(ret, nullptr);
		if(ret != nullptr) {
			EXPECT_TRUE(device->setBuffer(ret, data.data()));
		}
		return ret;
	}
	// Reads getSize() / 4 words, so any bytes past a multiple of four are not returned.
	std::vector<uint32_t> read(Buffer *buffer) {
		std::vector<uint32_t> data(buffer->getSize() / 4);
		EXPECT_TRUE(device->getBuffer(buffer, data.data()));
		return data;
	}
	// The image holds every layer of the texture, but only width * height 4-byte values of the
	// slice for the chosen layer at level 0 are copied out. This fits single-channel float formats
	// such as FormatRf32.
	std::vector<float> read(Texture *texture, uint32_t layer = 0) {
		Image image;
		EXPECT_TRUE(image.create2D(texture->getFormat(), texture->getWidth(), texture->getHeight(), texture->getLayers(), false));
		EXPECT_TRUE(device->getTexture(texture, image));
		std::vector<float> data(texture->getWidth() * texture->getHeight());
		memcpy(data.data(), image.getData(Slice(0, 1, layer, 1, 0, 1)), data.size() * 4);
		return data;
	}
};

// counts the invocations that run and sums a uniform into every element it is given
const char *const count_source =
	"#version 450\n"
	"layout(local_size_x = 16) in;\n"
	"layout(set = 0, binding = 0) uniform Parameters { uint add; uint size; };\n"
	"layout(std430, set = 0, binding = 1) buffer Counter { uint invocations; };\n"
	"layout(std430, set = 0, binding = 2) buffer Values { uint values[]; };\n"
	"void main() {\n"
	"	atomicAdd(invocations, 1u);\n"
	"	uint i = gl_GlobalInvocationID.x;\n"
	"	if(i < size) values[i] += add;\n"
	"}\n";

// a 16 x 16 kernel from a sampled texture into a surface: dest = source * scale + bias
const char *const image_source =
	"#version 450\n"
	"layout(local_size_x = 16, local_size_y = 16) in;\n"
	"layout(set = 0, binding = 0) uniform Parameters { float scale; float bias; };\n"
	"layout(set = 1, binding = 0) uniform texture2D source;\n"
	"layout(set = 1, binding = 1, r32f) uniform writeonly image2D dest;\n"
	"void main() {\n"
	"	ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
	"	if(any(greaterThanEqual(p, imageSize(dest)))) return;\n"
	"	imageStore(dest, p, vec4(texelFetch(source, p, 0).x * scale + bias));\n"
	"}\n";

// a surface read and written in place: value = value * 2 + 1 on one layer
const char *const surface_source =
	"#version 450\n"
	"layout(local_size_x = 8, local_size_y = 8) in;\n"
	"layout(set = 0, binding = 0, r32f) uniform image2D values;\n"
	"void main() {\n"
	"	ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
	"	if(any(greaterThanEqual(p, imageSize(values)))) return;\n"
	"	imageStore(values, p, imageLoad(values, p) * 2.0 + 1.0);\n"
	"}\n";

// texel buffer elements copied into a storage buffer
const char *const texel_source =
	"#version 450\n"
	"layout(local_size_x = 4) in;\n"
	"layout(std430, set = 0, binding = 0) buffer Out { float values[]; };\n"
	"layout(set = 1, binding = 0) uniform samplerBuffer texels;\n"
	"void main() { values[gl_GlobalInvocationID.x] = texelFetch(texels, int(gl_GlobalInvocationID.x)).x * 3.0; }\n";

// Mirrors the kernel's uniform block { uint add; uint size; }: two 4-byte fields, 8 bytes in all,
// uploaded whole by setUniformData.
struct Parameters {
	uint32_t add;
	uint32_t size;
};

} // namespace

TEST_F(VKComputeGpuTest, DispatchSizesAreThreadCounts) {
	auto k = kernel(count_source, 0, 0, 1, 2);
	// The group size comes from local_size_x in count_source, and the cases below depend on it
	// being 16.
	ASSERT_EQ(k->getGroupSizeX(), 16u);
	// threads asked, invocations run (whole groups of 16)
	struct {
		// x, y and z are the thread counts passed to dispatch(); invocations is the value the
		// atomic counter must reach.
		uint32_t x, y, z;
		uint32_t invocations;
	} cases[] = {
		{ 100, 1, 1, 7 * 16 },
		{ 1, 1, 1, 16 },
		{ 0, 1, 1, 0 },
		{ 16, 1, 1, 16 },
		{ 17, 1, 1, 32 },
		{ 16, 3, 2, 16 * 6 },
		{ 5, 0, 1, 0 },
	};
	// Each case gets fresh buffers and its own encoder, so counts never build up from one case to
	// the next. Threads round up to whole groups: 100 threads become 7 groups, or 112 invocations;
	// 17 become 2 groups, or 32. With 16 x 3 x 2, y and z have a group size of 1, so 6 groups run.
	// Any zero dimension runs nothing.
	for(const auto &c : cases) {
		Buffer *counter = buffer({ 0 });
		Buffer *values = buffer(std::vector<uint32_t>(128, 0));
		Compute *compute = device->createCompute();
		compute->setKernel(k.get());
		// size 128 equals the values buffer's length, so the size check stops no invocation up to
		// 128. The largest case, 112 invocations, stays in range.
		Parameters parameters = { 1, 128 };
		compute->setUniformData(0, &parameters, sizeof(parameters));
		compute->setStorageBuffers(0, { counter, values });
		compute->dispatch(c.x, c.y, c.z);
		// The encoder is deleted before read-back, so its recorded dispatch comes ahead of the
		// copy that read() makes.
		delete compute;
		EXPECT_EQ(read(counter)[0], c.invocations) << c.x << " " << c.y << " " << c.z;
		delete counter;
		delete values;
	}
}

TEST_F(VKComputeGpuTest, UniformDataChangesOnlyOffsets) {
	auto k = kernel(count_source, 0, 0, 1, 2);
	std::vector<uint32_t> initial(100);
	for(uint32_t i = 0; i < 100; i++) initial[i] = i * 7;
	Buffer *counter = buffer({ 0 });
	Buffer *values = buffer(initial);

	VKCompute *compute = static_cast<VKCompute*>(device->createCompute());
	compute->setKernel(k.get());
	compute->setStorageBuffer(0, counter);
	// Both storage bindings are set once, before the loop; only the uniform data changes on later
	// passes.
	compute->setStorageBuffer(1, values, 0, 0);
	const uint32_t adds[] = { 1, 20, 300 };
	for(uint32_t add : adds) {
		Parameters parameters = { add, 100 };
		compute->setUniformData(0, &parameters, sizeof(parameters));
		// after the first dispatch, new data in the same upload buffer only moves the dynamic offset
		if(add != adds[0]) {
			EXPECT_EQ(compute->get_flags() & ~(uint32_t)VKCompute::FlagBarriers, (uint32_t)VKCompute::FlagUniformOffsets);
		}
		compute->dispatch(100);
		// Orders each dispatch's atomic adds and value writes before the next dispatch reads them;
		// without it, passes could overlap on the same words.
		compute->barrier({ counter, values });
	}
	// After the last dispatch and barrier, every state flag except FlagBarriers has been consumed.
	EXPECT_EQ(compute->get_flags(), (uint32_t)VKCompute::FlagBarriers);
	delete compute;

	std::vector<uint32_t> result = read(values);
	// Each element gains 1 + 20 + 300 = 321 over the three passes; for example, element 2 goes
	// from 14 to 335.
	for(uint32_t i = 0; i < 100; i++) EXPECT_EQ(result[i], i * 7 + 321) << i;
	// Each dispatch(100) runs 7 groups of 16, which is 112 invocations, and there are three
	// passes.
	EXPECT_EQ(read(counter)[0], 3u * 7u * 16u);
	delete counter;
	delete values;
}

TEST_F(VKComputeGpuTest, TexturesSurfacesAndBarriers) {
	const uint32_t width = 40, height = 24;
	Image image;
	ASSERT_TRUE(image.create2D(FormatRf32, width, height));
	float *pixels = (float*)image.getData();
	for(uint32_t i = 0; i < width * height; i++) pixels[i] = (float)i * 0.25f;
	// The texture is created straight from the filled image, so its texel i holds i * 0.25.
	Texture *source = device->createTexture(image, Texture::FlagNone);
	ASSERT_NE(source, nullptr);
	Texture *middle = device->createTexture2D(FormatRf32, width, height, Texture::FlagSurface);
	// middle is only written and then sampled; dest also has FlagSource so read() can copy it
	// back.
	Texture *dest = device->createTexture2D(FormatRf32, width, height, Texture::FlagSurface | Texture::FlagSource);
	ASSERT_NE(middle, nullptr);
	ASSERT_NE(dest, nullptr);

	auto k = kernel(image_source, 1, 1, 1, 0);
	// With one sampled texture at binding 0 of set 1, surfaces start at binding 1, which matches
	// dest in image_source.
	EXPECT_EQ(k->getSurfaceOffset(), 1u);
	Compute *compute = device->createCompute();
	compute->setKernel(k.get());
	// source -> middle, then middle (now sampled) -> dest: the surface written first is read after a barrier
	float first[2] = { 2.0f, 1.0f };
	compute->setUniformData(0, first, sizeof(first));
	compute->setTexture(0, source);
	compute->setSurfaceTexture(0, middle);
	// Sizes the dispatch from the surface: 40 x 24 threads become 3 x 2 groups of 16 x 16. The
	// shader returns for threads outside imageSize.
	compute->dispatch(middle);
	compute->barrier(middle);
	float second[2] = { -1.0f, 0.5f };
	compute->setUniformData(0, second, sizeof(second));
	compute->setTexture(0, middle);
	compute->setSurfaceTexture(0, dest);
	compute->dispatch(dest);
	compute->barrier(dest);
	delete compute;

	std::vector<float> result = read(dest);
	for(uint32_t i = 0; i < width * height; i++) {
		// Worked through: the first pass gives i * 0.25 * 2 + 1, and the second negates that and
		// adds 0.5. For i = 4, the first pass gives 3 and the second -2.5.
		float expected = -((float)i * 0.25f * 2.0f + 1.0f) + 0.5f;
		ASSERT_EQ(result[i], expected) << i;
	}
	delete source;
	delete middle;
	delete dest;
}

TEST_F(VKComputeGpuTest, RepeatedBindingsChangeNothing) {
	Texture *a = device->createTexture2D(FormatRf32, 16, 16, Texture::FlagSurface);
	Texture *b = device->createTexture2D(FormatRf32, 16, 16, Texture::FlagSurface);
	auto k = kernel(image_source, 1, 1, 1, 0);
	VKCompute *compute = static_cast<VKCompute*>(device->createCompute());
	compute->setKernel(k.get());
	float parameters[2] = { 1.0f, 0.0f };
	compute->setUniformData(0, parameters, sizeof(parameters));
	// a is cleared through the encoder before it is first sampled.
	compute->clearTexture(a);
	compute->setTexture(0, a);
	compute->setSurfaceTexture(0, b);
	compute->dispatch(16, 16);
	// The dispatch consumes every pending flag, so nothing is left to update.
	EXPECT_EQ(compute->get_flags(), 0u);
	// the same texture at the same index again: no barrier, no descriptor change
	compute->setTexture(0, a);
	EXPECT_EQ(compute->get_flags(), 0u);
	// a surface again keeps its descriptor (its writes still get ordered by a barrier)
	compute->setSurfaceTexture(0, b);
	// FlagBarriers is masked out here because a surface bound again may still set it.
	EXPECT_EQ(compute->get_flags() & ~(uint32_t)VKCompute::FlagBarriers, 0u);
	compute->dispatch(16, 16);
	// a texture moved between sampled and storage use asks for its transitions again
	compute->setSurfaceTexture(0, a);
	// a was last sampled and b last written, so swapping their roles marks both surfaces and
	// textures for update.
	EXPECT_EQ(compute->get_flags(), (uint32_t)(VKCompute::FlagBarriers | VKCompute::FlagSurfaces));
	compute->setTexture(0, b);
	EXPECT_EQ(compute->get_flags(), (uint32_t)(VKCompute::FlagBarriers | VKCompute::FlagSurfaces | VKCompute::FlagTextures));
	compute->dispatch(16, 16);
	// A barrier over no textures still leaves only FlagBarriers set after the dispatch consumed
	// the rest.
	compute->barrier(static_cast<Texture**>(nullptr), 0);
	EXPECT_EQ(compute->get_flags(), (uint32_t)VKCompute::FlagBarriers);
	delete compute;
	// the recorded work must finish before its textures go
	ASSERT_TRUE(device->finish());
	delete a;
	delete b;
}

TEST_F(VKComputeGpuTest, SurfaceSlicesOfLayers) {
	const uint32_t size = 20;
	Texture *layers = device->createTexture2D(FormatRf32, size, size, 2, Texture::FlagSurface | Texture::FlagSource);
	ASSERT_NE(layers, nullptr);
	auto k = kernel(surface_source, 0, 1, 0, 0);
	Compute *compute = device->createCompute();
	float zero[4] = {};
	// Clears both layers to 0 before any pass, so each pass's result is known exactly.
	ASSERT_TRUE(compute->clearTexture(layers, zero));
	compute->setKernel(k.get());
	// layer 1 twice, then layer 0 once; each pass needs the previous one's writes
	compute->setSurfaceTexture(0, layers, Slice(0, 1, 1, 1, 0, 1));
	compute->dispatch(size, size);
	compute->barrier(layers);
	compute->dispatch(size, size);
	compute->barrier(layers);
	compute->setSurfaceTexture(0, layers, Slice(0, 1, 0, 1, 0, 1));
	compute->dispatch(size, size);
	compute->barrier(layers);
	delete compute;

	std::vector<float> layer0 = read(layers, 0);
	std::vector<float> layer1 = read(layers, 1);
	for(uint32_t i = 0; i < size * size; i++) {
		// Layer 0 ran once, 0 * 2 + 1 = 1; layer 1 ran twice, 0 to 1 to 3.
		ASSERT_EQ(layer0[i], 1.0f) << i;
		ASSERT_EQ(layer1[i], 3.0f) << i;
	}
	delete layers;
}

TEST_F(VKComputeGpuTest, TexelBuffersAndStorageData) {
	std::vector<float> input = { 1.5f, -2.0f, 8.25f, 0.0f, 3.0f, 7.0f, -1.0f, 0.125f };
	// FormatRf32 gives the texel buffer a float element format, which the kernel's samplerBuffer
	// reads through texelFetch.
	Buffer *texels = device->createBuffer(Buffer::FlagTexel, input.size() * 4, FormatRf32);
	ASSERT_NE(texels, nullptr);
	ASSERT_TRUE(device->setBuffer(texels, input.data()));
	Buffer *out = device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, input.size() * 4);
	ASSERT_NE(out, nullptr);

	// No textures, surfaces or uniforms; one storage buffer and one texel buffer, which match the
	// two sets of texel_source.
	auto k = kernel(texel_source, 0, 0, 0, 1, 1);
	Compute *compute = device->createCompute();
	compute->setKernel(k.get());
	compute->setTexelBuffers(0, { texels });
	compute->setStorageBuffer(0, out);
	// Eight elements make exactly two groups of 4.
	compute->dispatch((uint32_t)input.size());
	compute->barrier(out);
	delete compute;

	std::vector<uint32_t> bits = read(out);
	for(size_t i = 0; i < input.size(); i++) {
		float value;
		// read() returns raw words, so each word's bits are copied back into a float before
		// comparing.
		memcpy(&value, &bits[i], 4);
		EXPECT_EQ(value, input[i] * 3.0f) << i;
	}
	delete texels;
	delete out;
}

TEST_F(VKComputeGpuTest, IndirectDispatch) {
	auto k = kernel(count_source, 0, 0, 1, 2);
	Buffer *counter = buffer({ 0 });
	Buffer *values = buffer(std::vector<uint32_t>(16, 0));
	Compute *compute = device->createCompute();
	compute->setKernel(k.get());
	Parameters parameters = { 5, 16 };
	compute->setUniformData(0, &parameters, sizeof(parameters));
	compute->setStorageBuffers(0, { counter, values });
	// Indirect data holds group counts, not thread counts: 3 groups of 16 give 48 invocations.
	const uint32_t groups[3] = { 3, 1, 1 };
	compute->setIndirectData(groups, sizeof(groups));
	compute->dispatchIndirect();
	compute->barrier({ counter, values });
	delete compute;
	EXPECT_EQ(read(counter)[0], 48u);
	// The size of 16 stops the 32 invocations past the end, so each element gets 5 exactly once.
	EXPECT_EQ(read(values), std::vector<uint32_t>(16, 5));
	delete counter;
	delete values;
}

TEST_F(VKComputeGpuTest, StorageDataAndKernelChanges) {
	// two kernels of one interface share the bound buffers: the second sees the first one's storage
	auto a = kernel(count_source, 0, 0, 1, 2);
	auto b = kernel(count_source, 0, 0, 1, 2);
	Buffer *values = buffer(std::vector<uint32_t>(32, 1));
	Compute *compute = device->createCompute();
	compute->setKernel(a.get());
	Parameters parameters = { 2, 32 };
	compute->setUniformData(0, &parameters, sizeof(parameters));
	// Returns host memory for 4 bytes bound at storage index 0. It is zeroed here before the first
	// dispatch, in place of a created buffer.
	uint32_t *counter = (uint32_t*)compute->getStorageData(0, 4);
	ASSERT_NE(counter, nullptr);
	*counter = 0;
	compute->setStorageBuffer(1, values);
	compute->dispatch(32);
	compute->barrier(values);
	compute->setKernel(b.get());
	EXPECT_EQ(compute->getKernel(), b.get());
	compute->dispatch(32);
	compute->barrier(values);
	delete compute;
	// Each element goes 1 + 2 + 2 = 5. The second kernel keeps the uniform data and both storage
	// bindings set under the first.
	EXPECT_EQ(read(values), std::vector<uint32_t>(32, 5));
	delete values;
}

TEST_F(VKComputeGpuTest, ConditionalWithoutTheExtensionRunsEverything) {
	// the device is made without the conditional rendering feature, so the encoder is shown an adapter without it
	VKAdapter *adapter = offscreen->getAdapter();
	bool extension = adapter->EXT_conditional_rendering;
	adapter->EXT_conditional_rendering = false;
	auto k = kernel(count_source, 0, 0, 1, 2);
	// Both predicate words are zero, yet the counter below expects two full dispatches of 16
	// invocations each.
	Buffer *predicate = buffer({ 0, 0 }, Buffer::FlagConditional | Buffer::FlagSource);
	Buffer *counter = buffer({ 0 });
	Buffer *values = buffer(std::vector<uint32_t>(16, 0));
	Compute *compute = device->createCompute();
	compute->setKernel(k.get());
	Parameters parameters = { 1, 16 };
	compute->setUniformData(0, &parameters, sizeof(parameters));
	compute->setStorageBuffers(0, { counter, values });
	compute->beginConditional(predicate, 0);
	compute->dispatch(16);
	compute->endConditional();
	compute->barrier({ counter, values });
	compute->beginConditional(predicate, 4);
	compute->dispatch(16);
	compute->endConditional();
	compute->barrier({ counter, values });
	delete compute;
	EXPECT_EQ(read(counter)[0], 32u);
	// Each element gets add = 1 once per dispatch, and both dispatches ran.
	EXPECT_EQ(read(values), std::vector<uint32_t>(16, 2));
	adapter->EXT_conditional_rendering = extension;
	delete predicate;
	delete counter;
	delete values;
}

TEST_F(VKComputeGpuTest, NothingRunsWithoutKernelOrData) {
	LogCapture log;
	Compute *compute = device->createCompute();
	EXPECT_EQ(compute->getPlatform(), PlatformBase::Vulkan);
	// A fresh encoder has no kernel, so the dispatches and null bindings that follow must do
	// nothing and log nothing.
	EXPECT_EQ(compute->getKernel(), nullptr);
	compute->dispatch(64, 64);
	compute->dispatchIndirect();
	EXPECT_FALSE(compute->beginQuery(nullptr));
	compute->setTexture(0, nullptr);
	compute->setSurfaceTexture(0, nullptr);
	compute->setUniformBuffer(0, nullptr);
	compute->setTexelBuffer(0, nullptr);
	EXPECT_FALSE(compute->setBuffer(nullptr, nullptr, 0));
	EXPECT_FALSE(compute->copyBuffer(nullptr, nullptr));
	EXPECT_FALSE(compute->clearTexture(nullptr));
	// a kernel that was never created runs nothing either
	std::unique_ptr<Kernel> uncreated(device->createKernel());
	uncreated->setStorages(1);
	compute->setKernel(uncreated.get());
	EXPECT_EQ(compute->getKernel(), uncreated.get());
	// The kernel declares one storage, so these 4 bytes fill it, but the kernel was never created
	// and the dispatch must still run nothing.
	compute->setStorageData(0, "abcd", 4);
	compute->dispatch(1);
	delete compute;
	EXPECT_TRUE(log.messages.empty()) << log.text;
}

TEST_F(VKComputeGpuTest, DeviceKernelsAndTextureSizes) {
	const char *source =
		"#version 450\n"
		"layout(local_size_x = 16, local_size_y = 16) in;\n"
		"layout(std430, set = 0, binding = 0) buffer Counter { uint invocations; };\n"
		"void main() { atomicAdd(invocations, 1u); }\n";
	// a template kernel passes its counts and lends its shader
	std::unique_ptr<Kernel> base(device->createKernel());
	base->setStorages(1);
	ASSERT_TRUE(base->createShaderGLSL(source, "GROUP_SIZE=%uu", 16u));
	// The kernel made from base takes its storage count and uses the same shader object. It stays
	// uncreated until create() is called.
	Kernel *k = device->createKernel(base.get());
	ASSERT_NE(k, nullptr);
	EXPECT_EQ(k->getPlatform(), PlatformBase::Vulkan);
	EXPECT_EQ(k->getNumStorages(), 1u);
	EXPECT_EQ(k->getShader(), base->getShader());
	EXPECT_FALSE(k->isCreated());
	ASSERT_TRUE(k->create());

	// one thread per texel of the first level: 200 x 100 texels are 13 x 7 groups of 16 x 16
	Texture *texture = device->createTexture2D(FormatRf32, 200, 100, Texture::FlagNone);
	ASSERT_NE(texture, nullptr);
	Buffer *counter = buffer({ 0 });
	Compute *compute = device->createCompute();
	compute->setKernel(k);
	compute->setStorageBuffer(0, counter);
	compute->dispatch(texture);
	compute->barrier(counter);
	// 256 x 256 threads become 16 x 16 groups of 256 invocations each.
	compute->dispatch(Size(256, 256, 1));
	compute->barrier(counter);
	delete compute;
	// the pipeline outlives the kernel until the frame is done
	device->releaseKernel(k);
	// Releasing a null kernel is accepted without effect.
	device->releaseKernel(nullptr);
	// 13 * 7 groups of 256 from the texture, plus 16 * 16 groups of 256 from the explicit size:
	// 23296 + 65536.
	EXPECT_EQ(read(counter)[0], 13u * 7u * 256u + 16u * 16u * 256u);
	delete counter;
	delete texture;
}

TEST_F(VKComputeGpuTest, BatchesAcrossFrames) {
	// the generator's rhythm: one encoder per batch, then a flip; frames, descriptor pools and upload rings come round again
	auto k = kernel(count_source, 0, 0, 1, 2);
	auto images = kernel(image_source, 1, 1, 1, 0);
	Buffer *counter = buffer({ 0 });
	Buffer *values = buffer(std::vector<uint32_t>(64, 0));
	Texture *a = device->createTexture2D(FormatRf32, 32, 32, Texture::FlagSurface | Texture::FlagSource);
	Texture *b = device->createTexture2D(FormatRf32, 32, 32, Texture::FlagSurface | Texture::FlagSource);
	// a starts at zero. Each image pass writes source + 1, and the swap keeps a on the latest
	// result, so after 40 passes a holds 40.
	ASSERT_TRUE(device->clearTexture(a));
	uint32_t expected = 0;
	float value = 0.0f;
	for(uint32_t batch = 0; batch < 8; batch++) {
		Compute *compute = device->createCompute();
		for(uint32_t step = 0; step < 5; step++) {
			compute->setKernel(k.get());
			Parameters parameters = { batch * 5 + step, 64 };
			compute->setUniformData(0, &parameters, sizeof(parameters));
			compute->setStorageBuffers(0, { counter, values });
			compute->dispatch(64);
			compute->barrier({ counter, values });
			// expected ends as the sum 0 + 1 + ... + 39 = 780, since add runs from 0 to 39 over 8
			// batches of 5.
			expected += batch * 5 + step;

			// ping-pong between two textures: each one read after the other was written
			compute->setKernel(images.get());
			float parameters2[2] = { 1.0f, 1.0f };
			compute->setUniformData(0, parameters2, sizeof(parameters2));
			compute->setTexture(0, a);
			compute->setSurfaceTexture(0, b);
			compute->dispatch(b);
			compute->barrier(b);
			std::swap(a, b);
			value += 1.0f;
		}
		delete compute;
		// Each batch's encoder is deleted before the flip, and eight flips take the frame
		// resources round more than once.
		ASSERT_TRUE(device->flip());
	}
	EXPECT_EQ(read(values), std::vector<uint32_t>(64, expected));
	EXPECT_EQ(read(a), std::vector<float>(32 * 32, value));
	delete counter;
	delete values;
	delete a;
	delete b;
}
