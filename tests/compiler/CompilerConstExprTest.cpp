// Constant expressions on text: precedence, integer and float arithmetic, constructors and the errors.
#include "CompilerTestUtil.h"

using namespace Velk;
using namespace CompilerTest;

// Evaluates each case in the scope of a compiled shader, which declares the constant N = 4, a
// non-constant global M, and enables the int16 extension so that 16-bit literals such as "32767s"
// are accepted.
TEST(CompilerConstExpr, Values) {
	CompilerTestAccess compiler;
	// The compile has to come first: it fills compiler.scope, which evaluate_constant reads, so
	// that "N * 2" resolves to 8 and "5s" is allowed.
	Result result = compile(compiler, "#extension GL_EXT_shader_explicit_arithmetic_types_int16 : enable\nlayout(local_size_x = 1) in;\nconst int N = 4;\nint M;\nvoid main() { }\n");
	ASSERT_TRUE(result.ok) << result.log;
	struct Case {
		// value is the expected text of the result. A lone literal keeps its spelling, so "0x10"
		// stays "0x10" and "1.5f" keeps its suffix, while folded arithmetic prints in decimal with
		// the result type's suffix, e.g. "7u" or "-3u".
		const char *text, *value;
	};
	// Worked cases: "-7 / 2" truncates toward zero to -3; "1 << 65" gives 2, as if the count were
	// 1; "int16_t(70000)" keeps the low 16 bits, 70000 - 65536 = 4464; "-8 / 2u" turns -8 into
	// 4294967288u and then halves it to 2147483644u.
	const Case cases[] = {
		{ "1 + 2 * 3", "7" }, { "(1 + 2) * 3", "9" }, { "8 >> 1 << 2", "16" }, { "1 | 2 ^ 3 & 4", "3" },
		{ "7 / 2", "3" }, { "-7 / 2", "-3" }, { "-7 % 2", "-1" }, { "~0", "-1" }, { "1 << 65", "2" },
		{ "2 * -3", "-6" }, { "-(2 - 5)", "3" }, { "-(-1)", "1" }, { "+5", "5" },
		{ "1.5 * 2", "3.0" }, { "0x10 + 1", "17" }, { "0x10", "0x10" }, { "1.5f", "1.5f" }, { "7u", "7u" }, { "010 + 1", "9" },
		{ "N * 2", "8" }, { "uint(3)", "3u" }, { "vec2(1.0, 2)", "f32v2(1.0, 2)" }, { "-uint(3)", "-3u" },
		// a scalar constructor of a number converts it, so that arithmetic goes on
		{ "uint(64u) * 8u", "512u" }, { "int(2.75) + 1", "3" }, { "float(3) * 0.5", "1.5" }, { "int(0xffffffffu)", "-1" }, { "uint(-1)", "4294967295u" },
		{ "vec3(1.0, 2.0, 3.0).y", "2.0" },
		{ "true", "true" }, { "bool(2)", "true" }, { "bool(0.0)", "false" }, { "uint(true) + 1u", "2u" },
		{ "9223372036854775807l + 1l", "-9223372036854775808l" }, { "-8 >> 1", "-4" },
		// 64-bit literals keep all their bits; an operand converts to the wider kind from its own
		{ "0xdeadbeefdeadbeeful + 0ul", "16045690984833335023ul" }, { "~0ul", "18446744073709551615ul" }, { "1ul << 63", "9223372036854775808ul" },
		{ "0xffffffff + 0l", "-1l" }, { "4294967295u + 1l", "4294967296l" }, { "-1 + 1ul", "0ul" }, { "0xfffffffffffffff0ul >> 4", "1152921504606846975ul" },
		{ "-16l >> 2", "-4l" }, { "65536 * 65536", "0" }, { "2147483647 + 1", "-2147483648" }, { "int64_t(0xffffffffu)", "4294967295l" },
		// an int beside a uint becomes a uint; a shift keeps its left operand's type
		{ "-8 / 2u", "2147483644u" }, { "-7 % 10u", "9u" }, { "(-64 + 0u) >> 2", "1073741808u" }, { "0x80000000u >> 4", "134217728u" },
		// prefix operators in a row apply from the right
		{ "- -4", "4" }, { "-~1", "2" }, { "~-1", "0" }, { "- - -3", "-3" }, { "2 - -3", "5" }, { "- +2", "-2" },
		{ "~5u", "4294967290u" }, { "-1 >> 1u", "-1" }, { "0u - 1", "4294967295u" }, { "3u * -1", "4294967293u" },
		// 16-bit literals work in 16 bits and widen from their own kind
		{ "32767s + 1s", "-32768s" }, { "0us - 1us", "65535us" }, { "~5s", "-6s" }, { "5s + 1us", "6us" }, { "0x8000s >> 15s", "-1s" },
		{ "-1s + 0u", "4294967295u" }, { "65535us + 1", "65536" }, { "int16_t(70000)", "4464s" }, { "uint16_t(-1)", "65535us" },
	};
	for(const Case &c : cases) {
		// value starts as "<error>", so a case that throws also fails the value check instead of
		// matching an empty string.
		std::string value = "<error>";
		// thrown runs the lambda and returns the exception's message, or "<nothing thrown>" when
		// it returns normally; only then is value assigned.
		std::string message = thrown([&] { value = compiler.evaluate_constant(c.text, &compiler.scope).get(); });
		EXPECT_EQ(message, "<nothing thrown>") << c.text;
		EXPECT_EQ(value, c.value) << c.text;
	}
}

