// Image creation, geometry, descriptions, checks and copies.
#include "image/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Allocator.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// Takes every log message over while it lives.
using VelkTest::LogCapture;

bool allZero(const uint8_t *data, size_t size) {
	for(size_t i = 0; i < size; i++) if(data[i] != 0) return false;
	return true;
}

// Reads the 64-bit value kept at offset getDataSize(1) just past the data. memcpy is used because
// that offset need not be aligned for uint64_t.
uint64_t storedSize(const Image &image) {
	uint64_t size = 0;
	memcpy(&size, image.getData() + image.getDataSize(1), sizeof(size));
	return size;
}

} // namespace

TEST(Image, CreateForms) {
	struct Case {
		const char *name;
		// Captureless lambdas convert to this function pointer, which lets the case table mix the
		// different create overloads.
		bool (*make)(Image &image);
		Image::Type type;
		uint32_t width, height, depth, faces, layers, mipmaps;
	};
	// Levels halve with rounding down until every side is 1, and depth counts for 3D. 5x3 gives
	// 5x3, 2x1, 1x1 (3 levels), and 4x4x16 gives 5 levels. The "keeps" cases show that a 3D image
	// drops extra layers and a 2D one drops depth.
	const Case cases[] = {
		{ "2D mip chain", [](Image &i) { return i.create2D(FormatRGBAu8n, 5, 3, true); }, Image::Type2D, 5, 3, 1, 1, 1, 3 },
		{ "3D mip chain", [](Image &i) { return i.create3D(FormatRu8, 4, 4, 16, true); }, Image::Type3D, 4, 4, 16, 1, 1, 5 },
		{ "cube", [](Image &i) { return i.createCube(FormatRGBAf16, 64, false); }, Image::TypeCube, 64, 64, 1, 6, 1, 1 },
		{ "cube layers", [](Image &i) { return i.createCube(FormatRf32, 8, 3, true); }, Image::TypeCube, 8, 8, 1, 6, 3, 4 },
		{ "square 2D", [](Image &i) { return i.create2D(FormatRu8, 16); }, Image::Type2D, 16, 16, 1, 1, 1, 1 },
		{ "2D layers", [](Image &i) { return i.create2D(FormatRu16, 7, 1, 4, true); }, Image::Type2D, 7, 1, 1, 1, 4, 3 },
		{ "cubic 3D", [](Image &i) { return i.create3D(FormatRu8, 2); }, Image::Type3D, 2, 2, 2, 1, 1, 1 },
		{ "3D keeps one layer", [](Image &i) { return i.create(Image::Type3D, FormatRu8, Size(2, 2, 3), 5); }, Image::Type3D, 2, 2, 3, 1, 1, 1 },
		{ "2D keeps depth 1", [](Image &i) { return i.create(Image::Type2D, FormatRu8, Size(2, 2, 3), 2); }, Image::Type2D, 2, 2, 1, 1, 2, 1 },
		{ "1x1 chain", [](Image &i) { return i.create2D(FormatRu8, 1, 1, true); }, Image::Type2D, 1, 1, 1, 1, 1, 1 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image;
		ASSERT_TRUE(c.make(image));
		EXPECT_EQ(image.getType(), c.type);
		EXPECT_EQ(image.getWidth(), c.width);
		EXPECT_EQ(image.getHeight(), c.height);
		EXPECT_EQ(image.getDepth(), c.depth);
		EXPECT_EQ(image.getFaces(), c.faces);
		EXPECT_EQ(image.getLayers(), c.layers);
		EXPECT_EQ(image.getMipmaps(), c.mipmaps);
		ASSERT_TRUE(image.hasData());
		// the data is zeroed and followed by its size
		EXPECT_TRUE(allZero(image.getData(), image.getDataSize()));
		EXPECT_EQ(storedSize(image), image.getDataSize());
		// The data holds every face and layer at full layer size, one layer being its whole mip
		// chain.
		EXPECT_EQ(image.getDataSize(), (size_t)c.faces * c.layers * image.getLayerSize());
	}
	Image image;
	image.create2D(FormatRGBAu8n, 5, 3, true);
	EXPECT_EQ(image.getSize(1), Size(2, 1, 1));
	EXPECT_EQ(image.getSize(2), Size(1, 1, 1));
	// Asking for a level past the last gives 1x1x1 rather than failing.
	EXPECT_EQ(image.getSize(7), Size(1, 1, 1));
	EXPECT_EQ(image.getRegion(1), Region(0, 0, 0, 2, 1, 1));
	// getSlice(1) spans one face, one layer and levels 1 to the end, here two levels.
	EXPECT_EQ(image.getSlice(1), Slice(0, 1, 0, 1, 1, 2));
	// One layer is the sum of its levels: 5 * 3 * 4 + 2 * 1 * 4 + 1 * 1 * 4 = 72 bytes.
	EXPECT_EQ(image.getLayerSize(), 5u * 3 * 4 + 2 * 4 + 4);
}

TEST(Image, CreateAgain) {
	Image image;
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 8, 8, true));
	const uint8_t *data = image.getData();
	memset(image.getData(), 0x5a, image.getDataSize());
	// the same header keeps the block and zeroes it, unless asked not to
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 8, 8, true, Image::FlagNoClear));
	EXPECT_EQ(image.getData(), data);
	EXPECT_EQ(image.getData()[10], 0x5a);
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 8, 8, true));
	EXPECT_EQ(image.getData(), data);
	EXPECT_TRUE(allZero(image.getData(), image.getDataSize()));
	// another format or size makes a new image
	memset(image.getData(), 0x5a, image.getDataSize());
	ASSERT_TRUE(image.create2D(FormatRGBAu8, 8, 8, true));
	EXPECT_EQ(image.getFormat(), FormatRGBAu8);
	EXPECT_TRUE(allZero(image.getData(), image.getDataSize()));
	ASSERT_TRUE(image.create2D(FormatRGBAu8, 8, 8, false));
	EXPECT_EQ(image.getMipmaps(), 1u);
	// header only: no data, but the size it would have
	ASSERT_TRUE(image.create2D(FormatRGBAu8, 8, 8, false, Image::FlagInfo));
	EXPECT_FALSE(image.hasData());
	EXPECT_TRUE(image.isCreated());
	EXPECT_EQ(image.getDataSize(1), 256u);
	ASSERT_TRUE(image.create2D(FormatRGBAu8, 8, 8, false));
	EXPECT_TRUE(image.hasData());
}

