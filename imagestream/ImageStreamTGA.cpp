// Reading and writing TGA files.
#include "imagestream/ImageStreamTGA.h"

#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// A run packet of one pixel gives at most this many pixels.
static constexpr uint32_t MaxPacket = 128;

ImageStreamTGA::ImageStreamTGA() : ImageStream(FlagLoad | FlagSave, "tga") {
}

// The 18 header bytes are read at once and their 16-bit fields assembled little-endian, for
// example bytes 0x00, 0x01 give 256.
bool ImageStreamTGA::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	uint8_t bytes[18];
	if(stream.read(bytes, sizeof(bytes)) != sizeof(bytes)) {
		Log::printe(Log::Error, "ImageStreamTGA::create(): can't read header\n");
		return false;
	}
	header.id_length = bytes[0];
	header.colormap_type = bytes[1];
	header.image_type = bytes[2];
	header.colormap_index = bytes[3] | (bytes[4] << 8);
	header.colormap_length = bytes[5] | (bytes[6] << 8);
	header.colormap_size = bytes[7];
	header.x_origin = bytes[8] | (bytes[9] << 8);
	header.y_origin = bytes[10] | (bytes[11] << 8);
	header.width = bytes[12] | (bytes[13] << 8);
	header.height = bytes[14] | (bytes[15] << 8);
	header.pixel_size = bytes[16];
	header.descriptor = bytes[17];

	// Types 1, 2 and 3 are stored plainly and 9, 10 and 11 as run-length packets; colour-mapped
	// images take their format from the map entry size, not from the pixel size, and 16-bit
	// greyscale becomes two 8-bit channels.
	Format format = FormatUnknown;
	uint32_t type = header.image_type;
	if(type == 1 || type == 9) {
		if(header.colormap_size == 24) format = FormatRGBu8n;
		else if(header.colormap_size == 32) format = FormatRGBAu8n;
		else {
			Log::printf(Log::Error, "ImageStreamTGA::create(): unsupported colormap depth %u\n", header.colormap_size);
			return false;
		}
	} else if(type == 2 || type == 10) {
		if(header.pixel_size == 24) format = FormatRGBu8n;
		else if(header.pixel_size == 32) format = FormatRGBAu8n;
		else {
			Log::printf(Log::Error, "ImageStreamTGA::create(): unsupported truecolor pixel depth %u\n", header.pixel_size);
			return false;
		}
	} else if(type == 3 || type == 11) {
		if(header.pixel_size == 8) format = FormatRu8n;
		else if(header.pixel_size == 16) format = FormatRGu8n;
		else {
			Log::printf(Log::Error, "ImageStreamTGA::create(): unsupported grayscale pixel depth %u\n", header.pixel_size);
			return false;
		}
	} else {
		Log::printf(Log::Error, "ImageStreamTGA::create(): unknown data type %u\n", type);
		return false;
	}
	if((flags & Image::FlagInfo) == 0) {
		// a short stream can't hold the pixels the header claims, even packed in the longest runs
		uint64_t pixels = (uint64_t)header.width * header.height;
		// unit is the size of one stored pixel: a colour-map index of one byte for maps of up to
		// 256 entries and two bytes beyond that, otherwise the pixel size in bytes.
		uint64_t unit = (type == 1 || type == 9) ? ((header.colormap_length <= 256) ? 1 : 2) : header.pixel_size / 8;
		// Worked example: 1000 pixels of 3 bytes need 3000 bytes stored plainly, but packed they
		// need only ceil(1000 / 128) = 8 packets of 1 + 3 bytes, that is 32 bytes.
		uint64_t least = (type >= 9) ? (pixels + MaxPacket - 1) / MaxPacket * (1 + unit) : pixels * unit;
		uint64_t remaining = getRemaining(stream);
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamTGA::create(): can't read %ux%u image from %llu bytes\n", header.width, header.height, (unsigned long long)remaining);
			return false;
		}
	}
	// Zero sizes are refused after the stream check, in info mode as well.
	if(header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamTGA::create(): invalid image size %ux%u\n", header.width, header.height);
		return false;
	}
	return createImage(image, Image::Type2D, format, Size(header.width, header.height, 1), 1, false, flags, "ImageStreamTGA::create()");
}

