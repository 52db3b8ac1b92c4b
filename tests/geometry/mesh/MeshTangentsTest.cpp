// Tangent frames from texture coordinates or normals, their quantisation and handedness, and basis packing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/mesh/MeshGeometry.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// a unit quad in the xy plane, as one quadrilateral or two triangles, with normal (0, 0, 1) through the position set
struct Quad {
	MeshGeometry geometry;
	MeshIndices *set;
	Quad(bool triangles, int texcoords, bool direct_normal = false) {
		const float p[] = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
		set = triangles ? new MeshIndices(MeshIndices::Triangle, FormatRu16, 6) : new MeshIndices(MeshIndices::Quadrilateral, FormatRu16, 4);
		if(triangles) for(uint32_t i = 0; i < 6; i++) set->set(i, (uint32_t[]) { 0, 1, 2, 0, 2, 3 }[i]);
		else for(uint32_t i = 0; i < 4; i++) set->set(i, i);
		MeshAttribute *positions = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 4, 0u);
		positions->setData(p);
		geometry.addAttribute(positions, set);
		uint32_t corners = set->getSize();
		MeshAttribute *normals = new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, direct_normal ? corners : 4, 0u);
		std::vector<float> n;
		for(uint32_t i = 0; i < normals->getSize(); i++) n.insert(n.end(), { 0, 0, 1 });
		normals->setData(n.data());
		geometry.addAttribute(normals, direct_normal ? nullptr : set);
		if(texcoords != 0) {
			// u = x, v = y, or v = -y when mirrored
			float t[8];
			for(int v = 0; v < 4; v++) t[v * 2] = p[v * 3], t[v * 2 + 1] = p[v * 3 + 1] * (float)texcoords;
			MeshAttribute *uv = new MeshAttribute(MeshAttribute::TexCoord, FormatRGf32, 4, 0u);
			uv->setData(t);
			geometry.addAttribute(uv, set);
		}
	}
	std::vector<Vector4<float>> tangents(uint32_t position) const {
		const MeshAttribute *t = geometry.getAttribute(position);
		const Vector4<float> *v = reinterpret_cast<const Vector4<float>*>(t->getData());
		return std::vector<Vector4<float>>(v, v + t->getSize());
	}
};

// a 6 x 6 grid of vertices, flat in the xy plane with u = x and v = y, or bumpy with a sheared map whose
// texture-space area differs from face to face, v mirrored when asked; its normals are those of the grid at scale 1
struct Grid {
	MeshGeometry geometry;
	Grid(bool triangles, bool bumpy, bool mirrored, float position_scale, float uv_scale) {
		const uint32_t w = 6;
		std::vector<float> p, t;
		for(uint32_t y = 0; y < w; y++) {
			for(uint32_t x = 0; x < w; x++) {
				float fx = (float)x, fy = (float)y;
				p.insert(p.end(), { fx, fy, bumpy ? 0.3f * sinf(fx * 3.0f + fy) : 0.0f });
				if(bumpy) t.insert(t.end(), { fx * 0.8f + fy * 0.3f + 0.05f * sinf(fx * fy), fy * 0.9f - fx * 0.2f });
				else t.insert(t.end(), { fx, fy });
			}
		}
		MeshIndices *set = new MeshIndices(triangles ? MeshIndices::Triangle : MeshIndices::Quadrilateral, FormatRu16, (w - 1) * (w - 1) * (triangles ? 6 : 4));
		uint32_t c = 0;
		for(uint32_t y = 0; y + 1 < w; y++) {
			for(uint32_t i = y * w; i + 1 < y * w + w; i++) {
				if(triangles) for(uint32_t k : { i, i + 1, i + w + 1, i, i + w + 1, i + w }) set->set(c++, k);
				else for(uint32_t k : { i, i + 1, i + w + 1, i + w }) set->set(c++, k);
			}
		}
		MeshAttribute *positions = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, w * w, 0u);
		positions->setData(p.data());
		geometry.addAttribute(positions, set);
		geometry.createNormals();
		for(float &v : p) v *= position_scale;
		positions->setData(p.data());
		for(float &v : t) v *= uv_scale;
		for(size_t i = 1; mirrored && i < t.size(); i += 2) t[i] = -t[i];
		MeshAttribute *uv = new MeshAttribute(MeshAttribute::TexCoord, FormatRGf32, w * w, 0u);
		uv->setData(t.data());
		geometry.addAttribute(uv, set);
	}
	std::vector<Vector4<float>> tangents() {
		uint32_t position = geometry.createTangents();
		if(position == ~0u) return {};
		const MeshAttribute *t = geometry.getAttribute(position);
		const Vector4<float> *v = reinterpret_cast<const Vector4<float>*>(t->getData());
		return std::vector<Vector4<float>>(v, v + t->getSize());
	}
};

