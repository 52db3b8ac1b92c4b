// Brep face seams and trimming: continuous parameter runs, wrap curves, loop area and cut patch grids.
#include <cfloat>
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"

using namespace Velk;

namespace {

using V = Vector2<double>;

// Two pi rounded to float and widened back, so the exact checks below need the face to report its
// period at float precision, while the upper limits use the full double 2 * M_PI.
const double pi2_single = (double)6.28318530717958f;

} // namespace

TEST(BrepTrim, WrapLimits) {
	struct Case {
		BrepFace::Type type;
		V wrap, min, max;
	};
	// A zero period means no seam in that direction, as for the plane with limits of ±FLT_MAX.
	// Only min.y, max.x and max.y are compared, so min.x goes unchecked.
	const Case cases[] = {
		{BrepFace::Plane, {0, 0}, {-FLT_MAX, -FLT_MAX}, {FLT_MAX, FLT_MAX}},
		{BrepFace::Sphere, {pi2_single, 0}, {0, 0}, {2 * M_PI, M_PI}},
		{BrepFace::Cone, {pi2_single, 0}, {0, -FLT_MAX}, {2 * M_PI, FLT_MAX}},
		{BrepFace::Torus, {pi2_single, pi2_single}, {0, 0}, {2 * M_PI, 2 * M_PI}},
		{BrepFace::Lemon, {pi2_single, 0}, {0, 0}, {2 * M_PI, (double)3.14159265358979f}},
	};
	for(const Case &c : cases) {
		BrepFace face(c.type);
		EXPECT_EQ(face.getWrap().x, c.wrap.x) << face.getTypeName();
		EXPECT_EQ(face.getWrap().y, c.wrap.y) << face.getTypeName();
		EXPECT_EQ(face.getWrapMin().y, c.min.y) << face.getTypeName();
		EXPECT_EQ(face.getWrapMax().x, c.max.x) << face.getTypeName();
		EXPECT_EQ(face.getWrapMax().y, c.max.y) << face.getTypeName();
	}
	BrepFace revolve(BrepFace::Revolve2);
	for(uint32_t i = 0; i < 5; i++) revolve.addVertex(Vector3<double>(1.0));
	revolve.setRevolveWrap(2.0);
	EXPECT_EQ(revolve.getWrapMax().y, 2.0);
	EXPECT_EQ(revolve.getWrap().y, 2.0);
	// The limits follow (size - 1) / degree patches: 7 cubic columns give (7 - 1) / 3 = 2 in X,
	// and 4 quadratic rows give (4 - 1) / 2 = 1.5 in Y.
	BrepFace surface(BrepFace::Surface3x2);
	surface.setSurfaceWidth(7), surface.setSurfaceHeight(4);
	EXPECT_EQ(surface.getWrapMax().x, 2.0);
	EXPECT_EQ(surface.getWrapMax().y, 1.5);
}

// The expectations fit this rule: the first point is brought into one period, and each later point
// is shifted by whole periods until it lies within half a period of the point before. Y stays put
// because its period is zero.
TEST(BrepTrim, WrapPcoords) {
	const double pi2 = 2.0 * M_PI;
	V a[2] = {{3.1, 0}, {-3.1, 0}};
	BrepFace::wrap_pcoords(a, 2, V(pi2, 0));
	EXPECT_EQ(a[0].x, 3.1);
	EXPECT_EQ(a[1].x, -3.1 + pi2);
	V b[2] = {{-3.0, 5}, {-2.9, -5}};
	BrepFace::wrap_pcoords(b, 2, V(pi2, 0));
	EXPECT_EQ(b[0].x, -3.0 + pi2);
	EXPECT_EQ(b[1].x, -2.9 + pi2);
	EXPECT_EQ(b[1].y, -5.0);
	// Traced: 7.0 - 2π ≈ 0.72 and 7.5 - 2π ≈ 1.22, but 13.0 - 2π ≈ 6.72 is 5.5 from its neighbour,
	// so it loses a second period to ≈ 0.43. The check matches two separate subtractions.
	V c[3] = {{7.0, 0}, {7.5, 0}, {13.0, 0}};
	BrepFace::wrap_pcoords(c, 3, V(pi2, 0));
	EXPECT_EQ(c[0].x, 7.0 - pi2);
	EXPECT_EQ(c[2].x, 13.0 - pi2 - pi2);
}

