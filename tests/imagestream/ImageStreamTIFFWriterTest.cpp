// TIFF writer: files written here pass tiffinfo and tiffdump, decode the same in libtiff, PIL and ImageMagick, and
// read back with every level; refused images write nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// Decodes a TIFF with libtiff (tiffcp to uncompressed strips) and checks every directory's bytes against <raw>, then
// level 0 against PIL and ImageMagick where they hold the format.
const char *const CheckScript = R"PY(
import struct, subprocess, sys
import numpy as np
from PIL import Image
tif, raw, plain, fmt = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
levels = [tuple(map(int, s.split('x'))) for s in sys.argv[5:]]
subprocess.run(['tiffcp', '-c', 'none', tif, plain], check=True, capture_output=True)
d = open(plain, 'rb').read()
expected = open(raw, 'rb').read()
off, at = struct.unpack('<I', d[4:8])[0], 0
pixel = len(expected) // sum(w * h for w, h in levels)
for w, h in levels:
    n = struct.unpack('<H', d[off:off + 2])[0]
    tags = {}
    for i in range(n):
        tag, typ, cnt, v = struct.unpack('<HHI4s', d[off + 2 + 12 * i: off + 14 + 12 * i])
        size = {3: 2, 4: 4}.get(typ, 1)
        src = v if size * cnt <= 4 else d[struct.unpack('<I', v)[0]:][:size * cnt]
        tags[tag] = struct.unpack('<' + ('H' if typ == 3 else 'I' if typ == 4 else 'B') * cnt, src[:size * cnt])
    assert (tags[256][0], tags[257][0]) == (w, h), (tags[256], tags[257], w, h)
    data = b''.join(d[o:o + c] for o, c in zip(tags[273], tags[279]))
    assert data == expected[at:at + w * h * pixel], 'libtiff level %dx%d differs' % (w, h)
    at += w * h * pixel
    off = struct.unpack('<I', d[off + 2 + 12 * n: off + 6 + 12 * n])[0]
assert off == 0
w, h = levels[0]
dtype, mode, channels = {'Ru8n': ('u1', 'L', 1), 'RGu8n': ('u1', 'LA', 2), 'RGBu8n': ('u1', 'RGB', 3), 'RGBAu8n': ('u1', 'RGBA', 4),
                         'Ru16n': ('<u2', 'I;16', 1), 'Rf32': ('<f4', 'F', 1), 'Ri32': ('<i4', 'I', 1)}.get(fmt, (None, None, 0))
if dtype:
    im = Image.open(tif)
    assert im.mode == mode, im.mode
    assert np.array_equal(np.array(im).reshape(-1), np.frombuffer(expected, dtype=dtype)[:w * h * channels].reshape(-1)), 'PIL differs'
# ImageMagick reads a differenced strip without a RowsPerStrip tag through libtiff's RGBA interface (libtiff above
# reads it right): 16-bit differencing comes out wrong, and colour under alpha comes back multiplied by the alpha
d = open(tif, 'rb').read()
predicted = any(struct.unpack('<H', d[10 + 12 * i:12 + 12 * i])[0] == 317 for i in range(struct.unpack('<H', d[8:10])[0]))
if fmt in ('Ru8n', 'RGu8n', 'RGu16n', 'RGBu8n', 'RGBAu8n', 'Ru16n', 'RGBAu16n') and not (predicted and '16' in fmt):
    got = subprocess.run(['/usr/bin/convert', tif + '[0]', '-depth', '16', '-endian', 'LSB', 'rgba:-'], check=True, capture_output=True).stdout
    rgba = np.frombuffer(got, dtype='<u2').reshape(h, w, 4).astype(np.uint32)
    c = {'R': 1, 'RG': 2, 'RGB': 3, 'RGBA': 4}[fmt.split('u')[0]]
    wide = np.frombuffer(expected, dtype='<u2' if '16' in fmt else 'u1')[:w * h * c].reshape(h, w, c).astype(np.uint32) * (1 if '16' in fmt else 257)
    colour = wide[:, :, :3] if c >= 3 else np.repeat(wide[:, :, :1], 3, axis=2)
    assert (predicted and c in (2, 4)) or np.array_equal(rgba[:, :, :3], colour), 'ImageMagick colour differs'
    # the second grey or fourth colour channel is alpha
    alpha = wide[:, :, c - 1] if c in (2, 4) else np.full((h, w), 65535, dtype=np.uint32)
    assert np.array_equal(rgba[:, :, 3], alpha), 'ImageMagick alpha differs'
