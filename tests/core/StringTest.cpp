// String storage, growth, moves between heap and inline buffers, editing, searching and ordering.
#include "core/String.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

using namespace Velk;

namespace {

// Copies exactly size() bytes, so zero bytes inside the text reach the comparison; building a
// std::string from get() alone would stop at the first zero.
std::string str(const String &s) { return std::string(s.get(), s.size()); }

// a string built by appending count characters one at a time
String appended(uint32_t count) {
	String s;
	// Growing one character at a time takes the append path over and over, so the final capacity
	// shows the growth rule applied step by step, not one sized allocation.
	for(uint32_t i = 0; i < count; i++) s.append((char)('a' + i % 26));
	return s;
}

} // namespace

// Default-constructed strings point at the same static buffer as String::null, with capacity 0 and
// no ownership, yet get()[0] is still a readable terminator.
TEST(StringTest, EmptyStringsShareOneBuffer) {
	String s0, s1;
	EXPECT_EQ(s0.size(), 0u);
	EXPECT_EQ(s0.getCapacity(), 0u);
	EXPECT_FALSE(s0.isOwner());
	EXPECT_EQ(s0.get()[0], 0);
	EXPECT_EQ(s0.get(), s1.get());
	EXPECT_EQ(s0.get(), String::null.get());
	// emptying operations leave an empty string on the shared buffer untouched
	s0.clear();
	s0.release();
	s0.resize(0);
	s0.remove(0);
	s0.append("");
	s0.copy("");
	// None of the emptying calls above allocated: the pointer still equals String::null's and the
	// capacity stays 0.
	EXPECT_EQ(s0.get(), String::null.get());
	EXPECT_EQ(s0.getCapacity(), 0u);
}

// Reserving n gives max(64, n*3/2+1) in integer arithmetic: 41 and 42 give 62 and 64, both floored
// to 64; 43 gives 64+1 = 65; 64 gives 97; 100 gives 151.
TEST(StringTest, GrowthRule) {
	struct Case { uint32_t length, capacity; } cases[] = {
		{ 1, 64 }, { 41, 64 }, { 42, 64 }, { 43, 65 }, { 64, 97 }, { 100, 151 },
	};
	for(const Case &c : cases) {
		String r;
		ASSERT_TRUE(r.reserve(c.length));
		EXPECT_EQ(r.getCapacity(), c.capacity) << c.length;
		EXPECT_TRUE(r.isOwner());
	}
	// Appending to 65 characters ends at 65*3/2+1 = 98.
	EXPECT_EQ(appended(1).getCapacity(), 64u);
	EXPECT_EQ(appended(65).getCapacity(), 98u);
	// a 64-character string grown by one character
	String s(64u, 'x');
	// The sized constructor allocates exactly 64, and the 65th character takes the growth path to
	// 98.
	EXPECT_EQ(s.getCapacity(), 64u);
	s += 'y';
	EXPECT_EQ(s.getCapacity(), 98u);
	EXPECT_EQ(str(s), std::string(64, 'x') + "y");
	// reserve keeps the text unless it is told to discard it
	String t("abc");
	ASSERT_TRUE(t.reserve(200));
	// 200*3/2+1 = 301, and the three existing characters survive the move to the larger buffer.
	EXPECT_EQ(t.getCapacity(), 301u);
	EXPECT_EQ(str(t), "abc");
	// With the discard flag the test checks only that the size stays 3 and that a terminator sits
	// at index 3, not what the characters are.
	ASSERT_TRUE(t.reserve(1000, true));
	EXPECT_EQ(t.size(), 3u);
	EXPECT_EQ(t.get()[3], 0);
}