TEST(Image, StridesAndSizes) {
	struct Case {
		const char *name;
		Image::Type type;
		Format format;
		Size size;
		uint32_t mipmap, align;
		size_t stride, level;
	};
	// Block formats count whole blocks. BC1 10x6 is 3 * 2 blocks of 8 bytes (24 per row, 48 per
	// level), and ASTC 8x5 at width 17 is 3 blocks of 16 bytes. Alignment rounds the row up to any
	// multiple, not just powers of two: 15 bytes becomes 16 or 18. Depth is never blocked, so 3D
	// BC1 is 16 * 2 * 3. Level 1 of 8x6x3 is 4x3x1.
	const Case cases[] = {
		{ "BC1 blocks", Image::Type2D, FormatBC1RGBu8n, Size(10, 6, 1), 0, 1, 24, 48 },
		{ "BC1 level 1", Image::Type2D, FormatBC1RGBu8n, Size(10, 6, 1), 1, 1, 16, 16 },
		{ "ASTC 8x5", Image::Type2D, FormatASTC85RGBAu, Size(17, 5, 1), 0, 1, 48, 48 },
		{ "aligned 4", Image::Type2D, FormatRGBu8, Size(5, 2, 1), 0, 4, 16, 32 },
		{ "aligned 6", Image::Type2D, FormatRGBu8, Size(5, 2, 1), 0, 6, 18, 36 },
		{ "align 0 is 1", Image::Type2D, FormatRGBu8, Size(5, 2, 1), 0, 0, 15, 30 },
		{ "3D blocks", Image::Type3D, FormatBC1RGBu8n, Size(8, 6, 3), 0, 1, 16, 96 },
		{ "3D level 1", Image::Type3D, FormatRGBAf32, Size(8, 6, 3), 1, 1, 64, 192 },
		{ "zero width", Image::Type2D, FormatRu8, Size(0, 4, 1), 0, 1, 1, 4 },
		{ "unknown", Image::Type2D, FormatUnknown, Size(4, 4, 1), 0, 1, 0, 0 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image;
		// Here the fifth argument is the mipmaps flag, so the chain exists for the level 1 cases.
		ASSERT_TRUE(image.create(c.type, c.format, c.size, 1, true));
		EXPECT_EQ(image.getStride(c.mipmap, c.align), c.stride);
		EXPECT_EQ(image.getMipmapSize(c.mipmap, c.align), c.level);
	}
	// an image 0 pixels wide keeps its width but counts its levels one pixel wide
	Image zero;
	ASSERT_TRUE(zero.create2D(FormatRu8, 0, 4));
	// The description keeps the stored width 0 even though levels are measured one pixel wide.
	EXPECT_EQ(zero.getDescription(), "2D Ru8 0x4");
	EXPECT_EQ(zero.getWidth(0), 1u);
	EXPECT_EQ(zero.getDataSize(), 4u);
}

TEST(Image, OffsetsAndMipmaps) {
	Image cube;
	ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 16, 2, true));
	size_t layer = cube.getLayerSize();
	// A 16x16 level chain is 256 + 64 + 16 + 4 + 1 texels of 4 bytes.
	EXPECT_EQ(layer, 4u * (256 + 64 + 16 + 4 + 1));
	// The offset orders layers outermost, then faces, then levels. Face 2 of layer 1 is layer unit
	// 1 * 6 + 2, and level 1 follows level 0.
	EXPECT_EQ(cube.getOffset(Slice(2, 1, 1, 1, 1, 1)), (1 * 6 + 2) * layer + cube.getMipmapSize(0));
	EXPECT_EQ(cube.getOffset(Slice(0, 1, 0, 1, 3, 1)), 4u * (256 + 64 + 16));
	// The last argument sets the alignment. Face 5 of layer 1 at level 0 begins after 11 layers of
	// the aligned size.
	EXPECT_EQ(cube.getOffset(Slice(5, 1, 1, 1, 0, 1), 8), 11 * cube.getLayerSize(8));
	EXPECT_EQ(cube.getDataSize(), 12 * layer);
	// findMipmap: 0 for level 0 and for sizes of no level
	EXPECT_EQ(cube.findMipmap(Size(16, 16, 1)), 0u);
	EXPECT_EQ(cube.findMipmap(Size(4, 4, 1)), 2u);
	// A size that matches no level gives 0, the same answer as level 0, so callers can't tell a
	// miss from level 0 by the result alone.
	EXPECT_EQ(cube.findMipmap(Size(4, 4, 2)), 0u);
	EXPECT_EQ(cube.findMipmap(Size(5, 5, 1)), 0u);
	// getMemory counts the object and getDataSize, not the 8 extra bytes allocated for the
	// trailing size.
	EXPECT_EQ(cube.getMemory(), sizeof(Image) + 12 * layer);
	Image empty;
	EXPECT_EQ(empty.getMemory(), sizeof(Image));
	EXPECT_EQ(empty.getDataSize(), 0u);
	EXPECT_EQ(empty.getOffset(Slice(0, 1, 0, 1, 0, 1)), 0u);
}