print('ok')
)PY";

// Fills every byte of every level from a linear congruential generator, taking the top byte of the
// state at each step. The same seed always gives the same image, so a failing case can be
// reproduced.
void fill(Image &image, uint32_t seed) {
	uint8_t *data = image.getData();
	uint32_t state = seed * 2654435761u + 1;
	for(size_t i = 0; i < image.getDataSize(1); i++) {
		state = state * 1664525u + 1013904223u;
		data[i] = (uint8_t)(state >> 24);
	}
	// floats stay finite so that every reader compares them as numbers
	if(isFloatFormat(image.getFormat())) {
		bool half = is16BitFormat(image.getFormat());
		for(size_t i = half ? 1 : 3; i < image.getDataSize(1); i += half ? 2 : 4) data[i] &= 0x3f;
	}
}

// Little-endian reads, matching the "II" header that Layout checks. Casting each char to uint8_t
// keeps bytes from 0x80 up from being sign-extended.
uint16_t u16(const std::string &d, size_t at) { return (uint16_t)((uint8_t)d[at] | ((uint8_t)d[at + 1] << 8)); }
uint32_t u32(const std::string &d, size_t at) { return u16(d, at) | ((uint32_t)u16(d, at + 2) << 16); }

// The entries of the first IFD: tag to (type, count, value field).
struct Entry { uint32_t type, count, value; };
// The first IFD's offset sits at byte 4. Each 12-byte entry follows the 2-byte count. The value
// field is kept raw, so two inline shorts of 16 read as 16 | (16 << 16), the form the Layout cases
// expect.
std::vector<std::pair<uint32_t, Entry>> first_ifd(const std::string &d) {
	std::vector<std::pair<uint32_t, Entry>> ret;
	uint32_t off = u32(d, 4);
	for(uint32_t i = 0; i < u16(d, off); i++) {
		size_t e = off + 2 + 12 * i;
		ret.push_back({ u16(d, e), { u16(d, e + 2), u32(d, e + 4), u32(d, e + 8) } });
	}
	return ret;
}

// A missing tag gives an all-zero Entry. The Layout cases use this form to expect that no such
// entry exists.
Entry find(const std::vector<std::pair<uint32_t, Entry>> &entries, uint32_t tag) {
	for(const auto &e : entries) if(e.first == tag) return e.second;
	return { 0, 0, 0 };
}

} // namespace

