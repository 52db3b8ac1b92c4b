/*
 * Builds the periodic energy filter on the CPU. Each of the four quadrants takes the filter of its
 * texels' wrap-around squared distance from texel (0, 0), and a second pass rescales every texel
 * so the whole image sums to the width.
 */
#include "tools/noise/BlueNoise.h"

#include <cmath>

#include "image/ImageSampler.h"

namespace Velk {

bool BlueNoise::create_filter(Image &image, uint32_t width, uint32_t height, float sigma, float epsilon) {
	if(!image.create2D(FormatRf32, width, height, false, Image::FlagNone)) return false;
	ImageSampler sampler(image, Slice(0, 1, 0, 1, 0, 1));
	// The 1e-6 keeps k finite when sigma is 0.
	float k = 1.0f / (sigma * sigma + 1e-6f);
	auto filter = [k, epsilon](uint32_t d) {
		float distance = (float)d;
		return std::exp(-distance * k) + epsilon / (distance + 1.0f);
	};

	// texel (u, v) holds the filter at the wrap-around distance of (u, v) from (0, 0)
	double sum = 0.0;
	for(uint32_t y = 0; y < height / 2; y++) {
		for(uint32_t x = 0; x < width / 2; x++) {
			float f0 = filter(x * x + y * y);
			float f1 = filter((x + 1) * (x + 1) + y * y);
			float f2 = filter(x * x + (y + 1) * (y + 1));
			float f3 = filter((x + 1) * (x + 1) + (y + 1) * (y + 1));
			sampler.set2D(x, y, ImageColor(f0));
			sampler.set2D(width - 1 - x, y, ImageColor(f1));
			sampler.set2D(x, height - 1 - y, ImageColor(f2));
			sampler.set2D(width - 1 - x, height - 1 - y, ImageColor(f3));
			// Example with width 4: at x = 0 column 0 gets distance 0 and column 3 gets 1; at x =
			// 1 column 1 gets 1 and column 2 gets 4.
			sum += (double)(f2 + f0 + f1 + f3);
		}
	}

	float scale = (float)((double)width / sum);
	for(size_t i = 0; i < sampler.getNumTexels(); i++) {
		ImageColor color = sampler.getTexel(i);
		sampler.setTexel(i, ImageColor(color.f[0] * scale));
	}
	return true;
}

} // namespace Velk