TEST(Image, Descriptions) {
	struct Case { const char *text; Image::Type type; Format format; Size size; uint32_t layers; bool mipmaps; };
	// The text is type, format and size, then l with the layer count and m with the level count,
	// each shown only when above 1. 512 has 10 levels and 4x2x8 has 4. FlagInfo means no data is
	// allocated.
	const Case cases[] = {
		{ "2D RGBAu8n 512x512 m10", Image::Type2D, FormatRGBAu8n, Size(512, 512, 1), 1, true },
		{ "Cube RGBAf16 64x64 l2", Image::TypeCube, FormatRGBAf16, Size(64, 64, 1), 2, false },
		{ "2D Rf32 256x256", Image::Type2D, FormatRf32, Size(256, 256, 1), 1, false },
		{ "3D Ru8 4x2x8 m4", Image::Type3D, FormatRu8, Size(4, 2, 8), 1, true },
		{ "2D BC1RGBu8n 8x4 l3 m4", Image::Type2D, FormatBC1RGBu8n, Size(8, 4, 1), 3, true },
	};
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(image.create(c.type, c.format, c.size, c.layers, c.mipmaps, Image::FlagInfo));
		EXPECT_EQ(image.getDescription(), c.text);
	}
	EXPECT_EQ(Image().getDescription(), "");
	EXPECT_STREQ(Image::getTypeName(Image::TypeCube), "Cube");
	EXPECT_STREQ(Image::getTypeName(Image::Type3D), "3D");
	EXPECT_STREQ(texture_type_names[0], "Unknown");
	EXPECT_STREQ(texture_type_names[1], "2D");
}

