// Radiance HDR stream: files of every scanline kind and orientation (written by a reference writer in python and by
// ImageMagick) load to the values the format defines; files written here decode the same in python and ImageMagick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "core/Half.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Checks the HDR image stream against outside tools, with convert required at this path. A python
// script writes reference files of each scanline kind, header and orientation, each with the half
// floats a loader must return. Each file is loaded by path, by header alone and by magic from a
// blob. Files saved here go to a second script, which rebuilds the RGBe bytes by the format's
// rounding and compares ImageMagick's reading. Hand-built byte strings pin single values and
// damaged inputs that must fail with given log messages, and refused image kinds must write
// nothing.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.hdr and <name>.raw with the half floats a loader must give (exponents 114 to 143 keep every value
// exact in a half float); also <name>.hdr from ImageMagick with <name>.magick holding its own decoding.
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
out = sys.argv[1]
rng = np.random.default_rng(31)
def rgbe(W, H):
    p = np.empty((H, W, 4), dtype=np.uint8)
    p[:, :, :3] = rng.integers(0, 256, size=(H, W, 3))
    p[:, :, 3] = rng.integers(114, 144, size=(H, W))
    p[1, 1:6] = p[1, 1]
    p[0, 0] = 0
    return p
def values(p, exposure=1.0):
    m = p[:, :, :3].astype(np.float64) + 0.5
    v = m * np.ldexp(1.0, p[:, :, 3:].astype(np.int32) - 136) * exposure
    v[p[:, :, 3] == 0] = 0
    return np.minimum(v, 65504).astype(np.float16)
def encode(row):
    out, pos, n = b'', 0, len(row)
    while pos < n:
        run = 1
        while pos + run < n and run < 127 and row[pos + run] == row[pos]: run += 1
        if run >= 3:
            out += bytes([128 + run, row[pos]]); pos += run; continue
        start = pos
        while pos < n and pos - start < 128:
            if pos + 2 < n and row[pos] == row[pos + 1] == row[pos + 2]: break
            pos += 1
        out += bytes([pos - start]) + bytes(row[start:pos])
    return out
def write(name, p, header=b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n', resolution=None, kind='rle', expected=None):
    H, W = p.shape[:2]
    data = header + (resolution or f'-Y {H} +X {W}').encode() + b'\n'
    for y in range(H):
        if kind == 'rle':
            data += bytes([2, 2, W >> 8, W & 255]) + b''.join(encode(p[y, :, c].tolist()) for c in range(4))
        elif kind == 'flat':
            data += p[y].tobytes()
        else:
            # old-style repeats: a pixel, then 1 1 1 n for n copies of it, 8 bits more for each repeat in a row
            data += p[y, 0].tobytes() + bytes([1, 1, 1, 4]) + bytes([1, 1, 1, 1]) + p[y, 261].tobytes()
    open(f'{out}/{name}.hdr', 'wb').write(data)
    (values(p) if expected is None else expected).astype('<f2').tofile(f'{out}/{name}.raw')
p = rgbe(40, 6); write('rle', p)
p = rgbe(7, 3); p[:, 0, :3] = 2; write('narrow', p, kind='flat')
p = rgbe(262, 2); p[:, 1:261] = p[:, :1]; write('repeats', p, kind='old')
p = rgbe(40, 6); write('exposure', p, b'#?RGBE\nEXPOSURE=2\nGAMMA=2.2\nEXPOSURE=2.0\nSOFTWARE=x\n\n', expected=values(p, 4.0))
p = rgbe(3, 2); write('rgbe', p, b'#?RGBE\n\n', kind='flat')
p = rgbe(9, 4); write('xyze', p, b'#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n')
p = rgbe(9, 4); write('flipx', p, resolution='-Y 4 -X 9', expected=values(p)[:, ::-1])
p = rgbe(9, 4); write('flipy', p, resolution='+Y 4 +X 9', expected=values(p)[::-1])
p = rgbe(9, 4); write('flipxy', p, resolution='+Y 4 -X 9', expected=values(p)[::-1, ::-1])
p = rgbe(9, 4); write('xfirst', p, resolution='+X 9 -Y 4')
# ImageMagick's own writer, and its own reading of the file, which takes the mantissa without the half step
g = rng.integers(0, 65536, size=(5, 37, 3), dtype=np.uint16)
g[2, 3:30] = g[2, 3]
g.astype('>u2').tofile(f'{out}/magick.in')
subprocess.run(['/usr/bin/convert', '-size', '37x5', '-depth', '16', '-endian', 'MSB', f'rgb:{out}/magick.in', f'{out}/magick.hdr'], check=True)
d = subprocess.run(['/usr/bin/convert', f'{out}/magick.hdr', '-depth', '16', '-endian', 'MSB', 'rgb:-'], check=True, capture_output=True).stdout
# ImageMagick hands out the linear values sRGB-encoded
srgb = np.frombuffer(d, dtype='>u2') / 65535.0
linear = np.where(srgb <= 0.04045, srgb / 12.92, ((srgb + 0.055) / 1.055) ** 2.4)
np.round(linear * 65535).astype('<u2').tofile(f'{out}/magick.magick')
print('ok')
)PY";