// Without the reserve flag resize allocates exactly the new size with a floor of 64, so 100 stays
// 100; with the flag it applies the growth rule and 100 becomes 151. Shrinking keeps the 64 that
// the copy of "abc" got.
TEST(StringTest, Resize) {
	struct Case { uint32_t from, to; bool reserve; uint32_t capacity; const char *text; } cases[] = {
		{ 0, 10, false, 64, "----------" },
		{ 3, 100, false, 100, nullptr },
		{ 3, 100, true, 151, nullptr },
		{ 3, 2, false, 64, "ab" },
		{ 3, 0, false, 64, "" },
	};
	for(const Case &c : cases) {
		String s;
		s.copy("abc", c.from);
		ASSERT_TRUE(s.resize(c.to, '-', c.reserve));
		EXPECT_EQ(s.size(), c.to);
		EXPECT_EQ(s.getCapacity(), c.capacity);
		// The terminator is expected at the new size in every case, shrinks included.
		EXPECT_EQ(s.get()[c.to], 0);
		// A null expected text means the first `from` characters of "abc" followed by to-from fill
		// characters, so 97 dashes in the 3-to-100 cases.
		std::string expected = (c.text != nullptr) ? std::string(c.text) : std::string("abc", c.from) + std::string(c.to - c.from, '-');
		EXPECT_EQ(str(s), expected);
	}
}

// Requests beyond the largest capacity fail without wrapping the 32-bit length or writing past the buffer.
TEST(StringTest, LengthsBeyondTheLimitFailCleanly) {
	static const char text[] = "xyz";
	// Each length targets a different overflow: 3 + 0xfffffffe wraps to 1 and 3 + 0xfffffffd wraps
	// to 0 in 32 bits, and MaxCapacity - 2 added to the existing 3 is one past MaxCapacity.
	struct Case { const char *name; bool (*run)(String &s); } cases[] = {
		{ "reserve 2^31-1", [](String &s) { return s.reserve(0x7fffffffu); } },
		{ "reserve ~0", [](String &s) { return s.reserve(~0u - 1); } },
		{ "resize 2^31-1", [](String &s) { return s.resize(0x7fffffffu, 'x'); } },
		{ "resize 2^31-1 reserving", [](String &s) { return s.resize(0x7fffffffu, 'x', true); } },
		{ "append wrapping to 1", [](String &s) { return s.append(text, 0xfffffffeu); } },
		{ "append one past the limit", [](String &s) { return s.append(text, String::MaxCapacity - 2); } },
		{ "append String", [](String &s) { return s.append(String(text), 0xfffffffeu); } },
		{ "insert wrapping", [](String &s) { return s.insert(1, text, 0xfffffffdu); } },
		{ "copy", [](String &s) { return s.copy(text, 0x80000000u); } },
	};
	for(const Case &c : cases) {
		String s("abc");
		// The pointer is recorded so each failure can be shown to leave the buffer where it was,
		// with no reallocation.
		const char *data = s.get();
		EXPECT_FALSE(c.run(s)) << c.name;
		EXPECT_EQ(str(s), "abc") << c.name;
		EXPECT_EQ(s.get(), data) << c.name;
		// 64 is the capacity "abc" got at construction, so a failed call leaves even the capacity
		// unchanged.
		EXPECT_EQ(s.getCapacity(), 64u) << c.name;
	}
	// A sized construction past the limit yields an empty string.
	String s(0x80000000u, 'x');
	EXPECT_EQ(s.size(), 0u);
	// The same wrapping append also fails on a stack string's inline buffer and leaves its text
	// intact.
	StringStack<64> stack("abc");
	EXPECT_FALSE(stack.append(text, 0xfffffffeu));
	EXPECT_EQ(str(stack), "abc");
}

