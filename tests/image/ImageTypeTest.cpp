// Image type conversion: strips and crosses to cubes and back, panoramas against a numpy model, refusals.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// Every byte of the data block gets its own value.
void fillPattern(Image &image, uint32_t seed) {
	// The state takes a fixed multiply-and-add step per byte, and bits 16 to 23 become the byte.
	// The same seed always gives the same data, and different seeds give different data. Unsigned
	// overflow wraps, which C++ defines.
	uint32_t state = seed;
	for(size_t i = 0; i < image.getDataSize(); i++) {
		state = state * 1103515245u + 12345u;
		image.getData()[i] = (uint8_t)(state >> 16);
	}
}

// Texels of a level as 32-bit words (the tests use 4-byte formats).
uint32_t texel(const Image &image, uint32_t x, uint32_t y, const Slice &slice) {
	uint32_t value;
	// memcpy is used rather than a cast to uint32_t*, so a texel address that isn't 4-byte aligned
	// still reads correctly. Origin picks the texel and the Slice picks the face, layer and level.
	memcpy(&value, image.getData(Origin(x, y, 0), slice), 4);
	return value;
}

// Cells of the horizontal cross in face sizes.
const uint32_t cross_cells[6][2] = { { 2, 1 }, { 0, 1 }, { 1, 0 }, { 1, 2 }, { 1, 1 }, { 3, 1 } };

// Sampler arithmetic and the panorama mappings, float32 where the sampler works in single precision.
const char *const panorama_model = R"PY(
import sys, math, numpy as np
f32 = np.float32

def bilinear(img, x, y):
    h, w = img.shape
    x0, y0 = math.floor(x), math.floor(y)
    fx, fy = f32(x - x0), f32(y - y0)
    cx = lambda c: min(max(c, 0), w - 1)
    cy = lambda c: min(max(c, 0), h - 1)
    c00, c10 = img[cy(y0), cx(x0)], img[cy(y0), cx(x0 + 1)]
    c01, c11 = img[cy(y0 + 1), cx(x0)], img[cy(y0 + 1), cx(x0 + 1)]
    top = (c10 - c00) * fx + c00
    return ((c01 - top) + (c11 - c01) * fx) * fy + top

def cube_lookup(faces, x, y, z):
    s = f32(faces.shape[1])
    ax, ay, az = abs(x), abs(y), abs(z)
    h = f32(0.5)
    if ax >= ay and ax >= az:
        r = f32(1) / ax
        face, u = (0, (h - z * r * h) * s - h) if x >= 0 else (1, (h + z * r * h) * s - h)
        v = (h - y * r * h) * s - h
    elif ay >= az:
        r = f32(1) / ay
        u = (h + x * r * h) * s - h
        face, v = (2, (h + z * r * h) * s - h) if y >= 0 else (3, (h - z * r * h) * s - h)
    else:
        r = f32(1) / az
        face, u = (4, (h + x * r * h) * s - h) if z >= 0 else (5, (h - x * r * h) * s - h)
        v = (h - y * r * h) * s - h
    return bilinear(faces[face], float(u), float(v))

def to_cube(pano):
    h, w = pano.shape
    n = 1
    while n < w // 4 - 1: n *= 2
    out = np.zeros((6, n, n), dtype=f32)
    for f in range(6):
        for j in range(n):
            v = (j + 0.5) * (2 / n) - 1
            for i in range(n):
                u = (i + 0.5) * (2 / n) - 1
                q = 1 / math.sqrt(u * u + v * v + 1)
                a, b, c = [(q, q * v, -q * u), (-q, q * v, q * u), (q * u, -q, q * v), (q * u, q, -q * v), (q * u, q * v, q), (-q * u, q * v, -q)][f]
                x = (math.atan2(a, b) * 0.15915493866300567 + 0.5) * (w - 1)
                y = math.acos(min(max(c, -1.0), 1.0)) * ((h - 1) * 0.31830987732601135)
                out[f, j, i] = bilinear(pano, x, y)
    return out

