// Instancing of equal geometries across nodes, winding by placement, and depth-first renumbering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshNode.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// an irregular solid so that no two extreme points coincide
const float base_points[] = { 0, 0, 0, 2, 0.2f, 0.1f, 0.3f, 1, 0.2f, 0.1f, 0.4f, 3, 1, 1, 1 };
// Six triangles over the five points, 18 Ru16 indices, matching the 18-slot set that make_geometry
// allocates.
const uint16_t base_triangles[] = { 0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 4, 1, 4, 3, 2, 3, 4 };

// Builds a geometry in mesh whose five positions are already multiplied by m, so copies differ
// only in their vertex data; the caller hands it to mesh.addGeometry, and position is attribute 0,
// which world_points and the tests read.
MeshGeometry *make_geometry(Mesh &mesh, const Matrix4x3<float> &m, const char *name) {
	MeshGeometry *g = new MeshGeometry(&mesh, name);
	MeshIndices *indices = new MeshIndices(MeshIndices::Triangle, FormatRu16, 18, "i");
	// Copied raw: Ru16 stores each index in two bytes, as uint16_t does, and each RGBf32 position
	// below takes 12 bytes.
	memcpy(indices->getData(), base_triangles, sizeof(base_triangles));
	MeshAttribute *p = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 5, "p");
	for(uint32_t i = 0; i < 5; i++) {
		Vector3<float> v = m * Vector3<float>(base_points[i * 3], base_points[i * 3 + 1], base_points[i * 3 + 2]);
		memcpy(p->getData() + i * 12, &v, 12);
	}
	g->addAttribute(p, indices);
	return g;
}

// Rotation about z by angle with uniform scale, z negated when mirror is set, then moved by t; its
// determinant is scale cubed, negative when mirrored (0.5 mirrored gives -0.125).
Matrix4x3<float> make_matrix(float angle, float scale, bool mirror, const Vector3<float> &t) {
	float c = cosf(angle) * scale, s = sinf(angle) * scale, m = mirror ? -scale : scale;
	return Matrix4x3<float>(Vector4<float>(c, -s, 0, t.x), Vector4<float>(s, c, 0, t.y), Vector4<float>(0, 0, m, t.z));
}

// world-space corner positions of every placement, as drawn
std::vector<float> world_points(const Mesh &mesh) {
	// Only geometries held by a node are listed, in node then slot order, each point mapped by
	// global, pivot and geometry transforms in double; a mesh with no nodes gives an empty list.
	std::vector<float> ret;
	for(uint32_t n = 0; n < mesh.getNumNodes(); n++) {
		const MeshNode *node = mesh.getNode(n);
		for(uint32_t k = 0; k < node->getNumGeometries(); k++) {
			const MeshGeometry *g = node->getGeometry(k);
			const MeshAttribute *p = g->getAttribute(0u);
			Matrix4x3<double> m = node->getGlobalTransform() * node->getPivotTransform() * Matrix4x3<double>(g->getTransform());
			for(uint32_t i = 0; i < p->getSize(); i++) {
				Vector3<float> v;
				memcpy(&v, p->getData() + i * 12, 12);
				Vector3<double> w = m * Vector3<double>(v);
				ret.insert(ret.end(), { (float)w.x, (float)w.y, (float)w.z });
			}
		}
	}
	return ret;
}

void expect_near(const std::vector<float> &a, const std::vector<float> &b, float tolerance) {
	// Sizes are checked first so the loop never reads past the shorter vector.
	ASSERT_EQ(a.size(), b.size());
	for(size_t i = 0; i < a.size(); i++) EXPECT_NEAR(a[i], b[i], tolerance) << i;
}

} // namespace

