// Half and single float conversion of whole data blocks, eight elements at a time.
#include "image/ImageConvert.h"

#include <bit>

#include "core/Half.h"

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define VELK_HALF_X86 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace Velk {

static constexpr float HalfMin = std::bit_cast<float>(0xc77fe000u);
static constexpr float HalfMax = std::bit_cast<float>(0x477fe000u);

// NaN passes the clamp unchanged
static inline float clamp_half(float value) {
	if(value < HalfMin) return HalfMin;
	if(value > HalfMax) return HalfMax;
	return value;
}

uint16_t float_to_half_rounded(float value) {
	uint32_t bits = std::bit_cast<uint32_t>(value);
	uint32_t sign = (bits >> 16) & 0x8000u;
	uint32_t a = bits & 0x7fffffffu;
	// a quiet NaN keeps the top of its payload, as the instruction does
	if(a > 0x7f800000u) return (uint16_t)(sign | 0x7e00u | ((a >> 13) & 0x3ffu));
	if(a >= 0x47800000u) return (uint16_t)(sign | 0x7c00u);
	if(a < 0x38800000u) {
		// below the smallest normal half: the float adder rounds the mantissa into place
		constexpr uint32_t magic = ((127 - 15) + (23 - 10) + 1) << 23;
		float f = std::bit_cast<float>(a) + std::bit_cast<float>(magic);
		return (uint16_t)(sign | (std::bit_cast<uint32_t>(f) - magic));
	}
	uint32_t odd = (a >> 13) & 1u;
	a += ((uint32_t)(15 - 127) << 23) + 0xfffu + odd;
	return (uint16_t)(sign | (a >> 13));
}

#ifdef VELK_HALF_X86

__attribute__((target("avx,f16c"))) static size_t half_to_float_x86(float *dst, const uint16_t *src, size_t count) {
	size_t groups = count / 8;
	bool aligned = ((uintptr_t)dst & 31) == 0;
	for(size_t i = 0; i < groups; i++) {
		__m256 v = _mm256_cvtph_ps(_mm_loadu_si128((const __m128i*)(src + i * 8)));
		if(aligned) _mm256_stream_ps(dst + i * 8, v);
		else _mm256_storeu_ps(dst + i * 8, v);
	}
	_mm_sfence();
	return groups * 8;
}

__attribute__((target("avx,f16c"))) static size_t float_to_half_x86(uint16_t *dst, const float *src, size_t count) {
	size_t groups = count / 8;
	bool aligned = ((uintptr_t)dst & 15) == 0;
	// the constant goes first so that a NaN element passes through min and max
	__m256 lo = _mm256_set1_ps(HalfMin), hi = _mm256_set1_ps(HalfMax);
	for(size_t i = 0; i < groups; i++) {
		__m256 v = _mm256_min_ps(hi, _mm256_max_ps(lo, _mm256_loadu_ps(src + i * 8)));
		__m128i h = _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT);
		if(aligned) _mm_stream_si128((__m128i*)(dst + i * 8), h);
		else _mm_storeu_si128((__m128i*)(dst + i * 8), h);
	}
	_mm_sfence();
	return groups * 8;
}

// AVX and F16C present, and the system saves the YMM registers on task switches
static bool detect_half_instructions() {
	unsigned int eax, ebx, ecx, edx;
	if(!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
	const unsigned int osxsave = 1u << 27, avx = 1u << 28, f16c = 1u << 29;
	if((ecx & (osxsave | avx | f16c)) != (osxsave | avx | f16c)) return false;
	unsigned int lo, hi;
	__asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
	return (lo & 6u) == 6u;
}

bool has_half_instructions() {
	static const bool ret = detect_half_instructions();
	return ret;
}

#else

bool has_half_instructions() {
	return false;
}

#endif

void convert_half_to_float(float *dst, const uint16_t *src, size_t count, bool instructions) {
	size_t i = 0;
#ifdef VELK_HALF_X86
	if(instructions && has_half_instructions()) i = half_to_float_x86(dst, src, count);
#endif
	// widening is exact, so both paths agree
	for(; i < count; i++) dst[i] = float16_t(src[i]).get();
}

void convert_float_to_half(uint16_t *dst, const float *src, size_t count, bool instructions) {
	size_t groups = count & ~(size_t)7;
	size_t i = 0;
#ifdef VELK_HALF_X86
	if(instructions && has_half_instructions()) i = float_to_half_x86(dst, src, count);
#endif
	for(; i < groups; i++) dst[i] = float_to_half_rounded(clamp_half(src[i]));
	for(; i < count; i++) dst[i] = float16_t(clamp_half(src[i])).bits;
}

void convert_half_to_float(float *dst, const uint16_t *src, size_t count) {
	convert_half_to_float(dst, src, count, true);
}

void convert_float_to_half(uint16_t *dst, const float *src, size_t count) {
	convert_float_to_half(dst, src, count, true);
}

} // namespace Velk
