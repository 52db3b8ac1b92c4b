// Reading and writing Windows bitmaps.
#include "imagestream/ImageStreamBMP.h"

#include <cstring>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

static constexpr uint32_t Magic = 0x4d42;	// "BM"
static constexpr uint32_t FileHeaderSize = 14;
static constexpr uint32_t InfoHeaderSize = 40;
static constexpr uint32_t MaskHeaderSize = 56;
static constexpr uint32_t V4HeaderSize = 108;
// longest run of one RLE8 packet
static constexpr uint64_t MaxRun = 255;
// pixel values index at most this many colour-map entries
static constexpr uint32_t MaxColors = 256;

ImageStreamBMP::ImageStreamBMP() : ImageStream(FlagLoad | FlagSave, "bmp") {
}

uint32_t ImageStreamBMP::get_component(uint32_t mask, uint32_t position) {
	switch(mask) {
		case 0xffu: return 0;
		case 0xff00u: return 1;
		case 0xff0000u: return 2;
		case 0xff000000u: return 3;
		default: return position;
	}
}

// Channels are read as whole bytes of the pixel: a mask that selects other bits (10-bit channels, a 2-bit alpha)
// would be read as the wrong bits, and masks sharing bits give no one channel those bits. A zero mask takes the
// channel's default byte, and a zero alpha mask gives no alpha.
bool ImageStreamBMP::check_masks(const Header &header) {
	const uint32_t masks[4] = { header.red_mask, header.green_mask, header.blue_mask, header.alpha_mask };
	uint32_t used = 0;
	bool overlap = false, whole = true;
	for(uint32_t mask : masks) {
		if(mask == 0) continue;
		whole = whole && (mask == 0xffu || mask == 0xff00u || mask == 0xff0000u || mask == 0xff000000u);
		overlap = overlap || (used & mask) != 0;
		used |= mask;
	}
	if(whole && !overlap) return true;
	Log::printf(Log::Error, "ImageStreamBMP::create(): %s bitfield masks 0x%08x 0x%08x 0x%08x 0x%08x\n", overlap ? "overlapping" : "unsupported",
		masks[0], masks[1], masks[2], masks[3]);
	return false;
}

static uint64_t get_stride(uint32_t bit_count, uint32_t width) {
	return ((uint64_t)bit_count * width + 31) / 32 * 4;
}

static uint32_t get_abs(int32_t value) {
	return (value < 0) ? (uint32_t)(-(int64_t)value) : (uint32_t)value;
}

// bytes of the info header and of the masks that follow a short one
static uint64_t get_header_bytes(const ImageStreamBMP::Header &header) {
	if(header.compression == ImageStreamBMP::CompressionBitFields && header.bit_count == 32 && header.header_size < InfoHeaderSize + 12) return InfoHeaderSize + 12;
	return header.header_size;
}

