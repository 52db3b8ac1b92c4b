// The brep container: ownership of nodes and geometries, copies, bases, bounds and transforms.
#include <cmath>

#include <gtest/gtest.h>

#include "core/Quaternion.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// Puts the offset into the w entry of each of the three rows of a default matrix.
Matrix4x3<double> translate(double x, double y, double z) {
	Matrix4x3<double> m;
	m.rows[0].w = x, m.rows[1].w = y, m.rows[2].w = z;
	return m;
}

// Rotation about z: rows 0 and 1 are replaced and row 2 is kept. For angle pi/4, the point (1,0,0)
// maps to about (0.707,0.707,0).
Matrix4x3<double> rotate_z(double angle) {
	Matrix4x3<double> m;
	double s = std::sin(angle), c = std::cos(angle);
	m.rows[0] = Vector4<double>(c, -s, 0.0, 0.0);
	m.rows[1] = Vector4<double>(s, c, 0.0, 0.0);
	return m;
}

// an arbitrary affine transform with every entry distinct
Matrix4x3<double> general(double k) {
	// k shifts the diagonal, so general(0) through general(5) differ from each other. A wrong row
	// or column swap therefore shows up as a mismatch.
	return Matrix4x3<double>(Vector4<double>(1.0 + k, 0.2, -0.3, 4.0), Vector4<double>(0.5, 2.0 - k, 0.7, -5.0), Vector4<double>(-0.1, 0.9, 3.0 + k, 6.0));
}

// The default eps of 0 demands exact equality, which the basis round-trip tests rely on.
void expect_matrix(const Matrix4x3<double> &a, const Matrix4x3<double> &b, double eps = 0.0) {
	for(unsigned i = 0; i < 3; i++) {
		for(unsigned j = 0; j < 4; j++) EXPECT_NEAR(a.rows[i][j], b.rows[i][j], eps) << i << " " << j;
	}
}

// Checks the invariant that every node and geometry points back to this model and stores its own
// position in that model's list.
void expect_links(const Brep &brep) {
	for(uint32_t i = 0; i < brep.getNumNodes(); i++) {
		EXPECT_EQ(brep.getNode(i)->getBrep(), &brep);
		EXPECT_EQ(brep.getNode(i)->getIndex(), i);
	}
	for(uint32_t i = 0; i < brep.getNumGeometries(); i++) {
		EXPECT_EQ(brep.getGeometry(i)->getBrep(), &brep);
		EXPECT_EQ(brep.getGeometry(i)->getIndex(), i);
	}
}

} // namespace

