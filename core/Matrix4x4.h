// General 4x4 matrix of four rows.
#pragma once

#include "core/Vector.h"

namespace Velk {

// A full four-row matrix with no split-out translation; products use all four columns.
template <class T> struct Matrix4x4 {
	using Type = T;
	using Vector = Vector4<T>;
	static const Matrix4x4 zero, identity;

	Vector4<T> rows[4];

	// The default is the identity, not zero.
	constexpr Matrix4x4()
		: rows{Vector4<T>(T(1), T(0), T(0), T(0)), Vector4<T>(T(0), T(1), T(0), T(0)), Vector4<T>(T(0), T(0), T(1), T(0)), Vector4<T>(T(0), T(0), T(0), T(1))} {}
	constexpr Matrix4x4(const Vector4<T>& row0, const Vector4<T>& row1, const Vector4<T>& row2, const Vector4<T>& row3) : rows{row0, row1, row2, row3} {}
	// Converts each row to the new element type; explicit exactly when vector_narrowing<T, U> is
	// true.
	template <class U> constexpr explicit(vector_narrowing<T, U>) Matrix4x4(const Matrix4x4<U>& m)
		: rows{Vector4<T>(m.rows[0]), Vector4<T>(m.rows[1]), Vector4<T>(m.rows[2]), Vector4<T>(m.rows[3])} {}

	Vector4<T>& operator[](unsigned i) { return rows[i]; }
	const Vector4<T>& operator[](unsigned i) const { return rows[i]; }
};

template <class T> const Matrix4x4<T> Matrix4x4<T>::zero = Matrix4x4<T>(Vector4<T>(T(0)), Vector4<T>(T(0)), Vector4<T>(T(0)), Vector4<T>(T(0)));
template <class T> const Matrix4x4<T> Matrix4x4<T>::identity = Matrix4x4<T>();

template <class T> inline bool operator==(const Matrix4x4<T>& a, const Matrix4x4<T>& b) {
	return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1] && a.rows[2] == b.rows[2] && a.rows[3] == b.rows[3];
}

// Each output component is a row dotted with v, so v is treated as a column vector.
template <class T> inline Vector4<T> operator*(const Matrix4x4<T>& m, const Vector4<T>& v) {
	return Vector4<T>(dot(m.rows[0], v), dot(m.rows[1], v), dot(m.rows[2], v), dot(m.rows[3], v));
}

template <class T> Matrix4x4<T> operator*(const Matrix4x4<T>& a, const Matrix4x4<T>& b) {
	Matrix4x4<T> ret;
	for(unsigned i = 0; i < 4; i++) {
		const Vector4<T>& r = a.rows[i];
		// ret[i][j] = Σk a[i][k]·b[k][j], so (a·b)·v = a·(b·v), with b acting first.
		for(unsigned j = 0; j < 4; j++) ret.rows[i][j] = r.x * b.rows[0][j] + r.y * b.rows[1][j] + r.z * b.rows[2][j] + r.w * b.rows[3][j];
	}
	return ret;
}

} // namespace Velk
