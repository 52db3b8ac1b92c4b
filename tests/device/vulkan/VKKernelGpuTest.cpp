// Vulkan kernels: shared layouts by interface, binding rules, the cache key and pipeline caches in the shader cache.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/Blob.h"
#include "core/Directory.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKKernel.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKShader.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::GpuTest;
using VelkTest::LogCapture;

namespace {

// The fixture clears the shader cache on both ends so that no test sees shaders or cache settings
// left by another. It also keeps the adapter index, which must be below VK::MaxAdapters because it
// indexes VKKernel::adapter_layouts.
class VKKernelGpuTest : public GpuTest {
protected:
	void SetUp() override {
		GpuTest::SetUp();
		Shader::clearCache();
		offscreen = new VKOffscreen();
		ASSERT_TRUE(offscreen->create());
		index = offscreen->getAdapter()->index;
		ASSERT_LT(index, (uint32_t)VK::MaxAdapters);
	}
	void TearDown() override {
		Shader::clearCache();
		delete offscreen;
		GpuTest::TearDown();
	}
	// The helper compiles GLSL on the fixture's adapter. It uses EXPECT rather than ASSERT, so it
	// returns the kernel even when compilation fails.
	std::unique_ptr<VKKernel> make(const char *source, const char *macros = "") {
		std::unique_ptr<VKKernel> kernel(new VKKernel(index));
		EXPECT_TRUE(kernel->createShaderGLSL(source, String(macros)));
		return kernel;
	}
	// This is the per-adapter table of shared descriptor and pipeline layouts, and it is read
	// directly by the layout tests.
	const VKKernel::AdapterLayouts &layouts() const { return VKKernel::adapter_layouts[index]; }

	VKOffscreen *offscreen = nullptr;
	uint32_t index = 0;
};

// The validation layer checks every pipeline against its layout, so these shaders test the bindings.
const char *const image_source =
	"#version 450\n"
	"layout(local_size_x = 16, local_size_y = 16) in;\n"
	"layout(set = 0, binding = 0) uniform texture2D source;\n"
	"layout(set = 0, binding = 1, r32f) uniform writeonly image2D dest;\n"
	"void main() {\n"
	"	ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
	"	imageStore(dest, p, texelFetch(source, p, 0));\n"
	"}\n";

// Two uniform blocks sit at bindings 0 and 1 and the storage buffer at 2, matching
// setUniforms(2)->setStorages(1) with the storage offset falling at 2.
const char *const buffer_source =
	"#version 450\n"
	"layout(local_size_x = 64) in;\n"
	"layout(set = 0, binding = 0) uniform A { uint a; };\n"
	"layout(set = 0, binding = 1) uniform B { uint b; };\n"
	"layout(std430, set = 0, binding = 2) buffer C { uint values[]; };\n"
	"void main() { values[gl_GlobalInvocationID.x] = a + b; }\n";

// buffers in set 0, images in set 1, samplers in set 2
const char *const mixed_source =
	"#version 450\n"
	"layout(local_size_x = 8, local_size_y = 4, local_size_z = 2) in;\n"
	"layout(std430, set = 0, binding = 0) buffer C { vec4 values[]; };\n"
	"layout(set = 1, binding = 0) uniform texture2D textures[2];\n"
	"layout(set = 2, binding = 0) uniform sampler linear;\n"
	"void main() {\n"
	"	values[gl_LocalInvocationIndex] = textureLod(sampler2D(textures[0], linear), vec2(0.5), 0.0) + textureLod(sampler2D(textures[1], linear), vec2(0.5), 0.0);\n"
	"}\n";

} // namespace

