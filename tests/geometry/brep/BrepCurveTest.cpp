// Brep trimming loops: piece building with shared vertices, area, winding, wrapping, merging, comparison and clipping.
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepCurve.h"

using namespace Velk;

namespace {

using V = Vector2<double>;

// Interleaves x and y so that a whole vertex list compares in one EXPECT_EQ, which prints both
// lists on failure.
std::vector<double> flat(const Array<V> &v) {
	std::vector<double> ret;
	for(const V &p : v) ret.push_back(p.x), ret.push_back(p.y);
	return ret;
}

// Copies the indices into a std::vector so EXPECT_EQ can compare them and print them.
std::vector<uint32_t> list(const Array<uint32_t> &a) { return std::vector<uint32_t>(a.get(), a.get() + a.size()); }

// Adds the four edges counterclockwise: (lo, lo), (hi, lo), (hi, hi), (lo, hi). Each edge starts
// where the last one ended, so the corners are shared and the area comes out as +(hi - lo)^2.
void square(BrepCurve &curve, double lo, double hi) {
	const V p[4] = {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}};
	for(uint32_t i = 0; i < 4; i++) curve.addLineVertices(p[i], p[(i + 1) % 4], 1e-8);
}

// the point of a quadratic arc at t
V quadratic(const V &p0, const V &p1, const V &p2, double t) {
	// Bernstein form of the arc. It is used to check split pieces point by point against the whole
	// arc.
	double s = 1.0 - t;
	return p0 * (s * s) + p1 * (2.0 * s * t) + p2 * (t * t);
}

} // namespace

