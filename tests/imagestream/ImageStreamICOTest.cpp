// ICO stream against outside tools: icons made by PIL (PNG and bitmap entries) and ImageMagick load as PIL decodes
// them, the largest and deepest entry is chosen, icons and cursors written here open in PIL; damaged files fail.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/ImageBytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// The scripts call this path themselves, so this constant and the path inside them must name the
// same program.
const char *const Convert = "/usr/bin/convert";

// Writes <name>.ico with PIL or ImageMagick and <name>.raw with the RGBA pixels PIL decodes from it.
const char *const MakeScript = R"PY(
import subprocess, sys, struct, io
import numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(23)
a = rng.integers(0, 256, size=(32, 32, 4), dtype=np.uint8)
a[:, :, 3] = rng.integers(0, 2, size=(32, 32)) * 255
def done(name, expected):
    got = np.array(Image.open(f'{out}/{name}.ico').convert('RGBA'))
    assert np.array_equal(got, expected), name
    got.tofile(f'{out}/{name}.raw')
Image.fromarray(a, 'RGBA').save(f'{out}/src.png')
Image.fromarray(a, 'RGBA').save(f'{out}/pilpng.ico', sizes=[(16, 16), (32, 32)]); done('pilpng', a)
Image.fromarray(a, 'RGBA').save(f'{out}/pilbmp.ico', sizes=[(32, 32)], bitmap_format='bmp'); done('pilbmp', a)
subprocess.run(['/usr/bin/convert', f'{out}/src.png', f'{out}/magick.ico'], check=True); done('magick', a)
# entries of other sizes and depths around one picture, each its own PNG
def png(w, h, value):
    b = io.BytesIO(); Image.new('RGBA', (w, h), value).save(b, 'PNG'); return b.getvalue()
def icon(name, entries, kind=1):
    head = struct.pack('<HHH', 0, kind, len(entries))
    offset, body = 6 + 16 * len(entries), b''
    for w, h, bits, data in entries:
        head += struct.pack('<BBBBHHII', w % 256, h % 256, 0, 0, 1, bits, len(data), offset + len(body))
        body += data
    open(f'{out}/{name}.ico', 'wb').write(head + body)
icon('larger', [(16, 16, 32, png(16, 16, (1, 2, 3, 4))), (32, 32, 8, png(32, 32, (5, 6, 7, 8)))])
icon('deeper', [(32, 32, 8, png(32, 32, (1, 2, 3, 4))), (32, 32, 32, png(32, 32, (5, 6, 7, 8)))])
icon('equal', [(32, 32, 32, png(32, 32, (1, 2, 3, 4))), (32, 32, 32, png(32, 32, (5, 6, 7, 8)))])
icon('big', [(256, 256, 32, png(256, 256, (9, 8, 7, 6)))], 2)
print('ok')
)PY";

// Opens an icon written here with PIL and compares its pixels; prints the type word of the header.
const char *const CheckScript = R"PY(
import sys, struct
import numpy as np
from PIL import Image
path, raw, W, H = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
expected = np.fromfile(raw, dtype='u1').reshape(H, W, 4)
data = open(path, 'rb').read()
im = Image.open(path) if data[2] == 1 else Image.open(__import__('io').BytesIO(data[:2] + b'\x01' + data[3:]))
assert im.size == (W, H), im.size
assert np.array_equal(np.array(im.convert('RGBA')), expected), 'PIL pixels differ'
print(data[2])
)PY";

// An icon header with one entry.
std::string icon(uint32_t type, uint8_t size, uint32_t data_size, uint32_t offset) {
	// Six-byte directory header (reserved 0, `type`, one entry), then the 16-byte entry: width and
	// height bytes both `size`, no palette count, reserved 0, one plane, 32 bits, the data's byte
	// size and its offset. With offset 22 (6 + 16) the entry's data follows the directory at once,
	// as in icon(1, 4, size, 22) + png.
	return le16(0) + le16(type) + le16(1) + std::string({ (char)size, (char)size, 0, 0 }) + le16(1) + le16(32) + le32(data_size) + le32(offset);
}

// The "test.ico" name is what the failure messages in DamagedFilesFail quote.
bool load_bytes(const std::string &bytes, Image &image) { return loadImageBytes(bytes, image, "test.ico"); }

} // namespace

