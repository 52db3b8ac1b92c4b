// Brep instancing of equal geometries and the depth-first order of nodes and geometries.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

Matrix4x3<double> translate(double x, double y, double z) {
	Matrix4x3<double> m;
	m.rows[0].w = x, m.rows[1].w = y, m.rows[2].w = z;
	return m;
}

// a geometry of one sphere face placed by the face transform
BrepGeometry *sphere(Brep &brep, double radius, const Matrix4x3<double> &face_transform, const char *name) {
	BrepGeometry *g = new BrepGeometry(&brep, name);
	BrepFace *face = new BrepFace(BrepFace::Sphere, g);
	face->setSphereRadius(radius);
	face->setTransform(face_transform);
	return g;
}

void expect_translation(const Matrix4x3<double> &m, double x, double y, double z) {
	EXPECT_NEAR(m.rows[0].w, x, 1e-12);
	EXPECT_NEAR(m.rows[1].w, y, 1e-12);
	EXPECT_NEAR(m.rows[2].w, z, 1e-12);
}

} // namespace

TEST(BrepOptimize, CountOneMergesNothing) {
	Brep brep;
	sphere(brep, 1.0, Matrix4x3<double>::identity, "a");
	sphere(brep, 1.0, Matrix4x3<double>::identity, "b");
	brep.optimizeGeometries(1e-6, 1);
	EXPECT_EQ(brep.getNumGeometries(), 2u);
	brep.optimizeGeometries(1e-6, 0);
	EXPECT_EQ(brep.getNumGeometries(), 2u);
}

TEST(BrepOptimize, GeometriesNoNodePlacesStay) {
	// a model of geometries alone (no node) is drawn from them: every copy stays where its faces put it; beside a
	// node, its placement may take a copy, and the unplaced copies stay
	for(bool with_node : { false, true }) {
		Brep brep;
		const double offsets[3] = { 0.0, 5.0, -7.0 };
		BrepGeometry *first = nullptr;
		for(double x : offsets) {
			BrepGeometry *g = sphere(brep, 1.0, translate(x, 0, 0), "s");
			if(first == nullptr) first = g;
		}
		BrepNode *node = with_node ? new BrepNode(&brep, "n") : nullptr;
		if(node != nullptr) node->addGeometry(first);
		brep.optimizeGeometries(1e-6, 8);
		if(!with_node) ASSERT_EQ(brep.getNumGeometries(), 3u);
		// the copies at 5 and -7 are still there, as they were
		std::vector<double> stand;
		for(uint32_t i = 0; i < brep.getNumGeometries(); i++) stand.push_back(brep.getGeometry(i)->getFace(0)->getTransform().rows[0].w);
		std::sort(stand.begin(), stand.end());
		for(double x : { -7.0, 5.0 }) EXPECT_NE(std::find(stand.begin(), stand.end(), x), stand.end()) << with_node << " " << x;
		if(node != nullptr) {
			// the placed sphere is still drawn at the origin
			Matrix4x3<double> m = node->getGlobalTransform() * node->getPivotTransform() * node->getGeometry(0)->getTransform() * node->getGeometry(0)->getFace(0)->getTransform();
			expect_translation(m, 0, 0, 0);
		}
	}
}

TEST(BrepOptimize, IdenticalGeometriesShareOne) {
	Brep brep;
	BrepGeometry *a = sphere(brep, 1.0, Matrix4x3<double>::identity, "a");
	BrepGeometry *b = sphere(brep, 1.0, Matrix4x3<double>::identity, "b");
	sphere(brep, 2.0, Matrix4x3<double>::identity, "c");
	BrepNode *na = new BrepNode(&brep, "na");
	BrepNode *nb = new BrepNode(&brep, "nb");
	na->addGeometry(a);
	nb->addGeometry(b);
	nb->setLocalTransform(translate(1, 2, 3));
	brep.optimizeGeometries(1e-6, 8);
	ASSERT_EQ(brep.getNumGeometries(), 2u);
	EXPECT_EQ(na->getGeometry(0), nb->getGeometry(0));
	expect_translation(nb->getLocalTransform(), 1, 2, 3);
	EXPECT_EQ(brep.getNumNodes(), 2u);
	for(uint32_t i = 0; i < 2; i++) EXPECT_EQ(brep.getGeometry(i)->getIndex(), i);
}

