// Image region operations: addressing, copies, flips, swaps, data transfers, new images from parts, rotation, order.
#include "image/Image.h"

#include <gtest/gtest.h>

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
void fillPattern(Image &image, uint32_t seed = 1) {
	// A linear congruential step per byte keeps bits 16 to 23 of the state, so the same seed
	// always rebuilds the same bytes and two images filled alike can be compared byte for byte.
	uint32_t state = seed;
	for(size_t i = 0; i < image.getDataSize(); i++) {
		state = state * 1103515245u + 12345u;
		image.getData()[i] = (uint8_t)(state >> 16);
	}
}

// Copies getMipmapSize(slice.mipmap) bytes from the slice's first byte, so a whole level compares
// as a vector and a failure prints the differing bytes.
std::vector<uint8_t> levelBytes(const Image &image, const Slice &slice) {
	const uint8_t *data = image.getData(slice);
	return std::vector<uint8_t>(data, data + image.getMipmapSize(slice.mipmap));
}

} // namespace

TEST(ImageRegion, Addressing) {
	Image image;
	// A 5x4 RGBu8 image with 2 layers and a chain has 15-byte rows with no padding, and its level
	// 1 is 2x2.
	ASSERT_TRUE(image.create2D(FormatRGBu8, 5, 4, 2, true));
	const uint8_t *base = image.getData();
	// Pixel (2,3) lies 3 rows of 5 pixels plus 2 pixels in, at 3 bytes each: 17 * 3 = 51.
	EXPECT_EQ(image.getData(Origin(2, 3, 0)) - base, (3 * 5 + 2) * 3);
	// Face 0, layer 1, level 1, one of each.
	Slice slice(0, 1, 1, 1, 1, 1);
	// Layers are stored whole one after another, and levels follow each other inside a layer: skip
	// layer 0, then level 0 of layer 1, then pixel (1,1) of the 2-wide level 1, which is (1 * 2 +
	// 1) * 3 = 9 bytes.
	EXPECT_EQ(image.getData(Origin(1, 1, 0), slice) - base, (ptrdiff_t)(image.getLayerSize() + image.getMipmapSize(0) + (1 * 2 + 1) * 3));
	EXPECT_EQ(image.getData(slice) - base, (ptrdiff_t)image.getOffset(slice));

	// blocks: a 3D image whose height is no multiple of the block height holds whole block rows per slice
	Image blocks;
	// BC1 stores 4x4 blocks of 8 bytes; 8 wide gives 2 blocks (16 bytes per block row), and 6 high
	// rounds up to 2 block rows, so a slice is 32 bytes and three slices are 96.
	ASSERT_TRUE(blocks.create3D(FormatBC1RGBu8n, 8, 6, 3));
	EXPECT_EQ(blocks.getMipmapSize(0), 96u);
	// Texel (4,4) of slice 1 comes after slice 0's 2 block rows and its own block row 1, then one
	// block across: 3 * 16 + 8 = 56.
	EXPECT_EQ(blocks.getData(Origin(4, 4, 1)) - blocks.getData(), (2 * 1 + 1) * 16 + 8);
	// Texel (7,5) of slice 2 comes after 4 block rows of earlier slices plus row 1, then block 1:
	// 5 * 16 + 8 = 88.
	EXPECT_EQ(blocks.getData(Origin(7, 5, 2)) - blocks.getData(), (2 * 2 + 1) * 16 + 8);

	Image unknown;
	unknown.create2D(FormatUnknown, 4, 4);
	// An unknown format has no pixel size, so addressing a texel gives null.
	EXPECT_EQ(unknown.getData(Origin(1, 1, 0)), nullptr);
}