TEST(ImageStreamICO, OutsideFilesLoadPixelExact) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	CommandResult result = runPython(MakeScript, { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// Each of the three files holds the same 32x32 picture, written by a different tool; the .raw
	// beside each is what PIL decodes from it.
	for(const char *name : { "pilpng", "pilbmp", "magick" }) {
		SCOPED_TRACE(name);
		std::string path = dir.file(std::string(name) + ".ico");
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(image.getFormat(), FormatRGBAu8n);
		EXPECT_EQ(image.getSize(), Size(32, 32, 1));
		// The loaded RGBA bytes must match PIL's decoding byte for byte, which also covers binary
		// alpha coming out as 0 or 255.
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(std::string(name) + ".raw")));
		Image header;
		ASSERT_TRUE(header.info(path.c_str()));
		EXPECT_EQ(header.getDescription(), String("2D RGBAu8n 32x32"));
		// a nameless stream is known by its magic
		std::string bytes = readFile(path);
		// No name is given to this Blob, so the reader has only the leading bytes to go by.
		Blob blob((const unsigned char*)bytes.data(), bytes.size());
		Image by_magic;
		ASSERT_TRUE(by_magic.load(blob));
		EXPECT_EQ(imageBytes(by_magic), imageBytes(image));
		// One capture spans the file load, the info and the magic load, so none of them may log
		// anything.
		EXPECT_EQ(log.text, "");
	}
	// the bitmap entries really are bitmaps, twice as tall as the icon
	EXPECT_EQ(readFile(dir.file("pilbmp.ico")).substr(22, 4), le32(40));
	// Offset 22 is where the only entry's data starts; skipping the bitmap header's size and width
	// fields lands on its height, 64 for a 32-pixel icon because colour rows and mask rows are
	// counted together.
	EXPECT_EQ(readFile(dir.file("magick.ico")).substr(22 + 8, 4), le32(64));

	// the largest entry wins over a deeper one, the deepest of equal size, and the last of equal ones
	struct Case { const char *name; uint32_t size; std::vector<uint8_t> pixel; } cases[] = {
		{ "larger", 32, { 5, 6, 7, 8 } }, { "deeper", 32, { 5, 6, 7, 8 } }, { "equal", 32, { 5, 6, 7, 8 } }, { "big", 256, { 9, 8, 7, 6 } },
	};
	// Worked choices: "larger" holds 16x16 at 32 bits and 32x32 at 8 bits, and the 32x32 wins;
	// "deeper" holds two 32x32 entries of 8 and 32 bits, and the 32-bit one wins; "equal" takes
	// its second entry; "big" stores its width as 0 (256 % 256) in a type-2 directory and must
	// still come out 256 wide.
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(dir.file(std::string(c.name) + ".ico").c_str())) << log.text;
		EXPECT_EQ(image.getSize(), Size(c.size, c.size, 1));
		// Every entry is filled with one colour, so the first pixel's four bytes name the entry
		// that was chosen.
		EXPECT_EQ(std::vector<uint8_t>(image.getData(), image.getData() + 4), c.pixel);
	}
}

