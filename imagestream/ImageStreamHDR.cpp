// Reading and writing Radiance RGBE pictures.
#include "imagestream/ImageStreamHDR.h"

#include <cmath>
#include <cstring>

#include "core/Array.h"
#include "core/Half.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "imagestream/HeaderText.h"

namespace Velk {

// Widths whose rows may be run-length encoded per component.
static constexpr uint32_t MinEncodedWidth = 8;
static constexpr uint32_t MaxEncodedWidth = 32767;
// The longest old-style repeat: two repeat pixels in a row, the second shifted 8 bits; the most one 4-byte unit repeats.
static constexpr uint32_t MaxRepeatShift = 8;
static constexpr uint64_t MaxRepeat = 255u << 8;
// Longest FORMAT value of a supported format, so that a long one is refused unread.
static constexpr uint32_t MaxFormatName = 64;
// Most bytes the header text may take, up to the resolution line's end: far more than the lines of any picture's
// history, while a stream without line ends is refused after a bounded read.
static constexpr uint32_t MaxHeaderSize = 1 << 20;

ImageStreamHDR::ImageStreamHDR() : ImageStream(FlagLoad | FlagSave, { "hdr" }, { 0x41523f23u, 0x47523f23u }) {
}

// An axis word ("-Y", "+X" ...) and its number; false when the text doesn't start with one.
static bool read_axis(const String &line, uint32_t &offset, char &sign, char &axis, uint32_t &value) {
	while(offset < line.size() && (line[offset] == ' ' || line[offset] == '\t')) offset++;
	if(offset + 2 > line.size()) return false;
	sign = line[offset];
	axis = line[offset + 1];
	if((sign != '+' && sign != '-') || (axis != 'X' && axis != 'Y')) return false;
	offset += 2;
	while(offset < line.size() && (line[offset] == ' ' || line[offset] == '\t')) offset++;
	uint64_t number = 0;
	uint32_t digits = 0;
	for(; offset < line.size() && line[offset] >= '0' && line[offset] <= '9'; offset++, digits++) {
		number = number * 10 + (uint32_t)(line[offset] - '0');
		if(number > 0x7fffffffu) return false;
	}
	value = (uint32_t)number;
	return digits != 0;
}

// The orientation code of a resolution line, or 0 when it is none of the eight forms.
static uint32_t get_orientation(const String &line, uint32_t &width, uint32_t &height) {
	static const char *const forms[8] = { "-Y+X", "-Y-X", "+Y+X", "+Y-X", "+X-Y", "-X-Y", "+X+Y", "-X+Y" };
	static const uint32_t codes[8] = { 0x26, 0x2a, 0x16, 0x1a, 0x25, 0x29, 0x15, 0x19 };
	uint32_t offset = 0, values[2] = {};
	char words[5] = {};
	for(uint32_t i = 0; i < 2; i++) {
		if(!read_axis(line, offset, words[i * 2], words[i * 2 + 1], values[i])) return 0;
	}
	for(uint32_t i = 0; i < 8; i++) {
		if(strcmp(words, forms[i]) != 0) continue;
		bool x_first = (words[1] == 'X');
		width = x_first ? values[0] : values[1];
		height = x_first ? values[1] : values[0];
		return codes[i];
	}
	return 0;
}

bool ImageStreamHDR::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	String line;
	HeaderText text(stream, MaxHeaderSize);
	if(!text.readLine(line)) {
		if(text.isExhausted()) Log::printf(Log::Error, "ImageStreamHDR::create(): can't read header longer than %u bytes\n", MaxHeaderSize);
		else Log::printe(Log::Error, "ImageStreamHDR::create(): can't read magic\n");
		return false;
	}
	if(line != "#?RADIANCE" && line != "#?RGBE") {
		Log::printf(Log::Error, "ImageStreamHDR::create(): invalid magic \"%s\"\n", line.get());
		return false;
	}
	header.format = 1;
	header.gamma = 1.0f;
	header.exposure = 1.0f;
	while(text.readLine(line, true) && !line.empty()) {
		if(line.begins("FORMAT=")) {
			String value = line.substring(7);
			int32_t end = value.find(' ');
			if(end >= 0) value = value.substring(0, (uint32_t)end);
			if(value == "32-bit_rle_rgbe") header.format = 1;
			else if(value == "32-bit_rle_xyze") header.format = 2;
			else {
				if(value.size() > MaxFormatName) value = value.substring(0, MaxFormatName);
				Log::printf(Log::Error, "ImageStreamHDR::create(): unsupported format \"%s\"\n", value.get());
				return false;
			}
		} else if(line.begins("GAMMA=")) {
			float gamma = line.tof32(6);
			if(gamma > 0.0f) header.gamma = gamma;
		} else if(line.begins("EXPOSURE=")) {
			float exposure = line.tof32(9);
			if(exposure > 0.0f) header.exposure *= exposure;
		}
	}
	if(!text.readLine(line)) {
		if(text.isExhausted()) Log::printf(Log::Error, "ImageStreamHDR::create(): can't read header longer than %u bytes\n", MaxHeaderSize);
		else Log::printe(Log::Error, "ImageStreamHDR::create(): can't read dimension\n");
		return false;
	}
	header.orientation = get_orientation(line, header.width, header.height);
	if(header.orientation == 0) {
		Log::printf(Log::Error, "ImageStreamHDR::create(): unsupported dimension %s\n", line.get());
		return false;
	}
	if(header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamHDR::create(): invalid image size %ux%u\n", header.width, header.height);
		return false;
	}
	if((flags & Image::FlagInfo) == 0) {
		// a row takes its first pixel, then 4 bytes for at most 255 << 8 more of them (as repeats or runs)
		uint64_t least = (uint64_t)header.height * (4 + 4 * (((uint64_t)header.width - 1 + MaxRepeat - 1) / MaxRepeat));
		uint64_t remaining = getRemaining(stream);
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamHDR::create(): can't read %ux%u image from %llu bytes\n", header.width, header.height, (unsigned long long)remaining);
			return false;
		}
	}
	return createImage(image, Image::Type2D, FormatRGBf16, Size(header.width, header.height, 1), 1, false, flags, "ImageStreamHDR::create()");
}

