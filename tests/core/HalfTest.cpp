// Half and reduced floats: the documented cases, exhaustive checks against the processor's
// F16C conversions (round toward zero) and an exact double-precision oracle for the reduced types.
#include "core/Half.h"

#include <cpuid.h>
#include <gtest/gtest.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Velk;

namespace {

uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }
float floatOf(uint32_t b) { return std::bit_cast<float>(b); }

// Runs body(begin, end) over [0, count) split across the processors; body returns its mismatch count.
uint64_t parallelCount(uint64_t count, const std::function<uint64_t(uint64_t, uint64_t)> &body) {
	uint32_t n = std::max(1u, std::thread::hardware_concurrency());
	std::atomic<uint64_t> total { 0 };
	std::vector<std::thread> threads;
	for(uint32_t i = 0; i < n; i++) {
		uint64_t begin = count * i / n, end = count * (i + 1) / n;
		threads.emplace_back([&, begin, end] { total += body(begin, end); });
	}
	for(std::thread &t : threads) t.join();
	return total;
}

// Asked of the processor directly: not every compiler knows the feature's name.
bool hasF16C() {
	unsigned int eax, ebx, ecx, edx;
	return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx >> 29 & 1u);
}

__attribute__((target("f16c"))) uint16_t f16cNarrow(float f) { return (uint16_t)_cvtss_sh(f, _MM_FROUND_TO_ZERO); }
__attribute__((target("f16c"))) float f16cWiden(uint16_t h) { return _cvtsh_ss(h); }

bool isNaN16(uint32_t h) { return (h & 0x7c00) == 0x7c00 && (h & 0x3ff); }

// The value of a stored pattern, computed independently in double precision (NaN for NaN patterns).
double reducedValue(uint32_t bits, int mantissa, int bias) {
	int exponent = (int)(bits >> mantissa) & 63;
	uint32_t m = bits & ((1u << mantissa) - 1);
	double sign = (bits >> (mantissa + 6)) & 1 ? -1.0 : 1.0;
	if(exponent == 63) return m ? NAN : sign * INFINITY;
	if(exponent == 0) return sign * std::ldexp((double)m, 1 - bias - mantissa);
	return sign * std::ldexp(1.0 + std::ldexp((double)m, -mantissa), exponent - bias);
}

} // namespace

TEST(HalfTest, ConstantsAndDocumentedCases) {
	EXPECT_EQ(float16_t::zero.bits, 0x0000);
	EXPECT_EQ(float16_t::half.bits, 0x3800);
	EXPECT_EQ(float16_t::one.bits, 0x3c00);
	EXPECT_EQ(float16_t::two.bits, 0x4000);
	EXPECT_EQ(float16_t::half.get(), 0.5f);
	EXPECT_EQ(float16_t::two.get(), 2.0f);

	// expected patterns from an exact rational model of truncation (python fractions)
	struct Case { float value; uint32_t f16, f21, f24; };
	const Case cases[] = {
		{ 1.0f, 0x3c00, 0x7c000, 0x3e0000 },
		{ -2.0f, 0xc000, 0x180000, 0xc00000 },
		{ 65504.0f, 0x7bff, 0xbbff0, 0x5dff80 },
		{ 65535.9f, 0x7bff, 0xbbfff, 0x5dffff },
		{ 65536.0f, 0x7c00, 0xbc000, 0x5e0000 },
		{ 1e30f, 0x7c00, 0xfc000, 0x7e0000 },
		{ -1e30f, 0xfc00, 0x1fc000, 0xfe0000 },
		{ INFINITY, 0x7c00, 0xfc000, 0x7e0000 },
		{ -INFINITY, 0xfc00, 0x1fc000, 0xfe0000 },
		{ floatOf(0x7fc00000), 0x7e00, 0xfe000, 0x7f0000 },
		{ std::ldexp(1.0f, -24), 0x0001, 0x1c000, 0xe0000 },
		{ std::ldexp(1.0f, -25), 0x0000, 0x18000, 0xc0000 },
		{ std::ldexp(1.9f, -25), 0x0000, 0x1b999, 0xdcccc },
		{ -0.0f, 0x8000, 0x100000, 0x800000 },
		{ std::ldexp(1.0f, -44), 0x0000, 0x0001, 0x0008 },
		{ std::ldexp(3.0f, -44), 0x0000, 0x0003, 0x0018 },
		{ std::ldexp(1.0f, -45), 0x0000, 0x0000, 0x0004 },
		{ std::ldexp(1.0f, -47), 0x0000, 0x0000, 0x0001 },
		{ std::ldexp(5.0f, -47), 0x0000, 0x0000, 0x0005 },
		{ std::ldexp(1.0f, -48), 0x0000, 0x0000, 0x0000 },
		{ std::ldexp(1.0f, 32), 0x7c00, 0xfc000, 0x7e0000 },
		{ -std::ldexp(1.0f, 32), 0xfc00, 0x1fc000, 0xfe0000 },
		{ std::nextafter(std::ldexp(1.0f, 32), 0.0f), 0x7c00, 0xfbfff, 0x7dffff },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "value " << c.value << " bits 0x" << std::hex << bitsOf(c.value));
		float16_t h;
		h.set(c.value);
		EXPECT_EQ(h.bits, c.f16);
		EXPECT_EQ(float21_t(c.value).bits, c.f21);
		EXPECT_EQ(float24_t(c.value).bits, c.f24);
	}

	struct Back { uint16_t bits; float value; };
	const Back backs[] = {
		{ 0x0001, std::ldexp(1.0f, -24) }, { 0x0003, std::ldexp(3.0f, -24) }, { 0x03ff, std::ldexp(1023.0f, -24) },
		{ 0x8200, -std::ldexp(1.0f, -15) }, { 0x7c00, INFINITY }, { 0xfc00, -INFINITY }, { 0x3555, 0x1.554p-2f },
	};
	for(const Back &b : backs) EXPECT_EQ(float16_t(b.bits).get(), b.value) << std::hex << b.bits;
	EXPECT_TRUE(std::isnan(float16_t((uint16_t)0x7e00).get()));
	EXPECT_EQ(bitsOf(float16_t((uint16_t)0x8000).get()), 0x80000000u);
	EXPECT_EQ(float21_t(3u).get(), std::ldexp(3.0f, -44));
	EXPECT_EQ(float24_t(5u).get(), std::ldexp(5.0f, -47));
}

