// Image resampling: shortcuts and refusals, worked cases of each filter, every component class against a numpy model.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Half.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// A linear congruential step that returns the upper 24 bits of the state, leaving out the low
// bits, which have the shortest periods.
uint32_t next_random(uint32_t &state) {
	state = state * 1664525u + 1013904223u;
	return state >> 8;
}

// Random components over the whole range of the class; floats within +-1000; a few pixels at the ends of the range.
void fillRandom(Image &image, uint32_t seed) {
	uint32_t state = seed;
	uint8_t *data = image.getData();
	size_t size = image.getDataSize();
	// Float formats get one value per 4 bytes, with the low 16 bits mapped through (v - 32768) /
	// 32.768; 0 gives -1000 and 65535 gives about 999.97.
	if(isf32Format(image.getFormat())) {
		for(size_t i = 0; i + 4 <= size; i += 4) {
			float f = ((float)(next_random(state) & 0xffff) - 32768.0f) / 32.768f;
			memcpy(data + i, &f, 4);
		}
		return;
	}
	// Every other format takes one random byte at a time, and wider components combine these bytes
	// into values across the class's whole range.
	for(size_t i = 0; i < size; i++) data[i] = (uint8_t)next_random(state);
	// runs of extreme bytes give the largest and smallest values of every integer class
	for(size_t i = 0; i + 16 <= size; i += 97) memset(data + i, (next_random(state) & 1) ? 0xff : 0x00, 16);
	// Every 131 bytes from byte 48, eight zero bytes with bytes 3 and 7 at 0x80 read little-endian
	// as the smallest signed values: -128 in those bytes, 0x8000 in 16-bit lanes 1 and 3, and
	// 0x80000000 in both 32-bit lanes.
	for(size_t i = 48; i + 8 <= size; i += 131) {
		memset(data + i, 0x00, 8);
		data[i + 7] = 0x80;
		data[i + 3] = 0x80;
	}
}

void fillBytes(Image &image, std::initializer_list<uint8_t> bytes) {
	// An ASSERT in a void helper returns only from the helper, so a size mismatch fails the test
	// but the caller carries on.
	ASSERT_EQ(image.getDataSize(), bytes.size());
	memcpy(image.getData(), bytes.begin(), bytes.size());
}

std::vector<uint8_t> dataOf(const Image &image) {
	return std::vector<uint8_t>(image.getData(), image.getData() + image.getDataSize());
}

// Gives the numpy dtype code the model reads each file with; every format not matched here, floats
// included, is read as float32.
const char *numpyType(Format format) {
	if(isi8Format(format)) return "i1";
	if(isu8Format(format)) return "u1";
	if(isi16Format(format)) return "i2";
	if(isu16Format(format)) return "u2";
	if(isi32Format(format)) return "i4";
	if(isu32Format(format)) return "u4";
	return "f4";
}

// The filters written out from the definitions: float32 arithmetic step by step, sums in exact integers or doubles.
const char *const resize_model = R"PY(
import sys, math, ctypes, numpy as np
f32 = np.float32
libm = ctypes.CDLL('libm.so.6')
libm.sinf.restype = ctypes.c_float
libm.sinf.argtypes = [ctypes.c_float]
def sinf(x): return f32(libm.sinf(float(x)))
LIMITS = {'i1': (-128, 127), 'u1': (0, 255), 'i2': (-32768, 32767), 'u2': (0, 65535), 'i4': (-2**31, 2**31 - 1), 'u4': (0, 2**32 - 1)}

def store(v, dt):
    v = f32(v)
    if dt == 'f4': return v
    lo, hi = LIMITS[dt]
    if v >= f32(hi): return hi
    if v <= f32(lo): return lo
    return int(v)

def cubic(p0, p1, p2, p3, t):
    h, two, onehalf, twohalf = f32(0.5), f32(2.0), f32(1.5), f32(2.5)
    return p1 + h * t * (p2 - p0) + t * t * (p0 - twohalf * p1 + two * p2 - h * p3) + t * t * t * (onehalf * p1 - h * p0 - onehalf * p2 + h * p3)

