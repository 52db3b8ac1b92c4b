// Reading and writing SGI image files; all numbers in the file are big-endian and rows run bottom up.
#include "imagestream/ImageStreamSGI.h"

#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

static constexpr size_t HeaderSize = 512;

static uint32_t get_u16(const uint8_t *src) {
	return (uint32_t)(src[0] << 8) | src[1];
}

static uint32_t get_u32(const uint8_t *src) {
	return ((uint32_t)src[0] << 24) | ((uint32_t)src[1] << 16) | ((uint32_t)src[2] << 8) | src[3];
}

static void set_u16(uint8_t *dest, uint32_t value) {
	dest[0] = (uint8_t)(value >> 8);
	dest[1] = (uint8_t)value;
}

static void set_u32(uint8_t *dest, uint32_t value) {
	set_u16(dest, value >> 16);
	set_u16(dest + 2, value);
}

ImageStreamSGI::ImageStreamSGI() : ImageStream(FlagLoad | FlagSave, { "sgi", "bw", "la", "rgb", "rgba" }, { 0x0100da01u, 0x0200da01u, 0x0101da01u, 0x0201da01u }) {
}

bool ImageStreamSGI::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	// Rows are the channel count less one (zsize 1 to 4) and columns the bytes per sample less one
	// (bpc 1 or 2), so zsize 3 with bpc 2 gives FormatRGBu16n; the range check below keeps both
	// indices inside the table.
	static const Format channel_formats[4][2] = {
		{ FormatRu8n, FormatRu16n }, { FormatRGu8n, FormatRGu16n }, { FormatRGBu8n, FormatRGBu16n }, { FormatRGBAu8n, FormatRGBAu16n },
	};
	bool status = true;
	// Only the two magic bytes come through the stream's own 16-bit read; every later header field
	// is taken from a byte array with the big-endian helpers above.
	header.magic = stream.readu16(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamSGI::create(): can't read magic\n");
		return false;
	}
	if(header.magic != 0xda01) {
		Log::printf(Log::Error, "ImageStreamSGI::create(): invalid magic 0x%04x\n", header.magic);
		return false;
	}
	// Together with the magic these 106 bytes cover file bytes 0 to 107: storage and bpc are
	// single bytes, then dimension, xsize, ysize and zsize as 16-bit values, min, max and reserved
	// as 32-bit values at 10, 14 and 18, the 80-byte name at 22, and colormap at 102; the rest of
	// the 512-byte header is skipped by load().
	uint8_t bytes[106];
	if(stream.read(bytes, sizeof(bytes)) != sizeof(bytes)) {
		Log::printe(Log::Error, "ImageStreamSGI::create(): can't read header\n");
		return false;
	}
	header.storage = bytes[0];
	header.bpc = bytes[1];
	header.dimension = get_u16(bytes + 2);
	header.xsize = get_u16(bytes + 4);
	header.ysize = get_u16(bytes + 6);
	header.zsize = get_u16(bytes + 8);
	header.min_value = get_u32(bytes + 10);
	header.max_value = get_u32(bytes + 14);
	header.reserved = get_u32(bytes + 18);
	memcpy(header.name, bytes + 22, sizeof(header.name));
	header.colormap = get_u32(bytes + 102);
	// Both ranges are needed before the channel_formats lookup at the end, which indexes with
	// zsize - 1 and bpc - 1.
	if(header.zsize < 1 || header.zsize > 4 || header.bpc < 1 || header.bpc > 2) {
		Log::printf(Log::Error, "ImageStreamSGI::create(): unsupported format %u %u\n", header.bpc, header.zsize);
		return false;
	}
	// Storage 0 is read as verbatim rows and 1 as run-length rows in load(); any other value has
	// no decoder.
	if(header.storage >= 2) {
		Log::printf(Log::Error, "ImageStreamSGI::create(): unsupported storage %u\n", header.storage);
		return false;
	}
	// Only a real load checks the claim; info() passes FlagInfo and reads nothing past the header.
	if((flags & Image::FlagInfo) == 0) {
		// verbatim samples, or the two row tables of a run-length file, must fit in the stream
		uint64_t rows = (uint64_t)header.ysize * header.zsize;
		// Worked example: a 64x32 RGB file of 8-bit samples has 96 rows, so verbatim data needs 96
		// * 64 * 1 = 6144 bytes, while a run-length file needs at least the 96 * 8 = 768 bytes of
		// its offset and size tables.
		uint64_t least = (header.storage == 0) ? rows * header.xsize * header.bpc : rows * 8;
		// the data follows the header, wherever the header was read up to
		uint64_t remaining = getRemaining(stream), skipped = (stream.tell() < HeaderSize) ? HeaderSize - stream.tell() : 0;
		// An all-ones remaining means the stream can't tell its size and is kept as is so that the
		// check passes; otherwise the skipped header bytes are taken off, clamping at zero instead
		// of wrapping.
		remaining = (remaining == ~(uint64_t)0) ? remaining : (remaining > skipped) ? remaining - skipped : 0;
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamSGI::create(): can't read %ux%u image from %llu bytes\n", header.xsize, header.ysize, (unsigned long long)remaining);
			return false;
		}
	}
	// A zero width or height is refused even in info mode, after the stream check, so a short
	// stream reports its size error first.
	if(header.xsize == 0 || header.ysize == 0) {
		Log::printf(Log::Error, "ImageStreamSGI::create(): invalid image size %ux%u\n", header.xsize, header.ysize);
		return false;
	}
	return createImage(image, Image::Type2D, channel_formats[header.zsize - 1][header.bpc - 1], Size(header.xsize, header.ysize, 1), 1, false, flags, "ImageStreamSGI::create()");
}

