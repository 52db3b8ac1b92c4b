// PNG stream against outside tools: files made by PIL and ImageMagick load pixel-exact, files written here pass
// pngcheck and decode the same in PIL and ImageMagick; damaged files fail cleanly.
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
#include "imagestream/ImageStream.h"
#include "imagestream/ImageStreamPNG.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// requireTool checks this path, and both scripts call the same path directly, so a missing tool
// stops the suite instead of failing inside Python.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.png with PIL or ImageMagick and <name>.raw with the pixels a loader must give, little-endian,
// palettes and small depths expanded, transparency as alpha.
const char *const MakeScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
W, H = 13, 7
rng = np.random.default_rng(1234)
def u8(c): return rng.integers(0, 256, size=(H, W, c), dtype=np.uint8)
def u16(c): return rng.integers(0, 65536, size=(H, W, c), dtype=np.uint16)
def done(name, expected):
    expected.astype('<u2' if expected.dtype == np.uint16 else 'u1').tofile(f'{out}/{name}.raw')
def pil(name, im, expected, **kw):
    im.save(f'{out}/{name}.png', **kw)
    done(name, expected)
def magick(name, raw, kind, prefix, *extra):
    raw.astype('>u2').tofile(f'{out}/{name}.in')
    subprocess.run(['/usr/bin/convert', '-size', f'{W}x{H}', '-depth', '16', '-endian', 'MSB', f'{kind}:{out}/{name}.in',
        *extra, f'{prefix}:{out}/{name}.png'], check=True)
    done(name, raw)

a = u8(1); pil('grey8', Image.fromarray(a[:, :, 0], 'L'), a)
a = u8(2); pil('greyalpha8', Image.fromarray(a, 'LA'), a)
a = u8(3); pil('rgb8', Image.fromarray(a, 'RGB'), a)
a = u8(4); pil('rgba8', Image.fromarray(a, 'RGBA'), a)
a = u16(1); a[0, 0, 0] = 0x1234; pil('grey16', Image.fromarray(a[:, :, 0], 'I;16'), a)
magick('rgb16', u16(3), 'rgb', 'PNG48')
magick('rgba16', u16(4), 'rgba', 'PNG64')
magick('rgba16i', u16(4), 'rgba', 'PNG64', '-interlace', 'PNG')

pal = rng.integers(0, 256, size=(16, 3), dtype=np.uint8)
idx = rng.integers(0, 16, size=(H, W), dtype=np.uint8)
def palette(name, alpha=None, **kw):
    im = Image.fromarray(idx, 'P'); im.putpalette(pal.flatten().tolist())
    if alpha is None:
        pil(name, im, pal[idx], **kw)
    else:
        pil(name, im, np.concatenate([pal[idx], alpha[idx][:, :, None]], axis=2), transparency=bytes(alpha.tolist()), **kw)
palette('palette8')
palette('palette4', bits=4)
palette('palettetrns', rng.integers(0, 256, size=16, dtype=np.uint8))

bits = rng.integers(0, 2, size=(H, W), dtype=np.uint8)
pil('grey1', Image.fromarray(bits * 255, 'L').convert('1'), (bits * 255)[:, :, None])
a = u8(1); a[2, 3, 0] = 77
pil('greytrns', Image.fromarray(a[:, :, 0], 'L'), np.concatenate([a, np.where(a == 77, 0, 255).astype(np.uint8)], axis=2), transparency=77)
a = u8(3); a[1, 1] = (10, 20, 30)
hit = np.all(a == (10, 20, 30), axis=2)
pil('rgbtrns', Image.fromarray(a, 'RGB'), np.concatenate([a, np.where(hit, 0, 255).astype(np.uint8)[:, :, None]], axis=2), transparency=(10, 20, 30))

# the interlaced twin of a file ImageMagick wrote plainly
subprocess.run(['/usr/bin/convert', f'{out}/rgba8.png', '-interlace', 'PNG', f'PNG32:{out}/rgba8i.png'], check=True)
done('rgba8i', np.fromfile(f'{out}/rgba8.raw', dtype=np.uint8))
print('ok')
)PY";

// Checks a PNG written here against the image's own pixels (<raw>, little-endian) with PIL and ImageMagick.
const char *const CheckScript = R"PY(
import subprocess, sys
import numpy as np
from PIL import Image
png, raw, channels, depth, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
expected = np.fromfile(raw, dtype='<u2' if depth == 16 else 'u1').reshape(H, W, channels)
im = Image.open(png)
assert im.size == (W, H), im.size
got = np.array(im)
if depth == 8:
    assert im.mode == ['L', 'LA', 'RGB', 'RGBA'][channels - 1], im.mode
    assert np.array_equal(got.reshape(H, W, channels), expected), 'PIL pixels differ'
