// Built-in calls and image declarations that GLSL has no form for are refused with a message naming the function or
// the image, as glslangValidator refuses the same texts; the valid forms beside them still compile.
#include "CompilerTestUtil.h"

#include "support/TestSupport.h"

using namespace CompilerTest;

namespace {

// One std430 block holds a variable of each scalar and vector kind the cases need. Bindings 1 to
// 18 hold storage images and samplers of each shape, including readonly and writeonly pairs (ro,
// wo, uro, uwo) for the access checks and a multisampled image (fms). Cases declare their own
// images at binding 19, and the valid-forms test adds 19 to 21, so those numbers must stay free
// here.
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

// Builds a complete GLSL 450 compute shader: the shared blocks, then the case's declarations, then
// main holding the single statement. Because the declarations come after the blocks, they can use
// bindings from 19 up and define helper functions that take images. When the statement is empty,
// as in the format cases, main is empty and only the declaration is checked.
std::string shader(const std::string &declarations, const std::string &statement) {
	return "#version 450\nlayout(local_size_x = 1) in;\n" + std::string(blocks) + declarations + "void main() {\n  " + statement + "\n}\n";
}

// Whether glslangValidator takes the text; a missing tool fails the test.
bool reference_accepts(const std::string &source) {
	// Returns false at once when the tool is absent, so the returned value alone cannot tell a
	// missing tool from a refused text.
	if(!VelkTest::requireTool("glslangValidator")) return false;
	// Each call gets its own temporary directory, so the fixed names shader.comp and shader.spv
	// never clash between cases.
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("shader.comp"), source);
	// Only the exit status counts: zero means the text compiled to a module, and any other status
	// is read as a refusal, whatever the tool printed.
	return VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status == 0;
}

}

