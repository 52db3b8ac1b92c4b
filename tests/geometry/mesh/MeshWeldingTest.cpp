// Record welding and vertex welding of a geometry's attributes into one index set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshOptimizer.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// Copies the optimizer's index list into a vector so a whole sequence can be compared with one
// EXPECT_EQ.
std::vector<uint32_t> indices_of(const MeshOptimizer &o) {
	std::vector<uint32_t> ret;
	for(uint32_t i = 0; i < o.indices.size(); i++) ret.push_back(o.indices[i]);
	return ret;
}

// Builds an index set of the given type with one 32-bit unsigned entry per value. It is allocated
// with new, and the tests hand it to a geometry without deleting it themselves.
MeshIndices *make_indices(MeshIndices::Type type, const std::vector<uint32_t> &values) {
	MeshIndices *ret = new MeshIndices(type, FormatRu32, (uint32_t)values.size());
	for(uint32_t i = 0; i < values.size(); i++) ret->set(i, values[i]);
	return ret;
}

// Two components choose the two-float format and any other count chooses the three-float one. The
// element count is the float count divided by components, so 18 floats of 3 give 6 positions.
// memcpy moves 4 bytes per float, so values.size() must be a multiple of components.
MeshAttribute *make_attribute(MeshAttribute::Type type, const std::vector<float> &values, uint32_t components, const char *name = nullptr) {
	Format format = (components == 2) ? FormatRGf32 : FormatRGBf32;
	MeshAttribute *ret = new MeshAttribute(type, format, (uint32_t)values.size() / components, name);
	memcpy(ret->getData(), values.data(), values.size() * 4);
	return ret;
}

// the value of every attribute at every corner, as drawn
std::vector<std::vector<float>> corner_values(const MeshGeometry *g) {
	std::vector<std::vector<float>> ret;
	for(uint32_t a = 0; a < g->getNumAttributes(); a++) {
		const MeshAttribute *attribute = g->getAttribute(a);
		const MeshIndices *indices = attribute->getIndices();
		// A direct attribute has one element per corner, so its own size is the corner count.
		uint32_t n = (indices != nullptr) ? indices->getSize() : attribute->getSize();
		// The stride is divided by the 4 bytes of a float to give floats per element.
		uint32_t components = attribute->getStride() / 4;
		std::vector<float> values;
		for(uint32_t c = 0; c < n; c++) {
			uint32_t e = (indices != nullptr) ? indices->get(c) : c;
			// an index past the attribute's end stands for itself: its element is never read
			if(e >= attribute->getSize()) {
				// For example, index 9 on a two-element attribute writes -10.0f once per
				// component. Such corners still compare equal before and after a call that leaves
				// the index in place.
				values.insert(values.end(), components, -1.0f - (float)e);
				continue;
			}
			const float *v = reinterpret_cast<const float*>(attribute->getData()) + e * components;
			values.insert(values.end(), v, v + components);
		}
		ret.push_back(values);
	}
	return ret;
}

// two quads sharing an edge: positions and normals through different sets, texture coordinates direct
MeshGeometry *make_geometry(bool with_materials) {
	// The attributes go in at positions 0 (p), 1 (Crease), 2 (n) and 3 (t), and the error tests
	// pick them by those numbers. The material set gives one entry per triangle, so the first two
	// triangles use material 0 and the last two use material 1.
	MeshGeometry *g = new MeshGeometry("g");
	// Triangles (0,1,2) and (0,2,3) form the first quad, and (1,4,5) and (1,5,2) form the second.
	// The quads share positions 1 and 2.
	MeshIndices *pi = make_indices(MeshIndices::Triangle, { 0, 1, 2, 0, 2, 3, 1, 4, 5, 1, 5, 2 });
	MeshIndices *ni = make_indices(MeshIndices::Triangle, { 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1 });
	g->addAttribute(make_attribute(MeshAttribute::Position, { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0 }, 3, "p"), pi);
	// Three floats of three components make a single direct element, and no index set is attached.
	g->addAttribute(make_attribute(MeshAttribute::Crease, { 9, 9, 9 }, 3), nullptr);
	// Both normals hold the same values (0,0,1). Welding compares values, not indices, so corners
	// that differ only by normal index merge.
	g->addAttribute(make_attribute(MeshAttribute::Normal, { 0, 0, 1, 0, 0, 1 }, 3, "n"), ni);
	// 24 floats of two components give 12 coordinates, one per corner, with no index set.
	g->addAttribute(make_attribute(MeshAttribute::TexCoord, { 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1, 1, 0, 2, 0, 2, 1, 1, 0, 2, 1, 1, 1 }, 2, "t"), nullptr);
	if(with_materials) g->addIndices(make_indices(MeshIndices::Material, { 0, 0, 1, 1 }));
	return g;
}

} // namespace