elif channels == 1:
    assert im.mode in ('I', 'I;16'), im.mode
    assert np.array_equal(got.reshape(H, W, 1).astype(np.uint32), expected.astype(np.uint32)), 'PIL 16-bit pixels differ'
else:
    # PIL keeps the high byte of 16-bit colour samples, and opens grey with alpha as RGBA
    high = (expected >> 8).astype(np.uint8)
    if channels == 2:
        assert im.mode == 'RGBA', im.mode
        high = np.concatenate([np.repeat(high[:, :, :1], 3, axis=2), high[:, :, 1:]], axis=2)
    assert np.array_equal(got, high), 'PIL high bytes differ'
data = subprocess.run(['/usr/bin/convert', png, '-depth', '16', '-endian', 'MSB', 'rgba:-'], check=True, capture_output=True).stdout
rgba = np.frombuffer(data, dtype='>u2').reshape(H, W, 4).astype(np.uint32)
wide = expected.astype(np.uint32) * (257 if depth == 8 else 1)
colour = wide[:, :, :3] if channels >= 3 else np.repeat(wide[:, :, :1], 3, axis=2)
alpha = wide[:, :, channels - 1] if channels in (2, 4) else np.full((H, W), 65535)
assert np.array_equal(rgba[:, :, :3], colour), 'ImageMagick colour differs'
assert np.array_equal(rgba[:, :, 3], alpha), 'ImageMagick alpha differs'
print('ok')
)PY";

// a PNG file of the given chunks (hex data; IDAT holds the scanlines to compress) after the signature, each with its CRC
std::string make_png(const std::vector<std::pair<std::string, std::string>> &chunks, bool good_crc = true) {
	// The script takes chunk names and hex data in pairs, with "good" or "bad" last; its loop
	// stops before that flag. IDAT data is zlib-compressed before its length and CRC are taken.
	// "bad" flips one CRC bit of the tEXt chunk only. The result goes out as hex, so stdout stays
	// text.
	std::string script = R"PY(
import sys, struct, zlib
out = b'\x89PNG\r\n\x1a\n'
args = sys.argv[1:]
for i in range(0, len(args) - 1, 2):
    kind, data = args[i].encode(), bytes.fromhex(args[i + 1])
    if kind == b'IDAT': data = zlib.compress(data)
    crc = zlib.crc32(kind + data)
    if args[-1] == 'bad' and kind == b'tEXt': crc ^= 1
    out += struct.pack('>I', len(data)) + kind + data + struct.pack('>I', crc)
sys.stdout.write(out.hex())
)PY";
	std::vector<std::string> args;
	for(const auto &chunk : chunks) {
		args.push_back(chunk.first);
		args.push_back(chunk.second);
	}
	// The flag always goes last, where the script reads it as args[-1].
	args.push_back(good_crc ? "good" : "bad");
	std::string hex = runPython(script, args).out;
	std::string ret;
	// Decodes two hex digits at a time back into bytes; a lone trailing character would be
	// ignored.
	for(size_t i = 0; i + 1 < hex.size(); i += 2) ret.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
	return ret;
}

// Lower-case hex, high nibble first, which bytes.fromhex in make_png accepts; for example, byte
// 0x4A becomes "4a".
std::string hex_of(const std::string &bytes) {
	static const char digits[] = "0123456789abcdef";
	std::string ret;
	for(unsigned char c : bytes) {
		ret.push_back(digits[c >> 4]);
		ret.push_back(digits[c & 15]);
	}
	return ret;
}

// IHDR data: size, depth, colour type, compression, filter, interlace
std::string ihdr(uint32_t width, uint32_t height, uint8_t depth, uint8_t color) {
	// 13 bytes: width and height big-endian, then depth and colour type, then three zero bytes for
	// compression, filter and interlace. The initializer-list string keeps those zero chars.
	return be32(width) + be32(height) + std::string({ (char)depth, (char)color, 0, 0, 0 });
}

} // namespace

// The outside tools write their files once for the whole suite into one shared temporary
// directory.
class ImageStreamPNGFiles : public ::testing::Test {
protected:
	static void SetUpTestSuite() {
		// The directory is made before the tool check, so TearDownTestSuite deletes it whichever
		// assertion stops the setup.
		dir = new TempDir();
		ASSERT_TRUE(requireTool(Convert));
		// The directory path is argv[1] for the script, which writes every .png and .raw pair
		// there.
		CommandResult result = runPython(MakeScript, { dir->path() });
		ASSERT_EQ(result.out, "ok\n") << result.err;
	}
	static void TearDownTestSuite() {
		delete dir;
		dir = nullptr;
	}
	static TempDir *dir;
};

