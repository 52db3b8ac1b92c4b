// Brep point projection: parameters of points on and near every face type, axis points, seams and refused types.
#include <cfloat>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepFace.h"
#include "BrepTestUtil.h"

using namespace Velk;

namespace {

using V = Vector2<double>;

struct Random {
	uint32_t seed = 777;
	double operator()(double lo, double hi) {
		seed = seed * 1664525u + 1013904223u;
		return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
	}
};

// Projects points made from parameters and checks that the parameters evaluate back to the same points.
void round_trip(const BrepFace &face, const std::vector<V> &pcoords, double eps, bool same_pcoords) {
	std::vector<Vector3<double>> points(pcoords.size());
	ASSERT_TRUE(face.unprojectPoints(points.data(), pcoords.data(), (uint32_t)pcoords.size()));
	std::vector<V> projected(pcoords.size());
	ASSERT_TRUE(face.projectPoints(projected.data(), points.data(), (uint32_t)points.size()));
	std::vector<Vector3<double>> back(points.size());
	ASSERT_TRUE(face.unprojectPoints(back.data(), projected.data(), (uint32_t)projected.size()));
	for(size_t i = 0; i < points.size(); i++) {
		EXPECT_NEAR(length(back[i] - points[i]), 0.0, eps) << face.getTypeName() << " " << pcoords[i].x << " " << pcoords[i].y;
		if(same_pcoords) {
			EXPECT_NEAR(projected[i].y, pcoords[i].y, eps) << face.getTypeName();
		}
	}
}

} // namespace

TEST(BrepProject, AnalyticRoundTrips) {
	Random random;
	struct Case {
		BrepFace::Type type;
		double p0, p1;
		V lo, hi;
	};
	const Case cases[] = {
		{BrepFace::Sphere, 2.0, 0.0, {0.0, 0.05}, {6.2, 3.1}},
		{BrepFace::Cylinder, 1.5, 0.0, {0.0, -3.0}, {6.2, 3.0}},
		{BrepFace::Cone, 0.4, 3.0, {0.0, -2.0}, {6.2, 2.0}},
		{BrepFace::Torus, 3.0, 1.0, {0.0, 0.05}, {6.2, 6.2}},
		{BrepFace::Lemon, 0.5, 2.0, {0.0, 0.5}, {6.2, 2.6}},
	};
	for(const Case &c : cases) {
		BrepFace face(c.type);
		face.setTorusMajorRadius(c.p0);
		face.setTorusMinorRadius(c.p1);
		std::vector<V> pcoords;
		for(uint32_t i = 0; i < 50; i++) pcoords.push_back(V(random(c.lo.x, c.hi.x), random(c.lo.y, c.hi.y)));
		// the seam shifts by the single-precision period, a few 1e-7 off a full turn
		round_trip(face, pcoords, 1e-6, c.type != BrepFace::Torus);
		// the single form agrees with the batch one away from the seam
		std::vector<Vector3<double>> points(pcoords.size());
		face.unprojectPoints(points.data(), pcoords.data(), (uint32_t)pcoords.size());
		V single = face.projectPoint(points[0]);
		EXPECT_NEAR(single.y, pcoords[0].y, 1e-6) << face.getTypeName();
	}
}

TEST(BrepProject, TorusSides) {
	BrepFace torus(BrepFace::Torus);
	torus.setTorusMajorRadius(3.0);
	torus.setTorusMinorRadius(1.0);
	V inside = torus.projectPoint(Vector3<double>(2.5, 0.0, 0.2));
	V outside = torus.projectPoint(Vector3<double>(3.5, 0.0, 0.2));
	EXPECT_GE(inside.y, M_PI);
	EXPECT_GE(outside.y, 0.0);
	EXPECT_LE(outside.y, M_PI);
}

TEST(BrepProject, AxisPointsBorrowAngles) {
	BrepFace cylinder(BrepFace::Cylinder);
	cylinder.setCylinderRadius(1.0);
	const Vector3<double> points[4] = {{0, 0, 1}, {1, 0, 2}, {0, 0, 3}, {0, -1, 4}};
	V pcoords[4];
	ASSERT_TRUE(cylinder.projectPoints(pcoords, points, 4));
	// the first borrows from the one after it, the third from the one before it (both at distance 1, the after wins)
	EXPECT_DOUBLE_EQ(pcoords[0].x, M_PI / 2);
	EXPECT_DOUBLE_EQ(pcoords[1].x, M_PI / 2);
	EXPECT_DOUBLE_EQ(pcoords[2].x, M_PI);
	EXPECT_EQ(pcoords[2].y, 3.0);
	Vector3<double> alone(0, 0, 7);
	V single;
	ASSERT_TRUE(cylinder.projectPoints(&single, &alone, 1));
	EXPECT_EQ(single.x, (double)FLT_MAX);
	EXPECT_EQ(single.y, 7.0);
}

