// PNG files through libpng: 8- and 16-bit grey, grey with alpha, RGB and RGBA; palettes and small depths are expanded.
#pragma once

#include "imagestream/ImageStream.h"

struct png_struct_def;
struct png_info_def;

namespace Velk {

class ImageStreamPNG : public ImageStream {
public:
	ImageStreamPNG();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	// libpng callbacks; the I/O pointer is the caller's Stream
	static void error_fn(png_struct_def *png, const char *message);
	static void warning_fn(png_struct_def *png, const char *message);
	// libpng's memory, counted against the load limit
	static void *malloc_fn(png_struct_def *png, size_t size);
	static void free_fn(png_struct_def *png, void *data);
	static void read_fn(png_struct_def *png, unsigned char *data, size_t length);
	static void write_fn(png_struct_def *png, unsigned char *data, size_t length);
	static void flush_fn(png_struct_def *png);

private:
	// reads the header, sets the transforms and creates the image
	static bool create(png_struct_def *png, png_info_def *info, Stream &stream, Image &image, Image::Flags flags);
	// the shared part of load and info: false after any failure, with the image cleared on a libpng error
	static bool read(Stream &stream, Image &image, Image::Flags flags, bool pixels);
	// the bit depth and colour type an image format is written with; false for the formats PNG can't hold
	static bool get_layout(Format format, int &depth, int &color);
};

} // namespace Velk
