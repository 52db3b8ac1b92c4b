// SGI stream against outside tools: files made by PIL and ImageMagick load pixel-exact, files written here decode
// the same in PIL and ImageMagick; hand-made run-length rows and damaged files.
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
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Each test that runs the outside tools first asserts through requireTool that this path exists,
// and stops there when it does not.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.sgi with PIL or ImageMagick and <name>.raw with the pixels a loader must give, little-endian.
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
W, H = 13, 7
rng = np.random.default_rng(5)
def done(name, expected):
    expected.astype('<u2' if expected.dtype == np.uint16 else 'u1').tofile(f'{out}/{name}.raw')
def u8(c):
    a = rng.integers(0, 256, size=(H, W, c), dtype=np.uint8)
    a[2, 1:10] = a[2, 1]; a[5, :] = 77
    return a
def magick(name, a, kind, *extra):
    depth = 16 if a.dtype == np.uint16 else 8
    a.astype('>u2' if depth == 16 else 'u1').tofile(f'{out}/{name}.in')
    subprocess.run(['/usr/bin/convert', '-size', f'{W}x{H}', '-depth', str(depth), '-endian', 'MSB', f'{kind}:{out}/{name}.in',
        *extra, f'sgi:{out}/{name}.sgi'], check=True)
    if depth == 8:
        got = np.array(Image.open(f'{out}/{name}.sgi')).reshape(a.shape)
        assert np.array_equal(got, a), 'PIL reads the ImageMagick file otherwise'
    done(name, a)
def pil(name, a, mode):
    Image.fromarray(a if a.shape[2] > 1 else a[:, :, 0], mode).save(f'{out}/{name}.sgi')
    done(name, a)
magick('rlergba', u8(4), 'rgba')
magick('rlergb', u8(3), 'rgb')
magick('rlegrey', u8(1), 'gray')
magick('wide', rng.integers(0, 65536, size=(H, W, 3), dtype=np.uint16), 'rgb')
pil('grey', u8(1), 'L')
pil('rgb', u8(3), 'RGB')
pil('rgba', u8(4), 'RGBA')
print('ok')
)PY";

// Decodes a file written here with ImageMagick (16-bit RGBA) and PIL (8-bit) and compares it with the image's pixels.
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
path, raw, channels, depth, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
expected = np.fromfile(raw, dtype='<u2' if depth == 16 else 'u1').reshape(H, W, channels).astype(np.uint32)
data = subprocess.run(['/usr/bin/convert', path, '-depth', '16', '-endian', 'MSB', 'rgba:-'], check=True, capture_output=True).stdout
rgba = np.frombuffer(data, dtype='>u2').reshape(H, W, 4).astype(np.uint32)
wide = expected * (257 if depth == 8 else 1)
colour = wide[:, :, :3] if channels >= 3 else np.repeat(wide[:, :, :1], 3, axis=2)
alpha = wide[:, :, channels - 1] if channels in (2, 4) else np.full((H, W), 65535)
assert np.array_equal(rgba[:, :, :3], colour), 'ImageMagick colour differs'
# ImageMagick reads no alpha from two channels, and PIL doesn't open them
if channels != 2: assert np.array_equal(rgba[:, :, 3], alpha), 'ImageMagick alpha differs'
if depth == 8 and channels != 2:
    got = np.array(Image.open(path)).reshape(H, W, channels)
    assert np.array_equal(got, expected), 'PIL pixels differ'
print('ok')
)PY";

// A 512-byte header of the given storage, bytes per channel and sizes.
std::string sgi(uint8_t storage, uint8_t bpc, uint16_t width, uint16_t height, uint16_t channels) {
	// The header fields are big-endian: the two magic bytes, the storage byte, the bytes per
	// channel, then a dimension field that is 3 for more than one channel and 2 otherwise, then
	// width, height and channels. For example, sgi(1, 1, 8, 1, 3) begins 01 DA 01 01 00 03 00 08
	// 00 01 00 03.
	std::string ret = std::string("\x01\xDA", 2) + (char)storage + (char)bpc + be16(channels > 1 ? 3 : 2) + be16(width) + be16(height) + be16(channels);
	// Next come the minimum and maximum pixel values: 0, and 65535 for two bytes per channel or
	// 255 otherwise.
	ret += be32(0) + be32((bpc == 2) ? 65535 : 255);
	// Zero padding brings the header to 512 bytes, so pixel data or offset tables appended by a
	// case start at offset 512.
	ret.resize(512, '\0');
	return ret;
}

// Every stream gets the name test.sgi, which DamagedFilesFail then looks for in the log message of
// Image::load.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.sgi"); }

} // namespace

