// Calls and statements that ordinary compute shaders write, run on the CPU Vulkan driver beside glslangValidator's
// module of the same text: arguments converted to the parameters they meet, out arguments into buffers that can't be
// read, whole arrays and structures compared, and expressions used as statements.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"
#include "support/TestSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeBinding;
using VelkTest::ComputeRun;

namespace {

class CompilerCallsRunGpuTest : public VelkTest::GpuTest { };

const char *const header =
	"#version 450\n"
	"layout(local_size_x = 1) in;\n";

// Floats 1, 1.5, 2, ... and the integers 0, 1, 2, ... after them; an output block of zeros.
ComputeRun make_run(uint32_t outputs) {
	std::vector<float> floats(16);
	std::vector<int32_t> ints(16);
	for(uint32_t i = 0; i < 16; i++) {
		floats[i] = 1.0f + 0.5f * (float)i;
		ints[i] = (int32_t)i - 3;
	}
	std::vector<uint8_t> input = VelkTest::toBytes(floats), tail = VelkTest::toBytes(ints);
	input.insert(input.end(), tail.begin(), tail.end());
	ComputeRun run;
	run.bindings.resize(1 + outputs);
	run.bindings[0].data = input;
	for(uint32_t i = 1; i <= outputs; i++) run.bindings[i].data.assign(128, 0);
	return run;
}

// Runs both modules on the same buffers and compares every buffer they leave.
void expect_same_run(const std::string &source, uint32_t outputs = 1) {
	expectSameRun<int32_t>(source, make_run(outputs));
}

// Whether glslangValidator takes the text.
bool glslang_accepts(const std::string &source) {
	if(!VelkTest::requireTool("glslangValidator")) return false;
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("shader.comp"), source);
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status == 0;
}

const char *const blocks =
	"layout(binding = 0) readonly buffer I { float f[16]; int k[16]; };\n"
	"layout(binding = 1) buffer O { float o[16]; int n[16]; };\n";

} // namespace

// A user function's argument converts to its parameter as GLSL converts implicitly (int and uint to float, int to
// uint, each component of a vector); among overloads the exact match wins, then the better conversion.
TEST_F(CompilerCallsRunGpuTest, ArgumentConversions) {
	expect_same_run(std::string(header) + blocks +
		"float half_of(float x) { return x * 0.5; }\n"
		"uint low(uint x) { return x & 0xffu; }\n"
		"vec3 scale(vec3 v, float s) { return v * s; }\n"
		"float pick(float x, float y) { return 1.0 + x + y; }\n"
		"float pick(int x, float y) { return 100.0 + float(x) + y; }\n"
		"float pick(uint x, uint y) { return 1000.0 + float(x + y); }\n"
		"void grow(inout float x, float by) { x += by; }\n"
		"void main() {\n"
		"  o[0] = half_of(k[5]);\n"
		"  uint u = uint(k[7]);\n"
		"  o[1] = half_of(u);\n"
		"  o[2] = half_of(3);\n"
		"  n[0] = int(low(k[0]));\n"
		"  vec3 v = scale(ivec3(k[4], k[5], k[6]), k[9]);\n"
		"  o[3] = v.x; o[4] = v.y; o[5] = v.z;\n"
		"  o[6] = pick(k[4], k[5]);\n"
		"  o[7] = pick(k[4], 2.5);\n"
		"  o[8] = pick(u, u);\n"
		"  o[9] = pick(f[1], k[6]);\n"
		"  float g = f[2];\n"
		"  grow(g, k[8]);\n"
		"  o[10] = g;\n"
		"}\n");
}

