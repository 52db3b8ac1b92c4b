// Record welding, primitive reordering for vertex reuse and material merging.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "geometry/mesh/MeshOptimizer.h"
#include "support/TestSupport.h"

using namespace Velk;

TEST(MeshOptimizer, WeldsRecordsLikeNumpyUnique) {
	// one record size per word width; small value ranges so that duplicates are common, negative words included
	struct Case { uint32_t size, num; };
	// Record sizes 16, 12, 6, 3, 1 and 24 map to word widths 8, 4, 2, 1, 1 and 8 under the rule
	// below.
	const Case cases[] = { { 16, 300 }, { 12, 200 }, { 6, 200 }, { 3, 2000 }, { 1, 50 }, { 24, 1500 } };
	std::mt19937 random(7);
	for(const Case &c : cases) {
		std::vector<unsigned char> bytes((size_t)c.num * c.size);
		for(unsigned char &b : bytes) {
			uint32_t r = random() % 4;
			// Bytes are drawn from {0, 1, 2, 0xF0}. The few values make duplicates common, and
			// 0xF0 makes some words negative when read as signed.
			b = (r == 3) ? 0xF0 : (unsigned char)r;
		}
		MeshOptimizer optimizer(bytes.data(), c.num, c.size);
		ASSERT_EQ(optimizer.indices.size(), c.num);
		// Takes the widest word that divides the size. Odd sizes use 1, and the remaining even
		// sizes that are not multiples of 4 use 2.
		uint32_t word = (c.size % 8 == 0) ? 8 : (c.size % 4 == 0) ? 4 : (c.size % 2 == 1) ? 1 : 2;
		std::ostringstream in;
		in << c.size << ' ' << word << '\n';
		for(unsigned char b : bytes) in << (int)b << ' ';
		// numpy reads each record as little-endian signed words and sorts the distinct rows
		// lexicographically. The optimizer's distinct records must therefore come out in that
		// signed order, with indices equal to numpy's inverse map.
		const char *script = R"(
import sys, numpy as np
d = sys.stdin.read().split()
size, word = int(d[0]), int(d[1])
raw = np.array(d[2:], dtype=np.uint8).tobytes()
a = np.frombuffer(raw, dtype='<i%d' % word).reshape(-1, size // word)
u, inv = np.unique(a, axis=0, return_inverse=True)
print(len(u))
print(' '.join(map(str, inv.reshape(-1))))
print(u.tobytes().hex())
)";
		// The script reads the size, word width and bytes from stdin. It prints the distinct
		// count, the inverse indices and the distinct bytes as hex.
		VelkTest::CommandResult r = VelkTest::runPython(script, {}, in.str());
		ASSERT_EQ(r.status, 0) << r.err;
		std::istringstream out(r.out);
		uint32_t distinct;
		out >> distinct;
		EXPECT_EQ(optimizer.num, distinct) << c.size;
		for(uint32_t i = 0; i < c.num; i++) {
			uint32_t expected;
			out >> expected;
			EXPECT_EQ(optimizer.indices[i], expected) << "size " << c.size << " record " << i;
		}
		std::string hex;
		out >> hex;
		std::ostringstream got;
		// Prints the optimizer's distinct records as lowercase hex, two digits per byte, matching
		// numpy's hex() output.
		for(uint32_t i = 0; i < optimizer.num * c.size; i++) got << "0123456789abcdef"[optimizer.data[i] >> 4] << "0123456789abcdef"[optimizer.data[i] & 15];
		EXPECT_EQ(got.str(), hex) << c.size;
	}
}

TEST(MeshOptimizer, EmptyAndZeroSizeRecords) {
	MeshOptimizer empty;
	EXPECT_EQ(empty.num, 0u);
	EXPECT_EQ(empty.data, nullptr);
	empty.create(nullptr, 0, 12);
	EXPECT_EQ(empty.num, 0u);
	EXPECT_EQ(empty.indices.size(), 0u);
	// records of no bytes are all one record
	MeshOptimizer zero(nullptr, 5, 0);
	EXPECT_EQ(zero.num, 1u);
	for(uint32_t i = 0; i < 5; i++) EXPECT_EQ(zero.indices[i], 0u);
	// create again replaces the earlier result
	const int32_t records[] = { 5, 5, -1, 5 };
	// Read as int32, -1 sorts before 5, so -1 becomes record 0 and 5 becomes record 1. That gives
	// {1, 1, 0, 1} and a count of 2.
	zero.create(records, 4, 4);
	EXPECT_EQ(zero.num, 2u);
	EXPECT_EQ(std::vector<uint32_t>(zero.indices.data(), zero.indices.data() + zero.indices.size()), std::vector<uint32_t>({ 1, 1, 0, 1 }));
	// clear resets the count, the record size and the indices.
	zero.clear();
	EXPECT_EQ(zero.num, 0u);
	EXPECT_EQ(zero.size, 0u);
	EXPECT_EQ(zero.indices.size(), 0u);
}

