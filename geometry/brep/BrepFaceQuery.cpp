// Brep face parameter-space queries: loop crossings with a line, covered ranges and signed distances.
#include <cfloat>
#include <cmath>

#include "core/Polynomial.h"
#include "core/Sort.h"
#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"

namespace Velk {

namespace {

// the single-precision 1e-6 widened to double
const double root_tolerance = (double)1e-6f;

bool by_first(const Vector2<double> &a, const Vector2<double> &b) { return a.x < b.x; }

// A root counts as on the segment when it lies in [0, 1] up to the solvers' last few bits, and is then clamped:
// a crossing at an end comes back as 1.0000000000000016 or -2e-16 as often as exactly.
const double end_slack = 16.0 * DBL_EPSILON;
bool on_segment(double &t) {
	if(!(t >= -end_slack && t <= 1.0 + end_slack)) return false;
	t = std::fmin(std::fmax(t, 0.0), 1.0);
	return true;
}

// Roots of a segment's distance to the line (its Bernstein coefficients d, degree n) with an end exactly on the line:
// that end is a root as it stands, and the rest comes from the polynomial with it divided out, so that the solver
// never has to place a root at the end itself (where it may land outside [0, 1] by more than any slack).
uint32_t end_roots(const double *d, uint32_t n, double *roots) {
	const double K = root_tolerance;
	bool start = (d[0] == 0.0), end = (d[n] == 0.0);
	double inner[2];
	uint32_t num = 0, count = 0;
	if(n == 2) {
		// d0 = 0: t (2 d1 (1 - t) + d2 t); d2 = 0: (1 - t) (d0 (1 - t) + 2 d1 t); both: 2 d1 t (1 - t)
		if(start && end) count = 0;
		else if(start) count = Polynomial::quadratic(0.0, d[2] - 2.0 * d[1], 2.0 * d[1], inner, K);
		else count = Polynomial::quadratic(0.0, 2.0 * d[1] - d[0], d[0], inner, K);
	} else {
		// d0 = 0: t (3 d1 (1 - t)² + 3 d2 (1 - t) t + d3 t²); d3 = 0: (1 - t) (d0 (1 - t)² + 3 d1 (1 - t) t + 3 d2 t²)
		if(start && end) count = Polynomial::quadratic(0.0, 3.0 * (d[2] - d[1]), 3.0 * d[1], inner, K);
		else if(start) count = Polynomial::quadratic(3.0 * d[1] - 3.0 * d[2] + d[3], 3.0 * d[2] - 6.0 * d[1], 3.0 * d[1], inner, K);
		else count = Polynomial::quadratic(d[0] - 3.0 * d[1] + 3.0 * d[2], 3.0 * d[1] - 2.0 * d[0], d[0], inner, K);
	}
	if(start) roots[num++] = 0.0;
	for(uint32_t i = 0; i < count; i++) roots[num++] = inner[i];
	if(end) roots[num++] = 1.0;
	return num;
}

// a segment lying on the line crosses it nowhere
bool on_line(const double *d, uint32_t n) {
	for(uint32_t k = 0; k <= n; k++) {
		if(d[k] != 0.0) return false;
	}
	return true;
}

uint32_t quadratic_roots(const Vector2<double> *p, uint32_t w, double c, double a, double b, double *roots) {
	const double d[3] = {p[0][w] - c, p[1][w] - c, p[2][w] - c};
	if((d[0] == 0.0 || d[2] == 0.0) && !on_line(d, 2)) return end_roots(d, 2, roots);
	return Polynomial::quadratic(a, b, d[0], roots, root_tolerance);
}

uint32_t cubic_roots(const Vector2<double> *p, uint32_t w, double c, double a, double b, double e, double *roots) {
	const double d[4] = {p[0][w] - c, p[1][w] - c, p[2][w] - c, p[3][w] - c};
	if((d[0] == 0.0 || d[3] == 0.0) && !on_line(d, 3)) return end_roots(d, 3, roots);
	return Polynomial::cubic(a, b, e, d[0], roots, root_tolerance);
}

} // namespace

// Crossings of the line where component w equals c: (other component, dw/dt) at each crossing.
void BrepFace::get_intersections(Array<Vector2<double>> &intersections, uint32_t w, double c, double threshold) const {
	const uint32_t o = 1 - w;
	const double K = root_tolerance;
	intersections.clear();
	auto near = [&](const Vector2<double> *p, uint32_t num) {
		double lo = p[0][w], hi = p[0][w];
		for(uint32_t k = 1; k < num; k++) lo = std::fmin(lo, p[k][w]), hi = std::fmax(hi, p[k][w]);
		return lo < c + threshold && hi > c - threshold;
	};
	for(const BrepCurve *curve : curves) {
		const Array<Vector2<double>> &v = curve->vertices;
		const Array<uint32_t> &lines = curve->line_indices;
		for(uint32_t i = 0; i + 1 < lines.size(); i += 2) {
			const Vector2<double> p[2] = {v[lines[i]], v[lines[i + 1]]};
			if(!near(p, 2)) continue;
			double dw = p[1][w] - p[0][w];
			double d = p[0][w] - c;
			if(!(std::fabs(dw) > std::fmin(std::fabs(d) * K, K))) continue;
			double t = -d / dw;
			if(on_segment(t)) intersections.append(Vector2<double>(p[0][o] + t * (p[1][o] - p[0][o]), dw));
		}
		const Array<uint32_t> &quadratics = curve->quadratic_indices;
		for(uint32_t i = 0; i + 2 < quadratics.size(); i += 3) {
			const Vector2<double> p[3] = {v[quadratics[i]], v[quadratics[i + 1]], v[quadratics[i + 2]]};
			if(!near(p, 3)) continue;
			double a = p[2][w] - 2.0 * p[1][w] + p[0][w];
			double b = 2.0 * (p[1][w] - p[0][w]);
			double roots[4];
			uint32_t num = quadratic_roots(p, w, c, a, b, roots);
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				if(!on_segment(t)) continue;
				double x = p[0][o] + 2.0 * (p[1][o] - p[0][o]) * t + (p[2][o] - 2.0 * p[1][o] + p[0][o]) * t * t;
				if(t == 0.0 || t == 1.0) x = p[(t == 0.0) ? 0 : 2][o];
				intersections.append(Vector2<double>(x, 2.0 * a * t + b));
			}
		}
		const Array<uint32_t> &cubics = curve->cubic_indices;
		for(uint32_t i = 0; i + 3 < cubics.size(); i += 4) {
			const Vector2<double> p[4] = {v[cubics[i]], v[cubics[i + 1]], v[cubics[i + 2]], v[cubics[i + 3]]};
			if(!near(p, 4)) continue;
			double a = p[3][w] - 3.0 * p[2][w] + 3.0 * p[1][w] - p[0][w];
			double b = 3.0 * p[2][w] - 6.0 * p[1][w] + 3.0 * p[0][w];
			double e = 3.0 * (p[1][w] - p[0][w]);
			double xa = p[3][o] - 3.0 * p[2][o] + 3.0 * p[1][o] - p[0][o];
			double xb = 3.0 * p[2][o] - 6.0 * p[1][o] + 3.0 * p[0][o];
			double xc = 3.0 * (p[1][o] - p[0][o]);
			double roots[4];
			uint32_t num = cubic_roots(p, w, c, a, b, e, roots);
			for(uint32_t j = 0; j < num; j++) {
				double t = roots[j];
				if(!on_segment(t)) continue;
				double x = ((xa * t + xb) * t + xc) * t + p[0][o];
				if(t == 0.0 || t == 1.0) x = p[(t == 0.0) ? 0 : 3][o];
				intersections.append(Vector2<double>(x, (3.0 * a * t + 2.0 * b) * t + e));
			}
		}
	}
}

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

