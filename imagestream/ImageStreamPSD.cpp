// Reading and writing PSD files.
#include "imagestream/ImageStreamPSD.h"

#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Compared with the first 32-bit word that readu32 returns; the constructor also registers it with
// the base class.
static constexpr uint32_t Magic = 0x53504238;
// The header after the magic: version (2 bytes), reserved (6), channels (2), height (4), width
// (4), depth (2) and mode (2), giving 22 bytes.
static constexpr uint32_t HeaderSize = 22;
// Colour modes handled: grey and RGB map to channel_formats, indexed expands through the colour
// table, and multichannel puts each channel in its own layer.
static constexpr uint32_t ModeGrey = 1;
static constexpr uint32_t ModeIndexed = 2;
static constexpr uint32_t ModeRGB = 3;
static constexpr uint32_t ModeMultichannel = 7;
// Three 256-byte tables, one per colour component, each indexed by a palette entry (load reads
// offsets 0, 256 and 512).
static constexpr uint32_t ColormapSize = 768;
// the largest side the format holds; it also keeps each encoded row's length within its 16-bit count
static constexpr uint32_t MaxSide = 30000;
// a PackBits packet of two bytes gives at most this many
static constexpr uint32_t MaxPacket = 128;
// bytes of a channel decoded at a time: a whole number of samples of every depth
static constexpr size_t PieceSize = 1 << 16;

// Formats of greyscale and RGB documents by channel count and depth.
static const Format channel_formats[4][3] = {
	{ FormatRu8n, FormatRu16n, FormatRf32 },
	{ FormatRGu8n, FormatRGu16n, FormatRGf32 },
	{ FormatRGBu8n, FormatRGBu16n, FormatRGBf32 },
	{ FormatRGBAu8n, FormatRGBAu16n, FormatRGBAf32 },
};

// Registers load and save support, the "psd" extension and the magic.
ImageStreamPSD::ImageStreamPSD() : ImageStream(FlagLoad | FlagSave, "psd", Magic) {
}

// Maps a bit depth to a column of channel_formats: 8 gives 0, 16 gives 1, 32 gives 2, and any
// other depth gives 3, which create refuses with its depth < 3 test.
static uint32_t get_depth_index(uint32_t depth) {
	return (depth == 8) ? 0 : (depth == 16) ? 1 : (depth == 32) ? 2 : 3;
}

// Most significant byte first; for example bytes 01 02 with size 2 give 0x0102. Callers pass 2 or
// 4, since a larger size would shift bytes out of 32 bits.
static uint32_t read_be(const uint8_t *src, uint32_t size) {
	uint32_t ret = 0;
	for(uint32_t i = 0; i < size; i++) ret = (ret << 8) | src[i];
	return ret;
}

static bool read_be32(Stream &stream, uint32_t &value) {
	uint8_t bytes[4];
	if(stream.read(bytes, 4) != 4) return false;
	value = read_be(bytes, 4);
	return true;
}

// Writes the low size bytes of value, most significant first, and drops higher bits; for example
// 0xffff with size 2 gives ff ff.
static bool write_be(Stream &stream, uint32_t value, uint32_t size) {
	uint8_t bytes[4];
	for(uint32_t i = 0; i < size; i++) bytes[i] = (uint8_t)(value >> ((size - 1 - i) * 8));
	return stream.write(bytes, size) == size;
}

// Samples of size bytes between the file's big-endian order and memory's little-endian one.
static void swap_samples(uint8_t *data, size_t count, uint32_t size) {
	// One-byte samples have no order to change; 2- and 4-byte samples are reversed in place, so
	// the same call converts in either direction.
	if(size < 2) return;
	for(size_t i = 0; i < count; i++, data += size) {
		for(uint32_t j = 0; j < size / 2; j++) {
			uint8_t byte = data[j];
			data[j] = data[size - 1 - j];
			data[size - 1 - j] = byte;
		}
	}
}

// The fewest bytes the image data of a compression takes: raw samples fill every channel; run-length data has its
// table of row byte counts, and every 128 bytes of a channel take at least a two-byte packet.
static uint64_t get_least_data(const ImageStreamPSD::Header &header, uint32_t compression) {
	// Capping a plane at 2^40 bytes keeps the later products with the row count and channel count
	// within 64 bits. For example, a 100x10 8-bit image with 3 channels needs 3000 raw bytes;
	// run-length needs (20 + 8 * 2) * 3 = 108.
	const uint64_t most = (uint64_t)1 << 40;
	uint64_t plane = (uint64_t)header.width * header.height * (header.depth / 8);
	if(plane > most) plane = most;
	if(compression == 0) return plane * header.channels;
	return ((uint64_t)header.height * 2 + (plane + MaxPacket - 1) / MaxPacket * 2) * header.channels;
}

