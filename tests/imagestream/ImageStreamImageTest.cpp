// The engine's image container: exact bytes, compression, round trips of every image type, partial loads and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/LogCapture.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"
#include "imagestream/ImageStreamImage.h"

using namespace Velk;
using VelkTest::LogCapture;
using VelkTest::put32;
using VelkTest::put64;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes a repeatable byte pattern over all getDataSize(1) bytes. Each seed gives different
// contents, so a byte written to the wrong level or face makes the memcmp in expect_same fail.
void fill(Image &image, uint32_t seed) {
	uint8_t *data = image.getData();
	size_t size = image.getDataSize(1);
	for(size_t i = 0; i < size; i++) data[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 8)) & 0xff);
}

Bytes to_bytes(const Blob &blob) {
	return Bytes(blob.getData(), blob.getData() + blob.getSize());
}

// EXPECT rather than ASSERT, because a gtest ASSERT can only be used in a function returning void.
// On failure the test still gets back whatever bytes the blob holds.
Bytes save_bytes(const Image &image, Image::Flags flags = 0) {
	Blob blob("test.image");
	EXPECT_TRUE(image.save(blob, flags));
	return to_bytes(blob);
}

// loads from a nameless stream, so the magic chooses the format
bool load_bytes(Image &image, const Bytes &bytes, uint32_t mipmap = 0, bool info = false) {
	// The blob is built from the bytes alone and has no name.
	Blob blob(bytes.data(), bytes.size());
	// With info set, only the header is read: the tests check that hasData() is then false while
	// the size and level count are filled in.
	return info ? image.info(blob, 0, mipmap) : image.load(blob, 0, mipmap);
}

// ASSERT inside this void helper returns only from the helper. The byte comparison runs after
// type, format, size, faces, layers and levels all match and both images hold data.
void expect_same(const Image &a, const Image &b) {
	ASSERT_EQ(a.getType(), b.getType());
	ASSERT_EQ(a.getFormat(), b.getFormat());
	ASSERT_EQ(a.getSize(), b.getSize());
	ASSERT_EQ(a.getFaces(), b.getFaces());
	ASSERT_EQ(a.getLayers(), b.getLayers());
	ASSERT_EQ(a.getMipmaps(), b.getMipmaps());
	ASSERT_TRUE(a.hasData() && b.hasData());
	ASSERT_EQ(a.getDataSize(1), b.getDataSize(1));
	EXPECT_EQ(memcmp(a.getData(), b.getData(), a.getDataSize(1)), 0);
}

// 7-bit groups, least significant first, the last one marked with bit 7
void put_varint(Bytes &out, uint32_t v) {
	while(v >= 0x80) {
		out.push_back((uint8_t)(v & 0x7f));
		v >>= 7;
	}
	out.push_back((uint8_t)(v | 0x80));
}

void put_string(Bytes &out, const std::string &s) {
	put_varint(out, (uint32_t)s.size());
	out.insert(out.end(), s.begin(), s.end());
}

// The defaults describe the golden 4x4 RGBAu8n 2D image with one level. The tests use type code 1
// for 2D, 2 for 3D and 3 for Cube, and override single fields with designated initialisers.
struct HeaderFields {
	uint8_t type = 1;
	uint8_t format = FormatRGBAu8n;
	std::string type_name = "2D";
	std::string format_name = "RGBAu8n";
	uint32_t width = 4, height = 4, depth = 1, layers = 1;
	uint8_t mipmaps = 1;
	uint32_t magic = 0x67616d69u, version = 20200315u;
};

// Field order: magic, version, type and format codes, the two names, width, height unless the type
// is 3, depth only for type 2, layers, then the level count as one byte. With the defaults this is
// 4+4+1+1+3+8+1+1+1+1 = 25 bytes.
Bytes make_header(const HeaderFields &h) {
	Bytes out;
	put32(out, h.magic);
	put32(out, h.version);
	out.push_back(h.type);
	out.push_back(h.format);
	put_string(out, h.type_name);
	put_string(out, h.format_name);
	put_varint(out, h.width);
	if(h.type != 3) put_varint(out, h.height);
	if(h.type == 2) put_varint(out, h.depth);
	put_varint(out, h.layers);
	out.push_back(h.mipmaps);
	return out;
}

