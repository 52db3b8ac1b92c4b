// Eight-wide half conversion: the instruction path, the portable path and numpy's rounding agree.
#include "image/ImageConvert.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Half.h"
#include "TestSupport.h"

using namespace Velk;

namespace {

// Finite floats of every exponent, the half rounding ties and the clamp edges.
std::vector<float> halfInputs() {
	std::vector<float> ret;
	std::mt19937 random(11);
	for(uint32_t e = 90; e < 160; e++) {
		for(uint32_t i = 0; i < 64; i++) ret.push_back(std::bit_cast<float>((e << 23) | ((uint32_t)random() & 0x7fffffu) | ((i & 1) << 31)));
		// exactly halfway between two halves, with an even and an odd lower neighbour
		ret.push_back(std::bit_cast<float>((e << 23) | 0x1000u));
		ret.push_back(std::bit_cast<float>((e << 23) | 0x3000u));
	}
	const float edges[] = { 0.0f, -0.0f, 65504.0f, 65519.0f, 65520.0f, -65520.0f, 1e9f, -1e9f, 5.9604645e-08f, 2.9802322e-08f, 2.98023259e-08f,
		6.1035156e-05f, 6.1032175e-05f };
	ret.insert(ret.end(), std::begin(edges), std::end(edges));
	while(ret.size() % 8) ret.push_back(1.0f);
	return ret;
}

} // namespace

TEST(ImageConvertHalf, RoundingMatchesNumpy) {
	std::vector<float> in = halfInputs();
	std::vector<uint16_t> portable(in.size()), fast(in.size());
	convert_float_to_half(portable.data(), in.data(), in.size(), false);
	convert_float_to_half(fast.data(), in.data(), in.size(), true);
	// numpy converts to half with rounding to nearest even, after the same clamp
	std::string script = "import sys, numpy as np\n"
		"x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32)\n"
		"sys.stdout.buffer.write(np.clip(x, -65504, 65504).astype(np.float16).tobytes())\n";
	VelkTest::CommandResult result = VelkTest::runPython(script, {}, std::string((const char*)in.data(), in.size() * 4));
	ASSERT_EQ(result.out.size(), in.size() * 2);
	std::vector<uint16_t> expected(in.size());
	memcpy(expected.data(), result.out.data(), result.out.size());
	for(size_t i = 0; i < in.size(); i++) {
		ASSERT_EQ(portable[i], expected[i]) << "portable, value " << in[i] << " bits 0x" << std::hex << std::bit_cast<uint32_t>(in[i]);
		ASSERT_EQ(fast[i], expected[i]) << "instructions, value " << in[i] << " bits 0x" << std::hex << std::bit_cast<uint32_t>(in[i]);
	}
}

// NaN stays NaN through the clamp, with the payload the instruction keeps; both paths agree on it.
TEST(ImageConvertHalf, PathsAgreeOnSpecials) {
	const uint32_t bits[] = { 0x7fc00000u, 0xffc00000u, 0x7f800001u, 0x7fa12345u, 0xff9fffffu, 0x7f800000u, 0xff800000u, 0x00000001u };
	std::vector<float> in;
	for(uint32_t b : bits) in.push_back(std::bit_cast<float>(b));
	std::vector<uint16_t> portable(in.size()), fast(in.size());
	convert_float_to_half(portable.data(), in.data(), in.size(), false);
	convert_float_to_half(fast.data(), in.data(), in.size(), true);
	EXPECT_EQ(portable, fast);
	for(size_t i = 0; i < 5; i++) EXPECT_TRUE((portable[i] & 0x7c00) == 0x7c00 && (portable[i] & 0x3ff) != 0) << i;
	EXPECT_EQ(portable[5], 0x7bff);
	EXPECT_EQ(portable[6], 0xfbff);
	EXPECT_EQ(portable[7], 0x0000);
	if(!has_half_instructions()) GTEST_LOG_(INFO) << "the processor has no half instructions: both paths were the portable one";
}

// Any count and any alignment of the output: groups of eight round, the rest truncates, nothing is written past the end.
TEST(ImageConvertHalf, CountsAndAlignment) {
	const float value = 1.000732421875f;	// rounds up to 0x3c01, truncates to 0x3c00
	for(bool instructions : { false, true }) {
		for(size_t count : { 0, 1, 7, 8, 9, 16, 23 }) {
			for(size_t offset : { 0, 1, 3 }) {
				SCOPED_TRACE(std::to_string(count) + " elements at offset " + std::to_string(offset) + (instructions ? " with instructions" : ""));
				alignas(32) uint16_t halves[40];
				alignas(32) float floats[40];
				std::vector<float> in(count, value);
				std::fill(std::begin(halves), std::end(halves), 0xaaaa);
				convert_float_to_half(halves + offset, in.data(), count, instructions);
				for(size_t i = 0; i < count; i++) EXPECT_EQ(halves[offset + i], (i < count / 8 * 8) ? 0x3c01 : 0x3c00) << i;
				EXPECT_EQ(halves[offset + count], 0xaaaa);
				std::fill(std::begin(floats), std::end(floats), -1.0f);
				convert_half_to_float(floats + offset, halves + offset, count, instructions);
				for(size_t i = 0; i < count; i++) EXPECT_EQ(floats[offset + i], float16_t(halves[offset + i]).get()) << i;
				EXPECT_EQ(floats[offset + count], -1.0f);
			}
		}
	}
}

// Every half widens exactly on both paths.
TEST(ImageConvertHalf, WideningIsExact) {
	std::vector<uint16_t> in(65536);
	for(uint32_t i = 0; i < 65536; i++) in[i] = (uint16_t)i;
	std::vector<float> portable(in.size()), fast(in.size());
	convert_half_to_float(portable.data(), in.data(), in.size(), false);
	convert_half_to_float(fast.data(), in.data(), in.size(), true);
	// the instruction quiets signalling NaNs; every other half gives the same bits on both paths
	for(size_t i = 0; i < in.size(); i++) {
		if(portable[i] != portable[i]) EXPECT_TRUE(fast[i] != fast[i]) << i;
		else ASSERT_EQ(std::bit_cast<uint32_t>(portable[i]), std::bit_cast<uint32_t>(fast[i])) << i;
	}
	std::string script = "import sys, numpy as np\n"
		"sys.stdout.buffer.write(np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16).astype(np.float32).tobytes())\n";
	VelkTest::CommandResult result = VelkTest::runPython(script);
	ASSERT_EQ(result.out.size(), fast.size() * 4);
	for(size_t i = 0; i < in.size(); i++) {
		uint32_t got = std::bit_cast<uint32_t>(fast[i]), expected;
		memcpy(&expected, result.out.data() + i * 4, 4);
		// NaN payloads are not numpy's to fix
		if((i & 0x7c00) == 0x7c00 && (i & 0x3ff)) EXPECT_TRUE(fast[i] != fast[i]) << i;
		else ASSERT_EQ(got, expected) << "half 0x" << std::hex << i;
	}
}
