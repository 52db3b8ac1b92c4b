// Mip chains: worked values of each filter and of gamma-correct means, widening routes, and every component class against a numpy model.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// A 32-bit linear congruential step that wraps through unsigned overflow. Shifting right by 8
// drops the low bits, which have the shortest periods in such a generator, and leaves a 24-bit
// value.
uint32_t next_random(uint32_t &state) {
	state = state * 1664525u + 1013904223u;
	return state >> 8;
}

// Random components over the whole range of the class (floats within +-1000), with runs of the extreme values.
void fillRandom(Image &image, uint32_t seed) {
	uint32_t state = seed;
	uint8_t *data = image.getData();
	size_t size = image.getDataSize();
	if(isf32Format(image.getFormat())) {
		for(size_t i = 0; i + 4 <= size; i += 4) {
			// The low 16 bits, centred at 32768 and divided by 32.768, give floats from -1000 (for
			// 0) up to about 999.97 (for 65535).
			float f = ((float)(next_random(state) & 0xffff) - 32768.0f) / 32.768f;
			memcpy(data + i, &f, 4);
		}
		return;
	}
	// Integer formats get random bytes regardless of component width, so every component class
	// sees its full range.
	for(size_t i = 0; i < size; i++) data[i] = (uint8_t)next_random(state);
	// Every 53 bytes, a run of 16 bytes is forced to all 0xff or all 0x00. Runs never overlap, but
	// they can straddle pixel boundaries, which gives each class its extreme values.
	for(size_t i = 0; i + 16 <= size; i += 53) memset(data + i, (next_random(state) & 1) ? 0xff : 0x00, 16);
}

template <class T> void fillValues(Image &image, std::initializer_list<T> values) {
	// ASSERT in a void function only returns from it, so the caller continues even if the sizes
	// differ.
	ASSERT_EQ(image.getDataSize(), values.size() * sizeof(T));
	memcpy(image.getData(), values.begin(), image.getDataSize());
}

template <class T> T valueAt(const Image &image, uint32_t mipmap, uint32_t index) {
	T value;
	// The slice takes the first face and layer at the given level. index counts elements of type T
	// from the start of that level, not pixels.
	memcpy(&value, image.getData(Slice(0, 1, 0, 1, mipmap, 1)) + index * sizeof(T), sizeof(T));
	return value;
}

const char *numpyType(Format format) {
	// The codes are numpy dtype strings that the model reads with an explicit little-endian
	// prefix. Any format not matched here, halves included, falls through to f4.
	if(isi8Format(format)) return "i1";
	if(isu8Format(format)) return "u1";
	if(isi16Format(format)) return "i2";
	if(isu16Format(format)) return "u2";
	if(isi32Format(format)) return "i4";
	if(isu32Format(format)) return "u4";
	return "f4";
}

// The level step written out from its definition: exact integer sums, float32 gamma steps on the bit pattern.
const char *const mipmap_model = R"PY(
import sys, numpy as np
f32 = np.float32
BIAS = 0x3F79E59D
FULL = {'i1': 127, 'u1': 255, 'i2': 32767, 'u2': 65535, 'i4': 2147483647, 'u4': 4294967295, 'f4': None}

def apow(x, e, rnd):
    t = (int(np.array([x], dtype=f32).view(np.uint32)[0]) - BIAS) & 0xffffffff
    if t >= 2**31: t -= 2**32
    f = f32(t) * f32(e)
    r = int(np.rint(f)) if rnd else int(f)
    r = max(min(r, 2**31 - 1), -2**31)
    return np.array([(r + BIAS) & 0xffffffff], dtype=np.uint32).view(f32)[0]

def gamma_mean(values, dt, rnd):
    M = FULL[dt]
    acc = f32(0)
    for s in values:
        v = f32(s) if M is None else f32(s) * (f32(1) / f32(M))
        acc = acc + apow(max(v, f32(1e-16)), 2.2, rnd)
    a = max(acc * f32(0.125 if len(values) == 8 else 0.25), f32(1e-16))
    g = apow(a, 0.45454544, rnd)
    if M is None: return g
    v = g * f32(M)
    if rnd: v = np.rint(v)
    if v >= f32(M): return M
    if v <= 0: return 0
    return int(v)

def plain_mean(values, dt):
    n = len(values)
    if dt == 'f4':
        acc = f32(0)
        for v in values: acc = acc + f32(v)
        return acc * f32(0.125 if n == 8 else 0.25)
    s = sum(int(v) for v in values)
    if dt[0] == 'u': return s >> (3 if n == 8 else 2)
    return abs(s) // n * (1 if s >= 0 else -1)

