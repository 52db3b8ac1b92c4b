// Textures that share memory through exported descriptors and imported host blocks, refusals of the features the
// adapter lacks, and layout tracking across slices.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKTexture.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// Keeps the offscreen adapter so tests can read its extension flags and change its feature
// structure in place.
class VKTextureSharingGpuTest : public DeviceGpuTest {
protected:
	void SetUp() override {
		DeviceGpuTest::SetUp();
		if(HasFatalFailure()) return;
		adapter = offscreen->getAdapter();
	}
	static Image pattern(uint32_t width, uint32_t height, uint32_t layers, uint32_t seed) {
		Image image(Image::Type2D, FormatRGBAu8n, Size(width, height, 1), layers);
		uint8_t *data = image.getData();
		// getDataSize() spans all layers, so byte i of the whole image is i * 7 + seed modulo 256,
		// and each layer differs from the others.
		for(size_t i = 0; i < image.getDataSize(); i++) data[i] = (uint8_t)(i * 7 + seed);
		return image;
	}

	VKAdapter *adapter = nullptr;
};

} // namespace

TEST_F(VKTextureSharingGpuTest, TexelsCrossToAnotherDevice) {
	// A second device on the same adapter; it imports each texture from the first device below.
	std::unique_ptr<Device> other(device->createDevice(adapter->index, 2));
	ASSERT_NE(other, nullptr);
	// Interop textures export a descriptor and Shared textures sit in a host memory block, as the
	// checks just below show.
	static const Texture::Flags cases[] = { Texture::FlagInterop | Texture::FlagSource, Texture::FlagShared | Texture::FlagSource };
	for(Texture::Flags flags : cases) {
		SCOPED_TRACE(Texture::getFlagsName(flags).get());
		std::unique_ptr<Texture> texture(device->createTexture2D(FormatRGBAu8n, 16, 8, flags));
		ASSERT_NE(texture, nullptr);
		VKTexture *vk_texture = static_cast<VKTexture*>(texture.get());
		if(flags & Texture::FlagInterop) EXPECT_GE(vk_texture->getHandle(), 0);
		else EXPECT_NE(vk_texture->getHostMemory(), nullptr);
		Image image = pattern(16, 8, 1, (uint32_t)flags);
		ASSERT_TRUE(device->setTexture(texture.get(), image));
		// The upload is flushed to Source use and finished before the second device imports the
		// texture.
		ASSERT_TRUE(device->flushTexture(texture.get(), Texture::FlagSource));
		ASSERT_TRUE(device->finish());
		// the second device sees the first one's texels through its own image
		std::unique_ptr<Texture> shared(other->createTexture(texture.get()));
		ASSERT_NE(shared, nullptr);
		// The imported texture keeps only FlagSource, and its handle of -1 shows it exports no
		// descriptor of its own.
		EXPECT_EQ(shared->getFlags(), Texture::FlagSource);
		EXPECT_EQ(static_cast<VKTexture*>(shared.get())->getHandle(), -1);
		Image out(Image::Type2D, FormatRGBAu8n, Size(16, 8, 1));
		ASSERT_TRUE(other->getTexture(shared.get(), out));
		EXPECT_EQ(out.compare(image), 0);
		// releaseTexture() takes ownership of the released pointer; the second device finishes
		// before the next case creates another texture.
		other->releaseTexture(shared.release());
		ASSERT_TRUE(other->finish());
	}
}

