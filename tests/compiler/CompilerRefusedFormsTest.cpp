// Texts the compiler refuses with a message naming what it refuses: invalid GLSL, which glslangValidator refuses as
// well, and GLSL forms this compiler doesn't build, which glslangValidator takes.
#include "CompilerTestUtil.h"

#include "support/TestSupport.h"

using namespace CompilerTest;

namespace {

std::string shader(const std::string &declarations, const std::string &statements) {
	return "#version 450\n"
		"#extension GL_EXT_shader_explicit_arithmetic_types : require\n"
		"layout(local_size_x = 1) in;\n"
		"layout(std430, binding = 0) buffer O { float f; int i; uint n; vec3 v; mat2x3 m; };\n" +
		declarations + "void main() {\n  " + statements + "\n}\n";
}

// Whether glslangValidator takes the text; a missing tool fails the test.
bool reference_accepts(const std::string &source) {
	if(!VelkTest::requireTool("glslangValidator")) return false;
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("shader.comp"), source);
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status == 0;
}

struct Case {
	const char *declarations;
	const char *statements;
	const char *message;
};

}

TEST(CompilerRefusedForms, InvalidGlslRefusedByName) {
	const Case cases[] = {
		// a swizzle written through an out parameter names each component once
		{ "void set(out vec2 a) { a = vec2(1.0); }\n", "vec3 w = v; set(w.xx); f = w.x;", "can't write to swizzle \"xx\" with a repeated component\n" },
		{ "void set(inout vec3 a) { a += 1.0; }\n", "set(v.zyz);", "can't write to swizzle \"zyz\" with a repeated component\n" },
		// and so does a swizzle on the left of an assignment
		{ "", "vec3 w = v; w.xx = vec2(1.0, 2.0); f = w.x;", "can't write to swizzle \"xx\" with a repeated component\n" },
		{ "", "v.zyz += vec3(1.0);", "can't write to swizzle \"zyz\" with a repeated component\n" },
		// a number is a bool only through a constructor, in a constant as elsewhere
		{ "const bool Flag = 1;\n", "f = float(Flag);", "invalid value \"1\" for b32\n" },
		{ "", "const bool Flag = 0; f = float(Flag);", "invalid value \"0\" for b32\n" },
		{ "const bvec2 Flags = 1;\n", "f = float(Flags.x);", "invalid value \"1\" for b32v2\n" },
		// a compound product whose result has another type than the target, a shift by a count of another shape
		{ "", "mat2x3 a = m; a *= mat3(1.0); f = a[0][0];", "can't assign f32v3m3 to f32v3m2\n" },
		{ "", "mat3 a = mat3(m); a *= m; f = a[0][0];", "can't assign f32v3m2 to f32v3m3\n" },
		{ "", "uint k = n; k <<= uvec2(1u); n = k;", "can't assign u32v2 to u32\n" },
		{ "", "ivec2 k = ivec2(i); k >>= ivec3(1); i = k.x;", "can't assign i32v3 to i32v2\n" },
		{ "", "uint k = n; k <<= 1.0; n = k;", "can't assign f32 to u32\n" },
	};
	for(const Case &c : cases) {
		std::string source = shader(c.declarations, c.statements);
		SCOPED_TRACE(source);
		EXPECT_EQ(error(source), c.message);
		EXPECT_FALSE(reference_accepts(source));
	}
}

TEST(CompilerRefusedForms, UnbuiltGlslRefusedByName) {
	const Case cases[] = {
		// the comma operator: inside parentheses, in conditions, selectors and indices, and between statements
		{ "", "int k = 0; int j = (k = 2, k + 1); i = j;", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "f = max((i++, 1.0), 2.0);", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "if(i++, i > 0) f = 1.0;", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "while(i++, i < 4) { f += 1.0; }", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "switch(n, i) { default: break; }", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "vec3 w = v; f = w[i, 1];", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "f = 1.0, i = 2;", "can't use the comma operator outside a for loop's steps\n" },
		{ "", "for(i = 0, n = 1u; i < 4; i++) { f += 1.0; }", "can't use the comma operator outside a for loop's steps\n" },
		{ "int g() { return 1, 2; }\n", "i = g();", "can't use the comma operator outside a for loop's steps\n" },
		// a swizzle of a swizzle on the left of an assignment
		{ "", "vec4 q = vec4(f); q.xyz.zy.x = 9.0; f = q.z;", "can't write to a swizzle of swizzle \"xyz\"\n" },
		{ "", "vec4 q = vec4(f); q.xyz.zy += vec2(9.0); f = q.z;", "can't write to a swizzle of swizzle \"xyz\"\n" },
		// a structure type without a name, and calls in module-level constant expressions
		{ "shared struct { float a; int b; } x[4];\n", "x[0].a = f; f = x[0].a;", "can't declare a structure without a name\n" },
		{ "const float Root = sqrt(2.0);\n", "f = Root;", "can't call sqrt in a constant expression\n" },
		{ "shared float sizes[max(2, 3)];\n", "sizes[0] = f; f = sizes[1];", "can't call max in a constant expression\n" },
		// of a texture offset only a constant vector is folded when negated, and a signed shift not at all
		{ "layout(binding = 1) uniform sampler2D s;\nconst ivec2 K = ivec2(1, 2);\n", "v = textureOffset(s, v.xy, ivec2(-K.x, 1)).xyz;", "offset of textureOffset is not a constant\n" },
		{ "layout(binding = 1) uniform sampler2D s;\nconst ivec2 K = ivec2(1, 2);\n", "v = textureOffset(s, v.xy, K >> 1).xyz;", "offset of textureOffset is not a constant\n" },
	};
	for(const Case &c : cases) {
		std::string source = shader(c.declarations, c.statements);
		SCOPED_TRACE(source);
		EXPECT_EQ(error(source), c.message);
		EXPECT_TRUE(reference_accepts(source));
	}
}