def step(src, volume, filt, gamma, dt):
    d, h, w, nc = src.shape
    nd, nh, nw = max(d // 2, 1), max(h // 2, 1), max(w // 2, 1)
    out = np.zeros((nd, nh, nw, nc), dtype=src.dtype)
    colours = nc if nc <= 2 else 3
    rnd = (not volume) and nc >= 3
    for k in range(nd):
        z0 = 2 * k; z1 = z0 + 1 if d > 1 else z0
        for j in range(nh):
            y0 = 2 * j; y1 = y0 + 1 if h > 1 else y0
            for i in range(nw):
                x0 = 2 * i; x1 = x0 + 1 if w > 1 else x0
                if volume:
                    pos = [(x0, y0, z0), (x1, y0, z0), (x0, y1, z0), (x0, y0, z1), (x1, y1, z0), (x1, y0, z1), (x0, y1, z1), (x1, y1, z1)]
                else:
                    pos = [(x0, y0, z0), (x1, y0, z0), (x0, y1, z0), (x1, y1, z0)]
                samples = [src[z, y, x] for (x, y, z) in pos]
                if filt == 1:
                    out[k, j, i] = samples[((i ^ j ^ k) >> 1) & 7 if volume else (i ^ j) & 3]
                elif filt == 6:
                    out[k, j, i] = np.max(samples, axis=0)
                elif filt == 7:
                    out[k, j, i] = np.min(samples, axis=0)
                elif filt == 5:
                    for c in range(nc):
                        values = [s[c] for s in samples]
                        out[k, j, i, c] = gamma_mean(values, dt, rnd) if gamma and c < colours else plain_mean(values, dt)
    return out

folder = sys.argv[1]
for line in open(folder + '/cases'):
    name, dt, nc, w, h, d, volume, filt, gamma = line.split()
    nc, w, h, d, volume, filt, gamma = map(int, (nc, w, h, d, volume, filt, gamma))
    level = np.fromfile(folder + '/' + name, dtype='<' + dt).reshape(d, h, w, nc)
    levels = [level]
    while max(level.shape[:3]) > 1:
        level = step(level, volume, filt, gamma, dt)
        levels.append(level)
    np.concatenate([l.reshape(-1) for l in levels]).astype('<' + dt).tofile(folder + '/' + name + '.out')
)PY";

} // namespace

