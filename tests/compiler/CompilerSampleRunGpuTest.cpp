// Texture sampling outside a fragment shader, compiled here and by glslangValidator: a compute shader samples a
// filtered texture with the implicit-level functions, both modules run on the CPU Vulkan driver with the same texture
// and sampler, and must leave the same output buffer, bit for bit.
#include "CompilerTestUtil.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/Compute.h"
#include "device/Kernel.h"
#include "device/Sampler.h"
#include "device/Texture.h"
#include "device/vulkan/VKDevice.h"
#include "image/Image.h"
#include "support/GpuSupport.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

enum : uint32_t {
	ImageSize = 8,
	// eight vec4 results for each of the 64 invocations
	NumOutputs = 64 * 8 * 4,
};

class CompilerSampleRunGpuTest : public VelkTest::DeviceGpuTest {
protected:
	void SetUp() override {
		DeviceGpuTest::SetUp();
		if(HasFatalFailure()) return;
		ASSERT_TRUE(device->hasShader(Shader::Compute));
	}

	// The output buffer after one work group of the module sampled a texture whose texels all differ; empty when the
	// kernel can't be made. A depth texture is sampled through a comparing sampler.
	std::vector<uint32_t> run(const std::vector<uint32_t> &words, bool depth = false) {
		std::unique_ptr<Kernel> kernel(device->createKernel());
		kernel->setTextures(1)->setSamplers(1)->setStorages(1);
		Array<uint32_t> code;
		code.resize((uint32_t)words.size());
		memcpy(code.get(), words.data(), words.size() * 4);
		if(!kernel->createShaderSPIRV(code) || !kernel->create()) return {};
		Image image;
		EXPECT_TRUE(image.create2D(depth ? FormatDf32 : FormatRGBAf32, ImageSize, ImageSize));
		float *texels = (float*)image.getData();
		uint32_t count = ImageSize * ImageSize * (depth ? 1 : 4);
		for(uint32_t i = 0; i < count; i++) texels[i] = depth ? (float)((i * 37u) % 64u) / 64.0f : (float)((i * 37u) % 101u) * 0.25f - 3.0f;
		std::unique_ptr<Texture> texture(device->createTexture(image));
		std::unique_ptr<Sampler> sampler(device->createSampler(Sampler::FilterLinear, Sampler::WrapModeRepeat));
		if(depth && sampler) {
			sampler->setCompareFunc(Sampler::CompareFuncLess);
			if(!sampler->create()) return {};
		}
		std::vector<uint32_t> outputs(NumOutputs, 0xdeadbeefu);
		std::unique_ptr<Buffer> output(device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, outputs.size() * 4));
		if(!texture || !sampler || !output) return {};
		EXPECT_TRUE(device->setBuffer(output.get(), outputs.data()));
		Velk::Compute *compute = device->createCompute();
		compute->setKernel(kernel.get());
		compute->setTexture(0, texture.get());
		compute->setSampler(0, sampler.get());
		compute->setStorageBuffers(0, { output.get() });
		compute->dispatch(8, 8);
		delete compute;
		EXPECT_TRUE(device->getBuffer(output.get(), outputs.data()));
		return outputs;
	}
};

} // namespace

