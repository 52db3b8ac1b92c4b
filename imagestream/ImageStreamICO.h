// Icons and cursors: the largest, deepest entry is read through the BMP or PNG stream; one PNG entry is written.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamICO : public ImageStream {
public:
	// the chosen directory entry
	struct Header {
		uint32_t magic = 0;
		uint32_t count = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t colors = 0;
		uint32_t planes = 0;
		uint32_t bit_count = 0;
		uint32_t size = 0;
		uint32_t offset = 0;
	};

	ImageStreamICO();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
};

} // namespace Velk