TEST(BrepTrim, WrapCurve) {
	BrepFace face(BrepFace::Cylinder);
	// With no curves there is nothing to copy across the seam.
	EXPECT_EQ(face.createWrapCurve(V(1, 0), 0.05), nullptr);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	curve->addLineVertices(V(0.01, 0.5), V(0.3, 0.5), 1e-8);
	// The segment starts at x = 0.01, inside the 0.05 margin of the low X seam, so its copy is the
	// whole segment shifted by the period 1, from 1.01 to 1.3. The copy has no face, and the test
	// deletes it.
	BrepCurve *wrap = face.createWrapCurve(V(1, 0), 0.05);
	ASSERT_NE(wrap, nullptr);
	EXPECT_EQ(wrap->getType(), BrepCurve::Wrap);
	ASSERT_EQ(wrap->getNumVertices(), 2u);
	EXPECT_EQ(wrap->getVertex(0).x, 1.01);
	EXPECT_EQ(wrap->getVertex(1).x, 1.3);
	EXPECT_EQ(wrap->getFace(), nullptr);
	delete wrap;
	EXPECT_EQ(face.createWrapCurve(V(0, 0), 0.05), nullptr);
	// a corner piece near both seams gets the shifted copies in their order
	BrepFace torus(BrepFace::Torus);
	BrepCurve *corner = new BrepCurve(BrepCurve::Inner, &torus);
	// The curve touches low X (0.01), low Y (0.02, 0.03) and high X (0.99), so it gets a copy for
	// each seam and each corner pair it meets.
	corner->addQuadraticVertices(V(0.01, 0.02), V(0.5, 0.9), V(0.99, 0.03), 1e-8);
	wrap = torus.createWrapCurve(V(1, 1), 0.05);
	ASSERT_NE(wrap, nullptr);
	// low x, low y, high x, low x and low y, low y and high x
	ASSERT_EQ(wrap->getNumQuadraticIndices(), 15u);
	EXPECT_EQ(wrap->getVertex(wrap->getQuadraticIndices()[0]).x, 1.01);
	EXPECT_EQ(wrap->getVertex(wrap->getQuadraticIndices()[3]).y, 1.02);
	EXPECT_EQ(wrap->getVertex(wrap->getQuadraticIndices()[6]).x, 0.01 - 1.0);
	delete wrap;
}

TEST(BrepTrim, AreaAndLoopEdits) {
	BrepFace face(BrepFace::Plane);
	const V square[4] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
	BrepCurve *outer = new BrepCurve(BrepCurve::Outer, &face);
	for(uint32_t i = 0; i < 4; i++) outer->addLineVertices(square[i], square[(i + 1) % 4], 1e-8);
	BrepCurve *wrap = new BrepCurve(BrepCurve::Wrap, &face);
	wrap->addLineVertices(V(0, 0), V(1, 0), 1e-8);
	wrap->addLineVertices(V(1, 0), V(1, 1), 1e-8);
	wrap->addLineVertices(V(1, 1), V(0, 0), 1e-8);
	// Counting the wrap triangle would add 0.5, so exactly 4 shows that only the outer 2 × 2
	// square counts.
	EXPECT_DOUBLE_EQ(face.getCurvesArea(), 4.0);
	face.flipWinding();
	EXPECT_DOUBLE_EQ(face.getCurvesArea(), -4.0);
	// A loop already inside one 10-wide period does not move. After vertex 0 is pushed to -20, the
	// next call shifts it by a single period to -10, and the wrap curve stays as it was.
	face.wrapCurves(V(10, 0), 1e-6);
	EXPECT_EQ(outer->getVertex(0).x, 0.0);
	outer->getVertices()[0].x -= 20.0;
	face.wrapCurves(V(10, 0), 1e-6);
	EXPECT_EQ(outer->getVertex(0).x, -10.0);
	EXPECT_EQ(wrap->getVertex(1).x, 1.0);
	face.optimizeCurves(1e-9);
	EXPECT_EQ(outer->getNumVertices(), 5u);
}

TEST(BrepTrim, CutPatchGrid) {
	// two cubic patches in X, one in Y; the cut keeps one patch whose points are those of the original
	BrepFace face(BrepFace::Surface3x3);
	// Seven cubic columns make two patches over X in [0, 2], and four rows make one patch in Y.
	// The loop spans X 0.2 to 0.7, inside the first patch.
	face.setSurfaceWidth(7), face.setSurfaceHeight(4);
	for(uint32_t r = 0; r < 4; r++) {
		for(uint32_t c = 0; c < 7; c++) face.addVertex(Vector3<double>(c, r, std::sin(c * 1.3 + r * 0.7)));
	}
	BrepFace original(face);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	curve->addVertices(V(0.2, 0.0), V(0.7, 1.0));
	curve->addLineIndices(0, 1);
	face.trimSurface(0.0);
	EXPECT_EQ(face.getSurfaceWidth(), 4u);
	EXPECT_EQ(face.getSurfaceHeight(), 4u);
	EXPECT_EQ(face.getNumVertices(), 16u);
	EXPECT_NEAR(curve->getVertex(0).x, 0.0, 1e-15);
	EXPECT_NEAR(curve->getVertex(1).x, 1.0, 1e-15);
	EXPECT_EQ(curve->getVertex(1).y, 1.0);
	for(double s : {0.0, 0.3, 0.9}) {
		for(double y : {0.0, 0.5, 0.999}) {
			Vector3<float> cut = face.getSurfaceVertex(s, y);
			Vector3<float> whole = original.getSurfaceVertex(0.2 + 0.5 * s, y);
			for(unsigned i = 0; i < 3; i++) EXPECT_NEAR(cut[i], whole[i], 1e-5) << s << " " << y;
		}
	}
}

