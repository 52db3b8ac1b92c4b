// Expressions: precedence and folding against the C++ compiler's own evaluation, the instructions chosen per type,
// and the parser's errors. Every module that compiles passes spirv-val.
#include "CompilerTestUtil.h"

#include <cstring>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Declares one storage buffer and private globals of each kind and shape that the case bodies read
// and write; it has no version line, so a test that hands the same text to glslangValidator adds
// one first.
const char *const header =
	"layout(local_size_x = 1) in;\n"
	"layout(binding = 0) buffer Data { int ints[8]; uint uints[8]; float floats[8]; double doubles[2]; vec3 v3; vec4 v4; ivec3 iv3; mat3 m3; mat4 m4; mat2x3 m23; };\n"
	"bvec3 b3;\nbool b;\nint i, j;\nuint u;\nfloat f, g;\ndouble d;\n";

// Wraps a statement list in main after the header, so each case is only the body text.
std::string shader(const std::string &body) {
	return std::string(header) + "void main() {\n" + body + "\n}\n";
}

// The value stored by the last OpStore of a module, when it is a 32-bit constant.
bool stored_constant(const std::vector<uint32_t> &words, uint32_t &value) {
	// The search runs twice: first to find the id of the last stored object, then to find the
	// constant that defines that id.
	std::vector<Instruction> list = instructions(words);
	// Stays at this value when the module has no OpStore at all.
	uint32_t stored = ~0u;
	for(const Instruction &i : list) {
		// OpStore operands are the pointer and then the object, and later stores overwrite earlier
		// ones, so the last store is the one kept.
		if(i.opcode == SpvOpStore) stored = i.operands[1];
	}
	for(const Instruction &i : list) {
		// An OpConstant with exactly three operands (result type, result id, one literal word) is
		// a 32-bit constant; a 64-bit constant has a fourth word and is skipped, as is a stored
		// value that is no constant at all.
		if(i.opcode == SpvOpConstant && i.operands.size() == 3 && i.operands[1] == stored) {
			value = i.operands[2];
			return true;
		}
	}
	return false;
}

} // namespace

// Literal expressions fold to one constant; C++ evaluates the same text as the oracle.
TEST(CompilerExpression, FoldsLikeCpp) {
	struct Case {
		const char *text;
		int32_t value;
	};
	// The macro gives each case its text and also the value C++ computes for that same text, so
	// C++ precedence is the oracle: "1 << 2 + 1" becomes 8 because + binds tighter than <<, and
	// "-7 / 2" becomes -3 because division truncates toward zero.
	#define CASE(X) { #X, (int32_t)(X) }
	const Case ints[] = {
		CASE(1 + 2 * 3), CASE((1 + 2) * 3), CASE(7 / 2 + (1 << 3) * 3 - 5 % 3), CASE(-7 / 2),
		CASE(10 - 4 - 3), CASE(64 / 4 / 2), CASE(1 << 2 + 1), CASE(0xff & 0x0f | 0x30 ^ 0x11),
		CASE(~5), CASE(2 * -3), CASE(-(4)), CASE(+5), CASE(3 - -2), CASE(((((1)))) + 1),
		CASE(0x7fffffff + 1), CASE(6 & 3 ^ 5 | 8), CASE(100 % 7 * 3 / 2),
	};
	#undef CASE
	for(const Case &c : ints) {
		Result result = compile(shader(std::string("ints[0] = ") + c.text + ";"));
		ASSERT_TRUE(result.ok) << c.text << "\n" << result.log;
		uint32_t value = 0;
		ASSERT_TRUE(stored_constant(result.words, value)) << c.text;
		EXPECT_EQ((int32_t)value, c.value) << c.text;
		// No add, multiply or negate may be left in the module, which shows the whole expression
		// folded instead of being computed at run time.
		EXPECT_EQ(count_opcode(result.words, SpvOpIAdd) + count_opcode(result.words, SpvOpIMul) + count_opcode(result.words, SpvOpSNegate), 0u) << c.text;
	}

	struct FloatCase {
		const char *text;
		float value;
	};
	// Here C++ evaluates the literals as doubles and rounds the result to float once, and the
	// folded constant must match that float exactly.
	#define CASE(X) { #X, (float)(X) }
	const FloatCase floats[] = {
		CASE(1.5 * 2.0 + 0.25), CASE(1.0 / 3.0), CASE(2.0 - 0.5 * 3.0), CASE(-(1.5)), CASE(0.1 + 0.2), CASE(1e3 * 2.5),
	};
	#undef CASE
	for(const FloatCase &c : floats) {
		Result result = compile(shader(std::string("floats[0] = ") + c.text + ";"));
		ASSERT_TRUE(result.ok) << c.text << "\n" << result.log;
		uint32_t bits = 0;
		ASSERT_TRUE(stored_constant(result.words, bits)) << c.text;
		float value;
		// Reinterprets the 32-bit constant word as a float so the comparison is by value.
		memcpy(&value, &bits, sizeof(value));
		EXPECT_EQ(value, c.value) << c.text;
	}
}

