// Constants and folding: the words written, one id per value, the fold table and its undefined cases.
#include "CompilerTestUtil.h"

#include <cmath>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Each test gets a new compiler on which create and then clear have run. function is an empty body
// for the opcode helpers; a folded helper call leaves its words empty.
struct Fixture : ::testing::Test {
	CompilerTestAccess compiler;
	Compiler::Function function;
	void SetUp() override {
		compiler.create();
		compiler.clear();
	}
	// operand words of the instruction that made an id in the declaration words
	std::vector<uint32_t> operands(uint32_t id) {
		// Only the declaration words are searched, because constants are declared there.
		std::vector<uint32_t> words(compiler.words.get(), compiler.words.get() + compiler.words.size());
		// Five zero words stand in front as the SPIR-V module header, so instructions() starts
		// decoding at the first real instruction.
		words.insert(words.begin(), 5, 0);
		for(const Instruction &i : instructions(words)) {
			// The opcode range covers the scalar and composite constant instructions. operands[0]
			// is the result type and operands[1] the result id, so the match is made on the id.
			if(i.opcode >= SpvOpConstantTrue && i.opcode <= SpvOpConstantComposite && i.operands.size() >= 2 && i.operands[1] == id) return i.operands;
		}
		// An id that no constant instruction defines gives an empty list, which the callers' size
		// assertions then reject.
		return {};
	}
	uint64_t value(uint32_t id, uint32_t i = 0) {
		const Compiler::Constant *c = compiler.get_constant(id);
		// A non-constant id fails the test here and returns 0 instead of dereferencing null.
		EXPECT_NE(c, nullptr);
		return c ? c->values[i] : 0;
	}
	// Parses text as a constant of the named type, e.g. ("u32v2", "u32v2(1, 2)"); an empty type
	// lets the literal's own text pick it.
	uint32_t constant(const char *type, const char *text) { return compiler.add_constant(String(type), String(text)); }
};

// Constants keep float values as the bit pattern of a double, even for f32, so expectations are
// written as bits(2.0) and so on.
uint64_t bits(double v) {
	uint64_t ret;
	memcpy(&ret, &v, sizeof(ret));
	return ret;
}

Compiler::Constant make(Compiler::Flags flags, std::initializer_list<uint64_t> values) {
	// The component count is the length of the list, e.g. four values for a 2x2 matrix.
	Compiler::Constant ret(flags, (uint32_t)values.size());
	uint32_t i = 0;
	for(uint64_t v : values) ret.values[i++] = v;
	return ret;
}

// Scalar flag sets used to build the folding inputs below.
const Compiler::Flags I32 = Compiler::FlagSigned | Compiler::Flag32 | Compiler::FlagScalar;
const Compiler::Flags U32 = Compiler::FlagUnsigned | Compiler::Flag32 | Compiler::FlagScalar;
const Compiler::Flags I64 = Compiler::FlagSigned | Compiler::Flag64 | Compiler::FlagScalar;
const Compiler::Flags F32 = Compiler::FlagFloat | Compiler::Flag32 | Compiler::FlagScalar;

} // namespace

TEST_F(Fixture, WordsOfScalarConstants) {
	struct Case {
		const char *type, *text;
		std::vector<uint32_t> words;
	};
	// Operands after the type and id are the literal words. A 64-bit value takes two words, low
	// word first, so f64 0.5 is 0 and then its high word. i16 -2 fills the whole word
	// sign-extended, while u16 65535 stays 0xffff.
	const Case cases[] = {
		{ "i32", "-1", { 0xffffffffu } },
		{ "i64", "-1", { 0xffffffffu, 0xffffffffu } },
		{ "f16", "1.0", { 0x3c00u } },
		{ "f32", "0.1", { 0x3dcccccdu } },
		{ "f64", "0.5", { 0u, 0x3fe00000u } },
		{ "u32", "0xffffffff", { 0xffffffffu } },
		{ "u16", "65535", { 0xffffu } },
		{ "i16", "-2", { 0xfffffffeu } },
	};
	for(const Case &c : cases) {
		std::vector<uint32_t> op = operands(constant(c.type, c.text));
		ASSERT_GE(op.size(), 2u) << c.type;
		EXPECT_EQ(std::vector<uint32_t>(op.begin() + 2, op.end()), c.words) << c.type << " " << c.text;
	}
	// OpConstantTrue carries no literal, so only the type and id are present.
	EXPECT_EQ(operands(constant("b32", "true")).size(), 2u);
}

