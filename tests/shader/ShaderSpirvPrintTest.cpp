// Printing SPIR-V: constants, types, qualifier lists, operators, assignments and structured control flow.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ShaderTestBackend.h"
#include "shader/ShaderSpirv.h"
#include "support/SpirvVal.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using VelkTest::LogCapture;

namespace {

bool load(ShaderSpirv &spirv, const std::vector<uint32_t> &words) {
	return spirv.load(Array<uint32_t>(words.data(), (unsigned int)words.size()));
}

// The printed form of the buffer members that the bodies name bare.
std::string qualified(const char *text) {
	return std::regex_replace(text, std::regex("\\b(values|bits|f)\\b"), "d.$1");
}

// The body of main as printed from a compute shader made by glslangValidator; no message may come with it.
std::string print_main(const std::string &functions, const std::string &body, const std::string &globals = std::string()) {
	std::string source = "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Data { uint bits; float f; int values[]; } d;\n#define values d.values\n#define bits d.bits\n#define f d.f\n" + globals + functions +
		"void main() {\n" + body + "}\n";
	std::vector<uint32_t> words = VelkTest::referenceSpirv(source);
	ShaderSpirv spirv;
	LogCapture capture;
	EXPECT_TRUE(load(spirv, words));
	std::string text = spirv.getSource().get();
	EXPECT_EQ(capture.text, "");
	size_t start = text.find("void main() {\n");
	return (start == std::string::npos) ? text : text.substr(start + 14, text.size() - start - 14 - 2);
}

const char *const types_module =
	"OpCapability Shader\n"
	"OpMemoryModel Logical GLSL450\n"
	"OpEntryPoint GLCompute %4 \"main\"\n"
	"OpDecorate %60 Location 2\n"
	"OpDecorate %60 Flat\n"
	"OpDecorate %60 Binding 0\n"
	"OpDecorate %60 DescriptorSet 1\n"
	"%2 = OpTypeVoid\n"
	"%3 = OpTypeFunction %2\n"
	"%10 = OpTypeInt 32 0\n"
	"%11 = OpTypeInt 32 1\n"
	"%12 = OpTypeFloat 32\n"
	"%13 = OpTypeFloat 64\n"
	"%14 = OpTypeInt 64 1\n"
	"%15 = OpTypeInt 64 0\n"
	"%16 = OpTypeInt 16 0\n"
	"%17 = OpTypeInt 16 1\n"
	"%18 = OpTypeFloat 16\n"
	"%19 = OpTypeBool\n"
	"%20 = OpTypeVector %19 3\n"
	"%21 = OpTypeVector %12 4\n"
	"%22 = OpTypeMatrix %21 4\n"
	"%23 = OpTypeImage %12 1D 0 0 0 1 Unknown\n"
	"%24 = OpTypeImage %11 2D 0 1 0 1 Unknown\n"
	"%25 = OpTypeImage %12 2D 0 0 1 2 Rgba8\n"
	"%26 = OpTypeImage %12 2D 1 1 0 1 Unknown\n"
	"%27 = OpTypeSampledImage %26\n"
	"%28 = OpTypeImage %10 Cube 0 0 0 1 Unknown\n"
	"%29 = OpTypeVector %10 2\n"
	"%30 = OpConstant %10 0\n"
	"%31 = OpConstant %10 65536\n"
	"%32 = OpConstant %10 65537\n"
	"%33 = OpConstant %10 4294967295\n"
	"%34 = OpConstant %10 4294966272\n"
	"%35 = OpConstant %11 -1\n"
	"%36 = OpConstant %14 -5\n"
	"%37 = OpConstant %15 7\n"
	"%38 = OpConstant %13 0.5\n"
	"%39 = OpConstant %12 1.5\n"
	"%40 = OpConstant %16 1\n"
	"%41 = OpConstant %17 -1\n"
	"%42 = OpConstant %18 2\n"
	"%43 = OpConstant %15 18446744073709551615\n"
	"%44 = OpConstant %15 0x123456789\n"
	"%45 = OpConstant %10 3\n"
	"%50 = OpConstantComposite %21 %39 %39 %39 %39\n"
	"%51 = OpConstantComposite %22 %50 %50 %50 %50\n"
	"%52 = OpConstantComposite %29 %30 %45\n"
	"%53 = OpTypeArray %12 %45\n"
	"%54 = OpTypeRuntimeArray %12\n"
	"%59 = OpTypePointer Input %21\n"
	"%60 = OpVariable %59 Input\n"
	"%4 = OpFunction %2 None %3\n"
	"%8 = OpLabel\n"
	"OpReturn\n"
	"OpFunctionEnd\n";

struct Case {
	uint32_t id;
	const char *text;
};

} // namespace