bool ImageStreamHDR::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamHDR::info(): can't create image\n");
		return false;
	}
	return true;
}

// Component by component: a byte above 128 runs the next byte, any other counts literal bytes.
static bool read_encoded(Stream &stream, uint8_t *row, uint32_t width, uint32_t y) {
	for(uint32_t c = 0; c < 4; c++) {
		uint32_t x = 0;
		uint8_t bytes[128];
		while(x < width) {
			uint8_t code = 0;
			if(stream.read(&code, 1) != 1) {
				Log::printef(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
				return false;
			}
			bool run = (code > 128);
			uint32_t count = run ? code - 128u : code;
			if(count > width - x) {
				Log::printf(Log::Error, "ImageStreamHDR::load(): invalid run-length data\n");
				return false;
			}
			uint32_t size = run ? 1 : count;
			if(stream.read(bytes, size) != size) {
				Log::printef(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
				return false;
			}
			for(uint32_t i = 0; i < count; i++, x++) row[x * 4 + c] = bytes[run ? 0 : i];
		}
	}
	return true;
}

// Flat pixels after the first; a pixel 1, 1, 1, n repeats the one before, n shifted 8 bits further for each repeat before it.
// Two repeats in a row reach 65535 copies; a third would let a few bytes claim rows of any length, and is refused.
static bool read_flat(Stream &stream, uint8_t *row, uint32_t width, uint32_t y) {
	uint32_t x = 1, shift = 0;
	while(x < width) {
		uint8_t *pixel = row + (size_t)x * 4;
		if(stream.read(pixel, 4) != 4) {
			Log::printef(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
			return false;
		}
		if(pixel[0] != 1 || pixel[1] != 1 || pixel[2] != 1) {
			shift = 0;
			x++;
			continue;
		}
		uint64_t count = (uint64_t)pixel[3] << ((shift < 32) ? shift : 32);
		if(shift > MaxRepeatShift || count > width - x) {
			Log::printf(Log::Error, "ImageStreamHDR::load(): invalid run-length data\n");
			return false;
		}
		for(uint64_t i = 0; i < count; i++, x++) memcpy(row + (size_t)x * 4, row + (size_t)(x - 1) * 4, 4);
		shift += 8;
	}
	return true;
}

bool ImageStreamHDR::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamHDR::load(): can't create image\n");
		return false;
	}
	Array<uint16_t> table;
	if(!table.resize(65536)) return false;
	for(uint32_t e = 0; e < 256; e++) {
		for(uint32_t m = 0; m < 256; m++) {
			float value = 0.0f;
			if(e != 0) {
				value = ((float)m + 0.5f) * ldexpf(1.0f, (int)e - 136) * header.exposure;
				if(value > 65504.0f) value = 65504.0f;
			}
			table[(e << 8) | m] = float16_t(value).bits;
		}
	}
	uint32_t width = image.getWidth(), height = image.getHeight();
	// a row of RGBE pixels, counted with the image against the load limit
	Array<uint8_t> row;
	if((size_t)width * 4 > Array<uint8_t>::MaxSize || !checkDecoder(image.getDataSize(1), (uint64_t)width * 4, "ImageStreamHDR::load()") || !row.resize(width * 4)) return false;
	size_t stride = image.getStride(0, 1);
	for(uint32_t y = 0; y < height; y++) {
		uint8_t *bytes = row.get();
		if(stream.read(bytes, 4) != 4) {
			Log::printef(Log::Error, "ImageStreamHDR::load(): can't read %u scanline\n", y);
			return false;
		}
		if(width >= MinEncodedWidth && width <= MaxEncodedWidth && bytes[0] == 2 && bytes[1] == 2 && bytes[2] < 128) {
			if((uint32_t)(bytes[2] << 8 | bytes[3]) != width) {
				Log::printf(Log::Error, "ImageStreamHDR::load(): invalid scanline %u %u %u %u\n", bytes[0], bytes[1], bytes[2], bytes[3]);
				return false;
			}
			if(!read_encoded(stream, bytes, width, y)) return false;
		} else if(width >= 2) {
			if(!read_flat(stream, bytes, width, y)) return false;
		}
		uint16_t *dest = reinterpret_cast<uint16_t*>(image.getData() + stride * y);
		for(uint32_t x = 0; x < width; x++, bytes += 4, dest += 3) {
			uint32_t e = (uint32_t)bytes[3] << 8;
			dest[0] = table[e | bytes[0]];
			dest[1] = table[e | bytes[1]];
			dest[2] = table[e | bytes[2]];
		}
	}
	switch(header.orientation) {
		case 0x2a: image.flipX(); break;
		case 0x16: image.flipY(); break;
		case 0x1a: image.flipX(); image.flipY(); break;
		default: break;
	}
	return true;
}

bool ImageStreamHDR::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	if(image.getFormat() != FormatRGBf16 && image.getFormat() != FormatRGBf32) {
		Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// a header without pixels has nothing to write
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamHDR::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

// One colour as mantissas with a shared exponent; values past what the exponent reaches are held at its top.
static void set_rgbe(uint8_t *dest, float r, float g, float b) {
	float rgb[3] = { r, g, b };
	for(float &v : rgb) {
		if(!(v > 0.0f)) v = 0.0f;
		else if(v > 1.7e38f) v = 1.7e38f;
	}
	float m = rgb[0];
	if(rgb[1] > m) m = rgb[1];
	if(rgb[2] > m) m = rgb[2];
	if(m <= 1e-16f) {
		memset(dest, 0, 4);
		return;
	}
	int e = 0;
	float f = frexpf(m, &e);
	float s = f * 255.999f / m;
	for(uint32_t i = 0; i < 3; i++) dest[i] = (rgb[i] > 0.0f) ? (uint8_t)(s * rgb[i]) : 0;
	dest[3] = (uint8_t)(e + 128);
}

// A stretch of three or more equal bytes as a run, the bytes before it as literals, looking 127 bytes ahead.
static bool write_encoded(Stream &stream, const uint8_t *src, uint32_t size) {
	uint8_t code = 0;
	uint32_t pos = 0;
	while(pos < size) {
		uint32_t window = (size - pos < 127) ? size - pos : 127;
		uint32_t start = pos + window, length = 0;
		for(uint32_t i = pos; i + 2 < pos + window; i++) {
			if(src[i] == src[i + 1] && src[i] == src[i + 2]) {
				start = i;
				break;
			}
		}
		if(start > pos) {
			code = (uint8_t)(start - pos);
			if(stream.write(&code, 1) != 1 || stream.write(src + pos, start - pos) != start - pos) return false;
		}
		if(start < pos + window) {
			length = 3;
			while(length < 127 && start + length < size && src[start + length] == src[start]) length++;
			code = (uint8_t)(128 + length);
			if(stream.write(&code, 1) != 1 || stream.write(src + start, 1) != 1) return false;
		}
		pos = start + length;
	}
	return true;
}

bool ImageStreamHDR::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	uint32_t width = image.getWidth(), height = image.getHeight();
	bool status = stream.puts("#?RADIANCE\n") && stream.puts("FORMAT=32-bit_rle_rgbe\n") && stream.puts("EXPOSURE=1.0\n");
	status = status && stream.printf("\n-Y %u +X %u\n", height, width);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamHDR::save(): can't write header\n");
		return false;
	}
	bool half = (image.getFormat() == FormatRGBf16);
	size_t stride = image.getStride(0, 1);
	Array<uint8_t> pixels, planes;
	if((size_t)width * 4 > Array<uint8_t>::MaxSize || !pixels.resize(width * 4) || !planes.resize(width * 4)) return false;
	bool encoded = (width >= MinEncodedWidth && width <= MaxEncodedWidth);
	for(uint32_t y = 0; y < height; y++) {
		const uint8_t *src = image.getData() + stride * y;
		for(uint32_t x = 0; x < width; x++) {
			float rgb[3];
			for(uint32_t i = 0; i < 3; i++) {
				if(half) rgb[i] = float16_t(reinterpret_cast<const uint16_t*>(src)[x * 3 + i]).get();
				else memcpy(&rgb[i], src + ((size_t)x * 3 + i) * 4, 4);
			}
			set_rgbe(pixels.get() + (size_t)x * 4, rgb[0], rgb[1], rgb[2]);
		}
		if(encoded) {
			uint8_t head[4] = { 2, 2, (uint8_t)(width >> 8), (uint8_t)width };
			for(uint32_t c = 0; c < 4; c++) {
				for(uint32_t x = 0; x < width; x++) planes[c * width + x] = pixels[x * 4 + c];
			}
			status = stream.write(head, 4) == 4;
			for(uint32_t c = 0; status && c < 4; c++) status = write_encoded(stream, planes.get() + (size_t)c * width, width);
		} else {
			status = stream.write(pixels.get(), (size_t)width * 4) == (size_t)width * 4;
		}
		if(!status) {
			Log::printe(Log::Error, "ImageStreamHDR::save(): can't write scanline\n");
			return false;
		}
	}
	return true;
}

} // namespace Velk
