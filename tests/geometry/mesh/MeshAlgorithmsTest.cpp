// Whole-mesh algorithms over a small mesh, and the packing of attribute pairs in a geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshMaterial.h"
#include "geometry/mesh/MeshNode.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

MeshAttribute *make_attribute(MeshAttribute::Type type, Format format, uint32_t index, const std::vector<float> &values, uint32_t components) {
	// The element count is values over components, so 24 floats of 3 components give 8 positions.
	MeshAttribute *ret = new MeshAttribute(type, format, (uint32_t)values.size() / components, index);
	ret->setData(values.data());
	return ret;
}

MeshAttribute *make_colors(uint32_t index, uint32_t size) {
	MeshAttribute *ret = new MeshAttribute(MeshAttribute::Color, FormatRGBAu8n, size, index);
	// Byte i of attribute k is k * 64 + i, so three RGBA elements hold 0..11, 64..75 and so on.
	// Any swap between sources then shows in the byte comparisons.
	for(uint32_t i = 0; i < size * 4; i++) ret->getData()[i] = (unsigned char)(index * 64 + i);
	return ret;
}

std::vector<unsigned char> bytes(const MeshAttribute *a) {
	// Copies size × stride raw bytes, so data can be compared exactly before and after packing.
	return std::vector<unsigned char>(a->getData(), a->getData() + (size_t)a->getSize() * a->getStride());
}

// A unit cube of quadrilaterals whose positions and two texture coordinate sets share one index set.
MeshGeometry *make_cube(Mesh *mesh, const char *name) {
	// The eight unit-cube corners, indexed as x + 2y + 4z.
	static const float points[] = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1 };
	static const uint32_t quads[] = { 0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5 };
	MeshGeometry *geometry = new MeshGeometry(mesh, name);
	MeshIndices *set = new MeshIndices(MeshIndices::Quadrilateral, FormatRu16, 24);
	for(uint32_t i = 0; i < 24; i++) set->set(i, quads[i]);
	geometry->addAttribute(make_attribute(MeshAttribute::Position, FormatRGBf32, 0, std::vector<float>(points, points + 24), 3), set);
	for(uint32_t k = 0; k < 2; k++) {
		std::vector<float> uv;
		// Set k is (x + z / 2 + k, y), so the two sets differ by 1 in U. Corner 5 at (1, 0, 1)
		// maps to (1.5, 0) and (2.5, 0).
		for(uint32_t v = 0; v < 8; v++) uv.insert(uv.end(), { points[v * 3] + points[v * 3 + 2] * 0.5f + k, points[v * 3 + 1] });
		geometry->addAttribute(make_attribute(MeshAttribute::TexCoord, FormatRGf32, k, uv, 2), set);
	}
	return geometry;
}

} // namespace

