/*
 * Checks the VK loader layer: opening the Vulkan library, the retain and release count, the
 * extension and layer lookups, and adapters made on first use. It also covers which adapter is
 * chosen by default when vendors differ, the failures of a missing or wrong library, and how
 * VK::error() turns result codes into log lines. Each test changes global state in VK, so the
 * fixture restores the library names and closes VK after every test. Within a test, retain() and
 * open() come before any adapter query, and release() and close() end it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::GpuTest;
using VelkTest::LogCapture;

namespace {

// Tests may overwrite VK::library_names, so the fixture saves both names before each test and
// restores them after it, then closes VK so the next test opens it fresh.
class VKLoaderGpuTest : public GpuTest {
protected:
	// the platform's own loader names come back after each test
	void SetUp() override {
		names[0] = VK::library_names[0];
		names[1] = VK::library_names[1];
		GpuTest::SetUp();
	}
	void TearDown() override {
		VK::library_names[0] = names[0];
		VK::library_names[1] = names[1];
		VK::close();
		GpuTest::TearDown();
	}
	const char *names[2] = {};
};

// This is a plain prefix test on std::string, used for a log line whose tail is left unchecked.
bool begins(const std::string &text, const std::string &prefix) {
	return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

TEST_F(VKLoaderGpuTest, OpensListsAndCreatesAdapterOnFirstUse) {
	ASSERT_TRUE(VK::retain());
	ASSERT_TRUE(VK::open());
	EXPECT_TRUE(VK::isOpened());
	EXPECT_NE(VK::getInstance(), VK_NULL_HANDLE);
	ASSERT_GE(VK::getNumAdapters(), 1u);
	// names are kept without their prefixes, and either form finds them
	EXPECT_FALSE(VK::getExtensions().begins("VK_"));
	EXPECT_TRUE(VK::checkExtension("VK_KHR_surface"));
	EXPECT_TRUE(VK::checkExtension("KHR_surface"));
	EXPECT_FALSE(VK::checkExtension("VK_KHR_no_such_extension"));
#ifndef _WIN32
	// under wine the layers that the host's loader injects are not listed to the program
	EXPECT_TRUE(VK::checkLayer("VK_LAYER_KHRONOS_validation"));
	EXPECT_TRUE(VK::checkLayer("KHRONOS_validation"));
#endif
	EXPECT_NE(vkCmdDispatch, nullptr);
	EXPECT_NE(vkGetInstanceProcAddr, nullptr);

	// The adapter is built on first use of getAdapter(), and later calls return the same object.
	VKAdapter *adapter = VK::getAdapter(0);
	ASSERT_NE(adapter, nullptr);
	EXPECT_TRUE(adapter->isCreated());
	EXPECT_EQ(adapter->index, 0u);
	EXPECT_EQ(VK::getAdapter(0), adapter);
	EXPECT_EQ(VK::getDevice(0), adapter->device);
	// the CPU device has no preferred vendor, so the default is the first adapter
	EXPECT_EQ(VK::getAdapter(), adapter);
	EXPECT_EQ(adapter->getVendor(), nullptr);
	EXPECT_EQ(adapter->num_devices, 1u);

	// one family of one queue serves every role
	EXPECT_EQ(adapter->graphics_family, 0u);
	EXPECT_EQ(adapter->graphics_index, 0u);
	EXPECT_EQ(adapter->compute_family, 0u);
	EXPECT_EQ(adapter->compute_index, 0u);
	EXPECT_EQ(adapter->transfer_family, 0u);
	EXPECT_EQ(adapter->transfer_index, 0u);

	// the device table and the flags follow the device's extensions
	EXPECT_NE(adapter->vkCmdDispatch, nullptr);
	EXPECT_NE(adapter->vkQueueSubmit, nullptr);
	EXPECT_NE(adapter->vkCmdDispatchBase, nullptr);
	EXPECT_FALSE(adapter->extensions.begins("VK_"));
	EXPECT_EQ(adapter->NV_mesh_shader, adapter->checkExtension("VK_NV_mesh_shader"));
	EXPECT_EQ(adapter->vkCmdDrawMeshTasksNV != nullptr, adapter->NV_mesh_shader);
	EXPECT_EQ(adapter->KHR_draw_indirect_count, adapter->checkExtension("KHR_draw_indirect_count"));
	EXPECT_EQ(adapter->vkCmdDrawIndirectCountKHR != nullptr, adapter->KHR_draw_indirect_count);
	EXPECT_EQ(adapter->EXT_conditional_rendering, adapter->checkExtension("VK_EXT_conditional_rendering"));
	EXPECT_TRUE(adapter->KHR_get_physical_device_properties2);
	EXPECT_EQ(adapter->max_uniform_range, adapter->getLimits()->maxUniformBufferRange);
	EXPECT_NE(adapter->max_samples, 0u);

	LogCapture log;
	// An index past the adapters logs two errors, one from getAdapter() and one from getDevice(),
	// and gives a null device.
	EXPECT_EQ(VK::getDevice(5), VK_NULL_HANDLE);
	EXPECT_EQ(log.textAt(Log::Error), "VK::getAdapter(): invalid adapter index 5\nVK::getDevice(): can't get 5 device\n");

	// release() returns true here because this test's single retain is the last user, as
	// CountsUsers shows.
	EXPECT_TRUE(VK::release());
	VK::close();
	EXPECT_FALSE(VK::isOpened());
	EXPECT_EQ(VK::getNumAdapters(), 0u);
	EXPECT_TRUE(VK::getExtensions().empty());
	// close() also resets the loaded entry points, so vkCreateInstance reads as null afterwards.
	EXPECT_EQ(vkCreateInstance, nullptr);
	// closing twice is harmless
	VK::close();
}

// release() returns true only when the count of users drops back to zero.
TEST_F(VKLoaderGpuTest, CountsUsers) {
	EXPECT_TRUE(VK::retain());
	EXPECT_TRUE(VK::retain());
	EXPECT_FALSE(VK::release());
	EXPECT_TRUE(VK::release());
}

TEST_F(VKLoaderGpuTest, DefaultAdapterPrefersNvidiaThenAmd) {
	ASSERT_TRUE(VK::retain());
	ASSERT_TRUE(VK::open());
	ASSERT_EQ(VK::getNumAdapters(), 1u);
	// All three added adapters wrap the existing physical device, and only their vendor IDs tell
	// them apart.
	VkPhysicalDevice physical = VK::getAdapter(0)->physical_devices[0];
	// more adapters over the same device, told apart by their vendor
	VKAdapter *added[3];
	for(VKAdapter *&adapter : added) {
		adapter = new VKAdapter(&physical, 1);
		VK::addAdapter(adapter);
	}
	// The lambda writes the vendor ID straight into the adapter's properties, which is how each
	// adapter gets a vendor.
	auto set_vendor = [](VKAdapter *adapter, uint32_t vendor) { adapter->properties->properties.properties.vendorID = vendor; };
	set_vendor(added[0], 0x1002);
	set_vendor(added[1], 0x1002);
	set_vendor(added[2], 0x10de);
	// The added adapters get indices 1, 2 and 3 after the existing adapter 0.
	EXPECT_EQ(added[2]->index, 3u);
	EXPECT_STREQ(added[0]->getVendor(), "AMD");
	EXPECT_STREQ(added[2]->getVendor(), "Nvidia");
	// An Nvidia adapter is preferred over AMD adapters even though it was added last.
	EXPECT_EQ(VK::getAdapter(), added[2]);
	set_vendor(added[2], 0x13b5);
	EXPECT_EQ(added[2]->getVendor(), nullptr);
	// With no Nvidia adapter, the first AMD adapter wins, not the second.
	EXPECT_EQ(VK::getAdapter(), added[0]);
	set_vendor(added[0], 0x8086);
	set_vendor(added[1], 0x5143);
	EXPECT_STREQ(added[0]->getVendor(), "Intel");
	EXPECT_STREQ(added[1]->getVendor(), "Qualcomm");
	// Intel and Qualcomm earn no preference, so the default falls back to adapter 0.
	EXPECT_EQ(VK::getAdapter(), VK::getAdapter(0));
	EXPECT_TRUE(VK::release());
	VK::close();
}

TEST_F(VKLoaderGpuTest, MissingLoaderFailsWithMessage) {
	VK::library_names[0] = "libvelk-no-such-loader.so";
	VK::library_names[1] = "libvelk-no-such-loader.so.1";
	{
		LogCapture log;
		EXPECT_FALSE(VK::open());
		EXPECT_FALSE(VK::isOpened());
		ASSERT_EQ(log.messages.size(), 1u);
		// Both names fail to load, and the message names the first one.
		EXPECT_TRUE(begins(log.messages[0].second, "VK::open(): can't load \"libvelk-no-such-loader.so\" library\n")) << log.messages[0].second;
	}
	{
		// the offscreen survives and reports why it can't be created
		LogCapture log;
		VKOffscreen offscreen;
		EXPECT_FALSE(offscreen.create());
		EXPECT_TRUE(log.hasMessage("VKOffscreen::VKOffscreen(): can't open Vulkan\n"));
		EXPECT_TRUE(log.hasMessage("VKOffscreen::create(): Vulkan is not opened\n"));
	}
	// a library that is no Vulkan loader
	VK::library_names[0] = "libz.so.1";
	VK::library_names[1] = nullptr;
	LogCapture log;
	EXPECT_FALSE(VK::open());
	EXPECT_EQ(log.textAt(Log::Error), "VK::open(): can't find \"vkCreateInstance\" function\n");
	EXPECT_FALSE(VK::isOpened());
}

TEST(VKErrorTest, LogsEveryResultButSuccess) {
	static const struct {
		int32_t result;
		const char *line;
	} cases[] = {
		{ 1, "VK::error(): not ready\n" },
		{ 2, "VK::error(): timeout\n" },
		{ 4, "VK::error():  event reset\n" },
		{ 5, "VK::error(): incomplete\n" },
		{ -2, "VK::error(): out of device memory\n" },
		{ -12, "VK::error(): fragmented pool\n" },
		{ -13, "VK::error(): 0xfffffff3\n" },
		{ -1000069000, "VK::error(): out of pool memory\n" },
		{ 1000001003, "VK::error(): suboptimal khr\n" },
		{ -1000011001, "VK::error(): validation failed khr\n" },
		{ 77, "VK::error(): 0x0000004d\n" },
	};
	for(const auto &c : cases) {
		LogCapture log;
		// error() returns true and logs one line for every result except VK_SUCCESS. Codes without
		// a name print as 32-bit hex: 77 gives 0x0000004d and -13 gives 0xfffffff3.
		EXPECT_TRUE(VK::error((VkResult)c.result));
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.textAt(Log::Error), c.line);
	}
	LogCapture log;
	// VK_SUCCESS returns false and logs nothing.
	EXPECT_FALSE(VK::error(VK_SUCCESS));
	EXPECT_TRUE(log.messages.empty());
}

