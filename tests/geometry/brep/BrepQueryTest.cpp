// Brep face queries and bounds: loop crossings, covered ranges, signed distances and the four bounds of a face.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

using V = Vector2<double>;

// a counter-clockwise rectangle loop
BrepCurve *rectangle(BrepFace &face, const V &lo, const V &hi) {
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	const V p[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
	for(uint32_t i = 0; i < 4; i++) curve->addLineVertices(p[i], p[(i + 1) % 4], 1e-8);
	return curve;
}

} // namespace

TEST(BrepQuery, Intersections) {
	BrepFace face(BrepFace::Plane);
	rectangle(face, V(0, 0), V(2, 1));
	ArrayStack<V, 16> list;
	EXPECT_TRUE(face.getIntersectionsX(list, 0.5, true, 1e-6));
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].x, 0.0);
	EXPECT_EQ(list[0].y, -1.0);
	EXPECT_EQ(list[1].x, 2.0);
	EXPECT_EQ(list[1].y, 1.0);
	// the horizontal sides give nothing at their own y, the corners one crossing per side that ends there
	EXPECT_TRUE(face.getIntersectionsX(list, 1.0, true, 1e-6));
	EXPECT_EQ(list.size(), 2u);
	EXPECT_FALSE(face.getIntersectionsX(list, 3.0, false, 1e-6));
	EXPECT_TRUE(face.getIntersectionsY(list, 0.5, true, 1e-6));
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].x, 0.0);
	EXPECT_EQ(list[0].y, 2.0);

	// a quadratic and a cubic crossed at their known points
	BrepFace arcs(BrepFace::Plane);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &arcs);
	curve->addQuadraticVertices(V(0, 0), V(1, 2), V(2, 0), 1e-8);
	curve->addCubicVertices(V(5, 0), V(5, 3), V(7, 3), V(7, 0), 1e-8);
	EXPECT_TRUE(arcs.getIntersectionsX(list, 0.5, true, 1e-6));
	ASSERT_EQ(list.size(), 4u);
	// quadratic y = 4t(1 - t) = 0.5: x = 2t
	double t = (1.0 - std::sqrt(0.5)) / 2.0;
	EXPECT_NEAR(list[0].x, 2.0 * t, 1e-12);
	EXPECT_NEAR(list[0].y, 4.0 - 8.0 * t, 1e-12);
	EXPECT_NEAR(list[1].x, 2.0 - 2.0 * t, 1e-12);
	// cubic y = 9t(1 - t) = 0.5, x = 5 + 6t² - 4t³
	double c = (1.0 - std::sqrt(1.0 - 2.0 / 9.0)) / 2.0;
	EXPECT_NEAR(list[2].x, 5.0 + 6.0 * c * c - 4.0 * c * c * c, 1e-12);
	EXPECT_NEAR(list[2].y, 9.0 - 18.0 * c, 1e-12);
}

TEST(BrepQuery, MergeRanges) {
	struct Case {
		std::vector<V> ranges;
		double threshold;
		std::vector<V> merged;
		double total;
	};
	const Case cases[] = {
		{{{3, 4}, {0.5, 2}, {0, 1}}, 0.0, {{0, 2}, {3, 4}}, 3.0},
		{{{0, 1}, {0.5, 2}, {3, 4}}, 1.5, {{0, 4}}, 4.0},
		{{{2, 2}}, 0.0, {}, 0.0},
		{{}, 0.0, {}, 0.0},
		// ranges that start below -FLT_MAX, or whose start minus the threshold does
		{{{-1e39, 5}}, 0.0, {{-1e39, 5}}, 5.0 + 1e39},
		{{{4, 6}, {-1e39, 5}, {-2e39, -1.5e39}}, 0.0, {{-2e39, -1.5e39}, {-1e39, 6}}, 5e38 + (6.0 + 1e39)},
		{{{-FLT_MAX, 1}, {2, 3}}, 1e30, {{-FLT_MAX, 3}}, 3.0 + FLT_MAX},
	};
	for(const Case &c : cases) {
		Array<V> ranges;
		for(const V &r : c.ranges) ranges.append(r);
		EXPECT_EQ(BrepFace::merge_ranges(ranges, c.threshold), c.total);
		ASSERT_EQ(ranges.size(), c.merged.size());
		for(uint32_t i = 0; i < ranges.size(); i++) {
			EXPECT_EQ(ranges[i].x, c.merged[i].x);
			EXPECT_EQ(ranges[i].y, c.merged[i].y);
		}
	}
	BrepFace face(BrepFace::Plane);
	rectangle(face, V(0, 0), V(2, 1));
	rectangle(face, V(3, 0.5), V(4, 3));
	Array<V> ranges;
	EXPECT_EQ(face.getRangesY(ranges, 0.0), 3.0);
	EXPECT_EQ(face.getRangesX(ranges, 0.0), 3.0);
	ASSERT_EQ(ranges.size(), 2u);
}

