// Netpbm stream against outside tools: files made by ImageMagick and netpbm load pixel-exact, files written here
// decode the same in ImageMagick and PIL; damaged files fail with their messages.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// requireTool checks this path, and MakeScript and CheckScript both call the same path.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.<ext> with ImageMagick or netpbm and <name>.raw with the pixels a loader must give, little-endian.
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
out = sys.argv[1]
W, H = 13, 7
rng = np.random.default_rng(4321)
def done(name, expected):
    expected.astype('<u2' if expected.dtype == np.uint16 else 'u1').tofile(f'{out}/{name}.raw')
def magick(name, raw, kind, target, *extra):
    depth = 16 if raw.dtype == np.uint16 else 8
    raw.astype('>u2' if depth == 16 else 'u1').tofile(f'{out}/{name}.in')
    subprocess.run(['/usr/bin/convert', '-size', f'{W}x{H}', '-depth', str(depth), '-endian', 'MSB', f'{kind}:{out}/{name}.in',
        *extra, f'{target}:{out}/{name}.{target}'], check=True)
def samples(path):
    data = open(path, 'rb').read()
    parts, at = [], 0
    while len(parts) < 4:
        while data[at:at + 1].isspace(): at += 1
        start = at
        while not data[at:at + 1].isspace(): at += 1
        parts.append(int(data[start:at]) if parts else data[start:at])
    m = parts[3]
    return np.frombuffer(data[at + 1:], dtype='>u2' if m > 255 else 'u1').astype(np.uint32), m
def netpbm(name, source, ext, *commands):
    data = open(source, 'rb').read()
    for command in commands:
        data = subprocess.run(command, input=data, check=True, capture_output=True).stdout
    open(f'{out}/{name}.{ext}', 'wb').write(data)

u8 = lambda c: rng.integers(0, 256, size=(H, W, c), dtype=np.uint8)
u16 = lambda c: rng.integers(0, 65536, size=(H, W, c), dtype=np.uint16)
a = u8(3); magick('p6', a, 'rgb', 'ppm'); done('p6', a)
a = u8(1); magick('p5', a, 'gray', 'pgm'); done('p5', a)
a = u16(3); magick('p6wide', a, 'rgb', 'ppm'); done('p6wide', a)
a = u16(1); a[0, 0, 0] = 0x1234; magick('p5wide', a, 'gray', 'pgm'); done('p5wide', a)
a = u8(3); magick('p3', a, 'rgb', 'ppm', '-compress', 'none'); done('p3', a)
a = u16(1); magick('p2wide', a, 'gray', 'pgm', '-compress', 'none'); done('p2wide', a)
bits = rng.integers(0, 2, size=(H, W, 1), dtype=np.uint8) * 255
magick('p4', bits, 'gray', 'pbm'); done('p4', bits)
magick('p1', bits, 'gray', 'pbm', '-compress', 'none'); done('p1', bits)
# other maximum values, rescaled by the loader
for name, m, plain in (('max100', 100, False), ('max15', 15, False), ('max1', 1, False), ('max1000', 1000, False), ('plain100', 100, True)):
    commands = [['pamdepth', str(m)]] + ([['pnmtoplainpnm']] if plain else [])
    netpbm(name, f'{out}/p5wide.pgm' if m > 255 else f'{out}/p5.pgm', 'pgm', *commands)
    v, got = samples(f'{out}/{name}.pgm') if not plain else (None, m)
    if plain:
        tokens = open(f'{out}/{name}.pgm', 'rb').read().split()
        assert tokens[0] == b'P2' and int(tokens[3]) == m
        v = np.array([int(t) for t in tokens[4:]], dtype=np.uint32)
    assert got == m and v.size == W * H
    if m == 1: e = np.where(v > 0, 255, 0)
    elif m == 15: e = v * 17
    elif m < 255: e = v * 255 // m
    else: e = v * 65535 // m
    done(name, e.astype(np.uint16 if m > 255 else np.uint8))
print('ok')
)PY";

