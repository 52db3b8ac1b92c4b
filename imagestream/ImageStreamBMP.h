// Windows bitmaps: 1, 4, 8, 24 and 32 bits, plain, RLE8 or 32-bit bit fields, read; 24 and 32 bits written.
#pragma once

#include "core/Array.h"
#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamBMP : public ImageStream {
public:
	// the file and info headers as read, and the colour map (blue, green, red, reserved or alpha per entry)
	struct Header {
		uint32_t magic = 0;
		uint32_t file_size = 0;
		uint32_t reserved = 0;
		uint32_t offset = 0;
		uint32_t header_size = 0;
		int32_t width = 0;
		int32_t height = 0;
		uint32_t planes = 0;
		uint32_t bit_count = 0;
		uint32_t compression = 0;
		uint32_t image_size = 0;
		int32_t x_pixels = 0;
		int32_t y_pixels = 0;
		uint32_t colors_used = 0;
		uint32_t colors_important = 0;
		uint32_t red_mask = 0;
		uint32_t green_mask = 0;
		uint32_t blue_mask = 0;
		uint32_t alpha_mask = 0;
		bool colormap_alpha = false;
		uint32_t colormap_entries = 0;
		Array<uint8_t> colormap;
		// bytes of plain rows present: all rows, or fewer when the file size ends the data sooner
		uint64_t data_size = 0;
	};

	enum : uint32_t {
		CompressionRGB = 0,
		CompressionRLE8 = 1,
		CompressionBitFields = 3,
	};

	ImageStreamBMP();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	// the byte of a pixel that a channel mask selects, or the default for any other mask
	static uint32_t get_component(uint32_t mask, uint32_t position);

private:
	// whether the bit-field masks select whole, separate bytes of the pixel; logs the refusal
	static bool check_masks(const Header &header);
	// run-length rows of stride bytes of indices; they count with the image's image_size bytes against the load limit
	static bool read_rle8(Stream &stream, Array<uint8_t> &data, size_t stride, uint32_t height, uint64_t image_size);
};

} // namespace Velk
