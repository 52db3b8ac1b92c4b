/*
 * Checks every quickSort form from core/Sort.h: keys alone, keys with a parallel value array,
 * custom comparators, and a form over records of a runtime byte stride that returns bool. Results
 * are compared with std::sort. Wherever indices travel with the keys, each index must appear once
 * and still point at its original key. All inputs come from seeded mt19937 generators, so failures
 * repeat.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/Sort.h"

using namespace Velk;

namespace {

// Shapes: "sorted" is 0..count-1, "reversed" counts down from count, "equal" is all 42, "few" lies
// in -2..1, "pipe" rises then falls, and any other name gives random ints, negatives included.
// Only "few" and random keys draw from the shared generator, so the order of calls changes later
// keys.
std::vector<int> makeKeys(const char *shape, unsigned int count, std::mt19937 &random) {
	std::vector<int> keys(count);
	for(unsigned int i = 0; i < count; i++) {
		if(!strcmp(shape, "sorted")) keys[i] = (int)i;
		else if(!strcmp(shape, "reversed")) keys[i] = (int)(count - i);
		else if(!strcmp(shape, "equal")) keys[i] = 42;
		else if(!strcmp(shape, "few")) keys[i] = (int)(random() % 4) - 2;
		else if(!strcmp(shape, "pipe")) keys[i] = (int)std::min(i, count - i);
		else keys[i] = (int)random();
	}
	return keys;
}

struct Tagged {
	// Only key is compared; tag shows where each element ends up.
	int key;
	char tag;
};
struct TaggedLess {
	bool operator()(const Tagged &a, const Tagged &b) const { return a.key < b.key; }
};

struct NameLess {
	// strcmp compares bytes as unsigned char, so bytes at or above 0x80 sort after every ASCII
	// character.
	bool operator()(const char *a, const char *b) const { return strcmp(a, b) < 0; }
};

// Records of three signed words, compared word by word.
struct WordsLess {
	bool operator()(const void *a, const void *b) const {
		int x[3], y[3];
		// Copying out with memcpy puts no alignment or aliasing demand on the record pointers.
		memcpy(x, a, sizeof(x));
		memcpy(y, b, sizeof(y));
		// The words compare as signed ints, so records starting with INT32_MIN sort first.
		return std::lexicographical_compare(x, x + 3, y, y + 3);
	}
};

} // namespace

TEST(Sort, KeysAndValuesStayPaired) {
	std::mt19937 random(7);
	for(const char *shape : { "random", "sorted", "reversed", "equal", "few", "pipe" }) {
		for(unsigned int count : { 0u, 1u, 2u, 3u, 17u, 1000u, 1u << 18 }) {
			// an organ pipe is the middle pivot's quadratic case
			if(count > 1000 && !strcmp(shape, "pipe")) continue;
			SCOPED_TRACE(std::string(shape) + " " + std::to_string(count));
			std::vector<int> keys = makeKeys(shape, count, random);
			std::vector<int> original = keys;
			std::vector<unsigned int> values(count);
			for(unsigned int i = 0; i < count; i++) values[i] = i;
			quickSort(keys.data(), values.data(), count);
			std::vector<int> expected = original;
			std::sort(expected.begin(), expected.end());
			ASSERT_EQ(keys, expected);
			std::vector<bool> seen(count);
			for(unsigned int i = 0; i < count; i++) {
				// Each key must still match the original key its value pointed at, and the seen
				// flags require the values to be a permutation.
				ASSERT_EQ(keys[i], original[values[i]]);
				ASSERT_FALSE(seen[values[i]]);
				seen[values[i]] = true;
			}
		}
	}
}

TEST(Sort, FloatingPointForms) {
	std::mt19937 random(11);
	std::uniform_real_distribution<double> uniform(-1e6, 1e6);
	std::vector<double> doubles(5000);
	for(double &value : doubles) value = uniform(random);
	std::vector<double> expected = doubles;
	std::sort(expected.begin(), expected.end());
	quickSort(doubles.data(), (unsigned int)doubles.size());
	EXPECT_EQ(doubles, expected);

	std::vector<float> distances(3000);
	std::vector<unsigned int> points(distances.size());
	for(unsigned int i = 0; i < distances.size(); i++) {
		// Non-positive multiples of 0.25 with only 500 distinct values, so there are many ties.
		distances[i] = -(float)(random() % 500) * 0.25f;
		points[i] = i;
	}
	std::vector<float> original = distances;
	quickSort<float, unsigned int, QuickCompare<float>, 512>(distances.data(), points.data(), (unsigned int)distances.size(), QuickCompare<float>());
	EXPECT_TRUE(std::is_sorted(distances.begin(), distances.end()));
	// Ties make the pairing check meaningful: it needs each index to travel with its key, not just
	// equal keys in order.
	for(unsigned int i = 0; i < points.size(); i++) ASSERT_EQ(distances[i], original[points[i]]);
}

TEST(Sort, EqualKeysEndInThePartitioningOrder) {
	struct Case {
		std::vector<Tagged> input;
		std::string tags;
	};
	// the middle pivot and Hoare exchanges swap equal keys; these orders follow by hand
	for(const Case &c : { Case { { { 1, 'a' }, { 0, 'z' }, { 1, 'b' } }, "zba" }, Case { { { 2, 'a' }, { 2, 'b' } }, "ba" }, Case { { { 5, 'a' } }, "a" } }) {
		std::vector<Tagged> items = c.input;
		// The expected strings pin one exact unstable order, so any change to pivot choice or
		// exchange rules changes them.
		quickSort(items.data(), (unsigned int)items.size(), TaggedLess());
		std::string tags;
		for(const Tagged &item : items) tags += item.tag;
		EXPECT_EQ(tags, c.tags);
	}
}

TEST(Sort, NamesInUnsignedByteOrder) {
	std::vector<const char*> names { "b", "\xc3\xa9t\xc3\xa9", "B", "a", "Zeta", "a\x80", "ab", "" };
	std::vector<unsigned int> index(names.size());
	for(unsigned int i = 0; i < index.size(); i++) index[i] = i;
	std::vector<const char*> original = names;
	quickSort(names.data(), index.data(), (unsigned int)names.size(), NameLess());
	std::vector<std::string> got(names.begin(), names.end());
	// The empty string comes first, uppercase sorts before lowercase, a prefix sorts before its
	// extensions, and high bytes sort last.
	EXPECT_EQ(got, (std::vector<std::string> { "", "B", "Zeta", "a", "ab", "a\x80", "b", "\xc3\xa9t\xc3\xa9" }));
	for(unsigned int i = 0; i < index.size(); i++) EXPECT_EQ(names[i], original[index[i]]);
}

TEST(Sort, RecordsOfARuntimeStride) {
	std::mt19937 random(3);
	for(unsigned int count : { 0u, 1u, 2u, 500u, 20000u }) {
		std::vector<int> words(count * 3);
		// About one word in seven is INT32_MIN, INT32_MIN + 1 or INT32_MIN + 2; the rest lie in
		// -2..2, so records often tie on leading words.
		for(int &word : words) word = (random() % 7 == 0) ? INT32_MIN + (int)(random() % 3) : (int)(random() % 5) - 2;
		std::vector<unsigned int> order(count);
		for(unsigned int i = 0; i < count; i++) order[i] = i;
		std::vector<int> original = words;
		// A stride of 12 bytes makes each record three ints; true means the sort ran.
		ASSERT_TRUE(quickSort(words.data(), 12, order.data(), count, WordsLess()));
		std::vector<std::vector<int>> expected;
		for(unsigned int i = 0; i < count; i++) expected.push_back({ original[i * 3], original[i * 3 + 1], original[i * 3 + 2] });
		std::sort(expected.begin(), expected.end());
		for(unsigned int i = 0; i < count; i++) {
			std::vector<int> record(words.begin() + i * 3, words.begin() + i * 3 + 3);
			ASSERT_EQ(record, expected[i]);
			ASSERT_TRUE(std::equal(record.begin(), record.end(), original.begin() + order[i] * 3));
		}
	}
	std::vector<unsigned char> big(1025 * 2, 0);
	unsigned int order[2] = { 0, 1 };
	big[0] = 1;
	// A 1025-byte stride is refused, and the data is left untouched.
	EXPECT_FALSE(quickSort(big.data(), 1025, order, 2, [](const void *a, const void *b) { return memcmp(a, b, 1025) < 0; }));
	EXPECT_EQ(big[0], 1);
	std::vector<unsigned char> largest(1024 * 2, 0);
	largest[0] = 1;
	// 1024 bytes is accepted. The first record starts with 1 and the second is all zero, so the 1
	// moves to byte 1024 and order[0] becomes 1.
	EXPECT_TRUE(quickSort(largest.data(), 1024, order, 2, [](const void *a, const void *b) { return memcmp(a, b, 1024) < 0; }));
	EXPECT_EQ(largest[1024], 1);
	EXPECT_EQ(order[0], 1u);
}
