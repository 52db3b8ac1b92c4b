// Reading and writing Netpbm files.
#include "imagestream/ImageStreamPPM.h"

#include "core/Log.h"
#include "core/Stream.h"
#include "imagestream/HeaderText.h"

namespace Velk {

// Numbers of a plain file are at least one digit and one separator apart; plain bitmap digits need no separator.
static uint64_t get_least_bytes(const ImageStreamPPM::Header &header, uint64_t samples) {
	switch(header.format) {
		case 1: return samples;
		case 2: case 3: return samples * 2 - 1;
		case 4: return (uint64_t)(header.width + 7) / 8 * header.height;
		default: return samples * ((header.max_value < 256) ? 1 : 2);
	}
}

ImageStreamPPM::ImageStreamPPM() : ImageStream(FlagLoad | FlagSave, { "ppm", "pgm", "pbm" }) {
}

// Most bytes the header may take up to the maximum value, comment lines included; and most bytes from one sample of
// a plain file to the next. Both are far beyond any file's, while a stream without separators is refused after a
// bounded read.
static constexpr uint32_t MaxHeaderSize = 1 << 20;
static constexpr uint32_t MaxSampleText = 1 << 16;

// A number is decimal digits alone, within 32 bits: no sign, and a leading 0 or 0x is no radix prefix. A comment may
// follow its last digit and runs to the end of that line, so the raster after a maximum value starts past it.
// Comments before it are skipped; false for a missing number or any other text.
static bool read_number(HeaderText &text, String &token, uint32_t &value) {
	while(text.readToken(token)) {
		if(token[0] == '#') {
			// a comment runs to its line's end, which its first token may have taken
			if(!text.endedLine() && !text.skipLine()) break;
			continue;
		}
		uint64_t number = 0;
		uint32_t digits = 0;
		for(; digits < token.size() && token[digits] >= '0' && token[digits] <= '9'; digits++) {
			number = number * 10 + (uint32_t)(token[digits] - '0');
			if(number > 0xffffffffu) return false;
		}
		if(digits == 0 || (digits < token.size() && token[digits] != '#')) return false;
		if(digits < token.size() && !text.endedLine() && !text.skipLine()) return false;
		value = (uint32_t)number;
		return true;
	}
	return false;
}

bool ImageStreamPPM::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	String token;
	HeaderText text(stream, MaxHeaderSize);
	if(!text.readToken(token)) {
		if(text.isExhausted()) Log::printf(Log::Error, "ImageStreamPPM::create(): can't read header longer than %u bytes\n", MaxHeaderSize);
		else Log::printe(Log::Error, "ImageStreamPPM::create(): can't read format\n");
		return false;
	}
	if(token.size() != 2 || token[0] != 'P' || token[1] < '1' || token[1] > '6') {
		Log::printf(Log::Error, "ImageStreamPPM::create(): unsupported format %s\n", token.get());
		return false;
	}
	header.format = (uint32_t)(token[1] - '0');
	if(!read_number(text, token, header.width)) header.width = 0;
	if(header.width == 0 || !read_number(text, token, header.height)) header.height = 0;
	if(text.isExhausted()) {
		Log::printf(Log::Error, "ImageStreamPPM::create(): can't read header longer than %u bytes\n", MaxHeaderSize);
		return false;
	}
	if(header.width == 0 || header.height == 0) {
		Log::printe(Log::Error, "ImageStreamPPM::create(): can't read dimension\n");
		return false;
	}
	bool bitmap = (header.format == 1 || header.format == 4);
	header.max_value = 1;
	if(!bitmap) {
		if(!read_number(text, token, header.max_value)) header.max_value = 0;
		if(text.isExhausted()) {
			Log::printf(Log::Error, "ImageStreamPPM::create(): can't read header longer than %u bytes\n", MaxHeaderSize);
			return false;
		}
		if(header.max_value == 0) {
			Log::printe(Log::Error, "ImageStreamPPM::create(): can't read colors\n");
			return false;
		}
	}
	if(header.max_value >= 65536) {
		Log::printf(Log::Error, "ImageStreamPPM::create(): unsupported format %u %u\n", header.format, header.max_value);
		return false;
	}
	bool rgb = (header.format == 3 || header.format == 6);
	bool wide = (header.max_value >= 256);
	Format format = rgb ? (wide ? FormatRGBu16n : FormatRGBu8n) : (wide ? FormatRu16n : FormatRu8n);
	if((flags & Image::FlagInfo) == 0) {
		// a short stream can't hold the samples the header claims
		// a product past 64 bits claims more than any stream holds
		uint64_t samples = 0;
		if(__builtin_mul_overflow((uint64_t)header.width * header.height, (uint64_t)(rgb ? 3 : 1), &samples) || samples > ((uint64_t)1 << 40)) samples = (uint64_t)1 << 40;
		uint64_t remaining = getRemaining(stream);
		if(get_least_bytes(header, samples) > remaining) {
			Log::printf(Log::Error, "ImageStreamPPM::create(): can't read %ux%u image from %llu bytes\n", header.width, header.height, (unsigned long long)remaining);
			return false;
		}
	}
	return createImage(image, Image::Type2D, format, Size(header.width, header.height, 1), 1, false, flags, "ImageStreamPPM::create()");
}

