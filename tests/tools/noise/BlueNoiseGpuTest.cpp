// BlueNoise on the CPU driver where it can't do its work: every failure gives an empty image and says why, which
// is what the program turns into its exit code.
#include <gtest/gtest.h>

#include "device/vulkan/VKDevice.h"
#include "image/Image.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"
#include "tools/noise/BlueNoise.h"

using namespace Velk;

namespace {

class BlueNoiseGpuTest : public VelkTest::DeviceGpuTest {
protected:
	void TearDown() override {
		if(device != nullptr) device->finish();
		DeviceGpuTest::TearDown();
	}
};

} // namespace

TEST_F(BlueNoiseGpuTest, FailuresGiveEmptyImagesAndSayWhy) {
	BlueNoise blue_noise;
	ASSERT_TRUE(blue_noise.create(device, 16, 16));
	struct Case {
		uint32_t width, height;
		const char *message;
	} cases[] = {
		// too small for the transform of the energy, and larger than the one the object was made for
		{ 2, 2, "BlueNoise::dispatch(): can't create convolution texture\n" },
		{ 16, 1, "BlueNoise::dispatch(): can't create convolution texture\n" },
		{ 32, 32, "BlueNoise::dispatch(): can't create convolution texture\n" },
		{ 12, 16, "BlueNoise::dispatch(): invalid image size 12x16\n" },
	};
	for(const Case &c : cases) {
		Image pattern;
		ASSERT_TRUE(pattern.create2D(FormatRu8n, c.width, c.height, false, Image::FlagNone));
		VelkTest::LogCapture log;
		Image result = blue_noise.dispatch(device, pattern, 2.0f, 0.01f);
		EXPECT_FALSE(result.hasData()) << c.message;
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
	}
	for(const Case &c : { Case { 2, 2, "BlueNoise::dispatchForward(): can't create forward texture\n" },
			Case { 64, 64, "BlueNoise::dispatchForward(): can't create forward texture\n" } }) {
		Image image;
		ASSERT_TRUE(image.create2D(FormatRf32, c.width, c.height, false, Image::FlagNone));
		VelkTest::LogCapture log;
		EXPECT_FALSE(blue_noise.dispatchForward(device, image).hasData()) << c.width;
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
	}

	// the object still works for its own size afterwards
	Image pattern;
	ASSERT_TRUE(pattern.create2D(FormatRu8n, 16, 16, false, Image::FlagNone));
	Image result = blue_noise.dispatch(device, pattern, 2.0f, 0.01f);
	ASSERT_TRUE(result.hasData());
	EXPECT_EQ(result.getWidth(), 16u);
}
