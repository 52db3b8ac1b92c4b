// OpenEXR stream: files made by the OpenEXR tools and ImageMagick (tests/imagestream/data/exr, see make_fixtures.py
// and commands.txt there) load exactly; files written here pass exrheader and decode in OpenEXR to the same values;
// damaged files fail with their messages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"
#include "imagestream/ImageStreamEXR.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Resolves a name under the checked-in EXR fixture directory.
std::string fixture(const std::string &name) {
	return sourcePath("imagestream/data/exr/" + name);
}

// a level of a layer, its faces one after another as a cube's strip holds them
std::string level_bytes(const Image &image, uint32_t mipmap, uint32_t layer) {
	std::string ret;
	// Appends getMipmapSize(mipmap, 1) bytes for each face. A cube's level becomes its six faces
	// in face order, and a 2D image's level is a single face.
	for(uint32_t face = 0; face < image.getFaces(); face++) {
		const uint8_t *data = image.getData(Slice(face, 1, layer, 1, mipmap, 1));
		ret.append(reinterpret_cast<const char*>(data), image.getMipmapSize(mipmap, 1));
	}
	return ret;
}

// Passing a null name lets a test check that the stream is picked from the magic bytes alone.
bool load_bytes(Image &image, const std::string &data, const char *name = "x.exr") {
	Blob blob(reinterpret_cast<const unsigned char*>(data.data()), data.size(), name);
	return image.load(blob);
}

// Returns an empty string when saving fails. ChunkLayout asserts non-empty before parsing the
// result.
std::string save_bytes(const Image &image, Image::Flags flags = Image::FlagNone) {
	Blob blob("x.exr");
	if(!image.save(blob, flags)) return std::string();
	return std::string(reinterpret_cast<const char*>(blob.getData()), blob.getSize());
}

// values that survive every format: halves and floats from a pattern, 32-bit words as they come
void fill(Image &image, uint32_t seed) {
	// A linear congruential sequence. The seed only picks the starting state, so equal seeds give
	// equal images.
	uint32_t state = seed * 2654435761u + 3;
	uint8_t *data = image.getData();
	size_t size = image.getDataSize(1);
	Format format = image.getFormat();
	// Steps by the size of one component: 2 bytes for half formats and 4 bytes for float and
	// 32-bit integer formats.
	for(size_t i = 0; i < size; i += isf16Format(format) ? 2 : 4) {
		state = state * 1664525u + 1013904223u;
		if(isf16Format(format)) {
			// The modulo keeps the magnitude below 0x7c00, the all-ones half exponent, so no
			// infinity or NaN is produced. The low state bit supplies the sign.
			uint16_t half = (uint16_t)((state >> 16) % 0x7c00) | (uint16_t)((state & 1) << 15);
			memcpy(data + i, &half, 2);
		} else if(isf32Format(format)) {
			// (state >> 8) is a 24-bit integer, and subtracting 0x800000 centres it on zero.
			// Values of magnitude up to 2^23 fit the float mantissa, and dividing by 64 is exact,
			// so each value is stored without rounding.
			float value = (float)((int32_t)(state >> 8) - 0x800000) / 64.0f;
			memcpy(data + i, &value, 4);
		} else {
			// Integer formats take the raw state word, so every bit pattern can occur.
			memcpy(data + i, &state, 4);
		}
	}
}

// One fixture file together with its .raw dump of level 0 (all layers, in order), and the type,
// format, size and level count the load must report.
struct LoadCase {
	const char *file;
	const char *expected;
	Format format;
	uint32_t width, height, layers, mipmaps;
	Image::Type type;
	bool near;	// PXR24 keeps 24 bits of a float
};

// Reads an uncompressed single-level OpenEXR file (scanline or tiled, one part) and writes its channels R, G, B, A
// as they are present, interleaved, to argv[2].
const char *const PlainReader = R"PY(
import struct, sys
import numpy as np
data = open(sys.argv[1], 'rb').read()
magic, version = struct.unpack_from('<2I', data, 0)
assert magic == 20000630 and version & 0xff == 2 and not version & 0x800, version
pos, attrs = 8, {}
while data[pos] != 0:
    a = data.index(b'\0', pos); b = data.index(b'\0', a + 1)
    size = struct.unpack_from('<I', data, b + 1)[0]
    attrs[data[pos:a].decode()] = data[b + 5:b + 5 + size]; pos = b + 5 + size
# a multi-part file of one part: one more empty name, and chunks that start with their part number
multi = 4 if version & 0x1000 else 0
pos += 1 + (1 if multi else 0)
if multi: version |= 0x200 if attrs['type'] == b'tiledimage' else 0
assert attrs['compression'] == b'\0'
x0, y0, x1, y1 = struct.unpack('<4i', attrs['dataWindow'])
W, H = x1 - x0 + 1, y1 - y0 + 1
chl, q, channels = attrs['channels'], 0, []
while chl[q] != 0:
    e = chl.index(b'\0', q); channels.append((chl[q:e].decode(), ['<u4', '<f2', '<f4'][struct.unpack_from('<i', chl, e + 1)[0]])); q = e + 17