// The worked values of the filters and of the gamma-correct mean.
TEST(ImageMipmap, WorkedCases) {
	// plain Box: the four pixels shifted right by 2
	Image image;
	// A 256x256 image halves down to 1x1 in 9 levels: 256, 128, 64, 32, 16, 8, 4, 2 and 1.
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 256, 256));
	fillRandom(image, 1);
	Image chain = image.getMipmapped(Image::FilterBox);
	ASSERT_EQ(chain.getDescription(), "2D RGBAu8n 256x256 m9");
	for(uint32_t c = 0; c < 4; c++) {
		// The sum of the four level-0 pixels per component must equal level 1 pixel (0,0) shifted
		// right by 2, so the plain Box mean truncates.
		uint32_t sum = image.getData(Origin(0, 0, 0))[c] + image.getData(Origin(1, 0, 0))[c] + image.getData(Origin(0, 1, 0))[c] + image.getData(Origin(1, 1, 0))[c];
		EXPECT_EQ(chain.getData(Origin(0, 0, 0), Slice(0, 1, 0, 1, 1, 1))[c], sum >> 2);
	}

	// gamma-correct Box: red 0 255 0 255 gives 197, alpha is averaged plainly
	Image quad;
	ASSERT_TRUE(quad.create2D(FormatRGBAu8n, 2, 2));
	// Pixels 0 and 2 are black and pixels 1 and 3 are white. The plain mean of red is 510 / 4 =
	// 127.5, which truncates to 127. The gamma mean gives 197, and alpha stays 127.
	fillValues<uint8_t>(quad, { 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255 });
	Image gamma = quad.getMipmapped(Image::FilterBox, Image::FlagGamma);
	const uint8_t *mean = gamma.getData(Slice(0, 1, 0, 1, 1, 1));
	EXPECT_EQ(mean[0], 197);
	EXPECT_EQ(mean[2], 197);
	EXPECT_EQ(mean[3], 127);
	EXPECT_EQ(quad.getMipmapped(Image::FilterBox).getData(Slice(0, 1, 0, 1, 1, 1))[0], 127);

	// full scale: one component truncates to 254, four components round back to 255
	Image white1, white4;
	ASSERT_TRUE(white1.create2D(FormatRu8n, 2, 2));
	ASSERT_TRUE(white4.create2D(FormatRGBAu8n, 2, 2));
	memset(white1.getData(), 255, white1.getDataSize());
	memset(white4.getData(), 255, white4.getDataSize());
	// With one component the gamma mean truncates, giving 254. With four components it rounds, so
	// reading the whole RGBA pixel as one 32-bit word must give all four bytes 255.
	EXPECT_EQ(valueAt<uint8_t>(white1.getMipmapped(Image::FilterBox, Image::FlagGamma), 1, 0), 254);
	Image white = white4.getMipmapped(Image::FilterBox, Image::FlagGamma);
	EXPECT_EQ(valueAt<uint32_t>(white, 1, 0), 0xffffffffu);

	// negative samples count as 0 in linear space
	Image negative;
	ASSERT_TRUE(negative.create2D(FormatRi8, 2, 2));
	memset(negative.getData(), (uint8_t)-100, 4);
	// Under gamma, -100 is taken as 0 before the power step, so the mean is 0. Without gamma, four
	// equal values keep -100.
	EXPECT_EQ(valueAt<int8_t>(negative.getMipmapped(Image::FilterBox, Image::FlagGamma), 1, 0), 0);
	EXPECT_EQ(valueAt<int8_t>(negative.getMipmapped(Image::FilterBox), 1, 0), -100);

	// the sum of four largest 32-bit values does not overflow
	Image full;
	ASSERT_TRUE(full.create2D(FormatRu32, 2, 2));
	memset(full.getData(), 0xff, full.getDataSize());
	// Four values of 0xffffffff sum past 32 bits. The result must still be 0xffffffff, so the sum
	// is kept wider than the component.
	EXPECT_EQ(valueAt<uint32_t>(full.getMipmapped(Image::FilterBox), 1, 0), 0xffffffffu);

	// Point takes sample (i xor j) and 3: top-left, right, right, top-left
	Image grid;
	ASSERT_TRUE(grid.create2D(FormatRu8, 4, 4));
	// Each byte holds its own index, so a level-1 value shows which level-0 pixel it came from.
	for(uint32_t i = 0; i < 16; i++) grid.getData()[i] = (uint8_t)i;
	Image point = grid.getMipmapped(Image::FilterPoint);
	// Samples are ordered top-left, top-right, bottom-left, bottom-right. Level-1 pixel (1,0)
	// takes sample 1 of block x 2..3, y 0..1, which is pixel (3,0) = 3. Pixel (0,1) takes sample 1
	// of its block, which is pixel (1,2) = 9.
	EXPECT_EQ(std::vector<uint8_t>(point.getData(Slice(0, 1, 0, 1, 1, 1)), point.getData(Slice(0, 1, 0, 1, 1, 1)) + 4), (std::vector<uint8_t> { 0, 3, 9, 10 }));
	// Level 1 is {0, 3, 9, 10} as a 2x2 image. Pixel (0,0) takes sample 0, so level 2 holds 0.
	EXPECT_EQ(valueAt<uint8_t>(point, 2, 0), 0);

	// a 5x5 level: column and row 4 are left out
	Image five;
	ASSERT_TRUE(five.create2D(FormatRu8, 5, 5));
	for(uint32_t i = 0; i < 25; i++) five.getData()[i] = (i % 5 == 4 || i >= 20) ? 200 : 4;
	Image five_chain = five.getMipmapped(Image::FilterMax);
	ASSERT_EQ(five_chain.getMipmaps(), 3u);
	// 5x5 shrinks to 2x2 and then 1x1. Level 1 reads only columns and rows 0 to 3, so the Max of
	// the 4s never sees the 200s.
	EXPECT_EQ(std::vector<uint8_t>(five_chain.getData(Slice(0, 1, 0, 1, 1, 1)), five_chain.getData(Slice(0, 1, 0, 1, 1, 1)) + 4), std::vector<uint8_t>(4, 4));

	// single-pixel axes take the one pixel twice
	Image row, column, flat;
	ASSERT_TRUE(row.create2D(FormatRu16, 4, 1));
	ASSERT_TRUE(column.create2D(FormatRu16, 1, 8));
	ASSERT_TRUE(flat.create3D(FormatRu16, 4, 4, 1));
	fillValues<uint16_t>(row, { 10, 20, 30, 50 });
	fillValues<uint16_t>(column, { 10, 20, 30, 50, 1, 3, 5, 7 });
	for(uint32_t i = 0; i < 16; i++) ((uint16_t*)flat.getData())[i] = (uint16_t)(i * 8);
	Image row_chain = row.getMipmapped(Image::FilterBox), column_chain = column.getMipmapped(Image::FilterBox), flat_chain = flat.getMipmapped(Image::FilterBox);
	// Row mean (10 + 20 + 10 + 20) / 4 = 15, then (30 + 50) * 2 / 4 = 40. Level 2 is (15 + 40) * 2
	// / 4 = 27.5, which truncates to 27.
	EXPECT_EQ(valueAt<uint16_t>(row_chain, 1, 0), 15);
	EXPECT_EQ(valueAt<uint16_t>(row_chain, 1, 1), 40);
	EXPECT_EQ(valueAt<uint16_t>(row_chain, 2, 0), 27);
	// Column level 1 index 3 is (5 + 7) / 2 = 6. Level 2 is {27, 4}, and level 3 is 31 / 2 = 15.
	EXPECT_EQ(valueAt<uint16_t>(column_chain, 1, 3), 6);
	EXPECT_EQ(valueAt<uint16_t>(column_chain, 3, 0), 15);
	// The single depth slice is taken twice, so the 3D mean equals the 2D mean of the block 0, 8,
	// 32, 40, which is 20. The chain 4, 2, 1 gives m3.
	EXPECT_EQ(valueAt<uint16_t>(flat_chain, 1, 0), (0 + 8 + 32 + 40) / 4);
	EXPECT_EQ(flat_chain.getDescription(), "3D Ru16 4x4x1 m3");

	// levels the image had are computed anew from level 0; one pixel has one level
	Image had;
	ASSERT_TRUE(had.create2D(FormatRu8, 2, 2, true));
	// The 2x2 image with levels holds 4 + 1 bytes. 99 is the old level 1 value, which must be
	// replaced by (4 + 8 + 12 + 16) / 4 = 10.
	fillValues<uint8_t>(had, { 4, 8, 12, 16, 99 });
	EXPECT_EQ(valueAt<uint8_t>(had.getMipmapped(Image::FilterBox), 1, 0), 10);
	Image dot;
	ASSERT_TRUE(dot.create2D(FormatRGBAf32, 1, 1));
	fillRandom(dot, 2);
	// A 1x1 source has one level, so the chain equals the source.
	EXPECT_EQ(dot.getMipmapped(Image::FilterMin).compare(dot), 0);

	// filters that take no part in mip chains leave the new levels zero
	Image linear = grid.getMipmapped(Image::FilterLinear);
	ASSERT_EQ(linear.getMipmaps(), 3u);
	EXPECT_EQ(memcmp(linear.getData(), grid.getData(), 16), 0);
	// Level 0 is copied, and the 4 + 1 bytes of levels 1 and 2 must all be 0.
	EXPECT_EQ(std::vector<uint8_t>(linear.getData(Slice(0, 1, 0, 1, 1, 1)), linear.getData() + linear.getDataSize()), std::vector<uint8_t>(5, 0));
}

