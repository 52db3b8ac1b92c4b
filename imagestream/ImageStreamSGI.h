// SGI image files: 1 to 4 channels of 8 or 16 bits, verbatim or run-length encoded; written verbatim.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamSGI : public ImageStream {
public:
	// the fields of the 512-byte file header that are kept
	struct Header {
		uint32_t magic = 0;
		uint32_t storage = 0;
		uint32_t bpc = 0;
		uint32_t dimension = 0;
		uint32_t xsize = 0;
		uint32_t ysize = 0;
		uint32_t zsize = 0;
		uint32_t min_value = 0;
		uint32_t max_value = 0;
		uint32_t reserved = 0;
		char name[80] = {};
		uint32_t colormap = 0;
	};

	ImageStreamSGI();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

private:
	// dimension and channel count an image is written with; false for the formats refused
	static bool get_layout(Format format, uint32_t &dimension, uint32_t &channels);
};

} // namespace Velk