TEST(MeshAlgorithms, EachRunsOverTheGeometriesItAppliesTo) {
	Mesh mesh;
	// first a triangle geometry without positions, which fails every derivation but does not stop the others
	MeshGeometry *broken = new MeshGeometry(&mesh, "broken");
	MeshIndices *broken_set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
	broken->addIndices(broken_set);
	MeshGeometry *cube = make_cube(&mesh, "cube");
	MeshMaterial *m0 = new MeshMaterial("same");
	MeshMaterial *m1 = new MeshMaterial("same");
	cube->addMaterial(m0);
	cube->addMaterial(m1);
	// a point geometry and a geometry without index sets: no triangles, and the second not indexed at all
	MeshGeometry *points = new MeshGeometry(&mesh, "points");
	MeshIndices *point_set = new MeshIndices(MeshIndices::Point, FormatRu16, 2);
	point_set->set(0, 0);
	point_set->set(1, 1);
	points->addAttribute(make_attribute(MeshAttribute::Position, FormatRGBf32, 0, { 0, 0, 0, 2, 2, 2 }, 3), point_set);
	MeshGeometry *direct = new MeshGeometry(&mesh, "direct");
	direct->addAttribute(make_attribute(MeshAttribute::Position, FormatRGBf32, 0, { -1, -1, -1, 1, 1, 1 }, 3));
	direct->addAttribute(make_attribute(MeshAttribute::TexCoord, FormatRGf32, 0, { 0, 0, 1, 1 }, 2));
	direct->addAttribute(make_attribute(MeshAttribute::TexCoord, FormatRGf32, 1, { 0, 0, 1, 1 }, 2));

	VelkTest::LogCapture log;
	// This returns false because of the broken geometry, yet the other three geometries still get
	// boxes, the unindexed one included.
	EXPECT_FALSE(mesh.createBounds(true));
	EXPECT_EQ(cube->getBoundBox().max, Vector3<float>(1.0f));
	EXPECT_EQ(points->getBoundBox().max, Vector3<float>(2.0f));
	EXPECT_EQ(direct->getBoundBox().min, Vector3<float>(-1.0f));

	// Only the cube gains normals and tangents, since the point set has no triangles and the
	// direct geometry has no index set.
	EXPECT_FALSE(mesh.createNormals());
	EXPECT_TRUE(cube->hasAttribute(MeshAttribute::Normal));
	EXPECT_FALSE(points->hasAttribute(MeshAttribute::Normal));
	EXPECT_FALSE(direct->hasAttribute(MeshAttribute::Normal));
	EXPECT_FALSE(mesh.createTangents());
	EXPECT_TRUE(cube->hasAttribute(MeshAttribute::Tangent));
	EXPECT_FALSE(mesh.createBasis());
	EXPECT_TRUE(cube->hasAttribute(MeshAttribute::Basis));
	EXPECT_FALSE(mesh.createNormals(0.5f, true));
	EXPECT_FALSE(mesh.createBasis(0.5f, true));
	// Six failing calls on the broken geometry log one message each: bounds, normals, tangents,
	// basis, and the two calls repeated with extra arguments.
	EXPECT_EQ(log.messages.size(), 6u);
	for(const auto &message : log.messages) EXPECT_NE(message.second.find("can't find position attribute"), std::string::npos) << message.second;

	// without the broken geometry every pass succeeds, so the point and direct geometries were left out
	EXPECT_TRUE(mesh.removeGeometry(broken));
	delete broken;
	log.clear();
	EXPECT_TRUE(mesh.createNormals(true));
	EXPECT_TRUE(mesh.optimizeIndices(16));
	EXPECT_TRUE(mesh.optimizeAttributes());
	EXPECT_TRUE(cube->isOptimized());
	// The cube's two coordinate sets share one index set and merge into one. The direct geometry's
	// pair has no index set and stays as two.
	EXPECT_TRUE(mesh.packAttributes());
	EXPECT_EQ(cube->getNumAttributes(MeshAttribute::TexCoord), 1u);
	EXPECT_EQ(direct->getNumAttributes(MeshAttribute::TexCoord), 2u);
	EXPECT_TRUE(mesh.unpackAttributes());
	EXPECT_EQ(cube->getNumAttributes(MeshAttribute::TexCoord), 2u);
	// Both materials are named "same", and merging leaves one.
	mesh.optimizeMaterials();
	EXPECT_EQ(cube->getNumMaterials(), 1u);
	EXPECT_TRUE(log.messages.empty()) << (log.messages.empty() ? std::string() : log.messages[0].second);

	new MeshNode(&mesh, "n");
	MeshAnimation *animation = new MeshAnimation(&mesh, "a");
	// Two equal translate keys make a constant track, which is reduced to one key.
	animation->setTranslate(0.0, 0, Vector3<double>(1.0), 0.0f);
	animation->setTranslate(1.0, 0, Vector3<double>(1.0), 0.0f);
	mesh.optimizeAnimations(1e-6f);
	EXPECT_EQ(animation->getTransform(0).getTranslateTrack().size(), 1u);
}