TEST(ImageMipmap, Refusals) {
	Image blocks, empty, depth;
	ASSERT_TRUE(blocks.create2D(FormatBC1RGBu8n, 8, 8));
	ASSERT_TRUE(depth.create2D(FormatDf32, 4, 4));
	LogCapture log;
	// An image that was never created gives nothing and logs nothing. Only the two created images
	// produce the two log lines.
	EXPECT_FALSE(empty.getMipmapped(Image::FilterBox).isCreated());
	EXPECT_FALSE(blocks.getMipmapped(Image::FilterBox).isCreated());
	EXPECT_FALSE(depth.getMipmapped(Image::FilterPoint).isCreated());
	EXPECT_EQ(log.text, "Image::getMipmapped(): can't create mipmaps for 2D BC1RGBu8n 8x8 image\nImage::getMipmapped(): can't create mipmaps for 2D Df32 4x4 image\n");
}

// 8-bit sRGB and halfs are filtered wide and converted back; Point and the 8-bit BGRA sRGB format stay as they are.
TEST(ImageMipmap, WideningRoutes) {
	const struct { Format format, wide; } routes[] = {
		{ FormatRGBAu8ns, FormatRGBAu16n }, { FormatRGBu8ns, FormatRGBu16n }, { FormatRf16, FormatRf32 }, { FormatRGBAf16, FormatRGBAf32 },
	};
	for(const auto &route : routes) {
		SCOPED_TRACE(getFormatName(route.format));
		Image image;
		ASSERT_TRUE(image.create2D(route.format, 6, 5));
		if(isf16Format(route.format)) {
			// Half data uses a fixed bit pattern instead of fillRandom, which avoids its runs of
			// 0xff bytes.
			for(size_t i = 0; i < image.getDataSize() / 2; i++) ((uint16_t*)image.getData())[i] = (uint16_t)(0x3000 + (i * 97) % 0x1000);
		} else fillRandom(image, 3);
		Image wide = image.toFormat(route.wide);
		ASSERT_TRUE(wide.hasData());
		for(Image::Flags flags : { (Image::Flags)Image::FlagNone, (Image::Flags)Image::FlagGamma }) {
			// The expected result is filtered in the wide format and converted back. The direct
			// chain must match it exactly, for both flag values.
			Image expected = wide.getMipmapped(Image::FilterBox, flags).toFormat(route.format);
			EXPECT_EQ(image.getMipmapped(Image::FilterBox, flags).compare(expected), 0) << flags;
		}
		// Point moves the stored values: the first sample of pixel (0, 0) of level 1
		Image point = image.getMipmapped(Image::FilterPoint);
		// 6x5 shrinks to 3x2 and then 1x1, which gives 3 levels.
		ASSERT_EQ(point.getMipmaps(), 3u);
		size_t pixel = getFormatPixelSize(route.format);
		EXPECT_EQ(memcmp(point.getData(Slice(0, 1, 0, 1, 1, 1)), image.getData(), pixel), 0);
		// Level-1 pixel (1,0) takes sample (1 xor 0) & 3 = 1, the top-right of block x 2..3, which
		// is source pixel (3,0).
		EXPECT_EQ(memcmp(point.getData(Origin(1, 0, 0), Slice(0, 1, 0, 1, 1, 1)), image.getData(Origin(3, 0, 0)), pixel), 0);
	}

	// BGRAu8ns has no wider form: computed at 8 bits like BGRAu8n
	Image bgra;
	ASSERT_TRUE(bgra.create2D(FormatBGRAu8ns, 7, 3));
	fillRandom(bgra, 4);
	Image plain = bgra;
	// setFormat changes the label on the copy, and the test relies on its bytes staying as they
	// are.
	plain.setFormat(FormatBGRAu8n);
	Image expected = plain.getMipmapped(Image::FilterBox, Image::FlagGamma);
	expected.setFormat(FormatBGRAu8ns);
	EXPECT_EQ(bgra.getMipmapped(Image::FilterBox, Image::FlagGamma).compare(expected), 0);

	// packed pixels move whole with Point, 16, 32 and 64 bits
	for(Format format : { FormatRu5Gu6Bu5n, FormatRGBu10Au2, FormatRGBf21 }) {
		Image packed;
		ASSERT_TRUE(packed.create2D(format, 4, 4));
		fillRandom(packed, 5);
		Image chain = packed.getMipmapped(Image::FilterPoint);
		size_t pixel = getFormatPixelSize(format);
		ASSERT_EQ(chain.getMipmaps(), 3u) << getFormatName(format);
		EXPECT_EQ(memcmp(chain.getData(Origin(1, 0, 0), Slice(0, 1, 0, 1, 1, 1)), packed.getData(Origin(3, 0, 0)), pixel), 0) << getFormatName(format);
		// Pixel (1,1) takes sample (1 xor 1) & 3 = 0, the top-left of its block, which is source
		// pixel (2,2).
		EXPECT_EQ(memcmp(chain.getData(Origin(1, 1, 0), Slice(0, 1, 0, 1, 1, 1)), packed.getData(Origin(2, 2, 0)), pixel), 0) << getFormatName(format);
	}
}