TEST(ImageRegion, RegionCopy) {
	Image src, dst;
	ASSERT_TRUE(src.create2D(FormatRGBAu8n, 8, 8, 2, true));
	ASSERT_TRUE(dst.create2D(FormatRGBAu8n, 16, 16, 2, true));
	fillPattern(src);
	// The second slice is checked against the source, and the first names where the copy starts in
	// the destination; both source layers and all three source levels must land at the matching
	// layer and level.
	ASSERT_TRUE(dst.copy(src, Origin(4, 6, 0), Region(2, 2, 0, 4, 4, 1), Slice(0, 1, 0, 1, 0, 1), Slice(0, 1, 0, 2, 0, 3)));
	// every level of both layers, the region scaled down with the level
	for(uint32_t l = 0; l < 2; l++) {
		for(uint32_t k = 0; k < 3; k++) {
			Slice ds(0, 1, l, 1, k, 1), ss(0, 1, l, 1, k, 1);
			// The origin, region start and size halve with each level: level 1 copies a 2x2 block
			// from (1,1) to (3,3), and level 2 copies one pixel from (0,0) to (1,1).
			uint32_t ox = 4 >> k, oy = 6 >> k, rx = 2 >> k, ry = 2 >> k, w = 4 >> k, h = 4 >> k;
			for(uint32_t y = 0; y < dst.getHeight(k); y++) {
				for(uint32_t x = 0; x < dst.getWidth(k); x++) {
					bool inside = (x >= ox && x < ox + w && y >= oy && y < oy + h);
					uint32_t value, expected = 0;
					// Reading the 4-byte pixel into an integer compares all components at once;
					// outside the copied area the destination must keep the zeros of a fresh
					// image.
					memcpy(&value, dst.getData(Origin(x, y, 0), ds), 4);
					if(inside) memcpy(&expected, src.getData(Origin(rx + x - ox, ry + y - oy, 0), ss), 4);
					ASSERT_EQ(value, expected) << "layer " << l << " level " << k << " at " << x << "," << y;
				}
			}
		}
		// the levels not copied stay zero
		for(uint32_t k = 3; k < dst.getMipmaps(); k++) {
			std::vector<uint8_t> bytes = levelBytes(dst, Slice(0, 1, l, 1, k, 1));
			EXPECT_EQ(std::vector<uint8_t>(bytes.size(), 0), bytes);
		}
	}
}