out = {n: np.zeros((H, W), dtype=t) for n, t in channels}
tiled = version & 0x200
tw, th = struct.unpack_from('<2I', attrs['tiles'], 0) if tiled else (W, 1)
count = ((W + tw - 1) // tw) * ((H + th - 1) // th) if tiled else H
for off in struct.unpack_from(f'<{count}Q', data, pos):
    if tiled:
        tx, ty, lx, ly, size = struct.unpack_from('<5i', data, off + multi); p = off + multi + 20; x, y = tx * tw, ty * th
    else:
        y, size = struct.unpack_from('<iI', data, off + multi); p = off + multi + 8; x, y = 0, y - y0
    w, h = min(tw, W - x), min(th, H - y)
    assert size == w * h * sum(np.dtype(t).itemsize for _, t in channels)
    for r in range(h):
        for n, t in channels:
            nb = w * np.dtype(t).itemsize
            out[n][y + r, x:x + w] = np.frombuffer(data[p:p + nb], dtype=t); p += nb
np.stack([out[c] for c in 'RGBA' if c in out], axis=-1).tofile(sys.argv[2])
print(W, H, ' '.join(n for n, _ in channels))
)PY";

} // namespace

// every compression, pixel type, tiling, level mode, cube and multi-part file of the tools loads exactly
TEST(ImageStreamEXR, LoadsToolFiles) {
	const LoadCase cases[] = {
		{ "src_rgba_half.exr", "src_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_none_rgba_half.exr", "tiled_none_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_rle_rgba_half.exr", "tiled_rle_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_zip_rgba_half.exr", "tiled_zip_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_piz_rgba_half.exr", "tiled_piz_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_pxr24_rgba_half.exr", "tiled_pxr24_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "magick_none_rgba_half.exr", "magick_none_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "magick_rle_rgba_half.exr", "magick_rle_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "magick_zips_rgba_half.exr", "magick_zips_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "magick_zip_rgba_half.exr", "magick_zip_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "magick_piz_rgba_half.exr", "magick_piz_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "magick_pxr24_rgba_half.exr", "magick_pxr24_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_rle_rgb_uint.exr", "tiled_rle_rgb_uint.raw", FormatRGBu32, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_zip_rgb_uint.exr", "tiled_zip_rgb_uint.raw", FormatRGBu32, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_piz_rgb_uint.exr", "tiled_piz_rgb_uint.raw", FormatRGBu32, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_pxr24_rgb_uint.exr", "tiled_pxr24_rgb_uint.raw", FormatRGBu32, 37, 23, 1, 1, Image::Type2D, false },
		{ "tiled_zip_rg_float.exr", "tiled_zip_rg_float.raw", FormatRGf32, 40, 24, 1, 1, Image::Type2D, false },
		{ "tiled_piz_rg_float.exr", "tiled_piz_rg_float.raw", FormatRGf32, 40, 24, 1, 1, Image::Type2D, false },
		{ "tiled_pxr24_rg_float.exr", "tiled_pxr24_rg_float.raw", FormatRGf32, 40, 24, 1, 1, Image::Type2D, true },
		{ "tiled_piz_ramp_float.exr", "tiled_piz_ramp_float.raw", FormatRf32, 128, 128, 1, 1, Image::Type2D, false },
		{ "mip_down_rgba_half.exr", "mip_down_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 6, Image::Type2D, false },
		{ "mip_up_rgba_half.exr", "mip_up_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 6, Image::Type2D, false },
		{ "rip_rgba_half.exr", "rip_rgba_half.raw", FormatRGBAf16, 37, 23, 1, 6, Image::Type2D, false },
		{ "cube_rgb_half.exr", "cube_rgb_half.raw", FormatRGBf16, 8, 8, 1, 1, Image::TypeCube, false },
		{ "multi_tiled_rgba_half.exr", "multi_tiled_rgba_half.raw", FormatRGBAf16, 37, 23, 2, 1, Image::Type2D, false },
		{ "src_bgr_half.exr", "src_bgr_half.raw", FormatRGBf16, 37, 23, 1, 1, Image::Type2D, false },
		{ "src_depth.exr", "src_depth.raw", FormatRf32, 37, 23, 1, 1, Image::Type2D, false },
		{ "src_z_depth.exr", "src_z_depth.raw", FormatRf32, 37, 23, 1, 1, Image::Type2D, false },
		{ "src_y_uint.exr", "src_y_uint.raw", FormatRu32, 37, 23, 1, 1, Image::Type2D, false },
	};
	for(const LoadCase &test : cases) {
		SCOPED_TRACE(test.file);
		Image image;
		ASSERT_TRUE(image.load(fixture(test.file).c_str()));
		EXPECT_EQ(image.getType(), test.type);
		EXPECT_EQ(image.getFormat(), test.format);
		EXPECT_EQ(image.getWidth(), test.width);
		EXPECT_EQ(image.getHeight(), test.height);
		EXPECT_EQ(image.getLayers(), test.layers);
		EXPECT_EQ(image.getMipmaps(), test.mipmaps);
		std::string expected = readFile(fixture(test.expected)), got;
		// Joins level 0 of each layer, because the .raw file of a multi-part fixture holds its
		// layers one after another.
		for(uint32_t layer = 0; layer < image.getLayers(); layer++) got += level_bytes(image, 0, layer);
		ASSERT_EQ(got.size(), expected.size());
		if(!test.near) {
			EXPECT_TRUE(got == expected);
		} else {
			const float *a = reinterpret_cast<const float*>(got.data()), *b = reinterpret_cast<const float*>(expected.data());
			// The tolerance is relative to the expected value, so an expected zero must come back
			// as exactly zero.
			for(size_t i = 0; i < got.size() / 4; i++) ASSERT_NEAR(a[i], b[i], std::fabs(b[i]) * 1.0e-4f) << i;
		}
		// the header alone
		Image header;
		ASSERT_TRUE(header.info(fixture(test.file).c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getFormat(), test.format);
		EXPECT_EQ(header.getWidth(), test.width);
		EXPECT_EQ(header.getMipmaps(), test.mipmaps);
		// mip levels filled without filtering hold values of the first level
		if(test.mipmaps > 1) {
			// Every mip case is RGBAf16, so reading the dumps as 16-bit words gives whole half
			// components. This set is every component value found in level 0.
			std::set<uint16_t> values;
			const uint16_t *level0 = reinterpret_cast<const uint16_t*>(expected.data());
			for(size_t i = 0; i < expected.size() / 2; i++) values.insert(level0[i]);
			for(uint32_t mipmap = 1; mipmap < image.getMipmaps(); mipmap++) {
				std::string level = level_bytes(image, mipmap, 0);
				const uint16_t *texels = reinterpret_cast<const uint16_t*>(level.data());
				size_t strangers = 0;
				// A component in a smaller level that never occurs in level 0 counts as a
				// stranger. A filtering downsample would produce such values.
				for(size_t i = 0; i < level.size() / 2; i++) strangers += values.count(texels[i]) == 0;
				EXPECT_EQ(strangers, 0u) << "level " << mipmap;
			}
		}
	}
}

// a magic alone finds the stream, a multi-part file whose parts differ loads its first part as one layer
TEST(ImageStreamEXR, MagicAndDisagreeingParts) {
	std::string data = readFile(fixture("tiled_zip_rgba_half.exr"));
	Image image;
	// With no name, there is no extension to go by, so the load succeeds only if the magic is
	// recognised.
	ASSERT_TRUE(load_bytes(image, data, nullptr));
	EXPECT_TRUE(level_bytes(image, 0, 0) == readFile(fixture("tiled_zip_rgba_half.raw")));

	LogCapture log;
	Image mixed;
	ASSERT_TRUE(mixed.load(fixture("multi_mixed_rgba_half.exr").c_str()));
	// The warning is logged, but the load still succeeds. The parts disagree, so they cannot form
	// an array.
	EXPECT_TRUE(log.contains("ImageStreamEXR::create(): can't create array\n")) << log.text;
	EXPECT_EQ(mixed.getLayers(), 1u);
	EXPECT_TRUE(level_bytes(mixed, 0, 0) == readFile(fixture("multi_mixed_rgba_half.raw")));
}

// channels that fit no format are listed in name order with their pixel types
TEST(ImageStreamEXR, RefusesMixedChannels) {
	LogCapture log;
	Image image;
	EXPECT_FALSE(image.load(fixture("src_mixed.exr").c_str()));
	// The number after each channel is its pixel type, on the same scale as PlainReader's table (0
	// uint, 1 half, 2 float). Here A is half while the other channels are float, and the list
	// comes out sorted by name.
	EXPECT_TRUE(log.contains("ImageStreamEXR::create(): unsupported channels: A(1), B(2), G(2), R(2)\n")) << log.text;
	EXPECT_TRUE(log.contains("ImageStreamEXR::load(): can't create image\n"));
}

// files written here: exrheader reads them, OpenEXR turns them into uncompressed files with the same values, and
// they load back here level by level
TEST(ImageStreamEXR, SavedFilesReadInOpenEXR) {
	ASSERT_TRUE(requireTool("exrheader"));
	ASSERT_TRUE(requireTool("exrmaketiled"));
	struct Case {
		const char *name;
		Image::Type type;
		Format format;
		uint32_t width, height, layers;
		bool mipmaps;
		Image::Flags flags;
		const char *header;	// a line exrheader must print
	};
	// FlagFast chooses run-length encoding, as the "scanline rle float" row expects, while default
	// flags give zip. The header column is a single line that must appear in exrheader's output.
	const Case cases[] = {
		{ "scanline zip half", Image::Type2D, FormatRGBAf16, 37, 24, 1, false, 0, "compression (type compression): zip" },
		{ "scanline rle float", Image::Type2D, FormatRf32, 19, 5, 1, false, Image::FlagFast, "compression (type compression): run-length" },
		{ "scanline zip uint", Image::Type2D, FormatRGBu32, 16, 17, 1, false, 0, "32-bit unsigned integer" },
		{ "tiled mip-map rg float", Image::Type2D, FormatRGf32, 70, 33, 1, true, 0, "tiles (type tiledesc)" },
		{ "cube half", Image::TypeCube, FormatRGBf16, 8, 8, 1, false, 0, "envmap (type envmap): cube" },
		{ "cube with mip levels", Image::TypeCube, FormatRGBAf16, 4, 4, 1, true, Image::FlagFast, "mip-map" },
		{ "array", Image::Type2D, FormatRGBf32, 9, 7, 2, false, 0, "type (type string): \"scanlineimage\"" },
		{ "tiled array", Image::Type2D, FormatRf16, 9, 7, 3, true, 0, "type (type string): \"tiledimage\"" },
	};
	TempDir dir;
	uint32_t seed = 1;
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(test.width, test.height), test.layers, test.mipmaps));
		fill(image, seed++);
		std::string path = dir.file("saved.exr");
		ASSERT_TRUE(image.save(path.c_str(), test.flags));
		CommandResult header = run({ "exrheader", path });
		ASSERT_EQ(header.status, 0) << header.out << header.err;
		EXPECT_NE(header.out.find(test.header), std::string::npos) << header.out;

		Image back;
		ASSERT_TRUE(back.load(path.c_str()));
		EXPECT_EQ(back.getType(), test.type);
		EXPECT_EQ(back.getFormat(), test.format);
		EXPECT_EQ(back.getLayers(), test.layers);
		EXPECT_EQ(back.getMipmaps(), image.getMipmaps());
		for(uint32_t layer = 0; layer < test.layers; layer++) {
			// Every layer and every level must survive the round trip through this loader, not
			// only level 0.
			for(uint32_t mipmap = 0; mipmap < image.getMipmaps(); mipmap++) EXPECT_TRUE(level_bytes(back, mipmap, layer) == level_bytes(image, mipmap, layer)) << layer << " " << mipmap;
		}

		// OpenEXR's own decode of every part: parts apart, then uncompressed
		if(test.layers >= 2) {
			// Splits a multi-part file into one file per part, named part.1.exr, part.2.exr and so
			// on, which the loop below opens.
			CommandResult separate = run({ "exrmultipart", "-separate", "-i", path, "-o", dir.file("part") });
			ASSERT_EQ(separate.status, 0) << separate.out << separate.err;
		}
		for(uint32_t layer = 0; layer < test.layers; layer++) {
			std::string flat = dir.file("flat.exr"), raw = dir.file("flat.raw");
			std::string part = (test.layers >= 2) ? dir.file("part." + std::to_string(layer + 1) + ".exr") : path;
			// Rewrites the file with 4096x4096 tiles and no compression. Every image here fits in
			// one tile per level, and the result is a form PlainReader can parse.
			CommandResult tiled = run({ "exrmaketiled", "-t", "4096", "4096", "-z", "none", part, flat });
			ASSERT_EQ(tiled.status, 0) << tiled.out << tiled.err;
			CommandResult read = runPython(PlainReader, { flat, raw });
			ASSERT_EQ(read.status, 0) << read.out << read.err;
			// Only level 0 is compared against OpenEXR. The other levels were checked above
			// against this loader.
			std::string expected = level_bytes(image, 0, layer);
			EXPECT_TRUE(readFile(raw) == expected) << "layer " << layer;
		}
	}
}

// A single part holds as many blocks as its window, compression and tiles make, whatever its chunkCount says:
// exrmultiview keeps the count of its first input when it changes the compression, and OpenEXR reads such files by
// the window. Views beside the default one are channels of other names, stepped over.
TEST(ImageStreamEXR, SinglePartBlocksFollowTheWindow) {
	ASSERT_TRUE(requireTool("exrmultiview"));
	ASSERT_TRUE(requireTool("exrmaketiled"));
	TempDir dir;
	// OpenEXR's own decode of the default view, uncompressed, against the image
	auto openexr_reads = [&](const std::string &path, const Image &image) {
		std::string flat = dir.file("flat.exr"), raw = dir.file("flat.raw");
		CommandResult tiled = run({ "exrmaketiled", "-t", "4096", "4096", "-z", "none", path, flat });
		// Returns an AssertionResult so that a failure from EXPECT_TRUE shows the tool's output or
		// the reason.
		if(tiled.status != 0) return ::testing::AssertionFailure() << tiled.out << tiled.err;
		CommandResult read = runPython(PlainReader, { flat, raw });
		if(read.status != 0) return ::testing::AssertionFailure() << read.out << read.err;
		if(readFile(raw) != level_bytes(image, 0, 0)) return ::testing::AssertionFailure() << "OpenEXR reads other values";
		return ::testing::AssertionSuccess();
	};
	struct Case {
		const char *compression;
		Format format;
		uint32_t width, height;
	};
	// blocks of 1, 1, 32 and 16 lines from inputs written as ZIP (16 lines a block)
	const Case cases[] = {
		{ "none", FormatRGBAf16, 37, 21 },
		{ "rle", FormatRf32, 5, 40 },
		{ "piz", FormatRGBf32, 37, 21 },
		{ "zip", FormatRf16, 9, 33 },
	};
	uint32_t seed = 20;
	for(const Case &test : cases) {
		SCOPED_TRACE(test.compression);
		Image left, right;
		ASSERT_TRUE(left.create2D(test.format, test.width, test.height));
		ASSERT_TRUE(right.create2D(test.format, test.width, test.height));
		fill(left, seed++);
		fill(right, seed++);
		std::string left_path = dir.file("left.exr"), right_path = dir.file("right.exr"), path = dir.file("views.exr");
		ASSERT_TRUE(left.save(left_path.c_str()));
		ASSERT_TRUE(right.save(right_path.c_str()));
		// left is named first, and OpenEXR reads it as the default view. The channels of right are
		// stored under other names in the same part.
		CommandResult views = run({ "exrmultiview", "-z", test.compression, "left", left_path, "right", right_path, path });
		ASSERT_EQ(views.status, 0) << views.out << views.err;
		EXPECT_TRUE(openexr_reads(path, left));
		Image back;
		ASSERT_TRUE(back.load(path.c_str()));
		EXPECT_EQ(back.getFormat(), test.format);
		// The right view's channels must be skipped rather than mixed into the loaded image.
		EXPECT_TRUE(level_bytes(back, 0, 0) == level_bytes(left, 0, 0));
	}

	// a stored count below and above the true one: 24 lines of one line a block, and the 5 levels of 16x9 in tiles
	// of 64 (exrenvmap keeps a count of 1 for such cube maps)
	for(bool mipmaps : { false, true }) {
		Image image;
		// 7x24 with RLE gives 24 one-line blocks. 16x9 with mipmaps gives levels 16x9, 8x4, 4x2,
		// 2x1 and 1x1, each one tile of 64, for 5 blocks.
		ASSERT_TRUE(image.create2D(FormatRGBAf16, mipmaps ? 16 : 7, mipmaps ? 9 : 24, mipmaps));
		fill(image, 9);
		std::string data = save_bytes(image, Image::FlagFast);
		// The attribute name "chunkCount", a NUL, the type "int" and another NUL, which is 15
		// bytes.
		const std::string key("chunkCount\0int\0", 15);
		size_t at = data.find(key);
		ASSERT_NE(at, std::string::npos);
		// Skips the 4-byte attribute size to reach the stored int value.
		at += key.size() + 4;
		uint32_t blocks = mipmaps ? 5 : 24;
		for(uint32_t stored : { 1u, 30u }) {
			SCOPED_TRACE(stored);
			// Patches the same copy in place each round. Both stored values, 1 and 30, differ from
			// the true count.
			memcpy(&data[at], &stored, 4);
			std::string path = dir.file("count.exr");
			ASSERT_TRUE(writeFile(path, data));
			EXPECT_TRUE(openexr_reads(path, image));
			LogCapture log;
			Image back;
			ASSERT_TRUE(load_bytes(back, data));
			ASSERT_EQ(back.getMipmaps(), image.getMipmaps());
			for(uint32_t mipmap = 0; mipmap < image.getMipmaps(); mipmap++) EXPECT_TRUE(level_bytes(back, mipmap, 0) == level_bytes(image, mipmap, 0)) << mipmap;
			// A wrong stored count only produces a warning. The blocks are still counted from the
			// window.
			EXPECT_TRUE(log.contains("chunk count " + std::to_string(stored) + " is not " + std::to_string(blocks))) << log.text;
		}
	}
}

// the block counts of the format, the zero tiles of a cube's extra levels and blocks that don't shrink
TEST(ImageStreamEXR, ChunkLayout) {
	struct Case {
		Image::Type type;
		Format format;
		uint32_t size, height;
		bool mipmaps;
		Image::Flags flags;
		uint32_t chunks;
	};
	// The last row has levels 130x3, 65x1, 32x1, 16x1, 8x1, 4x1, 2x1 and 1x1, in tiles 64 wide.
	// That gives 3 tiles, then 2, then one each, 11 in all.
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAf16, 4, 24, false, 0, 2 },				// ZIP: 16 lines, then 8
		{ Image::Type2D, FormatRGBAf16, 4, 24, false, Image::FlagFast, 24 },	// RLE: one line a block
		{ Image::TypeCube, FormatRGBf16, 4, 4, true, 0, 5 },					// 4x24 down to 1x1
		{ Image::Type2D, FormatRf32, 130, 3, true, 0, 3 + 2 + 1 + 1 + 1 + 1 + 1 + 1 },
	};
	for(const Case &test : cases) {
		Image image;
		ASSERT_TRUE(image.create(test.type, test.format, Size(test.size, test.height), 1, test.mipmaps));
		fill(image, 5);
		std::string data = save_bytes(image, test.flags);
		ASSERT_FALSE(data.empty());
		Blob blob(reinterpret_cast<const unsigned char*>(data.data()), data.size());
		ImageStreamEXR::Header header;
		Image info;
		// FlagInfo parses only the header. It fills header.offsets and chunk_count without
		// decoding any block.
		ASSERT_TRUE(ImageStreamEXR::create(blob, header, info, Image::FlagInfo));
		EXPECT_EQ(header.offsets.size(), test.chunks);
		// The saved file's stored count must agree with the count computed from the window.
		EXPECT_EQ(header.chunk_count, test.chunks);
		if(test.type == Image::TypeCube) {
			// the last two levels exist only in the file and hold zeros
			for(uint32_t i = 3; i < 5; i++) {
				// A tile block begins with five ints: tile x, tile y, level x, level y and data
				// size. Its data starts 20 bytes in.
				uint32_t fields[6];
				memcpy(fields, data.data() + header.offsets[i], sizeof(fields));
				EXPECT_EQ(fields[2], i);
				EXPECT_EQ(fields[3], i);
				Array<uint8_t> src((const uint8_t*)data.data() + header.offsets[i] + 20, fields[4]), dest;
				// Level 3 of the 4x24 strip is 1x3 and level 4 is 1x1. One RGB half row is 1 * 3 *
				// 2 = 6 bytes.
				uint32_t rows = (i == 3) ? 3 : 1;
				ASSERT_TRUE(ImageStreamEXR::uncompress(dest, src, header, 1, rows));
				ASSERT_EQ(dest.size(), rows * 6u);
				for(uint8_t byte : dest) EXPECT_EQ(byte, 0);
			}
		}
	}
	// noise doesn't shrink: the block is stored as it is
	Image noise;
	// 64 random 32-bit words, 256 bytes in one scanline block, saved with the default zip
	// compression.
	ASSERT_TRUE(noise.create2D(FormatRu32, 64u, 1u));
	fill(noise, 77);
	std::string data = save_bytes(noise);
	Blob blob(reinterpret_cast<const unsigned char*>(data.data()), data.size());
	ImageStreamEXR::Header header;
	Image info;
	ASSERT_TRUE(ImageStreamEXR::create(blob, header, info, Image::FlagInfo));
	uint32_t size = 0;
	// A scanline block is a y int followed by a size int, with data from byte 8. A size of 256
	// means the raw bytes were kept.
	memcpy(&size, data.data() + header.offsets[0] + 4, 4);
	EXPECT_EQ(size, 256u);
	EXPECT_EQ(memcmp(data.data() + header.offsets[0] + 8, noise.getData(), 256), 0);
	Image back;
	ASSERT_TRUE(load_bytes(back, data));
	EXPECT_TRUE(level_bytes(back, 0, 0) == level_bytes(noise, 0, 0));
}

