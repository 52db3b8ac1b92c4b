// The random start pattern against a python model of the two generators and of the drawing loop.
#include <gtest/gtest.h>

#include <string>

#include "image/Image.h"
#include "support/TestSupport.h"
#include "tools/noise/NoisePattern.h"

using namespace Velk;

namespace {

// the set texels as "x,y" lines in row-major order, from the python model
std::string referenceTexels(uint32_t width, uint32_t height, uint32_t init, uint64_t seed) {
	// The Python model keeps two generators, each a 32-bit linear congruential step shifted right
	// by two and kept to 28 bits. Each draw is their difference, masked to 28 bits. It makes
	// (height x init) / 100 rows of width points, x drawn before y. The set drops repeats, and
	// sorting by (y, x) gives imageTexels' row-major order. For 16 x 16 at init 10: 160 / 100
	// gives one row of 16 points.
	VelkTest::CommandResult result = VelkTest::runPython(
		"import sys\n"
		"w, h, init, seed = (int(a) for a in sys.argv[1:5])\n"
		"M = 0xffffffff\n"
		"s = seed & M\n"
		"g1 = (((s * 16807 + 11) & M) >> 2) & 0x0fffffff\n"
		"g2 = (((s * 48271 + 23) & M) >> 2) & 0x0fffffff\n"
		"def next():\n"
		"    global g1, g2\n"
		"    a = ((g1 * 16807 + 11) & M) >> 2\n"
		"    b = ((g2 * 48271 + 23) & M) >> 2\n"
		"    g1, g2 = a & 0x0fffffff, b & 0x0fffffff\n"
		"    return ((a - b) & M) & 0x0fffffff\n"
		"n = (h * init) & M\n"
		"texels = set()\n"
		"if n >= 100:\n"
		"    for row in range(n // 100):\n"
		"        for column in range(w):\n"
		"            x = next() % w\n"
		"            y = next() % h\n"
		"            texels.add((y, x))\n"
		"print(''.join('%d,%d\\n' % (x, y) for y, x in sorted(texels)), end='')\n",
		{ std::to_string(width), std::to_string(height), std::to_string(init), std::to_string(seed) });
	return result.out;
}

// Lists the texels that hold 255 as "x,y" lines in row-major order, and fails the test on any
// texel that is neither 0 nor 255.
std::string imageTexels(const Image &image) {
	std::string ret;
	const uint8_t *data = image.getData();
	for(uint32_t y = 0; y < image.getHeight(); y++) {
		for(uint32_t x = 0; x < image.getWidth(); x++) {
			// One byte per texel with rows packed at the image width, as the one-channel 8-bit
			// format of the pattern lays them out.
			uint8_t value = data[y * image.getWidth() + x];
			if(value == 255) ret += std::to_string(x) + "," + std::to_string(y) + "\n";
			else EXPECT_EQ(value, 0) << x << "," << y;
		}
	}
	return ret;
}

} // namespace

TEST(NoisePattern, DrawsLikeTheModel) {
	struct Case {
		uint32_t width, height, init;
		uint64_t seed;
	} cases[] = {
		{ 16, 16, 10, 12345 },
		{ 64, 32, 10, 0x123456789abcdefull },	// only the low 32 bits seed the generators
		{ 32, 64, 50, 0 },
		{ 256, 128, 25, 4294967295ull },
		{ 16, 16, 100, 7 },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " init " + std::to_string(c.init));
		Image image;
		ASSERT_TRUE(NoisePattern::create(image, c.width, c.height, c.init, c.seed));
		EXPECT_EQ(image.getFormat(), FormatRu8n);
		EXPECT_EQ(image.getWidth(), c.width);
		EXPECT_EQ(image.getHeight(), c.height);
		std::string texels = imageTexels(image);
		// Every case draws at least one row: the smallest height x init here is 16 x 10 = 160, at
		// least the 100 that one row needs.
		EXPECT_FALSE(texels.empty());
		EXPECT_EQ(texels, referenceTexels(c.width, c.height, c.init, c.seed));
	}
}

TEST(NoisePattern, NoPointsBelowOneRow) {
	// height x init below 100 draws nothing, and an empty pattern is still a zero image of the size
	struct Case {
		uint32_t width, height, init;
	} cases[] = { { 64, 16, 0 }, { 64, 16, 6 }, { 16, 64, 1 }, { 32, 32, 3 } };
	for(const Case &c : cases) {
		Image image;
		ASSERT_TRUE(NoisePattern::create(image, c.width, c.height, c.init, 99));
		EXPECT_EQ(image.getWidth(), c.width);
		EXPECT_EQ(imageTexels(image), "");
	}
	// The threshold from the other side: 32 x 4 = 128 draws one row, while the 32 x 3 = 96 case
	// above draws none.
	Image image;
	ASSERT_TRUE(NoisePattern::create(image, 32, 32, 4, 99));
	EXPECT_NE(imageTexels(image), "");
}

TEST(NoisePattern, SameSeedSamePattern) {
	Image a, b, c;
	ASSERT_TRUE(NoisePattern::create(a, 64, 64, 10, 12345));
	ASSERT_TRUE(NoisePattern::create(b, 64, 64, 10, 12345));
	// A seed one apart must change the pattern, so the seed reaches the generators.
	ASSERT_TRUE(NoisePattern::create(c, 64, 64, 10, 12346));
	EXPECT_EQ(imageTexels(a), imageTexels(b));
	EXPECT_NE(imageTexels(a), imageTexels(c));
}
