// Tiny files whose headers claim huge images, or images of no size: every reader refuses them before it
// allocates, from a file as from memory, and one limit bounds what any load may allocate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "UnsizedStream.h"
#include "core/Allocator.h"
#include "core/Blob.h"
#include "core/File.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Keeps the log and the largest allocator usage seen at any message, when a reader that allocated too early still holds it.
class PeakCapture : public LogCapture {
public:
	PeakCapture() : base(usage()), peak(base) {}

	static unsigned long long usage() { return AllocatorImpl<>::memory_usage.load(); }
	unsigned long long grown() const { return std::max(peak, usage()) - base; }

private:
	void taken() override { peak = std::max(peak, usage()); }

	unsigned long long base, peak;
};

// More than any of the refused loads may take, far less than what their headers claim.
constexpr unsigned long long SmallAllocation = 1 << 20;

} // namespace

TEST(ImageStreamClaims, TinyFilesAreRefusedBeforeAllocating) {
	struct Case { const char *name; const char *message; } cases[] = {
		{ "huge.ktx", "ImageStreamKTX::create(): can't read 2D RGBAu8n 8192x8192 image from 0 bytes\n" },
		{ "levels0.ktx", "ImageStreamKTX::create(): can't read 2D RGBAu8n 8192x8192 image from 0 bytes\n" },
		{ "huge.bmp", "ImageStreamBMP::create(): can't read 8000x8000 image from 0 bytes\n" },
		{ "huge.ppm", "ImageStreamPPM::create(): can't read 8000x8000 image from 3 bytes\n" },
		{ "huge.dds", "ImageStreamDDS::create(): can't read 2D RGBAu8n 8192x8192 image from 0 bytes\n" },
		{ "huge.psd", "ImageStreamPSD::create(): can't read 8000x8000 image from 0 bytes\n" },
		{ "height0.psd", "ImageStreamPSD::create(): invalid image size 8x0\n" },
		{ "huge.tga", "ImageStreamTGA::create(): can't read 8000x8000 image from 3 bytes\n" },
		{ "huge.astc", "ImageStreamARM::create(): can't read 2D ASTC44RGBAu 16384x16384 image from 0 bytes\n" },
		{ "huge.hdr", "ImageStreamHDR::create(): can't read 8000x8000 image from 0 bytes\n" },
		{ "huge.png", "ImageStreamPNG::create(): can't read 16384x16384 image from 15 bytes\n" },
		{ "chunk.png", "ImageStreamPNG::error(): tEXt: chunk data is too large\n" },
		{ "huge.sgi", "ImageStreamSGI::create(): can't read 8000x8000 image from 0 bytes\n" },
		{ "huge.jpg", "ImageStreamJPEG::create(): can't read 16000x16000 image from" },
		{ "huge.tif", "ImageStreamTIFF::create(): can't read 2D Ru8n 16000x16000 image from 102 bytes\n" },
		{ "width0.tif", "ImageStreamTIFF::create(): invalid image size 0x4\n" },
		{ "huge.image", "ImageStreamIMAGE::create(): can't read 2D RGBAu8n 16384x16384 image from 8 bytes\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = sourcePath(std::string("imagestream/data/claims/") + c.name);
		std::string bytes = readFile(path);
		ASSERT_FALSE(bytes.empty());
		// from a file read through the C library, which knows its size as a mapped one does
		{
			File file;
			ASSERT_TRUE(file.open(path.c_str(), "rb"));
			PeakCapture log;
			Image image;
			EXPECT_FALSE(image.load(file));
			EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
			EXPECT_LT(log.grown(), SmallAllocation) << log.text;
			EXPECT_FALSE(image.hasData());
		}
		// and from memory
		{
			Blob blob((const unsigned char*)bytes.data(), bytes.size(), c.name);
			PeakCapture log;
			Image image;
			EXPECT_FALSE(image.load(blob));
			EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
			EXPECT_LT(log.grown(), SmallAllocation) << log.text;
		}
	}
}

// A header that skips past the end of a file leaves the position there, where nothing is left to read.
TEST(ImageStreamClaims, PositionsPastTheEndHoldNothing) {
	std::string path = sourcePath("imagestream/data/claims/pastend.bmp");
	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	PeakCapture log;
	Image image;
	EXPECT_FALSE(image.load(file));
	EXPECT_NE(log.text.find("ImageStreamBMP::create(): can't read 8000x8000 image from 0 bytes\n"), std::string::npos) << log.text;
	EXPECT_LT(log.grown(), SmallAllocation) << log.text;
	ASSERT_TRUE(file.seek(1000));
	EXPECT_EQ(ImageStream::getRemaining(file), 0u);
}

// The caller sets what a load may allocate; an image over it is refused whatever stream it comes from.
TEST(ImageStreamClaims, TheLoadLimitIsTheCallers) {
	EXPECT_EQ(ImageStream::getLoadLimit(), ImageStream::DefaultLoadLimit);
	EXPECT_EQ(ImageStream::DefaultLoadLimit, 1ull << 30);
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 64u, 32u));
	for(const char *name : { "limit.png", "limit.tga", "limit.tif", "limit.image" }) {
		SCOPED_TRACE(name);
		Blob blob(name);
		ASSERT_TRUE(image.save(blob));
		ASSERT_TRUE(blob.seek(0));
		ImageStream::setLoadLimit(8191);
		PeakCapture log;
		Image loaded;
		EXPECT_FALSE(loaded.load(blob));
		EXPECT_NE(log.text.find("can't load 2D RGBAu8n 64x32 image of 8192 bytes over the 8191 byte load limit\n"), std::string::npos) << log.text;
		ImageStream::setLoadLimit(8192);
		ASSERT_TRUE(blob.seek(0));
		EXPECT_TRUE(loaded.load(blob)) << log.text;
		ImageStream::setLoadLimit(ImageStream::DefaultLoadLimit);
	}
}