TEST_F(VKTextureSharingGpuTest, RefusedSharingAndSparseTextures) {
	LogCapture log;
	std::unique_ptr<Texture> plain(device->createTexture2D(FormatRGBAu8n, 4, 4, Texture::FlagNone));
	ASSERT_NE(plain, nullptr);
	// A texture with neither the Shared nor the Interop flag can't be imported, and both the
	// Texture layer and the VKTexture layer log a message.
	EXPECT_EQ(device->createTexture(plain.get()), nullptr);
	EXPECT_TRUE(log.hasMessage("Texture::create(): texture has no Shared or Interop flag\n")) << log.text;
	EXPECT_TRUE(log.hasMessage("VKTexture::create(): can't init texture\n"));
	log.clear();
	EXPECT_EQ(device->createTexture((Texture*)nullptr), nullptr);
	EXPECT_TRUE(log.hasMessage("Texture::create(): texture is not created\n"));

	// the adapter's flags and features decide; each case takes one of them away. Without external memory at all
	// (wine's Vulkan) a case that takes away a later piece meets that first refusal.
	const bool external = adapter->KHR_external_memory_fd && VKBuffer::can_export();
	const char *const no_external = "VKTexture::create(): external memory is not supported\n";
	// A reference into the adapter's own properties, so writes change what the device sees; the
	// saved copies are restored after each case.
	VkPhysicalDeviceFeatures &features = adapter->properties->features.features;
	const VkPhysicalDeviceFeatures saved_features = features;
	const bool saved_fd = adapter->KHR_external_memory_fd, saved_host = adapter->EXT_external_memory_host;
	struct Case {
		Texture::Type type;
		Texture::Flags flags;
		// Captureless lambdas convert to this function pointer; each one takes away a single
		// feature or extension.
		void (*take)(VKAdapter *adapter, VkPhysicalDeviceFeatures &features);
		const char *message;
	};
	static const Case cases[] = {
		{ Texture::Type2D, Texture::FlagSparse, [](VKAdapter*, VkPhysicalDeviceFeatures &f) { f.sparseBinding = VK_FALSE; },
			"VKTexture::create(): sparse binding is not supported\n" },
		{ Texture::Type2D, Texture::FlagSparse, [](VKAdapter*, VkPhysicalDeviceFeatures &f) { f.sparseBinding = VK_TRUE; f.sparseResidencyImage2D = VK_FALSE; },
			"VKTexture::create(): 2D sparse residency is not supported\n" },
		{ Texture::Type3D, Texture::FlagSparse, [](VKAdapter*, VkPhysicalDeviceFeatures &f) { f.sparseBinding = VK_TRUE; f.sparseResidencyImage3D = VK_FALSE; },
			"VKTexture::create(): 3D sparse residency is not supported\n" },
		{ Texture::Type2D, Texture::FlagInterop, [](VKAdapter *a, VkPhysicalDeviceFeatures&) { a->KHR_external_memory_fd = false; },
			"VKTexture::create(): external memory is not supported\n" },
		{ Texture::Type2D, Texture::FlagShared, [](VKAdapter *a, VkPhysicalDeviceFeatures&) { a->EXT_external_memory_host = false; },
			"VKTexture::create(): external memory host is not supported\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.message);
		c.take(adapter, features);
		log.clear();
		EXPECT_EQ(device->createTexture(c.type, FormatRGBAu8n, Size(64, 64, 4), Texture::FlagNone | c.flags), nullptr);
		// Only the Shared case is redirected. The Interop case's own message is already the
		// external-memory refusal, so it expects the same text either way.
		const bool needs_external = (c.flags & Texture::FlagShared) != 0;
		EXPECT_TRUE(log.hasMessage((needs_external && !external) ? no_external : c.message)) << log.text;
		// Restoring after each case means the next case loses only its own piece.
		features = saved_features;
		adapter->KHR_external_memory_fd = saved_fd;
		adapter->EXT_external_memory_host = saved_host;
	}
	// sRGB storage images exist in no tiling: there is nothing to ask of their external memory
	log.clear();
	EXPECT_EQ(device->createTexture2D(FormatRGBAu8ns, 16, Texture::FlagInterop | Texture::FlagSurface), nullptr);
	// With external memory present, the refusal comes from the property query for this format and
	// usage; otherwise it comes from the earlier external-memory check.
	EXPECT_TRUE(log.hasMessage(external ? "VKTexture::create(): can't get 2D RGBAu8ns 16x16 Interop Surface texture properties\n" : no_external)) << log.text;
	// this adapter has no sparse binding: the device's own answer, and nothing to bind
	EXPECT_FALSE(device->getFeatures().sparseTexture2D);
	log.clear();
	EXPECT_EQ(device->createTexture2D(FormatRGBAu8n, 64, Texture::FlagSparse), nullptr);
	EXPECT_TRUE(log.hasMessage("VKTexture::create(): sparse binding is not supported\n")) << log.text;
	log.clear();
	// A plain texture can't take a sparse bind; both layers log a message.
	EXPECT_FALSE(device->bindTexture(plain.get(), plain->getRegion(), true));
	EXPECT_TRUE(log.hasMessage("Texture::bind(): can't bind non-sparse texture\n")) << log.text;
	EXPECT_TRUE(log.hasMessage("VKTexture::bind(): can't bind texture\n"));
}

TEST_F(VKTextureSharingGpuTest, SliceTransitionsKeepTheOtherSlicesTrue) {
	// three layers of distinct texels; each operation below names one layer only
	Image image = pattern(8, 8, 3, 5);
	std::unique_ptr<Texture> texture(device->createTexture(image, Texture::FlagSource | Texture::FlagSurface));
	ASSERT_NE(texture, nullptr);
	VKTexture *vk_texture = static_cast<VKTexture*>(texture.get());
	// Only layer 1 is flushed to Surface use, and GENERAL is the layout the texture then reports.
	ASSERT_TRUE(device->flushTexture(texture.get(), Slice(0, 1, 1, 1, 0, 1), Texture::FlagSurface));
	EXPECT_EQ(vk_texture->getTextureLayout(), VK_IMAGE_LAYOUT_GENERAL);
	// clearing layer 2 moves the texture on; the copy then reads layer 0 in the layout recorded for it
	uint8_t zero[4] = {};
	// One zero texel clears the whole level of layer 2.
	ASSERT_TRUE(device->clearTexture(texture.get(), Slice(0, 1, 2, 1, 0, 1), zero));
	std::unique_ptr<Texture> copy(device->createTexture2D(FormatRGBAu8n, 8, 8, Texture::FlagSource));
	ASSERT_NE(copy, nullptr);
	// Copies layer 0, which the clear did not touch, into a single-layer texture.
	ASSERT_TRUE(device->copyTexture(copy.get(), Slice(0, 1, 0, 1, 0, 1), texture.get(), Slice(0, 1, 0, 1, 0, 1)));
	ASSERT_TRUE(device->flushTexture(texture.get(), Slice(0, 1, 1, 1, 0, 1), Texture::FlagNone));
	// Flushing layer 1 back to no flags leaves the texture reporting the shader-read layout.
	EXPECT_EQ(vk_texture->getTextureLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	Image out(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1), 3);
	ASSERT_TRUE(device->getTexture(texture.get(), out));
	Image expected = image;
	// Level 0 of one layer is 8 * 8 * 4 = 256 bytes; only layer 2 is zeroed in the expected image.
	memset(expected.getData(Slice(0, 1, 2, 1, 0, 1)), 0, expected.getMipmapSize(0));
	EXPECT_EQ(out.compare(expected), 0);
	Image first(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1));
	ASSERT_TRUE(device->getTexture(copy.get(), first));
	// The copy must equal the first 256 bytes of the pattern, which are layer 0.
	EXPECT_EQ(memcmp(first.getData(), image.getData(), first.getMipmapSize(0)), 0);
}

