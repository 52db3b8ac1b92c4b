// Arrays of storage images and of sampled textures compiled here and by glslangValidator: both modules run on the CPU
// Vulkan driver with the same images and must leave the same texels and the same output buffer, bit for bit.
#include "CompilerTestUtil.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/Compute.h"
#include "device/Kernel.h"
#include "device/Texture.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "image/Image.h"
#include "support/GpuSupport.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

enum : uint32_t {
	ImageSize = 8,
	NumImages = 2,
	NumOutputs = ImageSize * ImageSize * 2,
};

struct Outputs {
	std::vector<uint32_t> words;
	std::vector<std::vector<float>> images;
};

class CompilerImageRunGpuTest : public VelkTest::DeviceGpuTest {
protected:
	void SetUp() override {
		DeviceGpuTest::SetUp();
		if(HasFatalFailure()) return;
		ASSERT_TRUE(device->hasShader(Shader::Compute));
	}

	// Texel (x, y) of image k starts as a value of its own, so that reading the wrong image or texel shows.
	Texture *make_image(uint32_t k) {
		Image image;
		EXPECT_TRUE(image.create2D(FormatRf32, ImageSize, ImageSize));
		float *texels = (float*)image.getData();
		for(uint32_t i = 0; i < ImageSize * ImageSize; i++) texels[i] = (float)(k * 1000 + i) * 0.5f - 7.0f;
		return device->createTexture(image, Texture::FlagSurface | Texture::FlagSource);
	}

	std::vector<float> read(Texture *texture) {
		Image image;
		EXPECT_TRUE(image.create2D(texture->getFormat(), texture->getWidth(), texture->getHeight()));
		EXPECT_TRUE(device->getTexture(texture, image));
		std::vector<float> data(ImageSize * ImageSize);
		memcpy(data.data(), image.getData(), data.size() * 4);
		return data;
	}

	// The images and the output buffer after one work group of the module ran; empty when the kernel can't be made.
	// The images are an array of storage images, or of sampled textures when sampled is set.
	Outputs run(const std::vector<uint32_t> &words, bool sampled) {
		Outputs ret;
		std::unique_ptr<Kernel> kernel(device->createKernel());
		if(sampled) kernel->setTextures(NumImages)->setTextureArray(0, NumImages, true)->setStorages(1);
		else kernel->setSurfaces(NumImages)->setSurfaceArray(0, NumImages, true)->setStorages(1);
		Array<uint32_t> code;
		code.resize((uint32_t)words.size());
		memcpy(code.get(), words.data(), words.size() * 4);
		if(!kernel->createShaderSPIRV(code) || !kernel->create()) return ret;
		EXPECT_EQ(sampled ? kernel->getTextureOffset() : kernel->getSurfaceOffset(), 0u);
		EXPECT_EQ(kernel->getStorageOffset(), 0u);
		std::unique_ptr<Texture> images[NumImages] = { std::unique_ptr<Texture>(make_image(0)), std::unique_ptr<Texture>(make_image(1)) };
		if(!images[0] || !images[1]) return ret;
		std::vector<uint32_t> outputs(NumOutputs, 0xdeadbeefu);
		std::unique_ptr<Buffer> output(device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, outputs.size() * 4));
		if(!output) return ret;
		EXPECT_TRUE(device->setBuffer(output.get(), outputs.data()));
		Velk::Compute *compute = device->createCompute();
		compute->setKernel(kernel.get());
		for(uint32_t k = 0; k < NumImages; k++) {
			if(sampled) compute->setTexture(k, images[k].get());
			else compute->setSurfaceTexture(k, images[k].get());
		}
		compute->setStorageBuffers(0, { output.get() });
		compute->dispatch(ImageSize, ImageSize);
		for(uint32_t k = 0; k < NumImages && !sampled; k++) compute->barrier(images[k].get());
		delete compute;
		EXPECT_TRUE(device->getBuffer(output.get(), outputs.data()));
		ret.words = outputs;
		for(uint32_t k = 0; k < NumImages; k++) ret.images.push_back(read(images[k].get()));
		return ret;
	}

	// Runs the module compiled here and the reference module of the same text; both leave the same words and texels.
	void compare(const char *source, bool sampled, Outputs &expected, Outputs &actual) {
		Result ours = compile(source);
		ASSERT_TRUE(ours.ok) << ours.log;
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
		ASSERT_FALSE(reference.empty());
		expected = run(reference, sampled);
		actual = run(ours.words, sampled);
		ASSERT_EQ(expected.words.size(), (size_t)NumOutputs);
		ASSERT_EQ(actual.words.size(), (size_t)NumOutputs);
		ASSERT_EQ(actual.images.size(), expected.images.size());
		EXPECT_EQ(actual.words, expected.words);
		for(uint32_t k = 0; k < expected.images.size(); k++) EXPECT_EQ(memcmp(actual.images[k].data(), expected.images[k].data(), ImageSize * ImageSize * 4), 0) << "image " << k;
	}
};

} // namespace

// Each invocation reads its texel of one image, chosen by a constant or a variable index, and writes the same texel
// of the other, so no texel is both read and written by different invocations.
TEST_F(CompilerImageRunGpuTest, ArraysOfStorageImages) {
	const char *const source =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 1, binding = 0, r32f) uniform image2D images[2];\n"
		"layout(std430, set = 0, binding = 0) buffer Output { uint outputs[]; };\n"
		"void main() {\n"
		"  ivec2 p = ivec2(gl_LocalInvocationID.xy);\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  int k = int((i ^ (i >> 3)) & 1u);\n"
		"  vec4 v = imageLoad(images[k], p);\n"
		"  imageStore(images[1 - k], p, v * 3.0 + vec4(float(k)));\n"
		"  outputs[i] = floatBitsToUint(v.x);\n"
		"  outputs[64 + i] = uint(imageSize(images[1]).x * 16 + imageSize(images[k]).y);\n"
		"}\n";
	Outputs expected, actual;
	compare(source, false, expected, actual);
	if(HasFatalFailure()) return;
	// texel 0 of image 0 is -7, read by invocation 0 and written to image 1 tripled
	EXPECT_EQ(expected.words[0], 0xc0e00000u);
	EXPECT_EQ(expected.words[64], 8u * 16u + 8u);
	EXPECT_EQ(expected.images[1][0], -21.0f);
}

// Textures of an array read by constant and variable indices, with their sizes.
TEST_F(CompilerImageRunGpuTest, ArraysOfSampledTextures) {
	const char *const source =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"#extension GL_EXT_samplerless_texture_functions : require\n"
		"layout(set = 1, binding = 0) uniform texture2D textures[2];\n"
		"layout(std430, set = 0, binding = 0) buffer Output { uint outputs[]; };\n"
		"void main() {\n"
		"  ivec2 p = ivec2(gl_LocalInvocationID.xy);\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  int k = int((i ^ (i >> 3)) & 1u);\n"
		"  outputs[i] = floatBitsToUint(texelFetch(textures[k], p, 0).x - texelFetch(textures[1], p.yx, 0).x);\n"
		"  outputs[64 + i] = uint(textureSize(textures[k], 0).x * 16 + textureSize(textures[0], 0).y);\n"
		"}\n";
	Outputs expected, actual;
	compare(source, true, expected, actual);
	if(HasFatalFailure()) return;
	EXPECT_EQ(expected.words[64], 8u * 16u + 8u);
}