bool ImageStreamPPM::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamPPM::info(): can't create image\n");
		return false;
	}
	return true;
}

// One sample a call; the text from one to the next is bounded.
static bool read_sample(HeaderText &text, String &token, uint32_t &value) {
	text.setBudget(MaxSampleText);
	if(read_number(text, token, value)) return true;
	if(text.isExhausted()) Log::printf(Log::Error, "ImageStreamPPM::load(): can't read sample within %u bytes\n", MaxSampleText);
	return false;
}

// Plain bitmap samples are single digits, with or without white space or comments between them.
bool ImageStreamPPM::read_bits(Stream &stream, uint8_t *data, size_t count) {
	bool comment = false;
	for(size_t i = 0; i < count;) {
		unsigned char c = 0;
		if(stream.read(&c, 1) != 1) return false;
		if(comment) {
			comment = (c != '\n' && c != '\r');
		} else if(c == '0' || c == '1') {
			data[i++] = (uint8_t)(c - '0');
		} else if(c == '#') {
			comment = true;
		} else if(c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\v' && c != '\f') {
			return false;
		}
	}
	return true;
}

bool ImageStreamPPM::read_data(Stream &stream, uint8_t *data, size_t count) {
	HeaderText text(stream, MaxSampleText, true);
	String token;
	uint32_t value = 0;
	for(size_t i = 0; i < count; i++) {
		if(!read_sample(text, token, value)) return false;
		data[i] = (uint8_t)((value < 0xff) ? value : 0xff);
	}
	return true;
}

bool ImageStreamPPM::read_data(Stream &stream, uint16_t *data, size_t count) {
	HeaderText text(stream, MaxSampleText, true);
	String token;
	uint32_t value = 0;
	for(size_t i = 0; i < count; i++) {
		if(!read_sample(text, token, value)) return false;
		data[i] = (uint16_t)((value < 0xffff) ? value : 0xffff);
	}
	return true;
}

