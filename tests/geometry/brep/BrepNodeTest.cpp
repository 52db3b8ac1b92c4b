// Brep nodes: hierarchy, geometry references, attachments, cloning and transform edits.
#include <cmath>

#include <gtest/gtest.h>

#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"

using namespace Velk;

TEST(BrepNode, ChildrenMoveBetweenParents) {
	BrepNode a("a"), b("b");
	BrepNode *c0 = new BrepNode(&a, "c0");
	BrepNode *c1 = new BrepNode(&a, "c1");
	BrepNode *c2 = new BrepNode(&a, "c2");
	// taking a child from another parent closes that parent's gap in order
	EXPECT_EQ(b.addChild(c1), 0u);
	ASSERT_EQ(a.getNumChildren(), 2u);
	EXPECT_EQ(a.getChild(0), c0);
	EXPECT_EQ(a.getChild(1), c2);
	EXPECT_EQ(c1->getParent(), &b);
	// with check an existing child keeps its place, without it moves to the end
	EXPECT_EQ(a.addChild(c0, true), 0u);
	// Without the check, c0 moves behind c2 and returns 1, so c2 becomes child 0.
	EXPECT_EQ(a.addChild(c0, false), 1u);
	EXPECT_EQ(a.getNumChildren(), 2u);
	EXPECT_EQ(a.getChild(0), c2);
	// setParent forwards, and null leaves the parent
	EXPECT_EQ(c2->setParent(&a), ~0u);
	EXPECT_EQ(c2->setParent(&b), 1u);
	EXPECT_EQ(c2->setParent(nullptr), ~0u);
	EXPECT_EQ(b.getNumChildren(), 1u);
	EXPECT_FALSE(b.removeChild(c2));
	delete c2;
	// a deleted child leaves its parent; releaseChildren deletes the rest
	delete c0;
	EXPECT_EQ(a.getNumChildren(), 0u);
	b.releaseChildren();
	EXPECT_EQ(b.getNumChildren(), 0u);
}

// The child survives as a root. The model keeps one node and renumbers the child from 1 to 0.
TEST(BrepNode, DeletingAParentKeepsTheChildren) {
	Brep brep;
	BrepNode *parent = new BrepNode(&brep, "p");
	BrepNode *child = new BrepNode(&brep, parent, "c");
	delete parent;
	EXPECT_EQ(child->getParent(), nullptr);
	EXPECT_EQ(brep.getNumNodes(), 1u);
	EXPECT_EQ(child->getIndex(), 0u);
}

// Geometries are listed, not owned. The check returns the existing index 0, while an unchecked add
// appends a second reference at 2. replaceGeometry changes only the first occurrence, and an
// absent geometry can't be replaced. releaseChildren frees the three children made with new.
TEST(BrepNode, GeometriesAreReferences) {
	BrepNode node("n");
	new BrepNode(&node, "0");
	new BrepNode(&node, "1");
	new BrepNode(&node, "2");
	BrepGeometry g0("g0"), g1("g1"), g2("g2");
	EXPECT_EQ(node.addGeometry(&g0), 0u);
	EXPECT_EQ(node.addGeometry(&g1, false), 1u);
	EXPECT_EQ(node.addGeometry(&g0, true), 0u);
	EXPECT_EQ(node.addGeometry(&g0, false), 2u);
	EXPECT_TRUE(node.replaceGeometry(&g0, &g2));
	EXPECT_EQ(node.getGeometry(0), &g2);
	EXPECT_EQ(node.getGeometry(2), &g0);
	BrepGeometry other("other");
	EXPECT_FALSE(node.replaceGeometry(&other, &g1));
	EXPECT_TRUE(node.removeGeometry(&g1));
	EXPECT_EQ(node.getNumGeometries(), 2u);
	EXPECT_EQ(g0.getBrep(), nullptr);
	node.releaseChildren();
}