TEST(ImageRegion, RegionCopyFailures) {
	Image src, dst, other;
	src.create2D(FormatRu8, 8, 8);
	dst.create2D(FormatRu8, 4, 4);
	other.create2D(FormatRu16, 8, 8);
	// Captureless lambdas convert to plain function pointers, so every case shares one signature
	// and runs on the same three images.
	struct Case { const char *name; bool (*run)(Image &d, const Image &s, const Image &o); const char *message; };
	const Case cases[] = {
		{ "too small", [](Image &d, const Image &s, const Image &o) { return d.copy(s, Origin(), Region(0, 0, 0, 8, 8, 1)); },
			"Image::check(): invalid region 0x0 8x8 for 4x4 image\nImage::copy(): can't copy 2D Ru8 8x8 image into 2D Ru8 4x4\n" },
		{ "formats", [](Image &d, const Image &s, const Image &o) { return d.copy(o, Origin(), Region(0, 0, 0, 2, 2, 1)); },
			"Image::copy(): can't copy 2D Ru16 8x8 image into 2D Ru8 4x4\n" },
		{ "source region", [](Image &d, const Image &s, const Image &o) { return d.copy(s, Origin(), Region(7, 0, 0, 2, 2, 1)); },
			"Image::check(): invalid region 7x0 2x2 for 8x8 image\nImage::copy(): can't copy 2D Ru8 8x8 image into 2D Ru8 4x4\n" },
		{ "source slice", [](Image &d, const Image &s, const Image &o) { return d.copy(s, Origin(), Region(0, 0, 0, 2, 2, 1), Slice(), Slice(0, 1, 0, 1, 0, 2)); },
			"Image::check(): invalid mipmap 0 for image with 1 mipmaps\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		LogCapture log;
		EXPECT_FALSE(c.run(dst, src, other));
		// For the source slice case, the mipmap range message is only searched for inside the log,
		// not matched as the whole text.
		if(strcmp(c.name, "source slice") == 0) {
			EXPECT_NE(log.text.find("Image::check(): invalid mipmaps 0-2 for image with 1 mipmaps\n"), std::string::npos) << log.text;
		} else {
			EXPECT_EQ(log.text, c.message);
		}
	}
	// None of the refused copies may have written anything: all 16 bytes of the 4x4 destination
	// stay zero.
	EXPECT_EQ(std::vector<uint8_t>(16, 0), levelBytes(dst, Slice()));
}

// A region scaled down level by level can start past a small level's edge: nothing beyond the level may change.
TEST(ImageRegion, RegionCopyKeepsToSmallLevels) {
	Image src, dst;
	// A 5x5 image with a chain has levels of 5x5, 2x2 and 1x1.
	ASSERT_TRUE(src.create2D(FormatRGBAf32, 5, 5, true));
	ASSERT_TRUE(dst.create2D(FormatRGBAf32, 5, 5, true));
	fillPattern(src);
	ASSERT_TRUE(dst.copy(src, Origin(4, 4, 0), Region(4, 4, 0, 1, 1, 1)));
	for(uint32_t k = 0; k < dst.getMipmaps(); k++) {
		for(uint32_t y = 0; y < dst.getHeight(k); y++) {
			for(uint32_t x = 0; x < dst.getWidth(k); x++) {
				const uint8_t *d = dst.getData(Origin(x, y, 0), Slice(0, 1, 0, 1, k, 1));
				const uint8_t *s = src.getData(Origin(x, y, 0), Slice(0, 1, 0, 1, k, 1));
				// the scaled position (2,2) and (1,1) lies outside levels 1 (2x2) and 2 (1x1)
				bool copied = (k == 0 && x == 4 && y == 4);
				// 16 bytes is one RGBAf32 pixel; only the copied pixel may equal the random
				// source, and every other destination pixel stays zero.
				EXPECT_EQ(memcmp(d, s, 16) == 0, copied) << k << " " << x << " " << y;
			}
		}
	}
	// block rows: a run of blocks stops at the last block of the row
	Image bsrc, bdst;
	ASSERT_TRUE(bsrc.create2D(FormatBC1RGBu8n, 8, 8));
	ASSERT_TRUE(bdst.create2D(FormatBC1RGBu8n, 8, 8));
	fillPattern(bsrc);
	// The 2x2 region lies in source block 0, and origin (6,6) falls in destination block (1,1),
	// the last block of its row and column, so exactly one 8-byte block moves.
	ASSERT_TRUE(bdst.copy(bsrc, Origin(6, 6, 0), Region(0, 0, 0, 2, 2, 1)));
	EXPECT_EQ(memcmp(bdst.getData(Origin(4, 4, 0)), bsrc.getData(), 8), 0);
	// Blocks (0,0), (1,0) and (0,1), the first 24 bytes, stay untouched.
	EXPECT_EQ(std::vector<uint8_t>(24, 0), std::vector<uint8_t>(bdst.getData(), bdst.getData() + 24));
}

TEST(ImageRegion, SliceCopy) {
	Image cube, flat;
	// The 8x8 cube has levels 8, 4, 2 and 1, and the 4x4 image has levels 4, 2 and 1, so cube
	// level 1 matches flat level 0 in size.
	ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 8, 2, true));
	ASSERT_TRUE(flat.create2D(FormatRGBAu8n, 4, 4, 3, true));
	fillPattern(flat);
	// levels 0-2 of layer 1 of the 2D image become levels 1-3 of face 3, layer 1 of the cube
	ASSERT_TRUE(cube.copy(flat, Slice(3, 1, 1, 1, 1, 1), Slice(0, 1, 1, 1, 0, 3)));
	for(uint32_t k = 0; k < 3; k++) {
		EXPECT_EQ(levelBytes(cube, Slice(3, 1, 1, 1, 1 + k, 1)), levelBytes(flat, Slice(0, 1, 1, 1, k, 1))) << k;
	}
	// Level 0 of the target face, 8 * 8 * 4 = 256 bytes, lies outside the copied levels and stays
	// zero.
	EXPECT_EQ(std::vector<uint8_t>(256, 0), levelBytes(cube, Slice(3, 1, 1, 1, 0, 1)));
	LogCapture log;
	// Flat level 0 is 4x4 but cube level 0 is 8x8, so the copy must be refused.
	EXPECT_FALSE(cube.copy(flat, Slice(0, 1, 0, 1, 0, 1), Slice(0, 1, 0, 1, 0, 1)));
	EXPECT_EQ(log.text, "Image::copy(): can't copy 2D RGBAu8n 4x4 l3 m3 image into Cube RGBAu8n 8x8 l2 m4\n");
}