TEST_F(Fixture, EqualValuesShareOneId) {
	// Adding the same type and value a second time must return the first id and append no
	// declaration words, which the unchanged word count checks.
	uint32_t one = compiler.add_constant("f32", bits(1.0));
	size_t size = compiler.words.size();
	EXPECT_EQ(compiler.add_constant("f32", bits(1.0)), one);
	EXPECT_EQ(compiler.words.size(), size);
	// two spellings of one value are one constant
	EXPECT_EQ(constant("f32", "1.0"), constant("f32", "1.00"));
	// values are keyed after wrapping to the type's width
	EXPECT_EQ(compiler.add_constant("u32", 0xffffffffffffffffull), compiler.add_constant("u32", 0xffffffffull));
	// Stored values are wrapped to the type: u32 keeps the low 32 bits, and i32 0x80000000 is
	// sign-extended to 64 bits.
	EXPECT_EQ(value(compiler.add_constant("u32", 0xffffffffffffffffull)), 0xffffffffull);
	EXPECT_EQ(value(compiler.add_constant("i32", 0x80000000ull)), 0xffffffff80000000ull);
}

TEST_F(Fixture, CompositeConstants) {
	// A single value for a vector type is splatted: the three constituent ids are the same id, and
	// the composite has size 3.
	uint32_t v = compiler.add_constant("f32v3", bits(2.0));
	std::vector<uint32_t> op = operands(v);
	ASSERT_EQ(op.size(), 5u);
	EXPECT_EQ(op[2], op[3]);
	EXPECT_EQ(op[3], op[4]);
	EXPECT_EQ(compiler.get_constant(v)->size, 3u);

	// Values fill the matrix column by column: op holds type, id and two column ids, and the
	// second column holds 3.0 and 4.0. Three or five values for four components throw.
	uint32_t m = compiler.add_constant(String("f32v2m2"), make(0, { bits(1.0), bits(2.0), bits(3.0), bits(4.0) }));
	op = operands(m);
	ASSERT_EQ(op.size(), 4u);
	EXPECT_EQ(value(op[3], 1), bits(4.0));
	EXPECT_EQ(thrown([&] { compiler.add_constant(String("f32v2m2"), make(0, { 1, 2, 3 })); }), "not enough arguments for f32v2m2\n");
	EXPECT_EQ(thrown([&] { compiler.add_constant(String("f32v2m2"), make(0, { 1, 2, 3, 4, 5 })); }), "too many arguments for f32v2m2\n");

	// A text composite must name the target type's constructor; "u32(1, 2)" for u32v2 is refused
	// as an invalid value.
	EXPECT_EQ(compiler.get_constant(constant("u32v2", "u32v2(1, 2)"))->values[1], 2u);
	EXPECT_EQ(thrown([&] { constant("u32v3", "u32v3(1, 2)"); }), "not enough arguments for u32v3\n");
	EXPECT_EQ(thrown([&] { constant("u32v2", "u32(1, 2)"); }), "invalid value \"u32(1, 2)\" for u32v2\n");
	EXPECT_EQ(thrown([&] { constant("f32v2", "f32v2(1.0, x)"); }), "invalid value \"f32v2(1.0, x)\" for f32v2\n");
	EXPECT_EQ(thrown([&] { constant("b32", "1"); }), "invalid value \"1\" for b32\n");
	EXPECT_EQ(thrown([&] { constant("f32", "1.0 x"); }), "unexpected \"x\"\n");
	EXPECT_EQ(thrown([&] { constant("f32", ""); }), "invalid value\n");
	// the type of a literal follows its text
	EXPECT_EQ(compiler.get_target_flags(constant("", "2")) & Compiler::FlagKindMask, (uint32_t)Compiler::FlagSigned);
	EXPECT_EQ(compiler.get_target_flags(constant("", "2u")) & Compiler::FlagKindMask, (uint32_t)Compiler::FlagUnsigned);
	EXPECT_EQ(compiler.get_target_flags(constant("", "2.5")) & Compiler::FlagKindMask, (uint32_t)Compiler::FlagFloat);
	EXPECT_EQ(compiler.get_target_flags(constant("", "f32v2(1, 2)")) & Compiler::FlagVectorMask, (uint32_t)Compiler::FlagVector2);
}