// Every implicit-level form samples the base level outside a fragment shader: plain, projective, with an offset, and
// the explicit and gather forms beside them; the coordinates fall between texels so that filtering shows.
TEST_F(CompilerSampleRunGpuTest, ImplicitLevelSamplingInComputeShader) {
	const char *const source =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 1, binding = 0) uniform texture2D t;\n"
		"layout(set = 2, binding = 0) uniform sampler s;\n"
		"layout(std430, set = 0, binding = 0) buffer Output { vec4 outputs[]; };\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  vec2 uv = (vec2(gl_LocalInvocationID.xy) + vec2(0.3, 0.7)) / 8.0;\n"
		"  outputs[i] = texture(sampler2D(t, s), uv);\n"
		"  outputs[64u + i] = textureProj(sampler2D(t, s), vec3(uv * 2.0, 2.0));\n"
		"  outputs[128u + i] = textureProj(sampler2D(t, s), vec4(uv * 4.0, 0.0, 4.0));\n"
		"  outputs[192u + i] = textureOffset(sampler2D(t, s), uv, ivec2(1, -1));\n"
		"  outputs[256u + i] = textureProjOffset(sampler2D(t, s), vec3(uv, 1.0), ivec2(-2, 1));\n"
		"  outputs[320u + i] = textureLod(sampler2D(t, s), uv.yx, 0.0);\n"
		"  outputs[384u + i] = textureGather(sampler2D(t, s), uv, 1);\n"
		"  outputs[448u + i] = textureGrad(sampler2D(t, s), uv, vec2(0.01), vec2(0.01));\n"
		"}\n";
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << ours.log;
	EXPECT_EQ(count_opcode(ours.words, SpvOpImageSampleImplicitLod) + count_opcode(ours.words, SpvOpImageSampleProjImplicitLod), 0u);
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty());
	std::vector<uint32_t> expected = run(reference), actual = run(ours.words);
	ASSERT_EQ(expected.size(), (size_t)NumOutputs);
	ASSERT_EQ(actual.size(), (size_t)NumOutputs);
	EXPECT_EQ(actual, expected);
	EXPECT_NE(expected[0], 0xdeadbeefu);
}

// A projective sample divides the coordinates by the last component: on a 2D sampler a vec4's w, not its z, whether
// the level is implicit, explicit or given by gradients, with or without an offset; a vec3 divides by its z. A depth
// sampler divides its reference too.
TEST_F(CompilerSampleRunGpuTest, ProjectiveSamplingDividesByTheLastComponent) {
	const char *const colour =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 1, binding = 0) uniform texture2D t;\n"
		"layout(set = 2, binding = 0) uniform sampler s;\n"
		"layout(std430, set = 0, binding = 0) buffer Output { vec4 outputs[]; };\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  vec2 uv = (vec2(gl_LocalInvocationID.xy) + vec2(0.3, 0.7)) / 8.0;\n"
		"  vec4 p = vec4(uv * 4.0, 2.5, 4.0);\n"
		"  outputs[i] = textureProjLod(sampler2D(t, s), p, 0.0);\n"
		"  outputs[64u + i] = textureProjGrad(sampler2D(t, s), p, vec2(0.01), vec2(0.01));\n"
		"  outputs[128u + i] = textureProjLodOffset(sampler2D(t, s), p, 0.0, ivec2(1, -1));\n"
		"  outputs[192u + i] = textureProjGradOffset(sampler2D(t, s), p, vec2(0.01), vec2(0.01), ivec2(-2, 1));\n"
		"  outputs[256u + i] = textureProj(sampler2D(t, s), p) + textureProjOffset(sampler2D(t, s), p, ivec2(1, 2));\n"
		"  outputs[320u + i] = textureProjLod(sampler2D(t, s), ivec4(gl_LocalInvocationID.xy, 0, 8), 0.0);\n"
		"  outputs[384u + i] = textureProjLodOffset(sampler2D(t, s), p.xyw, 0.0, ivec2(1, 0));\n"
		"  outputs[448u + i] = textureProjGradOffset(sampler2D(t, s), p.xyw, vec2(0.01), vec2(0.01), ivec2(0, 1));\n"
		"}\n";
	const char *const depth =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 1, binding = 0) uniform texture2D t;\n"
		"layout(set = 2, binding = 0) uniform sampler s;\n"
		"layout(std430, set = 0, binding = 0) buffer Output { vec4 outputs[]; };\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  vec2 uv = (vec2(gl_LocalInvocationID.xy) + vec2(0.3, 0.7)) / 8.0;\n"
		"  vec4 p = vec4(uv * 4.0, float(i % 5u), 4.0);\n"
		"  outputs[i] = vec4(textureProj(sampler2DShadow(t, s), p), textureProjLod(sampler2DShadow(t, s), p, 0.0),\n"
		"    textureProjGrad(sampler2DShadow(t, s), p, vec2(0.01), vec2(0.01)), textureProjOffset(sampler2DShadow(t, s), p, ivec2(1, 0)));\n"
		"  outputs[64u + i] = vec4(textureProjLodOffset(sampler2DShadow(t, s), p, 0.0, ivec2(0, 1)),\n"
		"    textureProjGradOffset(sampler2DShadow(t, s), p, vec2(0.01), vec2(0.01), ivec2(-1, 0)), 0.0, 0.0);\n"
		"}\n";
	for(const char *source : { colour, depth }) {
		SCOPED_TRACE(source);
		Result ours = compile(source);
		ASSERT_TRUE(ours.ok) << ours.log;
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
		ASSERT_FALSE(reference.empty());
		bool shadow = (source == depth);
		std::vector<uint32_t> expected = run(reference, shadow), actual = run(ours.words, shadow);
		ASSERT_EQ(expected.size(), (size_t)NumOutputs);
		EXPECT_EQ(actual, expected);
		// every result was written, and the depth comparisons do not all agree
		uint32_t written = shadow ? 128 * 4 : NumOutputs;
		for(uint32_t k = 0; k < written; k++) ASSERT_NE(expected[k], 0xdeadbeefu) << k;
		if(shadow) EXPECT_NE(std::count(expected.begin(), expected.begin() + written, expected[0]), (long)written);
	}
}

