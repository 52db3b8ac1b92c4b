// Doubles compiled here and by glslangValidator: double literals, folds, matrix conversions and double built-ins with
// float arguments; both modules run on the CPU Vulkan driver with the same buffers and must leave the same bytes.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeBinding;
using VelkTest::ComputeRun;

namespace {

class CompilerDoubleRunGpuTest : public VelkTest::GpuTest { };

// Four doubles and four floats that no float, or no short decimal, holds exactly; the output the programs fill.
ComputeRun make_run() {
	std::vector<double> doubles = { 0.1, 1.0 / 3.0, -2.5000000000000004, 16777217.25 };
	std::vector<float> floats = { 0.3f, 1.7f, -0.6f, 2.2f };
	ComputeRun run;
	run.bindings = { binding(VelkTest::toBytes(doubles)), binding(VelkTest::toBytes(std::vector<double>(64, -1.0))) };
	std::vector<uint8_t> data = VelkTest::toBytes(floats);
	run.bindings[0].data.insert(run.bindings[0].data.end(), data.begin(), data.end());
	return run;
}

const char *const header =
	"#version 450\n"
	"layout(local_size_x = 4) in;\n"
	"layout(std430, binding = 0) buffer Input { double x[4]; float s[4]; };\n"
	"layout(std430, binding = 1) buffer Output { double o[]; };\n"
	"void put(uint k, double v) { o[k * 4u + gl_LocalInvocationIndex] = v; }\n";

} // namespace

// A double literal keeps its double value as an operand, an argument and a constructor part, and a fold of doubles
// rounds to a double: 0.1lf is not the float 0.1, 1.0lf / 3.0lf is the double third, 16777217.0lf stays odd.
TEST_F(CompilerDoubleRunGpuTest, DoubleLiteralsAndFoldsKeepDoublePrecision) {
	std::string source = std::string(header) +
		"double twice(double a) { return a * 2.0lf; }\n"
		"void main() {\n"
		"  double d = x[gl_LocalInvocationIndex];\n"
		"  float f = s[gl_LocalInvocationIndex];\n"
		"  put(0u, f + 0.1lf);\n"
		"  put(1u, d * 0.1lf);\n"
		"  put(2u, twice(0.1lf) + twice(d));\n"
		"  put(3u, max(d, 0.1lf) + min(f, 0.3lf));\n"
		"  put(4u, dvec2(0.1lf, d).x + dvec3(d, 0.7LF, f).y);\n"
		"  put(5u, 1.0lf / 3.0lf);\n"
		"  put(6u, 16777217.0lf + 0.0lf);\n"
		"  put(7u, d - 0.1lf * 3.0lf - -0.2lf);\n"
		"  double third = 1.0lf / 3.0lf;\n"
		"  put(8u, third * 3.0lf - 1.0lf);\n"
		"}\n";
	std::vector<ComputeBinding> ours = expectSameRun<double>(source, make_run());
	ASSERT_EQ(ours.size(), 2u);
	std::vector<double> o = VelkTest::fromBytes<double>(ours[1].data);
	EXPECT_EQ(o[0], (double)0.3f + 0.1);
	EXPECT_EQ(o[20], 1.0 / 3.0);
	EXPECT_EQ(o[24], 16777217.0);
}

