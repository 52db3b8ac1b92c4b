// Affine 2-D transform: two rows holding the 2x2 linear part in x, y and the translation in z.
#pragma once

#include "core/Vector.h"

namespace Velk {

// The default constructor gives the identity transform.
template <class T> struct Matrix3x2 {
	using Type = T;
	using Vector = Vector2<T>;
	static const Matrix3x2 zero, identity;

	Vector3<T> rows[2];

	constexpr Matrix3x2() : rows{Vector3<T>(T(1), T(0), T(0)), Vector3<T>(T(0), T(1), T(0))} {}
	constexpr Matrix3x2(const Vector3<T>& row0, const Vector3<T>& row1) : rows{row0, row1} {}
	// This conversion is explicit whenever vector_narrowing<T, U> holds; otherwise it is implicit.
	template <class U> constexpr explicit(vector_narrowing<T, U>) Matrix3x2(const Matrix3x2<U>& m) : rows{Vector3<T>(m.rows[0]), Vector3<T>(m.rows[1])} {}

	Vector3<T>& operator[](unsigned i) { return rows[i]; }
	const Vector3<T>& operator[](unsigned i) const { return rows[i]; }
};

template <class T> const Matrix3x2<T> Matrix3x2<T>::zero = Matrix3x2<T>(Vector3<T>(T(0)), Vector3<T>(T(0)));
template <class T> const Matrix3x2<T> Matrix3x2<T>::identity = Matrix3x2<T>();

template <class T> inline bool operator==(const Matrix3x2<T>& a, const Matrix3x2<T>& b) { return a.rows[0] == b.rows[0] && a.rows[1] == b.rows[1]; }

// p is taken as a point, so the translation in z is added. Example: rows (1,0,5) and (0,1,-2) map
// (3,4) to (8,2).
template <class T> inline Vector2<T> operator*(const Matrix3x2<T>& m, const Vector2<T>& p) {
	return Vector2<T>(m.rows[0].x * p.x + m.rows[0].y * p.y + m.rows[0].z, m.rows[1].x * p.x + m.rows[1].y * p.y + m.rows[1].z);
}

} // namespace Velk
