// Normal generation: smooth and crease-limited forms, smoothing groups, reuse and errors, and a numpy model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/mesh/MeshGeometry.h"
#include "support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace Velk;

namespace {

// Builds an unplaced geometry named "g" whose position attribute, RGBf32 with three floats per
// point, is attribute 0, indexed by an unnamed Ru16 set of the given type; the caller deletes it.
MeshGeometry *make(const std::vector<float> &points, const std::vector<uint32_t> &corners, MeshIndices::Type type = MeshIndices::Triangle) {
	MeshGeometry *g = new MeshGeometry("g");
	MeshIndices *indices = new MeshIndices(type, FormatRu16, (uint32_t)corners.size());
	for(uint32_t i = 0; i < corners.size(); i++) indices->set(i, corners[i]);
	MeshAttribute *p = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, (uint32_t)points.size() / 3, "p");
	memcpy(p->getData(), points.data(), points.size() * 4);
	g->addAttribute(p, indices);
	return g;
}

// Reads element i at a 12-byte stride, so it only fits RGBf32 attributes.
Vector3<float> element(const MeshAttribute *a, uint32_t i) {
	Vector3<float> v;
	memcpy(&v, a->getData() + (size_t)i * 12, 12);
	return v;
}

// normal at each corner of the position index set
std::vector<Vector3<float>> corner_normals(const MeshGeometry *g, uint32_t normal) {
	// The normal has its own index set, which may differ from the positions'; one entry per corner
	// in that set's order lines the result up with the position corners.
	const MeshAttribute *n = g->getAttribute(normal);
	const MeshIndices *indices = n->getIndices();
	std::vector<Vector3<float>> ret;
	for(uint32_t c = 0; c < indices->getSize(); c++) ret.push_back(element(n, indices->get(c)));
	return ret;
}

void expect_vector(const Vector3<float> &v, float x, float y, float z, float tolerance = 1e-4f) {
	EXPECT_NEAR(v.x, x, tolerance);
	EXPECT_NEAR(v.y, y, tolerance);
	EXPECT_NEAR(v.z, z, tolerance);
}

// Vertex i takes x from bit 0, y from bit 1 and z from bit 2, each -1 or 1: vertex 5 is (1, -1,
// 1).
const std::vector<float> cube_points = { -1, -1, -1, 1, -1, -1, -1, 1, -1, 1, 1, -1, -1, -1, 1, 1, -1, 1, -1, 1, 1, 1, 1, 1 };
// outward faces as quadrilaterals: -z, +z, -y, +y, -x, +x
const std::vector<uint32_t> cube_quads = { 0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5 };

// Each quadrilateral a,b,c,d splits into a,b,c and a,c,d, keeping its winding and giving 6 corners
// per face.
std::vector<uint32_t> to_triangles(const std::vector<uint32_t> &quads) {
	std::vector<uint32_t> ret;
	for(size_t i = 0; i < quads.size(); i += 4) ret.insert(ret.end(), { quads[i], quads[i + 1], quads[i + 2], quads[i], quads[i + 2], quads[i + 3] });
	return ret;
}

// a 7 x 7 grid of bumps, as triangles or quadrilaterals
std::vector<float> bumpy_points(float scale) {
	std::vector<float> points;
	const int w = 7;
	for(int y = 0; y < w; y++) {
		// x is nudged by 0.1 per (x*y)%3 and z follows a sine, so neighbouring faces are not
		// coplanar; the grid has 49 points.
		for(int x = 0; x < w; x++) points.insert(points.end(), { ((float)x + 0.1f * (float)((x * y) % 3)) * scale, (float)y * scale, 0.3f * sinf((float)(x * 3 + y)) * scale });
	}
	return points;
}

// Each cell has corners i, i+1, i+w+1, i+w; as triangles it splits along the diagonal from i to
// i+w+1, 36 cells in all.
std::vector<uint32_t> bumpy_corners(bool triangles) {
	std::vector<uint32_t> corners;
	const uint32_t w = 7;
	for(uint32_t y = 0; y + 1 < w; y++) {
		// The bound stops one short of the row's end, so i+1 stays in the same row.
		for(uint32_t i = y * w; i + 1 < y * w + w; i++) {
			if(triangles) corners.insert(corners.end(), { i, i + 1, i + w + 1, i, i + w + 1, i + w });
			else corners.insert(corners.end(), { i, i + 1, i + w + 1, i + w });
		}
	}
	return corners;
}

} // namespace

