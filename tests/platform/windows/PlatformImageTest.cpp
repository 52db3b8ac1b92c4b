// The TIFF reader of the Windows build has no JPEG coding: such files are refused, the other codings read.
#include <gtest/gtest.h>

#include <string>

#include "PlatformTestUtil.h"
#include "image/Image.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace PlatformTest;

TEST(PlatformImage, TiffWithoutJpeg) {
	VelkTest::TempDir dir;
	// PIL writes the files, with the same 16 x 8 gradient in each coding
	VelkTest::CommandResult made = VelkTest::runPython(
		"import sys\n"
		"from PIL import Image\n"
		"image = Image.new('RGB', (16, 8))\n"
		"image.putdata([(x * 16, y * 32, (x + y) * 8) for y in range(8) for x in range(16)])\n"
		"for coding in ('jpeg', 'tiff_deflate', 'tiff_lzw', 'packbits', 'raw'):\n"
		"    image.save(sys.argv[1] + '/' + coding + '.tif', compression=coding)\n",
		{ dir.path() });
	ASSERT_EQ(made.status, 0) << made.err;

	for(const char *coding : { "tiff_deflate", "tiff_lzw", "packbits", "raw" }) {
		SCOPED_TRACE(coding);
		Image image;
		ASSERT_TRUE(image.load(dir.file(std::string(coding) + ".tif").c_str()));
		EXPECT_EQ(image.getWidth(), 16u);
		EXPECT_EQ(image.getHeight(), 8u);
		const unsigned char *texel = image.getData() + (3 * 16 + 5) * 3;
		EXPECT_EQ(texel[0], 5 * 16);
		EXPECT_EQ(texel[1], 3 * 32);
		EXPECT_EQ(texel[2], 8 * 8);
	}
	VelkTest::LogCapture log;
	Image image;
	EXPECT_FALSE(image.load(dir.file("jpeg.tif").c_str()));
	ASSERT_GE(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].second, "ImageStreamTIFF::jpeg_decode(): libjpeg is not available\n");
	EXPECT_EQ(log.messages[1].second, "ImageStreamTIFF::uncompress(): can't uncompress data\n");
}