// Decodes a file written here: the RGBE bytes the format's rules give for the image's floats (in python's float32),
// and ImageMagick's reading of the file close to the values.
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
path, raw, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
v = np.fromfile(raw, dtype='<f4').reshape(H, W, 3)
data = open(path, 'rb').read()
head = b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n' + f'-Y {H} +X {W}\n'.encode()
assert data.startswith(head), data[:80]
at, rows = len(head), []
for y in range(H):
    if 8 <= W <= 32767:
        assert data[at:at + 4] == bytes([2, 2, W >> 8, W & 255]); at += 4
        planes = []
        for c in range(4):
            row = []
            while len(row) < W:
                n = data[at]; at += 1
                if n > 128: row += [data[at]] * (n - 128); at += 1
                else: row += list(data[at:at + n]); at += n
            assert len(row) == W
            planes.append(row)
        rows.append(np.array(planes, dtype=np.uint8).T)
    else:
        rows.append(np.frombuffer(data[at:at + 4 * W], dtype=np.uint8).reshape(W, 4)); at += 4 * W
assert at == len(data), (at, len(data))
got = np.array(rows)
m = v.max(axis=2)
f, e = np.frexp(m)
with np.errstate(divide='ignore', invalid='ignore'):
    s = (f * np.float32(255.999)).astype(np.float32) / m
    mant = np.where(v > 0, (s[:, :, None] * v).astype(np.float32), 0).astype(np.uint8)
expected = np.concatenate([mant, (e + 128).astype(np.uint8)[:, :, None]], axis=2)
expected[m <= np.float32(1e-16)] = 0
assert np.array_equal(got, expected), 'RGBE bytes differ'
d = subprocess.run(['/usr/bin/convert', path, '-depth', '16', '-endian', 'MSB', 'rgb:-'], check=True, capture_output=True).stdout
im = np.frombuffer(d, dtype='>u2').reshape(H, W, 3) / 65535.0
# ImageMagick hands out the linear values sRGB-encoded
im = np.where(im <= 0.04045, im / 12.92, ((im + 0.055) / 1.055) ** 2.4)
# a shared exponent leaves the smaller components steps of 1/256 of the largest
assert np.all(np.abs(im - v) <= v.max(axis=2, keepdims=True) / 128 + 1e-3), 'ImageMagick reads other values'
print('ok')
)PY";

// Loads the bytes under the name test.hdr, which is the name quoted by the failure message that
// DamagedFilesFail expects.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.hdr"); }

// Reads the index-th 16-bit component of the image data as a half float, so with RGB data pixel
// p's channel c is at p * 3 + c; this is only meaningful for a half-float format such as
// FormatRGBf16.
float half_at(const Image &image, size_t index) {
	return float16_t(reinterpret_cast<const uint16_t*>(image.getData())[index]).get();
}

} // namespace