TEST_F(VKTextureSharingGpuTest, SharerKeepsTheHostBlockWhenTheOwnerGoesFirst) {
	// the owner goes at once, or with the frame; either way the sharer's memory still reads the block
	for(bool deferred : { false, true }) {
		SCOPED_TRACE(deferred ? "released with the frame" : "deleted at once");
		std::unique_ptr<Texture> owner(device->createTexture2D(FormatRGBAu8n, 16, 8, Texture::FlagShared | Texture::FlagSource));
		ASSERT_NE(owner, nullptr);
		Image image = pattern(16, 8, 1, deferred ? 2 : 1);
		ASSERT_TRUE(device->setTexture(owner.get(), image));
		ASSERT_TRUE(device->flushTexture(owner.get(), Texture::FlagSource));
		ASSERT_TRUE(device->finish());
		// On the same device, the sharer imports the owner's host block.
		std::unique_ptr<Texture> sharer(device->createTexture(owner.get()));
		ASSERT_NE(sharer, nullptr);
		// releaseTexture() hands the owner over to be released with the frame, while reset()
		// deletes it at once; finish() then completes either one.
		if(deferred) device->releaseTexture(owner.release());
		else owner.reset();
		ASSERT_TRUE(device->finish());
		// what the freed block's room would be reused for, had it been freed
		std::vector<std::unique_ptr<uint8_t[]>> blocks;
		// 64 blocks of 4096 bytes, 256 KiB in all, filled with 0xee. If that memory took the
		// block's place, the readback would show 0xee bytes instead of the pattern.
		for(uint32_t i = 0; i < 64; i++) {
			blocks.emplace_back(new uint8_t[4096]);
			memset(blocks.back().get(), 0xee, 4096);
		}
		Image out(Image::Type2D, FormatRGBAu8n, Size(16, 8, 1));
		ASSERT_TRUE(device->getTexture(sharer.get(), out));
		EXPECT_EQ(out.compare(image), 0);
		// The sharer is released the same way as the owner, and finish() runs before the next
		// case.
		if(deferred) device->releaseTexture(sharer.release());
		else sharer.reset();
		ASSERT_TRUE(device->finish());
	}
}
