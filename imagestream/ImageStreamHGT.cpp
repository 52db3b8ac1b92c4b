// Reading elevation grids: the stream length gives the grid size, the samples are swapped to host order.
#include "imagestream/ImageStreamHGT.h"

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Bytes of the one grid that is not square: 4800 x 6000 samples.
static constexpr uint64_t RectangleSize = 4800ull * 6000ull * 2ull;

// The largest integer whose square does not exceed n.
static uint64_t isqrt(uint64_t n) {
	uint64_t ret = 0;
	for(uint64_t bit = 1ull << 62; bit != 0; bit >>= 2) {
		if(n >= ret + bit) {
			n -= ret + bit;
			ret = (ret >> 1) + bit;
		} else {
			ret >>= 1;
		}
	}
	return ret;
}

ImageStreamHGT::ImageStreamHGT() : ImageStream(FlagLoad, { "hgt", "dem" }) {
}

bool ImageStreamHGT::create(Stream &stream, Image &image, Image::Flags flags) {
	uint64_t size = stream.getSize();
	uint64_t side = isqrt(size / 2);
	// the size is the stream's, so the data is there; an empty or unsized stream holds no image
	if(side != 0 && side * side * 2 == size) return createImage(image, Image::Type2D, FormatRi16n, Size((uint32_t)side, (uint32_t)side, 1), 1, false, flags, "ImageStreamHGT::create()");
	if(size == RectangleSize) return createImage(image, Image::Type2D, FormatRi16n, Size(4800u, 6000u, 1), 1, false, flags, "ImageStreamHGT::create()");
	Log::printf(Log::Error, "ImageStreamHGT::create(): invalid image size %s\n", String::fromBytes(size, 2).get());
	return false;
}

bool ImageStreamHGT::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	if(!create(stream, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamHGT::info(): can't create image\n");
		return false;
	}
	return true;
}

bool ImageStreamHGT::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	if(!create(stream, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamHGT::load(): can't create image\n");
		return false;
	}
	size_t size = image.getDataSize(1);
	uint8_t *data = image.getData();
	if(stream.read(data, size) != size) {
		Log::printe(Log::Error, "ImageStreamHGT::load(): can't read data\n");
		return false;
	}
	for(size_t i = 0; i + 1 < size; i += 2) {
		uint8_t c = data[i];
		data[i] = data[i + 1];
		data[i + 1] = c;
	}
	return true;
}

} // namespace Velk