TEST(Brep, NodesAndGeometriesKeepTheirLinks) {
	Brep brep;
	EXPECT_FALSE(brep.isLoaded());
	BrepNode *a = new BrepNode(&brep, "a");
	BrepNode *b = new BrepNode(&brep, a, "b");
	BrepNode *c = new BrepNode(&brep, "c");
	EXPECT_TRUE(brep.isLoaded());
	EXPECT_EQ(brep.getNumNodes(), 3u);
	EXPECT_EQ(brep.findNode("c"), 2u);
	// A name that is not found returns ~0u, not an index.
	EXPECT_EQ(brep.findNode("x"), ~0u);
	EXPECT_EQ(b->getParent(), a);

	// a free node with geometries registers them when added
	BrepGeometry *g0 = new BrepGeometry("g0");
	BrepGeometry *g1 = new BrepGeometry(&brep, "g1");
	BrepNode *d = new BrepNode("d");
	d->addGeometry(g0);
	// Adding the free node d also registers its geometry g0, after g1, at index 1. Adding d again
	// returns its existing index without duplicating it.
	EXPECT_EQ(brep.addNode(d, false), 3u);
	EXPECT_EQ(brep.getNumGeometries(), 2u);
	EXPECT_EQ(g0->getIndex(), 1u);
	EXPECT_EQ(brep.addNode(d, true), 3u);
	EXPECT_EQ(brep.getNumNodes(), 4u);

	// adding a geometry with a node links the node and registers it
	BrepNode *e = new BrepNode("e");
	// g1 already sits at index 0, so the same index comes back. The new node e gets linked to g1
	// and is appended as node 4.
	EXPECT_EQ(brep.addGeometry(g1, e, true), 0u);
	EXPECT_EQ(e->getNumGeometries(), 1u);
	EXPECT_EQ(brep.findNode(e), 4u);

	// removing closes gaps and renumbers; a removed node leaves its parent
	EXPECT_TRUE(brep.removeNode(b));
	EXPECT_EQ(b->getBrep(), nullptr);
	EXPECT_EQ(b->getParent(), nullptr);
	EXPECT_EQ(a->getNumChildren(), 0u);
	EXPECT_FALSE(brep.removeNode(b));
	EXPECT_FALSE(brep.removeNode(nullptr));
	expect_links(brep);
	delete b;
	// b had already left the model, so deleting it does not change the count.
	EXPECT_EQ(brep.getNumNodes(), 4u);

	EXPECT_TRUE(brep.removeGeometry(g1));
	EXPECT_EQ(g1->getBrep(), nullptr);
	// Removing a geometry leaves the node's reference to it in place. g0 moves from index 1 down
	// to 0.
	EXPECT_EQ(e->getGeometry(0), g1);
	expect_links(brep);
	EXPECT_EQ(brep.findGeometry(g1), ~0u);
	EXPECT_EQ(brep.findGeometry("g0"), 0u);

	// replace: node references first, then the slot with exchanged indices
	EXPECT_TRUE(brep.replaceGeometry(g0, g1));
	EXPECT_EQ(d->getGeometry(0), g1);
	EXPECT_EQ(brep.getGeometry(0), g1);
	EXPECT_EQ(g1->getIndex(), 0u);
	EXPECT_EQ(g0->getBrep(), nullptr);
	EXPECT_FALSE(brep.replaceGeometry(g0, g1));
	delete g0;

	// a deleted node or geometry leaves the model
	delete c;
	EXPECT_EQ(brep.getNumNodes(), 3u);
	expect_links(brep);
	brep.clear();
	EXPECT_FALSE(brep.isLoaded());
	// clear also resets the axes to Unknown.
	EXPECT_EQ(brep.getFrontAxis(), Brep::Unknown);
}

TEST(Brep, NodeMovesBetweenModels) {
	Brep a, b;
	BrepNode *n0 = new BrepNode(&a, "0");
	BrepNode *n1 = new BrepNode(&a, "1");
	// setBrep moves n1 out of a and into b, where it becomes index 0.
	n1->setBrep(&b);
	EXPECT_EQ(a.getNumNodes(), 1u);
	EXPECT_EQ(b.getNumNodes(), 1u);
	EXPECT_EQ(n1->getIndex(), 0u);
	// Detached from any model, n0 is deleted by the test itself.
	n0->setBrep(nullptr);
	EXPECT_EQ(a.getNumNodes(), 0u);
	delete n0;
}

TEST(Brep, CopyIsDeepAndRelinked) {
	Brep brep;
	brep.setName("model");
	BrepNode *root = new BrepNode(&brep, "root");
	BrepNode *child = new BrepNode(&brep, root, "child");
	new BrepAttachment(child, "light");
	child->setLocalTransform(translate(1, 2, 3));
	BrepGeometry *g = new BrepGeometry(&brep, "g");
	new BrepFace(BrepFace::Plane, g, "f");
	child->addGeometry(g);
	brep.setBasis(Brep::ZUpRight);

	// The copy holds new node, attachment, geometry and face objects. Parent and geometry links
	// point into the copy, not back into brep.
	Brep copy(brep);
	EXPECT_EQ(copy.getName(), "model");
	EXPECT_EQ(copy.getBasis(), Brep::ZUpRight);
	ASSERT_EQ(copy.getNumNodes(), 2u);
	ASSERT_EQ(copy.getNumGeometries(), 1u);
	expect_links(copy);
	BrepNode *c = copy.getNode(1);
	EXPECT_NE(c, child);
	EXPECT_EQ(c->getParent(), copy.getNode(0));
	EXPECT_EQ(c->getNumAttachments(), 1u);
	EXPECT_EQ(c->getGeometry(0), copy.getGeometry(0));
	EXPECT_NE(copy.getGeometry(0), g);
	EXPECT_EQ(copy.getGeometry(0)->getNumFaces(), 1u);
	expect_matrix(c->getLocalTransform(), translate(1, 2, 3));
	EXPECT_GT(copy.getMemory(), sizeof(Brep));
}

