// ASTC stream: fixtures made from the file layout by data/astc/make.py, written headers, refused and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"

using namespace Velk;
using namespace VelkTest;

namespace {

std::string image_bytes(const Image &image) {
	// Takes the bytes from getData() up to getDataSize(1). This serves both as the expected file
	// body after the header and for comparing loaded images.
	return std::string((const char*)image.getData(), image.getDataSize(1));
}

std::string fixture(const std::string &name) {
	return sourcePath("imagestream/data/astc/" + name);
}

std::string astc(uint8_t bw, uint8_t bh, uint8_t bd, uint32_t w, uint32_t h, uint32_t d, const std::string &blocks) {
	// Builds a 16-byte header: 4 magic bytes, one byte each for block width, height and depth,
	// then width, height and depth as 3-byte little-endian values, with the blocks appended as
	// given.
	return std::string("\x13\xAB\xA1\x5C", 4) + (char)bw + (char)bh + (char)bd + le24(w) + le24(h) + le24(d) + blocks;
}

// Loads under the name test.astc, which every load failure message below quotes.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.astc"); }

} // namespace

TEST(ImageStreamASTC, LayoutFixturesLoad) {
	struct Case { const char *name; const char *description; } cases[] = {
		{ "footprint54", "2D ASTC54RGBAu 13x7" }, { "volume44", "3D ASTC44RGBAu 8x4x4" }, { "depth0", "2D ASTC88RGBAu 9x9" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = fixture(std::string(c.name) + ".astc");
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(image.getDescription(), String(c.description));
		// the blocks as stored
		EXPECT_TRUE(image_bytes(image) == readFile(path).substr(16));
		Image header;
		// info() reads the header alone: it holds no data but gives the same description as a full
		// load.
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(log.text, "");
	}
	LogCapture log;
	Image image;
	EXPECT_FALSE(image.load(fixture("footprint45.astc").c_str()));
	// The 5x4 footprint loads but 4x5 is refused, so the order of block width and height matters.
	EXPECT_TRUE(log.contains("ImageStreamARM::create(): unsupported block size 4x5x1\n")) << log.text;
}

TEST(ImageStreamASTC, SavedFilesAndRoundTrips) {
	struct Case { Image::Type type; Format format; Size size; bool mips; std::string header; const char *loaded; } cases[] = {
		{ Image::Type2D, FormatASTC44RGBAu8ns, Size(9, 5), false, astc(4, 4, 1, 9, 5, 1, ""), "2D ASTC44RGBAu 9x5" },
		{ Image::Type2D, FormatASTC86RGBAu, Size(300, 70000), false, astc(8, 6, 1, 300, 70000, 1, ""), "2D ASTC86RGBAu 300x70000" },
		{ Image::Type3D, FormatASTC55RGBAu, Size(10, 5, 3), false, astc(5, 5, 1, 10, 5, 3, ""), "3D ASTC55RGBAu 10x5x3" },
		// every level is written, and only the first is read back
		{ Image::Type2D, FormatASTC66RGBAu, Size(12, 12), true, astc(6, 6, 1, 12, 12, 1, ""), "2D ASTC66RGBAu 12x12" },
	};
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, c.size, 1, c.mips));
		SCOPED_TRACE(image.getDescription().get());
		uint8_t *data = image.getData();
		// i * 7 + 3 wraps at 256, giving every byte a known value.
		for(size_t i = 0; i < image.getDataSize(1); i++) data[i] = (uint8_t)(i * 7 + 3);
		Blob blob("out.astc");
		ASSERT_TRUE(image.save(blob));
		std::string bytes((const char*)blob.getData(), blob.getSize());
		// The saved file is the 16-byte header followed by every byte of the data, levels
		// included.
		EXPECT_EQ(bytes, c.header + image_bytes(image));
		Image loaded;
		// Rewinds the blob so the load starts at the header just written.
		blob.seek(0);
		LogCapture log;
		ASSERT_TRUE(loaded.load(blob)) << log.text;
		EXPECT_EQ(loaded.getDescription(), String(c.loaded));
		// Only level 0 comes back, so the comparison stops at getMipmapSize(0, 1).
		EXPECT_TRUE(image_bytes(loaded) == image_bytes(image).substr(0, image.getMipmapSize(0, 1)));
	}
}

