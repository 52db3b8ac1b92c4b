// Netpbm bitmaps, grey maps and pixel maps: plain and raw P1 to P6 read, raw P5 and P6 written.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class HeaderText;

class ImageStreamPPM : public ImageStream {
public:
	struct Header {
		uint32_t format = 0;	// 1 to 6 for P1 to P6
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t max_value = 1;
	};

	ImageStreamPPM();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	// reads the header up to the byte after the maximum value and creates the image
	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

private:
	// digits of a plain bitmap, one character each
	static bool read_bits(Stream &stream, uint8_t *data, size_t count);
	// numbers of the plain formats
	static bool read_data(Stream &stream, uint8_t *data, size_t count);
	static bool read_data(Stream &stream, uint16_t *data, size_t count);
	// the magic and maximum value an image is written with; false for the formats refused
	static bool get_layout(Format format, uint32_t &number, uint32_t &max_value);
};

} // namespace Velk