TEST(Brep, BasisNames) {
	struct Case {
		Brep::Axis front, right, up;
		Brep::Basis basis;
		const char *name;
	};
	// Each named permutation maps to its basis. NX PY PZ has no name, so the basis is Unknown and
	// the name lists the three axes.
	const Case cases[] = {
		{Brep::PX, Brep::PY, Brep::PZ, Brep::ZUpRight, "ZUpRight"},
		{Brep::PX, Brep::NY, Brep::PZ, Brep::ZUpLeft, "ZUpLeft"},
		{Brep::NY, Brep::PX, Brep::PZ, Brep::ZUpMaya, "ZUpMaya"},
		{Brep::PY, Brep::PZ, Brep::PX, Brep::XUpRight, "XUpRight"},
		{Brep::PZ, Brep::NX, Brep::PY, Brep::YUpLeft, "YUpLeft"},
		{Brep::NX, Brep::PY, Brep::PZ, Brep::Unknown, "NX PY PZ"},
	};
	for(const Case &c : cases) {
		Brep brep;
		EXPECT_TRUE(brep.setBasis(c.front, c.right, c.up));
		EXPECT_EQ(brep.getBasis(), c.basis) << c.name;
		EXPECT_EQ(brep.getBasisName(), c.name);
	}
	Brep brep;
	EXPECT_EQ(brep.getBasisName(), "Unknown");
	brep.setBasis(Brep::PX, Brep::PY, Brep::PZ);
	EXPECT_STREQ(brep.getRightAxisName(), "PY");
	// any Unknown axis resets all three
	EXPECT_TRUE(brep.setBasis(Brep::Unknown, Brep::PY, Brep::PZ));
	EXPECT_EQ(brep.getRightAxis(), Brep::Unknown);
	EXPECT_EQ(brep.getBasisName(), "Unknown");
}

TEST(Brep, SetBasisRefusesAxesAlongOneCoordinate) {
	Brep brep;
	brep.setBasis(Brep::ZUpRight);
	VelkTest::LogCapture log;
	// PX and NX both lie along x, so the basis is refused with a log. PZ with NZ fails the same
	// way, and ZUpRight stays.
	EXPECT_FALSE(brep.setBasis(Brep::PX, Brep::NX, Brep::PZ));
	EXPECT_TRUE(log.hasMessage("Brep::setBasis(): can't set PX NX PZ basis\n")) << log.text;
	EXPECT_FALSE(brep.setBasis(Brep::PZ, Brep::PY, Brep::NZ));
	EXPECT_EQ(brep.getBasis(), Brep::ZUpRight);
}

TEST(Brep, FirstBasisOnlyRecords) {
	Brep brep;
	BrepNode *node = new BrepNode(&brep, "n");
	node->setLocalTransform(general(0));
	BrepGeometry *g = new BrepGeometry(&brep, "g");
	g->setTransform(general(1));
	// The model had no basis, so setting one only records the axes. Transforms are untouched and
	// winding stays 1.
	EXPECT_TRUE(brep.setBasis(Brep::PX, Brep::PY, Brep::PZ));
	expect_matrix(node->getLocalTransform(), general(0));
	expect_matrix(g->getTransform(), general(1));
	EXPECT_EQ(g->getWinding(), 1.0);
}

