/*
 * Walks AutoPtr objects through ownership moves and counts live Tracked objects after each step:
 * copying or assigning moves the object and empties the source, assigning a new raw pointer
 * deletes the old object, assigning its own pointer or itself keeps it, release gives the pointer
 * up without deleting, and clear deletes.
 */
#include <gtest/gtest.h>

#include "core/AutoPtr.h"

using namespace Velk;

namespace {

struct Tracked {
	static int live;
	int value;
	explicit Tracked(int value) : value(value) { live++; }
	~Tracked() { live--; }
};
int Tracked::live = 0;

} // namespace

TEST(AllocatorAutoPtr, AssignmentHandsTheObjectOver) {
	{
		AutoPtr<Tracked> a(new Tracked(1));
		AutoPtr<Tracked> b(new Tracked(2));
		EXPECT_EQ(Tracked::live, 2);
		b = a;
		EXPECT_EQ(Tracked::live, 1);
		EXPECT_FALSE(a);
		ASSERT_TRUE(b);
		EXPECT_EQ(b->value, 1);
		b = b;
		EXPECT_EQ(b->value, 1);
		AutoPtr<Tracked> c(b);
		EXPECT_FALSE(b);
		EXPECT_EQ((*c).value, 1);
		// Tracked(3) is created and Tracked(1) deleted, so live stays 1.
		c = new Tracked(3);
		EXPECT_EQ(Tracked::live, 1);
		c = c.get();
		EXPECT_EQ(c->value, 3);
		Tracked *raw = c.release();
		EXPECT_FALSE(c);
		delete raw;
		a = new Tracked(4);
		a.clear();
		EXPECT_EQ(Tracked::live, 0);
		a = new Tracked(5);
	}
	EXPECT_EQ(Tracked::live, 0);
}
