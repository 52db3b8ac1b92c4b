// Fences and semaphores on the CPU driver: flag names, host pairing of signals and waits, imports and their failures.
#include <gtest/gtest.h>

#include <memory>

#include "device/Fence.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKFence.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::DeviceGpuTest;
using VelkTest::LogCapture;

namespace {

// Every test here uses the members device and offscreen from DeviceGpuTest, so the fixture adds
// nothing of its own.
class VKFenceGpuTest : public DeviceGpuTest {};

} // namespace

TEST(FenceTest, FlagNames) {
	// Each row pairs a flag set with its expected name. Zero names as "None", and set flags are
	// joined by single spaces in the order Semaphore, Signaled, Shared, so the test expects 0x7 to
	// name all three.
	struct { Fence::Flags flags; const char *name; } cases[] = {
		{ 0, "None" }, { Fence::Semaphore, "Semaphore" }, { Fence::Signaled, "Signaled" }, { Fence::Shared, "Shared" },
		{ Fence::Semaphore | Fence::Shared, "Semaphore Shared" }, { 0x7, "Semaphore Signaled Shared" },
	};
	for(const auto &c : cases) EXPECT_STREQ(Fence::getFlagsName(c.flags).get(), c.name);
	// A VKFence built with flags 0 is expected to describe itself with the same text that
	// getFlagsName(0) gives.
	VKFence fence(0);
	EXPECT_STREQ(fence.getDescription().get(), "None");
}

TEST_F(VKFenceGpuTest, SignalsAndWaitsPair) {
	for(Fence::Flags kind : { Fence::None, Fence::Semaphore }) {
		std::unique_ptr<Fence> fence(device->createFence(kind));
		ASSERT_NE(fence, nullptr);
		EXPECT_TRUE(fence->isCreated());
		VKFence *vk = static_cast<VKFence*>(fence.get());
		// Exactly one Vulkan handle exists per kind: a VkFence for None and a VkSemaphore for
		// Semaphore.
		EXPECT_EQ(vk->getFence() != VK_NULL_HANDLE, kind == Fence::None);
		EXPECT_EQ(vk->getSemaphore() != VK_NULL_HANDLE, kind == Fence::Semaphore);
		// each wait consumes exactly one signal
		for(uint32_t i = 0; i < 3; i++) {
			// Three signal and wait rounds in a row check that a wait leaves the object ready for
			// the next signal; a leftover signal or a missing reset would fail a later round.
			ASSERT_TRUE(device->signalFence(fence.get())) << kind;
			ASSERT_TRUE(device->waitFence(fence.get())) << kind;
		}
		// the semaphore's wait goes out with the next submission
		ASSERT_TRUE(device->flip());
		// finish() drains the queue before the unique_ptr destroys the fence at the end of the
		// iteration.
		ASSERT_TRUE(device->finish());
	}
}

TEST_F(VKFenceGpuTest, SignaledFencePassesOnce) {
	std::unique_ptr<Fence> fence(device->createFence(Fence::Signaled));
	ASSERT_NE(fence, nullptr);
	// the first wait needs no GPU work; the next one a signal
	EXPECT_TRUE(device->waitFence(fence.get()));
	// flip(fence) supplies the signal that the second wait needs, since the first wait used up the
	// initial signaled state.
	EXPECT_TRUE(device->flip(fence.get()));
	EXPECT_TRUE(device->waitFence(fence.get()));
	// After clear() the object is neither created nor flagged, so getFlags() drops back to 0.
	fence->clear();
	EXPECT_FALSE(fence->isCreated());
	EXPECT_EQ(fence->getFlags(), 0u);
}

TEST_F(VKFenceGpuTest, ImportsNeedASharedFence) {
	std::unique_ptr<Fence> plain(device->createFence(Fence::None));
	// createFence() with no flags argument gives an object that is not created, which is the
	// "uncreated" case below.
	std::unique_ptr<Fence> uncreated(device->createFence());
	struct { const char *name; Fence *other; const char *message; } cases[] = {
		{ "null", nullptr, "Fence::create(): fence is not created\n" },
		{ "uncreated", uncreated.get(), "Fence::create(): fence is not created\n" },
		{ "not shared", plain.get(), "Fence::create(): fence has no Shared flag\n" },
	};
	// Each refused import logs exactly two lines, the Fence::create reason and then the VKFence
	// failure, and returns nullptr.
	for(const auto &c : cases) {
		LogCapture log;
		EXPECT_EQ(device->createFence(c.other), nullptr) << c.name;
		ASSERT_EQ(log.messages.size(), 2u) << c.name << ": " << log.text;
		EXPECT_EQ(log.messages[0].second, c.message) << c.name;
		EXPECT_EQ(log.messages[1].second, "VKFence::create(): can't init fence\n") << c.name;
	}
}

TEST_F(VKFenceGpuTest, SharedFencesAcrossContexts) {
	VKAdapter *adapter = offscreen->getAdapter();
	for(Fence::Flags kind : { Fence::None, Fence::Semaphore }) {
		// Semaphores need the external semaphore fd extension and fences the external fence fd
		// extension; without it creation must fail with the matching message.
		bool supported = (kind == Fence::Semaphore) ? adapter->KHR_external_semaphore_fd : adapter->KHR_external_fence_fd;
		LogCapture log;
		std::unique_ptr<Fence> shared(device->createFence(kind | Fence::Shared));
		if(!supported) {
			// missing support is reported before any Vulkan object is made
			EXPECT_EQ(shared, nullptr);
			EXPECT_TRUE(log.hasMessage(kind == Fence::Semaphore ? "VKFence::create(): external semaphore is not supported\n" :
				"VKFence::create(): external fence is not supported\n")) << log.text;
			continue;
		}
		ASSERT_NE(shared, nullptr) << log.text;
		// The exporting side holds a non-negative handle, while the imported fence reports -1.
		EXPECT_GE(static_cast<VKFence*>(shared.get())->getHandle(), 0);
		// A second device on the same adapter acts as the other context that imports the shared
		// object.
		std::unique_ptr<Device> other(device->createDevice(adapter->index, 2));
		ASSERT_NE(other, nullptr);
		std::unique_ptr<Fence> imported(other->createFence(shared.get()));
		ASSERT_NE(imported, nullptr) << log.text;
		EXPECT_EQ(imported->getFlags(), kind);
		EXPECT_EQ(static_cast<VKFence*>(imported.get())->getHandle(), -1);
		// a signal on one side is consumed by a wait on the other
		ASSERT_TRUE(device->signalFence(shared.get()));
		ASSERT_TRUE(other->waitFence(imported.get()));
		ASSERT_TRUE(other->finish());
		// The imported fence is destroyed before the device that created it.
		imported.reset();
		other.reset();
	}
}