bool ImageStreamSGI::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamSGI::info(): can't create image\n");
		return false;
	}
	return true;
}

// Decodes one run-length row of one channel into every channels-th sample of dest.
static bool read_row(Stream &stream, uint8_t *dest, uint32_t width, uint32_t bpc, uint32_t channels) {
	// Samples of one channel lie step bytes apart in the interleaved image, for example 6 bytes
	// for RGB of 16-bit samples.
	size_t step = (size_t)bpc * channels;
	uint32_t x = 0;
	uint8_t value[2] = {};
	while(x < width) {
		uint8_t control[2] = {};
		// The control word is as wide as a sample: one byte in 8-bit files, a big-endian 16-bit
		// value in 16-bit ones, of which only the low byte's bits are used.
		if(stream.read(control, bpc) != bpc) {
			Log::printe(Log::Error, "ImageStreamSGI::load(): can't read run-length data\n");
			return false;
		}
		uint32_t code = (bpc == 2) ? get_u16(control) : control[0];
		uint32_t count = code & 0x7f;
		// A count of zero is the row's end code.
		if(count == 0) {
			// a row that ends early is black past its end code, never left as the block held it
			for(uint8_t *sample = dest + step * x; x < width; x++, sample += step) memset(sample, 0, bpc);
			break;
		}
		// Since x < width here, width - x never wraps, and a packet longer than the rest of the
		// row is refused before anything past the row is written.
		if(count > width - x) {
			Log::printf(Log::Error, "ImageStreamSGI::load(): invalid run-length data\n");
			return false;
		}
		// With bit 0x80 set each of the count samples is read from the stream; otherwise one value
		// is read at i == 0 and repeated, which is why value lives outside the packet loop; for
		// example code 0x83 reads three samples and code 0x05 repeats one sample five times.
		bool literal = (code & 0x80) != 0;
		for(uint32_t i = 0; i < count; i++, x++) {
			if((literal || i == 0) && stream.read(value, bpc) != bpc) {
				Log::printe(Log::Error, "ImageStreamSGI::load(): can't read run-length data\n");
				return false;
			}
			uint8_t *sample = dest + step * x;
			// samples are held little-endian
			if(bpc == 2) {
				sample[0] = value[1];
				sample[1] = value[0];
			} else {
				sample[0] = value[0];
			}
		}
	}
	return true;
}