// Reads eight bytes least significant first, the same order the golden test writes its offsets
// with put64.
uint64_t get_u64(const Bytes &bytes, size_t offset) {
	uint64_t ret = 0;
	for(int i = 0; i < 8; i++) ret |= (uint64_t)bytes[offset + i] << (8 * i);
	return ret;
}

// A 4x4 RGBAu8n image with a full chain has three levels, 4x4, 2x2 and 1x1, holding 64, 16 and 4
// bytes: 84 bytes in all.
Image make_golden_image() {
	Image image;
	EXPECT_TRUE(image.create2D(FormatRGBAu8n, 4, 4, true));
	fill(image, 1);
	return image;
}

} // namespace

TEST(ImageStreamImage, GoldenBytesOfThreeLevels) {
	Image image = make_golden_image();
	ASSERT_EQ(image.getMipmaps(), 3u);
	Bytes expected = make_header(HeaderFields{ .mipmaps = 3 });
	size_t table = expected.size();
	// The offsets count from the start of the table. The first block follows the 24-byte table,
	// level 1 starts at 24 + 66 = 90, and level 2 at 90 + 18 = 108.
	put64(expected, 24);
	put64(expected, 90);
	put64(expected, 108);
	const uint8_t *data = image.getData();
	size_t sizes[3] = { 64, 16, 4 };
	for(uint8_t m = 0; m < 3; m++) {
		// Without flags each block is raw: its level number, the payload, then the level number
		// again as an end mark.
		expected.push_back(m);
		expected.insert(expected.end(), data, data + sizes[m]);
		data += sizes[m];
		expected.push_back(m);
	}
	Bytes bytes = save_bytes(image);
	EXPECT_EQ(bytes, expected);
	// The final 6 is level 2's 4 bytes plus its two marks.
	EXPECT_EQ(expected.size(), table + 24 + 66 + 18 + 6);

	Image loaded;
	ASSERT_TRUE(load_bytes(loaded, bytes));
	expect_same(loaded, image);
}

TEST(ImageStreamImage, CompressionLevelsFromFlags) {
	// second byte of the zlib header names the level class: 01 fastest, 9C default, DA strongest
	struct Case { Image::Flags flags; uint8_t flevel; } cases[] = {
		{ Image::FlagFast, 0x01 },
		{ Image::FlagBest, 0xda },
		{ Image::FlagFast | Image::FlagBest, 0x9c },
	};
	Image image = make_golden_image();
	for(const Case &c : cases) {
		SCOPED_TRACE(c.flags);
		Bytes bytes = save_bytes(image, c.flags);
		size_t table = make_header(HeaderFields{ .mipmaps = 3 }).size();
		for(uint32_t m = 0; m < 3; m++) {
			// Adding the table position turns the relative offset into a place in the file.
			size_t block = table + get_u64(bytes, table + 8 * m);
			// Guards the four byte reads that follow.
			ASSERT_LT(block + 3, bytes.size());
			// A compressed block sets bit 7 of its leading level byte, unlike the raw blocks of
			// the golden test. After it come a varint length and a zlib stream starting with 0x78.
			EXPECT_EQ(bytes[block], 0x80 | m);
			// a varint length below 128 takes one byte
			EXPECT_GE(bytes[block + 1], 0x80);
			EXPECT_EQ(bytes[block + 2], 0x78);
			EXPECT_EQ(bytes[block + 3], c.flevel);
		}
		Image loaded;
		ASSERT_TRUE(load_bytes(loaded, bytes));
		expect_same(loaded, image);
	}
}