bool ImageStreamTGA::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamTGA::info(): can't create image\n");
		return false;
	}
	return true;
}

// Each packet's control byte gives (low 7 bits + 1) pixels; below 128 that many pixels follow,
// from 128 up a single pixel follows and is repeated, so 0x02 reads 3 pixels and 0x82 reads 1
// pixel and copies it twice.
bool ImageStreamTGA::read_data(Stream &stream, uint8_t *data, size_t size, uint32_t pixel_size) {
	if(pixel_size == 0) {
		if(stream.read(data, size) != size) {
			Log::printe(Log::Error, "ImageStreamTGA::read_data(): can't read data\n");
			return false;
		}
		return true;
	}
	size_t done = 0;
	while(done < size) {
		uint8_t control = 0;
		if(stream.read(&control, 1) != 1) {
			Log::printe(Log::Error, "ImageStreamTGA::read_data(): can't read run-length data\n");
			return false;
		}
		size_t bytes = (size_t)((control & 0x7f) + 1) * pixel_size;
		// A packet that would run past size is refused, so decoding never writes outside data;
		// size is expected to be a whole number of pixels.
		if(bytes > size - done) {
			Log::printf(Log::Error, "ImageStreamTGA::read_data(): invalid run-length data\n");
			return false;
		}
		size_t read = (control < 128) ? bytes : pixel_size;
		if(stream.read(data + done, read) != read) {
			Log::printe(Log::Error, "ImageStreamTGA::read_data(): can't read run-length data\n");
			return false;
		}
		// The copies start after the bytes read, from the first pixel of this packet, so only run
		// packets copy anything.
		for(size_t i = read; i < bytes; i += pixel_size) memcpy(data + done + i, data + done, pixel_size);
		done += bytes;
	}
	return true;
}

// A colour map that a true-colour or greyscale file carries lies between the identifier and the pixels.
static bool skip_colormap(Stream &stream, const ImageStreamTGA::Header &header) {
	// Colour-map type 1 means a map is present; any other value is taken as no map.
	if(header.colormap_type != 1) return true;
	// Entry bits are rounded up to whole bytes, so 1000 entries of 15 bits take 2000 bytes.
	size_t size = (size_t)header.colormap_length * ((header.colormap_size + 7) / 8);
	if(!stream.seekCur((ssize_t)size)) {
		Log::printe(Log::Error, "ImageStreamTGA::load(): can't skip colormap\n");
		return false;
	}
	return true;
}