// Bitmap entries with a transparency mask (data/ico/make.sh): info tells the format load makes, the colour is what
// ImageMagick and PIL read, and the mask is not applied, so palette and 24-bit icons are RGB; 32-bit icons keep the
// alpha of their data, which when all 0 means none. PNG entries keep their own format.
TEST(ImageStreamICO, MaskedIconsInfoAsTheyLoad) {
	// How the alpha byte of the expected pixels is made: None adds no alpha byte, Data copies it
	// from the reference .rgba, Opaque writes 255 because an all-zero alpha channel counts as
	// none.
	enum Alpha { None, Data, Opaque };
	struct Case { const char *name; Format format; Alpha alpha; } cases[] = {
		{ "im_p1", FormatRGBu8n, None }, { "im_p4", FormatRGBu8n, None }, { "im_p8", FormatRGBu8n, None }, { "b24", FormatRGBu8n, None },
		{ "im_b32", FormatRGBAu8n, Data }, { "b32_zero_alpha", FormatRGBAu8n, Opaque }, { "pil_grey_png", FormatRu8n, None },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string base = sourcePath(std::string("imagestream/data/ico/") + c.name);
		std::string path = base + ".ico", rgba = readFile(base + ".rgba");
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		EXPECT_EQ(getFormatName(image.getFormat()), std::string(getFormatName(c.format)));
		// Every fixture in data/ico is 12x10.
		EXPECT_EQ(image.getSize(), Size(12, 10, 1));
		Image header;
		ASSERT_TRUE(header.info(path.c_str())) << log.text;
		// The header read must describe the same format and size as the load while allocating no
		// pixels.
		EXPECT_EQ(std::string(header.getDescription().get()), std::string(image.getDescription().get()));
		EXPECT_FALSE(header.hasData());
		// the same from memory, known by the magic
		std::string bytes = readFile(path);
		Blob blob((const unsigned char*)bytes.data(), bytes.size());
		// This Blob is nameless, so the ICO reader must be chosen from the leading bytes.
		ASSERT_TRUE(header.info(blob)) << log.text;
		EXPECT_EQ(std::string(header.getDescription().get()), std::string(image.getDescription().get()));
		// The reference holds four bytes per pixel; the expected data keeps as many of them as the
		// format has. For FormatRu8n (one component) only the first byte of each quad is kept; for
		// RGB the first three; for RGBA three plus the alpha chosen by the case.
		uint32_t components = getFormatComponents(c.format);
		std::string expected;
		for(size_t i = 0; i < rgba.size(); i += 4) {
			expected.append(rgba, i, components == 4 ? 3 : components);
			if(c.alpha == Data) expected += rgba[i + 3];
			if(c.alpha == Opaque) expected += '\xff';
		}
		// The whole expected buffer must equal the loaded pixels, not just their count.
		EXPECT_TRUE(imageBytes(image) == std::vector<uint8_t>(expected.begin(), expected.end()));
		EXPECT_EQ(log.text, "");
	}
	// a PNG entry keeps its own size, whatever the directory says
	Image picture;
	ASSERT_TRUE(picture.create2D(FormatRGBAu8n, 6u, 6u));
	fillImage(picture, 3);
	Blob png("inner.png");
	ASSERT_TRUE(picture.save(png));
	// The directory claims a 4x4 entry, but the embedded PNG is 6x6; the load and the header read
	// below must both report 6x6.
	std::string bytes = icon(1, 4, (uint32_t)png.getSize(), 22) + std::string((const char*)png.getData(), png.getSize());
	Image image, header;
	ASSERT_TRUE(load_bytes(bytes, image));
	EXPECT_EQ(imageBytes(image), imageBytes(picture));
	Blob blob((const unsigned char*)bytes.data(), bytes.size(), "test.ico");
	ASSERT_TRUE(header.info(blob));
	EXPECT_EQ(std::string(header.getDescription().get()), "2D RGBAu8n 6x6");
}

// An entry whose byte size runs past the end of the file (by a little, or up to the largest size) loads from the
// bytes that are there, as PIL reads it, and its header reads as it loads.
TEST(ImageStreamICO, EntriesSizedPastTheEndLoadWhatIsThere) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	CommandResult result = runPython(R"PY(
import struct, subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
a = np.random.default_rng(5).integers(0, 256, size=(16, 16, 4), dtype=np.uint8)
a[:, :, 3] = np.where(a[:, :, 3] > 127, 255, 0)
Image.fromarray(a, 'RGBA').save(f'{out}/src.png')
Image.fromarray(a, 'RGBA').save(f'{out}/png.ico', sizes=[(16, 16)])
Image.fromarray(a, 'RGBA').save(f'{out}/bmp.ico', sizes=[(16, 16)], bitmap_format='bmp')
subprocess.run(['/usr/bin/convert', f'{out}/src.png', f'{out}/magick.ico'], check=True)
for name in ('png', 'bmp', 'magick'):
    data = bytearray(open(f'{out}/{name}.ico', 'rb').read())
    assert struct.unpack_from('<H', data, 4)[0] == 1
    size = struct.unpack_from('<I', data, 14)[0]
    for over, claim in (('over', size + 4096), ('huge', 0xffffffff)):
        struct.pack_into('<I', data, 14, claim)
        path = f'{out}/{name}_{over}.ico'
        open(path, 'wb').write(data)
        got = np.array(Image.open(path).convert('RGBA'))
        assert got.shape == (16, 16, 4), got.shape
        assert np.array_equal(got, np.array(Image.open(f'{out}/{name}.ico').convert('RGBA'))), path
        got.tofile(f'{out}/{name}_{over}.raw')
print('ok')
)PY", { dir.path() });
	ASSERT_EQ(result.out, "ok\n") << result.err;
	// For each tool's icon, "over" claims 4096 bytes past the real size and "huge" claims
	// 0xffffffff; PIL decodes both the same as the intact file.
	for(const char *name : { "png_over", "png_huge", "bmp_over", "bmp_huge", "magick_over", "magick_huge" }) {
		SCOPED_TRACE(name);
		std::string path = dir.file(std::string(name) + ".ico");
		LogCapture log;
		Image image, header;
		// The header read must succeed too, not only the load.
		EXPECT_TRUE(header.info(path.c_str())) << log.text;
		EXPECT_TRUE(image.load(path.c_str())) << log.text;
		// An EXPECT failure doesn't stop the test, so an image left without data is skipped rather
		// than compared.
		if(!image.hasData()) continue;
		EXPECT_EQ(header.getDescription(), image.getDescription());
		EXPECT_EQ(image.getFormat(), FormatRGBAu8n);
		EXPECT_EQ(imageBytes(image), fileBytes(dir.file(std::string(name) + ".raw")));
		EXPECT_EQ(log.text, "");
	}
}

