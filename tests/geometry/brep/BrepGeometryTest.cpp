// Brep geometries and faces: links, bounds, axis flips, comparison and material merging.
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepMaterial.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// Rows 0 and 1 hold the 2D rotation by angle about z with zero translation; row 2 is left as the
// matrix was constructed.
Matrix4x3<double> rotate_z(double angle) {
	Matrix4x3<double> m;
	double s = std::sin(angle), c = std::cos(angle);
	m.rows[0] = Vector4<double>(c, -s, 0.0, 0.0);
	m.rows[1] = Vector4<double>(s, c, 0.0, 0.0);
	return m;
}

// Attaches an outer curve to face and closes the loop with (i + 1) % 4, so the fourth edge runs
// from (0, 1) back to (0, 0); the returned pointer is already linked to face.
BrepCurve *unit_square(BrepFace *face) {
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, face);
	const Vector2<double> p[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	for(uint32_t i = 0; i < 4; i++) curve->addLineVertices(p[i], p[(i + 1) % 4], 1e-8);
	return curve;
}

} // namespace

// Faces built with a geometry are appended in order, so f0, f1 and f2 sit at 0, 1 and 2. Moving f1
// to b closes the gap, which shifts f2 from 2 to 1. A face that was never added can't be removed
// and keeps a null geometry. replaceFace detaches the old face and links the new one in its slot.
TEST(BrepGeometry, FacesMoveBetweenGeometries) {
	BrepGeometry a("a"), b("b");
	BrepFace *f0 = new BrepFace(BrepFace::Plane, &a, "f0");
	BrepFace *f1 = new BrepFace(BrepFace::Sphere, &a, "f1");
	BrepFace *f2 = new BrepFace(BrepFace::Cone, &a, "f2");
	EXPECT_EQ(a.getFace(2), f2);
	f1->setGeometry(&b);
	ASSERT_EQ(a.getNumFaces(), 2u);
	EXPECT_EQ(a.getFace(1), f2);
	EXPECT_EQ(b.getFace(0), f1);
	BrepFace free_face("free");
	EXPECT_FALSE(a.removeFace(&free_face));
	EXPECT_EQ(free_face.getGeometry(), nullptr);
	BrepFace *f3 = new BrepFace(BrepFace::Torus);
	EXPECT_TRUE(a.replaceFace(f0, f3));
	EXPECT_EQ(f0->getGeometry(), nullptr);
	EXPECT_EQ(f3->getGeometry(), &a);
	// f0 was detached by replaceFace, so deleting it leaves a untouched; deleting f2 then drops a
	// from two faces (f3, f2) to one.
	delete f0;
	// a deleted face leaves its geometry
	delete f2;
	EXPECT_EQ(a.getNumFaces(), 1u);
}

// A geometry copied from a pointer is detached from any model. Its faces point at the copy's own
// materials at the same indices: f0 used m1 at index 1, so copy face 0 uses copy material 1.
TEST(BrepGeometry, CopyKeepsFaceMaterials) {
	Brep brep;
	BrepGeometry *g = new BrepGeometry(&brep, "g");
	BrepMaterial *m0 = new BrepMaterial(g, "m0");
	BrepMaterial *m1 = new BrepMaterial(g, "m1");
	m1->addParameter("s", 1.0f);
	BrepFace *f0 = new BrepFace(BrepFace::Plane, g);
	BrepFace *f1 = new BrepFace(BrepFace::Plane, g);
	// The third face keeps no material, to check that a null material stays null in the copy.
	new BrepFace(BrepFace::Plane, g);
	f0->setMaterial(m1);
	f1->setMaterial(m0);
	unit_square(f0);
	g->setWinding(-1.0);
	BrepGeometry copy(g);
	EXPECT_EQ(copy.getBrep(), nullptr);
	ASSERT_EQ(copy.getNumFaces(), 3u);
	EXPECT_EQ(copy.getFace(0)->getMaterial(), copy.getMaterial(1));
	EXPECT_EQ(copy.getFace(1)->getMaterial(), copy.getMaterial(0));
	EXPECT_EQ(copy.getFace(2)->getMaterial(), nullptr);
	EXPECT_EQ(copy.getFace(0)->getNumCurves(), 1u);
	EXPECT_EQ(copy.getWinding(), -1.0);
	EXPECT_EQ(copy.compare(g, Matrix4x3<double>::identity, 0.0, true), 0);
	// The reported memory is expected to count more than the object itself, since the copy holds
	// faces, a curve and materials.
	EXPECT_GT(copy.getMemory(), sizeof(BrepGeometry));
	// deleting the geometry leaves the model
	delete g;
	EXPECT_EQ(brep.getNumGeometries(), 0u);
}