bool ImageStreamSGI::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	// FlagNoClear is enough because both paths below write every sample of every row: verbatim
	// rows are full, and a run-length row either reaches its width or is zero-filled after its end
	// code.
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamSGI::load(): can't create image\n");
		return false;
	}
	// Pixel data or the run-length tables start at byte 512, past the part of the header that
	// create() left unread.
	if(!stream.seek(HeaderSize)) {
		Log::printe(Log::Error, "ImageStreamSGI::load(): can't skip header\n");
		return false;
	}
	uint32_t width = image.getWidth(), height = image.getHeight();
	uint32_t channels = getFormatComponents(image.getFormat());
	// Bytes per channel come from the created format, for example 6 / 3 = 2 for FormatRGBu16n,
	// matching the header's bpc.
	uint32_t bpc = getFormatPixelSize(image.getFormat()) / channels;
	size_t stride = image.getStride(0, 1);
	uint8_t *data = image.getData();
	// Verbatim files store whole planes: every row of channel 0, then every row of channel 1, each
	// plane from the bottom row up.
	if(header.storage == 0) {
		size_t row_size = (size_t)width * bpc;
		Array<uint8_t> row;
		// The row buffer counts against the load limit together with the image before it is
		// allocated.
		if(!checkDecoder(image.getDataSize(1), row_size, "ImageStreamSGI::load()") || !row.resize((uint32_t)row_size)) return false;
		for(uint32_t c = 0; c < channels; c++) {
			for(uint32_t y = 0; y < height; y++) {
				if(stream.read(row.get(), row_size) != row_size) {
					Log::printef(Log::Error, "ImageStreamSGI::load(): can't read %u channel\n", c);
					return false;
				}
				// File row y is image row height - 1 - y because rows run bottom up, and the
				// channel offset c * bpc places this plane's samples inside each interleaved
				// pixel.
				uint8_t *dest = data + stride * (height - 1 - y) + (size_t)c * bpc;
				for(uint32_t x = 0; x < width; x++, dest += (size_t)channels * bpc) {
					const uint8_t *src = row.get() + (size_t)x * bpc;
					if(bpc == 2) {
						// File samples are big-endian; the image keeps them little-endian, as
						// read_row does.
						dest[0] = src[1];
						dest[1] = src[0];
					} else {
						dest[0] = src[0];
					}
				}
			}
		}
		return true;
	}

	// the row offsets and one table read at a time count with the image against the load limit
	uint32_t rows = height * channels;
	// Each row and channel has one 4-byte entry in the offset table and one in the size table,
	// hence 8 bytes per row.
	if(!checkDecoder(image.getDataSize(1), (uint64_t)rows * 8, "ImageStreamSGI::load()")) return false;
	Array<uint8_t> table;
	// One buffer of rows * 4 bytes serves both tables in turn; only the decoded offsets are kept.
	if(!table.resize(rows * 4)) return false;
	Array<uint32_t> offsets;
	if(!offsets.resize(rows)) return false;
	if(stream.read(table.get(), (size_t)rows * 4) != (size_t)rows * 4) {
		Log::printe(Log::Error, "ImageStreamSGI::load(): can't read scanline offsets\n");
		return false;
	}
	// Table entry c * height + y is row y of channel c, the same channel-major order as verbatim
	// planes.
	for(uint32_t i = 0; i < rows; i++) offsets[i] = get_u32(table.get() + i * 4);
	// the row sizes are not needed: each row ends by its own end code or its width
	if(stream.read(table.get(), (size_t)rows * 4) != (size_t)rows * 4) {
		Log::printe(Log::Error, "ImageStreamSGI::load(): can't read scanline sizes\n");
		return false;
	}
	for(uint32_t y = 0; y < height; y++) {
		for(uint32_t c = 0; c < channels; c++) {
			// Offsets are absolute positions in the stream, so each row is reached by its own seek
			// and the loop order doesn't have to follow the file's layout.
			if(!stream.seek(offsets[c * height + y])) {
				Log::printef(Log::Error, "ImageStreamSGI::load(): can't seek to %u %u scanline\n", y, c);
				return false;
			}
			uint8_t *dest = data + stride * (height - 1 - y) + (size_t)c * bpc;
			if(!read_row(stream, dest, width, bpc, channels)) return false;
		}
	}
	return true;
}