def to_panorama(faces):
    s = faces.shape[1]
    W, H = 4 * s, 2 * s
    out = np.zeros((H, W), dtype=f32)
    for y in range(H):
        lat = y * -3.1415927410125732 * (1 / (H - 1)) + 1.5707963705062866
        for x in range(W):
            lon = 6.2831854820251465 - x * 6.2831854820251465 * (1 / (W - 1))
            out[y, x] = cube_lookup(faces, f32(math.cos(lat) * math.sin(lon)), f32(math.cos(lat) * math.cos(lon)), f32(math.sin(lat)))
    return out

folder = sys.argv[1]
w, h = int(sys.argv[2]), int(sys.argv[3])
pano = np.fromfile(folder + '/pano', dtype='<f4').reshape(h, w)
to_cube(pano).astype('<f4').tofile(folder + '/pano.cube')
s = int(sys.argv[4])
faces = np.fromfile(folder + '/cube', dtype='<f4').reshape(6, s, s)
to_panorama(faces).astype('<f4').tofile(folder + '/cube.pano')
)PY";

} // namespace

TEST(ImageType, Strips) {
	// one texel per face, across and down
	const struct { uint32_t width, height; } strips[] = { { 6, 1 }, { 1, 6 } };
	for(const auto &strip : strips) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRu8, strip.width, strip.height));
		// Ru8 is one byte per texel, so byte i is texel i of the strip. The distinct values 40 to
		// 45 show which cell landed in which face.
		for(uint32_t i = 0; i < 6; i++) image.getData()[i] = (uint8_t)(40 + i);
		Image cube = image.toType(Image::TypeCube);
		ASSERT_EQ(cube.getDescription(), "Cube Ru8 1x1");
		// Slice(f, 1, 0, 1, 0, 1) picks face f at layer 0 and level 0, as the later slices do with
		// their layer and level loops. The width in the failure message tells the two strips
		// apart.
		for(uint32_t f = 0; f < 6; f++) EXPECT_EQ(*cube.getData(Slice(f, 1, 0, 1, 0, 1)), 40 + f) << strip.width;
	}

	// layers and the mip chain of the face size: each level of each face is the cell scaled down
	Image strip;
	// A 48x8 strip is six 8x8 cells side by side. The cube keeps both layers and takes the chain
	// of an 8x8 face, 8, 4, 2 and 1, hence m4.
	ASSERT_TRUE(strip.create2D(FormatRGBAu8n, 48, 8, 2, true));
	fillPattern(strip, 1);
	Image cube = strip.toType(Image::TypeCube);
	ASSERT_EQ(cube.getDescription(), "Cube RGBAu8n 8x8 l2 m4");
	for(uint32_t layer = 0; layer < 2; layer++) {
		for(uint32_t f = 0; f < 6; f++) {
			for(uint32_t m = 0; m < 4; m++) {
				// At level m the strip is 48 >> m wide, so cell f still starts at f * s. For m =
				// 2, s is 2 and face 3 reads strip columns 6 and 7.
				uint32_t s = 8 >> m;
				for(uint32_t y = 0; y < s; y++) {
					for(uint32_t x = 0; x < s; x++) {
						// Exact equality: each face level is the strip's level of the same index,
						// taken unchanged rather than resampled from level 0.
						ASSERT_EQ(texel(cube, x, y, Slice(f, 1, layer, 1, m, 1)), texel(strip, f * s + x, y, Slice(0, 1, layer, 1, m, 1))) << f << " " << m;
					}
				}
			}
		}
	}
}

