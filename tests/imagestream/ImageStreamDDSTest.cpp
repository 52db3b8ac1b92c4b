// DDS stream against outside tools: files ImageMagick and PIL make load pixel-exact, files written here decode the
// same in PIL; header layouts, partial mip chains, hand-made and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "UnsizedStream.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "core/File.h"
#include "image/Image.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// The same absolute path that MakeScript passes to subprocess, so requireTool checks the program
// the script will actually run.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.dds with ImageMagick or PIL, and <name>.raw with every level a loader must give (RGBA order).
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(11)
def magick(name, kind, a, *extra):
    H, W = a.shape[:2]
    a.tofile(f'{out}/{name}.in')
    subprocess.run(['/usr/bin/convert', '-size', f'{W}x{H}', '-depth', '8', f'{kind}:{out}/{name}.in', *extra, f'dds:{out}/{name}.dds'], check=True)
    data = open(f'{out}/{name}.dds', 'rb').read()[128:]
    return data
def save(name, data): open(f'{out}/{name}.raw', 'wb').write(data)
# uncompressed: level 0 is the input, the smaller levels are the writer's own, read back by swapping blue and red
a = rng.integers(0, 256, size=(16, 16, 4), dtype=np.uint8)
data = np.frombuffer(magick('magickmips', 'rgba', a, '-define', 'dds:compression=none'), dtype=np.uint8)
assert np.array_equal(data[:1024].reshape(16, 16, 4)[:, :, [2, 1, 0, 3]], a)
save('magickmips', data.reshape(-1, 4)[:, [2, 1, 0, 3]].tobytes())
a = rng.integers(0, 256, size=(7, 13, 3), dtype=np.uint8)
data = magick('magickrgb', 'rgb', a, '-define', 'dds:compression=none')
assert len(data) == a.size
save('magickrgb', a.tobytes())
# block-compressed: the blocks as stored
save('magickdxt1', magick('magickdxt1', 'rgb', rng.integers(0, 256, size=(8, 12, 3), dtype=np.uint8), '-define', 'dds:compression=dxt1', '-define', 'dds:mipmaps=0'))
save('magickdxt5', magick('magickdxt5', 'rgba', rng.integers(0, 256, size=(8, 12, 4), dtype=np.uint8), '-define', 'dds:compression=dxt5', '-define', 'dds:mipmaps=0'))
a = rng.integers(0, 256, size=(5, 9, 3), dtype=np.uint8); Image.fromarray(a, 'RGB').save(f'{out}/pilrgb.dds'); save('pilrgb', a.tobytes())
a = rng.integers(0, 256, size=(5, 9, 4), dtype=np.uint8); Image.fromarray(a, 'RGBA').save(f'{out}/pilrgba.dds'); save('pilrgba', a.tobytes())
print('ok')
)PY";

// Decodes a file written here with PIL and compares it with the image's pixels.
const char *const CheckScript = R"PY(
import sys
import numpy as np
from PIL import Image
path, raw, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
im = Image.open(path)
assert im.size == (W, H), im.size
assert im.mode == 'RGBA', im.mode
assert np.array_equal(np.array(im), np.fromfile(raw, dtype='u1').reshape(H, W, 4)), 'PIL pixels differ'
print('ok')
)PY";

// The tests compare this copy with .raw files that hold every mip level (magickmips) and with
// other images' bytes, so it relies on getDataSize(1) covering the whole image and not only the
// first level.
std::string image_bytes(const Image &image) {
	return std::string((const char*)image.getData(), image.getDataSize(1));
}

// Reads 4 bytes at a byte offset in host order. memcpy avoids an unaligned read. There is no
// bounds check, so the caller must leave offset + 4 within the string.
uint32_t word(const std::string &bytes, size_t offset) {
	uint32_t ret = 0;
	memcpy(&ret, bytes.data() + offset, 4);
	return ret;
}