// This compiler must fail with exactly the listed message, and glslangValidator must refuse the
// same text, so no row tests a rule stricter than GLSL's own.
TEST(CompilerBuiltinInvalid, RefusedAsGlslRefusesThem) {
	// Driving the test from a table makes adding a refused form a single row.
	const struct {
		// Appended after the shared blocks. It is empty for most rows; otherwise it holds an image
		// or sampler at binding 19, a helper function taking an image, or an extension line.
		const char *declarations;
		// The body of main. It is empty in the format rows, where the declaration alone must be
		// refused.
		const char *statement;
		// The full error text, newline included. Types are spelled as this compiler prints them,
		// such as i32v2 or f32v2m2, and format numbers appear as it prints them.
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
		// levels, biases and references are one float, gradients and offsets vectors of the image's dimensions,
		// offsets and components int constants
		{ "", "v = textureLod(s2, v2, v2);", "invalid level f32v2 for textureLod\n" },
		{ "", "v = textureLod(s2, v2, d);", "invalid level f64 for textureLod\n" },
		{ "", "v = textureGrad(s2, v2, v.xyz, v.xyz);", "invalid gradient f32v3 for textureGrad\n" },
		{ "", "v = textureGrad(s2, v2, dv, dv);", "invalid gradient f64v2 for textureGrad\n" },
		{ "", "v = textureOffset(s2, v2, ivec3(1));", "invalid offset i32v3 for textureOffset\n" },
		{ "", "v = textureLodOffset(s3, v.xyz, 0.0, ivec2(1));", "invalid offset i32v2 for textureLodOffset\n" },
		{ "", "v = textureOffset(s2, v2, uvec2(1u));", "invalid offset u32v2 for textureOffset\n" },
		{ "", "v = textureOffset(s2, v2, iv);", "offset of textureOffset is not a constant\n" },
		{ "", "v = texelFetchOffset(s2, iv, 0, ivec3(1));", "invalid offset i32v3 for texelFetchOffset\n" },
		{ "", "v = texelFetchOffset(s2, iv, 0, iv);", "offset of texelFetchOffset is not a constant\n" },
		{ "", "v = textureOffset(s2, v2, -iv);", "offset of textureOffset is not a constant\n" },
		{ "", "v = textureOffset(sc, v.xyz, ivec3(1));", "unknown image type samplerCube\n" },
		{ "", "v = textureGather(s2, v2, 1.0);", "invalid component f32 for textureGather\n" },
		{ "", "v = textureGather(s2, v2, 1u);", "invalid component u32 for textureGather\n" },
		{ "", "v = textureGather(s2, v2, i);", "component of textureGather is not a constant\n" },
		{ "", "v = textureGatherOffset(s2, v2, ivec2(1), 4);", "component 4 of textureGatherOffset is not 0, 1, 2 or 3\n" },
		{ "", "f = texture(scad, v, d);", "invalid reference f64 for texture\n" },
		// forms some samplers lack: a gather of 3D textures, levels of depth cubes and arrays, fetches of depth
		{ "", "v = textureGather(s3, v.xyz);", "unknown image type sampler3D\n" },
		{ "layout(binding = 19) uniform sampler2DArrayShadow s2ad;\n", "f = textureLod(s2ad, v, 0.0);", "unknown image type sampler2DArrayShadow\n" },
		{ "layout(binding = 19) uniform sampler2DArrayShadow s2ad;\n", "f = texture(s2ad, v, 0.5);", "unknown image type sampler2DArrayShadow\n" },
		{ "layout(binding = 19) uniform samplerCubeShadow scd;\n", "f = textureLod(scd, v, 0.0);", "unknown image type samplerCubeShadow\n" },
		{ "", "v = texelFetch(sd, iv3, 0);", "unknown image type sampler2DShadow\n" },
		// an image takes four components that GLSL converts to its texels
		{ "", "imageStore(f3, iv3, v.xyz);", "invalid texel f32v3 for imageStore\n" },
		{ "", "imageStore(f3, iv3, f);", "invalid texel f32 for imageStore\n" },
		{ "", "imageStore(f3, iv3, dvec4(v));", "invalid texel f64v4 for imageStore\n" },
		{ "", "imageStore(ib, i, uvec4(1u));", "invalid texel u32v4 for imageStore\n" },
		{ "", "imageStore(f3, iv3, mat2(1.0));", "invalid texel f32v2m2 for imageStore\n" },
		// a multisampled image is reached by sample only
		{ "", "v = imageLoad(fms, iv);", "unknown arguments for imageLoad\n" },
		{ "", "imageStore(fms, iv, v);", "unknown arguments for imageStore\n" },
		// an atomic updates one number by single values
		{ "", "i = atomicAdd(i, iv);", "invalid value i32v2 for atomicAdd\n" },
		{ "", "u.x = imageAtomicCompSwap(ui2, iv, uvec2(1u), 2u);", "invalid value u32v2 for imageAtomicCompSwap\n" },
		{ "", "iv = atomicAdd(iv, ivec2(1));", "unknown internal function atomicAdd of i32v2\n" },
		// atomics only on images of r32i and r32ui
		{ "layout(binding = 19, rgba32ui) uniform uimage2D u4;\n", "u.x = imageAtomicAdd(u4, iv, 1u);", "invalid format 30 for imageAtomicAdd\n" },
		{ "layout(binding = 19, rgba32i) uniform iimage2D i4;\n", "i = imageAtomicExchange(i4, iv, 1);", "invalid format 21 for imageAtomicExchange\n" },
		{ "#extension GL_EXT_shader_image_load_formatted : require\nlayout(binding = 19) uniform uimage2D un;\n", "n = imageAtomicMax(un, iv, 1u);", "invalid format 0 for imageAtomicMax\n" },
		// a parameter has neither a format nor memory qualifiers for an image to drop
		{ "layout(binding = 19, rgba8) uniform image2D r8;\nivec2 g(image2D im) { return imageSize(im); }\n", "iv = g(r8);", "can't pass image r8 with a format to g(image2D;)\n" },
		{ "layout(binding = 19, rgba8) uniform image2D r8[2];\nivec2 g(image2D im) { return imageSize(im); }\n", "iv = g(r8[i]);", "can't pass image r8 with a format to g(image2D;)\n" },
		{ "layout(binding = 19) writeonly uniform image2D wn;\nivec2 g(image2D im) { return imageSize(im); }\n", "iv = g(wn);", "can't pass writeonly image wn to g(image2D;)\n" },
		{ "#extension GL_EXT_shader_image_load_formatted : require\nlayout(binding = 19) readonly uniform image2D rn;\nivec2 g(image2D im) { return imageSize(im); }\n", "iv = g(rn);", "can't pass readonly image rn to g(image2D;)\n" },
		// bit field offsets and counts are ints; the bit casts have no double forms
		{ "", "i = bitfieldExtract(i, 1u, 2);", "invalid offset u32 for bitfieldExtract\n" },
		{ "", "i = bitfieldExtract(i, 1.0, 2);", "invalid offset f32 for bitfieldExtract\n" },
		{ "", "n = bitfieldInsert(n, n, 1, 2u);", "invalid count u32 for bitfieldInsert\n" },
		{ "", "i = floatBitsToInt(d);", "unknown internal function floatBitsToInt of f64\n" },
		{ "", "u.xy = floatBitsToUint(dv);", "unknown internal function floatBitsToUint of f64v2\n" },
	};
	// Every row is checked against both compilers with EXPECT, so a failing row does not stop the
	// loop and one run reports every mismatch.
	for(const auto &c : cases) {
		std::string source = shader(c.declarations, c.statement);
		// The trace shows the declarations and the statement, so a failure points at its row even
		// when two rows share a message.
		SCOPED_TRACE(c.declarations + std::string(c.statement));
		// An exact match means a refusal raised by a different check, with other wording, fails
		// the row.
		EXPECT_EQ(error(source), c.message);
		// Checked independently of the message: if glslangValidator accepted a row, it would show
		// this compiler refusing valid GLSL.
		EXPECT_FALSE(reference_accepts(source));
	}
}

