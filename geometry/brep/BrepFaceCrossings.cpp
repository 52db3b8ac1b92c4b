// Brep face loop crossings with a line: where each line, quadratic and cubic segment meets it.
#include <cfloat>
#include <cmath>

#include "core/Polynomial.h"
#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"

namespace Velk {

namespace {

// the single-precision 1e-6 widened to double
const double root_tolerance = (double)1e-6f;

// control points this close to the line, relative to their coordinates, lie on it up to the rounding they were made with
const double flat_tolerance = 16.0 * DBL_EPSILON;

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

// Parameters in [0, 1] where a quadratic or cubic segment meets the line, ascending. d holds its control points'
// distances to the line (its Bernstein coefficients, degree n) and power its distance in power form, highest power
// first, as the solver takes it. An end on the line is a root as it stands, once, and is divided out as often as the
// control points next to it lie on the line too (a double or triple root at a tangent end); the rest are the roots
// strictly inside of what remains, whose ends are then off the line.
uint32_t curve_roots(const double *d, uint32_t n, const double *power, double *roots) {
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

} // namespace

// Crossings of the line where component w equals c: (other component, dw/dt) at each crossing. Whether a segment
// meets the line rests on the exact sides of its control points, so that a segment whose ends lie on opposite sides
// crosses it an odd number of times, one whose ends lie on the same side an even number, and an end on the line is one
// crossing of that segment.
void BrepFace::get_intersections(Array<Vector2<double>> &intersections, uint32_t w, double c, double threshold) const {
	const uint32_t o = 1 - w;
	intersections.clear();
	// inclusive, so that a segment ending on the line counts where c ± threshold rounds to c; a segment with a
	// coordinate that is not finite has no side
	auto near = [&](const Vector2<double> *p, uint32_t num) {
		double lo = p[0][w], hi = p[0][w];
		for(uint32_t k = 0; k < num; k++) {
			if(!std::isfinite(p[k][w])) return false;
			lo = std::fmin(lo, p[k][w]), hi = std::fmax(hi, p[k][w]);
		}
		return lo <= c + threshold && hi >= c - threshold;
	};
	auto line = [&](const Vector2<double> &a, const Vector2<double> &b) {
		double dw = b[w] - a[w], d = a[w] - c;
		int s0 = side(d), s1 = side(b[w] - c);
		// along the line, or beside it
		if(s0 == s1) return;
		if(s0 == 0) intersections.append(Vector2<double>(a[o], dw));
		else if(s1 == 0) intersections.append(Vector2<double>(b[o], dw));
		else intersections.append(Vector2<double>(a[o] + (-d / dw) * (b[o] - a[o]), dw));
	};
	// a curve on the line up to its rounding: its distances are rounding residues, so it crosses as a straight segment
	auto flat = [&](const Vector2<double> *p, uint32_t num) {
		for(uint32_t k = 0; k < num; k++) {
			if(!(std::fabs(p[k][w] - c) <= flat_tolerance * std::fmax(std::fabs(p[k][w]), std::fabs(c)))) return false;
		}
		return true;
	};
	for(const BrepCurve *curve : curves) {
		const Array<Vector2<double>> &v = curve->vertices;
		const Array<uint32_t> &lines = curve->line_indices;
		for(uint32_t i = 0; i + 1 < lines.size(); i += 2) {
			const Vector2<double> p[2] = {v[lines[i]], v[lines[i + 1]]};
			if(near(p, 2)) line(p[0], p[1]);
		}
		const Array<uint32_t> &quadratics = curve->quadratic_indices;
		for(uint32_t i = 0; i + 2 < quadratics.size(); i += 3) {
			const Vector2<double> p[3] = {v[quadratics[i]], v[quadratics[i + 1]], v[quadratics[i + 2]]};
			if(!near(p, 3)) continue;
			if(flat(p, 3)) {
				line(p[0], p[2]);
				continue;
			}
			double a = p[2][w] - 2.0 * p[1][w] + p[0][w];
			double b = 2.0 * (p[1][w] - p[0][w]);
			const double d[4] = {p[0][w] - c, p[1][w] - c, p[2][w] - c, 0.0};
			const double power[3] = {a, b, d[0]};
			double roots[6];
			uint32_t num = curve_roots(d, 2, power, roots);
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				double x = p[0][o] + 2.0 * (p[1][o] - p[0][o]) * t + (p[2][o] - 2.0 * p[1][o] + p[0][o]) * t * t;
				if(t == 0.0 || t == 1.0) x = p[(t == 0.0) ? 0 : 2][o];
				intersections.append(Vector2<double>(x, 2.0 * a * t + b));
			}
		}
		const Array<uint32_t> &cubics = curve->cubic_indices;
		for(uint32_t i = 0; i + 3 < cubics.size(); i += 4) {
			const Vector2<double> p[4] = {v[cubics[i]], v[cubics[i + 1]], v[cubics[i + 2]], v[cubics[i + 3]]};
			if(!near(p, 4)) continue;
			if(flat(p, 4)) {
				line(p[0], p[3]);
				continue;
			}
			double a = p[3][w] - 3.0 * p[2][w] + 3.0 * p[1][w] - p[0][w];
			double b = 3.0 * p[2][w] - 6.0 * p[1][w] + 3.0 * p[0][w];
			double e = 3.0 * (p[1][w] - p[0][w]);
			double xa = p[3][o] - 3.0 * p[2][o] + 3.0 * p[1][o] - p[0][o];
			double xb = 3.0 * p[2][o] - 6.0 * p[1][o] + 3.0 * p[0][o];
			double xc = 3.0 * (p[1][o] - p[0][o]);
			const double d[4] = {p[0][w] - c, p[1][w] - c, p[2][w] - c, p[3][w] - c};
			const double power[4] = {a, b, e, d[0]};
			double roots[6];
			uint32_t num = curve_roots(d, 3, power, roots);
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				double x = ((xa * t + xb) * t + xc) * t + p[0][o];
				if(t == 0.0 || t == 1.0) x = p[(t == 0.0) ? 0 : 3][o];
				intersections.append(Vector2<double>(x, (3.0 * a * t + 2.0 * b) * t + e));
			}
		}
	}
}

} // namespace Velk