bool ImageStreamTGA::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	// FlagNoClear is enough because every pixel is written below, either by read_data over the
	// whole level or by the colour-map loop, which writes black for indices it can't look up.
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamTGA::load(): can't create image\n");
		return false;
	}
	// The identifier field directly follows the 18-byte header; only its length is used.
	if(!stream.seekCur((ssize_t)header.id_length)) {
		Log::printe(Log::Error, "ImageStreamTGA::load(): can't skip identifier\n");
		return false;
	}
	uint32_t type = header.image_type;
	bool packed = (type >= 9);
	uint8_t *data = image.getData();
	// Level 0 of the single layer is the whole image, since create() makes one level.
	size_t size = image.getMipmapSize(0, 1);
	uint32_t pixel_size = getFormatPixelSize(image.getFormat());
	if(type == 1 || type == 9) {
		// create() accepts only 24- and 32-bit map entries, so entries are 3 or 4 bytes.
		uint32_t entry_size = header.colormap_size / 8;
		Array<uint8_t> colormap;
		size_t map_size = (size_t)header.colormap_length * entry_size;
		if(!colormap.resize((uint32_t)map_size) || stream.read(colormap.get(), map_size) != map_size) {
			Log::printe(Log::Error, "ImageStreamTGA::load(): can't read colormap data\n");
			return false;
		}
		// The index width must match the one create() used for its size check.
		uint32_t index_size = (header.colormap_length <= 256) ? 1 : 2;
		size_t pixels = size / pixel_size;
		// the indices count with the image against the load limit
		Array<uint8_t> indices;
		// The size is compared with the array limit before it is cast to 32 bits, and the index
		// buffer counts against the load limit with the image.
		if(pixels * index_size > Array<uint8_t>::MaxSize || !checkDecoder(image.getDataSize(1), pixels * index_size, "ImageStreamTGA::load()") ||
			!indices.resize((uint32_t)(pixels * index_size)) ||
			!read_data(stream, indices.get(), pixels * index_size, packed ? index_size : 0)) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't read colormap indices\n");
			return false;
		}
		for(size_t i = 0; i < pixels; i++) {
			// Two-byte indices are little-endian.
			uint32_t index = indices[i * index_size];
			if(index_size == 2) index |= (uint32_t)indices[i * 2 + 1] << 8;
			uint8_t *dest = data + i * pixel_size;
			// an index outside the stored map gives a transparent black pixel
			if(index < header.colormap_index || index - header.colormap_index >= header.colormap_length) {
				memset(dest, 0, pixel_size);
				continue;
			}
			// Indices are relative to the first stored entry, colormap_index; for example with
			// colormap_index 16, index 20 reads stored entry 4.
			const uint8_t *src = colormap.get() + (size_t)(index - header.colormap_index) * entry_size;
			// Map entries hold blue, green, red and then alpha, so the first three bytes are
			// reversed into red, green, blue.
			dest[0] = src[2];
			dest[1] = src[1];
			dest[2] = src[0];
			if(entry_size == 4) dest[3] = src[3];
		}
	} else if(type == 2 || type == 10) {
		if(!skip_colormap(stream, header)) return false;
		if(!read_data(stream, data, size, packed ? pixel_size : 0)) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't read truecolor image\n");
			return false;
		}
		// True-colour pixels arrive blue, green, red; swapping channels 0 and 2 gives red first
		// and leaves alpha in place.
		image.swap(0, 2);
	} else {
		if(!skip_colormap(stream, header)) return false;
		if(!read_data(stream, data, size, packed ? pixel_size : 0)) {
			Log::printf(Log::Error, "ImageStreamTGA::load(): can't read grayscale image\n");
			return false;
		}
	}
	// Descriptor bit 0x10 marks rows stored right to left, and bit 0x20 clear marks rows stored
	// bottom up, so either is turned back after decoding.
	if((header.descriptor & 0x10) != 0) image.flipX();
	if((header.descriptor & 0x20) == 0) image.flipY();
	return true;
}

// Images are always written run-length encoded (type 10 or 11) with descriptor bit 0x20 set for
// top-down rows; the 8 in 0x28 gives the two-channel and four-channel layouts 8 alpha bits.
bool ImageStreamTGA::get_layout(Format format, uint32_t &type, uint32_t &depth, uint32_t &descriptor) {
	switch(format) {
		case FormatRu8: case FormatRu8n: type = 11; depth = 8; descriptor = 0x20; return true;
		case FormatRGu8: case FormatRGu8n: type = 11; depth = 16; descriptor = 0x28; return true;
		case FormatRGBu8: case FormatRGBu8n: type = 10; depth = 24; descriptor = 0x20; return true;
		case FormatRGBAu8: case FormatRGBAu8n: type = 10; depth = 32; descriptor = 0x28; return true;
		default: return false;
	}
}

