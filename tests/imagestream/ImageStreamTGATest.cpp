// TGA stream against outside tools: files made by PIL and ImageMagick load pixel-exact, files written here decode
// the same in PIL and ImageMagick; hand-made and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"
#include "imagestream/ImageStreamTGA.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Each test that runs the outside tools first asserts through requireTool that this path exists.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.tga with PIL or ImageMagick and <name>.raw with the pixels a loader must give.
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
W, H = 13, 7
rng = np.random.default_rng(99)
def done(name, expected): expected.astype('u1').tofile(f'{out}/{name}.raw')
def u8(c):
    # runs of equal pixels as well as noise, so that packets of both kinds occur
    a = rng.integers(0, 256, size=(H, W, c), dtype=np.uint8)
    a[1, 2:9] = a[1, 2]; a[3:5, :] = a[3, 0]
    return a
def pil(name, im, expected, **kw):
    im.save(f'{out}/{name}.tga', **kw)
    done(name, expected)
def magick(name, a, kind, *extra):
    a.tofile(f'{out}/{name}.in')
    subprocess.run(['/usr/bin/convert', '-size', f'{W}x{H}', '-depth', '8', f'{kind}:{out}/{name}.in', *extra, '-orient', 'TopLeft', f'tga:{out}/{name}.tga'], check=True)
    done(name, a)
a = u8(3); pil('rgb', Image.fromarray(a, 'RGB'), a)
a = u8(3); pil('rgbrle', Image.fromarray(a, 'RGB'), a, compression='tga_rle')
a = u8(4); pil('rgbatop', Image.fromarray(a, 'RGBA'), a, orientation=1)
a = u8(4); pil('rgbarle', Image.fromarray(a, 'RGBA'), a, compression='tga_rle', id_section=b'identifier')
a = u8(1); pil('grey', Image.fromarray(a[:, :, 0], 'L'), a)
a = u8(2); pil('greyalpharle', Image.fromarray(a, 'LA'), a, compression='tga_rle')
pal = rng.integers(0, 256, size=(40, 3), dtype=np.uint8)
idx = rng.integers(0, 40, size=(H, W), dtype=np.uint8); idx[2, :] = 5
for name, kw in (('palette', {}), ('palettele', {'compression': 'tga_rle'})):
    im = Image.fromarray(idx, 'P'); im.putpalette(pal.flatten().tolist())
    pil(name, im, pal[idx], **kw)
magick('magickrgba', u8(4), 'rgba', '-compress', 'RLE')
magick('magickrgb', u8(3), 'rgb')
print('ok')
)PY";

// Decodes a file written here with PIL and ImageMagick and compares it with the image's pixels.
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
path, raw, channels, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
expected = np.fromfile(raw, dtype='u1').reshape(H, W, channels)
im = Image.open(path)
assert im.size == (W, H), im.size
assert im.mode == ['L', 'LA', 'RGB', 'RGBA'][channels - 1], im.mode
assert np.array_equal(np.array(im).reshape(H, W, channels), expected), 'PIL pixels differ'
data = subprocess.run(['/usr/bin/convert', path, '-depth', '8', 'rgba:-'], check=True, capture_output=True).stdout
rgba = np.frombuffer(data, dtype='u1').reshape(H, W, 4)
# ImageMagick takes 16-bit grey as 5-5-5 colour
if channels == 2: print('ok'); sys.exit(0)
colour = expected[:, :, :3] if channels >= 3 else np.repeat(expected[:, :, :1], 3, axis=2)
alpha = expected[:, :, channels - 1] if channels in (2, 4) else np.full((H, W), 255)
assert np.array_equal(rgba[:, :, :3], colour), 'ImageMagick colour differs'
assert np.array_equal(rgba[:, :, 3], alpha), 'ImageMagick alpha differs'
print('ok')
)PY";