TEST(ImageRegion, Components) {
	Image half;
	ASSERT_TRUE(half.create2D(FormatRGBAf16, 3, 2, true));
	fillPattern(half);
	// Component 1 becomes a one-component image of the same component type, over the whole mipmap
	// chain.
	Image green = half.getComponent(1);
	ASSERT_EQ(green.getFormat(), FormatRf16);
	EXPECT_EQ(green.getMipmaps(), half.getMipmaps());
	size_t pixels = green.getDataSize() / 2;
	// Each Rf16 value is 2 bytes and sits 2 bytes into an 8-byte RGBAf16 pixel; the levels follow
	// in the same order in both images.
	for(size_t i = 0; i < pixels; i++) EXPECT_EQ(memcmp(green.getData() + i * 2, half.getData() + i * 8 + 2, 2), 0) << i;

	Image srgb;
	srgb.create2D(FormatRGBAu8ns, 2, 2);
	// The sRGB variant gives plain Ru8n for its alpha component.
	EXPECT_EQ(srgb.getComponent(3).getFormat(), FormatRu8n);

	Image rgb;
	rgb.create2D(FormatRGBf32, 2, 2);
	LogCapture log;
	// RGBf32 has components 0 to 2, so 3 is refused and logged; an image never created gives
	// nothing and logs nothing.
	EXPECT_FALSE(rgb.getComponent(3).isCreated());
	EXPECT_EQ(log.text, "Image::getComponent(): can't get 3 component from 2D RGBf32 2x2 image\n");
	log.text.clear();
	EXPECT_FALSE(Image().getComponent(0).isCreated());
	EXPECT_EQ(log.text, "");

	// component copy between formats of one component width
	Image rgba, single;
	rgba.create2D(FormatRGBAu8n, 2, 2);
	single.create2D(FormatRu8, 2, 2);
	fillPattern(single);
	// Component 0 of the source goes into component 2 of each destination pixel, and the other
	// components keep their zeros.
	ASSERT_TRUE(rgba.copy(single, 2, 0));
	for(uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(rgba.getData()[i * 4 + 2], single.getData()[i]);
		EXPECT_EQ(rgba.getData()[i * 4 + 0], 0);
	}
	// Each case breaks one rule of the component copy: equal component widths, equal sizes,
	// indices in range, and no packed formats.
	struct Case { const char *name; Format format; uint32_t width; uint32_t dc, sc; const char *message; };
	const Case cases[] = {
		{ "widths", FormatRu16, 2, 0, 0, "Image::copy(): can't copy 2D Ru16 2x2 image info 2D RGBAu8n 2x2\n" },
		{ "sizes", FormatRu8, 3, 0, 0, "Image::copy(): can't copy 2D Ru8 3x2 image info 2D RGBAu8n 2x2\n" },
		{ "destination", FormatRu8, 2, 4, 0, "Image::copy(): invalid component 4 for 2D RGBAu8n 2x2 image\n" },
		{ "source", FormatRu8, 2, 0, 1, "Image::copy(): invalid component 1 for 2D Ru8 2x2 image\n" },
		{ "packed", FormatRGBAu4n, 2, 0, 0, "Image::copy(): can't copy 2D RGBAu4n 2x2 image info 2D RGBAu8n 2x2\n" },
	};
	for(const Case &c : cases) {
		Image src;
		src.create2D(c.format, c.width, 2u);
		log.text.clear();
		EXPECT_FALSE(rgba.copy(src, c.dc, c.sc)) << c.name;
		EXPECT_EQ(log.text, c.message) << c.name;
	}
}

