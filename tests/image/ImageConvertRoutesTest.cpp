// Format conversion routes that change the channel count, undo the BGRA order or go through a block codec.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Log.h"
#include "image/ImageCoder.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// Bytes per element, taken from the format's bit class. Everything that is neither 8 nor 16 bits
// counts as 4.
size_t elementSize(Format format) {
	return is8BitFormat(format) ? 1 : is16BitFormat(format) ? 2 : 4;
}

// Elements by their stored bits: floats and halves as bit patterns too, so the table is exact.
void setBits(Image &image, size_t i, uint32_t bits) {
	// Copies the first element-size bytes of `bits`, which on a little-endian host are its low
	// bytes. An 8-bit element therefore receives `bits & 0xff`.
	memcpy(image.getData() + i * elementSize(image.getFormat()), &bits, elementSize(image.getFormat()));
}

uint32_t getBits(const Image &image, size_t i) {
	uint32_t bits = 0;
	memcpy(&bits, image.getData() + i * elementSize(image.getFormat()), elementSize(image.getFormat()));
	return bits;
}

Image makeImage(Format format, const std::vector<uint32_t> &bits) {
	Image image;
	// The width is the element count divided by the component count. For example, `{ 1, 2, 3 }` in
	// RGBi32 gives one pixel.
	image.create2D(format, (uint32_t)(bits.size() / getFormatComponents(format)), 1u);
	for(size_t i = 0; i < bits.size(); i++) setBits(image, i, bits[i]);
	return image;
}

std::vector<uint32_t> allBits(const Image &image) {
	std::vector<uint32_t> ret;
	// Reads every element back as bits, in storage order, for comparison with the expected table.
	for(size_t i = 0; i < image.getDataSize(1) / elementSize(image.getFormat()); i++) ret.push_back(getBits(image, i));
	return ret;
}

// One route with its input and expected output given as stored element bits, in channel order.
struct Case {
	const char *name;
	Format src;
	Format dst;
	std::vector<uint32_t> in;
	std::vector<uint32_t> out;
};

void checkCases(const std::vector<Case> &cases) {
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Each case must convert without any log output. A route that logs a complaint fails even
		// if it returns data.
		LogCapture log;
		Image dst = makeImage(c.src, c.in).toFormat(c.dst);
		EXPECT_EQ(log.text, "");
		ASSERT_TRUE(dst.hasData());
		EXPECT_EQ(dst.getFormat(), c.dst);
		// Compares every element. Added channels must be zero and any added alpha must have its
		// format's expected value.
		EXPECT_EQ(allBits(dst), c.out);
	}
}

// The f32 bit pattern for 1.0, used wherever a float channel or alpha is expected to be one.
constexpr uint32_t One = 0x3f800000u;		// 1.0f
// The half bit pattern for 1.0.
constexpr uint32_t HalfOne = 0x3c00u;

} // namespace

// Added alpha depends on the format: 255 for u8n, 1.0 for floats and halves, 65535 for u16, all
// ones for u32, and 0 for signed formats.
TEST(ImageConvertRoutes, ChannelCount) {
	checkCases({
		{ "u8n to four: opaque alpha", FormatRu8n, FormatRGBAu8n, { 7, 200 }, { 7, 0, 0, 255, 200, 0, 0, 255 } },
		{ "f32 to four: alpha 1.0", FormatRGf32, FormatRGBAf32, { 0x40000000u, 0x40400000u }, { 0x40000000u, 0x40400000u, 0, One } },
		{ "signed norm to four: alpha 0", FormatRi16n, FormatRGBAi16n, { 0x8001u }, { 0x8001u, 0, 0, 0 } },
		{ "half to four: alpha 1.0", FormatRf16, FormatRGBAf16, { 0xc000u }, { 0xc000u, 0, 0, HalfOne } },
		{ "u32 to four: all ones", FormatRu32, FormatRGBAu32, { 5 }, { 5, 0, 0, 0xffffffffu } },
		{ "i32 to four", FormatRGBi32, FormatRGBAi32, { 1, 2, 3 }, { 1, 2, 3, 0 } },
		{ "u16 to four", FormatRGu16, FormatRGBAu16, { 1, 2 }, { 1, 2, 0, 65535 } },
		{ "i8 to two", FormatRi8, FormatRGi8, { 0x80 }, { 0x80, 0 } },
		{ "three to two", FormatRGBu8, FormatRGu8, { 1, 2, 3 }, { 1, 2 } },
		{ "four to three", FormatRGBAu16, FormatRGBu16, { 1, 2, 3, 4 }, { 1, 2, 3 } },
		{ "one to three", FormatRf32, FormatRGBf32, { One }, { One, 0, 0 } },
		{ "two to three", FormatRGi8n, FormatRGBi8n, { 1, 2 }, { 1, 2, 0 } },
		// the intermediate keeps the source's class, then the value conversion follows
		{ "red widened", FormatRGBAu8n, FormatRu16n, { 255, 1, 2, 3, 1, 9, 9, 9 }, { 65535, 257 } },
		{ "sRGB red to one channel is not decoded", FormatRGBAu8ns, FormatRf32, { 255, 0, 0, 0 }, { One } },
		{ "sRGB kept to three channels and decoded", FormatRGBAu8ns, FormatRGBf32, { 0, 0, 0, 0 }, { 0, 0, 0 } },
		{ "half channel 0 widened exactly", FormatRGBf16, FormatRf32, { 0x3c01u, 0x4000u, 0x4000u }, { 0x3f802000u } },
		{ "signed to unsigned with flip", FormatRGi8n, FormatRGBAu8n, { 0x05, 0xfb }, { 0x85, 0x7b, 0x80, 0x80 } },
		{ "depth to colour", FormatDu16, FormatRGBAu16n, { 1234 }, { 1234, 0, 0, 65535 } },
		{ "float depth to two", FormatDf32, FormatRGf32, { One }, { One, 0 } },
	});
	// the sRGB mark survives where a format has it: red 128 decodes as in the numeric family
	Image decoded = makeImage(FormatRGBAu8ns, { 128, 128, 128, 128 }).toFormat(FormatRGBf32);
	ASSERT_TRUE(decoded.hasData());
	float red;
	memcpy(&red, decoded.getData(), 4);
	// Red 128 in sRGB must come out decoded, not the 128/255 that a plain relabel to normalised
	// would give.
	EXPECT_FLOAT_EQ(red, 0.21586053f);
}