// binary and unary return a Constant of size 0 when they do not fold. That happens in undefined
// cases (division by zero, MIN / -1, a shift by at least the width, NaN, out-of-range or
// negative-to-unsigned float conversion) and for opcodes that are left to the device (arithmetic
// shift, SRem, round).
TEST(CompilerConstants, FoldTable) {
	struct Case {
		const char *name;
		Compiler::Constant result;
		int64_t expected;  // ignored when not foldable
		bool foldable;
	};
	// Builders of one-component i32, u32 and f32 constants.
	auto i32 = [](int64_t v) { return make(I32, { (uint64_t)v }); };
	auto u32 = [](uint64_t v) { return make(U32, { v }); };
	auto f = [](double v) { return make(F32, { bits(v) }); };
	const Case cases[] = {
		{ "iadd wraps to width", i32(2147483647).binary(SpvOpIAdd, i32(1)), INT32_MIN, true },
		{ "imul wraps", u32(0x10000).binary(SpvOpIMul, u32(0x10000)), 0, true },
		{ "smod sign of divisor", i32(-7).binary(SpvOpSMod, i32(2)), 1, true },
		{ "sdiv toward zero", i32(-7).binary(SpvOpSDiv, i32(2)), -3, true },
		{ "sdiv by zero", i32(1).binary(SpvOpSDiv, i32(0)), 0, false },
		{ "sdiv overflow", i32(INT32_MIN).binary(SpvOpSDiv, i32(-1)), 0, false },
		{ "smod overflow 64", make(I64, { (uint64_t)INT64_MIN }).binary(SpvOpSMod, make(I64, { ~0ull })), 0, false },
		{ "udiv by zero", u32(5).binary(SpvOpUDiv, u32(0)), 0, false },
		{ "umod", u32(7).binary(SpvOpUMod, u32(4)), 3, true },
		{ "logical shift", u32(0xfffffff0u).binary(SpvOpShiftRightLogical, u32(4)), 0x0fffffff, true },
		{ "logical shift of signed", i32(-8).binary(SpvOpShiftRightLogical, i32(1)), 0x7ffffffc, true },
		{ "shift past width", u32(1).binary(SpvOpShiftLeftLogical, u32(32)), 0, false },
		{ "shift left wraps", u32(0x80000001u).binary(SpvOpShiftLeftLogical, u32(1)), 2, true },
		{ "arithmetic shift not folded", i32(-8).binary(SpvOpShiftRightArithmetic, i32(1)), 0, false },
		{ "srem not folded", i32(7).binary(SpvOpSRem, i32(2)), 0, false },
		{ "not of u32", u32(0).unary(SpvOpNot), 0xffffffff, true },
		{ "bitcast keeps the word", i32(-1).unary(SpvOpBitcast), -1, true },
		{ "ftos truncates", f(-2.7).unary(SpvOpConvertFToS), -2, true },
		{ "ftou", f(3e9).unary(SpvOpConvertFToU), 3000000000ll, true },
		{ "ftos nan", f(NAN).unary(SpvOpConvertFToS), 0, false },
		{ "ftos beyond 64 bits", f(1e30).unary(SpvOpConvertFToS), 0, false },
		{ "ftou negative", f(-1.5).unary(SpvOpConvertFToU), 0, false },
		{ "round not folded", f(1.5).unary(SpvOpExtInst, 1), 0, false },
		{ "snegate wraps to width", i32(INT32_MIN).unary(SpvOpSNegate), INT32_MIN, true },
		{ "snegate of unsigned", u32(1).unary(SpvOpSNegate), 0xffffffff, true },
		{ "snegate of a 64-bit minimum", make(I64, { (uint64_t)INT64_MIN }).unary(SpvOpSNegate), INT64_MIN, true },
		{ "sabs", i32(-5).unary(SpvOpExtInst, 5), 5, true },
		{ "logical not", make(Compiler::FlagBool | Compiler::Flag32 | Compiler::FlagScalar, { 0 }).unary(SpvOpLogicalNot), 1, true },
	};
	for(const Case &c : cases) {
		// A nonzero size means the operation folded; that must agree with foldable.
		EXPECT_EQ(c.result.size != 0, c.foldable) << c.name;
		if(c.foldable && c.result.size != 0) {
			uint64_t expected = (uint64_t)c.expected;
			// Signed results are stored sign-extended, so INT32_MIN compares as a 64-bit negative.
			// Unsigned results keep only their 32 bits, so the expectation is masked to match.
			if(c.result.flags & Compiler::FlagUnsigned) expected &= 0xffffffffull;
			EXPECT_EQ(c.result.values[0], expected) << c.name;
		}
	}
	struct FloatCase {
		const char *name;
		Compiler::Constant result;
		double expected;
	};
	// FMod takes the divisor's sign: -1 - 3 * floor(-1 / 3) = 2. UToF reads 0xffffffff as
	// 4294967295, not -1. Only the first component of the vector product is checked: 1.5 * 2 = 3.
	const FloatCase floats[] = {
		{ "fmod sign of divisor", f(-1.0).binary(SpvOpFMod, f(3.0)), 2.0 },
		{ "fdiv", f(1.0).binary(SpvOpFDiv, f(4.0)), 0.25 },
		{ "stof", i32(-3).unary(SpvOpConvertSToF), -3.0 },
		{ "utof of wrapped", u32(0xffffffffu).unary(SpvOpConvertUToF), 4294967295.0 },
		{ "sqrt", f(4.0).unary(SpvOpExtInst, 31), 2.0 },
		{ "inversesqrt", f(4.0).unary(SpvOpExtInst, 32), 0.5 },
		{ "pow", f(2.0).binary(SpvOpExtInst, f(3.0), 26), 8.0 },
		{ "fabs", f(-0.5).unary(SpvOpExtInst, 4), 0.5 },
		{ "fnegate", f(1.5).unary(SpvOpFNegate), -1.5 },
		{ "vector times scalar", make(F32, { bits(1.5), bits(2.0) }).binary(SpvOpVectorTimesScalar, f(2.0)), 3.0 },
	};
	for(const FloatCase &c : floats) {
		// Asserting a nonzero size first keeps getf64 from reading a constant that did not fold.
		ASSERT_NE(c.result.size, 0u) << c.name;
		EXPECT_EQ(c.result.getf64(0), c.expected) << c.name;
	}
	// a float's negation flips the sign bit alone, as the device's does: of a zero and of a NaN too
	EXPECT_EQ(f(0.0).unary(SpvOpFNegate).values[0], bits(-0.0));
	EXPECT_EQ(f(-0.0).unary(SpvOpFNegate).values[0], bits(0.0));
	EXPECT_EQ(f(NAN).unary(SpvOpFNegate).values[0], bits(NAN) ^ (1ull << 63));
}