// The valid forms beside the refused ones compile (the compile helper runs spirv-val on each module), as
// glslangValidator compiles them.
TEST(CompilerBuiltinInvalid, ValidFormsStillCompile) {
	// Each statement sets the allowed forms beside one group of refused rows. For example, float
	// pow, atan and sin sit next to the double forms, and int or uint texel stores next to the
	// wrong-width ones. Several forms are summed or chained so that one shader covers a whole
	// group.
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
		"v = textureGather(s2, v2, 3) + textureGatherOffset(s2, v2, iv) + textureGatherOffset(s2, v2, ivec2(1), 2) + textureLod(s2, v2, i)"
		" + textureGrad(sc, v.xyz, v.xyz, v.xyz) + textureGrad(s2a, v.xyz, v2, iv) + texelFetchOffset(s3, iv3, 0, ivec3(1)) + textureOffset(s2a, v.xyz, ivec2(1, -1));",
		"imageStore(ui2, iv, ivec4(1)); imageStore(f3, iv3, ivec4(iv, 0, 1)); imageStore(f3, iv3, uvec4(u)); f = imageAtomicExchange(rf, iv, 1.0) + imageAtomicExchange(rf, iv, 2);",
		"f = textureLod(sd, v.xyz, 0.0) + textureGrad(sd, v.xyz, v2, v2) + textureLodOffset(sd, v.xyz, 0.0, ivec2(1)); v = textureGather(s2a, v.xyz) + textureGather(sc, v.xyz, 1);",
		"f = uintBitsToFloat(i) + intBitsToFloat(i) + float(floatBitsToInt(i)); i = bitfieldExtract(i, i, 2); n = bitfieldInsert(n, u.x, 1, i);",
	};
	// Every statement gets the same three extra images at bindings 19 to 21. Among them, rf is the
	// r32f image that the float imageAtomicExchange needs; the statements that leave them unused
	// still compile with them declared.
	for(const char *statement : statements) {
		std::string source = shader("layout(binding = 19, rgba8i) uniform iimage2D ii;\nlayout(binding = 20, rgba8) uniform image2D fn;\nlayout(binding = 21, r32f) uniform image2D rf;\n", statement);
		SCOPED_TRACE(statement);
		// compile has to succeed, and its log is printed on failure so the refusing message is
		// visible.
		Result result = compile(source);
		EXPECT_TRUE(result.ok) << result.log;
		// The reference must accept the text too, so the list holds only texts that both compilers
		// take as valid.
		EXPECT_TRUE(reference_accepts(source));
	}
}

// GLSL gives floats one atomic, exchange, on r32f images only; glslangValidator takes other formats, but its module is
// one that spirv-val refuses.
TEST(CompilerBuiltinInvalid, RefusedWhereGlslangsModuleIsInvalid) {
	// An rgba8 image at binding 19 gets the float exchange, which GLSL allows only on r32f images.
	std::string source = shader("layout(binding = 19, rgba8) uniform image2D r8;\n", "f = imageAtomicExchange(r8, iv, 1.0);");
	// This compiler refuses the text outright rather than emitting a module.
	EXPECT_EQ(error(source), "invalid format 4 for imageAtomicExchange\n");
	// spirv-val is required here; if it is absent, the test stops before the reference is run.
	ASSERT_TRUE(VelkTest::requireTool("spirv-val"));
	VelkTest::TempDir dir;
	VelkTest::writeFile(dir.file("shader.comp"), source);
	// glslangValidator must accept the text with status 0, or the test stops, because its output
	// file is what spirv-val checks next.
	ASSERT_EQ(VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status, 0);
	// A nonzero spirv-val status on the reference module shows that refusing this text loses no
	// program that would pass validation.
	EXPECT_NE(VelkTest::run({ "spirv-val", "--target-env", "vulkan1.1", dir.file("shader.spv") }).status, 0);
}
