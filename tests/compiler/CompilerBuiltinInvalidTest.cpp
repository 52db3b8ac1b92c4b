// Built-in calls and image declarations that GLSL has no form for are refused with a message naming the function or
// the image, as glslangValidator refuses the same texts; the valid forms beside them still compile.
#include "CompilerTestUtil.h"

#include "support/TestSupport.h"

using namespace CompilerTest;

namespace {

const char *const blocks =
	"layout(std430, binding = 0) buffer O { double d; dvec2 dv; float f; int i; uint n; ivec2 iv; ivec3 iv3; uvec4 u; vec4 v; vec2 v2; };\n"
	"layout(binding = 1, r32ui) uniform uimage2D ui2;\n"
	"layout(binding = 2, rgba32f) uniform image3D f3;\n"
	"layout(binding = 3, rgba32f) uniform image2DArray f2a;\n"
	"layout(binding = 4, r32f) writeonly uniform image2D wo;\n"
	"layout(binding = 5, r32f) readonly uniform image2D ro;\n"
	"layout(binding = 6, r32i) uniform iimageBuffer ib;\n"
	"layout(binding = 7) uniform samplerBuffer sb;\n"
	"layout(binding = 8) uniform sampler2D s2;\n"
	"layout(binding = 9) uniform sampler3D s3;\n"
	"layout(binding = 10) uniform sampler2DArray s2a;\n"
	"layout(binding = 11) uniform sampler2DMS s2ms;\n"
	"layout(binding = 12) uniform samplerCube sc;\n"
	"layout(binding = 13) uniform sampler2DShadow sd;\n"
	"layout(binding = 14) uniform samplerCubeArrayShadow scad;\n"
	"layout(binding = 15, rgba32f) uniform imageCubeArray fca;\n"
	"layout(binding = 16, r32ui) readonly uniform uimage2D uro;\n"
	"layout(binding = 17, r32ui) writeonly uniform uimage2D uwo;\n"
	"layout(binding = 18, rgba8) uniform image2DMS fms;\n";

std::string shader(const std::string &declarations, const std::string &statement) {
	return "#version 450\nlayout(local_size_x = 1) in;\n" + std::string(blocks) + declarations + "void main() {\n  " + statement + "\n}\n";
}

// Whether glslangValidator takes the text; a missing tool fails the test.
bool reference_accepts(const std::string &source) {
	if(!VelkTest::requireTool("glslangValidator")) return false;
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("shader.comp"), source);
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status == 0;
}

}