TEST(StringTest, CopyAndAppendEdgeCases) {
	String s("hello");
	// A null source with a nonzero length empties the string instead of reading five bytes.
	ASSERT_TRUE(s.copy((const char*)nullptr, 5));
	EXPECT_EQ(s.size(), 0u);
	EXPECT_EQ(s.get()[0], 0);
	s = "abc";
	// Null pointers and a zero character all append nothing.
	s.append((const char*)nullptr);
	s.append('\0');
	s += (const char*)nullptr;
	EXPECT_EQ(str(s), "abc");
	// length-based copies keep embedded zero bytes
	s.copy("a\0b", 3);
	EXPECT_EQ(s.size(), 3u);
	// Copy construction keeps all 3 bytes, the zero included.
	String t(s);
	EXPECT_EQ(str(t), std::string("a\0b", 3));
	// append(s, 2) takes the first two bytes of s, 'a' and the zero, giving 5 bytes.
	t.append(s, 2);
	EXPECT_EQ(str(t), std::string("a\0ba\0", 5));
	// a source inside the string's own buffer survives growth
	String u(40u, 'q');
	// The source is the string's own first 40 bytes, and reaching 80 forces the buffer they sit in
	// to grow; 80 'q's show that the source was still read correctly.
	u.append(u.get(), 40);
	EXPECT_EQ(str(u), std::string(80, 'q'));
	// Copying from offset 70 of its own 80 bytes leaves the last 10.
	u.copy(u.get() + 70);
	EXPECT_EQ(str(u), std::string(10, 'q'));
	String v("abcdef");
	// Inserts 3 bytes read from inside v at position 1: "a" + "cde" + "bcdef" gives "acdebcdef".
	v.insert(1, v.get() + 2, 3);
	EXPECT_EQ(str(v), "acdebcdef");
	// self-assignment leaves the text alone
	v = v.get();
	// Assigning v to itself through a reference, like assigning its own pointer above, leaves the
	// text unchanged.
	String &w = v;
	v = w;
	EXPECT_EQ(str(v), "acdebcdef");
}

// init(buffer, 15, 3) borrows buffer with capacity 15 and size 3, so the text is the first 3 bytes
// it already held, "gar".
TEST(StringTest, BorrowedBuffers) {
	char buffer[16] = "garbage";
	String s;
	s.init(buffer, 15, 3);
	EXPECT_EQ(s.get(), buffer);
	EXPECT_FALSE(s.isOwner());
	EXPECT_EQ(s.getCapacity(), 15u);
	EXPECT_EQ(str(s), "gar");
	// 3 + 5 = 8 characters fit in 15, so the append writes into buffer itself and puts the
	// terminator at index 8.
	s.append("bage!");
	EXPECT_EQ(s.get(), buffer);
	EXPECT_STREQ(buffer, "garbage!");
	// release keeps the borrowed pointer and only empties it, writing a zero at index 0.
	s.release();
	EXPECT_EQ(s.get(), buffer);
	EXPECT_EQ(s.size(), 0u);
	EXPECT_EQ(buffer[0], 0);
	// outgrowing the borrowed buffer moves to an owned one and leaves the buffer alone
	s.copy("0123456789abcdefghij");
	// 20 characters exceed the borrowed 15, so the string moves to its own allocation.
	EXPECT_TRUE(s.isOwner());
	EXPECT_NE(s.get(), buffer);
	// A null buffer sends init back to the shared empty buffer, whatever capacity is passed.
	s.init(nullptr, 10, 0);
	EXPECT_EQ(s.get(), String::null.get());
	String t("abcdef");
	String view;
	// init from another String gives a non-owning view whose capacity is the other string's size,
	// 6.
	view.init(t);
	EXPECT_EQ(view.get(), t.get());
	EXPECT_EQ(view.getCapacity(), 6u);
	EXPECT_FALSE(view.isOwner());
}

// shrink cuts the capacity from 64 down to the size, 3, and the string still owns its buffer.
TEST(StringTest, ShrinkAndSwap) {
	String s("abc");
	s.shrink();
	EXPECT_EQ(s.getCapacity(), 3u);
	EXPECT_TRUE(s.isOwner());
	EXPECT_EQ(str(s), "abc");
	s.clear();
	// Shrinking an empty string returns it to the shared empty buffer.
	s.shrink();
	EXPECT_EQ(s.get(), String::null.get());
	EXPECT_EQ(s.getCapacity(), 0u);
	String a("one"), b(100u, 'b');
	const char *pa = a.get(), *pb = b.get();
	// swap exchanges the buffer pointers themselves, as the address checks show.
	a.swap(b);
	EXPECT_EQ(a.get(), pb);
	EXPECT_EQ(b.get(), pa);
	EXPECT_EQ(a.size(), 100u);
	EXPECT_EQ(str(b), "one");
}