TEST(ShaderSpirvPrint, ConstantsAndTypes) {
	ShaderSpirv spirv;
	ASSERT_TRUE(load(spirv, VelkTest::assembleSpirv(types_module)));
	LogCapture capture;
	const Case values[] = {
		{ 30, "0u" }, { 31, "65536u" }, { 32, "0x10001u" }, { 33, "~0u" }, { 34, "~1023u" }, { 35, "-1" },
		{ 36, "-5l" }, { 37, "7ul" }, { 38, "f64(0.5)" }, { 39, "1.5" }, { 40, "~4294967294u" }, { 41, "65535" },
		{ 42, "f16(2.0)" }, { 43, "~0ul" }, { 44, "0x123456789ul" },
		// a splat prints one argument, a matrix of equal columns every column
		{ 50, "f32v4(1.5)" }, { 51, "f32v4m4(f32v4(1.5), f32v4(1.5), f32v4(1.5), f32v4(1.5))" },
	};
	for(const Case &test : values) EXPECT_EQ(std::string(spirv.get_value(test.id, false).get()), test.text) << test.id;
	// the .y of a vector built from two scalars is the second scalar itself
	EXPECT_EQ(std::string(spirv.get_swizzle(52, "y").get()), "3u");
	EXPECT_EQ(std::string(spirv.get_swizzle(52, "xy").get()), "u32v2(0u, 3u).xy");
	const Case types[] = {
		{ 2, "void" }, { 10, "u32" }, { 11, "i32" }, { 13, "f64" }, { 15, "u64" }, { 17, "i16" }, { 18, "f16" },
		{ 20, "b32v3" }, { 22, "f32v4m4" }, { 23, "texture" }, { 24, "itexture2DArray" }, { 25, "image2DMS" },
		{ 26, "texture2DArrayShadow" }, { 27, "sampler2DArrayShadow" }, { 28, "utextureCube" }, { 53, "f32" }, { 54, "f32" },
	};
	for(const Case &test : types) EXPECT_EQ(std::string(spirv.get_type(test.id, nullptr).get()), test.text) << test.id;
	EXPECT_EQ(capture.text, "");
	// decorations in the table's order, a decoration without a literal by its name alone
	EXPECT_EQ(std::string(spirv.get_prefix(60, nullptr).get()), "[input, flat, location = 2, binding = 0, set = 1] ");
	EXPECT_EQ(std::string(spirv.get_prefix(30, nullptr).get()), "");
	EXPECT_EQ(std::string(spirv.get_builtin_name(28).get()), "gl_GlobalInvocationID");
	EXPECT_EQ(std::string(spirv.get_builtin_name(23).get()), "");
	EXPECT_EQ(capture.text, "ShaderSpirv::get_builtin_name(): unknown builtin 23\n");
}

