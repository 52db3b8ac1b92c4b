/*
 * Runs gtest cases over the mesh model and its format plug-ins. The cases cover how a Mesh
 * renumbers and detaches geometries, nodes and animations; basis conversions and their round
 * trips; deep copies that relink every pointer into the copy; the messages of
 * MeshGeometry::validate; bound boxes; and the MeshStream name and magic registry with load and
 * save dispatch. The helpers build triangles with known positions and read positions and the first
 * index set back as plain vectors, so the cases compare values rather than objects. TestStream
 * counts its loads and records what save receives, which shows what Mesh does before and after
 * calling a plug-in.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "core/Blob.h"
#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshMaterial.h"
#include "geometry/mesh/MeshNode.h"
#include "geometry/mesh/MeshStream.h"

using namespace Velk;

namespace {

// A triangle geometry with positions (i, 2i, 3i) addressed through its own index set.
MeshGeometry *make_triangles(Mesh *mesh, const char *name, uint32_t triangles = 2) {
	// When mesh is null the geometry starts loose, as the replaceGeometry case needs. Otherwise
	// the mesh-taking constructor is used, and the tests expect it to register the geometry, for
	// example by making isLoaded true.
	MeshGeometry *geometry = (mesh != nullptr) ? new MeshGeometry(mesh, name) : new MeshGeometry(name);
	// Each triangle takes three 16-bit indices, so the default of two triangles gives six indices
	// and six positions.
	MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, triangles * 3, "i");
	MeshAttribute *position = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, triangles * 3, "p");
	float *p = reinterpret_cast<float*>(position->getData());
	// Index i points at vertex i, and vertex i holds (i, 2i, 3i). Vertex 1 is (1, 2, 3), so flat
	// float 4 is its y value 2, which the save case expects to see negated.
	for(uint32_t i = 0; i < triangles * 3; i++) {
		set->set(i, i);
		p[i * 3 + 0] = (float)i;
		p[i * 3 + 1] = (float)(2 * i);
		p[i * 3 + 2] = (float)(3 * i);
	}
	// indices() reads getIndices(0u), and the tests expect that to be this set because it is the
	// first one bound.
	geometry->addAttribute(position, set);
	return geometry;
}

// Copies getSize() * 3 floats, which matches the FormatRGBf32 layout that make_triangles uses.
std::vector<float> positions(const MeshGeometry *geometry) {
	const MeshAttribute *p = geometry->getAttribute(MeshAttribute::Position);
	std::vector<float> ret(p->getSize() * 3);
	memcpy(ret.data(), p->getData(), ret.size() * sizeof(float));
	return ret;
}

// Reads each index through get(), so the 16-bit storage comes back as uint32_t values that can be
// compared with a vector.
std::vector<uint32_t> indices(const MeshGeometry *geometry) {
	std::vector<uint32_t> ret;
	const MeshIndices *set = geometry->getIndices(0u);
	for(uint32_t i = 0; i < set->getSize(); i++) ret.push_back(set->get(i));
	return ret;
}

// A plug-in whose load ignores the stream and whose save records its input instead of writing
// anything.
class TestStream : public MeshStream {
public:
	// The base constructor registers the plug-in under each name and magic, and destroying it
	// unregisters it, as the Registry case checks.
	TestStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<uint32_t> magics, Mesh::Basis basis = Mesh::BasisUnknown)
		: MeshStream(flags, names, magics), basis(basis) {}
	// Reports the basis this format wants. The save case expects Mesh to hand over geometry
	// already converted to it.
	Mesh::Basis getBasis() const override { return basis; }
	// Each call counts itself and adds one node named "loaded", so a caller can see both that the
	// load happened and its effect on the mesh.
	bool load(Stream &stream, Mesh &mesh, Mesh::Flags flags, Async *async) override {
		loads++;
		new MeshNode(&mesh, "loaded");
		return true;
	}
	// Snapshots the basis name and the positions of geometry 0 as the plug-in receives them,
	// before Mesh restores anything.
	bool save(Stream &stream, const Mesh &mesh, Mesh::Flags flags) override {
		saved_basis = mesh.getBasisName().get();
		saved_positions = positions(mesh.getGeometry(0));
		return true;
	}
	Mesh::Basis basis;
	int loads = 0;
	std::string saved_basis;
	std::vector<float> saved_positions;
};

} // namespace

// Checks that indices close up after every removal and that a detached part reports no mesh.
TEST(Mesh, OwnershipOfParts) {
	Mesh mesh;
	EXPECT_FALSE(mesh.isLoaded());
	MeshGeometry *g0 = make_triangles(&mesh, "g0");
	MeshGeometry *g1 = make_triangles(&mesh, "g1");
	MeshGeometry *g2 = make_triangles(&mesh, "g2");
	EXPECT_TRUE(mesh.isLoaded());
	// Removing g0 from [g0, g1, g2] shifts g1 to 0 and g2 to 1. Removing it again fails, and
	// findGeometry reports ~0u for anything that is absent.
	EXPECT_TRUE(mesh.removeGeometry(g0));
	EXPECT_EQ(g0->getMesh(), nullptr);
	EXPECT_EQ(g1->getIndex(), 0u);
	EXPECT_EQ(g2->getIndex(), 1u);
	EXPECT_FALSE(mesh.removeGeometry(g0));
	EXPECT_EQ(mesh.findGeometry(g0), ~0u);
	EXPECT_EQ(mesh.findGeometry("g2"), 1u);

	MeshNode *node = new MeshNode("n");
	// With true, the g1 already in the mesh keeps index 0. With false, it moves to the end, so the
	// list becomes [g2, g1].
	EXPECT_EQ(mesh.addGeometry(g1, node, true), 0u);
	EXPECT_EQ(node->getMesh(), &mesh);
	EXPECT_EQ(node->getGeometry(0), g1);
	EXPECT_EQ(mesh.addGeometry(g1, nullptr, false), 1u);
	EXPECT_EQ(g2->getIndex(), 0u);
	// a node brings its geometries along without duplicating them
	node->addGeometry(g0);
	// With true, the node already at index 0 stays there and its loose g0 is not adopted. With
	// false, the node's geometries are merged: g1 is not added twice and g0 lands at index 2.
	EXPECT_EQ(mesh.addNode(node, true), 0u);
	EXPECT_EQ(g0->getMesh(), nullptr);
	EXPECT_EQ(mesh.addNode(node, false), 0u);
	EXPECT_EQ(g0->getIndex(), 2u);
	EXPECT_EQ(mesh.getNumGeometries(), 3u);

	// destroyed parts leave their owner
	delete g2;
	// Deleting g2 removes it from [g2, g1, g0], so the remaining two renumber to 0 and 1.
	EXPECT_EQ(mesh.getNumGeometries(), 2u);
	EXPECT_EQ(g1->getIndex(), 0u);
	EXPECT_EQ(g0->getIndex(), 1u);
	MeshNode *second = new MeshNode(&mesh, node, "second");
	MeshNode *third = new MeshNode(&mesh, second, "third");
	// The nodes are [node, second, third]. Deleting second moves third to index 1 and leaves it
	// with no parent.
	EXPECT_EQ(mesh.findNode("third"), 2u);
	delete second;
	EXPECT_EQ(third->getIndex(), 1u);
	EXPECT_EQ(third->getParent(), nullptr);
	EXPECT_EQ(node->getNumChildren(), 0u);

	// a removed node leaves its parent's list too, so deleting it later is safe
	MeshNode *fourth = new MeshNode(&mesh, node, "fourth");
	EXPECT_TRUE(mesh.removeNode(fourth));
	EXPECT_EQ(node->getNumChildren(), 0u);
	// After removeNode, the node still reports its old index 2 even though the mesh no longer
	// lists it.
	EXPECT_EQ(fourth->getIndex(), 2u);
	EXPECT_FALSE(mesh.removeNode(fourth));
	delete fourth;

	// clear of a node orphans its children, which stay in the mesh
	MeshNode *child = new MeshNode(&mesh, node, "child");
	node->clear();
	EXPECT_EQ(child->getParent(), nullptr);
	EXPECT_EQ(child->getMesh(), &mesh);
	// clear() detaches the node itself from the mesh as well as from its children.
	EXPECT_EQ(node->getMesh(), nullptr);
	delete node;

	MeshAnimation *a0 = new MeshAnimation(&mesh, "a0");
	MeshAnimation *a1 = new MeshAnimation(&mesh, "a1");
	// A new animation is expected to hold one transform per node in the mesh at the time it is
	// created.
	EXPECT_EQ(a0->getNumTransforms(), mesh.getNumNodes());
	// Same rule as addGeometry: true keeps a0 at index 0, false moves it to the end, and a1 drops
	// to 0.
	EXPECT_EQ(mesh.addAnimation(a0, true), 0u);
	EXPECT_EQ(mesh.addAnimation(a0, false), 1u);
	EXPECT_EQ(a1->getIndex(), 0u);
	EXPECT_FALSE(mesh.removeAnimation(nullptr));
	MeshAnimation loose("loose");
	EXPECT_FALSE(mesh.removeAnimation(&loose));
	MeshGeometry *replacement = make_triangles(nullptr, "r");
	// The replacement takes g1's index 0 and g1 comes out detached. The test also expects the mesh
	// to hold no animations afterwards.
	EXPECT_TRUE(mesh.replaceGeometry(g1, replacement));
	EXPECT_EQ(mesh.getNumAnimations(), 0u);
	EXPECT_EQ(replacement->getIndex(), 0u);
	EXPECT_EQ(g1->getMesh(), nullptr);
	delete g1;
	EXPECT_EQ(mesh.getGeometry(0), replacement);
	mesh.clear();
	// After clear the mesh counts as not loaded again, like a new Mesh.
	EXPECT_FALSE(mesh.isLoaded());
}

TEST(Mesh, BasisConversions) {
	struct Case {
		Mesh::Basis to;
		bool flip_y;
		uint32_t winding_flips;
	};
	// ZUpRight to ZUpLeft mirrors y and turns the winding once; to YUpRight the two exchanges cancel out
	const Case cases[] = { { Mesh::BasisZUpLeft, true, 1 }, { Mesh::BasisYUpRight, false, 2 } };
	for(const Case &c : cases) {
		Mesh mesh;
		MeshGeometry *geometry = make_triangles(&mesh, "g");
		MeshNode *node = new MeshNode(&mesh, "n");
		node->addGeometry(geometry);
		Matrix4x3<double> local(Vector4<double>(1, 0, 0, 1), Vector4<double>(0, 1, 0, 2), Vector4<double>(0, 0, 1, 3));
		node->setLocalTransform(local);
		std::vector<float> before = positions(geometry);
		std::vector<uint32_t> order = indices(geometry);
		// Setting a basis on a mesh whose basis is unknown only labels it, so the positions must
		// not move.
		EXPECT_TRUE(mesh.setBasis(Mesh::BasisZUpRight));
		EXPECT_EQ(positions(geometry), before);
		EXPECT_TRUE(mesh.setBasis(c.to));
		EXPECT_EQ(mesh.getBasis(), c.to);
		std::vector<float> after = positions(geometry);
		for(uint32_t i = 0; i < before.size() / 3; i++) {
			if(c.flip_y) {
				EXPECT_EQ(after[i * 3 + 0], before[i * 3 + 0]);
				EXPECT_EQ(after[i * 3 + 1], -before[i * 3 + 1]);
				EXPECT_EQ(after[i * 3 + 2], before[i * 3 + 2]);
			} else {
				// x, y, z become y, z, x
				EXPECT_EQ(after[i * 3 + 0], before[i * 3 + 1]);
				EXPECT_EQ(after[i * 3 + 1], before[i * 3 + 2]);
				EXPECT_EQ(after[i * 3 + 2], before[i * 3 + 0]);
			}
		}
		// The expected index order swaps the second and third index of each triangle, so (0, 1, 2)
		// becomes (0, 2, 1) when the winding turns an odd number of times.
		std::vector<uint32_t> flipped = order;
		if(c.winding_flips % 2) {
			for(uint32_t i = 0; i < flipped.size(); i += 3) std::swap(flipped[i + 1], flipped[i + 2]);
		}
		EXPECT_EQ(indices(geometry), flipped);
		// Converting back must restore positions, indices and the node's local transform exactly,
		// because a mirror or an axis permutation adds no rounding.
		EXPECT_TRUE(mesh.setBasis(Mesh::BasisZUpRight));
		EXPECT_EQ(positions(geometry), before);
		EXPECT_EQ(indices(geometry), order);
		EXPECT_TRUE(node->getLocalTransform() == local);
	}

	Mesh mesh;
	VelkTest::LogCapture log;
	// A triple that repeats an axis, or uses one axis with both signs, is rejected and logs one
	// line naming the axes.
	EXPECT_FALSE(mesh.setBasis(Mesh::AxisPX, Mesh::AxisPX, Mesh::AxisPZ));
	EXPECT_FALSE(mesh.setBasis(Mesh::AxisPX, Mesh::AxisNX, Mesh::AxisPZ));
	ASSERT_EQ(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].second, "Mesh::setBasis(): can't set +X +X +Z basis\n");
	EXPECT_EQ(log.messages[1].second, "Mesh::setBasis(): can't set +X -X +Z basis\n");
	EXPECT_TRUE(mesh.setBasis(Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ));
	// An unknown axis is accepted as it is and is reported back unchanged.
	EXPECT_TRUE(mesh.setBasis(Mesh::AxisUnknown, Mesh::AxisPY, Mesh::AxisPZ));
	EXPECT_EQ(mesh.getUpAxis(), Mesh::AxisUnknown);

	struct Name {
		Mesh::Axis f, r, u;
		const char *name;
	};
	// Each triple is passed to setBasis in order. Known triples print a name such as ZUpMaya, and
	// any other triple prints its three signed axes.
	const Name names[] = {
		{ Mesh::AxisNY, Mesh::AxisPX, Mesh::AxisPZ, "ZUpMaya" },
		{ Mesh::AxisPX, Mesh::AxisNZ, Mesh::AxisPY, "+X -Z +Y" },
		{ Mesh::AxisPZ, Mesh::AxisPX, Mesh::AxisPY, "YUpRight" },
	};
	for(const Name &n : names) {
		Mesh named;
		named.setBasis(n.f, n.r, n.u);
		EXPECT_EQ(named.getBasisName(), n.name);
	}
	EXPECT_EQ(Mesh().getBasisName(), "Unknown");
}

TEST(Mesh, DeepCopyRelinks) {
	Mesh mesh;
	mesh.setName("source");
	MeshGeometry *geometry = make_triangles(&mesh, "g");
	MeshAttribute *normal = new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, 6u, "n");
	// The normal shares the position set, so the copy must keep one shared set rather than two.
	geometry->addAttribute(normal, geometry->getIndices(0u));
	MeshNode *root = new MeshNode(&mesh, "root");
	MeshNode *leaf = new MeshNode(&mesh, root, "leaf");
	leaf->addGeometry(geometry);
	new MeshAttachment(leaf, "light");
	MeshJoint *joint = new MeshJoint(geometry, "j");
	joint->setNode(root);
	new MeshMaterial(geometry, "m");
	mesh.setBasis(Mesh::BasisYUpLeft);

	Mesh copy(mesh);
	EXPECT_EQ(copy.getName(), "source");
	EXPECT_EQ(copy.getBasis(), Mesh::BasisYUpLeft);
	ASSERT_EQ(copy.getNumNodes(), 2u);
	const MeshGeometry *g = copy.getGeometry(0);
	// Every pointer read from the copy must point into the copy, never back into the source mesh.
	EXPECT_NE(g, geometry);
	EXPECT_EQ(g->getAttribute(MeshAttribute::Normal)->getIndices(), g->getAttribute(MeshAttribute::Position)->getIndices());
	EXPECT_EQ(g->getAttribute(MeshAttribute::Normal)->getIndices(), g->getIndices(0u));
	// The joint's node is relinked to the copy's root, and the leaf's parent, geometry and
	// attachment are relinked the same way.
	EXPECT_EQ(g->getJoint(0)->getNode(), copy.getNode(0));
	EXPECT_EQ(copy.getNode(1)->getParent(), copy.getNode(0));
	EXPECT_EQ(copy.getNode(1)->getGeometry(0), g);
	EXPECT_EQ(copy.getNode(1)->getNumAttachments(), 1u);
	EXPECT_EQ(g->getMaterial(0)->getIndex(), 0u);
	// Copied vertex data must match the source value for value.
	EXPECT_EQ(positions(g), positions(geometry));
}

TEST(Mesh, GeometryChecks) {
	struct Case {
		const char *what;
		std::string message;
	};
	// Starts from a geometry that validates, with six triangle indices over three positions, then
	// adds the single defect named by what.
	auto build = [](const char *what, MeshGeometry &g) {
		MeshIndices *tri = new MeshIndices(MeshIndices::Triangle, FormatRu16, 6u);
		tri->setData(0u, 0u);
		MeshAttribute *p = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 3u, "p");
		g.addAttribute(p, tri);
		std::string w = what;
		// One Group index against six triangle indices gives the "1x3 and 6" size mismatch.
		if(w == "group") g.addIndices(new MeshIndices(MeshIndices::Group, FormatRu8, 1u));
		if(w == "joint") g.addIndices(new MeshIndices(MeshIndices::Joint, FormatRu8, 6u));
		// A direct attribute has no index set, so its five elements must match the six indices.
		if(w == "direct") g.addAttribute(new MeshAttribute(MeshAttribute::TexCoord, FormatRGf32, 5u, "t"));
		if(w == "joint node") new MeshJoint(&g, "j");
		// Five indices cannot form whole triangles.
		if(w == "odd") tri->setSize(5, false, true);
		// Valid position indices run from 0 to 2, so 3 is out of range.
		if(w == "index") tri->set(4, 3u);
		if(w == "index 2^32 - 1") {
			// A 32-bit set carrying 0xffffffff must be reported as the unsigned value 4294967295
			// against three elements.
			MeshIndices *wide = new MeshIndices(MeshIndices::Triangle, FormatRu32, 6u);
			wide->setData(0u, 0u);
			wide->set(5, 0xffffffffu);
			g.addAttribute(new MeshAttribute(MeshAttribute::TexCoord, FormatRGf32, 3u, "t"), wide);
		}
	};
	const Case cases[] = {
		{ "ok", "" },
		{ "group", "MeshGeometry::validate(): invalid Group indices size 1x3 and 6\n" },
		{ "joint", "MeshGeometry::validate(): invalid indices type \"Joint\" and \"Triangle\"\n" },
		{ "direct", "MeshGeometry::validate(): invalid direct TexCoord attribute size 5 and 6\n" },
		{ "joint node", "MeshGeometry::validate(): joint node is null\n" },
		{ "odd", "MeshGeometry::validate(): invalid indices size 5 for Triangle primitive\n" },
		{ "index", "MeshGeometry::validate(): invalid Position attribute index 3 of 3 elements\n" },
		{ "index 2^32 - 1", "MeshGeometry::validate(): invalid TexCoord attribute index 4294967295 of 3 elements\n" },
	};
	for(const Case &c : cases) {
		MeshGeometry g("g");
		build(c.what, g);
		// The capture starts after build, so it sees only the lines that validate writes.
		VelkTest::LogCapture log;
		// validate must succeed exactly when no message is expected.
		EXPECT_EQ(g.validate(), c.message.empty()) << c.what;
		if(!c.message.empty()) {
			ASSERT_EQ(log.messages.size(), 1u) << c.what;
			EXPECT_EQ(log.messages[0].second, c.message);
		}
	}

	MeshGeometry g("g");
	// The geometry counts as optimized only when it has attributes and all of them share one index
	// set. Adding a direct color attribute breaks that.
	EXPECT_FALSE(g.isOptimized());
	MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3u);
	g.addAttribute(new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 3u, "p"), set);
	g.addAttribute(new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, 3u, "n"), set);
	EXPECT_TRUE(g.isOptimized());
	g.addAttribute(new MeshAttribute(MeshAttribute::Color, FormatRGBAu8n, 3u, "c"));
	EXPECT_FALSE(g.isOptimized());

	// replaceIndices redirects attributes even for a set outside the list
	MeshIndices loose(MeshIndices::Triangle, FormatRu16, 3u);
	EXPECT_FALSE(g.replaceIndices(&loose, set));
	EXPECT_TRUE(g.replaceAttributeIndices(set, &loose));
	// loose was never added to the geometry's list, so both calls return false.
	EXPECT_FALSE(g.replaceIndices(&loose, set));
	EXPECT_EQ(g.getAttribute(MeshAttribute::Position)->getIndices(), set);

	MeshMaterial *a = new MeshMaterial(&g, "a");
	MeshMaterial *b = new MeshMaterial(&g, "b");
	MeshMaterial *c = new MeshMaterial("c");
	// c takes a's index 0 and a comes out with ~0u while b stays at 1, so deleting the detached a
	// affects nothing else.
	EXPECT_TRUE(g.replaceMaterial(a, c));
	EXPECT_EQ(c->getIndex(), 0u);
	EXPECT_EQ(a->getIndex(), ~0u);
	EXPECT_EQ(g.findMaterial(b), 1u);
	EXPECT_EQ(g.findMaterial(a), ~0u);
	delete a;

	MeshGeometry box("box");
	box.setBoundBox(BoundBox<float>(Vector3<float>(0, 1, 2), Vector3<float>(3, 4, 5)));
	// The first two arguments swap axes 0 and 2, and the third negates axis 1. Y in [1, 4] becomes
	// [-4, -1], and x and z trade ranges.
	box.flipAxes(0, 2, 1);
	EXPECT_TRUE(box.getBoundBox().min == Vector3<float>(2, -4, 0));
	EXPECT_TRUE(box.getBoundBox().max == Vector3<float>(5, -1, 3));
}

TEST(Mesh, BoundsFallBackToGeometries) {
	Mesh mesh;
	MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
	geometry->setBoundBox(BoundBox<float>(Vector3<float>(-1, -1, -1), Vector3<float>(1, 1, 1)));
	geometry->setBoundSphere(BoundSphere<float>(Vector3<float>(0, 0, 0), 10.0f));
	// The transform scales x by 2 and shifts it by 5, so x in [-1, 1] becomes [3, 7].
	geometry->setTransform(Matrix4x3<float>(Vector4<float>(2, 0, 0, 5), Vector4<float>(0, 1, 0, 0), Vector4<float>(0, 0, 1, 0)));
	struct Case {
		bool node, placed;
		BoundBox<double> expect;
	};
	const Case cases[] = {
		{ false, false, BoundBox<double>(Vector3<double>(3, -1, -1), Vector3<double>(7, 1, 1)) },
		{ true, false, BoundBox<double>(Vector3<double>(3, -1, -1), Vector3<double>(7, 1, 1)) },
		{ true, true, BoundBox<double>(Vector3<double>(3, 9, -1), Vector3<double>(7, 11, 1)) },
	};
	// Nodes pile up across cases because the mesh is shared. The third case adds a second node
	// that holds the geometry and lifts it 10 along y, giving y in [9, 11].
	for(const Case &c : cases) {
		if(c.node) {
			MeshNode *node = new MeshNode(&mesh, "n");
			if(c.placed) {
				node->addGeometry(geometry);
				node->setGlobalTransform(Matrix4x3<double>(Vector4<double>(1, 0, 0, 0), Vector4<double>(0, 1, 0, 10), Vector4<double>(0, 0, 1, 0)));
			}
		}
		BoundBox<double> box = mesh.getBoundBox();
		EXPECT_TRUE(box.min == c.expect.min) << box.min.x << " " << box.min.y << " " << box.min.z;
		EXPECT_TRUE(box.max == c.expect.max) << box.max.x << " " << box.max.y << " " << box.max.z;
	}
}

TEST(MeshStream, Registry) {
	{
		VelkTest::LogCapture log;
		// With no plug-ins registered, a failed lookup by extension or by magic logs one line
		// each. An empty name with magic 0 returns null without logging.
		EXPECT_EQ(MeshStream::get(String("model.abc"), 0), nullptr);
		EXPECT_EQ(MeshStream::get(String(), 0x12345678u), nullptr);
		EXPECT_EQ(MeshStream::get(String(), 0), nullptr);
		ASSERT_EQ(log.messages.size(), 2u);
		EXPECT_EQ(log.messages[0].second, "MeshStream::get(): can't find \"abc\" mesh format\n");
		EXPECT_EQ(log.messages[1].second, "MeshStream::get(): can't find 0x12345678 mesh format\n");
		EXPECT_EQ(MeshStream::getLoadFormats(), "");
	}
	TestStream *lower = new TestStream(MeshStream::FlagLoad, { "abc" }, { 0x11u });
	// upper registers two names and the single magic 0. save_only registers no magic and cannot
	// load.
	TestStream *upper = new TestStream(MeshStream::FlagLoad | MeshStream::FlagSave, { "ABC", "xyz" }, { 0u });
	TestStream *save_only = new TestStream(MeshStream::FlagSave, { "out" }, {});
	struct Case {
		const char *name;
		uint32_t magic;
		MeshStream *expect;
	};
	VelkTest::LogCapture log;
	// The expectations imply that extensions are lowercased before lookup: Model.ABC reaches
	// lower's "abc" rather than upper's "ABC". A name without a dot counts whole, only the final
	// dot counts, and an unknown extension falls back to the magic.
	const Case cases[] = {
		{ "Model.ABC", 0, lower }, { "abc", 0, lower }, { "dir.v/file.XYZ", 0, upper }, { "", 0x11u, lower }, { "", 0, nullptr },
		{ "model.qqq", 0x11u, lower },
	};
	for(const Case &c : cases) EXPECT_EQ(MeshStream::get(String(c.name), c.magic), c.expect) << c.name;
	// a list of magics registers 0 as well, though get never looks it up
	EXPECT_EQ(mesh_stream_magics.find(0u)->value, upper);
	EXPECT_TRUE(MeshStream::check(String("a.abc"), 0));
	// Unlike get, check rejects a.qqq despite the known magic, and it rejects an extension whose
	// plug-in can only save.
	EXPECT_FALSE(MeshStream::check(String("a.qqq"), 0x11u));
	EXPECT_TRUE(MeshStream::check(String(), 0x11u));
	EXPECT_FALSE(MeshStream::check(String("a.out"), 0));
	EXPECT_FALSE(MeshStream::check(String(), 0u));
	// Each name appears once with a leading dot, in byte order so capitals come first. Load
	// formats come from FlagLoad plug-ins and save formats from FlagSave ones.
	EXPECT_EQ(MeshStream::getLoadFormats(), ".ABC.abc.xyz");
	EXPECT_EQ(MeshStream::getSaveFormats(), ".ABC.out.xyz");

	// the plug-in constructed last wins a shared name; destroying the first leaves it
	TestStream *again = new TestStream(MeshStream::FlagLoad, { "abc" }, {});
	EXPECT_EQ(MeshStream::get(String("x.abc"), 0), again);
	delete lower;
	EXPECT_EQ(MeshStream::get(String("x.abc"), 0), again);
	log.clear();
	// Deleting lower also drops its magic, so a lookup by magic 0x11 now fails and logs once.
	EXPECT_EQ(MeshStream::get(String(), 0x11u), nullptr);
	EXPECT_EQ(log.messages.size(), 1u);
	delete again;
	delete upper;
	delete save_only;
	// Once every plug-in is destroyed, both registries are empty again.
	EXPECT_TRUE(mesh_stream_names.empty());
	EXPECT_TRUE(mesh_stream_magics.empty());
}

TEST(MeshStream, LoadAndSaveThroughPlugins) {
	Mesh mesh;
	{
		VelkTest::LogCapture log;
		Blob nameless;
		nameless.writeu32(0x99u);
		nameless.seek(0);
		// With no matching plug-in the load fails and logs two lines; the test checks only the
		// second.
		EXPECT_FALSE(mesh.load(nameless));
		ASSERT_EQ(log.messages.size(), 2u);
		EXPECT_EQ(log.messages[1].second, "Mesh::load(): can't load \"\" 0x00000099 stream\n");
		Blob empty;
		EXPECT_FALSE(mesh.info(empty));
		EXPECT_EQ(log.messages.back().second, "Mesh::info(): can't read magic\n");
		EXPECT_FALSE(mesh.load("/nonexistent/file.abc"));
		EXPECT_EQ(log.messages.back().second, "Mesh::load(): can't open \"/nonexistent/file.abc\" file\n");
	}
	TestStream plugin(MeshStream::FlagLoad | MeshStream::FlagSave, { "tst" }, { 0x99u }, Mesh::BasisZUpLeft);
	Blob nameless;
	nameless.writeu32(0x99u);
	nameless.seek(0);
	EXPECT_TRUE(mesh.load(nameless));
	EXPECT_EQ(plugin.loads, 1);
	// The plug-in reads nothing, so a position of 0 means Mesh rewound the stream after reading
	// the magic.
	EXPECT_EQ(nameless.tell(), 0u);
	EXPECT_EQ(mesh.getNumNodes(), 1u);

	Mesh source;
	make_triangles(&source, "g");
	source.setBasis(Mesh::BasisZUpRight);
	std::vector<float> before = positions(source.getGeometry(0));
	// The upper-case extension TST still selects the plug-in registered as "tst".
	Blob out("model.TST");
	EXPECT_TRUE(source.save(out));
	EXPECT_EQ(plugin.saved_basis, "ZUpLeft");
	// Vertex 1 has y value 2 and reaches the plug-in as -2 because of the ZUpLeft mirror.
	// Afterwards, source still has its own basis and positions.
	EXPECT_EQ(plugin.saved_positions[4], -before[4]);
	EXPECT_EQ(source.getBasis(), Mesh::BasisZUpRight);
	EXPECT_EQ(positions(source.getGeometry(0)), before);
}

// A geometry without bounds adds nothing to its node's box or the mesh's, whatever its node's scale, even beside a
// geometry carried beyond the float range.
TEST(Mesh, EmptyGeometryBoundsStayEmptyThroughNodes) {
	Mesh mesh;
	// The geometry gets no bounds, so its box stays invalid under every scale of its node.
	MeshGeometry *empty = new MeshGeometry(&mesh, "empty");
	MeshGeometry *far = new MeshGeometry(&mesh, "far");
	far->setBoundBox(BoundBox<float>(Vector3<float>(1.0f, 1.0f, 1.0f), Vector3<float>(1.5f, 1.5f, 1.5f)));
	far->setBoundSphere(BoundSphere<float>(Vector3<float>(1.25f), 1.0f));
	MeshNode *small = new MeshNode(&mesh, "small");
	MeshNode *big = new MeshNode(&mesh, "big");
	small->addGeometry(empty);
	big->addGeometry(far);
	for(double scale : { 0.5, 1.0, 2.0 }) {
		small->setGlobalTransform(Matrix4x3<double>(Vector4<double>(scale, 0, 0, 3), Vector4<double>(0, scale, 0, 0), Vector4<double>(0, 0, scale, 0)));
		// Scaling far's [1, 1.5] by 1e308 gives [1e308, 1.5e308], which still fits in double. The
		// mesh box must equal it exactly, with nothing from the empty geometry mixed in.
		big->setGlobalTransform(Matrix4x3<double>(Vector4<double>(1e308, 0, 0, 0), Vector4<double>(0, 1e308, 0, 0), Vector4<double>(0, 0, 1e308, 0)));
		EXPECT_FALSE(mesh.getBoundBox(small).isValid()) << scale;
		BoundBox<double> box = mesh.getBoundBox();
		for(uint32_t i = 0; i < 3; i++) {
			EXPECT_EQ(box.min[i], 1e308) << scale << " " << i;
			EXPECT_EQ(box.max[i], 1.5e308) << scale << " " << i;
		}
	}
}
