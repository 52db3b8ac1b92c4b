// Brep materials and attachments: typed parameters, lookups with defaults, copies, order and geometry links.
#include <gtest/gtest.h>

#include "core/Blob.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepMaterial.h"

using namespace Velk;

// The color and the scalar stored under one name share a single parameter with both flag bits set.
// hasParameterFlags needs every bit given, hasParameterFlag needs any one of them, and an absent
// name matches nothing. The attachment uses different bit values for color, as the two expected
// flag sums show.
TEST(BrepMaterial, KindsShareOneParameter) {
	BrepMaterial material("m");
	material.addParameter(BrepMaterial::TypeColor, Color::white);
	material.addParameter(BrepMaterial::TypeColor, 0.5f);
	ASSERT_EQ(material.getNumParameters(), 1u);
	EXPECT_EQ(material.getParameterFlags("color"), (uint32_t)(BrepMaterial::FlagColor | BrepMaterial::FlagScalar));
	EXPECT_EQ(material.getParameterFlags(0u), 16u | 2u);
	EXPECT_EQ(material.getParameterColor("color", Color(0.0f, 0.0f, 0.0f, 1.0f)).r, 1.0f);
	EXPECT_EQ(material.getParameterScalar("color", 0.0f), 0.5f);
	EXPECT_TRUE(material.hasParameterFlags("color", BrepMaterial::FlagColor | BrepMaterial::FlagScalar));
	EXPECT_FALSE(material.hasParameterFlags("color", BrepMaterial::FlagColor | BrepMaterial::FlagBool));
	EXPECT_TRUE(material.hasParameterFlag("color", BrepMaterial::FlagBool | BrepMaterial::FlagScalar));
	EXPECT_FALSE(material.hasParameterFlag("none", BrepMaterial::FlagScalar));

	BrepAttachment attachment("a");
	attachment.addParameter(BrepAttachment::TypeColor, Color::white);
	attachment.addParameter(BrepAttachment::TypeColor, 0.5f);
	EXPECT_EQ(attachment.getParameterFlags("color"), 8u | 2u);
	// The type constants are parameter names given as strings.
	EXPECT_STREQ(BrepAttachment::TypeZNear, "znear");
	EXPECT_STREQ(BrepMaterial::TypeDoubleSided, "double_sided");
}

TEST(BrepMaterial, DefaultsForAbsentOrOtherKinds) {
	BrepMaterial material("m");
	material.addParameter("flag", true);
	// An absent name returns the default given, and it reports no flags.
	EXPECT_EQ(material.getParameterScalar("absent", 1.0f), 1.0f);
	EXPECT_EQ(material.getParameterFlags("absent"), 0u);
	EXPECT_FALSE(material.getParameterBool("absent", false));
	EXPECT_TRUE(material.getParameterBool("flag", false));
	// a name read from a parameter without one: the default by position, empty by name
	String fallback("fallback");
	EXPECT_EQ(material.getParameterName(0u, fallback), "fallback");
	EXPECT_EQ(material.getParameterName("flag", fallback), "");
	// An absent name, unlike a present one without a name value, falls back to the default.
	EXPECT_EQ(material.getParameterName("absent", fallback), "fallback");

	BrepAttachment attachment("a");
	attachment.addParameter("flag", true);
	EXPECT_EQ(attachment.getParameterName(0u, fallback), "fallback");
	EXPECT_EQ(attachment.getParameterName("flag", fallback), "");
	// The first removal succeeds and the second finds nothing.
	EXPECT_TRUE(attachment.removeParameter("flag"));
	EXPECT_FALSE(attachment.removeParameter("flag"));
}

// The blob is moved into the parameter, leaving the source empty. Copying the material duplicates
// the 4 bytes, so both hold them. The copy belongs to no geometry and has index ~0u.
TEST(BrepMaterial, BlobsMoveInAndCopyOut) {
	BrepMaterial material("m");
	Blob blob;
	blob.write("data", 4);
	material.addParameter("blob", blob);
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(material.getParameterBlob(0u).getSize(), 4u);
	BrepMaterial copy(material);
	EXPECT_EQ(copy.getParameterBlob(0u).getSize(), 4u);
	EXPECT_EQ(material.getParameterBlob(0u).getSize(), 4u);
	EXPECT_EQ(copy.getGeometry(), nullptr);
	EXPECT_EQ(copy.getIndex(), ~0u);
}