bool ImageStreamBMP::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	bool status = true;
	header.magic = stream.readu16(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamBMP::create(): can't read magic\n");
		return false;
	}
	if(header.magic != Magic) {
		Log::printf(Log::Error, "ImageStreamBMP::create(): invalid magic 0x%04x\n", header.magic);
		return false;
	}
	header.file_size = stream.readu32(&status);
	header.reserved = stream.readu32(&status);
	header.offset = stream.readu32(&status);
	header.header_size = stream.readu32(&status);
	header.width = stream.readi32(&status);
	header.height = stream.readi32(&status);
	header.planes = stream.readu16(&status);
	header.bit_count = stream.readu16(&status);
	header.compression = stream.readu32(&status);
	header.image_size = stream.readu32(&status);
	header.x_pixels = stream.readi32(&status);
	header.y_pixels = stream.readi32(&status);
	header.colors_used = stream.readu32(&status);
	header.colors_important = stream.readu32(&status);
	uint32_t header_read = InfoHeaderSize;
	if(status && header.header_size >= MaskHeaderSize) {
		header.red_mask = stream.readu32(&status);
		header.green_mask = stream.readu32(&status);
		header.blue_mask = stream.readu32(&status);
		header.alpha_mask = stream.readu32(&status);
		header_read = MaskHeaderSize;
	} else if(status && header.compression == CompressionBitFields && header.bit_count == 32) {
		// shorter headers keep the red, green and blue masks of the 32-bit pixels after their fixed fields: inside a
		// 52-byte header, right after a 40-byte one
		header.red_mask = stream.readu32(&status);
		header.green_mask = stream.readu32(&status);
		header.blue_mask = stream.readu32(&status);
		header.alpha_mask = 0;
		header_read = InfoHeaderSize + 12;
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamBMP::create(): can't read header\n");
		return false;
	}
	// a shorter header has other fields in these places
	if(header.header_size < InfoHeaderSize) {
		Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported header size %u\n", header.header_size);
		return false;
	}
	if(header.header_size > header_read && !stream.seekCur((ssize_t)(header.header_size - header_read))) {
		Log::printe(Log::Error, "ImageStreamBMP::create(): can't skip header\n");
		return false;
	}
	if(header.planes != 1) {
		Log::printf(Log::Error, "ImageStreamBMP::create(): invalid number of planes %u\n", header.planes);
		return false;
	}

	// the colour map, of which no more entries are kept than pixel values can reach
	header.colormap_alpha = false;
	header.colormap_entries = 0;
	if(header.compression == CompressionRLE8 || (header.compression == CompressionRGB && header.bit_count < 16)) {
		uint32_t entries = header.colors_used;
		if(entries == 0) {
			if(header.bit_count == 1) entries = 2;
			else if(header.bit_count == 4) entries = 16;
			else if(header.bit_count == 8) entries = 256;
			else {
				Log::printf(Log::Error, "ImageStreamBMP::create(): invalid rgb bit count %u\n", header.bit_count);
				return false;
			}
		}
		if(entries > MaxColors) entries = MaxColors;
		if(!header.colormap.resize(MaxColors * 4)) return false;
		memset(header.colormap.get(), 0, MaxColors * 4);
		if(stream.read(header.colormap.get(), entries * 4) != entries * 4) {
			Log::printe(Log::Error, "ImageStreamBMP::create(): can't read colormap\n");
			return false;
		}
		header.colormap_entries = entries;
		// the fourth byte of an entry is reserved: it is alpha only when a V4 or V5 header gives an alpha mask,
		// and even then a map whose fourth bytes are all 0 or all 255 is opaque
		bool zero = true, opaque = true;
		for(uint32_t i = 0; i < entries; i++) {
			uint8_t alpha = header.colormap[i * 4 + 3];
			zero = zero && alpha == 0;
			opaque = opaque && alpha == 255;
		}
		header.colormap_alpha = header.header_size >= V4HeaderSize && header.alpha_mask != 0 && !zero && !opaque;
	}

	Format format = FormatUnknown;
	if(header.compression == CompressionBitFields) {
		if(header.bit_count != 32) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported bitfield bit count %u\n", header.bit_count);
			return false;
		}
		if(!check_masks(header)) return false;
		format = (header.alpha_mask != 0) ? FormatRGBAu8n : FormatRGBu8n;
	} else if(header.compression == CompressionRLE8) {
		if(header.bit_count != 8) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported rle8 bit count %u\n", header.bit_count);
			return false;
		}
	} else if(header.compression == CompressionRGB) {
		uint32_t bits = header.bit_count;
		if(bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported rgb bit count %u\n", bits);
			return false;
		}
		if(bits == 24) format = FormatRGBu8n;
		else if(bits == 32) format = FormatRGBAu8n;
	} else {
		Log::printf(Log::Error, "ImageStreamBMP::create(): unsupported compression %u\n", header.compression);
		return false;
	}
	if(header.colormap_entries != 0) format = header.colormap_alpha ? FormatRGBAu8n : FormatRGBu8n;

	uint32_t width = get_abs(header.width), height = get_abs(header.height);
	// an icon's bitmap claims twice its rows but holds one colour row and one smaller mask row for each, so a
	// file size that ends the data in the second half of the rows is taken; the rows past it are zero
	uint64_t consumed = (uint64_t)FileHeaderSize + get_header_bytes(header) + header.colormap_entries * 4;
	if(consumed < header.offset) consumed = header.offset;
	uint64_t stride = get_stride(header.bit_count, (width > 0) ? width : 1), rows = (height > 0) ? height : 1;
	uint64_t declared = (header.file_size > consumed) ? header.file_size - consumed : 0;
	if(__builtin_mul_overflow(stride, rows, &header.data_size)) header.data_size = ~(uint64_t)0;
	if(declared < header.data_size && declared >= stride * ((rows + 1) / 2)) header.data_size = declared;
	if((flags & Image::FlagInfo) == 0) {
		// plain rows must fit in the stream; run-length rows take at least two bytes for a run of 255 pixels
		uint64_t least = header.data_size;
		if(header.compression == CompressionRLE8) least = least / MaxRun * 2;
		// the data starts at its offset, past what is read so far
		uint64_t remaining = getRemaining(stream), skipped = (header.offset > stream.tell()) ? header.offset - stream.tell() : 0;
		remaining = (remaining == ~(uint64_t)0) ? remaining : (remaining > skipped) ? remaining - skipped : 0;
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamBMP::create(): can't read %ux%u image from %llu bytes\n", width, height, (unsigned long long)remaining);
			return false;
		}
	}
	if(width == 0 || height == 0) {
		Log::printf(Log::Error, "ImageStreamBMP::create(): invalid image size %ux%u\n", width, height);
		return false;
	}
	return createImage(image, Image::Type2D, format, Size(width, height, 1), 1, false, flags, "ImageStreamBMP::create()");
}