// get_redundant_value gives the value that absorbs the operation (x * 0 is 0, x || true is true),
// or -1 when there is none. The left and right checks tell whether this constant can be dropped on
// that side: 0 + x and x + 0 both can, but only x - 0 and x / 1.
TEST(CompilerConstants, RedundantOperands) {
	struct Case {
		uint32_t op;
		Compiler::Constant value;
		int32_t absorbing;
		bool left, right;
	};
	const Case cases[] = {
		{ SpvOpIAdd, make(I32, { 0 }), -1, true, true },
		{ SpvOpISub, make(I32, { 0 }), -1, false, true },
		{ SpvOpFSub, make(F32, { bits(0.0) }), -1, false, true },
		{ SpvOpIMul, make(I32, { 0 }), 0, false, false },
		{ SpvOpIMul, make(I32, { 1 }), -1, true, true },
		{ SpvOpFMul, make(F32, { bits(1.0) }), -1, true, true },
		{ SpvOpFDiv, make(F32, { bits(1.0) }), -1, false, true },
		{ SpvOpLogicalOr, make(0, { 1 }), 1, false, false },
		{ SpvOpLogicalAnd, make(0, { 1 }), -1, true, true },
		{ SpvOpBitwiseAnd, make(I32, { 0 }), 0, false, false },
		{ SpvOpShiftLeftLogical, make(I32, { 0 }), -1, false, true },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(c.value.get_redundant_value(c.op), c.absorbing) << c.op;
		EXPECT_EQ(c.value.is_left_redundant(c.op), c.left) << c.op;
		EXPECT_EQ(c.value.is_right_redundant(c.op), c.right) << c.op;
	}
	// is_uniform holds when every component is equal.
	EXPECT_FALSE(make(I32, { 0, 1 }).is_uniform());
	EXPECT_TRUE(make(I32, { 3, 3 }).is_uniform());
}