// Decodes a file written here with ImageMagick (16-bit RGB) and PIL and compares it with the image's pixels.
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
path, raw, channels, depth, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
expected = np.fromfile(raw, dtype='<u2' if depth == 16 else 'u1').reshape(H, W, channels).astype(np.uint32)
data = subprocess.run(['/usr/bin/convert', path, '-depth', '16', '-endian', 'MSB', 'rgb:-'], check=True, capture_output=True).stdout
rgb = np.frombuffer(data, dtype='>u2').reshape(H, W, 3).astype(np.uint32)
wide = expected * (257 if depth == 8 else 1)
assert np.array_equal(rgb, wide if channels == 3 else np.repeat(wide, 3, axis=2)), 'ImageMagick pixels differ'
im = Image.open(path)
assert im.size == (W, H), im.size
got = np.array(im).astype(np.uint32).reshape(H, W, channels)
if depth == 8 or channels == 1: assert np.array_equal(got, expected), 'PIL pixels differ'
print('ok')
)PY";

// Loads bytes as a named stream; the log is left in the capture.
bool load_bytes(const std::string &bytes, Image &image, const char *name = "test.ppm") { return loadImageBytes(bytes, image, name); }

} // namespace

// Files from ImageMagick and netpbm are made once for the suite into one shared temporary
// directory.
class ImageStreamPPMFiles : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		dir = new TempDir();
		ASSERT_TRUE(requireTool(Convert));
		// pamdepth and pnmtoplainpnm are the commands MakeScript's netpbm() pipes a file through
		// to change its maximum or make it plain.
		ASSERT_TRUE(requireTool("pamdepth"));
		ASSERT_TRUE(requireTool("pnmtoplainpnm"));
		// The script asserts each rescaled file's maximum and sample count before printing ok.
		CommandResult result = runPython(MakeScript, { dir->path() });
		ASSERT_EQ(result.out, "ok\n") << result.err;
	}
	static void TearDownTestSuite() {
		delete dir;
		dir = nullptr;
	}
	static TempDir *dir;
};

TempDir *ImageStreamPPMFiles::dir = nullptr;

TEST_F(ImageStreamPPMFiles, OutsideFilesLoadPixelExact) {
	// The max files are rescaled by the loader: maximum 1 gives 0 or 255; 15 gives v * 17; below
	// 255 gives v * 255 / m rounded down, so 50 of 100 is 127; above 255 gives v * 65535 / m as
	// 16-bit.
	struct Case { const char *name; const char *ext; Format format; } cases[] = {
		{ "p6", "ppm", FormatRGBu8n }, { "p5", "pgm", FormatRu8n }, { "p6wide", "ppm", FormatRGBu16n }, { "p5wide", "pgm", FormatRu16n },
		{ "p3", "ppm", FormatRGBu8n }, { "p2wide", "pgm", FormatRu16n }, { "p4", "pbm", FormatRu8n }, { "p1", "pbm", FormatRu8n },
		{ "max100", "pgm", FormatRu8n }, { "max15", "pgm", FormatRu8n }, { "max1", "pgm", FormatRu8n }, { "max1000", "pgm", FormatRu16n },
		{ "plain100", "pgm", FormatRu8n },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir->file(std::string(c.name) + "." + c.ext);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		EXPECT_EQ(image.getSize(), Size(13, 7, 1));
		// The .raw bytes are little-endian and already rescaled, so equality means the loader read
		// and scaled every sample as the script did.
		EXPECT_EQ(imageBytes(image), fileBytes(dir->file(std::string(c.name) + ".raw")));
		Image header;
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(log.text, "");
	}
	// the 16-bit samples are held little-endian and written back most significant byte first
	Image image;
	ASSERT_TRUE(image.load(dir->file("p5wide.pgm").c_str()));
	// The script set pixel (0, 0) of p5wide to 0x1234, and memory holds its low byte first.
	EXPECT_EQ(image.getData()[0], 0x34);
	EXPECT_EQ(image.getData()[1], 0x12);
	Blob blob("out.pgm");
	ASSERT_TRUE(image.save(blob));
	std::string written((const char*)blob.getData(), blob.getSize());
	EXPECT_EQ(written.substr(0, 39), std::string("P5\n# Velk::ImageStreamPPM\n13 7\n65535\n\x12\x34"));
}