TEST(ImageConvertRoutes, ChannelCountOverWholeBlock) {
	// A cube image with two layers, 4x4, where the last argument shapes `getMipmaps()`. Every byte
	// of its data is filled below, so the check reaches each face, layer and level.
	Image src(Image::TypeCube, FormatRu8n, Size(4, 4, 1), 2, true);
	size_t count = src.getDataSize();
	// A varied byte pattern wrapping at 256, so a misplaced pixel shows up as a wrong value.
	for(size_t i = 0; i < count; i++) src.getData()[i] = (uint8_t)(i * 13 + 1);
	Image dst = src.toFormat(FormatRGBAu8n);
	ASSERT_TRUE(dst.hasData());
	EXPECT_EQ(dst.getType(), Image::TypeCube);
	EXPECT_EQ(dst.getLayers(), 2u);
	EXPECT_EQ(dst.getMipmaps(), src.getMipmaps());
	// Each 1-byte pixel becomes four bytes, so the data must be exactly four times as large.
	ASSERT_EQ(dst.getDataSize(), count * 4);
	for(size_t i = 0; i < count; i++) {
		const uint8_t *p = dst.getData() + i * 4;
		ASSERT_TRUE(p[0] == src.getData()[i] && p[1] == 0 && p[2] == 0 && p[3] == 255) << "pixel " << i;
	}
	// and back to one channel
	EXPECT_EQ(dst.toFormat(FormatRu8n).compare(src), 0);
}

// BGRA and RGBA differ only in swapping the first and third channels. An sRGB mark on both sides,
// or on the source only, is kept or relabelled without decoding.
TEST(ImageConvertRoutes, ChannelOrder) {
	checkCases({
		{ "BGRA to RGBA", FormatBGRAu8n, FormatRGBAu8n, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 3, 2, 1, 4, 7, 6, 5, 8 } },
		{ "RGBA to BGRA", FormatRGBAu8n, FormatBGRAu8n, { 1, 2, 3, 4 }, { 3, 2, 1, 4 } },
		{ "sRGB RGBA to BGRA", FormatRGBAu8ns, FormatBGRAu8ns, { 1, 2, 3, 4 }, { 3, 2, 1, 4 } },
		{ "BGRA to red", FormatBGRAu8n, FormatRu8n, { 10, 20, 30, 40 }, { 30 } },
		{ "BGRA to float", FormatBGRAu8n, FormatRGBAf32, { 0, 0, 255, 255 }, { One, 0, 0, One } },
		{ "one channel to BGRA", FormatRf32, FormatBGRAu8n, { One }, { 0, 0, 255, 255 } },
		{ "BGRA sRGB to sRGB RGBA", FormatBGRAu8ns, FormatRGBAu8ns, { 1, 2, 3, 4 }, { 3, 2, 1, 4 } },
		{ "BGRA sRGB to norm RGBA is a relabel after the swap", FormatBGRAu8ns, FormatRGBAu8n, { 1, 2, 3, 4 }, { 3, 2, 1, 4 } },
		{ "BGRA to sRGB BGRA keeps bytes", FormatBGRAu8n, FormatBGRAu8ns, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
	});
	// a BGRA sRGB source is decoded from its third byte
	Image decoded = makeImage(FormatBGRAu8ns, { 0, 0, 128, 255 }).toFormat(FormatRGBAf32);
	ASSERT_TRUE(decoded.hasData());
	float red;
	memcpy(&red, decoded.getData(), 4);
	EXPECT_FLOAT_EQ(red, 0.21586053f);
	// a source that can't become RGBA leaves the result empty with the refusal of that step
	Image packed;
	packed.create2D(FormatRGBu10Au2, 2u, 2u);
	LogCapture log;
	EXPECT_FALSE(packed.toFormat(FormatBGRAu8n).isCreated());
	EXPECT_EQ(log.text, "Image::toFormat(): can't convert 2D RGBu10Au2 2x2 to RGBAu8n\n");
}