TEST(ImageRegion, Flips) {
	Image row;
	row.create2D(FormatRGBu8, 3, 1);
	const uint8_t abc[9] = { 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	memcpy(row.getData(), abc, 9);
	// flipX reverses the order of pixels in the row but keeps the three bytes of each pixel in
	// order.
	ASSERT_TRUE(row.flipX());
	const uint8_t cba[9] = { 7, 8, 9, 4, 5, 6, 1, 2, 3 };
	EXPECT_EQ(memcmp(row.getData(), cba, 9), 0);
	// A single row is its own vertical mirror.
	ASSERT_TRUE(row.flipY());
	EXPECT_EQ(memcmp(row.getData(), cba, 9), 0);

	Image tall;
	tall.create2D(FormatRu16, 2, 3);
	const uint16_t rows[6] = { 1, 2, 3, 4, 5, 6 }, flipped[6] = { 5, 6, 3, 4, 1, 2 };
	memcpy(tall.getData(), rows, 12);
	// With three rows of two Ru16 values, the first and last rows swap and the middle row stays.
	ASSERT_TRUE(tall.flipY());
	EXPECT_EQ(memcmp(tall.getData(), flipped, 12), 0);

	// a region 2 wide on a chain of 4 levels: a 2-pixel run at level 0, single pixels below
	Image chain;
	// An 8x1 Ru8 chain holds levels of 8, 4, 2 and 1 bytes, 15 in all.
	chain.create2D(FormatRu8, 8, 1, true);
	for(size_t i = 0; i < chain.getDataSize(); i++) chain.getData()[i] = (uint8_t)i;
	// At level 0 the region swaps bytes 2 and 3; halved for the smaller levels, it covers at most
	// one pixel, so nothing below level 0 moves.
	ASSERT_TRUE(chain.flipX(Region(2, 0, 0, 2, 1, 1)));
	const uint8_t expected[15] = { 0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 };
	EXPECT_EQ(memcmp(chain.getData(), expected, 15), 0);

	Image cube, blocks;
	cube.createCube(FormatRu8, 4);
	blocks.create2D(FormatBC1RGBu8n, 8, 8);
	LogCapture log;
	EXPECT_FALSE(cube.flipX());
	EXPECT_FALSE(blocks.flipY());
	EXPECT_EQ(log.text, "Image::flipX(): can't flip Cube Ru8 4x4 image\nImage::flipY(): can't flip 2D BC1RGBu8n 8x8 image\n");
}

TEST(ImageRegion, SwapComponents) {
	Image image;
	image.create2D(FormatRGBAu8n, 2, 1);
	const uint8_t src[8] = { 1, 2, 3, 4, 5, 6, 7, 8 }, swapped[8] = { 3, 2, 1, 4, 7, 6, 5, 8 };
	memcpy(image.getData(), src, 8);
	// Components 0 and 2 trade places in every pixel; swapping a component with itself changes
	// nothing.
	ASSERT_TRUE(image.swap(0, 2));
	EXPECT_EQ(memcmp(image.getData(), swapped, 8), 0);
	ASSERT_TRUE(image.swap(1, 1));
	EXPECT_EQ(memcmp(image.getData(), swapped, 8), 0);

	Image wide;
	wide.create2D(FormatRGf32, 1, 2);
	const float values[4] = { 1.0f, 2.0f, 3.0f, 4.0f }, back[4] = { 2.0f, 1.0f, 4.0f, 3.0f };
	memcpy(wide.getData(), values, 16);
	// The order of the indices does not matter, and 4-byte float components swap whole.
	ASSERT_TRUE(wide.swap(1, 0));
	EXPECT_EQ(memcmp(wide.getData(), back, 16), 0);

	Image packed;
	packed.create2D(FormatRGBAu4n, 2, 2);
	LogCapture log;
	EXPECT_FALSE(image.swap(0, 4));
	EXPECT_FALSE(packed.swap(0, 1));
	EXPECT_EQ(log.text, "Image::swap(): invalid components 0 and 4 for 2D RGBAu8n 2x1 image\nImage::swap(): can't swap 2D RGBAu4n 2x2 image\n");
}

TEST(ImageRegion, DataTransfers) {
	Image image;
	// Level 0 is 5x2 with 15-byte rows, level 1 is 2x1 (6 bytes) and level 2 is 1x1.
	image.create2D(FormatRGBu8, 5, 2, true);
	// align 4: the caller's rows are 16 bytes apart, 15 are stored
	uint8_t src[40];
	for(uint32_t i = 0; i < 40; i++) src[i] = (uint8_t)(i + 1);
	// With alignment 4, each 15-byte caller row is padded to 16, so row 1 is read from src + 16.
	ASSERT_TRUE(image.setData(src, Slice(), 4));
	EXPECT_EQ(memcmp(image.getData(), src, 15), 0);
	EXPECT_EQ(memcmp(image.getData() + 15, src + 16, 15), 0);
	// align 0: the given stride
	ASSERT_TRUE(image.setData(src, Slice(), 0, 20));
	EXPECT_EQ(memcmp(image.getData() + 15, src + 20, 15), 0);
	uint8_t out[40];
	memset(out, 0, sizeof(out));
	// Reading back with the same stride writes only the 15 pixel bytes of each row, so bytes 15 to
	// 19 of out keep their zero.
	ASSERT_TRUE(image.getData(out, Slice(), 0, 20));
	EXPECT_EQ(memcmp(out, src, 15), 0);
	EXPECT_EQ(memcmp(out + 20, src + 20, 15), 0);
	EXPECT_EQ(out[15], 0);
	// level 1 alone (2x1)
	const uint8_t level[6] = { 9, 8, 7, 6, 5, 4 };
	// A 2x1 level is one 6-byte row, so no padding is involved, and level 0 must stay as it was.
	ASSERT_TRUE(image.setData(level, Slice(0, 1, 0, 1, 1, 1)));
	EXPECT_EQ(memcmp(image.getData(Slice(0, 1, 0, 1, 1, 1)), level, 6), 0);
	EXPECT_EQ(memcmp(image.getData() + 15, src + 20, 15), 0);
	// block rows of a 3D block image
	Image blocks;
	// BC1 at 4x6x2 is one block across, 2 block rows (6 rounds up) and 2 slices: 4 blocks, 32
	// bytes.
	blocks.create3D(FormatBC1RGBu8n, 4, 6, 2);
	std::vector<uint8_t> bytes(blocks.getMipmapSize(0));
	for(size_t i = 0; i < bytes.size(); i++) bytes[i] = (uint8_t)(i * 7);
	ASSERT_TRUE(blocks.setData(bytes.data()));
	EXPECT_EQ(bytes, levelBytes(blocks, Slice()));
	Image unknown;
	unknown.create2D(FormatUnknown, 2, 2);
	// Without a known pixel size, neither direction of transfer is done.
	EXPECT_FALSE(unknown.setData(src));
	EXPECT_FALSE(unknown.getData(out));
}

TEST(ImageRegion, SlicesAndRegions) {
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 8, 2, true));
	fillPattern(cube);
	Image whole = cube.getSlice(Slice(0, 6, 0, 2, 0, 4));
	EXPECT_EQ(whole.compare(cube), 0);
	// one face of a cube is a 2D image; its chain starts at the slice's level
	Image face = cube.getSlice(Slice(4, 1, 1, 1, 1, 3));
	EXPECT_EQ(face.getDescription(), "2D RGBAu8n 4x4 m3");
	for(uint32_t k = 0; k < 3; k++) EXPECT_EQ(levelBytes(face, Slice(0, 1, 0, 1, k, 1)), levelBytes(cube, Slice(4, 1, 1, 1, 1 + k, 1)));
	// Two faces keep the cube type, and face 1 of the result is face 2 of the source.
	Image faces = cube.getSlice(Slice(1, 2, 0, 1, 0, 1));
	EXPECT_EQ(faces.getDescription(), "Cube RGBAu8n 8x8");
	EXPECT_EQ(levelBytes(faces, Slice(1, 1, 0, 1, 0, 1)), levelBytes(cube, Slice(2, 1, 0, 1, 0, 1)));

	LogCapture log;
	// Layer 2 of a two-layer image is out of range; check logs first, then getSlice.
	EXPECT_FALSE(cube.getSlice(Slice(0, 1, 2, 1, 0, 1)).isCreated());
	EXPECT_EQ(log.text, "Image::check(): invalid layers 2-1 for image with 2 layers\nImage::getSlice(): can't get slice from Cube RGBAu8n 8x8 l2 m4 image\n");
	log.text.clear();
	EXPECT_FALSE(Image().getSlice(Slice()).isCreated());
	EXPECT_EQ(log.text, "");

	Image flat;
	flat.create2D(FormatRu8, 6, 4);
	fillPattern(flat);
	Image part = flat.getRegion(Region(1, 2, 0, 3, 2, 1));
	ASSERT_EQ(part.getDescription(), "2D Ru8 3x2");
	for(uint32_t y = 0; y < 2; y++) EXPECT_EQ(memcmp(part.getData(Origin(0, y, 0)), flat.getData(Origin(1, 2 + y, 0)), 3), 0);
	EXPECT_EQ(flat.getRegion(Region(0, 0, 0, 6, 4, 1)).compare(flat), 0);
	// 4 + 3 = 7 exceeds the width of 6, so the region is refused.
	EXPECT_FALSE(flat.getRegion(Region(4, 0, 0, 3, 1, 1)).isCreated());
	EXPECT_EQ(log.text, "Image::check(): invalid region 4x0 3x1 for 6x4 image\nImage::getRegion(): can't get region from 2D Ru8 6x4 image\n");
}

