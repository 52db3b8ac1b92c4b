// PSD stream against outside tools: files ImageMagick makes load pixel-exact, files written here decode the same in
// PIL and ImageMagick; PackBits packets, multichannel documents, hand-made and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "UnsizedStream.h"
#include "core/Blob.h"
#include "image/Image.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// ImageMagick's converter, which the scripts run by this path; each test that calls a script first
// asserts requireTool on it.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.psd with ImageMagick and <name>.raw with the samples a loader must give (16-bit little-endian).
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
out = sys.argv[1]
# channels larger than the reader's piece of 64 KiB, so that packets and samples cross from one piece to the next
W, H = 301, 227
rng = np.random.default_rng(7)
def magick(name, kind, depth, a, *extra):
    a.tofile(f'{out}/{name}.in')
    subprocess.run(['/usr/bin/convert', '-size', f'{W}x{H}', '-depth', str(depth), '-endian', 'LSB', f'{kind}:{out}/{name}.in', *extra, f'psd:{out}/{name}.psd'], check=True)
    a.tofile(f'{out}/{name}.raw')
def u8(c):
    a = rng.integers(0, 256, size=(H, W, c), dtype=np.uint8)
    a[2, 1:10] = a[2, 0]
    return a
magick('rgb8rle', 'rgb', 8, u8(3), '-compress', 'RLE')
magick('rgba8rle', 'rgba', 8, u8(4), '-compress', 'RLE')
magick('grey8rle', 'gray', 8, u8(1), '-compress', 'RLE')
magick('rgb16', 'rgb', 16, rng.integers(0, 65536, size=(H, W, 3), dtype='<u2'), '-compress', 'none')
magick('rgba16', 'rgba', 16, rng.integers(0, 65536, size=(H, W, 4), dtype='<u2'), '-compress', 'none')
pal = rng.integers(0, 256, size=(9, 3), dtype=np.uint8)
magick('indexed', 'rgb', 8, pal[rng.integers(0, 9, size=(H, W))], '-type', 'Palette', '-compress', 'RLE')
print('ok')
)PY";

// Decodes a file written here with ImageMagick (and PIL for 8-bit files) and compares it with the image's samples.
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
path, raw, channels, depth, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
kind = {8: 'u1', 16: '<u2', 32: '<f4'}[depth]
expected = np.fromfile(raw, dtype=kind).reshape(H, W, channels)
if depth == 8 and channels != 2:
    im = Image.open(path)
    assert im.size == (W, H), im.size
    assert im.mode == {1: 'L', 3: 'RGB', 4: 'RGBA'}[channels], im.mode
    assert np.array_equal(np.array(im).reshape(H, W, channels), expected), 'PIL samples differ'
if depth == 32:
    data = subprocess.run(['/usr/bin/convert', '-define', 'psd:alpha-unblend=off', path + '[0]', '-define', 'quantum:format=floating-point', '-depth', '32', '-endian', 'LSB', 'rgba:-'], check=True, capture_output=True).stdout
    rgba = np.frombuffer(data, dtype='<f4').reshape(H, W, 4) * 1.0
    colour = expected[:, :, :3] if channels >= 3 else np.repeat(expected[:, :, :1], 3, axis=2)
    # this ImageMagick keeps 16-bit quanta
    assert np.allclose(rgba[:, :, :3], np.clip(colour, 0, 1), rtol=0, atol=1.0 / 65535), 'ImageMagick float samples differ'
    print('ok'); sys.exit(0)
data = subprocess.run(['/usr/bin/convert', '-define', 'psd:alpha-unblend=off', path + '[0]', '-depth', str(depth), '-endian', 'LSB', 'rgba:-'], check=True, capture_output=True).stdout
rgba = np.frombuffer(data, dtype=kind).reshape(H, W, 4)
colour = expected[:, :, :3] if channels >= 3 else np.repeat(expected[:, :, :1], 3, axis=2)
assert np.array_equal(rgba[:, :, :3], colour), 'ImageMagick colour differs'
# the merged image is frame 0, its colour as stored; the transparency is checked by the PSD oracle test
print('ok')
)PY";

