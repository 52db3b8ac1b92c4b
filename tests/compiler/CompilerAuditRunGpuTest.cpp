// Texts written the way public compute shaders are written, each around one fault they once found: this compiler's
// module beside glslangValidator's module on the CPU Vulkan driver, over the same buffers. Where glslangValidator
// makes no valid module of a text, its module of the same computation written with 32-bit values is the oracle.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerAuditRunGpuTest : public VelkTest::GpuTest { };

// Binding 0 holds 256 input words (small numbers, single bits and pseudo-random words), binding 1 the results.
ComputeRun make_run(uint32_t outputs) {
	std::vector<uint32_t> inputs(256);
	uint32_t state = 0x2545f491u;
	for(uint32_t i = 0; i < 256; i++) {
		state = state * 1664525u + 1013904223u;
		if(i < 64) inputs[i] = i * 0x0101u;
		else if(i < 128) inputs[i] = (0x80000001u >> (i % 32)) ^ (i << 14);
		else inputs[i] = state;
	}
	ComputeRun run;
	run.bindings.resize(2);
	run.bindings[0].data = VelkTest::toBytes(inputs);
	run.bindings[1].data = VelkTest::toBytes(std::vector<uint32_t>(outputs, 0u));
	run.groups[0] = 4;
	return run;
}

// Runs this compiler's module of one text and glslangValidator's module of another, and compares every buffer.
void expect_same_as(const std::string &source, const std::string &reference, const ComputeRun &run) {
	Result result = compile(source);
	ASSERT_TRUE(result.ok) << source << result.log;
	std::vector<uint32_t> words = VelkTest::referenceSpirv(reference);
	ASSERT_FALSE(words.empty()) << reference;
	ComputeRun ours = run, theirs = run;
	ours.words = result.words;
	theirs.words = words;
	ASSERT_TRUE(VelkTest::runCompute(ours) && VelkTest::runCompute(theirs)) << source;
	for(size_t i = 0; i < ours.bindings.size(); i++) {
		std::vector<uint32_t> got = VelkTest::fromBytes<uint32_t>(ours.bindings[i].data), want = VelkTest::fromBytes<uint32_t>(theirs.bindings[i].data);
		EXPECT_EQ(got, want) << "binding " << i << " of\n" << source << "against\n" << reference;
	}
}

struct Pair {
	const char *narrow;		// on 16-bit values
	const char *wide;		// the same on 32-bit values
};

} // namespace