TEST(Brep, MirrorInY) {
	Brep brep;
	brep.setBasis(Brep::ZUpRight);
	BrepNode *node = new BrepNode(&brep, "n");
	node->setLocalTransform(general(0));
	node->setGlobalTransform(general(1));
	node->setPivotTransform(general(2));
	BrepAttachment *attachment = new BrepAttachment(node, "camera");
	attachment->setTransform(general(3));
	BrepGeometry *g = new BrepGeometry(&brep, "g");
	g->setTransform(general(4));
	g->setBoundBox(BoundBox<double>(Vector3<double>(-1, 2, -3), Vector3<double>(4, 5, 6)));
	g->setBoundSphere(BoundSphere<double>(Vector3<double>(1, 2, 3), 7));
	BrepFace *face = new BrepFace(BrepFace::Plane, g);
	face->setTransform(general(5));

	// Going from ZUpRight to ZUpLeft negates y. Geometry transforms and node local, global and
	// pivot transforms change on both sides. Attachment and face transforms change only their y
	// row, and the face inverse changes only its y column.
	EXPECT_TRUE(brep.setBasis(Brep::PX, Brep::NY, Brep::PZ));
	EXPECT_EQ(brep.getBasisName(), "ZUpLeft");
	// y row and y column negated on two-sided transforms, the y row on one-sided ones
	auto both = [](Matrix4x3<double> m) {
		for(unsigned j = 0; j < 4; j++) m.rows[1][j] = -m.rows[1][j];
		for(unsigned i = 0; i < 3; i++) m.rows[i][1] = -m.rows[i][1];
		return m;
	};
	auto row = [](Matrix4x3<double> m) {
		for(unsigned j = 0; j < 4; j++) m.rows[1][j] = -m.rows[1][j];
		return m;
	};
	auto column = [](Matrix4x3<double> m) {
		for(unsigned i = 0; i < 3; i++) m.rows[i][1] = -m.rows[i][1];
		return m;
	};
	expect_matrix(node->getLocalTransform(), both(general(0)));
	expect_matrix(node->getGlobalTransform(), both(general(1)));
	expect_matrix(node->getPivotTransform(), both(general(2)));
	expect_matrix(attachment->getTransform(), row(general(3)));
	expect_matrix(g->getTransform(), both(general(4)));
	expect_matrix(face->getTransform(), row(general(5)));
	expect_matrix(face->getITransform(), column(inverse(general(5))));
	// Winding becomes -1 because handedness changed. The box's y range [2,5] becomes [-5,-2], and
	// the sphere centre y of 2 becomes -2.
	EXPECT_EQ(g->getWinding(), -1.0);
	EXPECT_EQ(g->getBoundBox().min.y, -5.0);
	EXPECT_EQ(g->getBoundBox().max.y, -2.0);
	EXPECT_EQ(g->getBoundSphere().center.y, -2.0);
}