// Each case runs in both directions to check that swapping the operands flips the sign. The cases
// show how materials are ordered: names and data are ignored, fewer parameters sort first, and
// parameters are compared in order by name. Bool flags sort below scalar flags, true sorts above
// false, vectors are decided by their last differing component (w: 5 > 4), and text sorts
// lexicographically.
TEST(BrepMaterial, Order) {
	struct Case {
		const char *name;
		void (*a)(BrepMaterial &);
		void (*b)(BrepMaterial &);
		int32_t result;
	};
	const Case cases[] = {
		{"same parameters, other names and data", [](BrepMaterial &m) { m.setName("x"), m.setData("1"), m.addParameter("s", 1.0f); },
			[](BrepMaterial &m) { m.setName("y"), m.addParameter("s", 1.0f); }, 0},
		{"fewer parameters", [](BrepMaterial &m) { m.addParameter("s", 1.0f); },
			[](BrepMaterial &m) { m.addParameter("s", 1.0f), m.addParameter("t", 1.0f); }, -1},
		{"other order", [](BrepMaterial &m) { m.addParameter("b", 1.0f), m.addParameter("a", 1.0f); },
			[](BrepMaterial &m) { m.addParameter("a", 1.0f), m.addParameter("b", 1.0f); }, 1},
		{"smaller flags", [](BrepMaterial &m) { m.addParameter("s", true); }, [](BrepMaterial &m) { m.addParameter("s", 1.0f); }, -1},
		{"bool", [](BrepMaterial &m) { m.addParameter("s", true); }, [](BrepMaterial &m) { m.addParameter("s", false); }, 1},
		{"scalar", [](BrepMaterial &m) { m.addParameter("s", 0.5f); }, [](BrepMaterial &m) { m.addParameter("s", 1.0f); }, -1},
		{"vector w", [](BrepMaterial &m) { m.addParameter("v", Vector4<float>(1, 2, 3, 5)); },
			[](BrepMaterial &m) { m.addParameter("v", Vector4<float>(1, 2, 3, 4)); }, 1},
		{"text", [](BrepMaterial &m) { m.addParameter("n", "abc"); }, [](BrepMaterial &m) { m.addParameter("n", "abd"); }, -1},
		{"images are not compared", [](BrepMaterial &m) { m.addParameter("i", Image()); },
			[](BrepMaterial &m) {
				// A 2×2 RGBA image against an empty one still gives 0, since image contents are
				// skipped.
				Image image;
				image.create2D(FormatRGBAu8n, 2, 2, false, 0);
				m.addParameter("i", image);
			},
			0},
	};
	for(const Case &c : cases) {
		BrepMaterial a("a"), b("b");
		c.a(a);
		c.b(b);
		EXPECT_EQ(a.compare(&b), c.result) << c.name;
		EXPECT_EQ(b.compare(&a), -c.result) << c.name;
	}
}

TEST(BrepMaterial, GeometryLinks) {
	BrepGeometry geometry("g");
	BrepMaterial *m0 = new BrepMaterial(&geometry, "m0");
	BrepMaterial *m1 = new BrepMaterial(&geometry, "m1");
	BrepMaterial *m2 = new BrepMaterial(&geometry, "m2");
	BrepFace *f0 = new BrepFace(BrepFace::Plane, &geometry);
	BrepFace *f1 = new BrepFace(BrepFace::Plane, &geometry);
	f0->setMaterial(m1);
	f1->setMaterial(m1);
	// The lookup by name gives index 2, and adding m2 again with the check returns that index
	// instead of adding a copy.
	EXPECT_EQ(geometry.findMaterial("m2"), 2u);
	EXPECT_EQ(geometry.addMaterial(m2, true), 2u);
	// deleting a material clears the faces that use it and renumbers the later ones
	delete m1;
	EXPECT_EQ(f0->getMaterial(), nullptr);
	EXPECT_EQ(f1->getMaterial(), nullptr);
	// m2 moves from index 2 to 1 when m1 is deleted.
	EXPECT_EQ(m2->getIndex(), 1u);
	EXPECT_EQ(geometry.getNumMaterials(), 2u);
	// removing keeps the faces' pointer, replacing moves them
	f0->setMaterial(m0);
	EXPECT_TRUE(geometry.removeMaterial(m0));
	EXPECT_EQ(f0->getMaterial(), m0);
	EXPECT_EQ(m0->getGeometry(), nullptr);
	// m0 is already detached, so it can't be removed again and can't be found by pointer.
	EXPECT_FALSE(geometry.removeMaterial(m0));
	EXPECT_EQ(geometry.findMaterial(m0), ~0u);
	BrepMaterial *m3 = new BrepMaterial("m3");
	f1->setMaterial(m2);
	// After m0 was removed, m2 sat at index 0; replacing it puts m3 in that slot and moves f1 to
	// m3.
	EXPECT_TRUE(geometry.replaceMaterial(m2, m3));
	EXPECT_EQ(f1->getMaterial(), m3);
	EXPECT_EQ(m3->getIndex(), 0u);
	EXPECT_EQ(m2->getGeometry(), nullptr);
	// removeMaterial left f0 pointing at m0, so f0 is cleared before m0 is deleted.
	f0->setMaterial(nullptr);
	delete m0;
	delete m2;
	// setGeometry moves between geometries
	BrepGeometry other("o");
	m3->setGeometry(&other);
	EXPECT_EQ(geometry.getNumMaterials(), 0u);
	EXPECT_EQ(other.findMaterial(m3), 0u);
	// m3 leaves other before it is deleted, so other no longer lists it.
	m3->setGeometry(nullptr);
	delete m3;
}

// The copy keeps the type, data, parameters and transform, so it compares equal. flipAxes(0, 1,
// ~0u) swaps the x and y translations, moving 2.0 into row 0. clear resets the type to Unknown and
// drops the parameters.
TEST(BrepAttachment, PlacementAndCopies) {
	BrepAttachment attachment(BrepAttachment::LightPoint, "a");
	attachment.addParameter(BrepAttachment::TypeIntensity, 2.0f);
	attachment.setData("text");
	Matrix4x3<double> m;
	m.rows[0].w = 1.0, m.rows[1].w = 2.0;
	attachment.setTransform(m);
	BrepAttachment copy(attachment);
	EXPECT_EQ(copy.getType(), BrepAttachment::LightPoint);
	EXPECT_EQ(copy.getData(), "text");
	EXPECT_EQ(copy.getParameterScalar("intensity"), 2.0f);
	EXPECT_EQ(copy.getTransform().rows[1].w, 2.0);
	EXPECT_EQ(copy.compare(&attachment), 0);
	copy.flipAxes(0, 1, ~0u);
	EXPECT_EQ(copy.getTransform().rows[0].w, 2.0);
	copy.clear();
	EXPECT_EQ(copy.getType(), BrepAttachment::Unknown);
	EXPECT_EQ(copy.getNumParameters(), 0u);
}