TEST(ImageStreamHDR, OutsideFilesLoadExactly) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	// The script prints ok only after every file is written, including both ImageMagick runs, so
	// any other output means the references are incomplete.
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// Sizes match the shapes the script gave rgbe() for each name; the orientation cases stay 9x4
	// because only the signs and order on the resolution line change.
	struct Case { const char *name; uint32_t width, height; } cases[] = {
		{ "rle", 40, 6 }, { "narrow", 7, 3 }, { "repeats", 262, 2 }, { "exposure", 40, 6 }, { "rgbe", 3, 2 }, { "xyze", 9, 4 },
		{ "flipx", 9, 4 }, { "flipy", 9, 4 }, { "flipxy", 9, 4 }, { "xfirst", 9, 4 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir.file(std::string(c.name) + ".hdr");
		LogCapture log;
		Image image;
		// The log is captured before loading, so any message the loader emits while accepting a
		// file fails the empty-log check at the end of the loop.
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(image.getFormat(), FormatRGBf16);
		EXPECT_EQ(image.getSize(), Size(c.width, c.height, 1));
		// Byte equality with the .raw file means each half equals (mantissa + 0.5) * 2^(E - 136),
		// scaled by the exposures and clamped to 65504, with flips applied; for flipx, for
		// example, the script stored its values mirrored left to right.
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(std::string(c.name) + ".raw")));
		Image header;
		// info() must report the same description as the full load, so size and format come out
		// the same from the header alone.
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_EQ(header.getDescription(), image.getDescription());
		// a nameless stream is known by its magic
		std::string bytes = readFile(path);
		Blob blob((const unsigned char*)bytes.data(), bytes.size());
		Image by_magic;
		// The blob carries no file name, so the stream has to be found from the #? magic, and its
		// decoding must match the load by path.
		ASSERT_TRUE(by_magic.load(blob));
		EXPECT_EQ(imageBytes(by_magic), imageBytes(image));
		EXPECT_EQ(log.text, "");
	}
	// the file ImageMagick wrote reads close to ImageMagick's own reading, which leaves out the half step and
	// loses precision to 16-bit sRGB
	Image image;
	ASSERT_TRUE(image.load(dir.file("magick.hdr").c_str()));
	ASSERT_EQ(image.getSize(), Size(37, 5, 1));
	std::string magick = readFile(dir.file("magick.magick"));
	ASSERT_EQ(magick.size(), 37u * 5 * 3 * 2);
	// Each of the 37 x 5 pixels takes three little-endian 16-bit values from magick.magick, which
	// the script wrote after undoing sRGB, and scales them back to 0..1.
	for(size_t i = 0; i < 37 * 5; i++) {
		float expected[3], largest = 0.0f;
		for(size_t c = 0; c < 3; c++) {
			size_t at = (i * 3 + c) * 2;
			expected[c] = (float)((uint8_t)magick[at] | ((uint8_t)magick[at + 1] << 8)) / 65535.0f;
			largest = std::max(largest, expected[c]);
		}
		// a shared exponent leaves the smaller components steps of 1/256 of the largest
		for(size_t c = 0; c < 3; c++) ASSERT_NEAR(half_at(image, i * 3 + c), expected[c], largest / 128.0f + 1e-3f) << i;
	}
}

