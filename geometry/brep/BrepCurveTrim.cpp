// Clipping a trimming loop to a parameter rectangle, one slab per axis.
#include <cfloat>
#include <cmath>

#include "core/Sort.h"
#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepPiece.h"
#include "geometry/brep/BrepRoots.h"

namespace Velk {

namespace {

// the root tolerance is the single-precision 1e-6 widened to double
const double root_tolerance = (double)1e-6f;

bool inside(double value, double lo, double hi) { return value > lo && value < hi; }

} // namespace

void BrepCurve::trimCurve(const Vector2<double> &min, const Vector2<double> &max, double threshold, double eps) {
	// an unbounded extent turns the clipping of its axis off
	if(!(max.x - min.x >= (double)FLT_MAX)) trim_slab(0, min.x - threshold, max.x + threshold, eps);
	// y is clipped after x, so this pass works on the pieces the x pass left.
	if(!(max.y - min.y >= (double)FLT_MAX)) trim_slab(1, min.y - threshold, max.y + threshold, eps);
}

// Each piece lying strictly inside the slab keeps its indices. Any other piece is cut where
// coordinate w meets lo or hi, and each part whose parameter midpoint lies strictly inside is
// rebuilt through the add...Segment calls as new vertices. Old vertices stay in the pool, and
// pieces wholly outside leave nothing.
void BrepCurve::trim_slab(uint32_t w, double lo, double hi, double eps) {
	const double K = root_tolerance;

	// segments
	{
		// The old list is moved aside, so the segments made while cutting go into a fresh list;
		// clear() empties it whatever the move left behind.
		Array<uint32_t> old = static_cast<Array<uint32_t>&&>(line_indices);
		line_indices.clear();
		line_indices.reserve(old.size());
		for(uint32_t i = 0; i + 1 < old.size(); i += 2) {
			// a piece with an index past the pool has no points to cut and stays as it is
			if(!brep_piece_valid(vertices, &old[i], 2)) {
				line_indices.append({old[i + 0], old[i + 1]});
				continue;
			}
			const Vector2<double> a = vertices[old[i + 0]];
			const Vector2<double> b = vertices[old[i + 1]];
			if(std::fmin(a[w], b[w]) > lo && std::fmax(a[w], b[w]) < hi) {
				line_indices.append({old[i + 0], old[i + 1]});
				continue;
			}
			double d = b[w] - a[w];
			double roots[2];
			uint32_t num = 0;
			// A bound gives a crossing only when the change along w beats a tolerance based on the
			// distance to that bound; nearly parallel segments get none. With a[w] 0.5, b[w] 1.5,
			// lo 0 and hi 1, the roots are -0.5 and 0.5. The part from 0 to 0.5 has its middle at
			// 0.75, which is inside, so it is kept; the rest, with its middle at 1.25, is dropped.
			if(std::fabs(d) > std::fmin(std::fabs(a[w] - lo) * K, K)) roots[num++] = (lo - a[w]) / d;
			if(std::fabs(d) > std::fmin(std::fabs(a[w] - hi) * K, K)) roots[num++] = (hi - a[w]) / d;
			quickSort(roots, num);
			double prev = 0.0;
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				// Roots outside 0..1 are skipped and prev does not move.
				if(!(t >= 0.0 && t <= 1.0)) continue;
				if(t > prev && inside(a[w] + d * (prev + t) * 0.5, lo, hi)) addLineVertices(a + (b - a) * prev, a + (b - a) * t, eps);
				prev = t;
			}
			// The last part runs from the final crossing to the segment's end.
			if(prev < 1.0 && inside(a[w] + d * (prev + 1.0) * 0.5, lo, hi)) addLineVertices(a + (b - a) * prev, b, eps);
		}
	}