// Every form gives (0, 0, 1) at each corner, as attribute 1 after the positions, with four normals
// for the square's four points; angle 0 on a flat quadrilateral still yields four, as no edge
// bends.
TEST(MeshNormals, FlatSquare) {
	const std::vector<float> square = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
	struct Case { MeshIndices::Type type; std::vector<uint32_t> corners; float angle; } cases[] = {
		{ MeshIndices::Triangle, { 0, 1, 2, 0, 2, 3 }, -1.0f },
		{ MeshIndices::Quadrilateral, { 0, 1, 2, 3 }, -1.0f },
		{ MeshIndices::Triangle, { 0, 1, 2, 0, 2, 3 }, 30.0f },
		{ MeshIndices::Quadrilateral, { 0, 1, 2, 3 }, 0.0f },
	};
	for(const Case &c : cases) {
		MeshGeometry *g = make(square, c.corners, c.type);
		uint32_t n = g->createNormals(c.angle, false, ~0u, false);
		ASSERT_EQ(n, 1u);
		const MeshAttribute *normal = g->getAttribute(n);
		EXPECT_EQ(normal->getType(), MeshAttribute::Normal);
		EXPECT_EQ(normal->getFormat(), FormatRGBf32);
		EXPECT_EQ(normal->getName(), "");
		EXPECT_EQ(normal->getSize(), 4u);
		for(const Vector3<float> &v : corner_normals(g, n)) expect_vector(v, 0, 0, 1);
		delete g;
	}
}

// The smooth form (-1) and angles of 180 or 400 keep one normal per vertex, 8 in all; at 30
// degrees every cube edge of 90 degrees is a crease, so each face's four corners get their own, 6
// times 4 is 24. Scaled cubes must give the same counts.
TEST(MeshNormals, Cube) {
	// huge and tiny cubes: squared face normals leave single precision
	struct Case { MeshIndices::Type type; std::vector<uint32_t> corners; float angle; uint32_t distinct; float scale = 1.0f; } cases[] = {
		{ MeshIndices::Quadrilateral, cube_quads, -1.0f, 8 },
		{ MeshIndices::Triangle, to_triangles(cube_quads), -1.0f, 8 },
		{ MeshIndices::Quadrilateral, cube_quads, 30.0f, 24 },
		{ MeshIndices::Triangle, to_triangles(cube_quads), 30.0f, 24 },
		{ MeshIndices::Quadrilateral, cube_quads, 180.0f, 8 },
		{ MeshIndices::Triangle, to_triangles(cube_quads), 400.0f, 8 },
		{ MeshIndices::Triangle, to_triangles(cube_quads), 30.0f, 24, 1e12f },
		{ MeshIndices::Quadrilateral, cube_quads, 30.0f, 24, 1e-18f },
		{ MeshIndices::Triangle, to_triangles(cube_quads), -1.0f, 8, 1e15f },
		{ MeshIndices::Quadrilateral, cube_quads, -1.0f, 8, 1e-21f },
	};
	for(const Case &c : cases) {
		std::vector<float> points = cube_points;
		for(float &v : points) v *= c.scale;
		MeshGeometry *g = make(points, c.corners, c.type);
		uint32_t n = g->createNormals(c.angle);
		ASSERT_NE(n, ~0u);
		const MeshAttribute *normal = g->getAttribute(n);
		EXPECT_EQ(normal->getSize(), c.distinct) << c.angle << " " << c.scale;
		EXPECT_EQ(normal->getIndices()->getSize(), (uint32_t)c.corners.size());
		EXPECT_EQ(normal->getIndices()->getType(), c.type);
		// Only the crease-limited form is expected to build a Ru16 index set of its own.
		if(c.angle >= 0.0f) EXPECT_EQ(normal->getIndices()->getFormat(), FormatRu16);
		std::vector<Vector3<float>> normals = corner_normals(g, n);
		const MeshIndices *positions = g->getAttribute(0u)->getIndices();
		// Corners per face: 6 once to_triangles has split it, 4 as a quadrilateral.
		uint32_t size = (c.type == MeshIndices::Triangle) ? 6 : 4;
		for(uint32_t k = 0; k < normals.size(); k++) {
			Vector3<float> p = element(g->getAttribute(0u), positions->get(k));
			if(c.distinct == 8) {
				// A corner's distance from the centre is scale times the square root of 3, so p /
				// d is its unit direction.
				float d = c.scale * sqrtf(3.0f);
				expect_vector(normals[k], p.x / d, p.y / d, p.z / d, 1e-3f);
			} else {
				// the face's own axis: the component the face's four corners share
				uint32_t face = k / size;
				float axis[3] = { 0, 0, 0 };
				axis[2 - face / 2] = (face & 1) ? 1.0f : -1.0f;
				expect_vector(normals[k], axis[0], axis[1], axis[2]);
			}
		}
		delete g;
	}
}

