// PNG reading and writing through libpng's classic interface, recovering from its errors with setjmp.
#include "imagestream/ImageStreamPNG.h"

#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Deflate can't expand one input byte into more than this many output bytes.
static constexpr uint64_t MaxDeflateRatio = 1032;
static constexpr const char *ChunkTooLarge = "chunk data is too large";

ImageStreamPNG::ImageStreamPNG() : ImageStream(FlagLoad | FlagSave, "png", 0x474e5089u) {
}

void ImageStreamPNG::error_fn(png_structp png, png_const_charp message) {
	Log::printf(Log::Error, "ImageStreamPNG::error(): %s\n", message);
	png_longjmp(png, 1);
}

void ImageStreamPNG::warning_fn(png_structp png, png_const_charp message) {
	if(strcmp(message, "iCCP: known incorrect sRGB profile") == 0) return;
	// libpng only warns of a chunk past the allocation limit, then allocates it anyway
	size_t length = strlen(message), tail = strlen(ChunkTooLarge);
	if(length >= tail && strcmp(message + length - tail, ChunkTooLarge) == 0) png_error(png, message);
	Log::printf(Log::Warning, "ImageStreamPNG::warning(): %s\n", message);
}

void ImageStreamPNG::read_fn(png_structp png, png_bytep data, size_t length) {
	Stream *stream = static_cast<Stream*>(png_get_io_ptr(png));
	if(stream->read(data, length) != length) png_error(png, "read error");
}

void ImageStreamPNG::write_fn(png_structp png, png_bytep data, size_t length) {
	Stream *stream = static_cast<Stream*>(png_get_io_ptr(png));
	if(stream->write(data, length) != length) png_error(png, "write error");
}

void ImageStreamPNG::flush_fn(png_structp png) {
	Stream *stream = static_cast<Stream*>(png_get_io_ptr(png));
	if(!stream->flush()) png_error(png, "flush error");
}

bool ImageStreamPNG::create(png_structp png, png_infop info, Stream &stream, Image &image, Image::Flags flags) {
	png_uint_32 width = 0, height = 0;
	int depth = 0, color = 0, interlace = 0;
	png_read_info(png, info);
	if(png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr) == 0) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): can't get image header\n");
		return false;
	}
	// a header may claim more pixels than the rest of a stream of known size can inflate to
	if((flags & Image::FlagInfo) == 0) {
		uint64_t remaining = getRemaining(stream);
		uint64_t packed = (uint64_t)height * ((uint64_t)png_get_rowbytes(png, info) + 1);
		if(packed / MaxDeflateRatio > remaining) {
			Log::printf(Log::Error, "ImageStreamPNG::create(): can't read %ux%u image from %llu bytes\n", (uint32_t)width, (uint32_t)height, (unsigned long long)remaining);
			return false;
		}
	}
	if(depth == 16) png_set_swap(png);
	if(depth < 8) png_set_expand(png);
	if(color == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
	if(interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
	if(png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
	png_read_update_info(png, info);
	if(png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr) == 0) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): can't get image header\n");
		return false;
	}
	Format format = FormatUnknown;
	if(depth == 8 || depth == 16) {
		bool wide = (depth == 16);
		switch(color) {
			case PNG_COLOR_TYPE_GRAY: format = wide ? FormatRu16n : FormatRu8n; break;
			case PNG_COLOR_TYPE_RGB: format = wide ? FormatRGBu16n : FormatRGBu8n; break;
			case PNG_COLOR_TYPE_GRAY_ALPHA: format = wide ? FormatRGu16n : FormatRGu8n; break;
			case PNG_COLOR_TYPE_RGB_ALPHA: format = wide ? FormatRGBAu16n : FormatRGBAu8n; break;
			default: break;
		}
	}
	if(format == FormatUnknown) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): unsupported format %d %d\n", depth, color);
		return false;
	}
	return createImage(image, Image::Type2D, format, Size(width, height, 1), 1, false, flags, "ImageStreamPNG::create()");
}