float q(float x) { return (float)(int32_t)(x * 16383.0f) * 6.103888e-05f; }

} // namespace

TEST(MeshTangents, PlanarQuadFrames) {
	struct Case { const char *what; bool triangles; int texcoords; bool direct; Vector4<float> expected; };
	const Case cases[] = {
		{ "quad with texcoords", false, 1, false, { q(1), 0, 0, 1 } },
		{ "quad mirrored v", false, -1, false, { q(1), 0, 0, -1 } },
		{ "quad from normals", false, 0, false, { 0, q(-1), 0, 1 } },
		{ "triangles with texcoords", true, 1, false, { q(1), 0, 0, 1 } },
		{ "triangles mirrored v", true, -1, false, { q(1), 0, 0, -1 } },
		{ "triangles from normals", true, 0, false, { 0, q(-1), 0, 1 } },
		{ "triangles, direct normals", true, 1, true, { q(1), 0, 0, 1 } },
	};
	for(const Case &c : cases) {
		Quad quad(c.triangles, c.texcoords, c.direct);
		uint32_t t = quad.geometry.createTangents();
		ASSERT_NE(t, ~0u) << c.what;
		const MeshAttribute *attribute = quad.geometry.getAttribute(t);
		EXPECT_EQ(attribute->getType(), MeshAttribute::Tangent);
		EXPECT_EQ(attribute->getFormat(), FormatRGBAf32);
		EXPECT_EQ(attribute->getIndices(), nullptr);
		EXPECT_EQ(attribute->getSize(), quad.set->getSize()) << c.what;
		for(const Vector4<float> &v : quad.tangents(t)) {
			// the estimated normalisation may leave a unit component one quantisation step short
			for(int i = 0; i < 4; i++) EXPECT_NEAR(v[i], c.expected[i], 6.2e-5f) << c.what << " component " << i;
		}
	}
	EXPECT_EQ(q(0.99999f), 16382.0f * 6.103888e-05f);
	EXPECT_EQ(q(-0.5f), -8191.0f * 6.103888e-05f);
}

TEST(MeshTangents, CollinearTexcoordsFallBackToTheNormal) {
	Quad quad(true, 1);
	float t[8] = { 0, 0, 1, 1, 2, 2, 3, 3 };
	quad.geometry.getAttribute(2)->setData(t);
	VelkTest::LogCapture log;
	uint32_t position = quad.geometry.createTangents();
	ASSERT_NE(position, ~0u);
	EXPECT_TRUE(log.messages.empty());
	for(const Vector4<float> &v : quad.tangents(position)) EXPECT_NEAR(v.y, q(-1), 6.2e-5f);
}