TEST_F(Fixture, OpcodeHelpersFold) {
	uint32_t i32 = compiler.add_type("i32");
	uint32_t u32 = compiler.add_type("u32");
	// uint(-1) >> 28u folds to 15, not to a 64-bit remainder
	uint32_t minus_one = compiler.add_unary_opcode(function, SpvOpBitcast, u32, constant("i32", "-1"));
	uint32_t shifted = compiler.add_binary_opcode(function, SpvOpShiftRightLogical, u32, minus_one, constant("u32", "28u"));
	EXPECT_EQ(value(shifted), 15u);
	EXPECT_TRUE(function.words.empty());
	// 2.5 to int folds; 3e9 to int is out of range and is emitted
	EXPECT_EQ(value(compiler.add_cast_opcodes(function, I32, constant("f32", "2.5"))), 2u);
	// 3e9 is beyond the i32 range, so the conversion cannot fold and ConvertFToS is emitted.
	compiler.add_cast_opcodes(function, I32, constant("f32", "3e9"));
	EXPECT_EQ(function.last_opcode, (uint32_t)SpvOpConvertFToS);
	// a bitcast between float and integer is never folded
	compiler.add_unary_opcode(function, SpvOpBitcast, i32, constant("f32", "1.0"));
	EXPECT_EQ(function.last_opcode, (uint32_t)SpvOpBitcast);
	// i32 to f64: one conversion straight to 64 bits (through f32 it would round every int above 2^24)
	uint32_t variable = compiler.num_ids++;
	compiler.add_target(variable, i32, ~0u);
	function.words.clear();
	compiler.add_cast_opcodes(function, Compiler::FlagFloat | Compiler::Flag64 | Compiler::FlagScalar, variable);
	std::vector<uint32_t> body(5, 0);
	body.insert(body.end(), function.words.get(), function.words.get() + function.words.size());
	std::vector<Instruction> list = instructions(body);
	ASSERT_EQ(list.size(), 1u);
	EXPECT_EQ(list[0].opcode, (uint32_t)SpvOpConvertSToF);
	// The result type is f64 itself; add_type returns the id already made for it.
	EXPECT_EQ(list[0].operands[0], compiler.add_type("f64"));
	// Integer to bool is not a conversion that add_cast_opcodes makes, so it throws.
	EXPECT_EQ(thrown([&] { compiler.add_cast_opcodes(function, Compiler::FlagBool | Compiler::Flag32 | Compiler::FlagScalar, variable); }), "can't convert i32 to b32\n");
	// neutral and absorbing operands
	EXPECT_EQ(value(compiler.add_binary_opcode(function, SpvOpIMul, i32, variable, constant("i32", "0"))), 0u);
	EXPECT_EQ(compiler.add_binary_opcode(function, SpvOpIAdd, i32, constant("i32", "0"), variable), variable);
}