TEST(BrepProject, Profiles) {
	Random random;
	// a point on a Revolve1 profile segment gives its index and fraction
	BrepFace line(BrepFace::Revolve1);
	line.addVertices(Vector3<double>(1, 0, 0), Vector3<double>(2, 0, 1), Vector3<double>(2, 0, 3));
	V pcoord;
	Vector3<double> point(0.0, 2.0, 2.5);
	ASSERT_TRUE(line.projectPoints(&pcoord, &point, 1));
	EXPECT_NEAR(pcoord.y, 1.75, 1e-12);
	EXPECT_NEAR(pcoord.x, 0.0, 1e-12);

	for(uint32_t d = 1; d <= 3; d++) {
		for(BrepFace::Type base : {BrepFace::Revolve1, BrepFace::Extrude1}) {
			BrepFace face((BrepFace::Type)(base + d - 1));
			// profiles that move steadily away, so that every point has one nearest parameter
			for(uint32_t i = 0; i <= 2 * d; i++) {
				double t = double(i) / d;
				if(base == BrepFace::Revolve1) face.addVertex(Vector3<double>(1.0 + 0.3 * t + 0.1 * std::sin(3 * t), 0.0, t));
				else face.addVertex(Vector3<double>(t, 0.5 * t * t - 0.2 * std::sin(2 * t), 0.0));
			}
			face.setExtrudeDirection(Vector3<double>(0.3, -0.2, 1.0));
			std::vector<V> pcoords;
			for(uint32_t i = 0; i < 40; i++) {
				if(base == BrepFace::Revolve1) pcoords.push_back(V(random(0.0, 6.2), random(0.0, 2.0)));
				else pcoords.push_back(V(random(0.0, 2.0), random(-2.0, 2.0)));
			}
			std::vector<Vector3<double>> points(pcoords.size());
			face.unprojectPoints(points.data(), pcoords.data(), (uint32_t)pcoords.size());
			std::vector<V> projected(pcoords.size());
			ASSERT_TRUE(face.projectPoints(projected.data(), points.data(), (uint32_t)points.size()));
			for(size_t i = 0; i < points.size(); i++) {
				double along = (base == BrepFace::Revolve1) ? projected[i].y : projected[i].x;
				double expected = (base == BrepFace::Revolve1) ? pcoords[i].y : pcoords[i].x;
				EXPECT_NEAR(along, expected, 1e-6) << face.getTypeName() << " " << i;
			}
		}
	}
}

TEST(BrepProject, SurfacePatches) {
	Random random;
	BrepFace face(BrepFace::Surface3x2);
	face.setSurfaceWidth(7), face.setSurfaceHeight(5);
	for(uint32_t r = 0; r < 5; r++) {
		for(uint32_t c = 0; c < 7; c++) face.addVertex(Vector3<double>(c, r, 0.3 * std::sin(c * 0.8) * std::cos(r * 0.6)));
	}
	std::vector<V> pcoords;
	for(uint32_t i = 0; i < 60; i++) pcoords.push_back(V(random(0.0, 2.0), random(0.0, 2.0)));
	std::vector<Vector3<double>> points(pcoords.size());
	face.unprojectPoints(points.data(), pcoords.data(), (uint32_t)pcoords.size());
	std::vector<V> projected(pcoords.size());
	ASSERT_TRUE(face.projectPoints(projected.data(), points.data(), (uint32_t)points.size()));
	for(size_t i = 0; i < points.size(); i++) {
		EXPECT_NEAR(projected[i].x, pcoords[i].x, 1e-3) << i;
		EXPECT_NEAR(projected[i].y, pcoords[i].y, 1e-3) << i;
	}
	// a point outside every grown box lands on the nearest patch, at its nearest edge
	Vector3<double> far(-5.0, 3.5, 0.0);
	V result;
	ASSERT_TRUE(face.projectPoints(&result, &far, 1));
	EXPECT_NEAR(result.x, 0.0, 1e-6);
	EXPECT_GT(result.y, 1.0);
	EXPECT_LT(result.y, 2.0);
}

TEST(BrepProject, PlaneAndRefusedTypes) {
	BrepFace plane(BrepFace::Plane);
	const Vector3<double> points[2] = {{1, 2, 3}, {-4, 5, 6}};
	V pcoords[2];
	ASSERT_TRUE(plane.projectPoints(pcoords, points, 2));
	EXPECT_EQ(pcoords[1].x, -4.0);
	EXPECT_EQ(pcoords[1].y, 5.0);
	BrepTest::LogLines log;
	BrepFace unknown;
	EXPECT_FALSE(unknown.projectPoints(pcoords, points, 2));
	EXPECT_TRUE(log.contains("BrepFace::projectPoints(): can't project Unknown points\n")) << log.text();
	BrepFace revolve(BrepFace::Revolve2);
	V single = revolve.projectPoint(Vector3<double>(1, 1, 0));
	EXPECT_DOUBLE_EQ(single.x, M_PI / 4);
	EXPECT_EQ(single.y, 0.0);
	EXPECT_TRUE(log.contains("BrepFace::projectPoint(): can't project Revolve2 point\n")) << log.text();
}