TEST(ImageStreamPPM, SavedFilesDecodeAlike) {
	ASSERT_TRUE(requireTool(Convert));
	// channels and depth tell CheckScript how to read the .raw bytes; the unnormalised Ru8 and
	// RGBu16 write the same files as their normalised twins.
	struct Case { Format format; uint32_t channels; uint32_t depth; const char *ext; } cases[] = {
		{ FormatRu8n, 1, 8, "pgm" }, { FormatRGBu8n, 3, 8, "ppm" }, { FormatRu16n, 1, 16, "pgm" }, { FormatRGBu16n, 3, 16, "ppm" },
		{ FormatRu8, 1, 8, "pgm" }, { FormatRGBu16, 3, 16, "ppm" },
	};
	TempDir dir;
	uint32_t seed = 0;
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image;
		// A mip chain is created, but only level 0, the getMipmapSize(0, 1) bytes written to raw,
		// goes into the file.
		ASSERT_TRUE(image.create2D(c.format, 11, 6, true));
		fillImage(image, ++seed);
		std::string path = dir.file(std::string("out.") + c.ext), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		ASSERT_TRUE(writeFile(raw, std::string((const char*)image.getData(), image.getMipmapSize(0, 1))));
		// ImageMagick is checked for every case, PIL only for 8-bit or grey ones, as CheckScript
		// skips 16-bit RGB in PIL.
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(c.channels), std::to_string(c.depth), "11", "6" });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_EQ(loaded.getMipmaps(), 1u);
		EXPECT_EQ(imageBytes(loaded), imageBytes(image));
	}
	// the exact bytes of a small grey map
	Image image;
	ASSERT_TRUE(image.create2D(FormatRu8n, 3, 2));
	// The six samples 1 to 6 make the expected bytes easy to write out in full below.
	for(uint32_t i = 0; i < 6; i++) image.getData()[i] = (uint8_t)(i + 1);
	Blob blob("small.pgm");
	ASSERT_TRUE(image.save(blob));
	// A raw grey map is written as P5, the writer's comment line, width and height, maximum 255,
	// then the samples with no padding.
	EXPECT_EQ(std::string((const char*)blob.getData(), blob.getSize()), std::string("P5\n# Velk::ImageStreamPPM\n3 2\n255\n\1\2\3\4\5\6"));
}