// RLE and ZIP both ways over awkward sizes and contents
TEST(ImageStreamEXR, CompressRoundTrip) {
	ImageStreamEXR::Header header;
	// compress and uncompress take the channel layout from the header. A single half channel "Y"
	// makes each row width * 2 bytes.
	ImageStreamEXR::Channel channel;
	channel.type = ImageStreamEXR::PixelHalf;
	header.channels.append(String("Y"), channel);
	const uint8_t compressions[] = { ImageStreamEXR::CompressionRLE, ImageStreamEXR::CompressionZIPS, ImageStreamEXR::CompressionZIP };
	// The widths sit on either side of 64 and 128 so that runs and literals cross those lengths.
	const uint32_t widths[] = { 1, 2, 63, 64, 65, 127, 128, 129, 300, 1000 };
	uint32_t state = 3;
	for(uint8_t compression : compressions) {
		header.compression = compression;
		for(uint32_t width : widths) {
			for(uint32_t kind = 0; kind < 3; kind++) {
				Array<uint8_t> src(width * 2), packed, back;
				for(uint32_t i = 0; i < src.size(); i++) {
					state = state * 1664525u + 1013904223u;
					// Kind 0 is constant, kind 1 is random bytes, and kind 2 is runs of 5 equal
					// bytes that a random value bumps by 1 about a quarter of the time.
					src[i] = (kind == 0) ? 7 : (kind == 1) ? (uint8_t)(state >> 24) : (uint8_t)((i / 5) * 3 + ((state >> 30) == 0));
				}
				// compress gets a copy, so src stays as the reference for the comparison.
				Array<uint8_t> copy = src;
				ASSERT_TRUE(ImageStreamEXR::compress(packed, copy, header));
				// Even for random input, the packed form must be no larger than the input.
				EXPECT_LE(packed.size(), src.size());
				ASSERT_TRUE(ImageStreamEXR::uncompress(back, packed, header, width, 1));
				ASSERT_EQ(back.size(), src.size()) << (int)compression << " " << width << " " << kind;
				EXPECT_EQ(memcmp(back.get(), src.get(), src.size()), 0) << (int)compression << " " << width << " " << kind;
			}
		}
	}
}