TEST(Brep, BasisRoundTripsAreExact) {
	const Brep::Basis bases[] = {Brep::YUpRight, Brep::XUpRight, Brep::ZUpMaya, Brep::YUpLeft, Brep::XUpLeft, Brep::ZUpLeft};
	for(Brep::Basis basis : bases) {
		Brep brep;
		brep.setBasis(Brep::ZUpRight);
		BrepNode *node = new BrepNode(&brep, "n");
		node->setLocalTransform(general(0));
		BrepAttachment *attachment = new BrepAttachment(node, "a");
		attachment->setTransform(general(3));
		BrepGeometry *g = new BrepGeometry(&brep, "g");
		g->setTransform(general(1));
		BrepFace *face = new BrepFace(BrepFace::Plane, g);
		face->setTransform(general(2));
		SCOPED_TRACE(brep_basis_names[basis]);
		EXPECT_TRUE(brep.setBasis(basis));
		EXPECT_EQ(brep.getBasis(), basis);
		// handedness changes flip the winding
		bool left = (basis >= Brep::XUpLeft && basis <= Brep::ZUpLeft);
		EXPECT_EQ(g->getWinding(), left ? -1.0 : 1.0) << brep_basis_names[basis];
		EXPECT_TRUE(brep.setBasis(Brep::ZUpRight));
		{
			SCOPED_TRACE("node");
			// With eps 0, the conversion and its inverse must reproduce every entry bit for bit.
			expect_matrix(node->getLocalTransform(), general(0));
		}
		{
			SCOPED_TRACE("attachment");
			expect_matrix(attachment->getTransform(), general(3));
		}
		{
			SCOPED_TRACE("geometry");
			expect_matrix(g->getTransform(), general(1));
		}
		{
			SCOPED_TRACE("face");
			expect_matrix(face->getTransform(), general(2));
		}
		EXPECT_EQ(g->getWinding(), 1.0);
	}
}

TEST(Brep, BasisConversionMovesEveryAxis) {
	// a node placed along a front, right or up axis lands on the same named axis of the target basis, for every
	// pair of named bases; the winding turns over exactly when the handedness changes
	auto direction = [](Brep::Axis axis) {
		Vector3<double> ret = Vector3<double>::zero;
		// Picks the coordinate with (axis-1)%3 and treats codes from NX upward as the negative
		// direction.
		ret[(axis - 1) % 3] = (axis >= Brep::NX) ? -1.0 : 1.0;
		return ret;
	};
	auto handedness = [&](Brep::Basis basis) {
		// The scalar triple product of the front, right and up directions gives +1 for one
		// handedness and -1 for the other.
		return dot(cross(direction(brep_axes_0[basis]), direction(brep_axes_1[basis])), direction(brep_axes_2[basis]));
	};
	for(Brep::Basis from = 1; from < Brep::NumBases; from++) {
		for(Brep::Basis to = 1; to < Brep::NumBases; to++) {
			SCOPED_TRACE(std::string(brep_basis_names[from]) + " to " + brep_basis_names[to]);
			Brep brep;
			brep.setBasis(from);
			const Brep::Axis axes[2][3] = {
				{brep_axes_0[from], brep_axes_1[from], brep_axes_2[from]},
				{brep_axes_0[to], brep_axes_1[to], brep_axes_2[to]},
			};
			BrepNode *nodes[3];
			for(uint32_t k = 0; k < 3; k++) {
				nodes[k] = new BrepNode(&brep, "n");
				// Node k sits k+1 units along axis k, so each of the three axes is checked at a
				// distinct distance.
				Vector3<double> p = direction(axes[0][k]) * double(k + 1);
				nodes[k]->setGlobalTransform(translate(p.x, p.y, p.z));
			}
			BrepGeometry *g = new BrepGeometry(&brep, "g");
			EXPECT_TRUE(brep.setBasis(to));
			EXPECT_EQ(brep.getBasis(), to);
			for(uint32_t k = 0; k < 3; k++) {
				Vector3<double> p = nodes[k]->getGlobalTransform().getTranslate();
				Vector3<double> expected = direction(axes[1][k]) * double(k + 1);
				EXPECT_EQ(p.x, expected.x);
				EXPECT_EQ(p.y, expected.y);
				EXPECT_EQ(p.z, expected.z);
			}
			// Winding is +1 when both bases share a handedness and -1 when they differ.
			EXPECT_EQ(g->getWinding(), handedness(from) * handedness(to));
		}
	}
}