// Quarter turns against numpy's rot90 (clockwise is k = -1).
TEST(ImageRegion, RotatedAgainstNumpy) {
	Image image;
	// 5x3 is not square, so every odd turn also swaps width and height.
	ASSERT_TRUE(image.create2D(FormatRGu8, 5, 3));
	fillPattern(image, 7);
	std::ostringstream pixels;
	// Bytes go to Python as decimals in memory order, row by row with two components per pixel,
	// which matches reshape(3, 5, 2) as height, width and components.
	for(size_t i = 0; i < image.getDataSize(); i++) pixels << (int)image.getData()[i] << " ";
	// A count of 5 must act as 1, and negative counts turn the other way.
	const int32_t turns[] = { 1, 2, 3, -1, -2, 5 };
	std::vector<std::string> args;
	for(int32_t quarters : turns) args.push_back(std::to_string(quarters));
	// numpy's rot90 turns counterclockwise for positive k, so each count is negated; for each
	// count the script prints width, height and the pixel bytes.
	VelkTest::CommandResult result = VelkTest::runPython(
		"import sys, numpy as np\n"
		"a = np.array(sys.stdin.read().split(), dtype=np.uint8).reshape(3, 5, 2)\n"
		"for k in sys.argv[1:]:\n"
		"    b = np.rot90(a, k=-int(k))\n"
		"    print(b.shape[1], b.shape[0], ' '.join(str(v) for v in b.reshape(-1)))\n",
		args, pixels.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream in(result.out);
	for(int32_t quarters : turns) {
		SCOPED_TRACE(quarters);
		Image turned = image.getRotated(quarters);
		ASSERT_TRUE(turned.hasData());
		uint32_t width = 0, height = 0;
		in >> width >> height;
		EXPECT_EQ(turned.getWidth(), width);
		EXPECT_EQ(turned.getHeight(), height);
		for(size_t i = 0; i < turned.getDataSize(); i++) {
			// A byte can never be -1, so a number missing from the output fails the comparison.
			int value = -1;
			in >> value;
			ASSERT_EQ(turned.getData()[i], value) << i;
		}
	}
	EXPECT_EQ(image.getRotated(4).compare(image), 0);
	EXPECT_EQ(image.getRotated(-1).compare(image.getRotated(3)), 0);
	// 4x2 turned once: 2x4 with the old top-left at the top right
	Image small;
	small.create2D(FormatRu8, 4, 2);
	fillPattern(small);
	// A clockwise quarter turn moves the top-left pixel to the top right: (0,0) of 4x2 becomes
	// (1,0) of 2x4.
	Image once = small.getRotated(1);
	EXPECT_EQ(once.getDescription(), "2D Ru8 2x4");
	EXPECT_EQ(*once.getData(Origin(1, 0, 0)), *small.getData());
}

TEST(ImageRegion, RotatedCubeAndFailures) {
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatRu8, 2, 1, false));
	// each face holds its number in its top-left texel
	for(uint32_t f = 0; f < 6; f++) *cube.getData(Origin(0, 0, 0), Slice(f, 1, 0, 1, 0, 1)) = (uint8_t)(10 + f);
	// Turning all six faces keeps the cube type but moves faces to other positions as well as
	// turning them.
	Image turned = cube.getRotated(1, Slice(0, 6, 0, 1, 0, 1));
	ASSERT_EQ(turned.getType(), Image::TypeCube);
	// face: source face, its turns; the marked texel moves to (0,0) for 0 turns, (1,0) for 1, (1,1) for 2, (0,1) for 3
	const uint32_t table[6][2] = { { 0, 1 }, { 1, 3 }, { 4, 0 }, { 5, 2 }, { 3, 0 }, { 2, 2 } };
	const uint32_t spots[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
	for(uint32_t f = 0; f < 6; f++) {
		const uint32_t *spot = spots[table[f][1]];
		EXPECT_EQ(*turned.getData(Origin(spot[0], spot[1], 0), Slice(f, 1, 0, 1, 0, 1)), 10 + table[f][0]) << f;
	}
	// one face of a cube turns as a 2D image
	Image face = cube.getRotated(2, Slice(3, 1, 0, 1, 0, 1));
	EXPECT_EQ(face.getDescription(), "2D Ru8 2x2");
	EXPECT_EQ(*face.getData(Origin(1, 1, 0)), 13);

	Image volume, blocks;
	volume.create3D(FormatRu8, 2);
	blocks.create2D(FormatBC1RGBu8n, 4, 4);
	LogCapture log;
	EXPECT_FALSE(volume.getRotated(1).isCreated());
	EXPECT_FALSE(blocks.getRotated(3).isCreated());
	EXPECT_EQ(log.text, "Image::getRotated(): can't rotate 3D Ru8 2x2x2 image\nImage::getRotated(): can't rotate 2D BC1RGBu8n 4x4 image\n");
}