TEST(ImageStreamSGI, OutsideFilesLoadPixelExact) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	// The script prints ok only after it has written every file and PIL has agreed with each 8-bit
	// ImageMagick file, so anything else on stdout means the inputs are not there.
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// The storage value is 1 for the run-length files and 0 for the verbatim ones, so the cases
	// cover both decoding paths at 8 bits and the verbatim path at 16 bits.
	struct Case { const char *name; Format format; uint8_t storage; } cases[] = {
		{ "rlergba", FormatRGBAu8n, 1 }, { "rlergb", FormatRGBu8n, 1 }, { "rlegrey", FormatRu8n, 1 }, { "wide", FormatRGBu16n, 0 },
		{ "grey", FormatRu8n, 0 }, { "rgb", FormatRGBu8n, 0 }, { "rgba", FormatRGBAu8n, 0 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir.file(std::string(c.name) + ".sgi");
		// Byte 2 of the header is the storage byte, which checks that each writer really produced
		// the kind of file the case is meant to test.
		EXPECT_EQ((uint8_t)readFile(path)[2], c.storage);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		EXPECT_EQ(image.getSize(), Size(13, 7, 1));
		// The .raw files were written with 16-bit samples little-endian, so the wide case expects
		// the loaded samples low byte first.
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(std::string(c.name) + ".raw")));
		Image header;
		// Here info() reads only the header, and its description must still match that of a full
		// load.
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		// a nameless stream is known by its magic
		std::string bytes = readFile(path);
		// A blob made without a name gives no extension to go by, so this load must choose the SGI
		// stream from the magic bytes alone.
		Blob blob((const unsigned char*)bytes.data(), bytes.size());
		Image by_magic;
		ASSERT_TRUE(by_magic.load(blob));
		EXPECT_EQ(imageBytes(by_magic), imageBytes(image));
		// One capture spans all three loads, so none of them may log anything, not even a warning.
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamSGI, SavedFilesDecodeAlike) {
	ASSERT_TRUE(requireTool(Convert));
	// The dimension is 2 for one channel and 3 for more. The last two cases are formats that are
	// not normalized, and they must be written with the same header as their normalized forms.
	struct Case { Format format; uint32_t channels; uint32_t depth; uint16_t dimension; } cases[] = {
		{ FormatRu8n, 1, 8, 2 }, { FormatRGu8n, 2, 8, 3 }, { FormatRGBu8n, 3, 8, 3 }, { FormatRGBAu8n, 4, 8, 3 },
		{ FormatRu16n, 1, 16, 2 }, { FormatRGu16n, 2, 16, 3 }, { FormatRGBu16n, 3, 16, 3 }, { FormatRGBAu16n, 4, 16, 3 },
		{ FormatRGBu8, 3, 8, 3 }, { FormatRu16, 1, 16, 2 },
	};
	TempDir dir;
	uint32_t seed = 0;
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image;
		// The image is created with the last flag set, yet the size check below allows only one
		// level's data and the reloaded image must have one mipmap, so only level 0 reaches the
		// file.
		ASSERT_TRUE(image.create2D(c.format, 11, 6, true));
		fillImage(image, ++seed);
		std::string path = dir.file("out.sgi"), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		std::string written = readFile(path);
		// Verbatim data follows the 512-byte header. For example, RGBAu16n gives 512 + 11*6*4*16/8
		// = 1040 bytes.
		ASSERT_EQ(written.size(), 512u + 11 * 6 * c.channels * c.depth / 8);
		std::string head = sgi(0, (uint8_t)(c.depth / 8), 11, 6, (uint16_t)c.channels);
		// Bytes 4 and 5 of the header hold the dimension field, and they are set from the case so
		// the expectation spells it out.
		head.replace(4, 2, be16(c.dimension));
		EXPECT_EQ(written.substr(0, 512), head);
		// The script reads this dump of level 0 as little-endian when the depth is 16.
		ASSERT_TRUE(writeFile(raw, std::string((const char*)image.getData(), image.getMipmapSize(0, 1))));
		// The arguments are positional, in the order the script unpacks them: path, raw, channels,
		// depth, width, height.
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(c.channels), std::to_string(c.depth), "11", "6" });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_EQ(loaded.getMipmaps(), 1u);
		EXPECT_EQ(imageBytes(loaded), imageBytes(image));
	}
}