TEST(Image, MetaInfo) {
	Image image;
	// Without metadata the getter returns a reference to String::null itself, and setting an empty
	// String returns to that state.
	EXPECT_EQ(&image.getMetaInfo(), &String::null);
	image.setMetaInfo(String("exif text"));
	EXPECT_EQ(image.getMetaInfo(), "exif text");
	Image copy(image);
	// Copy-constructing from this uncreated image gives no metadata. Assigning from the created
	// image below carries it over.
	EXPECT_EQ(copy.getMetaInfo(), "");
	image.create2D(FormatRu8, 2);
	image.setMetaInfo(String("exif text"));
	copy = image;
	EXPECT_EQ(copy.getMetaInfo(), "exif text");
	image.setMetaInfo(String());
	EXPECT_EQ(&image.getMetaInfo(), &String::null);
}

TEST(Image, CopiesKeepTheirSource) {
	Image source;
	ASSERT_TRUE(source.create2D(FormatRGBAu8n, 4, 4, true));
	for(size_t i = 0; i < source.getDataSize(); i++) source.getData()[i] = (uint8_t)i;

	Image copy(source);
	EXPECT_EQ(copy.compare(source), 0);
	// A copy owns its own block with equal contents.
	EXPECT_NE(copy.getData(), source.getData());

	// move construction and move assignment copy too
	Image moved(static_cast<Image&&>(source));
	// Move construction and move assignment leave the source's data in place, so the source can
	// still be compared afterwards.
	EXPECT_TRUE(source.hasData());
	EXPECT_EQ(moved.compare(source), 0);
	Image assigned;
	assigned = static_cast<Image&&>(source);
	EXPECT_TRUE(source.hasData());
	EXPECT_EQ(assigned.compare(source), 0);
	// Self-assignment must leave the contents intact.
	assigned = assigned;
	EXPECT_EQ(assigned.compare(source), 0);

	// an equal header reuses the target's block
	Image target;
	target.create2D(FormatRGBAu8n, 4, 4, true);
	const uint8_t *block = target.getData();
	ASSERT_TRUE(target.copy(source));
	EXPECT_EQ(target.getData(), block);
	EXPECT_EQ(target.compare(source), 0);

	// only copy from a temporary takes the storage
	const uint8_t *data = copy.getData();
	Image taken;
	// copy from an rvalue hands over the block pointer and leaves the source uncreated and without
	// data.
	taken.copy(static_cast<Image&&>(copy));
	EXPECT_EQ(taken.getData(), data);
	EXPECT_FALSE(copy.isCreated());
	EXPECT_FALSE(copy.hasData());

	// a header-only source gives a header-only copy; an empty one clears
	Image header;
	header.create2D(FormatRu8, 3, 3, false, Image::FlagInfo);
	taken.copy(header);
	EXPECT_TRUE(taken.isCreated());
	EXPECT_FALSE(taken.hasData());
	taken.copy(Image());
	EXPECT_FALSE(taken.isCreated());

	Image a, b;
	a.create2D(FormatRu8, 2);
	b.create3D(FormatRu16, 2);
	const uint8_t *da = a.getData();
	// swap exchanges headers and blocks together.
	a.swap(b);
	EXPECT_EQ(a.getType(), Image::Type3D);
	EXPECT_EQ(b.getData(), da);
}