TEST(BrepQuery, SignedDistances) {
	BrepFace face(BrepFace::Plane);
	EXPECT_EQ(face.getDistanceX(V(0.5, 0.5), 1e-6), (double)FLT_MAX);
	rectangle(face, V(0, 0), V(2, 1));
	struct Case {
		V point;
		double x, y;
	};
	// inside the counter-clockwise loop positive, outside negative, by the nearer crossing
	const Case cases[] = {
		{{0.5, 0.5}, 0.5, 0.5},
		{{1.5, 0.25}, 0.5, 0.25},
		{{3.0, 0.5}, -1.0, (double)FLT_MAX},
		{{-0.25, 0.5}, -0.25, (double)FLT_MAX},
	};
	for(const Case &c : cases) {
		EXPECT_NEAR(face.getDistanceX(c.point, 1e-6), c.x, 1e-12) << c.point.x << " " << c.point.y;
		EXPECT_NEAR(face.getDistanceY(c.point, 1e-6), c.y, 1e-12) << c.point.x << " " << c.point.y;
	}
	// merging turns the two crossings at a shared vertex into one
	BrepFace sphere(BrepFace::Sphere);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &sphere);
	curve->addLineVertices(V(1, 0), V(2, 1), 1e-8);
	curve->addLineVertices(V(2, 1), V(1, 2), 1e-8);
	curve->addLineVertices(V(1, 2), V(0, 1), 1e-8);
	curve->addLineVertices(V(0, 1), V(1, 0), 1e-8);
	ArrayStack<V, 16> list;
	sphere.getIntersectionsX(list, 1.0, false, 1e-6);
	EXPECT_EQ(list.size(), 4u);
	EXPECT_NEAR(sphere.getDistanceX(V(1.5, 1.0), 1e-6), 0.5, 1e-12);
	EXPECT_NEAR(BrepFace::get_distance_x(list, V(1.5, 1.0), 1e-6, false), 0.5, 1e-12);
	// a clockwise loop turns the signs
	sphere.flipWinding();
	EXPECT_NEAR(sphere.getDistanceX(V(1.5, 1.0), 1e-6), -0.5, 1e-12);
}

// Signed distances scale with the loop: crossings farther than FLT_MAX still count, so a loop and a point scaled by
// 2^130 or 2^200 (beyond FLT_MAX) or 2^-130 give the distance at scale 1 times that power of two, exactly, for points
// with crossings on both sides (the first three, inside every loop). Where one side has no crossing it counts FLT_MAX,
// so a positive distance may read FLT_MAX there; the sign is always that of scale 1.
TEST(BrepQuery, SignedDistancesAtEveryScale) {
	const std::vector<std::vector<V>> loops = {
		{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}},
		{{-1, -1}, {-1, 1}, {1, 1}, {1, -1}},
		{{-2, -1}, {3, -0.5}, {0.5, 2.5}},
	};
	const V points[] = {{0, 0}, {0.5, -0.25}, {-0.75, 0.5}, {2, 0.25}, {-3, 0}, {0.25, 5}, {0.5, -4}, {10, 10}};
	for(uint32_t l = 0; l < loops.size(); l++) {
		for(double scale : {0x1p130, 0x1p-130, 0x1p200}) {
			BrepFace unit(BrepFace::Plane), scaled(BrepFace::Plane);
			BrepCurve *a = new BrepCurve(BrepCurve::Outer, &unit);
			BrepCurve *b = new BrepCurve(BrepCurve::Outer, &scaled);
			const std::vector<V> &p = loops[l];
			for(size_t i = 0; i < p.size(); i++) {
				a->addLineVertices(p[i], p[(i + 1) % p.size()], 1e-8);
				b->addLineVertices(p[i] * scale, p[(i + 1) % p.size()] * scale, 1e-8);
			}
			for(uint32_t i = 0; i < sizeof(points) / sizeof(points[0]); i++) {
				const V &q = points[i];
				SCOPED_TRACE("loop " + std::to_string(l) + " scale " + std::to_string(std::log2(scale)) + " point " + std::to_string(q.x) + " " + std::to_string(q.y));
				const double unit_distances[2] = {unit.getDistanceX(q, 0.0), unit.getDistanceY(q, 0.0)};
				const double scaled_distances[2] = {scaled.getDistanceX(q * scale, 0.0), scaled.getDistanceY(q * scale, 0.0)};
				for(uint32_t k = 0; k < 2; k++) {
					double d = unit_distances[k], e = scaled_distances[k];
					double expected = (std::fabs(d) == (double)FLT_MAX) ? d : d * scale;
					if(i < 3) EXPECT_EQ(e, expected) << "axis " << k;
					else EXPECT_TRUE(e == expected || (d > 0.0 && e == (double)FLT_MAX)) << "axis " << k << ": " << e << " for " << d;
				}
			}
		}
	}
}