TEST(MeshNormals, GroupsAndPositionIndices) {
	// two squares folded 90 degrees along the edge x = 0 .. 1 at y = 0
	const std::vector<float> points = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1 };
	const std::vector<uint32_t> quads = { 0, 1, 2, 3, 1, 0, 5, 4 };
	// The first face's normal is +z and the second's +y. Masks 1 and 2 share no bit, so the edge
	// stays sharp; 3 and 2 share bit 2, and all bits set share every one, so the shared corner
	// averages to (0, 0.707, 0.707) even though 180 degrees alone would smooth every edge.
	struct Case { uint32_t mask0, mask1; bool smooth; } cases[] = { { 1, 2, false }, { 3, 2, true }, { ~0u, ~0u, true } };
	for(const Case &c : cases) {
		MeshGeometry *g = make(points, quads, MeshIndices::Quadrilateral);
		MeshIndices *groups = new MeshIndices(MeshIndices::Group, FormatRu32, 2);
		// One mask per face, both written into the two-slot group set.
		groups->set(0, c.mask0, c.mask1);
		g->addIndices(groups);
		uint32_t n = g->createNormals(180.0f);
		std::vector<Vector3<float>> normals = corner_normals(g, n);
		// corner 0 (vertex 0) of the first face lies on the shared edge
		if(c.smooth) expect_vector(normals[0], 0, 0.70710677f, 0.70710677f);
		else expect_vector(normals[0], 0, 0, 1);
		expect_vector(normals[2], 0, 0, 1);
		delete g;
	}
	// equal positions under different vertex numbers keep apart even with equal normals
	MeshGeometry *g = make({ 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0 }, { 0, 1, 2, 0, 4, 3 });
	uint32_t n = g->createNormals(45.0f);
	// Vertices 2 and 4 sit at the same point (1, 1, 0) but must keep separate normals, so five
	// normals remain.
	EXPECT_EQ(g->getAttribute(n)->getSize(), 5u);
	delete g;
}

TEST(MeshNormals, DegenerateAndUnused) {
	// vertex 3 is used only by a zero-area triangle, vertex 4 by nothing
	MeshGeometry *g = make({ 0, 0, 0, 1, 0, 0, 0, 1, 0, 2, 2, 2, 5, 5, 5 }, { 0, 1, 2, 3, 3, 3 });
	uint32_t n = g->createNormals();
	const MeshAttribute *normal = g->getAttribute(n);
	ASSERT_EQ(normal->getSize(), 5u);
	expect_vector(element(normal, 0), 0, 0, 1);
	// Zero-area and unused vertices get an exact zero normal, checked with no tolerance.
	expect_vector(element(normal, 3), 0, 0, 0, 0.0f);
	expect_vector(element(normal, 4), 0, 0, 0, 0.0f);
	// a corner naming a missing vertex drops its triangle instead of writing past the normals
	MeshGeometry *bad = make({ 0, 0, 0, 1, 0, 0, 0, 1, 0 }, { 0, 1, 2, 0, 1, 9 });
	n = bad->createNormals();
	ASSERT_NE(n, ~0u);
	expect_vector(element(bad->getAttribute(n), 0), 0, 0, 1);
	// The crease-limited form must drop the same triangle.
	n = bad->createNormals(30.0f, true);
	ASSERT_NE(n, ~0u);
	expect_vector(corner_normals(bad, n)[0], 0, 0, 1);
	delete bad;
	delete g;
}

