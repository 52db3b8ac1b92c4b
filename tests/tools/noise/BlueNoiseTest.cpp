// The host side of the generator: the energy filter, the schedule of batches and the centred forward image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/Image.h"
#include "support/TestSupport.h"
#include "tools/noise/BlueNoise.h"

using namespace Velk;

namespace {

// Reads the whole pixel data as 4-byte floats, so it fits only 32-bit float formats such as
// FormatRf32.
std::vector<float> pixels(const Image &image) {
	std::vector<float> ret(image.getDataSize() / 4);
	memcpy(ret.data(), image.getData(), ret.size() * 4);
	return ret;
}

// numpy's tofile writes float32 in host order with no header; a missing file gives an empty
// vector, which the size checks of the callers then reject.
std::vector<float> readFloats(const std::string &path) {
	std::string data = VelkTest::readFile(path);
	std::vector<float> ret(data.size() / 4);
	memcpy(ret.data(), data.data(), ret.size() * 4);
	return ret;
}

} // namespace

TEST(BlueNoise, FilterMatchesNumpy) {
	struct Case {
		uint32_t width, height;
		float sigma, epsilon;
	} cases[] = { { 16, 16, 2.0f, 0.01f }, { 64, 32, 1.5f, 0.0f }, { 32, 64, 3.0f, 0.25f }, { 256, 256, 2.0f, 0.01f } };
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		Image filter;
		ASSERT_TRUE(BlueNoise::create_filter(filter, c.width, c.height, c.sigma, c.epsilon));
		ASSERT_EQ(filter.getFormat(), FormatRf32);
		ASSERT_EQ(filter.getWidth(), c.width);
		ASSERT_EQ(filter.getHeight(), c.height);

		// the filter of the squared wrap-around distance, scaled to sum to the width
		VelkTest::TempDir dir;
		// dx = min(x, w - x) is the wrap-around distance, so for w = 16 the column x = 15 is 1
		// away; the filter is a Gaussian of the squared distance plus an epsilon / (d + 1) tail,
		// all in float32, then summed in float64 and scaled so the whole filter sums to w.
		VelkTest::runPython(
			"import numpy, sys\n"
			"w, h = int(sys.argv[1]), int(sys.argv[2])\n"
			"sigma, epsilon = numpy.float32(sys.argv[3]), numpy.float32(sys.argv[4])\n"
			"x = numpy.arange(w); y = numpy.arange(h)\n"
			"dx = numpy.minimum(x, w - x); dy = numpy.minimum(y, h - y)\n"
			"d = (dx[None, :] ** 2 + dy[:, None] ** 2).astype(numpy.float32)\n"
			"k = numpy.float32(1) / (sigma * sigma + numpy.float32(1e-6))\n"
			"f = numpy.exp(-d * k) + epsilon / (d + numpy.float32(1))\n"
			"(f * numpy.float32(w / f.astype(numpy.float64).sum())).astype(numpy.float32).tofile(sys.argv[5])\n",
			{ std::to_string(c.width), std::to_string(c.height), std::to_string(c.sigma), std::to_string(c.epsilon), dir.file("filter.raw") });
		std::vector<float> expected = readFloats(dir.file("filter.raw"));
		std::vector<float> result = pixels(filter);
		ASSERT_EQ(result.size(), expected.size());
		double sum = 0.0;
		for(size_t i = 0; i < result.size(); i++) {
			// Relative tolerance of 1e-5, plus a tiny absolute term so that values near zero can
			// still match.
			EXPECT_NEAR(result[i], expected[i], std::fabs(expected[i]) * 1e-5f + 1e-12f) << i;
			sum += result[i];
		}
		EXPECT_NEAR(sum, (double)c.width, c.width * 1e-5);
	}
}