TEST(ImageRegion, Compare) {
	Image a, b;
	a.create2D(FormatRu8, 4, 4);
	b.create2D(FormatRu8, 4, 4);
	EXPECT_EQ(a.compare(b), 0);
	b.getData()[9] = 1;
	// The data bytes are compared: a zero at byte 9 against a 1 makes a smaller.
	EXPECT_LT(a.compare(b), 0);
	EXPECT_GT(b.compare(a), 0);
	a.getData()[3] = 200;
	// The first differing byte decides, so 200 at byte 3 outweighs the later byte 9.
	EXPECT_GT(a.compare(b), 0);
	Image header;
	// An image created plainly compares greater than a FlagInfo image of the same header, and two
	// such FlagInfo images compare equal.
	header.create2D(FormatRu8, 4, 4, false, Image::FlagInfo);
	EXPECT_GT(a.compare(header), 0);
	EXPECT_LT(header.compare(a), 0);
	Image header2;
	header2.create2D(FormatRu8, 4, 4, false, Image::FlagInfo);
	EXPECT_EQ(header.compare(header2), 0);
	// header fields in order: type, format, then sizes
	Image c, d;
	c.create2D(FormatRu16, 1, 1);
	d.create2D(FormatRu8, 9, 9);
	// The format decides before the sizes: Ru16 1x1 is greater than Ru8 9x9.
	EXPECT_GT(c.compare(d), 0);
	Image e;
	e.create3D(FormatRu8, 1);
	// The type decides before the format and sizes: 3D is greater than 2D.
	EXPECT_GT(e.compare(d), 0);
	EXPECT_LT(d.compare(e), 0);
}