// Packed depth and packed colour formats have no per-channel class, so none of these conversions
// has a route. The message is built from the source's own description.
TEST(ImageConvertRoutes, NoRouteForClasslessSources) {
	struct Refusal {
		Format src;
		Format dst;
	};
	const Refusal cases[] = {
		{ FormatDu24, FormatRGBAu8n },
		{ FormatDu24Su8, FormatRGu16 },
		{ FormatRGBu10Au2, FormatRu8n },
		{ FormatRGf11Bf10, FormatRGBAf32 },
	};
	for(const Refusal &c : cases) {
		Image src;
		src.create2D(c.src, 2u, 2u);
		LogCapture log;
		EXPECT_FALSE(src.toFormat(c.dst).isCreated());
		EXPECT_EQ(log.text, "Image::toFormat(): can't convert " + std::string(src.getDescription().get()) + " to " + getFormatName(c.dst) + "\n");
	}
	// packed formats of one layout relabel into each other
	Image src;
	src.create2D(FormatRGBu10Au2, 2u, 1u);
	// A word with bits set at both its top and its bottom, so the relabel is shown to copy the
	// data unchanged.
	const uint32_t word = 0xc0000001u;
	memcpy(src.getData(), &word, 4);
	Image dst = src.toFormat(FormatRGBu10Au2n);
	ASSERT_TRUE(dst.hasData());
	EXPECT_EQ(dst.getFormat(), FormatRGBu10Au2n);
	EXPECT_EQ(memcmp(dst.getData(), &word, 4), 0);
	// Relabelling back must give an image equal to the original.
	EXPECT_EQ(dst.toFormat(FormatRGBu10Au2).compare(src), 0);
}

namespace {

// Records what the conversion asks of it; decodes to RGBAu8n pixels of value 200 and encodes blocks of byte 0x5a.
class RecordingCoder : public ImageCoder {
public:
	// Registers for both decoding and encoding the given formats for as long as the object lives.
	RecordingCoder(std::initializer_list<Format> formats) : ImageCoder(FlagDecode | FlagEncode, formats) {}

	Image decode(Format format, const Image &src, Image::Flags flags, Async *async) override {
		// Records the source format, the requested format and the decimal flags, so each step's
		// expected call string can be compared exactly.
		calls += std::string("decode ") + getFormatName(src.getFormat()) + " as " + getFormatName(format) + " " + std::to_string(flags) + ";";
		Image ret;
		// Always returns RGBAu8n with every byte 200, whatever format is requested. This makes
		// `toFormat` convert the decoded pixels itself.
		ret.create2D(FormatRGBAu8n, src.getWidth(), src.getHeight());
		memset(ret.getData(), 200, ret.getDataSize());
		return ret;
	}
	Image encode(Format format, const Image &src, Image::Flags flags, Async *async) override {
		calls += std::string("encode ") + getFormatName(src.getFormat()) + " to " + getFormatName(format) + " " + std::to_string(flags) + ";";
		Image ret;
		// Returns an image in the requested format, filled with 0x5a.
		ret.create2D(format, src.getWidth(), src.getHeight());
		memset(ret.getData(), 0x5a, ret.getDataSize());
		return ret;
	}

	std::string calls;
};

// 8x4 is two 4x4 blocks for the BC formats, with every data byte set to 0x11.
Image blockImage(Format format) {
	Image image;
	image.create2D(format, 8u, 4u);
	memset(image.getData(), 0x11, image.getDataSize());
	return image;
}

} // namespace