TEST(MeshNormals, QuadrilateralsWithACollapsedEdge) {
	// a unit sphere of quadrilaterals whose pole rows name the pole vertex twice (first and second corner): every
	// vertex gets the sphere's normal, its position, the poles included
	const uint32_t rings = 8, segments = 12;
	// 8 rings and 12 segments give 1 + 7 times 12 + 1 = 86 points, the north pole first.
	std::vector<float> points = { 0, 0, 1 };
	for(uint32_t i = 1; i < rings; i++) {
		for(uint32_t j = 0; j < segments; j++) {
			float t = 3.14159265f * (float)i / rings, f = 6.28318531f * (float)j / segments;
			points.insert(points.end(), { sinf(t) * cosf(f), sinf(t) * sinf(f), cosf(t) });
		}
	}
	points.insert(points.end(), { 0, 0, -1 });
	// The south pole is the last point, 1 + 7 times 12 = 85.
	const uint32_t south = 1 + (rings - 1) * segments;
	// Rings 0 and 8 collapse to the poles, and j % segments reuses column 0 for j = 12 to close
	// the seam.
	auto vertex = [&](uint32_t i, uint32_t j) { return (i == 0) ? 0 : (i == rings) ? south : 1 + (i - 1) * segments + j % segments; };
	std::vector<uint32_t> quads;
	for(uint32_t i = 0; i < rings; i++) {
		for(uint32_t j = 0; j < segments; j++) {
			uint32_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
			// the same outward quadrilateral, turned so that its collapsed edge comes first
			if(i == 0) quads.insert(quads.end(), { d, a, b, c });
			else if(i == rings - 1) quads.insert(quads.end(), { b, c, d, a });
			else quads.insert(quads.end(), { a, b, c, d });
		}
	}
	for(float angle : { -1.0f, 60.0f }) {
		MeshGeometry *g = make(points, quads, MeshIndices::Quadrilateral);
		uint32_t n = g->createNormals(angle);
		ASSERT_NE(n, ~0u);
		const MeshAttribute *normal = g->getAttribute(n);
		const MeshIndices *normal_set = normal->getIndices();
		for(uint32_t c = 0; c < quads.size(); c++) {
			Vector3<float> v = element(normal, normal_set->get(c));
			const float *p = &points[quads[c] * 3];
			// A dot product above 0.98 keeps each normal within about 11.5 degrees of its vertex's
			// outward direction on the unit sphere.
			EXPECT_GT(v.x * p[0] + v.y * p[1] + v.z * p[2], 0.98f) << "angle " << angle << " corner " << c << " vertex " << quads[c];
		}
		delete g;
	}
}

TEST(MeshNormals, ReuseKeepAndForce) {
	MeshGeometry *g = make(cube_points, cube_quads, MeshIndices::Quadrilateral);
	uint32_t n = g->createNormals(30.0f);
	// Asking again with the same angle, or with no argument, returns the existing normal instead
	// of adding one; the crease form's own index set makes two sets in all.
	EXPECT_EQ(g->createNormals(30.0f), n);
	EXPECT_EQ(g->createNormals(), n);
	EXPECT_EQ(g->getNumIndices(), 2u);
	// force replaces the normal and drops its own index set
	uint32_t forced = g->createNormals(true);
	EXPECT_EQ(g->getNumAttributes(MeshAttribute::Normal), 1u);
	EXPECT_EQ(g->getNumIndices(), 1u);
	// The forced normal shares the positions' index set.
	EXPECT_EQ(g->getAttribute(forced)->getIndices(), g->getAttribute(0u)->getIndices());
	// With the last argument set, a new normal is added beside the existing one.
	uint32_t kept = g->createNormals(30.0f, false, ~0u, true);
	EXPECT_NE(kept, forced);
	EXPECT_EQ(g->getNumAttributes(MeshAttribute::Normal), 2u);
	delete g;
}

TEST(MeshNormals, UnpacksBasis) {
	MeshGeometry *g = make({ 0, 0, 0, 1, 0, 0, 0, 1, 0 }, { 0, 1, 2 });
	// Each basis element is 16 bytes, read as eight 16-bit values.
	MeshAttribute *basis = new MeshAttribute(MeshAttribute::Basis, FormatRGBAu32, 3, "b");
	const uint16_t element_bits[8] = { 0, 0, 0x3c00, 0, 0x3c00, 0, 0, 0x3c00 };
	for(uint32_t i = 0; i < 3; i++) memcpy(basis->getData() + i * 16, element_bits, 16);
	g->addAttribute(basis, g->getAttribute(0u)->getIndices());
	uint32_t n = g->createNormals();
	// The test expects the basis slot 2 to become a Tangent from its last eight bytes and a new
	// slot 3 to hold the Normal from its first eight, in RGBAf16 with the basis name; only element
	// 0 is compared.
	ASSERT_EQ(n, 3u);
	EXPECT_EQ(g->getAttribute(2u)->getType(), MeshAttribute::Tangent);
	EXPECT_EQ(g->getAttribute(3u)->getType(), MeshAttribute::Normal);
	EXPECT_EQ(g->getAttribute(3u)->getFormat(), FormatRGBAf16);
	EXPECT_EQ(g->getAttribute(3u)->getName(), "b");
	EXPECT_EQ(memcmp(g->getAttribute(3u)->getData(), element_bits, 8), 0);
	EXPECT_EQ(memcmp(g->getAttribute(2u)->getData(), element_bits + 4, 8), 0);
	delete g;
}