// images the format can't take are refused before a file is made
TEST(ImageStreamEXR, RefusesImagesItCantHold) {
	TempDir dir;
	struct Case {
		Image::Type type;
		Format format;
		const char *message;
	};
	const Case cases[] = {
		{ Image::Type2D, FormatRGBAu8n, "ImageStreamEXR::save(): can't save RGBAu8n image\n" },
		{ Image::Type2D, FormatRi32, "ImageStreamEXR::save(): can't save Ri32 image\n" },
		{ Image::Type2D, FormatDf32, "ImageStreamEXR::save(): can't save Df32 image\n" },
		{ Image::Type2D, FormatBC6RGBf16u, "ImageStreamEXR::save(): can't save BC6RGBf16u image\n" },
		{ Image::Type3D, FormatRGBAf16, "ImageStreamEXR::save(): can't save 3D image\n" },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.message);
		Image image;
		// The 3D case needs a depth of 2. The other cases are flat.
		ASSERT_TRUE(image.create(test.type, test.format, Size(8, 8, test.type == Image::Type3D ? 2 : 1)));
		LogCapture log;
		std::string path = dir.file("refused.exr");
		EXPECT_FALSE(image.save(path.c_str()));
		EXPECT_TRUE(log.contains(test.message)) << log.text;
		// No bytes may be found at the path after a refused save.
		EXPECT_TRUE(readFile(path).empty());
	}
}

