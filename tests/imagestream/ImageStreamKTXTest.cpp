// KTX stream: fixtures made from the file layout by data/ktx/make.py load as meant, files written here parse the
// same in an outside reader of the layout; hand-made and damaged files.
#include <gtest/gtest.h>

#include <cstring>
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

// Reads a KTX file by its layout back into the image's data order and checks the header words it is given.
const char *const CheckScript = R"PY(
import struct, sys
path, raw, fields, pixel, block = sys.argv[1], sys.argv[2], [int(v, 0) for v in sys.argv[3].split(',')], int(sys.argv[4]), sys.argv[5].split(',')
d = open(path, 'rb').read()
assert d[:12] == bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A]), 'identifier'
h = struct.unpack('<13I', d[12:64])
assert list(h) == [0x04030201] + fields, (list(h), fields)
gltype, size, glformat, internal, base, w, hgt, depth, arr, faces, levels, kvb = h[1:]
kv = d[64:64 + kvb]
if kvb: assert kv == struct.pack('<I', 23) + b'KTXorientation\0S=r,T=d\0\0', kv
at, layers = 64 + kvb, max(arr, 1)
out = [[[None] * levels for f in range(faces)] for l in range(layers)]
bw, bh, bsize = int(block[0]), int(block[1]), int(block[2])
for m in range(levels):
    lw, lh, ld = max(w >> m, 1), max(max(hgt, 1) >> m, 1), max(depth >> m, 1)
    if bw: row, rows = (lw + bw - 1) // bw * bsize, (lh + bh - 1) // bh
    else: row, rows = lw * pixel, lh
    stride = (row + 3) // 4 * 4
    face = stride * rows * ld
    (image_size,) = struct.unpack('<I', d[at:at + 4]); at += 4
    assert image_size == (face if faces == 6 and arr == 0 else face * faces * layers), (m, image_size, face)
    for l in range(layers):
        for f in range(faces):
            data = d[at:at + face]; at += face + (-face % 4)
            out[l][f][m] = b''.join(data[r * stride:r * stride + row] for r in range(rows * ld))
    at += -image_size % 4
assert at == len(d), (at, len(d))
assert b''.join(out[l][f][m] for l in range(layers) for f in range(faces) for m in range(levels)) == open(raw, 'rb').read(), 'data differs'
print('ok')
)PY";

// Copies the image's getDataSize(1) bytes into a string with an explicit length, so zero bytes
// inside the data stay and == compares every byte against a .raw fixture or another image.
std::string image_bytes(const Image &image) {
	return std::string((const char*)image.getData(), image.getDataSize(1));
}

// Each fixture name resolves under the source tree's imagestream/data/ktx, where a .ktx file sits
// next to a .raw file holding the bytes the loader must give.
std::string fixture(const std::string &name) {
	return sourcePath("imagestream/data/ktx/" + name);
}

// Twelve-byte file identifier; the explicit length keeps every byte, including any zero, and the
// damaged cases take prefixes of it.
const std::string Identifier("\xAB\x4B\x54\x58\x20\x31\x31\xBB\x0D\x0A\x1A\x0A", 12);

// Identifier, endianness and the twelve header words.
std::string ktx(std::vector<uint32_t> words, const std::string &rest) {
	// The header is built in file order: identifier, the endianness word, then each given word as
	// little-endian. A whole header passes twelve words in the order the check script unpacks them
	// (gl type, type size, format, internal format, base format, width, height, depth, array
	// count, faces, levels, key-value bytes). Passing fewer words gives a cut header.
	std::string ret = Identifier + le32(0x04030201);
	for(uint32_t w : words) ret += le32(w);
	return ret + rest;
}

// The name given here is the one the failure message quotes, "Image::load(): can't load
// \"test.ktx\" stream", which DamagedFilesFail checks.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.ktx"); }

} // namespace

