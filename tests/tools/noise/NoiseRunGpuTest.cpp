// A noise run on a device that stops doing its part in the middle of the generation: the generation stops at the
// batch that could not be made or submitted, and the run ends with exit code 1 without writing a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "image/Image.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "tools/noise/NoiseOptions.h"
#include "tools/noise/NoiseRun.h"

using namespace Velk;

namespace {

// The CPU driver's device, refusing the compute encoder or reporting the submission of one call as failed; every
// call after that failure is counted.
class FailingDevice : public VKDevice {
public:
	FailingDevice(VKContext *context, uint32_t failing_compute, uint32_t failing_flip)
		: VKDevice(context, false), failing_compute(failing_compute), failing_flip(failing_flip) {
	}
	Compute *createCompute() const override {
		calls_after_failure += failed ? 1 : 0;
		if(++computes == failing_compute) {
			failed = true;
			return nullptr;
		}
		return VKDevice::createCompute();
	}
	bool flip(Fence *fence = nullptr) const override {
		calls_after_failure += failed ? 1 : 0;
		bool ret = VKDevice::flip(fence);
		if(++flips == failing_flip) {
			failed = true;
			return false;
		}
		return ret;
	}

	mutable uint32_t computes = 0;
	mutable uint32_t flips = 0;
	mutable bool failed = false;
	mutable uint32_t calls_after_failure = 0;

private:
	uint32_t failing_compute;
	uint32_t failing_flip;
};

class NoiseRunGpuTest : public VelkTest::OffscreenGpuTest {
protected:
	VelkTest::TempHome home;
	VelkTest::TempDir dir;
};

} // namespace

namespace {

NoiseOptions parse(std::vector<std::string> args) {
	args.insert(args.begin(), "noise");
	std::vector<const char*> argv;
	for(const std::string &arg : args) argv.push_back(arg.c_str());
	NoiseOptions ret;
	EXPECT_EQ(ret.parse((int)argv.size(), argv.data()), NoiseOptions::Run);
	return ret;
}

} // namespace

TEST_F(NoiseRunGpuTest, FailedBatchStopsTheRunWithNothingWritten) {
	// A 64 x 32 run from 10% of set texels: one encoder for the filter's spectrum, one batch each to relax the start
	// pattern and to rank its texels, two to fill the voids up to half, the inversion, two batches to rank the rest,
	// and the render. Each failure falls in the first batch of the fill, with a batch of that phase still to come.
	const std::vector<std::string> size = { "-width", "64", "-height", "32", "-seed", "1" };
	{
		FailingDevice device(offscreen->getContext(), 0, 0);
		Image source;
		ASSERT_EQ(NoiseRun::run("noise", parse(size), source, &device), 0);
		device.finish();
		ASSERT_EQ(device.computes, 9u);
		ASSERT_EQ(device.flips, 6u);
	}
	struct Case {
		uint32_t failing_compute, failing_flip;
	} cases[] = {
		{ 4, 0 },
		{ 0, 3 },
	};
	for(const Case &c : cases) {
		std::vector<std::string> args = size;
		args.insert(args.end(), { "-o", dir.file("noise.png"), "-f", dir.file("forward.tiff"), "-h", dir.file("histogram.txt") });
		NoiseOptions options = parse(args);
		FailingDevice device(offscreen->getContext(), c.failing_compute, c.failing_flip);
		Image source;
		VelkTest::LogCapture log;
		EXPECT_EQ(NoiseRun::run("noise", options, source, &device), 1);
		device.finish();
		EXPECT_TRUE(device.failed) << c.failing_compute << " " << c.failing_flip;
		// the generation stopped there: no encoder made and nothing submitted after it
		EXPECT_EQ(device.calls_after_failure, 0u);
		EXPECT_TRUE(log.contains("Progress: ")) << log.text;
		EXPECT_TRUE(log.hasMessage("BlueNoise::dispatch(): can't dispatch schedule\n")) << log.text;
		EXPECT_TRUE(log.hasMessage("noise: can't dispatch BlueNoise\n")) << log.text;
		EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
	}
}