bool ImageStreamBMP::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamBMP::info(): can't create image\n");
		return false;
	}
	return true;
}

bool ImageStreamBMP::read_rle8(Stream &stream, Array<uint8_t> &data, size_t stride, uint32_t height, uint64_t image_size) {
	// the indices of every row count with the image against the load limit
	size_t size = 0;
	if(__builtin_mul_overflow(stride, (size_t)height, &size) || size > Array<uint8_t>::MaxSize || !checkDecoder(image_size, size, "ImageStreamBMP::load()") || !data.resize((uint32_t)size)) {
		Log::printf(Log::Error, "ImageStreamBMP::load(): can't read run-length data\n");
		return false;
	}
	memset(data.get(), 0, size);
	uint8_t *dest = data.get();
	// a line end goes to the start of the row after the one the line began in, also when the line filled its row
	size_t position = 0, line = 0;
	uint8_t pair[2], bytes[256];
	while(true) {
		if(stream.read(pair, 2) != 2) {
			Log::printe(Log::Error, "ImageStreamBMP::load(): can't read run-length data\n");
			return false;
		}
		if(pair[0] != 0) {
			for(uint32_t i = 0; i < pair[0] && position < size; i++) dest[position++] = pair[1];
			continue;
		}
		if(pair[1] == 0) {
			line++;
			position = line * stride;
		} else if(pair[1] == 1) {
			break;
		} else if(pair[1] == 2) {
			if(stream.read(bytes, 2) != 2) {
				Log::printe(Log::Error, "ImageStreamBMP::load(): can't read run-length data\n");
				return false;
			}
			line += bytes[1];
			position += bytes[0] + (size_t)bytes[1] * stride;
		} else {
			uint32_t count = pair[1] + (pair[1] & 1);
			if(stream.read(bytes, count) != count) {
				Log::printe(Log::Error, "ImageStreamBMP::load(): can't read run-length data\n");
				return false;
			}
			for(uint32_t i = 0; i < pair[1] && position < size; i++) dest[position++] = bytes[i];
		}
		if(position > size) {
			Log::printf(Log::Error, "ImageStreamBMP::load(): invalid run-length data\n");
			return false;
		}
	}
	return true;
}