// Reads the magic and the 22-byte header, picks a format and layer count from mode, depth and
// channels, and creates the image. Without FlagInfo it first checks the stream's remaining length.
bool ImageStreamPSD::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	bool status = true;
	uint32_t magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamPSD::create(): can't read magic\n");
		return false;
	}
	if(magic != Magic) {
		Log::printf(Log::Error, "ImageStreamPSD::create(): invalid magic 0x%08x\n", magic);
		return false;
	}
	uint8_t bytes[HeaderSize];
	if(stream.read(bytes, HeaderSize) != HeaderSize) {
		Log::printe(Log::Error, "ImageStreamPSD::create(): can't read header\n");
		return false;
	}
	header.version = read_be(bytes, 2);
	// The reserved words are kept in the header but not checked.
	for(uint32_t i = 0; i < 3; i++) header.reserved[i] = read_be(bytes + 2 + i * 2, 2);
	header.channels = read_be(bytes + 8, 2);
	header.height = read_be(bytes + 10, 4);
	header.width = read_be(bytes + 14, 4);
	header.depth = read_be(bytes + 18, 2);
	header.mode = read_be(bytes + 20, 2);
	if(header.version != 1) {
		Log::printf(Log::Error, "ImageStreamPSD::create(): unsupported version %u\n", header.version);
		return false;
	}
	uint32_t depth = get_depth_index(header.depth);
	uint32_t channels = header.channels, layers = 1;
	Format format = FormatUnknown;
	// Grey and RGB take one to four channels as interleaved components. Indexed accepts only 8
	// bits and expands to RGB, or RGBA when a second channel holds alpha. Multichannel keeps one
	// channel per layer.
	if((header.mode == ModeGrey || header.mode == ModeRGB) && depth < 3 && channels >= 1 && channels <= 4) {
		format = channel_formats[channels - 1][depth];
	} else if(header.mode == ModeIndexed && depth == 0 && (channels == 1 || channels == 2)) {
		format = (channels == 1) ? FormatRGBu8n : FormatRGBAu8n;
	} else if(header.mode == ModeMultichannel && depth < 3 && channels >= 1) {
		format = channel_formats[0][depth];
		layers = channels;
	}
	if(format == FormatUnknown) {
		Log::printf(Log::Error, "ImageStreamPSD::create(): unsupported format %u %u %u\n", header.mode, header.depth, header.channels);
		return false;
	}
	if(header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamPSD::create(): invalid image size %ux%u\n", header.width, header.height);
		return false;
	}
	// Runs before allocation, so a short stream claiming a huge size is refused without the image
	// being created.
	if((flags & Image::FlagInfo) == 0) {
		// the compression comes after the sections: refuse sizes that neither raw nor run-length data of the
		// stream can hold
		uint64_t least = get_least_data(header, 0), packed = get_least_data(header, 1);
		// The compression is not known yet, so the smaller of the two least sizes is used; load
		// checks again once it knows the compression.
		if(packed < least) least = packed;
		uint64_t remaining = getRemaining(stream);
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamPSD::create(): can't read %ux%u image from %llu bytes\n", header.width, header.height, (unsigned long long)remaining);
			return false;
		}
	}
	return createImage(image, Image::Type2D, format, Size(header.width, header.height, 1), layers, false, flags, "ImageStreamPSD::create()");
}

bool ImageStreamPSD::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamPSD::info(): can't create image\n");
		return false;
	}
	return true;
}

