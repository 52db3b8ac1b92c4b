// Number texts: integer and floating output, and parsing checked against the C library's strtoull and strtod.
#include "core/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

using namespace Velk;

namespace {

std::string str(const String &s) { return std::string(s.get(), s.size()); }

// A reference converter that prepends v % radix, so digits come out most significant first. The
// do-while makes 0 give "0", and the digit table limits radix to 16.
std::string to_radix(uint64_t v, unsigned radix) {
	std::string s;
	do { s.insert(s.begin(), "0123456789abcdef"[v % radix]); v /= radix; } while(v);
	return s;
}

} // namespace

TEST(StringNumber, IntegerOutput) {
	// In radix 16, fromi32(-1) gives "ffffffff", the 32-bit pattern, while fromi64(-1) gives
	// sixteen f digits.
	struct { std::string text, expected; } cases[] = {
		{ str(String::fromi32(-1, 16)), "ffffffff" },
		{ str(String::fromi32(-2, 16)), "fffffffe" },
		{ str(String::fromi64(-1, 16)), "ffffffffffffffff" },
		{ str(String::fromi32(INT32_MIN, 10)), "-2147483648" },
		{ str(String::fromi64(INT64_MIN, 10)), "-9223372036854775808" },
		{ str(String::fromi32(0, 2)), "0" },
		{ str(String::fromu32(UINT32_MAX, 10)), "4294967295" },
		{ str(String::fromu64(UINT64_MAX, 16)), "ffffffffffffffff" },
		{ str(String::fromu32(35, 3)), "1022" },
		// negative values in a radix other than 10 show the bits of their own width
		{ str(String::fromi32(-1, 2)), std::string(32, '1') },
		{ str(String::fromi32(-1, 8)), "37777777777" },
		{ str(String::fromi64(-8, 8)), "1777777777777777777770" },
		{ str(String::fromi64(-1, 2)), std::string(64, '1') },
	};
	for(auto &c : cases) EXPECT_EQ(c.text, c.expected);
	// the forms with a target append to it
	String s("x=");
	// The target form returns the target itself and appends to it, so "x=" grows to "x=-12" and
	// then "x=-12ff".
	EXPECT_EQ(&String::fromi32(s, -12), &s);
	String::fromu64(s, 255, 16);
	EXPECT_EQ(s, "x=-12ff");

	std::mt19937_64 rng(5);
	for(int i = 0; i < 3000; i++) {
		// Shifting right by a random 0 to 63 bits spreads the values over every magnitude instead
		// of clustering them near 2^64.
		uint64_t v = rng() >> (rng() % 64);
		unsigned radix = 2 + (unsigned)(rng() % 15);
		ASSERT_EQ(str(String::fromu64(v, radix)), to_radix(v, radix)) << v << " " << radix;
		// The 32-bit form is checked against the same reference value after truncation to 32 bits.
		ASSERT_EQ(str(String::fromu32((uint32_t)v, radix)), to_radix((uint32_t)v, radix));
		ASSERT_EQ(str(String::fromi64((int64_t)v, 10)), std::to_string((int64_t)v));
		ASSERT_EQ(str(String::fromi32((int32_t)v, 10)), std::to_string((int32_t)v));
	}
}

TEST(StringNumber, FloatOutputTable) {
	// With the third argument true, trailing zeros are trimmed but one fraction digit stays (2.0
	// keeps "2.0"). With the fourth argument true, 12345 and 0.0001 switch to exponent form, while
	// 123 stays fixed.
	struct { std::string text, expected; } cases[] = {
		{ str(String::fromf64(1.5, 4, true)), "1.5" },
		{ str(String::fromf64(2.0, 3, true)), "2.0" },
		{ str(String::fromf64(1000.0, 0, true)), "1000" },
		{ str(String::fromf64(2.5, 0)), "3" },
		{ str(String::fromf64(0.125, 2)), "0.13" },
		{ str(String::fromf64(0.9999995, 6)), "1.000000" },
		{ str(String::fromf64(9.96, 1)), "10.0" },
		{ str(String::fromf64(12345.0, 6, false, true)), "1.2345e4" },
		{ str(String::fromf64(0.0001, 6, false, true)), "1.0e-4" },
		{ str(String::fromf64(123.0, 6, false, true)), "123.000000" },
		{ str(String::fromf64(-0.0, 2)), "0.00" },
		{ str(String::fromf64(-INFINITY, 2)), "-inf" },
		{ str(String::fromf64(NAN, 2)), "nan" },
		{ str(String::fromf32(2.5f, 6)), "2.500000" },
		{ str(String::fromf32(0.9999995f, 6)), "1.000000" },
		{ str(String::fromf32(1.5f, 4, true)), "1.5" },
		{ str(String::fromf32(12345.0f, 6, false, true)), "1.2345e4" },
		{ str(String::fromf32(-INFINITY, 2)), "-inf" },
		// integer parts past the integer type saturate
		{ str(String::fromf64(1e30, 0)), "18446744073709551615" },
		{ str(String::fromf32(1e20f, 1)), "4294967295.0" },
	};
	// The last rows show integer parts saturating: 1e30 prints as UINT64_MAX and 1e20f as
	// UINT32_MAX.
	for(auto &c : cases) EXPECT_EQ(c.text, c.expected);
	String s("v=");
	EXPECT_EQ(&String::fromf64(s, 0.5, 1), &s);
	EXPECT_EQ(s, "v=0.5");
}

