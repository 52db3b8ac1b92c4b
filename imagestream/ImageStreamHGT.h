// Elevation grids of bare big-endian 16-bit samples, sized by the file length; read only.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamHGT : public ImageStream {
public:
	ImageStreamHGT();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;

	// a square grid of the whole stream, or the one known rectangular grid
	static bool create(Stream &stream, Image &image, Image::Flags flags);
};

} // namespace Velk