// Each copy sits on its own node. The test expects one shared geometry with identity transform,
// every drawn point unmoved within 2e-4, the mirror moved into the nodes' placements (determinants
// of opposite sign) and the kept data centred on its box.
TEST(MeshInstancing, MergesMovedRotatedMirroredAndScaledCopies) {
	struct Case { const char *what; Matrix4x3<float> copy; bool mirrored; } cases[] = {
		{ "same", Matrix4x3<float>::identity, false },
		{ "moved", make_matrix(0.0f, 1.0f, false, Vector3<float>(5, -2, 1)), false },
		{ "rotated and scaled", make_matrix(0.7f, 2.0f, false, Vector3<float>(1, 2, 3)), false },
		{ "mirrored", make_matrix(1.2f, 0.5f, true, Vector3<float>(-4, 0, 2)), true },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		MeshNode *a = new MeshNode(&mesh, "a");
		MeshNode *b = new MeshNode(&mesh, "b");
		mesh.addGeometry(make_geometry(mesh, Matrix4x3<float>::identity, "g0"), a);
		mesh.addGeometry(make_geometry(mesh, c.copy, "g1"), b);
		b->setGlobalTransform(Matrix4x3<double>(make_matrix(0.3f, 1.0f, false, Vector3<float>(0, 10, 0))));
		// b's local transform is made equal to its global one, and that equality must still hold
		// after the merge.
		b->setLocalTransform(b->getGlobalTransform());
		std::vector<float> before = world_points(mesh);
		mesh.optimizeGeometries(1e-4f, 4, 10.0f, 0, 0);
		ASSERT_EQ(mesh.getNumGeometries(), 1u) << c.what;
		EXPECT_EQ(a->getGeometry(0u), mesh.getGeometry(0u));
		EXPECT_EQ(b->getGeometry(0u), mesh.getGeometry(0u));
		EXPECT_EQ(mesh.getGeometry(0u)->getIndex(), 0u);
		EXPECT_TRUE(mesh.getGeometry(0u)->getTransform() == Matrix4x3<float>::identity);
		EXPECT_TRUE(b->getLocalTransform() == b->getGlobalTransform());
		expect_near(world_points(mesh), before, 2e-4f);
		EXPECT_EQ(a->getGlobalTransform().getDeterminant() * b->getGlobalTransform().getDeterminant() < 0.0, c.mirrored) << c.what;
		// the kept geometry is centred on its box
		BoundBox<float> box = mesh.getGeometry(0u)->getAttribute(0u)->getBoundBox();
		for(unsigned k = 0; k < 3; k++) EXPECT_NEAR(box.min[k] + box.max[k], 0.0f, 1e-5f);
	}
}

// Window 0 merges nothing and leaves the data where it was (x from 3 to 5, box sum 8); window 1
// still keeps both geometries but centres them; window 2 merges them into one.
TEST(MeshInstancing, WindowLimits) {
	struct Case { uint32_t window, geometries; bool normalised; } cases[] = { { 0, 2, false }, { 1, 2, true }, { 2, 1, true } };
	for(const Case &c : cases) {
		Mesh mesh;
		MeshNode *a = new MeshNode(&mesh, "a");
		MeshNode *b = new MeshNode(&mesh, "b");
		mesh.addGeometry(make_geometry(mesh, make_matrix(0.0f, 1.0f, false, Vector3<float>(3, 3, 3)), "g0"), a);
		mesh.addGeometry(make_geometry(mesh, make_matrix(0.0f, 1.0f, false, Vector3<float>(3, 3, 3)), "g1"), b);
		std::vector<float> before = world_points(mesh);
		mesh.optimizeGeometries(1e-4f, c.window, 10.0f, 0, 0);
		EXPECT_EQ(mesh.getNumGeometries(), c.geometries) << c.window;
		BoundBox<float> box = mesh.getGeometry(0u)->getAttribute(0u)->getBoundBox();
		EXPECT_EQ(fabsf(box.min.x + box.max.x) < 1e-5f, c.normalised) << c.window;
		expect_near(world_points(mesh), before, 1e-4f);
	}
}