// The bit counts, bit searches and bit fields of 16-bit integers work on their 16 bits (the instructions take 32-bit
// values only, so they are widened and narrowed back): a count of an int16_t counts no copies of its sign, a reverse
// reverses 16 bits. glslangValidator's modules of these texts are invalid, so the oracle is the 32-bit text.
TEST_F(CompilerAuditRunGpuTest, BitFunctionsOfSixteenBitIntegers) {
	const Pair pairs[] = {
		{ "bitCount(u)", "bitCount(v)" },
		{ "bitCount(s)", "bitCount(v)" },
		{ "findLSB(u)", "findLSB(v)" },
		{ "findLSB(s)", "findLSB(v)" },
		{ "findMSB(u)", "findMSB(v)" },
		{ "findMSB(s)", "findMSB(t)" },
		{ "bitfieldExtract(u, 3, 9)", "bitfieldExtract(v, 3, 9)" },
		{ "bitfieldExtract(s, 5, 11)", "bitfieldExtract(t, 5, 11)" },
		{ "bitfieldInsert(u, w, 4, 7)", "bitfieldInsert(v, x, 4, 7)" },
		// the insert reaches the sign bit: the 16-bit result is sign-extended by uint()
		{ "bitfieldInsert(s, int16_t(w), 9, 7)", "bitfieldInsert(t, int(x << 16) >> 16, 9, 7) << 16 >> 16" },
		{ "bitfieldReverse(u)", "bitfieldReverse(v) >> 16" },
		{ "bitfieldReverse(s)", "bitfieldReverse(t) >> 16" },
		{ "bitCount(i16vec2(s, -1)).y + bitCount(u16vec3(u, w, 7)).x", "bitCount(uvec2(v, 0xffffu)).y + bitCount(uvec3(v, x, 7)).x" },
		{ "findMSB(i16vec2(s, ~s)).y", "findMSB(ivec2(t, ~t)).y" },
		{ "bitfieldExtract(u16vec2(w, u), 2, 14).y", "bitfieldExtract(uvec2(x, v), 2, 14).y" },
		{ "bitfieldReverse(i16vec3(s, 1, -2)).z", "bitfieldReverse(ivec3(t, 1, -2)).z >> 16" },
		{ "bitfieldInsert(u16vec2(u, w), u16vec2(w, u), 0, 16).x", "bitfieldInsert(uvec2(v, x), uvec2(x, v), 0, 16).x" },
	};
	std::string narrow =
		"#version 450\n"
		"#extension GL_EXT_shader_explicit_arithmetic_types_int16 : require\n"
		"layout(local_size_x = 64) in;\n"
		"layout(std430, binding = 0) readonly buffer I { uint data[]; };\n"
		"layout(std430, binding = 1) buffer O { uint result[]; };\n"
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x;\n"
		"  uint16_t u = uint16_t(data[i]), w = uint16_t(data[i] >> 16);\n"
		"  int16_t s = int16_t(data[i]);\n";
	std::string wide =
		"#version 450\n"
		"layout(local_size_x = 64) in;\n"
		"layout(std430, binding = 0) readonly buffer I { uint data[]; };\n"
		"layout(std430, binding = 1) buffer O { uint result[]; };\n"
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x;\n"
		"  uint v = data[i] & 0xffffu, x = data[i] >> 16;\n"
		"  int t = int(data[i] << 16) >> 16;\n";
	uint32_t n = sizeof(pairs) / sizeof(pairs[0]);
	for(uint32_t k = 0; k < n; k++) {
		narrow += "  result[" + std::to_string(k) + "u * 256u + i] = uint(" + pairs[k].narrow + ");\n";
		wide += "  result[" + std::to_string(k) + "u * 256u + i] = uint(" + pairs[k].wide + ");\n";
	}
	narrow += "}\n";
	wide += "}\n";
	expect_same_as(narrow, wide, make_run(256 * n));
}

// GLSL has none of them for 64-bit integers, and the instructions take none: refused by name, where the modules of
// glslangValidator are refused or invalid.
TEST(CompilerAudit, BitFunctionsOfSixtyFourBitIntegersRefused) {
	const char *const cases[][2] = {
		{ "bitCount(u)", "unknown internal function bitCount of u64\n" },
		{ "bitCount(i64vec2(s))", "unknown internal function bitCount of i64v2\n" },
		{ "findLSB(s)", "unknown external function findLSB of i64\n" },
		{ "findMSB(u64vec3(u))", "unknown external function findMSB of u64v3\n" },
		{ "bitfieldExtract(u, 1, 3)", "unknown internal function bitfieldExtract of u64\n" },
		{ "bitfieldInsert(s, s, 1, 3)", "unknown internal function bitfieldInsert of i64\n" },
		{ "bitfieldReverse(u)", "unknown internal function bitfieldReverse of u64\n" },
	};
	for(const auto &c : cases) {
		std::string source =
			"#version 450\n"
			"#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require\n"
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer O { uint64_t u; int64_t s; uint r; };\n"
			"void main() {\n"
			"  r = uint(" + std::string(c[0]) + ");\n"
			"}\n";
		SCOPED_TRACE(source);
		EXPECT_EQ(error(source), c[1]);
	}
}

