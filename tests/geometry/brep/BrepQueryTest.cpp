// Brep face queries and bounds: loop crossings, covered ranges, signed distances and the four bounds of a face.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "support/LogCapture.h"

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
