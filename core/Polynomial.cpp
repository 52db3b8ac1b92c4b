/*
 * Finds the real roots of polynomials of degree two to five. Quadratics use a stable closed form,
 * cubics a discriminant-based closed form, and quartics solve a resolvent cubic and split into two
 * quadratics. Quintics find one root by Laguerre iteration, divide it out and hand the rest to the
 * quartic solver. Each solver first tests whether its leading coefficient is negligible against
 * the others and, if so, calls the solver one degree lower. Roots go into the caller's array,
 * which must hold as many as the degree, and the count written is returned.
 */
#include "core/Polynomial.h"

#include <cfloat>
#include <cmath>

namespace Velk {

namespace {

// Returns the larger magnitude as an absolute value, so it can be fed straight back into abs_max
// or used as a bound.
template <class T> T abs_max(T a, T b) { return (std::fabs(a) > std::fabs(b)) ? std::fabs(a) : std::fabs(b); }

// |lead| <= min(epsilon * max|other|, epsilon)
template <class T> bool is_negligible(T lead, T others, T epsilon) {
	// With others = 0 the bound is 0, so only an exactly zero lead counts as negligible.
	T bound = epsilon * others;
	if(bound > epsilon) bound = epsilon;
	return std::fabs(lead) <= bound;
}

// Insertion sort, enough for the three or four roots it is given.
template <class T> void sort_roots(T* roots, unsigned num) {
	for(unsigned i = 1; i < num; i++) {
		T r = roots[i];
		unsigned j = i;
		for(; j > 0 && roots[j - 1] > r; j--) roots[j] = roots[j - 1];
		roots[j] = r;
	}
}

template <class T> T polish_cubic(T a, T b, T c, T d, T x, T epsilon) {
	// A single Newton step; it is skipped where the derivative is within epsilon of zero, as at a
	// double root, so the root is not thrown far off.
	T dp = (T(3) * a * x + T(2) * b) * x + c;
	if(std::fabs(dp) > epsilon) x -= (((a * x + b) * x + c) * x + d) / dp;
	return x;
}

} // namespace

template <class T> unsigned Polynomial::quadratic(T a, T b, T c, T* roots, T epsilon) {
	// With a negligible, the equation is linear: bx + c = 0.
	if(is_negligible(a, abs_max(b, c), epsilon)) {
		// If b is negligible too, no root is reported, even when c is also zero.
		if(is_negligible(b, std::fabs(c), epsilon)) return 0;
		roots[0] = -c / b;
		return 1;
	}
	T disc = b * b - T(4) * a * c;
	// An exactly zero discriminant gives a double root, which is written once.
	if(disc == T(0)) {
		roots[0] = -b / (T(2) * a);
		return 1;
	}
	// Written as !(disc > 0) so a NaN discriminant also yields no roots.
	if(!(disc > T(0))) return 0;
	// Adding the square root with the sign of b avoids cancellation; the roots are then q/a and
	// c/q. Example 1, -3, 2: disc = 1, q = -(-3 - 1)/2 = 2, roots 2/1 = 2 and 2/2 = 1, stored as
	// 1, 2.
	T q = -(b + ((b > T(0)) ? std::sqrt(disc) : -std::sqrt(disc))) / T(2);
	T r0 = q / a, r1 = c / q;
	roots[0] = (r0 < r1) ? r0 : r1;
	roots[1] = (r0 < r1) ? r1 : r0;
	return 2;
}

template <class T> unsigned Polynomial::cubic(T a, T b, T c, T d, T* roots, T epsilon) {
	if(is_negligible(a, abs_max(abs_max(b, c), d), epsilon)) return quadratic(b, c, d, roots, epsilon);
	// Rescales to the form A x^3 + 3B x^2 + 3C x + D.
	const T A = a, B = b / T(3), C = c / T(3), D = d;
	const T d1 = A * C - B * B, d2 = A * D - B * C, d3 = B * D - C * C;
	// delta >= 0 takes the single-real-root branch; a repeated root also lands there and is
	// reported once.
	const T delta = d2 * d2 - T(4) * d1 * d3;
	if(delta >= T(0)) {
		const T sq = std::sqrt(delta);
		// Builds the root either from the A end or from the D end, chosen by comparing A C^3 with
		// B^3 D.
		if(A * C * C * C <= B * B * B * D) {
			const T t = T(2) * B * d1 - A * d2;
			const T p = ((t > T(0)) ? T(1) : T(-1)) * std::cbrt((std::fabs(A) * sq + std::fabs(t)) / T(2));
			const T q = (t != T(0)) ? d1 / p : p;
			const T u = (d1 <= T(0)) ? p - q : t / (p * p + d1 + q * q);
			roots[0] = (u - B) / A;
		} else {
			const T t = D * d2 - T(2) * C * d3;
			const T p = ((t > T(0)) ? T(1) : T(-1)) * std::cbrt((std::fabs(D) * sq + std::fabs(t)) / T(2));
			const T q = (t != T(0)) ? d3 / p : p;
			const T u = (d3 <= T(0)) ? p - q : t / (p * p + d3 + q * q);
			roots[0] = -D / (u + C);
		}
		roots[0] = polish_cubic(a, b, c, d, roots[0], epsilon);
		return 1;
	}
	// A NaN delta gives no roots.
	if(delta != delta) return 0;
	// three real roots: the large one from A, the small one from D, the middle one from both
	const T half_sqrt3 = T(3.464101552963257) * T(0.5);
	const T s = std::sqrt(-delta);
	const T theta_a = std::fabs(std::atan2(A * s, T(2) * B * d1 - A * d2)) / T(3);
	const T theta_d = std::fabs(std::atan2(D * s, D * d2 - T(2) * C * d3)) / T(3);
	const T ra = std::sqrt(-d1), rd = std::sqrt(-d3);
	const T x1 = T(2) * ra * std::cos(theta_a), x3 = -ra * std::cos(theta_a) - half_sqrt3 * ra * std::sin(theta_a);
	const T xl = (x1 + x3 > T(2) * B) ? x1 : x3;
	const T y1 = T(2) * rd * std::cos(theta_d), y3 = -rd * std::cos(theta_d) - half_sqrt3 * rd * std::sin(theta_d);
	const T xs = (y1 + y3 < T(2) * C) ? y1 : y3;
	const T tl = xl - B, ws = xs + C, k = ws * tl - A * D;
	roots[0] = tl / A;
	roots[1] = -D / ws;
	roots[2] = (B * D * tl - C * k) / (B * k + A * C * ws);
	// All three roots get one Newton step before being sorted ascending.
	for(unsigned i = 0; i < 3; i++) roots[i] = polish_cubic(a, b, c, d, roots[i], epsilon);
	sort_roots(roots, 3);
	return 3;
}

template <class T> unsigned Polynomial::quartic(T a, T b, T c, T d, T e, T* roots, T threshold, T epsilon) {
	if(is_negligible(a, abs_max(abs_max(b, c), abs_max(d, e)), epsilon)) return cubic(b, c, d, e, roots, epsilon);
	// Divides by a so the quartic is monic.
	const T B = b / a, C = c / a, D = d / a, E = e / a;
	T resolvent[3];
	// The last resolvent root is used: with three roots that is the largest after cubic's sort,
	// with one it is the only one.
	unsigned n = cubic(T(1), -C, B * D - T(4) * E, (T(4) * C - B * B) * E - D * D, resolvent, epsilon);
	if(n == 0) return 0;
	const T y = resolvent[n - 1];
	const T r2 = y + B * B / T(4) - C;
	// Above threshold the quartic factors into two real quadratics whose leading coefficient is r
	// rather than 1.
	if(r2 > threshold) {
		const T r = std::sqrt(r2);
		const T h = (y * B / T(2) - D) / T(2);
		n = quadratic(r, r * B / T(2) - r2, r * y / T(2) - h, roots, epsilon);
		// Writing at roots + n appends the second quadratic's roots after the first's, so up to
		// four slots are filled.
		n += quadratic(r, r * B / T(2) + r2, r * y / T(2) + h, roots + n, epsilon);
	} else {
		// R = 0: the quartic is (x^2 + Bx/2 + y/2)^2 = y^2/4 - E, which still has real roots when E < y^2/4
		const T s2 = y * y / T(4) - E;
		if(!(s2 >= T(0))) return 0;
		const T s = std::sqrt(s2);
		n = quadratic(T(1), B / T(2), y / T(2) - s, roots, epsilon);
		n += quadratic(T(1), B / T(2), y / T(2) + s, roots + n, epsilon);
	}
	if(n == 0) return 0;
	for(unsigned i = 0; i < n; i++) {
		const T x = roots[i];
		const T dp = ((T(4) * x + T(3) * B) * x + T(2) * C) * x + D;
		// One Newton step on the monic quartic, skipped where the derivative is within epsilon of
		// zero.
		if(std::fabs(dp) > epsilon) roots[i] = x - ((((x + B) * x + C) * x + D) * x + E) / dp;
	}
	sort_roots(roots, n);
	return n;
}

template <class T, unsigned Iterations>
unsigned Polynomial::quintic(T a, T b, T c, T d, T e, T f, T* roots, T start, T tolerance, T epsilon) {
	// Passes tolerance as the quartic's threshold.
	if(is_negligible(a, abs_max(abs_max(abs_max(b, c), abs_max(d, e)), f), epsilon)) return quartic(b, c, d, e, f, roots, tolerance, epsilon);
	// prev starts at FLT_MAX so the first step can never fail the growth test.
	T x = start, prev = T(FLT_MAX);
	unsigned i = 0;
	for(; i < Iterations; i++) {
		const T p = ((((a * x + b) * x + c) * x + d) * x + e) * x + f;
		const T dp = (((T(5) * a * x + T(4) * b) * x + T(3) * c) * x + T(2) * d) * x + e;
		const T ddp = ((T(20) * a * x + T(12) * b) * x + T(6) * c) * x + T(2) * d;
		// Laguerre's step for degree five: 16 = (5-1)^2 and 20 = 5(5-1); a negative radicand is
		// clamped to zero.
		T g = T(16) * dp * dp - T(20) * p * ddp;
		g = std::sqrt((g > T(0)) ? g : T(0));
		// The larger-magnitude denominator gives the smaller step.
		const T den = (std::fabs(dp + g) < std::fabs(dp - g)) ? dp - g : dp + g;
		const T step = T(5) * p / den;
		// A step that outgrows the previous one scaled by this factor is taken as divergence, and
		// no roots at all are reported.
		if(std::fabs(T(1.100000023841858) * step) > std::fabs(prev)) return 0;
		x -= step;
		prev = step;
		if(std::fabs(step) < tolerance) break;
	}
	// Reaching Iterations steps without the step falling below tolerance also reports no roots.
	if(i == Iterations) return 0;
	// deflate by the root found
	const T b1 = a * x + b, c1 = b1 * x + c, d1 = c1 * x + d, e1 = d1 * x + e;
	unsigned n = quartic(a, b1, c1, d1, e1, roots, tolerance, epsilon);
	if(n == 0) {
		// If the quartic has no roots, the reversed-coefficient quartic is tried; its roots are
		// the reciprocals, so they are inverted back.
		n = quartic(e1, d1, c1, b1, a, roots, tolerance, epsilon);
		for(unsigned j = 0; j < n; j++) roots[j] = T(1) / roots[j];
	}
	// The iterated root goes after the quartic's, so roots needs room for five.
	roots[n] = x;
	return n + 1;
}

// Only double is instantiated here; other types would not link.
template unsigned Polynomial::quadratic<double>(double, double, double, double*, double);
template unsigned Polynomial::cubic<double>(double, double, double, double, double*, double);
template unsigned Polynomial::quartic<double>(double, double, double, double, double, double*, double, double);
template unsigned Polynomial::quintic<double, 64>(double, double, double, double, double, double, double*, double, double, double);

} // namespace Velk
