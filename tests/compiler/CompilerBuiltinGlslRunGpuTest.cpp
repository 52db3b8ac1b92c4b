// Built-in calls of ordinary GLSL compiled here and by glslangValidator: both modules run on the CPU Vulkan driver
// with the same buffers and must leave the same bytes behind.
#include "CompilerRunUtil.h"

#include <cstring>

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeBinding;
using VelkTest::ComputeRun;

namespace {

class CompilerBuiltinGlslRunGpuTest : public VelkTest::GpuTest { };

// Integers -9 to 22 and their floats, and the output words the programs fill.
ComputeRun make_run() {
	ComputeRun run;
	std::vector<int32_t> inputs(32);
	for(int32_t i = 0; i < 32; i++) inputs[i] = i - 9;
	ComputeBinding input, output;
	input.data = VelkTest::toBytes(inputs);
	output.data = VelkTest::toBytes(std::vector<uint32_t>(512, 0xdeadbeefu));
	run.bindings = { input, output };
	return run;
}

// Runs both modules of the text; the buffers must be equal byte for byte.
void expect_same_run(const std::string &source, ComputeRun run) {
	std::vector<ComputeBinding> ours = expectSameRun<uint32_t>(source, run);
	// the programs write to their output
	ASSERT_EQ(ours.size(), run.bindings.size());
	EXPECT_NE(ours[1].data, run.bindings[1].data) << source;
}

const char *const header =
	"#version 450\n"
	"layout(local_size_x = 32) in;\n"
	"layout(std430, binding = 0) buffer Input { int inputs[32]; };\n"
	"layout(std430, binding = 1) buffer Output { uint outputs[512]; };\n";

// Each row is one float expression of the invocation's int i (-9 to 22) and uint u (i + 9); the rows are run as one
// program by both compilers, and the 32 results of every row must be the same bits.
void expect_same_rows(const std::vector<std::string> &rows, const std::string &extensions = std::string()) {
	std::string source =
		"#version 450\n" + extensions +
		"layout(local_size_x = 32) in;\n"
		"layout(std430, binding = 0) buffer Input { int inputs[32]; };\n"
		"layout(std430, binding = 1) buffer Output { uint outputs[]; };\n"
		"void put(uint k, float v) { outputs[k * 32u + gl_LocalInvocationIndex] = floatBitsToUint(v); }\n"
		"void main() {\n"
		"  int i = inputs[gl_LocalInvocationIndex];\n"
		"  uint u = uint(i + 9);\n";
	for(size_t k = 0; k < rows.size(); k++) source += "  put(" + std::to_string(k) + "u, " + rows[k] + ");\n";
	source += "}\n";
	ComputeRun run = make_run();
	run.bindings[1].data = VelkTest::toBytes(std::vector<uint32_t>(rows.size() * 32, 0xdeadbeefu));
	ComputeRun ours, reference;
	if(!runBoth(source, run, ours, reference)) return;
	std::vector<float> got = VelkTest::fromBytes<float>(ours.bindings[1].data), want = VelkTest::fromBytes<float>(reference.bindings[1].data);
	for(size_t k = 0; k < rows.size(); k++) {
		std::vector<float> g(got.begin() + k * 32, got.begin() + k * 32 + 32), w(want.begin() + k * 32, want.begin() + k * 32 + 32);
		EXPECT_EQ(ours.bindings[1].data.size(), reference.bindings[1].data.size());
		EXPECT_TRUE(std::memcmp(g.data(), w.data(), 32 * sizeof(float)) == 0) << rows[k] << "\nthis compiler: "
			<< testing::PrintToString(g) << "\nreference: " << testing::PrintToString(w);
	}
}

} // namespace