std::string image_bytes(const Image &image, uint32_t layer = 0) {
	return std::string((const char*)image.getData(Slice(0, 1, layer, 1, 0, 1)), image.getMipmapSize(0, 1));
}

// Fills every byte, not every sample, with 0, 60, 120 or 180 (state >> 30 is 0 to 3, times 60), so
// a 16-bit sample is two such bytes.
void fill(Image &image, uint32_t seed) {
	uint8_t *data = image.getData();
	uint32_t state = seed * 2654435761u + 1;
	bool floats = isFloatFormat(image.getFormat());
	// For floats every fourth byte is the top byte of a little-endian sample; 0x3f there keeps the
	// exponent at 126 or 127, so each float lies between 0.5 and 2, and CheckScript clips the
	// expected values to 1.
	for(size_t i = 0; i < image.getDataSize(1); i++) {
		state = state * 1664525u + 1013904223u;
		// few values, so that runs occur; floats stay finite
		data[i] = floats && (i % 4) == 3 ? 0x3f : (uint8_t)((state >> 30) * 60);
	}
}

// A header, the three sections and the image data.
std::string psd(uint32_t mode, uint32_t depth, uint32_t channels, uint32_t width, uint32_t height, const std::string &data,
	const std::string &colormap = std::string(), uint32_t version = 1) {
	// Lays out 26 header bytes (signature, version, six reserved zeros, then channels, height,
	// width, depth and mode, all big-endian), the colour data with its length, four bytes of
	// resources, an empty layer section and the data, so the compression field sits at 42 plus the
	// colour table's size.
	return "8BPS" + be16(version) + std::string(6, '\0') + be16(channels) + be32(height) + be32(width) + be16(depth) + be16(mode) +
		be32((uint32_t)colormap.size()) + colormap + be32(4) + "abcd" + be32(0) + data;
}

// Loads from memory under the name test.psd, which Image::load repeats in its message when the
// load fails.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.psd"); }

} // namespace

// ImageMagick writes RGB, RGBA and grey documents with PackBits, 16-bit ones raw and one indexed
// document; each must load to the samples of its .raw file with nothing logged.
TEST(ImageStreamPSD, OutsideFilesLoadPixelExact) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	// MakeScript writes every case's .psd and .raw into the temporary directory and must print
	// only ok.
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	struct Case { const char *name; Format format; uint32_t mode; } cases[] = {
		{ "rgb8rle", FormatRGBu8n, 3 }, { "rgba8rle", FormatRGBAu8n, 3 }, { "grey8rle", FormatRu8n, 1 },
		{ "rgb16", FormatRGBu16n, 3 }, { "rgba16", FormatRGBAu16n, 3 }, { "indexed", FormatRGBu8n, 2 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir.file(std::string(c.name) + ".psd");
		// the writer made the kind of document meant
		EXPECT_EQ((uint8_t)readFile(path)[25], c.mode);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		EXPECT_EQ(image.getSize(), Size(301, 227, 1));
		// The 16-bit .raw is little-endian, so this also shows the loader turns PSD's big-endian
		// samples around; the indexed file must come out as the RGB colours of its palette.
		EXPECT_TRUE(image_bytes(image) == readFile(dir.file(std::string(c.name) + ".raw")));
		Image header;
		// info() reads only the header: it must give no samples, yet the same description as the
		// full load.
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(log.text, "");
	}
}