// The bytes are pseudo-random but take only four values, so runs of equal pixels occur and the
// writer has run packets to emit.
void fill(Image &image, uint32_t seed) {
	uint8_t *data = image.getData();
	// The multiplier is odd, so different seeds give different start states modulo 2^32.
	uint32_t state = seed * 2654435761u + 1;
	for(size_t i = 0; i < image.getDataSize(1); i++) {
		state = state * 1664525u + 1013904223u;
		// few values, so that runs occur
		data[i] = (uint8_t)((state >> 30) * 60);
	}
}

// An 18-byte header followed by the given bytes.
std::string tga(uint8_t type, uint16_t width, uint16_t height, uint8_t depth, uint8_t descriptor, const std::string &rest,
	uint8_t map_type = 0, uint16_t map_first = 0, uint16_t map_length = 0, uint8_t map_size = 0) {
	// The header is 18 bytes, with all fields little-endian: an ID length of 0, map type, image
	// type, first map index, map length, map entry size, an origin of 0,0, width, height, depth
	// and descriptor. The rest follows at once, so any map data comes before the pixels.
	std::string origin = le16(0) + le16(0);
	return std::string({ 0, (char)map_type, (char)type }) + le16(map_first) + le16(map_length) + (char)map_size + origin + le16(width) +
		le16(height) + (char)depth + (char)descriptor + rest;
}

// Every stream gets the name test.tga, which DamagedFilesFail looks for in Image::load's message.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.tga"); }

} // namespace

TEST(ImageStreamTGA, OutsideFilesLoadPixelExact) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// The types are standard TGA image types: 1 and 9 are colour-mapped, 2 and 10 true-colour, 3
	// and 11 grey, with the higher number in each pair run-length. Colour-mapped files load
	// expanded to RGB.
	struct Case { const char *name; Format format; uint8_t type; } cases[] = {
		{ "rgb", FormatRGBu8n, 2 }, { "rgbrle", FormatRGBu8n, 10 }, { "rgbatop", FormatRGBAu8n, 2 }, { "rgbarle", FormatRGBAu8n, 10 },
		{ "grey", FormatRu8n, 3 }, { "greyalpharle", FormatRGu8n, 11 }, { "palette", FormatRGBu8n, 1 }, { "palettele", FormatRGBu8n, 9 },
		{ "magickrgba", FormatRGBAu8n, 10 }, { "magickrgb", FormatRGBu8n, 2 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir.file(std::string(c.name) + ".tga");
		// the writers made the kind of file meant
		EXPECT_EQ((uint8_t)readFile(path)[2], c.type);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		EXPECT_EQ(image.getSize(), Size(13, 7, 1));
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(std::string(c.name) + ".raw")));
		Image header;
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(log.text, "");
	}
	// Bit 0x20 of descriptor byte 17 marks top-down rows. Both files must still load in the same
	// top-down order as their .raw files.
	EXPECT_EQ(readFile(dir.file("rgb.tga"))[17] & 0x20, 0);
	EXPECT_EQ(readFile(dir.file("rgbatop.tga"))[17] & 0x20, 0x20);
	// Byte 0 is the ID length, 10 for the identifier PIL wrote, so the loader has to skip that
	// field before the pixel data.
	EXPECT_EQ(readFile(dir.file("rgbarle.tga"))[0], 10);
}