TEST(MeshNormals, Errors) {
	// Each failure must return ~0u in both forms, end the log with its message and leave the
	// geometry's two attributes as they were. The cases: no Position attribute, attribute index 7
	// where none exists, null position indices, Line indices and RGBAu4n positions.
	struct Case { const char *what, *message; } cases[] = {
		{ "none", "MeshGeometry::createNormals(): can't find position attribute\n" },
		{ "range", "MeshGeometry::createNormals(): can't find position attribute\n" },
		{ "direct", "MeshGeometry::createNormals(): position indices is null\n" },
		{ "line", "MeshGeometry::createNormals(): unsupported position indices type Line\n" },
		{ "format", "MeshGeometry::createNormals(): unsupported position attribute format RGBAu4n\n" },
	};
	for(const Case &c : cases) {
		for(float angle : { -1.0f, 30.0f }) {
			std::string w = c.what;
			MeshGeometry g;
			MeshIndices *indices = new MeshIndices(w == "line" ? MeshIndices::Line : MeshIndices::Triangle, FormatRu16, 3);
			MeshAttribute *p = new MeshAttribute(w == "none" ? MeshAttribute::TexCoord : MeshAttribute::Position, w == "format" ? FormatRGBAu4n : FormatRGBf32, 3, "p");
			g.addAttribute(p, w == "direct" ? nullptr : indices);
			// The direct case never hands this set to the geometry, so the test deletes it itself.
			if(w == "direct") delete indices;
			MeshAttribute *old = new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, 3, "n");
			// An earlier normal on the positions' index set, which a failed call must keep even
			// with the second argument set.
			g.addAttribute(old, p->getIndices());
			VelkTest::LogCapture log;
			EXPECT_EQ(g.createNormals(angle, true, w == "range" ? 7u : ~0u), ~0u) << c.what;
			// Earlier messages may be logged too; only the last one is matched.
			ASSERT_GE(log.messages.size(), 1u) << c.what;
			EXPECT_EQ(log.messages.back().second, c.message);
			EXPECT_EQ(g.getNumAttributes(), 2u);
		}
	}
}

// The model sums, at each corner, the face's unnormalised cross product weighted by the corner's
// angle (arc cosine of the clipped normalised dot product), then normalises each vertex sum; the
// default smooth form must match it within 2e-3.
TEST(MeshNormals, SmoothFormAgainstNumpy) {
	// a bumpy grid at unit, huge and tiny sizes, where squared lengths leave single precision; the model uses
	// double precision, exact square roots and arc cosines
	for(float scale : { 1.0f, 1e12f, 1e15f, 1e-18f, 1e-21f, 1e-30f, 1e-20f, 1e19f, 2e19f, 1e30f }) {
		SCOPED_TRACE(scale);
		std::vector<float> points;
		std::vector<uint32_t> corners;
		const int w = 7;
		for(int y = 0; y < w; y++) {
			for(int x = 0; x < w; x++) points.insert(points.end(), { ((float)x + 0.1f * (float)((x * y) % 3)) * scale, (float)y * scale, 0.3f * sinf((float)(x * 3 + y)) * scale });
		}
		for(int y = 0; y + 1 < w; y++) {
			for(int x = 0; x + 1 < w; x++) {
				uint32_t i = (uint32_t)(y * w + x);
				corners.insert(corners.end(), { i, i + 1, i + w + 1, i, i + w + 1, i + w });
			}
		}
		MeshGeometry *g = make(points, corners);
		uint32_t n = g->createNormals();
		std::ostringstream input;
		// Nine significant digits are enough to give back the exact float, so the model sees the
		// same coordinates.
		input.precision(9);
		for(float v : points) input << v << " ";
		input << "\n";
		for(uint32_t c : corners) input << c << " ";
		input << "\n";
		VelkTest::CommandResult r = VelkTest::runPython(R"(
import sys, numpy as np
lines = sys.stdin.read().split("\n")
p = np.array(lines[0].split(), dtype=np.float64).reshape(-1, 3)
c = np.array(lines[1].split(), dtype=np.int64).reshape(-1, 3)
acc = np.zeros_like(p)
for t in c:
    a, b, d = p[t[0]], p[t[1]], p[t[2]]
    n = np.cross(b - a, d - a)
    for k in range(3):
        u = p[t[(k + 1) % 3]] - p[t[k]]
        v = p[t[(k + 2) % 3]] - p[t[k]]
        l = np.linalg.norm(u) * np.linalg.norm(v)
        if l > 0:
            acc[t[k]] += n * np.arccos(np.clip(np.dot(u, v) / l, -1, 1))
acc /= np.linalg.norm(acc, axis=1)[:, None]
print(" ".join("%.7f" % v for v in acc.flatten()))
	)", {}, input.str());
		// A non-zero status, such as Python or numpy being unavailable, fails the test with its
		// error output.
		ASSERT_EQ(r.status, 0) << r.err;
		std::istringstream out(r.out);
		const MeshAttribute *normal = g->getAttribute(n);
		// Normal i is compared with vertex i of the model, so the smooth form is expected to hold
		// one normal per position, in position order.
		for(uint32_t i = 0; i < normal->getSize(); i++) {
			float x, y, z;
			out >> x >> y >> z;
			expect_vector(element(normal, i), x, y, z, 2e-3f);
		}
		delete g;
	}
}

