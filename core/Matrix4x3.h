// Affine 3-D transform: three rows holding the 3x3 linear part in x, y, z and the translation in w.
#pragma once

#include <cmath>
#include <type_traits>

#include "core/Quaternion.h"
#include "core/Vector.h"

namespace Velk {

// Rows hold the linear part and translation together, so a point p maps to rows[i].xyz · p +
// rows[i].w for each i.
template <class T> struct Matrix4x3 {
	using Type = T;
	using Vector = Vector3<T>;
	static const Matrix4x3 zero, identity;

	Vector4<T> rows[3];

	// The default is the identity, not zero.
	constexpr Matrix4x3() : rows{Vector4<T>(T(1), T(0), T(0), T(0)), Vector4<T>(T(0), T(1), T(0), T(0)), Vector4<T>(T(0), T(0), T(1), T(0))} {}
	constexpr Matrix4x3(const Vector4<T>& row0, const Vector4<T>& row1, const Vector4<T>& row2) : rows{row0, row1, row2} {}
	constexpr Matrix4x3(const Matrix4x3&) = default;
	// Converts each row to the new element type; the constructor is explicit exactly when
	// vector_narrowing<T, U> is true.
	template <class U> constexpr explicit(vector_narrowing<T, U>) Matrix4x3(const Matrix4x3<U>& m)
		: rows{Vector4<T>(m.rows[0]), Vector4<T>(m.rows[1]), Vector4<T>(m.rows[2])} {}
	Matrix4x3& operator=(const Matrix4x3&) = default;

	Vector4<T>& operator[](unsigned i) { return rows[i]; }
	const Vector4<T>& operator[](unsigned i) const { return rows[i]; }
	// Gathers element j of each row; j = 3 yields the translation.
	Vector3<T> getColumn(unsigned j) const { return Vector3<T>(rows[0][j], rows[1][j], rows[2][j]); }
	Vector3<T> getTranslate() const { return getColumn(3); }

	// Cofactor expansion along row 0 of the linear part alone; the translation plays no part. A
	// negative value means the linear part mirrors.
	T getDeterminant() const {
		const Vector4<T>&a = rows[0], &b = rows[1], &c = rows[2];
		return a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
	}
	// Exact element comparison, so a matrix that differs from the identity only by rounding is not
	// reported as identity.
	bool isIdentity() const { return rows[0] == identity.rows[0] && rows[1] == identity.rows[1] && rows[2] == identity.rows[2]; }

	// Translation, rotation and per-axis scale; a mirrored matrix gives a negative x scale.
	void getComponents(Vector3<T>& translation, Quaternion<T>& rotation, Vector3<T>& scale) const;
	void setComponents(const Vector3<T>& translation, const Quaternion<T>& rotation, const Vector3<T>& scale);
};

template <class T> const Matrix4x3<T> Matrix4x3<T>::zero = Matrix4x3<T>(Vector4<T>(T(0)), Vector4<T>(T(0)), Vector4<T>(T(0)));
template <class T> const Matrix4x3<T> Matrix4x3<T>::identity = Matrix4x3<T>();

template <class T> inline bool operator==(const Matrix4x3<T>& a, const Matrix4x3<T>& b) {
	return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1] && a.rows[2] == b.rows[2];
}

// a applied after b.
template <class T> Matrix4x3<T> operator*(const Matrix4x3<T>& a, const Matrix4x3<T>& b) {
	// Starts as the identity, but every element is overwritten below.
	Matrix4x3<T> ret;
	for(unsigned i = 0; i < 3; i++) {
		const Vector4<T>& r = a.rows[i];
		for(unsigned j = 0; j < 3; j++) ret.rows[i][j] = r.x * b.rows[0][j] + r.y * b.rows[1][j] + r.z * b.rows[2][j];
		// b's translation is carried through a's linear part and a's translation is added.
		// Example: a translates by (1,0,0) and b by (0,2,0), giving a translation of (1,2,0).
		ret.rows[i].w = r.x * b.rows[0].w + r.y * b.rows[1].w + r.z * b.rows[2].w + r.w;
	}
	return ret;
}

// A point: the translation is added with weight 1.
template <class T> inline Vector3<T> operator*(const Matrix4x3<T>& m, const Vector3<T>& p) {
	const Vector4<T>&a = m.rows[0], &b = m.rows[1], &c = m.rows[2];
	return Vector3<T>(a.x * p.x + a.y * p.y + a.z * p.z + a.w, b.x * p.x + b.y * p.y + b.z * p.z + b.w, c.x * p.x + c.y * p.y + c.z * p.z + c.w);
}

// The translation is weighted by v.w, which passes through.
template <class T> inline Vector4<T> operator*(const Matrix4x3<T>& m, const Vector4<T>& v) {
	// With v.w = 0 the result is a direction that the translation leaves unchanged.
	return Vector4<T>(dot(m.rows[0], v), dot(m.rows[1], v), dot(m.rows[2], v), v.w);
}