TEST_F(VKKernelGpuTest, SurfacesFollowTexturesAndStoragesFollowUniforms) {
	auto images = make(image_source);
	images->setTextures(1)->setSurfaces(1);
	ASSERT_TRUE(images->create());
	EXPECT_TRUE(images->isCreated());
	// With one texture at binding 0, the surface range starts right after it at 1, which is where
	// image_source declares dest.
	EXPECT_EQ(images->getSurfaceOffset(), 1u);
	EXPECT_NE(images->getImageLayout(), (VkDescriptorSetLayout)VK_NULL_HANDLE);
	// A kernel with only textures and surfaces gets an image layout but no buffer layout.
	EXPECT_EQ(images->getBufferLayout(), (VkDescriptorSetLayout)VK_NULL_HANDLE);
	EXPECT_EQ(images->getGroupSizeX(), 16u);
	EXPECT_EQ(images->getGroupSizeY(), 16u);
	EXPECT_EQ(images->getGroupSizeZ(), 1u);

	auto buffers = make(buffer_source);
	buffers->setUniforms(2)->setStorages(1);
	ASSERT_TRUE(buffers->create());
	// The storages start after the two uniforms, so their offset is 2.
	EXPECT_EQ(buffers->getStorageOffset(), 2u);
	EXPECT_EQ(buffers->getGroupSizeX(), 64u);
	EXPECT_EQ(buffers->getGroupSizeY(), 1u);

	auto mixed = make(mixed_source);
	// The chained setters configure every resource kind that mixed_source declares, so create()
	// can build a layout for all three descriptor sets.
	mixed->setStorages(1)->setTextures(2)->setTextureArray(0, 2, true)->setSamplers(1);
	ASSERT_TRUE(mixed->create());
	EXPECT_EQ(mixed->getGroupSizeZ(), 2u);
}

TEST_F(VKKernelGpuTest, LayoutsAreSharedByInterface) {
	// The counter tracks live kernels on the adapter. It rises when a kernel is constructed, not
	// when it is created, which is why it already reads 2 before any create() call.
	EXPECT_EQ(layouts().counter.load(), 0u);
	{
		auto a = make(buffer_source);
		auto b = make(buffer_source, "OTHER=1");
		EXPECT_EQ(layouts().counter.load(), 2u);
		a->setUniforms(2)->setStorages(1);
		b->setUniforms(2)->setStorages(1);
		ASSERT_TRUE(a->create());
		ASSERT_TRUE(b->create());
		// Different macros give different pipelines, but the same resource counts share one buffer
		// layout and one pipeline layout.
		EXPECT_EQ(a->getBufferLayout(), b->getBufferLayout());
		EXPECT_EQ(a->getPipelineLayout(), b->getPipelineLayout());
		EXPECT_NE(a->getPipeline(), b->getPipeline());
		EXPECT_EQ(layouts().buffer_layouts.size(), 1u);
		EXPECT_EQ(layouts().pipeline_layouts.size(), 1u);

		// another interface gets layouts of its own; a template kernel passes its counts on
		auto c = make(buffer_source);
		// Changing the storage count from 1 to 2 changes the interface, so it adds a second buffer
		// layout.
		c->setUniforms(2)->setStorages(2);
		ASSERT_TRUE(c->create());
		EXPECT_NE(c->getBufferLayout(), a->getBufferLayout());
		EXPECT_EQ(layouts().buffer_layouts.size(), 2u);
		// A kernel built from a template shares the template's shader without owning it and
		// inherits its counts, so create() works without setter calls. The counter then reads 4:
		// a, b, c and copy.
		VKKernel copy(index, a.get());
		EXPECT_EQ(copy.getShader(), a->getShader());
		EXPECT_FALSE(copy.isShaderOwned());
		ASSERT_TRUE(copy.create());
		EXPECT_EQ(copy.getPipelineLayout(), a->getPipelineLayout());
		EXPECT_EQ(layouts().counter.load(), 4u);

		// hashes follow the documented formula
		EXPECT_EQ(a->get_buffer_hash(), ((2u * 131u + 0u) * 131u + 1u) * 131u + 2u);
		EXPECT_EQ(a->get_texel_hash(), 0u);
		uint64_t expected = 0;
		// Five parts fold in 64-bit arithmetic as h = h*100103 + part. For kernel a the nonzero
		// parts are 2*131 = 262 and 1*131+2 = 133.
		for(uint64_t part : { 0ull, 0ull, 2ull * 131u, 1ull * 131u + 2u, 0ull }) expected = expected * 100103u + part;
		EXPECT_EQ(a->get_pipeline_hash(), expected);
		VKKernel arrays(index);
		arrays.setTextures(3)->setTextureOffset(1)->setTextureArray(0, 2, true)->setSurfaces(1)->setSurfaceOffset(3);
		// The texture part here is ((394*131+2)*131+1)*131+0 = 885782307. The final expression is
		// evaluated in 32-bit unsigned arithmetic, so its product with 100103 wraps modulo 2^32.
		uint32_t textures = ((3u * 131u + 1u) * 131u + 2u) * 131u + 1u;
		textures = textures * 131u + 0u;
		EXPECT_EQ(arrays.get_image_hash(), textures * 100103u + ((1u * 131u + 3u) * 131u + 0u));
	}
	// the last kernel of the adapter takes the layouts with it; the next one makes them anew
	EXPECT_EQ(layouts().counter.load(), 0u);
	EXPECT_TRUE(layouts().buffer_layouts.empty());
	EXPECT_TRUE(layouts().pipeline_layouts.empty());
	// A fresh kernel on the emptied adapter table rebuilds its layout from nothing.
	auto d = make(buffer_source);
	d->setUniforms(2)->setStorages(1);
	ASSERT_TRUE(d->create());
	EXPECT_EQ(layouts().buffer_layouts.size(), 1u);
}