TEST(BrepQuery, PlaneBounds) {
	BrepFace face(BrepFace::Plane);
	rectangle(face, V(0, 0), V(1, 1));
	EXPECT_TRUE(face.createBounds(false, true, 8, 1e-6));
	EXPECT_EQ(face.getBoundRect().min.x, 0.0);
	EXPECT_EQ(face.getBoundRect().max.y, 1.0);
	EXPECT_EQ(face.getBoundBox().max.x, 1.0);
	EXPECT_EQ(face.getBoundBox().max.z, 0.0);
	EXPECT_EQ(face.getBoundSphere().center.x, 0.5);
	EXPECT_NEAR(face.getBoundSphere().radius, std::sqrt(0.5), 1e-15);
	EXPECT_GT(face.getBoundCircle().radius, 0.0);
	// valid bounds stay unless forced
	face.getCurve(0)->getVertices()[2] = V(5, 5);
	EXPECT_TRUE(face.createBounds(false, true, 8, 1e-6));
	EXPECT_EQ(face.getBoundBox().max.x, 1.0);
	EXPECT_TRUE(face.createBounds(true, true, 8, 1e-6));
	EXPECT_EQ(face.getBoundBox().max.x, 5.0);
}

// Bound spheres reach vertices whose squared distance from the centre leaves the double range (mpmath distances).
TEST(BrepQuery, BoundSpheresReachFarVertices) {
	struct Case { BrepFace::Type type; std::vector<Vector3<double>> points; };
	const Case cases[] = {
		// plane loops: the unit square with one corner moved far out (the rect is clipped to FLT_MAX, the sphere is not)
		{BrepFace::Plane, {{0, 0, 0}, {1, 0, 0}, {1e200, 1, 0}, {0, 1, 0}}},
		{BrepFace::Plane, {{0, 0, 0}, {1, 0, 0}, {1, 1e300, 0}, {-1e250, 1, 0}}},
		{BrepFace::Plane, {{-1e160, -1e160, 0}, {1e160, -1e160, 0}, {1e160, 1e160, 0}, {-1e160, 1e160, 0}}},
		// bilinear patches: the box of the control vertices and the sphere around its centre
		{BrepFace::Surface1x1, {{-1e200, -1e200, -1e200}, {1e200, -1e200, 1e200}, {-1e200, 1e200, 1e200}, {1e200, 1e200, -1e200}}},
		{BrepFace::Surface1x1, {{-1.5e308, 0, 0}, {1.5e308, 1e160, 1}, {-1e308, 2e160, 3}, {1.2e308, 1e160, -2}}},
		{BrepFace::Surface1x1, {{0, 0, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 0}}},
	};
	std::ostringstream in;
	in.precision(17);
	std::vector<BoundSphere<double>> spheres;
	for(const Case &c : cases) {
		BrepFace face(c.type);
		if(c.type == BrepFace::Plane) {
			BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
			for(uint32_t i = 0; i < 4; i++) curve->addLineVertices(V(c.points[i].x, c.points[i].y), V(c.points[(i + 1) % 4].x, c.points[(i + 1) % 4].y), 1e-8);
		} else {
			for(const Vector3<double> &p : c.points) face.addVertex(p);
			face.setSurfaceWidth(2), face.setSurfaceHeight(2);
			ASSERT_EQ(face.getNumVertices(), 4u);
			rectangle(face, V(0, 0), V(1, 1));
		}
		EXPECT_TRUE(face.createBounds(true, true, 8, 1e-6));
		const BoundSphere<double> &s = face.getBoundSphere();
		spheres.push_back(s);
		// the centre the sphere is measured from, and the points it must reach
		in << s.center.x << ' ' << s.center.y << ' ' << s.center.z;
		for(const Vector3<double> &p : c.points) in << ' ' << p.x << ' ' << p.y << ' ' << p.z;
		in << '\n';
	}
	const char *script = R"(
import sys
from mpmath import mp, mpf, sqrt
mp.dps = 60
for line in sys.stdin.read().strip().split('\n'):
    v = [mpf(x) for x in line.split()]
    c, pts = v[:3], [v[i:i + 3] for i in range(3, len(v), 3)]
    print(repr(float(max(sqrt(sum((p[k] - c[k]) ** 2 for k in range(3))) for p in pts))))
)";
	VelkTest::CommandResult r = VelkTest::runPython(script, {}, in.str());
	ASSERT_EQ(r.status, 0) << r.err;
	std::istringstream out(r.out);
	for(const BoundSphere<double> &s : spheres) {
		double radius;
		out >> radius;
		ASSERT_TRUE(out);
		EXPECT_TRUE(std::isfinite(s.center.x) && std::isfinite(s.center.y) && std::isfinite(s.center.z)) << radius;
		EXPECT_NEAR(s.radius, radius, radius * 4.0 * DBL_EPSILON);
	}
}