// With no geometries or animations, every pass has nothing to fail on and reports success.
TEST(MeshAlgorithms, EmptyMeshSucceeds) {
	Mesh mesh;
	EXPECT_TRUE(mesh.createBounds());
	EXPECT_TRUE(mesh.createBasis());
	EXPECT_TRUE(mesh.createNormals());
	EXPECT_TRUE(mesh.createTangents());
	EXPECT_TRUE(mesh.optimizeIndices(32));
	EXPECT_TRUE(mesh.optimizeAttributes());
	EXPECT_TRUE(mesh.packAttributes());
	EXPECT_TRUE(mesh.unpackAttributes());
	mesh.optimizeMaterials();
	mesh.optimizeAnimations(0.1f);
}

TEST(MeshGeometryPack, PairsPackAndUnpack) {
	struct Case {
		const char *what;
		MeshAttribute::Type type;
		Format format;
		Format packed;
		uint32_t count;  // attributes of indices 1 .. count (positions) or 0 .. count - 1
	};
	// Packed sizes: two RG floats fill one RGBA float. Two positions of three 21-bit values (63
	// bits each) fit in four 32-bit words. Four 4-byte colours fill RGBA u32, and two fill RG u32.
	const Case cases[] = {
		{ "texture coordinates", MeshAttribute::TexCoord, FormatRGf32, FormatRGBAf32, 2 },
		{ "positions past the first", MeshAttribute::Position, FormatRGBf21, FormatRGBAu32, 2 },
		{ "four colours", MeshAttribute::Color, FormatRGBAu8n, FormatRGBAu32, 4 },
		{ "two colours", MeshAttribute::Color, FormatRGBAu8n, FormatRGu32, 2 },
	};
	for(const Case &c : cases) {
		MeshGeometry geometry("g");
		MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
		// Position index 0 is never packed, so the positions here start at index 1.
		const uint32_t first = (c.type == MeshAttribute::Position) ? 1 : 0;
		std::vector<MeshAttribute*> sources;
		for(uint32_t i = 0; i < c.count; i++) {
			MeshAttribute *a = nullptr;
			if(c.type == MeshAttribute::Color) a = make_colors(i, 3);
			else if(c.type == MeshAttribute::TexCoord) a = make_attribute(c.type, c.format, i, { 0.5f + i, 1, 2, 3, 4, -5.25f }, 2);
			else {
				// values with short mantissas pass the 21-bit encoding unchanged
				MeshAttribute *p = make_attribute(c.type, FormatRGBf32, first + i, { 1.0f + i, -0.5f, 1024, 2, 3, 4, 0.25f, 8, -16 }, 3);
				a = p->toFormat(FormatRGBf21);
				delete p;
			}
			geometry.addAttribute(a, set);
			sources.push_back(a);
		}
		std::vector<std::vector<unsigned char>> data;
		// The bytes are taken before packing, because the remove flag takes the sources out of the
		// geometry.
		for(const MeshAttribute *a : sources) data.push_back(bytes(a));

		ASSERT_TRUE(geometry.packAttributes(true)) << c.what;
		ASSERT_EQ(geometry.getNumAttributes(), 1u) << c.what;
		const MeshAttribute *packed = geometry.getAttribute(0u);
		EXPECT_EQ(packed->getFormat(), c.packed) << c.what;
		// The packed attribute keeps the first source's index and the shared index set.
		EXPECT_EQ(packed->getIndex(), first) << c.what;
		EXPECT_EQ(packed->getIndices(), set) << c.what;
		EXPECT_TRUE(packed->isPacked()) << c.what;

		ASSERT_TRUE(geometry.unpackAttributes(true)) << c.what;
		// Unpacking must restore the count, format, index set and every byte of each source.
		ASSERT_EQ(geometry.getNumAttributes(), c.count) << c.what;
		for(uint32_t i = 0; i < c.count; i++) {
			const MeshAttribute *a = geometry.getAttribute(c.type, first + i);
			ASSERT_NE(a, nullptr) << c.what << " " << i;
			EXPECT_EQ(a->getFormat(), c.format) << c.what;
			EXPECT_EQ(a->getIndices(), set) << c.what;
			EXPECT_EQ(bytes(a), data[i]) << c.what << " " << i;
		}
	}
}