// One index into a constant matrix gives the whole column, a constant of the column type; two give a shuffle.
TEST_F(Fixture, ExtractFromConstantComposites) {
	// Six values give three columns of two: (1, 2), (3, 4) and (5, 6). Index 2 selects (5, 6).
	uint32_t matrix = compiler.add_constant(String("f32v2m3"), make(F32, { bits(1.0), bits(2.0), bits(3.0), bits(4.0), bits(5.0), bits(6.0) }));
	Array<uint32_t> index;
	index.append(2u);
	uint32_t column = compiler.add_extract_opcode(function, compiler.add_type("f32v2"), matrix, index);
	EXPECT_STREQ(compiler.get_target_type_name(column).get(), "f32v2");
	ASSERT_NE(compiler.get_constant(column), nullptr);
	EXPECT_EQ(compiler.get_constant(column)->size, 2u);
	EXPECT_EQ(value(column, 0), bits(5.0));
	EXPECT_EQ(value(column, 1), bits(6.0));
	// Four operands (type, id and two constituents) show that the column is declared as its own
	// constant composite.
	EXPECT_EQ(operands(column).size(), 4u);
	index[0] = 1u;
	uint32_t component = compiler.add_extract_opcode(function, compiler.add_type("f32"), column, index);
	EXPECT_EQ(value(component), bits(6.0));
	uint32_t vector = compiler.add_constant(String("f32v3"), make(F32, { bits(7.0), bits(8.0), bits(9.0) }));
	index.clear();
	index.append({ 2u, 0u });
	// Two indices into a vector act as a shuffle: components 2 and 0 of (7, 8, 9) give (9, 7).
	uint32_t pair = compiler.add_extract_opcode(function, compiler.add_type("f32v2"), vector, index);
	EXPECT_EQ(value(pair, 0), bits(9.0));
	EXPECT_EQ(value(pair, 1), bits(7.0));
	// Every extract above folded, so no instruction was written to the body.
	EXPECT_TRUE(function.words.empty());
}

// Static helpers that work from flags alone. An f32 3x3 matrix takes 48 bytes, three columns each
// padded to 16. An f64 4x4 takes 16 * 8 = 128. A vec3 of 16-bit values aligns to 8, like four
// components.
TEST(CompilerConstants, TypeNamesAndLayout) {
	using C = CompilerTestAccess;
	struct Case {
		C::Flags flags;
		const char *name;
	};
	const Case names[] = {
		{ C::FlagFloat | C::Flag32 | C::FlagVector4 | C::FlagComposite, "f32v4" },
		{ C::FlagBool | C::Flag32 | C::FlagScalar, "b32" },
		{ C::FlagFloat | C::Flag32 | C::FlagVector3 | C::FlagColumns4, "f32v3m4" },
		{ C::FlagImage2D | C::FlagImageArray | C::FlagFloat, "image2DArray" },
		{ C::FlagImage2D | C::FlagMultisample | C::FlagTexture | C::FlagFloat, "texture2DMS" },
		{ C::FlagImage2D | C::FlagMultisample | C::FlagImageArray | C::FlagTexture | C::FlagSigned, "texture2DIMSArray" },
		{ C::FlagImage2D | C::FlagImageArray | C::FlagImageDepth | C::FlagTexture | C::FlagSampledImage | C::FlagFloat, "sampler2DArrayShadow" },
		{ C::FlagFloat | C::Flag32 | C::FlagScalar | C::FlagPointer, "f32_ptr" },
		{ 0, "unknown" },
	};
	for(const Case &c : names) EXPECT_STREQ(C::get_type_name(c.flags).get(), c.name) << c.name;
	EXPECT_EQ(C::get_type_components(C::FlagVector3 | C::FlagColumns4), 12u);
	EXPECT_EQ(C::get_type_components(C::FlagScalar), 1u);
	EXPECT_EQ(C::get_type_size(C::Flag32 | C::FlagVector3 | C::FlagColumns3), 48u);
	EXPECT_EQ(C::get_type_size(C::Flag64 | C::FlagVector4 | C::FlagColumns4), 128u);
	EXPECT_EQ(C::get_type_alignment(C::Flag16 | C::FlagVector3), 8u);
	EXPECT_EQ(C::get_type_alignment(C::Flag32 | C::FlagVector2), 8u);
	// 'q' is the fourth of stpq, so it gives 3; letters outside the swizzle sets and upper case
	// give ~0u.
	EXPECT_EQ(C::get_swizzle('q'), 3u);
	EXPECT_EQ(C::get_swizzle('e'), ~0u);
	EXPECT_EQ(C::get_swizzle('X'), ~0u);
}

