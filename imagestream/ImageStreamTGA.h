// Truevision TGA files: colour-mapped, true-colour and greyscale, plain or run-length encoded; written run-length encoded.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamTGA : public ImageStream {
public:
	// the 18-byte file header
	struct Header {
		uint32_t id_length = 0;
		uint32_t colormap_type = 0;
		uint32_t image_type = 0;
		uint32_t colormap_index = 0;
		uint32_t colormap_length = 0;
		uint32_t colormap_size = 0;
		uint32_t x_origin = 0;
		uint32_t y_origin = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t pixel_size = 0;
		uint32_t descriptor = 0;
	};

	ImageStreamTGA();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

	// size bytes as they are (pixel size 0) or as run-length packets of pixels of that many bytes
	static bool read_data(Stream &stream, uint8_t *data, size_t size, uint32_t pixel_size);
	static bool write_data(Stream &stream, const uint8_t *data, size_t size, uint32_t pixel_size);

private:
	// image type, pixel depth and descriptor an image is written with; false for the formats refused
	static bool get_layout(Format format, uint32_t &type, uint32_t &depth, uint32_t &descriptor);
};

} // namespace Velk
