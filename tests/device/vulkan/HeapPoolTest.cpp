#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "device/vulkan/HeapPool.h"

using namespace Velk;

namespace {

using Blocks = std::map<uint32_t, uint32_t>;

Blocks free_blocks(const HeapPool<8> &pool) {
	Blocks ret;
	for(const auto &it : pool.getFreeBlocks()) ret[it.key] = it.value;
	return ret;
}

} // namespace

TEST(HeapPoolTest, AlignedRequestsLeavePaddingFreeAndMergeBack) {
	HeapPool<8> pool;
	pool.init(1024);
	EXPECT_EQ(pool.allocate(256, 100), 0u);
	EXPECT_EQ(pool.allocate(256, 100), 256u);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 100, 156 }, { 356, 668 } }));
	EXPECT_EQ(pool.getAllocatedBytes(), 200u);
	pool.free(0);
	pool.free(256);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 0, 1024 } }));
	EXPECT_EQ(pool.getAllocatedBytes(), 0u);
}

TEST(HeapPoolTest, SlackIsSwallowedOnlyWhenAnotherFreeBlockExists) {
	HeapPool<8> pool;
	pool.init(1024);
	// the tail stays a block of its own: it is the only free one
	EXPECT_EQ(pool.allocate(1, 1016), 0u);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 1016, 8 } }));
	EXPECT_EQ(pool.getAllocatedBlocks().find(0)->value, 1016u);

	pool.init(1024);
	EXPECT_EQ(pool.allocate(1, 100), 0u);
	EXPECT_EQ(pool.allocate(1, 200), 100u);
	pool.free(0);
	// the block of 100 at 0 serves 95 bytes and keeps its 5-byte rest, since the tail at 300 is another free block
	EXPECT_EQ(pool.allocate(1, 95), 0u);
	EXPECT_EQ(pool.getAllocatedBlocks().find(0)->value, 100u);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 300, 724 } }));
	EXPECT_EQ(pool.getAllocatedBytes(), 300u);
}

TEST(HeapPoolTest, RefusesWhatDoesNotFit) {
	HeapPool<8> pool;
	pool.init(1024);
	EXPECT_EQ(pool.allocate(1, 0), ~0u);
	EXPECT_EQ(pool.allocate(1, 1025), ~0u);
	// fits by size, not once aligned
	EXPECT_EQ(pool.allocate(1, 10), 0u);
	EXPECT_EQ(pool.allocate(1024, 10), ~0u);
	// freeing nothing or an unknown offset changes nothing
	pool.free(~0u);
	pool.free(5);
	EXPECT_EQ(pool.getNumAllocations(), 1u);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 10, 1014 } }));
}

TEST(HeapPoolTest, FullBlockLeavesNoEmptyFreeBlock) {
	HeapPool<8> pool;
	pool.init(1024);
	EXPECT_EQ(pool.allocate(1, 256), 0u);
	EXPECT_EQ(pool.allocate(1, 256), 256u);
	EXPECT_EQ(pool.allocate(1, 512), 512u);
	pool.free(512);
	pool.free(0);
	EXPECT_EQ(pool.allocate(1, 512), 512u);
	// the only free block is used up exactly: no zero-sized block may stand at the next allocation's offset
	EXPECT_EQ(pool.allocate(1, 256), 0u);
	EXPECT_TRUE(free_blocks(pool).empty());
	pool.free(256);
	pool.free(0);
	pool.free(512);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 0, 1024 } }));
}

// random traffic against a byte map: ranges never overlap, stay aligned, and the free list stays merged
TEST(HeapPoolTest, RandomTrafficKeepsBlocksConsistent) {
	HeapPool<8> pool;
	const uint32_t size = 1 << 16;
	pool.init(size);
	srand(7);
	std::map<uint32_t, uint32_t> live;
	for(int step = 0; step < 20000; step++) {
		if(live.empty() || rand() % 3 != 0) {
			uint32_t alignment = 1u << (rand() % 9);
			uint32_t bytes = 1 + rand() % 700;
			uint32_t offset = pool.allocate(alignment, bytes);
			if(offset == ~0u) continue;
			EXPECT_EQ(offset % alignment, 0u);
			auto next = live.lower_bound(offset);
			if(next != live.end()) EXPECT_LE(offset + bytes, next->first);
			if(next != live.begin()) {
				auto prev = std::prev(next);
				EXPECT_LE(prev->first + pool.getAllocatedBlocks().find(prev->first)->value, offset);
			}
			live[offset] = bytes;
		} else {
			auto it = live.begin();
			std::advance(it, rand() % live.size());
			pool.free(it->first);
			live.erase(it);
		}
	}
	uint64_t total = 0;
	uint32_t end = 0;
	for(const auto &it : pool.getFreeBlocks()) {
		EXPECT_GT(it.value, 0u);
		// merged: no free block starts where the previous one ends
		if(end != 0) EXPECT_NE(it.key, end);
		end = it.key + it.value;
		total += it.value;
	}
	EXPECT_EQ(total + pool.getAllocatedBytes(), size);
	for(const auto &it : live) pool.free(it.first);
	EXPECT_EQ(free_blocks(pool), (Blocks { { 0, size } }));
}