// Covers every image type, including block-compressed formats whose sizes are not multiples of the
// block (10x6 BC1, 17x17 ASTC), each saved with every flag combination. Each result must reload
// exactly, and as header only with the same description.
TEST(ImageStreamImage, RoundTripOfEveryType) {
	struct Case { Image::Type type; Format format; Size size; uint32_t layers; bool mipmaps; } cases[] = {
		{ Image::Type2D, FormatRGBAu8n, Size(5, 3), 1, true },
		{ Image::Type2D, FormatRf32, Size(7, 9), 3, true },
		{ Image::Type2D, FormatRGu16n, Size(1, 1), 1, false },
		{ Image::Type3D, FormatRGBAf16, Size(8, 4, 6), 1, true },
		{ Image::Type3D, FormatRu8, Size(3, 5, 2), 1, false },
		{ Image::TypeCube, FormatRGBu8n, Size(16, 16), 2, true },
		{ Image::TypeCube, FormatRGBAf32, Size(4, 4), 1, false },
		{ Image::Type2D, FormatBC1RGBu8n, Size(10, 6), 2, true },
		{ Image::TypeCube, FormatASTC85RGBAu, Size(17, 17), 1, true },
		{ Image::Type2D, FormatRGBu10Au2n, Size(3, 3), 1, false },
		{ Image::Type2D, FormatDf32Su8, Size(6, 2), 1, true },
	};
	// Fast and Best together select the default level, as the previous test shows.
	Image::Flags all_flags[] = { 0, Image::FlagFast, Image::FlagBest, Image::FlagFast | Image::FlagBest };
	uint32_t seed = 0;
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, c.size, c.layers, c.mipmaps));
		fill(image, seed++);
		for(Image::Flags flags : all_flags) {
			SCOPED_TRACE(std::string(image.getDescription().get()) + " flags " + std::to_string(flags));
			Bytes bytes = save_bytes(image, flags);
			Image loaded;
			ASSERT_TRUE(load_bytes(loaded, bytes));
			expect_same(loaded, image);
			Image header;
			ASSERT_TRUE(load_bytes(header, bytes, 0, true));
			EXPECT_FALSE(header.hasData());
			EXPECT_EQ(header.getDescription(), image.getDescription());
		}
	}
}

TEST(ImageStreamImage, CubeAnd3DLayout) {
	// a cube stores no height and six payloads a level; a 3D image its depth and one payload of the volume
	struct Case { Image::Type type; Size size; size_t header; uint64_t level_0; } cases[] = {
		{ Image::TypeCube, Size(2, 2), make_header(HeaderFields{ .type = 3, .type_name = "Cube", .width = 2, .mipmaps = 2 }).size(), 1 + 6 * 16 + 1 },
		{ Image::Type3D, Size(2, 2, 2), make_header(HeaderFields{ .type = 2, .type_name = "3D", .width = 2, .height = 2, .depth = 2, .mipmaps = 2 }).size(), 1 + 32 + 1 },
	};
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, FormatRGBAu8n, c.size, 1, true));
		fill(image, 3);
		Bytes bytes = save_bytes(image);
		ASSERT_GT(bytes.size(), c.header + 16);
		// Two levels give a 16-byte table, so the first block starts right after it. For the cube,
		// level 0 is 6 faces of 16 bytes plus 2 marks = 98; for the 3D image it is 32 + 2 = 34.
		EXPECT_EQ(get_u64(bytes, c.header), 16u);
		EXPECT_EQ(get_u64(bytes, c.header + 8) - get_u64(bytes, c.header), c.level_0);
		Bytes header(bytes.begin(), bytes.begin() + c.header);
		HeaderFields fields;
		if(c.type == Image::TypeCube) fields = HeaderFields{ .type = 3, .type_name = "Cube", .width = 2, .mipmaps = 2 };
		else fields = HeaderFields{ .type = 2, .type_name = "3D", .width = 2, .height = 2, .depth = 2, .mipmaps = 2 };
		EXPECT_EQ(header, make_header(fields));
	}
}

TEST(ImageStreamImage, LoadFromLaterLevel) {
	Image image = make_golden_image();
	Bytes bytes = save_bytes(image);
	// Offset is where the requested level begins in the original data: level 1 skips 64 bytes,
	// level 2 skips 64 + 16 = 80.
	struct Case { uint32_t mipmap; uint32_t size; uint32_t levels; size_t offset; } cases[] = {
		{ 1, 2, 2, 64 },
		{ 2, 1, 1, 80 },
		{ 7, 1, 1, 80 },	// clamped to the last level
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.mipmap);
		Image loaded;
		ASSERT_TRUE(load_bytes(loaded, bytes, c.mipmap));
		EXPECT_EQ(loaded.getSize(), Size(c.size, c.size, 1));
		EXPECT_EQ(loaded.getMipmaps(), c.levels);
		// Loading from a later level keeps that level and those after it. From level 1 that is 16
		// + 4 = 20 bytes, which is 84 - 64.
		ASSERT_EQ(loaded.getDataSize(1), image.getDataSize(1) - c.offset);
		EXPECT_EQ(memcmp(loaded.getData(), image.getData() + c.offset, loaded.getDataSize(1)), 0);
		Image header;
		ASSERT_TRUE(load_bytes(header, bytes, c.mipmap, true));
		EXPECT_EQ(header.getSize(), loaded.getSize());
		EXPECT_EQ(header.getMipmaps(), loaded.getMipmaps());
		EXPECT_FALSE(header.hasData());
	}
}

