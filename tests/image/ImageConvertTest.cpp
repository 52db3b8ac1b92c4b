// Format conversion between formats of one channel count: route choice, relabelling, sign flip and worked values.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/Half.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

const double NaN = std::numeric_limits<double>::quiet_NaN();

size_t elementSize(Format format) {
	return is8BitFormat(format) ? 1 : is16BitFormat(format) ? 2 : 4;
}

// Elements as numbers: floats by value, halves and integers by their stored bits (signed formats sign-extended).
void setElement(Image &image, size_t i, double value) {
	Format format = image.getFormat();
	// The offset is the element index times the element size, so i counts components across the
	// whole row rather than pixels, and nothing checks it against the data size.
	uint8_t *p = image.getData() + i * elementSize(format);
	if(isf32Format(format)) {
		float f = (float)value;
		memcpy(p, &f, 4);
		return;
	}
	// Integer and half values go through int64_t and then uint32_t, so negative numbers keep their
	// two's complement bits (-128 becomes 0xffffff80). Only the first elementSize bytes are
	// copied, which are the low bytes on a little-endian host. A fractional input truncates toward
	// zero.
	uint32_t bits = (uint32_t)(int64_t)value;
	memcpy(p, &bits, elementSize(format));
}

// The inverse of setElement. The cases give half results as unsigned 16-bit patterns such as
// 0xfbff, and they are compared bit for bit.
double getElement(const Image &image, size_t i) {
	Format format = image.getFormat();
	const uint8_t *p = image.getData() + i * elementSize(format);
	if(isf32Format(format)) {
		float f;
		memcpy(&f, p, 4);
		return f;
	}
	switch(elementSize(format)) {
		// The cast through int8_t makes a stored 0x80 in a signed format read back as -128 instead
		// of 128.
		case 1: return isSignedFormat(format) ? (double)(int8_t)*p : (double)*p;
		case 2: { uint16_t v; memcpy(&v, p, 2); return isSignedFormat(format) ? (double)(int16_t)v : (double)v; }
	}
	// Any size that is neither 1 nor 2 is read as a 32-bit element, which matches elementSize.
	uint32_t v;
	memcpy(&v, p, 4);
	return isSignedFormat(format) ? (double)(int32_t)v : (double)v;
}

// One row of pixels holding the elements.
Image makeImage(Format format, const std::vector<double> &values) {
	Image image;
	// The width is the element count divided by the components per pixel, so each case must supply
	// whole pixels. For example, RGBA with 8 values gives a 2x1 image; a remainder would make
	// setElement write past the row.
	image.create2D(format, (uint32_t)(values.size() / getFormatComponents(format)), 1u);
	for(size_t i = 0; i < values.size(); i++) setElement(image, i, values[i]);
	return image;
}

// One conversion case. in holds the source elements and out the expected destination elements,
// both encoded the way setElement and getElement read them.
struct Case {
	const char *name;
	Format src;
	Format dst;
	Image::Flags flags;
	std::vector<double> in;
	std::vector<double> out;
};

void checkCase(const Case &c) {
	SCOPED_TRACE(c.name);
	LogCapture log;
	Image dst = makeImage(c.src, c.in).toFormat(c.dst, c.flags);
	// A conversion that succeeds must log nothing; refusals are checked separately in Refusals.
	EXPECT_EQ(log.text, "");
	ASSERT_TRUE(dst.hasData());
	ASSERT_EQ(dst.getFormat(), c.dst);
	// The element count of the result is taken from its byte size, so a wrong destination width
	// shows up here before any values are read.
	ASSERT_EQ(dst.getDataSize(1) / elementSize(c.dst), c.out.size());
	for(size_t i = 0; i < c.out.size(); i++) {
		double got = getElement(dst, i);
		// Float targets are compared with EXPECT_FLOAT_EQ, which allows a few ULPs, so float
		// expectations such as 0.501960814 need only float precision. Every other target must
		// match exactly.
		if(isf32Format(c.dst)) EXPECT_FLOAT_EQ((float)got, (float)c.out[i]) << "element " << i;
		else EXPECT_EQ(got, c.out[i]) << "element " << i;
	}
}

} // namespace

