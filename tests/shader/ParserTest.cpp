// Text scanners: consumed counts, appended text and the thrown messages.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "compiler/Parser.h"

using namespace Velk;

namespace {

// Wraps a scanner as a callable that takes the input text and the output string and returns the
// number of input bytes consumed. This lets one table drive every reader.
typedef std::function<uint32_t(const char*, String&)> Reader;

// One row of the table: the reader, its input, the text it must leave in the output string, and
// the count it must return. name tags the row in failure messages.
struct ReadCase {
	const char *name;
	Reader reader;
	const char *text;
	const char *expected;
	uint32_t consumed;
};

// A row for a scanner that is run on text. message is the exact text thrown() must return, so
// "<nothing thrown>" marks a scan that has to succeed.
struct ErrorCase {
	const char *name;
	std::function<void(const char*)> scan;
	const char *text;
	const char *message;
};

// Runs f and returns the text of a thrown String; any other exception type passes through to the
// test. The "<nothing thrown>" text lets success and each failure be checked with one string
// comparison.
std::string thrown(const std::function<void()> &f) {
	try {
		f();
	} catch(const String &message) {
		return message.get();
	}
	return "<nothing thrown>";
}

// Each factory binds one Parser call into a Reader. The factories that take flags capture them by
// value, so the lambdas stay valid after the factory returns.
Reader name() { return [](const char *s, String &d) { return Parser::readName(s, d); }; }
Reader decimal() { return [](const char *s, String &d) { return Parser::readDecimal(s, d); }; }
Reader hexadecimal() { return [](const char *s, String &d) { return Parser::readHexadecimal(s, d); }; }
Reader floating() { return [](const char *s, String &d) { return Parser::readFloat(s, d); }; }
Reader number() { return [](const char *s, String &d) { return Parser::readNumber(s, d); }; }
Reader string(bool verbatim) { return [=](const char *s, String &d) { return Parser::readString(s, d, verbatim); }; }
Reader symbol(bool verbatim) { return [=](const char *s, String &d) { return Parser::readSymbol(s, d, verbatim); }; }
Reader line(bool join) { return [=](const char *s, String &d) { return Parser::readLine(s, d, join); }; }
// A null delimiters pointer selects the readToken call without a delimiter set. So the "token" row
// checks the default, and "token delimiter" checks an explicit "(," set, where "abc(d)" stops at
// the parenthesis.
Reader token(const char *delimiters) {
	return [=](const char *s, String &d) { return delimiters ? Parser::readToken(s, d, delimiters) : Parser::readToken(s, d); };
}
Reader region(char open, char close, bool keep) {
	return [=](const char *s, String &d) { return Parser::readRegion(s, d, open, close, keep); };
}

} // namespace