// Builds the 124-byte DDS header as 31 words. bytes() puts them after the 4-byte magic, so
// words[i] lands at file offset 4 + 4 * i: words[19] at 80, words[20] at 84 and words[27] at 112.
// These are the same offsets WrittenHeadersAndRoundTrips reads back.
struct Header {
	uint32_t words[31] = {};
	// The defaults are a header size of 124, flags 0x1007 (caps, height, width and pixel format),
	// a pixel-format size of 32 and caps 0x1000. The setters below change only what a case needs.
	Header(uint32_t width, uint32_t height) {
		words[0] = 124, words[1] = 0x1007, words[2] = height, words[3] = width, words[18] = 32, words[26] = 0x1000;
	}
	// The stored mip count. HandMadeFiles sets it below the full chain to test zero-filled levels,
	// and above it to test skipped levels.
	Header &mips(uint32_t count) { words[6] = count; return *this; }
	Header &depth(uint32_t count) { words[5] = count; return *this; }
	Header &caps2(uint32_t value) { words[27] = value; return *this; }
	// Copies the four characters as raw bytes, so "DX10" reads back as the word 0x30315844 and
	// "ABCD" as 0x44434241. Both values appear in the tests below.
	Header &fourcc(const char *code) { words[19] = 4; memcpy(&words[20], code, 4); return *this; }
	Header &fourcc(uint32_t code) { words[19] = 4; words[20] = code; return *this; }
	// Sets the RGB-masks flag 0x40 in words[19], so called after fourcc() it replaces the FourCC
	// flag. An alpha mask of 0 describes a format with no stored alpha.
	Header &masks(uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
		words[19] = 0x40, words[21] = bits, words[22] = r, words[23] = g, words[24] = b, words[25] = a;
		return *this;
	}
	// Returns 128 bytes: the magic plus 31 little-endian words. The pixel data, or a dx10()
	// extension, follows directly.
	std::string bytes() const {
		std::string ret = "DDS ";
		for(uint32_t w : words) ret += le32(w);
		return ret;
	}
};

// The 20-byte DX10 extension, in the order format, resource dimension, misc flags, array size and
// a zero word. In written files it lands at offsets 128 to 147.
std::string dx10(uint32_t dxgi, uint32_t dimension, uint32_t misc, uint32_t layers) {
	return le32(dxgi) + le32(dimension) + le32(misc) + le32(layers) + le32(0);
}

// The "test.dds" name is what Image::load reports on failure, as checked in DamagedFilesFail.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.dds"); }

// The byte values wrap modulo 256 through the char cast. sequence(168) is the bytes 1 to 168.
std::string sequence(size_t size, uint8_t first = 1) {
	std::string ret(size, '\0');
	for(size_t i = 0; i < size; i++) ret[i] = (char)(first + i);
	return ret;
}

} // namespace

TEST(ImageStreamDDS, OutsideFilesLoadPixelExact) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	// MakeScript prints "ok" only after all its own asserts pass. Comparing stdout exactly
	// therefore also catches a failed run of convert.
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// Each description is what the loader must report. "m5" for 16x16 is the full chain 16, 8, 4,
	// 2, 1, and the matching .raw file holds all five levels.
	struct Case { const char *name; const char *description; } cases[] = {
		{ "magickmips", "2D RGBAu8n 16x16 m5" }, { "magickrgb", "2D RGBu8n 13x7" }, { "magickdxt1", "2D BC1RGBAu8n 12x8" },
		{ "magickdxt5", "2D BC3RGBAu8n 12x8" }, { "pilrgb", "2D RGBu8n 9x5" }, { "pilrgba", "2D RGBAu8n 9x5" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir.file(std::string(c.name) + ".dds");
		LogCapture log;
		Image image;
		// The LogCapture opens before the load so that any warning counts against the empty-log
		// check at the end.
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(image.getDescription(), String(c.description));
		EXPECT_TRUE(image_bytes(image) == readFile(dir.file(std::string(c.name) + ".raw")));
		Image header;
		// info() reads only the header. It must produce the same description as a full load while
		// allocating no pixel data.
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamDDS, SavedFilesDecodeInPIL) {
	TempDir dir;
	Image image;
	// Width 11 is not a multiple of 4, so the file's rows are not padded to a power-of-two size.
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 11, 6));
	fillImage(image, 3);
	std::string path = dir.file("out.dds"), raw = dir.file("out.raw");
	ASSERT_TRUE(image.save(path.c_str()));
	ASSERT_TRUE(writeFile(raw, image_bytes(image)));
	// CheckScript asserts PIL's size and RGBA mode, then compares all 11 * 6 * 4 bytes with the
	// raw copy written just above.
	CommandResult decoded = runPython(CheckScript, { path, raw, "11", "6" });
	EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
}

