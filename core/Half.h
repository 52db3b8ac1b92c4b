#pragma once

#include <bit>
#include <cstdint>

namespace Velk {

/// Conversions between float and a small float with Mantissa bits and a 5- or 6-bit exponent.
/// Narrowing truncates toward zero; finite values past the range become infinity.
template <uint32_t Mantissa, uint32_t Exponent> struct SmallFloatImpl {
	static constexpr uint32_t Bias = (1u << (Exponent - 1)) - 1;
	static constexpr uint32_t MaxExponent = (1u << Exponent) - 1;
	static constexpr uint32_t Shift = 23 - Mantissa;
	static constexpr uint32_t SignBit = 1u << (Mantissa + Exponent);
	static constexpr uint32_t Infinity = MaxExponent << Mantissa;
	// float exponent fields of the smallest normal and of the first overflowing value
	static constexpr uint32_t MinNormal = 127 - Bias + 1;
	static constexpr uint32_t Overflow = 127 + Bias + 1;
	// shift of the 24-bit significand that gives the subnormal mantissa is SubnormalShift - E
	static constexpr uint32_t SubnormalShift = 151 - Bias - Mantissa;

	static uint32_t narrow(float f) {
		uint32_t bits = std::bit_cast<uint32_t>(f);
		uint32_t sign = (bits >> 31) ? SignBit : 0;
		uint32_t a = bits & 0x7fffffffu;
		uint32_t e = a >> 23;
		if(e >= MinNormal && e < Overflow) return sign | (((e - (127 - Bias)) << Mantissa) | ((a & 0x7fffffu) >> Shift));
		if(e < MinNormal) {
			uint32_t shift = SubnormalShift - e;
			if(shift > 24) return sign;
			return sign | ((0x800000u | (a & 0x7fffffu)) >> shift);
		}
		if(e == 255 && (a & 0x7fffffu)) {
			// a NaN whose payload lies below the kept bits stays a NaN instead of turning into infinity
			uint32_t mantissa = (a & 0x7fffffu) >> Shift;
			if(mantissa == 0) mantissa = 1u << (Mantissa - 1);
			return sign | Infinity | mantissa;
		}
		return sign | Infinity;
	}

	static float widen(uint32_t value) {
		uint32_t sign = (value & SignBit) ? 0x80000000u : 0;
		uint32_t e = (value >> Mantissa) & MaxExponent;
		uint32_t m = value & ((1u << Mantissa) - 1);
		if(e == 0) {
			if(m == 0) return std::bit_cast<float>(sign);
			// raise the highest set bit to the hidden-bit position
			uint32_t steps = (uint32_t)std::countl_zero(m) - (31 - Mantissa);
			m = (m << steps) & ((1u << Mantissa) - 1);
			return std::bit_cast<float>(sign | ((127 - Bias + 1 - steps) << 23) | (m << Shift));
		}
		if(e == MaxExponent) return std::bit_cast<float>(sign | 0x7f800000u | (m << Shift));
		return std::bit_cast<float>(sign | ((e + 127 - Bias) << 23) | (m << Shift));
	}
};

/// IEEE 754 half-precision float.
struct float16_t {
	float16_t() = default;
	constexpr explicit float16_t(uint16_t value) : bits(value) {}
	explicit float16_t(float f) { set(f); }

	void set(float f) { bits = (uint16_t)SmallFloatImpl<10, 5>::narrow(f); }
	float get() const { return SmallFloatImpl<10, 5>::widen(bits); }

	static const float16_t zero;
	static const float16_t half;
	static const float16_t one;
	static const float16_t two;

	uint16_t bits;
};

inline constexpr float16_t float16_t::zero { (uint16_t)0x0000 };
inline constexpr float16_t float16_t::half { (uint16_t)0x3800 };
inline constexpr float16_t float16_t::one { (uint16_t)0x3c00 };
inline constexpr float16_t float16_t::two { (uint16_t)0x4000 };

/// Reduced float in the low 21 bits: sign, 6-bit exponent of bias 31, 14-bit mantissa.
struct float21_t {
	float21_t() = default;
	constexpr explicit float21_t(uint32_t value) : bits(value) {}
	explicit float21_t(float f) { set(f); }

	void set(float f) { bits = SmallFloatImpl<14, 6>::narrow(f); }
	float get() const { return SmallFloatImpl<14, 6>::widen(bits); }

	uint32_t bits;
};

/// Reduced float in the low 24 bits: sign, 6-bit exponent of bias 31, 17-bit mantissa.
struct float24_t {
	float24_t() = default;
	constexpr explicit float24_t(uint32_t value) : bits(value) {}
	explicit float24_t(float f) { set(f); }

	void set(float f) { bits = SmallFloatImpl<17, 6>::narrow(f); }
	float get() const { return SmallFloatImpl<17, 6>::widen(bits); }

	uint32_t bits;
};

} // namespace Velk
