// Conditions of the if and ifdef directives and macro expansion, on a shader state.
#include <gtest/gtest.h>

#include <string>

#include "shader/ShaderState.h"

using namespace Velk;

namespace {

using State = ShaderFront::State;

// The value every invalid case expects: evaluate_if returns it for a malformed condition, while a
// 0 or 1 result is the condition's truth.
constexpr uint32_t Invalid = ~0u;

// Returns the text of a thrown String, or a marker that can never equal an expected message, so a
// call that does not throw fails the comparison visibly; exceptions of other types pass through.
std::string thrown(const std::function<void()> &f) {
	try {
		f();
	} catch(const String &message) {
		return message.get();
	}
	return "<nothing thrown>";
}

struct ConditionCase {
	const char *text;
	uint32_t result;
};

TEST(ShaderStateExpr, IfConditions) {
	// Results are 0 or 1 for any nonzero value ("7" gives 1). Binary operators group from the
	// left: 10 - 2 - 3 is (10 - 2) - 3 = 5, not 10 - (-1) = 11. && binds tighter than ||, so "1 ||
	// 0 && 0" is 1 || 0. A leading 0 reads octal. Arithmetic wraps at 32 bits: 65536 * 65536 is 0.
	const ConditionCase cases[] = {
		{ "1 + 2 * 3 == 7", 1 },
		{ "(1 + 2) * 3 == 9", 1 },
		{ "10 - 2 - 3 == 5", 1 },
		{ "100 / 10 / 5 == 2", 1 },
		{ "!0 && 2", 1 },
		{ "!1 || 0", 0 },
		{ "1 < 2 && 2 <= 2 && 3 > 2 && 3 >= 3 && 1 != 2", 1 },
		{ "2 < 1 || 1 > 2 || 3 <= 2 || 2 >= 3 || 1 == 2", 0 },
		{ "1 || 0 && 0", 1 },
		{ "1 == 1 == 1", 1 },
		{ "0", 0 },
		{ "7", 1 },
		{ "010 == 8", 1 },
		{ "3 / 2", 1 },
		{ "3 / 2 == 1", 1 },
		{ "2147483647 + 1 < 0", 1 },
		{ "65536 * 65536 == 0", 1 },
		{ "5u == 5", 1 },
		{ "X > 3", 1 },
		{ "X * 2 == 8", 1 },
		{ "defined(X)", 1 },
		{ "defined ( X ) && !defined(Y)", 1 },
		{ "Y", 0 },
		{ "Y == 0", 1 },
		{ "Z", 1 },
		{ "H == 16", 1 },
		{ "M / 2 == 3 - 6", 1 },
		{ "M < 0", 1 },
		{ "E == 0", 1 },
		{ "F", 1 },
		{ "((((1))))", 1 },
		// invalid forms
		{ "", Invalid },
		{ "   ", Invalid },
		{ "!!1", Invalid },
		{ "-1", Invalid },
		{ "1 - -1", Invalid },
		{ "1 2", Invalid },
		{ "(1", Invalid },
		{ "1)", Invalid },
		{ "()", Invalid },
		{ "1 +", Invalid },
		{ "1 & 1", Invalid },
		{ "1 | 1", Invalid },
		{ "1 = 1", Invalid },
		{ "1 ! 1", Invalid },
		{ "defined X", Invalid },
		{ "defined(X", Invalid },
		{ "defined(1)", Invalid },
		{ "0x10 == 16", Invalid },
		{ "1 // one", Invalid },
		{ "F(1)", Invalid },
		{ "1 / 0", Invalid },
		{ "-2147483647 - 1 / -1", Invalid },
		{ "N / -1", Invalid },
		{ "N / 0", Invalid },
	};
	State state;
	// Z reaches 4 through X. A hex value is accepted inside a macro though "0x10" is rejected in
	// the condition text. E's empty value reads as 0, and N holds the lowest 32-bit integer, so N
	// / -1 has no 32-bit result.
	ASSERT_TRUE(state.set_macros("X=4;Z=X;H=0x10;M=-7;E=;F(a)=3;N=-2147483648"));
	for(const ConditionCase &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(state.evaluate_if(c.text), c.result);
	}
	// M / 2 truncates toward zero
	ASSERT_TRUE(state.set_macro("Q", "-3"));
	// Q carries -3 because a leading minus is invalid in a condition; -7 / 2 gives -3, where
	// rounding down would give -4.
	EXPECT_EQ(state.evaluate_if("M / 2 == Q"), 1u);
	// The lowest integer halved is -1073741824, spelled as a subtraction for the same reason.
	EXPECT_EQ(state.evaluate_if("N / 2 == 0 - 1073741824"), 1u);
	// The message is the reason and a line feed, then the text left from the character that could
	// not be read.
	EXPECT_EQ(thrown([&] { state.evaluate_if("1 + $"); }), "can't read name\n$\n");
	// ?: is not among the operators, so reading stops at the '?'.
	EXPECT_EQ(thrown([&] { state.evaluate_if("1 ? 2 : 3"); }), "can't read name\n? 2 : 3\n");
}


// A macro whose value is no single integer stands for its text, read in its place as cpp reads it: a parenthesised
// value, an expression (its operators bind with those around it), a chain of names; a value that leads back to its
// own name, or a float, leaves no integer condition.
TEST(ShaderStateExpr, MacroValuesReadAsTheirText) {
	const ConditionCase cases[] = {
		{ "W > 32", 1 },
		{ "W == 64 && W * 2 == 128", 1 },
		{ "TWO * 2 == 3", 1 },
		{ "(TWO) * 2 == 4", 1 },
		{ "A == 5", 1 },
		{ "A + 1 == 6", 1 },
		{ "NEG < 0", 1 },
		{ "EMPTY == 0", 1 },
		{ "WITH_U == 64", 1 },
		{ "defined(A) && !defined(Q)", 1 },
		{ "SELF", Invalid },
		{ "LOOP", Invalid },
		{ "FLOAT", Invalid },
	};
	State state;
	// Values are substituted as text: TWO * 2 reads 1 + 1 * 2 = 3, while (TWO) * 2 reads (1 + 1) *
	// 2 = 4.
	ASSERT_TRUE(state.set_macros("W=(64);TWO=1 + 1;A=B;B=5;NEG=0 - 7;EMPTY=;WITH_U=64u;SELF=SELF;LOOP=LOOP + 1;FLOAT=1.0"));
	for(const ConditionCase &c : cases) {
		SCOPED_TRACE(c.text);
		// Starting from Invalid lets a thrown message count as an invalid result, since these
		// cases may throw rather than return.
		uint32_t result = Invalid;
		try {
			result = state.evaluate_if(c.text);
		} catch(const String &) {
		}
		EXPECT_EQ(result, c.result);
	}
}
TEST(ShaderStateExpr, IfdefConditions) {
	// Each name reads 1 when defined and 0 when not; "defined" alone is just another undefined
	// name.
	const ConditionCase cases[] = {
		{ "A", 1 },
		{ "B", 0 },
		{ "!B", 1 },
		{ "A && B", 0 },
		{ "A || B", 1 },
		{ "!(A && B)", 1 },
		{ "A || !B", 1 },
		{ "!A || B", 0 },
		{ "B || B || A", 1 },
		{ "A && A && !B && (B || A)", 1 },
		{ "defined", 0 },
		{ "A B", Invalid },
		{ "!!A", Invalid },
		{ "A &", Invalid },
		{ "A | B", Invalid },
		{ "A !", Invalid },
		{ "(A", Invalid },
		{ "A)", Invalid },
		{ "", Invalid },
		{ "&& A", Invalid },
	};
	State state;
	ASSERT_TRUE(state.set_macros("A"));
	for(const ConditionCase &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(state.evaluate_ifdef(c.text), c.result);
	}
	// A number is not a name, so ifdef conditions reject it by throwing rather than returning
	// Invalid.
	EXPECT_EQ(thrown([&] { state.evaluate_ifdef("1"); }), "can't read name\n1\n");
	// Comments are not stripped, so the text from "//" is left unread.
	EXPECT_EQ(thrown([&] { state.evaluate_ifdef("A // x"); }), "can't read name\n// x\n");
}

TEST(ShaderStateExpr, LongConditionsOutgrowTheStacks) {
	State state;
	ASSERT_TRUE(state.set_macros("A"));
	std::string sum = "0", names = "B", nested;
	// 0 + 1 + ... + 300 = 300 * 301 / 2 = 45150, and 300 opening parentheses are prepended before
	// the 1.
	for(int i = 1; i <= 300; i++) {
		sum += " + " + std::to_string(i);
		names += " || B";
		nested = "(" + nested;
	}
	nested += "1";
	for(int i = 0; i < 300; i++) nested += ")";
	EXPECT_EQ(state.evaluate_if((sum + " == 45150").c_str()), 1u);
	EXPECT_EQ(state.evaluate_if(nested.c_str()), 1u);
	EXPECT_EQ(state.evaluate_ifdef(names.c_str()), 0u);
	EXPECT_EQ(state.evaluate_ifdef((names + " || A").c_str()), 1u);
}

struct ExpandCase {
	const char *text;
	const char *expected;			// expansion, or the thrown message
	// Counts the input characters read, leading spaces included: "  F(1, 2) tail" reads 9.
	uint32_t consumed;				// 0 when it throws
};

TEST(ShaderStateExpr, EvaluateMacroExpandsOneInvocation) {
	State state;
	ASSERT_TRUE(state.set_macros("F(a,b)=a+b;G(x)=[x];O=F(1,O);S(a)=#a;C(a,b)=a ## b;T(a)=# a;SELF=SELF;E()=e;"
		"Q(a)='a' \"a\" a;L(a)=(a)"));
	// O=F(1,O) expands to 1+O without expanding the inner O again. S quotes its argument and
	// escapes the quotes inside it. ## joins the arguments, but "# a" with a space stays as
	// written. Quoted 'a' and "a" in Q's value are not replaced.
	const ExpandCase cases[] = {
		{ "F(1, 2)", "1+2", 7 },
		{ "  F(1, 2) tail", "1+2", 9 },
		{ "F(1,)", "1+", 5 },
		{ "F(,)", "+", 4 },
		{ "F(G(1), (2, 3))", "[1]+(2, 3)", 15 },
		{ "F(\"a,b\", ',')", "\"a,b\"+','", 13 },
		{ "O", "1+O", 1 },
		{ "S(\"x\")", "\"\\\"x\\\"\"", 6 },
		{ "S(a b)", "\"a b\"", 6 },
		{ "C(x, y)", "xy", 7 },
		// arguments are expanded before they are joined
		{ "C(F, (1,2))", "can't get \"F\" macro arguments\n", 0 },
		{ "C(O, 2)", "1+O2", 7 },
		{ "T(x)", "# x", 4 },
		{ "SELF", "SELF", 4 },
		// an empty parameter list makes a macro called without arguments, as in GLSL
		{ "E()", "e", 3 },
		{ "E( ) tail", "e", 4 },
		{ "Q(1)", "'a' \"a\" 1", 4 },
		{ "L(a\nb)", "(a\nb)", 6 },
		{ "F (1, 2)", "can't get \"F\" macro arguments\n", 0 },
		{ "F", "can't get \"F\" macro arguments\n", 0 },
		{ "F(1)", "invalid number of \"F\" macro arguments\n", 0 },
		{ "F()", "invalid number of \"F\" macro arguments\n", 0 },
		{ "F(1,2,3)", "invalid number of \"F\" macro arguments\n", 0 },
		{ "missing", "can't get \"missing\" macro\n", 0 },
	};
	for(const ExpandCase &c : cases) {
		SCOPED_TRACE(c.text);
		// Starting out with "<" checks that evaluate_macro appends to the text rather than
		// replacing it.
		String out("<");
		if(c.consumed == 0) {
			EXPECT_EQ(thrown([&] { state.evaluate_macro(c.text, out); }), c.expected);
			continue;
		}
		EXPECT_EQ(state.evaluate_macro(c.text, out), c.consumed);
		EXPECT_EQ(std::string(out.get()), std::string("<") + c.expected);
	}
}

TEST(ShaderStateExpr, EvaluateMacrosExpandsAText) {
	State state;
	ASSERT_TRUE(state.set_macros("A=B;B=1;F(x)=x*A;N=2;_N=3;A1=4"));
	const ExpandCase cases[] = {
		{ "A + F(N) - F(F(2))", "1 + 2*1 - 2*1*1", 1 },
		{ "\"A\" 'A' A1 1A N_ _N x.N", "\"A\" 'A' 4 1A N_ 3 x.2", 1 },
		{ "", "", 1 },
	};
	for(const ExpandCase &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_STREQ(state.evaluate_macros(c.text).get(), c.expected);
	}
	EXPECT_EQ(thrown([&] { state.evaluate_macros("F + 1"); }), "can't get \"F\" macro arguments\n");
	// An unterminated string throws, with the unread text after the reason.
	EXPECT_EQ(thrown([&] { state.evaluate_macros("\"open"); }), "can't read string\n\"open\n");
}

TEST(ShaderStateExpr, CyclesStopAtTheMacroBeingExpanded) {
	State state;
	// A macro is not expanded again inside its own expansion: A gives B+1, then B gives A*2, where
	// A stays, so the result is A*2+1.
	ASSERT_TRUE(state.set_macros("A=B+1;B=A*2;F(x)=F(x+1);G(x)=H(x);H(x)=G(x)-1;I(x)=x;J=I(J)"));
	EXPECT_STREQ(state.evaluate_macros("A").get(), "A*2+1");
	EXPECT_STREQ(state.evaluate_macros("B").get(), "B+1*2");
	EXPECT_STREQ(state.evaluate_macros("F(1)").get(), "F(1+1)");
	EXPECT_STREQ(state.evaluate_macros("G(2)").get(), "G(2)-1");
	EXPECT_STREQ(state.evaluate_macros("J").get(), "J");
	// arguments are expanded outside the macro they are passed to
	EXPECT_STREQ(state.evaluate_macros("I(I(I(3)))").get(), "3");
}

} // namespace