TEST(ImageStreamHDR, TableValues) {
	// two exposures of 2 give 4; the top pair is held at the largest half; E = 0 is black
	std::string bytes = std::string("#?RADIANCE\nEXPOSURE=2\nEXPOSURE=2\n\n-Y 1 +X 3\n") + std::string("\x7F\x7F\x7F\x81\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);
	LogCapture log;
	Image image;
	ASSERT_TRUE(load_bytes(bytes, image)) << log.text;
	EXPECT_EQ(half_at(image, 0), 3.984375f);
	EXPECT_EQ(half_at(image, 3), 65504.0f);
	EXPECT_EQ(half_at(image, 6), 0.0f);
	// a 7-pixel row starting 2 2 is flat pixels, not an encoded row
	std::string narrow = "#?RADIANCE\n\n-Y 1 +X 7\n" + std::string("\x02\x02\x00\x07", 4) + std::string(24, '\x80');
	ASSERT_TRUE(load_bytes(narrow, image)) << log.text;
	EXPECT_EQ(image.getWidth(), 7u);
	// 2.5 x 2^-129 is far below the smallest half
	EXPECT_EQ(half_at(image, 0), 0.0f);
	// The second pixel is (128 + 0.5) * 2^(128 - 136) = 128.5 / 256, which a half holds exactly.
	EXPECT_EQ(half_at(image, 3), 128.5f / 256.0f);
}

TEST(ImageStreamHDR, SavedFilesDecodeAlike) {
	ASSERT_TRUE(requireTool(Convert));
	// Rows 40 wide are run-length encoded, rows 7 wide fall under the 8-pixel minimum and are
	// written flat, and 300 gives a longer encoded row; the RGBf16 case feeds the saver half
	// input.
	struct Case { Format format; uint32_t width, height; } cases[] = {
		{ FormatRGBf32, 40, 5 }, { FormatRGBf16, 40, 5 }, { FormatRGBf32, 7, 3 }, { FormatRGBf32, 300, 2 },
	};
	TempDir dir;
	// A fixed seed makes the values, and so any failure, the same on every run.
	uint32_t state = 12345;
	for(const Case &c : cases) {
		SCOPED_TRACE(c.width);
		Image image;
		ASSERT_TRUE(image.create2D(c.format, c.width, c.height, true));
		std::vector<float> values(c.width * c.height * 3);
		for(size_t i = 0; i < values.size(); i++) {
			// A linear congruential step, wrapping modulo 2^32 through unsigned overflow.
			state = state * 1664525u + 1013904223u;
			// runs of equal values, black pixels and a spread of magnitudes
			float v = (float)(state >> 8) / 16777216.0f;
			// i / 3 is the pixel index: 4 of each 11 pixels are 0.25 in every channel, forming
			// runs, and each 17th pixel from the 5th is black; cubing then spreads magnitudes down
			// to about 2^-72.
			if((i / 3) % 11 < 4) v = 0.25f;
			if((i / 3) % 17 == 5) v = 0.0f;
			values[i] = v * v * v;
		}
		// Half input is rounded first and the rounded values are kept, so the raw file for
		// CheckScript holds exactly what the image holds.
		if(c.format == FormatRGBf16) {
			for(size_t i = 0; i < values.size(); i++) {
				float16_t h(values[i]);
				values[i] = h.get();
				memcpy(image.getData() + i * 2, &h.bits, 2);
			}
		} else {
			memcpy(image.getData(), values.data(), values.size() * 4);
		}
		std::string path = dir.file("out.hdr"), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		// The float32 values go to out.raw, from which CheckScript derives the RGBe bytes the
		// saved file must contain.
		ASSERT_TRUE(writeFile(raw, std::string((const char*)values.data(), values.size() * 4)));
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(c.width), std::to_string(c.height) });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		// Whatever format was saved, the loader gives RGBf16.
		EXPECT_EQ(loaded.getFormat(), FormatRGBf16);
		EXPECT_EQ(loaded.getSize(), image.getSize());
	}
	// black, and 1.0, 0.5, 0.25: the exact bytes of a flat row
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBf32, 2u, 1u));
	float pixels[6] = { 0.0f, 0.0f, 0.0f, 1.0f, 0.5f, 0.25f };
	memcpy(image.getData(), pixels, sizeof(pixels));
	Blob blob("small.hdr");
	ASSERT_TRUE(image.save(blob));
	// For 1.0, 0.5, 0.25 the largest is 1.0 = 0.5 * 2^1, so the scale is 0.5 * 255.999 = 127.9995,
	// the mantissas truncate to 127, 63 and 31, and the exponent is 1 + 128 = 129; black is
	// written as four zero bytes, and width 2 keeps the row flat.
	std::string expected = std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\nEXPOSURE=1.0\n\n-Y 1 +X 2\n") + std::string("\0\0\0\0\x7F\x3F\x1F\x81", 8);
	EXPECT_EQ(std::string((const char*)blob.getData(), blob.getSize()), expected);
}