// 64x48 is a horizontal cross: every face is its cell, and back to a cross the cells come back unchanged.
TEST(ImageType, HorizontalCrossRoundTrip) {
	Image cross;
	// 64x48 with mipmaps has 7 levels, 64 down to 1, while a 16-texel face has 5, so levels 5 and
	// 6 of the cross hold no face.
	ASSERT_TRUE(cross.create2D(FormatRGBAu8n, 64, 48, 2, true));
	fillPattern(cross, 2);
	// texels outside the cells don't belong to any face
	for(uint32_t layer = 0; layer < 2; layer++) {
		for(uint32_t m = 0; m < cross.getMipmaps(); m++) {
			// The cell size at level m is 16, 8, 4, 2 and 1 for m up to 4. The max keeps it at 1
			// beyond that, where the whole level is zeroed anyway.
			uint32_t s = std::max(16u >> m, 1u);
			for(uint32_t y = 0; y < cross.getHeight(m); y++) {
				for(uint32_t x = 0; x < cross.getWidth(m); x++) {
					bool cell = false;
					// cross_cells is in face units, so multiplying by s gives the cell's texel
					// rectangle at this level. For example, face 0's cell at level 1 covers x 16
					// to 23 and y 8 to 15.
					for(const auto &c : cross_cells) cell |= (x >= c[0] * s && x < c[0] * s + s && y >= c[1] * s && y < c[1] * s + s);
					// The round trip below compares every byte, so texels that no face feeds,
					// including all of levels 5 and 6, are set to zero. Zero is what the test
					// expects the cube-to-cross conversion to write there.
					if(!cell || m > 4) memset(cross.getData(Origin(x, y, 0), Slice(0, 1, layer, 1, m, 1)), 0, 4);
				}
			}
		}
	}
	Image cube = cross.toType(Image::TypeCube);
	ASSERT_EQ(cube.getDescription(), "Cube RGBAu8n 16x16 l2 m5");
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t y = 0; y < 16; y++) {
			for(uint32_t x = 0; x < 16; x++) {
				// Layer 1, level 0 is checked cell by cell here. The full comparison after the way
				// back covers the other layer and the levels.
				ASSERT_EQ(texel(cube, x, y, Slice(f, 1, 1, 1, 0, 1)), texel(cross, cross_cells[f][0] * 16 + x, cross_cells[f][1] * 16 + y, Slice(0, 1, 1, 1, 0, 1))) << f;
			}
		}
	}
	Image back = cube.toType(Image::Type2D);
	// Going back to 2D, the cube becomes the 64x48 cross again, with the 7 levels of that size
	// rather than the cube's 5.
	ASSERT_EQ(back.getDescription(), "2D RGBAu8n 64x48 l2 m7");
	// A compare() result of 0 is taken as equal, covering the cells and the zeroed texels alike.
	EXPECT_EQ(back.compare(cross), 0);

	// a 16x16 cube gives a 64x48 cross, or a 64x32 panorama without levels
	Image small;
	// One layer with mipmaps; a single layer adds no l to the description.
	ASSERT_TRUE(small.createCube(FormatRGBAu8n, 16, 1, true));
	EXPECT_EQ(small.toType(Image::Type2D).getDescription(), "2D RGBAu8n 64x48 m7");
	// The panorama is four faces by two, 64x32, the same W = 4s and H = 2s that the model's
	// to_panorama uses.
	EXPECT_EQ(small.toType(Image::Type2D, Image::FlagPanorama).getDescription(), "2D RGBAu8n 64x32");
}