// Calls that no overload takes, or that two take equally well, are refused, as glslangValidator refuses them; with
// doubles the conversion of a float is better than any other, and int to float better than int to double.
TEST_F(CompilerCallsRunGpuTest, OverloadChoice) {
	struct Case {
		const char *text;
		const char *message;
	};
	const Case cases[] = {
		{ "float h(float x) { return x; }\nfloat h(uint x) { return 2.0; }\nvoid main() { o[0] = h(k[0]); }\n", "ambiguous call of function h(i32;)\n" },
		{ "double d(double x) { return x; }\nuint d(uint x) { return x; }\nvoid main() { o[0] = float(d(k[0])); }\n", "ambiguous call of function d(i32;)\n" },
		{ "int g(int x) { return x; }\nvoid main() { o[0] = float(g(f[0])); }\n", "unknown function g(f32;)\n" },
		{ "void s(inout float x) { x = 1.0; }\nvoid main() { int i = 0; s(i); }\n", "unknown function s(i32;)\n" },
		{ "void s(out float x) { x = 1.0; }\nvoid main() { s(1.0); }\n", "unknown function s(f32;)\n" },
		{ "float t(float x) { return x; }\nfloat t(double x) { return 2.0; }\nvoid main() { o[0] = t(k[0]); }\n", nullptr },
		{ "float e(double x) { return 2.0; }\nfloat e(int x) { return 1.0; }\nvoid main() { o[0] = e(f[0]); }\n", nullptr },
		{ "float c(double x, float y) { return 2.0; }\nfloat c(float x, double y) { return 1.0; }\nvoid main() { o[0] = c(f[0], f[1]); }\n", "ambiguous call of function c(f32;f32;)\n" },
		{ "float u(float x) { return 1.0; }\nvoid main() { o[0] = u(1.0lf); }\n", "unknown function u(f64;)\n" },
		{ "float v(vec2 x) { return 1.0; }\nvoid main() { o[0] = v(dvec2(f[0])); }\n", "unknown function v(f64v2;)\n" },
	};
	for(const Case &c : cases) {
		std::string source = std::string(header) + blocks + c.text;
		EXPECT_EQ(error(source), c.message ? c.message : "<compiled>") << source;
		EXPECT_EQ(glslang_accepts(source), c.message == nullptr) << source;
	}
}

// A function defined after its prototype reads its parameters by the names of its definition: names swapped, a
// name the prototype doesn't have, and a parameter that hides a global of the same name.
TEST_F(CompilerCallsRunGpuTest, DefinitionNamesItsParameters) {
	expect_same_run(std::string(header) + blocks +
		"float y = 9.0;\n"
		"float swapped(float a, float b);\n"
		"float hides(float x);\n"
		"float renamed(float x, int i);\n"
		"void scale(inout float v, float by);\n"
		"int later(int a) { return a * 3; }\n"
		"int later(int b);\n"
		"void main() {\n"
		"  o[0] = swapped(2.0, 10.0);\n"
		"  o[1] = swapped(f[1], f[6]);\n"
		"  o[2] = hides(6.0);\n"
		"  o[3] = renamed(f[2], k[5]);\n"
		"  float v = f[3];\n"
		"  scale(v, f[4]);\n"
		"  o[4] = v;\n"
		"  n[0] = later(k[7]);\n"
		"}\n"
		"float swapped(float b, float a) { return a - b; }\n"
		"float hides(float y) { return y + 1.0; }\n"
		"float renamed(float p, int q) { return p * float(q); }\n"
		"void scale(inout float by, float v) { by *= v + y; }\n");
}

// A double argument never converts to float: only the double overload takes it, literal or not.
TEST_F(CompilerCallsRunGpuTest, DoubleArgumentsTakeDoubleOverloads) {
	expect_same_run(std::string(header) + blocks +
		"int p(float x) { return 1; }\n"
		"int p(double x) { return 2; }\n"
		"int g(vec2 x) { return 1; }\n"
		"int g(dvec2 x) { return 2; }\n"
		"int h(float x, float y) { return 1; }\n"
		"int h(double x, double y) { return 2; }\n"
		"void main() {\n"
		"  double d = double(f[1]);\n"
		"  n[0] = p(1.0lf); n[1] = p(d); n[2] = p(1.0); n[3] = p(-2.5LF); n[4] = p(d * 2.0lf);\n"
		"  n[5] = g(dvec2(1.0lf, 2.0lf)); n[6] = g(vec2(f[0])); n[7] = h(1.0lf, f[0]); n[8] = h(f[0], 1.0);\n"
		"  n[9] = p(double(f[2])) + p(float(d)) * 10;\n"
		"}\n");
}

// An out argument is only written: an element or member of a writeonly buffer takes modf's and frexp's outputs and
// a user function's out parameters; an inout parameter or a value would read it and is refused.
TEST_F(CompilerCallsRunGpuTest, OutArgumentsToWriteOnlyBuffers) {
	expect_same_run(std::string(header) +
		"layout(binding = 0) readonly buffer I { float f[16]; int k[16]; };\n"
		"layout(binding = 1) writeonly buffer W { float w[8]; int e[8]; };\n"
		"layout(binding = 2) writeonly buffer V { float whole; float part; } v;\n"
		"layout(binding = 3) writeonly buffer U { float lone; };\n"
		"void split(float x, out float a, out float b) { a = floor(x); b = x - a; }\n"
		"void main() {\n"
		"  w[0] = modf(f[5] + 0.25, w[1]);\n"
		"  w[2] = frexp(f[9], e[0]);\n"
		"  split(f[4] + 0.125, w[3], w[4]);\n"
		"  split(f[6] + 0.75, v.whole, v.part);\n"
		"  split(f[7], lone, w[5]);\n"
		"}\n", 3);

	const char *const refused[] = {
		"void add(inout float x) { x += 1.0; }\nvoid main() { add(w[0]); }\n",
		"float get(float x) { return x; }\nvoid main() { w[0] = get(w[1]); }\n",
	};
	for(const char *text : refused) {
		std::string source = std::string(header) + "layout(binding = 1) writeonly buffer W { float w[8]; };\n" + text;
		EXPECT_EQ(error(source), "can't read from writeonly buffer\n") << source;
	}
	// a readonly buffer still can't be written through an out argument
	EXPECT_EQ(error(std::string(header) + "layout(binding = 0) readonly buffer R { float r[4]; };\nvoid main() { float x = modf(1.5, r[1]); }\n"),
		"can't write to readonly buffer\n");
}