def resize(src, W, H, fmin, fmag, dt):
    h, w, nc = src.shape
    out = np.zeros((H, W, nc), dtype=src.dtype)
    sx, sy = w / W, h / H
    fs = src.astype(f32)
    one = f32(1.0)
    if sx <= 1 or sy <= 1:
        for y in range(H):
            for x in range(W):
                if fmag == 1:
                    out[y, x] = src[min(math.floor(y * sy), h - 1), min(math.floor(x * sx), w - 1)]
                elif fmag == 2:
                    fx, fy = x * sx - 0.5, y * sy - 0.5
                    x0, x1, tx = max(math.floor(fx), 0), min(math.ceil(fx), w - 1), f32(fx - math.floor(fx))
                    y0, y1, ty = max(math.floor(fy), 0), min(math.ceil(fy), h - 1), f32(fy - math.floor(fy))
                    v = (fs[y1, x1] * tx + (one - tx) * fs[y1, x0]) * ty + (fs[y0, x1] * tx + (one - tx) * fs[y0, x0]) * (one - ty)
                    out[y, x] = [store(c, dt) for c in v]
                elif fmag == 3:
                    def taps(p, s, n):
                        f = p * s - 0.5
                        return [max(math.floor(f - 1), 0), max(math.floor(f), 0), min(math.ceil(f), n - 1), min(math.ceil(f + 1), n - 1)], f32(f - math.floor(f))
                    xs, tx = taps(x, sx, w)
                    ys, ty = taps(y, sy, h)
                    rows = [cubic(fs[r, xs[0]], fs[r, xs[1]], fs[r, xs[2]], fs[r, xs[3]], tx) for r in ys]
                    out[y, x] = [store(c, dt) for c in cubic(rows[0], rows[1], rows[2], rows[3], ty)]
        return out
    n = min(max(int(max(sx, sy)), 1), 128)
    table = [f32(0)] * 128
    table[0] = f32(1)
    for i in range(1, n):
        t = f32(i) * (f32(3) / f32(n))
        table[i] = (sinf(t * f32(3.1415927)) * f32(3)) * sinf(t * f32(1.0471976)) / (t * t * f32(9.869605))
    ay, y0 = 0.0, 0
    for y in range(H):
        ay += sy
        r = int(ay + 0.5)
        ax, x0 = 0.0, 0
        for x in range(W):
            ax += sx
            c = int(ax + 0.5)
            xe, ye = min(x0 + c, w), min(y0 + r, h)
            block = src[y0:ye, x0:xe].reshape(-1, nc)
            if fmin == 1:
                out[y, x] = src[min(y0 + (r - 1) // 2, h - 1), min(x0 + (c - 1) // 2, w - 1)]
            elif fmin == 5:
                count = max(len(block), 1)
                for k in range(nc):
                    if dt == 'f4':
                        s = 0.0
                        for v in block[:, k]: s += float(v)
                        out[y, x, k] = f32(s * (1.0 / count))
                    else:
                        s = sum(int(v) for v in block[:, k])
                        out[y, x, k] = abs(s) // count * (1 if s >= 0 else -1)
            elif fmin == 6:
                out[y, x] = block.max(axis=0)
            elif fmin == 7:
                out[y, x] = block.min(axis=0)
            elif fmin == 4:
                cx, cy = (c - 1) // 2, (r - 1) // 2
                acc = np.zeros(nc, dtype=f32)
                wsum = f32(0)
                for k in range(-r, 2 * r - 1):
                    yy = y0 + k
                    if yy < 0 or yy >= h: continue
                    wy = table[abs(k - cy) * (n - 1) // (cy + r)]
                    for j in range(-c, 2 * c - 1):
                        xx = x0 + j
                        if xx < 0 or xx >= w: continue
                        wt = wy * table[abs(j - cx) * (n - 1) // (cx + c)]
                        acc = acc + fs[yy, xx] * wt
                        wsum = wsum + wt
                scale = one / wsum if wsum > 0 else wsum
                out[y, x] = [store(v, dt) for v in acc * scale]
            x0 = min(x0 + c, w - 1)
            ax -= c
        y0 = min(y0 + r, h - 1)
        ay -= r
    return out

folder = sys.argv[1]
for line in open(folder + '/cases'):
    name, dt, nc, w, h, W, H, fmin, fmag = line.split()
    nc, w, h, W, H, fmin, fmag = map(int, (nc, w, h, W, H, fmin, fmag))
    src = np.fromfile(folder + '/' + name, dtype='<' + dt).reshape(h, w, nc)
    resize(src, W, H, fmin, fmag, dt).astype('<' + dt).tofile(folder + '/' + name + '.out')
)PY";

// Describes one resampling case; the model receives the filters as their enum values written as
// integers, so its branches depend on the numbering of Image::Filter.
struct ModelCase {
	Format format;
	uint32_t width, height, new_width, new_height;
	Image::Filter min, mag;
};

} // namespace

TEST(ImageResize, Shortcuts) {
	Image chain;
	ASSERT_TRUE(chain.create2D(FormatRGBAu8n, 256, 256, true));
	fillRandom(chain, 3);
	// A target equal to the current size gives the same image whatever the filters.
	Image same = chain.getResized(Size(256, 256, 1), Image::FilterBox, Image::FilterPoint);
	EXPECT_EQ(same.compare(chain), 0);

	// a size of one of the levels gives that level and the ones after it
	Image level = chain.getResized(Size(64, 64, 1), Image::FilterNone, Image::FilterNone);
	ASSERT_EQ(level.getDescription(), "2D RGBAu8n 64x64 m7");
	for(uint32_t m = 0; m < 7; m++) {
		ASSERT_EQ(level.getMipmapSize(m), chain.getMipmapSize(m + 2));
		EXPECT_EQ(memcmp(level.getData(Slice(0, 1, 0, 1, m, 1)), chain.getData(Slice(0, 1, 0, 1, m + 2, 1)), level.getMipmapSize(m)), 0) << m;
	}
	// and serves 3D and block images as well
	Image volume;
	// The levels are 8x4x2, 4x2x1, 2x1x1 and 1x1x1; Size(4, 2, 1) matches level 1 and keeps the
	// three levels from there.
	ASSERT_TRUE(volume.create3D(FormatRu8, 8, 4, 2, true));
	fillRandom(volume, 4);
	Image half_volume = volume.getResized(Size(4, 2, 1), Image::FilterBox, Image::FilterBox);
	ASSERT_EQ(half_volume.getDescription(), "3D Ru8 4x2x1 m3");
	EXPECT_EQ(memcmp(half_volume.getData(), volume.getData(Slice(0, 1, 0, 1, 1, 1)), 8), 0);

	// a missing side keeps the aspect ratio
	Image wide;
	ASSERT_TRUE(wide.create2D(FormatRu8, 512, 256));
	// A zero side follows from the other side: 128 high on 512x256 gives 256 wide, and 128 wide
	// gives 64 high.
	EXPECT_EQ(wide.getResized(Size(0, 128, 1)).getDescription(), "2D Ru8 256x128");
	EXPECT_EQ(wide.getResized(Size(128, 0, 1)).getDescription(), "2D Ru8 128x64");

	Image blocks, empty;
	ASSERT_TRUE(blocks.create2D(FormatBC1RGBu8n, 8, 8));
	LogCapture log;
	// An image never created is refused without a log line, unlike the two below.
	EXPECT_FALSE(empty.getResized(Size(4, 4, 1)).isCreated());
	// 5x3 matches no level of the 3D image and is refused, and so is any resize of the block
	// image.
	EXPECT_FALSE(volume.getResized(Size(5, 3, 1)).isCreated());
	EXPECT_FALSE(blocks.getResized(Size(4, 8, 1)).isCreated());
	EXPECT_EQ(log.text, "Image::getResized(): can't resize 3D Ru8 8x4x2 m4 image\nImage::getResized(): can't resize 2D BC1RGBu8n 8x8 image\n");
}

// The worked cases of the filters, each with values computed by hand.
TEST(ImageResize, WorkedCases) {
	// Box 5x5 to 2x2: columns and rows 0 to 2 and 3 to 4
	Image five;
	ASSERT_TRUE(five.create2D(FormatRu8, 5, 5));
	for(uint32_t i = 0; i < 25; i++) five.getData()[i] = (uint8_t)(i * 10);
	// At scale 2.5 the running sum gives a first block of int(2.5 + 0.5) = 3 pixels, leaving -0.5,
	// then int(2.0 + 0.5) = 2, so the blocks are 0 to 2 and 3 to 4.
	Image box = five.getResized(Size(2, 2, 1), Image::FilterBox, Image::FilterNone);
	ASSERT_EQ(box.getDescription(), "2D Ru8 2x2");
	auto mean = [&](uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
		uint32_t sum = 0, count = 0;
		for(uint32_t y = y0; y <= y1; y++) for(uint32_t x = x0; x <= x1; x++) sum += five.getData()[y * 5 + x], count++;
		// Integer division truncates like the box mean of integers; the top-left block gives 540 /
		// 9 = 60.
		return sum / count;
	};
	EXPECT_EQ(box.getData()[0], mean(0, 2, 0, 2));
	EXPECT_EQ(box.getData()[1], mean(3, 4, 0, 2));
	EXPECT_EQ(box.getData()[2], mean(0, 2, 3, 4));
	EXPECT_EQ(box.getData()[3], mean(3, 4, 3, 4));

	// a block of 90000 full-scale 16-bit values sums past 32 bits
	Image large;
	ASSERT_TRUE(large.create2D(FormatRGu16, 300, 300));
	memset(large.getData(), 0xff, large.getDataSize());
	// Each component sums to 90000 * 65535 = 5898150000, more than 2^32, yet both means must come
	// out as 0xffff.
	EXPECT_EQ(dataOf(large.getResized(Size(1, 1, 1), Image::FilterBox, Image::FilterNone)), std::vector<uint8_t>(4, 0xff));

	// Point magnification by 2 repeats pixels without a half-pixel offset
	Image two;
	ASSERT_TRUE(two.create2D(FormatRGu8, 2, 2));
	fillBytes(two, { 1, 2, 3, 4, 5, 6, 7, 8 });
	// Point magnification reads source pixel floor(x * 0.5), so outputs 0 and 1 both come from
	// pixel 0.
	Image repeated = two.getResized(Size(4, 4, 1), Image::FilterNone, Image::FilterPoint);
	for(uint32_t y = 0; y < 4; y++) {
		for(uint32_t x = 0; x < 4; x++) EXPECT_EQ(memcmp(repeated.getData(Origin(x, y, 0)), two.getData(Origin(x / 2, y / 2, 0)), 2), 0) << x << " " << y;
	}

	// its own size with depth 0: Linear is the mean of the pixel and its left, upper and upper-left neighbours
	Image grid;
	ASSERT_TRUE(grid.create2D(FormatRf32, 3, 2));
	const float values[6] = { 0.0f, 4.0f, 8.0f, 16.0f, 32.0f, 64.0f };
	memcpy(grid.getData(), values, sizeof(values));
	// The sample sits at x - 0.5, y - 0.5 with weight 0.5, and taps below 0 clamp to the edge:
	// pixel (2,1) is (4 + 8 + 32 + 64) / 4 = 27, and pixel (1,0) is (0 + 4) / 2 = 2.
	Image linear = grid.getResized(Size(3, 2, 0), Image::FilterNone, Image::FilterLinear);
	const float expected[6] = { 0.0f, 2.0f, 6.0f, 8.0f, 13.0f, 27.0f };
	ASSERT_EQ(linear.getDescription(), "2D Rf32 3x2");
	for(uint32_t i = 0; i < 6; i++) EXPECT_EQ(((const float*)linear.getData())[i], expected[i]) << i;
	EXPECT_EQ(grid.getResized(Size(3, 2, 0), Image::FilterNone, Image::FilterPoint).compare(grid), 0);

	// halving one side only magnifies: Point picks every second column
	Image row;
	ASSERT_TRUE(row.create2D(FormatRu8, 8, 2));
	for(uint32_t i = 0; i < 16; i++) row.getData()[i] = (uint8_t)i;
	// A scale of at most 1 on either side takes the magnification path; Point reads column floor(x
	// * 2), which gives 0, 2, 4 and 6 in each row.
	Image narrow = row.getResized(Size(4, 2, 1), Image::FilterBox, Image::FilterPoint);
	EXPECT_EQ(dataOf(narrow), (std::vector<uint8_t> { 0, 2, 4, 6, 8, 10, 12, 14 }));

	// filters without a meaning on the chosen path leave zeros
	Image noise;
	ASSERT_TRUE(noise.create2D(FormatRGBAu8n, 16, 16));
	fillRandom(noise, 5);
	// Each entry puts a minification filter on the magnification path or the reverse; 32x20 and
	// 20x32 grow on both sides, so they take the magnification path.
	const struct { Size size; Image::Filter min, mag; } unused[] = {
		{ Size(4, 4, 1), Image::FilterLinear, Image::FilterPoint }, { Size(4, 4, 1), Image::FilterCubic, Image::FilterPoint },
		{ Size(32, 32, 1), Image::FilterPoint, Image::FilterBox }, { Size(32, 20, 1), Image::FilterPoint, Image::FilterLanczos },
		{ Size(20, 32, 1), Image::FilterPoint, Image::FilterMax }, { Size(32, 32, 1), Image::FilterPoint, Image::FilterMin },
	};
	for(const auto &c : unused) {
		Image zero = noise.getResized(c.size, c.min, c.mag);
		// The result keeps the requested size even though all its bytes are zero.
		ASSERT_EQ(zero.getWidth(), c.size.width);
		EXPECT_EQ(dataOf(zero), std::vector<uint8_t>(zero.getDataSize(), 0)) << c.min << " " << c.mag;
	}
}

// Every component class and filter against the model, on random images with values at the ends of the ranges.
TEST(ImageResize, AgainstNumpyModel) {
	// Signed and unsigned integers of 8, 16 and 32 bits, normalized and sRGB variants, and 32-bit
	// floats, with one to four components.
	const Format formats[] = { FormatRi8, FormatRGBAu8ns, FormatRGi16, FormatRGBu16n, FormatRi32, FormatRGu32, FormatRGBAf32 };
	const ModelCase shapes[] = {
		// magnification, and one side shrinking while the other grows
		{ FormatUnknown, 9, 7, 19, 15, Image::FilterNone, Image::FilterPoint },
		{ FormatUnknown, 9, 7, 19, 15, Image::FilterNone, Image::FilterLinear },
		{ FormatUnknown, 9, 7, 19, 15, Image::FilterNone, Image::FilterCubic },
		{ FormatUnknown, 20, 6, 11, 13, Image::FilterBox, Image::FilterCubic },
		{ FormatUnknown, 20, 6, 11, 13, Image::FilterBox, Image::FilterLinear },
		// minification at uneven, whole and small scales
		{ FormatUnknown, 37, 29, 11, 7, Image::FilterPoint, Image::FilterNone },
		{ FormatUnknown, 37, 29, 11, 7, Image::FilterBox, Image::FilterNone },
		{ FormatUnknown, 37, 29, 11, 7, Image::FilterMax, Image::FilterNone },
		{ FormatUnknown, 37, 29, 11, 7, Image::FilterMin, Image::FilterNone },
		{ FormatUnknown, 37, 29, 11, 7, Image::FilterLanczos, Image::FilterNone },
		{ FormatUnknown, 24, 24, 6, 6, Image::FilterLanczos, Image::FilterNone },
		{ FormatUnknown, 15, 13, 9, 8, Image::FilterLanczos, Image::FilterNone },
		{ FormatUnknown, 15, 13, 9, 8, Image::FilterBox, Image::FilterNone },
	};
	std::vector<ModelCase> cases;
	for(Format format : formats) {
		// Each shape is copied and given the format, so every format meets every shape: 7 * 13 =
		// 91 cases.
		for(ModelCase c : shapes) {
			c.format = format;
			cases.push_back(c);
		}
	}
	// a block taller than the image is cut at the edge
	cases.push_back({ FormatRGBAu8n, 10, 3, 2, 1, Image::FilterBox, Image::FilterNone });
	// 10x3 to 2x1 takes blocks of int(3 + 0.5) = 3 rows, and the Lanczos window reaches rows -3 to
	// 4, which the model skips outside the image.
	cases.push_back({ FormatRGBAu8n, 10, 3, 2, 1, Image::FilterLanczos, Image::FilterNone });

	VelkTest::TempDir dir;
	std::string list;
	// The sources stay alive, so the bytes written for the model are the ones resized below.
	std::vector<Image> sources(cases.size());
	for(size_t i = 0; i < cases.size(); i++) {
		const ModelCase &c = cases[i];
		ASSERT_TRUE(sources[i].create2D(c.format, c.width, c.height));
		fillRandom(sources[i], 100 + (uint32_t)i);
		std::string name = "case" + std::to_string(i);
		// Raw bytes go out in memory order, and the model reads them as little-endian arrays of
		// the dtype.
		ASSERT_TRUE(VelkTest::writeFile(dir.file(name), std::string((const char*)sources[i].getData(), sources[i].getDataSize())));
		// One line per case, in the order the model splits it: file name, dtype, components,
		// source size, target size, then the two filters.
		list += name + " " + numpyType(c.format) + " " + std::to_string(getFormatComponents(c.format)) + " " + std::to_string(c.width) + " " + std::to_string(c.height) + " " +
			std::to_string(c.new_width) + " " + std::to_string(c.new_height) + " " + std::to_string(c.min) + " " + std::to_string(c.mag) + "\n";
	}
	ASSERT_TRUE(VelkTest::writeFile(dir.file("cases"), list));
	// The model takes the folder as its only argument and writes each result beside its input as
	// name.out.
	VelkTest::CommandResult result = VelkTest::runPython(resize_model, { dir.path() });
	ASSERT_EQ(result.status, 0) << result.err;

	for(size_t i = 0; i < cases.size(); i++) {
		const ModelCase &c = cases[i];
		SCOPED_TRACE(std::string(getFormatName(c.format)) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.new_width) + "x" +
			std::to_string(c.new_height) + " filters " + std::to_string(c.min) + " " + std::to_string(c.mag));
		Image resized = sources[i].getResized(Size(c.new_width, c.new_height, 1), c.min, c.mag);
		ASSERT_EQ(resized.getWidth(), c.new_width);
		ASSERT_EQ(resized.getHeight(), c.new_height);
		std::string expected = VelkTest::readFile(dir.file("case" + std::to_string(i) + ".out"));
		// The sizes must agree before the byte loop, or it would read past the shorter buffer.
		ASSERT_EQ(expected.size(), resized.getDataSize());
		size_t pixel = getFormatPixelSize(c.format);
		for(size_t b = 0; b < expected.size(); b++) {
			// Results must match byte for byte, so the model repeats the float32 rounding and
			// integer clamping step by step; the message locates the pixel and the byte within it.
			ASSERT_EQ(resized.getData()[b], (uint8_t)expected[b]) << "pixel " << b / pixel << " byte " << b % pixel;
		}
	}
}

// Every face and layer is resampled on its own, as the same face cut out as a 2D image.
TEST(ImageResize, CubeLayers) {
	Image cube;
	// 12x12 with two layers and no chain: 5x5 shrinks and 17x17 grows, so both paths run on each
	// face.
	ASSERT_TRUE(cube.createCube(FormatRGBAu16, 12, 2, false));
	fillRandom(cube, 9);
	const Size sizes[] = { Size(5, 5, 1), Size(17, 17, 1) };
	for(const Size &size : sizes) {
		Image resized = cube.getResized(size, Image::FilterLanczos, Image::FilterCubic);
		ASSERT_EQ(resized.getType(), Image::TypeCube);
		ASSERT_EQ(resized.getLayers(), 2u);
		for(uint32_t layer = 0; layer < 2; layer++) {
			for(uint32_t face = 0; face < 6; face++) {
				// A face cut out and resized alone must give the same bytes as that face of the
				// resized cube, so no filter reads across faces or layers.
				Image plane = cube.getSlice(Slice(face, 1, layer, 1, 0, 1)).getResized(size, Image::FilterLanczos, Image::FilterCubic);
				ASSERT_EQ(memcmp(plane.getData(), resized.getData(Slice(face, 1, layer, 1, 0, 1)), plane.getDataSize()), 0) << face << " " << layer;
			}
		}
	}
}

// Halfs and packed pixels: Point moves the stored values, other filters work in the wide format and convert back.
TEST(ImageResize, WideningRoutes) {
	Image half;
	ASSERT_TRUE(half.create2D(FormatRGBAf16, 6, 5));
	// (i * 37 % 101) * 0.25 - 8 lies between -8 and 17 in quarter steps, all exact in half
	// precision; i = 1 gives 1.25.
	for(uint32_t i = 0; i < 6 * 5 * 4; i++) ((uint16_t*)half.getData())[i] = float16_t((float)((i * 37) % 101) * 0.25f - 8.0f).bits;
	Image wide = half.toFormat(FormatRGBAf32);
	ASSERT_TRUE(wide.hasData());
	const Size sizes[] = { Size(13, 11, 1), Size(3, 2, 1) };
	for(const Size &size : sizes) {
		// The reference resizes a float32 copy and converts it back to half; the half image must
		// give the same bytes, once growing with Linear and once shrinking with Box.
		Image expected = wide.getResized(size, Image::FilterBox, Image::FilterLinear).toFormat(FormatRGBAf16);
		EXPECT_EQ(half.getResized(size, Image::FilterBox, Image::FilterLinear).compare(expected), 0) << size.width;
	}

	// packed pixels widen to their pixel format, f11/f10 to floats; a conversion that fails gives nothing
	const Format packed_formats[] = { FormatRGf11Bf10, FormatRGBAu4n, FormatRGBu10Au2n };
	for(Format format : packed_formats) {
		Image packed;
		ASSERT_TRUE(packed.create2D(format, 7, 6));
		fillRandom(packed, 12);
		// f11/f10 widens to RGBf32, and every other packed format widens to the format
		// toPixelFormat gives.
		Format wide_format = (format == FormatRGf11Bf10) ? FormatRGBf32 : toPixelFormat(format);
		LogCapture log;
		Image packed_wide = packed.toFormat(wide_format);
		Image expected;
		// When the widening fails, expected stays an image never created, and the packed resize
		// must compare equal to it.
		if(packed_wide.hasData()) expected = packed_wide.getResized(Size(3, 3, 1), Image::FilterMax, Image::FilterMax).toFormat(format);
		EXPECT_EQ(packed.getResized(Size(3, 3, 1), Image::FilterMax, Image::FilterMax).compare(expected), 0) << getFormatName(format);
	}

	// both filters Point: whole 16-bit, 32-bit and 64-bit pixels as stored
	const Format formats[] = { FormatRGBAf16, FormatRu5Gu6Bu5n, FormatRGBu10Au2n, FormatRGf11Bf10, FormatRGBf21 };
	for(Format format : formats) {
		Image source;
		ASSERT_TRUE(source.create2D(format, 4, 4));
		// Adding the format's value to the seed gives each format different data.
		fillRandom(source, 20 + format);
		Image up = source.getResized(Size(8, 8, 1), Image::FilterPoint, Image::FilterPoint);
		Image down = source.getResized(Size(2, 2, 1), Image::FilterPoint, Image::FilterPoint);
		size_t pixel = getFormatPixelSize(format);
		ASSERT_TRUE(up.hasData() && down.hasData()) << getFormatName(format);
		for(uint32_t y = 0; y < 8; y++) {
			// Doubling maps each output pixel to source pixel (x / 2, y / 2).
			for(uint32_t x = 0; x < 8; x++) ASSERT_EQ(memcmp(up.getData(Origin(x, y, 0)), source.getData(Origin(x / 2, y / 2, 0)), pixel), 0) << getFormatName(format);
		}
		// minification takes the block's centre: blocks of 2 have their centre at the first pixel
		for(uint32_t y = 0; y < 2; y++) {
			// Halving gives blocks of 2 pixels starting at 0 and 2, whose centre (2 - 1) / 2 = 0
			// is the block's first pixel.
			for(uint32_t x = 0; x < 2; x++) ASSERT_EQ(memcmp(down.getData(Origin(x, y, 0)), source.getData(Origin(x * 2, y * 2, 0)), pixel), 0) << getFormatName(format);
		}
	}
}