// 48x64 is a vertical cross whose faces 1, 2 and 3 are turned cells.
TEST(ImageType, VerticalCross) {
	Image cross;
	// 48x64 is three 16x16 cells across and four down. The cube keeps the face's 5 levels, 16 down
	// to 1.
	ASSERT_TRUE(cross.create2D(FormatRu32, 48, 64, true));
	fillPattern(cross, 3);
	Image cube = cross.toType(Image::TypeCube);
	ASSERT_EQ(cube.getDescription(), "Cube Ru32 16x16 m5");
	// These are cell positions in face units and clockwise quarter turns per face. Face 1 sits in
	// the bottom cell turned twice, face 2 above the centre turned three times, and face 3 below
	// it turned once.
	const struct { uint32_t x, y, turns; } cells[6] = { { 1, 1, 0 }, { 1, 3, 2 }, { 1, 0, 3 }, { 1, 2, 1 }, { 0, 1, 0 }, { 2, 1, 0 } };
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t m = 0; m < 5; m++) {
			uint32_t s = 16 >> m;
			Slice face(f, 1, 0, 1, m, 1), level(0, 1, 0, 1, m, 1);
			for(uint32_t y = 0; y < s; y++) {
				for(uint32_t x = 0; x < s; x++) {
					// where cell texel (x, y) lands after clockwise quarter turns
					uint32_t tx = x, ty = y;
					// One turn sends (x, y) to (s - 1 - y, x). With s = 4, the cell's top-left
					// texel (0, 0) lands at the face's top-right, (3, 0).
					if(cells[f].turns == 1) tx = s - 1 - y, ty = x;
					if(cells[f].turns == 2) tx = s - 1 - x, ty = s - 1 - y;
					// Three turns send (x, y) to (y, s - 1 - x). With s = 4, (0, 0) lands
					// bottom-left at (0, 3).
					if(cells[f].turns == 3) tx = y, ty = s - 1 - x;
					// Every level is checked, so each turn is applied with that level's cell size.
					ASSERT_EQ(texel(cube, tx, ty, face), texel(cross, cells[f].x * s + x, cells[f].y * s + y, level)) << f << " " << m;
				}
			}
		}
	}
}

TEST(ImageType, PanoramaSizes) {
	// The face follows the model's to_cube rule: the smallest power of two not below width / 4 - 1
	// in integer division, and at least 1. For example, 1000 gives 249, which rounds up to 256;
	// 2048 gives 511, which becomes 512; 7 gives 0, which becomes 1. Height plays no part, and a
	// 5x5 square converts too.
	const struct { uint32_t width, height, face; } sizes[] = {
		{ 2048, 1024, 512 }, { 1000, 500, 256 }, { 64, 16, 16 }, { 12, 8, 2 }, { 7, 3, 1 }, { 5, 5, 1 },
	};
	for(const auto &s : sizes) {
		Image pano;
		// The panorama is made with a mip chain, yet the expected description has no m, so a cube
		// made from a panorama has a single level.
		ASSERT_TRUE(pano.create2D(FormatRu8, s.width, s.height, 1, true));
		Image cube = pano.toType(Image::TypeCube);
		EXPECT_EQ(std::string(cube.getDescription().get()), "Cube Ru8 " + std::to_string(s.face) + "x" + std::to_string(s.face)) << s.width << "x" << s.height;
	}
	// every layer is converted
	Image layered;
	// A width of 20 gives 20 / 4 - 1 = 4, already a power of two, so the faces are 4x4, with three
	// layers and no levels.
	ASSERT_TRUE(layered.create2D(FormatRGBAf32, 20, 10, 3, false));
	for(uint32_t layer = 0; layer < 3; layer++) {
		float *data = (float*)layered.getData(Slice(0, 1, layer, 1, 0, 1));
		// Each layer holds one constant. A bilinear read of equal neighbours returns that value
		// exactly, so exact float equality holds below.
		for(uint32_t i = 0; i < 20 * 10 * 4; i++) data[i] = (float)(layer + 1);
	}
	Image cube = layered.toType(Image::TypeCube);
	ASSERT_EQ(cube.getDescription(), "Cube RGBAf32 4x4 l3");
	for(uint32_t layer = 0; layer < 3; layer++) {
		// Texel (3, 2) stands for each face, and the layer value shows that layers stay apart.
		for(uint32_t f = 0; f < 6; f++) EXPECT_EQ(*(const float*)cube.getData(Origin(3, 2, 0), Slice(f, 1, layer, 1, 0, 1)), (float)(layer + 1));
	}
}

