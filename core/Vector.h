// Two, three and four component vectors over a scalar type.
#pragma once

#include <cmath>
#include <type_traits>

#include "core/Simd.h"

namespace Velk {

// Widening float to double converts implicitly; every other change of scalar type must be asked for.
template <class T, class U>
inline constexpr bool vector_narrowing = !(std::is_same_v<T, U> || (std::is_same_v<T, double> && std::is_same_v<U, float>));

// Only operator< is used, and the first argument wins whenever the test is false: vector_min(2, 2)
// returns a, and with a NaN on either side the result is a.
template <class T> inline T vector_min(const T& a, const T& b) { return (b < a) ? b : a; }
// Mirrors vector_min: b is returned only when a < b, so ties give a.
template <class T> inline T vector_max(const T& a, const T& b) { return (a < b) ? b : a; }
// As non-templates, these exact matches win over the templates above for float32x8_t, so
// eight-lane components take the lane-wise min and max.
inline float32x8_t vector_min(const float32x8_t& a, const float32x8_t& b) { return min(a, b); }
inline float32x8_t vector_max(const float32x8_t& a, const float32x8_t& b) { return max(a, b); }

// Each member starts at T(0), so a default-constructed vector of any size is all zeros.
template <class T> struct VectorData2 { T x = T(0), y = T(0); };
template <class T> struct VectorData3 { T x = T(0), y = T(0), z = T(0); };
template <class T> struct VectorData4 { T x = T(0), y = T(0), z = T(0), w = T(0); };
// Four floats are loaded and stored with one four-wide access.
template <> struct alignas(16) VectorData4<float> { float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f; };

// The members live in a dependent base, so code inside the vector templates reaches them as
// this->x.
template <class T> struct Vector2 : VectorData2<T> {
	using Type = T;
	static const Vector2 zero, one;
	constexpr Vector2() = default;
	// Broadcasts one value to every component; being explicit, a bare scalar never becomes a
	// vector by itself, so the scalar operators below build it with V<T>(s).
	constexpr explicit Vector2(const T& s) : VectorData2<T>{s, s} {}
	constexpr Vector2(const T& x, const T& y) : VectorData2<T>{x, y} {}
	// Reads v[0] and v[1], so the pointer needs at least two elements.
	explicit Vector2(const T* v) : VectorData2<T>{v[0], v[1]} {}
	// Conversion is implicit only where vector_narrowing is false: a Vector2<float> becomes a
	// Vector2<double> silently, while double to float or int to float needs an explicit cast.
	template <class U> constexpr explicit(vector_narrowing<T, U>) Vector2(const Vector2<U>& v) : VectorData2<T>{T(v.x), T(v.y)} {}
	// Indexes from x, relying on the components lying one after another; valid indices are 0 for x
	// and 1 for y.
	T& operator[](unsigned i) { return (&this->x)[i]; }
	const T& operator[](unsigned i) const { return (&this->x)[i]; }
};

template <class T> struct Vector3 : VectorData3<T> {
	using Type = T;
	static const Vector3 zero, one;
	constexpr Vector3() = default;
	constexpr explicit Vector3(const T& s) : VectorData3<T>{s, s, s} {}
	constexpr Vector3(const T& x, const T& y, const T& z) : VectorData3<T>{x, y, z} {}
	// Extends a Vector2 with a z: Vector3(Vector2(1, 2), 3) is (1, 2, 3).
	constexpr Vector3(const Vector2<T>& v, const T& z) : VectorData3<T>{v.x, v.y, z} {}
	explicit Vector3(const T* v) : VectorData3<T>{v[0], v[1], v[2]} {}
	template <class U> constexpr explicit(vector_narrowing<T, U>) Vector3(const Vector3<U>& v) : VectorData3<T>{T(v.x), T(v.y), T(v.z)} {}
	T& operator[](unsigned i) { return (&this->x)[i]; }
	const T& operator[](unsigned i) const { return (&this->x)[i]; }
};

template <class T> struct Vector4 : VectorData4<T> {
	using Type = T;
	static const Vector4 zero, one;
	constexpr Vector4() = default;
	constexpr explicit Vector4(const T& s) : VectorData4<T>{s, s, s, s} {}
	constexpr Vector4(const T& x, const T& y, const T& z, const T& w) : VectorData4<T>{x, y, z, w} {}
	constexpr Vector4(const Vector3<T>& v, const T& w) : VectorData4<T>{v.x, v.y, v.z, w} {}
	explicit Vector4(const T* v) : VectorData4<T>{v[0], v[1], v[2], v[3]} {}
	template <class U> constexpr explicit(vector_narrowing<T, U>) Vector4(const Vector4<U>& v) : VectorData4<T>{T(v.x), T(v.y), T(v.z), T(v.w)} {}
	T& operator[](unsigned i) { return (&this->x)[i]; }
	const T& operator[](unsigned i) const { return (&this->x)[i]; }
	Vector3<T> xyz() const { return Vector3<T>(this->x, this->y, this->z); }
};

// Each instantiation gets its own constants from the broadcast constructor, so zero equals a
// default-constructed vector.
template <class T> const Vector2<T> Vector2<T>::zero = Vector2<T>(T(0));
template <class T> const Vector2<T> Vector2<T>::one = Vector2<T>(T(1));
template <class T> const Vector3<T> Vector3<T>::zero = Vector3<T>(T(0));
template <class T> const Vector3<T> Vector3<T>::one = Vector3<T>(T(1));
template <class T> const Vector4<T> Vector4<T>::zero = Vector4<T>(T(0));
template <class T> const Vector4<T> Vector4<T>::one = Vector4<T>(T(1));

// Component-wise operators, written once per vector size.
#define VELK_VECTOR_OPERATORS(V, EXPAND) \
	template <class T> inline V<T> operator+(const V<T>& a, const V<T>& b) { return V<T>(EXPAND(a, +, b)); } \
	template <class T> inline V<T> operator-(const V<T>& a, const V<T>& b) { return V<T>(EXPAND(a, -, b)); } \
	template <class T> inline V<T> operator*(const V<T>& a, const V<T>& b) { return V<T>(EXPAND(a, *, b)); } \
	template <class T> inline V<T> operator/(const V<T>& a, const V<T>& b) { return V<T>(EXPAND(a, /, b)); } \
	template <class T> inline V<T> operator*(const V<T>& a, const typename V<T>::Type& s) { return a * V<T>(s); } \
	template <class T> inline V<T> operator*(const typename V<T>::Type& s, const V<T>& a) { return V<T>(s) * a; } \
	template <class T> inline V<T> operator/(const V<T>& a, const typename V<T>::Type& s) { return a / V<T>(s); } \
	template <class T> inline V<T> operator-(const V<T>& a) { return a * V<T>(T(-1)); } \
	template <class T> inline V<T>& operator+=(V<T>& a, const V<T>& b) { return a = a + b; } \
	template <class T> inline V<T>& operator-=(V<T>& a, const V<T>& b) { return a = a - b; } \
	template <class T> inline V<T>& operator*=(V<T>& a, const V<T>& b) { return a = a * b; } \
	template <class T> inline V<T>& operator/=(V<T>& a, const V<T>& b) { return a = a / b; } \
	template <class T> inline V<T>& operator*=(V<T>& a, const typename V<T>::Type& s) { return a = a * s; } \
	template <class T> inline V<T>& operator/=(V<T>& a, const typename V<T>::Type& s) { return a = a / s; }

// Expands to the comma-separated component results handed to the constructor: VELK_EXPAND2(a, +,
// b) gives a.x + b.x, a.y + b.y.
#define VELK_EXPAND2(a, OP, b) a.x OP b.x, a.y OP b.y
#define VELK_EXPAND3(a, OP, b) a.x OP b.x, a.y OP b.y, a.z OP b.z
#define VELK_EXPAND4(a, OP, b) a.x OP b.x, a.y OP b.y, a.z OP b.z, a.w OP b.w
// The scalar overloads take typename V<T>::Type, which is not deduced, so T comes from the vector
// alone and the scalar converts: Vector2<float>(1, 2) * 2 yields (2, 4); negation multiplies by a
// vector of -1.
VELK_VECTOR_OPERATORS(Vector2, VELK_EXPAND2)
VELK_VECTOR_OPERATORS(Vector3, VELK_EXPAND3)
VELK_VECTOR_OPERATORS(Vector4, VELK_EXPAND4)
#undef VELK_EXPAND2
#undef VELK_EXPAND3
#undef VELK_EXPAND4
#undef VELK_VECTOR_OPERATORS

template <class T> inline bool operator==(const Vector2<T>& a, const Vector2<T>& b) { return a.x == b.x && a.y == b.y; }
// Components are compared exactly with ==; for floating types a NaN component makes the vectors
// unequal, and -0 equals 0.
template <class T> inline bool operator==(const Vector3<T>& a, const Vector3<T>& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
template <class T> inline bool operator==(const Vector4<T>& a, const Vector4<T>& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

// Sums the products of matching components: dot((1, 2), (3, 4)) = 3 + 8 = 11.
template <class T> inline T dot(const Vector2<T>& a, const Vector2<T>& b) { return a.x * b.x + a.y * b.y; }
template <class T> inline T dot(const Vector3<T>& a, const Vector3<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <class T> inline T dot(const Vector4<T>& a, const Vector4<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// The determinant expansion: cross((1, 0, 0), (0, 1, 0)) gives x = 0*0 - 0*1 = 0, y = 0*0 - 1*0 =
// 0, z = 1*1 - 0*0 = 1.
template <class T> inline Vector3<T> cross(const Vector3<T>& a, const Vector3<T>& b) {
	return Vector3<T>(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Applied component by component through vector_min and vector_max, so the tie and NaN behaviour
// above holds per component.
template <class T> inline Vector2<T> min(const Vector2<T>& a, const Vector2<T>& b) { return Vector2<T>(vector_min(a.x, b.x), vector_min(a.y, b.y)); }
template <class T> inline Vector2<T> max(const Vector2<T>& a, const Vector2<T>& b) { return Vector2<T>(vector_max(a.x, b.x), vector_max(a.y, b.y)); }
template <class T> inline Vector3<T> min(const Vector3<T>& a, const Vector3<T>& b) {
	return Vector3<T>(vector_min(a.x, b.x), vector_min(a.y, b.y), vector_min(a.z, b.z));
}
template <class T> inline Vector3<T> max(const Vector3<T>& a, const Vector3<T>& b) {
	return Vector3<T>(vector_max(a.x, b.x), vector_max(a.y, b.y), vector_max(a.z, b.z));
}
template <class T> inline Vector4<T> min(const Vector4<T>& a, const Vector4<T>& b) {
	return Vector4<T>(vector_min(a.x, b.x), vector_min(a.y, b.y), vector_min(a.z, b.z), vector_min(a.w, b.w));
}
template <class T> inline Vector4<T> max(const Vector4<T>& a, const Vector4<T>& b) {
	return Vector4<T>(vector_max(a.x, b.x), vector_max(a.y, b.y), vector_max(a.z, b.z), vector_max(a.w, b.w));
}

// length2 is the squared length with no root; normalize divides by length, so (3, 4) with length 5
// gives (0.6, 0.8), and a zero vector divides by zero.
#define VELK_VECTOR_LENGTH(V) \
	template <class T> inline T length2(const V<T>& v) { return dot(v, v); } \
	template <class T> inline T length(const V<T>& v) { return std::sqrt(dot(v, v)); } \
	template <class T> inline V<T> normalize(const V<T>& v) { return v / length(v); }
VELK_VECTOR_LENGTH(Vector2)
VELK_VECTOR_LENGTH(Vector3)
VELK_VECTOR_LENGTH(Vector4)
#undef VELK_VECTOR_LENGTH

} // namespace Velk