// This shader does not enable the int16 extension, so "5s" is refused, and M is a plain global, so
// it is not a constant.
TEST(CompilerConstExpr, Errors) {
	CompilerTestAccess compiler;
	Result result = compile(compiler, "layout(local_size_x = 1) in;\nint M;\nvoid main() { }\n");
	ASSERT_TRUE(result.ok) << result.log;
	struct Case {
		const char *text, *message;
	};
	// Division errors quote the operands after folding, so "5 % (2 - 2)" reports "0". INT64_MIN /
	// -1 is reported as an overflow, not wrapped. A literal too large for its type is refused and
	// not truncated.
	const Case cases[] = {
		{ "--1", "unknown constant operator --\n" },
		{ "1 ++ 2", "unknown constant operator ++\n" },
		{ "1 < 2", "unknown constant operator\n" },
		{ "*1", "unknown constant operator\n" },
		{ "1.0 % 2", "unknown operator Mod for \"1.0\" and \"2\"\n" },
		{ "vec2(1, 2) + 1", "unknown operator Add for \"f32v2(1, 2)\" and \"1\"\n" },
		{ "~1.5", "unknown operator Not for \"1.5\"\n" },
		{ "M * 2", "\"M\" is not a constant variable\n" },
		{ "", "invalid expression\n" },
		{ "(1", "invalid expression\n" },
		{ "1)", "invalid expression\n" },
		{ "1 2", "invalid expression\n" },
		{ "yes", "unexpected \"yes\"\n" },
		{ "1 / 0", "division by zero in \"1\" and \"0\"\n" },
		{ "5 % (2 - 2)", "division by zero in \"5\" and \"0\"\n" },
		{ "(-9223372036854775807l - 1l) / -1l", "division overflow in \"-9223372036854775808l\" and \"-1l\"\n" },
		{ "4294967296", "integer literal 4294967296 is too large for its type\n" },
		{ "0x10000000000000000ul", "integer literal 0x10000000000000000ul is too large for its type\n" },
		{ "70000s", "integer literal 70000s is too large for its type\n" },
		{ "5s", "integer literal 5s needs the GL_EXT_shader_explicit_arithmetic_types_int16 extension\n" },
	};
	for(const Case &c : cases) {
		// Only the message is checked; whatever evaluate_constant would return is discarded.
		EXPECT_EQ(thrown([&] { compiler.evaluate_constant(c.text, &compiler.scope); }), c.message) << c.text;
	}
}
