// Trimming loops: face link, piece building with shared vertices, area, bounds, merging and comparison.
#include "geometry/brep/BrepCurve.h"

#include <cmath>

#include "core/Sort.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepPiece.h"

namespace Velk {

const char *const curve_type_names[BrepCurve::NumTypes] = {"Unknown", "Outer", "Inner", "Wrap"};

namespace {

// Each component may differ by eps or by eps times the larger magnitude, whichever is bigger:
// absolute near zero, relative far from it. With eps 1e-6, 1000 and 1000.0005 differ by 5e-4,
// which is under the roughly 1e-3 allowed, so they count as the same. A NaN fails the test because
// of the negated comparison.
bool same_point(const Vector2<double> &a, const Vector2<double> &b, double eps) {
	for(uint32_t i = 0; i < 2; i++) {
		double scale = std::fmax(std::fabs(a[i]), std::fabs(b[i])) * eps;
		if(!(std::fabs(a[i] - b[i]) <= std::fmax(eps, scale))) return false;
	}
	return true;
}

// (to - from) / |to - from| when |to - from|^2 >= eps, else zero
Vector2<double> direction(const Vector2<double> &from, const Vector2<double> &to, double eps) {
	Vector2<double> d = to - from;
	double l2 = dot(d, d);
	bool finite = std::isfinite(from.x) && std::isfinite(from.y) && std::isfinite(to.x) && std::isfinite(to.y);
	// With finite inputs whose squared length overflows, halving and then dividing by the largest
	// component brings the vector back into range before it is normalized.
	if(!std::isfinite(l2) && finite) {
		// a square or a difference beyond the range: the direction of the halved difference scaled to its largest component
		Vector2<double> h = to * 0.5 - from * 0.5;
		h = h / std::fmax(std::fabs(h.x), std::fabs(h.y));
		return h / std::sqrt(dot(h, h));
	}
	// eps is compared with the squared length. With eps 1e-6, any difference shorter than 1e-3
	// gives the zero vector.
	if(l2 >= eps) return d / std::sqrt(l2);
	return Vector2<double>::zero;
}

// The z component of the 3D cross product; it is zero when the two vectors are parallel.
double cross2(const Vector2<double> &a, const Vector2<double> &b) { return a.x * b.y - a.y * b.x; }

// t = 0 gives a and t = 1 gives b.
Vector2<double> lerp(const Vector2<double> &a, const Vector2<double> &b, double t) { return a + (b - a) * t; }

} // namespace

BrepCurve::BrepCurve(Type type) : type(type) {}

// Registers through the face's addCurve, which sets the face back link.
BrepCurve::BrepCurve(Type type, BrepFace *face) : type(type) { face->addCurve(this); }

// Copies the type, the pool and the three index lists but not the face, so the copy starts
// attached to no face.
BrepCurve::BrepCurve(const BrepCurve *curve)
	: type(curve->type), vertices(curve->vertices), line_indices(curve->line_indices), quadratic_indices(curve->quadratic_indices),
	  cubic_indices(curve->cubic_indices) {}

BrepCurve::BrepCurve(const BrepCurve &curve) : BrepCurve(&curve) {}

BrepCurve::~BrepCurve() {
	// Detaching keeps the face's curve list from holding a pointer to a destroyed curve.
	if(face != nullptr) face->removeCurve(this);
}

// Detaches from the face and empties the pool and lists; the type stays.
void BrepCurve::clear() {
	if(face != nullptr) face->removeCurve(this);
	face = nullptr;
	vertices.clear();
	line_indices.clear();
	quadratic_indices.clear();
	cubic_indices.clear();
}

const char *BrepCurve::getTypeName(Type t) { return curve_type_names[t]; }

void BrepCurve::setFace(BrepFace *f) {
	if(f == face) return;
	// Adding to a new face first removes the curve from its old face, as BrepFace::addCurve does
	// this.
	if(f != nullptr) f->addCurve(this);
	else face->removeCurve(this);
}

void BrepCurve::setVertices(const Array<Vector2<double>> &v) {
	// The address check skips copying an array onto itself.
	if(&v != &vertices) vertices.copy(v);
}
uint32_t BrepCurve::addVertex(const Vector2<double> &v) {
	// Returns the index of the vertex just appended; the addVertices overloads return the index of
	// the first one.
	uint32_t ret = vertices.size();
	vertices.append(v);
	return ret;
}
uint32_t BrepCurve::addVertices(const Vector2<double> &v0, const Vector2<double> &v1) {
	uint32_t ret = vertices.size();
	vertices.append({v0, v1});
	return ret;
}
uint32_t BrepCurve::addVertices(const Vector2<double> &v0, const Vector2<double> &v1, const Vector2<double> &v2) {
	uint32_t ret = vertices.size();
	vertices.append({v0, v1, v2});
	return ret;
}
uint32_t BrepCurve::addVertices(const Vector2<double> &v0, const Vector2<double> &v1, const Vector2<double> &v2, const Vector2<double> &v3) {
	uint32_t ret = vertices.size();
	vertices.append({v0, v1, v2, v3});
	return ret;
}

void BrepCurve::setLineIndices(const Array<uint32_t> &indices) {
	if(&indices != &line_indices) line_indices.copy(indices);
}
void BrepCurve::setQuadraticIndices(const Array<uint32_t> &indices) {
	if(&indices != &quadratic_indices) quadratic_indices.copy(indices);
}
void BrepCurve::setCubicIndices(const Array<uint32_t> &indices) {
	if(&indices != &cubic_indices) cubic_indices.copy(indices);
}

// The start index of a new piece: the last vertex when it is the same point, else p0 appended.
void BrepCurve::append_start(Array<uint32_t> &indices, const Vector2<double> &p0, double eps) {
	uint32_t num = vertices.size();
	if(num > 0 && same_point(vertices[num - 1], p0, eps)) {
		indices.append(num - 1);
	} else {
		indices.append(num);
		vertices.append(p0);
	}
}

void BrepCurve::addLineVertices(const Vector2<double> &p0, const Vector2<double> &p1, double eps) {
	uint32_t num = vertices.size();
	// A start that matches the last vertex is shared rather than appended again.
	if(num > 0 && same_point(vertices[num - 1], p0, eps)) {
		uint32_t size = line_indices.size();
		// Extension is tried only when the last two line indices are the last two pool vertices,
		// that is, when the last segment added owns the end of the pool.
		if(size >= 2 && line_indices[size - 2] == num - 2 && line_indices[size - 1] == num - 1) {
			// a collinear continuation in the same direction extends the last segment
			const Vector2<double> &q = vertices[num - 2];
			Vector2<double> d1 = direction(q, p0, eps);
			Vector2<double> d2 = direction(q, p1, eps);
			// Collinear within eps and pointing the same way: the end vertex moves to p1. With q
			// (0,0), p0 (1,0) and p1 (2,0), both directions are (1,0), the cross product is 0 and
			// the dot product is 1, so the segment becomes (0,0)-(2,0).
			if(std::fabs(cross2(d1, d2)) < eps && dot(d1, d2) > 0.0) {
				vertices[num - 1] = p1;
				return;
			}
		}
		line_indices.append(num - 1);
	} else {
		line_indices.append(num);
		vertices.append(p0);
	}
	// The end is always appended as a new vertex; only a start is ever shared.
	line_indices.append(vertices.size());
	vertices.append(p1);
}

void BrepCurve::addLineSegment(const Vector2<double> &p0, const Vector2<double> &p1, double t0, double t1, double eps) {
	// Takes the part of p0-p1 between t0 and t1. With (0,0)-(4,0), t0 0.25 and t1 0.75, this gives
	// (1,0)-(3,0).
	addLineVertices(p0 + (p1 - p0) * t0, p0 + (p1 - p0) * t1, eps);
}

void BrepCurve::addQuadraticVertices(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, double eps) {
	Vector2<double> d1 = direction(p0, p1, eps);
	Vector2<double> d2 = direction(p0, p2, eps);
	// When the control point lies on the chord within eps, or either direction is zero, a straight
	// segment p0-p2 is stored instead. A NaN cross product also takes this path because of the
	// negated comparison.
	if(!(std::fabs(cross2(d1, d2)) > eps)) {
		addLineVertices(p0, p2, 1e-8);
		return;
	}
	// Only the start can be shared; the control point and the end always become new vertices.
	append_start(quadratic_indices, p0, eps);
	uint32_t m = vertices.size();
	quadratic_indices.append({m, m + 1});
	vertices.append({p1, p2});
}

void BrepCurve::addQuadraticSegment(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, double t0, double t1, double eps) {
	// A de Casteljau split at t0: c is the curve point there, and (c, b, p2) is the tail piece.
	Vector2<double> a = lerp(p0, p1, t0);
	Vector2<double> b = lerp(p1, p2, t0);
	Vector2<double> c = lerp(a, b, t0);
	// Maps t1 into the tail's own 0..1 parameter. With t0 0.5 and t1 0.75, s is 0.25 / 0.5 = 0.5.
	double s = (t1 - t0) / (1.0 - t0);
	Vector2<double> q1 = lerp(c, b, s);
	// A second split of the tail at s keeps the head (c, q1, q2); q2 is the tail's point at s.
	Vector2<double> q2 = lerp(q1, lerp(b, p2, s), s);
	addQuadraticVertices(c, q1, q2, eps);
}

void BrepCurve::addCubicVertices(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, const Vector2<double> &p3, double eps) {
	Vector2<double> d1 = direction(p0, p1, eps);
	Vector2<double> d2 = direction(p0, p2, eps);
	Vector2<double> d3 = direction(p0, p3, eps);
	// Stored as the segment p0-p3 when both control points lie on that chord's direction within
	// eps.
	if(std::fabs(cross2(d1, d3)) <= eps && std::fabs(cross2(d2, d3)) <= eps) {
		addLineVertices(p0, p3, 1e-8);
		return;
	}
	append_start(cubic_indices, p0, eps);
	uint32_t m = vertices.size();
	cubic_indices.append({m, m + 1, m + 2});
	vertices.append({p1, p2, p3});
}

void BrepCurve::addCubicSegment(const Vector2<double> &p0, const Vector2<double> &p1, const Vector2<double> &p2, const Vector2<double> &p3, double t0, double t1, double eps) {
	// De Casteljau split at t0: f is the curve point and (f, e, c, p3) the tail, which is then
	// split at the rescaled s, keeping its head (f, q1, q2, q3).
	Vector2<double> a = lerp(p0, p1, t0);
	Vector2<double> b = lerp(p1, p2, t0);
	Vector2<double> c = lerp(p2, p3, t0);
	Vector2<double> d = lerp(a, b, t0);
	Vector2<double> e = lerp(b, c, t0);
	Vector2<double> f = lerp(d, e, t0);
	double s = (t1 - t0) / (1.0 - t0);
	Vector2<double> q1 = lerp(f, e, s);
	Vector2<double> g = lerp(e, c, s);
	Vector2<double> q2 = lerp(q1, g, s);
	Vector2<double> q3 = lerp(q2, lerp(g, lerp(c, p3, s), s), s);
	addCubicVertices(f, q1, q2, q3, eps);
}

BoundRect<double> BrepCurve::getBoundRect() const {
	BoundRect<double> ret;
	// Every pool vertex counts, control points and unused vertices included, so the rectangle
	// contains each Bézier piece by its convex hull.
	for(const Vector2<double> &v : vertices) ret.expand(v);
	return ret;
}

BoundCircle<double> BrepCurve::getBoundCircle() const {
	// The circle starts with a negative radius before set() fits it to the whole pool.
	BoundCircle<double> ret(Vector2<double>::zero, -FLT_MAX);
	ret.set(vertices.get(), vertices.size());
	return ret;
}

// Signed area by Green's theorem: each piece adds its closed-form integral of (x dy - y dx) / 2.
// Only closed loops give the enclosed area, positive when counterclockwise with y up. For the unit
// square (0,0)-(1,0)-(1,1)-(0,1), the four segments add 0, 0.5, 0.5 and 0, which gives 1.
double BrepCurve::getArea() const {
	double ret = 0.0;
	const Vector2<double> *v = vertices.get();
	// pieces with an index past the pool add nothing
	for(uint32_t i = 0; i + 1 < line_indices.size(); i += 2) {
		if(!brep_piece_valid(vertices, &line_indices[i], 2)) continue;
		const Vector2<double> &a = v[line_indices[i + 0]];
		const Vector2<double> &b = v[line_indices[i + 1]];
		ret += (a.x * b.y - a.y * b.x) * 0.5;
	}
	for(uint32_t i = 0; i + 2 < quadratic_indices.size(); i += 3) {
		if(!brep_piece_valid(vertices, &quadratic_indices[i], 3)) continue;
		const Vector2<double> &p0 = v[quadratic_indices[i + 0]];
		const Vector2<double> &p1 = v[quadratic_indices[i + 1]];
		const Vector2<double> &p2 = v[quadratic_indices[i + 2]];
		// The exact value of the same integral along a quadratic Bézier.
		ret += ((2.0 * p1.y + p2.y) * p0.x - (p0.y + 2.0 * p1.y) * p2.x) * (1.0 / 6.0) - (1.0 / 3.0) * p1.x * (p0.y - p2.y);
	}
	for(uint32_t i = 0; i + 3 < cubic_indices.size(); i += 4) {
		if(!brep_piece_valid(vertices, &cubic_indices[i], 4)) continue;
		const Vector2<double> &p0 = v[cubic_indices[i + 0]];
		const Vector2<double> &p1 = v[cubic_indices[i + 1]];
		const Vector2<double> &p2 = v[cubic_indices[i + 2]];
		const Vector2<double> &p3 = v[cubic_indices[i + 3]];
		// The exact value of the same integral along a cubic Bézier.
		ret += ((3.0 * p2.y + 6.0 * p1.y + p3.y) * p0.x - (6.0 * p2.y + 3.0 * p1.y + p0.y) * p3.x) * 0.05 -
			0.15 * ((2.0 * p0.y - p2.y - p3.y) * p1.x + (p0.y + p1.y - 2.0 * p3.y) * p2.x);
	}
	return ret;
}

// Reverses each piece by swapping its ends, and for cubics its controls too, so getArea changes
// sign. The vertex pool stays untouched.
void BrepCurve::flipWinding() {
	for(uint32_t i = 0; i + 1 < line_indices.size(); i += 2) std::swap(line_indices[i], line_indices[i + 1]);
	for(uint32_t i = 0; i + 2 < quadratic_indices.size(); i += 3) std::swap(quadratic_indices[i], quadratic_indices[i + 2]);
	for(uint32_t i = 0; i + 3 < cubic_indices.size(); i += 4) {
		std::swap(cubic_indices[i + 0], cubic_indices[i + 3]);
		std::swap(cubic_indices[i + 1], cubic_indices[i + 2]);
	}
}

void BrepCurve::wrapVertices(const Vector2<double> &wrap, double eps) {
	// Only axes with a positive period take part; a NaN or non-positive period is skipped.
	if(!(wrap.x > 0.0) && !(wrap.y > 0.0)) return;
	BoundRect<double> rect = getBoundRect();
	Vector2<double> center = (rect.min + rect.max) * 0.5;
	Vector2<double> shift = Vector2<double>::zero;
	for(uint32_t i = 0; i < 2; i++) {
		if(!(wrap[i] > 0.0)) continue;
		// Moves the whole loop by one period when its bounding center lies more than eps outside
		// 0..wrap. With wrap.x 1 and center.x 1.3, the shift is -1 and the center becomes 0.3. A
		// center at 2.5 moves only to 1.5.
		if(center[i] < -eps) shift[i] = wrap[i];
		else if(center[i] > wrap[i] + eps) shift[i] = -wrap[i];
	}
	if(shift.x == 0.0 && shift.y == 0.0) return;
	for(Vector2<double> &v : vertices) v += shift;
}

// Merges vertices closer than eps, drops vertices no index uses, and rewrites all three index
// lists to the compacted pool.
void BrepCurve::optimizeVertices(double eps) {
	uint32_t num = vertices.size();
	ArrayStack<uint32_t, 1024> remap(num, ~0u);
	ArrayStack<uint32_t, 1024> order(num);
	ArrayStack<uint32_t, 1024> use(num, 0u);
	for(uint32_t i = 0; i < num; i++) order[i] = i;
	// indices out of the pool are left alone rather than counted
	auto count = [&](const Array<uint32_t> &indices) {
		for(uint32_t i : indices) {
			if(i < num) use[i]++;
		}
	};
	count(line_indices);
	count(quadratic_indices);
	count(cubic_indices);

	// decreasing x, then decreasing y, values within eps counting as equal
	quickSort(vertices.get(), order.get(), num, [eps](const Vector2<double> &a, const Vector2<double> &b) {
		if(std::fabs(a.x - b.x) > eps) return a.x > b.x;
		if(std::fabs(a.y - b.y) > eps) return a.y > b.y;
		return false;
	});

	uint32_t k = 0;
	for(uint32_t i = 0; i < num; i++) {
		// An unused vertex gets no slot, and its remap entry stays ~0u.
		if(use[order[i]] == 0) continue;
		const Vector2<double> v = vertices[i];
		uint32_t found = ~0u;
		// Only the last seven kept vertices are searched, so near-equal points that are further
		// apart in sort order stay separate.
		for(uint32_t j = 0; j < 7 && j < k; j++) {
			const Vector2<double> &c = vertices[k - 1 - j];
			if(std::fabs(c.x - v.x) <= eps && std::fabs(c.y - v.y) <= eps) {
				found = k - 1 - j;
				break;
			}
		}
		if(found == ~0u) {
			// k never passes i, so compaction writes only into slots that have already been read.
			vertices[k] = v;
			found = k++;
		}
		remap[order[i]] = found;
	}
	vertices.resize(k);
	auto apply = [&](Array<uint32_t> &indices) {
		for(uint32_t &i : indices) {
			// Indices that were past the old pool are kept as they were.
			if(i < num) i = remap[i];
		}
	};
	apply(line_indices);
	apply(quadratic_indices);
	apply(cubic_indices);
}

// Orders by type, then by pool and list sizes, then by vertex coordinates within threshold, then
// by exact index values. It returns -1, 0 or 1. Vertices are compared in pool order, so the same
// shape stored in another order compares unequal. With threshold 0.01, the coordinates 1.0 and
// 1.005 count as equal.
int32_t BrepCurve::compare(const BrepCurve *curve, double threshold) const {
	auto order = [](uint32_t a, uint32_t b) -> int32_t { return (a < b) ? -1 : (a > b) ? 1 : 0; };
	if((int32_t)type != (int32_t)curve->type) return ((int32_t)type < (int32_t)curve->type) ? -1 : 1;
	int32_t ret = order(vertices.size(), curve->vertices.size());
	if(ret == 0) ret = order(line_indices.size(), curve->line_indices.size());
	if(ret == 0) ret = order(quadratic_indices.size(), curve->quadratic_indices.size());
	if(ret == 0) ret = order(cubic_indices.size(), curve->cubic_indices.size());
	if(ret != 0) return ret;
	for(uint32_t i = 0; i < vertices.size(); i++) {
		for(uint32_t j = 0; j < 2; j++) {
			double a = vertices[i][j];
			double b = curve->vertices[i][j];
			if(b - threshold > a) return -1;
			if(a > b + threshold) return 1;
		}
	}
	const Array<uint32_t> *lists[3] = {&line_indices, &quadratic_indices, &cubic_indices};
	const Array<uint32_t> *others[3] = {&curve->line_indices, &curve->quadratic_indices, &curve->cubic_indices};
	for(uint32_t l = 0; l < 3; l++) {
		for(uint32_t i = 0; i < lists[l]->size(); i++) {
			ret = order((*lists[l])[i], (*others[l])[i]);
			if(ret != 0) return ret;
		}
	}
	return 0;
}

uint64_t BrepCurve::getMemory() const {
	// Each index is counted as 4 bytes of reserved capacity.
	return sizeof(BrepCurve) + (uint64_t)vertices.capacity() * sizeof(Vector2<double>) +
		4ull * (line_indices.capacity() + quadratic_indices.capacity() + cubic_indices.capacity());
}

} // namespace Velk
