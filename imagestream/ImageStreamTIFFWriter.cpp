// TIFF writing: little-endian classic TIFF, one IFD and one strip per layer and mip level, Deflate by default.
#include <cstring>
#include <zlib.h>

#include "core/Log.h"
#include "core/Stream.h"
#include "imagestream/ImageStreamTIFF.h"

namespace Velk {

// Writes a 12-byte entry with count 1. The stream writes little-endian, as the II magic in save
// needs, so a SHORT value lands in the value field's first two bytes.
bool ImageStreamTIFF::write_uvalue(Stream &stream, uint32_t tag, uint32_t type, uint32_t value) {
	return stream.writeu16((uint16_t)tag) && stream.writeu16((uint16_t)type) && stream.writeu32(1) && stream.writeu32(value);
}

// Writes the entry with a zero value field and records that field's position, so patch or
// write_shared can later fill in an offset or inline data.
bool ImageStreamTIFF::write_uarray(Stream &stream, uint32_t tag, uint32_t type, uint32_t count, size_t &position) {
	if(!stream.writeu16((uint16_t)tag) || !stream.writeu16((uint16_t)type) || !stream.writeu32(count)) return false;
	position = stream.tell();
	return stream.writeu32(0);
}

// Accepts only 2D images in a colour pixel format with 8, 16 or 32-bit signed, unsigned or float
// components, not BGRA ordered, and with data present.
bool ImageStreamTIFF::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamTIFF::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	Format format = image.getFormat();
	uint32_t types = format_types[format];
	bool sizes = (types & (FormatType8Bit | FormatType16Bit | FormatType32Bit)) != 0;
	bool kinds = (types & (FormatTypeSigned | FormatTypeUnsigned | FormatTypeFloat)) != 0;
	// the file has no way to say that blue comes first
	bool swapped = (format == FormatBGRAu8n || format == FormatBGRAu8ns);
	if(!isColorFormat(format) || !isPixelFormat(format) || !sizes || !kinds || swapped) {
		Log::printf(Log::Error, "ImageStreamTIFF::save(): can't save %s image\n", getFormatName(format));
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamTIFF::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

// Puts a 32-bit value at an earlier position and returns to the end.
static bool patch(Stream &stream, size_t position, size_t value, size_t end) {
	// Fails for values above 32 bits, since classic TIFF offsets are 32-bit; a strip starting past
	// 4 GiB stops the save.
	return value <= 0xffffffffu && stream.seek(position) && stream.writeu32((uint32_t)value) && stream.seek(end);
}

// Writes the values once at the end (or into the entries themselves when they fit) and points every entry at them.
static bool write_shared(Stream &stream, const Array<size_t> &positions, const uint16_t *values, uint32_t count) {
	// Values of at most 4 bytes, such as two 16-bit samples, go inline into each entry. Otherwise
	// one copy is written at the end and every entry is patched to point at it. Example: 4
	// channels need 8 bytes, so all IFDs share one copy.
	size_t end = stream.tell();
	if(count * 2 <= 4) {
		for(size_t position : positions) {
			if(!stream.seek(position)) return false;
			for(uint32_t i = 0; i < count; i++) {
				if(!stream.writeu16(values[i])) return false;
			}
		}
		return stream.seek(end);
	}
	for(uint32_t i = 0; i < count; i++) {
		if(!stream.writeu16(values[i])) return false;
	}
	size_t after = stream.tell();
	for(size_t position : positions) {
		if(!patch(stream, position, end, after)) return false;
	}
	return true;
}

static bool write_resolution(Stream &stream, const Array<size_t> &positions) {
	// One RATIONAL of 72/1 is written and shared by every IFD.
	size_t offset = stream.tell();
	if(!stream.writeu32(72) || !stream.writeu32(1)) return false;
	size_t end = stream.tell();
	for(size_t position : positions) {
		if(!patch(stream, position, offset, end)) return false;
	}
	return true;
}

// Writes the header, then every IFD back to back, then the shared arrays and resolutions, then
// each strip. Placeholders are patched as their targets are written, so the stream must support
// tell and seek. FlagFast selects no compression; otherwise strips are Deflate-compressed.
bool ImageStreamTIFF::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	Format format = image.getFormat();
	uint32_t channels = getFormatComponents(format);
	uint32_t channel_size = getFormatPixelSize(format) / channels;
	bool is_signed = isSignedFormat(format), is_float = isFloatFormat(format);
	uint32_t compression = (flags & Image::FlagFast) ? 1 : 8;
	// The predictor is used only with Deflate on 8 or 16-bit unsigned integer samples.
	bool predictor = (compression == 8 && isUnsignedFormat(format) && !is_float && channel_size <= 2);
	bool sample_format = (is_signed || is_float);
	// a second grey or fourth colour channel is alpha, not premultiplied; without saying so, readers guess what the
	// extra sample is or refuse the file
	bool alpha = (channels == 2 || channels == 4);
	// The 11 entries always written are tags 256, 257, 258, 259, 262, 273, 277, 279, 282, 283 and
	// 296. The optional 317, 338 and 339 follow in ascending order, which the writes below keep.
	uint32_t num_tags = 11 + (predictor ? 1 : 0) + (alpha ? 1 : 0) + (sample_format ? 1 : 0);
	uint16_t bits[4], formats[4];
	for(uint32_t i = 0; i < channels; i++) {
		bits[i] = (uint16_t)(channel_size * 8);
		// 2 marks signed integers and 3 floats; this is written only when sample_format is set.
		formats[i] = is_signed ? 2 : 3;
	}

	// Written little-endian, this is II followed by 42, and the first IFD starts right after these
	// 8 bytes.
	if(!stream.writeu32(0x002a4949u)) {
		Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write magic\n");
		return false;
	}
	if(!stream.writeu32(8)) {
		Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write IFD offset\n");
		return false;
	}

	// directories, one per layer and level, their shared values filled in afterwards
	ArrayStack<size_t, 128> bits_positions, format_positions, offset_positions, count_positions, x_positions, y_positions;
	uint32_t layers = image.getLayers(), mipmaps = image.getMipmaps();
	for(uint32_t layer = 0; layer < layers; layer++) {
		for(uint32_t level = 0; level < mipmaps; level++) {
			size_t position = 0;
			bool ok = stream.writeu16((uint16_t)num_tags);
			ok = ok && write_uvalue(stream, 256, 4, image.getWidth(level));
			ok = ok && write_uvalue(stream, 257, 4, image.getHeight(level));
			ok = ok && write_uarray(stream, 258, 3, channels, position) && bits_positions.append(position);
			ok = ok && write_uvalue(stream, 259, 3, compression);
			// 1 is grey with zero as black, for one or two channels; 2 is RGB.
			ok = ok && write_uvalue(stream, 262, 3, (channels <= 2) ? 1 : 2);
			ok = ok && write_uarray(stream, 273, 4, 1, position) && offset_positions.append(position);
			ok = ok && write_uvalue(stream, 277, 3, channels);
			ok = ok && write_uarray(stream, 279, 4, 1, position) && count_positions.append(position);
			ok = ok && write_uarray(stream, 282, 5, 1, position) && x_positions.append(position);
			ok = ok && write_uarray(stream, 283, 5, 1, position) && y_positions.append(position);
			ok = ok && write_uvalue(stream, 296, 3, 2);
			if(predictor) ok = ok && write_uvalue(stream, 317, 3, 2);
			if(alpha) ok = ok && write_uvalue(stream, 338, 3, 2);
			if(sample_format) ok = ok && write_uarray(stream, 339, 3, channels, position) && format_positions.append(position);
			bool last = (layer + 1 == layers && level + 1 == mipmaps);
			// Each IFD follows the last directly. Example: the first IFD at 8 with 11 entries ends
			// at 8 + 2 + 132 = 142, so its pointer holds 146.
			size_t next = last ? 0 : stream.tell() + 4;
			ok = ok && next <= 0xffffffffu && stream.writeu32((uint32_t)next);
			if(!ok) {
				Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write IFD parameters\n");
				return false;
			}
		}
	}
	// The shared values go after all IFDs, so their offsets are known only now.
	if(!write_shared(stream, bits_positions, bits, channels)) {
		Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write bits per sample\n");
		return false;
	}
	if(sample_format && !write_shared(stream, format_positions, formats, channels)) {
		Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write sample format\n");
		return false;
	}
	if(!write_resolution(stream, x_positions)) {
		Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write x resolution\n");
		return false;
	}
	if(!write_resolution(stream, y_positions)) {
		Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write y resolution\n");
		return false;
	}

	// strips
	Array<unsigned char> data, compressed;
	uint32_t index = 0;
	for(uint32_t layer = 0; layer < layers; layer++) {
		for(uint32_t level = 0; level < mipmaps; level++, index++) {
			size_t start = stream.tell();
			// Bytes of one layer at this level, which become one strip.
			size_t size = image.getMipmapSize(level, 1);
			// The strip's offset is patched before it is written; seeking back to start keeps the
			// stream in place.
			if(size > Array<unsigned char>::MaxSize || !data.resize((uint32_t)size) || !patch(stream, offset_positions[index], start, start)) {
				Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write strip\n");
				return false;
			}
			memcpy(data.get(), image.getData(Slice(0, 1, layer, 1, level, 1)), size);
			if(predictor) {
				// each sample becomes its difference from the same channel of the pixel before
				uint32_t width = image.getWidth(level), height = image.getHeight(level);
				size_t stride = (size_t)width * channels * channel_size;
				for(uint32_t y = 0; y < height; y++) {
					unsigned char *row = data.get() + stride * y;
					// Going from the last sample down keeps each subtraction against an unmodified
					// neighbour, the reverse of the reader's forward sum.
					for(size_t i = (size_t)width * channels; i-- > channels;) {
						if(channel_size == 1) {
							row[i] = (unsigned char)(row[i] - row[i - channels]);
						} else {
							unsigned char *value = row + i * 2, *before = row + (i - channels) * 2;
							// The 16-bit difference wraps modulo 65536, which the reader's
							// addition undoes.
							uint32_t difference = (uint32_t)(value[0] | (value[1] << 8)) - (uint32_t)(before[0] | (before[1] << 8));
							value[0] = (unsigned char)difference;
							value[1] = (unsigned char)(difference >> 8);
						}
					}
				}
			}
			const unsigned char *strip = data.get();
			size_t length = size;
			if(compression == 8) {
				// compressBound gives compress2 room for the worst case; bound then becomes the
				// compressed length.
				uLongf bound = compressBound((uLong)size);
				if(bound > Array<unsigned char>::MaxSize || !compressed.resize((uint32_t)bound)) {
					Log::printf(Log::Error, "ImageStreamTIFF::save(): can't compress data %d\n", Z_MEM_ERROR);
					return false;
				}
				int code = compress2(compressed.get(), &bound, data.get(), (uLong)size, Z_DEFAULT_COMPRESSION);
				if(code != Z_OK) {
					Log::printf(Log::Error, "ImageStreamTIFF::save(): can't compress data %d\n", code);
					return false;
				}
				strip = compressed.get();
				length = bound;
			}
			if(stream.write(strip, length) != length) {
				Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write strip\n");
				return false;
			}
			size_t end = stream.tell();
			// The byte count is the length actually written, compressed or not.
			if(!patch(stream, count_positions[index], end - start, end)) {
				Log::printe(Log::Error, "ImageStreamTIFF::save(): can't write strip\n");
				return false;
			}
		}
	}
	return true;
}

} // namespace Velk
