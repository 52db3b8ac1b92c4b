/*
 * Builds the random start pattern. NoiseRandom gives 28-bit values from two generators stepped
 * together, and create clears an Ru8n image, then uses pairs of those values as x and y of texels
 * set to 255. Draws can hit one texel again, so fewer texels than draws may end up set.
 */
#include "tools/noise/NoisePattern.h"

#include "image/Image.h"
#include "image/ImageSampler.h"

namespace Velk {

NoiseRandom::NoiseRandom(uint64_t seed) {
	uint32_t s = (uint32_t)seed;
	g1 = ((s * 16807u + 11u) >> 2) & 0x0fffffffu;
	g2 = ((s * 48271u + 23u) >> 2) & 0x0fffffffu;
}

uint32_t NoiseRandom::next() {
	uint32_t a = (g1 * 16807u + 11u) >> 2;
	uint32_t b = (g2 * 48271u + 23u) >> 2;
	g1 = a & 0x0fffffffu;
	g2 = b & 0x0fffffffu;
	return (a - b) & 0x0fffffffu;
}

bool NoisePattern::create(Image &image, uint32_t width, uint32_t height, uint32_t init, uint64_t seed) {
	if(!image.create2D(FormatRu8n, width, height, false, Image::FlagNone)) return false;
	uint32_t n = height * init;
	// Below 100, n / 100 gives zero rows. For example, height 64 and init 1 give n 64, so the
	// image is returned with no texel set.
	if(n < 100) return true;
	ImageSampler sampler(image, Slice(0, 1, 0, 1, 0, 1));
	NoiseRandom random(seed);
	ImageColor set(255u, 255u, 255u, 255u);
	uint32_t rows = n / 100;
	for(uint32_t row = 0; row < rows; row++) {
		for(uint32_t column = 0; column < width; column++) {
			uint32_t x = random.next() % width;
			uint32_t y = random.next() % height;
			sampler.set2D(x, y, set);
		}
	}
	return true;
}

} // namespace Velk
