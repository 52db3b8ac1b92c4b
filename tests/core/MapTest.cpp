/*
 * These tests check Map and Set, balanced binary search trees with parent links and node heights.
 * Long random operation sequences are compared against std::map and std::set, and checkTree
 * regularly verifies the links, the key order and the size. Fixed cases pin down rotation on
 * insertion, the overwriting of equal keys, strict neighbour lookups, which side replaces a
 * removed node with two children, cloning and merging, and key orders for iterators and strings.
 * Allocator counters taken before and after a scope show that all storage is released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "core/Array.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"

using namespace Velk;

namespace {

// Constructing Counters snapshots the allocator totals. Comparing a later snapshot after a scope
// closes shows that every block allocated inside was freed.
struct Counters {
	unsigned long long memory = Allocator::memory_usage.load();
	unsigned int blocks = Allocator::num_allocations.load();
	bool operator==(const Counters&) const = default;
};

// Checks parent links, strict in-order keys and the count; returns the keys in order.
template <class Node>
std::vector<unsigned int> checkTree(const Node *root, unsigned int count, unsigned int (*key)(const Node*)) {
	std::vector<unsigned int> keys;
	if(root != nullptr) {
		EXPECT_EQ(root->parent, nullptr);
	}
	std::vector<const Node*> stack;
	const Node *node = root;
	while(node != nullptr || !stack.empty()) {
		while(node != nullptr) {
			if(node->left != nullptr) {
				EXPECT_EQ(node->left->parent, node);
			}
			if(node->right != nullptr) {
				EXPECT_EQ(node->right->parent, node);
			}
			stack.push_back(node);
			node = node->left;
			// The stack holds one left chain, so its size is bounded by the tree's height. 200 is
			// far above any balanced height for the at most 600 keys used, so exceeding it points
			// to a cycle or a degenerate tree.
			if(stack.size() > 200) {
				ADD_FAILURE() << "tree too deep or cyclic";
				return keys;
			}
		}
		node = stack.back();
		stack.pop_back();
		if(!keys.empty()) {
			EXPECT_LT(keys.back(), key(node));
		}
		keys.push_back(key(node));
		node = node->right;
	}
	EXPECT_EQ(keys.size(), count);
	return keys;
}

using ValueMap = Map<unsigned int, Array<unsigned int>>;

// Map nodes keep the key inside data, while Set nodes hold the key itself, hence two extractors.
unsigned int mapKey(const ValueMap::Node *node) { return node->data.key; }
unsigned int setKey(const Set<unsigned int>::Node *node) { return node->data; }

// Key whose payload is not part of the order.
struct Tagged {
	// Order and equality use only key, so tag shows which of two equal keys the container kept.
	unsigned int key;
	int tag;
	bool operator<(const Tagged &other) const { return key < other.key; }
	bool operator==(const Tagged &other) const { return key == other.key; }
};

} // namespace

// Keys in [0, 600) repeat often. Half the steps append, a sixth remove by key, a sixth remove a
// neighbour through an iterator, and a sixth compare lookups. Each value is stored as 1 to 5
// copies in an Array, so value[0] is compared with the oracle.
TEST(Map, RandomisedAgainstStdMap) {
	Counters before;
	{
		std::mt19937 random(1234);
		ValueMap map;
		std::map<unsigned int, unsigned int> oracle;
		for(int step = 0; step < 20000; step++) {
			unsigned int key = random() % 600;
			unsigned int value = random();
			switch(random() % 6) {
			case 0:
			case 1:
			case 2: {
				Array<unsigned int> data(1 + value % 5, value);
				ValueMap::Iterator old = map.find(key);
				ValueMap::Iterator it = map.append(key, data);
				ASSERT_TRUE(it);
				// Appending an existing key reuses its node in place rather than inserting a
				// second one.
				if(old) {
					EXPECT_EQ(old.getNode(), it.getNode());
				}
				EXPECT_EQ(it->key, key);
				oracle[key] = value;
				break;
			}
			case 3:
				EXPECT_EQ(map.remove(key), oracle.erase(key) == 1);
				break;
			case 4:
				if(!map.empty()) {
					// next gives the smallest key strictly above key, wrapping to begin when there
					// is none, so some key is always removed.
					ValueMap::Iterator it = map.next(key);
					if(!it) it = map.begin();
					oracle.erase(it->key);
					EXPECT_TRUE(map.remove(it));
				}
				break;
			default: {
				ValueMap::Iterator it = map.find(key);
				auto found = oracle.find(key);
				ASSERT_EQ((bool)it, found != oracle.end());
				if(it) {
					EXPECT_EQ(it->value[0], found->second);
				}
				auto above = oracle.upper_bound(key);
				ValueMap::Iterator next = map.next(key);
				ASSERT_EQ((bool)next, above != oracle.end());
				if(next) {
					EXPECT_EQ(next->key, above->first);
				}
				// lower_bound is the first key at or above key. The one before it is the largest
				// key strictly below, which prev must return.
				auto below = oracle.lower_bound(key);
				ValueMap::Iterator prev = map.prev(key);
				ASSERT_EQ((bool)prev, below != oracle.begin());
				if(prev) {
					EXPECT_EQ(prev->key, std::prev(below)->first);
				}
			}
			}
			ASSERT_EQ(map.size(), oracle.size());
			// The full structural check is costly, so it runs only every 97 steps.
			if(step % 97 == 0) {
				std::vector<unsigned int> keys = checkTree(map.getRoot(), map.size(), mapKey);
				std::vector<unsigned int> expected;
				for(auto &pair : oracle) expected.push_back(pair.first);
				ASSERT_EQ(keys, expected);
				// forward and backward iteration agree with the oracle
				auto o = oracle.begin();
				for(const auto &data : map) {
					EXPECT_EQ(data.key, o->first);
					EXPECT_EQ(data.value[0], o->second);
					++o;
				}
				ValueMap::Iterator it = map.end();
				// Decrementing end() must reach the last key and then walk backward in order.
				for(auto r = oracle.rbegin(); r != oracle.rend(); ++r) EXPECT_EQ((--it)->key, r->first);
			}
		}
		// The copied tree must have the same in-order keys. Emptying it through begin() must leave
		// a null root.
		ValueMap copy(map);
		EXPECT_EQ(checkTree(copy.getRoot(), copy.size(), mapKey), checkTree(map.getRoot(), map.size(), mapKey));
		while(!copy.empty()) ASSERT_TRUE(copy.remove(copy.begin()));
		EXPECT_EQ(copy.getRoot(), nullptr);
	}
	EXPECT_EQ(Counters(), before);
}

TEST(Map, RandomisedSetAgainstStdSet) {
	std::mt19937 random(99);
	Set<unsigned int> set;
	std::set<unsigned int> oracle;
	for(int step = 0; step < 20000; step++) {
		unsigned int key = random() % 300;
		if(random() % 3 != 0) {
			set.append(key);
			oracle.insert(key);
		} else {
			EXPECT_EQ(set.remove(key), oracle.erase(key) == 1);
		}
		ASSERT_EQ(set.size(), oracle.size());
		if(step % 101 == 0) {
			ASSERT_EQ(checkTree(set.getRoot(), set.size(), setKey), std::vector<unsigned int>(oracle.begin(), oracle.end()));
		}
	}
}

TEST(Map, InsertionRotatesAndEqualKeysOverwrite) {
	// Appending 1, 2, 3 in ascending order forces a rotation that makes 2 the root.
	Set<unsigned int> set { 1, 2, 3 };
	const Set<unsigned int>::Node *root = set.getRoot();
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(root->data, 2u);
	ASSERT_NE(root->left, nullptr);
	ASSERT_NE(root->right, nullptr);
	EXPECT_EQ(root->left->data, 1u);
	EXPECT_EQ(root->right->data, 3u);

	Map<Tagged, int> map;
	Map<Tagged, int>::Iterator first = map.append(Tagged { 5, 1 }, 10);
	map.append(Tagged { 7, 1 }, 20);
	// An equal key overwrites both the value and the stored key, so the tag becomes 2.
	Map<Tagged, int>::Iterator again = map.append(Tagged { 5, 2 }, 30);
	EXPECT_EQ(again.getNode(), first.getNode());
	EXPECT_EQ(map.size(), 2u);
	EXPECT_EQ(again->key.tag, 2);
	EXPECT_EQ(again->value, 30);

	Set<Tagged> tags;
	tags.append(Tagged { 1, 1 });
	tags.append(Tagged { 1, 2 });
	EXPECT_EQ(tags.size(), 1u);
	EXPECT_EQ(tags.begin()->tag, 2);
}

TEST(Map, NeighboursOfKeys) {
	Set<unsigned int> set { 1, 4, 7 };
	struct Case {
		unsigned int key;
		bool has_prev;
		unsigned int prev;
		bool has_next;
		unsigned int next;
	};
	// prev and next are strict: for key 4, which is present, they give 1 and 7. For 0, below all
	// keys, there is no prev.
	for(const Case &c : { Case { 5, true, 4, true, 7 }, Case { 1, false, 0, true, 4 }, Case { 7, true, 4, false, 0 }, Case { 0, false, 0, true, 1 }, Case { 9, true, 7, false, 0 },
			 Case { 4, true, 1, true, 7 } }) {
		SCOPED_TRACE(c.key);
		Set<unsigned int>::Iterator prev = set.prev(c.key);
		Set<unsigned int>::Iterator next = set.next(c.key);
		ASSERT_EQ((bool)prev, c.has_prev);
		ASSERT_EQ((bool)next, c.has_next);
		if(prev) {
			EXPECT_EQ(*prev, c.prev);
		}
		if(next) {
			EXPECT_EQ(*next, c.next);
		}
	}
	// On an empty set, every lookup and removal fails, and begin equals end.
	Set<unsigned int> empty;
	EXPECT_FALSE(empty.prev(3));
	EXPECT_FALSE(empty.next(3));
	EXPECT_TRUE(empty.begin() == empty.end());
	EXPECT_FALSE(empty.remove(3));
	EXPECT_FALSE(empty.remove(empty.end()));
}

TEST(Map, RemovalWithTwoChildrenTakesTheHigherSide) {
	struct Case {
		std::vector<unsigned int> keys;
		unsigned int removed;
		unsigned int root;
		unsigned int left;
		unsigned int right;
	};
	// left higher: predecessor; equal heights or right higher: successor
	for(const Case &c : { Case { { 5, 3, 8, 2 }, 5, 3, 2, 8 }, Case { { 5, 3, 8 }, 5, 8, 3, 0 }, Case { { 5, 3, 8, 9 }, 5, 8, 3, 9 },
			 Case { { 5, 3, 8, 2, 4 }, 5, 4, 3, 8 } }) {
		Set<unsigned int> set;
		for(unsigned int key : c.keys) set.append(key);
		ASSERT_TRUE(set.remove(c.removed));
		const Set<unsigned int>::Node *root = set.getRoot();
		ASSERT_NE(root, nullptr);
		EXPECT_EQ(root->data, c.root);
		ASSERT_NE(root->left, nullptr);
		EXPECT_EQ(root->left->data, c.left);
		// A right value of 0 marks "no right child", which works because no case uses key 0.
		if(c.right != 0) {
			ASSERT_NE(root->right, nullptr);
			EXPECT_EQ(root->right->data, c.right);
		} else {
			EXPECT_EQ(root->right, nullptr);
		}
		checkTree(root, set.size(), setKey);
	}
}

TEST(Map, CloneCopyAppendAndFindData) {
	Counters before;
	{
		Map<unsigned int, Array<unsigned int>> map;
		// Each value is an Array of key copies of key. All keys are at least 1, so every array is
		// non-empty and its data() pointer is meaningful to compare.
		for(unsigned int key : { 8, 3, 10, 1, 6, 14, 4, 7, 13 }) map.append(key, Array<unsigned int>(key, key));
		Map<unsigned int, Array<unsigned int>> clone = map.clone();
		// same shape, heights and data, separate storage
		std::vector<std::pair<const Map<unsigned int, Array<unsigned int>>::Node*, const Map<unsigned int, Array<unsigned int>>::Node*>> pending { { map.getRoot(), clone.getRoot() } };
		while(!pending.empty()) {
			auto [a, b] = pending.back();
			pending.pop_back();
			ASSERT_EQ(a == nullptr, b == nullptr);
			if(a == nullptr) continue;
			EXPECT_NE(a, b);
			EXPECT_EQ(a->height, b->height);
			EXPECT_EQ(a->data.key, b->data.key);
			EXPECT_NE(a->data.value.data(), b->data.value.data());
			EXPECT_EQ(a->data.value.size(), b->data.value.size());
			pending.push_back({ a->left, b->left });
			pending.push_back({ a->right, b->right });
		}
		checkTree(clone.getRoot(), clone.size(), mapKey);

		Map<unsigned int, int> small { { 3, 30 }, { 1, 10 }, { 2, 20 } };
		// copy replaces the contents, so key 1 disappears. Both 4 and 6 map to 40, and findData is
		// expected to give key 4.
		small.copy({ { 5, 50 }, { 4, 40 }, { 6, 40 } });
		EXPECT_EQ(small.size(), 3u);
		EXPECT_FALSE(small.find(1));
		Map<unsigned int, int>::Iterator found = small.findData(40);
		ASSERT_TRUE(found);
		EXPECT_EQ(found->key, 4u);
		EXPECT_FALSE(small.findData(10));
		Map<unsigned int, int> other { { 1, 11 }, { 5, 55 } };
		// Appending another map adds key 1 with 11 and overwrites 5 with 55.
		small.append(other);
		std::vector<std::pair<unsigned int, int>> all;
		for(const auto &data : small) all.push_back({ data.key, data.value });
		EXPECT_EQ(all, (std::vector<std::pair<unsigned int, int>> { { 1, 11 }, { 4, 40 }, { 5, 55 }, { 6, 40 } }));
		Map<unsigned int, int> assigned;
		assigned.clone(small);
		EXPECT_EQ(assigned.size(), 4u);
		assigned = Map<unsigned int, int>();
		EXPECT_TRUE(assigned.empty());

		Set<unsigned int> keys { 9, 2 };
		Set<unsigned int> more { 5, 2 };
		// Merging sets keeps the shared 2 only once, and last gives the largest key, 9.
		keys.append(more);
		EXPECT_EQ(keys.size(), 3u);
		EXPECT_EQ(*keys.last(), 9u);
	}
	EXPECT_EQ(Counters(), before);
}

TEST(Map, ArrayPositionsAsKeys) {
	Array<unsigned int> words;
	words.copy({ 7, 7, 7, 7 });
	const Array<unsigned int> &view = words;
	// The keys are const iterators into one array, and end() counts as position 4.
	Map<Array<unsigned int>::ConstIterator, unsigned int> pending;
	pending.append(view.begin() + 3, 3);
	pending.append(view.begin() + 1, 1);
	pending.append(view.end(), 4);
	pending.append(view.begin(), 0);
	// equal words, so only the positions order the keys
	std::vector<unsigned int> order;
	for(const auto &data : pending) {
		EXPECT_EQ(data.key.getIndex(), data.value);
		order.push_back(data.value);
	}
	EXPECT_EQ(order, (std::vector<unsigned int> { 0, 1, 3, 4 }));
	EXPECT_TRUE(pending.find(view.begin() + 1));
	EXPECT_FALSE(pending.find(view.begin() + 2));
	// Position 2 is absent, so the next key after position 1 is position 3.
	EXPECT_EQ(pending.next(view.begin() + 1)->value, 3u);
}

TEST(Map, StringKeysInSignedByteOrder) {
	Map<String, unsigned int> map;
	// Keys compare as signed bytes, so "\x80" is negative and sorts before "B" and "a". The
	// repeated "a" overwrites, leaving 5 entries.
	for(const char *key : { "ab", "a", "B", "\x80", "", "a" }) map.append(String(key), (unsigned int)strlen(key));
	EXPECT_EQ(map.size(), 5u);
	std::vector<std::string> keys;
	for(const auto &data : map) keys.push_back(data.key.get());
	EXPECT_EQ(keys, (std::vector<std::string> { "", "\x80", "B", "a", "ab" }));
	String same("B");
	Map<String, unsigned int>::Iterator node = map.find(same);
	ASSERT_TRUE(node);
	// Appending with the node's own key returns that node and sets its value to 9.
	EXPECT_EQ(map.append(node->key, 9).getNode(), node.getNode());
	EXPECT_EQ(node->value, 9u);
	EXPECT_EQ(map.findData(9)->key, same);
	EXPECT_TRUE(map.remove(String("\x80")));
	// With "\x80" removed, the next key above the empty string is "B". Nothing lies below it.
	EXPECT_EQ(map.next(String(""))->key, same);
	EXPECT_FALSE(map.prev(String("")));
}
