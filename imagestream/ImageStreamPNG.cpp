// PNG reading and writing through libpng's classic interface, recovering from its errors with setjmp.
#include "imagestream/ImageStreamPNG.h"

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <png.h>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Deflate can't expand one input byte into more than this many output bytes.
static constexpr uint64_t MaxDeflateRatio = 1032;
static constexpr const char *ChunkTooLarge = "chunk data is too large";

// What libpng holds during one read, within what the load limit leaves beside the image; a request past it fails
// in libpng as if memory had run out.
class PNGMemory {
public:
	// the image's bytes and those of the reader's own buffers beside libpng's
	void setImage(uint64_t image, uint64_t other) {
		limit = ImageStream::getDecoderLimit(image);
		limit = (limit > other) ? limit - other : 0;
	}
	void *allocate(size_t size) {
		if(limit < Header || size > limit - Header || held + Header + size > limit) return nullptr;
		uint8_t *block = static_cast<uint8_t*>(malloc(Header + size));
		if(block == nullptr) return nullptr;
		memcpy(block, &size, sizeof(size));
		held += Header + size;
		return block + Header;
	}
	void release(void *data) {
		if(data == nullptr) return;
		uint8_t *block = static_cast<uint8_t*>(data) - Header;
		size_t size = 0;
		memcpy(&size, block, sizeof(size));
		held -= Header + size;
		free(block);
	}

private:
	// the size in front of each block, kept at malloc's alignment
	static constexpr size_t Header = 16;
	uint64_t limit = ImageStream::getDecoderLimit(0), held = 0;
};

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

png_voidp ImageStreamPNG::malloc_fn(png_structp png, png_alloc_size_t size) {
	return static_cast<PNGMemory*>(png_get_mem_ptr(png))->allocate(size);
}

void ImageStreamPNG::free_fn(png_structp png, png_voidp data) {
	static_cast<PNGMemory*>(png_get_mem_ptr(png))->release(data);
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

// The format a header loads as, after the transforms create sets: small depths and palettes expand to 8 bits,
// a tRNS chunk to an alpha channel; FormatUnknown for what PNG doesn't define.
static Format get_format(int depth, int color, bool transparency) {
	bool wide = (depth == 16);
	if(depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return FormatUnknown;
	switch(color) {
		case PNG_COLOR_TYPE_GRAY: return transparency ? (wide ? FormatRGu16n : FormatRGu8n) : (wide ? FormatRu16n : FormatRu8n);
		case PNG_COLOR_TYPE_RGB: return transparency ? (wide ? FormatRGBAu16n : FormatRGBAu8n) : (wide ? FormatRGBu16n : FormatRGBu8n);
		case PNG_COLOR_TYPE_PALETTE: return wide ? FormatUnknown : (transparency ? FormatRGBAu8n : FormatRGBu8n);
		case PNG_COLOR_TYPE_GRAY_ALPHA: return (depth < 8) ? FormatUnknown : (wide ? FormatRGu16n : FormatRGu8n);
		case PNG_COLOR_TYPE_RGB_ALPHA: return (depth < 8) ? FormatUnknown : (wide ? FormatRGBAu16n : FormatRGBAu8n);
		default: return FormatUnknown;
	}
}

bool ImageStreamPNG::create(png_structp png, png_infop info, Stream &stream, Image &image, Image::Flags flags) {
	png_uint_32 width = 0, height = 0;
	int depth = 0, color = 0, interlace = 0;
	png_read_info(png, info);
	if(png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr) == 0) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): can't get image header\n");
		return false;
	}
	bool transparency = (png_get_valid(png, info, PNG_INFO_tRNS) != 0);
	Format format = get_format(depth, color, transparency);
	if(format == FormatUnknown) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): unsupported format %d %d\n", depth, color);
		return false;
	}
	// a header is all info reports: libpng's row buffers are sized for the pixels, which it never reads
	if((flags & Image::FlagInfo) != 0) return createImage(image, Image::Type2D, format, Size(width, height, 1), 1, false, flags, "ImageStreamPNG::create()");
	// a header may claim more pixels than the rest of a stream of known size can inflate to
	uint64_t remaining = getRemaining(stream);
	uint64_t packed = (uint64_t)height * ((uint64_t)png_get_rowbytes(png, info) + 1);
	if(packed / MaxDeflateRatio > remaining) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): can't read %ux%u image from %llu bytes\n", (uint32_t)width, (uint32_t)height, (unsigned long long)remaining);
		return false;
	}
	// the image, the row table and libpng's two rows of the expanded pixels, before libpng takes any of them
	Image probe;
	if(!probe.create(Image::Type2D, format, Size(width, height, 1), 1, false, Image::FlagInfo) || !checkImage(probe, "ImageStreamPNG::create()")) return false;
	uint64_t row = (uint64_t)width * getFormatPixelSize(format);
	uint64_t table = (uint64_t)height * sizeof(png_bytep);
	uint64_t rows = 2 * (row + 2 * getFormatPixelSize(format) + 64);
	if(!checkDecoder(probe.getDataSize(1), table + rows, "ImageStreamPNG::create()")) return false;
	static_cast<PNGMemory*>(png_get_mem_ptr(png))->setImage(probe.getDataSize(1), table);
	if(depth == 16) png_set_swap(png);
	if(depth < 8) png_set_expand(png);
	if(color == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
	if(interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
	if(transparency) png_set_expand(png);
	png_read_update_info(png, info);
	if(png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr) == 0) {
		Log::printf(Log::Error, "ImageStreamPNG::create(): can't get image header\n");
		return false;
	}
	// what libpng makes must be what the header promised, for info reports it
	if(get_format(depth, color, false) != format) {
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
	// lives beside the libpng structures, which free through it
	PNGMemory memory;
	png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, error_fn, warning_fn, &memory, malloc_fn, free_fn);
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
	// the image needs the header, palette, transparency and pixels alone: every other chunk (text, colour profile,
	// Exif ...) is passed over with its CRC checked, so none is inflated or held for a picture that doesn't keep it
	png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
	// no chunk may claim more than the load limit, nor more than the rest of a stream of known size inflates to;
	// sizes go as far as the format allows, the image itself being bounded the same way
	uint64_t chunk_max = getLoadLimit(), remaining = getRemaining(stream);
	if(remaining < chunk_max / MaxDeflateRatio) chunk_max = remaining * MaxDeflateRatio;
	png_set_chunk_malloc_max(png, (png_alloc_size_t)((chunk_max != 0) ? chunk_max : 1));
	// every pixel takes a byte at least once expanded; info reports whatever a header claims
	uint64_t side = pixels ? getLoadLimit() : PNG_UINT_31_MAX;
	if(side > PNG_UINT_31_MAX) side = PNG_UINT_31_MAX;
	png_set_user_limits(png, (png_uint_32)((side != 0) ? side : 1), (png_uint_32)((side != 0) ? side : 1));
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