// The out-of-class definition the static member needs, starting null until SetUpTestSuite runs.
TempDir *ImageStreamPNGFiles::dir = nullptr;

TEST_F(ImageStreamPNGFiles, OutsideFilesLoadPixelExact) {
	// Palette files come out as RGB, or as RGBA when they carry transparency. grey1 expands to
	// Ru8n samples of 0 or 255. greytrns and rgbtrns gain an alpha channel that is 0 only where
	// the transparent value matched.
	struct Case { const char *name; Format format; } cases[] = {
		{ "grey8", FormatRu8n }, { "greyalpha8", FormatRGu8n }, { "rgb8", FormatRGBu8n }, { "rgba8", FormatRGBAu8n },
		{ "grey16", FormatRu16n }, { "rgb16", FormatRGBu16n }, { "rgba16", FormatRGBAu16n }, { "rgba16i", FormatRGBAu16n },
		{ "palette8", FormatRGBu8n }, { "palette4", FormatRGBu8n }, { "palettetrns", FormatRGBAu8n },
		{ "grey1", FormatRu8n }, { "greytrns", FormatRGu8n }, { "rgbtrns", FormatRGBAu8n }, { "rgba8i", FormatRGBAu8n },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string path = dir->file(std::string(c.name) + ".png");
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(image.getType(), Image::Type2D);
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		// The script writes every image at W, H = 13, 7.
		EXPECT_EQ(image.getSize(), Size(13, 7, 1));
		EXPECT_EQ(image.getMipmaps(), 1u);
		// The .raw bytes are little-endian with every expansion already applied, so equality means
		// pixel-exact loading.
		EXPECT_EQ(imageBytes(image), fileBytes(dir->file(std::string(c.name) + ".raw")));
		Image header;
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_FALSE(header.hasData());
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(log.text, "");
	}
	// the twins really differ in their interlace byte
	EXPECT_EQ(readFile(dir->file("rgba8i.png"))[28], 1);
	// Byte 28 is the interlace byte. The 8 signature bytes and the IHDR length and type words put
	// IHDR data at 16. Width, height, depth, colour type, compression and filter take the next 12
	// bytes.
	EXPECT_EQ(readFile(dir->file("rgba16i.png"))[28], 1);
	EXPECT_EQ(readFile(dir->file("rgba8.png"))[28], 0);
}

TEST_F(ImageStreamPNGFiles, SixteenBitSamplesAreLittleEndianInMemory) {
	Image image;
	ASSERT_TRUE(image.load(dir->file("grey16.png").c_str()));
	// The script set pixel (0, 0) of grey16 to 0x1234, so memory holds its low byte first.
	EXPECT_EQ(image.getData()[0], 0x34);
	EXPECT_EQ(image.getData()[1], 0x12);
	// and the file holds them most significant byte first
	Blob blob("grey16.png");
	ASSERT_TRUE(image.save(blob));
	Image reloaded;
	// Rewinds the blob so load reads from the signature that save wrote first.
	blob.seek(0);
	ASSERT_TRUE(reloaded.load(blob));
	EXPECT_EQ(imageBytes(reloaded), imageBytes(image));
}

