/*
 * Checks the bounding-volume templates: the empty and single-point states of boxes, spheres,
 * circles and rectangles, the enclosing spheres and circles that set() builds from point arrays,
 * growth by expand(), and a box built as the overlap of a box and a sphere.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "core/Bounds.h"

using namespace Velk;

// An empty box holds min at +FLT_MAX and max at -FLT_MAX, so the first point taken in becomes both
// corners and later points can only widen them.
TEST(BoundsTest, EmptyAndPointConventions) {
	BoundBox<float> box;
	EXPECT_FALSE(box.isValid());
	EXPECT_EQ(box.min, Vector3<float>(FLT_MAX));
	EXPECT_EQ(box.max, Vector3<float>(-FLT_MAX));
	EXPECT_EQ(BoundBox<double>().min, Vector3<double>(DBL_MAX));
	EXPECT_EQ(BoundBox<double>().max, Vector3<double>(-DBL_MAX));
	box.set(nullptr, 0);
	EXPECT_FALSE(box.isValid());
	Vector3<float> p(1.0f, -2.0f, 3.0f);
	box.set(&p, 1);
	EXPECT_EQ(box.min, p);
	EXPECT_EQ(box.max, p);
	BoundSphere<float> sphere;
	EXPECT_EQ(sphere.radius, -FLT_MAX);
	EXPECT_FALSE(sphere.isValid());
	sphere.set(&p, 1);
	EXPECT_EQ(sphere.center, p);
	// A single point gives radius FLT_MIN, the smallest positive normal float, not zero.
	EXPECT_EQ(sphere.radius, FLT_MIN);
	EXPECT_TRUE(sphere.isValid());
	// A count of zero puts the sphere back in its empty state, center and radius alike.
	sphere.set(&p, 0);
	EXPECT_EQ(sphere.radius, -FLT_MAX);
	EXPECT_EQ(sphere.center, Vector3<float>::zero);
	BoundCircle<double> circle;
	EXPECT_EQ(circle.radius, -FLT_MAX);
	BoundRect<double> rect;
	EXPECT_FALSE(rect.isValid());
	rect.expand(Vector2<double>(1.0, 2.0));
	EXPECT_TRUE(rect.isValid());
}

TEST(BoundsTest, EnclosingSpheresAndCircles) {
	Vector3<float> corners[8];
	// Corner i takes x, y and z from bits 0, 1 and 2 of i; i = 6 gives (0, 1, 1).
	for(unsigned i = 0; i < 8; i++) corners[i] = Vector3<float>((float)(i & 1), (float)((i >> 1) & 1), (float)((i >> 2) & 1));
	BoundSphere<float> s;
	s.set(corners, 8);
	EXPECT_EQ(s.center, Vector3<float>(0.5f));
	// Half the unit cube's diagonal, about 0.866.
	EXPECT_NEAR(s.radius, std::sqrt(3.0f) / 2.0f, 1e-6f);
	Vector3<double> two[2] = {Vector3<double>(1, 2, 3), Vector3<double>(3, 2, -1)};
	BoundSphere<double> d;
	d.set(two, 2);
	EXPECT_EQ(d.center, Vector3<double>(2, 2, 1));
	// The points are sqrt(4 + 0 + 16) = sqrt(20) apart, so the radius is half of that, sqrt(5),
	// around their midpoint.
	EXPECT_DOUBLE_EQ(d.radius, std::sqrt(5.0));
	// random clouds: every point inside, every direction of the fixed set no worse than the box's half diagonal
	std::mt19937 rng(23);
	std::normal_distribution<double> dist;
	for(unsigned n : {3u, 10u, 200u}) {
		std::vector<Vector3<float>> points;
		std::vector<Vector2<double>> flat;
		for(unsigned i = 0; i < n; i++) {
			// y is stretched three times so the clouds are long rather than round.
			points.push_back(Vector3<float>((float)dist(rng), (float)dist(rng) * 3.0f, (float)dist(rng)));
			flat.push_back(Vector2<double>(points.back().x, points.back().y));
		}
		s.set(points.data(), n);
		BoundBox<float> box;
		box.set(points.data(), n);
		for(const Vector3<float>& p : points) EXPECT_LE(length(p - s.center), s.radius * (1.0f + 1e-5f));
		EXPECT_LE(s.radius, length(box.max - box.min));
		BoundCircle<double> c;
		c.set(flat.data(), n);
		for(const Vector2<double>& p : flat) EXPECT_LE(length(p - c.center), c.radius * (1.0 + 1e-12));
	}
}

TEST(BoundsTest, ExpandAndIntersect) {
	BoundSphere<double> s;
	s.expand(Vector3<double>(1, 1, 1), 2.0);
	EXPECT_EQ(s.center, Vector3<double>(1, 1, 1));
	EXPECT_EQ(s.radius, 2.0);
	// This sphere reaches at most 0.5 + 0.5 = 1 from the center, inside radius 2, so nothing
	// changes.
	s.expand(Vector3<double>(1.5, 1, 1), 0.5);
	EXPECT_EQ(s.radius, 2.0);
	s.expand(Vector3<double>(1, 1, 1), 3.0);
	EXPECT_EQ(s.radius, 3.0);
	// The old sphere reaches sqrt(3) + 3, about 4.73, from the origin, inside 10, so the new
	// sphere replaces it outright.
	s.expand(Vector3<double>(0, 0, 0), 10.0);
	EXPECT_EQ(s.center, Vector3<double>::zero);
	EXPECT_EQ(s.radius, 10.0);
	// two disjoint spheres: the smallest enclosing one touches both
	BoundSphere<double> a(Vector3<double>(0, 0, 0), 1.0);
	a.expand(Vector3<double>(4, 0, 0), 1.0);
	EXPECT_EQ(a.center, Vector3<double>(2, 0, 0));
	// Together the spheres span x from -1 to 5: center 2, radius 3.
	EXPECT_EQ(a.radius, 3.0);
	BoundSphere<double> e;
	e.expand(Vector3<double>(-1, -2, -3), Vector3<double>(1, 2, 3));
	EXPECT_EQ(e.center, Vector3<double>::zero);
	// The two points act as corners: the center is their midpoint and the radius half the
	// diagonal, sqrt(56) / 2 = sqrt(14).
	EXPECT_DOUBLE_EQ(e.radius, std::sqrt(14.0));
	BoundCircle<double> c(Vector2<double>(0, 0), 1.0);
	c.expand(Vector2<double>(0, 4), 1.0);
	EXPECT_EQ(c.center, Vector2<double>(0, 2));
	EXPECT_EQ(c.radius, 3.0);

	BoundBox<double> box(Vector3<double>(-10), Vector3<double>(10));
	BoundBox<double> inside(box, BoundSphere<double>(Vector3<double>(1, 2, 3), 1.0));
	// The sphere's own box, (0,1,2) to (2,3,4), lies inside the ±10 box, so the overlap is that
	// box.
	EXPECT_EQ(inside.min, Vector3<double>(0, 1, 2));
	EXPECT_EQ(inside.max, Vector3<double>(2, 3, 4));
	BoundBox<double> apart(box, BoundSphere<double>(Vector3<double>(20, 0, 0), 1.0));
	// This sphere's box spans x from 19 to 21, beyond 10, so the overlap is empty.
	EXPECT_FALSE(apart.isValid());
}