// Integer levels, coordinates and gradients are converted to floats, as GLSL converts them: the level of textureLod
// is a float operand whether the text gives 0, 0u or an int.
TEST_F(CompilerSampleRunGpuTest, IntegerOperandsOfSamplingAreConverted) {
	const char *const source =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 1, binding = 0) uniform texture2D t;\n"
		"layout(set = 2, binding = 0) uniform sampler s;\n"
		"layout(std430, set = 0, binding = 0) buffer Output { vec4 outputs[]; };\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  ivec2 p = ivec2(gl_LocalInvocationID.xy);\n"
		"  vec2 uv = (vec2(p) + vec2(0.3, 0.7)) / 8.0;\n"
		"  int level = p.x / 8;\n"
		"  outputs[i] = textureLod(sampler2D(t, s), uv, 0);\n"
		"  outputs[64u + i] = textureLod(sampler2D(t, s), uv.yx, level) + textureLod(sampler2D(t, s), uv, 0u);\n"
		"  outputs[128u + i] = textureGrad(sampler2D(t, s), uv, ivec2(0), ivec2(p.y / 8, 0));\n"
		"  outputs[192u + i] = texture(sampler2D(t, s), p / 7) + textureLod(sampler2D(t, s), ivec2(1, p.x / 4), 0);\n"
		"  outputs[256u + i] = textureProjLod(sampler2D(t, s), ivec3(p.yx, 8), 0);\n"
		"}\n";
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << ours.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty());
	std::vector<uint32_t> expected = run(reference), actual = run(ours.words);
	ASSERT_EQ(expected.size(), (size_t)NumOutputs);
	EXPECT_EQ(actual, expected);
	EXPECT_NE(expected[256 * 4], 0xdeadbeefu);
}