// A NaN must never come back as infinity, also when its payload lies below the kept bits.
TEST(HalfTest, NaNStaysNaN) {
	const uint32_t nans[] = { 0x7f800001, 0xff800001, 0x7f801fff, 0x7fc00000, 0x7fa00000, 0xffffffff };
	for(uint32_t n : nans) {
		SCOPED_TRACE(testing::Message() << std::hex << n);
		uint32_t sign = n >> 31;
		float f = floatOf(n);
		float16_t h(f);
		EXPECT_TRUE(isNaN16(h.bits));
		EXPECT_EQ(h.bits >> 15, sign);
		EXPECT_TRUE(std::isnan(h.get()));
		float21_t r21(f);
		EXPECT_EQ(r21.bits & 0xfc000, 0xfc000u);
		EXPECT_NE(r21.bits & 0x3fff, 0u);
		EXPECT_EQ(r21.bits >> 20, sign);
		EXPECT_TRUE(std::isnan(r21.get()));
		float24_t r24(f);
		EXPECT_EQ(r24.bits & 0x7e0000, 0x7e0000u);
		EXPECT_NE(r24.bits & 0x1ffff, 0u);
		EXPECT_EQ(r24.bits >> 23, sign);
		EXPECT_TRUE(std::isnan(r24.get()));
	}
	// payloads that survive truncation are kept as they are
	EXPECT_EQ(float16_t(floatOf(0x7fa02000)).bits, 0x7d01);
	EXPECT_EQ(float16_t(floatOf(0x7f800001)).bits, 0x7e00);
}

TEST(HalfTest, AllHalvesAgainstF16C) {
	ASSERT_TRUE(hasF16C()) << "the processor has no F16C conversions to compare with";
	uint32_t bad = 0;
	for(uint32_t p = 0; p < 0x10000; p++) {
		float16_t h((uint16_t)p);
		float mine = h.get();
		float ref = f16cWiden((uint16_t)p);
		if(isNaN16(p)) {
			// the processor quiets signalling NaNs; the payload itself is kept at the top
			bool ok = std::isnan(mine) && (bitsOf(mine) | 0x400000u) == bitsOf(ref) && (bitsOf(mine) >> 13 & 0x3ff) == (p & 0x3ff);
			if(!ok && bad++ < 10) ADD_FAILURE() << std::hex << "get 0x" << p << " gives 0x" << bitsOf(mine);
		} else if(bitsOf(mine) != bitsOf(ref) && bad++ < 10) {
			ADD_FAILURE() << std::hex << "get 0x" << p << " gives 0x" << bitsOf(mine) << ", F16C 0x" << bitsOf(ref);
		}
		h.set(mine);
		if(h.bits != p && bad++ < 10) ADD_FAILURE() << std::hex << "set(get(0x" << p << ")) gives 0x" << h.bits;
	}
	EXPECT_EQ(bad, 0u);
}