TEST(Brep, BoundBoxes) {
	Brep brep;
	// An empty model gives an inverted box starting at DBL_MAX.
	EXPECT_EQ(brep.getBoundBox().min.x, DBL_MAX);
	BrepGeometry *g = new BrepGeometry(&brep, "g");
	g->setBoundBox(BoundBox<double>(Vector3<double>(-1.0), Vector3<double>(1.0)));
	g->setBoundSphere(BoundSphere<double>(Vector3<double>::zero, std::sqrt(3.0)));
	g->setTransform(rotate_z(M_PI / 4));
	// the rotated box clipped to the cube around the sphere
	BoundBox<double> box = brep.getBoundBox(g);
	EXPECT_NEAR(box.max.x, std::sqrt(2.0), 1e-12);
	EXPECT_NEAR(box.max.z, 1.0, 1e-12);
	// The cube of radius 1.2 is now narrower than the rotated box, so x and y are clipped to ±1.2.
	g->setBoundSphere(BoundSphere<double>(Vector3<double>::zero, 1.2));
	box = brep.getBoundBox(g);
	EXPECT_NEAR(box.max.x, 1.2, 1e-12);
	EXPECT_NEAR(box.min.y, -1.2, 1e-12);

	// nodes without geometries fall back to the geometry list
	BrepNode *node = new BrepNode(&brep, "n");
	EXPECT_NEAR(brep.getBoundBox().max.x, 1.2, 1e-12);
	node->addGeometry(g);
	node->setGlobalTransform(translate(10, 0, 0));
	node->setPivotTransform(translate(0, 5, 0));
	// The global x translation of 10 and the pivot y translation of 5 both apply: min.x = 10 - 1.2
	// = 8.8 and max.y = 5 + 1.2 = 6.2.
	box = brep.getBoundBox();
	EXPECT_NEAR(box.min.x, 8.8, 1e-12);
	EXPECT_NEAR(box.max.y, 6.2, 1e-12);
}

TEST(Brep, LocalAndGlobalTransforms) {
	Brep brep;
	BrepNode *root = new BrepNode(&brep, "root");
	BrepNode *child = new BrepNode(&brep, root, "child");
	BrepNode *leaf = new BrepNode(&brep, child, "leaf");
	root->setGlobalTransform(general(0));
	child->setGlobalTransform(general(1) * rotate_z(0.3));
	leaf->setGlobalTransform(translate(1, 2, 3) * general(2));
	brep.createLocalTransforms();
	// A local transform is the inverse of the parent's global times the node's own global.
	expect_matrix(child->getLocalTransform(), inverse(root->getGlobalTransform()) * child->getGlobalTransform(), 1e-12);
	Matrix4x3<double> globals[3] = {root->getGlobalTransform(), child->getGlobalTransform(), leaf->getGlobalTransform()};
	// Zeroing the globals proves createGlobalTransforms rebuilds them from the locals rather than
	// keeping the old values.
	root->setGlobalTransform(Matrix4x3<double>::zero);
	child->setGlobalTransform(Matrix4x3<double>::zero);
	leaf->setGlobalTransform(Matrix4x3<double>::zero);
	brep.createGlobalTransforms();
	expect_matrix(root->getGlobalTransform(), globals[0], 1e-12);
	expect_matrix(child->getGlobalTransform(), globals[1], 1e-12);
	expect_matrix(leaf->getGlobalTransform(), globals[2], 1e-12);
}

TEST(Brep, ScaleMovesPositionsOnly) {
	Brep brep;
	BrepNode *node = new BrepNode(&brep, "n");
	Matrix4x3<double> m = rotate_z(0.5);
	m.rows[0].w = 1.0;
	node->setLocalTransform(m);
	BrepAttachment *attachment = new BrepAttachment(node, "a");
	attachment->setTransform(translate(0, 1, 0));
	// A scale of 2 changes only the translations: the node's x offset goes from 1 to 2, the
	// attachment's y offset goes from 1 to 2, and the rotation block is unchanged.
	brep.setTransform(Vector3<double>(2.0));
	Matrix4x3<double> expected = m;
	expected.rows[0].w = 2.0;
	expect_matrix(node->getLocalTransform(), expected, 1e-12);
	expect_matrix(attachment->getTransform(), translate(0, 2, 0), 1e-12);
}