TEST(BrepNode, Attachments) {
	BrepNode a("a"), b("b");
	BrepAttachment *first = new BrepAttachment(&a, "first");
	BrepAttachment *light = new BrepAttachment(BrepAttachment::LightSpot, "light");
	EXPECT_EQ(a.addAttachment(light), ~0u);
	EXPECT_EQ(a.findAttachment("light"), 1u);
	// With the check, the existing index 1 is returned and no second entry is made.
	EXPECT_EQ(a.addAttachment(light, true), 1u);
	EXPECT_EQ(a.findAttachment("none"), ~0u);
	// moving to another node leaves the first
	b.addAttachment(first);
	EXPECT_EQ(a.getNumAttachments(), 1u);
	EXPECT_EQ(first->getNode(), &b);
	BrepAttachment *camera = new BrepAttachment(BrepAttachment::CameraOrtho, "camera");
	// The replacement takes first's slot in b and detaches first, which then has no node.
	EXPECT_TRUE(b.replaceAttachment(first, camera));
	EXPECT_EQ(first->getNode(), nullptr);
	EXPECT_EQ(camera->getNode(), &b);
	EXPECT_STREQ(camera->getTypeName(), "CameraOrtho");
	// The numeric value of CameraOrtho is pinned to 5.
	EXPECT_EQ((uint32_t)BrepAttachment::CameraOrtho, 5u);
	delete first;
	// a deleted attachment leaves its node
	delete light;
	EXPECT_EQ(a.getNumAttachments(), 0u);
}

// The clone joins the same model. Three nodes plus three clones give six, while the one geometry
// is shared by reference rather than copied. The clone root has no parent, its children keep their
// order and geometries, and the attachment is copied.
TEST(BrepNode, CloneSharesGeometries) {
	Brep brep;
	BrepGeometry *g = new BrepGeometry(&brep, "g");
	BrepNode *root = new BrepNode(&brep, "root");
	root->addGeometry(g);
	new BrepAttachment(root, "a");
	BrepNode *c0 = new BrepNode(&brep, root, "c0");
	new BrepNode(&brep, root, "c1");
	c0->addGeometry(g);
	BrepNode *clone = root->clone(&brep);
	EXPECT_EQ(brep.getNumNodes(), 6u);
	EXPECT_EQ(brep.getNumGeometries(), 1u);
	EXPECT_EQ(clone->getParent(), nullptr);
	ASSERT_EQ(clone->getNumChildren(), 2u);
	EXPECT_EQ(clone->getChild(0)->getName(), "c0");
	EXPECT_EQ(clone->getChild(0)->getGeometry(0), g);
	EXPECT_EQ(clone->getGeometry(0), g);
	EXPECT_EQ(clone->getNumAttachments(), 1u);
	EXPECT_GT(clone->getMemory(), sizeof(BrepNode));
}

// clear detaches the node from the model, its parent, its child and its attachment, and resets the
// pivot to identity. That leaves the model with the parent and child only, so the test deletes the
// node itself.
TEST(BrepNode, ClearDetachesEverything) {
	Brep brep;
	BrepNode *parent = new BrepNode(&brep, "p");
	BrepNode *node = new BrepNode(&brep, parent, "n");
	BrepNode *child = new BrepNode(&brep, node, "c");
	new BrepAttachment(node, "a");
	node->setPivotTransform(Matrix4x3<double>::zero);
	node->clear();
	EXPECT_EQ(node->getBrep(), nullptr);
	EXPECT_EQ(node->getIndex(), ~0u);
	EXPECT_EQ(node->getParent(), nullptr);
	EXPECT_EQ(parent->getNumChildren(), 0u);
	EXPECT_EQ(child->getParent(), nullptr);
	EXPECT_EQ(brep.getNumNodes(), 2u);
	EXPECT_EQ(node->getNumAttachments(), 0u);
	EXPECT_TRUE(node->getPivotTransform().isIdentity());
	delete node;
}

// m is a rotation about y by 0.7 with x translation 1. Setting the position to (2, 2, 2) moves
// that translation to 2, and the test expects the 3×3 part of the result to stay equal to m's.
TEST(BrepNode, ScaleKeepsRotation) {
	BrepNode node("n");
	Matrix4x3<double> m;
	double s = std::sin(0.7), c = std::cos(0.7);
	m.rows[0] = Vector4<double>(c, 0.0, s, 1.0);
	m.rows[2] = Vector4<double>(-s, 0.0, c, 0.0);
	node.setLocalTransform(m);
	node.setTransform(Vector3<double>(2.0, 2.0, 2.0));
	const Matrix4x3<double> &r = node.getLocalTransform();
	EXPECT_NEAR(r.rows[0].w, 2.0, 1e-12);
	for(unsigned i = 0; i < 3; i++) {
		for(unsigned j = 0; j < 3; j++) EXPECT_NEAR(r.rows[i][j], m.rows[i][j], 1e-12);
	}
}