// A negated or complemented constant vector is a constant offset, whether it is a constructor, a const variable, its
// swizzle or an expression around them: each call samples at the offset the reference module samples at, with the
// offset as a constant operand. Every offset is odd in one axis at least, so that a wrong sign shows.
TEST_F(CompilerSampleRunGpuTest, NegatedConstantVectorsAreConstantOffsets) {
	const char *const source =
		"#version 450\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 1, binding = 0) uniform texture2D t;\n"
		"layout(set = 2, binding = 0) uniform sampler s;\n"
		"layout(std430, set = 0, binding = 0) buffer Output { vec4 outputs[]; };\n"
		"const ivec2 K = ivec2(1, 2);\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  ivec2 p = ivec2(gl_LocalInvocationID.xy);\n"
		"  vec2 uv = (vec2(p) + vec2(0.3, 0.7)) / 8.0;\n"
		"  outputs[i] = textureLodOffset(sampler2D(t, s), uv, 0.0, -K);\n"
		"  outputs[64u + i] = textureLodOffset(sampler2D(t, s), uv, 0.0, -ivec2(1, 2));\n"
		"  outputs[128u + i] = textureOffset(sampler2D(t, s), uv, -K.yx);\n"
		"  outputs[192u + i] = textureLodOffset(sampler2D(t, s), uv, 0.0, ~K);\n"
		"  outputs[256u + i] = textureGradOffset(sampler2D(t, s), uv, vec2(0.01), vec2(0.01), -(K + ivec2(1)) + -ivec2(-3));\n"
		"  outputs[320u + i] = texelFetchOffset(sampler2D(t, s), p, 0, -K);\n"
		"  outputs[384u + i] = textureGatherOffset(sampler2D(t, s), uv, -K.yx, 2);\n"
		"  outputs[448u + i] = textureLodOffset(sampler2D(t, s), uv, 0.0, ivec2(-vec2(1.5, -2.5)) + abs(-K));\n"
		"}\n";
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << ours.log;
	// nothing is negated at run time, and a gather needs no capability for an offset that varies
	EXPECT_EQ(count_opcode(ours.words, SpvOpSNegate) + count_opcode(ours.words, SpvOpFNegate) + count_opcode(ours.words, SpvOpNot), 0u);
	for(const Instruction &instruction : instructions(ours.words)) {
		EXPECT_FALSE(instruction.opcode == SpvOpCapability && instruction.operands[0] == SpvCapabilityImageGatherExtended);
	}
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty());
	std::vector<uint32_t> expected = run(reference), actual = run(ours.words);
	ASSERT_EQ(expected.size(), (size_t)NumOutputs);
	ASSERT_EQ(actual.size(), (size_t)NumOutputs);
	EXPECT_EQ(actual, expected);
	for(uint32_t k = 0; k < NumOutputs; k += 64 * 4) EXPECT_NE(expected[k], 0xdeadbeefu) << k;
}

// The other stages sample at level 0 too, depth comparisons and sparse forms included, and the modules pass spirv-val
// (the compile helper runs it); a bias, which only a fragment shader may give, is refused by name.
TEST_F(CompilerSampleRunGpuTest, ImplicitLevelSamplingOutsideFragmentStages) {
	const char *const declarations =
		"#version 450\n"
		"#extension GL_ARB_sparse_texture2 : enable\n"
		"layout(binding = 0) uniform sampler2D s;\n"
		"layout(binding = 1) uniform sampler2DShadow d;\n"
		"layout(binding = 2) uniform samplerCubeArrayShadow c;\n"
		"layout(binding = 3) uniform sampler2DArray a;\n";
	const char *const body =
		"  vec2 uv = vec2(0.25, 0.5);\n"
		"  vec4 texel;\n"
		"  int code = sparseTexture(s, uv, texel);\n"
		"  r = texture(s, uv) + textureProj(s, vec3(uv, 2.0)) + texel * float(code)\n"
		"    + vec4(texture(d, vec3(uv, 0.5)) + textureProj(d, vec4(uv, 0.5, 2.0)) + texture(c, vec4(uv, 1.0, 0.0), 0.5))\n"
		"    + textureOffset(a, vec3(uv, 1.0), ivec2(1, 0));\n";
	const struct { uint32_t stage; std::string source; } cases[] = {
		{ CompilerTest::Compute, std::string(declarations) + "layout(local_size_x = 1) in;\nlayout(std430, binding = 4) buffer O { vec4 r; };\nvoid main() {\n" + body + "}\n" },
		{ CompilerTest::Vertex, std::string(declarations) + "layout(location = 0) out vec4 r;\nvoid main() {\n" + body + "  gl_Position = r;\n}\n" },
	};
	for(const auto &c : cases) {
		Result result = compile(c.source, c.stage);
		ASSERT_TRUE(result.ok) << c.source << result.log;
		for(uint32_t opcode : { SpvOpImageSampleImplicitLod, SpvOpImageSampleProjImplicitLod, SpvOpImageSampleDrefImplicitLod, SpvOpImageSparseSampleImplicitLod }) {
			EXPECT_EQ(count_opcode(result.words, opcode), 0u) << opcode << " in\n" << c.source;
		}
	}
	// a fragment shader keeps the implicit level
	Result fragment = compile(std::string(declarations) + "layout(location = 0) out vec4 r;\nvoid main() {\n" + body + "}\n", CompilerTest::Fragment);
	ASSERT_TRUE(fragment.ok) << fragment.log;
	EXPECT_EQ(count_opcode(fragment.words, SpvOpImageSampleImplicitLod), 2u);
	EXPECT_EQ(count_opcode(fragment.words, SpvOpImageSampleDrefImplicitLod), 3u);
	std::string compute = "#version 450\nlayout(local_size_x = 1) in;\nlayout(binding = 0) uniform sampler2D s;\n"
		"layout(std430, binding = 1) buffer O { vec4 r; };\nvoid main() { r = %s; }\n";
	for(const char *call : { "texture(s, vec2(0.5), 1.0)", "textureOffset(s, vec2(0.5), ivec2(1), 2.0)", "textureProj(s, vec3(0.5), -1.0)" }) {
		std::string source = compute;
		source.replace(source.find("%s"), 2, call);
		std::string name(call, strchr(call, '(') - call);
		EXPECT_EQ(error(source), name + " with bias is valid only in a fragment shader\n");
	}
}