TEST(Image, ClearReleasesTheBlock) {
	// The counters are global, so the checks below only hold if nothing else allocates inside this
	// block. The default-constructed Image makes no allocation.
	uint64_t memory = AllocatorCounters::memory_usage.load();
	uint32_t count = AllocatorCounters::num_allocations.load();
	{
		Image image;
		ASSERT_TRUE(image.create2D(FormatRGBAu8n, 16, 16));
		// 16 * 16 * 4 = 1024 bytes of texels plus 8 for the trailing size, in one allocation.
		EXPECT_EQ(AllocatorCounters::memory_usage.load(), memory + 1024 + 8);
		EXPECT_EQ(AllocatorCounters::num_allocations.load(), count + 1);
		image.clear();
		EXPECT_EQ(AllocatorCounters::memory_usage.load(), memory);
		EXPECT_EQ(AllocatorCounters::num_allocations.load(), count);
		EXPECT_FALSE(image.isCreated());
		// A cleared image reads as width 1 with no levels.
		EXPECT_EQ(image.getWidth(), 1u);
		EXPECT_EQ(image.getMipmaps(), 0u);
	}
	EXPECT_EQ(AllocatorCounters::memory_usage.load(), memory);
}

TEST(Image, Checks) {
	Image flat, volume, cube;
	// Flat is 8x4 with 2 layers and 4 levels, volume 4x4x4 with 3 levels, and cube one layer of
	// 4x4 with one level.
	flat.create2D(FormatRu8, 8, 4, 2, true);
	volume.create3D(FormatRu8, 4, 4, 4, true);
	cube.createCube(FormatRu8, 4, 1, false);
	struct Case { const char *name; bool (*run)(const Image &f, const Image &v, const Image &c); bool result; const char *message; };
	// An origin must lie strictly inside the level it names. A region's position plus extent may
	// reach the level size but not pass it, and an empty region at the last texel passes. Slices
	// give a first index and a count, which the messages print joined by a dash. The count must be
	// at least 1, and first plus count must neither pass the total nor wrap.
	const Case cases[] = {
		{ "origin", [](const Image &f, const Image &v, const Image &c) { return f.check(Origin(7, 3, 0)); }, true, "" },
		{ "origin x", [](const Image &f, const Image &v, const Image &c) { return f.check(Origin(8, 0, 0)); }, false,
			"Image::check(): invalid origin 8x0 for 8x4 image\n" },
		{ "origin level", [](const Image &f, const Image &v, const Image &c) { return f.check(Origin(2, 0, 0), 2); }, false,
			"Image::check(): invalid origin 2x0 for 2x1 image\n" },
		{ "origin 3D", [](const Image &f, const Image &v, const Image &c) { return v.check(Origin(0, 0, 4)); }, false,
			"Image::check(): invalid origin 0x0x4 for 4x4x4 image\n" },
		{ "mipmap", [](const Image &f, const Image &v, const Image &c) { return f.check(Origin(), 4); }, false,
			"Image::check(): invalid mipmap 4 for image with 4 mipmaps\n" },
		{ "region", [](const Image &f, const Image &v, const Image &c) { return f.check(Region(2, 1, 0, 6, 3, 1)); }, true, "" },
		{ "empty region inside", [](const Image &f, const Image &v, const Image &c) { return f.check(Region(7, 3, 0, 0, 0, 0)); }, true, "" },
		{ "region too wide", [](const Image &f, const Image &v, const Image &c) { return f.check(Region(2, 1, 0, 7, 3, 1)); }, false,
			"Image::check(): invalid region 2x1 7x3 for 8x4 image\n" },
		// the sum of position and extent must not wrap around
		{ "region wraps", [](const Image &f, const Image &v, const Image &c) { return f.check(Region(1, 0, 0, 0xffffffffu, 1, 1)); }, false,
			"Image::check(): invalid region 1x0 4294967295x1 for 8x4 image\n" },
		{ "region 3D", [](const Image &f, const Image &v, const Image &c) { return v.check(Region(0, 0, 1, 2, 2, 2), 1); }, false,
			"Image::check(): invalid region 0x0x1 2x2x2 for 2x2x2 image\n" },
		{ "region mipmap", [](const Image &f, const Image &v, const Image &c) { return v.check(Region(), 3); }, false,
			"Image::check(): invalid mipmap 3 for image with 3 mipmaps\n" },
		{ "slice", [](const Image &f, const Image &v, const Image &c) { return c.check(Slice(1, 5, 0, 1, 0, 1)); }, true, "" },
		{ "faces", [](const Image &f, const Image &v, const Image &c) { return c.check(Slice(2, 5, 0, 1, 0, 1)); }, false,
			"Image::check(): invalid faces 2-5 for image with 6 faces\n" },
		{ "no faces", [](const Image &f, const Image &v, const Image &c) { return c.check(Slice(0, 0, 0, 1, 0, 1)); }, false,
			"Image::check(): invalid faces 0-0 for image with 6 faces\n" },
		{ "faces wrap", [](const Image &f, const Image &v, const Image &c) { return c.check(Slice(1, 0xffffffffu, 0, 1, 0, 1)); }, false,
			"Image::check(): invalid faces 1-4294967295 for image with 6 faces\n" },
		{ "layers", [](const Image &f, const Image &v, const Image &c) { return f.check(Slice(0, 1, 1, 2, 0, 1)); }, false,
			"Image::check(): invalid layers 1-2 for image with 2 layers\n" },
		{ "mipmaps", [](const Image &f, const Image &v, const Image &c) { return f.check(Slice(0, 1, 0, 2, 1, 4)); }, false,
			"Image::check(): invalid mipmaps 1-4 for image with 4 mipmaps\n" },
	};
	for(const Case &c : cases) {
		// A fresh capture per case, so each message is compared alone and a passing case must log
		// nothing.
		LogCapture log;
		EXPECT_EQ(c.run(flat, volume, cube), c.result) << c.name;
		EXPECT_EQ(log.text, c.message) << c.name;
	}
}

