#include "tools/noise/NoiseResult.h"

#include "core/Stream.h"
#include "image/Image.h"
#include "image/ImageSampler.h"
#include "imagestream/ImageStream.h"

namespace Velk {

bool NoiseResult::convert(Image &result, uint32_t bits) {
	if(bits == 32) return true;
	if(bits == 16) result = result.toFormat(FormatRu16n);
	else if(bits == 8) result = result.toFormat(FormatRu8n);
	else return false;
	return true;
}

bool NoiseResult::canSave(const char *name, uint32_t format, uint32_t width, uint32_t height) {
	ImageStream *stream = ImageStream::get(String(name), 0);
	if(stream == nullptr) return false;
	// the streams judge type, layout, format and the sides their headers hold: an image of the result's size stands
	// for it, its data never read, or for a large size a row and a column of its sides. A side too long for such a
	// row is beyond every device, which refuses it once it is open.
	Format f = (Format)format;
	uint64_t texel = getFormatPixelSize(f);
	Image image;
	if((uint64_t)width * height * texel <= MaxCheckBytes) {
		return image.create2D(f, width, height, false, Image::FlagNoClear) && stream->checkSave(image);
	}
	uint32_t row = ((uint64_t)width * texel <= MaxCheckBytes) ? width : 1u;
	uint32_t column = ((uint64_t)height * texel <= MaxCheckBytes) ? height : 1u;
	Image tall;
	if(!image.create2D(f, row, 1u, false, Image::FlagNoClear) || !tall.create2D(f, 1u, column, false, Image::FlagNoClear)) return false;
	return stream->checkSave(image) && stream->checkSave(tall);
}

bool NoiseResult::count(Array<uint32_t> &counters, const Image &result, uint32_t width, uint32_t height, uint32_t bits) {
	bool is_float = (bits == 32 && !result.hasData()) || (result.hasData() && isFloatFormat(result.getFormat()));
	uint32_t size = 0;
	if(is_float) {
		if(result.hasData()) {
			width = result.getWidth();
			height = result.getHeight();
		}
		size = width * height;
	} else if(bits < 32) {
		size = 1u << bits;
	}
	if(!counters.resize(size, 0u)) return false;
	if(!result.hasData() || size == 0) return true;

	ImageSampler sampler(result, Slice(0, 1, 0, 1, 0, 1));
	float last = (float)(size - 1);
	for(size_t i = 0; i < sampler.getNumTexels(); i++) {
		ImageColor color = sampler.getTexel(i);
		uint32_t index = color.u[0];
		if(is_float) {
			// a value outside 0..1 (or not a number) would index past the counters
			float position = last * color.f[0] + 0.5f;
			if(!(position >= 0.0f && position < (float)size)) continue;
			index = (uint32_t)position;
		}
		if(index < size) counters[index]++;
	}
	return true;
}

bool NoiseResult::save(Stream &stream, const Array<uint32_t> &counters) {
	// a write that fails (a full disk) fails the save
	bool status = true;
	for(uint32_t i = 0; i < counters.size() && status; i++) {
		status = stream.printf("%u%c", counters[i], ((i + 1) % 32 == 0) ? '\n' : ' ');
	}
	return status;
}

} // namespace Velk
