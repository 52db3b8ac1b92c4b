// Bit depths of the result and its text histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "core/Blob.h"
#include "core/File.h"
#include "image/Image.h"
#include "support/TestSupport.h"
#include "tools/noise/NoiseResult.h"

using namespace Velk;

namespace {

// an Rf32 result holding rank / (T - 1) in a scrambled order
Image rankImage(uint32_t width, uint32_t height) {
	Image image;
	EXPECT_TRUE(image.create2D(FormatRf32, width, height));
	uint32_t size = width * height;
	float *data = (float*)image.getData();
	for(uint32_t i = 0; i < size; i++) data[(i * 2654435761u) % size] = (float)i / (float)(size - 1);
	return image;
}

std::string histogramText(const Array<uint32_t> &counters) {
	VelkTest::TempDir dir;
	std::string name = dir.file("histogram.txt");
	File file;
	EXPECT_TRUE(file.open(name.c_str(), "wb"));
	EXPECT_TRUE(NoiseResult::save(file, counters));
	EXPECT_TRUE(file.close());
	return VelkTest::readFile(name);
}

// A stream that takes the first bytes and refuses the rest, as a file on a full disk does.
class FullStream : public Blob {
public:
	explicit FullStream(size_t room) : room(room) {
	}
	size_t write(const void *src, size_t size) override {
		size_t ret = (size < room) ? size : room;
		room -= ret;
		return Blob::write(src, ret);
	}

private:
	size_t room;
};

} // namespace

TEST(NoiseResult, BitDepths) {
	struct Case {
		uint32_t bits;
		bool valid;
		Format format;
		uint32_t last;	// the raw value of rank 1
	} cases[] = {
		{ 32, true, FormatRf32, 0x3f800000u },
		{ 16, true, FormatRu16n, 65535 },
		{ 8, true, FormatRu8n, 255 },
		{ 12, false, FormatRf32, 0x3f800000u },
		{ 0, false, FormatRf32, 0x3f800000u },
	};
	for(const Case &c : cases) {
		Image result = rankImage(16, 16);
		EXPECT_EQ(NoiseResult::convert(result, c.bits), c.valid) << c.bits;
		ASSERT_EQ(result.getFormat(), c.format) << c.bits;
		const uint8_t *data = result.getData();
		uint32_t size = (c.format == FormatRu8n) ? 1 : (c.format == FormatRu16n) ? 2 : 4;
		uint32_t at = (255u * 2654435761u) % 256u, value = 0;
		memcpy(&value, data + at * size, size);
		EXPECT_EQ(value, c.last) << c.bits;
	}
	// a failed run stays empty whatever the depth
	Image empty;
	EXPECT_TRUE(NoiseResult::convert(empty, 8));
	EXPECT_FALSE(empty.hasData());
}

TEST(NoiseResult, HistogramCounters) {
	// 32 bits: one counter per texel, each rank in its own counter
	Array<uint32_t> counters;
	Image result = rankImage(64, 32);
	ASSERT_TRUE(NoiseResult::count(counters, result, 64, 32, 32));
	ASSERT_EQ(counters.size(), 2048u);
	for(uint32_t i = 0; i < counters.size(); i++) ASSERT_EQ(counters[i], 1u) << i;

	// 8 and 16 bits: 2^bits counters of the raw values; a 16 x 16 8-bit result holds each value once
	for(uint32_t bits : { 8u, 16u }) {
		result = rankImage(16, 16);
		ASSERT_TRUE(NoiseResult::convert(result, bits));
		ASSERT_TRUE(NoiseResult::count(counters, result, 16, 16, bits));
		ASSERT_EQ(counters.size(), 1u << bits);
		uint32_t total = 0, ones = 0;
		for(uint32_t value : counters) {
			total += value;
			ones += (value == 1) ? 1 : 0;
		}
		EXPECT_EQ(total, 256u);
		EXPECT_EQ(ones, 256u);
		EXPECT_EQ(counters[0], 1u);
		EXPECT_EQ(counters[(1u << bits) - 1], 1u);
	}

	// an empty result: zero counters, 2^bits of them, or one per texel of the run for 32 bits
	Image empty;
	ASSERT_TRUE(NoiseResult::count(counters, empty, 16, 16, 16));
	EXPECT_EQ(counters.size(), 65536u);
	ASSERT_TRUE(NoiseResult::count(counters, empty, 16, 8, 32));
	EXPECT_EQ(counters.size(), 128u);
	for(uint32_t value : counters) EXPECT_EQ(value, 0u);

	// values outside 0..1 are not counted instead of indexing past the counters
	result = rankImage(4, 4);
	float *data = (float*)result.getData();
	data[0] = 1.5f;
	data[1] = -0.5f;
	data[2] = std::numeric_limits<float>::quiet_NaN();
	ASSERT_TRUE(NoiseResult::count(counters, result, 4, 4, 32));
	uint32_t total = 0;
	for(uint32_t value : counters) total += value;
	EXPECT_EQ(total, 13u);
}

TEST(NoiseResult, HistogramText) {
	Array<uint32_t> counters;
	for(uint32_t i = 0; i < 70; i++) counters.append(i * 1000u);
	std::string expected;
	for(uint32_t i = 0; i < 70; i++) expected += std::to_string(i * 1000u) + (((i + 1) % 32 == 0) ? "\n" : " ");
	EXPECT_EQ(histogramText(counters), expected);

	// 65536 counters: 2048 lines of 32, ending with a line end
	counters.resize(65536, 1u);
	std::string text = histogramText(counters);
	EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2048);
	EXPECT_EQ(text.size(), 65536u * 2u);
	EXPECT_EQ(text.back(), '\n');

	EXPECT_EQ(histogramText(Array<uint32_t>()), "");
	// a stream that runs out of room fails the save, whether the last or an earlier counter misses it
	for(size_t room : { (size_t)0, (size_t)1000, text.size() - 1 }) {
		FullStream stream(room);
		EXPECT_FALSE(NoiseResult::save(stream, counters)) << room;
	}
	FullStream stream(text.size());
	EXPECT_TRUE(NoiseResult::save(stream, counters));
}
