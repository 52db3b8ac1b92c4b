// Whole arrays of one element type and size but of other strides (std140 and std430 blocks, locals) are one value
// where GLSL takes any array of that type: both modules run on the CPU Vulkan driver beside glslangValidator's module
// of the same text and must leave the same bytes.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerArrayStridesRunGpuTest : public VelkTest::GpuTest { };

} // namespace

// ?: chooses between arrays of two strides, and its value goes to a block or a local of either stride. (glslang's
// own module of such a text stores one stride's array through a pointer of the other's, and selects whole arrays,
// both refused by spirv-val: the reference is its module of the same choices made by if and else.)
TEST_F(CompilerArrayStridesRunGpuTest, ChosenArraysOfOtherStrides) {
	const std::string head =
		"#version 450\nlayout(local_size_x = 1) in;\n"
		"struct S { float a[2]; vec3 v; };\n"
		"layout(std140, binding = 0) uniform U { float w[3]; vec2 p[2]; S s; };\n"
		"layout(std430, binding = 1) buffer B { float ww[3]; vec2 pp[2]; float r[3]; vec2 q[2]; float t[2]; };\n"
		"layout(binding = 2) buffer O { float o[16]; };\n"
		"void main() {\n"
		"  for(int i = 0; i < 2; i++) {\n"
		"    bool c = (i == 0) == (o[0] > 0.0);\n";
	const std::string tail =
		"    o[1 + i] = l[0] + l[1] * 10.0 + l[2] * 100.0; o[3 + i] = k[1]; o[5 + i] = m[2];\n"
		"    o[7 + i] = t[0] + t[1] * 10.0;\n"
		"  }\n"
		"}\n";
	const std::string source = head +
		"    r = c ? w : ww; q = c ? pp : p;\n"
		"    float l[3] = c ? ww : w;\n"
		"    float k[2] = c ? s.a : float[2](1.0, 2.0);\n"
		"    float m[3] = c ? w : l;\n"
		"    t = c ? float[2](w[2], ww[1]) : s.a;\n" + tail;
	const std::string reference_source = head +
		"    if(c) r = w; else r = ww;\n"
		"    if(c) q = pp; else q = p;\n"
		"    float l[3]; if(c) l = ww; else l = w;\n"
		"    float k[2]; if(c) k = s.a; else k = float[2](1.0, 2.0);\n"
		"    float m[3]; if(c) m = w; else m = l;\n"
		"    if(c) t = float[2](w[2], ww[1]); else t = s.a;\n" + tail;
	for(float first : { 1.0f, -1.0f }) {
		ComputeRun run;
		run.bindings = { binding(ramp(64), true), binding(ramp(64)), binding(VelkTest::toBytes(std::vector<float>(16, first))) };
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(reference_source);
		ASSERT_FALSE(reference.empty());
		ComputeRun ours = run, theirs = run;
		ours.words = result.words;
		theirs.words = reference;
		ASSERT_TRUE(VelkTest::runCompute(ours) && VelkTest::runCompute(theirs));
		for(size_t i = 0; i < run.bindings.size(); i++) {
			EXPECT_EQ(VelkTest::fromBytes<float>(ours.bindings[i].data), VelkTest::fromBytes<float>(theirs.bindings[i].data)) << "binding " << i;
		}
	}
}
