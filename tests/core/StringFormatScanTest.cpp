// scanf engine: fields, separators, skipped specifiers and early stops.
#include "core/String.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Velk;

TEST(StringFormatScan, Fields) {
	int32_t a = -1, b = -1;
	EXPECT_EQ(String("12 34").scanf("%d %d", &a, &b), 2);
	EXPECT_EQ(a, 12);
	EXPECT_EQ(b, 34);

	a = b = -1;
	EXPECT_EQ(String("1 ,2").scanf("%d,%d", &a, &b), 1);
	EXPECT_EQ(a, 1);
	EXPECT_EQ(b, -1);

	a = b = -1;
	EXPECT_EQ(String("1,2").scanf("%d,%d", &a, &b), 2);
	EXPECT_EQ(b, 2);

	a = -1;
	EXPECT_EQ(String("x").scanf("%d", &a), 1);
	EXPECT_EQ(a, 0);

	char text[16];
	memset(text, 'z', sizeof(text));
	EXPECT_EQ(String("abc def").scanf("%s", text), 1);
	EXPECT_STREQ(text, "abc");

	// every destination type of the table
	uint32_t u = 0, x = 0, o = 0, bin = 0;
	int64_t ld = 0, lld = 0;
	uint64_t lu = 0, lx = 0, lo = 0, lb = 0, llu = 0;
	float f = 0;
	double lf = 0;
	EXPECT_EQ(String("7 ff 17 101 -9000000000 -5 18000000000000000000 1f 777 1111 3 2.5 -0.125").scanf(
		"%u %x %o %b %ld %lld %lu %lx %lo %lb %llu %f %lf", &u, &x, &o, &bin, &ld, &lld, &lu, &lx, &lo, &lb, &llu, &f, &lf), 13);
	EXPECT_EQ(u, 7u);
	EXPECT_EQ(x, 255u);
	EXPECT_EQ(o, 15u);
	EXPECT_EQ(bin, 5u);
	EXPECT_EQ(ld, -9000000000ll);
	EXPECT_EQ(lld, -5);
	EXPECT_EQ(lu, 18000000000000000000ull);
	EXPECT_EQ(lx, 31u);
	EXPECT_EQ(lo, 511u);
	EXPECT_EQ(lb, 15u);
	EXPECT_EQ(llu, 3u);
	EXPECT_EQ(f, 2.5f);
	EXPECT_EQ(lf, -0.125);
}

TEST(StringFormatScan, SeparatorsAndStops) {
	char key[16];
	int32_t value = -1;
	EXPECT_EQ(String("name=42").scanf("%s=%d", key, &value), 2);
	EXPECT_STREQ(key, "name");
	EXPECT_EQ(value, 42);

	// blanks of both texts are skipped before every step
	uint32_t w = 0, h = 0;
	EXPECT_EQ(String("  640 x\t480").scanf("%u x %u", &w, &h), 2);
	EXPECT_EQ(w, 640u);
	EXPECT_EQ(h, 480u);

	// the text ending early stops the walk with the fields stored so far
	w = h = 0;
	EXPECT_EQ(String("640").scanf("%u %u", &w, &h), 1);
	EXPECT_EQ(h, 0u);
	EXPECT_EQ(String("").scanf("%u", &w), 0);
	EXPECT_EQ(String("b5").scanf("a%u", &w), 0);
	EXPECT_EQ(String("ab").scanf("a", &w), 0);

	// other specifiers take no argument and are not counted, but their field is passed over
	int32_t a = -1, b = -1;
	EXPECT_EQ(String("9 skip 3 4").scanf("%d %i %d", &a, &b), 2);
	EXPECT_EQ(a, 9);
	EXPECT_EQ(b, 3);
	a = -1;
	EXPECT_EQ(String("word 8").scanf("%5s %d", &a), 1);
	EXPECT_EQ(a, 8);

	// a format ending inside a specifier stops
	EXPECT_EQ(String("1 2").scanf("%d %5", &a), 1);
}
