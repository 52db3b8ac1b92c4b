/*
 * Exercises the VKOffscreen lifecycle. create makes one primary three-frame context on the
 * adapter's graphics family and queue, and calling it again keeps that context. flush and finish
 * fail without logging until a context exists. An adapter index past VK::MaxAdapters makes create
 * fail with an error from each level. Constructing an offscreen opens Vulkan, and offscreens share
 * one instance, which stays open until the last of them is deleted.
 */
#include <gtest/gtest.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::GpuTest;
using VelkTest::LogCapture;

using VKOffscreenGpuTest = GpuTest;

TEST_F(VKOffscreenGpuTest, CreatesThreeFrameContextOnGraphicsQueue) {
	VKOffscreen offscreen;
	EXPECT_EQ(offscreen.getPlatform(), PlatformBase::Vulkan);
	EXPECT_STREQ(offscreen.getPlatformName(), "Vulkan");
	EXPECT_FALSE(offscreen.isCreated());
	EXPECT_EQ(offscreen.getContext(), nullptr);
	ASSERT_TRUE(offscreen.create());
	VKContext *context = offscreen.getContext();
	ASSERT_NE(context, nullptr);
	// a second create changes nothing
	EXPECT_TRUE(offscreen.create());
	EXPECT_EQ(offscreen.getContext(), context);
	EXPECT_EQ(context->getNumFrames(), 3u);
	EXPECT_TRUE(context->isPrimary());
	VKAdapter *adapter = offscreen.getAdapter();
	ASSERT_NE(adapter, nullptr);
	EXPECT_EQ(context->getFamily(), adapter->graphics_family);
	EXPECT_EQ(context->getQueueIndex(), adapter->graphics_index);
	// Five flushes are more than the context's three frames; finish may then be called twice in a
	// row.
	for(int i = 0; i < 5; i++) EXPECT_TRUE(offscreen.flush());
	EXPECT_TRUE(offscreen.finish());
	EXPECT_TRUE(offscreen.finish());
}

TEST_F(VKOffscreenGpuTest, FlushAndFinishBeforeCreateFailQuietly) {
	VKOffscreen offscreen;
	LogCapture log;
	EXPECT_FALSE(offscreen.flush());
	EXPECT_FALSE(offscreen.finish());
	EXPECT_TRUE(log.messages.empty());
}

TEST_F(VKOffscreenGpuTest, AdapterPastTheLastFails) {
	VKOffscreen offscreen(VK::MaxAdapters + 1);
	LogCapture log;
	EXPECT_FALSE(offscreen.create());
	EXPECT_FALSE(offscreen.isCreated());
	// The expected text hard-codes 9, the value VK::MaxAdapters + 1 takes here.
	EXPECT_TRUE(log.hasMessage("VK::getAdapter(): invalid adapter index 9\n"));
	EXPECT_TRUE(log.hasMessage("VKOffscreen::create_context(): can't get 9 adapter\n"));
	EXPECT_TRUE(log.hasMessage("VKOffscreen::create(): can't create context\n"));
}

TEST_F(VKOffscreenGpuTest, LastOffscreenClosesVulkan) {
	// GpuTest leaves Vulkan closed, so the first offscreen constructed below is the one that opens
	// it.
	ASSERT_FALSE(VK::isOpened());
	VKOffscreen *first = new VKOffscreen();
	EXPECT_TRUE(VK::isOpened());
	VkInstance instance = VK::getInstance();
	VKOffscreen *second = new VKOffscreen(0);
	// the second one shares the instance the first opened
	EXPECT_EQ(VK::getInstance(), instance);
	ASSERT_TRUE(second->create());
	delete first;
	// The second offscreen keeps Vulkan open after the first is deleted.
	EXPECT_TRUE(VK::isOpened());
	EXPECT_TRUE(second->finish());
	delete second;
	EXPECT_FALSE(VK::isOpened());
	// Closing Vulkan also forgets its adapters.
	EXPECT_EQ(VK::getNumAdapters(), 0u);
}
