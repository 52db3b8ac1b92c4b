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
	const Case cases[] = { { 16, 300 }, { 12, 200 }, { 6, 200 }, { 3, 2000 }, { 1, 50 }, { 24, 1500 } };
	std::mt19937 random(7);
	for(const Case &c : cases) {
		std::vector<unsigned char> bytes((size_t)c.num * c.size);
		for(unsigned char &b : bytes) {
			uint32_t r = random() % 4;
			b = (r == 3) ? 0xF0 : (unsigned char)r;
		}
		MeshOptimizer optimizer(bytes.data(), c.num, c.size);
		ASSERT_EQ(optimizer.indices.size(), c.num);
		uint32_t word = (c.size % 8 == 0) ? 8 : (c.size % 4 == 0) ? 4 : (c.size % 2 == 1) ? 1 : 2;
		std::ostringstream in;
		in << c.size << ' ' << word << '\n';
		for(unsigned char b : bytes) in << (int)b << ' ';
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
	zero.create(records, 4, 4);
	EXPECT_EQ(zero.num, 2u);
	EXPECT_EQ(std::vector<uint32_t>(zero.indices.data(), zero.indices.data() + zero.indices.size()), std::vector<uint32_t>({ 1, 1, 0, 1 }));
	zero.clear();
	EXPECT_EQ(zero.num, 0u);
	EXPECT_EQ(zero.size, 0u);
	EXPECT_EQ(zero.indices.size(), 0u);
}