// A float matrix becomes a double matrix, and back, column by column: by constructor, assignment, argument, return
// and beside a double matrix in an operation.
TEST_F(CompilerDoubleRunGpuTest, MatricesConvertBetweenFloatAndDouble) {
	std::string source =
		"#version 450\n"
		"layout(local_size_x = 1) in;\n"
		"layout(std430, binding = 0) buffer Input { mat2 fm; dmat3x2 dm; mat3 f3; };\n"
		"layout(std430, binding = 1) buffer Output { dmat2 o[4]; mat3x2 back; mat3 f3o; dmat3 d3o; };\n"
		"dmat2 twice(dmat2 m) { return m * 2.0lf; }\n"
		"mat3 same(mat3 m) { return m; }\n"
		"dmat2 widened(mat2 m) { return m; }\n"
		"void main() {\n"
		"  mat2 m = fm;\n"
		"  o[0] = dmat2(m);\n"
		"  dmat2 a;\n"
		"  a = m;\n"
		"  o[1] = a + twice(m) + widened(m * 0.5);\n"
		"  o[2] = dmat2(dm) * m + m;\n"
		"  o[3] = m * dmat2(dm) - dmat2(0.1lf);\n"
		"  back = mat3x2(dm) + mat3x2(dmat3x2(m[0], m[1], vec2(0.1)));\n"
		"  d3o = f3;\n"
		"  f3o = same(mat3(d3o * 3.0lf));\n"
		"}\n";
	std::vector<float> floats = { 0.1f, -1.3f, 2.7f, 3.3f };
	std::vector<double> doubles = { 0.1, 1.0 / 3.0, -2.7, 5.25, 1e-3, -7.5 };
	std::vector<float> f3 = { 0.3f, 1.1f, -2.2f, 0.0f, 4.4f, -0.5f, 1.5f, 0.0f, 7.7f, 8.8f, -9.9f, 0.0f };
	ComputeRun run;
	std::vector<uint8_t> input = VelkTest::toBytes(floats), d = VelkTest::toBytes(doubles), f = VelkTest::toBytes(f3);
	input.insert(input.end(), d.begin(), d.end());
	input.insert(input.end(), f.begin(), f.end());
	run.bindings = { binding(input), binding(VelkTest::toBytes(std::vector<double>(64, -1.0))) };
	std::vector<ComputeBinding> ours = expectSameRun<double>(source, run);
	ASSERT_EQ(ours.size(), 2u);
	EXPECT_EQ(VelkTest::fromBytes<double>(ours[1].data)[1], (double)-1.3f);
}

// Double built-ins convert their float arguments to double, as GLSL converts them: edges of step and smoothstep,
// the other operands of max, min, clamp, mix, fma, dot, distance, reflect, refract, cross, faceforward, outerProduct,
// mod and the comparisons, in either position. (glslang folds a float constant converted to double without rounding it
// to float first, so the float operands here are values or exact constants.)
TEST_F(CompilerDoubleRunGpuTest, FloatArgumentsOfDoubleBuiltins) {
	std::string source = std::string(header) +
		"void main() {\n"
		"  double d = x[gl_LocalInvocationIndex];\n"
		"  float f = s[gl_LocalInvocationIndex];\n"
		"  put(0u, smoothstep(0.0lf, 1.0lf, d) + smoothstep(0.0, 1.0, d) + smoothstep(-1.0lf, 2.0lf, f));\n"
		"  put(1u, step(0.5lf, d) + step(0.5, d) * 2.0lf + step(0.5lf, f) * 4.0lf + step(0.25, dvec2(d)).y * 8.0lf);\n"
		"  put(2u, max(d, f) + max(f, d) * 3.0lf + min(d, f) * 5.0lf + clamp(d, f, 3.0) * 7.0lf);\n"
		"  put(3u, mix(d, f, 0.25) + mix(f, d, 0.75lf) + mix(d, f, f > 1.0));\n"
		"  put(4u, fma(d, f, d) + fma(f, f, d));\n"
		"  put(5u, dot(dvec2(d), vec2(f)) + dot(vec3(f), dvec3(d, 1.0lf, 2.0lf)));\n"
		"  put(6u, distance(dvec2(d), vec2(f)) + distance(f, d));\n"
		"  put(7u, length(reflect(dvec2(d, 1.0lf), vec2(f, 0.5))) + refract(dvec2(0.6lf, -0.8lf), dvec2(0.0lf, 1.0lf), f).y);\n"
		"  dvec3 dv = dvec3(d, d * 0.5lf, 1.0lf);\n"
		"  vec3 fv = vec3(f, 2.0, -f);\n"
		"  put(8u, cross(dv, fv).x + faceforward(dv, fv, dv).y + outerProduct(dv, fv)[1].z);\n"
		"  put(9u, (equal(dv, fv).x ? 1.0lf : 0.0lf) + (lessThan(fv, dv).y ? 2.0lf : 0.0lf) + mod(d, f) + mod(f, d) * 3.0lf);\n"
		"  put(10u, (mod(dv, f) + clamp(dv, f, 2.0) + clamp(dv, 0.0, f) + min(dv, f) + max(fv, d)).x);\n"
		"  put(11u, (mix(dv, fv, f) + mix(fv, dv, lessThan(fv, dv)) + step(f, dv) + smoothstep(-f, 3.0, dv) + step(fv, dv)).z);\n"
		"}\n";
	expectSameRun<double>(source, make_run());
}