#include <algorithm>
#include <array>
#include <map>

#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshMaterial.h"
#include "support/LogCapture.h"

namespace {

struct Triangles {
	MeshGeometry geometry;
	MeshIndices *set = nullptr, *materials = nullptr;
	MeshAttribute *positions = nullptr, *colors = nullptr;
	// positions with their own set, a per-vertex id in Crease, a per-primitive material set and a direct per-corner color
	Triangles(const std::vector<uint32_t> &indices, uint32_t vertices) {
		uint32_t n = indices.size(), primitives = n / 3;
		set = new MeshIndices(MeshIndices::Triangle, FormatRu16, n);
		set->setData(indices.data(), FormatRu32, n);
		std::vector<float> p;
		for(uint32_t v = 0; v < vertices; v++) {
			// Position is (v % 7, v / 7, 5v % 3). Crease holds 1000 + v through the same set, so
			// each vertex can be traced after renumbering.
			p.push_back((float)(v % 7));
			p.push_back((float)(v / 7));
			p.push_back((float)((v * 5) % 3));
		}
		positions = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, vertices, 0u);
		positions->setData(p.data());
		geometry.addAttribute(positions, set);
		std::vector<uint32_t> ids(vertices);
		for(uint32_t v = 0; v < vertices; v++) ids[v] = 1000 + v;
		MeshAttribute *id = new MeshAttribute(MeshAttribute::Crease, FormatRu32, vertices, 0u);
		id->setData(ids.data());
		geometry.addAttribute(id, set);
		materials = new MeshIndices(MeshIndices::Material, FormatRu16, primitives);
		for(uint32_t i = 0; i < primitives; i++) materials->set(i, i);
		geometry.addIndices(materials);
		std::vector<uint32_t> corner(n);
		for(uint32_t i = 0; i < n; i++) corner[i] = i;
		colors = new MeshAttribute(MeshAttribute::Color, FormatRu32, n, 0u);
		colors->setData(corner.data());
		geometry.addAttribute(colors);
	}
	// every primitive as (material, three vertex ids, three corner colors), independent of numbering and order
	std::vector<std::array<uint32_t, 7>> primitives() const {
		std::vector<std::array<uint32_t, 7>> ret;
		const MeshAttribute *id = geometry.getAttribute(1);
		const uint32_t *ids = reinterpret_cast<const uint32_t*>(id->getData());
		const uint32_t *c = reinterpret_cast<const uint32_t*>(colors->getData());
		for(uint32_t p = 0; p < set->getSize() / 3; p++) {
			ret.push_back({ materials->get(p), ids[set->get(p * 3)], ids[set->get(p * 3 + 1)], ids[set->get(p * 3 + 2)], c[p * 3], c[p * 3 + 1], c[p * 3 + 2] });
		}
		std::sort(ret.begin(), ret.end());
		return ret;
	}
};

// A w by h vertex grid with two triangles per cell: (a, a+1, a+w) and (a+1, a+w+1, a+w). grid(9,
// 7) gives 48 cells, 96 triangles and 63 vertices.
std::vector<uint32_t> grid(uint32_t w, uint32_t h) {
	std::vector<uint32_t> ret;
	for(uint32_t y = 0; y + 1 < h; y++) {
		for(uint32_t x = 0; x + 1 < w; x++) {
			uint32_t a = y * w + x;
			ret.insert(ret.end(), { a, a + 1, a + w, a + 1, a + w + 1, a + w });
		}
	}
	return ret;
}

} // namespace