TEST(ImageStreamImage, EmptyImageWritesHeaderThatFailsToLoad) {
	Image empty;
	Bytes bytes = save_bytes(empty);
	// A type of 0 writes height but no depth. With no levels there is no offset table, so the file
	// is the header alone.
	Bytes expected = make_header(HeaderFields{ .type = 0, .format = 0, .type_name = "Unknown", .format_name = "Unknown", .width = 1, .height = 1, .layers = 0, .mipmaps = 0 });
	EXPECT_EQ(bytes, expected);
	LogCapture log;
	Image loaded;
	// Load logs a warning about restoring the type from its name, then fails because the name
	// Unknown gives no valid type.
	EXPECT_FALSE(load_bytes(loaded, bytes));
	ASSERT_GE(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].first, Log::Warning);
	EXPECT_EQ(log.messages[0].second, "ImageStreamIMAGE::create(): restore Unknown type\n");
	EXPECT_EQ(log.messages[1].first, Log::Error);
	EXPECT_EQ(log.messages[1].second, "ImageStreamIMAGE::create(): invalid type 0 Unknown\n");
	EXPECT_FALSE(loaded.isCreated());
}

TEST(ImageStreamImage, RestoresTypeAndFormatFromNames) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4, 4, false));
	fill(image, 5);
	// Without mipmaps the header is the 25-byte default, so payload is the one-entry offset table
	// and the single block. It is reused behind each altered header.
	Bytes body = save_bytes(image);
	size_t header_size = make_header(HeaderFields{}).size();
	Bytes payload(body.begin() + header_size, body.end());
	// In every case the name wins over the numeric code, whether that code is 0, another format,
	// or out of range. Exactly one warning is logged and the image loads unchanged.
	struct Case { uint8_t type; uint8_t format; const char *type_name; const char *format_name; const char *warning; } cases[] = {
		{ 1, 0, "2D", "RGBAu8n", "ImageStreamIMAGE::create(): restore RGBAu8n format\n" },
		{ 1, FormatRu8, "2D", "RGBAu8n", "ImageStreamIMAGE::create(): restore RGBAu8n format\n" },
		{ 9, FormatRGBAu8n, "2D", "RGBAu8n", "ImageStreamIMAGE::create(): restore 2D type\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.warning);
		Bytes bytes = make_header(HeaderFields{ .type = c.type, .format = c.format, .type_name = c.type_name, .format_name = c.format_name });
		bytes.insert(bytes.end(), payload.begin(), payload.end());
		LogCapture log;
		Image loaded;
		ASSERT_TRUE(load_bytes(loaded, bytes));
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].first, Log::Warning);
		EXPECT_EQ(log.messages[0].second, c.warning);
		expect_same(loaded, image);
	}
}