TEST(BrepGeometry, BoundsFromFaces) {
	BrepGeometry g("g");
	{
		// The capture lasts only for this block, so it covers just the failing call on the empty
		// geometry.
		VelkTest::LogCapture log;
		EXPECT_FALSE(g.createBounds());
		EXPECT_FALSE(g.getBoundBox().isValid());
	}
	BrepFace *face = new BrepFace(BrepFace::Surface1x1, &g);
	face->setBoundBox(BoundBox<double>(Vector3<double>(-1.0), Vector3<double>(1.0)));
	face->setBoundSphere(BoundSphere<double>(Vector3<double>::zero, std::sqrt(3.0)));
	face->setBoundRect(BoundRect<double>(Vector2<double>(0.0), Vector2<double>(1.0)));
	face->setBoundCircle(BoundCircle<double>(Vector2<double>(0.5), 1.0));
	// The face bounds are taken in face space and carried through the face transform. Rotating the
	// cube [-1, 1]³ by 45° moves corner (-1, 1) to x = -√2/2 - √2/2 = -√2, and corner (1, 1) to y
	// = √2. z stays 1, and the sphere keeps radius √3 about the origin.
	face->setTransform(rotate_z(M_PI / 4));
	EXPECT_TRUE(g.createBounds());
	const double r2 = std::sqrt(2.0);
	EXPECT_NEAR(g.getBoundBox().min.x, -r2, 1e-12);
	EXPECT_NEAR(g.getBoundBox().max.y, r2, 1e-12);
	EXPECT_NEAR(g.getBoundBox().max.z, 1.0, 1e-12);
	EXPECT_NEAR(g.getBoundSphere().radius, std::sqrt(3.0), 1e-12);
	EXPECT_NEAR(length(g.getBoundSphere().center), 0.0, 1e-12);

	// valid bounds are kept unless forced; the face has no vertices to force its own
	face->setBoundBox(BoundBox<double>(Vector3<double>(-2.0), Vector3<double>(2.0)));
	// The geometry box from before is kept, so max.z stays 1.0 and does not follow the face's new
	// 2.0.
	EXPECT_TRUE(g.createBounds(false));
	EXPECT_NEAR(g.getBoundBox().max.z, 1.0, 1e-12);
	// With width and height 2 the four points form a 2×2 grid. The forced pass rebuilds the face
	// box from them, and the identity transform passes their extremes through unchanged: x up to 4
	// and z up to 2 from (4, 4, 2).
	face->addVertices(Vector3<double>(0, 0, 0), Vector3<double>(4, 0, 0), Vector3<double>(0, 4, 0), Vector3<double>(4, 4, 2));
	face->setSurfaceWidth(2);
	face->setSurfaceHeight(2);
	face->setTransform(Matrix4x3<double>::identity);
	EXPECT_TRUE(g.createBounds(true));
	EXPECT_EQ(g.getBoundBox().max.x, 4.0);
	EXPECT_EQ(g.getBoundBox().max.z, 2.0);
}

TEST(BrepGeometry, FlipAxes) {
	struct Case {
		uint32_t a, b, c;
		Vector3<double> min, max, center;
	};
	// The expected values show that axis c is negated (min and max trade places and change sign)
	// and that axes a and b are then swapped. ~0u negates nothing, and a equal to b swaps nothing.
	// In the third case x becomes [-4, -1] and then moves to z. Winding is expected to stay 1.0 in
	// every case.
	const Case cases[] = {
		{0, 1, ~0u, {2, 1, 3}, {5, 4, 6}, {8, 7, 9}},
		{1, 1, 1, {1, -5, 3}, {4, -2, 6}, {7, -8, 9}},
		{0, 2, 0, {3, 2, -4}, {6, 5, -1}, {9, 8, -7}},
	};
	for(const Case &c : cases) {
		BrepGeometry g("g");
		g.setBoundBox(BoundBox<double>(Vector3<double>(1, 2, 3), Vector3<double>(4, 5, 6)));
		g.setBoundSphere(BoundSphere<double>(Vector3<double>(7, 8, 9), 1.0));
		g.flipAxes(c.a, c.b, c.c);
		for(unsigned i = 0; i < 3; i++) {
			EXPECT_EQ(g.getBoundBox().min[i], c.min[i]) << c.a << c.b << c.c;
			EXPECT_EQ(g.getBoundBox().max[i], c.max[i]) << c.a << c.b << c.c;
			EXPECT_EQ(g.getBoundSphere().center[i], c.center[i]) << c.a << c.b << c.c;
		}
		EXPECT_EQ(g.getWinding(), 1.0);
	}
}