TEST_F(VKKernelGpuTest, RefusedKernels) {
	LogCapture log;
	// A kernel with no shader at all must be refused.
	VKKernel empty(index);
	EXPECT_FALSE(empty.create());
	EXPECT_TRUE(log.hasMessage("VKKernel::create(): compute shader is null\n"));

	// a fragment shader is no compute shader
	VKKernel fragment(index);
	// The true argument to setShader hands the shader to the kernel, so the test never deletes it.
	VKShader *shader = new VKShader(index);
	ASSERT_TRUE(shader->createGLSL(Shader::Fragment, "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n"));
	fragment.setShader(shader, true);
	log.clear();
	EXPECT_FALSE(fragment.create());
	EXPECT_TRUE(log.hasMessage("VKKernel::create(): compute shader is null\n"));

	struct {
		void (*setup)(Kernel *kernel);
		const char *message;
	} cases[] = {
		{ [](Kernel *k) { k->setTextures(2)->setTextureOffset(1)->setSurfaces(1); }, "VKKernel::create(): texture and surface resources overlap\n" },
		{ [](Kernel *k) { k->setUniforms(1)->setUniformOffset(1)->setStorages(1); }, "VKKernel::create(): uniform and storage resources overlap\n" },
	};
	for(const auto &c : cases) {
		auto kernel = make(buffer_source);
		c.setup(kernel.get());
		log.clear();
		EXPECT_FALSE(kernel->create());
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
		EXPECT_FALSE(kernel->isCreated());
	}
}

TEST_F(VKKernelGpuTest, CacheKeyRecord) {
	auto kernel = make(buffer_source);
	kernel->setUniforms(2)->setStorages(1);
	ASSERT_TRUE(kernel->create());
	const VKShader *shader = static_cast<const VKShader*>(kernel->getShader());

	Blob record;
	ASSERT_TRUE(kernel->saveKey(record));
	// The 131 bytes are a 4-byte tag of 5, the 4-byte adapter index, the shader state record, one
	// byte 6 and the 40 hash digits. That leaves 131 - 4 - 4 - 1 - 40 = 82 bytes of state.
	ASSERT_EQ(record.getSize(), 131u);
	Blob state;
	ASSERT_TRUE(kernel->saveState(state));
	// The string is built with an explicit length because the tag contains zero bytes.
	std::string expected("\x05\0\0\0", 4);
	expected += std::string((const char*)&index, 4);
	expected += std::string((const char*)state.getData(), state.getSize());
	expected += '\x06';
	expected += shader->getHash().get();
	EXPECT_EQ(std::string((const char*)record.getData(), record.getSize()), expected);

	// the same interface and shader on another adapter index give another key
	VKKernel other(index + 1, kernel.get());
	Blob other_record;
	ASSERT_TRUE(other.saveKey(other_record));
	// Both blobs are rewound to their start before hashing.
	record.seek(0);
	other_record.seek(0);
	EXPECT_NE(record.getSHA1(), other_record.getSHA1());
}

