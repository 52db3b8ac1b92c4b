// The engine's own image container: any image with its type, format, layers, faces and mip chain, levels optionally zlib-compressed.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamIMAGE : public ImageStream {
public:
	// the file header as read
	struct Header {
		uint32_t version = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t depth = 0;
		uint32_t layers = 0;
		uint32_t mipmaps = 0;
	};

	static constexpr uint32_t Magic = 0x67616d69u;		// "imag"
	static constexpr uint32_t Version = 20200315u;

	ImageStreamIMAGE();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool check_version(uint32_t version);
	// reads the header and creates the image of the first wanted level, which is clamped to the stored levels
	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t &mipmap);
};

} // namespace Velk