TEST(MeshIndexOptimize, ReordersConsistentlyAndRenumbersByFirstUse) {
	struct Case { const char *what; std::vector<uint32_t> indices; uint32_t vertices, cache; std::vector<uint32_t> first; };
	const Case cases[] = {
		{ "single triangle", { 0, 1, 2 }, 3, 16, { 0, 1, 2 } },
		{ "two triangles", { 2, 1, 0, 2, 3, 1 }, 4, 16, { 0, 1, 2 } },
		{ "grid", grid(9, 7), 63, 16, {} },
		{ "grid small cache", grid(9, 7), 63, 4, {} },
		{ "unused vertex 0", { 1, 2, 3, 3, 2, 4 }, 5, 16, {} },
	};
	for(const Case &c : cases) {
		Triangles t(c.indices, c.vertices);
		auto before = t.primitives();
		ASSERT_TRUE(t.geometry.optimizeIndices(c.cache)) << c.what;
		EXPECT_EQ(t.primitives(), before) << c.what;
		EXPECT_EQ(t.positions->getSize(), c.vertices) << c.what;
		// vertex numbers appear in increasing order of first use
		uint32_t next = 0;
		for(uint32_t i = 0; i < t.set->getSize(); i++) {
			uint32_t v = t.set->get(i);
			ASSERT_LE(v, next) << c.what;
			if(v == next) next++;
		}
		for(uint32_t i = 0; i < c.first.size(); i++) EXPECT_EQ(t.set->get(i), c.first[i]) << c.what;
		// positions moved with their ids
		const uint32_t *ids = reinterpret_cast<const uint32_t*>(t.geometry.getAttribute(1)->getData());
		const float *p = reinterpret_cast<const float*>(t.positions->getData());
		for(uint32_t v = 0; v < c.vertices; v++) {
			// Subtracting 1000 recovers a vertex's original number, whose x and y must still match
			// the formula the constructor used.
			uint32_t old = ids[v] - 1000;
			EXPECT_EQ(p[v * 3], (float)(old % 7)) << c.what;
			EXPECT_EQ(p[v * 3 + 1], (float)(old / 7)) << c.what;
		}
	}
}

TEST(MeshIndexOptimize, ReverseFlipsThePatchOrder) {
	// two separate parallel triangles, one facing away from the centre and one towards it: each is its own patch
	std::vector<uint32_t> indices = { 0, 1, 2, 3, 4, 5 };
	Triangles forward(indices, 6), backward(indices, 6);
	float p[] = { 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 1, 0, 5, 0, 1, 5 };
	forward.positions->setData(p);
	backward.positions->setData(p);
	ASSERT_TRUE(forward.geometry.optimizeIndices(16, false));
	ASSERT_TRUE(backward.geometry.optimizeIndices(16, true));
	// Each material entry names its original primitive, so comparing entry 0 shows that the
	// reverse flag puts the two triangles in opposite order.
	EXPECT_NE(forward.materials->get(0), backward.materials->get(0));
	EXPECT_EQ(forward.materials->get(0), backward.materials->get(1));
}

TEST(MeshIndexOptimize, Errors) {
	// Setup 3 passes set 1, the material set. Setup 4 adds a third set (number 2) that no
	// attribute uses.
	struct Case { const char *what; int setup; uint32_t indices; const char *message; };
	const Case cases[] = {
		{ "no position", 0, ~0u, "MeshGeometry::optimizeIndices(): can't find position attribute\n" },
		{ "position format", 1, ~0u, "MeshGeometry::optimizeIndices(): unsupported position attribute format RGBf16\n" },
		{ "no indices", 2, ~0u, "MeshGeometry::optimizeIndices(): indices is null\n" },
		{ "material set chosen", 3, 1, "MeshGeometry::optimizeIndices(): unsupported indices type Material\n" },
		{ "set without attribute", 4, 2, "MeshGeometry::optimizeIndices(): attribute is null\n" },
		{ "index beyond the vertices", 5, ~0u, "MeshGeometry::optimizeIndices(): invalid topology\n" },
		{ "index 2^32 - 1 in a set an attribute uses", 6, ~0u, "MeshGeometry::optimizeIndices(): invalid topology\n" },
	};
	for(const Case &c : cases) {
		Triangles t({ 0, 1, 2, 2, 1, 3 }, 4);
		// Setup 0 unlinks the positions from the geometry, so the test deletes them itself at the
		// end of the iteration.
		if(c.setup == 0) t.positions->setGeometry(nullptr);
		if(c.setup == 1) t.positions->create(MeshAttribute::Position, FormatRGBf16, 4);
		if(c.setup == 2) t.positions->setIndices(nullptr);
		if(c.setup == 4) t.geometry.addIndices(new MeshIndices(MeshIndices::Triangle, FormatRu16, 6));
		if(c.setup == 5) t.set->set(5, 9);
		if(c.setup == 6) {
			// texture coordinates for every vertex, read through a set whose last index is the largest 32-bit value
			MeshIndices *uv_set = new MeshIndices(MeshIndices::Triangle, FormatRu32, 6);
			uv_set->setData(std::vector<uint32_t>({ 0, 1, 2, 2, 1, 0xffffffffu }).data(), FormatRu32, 6);
			MeshAttribute *uv = new MeshAttribute(MeshAttribute::TexCoord, FormatRGf32, 4, 0u);
			// Four vertices of two 32-bit floats each: 4 × 2 × 4 = 32 bytes.
			memset(uv->getData(), 0, 32);
			t.geometry.addAttribute(uv, uv_set);
		}
		std::vector<uint32_t> before;
		for(uint32_t i = 0; i < t.set->getSize(); i++) before.push_back(t.set->get(i));
		VelkTest::LogCapture log;
		EXPECT_FALSE(t.geometry.optimizeIndices(16, false, c.indices)) << c.what;
		ASSERT_FALSE(log.messages.empty()) << c.what;
		EXPECT_EQ(log.messages.back().second, c.message) << c.what;
		// On every failure, the triangle set is left exactly as it was.
		for(uint32_t i = 0; i < t.set->getSize(); i++) EXPECT_EQ(t.set->get(i), before[i]) << c.what;
		if(c.setup == 0) delete t.positions;
	}
}

