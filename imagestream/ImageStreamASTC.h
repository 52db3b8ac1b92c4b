// ASTC block files: a 16-byte header and the compressed blocks of one 2D or 3D image, stored unchanged.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamARM : public ImageStream {
public:
	// the header after the magic
	struct Header {
		uint32_t block_width = 0;
		uint32_t block_height = 0;
		uint32_t block_depth = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t depth = 0;
	};

	ImageStreamARM();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

	// three bytes, least significant first
	static uint32_t readu24(Stream &stream, bool &status);
	static bool writeu24(Stream &stream, uint32_t value);
};

} // namespace Velk
