// Radiance RGBE pictures: read into half-float RGB, written from half or float RGB with run-length scanlines.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamHDR : public ImageStream {
public:
	struct Header {
		uint32_t format = 0;		// 1 RGBE, 2 XYZE
		uint32_t orientation = 0;	// 0x01 X first, 0x02 Y first, 0x04 +X, 0x08 -X, 0x10 +Y, 0x20 -Y
		uint32_t width = 0;
		uint32_t height = 0;
		float gamma = 1.0f;
		float exposure = 1.0f;
	};

	ImageStreamHDR();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
};

} // namespace Velk