// A function whose body ends in a loop without an exit condition returns only from inside the loop: the end of the
// body can't be reached, so the function is complete, as in binary searches and walks written with while(true).
TEST_F(CompilerAuditRunGpuTest, FunctionsEndingInEndlessLoops) {
	std::string source =
		"#version 450\n"
		"layout(local_size_x = 64) in;\n"
		"layout(std430, binding = 0) readonly buffer I { uint data[]; };\n"
		"layout(std430, binding = 1) buffer O { uint result[]; };\n"
		"uint grow(uint v) { while(true) { if(v > 1000u) return v; v = v * 3u + 1u; } }\n"
		"uint align8(uint v) { for(;;) { v++; if((v & 7u) == 0u) return v; } }\n"
		"int search(uint key) {\n"
		"  int low = 0, high = 63;\n"
		"  while(true) {\n"
		"    if(low > high) return -1;\n"
		"    int middle = (low + high) / 2;\n"
		"    uint value = data[middle];\n"
		"    if(value == key) return middle;\n"
		"    if(value < key) low = middle + 1; else high = middle - 1;\n"
		"  }\n"
		"}\n"
		"uint steps(uint v) { uint n = 0u; do { if(v <= 1u) return n; v = (v & 1u) != 0u ? 3u * v + 1u : v >> 1; n++; } while(true); }\n"
		"void remainder(uint i, uint v) { while(true) { if(v < 7u) { result[1024u + i] = v; return; } v -= 7u; } }\n"
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x;\n"
		"  result[i] = grow(data[i] & 0xffu);\n"
		"  result[256u + i] = align8(data[i]);\n"
		"  result[512u + i] = uint(search(data[i & 63u] + (i >> 6)));\n"
		"  result[768u + i] = steps((data[i] & 0xffffu) + 1u);\n"
		"  remainder(i, data[i] & 0xfffu);\n"
		"}\n";
	expectSameRun<uint32_t>(source, make_run(1280));
}

// Arrays of structures go to functions whole, by value and as out and inout parameters, from locals, members,
// buffers, uniforms and shared memory: the call names the array's structure, as the declaration does.
TEST_F(CompilerAuditRunGpuTest, ArraysOfStructuresAsArguments) {
	std::string source =
		"#version 450\n"
		"layout(local_size_x = 64) in;\n"
		"struct P { uint a; float b; };\n"
		"struct Holder { P items[2]; uint n; };\n"
		"layout(std430, binding = 0) readonly buffer I { P inp[2]; uint data[]; };\n"
		"layout(std430, binding = 1) buffer O { P outp[2]; uint result[]; };\n"
		"shared P sp[2];\n"
		"uint sum(P ps[2]) { return ps[0].a + ps[1].a + uint(ps[0].b + ps[1].b); }\n"
		"void fill(out P ps[2], uint v) { ps[0] = P(v, 1.5); ps[1] = P(v * 2u, 2.5); }\n"
		"void scale(inout P ps[2], float f) { ps[0].b *= f; ps[1].a += uint(f); }\n"
		"struct Stack { uint items[8]; int top; };\n"
		"void push(inout Stack s, uint v) { s.items[++s.top] = v; }\n"
		"uint pop(inout Stack s) { return s.items[s.top--]; }\n"
		"void main() {\n"
		"  uint i = gl_GlobalInvocationID.x;\n"
		"  if(gl_LocalInvocationID.x == 0u) { sp[0] = P(3u, 0.5); sp[1] = P(4u, 0.25); }\n"
		"  barrier();\n"
		"  Holder h;\n"
		"  h.items = P[2](P(i, 1.0), P(data[i] & 0xffu, 2.0));\n"
		"  h.n = 2u;\n"
		"  P local[2];\n"
		"  fill(local, i);\n"
		"  scale(local, 3.0);\n"
		"  scale(h.items, 2.0);\n"
		"  result[i] = sum(inp) + sum(sp) * 100u + sum(h.items) * 10000u;\n"
		"  result[256u + i] = sum(local);\n"
		"  if(i == 1u) fill(outp, 9u);\n"
		"  Stack s;\n"
		"  s.top = -1;\n"
		"  for(uint k = 0u; k < (i & 7u); k++) push(s, data[k] & 0xffu);\n"
		"  uint folded = 0u;\n"
		"  while(s.top >= 0) folded = folded * 3u + pop(s);\n"
		"  result[512u + i] = folded;\n"
		"}\n";
	expectSameRun<uint32_t>(source, make_run(1024));
}