TEST(ImageStreamHDR, DamagedFilesFail) {
	// The head declares a 9-wide row, so an encoded row must start 2 2 0 9 and each of its four
	// planes must add up to exactly 9 pixels.
	std::string head = "#?RADIANCE\n\n-Y 1 +X 9\n";
	// Several messages are given without their newline, so only that part of the line is checked;
	// both huge-size cases are refused in create() from the dimensions and the byte count, before
	// any row is read.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "empty", "", { "ImageStreamHDR::create(): can't read magic", "ImageStreamHDR::load(): can't create image\n" } },
		{ "other magic", "#?RADIANCEX\n\n-Y 1 +X 1\nabcd", { "ImageStreamHDR::create(): invalid magic \"#?RADIANCEX\"\n" } },
		{ "other format", "#?RADIANCE\nFORMAT=32-bit_rle_cmyk\n\n-Y 1 +X 1\nabcd", { "ImageStreamHDR::create(): unsupported format \"32-bit_rle_cmyk\"\n" } },
		{ "no resolution", "#?RADIANCE\n\n", { "ImageStreamHDR::create(): can't read dimension" } },
		{ "odd resolution", "#?RADIANCE\n\n-Z 1 +X 1\nabcd", { "ImageStreamHDR::create(): unsupported dimension -Z 1 +X 1\n" } },
		{ "negative size", "#?RADIANCE\n\n-Y -1 +X 1\nabcd", { "ImageStreamHDR::create(): unsupported dimension -Y -1 +X 1\n" } },
		{ "width bytes disagree", head + std::string("\x02\x02\x00\x08", 4) + std::string(40, '\x01'), { "ImageStreamHDR::load(): invalid scanline 2 2 0 8\n" } },
		{ "run past the row", head + std::string("\x02\x02\x00\x09\x8A\x01", 6) + std::string(40, '\x01'), { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "literals past the row", head + std::string("\x02\x02\x00\x09\x0A", 5) + std::string(40, '\x01'), { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "repeat past the row", head + std::string("\x05\x05\x05\x05\x01\x01\x01\x09", 8), { "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "cut encoded row", head + std::string("\x02\x02\x00\x09\x89\x01\x89", 7) + std::string(1, '\x02'), { "ImageStreamHDR::load(): can't read 0 scanline" } },
		{ "huge size from a tiny file", "#?RADIANCE\n\n-Y 100000 +X 100000\nabcdefgh", { "ImageStreamHDR::create(): can't read 100000x100000 image from 8 bytes\n" } },
		// a third repeat in a row would let a few bytes stand for a row of any length
		{ "three repeats in a row", "#?RADIANCE\n\n-Y 1 +X 70000\n" + std::string("\x05\x05\x05\x05\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01\x01", 16) + std::string(4, '\x07'),
			{ "ImageStreamHDR::load(): invalid run-length data\n" } },
		{ "rows wider than their bytes can repeat to", "#?RADIANCE\n\n-Y 2 +X 55555555\n" + std::string(100, '\x01'),
			{ "ImageStreamHDR::create(): can't read 55555555x2 image from 100 bytes\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		// at carries over from one search to the next, so the messages must appear in the listed
		// order.
		size_t at = 0;
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		// Each failure also ends with Image::load's own message naming the stream test.hdr.
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.hdr\" stream\n")) << text;
	}
	// a long format value is cut in the message
	LogCapture log;
	Image image;
	EXPECT_FALSE(load_bytes("#?RADIANCE\nFORMAT=" + std::string(5000, 'x') + "\n\n-Y 1 +X 1\nabcd", image));
	// Only the first 64 of the 5000 characters are quoted, followed directly by the closing quote.
	EXPECT_TRUE(log.contains("unsupported format \"" + std::string(64, 'x') + "\"\n")) << log.text.substr(0, 200);
}

TEST(ImageStreamHDR, RefusedImagesWriteNothing) {
	struct Case { Image::Type type; Format format; uint32_t layers; const char *message; } cases[] = {
		{ Image::TypeCube, FormatRGBf16, 1, "ImageStreamHDR::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRGBf32, 1, "ImageStreamHDR::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatRGBf16, 2, "ImageStreamHDR::save(): can't save 2D array image\n" },
		{ Image::Type2D, FormatRGBAf16, 1, "ImageStreamHDR::save(): can't save RGBAf16 image\n" },
		{ Image::Type2D, FormatRGBu8n, 1, "ImageStreamHDR::save(): can't save RGBu8n image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		// The type decides how Size(4, 4, 4) is used; a 2D image with 2 layers is an array,
		// refused like cube and 3D images, as are RGBAf16 and RGBu8n data.
		ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, 4), c.layers));
		LogCapture log;
		Blob blob("refused.hdr");
		EXPECT_FALSE(image.save(blob));
		// The blob stays empty, so a refused save writes nothing, not even a header.
		EXPECT_EQ(blob.getSize(), 0u);
		ASSERT_GE(log.messages.size(), 1u);
		// The first logged message must be the stream's own reason for refusing.
		EXPECT_EQ(log.messages[0].second, c.message);
	}
}

TEST(ImageStreamHDR, DamagedCopiesNeverCrash) {
	// Width 40 gives encoded rows and width 7 flat ones, so both row kinds get damaged.
	for(uint32_t width : { 40u, 7u }) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBf32, width, 3u));
		float *data = reinterpret_cast<float*>(image.getData());
		// (i / 7) % 5 * 0.3 gives runs of 7 equal floats cycling through 0, 0.3, 0.6, 0.9 and 1.2,
		// so encoded rows contain runs.
		for(size_t i = 0; i < width * 9; i++) data[i] = (float)((i / 7) % 5) * 0.3f;
		Blob blob("good.hdr");
		ASSERT_TRUE(image.save(blob));
		loadDamagedImages(std::string((const char*)blob.getData(), blob.getSize()), "damaged.hdr", 400);
	}
	// Old-style repeats: one pixel, a repeat of 43, then a second repeat in a row whose count 1 is
	// shifted by 8 to 256, giving 1 + 43 + 256 = 300 pixels.
	std::string repeats = "#?RADIANCE\n\n-Y 2 +X 300\n" + std::string("\x05\x05\x05\x80\x01\x01\x01\x2B\x01\x01\x01\x01", 12);
	// Appending the last 12 bytes again supplies the second row the header asks for.
	loadDamagedImages(repeats + repeats.substr(repeats.size() - 12), "damaged.hdr", 400);
}