// One channel is written as a two-dimensional file and more channels as three-dimensional;
// normalised and plain integer formats of the same width share a layout because the bytes are
// written unchanged.
bool ImageStreamSGI::get_layout(Format format, uint32_t &dimension, uint32_t &channels) {
	switch(format) {
		case FormatRu8: case FormatRu8n: case FormatRu16: case FormatRu16n: dimension = 2; channels = 1; return true;
		case FormatRGu8: case FormatRGu8n: case FormatRGu16: case FormatRGu16n: dimension = 3; channels = 2; return true;
		case FormatRGBu8: case FormatRGBu8n: case FormatRGBu16: case FormatRGBu16n: dimension = 3; channels = 3; return true;
		case FormatRGBAu8: case FormatRGBAu8n: case FormatRGBAu16: case FormatRGBAu16n: dimension = 3; channels = 4; return true;
		default: return false;
	}
}

bool ImageStreamSGI::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	uint32_t dimension = 0, channels = 0;
	if(!get_layout(image.getFormat(), dimension, channels)) {
		Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// the header holds 16-bit sizes, and a header without pixels has nothing to write
	if(image.getWidth() > 0xffff || image.getHeight() > 0xffff) {
		Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s image\n", image.getDescription().get());
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamSGI::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

// Files are always written verbatim (storage 0), so the run-length path of load() is never needed
// to read them back.
bool ImageStreamSGI::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	uint32_t dimension = 0, channels = 0;
	get_layout(image.getFormat(), dimension, channels);
	uint32_t width = image.getWidth(), height = image.getHeight();
	// Bytes per channel, for example 4 / 4 = 1 for FormatRGBAu8n.
	uint32_t bpc = getFormatPixelSize(image.getFormat()) / channels;
	// The header starts zeroed, which leaves the minimum value, the name and the colormap field at
	// zero.
	uint8_t header[HeaderSize] = {};
	// The header bytes follow the same offsets create() reads: magic at 0, storage at 2, bpc at 3,
	// dimension at 4, the three sizes at 6, 8 and 10, and the maximum at 16; 474 is 0x01da, so the
	// magic goes out as the bytes 0x01, 0xda.
	set_u16(header, 474);
	header[2] = 0;
	header[3] = (uint8_t)bpc;
	set_u16(header + 4, dimension);
	set_u16(header + 6, width);
	set_u16(header + 8, height);
	set_u16(header + 10, channels);
	// The maximum sample value is the largest that a sample of the written width holds.
	set_u32(header + 16, (bpc == 2) ? 65535 : 255);
	if(stream.write(header, sizeof(header)) != sizeof(header)) {
		Log::printe(Log::Error, "ImageStreamSGI::save(): can't write header\n");
		return false;
	}
	size_t stride = image.getStride(0, 1), row_size = (size_t)width * bpc;
	const uint8_t *data = image.getData();
	Array<uint8_t> row;
	if(!row.resize((uint32_t)row_size)) return false;
	// Planes go out channel by channel and each from the bottom image row up, the layout load()
	// reads verbatim files in.
	for(uint32_t c = 0; c < channels; c++) {
		for(uint32_t y = 0; y < height; y++) {
			const uint8_t *src = data + stride * (height - 1 - y) + (size_t)c * bpc;
			for(uint32_t x = 0; x < width; x++, src += (size_t)channels * bpc) {
				uint8_t *dest = row.get() + (size_t)x * bpc;
				if(bpc == 2) {
					// The image's little-endian samples are turned big-endian for the file.
					dest[0] = src[1];
					dest[1] = src[0];
				} else {
					dest[0] = src[0];
				}
			}
			if(stream.write(row.get(), row_size) != row_size) {
				Log::printef(Log::Error, "ImageStreamSGI::save(): can't write %u channel\n", c);
				return false;
			}
		}
	}
	return true;
}

} // namespace Velk
