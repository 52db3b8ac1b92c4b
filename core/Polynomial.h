// Real roots of polynomials of degree two to five, coefficients from the highest power down.
#pragma once

namespace Velk {

struct Polynomial {
	// Each solver returns the number of real roots written; a negligible leading coefficient falls back one degree.
	template <class T> static unsigned quadratic(T a, T b, T c, T* roots, T epsilon);
	template <class T> static unsigned cubic(T a, T b, T c, T d, T* roots, T epsilon);
	template <class T> static unsigned quartic(T a, T b, T c, T d, T e, T* roots, T threshold, T epsilon);
	// The iterated root comes last; the list is not sorted.
	template <class T, unsigned Iterations> static unsigned quintic(T a, T b, T c, T d, T e, T f, T* roots, T start, T tolerance, T epsilon);
};

} // namespace Velk