TEST(ShaderSpirvPrint, StatementsAndAssignments) {
	struct Statement {
		const char *body;
		const char *text;
	};
	const Statement cases[] = {
		// stores that read their own target turn into compound assignments
		{ "int i = values[0]; i = i + 1; values[1] = i;\n", "\t[function] i32 i = values[0];\n\ti++;\n\tvalues[1] = i;\n" },
		{ "int i = values[0]; i = i - 1; values[1] = i;\n", "\t[function] i32 i = values[0];\n\ti--;\n\tvalues[1] = i;\n" },
		{ "float x = f; x = x * 2.0; f = x;\n", "\t[function] f32 x = f;\n\tx *= 2.0;\n\tf = x;\n" },
		{ "bits = bits << 3u; bits = bits | 1u;\n", "\tbits <<= 3u;\n\tbits |= 1u;\n" },
		// read before any store: declared without a value just before the read
		{ "int k; values[0] = k;\n", "\t[function] i32 k;\n\tvalues[0] = k;\n" },
		// an array-typed local is declared where it stands
		{ "int a[3]; a[values[0]] = 1; values[1] = a[2];\n", "\t[function] i32 a[3u];\n\ta[values[0]] = 1;\n\tvalues[1] = a[2];\n" },
		// an operand of an operand is wrapped, the right side of an assignment is not
		{ "values[0] = (values[1] + values[2]) * values[3];\n", "\tvalues[0] = (values[1] + values[2]) * values[3];\n" },
		{ "bits = uint(!(f > 1.0)) + uint(any(not(bvec2(f > 2.0, f < 3.0))));\n", "\tbits = (!(f > 1.0) ? 1u : 0u) + (any(not(b32v2(f > 2.0, f < 3.0))) ? 1u : 0u);\n" },
		{ "f = mod(f, 3.0) + dot(vec2(f), vec2(1.0, 2.0)) + uintBitsToFloat(bits);\n", "\tf = (mod(f, 3.0) + dot(f32v2(f), f32v2(1.0, 2.0))) + uintBitsToFloat(bits);\n" },
		{ "memoryBarrierShared(); barrier(); groupMemoryBarrier();\n", "\tmemoryBarrierShared();\n\tbarrier();\n\tgroupMemoryBarrier();\n" },
		{ "atomicCompSwap(bits, 1u, 2u); atomicExchange(bits, 3u);\n", "\tatomicCompSwap(bits, 1u, 2u);\n\tatomicExchange(bits, 3u);\n" },
	};
	for(const Statement &test : cases) {
		SCOPED_TRACE(test.body);
		EXPECT_EQ(print_main("", test.body), qualified(test.text));
	}
}

TEST(ShaderSpirvPrint, ControlFlow) {
	struct Flow {
		const char *body;
		const char *text;
	};
	const Flow cases[] = {
		// a counter stored just before its loop is declared in the for statement; the update joins its stores
		{ "for(int i = 0; i < values[0]; i++) { values[i] = i; }\n",
			"\tfor([function] i32 i = 0; i < values[0]; i++) {\n\t\tvalues[i] = i;\n\t}\n" },
		{ "int j = 0; bits = 1u; for(; j < 4; j++, bits += 2u) { values[j] = 0; }\n",
			"\t[function] i32 j = 0;\n\tbits = 1u;\n\tfor(; j < 4; j++, bits += 2u) {\n\t\tvalues[j] = 0;\n\t}\n" },
		{ "while(f > 1.0) { f *= 0.5; }\n", "\twhile(f > 1.0) {\n\t\tf *= 0.5;\n\t}\n" },
		{ "do { bits++; } while(bits < 10u);\n", "\tdo {\n\t\tbits++;\n\t} while(bits < 10u);\n" },
		// break and continue from the middle of a body; the body's own last branch prints nothing
		{ "for(int i = 0; i < 8; i++) { if(values[i] == 0) continue; if(values[i] < 0) break; f += 1.0; }\n",
			"\tfor([function] i32 i = 0; i < 8; i++) {\n\t\tif(values[i] == 0) { continue; }\n\t\tif(values[i] < 0) { break; }\n\t\tf += 1.0;\n\t}\n" },
		// an else that is the merge block is left out; two statements keep their own lines
		{ "if(f > 0.0) { f = 1.0; bits = 2u; } else { f = 2.0; }\n",
			"\tif(f > 0.0) {\n\t\tf = 1.0;\n\t\tbits = 2u;\n\t} else { f = 2.0; }\n" },
		{ "if(f > 0.0) { f = 1.0; } else { f = 2.0; bits = 3u; }\n",
			"\tif(f > 0.0) { f = 1.0; }\n\telse {\n\t\tf = 2.0;\n\t\tbits = 3u;\n\t}\n" },
		// a local first stored inside an if and read after it is declared before the if
		{ "int v; if(f > 0.0) { v = 1; } else { v = 2; } values[0] = v;\n",
			"\t[function] i32 v;\n\tif(f > 0.0) { v = 1; }\n\telse { v = 2; }\n\tvalues[0] = v;\n" },
		// unsigned selectors print their labels with u; a case that runs on prints no break
		{ "switch(bits) { case 1u: f = 1.0; break; case 2u: f = 2.0; default: f = 3.0; }\n",
			"\tswitch(bits) {\n\t\tcase 1u: {\n\t\t\tf = 1.0;\n\t\t\tbreak;\n\t\t}\n\t\tcase 2u: {\n\t\t\tf = 2.0;\n\t\t}\n\t\tdefault: {\n\t\t\tf = 3.0;\n\t\t\tbreak;\n\t\t}\n\t}\n" },
		// a default that goes straight to the merge is left out
		{ "switch(values[0]) { case -1: f = 1.0; break; }\n", "\tswitch(values[0]) {\n\t\tcase -1: {\n\t\t\tf = 1.0;\n\t\t\tbreak;\n\t\t}\n\t}\n" },
		{ "if(f > 2.0) { values[0] = 1; return; }\n", "\tif(f > 2.0) {\n\t\tvalues[0] = 1;\n\t\treturn;\n\t}\n" },
	};
	for(const Flow &test : cases) {
		SCOPED_TRACE(test.body);
		EXPECT_EQ(print_main("", test.body), qualified(test.text));
	}
}