TEST(ImageStreamPPM, HandMadeFiles) {
	// Worked: with maximum 100, plain samples 50, 100 and 0 become 127, 255 and 0, since 50 * 255
	// / 100 rounds down to 127. A raw sample 200 over maximum 100 is held at 100 and so becomes
	// 255. Plain 300 with maximum 255 is held at 255, while 7 stays 7. In a plain bitmap 1 is
	// black, giving 0, and 0 gives 255; digits need no blanks, and "#c 1" is a comment to the line
	// end, so "10" and "011" give 1 0 0 1 1.
	struct Case { const char *what; std::string bytes; Format format; uint32_t width; std::vector<uint8_t> pixels; } cases[] = {
		{ "comment between width and height", std::string("P6\n2 # size\n# another\n1\n255\n\1\2\3\4\5\6"), FormatRGBu8n, 2, { 1, 2, 3, 4, 5, 6 } },
		{ "comment before the maximum", std::string("P5 2 1\n#\n255 \x80\x81"), FormatRu8n, 2, { 0x80, 0x81 } },
		{ "plain with comments between samples", std::string("P2 3 1 100\n50 #x\n# whole line\n100\n#\n0\n"), FormatRu8n, 3, { 127, 255, 0 } },
		{ "plain bitmap", std::string("P1\n2 1\n1 0\n"), FormatRu8n, 2, { 0, 255 } },
		{ "plain bitmap digits run together, a comment among them", std::string("P1 5 1\n10#c 1\n011"), FormatRu8n, 5, { 0, 255, 255, 0, 0 } },
		{ "raw bitmap of width 10", std::string("P4\n10 1\n\xA5\x7F"), FormatRu8n, 10, { 0, 255, 0, 255, 255, 0, 255, 0, 255, 0 } },
		{ "samples past the maximum are held at it", std::string("P5\n2 1\n100\n\x32\xC8"), FormatRu8n, 2, { 127, 255 } },
		{ "plain numbers past 8 bits are held at the maximum", std::string("P2 2 1 255 300 7"), FormatRu8n, 2, { 255, 7 } },
		{ "16-bit with maximum 1000", std::string("P5 1 1 1000\n\x01\xF4", 14), FormatRu16n, 1, { 0xFF, 0x7F } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		// Worked raw bitmap of width 10: 0xA5 is bits 1010 0101, giving 0 255 0 255 255 0 255 0.
		// The first two bits of 0x7F, 0 and 1, give 255 and 0, and the rest of that byte pads the
		// row.
		ASSERT_TRUE(load_bytes(c.bytes, image)) << log.text;
		EXPECT_EQ(image.getFormat(), c.format);
		EXPECT_EQ(image.getWidth(), c.width);
		// Worked 16-bit case: 0x01F4 is 500 of maximum 1000, so 500 * 65535 / 1000 rounds down to
		// 32767, 0x7FFF, held as FF 7F.
		EXPECT_EQ(imageBytes(image), c.pixels);
		EXPECT_EQ(log.text, "");
	}
}

// netpbm writes plain bitmap digits with nothing between them; the file reads as its raw twin does.
TEST(ImageStreamPPM, NetpbmPlainBitmap) {
	Image plain, raw;
	LogCapture log;
	ASSERT_TRUE(plain.load(sourcePath("imagestream/data/ppm/digits_plain.pbm").c_str())) << log.text;
	ASSERT_TRUE(raw.load(sourcePath("imagestream/data/ppm/digits.pbm").c_str())) << log.text;
	EXPECT_EQ(plain.getDescription(), String("2D Ru8n 13x7"));
	EXPECT_EQ(imageBytes(plain), imageBytes(raw));
	// Index 13 + 3 is row 1, column 3 of the 13-wide image, a black pixel read as 0, while pixel 0
	// is white, 255.
	EXPECT_EQ(plain.getData()[13 + 3], 0);
	EXPECT_EQ(plain.getData()[0], 255);
}

// Any one blank byte ends the header of a raw file (space, tab, line feed, carriage return, vertical tab or form
// feed), and the data starts right after it, so a header ended by CR LF has its data start at the line feed; carriage
// returns alone separate header words and end comments. Each file loads to the samples netpbm reads from it.
TEST(ImageStreamPPM, HeaderBlanksAsNetpbmReadsThem) {
	// netpbm's own reading, through pnmtoplainpnm, sets the expected samples for every file.
	ASSERT_TRUE(requireTool("pnmtoplainpnm"));
	TempDir dir;
	// The script writes each file, runs it through pnmtoplainpnm and turns the plain words into
	// the bytes the loader must give. For P1 a '1' digit is 0 and any other is 255, read digit by
	// digit since netpbm runs them together. Maximums above 255 give two little-endian bytes a
	// sample. Each file name and extension is printed on one line.
	CommandResult result = runPython(R"PY(
import subprocess, sys
out = sys.argv[1]
rgb = bytes([10, 200, 13, 32, 9, 11, 12, 255, 0, 65, 66, 67, 1, 2, 3, 4, 5, 6])
wide = bytes([10, 13, 0x12, 0x34, 255, 255])
bits = bytes([0x0a, 0x80, 0x0d, 0x00])
files = [('p6_' + n, 'ppm', b'P6\n3 2\n255' + c + rgb) for n, c in (('space', b' '), ('tab', b'\t'), ('lf', b'\n'), ('cr', b'\r'), ('vt', b'\v'), ('ff', b'\f'))]
files += [('p5_wide_cr', 'pgm', b'P5 3 1 65535\r' + wide), ('p4_cr', 'pbm', b'P4\n9 2\r' + bits), ('p4_ff', 'pbm', b'P4 9 2\f' + bits),
          ('p5_cr_lines', 'pgm', b'P5\r# made\r6 3\r255\r' + rgb), ('p5_cr_comment', 'pgm', b'P5\n# made\r6 3 255 ' + rgb),
          ('p5_crlf', 'pgm', b'P5\n2 2\n255\r\nabc'),
          ('p2_cr_lines', 'pgm', b'P2\r3 2\r255\r1 2\r3\v4\f5\r6\r'), ('p1_cr_lines', 'pbm', b'P1\r3 2\r1 0 1\r0 1 0\r')]
for name, ext, data in files:
    open(f'{out}/{name}.{ext}', 'wb').write(data)
    words = subprocess.run(['pnmtoplainpnm'], input=data, check=True, capture_output=True).stdout.split()
    magic, m = words[0], (1 if words[0] == b'P1' else int(words[3]))
    values = words[3:] if magic == b'P1' else words[4:]
    if magic == b'P1':
        samples = bytes(0 if c == ord('1') else 255 for w in values for c in w)
    elif m > 255:
        samples = b''.join(int(v).to_bytes(2, 'little') for v in values)
    else:
        samples = bytes(int(v) for v in values)
    open(f'{out}/{name}.raw', 'wb').write(samples)
    print(name, ext)
)PY", { dir.path() });
	std::istringstream list(result.out);
	std::string name, ext;
	size_t count = 0;
	// Reads the printed name and extension pairs until the output runs out.
	while(list >> name >> ext) {
		SCOPED_TRACE(name);
		count++;
		LogCapture log;
		Image image;
		EXPECT_TRUE(image.load(dir.file(name + "." + ext).c_str())) << log.text;
		// A failed load is already recorded by EXPECT_TRUE, so the byte comparison is skipped for
		// it.
		if(!image.hasData()) continue;
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(name + ".raw")));
		EXPECT_EQ(log.text, "");
	}
	// The script writes 14 files: six P6 blank variants plus eight others. A smaller count means
	// it stopped early, and its stderr is shown.
	EXPECT_EQ(count, 14u) << result.err;
}

