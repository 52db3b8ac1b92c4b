// The registry of block-format coders.
#include "image/ImageCoder.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// Decodes into a one-pixel image of its own choice, so that a call through the registry can be told apart.
class TestCoder : public ImageCoder {
public:
	using ImageCoder::ImageCoder;
	Image decode(Format format, const Image &src, Image::Flags flags, Async *async) override {
		Image ret;
		ret.create2D((format == FormatUnknown) ? FormatRGBAu8n : format, 1u, 1u);
		return ret;
	}
};

} // namespace

TEST(ImageCoder, EmptyRegistry) {
	LogCapture log;
	EXPECT_FALSE(ImageCoder::check(FormatBC1RGBu8n));
	EXPECT_EQ(ImageCoder::get(FormatBC7RGBAu8n), nullptr);
	EXPECT_EQ(log.text, "ImageCoder::get(): can't find BC7RGBAu8n image format\n");
	EXPECT_EQ(ImageCoder::getDecodeFormats(), "");
	EXPECT_EQ(ImageCoder::getEncodeFormats(), "");
}

TEST(ImageCoder, RegistersUntilDestroyed) {
	{
		TestCoder decoder(ImageCoder::FlagDecode, { FormatBC3RGBAu8n, FormatBC1RGBu8n });
		TestCoder both(ImageCoder::FlagDecode | ImageCoder::FlagEncode, FormatASTC44RGBAu);
		EXPECT_TRUE(ImageCoder::check(FormatBC1RGBu8n));
		EXPECT_FALSE(ImageCoder::check(FormatBC2RGBAu8n));
		EXPECT_EQ(ImageCoder::get(FormatBC3RGBAu8n), &decoder);
		// listed in format order, each name after a dot
		EXPECT_EQ(ImageCoder::getDecodeFormats(), ".BC1RGBu8n.BC3RGBAu8n.ASTC44RGBAu");
		EXPECT_EQ(ImageCoder::getEncodeFormats(), ".ASTC44RGBAu");
		Image source;
		EXPECT_EQ(ImageCoder::get(FormatBC1RGBu8n)->decode(FormatUnknown, source, 0, nullptr).getFormat(), FormatRGBAu8n);
		{
			// a later coder of the same format takes the entry; destroying it leaves the other entries
			TestCoder later(ImageCoder::FlagEncode, FormatBC1RGBu8n);
			EXPECT_EQ(ImageCoder::get(FormatBC1RGBu8n), &later);
			EXPECT_EQ(ImageCoder::getEncodeFormats(), ".BC1RGBu8n.ASTC44RGBAu");
		}
		EXPECT_FALSE(ImageCoder::check(FormatBC1RGBu8n));
		EXPECT_TRUE(ImageCoder::check(FormatBC3RGBAu8n));
	}
	EXPECT_EQ(ImageCoder::getDecodeFormats(), "");
	EXPECT_FALSE(ImageCoder::check(FormatASTC44RGBAu));
}

TEST(ImageCoder, BaseOperationsGiveEmptyImages) {
	TestCoder coder(ImageCoder::FlagDecode, FormatETC2RGBu8n);
	ImageCoder &base = coder;
	Image source;
	source.create2D(FormatRGBAu8n, 4u, 4u);
	EXPECT_FALSE(base.encode(FormatETC2RGBu8n, source).isCreated());
	EXPECT_FALSE(base.ImageCoder::decode(FormatUnknown, source).isCreated());
}