TEST(BrepCurve, LinesShareAndExtend) {
	struct Case {
		const char *name;
		V a0, a1, b0, b1;
		std::vector<double> vertices;
		std::vector<uint32_t> lines;
	};
	// In "collinear extends" the second line continues the first, so the first line's end moves to
	// (2, 0) and one line remains. In "backwards shortens" it runs back only to 0.5, so the end
	// moves back. In "past the start" it runs back beyond (0, 0), so a second line is kept on the
	// shared vertex 1. In "apart" the ends differ, so nothing is shared.
	const Case cases[] = {
		{"collinear extends", {0, 0}, {1, 0}, {1, 0}, {2, 0}, {0, 0, 2, 0}, {0, 1}},
		{"corner shares", {0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 0, 1, 0, 1, 1}, {0, 1, 1, 2}},
		{"backwards shortens", {0, 0}, {1, 0}, {1, 0}, {0.5, 0}, {0, 0, 0.5, 0}, {0, 1}},
		{"past the start keeps two", {0, 0}, {1, 0}, {1, 0}, {-1, 0}, {0, 0, 1, 0, -1, 0}, {0, 1, 1, 2}},
		{"apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 0, 1, 0, 2, 0, 3, 0}, {0, 1, 2, 3}},
	};
	for(const Case &c : cases) {
		BrepCurve curve(BrepCurve::Outer);
		curve.addLineVertices(c.a0, c.a1, 1e-8);
		curve.addLineVertices(c.b0, c.b1, 1e-8);
		EXPECT_EQ(flat(curve.getVertices()), c.vertices) << c.name;
		EXPECT_EQ(list(curve.getLineIndices()), c.lines) << c.name;
	}
	// the same-point test is relative for large values
	BrepCurve curve(BrepCurve::Outer);
	// The next start lies 1 away from (1e9, 5), which at that magnitude counts as the same point.
	// The second line therefore shares vertex 1 and adds only its end, (1e9, 100). It turns away
	// from the first line, which is why the count is 3.
	curve.addLineVertices(V(0, 0), V(1e9, 5), 1e-8);
	curve.addLineVertices(V(1e9 + 1, 5), V(1e9, 100), 1e-8);
	EXPECT_EQ(curve.getNumVertices(), 3u);
}

// Control points on one straight line become line pieces. The quadratic and the cubic here merge
// into a single line from (0, 0) to (5, 5).
TEST(BrepCurve, FlatArcsBecomeLines) {
	BrepCurve curve(BrepCurve::Outer);
	curve.addQuadraticVertices(V(0, 0), V(1, 1), V(2, 2), 1e-8);
	curve.addCubicVertices(V(2, 2), V(3, 3), V(4, 4), V(5, 5), 1e-8);
	EXPECT_EQ(curve.getNumQuadraticIndices(), 0u);
	EXPECT_EQ(curve.getNumCubicIndices(), 0u);
	EXPECT_EQ(flat(curve.getVertices()), (std::vector<double>{0, 0, 5, 5}));
	// This quadratic bends, so it is kept and starts on the shared vertex 1. The cubic that
	// follows starts at (9, 5), not at (8, 5), so it gets a new vertex 4.
	curve.addQuadraticVertices(V(5, 5), V(6, 7), V(8, 5), 1e-8);
	EXPECT_EQ(list(curve.getQuadraticIndices()), (std::vector<uint32_t>{1, 2, 3}));
	curve.addCubicVertices(V(9, 5), V(9, 6), V(10, 6), V(10, 5), 1e-8);
	EXPECT_EQ(list(curve.getCubicIndices()), (std::vector<uint32_t>{4, 5, 6, 7}));
}

// Whether a piece is a curve or extends a line depends on directions only, so it is the same at every large scale,
// also where the squared lengths or the differences of the points leave the double range.
TEST(BrepCurve, PiecesKeepTheirShapeAtLargeScales) {
	// From 1e155 on, squared lengths pass the double maximum of about 1.8e308.
	const double scales[] = {1.0, 1e100, 1e154, 1e155, 1e160, 1e200, 1e300, 1e307};
	for(double s : scales) {
		BrepCurve curve(BrepCurve::Outer);
		curve.addQuadraticVertices(V(0, 0) * s, V(0.5, 1) * s, V(1, 0) * s, 1e-8);
		curve.addLineVertices(V(1, 0) * s, V(1.5, 0) * s, 1e-8);
		curve.addLineVertices(V(1.5, 0) * s, V(1.75, 0) * s, 1e-8);
		curve.addCubicVertices(V(1.75, 0) * s, V(1.75, 0.25) * s, V(1.5, 0.25) * s, V(1.5, 0.125) * s, 1e-8);
		curve.addQuadraticVertices(V(1.5, 0.125) * s, V(1.25, 0.125) * s, V(1, 0.125) * s, 1e-8);
		EXPECT_EQ(list(curve.getQuadraticIndices()), (std::vector<uint32_t>{0, 1, 2})) << s;
		EXPECT_EQ(list(curve.getLineIndices()), (std::vector<uint32_t>{2, 3, 6, 7})) << s;
		EXPECT_EQ(list(curve.getCubicIndices()), (std::vector<uint32_t>{3, 4, 5, 6})) << s;
		EXPECT_EQ(curve.getNumVertices(), 8u) << s;
	}
	// ends on both sides of the range, whose differences overflow
	const double m = 1.5e308;
	BrepCurve curve(BrepCurve::Outer);
	// The differences between the ends reach 3e308, which is past the double range.
	curve.addQuadraticVertices(V(-m, 0), V(0, m), V(m, 0), 1e-8);
	// The two lines both run along -x, so they merge into one line whose end moves from (0, 0) to
	// (-m, 0). Sharing is only with the previous piece's end, so vertex 3 repeats the coordinates
	// of vertex 0.
	curve.addLineVertices(V(m, 0), V(0, 0), 1e-8);
	curve.addLineVertices(V(0, 0), V(-m, 0), 1e-8);
	curve.addCubicVertices(V(-m, 0), V(-m, -m), V(m, -m), V(m, m), 1e-8);
	EXPECT_EQ(list(curve.getQuadraticIndices()), (std::vector<uint32_t>{0, 1, 2}));
	EXPECT_EQ(list(curve.getLineIndices()), (std::vector<uint32_t>{2, 3}));
	EXPECT_EQ(list(curve.getCubicIndices()), (std::vector<uint32_t>{3, 4, 5, 6}));
	EXPECT_EQ(flat(curve.getVertices()), (std::vector<double>{-m, 0, 0, m, m, 0, -m, 0, -m, -m, m, -m, m, m}));
}

TEST(BrepCurve, SegmentsOfPieces) {
	BrepCurve curve(BrepCurve::Outer);
	// The part from t = 0.25 to 0.75 of (0, 0)-(4, 8) runs from (1, 2) to (3, 6).
	curve.addLineSegment(V(0, 0), V(4, 8), 0.25, 0.75, 1e-8);
	EXPECT_EQ(flat(curve.getVertices()), (std::vector<double>{1, 2, 3, 6}));
	// a quadratic part runs through the points of the whole arc between t0 and t1
	const V p0(0, 0), p1(1, 2), p2(3, 0);
	BrepCurve arc(BrepCurve::Outer);
	// The part's parameter s maps to 0.2 + 0.5 s on the whole arc, and the sampled s values
	// include both ends.
	arc.addQuadraticSegment(p0, p1, p2, 0.2, 0.7, 1e-8);
	ASSERT_EQ(arc.getNumVertices(), 3u);
	for(double s : {0.0, 0.3, 1.0}) {
		V part = quadratic(arc.getVertex(0), arc.getVertex(1), arc.getVertex(2), s);
		V whole = quadratic(p0, p1, p2, 0.2 + 0.5 * s);
		EXPECT_NEAR(part.x, whole.x, 1e-12);
		EXPECT_NEAR(part.y, whole.y, 1e-12);
	}
	const V c[4] = {{0, 0}, {1, 3}, {3, -1}, {4, 2}};
	BrepCurve cubic(BrepCurve::Outer);
	// Here s maps to 0.4 + 0.5 s on the whole cubic, which is checked at its ends and middle.
	cubic.addCubicSegment(c[0], c[1], c[2], c[3], 0.4, 0.9, 1e-8);
	ASSERT_EQ(cubic.getNumVertices(), 4u);
	auto point = [](const V *p, double t) {
		double s = 1.0 - t;
		return p[0] * (s * s * s) + p[1] * (3 * s * s * t) + p[2] * (3 * s * t * t) + p[3] * (t * t * t);
	};
	V part[4] = {cubic.getVertex(0), cubic.getVertex(1), cubic.getVertex(2), cubic.getVertex(3)};
	for(double s : {0.0, 0.5, 1.0}) {
		EXPECT_NEAR(point(part, s).x, point(c, 0.4 + 0.5 * s).x, 1e-12);
		EXPECT_NEAR(point(part, s).y, point(c, 0.4 + 0.5 * s).y, 1e-12);
	}
}

TEST(BrepCurve, Area) {
	BrepCurve curve(BrepCurve::Outer);
	// The counterclockwise unit square has area +1, and flipping the winding negates it.
	square(curve, 0.0, 1.0);
	EXPECT_DOUBLE_EQ(curve.getArea(), 1.0);
	curve.flipWinding();
	EXPECT_DOUBLE_EQ(curve.getArea(), -1.0);
	BrepCurve arc(BrepCurve::Outer);
	// The arc goes over the top from left to right and comes back along the x axis, which is
	// clockwise. The parabolic segment's area is 2/3 × base 1 × peak height 0.5 = 1/3, hence -1/3.
	arc.addQuadraticVertices(V(0, 0), V(0.5, 1), V(1, 0), 1e-8);
	arc.addLineVertices(V(1, 0), V(0, 0), 1e-8);
	EXPECT_NEAR(arc.getArea(), -1.0 / 3.0, 1e-15);
	// a cubic half-lens against its polygon limit: the area under y = 3t(1-t)·h sampled finely
	BrepCurve lens(BrepCurve::Outer);
	lens.addLineVertices(V(0, 0), V(1, 0), 1e-8);
	lens.addCubicVertices(V(1, 0), V(1, 1), V(0, 1), V(0, 0), 1e-8);
	// Shoelace sum over 20000 chords of the cubic, starting at (1, 0). The line along y = 0 adds
	// nothing to this sum, and the 1e-7 tolerance covers the chord error.
	double polygon = 0.0;
	const int n = 20000;
	V prev(1, 0);
	for(int i = 1; i <= n; i++) {
		double t = double(i) / n, s = 1.0 - t;
		V p = V(1, 0) * (s * s * s) + V(1, 1) * (3 * s * s * t) + V(0, 1) * (3 * s * t * t) + V(0, 0) * (t * t * t);
		polygon += (prev.x * p.y - prev.y * p.x) * 0.5;
		prev = p;
	}
	EXPECT_NEAR(lens.getArea(), polygon, 1e-7);
	lens.flipWinding();
	EXPECT_EQ(list(lens.getCubicIndices()), (std::vector<uint32_t>{4, 3, 2, 1}));
}

TEST(BrepCurve, BoundsAndWrap) {
	BrepCurve curve(BrepCurve::Outer);
	// An empty curve has no valid bounding rectangle.
	EXPECT_FALSE(curve.getBoundRect().isValid());
	square(curve, -1.5, -0.5);
	EXPECT_EQ(curve.getBoundRect().min.x, -1.5);
	EXPECT_EQ(curve.getBoundRect().max.y, -0.5);
	// The radius is half the diagonal of a unit square.
	EXPECT_NEAR(curve.getBoundCircle().radius, std::sqrt(0.5), 1e-12);
	const double pi2 = 2.0 * M_PI;
	// With period (2π, 0), x moves up by one period and y is left alone. A square already within
	// one period stays put, and one above it moves down by 2π on the axis that has a period.
	curve.wrapVertices(V(pi2, 0.0), 1e-6);
	EXPECT_EQ(curve.getVertex(0).x, -1.5 + pi2);
	EXPECT_EQ(curve.getVertex(0).y, -1.5);
	BrepCurve inside(BrepCurve::Outer);
	square(inside, 2.5, 3.5);
	inside.wrapVertices(V(pi2, pi2), 1e-6);
	EXPECT_EQ(inside.getVertex(0).x, 2.5);
	BrepCurve above(BrepCurve::Outer);
	square(above, 7.0, 8.0);
	above.wrapVertices(V(0.0, pi2), 1e-6);
	EXPECT_EQ(above.getVertex(0).x, 7.0);
	EXPECT_EQ(above.getVertex(0).y, 7.0 - pi2);
}

TEST(BrepCurve, OptimizeVertices) {
	BrepCurve curve(BrepCurve::Outer);
	const V p[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	// Each corner is added twice, plus a vertex (5, 5) that no index uses. Optimizing merges the
	// duplicates and drops the unused vertex, which leaves 4 vertices while the 8 indices stay.
	for(uint32_t i = 0; i < 4; i++) curve.addVertices(p[i], p[(i + 1) % 4]);
	curve.addVertex(V(5, 5));
	for(uint32_t i = 0; i < 4; i++) curve.addLineIndices(2 * i, 2 * i + 1);
	curve.optimizeVertices(1e-9);
	ASSERT_EQ(curve.getNumVertices(), 4u);
	ASSERT_EQ(curve.getNumLineIndices(), 8u);
	const Array<uint32_t> &lines = curve.getLineIndices();
	for(uint32_t i = 0; i < 4; i++) {
		// every segment still joins the same corners, and consecutive segments share a vertex
		const V &a = curve.getVertex(lines[2 * i]);
		const V &b = curve.getVertex(lines[2 * i + 1]);
		EXPECT_EQ(a.x, p[i].x);
		EXPECT_EQ(a.y, p[i].y);
		EXPECT_EQ(b.x, p[(i + 1) % 4].x);
		EXPECT_EQ(b.y, p[(i + 1) % 4].y);
		// The end of segment i is the start of segment i + 1, and the % 8 wraps the last segment
		// around to the first.
		EXPECT_EQ(lines[2 * i + 1], lines[(2 * i + 2) % 8]);
	}
	EXPECT_DOUBLE_EQ(curve.getArea(), 1.0);
}

TEST(BrepCurve, Compare) {
	BrepCurve curve(BrepCurve::Inner);
	square(curve, 0.0, 1.0);
	curve.addQuadraticVertices(V(3, 3), V(4, 5), V(5, 3), 1e-8);
	// The copy has no face. It compares equal to the original at every threshold, including 0.
	BrepCurve copy(curve);
	EXPECT_EQ(copy.getFace(), nullptr);
	for(double threshold : {0.0, 0.5, 10.0}) EXPECT_EQ(copy.compare(&curve, threshold), 0);
	// A vertex moved by 0.1 makes the curves differ at threshold 0.05, with the sign following the
	// order of the operands. At 0.2 they are equal again.
	copy.getVertices()[0].x = 0.1;
	EXPECT_EQ(copy.compare(&curve, 0.05), 1);
	EXPECT_EQ(curve.compare(&copy, 0.05), -1);
	EXPECT_EQ(curve.compare(&copy, 0.2), 0);
	copy.setType(BrepCurve::Outer);
	// A different type orders the curves even where the threshold would hide the vertex change.
	EXPECT_EQ(copy.compare(&curve, 1.0), -1);
	BrepCurve fewer(BrepCurve::Inner);
	// An empty curve compares lower than one with pieces.
	EXPECT_EQ(fewer.compare(&curve, 0.0), -1);
	// The memory figure counts more than the object itself, as the curve holds vertices and
	// indices.
	EXPECT_GT(curve.getMemory(), sizeof(BrepCurve));
}

TEST(BrepCurve, TrimInsideAndOutside) {
	BrepCurve inside(BrepCurve::Outer);
	square(inside, 0.25, 0.75);
	inside.addCubicVertices(V(0.3, 0.3), V(0.3, 0.6), V(0.6, 0.6), V(0.6, 0.3), 1e-8);
	BrepCurve before(inside);
	// A curve wholly inside the box comes out identical.
	inside.trimCurve(V(0, 0), V(1, 1), 0.0, 1e-8);
	EXPECT_EQ(inside.compare(&before, 0.0), 0);

	BrepCurve outside(BrepCurve::Outer);
	square(outside, 2.0, 3.0);
	outside.addQuadraticVertices(V(2, 2), V(2.5, 2.9), V(3, 2), 1e-8);
	uint32_t num = outside.getNumVertices();
	// A curve wholly outside loses every piece, while its vertices stay in the array.
	outside.trimCurve(V(0, 0), V(1, 1), 0.0, 1e-8);
	EXPECT_EQ(outside.getNumLineIndices(), 0u);
	EXPECT_EQ(outside.getNumQuadraticIndices(), 0u);
	EXPECT_EQ(outside.getNumVertices(), num);
}

TEST(BrepCurve, TrimSquareToQuarter) {
	BrepCurve curve(BrepCurve::Outer);
	curve.addVertices(V(-1, -1), V(1, -1), V(1, 1), V(-1, 1));
	for(uint32_t i = 0; i < 4; i++) curve.addLineIndices(i, (i + 1) % 4);
	// The box [0, 2]² keeps the quarter of the square with x and y in [0, 1]. Only parts of the
	// right and top edges survive, each starting at a crossing, (1, 0) or (0, 1).
	curve.trimCurve(V(0, 0), V(2, 2), 0.0, 1e-8);
	const Array<uint32_t> &lines = curve.getLineIndices();
	ASSERT_EQ(lines.size(), 4u);
	const V expected[4] = {{1, 0}, {1, 1}, {1, 1}, {0, 1}};
	for(uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(curve.getVertex(lines[i]).x, expected[i].x) << i;
		EXPECT_EQ(curve.getVertex(lines[i]).y, expected[i].y) << i;
	}
	// the second segment runs on the two vertices the x pass made, the first on two new ones
	EXPECT_EQ(lines[0], 8u);
	EXPECT_EQ(lines[1], 9u);
	EXPECT_EQ(lines[2], 6u);
	EXPECT_EQ(lines[3], 7u);
	EXPECT_EQ(curve.getNumVertices(), 10u);
}

TEST(BrepCurve, TrimCases) {
	// one segment per case, clipped to x in [0, 1]
	struct Case {
		const char *name;
		V a, b;
		std::vector<double> kept;
	};
	// "crosses both sides" is cut where x is 0 (y = 1) and where x is 1 (y = 2). A line lying on x
	// = 0 is dropped, and "enters" is cut where it crosses x = 0.
	const Case cases[] = {
		{"crosses both sides", {-1, 0}, {2, 3}, {0, 1, 1, 2}},
		{"vertical on lo", {0, 0}, {0, 1}, {}},
		{"vertical inside", {0.5, 0}, {0.5, 1}, {0.5, 0, 0.5, 1}},
		{"enters", {-1, 0}, {0.5, 0}, {0, 0, 0.5, 0}},
	};
	for(const Case &c : cases) {
		BrepCurve curve(BrepCurve::Outer);
		curve.addLineVertices(c.a, c.b, 1e-8);
		// The y extent of ±FLT_MAX leaves only the x clipping.
		curve.trimCurve(V(0, -FLT_MAX), V(1, FLT_MAX), 0.0, 1e-8);
		std::vector<double> kept;
		for(uint32_t i : curve.getLineIndices()) kept.push_back(curve.getVertex(i).x), kept.push_back(curve.getVertex(i).y);
		ASSERT_EQ(kept.size(), c.kept.size()) << c.name;
		for(size_t i = 0; i < kept.size(); i++) EXPECT_NEAR(kept[i], c.kept[i], 1e-15) << c.name;
	}
	// a huge extent switches its axis off; the threshold widens the slab
	BrepCurve curve(BrepCurve::Outer);
	curve.addLineVertices(V(-5, 0.5), V(5, 0.5), 1e-8);
	curve.addLineVertices(V(5, 0.5), V(5, 5), 1e-8);
	// The threshold of 0.5 widens the y slab to [-0.5, 1.5]. The x extent of FLT_MAX keeps the
	// first line whole from x = -5, and the vertical line is cut at y = 1.5.
	curve.trimCurve(V(0, 0), V(FLT_MAX, 1), 0.5, 1e-8);
	ASSERT_EQ(curve.getNumLineIndices(), 4u);
	EXPECT_EQ(curve.getVertex(curve.getLineIndices()[0]).x, -5.0);
	EXPECT_NEAR(curve.getVertex(curve.getLineIndices()[3]).y, 1.5, 1e-15);
}

TEST(BrepCurve, TrimArcTwice) {
	// y = 4t(1 - t)·... : a quadratic in x that leaves and re-enters the slab x < 0.5 around its middle
	const V p0(0.1, 0.0), p1(0.7, 1.0), p2(0.1, 2.0);
	BrepCurve curve(BrepCurve::Outer);
	curve.addQuadraticVertices(p0, p1, p2, 1e-8);
	// x(t) = 0.1 + 1.2t(1 - t) crosses 0.3 where t(1 - t) = 1/6
	curve.trimCurve(V(-1, -10), V(0.3, 10), 0.0, 1e-8);
	const Array<uint32_t> &q = curve.getQuadraticIndices();
	ASSERT_EQ(q.size(), 6u);
	// The roots of t(1 - t) = 1/6 are t = (1 ± √(1/3)) / 2, about 0.211 and 0.789. The pieces kept
	// are [0, t0] and [t1, 1].
	double t0 = (1.0 - std::sqrt(1.0 / 3.0)) / 2.0;
	double t1 = 1.0 - t0;
	const double ts[2][2] = {{0.0, t0}, {t1, 1.0}};
	for(uint32_t k = 0; k < 2; k++) {
		for(double s : {0.0, 0.5, 1.0}) {
			V part = quadratic(curve.getVertex(q[3 * k]), curve.getVertex(q[3 * k + 1]), curve.getVertex(q[3 * k + 2]), s);
			V whole = quadratic(p0, p1, p2, ts[k][0] + (ts[k][1] - ts[k][0]) * s);
			EXPECT_NEAR(part.x, whole.x, 1e-6) << k << " " << s;
			EXPECT_NEAR(part.y, whole.y, 1e-6) << k << " " << s;
		}
	}
	// The two pieces end and start at different points, with y = 2 t0 and y = 2 t1, so they share
	// no vertex.
	EXPECT_NE(q[2], q[3]);
}