// Frames beyond single precision or not numbers still give every corner a defined tangent, never an integer made
// from a NaN: the tangent of its frame where double precision finds it, zero for a normal without a direction.
TEST(MeshTangents, HugeAndNanFramesGiveDefinedTangents) {
	const float nan = std::numeric_limits<float>::quiet_NaN();
	struct Case { const char *what; float normal_z[4]; float uv_scale; };
	const Case cases[] = {
		{ "one NaN normal", { 1, 1, nan, 1 }, 1 },
		{ "normals of length 1e10", { 1e10f, 1e10f, 1e10f, 1e10f }, 1 },
		{ "texture coordinates spanning 1e10", { 1, 1, 1, 1 }, 1e10f },
	};
	for(const Case &c : cases) {
		for(bool triangles : { false, true }) {
			SCOPED_TRACE(std::string(c.what) + (triangles ? ", triangles" : ", quad"));
			Quad quad(triangles, 1);
			std::vector<float> n;
			for(float z : c.normal_z) n.insert(n.end(), { 0, 0, z });
			quad.geometry.getAttribute(1)->setData(n.data());
			float t[8] = { 0, 0, c.uv_scale, 0, c.uv_scale, c.uv_scale, 0, c.uv_scale };
			quad.geometry.getAttribute(2)->setData(t);
			VelkTest::LogCapture log;
			uint32_t position = quad.geometry.createTangents();
			ASSERT_NE(position, ~0u);
			EXPECT_TRUE(log.messages.empty()) << log.text;
			std::vector<Vector4<float>> tangents = quad.tangents(position);
			for(uint32_t k = 0; k < tangents.size(); k++) {
				const Vector4<float> &v = tangents[k];
				bool direction = !std::isnan(c.normal_z[quad.set->get(k)]);
				EXPECT_NEAR(v.x, direction ? q(1) : 0.0f, 6.2e-5f) << "corner " << k;
				EXPECT_EQ(v.y, 0.0f) << "corner " << k;
				EXPECT_EQ(v.z, 0.0f) << "corner " << k;
				EXPECT_TRUE(v.w == 1.0f || v.w == -1.0f) << "corner " << k;
			}
		}
	}
}

TEST(MeshTangents, RepeatForceAndKeep) {
	Quad quad(false, 1);
	uint32_t first = quad.geometry.createTangents();
	EXPECT_EQ(quad.geometry.createTangents(), first);
	uint32_t count = quad.geometry.getNumAttributes();
	quad.geometry.createTangents(true);
	EXPECT_EQ(quad.geometry.getNumAttributes(), count);
	EXPECT_EQ(quad.geometry.getNumAttributes(MeshAttribute::Tangent), 1u);
	quad.geometry.createTangents(true, ~0u, ~0u, ~0u, true);
	EXPECT_EQ(quad.geometry.getNumAttributes(MeshAttribute::Tangent), 2u);
}

TEST(MeshTangents, Errors) {
	struct Case { const char *what; int setup; const char *message; };
	const Case cases[] = {
		{ "no position", 0, "MeshGeometry::createTangents(): can't find position attribute\n" },
		{ "no position set", 1, "MeshGeometry::createTangents(): position indices is null\n" },
		{ "line set", 2, "MeshGeometry::createTangents(): unsupported position indices type Line\n" },
		{ "texcoord format", 3, "MeshGeometry::createTangents(): unsupported texcoord attribute format RGBf21\n" },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry;
		const float p[] = { 0, 0, 0, 1, 0, 0, 1, 1, 0 };
		MeshIndices *set = new MeshIndices(c.setup == 2 ? MeshIndices::Line : MeshIndices::Triangle, FormatRu16, c.setup == 2 ? 2 : 3);
		for(uint32_t i = 0; i < set->getSize(); i++) set->set(i, i);
		geometry.addIndices(set);
		if(c.setup != 0) {
			MeshAttribute *positions = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 3, 0u);
			positions->setData(p);
			geometry.addAttribute(positions, c.setup == 1 ? nullptr : set);
			MeshAttribute *normals = new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, 3, 0u);
			normals->setData(p);
			geometry.addAttribute(normals, set);
		}
		if(c.setup == 3) geometry.addAttribute(new MeshAttribute(MeshAttribute::TexCoord, FormatRGBf21, 3, 0u), set);
		uint32_t count = geometry.getNumAttributes();
		VelkTest::LogCapture log;
		EXPECT_EQ(geometry.createTangents(), ~0u) << c.what;
		ASSERT_FALSE(log.messages.empty()) << c.what;
		EXPECT_EQ(log.messages.back().second, c.message) << c.what;
		EXPECT_EQ(geometry.getNumAttributes(), count) << c.what;
	}
}

