// Four and eight floats handled together, and the estimated square roots of the math types.
#pragma once

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
// Selects the intrinsic paths below; without it, plain array fallbacks are compiled.
#define VELK_SSE2 1
#include <emmintrin.h>
#endif

namespace Velk {

// One Newton-Raphson step on the processor's estimate: results differ between processors by a few ulps.
inline float rsqrt(float x) {
#ifdef VELK_SSE2
	// The hardware estimate is refined by the Newton step on the return line.
	float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
#else
	float r = 1.0f / std::sqrt(x);
#endif
	// Newton's step for 1/√x, r(3 − x r²)/2. Example x = 4, r = 0.49: 0.49·(3 − 0.9604)/2 ≈
	// 0.4997.
	return r * (3.0f - x * r * r) * 0.5f;
}
// For double the root is computed exactly, with no estimate.
inline double rsqrt(double x) { return 1.0 / std::sqrt(x); }

// Square root through the estimate for float, exact for double; the root of 0 is 0.
inline float sqrt_estimate(float x) { return (x == 0.0f) ? 0.0f : x * rsqrt(x); }
inline double sqrt_estimate(double x) { return std::sqrt(x); }

// One SSE register, or four plain floats when SSE2 is absent.
struct alignas(16) float32x4_t {
#ifdef VELK_SSE2
	__m128 v;
	// Zeroes all lanes on both paths.
	float32x4_t() : v(_mm_setzero_ps()) {}
	explicit float32x4_t(__m128 m) : v(m) {}
	// Implicit broadcast, so scalars can mix directly into vector arithmetic.
	float32x4_t(float f) : v(_mm_set1_ps(f)) {}
	// setr keeps x in lane 0, matching the fallback order.
	float32x4_t(float x, float y, float z, float w) : v(_mm_setr_ps(x, y, z, w)) {}
	// Unaligned loads and stores, so src and dest need not be 16-byte aligned.
	static float32x4_t load(const float* src) { return float32x4_t(_mm_loadu_ps(src)); }
	void store(float* dest) const { _mm_storeu_ps(dest, v); }
	// Spills the register to an aligned temporary; i & 3 wraps the index into 0..3.
	float operator[](unsigned i) const { alignas(16) float f[4]; _mm_store_ps(f, v); return f[i & 3]; }
	float32x4_t operator+(const float32x4_t& b) const { return float32x4_t(_mm_add_ps(v, b.v)); }
	float32x4_t operator-(const float32x4_t& b) const { return float32x4_t(_mm_sub_ps(v, b.v)); }
	float32x4_t operator*(const float32x4_t& b) const { return float32x4_t(_mm_mul_ps(v, b.v)); }
	float32x4_t operator/(const float32x4_t& b) const { return float32x4_t(_mm_div_ps(v, b.v)); }
	float32x4_t operator-() const { return float32x4_t(_mm_sub_ps(_mm_setzero_ps(), v)); }
	// When a lane is NaN, the result takes b's lane on both paths, because _mm_min_ps, _mm_max_ps
	// and the fallback's comparisons all return the second operand.
	friend float32x4_t min(const float32x4_t& a, const float32x4_t& b) { return float32x4_t(_mm_min_ps(a.v, b.v)); }
	friend float32x4_t max(const float32x4_t& a, const float32x4_t& b) { return float32x4_t(_mm_max_ps(a.v, b.v)); }
#else
	float v[4];
	float32x4_t() : v{0.0f, 0.0f, 0.0f, 0.0f} {}
	float32x4_t(float f) : v{f, f, f, f} {}
	float32x4_t(float x, float y, float z, float w) : v{x, y, z, w} {}
	static float32x4_t load(const float* src) { return float32x4_t(src[0], src[1], src[2], src[3]); }
	void store(float* dest) const { for(unsigned i = 0; i < 4; i++) dest[i] = v[i]; }
	float operator[](unsigned i) const { return v[i & 3]; }
#define VELK_F4_OP(OP) \
	float32x4_t operator OP(const float32x4_t& b) const { return float32x4_t(v[0] OP b.v[0], v[1] OP b.v[1], v[2] OP b.v[2], v[3] OP b.v[3]); }
	VELK_F4_OP(+) VELK_F4_OP(-) VELK_F4_OP(*) VELK_F4_OP(/)
#undef VELK_F4_OP
	float32x4_t operator-() const { return float32x4_t(-v[0], -v[1], -v[2], -v[3]); }
	friend float32x4_t min(const float32x4_t& a, const float32x4_t& b) {
		float32x4_t r; for(unsigned i = 0; i < 4; i++) r.v[i] = (a.v[i] < b.v[i]) ? a.v[i] : b.v[i]; return r;
	}
	friend float32x4_t max(const float32x4_t& a, const float32x4_t& b) {
		float32x4_t r; for(unsigned i = 0; i < 4; i++) r.v[i] = (a.v[i] > b.v[i]) ? a.v[i] : b.v[i]; return r;
	}
#endif
	// Built on the binary operators, so both paths share them.
	float32x4_t& operator+=(const float32x4_t& b) { return *this = *this + b; }
	float32x4_t& operator-=(const float32x4_t& b) { return *this = *this - b; }
	float32x4_t& operator*=(const float32x4_t& b) { return *this = *this * b; }
	float32x4_t& operator/=(const float32x4_t& b) { return *this = *this / b; }
};

// Eight floats as two four-wide halves: plain SSE2, so it runs on every x86-64 without a run-time switch.
struct alignas(32) float32x8_t {
	// lo holds lanes 0–3 and hi holds lanes 4–7.
	float32x4_t lo, hi;
	// Both halves are zeroed by float32x4_t's default constructor.
	float32x8_t() {}
	float32x8_t(float f) : lo(f), hi(f) {}
	float32x8_t(const float32x4_t& l, const float32x4_t& h) : lo(l), hi(h) {}
	float32x8_t(float f0, float f1, float f2, float f3, float f4, float f5, float f6, float f7) : lo(f0, f1, f2, f3), hi(f4, f5, f6, f7) {}
	// Reads eight floats, unaligned.
	static float32x8_t load(const float* src) { return float32x8_t(float32x4_t::load(src), float32x4_t::load(src + 4)); }
	void store(float* dest) const { lo.store(dest); hi.store(dest + 4); }
	// i & 4 picks the half and the inner operator masks with & 3; for example, i = 6 reads hi lane
	// 2.
	float operator[](unsigned i) const { return (i & 4) ? hi[i] : lo[i]; }
	float32x8_t operator+(const float32x8_t& b) const { return float32x8_t(lo + b.lo, hi + b.hi); }
	float32x8_t operator-(const float32x8_t& b) const { return float32x8_t(lo - b.lo, hi - b.hi); }
	float32x8_t operator*(const float32x8_t& b) const { return float32x8_t(lo * b.lo, hi * b.hi); }
	float32x8_t operator/(const float32x8_t& b) const { return float32x8_t(lo / b.lo, hi / b.hi); }
	float32x8_t operator-() const { return float32x8_t(-lo, -hi); }
	float32x8_t& operator+=(const float32x8_t& b) { return *this = *this + b; }
	float32x8_t& operator-=(const float32x8_t& b) { return *this = *this - b; }
	float32x8_t& operator*=(const float32x8_t& b) { return *this = *this * b; }
	float32x8_t& operator/=(const float32x8_t& b) { return *this = *this / b; }
	// Lane-wise on each half, so the NaN handling follows float32x4_t.
	friend float32x8_t min(const float32x8_t& a, const float32x8_t& b) { return float32x8_t(min(a.lo, b.lo), min(a.hi, b.hi)); }
	friend float32x8_t max(const float32x8_t& a, const float32x8_t& b) { return float32x8_t(max(a.lo, b.lo), max(a.hi, b.hi)); }
};

} // namespace Velk
