// HGT stream: grids sized by the file length load with their big-endian samples in host order; other lengths fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Writes grid.hgt, 1201 x 1201 signed big-endian samples, with grid.raw holding them little-endian; and sparse
// files of the other sizes, whose headers alone are read.
const char *const MakeScript = R"PY(
import sys
import numpy as np
out = sys.argv[1]
rng = np.random.default_rng(3)
a = rng.integers(-32768, 32768, size=(1201, 1201), dtype=np.int16)
a[0, 0] = 0x0102; a[0, 1] = -32768; a[1200, 1200] = -1
a.astype('>i2').tofile(f'{out}/grid.hgt')
a.astype('<i2').tofile(f'{out}/grid.raw')
for name, size in (('big.hgt', 3601 * 3601 * 2), ('rect.dem', 57600000), ('odd.hgt', 2884803), ('long.hgt', 2884804), ('empty.hgt', 0)):
    with open(f'{out}/{name}', 'wb') as f: f.truncate(size)
print('ok')
)PY";

} // namespace

TEST(ImageStreamHGT, GridsSizedByTheirLength) {
	TempDir dir;
	// The script writes grid.hgt as 1201 * 1201 * 2 = 2884802 bytes, the length from which a 1201
	// x 1201 grid is expected.
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	LogCapture log;
	Image image;
	ASSERT_TRUE(image.load(dir.file("grid.hgt").c_str())) << log.text;
	EXPECT_EQ(image.getDescription(), String("2D Ri16n 1201x1201"));
	std::string raw = readFile(dir.file("grid.raw"));
	ASSERT_EQ(raw.size(), image.getDataSize(1));
	EXPECT_EQ(std::string((const char*)image.getData(), raw.size()), raw);
	// the bytes 01 02 are the value 0x0102
	EXPECT_EQ(image.getData()[0], 0x02);
	EXPECT_EQ(image.getData()[1], 0x01);

	// 3601 * 3601 * 2 bytes give 3601 x 3601, and 57600000 = 4800 * 6000 * 2 gives 4800 x 6000;
	// info() must size both sparse files while loading no data.
	struct Case { const char *name; const char *description; } cases[] = {
		{ "big.hgt", "2D Ri16n 3601x3601" }, { "rect.dem", "2D Ri16n 4800x6000" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image header;
		ASSERT_TRUE(header.info(dir.file(c.name).c_str())) << log.text;
		EXPECT_EQ(header.getDescription(), String(c.description));
		EXPECT_FALSE(header.hasData());
	}
	EXPECT_EQ(log.text, "");
	// the rectangular grid loads whole
	ASSERT_TRUE(image.load(dir.file("rect.dem").c_str())) << log.text;
	EXPECT_EQ(image.getWidth(), 4800u);
	EXPECT_EQ(image.getHeight(), 6000u);
}

TEST(ImageStreamHGT, OtherLengthsFail) {
	TempDir dir;
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// These lengths miss 2884802 by 1 and 2 bytes, so no grid fits; load logs the size and then
	// its create failure, and info logs its own.
	for(const char *name : { "odd.hgt", "long.hgt" }) {
		SCOPED_TRACE(name);
		LogCapture log;
		Image image;
		EXPECT_FALSE(image.load(dir.file(name).c_str()));
		uint64_t size = std::string(name) == "odd.hgt" ? 2884803 : 2884804;
		std::string message = std::string("ImageStreamHGT::create(): invalid image size ") + String::fromBytes(size, 2).get() + "\n";
		ASSERT_GE(log.messages.size(), 2u) << log.text;
		EXPECT_EQ(log.messages[0].second, message);
		EXPECT_EQ(log.messages[1].second, "ImageStreamHGT::load(): can't create image\n");
		log.clear();
		EXPECT_FALSE(image.info(dir.file(name).c_str()));
		EXPECT_TRUE(log.contains("ImageStreamHGT::info(): can't create image\n")) << log.text;
	}
	// an empty grid has no size, not even for its header
	LogCapture log;
	Image image;
	EXPECT_FALSE(image.load(dir.file("empty.hgt").c_str()));
	EXPECT_TRUE(log.contains("ImageStreamHGT::create(): invalid image size 0 B\n")) << log.text;
	// info() fails on the zero-length file as well.
	EXPECT_FALSE(image.info(dir.file("empty.hgt").c_str()));
}

TEST(ImageStreamHGT, NothingIsSaved) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRi16n, 4u, 4u));
	for(const char *name : { "out.hgt", "out.dem" }) {
		SCOPED_TRACE(name);
		LogCapture log;
		Blob blob(name);
		EXPECT_FALSE(image.save(blob));
		EXPECT_EQ(blob.getSize(), 0u);
		EXPECT_TRUE(log.contains(std::string("Image::save(): can't save \"") + name + "\" stream\n")) << log.text;
	}
	// The .hgt name is recognised, but the stream for .dem reports that it cannot save, which
	// matches the refused saves above.
	EXPECT_TRUE(ImageStream::check(String("x.hgt")));
	EXPECT_FALSE(ImageStream::get(String("x.dem"))->canSave());
}