// Counts include the spaces skipped before the value: "  _a1+b" consumes 5, which is two spaces
// plus the three bytes of the name. Each reader stops at the first byte that can't continue the
// value. So "7uL" yields "7u" with 2 consumed, while "7UL" keeps all three. readHexadecimal writes
// a "0X" prefix as "0x", but readNumber copies it as written.
TEST(Parser, ReadersAppendAndCount) {
	const ReadCase cases[] = {
		{ "name", name(), "  _a1+b", "_a1", 5 },
		{ "name extra", [](const char *s, String &d) { return Parser::readName(s, d, "."); }, "a.b.c x", "a.b.c", 5 },
		{ "decimal sign", decimal(), "- 12u;", "-12u", 5 },
		{ "decimal uL", decimal(), "7uL", "7u", 2 },
		{ "decimal UL", decimal(), "7UL", "7UL", 3 },
		{ "decimal us", decimal(), "+3us", "+3us", 4 },
		{ "hex upper prefix", hexadecimal(), "0X1fUL", "0x1fUL", 6 },
		{ "hex no prefix", hexadecimal(), "ff;", "ff", 2 },
		{ "hex zero", hexadecimal(), "0", "0", 1 },
		{ "number hex as written", number(), "0X1f", "0X1f", 4 },
		{ "number hex-like zero", number(), "0xg", "0", 1 },
		{ "number half", number(), "1.5e-3hf", "1.5e-3hf", 8 },
		{ "number bare exponent", number(), "1e", "1e", 2 },
		{ "number mixed suffix", number(), "2.0Hf", "2.0", 3 },
		{ "number int suffix", number(), "42u+1", "42u", 3 },
		{ "number dot", number(), ".5f)", ".5f", 3 },
		{ "number negative", number(), " - 0x10", "-0x10", 7 },
		{ "float int", floating(), "12;", "12", 2 },
		{ "float lf", floating(), "3.25LF", "3.25LF", 6 },
		{ "float exp sign", floating(), "1E+5f", "1E+5f", 5 },
		{ "string decoded", string(false), "\"a\\tb\"", "a\tb", 6 },
		{ "string escaped quote", string(false), " \"x\\\"y\" z", "x\"y", 7 },
		{ "string verbatim", string(true), "\"a\\\"b\"", "\"a\\\"b\"", 6 },
		{ "symbol decoded", symbol(false), "'\\n'", "\n", 4 },
		{ "symbol verbatim", symbol(true), "'\\''", "'\\''", 4 },
		{ "line plain", line(false), "\n  ab\r\ncd", "ab", 6 },
		{ "line joined", line(true), " \n  ab\\\ncd\r\nx", "ab\ncd", 11 },
		{ "token", token(nullptr), "  abc(d) e", "abc(d)", 8 },
		{ "token delimiter", token("(,"), "  abc(d) e", "abc", 5 },
		{ "token lone delimiter", token("(,"), " (d", "(", 2 },
		{ "region parentheses", region('(', ')', false), "( a, (b) ) x", "a, (b) ", 10 },
		{ "region keep", region('(', ')', true), "(a(b)) x", "(a(b))", 6 },
		{ "region unclosed", region('(', ')', false), "(a", "a", 2 },
		{ "region to semicolon", region(0, ';', false), "x(1;2); y", "x(1;2)", 6 },
		{ "region comma strings", region(0, ',', false), "f(\"a,\"), ','", "f(\"a,\")", 7 },
		{ "region comments", region(0, ';', false), "a // c;\n /*/;*/ b;", "a // c;\n /*/", 12 },
		{ "region braces", region('{', '}', false), "{ a { b } } c", "a { b } ", 11 },
		{ "region to end", region(0, 0, false), "  a;b", "a;b", 5 },
	};
	// Each row gets a fresh out, so the expected text is only what that reader wrote. A throw
	// becomes a mismatch against "<nothing thrown>" instead of ending the loop.
	for(const ReadCase &c : cases) {
		String out;
		uint32_t consumed = 0;
		std::string error = thrown([&] { consumed = c.reader(c.text, out); });
		EXPECT_EQ(error, "<nothing thrown>") << c.name;
		EXPECT_STREQ(out.get(), c.expected) << c.name;
		EXPECT_EQ(consumed, c.consumed) << c.name;
	}
}

// With true as the third argument, the reader appends to what out already holds, so "x" becomes
// "xabc". Without it, the reader replaces the contents and only "def" remains.
TEST(Parser, ReadersAppendWhenAsked) {
	String out("x");
	Parser::readName("abc", out, true);
	EXPECT_STREQ(out.get(), "xabc");
	Parser::readName("def", out);
	EXPECT_STREQ(out.get(), "def");
}