// A value stored to an image is converted to the image's texel type: a half vector into a half-float image, an
// integer vector into a float one; the texels are those the reference module leaves.
TEST_F(CompilerSampleRunGpuTest, StoredValuesTakeTheTexelType) {
	const char *const source =
		"#version 450\n"
		"#extension GL_EXT_shader_explicit_arithmetic_types_float16 : require\n"
		"layout(local_size_x = 8, local_size_y = 8) in;\n"
		"layout(set = 0, binding = 0, rgba16f) uniform writeonly image2D halves;\n"
		"layout(set = 0, binding = 1, rgba32f) uniform writeonly image2D floats;\n"
		"void main() {\n"
		"  ivec2 p = ivec2(gl_LocalInvocationID.xy);\n"
		"  imageStore(halves, p, f16vec4(vec4(float(p.x) * 0.375, float(p.y), -2.5, 1000.0)));\n"
		"  imageStore(floats, p, ivec4(p.x * 3 - 7, p.y, -p.x, 1 << p.y));\n"
		"}\n";
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << ours.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty());
	auto texels = [&](const std::vector<uint32_t> &words) {
		std::vector<uint8_t> ret;
		std::unique_ptr<Kernel> kernel(device->createKernel());
		kernel->setSurfaces(2);
		Array<uint32_t> code;
		code.resize((uint32_t)words.size());
		memcpy(code.get(), words.data(), words.size() * 4);
		if(!kernel->createShaderSPIRV(code) || !kernel->create()) return ret;
		Image halves, floats;
		EXPECT_TRUE(halves.create2D(FormatRGBAf16, ImageSize, ImageSize));
		EXPECT_TRUE(floats.create2D(FormatRGBAf32, ImageSize, ImageSize));
		std::unique_ptr<Texture> textures[2] = {
			std::unique_ptr<Texture>(device->createTexture(halves, Texture::FlagSurface | Texture::FlagSource)),
			std::unique_ptr<Texture>(device->createTexture(floats, Texture::FlagSurface | Texture::FlagSource)),
		};
		if(!textures[0] || !textures[1]) return ret;
		Velk::Compute *compute = device->createCompute();
		compute->setKernel(kernel.get());
		compute->setSurfaceTexture(0, textures[0].get());
		compute->setSurfaceTexture(1, textures[1].get());
		compute->dispatch(ImageSize, ImageSize);
		compute->barrier(textures[0].get());
		compute->barrier(textures[1].get());
		delete compute;
		for(uint32_t k = 0; k < 2; k++) {
			Image image = (k == 0) ? halves : floats;
			EXPECT_TRUE(device->getTexture(textures[k].get(), image));
			const uint8_t *data = (const uint8_t*)image.getData();
			ret.insert(ret.end(), data, data + ImageSize * ImageSize * (k == 0 ? 8 : 16));
		}
		return ret;
	};
	std::vector<uint8_t> expected = texels(reference), actual = texels(ours.words);
	ASSERT_EQ(expected.size(), (size_t)ImageSize * ImageSize * 24);
	EXPECT_EQ(actual, expected);
}