TEST(BrepQuery, RevolvedBounds) {
	// a sphere face whose loop covers the whole parameter range: samples at the four angles and sampled heights
	BrepFace sphere(BrepFace::Sphere);
	sphere.setSphereRadius(1.0);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &sphere);
	// clockwise, so that the points inside count negative
	const V p[4] = {{-0.5, 0}, {-0.5, M_PI}, {7.0, M_PI}, {7.0, 0}};
	for(uint32_t i = 0; i < 4; i++) curve->addLineVertices(p[i], p[(i + 1) % 4], 1e-8);
	EXPECT_TRUE(sphere.createBounds(true, true, 8, 1e-6));
	// the rect is clipped to the wrap limits
	EXPECT_EQ(sphere.getBoundRect().min.x, 0.0);
	EXPECT_EQ(sphere.getBoundRect().max.x, 2.0 * M_PI);
	const BoundBox<double> &box = sphere.getBoundBox();
	// the samples nearest the equator are at s = 3/7 and 4/7, nearest the poles at s = 0.02 and 0.98
	double side = std::sin(M_PI * 3.0 / 7.0);
	EXPECT_NEAR(box.max.x, side, 1e-12);
	EXPECT_NEAR(box.min.y, -side, 1e-12);
	EXPECT_NEAR(box.max.z, std::cos(M_PI * 0.02), 1e-12);
	EXPECT_LT(box.max.x, 1.0);

	// a cylinder face whose loop holds only the angle pi
	BrepFace cylinder(BrepFace::Cylinder);
	cylinder.setCylinderRadius(2.0);
	BrepCurve *loop = new BrepCurve(BrepCurve::Outer, &cylinder);
	const V q[4] = {{2.5, 0}, {2.5, 1}, {4.0, 1}, {4.0, 0}};
	for(uint32_t i = 0; i < 4; i++) loop->addLineVertices(q[i], q[(i + 1) % 4], 1e-8);
	VelkTest::LogCapture log;
	// its samples lie on one line, a flat box that adds nothing
	EXPECT_FALSE(cylinder.createBounds(true, true, 8, 1e-6));
	EXPECT_TRUE(log.hasMessage("BrepFace::createBounds(): can't create Cylinder bounds\n")) << log.text;
	EXPECT_EQ(cylinder.getBoundRect().max.x, 4.0);
}

TEST(BrepQuery, OtherBounds) {
	BrepFace extrude(BrepFace::Extrude1);
	extrude.addVertices(Vector3<double>(0, 0, 0), Vector3<double>(1, 2, 0), Vector3<double>(3, -1, 0));
	extrude.setExtrudeDirection(Vector3<double>(0, 0, 1));
	rectangle(extrude, V(0, -1), V(2, 4));
	EXPECT_TRUE(extrude.createBounds(true, true, 8, 1e-6));
	EXPECT_EQ(extrude.getBoundBox().min.y, -1.0);
	EXPECT_EQ(extrude.getBoundBox().max.x, 3.0);
	EXPECT_EQ(extrude.getBoundBox().max.z, 4.0);
	EXPECT_EQ(extrude.getBoundRect().max.x, 2.0);

	BrepFace surface(BrepFace::Surface1x1);
	surface.setSurfaceWidth(2), surface.setSurfaceHeight(2);
	surface.addVertices(Vector3<double>(0, 0, 0), Vector3<double>(2, 0, 0), Vector3<double>(0, 2, 0), Vector3<double>(2, 2, 2));
	EXPECT_TRUE(surface.createBounds(true, true, 8, 1e-6));
	EXPECT_EQ(surface.getBoundSphere().center.z, 1.0);
	EXPECT_NEAR(surface.getBoundSphere().radius, std::sqrt(3.0), 1e-15);

	VelkTest::LogCapture log;
	BrepFace unknown;
	EXPECT_FALSE(unknown.createBounds(false, true, 8, 1e-6));
	EXPECT_TRUE(log.hasMessage("BrepFace::createBounds(): can't create Unknown bounds\n")) << log.text;
	// a flat grid fails too
	BrepFace flat(BrepFace::Surface1x1);
	flat.setSurfaceWidth(2), flat.setSurfaceHeight(2);
	flat.addVertices(Vector3<double>(0, 0, 0), Vector3<double>(2, 0, 0), Vector3<double>(0, 2, 0), Vector3<double>(2, 2, 0));
	EXPECT_FALSE(flat.createBounds(false, true, 8, 1e-6));
}

