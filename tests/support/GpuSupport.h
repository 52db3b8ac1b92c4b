// The GPU test environment: the CPU Vulkan driver with the validation layer, failing a test on any layer message.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace Velk {
class VKDevice;
class VKOffscreen;
}

namespace VelkTest {

// Points the Vulkan loader at the CPU driver and injects the validation layer with synchronization validation,
// its messages going to a log file; once per process, before the first instance. VELK_TEST_VALIDATION=0 turns the
// layer off. False when the driver or the layer is missing.
bool enableValidation();

// The layer messages written since the last call.
std::string takeValidationMessages();

// Fixture of GPU tests: a test fails when the layer wrote anything while it ran.
class GpuTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
};

// Fixture of GPU tests on an offscreen Vulkan context, made before each test and deleted after it.
class OffscreenGpuTest : public GpuTest {
protected:
	void SetUp() override;
	void TearDown() override;

	Velk::VKOffscreen *offscreen = nullptr;
};

// Fixture of GPU tests on a device of the offscreen context, finished and deleted after each test.
class DeviceGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override;
	void TearDown() override;

	Velk::VKDevice *device = nullptr;
};

} // namespace VelkTest