// away from rounding ties the text equals the C library's, and strtod reads back a value within half a unit
TEST(StringNumber, FloatOutputMatchesLibc) {
	std::mt19937_64 rng(77);
	std::uniform_real_distribution<double> mantissa(0.0, 1.0);
	int compared = 0;
	for(int i = 0; i < 20000; i++) {
		// Values range from 0 to 10^7 in size, with the exponent drawn from -6 to 7.
		double v = mantissa(rng) * std::pow(10.0, (double)(rng() % 14) - 6.0);
		if(rng() & 1) v = -v;
		uint32_t digits = (uint32_t)(rng() % 10);
		std::string text = str(String::fromf64(v, digits));
		double back = strtod(text.c_str(), nullptr);
		// unit is the weight of the last printed digit: with 3 digits it is 0.001, so the error
		// allowed is 0.0005 plus a 1e-15 relative slack.
		double unit = (digits == 0) ? 1.0 : std::pow(10.0, -(double)digits);
		ASSERT_LE(std::fabs(back - v), unit * 0.5 + std::fabs(v) * 1e-15) << text << " " << v;
		if(digits != 0) {
			size_t point = text.find('.');
			ASSERT_NE(point, std::string::npos);
			ASSERT_EQ(text.size() - point - 1, digits) << text;
		}
		// skip values whose fraction lies within a hair of a tie
		double scaled = std::fabs(v) * ((digits == 0) ? 1.0 : std::pow(10.0, (double)digits));
		// Near a tie the two may round opposite ways. For example, v = 0.125 with 2 digits scales
		// to 12.5, whose fraction lies exactly at one half, so it is skipped.
		if(std::fabs(scaled - std::floor(scaled) - 0.5) < 1e-6) continue;
		if(v < 0 && digits == 0) continue;	// digits 0 rounds the magnitude, the C library prints "-0" for tiny values
		char expected[128];
		snprintf(expected, sizeof(expected), "%.*f", (int)digits, v);
		std::string e = expected;
		// the C library keeps the sign of a value that rounds to zero
		if(e[0] == '-' && strtod(expected, nullptr) == 0.0) continue;
		ASSERT_EQ(text, e) << v;
		compared++;
	}
	// Guards against the skips hollowing out the comparison: more than 15000 of the 20000 values
	// must be compared.
	EXPECT_GT(compared, 15000);
}

TEST(StringNumber, Float32OutputRoundTrip) {
	std::mt19937_64 rng(8);
	std::uniform_real_distribution<float> mantissa(0.0f, 1.0f);
	for(int i = 0; i < 5000; i++) {
		// Magnitudes go from 10^-3 to 10^4; digits run 1 to 5, within float precision.
		float v = mantissa(rng) * std::pow(10.0f, (float)(rng() % 8) - 3.0f);
		uint32_t digits = 1 + (uint32_t)(rng() % 5);
		std::string text = str(String::fromf32(v, digits));
		double back = strtod(text.c_str(), nullptr);
		ASSERT_LE(std::fabs(back - v), std::pow(10.0, -(double)digits) * 0.5 + std::fabs(v) * 1e-6) << text << " " << v;
	}
}