namespace {

// Crossings of single segments with a line by numpy's roots. Input lines: "w c p0x p0y p1x p1y ..." with the axis
// w of the line (1: y = c, 0: x = c) and 2, 3 or 4 control points. Prints per line the crossings sorted by the
// other coordinate as "other derivative" pairs, or "skip" where a root grazes the line (a double root, which no
// solver places reliably).
const char *const crossing_model = R"(
import sys, numpy as np
for line in sys.stdin.read().split('\n'):
    f = line.split()
    if not f: continue
    w = int(f[0]); c = float(f[1]); p = np.array(list(map(float, f[2:]))).reshape(-1, 2)
    n = len(p) - 1; o = 1 - w
    # power form from the Bernstein form, highest power first
    M = {1: [[-1, 1], [1, 0]], 2: [[1, -2, 1], [-2, 2, 0], [1, 0, 0]], 3: [[-1, 3, -3, 1], [3, -6, 3, 0], [-3, 3, 0, 0], [1, 0, 0, 0]]}[n]
    cw = np.array(M, dtype=float) @ p[:, w]; co = np.array(M, dtype=float) @ p[:, o]
    cw[-1] -= c
    roots = np.roots(cw); dw = np.polyder(cw)
    out = []; skip = False
    for r in roots:
        if abs(r.imag) > 1e-7:
            if -0.01 < r.real < 1.01 and abs(r.imag) < 1e-3: skip = True
            continue
        t = r.real
        if abs(np.polyval(dw, t)) < 1e-3 and -0.01 < t < 1.01: skip = True
        if -1e-9 <= t <= 1 + 1e-9:
            t = min(max(t, 0.0), 1.0)
            out.append((np.polyval(co, t), np.polyval(dw, t)))
    out.sort()
    print('skip' if skip else ' '.join('%r %r' % (float(a), float(b)) for a, b in out))
)";

} // namespace

// Crossings of lines, quadratics and cubics with horizontal and vertical lines against numpy's roots, many of them
// through a segment's end, where the solver's root falls a few bits outside [0, 1].
TEST(BrepQuery, CrossingsAgainstNumpyRoots) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	uint32_t seed = 99;
	auto random = [&seed](double lo, double hi) {
		seed = seed * 1664525u + 1013904223u;
		return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
	};
	struct Query {
		std::vector<V> points;
		uint32_t w;
		double c;
	};
	// the example: this cubic meets x = 0 at its end, y = 0.5, and at t = (√5 - 1) / 2
	std::vector<Query> queries = { { { {3, 4}, {1, 6}, {-1, 1}, {0, 0.5} }, 0, 0.0 } };
	for(uint32_t degree = 1; degree <= 3; degree++) {
		for(uint32_t i = 0; i < 60; i++) {
			std::vector<V> points;
			for(uint32_t k = 0; k <= degree; k++) points.push_back(V(random(-4.0, 4.0), random(-4.0, 4.0)));
			for(uint32_t w = 0; w < 2; w++) {
				// through both ends, and through the middle of the segment's range
				queries.push_back({ points, w, points.front()[w] });
				queries.push_back({ points, w, points.back()[w] });
				queries.push_back({ points, w, random(-3.0, 3.0) });
			}
		}
	}
	std::ostringstream input;
	input.precision(17);
	for(const Query &q : queries) {
		input << q.w << " " << q.c;
		for(const V &p : q.points) input << " " << p.x << " " << p.y;
		input << "\n";
	}
	VelkTest::CommandResult result = VelkTest::runPython(crossing_model, {}, input.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream out(result.out);
	uint32_t compared = 0;
	for(size_t i = 0; i < queries.size(); i++) {
		const Query &q = queries[i];
		std::string line;
		ASSERT_TRUE(std::getline(out, line)) << i;
		if(line == "skip") continue;
		std::istringstream numbers(line);
		std::vector<V> expected;
		for(V e; numbers >> e.x >> e.y;) expected.push_back(e);

		BrepFace face(BrepFace::Plane);
		BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
		if(q.points.size() == 2) curve->addLineVertices(q.points[0], q.points[1], 1e-12);
		else if(q.points.size() == 3) curve->addQuadraticVertices(q.points[0], q.points[1], q.points[2], 1e-12);
		else curve->addCubicVertices(q.points[0], q.points[1], q.points[2], q.points[3], 1e-12);
		ArrayStack<V, 16> list;
		if(q.w == 1) face.getIntersectionsX(list, q.c, true, 1e-6);
		else face.getIntersectionsY(list, q.c, true, 1e-6);
		EXPECT_EQ(list.size(), expected.size()) << "query " << i << ": " << line;
		if(list.size() != expected.size()) continue;
		for(size_t k = 0; k < expected.size(); k++) {
			EXPECT_NEAR(list[(uint32_t)k].x, expected[k].x, 1e-9) << "query " << i;
			EXPECT_NEAR(list[(uint32_t)k].y, expected[k].y, 1e-9 * (1.0 + std::fabs(expected[k].y))) << "query " << i;
		}
		compared++;
	}
	EXPECT_GT(compared, queries.size() * 9 / 10);
	// the example's end crossing
	BrepFace face(BrepFace::Plane);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	curve->addCubicVertices(V(3, 4), V(1, 6), V(-1, 1), V(0, 0.5), 1e-12);
	ArrayStack<V, 16> list;
	ASSERT_TRUE(face.getIntersectionsY(list, 0.0, true, 1e-6));
	ASSERT_EQ(list.size(), 2u);
	EXPECT_EQ(list[0].x, 0.5);
}