// MeshOptimizer(data, count, record bytes) is expected to set num to the count of distinct
// records. indices maps each input record to its distinct record, and data holds the distinct
// records.
TEST(MeshWelding, RecordWelding) {
	MeshOptimizer empty(nullptr, 0, 4);
	EXPECT_EQ(empty.num, 0u);
	EXPECT_EQ(empty.indices.size(), 0u);
	const uint32_t one = 7;
	MeshOptimizer single(&one, 1, 4);
	EXPECT_EQ(single.num, 1u);
	EXPECT_EQ(indices_of(single), std::vector<uint32_t>({ 0 }));
	const uint32_t bab[4] = { 5, 3, 5, 3 };
	MeshOptimizer pairs(bab, 4, 4);
	ASSERT_EQ(pairs.num, 2u);
	// The distinct records come out in sorted order, not first-use order. In {5,3,5,3}, 3 becomes
	// record 0 and 5 becomes record 1.
	EXPECT_EQ(indices_of(pairs), std::vector<uint32_t>({ 1, 0, 1, 0 }));
	// 8 bytes are the two 4-byte distinct records.
	EXPECT_EQ(memcmp(pairs.data, (const uint32_t[]) { 3, 5 }, 8), 0);
	// bit-exact comparison: the zeros of two signs stay apart, equal NaNs merge
	const float floats[4] = { 0.0f, -0.0f, std::nanf(""), std::nanf("") };
	MeshOptimizer signs(floats, 4, 4);
	// Four inputs give three distinct records: +0, -0 and one shared NaN.
	EXPECT_EQ(signs.num, 3u);
	EXPECT_EQ(signs.indices[2], signs.indices[3]);
	EXPECT_NE(signs.indices[0], signs.indices[1]);
	// the negative zero reads as the smallest signed word
	EXPECT_EQ(signs.indices[1], 0u);
}

