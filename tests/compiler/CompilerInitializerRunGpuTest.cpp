// Declarations that ordinary compute shaders use, compiled here and by glslangValidator and run on the CPU Vulkan
// driver with the same buffers: default block layouts, initializer lists, const locals computed at run time, const
// parameters and bool members of blocks must leave the same bytes behind.
#include "CompilerRunUtil.h"

#include <cstring>

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeBinding;
using VelkTest::ComputeRun;

namespace {

class CompilerInitializerRunGpuTest : public VelkTest::GpuTest { };

// Runs both modules with the same buffers and specialization values and compares every buffer they leave.
void expect_same_run(const std::string &source, const ComputeRun &run) {
	expectSameRun<float>(source, run);
}

// Input floats at binding 0, 64 output floats at binding 1, a uniform block of floats at binding 2.
ComputeRun make_run() {
	ComputeRun run;
	run.bindings = { binding(ramp(64)), binding(std::vector<uint8_t>(256, 0)), binding(ramp(64), true) };
	return run;
}

const char *const header =
	"#version 450\n"
	"layout(local_size_x = 1) in;\n";

} // namespace

// A default layout statement sets the packing and matrix order of the blocks declared after it, until the next one.
TEST_F(CompilerInitializerRunGpuTest, DefaultLayoutStatements) {
	const char *const programs[] = {
		// buffer blocks by std140 (array elements on 16 bytes), then back to std430 for the output
		"layout(std140) buffer;\n"
		"layout(binding = 0) buffer L { float w[3]; vec2 v; float t; };\n"
		"layout(std430) buffer;\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[1]; o[1] = w[2]; o[2] = v.y; o[3] = t; w[1] = 9.0; }\n",
		// row-major matrices by default in uniform blocks; a block's own order still wins
		"layout(std140, row_major) uniform;\n"
		"layout(binding = 2) uniform U { mat2x3 m; layout(column_major) mat2 n; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = m[1][2]; o[1] = m[0][1]; o[2] = m[1][0]; o[3] = n[1][0]; o[4] = n[0][1]; }\n",
		// the statements that change nothing, as most shaders write them
		"layout(std430) buffer;\nlayout(std140) uniform;\nlayout(column_major) uniform;\n"
		"layout(binding = 0) buffer L { float w[3]; };\n"
		"layout(binding = 2) uniform U { float u[2]; mat2 m; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[2]; o[1] = u[1]; o[2] = m[1][0]; }\n",
	};
	for(const char *program : programs) expect_same_run(std::string(header) + program, make_run());
}

// Lists in braces initialize what constructors do: vectors, matrices by columns, arrays sized by the list, nested
// structures and arrays, at module level (constant or private) and in functions, with a trailing comma.
TEST_F(CompilerInitializerRunGpuTest, InitializerLists) {
	const char *const programs[] = {
		"layout(binding = 0) buffer I { float fi[]; };\n"
		"layout(binding = 1) buffer O { float o[32]; };\n"
		"struct Tap { vec2 off; float w; int k[2]; };\n"
		"const Tap taps[3] = { { vec2(1, 2), 0.5, { 3, 4 } }, { vec2(-1, 0), 0.25, { 5, 6 } }, { vec2(0, 1), 0.125, { 7, 8 }, }, };\n"
		"Tap moving[2] = { { vec2(0.5), 1.0, { 1, 2 } }, { vec2(2.0), 3.0, { 3, 4 } } };\n"
		"const float K[] = { 1.0, 2.0, 4.0 };\n"
		"const ivec2 C = { 7, 9 };\n"
		"void main() {\n"
		"  float x = fi[1];\n"
		"  vec3 v = { x, 2.0, 3.0 };\n"
		"  mat2 m = { { x, 1.0 }, vec2(2.0, 3.0) };\n"
		"  float dyn[] = { x, x * 2.0, 5.0 };\n"
		"  const int L[2] = { 10, 20 };\n"
		"  Tap local[2] = { taps[1], { vec2(x), x, { 1, L[1] } } };\n"
		"  moving[1].w += x;\n"
		"  o[0] = taps[2].w + taps[1].off.x; o[1] = float(taps[0].k[1] + taps[2].k[0]); o[2] = moving[1].w; o[3] = moving[0].off.y;\n"
		"  o[4] = K[2] + float(K.length()); o[5] = float(C.y - C.x);\n"
		"  o[6] = v.x + v.z; o[7] = m[0][0] + m[1][1] * 10.0; o[8] = dyn[1] + float(dyn.length()); o[9] = float(L[0]);\n"
		"  o[10] = local[1].off.y + float(local[1].k[1]) + local[0].w;\n"
		"  for(int i = 0; i < 3; i++) o[11 + i] = K[i] * taps[i].off.y;\n"
		"}\n",
	};
	for(const char *program : programs) expect_same_run(std::string(header) + program, make_run());
}

