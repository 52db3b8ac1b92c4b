// Brep face loop crossings with a line: where each line, quadratic and cubic segment meets it.
#include <cfloat>
#include <cmath>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepPiece.h"
#include "geometry/brep/BrepRoots.h"

namespace Velk {

namespace {

// control points this close to the line, relative to their coordinates, lie on it up to the rounding they were made with
const double flat_tolerance = 16.0 * DBL_EPSILON;

// the side of the line a distance lies on; the difference of two doubles has an exact sign
int side(double d) { return (d > 0.0) - (d < 0.0); }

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
		// pieces with an index past the pool cross nothing
		for(uint32_t i = 0; i + 1 < lines.size(); i += 2) {
			if(!brep_piece_valid(v, &lines[i], 2)) continue;
			const Vector2<double> p[2] = {v[lines[i]], v[lines[i + 1]]};
			if(near(p, 2)) line(p[0], p[1]);
		}
		const Array<uint32_t> &quadratics = curve->quadratic_indices;
		for(uint32_t i = 0; i + 2 < quadratics.size(); i += 3) {
			if(!brep_piece_valid(v, &quadratics[i], 3)) continue;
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
			uint32_t num = brep_curve_roots(d, 2, power, roots);
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				double x = p[0][o] + 2.0 * (p[1][o] - p[0][o]) * t + (p[2][o] - 2.0 * p[1][o] + p[0][o]) * t * t;
				if(t == 0.0 || t == 1.0) x = p[(t == 0.0) ? 0 : 2][o];
				intersections.append(Vector2<double>(x, 2.0 * a * t + b));
			}
		}
		const Array<uint32_t> &cubics = curve->cubic_indices;
		for(uint32_t i = 0; i + 3 < cubics.size(); i += 4) {
			if(!brep_piece_valid(v, &cubics[i], 4)) continue;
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
			uint32_t num = brep_curve_roots(d, 3, power, roots);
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
