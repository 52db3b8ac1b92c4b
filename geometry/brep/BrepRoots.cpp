// Roots of the distance of a Bezier segment to a line, with the ends' exact sides deciding what crosses.
#include "geometry/brep/BrepRoots.h"

#include <cfloat>
#include <cmath>

#include "core/Polynomial.h"

namespace Velk {

namespace {

// the single-precision 1e-6 widened to double
const double root_tolerance = (double)1e-6f;

// the side of the line a distance lies on; the difference of two doubles has an exact sign
int side(double d) { return (d > 0.0) - (d < 0.0); }

// a Bernstein polynomial of degree n at t, by de Casteljau's steps
double bernstein(const double *b, uint32_t n, double t) {
	double v[4] = {b[0], b[1], b[2], b[3]};
	for(uint32_t r = n; r > 0; r--) {
		for(uint32_t k = 0; k < r; k++) v[k] = v[k] * (1.0 - t) + v[k + 1] * t;
	}
	return v[0];
}

// The parameter in (lo, hi) where the Bernstein polynomial changes sign, to the last bit: lo_side is its side at lo,
// the other side is at hi.
double bisect(const double *b, uint32_t n, double lo, double hi, int lo_side) {
	// halving from [0, 1] down to neighbouring doubles near 0 takes about 1075 steps
	for(uint32_t i = 0; i < 1100; i++) {
		double mid = lo + (hi - lo) * 0.5;
		if(!(mid > lo && mid < hi)) break;
		int s = side(bernstein(b, n, mid));
		if(s == 0) return mid;
		if(s == lo_side) lo = mid;
		else hi = mid;
	}
	return (lo > 0.0) ? lo : hi;
}

// Roots strictly inside (0, 1) of a Bernstein polynomial whose ends are off the line, from the solver's candidates:
// the candidates, clamped to [0, 1], split the interval into runs with one candidate each, bounded by the ends and
// by the midpoints between candidates. A run whose bounds lie on opposite sides holds one crossing: the candidate when
// it lies inside, else the sign change found by bisection (a root the solver placed a few bits outside [0, 1]). A run
// without a change holds none (a solver root past an end, or a touching double root). As the ends' sides are exact,
// the number of crossings is odd exactly when the ends lie on opposite sides.
uint32_t interior_roots(const double *b, uint32_t n, const double *candidates, uint32_t count, double *roots) {
	double c[4];
	uint32_t m = 0;
	for(uint32_t i = 0; i < count; i++) {
		double t = candidates[i];
		if(t != t) continue;
		t = std::fmin(std::fmax(t, 0.0), 1.0);
		uint32_t j = m++;
		for(; j > 0 && c[j - 1] > t; j--) c[j] = c[j - 1];
		c[j] = t;
	}
	double lo = 0.0;
	int lo_side = side(b[0]);
	uint32_t num = 0;
	for(uint32_t i = 0; i < m || i == 0; i++) {
		// equal candidates share a run
		while(i + 1 < m && c[i + 1] == c[i]) i++;
		bool last = (i + 1 >= m);
		double hi = last ? 1.0 : c[i] + (c[i + 1] - c[i]) * 0.5;
		int hi_side = last ? side(b[n]) : side(bernstein(b, n, hi));
		// a sample exactly on the line leaves the change to the next run
		if(hi_side == 0) hi_side = lo_side;
		if(hi_side != lo_side) {
			bool inside = (i < m && c[i] > lo && c[i] < hi && c[i] > 0.0 && c[i] < 1.0);
			roots[num++] = inside ? c[i] : bisect(b, n, lo, hi, lo_side);
		}
		lo = hi;
		lo_side = hi_side;
	}
	return num;
}

} // namespace

// Parameters in [0, 1] where a quadratic or cubic segment meets the line, ascending. d holds its control points'
// distances to the line (its Bernstein coefficients, degree n) and power its distance in power form, highest power
// first, as the solver takes it. An end on the line is a root as it stands, once, and is divided out as often as the
// control points next to it lie on the line too (a double or triple root at a tangent end); the rest are the roots
// strictly inside of what remains, whose ends are then off the line.
uint32_t brep_curve_roots(const double *d, uint32_t n, const double *power, double *roots) {
	double q[4] = {d[0], d[1], d[2], d[3]};
	uint32_t k = n, num = 0;
	bool start = (q[0] == 0.0), end = (q[n] == 0.0);
	// t b(t) has the coefficients 0, j b[j - 1] / k of degree k; (1 - t) b(t) has (k - j) b[j] / k, 0
	while(k > 0 && q[0] == 0.0) {
		for(uint32_t j = 1; j <= k; j++) q[j - 1] = q[j] * k / j;
		k--;
	}
	while(k > 0 && q[k] == 0.0) {
		for(uint32_t j = 0; j < k; j++) q[j] = q[j] * k / (k - j);
		k--;
	}
	if(start) roots[num++] = 0.0;
	if(k == 1 && side(q[0]) != side(q[1])) {
		roots[num++] = std::fmin(std::fmax(q[0] / (q[0] - q[1]), DBL_TRUE_MIN), 1.0 - DBL_EPSILON / 2.0);
	} else if(k >= 2) {
		double candidates[3];
		uint32_t count = 0;
		if(k == n) count = (n == 2) ? Polynomial::quadratic(power[0], power[1], power[2], candidates, root_tolerance)
		                            : Polynomial::cubic(power[0], power[1], power[2], power[3], candidates, root_tolerance);
		else count = Polynomial::quadratic(q[0] - 2.0 * q[1] + q[2], 2.0 * (q[1] - q[0]), q[0], candidates, root_tolerance);
		num += interior_roots(q, k, candidates, count, roots + num);
	}
	if(end) roots[num++] = 1.0;
	return num;
}

} // namespace Velk