TEST(HalfTest, AllFloatsAgainstF16C) {
	ASSERT_TRUE(hasF16C()) << "the processor has no F16C conversions to compare with";
	std::atomic<uint32_t> reported { 0 };
	uint64_t bad = parallelCount(1ull << 32, [&](uint64_t begin, uint64_t end) {
		uint64_t count = 0;
		for(uint64_t i = begin; i < end; i++) {
			uint32_t b = (uint32_t)i;
			float f = floatOf(b);
			float16_t h(f);
			uint16_t ref = f16cNarrow(f);
			uint32_t a = b & 0x7fffffff;
			uint16_t expected = ref;
			if(a > 0x7f800000) {
				// the processor sets the quiet bit; a payload that truncates away must still leave a NaN
				if(!isNaN16(h.bits) || (h.bits | 0x200) != ref) expected = (uint16_t)~h.bits;
				else expected = h.bits;
			} else if(a >= 0x47800000) {
				// at or past 2^16 truncation toward zero gives the largest finite half; the format gives infinity
				expected = (uint16_t)((b >> 16 & 0x8000) | 0x7c00);
			}
			if(h.bits != expected) {
				count++;
				if(reported++ < 10) {
					char text[128];
					snprintf(text, sizeof(text), "set 0x%08x gives 0x%04x, F16C 0x%04x", b, h.bits, ref);
					ADD_FAILURE() << text;
				}
			}
		}
		return count;
	});
	EXPECT_EQ(bad, 0u);
}

// Every stored pattern reads back as the exact value of the format and, NaNs aside, stores again unchanged.
TEST(HalfTest, ReducedFloatsRoundTrip) {
	struct Kind { const char *name; int mantissa; std::function<float(uint32_t)> get; std::function<uint32_t(float)> set; };
	const Kind kinds[] = {
		{ "float21_t", 14, [](uint32_t p) { return float21_t(p).get(); }, [](float f) { return float21_t(f).bits; } },
		{ "float24_t", 17, [](uint32_t p) { return float24_t(p).get(); }, [](float f) { return float24_t(f).bits; } },
	};
	for(const Kind &k : kinds) {
		SCOPED_TRACE(k.name);
		uint32_t count = 1u << (k.mantissa + 7);
		uint32_t bad = 0;
		for(uint32_t p = 0; p < count; p++) {
			float value = k.get(p);
			double expected = reducedValue(p, k.mantissa, 31);
			bool nan = std::isnan(expected);
			bool same = nan ? std::isnan(value) : ((double)value == expected && std::signbit(value) == std::signbit(expected));
			uint32_t again = k.set(value);
			if(!nan && again != p) same = false;
			if(nan && again != p) same = false;
			if(!same && bad++ < 10) ADD_FAILURE() << std::hex << "pattern 0x" << p << " reads " << value << ", stores 0x" << again;
		}
		EXPECT_EQ(bad, 0u);
	}
}

// Truncation toward zero: the stored value is the largest representable magnitude not above |f|.
TEST(HalfTest, ReducedFloatsTruncate) {
	struct Kind { const char *name; int mantissa; std::function<uint32_t(float)> set; };
	const Kind kinds[] = {
		{ "float21_t", 14, [](float f) { return float21_t(f).bits; } },
		{ "float24_t", 17, [](float f) { return float24_t(f).bits; } },
	};
	for(const Kind &k : kinds) {
		SCOPED_TRACE(k.name);
		uint32_t sign_bit = 1u << (k.mantissa + 6), infinity = 63u << k.mantissa;
		uint32_t bad = 0;
		// a stride coprime to 2^32 visits every exponent and mantissa pattern class
		for(uint64_t i = 0; i < (1ull << 32); i += 4099) {
			float f = floatOf((uint32_t)i);
			if(std::isnan(f)) continue;
			uint32_t p = k.set(f);
			uint32_t magnitude = p & ~sign_bit;
			bool ok = ((p & sign_bit) != 0) == std::signbit(f);
			double value = reducedValue(magnitude, k.mantissa, 31), target = std::fabs((double)f);
			if(magnitude == infinity) ok = ok && target >= std::ldexp(1.0, 32);
			else ok = ok && value <= target && reducedValue(magnitude + 1, k.mantissa, 31) > target;
			if(!ok && bad++ < 10) ADD_FAILURE() << std::hex << "float 0x" << (uint32_t)i << " stores 0x" << p;
		}
		EXPECT_EQ(bad, 0u);
	}
}
