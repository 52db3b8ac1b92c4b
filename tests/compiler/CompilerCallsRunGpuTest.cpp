// Calls and statements that ordinary compute shaders write, run on the CPU Vulkan driver beside glslangValidator's
// module of the same text: arguments converted to the parameters they meet, out arguments into buffers that can't be
// read, whole arrays and structures compared, and expressions used as statements.
#include "CompilerTestUtil.h"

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
	Result ours = compile(source);
	ASSERT_TRUE(ours.ok) << source << ours.log;
	std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
	ASSERT_FALSE(reference.empty()) << source;
	ComputeRun a = make_run(outputs), b = make_run(outputs);
	a.words = ours.words;
	b.words = reference;
	ASSERT_TRUE(VelkTest::runCompute(a)) << source;
	ASSERT_TRUE(VelkTest::runCompute(b)) << source;
	for(size_t i = 0; i < a.bindings.size(); i++) {
		std::vector<int32_t> got = VelkTest::fromBytes<int32_t>(a.bindings[i].data), want = VelkTest::fromBytes<int32_t>(b.bindings[i].data);
		EXPECT_EQ(got, want) << "binding " << i << " of\n" << source;
	}
}

const char *const blocks =
	"layout(binding = 0) readonly buffer I { float f[16]; int k[16]; };\n"
	"layout(binding = 1) buffer O { float o[16]; int n[16]; };\n";

} // namespace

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
