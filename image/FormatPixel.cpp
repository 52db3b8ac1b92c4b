// One pixel of a plain format between its stored form and floats.
#include <cstring>

#include "core/Half.h"
#include "image/Format.h"

namespace Velk {

// Truncates toward zero and saturates; NaN gives the low bound.
static int32_t truncate_clamp(float value, int32_t low, int32_t high) {
	// Uses a negated comparison so that NaN also fails it and lands on low. For example, 300.7
	// with the range 0..255 gives 255, and 127.9 gives 127.
	if(!(value > (float)low)) return low;
	if(value >= (float)high) return high;
	return (int32_t)value;
}

// Element distance in components of width bytes: step 0 means adjacent components.
static uint32_t element_step(uint32_t step, uint32_t width) {
	// step counts bytes. A 16-bit format with step 8 gives 4, so component i sits at byte 8*i.
	return (step != 0) ? step / width : 1;
}

// Decodes the components of one pixel at src into dst and returns how many there are. dst needs
// room for format_components[format] floats.
uint32_t getPixelFormatValue(Format format, float *dst, const void *src, uint32_t step) {
	uint32_t components = format_components[format];
	uint32_t flags = format_types[format];
	// A null source or a format that is not plain yields zeros instead of failing, and still
	// reports the component count.
	if(src == nullptr || (flags & FormatTypePlain) == 0) {
		for(uint32_t i = 0; i < components; i++) dst[i] = 0.0f;
		return components;
	}
	if(flags & FormatType8Bit) {
		uint32_t s = element_step(step, 1);
		if(flags & FormatTypeSigned) {
			const int8_t *s8 = static_cast<const int8_t*>(src);
			// Maps -128..127 evenly onto -1..1: -128 gives -255/255 = -1 and 127 gives 255/255 =
			// 1. Because of the +1, a stored 0 decodes to about 0.0039 rather than exactly zero.
			for(uint32_t i = 0; i < components; i++) dst[i] = (float)(2 * (int32_t)s8[i * s] + 1) / 255.0f;
		} else {
			const uint8_t *u8 = static_cast<const uint8_t*>(src);
			for(uint32_t i = 0; i < components; i++) dst[i] = (float)u8[i * s] / 255.0f;
		}
	} else if(flags & FormatType16Bit) {
		uint32_t s = element_step(step, 2);
		const uint8_t *bytes = static_cast<const uint8_t*>(src);
		for(uint32_t i = 0; i < components; i++) {
			uint16_t value;
			// memcpy instead of a uint16_t load, since src need not be 2-byte aligned.
			memcpy(&value, bytes + (size_t)i * s * 2, 2);
			if(flags & FormatTypeFloat) dst[i] = float16_t(value).get();
			else if(flags & FormatTypeSigned) dst[i] = (float)(2 * (int32_t)(int16_t)value + 1) / 65535.0f;
			else dst[i] = (float)value / 65535.0f;
		}
	} else if(flags & FormatType32Bit) {
		uint32_t s = element_step(step, 4);
		const uint8_t *bytes = static_cast<const uint8_t*>(src);
		// 32-bit components are copied bit for bit into the floats, with no scaling.
		for(uint32_t i = 0; i < components; i++) memcpy(dst + i, bytes + (size_t)i * s * 4, 4);
	}
	return components;
}

// Encodes floats from src into one pixel at dst, the inverse of getPixelFormatValue. For formats
// that are not plain it writes nothing and returns 0.
uint32_t setPixelFormatValue(Format format, void *dst, const float *src, uint32_t step) {
	uint32_t flags = format_types[format];
	if((flags & FormatTypePlain) == 0) return 0;
	uint32_t components = format_components[format];
	uint8_t *bytes = static_cast<uint8_t*>(dst);
	if(flags & FormatType8Bit) {
		uint32_t s = element_step(step, 1);
		for(uint32_t i = 0; i < components; i++) {
			// Inverts the signed decode: 1.0*127.5-0.5 = 127 and -1.0 gives -128. The unsigned
			// path truncates, so 0.5*255 = 127.5 stores 127.
			if(flags & FormatTypeSigned) bytes[i * s] = (uint8_t)(int8_t)truncate_clamp(src[i] * 127.5f - 0.5f, -128, 127);
			else bytes[i * s] = (uint8_t)truncate_clamp(src[i] * 255.0f, 0, 255);
		}
	} else if(flags & FormatType16Bit) {
		uint32_t s = element_step(step, 2);
		for(uint32_t i = 0; i < components; i++) {
			uint16_t value;
			if(flags & FormatTypeFloat) value = float16_t(src[i]).bits;
			else if(flags & FormatTypeSigned) value = (uint16_t)(int16_t)truncate_clamp(src[i] * 32767.5f - 0.5f, -32768, 32767);
			else value = (uint16_t)truncate_clamp(src[i] * 65535.0f, 0, 65535);
			memcpy(bytes + (size_t)i * s * 2, &value, 2);
		}
	} else if(flags & FormatType32Bit) {
		uint32_t s = element_step(step, 4);
		for(uint32_t i = 0; i < components; i++) memcpy(bytes + (size_t)i * s * 4, src + i, 4);
	}
	return components;
}

} // namespace Velk