// Messages name the action, then echo the input from the point of failure up to the next line
// feed. For example, " 1abc\n2" reports "1abc": the leading space is skipped and the "2" line is
// dropped. Region rows also check the balance of the other bracket pairs inside, and "<a>>" shows
// that a stray closing symbol after the region is no error.
TEST(Parser, Errors) {
	const ErrorCase cases[] = {
		{ "name", [](const char *s) { String d; Parser::readName(s, d); }, " 1abc\n2", "can't read name\n1abc\n" },
		{ "skip name", [](const char *s) { Parser::skipName(s); }, "+x", "can't skip name\n+x\n" },
		{ "decimal", [](const char *s) { String d; Parser::readDecimal(s, d); }, "- x", "can't read decimal\n- x\n" },
		{ "hexadecimal", [](const char *s) { Parser::skipHexadecimal(s); }, "0xg", "can't skip hexadecimal\n0xg\n" },
		{ "float", [](const char *s) { String d; Parser::readFloat(s, d); }, ".e", "can't read float\n.e\n" },
		{ "number", [](const char *s) { Parser::skipNumber(s); }, "-", "can't skip number\n-\n" },
		{ "string escape", [](const char *s) { String d; Parser::readString(s, d); }, "\"a\\qb\"", "can't read string\n\"a\\qb\"\n" },
		{ "string newline", [](const char *s) { Parser::skipString(s); }, "\"ab\ncd\"", "can't skip string\n\"ab\n" },
		{ "string end", [](const char *s) { String d; Parser::readString(s, d, true); }, "\"ab", "can't read string\n\"ab\n" },
		{ "symbol", [](const char *s) { Parser::skipSymbol(s); }, "x'", "can't skip symbol\nx'\n" },
		{ "region open", [](const char *s) { String d; Parser::readRegion(s, d, '(', ')'); }, "a)", "can't read '(' to ')' region\na)\n" },
		{ "region braces", [](const char *s) { String d; Parser::readRegion(s, d, '(', ')'); }, "( a } )", "invalid count of '{' and '}' symbols\n( a } )\n" },
		{ "region parentheses", [](const char *s) { String d; Parser::readRegion(s, d, 0, ';'); }, "a);", "invalid count of '(' and ')' symbols\na);\n" },
		{ "region pairs", [](const char *s) { String d; Parser::readRegion(s, d, '<', '>'); }, "<a>>", "<nothing thrown>" },
		{ "region literal", [](const char *s) { String d; Parser::readRegion(s, d, 0, ';'); }, "a \"b;", "can't read string\n\"b;\n" },
		{ "expect", [](const char *s) { Parser::expectSymbol(s, ';'); }, "\n\n", "expecting ';'\n" },
		{ "expect newline", [](const char *s) { Parser::expectSymbol(s, '\n'); }, " x\n", "expecting '\n'\n" },
	};
	for(const ErrorCase &c : cases) {
		EXPECT_EQ(thrown([&] { c.scan(c.text); }), c.message) << c.name;
	}
}

// The lines counter is added to, not reset: starting at 5, skipSpaces passes two line feeds and
// leaves 7. Expecting '\n' returns 2 but counts no line, so the expected line feed itself isn't
// counted. skipLine stops before the line feed that ends the line: 5 bytes when the backslash
// continuation is followed, 3 when it isn't.
TEST(Parser, SymbolsAndLines) {
	uint32_t lines = 0;
	EXPECT_EQ(Parser::expectSymbol("  \n;", ';', lines), 4u);
	EXPECT_EQ(lines, 1u);
	lines = 0;
	EXPECT_EQ(Parser::expectSymbol(" \n", '\n', lines), 2u);
	EXPECT_EQ(lines, 0u);
	lines = 5;
	EXPECT_EQ(Parser::skipSpaces(" \n\t\n\rx", lines), 5u);
	EXPECT_EQ(lines, 7u);
	EXPECT_EQ(Parser::getSymbol(" \n x"), 'x');
	EXPECT_EQ(Parser::getSymbol("  "), 0);
	EXPECT_EQ(Parser::skipLines("a\nb\nc", 2), 4u);
	EXPECT_EQ(Parser::skipLines("abc", 5), 3u);
	EXPECT_EQ(Parser::skipLines("a\nb", 0), 0u);
	EXPECT_EQ(Parser::skipLine(" a\\\nb\nc", true), 5u);
	EXPECT_EQ(Parser::skipLine(" a\\\nb\nc", false), 3u);
	EXPECT_EQ(Parser::skipToken("  ab cd"), 4u);
	EXPECT_EQ(Parser::skipString(" \"a\\\"b\";"), 7u);
	EXPECT_EQ(Parser::skipSymbol("'a';"), 3u);
}

