/*
 * Tests Array and ArrayStack: capacity rules of reserve and resize, ownership of inline and heap
 * buffers, element objects kept in every slot, appends and copies whose source lies in the array's
 * own buffer, editing, iterators, and refused or failed requests. Item counts live objects,
 * LimitedAllocator fails requests above a set element count, and Counters, compared before and
 * after, shows every heap block was freed. An ArrayStack keeps its elements in N inline slots and
 * becomes the owner of a heap buffer only once the size passes N.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/Array.h"

using namespace Velk;

namespace {

// Element with a constructor: lives in every slot of a buffer.
struct Item {
	// Constructions minus destructions, which lets tests see that every buffer slot, including
	// those past the size, holds an object.
	static int live;
	// Marks a slot that was only default-constructed, as the unused inline slots of an ArrayStack
	// are.
	std::string text = "empty";
	Item() { live++; }
	Item(const char *text) : text(text) { live++; }
	Item(const Item &other) : text(other.text) { live++; }
	Item &operator=(const Item&) = default;
	Item &operator=(Item&&) = default;
	~Item() { live--; }
	bool operator==(const Item &other) const { return text == other.text; }
};
int Item::live = 0;

// Fails every request above a limit, as a C allocator out of memory does.
struct LimitedAllocator {
	// Counted in elements, not bytes; ~0 means no limit. Being static it stays set across tests,
	// so a test that lowers it must restore it.
	static size_t limit;
	template <class T>
	static T *allocate(size_t count) { return (count > limit) ? nullptr : Allocator::allocate<T>(count); }
	template <class T>
	static void freeArray(T *data, size_t count) { Allocator::freeArray(data, count); }
};
size_t LimitedAllocator::limit = ~size_t(0);

template <class A>
std::vector<unsigned int> values(const A &array) {
	// Copies the elements [0, size) of either an Array or an ArrayStack for comparison.
	return std::vector<unsigned int>(array.data(), array.data() + array.size());
}

struct Counters {
	unsigned long long memory = Allocator::memory_usage.load();
	unsigned int blocks = Allocator::num_allocations.load();
	bool operator==(const Counters&) const = default;
};

} // namespace

TEST(Array, GrowthOfReserveAndResize) {
	struct Case {
		const char *name;
		bool use_reserve;
		bool reserve_flag;
		unsigned int capacity;
	};
	// Reserving 10 gives 16 slots and no elements; resize(10) gives exactly 10; resize with the
	// flag set rounds up to 16 like reserve.
	for(const Case &c : { Case { "reserve", true, false, 16 }, Case { "resize exact", false, false, 10 }, Case { "resize with room", false, true, 16 } }) {
		SCOPED_TRACE(c.name);
		Array<unsigned int> array;
		ASSERT_TRUE(c.use_reserve ? array.reserve(10) : array.resize(10, c.reserve_flag));
		EXPECT_EQ(array.capacity(), c.capacity);
		EXPECT_EQ(array.size(), c.use_reserve ? 0u : 10u);
		EXPECT_TRUE(array.isOwner());
		EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % 32, 0u);
	}
	// growth carries the elements over; the buffer never shrinks
	Array<unsigned int> array;
	for(unsigned int i = 0; i < 1000; i++) ASSERT_TRUE(array.append(i));
	for(unsigned int i = 0; i < 1000; i++) ASSERT_EQ(array[i], i);
	unsigned int capacity = array.capacity();
	// Shrinking only lowers the size: the capacity stays and the old values stay in their slots,
	// so after growing back to 1000 index 999 still reads 999.
	array.resize(3);
	EXPECT_EQ(array.capacity(), capacity);
	EXPECT_EQ(array[2], 2u);
	array.resize(1000);
	EXPECT_EQ(array[999], 999u);
}

TEST(Array, ReleaseOfOwnedAndBorrowedBuffers) {
	ArrayStack<unsigned int, 8> stack(5);
	const unsigned int *inline_data = stack.data();
	EXPECT_FALSE(stack.isOwner());
	EXPECT_EQ(reinterpret_cast<uintptr_t>(inline_data) % 32, 0u);
	// Releasing an inline buffer only empties it: the 8 inline slots remain at the same address.
	stack.release();
	EXPECT_EQ(stack.size(), 0u);
	EXPECT_EQ(stack.capacity(), 8u);
	EXPECT_EQ(stack.data(), inline_data);

	Counters before;
	ArrayStack<unsigned int, 8> grown(9);
	EXPECT_TRUE(grown.isOwner());
	EXPECT_EQ(grown.capacity(), 9u);
	// A heap buffer is freed on release, leaving no buffer at all, and the counters return to
	// their earlier values.
	grown.release();
	EXPECT_EQ(grown.size(), 0u);
	EXPECT_EQ(grown.capacity(), 0u);
	EXPECT_EQ(grown.data(), nullptr);
	EXPECT_EQ(Counters(), before);
}

TEST(Array, ClassElementsLiveInEverySlot) {
	{
		// The temporary Item("x") dies at the end of the statement, so the 3 live objects are the
		// 3 slots of filled.
		Array<Item> filled(3, Item("x"));
		EXPECT_EQ(filled.size(), 3u);
		for(const Item &item : filled) EXPECT_EQ(item.text, "x");
		EXPECT_EQ(Item::live, 3);

		Array<Item> array;
		array.append(Item("a"));
		array.append(Item("b"));
		ASSERT_TRUE(array.resize(5, Item("v")));
		for(const Item &item : array) EXPECT_EQ(item.text, "v");
		// Every slot holds an object, used or not, so the live count is the sum of both
		// capacities.
		EXPECT_EQ(Item::live, (int)(filled.capacity() + array.capacity()));

		// shrinking destroys nothing; the slots keep their objects
		array.resize(1);
		EXPECT_EQ(array.data()[4].text, "v");

		ArrayStack<Item, 4> stack;
		EXPECT_EQ(stack[3].text, "empty");
		// Five items do not fit the 4 inline slots, so the stack moves them to a heap buffer it
		// owns.
		stack.append({ Item("p"), Item("q"), Item("r"), Item("s"), Item("t") });
		EXPECT_TRUE(stack.isOwner());
		EXPECT_EQ(stack[4].text, "t");
		EXPECT_EQ(stack.pop().text, "t");
		EXPECT_EQ(stack.size(), 4u);
	}
	EXPECT_EQ(Item::live, 0);
}

TEST(Array, AppendFromItsOwnBuffer) {
	Array<Item> items;
	items.append(Item("first"));
	// several of these appends move the buffer while reading the value from it
	for(int i = 0; i < 6; i++) ASSERT_TRUE(items.append(items[0]));
	for(const Item &item : items) EXPECT_EQ(item.text, "first");

	Array<unsigned int> array;
	array.copy({ 1, 2, 3 });
	// Each pass appends the array to itself, doubling it: 3, 6, 12, 24, 48, with the elements
	// still cycling 1, 2, 3.
	for(int i = 0; i < 4; i++) ASSERT_TRUE(array.append(array.data(), array.size()));
	ASSERT_EQ(array.size(), 48u);
	for(unsigned int i = 0; i < 48; i++) ASSERT_EQ(array[i], i % 3 + 1);
	// Copying from the array's own tail, positions 45 to 47, replaces the whole content with 1, 2,
	// 3.
	ASSERT_TRUE(array.copy(array.data() + 45, 3));
	EXPECT_EQ(values(array), (std::vector<unsigned int> { 1, 2, 3 }));
}

TEST(Array, EditingOperations) {
	Array<unsigned int> array;
	array.copy({ 5, 6, 7, 8, 9 });
	EXPECT_EQ(array.findIndex(8), 3u);
	// A missing value gives the index 0xffffffff; find then returns an iterator equal to end that
	// converts to false.
	EXPECT_EQ(array.findIndex(4), 0xffffffffu);
	EXPECT_EQ(array.find(7).getIndex(), 2u);
	EXPECT_TRUE(array.find(4) == array.end());
	EXPECT_FALSE(array.find(4));

	struct Case {
		unsigned int position;
		unsigned int count;
		bool result;
		std::vector<unsigned int> left;
	};
	// Each case runs on a fresh copy of { 5, 6, 7, 8, 9 }: a count running past the end stops at
	// the end, a position equal to the size fails without change, and a count of 0 succeeds and
	// removes nothing.
	for(const Case &c : { Case { 1, 2, true, { 5, 8, 9 } }, Case { 0, 1, true, { 6, 7, 8, 9 } }, Case { 3, 100, true, { 5, 6, 7 } },
			 Case { 4, 1, true, { 5, 6, 7, 8 } }, Case { 5, 1, false, { 5, 6, 7, 8, 9 } }, Case { 2, 0, true, { 5, 6, 7, 8, 9 } } }) {
		Array<unsigned int> copy = array;
		EXPECT_EQ(copy.remove(c.position, c.count), c.result);
		EXPECT_EQ(values(copy), c.left);
	}

	unsigned int raw[] = { 1, 2, 3 };
	ArrayStack<unsigned int, 4> stack(raw, 3);
	// Three values plus 4 fill the 4 inline slots exactly; appending { 5, 6 } then needs a heap
	// buffer.
	stack.append(4);
	stack.append({ 5, 6 });
	EXPECT_EQ(values(stack), (std::vector<unsigned int> { 1, 2, 3, 4, 5, 6 }));
	EXPECT_EQ(stack.pop(), 6u);
	ArrayStack<unsigned int, 16> from_array(array);
	// Five elements fit 16 inline slots, so the copy stays inline and is not the owner.
	EXPECT_FALSE(from_array.isOwner());
	EXPECT_EQ(values(from_array), values(array));
	from_array.copy(raw, 3);
	EXPECT_EQ(values(from_array), (std::vector<unsigned int> { 1, 2, 3 }));
	from_array.setSize(0);
	EXPECT_TRUE(from_array.empty());
}

TEST(Array, CopiesAndMovesNeverShareStorage) {
	ArrayStack<unsigned int, 4> small;
	small.copy({ 1, 2 });
	ArrayStack<unsigned int, 4> small_copy(small);
	EXPECT_NE(small_copy.data(), small.data());
	// The moved-to stack holds the elements in its own inline slots and does not own a heap
	// buffer.
	ArrayStack<unsigned int, 4> small_moved(static_cast<ArrayStack<unsigned int, 4>&&>(small_copy));
	EXPECT_FALSE(small_moved.isOwner());
	EXPECT_EQ(values(small_moved), (std::vector<unsigned int> { 1, 2 }));
	// Moving inline data into an Array leaves the Array owning a heap buffer with the same values.
	Array<unsigned int> from_inline(static_cast<Array<unsigned int>&&>(small_moved));
	EXPECT_TRUE(from_inline.isOwner());
	EXPECT_EQ(values(from_inline), (std::vector<unsigned int> { 1, 2 }));

	ArrayStack<unsigned int, 2> big;
	big.copy({ 1, 2, 3, 4 });
	const unsigned int *heap = big.data();
	// Four elements overflowed the 2 inline slots; moving that heap buffer hands over the same
	// pointer and leaves the source with none.
	Array<unsigned int> taken(static_cast<Array<unsigned int>&&>(big));
	EXPECT_EQ(taken.data(), heap);
	EXPECT_EQ(big.data(), nullptr);

	ArrayStack<unsigned int, 2> assigned;
	// Four elements need a heap buffer in a stack of 2 slots, but stay inline in a stack of 8;
	// self-assignment must keep them.
	assigned = taken;
	EXPECT_EQ(values(assigned), (std::vector<unsigned int> { 1, 2, 3, 4 }));
	ArrayStack<unsigned int, 8> into_inline;
	into_inline = assigned;
	EXPECT_FALSE(into_inline.isOwner());
	EXPECT_EQ(values(into_inline), values(assigned));
	assigned = assigned;
	EXPECT_EQ(values(assigned), (std::vector<unsigned int> { 1, 2, 3, 4 }));
}

TEST(Array, IteratorsOrderByPosition) {
	Array<unsigned int> words;
	words.copy({ 10, 20, 30 });
	const Array<unsigned int> &view = words;
	// Iterators compare by position, and one taken from the mutable begin equals one from the
	// const begin.
	Array<unsigned int>::ConstIterator a = view.begin();
	Array<unsigned int>::ConstIterator b = a + 2;
	Array<unsigned int>::ConstIterator end = view.end();
	EXPECT_LT(a, b);
	EXPECT_LT(b, end);
	EXPECT_EQ(*b, 30u);
	EXPECT_EQ(b.getIndex(), 2u);
	EXPECT_EQ(b.getBegin(), words.data());
	EXPECT_EQ(b.getEnd(), words.data() + 3);
	EXPECT_TRUE(++b == end);
	EXPECT_FALSE(end);
	Array<unsigned int>::ConstIterator from_mutable = words.begin();
	EXPECT_TRUE(from_mutable == a);
}

TEST(Array, SizesBeyondTheLimitOrFailedAllocationsLeaveTheArrayUnchanged) {
	Counters before;
	{
		Array<unsigned int, LimitedAllocator> array;
		array.copy({ 1, 2, 3 });
		unsigned int *data = array.data();
		// The buffer and capacity recorded here are what every refused request must leave in
		// place.
		unsigned int capacity = array.capacity();
		LimitedAllocator::limit = 100;
		// requests past 2^31 - 1 elements fail before allocating; larger ones fail in the allocator
		struct Case {
			const char *name;
			bool (*run)(Array<unsigned int, LimitedAllocator>&);
		};
		// Worked sizes: 3 elements plus an append of 0x7ffffffd make 0x80000000 = 2^31, past the
		// element limit; resize(101) and the 200-element append and copy stay under 2^31 but
		// exceed the allocator's 100; reserve or resize of 0x7fffffff are also refused by the
		// allocator.
		const Case cases[] = {
			{ "reserve 2^31", [](Array<unsigned int, LimitedAllocator> &a) { return a.reserve(0x80000000u); } },
			{ "reserve ~0", [](Array<unsigned int, LimitedAllocator> &a) { return a.reserve(0xffffffffu); } },
			{ "resize 2^31", [](Array<unsigned int, LimitedAllocator> &a) { return a.resize(0x80000000u); } },
			{ "resize ~0 with room", [](Array<unsigned int, LimitedAllocator> &a) { return a.resize(0xffffffffu, true); } },
			{ "resize failing", [](Array<unsigned int, LimitedAllocator> &a) { return a.resize(101); } },
			{ "resize value failing", [](Array<unsigned int, LimitedAllocator> &a) { return a.resize(0x7fffffffu, 5u); } },
			{ "reserve failing", [](Array<unsigned int, LimitedAllocator> &a) { return a.reserve(0x7fffffffu); } },
			{ "append count past the limit", [](Array<unsigned int, LimitedAllocator> &a) { return a.append(a.data(), 0x7ffffffdu); } },
			{ "append failing", [](Array<unsigned int, LimitedAllocator> &a) {
				 unsigned int many[200] = {};
				 return a.append(many, 200);
			 } },
			{ "copy failing", [](Array<unsigned int, LimitedAllocator> &a) {
				 unsigned int many[200] = {};
				 return a.copy(many, 200);
			 } },
		};
		for(const Case &c : cases) {
			SCOPED_TRACE(c.name);
			EXPECT_FALSE(c.run(array));
			EXPECT_EQ(array.data(), data);
			EXPECT_EQ(array.capacity(), capacity);
			EXPECT_EQ(values(array), (std::vector<unsigned int> { 1, 2, 3 }));
		}
		// one element short of full: appends until the allocator gives up, never past it
		LimitedAllocator::limit = 12;
		// With at most 12 elements per request, appends go on until growth needs more; the
		// capacity must never pass 12 and the first elements must survive.
		unsigned int appended = 0;
		while(array.append(appended)) appended++;
		EXPECT_LE(array.size(), array.capacity());
		EXPECT_LE(array.capacity(), 12u);
		EXPECT_EQ(array[2], 3u);
		// Restores no limit, since the static limit outlives this test.
		LimitedAllocator::limit = ~size_t(0);
	}
	// Every block, including any taken while appending under the limit, must be freed once array
	// is destroyed.
	EXPECT_EQ(Counters(), before);
}