// A header whose width or height is 0 describes no image: it is refused, never made 1 wide or high.
TEST(ImageStreamClaims, ZeroSizesAreRefused) {
	struct Case { const char *name; const char *message; } cases[] = {
		{ "width0.bmp", "ImageStreamBMP::create(): invalid image size 0x1\n" },
		{ "width0.tga", "ImageStreamTGA::create(): invalid image size 0x1\n" },
		{ "height0.sgi", "ImageStreamSGI::create(): invalid image size 1x0\n" },
		{ "width0.hdr", "ImageStreamHDR::create(): invalid image size 0x1\n" },
		{ "width0.astc", "ImageStreamARM::create(): invalid image size 0x4\n" },
		{ "width0.dds", "ImageStreamDDS::create(): invalid image size 0x4\n" },
		{ "width0.ktx", "ImageStreamKTX::create(): invalid image size 0x4\n" },
		{ "width0.image", "ImageStreamIMAGE::create(): invalid header\n" },
		{ "height0.psd", "ImageStreamPSD::create(): invalid image size 8x0\n" },
		{ "width0.tif", "ImageStreamTIFF::create(): invalid image size 0x4\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string bytes = readFile(sourcePath(std::string("imagestream/data/claims/") + c.name));
		ASSERT_FALSE(bytes.empty());
		for(bool header : { false, true }) {
			Blob blob((const unsigned char*)bytes.data(), bytes.size(), c.name);
			PeakCapture log;
			Image image;
			EXPECT_FALSE(header ? image.info(blob) : image.load(blob));
			EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
		}
	}
}

// libpng's rows and libjpeg's coefficients count with the image: each fits the limit alone, not together, and a
// stream that can't tell its size is refused before either library takes them.
TEST(ImageStreamClaims, DecoderBuffersCountWithTheImage) {
	struct Case { const char *name; const char *message; } cases[] = {
		{ "rows.png", "ImageStreamPNG::create(): can't allocate 800000000 bytes of image and 1600000168 bytes of decoder buffers over the 1073741824 byte load limit\n" },
		{ "progressive.jpg", "ImageStreamJPEG::create(): can't allocate 400000000 bytes of image and 800960000 bytes of decoder buffers over the 1073741824 byte load limit\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		UnsizedStream stream(readFile(sourcePath(std::string("imagestream/data/claims/") + c.name)), c.name);
		PeakCapture log;
		Image image;
		EXPECT_FALSE(image.load(stream));
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
		EXPECT_LT(log.grown(), SmallAllocation) << log.text;
	}
}