// b is translated along z by 1e-9 and then by 1e-7. The first offset is equal even with threshold
// 0. The second is ignored by the partial comparison, but the full one finds it even with
// threshold 1.0. So transforms are checked only in full mode, with a tolerance that does not
// follow the threshold.
TEST(BrepGeometry, Compare) {
	BrepGeometry a("a"), b("b");
	new BrepFace(BrepFace::Sphere, &a);
	new BrepFace(BrepFace::Sphere, &b);
	Matrix4x3<double> m;
	m.rows[2].w = 1e-9;
	b.setTransform(m);
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 0.0, true), 0);
	m.rows[2].w = 1e-7;
	b.setTransform(m);
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 0.0, false), 0);
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 1.0, true), -1);
	EXPECT_EQ(b.compare(&a, Matrix4x3<double>::identity, 1.0, true), 1);
	new BrepMaterial(&b, "m");
	// A material only on b puts a first, even in the partial comparison.
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 0.0, false), -1);
	new BrepMaterial(&a, "m");
	a.flipWinding();
	// The materials now match, and the partial comparison ignores the transform, so the flipped
	// winding of a decides the order.
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 0.0, false), -1);
	new BrepFace(BrepFace::Sphere, &b);
	// b now differs in face count as well as winding, and it sorts after a.
	EXPECT_EQ(b.compare(&a, Matrix4x3<double>::identity, 0.0, false), 1);
}

TEST(BrepGeometry, OptimizeMaterials) {
	// Running with 3 and with 8 duplicate materials checks that both counts collapse to the same
	// result.
	for(uint32_t num : {3u, 8u}) {
		BrepGeometry g("g");
		BrepMaterial *other = new BrepMaterial(&g, "other");
		other->addParameter("s", 2.0f);
		for(uint32_t i = 0; i < num; i++) {
			BrepMaterial *m = new BrepMaterial(&g, "same");
			m->addParameter("s", 1.0f);
			BrepFace *face = new BrepFace(BrepFace::Plane, &g);
			face->setMaterial(m);
		}
		BrepFace *face = new BrepFace(BrepFace::Plane, &g);
		face->setMaterial(other);
		// The num "same" materials with s = 1 merge into one. The merged one sorts before other (s
		// = 2), which ends at index 1, and every face is remapped to the survivor.
		g.optimizeMaterials();
		ASSERT_EQ(g.getNumMaterials(), 2u) << num;
		// sorted: the smaller scalar first
		EXPECT_EQ(g.getMaterial(0)->getParameterScalar("s"), 1.0f);
		EXPECT_EQ(g.getMaterial(1), other);
		EXPECT_EQ(other->getIndex(), 1u);
		for(uint32_t i = 0; i < num; i++) EXPECT_EQ(g.getFace(i)->getMaterial(), g.getMaterial(0));
		EXPECT_EQ(face->getMaterial(), other);
	}
}

// Degrees come from the type: Surface2x3 gives 2 and 3, Cone has no surface degree, and Revolve3
// and Extrude2 give 3 and 2. Adding vertices returns the index of the first one added, so four
// more after one start at 1 and make 5.
TEST(BrepFace, Basics) {
	BrepFace face(BrepFace::Surface2x3, "f");
	EXPECT_STREQ(face.getTypeName(), "Surface2x3");
	EXPECT_EQ(face.getSurfaceDegreeX(), 2u);
	EXPECT_EQ(face.getSurfaceDegreeY(), 3u);
	EXPECT_EQ(BrepFace(BrepFace::Cone).getSurfaceDegreeX(), 0u);
	EXPECT_EQ(BrepFace(BrepFace::Revolve3).getRevolveDegree(), 3u);
	EXPECT_EQ(BrepFace(BrepFace::Extrude2).getExtrudeDegree(), 2u);
	EXPECT_EQ(face.addVertex(Vector3<double>(1.0)), 0u);
	EXPECT_EQ(face.addVertices(Vector3<double>(1.0), Vector3<double>(2.0), Vector3<double>(3.0), Vector3<double>(4.0)), 1u);
	EXPECT_EQ(face.getNumVertices(), 5u);
	// the parameter block is shared between types
	face.setSurfaceWidth(7);
	face.setSurfaceHeight(4);
	face.setSurfaceWrap(Vector2<double>(1.5, 2.5));
	EXPECT_EQ(face.getSurfaceWidth(), 7u);
	EXPECT_EQ(face.getSurfaceHeight(), 4u);
	// The 1.5 written as surface wrap x reads back as extrude direction x.
	EXPECT_EQ(face.getExtrudeDirection().x, 1.5);
	face.setConeAngle(0.25);
	face.setSphereRadius(3.0);
	// The sphere radius is stored where the cone angle was, so 0.25 is overwritten by 3.0.
	EXPECT_EQ(face.getConeAngle(), 3.0);

	unit_square(&face);
	face.setWinding(-1.0);
	face.setBoundBox(BoundBox<double>(Vector3<double>(0.0), Vector3<double>(1.0)));
	// clear keeps the type but resets the name, curves, vertices, winding, bounds and the shared
	// parameters.
	face.clear();
	EXPECT_EQ(face.getType(), BrepFace::Surface2x3);
	EXPECT_EQ(face.getName(), "");
	EXPECT_EQ(face.getNumCurves(), 0u);
	EXPECT_EQ(face.getNumVertices(), 0u);
	EXPECT_EQ(face.getWinding(), 1.0);
	EXPECT_FALSE(face.getBoundBox().isValid());
	EXPECT_EQ(face.getSphereRadius(), 0.0);
}

