// printf engine: own specifiers against the C library's snprintf, floating texts, and the C library fallback.
#include "core/String.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

using namespace Velk;

namespace {

std::string fmt(const char *format, ...) {
	va_list args;
	va_start(args, format);
	String s = String::vformat(format, args);
	va_end(args);
	return std::string(s.get(), s.size());
}

template <class... Args> std::string libc(const char *format, Args... args) {
	char buffer[4096];
	int n = snprintf(buffer, sizeof(buffer), format, args...);
	return std::string(buffer, (n > 0) ? (size_t)n : 0);
}

// values spread over all magnitudes, with the edges of each width
template <class Type> std::vector<Type> sample_values(std::mt19937_64 &rng, int count) {
	std::vector<Type> values = { Type(0), Type(1), Type(-1), std::numeric_limits<Type>::min(), std::numeric_limits<Type>::max(), Type(7), Type(8), Type(10), Type(255) };
	for(int i = 0; i < count; i++) {
		uint64_t bits = rng() >> (rng() % 64);
		values.push_back((Type)bits);
	}
	return values;
}

} // namespace

TEST(StringFormat, DocumentedExamples) {
	EXPECT_EQ(fmt("%d|%u|%x|%b", -5, 5u, 255u, 5u), "-5|5|ff|101");
	EXPECT_EQ(fmt("%lx", (uint64_t)1 << 40), "10000000000");
	EXPECT_EQ(fmt("%zu", (size_t)7), "7");
	EXPECT_EQ(fmt("%%"), "%");
	EXPECT_EQ(fmt("%08x", 255u), "000000ff");
	EXPECT_EQ(fmt("%3.2f", 1.005), libc("%3.2f", 1.005));
	EXPECT_EQ(fmt("abc%"), "abc");
	EXPECT_EQ(fmt("a%5"), "a");
	EXPECT_EQ(fmt("[%s]", (const char*)nullptr), "[]");
	EXPECT_EQ(fmt("[%c]", 0), "[]");
	EXPECT_EQ(fmt("[%c%s]", 'x', "yz"), "[xyz]");
	EXPECT_EQ(fmt("%d", INT32_MIN), "-2147483648");
	EXPECT_EQ(fmt("%lld", INT64_MIN), "-9223372036854775808");
}

TEST(StringFormat, PrintfReplacesContents) {
	String s("old text");
	EXPECT_EQ(&s.printf("%d-%s", 42, "x"), &s);
	EXPECT_EQ(s, "42-x");
	s.printf("plain");
	EXPECT_EQ(s, "plain");
	// a long result leaves the inline buffer of the scratch string
	std::string longText(5000, 'q');
	EXPECT_EQ(fmt("<%s>", longText.c_str()), "<" + longText + ">");
}

// the engine's integer specifiers print what the C library prints for the same value
TEST(StringFormat, IntegersMatchLibc) {
#ifdef _WIN32
	// the Windows C runtime has no "%b": those rows have no oracle there
	const bool libc_binary = false;
#else
	const bool libc_binary = true;
#endif
	std::mt19937_64 rng(1234);
	for(int32_t v : sample_values<int32_t>(rng, 2000)) {
		for(const char *specifier : { "%d", "%i" }) EXPECT_EQ(fmt(specifier, v), libc(specifier, v)) << specifier << " " << v;
	}
	for(uint32_t v : sample_values<uint32_t>(rng, 2000)) {
		for(const char *specifier : { "%u", "%x", "%o", "%b" }) {
			if(specifier[1] == 'b' && !libc_binary) continue;
			EXPECT_EQ(fmt(specifier, v), libc(specifier, v)) << specifier << " " << v;
		}
	}
	for(int64_t v : sample_values<int64_t>(rng, 2000)) {
		for(const char *specifier : { "%ld", "%li", "%lld", "%lli" }) EXPECT_EQ(fmt(specifier, v), libc("%lld", (long long)v)) << specifier << " " << v;
	}
	for(uint64_t v : sample_values<uint64_t>(rng, 2000)) {
		static const char *const specifiers[][2] = {
			{ "%lu", "%llu" }, { "%llu", "%llu" }, { "%zu", "%llu" }, { "%lx", "%llx" }, { "%llx", "%llx" }, { "%zx", "%llx" },
			{ "%lo", "%llo" }, { "%llo", "%llo" }, { "%lb", "%llb" }, { "%llb", "%llb" },
		};
		for(auto &specifier : specifiers) {
			if(strchr(specifier[0], 'b') != nullptr && !libc_binary) continue;
			EXPECT_EQ(fmt(specifier[0], v), libc(specifier[1], (unsigned long long)v)) << specifier[0] << " " << v;
		}
	}
}

