// The GPU Fourier transform on the CPU driver: real-to-complex spectra against numpy's, and the way back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "device/Compute.h"
#include "device/Texture.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "image/Image.h"
#include "support/GpuSupport.h"
#include "support/TestSupport.h"
#include "tools/noise/FourierTransform.h"

using namespace Velk;

namespace {

class FourierTransformGpuTest : public VelkTest::DeviceGpuTest {
protected:
	// Finishes the device, when there is one, before deleting the transform, and the base TearDown
	// runs last. Deleting a null transform does nothing, so a case that stops before creating one
	// tears down the same way.
	void TearDown() override {
		if(device != nullptr) device->finish();
		delete transform;
		DeviceGpuTest::TearDown();
	}

	// Copies the texture into an Image of the same format and size, then reads the raw bytes as
	// floats. An RGf32 spectrum of 9 by 16 texels comes back as 9 * 16 * 2 = 288 floats.
	std::vector<float> read(Texture *texture) {
		Image image;
		EXPECT_TRUE(image.create2D(texture->getFormat(), texture->getWidth(), texture->getHeight(), false));
		EXPECT_TRUE(device->getTexture(texture, image));
		std::vector<float> data(image.getDataSize() / 4);
		memcpy(data.data(), image.getData(), data.size() * 4);
		return data;
	}

	// Owned by the fixture and replaced for each case in the loop. TearDown deletes the last one
	// even when an ASSERT leaves the loop early.
	FourierTransform *transform = nullptr;
};

// numpy's unnormalised half spectrum of a float32 image given as raw bytes, as interleaved float32 pairs
std::vector<float> referenceSpectrum(const std::vector<float> &pixels, uint32_t width, uint32_t height) {
	// The script reads the bytes in row-major order as an h by w array. rfft2 transforms the last
	// axis to w/2+1 complex values, so a 16 by 16 image gives 16 * 9 pairs. complex64 stores real
	// and imaginary parts as adjacent float32s, which is the layout of an RGf32 texel.
	VelkTest::TempDir dir;
	std::string input = dir.file("input.raw"), output = dir.file("output.raw");
	VelkTest::writeFile(input, std::string((const char*)pixels.data(), pixels.size() * 4));
	VelkTest::runPython(
		"import numpy, sys\n"
		"w, h = int(sys.argv[3]), int(sys.argv[4])\n"
		"x = numpy.fromfile(sys.argv[1], dtype=numpy.float32).reshape(h, w).astype(numpy.float64)\n"
		"numpy.fft.rfft2(x).astype(numpy.complex64).tofile(sys.argv[2])\n",
		{ input, output, std::to_string(width), std::to_string(height) });
	std::string data = VelkTest::readFile(output);
	// The output file is byte-for-byte float32 pairs, so its size over 4 is the float count; for
	// 16 by 16 that is 288, the same as read gives for the spectrum texture.
	std::vector<float> ret(data.size() / 4);
	memcpy(ret.data(), data.data(), ret.size() * 4);
	return ret;
}

} // namespace

TEST_F(FourierTransformGpuTest, RealSpectraMatchNumpyAndComeBack) {
	struct Case {
		uint32_t width, height;
	} cases[] = {
		{ 16, 16 },		// radix 8 across, 16 down
		{ 64, 32 },		// radix 32 both ways
		{ 32, 64 },		// radix 16 across, 64 down
		{ 256, 128 },	// two passes each way: 64 then 2
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		// Each case has its own size, so the previous case's transform is dropped and a new one is
		// created for this width and height.
		delete transform;
		transform = new FourierTransform();
		ASSERT_TRUE(transform->create(device, FourierTransform::ModeRf32i, c.width, c.height));

		// a smooth part and a deterministic rough part, so that every frequency carries something
		Image image;
		ASSERT_TRUE(image.create2D(FormatRf32, c.width, c.height));
		std::vector<float> pixels(c.width * c.height);
		// A fixed linear congruential sequence keeps every run identical. Bits 8 to 23 of the
		// state give a value in [0, 1], and the sine adds up to ±0.25, so pixels lie in [-0.25,
		// 1.25].
		uint32_t state = 12345;
		for(uint32_t i = 0; i < pixels.size(); i++) {
			state = state * 1664525u + 1013904223u;
			pixels[i] = (float)((state >> 8) & 0xffff) / 65535.0f + 0.25f * std::sin(0.1f * (float)i);
		}
		memcpy(image.getData(), pixels.data(), pixels.size() * 4);

		Texture *source = device->createTexture(image, Texture::FlagSource);
		// A real image of width w has a half spectrum of w/2+1 complex texels per row: 9 for width
		// 16, 129 for width 256.
		Texture *spectrum = device->createTexture2D(FormatRGf32, c.width / 2 + 1, c.height, Texture::FlagSource | Texture::FlagSurface);
		Texture *back = device->createTexture2D(FormatRf32, c.width, c.height, Texture::FlagSource | Texture::FlagSurface);
		ASSERT_NE(source, nullptr);
		ASSERT_NE(spectrum, nullptr);
		ASSERT_NE(back, nullptr);
		Compute *compute = device->createCompute();
		// Both dispatches go through one Compute, and the backward one reads the spectrum the
		// forward one writes. The device is finished before either texture is read back.
		EXPECT_TRUE(transform->dispatch(compute, FourierTransform::ModeRf32i, FourierTransform::ForwardRtoC, spectrum, source));
		EXPECT_TRUE(transform->dispatch(compute, FourierTransform::ModeRf32i, FourierTransform::BackwardCtoR, back, spectrum));
		delete compute;
		device->finish();

		std::vector<float> result = read(spectrum);
		std::vector<float> expected = referenceSpectrum(pixels, c.width, c.height);
		ASSERT_EQ(result.size(), expected.size());
		// the transform is unitary over the half width and the height
		float scale = std::sqrt(1.0f / (float)(c.width / 2)) * std::sqrt(1.0f / (float)c.height);
		float largest = 0.0f, error = 0.0f;
		for(size_t i = 0; i < expected.size(); i++) {
			largest = std::max(largest, std::fabs(expected[i] * scale));
			error = std::max(error, std::fabs(result[i] - expected[i] * scale));
		}
		// The error is measured against the largest scaled magnitude, so the bound stays relative
		// whatever the size of the spectrum.
		EXPECT_LT(error, largest * 1e-5f);

		std::vector<float> round_trip = read(back);
		float back_error = 0.0f;
		// The round trip must give back the pixels themselves, within an absolute 1e-4, which is
		// sensible because the pixels lie within [-0.25, 1.25].
		for(size_t i = 0; i < pixels.size(); i++) back_error = std::max(back_error, std::fabs(round_trip[i] - pixels[i]));
		EXPECT_LT(back_error, 1e-4f);

		delete back;
		delete spectrum;
		delete source;
	}
}