// A const local may take a value computed when the function runs, and a parameter may be const; both are read as the
// values they were given, in loops too.
TEST_F(CompilerInitializerRunGpuTest, RunTimeConstants) {
	const char *const programs[] = {
		"layout(binding = 0) buffer I { float fi[]; };\n"
		"layout(binding = 1) buffer O { float o[32]; };\n"
		"struct P { vec2 a; float b; };\n"
		"float scale(const in float x, const float y) { return x * y; }\n"
		"float pick(const float w[3], const int i) { return w[i]; }\n"
		"void main() {\n"
		"  const uint n = uint(fi[3]);\n"
		"  const float f = float(n) * 0.5 + fi[0];\n"
		"  const float w[3] = float[3](f, f + 1.0, sqrt(f));\n"
		"  const P p = P(vec2(f, 2.0), w[2]);\n"
		"  const float folded = 0.25 * 4.0;\n"
		"  float sum = 0.0;\n"
		"  for(uint k = 0u; k < n + 1u; k++) { const float t = w[k % 3u] * 2.0 + float(k); sum += t; o[k] = t; }\n"
		"  o[8] = sum; o[9] = scale(p.a.x, p.b); o[10] = pick(w, 1); o[11] = float(w.length()) + folded;\n"
		"  const vec3 d = normalize(vec3(fi[4], fi[5], 1.0));\n"
		"  o[12] = d.x; o[13] = d.y + d.z;\n"
		"}\n",
	};
	for(const char *program : programs) expect_same_run(std::string(header) + program, make_run());

	// a const computed from a specialization constant is passed to a function by value
	ComputeRun run = make_run();
	run.specialization = { { 0, 7 } };
	expect_same_run(std::string(header) +
		"layout(constant_id = 0) const int S = 2;\n"
		"layout(binding = 1) buffer O { float o[32]; };\n"
		"int twice(int a) { return a * 2; }\n"
		"void main() { const int k = S + 1; o[0] = float(twice(k)); o[1] = float(k); }\n", run);
}

// A constant matrix made from one scalar holds it on the diagonal and zeros elsewhere, as the constructor does when
// the shader runs: module-level and local, square and not, float and double, and inside larger constants.
TEST_F(CompilerInitializerRunGpuTest, ConstantMatricesFromOneScalar) {
	expect_same_run(std::string(header) +
		"layout(binding = 0) buffer I { float fi[]; };\n"
		"layout(binding = 1) buffer O { float o[64]; };\n"
		"const mat4 g = mat4(1.0);\n"
		"const mat2x3 h = mat2x3(-4.5);\n"
		"const dmat3 e = dmat3(0.25lf);\n"
		"const mat2 q[2] = mat2[2](mat2(7.0), mat2(1.0, 2.0, 3.0, 4.0));\n"
		"struct S { mat3x2 m; float x; };\n"
		"const S t = S(mat3x2(5.0), 1.0);\n"
		"mat2 p = mat2(6.0);\n"
		"void put(inout uint i, mat4 m) { for(int c = 0; c < 4; c++) for(int r = 0; r < 4; r++) o[i++] = m[c][r]; }\n"
		"void main() {\n"
		"  const mat2 m = mat2(2.0);\n"
		"  const mat3x2 a = mat3x2(3.0);\n"
		"  const mat4x3 b = mat4x3(-1.0);\n"
		"  uint i = 0u;\n"
		"  put(i, g + mat4(m) * 10.0);\n"
		"  put(i, mat4(a) + mat4(h) * 10.0);\n"
		"  put(i, mat4(b));\n"
		"  o[i++] = float(e[0][0] + e[0][1] * 2.0lf + e[1][1] * 4.0lf + e[2][0] * 8.0lf);\n"
		"  o[i++] = q[0][0][1] + q[0][1][1] * 10.0 + q[1][0][1] * 100.0;\n"
		"  o[i++] = t.m[0][0] + t.m[0][1] * 10.0 + t.m[2][0] * 100.0 + t.m[1][1] * 1000.0;\n"
		"  o[i++] = p[0][0] + p[0][1] * 10.0 + p[1][1] * 100.0;\n"
		"  o[i++] = (m * vec2(fi[0], fi[1])).y;\n"
		"}\n", make_run());
}