TEST(ImageStreamASTC, DamagedFilesFail) {
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "cut magic", std::string("\x13\xAB", 2), { "ImageStreamARM::create(): can't read magic", "ImageStreamARM::load(): can't create image\n" } },
		{ "cut header", astc(4, 4, 1, 4, 4, 1, "").substr(0, 12), { "ImageStreamARM::create(): can't read header" } },
		{ "block depth 2", astc(4, 4, 2, 4, 4, 2, std::string(16, 'x')), { "ImageStreamARM::create(): unsupported block size 4x4x2\n" } },
		{ "block 3x3", astc(3, 3, 1, 3, 3, 1, std::string(16, 'x')), { "ImageStreamARM::create(): unsupported block size 3x3x1\n" } },
		{ "cut blocks", astc(4, 4, 1, 8, 8, 1, std::string(63, 'x')), { "ImageStreamARM::create(): can't read 2D ASTC44RGBAu 8x8 image from 63 bytes\n" } },
		{ "huge size from a tiny file", astc(4, 4, 1, 0xffffff, 0xffffff, 1, "abcd"), { "ImageStreamARM::create(): can't read 2D ASTC44RGBAu 16777215x16777215 image from 4 bytes\n" } },
		{ "depth past what an image holds", astc(4, 4, 1, 4, 4, 0x10000, "abcd"), { "Image::create(): invalid depth 65536" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		size_t at = 0;
		for(const std::string &message : c.messages) {
			// Each message is searched for from where the previous one was found, so the messages
			// must appear in the listed order.
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		// Whatever the stream logged, the load itself must report the stream failure with the file
		// name.
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.astc\" stream\n")) << text;
	}
	// a wrong magic is only seen when the name picks the stream
	Image image;
	LogCapture log;
	// Only the last magic byte differs from the header astc() writes.
	EXPECT_FALSE(load_bytes(std::string("\x13\xAB\xA1\x5D", 4) + std::string(12, '\0'), image));
	EXPECT_TRUE(log.contains("ImageStreamARM::create(): invalid magic 0x5da1ab13\n")) << log.text;
}

TEST(ImageStreamASTC, RefusedImages) {
	// The width 0x1000000 is one past the largest value 3 header bytes can hold.
	struct Case { const char *what; Image image; std::string message; } cases[] = {
		{ "cube", Image(Image::TypeCube, FormatASTC44RGBAu, Size(4, 4)), "ImageStreamARM::save(): can't save Cube image\n" },
		{ "array", Image(Image::Type2D, FormatASTC44RGBAu, Size(4, 4), 2), "ImageStreamARM::save(): can't save 2D array image\n" },
		{ "BC1", Image(Image::Type2D, FormatBC1RGBAu8n, Size(4, 4)), "ImageStreamARM::save(): can't save BC1RGBAu8n image\n" },
		{ "pixels", Image(Image::Type2D, FormatRGBAu8n, Size(4, 4)), "ImageStreamARM::save(): can't save RGBAu8n image\n" },
		{ "wider than 24 bits", Image(Image::Type2D, FormatASTC88RGBAu, Size(0x1000000, 1), 1, false, Image::FlagInfo), "ImageStreamARM::save(): can't save 2D ASTC88RGBAu 16777216x1 image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Blob blob("refused.astc");
		EXPECT_FALSE(c.image.save(blob));
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		// A refused save leaves the blob empty, with nothing partial written.
		EXPECT_EQ(blob.getSize(), 0u);
	}
}