namespace {

// Crossings of single segments with a line through one of their ends, in exact rational arithmetic with mpmath for
// the roots that are not at an end. Input lines: "w c p0x p0y p1x p1y ..." in hexadecimal floating point, with the
// axis w of the line (1: y = c, 0: x = c). Prints per line the other coordinate of the exact end crossings, "|",
// then every crossing as "other derivative" pairs sorted by the other coordinate, or "skip" where a root that is not
// at an end grazes the line or lies so near an end that double precision can't place it on either side.
const char *const exact_end_model = R"(
import sys, mpmath
from fractions import Fraction as F
from math import comb
mpmath.mp.dps = 60
def power(v):
    n = len(v) - 1; co = [F(0)] * (n + 1)
    for k in range(n + 1):
        for j in range(n - k + 1): co[k + j] += comb(n, k) * comb(n - k, j) * (-1) ** j * v[k]
    return co  # lowest power first
def value(co, t): return sum(c * t ** i for i, c in enumerate(co))
def deriv(co): return [i * c for i, c in enumerate(co)][1:]
def divide(co, r):  # co / (t - r), exactly; the remainder is 0
    out = [F(0)] * (len(co) - 1); carry = F(0)
    for i in range(len(co) - 1, 0, -1):
        carry = co[i] + carry * r; out[i - 1] = carry
    return out
for line in sys.stdin.read().split('\n'):
    f = line.split()
    if not f: continue
    w = int(f[0]); c = F(float.fromhex(f[1])); v = [F(float.fromhex(x)) for x in f[2:]]
    p = [(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)]; o = 1 - w
    cw = power([q[w] - c for q in p]); co = power([q[o] for q in p]); dw = deriv(cw)
    rest = list(cw); ts = []
    for e in (F(0), F(1)):
        if value(rest, e) == 0: ts.append(e); rest = divide(rest, e)
    ends = [float(value(co, t)) for t in ts]
    ts = [mpmath.mpf(int(t)) for t in ts]
    skip = any(value(rest, e) == 0 for e in (F(0), F(1)))
    while len(rest) > 1 and rest[-1] == 0: rest.pop()
    if len(rest) > 1 and not skip:
        try: roots = mpmath.polyroots([mpmath.mpf(x.numerator) / x.denominator for x in reversed(rest)], maxsteps=400, extraprec=400)
        except mpmath.libmp.NoConvergence: roots = []; skip = True
        real = []
        for r in roots:
            r = mpmath.mpc(r)
            if abs(r.imag) > 1e-30:
                if abs(r.imag) < 1e-6 and -0.01 < r.real < 1.01: skip = True
                continue
            t = r.real
            if min(abs(t), abs(t - 1)) < 1e-7: skip = True
            if 0 < t < 1: real.append(t)
        real.sort()
        if any(b - a < 1e-6 for a, b in zip(real, real[1:])): skip = True
        ts += real
    out = sorted((float(sum(mpmath.mpf(x.numerator) / x.denominator * t ** i for i, x in enumerate(co))),
                  float(sum(mpmath.mpf(x.numerator) / x.denominator * t ** i for i, x in enumerate(dw)))) for t in ts)
    print(' '.join(repr(x) for x in ends), '|', 'skip' if skip else ' '.join('%r %r' % a for a in out))
)";

} // namespace