TEST(BrepTrim, CutBothDirections) {
	// three quadratic patches each way, loops inside the middle one with a border
	BrepFace face(BrepFace::Surface2x2);
	face.setSurfaceWidth(7), face.setSurfaceHeight(7);
	for(uint32_t r = 0; r < 7; r++) {
		for(uint32_t c = 0; c < 7; c++) face.addVertex(Vector3<double>(c + 0.1 * r, r, std::cos(c * 0.9 - r * 0.4)));
	}
	BrepFace original(face);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	curve->addVertices(V(1.3, 0.6), V(2.5, 1.8));
	curve->addLineIndices(0, 1);
	// Widened by the 0.1 border, the loop covers X 1.2 to 2.6 and Y 0.5 to 1.9. That touches two
	// quadratic patches each way, giving 2 × 2 + 1 = 5 points.
	face.trimSurface(0.1);
	uint32_t w = face.getSurfaceWidth(), h = face.getSurfaceHeight();
	EXPECT_EQ(w, 5u);
	EXPECT_EQ(h, 5u);
	// every kept curve point evaluates to where it was
	const V before[2] = {{1.3, 0.6}, {2.5, 1.8}};
	for(uint32_t k = 0; k < 2; k++) {
		Vector3<float> cut = face.getSurfaceVertex(curve->getVertex(k).x, curve->getVertex(k).y);
		Vector3<float> whole = original.getSurfaceVertex(before[k].x, before[k].y);
		for(unsigned i = 0; i < 3; i++) EXPECT_NEAR(cut[i], whole[i], 1e-5) << k;
	}
	// a loop over the whole range leaves the grid alone
	BrepFace full(original);
	BrepCurve *all = new BrepCurve(BrepCurve::Outer, &full);
	all->addVertices(V(0, 0), V(3, 3));
	all->addLineIndices(0, 1);
	// A loop over the whole [0, 3] range must leave the grid and its raw vertices equal to the
	// copy.
	full.trimSurface(0.0);
	EXPECT_EQ(full.getSurfaceWidth(), 7u);
	EXPECT_EQ(full.compare(&original, Matrix4x3<double>::identity, 0.0, true), 1);
	EXPECT_EQ(full.getVertices()[10].z, original.getVertices()[10].z);
}

TEST(BrepTrim, LoopsOnTheFarEdgeKeepTheGridFinite) {
	// two cubic patches each way; loops that lie on the grid's last edge, or a little past it, in X or in Y
	struct Case { V a, b; uint32_t width, height; };
	// Parameters run over [0, 2] each way. A loop on the last edge, or just past it, keeps all 7
	// points in that direction and cuts the other direction to one patch. A single far-corner
	// point keeps the whole grid.
	const Case cases[] = {
		{ { 2.0, 0.2 }, { 2.0, 0.8 }, 7, 4 },
		{ { 2.0 + 1e-9, 0.2 }, { 2.5, 0.8 }, 7, 4 },
		{ { 0.2, 2.0 }, { 0.7, 2.0 }, 4, 7 },
		{ { 2.0, 2.0 }, { 2.0, 2.0 }, 7, 7 },
	};
	for(const Case &c : cases) {
		BrepFace face(BrepFace::Surface3x3);
		face.setSurfaceWidth(7), face.setSurfaceHeight(7);
		for(uint32_t r = 0; r < 7; r++) {
			for(uint32_t col = 0; col < 7; col++) face.addVertex(Vector3<double>(col, r, std::sin(col * 1.3 + r * 0.7)));
		}
		BrepFace original(face);
		BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
		curve->addVertices(c.a, c.b);
		curve->addLineIndices(0, 1);
		face.trimSurface(0.0);
		EXPECT_EQ(face.getSurfaceWidth(), c.width) << c.a.x << " " << c.a.y;
		EXPECT_EQ(face.getSurfaceHeight(), c.height) << c.a.x << " " << c.a.y;
		for(const Vector3<double> &v : face.getVertices()) {
			ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << c.a.x << " " << c.a.y;
		}
		// the loop's ends evaluate to where they were
		const V before[2] = { c.a, c.b };
		for(uint32_t k = 0; k < 2; k++) {
			V p = curve->getVertex(k);
			ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << k;
			Vector3<float> cut = face.getSurfaceVertex(p.x, p.y);
			Vector3<float> whole = original.getSurfaceVertex(before[k].x, before[k].y);
			for(unsigned i = 0; i < 3; i++) EXPECT_NEAR(cut[i], whole[i], 1e-5) << c.a.x << " " << c.a.y << " " << k;
		}
	}
}