TEST(MeshNormals, EveryScaleGivesTheNormalsOfScaleOne) {
	// face normals, their sums and the crease test of huge and tiny meshes leave single precision: a square scaled
	// by 2e19 got NaN normals, by 1e-30 zero ones; every finite mesh gives the normals of the same mesh at scale 1
	const std::vector<float> square = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
	// This local struct named Mesh hides Velk::Mesh inside this test.
	struct Mesh { const char *what; std::vector<float> points; std::vector<uint32_t> corners; MeshIndices::Type type; } meshes[] = {
		{ "square", square, { 0, 1, 2, 0, 2, 3 }, MeshIndices::Triangle },
		{ "square quad", square, { 0, 1, 2, 3 }, MeshIndices::Quadrilateral },
		{ "cube", cube_points, to_triangles(cube_quads), MeshIndices::Triangle },
		{ "cube quads", cube_points, cube_quads, MeshIndices::Quadrilateral },
		{ "bumps", bumpy_points(1.0f), bumpy_corners(true), MeshIndices::Triangle },
		{ "bump quads", bumpy_points(1.0f), bumpy_corners(false), MeshIndices::Quadrilateral },
	};
	for(const Mesh &mesh : meshes) {
		for(float angle : { -1.0f, 30.0f, 180.0f }) {
			// The reference normals and count come from the same mesh at scale 1 with the same
			// angle.
			MeshGeometry *unit = make(mesh.points, mesh.corners, mesh.type);
			uint32_t n = unit->createNormals(angle);
			ASSERT_NE(n, ~0u);
			const std::vector<Vector3<float>> expected = corner_normals(unit, n);
			const uint32_t distinct = unit->getAttribute(n)->getSize();
			delete unit;
			for(float scale : { 1e-30f, 1e-20f, 1e-8f, 1e8f, 1e19f, 2e19f, 1e30f, 3e38f }) {
				std::ostringstream what;
				what << mesh.what << ", angle " << angle << ", scale " << scale;
				SCOPED_TRACE(what.str());
				std::vector<float> points = mesh.points;
				bool finite = true;
				// Scales are applied in place; a mesh with any coordinate overflowing, such as the
				// bumps at 3e38, is skipped.
				for(float &v : points) finite &= std::isfinite(v *= scale);
				if(!finite) continue;
				MeshGeometry *g = make(points, mesh.corners, mesh.type);
				n = g->createNormals(angle);
				ASSERT_NE(n, ~0u);
				EXPECT_EQ(g->getAttribute(n)->getSize(), distinct);
				std::vector<Vector3<float>> normals = corner_normals(g, n);
				// Each corner must match the scale-1 normal within 2e-5, with the same number of
				// distinct normals.
				for(size_t k = 0; k < normals.size(); k++) expect_vector(normals[k], expected[k].x, expected[k].y, expected[k].z, 2e-5f);
				delete g;
			}
		}
	}
}