TEST(ImageStreamTIFFWriter, SavedFilesPassLibtiffAndDecodeAlike) {
	ASSERT_TRUE(requireTool("tiffinfo"));
	ASSERT_TRUE(requireTool("tiffdump"));
	ASSERT_TRUE(requireTool("tiffcp"));
	ASSERT_TRUE(requireTool("/usr/bin/convert"));
	Format formats[] = { FormatRu8n, FormatRGu8n, FormatRGBu8n, FormatRGBAu8n, FormatRu16n, FormatRGu16n, FormatRGBAu16n, FormatRi8n,
		FormatRGBAi8n, FormatRGBi16n, FormatRGi16n, FormatRu32, FormatRGu32, FormatRi32, FormatRf32, FormatRGf16, FormatRGBAf16,
		FormatRGBAf32, FormatRGBu8ns, FormatRGBAi32 };
	TempDir dir;
	uint32_t seed = 0;
	for(Format format : formats) {
		// Judging by the trace label and the Layout cases, FlagFast writes uncompressed strips and
		// FlagNone writes deflate (compression 8).
		for(Image::Flags flags : { Image::FlagNone, Image::FlagFast }) {
			SCOPED_TRACE(std::string(getFormatName(format)) + (flags ? " uncompressed" : " deflate"));
			Image image;
			// If each level halves and rounds down, 13x6 gives 13x6, 6x3, 3x1 and 1x1: four
			// levels. That is why tiffinfo must list a directory numbered 3.
			ASSERT_TRUE(image.create2D(format, 13, 6, true));
			// The pre-increment gives every format and flag pair its own data.
			fill(image, ++seed);
			std::string tif = dir.file("out.tif"), raw = dir.file("out.raw");
			ASSERT_TRUE(image.save(tif.c_str(), flags));
			// The .raw file holds every level's bytes in order, which the script cuts apart using
			// the sizes passed after it.
			ASSERT_TRUE(writeFile(raw, std::string((const char*)image.getData(), image.getDataSize(1))));
			// a second or fourth channel is named as alpha, so libtiff finds the samples add up
			CommandResult info = run({ "tiffinfo", tif });
			EXPECT_EQ(info.status, 0) << info.err;
			// Empty stderr makes any libtiff warning fail the test, not just a non-zero exit
			// status.
			EXPECT_EQ(info.err, "");
			EXPECT_NE(info.out.find("=== TIFF directory 3 ==="), std::string::npos);
			CommandResult dump = run({ "tiffdump", tif });
			EXPECT_EQ(dump.status, 0) << dump.err;
			// An sRGB format passes an empty name. The script's PIL and ImageMagick tables are
			// keyed by name, so for sRGB only the libtiff comparison runs, as it does for any name
			// those tables lack.
			std::vector<std::string> args = { tif, raw, dir.file("plain.tif"), isSRGBFormat(format) ? "" : getFormatName(format) };
			// One "WxH" argument per level. The script walks exactly that many directories and
			// then requires the chain to end.
			for(uint32_t level = 0; level < image.getMipmaps(); level++) args.push_back(std::to_string(image.getWidth(level)) + "x" + std::to_string(image.getHeight(level)));
			CommandResult check = runPython(CheckScript, args);
			EXPECT_EQ(check.out, "ok\n") << check.err;
			// and back, with the whole chain; sRGB and unsigned bytes share one description in the file
			LogCapture log;
			Image loaded;
			ASSERT_TRUE(loaded.load(tif.c_str())) << log.text;
			EXPECT_EQ(loaded.getMipmaps(), image.getMipmaps());
			// The file describes sRGB bytes the same way as plain unsigned bytes, so the loaded
			// format is set back before comparing.
			if(isSRGBFormat(format)) loaded.setFormat(format);
			EXPECT_EQ(loaded.compare(image), 0);
			EXPECT_EQ(log.text, "");
		}
	}
}