// Eight points at once.
inline Vector3<float32x8_t> operator*(const Matrix4x3<float>& m, const Vector3<float32x8_t>& p) {
	Vector3<float32x8_t> ret;
	for(unsigned i = 0; i < 3; i++) {
		const Vector4<float>& r = m.rows[i];
		// Each matrix element is broadcast to all eight lanes, so lane k of the result is m
		// applied to point k.
		ret[i] = float32x8_t(r.x) * p.x + float32x8_t(r.y) * p.y + float32x8_t(r.z) * p.z + float32x8_t(r.w);
	}
	return ret;
}

// No test for a zero determinant: a singular matrix gives non-finite entries.
template <class T> Matrix4x3<T> inverse(const Matrix4x3<T>& m) {
	const Vector4<T>&a = m.rows[0], &b = m.rows[1], &c = m.rows[2];
	const T idet = T(1) / m.getDeterminant();
	Matrix4x3<T> ret;
	// The rows of the transposed cofactor matrix scaled by 1/det give the inverse of the linear
	// part.
	ret.rows[0] = Vector4<T>((b.y * c.z - b.z * c.y) * idet, (a.z * c.y - a.y * c.z) * idet, (a.y * b.z - a.z * b.y) * idet, T(0));
	ret.rows[1] = Vector4<T>((b.z * c.x - b.x * c.z) * idet, (a.x * c.z - a.z * c.x) * idet, (a.z * b.x - a.x * b.z) * idet, T(0));
	ret.rows[2] = Vector4<T>((b.x * c.y - b.y * c.x) * idet, (a.y * c.x - a.x * c.y) * idet, (a.x * b.y - a.y * b.x) * idet, T(0));
	for(unsigned i = 0; i < 3; i++) {
		Vector4<T>& r = ret.rows[i];
		// The new translation is -L⁻¹t, using the original translation column (a.w, b.w, c.w).
		// Example: a pure translation (1,2,3) inverts to (-1,-2,-3).
		r.w = -(r.x * a.w + r.y * b.w + r.z * c.w);
	}
	return ret;
}

template <class T> void Matrix4x3<T>::getComponents(Vector3<T>& translation, Quaternion<T>& rotation, Vector3<T>& scale) const {
	// Scale j is the length of column j, the image of axis j; float uses the estimated root.
	for(unsigned j = 0; j < 3; j++) scale[j] = sqrt_estimate(length2(getColumn(j)));
	// The negation turns the mirrored part into a rotation with determinant +1; a NaN determinant
	// also negates, since the test is written as !(det >= 0).
	if(!(getDeterminant() >= T(0))) scale.x = -scale.x;
	Vector4<T> r[3];
	// Dividing each column by its scale leaves the rotation matrix that Quaternion::set reads.
	for(unsigned i = 0; i < 3; i++) r[i] = Vector4<T>(rows[i].x / scale.x, rows[i].y / scale.y, rows[i].z / scale.z, T(0));
	rotation.set(r[0], r[1], r[2]);
	translation = getTranslate();
}

template <class T> void Matrix4x3<T>::setComponents(const Vector3<T>& translation, const Quaternion<T>& rotation, const Vector3<T>& scale) {
	// The rotation fills the linear part with w = 0; the next line overwrites w with the
	// translation.
	rotation.get(rows[0], rows[1], rows[2]);
	// Scaling column j by scale[j] gives R·S, so the scale applies before the rotation.
	for(unsigned i = 0; i < 3; i++) rows[i] = Vector4<T>(rows[i].x * scale.x, rows[i].y * scale.y, rows[i].z * scale.z, translation[i]);
}

// Orthonormal axes keeping the x axis direction and the x-y plane; the translation is kept as it is.
inline Matrix4x3<float> normalize(const Matrix4x3<float>& m) {
	// Only rows 0 and 1 are read; row 2's linear part is rebuilt from their cross product.
	const Vector3<float> r0 = m.rows[0].xyz(), r1 = m.rows[1].xyz();
	const Vector3<float> x = r0 * rsqrt(length2(r0));
	Vector3<float> z = cross(r0, r1);
	z = z * rsqrt(length2(z));
	// z and x are unit and perpendicular, so y is already near unit; normalising it trims
	// rounding.
	Vector3<float> y = cross(z, x);
	y = y * rsqrt(length2(y));
	return Matrix4x3<float>(Vector4<float>(x, m.rows[0].w), Vector4<float>(y, m.rows[1].w), Vector4<float>(z, m.rows[2].w));
}

// F * M with F = negate axis c (none for ~0u), then exchange axes a and b.
template <class T> void flip_axes_left(Matrix4x3<T>& m, unsigned a, unsigned b, unsigned c) {
	// Negation happens before the exchange, so c names a row position before the swap; with c = a,
	// the negated row ends up at b.
	if(c != ~0u) m.rows[c] = -m.rows[c];
	Vector4<T> t = m.rows[a];
	m.rows[a] = m.rows[b];
	m.rows[b] = t;
}

// M * F^-1 on the linear part.
template <class T> void flip_axes_right(Matrix4x3<T>& m, unsigned a, unsigned b, unsigned c) {
	// The same operations on columns within each row; the translation stays put while a, b and c
	// are below 3.
	for(unsigned i = 0; i < 3; i++) {
		Vector4<T>& r = m.rows[i];
		if(c != ~0u) r[c] = -r[c];
		T t = r[a];
		r[a] = r[b];
		r[b] = t;
	}
}

} // namespace Velk