bool ImageStreamBMP::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamBMP::load(): can't create image\n");
		return false;
	}
	uint64_t consumed = (uint64_t)FileHeaderSize + get_header_bytes(header) + header.colormap_entries * 4;
	if(consumed < header.offset && !stream.seekCur((ssize_t)(header.offset - consumed))) {
		Log::printe(Log::Error, "ImageStreamBMP::load(): can't skip header\n");
		return false;
	}
	uint32_t width = image.getWidth(), height = image.getHeight();
	uint32_t bits = header.bit_count;
	uint64_t stride = get_stride(bits, width);
	Array<uint8_t> data;
	bool rle = (header.compression == CompressionRLE8);
	if(rle) {
		if(!read_rle8(stream, data, stride, height, image.getDataSize(1))) return false;
	} else if(stride > Array<uint8_t>::MaxSize || !checkDecoder(image.getDataSize(1), stride, "ImageStreamBMP::load()") || !data.resize((uint32_t)stride)) {
		Log::printf(Log::Error, "ImageStreamBMP::load(): can't read image data\n");
		return false;
	}

	// masks place the channels under bit fields alone: a V4 or V5 header keeps them filled under plain data too, whose
	// pixels stay blue, green, red and the fourth byte; 24-bit pixels have no fourth byte for a mask to select
	bool masks = (bits == 32 && header.compression == CompressionBitFields);
	uint32_t red = get_component(masks ? header.red_mask : 0, 2);
	uint32_t green = get_component(masks ? header.green_mask : 0, 1);
	uint32_t blue = get_component(masks ? header.blue_mask : 0, 0);
	uint32_t alpha = get_component(masks ? header.alpha_mask : 0, 3);
	const uint8_t *colormap = header.colormap.get();
	uint32_t channels = getFormatComponents(image.getFormat());
	size_t image_stride = image.getStride(0, 1);
	uint64_t left = header.data_size;
	// 32-bit pixels without bit fields whose fourth bytes are all 0 have no alpha
	bool fourth = (bits == 32 && header.compression == CompressionRGB);
	uint8_t any_alpha = 0;
	for(uint32_t y = 0; y < height; y++) {
		const uint8_t *src = data.get();
		if(rle) {
			src += stride * y;
		} else {
			size_t size = (left < stride) ? (size_t)left : stride;
			if(stream.read(data.get(), size) != size) {
				Log::printe(Log::Error, "ImageStreamBMP::load(): can't read image data\n");
				return false;
			}
			memset(data.get() + size, 0, stride - size);
			left -= size;
		}
		uint8_t *dest = image.getData() + image_stride * y;
		for(uint32_t x = 0; x < width; x++, dest += channels) {
			const uint8_t *pixel = src + (size_t)x * (bits / 8);
			if(bits < 16) {
				uint32_t index = 0;
				if(bits == 1) index = (src[x >> 3] >> (7 - (x & 7))) & 1;
				else if(bits == 4) index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
				else index = src[x];
				pixel = colormap + index * 4;
			}
			dest[0] = pixel[red];
			dest[1] = pixel[green];
			dest[2] = pixel[blue];
			if(channels == 4) dest[3] = pixel[alpha];
			if(fourth) any_alpha |= pixel[alpha];
		}
	}
	if(fourth && any_alpha == 0 && channels == 4) {
		for(uint32_t y = 0; y < height; y++) {
			uint8_t *dest = image.getData() + image_stride * y;
			for(uint32_t x = 0; x < width; x++) dest[x * 4 + 3] = 255;
		}
	}
	if(header.width < 0) image.flipX();
	if(header.height > 0) image.flipY();
	return true;
}

bool ImageStreamBMP::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	Format format = image.getFormat();
	if(format != FormatRGBu8 && format != FormatRGBu8n && format != FormatRGBAu8 && format != FormatRGBAu8n) {
		Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s image\n", getFormatName(format));
		return false;
	}
	// the header holds signed 32-bit sizes and a 32-bit file size, and a header without pixels has nothing to write
	uint64_t bytes = (uint64_t)54 + (uint64_t)get_stride(getFormatPixelSize(format) * 8, image.getWidth()) * image.getHeight();
	if(image.getWidth() > 0x7fffffffu || image.getHeight() > 0x7fffffffu || bytes > 0xffffffffu) {
		Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s image\n", image.getDescription().get());
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamBMP::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamBMP::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	uint32_t channels = getFormatComponents(image.getFormat());
	uint32_t width = image.getWidth(), height = image.getHeight();
	uint32_t stride = (uint32_t)get_stride(channels * 8, width);
	bool status = stream.writeu16(Magic) && stream.writeu32(54 + stride * height) && stream.writeu32(0) && stream.writeu32(54);
	status = status && stream.writeu32(InfoHeaderSize) && stream.writei32((int32_t)width) && stream.writei32((int32_t)height);
	status = status && stream.writeu16(1) && stream.writeu16((uint16_t)(channels * 8)) && stream.writeu32(CompressionRGB);
	status = status && stream.writeu32(0) && stream.writei32(0) && stream.writei32(0) && stream.writeu32(0) && stream.writeu32(0);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamBMP::save(): can't write header\n");
		return false;
	}
	Array<uint8_t> row;
	if(!row.resize(stride)) return false;
	memset(row.get(), 0, stride);
	size_t image_stride = image.getStride(0, 1);
	for(uint32_t y = 0; y < height; y++) {
		const uint8_t *src = image.getData() + image_stride * (height - 1 - y);
		uint8_t *dest = row.get();
		for(uint32_t x = 0; x < width; x++, src += channels, dest += channels) {
			dest[0] = src[2];
			dest[1] = src[1];
			dest[2] = src[0];
			if(channels == 4) dest[3] = src[3];
		}
		if(stream.write(row.get(), stride) != stride) {
			Log::printe(Log::Error, "ImageStreamBMP::save(): can't write image data\n");
			return false;
		}
	}
	return true;
}

} // namespace Velk