	// quadratic arcs
	{
		Array<uint32_t> old = static_cast<Array<uint32_t>&&>(quadratic_indices);
		quadratic_indices.clear();
		quadratic_indices.reserve(old.size());
		for(uint32_t i = 0; i + 2 < old.size(); i += 3) {
			if(!brep_piece_valid(vertices, &old[i], 3)) {
				quadratic_indices.append({old[i + 0], old[i + 1], old[i + 2]});
				continue;
			}
			const Vector2<double> p0 = vertices[old[i + 0]];
			const Vector2<double> p1 = vertices[old[i + 1]];
			const Vector2<double> p2 = vertices[old[i + 2]];
			if(std::fmin(std::fmin(p0[w], p1[w]), p2[w]) > lo && std::fmax(std::fmax(p0[w], p1[w]), p2[w]) < hi) {
				quadratic_indices.append({old[i + 0], old[i + 1], old[i + 2]});
				continue;
			}
			// The power form of the w coordinate is A t^2 + B t + p0[w]. It is used to evaluate
			// part midpoints and is passed to the root finder along with the Bernstein
			// differences.
			double A = p0[w] - 2.0 * p1[w] + p2[w];
			double B = 2.0 * (p1[w] - p0[w]);
			double roots[10];
			uint32_t num = 0;
			for(double side : {lo, hi}) {
				const double d[4] = {p0[w] - side, p1[w] - side, p2[w] - side, 0.0};
				const double power[3] = {A, B, p0[w] - side};
				// Roots for both bounds go into one buffer, and sorting them gives the cut order
				// along the arc.
				num += brep_curve_roots(d, 2, power, roots + num);
			}
			quickSort(roots, num);
			double prev = 0.0;
			// an interval of no length holds no piece: its middle is a crossing, inside only by the rounding of the power form
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				double m = (prev + t) * 0.5;
				if(t > prev && inside((m * A + B) * m + p0[w], lo, hi)) addQuadraticSegment(p0, p1, p2, prev, t, eps);
				prev = t;
			}
			double m = (prev + 1.0) * 0.5;
			// The part after the last root, up to t = 1.
			if(prev < 1.0 && inside((m * A + B) * m + p0[w], lo, hi)) addQuadraticSegment(p0, p1, p2, prev, 1.0, eps);
		}
	}

	// cubic arcs
	{
		Array<uint32_t> old = static_cast<Array<uint32_t>&&>(cubic_indices);
		cubic_indices.clear();
		cubic_indices.reserve(old.size());
		for(uint32_t i = 0; i + 3 < old.size(); i += 4) {
			if(!brep_piece_valid(vertices, &old[i], 4)) {
				cubic_indices.append({old[i + 0], old[i + 1], old[i + 2], old[i + 3]});
				continue;
			}
			const Vector2<double> p0 = vertices[old[i + 0]];
			const Vector2<double> p1 = vertices[old[i + 1]];
			const Vector2<double> p2 = vertices[old[i + 2]];
			const Vector2<double> p3 = vertices[old[i + 3]];
			double wmin = std::fmin(std::fmin(p0[w], p1[w]), std::fmin(p2[w], p3[w]));
			double wmax = std::fmax(std::fmax(p0[w], p1[w]), std::fmax(p2[w], p3[w]));
			if(wmin > lo && wmax < hi) {
				cubic_indices.append({old[i + 0], old[i + 1], old[i + 2], old[i + 3]});
				continue;
			}
			// The power form of the w coordinate is A t^3 + B t^2 + C t + p0[w].
			double A = -p0[w] + 3.0 * p1[w] - 3.0 * p2[w] + p3[w];
			double B = 3.0 * p0[w] - 6.0 * p1[w] + 3.0 * p2[w];
			double C = 3.0 * (p1[w] - p0[w]);
			double roots[10];
			uint32_t num = 0;
			for(double side : {lo, hi}) {
				const double d[4] = {p0[w] - side, p1[w] - side, p2[w] - side, p3[w] - side};
				const double power[4] = {A, B, C, p0[w] - side};
				num += brep_curve_roots(d, 3, power, roots + num);
			}
			quickSort(roots, num);
			double prev = 0.0;
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				double m = (prev + t) * 0.5;
				if(t > prev && inside(((m * A + B) * m + C) * m + p0[w], lo, hi)) addCubicSegment(p0, p1, p2, p3, prev, t, eps);
				prev = t;
			}
			double m = (prev + 1.0) * 0.5;
			// The last part runs from the final root to the cubic's end.
			if(prev < 1.0 && inside(((m * A + B) * m + C) * m + p0[w], lo, hi)) addCubicSegment(p0, p1, p2, p3, prev, 1.0, eps);
		}
	}
}

} // namespace Velk