TEST(StringNumber, ParseIntegerTable) {
	// Each row holds the text, the radix argument, the value and the consumed length. A prefix
	// overrides the radix ("0x1F" with radix 10 gives 31, "0755" gives octal 493). In radix 16,
	// "0b101" reads as the hex digits 0xb101. "09" stops after the octal zero. Radix 5 reads no
	// digits, yet the leading blanks are still counted. "18446744073709551617" wraps modulo 2^64
	// to 1.
	struct { const char *text; uint32_t radix; uint64_t value; uint32_t length; } cases[] = {
		{ "  42", 10, 42, 4 },
		{ "0x1F", 10, 31, 4 },
		{ "0X1f", 8, 31, 4 },
		{ "0b101", 10, 5, 5 },
		{ "0b101", 16, 0xb101, 5 },
		{ "0755", 10, 493, 4 },
		{ "09", 10, 0, 1 },
		{ "0", 10, 0, 1 },
		{ "0 ", 10, 0, 1 },
		{ "z", 10, 0, 0 },
		{ "12", 5, 0, 0 },
		{ " \t\r\n7", 5, 0, 4 },
		{ "ff", 16, 255, 2 },
		{ "0xff", 16, 255, 4 },
		{ "1012", 2, 5, 3 },
		{ "755", 8, 493, 3 },
		{ "0x", 10, 0, 2 },
		{ "4294967296", 10, 4294967296ull, 10 },
		{ "18446744073709551617", 10, 1, 20 },
	};
	for(auto &c : cases) {
		uint32_t length = ~0u;
		EXPECT_EQ(String::tou64(c.text, c.radix, &length), c.value) << c.text;
		EXPECT_EQ(length, c.length) << c.text;
		// The 32-bit form returns the low 32 bits of the same value and consumes the same length.
		EXPECT_EQ(String::tou32(c.text, c.radix, &length), (uint32_t)c.value) << c.text;
		EXPECT_EQ(length, c.length) << c.text;
	}
	// "+ 7" shows a blank skipped after the sign; "-" alone consumes one character and yields 0.
	struct { const char *text; int64_t value; uint32_t length; } signed_cases[] = {
		{ " -12", -12, 4 },
		{ "+ 7", 7, 3 },
		{ "-0x10", -16, 5 },
		{ "-", 0, 1 },
		{ "-2147483648", INT32_MIN, 11 },
	};
	for(auto &c : signed_cases) {
		uint32_t length = ~0u;
		EXPECT_EQ(String::toi64(c.text, 10, &length), c.value) << c.text;
		EXPECT_EQ(length, c.length) << c.text;
		EXPECT_EQ(String::toi32(c.text, 10, &length), (int32_t)c.value) << c.text;
		EXPECT_EQ(length, c.length) << c.text;
	}
	EXPECT_EQ(String::toi64("-9223372036854775808"), INT64_MIN);
	// the member forms start at the offset and count from there
	String s("id=0x20;n=-5");
	uint32_t length = 0;
	// Starting at offset 3 reads "0x20", and the length 4 is counted from the offset, not from the
	// start.
	EXPECT_EQ(s.tou32(10, 3, &length), 32u);
	EXPECT_EQ(length, 4u);
	EXPECT_EQ(s.toi64(10, 10, &length), -5);
	EXPECT_EQ(length, 2u);
	EXPECT_EQ(s.tou64(16, 5), 0x20u);
	// An offset past the end yields 0 and a length of 0.
	EXPECT_EQ(s.tou32(10, 100, &length), 0u);
	EXPECT_EQ(length, 0u);
}