TEST(ImageStreamKTX, LayoutFixturesLoad) {
	// Each description is the summary the loader must report: type, format and size, with l for
	// array layers and m for levels when there are more than one.
	struct Case { const char *name; const char *description; } cases[] = {
		{ "rgba_unsized", "2D RGBAu8n 5x3" }, { "rgba_topdown", "2D RGBAu8n 5x3" }, { "rgb8_mips", "2D RGBu8n 5x3 m3" },
		{ "rg8_cube", "Cube RGu8n 2x2" }, { "bc1_array", "2D BC1RGBAu8n 8x8 l2 m4" }, { "r32f_volume", "3D Rf32 3x2x2" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = fixture(std::string(c.name) + ".ktx");
		LogCapture log;
		Image image;
		// The captured log is streamed on failure, so the loader's own messages show in the test
		// output.
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(image.getDescription(), String(c.description));
		EXPECT_TRUE(image_bytes(image) == readFile(fixture(std::string(c.name) + ".raw")));
		Image header;
		// info() reads only the header, so the second image must report the same description while
		// holding no data.
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		// An empty log means a good fixture loads without any warning.
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamKTX, SavedFilesFollowTheLayout) {
	// fields are the twelve header words after the endianness word; pixel is the bytes per pixel
	// for plain formats; block is the block width, height and bytes for compressed ones. The
	// unused one is 0 or "0,0,0". Worked: BC3 12x8 with mips has levels 12x8, 6x4, 3x2 and 1x1, so
	// the level count is 4, and level 0 is 3x2 blocks of 16 bytes, giving rows of 48 bytes. Plain
	// formats carry 28 key-value bytes: a size word of 23 plus the 23-byte orientation pair padded
	// to 24. Block formats carry none.
	struct Case { Image::Type type; Format format; Size size; uint32_t layers; bool mips; const char *fields; uint32_t pixel; const char *block; } cases[] = {
		{ Image::Type2D, FormatRGBu8n, Size(5, 3), 1, true, "0x1401,1,0x1907,0x8051,0x1907,5,3,0,0,1,3,28", 3, "0,0,0" },
		{ Image::Type2D, FormatRGBAu16n, Size(3, 2), 3, false, "0x1403,2,0x1908,0x805B,0x1908,3,2,0,3,1,1,28", 8, "0,0,0" },
		{ Image::Type2D, FormatRGu8, Size(3, 1), 1, false, "0x1401,1,0x8228,0x8238,0x8228,3,1,0,0,1,1,28", 2, "0,0,0" },
		{ Image::TypeCube, FormatRGBf32, Size(2, 2), 1, true, "0x1406,4,0x1907,0x8815,0x1907,2,2,0,0,6,2,28", 12, "0,0,0" },
		{ Image::TypeCube, FormatRu8n, Size(3, 3), 2, false, "0x1401,1,0x1903,0x8229,0x1903,3,3,0,2,6,1,28", 1, "0,0,0" },
		{ Image::Type3D, FormatRu5Gu6Bu5n, Size(3, 2, 3), 1, true, "0x8364,1,0x1907,0x8D62,0x1907,3,2,3,0,1,2,28", 2, "0,0,0" },
		{ Image::Type2D, FormatBGRAu8n, Size(2, 2), 1, false, "0x1401,1,0x80E1,0x8058,0x80E1,2,2,0,0,1,1,28", 4, "0,0,0" },
		{ Image::Type2D, FormatBC3RGBAu8n, Size(12, 8), 2, true, "0,1,0,0x83F3,0,12,8,0,2,1,4,0", 0, "4,4,16" },
		{ Image::Type2D, FormatASTC85RGBAu8ns, Size(9, 6), 1, false, "0,1,0,0x93D5,0,9,6,0,0,1,1,0", 0, "8,5,16" },
	};
	TempDir dir;
	// Incremented before each fill, so every case gets different contents.
	uint32_t seed = 0;
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, c.size, c.layers, c.mips));
		SCOPED_TRACE(image.getDescription().get());
		fillImage(image, ++seed);
		// Every case reuses the same two names in the temporary directory, overwriting the
		// previous case's files.
		std::string path = dir.file("out.ktx"), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		ASSERT_TRUE(writeFile(raw, image_bytes(image)));
		// The script prints ok only after every assertion holds, and its stderr carries the
		// failing values. It pads plain rows to 4 bytes: RGBu8n 5 wide is 15 bytes a row, stored
		// in 16.
		CommandResult checked = runPython(CheckScript, { path, raw, c.fields, std::to_string(c.pixel), c.block });
		EXPECT_EQ(checked.out, "ok\n") << checked.err;
		LogCapture log;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str())) << log.text;
		// BGRA shares its internal format with RGBA and reads as that
		if(c.format == FormatBGRAu8n) loaded.setFormat(FormatBGRAu8n);
		EXPECT_EQ(loaded.getDescription(), image.getDescription());
		// Loading what was saved must give back the same description and the same bytes.
		EXPECT_TRUE(image_bytes(loaded) == image_bytes(image));
	}
}

