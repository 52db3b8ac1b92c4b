/*
 * Checks the shared rules that the Buffer and Texture base classes apply before any backend work:
 * naming and descriptions, clear patterns, range and copy checks, refused flag mixes, sharing,
 * mipmap sizes, memory and image import. TestBuffer and TestTexture run only the base init and add
 * the page or tile size a sparse object needs, so every result comes from the base code.
 * LogCapture objects read the engine's log lines to check each refusal and its reason. Each test
 * creates its own objects, so no state is shared between tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/Log.h"
#include "device/Buffer.h"
#include "device/Texture.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// keeps the engine's log lines while it lives
using VelkTest::LogCapture;

// descriptions only: create runs the shared rules and nothing else
class TestBuffer : public Buffer {
public:
	TestBuffer() : Buffer(0) { }
	Platform getPlatform() const override { return Unknown; }
	bool isCreated() const override { return created; }
	// The 4096 page size is set only for sparse buffers; check_bind later reports ranges against
	// it ("for 4096 page").
	bool create(Flags f, uint64_t s, Format fmt) override { created = init(f, s, fmt); if(created) page_size = (f & FlagSparse) ? 4096 : 0; return created; }
	// init(other) copies the other buffer's shape; the test expects it to fail when the other has
	// neither Shared nor Interop.
	bool share(const Buffer *other) { created = init(other); return created; }
	bool created = false;
};

class TestTexture : public Texture {
public:
	TestTexture() : Texture(0) { }
	Platform getPlatform() const override { return Unknown; }
	bool isCreated() const override { return created; }
	bool create(Type t, Format f, const Size &s, uint32_t l, Flags fl) override {
		created = init(t, f, s, l, fl);
		// The 16 tile edges are set only when a sparse texture is created successfully.
		if(created && (fl & FlagSparse)) tile_width = tile_height = tile_depth = 16;
		return created;
	}
	bool fromImage(const Image &image, Flags flags, const Image *&used, Image &storage) {
		used = &image;
		// init may point used at storage when it has to build the image's mipmaps itself (see the
		// FlagMipmaps import below).
		created = init(used, storage, flags);
		return created;
	}
	bool created = false;
};

} // namespace

TEST(DeviceBufferTest, NamesDescriptionsAndClearPatterns) {
	EXPECT_STREQ(Buffer::getFlagsName(Buffer::FlagStorage | Buffer::FlagSource).get(), "Source Storage");
	EXPECT_STREQ(Buffer::getFlagsName(0).get(), "None");
	TestBuffer buffer;
	ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 1024 * 1024, FormatRf32));
	// The description begins with the size as formatted by String::fromBytes, then the flag and
	// format names.
	EXPECT_EQ(std::string(buffer.getDescription().get()), std::string(String::fromBytes(1024 * 1024, 2).get()) + " Storage Rf32");
	buffer.setName("energy");
	// After setName the description starts with the name and a space.
	EXPECT_EQ(std::string(buffer.getDescription().get()).rfind("energy ", 0), 0u);

	static const struct {
		Format format;
		uint8_t value[16];
		uint32_t pattern;
		bool refused;
	} cases[] = {
		{ FormatRGu8, { 1, 2 }, 0x02010201u, false },
		{ FormatRu8, { 7 }, 0x07070707u, false },
		{ FormatRGBAu8, { 1, 2, 3, 4 }, 0x04030201u, false },
		{ FormatRu16, { 0x34, 0x12 }, 0x12341234u, false },
		{ FormatRGBAu16, { 1, 0, 2, 0, 1, 0, 2, 0 }, 0x00020001u, false },
		{ FormatRGBAu16, { 1, 0, 2, 0, 3, 0, 2, 0 }, 0, true },
		{ FormatRGBAf32, { 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0, 0x40 }, 0, true },
		{ FormatRGBAf32, { 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f, 0, 0, 0x80, 0x3f }, 0x3f800000u, false },
		{ FormatRGBu8, { 1, 2, 3 }, 0, true },
	};
	// The expected pattern is the value's bytes read little-endian and repeated to fill 32 bits:
	// RGu8 {1,2} gives 0x02010201 and Ru16 {0x34,0x12} gives 0x12341234. A wider value whose later
	// bytes differ from its first four, or the 3-byte RGBu8 that does not tile 4 bytes, is
	// expected to return 0 and log a refusal.
	for(const auto &c : cases) {
		// A fresh capture for each case means a refusal logged by one format can't satisfy another
		// format's check.
		LogCapture log;
		EXPECT_EQ(buffer.get_clear_value(c.format, c.value), c.pattern) << getFormatName(c.format);
		EXPECT_EQ(log.contains(std::string("Buffer::get_clear_value(): can't clear ") + getFormatName(c.format) + " buffer\n"), c.refused);
	}
	// A null value gives 0.
	EXPECT_EQ(buffer.get_clear_value(FormatRGBAf32, nullptr), 0u);
}

TEST(DeviceBufferTest, RangeChecksAndFlagRules) {
	TestBuffer buffer;
	ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 256, FormatUnknown));
	LogCapture log;
	static const struct {
		uint64_t offset, size;
		bool ok;
	} ranges[] = {
		{ 0, 256, true }, { 255, 1, true }, { 100, 0, true }, { 256, 0, false }, { 200, 57, false },
		{ 8, ~0ull - 4, false },	// a size that would wrap the end
	};
	// An offset equal to the size is refused even with size 0, while 100+0 passes. In the last
	// case 8 + (2^64-5) wraps to 3, which would pass a plain end-against-size check, so the test
	// expects the wrap to be caught.
	for(const auto &r : ranges) EXPECT_EQ(buffer.check(r.offset, r.size), r.ok) << r.offset << " " << r.size;
	// The logged range is offset-end, here 256-256.
	EXPECT_TRUE(log.contains("Buffer::check(): invalid range 256-256 for " + std::string(buffer.getDescription().get()) + " buffer\n"));

	static const struct {
		Buffer::Flags flags;
		const char *message;
	} refusals[] = {
		{ Buffer::FlagRead | Buffer::FlagWrite, "Buffer::create(): can't create buffer with Read Write flags\n" },
		{ Buffer::FlagRead | Buffer::FlagSparse, "Buffer::create(): can't create buffer with Read Sparse flags\n" },
		{ Buffer::FlagWrite | Buffer::FlagSparse, "Buffer::create(): can't create buffer with Write Sparse flags\n" },
	};
	for(const auto &c : refusals) {
		TestBuffer refused;
		EXPECT_FALSE(refused.create(c.flags, 64, FormatUnknown));
		// A refused create leaves flags and size at zero.
		EXPECT_EQ(refused.getFlags(), 0u);
		EXPECT_EQ(refused.getSize(), 0u);
		EXPECT_TRUE(log.contains(c.message));
	}
	// copies need a source buffer and both ranges inside
	TestBuffer src;
	ASSERT_TRUE(src.create(Buffer::FlagSource, 128, FormatUnknown));
	EXPECT_TRUE(buffer.check_copy(0, &src, 0, 128));
	// 200 + 128 = 328 passes the 256-byte destination, so the destination range is refused.
	EXPECT_FALSE(buffer.check_copy(200, &src, 0, 128));
	EXPECT_TRUE(log.contains("Buffer::copy(): invalid dest range\n"));
	// The buffer lacks FlagSource, so it can't be the copy source.
	EXPECT_FALSE(src.check_copy(0, &buffer, 0, 8));
	EXPECT_TRUE(log.contains("Buffer::copy(): can't copy non-source buffer\n"));
	// sparse ranges go by whole pages
	TestBuffer sparse;
	ASSERT_TRUE(sparse.create(Buffer::FlagSparse, 16384, FormatUnknown));
	uint64_t offsets[2] = { 0, 8192 }, sizes[2] = { 4096, 8192 };
	// Both ranges start and end on 4096-byte pages inside 16384 bytes.
	EXPECT_TRUE(sparse.check_bind(offsets, sizes, 2));
	sizes[0] = 100;
	EXPECT_FALSE(sparse.check_bind(offsets, sizes, 2));
	EXPECT_TRUE(log.contains("Buffer::bind(): invalid range 0-100 for 4096 page\n"));
	// sharing takes the other's shape without its sharing flags
	TestBuffer shared, user;
	ASSERT_TRUE(shared.create(Buffer::FlagInterop | Buffer::FlagStorage, 512, FormatRf32));
	ASSERT_TRUE(user.share(&shared));
	// FlagInterop is dropped and only FlagStorage stays.
	EXPECT_EQ(user.getFlags(), Buffer::FlagStorage);
	EXPECT_EQ(user.getSize(), 512u);
	EXPECT_FALSE(user.share(&buffer));
	EXPECT_TRUE(log.contains("Buffer::create(): buffer has no Shared or Interop flag\n"));
}

TEST(DeviceTextureTest, CreationRulesSizesAndDescriptions) {
	TestTexture texture;
	ASSERT_TRUE(texture.create(Texture::Type2D, FormatRGBAu8n, Size(300, 200, 1), 1, Texture::FlagMipmaps));
	// 300 halves to 1 in 8 steps, so there are 9 levels; level 8 width is 300>>8 = 1 and level 3
	// height is 200>>3 = 25.
	EXPECT_EQ(texture.getMipmaps(), 9u);
	EXPECT_EQ(texture.getWidth(8), 1u);
	EXPECT_EQ(texture.getHeight(3), 25u);
	// 75x50 is 300>>2 by 200>>2, so it is level 2.
	EXPECT_EQ(texture.findMipmap(Size(75, 50, 1)), 2u);
	uint64_t memory = 0;
	// Memory is the sum over all 9 levels of width*height*4 bytes.
	for(uint32_t m = 0; m < 9; m++) memory += (uint64_t)texture.getWidth(m) * texture.getHeight(m) * 4;
	EXPECT_EQ(texture.getMemory(), memory);
	// "m9" appears only when there are mipmaps; a texture with no flags ends in "None".
	EXPECT_STREQ(texture.getDescription().get(), "2D RGBAu8n 300x200 m9 Mipmaps");
	ASSERT_TRUE(texture.create(Texture::Type2D, FormatRGBAu8n, Size(64, 32, 1), 1, 0));
	EXPECT_STREQ(texture.getDescription().get(), "2D RGBAu8n 64x32 None");
	ASSERT_TRUE(texture.create(Texture::TypeCube, FormatBC1RGBu8n, Size(10, 10, 1), 2, 0));
	// 10x10 in BC1 is 3x3 blocks (rounded up) of 8 bytes, for 6 faces and 2 layers.
	EXPECT_EQ(texture.getMemory(), 3u * 3 * 8 * 6 * 2);
	ASSERT_TRUE(texture.create(Texture::Type3D, FormatRf32, Size(4, 8, 2), 5, 0));
	EXPECT_STREQ(texture.getDescription().get(), "3D Rf32 4x8x2 None");
	// A 3D texture asked for 5 layers is expected to report 1.
	EXPECT_EQ(texture.getLayers(), 1u);

	static const struct {
		Texture::Type type;
		uint32_t layers;
		Texture::Flags flags;
		const char *message;
	} refusals[] = {
		{ Texture::Type2D, 2, Texture::FlagShared, "Texture::create(): can't create 2D RGBAu8n 8x8 l2 Shared texture\n" },
		{ Texture::TypeCube, 1, Texture::Flag2x, "Texture::create(): can't create Cube Multisample texture\n" },
		{ Texture::Type2D, 1, Texture::Flag8x | Texture::FlagMipmaps, "Texture::create(): can't create 2D Multisample texture with mipmaps\n" },
		{ Texture::Type2D, 1, Texture::FlagRead | Texture::FlagWrite, "Texture::create(): can't create texture with Read and Write flags\n" },
	};
	for(const auto &c : refusals) {
		LogCapture log;
		TestTexture refused;
		EXPECT_FALSE(refused.create(c.type, FormatRGBAu8n, Size(8, 8, 1), c.layers, c.flags));
		// A refused create leaves the type at TypeUnknown.
		EXPECT_EQ(refused.getType(), Texture::TypeUnknown);
		EXPECT_TRUE(log.contains(c.message)) << log.text;
	}
}

TEST(DeviceTextureTest, ImagesFormatsAndChecks) {
	Image image(Image::Type2D, FormatRGBAu8, Size(256, 256, 1));
	TestTexture texture;
	const Image *used = nullptr;
	Image storage;
	ASSERT_TRUE(texture.fromImage(image, Texture::FlagNorm | Texture::FlagSRGB, used, storage));
	// Norm and SRGB together turn the image's RGBAu8 into RGBAu8ns.
	EXPECT_EQ(texture.getFormat(), FormatRGBAu8ns);
	EXPECT_EQ(used, &image);
	LogCapture log;
	// The one-level image gets its mipmaps built into storage, so used moves from image to storage
	// and 256 gives 9 levels.
	ASSERT_TRUE(texture.fromImage(image, Texture::FlagMipmaps, used, storage));
	EXPECT_TRUE(log.contains("Texture::create(): create mipmaps\n"));
	EXPECT_EQ(texture.getMipmaps(), 9u);
	EXPECT_EQ(used, &storage);
	EXPECT_EQ(storage.getMipmaps(), 9u);
	EXPECT_FALSE(texture.fromImage(Image(), 0, used, storage));
	EXPECT_TRUE(log.contains("Texture::create(): image is not allocated\n"));

	// 16x8 gives 5 mipmap levels and 3 layers; the slices below are face, layer and mipmap
	// begin/end pairs, and the test expects empty or out-of-range pairs to be refused.
	ASSERT_TRUE(texture.create(Texture::Type2D, FormatRGBAu8n, Size(16, 8, 1), 3, Texture::FlagMipmaps));
	static const struct {
		Slice slice;
		bool ok;
		const char *message;
	} slices[] = {
		{ Slice(0, 1, 0, 3, 0, 5), true, nullptr },
		{ Slice(0, 1, 0, 0, 0, 1), false, "Texture::check(): invalid layers 0-0 for texture with 3 layers\n" },
		{ Slice(0, 1, 2, 2, 0, 1), false, "Texture::check(): invalid layers 2-2 for texture with 3 layers\n" },
		{ Slice(1, 1, 0, 1, 0, 1), false, "Texture::check(): invalid faces 1-1 for texture with 1 faces\n" },
		{ Slice(0, 1, 0, 1, 4, 2), false, "Texture::check(): invalid mipmaps 4-2 for texture with 5 mipmaps\n" },
	};
	for(const auto &c : slices) {
		LogCapture slice_log;
		EXPECT_EQ(texture.check(c.slice), c.ok);
		if(c.message != nullptr) EXPECT_TRUE(slice_log.contains(c.message)) << slice_log.text;
	}
	EXPECT_TRUE(texture.check(Region(8, 0, 0, 8, 8, 1), 0));
	// 8 + 9 runs past the 16-pixel width at level 0.
	EXPECT_FALSE(texture.check(Region(8, 0, 0, 9, 8, 1), 0));
	EXPECT_TRUE(log.contains("Texture::check(): invalid region 8x0 9x8 for 16x8 texture\n"));
	// Level 2 of 16x8 is 4x2, so origin x = 4 is already outside.
	EXPECT_FALSE(texture.check(Region(4, 0, 0, 1, 1, 1), 2));
	EXPECT_TRUE(log.contains("Texture::check(): invalid origin 4x0 for 4x2 texture\n"));

	// block and pixel formats of one byte size can be copied into each other
	TestTexture bc, wide, narrow;
	ASSERT_TRUE(bc.create(Texture::Type2D, FormatBC1RGBu8n, Size(16, 16, 1), 1, 0));
	ASSERT_TRUE(wide.create(Texture::Type2D, FormatRGBAu16, Size(16, 16, 1), 1, 0));
	ASSERT_TRUE(narrow.create(Texture::Type2D, FormatRGBAu8, Size(16, 16, 1), 1, 0));
	// A 4x4 BC1 block is 8 bytes, the same as one RGBAu16 pixel, so the copy is allowed; RGBAu8
	// pixels are 4 bytes and are refused.
	EXPECT_TRUE(wide.check_copy(Origin(), wide.getSlice(), &bc, Region(0, 0, 0, 4, 4, 1), bc.getSlice()));
	EXPECT_FALSE(narrow.check_copy(Origin(), narrow.getSlice(), &bc, Region(0, 0, 0, 4, 4, 1), bc.getSlice()));
	EXPECT_TRUE(log.contains("Texture::copy(): can't copy 2D BC1RGBu8n 16x16 None texture into 2D RGBAu8 16x16 None\n"));
}
