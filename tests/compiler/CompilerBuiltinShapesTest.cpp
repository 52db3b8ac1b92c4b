// Scalars beside vectors in built-in calls that neither GLSL nor this compiler's own widening of a later scalar
// (README) takes are refused with a message naming the function, as glslangValidator refuses the same texts; GLSL's
// own forms still compile.
#include "CompilerTestUtil.h"

#include "support/TestSupport.h"

using namespace CompilerTest;

namespace {

std::string shader(const std::string &statement) {
	return "#version 450\nlayout(local_size_x = 1) in;\n"
		"layout(std430, binding = 0) buffer O { float f; int i; uint n; double d; vec2 v2; ivec2 iv; uvec2 uv; bvec2 bv; dvec2 dv; };\n"
		"void main() {\n  " + statement + "\n}\n";
}

// Whether glslangValidator takes the text; a missing tool fails the test.
bool reference_accepts(const std::string &source) {
	if(!VelkTest::requireTool("glslangValidator")) return false;
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("shader.comp"), source);
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status == 0;
}

}

TEST(CompilerBuiltinShapes, ScalarsWithoutAFormAreRefused) {
	const struct {
		const char *statement;
		const char *message;
	} cases[] = {
		// a scalar first edge of smoothstep goes with a scalar second edge
		{ "v2 = smoothstep(f, v2, v2);", "unknown external function smoothstep of f32 and f32v2\n" },
		{ "v2 = smoothstep(0.0, vec2(1.0), v2);", "unknown external function smoothstep of f32 and f32v2\n" },
		{ "dv = smoothstep(d, dv, dv);", "unknown external function smoothstep of f64 and f64v2\n" },
		// the bits inserted into a vector are a vector of its shape
		{ "iv = bitfieldInsert(iv, i, 0, 1);", "unknown internal function bitfieldInsert of i32v2 and i32\n" },
		{ "uv = bitfieldInsert(uv, 7u, i, 2);", "unknown internal function bitfieldInsert of u32v2 and u32\n" },
	};
	for(const auto &c : cases) {
		std::string source = shader(c.statement);
		SCOPED_TRACE(c.statement);
		EXPECT_EQ(error(source), c.message);
		EXPECT_FALSE(reference_accepts(source));
	}
}

// GLSL's forms with scalars beside vectors compile (the compile helper runs spirv-val on each module), as
// glslangValidator compiles them.
TEST(CompilerBuiltinShapes, GlslScalarsBesideVectorsCompile) {
	const char *const statements[] = {
		"v2 = step(f, v2) + step(0.5, v2) + smoothstep(f, 1.0, v2) + smoothstep(0, 1, v2) + smoothstep(v2, v2, v2);",
		"dv = step(d, dv) + smoothstep(0.0lf, d, dv);",
		"v2 = clamp(v2, f, 1.0) + min(v2, f) + mix(v2, v2, f); iv = clamp(iv, i, 5) + min(iv, i); uv = max(uv, n);",
		"iv = bitfieldInsert(iv, iv, 0, 1); uv = bitfieldInsert(uv, iv, i, 1); n = bitfieldInsert(n, 3u, 1, 2);",
	};
	for(const char *statement : statements) {
		std::string source = shader(statement);
		SCOPED_TRACE(statement);
		Result result = compile(source);
		EXPECT_TRUE(result.ok) << result.log;
		EXPECT_TRUE(reference_accepts(source));
	}
}
