// UTF-8 encoding and decoding, 16- and 32-bit code units, and ASCII case mapping.
#include "core/String.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"

using namespace Velk;

namespace {

// Keeps every byte up to size(), zeros included.
std::string str(const String &s) { return std::string(s.get(), s.size()); }

} // namespace

// Every code point up to 0x10FFFF encodes as python's UTF-8 (surrogates passed through) and decodes back.
TEST(StringUtfTest, AllCodePointsAgainstPython) {
	// Python supplies the reference bytes; 'surrogatepass' lets code points 0xD800 to 0xDFFF
	// encode like any other instead of raising an error.
	VelkTest::CommandResult r = VelkTest::runPython(
		"import sys\n"
		"sys.stdout.buffer.write(''.join(map(chr, range(1, 0x110000))).encode('utf-8', 'surrogatepass'))\n");
	ASSERT_EQ(r.status, 0) << r.err;
	String s;
	uint32_t total = 0;
	// fromUtf32 appends to s and returns the bytes it wrote, so the sum equals the final size.
	for(uint32_t code = 1; code < 0x110000; code++) total += String::fromUtf32(s, code);
	EXPECT_EQ(total, s.size());
	ASSERT_EQ(s.size(), r.out.size());
	EXPECT_TRUE(str(s) == r.out);

	uint32_t code = 0, position = 0, expected = 1, mismatches = 0;
	while(position < s.size()) {
		// toUtf32 returns the bytes it consumed; a 0 would stall this loop, hence the assert.
		uint32_t n = String::toUtf32(s.get() + position, code);
		ASSERT_NE(n, 0u);
		if(code != expected) mismatches++;
		position += n;
		expected++;
	}
	EXPECT_EQ(mismatches, 0u);
	EXPECT_EQ(expected, 0x110000u);

	// whole-text decoding: every code point into 32-bit units, only those below 0x10000 into wide units
	std::vector<uint32_t> units(0x110000);
	// The count includes the terminator: 0x10FFFF code points plus one zero gives 0x110000.
	ASSERT_EQ(s.toUtf32(units.data(), (uint32_t)units.size()), 0x110000u);
	for(uint32_t i = 0; i < 0x10ffff; i++) ASSERT_EQ(units[i], i + 1);
	EXPECT_EQ(units[0x10ffff], 0u);
	std::vector<wchar_t> wide(0x10000 + 16);
	// toUtf16 skips code points from 0x10000 up, so 0xFFFF units plus the terminator gives
	// 0x10000.
	ASSERT_EQ(s.toUtf16(wide.data(), (uint32_t)wide.size()), 0x10000u);
	for(uint32_t i = 0; i < 0xffff; i++) ASSERT_EQ((uint32_t)wide[i], i + 1);
	EXPECT_EQ(wide[0xffff], 0);
}

// Code 0 reports 1 byte yet leaves the text as "x". Codes above 0x1FFFFF take five- or six-byte
// forms, and for 0x80000041 bit 31 is dropped, leaving 0x41 in six-byte form.
TEST(StringUtfTest, EncodeCases) {
	struct Case { uint32_t code; const char *bytes; uint32_t size; } cases[] = {
		{ 0x0, "", 1 },
		{ 0x41, "A", 1 },
		{ 0x20ac, "\xe2\x82\xac", 3 },
		{ 0x1f600, "\xf0\x9f\x98\x80", 4 },
		{ 0x200000, "\xf8\x88\x80\x80\x80", 5 },
		{ 0x3ffffff, "\xfb\xbf\xbf\xbf\xbf", 5 },
		{ 0x4000000, "\xfc\x84\x80\x80\x80\x80", 6 },
		{ 0x7fffffff, "\xfd\xbf\xbf\xbf\xbf\xbf", 6 },
		{ 0x80000041, "\xfc\x80\x80\x80\x81\x81", 6 },
	};
	for(const Case &c : cases) {
		String s("x");
		EXPECT_EQ(String::fromUtf32(s, c.code), c.size) << std::hex << c.code;
		EXPECT_EQ(str(s), std::string("x") + c.bytes) << std::hex << c.code;
	}
}

// A cut sequence returns 0 and leaves code at 0x1234, and a stray continuation byte decodes as
// itself. For "\xc3\x41" the lead's low 5 bits, 3, shifted by 6 give 0xc0, and the second byte's
// low 6 bits add 1, giving 0xc1.
TEST(StringUtfTest, DecodeCases) {
	struct Case { const char *bytes; uint32_t code, size; } cases[] = {
		{ "\xe0\xa4\x80", 0x900, 3 },
		{ "\x85", 0x85, 1 },
		{ "\xc3", 0x1234, 0 },
		{ "\xe2\x82", 0x1234, 0 },
		{ "", 0, 1 },
		{ "\xf8\x88\x80\x80\x80", 0x200000, 5 },
		{ "\xfc\x84\x80\x80\x80\x80", 0x4000000, 6 },
		// further bytes give their low 6 bits whatever they are
		{ "\xc3\x41", 0xc1, 2 },
	};
	for(const Case &c : cases) {
		uint32_t code = 0x1234;
		EXPECT_EQ(String::toUtf32(c.bytes, code), c.size) << c.bytes;
		EXPECT_EQ(code, c.code) << c.bytes;
	}
}