TEST(BlueNoise, ScheduleCoversEveryRankOnce) {
	struct Case {
		uint32_t width, height, num_set;
		uint32_t batches[4];	// phases 1, 3, 4 and 6
	} cases[] = {
		{ 256, 256, 6400, { 13, 13, 52, 64 } },
		{ 16, 16, 0, { 0, 0, 1, 1 } },
		{ 16, 16, 15, { 1, 1, 1, 1 } },
		{ 64, 64, 2048, { 4, 4, 0, 4 } },
		// more than half set: nothing to fill, and the inverted pattern ranks from num_set on
		{ 32, 32, 700, { 2, 2, 0, 1 } },
		{ 16, 16, 256, { 1, 1, 0, 0 } },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " set " + std::to_string(c.num_set));
		Array<BlueNoise::Batch> batches;
		ASSERT_TRUE(BlueNoise::get_batches(batches, c.width, c.height, c.num_set));
		uint64_t total = BlueNoise::get_progress_total(c.width, c.height, c.num_set);
		// Phase 1 steps count two each towards progress, and phases 3, 4 and 6 one per rank, which
		// gives w × h + 2 × num_set.
		EXPECT_EQ(total, (uint64_t)c.width * c.height + 2ull * c.num_set);

		uint32_t size = c.width * c.height;
		std::vector<uint32_t> ranks(size, 0);
		uint32_t counts[4] = {}, relaxed = 0;
		uint64_t done = 0;
		const uint32_t phases[4] = { 1, 3, 4, 6 };
		uint32_t order = 0;
		for(const BlueNoise::Batch &batch : batches) {
			// phases in order, each batch of up to 512 steps, progress rising to the total
			while(order < 4 && phases[order] != batch.phase) order++;
			ASSERT_LT(order, 4u);
			counts[order]++;
			EXPECT_LT(batch.begin, batch.end);
			EXPECT_LE(batch.end - batch.begin, 512u);
			EXPECT_GT(batch.done, done);
			done = batch.done;
			for(uint32_t i = batch.begin; i < batch.end; i++) {
				// Phase 1 assigns no ranks and is only counted; phase 3 counts ranks downwards, so
				// with 6400 set its step 0 is rank 6399; phases 4 and 6 map step i straight to
				// rank i.
				if(batch.phase == 1) relaxed++;
				else if(batch.phase == 3) ranks[c.num_set - 1 - i]++;
				else ranks[i]++;
			}
		}
		EXPECT_EQ(done, total);
		EXPECT_EQ(relaxed, c.num_set);
		for(uint32_t i = 0; i < 4; i++) EXPECT_EQ(counts[i], c.batches[i]) << "phase " << phases[i];
		// Every rank from 0 to w × h - 1 must be handed out by exactly one step.
		for(uint32_t i = 0; i < size; i++) ASSERT_EQ(ranks[i], 1u) << "rank " << i;
	}
	Array<BlueNoise::Batch> batches;
	// 17 set points in a 4 x 4 image of 16 pixels is more than there are pixels, so no schedule is
	// made.
	EXPECT_FALSE(BlueNoise::get_batches(batches, 4, 4, 17));

	// the example of a 256 x 256 run: 12 batches of 512 and one of 256 in phases 1 and 3
	ASSERT_TRUE(BlueNoise::get_batches(batches, 256, 256, 6400));
	EXPECT_EQ(batches[12].end - batches[12].begin, 256u);
	EXPECT_EQ(batches[12].done, 12800u);
	EXPECT_EQ(batches[13].phase, 3u);
	EXPECT_EQ(batches[13].done, 512u + 12800u);
	// Batches 0 to 12 are phase 1 and 13 to 25 phase 3, so batch 26 opens phase 4 at rank 6400.
	EXPECT_EQ(batches[26].begin, 6400u);
	// Phase 4 runs from 6400 to 32768, half of 65536: 26368 ranks are 51 full batches plus one of
	// 256, and that last one is batch 26 + 51 = 77.
	EXPECT_EQ(batches[77].end, 32768u);
	EXPECT_EQ(batches[77].end - batches[77].begin, 256u);
}

TEST(BlueNoise, ForwardImageCentresTheSpectrum) {
	// a real image's half spectrum from numpy, and the centred magnitudes built from numpy's full spectrum
	struct Case {
		uint32_t width, height;
	} cases[] = { { 16, 16 }, { 32, 8 }, { 8, 64 } };
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
		VelkTest::TempDir dir;
		// rfft2 keeps w / 2 + 1 complex columns, stored as (real, imaginary) float pairs; v and u
		// pick the source frequencies, so for h = 16 row 7 reads v = 0 and for w = 16 column 8
		// reads u = 0, which puts the zero frequency there.
		VelkTest::runPython(
			"import numpy, sys\n"
			"w, h = int(sys.argv[1]), int(sys.argv[2])\n"
			"x = numpy.random.default_rng(5).random((h, w))\n"
			"half = numpy.fft.rfft2(x)\n"
			"numpy.stack([half.real, half.imag], axis=-1).astype(numpy.float32).tofile(sys.argv[3])\n"
			"m = numpy.abs(numpy.fft.fft2(x))\n"
			"v = (h // 2 - 1 - numpy.arange(h)) % h\n"
			"u = (w // 2 - numpy.arange(w)) % w\n"
			"out = m[v[:, None], u[None, :]]\n"
			"# the right half mirrors the left one instead of holding the negative frequencies\n"
			"for x in range(w // 2 + 1, w):\n"
			"    out[:, x] = out[:, w - x]\n"
			"out.astype(numpy.float32).tofile(sys.argv[4])\n",
			{ std::to_string(c.width), std::to_string(c.height), dir.file("half.raw"), dir.file("forward.raw") });
		std::vector<float> half = readFloats(dir.file("half.raw"));
		std::vector<float> expected = readFloats(dir.file("forward.raw"));
		Image spectrum, forward;
		ASSERT_TRUE(spectrum.create2D(FormatRGf32, c.width / 2 + 1, c.height));
		// Four bytes per float and two floats per texel must give exactly the image's data size,
		// which confirms the layout before the copy.
		ASSERT_EQ(half.size() * 4, spectrum.getDataSize());
		memcpy(spectrum.getData(), half.data(), spectrum.getDataSize());
		ASSERT_TRUE(BlueNoise::create_forward(forward, spectrum, c.width, c.height));
		ASSERT_EQ(forward.getFormat(), FormatRf32);
		std::vector<float> result = pixels(forward);
		ASSERT_EQ(result.size(), expected.size());
		for(size_t i = 0; i < result.size(); i++) EXPECT_NEAR(result[i], expected[i], std::fabs(expected[i]) * 1e-5f) << i;
		// the zero frequency sits at column w / 2, row h / 2 - 1
		float largest = 0.0f;
		size_t at = 0;
		// The zero frequency's magnitude is the sum of the samples, which are all positive, and no
		// other frequency's magnitude exceeds it; the strict comparison keeps the first maximum
		// found.
		for(size_t i = 0; i < result.size(); i++) if(result[i] > largest) largest = result[i], at = i;
		EXPECT_EQ(at, (size_t)(c.height / 2 - 1) * c.width + c.width / 2);
	}
	Image spectrum, forward;
	ASSERT_TRUE(spectrum.create2D(FormatRGf32, 8, 16));
	// A 16-wide image needs a half spectrum of 16 / 2 + 1 = 9 columns, so one of 8 is refused.
	EXPECT_FALSE(BlueNoise::create_forward(forward, spectrum, 16, 16));
}