// Panorama to cube and cube to panorama against the model of the mappings and of bilinear reads.
TEST(ImageType, PanoramaAgainstNumpyModel) {
	Image pano, cube;
	// A width of 66 gives 66 / 4 - 1 = 15, which rounds up to 16-texel faces. The 8-texel cube
	// gives a 32x16 panorama.
	ASSERT_TRUE(pano.create2D(FormatRf32, 66, 33));
	ASSERT_TRUE(cube.createCube(FormatRf32, 8));
	auto smooth = [](float *data, size_t count, uint32_t seed) {
		uint32_t state = seed;
		for(size_t i = 0; i < count; i++) {
			state = state * 1664525u + 1013904223u;
			// The top 24 bits divided by 2^24 give a float in [0, 1) with no rounding, so C++ and
			// the model start from the same values.
			data[i] = (float)(state >> 8) / 16777216.0f;
		}
	};
	smooth((float*)pano.getData(), 66 * 33, 7);
	smooth((float*)cube.getData(), 6 * 8 * 8, 8);
	VelkTest::TempDir dir;
	// These are the raw float bytes, which the model reads back with dtype '<f4' as little-endian
	// float32.
	ASSERT_TRUE(VelkTest::writeFile(dir.file("pano"), std::string((const char*)pano.getData(), pano.getDataSize())));
	ASSERT_TRUE(VelkTest::writeFile(dir.file("cube"), std::string((const char*)cube.getData(), cube.getDataSize())));
	// The arguments are the folder, the panorama width and height, and the face size, in the order
	// the model reads sys.argv. The model writes pano.cube and cube.pano into that folder.
	VelkTest::CommandResult result = VelkTest::runPython(panorama_model, { dir.path(), "66", "33", "8" });
	ASSERT_EQ(result.status, 0) << result.err;

	// the sampler's rounding inside a bilinear read is its own: a few units in the last place are allowed
	Image faces = pano.toType(Image::TypeCube);
	ASSERT_EQ(faces.getDescription(), "Cube Rf32 16x16");
	std::string expected = VelkTest::readFile(dir.file("pano.cube"));
	// The sizes are checked first so that the element loop stays inside both buffers.
	ASSERT_EQ(expected.size(), faces.getDataSize());
	for(size_t i = 0; i < expected.size() / 4; i++) ASSERT_NEAR(((const float*)faces.getData())[i], ((const float*)expected.data())[i], 1.0e-5) << "texel " << i;

	Image panorama = cube.toType(Image::Type2D, Image::FlagPanorama);
	ASSERT_EQ(panorama.getDescription(), "2D Rf32 32x16");
	expected = VelkTest::readFile(dir.file("cube.pano"));
	ASSERT_EQ(expected.size(), panorama.getDataSize());
	for(size_t i = 0; i < expected.size() / 4; i++) ASSERT_NEAR(((const float*)panorama.getData())[i], ((const float*)expected.data())[i], 1.0e-5) << "texel " << i;
}

TEST(ImageType, CopiesAndRefusals) {
	Image flat, volume, cube, empty;
	ASSERT_TRUE(flat.create2D(FormatRu8, 6, 6));
	ASSERT_TRUE(volume.create3D(FormatRu8, 4, 4, 4));
	ASSERT_TRUE(cube.createCube(FormatRu8, 4));
	fillPattern(flat, 4);
	// Converting to the type an image already has gives an equal copy, for 2D and for Cube alike.
	EXPECT_EQ(flat.toType(Image::Type2D).compare(flat), 0);
	EXPECT_EQ(cube.toType(Image::TypeCube).compare(cube), 0);
	// Capture starts after the images are made, so only the toType() refusals reach the log.
	LogCapture log;
	// The empty image converts to one that isn't created and logs nothing: four refusals, but
	// three log lines.
	EXPECT_FALSE(empty.toType(Image::TypeCube).isCreated());
	EXPECT_FALSE(volume.toType(Image::TypeCube).isCreated());
	EXPECT_FALSE(cube.toType(Image::Type3D).isCreated());
	EXPECT_FALSE(flat.toType(Image::Type3D).isCreated());
	EXPECT_EQ(log.text,
		"Image::toType(): can't convert 3D Ru8 4x4x4 image to Cube\n"
		"Image::toType(): can't convert Cube Ru8 4x4 image to 3D\n"
		"Image::toType(): can't convert 2D Ru8 6x6 image to 3D\n");
}