TEST(ShaderSpirvPrint, HintsFunctionsAndParameters) {
	std::string text = print_main(
		"void fill(out int r, int v) { r = v; }\n"
		"void bump(inout int r) { r += 1; }\n"
		"void nothing() { }\n",
		"int a; fill(a, values[0]); bump(a); nothing(); values[1] = a;\n"
		"[[unroll]] for(int i = 0; i < 2; i++) { values[i] = 0; }\n"
		"[[dont_unroll]] while(f > 1.0) { f *= 0.5; }\n"
		"[[flatten]] if(f > 0.0) { f = 0.0; }\n"
		"[[dont_flatten]] if(f < 0.0) { f = 1.0; }\n",
		"#extension GL_EXT_control_flow_attributes : require\n");
	text = std::regex_replace(text, std::regex("d\\.(values|bits|f)\\b"), "$1");
	EXPECT_NE(text.find("\t[unroll] for([function] i32 i = 0; i < 2; i++) {\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\t[loop] while(f > 1.0) {\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\t[flatten] if(f > 0.0) { f = 0.0; }\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\t[branch] if(f < 0.0) { f = 1.0; }\n"), std::string::npos) << text;
	EXPECT_NE(text.find("\tnothing();\n"), std::string::npos) << text;

	std::string source = "#version 450\nlayout(local_size_x = 1) in;\nlayout(std430, binding = 0) buffer Data { int values[]; };\n"
		"void fill(out int r, int v) { r = v; }\nvoid bump(inout int r) { r += 1; }\nvoid nothing() { }\n"
		"void main() { int a; fill(a, values[0]); bump(a); nothing(); values[1] = a; }\n";
	ShaderSpirv spirv;
	ASSERT_TRUE(load(spirv, VelkTest::referenceSpirv(source)));
	std::string all = spirv.getSource().get();
	// only written: out; read: inout; an empty body prints no return; functions in module order, main last
	size_t fill = all.find("void fill(out i32 r, inout i32 v) {\n\tr = v;\n}\n");
	size_t bump = all.find("void bump(inout i32 r) {\n\tr++;\n}\n");
	size_t nothing = all.find("void nothing() {\n}\n");
	size_t main = all.find("void main() {\n");
	EXPECT_NE(fill, std::string::npos) << all;
	EXPECT_NE(bump, std::string::npos) << all;
	EXPECT_LT(fill, bump);
	EXPECT_LT(bump, nothing);
	EXPECT_LT(nothing, main);
	EXPECT_NE(nothing, std::string::npos) << all;
}