// Integer arguments of float built-ins are converted as GLSL converts them: alone (exp2(i)), beside a float
// (mix(i, 7, 0.5), clamp(i, 0.5, 3.5), mod(i, 2.5), lessThan(ivec2, vec2)), and to a double beside a double.
TEST_F(CompilerBuiltinGlslRunGpuTest, IntegerArgumentsOfFloatBuiltins) {
	std::string source = std::string(header) +
		"void put(uint k, float v) { outputs[k * 32u + gl_LocalInvocationIndex] = floatBitsToUint(v); }\n"
		"void main() {\n"
		"  int i = inputs[gl_LocalInvocationIndex];\n"
		"  uint u = uint(i + 9);\n"
		"  put(0u, exp2(i));\n"
		"  put(1u, mix(i, 7, 0.5) + mix(0.5, 2, 0.25));\n"
		"  put(2u, pow(u, 2.0) + sqrt(u) + inversesqrt(u + 1u));\n"
		"  put(3u, clamp(i, 0.5, 3.5) + min(u, 1.5) + max(2.5, i));\n"
		"  put(4u, length(ivec2(i, 3)) + distance(vec2(i), ivec2(1, 2)) + dot(vec2(1.5, 2.0), vec2(ivec2(i, 2))));\n"
		"  put(5u, smoothstep(0, 8, i) + step(2, i) + fma(i, 2, 0.5));\n"
		"  put(6u, atan(i, 2) + sin(i) + floor(i) + abs(float(i)) + sign(i) * 0.25);\n"
		"  put(7u, float(mix(double(i), 3, 0.25lf)) + float(max(i, 0.5lf)));\n"
		"  put(8u, mod(i, 2.5) + dot(vec2(i), ivec2(2, 3)) + outerProduct(vec2(1.5), ivec2(i, 2))[1][0]);\n"
		"  put(9u, (lessThan(ivec2(i), vec2(0.5)).x ? 1.0 : 0.0) + (isnan(i) ? 1.0 : 0.0) + float(floatBitsToInt(i) >> 20));\n"
		"}\n";
	expect_same_run(source, make_run());
}

// mod has float and double forms only: integers are converted to float, each by its own kind, and the result is
// x - y * floor(x / y), a float (mod(-61, 3) is 2.0, not the integer remainder -1).
TEST_F(CompilerBuiltinGlslRunGpuTest, ModOfIntegersIsFloatMod) {
	expect_same_rows({
		"mod(i, 3)",
		"mod(-61, 3)",
		"mod(i, -4) * 2.0",
		"mod(i * 7, u + 1u)",
		"mod(u, i | 1)",
		"mod(-61, 15u) + mod(4000000000u, -1048576)",
		"mod(ivec2(i, -61), u + 2u).x + mod(ivec2(i, -61), u + 2u).y * 0.5",
		"dot(mod(uvec2(u, 7u), ivec2(3, i | 1)), vec2(1.0, 0.25))",
		"mod(ivec3(i, -i, 61), 5).z + mod(ivec3(i, -i, 61), 5).y",
	});
}

// An int beside a uint in a built-in of floats only converts each to float by its own kind (distance(-61, 15u) is
// 76, not the distance from 4294967235); with integer forms, min, max, clamp and mix with a bool selector take an
// int beside a uint as uints, as GLSL chooses the unsigned overload.
TEST_F(CompilerBuiltinGlslRunGpuTest, IntBesideUintInFloatBuiltins) {
	expect_same_rows({
		"distance(-61, 15u)",
		"distance(i, u * 3u)",
		"distance(u, i * 5)",
		"distance(ivec2(i, -4), uvec2(u, 1u))",
		"step(i, u)",
		"step(u, i) + step(-1, 3u) * 2.0",
		"smoothstep(i, u + 3u, 0.5) + smoothstep(0.5, u, i)",
		"atan(i, u + 1u)",
		"atan(u + 1u, i)",
		"pow(u % 4u, i % 3) + pow(abs(i % 3), u % 3u)",
		"mix(i, u, 0.25)",
		"mix(u, i, 0.75) + mix(0.5, i, u % 2u)",
		"mix(vec2(i), uvec2(u, 2u), ivec2(-1, 1)).x",
		"fma(i, u, i)",
		"fma(u, i, 1.5) + fma(i, 2, u)",
		"clamp(i, 0.5, u)",
		"clamp(i, u, 30.5) + clamp(-5, i, 2u)",
		"clamp(u, i, 2.5) + clamp(i * 3, -3.5, 4u)",
		"cross(ivec3(i, 1, -2), uvec3(u, 2u, 3u)).x",
		"faceforward(ivec2(i, 1), uvec2(1u, u), ivec2(-1, i)).x",
		"reflect(ivec2(i, -1), uvec2(u, 1u)).y",
		"refract(ivec2(i, -1), uvec2(0u, 1u), 0.5).y",
		"dot(ivec2(i, -3), uvec2(u, 2u)) + outerProduct(ivec2(i, -2), uvec2(u, 3u))[1][0]",
		"float(max(i, u)) + float(min(u, i)) * 0.5",
		"float(clamp(i, 2, u + 3u)) + float(clamp(u, 1u, i + 20))",
		"float(mix(i, u, i > 3)) + float(mix(u, i, true))",
		"dot(vec2(max(ivec2(i, -3), u)), vec2(1.0, 0.5)) + dot(vec2(clamp(ivec2(i, -3), 2, u + 4u)), vec2(0.25, 2.0))",
		"dot(smoothstep(ivec2(i, 0), uvec2(u + 1u), vec2(2.5)), vec2(1.0, 3.0)) + dot(step(uvec2(u, 3u), ivec2(-2, i)), vec2(5.0, 7.0))",
		"length(refract(vec2(0.6, -0.8), ivec2(0, 1), i)) + atan(i) + length(normalize(uvec2(u, 1u)))",
		"float(lessThan(ivec2(i, -1), uvec2(u, 0u)).x) + float(lessThan(ivec2(i, -1), vec2(u, 0.5)).y)",
	});
}