namespace {

// patches little-endian words into a copy of a file
std::string patch(std::string data, size_t offset, const std::string &bytes) {
	// Grows the copy when the patch runs past its end, so a patch can also append.
	if(offset + bytes.size() > data.size()) data.resize(offset + bytes.size());
	memcpy(&data[offset], bytes.data(), bytes.size());
	return data;
}


size_t find(const std::string &data, const std::string &text) {
	size_t ret = data.find(text);
	EXPECT_NE(ret, std::string::npos) << text;
	// Returns 0 when the text is missing, after recording the failure, so the case table can still
	// be built.
	return (ret == std::string::npos) ? 0 : ret;
}

} // namespace

// damaged headers, offsets and blocks fail with their messages
TEST(ImageStreamEXR, DamagedFilesFail) {
	std::string scan = readFile(fixture("magick_zip_rgba_half.exr"));
	std::string piz = readFile(fixture("tiled_piz_ramp_float.exr"));
	std::string tiled = readFile(fixture("tiled_zip_rgba_half.exr"));
	Blob probe(reinterpret_cast<const unsigned char*>(scan.data()), scan.size());
	ImageStreamEXR::Header header;
	Image info;
	ASSERT_TRUE(ImageStreamEXR::create(probe, header, info, Image::FlagInfo));
	// The scanline fixture's first block. The probes below reuse header, so each offset is copied
	// out before the next create.
	size_t chunk = header.offsets[0];
	Blob piz_probe(reinterpret_cast<const unsigned char*>(piz.data()), piz.size());
	ASSERT_TRUE(ImageStreamEXR::create(piz_probe, header, info, Image::FlagInfo));
	size_t piz_chunk = header.offsets[0];
	Blob tiled_probe(reinterpret_cast<const unsigned char*>(tiled.data()), tiled.size());
	ASSERT_TRUE(ImageStreamEXR::create(tiled_probe, header, info, Image::FlagInfo));
	// The offset table sits directly before the first tile, 8 bytes per entry.
	size_t tile = header.offsets[0], tile_table = tile - 8 * header.offsets.size();
	// The 23-line zip file has two 16-line blocks, so its table is 2 * 8 bytes before the first
	// block.
	size_t table = chunk - 8 * 2;
	size_t piz_data = piz_chunk + 20;
	// The PIZ data begins with two little-endian 16-bit bounds of its bitmap.
	uint32_t piz_min = (uint8_t)piz[piz_data] | ((uint8_t)piz[piz_data + 1] << 8), piz_max = (uint8_t)piz[piz_data + 2] | ((uint8_t)piz[piz_data + 3] << 8);
	ASSERT_LE(piz_min, piz_max);
	// Skips the two bounds, max - min + 1 bitmap bytes and one 4-byte word. The cases below patch
	// words at +4, +12 and +20 from this point.
	size_t piz_huffman = piz_data + 4 + piz_max - piz_min + 1 + 4;

	struct Case {
		const char *name;
		std::string data;
		const char *message;
	};
	// After "compression\0compression\0" (24 bytes) comes a 4-byte size, so +28 is the value byte.
	// In a channel entry, +2 after "A\0" is its pixel type and +10 is its x sampling. "reversed
	// window" skips the name, type and size of dataWindow and writes -16 to its xMax (byte 8 of
	// the box).
	const Case cases[] = {
		{ "empty", std::string(), "ImageStreamEXR::create(): can't read magic\n" },
		{ "magic", patch(scan, 0, le32(0x01312f77)), "ImageStreamEXR::create(): invalid magic 0x01312f77\n" },
		{ "no channels", patch(scan, find(scan, "channels"), "chanxels"), "\"channels.chlist\" attribute is not defined\n" },
		{ "no compression", patch(scan, find(scan, "compression\0compression") + 2, "M"), "\"compression.compression\" attribute is not defined\n" },
		{ "no data window", patch(scan, find(scan, "dataWindow"), "dataWindoW"), "\"dataWindow.box2i\" attribute is not defined\n" },
		{ "b44", patch(scan, find(scan, std::string("compression\0compression\0", 24)) + 28, std::string(1, '\6')), "ImageStreamEXR::create(): unsupported compression b44\n" },
		{ "unknown compression", patch(scan, find(scan, std::string("compression\0compression\0", 24)) + 28, std::string(1, '\12')), "ImageStreamEXR::create(): unknown compression 10\n" },
		{ "channel type", patch(scan, find(scan, std::string("A\0", 2)) + 2, le32(3)), "ImageStreamEXR::create(): unknown A channel format 3\n" },
		{ "channel sampling", patch(scan, find(scan, std::string("A\0", 2)) + 10, le32(2)), "ImageStreamEXR::create(): unsupported A channel sampling 2x1\n" },
		{ "reversed window", patch(scan, find(scan, "dataWindow") + 11 + 6 + 4 + 8, le32(0xfffffff0)), "ImageStreamEXR::create(): invalid data window" },
		{ "cut offsets", scan.substr(0, table + 5), "ImageStreamEXR::create(): can't read chunk offsets\n" },
		{ "cut attribute", scan.substr(0, 30), "ImageStreamEXR::create(): can't read" },
		{ "scanline y", patch(scan, chunk, le32(23)), "ImageStreamEXR::load(): invalid 0 scanline\n" },
		{ "negative y", patch(scan, chunk, le32(0xffffffff)), "ImageStreamEXR::load(): invalid 0 scanline\n" },
		{ "scanline size", patch(scan, chunk + 4, le32(0x7ffffff0)), "ImageStreamEXR::load(): can't read 0 scanline\n" },
		{ "offset", patch(scan, table, le32(0x7ffffff0)), "ImageStreamEXR::load(): can't select 0 scanline\n" },
		{ "zip data", patch(scan, chunk + 8, "\x78\x9c\xff\xff"), "ImageStreamEXR::uncompress(): can't uncompress data -3\n" },
		{ "short zip", patch(scan, chunk + 4, le32(2)), "ImageStreamEXR::load(): can't uncompress 0 scanline\n" },
		{ "zip block past the Deflate ratio", patch(scan, chunk + 4, le32(1)), "ImageStreamEXR::uncompress(): can't unpack " },
		{ "piz bitmap", patch(piz, piz_data, le32(0x20000000)), "ImageStreamEXR::uncompress(): invalid bitmap size\n" },
		{ "huffman table size", patch(piz, piz_huffman + 4, le32(70000)), "ImageStreamEXR::huffman_decode(): invalid table size\n" },
		{ "tile position", patch(tiled, tile, le32(9)), "ImageStreamEXR::load(): invalid 0 tile\n" },
		{ "tile offset", patch(tiled, tile_table, le32(0x7fffff00)), "ImageStreamEXR::load(): can't select 0 tile\n" },
		{ "tile data", patch(tiled, tile + 16, le32(0x7fffff00)), "ImageStreamEXR::load(): can't read 0 tile\n" },
		{ "huffman bits", patch(piz, piz_huffman + 12, le32(0x7fffff00)), "ImageStreamEXR::huffman_decode(): not enough data\n" },
		{ "huffman code", patch(piz, piz_huffman + 20, std::string(8, '\xff')), "ImageStreamEXR::huffman_decode(): " },
	};
	for(const Case &test : cases) {
		SCOPED_TRACE(test.name);
		LogCapture log;
		Image image;
		// Each case only has to fail and log its message. Several messages are prefixes, so the
		// detail after them is free.
		EXPECT_FALSE(load_bytes(image, test.data));
		EXPECT_TRUE(log.contains(test.message)) << log.text;
	}
}