// Each format is saved, its header and compression field checked byte by byte, then decoded by
// CheckScript and by the engine itself; 8-bit files must use PackBits (1), deeper ones raw samples
// (0).
TEST(ImageStreamPSD, SavedFilesDecodeAlike) {
	ASSERT_TRUE(requireTool(Convert));
	struct Case { Format format; uint32_t channels, depth, mode, compression; } cases[] = {
		{ FormatRu8n, 1, 8, 1, 1 }, { FormatRGBu8n, 3, 8, 3, 1 }, { FormatRGBAu8n, 4, 8, 3, 1 }, { FormatRGu8, 2, 8, 1, 1 },
		{ FormatRu16n, 1, 16, 1, 0 }, { FormatRGBAu16n, 4, 16, 3, 0 }, { FormatRf32, 1, 32, 1, 0 }, { FormatRGBf32, 3, 32, 3, 0 },
	};
	TempDir dir;
	uint32_t seed = 0;
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image;
		ASSERT_TRUE(image.create2D(c.format, 300, 5));
		fill(image, ++seed);
		std::string path = dir.file("out.psd"), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		std::string written = readFile(path);
		ASSERT_GE(written.size(), 40u);
		// The 26 header bytes must match psd()'s, followed by two zero lengths: no colour table
		// and no resources, unlike psd()'s four bytes of resources.
		EXPECT_EQ(written.substr(0, 34), psd(c.mode, c.depth, c.channels, 300, 5, "").substr(0, 26) + std::string(8, '\0'));
		// a layer of the whole image marks the extra channel of grey and RGB as transparency
		size_t layers = ((size_t)(uint8_t)written[34] << 24 | (uint8_t)written[35] << 16 | (uint8_t)written[36] << 8 | (uint8_t)written[37]);
		EXPECT_EQ(layers != 0, c.channels == 2 || c.channels == 4);
		// Keeps the next substr within the file when the layer length read is larger than what was
		// written.
		ASSERT_GE(written.size(), 40 + layers);
		EXPECT_EQ(written.substr(38 + layers, 2), be16(c.compression));
		ASSERT_TRUE(writeFile(raw, image_bytes(image)));
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(c.channels), std::to_string(c.depth), "300", "5" });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		// A non-normalized integer format comes back as its normalized one, as RGu8 loads as
		// RGu8n; floats and formats with no normalized form come back as saved.
		EXPECT_EQ(loaded.getFormat(), toNormFormat(c.format) != FormatUnknown && !isFloatFormat(c.format) ? toNormFormat(c.format) : c.format);
		EXPECT_TRUE(image_bytes(loaded) == image_bytes(image));
	}
}

// Each one-row grey image must be written as exactly these PackBits packets and load back; a
// header byte n below 128 copies n + 1 literal bytes, and one above 128 repeats the next byte 257
// - n times, so 0xF7 gives ten sevens.
TEST(ImageStreamPSD, PackBitsPackets) {
	// For 200 nines a run stops at 128 (0x81) and the rest take 72 (0xB9); the pair 4, 4 stays
	// literal, while 0xFE repeats the three fives.
	struct Case { const char *what; std::vector<uint8_t> row; std::string packets; } cases[] = {
		{ "ten equal bytes", std::vector<uint8_t>(10, 7), std::string("\xF7\x07") },
		{ "no run", { 1, 2, 3 }, std::string("\x02\x01\x02\x03") },
		{ "a pair is no run", { 4, 4, 5 }, std::string("\x02\x04\x04\x05") },
		{ "literals before a run", { 1, 2, 5, 5, 5, 3 }, std::string("\x01\x01\x02\xFE\x05\x00\x03", 7) },
		{ "runs end with the window", std::vector<uint8_t>(200, 9), std::string("\x81\x09\xB9\x09") },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Image image;
		ASSERT_TRUE(image.create2D(FormatRu8n, (uint32_t)c.row.size(), 1u));
		std::copy(c.row.begin(), c.row.end(), image.getData());
		Blob blob("packets.psd");
		ASSERT_TRUE(image.save(blob));
		// One-channel 8-bit grey gets no layer section, so the compression field sits at byte 38,
		// followed by the row's byte count as a big-endian 16-bit entry.
		std::string written((const char*)blob.getData(), blob.getSize());
		// compression, the row's byte count, the packets
		EXPECT_EQ(written.substr(38), be16(1) + be16((uint32_t)c.packets.size()) + c.packets);
		Image loaded;
		// Rewinds the blob the save wrote, so the load reads from its start.
		blob.seek(0);
		ASSERT_TRUE(loaded.load(blob));
		EXPECT_EQ(image_bytes(loaded), image_bytes(image));
	}
}