TEST(MeshInstancing, GeometriesNoNodePlacesKeepTheirPlace) {
	// a mesh of geometries alone (no node) is drawn from their data: copies stay, with their vertices where they were;
	// beside a node, its placement may take another copy, but the geometries no node holds are not moved
	for(bool with_node : { false, true }) {
		Mesh mesh;
		// Without a node, addGeometry gets nullptr for all three; with one, only the first copy is
		// placed on a.
		MeshNode *a = with_node ? new MeshNode(&mesh, "a") : nullptr;
		const Vector3<float> offsets[3] = { Vector3<float>(0, 0, 0), Vector3<float>(5, -2, 1), Vector3<float>(-3, 4, 8) };
		for(uint32_t i = 0; i < 3; i++) mesh.addGeometry(make_geometry(mesh, make_matrix(0.0f, 1.0f, false, offsets[i]), "g"), (i == 0) ? a : nullptr);
		// Bounds cover geometries no node holds, which world_points cannot see, so they show
		// whether those were moved.
		ASSERT_TRUE(mesh.createBounds(true));
		BoundBox<double> before = mesh.getBoundBox();
		std::vector<std::vector<float>> points;
		for(uint32_t i = 0; i < 3; i++) {
			const MeshAttribute *p = mesh.getGeometry(i)->getAttribute(0u);
			// Five points of three floats each.
			points.emplace_back(reinterpret_cast<const float*>(p->getData()), reinterpret_cast<const float*>(p->getData()) + 15);
		}
		std::vector<float> placed = world_points(mesh);
		mesh.optimizeGeometries(1e-4f, 4, 10.0f, 0, 0);
		// With a node, how many geometries remain is not fixed, only that nothing drawn moves.
		if(!with_node) ASSERT_EQ(mesh.getNumGeometries(), 3u);
		ASSERT_TRUE(mesh.createBounds(true));
		BoundBox<double> after = mesh.getBoundBox();
		for(unsigned k = 0; k < 3; k++) {
			EXPECT_NEAR(after.min[k], before.min[k], 1e-5) << with_node << " " << k;
			EXPECT_NEAR(after.max[k], before.max[k], 1e-5) << with_node << " " << k;
		}
		expect_near(world_points(mesh), placed, 1e-4f);
		// every geometry no node holds has the vertices of one of the originals, unmoved
		for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
			const MeshGeometry *g = mesh.getGeometry(i);
			// a's geometry is skipped, since its data may be re-centred into a's placement.
			if(a != nullptr && a->getGeometry(0u) == g) continue;
			const float *v = reinterpret_cast<const float*>(g->getAttribute(0u)->getData());
			bool found = false;
			// With a node the first original belongs to a and may have moved, so only the other
			// two count as matches.
			for(uint32_t k = with_node ? 1 : 0; k < 3; k++) found |= std::vector<float>(v, v + 15) == points[k];
			EXPECT_TRUE(found) << with_node << " " << i;
			EXPECT_TRUE(g->getTransform() == Matrix4x3<float>::identity);
		}
	}
}

// One node holding both copies: after the merge it keeps one geometry slot, gains a non-identity
// pivot and one unnamed child holding the same geometry, so the mesh has two nodes.
TEST(MeshInstancing, SharedNodeGetsChildAndMinimumFrame) {
	Mesh mesh;
	MeshNode *a = new MeshNode(&mesh, "a");
	mesh.addGeometry(make_geometry(mesh, Matrix4x3<float>::identity, "g0"), a);
	mesh.addGeometry(make_geometry(mesh, make_matrix(0.5f, 1.0f, false, Vector3<float>(4, 0, 0)), "g1"), a);
	std::vector<float> before = world_points(mesh);
	mesh.optimizeGeometries(1e-4f, 8, 15.0f, 7, 2);
	ASSERT_EQ(mesh.getNumGeometries(), 1u);
	EXPECT_EQ(a->getNumGeometries(), 1u);
	ASSERT_EQ(a->getNumChildren(), 1u);
	MeshNode *child = a->getChild(0u);
	EXPECT_EQ(child->getName(), "");
	EXPECT_EQ(child->getGeometry(0u), mesh.getGeometry(0u));
	EXPECT_EQ(mesh.getNumNodes(), 2u);
	// the first slot moved to the child, the merged second one stays on the node through its pivot
	EXPECT_FALSE(a->getPivotTransform() == Matrix4x3<double>::identity);
	std::vector<float> after = world_points(mesh);
	ASSERT_EQ(after.size(), before.size());
	// a now draws the second copy and its child the first, while world_points visits a before the
	// child, so the halves are swapped before comparing with the points taken before.
	std::vector<float> swapped(after.begin() + after.size() / 2, after.end());
	swapped.insert(swapped.end(), after.begin(), after.begin() + after.size() / 2);
	expect_near(swapped, before, 2e-4f);
}