// Each operand shape and kind gets its own instruction; implicit conversions and widening come first.
TEST(CompilerExpression, InstructionsPerType) {
	// present lists opcodes that must occur at least once; absent lists opcodes that must not
	// occur anywhere in the module.
	struct Case {
		const char *body;
		std::vector<uint32_t> present;
		std::vector<uint32_t> absent;
	};
	const Case cases[] = {
		{ "f = f * 2;", { SpvOpFMul }, { SpvOpConvertSToF } },
		{ "i = i + u;", { SpvOpBitcast, SpvOpIAdd }, {} },
		{ "f = u + f;", { SpvOpConvertUToF, SpvOpFAdd }, {} },
		{ "d = d + f;", { SpvOpFConvert, SpvOpFAdd }, {} },
		{ "v3 = m3 * v3;", { SpvOpMatrixTimesVector }, {} },
		{ "v3 = v3 * m3;", { SpvOpVectorTimesMatrix }, {} },
		{ "m3 = m3 * m3;", { SpvOpMatrixTimesMatrix }, {} },
		{ "m3 = m3 * f; m3 = f * m3;", { SpvOpMatrixTimesScalar }, { SpvOpFMul } },
		{ "v3 = v3 * f; v3 = f * v3;", { SpvOpVectorTimesScalar }, { SpvOpFMul } },
		{ "v3 = m23 * v4.xy;", { SpvOpMatrixTimesVector, SpvOpVectorShuffle }, {} },
		{ "iv3 = iv3 * 2;", { SpvOpIMul, SpvOpConstantComposite }, { SpvOpCompositeConstruct } },
		{ "v3 = v3 + 1.0;", { SpvOpFAdd, SpvOpConstantComposite }, {} },
		{ "b = b && j > 0; b = b || i < 0;", { SpvOpLogicalAnd, SpvOpLogicalOr, SpvOpSGreaterThan, SpvOpSLessThan }, {} },
		{ "i = i >> 1; u = u >> 1u; i = -8 >> i; u = 0x80000000u >> u;", { SpvOpShiftRightArithmetic, SpvOpShiftRightLogical }, {} },
		{ "i = i << 2u;", { SpvOpShiftLeftLogical }, {} },
		{ "i = i / j; u = u / 3u; i = i % j; u = u % 3u; f = f / g;", { SpvOpSDiv, SpvOpUDiv, SpvOpSMod, SpvOpUMod, SpvOpFDiv }, {} },
		{ "b = f <= g; b = u > 1u; b = f != g; b = i >= j; b = u == 2u; b = b != true;", { SpvOpFOrdLessThanEqual, SpvOpUGreaterThan, SpvOpFUnordNotEqual, SpvOpSGreaterThanEqual, SpvOpIEqual, SpvOpLogicalNotEqual }, {} },
		{ "b = b ^ (i > 0);", { SpvOpLogicalNotEqual }, {} },
		{ "i = i & j | i ^ j;", { SpvOpBitwiseAnd, SpvOpBitwiseOr, SpvOpBitwiseXor }, {} },
		{ "vec3 p = v3, q = v4.xyz; v3 = b ? p : q;", { SpvOpSelect, SpvOpCompositeConstruct }, {} },
		// values read from memory are read on the chosen side only
		{ "v3 = b ? v3 : v4.xyz;", { SpvOpSelectionMerge, SpvOpPhi }, { SpvOpSelect } },
		{ "b = b && ints[0] > 0; b = b || floats[1] < 0.0; b = b ^^ (i > 0);", { SpvOpPhi, SpvOpLogicalNotEqual }, { SpvOpLogicalAnd, SpvOpLogicalOr } },
		{ "v3 = b3 ? v3 : v4.xyz; f = b ? 1.0 : 2; v3 = b ? v3 : f;", { SpvOpSelect }, {} },
		{ "b = b ? b : j > 0 ? true : false;", { SpvOpSelect }, {} },
		{ "f = b ? (b ? f : g) : 1.0;", { SpvOpSelect }, {} },
		{ "v3 = vec3(f.xx, 1.0);", { SpvOpCompositeConstruct }, {} },
		{ "f = v4.y + v3.b + v4.q; f = (v3 + v3).y;", { SpvOpFAdd, SpvOpCompositeExtract }, {} },
		{ "v3 = v4.xxy + v4.xgb;", { SpvOpVectorShuffle }, {} },
		{ "uints[0] = v3.length() + m23.length();", {}, { SpvOpIAdd } },
		{ "ints[0] = ints.length();", {}, { SpvOpArrayLength } },
		{ "i = i++ + j; i = ++i * 2; i = --j; j = i--;", { SpvOpIAdd, SpvOpISub, SpvOpIMul }, {} },
		{ "b = v3 == v4.xyz;", { SpvOpFOrdEqual, SpvOpAll }, {} },
		{ "f = 1;", {}, { SpvOpConvertSToF } },
		{ "v3 = f;", { SpvOpCompositeConstruct }, {} },
		{ "i = -i; i = ~i; b = !b; f = -f; b = !true;", { SpvOpSNegate, SpvOpNot, SpvOpLogicalNot, SpvOpFNegate }, {} },
		{ "u = ~0u; b = !0; i = -(-2); i = +i;", {}, { SpvOpNot, SpvOpLogicalNot, SpvOpSNegate } },
		// a constant vector negated or complemented is a constant; a variable, and a scalar constant that is no literal,
		// keep their instruction
		{ "iv3 = -ivec3(1, 2, 3) + ~ivec3(4); v3 = -vec3(0.0, 1.5, -2.0); v4.xy = -vec2(1.0).yx;", {}, { SpvOpSNegate, SpvOpNot, SpvOpFNegate } },
		{ "uints[0] = -v3.length() + ~m23.length(); v4 = -v4;", { SpvOpSNegate, SpvOpNot, SpvOpFNegate }, {} },
		{ "f = abs (f) + max(f, g); i = i - -j;", { SpvOpExtInst, SpvOpSNegate, SpvOpISub }, {} },
		{ "f = dot(v3, v3); f = normalize(v3).y + (v3 + v3).z; v3 = (v4 * 2.0).xyz;", { SpvOpDot, SpvOpCompositeExtract, SpvOpVectorShuffle }, {} },
		{ "i = int(f) + int(u); f = float(i); v3 = vec3(iv3);", { SpvOpConvertFToS, SpvOpBitcast, SpvOpConvertSToF }, {} },
	};
	// Every case is compiled on its own, so an opcode counted for one body can't come from another
	// body.
	for(const Case &c : cases) {
		Result result = compile(shader(c.body));
		ASSERT_TRUE(result.ok) << c.body << "\n" << result.log;
		for(uint32_t opcode : c.present) EXPECT_NE(count_opcode(result.words, opcode), 0u) << c.body << " opcode " << opcode;
		for(uint32_t opcode : c.absent) EXPECT_EQ(count_opcode(result.words, opcode), 0u) << c.body << " opcode " << opcode;
	}
}