// A file cut inside an entry's colour rows fails, as PIL refuses it, instead of loading with the missing rows zero;
// one cut inside the transparency mask alone still holds every colour row and loads them as the whole icon's.
TEST(ImageStreamICO, EntriesCutInTheirRowsFail) {
	ASSERT_TRUE(requireTool(Convert));
	TempDir dir;
	CommandResult result = runPython(R"PY(
import struct, subprocess, sys
import numpy as np
from PIL import Image
out = sys.argv[1]
a = np.random.default_rng(8).integers(0, 256, size=(32, 32, 4), dtype=np.uint8)
a[:, :, 3] = np.where(a[:, :, 3] > 127, 255, 0)
Image.fromarray(a, 'RGBA').save(f'{out}/src.png')
Image.fromarray(a, 'RGBA').save(f'{out}/bmp.ico', sizes=[(32, 32)], bitmap_format='bmp')
subprocess.run(['/usr/bin/convert', f'{out}/src.png', f'{out}/magick.ico'], check=True)
subprocess.run(['/usr/bin/convert', f'{out}/src.png', '-colors', '16', f'{out}/magick4.ico'], check=True)
lines = []
for name in ('bmp', 'magick', 'magick4'):
    data = open(f'{out}/{name}.ico', 'rb').read()
    assert struct.unpack_from('<H', data, 4)[0] == 1
    size, offset = struct.unpack_from('<II', data, 14)
    assert offset + size == len(data)
    header, bits = struct.unpack_from('<I', data, offset)[0], struct.unpack_from('<H', data, offset + 14)[0]
    colours = (1 << bits) * 4 if bits <= 8 else 0
    rows = offset + header + colours + (bits * 32 + 31) // 32 * 4 * 32
    mask = len(data) - rows
    assert mask in (0, 128), mask
    cuts = [('last', len(data) - mask - 1), ('half', offset + size // 2), ('header', offset + 20)]
    if mask: cuts.append(('mask', len(data) - 1))
    for cut, at in cuts:
        path = f'{out}/{name}_{cut}.ico'
        open(path, 'wb').write(data[:at])
        if cut != 'mask':
            try:
                Image.open(path).convert('RGBA')
                assert False, path
            except (OSError, ValueError):
                pass
        np.array(Image.open(f'{out}/{name}.ico').convert('RGBA')).tofile(f'{out}/{name}_{cut}.raw')
        lines.append(f'{name}_{cut} {int(cut == "mask")}')
print('\n'.join(lines))
)PY", { dir.path() });
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream lines(result.out);
	std::string name;
	int loads = 0;
	size_t count = 0;
	// The script prints one "name loads" pair per cut file; loads is 1 only for a cut inside the
	// mask.
	while(lines >> name >> loads) {
		SCOPED_TRACE(name);
		count++;
		std::string path = dir.file(name + ".ico");
		LogCapture log;
		Image image;
		// Cuts in the colour rows, at half the entry, or inside the bitmap header must fail with
		// the ICO reader's message.
		if(!loads) {
			EXPECT_FALSE(image.load(path.c_str()));
			EXPECT_NE(log.text.find("ImageStreamICO::load(): can't load image"), std::string::npos) << log.text;
			continue;
		}
		ASSERT_TRUE(image.load(path.c_str())) << log.text;
		// the mask is not applied: a colour-mapped entry has no alpha of its own
		uint32_t components = getFormatComponents(image.getFormat());
		std::vector<uint8_t> expected = fileBytes(dir.file(name + ".raw")), got;
		for(size_t i = 0; i < imageBytes(image).size(); i += components) {
			const uint8_t *pixel = image.getData() + i;
			// Each loaded pixel is widened to RGBA, taking 255 as alpha when the format has none.
			got.insert(got.end(), { pixel[0], pixel[1], pixel[2], (uint8_t)((components == 4) ? pixel[3] : 255) });
			// got.size() - 1 is the alpha byte of the pixel just added; its PIL value (from the
			// mask) is overwritten with 255, because the mask is not applied on load.
			if(components != 4) expected[got.size() - 1] = 255;
		}
		EXPECT_TRUE(got == expected);
	}
	// Three files with three cuts each make 9 cases; 11 means exactly two of them carry a 128-byte
	// mask and add a "mask" cut.
	EXPECT_EQ(count, 11u);
}

TEST(ImageStreamICO, SavedIconsAndCursorsOpenInPil) {
	// The type string is what CheckScript prints from byte 2 of the header: 1 for an icon, 2 for
	// the upper-case .CUR cursor.
	struct Case { const char *name; Format format; uint32_t size; const char *type; } cases[] = {
		{ "out.ico", FormatRGBAu8n, 32, "1\n" }, { "out.CUR", FormatRGBAu8n, 256, "2\n" }, { "grey.ico", FormatRu8n, 5, "1\n" },
	};
	TempDir dir;
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image;
		ASSERT_TRUE(image.create2D(c.format, c.size, c.size));
		// A pattern that differs between neighbouring bytes, so swapped channels or rows would
		// show.
		for(size_t i = 0; i < image.getDataSize(1); i++) image.getData()[i] = (uint8_t)(i * 7 + i / 5);
		std::string path = dir.file(c.name), raw = dir.file("out.raw");
		ASSERT_TRUE(image.save(path.c_str()));
		std::string written = readFile(path);
		ASSERT_GE(written.size(), 30u);
		uint32_t components = getFormatComponents(c.format);
		// The entry's width and height byte is (char)size, so 256 must be written as 0; bits are 8
		// per component, and the data size is everything after the 22-byte header.
		EXPECT_EQ(written.substr(6, 12), std::string({ (char)c.size, (char)c.size, 0, 0 }) + le16(1) + le16(components * 8) + le32((uint32_t)written.size() - 22));
		// The data sits right after the directory and starts with the PNG signature, so these
		// saves hold a PNG entry.
		EXPECT_EQ(written.substr(18, 8), le32(22) + "\x89PNG");
		// PIL gives grey as equal colour channels
		std::string rgba;
		// Grey is expanded to equal R, G and B with alpha 255 to match what PIL gives.
		for(size_t i = 0; i < image.getDataSize(1); i += components) {
			const char *pixel = (const char*)image.getData() + i;
			rgba += (components == 4) ? std::string(pixel, 4) : std::string({ pixel[0], pixel[0], pixel[0], (char)255 });
		}
		ASSERT_TRUE(writeFile(raw, rgba));
		// CheckScript rewrites a cursor's type byte to 1 before opening it in PIL, then checks the
		// size and the pixels.
		CommandResult decoded = runPython(CheckScript, { path, raw, std::to_string(c.size), std::to_string(c.size) });
		EXPECT_EQ(decoded.out, c.type) << decoded.err;
		Image loaded;
		ASSERT_TRUE(loaded.load(path.c_str()));
		EXPECT_EQ(loaded.getFormat(), c.format);
		// Reading back must give the saved format and bytes unchanged.
		EXPECT_EQ(imageBytes(loaded), imageBytes(image));
	}
}

TEST(ImageStreamICO, DamagedFilesFail) {
	std::string png;
	{
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4u, 4u));
		Blob blob("inner.png");
		ASSERT_TRUE(image.save(blob));
		png.assign((const char*)blob.getData(), blob.getSize());
	}
	uint32_t size = (uint32_t)png.size();
	std::string damaged = png;
	// Flipping a bit in byte 20 alters the IHDR chunk's data, so its CRC no longer matches.
	damaged[20] ^= 0x40;
	// "data inside the directory" points at offset 10, before the 22 directory bytes end; "cut
	// directory" stops after 15 of them; "no data size" gives an entry of 0 bytes.
	struct Case { const char *what; std::string bytes; std::vector<std::string> messages; } cases[] = {
		{ "empty", "", { "ImageStreamICO::create(): can't read magic", "ImageStreamICO::load(): can't create image\n" } },
		{ "wrong magic", le16(0) + le16(3) + le16(1), { "ImageStreamICO::create(): invalid magic 0x00030000\n" } },
		{ "cut directory", icon(1, 4, size, 22).substr(0, 15), { "ImageStreamICO::create(): can't read header" } },
		{ "no entries", le16(0) + le16(1) + le16(0), { "ImageStreamICO::create(): empty image\n" } },
		{ "data inside the directory", icon(1, 4, size, 10) + png, { "ImageStreamICO::load(): can't seek to data" } },
		{ "data past the end", icon(1, 4, size, 5000) + png, { "ImageStreamICO::load(): can't seek to data" } },
		{ "cut data", icon(1, 4, size, 22) + png.substr(0, png.size() - 10), { "ImageStreamPNG::load(): can't load image\n", "ImageStreamICO::load(): can't load image" } },
		{ "no data size", icon(1, 4, 0, 22) + png, { "ImageStreamICO::load(): can't read image data" } },
		{ "damaged png", icon(1, 4, size, 22) + damaged, { "ImageStreamICO::load(): can't load image" } },
		{ "damaged bitmap", icon(1, 4, 40, 22) + std::string(40, '\0'), { "ImageStreamBMP::create(): unsupported header size 0\n", "ImageStreamICO::load(): can't load image" } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Image image;
		EXPECT_FALSE(load_bytes(c.bytes, image));
		std::string text = log.text;
		size_t at = 0;
		for(const std::string &message : c.messages) {
			// Each search starts where the last match was, so the messages must appear in the
			// listed order.
			at = text.find(message, at);
			EXPECT_NE(at, std::string::npos) << message << " in " << text;
		}
		EXPECT_TRUE(log.contains("Image::load(): can't load \"test.ico\" stream\n")) << text;
	}
	// a good entry loads from the same bytes
	LogCapture log;
	Image image;
	// The same PNG behind an intact directory loads, so each failure above comes from its damage
	// alone.
	EXPECT_TRUE(load_bytes(icon(1, 4, size, 22) + png, image)) << log.text;
}

