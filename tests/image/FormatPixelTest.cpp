// One pixel between its stored bytes and floats.
#include "image/Format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Velk;

TEST(FormatPixel, GetWorkedValues) {
	// The nines show which slots a call writes. The return value is the number of components
	// written or counted.
	float dst[4] = { 9.0f, 9.0f, 9.0f, 9.0f };
	const uint8_t i8[4] = { 0x80, 0x7f, 0x00, 0xff };
	// Signed bytes map as (2v+1)/255: -128 gives -1, 127 gives 1, 0 gives 1/255 and -1 gives
	// -1/255.
	EXPECT_EQ(getPixelFormatValue(FormatRGBAi8, dst, i8), 4u);
	EXPECT_EQ(dst[0], -1.0f);
	EXPECT_FLOAT_EQ(dst[1], 1.0f);
	EXPECT_FLOAT_EQ(dst[2], 1.0f / 255.0f);
	EXPECT_FLOAT_EQ(dst[3], -1.0f / 255.0f);

	const uint8_t u8[4] = { 0, 255, 0, 255 };
	EXPECT_EQ(getPixelFormatValue(FormatRGBAu8n, dst, u8), 4u);
	EXPECT_EQ(dst[0], 0.0f);
	EXPECT_EQ(dst[1], 1.0f);

	// formats without per-channel values write zeros; Unknown writes nothing and fails
	float blocks[4] = { 9.0f, 9.0f, 9.0f, 9.0f };
	// A block format writes zero for each of its 3 components and stops there, so the fourth slot
	// keeps 9.
	EXPECT_EQ(getPixelFormatValue(FormatBC1RGBu8n, blocks, u8), 3u);
	EXPECT_EQ(blocks[0], 0.0f);
	EXPECT_EQ(blocks[2], 0.0f);
	EXPECT_EQ(blocks[3], 9.0f);
	float unknown[4] = { 9.0f, 9.0f, 9.0f, 9.0f };
	EXPECT_EQ(getPixelFormatValue(FormatUnknown, unknown, u8), 0u);
	EXPECT_EQ(unknown[0], 9.0f);
	float null_src[2] = { 9.0f, 9.0f };
	// A null source still writes zeros and returns the component count.
	EXPECT_EQ(getPixelFormatValue(FormatRGu16n, null_src, nullptr), 2u);
	EXPECT_EQ(null_src[1], 0.0f);
	// A packed format counts 4 components and writes zeros.
	EXPECT_EQ(getPixelFormatValue(FormatRGBAu4n, dst, u8), 4u);
	EXPECT_EQ(dst[3], 0.0f);
}

TEST(FormatPixel, WidthsAndKinds) {
	float dst[4];
	const uint16_t u16[2] = { 65535, 32768 };
	// Unsigned 16-bit values are divided by 65535 even without the n suffix.
	EXPECT_EQ(getPixelFormatValue(FormatRGu16, dst, u16), 2u);
	EXPECT_EQ(dst[0], 1.0f);
	EXPECT_EQ(dst[1], 32768.0f / 65535.0f);
	const int16_t i16[1] = { -32768 };
	// The (2v+1) rule at 16 bits gives -65535/65535 = -1 for -32768.
	EXPECT_EQ(getPixelFormatValue(FormatRi16n, dst, i16), 1u);
	EXPECT_EQ(dst[0], -1.0f);
	const uint16_t h[1] = { 0x3c00 };
	// 0x3c00 is 1.0 in the half-float encoding.
	getPixelFormatValue(FormatRf16, dst, h);
	EXPECT_EQ(dst[0], 1.0f);
	// 32-bit components are copied bit for bit, integers included
	const uint32_t u32[2] = { 0x12345678u, 0xffffffffu };
	getPixelFormatValue(FormatRGu32, dst, u32);
	uint32_t bits[2];
	memcpy(bits, dst, 8);
	EXPECT_EQ(bits[0], 0x12345678u);
	EXPECT_EQ(bits[1], 0xffffffffu);
	// 24-bit depth writes nothing but counts its component
	dst[0] = 7.0f;
	// Returns 1 but leaves the slot as it was.
	EXPECT_EQ(getPixelFormatValue(FormatDu24, dst, u32), 1u);
	EXPECT_EQ(dst[0], 7.0f);
	// Only the 32-bit depth word is copied, and the stencil byte is not counted.
	EXPECT_EQ(getPixelFormatValue(FormatDf32Su8, dst, u32), 1u);
	memcpy(bits, dst, 4);
	EXPECT_EQ(bits[0], 0x12345678u);
}

TEST(FormatPixel, Step) {
	// components 4 bytes apart: one byte used, three skipped
	const uint8_t src[12] = { 255, 1, 1, 1, 0, 1, 1, 1, 51, 1, 1, 1 };
	float dst[3];
	// The fourth argument is the distance between components.
	getPixelFormatValue(FormatRGBu8n, dst, src, 4);
	EXPECT_EQ(dst[0], 1.0f);
	EXPECT_EQ(dst[1], 0.0f);
	EXPECT_EQ(dst[2], 51.0f / 255.0f);
	// the step counts in whole components: 5 bytes for 16-bit components is 2 of them, 4 bytes apart
	const uint16_t wide[6] = { 65535, 9, 0, 9, 65535, 9 };
	// 5 bytes divided by 2-byte components gives a step of 2 components, so elements 0, 2 and 4
	// are read.
	getPixelFormatValue(FormatRGBu16n, dst, wide, 5);
	EXPECT_EQ(dst[0], 1.0f);
	EXPECT_EQ(dst[1], 0.0f);
	EXPECT_EQ(dst[2], 1.0f);
	uint8_t out[12];
	memset(out, 0xaa, sizeof(out));
	const float values[3] = { 1.0f, 0.0f, 0.2f };
	// The bytes between components keep 0xaa. 0.2 × 255 truncates to 51.
	EXPECT_EQ(setPixelFormatValue(FormatRGBu8n, out, values, 4), 3u);
	EXPECT_EQ(out[0], 255);
	EXPECT_EQ(out[1], 0xaa);
	EXPECT_EQ(out[4], 0);
	EXPECT_EQ(out[8], 51);
}