TEST(MeshInstancing, WindingFollowsPlacements) {
	Mesh mesh;
	MeshNode *a = new MeshNode(&mesh, "a");
	MeshGeometry *g = make_geometry(mesh, Matrix4x3<float>::identity, "g0");
	mesh.addGeometry(g, a);
	MeshGeometry *unused = make_geometry(mesh, Matrix4x3<float>::identity, "g1");
	// An identity placement needs no change, so nothing is reported.
	EXPECT_FALSE(mesh.optimizeWinding(false));
	a->setGlobalTransform(Matrix4x3<double>(make_matrix(0.0f, 1.0f, true, Vector3<float>(0, 0, 0))));
	uint16_t first = 0;
	// Reads corner 1 of the first triangle (0,2,1), which a flip of its winding changes from 2 to
	// 1.
	memcpy(&first, g->getIndices(0u)->getData() + 2, 2);
	EXPECT_TRUE(mesh.optimizeWinding(false));
	uint16_t flipped = 0;
	memcpy(&flipped, g->getIndices(0u)->getData() + 2, 2);
	EXPECT_NE(first, flipped);
	// A second call on the same mirrored placement is expected to flip back to the stored order.
	EXPECT_TRUE(mesh.optimizeWinding(false));
	memcpy(&flipped, g->getIndices(0u)->getData() + 2, 2);
	EXPECT_EQ(first, flipped);
	// flip true: the mirrored placement keeps its winding, the unused geometry is flipped
	memcpy(&first, unused->getIndices(0u)->getData() + 2, 2);
	EXPECT_TRUE(mesh.optimizeWinding(true));
	memcpy(&flipped, unused->getIndices(0u)->getData() + 2, 2);
	EXPECT_NE(first, flipped);
}

TEST(MeshInstancing, OrderDepthFirst) {
	Mesh mesh;
	// These nodes are built outside the mesh and joined by addNode in scrambled order.
	MeshNode *parent = new MeshNode("parent");
	MeshNode *child1 = new MeshNode(parent, "child1");
	MeshNode *grandchild = new MeshNode(child1, "grandchild");
	MeshNode *child2 = new MeshNode(parent, "child2");
	for(MeshNode *n : { grandchild, child2, child1, parent }) mesh.addNode(n);
	MeshGeometry *g0 = make_geometry(mesh, Matrix4x3<float>::identity, "unused");
	MeshGeometry *g1 = make_geometry(mesh, Matrix4x3<float>::identity, "of child2");
	MeshGeometry *g2 = make_geometry(mesh, Matrix4x3<float>::identity, "of parent");
	child2->addGeometry(g1);
	parent->addGeometry(g2);
	// Depth-first order from parent renumbers the nodes to parent, child1, grandchild, child2;
	// geometries follow the first node that holds them, and the unused one goes last.
	ASSERT_TRUE(mesh.optimizeOrder());
	const MeshNode *order[] = { parent, child1, grandchild, child2 };
	for(uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(mesh.getNode(i), order[i]) << i;
		EXPECT_EQ(mesh.getNode(i)->getIndex(), i);
	}
	const MeshGeometry *geometries[] = { g2, g1, g0 };
	for(uint32_t i = 0; i < 3; i++) {
		EXPECT_EQ(mesh.getGeometry(i), geometries[i]) << i;
		EXPECT_EQ(mesh.getGeometry(i)->getIndex(), i);
	}
}

