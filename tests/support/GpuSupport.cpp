// The GPU test fixtures; each system's variant of the validation layer's set-up is beside them.
#include "support/GpuSupport.h"

#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"

namespace VelkTest {

void GpuTest::SetUp() {
	ASSERT_TRUE(enableValidation());
	// Drops messages left by earlier tests, so that TearDown reports only this test's.
	takeValidationMessages();
}

void GpuTest::TearDown() {
	std::string messages = takeValidationMessages();
	EXPECT_TRUE(messages.empty()) << "validation messages:\n" << messages;
}

void OffscreenGpuTest::SetUp() {
	GpuTest::SetUp();
	offscreen = new Velk::VKOffscreen();
	ASSERT_TRUE(offscreen->create());
}

void OffscreenGpuTest::TearDown() {
	delete offscreen;
	offscreen = nullptr;
	GpuTest::TearDown();
}

void DeviceGpuTest::SetUp() {
	OffscreenGpuTest::SetUp();
	// An ASSERT in the base SetUp only returns from that function, so a failed context is caught
	// here before getContext is called on it.
	if(HasFatalFailure()) return;
	device = new Velk::VKDevice(offscreen->getContext(), false);
}

void DeviceGpuTest::TearDown() {
	// Runs while the context still exists and before the base TearDown reads the log; device is
	// null when SetUp stopped early.
	if(device != nullptr) device->finish();
	delete device;
	device = nullptr;
	OffscreenGpuTest::TearDown();
}

} // namespace VelkTest