// Same-width pairs either keep their bytes or flip between signed and unsigned by half the range.
// For example, unsigned 128 (0x80) becomes signed 0, and 255 becomes 127. The 24-bit depth case
// shows that no flip happens there: 0x00ffffff stays as it is.
TEST(ImageConvert, RelabelAndSignFlip) {
	const Case cases[] = {
		{ "unsigned to signed norm", FormatRu8n, FormatRi8n, 0, { 0, 128, 255 }, { -128, 0, 127 } },
		{ "signed to unsigned", FormatRGi8, FormatRGu8, 0, { -128, 127 }, { 0, 255 } },
		{ "integer to norm keeps bytes", FormatRu8, FormatRu8n, 0, { 0, 7, 255 }, { 0, 7, 255 } },
		{ "norm to sRGB keeps bytes", FormatRGBAu8n, FormatRGBAu8ns, 0, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
		{ "16-bit flip", FormatRu16n, FormatRi16, 0, { 0, 32768, 65535 }, { -32768, 0, 32767 } },
		{ "32-bit flip", FormatRi32, FormatRu32, 0, { -2147483648.0, 0, 2147483647 }, { 0, 2147483648.0, 4294967295.0 } },
		{ "depth is unsigned 16-bit", FormatDu16, FormatRu16n, 0, { 0, 40000 }, { 0, 40000 } },
		{ "BGRA norm to sRGB keeps bytes", FormatBGRAu8n, FormatBGRAu8ns, 0, { 10, 20, 30, 40 }, { 10, 20, 30, 40 } },
		{ "24-bit depth has no flip", FormatDu24, FormatRi32, 0, { 0x00ffffff }, { 0x00ffffff } },
	};
	// Each case runs under its own SCOPED_TRACE, so a failure names the case.
	for(const Case &c : cases) checkCase(c);
}

TEST(ImageConvert, WorkedValues) {
	// In "16n to 8n", 257 gives 1 but 256 gives 0, so the step is not a plain shift by 8 (256 >> 8
	// would be 1). In "8n to 16n", 1 gives 257 and 255 gives 65535. Wrapping cases keep the low
	// bits: 300 gives 300 - 256 = 44. In the stretch cases, the minimum of the input maps to 0 and
	// the maximum to 255, so 0.25 out of 0.5 gives 127.5, which rounds to 128. An all-equal input
	// gives 0. In "sRGB to 16n", alpha 128 becomes the plain 128 * 257 = 32896, while colour 128
	// becomes 14146. FlagSRGB and FlagGamma give different values for 0.5 (188 and 194).
	const Case cases[] = {
		// unsigned widths
		{ "16n to 8n", FormatRu16n, FormatRu8n, 0, { 65535, 257, 256, 0 }, { 255, 1, 0, 0 } },
		{ "16 to 8 wraps", FormatRu16, FormatRu8, 0, { 300, 255 }, { 44, 255 } },
		{ "8n to 16n", FormatRu8n, FormatRu16n, 0, { 255, 1, 0 }, { 65535, 257, 0 } },
		{ "8 to 16", FormatRu8, FormatRu16, 0, { 255, 1 }, { 255, 1 } },
		{ "8 to 16n scales", FormatRu8, FormatRu16n, 0, { 255, 1 }, { 65535, 257 } },
		{ "32 to 8n", FormatRu32, FormatRu8n, 0, { 4294967295.0, 16843009, 16843008 }, { 255, 1, 0 } },
		{ "32 to 16n", FormatRu32, FormatRu16n, 0, { 4294967295.0, 65537, 65536 }, { 65535, 1, 0 } },
		{ "32 to 16 wraps", FormatRu32, FormatRu16, 0, { 65536 + 5 }, { 5 } },
		{ "16 to 32", FormatRu16n, FormatRu32, 0, { 65535 }, { 65535 } },
		{ "sRGB to 16n", FormatRGBAu8ns, FormatRGBAu16n, 0, { 128, 255, 0, 128, 0, 0, 0, 255 }, { 14146, 65535, 0, 32896, 0, 0, 0, 65535 } },
		{ "sRGB to 32", FormatRGBAu8ns, FormatRGBAu32, 0, { 0, 0, 0, 255 }, { 0, 0, 0, 4294967295.0 } },
		// float to unsigned
		{ "f32 to 8n", FormatRf32, FormatRu8n, 0, { 0, 0.5, 1, -0.25, 1.5, NaN }, { 0, 128, 255, 0, 255, 0 } },
		{ "f32 to 16n", FormatRf32, FormatRu16n, 0, { 0.5, 1, 0 }, { 32768, 65535, 0 } },
		{ "stretch from 0", FormatRf32, FormatRu8n, Image::FlagStretch, { 0.25, 0.5 }, { 128, 255 } },
		{ "stretch negative", FormatRf32, FormatRu8n, Image::FlagStretch, { -1, 0 }, { 0, 255 } },
		{ "stretch zeros", FormatRf32, FormatRu8n, Image::FlagStretch, { 0, 0 }, { 0, 0 } },
		{ "f32 to 8 rounds the value", FormatRf32, FormatRu8, 0, { 3.4, 3.5, 300, -3 }, { 3, 4, 255, 0 } },
		{ "sRGB flag", FormatRGBAf32, FormatRGBAu8n, Image::FlagSRGB, { 0.5, 0.5, 0.5, 0.5 }, { 188, 188, 188, 128 } },
		{ "to sRGB", FormatRGBAf32, FormatRGBAu8ns, 0, { 0.5, 0, 1, 1 }, { 188, 0, 255, 255 } },
		{ "gamma to 8n", FormatRGBAf32, FormatRGBAu8n, Image::FlagGamma, { 0.5, 1, 0.5, 1 }, { 194, 252, 194, 255 } },
		{ "half to 32 wraps negatives", FormatRf16, FormatRu32, 0, { 0xc700 /* -7 */, 0x3c00 }, { 4294967296.0 - 6, 1 } },
		{ "half infinity to 32", FormatRf16, FormatRu32, 0, { 0x7c00, 0x7e00 }, { 0, 0 } },
		// unsigned to float
		{ "8n to f32", FormatRu8n, FormatRf32, 0, { 255, 128, 0 }, { 1.0, 0.501960814, 0 } },
		{ "8 to f32", FormatRu8, FormatRf32, 0, { 255, 128 }, { 255, 128 } },
		{ "16 to f32", FormatRu16, FormatRf32, 0, { 65535 }, { 65535 } },
		{ "gamma to f32", FormatRGBAu8n, FormatRGBAf32, Image::FlagGamma, { 255, 128, 255, 255 }, { 1.0572163, 0.23323049, 1.0572163, 1.0 } },
		{ "sRGB flag to f32", FormatRGBAu8n, FormatRGBAf32, Image::FlagSRGB, { 255, 128, 0, 128 }, { 1.0000002, 0.21586053, 0, 0.501960814 } },
		{ "32 to half truncates", FormatRu32, FormatRf16, 0, { 2051, 65535, 100000 }, { 0x6801, 0x7bff, 0x7c00 } },
		{ "8n to half", FormatRu8n, FormatRf16, 0, { 255, 0 }, { 0x3c00, 0 } },
		// half and float
		{ "half to f32", FormatRf16, FormatRf32, 0, { 0x3c01, 0xfbff, 0x0001 }, { 1.0009765625, -65504, 5.9604644775390625e-08 } },
		{ "f32 to half: groups round, the tail truncates", FormatRf32, FormatRf16, 0, std::vector<double>(9, 1.000732421875),
			{ 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c00 } },
		{ "f32 to half clamps", FormatRf32, FormatRf16, 0, { 1e6, -1e6, 65519, 1, 1, 1, 1, 1, 1e6, -70000 },
			{ 0x7bff, 0xfbff, 0x7bff, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x3c00, 0x7bff, 0xfbff } },
	};
	// This is the same loop as RelabelAndSignFlip, only over numeric conversions.
	for(const Case &c : cases) checkCase(c);
}

// Each refused pair must give an image that is neither created nor holding data. message selects
// whether the single log line is expected or silence is expected.
TEST(ImageConvert, Refusals) {
	struct Refusal {
		Format src;
		Format dst;
		bool message;
	};
	const Refusal cases[] = {
		{ FormatRf32, FormatRu32, true },
		{ FormatRu32, FormatRf32, true },
		{ FormatRf16, FormatRu16n, true },
		{ FormatRu16n, FormatRf16, true },
		{ FormatDf32, FormatRf32, true },
		{ FormatRi8n, FormatRf32, true },
		{ FormatRf32, FormatRi8n, true },
		{ FormatRi8, FormatRi16, true },
		{ FormatRGBu10Au2, FormatRGBAu8n, true },
		{ FormatRGBAu4n, FormatRGBAu8n, true },
		{ FormatRGBAu8n, FormatRu5Gu6Bu5n, true },
		{ FormatRu8, FormatUnknown, true },
		// the 24-bit depth formats enter a family that has no kernel for them
		{ FormatDu24, FormatRu16, false },
		{ FormatDu24, FormatRf16, false },
		{ FormatRf32, FormatDf32Su8, false },
	};
	for(const Refusal &c : cases) {
		SCOPED_TRACE(std::string(getFormatName(c.src)) + " to " + getFormatName(c.dst));
		Image src;
		// A 2x2 image with data is used, so the refusal can only come from the format pair and not
		// from a missing source.
		src.create2D(c.src, 2u, 2u);
		LogCapture log;
		Image dst = src.toFormat(c.dst);
		EXPECT_FALSE(dst.isCreated());
		EXPECT_FALSE(dst.hasData());
		// The log line names the source by its full description but the destination only by its
		// format name.
		if(c.message) EXPECT_EQ(log.text, "Image::toFormat(): can't convert " + std::string(src.getDescription().get()) + " to " + getFormatName(c.dst) + "\n");
		else EXPECT_EQ(log.text, "");
	}
}

TEST(ImageConvert, CopiesAndEmptySources) {
	Image src;
	src.create2D(FormatRGBAu8n, 3u, 2u);
	// Multiplying by 7 gives neighbouring bytes different values, so a copy that is not byte for
	// byte would fail the compare below.
	for(size_t i = 0; i < src.getDataSize(); i++) src.getData()[i] = (uint8_t)(i * 7);
	src.setMetaInfo(String("note"));
	LogCapture log;
	// the same format is a deep copy with its meta information; so are relabelling and the sign flip
	const Format keeps[] = { FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAi8 };
	for(Format format : keeps) {
		Image dst = src.toFormat(format);
		ASSERT_TRUE(dst.hasData());
		// A different data pointer shows that the result owns its own block instead of sharing the
		// source's block.
		EXPECT_NE(dst.getData(), src.getData());
		EXPECT_STREQ(dst.getMetaInfo().get(), "note");
	}
	// compare returns 0 for equal images, so the same-format result must match in both header and
	// bytes.
	EXPECT_EQ(src.toFormat(FormatRGBAu8n).compare(src), 0);
	// a numeric conversion makes a new image without it
	EXPECT_STREQ(src.toFormat(FormatRGBAf32).getMetaInfo().get(), "");
	// no data: nothing, and nothing said
	Image header;
	// The test treats this as an image that has a header but no data, which toFormat must turn
	// into an empty image without logging.
	header.create2D(FormatRu8n, 4u, 4u, false, Image::FlagInfo);
	EXPECT_FALSE(header.toFormat(FormatRf32).isCreated());
	EXPECT_FALSE(Image().toFormat(FormatRf32).isCreated());
	// The capture began before the copies, so this one check covers every conversion in this test.
	EXPECT_EQ(log.text, "");
}

// The whole block is converted: every face, layer and level of the source, with the same header.
TEST(ImageConvert, WholeDataBlock) {
	struct Shape {
		const char *name;
		Image::Type type;
		Size size;
		uint32_t layers;
		bool mipmaps;
	};
	const Shape shapes[] = {
		{ "2D chain", Image::Type2D, Size(7, 5, 1), 1, true },
		{ "2D layers", Image::Type2D, Size(4, 4, 1), 3, false },
		{ "cube chain", Image::TypeCube, Size(8, 8, 1), 2, true },
		{ "3D chain", Image::Type3D, Size(4, 2, 6), 1, true },
	};
	for(const Shape &s : shapes) {
		SCOPED_TRACE(s.name);
		Image src(s.type, FormatRGBu16n, s.size, s.layers, s.mipmaps);
		// FormatRGBu16n stores 2 bytes per element, so count is the number of components across
		// all faces, layers and levels.
		size_t count = src.getDataSize() / 2;
		// The multiply and the 16-bit mask spread the values over the whole 16-bit range.
		for(size_t i = 0; i < count; i++) setElement(src, i, (double)((i * 2654435761u) & 0xffff));
		Image dst = src.toFormat(FormatRGBf32);
		ASSERT_TRUE(dst.hasData());
		EXPECT_EQ(dst.getType(), src.getType());
		EXPECT_EQ(dst.getSize(), src.getSize());
		EXPECT_EQ(dst.getFaces(), src.getFaces());
		EXPECT_EQ(dst.getLayers(), src.getLayers());
		EXPECT_EQ(dst.getMipmaps(), src.getMipmaps());
		// Float elements take 4 bytes, so the converted block is exactly twice the source size.
		ASSERT_EQ(dst.getDataSize(), count * 4);
		for(size_t i = 0; i < count; i++) {
			// Each float must equal its source element times the fixed factor given as a bit
			// pattern. ASSERT stops at the first mismatch, so a wrong block does not flood the
			// output.
			ASSERT_EQ((float)getElement(dst, i), (float)getElement(src, i) * std::bit_cast<float>(0x37800080u)) << "element " << i;
		}
		// and back, exactly
		EXPECT_EQ(dst.toFormat(FormatRGBu16n).compare(src), 0);
	}
}

// A depth-stencil pixel is read as its first element; the conversion reads and writes inside both blocks.
TEST(ImageConvert, DepthStencilStaysInside) {
	Image src;
	src.create2D(FormatDf32Su8, 4u, 1u);
	// The written values step by 0.125. The expected bytes are these steps scaled to 255 and
	// rounded, so 0.125 * 255 = 31.875 gives 32.
	for(size_t i = 0; i < 8; i++) setElement(src, i, (double)i * 0.125);
	Image dst = src.toFormat(FormatRu8n);
	ASSERT_TRUE(dst.hasData());
	const double expected[] = { 0, 32, 64, 96 };
	for(size_t i = 0; i < 4; i++) EXPECT_EQ(getElement(dst, i), expected[i]) << i;
	Image wide;
	wide.create2D(FormatRu8n, 4u, 1u);
	for(size_t i = 0; i < 4; i++) setElement(wide, i, 255);
	// two 16-bit elements per pixel are written from one byte each: the rest of the block is zero, not left unset
	Image deep = wide.toFormat(FormatDu16Su8);
	ASSERT_TRUE(deep.hasData());
	for(size_t i = 0; i < 4; i++) EXPECT_EQ(getElement(deep, i), 255) << i;
	for(size_t i = 4; i < 8; i++) EXPECT_EQ(getElement(deep, i), 0) << i;
}