// GLSL has abs and sign of signed integers and floats only: a uint converts to float, a uint64_t to double and a
// uint16_t to int first, so sign(3000000000u) is 1.0 and abs(3000000000u) is 3e9, not the signed instructions' results.
TEST_F(CompilerBuiltinGlslRunGpuTest, AbsAndSignOfUnsignedConvert) {
	expect_same_rows({
		"sign(u * 2654435761u)",
		"sign(u << 27) + sign(3000000000u) * 2.0",
		"abs(u * 2654435761u)",
		"abs(~u) + abs(3000000000u) * 0.5",
		"dot(sign(uvec3(u, u << 28, ~u)), vec3(1.0, 2.0, 4.0))",
		"dot(abs(uvec2(~u, u * 2654435761u)), vec2(1.0, 0.5))",
		"float(sign(i) * 3 + abs(i - 3))",
	});
	expect_same_rows({
		"float(sign(uint64_t(u) << 59)) + float(abs(uint64_t(u) << 59) * 0.5lf)",
		"float(sign(uint16_t(u) << 11)) + float(abs(uint16_t(u) << 11)) * 0.5",
		"dot(vec2(abs(u16vec2(u << 11, u))), vec2(1.0, 3.0)) + dot(vec2(sign(i16vec2(i, -i))), vec2(5.0, 7.0))",
	}, "#extension GL_EXT_shader_explicit_arithmetic_types : require\n");
}

// The bits bitfieldInsert inserts take the base's type as GLSL converts them: an int literal or value into a uint
// base, and an unsigned insert makes a signed base unsigned.
TEST_F(CompilerBuiltinGlslRunGpuTest, IntegerInsertsOfBitfieldInsert) {
	std::string source = std::string(header) +
		"void main() {\n"
		"  uint n = gl_LocalInvocationIndex;\n"
		"  int i = inputs[n];\n"
		"  uint u = uint(i + 9) * 2654435761u;\n"
		"  outputs[n] = bitfieldInsert(0xffffffffu, 0, 8, 8);\n"
		"  outputs[32u + n] = bitfieldInsert(u, i, 4, 8);\n"
		"  outputs[64u + n] = bitfieldInsert(i, u, 12, 16);\n"
		"  outputs[96u + n] = bitfieldInsert(u, -1, i + 9, 3);\n"
		"  uvec2 w = bitfieldInsert(uvec2(u, n), ivec2(i, 5), 1, 2);\n"
		"  outputs[128u + n] = w.x ^ w.y;\n"
		"  outputs[160u + n] = uint(bitfieldInsert(i, 5, 0, 4));\n"
		"}\n";
	expect_same_run(source, make_run());
}

// mix with a bool or bvec selector picks whole components of floats, signed and unsigned integers and bools.
TEST_F(CompilerBuiltinGlslRunGpuTest, MixWithBoolSelectors) {
	std::string source = std::string(header) +
		"void main() {\n"
		"  uint n = gl_LocalInvocationIndex;\n"
		"  int i = inputs[n];\n"
		"  uint u = uint(i + 9);\n"
		"  outputs[n] = floatBitsToUint(mix(1.5, float(i), i > 2));\n"
		"  outputs[32u + n] = uint(mix(i, -10, i > 3));\n"
		"  outputs[64u + n] = mix(u, 100u, u < 5u);\n"
		"  ivec3 v = mix(ivec3(i, 1, 2), ivec3(5, i, 7), bvec3(i > 0, i < 5, true));\n"
		"  outputs[96u + n] = uint(v.x * 100 + v.y * 10 + v.z);\n"
		"  uvec2 w = mix(uvec2(u), uvec2(3u, 4u), bvec2(i > 1, i > -5));\n"
		"  outputs[128u + n] = w.x * 16u + w.y;\n"
		"  bvec2 b = mix(bvec2(false, true), bvec2(i > 4, i < 0), bvec2(i > 0, i > 10));\n"
		"  outputs[160u + n] = (b.x ? 1u : 0u) + (b.y ? 2u : 0u);\n"
		"  vec4 f = mix(vec4(i), vec4(0.5, 1.5, 2.5, 3.5), bvec4(i > 1, i > 2, i > 3, i > 4));\n"
		"  outputs[192u + n] = floatBitsToUint(f.x + f.y * 2.0 + f.z * 4.0 + f.w * 8.0);\n"
		"  outputs[224u + n] = floatBitsToUint(mix(i, 2.5, u > 2u));\n"
		"}\n";
	expect_same_run(source, make_run());
}