TEST(ImageStreamImage, DamagedFilesFail) {
	Image image = make_golden_image();
	Bytes good = save_bytes(image);
	size_t table = make_header(HeaderFields{ .mipmaps = 3 }).size();
	// Swaps in a new header while keeping the good file's offset table and blocks.
	auto with_header = [&](const HeaderFields &h) {
		Bytes bytes = make_header(h);
		bytes.insert(bytes.end(), good.begin() + table, good.end());
		return bytes;
	};
	auto patched = [&](size_t offset, uint8_t value) {
		Bytes bytes = good;
		bytes[offset] = value;
		return bytes;
	};
	// Partial chain declares 2 levels where a 4x4 image needs 3. Cut offsets ends at table+12,
	// before the third entry that level 2 needs. Offset past the end sets the top byte of the
	// third entry. Wrong tag and wrong end mark alter the first and last byte of level 0's block.
	// Cut payload stops 10 bytes into level 1's block.
	struct Case { const char *what; Bytes bytes; uint32_t mipmap; const char *message; } cases[] = {
		{ "bad version", with_header(HeaderFields{ .mipmaps = 3, .version = 20200316 }), 0, "ImageStreamIMAGE::create(): invalid version 20200316\n" },
		{ "unknown format name", with_header(HeaderFields{ .format = 0, .format_name = "RGBAu9n", .mipmaps = 3 }), 0, "ImageStreamIMAGE::create(): invalid format 0 RGBAu9n\n" },
		{ "unknown type name", with_header(HeaderFields{ .type = 0, .type_name = "4D", .mipmaps = 3 }), 0, "ImageStreamIMAGE::create(): invalid type 0 4D\n" },
		{ "no layers", with_header(HeaderFields{ .layers = 0, .mipmaps = 3 }), 0, "ImageStreamIMAGE::create(): invalid header\n" },
		{ "no levels", with_header(HeaderFields{ .mipmaps = 0 }), 0, "ImageStreamIMAGE::create(): invalid header\n" },
		{ "layers beyond 16 bits", with_header(HeaderFields{ .layers = 65536, .mipmaps = 3 }), 0, "ImageStreamIMAGE::create(): invalid header\n" },
		{ "depth beyond 16 bits", with_header(HeaderFields{ .type = 2, .type_name = "3D", .depth = 70000, .mipmaps = 3 }), 0, "ImageStreamIMAGE::create(): invalid header\n" },
		{ "partial chain", with_header(HeaderFields{ .mipmaps = 2 }), 0, "ImageStreamIMAGE::create(): invalid mipmaps 2\n" },
		{ "cut header", Bytes(good.begin(), good.begin() + 20), 0, "ImageStreamIMAGE::create(): can't read header" },
		{ "cut offsets", Bytes(good.begin(), good.begin() + table + 12), 2, "ImageStreamIMAGE::load(): can't read offset" },
		{ "offset past the end", [&] { Bytes b = good; b[table + 16 + 7] = 0x40; return b; }(), 2, "ImageStreamIMAGE::load(): can't read offset" },
		{ "wrong tag", patched(table + 24, 1), 0, "ImageStreamIMAGE::load(): invalid mipmap data\n" },
		{ "wrong end mark", patched(table + 24 + 65, 7), 0, "ImageStreamIMAGE::load(): can't read 0 mipmap" },
		{ "cut payload", Bytes(good.begin(), good.begin() + table + 24 + 66 + 10), 0, "ImageStreamIMAGE::load(): can't read 1 mipmap" },
		// tiny files that claim huge images are refused before memory is taken
		{ "huge raw claim", with_header(HeaderFields{ .format = FormatRGBAf32, .format_name = "RGBAf32", .width = 60000, .height = 60000, .mipmaps = 1 }), 0, "ImageStreamIMAGE::create(): can't read 2D RGBAf32 60000x60000 image from" },
		{ "unholdable size", with_header(HeaderFields{ .format = FormatRGBAf32, .format_name = "RGBAf32", .width = 0xffffffff, .height = 0xffffffff, .layers = 65535, .mipmaps = 1 }), 0, "ImageStreamIMAGE::create(): can't create image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image loaded;
		EXPECT_FALSE(load_bytes(loaded, c.bytes, c.mipmap));
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		// Each failure also produces the generic load error, which names the nameless stream by
		// its magic.
		EXPECT_TRUE(log.contains("Image::load(): can't load \"\" 0x67616d69 stream\n")) << log.text;
	}
	LogCapture log;
	Image loaded;
	Bytes bad_magic = good;
	bad_magic[3] = 'h';
	Blob blob(bad_magic.data(), bad_magic.size());
	// With a broken magic the nameless load could not choose this format, so the stream is fetched
	// by name and called directly.
	EXPECT_FALSE(ImageStream::get(String("image"))->load(blob, loaded, 0, 0, nullptr));
	EXPECT_TRUE(log.contains("ImageStreamIMAGE::create(): invalid magic 0x68616d69\n")) << log.text;
}

TEST(ImageStreamImage, HeaderOnlyImageIsRefused) {
	Image header;
	// FlagInfo creates the description without pixel data, so there is nothing to save and the
	// blob must stay empty.
	ASSERT_TRUE(header.create2D(FormatRGBAu8n, 4, 4, false, Image::FlagInfo));
	LogCapture log;
	Blob blob("header.image");
	EXPECT_FALSE(header.save(blob));
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_TRUE(log.contains("ImageStreamIMAGE::save(): can't save 2D RGBAu8n 4x4 image without data\n")) << log.text;
}
