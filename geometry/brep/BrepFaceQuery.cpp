// Brep face parameter-space queries: loop crossings with a line, covered ranges and signed distances.
#include <cfloat>
#include <cmath>

#include "core/Sort.h"
#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepPiece.h"

namespace Velk {

namespace {

// Orders by the first component alone, so pairs with equal first values keep whatever relative
// order quickSort gives them.
bool by_first(const Vector2<double> &a, const Vector2<double> &b) { return a.x < b.x; }

} // namespace

// Passes axis 1 and the line's y to get_intersections. The result tells whether any crossing was
// found, and the list is sorted by first component only when asked.
bool BrepFace::getIntersectionsX(Array<Vector2<double>> &intersections, double y, bool sort, double threshold) const {
	get_intersections(intersections, 1, y, threshold);
	if(sort) sort_intersections(intersections);
	return intersections.size() != 0;
}

bool BrepFace::getIntersectionsY(Array<Vector2<double>> &intersections, double x, bool sort, double threshold) const {
	get_intersections(intersections, 0, x, threshold);
	if(sort) sort_intersections(intersections);
	return intersections.size() != 0;
}

void BrepFace::sort_intersections(Array<Vector2<double>> &intersections) {
	quickSort(intersections.get(), intersections.size(), by_first);
}

// For every line, quadratic and cubic piece of every curve, collects the span of its control
// points' coordinate w, which bounds the piece, then returns the merged total length.
double BrepFace::get_ranges(Array<Vector2<double>> &ranges, uint32_t w, double threshold) const {
	ranges.clear();
	for(const BrepCurve *curve : curves) {
		const Array<Vector2<double>> &v = curve->vertices;
		const Array<uint32_t> *lists[3] = {&curve->line_indices, &curve->quadratic_indices, &curve->cubic_indices};
		for(uint32_t l = 0; l < 3; l++) {
			const Array<uint32_t> &indices = *lists[l];
			// Pieces take l + 2 indices, and the condition drops a trailing incomplete piece. For
			// example, five line indices give pieces at 0 and 2 and leave index 4 unused.
			for(uint32_t i = 0; i + l + 1 < indices.size(); i += l + 2) {
				// a piece with an index past the pool covers nothing
				if(!brep_piece_valid(v, &indices[i], l + 2)) continue;
				double lo = v[indices[i]][w], hi = lo;
				for(uint32_t k = 1; k < l + 2; k++) lo = std::fmin(lo, v[indices[i + k]][w]), hi = std::fmax(hi, v[indices[i + k]][w]);
				ranges.append(Vector2<double>(lo, hi));
			}
		}
	}
	return merge_ranges(ranges, threshold);
}

double BrepFace::getRangesX(Array<Vector2<double>> &ranges, double threshold) const { return get_ranges(ranges, 0, threshold); }

double BrepFace::getRangesY(Array<Vector2<double>> &ranges, double threshold) const { return get_ranges(ranges, 1, threshold); }

// Sorts by start, then sweeps, joining each range whose start lies less than threshold past the
// current end. For example, [0,1], [1.05,2], [3,4] with threshold 0.1 become [0,2], [3,4] and
// return 3. Writing back in place works because k stays behind i.
double BrepFace::merge_ranges(Array<Vector2<double>> &ranges, double threshold) {
	sort_intersections(ranges);
	double lo = FLT_MAX, hi = -FLT_MAX, total = 0.0;
	uint32_t k = 0;
	for(uint32_t i = 0; i < ranges.size(); i++) {
		const Vector2<double> r = ranges[i];
		// the first range opens the sweep whatever its start, also below -FLT_MAX
		if(i == 0 || r.x - threshold >= hi) {
			// Skips spans of zero width, such as a piece constant in that coordinate, and the
			// empty FLT_MAX/-FLT_MAX pair before the first range.
			if(lo < hi) {
				ranges[k++] = Vector2<double>(lo, hi);
				total += hi - lo;
			}
			lo = r.x;
			hi = r.y;
		} else {
			hi = std::fmax(hi, r.y);
		}
	}
	if(lo < hi) {
		ranges[k++] = Vector2<double>(lo, hi);
		total += hi - lo;
	}
	ranges.resize(k);
	return total;
}

// Keeps the nearest crossing at or left of point.x and the nearest at or right of it; a crossing
// within threshold counts on both sides. Each distance is signed by its crossing's second
// component, and a side without a crossing yields FLT_MAX. Example: from point.x 0, crossings at x
// −2 with −1 and at x 3 with 1 give 2 and 3, returning 2.
double BrepFace::get_distance_x(const Array<Vector2<double>> &intersections, const Vector2<double> &point, double threshold, bool merge) {
	double l = -FLT_MAX, ld = -1.0;
	double r = FLT_MAX, rd = 1.0;
	// FLT_MAX stands for no crossing on that side; a crossing farther away than that is still one
	bool left = false, right = false;
	for(const Vector2<double> &intersection : intersections) {
		double d = intersection.x - point.x;
		double dy = intersection.y;
		// With merge, a crossing that nearly coincides with the kept left one, in position and in
		// the magnitude of its second component, only raises that component instead of replacing
		// the crossing.
		if(merge && left && std::fabs(l - d) < threshold && std::fabs(ld) - std::fabs(dy) < threshold) ld = std::fmax(ld, dy);
		else if(d < threshold && (d > l || !left)) l = d, ld = dy, left = true;
		if(merge && right && std::fabs(r - d) < threshold && std::fabs(rd) - std::fabs(dy) < threshold) rd = std::fmin(rd, dy);
		else if(d > -threshold && (d < r || !right)) r = d, rd = dy, right = true;
	}
	double ls = (ld < 0.0) ? -l : l;
	double rs = (rd < 0.0) ? -r : r;
	// When both sides are negative, the one nearer zero is returned; otherwise the smaller value,
	// so a negative side wins over a positive one.
	if(ls < 0.0 && rs < 0.0) return std::fmax(ls, rs);
	return std::fmin(ls, rs);
}

// Mirrors get_distance_x along y with the opposite sign rule: a positive second component negates
// the distance, and merging keeps the minimum below and the maximum above.
double BrepFace::get_distance_y(const Array<Vector2<double>> &intersections, const Vector2<double> &point, double threshold, bool merge) {
	double b = -FLT_MAX, bd = 1.0;
	double a = FLT_MAX, ad = -1.0;
	bool below = false, above = false;
	for(const Vector2<double> &intersection : intersections) {
		double d = intersection.x - point.y;
		double dx = intersection.y;
		if(merge && below && std::fabs(b - d) < threshold && std::fabs(bd) - std::fabs(dx) < threshold) bd = std::fmin(bd, dx);
		else if(d < threshold && (d > b || !below)) b = d, bd = dx, below = true;
		if(merge && above && std::fabs(a - d) < threshold && std::fabs(ad) - std::fabs(dx) < threshold) ad = std::fmax(ad, dx);
		else if(d > -threshold && (d < a || !above)) a = d, ad = dx, above = true;
	}
	double bs = (bd > 0.0) ? -b : b;
	double as = (ad > 0.0) ? -a : a;
	if(bs < 0.0 && as < 0.0) return std::fmax(bs, as);
	return std::fmin(bs, as);
}

double BrepFace::getDistanceX(const Vector2<double> &point, double threshold) const {
	ArrayStack<Vector2<double>, 1024> intersections;
	get_intersections(intersections, 1, point.y, threshold);
	// Nearly coinciding crossings are merged only for the types from Sphere through Revolve3 in
	// enum order.
	bool merge = (type >= Sphere && type <= Revolve3);
	return get_distance_x(intersections, point, threshold, merge);
}

double BrepFace::getDistanceY(const Vector2<double> &point, double threshold) const {
	ArrayStack<Vector2<double>, 1024> intersections;
	get_intersections(intersections, 0, point.x, threshold);
	// Here merging is used for Torus faces alone.
	return get_distance_y(intersections, point, threshold, type == Torus);
}

} // namespace Velk
