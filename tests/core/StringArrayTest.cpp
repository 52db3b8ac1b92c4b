// Splitting at delimiters into pieces that borrow one private buffer; copies and moves of the array.
#include "core/StringArray.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Velk;

namespace {

std::string str(const String &s) { return std::string(s.get(), s.size()); }

std::vector<std::string> pieces(const StringArray &array) {
	std::vector<std::string> ret;
	for(uint32_t i = 0; i < array.size(); i++) ret.push_back(str(array[i]));
	return ret;
}

// non-empty runs between delimiter characters (and zero bytes)
std::vector<std::string> oracle(const std::string &text, const std::string &delimiters) {
	std::vector<std::string> ret;
	std::string piece;
	for(char c : text) {
		if(c == 0 || delimiters.find(c) != std::string::npos) {
			if(!piece.empty()) ret.push_back(piece);
			piece.clear();
		} else {
			piece += c;
		}
	}
	if(!piece.empty()) ret.push_back(piece);
	return ret;
}

// every piece borrows its run of one buffer, is terminated and owns nothing
void checkPieces(const StringArray &array) {
	for(uint32_t i = 0; i < array.size(); i++) {
		EXPECT_FALSE(array[i].isOwner());
		EXPECT_EQ(array[i].getCapacity(), array[i].size());
		EXPECT_EQ(array[i].get()[array[i].size()], 0);
		if(i > 0) {
			EXPECT_GT(array[i].get(), array[i - 1].get() + array[i - 1].size());
		}
	}
}

} // namespace

TEST(StringArrayTest, Split) {
	struct Case { const char *text, *delimiters; uint32_t length; std::vector<std::string> expected; } cases[] = {
		{ ",,a,,b,", ",", ~0u, { "a", "b" } },
		{ "", ",", ~0u, {} },
		{ "abc", ",", ~0u, { "abc" } },
		{ ",,,", ",", ~0u, {} },
		{ "a b\tc\n", " \t\n", ~0u, { "a", "b", "c" } },
		{ "a,b;c", ",;", ~0u, { "a", "b", "c" } },
		{ "a,b,c", ",", 3, { "a", "b" } },
		{ "a,b", "", ~0u, { "a,b" } },
		{ "a,b", nullptr, ~0u, { "a,b" } },
	};
	for(const Case &c : cases) {
		StringArray array(c.text, c.delimiters, c.length);
		EXPECT_EQ(pieces(array), c.expected) << c.text;
		EXPECT_EQ(array.size(), c.expected.size());
		checkPieces(array);
		// the String forms cut the same way
		EXPECT_EQ(pieces(String(c.text).split(c.delimiters, c.length)), c.expected) << c.text;
	}
	StringArray array;
	EXPECT_EQ(array.split((const char*)nullptr, ","), 0u);
	EXPECT_TRUE(array.empty());
	EXPECT_EQ(array.split(String("x y"), String(" ")), 2u);
	// a zero byte inside a counted text ends a piece as a delimiter does
	EXPECT_EQ(pieces(String("a\0b,c", 5).split(",")), (std::vector<std::string> { "a", "b", "c" }));
}

TEST(StringArrayTest, SplitAgainstOracle) {
	std::mt19937 rng(3);
	const char alphabet[] = "ab,; ";
	for(int i = 0; i < 3000; i++) {
		std::string text;
		for(int n = rng() % 20; n > 0; n--) text += alphabet[rng() % 5];
		std::string delimiters = (rng() % 2) ? ", " : ";";
		StringArray array(String(text.c_str()), delimiters.c_str());
		ASSERT_EQ(pieces(array), oracle(text, delimiters)) << text;
	}
}

TEST(StringArrayTest, CopiesAndMoves) {
	StringArray array("one two three", " ");
	StringArray copy(array);
	EXPECT_EQ(pieces(copy), pieces(array));
	checkPieces(copy);
	// the copy has its own buffer at the same offsets
	EXPECT_NE(copy[0].get(), array[0].get());
	EXPECT_EQ(copy[2].get() - copy[0].get(), array[2].get() - array[0].get());
	StringArray assigned;
	assigned = array;
	EXPECT_EQ(pieces(assigned), pieces(array));
	StringArray &self = assigned;
	assigned = self;
	EXPECT_EQ(pieces(assigned), pieces(array));

	const char *data = array[1].get();
	StringArray moved(std::move(array));
	EXPECT_EQ(moved[1].get(), data);
	EXPECT_EQ(array.size(), 0u);
	assigned = std::move(moved);
	EXPECT_EQ(assigned[1].get(), data);
	EXPECT_EQ(moved.size(), 0u);
	EXPECT_EQ(str(assigned[2]), "three");

	// a piece copied out owns its text and outlives the array
	String kept;
	{
		StringArray scoped("alpha beta", " ");
		kept = scoped[1];
		String taken(scoped.get(0));
		EXPECT_TRUE(taken.isOwner());
		EXPECT_EQ(str(taken), "alpha");
	}
	EXPECT_EQ(str(kept), "beta");

	// splitting again replaces the pieces; clearing empties the array
	assigned.split("x", ",");
	EXPECT_EQ(pieces(assigned), (std::vector<std::string> { "x" }));
	assigned.clear();
	EXPECT_TRUE(assigned.empty());
	StringArray empty_copy(assigned);
	EXPECT_TRUE(empty_copy.empty());
}