// Faces and layers each get their own chain, the same as the face cut out as a 2D image.
TEST(ImageMipmap, CubeLayers) {
	Image cube;
	// An 8x8 cube with three layers and levels gives m4 (8, 4, 2, 1). The old levels are
	// recomputed by the chain.
	ASSERT_TRUE(cube.createCube(FormatRGBAf32, 8, 3, true));
	fillRandom(cube, 6);
	Image chain = cube.getMipmapped(Image::FilterBox, Image::FlagGamma);
	ASSERT_EQ(chain.getDescription(), "Cube RGBAf32 8x8 l3 m4");
	for(uint32_t layer = 0; layer < 3; layer++) {
		for(uint32_t face = 0; face < 6; face++) {
			Image plane = cube.getSlice(Slice(face, 1, layer, 1, 0, 1)).getMipmapped(Image::FilterBox, Image::FlagGamma);
			ASSERT_EQ(plane.getMipmaps(), 4u);
			// Each face and layer of the whole chain must match the chain of that face alone, so
			// no sample comes from a neighbouring face or layer.
			EXPECT_EQ(memcmp(plane.getData(), chain.getData(Slice(face, 1, layer, 1, 0, 1)), plane.getDataSize()), 0) << face << " " << layer;
		}
	}
}

// Every component class, 2D and 3D, each filter with and without gamma against the model.
TEST(ImageMipmap, AgainstNumpyModel) {
	// Ten formats, four shapes and five filter settings give 200 cases, each with its own seed.
	const Format formats[] = { FormatRi8, FormatRu8n, FormatRGBu8, FormatRGBAi8n, FormatRGi16, FormatRGBAu16, FormatRi32, FormatRGBu32, FormatRf32, FormatRGBAf32 };
	const struct { Image::Type type; uint32_t width, height, depth; } shapes[] = {
		{ Image::Type2D, 13, 6, 1 }, { Image::Type2D, 8, 8, 1 }, { Image::Type3D, 5, 4, 3 }, { Image::Type3D, 4, 4, 4 },
	};
	const struct { Image::Filter filter; Image::Flags flags; } filters[] = {
		{ Image::FilterPoint, 0 }, { Image::FilterBox, 0 }, { Image::FilterBox, Image::FlagGamma }, { Image::FilterMax, 0 }, { Image::FilterMin, 0 },
	};
	struct Case {
		Image source;
		Image::Filter filter;
		Image::Flags flags;
	};
	std::vector<Case> cases;
	VelkTest::TempDir dir;
	std::string list;
	for(Format format : formats) {
		for(const auto &shape : shapes) {
			for(const auto &f : filters) {
				Case c;
				ASSERT_TRUE(c.source.create(shape.type, format, Size(shape.width, shape.height, shape.depth)));
				fillRandom(c.source, 50 + (uint32_t)cases.size());
				c.filter = f.filter;
				c.flags = f.flags;
				std::string name = "case" + std::to_string(cases.size());
				// The raw bytes are written as they are. The model reads them as little-endian
				// values of the given dtype.
				ASSERT_TRUE(VelkTest::writeFile(dir.file(name), std::string((const char*)c.source.getData(), c.source.getDataSize())));
				// The fields must stay in the order the model splits them: name, dtype,
				// components, width, height, depth, volume, filter, gamma. The filter is sent as
				// its integer value, and the model branches on those values.
				list += name + " " + numpyType(format) + " " + std::to_string(getFormatComponents(format)) + " " + std::to_string(shape.width) + " " +
					std::to_string(shape.height) + " " + std::to_string(shape.depth) + " " + std::to_string(shape.type == Image::Type3D) + " " +
					std::to_string(f.filter) + " " + std::to_string((f.flags & Image::FlagGamma) != 0) + "\n";
				cases.push_back(std::move(c));
			}
		}
	}
	ASSERT_TRUE(VelkTest::writeFile(dir.file("cases"), list));
	// The script gets the folder as its first argument and writes the whole expected chain, all
	// levels concatenated, next to each case.
	VelkTest::CommandResult result = VelkTest::runPython(mipmap_model, { dir.path() });
	ASSERT_EQ(result.status, 0) << result.err;

	for(size_t i = 0; i < cases.size(); i++) {
		const Case &c = cases[i];
		SCOPED_TRACE(c.source.getDescription().get() + std::string(" filter ") + std::to_string(c.filter) + " flags " + std::to_string(c.flags));
		Image chain = c.source.getMipmapped(c.filter, c.flags);
		std::string expected = VelkTest::readFile(dir.file("case" + std::to_string(i) + ".out"));
		// Equal sizes also check the level count, since the model keeps halving until every axis
		// is 1.
		ASSERT_EQ(expected.size(), chain.getDataSize());
		size_t pixel = getFormatPixelSize(c.source.getFormat());
		// Bytes are compared one by one. The reported pixel counts across all levels of the chain.
		for(size_t b = 0; b < expected.size(); b++) ASSERT_EQ(chain.getData()[b], (uint8_t)expected[b]) << "pixel " << b / pixel << " byte " << b % pixel;
	}
}
