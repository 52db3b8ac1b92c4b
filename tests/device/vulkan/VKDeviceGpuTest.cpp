/*
 * GPU tests for VKDevice on an offscreen adapter: version text formatting, reported features,
 * buffer and texture transfers, failing creates, devices made from a device (owned, queue and
 * command devices) and targets built from texture lists. The fixture wraps the offscreen context
 * in a VKDevice created with false. Transfer checks write host data through the device, copy on
 * the GPU and read it back to compare with the host copy. Failure checks use LogCapture to read
 * the logged errors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "device/vulkan/VKTarget.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::LogCapture;

namespace {

// the device is deleted without being finished first
class VKDeviceGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		if(HasFatalFailure()) return;
		device = new VKDevice(offscreen->getContext(), false);
	}
	void TearDown() override {
		delete device;
		OffscreenGpuTest::TearDown();
	}
	VKDevice *device = nullptr;
};

} // namespace

TEST(VKDeviceTest, DriverVersionTexts) {
	static const struct {
		uint32_t version;
		const char *text;
	} cases[] = {
		{ 0x00403000, "1.3.0" }, { 0x00003005, "3.5" }, { 7, "7" }, { 0, "" }, { 0x20000000, "1.0.0.0" },
	};
	// get() reads the text out of the returned holder; 0 gives an empty string
	for(const auto &c : cases) EXPECT_STREQ(VKDevice::get_version(c.version).get(), c.text) << c.version;
}

TEST_F(VKDeviceGpuTest, CapabilitiesOfTheAdapter) {
	EXPECT_EQ(device->getPlatform(), PlatformBase::Vulkan);
	EXPECT_EQ(device->getAdapterIndex(), offscreen->getAdapter()->index);
	EXPECT_FALSE(device->getName().empty());
	EXPECT_FALSE(device->getVendor().empty());
	EXPECT_TRUE(device->hasShader(Shader::Compute));
	const Device::Features &features = device->getFeatures();
	// getFeatures returns a reference to one stored struct, the same address on each call
	EXPECT_EQ(&features, &device->getFeatures());
	EXPECT_TRUE(features.computeShader);
	const VkPhysicalDeviceLimits *limits = offscreen->getAdapter()->getLimits();
	// features are copied from the adapter's physical device limits
	EXPECT_EQ(features.maxTexture2DSize, limits->maxImageDimension2D);
	EXPECT_EQ(features.maxGroupSize[0], limits->maxComputeWorkGroupSize[0]);
	// the 32-bit limit is widened to match the 64-bit field
	EXPECT_EQ(features.maxStorageSize, (uint64_t)limits->maxStorageBufferRange);
	EXPECT_GT(features.subgroupSize, 0u);
	for(Format format : { FormatRf32, FormatRGf32, FormatRu32 }) {
		EXPECT_TRUE(device->hasTexture(format)) << getFormatName(format);
		EXPECT_TRUE(device->hasSurface(format)) << getFormatName(format);
	}
	// these two formats are reported unsupported for the given use
	EXPECT_FALSE(device->hasTarget(FormatBC1RGBu8n));
	EXPECT_FALSE(device->hasTexture(FormatRGBf21));
}

TEST_F(VKDeviceGpuTest, BuffersAndTexturesThroughTheDevice) {
	// the noise program's storage buffers and its textures
	Buffer *buffer = device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, 1024, FormatRf32);
	ASSERT_NE(buffer, nullptr);
	std::vector<float> values(256), out(256);
	for(uint32_t i = 0; i < 256; i++) values[i] = (float)i * 0.5f;
	ASSERT_TRUE(device->setBuffer(buffer, values.data()));
	Buffer *copy = device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, 2048);
	ASSERT_NE(copy, nullptr);
	ASSERT_TRUE(device->clearBuffer(copy));
	// copy is cleared first, then copyBuffer(copy, buffer) fills its first 1024 bytes; the second
	// half stays zero
	ASSERT_TRUE(device->copyBuffer(copy, buffer));
	ASSERT_TRUE(device->flushBuffers({ buffer, copy }, Buffer::FlagStorage));
	ASSERT_TRUE(device->flip());
	ASSERT_TRUE(device->getBuffer(copy, out.data(), 1024));
	EXPECT_EQ(out, values);
	std::vector<float> zeros(256);
	// reading at offset 1024 sees the cleared half, so out must equal zeros
	ASSERT_TRUE(device->getBuffer(copy, 1024, out.data(), 1024));
	EXPECT_EQ(out, zeros);
	device->releaseBuffer(buffer);
	// a null release is accepted
	device->releaseBuffer(nullptr);
	delete copy;

	Image image(Image::Type2D, FormatRf32, Size(32, 32, 1));
	for(uint32_t i = 0; i < 32 * 32; i++) ((float*)image.getData())[i] = (float)i;
	Texture *source = device->createTexture(image, Texture::FlagSource | Texture::FlagSurface);
	ASSERT_NE(source, nullptr);
	Texture *target = device->createTexture2D(FormatRf32, 32, 32, Texture::FlagSource | Texture::FlagSurface);
	ASSERT_NE(target, nullptr);
	Texture *layered = device->createTexture2D(FormatRGf32, 8, 8, 4, Texture::FlagSurface);
	ASSERT_NE(layered, nullptr);
	EXPECT_EQ(layered->getLayers(), 4u);
	ASSERT_TRUE(device->copyTexture(target, source));
	Texture *list[2] = { source, target };
	// flushing the same list twice with the same flag must also succeed
	ASSERT_TRUE(device->flushTextures(list, 2, Texture::FlagSurface));
	ASSERT_TRUE(device->flushTextures(list, 2, Texture::FlagSurface));
	ASSERT_TRUE(device->flush());
	Image result(Image::Type2D, FormatRf32, Size(32, 32, 1));
	ASSERT_TRUE(device->getTexture(target, result));
	// compare returns 0 when the images match
	EXPECT_EQ(result.compare(image), 0);
	ASSERT_TRUE(device->finish());
	device->releaseTexture(source);
	delete target;
	delete layered;

	// a failing create leaves nothing behind
	LogCapture log;
	// each failing create returns null; the log keeps their errors, and createDevice's message
	// names index 7
	EXPECT_EQ(device->createBuffer(Buffer::FlagRead | Buffer::FlagWrite, 16), nullptr);
	EXPECT_EQ(device->createTexture(Texture::Type2D, FormatRGBf21, Size(4, 4, 1)), nullptr);
	EXPECT_EQ(device->createDevice(7, 2), nullptr);
	EXPECT_TRUE(log.hasMessage("VKDevice::createDevice(): can't create 7 device\n"));
}

TEST_F(VKDeviceGpuTest, OwnedDevicesOnTheSameAdapter) {
	uint32_t index = offscreen->getAdapter()->index;
	// 2 as in the queue devices below, where it becomes the new context's frame count
	Device *other = device->createDevice(index, 2);
	ASSERT_NE(other, nullptr);
	Buffer *buffer = other->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, 64);
	ASSERT_NE(buffer, nullptr);
	uint32_t words[16], back[16] = {};
	for(uint32_t i = 0; i < 16; i++) words[i] = i * 3 + 1;
	ASSERT_TRUE(other->setBuffer(buffer, words));
	ASSERT_TRUE(other->getBuffer(buffer, back));
	EXPECT_EQ(memcmp(words, back, sizeof(words)), 0);
	delete buffer;
	delete other;
}

TEST_F(VKDeviceGpuTest, QueueDevicesOwnTheirContexts) {
	VKAdapter *adapter = offscreen->getAdapter();
	const struct {
		Device *(VKDevice::*create)(uint32_t) const;
		uint32_t family, index;
	} cases[] = {
		{ &VKDevice::createComputeDevice, adapter->compute_family, adapter->compute_index },
		{ &VKDevice::createCopyDevice, adapter->transfer_family, adapter->transfer_index },
	};
	for(const auto &c : cases) {
		// each case calls its creator through the member pointer with 2, which becomes
		// getNumFrames
		std::unique_ptr<Device> queue_device((device->*c.create)(2));
		ASSERT_NE(queue_device, nullptr);
		VKDevice *vk_device = static_cast<VKDevice*>(queue_device.get());
		// the queue device owns a primary context on that family and queue index
		EXPECT_TRUE(vk_device->isOwner());
		ASSERT_NE(vk_device->getContext(), nullptr);
		EXPECT_TRUE(vk_device->getContext()->isPrimary());
		EXPECT_EQ(vk_device->getContext()->getNumFrames(), 2u);
		EXPECT_EQ(vk_device->getContext()->getFamily(), c.family);
		EXPECT_EQ(vk_device->getContext()->getQueueIndex(), c.index);
		// transfers run on the device's own queue
		std::unique_ptr<Buffer> buffer(queue_device->createBuffer(Buffer::FlagStorage | Buffer::FlagSource, 64));
		ASSERT_NE(buffer, nullptr);
		uint32_t words[16], back[16] = {};
		for(uint32_t i = 0; i < 16; i++) words[i] = i * 7 + 3;
		ASSERT_TRUE(queue_device->setBuffer(buffer.get(), words));
		ASSERT_TRUE(queue_device->getBuffer(buffer.get(), back));
		EXPECT_EQ(memcmp(words, back, sizeof(words)), 0);
		// unique_ptr gives up the pointer so only releaseBuffer disposes of the buffer
		queue_device->releaseBuffer(buffer.release());
		ASSERT_TRUE(queue_device->finish());
	}
}

TEST_F(VKDeviceGpuTest, CommandDeviceRecordsIntoTheTargetsPass) {
	std::unique_ptr<Device> commands(device->createCommandDevice(2));
	ASSERT_NE(commands, nullptr);
	// the command device records into a secondary context on the graphics family
	VKContext *secondary = static_cast<VKDevice*>(commands.get())->getContext();
	ASSERT_NE(secondary, nullptr);
	EXPECT_FALSE(secondary->isPrimary());
	EXPECT_EQ(secondary->getFamily(), offscreen->getAdapter()->graphics_family);

	std::unique_ptr<Texture> color(device->createTexture2D(FormatRGBAu8n, 8, 8, Texture::FlagTarget | Texture::FlagSource));
	ASSERT_NE(color, nullptr);
	std::unique_ptr<Target> target(device->createTarget({ color.get() }, Target::OperationClear | Target::OperationStore));
	target->setClearColor(0.0f, 1.0f, 0.0f, 1.0f);
	VKTarget *vk_target = static_cast<VKTarget*>(target.get());
	// the pass runs secondary command buffers, begun as its continuation on the other context
	ASSERT_TRUE(vk_target->begin(VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS, nullptr));
	ASSERT_TRUE(vk_target->begin(secondary, nullptr));
	// execute runs the secondary context's commands inside the pass begun above
	ASSERT_TRUE(device->execute(commands.get()));
	target->end();
	Image image(Image::Type2D, FormatRGBAu8n, Size(8, 8, 1));
	ASSERT_TRUE(device->getTexture(color.get(), image));
	for(uint32_t i = 0; i < 64; i++) {
		const uint8_t *p = image.getData() + i * 4;
		// the clear colour (0, 1, 0, 1) in 8-bit normalized form gives 0, 255, 0, 255 in every one
		// of the 64 pixels
		ASSERT_TRUE(p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255) << i;
	}
	ASSERT_TRUE(commands->finish());
}

TEST_F(VKDeviceGpuTest, TargetsFromTextureLists) {
	std::unique_ptr<Texture> a(device->createTexture2D(FormatRGBAu8n, 16, 16, Texture::FlagTarget));
	std::unique_ptr<Texture> b(device->createTexture2D(FormatRf32, 16, 16, Texture::FlagTarget));
	std::unique_ptr<Texture> depth(device->createTexture2D(FormatDf32, 16, 16, Texture::FlagTarget));
	ASSERT_TRUE(a && b && depth);
	// colours in list order wherever the depth texture stands; null entries are skipped
	std::unique_ptr<Target> target(device->createTarget({ a.get(), depth.get(), nullptr, b.get() }, Target::OperationLoad | Target::OperationStore));
	ASSERT_NE(target, nullptr);
	EXPECT_EQ(target->getNumColors(), 2u);
	EXPECT_EQ(target->getColorTexture(0), a.get());
	EXPECT_EQ(target->getColorTexture(1), b.get());
	// each colour and the depth take the operation passed to createTarget
	EXPECT_EQ(target->getColorOperation(1), Target::OperationLoad | Target::OperationStore);
	EXPECT_EQ(target->getDepthTexture(), depth.get());
	EXPECT_EQ(target->getDepthOperation(), Target::OperationLoad | Target::OperationStore);
	// a target built from textures has no surface and is not flipped
	EXPECT_EQ(target->getSurface(), nullptr);
	EXPECT_FALSE(target->isFlipped());
}