// A bool or bvec member of a block is a 32-bit value in memory: any value but 0 reads as true, and a store writes 1
// or 0, through members, components, swizzles, inout arguments and assignments used as values.
TEST_F(CompilerInitializerRunGpuTest, BoolMembers) {
	std::vector<uint32_t> uniform(64, 0), buffer(64, 0);
	float x = 2.5f;
	// U: flag at 0, mask at 16, x at 28, last at 32 (std140)
	uniform[4] = 5; uniform[5] = 0; uniform[6] = 3; memcpy(&uniform[7], &x, 4); uniform[8] = 1;
	// B: b at 0, v at 8, w at 16 (std430)
	buffer[0] = 7; buffer[2] = 0; buffer[3] = 4; buffer[4] = 1; buffer[5] = 2; buffer[6] = 9; buffer[7] = 0;
	std::vector<int32_t> push = { 6, 3 };
	ComputeRun run;
	run.bindings = { binding(VelkTest::toBytes(buffer)), binding(std::vector<uint8_t>(256, 0)), binding(VelkTest::toBytes(uniform), true) };
	run.push = VelkTest::toBytes(push);
	expect_same_run(std::string(header) +
		"layout(binding = 2) uniform U { bool flag; bvec3 mask; float x; bool last; };\n"
		"layout(binding = 0) buffer B { bool b; bvec2 v; bvec4 w; } bb;\n"
		"layout(binding = 1) buffer O { float o[32]; };\n"
		"layout(push_constant) uniform P { int n; bool on; } pc;\n"
		"void flip(inout bool q) { q = !q; }\n"
		"void main() {\n"
		"  o[0] = flag ? 1.0 : 0.0; o[1] = mask.y ? 1.0 : 0.0; o[2] = float(any(mask)); o[3] = last ? x : -x;\n"
		"  o[4] = pc.on ? float(pc.n) : -1.0; o[5] = float(all(bb.w)); o[6] = bb.v.x ? 1.0 : 2.0; o[7] = float(bb.w.z);\n"
		"  bool t = bb.b && last; o[8] = float(t); o[9] = float(mask.x == mask.z);\n"
		"  bb.b = !flag; bb.v = bvec2(true, mask.z); bb.w.x = false; bb.w.yz = bvec2(mask.x, true); flip(bb.w.w);\n"
		"  bb.v.y = (bb.b = pc.on); bb.b = bb.b && !last;\n"
		"}\n", run);

	// arguments by value, inout and out, in an array of buffer blocks
	std::vector<uint32_t> blocks(128, 0);
	blocks[0] = 3; blocks[2] = 0; blocks[3] = 8; blocks[64] = 0; blocks[66] = 5; blocks[67] = 0;
	ComputeRun calls;
	calls.bindings = { binding(VelkTest::toBytes(blocks)), binding(std::vector<uint8_t>(256, 0)), binding(VelkTest::toBytes(uniform), true) };
	calls.bindings[0].count = 2;
	expect_same_run(std::string(header) +
		"layout(binding = 2) uniform U { bool flag; bvec3 mask; };\n"
		"layout(binding = 0) buffer B { bool b; bvec2 v; } bb[2];\n"
		"layout(binding = 1) buffer O { float o[32]; };\n"
		"float f(bool a) { return a ? 1.0 : 0.0; }\n"
		"void g(inout bvec2 a) { a.x = !a.x; }\n"
		"void h(out bool a) { a = true; }\n"
		"void main() {\n"
		"  o[0] = f(flag) + f(mask.y) * 2.0 + f(bb[1].v.x) * 4.0 + f(bb[0].b) * 8.0;\n"
		"  g(bb[0].v); g(bb[1].v); h(bb[1].b); bool c = bb[0].b; c = c && !bb[1].v.y; o[1] = float(c);\n"
		"}\n", calls);
}
