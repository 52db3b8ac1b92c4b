// Folded float constants against what the device computes: each expression is folded here, in a const initializer
// and in a statement, and computed at run time from operands in a buffer by glslangValidator's module of the same
// text on the CPU Vulkan driver. Every operation rounds once to single precision, as the device's does; glslang's
// own folding works in double precision and is no oracle for chains of operations.
#include "CompilerRunUtil.h"

#include <cstdlib>

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerFoldRoundingRunGpuTest : public VelkTest::GpuTest { };

struct Case {
	const char *name;
	const char *folded;		// literals only
	bool constant;			// also as a const initializer
	const char *computed;	// the same from the buffer: f[] holds the float literals (as the C library reads them), n[] ints
	std::vector<const char*> floats;
	std::vector<int32_t> ints;
};

const Case cases[] = {
	{ "a quotient", "0.0625 / 255.0", true, "f[0] / f[1]", { "0.0625", "255.0" }, {} },
	{ "a product, then a sum", "0.916 * 7.94 + 0.336", true, "f[0] * f[1] + f[2]", { "0.916", "7.94", "0.336" }, {} },
	{ "another product, then a sum", "0.691 * 0.60 + 0.764", true, "f[0] * f[1] + f[2]", { "0.691", "0.60", "0.764" }, {} },
	{ "a quotient times its divisor", "1.0 / 3.0 * 3.0 - 1.0", true, "f[0] / f[1] * f[1] - f[0]", { "1.0", "3.0" }, {} },
	{ "ones lost one at a time", "16777216.0 + 1.0 + 1.0", true, "f[0] + f[1] + f[1]", { "16777216.0", "1.0" }, {} },
	{ "a literal just above a tie", "1.00000005960464477539062500001", true, "f[0]", { "1.00000005960464477539062500001" }, {} },
	{ "a literal that rounds wrongly through a double", "7.038531e-26", true, "f[0]", { "7.038531e-26" }, {} },
	{ "a long literal", "0.3333333333333333333333333333333333333333", true, "f[0]", { "0.3333333333333333333333333333333333333333" }, {} },
	{ "an int converted", "float(16777217) + 0.0", true, "float(n[0]) + 0.0", {}, { 16777217 } },
	{ "a uint converted", "float(4294967295u)", true, "float(uint(n[0]))", {}, { -1 } },
	{ "an int beside a float", "0.5 + 16777217", true, "f[0] + float(n[0])", { "0.5" }, { 16777217 } },
	{ "an int widened to a double", "float(double(16777217) - 16777216.0lf)", true, "float(double(n[0]) - 16777216.0lf)", {}, { 16777217 } },
	{ "a vector times a scalar", "(vec2(0.1, 0.7) * 3.0).y - 2.1", false, "(vec2(f[0], f[1]) * f[2]).y - f[3]", { "0.1", "0.7", "3.0", "2.1" }, {} },
	{ "mod, each step rounded", "mod(7.3, 0.7)", false, "mod(f[0], f[1])", { "7.3", "0.7" }, {} },
	{ "a square root", "sqrt(3.0) * 5.0", false, "sqrt(f[0]) * f[1]", { "3.0", "5.0" }, {} },
	{ "radians", "radians(100.0)", false, "radians(f[0])", { "100.0" }, {} },
};

} // namespace

TEST_F(CompilerFoldRoundingRunGpuTest, FoldsRoundLikeTheDevice) {
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string source =
			"#version 450\n"
			"layout(local_size_x = 1) in;\n"
			"layout(std430, binding = 0) buffer I { float f[8]; int n[8]; };\n"
			"layout(std430, binding = 1) buffer O { float o[4]; };\n";
		if(c.constant) source += std::string("const float c = ") + c.folded + ";\n";
		source += std::string("void main() {\n  o[0] = ") + (c.constant ? "c" : c.folded) + ";\n  o[1] = " + c.folded + ";\n  o[2] = " + c.computed + ";\n}\n";

		std::vector<float> f(8, 0.0f);
		for(size_t i = 0; i < c.floats.size(); i++) f[i] = strtof(c.floats[i], nullptr);
		std::vector<int32_t> n(c.ints);
		n.resize(8, 0);
		ComputeRun run, a, b;
		run.bindings.resize(2);
		run.bindings[0].data = VelkTest::toBytes(f);
		std::vector<uint8_t> ints = VelkTest::toBytes(n);
		run.bindings[0].data.insert(run.bindings[0].data.end(), ints.begin(), ints.end());
		run.bindings[1].data.assign(16, 0xff);
		ASSERT_TRUE(runBoth(source, run, a, b));
		std::vector<uint32_t> got = VelkTest::fromBytes<uint32_t>(a.bindings[1].data), want = VelkTest::fromBytes<uint32_t>(b.bindings[1].data);
		uint32_t device = want[2];
		float value;
		memcpy(&value, &device, 4);
		EXPECT_EQ(got[0], device) << source << "the device computes " << value;
		EXPECT_EQ(got[1], device) << source << "the device computes " << value;
		EXPECT_EQ(got[2], device) << source;
	}
}