// == and != compare arrays, structures and matrices as wholes and give one bool: every element, member and column
// must be equal.
TEST_F(CompilerCallsRunGpuTest, AggregateEquality) {
	expect_same_run(std::string(header) + blocks +
		"struct P { vec2 a; int b[3]; bool c; mat2 m; };\n"
		"struct Q { P p; float x; };\n"
		"struct R { vec2 a; int b[3]; mat2 m; };\n"
		"layout(binding = 2) buffer A { float fa[3]; R ra; };\n"
		"void main() {\n"
		"  float a[3] = float[3](f[0], f[1], f[2]);\n"
		"  float b[3] = float[3](1.0, 1.5, 2.0);\n"
		"  n[0] = (a == b) ? 1 : 0;\n"
		"  n[1] = (a != b) ? 1 : 0;\n"
		"  b[2] = f[0];\n"
		"  n[2] = (a == b) ? 1 : 0;\n"
		"  P p = P(vec2(f[0], f[1]), int[3](k[0], k[1], k[2]), true, mat2(f[3]));\n"
		"  P q = p;\n"
		"  n[3] = (p == q) ? 1 : 0;\n"
		"  q.b[2] = 4;\n"
		"  n[4] = (p == q) ? 1 : 0;\n"
		"  n[5] = (p != q) ? 1 : 0;\n"
		"  q = p; q.m[1][0] = 0.5;\n"
		"  n[6] = (p != q) ? 1 : 0;\n"
		"  Q x = Q(p, 1.0), y = Q(q, 1.0);\n"
		"  n[7] = (x == y) ? 1 : 0;\n"
		"  n[8] = (x == x) ? 1 : 0;\n"
		"  n[9] = (mat2(f[1]) == mat2(1.5)) ? 1 : 0;\n"
		"  n[10] = (fa == a) ? 1 : 0;\n"
		"  R r = R(p.a, p.b, p.m);\n"
		"  ra = r;\n"
		"  n[11] = (ra == r && ra != R(q.a, q.b, q.m)) ? 1 : 0;\n"
		"  bool same = a == float[3](1.0, 1.5, 2.0);\n"
		"  n[12] = same ? 1 : 0;\n"
		"  fa = a;\n"
		"}\n", 2);

	EXPECT_EQ(error(std::string(header) + "struct S { float x; };\nstruct T { float x; };\nvoid main() { S s = S(1.0); T t = T(1.0); bool b = s == t; }\n"),
		"invalid operator Equal for S and T\n");
	EXPECT_EQ(error(std::string(header) + "void main() { float a[2] = float[2](1.0, 2.0); float b[3] = float[3](1.0, 2.0, 3.0); bool c = a != b; }\n"),
		"invalid operator NotEqual for f32[2] and f32[3]\n");
}

// An expression is a statement: its value is dropped, what it does happens once, in order.
TEST_F(CompilerCallsRunGpuTest, ExpressionStatements) {
	expect_same_run(std::string(header) + blocks +
		"float bump() { n[15] += 1; return 1.0; }\n"
		"void main() {\n"
		"  vec4 v = vec4(f[0], f[1], f[2], f[3]);\n"
		"  float a = f[4], b = f[5];\n"
		"  int i = 1;\n"
		"  v.x;\n"
		"  v.xy;\n"
		"  a + b;\n"
		"  f[i];\n"
		"  (a);\n"
		"  -a;\n"
		"  1;\n"
		"  true;\n"
		"  sin(a);\n"
		"  vec3(a);\n"
		"  a == b;\n"
		"  bump() + 1.0;\n"
		"  bump();\n"
		"  i++ + 1;\n"
		"  v.x; o[2] = a;\n"
		"  if(a < b) a * b; else v.y;\n"
		"  for(int j = 0; j < 2; j++) bump() * 2.0;\n"
		"  o[0] = v.y; n[0] = i;\n"
		"}\n");
}