TEST_F(Fixture, TypesAndImages) {
	uint32_t v4 = compiler.add_type("f32v4");
	// Types are deduplicated by name, and samplerShadow yields the same id as sampler.
	EXPECT_EQ(compiler.add_type("f32v4"), v4);
	EXPECT_EQ(compiler.add_type("samplerShadow"), compiler.add_type("sampler"));
	compiler.add_type("f64v3");
	compiler.add_type("i16");
	compiler.add_type("u64v2");
	// Adding 64-bit float, 16-bit and 64-bit integer types records their capabilities.
	for(uint32_t capability : { SpvCapabilityFloat64, SpvCapabilityInt16, SpvCapabilityInt64 }) EXPECT_TRUE(compiler.capabilities.find(capability));
	// add_type takes the internal names such as i32, so the GLSL name int is refused.
	EXPECT_EQ(thrown([&] { compiler.add_type("int"); }), "can't add int type\n");
	EXPECT_EQ(thrown([&] { compiler.add_image(String("image2DI"), 33); }), "invalid format 33 for image2DI image\n");
	// Format 33 is refused for the signed-integer image but accepted for the unsigned one without
	// adding the extended-formats capability; format 6 does add it.
	compiler.add_image(String("image2DU"), 33);
	EXPECT_FALSE(compiler.capabilities.find(SpvCapabilityStorageImageExtendedFormats));
	compiler.add_image(String("image2D"), 6);
	EXPECT_TRUE(compiler.capabilities.find(SpvCapabilityStorageImageExtendedFormats));
	// a multisampled storage image needs its capability as a type; a sampled one does not
	compiler.add_type("texture2DMS");
	EXPECT_FALSE(compiler.capabilities.find(SpvCapabilityStorageImageMultisample));
	compiler.add_image(String("image2DMS"), ~0u);
	EXPECT_TRUE(compiler.capabilities.find(SpvCapabilityStorageImageMultisample));
	uint32_t shadow = compiler.add_type("sampler2DShadow");
	EXPECT_TRUE(compiler.get_target_flags(shadow) & Compiler::FlagImageDepth);
	EXPECT_TRUE(compiler.get_target_flags(shadow) & Compiler::FlagSampledImage);
	// a type made from an image's flags is that very image
	uint32_t image = compiler.add_type("texture2DIMSArray");
	// The flags of an image type map back to that same id, not to a new type.
	EXPECT_EQ(compiler.add_type(compiler.get_target_flags(image)), image);
	const char *text = " [ 2 * 3 ] x";
	// parse_array_length evaluates the bracketed constant and moves text past it and the spaces
	// after it. Empty brackets give 0, and no bracket at all gives ~0u.
	EXPECT_EQ(compiler.parse_array_length(text, &compiler.scope), 6u);
	EXPECT_STREQ(text, "x");
	text = "[] y";
	EXPECT_EQ(compiler.parse_array_length(text, &compiler.scope), 0u);
	text = "z";
	EXPECT_EQ(compiler.parse_array_length(text, &compiler.scope), ~0u);
}