TEST(BrepOptimize, TranslatedFacesBecomeNodeTransforms) {
	Brep brep;
	BrepGeometry *a = sphere(brep, 1.0, Matrix4x3<double>::identity, "a");
	BrepGeometry *b = sphere(brep, 1.0, translate(5, 0, 0), "b");
	BrepNode *na = new BrepNode(&brep, "na");
	BrepNode *nb = new BrepNode(&brep, "nb");
	na->addGeometry(a);
	nb->addGeometry(b);
	nb->setGlobalTransform(translate(0, 1, 0));
	brep.optimizeGeometries(1e-6, 8);
	ASSERT_EQ(brep.getNumGeometries(), 1u);
	BrepGeometry *kept = brep.getGeometry(0);
	EXPECT_EQ(na->getGeometry(0), kept);
	EXPECT_EQ(nb->getGeometry(0), kept);
	// the node of the deleted one carries the offset between the two placements
	const Matrix4x3<double> &face = kept->getFace(0)->getTransform();
	Matrix4x3<double> placed = (kept == a) ? nb->getGlobalTransform() : na->getGlobalTransform();
	// the face stays where it was in the model
	Matrix4x3<double> expected = (kept == a) ? translate(5, 1, 0) : translate(0, 0, 0);
	expect_translation(placed * face, expected.rows[0].w, expected.rows[1].w, expected.rows[2].w);
	EXPECT_EQ(brep.getNumNodes(), 2u);
}

TEST(BrepOptimize, SharedNodesGetChildren) {
	Brep brep;
	BrepGeometry *a = sphere(brep, 1.0, Matrix4x3<double>::identity, "a");
	BrepGeometry *b = sphere(brep, 1.0, translate(0, 0, 4), "b");
	BrepGeometry *c = sphere(brep, 3.0, Matrix4x3<double>::identity, "c");
	BrepNode *holder = new BrepNode(&brep, "holder");
	BrepNode *single = new BrepNode(&brep, "single");
	new BrepNode(&brep, single, "child");
	holder->addGeometry(c);
	holder->addGeometry(a);
	holder->addGeometry(b);
	single->addGeometry(a);
	single->addGeometry(b);
	single->removeGeometry(a);
	holder->setGlobalTransform(translate(10, 0, 0));
	brep.optimizeGeometries(1e-6, 8);
	ASSERT_EQ(brep.getNumGeometries(), 2u);
	BrepGeometry *kept = (brep.getGeometry(0)->getFace(0)->getSphereRadius() == 1.0) ? brep.getGeometry(0) : brep.getGeometry(1);
	bool kept_a = (kept == a);
	Matrix4x3<double> m = kept_a ? translate(0, 0, 4) : translate(0, 0, -4);
	// the holder keeps c and the kept one; the merged one went to a new child with the offset
	ASSERT_EQ(holder->getNumGeometries(), 2u);
	EXPECT_EQ(holder->getGeometry(0), c);
	EXPECT_EQ(holder->getGeometry(1), kept);
	ASSERT_EQ(holder->getNumChildren(), 1u);
	BrepNode *instance = holder->getChild(0);
	EXPECT_EQ(instance->getBrep(), &brep);
	EXPECT_EQ(instance->getGeometry(0), kept);
	expect_translation(instance->getLocalTransform(), m.rows[0].w, m.rows[1].w, m.rows[2].w);
	expect_translation(instance->getGlobalTransform(), 10 + m.rows[0].w, m.rows[1].w, m.rows[2].w);
	// a single geometry on a node with children moves its pivot, not the node
	EXPECT_EQ(single->getGeometry(0), kept);
	if(kept_a) expect_translation(single->getPivotTransform(), 0, 0, 4);
	else EXPECT_TRUE(single->getPivotTransform().isIdentity());
	EXPECT_TRUE(single->getLocalTransform().isIdentity());
	EXPECT_EQ(brep.getNumNodes(), 4u);
}

