// GLSL built-ins that the compiler does not provide are refused with a message that names them.
#include "CompilerTestUtil.h"

using namespace CompilerTest;

// Each case puts one statement into a one-invocation compute shader whose buffer O supplies a mat2
// m and a uint u to read and write; the error text must match the listed message exactly, trailing
// newline included.
TEST(CompilerBuiltinGlsl, UnsupportedBuiltinsAreNamed) {
	const struct {
		const char *statement;
		const char *message;
	} cases[] = {
		{ "m = matrixCompMult(m, m);", "built-in function matrixCompMult is not supported\n" },
		{ "u = any(equal(bvec2(u > 1u, true), bvec2(true))) ? 1u : 0u;", "equal of bool vectors is not supported\n" },
		{ "u = all(notEqual(bvec3(false), bvec3(u > 1u))) ? 1u : 0u;", "notEqual of bool vectors is not supported\n" },
		{ "u = equal(true, false) ? 1u : 0u;", "equal of bool vectors is not supported\n" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		std::string source = std::string("#version 450\nlayout(local_size_x = 1) in;\n") +
			"layout(std430, binding = 0) buffer O { mat2 m; uint u; };\nvoid main() {\n  " + c.statement + "\n}\n";
		// The whole text is compared, so an extra message or another wording fails the case.
		EXPECT_EQ(error(source), c.message);
	}
}