TEST(StringTest, MovesBetweenHeapAndInlineBuffers) {
	// a stack string on its inline buffer is copied, one on the heap hands its buffer over
	for(uint32_t length : { 10u, 64u, 65u, 100u }) {
		// StringStack<64> keeps up to 64 characters inline; 65 and 100 go to the heap, which
		// isOwner reports.
		StringStack<64> stack(length, 'z');
		bool on_heap = stack.isOwner();
		EXPECT_EQ(on_heap, length > 64) << length;
		const char *data = stack.get();
		String s("old");
		// After move, s owns its text either way: a heap buffer is taken over with the same
		// pointer, while inline text is copied into a fresh allocation.
		s.move(stack);
		EXPECT_EQ(str(s), std::string(length, 'z')) << length;
		EXPECT_TRUE(s.isOwner());
		EXPECT_EQ(s.get() == data, on_heap) << length;
		if(on_heap) {
			// A stack string whose heap buffer was taken falls back to the shared empty buffer.
			EXPECT_EQ(stack.get(), String::null.get());
		}
	}
	// a stack string moved through its base and then destroyed leaves a valid text behind
	String kept;
	{
		StringStack<64> stack("short text");
		// Moving through the String base still copies the inline text, which is what keeps kept
		// valid after stack and its inline buffer go at the closing brace.
		kept = std::move(static_cast<String&>(stack));
	}
	EXPECT_EQ(str(kept), "short text");
	String constructed;
	{
		StringStack<1024> stack("inline");
		// The same holds for move construction from a 1024-byte inline buffer.
		String s(std::move(stack));
		constructed.swap(s);
	}
	EXPECT_EQ(str(constructed), "inline");
	// a heap string moved into a stack string leaves the inline buffer idle
	String heap(200u, 'h');
	const char *data = heap.get();
	// A stack string built from a moved heap String adopts its pointer, and heap is left empty on
	// the shared buffer.
	StringStack<64> stack(std::move(heap));
	EXPECT_EQ(stack.get(), data);
	EXPECT_EQ(heap.size(), 0u);
	EXPECT_EQ(heap.get(), String::null.get());
	// moving an owned string takes its buffer and empties the source
	String a(100u, 'a');
	data = a.get();
	String b(std::move(a));
	EXPECT_EQ(b.get(), data);
	EXPECT_EQ(a.get(), String::null.get());
	a = std::move(b);
	EXPECT_EQ(a.get(), data);
	String &self = a;
	// Self move-assignment keeps all 100 characters.
	a = std::move(self);
	EXPECT_EQ(a.size(), 100u);
}

// A StringStack starts on its inline 64 bytes without owning them; filling exactly 64 stays
// inline, and one more moves it to the heap with 65*3/2+1 = 98.
TEST(StringTest, StackStrings) {
	StringStack<64> s;
	EXPECT_EQ(s.getCapacity(), 64u);
	EXPECT_FALSE(s.isOwner());
	s.resize(64, 'a');
	EXPECT_FALSE(s.isOwner());
	s += 'b';
	EXPECT_TRUE(s.isOwner());
	EXPECT_EQ(s.getCapacity(), 98u);
	// copies of stack strings get their own buffers
	StringStack<64> t("abc");
	// Copy construction and copy assignment between stack strings give separate buffers, so
	// editing u leaves t alone.
	StringStack<64> u(t);
	EXPECT_NE(u.get(), t.get());
	u += "d";
	EXPECT_EQ(str(t), "abc");
	EXPECT_EQ(str(u), "abcd");
	t = u;
	EXPECT_EQ(str(t), "abcd");
	EXPECT_NE(t.get(), u.get());
	t = "xy";
	EXPECT_EQ(str(t), "xy");
	// 1000 characters fit in the 1024-byte inline buffer, so nothing is allocated.
	StringStack<1024> big(1000u, 'c');
	EXPECT_FALSE(big.isOwner());
	StringStack<64> v(String("from string"));
	EXPECT_EQ(str(v), "from string");
}