TEST(BrepOptimize, OrderIsDepthFirst) {
	Brep brep;
	BrepGeometry *unused = new BrepGeometry(&brep, "unused");
	BrepGeometry *g1 = new BrepGeometry(&brep, "g1");
	BrepGeometry *g0 = new BrepGeometry(&brep, "g0");
	// list order: leaf, middle, root2, root
	BrepNode *leaf = new BrepNode(&brep, "leaf");
	BrepNode *middle = new BrepNode(&brep, "middle");
	BrepNode *root2 = new BrepNode(&brep, "root2");
	BrepNode *root = new BrepNode(&brep, "root");
	root->addChild(middle);
	middle->addChild(leaf);
	root->addGeometry(g0);
	leaf->addGeometry(g1);
	root2->addGeometry(g0);
	// root2 comes before root in the list, so it is numbered first
	EXPECT_TRUE(brep.optimizeOrder());
	const BrepNode *nodes[4] = {root2, root, middle, leaf};
	for(uint32_t i = 0; i < 4; i++) {
		EXPECT_EQ(brep.getNode(i), nodes[i]) << i;
		EXPECT_EQ(nodes[i]->getIndex(), i);
	}
	const BrepGeometry *geometries[3] = {g0, g1, unused};
	for(uint32_t i = 0; i < 3; i++) {
		EXPECT_EQ(brep.getGeometry(i), geometries[i]) << i;
		EXPECT_EQ(geometries[i]->getIndex(), i);
	}
}

TEST(BrepOptimize, OrderRefusesNodesNoRootReaches) {
	Brep brep;
	BrepNode *a = new BrepNode(&brep, "a");
	BrepNode *b = new BrepNode(&brep, "b");
	// a cycle has no root
	a->addChild(b);
	b->addChild(a);
	new BrepNode(&brep, "root");
	VelkTest::LogCapture log;
	EXPECT_FALSE(brep.optimizeOrder());
	EXPECT_TRUE(log.hasMessage("Brep::optimizeOrder(): invalid nodes hierarchy\n")) << log.text;
	EXPECT_EQ(a->getIndex(), ~0u);
	EXPECT_EQ(brep.getNode(2)->getIndex(), 0u);
	// the model's nodes are still deleted cleanly
	brep.clear();
}

TEST(BrepOptimize, FlatTransformsStayApart) {
	// a flat face or geometry transform has no inverse: such geometries must not merge with a non-finite placement
	for(bool on_face : {true, false}) {
		Brep brep;
		Matrix4x3<double> flat = translate(5, 0, 0);
		flat.rows[2].z = 0.0;
		BrepNode *nodes[2];
		for(int i = 0; i < 2; i++) {
			BrepGeometry *g = sphere(brep, 1.0, on_face ? flat : Matrix4x3<double>::identity, "g");
			if(!on_face) g->setTransform(flat);
			nodes[i] = new BrepNode(&brep, "n");
			nodes[i]->addGeometry(g);
		}
		brep.optimizeGeometries(1e-6, 8);
		EXPECT_EQ(brep.getNumGeometries(), 2u) << on_face;
		for(BrepNode *node : nodes) {
			ASSERT_EQ(node->getNumGeometries(), 1u);
			EXPECT_TRUE(node->getLocalTransform().isIdentity()) << on_face;
			EXPECT_TRUE(node->getGlobalTransform().isIdentity()) << on_face;
		}
	}
}