TEST(MeshTangents, BasisPacksNormalAndTangent) {
	Quad quad(false, 1);
	uint32_t basis = quad.geometry.createBasis();
	ASSERT_NE(basis, ~0u);
	const MeshAttribute *attribute = quad.geometry.getAttribute(basis);
	EXPECT_EQ(attribute->getType(), MeshAttribute::Basis);
	EXPECT_EQ(attribute->getFormat(), FormatRGBAu32);
	// the tangent is direct and the normal indexed, so the basis is direct
	EXPECT_EQ(attribute->getIndices(), nullptr);
	EXPECT_EQ(attribute->getSize(), 4u);
	EXPECT_EQ(quad.geometry.createBasis(), basis);
	// a fresh geometry whose basis is its only frame gets the tangent back from it
	MeshGeometry copy(&quad.geometry);
	for(MeshAttribute::Type type : { MeshAttribute::Tangent, MeshAttribute::Normal }) {
		MeshAttribute *attribute = copy.getAttribute(type);
		copy.removeAttribute(attribute);
		delete attribute;
	}
	uint32_t t = copy.createTangents();
	ASSERT_NE(t, ~0u);
	EXPECT_EQ(copy.getAttribute(t)->getFormat(), FormatRGBAf16);
	EXPECT_TRUE(copy.hasAttribute(MeshAttribute::Normal));
}

TEST(MeshTangents, AxisFlipsKeepTheFramesOfTheFlippedMesh) {
	// flipping a mesh with its tangents and basis gives the frames made on the flipped mesh: a reflection (one axis
	// negated, or two exchanged) also turns the handedness over, which the winding flip goes with
	struct Case { uint32_t a, b, c; bool reflection; };
	const Case cases[] = { { 1, 1, 1, true }, { 0, 1, ~0u, true }, { 0, 2, 1, false } };
	for(bool triangles : { true, false }) {
		for(const Case &c : cases) {
			Grid before(triangles, true, false, 1.0f, 1.0f), after(triangles, true, false, 1.0f, 1.0f);
			uint32_t t = before.geometry.createTangents(), b = before.geometry.createBasis();
			ASSERT_NE(t, ~0u);
			ASSERT_NE(b, ~0u);
			for(MeshGeometry *g : { &before.geometry, &after.geometry }) {
				g->flipAxes(c.a, c.b, c.c);
				if(c.reflection) g->flipWinding();
			}
			uint32_t t2 = after.geometry.createTangents(), b2 = after.geometry.createBasis();
			ASSERT_NE(t2, ~0u);
			ASSERT_NE(b2, ~0u);
			const MeshAttribute *flipped = before.geometry.getAttribute(t), *made = after.geometry.getAttribute(t2);
			ASSERT_EQ(flipped->getSize(), made->getSize());
			for(uint32_t i = 0; i < made->getSize(); i++) {
				const float *u = reinterpret_cast<const float*>(flipped->getData()) + i * 4, *v = reinterpret_cast<const float*>(made->getData()) + i * 4;
				// a winding flip makes other corners a quadrilateral's first three, which span its frame: triangles only
				for(uint32_t k = 0; triangles && k < 3; k++) EXPECT_NEAR(u[k], v[k], 2e-4f) << c.a << c.b << c.c << " corner " << i;
				EXPECT_EQ(u[3], v[3]) << triangles << " " << c.a << c.b << c.c << " corner " << i;
			}
			// the basis keeps the tangent's handedness in the last half float of each element
			const MeshAttribute *packed = before.geometry.getAttribute(b), *repacked = after.geometry.getAttribute(b2);
			ASSERT_EQ(packed->getSize(), repacked->getSize());
			for(uint32_t i = 0; i < packed->getSize(); i++) {
				EXPECT_EQ(packed->getData()[i * 16 + 15] & 0x80, repacked->getData()[i * 16 + 15] & 0x80) << triangles << " " << c.a << c.b << c.c << " element " << i;
			}
		}
	}
}