TEST(MeshIndexOptimize, SetsWithoutAttributesAreRenumberedWhateverTheirValues) {
	// a second triangle set that no attribute reads, its values at the top of the 32-bit range: it follows the new
	// primitive order and is numbered by first use
	const std::vector<uint32_t> values = { 0xffffffffu, 7, 0xfffffffeu, 0xfffffffeu, 7, 5, 5, 0xffffffffu, 0 };
	// Three triangles over five vertices. Their material entries start as 0, 1 and 2.
	Triangles t({ 0, 1, 2, 2, 1, 3, 3, 1, 4 }, 5);
	MeshIndices *extra = new MeshIndices(MeshIndices::Triangle, FormatRu32, 9);
	extra->setData(values.data(), FormatRu32, 9);
	t.geometry.addIndices(extra);
	ASSERT_TRUE(t.geometry.optimizeIndices(16));
	// the material entries name the primitive each new position holds
	std::map<uint32_t, uint32_t> numbers;
	// Rebuilds the expected numbering. It walks the new primitive order, finds each primitive's
	// original values through its material entry, and numbers them by first appearance. If
	// original primitive 0 comes first, then 0xffffffff, 7 and 0xfffffffe become 0, 1 and 2.
	for(uint32_t k = 0; k < 3; k++) {
		uint32_t p = t.materials->get(k);
		for(uint32_t j = 0; j < 3; j++) {
			uint32_t v = values[p * 3 + j];
			if(numbers.count(v) == 0) {
				uint32_t next = (uint32_t)numbers.size();
				numbers[v] = next;
			}
			EXPECT_EQ(extra->get(k * 3 + j), numbers[v]) << k << " " << j;
		}
	}
}

TEST(MeshIndexOptimize, MaterialsAreMergedAndRenumbered) {
	MeshGeometry geometry;
	MeshIndices *set = new MeshIndices(MeshIndices::Material, FormatRu16, 5);
	geometry.addIndices(set);
	// Materials 0 and 2 share roughness 2 and should merge, while material 1 stays on its own.
	const float values[] = { 2.0f, 1.0f, 2.0f };
	for(float v : values) {
		MeshMaterial *material = new MeshMaterial(&geometry, "m");
		material->addParameter("roughness", v);
	}
	MeshMaterial *b = geometry.getMaterial(1);
	const uint32_t entries[] = { 0, 1, 2, 0, 7 };
	for(uint32_t i = 0; i < 5; i++) set->set(i, entries[i]);
	geometry.optimizeMaterials();
	ASSERT_EQ(geometry.getNumMaterials(), 2u);
	EXPECT_EQ(geometry.getMaterial(0), b);
	for(uint32_t i = 0; i < 2; i++) EXPECT_EQ(geometry.getMaterial(i)->getIndex(), i);
	// Old entries 0 and 2 become 1, and old entry 1 becomes 0. The entry 7 names no material and
	// is left as 7.
	const uint32_t expected[] = { 1, 0, 1, 1, 7 };
	for(uint32_t i = 0; i < 5; i++) EXPECT_EQ(set->get(i), expected[i]) << i;
	MeshGeometry empty;
	// A geometry with no materials ends with none.
	empty.optimizeMaterials();
	EXPECT_EQ(empty.getNumMaterials(), 0u);
}