TEST(StringUtfTest, UnitBuffers) {
	struct Case { const char *text; uint32_t size; std::vector<uint32_t> wide; uint32_t ret; } cases[] = {
		{ "\xf0\x9f\x98\x80" "a", 8, { 'a', 0 }, 2 },
		{ "abcd", 3, { 'a', 'b', 0 }, 3 },
		{ "abcd", 1, { 0 }, 1 },
		{ "a\xc3", 8, { 'a', 0 }, 2 },
		{ "\xe2\x82\xac", 8, { 0x20ac, 0 }, 2 },
		{ "", 4, { 0 }, 1 },
	};
	for(const Case &c : cases) {
		wchar_t buffer[16];
		// The 0x7777 fill exposes any unit written past the ones the case expects.
		for(wchar_t &w : buffer) w = 0x7777;
		// The returned count includes the terminator, so "abcd" into 3 units gives 'a', 'b', 0 and
		// returns 3. A four-byte sequence is skipped, and a cut one ends the output.
		EXPECT_EQ(String(c.text).toUtf16(buffer, c.size), c.ret) << c.text;
		for(uint32_t i = 0; i < c.wide.size(); i++) EXPECT_EQ((uint32_t)buffer[i], c.wide[i]) << c.text;
		EXPECT_EQ(buffer[c.wide.size()], 0x7777) << c.text;
	}
	wchar_t buffer[2] = { 0x7777, 0x7777 };
	// A zero size writes nothing, not even a terminator.
	EXPECT_EQ(String("abc").toUtf16(buffer, 0), 0u);
	EXPECT_EQ(buffer[0], 0x7777);
	uint32_t units[4] = { 7, 7, 7, 7 };
	// Two units hold one code point and the terminator, so the third unit keeps its 7.
	EXPECT_EQ(String("\xf0\x9f\x98\x80" "a").toUtf32(units, 2), 2u);
	EXPECT_EQ(units[0], 0x1f600u);
	EXPECT_EQ(units[1], 0u);
	EXPECT_EQ(units[2], 7u);
}

TEST(StringUtfTest, FromUnits) {
	const uint32_t units[] = { 'A', 0x20ac, 0, 'B' };
	const wchar_t wide[] = { L'A', 0x20ac, 0, L'B' };
	const uint32_t pair[] = { 0xd83d, 0xde00, 0 };
	// Conversion stops at the first zero unit even when a larger count is given.
	EXPECT_EQ(str(String::fromUtf32(units)), "A\xe2\x82\xac");
	EXPECT_EQ(str(String::fromUtf32(units, 1)), "A");
	EXPECT_EQ(str(String::fromUtf32(units, 4)), "A\xe2\x82\xac");
	EXPECT_EQ(str(String::fromUtf16(wide)), "A\xe2\x82\xac");
	EXPECT_EQ(str(String::fromUtf16(wide, 1)), "A");
	EXPECT_EQ(str(String::fromUtf32((const uint32_t*)nullptr)), "");
	// surrogate halves stay separate code points
	EXPECT_EQ(str(String::fromUtf32(pair)), "\xed\xa0\xbd\xed\xb8\x80");
	String s("old text");
	s.copy(wide);
	EXPECT_EQ(str(s), "A\xe2\x82\xac");
	s.copy(units, 1);
	EXPECT_EQ(str(s), "A");
	s.copy((const wchar_t*)nullptr);
	EXPECT_EQ(s.size(), 0u);
	EXPECT_EQ(str(String(wide, 2)), "A\xe2\x82\xac");
	EXPECT_EQ(str(String(units)), "A\xe2\x82\xac");
	// a long result leaves the inline scratch buffer
	std::vector<uint32_t> many(100, 0x20ac);
	many.push_back(0);
	// 100 code points of three bytes each give 300 bytes.
	EXPECT_EQ(String::fromUtf32(many.data()).size(), 300u);
}

// Only ASCII letters change case; '@', '[', '`' and '{' border the letter ranges and stay as they
// are.
TEST(StringUtfTest, Case) {
	struct Case { const char *text, *lower, *upper; } cases[] = {
		{ "\xc3\x80" "BC", "\xc3\x80" "bc", "\xc3\x80" "BC" },
		{ "abc", "abc", "ABC" },
		{ "Hello, World 09@[`{", "hello, world 09@[`{", "HELLO, WORLD 09@[`{" },
		// stray continuation bytes are single characters, sequences are copied whole
		{ "\x80" "a\xbf" "B", "\x80" "a\xbf" "b", "\x80" "A\xbf" "B" },
		{ "\xe2\x82\xac" "aZ", "\xe2\x82\xac" "az", "\xe2\x82\xac" "AZ" },
		// a sequence cut by the terminator ends the result
		{ "AB\xe2\x82", "ab", "AB" },
		{ "", "", "" },
	};
	for(const Case &c : cases) {
		String s(c.text);
		EXPECT_EQ(str(s.lower()), c.lower) << c.text;
		EXPECT_EQ(str(s.upper()), c.upper) << c.text;
	}
	String big(200u, 'Q');
	EXPECT_EQ(str(big.lower()), std::string(200, 'q'));
}