// Values are clamped to range and then truncated. 0.999 × 255 = 254.7 gives 254 and NaN gives 0.
// Signed bytes invert the read rule as (f×255-1)/2, so 0 gives -0.5, which truncates to 0. 0.5 ×
// 65535 = 32767.5 gives 32767.
TEST(FormatPixel, SetTruncatesAndClamps) {
	struct Case { Format format; float value; int32_t stored; };
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Case cases[] = {
		{ FormatRu8n, 1.5f, 255 }, { FormatRu8n, -0.2f, 0 }, { FormatRu8n, 0.999f, 254 }, { FormatRu8n, nan, 0 },
		{ FormatRi8, -1.0f, -128 }, { FormatRi8, 1.0f, 127 }, { FormatRi8, 5.0f, 127 }, { FormatRi8, -5.0f, -128 },
		{ FormatRi8, 0.0f, 0 }, { FormatRu16n, 1.0f, 65535 }, { FormatRu16n, 0.5f, 32767 }, { FormatRu16n, 2.0f, 65535 },
		{ FormatRi16n, -1.0f, -32768 }, { FormatRi16n, 1.0f, 32767 }, { FormatRi16n, 1e30f, 32767 },
	};
	for(const Case &c : cases) {
		uint8_t out[4] = { 0, 0, 0, 0 };
		EXPECT_EQ(setPixelFormatValue(c.format, out, &c.value), 1u);
		int32_t stored = 0;
		// 16-bit results are rebuilt from the low byte first, matching the order the getters read.
		if(c.format == FormatRu8n) stored = out[0];
		else if(c.format == FormatRi8) stored = (int8_t)out[0];
		else if(c.format == FormatRu16n) stored = (uint16_t)(out[0] | (out[1] << 8));
		else stored = (int16_t)(out[0] | (out[1] << 8));
		EXPECT_EQ(stored, c.stored) << getFormatName(c.format) << " " << c.value;
	}
	// half floats truncate, 32-bit words are stored unchanged
	uint16_t half = 0;
	// 1/4096 is finer than the half's step of 1/1024 at 1.0, so it truncates away.
	float value = 1.0f + 1.0f / 4096.0f;
	setPixelFormatValue(FormatRf16, &half, &value);
	EXPECT_EQ(half, 0x3c00);
	uint32_t word = 0;
	value = -2.5f;
	// -2.5f has the IEEE bit pattern 0xc0200000, stored unchanged.
	setPixelFormatValue(FormatRi32, &word, &value);
	EXPECT_EQ(word, 0xc0200000u);
	// formats that are not plain refuse
	uint8_t untouched[8] = { 7, 7, 7, 7, 7, 7, 7, 7 };
	const float four[4] = { 1.0f, 1.0f, 1.0f, 1.0f };
	EXPECT_EQ(setPixelFormatValue(FormatRGBAu4n, untouched, four), 0u);
	EXPECT_EQ(setPixelFormatValue(FormatBC1RGBu8n, untouched, four), 0u);
	EXPECT_EQ(setPixelFormatValue(FormatUnknown, untouched, four), 0u);
	EXPECT_EQ(untouched[0], 7);
	uint32_t depth = 0x01020304u;
	// Depth 24 reports one component but writes nothing.
	EXPECT_EQ(setPixelFormatValue(FormatDu24, &depth, four), 1u);
	EXPECT_EQ(depth, 0x01020304u);
}

// Every 8-bit value comes back as itself; a 16-bit value comes back as itself or one lower.
TEST(FormatPixel, RoundTrips) {
	for(Format format : { FormatRu8n, FormatRi8n, FormatRu8, FormatRi8 }) {
		for(uint32_t v = 0; v < 256; v++) {
			uint8_t src = (uint8_t)v, dst = 0;
			float f;
			getPixelFormatValue(format, &f, &src);
			setPixelFormatValue(format, &dst, &f);
			EXPECT_EQ(dst, src) << getFormatName(format);
		}
	}
	for(Format format : { FormatRu16n, FormatRi16n }) {
		uint32_t lower = 0;
		for(uint32_t v = 0; v < 65536; v++) {
			uint16_t src = (uint16_t)v, dst = 0;
			float f;
			getPixelFormatValue(format, &f, &src);
			setPixelFormatValue(format, &dst, &f);
			int32_t a = (format == FormatRu16n) ? (int32_t)src : (int16_t)src;
			int32_t b = (format == FormatRu16n) ? (int32_t)dst : (int16_t)dst;
			EXPECT_TRUE(b == a || b == a - 1) << v;
			lower += (b != a);
		}
		// At least one 16-bit value must come back exact.
		EXPECT_LT(lower, 65536u);
	}
	for(uint32_t v = 0; v < 65536; v++) {
		uint16_t src = (uint16_t)v, dst = 0;
		// Half NaN encodings are skipped (all exponent bits set, nonzero mantissa). Every other
		// half, infinities included, must round-trip exactly.
		if((v & 0x7c00) == 0x7c00 && (v & 0x3ff)) continue;
		float f;
		getPixelFormatValue(FormatRf16, &f, &src);
		setPixelFormatValue(FormatRf16, &dst, &f);
		EXPECT_EQ(dst, src) << v;
	}
}