double BrepFace::get_ranges(Array<Vector2<double>> &ranges, uint32_t w, double threshold) const {
	ranges.clear();
	for(const BrepCurve *curve : curves) {
		const Array<Vector2<double>> &v = curve->vertices;
		const Array<uint32_t> *lists[3] = {&curve->line_indices, &curve->quadratic_indices, &curve->cubic_indices};
		for(uint32_t l = 0; l < 3; l++) {
			const Array<uint32_t> &indices = *lists[l];
			for(uint32_t i = 0; i + l + 1 < indices.size(); i += l + 2) {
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

double BrepFace::merge_ranges(Array<Vector2<double>> &ranges, double threshold) {
	sort_intersections(ranges);
	double lo = FLT_MAX, hi = -FLT_MAX, total = 0.0;
	uint32_t k = 0;
	for(uint32_t i = 0; i < ranges.size(); i++) {
		const Vector2<double> r = ranges[i];
		if(r.x - threshold >= hi) {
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

double BrepFace::get_distance_x(const Array<Vector2<double>> &intersections, const Vector2<double> &point, double threshold, bool merge) {
	double l = -FLT_MAX, ld = -1.0;
	double r = FLT_MAX, rd = 1.0;
	for(const Vector2<double> &intersection : intersections) {
		double d = intersection.x - point.x;
		double dy = intersection.y;
		if(merge && std::fabs(l - d) < threshold && std::fabs(ld) - std::fabs(dy) < threshold) ld = std::fmax(ld, dy);
		else if(d < threshold && d > l) l = d, ld = dy;
		if(merge && std::fabs(r - d) < threshold && std::fabs(rd) - std::fabs(dy) < threshold) rd = std::fmin(rd, dy);
		else if(d > -threshold && d < r) r = d, rd = dy;
	}
	double ls = (ld < 0.0) ? -l : l;
	double rs = (rd < 0.0) ? -r : r;
	if(ls < 0.0 && rs < 0.0) return std::fmax(ls, rs);
	return std::fmin(ls, rs);
}

double BrepFace::get_distance_y(const Array<Vector2<double>> &intersections, const Vector2<double> &point, double threshold, bool merge) {
	double b = -FLT_MAX, bd = 1.0;
	double a = FLT_MAX, ad = -1.0;
	for(const Vector2<double> &intersection : intersections) {
		double d = intersection.x - point.y;
		double dx = intersection.y;
		if(merge && std::fabs(b - d) < threshold && std::fabs(bd) - std::fabs(dx) < threshold) bd = std::fmin(bd, dx);
		else if(d < threshold && d > b) b = d, bd = dx;
		if(merge && std::fabs(a - d) < threshold && std::fabs(ad) - std::fabs(dx) < threshold) ad = std::fmax(ad, dx);
		else if(d > -threshold && d < a) a = d, ad = dx;
	}
	double bs = (bd > 0.0) ? -b : b;
	double as = (ad > 0.0) ? -a : a;
	if(bs < 0.0 && as < 0.0) return std::fmax(bs, as);
	return std::fmin(bs, as);
}

double BrepFace::getDistanceX(const Vector2<double> &point, double threshold) const {
	ArrayStack<Vector2<double>, 1024> intersections;
	get_intersections(intersections, 1, point.y, threshold);
	bool merge = (type >= Sphere && type <= Revolve3);
	return get_distance_x(intersections, point, threshold, merge);
}

double BrepFace::getDistanceY(const Vector2<double> &point, double threshold) const {
	ArrayStack<Vector2<double>, 1024> intersections;
	get_intersections(intersections, 0, point.x, threshold);
	return get_distance_y(intersections, point, threshold, type == Torus);
}

} // namespace Velk