// Halves and 16-bit integers that the shader only loads, stores and converts need the 16-bit storage capabilities,
// not 16-bit arithmetic; the module runs like the reference one.
TEST_F(CompilerBuiltinGlslRunGpuTest, SixteenBitStorageOnly) {
	std::string source =
		"#version 450\n"
		"#extension GL_EXT_shader_16bit_storage : require\n"
		"layout(local_size_x = 32) in;\n"
		"layout(std430, binding = 0) buffer Input { int inputs[32]; };\n"
		"layout(std430, binding = 1) buffer Output { float16_t h[64]; uint16_t s[64]; uint outputs[]; };\n"
		"void main() {\n"
		"  uint n = gl_LocalInvocationIndex;\n"
		"  h[n] = float16_t(float(inputs[n]) * 0.75);\n"
		"  s[n] = uint16_t(inputs[n] * 1000);\n"
		"  outputs[n] = floatBitsToUint(float(h[n + 32u])) + uint(s[n + 32u]);\n"
		"}\n";
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << ours.log;
	EXPECT_EQ(count_opcode(ours.words, SpvOpExtension), 1u);
	std::vector<uint32_t> capabilities;
	for(const Instruction &i : instructions(ours.words)) {
		if(i.opcode == SpvOpCapability) capabilities.push_back(i.operands[0]);
	}
	EXPECT_EQ(capabilities, std::vector<uint32_t>({ SpvCapabilityShader, SpvCapabilityStorageBuffer16BitAccess }));
	ComputeRun run = make_run();
	std::vector<uint16_t> halves(128);
	for(uint32_t i = 0; i < 128; i++) halves[i] = (uint16_t)(0x3c00u + i * 17u);
	std::vector<uint8_t> data = VelkTest::toBytes(halves);
	std::memcpy(run.bindings[1].data.data(), data.data(), data.size());
	expect_same_run(source, run);
}

// The bit casts take 32-bit values: a half or a 16-bit integer is converted first, as GLSL converts it, so its 32-bit
// value's bits come out, not its own bits widened.
TEST_F(CompilerBuiltinGlslRunGpuTest, BitCastsOfSixteenBitValues) {
	std::string source =
		"#version 450\n"
		"#extension GL_EXT_shader_explicit_arithmetic_types : require\n"
		"layout(local_size_x = 32) in;\n"
		"layout(std430, binding = 0) buffer Input { int inputs[32]; };\n"
		"layout(std430, binding = 1) buffer Output { uint outputs[512]; };\n"
		"void main() {\n"
		"  uint n = gl_LocalInvocationIndex;\n"
		"  int i = inputs[n] * 1111;\n"
		"  float16_t h = float16_t(float(inputs[n]) * 0.375);\n"
		"  outputs[n] = uint(floatBitsToInt(h));\n"
		"  outputs[32u + n] = floatBitsToUint(f16vec2(h, -h)).y;\n"
		"  outputs[64u + n] = floatBitsToUint(intBitsToFloat(int16_t(i)));\n"
		"  outputs[96u + n] = floatBitsToUint(uintBitsToFloat(uint16_t(i)));\n"
		"  outputs[128u + n] = floatBitsToUint(uintBitsToFloat(i16vec2(i, -i)).y);\n"
		"}\n";
	expect_same_run(source, make_run());
}