// orphan's parent lives outside the mesh, so optimizeOrder fails with one message, keeps root at
// index 0 and leaves orphan's index at ~0u.
TEST(MeshInstancing, OrderRejectsBrokenHierarchy) {
	Mesh mesh;
	MeshNode outside("outside");
	MeshNode *root = new MeshNode(&mesh, "root");
	MeshNode *orphan = new MeshNode(&outside, "orphan");
	mesh.addNode(orphan);
	VelkTest::LogCapture log;
	EXPECT_FALSE(mesh.optimizeOrder());
	ASSERT_EQ(log.messages.size(), 1u);
	EXPECT_EQ(log.messages[0].second, "Mesh::optimizeOrder(): invalid nodes hierarchy\n");
	EXPECT_EQ(root->getIndex(), 0u);
	EXPECT_EQ(orphan->getIndex(), ~0u);
	// the mesh finds its nodes by index: give the orphan its slot back before taking it out
	orphan->setIndex(1);
	EXPECT_TRUE(mesh.removeNode(orphan));
	// removeNode leaves orphan allocated, so the test deletes it while its parent, outside, is
	// still alive.
	delete orphan;
}

TEST(MeshInstancing, FlatCopiesStayApart) {
	// flat copies give no frame from their extreme points; they must not merge with a non-finite placement
	Mesh mesh;
	MeshNode *a = new MeshNode(&mesh, "a");
	MeshNode *b = new MeshNode(&mesh, "b");
	// Its third row gives z = 0.5x + 0.25y, so every transformed point lies on one plane and the
	// matrix has determinant 0.
	Matrix4x3<float> flat(Vector4<float>(1, 0, 0, 0), Vector4<float>(0, 1, 0, 0), Vector4<float>(0.5f, 0.25f, 0, 0));
	mesh.addGeometry(make_geometry(mesh, flat, "g0"), a);
	mesh.addGeometry(make_geometry(mesh, make_matrix(0.4f, 1.0f, false, Vector3<float>(7, 1, 0)) * flat, "g1"), b);
	std::vector<float> before = world_points(mesh);
	mesh.optimizeGeometries(1e-4f, 4, 10.0f, 0, 0);
	// The copies must stay apart, with every drawn coordinate finite and unmoved.
	EXPECT_EQ(mesh.getNumGeometries(), 2u);
	std::vector<float> after = world_points(mesh);
	for(float v : after) EXPECT_TRUE(std::isfinite(v));
	expect_near(after, before, 1e-4f);
}

TEST(MeshInstancing, CopiesNearTheFloatRangeKeepTheirPlace) {
	// boxes whose corners sum beyond FLT_MAX: the re-centring must move them by their finite centre
	for(float x : { 3e38f, -3e38f }) {
		Mesh mesh;
		MeshNode *a = new MeshNode(&mesh, "a");
		MeshNode *b = new MeshNode(&mesh, "b");
		// Scale 1e37 makes the solid about 3e37 across while its place is ±3e38.
		mesh.addGeometry(make_geometry(mesh, make_matrix(0.0f, 1e37f, false, Vector3<float>(x, 1, 2)), "g0"), a);
		mesh.addGeometry(make_geometry(mesh, make_matrix(0.0f, 1e37f, false, Vector3<float>(x, 1, 2)), "g1"), b);
		std::vector<float> before = world_points(mesh);
		mesh.optimizeGeometries(1e-4f, 4, 10.0f, 0, 0);
		// whether they merge is up to the absolute threshold; every placement must stay where it was, up to the
		// rounding of its coordinates (size 1e37, place 3e38)
		std::vector<float> after = world_points(mesh);
		ASSERT_EQ(after.size(), before.size());
		// The bound is about 3e32 for a coordinate near 3e38 and 1e31 for the small ones, both far
		// below the 1e37 scale of the solid.
		for(size_t i = 0; i < after.size(); i++) EXPECT_NEAR(after[i], before[i], std::fabs(before[i]) * 1e-6f + 1e31f) << x << " " << i;
	}
}
