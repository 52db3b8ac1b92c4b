/*
 * Checks Allocator's block layout and its global counters. Counters snapshots memory_usage and
 * num_allocations when built, so comparing a new one with an earlier one tells whether every byte
 * and block was given back. Raw blocks are expected 32-byte aligned, with the byte 0x9c right
 * before the data and right after its last byte, and two bytes before the data the distance back
 * to the malloc block; typed blocks construct every element and destroy each one on freeArray.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/Allocator.h"

using namespace Velk;

namespace {

struct Counted {
	static int live;
	int value = 7;
	Counted() { live++; }
	Counted(const Counted &other) : value(other.value) { live++; }
	Counted &operator=(const Counted&) = default;
	~Counted() { live--; }
};
int Counted::live = 0;

struct Counters {
	unsigned long long memory = Allocator::memory_usage.load();
	unsigned int blocks = Allocator::num_allocations.load();
	bool operator==(const Counters&) const = default;
};

} // namespace

TEST(Allocator, EmptyAndOverflowingRequestsGiveNullAndLeaveCounters) {
	Counters before;
	EXPECT_EQ(Allocator::allocate(0), nullptr);
	EXPECT_EQ(Allocator::allocate<double>(0), nullptr);
	EXPECT_EQ(Allocator::allocate(SIZE_MAX), nullptr);
	EXPECT_EQ(Allocator::allocate(SIZE_MAX - 32), nullptr);
	// SIZE_MAX / 8 + 1 doubles is the first count whose byte size, times 8, wraps past SIZE_MAX;
	// both this and the requests just under it must give null without a counter moving.
	EXPECT_EQ(Allocator::allocate<double>(SIZE_MAX / 8 + 1), nullptr);
	EXPECT_EQ(Allocator::allocate<double>(SIZE_MAX / 8), nullptr);
	// Freeing null with a nonzero size must leave both counters alone.
	Allocator::freeArray<double>(nullptr, 4);
	Allocator::free(nullptr, 4);
	EXPECT_EQ(Counters(), before);
}

TEST(Allocator, RawBlockHeaderGuardAndCounters) {
	Counters before;
	// Sizes of 31, 32 and 33 straddle the 32-byte alignment, so the trailing byte lands at
	// different offsets within the last aligned unit.
	for(size_t size : { size_t(1), size_t(10), size_t(31), size_t(32), size_t(33), size_t(4096) }) {
		unsigned char *data = Allocator::allocate(size);
		ASSERT_NE(data, nullptr);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 32, 0u);
		EXPECT_EQ(data[-1], 0x9c);
		EXPECT_EQ(data[size], 0x9c);
		unsigned int offset = data[-2];
		EXPECT_GE(offset, 1u);
		EXPECT_LE(offset, 32u);
		// the C block starts where malloc aligns blocks
		EXPECT_EQ(reinterpret_cast<uintptr_t>(data - offset) % alignof(max_align_t), 0u);
		EXPECT_EQ(Allocator::memory_usage.load(), before.memory + size);
		EXPECT_EQ(Allocator::num_allocations.load(), before.blocks + 1);
		// Fills exactly size bytes, stopping just short of the byte at data[size].
		memset(data, 0xab, size);
		Allocator::free(data, size);
		EXPECT_EQ(Counters(), before);
	}
}

TEST(Allocator, TypedBlocksConstructEverySlotAndDestroyOnFree) {
	Counters before;
	double *plain = Allocator::allocate<double>(5);
	ASSERT_NE(plain, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) % 32, 0u);
	EXPECT_EQ(reinterpret_cast<unsigned char*>(plain)[-1], 'R');
	EXPECT_EQ(Allocator::memory_usage.load(), before.memory + 5 * sizeof(double));

	Counted *objects = Allocator::allocate<Counted>(3);
	ASSERT_NE(objects, nullptr);
	EXPECT_EQ(Counted::live, 3);
	EXPECT_EQ(objects[2].value, 7);
	// Both live blocks count: the five doubles and the three Counted objects, each built with its
	// default value 7.
	EXPECT_EQ(Allocator::num_allocations.load(), before.blocks + 2);
	Allocator::freeArray(objects, 3);
	EXPECT_EQ(Counted::live, 0);
	Allocator::freeArray(plain, 5);
	EXPECT_EQ(Counters(), before);
}