TEST(ImageStreamTGA, SavedFilesDecodeAlike) {
	ASSERT_TRUE(requireTool(Convert));
	// Files are written as run-length types 10 or 11 with top-down rows (0x20). Two and four
	// channels also set 8 alpha bits, which gives 0x28.
	struct Case { Format format; uint32_t channels; uint8_t type, depth, descriptor; } cases[] = {
		{ FormatRu8n, 1, 11, 8, 0x20 }, { FormatRGu8n, 2, 11, 16, 0x28 }, { FormatRGBu8n, 3, 10, 24, 0x20 }, { FormatRGBAu8n, 4, 10, 32, 0x28 },
		{ FormatRGBAu8, 4, 10, 32, 0x28 }, { FormatRu8, 1, 11, 8, 0x20 },
	};
	TempDir dir;
	uint32_t seed = 0;
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image;
		// At 150 pixels a row is wider than one packet can hold, so runs and literals must be
		// split across several packets.
		ASSERT_TRUE(image.create2D(c.format, 150, 5, true));
		fill(image, ++seed);
		std::string path = dir.file("out.tga"), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		std::string written = readFile(path);
		ASSERT_GE(written.size(), 18u);
		// Comparing the whole 18-byte header also checks an ID length of 0, no colour map and a
		// zero origin.
		EXPECT_EQ(written.substr(0, 18), tga(c.type, 150, 5, c.depth, c.descriptor, ""));
		ASSERT_TRUE(writeFile(raw, std::string((const char*)image.getData(), image.getMipmapSize(0, 1))));
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(c.channels), "150", "5" });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_EQ(loaded.getMipmaps(), 1u);
		EXPECT_EQ(imageBytes(loaded), imageBytes(image));
	}
}

// The cases trace the packets the writer emits. 0xFE repeats 7 for 127 pixels and 0xC8 for 73,
// which makes 200. 0x02 is three literals. 0x01 gives two literals, 0x82 a run of three 5s, and
// 0x00 one literal. Even two equal pixels become a run, 0x81.
TEST(ImageStreamTGA, PacketsAreWrittenAsTheWindowAllows) {
	struct Case { const char *what; std::vector<uint8_t> pixels; std::string packets; } cases[] = {
		{ "200 equal pixels", std::vector<uint8_t>(200, 7), std::string("\xFE\x07\xC8\x07") },
		{ "no run", { 1, 2, 3 }, std::string("\x02\x01\x02\x03") },
		{ "literals before a run", { 1, 2, 5, 5, 5, 3 }, std::string("\x01\x01\x02\x82\x05\x00\x03", 7) },
		{ "a pair is a run", { 4, 4 }, std::string("\x81\x04") },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Image image;
		ASSERT_TRUE(image.create2D(FormatRu8n, (uint32_t)c.pixels.size(), 1u));
		std::copy(c.pixels.begin(), c.pixels.end(), image.getData());
		Blob blob("packets.tga");
		ASSERT_TRUE(image.save(blob));
		// The first 18 bytes are the header, and the packets follow it.
		EXPECT_EQ(std::string((const char*)blob.getData() + 18, blob.getSize() - 18), c.packets);
	}
	// packets of a written file end with their row, but a read one may run on into the next
	Image rows;
	ASSERT_TRUE(rows.create2D(FormatRu8n, 2u, 2u));
	Blob blob("rows.tga");
	ASSERT_TRUE(rows.save(blob));
	// A zero 2x2 image is written as one run packet per row, 0x81 0x00 twice, because written
	// packets stop at the end of a row.
	EXPECT_EQ(std::string((const char*)blob.getData() + 18, blob.getSize() - 18), std::string("\x81\x00\x81\x00", 4));
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8n, 2, 2));
	// The single packet 0x83 repeats 9 four times and so covers both rows, and the reader accepts
	// a packet that runs past the end of a row.
	std::string bytes = tga(11, 2, 2, 8, 0x20, std::string("\x83\x09", 2));
	LogCapture log;
	ASSERT_TRUE(load_bytes(bytes, image)) << log.text;
	EXPECT_EQ(imageBytes(image), std::vector<uint8_t>(4, 9));
}