// pitch is the row size for plain formats: 5 texels * 12 bytes = 60 for RGBf32 5x3. For block
// formats it is the whole first level: BC1 12x8 is 3 * 2 blocks of 8 bytes = 48, and BC7 8x8 is 2
// * 2 blocks of 16 bytes = 64. mipmaps is the full chain, for example 8x4 gives 8, 4, 2, 1 = 4
// levels. The cube rows store misc 4, and their layer count counts cubes, not faces.
TEST(ImageStreamDDS, WrittenHeadersAndRoundTrips) {
	struct Case { Image::Type type; Format format; Size size; uint32_t layers; bool mips; uint32_t flags, pitch, depth, mipmaps, caps, caps2, dxgi, dimension, misc; } cases[] = {
		{ Image::Type2D, FormatRGBf32, Size(5, 3), 1, false, 0x100f, 60, 0, 0, 0x1000, 0, 6, 3, 0 },
		{ Image::Type2D, FormatRGBAu8n, Size(8, 4), 3, true, 0x2100f, 32, 0, 4, 0x401008, 0, 28, 3, 0 },
		{ Image::TypeCube, FormatRGu16n, Size(4, 4), 1, true, 0x2100f, 16, 0, 3, 0x401008, 0xfe00, 35, 3, 4 },
		{ Image::Type3D, FormatRu5Gu6Bu5n, Size(4, 2, 3), 1, false, 0x80100f, 8, 3, 0, 0x1000, 0x200000, 85, 4, 0 },
		{ Image::Type2D, FormatBC1RGBAu8ns, Size(12, 8), 1, true, 0xa1007, 48, 0, 4, 0x401008, 0, 72, 3, 0 },
		{ Image::TypeCube, FormatBC7RGBAu8n, Size(8, 8), 2, false, 0x81007, 64, 0, 0, 0x1000, 0xfe00, 98, 3, 4 },
	};
	// The seed is bumped per case so each image is filled with different contents.
	uint32_t seed = 0;
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, c.size, c.layers, c.mips));
		SCOPED_TRACE(image.getDescription().get());
		fillImage(image, ++seed);
		Blob blob("out.dds");
		ASSERT_TRUE(image.save(blob));
		std::string bytes((const char*)blob.getData(), blob.getSize());
		// 148 is the 128-byte header plus the 20-byte DX10 extension. Every case here is written
		// with that extension, which the FourCC check at offset 84 confirms.
		ASSERT_EQ(bytes.size(), 148 + image.getDataSize(1));
		EXPECT_EQ(bytes.substr(0, 8), "DDS " + le32(124));
		// The expected words pair one-to-one with the offsets on the next line. 32 and 4 are the
		// pixel-format size and its FourCC flag, and 0x30315844 is "DX10".
		uint32_t expected[] = { c.flags, c.size.height, c.size.width, c.pitch, c.depth, c.mipmaps, 32, 4, 0x30315844, c.caps, c.caps2, c.dxgi, c.dimension, c.misc, c.layers };
		size_t offsets[] = { 8, 12, 16, 20, 24, 28, 76, 80, 84, 108, 112, 128, 132, 136, 140 };
		for(size_t i = 0; i < sizeof(offsets) / sizeof(offsets[0]); i++) EXPECT_EQ(word(bytes, offsets[i]), expected[i]) << "at " << offsets[i];
		Image loaded;
		// Rewinds the blob so the load starts reading at the magic rather than where the save
		// stopped.
		blob.seek(0);
		LogCapture log;
		ASSERT_TRUE(loaded.load(blob)) << log.text;
		EXPECT_EQ(loaded.getDescription(), image.getDescription());
		EXPECT_TRUE(image_bytes(loaded) == image_bytes(image));
	}
}