TEST(StringTest, Editing) {
	// insert(2, String("cdx"), 2) takes only the first 2 source characters; reverse(1, 3) reverses
	// 3 characters from index 1, "bcd" to "dcb"; reverse(3) and remove(2) run to the end;
	// removeBack(4) drops the last 4.
	struct Case { const char *name; const char *text; void (*edit)(String &s); const char *expected; } cases[] = {
		{ "insert middle", "abef", [](String &s) { s.insert(2, "cd"); }, "abcdef" },
		{ "insert front", "def", [](String &s) { s.insert(0, "abc"); }, "abcdef" },
		{ "insert end", "ab", [](String &s) { s.insert(2, String("cdx"), 2); }, "abcd" },
		{ "insert null", "ab", [](String &s) { s.insert(1, (const char*)nullptr); }, "ab" },
		{ "remove range", "abcdef", [](String &s) { s.remove(1, 2); }, "adef" },
		{ "remove to end", "abcdef", [](String &s) { s.remove(2); }, "ab" },
		{ "remove back", "abcdef", [](String &s) { s.removeBack(4); }, "ab" },
		{ "reverse all", "abcdef", [](String &s) { s.reverse(); }, "fedcba" },
		{ "reverse range", "abcdef", [](String &s) { s.reverse(1, 3); }, "adcbef" },
		{ "reverse to end", "abcdef", [](String &s) { s.reverse(3); }, "abcfed" },
	};
	for(const Case &c : cases) {
		String s(c.text);
		c.edit(s);
		EXPECT_EQ(str(s), c.expected) << c.name;
		EXPECT_EQ(s.get()[s.size()], 0) << c.name;
	}
	// insertion grows exactly, with a floor of 64
	String s(64u, 'a');
	// The 64 'a's were allocated exactly; inserting 10 needs 74 and gets exactly 74, with no 3/2
	// growth.
	s.insert(10, "0123456789");
	EXPECT_EQ(s.getCapacity(), 74u);
}