// Header numbers and plain samples are decimal digits, as netpbm and PIL read them: zeros in front change nothing,
// and a sign, a 0x prefix, other characters or a number past 32 bits fail. A comment may follow a number's last
// digit and runs to the end of its line; after the maximum value the raster starts past it, as netpbm reads it.
TEST(ImageStreamPPM, NumbersAreDecimal) {
	ASSERT_TRUE(requireTool("pnmtoplainpnm"));
	// refusers is the exact tool list the script must print for the file: netpbm or PIL for a tool
	// that refuses it, PIL(other) when PIL reads different samples from netpbm. message, when set,
	// is what the loader must fail with; otherwise the loader must match netpbm's samples.
	struct Case { const char *name; std::string bytes; const char *message; const char *refusers; } cases[] = {
		{ "padded_samples", "P2 3 1 255\n000 010 255\n", nullptr, "" },
		{ "padded_maximum", "P5 2 1 0255\n\x10\x20", nullptr, "" },
		{ "padded_width", "P5 010 1 255\n0123456789", nullptr, "" },
		{ "padded_plain_width", "P2\n03 01\n0255\n007 099 0100\n", nullptr, "" },
		{ "comment_after_maximum", "P5 2 1\n255# c\n\x10\x20", nullptr, "PIL" },
		// (PIL takes the line feed as part of the comment's line end)
		{ "comment_after_maximum_cr_lf", "P5 2 1\n255#c\r\n\x10\x20", nullptr, "PIL(other)" },
		{ "comment_after_width", "P5 2#c d\n1 255\n\x10\x20", nullptr, "PIL" },
		{ "comment_after_sample", "P2 2 1 255\n12#c 9\n13\n", nullptr, "PIL" },
		{ "hex_maximum", "P5 2 1 0xff\n\x10\x20", "ImageStreamPPM::create(): can't read colors\n", "netpbm PIL" },
		{ "hex_width", "P5 0x2 1 255\n\x10\x20", "ImageStreamPPM::create(): can't read dimension\n", "netpbm PIL" },
		{ "hex_sample", "P2 2 1 255\n0x10 5\n", "ImageStreamPPM::load(): can't read data\n", "netpbm PIL" },
		{ "signed_sample", "P2 2 1 255\n+5 6\n", "ImageStreamPPM::load(): can't read data\n", "netpbm" },
		{ "letters_after_sample", "P2 2 1 255\n5a 6\n", "ImageStreamPPM::load(): can't read data\n", "PIL" },
		{ "letters_after_maximum", "P5 2 1 255a\x10\x20", "ImageStreamPPM::create(): can't read colors\n", "PIL" },
		{ "sample_past_32_bits", "P2 1 1 255\n4294967297\n", "ImageStreamPPM::load(): can't read data\n", "netpbm PIL" },
		{ "width_past_32_bits", "P5 4294967298 1 255\n\x10\x20", "ImageStreamPPM::create(): can't read dimension\n", "netpbm PIL" },
	};
	TempDir dir;
	std::vector<std::string> names = { dir.path() };
	for(const Case &c : cases) {
		// Every case is written first, so one script run checks them all with the outside tools.
		ASSERT_TRUE(writeFile(dir.file(std::string(c.name) + ".pgm"), c.bytes));
		names.push_back(c.name);
	}
	// netpbm's samples go to <name>.raw; each line names the tools that refuse the file, or that read other samples
	CommandResult result = runPython(R"PY(
import io, subprocess, sys
from PIL import Image
out = sys.argv[1]
for name in sys.argv[2:]:
    data = open(f'{out}/{name}.pgm', 'rb').read()
    refusers = []
    plain = subprocess.run(['pnmtoplainpnm'], input=data, capture_output=True)
    samples = None
    if plain.returncode == 0:
        words = plain.stdout.split()
        assert words[0] == b'P2' and words[3] == b'255', words[:4]
        samples = bytes(int(w) for w in words[4:])
        open(f'{out}/{name}.raw', 'wb').write(samples)
    else:
        refusers.append('netpbm')
    try:
        im = Image.open(io.BytesIO(data))
        im.load()
        if samples is not None and im.tobytes() != samples: refusers.append('PIL(other)')
    except Exception:
        refusers.append('PIL')
    print(name + ':' + ' '.join(refusers))
)PY", names);
	std::istringstream lines(result.out);
	std::string line;
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The script prints one line per name in the order given, so lines are read in case order.
		ASSERT_TRUE(std::getline(lines, line)) << result.err;
		EXPECT_EQ(line, std::string(c.name) + ":" + c.refusers);
		LogCapture log;
		Image image;
		std::string path = dir.file(std::string(c.name) + ".pgm");
		// Cases with a message must fail with that exact message, whatever the outside tools made
		// of them.
		if(c.message) {
			EXPECT_FALSE(image.load(path.c_str()));
			EXPECT_TRUE(log.contains(c.message)) << log.text;
			continue;
		}
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		// Every accepted case has maximum 255, so each loads as one 8-bit channel.
		EXPECT_EQ(image.getFormat(), FormatRu8n);
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(std::string(c.name) + ".raw")));
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamPPM, DamagedFilesFail) {
	// Worked: 2x2 RGB needs 12 raw bytes and has 10; a 9x3 raw bitmap has rows of 2 bytes, needing
	// 6 and having 5. The huge case has 3 bytes after its header. The maximum 70000 is refused as
	// unsupported.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "empty", "", { "ImageStreamPPM::create(): can't read format\n", "ImageStreamPPM::load(): can't create image\n" } },
		{ "P7", "P7\n1 1\n255\n", { "ImageStreamPPM::create(): unsupported format P7\n" } },
		{ "width 0", "P5\n0 1\n255\n", { "ImageStreamPPM::create(): can't read dimension\n" } },
		{ "no height", "P5\n4", { "ImageStreamPPM::create(): can't read dimension\n" } },
		{ "no maximum", "P5\n4 4\n", { "ImageStreamPPM::create(): can't read colors\n" } },
		{ "maximum 70000", "P5\n1 1\n70000\n", { "ImageStreamPPM::create(): unsupported format 5 70000\n" } },
		{ "short raw data", "P6\n2 2\n255\nabcdefghij", { "ImageStreamPPM::create(): can't read 2x2 image from 10 bytes\n" } },
		{ "short plain data", "P3\n1 1\n255\n1 2      \n", { "ImageStreamPPM::load(): can't read data" } },
		{ "short raw bitmap", "P4\n9 3\n\1\2\3\4\5", { "ImageStreamPPM::create(): can't read 9x3 image from 5 bytes\n" } },
		{ "huge size from a tiny file", "P6\n100000 100000\n255\nabc", { "ImageStreamPPM::create(): can't read 100000x100000 image from 3 bytes\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		size_t at = 0;
		// Searches run forward from the previous hit, so the inner message must come before the
		// outer one.
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.ppm\" stream\n")) << text;
	}
	// the header of a huge image still reads
	LogCapture log;
	// 21 bytes of header alone, with no pixel data at all.
	Blob blob((const unsigned char*)"P6 100000 100000 255\n", 21, "huge.ppm");
	Image image;
	EXPECT_TRUE(image.info(blob)) << log.text;
	// info() reports the huge size without reading or reserving pixel data.
	EXPECT_EQ(image.getDescription(), String("2D RGBu8n 100000x100000"));
}