// c0 and c1 join a at 0 and 1. Re-adding c0 moves it behind c1 and returns 1, and moving it to b
// removes it from a. Deleting c1 empties a, and c0 is no longer in a, so it can't be removed.
TEST(BrepFace, CurvesAreOwned) {
	BrepFace a("a"), b("b");
	BrepCurve *c0 = new BrepCurve(BrepCurve::Outer, &a);
	BrepCurve *c1 = new BrepCurve(BrepCurve::Inner, &a);
	// a curve already in the face moves to the end
	EXPECT_EQ(a.addCurve(c0), 1u);
	EXPECT_EQ(a.getCurve(0), c1);
	c0->setFace(&b);
	EXPECT_EQ(a.getNumCurves(), 1u);
	EXPECT_EQ(c0->getFace(), &b);
	delete c1;
	EXPECT_EQ(a.getNumCurves(), 0u);
	EXPECT_FALSE(a.removeCurve(c0));
	EXPECT_STREQ(c0->getTypeName(), "Outer");
}

TEST(BrepFace, Compare) {
	BrepFace face(BrepFace::Revolve2, "f");
	unit_square(&face);
	face.addVertices(Vector3<double>(1, 0, 0), Vector3<double>(2, 0, 1), Vector3<double>(1, 0, 2));
	face.setRevolveWrap(1.0);
	face.setTransform(rotate_z(0.3));
	BrepFace copy(face);
	// A copy must compare equal with both threshold 0 and threshold 1e-3.
	for(double threshold : {0.0, 1e-3}) EXPECT_EQ(face.compare(&copy, Matrix4x3<double>::identity, threshold, true), 0);

	struct Case {
		double a, b, threshold;
		int32_t result;
	};
	// the cone angle compares with a fixed tolerance, the radius with the threshold
	const Case angles[] = {{1.0, 1.0 + 1e-9, 0.0, 0}, {1.0, 1.0 + 1e-9, 1.0, 0}, {1.0, 1.0 + 1e-7, 1.0, -1}, {1.0 + 1e-7, 1.0, 0.0, 1}};
	// A difference of 1e-9 in the angle is equal even at threshold 0, while 1e-7 differs even at
	// threshold 1.0.
	for(const Case &c : angles) {
		BrepFace a(BrepFace::Cone), b(BrepFace::Cone);
		a.setConeAngle(c.a);
		b.setConeAngle(c.b);
		EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, c.threshold, true), c.result) << c.a << " " << c.b;
	}
	const Case radii[] = {{1.0, 1.5, 1.0, 0}, {1.0, 1.5, 0.1, -1}};
	// Radii differing by 0.5 are equal at threshold 1.0 and ordered at threshold 0.1.
	for(const Case &c : radii) {
		BrepFace a(BrepFace::Cone), b(BrepFace::Cone);
		a.setConeRadius(c.a);
		b.setConeRadius(c.b);
		EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, c.threshold, true), c.result);
	}
	// vertices only with the full comparison; the transform against transform · other
	BrepFace a(BrepFace::Plane), b(BrepFace::Plane);
	a.addVertex(Vector3<double>(0.0));
	b.addVertex(Vector3<double>(1.0));
	// Only the full comparison sees the vertices, where a's 0 is below b's 1 and gives -1.
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 0.0, false), 0);
	EXPECT_EQ(a.compare(&b, Matrix4x3<double>::identity, 0.0, true), -1);
	b.getVertices()[0] = Vector3<double>(0.0);
	a.setTransform(rotate_z(0.5));
	EXPECT_NE(a.compare(&b, Matrix4x3<double>::identity, 0.0, true), 0);
	EXPECT_EQ(a.compare(&b, rotate_z(0.5), 0.0, true), 0);
	// surfaces: width before height
	BrepFace s0(BrepFace::Surface1x1), s1(BrepFace::Surface1x1);
	s0.setSurfaceWidth(2), s0.setSurfaceHeight(5);
	s1.setSurfaceWidth(3), s1.setSurfaceHeight(1);
	// The width of 2 against 3 decides the result of -1, even though the height of 5 exceeds 1.
	EXPECT_EQ(s0.compare(&s1, Matrix4x3<double>::identity, 0.0, false), -1);
}
