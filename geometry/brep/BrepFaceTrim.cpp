// Brep face seams and trimming: continuous parameter runs, wrap curves, loop edits and the cut of a patch grid.
#include <cfloat>
#include <cmath>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepPiece.h"

namespace Velk {

void BrepFace::wrap_pcoords(Vector2<double> *pcoords, uint32_t count, const Vector2<double> &wrap) {
	if(count == 0) return;
	for(uint32_t w = 0; w < 2; w++) {
		double period = wrap[w];
		if(!(period > 0.0)) continue;
		double min = pcoords[0][w], max = min;
		for(uint32_t i = 1; i < count; i++) {
			double prev = pcoords[i - 1][w];
			double &cur = pcoords[i][w];
			double d = prev - cur;
			if(2.0 * std::fabs(d) > period) cur = (d > 0.0) ? cur + period : cur - period;
			min = std::fmin(min, cur);
			max = std::fmax(max, cur);
		}
		if(min > period) {
			for(uint32_t i = 0; i < count; i++) pcoords[i][w] -= period;
		} else if(max < 0.0) {
			for(uint32_t i = 0; i < count; i++) pcoords[i][w] += period;
		}
	}
}

BrepCurve *BrepFace::createWrapCurve(const Vector2<double> &wrap, double threshold) const {
	if(curves.size() == 0) return nullptr;
	BrepCurve *ret = new BrepCurve(BrepCurve::Wrap);
	for(const BrepCurve *curve : curves) {
		if(curve->type != BrepCurve::Outer && curve->type != BrepCurve::Inner) continue;
		const Array<uint32_t> *lists[3] = {&curve->line_indices, &curve->quadratic_indices, &curve->cubic_indices};
		for(uint32_t l = 0; l < 3; l++) {
			const Array<uint32_t> &indices = *lists[l];
			const uint32_t size = l + 2;
			for(uint32_t i = 0; i + size <= indices.size(); i += size) {
				// a piece with an index past the pool has no copy
				if(!brep_piece_valid(curve->vertices, &indices[i], size)) continue;
				Vector2<double> p[4];
				for(uint32_t k = 0; k < size; k++) p[k] = curve->vertices[indices[i + k]];
				Vector2<double> lo = p[0], hi = p[0];
				for(uint32_t k = 1; k < size; k++) lo = min(lo, p[k]), hi = max(hi, p[k]);
				bool low_x = wrap.x > 0.0 && lo.x < threshold;
				bool low_y = wrap.y > 0.0 && lo.y < threshold;
				bool high_x = wrap.x > 0.0 && hi.x > wrap.x - threshold;
				bool high_y = wrap.y > 0.0 && hi.y > wrap.y - threshold;
				const struct {
					bool use;
					Vector2<double> shift;
				} shifts[8] = {
					{low_x, {wrap.x, 0.0}},
					{low_y, {0.0, wrap.y}},
					{high_x, {-wrap.x, 0.0}},
					{high_y, {0.0, -wrap.y}},
					{low_x && low_y, {wrap.x, wrap.y}},
					{low_x && high_y, {wrap.x, -wrap.y}},
					{low_y && high_x, {-wrap.x, wrap.y}},
					{high_x && high_y, {-wrap.x, -wrap.y}},
				};
				for(const auto &shift : shifts) {
					if(!shift.use) continue;
					const Vector2<double> &s = shift.shift;
					if(l == 0) ret->addLineVertices(p[0] + s, p[1] + s, 1e-8);
					else if(l == 1) ret->addQuadraticVertices(p[0] + s, p[1] + s, p[2] + s, 1e-8);
					else ret->addCubicVertices(p[0] + s, p[1] + s, p[2] + s, p[3] + s, 1e-8);
				}
			}
		}
	}
	if(ret->vertices.size() == 0) {
		delete ret;
		return nullptr;
	}
	return ret;
}

void BrepFace::wrapCurves(const Vector2<double> &wrap, double threshold) {
	for(BrepCurve *curve : curves) {
		if(curve->type == BrepCurve::Outer || curve->type == BrepCurve::Inner) curve->wrapVertices(wrap, threshold);
	}
}

void BrepFace::optimizeCurves(double threshold) {
	for(BrepCurve *curve : curves) curve->optimizeVertices(threshold);
}

double BrepFace::getCurvesArea() const {
	double ret = 0.0;
	for(const BrepCurve *curve : curves) {
		if(curve->type == BrepCurve::Outer || curve->type == BrepCurve::Inner) ret += curve->getArea();
	}
	return ret;
}

namespace {

// de Casteljau's triangle of one segment: level j holds degree + 1 - j points
void casteljau(Vector3<double> (&levels)[4][4], const Vector3<double> *segment, double t, uint32_t degree) {
	for(uint32_t i = 0; i <= degree; i++) levels[0][i] = segment[i];
	for(uint32_t j = 1; j <= degree; j++) {
		for(uint32_t i = 0; i + j <= degree; i++) levels[j][i] = levels[j - 1][i] + (levels[j - 1][i + 1] - levels[j - 1][i]) * t;
	}
}

} // namespace

void BrepFace::trim_surface_left(Array<Vector3<double>> &dst, const Vector3<double> *segment, double t, uint32_t degree) {
	if(degree < 1 || degree > 3) return;
	Vector3<double> levels[4][4];
	casteljau(levels, segment, t, degree);
	// the part after t: R_k = level d - k, point k
	for(uint32_t k = 0; k < degree; k++) dst.append(levels[degree - k][k]);
}

void BrepFace::trim_surface_right(Array<Vector3<double>> &dst, const Vector3<double> *segment, double t, uint32_t degree) {
	if(degree < 1 || degree > 3) return;
	Vector3<double> levels[4][4];
	casteljau(levels, segment, t, degree);
	// the part before t: L_k = level k, point 0
	for(uint32_t k = 1; k <= degree; k++) dst.append(levels[k][0]);
}

namespace {

struct Cut {
	uint32_t i0, first, last;
	double t0, t1;
};

// The kept patch range along one parameter of the curves' extent [lo, hi] over num patches of degree d.
bool surface_cut(Cut &cut, double lo, double hi, double num, uint32_t degree, double border) {
	if(!(lo > 0.0 || hi < num)) return false;
	double i0 = std::fmin(std::fmax(std::floor(lo), 0.0), num - 1e-12);
	double i1 = std::fmin(std::fmax(std::ceil(hi), 0.0), num);
	cut.i0 = (uint32_t)i0;
	uint32_t i1u = (uint32_t)i1;
	cut.first = degree * cut.i0;
	cut.last = degree * i1u;
	cut.t0 = std::fmin(std::fmax(lo - cut.i0 - border, 0.0), 1.0);
	// loops that start on the grid's far edge or past it would keep a patch of no length, which maps them by 0 / 0
	if(!(cut.t0 < 1.0)) return false;
	cut.t1 = std::fmin(std::fmax(border + 1.0 + hi - i1u, 0.0), 1.0);
	if(cut.first + degree == cut.last) cut.t1 = (cut.t1 - cut.t0) / (1.0 - cut.t0);
	return cut.last > cut.first;
}

// One line of control vertices (a row or a column, step apart) cut to the kept range.
void cut_line(Array<Vector3<double>> &dst, const Vector3<double> *line, uint32_t step, const Cut &cut, uint32_t degree) {
	Vector3<double> segment[4];
	auto gather = [&](uint32_t start) {
		for(uint32_t k = 0; k <= degree; k++) segment[k] = line[(size_t)step * (start + k)];
	};
	gather(cut.first);
	BrepFace::trim_surface_left(dst, segment, cut.t0, degree);
	for(uint32_t c = cut.first + degree; c < cut.last; c += degree) {
		for(uint32_t k = 0; k < degree; k++) dst.append(line[(size_t)step * (c + k)]);
	}
	dst.append(line[(size_t)step * cut.last]);
	// the segment that ends the line is cut at t1 in place of its last degree vertices
	uint32_t end = dst.size();
	for(uint32_t k = 0; k <= degree; k++) segment[k] = dst[end - 1 - degree + k];
	dst.resize(end - degree);
	BrepFace::trim_surface_right(dst, segment, cut.t1, degree);
}

double remap(double x, const Cut &cut, uint32_t degree) {
	double m = (double)(cut.last - cut.first) / degree - 1.0;
	x -= cut.i0;
	if(x < 1.0) x = (x - cut.t0) / (1.0 - cut.t0);
	if(x > m) x = (x - m) / cut.t1 + m;
	return x;
}

} // namespace

void BrepFace::trimSurface(double border) {
	uint32_t a = getSurfaceDegreeX(), b = getSurfaceDegreeY();
	uint32_t width = getSurfaceWidth(), height = getSurfaceHeight();
	// nothing to cut on other types, on grids their vertices don't fill, or without loops
	if(a == 0 || b == 0 || width < a + 1 || height < b + 1 || (uint64_t)width * height > vertices.size()) return;
	BoundRect<double> rect;
	for(const BrepCurve *curve : curves) rect.expand(curve->getBoundRect());
	if(!rect.isValid()) return;

	Array<Vector3<double>> temp;
	Cut cut;
	if(surface_cut(cut, rect.min.x, rect.max.x, (double)(width - 1) / a, a, border)) {
		temp.reserve((cut.last - cut.first + 1) * height);
		for(uint32_t row = 0; row < height; row++) cut_line(temp, vertices.get() + (size_t)width * row, 1, cut, a);
		for(BrepCurve *curve : curves) {
			for(Vector2<double> &v : curve->vertices) v.x = remap(v.x, cut, a);
		}
		width = cut.last - cut.first + 1;
		vertices.copy(temp);
		setSurfaceWidth(width);
	}
	if(surface_cut(cut, rect.min.y, rect.max.y, (double)(height - 1) / b, b, border)) {
		temp.clear();
		temp.reserve((cut.last - cut.first + 1) * width);
		for(uint32_t column = 0; column < width; column++) cut_line(temp, vertices.get() + column, width, cut, b);
		for(BrepCurve *curve : curves) {
			for(Vector2<double> &v : curve->vertices) v.y = remap(v.y, cut, b);
		}
		height = cut.last - cut.first + 1;
		vertices.resize(width * height);
		for(uint32_t r = 0; r < height; r++) {
			for(uint32_t c = 0; c < width; c++) vertices[width * r + c] = temp[height * c + r];
		}
		setSurfaceHeight(height);
	}
	temp.release();
}

} // namespace Velk
