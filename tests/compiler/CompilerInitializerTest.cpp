// Initializer lists, default block layouts, const locals and const parameters: what is refused, and by which message.
#include "CompilerTestUtil.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

const char *const header = "layout(local_size_x = 1) in;\nlayout(binding = 0) buffer Data { int values[16]; float floats[]; };\n";

std::string shader(const char *body, const char *globals = "") {
	return std::string(header) + globals + "void main() {\n" + body + "\n}\n";
}

struct Case {
	const char *body;
	const char *globals;
	const char *message;
};

} // namespace

// What these declarations can't do is refused with a message that names it; nothing reaches the module.
TEST(CompilerInitializer, Refusals) {
	const Case cases[] = {
		// a constant is never written, however it got its value
		{ "int x = values[0]; const int y = x * 2; y = 3;", "", "can't assign to constant y\n" },
		{ "int x = values[0]; const int y[2] = int[2](x, 1); y[0] = 3;", "", "can't assign to constant y\n" },
		{ "int x = values[0]; const int y = x; twice(y);", "void twice(inout int a) { a *= 2; }\n", "can't assign to constant y\n" },
		{ "int x = values[0]; const float y = float(x); floats[0] = modf(1.5, y);", "", "can't assign to constant y\n" },
		{ "const float y = 1.0; floats[0] = modf(1.5, y);", "", "can't assign to constant y\n" },
		{ "const int k = S + 1; k = 2;", "layout(constant_id = 0) const int S = 2;\n", "can't assign to constant k\n" },
		{ "const int k = S + 1; twice(k);", "layout(constant_id = 0) const int S = 2;\nvoid twice(inout int a) { a *= 2; }\n", "unknown function twice(i32;)\n" },
		{ "values[0] = f(1);", "int f(const int a) { a = 2; return a; }\n", "can't assign to constant a\n" },
		{ "values[0] = f(1);", "int f(const in int a) { return g(a); }\nint g(inout int b) { return b; }\n", "can't assign to constant a\n" },
		{ "", "void f(const out int a) { a = 1; }\n", "parameter a can't be const and written back\n" },
		{ "", "void f(const const int a) { }\n", "too many constant qualifiers\n" },
		{ "", "void f(int a, const) { }\n", "unused constant qualifier\n" },
		{ "", "void f(const, int a) { }\n", "unused constant qualifier\n" },
		// the default layout statement takes a packing and a matrix order
		{ "", "layout(binding = 1) buffer;\n", "default layout of buffer blocks can't hold binding\n" },
		{ "", "layout(std430) uniform;\n", "uniform blocks can't have the std430 layout\n" },
		{ "", "layout(std140, std430) buffer;\n", "too many packing qualifiers\n" },
		{ "", "layout(std430) shared;\n", "unused layout qualifier\n" },
		// an initializer list has one entry per component, column, element or member
		{ "int i = { 1 };", "", "can't initialize int with a list\n" },
		{ "vec3 v = { 1.0, 2.0 };", "", "not enough arguments for vec3\n" },
		{ "mat2 m = { 1.0, 2.0, 3.0, 4.0 };", "", "too many arguments for mat2\n" },
		{ "const int k[2] = { 1, 2, 3 };", "", "too many arguments for int[2]\n" },
		{ "S s = { 1.0 };", "struct S { float a; int b; };\n", "not enough arguments for S\n" },
		{ "S s = { 1.0, { 2, 3 } };", "struct S { float a; int b; };\n", "can't initialize int with a list\n" },
		{ "int k[2] = { 1, 2 } + 1;", "", "unexpected \"+ 1\"\n" },
		// arrays have .length() only, and one dimension
		{ "values[0] = b.arr.size();", "layout(binding = 1) buffer B { float arr[4]; } b;\n", "unknown array function size()\n" },
		{ "float arr[4]; values[0] = arr.size();", "", "unknown array function size()\n" },
		{ "values[0] = K.size();", "const int K[2] = { 1, 2 };\n", "unknown array function size()\n" },
		{ "float[2][3] a;", "", "array of arrays a is not supported\n" },
		{ "", "const float[2][2] a = float[2][2](float[2](1.0, 2.0), float[2](3.0, 4.0));\n", "array of arrays a is not supported\n" },
		{ "values[0] = int(float[2][2](float[2](1.0, 2.0), float[2](3.0, 4.0))[1][0]);", "", "array of arrays float[2][] is not supported\n" },
	};
	for(const Case &c : cases) EXPECT_EQ(error(shader(c.body, c.globals)), c.message) << c.globals << c.body;
}

// An array of arrays is refused by name in a shader without a work group size as well.
TEST(CompilerInitializer, ArraysOfArraysWithoutLocalSize) {
	const char *const sources[] = {
		"layout(binding = 0) buffer O { float o[]; };\nvoid main() { float[2][3] a; }\n",
		"layout(binding = 0) buffer O { float o[]; };\nvoid main() { o[0] = float[2][3](float[3](1, 2, 3), float[3](4, 5, 6))[1][2]; }\n",
		"layout(binding = 0) buffer O { float o[]; };\nshared float a[4][4];\nvoid main() { }\n",
	};
	for(const char *source : sources) EXPECT_NE(error(source).find("array of arrays"), std::string::npos) << source;
}

// A const local folds when its initializer is a constant expression, and holds storage only when it is not.
TEST(CompilerInitializer, ConstantsFoldWhenTheyCan) {
	Result folded = compile(shader("const float k[3] = { 1.0, 2.0, 4.0 }; const vec2 v = { 1.0, 2.0 }; floats[0] = k[2] * v.y;"));
	ASSERT_TRUE(folded.ok) << folded.log;
	size_t locals = 0;
	for(const Instruction &i : instructions(folded.words)) locals += (i.opcode == SpvOpVariable && i.operands.size() >= 3 && i.operands[2] == SpvStorageClassFunction);
	EXPECT_EQ(locals, 0u);
	Result computed = compile(shader("const float k = floats[1] * 2.0; floats[0] = k;"));
	ASSERT_TRUE(computed.ok) << computed.log;
	// spirv-val passed in compile(); a run-time constant is stored once and read back
	EXPECT_EQ(count_opcode(computed.words, SpvOpStore), 2u);
}