TEST_F(ImageStreamPNGFiles, DamagedFilesFail) {
	std::string good = readFile(dir->file("rgb8.png"));
	// A sanity bound so the offsets below fall inside the file.
	ASSERT_GT(good.size(), 100u);
	// the IDAT chunk's data starts after its 8-byte head, past the signature and IHDR
	size_t idat = good.find("IDAT");
	ASSERT_NE(idat, std::string::npos);
	std::string flipped = good;
	// idat is the offset of the chunk type name, so data starts at idat + 4, and idat + 10 is the
	// seventh byte of the compressed stream. XOR with 0x55 changes four of its bits.
	flipped[idat + 10] ^= 0x55;
	// Worked: 20 bytes is the 8-byte signature, the 8-byte IHDR head and 4 bytes of width.
	// Dropping the last 6 bytes cuts into the 12-byte IEND chunk.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "empty", "", { "ImageStreamPNG::load(): can't read signature" } },
		{ "not a png", std::string("\x89PNX\r\n\x1a\n", 8) + good.substr(8), { "ImageStreamPNG::load(): invalid signature 0x89504e58\n" } },
		{ "cut in the header", good.substr(0, 20), { "ImageStreamPNG::error(): read error\n", "ImageStreamPNG::load(): can't load image\n" } },
		{ "cut in the data", good.substr(0, idat + 20), { "ImageStreamPNG::error(): read error\n", "ImageStreamPNG::load(): can't load image\n" } },
		{ "cut before the end", good.substr(0, good.size() - 6), { "ImageStreamPNG::error(): read error\n", "ImageStreamPNG::load(): can't load image\n" } },
		// the data is inflated before its CRC is seen, so libpng names whichever fault it meets first
		{ "damaged data", flipped, { "ImageStreamPNG::error(): IDAT: ", "ImageStreamPNG::load(): can't load image\n" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		// The Blob reads straight from the test's bytes. Its name is the one the outer failure
		// message quotes.
		Blob blob((const unsigned char*)c.bytes.data(), c.bytes.size(), "damaged.png");
		Image image;
		EXPECT_FALSE(image.load(blob));
		// A failed load must leave the image not created, not half-filled.
		EXPECT_FALSE(image.isCreated());
		std::string text = log.text;
		size_t at = 0;
		// Searches run forward from the previous hit, so the inner error must come before the
		// outer one.
		for(const std::string &message : c.messages) {
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		EXPECT_TRUE(log.contains("Image::load(): can't load \"damaged.png\" stream\n")) << text;
	}
	LogCapture log;
	// info() meets the same bad signature but logs its own info() message, checked separately from
	// load's.
	Blob blob((const unsigned char*)"\x89PNX\r\n\x1a\n", 8, "x.png");
	Image image;
	EXPECT_FALSE(image.info(blob));
	EXPECT_TRUE(log.contains("ImageStreamPNG::info(): invalid signature\n")) << log.text;
}

TEST(ImageStreamPNG, SavedFilesPassPngcheckAndDecodeAlike) {
	// Both tools are needed, pngcheck for validity and ImageMagick inside CheckScript.
	ASSERT_TRUE(requireTool("pngcheck"));
	ASSERT_TRUE(requireTool(Convert));
	// channels and depth tell CheckScript how to shape the .raw bytes. The unnormalised formats
	// Ru8 and RGBAu16 are written the same as their normalised twins.
	struct Case { Format format; uint32_t channels; uint32_t depth; } cases[] = {
		{ FormatRu8n, 1, 8 }, { FormatRGu8n, 2, 8 }, { FormatRGBu8n, 3, 8 }, { FormatRGBAu8n, 4, 8 },
		{ FormatRu16n, 1, 16 }, { FormatRGu16n, 2, 16 }, { FormatRGBu16n, 3, 16 }, { FormatRGBAu16n, 4, 16 },
		{ FormatRu8, 1, 8 }, { FormatRGBAu16, 4, 16 },
	};
	TempDir dir;
	uint32_t seed = 0;
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image;
		// A mip chain is created on purpose; raw holds only level 0's getMipmapSize(0, 1) bytes,
		// the part that goes into the PNG.
		ASSERT_TRUE(image.create2D(c.format, 11, 6, true));
		fillImage(image, ++seed);
		std::string png = dir.file("out.png"), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(png.c_str()));
		ASSERT_TRUE(writeFile(raw, std::string((const char*)image.getData(), image.getMipmapSize(0, 1))));
		CommandResult check = run({ "pngcheck", png });
		// pngcheck exits 0 only for a valid file; its output is printed otherwise.
		EXPECT_EQ(check.status, 0) << check.out << check.err;
		CommandResult decoded = runPython(CheckScript, { png, raw, std::to_string(c.channels), std::to_string(c.depth), "11", "6" });
		EXPECT_EQ(decoded.out, "ok\n") << decoded.err;
		// level 0 only goes out, and nothing comes back as a chain
		Image loaded;
		ASSERT_TRUE(loaded.load(png.c_str()));
		// Loading the saved file gives one level, even though the source image had a chain.
		EXPECT_EQ(loaded.getMipmaps(), 1u);
		EXPECT_EQ(imageBytes(loaded), imageBytes(image));
	}
	// unnormalised and normalised twins write the same bytes
	Image norm, plain;
	ASSERT_TRUE(norm.create2D(FormatRGBAu8n, 5, 5, false));
	fillImage(norm, 99);
	// Assigning copies the pixels, and setFormat then relabels only the copy, so both images hold
	// the same bytes under different formats.
	plain = norm;
	plain.setFormat(FormatRGBAu8);
	Blob a("a.png"), b("b.png");
	ASSERT_TRUE(norm.save(a));
	ASSERT_TRUE(plain.save(b));
	ASSERT_EQ(a.getSize(), b.getSize());
	// Equal sizes are asserted first, so memcmp never reads past the shorter blob.
	EXPECT_EQ(memcmp(a.getData(), b.getData(), a.getSize()), 0);
}

