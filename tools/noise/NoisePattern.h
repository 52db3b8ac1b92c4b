// The random start pattern of a noise run.
#pragma once

#include <cstdint>

namespace Velk {

class Image;

// The difference of two 28-bit linear congruential generators, seeded from the low 32 bits of the seed.
class NoiseRandom {
public:
	explicit NoiseRandom(uint64_t seed);
	uint32_t next();

private:
	uint32_t g1;
	uint32_t g2;
};

class NoisePattern {
public:
	// A zero Ru8n image of width x height in which (height x init / 100) x width random draws set a texel to 255.
	static bool create(Image &image, uint32_t width, uint32_t height, uint32_t init, uint64_t seed);
};

} // namespace Velk