TEST(ImageStreamDDS, HandMadeFiles) {
	// Two BGRA texels, reused in several cases so that each row shows how one stored layout is
	// rearranged.
	std::string bgra = "\x10\x20\x30\x40\x11\x21\x31\x41";
	// In "3 of 5 levels", a 16x16 BC4 image with 8-byte blocks needs 128 + 32 + 8 bytes for its
	// first three levels. The 2x2 and 1x1 levels are one block each and are absent from the file,
	// so the image holds 16 zero bytes there. In "more levels than the chain", each 2x2 layer
	// stores 4 + 1 bytes of real levels and then two 0x77 bytes for the surplus levels, which the
	// loader drops. "DX10 volume" stores an array size of 5, yet the description shows no layers.
	struct Case { const char *what; std::string bytes; const char *description; std::string data; } cases[] = {
		{ "DX10 RGBA as stored", Header(2, 1).fourcc("DX10").bytes() + dx10(28, 3, 0, 1) + bgra, "2D RGBAu8n 2x1", bgra },
		{ "legacy BGRA rearranged", Header(2, 1).masks(32, 0xff0000, 0xff00, 0xff, 0xff000000).bytes() + bgra, "2D RGBAu8n 2x1", "\x30\x20\x10\x40\x31\x21\x11\x41" },
		{ "legacy BGRX gets opaque alpha", Header(2, 1).masks(32, 0xff0000, 0xff00, 0xff, 0).bytes() + bgra, "2D RGBAu8n 2x1", "\x30\x20\x10\xFF\x31\x21\x11\xFF" },
		{ "legacy 24-bit BGR", Header(2, 1).masks(24, 0xff0000, 0xff00, 0xff, 0).bytes() + "\x01\x02\x03\x04\x05\x06", "2D RGBu8n 2x1", "\x03\x02\x01\x06\x05\x04" },
		{ "luminance and alpha", Header(2, 1).masks(16, 0xff, 0, 0, 0xff00).bytes() + "\x01\x02\x03\x04", "2D RGu8n 2x1", "\x01\x02\x03\x04" },
		{ "numeric FourCC", Header(1, 1).fourcc(113).bytes() + sequence(8), "2D RGBAf16 1x1", sequence(8) },
		{ "3 of 5 levels", Header(16, 16).fourcc("ATI1").mips(3).bytes() + sequence(128 + 32 + 8), "2D BC4Ru8n 16x16 m5", sequence(168) + std::string(16, '\0') },
		{ "legacy cube", Header(1, 1).masks(8, 0xff, 0, 0, 0).caps2(0xfe00).bytes() + "\x01\x02\x03\x04\x05\x06", "Cube Ru8n 1x1", "\x01\x02\x03\x04\x05\x06" },
		{ "legacy volume", Header(1, 1).masks(8, 0, 0, 0, 0xff).caps2(0x200000).depth(3).bytes() + "\x07\x08\x09", "3D Ru8n 1x1x3", "\x07\x08\x09" },
		{ "DX10 array", Header(1, 2).fourcc("DX10").bytes() + dx10(61, 3, 0, 3) + "\x01\x02\x03\x04\x05\x06", "2D Ru8n 1x2 l3", "\x01\x02\x03\x04\x05\x06" },
		{ "DX10 volume", Header(2, 1).fourcc("DX10").depth(2).bytes() + dx10(61, 4, 0, 5) + "\x01\x02\x03\x04", "3D Ru8n 2x1x2", "\x01\x02\x03\x04" },
		// levels past the full chain of 2x2 are passed over between the layers
		{ "more levels than the chain", Header(2, 2).fourcc("DX10").mips(4).bytes() + dx10(61, 3, 0, 2) + "\x01\x02\x03\x04\x05\x77\x77\x06\x07\x08\x09\x0A\x77\x77",
			"2D Ru8n 2x2 l2 m2", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		// The failure message for the assert is whatever the loader logged.
		ASSERT_TRUE(load_bytes(c.bytes, image)) << log.text;
		EXPECT_EQ(image.getDescription(), String(c.description));
		EXPECT_EQ(image_bytes(image), c.data);
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamDDS, DamagedFilesFail) {
	Header good(2, 2);
	good.masks(8, 0xff, 0, 0, 0);
	// Both copies keep good's 8-bit mask layout. Each breaks one size field: the header size of
	// 124 and the pixel-format size of 32.
	Header wrong_size = good, wrong_pf = good;
	wrong_size.words[0] = 100;
	wrong_pf.words[18] = 24;
	// In "huge array", 17 stored mips become m16, the full chain of 65535. The size check must
	// refuse the 4-byte body before anything that large is allocated. In "too many layers", 70000
	// layers reaches Image::create, which rejects it with its own message.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "cut header", good.bytes().substr(0, 60), { "ImageStreamDDS::create(): can't read header\n", "ImageStreamDDS::load(): can't create image\n" } },
		{ "header size", wrong_size.bytes() + "abcd", { "ImageStreamDDS::create(): invalid header size 100\n" } },
		{ "pixel format size", wrong_pf.bytes() + "abcd", { "ImageStreamDDS::create(): invalid pixelformat size 24\n" } },
		{ "unknown FourCC", Header(4, 4).fourcc("ABCD").bytes() + std::string(16, 'x'), { "ImageStreamDDS::create(): unsupported dwFourCC 0x44434241\n" } },
		{ "unknown DXGI format", Header(4, 4).fourcc("DX10").bytes() + dx10(60, 3, 0, 1) + std::string(32, 'x'), { "ImageStreamDDS::create(): unsupported dwDXGIFormat 60\n" } },
		{ "DXGI format 0", Header(4, 4).fourcc("DX10").bytes() + dx10(0, 3, 0, 1) + std::string(32, 'x'), { "ImageStreamDDS::create(): unsupported dwDXGIFormat 0\n" } },
		{ "cut DX10 header", Header(4, 4).fourcc("DX10").bytes() + "abc", { "ImageStreamDDS::create(): can't read header10\n" } },
		{ "unknown masks", Header(4, 4).masks(32, 0xff, 0xff00, 0xff0000, 0xff).bytes() + std::string(64, 'x'),
			{ "ImageStreamDDS::create(): unsupported format 32 0x000000ff 0x0000ff00 0x00ff0000 0x000000ff\n" } },
		{ "short data", good.bytes() + "abc", { "ImageStreamDDS::create(): can't read 2D Ru8n 2x2 image from 3 bytes\n" } },
		{ "huge array from a tiny file", Header(65535, 65535).fourcc("DX10").mips(17).bytes() + dx10(2, 3, 4, 65535) + "abcd", { "ImageStreamDDS::create(): can't read Cube RGBAf32 65535x65535 l65535 m16 image from 4 bytes\n" } },
		{ "too many layers", Header(1, 1).fourcc("DX10").bytes() + dx10(61, 3, 0, 70000) + "abcd", { "Image::create(): invalid depth 1 or 70000 layers for Ru8n image\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		size_t at = 0;
		// The search start carries over from the last match, so a case with two messages also
		// requires that they appear in the listed order.
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		// Every failure, whatever its cause, must end with Image::load naming the stream.
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.dds\" stream\n")) << text;
	}
	// a file knows its size and refuses the short data before allocating; a stream that can't tell finds it on reading
	TempDir dir;
	// A 4x4 BC1 image with 2 stored levels needs 8 + 8 bytes but gets 9. The image is still
	// described with the full 3-level chain.
	std::string path = dir.file("short.dds"), bytes = Header(4, 4).fourcc("DXT1").mips(2).bytes() + std::string(9, 'x');
	ASSERT_TRUE(writeFile(path, bytes));
	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	LogCapture log;
	Image image;
	EXPECT_FALSE(image.load(file));
	EXPECT_TRUE(log.contains("ImageStreamDDS::create(): can't read 2D BC1RGBAu8n 4x4 m3 image from 9 bytes\n")) << log.text;
	// Clears the file load's messages so that the next check sees only what the unsized stream
	// logs.
	log.clear();
	// This stream cannot report its size up front, so the short data must be caught by the read
	// failing instead of by the size check.
	UnsizedStream unsized(bytes, "short.dds");
	EXPECT_FALSE(image.load(unsized));
	EXPECT_TRUE(log.contains("ImageStreamDDS::load(): can't read image\n")) << log.text;
}

TEST(ImageStreamDDS, RefusedImages) {
	// Depth formats get a different message, "can't save", from the formats that have no DDS
	// mapping.
	struct Case { Format format; std::string message; } cases[] = {
		{ FormatRGBu8n, "ImageStreamDDS::save(): unsupported format RGBu8n\n" },
		{ FormatRGBf16, "ImageStreamDDS::save(): unsupported format RGBf16\n" },
		{ FormatETC2RGBu8n, "ImageStreamDDS::save(): unsupported format ETC2RGBu8n\n" },
		{ FormatRGBf21, "ImageStreamDDS::save(): unsupported format RGBf21\n" },
		{ FormatDu16, "ImageStreamDDS::save(): can't save Du16 image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image(Image::Type2D, c.format, Size(4, 4));
		LogCapture log;
		Blob blob("refused.dds");
		EXPECT_FALSE(image.save(blob));
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		// The blob must stay empty. A refused image writes no partial header.
		EXPECT_EQ(blob.getSize(), 0u);
	}
}