// Decodes PackBits into data until size bytes are produced. State carries over between calls, so a
// packet may span pieces. A control byte n from 0 to 127 copies n + 1 literal bytes, -128 is
// skipped, and other negatives repeat the next byte 1 - n times. For example, 0xFE repeats it 3
// times.
bool ImageStreamPSD::read_packbits(Stream &stream, PackBits &state, uint8_t *data, size_t size) {
	size_t done = 0;
	while(done < size) {
		if(state.pending == 0) {
			uint8_t control = 0;
			if(stream.read(&control, 1) != 1) {
				Log::printe(Log::Error, "ImageStreamPSD::load(): can't read run-length data\n");
				return false;
			}
			int32_t n = (int8_t)control;
			if(n == -128) continue;
			size_t count = (n >= 0) ? (size_t)n + 1 : (size_t)(1 - n);
			// state.left holds the bytes still owed to the channel; a packet reaching past it is
			// refused, so decoding never writes beyond the plane or into the next channel.
			if(count > state.left) {
				Log::printf(Log::Error, "ImageStreamPSD::load(): invalid run-length data\n");
				return false;
			}
			state.left -= count;
			state.pending = (uint32_t)count;
			state.repeat = (n < 0);
			if(state.repeat && stream.read(&state.value, 1) != 1) {
				Log::printe(Log::Error, "ImageStreamPSD::load(): can't read run-length data\n");
				return false;
			}
		}
		size_t step = (state.pending < size - done) ? state.pending : size - done;
		if(state.repeat) {
			memset(data + done, state.value, step);
		} else if(stream.read(data + done, step) != step) {
			Log::printe(Log::Error, "ImageStreamPSD::load(): can't read run-length data\n");
			return false;
		}
		state.pending -= (uint32_t)step;
		done += step;
	}
	return true;
}

// Skips a section whose big-endian length comes first.
static bool skip_section(Stream &stream) {
	uint32_t length = 0;
	return read_be32(stream, length) && stream.seekCur((ssize_t)length);
}

bool ImageStreamPSD::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamPSD::load(): can't create image\n");
		return false;
	}
	// the colour table: entries past what the file holds stay black
	uint8_t colormap[ColormapSize] = {};
	uint32_t length = 0;
	bool status = read_be32(stream, length);
	// For indexed images up to 768 bytes are read and any excess is skipped; for other modes the
	// whole section is skipped.
	if(status && header.mode == ModeIndexed) {
		uint32_t size = (length < ColormapSize) ? length : ColormapSize;
		status = (stream.read(colormap, size) == size && stream.seekCur((ssize_t)(length - size)));
	} else if(status) {
		status = stream.seekCur((ssize_t)length);
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamPSD::load(): can't read colormap\n");
		return false;
	}
	// The image resources come first, then the layer and mask section; the merged image data
	// follows both.
	if(!skip_section(stream)) {
		Log::printe(Log::Error, "ImageStreamPSD::load(): can't skip resources\n");
		return false;
	}
	if(!skip_section(stream)) {
		Log::printe(Log::Error, "ImageStreamPSD::load(): can't skip miscellaneous\n");
		return false;
	}
	uint8_t bytes[2];
	if(stream.read(bytes, 2) != 2) {
		Log::printe(Log::Error, "ImageStreamPSD::load(): can't read compression\n");
		return false;
	}
	uint32_t compression = read_be(bytes, 2);
	// Run-length data is accepted only at 8 bits; compression values above 1 are refused.
	if(compression > 1 || (compression == 1 && header.depth != 8)) {
		Log::printf(Log::Error, "ImageStreamPSD::load(): unsupported compression %u\n", compression);
		return false;
	}
	// Repeats create's size check with the actual compression, before any channel buffer is
	// allocated.
	uint64_t least = get_least_data(header, compression), remaining = getRemaining(stream);
	if(least > remaining) {
		Log::printf(Log::Error, "ImageStreamPSD::load(): can't read %ux%u image from %llu bytes\n", header.width, header.height, (unsigned long long)remaining);
		return false;
	}
	bool multichannel = (header.mode == ModeMultichannel), indexed = (header.mode == ModeIndexed);
	// Multichannel reads one channel per layer. Indexed images read their component count minus 2,
	// so RGB gives 1 index channel and RGBA gives an index plus alpha. Other modes read one
	// channel per component.
	uint32_t channels = multichannel ? image.getLayers() : indexed ? getFormatComponents(image.getFormat()) - 2 : getFormatComponents(image.getFormat());
	// Skips the table of per-row byte counts, 2 bytes for each row of each channel. Packets are
	// decoded without it, bounded only by each channel's plane size.
	if(compression == 1 && !stream.seekCur((ssize_t)((uint64_t)image.getHeight() * channels * 2))) {
		Log::printe(Log::Error, "ImageStreamPSD::load(): can't read run-length data\n");
		return false;
	}
	// a channel is read a piece at a time, so that nothing but the image grows with the claimed size
	uint32_t sample = header.depth / 8;
	size_t pixels = (size_t)image.getWidth() * image.getHeight();
	size_t plane = pixels * sample;
	// PieceSize is a multiple of 1, 2 and 4, so a piece never splits a sample; small images use a
	// single piece the size of their plane.
	size_t piece = (plane < PieceSize) ? plane : PieceSize;
	Array<uint8_t> buffer;
	if(!buffer.resize((uint32_t)piece)) {
		Log::printf(Log::Error, "ImageStreamPSD::load(): can't read %ux%u channel\n", image.getWidth(), image.getHeight());
		return false;
	}
	uint8_t *src = buffer.get();
	uint32_t pixel_size = getFormatPixelSize(image.getFormat());
	for(uint32_t c = 0; c < channels; c++) {
		PackBits state;
		// A fresh state per channel makes each channel's packets account for exactly one plane.
		state.left = plane;
		for(size_t done = 0; done < plane; done += piece) {
			size_t size = (plane - done < piece) ? plane - done : piece;
			if(compression == 0) {
				if(stream.read(src, size) != size) {
					Log::printef(Log::Error, "ImageStreamPSD::load(): can't read %u channel\n", c);
					return false;
				}
			} else if(!read_packbits(stream, state, src, size)) {
				return false;
			}
			// first is the index of the piece's first sample within the channel, and count is the
			// number of samples the piece holds.
			size_t first = done / sample, count = size / sample;
			swap_samples(src, count, sample);
			// A layer stores the channel contiguously, so the piece is copied to the layer at the
			// same byte offset.
			if(multichannel) {
				memcpy(image.getData(Slice(0, 1, c, 1, 0, 1)) + done, src, size);
			} else if(indexed && c == 0) {
				uint8_t *dest = image.getData() + first * pixel_size;
				for(size_t i = 0; i < count; i++, dest += pixel_size) {
					dest[0] = colormap[src[i]];
					dest[1] = colormap[256 + src[i]];
					dest[2] = colormap[512 + src[i]];
				}
			} else {
				// Writes the sample into its component of each interleaved pixel; for indexed
				// images the second channel goes to component 3, the alpha.
				uint8_t *dest = image.getData() + first * pixel_size + (indexed ? 3 : c) * sample;
				for(size_t i = 0; i < count; i++, dest += pixel_size) memcpy(dest, src + i * sample, sample);
			}
		}
	}
	return true;
}

