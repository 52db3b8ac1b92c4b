// Basis changes between every ordered pair of named bases against a signed-permutation model.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshNode.h"
#include "tests/geometry/BasisModel.h"

using namespace Velk;

namespace {

// Four points given as twelve floats with mixed signs and no zero component, so any permutation or
// sign change of the axes moves at least one value.
const float points[] = { 1, 2, 3, -4, 0.5f, 2, 0.25f, -3, 7, 5, 6, -1 };
// Three triangles over the four points.
const uint32_t corners[] = { 0, 1, 2, 0, 2, 3, 1, 3, 2 };

std::vector<Vector3<float>> get_points(const MeshGeometry *g) {
	// Reads the position data as packed Vector3<float>, which matches the FormatRGBf32 positions
	// every test here creates.
	const Vector3<float> *p = reinterpret_cast<const Vector3<float>*>(g->getAttribute(MeshAttribute::Position)->getData());
	return std::vector<Vector3<float>>(p, p + g->getAttribute(MeshAttribute::Position)->getSize());
}

// Face normals in index order: they say which way each triangle faces.
std::vector<Vector3<float>> get_normals(const MeshGeometry *g) {
	std::vector<Vector3<float>> p = get_points(g), ret;
	const MeshIndices *set = g->getIndices(0u);
	// The cross product (p1 - p0) × (p2 - p0) changes sign when a triangle's winding is reversed,
	// so these vectors record winding as well as direction.
	for(uint32_t i = 0; i < set->getSize(); i += 3) ret.push_back(cross(p[set->get(i + 1)] - p[set->get(i)], p[set->get(i + 2)] - p[set->get(i)]));
	return ret;
}

struct Model {
	Mesh mesh;
	MeshGeometry *geometry;
	MeshNode *node;
	MeshAttachment *attachment;
	MeshAnimation *animation;
	// setBasis is called after all the data is added. The test reads its starting values only
	// after construction, whatever the call did to them.
	Model(Mesh::Basis basis) {
		geometry = new MeshGeometry(&mesh, "g");
		MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 9);
		for(uint32_t i = 0; i < 9; i++) set->set(i, corners[i]);
		MeshAttribute *position = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 4, 0u);
		position->setData(points);
		geometry->addAttribute(position, set);
		node = new MeshNode(&mesh, "n");
		node->addGeometry(geometry);
		// A non-uniform matrix with a translation, so the expected conjugation by the basis map is
		// checked on entries that differ from one another.
		node->setLocalTransform(Matrix4x3<double>(Vector4<double>(0, -1, 0, 1), Vector4<double>(2, 0, 0, -2), Vector4<double>(0, 0, 0.5, 3)));
		attachment = new MeshAttachment(node, "a");
		attachment->setTransform(Matrix4x3<float>(Vector4<float>(1, 0, 0, 4), Vector4<float>(0, 0, -1, 5), Vector4<float>(0, 1, 0, 6)));
		animation = new MeshAnimation(&mesh, "anim");
		animation->setTranslate(0.0, 0, Vector3<double>(1, 2, 3), 0.0f);
		EXPECT_TRUE(mesh.setBasis(basis));
	}
};

} // namespace

TEST(MeshBasis, EveryPairOfNamedBases) {
	// Basis 0 is skipped in both loops. Every other ordered pair is tried, including from == to.
	for(int from = 1; from < Mesh::NumBases; from++) {
		for(int to = 1; to < Mesh::NumBases; to++) {
			// A fresh model for each pair, so no conversion carries over into the next one.
			Model model((Mesh::Basis)from);
			const BasisMap m(from, to);
			const std::vector<Vector3<float>> before = get_points(model.geometry);
			const std::vector<Vector3<float>> normals = get_normals(model.geometry);
			const Matrix4x3<double> local = model.node->getLocalTransform();
			const Matrix4x3<float> attached = model.attachment->getTransform();
			const std::string what = std::string(brep_basis_names[from]) + " to " + brep_basis_names[to];

			ASSERT_TRUE(model.mesh.setBasis((Mesh::Basis)to)) << what;
			EXPECT_EQ(model.mesh.getBasis(), to) << what;
			// the model's front, right and up point along the new basis's axes
			std::vector<Vector3<float>> after = get_points(model.geometry);
			for(uint32_t i = 0; i < 4; i++) EXPECT_EQ(after[i], m * before[i]) << what << " point " << i;
			// mirrored data keeps its faces pointing the same way by turning the winding over
			std::vector<Vector3<float>> turned = get_normals(model.geometry);
			// For a signed permutation m, m(a × b) = det(m) (ma × mb). A mirror (det -1) with the
			// winding left as it was would therefore give -m·n. Matching +m·n means the index
			// order must have been reversed.
			for(uint32_t i = 0; i < turned.size(); i++) EXPECT_EQ(turned[i], m * normals[i]) << what << " face " << i << " determinant " << m.determinant();
			EXPECT_TRUE(model.node->getLocalTransform() == m.conjugate(local)) << what;
			EXPECT_EQ(model.animation->getTransform(0).getTranslate(0.0), m * Vector3<double>(1, 2, 3)) << what;

			// Converting back must restore bit-equal values. This holds only because a signed
			// permutation swaps and negates values without rounding them.
			ASSERT_TRUE(model.mesh.setBasis((Mesh::Basis)from)) << what;
			EXPECT_EQ(get_points(model.geometry), before) << what;
			EXPECT_EQ(get_normals(model.geometry), normals) << what;
			// The second conversion must also undo any winding reversal, restoring the original
			// index order.
			for(uint32_t i = 0; i < 9; i++) EXPECT_EQ(model.geometry->getIndices(0u)->get(i), corners[i]) << what;
			EXPECT_TRUE(model.node->getLocalTransform() == local) << what;
			EXPECT_TRUE(model.attachment->getTransform() == attached) << what;
			EXPECT_EQ(model.animation->getTransform(0).getTranslate(0.0), Vector3<double>(1, 2, 3)) << what;
		}
	}
}

TEST(MeshBasis, LeftHandedToMaya) {
	Mesh mesh;
	MeshGeometry *g = new MeshGeometry(&mesh, "g");
	MeshAttribute *position = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 1, 0u);
	position->setData(points);
	g->addAttribute(position);
	mesh.setBasis(Mesh::BasisZUpLeft);
	// The first point (1, 2, 3) must become (-2, -1, 3): x takes -y, y takes -x and z is kept. The
	// result of the first setBasis call is not checked.
	EXPECT_TRUE(mesh.setBasis(Mesh::BasisZUpMaya));
	EXPECT_EQ(get_points(g)[0], Vector3<float>(-2, -1, 3));
}