bool ImageStreamPNG::read(Stream &stream, Image &image, Image::Flags flags, bool pixels) {
	const char *operation = pixels ? "load" : "info";
	png_byte signature[8];
	if(stream.read(signature, sizeof(signature)) != sizeof(signature)) {
		Log::printef(Log::Error, "ImageStreamPNG::%s(): can't read signature\n", operation);
		return false;
	}
	if(png_sig_cmp(signature, 0, sizeof(signature)) != 0) {
		if(pixels) Log::printf(Log::Error, "ImageStreamPNG::load(): invalid signature 0x%02x%02x%02x%02x\n", signature[0], signature[1], signature[2], signature[3]);
		else Log::printf(Log::Error, "ImageStreamPNG::info(): invalid signature\n");
		return false;
	}
	png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
	if(png == nullptr) {
		Log::printf(Log::Error, "ImageStreamPNG::%s(): can't create read struct\n", operation);
		return false;
	}
	png_infop info = png_create_info_struct(png);
	if(info == nullptr) {
		Log::printf(Log::Error, "ImageStreamPNG::%s(): can't create info struct\n", operation);
		png_destroy_read_struct(&png, nullptr, nullptr);
		return false;
	}
	// no object with a destructor may live between here and the libpng calls: an error leaves by longjmp
	png_bytep *volatile rows = nullptr;
	if(setjmp(png_jmpbuf(png))) {
		delete[] rows;
		Log::printf(Log::Error, pixels ? "ImageStreamPNG::load(): can't load image\n" : "ImageStreamPNG::info(): can't info image\n");
		png_destroy_read_struct(&png, &info, nullptr);
		image.clear();
		return false;
	}
	png_set_read_fn(png, &stream, read_fn);
	png_set_sig_bytes(png, sizeof(signature));
	// no chunk may claim more than the load limit, nor more than the rest of a stream of known size inflates to;
	// sizes go as far as the format allows, the image itself being bounded the same way
	uint64_t chunk_max = getLoadLimit(), remaining = getRemaining(stream);
	if(remaining < chunk_max / MaxDeflateRatio) chunk_max = remaining * MaxDeflateRatio;
	png_set_chunk_malloc_max(png, (png_alloc_size_t)((chunk_max != 0) ? chunk_max : 1));
	png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
	if(!create(png, info, stream, image, flags | (pixels ? Image::FlagNoClear : Image::FlagInfo))) {
		Log::printf(Log::Error, "ImageStreamPNG::%s(): can't create image\n", operation);
		png_destroy_read_struct(&png, &info, nullptr);
		return false;
	}
	if(pixels) {
		uint32_t height = image.getHeight();
		size_t stride = image.getStride(0, 1);
		rows = new(std::nothrow) png_bytep[height];
		if(rows == nullptr) png_error(png, "out of memory");
		uint8_t *data = image.getData();
		for(uint32_t y = 0; y < height; y++) rows[y] = data + stride * y;
		png_read_image(png, rows);
		delete[] rows;
		rows = nullptr;
		png_read_end(png, info);
	}
	png_destroy_read_struct(&png, &info, nullptr);
	return true;
}

bool ImageStreamPNG::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	return read(stream, image, flags, false);
}

bool ImageStreamPNG::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	return read(stream, image, flags, true);
}

bool ImageStreamPNG::get_layout(Format format, int &depth, int &color) {
	switch(format) {
		case FormatRu8: case FormatRu8n: depth = 8; color = PNG_COLOR_TYPE_GRAY; return true;
		case FormatRGu8: case FormatRGu8n: depth = 8; color = PNG_COLOR_TYPE_GRAY_ALPHA; return true;
		case FormatRGBu8: case FormatRGBu8n: depth = 8; color = PNG_COLOR_TYPE_RGB; return true;
		case FormatRGBAu8: case FormatRGBAu8n: depth = 8; color = PNG_COLOR_TYPE_RGB_ALPHA; return true;
		case FormatRu16: case FormatRu16n: depth = 16; color = PNG_COLOR_TYPE_GRAY; return true;
		case FormatRGu16: case FormatRGu16n: depth = 16; color = PNG_COLOR_TYPE_GRAY_ALPHA; return true;
		case FormatRGBu16: case FormatRGBu16n: depth = 16; color = PNG_COLOR_TYPE_RGB; return true;
		case FormatRGBAu16: case FormatRGBAu16n: depth = 16; color = PNG_COLOR_TYPE_RGB_ALPHA; return true;
		default: return false;
	}
}

bool ImageStreamPNG::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	int depth = 0, color = 0;
	if(!get_layout(image.getFormat(), depth, color)) {
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// a header without pixels has nothing to write
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamPNG::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	int depth = 0, color = 0;
	get_layout(image.getFormat(), depth, color);
	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn);
	if(png == nullptr) {
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't create write struct\n");
		return false;
	}
	png_infop info = png_create_info_struct(png);
	if(info == nullptr) {
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't create info struct\n");
		png_destroy_write_struct(&png, nullptr);
		return false;
	}
	// no object with a destructor may live between here and the libpng calls: an error leaves by longjmp
	png_bytep *volatile rows = nullptr;
	if(setjmp(png_jmpbuf(png))) {
		delete[] rows;
		Log::printf(Log::Error, "ImageStreamPNG::save(): can't save image\n");
		png_destroy_write_struct(&png, &info);
		return false;
	}
	uint32_t width = image.getWidth(), height = image.getHeight();
	png_set_IHDR(png, info, width, height, depth, color, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_set_write_fn(png, &stream, write_fn, flush_fn);
	png_write_info(png, info);
	// rows are held little-endian, PNG stores the most significant byte first
	if(isu16Format(image.getFormat())) png_set_swap(png);
	size_t stride = image.getStride(0, 1);
	rows = new(std::nothrow) png_bytep[height];
	if(rows == nullptr) png_error(png, "out of memory");
	uint8_t *data = const_cast<uint8_t*>(image.getData());
	for(uint32_t y = 0; y < height; y++) rows[y] = data + stride * y;
	png_write_image(png, rows);
	delete[] rows;
	rows = nullptr;
	png_write_end(png, info);
	png_destroy_write_struct(&png, &info);
	return true;
}

} // namespace Velk