// A crossing exactly at a segment's end is found from the end point itself: plain quadratics and cubics, cubics that
// are nearly quadratics, and ends where the segment meets the line at a shallow angle, against exact arithmetic.
TEST(BrepQuery, EndCrossingsAgainstExactArithmetic) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	uint32_t seed = 2027;
	auto random = [&seed](double lo, double hi) {
		seed = seed * 1664525u + 1013904223u;
		return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
	};
	struct Query {
		std::vector<V> points;
		uint32_t w;
		double c;
		// the solvers take a leading coefficient below 1e-6 for 0, which moves a nearly quadratic cubic's other roots
		double tolerance = 1e-9;
	};
	// the curve the fault was found with: its last y is crossed at t = 1, where the solver's root lies past 1
	std::vector<Query> queries = { { { {0, 0.564216933099392}, {1, -1.4512075410230003}, {2, 1.1710599639252295}, {3, 1.1477914295599945} }, 1, 1.1477914295599945 } };
	for(uint32_t kind = 0; kind < 4; kind++) {
		for(uint32_t i = 0; i < 150; i++) {
			uint32_t degree = (kind == 1 || (kind == 3 && i % 2 == 1)) ? 2 : 3;
			std::vector<V> points;
			for(uint32_t k = 0; k <= degree; k++) points.push_back(V(random(-2.0, 2.0), random(-2.0, 2.0)));
			if(kind == 2) {
				// within about 1e-6 of a quadratic
				V q0 = points[0], q1 = V(random(-2.0, 2.0), random(-2.0, 2.0)), q2 = points[3];
				points[1] = (q0 + q1 * 2.0) / 3.0 + V(random(-1e-6, 1e-6), random(-1e-6, 1e-6));
				points[2] = (q1 * 2.0 + q2) / 3.0 + V(random(-1e-6, 1e-6), random(-1e-6, 1e-6));
			}
			for(uint32_t w = 0; w < 2; w++) {
				for(uint32_t end = 0; end < 2; end++) {
					std::vector<V> p = points;
					uint32_t at = end * degree, next = end ? degree - 1 : 1;
					// a shallow meeting: the neighbouring control point lies just off the line
					if(kind == 3) p[next][w] = p[at][w] + random(-1.0, 1.0) * std::pow(10.0, -random(4.0, 10.0));
					queries.push_back({ p, w, p[at][w], (kind == 2) ? 1e-5 : 1e-9 });
				}
			}
		}
	}
	std::ostringstream input;
	input << std::hexfloat;
	for(const Query &q : queries) {
		input << q.w << " " << q.c;
		for(const V &p : q.points) input << " " << p.x << " " << p.y;
		input << "\n";
	}
	VelkTest::CommandResult result = VelkTest::runPython(exact_end_model, {}, input.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream out(result.out);
	uint32_t ends = 0, compared = 0;
	for(size_t i = 0; i < queries.size(); i++) {
		const Query &q = queries[i];
		std::string line;
		ASSERT_TRUE(std::getline(out, line)) << i;
		BrepFace face(BrepFace::Plane);
		BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
		if(q.points.size() == 3) curve->addQuadraticVertices(q.points[0], q.points[1], q.points[2], 1e-12);
		else curve->addCubicVertices(q.points[0], q.points[1], q.points[2], q.points[3], 1e-12);
		ArrayStack<V, 16> list;
		if(q.w == 1) face.getIntersectionsX(list, q.c, true, 1e-6);
		else face.getIntersectionsY(list, q.c, true, 1e-6);

		// every end on the line is a crossing at that end's point
		std::istringstream fields(line);
		std::string field;
		while(fields >> field && field != "|") {
			double x = std::stod(field);
			bool found = false;
			for(uint32_t k = 0; k < list.size(); k++) found = found || list[k].x == x;
			EXPECT_TRUE(found) << "query " << i << ": end at " << x << " in " << line;
			ends++;
		}
		std::vector<V> expected;
		std::string rest;
		std::getline(fields, rest);
		if(rest.find("skip") != std::string::npos) continue;
		std::istringstream numbers(rest);
		for(V e; numbers >> e.x >> e.y;) expected.push_back(e);
		EXPECT_EQ(list.size(), expected.size()) << "query " << i << ": " << line;
		if(list.size() != expected.size()) continue;
		for(size_t k = 0; k < expected.size(); k++) {
			EXPECT_NEAR(list[(uint32_t)k].x, expected[k].x, q.tolerance * (1.0 + std::fabs(expected[k].x))) << "query " << i;
			EXPECT_NEAR(list[(uint32_t)k].y, expected[k].y, 100.0 * q.tolerance * (1.0 + std::fabs(expected[k].y))) << "query " << i;
		}
		compared++;
	}
	EXPECT_EQ(ends, queries.size());
	EXPECT_GT(compared, queries.size() * 3 / 4);

	// the curve of the fault closing a loop with a line: the shared vertex is crossed once by each segment
	BrepFace face(BrepFace::Plane);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	const std::vector<V> &p = queries[0].points;
	curve->addCubicVertices(p[0], p[1], p[2], p[3], 1e-12);
	curve->addLineVertices(p[3], p[0], 1e-12);
	ArrayStack<V, 16> list;
	ASSERT_TRUE(face.getIntersectionsX(list, p[3].y, true, 1e-6));
	uint32_t at_vertex = 0;
	for(uint32_t k = 0; k < list.size(); k++) at_vertex += (list[k].x == p[3].x);
	EXPECT_EQ(at_vertex, 2u);
}