// Comparisons and their reductions, in the order glslangValidator emits them: != is true for a NaN operand, and two
// vectors differ when any component does.
TEST(CompilerExpression, ComparisonsMatchReference) {
	// Only these opcodes are compared; every other instruction is ignored, so the two modules may
	// differ elsewhere.
	const uint32_t watched[] = {
		SpvOpFOrdEqual, SpvOpFUnordEqual, SpvOpFOrdNotEqual, SpvOpFUnordNotEqual, SpvOpFOrdLessThan, SpvOpFOrdGreaterThanEqual,
		SpvOpIEqual, SpvOpINotEqual, SpvOpLogicalEqual, SpvOpLogicalNotEqual, SpvOpAny, SpvOpAll,
	};
	const char *const cases[] = {
		"b = f != g;",
		"b = v3 != v4.xyz;",
		"b = v3 == v4.xyz;",
		"b3 = notEqual(v3, v4.xyz);",
		"b3 = equal(v3, v4.xyz); b = any(notEqual(iv3, ivec3(i)));",
		"f = v3 != v4.xyz ? 1.0 : 2.0;",
		"b = iv3 != ivec3(1, 2, 3) && f < g;",
		"b = d != double(f) || f >= g;",
		"b = b != (i != j);",
	};
	for(const char *body : cases) {
		SCOPED_TRACE(body);
		// The same text, with a version line added, goes to both compilers.
		std::string source = "#version 450\n" + shader(body);
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
		ASSERT_FALSE(reference.empty());
		// Keeps the watched opcodes in module order, so the check covers which comparison and
		// reduction instructions are chosen and the order they come in, e.g. an FUnordNotEqual per
		// component followed by an Any.
		auto sequence = [&](const std::vector<uint32_t> &words) {
			std::vector<uint32_t> ret;
			for(const Instruction &i : instructions(words)) {
				for(uint32_t opcode : watched) {
					if(i.opcode == opcode) ret.push_back(opcode);
				}
			}
			return ret;
		};
		EXPECT_EQ(sequence(result.words), sequence(reference));
	}
}

