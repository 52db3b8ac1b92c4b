/*
 * Turns a half spectrum into a centred, full-width magnitude image on the CPU. Each output row
 * reads the stored columns in reverse order and mirrors them, which puts the zero frequency in the
 * middle.
 */
#include "tools/noise/BlueNoise.h"

#include <cmath>

#include "image/ImageSampler.h"

namespace Velk {

bool BlueNoise::create_forward(Image &image, const Image &spectrum, uint32_t width, uint32_t height) {
	if(spectrum.getFormat() != FormatRGf32 || spectrum.getWidth() != width / 2 + 1 || spectrum.getHeight() != height) return false;
	if(!image.create2D(FormatRf32, width, height, false, Image::FlagNone)) return false;
	ImageSampler src(spectrum, Slice(0, 1, 0, 1, 0, 1));
	ImageSampler dest(image, Slice(0, 1, 0, 1, 0, 1));
	auto magnitude = [&src](uint32_t u, uint32_t v) {
		ImageColor color = src.get2D(u, v);
		return ImageColor(std::sqrt(color.f[0] * color.f[0] + color.f[1] * color.f[1]));
	};
	// both halves of the width mirror the stored half spectrum
	for(uint32_t j = 0; j < height / 2; j++) {
		for(uint32_t x = 0; x <= width / 2; x++) {
			// With width 8, output columns 0..4 read stored columns 4..0 and columns 7..5 read
			// 3..1. Upper rows read spectrum rows height/2-1 down to 0, and lower rows read
			// height-1 down to height/2.
			ImageColor upper = magnitude(width / 2 - x, height / 2 - 1 - j);
			ImageColor lower = magnitude(width / 2 - x, height - 1 - j);
			dest.set2D(x, j, upper);
			dest.set2D(x, j + height / 2, lower);
			// At x = 0, width - x would fall outside the image, so column 0 is not mirrored.
			if(x > 0) {
				dest.set2D(width - x, j, upper);
				dest.set2D(width - x, j + height / 2, lower);
			}
		}
	}
	return true;
}

} // namespace Velk
