/*
 * Tests for mesh materials, attachments, joints and nodes. Materials and attachments keep typed
 * parameters by name, which tests read with fallbacks, remove and order with compare. Transforms
 * are scaled, flipped and composed along the node tree. Joints, indices, attachments and child
 * nodes link to their owners, and the tests check what copies and deletions do to those links.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshIndices.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshMaterial.h"
#include "geometry/mesh/MeshNode.h"

using namespace Velk;

// Adding the same name twice keeps a single entry, and the first value, 0.5, still reads back as
// the scalar.
TEST(MeshMaterial, TypedParameters) {
	MeshMaterial material("m");
	material.addParameter("shine", 0.5f);
	material.addParameter("shine", Color(1, 0, 0, 1));
	EXPECT_EQ(material.getNumParameters(), 1u);
	EXPECT_EQ(material.getParameterFlags("shine"), 18u);
	EXPECT_TRUE(material.hasParameterFlags("shine", 18u));
	EXPECT_FALSE(material.hasParameterFlag("shine", MeshMaterial::FlagBool));
	EXPECT_FALSE(material.hasParameterFlag("absent", MeshMaterial::FlagScalar));
	EXPECT_EQ(material.getParameterFlags("absent"), 0u);
	EXPECT_EQ(material.getParameterScalar("shine"), 0.5f);

	material.addParameter("scalar", 2.0f);
	const Color fallback(0.1f, 0.2f, 0.3f, 0.4f);
	// Asking a scalar for a colour hands back the fallback object itself, so the addresses match.
	EXPECT_EQ(&material.getParameterColor("scalar", fallback), &fallback);
	const String text("default");
	EXPECT_EQ(material.getParameterName("scalar", text), "");
	// Both a lookup by index and a missing name return the supplied default by reference.
	EXPECT_EQ(&material.getParameterName(1u, text), &text);
	EXPECT_EQ(&material.getParameterName("absent", text), &text);

	Blob blob;
	blob.write("data", 4);
	material.addParameter("blob", blob);
	// The material takes over the blob's contents, leaving the source empty; the image below keeps
	// its type.
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(material.getParameterBlob(material.findParameter("blob")).getSize(), 4u);
	Image image(Image::Type2D, FormatRGBAu8n, Size(2, 2));
	material.addParameter("image", image);
	EXPECT_EQ(image.getType(), Image::Type2D);
	EXPECT_EQ(material.getParameterImage(material.findParameter("image")).getWidth(), 2u);

	EXPECT_FALSE(material.removeParameter("absent"));
	EXPECT_EQ(material.getNumParameters(), 4u);
	// Parameters are shine, scalar, blob, image; removing scalar moves blob from index 2 to 1.
	EXPECT_TRUE(material.removeParameter("scalar"));
	EXPECT_EQ(material.findParameter("blob"), 1u);

	// copies keep the source's blob
	MeshMaterial copy(&material);
	EXPECT_EQ(copy.getParameterBlob(1u).getSize(), 4u);
	EXPECT_EQ(material.getParameterBlob(1u).getSize(), 4u);
	// A copy belongs to no geometry, so its index is ~0u.
	EXPECT_EQ(copy.getIndex(), ~0u);
	EXPECT_EQ(copy.getGeometry(), nullptr);
}

TEST(MeshMaterial, Compare) {
	MeshMaterial a("a"), b("b");
	a.addParameter("x", 1.0f);
	b.addParameter("x", 1.0f);
	// Names don't count: a and b hold equal parameters and compare 0.
	EXPECT_EQ(a.compare(&b), 0);
	MeshMaterial nan("n"), other("o");
	nan.addParameter("x", NAN);
	other.addParameter("x", -5.0f);
	EXPECT_EQ(nan.compare(&other), -1);
	struct Case {
		float x, y;
		int expect;
	};
	// Only the third vector component differs, and it alone decides the sign: 1 against 2 gives
	// -1.
	for(const Case &c : { Case { 1, 2, -1 }, Case { 2, 1, 1 }, Case { 1, 1, 0 } }) {
		MeshMaterial p("p"), q("q");
		p.addParameter("v", Vector4<float>(0, 0, c.x, 0));
		q.addParameter("v", Vector4<float>(0, 0, c.y, 0));
		EXPECT_EQ(p.compare(&q), c.expect);
	}
	MeshMaterial flags("f");
	flags.addParameter("x", true);
	EXPECT_EQ(flags.compare(&a), -1);
	MeshMaterial more("m");
	more.addParameter("x", 1.0f);
	more.addParameter("y", 1.0f);
	// With the first parameter equal, the material with fewer parameters orders first.
	EXPECT_EQ(a.compare(&more), -1);
}

TEST(MeshAttachment, ParametersAndTransforms) {
	MeshAttachment spot(MeshAttachment::LightSpot, "spot");
	spot.addParameter(MeshAttachment::TypeInnerAngle, 10.0f);
	spot.addParameter(MeshAttachment::TypeOuterAngle, 20.0f);
	// A parameter added by type is stored under the name read back here.
	EXPECT_EQ(spot.getParameterFlags("innerAngle"), 2u);
	EXPECT_EQ(spot.getParameterFlags("outerAngle"), 2u);
	EXPECT_EQ(spot.getParameterScalar("radius", 7.0f), 7.0f);
	EXPECT_STREQ(MeshAttachment::getTypeName(MeshAttachment::CameraOrtho), "CameraOrtho");
	MeshAttachment camera(MeshAttachment::CameraPerspective, "camera");
	camera.addParameter("innerAngle", 10.0f);
	camera.addParameter("outerAngle", 20.0f);
	// Type and name are ignored; equal parameters alone give 0.
	EXPECT_EQ(spot.compare(&camera), 0);

	Matrix4x3<float> m;
	Quaternion<float> q;
	q.setRotateZYX(Vector3<float>(0, 0, 90));
	m.setComponents(Vector3<float>(100, 200, 300), q, Vector3<float>(1, 1, 1));
	spot.setTransform(m);
	// A vector scales only the translation: 100 * 0.01 = 1, while the rotation block stays as in
	// m.
	spot.setTransform(Vector3<float>(0.01f, 0.01f, 0.01f));
	const Matrix4x3<float> &r = spot.getTransform();
	EXPECT_NEAR(r.rows[0].w, 1.0f, 1e-5f);
	EXPECT_NEAR(r.rows[1].w, 2.0f, 1e-5f);
	EXPECT_NEAR(r.rows[2].w, 3.0f, 1e-5f);
	for(uint32_t i = 0; i < 3; i++) {
		for(uint32_t j = 0; j < 3; j++) EXPECT_NEAR(r.rows[i][j], m.rows[i][j], 1e-5f);
	}

	Matrix4x3<float> n(Vector4<float>(1, 2, 3, 4), Vector4<float>(5, 6, 7, 8), Vector4<float>(9, 10, 11, 12));
	MeshAttachment flip("flip");
	flip.setTransform(n);
	// Axes 1 and 2 swap rows and columns, so row (5, 6, 7, 8) moves to the last row as (5, 7, 6,
	// 8); ~0u negates nothing.
	flip.flipAxes(1, 2, ~0u);
	const Matrix4x3<float> expect(Vector4<float>(1, 3, 2, 4), Vector4<float>(9, 11, 10, 12), Vector4<float>(5, 7, 6, 8));
	EXPECT_TRUE(flip.getTransform() == expect);
}

TEST(MeshJoint, FlipCompareCopy) {
	MeshJoint joint("j");
	joint.setBoundBox(BoundBox<float>(Vector3<float>(1, 2, 3), Vector3<float>(4, 5, 6)));
	joint.setBoundSphere(BoundSphere<float>(Vector3<float>(1, 2, 3), 2.0f));
	// Axis c is negated before a and b swap: the box becomes x in [-4, -1] and then y in [-4, -1],
	// x in [2, 5].
	joint.flipAxes(0, 1, 0);
	EXPECT_TRUE(joint.getBoundBox().min == Vector3<float>(2, -4, 3));
	EXPECT_TRUE(joint.getBoundBox().max == Vector3<float>(5, -1, 6));
	EXPECT_TRUE(joint.getBoundSphere().center == Vector3<float>(2, -1, 3));
	EXPECT_EQ(joint.getBoundSphere().radius, 2.0f);

	MeshNode node("n");
	struct Case {
		float delta;
		bool flag;
		bool equal;
	};
	// With the flag set, an inverse-transform difference of 5e-7 still compares equal but 2e-6
	// doesn't; with the flag clear, 2e-6 is ignored.
	for(const Case &c : { Case { 5e-7f, true, true }, Case { 2e-6f, true, false }, Case { 2e-6f, false, true } }) {
		MeshJoint a("a"), b("b");
		a.setNode(&node);
		b.setNode(&node);
		Matrix4x3<float> m;
		m.rows[1].w = c.delta;
		b.setITransform(m);
		EXPECT_EQ(a.compare(&b, c.flag) == 0, c.equal) << c.delta;
	}

	MeshGeometry geometry("g");
	MeshIndices *set = new MeshIndices(MeshIndices::Joint, FormatRu16);
	MeshJoint *owned = new MeshJoint(&geometry, "owned");
	// Adding the joint links it to the node and the indices and registers the set with the
	// geometry.
	EXPECT_EQ(geometry.addJoint(owned, &node, set, true), 0u);
	EXPECT_EQ(owned->getNode(), &node);
	EXPECT_EQ(owned->getIndices(), set);
	EXPECT_TRUE(geometry.hasIndices(set));
	// A copy drops the node, indices and geometry links.
	MeshJoint copy(owned);
	EXPECT_EQ(copy.getNode(), nullptr);
	EXPECT_EQ(copy.getIndices(), nullptr);
	EXPECT_EQ(copy.getGeometry(), nullptr);
	// Deleting an owned joint removes it from its geometry.
	delete owned;
	EXPECT_EQ(geometry.getNumJoints(), 0u);
}

TEST(MeshNode, HierarchyAndAttachments) {
	MeshNode a("a"), b("b"), c("c");
	MeshNode *child = new MeshNode(&a, "child");
	// b takes the child from a, so a is left with no children.
	EXPECT_EQ(b.addChild(child), 0u);
	EXPECT_EQ(a.getNumChildren(), 0u);
	EXPECT_EQ(child->getParent(), &b);
	b.addChild(&c);
	EXPECT_EQ(b.addChild(child, true), 0u);
	// true returns the child's current index 0; false moves it after c, to index 1.
	EXPECT_EQ(b.addChild(child, false), 1u);
	EXPECT_EQ(b.getChild(0), &c);
	EXPECT_EQ(child->setParent(&b), ~0u);
	EXPECT_EQ(child->setParent(nullptr), ~0u);
	EXPECT_EQ(child->getParent(), nullptr);
	EXPECT_EQ(b.getNumChildren(), 1u);
	delete child;

	MeshAttachment *light = new MeshAttachment(MeshAttachment::LightPoint, "light");
	// Without the second argument these calls return ~0u, yet the last one still moves the light
	// from a to b.
	EXPECT_EQ(a.addAttachment(light), ~0u);
	EXPECT_EQ(a.addAttachment(light, true), 0u);
	EXPECT_EQ(b.addAttachment(light), ~0u);
	EXPECT_EQ(a.getNumAttachments(), 0u);
	EXPECT_EQ(light->getNode(), &b);
	EXPECT_EQ(b.findAttachment("light"), 0u);
	// a destroyed attachment leaves its node
	delete light;
	EXPECT_EQ(b.getNumAttachments(), 0u);

	struct Case {
		uint32_t a, b, c;
		Matrix4x3<double> expect;
	};
	const Matrix4x3<double> m(Vector4<double>(1, 2, 3, 4), Vector4<double>(5, 6, 7, 8), Vector4<double>(9, 10, 11, 12));
	const Case cases[] = {
		{ 0, 1, ~0u, Matrix4x3<double>(Vector4<double>(6, 5, 7, 8), Vector4<double>(2, 1, 3, 4), Vector4<double>(10, 9, 11, 12)) },
		{ 0, 0, 0, Matrix4x3<double>(Vector4<double>(1, -2, -3, -4), Vector4<double>(-5, 6, 7, 8), Vector4<double>(-9, 10, 11, 12)) },
	};
	for(const Case &k : cases) {
		MeshNode node("n");
		node.setLocalTransform(m);
		node.setGlobalTransform(m);
		node.setPivotTransform(m);
		node.flipAxes(k.a, k.b, k.c);
		EXPECT_TRUE(node.getLocalTransform() == k.expect);
		EXPECT_TRUE(node.getGlobalTransform() == k.expect);
		EXPECT_TRUE(node.getPivotTransform() == k.expect);
	}

	MeshNode scaled("s");
	Matrix4x3<double> t;
	Quaternion<double> q;
	q.setRotateZYX(Vector3<double>(30, 0, 0));
	t.setComponents(Vector3<double>(1, 2, 3), q, Vector3<double>(1, 1, 1));
	scaled.setLocalTransform(t);
	MeshAttachment *camera = new MeshAttachment(&scaled, "camera");
	camera->setTransform(Matrix4x3<float>(t));
	// Scaling by 2 doubles translations, here z 3 to 6 and the camera's x 1 to 2, and leaves
	// rotation and the unset global transform unchanged.
	scaled.setTransform(Vector3<double>(2, 2, 2));
	EXPECT_NEAR(scaled.getLocalTransform().rows[2].w, 6.0, 1e-9);
	EXPECT_NEAR(scaled.getLocalTransform().rows[1].y, t.rows[1].y, 1e-9);
	EXPECT_NEAR(camera->getTransform().rows[0].w, 2.0f, 1e-5f);
	EXPECT_NEAR(scaled.getGlobalTransform().rows[0].w, 0.0, 1e-12);

	MeshNode parent("p");
	MeshNode *first = new MeshNode(&parent, "1");
	parent.setLocalTransform(m);
	first->setLocalTransform(m);
	// Globals compose parent times child from the identity, so the child's global is m * m.
	parent.createGlobalTransforms(Matrix4x3<double>::identity);
	EXPECT_TRUE(first->getGlobalTransform() == m * m);
	parent.releaseChildren();
	EXPECT_EQ(parent.getNumChildren(), 0u);
}