TEST(ImageStreamTIFFWriter, Layout) {
	// an alpha channel, the last of two or four, is named by one extra sample of unassociated alpha
	struct Case { Format format; Image::Flags flags; uint32_t entries; uint32_t compression; uint32_t predictor; Entry bits; Entry sample_format; Entry extra; } cases[] = {
		// the values of more than two shorts stand at an offset shared by all directories
		{ FormatRGBAu8n, Image::FlagNone, 13, 8, 2, { 3, 4, 0 }, { 0, 0, 0 }, { 3, 1, 2 } },
		{ FormatRGBAf32, Image::FlagNone, 13, 8, 0, { 3, 4, 0 }, { 3, 4, 0 }, { 3, 1, 2 } },
		{ FormatRf32, Image::FlagNone, 12, 8, 0, { 3, 1, 32 }, { 3, 1, 3 }, { 0, 0, 0 } },
		{ FormatRGi16n, Image::FlagNone, 13, 8, 0, { 3, 2, 16 | (16u << 16) }, { 3, 2, 2 | (2u << 16) }, { 3, 1, 2 } },
		{ FormatRu16n, Image::FlagFast, 11, 1, 0, { 3, 1, 16 }, { 0, 0, 0 }, { 0, 0, 0 } },
		{ FormatRGu8n, Image::FlagFast, 12, 1, 0, { 3, 2, 8 | (8u << 16) }, { 0, 0, 0 }, { 3, 1, 2 } },
		{ FormatRGBu16n, Image::FlagNone, 12, 8, 2, { 3, 3, 0 }, { 0, 0, 0 }, { 0, 0, 0 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image;
		ASSERT_TRUE(image.create2D(c.format, 8, 4, true));
		fill(image, 5);
		Blob blob("layout.tif");
		ASSERT_TRUE(image.save(blob, c.flags));
		std::string d((const char*)blob.getData(), blob.getSize());
		// "II", then 42, then the first directory at offset 8.
		EXPECT_EQ(d.substr(0, 8), std::string("II*\0\x08\0\0\0", 8));
		auto entries = first_ifd(d);
		ASSERT_EQ(entries.size(), c.entries);
		// Tags must rise strictly, as TIFF requires of a directory's entries.
		for(size_t i = 1; i < entries.size(); i++) EXPECT_LT(entries[i - 1].first, entries[i].first);
		EXPECT_EQ(find(entries, 259).value, c.compression);
		EXPECT_EQ(find(entries, 317).value, c.predictor);
		for(auto [tag, expected] : { std::pair<uint32_t, Entry>{ 258, c.bits }, { 338, c.extra }, { 339, c.sample_format } }) {
			Entry e = find(entries, tag);
			EXPECT_EQ(e.type, expected.type);
			EXPECT_EQ(e.count, expected.count);
			if(e.count <= 2) {
				EXPECT_EQ(e.value, expected.value);
			} else {
				// With more than two values, each BitsPerSample short is the pixel size divided by
				// the sample count: RGBAu8n gives 4 / 4 * 8 = 8 and RGBAf32 gives 16 / 4 * 8 = 32.
				// The only case with more than two SampleFormat shorts is RGBAf32, hence 3.
				uint32_t value = (tag == 258) ? getFormatPixelSize(c.format) / e.count * 8 : 3;
				for(uint32_t i = 0; i < e.count; i++) EXPECT_EQ(u16(d, e.value + 2 * i), value);
			}
		}
		// X and Y resolution are rationals behind offsets, each checked as 72/1 for X and a
		// numerator of 72 for Y. The two must lie at different offsets.
		Entry x = find(entries, 282), y = find(entries, 283);
		EXPECT_EQ(u32(d, x.value), 72u);
		EXPECT_EQ(u32(d, x.value + 4), 1u);
		EXPECT_EQ(u32(d, y.value), 72u);
		EXPECT_NE(x.value, y.value);
		EXPECT_EQ(find(entries, 296).value, 2u);
		// uncompressed strips hold the level's bytes as they are
		if(c.compression == 1) {
			EXPECT_EQ(find(entries, 279).value, image.getMipmapSize(0, 1));
			EXPECT_EQ(memcmp(d.data() + find(entries, 273).value, image.getData(), image.getMipmapSize(0, 1)), 0);
		}
	}
}

// Files written before alpha was named have no ExtraSamples entry: the same file with that entry taken out of every
// directory still loads as the image, with every level.
TEST(ImageStreamTIFFWriter, FilesWithoutExtraSamplesReadAsBefore) {
	for(Format format : { FormatRGu8n, FormatRGBAu8n, FormatRGBAu16n, FormatRGBAf32 }) {
		SCOPED_TRACE(getFormatName(format));
		Image image;
		ASSERT_TRUE(image.create2D(format, 8, 4, true));
		fill(image, 11);
		Blob blob("alpha.tif");
		ASSERT_TRUE(image.save(blob));
		std::string d((const char*)blob.getData(), blob.getSize());
		uint32_t removed = 0;
		// Walks the directory chain. The next-directory offset sits after the count's 12-byte
		// entries, and the step rereads the count after a removal so that it finds the offset's
		// new place.
		for(uint32_t off = u32(d, 4); off != 0; off = u32(d, off + 2 + 12 * u16(d, off))) {
			uint32_t count = u16(d, off);
			for(uint32_t i = 0; i < count; i++) {
				size_t e = off + 2 + 12 * i;
				if(u16(d, e) != 338) continue;
				// the later entries and the next-directory offset move up; the bytes freed at the end stay unused
				d.replace(e, 12 * (count - i - 1) + 4, d.substr(e + 12, 12 * (count - i - 1) + 4));
				// Only the low byte of the count is written, which holds because these directories
				// have far fewer than 256 entries.
				d[off] = (char)(count - 1);
				removed++;
				// Each directory has at most one ExtraSamples entry, so the scan stops at it.
				break;
			}
		}
		// One entry must have been taken out per level, which shows that the walk reached every
		// directory.
		ASSERT_EQ(removed, image.getMipmaps());
		Blob old((const unsigned char*)d.data(), d.size(), "old.tif");
		LogCapture log;
		Image loaded;
		ASSERT_TRUE(loaded.load(old)) << log.text;
		EXPECT_EQ(loaded.getFormat(), format);
		EXPECT_EQ(loaded.getMipmaps(), image.getMipmaps());
		EXPECT_EQ(loaded.compare(image), 0);
		EXPECT_EQ(log.text, "");
	}
}

TEST(ImageStreamTIFFWriter, ArraysKeepTheirFirstLayer) {
	Image image;
	// Three layers of 9x7 with no mipmaps, which the writer stores as three directories.
	ASSERT_TRUE(image.create2D(FormatRGBu8n, 9u, 7u, 3u, false));
	fill(image, 3);
	Blob blob("array.tif");
	ASSERT_TRUE(image.save(blob));
	std::string d((const char*)blob.getData(), blob.getSize());
	uint32_t ifds = 0;
	for(uint32_t off = u32(d, 4); off != 0; off = u32(d, off + 2 + 12 * u16(d, off))) ifds++;
	EXPECT_EQ(ifds, 3u);
	LogCapture log;
	// Rewinds the blob that save wrote into before reading it back.
	blob.seek(0);
	Image loaded;
	ASSERT_TRUE(loaded.load(blob));
	EXPECT_EQ(log.text, "ImageStreamTIFF::create(): can't create array\n");
	EXPECT_EQ(loaded.getLayers(), 1u);
	// Only the first layer survives, and it must equal a slice of the source holding that layer.
	EXPECT_EQ(loaded.compare(image.getSlice(Slice(0, 1, 0, 1, 0, 1))), 0);
}

TEST(ImageStreamTIFFWriter, RefusedImagesWriteNothing) {
	struct Case { Image::Type type; Format format; const char *message; } cases[] = {
		{ Image::TypeCube, FormatRGBAu8n, "ImageStreamTIFF::save(): can't save Cube image\n" },
		{ Image::Type3D, FormatRGBAu8n, "ImageStreamTIFF::save(): can't save 3D image\n" },
		{ Image::Type2D, FormatDf32, "ImageStreamTIFF::save(): can't save Df32 image\n" },
		{ Image::Type2D, FormatRGBu10Au2n, "ImageStreamTIFF::save(): can't save RGBu10Au2n image\n" },
		{ Image::Type2D, FormatBC1RGBu8n, "ImageStreamTIFF::save(): can't save BC1RGBu8n image\n" },
		{ Image::Type2D, FormatBGRAu8n, "ImageStreamTIFF::save(): can't save BGRAu8n image\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		Image image;
		// Only the 3D case gets a depth of 4; the rest are flat 4x4 images.
		ASSERT_TRUE(image.create(c.type, c.format, Size(4, 4, c.type == Image::Type3D ? 4 : 1)));
		LogCapture log;
		Blob blob("refused.tif");
		EXPECT_FALSE(image.save(blob));
		// A refused save must leave the blob empty, not a partly written file.
		EXPECT_EQ(blob.getSize(), 0u);
		// The refusal must be the first message logged; others may follow it.
		ASSERT_GE(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, c.message);
	}
}