TEST(StringTest, Searching) {
	// The second argument of find and count is a start offset, but for rfind it is the number of
	// trailing characters searched: rfind("an", 2) sees only "na" and fails, while rfind("an", 3)
	// sees "ana" and finds index 3.
	struct Case { const char *name; const char *text; int32_t (*search)(const String &s); int32_t expected; } cases[] = {
		{ "find char empty", "", [](const String &s) { return s.find('a'); }, -1 },
		{ "find char", "abca", [](const String &s) { return s.find('a', 1); }, 3 },
		{ "find char past end", "abc", [](const String &s) { return s.find('a', 3); }, -1 },
		{ "rfind char", "abca", [](const String &s) { return s.rfind('a'); }, 3 },
		{ "rfind char first", "abc", [](const String &s) { return s.rfind('a'); }, 0 },
		{ "rfind char count", "abcab", [](const String &s) { return s.rfind('c', 2); }, -1 },
		{ "rfind char count 0", "abc", [](const String &s) { return s.rfind('c', 0); }, -1 },
		{ "rfind char empty", "", [](const String &s) { return s.rfind('c'); }, -1 },
		{ "find text", "banana", [](const String &s) { return s.find("na"); }, 2 },
		{ "find text offset", "banana", [](const String &s) { return s.find("na", 3); }, 4 },
		{ "find text at end fails", "banana", [](const String &s) { return s.find("nan", 3); }, -1 },
		{ "find empty text", "banana", [](const String &s) { return s.find("", 2); }, 2 },
		{ "find text empty string", "", [](const String &s) { return s.find(""); }, -1 },
		{ "rfind text", "banana", [](const String &s) { return s.rfind("an"); }, 3 },
		{ "rfind text count", "banana", [](const String &s) { return s.rfind("an", 2); }, -1 },
		{ "rfind text count 3", "banana", [](const String &s) { return s.rfind("an", 3); }, 3 },
		{ "count char empty", "", [](const String &s) { return s.count('a'); }, -1 },
		{ "count char", "banana", [](const String &s) { return s.count('a'); }, 3 },
		{ "count char past end", "abc", [](const String &s) { return s.count('a', 5); }, 0 },
		{ "count text no overlap", "aaaa", [](const String &s) { return s.count("aa"); }, 2 },
		{ "count text odd", "aaaaa", [](const String &s) { return s.count("aa"); }, 2 },
		{ "count text offset", "abab", [](const String &s) { return s.count("ab", 1); }, 1 },
		{ "count empty text", "abc", [](const String &s) { return s.count(""); }, 0 },
		{ "count text empty string", "", [](const String &s) { return s.count("a"); }, -1 },
		{ "compare equal", "abc", [](const String &s) { return s.compare("abc"); }, 0 },
		{ "compare less", "abc", [](const String &s) { return s.compare("abd"); }, -1 },
		{ "compare longer", "abc", [](const String &s) { return s.compare("ab"); }, 'c' },
		{ "compare signed", "\x80", [](const String &s) { return s.compare("a"); }, -128 - 'a' },
	};
	// count gives -1 on an empty string but 0 when only the offset is past the end, and matches
	// don't overlap, so "aaaaa" holds 2 "aa". compare returns the difference of the first
	// differing bytes as signed chars: 'c' - 0 against a shorter prefix, -128 - 'a' for 0x80
	// against 'a'.
	for(const Case &c : cases) EXPECT_EQ(c.search(String(c.text)), c.expected) << c.name;

	// contains and begins take the needle length second and a start offset third, so
	// contains("efx", 2) checks only "ef". An empty needle begins at the end of "abc", but
	// contains finds nothing in an empty string.
	struct Test { const char *name; const char *text; bool (*test)(const String &s); bool expected; } tests[] = {
		{ "contains empty", "abc", [](const String &s) { return s.contains(""); }, true },
		{ "contains in empty", "", [](const String &s) { return s.contains(""); }, false },
		{ "contains", "abcdef", [](const String &s) { return s.contains("cde"); }, true },
		{ "contains from offset", "abcdef", [](const String &s) { return s.contains("abc", ~0u, 1); }, false },
		{ "contains prefix of text", "abcdef", [](const String &s) { return s.contains("efx", 2); }, true },
		{ "contains too long", "abc", [](const String &s) { return s.contains("abcd"); }, false },
		{ "contains past end", "abc", [](const String &s) { return s.contains("c", ~0u, 3); }, false },
		{ "begins", "abc", [](const String &s) { return s.begins("ab"); }, true },
		{ "begins too long", "abc", [](const String &s) { return s.begins("abcd"); }, false },
		{ "begins length", "abc", [](const String &s) { return s.begins("abcd", 3); }, true },
		{ "begins offset", "abc", [](const String &s) { return s.begins("bc", ~0u, 1); }, true },
		{ "begins empty at end", "abc", [](const String &s) { return s.begins("", ~0u, 3); }, true },
	};
	for(const Test &t : tests) EXPECT_EQ(t.test(String(t.text)), t.expected) << t.name;
}