TEST(MeshGeometryPack, WhatIsLeftAlone) {
	// the first position, attributes of different index sets, and attributes that are packed already
	MeshGeometry geometry("g");
	MeshIndices *a = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
	MeshIndices *b = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
	// Position 0 is never packed, and position 1 and coordinate sets 0 and 1 sit on different
	// index sets. No pair exists, so the call succeeds and changes nothing.
	geometry.addAttribute(make_attribute(MeshAttribute::Position, FormatRGBf32, 0, { 0, 0, 0, 1, 1, 1, 2, 2, 2 }, 3), a);
	geometry.addAttribute(make_attribute(MeshAttribute::Position, FormatRGBf32, 1, { 0, 0, 0, 1, 1, 1, 2, 2, 2 }, 3), b);
	geometry.addAttribute(make_attribute(MeshAttribute::TexCoord, FormatRGf32, 0, { 0, 0, 1, 1, 2, 2 }, 2), a);
	geometry.addAttribute(make_attribute(MeshAttribute::TexCoord, FormatRGf32, 1, { 0, 0, 1, 1, 2, 2 }, 2), b);
	EXPECT_TRUE(geometry.packAttributes(true));
	EXPECT_EQ(geometry.getNumAttributes(), 4u);
	for(uint32_t i = 0; i < 4; i++) EXPECT_FALSE(geometry.getAttribute(i)->isPacked());

	// four coordinate sets pack into two; a second call must not narrow those two into one
	MeshGeometry four("four");
	MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
	for(uint32_t i = 0; i < 4; i++) four.addAttribute(make_attribute(MeshAttribute::TexCoord, FormatRGf32, i, { 0.5f * i, 1, 2, 3, 4, 5 }, 2), set);
	// Four coordinate sets become two RGBA pairs, with indices 0 and 2.
	EXPECT_TRUE(four.packAttributes(true));
	ASSERT_EQ(four.getNumAttributes(), 2u);
	std::vector<unsigned char> before = bytes(four.getAttribute(1u));
	// Packed attributes are not paired again, so a second call leaves the second pair's bytes and
	// index as they were.
	EXPECT_TRUE(four.packAttributes(true));
	ASSERT_EQ(four.getNumAttributes(), 2u);
	EXPECT_EQ(bytes(four.getAttribute(1u)), before);
	EXPECT_EQ(four.getAttribute(1u)->getIndex(), 2u);

	// without remove the sources stay next to the packed attribute, both ways
	MeshGeometry keep("keep");
	set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
	for(uint32_t i = 0; i < 2; i++) keep.addAttribute(make_colors(i, 3), set);
	// Without remove, two sources plus one packed attribute make 3. Unpacking adds two copies, 5
	// in all, whose bytes equal those of the sources.
	EXPECT_TRUE(keep.packAttributes(false));
	EXPECT_EQ(keep.getNumAttributes(), 3u);
	EXPECT_TRUE(keep.unpackAttributes(false));
	EXPECT_EQ(keep.getNumAttributes(), 5u);
	EXPECT_EQ(bytes(keep.getAttribute(3u)), bytes(keep.getAttribute(0u)));
	EXPECT_EQ(bytes(keep.getAttribute(4u)), bytes(keep.getAttribute(1u)));
}

TEST(MeshGeometryPack, RefusedConversionIsReported) {
	MeshGeometry geometry("g");
	MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
	// signed integer colours have no conversion to the packed colour halves
	for(uint32_t i = 0; i < 2; i++) geometry.addAttribute(new MeshAttribute(MeshAttribute::Color, FormatRGBAi8, 3, i), set);
	VelkTest::LogCapture log;
	// Packing signed RGBA8 colours fails: the call returns false, logs one line, and leaves both
	// attributes in their own format.
	EXPECT_FALSE(geometry.packAttributes(true));
	ASSERT_FALSE(log.messages.empty());
	EXPECT_EQ(log.messages.back().second, "MeshAttribute::packAttributes(): can't pack Color attribute\n");
	EXPECT_EQ(geometry.getNumAttributes(), 2u);
	EXPECT_EQ(geometry.getAttribute(0u)->getFormat(), FormatRGBAi8);
}