// Single-channel formats map to grey with 1 channel, two-channel formats to grey with 2, and
// three- and four-channel formats to RGB. A layered image is allowed only with one component and
// becomes multichannel, with its layer count as the channel count.
bool ImageStreamPSD::get_layout(const Image &image, uint32_t &mode, uint32_t &channels) {
	switch(image.getFormat()) {
		case FormatRu8: case FormatRu8n: case FormatRu16: case FormatRu16n: case FormatRf32: mode = ModeGrey; channels = 1; break;
		case FormatRGu8: case FormatRGu8n: case FormatRGu16: case FormatRGu16n: case FormatRGf32: mode = ModeGrey; channels = 2; break;
		case FormatRGBu8: case FormatRGBu8n: case FormatRGBu16: case FormatRGBu16n: case FormatRGBf32: mode = ModeRGB; channels = 3; break;
		case FormatRGBAu8: case FormatRGBAu8n: case FormatRGBAu16: case FormatRGBAu16n: case FormatRGBAf32: mode = ModeRGB; channels = 4; break;
		default: return false;
	}
	if(image.getLayers() > 1) {
		if(channels != 1) return false;
		mode = ModeMultichannel;
		channels = image.getLayers();
	}
	return true;
}

bool ImageStreamPSD::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamPSD::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	uint32_t mode = 0, channels = 0;
	if(!get_layout(image, mode, channels)) {
		Log::printf(Log::Error, "ImageStreamPSD::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// MaxSide also keeps each row's run-length output within the 16-bit counts of the row table
	// that save fills.
	if(image.getWidth() > MaxSide || image.getHeight() > MaxSide) {
		Log::printf(Log::Error, "ImageStreamPSD::save(): can't save %s image\n", image.getDescription().get());
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamPSD::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

// Compresses one row in windows of at most 128 bytes and returns the bytes written, or 0 if a
// write fails. Each window writes a literal packet for the bytes before its first run of three or
// more equal bytes, then a repeat packet for that run. For example, A B C C C C D gives 01 A B, FD
// C, then 00 D on the next window. Pairs of equal bytes stay literal.
size_t ImageStreamPSD::write_packbits(Stream &stream, const uint8_t *data, size_t size) {
	size_t pos = 0, written = 0;
	while(pos < size) {
		size_t window = size - pos;
		if(window > MaxPacket) window = MaxPacket;
		const uint8_t *src = data + pos;
		// the first run of three or more equal bytes within the window, and its length
		size_t run = window, length = 0;
		for(size_t i = 0; i + 2 < window; i++) {
			if(src[i] == src[i + 1] && src[i] == src[i + 2]) {
				run = i;
				length = 3;
				while(run + length < window && src[run + length] == src[run]) length++;
				break;
			}
		}
		if(run > 0) {
			// run is 1 to 128 here, so the literal header is 0 to 127.
			uint8_t head = (uint8_t)(run - 1);
			if(stream.write(&head, 1) != 1 || stream.write(src, run) != run) return 0;
			written += 1 + run;
		}
		if(length > 0) {
			// length is 3 to 128, which stores as -2 to -127.
			uint8_t packet[2] = { (uint8_t)(int8_t)(1 - (int32_t)length), src[run] };
			if(stream.write(packet, 2) != 2) return 0;
			written += 2;
		}
		pos += run + length;
	}
	return written;
}

// Copies channel c of every pixel, or layer c when multichannel, into dest as one contiguous
// plane, then converts its samples to the file's byte order.
void ImageStreamPSD::gather_channel(const Image &image, uint32_t c, uint32_t sample, bool multichannel, uint8_t *dest) {
	size_t pixels = (size_t)image.getWidth() * image.getHeight();
	if(multichannel) {
		memcpy(dest, image.getData(Slice(0, 1, c, 1, 0, 1)), pixels * sample);
	} else {
		uint32_t pixel_size = getFormatPixelSize(image.getFormat());
		const uint8_t *src = image.getData() + c * sample;
		for(size_t i = 0; i < pixels; i++, src += pixel_size) memcpy(dest + i * sample, src, sample);
	}
	swap_samples(dest, pixels, sample);
}

bool ImageStreamPSD::write_layers(Stream &stream, const Image &image, uint32_t mode, uint32_t channels, uint32_t sample, uint8_t *buffer) {
	// other readers take the extra channel of the merged image as transparency only when the layer count is
	// negative, which needs a layer: one of the whole image, holding the colour channels and the transparency
	bool alpha = (mode == ModeGrey && channels == 2) || (mode == ModeRGB && channels == 4);
	uint32_t width = image.getWidth(), height = image.getHeight();
	// Layer channel data is written raw, so each channel takes a 2-byte compression word plus the
	// plane.
	uint64_t plane = (uint64_t)width * height * sample;
	uint32_t layer_channels = channels;
	// the record: bounds, channels, blend signature and key, opacity to filler, extra data of two empty
	// sections and an empty name padded to four bytes
	uint64_t record = 16 + 2 + 6 * layer_channels + 8 + 4 + 4 + 12;
	// For example, 2x2 RGBA at 8 bits has plane 4 and record 70, so body = 2 + 70 + 6 * 4 = 96.
	// info rounds body up to even, and the section length adds the 4-byte info length and the
	// 4-byte global mask length.
	uint64_t body = 2 + record + (2 + plane) * layer_channels, info = body + (body & 1);
	// Without alpha, or when the section won't fit its 32-bit length, an empty layer and mask
	// section is written instead.
	if(!alpha || info + 8 > 0xffffffffu) return write_be(stream, 0, 4);
	// A layer count of 0xffff is -1 as a signed 16-bit value, the negative count the comment above
	// relies on.
	bool status = write_be(stream, (uint32_t)(info + 8), 4) && write_be(stream, (uint32_t)info, 4) && write_be(stream, 0xffff, 2);
	status = status && write_be(stream, 0, 4) && write_be(stream, 0, 4) && write_be(stream, height, 4) && write_be(stream, width, 4);
	status = status && write_be(stream, layer_channels, 2);
	for(uint32_t c = 0; status && c < layer_channels; c++) {
		// The colour channels keep IDs 0, 1, and so on; the last channel gets 0xffff, the
		// transparency ID.
		uint32_t id = (c + 1 == layer_channels) ? 0xffff : c;
		status = write_be(stream, id, 2) && write_be(stream, (uint32_t)(2 + plane), 4);
	}
	status = status && stream.write("8BIMnorm", 8) == 8 && write_be(stream, 0xff000000u, 4);
	status = status && write_be(stream, 12, 4) && write_be(stream, 0, 4) && write_be(stream, 0, 4) && write_be(stream, 0, 4);
	for(uint32_t c = 0; status && c < layer_channels; c++) {
		gather_channel(image, c, sample, false, buffer);
		status = write_be(stream, 0, 2) && stream.write(buffer, (size_t)plane) == plane;
	}
	// Pads the layer info to the even length counted in info.
	if(status && info != body) status = write_be(stream, 0, 1);
	// no global layer mask
	return status && write_be(stream, 0, 4);
}

// Writes the header, an empty colour table and empty resources, the layer section from
// write_layers, and then the merged image. Eight-bit images are compressed; deeper samples are
// written raw.
bool ImageStreamPSD::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	uint32_t mode = 0, channels = 0;
	get_layout(image, mode, channels);
	Format format = image.getFormat();
	uint32_t sample = is32BitFormat(format) ? 4 : is16BitFormat(format) ? 2 : 1;
	uint32_t width = image.getWidth(), height = image.getHeight();
	// Version 1, then 4 plus 2 zero bytes for the reserved field.
	bool status = (stream.write("8BPS", 4) == 4 && write_be(stream, 1, 2) && write_be(stream, 0, 4) && write_be(stream, 0, 2));
	status = status && write_be(stream, channels, 2) && write_be(stream, height, 4) && write_be(stream, width, 4);
	status = status && write_be(stream, sample * 8, 2) && write_be(stream, mode, 2);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamPSD::save(): can't write header\n");
		return false;
	}
	size_t pixels = (size_t)width * height, plane = pixels * sample;
	Array<uint8_t> buffer;
	// A single plane-sized buffer serves write_layers and every channel of the merged image.
	if(plane > Array<uint8_t>::MaxSize || !buffer.resize((uint32_t)plane)) {
		Log::printf(Log::Error, "ImageStreamPSD::save(): can't write %u channel\n", 0u);
		return false;
	}
	if(!write_be(stream, 0, 4) || !write_be(stream, 0, 4) || !write_layers(stream, image, mode, channels, sample, buffer.get())) {
		Log::printe(Log::Error, "ImageStreamPSD::save(): can't write sections\n");
		return false;
	}
	// Compression is used only for 8-bit samples, matching the only case that load accepts.
	bool packed = (sample == 1);
	Array<uint8_t> table;
	size_t table_size = (size_t)height * channels * 2;
	if(!write_be(stream, packed ? 1 : 0, 2)) {
		Log::printe(Log::Error, "ImageStreamPSD::save(): can't write compression\n");
		return false;
	}
	// The row table is written as zeros first and rewritten once every row's size is known, so the
	// stream must support tell and seek.
	size_t table_offset = stream.tell();
	if(packed) {
		if(table_size > Array<uint8_t>::MaxSize || !table.resize((uint32_t)table_size)) {
			Log::printf(Log::Error, "ImageStreamPSD::save(): can't write compression\n");
			return false;
		}
		memset(table.get(), 0, table_size);
		if(stream.write(table.get(), table_size) != table_size) {
			Log::printe(Log::Error, "ImageStreamPSD::save(): can't write compression\n");
			return false;
		}
	}
	uint8_t *dest = buffer.get();
	bool multichannel = (mode == ModeMultichannel);
	for(uint32_t c = 0; c < channels; c++) {
		gather_channel(image, c, sample, multichannel, dest);
		if(!packed) {
			if(stream.write(dest, plane) != plane) {
				Log::printef(Log::Error, "ImageStreamPSD::save(): can't write %u channel\n", c);
				return false;
			}
			continue;
		}
		for(uint32_t y = 0; y < height; y++) {
			// With 8-bit samples a row is width bytes, and each row is compressed on its own so
			// that its size can go into the table.
			size_t size = write_packbits(stream, dest + (size_t)y * width, width);
			if(size == 0 && width != 0) {
				Log::printe(Log::Error, "ImageStreamPSD::save(): can't write run-length data\n");
				return false;
			}
			// Entries run channel by channel, row by row within each channel, as 16-bit big-endian
			// counts.
			uint8_t *entry = table.get() + ((size_t)c * height + y) * 2;
			entry[0] = (uint8_t)(size >> 8);
			entry[1] = (uint8_t)size;
		}
	}
	if(packed) {
		size_t end = stream.tell();
		// Returns to the end afterwards, leaving the stream positioned after the image data.
		if(!stream.seek(table_offset) || stream.write(table.get(), table_size) != table_size || !stream.seek(end)) {
			Log::printe(Log::Error, "ImageStreamPSD::save(): can't write scanline sizes\n");
			return false;
		}
	}
	return true;
}

} // namespace Velk