// Pieces whose indices leave the vertex pool have no points: every query reads past none of them and answers as
// for the loop without them, and trimming keeps them as they are.
TEST(BrepQuery, PiecesWithIndicesPastThePool) {
	BrepFace clean(BrepFace::Cylinder), hostile(BrepFace::Cylinder);
	for(BrepFace *face : {&clean, &hostile}) {
		BrepCurve *curve = new BrepCurve(BrepCurve::Outer, face);
		curve->addLineVertices(V(0.5, 0), V(2, 0), 1e-8);
		curve->addQuadraticVertices(V(2, 0), V(3, 1), V(2, 2), 1e-8);
		curve->addCubicVertices(V(2, 2), V(1.5, 3), V(1, 3), V(0.5, 2), 1e-8);
		curve->addLineVertices(V(0.5, 2), V(0.5, 0), 1e-8);
		if(face == &hostile) {
			curve->addLineIndices(0, 99);
			curve->addQuadraticIndices(0, 1, 1000000);
			curve->addCubicIndices(0xffffffffu, 1, 2, 3);
		}
	}
	const BrepCurve *a = clean.getCurve(0), *b = hostile.getCurve(0);
	EXPECT_EQ(b->getArea(), a->getArea());
	for(double c : {0.0, 0.5, 1.0, 2.0, 2.5}) {
		ArrayStack<V, 16> x0, x1, y0, y1;
		EXPECT_EQ(clean.getIntersectionsX(x0, c, true, 1e-6), hostile.getIntersectionsX(x1, c, true, 1e-6));
		EXPECT_EQ(clean.getIntersectionsY(y0, c, true, 1e-6), hostile.getIntersectionsY(y1, c, true, 1e-6));
		ASSERT_EQ(x0.size(), x1.size());
		ASSERT_EQ(y0.size(), y1.size());
		for(uint32_t i = 0; i < x0.size(); i++) EXPECT_EQ(x0[i], x1[i]);
		for(uint32_t i = 0; i < y0.size(); i++) EXPECT_EQ(y0[i], y1[i]);
		EXPECT_EQ(clean.getDistanceX(V(1.0, c), 1e-6), hostile.getDistanceX(V(1.0, c), 1e-6));
		EXPECT_EQ(clean.getDistanceY(V(c, 1.0), 1e-6), hostile.getDistanceY(V(c, 1.0), 1e-6));
	}
	ArrayStack<V, 16> r0, r1;
	EXPECT_EQ(clean.getRangesX(r0, 0.0), hostile.getRangesX(r1, 0.0));
	EXPECT_EQ(clean.getRangesY(r0, 0.0), hostile.getRangesY(r1, 0.0));
	BrepCurve *w0 = clean.createWrapCurve(V(2.5, 0.0), 0.75), *w1 = hostile.createWrapCurve(V(2.5, 0.0), 0.75);
	ASSERT_TRUE(w0 != nullptr && w1 != nullptr);
	EXPECT_EQ(w0->compare(w1, 0.0), 0);
	delete w0;
	delete w1;
	// trimming cuts the pieces with points and keeps the others
	BrepCurve trimmed_clean(a), trimmed_hostile(b);
	trimmed_clean.trimCurve(V(1, 0.5), V(2.5, 2.5), 0.0, 1e-8);
	trimmed_hostile.trimCurve(V(1, 0.5), V(2.5, 2.5), 0.0, 1e-8);
	EXPECT_EQ(trimmed_hostile.getNumVertices(), trimmed_clean.getNumVertices());
	const Array<uint32_t> *lists[2][3] = {
		{&trimmed_clean.getLineIndices(), &trimmed_clean.getQuadraticIndices(), &trimmed_clean.getCubicIndices()},
		{&trimmed_hostile.getLineIndices(), &trimmed_hostile.getQuadraticIndices(), &trimmed_hostile.getCubicIndices()},
	};
	const std::vector<std::vector<uint32_t>> kept = {{0, 99}, {0, 1, 1000000}, {0xffffffffu, 1, 2, 3}};
	for(uint32_t l = 0; l < 3; l++) {
		// the kept piece, wherever the passes left it, and then the pieces of the clean loop in order
		std::vector<uint32_t> got(lists[1][l]->get(), lists[1][l]->get() + lists[1][l]->size());
		bool found = false;
		for(size_t i = 0; !found && i + kept[l].size() <= got.size(); i += kept[l].size()) {
			if(std::equal(kept[l].begin(), kept[l].end(), got.begin() + i)) {
				got.erase(got.begin() + i, got.begin() + i + kept[l].size());
				found = true;
			}
		}
		EXPECT_TRUE(found) << l;
		EXPECT_EQ(got, std::vector<uint32_t>(lists[0][l]->get(), lists[0][l]->get() + lists[0][l]->size())) << l;
	}
}