// Each body is paired with the exact log text it must produce; a body that must compile is paired
// with "<compiled>", as in the nested conditional without parentheses or a doubled unary minus.
TEST(CompilerExpression, Errors) {
	struct Case {
		const char *body, *message;
	};
	const Case cases[] = {
		{ "i = -;", "stack underflow\n" },
		{ "f = b ? b ? f : g : f;", "<compiled>" },
		{ "f = - -f;", "<compiled>" },
		{ "b = !-b;", "invalid operator Negate for b32\n" },
		{ "b = !!b;", "<compiled>" },
		{ "i = -~-i + - --j;", "<compiled>" },
		{ "b = !-i;", "invalid operator LogicalNot for i32\n" },
		{ "i = (j = 1);", "<compiled>" },
		{ "i = (j += 1) * (j <<= 2);", "<compiled>" },
		{ "i = (i + j = 1);", "unknown operator\n" },
		{ "v3 = (v3.xy = v4.xy).xyx;", "can't use a swizzled assignment as a value\n" },
		{ "i = i ~ j;", "unknown operator\n" },
		{ "i = *j;", "unknown operator\n" },
		{ "f = f % g;", "invalid operator Mod for f32 and f32\n" },
		{ "b = b == 1;", "can't convert b32 to i32\n" },
		{ "b = i && j;", "invalid operator LogicalAnd for i32 and i32\n" },
		{ "v3 = v3 + v4;", "invalid operator Add for f32v3 and f32v4\n" },
		{ "m3 = m3 + m4;", "invalid operator Add for f32v3m3 and f32v4m4\n" },
		{ "m3 = m3 % m3;", "invalid operator Mod for f32v3m3 and f32v3m3\n" },
		{ "v4 = m3 * v4;", "invalid operator Mul for f32v3m3 and f32v4\n" },
		{ "f = g.x;", "invalid swizzle size 1\n" },
		{ "f = g.xx.y;", "<compiled>" },
		{ "vec2 w = vec2(1.0); f = w.xq;", "invalid swizzle \"xq\" for f32v2\n" },
		{ "v4 = v4.xyzwx;", "invalid swizzle size 5\n" },
		{ "f = m3.x;", "invalid operator Swizzle for f32v3m3\n" },
		{ "g = f++;", "invalid operator PostIncrement for f32\n" },
		{ "i = (i + j)++;", "invalid target for PostIncrement operator\n" },
		{ "i = 5++;", "invalid operator PostIncrement for unknown\n" },
		{ "uints[0] = gl_GlobalInvocationID.x++;", "invalid target for PostIncrement operator\n" },
		{ "f = floats.size();", "unknown array function size()\n" },
		{ "i = i j;", "invalid expression\n" },
		{ "f = b ? (f : g);", "invalid expression\n" },
		{ "f = b ? (f : g;", "invalid expression\n" },
		{ "f = b ? f;", "invalid expression\n" },
		{ "b = b && ;", "invalid expression\n" },
		{ "b = b ^^ i;", "can't convert b32 to i32\n" },
		{ "f = (f + g;", "invalid expression\n" },
		{ "f = f : g;", "invalid expression\n" },
		{ "f = nothing;", "unexpected \"nothing\"\n" },
		{ "f = .x;", "unexpected '.'\n" },
		{ "f = ;", "invalid expression\n" },
		{ "f = b3 ? f : g;", "invalid operator Select for f32 and f32 with b32v3 condition\n" },
		{ "f = b ? v3 : g;", "can't assign f32v3 to f32\n" },
		{ "f = i ? f : g;", "invalid operator Select for f32 and f32 with i32 condition\n" },
		{ "b = 1;", "invalid value \"1\" for b32\n" },
	};
	// Every case is checked even after one fails, and the failing body is printed beside the
	// message.
	for(const Case &c : cases) EXPECT_EQ(error(shader(c.body)), c.message) << c.body;
}

