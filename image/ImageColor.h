// One texel's components as a sampler's format needs them.
#pragma once

#include <cstdint>

#include "core/Half.h"

namespace Velk {

// Four signed or unsigned integers (integer and normalised formats of every width), four floats (32-bit float
// formats) or four halfs in the first 8 bytes (16-bit float formats), in the format's storage order.
struct ImageColor {
	ImageColor() : u { 0, 0, 0, 0 } {}
	ImageColor(int32_t r, int32_t g = 0, int32_t b = 0, int32_t a = 0) : i { r, g, b, a } {}
	ImageColor(uint32_t r, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0) : u { r, g, b, a } {}
	ImageColor(float r, float g = 0.0f, float b = 0.0f, float a = 0.0f) : f { r, g, b, a } {}
	ImageColor(float16_t r, float16_t g = float16_t::zero, float16_t b = float16_t::zero, float16_t a = float16_t::zero) : u { 0, 0, 0, 0 } {
		h[0] = r;
		h[1] = g;
		h[2] = b;
		h[3] = a;
	}

	bool operator==(const ImageColor &color) const {
		return u[0] == color.u[0] && u[1] == color.u[1] && u[2] == color.u[2] && u[3] == color.u[3];
	}

	union {
		int32_t i[4];
		uint32_t u[4];
		float f[4];
		float16_t h[4];
	};
};

static_assert(sizeof(ImageColor) == 16, "ImageColor holds four 32-bit components");

} // namespace Velk
