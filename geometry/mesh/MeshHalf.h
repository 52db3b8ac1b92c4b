// Half floats rounded to nearest even, for the vector paths of the attribute conversions.
#pragma once

#include <bit>
#include <cstdint>

namespace Velk {

inline uint16_t mesh_half_rne(float value) {
	uint32_t f = std::bit_cast<uint32_t>(value);
	uint32_t sign = (f >> 16) & 0x8000u;
	uint32_t a = f & 0x7fffffffu;
	if(a >= 0x7f800000u) return (uint16_t)(sign | 0x7c00u | ((a > 0x7f800000u) ? (0x200u | ((a >> 13) & 0x3ffu)) : 0u));
	// 65520 and above round to infinity
	if(a >= 0x477ff000u) return (uint16_t)(sign | 0x7c00u);
	if(a >= 0x38800000u) {
		uint32_t r = a - 0x38000000u;
		r = r + 0x0fffu + ((r >> 13) & 1u);
		return (uint16_t)(sign | (r >> 13));
	}
	// subnormal results: shift the full significand with rounding to nearest even
	uint32_t e = a >> 23;
	if(e < 102) return (uint16_t)sign;
	uint32_t m = (a & 0x7fffffu) | 0x800000u;
	uint32_t shift = 126 - e;
	uint32_t r = m >> shift;
	uint32_t rest = m & ((1u << shift) - 1);
	uint32_t halfway = 1u << (shift - 1);
	if(rest > halfway || (rest == halfway && (r & 1u))) r++;
	return (uint16_t)(sign | r);
}

} // namespace Velk