// decimal, hexadecimal and octal texts read as strtoull reads them with base 0; binary as strtoull base 2 after the prefix
TEST(StringNumber, ParseIntegerMatchesStrtoull) {
	std::mt19937_64 rng(11);
	const char *blanks[] = { "", " ", "\t", " \r\n " };
	for(int i = 0; i < 20000; i++) {
		uint64_t v = rng() >> (rng() % 64);
		unsigned form = (unsigned)(rng() % 4);
		std::string digits;
		if(form == 0) digits = std::to_string(v);
		else if(form == 1) { digits = to_radix(v, 16); for(char &c : digits) if(rng() & 1) c = (char)toupper(c); digits = ((rng() & 1) ? "0x" : "0X") + digits; }
		else if(form == 2) digits = "0" + to_radix(v, 8);
		else digits = "0b" + to_radix(v, 2);
		// The optional ";9" suffix checks that parsing stops at ';' and does not take the
		// following 9.
		std::string text = std::string(blanks[rng() % 4]) + digits + ((rng() & 1) ? "" : ";9");
		char *end = nullptr;
		// strtoull has no binary prefix, so binary rows are parsed in base 2 from just after the
		// 'b'. The end pointer still lies in the same text, so consumed counts from its start.
		uint64_t expected = (form == 3) ? strtoull(text.c_str() + text.find('b') + 1, &end, 2) : strtoull(text.c_str(), &end, 0);
		uint32_t consumed = (uint32_t)(end - text.c_str());
		uint32_t length = 0;
		ASSERT_EQ(String::tou64(text.c_str(), 10, &length), expected) << text;
		ASSERT_EQ(length, consumed) << text;
		ASSERT_EQ(String::tou32(text.c_str(), 10, &length), (uint32_t)expected) << text;
		ASSERT_EQ(length, consumed) << text;
		if(form == 0 && v <= (uint64_t)INT64_MAX) {
			std::string negative = "-" + digits;
			ASSERT_EQ(String::toi64(negative.c_str()), strtoll(negative.c_str(), nullptr, 0)) << negative;
			// The 32-bit signed form is expected to wrap: its result is the 32-bit truncation of 0
			// - v.
			ASSERT_EQ(String::toi32(negative.c_str()), (int32_t)(uint32_t)(0 - v)) << negative;
		}
	}
}

TEST(StringNumber, ParseFloatTable) {
	// "1e" consumes the bare exponent marker (length 2). "- 1" consumes only the sign, unlike the
	// integer parser. "inf" is not read at all. "1e400" overflows to infinity.
	struct { const char *text; double value; uint32_t length; } cases[] = {
		{ "-1.5e2", -150.0, 6 },
		{ ".25", 0.25, 3 },
		{ "abc", 0.0, 0 },
		{ " +3.5f", 3.5, 5 },
		{ "1e", 1.0, 2 },
		{ "2E-3x", 0.002, 4 },
		{ "\t\r\n7.", 7.0, 5 },
		{ "- 1", 0.0, 1 },
		{ "1e400", INFINITY, 5 },
		{ "1e-99999999999", 0.0, 14 },
		{ "inf", 0.0, 0 },
	};
	for(auto &c : cases) {
		uint32_t length = ~0u;
		EXPECT_DOUBLE_EQ(String::tof64(c.text, &length), c.value) << c.text;
		EXPECT_EQ(length, c.length) << c.text;
		// The infinite row is checked only in 64 bits.
		if(std::isfinite(c.value)) {
			EXPECT_FLOAT_EQ(String::tof32(c.text, &length), (float)c.value) << c.text;
			EXPECT_EQ(length, c.length) << c.text;
		}
	}
	String s("x = 0.5 y = -2");
	uint32_t length = 0;
	// Offset 4 reads "0.5", and the length 3 is counted from the offset.
	EXPECT_EQ(s.tof64(4, &length), 0.5);
	EXPECT_EQ(length, 3u);
	EXPECT_EQ(s.tof32(11), -2.0f);
}

// decimal texts read within a few units of the last place of strtod's correctly rounded value
TEST(StringNumber, ParseFloatMatchesStrtod) {
	std::mt19937_64 rng(21);
	for(int i = 0; i < 20000; i++) {
		char text[64];
		// Texts have an optional minus, up to six integer digits, exactly four fraction digits and
		// an exponent from -20 to 20, for example "-123456.0789e-7".
		snprintf(text, sizeof(text), "%s%llu.%04llue%d", (rng() & 1) ? "-" : "", (unsigned long long)(rng() % 1000000), (unsigned long long)(rng() % 10000), (int)(rng() % 41) - 20);
		char *end = nullptr;
		double expected = strtod(text, &end);
		uint32_t length = 0;
		double value = String::tof64(text, &length);
		// A relative tolerance of 1e-14 allows a small error in the last places against the
		// correctly rounded strtod result.
		ASSERT_NEAR(value, expected, std::fabs(expected) * 1e-14) << text;
		ASSERT_EQ(length, (uint32_t)(end - text)) << text;
		ASSERT_NEAR(String::tof32(text), (float)expected, std::fabs(expected) * 1e-5) << text;
	}
}