// specifiers with flags, widths and precisions go to the C library with the right argument type
TEST(StringFormat, FallbackMatchesLibc) {
	std::mt19937_64 rng(99);
	for(int64_t v : sample_values<int64_t>(rng, 300)) {
		int32_t v32 = (int32_t)v;
		EXPECT_EQ(fmt("%08x|%-6d|%+d|%5u|%#o|%X", (uint32_t)v32, v32, v32, (uint32_t)v32, (uint32_t)v32, (uint32_t)v32),
			libc("%08x|%-6d|%+d|%5u|%#o|%X", (uint32_t)v32, v32, v32, (uint32_t)v32, (uint32_t)v32, (uint32_t)v32));
		// 'l', 'll', 'z' and 'j' with a width take a 64-bit argument
		EXPECT_EQ(fmt("%20ld|%-22lli|%021lx|%25zu|%+jd|%#llX", v, v, (uint64_t)v, (size_t)v, (intmax_t)v, (uint64_t)v),
			libc("%20lld|%-22lli|%021llx|%25llu|%+lld|%#llX", (long long)v, (long long)v, (unsigned long long)v, (unsigned long long)v, (long long)v, (unsigned long long)v));
		EXPECT_EQ(fmt("%hd|%hhu|%5hx", v32, (uint32_t)v32, (uint32_t)v32), libc("%hd|%hhu|%5hx", v32, (uint32_t)v32, (uint32_t)v32));
	}
	// the other conversions: pointers, characters, doubles, texts, starred widths and precisions
	int local = 0;
	const char *text = "velk";
	EXPECT_EQ(fmt("%18p|%3c|%10.4e|%-9.2E|%8.3g|%G|%12s|%-6.2s|%*d|%.*f|%*.*s|%5%|%a", (void*)&local, 'z', 12345.678, -0.00321, 3.14159, 1e-10, text, text, 7, -42, 3, 2.71828, 6, 2, text, 1.5),
		libc("%18p|%3c|%10.4e|%-9.2E|%8.3g|%G|%12s|%-6.2s|%*d|%.*f|%*.*s|%5%|%a", (void*)&local, 'z', 12345.678, -0.00321, 3.14159, 1e-10, text, text, 7, -42, 3, 2.71828, 6, 2, text, 1.5));
	EXPECT_EQ(fmt("%6ls|%5.1lf|%-4lc|", L"ab", 2.25, (wint_t)'w'), libc("%6ls|%5.1lf|%-4lc|", L"ab", 2.25, (wint_t)'w'));
	// own and library specifiers interleaved keep taking the right arguments
	EXPECT_EQ(fmt("%s %5s %d %5d %lld %8lld %f %8.2f %c %3c end", "a", "b", 1, 2, (long long)3, (long long)4, 0.5, 0.25, 'x', 'y'),
		"a     b 1     2 3        4 0.500000     0.25 x   y end");
}

TEST(StringFormat, FallbackOutputIsCut) {
	std::string s = fmt("%2000d|%s", 5, "after");
	EXPECT_EQ(s.size(), 1023u + 6u);
	EXPECT_EQ(s.substr(1023), "|after");
	EXPECT_EQ(s.substr(0, 4), "    ");
}

TEST(StringFormat, CountConversionWritesNothing) {
	int count = -7;
	EXPECT_EQ(fmt("ab%n|%d", &count, 5), "ab|5");
	EXPECT_EQ(count, -7);
}

TEST(StringFormat, FloatSpecifiers) {
	struct { const char *specifier; double value; const char *text; } cases[] = {
		{ "%f", 2.5, "2.500000" },
		{ "%f", 0.9999999, "1.000000" },
		{ "%f", -2.25, "-2.250000" },
		{ "%f", 0.0, "0.000000" },
		{ "%f", -0.0, "0.000000" },
		{ "%f", INFINITY, "inf" },
		{ "%f", -INFINITY, "-inf" },
		{ "%g", 100.0, "100.000000" },
		{ "%g", 12345.0, "1.2345e4" },
		{ "%g", 0.0001, "1.0e-4" },
		{ "%g", -12345.0, "-1.2345e4" },
		{ "%lf", 1.0 / 3.0, "0.333333333333" },
		{ "%lg", 1e20, "1.0e20" },
		{ "%lg", 123456.0, "123456.000000000000" },
		// a fraction rounded up to a whole unit carries into the integer part
		{ "%f", 0.9999995, "1.000000" },
		{ "%f", 41.9999999, "42.000000" },
		{ "%lf", 0.9999999999995, "1.000000000000" },
	};
	for(auto &c : cases) EXPECT_EQ(fmt(c.specifier, c.value), c.text) << c.specifier << " " << c.value;
}
