// Literals and constants of the float widths compiled here and by glslangValidator: each keeps the width its suffix
// or its declaration names wherever it is used; both modules run on the CPU Vulkan driver with the same buffers and
// must leave the same bytes.
#include "CompilerRunUtil.h"

#include <cstring>

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerLiteralTypesRunGpuTest : public VelkTest::GpuTest { };

// Floats -23.1, -22.73, ... as the input words, one per invocation; the output words the programs fill.
ComputeRun make_run() {
	std::vector<float> inputs(64);
	for(uint32_t i = 0; i < 64; i++) inputs[i] = (float)i * 0.37f - 23.1f;
	ComputeRun run;
	run.bindings = { binding(VelkTest::toBytes(inputs)), binding(VelkTest::toBytes(std::vector<uint32_t>(512, 0xdeadbeefu))) };
	return run;
}

std::string header(const char *extension) {
	return std::string("#version 450\n") + extension +
		"layout(local_size_x = 64) in;\n"
		"layout(std430, binding = 0) buffer Input { float inputs[]; };\n"
		"layout(std430, binding = 1) buffer Output { uint outputs[]; };\n";
}

} // namespace

// A double constant is a double where it is read: a built-in of doubles takes it, and it divides in double precision,
// whether its initializer was an int, a uint or a float literal, at module level or in a function.
TEST_F(CompilerLiteralTypesRunGpuTest, DoubleConstantsAreDoubles) {
	std::string source = header("") +
		"const double Half = 0.5;\n"
		"const double One = 1;\n"
		"const double Three = 3u;\n"
		"const double Negative = -0.375;\n"
		"const dvec2 Pair = dvec2(0.25, 1);\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  double d = inputs[i];\n"
		"  const double Two = 2;\n"
		"  const double Quarter = 0.25;\n"
		"  uvec2 h = unpackDouble2x32(Half);\n"
		"  outputs[i] = h.x ^ h.y ^ unpackDouble2x32(Quarter).y;\n"
		"  double third = One / 3.0;\n"
		"  outputs[64 + i] = unpackDouble2x32(third).x;\n"
		"  outputs[128 + i] = unpackDouble2x32(Three / 7.0 + Negative / 7.0).x;\n"
		"  outputs[192 + i] = unpackDouble2x32(Two / 3.0 + d * One).x;\n"
		"  outputs[256 + i] = unpackDouble2x32(Pair.y / 3.0 + Pair.x).x;\n"
		"  outputs[320 + i] = unpackDouble2x32(max(Negative, d) / 7.0).x;\n"
		"}\n";
	expectSameRun<uint32_t>(source, make_run());
}

// A literal with the half suffix is a half: an operation of halves rounds to half precision, as the device computes
// it, and a half constant is a half where it is read. (The literals are exact halves: glslang truncates others.) The
// vendor's half extension allows the same: its module declares what the reference declares, the Float16 capability
// and no extension, which a device without the vendor's extension would refuse.
TEST_F(CompilerLiteralTypesRunGpuTest, HalfLiteralsAreHalves) {
	for(const char *extension : { "GL_EXT_shader_explicit_arithmetic_types_float16 : require", "GL_AMD_gpu_shader_half_float : enable" }) {
		SCOPED_TRACE(extension);
		std::string source = header((std::string("#extension ") + extension + "\n").c_str()) +
			"const float16_t Seven = 7.0hf;\n"
			"void main() {\n"
			"  uint i = gl_LocalInvocationID.x;\n"
			"  float16_t a = float16_t(inputs[i]);\n"
			"  outputs[i] = floatBitsToUint(float(a / 7.0hf));\n"
			"  outputs[64 + i] = floatBitsToUint(float(a * 0.375hf + 1.0hf));\n"
			"  float16_t b = a * 0.375hf + 1.0hf;\n"
			"  outputs[128 + i] = floatBitsToUint(float(b));\n"
			"  f16vec2 v = f16vec2(a, b) / 3.0hf;\n"
			"  outputs[192 + i] = floatBitsToUint(float(v.x)) ^ floatBitsToUint(float(v.y));\n"
			"  outputs[256 + i] = floatBitsToUint(float(a / Seven));\n"
			"  const float16_t Three = 3.0hf;\n"
			"  outputs[320 + i] = floatBitsToUint(float(max(a, 0.125hf) / Three));\n"
			"}\n";
		expectSameRun<uint32_t>(source, make_run());
		// the capabilities and extensions, in the order declared
		auto declared = [](const std::vector<uint32_t> &words) {
			std::vector<std::vector<uint32_t>> ret;
			for(const Instruction &i : instructions(words)) {
				if(i.opcode == SpvOpCapability || i.opcode == SpvOpExtension) ret.push_back(i.operands);
			}
			return ret;
		};
		Result ours = compile(source);
		ASSERT_TRUE(ours.ok) << ours.log;
		EXPECT_EQ(declared(ours.words), declared(VelkTest::referenceSpirv(source)));
		EXPECT_EQ(declared(ours.words), std::vector<std::vector<uint32_t>>({ { SpvCapabilityShader }, { SpvCapabilityFloat16 } }));
	}
}