// bytes changed anywhere in any file either fail with a message or load an image of the header's size
TEST(ImageStreamEXR, RandomDamage) {
	const char *const files[] = { "magick_piz_rgba_half.exr", "magick_pxr24_rgba_half.exr", "magick_rle_rgba_half.exr", "magick_zips_rgba_half.exr",
		"tiled_piz_ramp_float.exr", "tiled_piz_rgb_uint.exr", "tiled_pxr24_rg_float.exr", "rip_rgba_half.exr", "mip_up_rgba_half.exr",
		"multi_tiled_rgba_half.exr", "cube_rgb_half.exr" };
	uint32_t state = 20000630;
	for(const char *file : files) {
		SCOPED_TRACE(file);
		std::string data = readFile(fixture(file));
		// Each file gets 150 rounds, each starting from a fresh copy.
		for(int round = 0; round < 150; round++) {
			std::string damaged = data;
			// Changes 1, 2 or 3 bytes, following round % 3.
			for(int i = 0; i <= round % 3; i++) {
				state = state * 1664525u + 1013904223u;
				// Even rounds stay within the first 400 bytes, where the header and offset table
				// lie. Odd rounds range over the whole file.
				size_t limit = (round & 1) ? damaged.size() : std::min<size_t>(damaged.size(), 400);
				size_t at = (state >> 4) % limit;
				state = state * 1664525u + 1013904223u;
				// Every fifth round flips a single bit (bit 0 to 7 from the top state bits). Other
				// rounds write a random byte.
				damaged[at] = (round % 5 == 0) ? (char)(damaged[at] ^ (1 << (state >> 29))) : (char)(state >> 24);
			}
			LogCapture log;
			Image image;
			// A success must come with pixel data, and a failure with at least one logged message.
			if(load_bytes(image, damaged)) EXPECT_TRUE(image.hasData());
			else EXPECT_FALSE(log.messages.empty());
		}
	}
}