bool ImageStreamPPM::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamPPM::load(): can't create image\n");
		return false;
	}
	uint32_t width = image.getWidth(), height = image.getHeight();
	size_t count = (size_t)width * height * getFormatComponents(image.getFormat());
	uint8_t *data = image.getData();
	uint16_t *data16 = reinterpret_cast<uint16_t*>(data);
	bool wide = (header.max_value >= 256);
	bool status = true;
	if(header.format == 1) {
		status = read_bits(stream, data, count);
	} else if(header.format <= 3) {
		status = wide ? read_data(stream, data16, count) : read_data(stream, data, count);
	} else if(header.format == 4) {
		// a row of packed bits at a time, counted with the image against the load limit
		size_t stride = ((size_t)width + 7) / 8;
		Array<uint8_t> bits;
		status = (stride <= Array<uint8_t>::MaxSize) && checkDecoder(image.getDataSize(1), stride, "ImageStreamPPM::load()") && bits.resize((uint32_t)stride);
		for(uint32_t y = 0; status && y < height; y++) {
			const uint8_t *src = bits.get();
			status = (stream.read(bits.get(), stride) == stride);
			if(!status) break;
			uint8_t *dest = data + (size_t)width * y;
			for(uint32_t x = 0; x < width; x++) dest[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
		}
	} else {
		size_t size = count * (wide ? 2 : 1);
		status = (stream.read(data, size) == size);
		for(size_t i = 0; status && wide && i < count; i++) {
			const uint8_t *src = data + i * 2;
			data16[i] = (uint16_t)((src[0] << 8) | src[1]);
		}
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamPPM::load(): can't read data\n");
		return false;
	}

	// samples beyond the maximum value are taken as the maximum, so that rescaling can't wrap
	uint32_t max_value = header.max_value;
	for(size_t i = 0; i < count; i++) {
		uint32_t value = wide ? data16[i] : data[i];
		if(value > max_value) value = max_value;
		if(header.format == 1 || header.format == 4) value = (value != 0) ? 0 : 255;
		else if(max_value == 1) value = (value != 0) ? 255 : 0;
		else if(max_value == 15) value = value * 16 + value;
		else if(max_value < 255) value = value * 255 / max_value;
		else if(max_value > 255 && max_value < 65535) value = (uint32_t)((uint64_t)value * 65535 / max_value);
		if(wide) data16[i] = (uint16_t)value;
		else data[i] = (uint8_t)value;
	}
	return true;
}

bool ImageStreamPPM::get_layout(Format format, uint32_t &number, uint32_t &max_value) {
	switch(format) {
		case FormatRu8: case FormatRu8n: number = 5; max_value = 255; return true;
		case FormatRGBu8: case FormatRGBu8n: number = 6; max_value = 255; return true;
		case FormatRu16: case FormatRu16n: number = 5; max_value = 65535; return true;
		case FormatRGBu16: case FormatRGBu16n: number = 6; max_value = 65535; return true;
		default: return false;
	}
}

bool ImageStreamPPM::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	uint32_t number = 0, max_value = 0;
	if(!get_layout(image.getFormat(), number, max_value)) {
		Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// a header without pixels has nothing to write
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamPPM::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamPPM::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	uint32_t number = 0, max_value = 0;
	get_layout(image.getFormat(), number, max_value);
	uint32_t width = image.getWidth(), height = image.getHeight();
	bool status = stream.puts((number == 5) ? "P5\n" : "P6\n");
	status = status && stream.puts("# Velk::ImageStreamPPM\n");
	status = status && stream.printf("%u %u\n%u\n", width, height, max_value);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamPPM::save(): can't write header\n");
		return false;
	}
	size_t size = image.getMipmapSize(0, 1);
	const uint8_t *data = image.getData();
	if(max_value == 255) {
		status = (stream.write(data, size) == size);
	} else {
		// most significant byte first, a row at a time
		size_t stride = image.getStride(0, 1);
		Array<uint8_t> row;
		status = (stride <= Array<uint8_t>::MaxSize) && row.resize((uint32_t)stride);
		for(uint32_t y = 0; status && y < height; y++) {
			const uint8_t *src = data + stride * y;
			for(size_t i = 0; i < stride; i += 2) {
				row[(uint32_t)i] = src[i + 1];
				row[(uint32_t)i + 1] = src[i];
			}
			status = (stream.write(row.get(), stride) == stride);
		}
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamPPM::save(): can't write data\n");
		return false;
	}
	return true;
}

} // namespace Velk