// Atomics on 64-bit integers declare their capability; every invocation updates the same words, so the results are
// the same whatever the order.
TEST_F(CompilerBuiltinGlslRunGpuTest, SixtyFourBitAtomics) {
	std::string source =
		"#version 450\n"
		"#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\n"
		"#extension GL_EXT_shader_atomic_int64 : require\n"
		"layout(local_size_x = 32) in;\n"
		"layout(std430, binding = 0) buffer Input { int inputs[32]; };\n"
		"layout(std430, binding = 1) buffer Output { int64_t i[4]; uint64_t u[4]; };\n"
		"void main() {\n"
		"  int k = inputs[gl_LocalInvocationIndex];\n"
		"  atomicMin(i[0], int64_t(k) * int64_t(400000000));\n"
		"  atomicMax(i[1], int64_t(k) << 33);\n"
		"  atomicAdd(u[0], uint64_t(k + 9) << 32);\n"
		"  atomicOr(u[1], uint64_t(1) << uint(k + 9));\n"
		"  atomicCompSwap(u[2], (uint64_t(0xdeadbeefu) << 32) | uint64_t(0xdeadbeefu), uint64_t(7));\n"
		"  atomicAnd(u[3], ~(uint64_t(1) << uint(k + 20)));\n"
		"}\n";
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << ours.log;
	bool declared = false;
	for(const Instruction &i : instructions(ours.words)) declared |= (i.opcode == SpvOpCapability && i.operands[0] == SpvCapabilityInt64Atomics);
	EXPECT_TRUE(declared);
	expect_same_run(source, make_run());
}

// Texel buffers of the three kinds: fetched when sampled, loaded, stored and updated atomically when stored, and
// their sizes.
TEST_F(CompilerBuiltinGlslRunGpuTest, TexelBuffers) {
	std::string source =
		"#version 450\n"
		"#extension GL_EXT_samplerless_texture_functions : require\n"
		"layout(local_size_x = 32) in;\n"
		"layout(binding = 0) uniform samplerBuffer fb;\n"
		"layout(binding = 1) uniform isamplerBuffer ib;\n"
		"layout(binding = 2) uniform utextureBuffer ub;\n"
		"layout(binding = 3, r32f) uniform imageBuffer fi;\n"
		"layout(binding = 4, r32i) uniform iimageBuffer ii;\n"
		"layout(binding = 5, rgba32ui) uniform uimageBuffer ui;\n"
		"layout(std430, binding = 6) buffer Output { uint outputs[]; };\n"
		"void main() {\n"
		"  int n = int(gl_LocalInvocationIndex);\n"
		"  vec4 f = texelFetch(fb, n);\n"
		"  ivec4 i = texelFetch(ib, 63 - n);\n"
		"  uvec4 u = texelFetch(ub, n / 2);\n"
		"  outputs[n] = floatBitsToUint(f.x + float(i.x)) ^ u.x ^ (u.w << 8);\n"
		"  outputs[32 + n] = uint(textureSize(fb) + textureSize(ib) * 3 + textureSize(ub) * 5 + imageSize(fi) * 7 + imageSize(ui) * 11);\n"
		"  imageStore(fi, n, vec4(imageLoad(fi, n + 32).x * 2.0 + f.y));\n"
		"  imageStore(ii, n, ivec4(imageLoad(ii, n).x - i.x));\n"
		"  imageStore(ui, n, imageLoad(ui, n) + uvec4(1, 2, 3, 4) * uint(n));\n"
		"  imageAtomicAdd(ii, 40, n);\n"
		"  imageAtomicMax(ii, 41, n * 3);\n"
		"}\n";
	// formats: R32_SFLOAT 100, R32_SINT 99, R32G32B32A32_UINT 107
	const struct { uint32_t format; bool uniform; uint32_t texel_bytes; } buffers[] = {
		{ 100, true, 4 }, { 99, true, 4 }, { 107, true, 16 }, { 100, false, 4 }, { 99, false, 4 }, { 107, false, 16 },
	};
	ComputeRun run;
	for(const auto &b : buffers) {
		ComputeBinding binding;
		std::vector<uint32_t> words(64 * b.texel_bytes / 4);
		for(uint32_t i = 0; i < words.size(); i++) {
			float f = (float)i * 0.75f - 9.0f;
			uint32_t bits;
			std::memcpy(&bits, &f, 4);
			words[i] = (b.format == 100) ? bits : i * 2654435761u % 1000u;
		}
		binding.data = VelkTest::toBytes(words);
		binding.uniform = b.uniform;
		binding.texel_format = b.format;
		run.bindings.push_back(binding);
	}
	ComputeBinding output;
	output.data = VelkTest::toBytes(std::vector<uint32_t>(64, 0xdeadbeefu));
	run.bindings.push_back(output);
	std::vector<ComputeBinding> ours = expectSameRun<uint32_t>(source, run);
	ASSERT_EQ(ours.size(), run.bindings.size());
	std::vector<uint32_t> sizes = VelkTest::fromBytes<uint32_t>(ours[6].data);
	EXPECT_EQ(sizes[32], 64u * (1 + 3 + 5 + 7 + 11));
	EXPECT_NE(ours[3].data, run.bindings[3].data);
}
