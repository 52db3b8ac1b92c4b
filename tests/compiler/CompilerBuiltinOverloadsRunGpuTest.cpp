// User functions that overload built-in names, run on the CPU Vulkan driver beside glslangValidator's module of the
// same text: a call takes the user signature that matches exactly, else the built-in that takes the arguments, else a
// user signature by conversion. Recursion and a redefined built-in form are refused as glslangValidator refuses them.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"
#include "support/TestSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeBinding;
using VelkTest::ComputeRun;

namespace {

class CompilerBuiltinOverloadsRunGpuTest : public VelkTest::GpuTest { };

const char *const header =
	"#version 450\n"
	"layout(local_size_x = 1) in;\n"
	"layout(std430, binding = 0) buffer B { uint o[32]; int s[32]; };\n";

// Bit patterns that tell the fields apart, signed values of both signs; the outputs start as zeros.
ComputeRun make_run() {
	std::vector<uint32_t> words(64, 0);
	words[1] = 0x9abcdef1u;
	words[2] = 0x13579bdfu;
	words[3] = 0xfedcba98u;
	words[32 + 1] = -77;
	words[32 + 2] = 41;
	words[32 + 3] = (uint32_t)-0x12345678;
	ComputeRun run;
	run.bindings.resize(1);
	run.bindings[0].data = VelkTest::toBytes(words);
	return run;
}

// The helpers of an upscaler's core header: uint forms beside the built-ins' int forms, which they call.
const char *const helpers =
	"uint bitfieldExtract(uint v, uint off, uint bits) { return bitfieldExtract(v, int(off), int(bits)); }\n"
	"uint bitfieldInsert(uint base, uint insert, uint off, uint bits) { return bitfieldInsert(base, insert, int(off), int(bits)); }\n"
	"uint bitfieldInsert(uint base, uint insert, uint mask) { return (insert & mask) | (base & ~mask); }\n"
	"uint min(uint a, uint b, uint c) { return min(a, min(b, c)); }\n"
	"uint max(uint a, uint b, uint c) { return max(a, max(b, c)); }\n"
	"uint max(uint a, int b) { return max(a, uint(max(b, 0))); }\n";

// The calls: the user's exact signature, the built-in's forms (uint with int offsets, int), a user signature that
// only a conversion reaches (a uint count, which the built-in doesn't take), another count of arguments.
const char *const calls =
	"  uint u = o[1], w = o[2];\n"
	"  o[4] = bitfieldExtract(u, 4u, 8u);\n"
	"  o[5] = bitfieldExtract(u, 4, 8);\n"
	"  s[4] = bitfieldExtract(s[3], 3, 9);\n"
	"  o[6] = bitfieldExtract(u, 12, 5u);\n"
	"  o[7] = bitfieldInsert(u, w, 8u, 12u);\n"
	"  o[8] = bitfieldInsert(u, w, 4, 8);\n"
	"  s[5] = bitfieldInsert(s[1], s[2], 2, 6);\n"
	"  o[9] = bitfieldInsert(u, w, 0xff00ff00u);\n"
	"  o[10] = min(u, w, o[3]);\n"
	"  o[11] = min(u, w);\n"
	"  s[6] = min(s[1], s[2]);\n"
	"  o[12] = max(u, w, o[3]);\n"
	"  o[13] = max(u, s[1]);\n"
	"  o[14] = max(u, w);\n"
	"  s[7] = max(s[1], s[3]);\n";

} // namespace

// Defined before the caller, and declared by prototypes with the bodies after it; the call inside each helper is the
// built-in's, so no helper calls itself.
TEST_F(CompilerBuiltinOverloadsRunGpuTest, UserOverloadsBesideBuiltins) {
	expectSameRun<int32_t>(std::string(header) + helpers + "void main() {\n" + calls + "}\n", make_run());
	std::string prototypes =
		"uint bitfieldExtract(uint v, uint off, uint bits);\n"
		"uint bitfieldInsert(uint base, uint insert, uint off, uint bits);\n"
		"uint bitfieldInsert(uint base, uint insert, uint mask);\n"
		"uint min(uint a, uint b, uint c);\n"
		"uint max(uint a, uint b, uint c);\n"
		"uint max(uint a, int b);\n";
	expectSameRun<int32_t>(std::string(header) + prototypes + "void main() {\n" + calls + "}\n" + helpers, make_run());
}

// A call cycle, direct or through another function, called or not, is refused by name; so is a user function with
// the parameters of one of a built-in's forms, whatever it returns, defined or declared.
TEST_F(CompilerBuiltinOverloadsRunGpuTest, RecursionAndRedefinitionsAreRefused) {
	struct Case {
		const char *text;
		const char *message;
	};
	const Case cases[] = {
		{ "uint f(uint x) { return x == 0u ? 0u : f(x - 1u); }\nvoid main() { o[0] = f(o[1]); }\n",
			"can't call function f(u32;) recursively: f(u32;) -> f(u32;)\n" },
		{ "uint g(uint x);\nuint f(uint x) { return g(x) + 1u; }\nuint g(uint x) { return x > 9u ? f(x) : x; }\nvoid main() { o[0] = f(o[1]); }\n",
			"can't call function g(u32;) recursively: f(u32;) -> g(u32;) -> f(u32;)\n" },
		{ "uint f(uint x) { return f(x); }\nvoid main() { o[0] = 1u; }\n", "can't call function f(u32;) recursively: f(u32;) -> f(u32;)\n" },
		{ "void h(int n);\nvoid k(int n) { h(n); }\nvoid h(int n) { if(n > 0) k(n - 1); }\nvoid main() { h(3); }\n",
			"can't call function h(i32;) recursively: k(i32;) -> h(i32;) -> k(i32;)\n" },
		{ "uint min(uint a, uint b) { return a < b ? a : b; }\nvoid main() { o[0] = min(o[1], o[2]); }\n",
			"can't redefine built-in function min(u32;u32;)\n" },
		{ "int bitfieldExtract(int v, int off, int bits) { return v; }\nvoid main() { s[0] = bitfieldExtract(s[1], 1, 2); }\n",
			"can't redefine built-in function bitfieldExtract(i32;i32;i32;)\n" },
		{ "float max(uint a, uint b) { return 7.0; }\nvoid main() { o[0] = uint(max(o[1], o[2])); }\n",
			"can't redefine built-in function max(u32;u32;)\n" },
		{ "vec3 max(vec3 a, float b) { return a; }\nvoid main() { o[0] = uint(max(vec3(1.0), 2.0).x); }\n",
			"can't redefine built-in function max(f32v3;f32;)\n" },
		{ "uint bitfieldInsert(uint a, uint b, int off, int bits);\nvoid main() { o[0] = 1u; }\n",
			"can't redefine built-in function bitfieldInsert(u32;u32;i32;i32;)\n" },
		{ "float mod(float a, float b) { return a; }\nvoid main() { o[0] = 1u; }\n", "can't redefine built-in function mod(f32;f32;)\n" },
	};
	for(const Case &c : cases) {
		std::string source = std::string(header) + c.text;
		EXPECT_EQ(error(source), c.message) << source;
		if(VelkTest::requireTool("glslangValidator")) {
			VelkTest::TempDir dir;
			VelkTest::writeFile(dir.file("shader.comp"), source);
			EXPECT_NE(VelkTest::run({ "glslangValidator", "-V", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status, 0) << source;
		}
	}
}
