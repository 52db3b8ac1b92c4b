// Rotation quaternion: vector part x, y, z and scalar part w, laid out as one Vector4.
#pragma once

#include <cmath>
#include <type_traits>

#include "core/Vector.h"

namespace Velk {

template <class T> struct Quaternion : VectorData4<T> {
	using Type = T;
	static const Quaternion zero, identity;
	constexpr Quaternion() : VectorData4<T>{T(0), T(0), T(0), T(1)} {}
	constexpr Quaternion(const T& x, const T& y, const T& z, const T& w) : VectorData4<T>{x, y, z, w} {}
	constexpr explicit Quaternion(const Vector4<T>& v) : VectorData4<T>{v.x, v.y, v.z, v.w} {}
	template <class U> constexpr explicit(vector_narrowing<T, U>) Quaternion(const Quaternion<U>& q) : VectorData4<T>{T(q.x), T(q.y), T(q.z), T(q.w)} {}
	Vector4<T> getVector() const { return Vector4<T>(this->x, this->y, this->z, this->w); }

	// The rotation of the 3x3 matrix held in x, y, z of the rows.
	void set(const Vector4<T>& row0, const Vector4<T>& row1, const Vector4<T>& row2);
	// The rotation matrix in x, y, z of the rows, w = 0; the quaternion is used as it is, not normalised.
	void get(Vector4<T>& row0, Vector4<T>& row1, Vector4<T>& row2) const;
	// Angles in degrees; the x rotation applies first, then y, then z.
	void setRotateZYX(const Vector3<T>& angles);
};

template <class T> const Quaternion<T> Quaternion<T>::zero = Quaternion<T>(T(0), T(0), T(0), T(0));
template <class T> const Quaternion<T> Quaternion<T>::identity = Quaternion<T>(T(0), T(0), T(0), T(1));

template <class T> inline bool operator==(const Quaternion<T>& a, const Quaternion<T>& b) {
	return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
template <class T> inline T dot(const Quaternion<T>& a, const Quaternion<T>& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
template <class T> inline Quaternion<T> conjugate(const Quaternion<T>& q) { return Quaternion<T>(-q.x, -q.y, -q.z, q.w); }

// Hamilton product: applying a * b rotates by b first, then by a.
template <class T> inline Quaternion<T> operator*(const Quaternion<T>& a, const Quaternion<T>& b) {
	return Quaternion<T>(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
		a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
// q v q* for a unit quaternion.
template <class T> inline Vector3<T> operator*(const Quaternion<T>& q, const Vector3<T>& v) {
	Quaternion<T> r = q * Quaternion<T>(v.x, v.y, v.z, T(0)) * conjugate(q);
	return Vector3<T>(r.x, r.y, r.z);
}

template <class T> void Quaternion<T>::get(Vector4<T>& row0, Vector4<T>& row1, Vector4<T>& row2) const {
	const T x = this->x, y = this->y, z = this->z, w = this->w;
	row0 = Vector4<T>(T(1) - T(2) * y * y - T(2) * z * z, T(2) * x * y - T(2) * z * w, T(2) * x * z + T(2) * y * w, T(0));
	row1 = Vector4<T>(T(2) * x * y + T(2) * z * w, T(1) - T(2) * x * x - T(2) * z * z, T(2) * y * z - T(2) * x * w, T(0));
	row2 = Vector4<T>(T(2) * x * z - T(2) * y * w, T(2) * y * z + T(2) * x * w, T(1) - T(2) * x * x - T(2) * y * y, T(0));
}

template <class T> void Quaternion<T>::set(const Vector4<T>& r0, const Vector4<T>& r1, const Vector4<T>& r2) {
	// s = sqrt(v): float takes the reciprocal root estimate, double exact roots and divisions
	T h = T(0), k = T(0), s2 = T(1);
	auto roots = [&](T v) {
		if constexpr(std::is_same_v<T, float>) {
			k = rsqrt(v) * T(0.5);
			h = v * k;
		} else {
			s2 = std::sqrt(v) * T(2);
			h = s2 * T(0.25);
		}
	};
	auto div = [&](T n) -> T {
		if constexpr(std::is_same_v<T, float>) return n * k;
		else return n / s2;
	};
	const T t = r0.x + r1.y + r2.z;
	if(t > T(0)) {
		roots(t + T(1));
		*this = Quaternion(div(r2.y - r1.z), div(r0.z - r2.x), div(r1.x - r0.y), h);
	} else if(r0.x > r1.y && r0.x > r2.z) {
		roots(T(1) + r0.x - r1.y - r2.z);
		*this = Quaternion(h, div(r1.x + r0.y), div(r2.x + r0.z), div(r2.y - r1.z));
	} else if(r1.y > r2.z) {
		roots(T(1) - r0.x + r1.y - r2.z);
		*this = Quaternion(div(r1.x + r0.y), h, div(r2.y + r1.z), div(r0.z - r2.x));
	} else {
		roots(T(1) - r0.x - r1.y + r2.z);
		*this = Quaternion(div(r2.x + r0.z), div(r2.y + r1.z), h, div(r1.x - r0.y));
	}
}

template <class T> void Quaternion<T>::setRotateZYX(const Vector3<T>& angles) {
	const T factor = T(0.008726646f);
	const T hx = angles.x * factor, hy = angles.y * factor, hz = angles.z * factor;
	const T sx = std::sin(hx), cx = std::cos(hx), sy = std::sin(hy), cy = std::cos(hy), sz = std::sin(hz), cz = std::cos(hz);
	this->x = cy * sx * cz - sy * cx * sz;
	this->y = sy * cx * cz + cy * sx * sz;
	this->z = cy * cx * sz - sy * sx * cz;
	this->w = cy * cx * cz + sy * sx * sz;
}

// Spherical interpolation along the shorter arc; the result is not renormalised.
inline Quaternion<float> slerp(const Quaternion<float>& q0, const Quaternion<float>& q1, float k) {
	if(!(k >= 0.000001f)) return q0;
	if(k > 0.999999f) return q1;
	const float c = dot(q0, q1);
	float w0 = 1.0f - k, w1 = k;
	if(std::fabs(c) < 0.999999f) {
		const float theta = std::acos(std::fabs(c));
		const float inv_sin = rsqrt(1.0f - c * c);
		w0 = std::sin((1.0f - k) * theta) * inv_sin;
		w1 = std::sin(k * theta) * inv_sin;
	}
	if(c < 0.0f) w1 = -w1;
	return Quaternion<float>(w0 * q0.x + w1 * q1.x, w0 * q0.y + w1 * q1.y, w0 * q0.z + w1 * q1.z, w0 * q0.w + w1 * q1.w);
}

} // namespace Velk