// Each pass takes up to 127 pixels, writes the pixels before the first pair of equal neighbours as
// a raw packet with head run - 1, then the equal pixels from there as a run packet with head 128 +
// length - 1; for pixels A B C C C D it writes a raw packet of A B (head 1), a run of three C
// (head 130), then a raw packet of D (head 0).
bool ImageStreamTGA::write_data(Stream &stream, const uint8_t *data, size_t size, uint32_t pixel_size) {
	size_t pixels = size / pixel_size, pos = 0;
	uint8_t head = 0;
	while(pos < pixels) {
		size_t window = pixels - pos;
		if(window > 127) window = 127;
		const uint8_t *src = data + pos * pixel_size;
		// the first pair of equal neighbours within the window
		size_t run = window;
		for(size_t i = 0; i + 1 < window; i++) {
			if(memcmp(src + i * pixel_size, src + (i + 1) * pixel_size, pixel_size) == 0) {
				run = i;
				break;
			}
		}
		bool status = true;
		// run is 0 when the window starts with an equal pair; then no raw packet is written and
		// run < window guarantees a run packet, so every pass advances pos by at least one pixel.
		if(run > 0) {
			head = (uint8_t)(run - 1);
			status = (stream.write(&head, 1) == 1 && stream.write(src, run * pixel_size) == run * pixel_size);
		}
		size_t length = 0;
		// run == window means no equal pair was found and the whole window went out raw.
		if(run < window) {
			const uint8_t *first = src + run * pixel_size;
			length = 1;
			while(run + length < window && memcmp(first, first + length * pixel_size, pixel_size) == 0) length++;
			head = (uint8_t)(128 + length - 1);
			status = status && stream.write(&head, 1) == 1 && stream.write(first, pixel_size) == pixel_size;
		}
		if(!status) {
			Log::printe(Log::Error, "ImageStreamTGA::write_data(): can't write run-length data\n");
			return false;
		}
		pos += run + length;
	}
	return true;
}

bool ImageStreamTGA::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	uint32_t type = 0, depth = 0, descriptor = 0;
	if(!get_layout(image.getFormat(), type, depth, descriptor)) {
		Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// the header holds 16-bit sizes, and a header without pixels has nothing to write
	if(image.getWidth() > 0xffff || image.getHeight() > 0xffff) {
		Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s image\n", image.getDescription().get());
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamTGA::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamTGA::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	uint32_t type = 0, depth = 0, descriptor = 0;
	get_layout(image.getFormat(), type, depth, descriptor);
	uint32_t width = image.getWidth(), height = image.getHeight();
	// No identifier and no colour map are written, the origin is zero, and width, height, depth
	// and descriptor are stored at bytes 12 to 17, the 16-bit sizes little-endian.
	uint8_t bytes[18] = {
		0, 0, (uint8_t)type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
		(uint8_t)width, (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8), (uint8_t)depth, (uint8_t)descriptor,
	};
	if(stream.write(bytes, sizeof(bytes)) != sizeof(bytes)) {
		Log::printe(Log::Error, "ImageStreamTGA::save(): can't write header\n");
		return false;
	}
	// Pixel size in bytes, 1 to 4, equal to the image format's pixel size for every layout
	// get_layout accepts.
	uint32_t pixel_size = depth / 8;
	// the file holds blue, green, red
	Image swapped;
	// Only true colour needs the copy; greyscale pixels are written from the image directly.
	if(type == 10) {
		// The copy covers level 0 of layer 0, the only part written; the source image is left
		// unchanged.
		swapped.copy(image.getSlice(Slice(0, 1, 0, 1, 0, 1)));
		if(!swapped.hasData() || !swapped.swap(0, 2)) {
			Log::printf(Log::Error, "ImageStreamTGA::save(): can't write truecolor image\n");
			return false;
		}
	}
	const uint8_t *data = (type == 10) ? swapped.getData() : image.getData();
	size_t stride = image.getStride(0, 1);
	// no packet spans two rows, as readers of the format expect
	for(uint32_t y = 0; y < height; y++) {
		// Rows go out top down from the first image row, matching descriptor bit 0x20, and each
		// row is encoded on its own.
		if(!write_data(stream, data + stride * y, stride, pixel_size)) {
			Log::printf(Log::Error, (type == 10) ? "ImageStreamTGA::save(): can't write truecolor image\n" : "ImageStreamTGA::save(): can't write grayscale image\n");
			return false;
		}
	}
	return true;
}

} // namespace Velk