TEST(ImageStreamKTX, HandMadeFiles) {
	// rows is two 4-byte rows of a 2x2 RGu8n image, and flipped is the same rows in reverse order.
	// The loader gives flipped when no orientation pair with T=d is found.
	std::string pixels = "\x01\x02\x03\x04", rows = "\x01\x02\x03\x04\x05\x06\x07\x08", flipped = "\x05\x06\x07\x08\x01\x02\x03\x04";
	// Worked: in the 4-byte-aligned case, 3 one-byte pixels make 3-byte rows stored in 4, so the
	// image size word is 8. The loader drops the two pad bytes and reverses the rows, giving 04 05
	// 06 01 02 03. In the other-name case the 19-byte pair plus one pad byte and its size word
	// make 24. In the long-key case, 4 + 300 make 304.
	struct Case { const char *what; std::string bytes; const char *description; std::string data; } cases[] = {
		{ "byte-reversed identifier", std::string("\x58\x54\x4B\xAB\xBB\x31\x31\x20\x0A\x1A\x0A\x0D", 12) + le32(0x04030201) +
			ktx({ 0x1401, 1, 0x1903, 0x8229, 0x1903, 4, 1, 0, 0, 1, 1, 0 }, le32(4) + pixels).substr(16), "2D Ru8n 4x1", pixels },
		{ "height 0 is one row", ktx({ 0x1401, 1, 0x1903, 0x1909, 0x1903, 4, 0, 0, 0, 1, 1, 0 }, le32(4) + pixels), "2D Ru8n 4x1", pixels },
		{ "unsized luminance of half floats", ktx({ 0x140B, 2, 0x1909, 0x1909, 0x1909, 2, 1, 0, 0, 1, 1, 0 }, le32(4) + pixels), "2D Rf16 2x1", pixels },
		{ "ETC2 by its unsized code", ktx({ 0, 1, 0, 0x8D64, 0, 4, 4, 0, 0, 1, 1, 0 }, le32(8) + "abcdefgh"), "2D ETC2RGBu8n 4x4", "abcdefgh" },
		{ "level count 0 holds one level", ktx({ 0x1401, 1, 0x8227, 0x822B, 0x8227, 2, 2, 0, 0, 1, 0, 0 }, le32(8) + rows), "2D RGu8n 2x2", flipped },
		{ "long key passed over", ktx({ 0x1401, 1, 0x8227, 0x822B, 0x8227, 2, 2, 0, 0, 1, 1, 304 }, le32(300) + "KTXorientation" + std::string(286, '\0') + le32(8) + rows),
			"2D RGu8n 2x2", flipped },
		{ "orientation by its other name", ktx({ 0x1401, 1, 0x8227, 0x822B, 0x8227, 2, 2, 0, 0, 1, 1, 24 }, le32(19) + std::string("KTXOrientation\0T=d\0", 19) + std::string(1, '\0') + le32(8) + rows),
			"2D RGu8n 2x2", rows },
		{ "odd rows are stored 4-byte aligned", ktx({ 0x1401, 1, 0x1903, 0x8229, 0x1903, 3, 2, 0, 0, 1, 1, 0 }, le32(8) + std::string("\x01\x02\x03\x00\x04\x05\x06\x00", 8)),
			"2D Ru8n 3x2", "\x04\x05\x06\x01\x02\x03" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		// load_bytes leaves its messages in the capture, so a failed load shows why.
		ASSERT_TRUE(load_bytes(c.bytes, image)) << log.text;
		EXPECT_EQ(image.getDescription(), String(c.description));
		// Compared as strings, so a mismatch prints both byte sequences.
		EXPECT_EQ(image_bytes(image), c.data);
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamKTX, DamagedFilesFail) {
	// A 2x2 header with four-byte pixels, one level and no key-value bytes, so its single level
	// needs exactly 16 bytes. data supplies that after its size word.
	std::vector<uint32_t> rgba = { 0x1401, 1, 0x1908, 0x8058, 0x1908, 2, 2, 0, 0, 1, 1, 0 };
	std::string data = le32(16) + std::string(16, 'x');
	// The byte counts in the messages are what remains after the 64-byte header: "cut image" has 4
	// + 15 = 19, "cut level of a chain" has 20 + 4 + 2 = 26, and the huge case has 20. The key
	// cases fail inside the key-value section: a size word claiming 8 with only 4 bytes left, or a
	// 2-byte section that can't hold the 4-byte word.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "cut identifier", Identifier.substr(0, 8), { "ImageStreamKTX::create(): can't read magic\n", "ImageStreamKTX::load(): can't create image\n" } },
		{ "KTX 2", std::string("\xABKTX 20\xBB\r\n\x1A\n", 12) + le32(0x04030201), { "ImageStreamKTX::create(): invalid magic 0x58544bab 0xbb303220 0x0a1a0a0d\n" } },
		{ "big-endian", Identifier + le32(0x01020304) + std::string(48, '\0'), { "ImageStreamKTX::create(): unsupported endianness 0x01020304\n" } },
		{ "cut header", ktx({ 1, 2, 3 }, ""), { "ImageStreamKTX::create(): can't read header\n" } },
		{ "unknown internal format", ktx({ 0x1401, 1, 0x1908, 0x1234, 0x1908, 2, 2, 0, 0, 1, 1, 0 }, data), { "ImageStreamKTX::create(): unsupported internal format 0x1234\n" } },
		{ "unsized RGB of packed shorts", ktx({ 0x8363, 2, 0x1907, 0x1907, 0x1907, 2, 2, 0, 0, 1, 1, 0 }, data), { "ImageStreamKTX::create(): unsupported internal format 0x1907\n" } },
		{ "key past its section", ktx({ 0x1401, 1, 0x1908, 0x8058, 0x1908, 2, 2, 0, 0, 1, 1, 8 }, le32(8) + "abcd" + data), { "ImageStreamKTX::load(): can't read key value size" } },
		{ "size word past its section", ktx({ 0x1401, 1, 0x1908, 0x8058, 0x1908, 2, 2, 0, 0, 1, 1, 2 }, "ab" + data), { "ImageStreamKTX::load(): can't read key value size" } },
		{ "wrong image size", ktx(rgba, le32(12) + std::string(16, 'x')), { "ImageStreamKTX::load(): invalid image size\n" } },
		{ "cut image", ktx(rgba, le32(16) + std::string(15, 'x')), { "ImageStreamKTX::create(): can't read 2D RGBAu8n 2x2 image from 19 bytes\n" } },
		{ "cut level of a chain", ktx({ 0x1401, 1, 0x1908, 0x8058, 0x1908, 2, 2, 0, 0, 1, 2, 0 }, data + le32(4) + "ab"), { "ImageStreamKTX::create(): can't read 2D RGBAu8n 2x2 m2 image from 26 bytes\n" } },
		{ "huge size from a tiny file", ktx({ 0x1406, 4, 0x1908, 0x8814, 0x1908, 65535, 65535, 0, 60000, 1, 1, 0 }, data), { "ImageStreamKTX::create(): can't read 2D RGBAf32 65535x65535 l60000 image from 20 bytes\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		// Each message is searched from where the previous one was found, so the listed messages
		// must appear in that order in the log.
		size_t at = 0;
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		// Whatever the inner fault, the outer load reports the stream by the name load_bytes gave
		// it.
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.ktx\" stream\n")) << text;
	}
}

TEST(ImageStreamKTX, RefusedImages) {
	// One format is refused as unsupported, the other with a can't-save message. Both must come
	// from save.
	struct Case { Format format; std::string message; } cases[] = {
		{ FormatRGBf21, "ImageStreamKTX::save(): unsupported format RGBf21\n" },
		{ FormatDf32, "ImageStreamKTX::save(): can't save Df32 image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image(Image::Type2D, c.format, Size(4, 4));
		LogCapture log;
		Blob blob("refused.ktx");
		EXPECT_FALSE(image.save(blob));
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		// A refused save leaves the blob empty, so no partial file is written.
		EXPECT_EQ(blob.getSize(), 0u);
	}
}