// Sizes from a header can be anything: creation must refuse what it can't hold instead of writing through null.
TEST(Image, CreateRefusesWhatItCantHold) {
	struct Case { const char *name; Image::Type type; Format format; Size size; uint32_t layers; Image::Flags flags; const char *message; };
	const Case cases[] = {
#if !defined(__SANITIZE_ADDRESS__)
		// the address sanitizer aborts on such a request instead of failing it
		{ "allocation fails", Image::Type2D, FormatRu8, Size(0x80000000u, 0x40000000u, 1), 1, 0, "Image::create(): can't allocate" },
#endif
		{ "size overflows", Image::Type2D, FormatRGBAf32, Size(0xffffffffu, 0xffffffffu, 1), 1, 0, "Image::create(): can't hold" },
		{ "overflow, header only", Image::Type2D, FormatRGBAf32, Size(0xffffffffu, 0xffffffffu, 1), 1, Image::FlagInfo, "Image::create(): can't hold" },
		{ "depth over 16 bits", Image::Type3D, FormatRu8, Size(1, 1, 65536), 1, Image::FlagInfo, "Image::create(): invalid depth 65536" },
		{ "layers over 16 bits", Image::TypeCube, FormatRu8, Size(1, 1, 1), 70000, Image::FlagInfo, "Image::create(): invalid depth 1 or 70000 layers" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image;
		// Starting from a created image shows that a refused create drops the earlier image rather
		// than keeping it.
		image.create2D(FormatRu8, 2);
		LogCapture log;
		// 0x80000000 * 0x40000000 one-byte texels is 2^61 bytes, too much to allocate. 0xffffffff
		// squared times 16 bytes exceeds 64 bits, refused even header-only. Depth and layer counts
		// must fit in 16 bits.
		EXPECT_FALSE(image.create(c.type, c.format, c.size, c.layers, false, c.flags));
		EXPECT_FALSE(image.isCreated());
		EXPECT_FALSE(image.hasData());
		// rfind at position 0 matches only a prefix, so any details after the message don't
		// matter.
		EXPECT_EQ(log.text.rfind(c.message, 0), 0u) << log.text;
	}
	// the largest counts are held; a huge header without data is fine
	Image image;
	EXPECT_TRUE(image.create(Image::Type3D, FormatRu8, Size(1, 1, 65535), 1, false, Image::FlagInfo));
	EXPECT_EQ(image.getDepth(), 65535u);
	EXPECT_TRUE(image.create2D(FormatRu8, 1, 1, 65535, false, Image::FlagInfo));
	EXPECT_EQ(image.getLayers(), 65535u);
	// With FlagInfo the 2^61-byte size is only computed, never allocated.
	EXPECT_TRUE(image.create2D(FormatRu8, 0x80000000u, 0x40000000u, false, Image::FlagInfo));
	EXPECT_EQ(image.getDataSize(), (size_t)1 << 61);
}