TEST(CompilerBuiltinInvalid, RefusedAsGlslRefusesThem) {
	const struct {
		const char *declarations;
		const char *statement;
		const char *message;
	} cases[] = {
		// the angle, trigonometric, exponential and power functions take no doubles
		{ "", "d = pow(d, 2.0lf);", "unknown external function pow of f64\n" },
		{ "", "d = pow(f, d);", "unknown external function pow of f64\n" },
		{ "", "d = atan(d, 1.0lf);", "unknown external function atan of f64\n" },
		{ "", "dv = atan(dv);", "unknown external function atan of f64v2\n" },
		{ "", "d = sin(d);", "unknown external function sin of f64\n" },
		{ "", "dv = exp2(dv);", "unknown external function exp2 of f64v2\n" },
		{ "", "d = log(d);", "unknown external function log of f64\n" },
		{ "", "d = radians(d);", "unknown external function radians of f64\n" },
		// coordinates of another size or kind than the image's
		{ "", "u = imageLoad(ui2, i);", "invalid coordinate i32 for imageLoad\n" },
		{ "", "u = imageLoad(ui2, uvec2(iv));", "invalid coordinate u32v2 for imageLoad\n" },
		{ "", "imageStore(ui2, iv3, u);", "invalid coordinate i32v3 for imageStore\n" },
		{ "", "v = imageLoad(f3, iv);", "invalid coordinate i32v2 for imageLoad\n" },
		{ "", "v = imageLoad(f3, v.xyz);", "invalid coordinate f32v3 for imageLoad\n" },
		{ "", "v = imageLoad(f2a, iv);", "invalid coordinate i32v2 for imageLoad\n" },
		{ "", "v = imageLoad(fca, ivec4(iv, iv));", "invalid coordinate i32v4 for imageLoad\n" },
		{ "", "u = uvec4(imageLoad(ib, iv));", "invalid coordinate i32v2 for imageLoad\n" },
		{ "", "u.x = imageAtomicAdd(ui2, i, 1u);", "invalid coordinate i32 for imageAtomicAdd\n" },
		{ "", "v = texelFetch(sb, iv);", "invalid coordinate i32v2 for texelFetch\n" },
		{ "", "v = texelFetch(s2, i, 0);", "invalid coordinate i32 for texelFetch\n" },
		{ "", "v = texelFetch(s2, v2, 0);", "invalid coordinate f32v2 for texelFetch\n" },
		{ "", "v = texelFetch(s3, iv, 0);", "invalid coordinate i32v2 for texelFetch\n" },
		{ "", "v = texelFetch(s2ms, iv3, 0);", "invalid coordinate i32v3 for texelFetch\n" },
		{ "", "v = texture(s2, f);", "invalid coordinate f32 for texture\n" },
		{ "", "v = texture(s2, dv);", "invalid coordinate f64v2 for texture\n" },
		{ "", "v = textureLod(s2a, v2, 0.0);", "invalid coordinate f32v2 for textureLod\n" },
		{ "", "f = texture(sd, v2);", "invalid coordinate f32v2 for texture\n" },
		{ "", "f = textureProj(sd, v.xyz);", "invalid coordinate f32v3 for textureProj\n" },
		{ "", "f = texture(scad, v.xyz, 0.5);", "invalid coordinate f32v3 for texture\n" },
		// a level or sample that is no int, a level on a storage image, and what a sampled cube or array lacks
		{ "", "v = texelFetch(s2, iv, 0.0);", "invalid level or sample f32 for texelFetch\n" },
		{ "", "v = texelFetch(s2, iv, n);", "invalid level or sample u32 for texelFetch\n" },
		{ "", "v = imageLoad(fms, iv, n);", "invalid level or sample u32 for imageLoad\n" },
		{ "layout(binding = 19, rgba32f) uniform image2D f2;\n", "v = imageLoad(f2, iv, 0);", "unknown arguments for imageLoad\n" },
		{ "", "v = texelFetch(sc, iv3, 0);", "unknown image type samplerCube\n" },
		{ "", "v = textureProj(s2a, v);", "unknown image type sampler2DArray\n" },
		// a scalar selector beside integer vectors, a selector of another size
		{ "", "iv = mix(iv, iv, true);", "invalid selector b32 for mix of i32v2\n" },
		{ "", "u = mix(u, u, f > 1.0);", "invalid selector b32 for mix of u32v4\n" },
		{ "", "v = mix(v, v, bvec2(true));", "invalid selector b32v2 for mix of f32v4\n" },
		// image access against its qualifiers
		{ "", "v = imageLoad(wo, iv);", "can't read from writeonly image\n" },
		{ "", "imageStore(ro, iv, v);", "can't write to readonly image\n" },
		{ "", "u.x = imageAtomicAdd(uro, iv, 1u);", "can't write to readonly image\n" },
		{ "", "u.x = imageAtomicExchange(uwo, iv, 1u);", "can't read from writeonly image\n" },
		// formats of another kind than the image
		{ "layout(binding = 19, r32f) uniform uimage2D bad;\n", "", "invalid format 3 for image2DU image\n" },
		{ "layout(binding = 19, rgba8) uniform iimage2D bad;\n", "", "invalid format 4 for image2DI image\n" },
		{ "layout(binding = 19, r32ui) uniform image2D bad;\n", "", "invalid format 33 for image2D image\n" },
		{ "layout(binding = 19, r32i) uniform image3D bad;\n", "", "invalid format 24 for image3D image\n" },
	};
	for(const auto &c : cases) {
		std::string source = shader(c.declarations, c.statement);
		SCOPED_TRACE(c.declarations + std::string(c.statement));
		EXPECT_EQ(error(source), c.message);
		EXPECT_FALSE(reference_accepts(source));
	}
}

// The valid forms beside the refused ones compile (the compile helper runs spirv-val on each module), as
// glslangValidator compiles them.
TEST(CompilerBuiltinInvalid, ValidFormsStillCompile) {
	const char *const statements[] = {
		"d = sqrt(d) + inversesqrt(d) + abs(d) + floor(d) + min(d, 1.0lf) + mix(d, 2.0lf, 0.5lf) + length(dv);",
		"f = pow(f, 2.0) + atan(f, 1.0) + sin(f) + exp2(f) + radians(f);",
		"iv = mix(iv, ivec2(1), bvec2(true, f > 1.0)); u = mix(u, uvec4(2u), bvec4(false));",
		"u = imageLoad(ui2, iv); imageStore(ui2, iv + 1, u); u.x = imageAtomicAdd(ui2, iv, 1u);",
		"v = imageLoad(f3, iv3) + imageLoad(f2a, iv3) + imageLoad(fca, iv3) + imageLoad(ro, iv) + imageLoad(fms, iv, 1);",
		"imageStore(wo, iv, v); imageStore(fms, iv, i, v); imageStore(ib, i, ivec4(imageLoad(ib, i + 1)));",
		"v = texelFetch(sb, i) + texelFetch(s2, iv, 0) + texelFetch(s3, iv3, i) + texelFetch(s2a, iv3, 0) + texelFetch(s2ms, iv, 2);",
		"v = texture(s2, v2) + texture(s3, v.xyz) + texture(sc, v.xyz) + textureLod(s2a, v.xyz, 0.0) + texture(s2, iv) + textureLod(s2, uvec2(u.xy), 0.0);",
		"v = textureProj(s2, v.xyz) + textureProj(s2, v) + textureProj(s3, v) + textureGather(sd, v2, 0.5);",
		"f = texture(sd, v.xyz) + textureProj(sd, v) + texture(scad, v, 0.5) + texture(sd, ivec3(iv, 0));",
	};
	for(const char *statement : statements) {
		std::string source = shader("layout(binding = 19, rgba8i) uniform iimage2D ii;\nlayout(binding = 20, rgba8) uniform image2D fn;\n", statement);
		SCOPED_TRACE(statement);
		Result result = compile(source);
		EXPECT_TRUE(result.ok) << result.log;
		EXPECT_TRUE(reference_accepts(source));
	}
}
