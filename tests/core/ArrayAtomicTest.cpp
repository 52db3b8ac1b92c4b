/*
 * Checks AtomicArray growth, removal and failure: reserving 10 rounds the capacity up to 16, 5000
 * appends keep every value in place, remove closes the gap or fails and leaves the array
 * unchanged, a reserve of 2^31 fails without touching the 5000 elements, clear empties the array
 * for reuse, and release frees the buffer so get returns null and capacity 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/AtomicArray.h"

using namespace Velk;

namespace {

// Copies the elements [0, size) so they can be compared with a std::vector.
std::vector<unsigned int> values(const AtomicArray<unsigned int> &array) {
	return std::vector<unsigned int>(array.get(), array.get() + array.size());
}

} // namespace

TEST(ArrayAtomic, GrowthKeepsEntriesAndRemovalCloses) {
	AtomicArray<unsigned int> array;
	EXPECT_EQ(array.size(), 0u);
	EXPECT_TRUE(array.reserve(10));
	EXPECT_EQ(array.capacity(), 16u);
	for(unsigned int i = 0; i < 5000; i++) ASSERT_TRUE(array.append(i * 3));
	ASSERT_EQ(array.size(), 5000u);
	for(unsigned int i = 0; i < 5000; i++) ASSERT_EQ(array[i], i * 3);

	struct Case {
		unsigned int position;
		unsigned int count;
		bool result;
		std::vector<unsigned int> left;
	};
	// From { 0, 3, 6, 9, 12 }: removing 2 at 1 leaves { 0, 9, 12 }; a count of 9 at 3 runs past
	// the end and only the last two go; position 5 equals the size and fails.
	for(const Case &c : { Case { 1, 2, true, { 0, 9, 12 } }, Case { 3, 9, true, { 0, 3, 6 } }, Case { 5, 1, false, { 0, 3, 6, 9, 12 } } }) {
		AtomicArray<unsigned int> small;
		for(unsigned int i = 0; i < 5; i++) small.append(i * 3);
		EXPECT_EQ(small.remove(c.position, c.count), c.result);
		EXPECT_EQ(values(small), c.left);
	}

	EXPECT_FALSE(array.reserve(0x80000000u));
	EXPECT_EQ(array.size(), 5000u);
	array.clear();
	EXPECT_EQ(array.size(), 0u);
	array.append(7);
	EXPECT_EQ(values(array), std::vector<unsigned int> { 7 });
	array.release();
	EXPECT_EQ(array.get(), nullptr);
	EXPECT_EQ(array.capacity(), 0u);
}