TEST(ImageStreamSGI, HandMadeFiles) {
	// one 8-pixel row per channel: three literals, a run of five, the end code; rows may share their data
	std::string row = std::string("\x83\x01\x02\x03\x05\x09\x00", 7);
	// The table holds three start offsets and then three lengths. All three channels start at 536
	// = 512 + 6*4, just past the table, and read the same 7 bytes.
	std::string tables = be32(536) + be32(536) + be32(536) + be32(7) + be32(7) + be32(7);
	std::vector<uint8_t> rgb;
	// Each channel decodes to the same row, so every RGB pixel has equal components.
	for(uint8_t v : { 1, 2, 3, 9, 9, 9, 9, 9 }) rgb.insert(rgb.end(), { v, v, v });
	// 16-bit: a run of two, then two literals
	std::string wide = be16(0x02) + be16(0x1234) + be16(0x82) + be16(0xABCD) + be16(0x0001) + be16(0);
	// One channel needs one start and one length. The data starts at 520 = 512 + 8 and is 12
	// bytes, six words.
	std::string sums = be32(520) + be32(12);
	// In "rows bottom up" the file's first row (1, 2) becomes the image's second row. The channels
	// of "two verbatim channels" are stored as planes, R 1,2 then G 3,4, and are interleaved to
	// 1,3,2,4. In the last case each channel ends early, at 528 = 512 + 16 and at 534 = 528 + 6,
	// so the samples past each end code stay 0.
	struct Case { const char *what; std::string bytes; Format format; std::vector<uint8_t> pixels; } cases[] = {
		{ "rows bottom up", sgi(0, 1, 2, 2, 1) + std::string("\x01\x02\x03\x04"), FormatRu8n, { 3, 4, 1, 2 } },
		{ "two verbatim channels", sgi(0, 1, 2, 1, 2) + std::string("\x01\x02\x03\x04"), FormatRGu8n, { 1, 3, 2, 4 } },
		{ "16-bit verbatim", sgi(0, 2, 1, 1, 1) + std::string("\x12\x34"), FormatRu16n, { 0x34, 0x12 } },
		{ "run-length rgb", sgi(1, 1, 8, 1, 3) + tables + row, FormatRGBu8n, rgb },
		{ "16-bit run-length", sgi(1, 2, 4, 1, 1) + sums + wide, FormatRu16n, { 0x34, 0x12, 0x34, 0x12, 0xCD, 0xAB, 0x01, 0x00 } },
		{ "a row ends early at its end code", sgi(1, 1, 4, 1, 1) + be32(520) + be32(3) + std::string("\x02\x07\x00", 3), FormatRu8n, { 7, 7, 0, 0 } },
		{ "a 16-bit row of two channels ends early", sgi(1, 2, 3, 1, 2) + be32(528) + be32(534) + be32(4) + be32(4) +
			std::string("\x00\x01\x12\x34\x00\x00", 6) + std::string("\x00\x82\x00\x01\x00\x02\x00\x00", 8), FormatRGu16n,
			{ 0x34, 0x12, 0x01, 0x00, 0, 0, 0x02, 0x00, 0, 0, 0, 0 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		// blocks of the image's size are freed dirty first, so samples the load never wrote would show
		{
			// These 32 images fill memory with 0xEE and free it before the load. If the loader
			// left samples unwritten in reused memory, the zeros that the early-ending cases
			// expect would read 0xEE.
			std::vector<Image> dirty(32);
			for(Image &d : dirty) {
				// The width comes from the expected bytes. For example, 12 bytes over RGu16n's 4
				// bytes per pixel gives 3.
				ASSERT_TRUE(d.create2D(c.format, (uint32_t)(c.pixels.size() / getFormatPixelSize(c.format)), 1u));
				memset(d.getData(), 0xEE, d.getDataSize(1));
			}
		}
		ASSERT_TRUE(load_bytes(c.bytes, image)) << log.text;
		EXPECT_EQ(image.getFormat(), c.format);
		EXPECT_EQ(imageBytes(image), c.pixels);
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamSGI, DamagedFilesFail) {
	// The prefix is a 4x1 grey run-length header whose one row starts at 520 and is 3 bytes long.
	// The cases append 0x05 (a run of five, past the width of 4), 0x85 (five literals), or 0x83
	// with only one byte to take.
	std::string one = sgi(1, 1, 4, 1, 1) + be32(520) + be32(3);
	// Messages without a newline are matched as prefixes. The huge case asks for 65535x65535 with
	// 4 channels of 2 bytes and only 4 bytes of data, and create() refuses it before load() runs.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "empty", "", { "ImageStreamSGI::create(): can't read magic", "ImageStreamSGI::load(): can't create image\n" } },
		{ "wrong magic", std::string("\x01\xDB\x00\x01"), { "ImageStreamSGI::create(): invalid magic 0xdb01\n" } },
		{ "short header", sgi(0, 1, 1, 1, 1).substr(0, 50), { "ImageStreamSGI::create(): can't read header" } },
		{ "4 bytes per channel", sgi(0, 4, 1, 1, 1), { "ImageStreamSGI::create(): unsupported format 4 1\n" } },
		{ "5 channels", sgi(0, 1, 1, 1, 5), { "ImageStreamSGI::create(): unsupported format 1 5\n" } },
		{ "storage 2", sgi(2, 1, 1, 1, 1), { "ImageStreamSGI::create(): unsupported storage 2\n" } },
		{ "short verbatim data", sgi(0, 1, 4, 4, 1) + "abc", { "ImageStreamSGI::create(): can't read 4x4 image from 3 bytes\n" } },
		{ "count past the row", one + std::string("\x05\x07\x00", 3), { "ImageStreamSGI::load(): invalid run-length data\n" } },
		{ "literals past the row", one + std::string("\x85\x07\x00", 3), { "ImageStreamSGI::load(): invalid run-length data\n" } },
		{ "cut row", one + std::string("\x83\x07", 2), { "ImageStreamSGI::load(): can't read run-length data" } },
		{ "offset past the end", sgi(1, 1, 4, 1, 1) + be32(100000) + be32(3), { "ImageStreamSGI::load(): can't" } },
		{ "tables of a huge image", sgi(1, 2, 65535, 65535, 4) + be32(0), { "ImageStreamSGI::create(): can't read 65535x65535 image from 4 bytes\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		// what a failed load wrote part way is not handed out
		EXPECT_FALSE(image.hasData());
		std::string text = log.text;
		// The search carries on from the last match, so each case's messages must appear in the
		// order they are listed.
		size_t at = 0;
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		// Whatever the cause, every failure also logs this message from Image::load naming the
		// stream.
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.sgi\" stream\n")) << text;
	}
	// a file knows its size and refuses the short channel first; a stream of unknown size finds it while reading it
	TempDir dir;
	std::string path = dir.file("short.sgi");
	// A 2x2 image of two channels needs 8 bytes of planes, but only 6 follow the header.
	ASSERT_TRUE(writeFile(path, sgi(0, 1, 2, 2, 2) + "abcdef"));
	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	LogCapture log;
	Image image;
	// A File reports its size, so create() compares the 6 bytes with the 8 needed and fails before
	// it reads any plane.
	EXPECT_FALSE(image.load(file));
	EXPECT_TRUE(log.contains("ImageStreamSGI::create(): can't read 2x2 image from 6 bytes\n")) << log.text;
	// The capture is cleared so that the next check cannot match text from the first load.
	log.clear();
	// An UnsizedStream reports no size, so create() cannot make that comparison and the failure
	// shows up in load() instead.
	UnsizedStream unsized(sgi(0, 1, 2, 2, 2) + "abcdef", "short.sgi");
	EXPECT_FALSE(image.load(unsized));
	EXPECT_TRUE(log.contains("ImageStreamSGI::load(): can't read 1 channel")) << log.text;
}

TEST(ImageStreamSGI, RefusedImagesWriteNothing) {
	struct Case { Image::Type type; Format format; uint32_t layers; const char *message; } cases[] = {
		{ Image::TypeCube, FormatRGBAu8n, 1, "ImageStreamSGI::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRu8n, 1, "ImageStreamSGI::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatRu8n, 2, "ImageStreamSGI::save(): can't save 2D array image\n" },
		{ Image::Type2D, FormatRf32, 1, "ImageStreamSGI::save(): can't save Rf32 image\n" },
		{ Image::Type2D, FormatRGBAi8n, 1, "ImageStreamSGI::save(): can't save RGBAi8n image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		// Each case fails on its type, layer count or format. Some formats are refused even at 2D
		// with one layer.
		ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, 4), c.layers));
		LogCapture log;
		Blob blob("refused.sgi");
		EXPECT_FALSE(image.save(blob));
		// The blob stays empty and the refusal is the first message logged, so save() checks the
		// image before it writes any byte.
		EXPECT_EQ(blob.getSize(), 0u);
		ASSERT_GE(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, c.message);
	}
}

TEST(ImageStreamSGI, DamagedCopiesNeverCrash) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu16n, 9u, 5u));
	// Filling the bytes with i*13 makes neighbouring samples differ, so the seed file is not
	// uniform.
	for(size_t i = 0; i < image.getDataSize(1); i++) image.getData()[i] = (uint8_t)(i * 13);
	Blob blob("good.sgi");
	ASSERT_TRUE(image.save(blob));
	// The seed files are a verbatim 16-bit RGBA file from save(), the run-length RGB row file and
	// the 16-bit run-length file from HandMadeFiles.
	loadDamagedImages(std::string((const char*)blob.getData(), blob.getSize()), "damaged.sgi", 3000);
	std::string row = std::string("\x83\x01\x02\x03\x05\x09\x00", 7);
	loadDamagedImages(sgi(1, 1, 8, 1, 3) + be32(536) + be32(536) + be32(536) + be32(7) + be32(7) + be32(7) + row, "damaged.sgi", 3000);
	loadDamagedImages(sgi(1, 2, 4, 1, 1) + be32(520) + be32(12) + be16(0x02) + be16(0x1234) + be16(0x82) + be16(0xABCD) + be16(1) + be16(0), "damaged.sgi", 3000);
}