TEST(ImageStreamPNG, RefusedImagesWriteNothing) {
	struct Case { Image::Type type; Format format; uint32_t layers; const char *message; } cases[] = {
		{ Image::TypeCube, FormatRGBAu8n, 1, "ImageStreamPNG::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRGBAu8n, 1, "ImageStreamPNG::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatRGBAu8n, 4, "ImageStreamPNG::save(): can't save 2D array image\n" },
		{ Image::Type2D, FormatRf32, 1, "ImageStreamPNG::save(): can't save Rf32 image\n" },
		{ Image::Type2D, FormatRGBAu8ns, 1, "ImageStreamPNG::save(): can't save RGBAu8ns image\n" },
		{ Image::Type2D, FormatBGRAu8n, 1, "ImageStreamPNG::save(): can't save BGRAu8n image\n" },
		{ Image::Type2D, FormatRGBAi8n, 1, "ImageStreamPNG::save(): can't save RGBAi8n image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		// Size(4, 4, 4) serves every type; the cube, 3D and array cases are refused for their
		// shape, the others for their format.
		ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, 4), c.layers));
		LogCapture log;
		Blob blob("refused.png");
		EXPECT_FALSE(image.save(blob));
		EXPECT_EQ(blob.getSize(), 0u);
		// The refusal must be the first thing logged, before any other message the save might add.
		ASSERT_GE(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, c.message);
	}
}

TEST(ImageStreamPNG, WarningsAndOversizedHeaders) {
	{
		LogCapture log;
		// Called directly with no png struct. The known sRGB profile text is dropped without a log
		// entry, while any other text is logged once at Warning with the prefix shown.
		ImageStreamPNG::warning_fn(nullptr, "iCCP: known incorrect sRGB profile");
		EXPECT_TRUE(log.messages.empty());
		ImageStreamPNG::warning_fn(nullptr, "something odd");
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].first, Log::Warning);
		EXPECT_EQ(log.messages[0].second, "ImageStreamPNG::warning(): something odd\n");
	}
	// one grey pixel: a damaged ancillary chunk only warns and the load goes on
	std::string idat = "0000";
	// false makes the script break only the tEXt CRC, leaving IHDR, IDAT and IEND sound.
	std::string ok_png = make_png({ { "IHDR", hex_of(ihdr(1, 1, 8, 0)) }, { "tEXt", hex_of(std::string("Comment\0hi", 10)) },
		{ "IDAT", idat }, { "IEND", "" } }, false);
	{
		LogCapture log;
		Blob blob((const unsigned char*)ok_png.data(), ok_png.size());
		Image image;
		EXPECT_TRUE(image.load(blob)) << log.text;
		EXPECT_EQ(image.getFormat(), FormatRu8n);
		ASSERT_EQ(log.messages.size(), 1u) << log.text;
		EXPECT_EQ(log.messages[0].first, Log::Warning);
		// rfind from position 0 returning 0 checks that the warning starts with this prefix,
		// whatever libpng adds after it.
		EXPECT_EQ(log.messages[0].second.rfind("ImageStreamPNG::warning(): tEXt: CRC error", 0), 0u) << log.text;
	}
	// a tiny file claiming a huge image is refused before memory is taken; its header alone still reads
	std::string huge = make_png({ { "IHDR", hex_of(ihdr(1000000, 1000000, 16, 6)) }, { "IDAT", idat }, { "IEND", "" } });
	{
		LogCapture log;
		Blob blob((const unsigned char*)huge.data(), huge.size());
		Image image;
		EXPECT_FALSE(image.load(blob));
		EXPECT_TRUE(log.contains("ImageStreamPNG::create(): can't read 1000000x1000000 image from")) << log.text;
		EXPECT_TRUE(log.contains("ImageStreamPNG::load(): can't create image\n")) << log.text;
		// Rewound so info() reads the header from the start after the failed load.
		blob.seek(0);
		EXPECT_TRUE(image.info(blob)) << log.text;
		// info() still reports the huge size and the format from the header, since it takes no
		// pixel memory.
		EXPECT_EQ(image.getDescription(), String("2D RGBAu16n 1000000x1000000"));
	}
}
