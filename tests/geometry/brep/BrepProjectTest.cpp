// Brep point projection: parameters of points on and near every face type, axis points, seams and refused types.
#include <cfloat>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepFace.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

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

TEST(BrepProject, ManyAxisPointsWithoutNeighboursEnd) {
	// no point off the axis lends an angle, so the search for one must not try every distance for every point;
	// the projection runs on its own thread, so one that takes quadratic time fails here instead of hanging
	const uint32_t count = 400000;
	auto points = std::make_shared<std::vector<Vector3<double>>>();
	for(uint32_t i = 0; i < count; i++) points->emplace_back(0.0, 0.0, (double)i);
	auto result = std::make_shared<std::promise<std::vector<V>>>();
	std::future<std::vector<V>> done = result->get_future();
	std::thread([points, result]() {
		BrepFace cylinder(BrepFace::Cylinder);
		cylinder.setCylinderRadius(1.0);
		std::vector<V> pcoords(points->size());
		cylinder.projectPoints(pcoords.data(), points->data(), (uint32_t)points->size());
		result->set_value(pcoords);
	}).detach();
	ASSERT_TRUE(done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) << "the projection did not end within 30 s";
	std::vector<V> pcoords = done.get();
	for(uint32_t i = 0; i < count; i += 99991) {
		EXPECT_EQ(pcoords[i].x, (double)FLT_MAX) << i;
		EXPECT_EQ(pcoords[i].y, (double)i) << i;
	}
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

// Chain positions do not depend on the scale: profiles and points scaled by a power of two beyond FLT_MAX (2^130)
// or beyond the range of squares (2^±600) project as at scale 1, exactly for straight profiles.
TEST(BrepProject, ProfilesBeyondTheFloatRange) {
	Random random;
	for(uint32_t d = 1; d <= 3; d++) {
		for(BrepFace::Type base : {BrepFace::Revolve1, BrepFace::Extrude1}) {
			BrepFace unit((BrepFace::Type)(base + d - 1));
			for(uint32_t i = 0; i <= 2 * d; i++) {
				double t = double(i) / d;
				unit.addVertex((base == BrepFace::Revolve1) ? Vector3<double>(1.0 + 0.3 * t + 0.1 * std::sin(3 * t), 0.0, t)
				                                            : Vector3<double>(t, 0.5 * t * t - 0.2 * std::sin(2 * t), 0.0));
			}
			unit.setExtrudeDirection(Vector3<double>(0.3, -0.2, 1.0));
			std::vector<Vector3<double>> points;
			for(uint32_t i = 0; i < 40; i++) points.emplace_back(random(-3.0, 3.0), random(-3.0, 3.0), random(-1.0, 3.0));
			std::vector<V> near_pcoords(points.size());
			ASSERT_TRUE(unit.projectPoints(near_pcoords.data(), points.data(), (uint32_t)points.size()));
			for(int e : {130, 600, -600}) {
				// the revolved angle needs points further than 1e-6 from the axis (an absolute distance), which tiny scales lack
				if(e < 0 && base == BrepFace::Revolve1) continue;
				const double scale = std::ldexp(1.0, e);
				BrepFace scaled((BrepFace::Type)(base + d - 1));
				for(const Vector3<double> &v : unit.getVertices()) scaled.addVertex(v * scale);
				scaled.setExtrudeDirection(Vector3<double>(0.3, -0.2, 1.0));
				std::vector<Vector3<double>> far;
				for(const Vector3<double> &p : points) far.push_back(p * scale);
				std::vector<V> far_pcoords(points.size());
				ASSERT_TRUE(scaled.projectPoints(far_pcoords.data(), far.data(), (uint32_t)far.size()));
				for(size_t i = 0; i < points.size(); i++) {
					double a = (base == BrepFace::Revolve1) ? near_pcoords[i].y : near_pcoords[i].x;
					double b = (base == BrepFace::Revolve1) ? far_pcoords[i].y : far_pcoords[i].x;
					if(d == 1) EXPECT_EQ(b, a) << unit.getTypeName() << " 2^" << e << " " << i;
					else EXPECT_NEAR(b, a, 1e-6) << unit.getTypeName() << " 2^" << e << " " << i;
				}
			}
		}
	}
}

// The analytic projections depend on directions only: a sphere, torus, lemon or cone and its points scaled by a power of
// two far outside the range of squares (2^±600, 2^±1000) project exactly as at scale 1. The batch form is checked at
// the large scales only, since its test for points on the axis is absolute.
TEST(BrepProject, AnalyticFacesAtEveryScale) {
	Random random;
	for(BrepFace::Type type : {BrepFace::Sphere, BrepFace::Torus, BrepFace::Lemon, BrepFace::Cone}) {
		BrepFace unit(type);
		if(type == BrepFace::Cone) unit.setConeAngle(0.4), unit.setConeRadius(1.5);
		if(type == BrepFace::Sphere) unit.setSphereRadius(2.0);
		if(type == BrepFace::Torus) unit.setTorusMajorRadius(2.0), unit.setTorusMinorRadius(0.5);
		if(type == BrepFace::Lemon) unit.setLemonMajorRadius(0.5), unit.setLemonMinorRadius(2.0);
		std::vector<Vector3<double>> points;
		for(uint32_t i = 0; i < 24; i++) {
			V pc(random(0.1, 6.1), (type == BrepFace::Cone) ? random(-4.0, 9.0) : random(0.1, (type == BrepFace::Torus) ? 6.1 : 3.0));
			// on the face and a little off it
			points.push_back(unit.unprojectPoint(pc) * random(0.8, 1.2));
		}
		std::vector<V> expected(points.size()), batch(points.size());
		for(size_t i = 0; i < points.size(); i++) expected[i] = unit.projectPoint(points[i]);
		ASSERT_TRUE(unit.projectPoints(batch.data(), points.data(), (uint32_t)points.size()));
		for(int e : {600, -600, 1000, -1000}) {
			const double scale = std::ldexp(1.0, e);
			BrepFace scaled(type);
			if(type == BrepFace::Cone) scaled.setConeAngle(0.4), scaled.setConeRadius(1.5 * scale);
			if(type == BrepFace::Sphere) scaled.setSphereRadius(2.0 * scale);
			if(type == BrepFace::Torus) scaled.setTorusMajorRadius(2.0 * scale), scaled.setTorusMinorRadius(0.5 * scale);
			if(type == BrepFace::Lemon) scaled.setLemonMajorRadius(0.5 * scale), scaled.setLemonMinorRadius(2.0 * scale);
			std::vector<Vector3<double>> far(points.size());
			for(size_t i = 0; i < points.size(); i++) far[i] = points[i] * scale;
			// a cone's v is a height, which scales with the face; the others are angles
			auto at_scale = [&](const V &p) { return (type == BrepFace::Cone) ? V(p.x, p.y * scale) : p; };
			for(size_t i = 0; i < points.size(); i++) EXPECT_EQ(scaled.projectPoint(far[i]), at_scale(expected[i])) << unit.getTypeName() << " 2^" << e << " " << i;
			if(e < 0) continue;
			std::vector<V> far_batch(points.size());
			ASSERT_TRUE(scaled.projectPoints(far_batch.data(), far.data(), (uint32_t)far.size()));
			for(size_t i = 0; i < points.size(); i++) EXPECT_EQ(far_batch[i], at_scale(batch[i])) << unit.getTypeName() << " 2^" << e << " " << i;
		}
	}
}

// Surface patch coordinates do not depend on the scale: a grid and points scaled by a power of two beyond the float
// range (2^100, 2^200) or below the range of float squares (2^-100, 2^-200) project as at scale 1.
TEST(BrepProject, SurfacesBeyondTheFloatRange) {
	Random random;
	BrepFace unit(BrepFace::Surface3x3);
	unit.setSurfaceWidth(7), unit.setSurfaceHeight(4);
	for(uint32_t j = 0; j < 4; j++) {
		for(uint32_t i = 0; i < 7; i++) unit.addVertex(Vector3<double>(i * 0.5, j * 0.6, 0.3 * std::sin(i * 0.9 + j * 0.4)));
	}
	std::vector<Vector3<double>> points;
	for(uint32_t i = 0; i < 30; i++) {
		Vector3<float> p = unit.getSurfaceVertex(random(0.05, 1.95), random(0.05, 0.95));
		points.push_back(Vector3<double>(p) + Vector3<double>(0.0, 0.0, random(-0.1, 0.1)));
	}
	std::vector<V> expected(points.size());
	ASSERT_TRUE(unit.projectPoints(expected.data(), points.data(), (uint32_t)points.size()));
	for(int e : {100, 200, -100, -200}) {
		const double scale = std::ldexp(1.0, e);
		BrepFace scaled(BrepFace::Surface3x3);
		scaled.setSurfaceWidth(7), scaled.setSurfaceHeight(4);
		for(const Vector3<double> &v : unit.getVertices()) scaled.addVertex(v * scale);
		std::vector<Vector3<double>> far;
		for(const Vector3<double> &p : points) far.push_back(p * scale);
		std::vector<V> got(points.size());
		ASSERT_TRUE(scaled.projectPoints(got.data(), far.data(), (uint32_t)far.size()));
		for(size_t i = 0; i < points.size(); i++) {
			EXPECT_NEAR(got[i].x, expected[i].x, 1e-4) << "2^" << e << " " << i;
			EXPECT_NEAR(got[i].y, expected[i].y, 1e-4) << "2^" << e << " " << i;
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
	VelkTest::LogCapture log;
	BrepFace unknown;
	EXPECT_FALSE(unknown.projectPoints(pcoords, points, 2));
	EXPECT_TRUE(log.hasMessage("BrepFace::projectPoints(): can't project Unknown points\n")) << log.text;
	BrepFace revolve(BrepFace::Revolve2);
	V single = revolve.projectPoint(Vector3<double>(1, 1, 0));
	EXPECT_DOUBLE_EQ(single.x, M_PI / 4);
	EXPECT_EQ(single.y, 0.0);
	EXPECT_TRUE(log.hasMessage("BrepFace::projectPoint(): can't project Revolve2 point\n")) << log.text;
}

namespace {

// The foot of the perpendicular on the two generators of the meridian plane: the one through (r0, 0) and the
// opposite one through (-r0, 0); prints u, v, distance and how much nearer the chosen generator is.
const char *const cone_model = R"(
import sys, numpy as np
for line in sys.stdin:
    x, y, z, a, r0 = map(float, line.split())
    s, u = np.hypot(x, y), np.arctan2(x, y)
    best = None
    for side, base, d in ((0, r0, (-np.sin(a), np.cos(a))), (1, -r0, (np.sin(a), np.cos(a)))):
        d = np.array(d); p = np.array((s - base, z))
        lam = p @ d
        dist = np.linalg.norm(p - lam * d)
        cand = (dist, u + np.pi * side, lam * np.cos(a))
        if best is None: best, other = cand, None
        elif dist < best[0]: best, other = cand, best
        else: other = cand
    print(repr(best[1]), repr(best[2]), repr(best[0]), repr(other[0] - best[0]))
)";

} // namespace

TEST(BrepProject, ConeNearestPointsAgainstNumpy) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	Random random;
	struct Cone {
		double angle, radius;
	};
	const Cone cones[] = {{0.6, 1.0}, {-0.3, 2.0}, {1.2, 0.5}, {0.0, 1.5}};
	std::vector<std::unique_ptr<BrepFace>> owned;
	std::vector<BrepFace*> faces;
	std::vector<Vector3<double>> points;
	std::string input;
	for(const Cone &c : cones) {
		owned.emplace_back(new BrepFace(BrepFace::Cone));
		BrepFace *face = owned.back().get();
		face->setConeAngle(c.angle);
		face->setConeRadius(c.radius);
		// the apex, where both generators meet, or far away for the straight cone
		const double apex = (c.angle != 0.0) ? c.radius / std::tan(c.angle) : 0.0;
		for(uint32_t i = 0; i < 60; i++) {
			Vector3<double> q(random(-4.0, 4.0), random(-4.0, 4.0), random(-4.0, 4.0));
			// a third of the points crowd round the apex, some of them on the axis
			if(i % 3 == 0) q = Vector3<double>(random(-0.3, 0.3), random(-0.3, 0.3), apex + random(-0.5, 0.5));
			if(i % 9 == 0) q.x = q.y = 0.0;
			faces.push_back(face);
			points.push_back(q);
			std::ostringstream line;
			line.precision(17);
			line << q.x << " " << q.y << " " << q.z << " " << c.angle << " " << c.radius << "\n";
			input += line.str();
		}
	}
	points.push_back(Vector3<double>(0.0, 2.0, 0.0));
	faces.push_back(faces.front());
	input += "0 2 0 0.6 1\n";
	VelkTest::CommandResult result = VelkTest::runPython(cone_model, {}, input);
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream out(result.out);
	for(size_t i = 0; i < points.size(); i++) {
		const BrepFace &face = *faces[i];
		const Vector3<double> &q = points[i];
		double u, v, distance, gap;
		ASSERT_TRUE(out >> u >> v >> distance >> gap) << i;
		V single = face.projectPoint(q);
		V batch;
		ASSERT_TRUE(face.projectPoints(&batch, &q, 1));
		for(const V &pcoord : {single, batch}) {
			EXPECT_NEAR(length(face.unprojectPoint(pcoord) - q), distance, 1e-9) << i;
			// on the bisector of the two generators either answer is right
			if(gap < 1e-9) continue;
			EXPECT_NEAR(pcoord.y, v, 1e-9) << i;
			// the batch form wraps by the single-precision period, 1.7e-7 off a full turn
			if(q.x * q.x + q.y * q.y > 1e-12) { EXPECT_NEAR(std::remainder(pcoord.x - u, 2.0 * M_PI), 0.0, 1e-6) << i; }
		}
	}
	// the example of a point beside the cone: the nearest point lies below the point's height
	V example = faces.back()->projectPoint(points.back());
	EXPECT_NEAR(example.y, -0.466, 1e-3);
	EXPECT_NEAR(length(faces.back()->unprojectPoint(example) - points.back()), 0.825, 1e-3);
}

namespace {

// The nearest point of a Bézier patch grid by brute force: every patch sampled densely by its Bernstein sums, then
// two finer grids round the nearest sample. Prints the distance for every point.
const char *const surface_model = R"(
import sys, numpy as np
from math import comb
f = sys.stdin.read().split()
A, B, W, H = map(int, f[:4]); g = np.array(list(map(float, f[4:4 + 3 * W * H]))).reshape(H, W, 3)
q = np.array(list(map(float, f[4 + 3 * W * H:]))).reshape(-1, 3)
def bern(n, t):
    t = np.asarray(t, dtype=float)[..., None]
    return np.stack([comb(n, k) * t[..., 0] ** k * (1 - t[..., 0]) ** (n - k) for k in range(n + 1)], -1)
patches = [g[B * j:B * j + B + 1, A * i:A * i + A + 1] for j in range((H - 1) // B) for i in range((W - 1) // A)]
def evaluate(p, u, v):
    return np.einsum('...a,...b,bac->...c', bern(A, u), bern(B, v), p)
n = 121
s = np.linspace(0, 1, n); U, V = np.meshgrid(s, s, indexing='ij')
grids = [evaluate(p, U, V) for p in patches]
for x in q:
    best = (np.inf, 0, 0.5, 0.5)
    for k, G in enumerate(grids):
        d = np.linalg.norm(G - x, axis=-1); i = np.unravel_index(np.argmin(d), d.shape)
        if d[i] < best[0]: best = (d[i], k, s[i[0]], s[i[1]])
    d, k, u, v = best
    for h in (2.0 / (n - 1), 0.1 / (n - 1), 0.005 / (n - 1)):
        fu = np.clip(u + np.linspace(-h, h, 41), 0, 1); fv = np.clip(v + np.linspace(-h, h, 41), 0, 1)
        FU, FV = np.meshgrid(fu, fv, indexing='ij')
        e = np.linalg.norm(evaluate(patches[k], FU, FV) - x, axis=-1); i = np.unravel_index(np.argmin(e), e.shape)
        d, u, v = e[i], FU[i], FV[i]
    print(repr(float(d)))
)";

} // namespace

TEST(BrepProject, SurfaceNearestPointsAgainstNumpy) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	// two by two bicubic patches over a bumpy grid; points near it, inside the domain and past its edges, where the
	// nearest point lies on the domain's border
	Random random;
	BrepFace face(BrepFace::Surface3x3);
	face.setSurfaceWidth(7), face.setSurfaceHeight(7);
	std::ostringstream input;
	input.precision(17);
	input << "3 3 7 7";
	for(uint32_t r = 0; r < 7; r++) {
		for(uint32_t c = 0; c < 7; c++) {
			Vector3<double> v(c + random(-0.3, 0.3), r + random(-0.3, 0.3), random(-1.5, 1.5));
			face.addVertex(v);
			input << " " << v.x << " " << v.y << " " << v.z;
		}
	}
	std::vector<Vector3<double>> points;
	for(uint32_t i = 0; i < 120; i++) {
		// every other point lies past one of the four borders of the domain, off a border point
		V pcoord(random(0.0, 2.0), random(0.0, 2.0));
		uint32_t side = (i % 2) ? (i / 2) % 4 : 4;
		if(side < 4) (side < 2 ? pcoord.x : pcoord.y) = (side % 2) ? 2.0 : 0.0;
		Vector3<double> p, pu, pv;
		V step_u = pcoord + V((pcoord.x < 1.0) ? 1e-4 : -1e-4, 0.0), step_v = pcoord + V(0.0, (pcoord.y < 1.0) ? 1e-4 : -1e-4);
		face.unprojectPoints(&p, &pcoord, 1);
		face.unprojectPoints(&pu, &step_u, 1);
		face.unprojectPoints(&pv, &step_v, 1);
		Vector3<double> normal = cross(pu - p, pv - p);
		Vector3<double> q = p + normal * (random(-0.3, 0.3) / length(normal));
		if(side < 4) {
			// away from the border, across it
			Vector3<double> inward = (side < 2) ? pu - p : pv - p;
			q -= inward * (random(0.0, 0.3) / length(inward));
		}
		points.push_back(q);
		input << " " << q.x << " " << q.y << " " << q.z;
	}
	VelkTest::CommandResult result = VelkTest::runPython(surface_model, {}, input.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::vector<V> pcoords(points.size());
	ASSERT_TRUE(face.projectPoints(pcoords.data(), points.data(), (uint32_t)points.size()));
	std::istringstream out(result.out);
	for(size_t i = 0; i < points.size(); i++) {
		double nearest;
		ASSERT_TRUE(out >> nearest) << i;
		Vector3<double> found;
		face.unprojectPoints(&found, &pcoords[i], 1);
		EXPECT_LT(length(found - points[i]), nearest + 1e-4) << i << ": " << pcoords[i].x << " " << pcoords[i].y;
	}
}

namespace {

// The nearest point of a Bézier profile chain by brute force: every segment sampled densely by its Bernstein sums,
// then finer grids round the nearest sample. Input lines: "profile d n" with n control points, the points q′ in the
// profile's own coordinates ("q x y z"), and the chain position the face gave for each ("v p"). Prints, per point,
// the least distance and the distance at the given chain position.
const char *const profile_model = R"(
import sys, numpy as np
from math import comb
lines = sys.stdin.read().split('\n')
def bern(n, t):
    t = np.asarray(t, dtype=float)
    return np.stack([comb(n, k) * t ** k * (1 - t) ** (n - k) for k in range(n + 1)], -1)
for line in lines:
    f = line.split()
    if not f: continue
    if f[0] == 'profile':
        d = int(f[1]); c = np.array(list(map(float, f[3:]))).reshape(-1, 3)
        segments = [c[d * k:d * k + d + 1] for k in range((len(c) - 1) // d)]
    elif f[0] == 'point':
        q = np.array(list(map(float, f[1:4]))); v = float(f[4])
        n = 4001; s = np.linspace(0, 1, n); best = (np.inf, 0, 0.0)
        for k, p in enumerate(segments):
            e = np.linalg.norm(bern(d, s) @ p - q, axis=-1); i = int(np.argmin(e))
            if e[i] < best[0]: best = (e[i], k, s[i])
        dist, k, t = best
        for h in (2.0 / (n - 1), 0.05 / (n - 1), 0.001 / (n - 1)):
            ts = np.clip(t + np.linspace(-h, h, 81), 0, 1)
            e = np.linalg.norm(bern(d, ts) @ segments[k] - q, axis=-1); i = int(np.argmin(e))
            dist, t = e[i], ts[i]
        k = min(int(np.floor(v)), len(segments) - 1)
        at = np.linalg.norm(bern(d, np.array([v - k])) @ segments[k] - q, axis=-1)[0]
        print(repr(float(dist)), repr(float(at)))
)";

} // namespace

// The chain position of the nearest profile point, for revolve profiles (in ρ and z) and extrude profiles (in x and
// y), against a dense search; among the points many whose nearest point is a segment's end or the chain's.
TEST(BrepProject, ProfileNearestPointsAgainstNumpy) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	Random random;
	struct Case {
		BrepFace::Type type;
		std::vector<Vector3<double>> vertices;
		std::vector<Vector3<double>> points;	// besides the random ones
	};
	std::vector<Case> cases = {
		// one cubic segment that turns back on itself, and a point whose nearest point is the chain's end
		{ BrepFace::Revolve3, { {1, 0, -1.5}, {2.2, 0, -1}, {0.3, 0, -0.2}, {1.2, 0, 0.3} }, { {1.966, -0.545, 0.298} } },
	};
	for(uint32_t degree = 1; degree <= 3; degree++) {
		for(BrepFace::Type base : { BrepFace::Revolve1, BrepFace::Extrude1 }) {
			// a zigzag of three segments whose inner vertices are corners, so that the ends are often the nearest
			Case c = { (BrepFace::Type)(base + degree - 1), {}, {} };
			for(uint32_t i = 0; i <= 3 * degree; i++) {
				double t = double(i) / degree;
				double wiggle = 0.6 * std::sin(2.7 * t) + ((i % degree == 0 && (i / degree) % 2) ? 0.8 : 0.0);
				if(base == BrepFace::Revolve1) c.vertices.push_back(Vector3<double>(1.5 + wiggle, 0.1 * t, t - 1.5));
				else c.vertices.push_back(Vector3<double>(t - 1.5, wiggle, 0.0));
			}
			cases.push_back(c);
		}
	}
	for(Case &c : cases) {
		BrepFace face(c.type);
		for(const Vector3<double> &v : c.vertices) face.addVertex(v);
		const bool revolve = (c.type <= BrepFace::Revolve3);
		const Vector3<double> direction(0.3, -0.2, 1.0);
		face.setExtrudeDirection(direction);
		// random points round the profile, and points past both ends of the chain along its end tangents
		for(uint32_t i = 0; i < 300; i++) c.points.push_back(Vector3<double>(random(-3.0, 3.0), random(-3.0, 3.0), random(-3.0, 3.0)));
		const size_t n = c.vertices.size();
		for(uint32_t i = 0; i < 50; i++) {
			Vector3<double> end = (i % 2) ? c.vertices[n - 1] : c.vertices[0];
			Vector3<double> out = (i % 2) ? c.vertices[n - 1] - c.vertices[n - 2] : c.vertices[0] - c.vertices[1];
			Vector3<double> q = end + out * random(0.1, 2.0) + Vector3<double>(random(-0.2, 0.2), 0.0, random(-0.2, 0.2));
			// back from the profile's coordinates to the face's: a turn about z, or a shift along the extrusion
			double angle = random(0.0, 6.2);
			if(revolve) q = Vector3<double>(q.x * std::sin(angle), q.x * std::cos(angle), q.z);
			else q = Vector3<double>(q.x, q.y, 0.0) + direction * random(-1.0, 1.0);
			c.points.push_back(q);
		}
		std::vector<V> pcoords(c.points.size());
		ASSERT_TRUE(face.projectPoints(pcoords.data(), c.points.data(), (uint32_t)c.points.size()));

		std::ostringstream input;
		input.precision(17);
		input << "profile " << (c.type - (revolve ? BrepFace::Revolve1 : BrepFace::Extrude1) + 1) << " " << n;
		for(Vector3<double> v : c.vertices) {
			if(!revolve) v.z = 0.0;
			input << " " << v.x << " " << v.y << " " << v.z;
		}
		input << "\n";
		for(size_t i = 0; i < c.points.size(); i++) {
			const Vector3<double> &q = c.points[i];
			Vector3<double> target = revolve ? Vector3<double>(std::sqrt(q.x * q.x + q.y * q.y), 0.0, q.z)
				: Vector3<double>(q.x - direction.x * q.z / direction.z, q.y - direction.y * q.z / direction.z, 0.0);
			input << "point " << target.x << " " << target.y << " " << target.z << " " << (revolve ? pcoords[i].y : pcoords[i].x) << "\n";
		}
		VelkTest::CommandResult result = VelkTest::runPython(profile_model, {}, input.str());
		ASSERT_EQ(result.status, 0) << result.err;
		std::istringstream out(result.out);
		uint32_t ends = 0;
		for(size_t i = 0; i < c.points.size(); i++) {
			double nearest, at;
			ASSERT_TRUE(out >> nearest >> at) << i;
			EXPECT_NEAR(at, nearest, 1e-9) << face.getTypeName() << " point " << i << " v " << (revolve ? pcoords[i].y : pcoords[i].x);
			double v = revolve ? pcoords[i].y : pcoords[i].x;
			ends += (v == std::floor(v)) ? 1 : 0;
		}
		// the points past the chain's ends land on them
		EXPECT_GE(ends, 50u) << face.getTypeName();
	}
	// the example: the chain's end at distance 0.840, not a far point at 2.077
	BrepFace example(BrepFace::Revolve3);
	for(const Vector3<double> &v : cases[0].vertices) example.addVertex(v);
	V pcoord;
	ASSERT_TRUE(example.projectPoints(&pcoord, &cases[0].points[0], 1));
	EXPECT_EQ(pcoord.y, 1.0);
	Vector3<double> nearest;
	ASSERT_TRUE(example.unprojectPoints(&nearest, &pcoord, 1));
	EXPECT_NEAR(length(nearest - cases[0].points[0]), 0.840, 1e-3);
}