TEST_F(VKKernelGpuTest, PipelineCacheInTheShaderCache) {
	// TempHome gives the test a home directory of its own, so the cache file lands in a fresh
	// .velk folder.
	VelkTest::TempHome home;
	std::string folder = home.path() + "/.velk";
	ASSERT_TRUE(Directory::createDirectory(folder.c_str()));
	std::string path = folder + "/noise.cache";

	// without a cache nothing is written anywhere
	{
		auto kernel = make(image_source);
		kernel->setTextures(1)->setSurfaces(1);
		ASSERT_TRUE(kernel->create());
		// stat() must fail because no cache was set, so the file does not exist yet.
		struct stat info;
		EXPECT_NE(stat(path.c_str(), &info), 0);
	}

	ASSERT_TRUE(Shader::setCache(path.c_str()));
	String key;
	std::string block;
	{
		auto kernel = make(image_source);
		kernel->setTextures(1)->setSurfaces(1);
		ASSERT_TRUE(kernel->create());
		// the key is taken after the bindings are settled and before the group size is read from the shader
		kernel->setGroupSize(0, 0, 0);
		Blob record;
		ASSERT_TRUE(kernel->saveKey(record));
		record.seek(0);
		// The cache key is the SHA-1 of the key record, and it must equal the first 40 hex digits
		// that sha1sum prints for the same bytes.
		key = record.getSHA1();
		ASSERT_TRUE(VelkTest::requireTool("sha1sum"));
		VelkTest::CommandResult sum = VelkTest::run({ "sha1sum" }, std::string((const char*)record.getData(), record.getSize()));
		EXPECT_EQ(std::string(key.get()), sum.out.substr(0, 40));

		// the stored block is the driver's data with its own header
		Blob data;
		ASSERT_TRUE(Shader::loadCache(key, data));
		// A Vulkan pipeline cache header has four 32-bit words followed by the 16-byte pipeline
		// cache UUID, so at least 32 bytes are required. The words checked are the header version
		// (1), the vendor ID and the device ID.
		ASSERT_GE(data.getSize(), 32u);
		block.assign((const char*)data.getData(), data.getSize());
		uint32_t header[4];
		memcpy(header, block.data(), sizeof(header));
		const VkPhysicalDeviceProperties *properties = offscreen->getAdapter()->getProperties();
		EXPECT_EQ(header[1], 1u);
		EXPECT_EQ(header[2], properties->vendorID);
		EXPECT_EQ(header[3], properties->deviceID);
		EXPECT_EQ(memcmp(block.data() + 16, properties->pipelineCacheUUID, VK_UUID_SIZE), 0);
	}

	// a later run opens the file again and finds the block; a found block is not written again
	Shader::clearCache();
	ASSERT_TRUE(Shader::setCache(path.c_str()));
	std::string file = VelkTest::readFile(path);
	{
		auto kernel = make(image_source);
		kernel->setTextures(1)->setSurfaces(1);
		ASSERT_TRUE(kernel->create());
	}
	// Byte-identical file contents show that the block found in the cache was not written again.
	EXPECT_EQ(VelkTest::readFile(path), file);

	// another shader is another key
	{
		std::string other = image_source;
		// The 17 characters of "local_size_y = 16" become "local_size_y = 8", which changes the
		// shader words and so the key.
		other.replace(other.find("local_size_y = 16"), 17, "local_size_y = 8");
		auto kernel = make(other.c_str());
		kernel->setTextures(1)->setSurfaces(1);
		ASSERT_TRUE(kernel->create());
	}
	EXPECT_GT(VelkTest::readFile(path).size(), file.size());

	// a block that is not this driver's cache data is replaced by fresh data
	Blob bogus;
	std::string junk(64, 'x');
	bogus.write(junk.data(), junk.size());
	// The junk block takes the same key that the real pipeline cache data used.
	ASSERT_TRUE(Shader::saveCache(key, bogus));
	{
		auto kernel = make(image_source);
		kernel->setTextures(1)->setSurfaces(1);
		ASSERT_TRUE(kernel->create());
	}
	Blob data;
	ASSERT_TRUE(Shader::loadCache(key, data));
	// Matching the first 32 bytes, the header, shows that fresh driver data replaced the 64 'x'
	// bytes.
	EXPECT_EQ(std::string((const char*)data.getData(), data.getSize()).substr(0, 32), block.substr(0, 32));
}