TEST(ImageStreamPPM, RefusedImagesWriteNothing) {
	struct Case { Image::Type type; Format format; uint32_t layers; const char *message; } cases[] = {
		{ Image::TypeCube, FormatRGBu8n, 1, "ImageStreamPPM::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRu8n, 1, "ImageStreamPPM::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatRu8n, 2, "ImageStreamPPM::save(): can't save 2D array image\n" },
		{ Image::Type2D, FormatRGBAu8n, 1, "ImageStreamPPM::save(): can't save RGBAu8n image\n" },
		{ Image::Type2D, FormatRf32, 1, "ImageStreamPPM::save(): can't save Rf32 image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, 4), c.layers));
		LogCapture log;
		Blob blob("refused.ppm");
		EXPECT_FALSE(image.save(blob));
		EXPECT_EQ(blob.getSize(), 0u);
		ASSERT_GE(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, c.message);
	}
	Image header;
	// An image made with FlagInfo has a description but no data, so there is nothing to save.
	ASSERT_TRUE(header.create2D(FormatRu8n, 4, 4, false, Image::FlagInfo));
	LogCapture log;
	Blob blob("header.pgm");
	EXPECT_FALSE(header.save(blob));
	// A refused header-only save also leaves the blob empty.
	EXPECT_EQ(blob.getSize(), 0u);
}

TEST(ImageStreamPPM, DamagedCopiesNeverCrash) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBu16n, 9u, 5u));
	// Each byte is i * 13 cut to 8 bits, so the 16-bit samples vary from pixel to pixel.
	for(size_t i = 0; i < image.getDataSize(1); i++) image.getData()[i] = (uint8_t)(i * 13);
	Blob blob("good.ppm");
	ASSERT_TRUE(image.save(blob));
	// Four valid sources go to loadDamagedImages with 3000: a raw 16-bit RGB file saved here, a
	// plain P3 with comments in several places, a plain P1, and a raw 10x2 P4 whose rows are 2
	// bytes each.
	loadDamagedImages(std::string((const char*)blob.getData(), blob.getSize()), "damaged.ppm", 3000);
	loadDamagedImages("P3\n# c\n3 2 # c\n255\n1 2 3 4 5 6 7 8 9\n# c\n10 11 12 13 14 15 16 17 18\n", "damaged.ppm", 3000);
	loadDamagedImages("P1 10 2 1 0 1 0 1 0 1 0 1 0\n1 1 1 1 1 0 0 0 0 0", "damaged.pbm", 3000);
	loadDamagedImages(std::string("P4 10 2 \xA5\x7F\x01\x02"), "damaged.pbm", 3000);
}
