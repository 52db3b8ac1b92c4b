/*
 * Tests VKTexture on its own against the offscreen context, without a Device in between. Each test
 * builds VKTexture(index) and creates it, then passes the fixture's context to every set, get,
 * copy, clear and mipmap call. Data goes in through Image uploads or GPU-side clears and copies,
 * comes back through get() into a second Image, and is compared with an expected Image built on
 * the CPU. The fill() helper gives every byte a value that depends on its position, level, layer,
 * face and a seed, so a misplaced slice or level fails compare(). Further tests check the layouts
 * left behind after creating and blitting, face views, and the messages logged for refused
 * textures and reads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKTexture.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::LogCapture;

namespace {

class VKTextureGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		// If the base SetUp failed fatally, context stays null and index stays 0; gtest then skips
		// the test body.
		if(HasFatalFailure()) return;
		context = offscreen->getContext();
		index = offscreen->getAdapter()->index;
	}
	// every byte of every level, face and layer gets a value of its own
	static void fill(Image &image, uint32_t seed) {
		// Walks every level, layer and face of the image, so cube and array images are filled
		// completely.
		for(uint32_t m = 0; m < image.getMipmaps(); m++) {
			for(uint32_t l = 0; l < image.getLayers(); l++) {
				for(uint32_t f = 0; f < image.getFaces(); f++) {
					Slice slice(f, 1, l, 1, m, 1);
					uint8_t *data = image.getData(slice);
					// getData(slice) points at one face of one layer, so the byte count is one
					// level's size, not the whole image's.
					size_t size = image.getMipmapSize(m);
					// For example, byte 1 of level 0, layer 0, face 0 with seed 64 gets 29 + 64 =
					// 93; larger values wrap modulo 256 through the cast.
					for(size_t i = 0; i < size; i++) data[i] = (uint8_t)(i * 29 + m * 7 + l * 13 + f * 17 + seed);
				}
			}
		}
	}
	VKContext *context = nullptr;
	uint32_t index = 0;
};

} // namespace

// The cases cover odd sizes (17x9, 5x3), a three-channel format, a 3-layer mipmapped array and a
// mipmapped cube; only the single-level cases carry FlagSurface.
TEST_F(VKTextureGpuTest, ImagesRoundTripInTheNoiseFormats) {
	static const struct {
		Format format;
		Image::Type type;
		uint32_t width, height, layers;
		bool mipmaps;
		Texture::Flags flags;
	} cases[] = {
		{ FormatRf32, Image::Type2D, 64, 32, 1, false, Texture::FlagSurface | Texture::FlagSource },
		{ FormatRGf32, Image::Type2D, 17, 9, 1, false, Texture::FlagSurface | Texture::FlagSource },
		{ FormatRu32, Image::Type2D, 128, 128, 1, false, Texture::FlagSurface | Texture::FlagSource },
		{ FormatRGBAu8n, Image::Type2D, 16, 8, 3, true, Texture::FlagSource },
		{ FormatRGBAf16, Image::TypeCube, 8, 8, 1, true, Texture::FlagSource },
		{ FormatRGBu8n, Image::Type2D, 5, 3, 1, false, Texture::FlagSource },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(getFormatName(c.format));
		Image image(c.type, c.format, Size(c.width, c.height, 1), c.layers, c.mipmaps);
		ASSERT_TRUE(image.hasData());
		// The width serves as the seed, so the cases do not share byte patterns.
		fill(image, c.width);
		VKTexture texture(index);
		// FlagMipmaps is added only when the image has a mip chain, so the texture gets exactly
		// the image's levels, as checked two lines down.
		ASSERT_TRUE(texture.create(context, image, c.flags | (c.mipmaps ? Texture::FlagMipmaps : 0)));
		// Right after creation from an image, the texture sits in the shader-read layout.
		EXPECT_EQ(texture.getTextureLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		EXPECT_NE(texture.getImageView(), (VkImageView)VK_NULL_HANDLE);
		EXPECT_EQ(texture.getMipmaps(), image.getMipmaps());
		Image out(c.type, c.format, Size(c.width, c.height, 1), c.layers, c.mipmaps);
		// The whole texture slice is read into an image of the same type, format, size, layers and
		// levels, so compare() can match them byte for byte.
		ASSERT_TRUE(texture.get(context, texture.getSlice(), out, out.getSlice()));
		EXPECT_EQ(out.compare(image), 0);
	}
}

TEST_F(VKTextureGpuTest, UpdatesPartsAndCopiesBetweenTextures) {
	VKTexture a(index), b(index);
	// Both textures are 32x16 Rf32; only `a` carries FlagSurface, and the copy below runs from `a`
	// into `b`.
	ASSERT_TRUE(a.create2D(FormatRf32, 32, 16, Texture::FlagSurface | Texture::FlagSource));
	ASSERT_TRUE(b.create2D(FormatRf32, 32, 16, Texture::FlagSource));
	Image full(Image::Type2D, FormatRf32, Size(32, 16, 1));
	fill(full, 1);
	ASSERT_TRUE(a.set(context, Origin(), a.getSlice(), full, full.getSlice()));
	// a patch at an origin replaces only its rectangle
	Image patch(Image::Type2D, FormatRf32, Size(8, 4, 1));
	fill(patch, 99);
	// The 8x4 patch at (4, 2) covers x 4 to 11 and y 2 to 5; every other texel keeps the values
	// from `full`.
	ASSERT_TRUE(a.set(context, Origin(4, 2), a.getSlice(), patch, patch.getSlice()));
	// Copies the whole region of `a` into `b` at its origin, so reading `b` shows both uploads.
	ASSERT_TRUE(b.copy(context, Origin(), b.getSlice(), &a, a.getRegion(), a.getSlice()));
	Image out(Image::Type2D, FormatRf32, Size(32, 16, 1));
	ASSERT_TRUE(b.get(context, b.getSlice(), out, out.getSlice()));
	Image expected = full;
	// The expected image is built on the CPU by pasting the same patch at the same origin.
	ASSERT_TRUE(expected.copy(patch, Origin(4, 2)));
	EXPECT_EQ(out.compare(expected), 0);
	// a whole-level clear to a float value
	float value = 0.25f;
	// The clear value is one texel's worth of data, here a single float for Rf32.
	ASSERT_TRUE(a.clear(context, a.getRegion(), a.getSlice(), &value));
	ASSERT_TRUE(a.get(context, a.getSlice(), out, out.getSlice()));
	for(uint32_t i = 0; i < 32 * 16; i++) ASSERT_EQ(((const float*)out.getData())[i], 0.25f);
	// part of a level can't be cleared
	LogCapture log;
	// A 4x4 region is refused where the whole-level region above succeeded; the logged message
	// includes the texture's description.
	EXPECT_FALSE(a.clear(context, Region(0, 0, 0, 4, 4, 1), a.getSlice(), &value));
	EXPECT_TRUE(log.hasMessage("VKTexture::clear(): can't clear 2D Rf32 32x16 Source Surface texture region\n")) << log.text;
}

TEST_F(VKTextureGpuTest, MipmapsFromImagesAndByBlits) {
	// a texture asking for mip levels its image lacks gets the image's mip chain with a warning
	Image image(Image::Type2D, FormatRf32, Size(16, 16, 1));
	float *data = (float*)image.getData();
	// Each texel value is x + 16 * y, so no two texels in the image are equal.
	for(uint32_t i = 0; i < 256; i++) data[i] = (float)(i % 16 + (i / 16) * 16);
	LogCapture log;
	VKTexture texture(index);
	ASSERT_TRUE(texture.create(context, image, Texture::FlagMipmaps | Texture::FlagSource));
	EXPECT_TRUE(log.hasMessage("Texture::create(): create mipmaps\n"));
	// A 16x16 chain has levels of 16, 8, 4, 2 and 1 texels, which is 5 levels.
	EXPECT_EQ(texture.getMipmaps(), 5u);
	// The GPU levels must match the CPU box-filtered chain exactly, because compare() expects 0.
	Image expected = image.getMipmapped(Image::FilterBox);
	Image out(Image::Type2D, FormatRf32, Size(16, 16, 1), 1, true);
	ASSERT_TRUE(texture.get(context, texture.getSlice(), out, out.getSlice()));
	EXPECT_EQ(out.compare(expected), 0);
	// blits build the lower levels of a constant texture from its first one
	VKTexture blitted(index);
	ASSERT_TRUE(blitted.create2D(FormatRf32, 16, 16, Texture::FlagMipmaps | Texture::FlagSource));
	float one = 1.5f;
	// The slice clears only level 0, leaving levels 1 to 4 for createMipmaps() to fill.
	ASSERT_TRUE(blitted.clear(context, blitted.getRegion(), Slice(0, 1, 0, 1, 0, 1), &one));
	ASSERT_TRUE(blitted.createMipmaps(context, blitted.getSlice()));
	ASSERT_TRUE(blitted.get(context, blitted.getSlice(), out, out.getSlice()));
	for(uint32_t m = 0; m < 5; m++) {
		const float *level = (const float*)out.getData(Slice(0, 1, 0, 1, m, 1));
		// Each level has getWidth(m) * getHeight(m) texels; for example, level 2 has 4 * 4 = 16.
		for(uint32_t i = 0; i < out.getWidth(m) * out.getHeight(m); i++) ASSERT_EQ(level[i], 1.5f) << "level " << m;
	}
	// After the blits, the texture is left in the transfer-source layout, not the shader-read
	// layout it has after create().
	EXPECT_EQ(blitted.getTextureLayout(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
}

TEST_F(VKTextureGpuTest, ViewsAndRefusals) {
	VKTexture cube(index);
	ASSERT_TRUE(cube.createCube(FormatRGBAu8n, 8, Texture::FlagNone));
	// A view of face 2 alone. The test destroys the returned view itself with vkDestroyImageView.
	VkImageView view = cube.getTextureView(Slice(2, 1, 0, 1, 0, 1));
	EXPECT_NE(view, (VkImageView)VK_NULL_HANDLE);
	vkDestroyImageView(offscreen->getAdapter()->device, view, nullptr);
	static const struct {
		Texture::Type type;
		Format format;
		uint32_t layers;
		Texture::Flags flags;
		const char *message;
	} refusals[] = {
		{ Texture::Type2D, FormatRGBf21, 1, Texture::FlagNone, "VKTexture::create(): can't create RGBf21 texture\n" },
		{ Texture::Type2D, FormatRGBAu8n, 2, Texture::FlagShared, "Texture::create(): can't create 2D RGBAu8n 4x4 l2 Shared texture\n" },
		{ Texture::Type3D, FormatRf32, 1, Texture::Flag4x, "Texture::create(): can't create 3D Multisample texture\n" },
		{ Texture::Type2D, FormatRf32, 1, Texture::FlagRead | Texture::FlagWrite, "Texture::create(): can't create texture with Read and Write flags\n" },
	};
	for(const auto &c : refusals) {
		LogCapture log;
		VKTexture texture(index);
		// One size of 4x4x4 serves every case; each case is refused and leaves nothing created.
		EXPECT_FALSE(texture.create(c.type, c.format, Size(4, 4, 4), c.layers, c.flags));
		EXPECT_FALSE(texture.isCreated());
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
	}
	// an image of another layout can't be read back
	VKTexture texture(index);
	ASSERT_TRUE(texture.create2D(FormatRf32, 4, 4, Texture::FlagSource));
	// An Ru16 image does not match the Rf32 texture, so get() fails with a log message.
	Image wrong(Image::Type2D, FormatRu16, Size(4, 4, 1));
	LogCapture log;
	EXPECT_FALSE(texture.get(context, texture.getSlice(), wrong, wrong.getSlice()));
	EXPECT_TRUE(log.hasMessage("VKTexture::get(): can't get texture\n"));
	// check() answers per adapter index without creating a texture: Rf32 with FlagSurface is
	// accepted and RGBf21 is not.
	EXPECT_TRUE(VKTexture::check(index, FormatRf32, Texture::FlagSurface));
	EXPECT_FALSE(VKTexture::check(index, FormatRGBf21, Texture::FlagNone));
}