// With no coder registered, a block source can only be relabelled within its own storage layout.
// Any other destination is refused with a log line.
TEST(ImageConvertRoutes, BlockFormatsWithoutCoder) {
	Image bc1 = blockImage(FormatBC1RGBu8n);
	const Format refused[] = { FormatRGBAu8n, FormatBC3RGBAu8n, FormatUnknown, FormatBC7RGBAu8n };
	for(Format format : refused) {
		LogCapture log;
		EXPECT_FALSE(bc1.toFormat(format).isCreated());
		EXPECT_EQ(log.text, std::string("Image::toFormat(): can't convert 2D BC1RGBu8n 8x4 to ") + getFormatName(format) + "\n");
	}
	LogCapture log;
	Image plain;
	plain.create2D(FormatRGBAu8n, 8u, 4u);
	EXPECT_FALSE(plain.toFormat(FormatBC7RGBAu8n).isCreated());
	EXPECT_EQ(log.text, "Image::toFormat(): can't convert 2D RGBAu8n 8x4 to BC7RGBAu8n\n");
	// one storage layout: a relabel
	Image alpha = bc1.toFormat(FormatBC1RGBAu8ns);
	ASSERT_TRUE(alpha.hasData());
	EXPECT_EQ(alpha.getFormat(), FormatBC1RGBAu8ns);
	EXPECT_EQ(memcmp(alpha.getData(), bc1.getData(), bc1.getDataSize()), 0);
}

// Recorded flags show what reaches the coder. Fast, Best and Gamma are 4, 8 and 128, so 140
// becomes 132 once Fast clears Best. Block-to-block decodes as Unknown, then encodes from the
// coder's RGBAu8n.
TEST(ImageConvertRoutes, BlockFormatsThroughCoder) {
	RecordingCoder coder({ FormatBC1RGBu8n, FormatBC3RGBAu8n });
	Image bc1 = blockImage(FormatBC1RGBu8n);
	Image plain;
	plain.create2D(FormatRGBf32, 8u, 4u);
	struct Step {
		const char *name;
		const Image *src;
		Format dst;
		Image::Flags flags;
		const char *calls;
		Format result;
	};
	const Step steps[] = {
		{ "decoded then converted", &bc1, FormatRGBAf32, 0, "decode BC1RGBu8n as RGBAf32 0;", FormatRGBAf32 },
		{ "block to block", &bc1, FormatBC3RGBAu8n, 0, "decode BC1RGBu8n as Unknown 0;encode RGBAu8n to BC3RGBAu8n 0;", FormatBC3RGBAu8n },
		{ "plain source as it is", &plain, FormatBC3RGBAu8n, 0, "encode RGBf32 to BC3RGBAu8n 0;", FormatBC3RGBAu8n },
		{ "the coder's own choice", &bc1, FormatUnknown, 0, "decode BC1RGBu8n as Unknown 0;", FormatRGBAu8n },
		{ "fast clears best", &bc1, FormatBC3RGBAu8n, Image::FlagFast | Image::FlagBest | Image::FlagGamma,
			"decode BC1RGBu8n as Unknown 132;encode RGBAu8n to BC3RGBAu8n 132;", FormatBC3RGBAu8n },
		{ "best alone is passed on", &plain, FormatBC3RGBAu8n, Image::FlagBest, "encode RGBf32 to BC3RGBAu8n 8;", FormatBC3RGBAu8n },
		// no coder for the destination: the source's layout relabels, nothing is decoded
		{ "relabel beside a coder", &bc1, FormatBC1RGBAu8n, 0, "", FormatBC1RGBAu8n },
	};
	for(const Step &s : steps) {
		SCOPED_TRACE(s.name);
		coder.calls.clear();
		LogCapture log;
		Image dst = s.src->toFormat(s.dst, s.flags);
		EXPECT_EQ(log.text, "");
		EXPECT_EQ(coder.calls, s.calls);
		ASSERT_TRUE(dst.hasData());
		EXPECT_EQ(dst.getFormat(), s.result);
	}
	// the decoded pixels went through the numeric conversion
	Image decoded = bc1.toFormat(FormatRGBAf32);
	float value;
	memcpy(&value, decoded.getData(), 4);
	// The coder's byte 200 reaches float as 200/255, showing the numeric conversion ran after
	// decoding.
	EXPECT_FLOAT_EQ(value, 200.0f / 255.0f);
	// a block source without a coder of its own still goes nowhere
	LogCapture log;
	coder.calls.clear();
	// BC7 has no coder, so nothing is decoded even though the destination BC3 has one.
	EXPECT_FALSE(blockImage(FormatBC7RGBAu8n).toFormat(FormatBC3RGBAu8n).isCreated());
	EXPECT_EQ(coder.calls, "");
	EXPECT_EQ(log.text, "Image::toFormat(): can't convert 2D BC7RGBAu8n 8x4 to BC3RGBAu8n\n");
}