// An array of three one-channel layers is written as one three-channel document of mode 7 and
// loads back with the same description and each layer's bytes, for 8-, 16- and 32-bit samples
// alike.
TEST(ImageStreamPSD, MultichannelDocuments) {
	for(Format format : { FormatRu8n, FormatRu16n, FormatRf32 }) {
		SCOPED_TRACE(getFormatName(format));
		Image image;
		ASSERT_TRUE(image.create2D(format, 9, 4, 3, false));
		fill(image, 5);
		Blob blob("layers.psd");
		ASSERT_TRUE(image.save(blob));
		std::string written((const char*)blob.getData(), blob.getSize());
		// Bytes 12 and 13 hold the channel count, 24 and 25 the mode.
		EXPECT_EQ(written.substr(12, 2), be16(3));
		EXPECT_EQ(written.substr(24, 2), be16(7));
		Image loaded;
		blob.seek(0);
		LogCapture log;
		ASSERT_TRUE(loaded.load(blob)) << log.text;
		EXPECT_EQ(loaded.getDescription(), image.getDescription());
		for(uint32_t l = 0; l < 3; l++) EXPECT_EQ(image_bytes(loaded, l), image_bytes(image, l));
	}
	// a float sample goes out big-endian
	Image image;
	ASSERT_TRUE(image.create2D(FormatRf32, 1, 1));
	// 1.0 lies in the image as 00 00 80 3f; in the file, after depth 32 at byte 22 and a raw
	// compression field at 38, it must read 3f 80 00 00.
	const uint8_t one[4] = { 0x00, 0x00, 0x80, 0x3f };
	std::copy(one, one + 4, image.getData());
	Blob blob("float.psd");
	ASSERT_TRUE(image.save(blob));
	EXPECT_EQ(std::string((const char*)blob.getData() + 22, 2), be16(32));
	EXPECT_EQ(std::string((const char*)blob.getData() + 38, 6), be16(0) + std::string("\x3f\x80\x00\x00", 4));
}

TEST(ImageStreamPSD, HandMadeFiles) {
	std::string colormap(768, '\0');
	// The colour table stores all 256 reds, then greens, then blues, so index i maps to (i, 255 -
	// i, i / 2): index 1 gives 01 FE 00 and index 255 gives FF 00 7F, as the indexed case expects
	// before each alpha.
	for(int i = 0; i < 256; i++) colormap[i] = (char)i, colormap[256 + i] = (char)(255 - i), colormap[512 + i] = (char)(i / 2);
	// Channels are stored one plane after another, so grey 01 02 and alpha 03 04 interleave as 01
	// 03 02 04; packet 0x80 is skipped and 0xFB repeats 9 six times, filling both three-sample
	// rows; the three-byte table gives reds 0B and 0C for indices 1 and 2, with green and blue
	// read as zero past its end.
	struct Case { const char *what; std::string bytes; Format format; std::string pixels; } cases[] = {
		{ "raw 16-bit samples are swapped", psd(3, 16, 4, 1, 1, be16(0) + "\x01\x02\x03\x04\x05\x06\x07\x08"), FormatRGBAu16n, "\x02\x01\x04\x03\x06\x05\x08\x07" },
		{ "PackBits grey with a no-op", psd(1, 8, 1, 3, 2, be16(1) + be16(2) + be16(2) + "\x80\xFB\x09"), FormatRu8n, std::string(6, 9) },
		{ "two-channel grey", psd(1, 8, 2, 2, 1, be16(0) + "\x01\x02\x03\x04"), FormatRGu8n, "\x01\x03\x02\x04" },
		{ "one-channel RGB", psd(3, 8, 1, 2, 1, be16(0) + "\x05\x06"), FormatRu8n, "\x05\x06" },
		{ "indexed with alpha", psd(2, 8, 2, 2, 1, be16(0) + "\x01\xFF\x07\x08", colormap), FormatRGBAu8n, std::string("\x01\xFE\x00\x07\xFF\x00\x7F\x08", 8) },
		{ "short colour table", psd(2, 8, 1, 2, 1, be16(0) + "\x01\x02", std::string("\x0A\x0B\x0C", 3)), FormatRGBu8n, std::string("\x0B\x00\x00\x0C\x00\x00", 6) },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		ASSERT_TRUE(load_bytes(c.bytes, image)) << log.text;
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		EXPECT_EQ(image_bytes(image), c.pixels);
		EXPECT_EQ(log.text, "");
	}
}