// Record widths are 8, 12, 16, 6, 7 and 10 bytes. With 8 the 0x80 in byte 7 is the top bit of a
// 64-bit word, so X reads negative and sorts before Y. 16 also compares 64-bit words, where byte 3
// is not the top bit, so X sorts after. 12 compares 32-bit words. 6 and 10 compare 16-bit words,
// where byte 1 holds the top bit. 7 compares single bytes, where the low byte 1 beats 0.
TEST(MeshWelding, WordWidthDecidesOrder) {
	// record X has a low byte of 1 and its top bit set in the last byte of the first word; Y is all zero
	struct Case { uint32_t size; std::vector<unsigned char> x; bool x_first; } cases[] = {
		{ 8, { 1, 0, 0, 0, 0, 0, 0, 0x80 }, true },
		{ 12, { 1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
		{ 16, { 1, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, false },
		{ 6, { 1, 0x80, 0, 0, 0, 0 }, true },
		{ 7, { 1, 0x80, 0, 0, 0, 0, 0 }, false },
		{ 10, { 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0 }, true },
	};
	for(const Case &c : cases) {
		// Two records are laid back to back. The second stays all zero.
		std::vector<unsigned char> records(c.size * 2, 0);
		memcpy(records.data(), c.x.data(), c.size);
		MeshOptimizer o(records.data(), 2, c.size);
		ASSERT_EQ(o.num, 2u) << c.size;
		// An index of 0 for X means X became the first distinct record, that is, it sorted before
		// Y.
		EXPECT_EQ(o.indices[0] == 0u, c.x_first) << c.size;
	}
}

// ~0u welds the whole geometry. Equal normals let quads share positions 1 and 2, so 12 corners
// become 4 + 2 = 6 vertices. Choosing a material keeps only its 6 corners, which weld into 4
// vertices, and the material set is consumed.
TEST(MeshWelding, OptimizeAttributesKeepsCornerValues) {
	struct Case { uint32_t material; uint32_t corners, vertices, sets; } cases[] = {
		{ ~0u, 12, 6, 2 }, { 0, 6, 4, 1 }, { 1, 6, 4, 1 },
	};
	for(const Case &c : cases) {
		MeshGeometry *g = make_geometry(true);
		std::vector<std::vector<float>> before = corner_values(g);
		ASSERT_TRUE(g->optimizeAttributes(c.material)) << c.material;
		// The direct Crease attribute is dropped. The others keep their order p, n, t.
		ASSERT_EQ(g->getNumAttributes(), 3u);
		const char *names[] = { "p", "n", "t" };
		MeshAttribute::Type types[] = { MeshAttribute::Position, MeshAttribute::Normal, MeshAttribute::TexCoord };
		for(uint32_t a = 0; a < 3; a++) {
			EXPECT_EQ(g->getAttribute(a)->getName(), names[a]);
			EXPECT_EQ(g->getAttribute(a)->getType(), types[a]);
			EXPECT_EQ(g->getAttribute(a)->getSize(), c.vertices);
			// Every remaining attribute reads through the one shared index set.
			EXPECT_EQ(g->getAttribute(a)->getIndices(), g->getAttribute(0u)->getIndices());
		}
		const MeshIndices *set = g->getAttribute(0u)->getIndices();
		EXPECT_EQ(set->getType(), MeshIndices::Triangle);
		// Six vertices fit 16-bit indices. The large test checks the 32-bit case.
		EXPECT_EQ(set->getFormat(), FormatRu16);
		ASSERT_EQ(set->getSize(), c.corners);
		EXPECT_EQ(g->getNumIndices(), c.sets);
		EXPECT_EQ(g->hasIndices(MeshIndices::Material), c.material == ~0u);
		// numbered by first use
		uint32_t next = 0;
		for(uint32_t k = 0; k < set->getSize(); k++) {
			// Each index is at most the next unused number, so new vertices appear in corner
			// order.
			EXPECT_LE(set->get(k), next);
			if(set->get(k) == next) next++;
		}
		std::vector<std::vector<float>> after = corner_values(g);
		// Index 1 is skipped because the Crease attribute is gone after welding.
		std::vector<std::vector<float>> expected = { before[0], before[2], before[3] };
		if(c.material != ~0u) {
			// Material m owns triangles 2m and 2m+1, which are corners 6m to 6m+5. For m = 1 that
			// is position floats 18 to 35 and texture floats 12 to 23.
			uint32_t first = c.material * 6;
			expected = { std::vector<float>(before[0].begin() + first * 3, before[0].begin() + first * 3 + 18),
				std::vector<float>(before[2].begin() + first * 3, before[2].begin() + first * 3 + 18),
				std::vector<float>(before[3].begin() + first * 2, before[3].begin() + first * 2 + 12) };
		}
		EXPECT_EQ(after, expected) << c.material;
		delete g;
	}
}

// Each case breaks one input. The call must return false, log exactly one message, and leave the
// attribute count, the set count and, where measured, every corner value as they were.
TEST(MeshWelding, OptimizeAttributesErrors) {
	struct Case { std::string what, message; } cases[] = {
		{ "material", "MeshGeometry::optimizeAttributes(): invalid material index 7\n" },
		{ "direct first", "MeshGeometry::optimizeAttributes(): can't find indices\n" },
		{ "unknown type", "MeshGeometry::optimizeAttributes(): can't find indices\n" },
		{ "empty", "MeshGeometry::optimizeAttributes(): can't find indices\n" },
		{ "type", "MeshGeometry::optimizeAttributes(): invalid indices type Quadrilateral and Triangle\n" },
		{ "size", "MeshGeometry::optimizeAttributes(): invalid indices size 6 and 12\n" },
		{ "direct size", "MeshGeometry::optimizeAttributes(): invalid indices size 5 and 12\n" },
		{ "range", "MeshGeometry::optimizeAttributes(): invalid index 9 of 2 elements\n" },
	};
	for(const Case &c : cases) {
		MeshGeometry *g = (c.what == "empty") ? new MeshGeometry("g") : make_geometry(true);
		uint32_t material = ~0u;
		if(c.what == "material") material = 7;
		// The first attribute becomes direct, and the search reports that no indices were found.
		if(c.what == "direct first") g->getAttribute(0u)->setIndices(nullptr);
		// The first set is rebuilt as Unknown type with the same 12 entries, which also counts as
		// no indices found.
		if(c.what == "unknown type") g->getAttribute(0u)->getIndices()->create(MeshIndices::Unknown, FormatRu32, 12);
		// The normals get a 12-entry quadrilateral set, and the message names its type before the
		// first set's type.
		if(c.what == "type") g->getAttribute(2u)->setIndices(g->getIndices(g->addIndices(make_indices(MeshIndices::Quadrilateral, std::vector<uint32_t>(12, 0)))));
		// A 6-entry triangle set against the first set's 12 corners.
		if(c.what == "size") g->getAttribute(2u)->setIndices(g->getIndices(g->addIndices(make_indices(MeshIndices::Triangle, std::vector<uint32_t>(6, 0)))));
		// The direct texture coordinates are cut to 5 elements against 12 corners.
		if(c.what == "direct size") g->getAttribute(3u)->setSize(5);
		// The last normal corner points at element 9 of 2.
		if(c.what == "range") g->getAttribute(2u)->getIndices()->set(11, 9);
		uint32_t attributes = g->getNumAttributes(), sets = g->getNumIndices();
		// The two cases that remove or rebuild the first set are compared only by counts.
		std::vector<std::vector<float>> before = (c.what == "direct first" || c.what == "unknown type") ? std::vector<std::vector<float>>() : corner_values(g);
		// Collects the messages logged while it exists. Each entry's second member is the message
		// text.
		VelkTest::LogCapture log;
		EXPECT_FALSE(g->optimizeAttributes(material)) << c.what;
		ASSERT_EQ(log.messages.size(), 1u) << c.what;
		EXPECT_EQ(log.messages[0].second, c.message);
		EXPECT_EQ(g->getNumAttributes(), attributes);
		EXPECT_EQ(g->getNumIndices(), sets);
		if(!before.empty()) EXPECT_EQ(corner_values(g), before);
		delete g;
	}
}

TEST(MeshWelding, LargeVertexCountsUse32BitIndices) {
	// 70002 distinct positions, each with one corner, is more than 16-bit indices can number.
	// 70002 is also a multiple of 3, so the corners form whole triangles.
	const uint32_t num = 70002;
	MeshGeometry g("big");
	std::vector<uint32_t> corners(num);
	std::vector<float> points(num * 3);
	for(uint32_t i = 0; i < num; i++) {
		corners[i] = i;
		points[i * 3] = (float)i;
	}
	g.addAttribute(make_attribute(MeshAttribute::Position, points, 3), make_indices(MeshIndices::Triangle, corners));
	ASSERT_TRUE(g.optimizeAttributes());
	EXPECT_EQ(g.getAttribute(0u)->getIndices()->getFormat(), FormatRu32);
	EXPECT_EQ(g.getAttribute(0u)->getSize(), num);
	// Nothing merges and numbering follows first use, so the last corner keeps index 70001.
	EXPECT_EQ(g.getAttribute(0u)->getIndices()->get(num - 1), num - 1);
}