// Deep nesting of calls in the text is refused instead of exhausting the stack.
TEST(CompilerExpression, NestingIsCapped) {
	// 300 nested calls must be refused with the nesting error, while 40 must compile, so the cap
	// lies between those depths.
	std::string deep = "f = ";
	for(int i = 0; i < 300; i++) deep += "abs(";
	deep += "f";
	for(int i = 0; i < 300; i++) deep += ")";
	deep += ";";
	EXPECT_EQ(error(shader(deep)), "nesting is too deep\n");
	std::string shallow = "f = ";
	for(int i = 0; i < 40; i++) shallow += "abs(";
	shallow += "f";
	for(int i = 0; i < 40; i++) shallow += ")";
	shallow += ";";
	EXPECT_EQ(error(shader(shallow)), "<compiled>");
	// parentheses need no recursion
	std::string parentheses = "f = " + std::string(1000, '(') + "f" + std::string(1000, ')') + ";";
	EXPECT_EQ(error(shader(parentheses)), "<compiled>");
}

// What GLSL forbids though an instruction could be written: a float made an integer without a constructor, a constant
// index outside its array, vector or matrix, and a store to a readonly image.
TEST(CompilerExpression, RefusesWhatGlslForbids) {
	struct Case {
		const char *body, *message;
	};
	// Narrowing to an integer, including through a conditional or a compound assignment, is
	// refused; the explicit constructors and the int to float and int to double assignments in the
	// "<compiled>" case are accepted.
	const Case cases[] = {
		{ "int k = 1.5 * f;", "can't convert f32 to i32\n" },
		{ "i = 1.5;", "can't convert f32 to i32\n" },
		{ "i = -2.5;", "can't convert f32 to i32\n" },
		{ "u = f;", "can't convert f32 to u32\n" },
		{ "i += f;", "can't convert f32 to i32\n" },
		{ "i = d > 0.0 ? 1.0 : 2.0;", "can't convert f32 to i32\n" },
		{ "iv3 = v3;", "can't convert f32v3 to i32v3\n" },
		{ "int k = int(1.5 * f); u = uint(f); f = i; d = i;", "<compiled>" },
		{ "int a[4]; a[4] = 1;", "index 4 is out of range for 4 elements\n" },
		{ "int a[4]; i = a[-1];", "index -1 is out of range for 4 elements\n" },
		{ "ints[8] = 1;", "index 8 is out of range for 8 elements\n" },
		{ "f = v4[4];", "index 4 is out of range for 4 elements\n" },
		{ "v3 = m3[3];", "index 3 is out of range for 3 elements\n" },
		{ "const int n = 2; f = floats[n * 4];", "index 8 is out of range for 8 elements\n" },
		{ "int a[4]; a[3] = 1; ints[7] = a[3]; f = v4[3] + m3[2][2];", "<compiled>" },
	};
	for(const Case &c : cases) EXPECT_EQ(error(shader(c.body)), c.message) << c.body;

	// Binding 0 is readonly and binding 1 is writable; storing to the first is refused, while
	// loading from it and storing to the second compiles.
	const char *const images =
		"layout(local_size_x = 1) in;\n"
		"layout(binding = 0, r32f) uniform readonly image2D source;\n"
		"layout(binding = 1, r32f) uniform image2D target;\n";
	EXPECT_EQ(error(std::string(images) + "void main() { imageStore(source, ivec2(0), vec4(1.0)); }\n"), "can't write to readonly image\n");
	EXPECT_EQ(error(std::string(images) + "void main() { imageStore(target, ivec2(0), imageLoad(source, ivec2(1))); }\n"), "<compiled>");
}