TEST(MeshTangents, EveryScaleGivesTheTangentsOfScaleOne) {
	// edge and texture deltas, their products and the determinant of huge or tiny meshes leave single precision:
	// a flat grid scaled by 1e20 or 1e-20 got (0, -1, 0) for (1, 0, 0); every finite mesh gives the tangents of
	// the same mesh at scale 1
	struct Scaling { const char *what; int positions, texcoords; } scalings[] = {
		{ "positions", 1, 0 }, { "texcoords", 0, 1 }, { "both", 1, 1 }, { "opposite", 1, -1 },
	};
	for(bool triangles : { true, false }) {
		for(int shape = 0; shape < 3; shape++) {
			const bool bumpy = (shape == 1), mirrored = (shape == 2);
			Grid unit(triangles, bumpy, mirrored, 1.0f, 1.0f);
			const std::vector<Vector4<float>> expected = unit.tangents();
			ASSERT_FALSE(expected.empty());
			if(!bumpy) {
				for(const Vector4<float> &v : expected) EXPECT_TRUE(std::fabs(v.x - q(1)) <= 6.2e-5f && v.y == 0.0f && v.z == 0.0f && v.w == (mirrored ? -1.0f : 1.0f));
			}
			for(const Scaling &scaling : scalings) {
				for(float scale : { 1e-30f, 1e-20f, 1e-15f, 1e-10f, 1e-8f, 1e8f, 1e10f, 1e15f, 1e19f, 2e19f, 1e20f, 1e30f }) {
					std::ostringstream what;
					what << (bumpy ? "bumpy " : mirrored ? "mirrored " : "flat ") << (triangles ? "triangles" : "quads") << ", " << scaling.what << " scaled by " << scale;
					SCOPED_TRACE(what.str());
					auto factor = [scale](int power) { return (power == 0) ? 1.0f : (power > 0) ? scale : 1.0f / scale; };
					Grid grid(triangles, bumpy, mirrored, factor(scaling.positions), factor(scaling.texcoords));
					VelkTest::LogCapture log;
					std::vector<Vector4<float>> tangents = grid.tangents();
					EXPECT_TRUE(log.messages.empty()) << log.text;
					ASSERT_EQ(tangents.size(), expected.size());
					for(size_t k = 0; k < tangents.size(); k++) {
						// a few quantisation steps: the scaled mesh is rounded to floats again
						for(int i = 0; i < 3; i++) EXPECT_NEAR(tangents[k][i], expected[k][i], 2e-4f) << "corner " << k << " component " << i;
						EXPECT_EQ(tangents[k].w, expected[k].w) << "corner " << k;
					}
				}
			}
		}
	}
}

TEST(MeshTangents, IncompleteLastQuadrilateral) {
	// the last quadrilateral has three corners: they take its frame, and nothing is written past the arrays (the
	// frame arrays leave their inline room here, so a write past them reaches the heap)
	MeshGeometry geometry;
	const uint32_t quads = 1100, corners = quads * 4 + 3;
	MeshIndices *set = new MeshIndices(MeshIndices::Quadrilateral, FormatRu16, corners);
	for(uint32_t i = 0; i < corners; i++) set->set(i, i % 4);
	const float p[] = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0 };
	MeshAttribute *positions = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 4, 0u);
	positions->setData(p);
	geometry.addAttribute(positions, set);
	uint32_t position = geometry.createTangents();
	ASSERT_NE(position, ~0u);
	const MeshAttribute *attribute = geometry.getAttribute(position);
	ASSERT_EQ(attribute->getSize(), corners);
	const Vector4<float> *t = reinterpret_cast<const Vector4<float>*>(attribute->getData());
	for(uint32_t c : { 0u, corners - 4, corners - 3, corners - 1 }) {
		EXPECT_EQ(t[c].x, 0.0f) << "corner " << c;
		EXPECT_NEAR(t[c].y, q(-1), 6.2e-5f) << "corner " << c;
		EXPECT_EQ(t[c].z, 0.0f) << "corner " << c;
	}
}