// The data check counts what the compression read from the file takes: raw samples, or the row table and packets.
TEST(ImageStreamPSD, CompleteDataOfEitherCompressionLoads) {
	// a 1x1 document of 30 channels whose raw samples are all its 70 bytes hold (made by data/psd/make.py)
	std::string path = sourcePath("imagestream/data/psd/multichannel30_raw.psd");
	LogCapture log;
	Image image;
	ASSERT_TRUE(image.load(path.c_str())) << log.text;
	EXPECT_EQ(image.getFormat(), FormatRu8n);
	EXPECT_EQ(image.getSize(), Size(1, 1, 1));
	// ASSERT keeps the layer loop below within the image; layer l must hold 10 + l.
	ASSERT_EQ(image.getLayers(), 30u);
	for(uint32_t l = 0; l < 30; l++) EXPECT_EQ(image_bytes(image, l), std::string(1, (char)(10 + l)));
	Image header;
	ASSERT_TRUE(header.info(path.c_str()));
	EXPECT_EQ(header.getDescription(), image.getDescription());
	EXPECT_EQ(log.text, "");

	std::string samples(40, '\x21');
	// 128 equal bytes take one packet of two bytes
	std::string packets = be16(0x8101) + be16(0x8121);
	// Raw data needs channels x width x height x bytes per sample: 3 x 2 x 2 = 12, 4 x 1 x 2 x 2 =
	// 16, 3 x 2 x 1 x 4 = 24. Run-length data needs the row table, two bytes per row of each
	// channel, plus the packets: two channels of one 8-sample row need 4 + 2 x 2 = 8 bytes, so 7
	// fail; one 128-byte packet fills both 64-sample rows.
	struct Case { const char *what; std::string data; uint32_t channels, width, height, depth; const char *message; } cases[] = {
		{ "raw 8-bit, exactly", be16(0) + samples.substr(0, 12), 3, 2, 2, 8, nullptr },
		{ "raw 8-bit, a byte short", be16(0) + samples.substr(0, 11), 3, 2, 2, 8, "ImageStreamPSD::load(): can't read 2x2 image from 11 bytes\n" },
		{ "raw 16-bit, exactly", be16(0) + samples.substr(0, 16), 4, 1, 2, 16, nullptr },
		{ "raw 32-bit, a byte short", be16(0) + samples.substr(0, 23), 3, 2, 1, 32, "ImageStreamPSD::load(): can't read 2x1 image from 23 bytes\n" },
		{ "run-length rows, exactly", be16(1) + be16(2) + be16(2) + std::string("\xF9\x21\xF9\x21", 4), 2, 8, 1, 8, nullptr },
		{ "run-length rows, a byte short", be16(1) + be16(2) + be16(2) + std::string("\xF9\x21\xF9", 3), 2, 8, 1, 8, "ImageStreamPSD::load(): can't read 8x1 image from 7 bytes\n" },
		{ "packets span rows", be16(1) + be16(2) + be16(0) + packets.substr(2, 2), 1, 64, 2, 8, nullptr },
		{ "the row table alone", be16(1) + be16(0) + be16(0) + be16(0), 1, 64, 3, 8, "ImageStreamPSD::load(): can't read 64x3 image from 6 bytes\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		// Two channels make a grey document with alpha (mode 1), the others RGB (mode 3).
		bool loaded = load_bytes(psd(c.channels == 2 ? 1 : 3, c.depth, c.channels, c.width, c.height, c.data), image);
		if(c.message == nullptr) {
			EXPECT_TRUE(loaded) << log.text;
			EXPECT_EQ(log.text, "");
			continue;
		}
		EXPECT_FALSE(loaded);
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		// a stream that can't tell its size finds the end while reading
		UnsizedStream stream(psd(c.channels == 2 ? 1 : 3, c.depth, c.channels, c.width, c.height, c.data), "unsized.psd");
		LogCapture unsized;
		EXPECT_FALSE(image.load(stream));
		// With no size to compare in advance, the up-front message must not appear; the load still
		// fails once the data runs out.
		EXPECT_FALSE(unsized.contains(c.message)) << unsized.text;
	}
}

// Each damaged file must fail, logging its messages in the given order, and then Image::load's
// message naming the stream.
TEST(ImageStreamPSD, DamagedFilesFail) {
	// A raw compression field and twelve bytes, shared by the cases that fail on their header.
	std::string raw = be16(0) + std::string(12, 'x');
	// Unsupported formats are logged as mode, depth and channels, as 4 8 4 for CMYK; 0xFA repeats
	// a byte 7 times into a 4-sample channel, 0x07 promises 8 literals where 2 follow, and 30000 x
	// 30000 samples of four 4-byte channels can't come from six bytes of data.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "cut header", std::string("8BPS\x00\x01", 6), { "ImageStreamPSD::create(): can't read header\n", "ImageStreamPSD::load(): can't create image\n" } },
		{ "version 2", psd(3, 8, 3, 2, 2, raw, "", 2), { "ImageStreamPSD::create(): unsupported version 2\n" } },
		{ "CMYK", psd(4, 8, 4, 2, 2, raw), { "ImageStreamPSD::create(): unsupported format 4 8 4\n" } },
		{ "five RGB channels", psd(3, 8, 5, 2, 2, raw), { "ImageStreamPSD::create(): unsupported format 3 8 5\n" } },
		{ "16-bit indexed", psd(2, 16, 1, 2, 2, raw), { "ImageStreamPSD::create(): unsupported format 2 16 1\n" } },
		{ "1-bit depth", psd(1, 1, 1, 2, 2, raw), { "ImageStreamPSD::create(): unsupported format 1 1 1\n" } },
		{ "runs overflow a channel", psd(1, 8, 1, 2, 2, be16(1) + be16(2) + be16(2) + "\xFA\x01"), { "ImageStreamPSD::load(): invalid run-length data\n" } },
		{ "cut runs", psd(1, 8, 1, 4, 2, be16(1) + be16(2) + be16(2) + "\x07\x01\x02"), { "ImageStreamPSD::load(): can't read run-length data" } },
		{ "16-bit PackBits", psd(1, 16, 1, 2, 2, be16(1) + std::string(12, 'x')), { "ImageStreamPSD::load(): unsupported compression 1\n" } },
		{ "ZIP", psd(1, 8, 1, 2, 2, be16(2) + std::string(12, 'x')), { "ImageStreamPSD::load(): unsupported compression 2\n" } },
		{ "short raw channel", psd(3, 8, 3, 2, 2, be16(0) + std::string(9, 'x')), { "ImageStreamPSD::load(): can't read 2x2 image from 9 bytes\n" } },
		{ "resources past the end", psd(1, 8, 1, 1, 1, "").substr(0, 26 + 4) + be32(1000000) + "ab", { "ImageStreamPSD::load(): can't skip resources" } },
		{ "huge size from a tiny file", psd(3, 32, 4, 30000, 30000, be16(0) + "abcd"), { "ImageStreamPSD::create(): can't read 30000x30000 image from" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		size_t at = 0;
		for(const std::string &message : c.messages) {
			// Each search starts where the previous message was found, so the messages must appear
			// in this order.
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.psd\" stream\n")) << text;
	}
}

// An sRGB format, cube and 3D images, an array of RGB and a width above 30000 are refused, each
// logging why.
TEST(ImageStreamPSD, RefusedImages) {
	struct Case { const char *what; Image image; std::string message; } cases[] = {
		{ "sRGB", Image(Image::Type2D, FormatRGBAu8ns, Size(2, 2)), "ImageStreamPSD::save(): can't save RGBAu8ns image\n" },
		{ "cube", Image(Image::TypeCube, FormatRGBAu8n, Size(2, 2)), "ImageStreamPSD::save(): can't save Cube image\n" },
		{ "3D", Image(Image::Type3D, FormatRu8n, Size(2, 2, 2)), "ImageStreamPSD::save(): can't save 3D image\n" },
		{ "array of RGB", Image(Image::Type2D, FormatRGBu8n, Size(2, 2), 2), "ImageStreamPSD::save(): can't save RGBu8n image\n" },
		{ "wider than the format", Image(Image::Type2D, FormatRu8n, Size(30001, 1)), "ImageStreamPSD::save(): can't save 2D Ru8n 30001x1 image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Blob blob("refused.psd");
		EXPECT_FALSE(c.image.save(blob));
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		// A refused save leaves the blob empty, so the check comes before any byte is written.
		EXPECT_EQ(blob.getSize(), 0u);
	}
}