TEST(ImageStreamICO, RefusedImagesWriteNothing) {
	// 257 is larger than the 256 that a directory byte can hold as 0; Rf32 is refused by the PNG
	// writer the entry goes through.
	struct Case { Format format; uint32_t size; const char *message; } cases[] = {
		{ FormatRGBAu8n, 257, "ImageStreamICO::save(): can't save 2D RGBAu8n 257x257 image\n" },
		{ FormatRf32, 16, "ImageStreamPNG::save(): can't save Rf32 image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		ASSERT_TRUE(image.create2D(c.format, c.size, c.size));
		LogCapture log;
		Blob blob("refused.ico");
		EXPECT_FALSE(image.save(blob));
		// A refused save must leave the Blob empty, writing no directory before it fails.
		EXPECT_EQ(blob.getSize(), 0u);
		ASSERT_GE(log.messages.size(), 1u);
		// The refusal must be the first message logged.
		EXPECT_EQ(log.messages[0].second, c.message);
	}
}

TEST(ImageStreamICO, DamagedCopiesNeverCrash) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 6u, 6u));
	for(size_t i = 0; i < image.getDataSize(1); i++) image.getData()[i] = (uint8_t)(i * 13);
	Blob blob("good.ico");
	ASSERT_TRUE(image.save(blob));
	// The saved icon holds a PNG entry, so this run damages copies of a PNG-backed icon.
	loadDamagedImages(std::string((const char*)blob.getData(), blob.getSize()), "damaged.ico", 3000);
	// a 2 x 2 bitmap entry: 32-bit colour rows, then mask rows
	std::string dib = le32(40) + le32(2) + le32(4) + le16(1) + le16(32) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + le32(0);
	// Two colour rows of 2 pixels at 4 bytes each make 16 bytes; two mask rows of 1 bit per pixel
	// are each padded to 4 bytes, making 8. The height field says 4 because colour and mask rows
	// count together.
	dib += std::string(16, '\x55') + std::string(8, '\0');
	// The directory gives the bitmap's 64 bytes (40 of header, 24 of rows) at offset 22, so this
	// run damages copies of a bitmap-backed icon.
	loadDamagedImages(icon(1, 2, (uint32_t)dib.size(), 22) + dib, "damaged.ico", 3000);
}