// Unsuffixed integers count as signed, including the hex "0x1e", where the e is a digit, not an
// exponent. A leading minus outweighs a u suffix, as in "-3u". Floats are neither signed nor
// unsigned.
TEST(Parser, NumberClasses) {
	struct Case {
		const char *text;
		bool number, floating, is_signed, is_unsigned;
	};
	const Case cases[] = {
		{ "-3u", true, false, true, false },
		{ "3u", true, false, false, true },
		{ "1e5", true, true, false, false },
		{ "-.5", true, true, false, false },
		{ "0x1Fu", true, false, false, true },
		{ " - 7", true, false, true, false },
		{ "0x1e", true, false, true, false },
		{ "2.", true, true, false, false },
		{ ".x", false, false, false, false },
		{ "x1", false, false, false, false },
		{ "+", false, false, false, false },
		{ "-2U", true, false, true, false },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(Parser::isNumber(c.text), c.number) << c.text;
		EXPECT_EQ(Parser::isFloat(c.text), c.floating) << c.text;
		EXPECT_EQ(Parser::isSigned(c.text), c.is_signed) << c.text;
		EXPECT_EQ(Parser::isUnsigned(c.text), c.is_unsigned) << c.text;
	}
}

// The UTF-8 mark and both UTF-16 marks are accepted; two of the three UTF-8 mark bytes are not.
TEST(Parser, ByteOrderMarks) {
	String out;
	EXPECT_TRUE(Parser::isBom("\xef\xbb\xbf" "abc"));
	EXPECT_TRUE(Parser::isBom("\xff\xfe"));
	EXPECT_TRUE(Parser::isBom("\xfe\xff"));
	EXPECT_FALSE(Parser::isBom("\xef\xbb" "a"));
	EXPECT_FALSE(Parser::isBom("abc"));

	// The returned count includes the mark, so three mark bytes plus "abc" give 6. With ~0u as the
	// size, these rows read up to the terminating zero byte.
	EXPECT_EQ(Parser::readBom("\xef\xbb\xbf" "abc", ~0u, out), 6u);
	EXPECT_STREQ(out.get(), "abc");

	// U+0041 and U+20AC, little then big endian, each followed by a zero unit
	const char le[] = "\xff\xfe\x41\x00\xac\x20\x00\x00";
	// The UTF-16 units are converted to UTF-8: "A", then the three-byte euro sign. The count of 6
	// covers the two-byte mark and the two two-byte units, but not the zero unit.
	EXPECT_EQ(Parser::readBom(le, sizeof(le) - 1, out), 6u);
	EXPECT_STREQ(out.get(), "A\xe2\x82\xac");
	const char be[] = "\xfe\xff\x00\x41\x20\xac\x00\x00";
	EXPECT_EQ(Parser::readBom(be, sizeof(be) - 1, out), 6u);
	EXPECT_STREQ(out.get(), "A\xe2\x82\xac");

	EXPECT_EQ(Parser::readBom("plain", ~0u, out), 5u);
	EXPECT_STREQ(out.get(), "plain");

	// 16-bit text without a zero unit stops at the size, never past the buffer
	const char cut[] = {'\xff', '\xfe', 'h', 0, 'i', 0, 'x'};
	// There are 7 bytes: the mark, the units 'h' and 'i', and a lone 'x'. The count stops at 6, so
	// the half unit is dropped.
	EXPECT_EQ(Parser::readBom(cut, sizeof(cut), out), 6u);
	EXPECT_STREQ(out.get(), "hi");
	EXPECT_EQ(Parser::readBom("plain", 3, out), 3u);
	EXPECT_STREQ(out.get(), "pla");
}

TEST(Parser, ErrorFormats) {
	// error formats its arguments printf-style and throws the result as a String.
	EXPECT_EQ(thrown([] { Parser::error("%s=%u\n", "a", 7u); }), "a=7\n");
}