TEST(StringTest, DerivedStrings) {
	// Replacing with a zero character removes the matches. The third argument is a start offset,
	// so from 2 only the 'a's at 3 and 5 become 'o'. An empty pattern leaves the text unchanged,
	// and substring takes a start and a length.
	struct Case { const char *name; String (*derive)(const String &s); const char *expected; } cases[] = {
		{ "drop a", [](const String &s) { return s.replace('a', '\0'); }, "bnn" },
		{ "a to o", [](const String &s) { return s.replace('a', 'o', 2); }, "banono" },
		{ "an to AN", [](const String &s) { return s.replace("an", "AN"); }, "bANANa" },
		{ "an to AN from 3", [](const String &s) { return s.replace("an", "AN", 3); }, "banANa" },
		{ "na to empty", [](const String &s) { return s.replace("na", ""); }, "ba" },
		{ "a to xyz", [](const String &s) { return s.replace("a", "xyz"); }, "bxyznxyznxyz" },
		{ "empty before", [](const String &s) { return s.replace("", "x"); }, "banana" },
		{ "substring", [](const String &s) { return s.substring(1, 3); }, "ana" },
		{ "substring to end", [](const String &s) { return s.substring(4); }, "na" },
	};
	for(const Case &c : cases) EXPECT_EQ(str(c.derive(String("banana"))), c.expected) << c.name;
}

TEST(StringTest, EqualityAndOrder) {
	String empty;
	// A null pointer equals an empty string in both operand orders and is never greater than it.
	EXPECT_TRUE(empty == (const char*)nullptr);
	EXPECT_TRUE((const char*)nullptr == empty);
	EXPECT_FALSE(String("a") == (const char*)nullptr);
	EXPECT_FALSE(empty < (const char*)nullptr);
	EXPECT_FALSE(String("abc") < String("ab"));
	EXPECT_TRUE(String("ab") < String("abc"));
	EXPECT_TRUE(String("\x80") < "a");
	EXPECT_TRUE("ab" < String("b"));
	EXPECT_TRUE(String("b") > "ab");
	EXPECT_TRUE("" < String("\x80"));
	EXPECT_TRUE(String("abc") == "abc");
	EXPECT_TRUE("abc" != String("abd"));
	EXPECT_TRUE(String("abc") == String("abc"));
	// equality walks to the terminator only
	String zero("ab\0c", 4);
	EXPECT_TRUE(zero == "ab");

	// order against a signed-byte lexicographic oracle with prefixes first
	std::mt19937 rng(7);
	// Bytes on both sides of 0x80 make signed and unsigned order disagree: 0x80 sorts before 'a'
	// as a signed char. There is no zero byte, so c_str carries each whole string.
	const char alphabet[] = { 'a', 'b', 'z', '\x7f', '\x80', '\xc3', '\xff' };
	for(int i = 0; i < 5000; i++) {
		std::string a, b;
		for(int n = rng() % 4; n > 0; n--) a += alphabet[rng() % sizeof(alphabet)];
		for(int n = rng() % 4; n > 0; n--) b += alphabet[rng() % sizeof(alphabet)];
		// The oracle compares bytes as signed char, and std::lexicographical_compare puts a proper
		// prefix before any longer string.
		auto less = [](char x, char y) { return (signed char)x < (signed char)y; };
		bool lt = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), less);
		bool gt = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), less);
		String sa(a.c_str()), sb(b.c_str());
		ASSERT_EQ(sa < sb, lt) << a << " " << b;
		ASSERT_EQ(sa > sb, gt) << a << " " << b;
		ASSERT_EQ(sa < b.c_str(), lt);
		ASSERT_EQ(a.c_str() > sb, gt);
		ASSERT_EQ(sa == sb, a == b);
	}
}

TEST(StringTest, Concatenation) {
	// Adding an empty String or a null pointer leaves the left side as it is.
	EXPECT_EQ(str(String("ab") + "cd"), "abcd");
	EXPECT_EQ(str("ab" + String("cd")), "abcd");
	EXPECT_EQ(str(String("ab") + String()), "ab");
	EXPECT_EQ(str(String("ab") + (const char*)nullptr), "ab");
	// a long result leaves the scratch string's heap buffer to the result
	String a(100u, 'a');
	// 200 characters need a heap buffer, and the result owns it.
	String b = a + a;
	EXPECT_EQ(b.size(), 200u);
	EXPECT_TRUE(b.isOwner());
	String s;
	s += "x";
	s += String("y");
	s += 'z';
	EXPECT_EQ(str(s), "xyz");
}