TEST(ImageStreamTGA, HandMadeFiles) {
	// The twelve bytes are four 24-bit pixels stored B, G, R, which is why each loaded pixel
	// appears reversed, for example 3,2,1.
	std::string bgr = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C";
	// Bit 0x10 reverses the pixels within each row. The run case's 0x84 repeats one BGRA pixel
	// five times. In the map cases, entries are numbered from the first index and indexes outside
	// the map load as 0. The 16-bit index bytes 2C 01 read as 300, the last of 301 entries. A map
	// in a true-colour file is skipped, 2 entries of 3 bytes here.
	struct Case { const char *what; std::string bytes; Format format; std::vector<uint8_t> pixels; } cases[] = {
		// rows of the file bottom up: the image's first row is the file's last
		{ "bottom-up", tga(2, 2, 2, 24, 0, bgr), FormatRGBu8n, { 9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4 } },
		{ "top-down", tga(2, 2, 2, 24, 0x20, bgr), FormatRGBu8n, { 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10 } },
		{ "right to left", tga(2, 2, 2, 24, 0x30, bgr), FormatRGBu8n, { 6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7 } },
		{ "run of five", tga(10, 5, 1, 32, 0x28, std::string("\x84\x0A\x14\x1E\x28")), FormatRGBAu8n,
			{ 30, 20, 10, 40, 30, 20, 10, 40, 30, 20, 10, 40, 30, 20, 10, 40, 30, 20, 10, 40 } },
		{ "32-bit map entry", tga(1, 1, 1, 8, 0x20, std::string("\x0A\x14\x1E\x28\x00", 5), 1, 0, 1, 32), FormatRGBAu8n, { 30, 20, 10, 40 } },
		{ "map from a first index", tga(1, 2, 1, 8, 0x20, std::string("\x01\x02\x03\x04\x05\x06\x03\x04", 8), 1, 3, 2, 24), FormatRGBu8n, { 3, 2, 1, 6, 5, 4 } },
		{ "indexes outside the map", tga(1, 3, 1, 8, 0x20, std::string("\x01\x02\x03\x02\x00\xFF", 6), 1, 2, 1, 24), FormatRGBu8n, { 3, 2, 1, 0, 0, 0, 0, 0, 0 } },
		{ "16-bit indexes of a long map", tga(1, 1, 1, 16, 0x20, std::string(300 * 3, '\0') + std::string("\x0A\x0B\x0C\x2C\x01", 5), 1, 0, 301, 24), FormatRGBu8n, { 12, 11, 10 } },
		{ "colour map in a true-colour file is skipped", tga(2, 1, 1, 24, 0x20, std::string("\xAA\xBB\xCC\xDD\xEE\xFF\x01\x02\x03"), 1, 0, 2, 24), FormatRGBu8n, { 3, 2, 1 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		ASSERT_TRUE(load_bytes(c.bytes, image)) << log.text;
		EXPECT_EQ(image.getFormat(), c.format);
		EXPECT_EQ(imageBytes(image), c.pixels);
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamTGA, DamagedFilesFail) {
	// The cut packets case asks for 128 literals (0x7F) but has 100 bytes. The short map case
	// needs 2*3 bytes and has 4. Short plain data needs 4*4 bytes and has 15. The huge size is
	// refused in create() before any packet is decoded.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "short header", std::string(10, '\0'), { "ImageStreamTGA::create(): can't read header\n", "ImageStreamTGA::load(): can't create image\n" } },
		{ "16-bit true colour", tga(2, 1, 1, 16, 0, "ab"), { "ImageStreamTGA::create(): unsupported truecolor pixel depth 16\n" } },
		{ "type 32", tga(32, 1, 1, 8, 0, "a"), { "ImageStreamTGA::create(): unknown data type 32\n" } },
		{ "type 0", tga(0, 1, 1, 8, 0, "a"), { "ImageStreamTGA::create(): unknown data type 0\n" } },
		{ "15-bit map", tga(1, 1, 1, 8, 0, "abc", 1, 0, 1, 15), { "ImageStreamTGA::create(): unsupported colormap depth 15\n" } },
		{ "24-bit grey", tga(3, 1, 1, 24, 0, "abc"), { "ImageStreamTGA::create(): unsupported grayscale pixel depth 24\n" } },
		{ "packet past the image", tga(10, 4, 1, 32, 0, std::string("\x84\x01\x02\x03\x04")), { "ImageStreamTGA::read_data(): invalid run-length data\n", "ImageStreamTGA::load(): can't read truecolor image\n" } },
		{ "cut packets", tga(11, 300, 1, 8, 0, std::string("\x7F") + std::string(100, 'x')), { "ImageStreamTGA::read_data(): can't read run-length data", "ImageStreamTGA::load(): can't read grayscale image\n" } },
		{ "short plain data", tga(3, 4, 4, 8, 0, std::string(15, 'x')), { "ImageStreamTGA::create(): can't read 4x4 image from 15 bytes\n" } },
		{ "short map", tga(1, 2, 2, 8, 0, std::string("\x01\x02\x03\x00", 4), 1, 0, 2, 24), { "ImageStreamTGA::load(): can't read colormap data" } },
		{ "huge size from a tiny file", tga(10, 65535, 65535, 32, 0, std::string("\xFF\x01\x02\x03\x04")), { "ImageStreamTGA::create(): can't read 65535x65535 image from 5 bytes\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		// The search carries on from the last match, so the messages must be logged in the order
		// they are listed.
		size_t at = 0;
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.tga\" stream\n")) << text;
	}
}

TEST(ImageStreamTGA, RefusedImagesWriteNothing) {
	struct Case { Image::Type type; Format format; uint32_t layers; const char *message; } cases[] = {
		{ Image::TypeCube, FormatRGBAu8n, 1, "ImageStreamTGA::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRGBAu8n, 1, "ImageStreamTGA::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatRGBAu8n, 3, "ImageStreamTGA::save(): can't save 2D array image\n" },
		{ Image::Type2D, FormatRu16n, 1, "ImageStreamTGA::save(): can't save Ru16n image\n" },
		{ Image::Type2D, FormatBGRAu8n, 1, "ImageStreamTGA::save(): can't save BGRAu8n image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, 4), c.layers));
		LogCapture log;
		Blob blob("refused.tga");
		// The blob stays empty and the refusal is the first message, so save() checks the image
		// before it writes anything.
		EXPECT_FALSE(image.save(blob));
		EXPECT_EQ(blob.getSize(), 0u);
		ASSERT_GE(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, c.message);
	}
	// the header holds 16-bit sizes
	Image wide;
	// 70000 does not fit the 16-bit width field, whose maximum is 65535, so saving must fail
	// rather than write a wrapped width.
	ASSERT_TRUE(wide.create2D(FormatRu8n, 70000, 1));
	LogCapture log;
	Blob blob("wide.tga");
	EXPECT_FALSE(wide.save(blob));
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_TRUE(log.contains("ImageStreamTGA::save(): can't save 2D Ru8n 70000x1 image\n")) << log.text;
}

TEST(ImageStreamTGA, DamagedCopiesNeverCrash) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 20u, 7u));
	// Each byte value is repeated nine times in a row, so the saved file holds run packets as well
	// as literal ones.
	for(size_t i = 0; i < image.getDataSize(1); i++) image.getData()[i] = (uint8_t)((i / 9) * 40);
	Blob blob("good.tga");
	ASSERT_TRUE(image.save(blob));
	loadDamagedImages(std::string((const char*)blob.getData(), blob.getSize()), "damaged.tga", 3000);
	std::string map = "\x01\x02\x03\x04\x05\x06";
	// This seed is a run-length colour-mapped file with a two-entry map, so the damaged copies
	// reach the packet decoder and the map lookup.
	loadDamagedImages(tga(9, 4, 2, 8, 0x20, map + std::string("\x82\x01\x02\x00\x01\x00\x83\x01", 8), 1, 0, 2, 24), "damaged.tga", 3000);
	// This seed is an uncompressed colour-mapped file with right-to-left rows (0x10), so the
	// damaged copies also reach the mirrored row order.
	loadDamagedImages(tga(1, 4, 2, 8, 0x10, map + std::string("\x01\x00\x01\x00\x01\x00\x01\x00", 8), 1, 0, 2, 24), "damaged.tga", 3000);
}
