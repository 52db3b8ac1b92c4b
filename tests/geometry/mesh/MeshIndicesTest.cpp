/*
 * Checks MeshIndices, a container of corner indices: conversion to other primitive types and
 * storage formats, appending with format promotion, value queries, winding flips, ordering, raw
 * data transfer and the link to a MeshGeometry. Sets are built by make, which fills each slot
 * through set(), and read back by values(), so every expectation is a plain uint32_t vector
 * whatever the stored format. Conversions that must fail are checked through a LogCapture that
 * must hold exactly one message, matched word for word.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/LogCapture.h"
#include "geometry/mesh/MeshAttribute.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshIndices.h"

using namespace Velk;

namespace {

// Allocates a set sized to values and named "set", so ToTypeTable can check that the name survives
// toType; the caller owns and deletes it.
MeshIndices *make(MeshIndices::Type type, Format format, const std::vector<uint32_t> &values) {
	MeshIndices *ret = new MeshIndices(type, format, (uint32_t)values.size(), "set");
	for(uint32_t i = 0; i < values.size(); i++) ret->set(i, values[i]);
	return ret;
}

// Reads every slot through get(), widened to uint32_t, so one expectation serves all three
// formats; an empty set gives an empty vector.
std::vector<uint32_t> values(const MeshIndices *indices) {
	std::vector<uint32_t> ret;
	for(uint32_t i = 0; i < indices->getSize(); i++) ret.push_back(indices->get(i));
	return ret;
}

} // namespace

TEST(MeshIndices, ToTypeTable) {
	struct Case {
		MeshIndices::Type from, to;
		std::vector<uint32_t> in;
		bool ok;
		std::vector<uint32_t> out;
	};
	// Triangle to Line gives each edge as a pair (0,1,2 becomes 0,1,1,2,2,0); a quadrilateral
	// splits into 0,1,2 and 2,3,0, and only triangle pairs in that exact pattern join back, so
	// 0..5 and a lone triangle fail. Point and Edge keep the values; a same-type target and an
	// Unknown target fail.
	const Case cases[] = {
		{ MeshIndices::Triangle, MeshIndices::Line, { 0, 1, 2 }, true, { 0, 1, 1, 2, 2, 0 } },
		{ MeshIndices::Quadrilateral, MeshIndices::Triangle, { 0, 1, 2, 3 }, true, { 0, 1, 2, 2, 3, 0 } },
		{ MeshIndices::Quadrilateral, MeshIndices::Line, { 0, 1, 2, 3 }, true, { 0, 1, 1, 2, 2, 3, 3, 0 } },
		{ MeshIndices::Triangle, MeshIndices::Quadrilateral, { 0, 1, 2, 2, 3, 0 }, true, { 0, 1, 2, 3 } },
		{ MeshIndices::Triangle, MeshIndices::Quadrilateral, { 0, 1, 2, 3, 4, 5 }, false, {} },
		{ MeshIndices::Triangle, MeshIndices::Quadrilateral, { 0, 1, 2 }, false, {} },
		{ MeshIndices::Triangle, MeshIndices::Point, { 4, 5, 6 }, true, { 4, 5, 6 } },
		{ MeshIndices::Unknown, MeshIndices::Edge, { 7, 8 }, true, { 7, 8 } },
		{ MeshIndices::Triangle, MeshIndices::Triangle, { 0, 1, 2 }, false, {} },
		{ MeshIndices::Line, MeshIndices::Unknown, { 0, 1 }, false, {} },
	};
	for(Format format : { FormatRu8, FormatRu16, FormatRu32 }) {
		for(const Case &c : cases) {
			// A fresh capture per case, so the message count starts at zero for each conversion.
			VelkTest::LogCapture log;
			MeshIndices *src = make(c.from, format, c.in);
			MeshIndices *ret = src->toType(c.to);
			EXPECT_EQ(ret != nullptr, c.ok) << src->getTypeName() << " to " << MeshIndices::getTypeName(c.to);
			if(ret != nullptr) {
				EXPECT_EQ(values(ret), c.out);
				EXPECT_EQ(ret->getType(), c.to);
				EXPECT_EQ(ret->getFormat(), format);
				EXPECT_EQ(ret->getName(), "set");
				EXPECT_TRUE(log.messages.empty());
			} else {
				ASSERT_EQ(log.messages.size(), 1u);
				std::string expect = std::string("MeshIndices::toType(): can't convert ") + src->getTypeName() + " to " + MeshIndices::getTypeName(c.to) + "\n";
				EXPECT_EQ(log.messages[0].second, expect);
			}
			// Deleting a null pointer does nothing, so failed cases need no separate cleanup.
			delete ret;
			delete src;
		}
	}
}

TEST(MeshIndices, ToFormatPairs) {
	struct Case {
		Format from, to;
		bool ok;
	};
	// Only neighbouring formats convert, one step between 32, 16 and 8 bits; skipping a step or
	// converting to the same format fails.
	const Case cases[] = {
		{ FormatRu32, FormatRu16, true }, { FormatRu16, FormatRu32, true }, { FormatRu16, FormatRu8, true }, { FormatRu8, FormatRu16, true },
		{ FormatRu8, FormatRu32, false }, { FormatRu32, FormatRu8, false }, { FormatRu16, FormatRu16, false },
	};
	for(const Case &c : cases) {
		VelkTest::LogCapture log;
		// The three values need 8, 16 and 32 bits in turn, so every pair shows which bits survive.
		MeshIndices *src = make(MeshIndices::Triangle, c.from, { 1, 0x1234, 0x12345678u });
		MeshIndices *ret = src->toFormat(c.to);
		ASSERT_EQ(ret != nullptr, c.ok);
		if(ret == nullptr) {
			ASSERT_EQ(log.messages.size(), 1u);
			EXPECT_EQ(log.messages[0].second, std::string("MeshIndices::toFormat(): can't convert ") + getFormatName(c.from) + " to " + getFormatName(c.to) + "\n");
			delete src;
			continue;
		}
		// The narrower of the two formats decides, since a Ru8 or Ru16 source already held only
		// its low bits: Ru32 to Ru16 reads 0x5678 back from 0x12345678, and Ru8 to Ru16 reads 0x34
		// from 0x1234.
		uint32_t mask = (c.to == FormatRu8 || c.from == FormatRu8) ? 0xff : (c.to == FormatRu16 || c.from == FormatRu16) ? 0xffff : ~0u;
		EXPECT_EQ(values(ret), (std::vector<uint32_t> { 1, 0x1234u & mask, 0x12345678u & mask }));
		EXPECT_EQ(ret->getStride(), format_sizes[c.to]);
		delete ret;
		delete src;
	}
}

TEST(MeshIndices, AddIndicesPromotes) {
	struct Case {
		Format format;
		uint32_t other_max, base;
		bool promote;
		Format result;
	};
	// base is added to each appended value. With promote the format widens to the narrowest one
	// that holds the largest new value: 300 needs Ru16, 255 stays Ru8, 200+100 is 300, 70000 needs
	// Ru32, 65535+1 crosses into Ru32. Without promote the values are cut to Ru8, so 300 reads
	// back as 44.
	const Case cases[] = {
		{ FormatRu8, 300, 0, true, FormatRu16 },
		{ FormatRu8, 255, 0, true, FormatRu8 },
		{ FormatRu8, 200, 100, true, FormatRu16 },
		{ FormatRu8, 70000, 0, true, FormatRu32 },
		{ FormatRu16, 65535, 1, true, FormatRu32 },
		{ FormatRu16, 65535, 0, true, FormatRu16 },
		{ FormatRu8, 300, 0, false, FormatRu8 },
	};
	for(const Case &c : cases) {
		std::vector<uint32_t> own;
		// own is 0, 7, ... 63, which fits Ru8, so only the appended values can force a wider
		// format; other is Ru32 either way.
		for(uint32_t i = 0; i < 10; i++) own.push_back(i * 7);
		MeshIndices *set = make(MeshIndices::Triangle, c.format, own);
		MeshIndices *other = make(MeshIndices::Triangle, FormatRu32, { 3, c.other_max });
		set->addIndices(other, c.base, c.promote);
		EXPECT_EQ(set->getFormat(), c.result);
		ASSERT_EQ(set->getSize(), 12u);
		std::vector<uint32_t> expect = own;
		uint32_t mask = (c.result == FormatRu8) ? 0xff : (c.result == FormatRu16) ? 0xffff : ~0u;
		expect.push_back((3 + c.base) & mask);
		expect.push_back((c.other_max + c.base) & mask);
		EXPECT_EQ(values(set), expect);
		delete other;
		delete set;
	}
}

TEST(MeshIndices, QueriesAndWinding) {
	MeshIndices *direct = make(MeshIndices::Point, FormatRu16, { 0, 1, 2, 3 });
	MeshIndices *shuffled = make(MeshIndices::Point, FormatRu16, { 0, 2, 1, 3 });
	MeshIndices *one = make(MeshIndices::Point, FormatRu16, { 9 });
	MeshIndices *empty = new MeshIndices(MeshIndices::Point, FormatRu8);
	MeshIndices *mixed = make(MeshIndices::Point, FormatRu32, { 5, 3, 9 });
	// isDirect holds when each value equals its slot, the empty set included; one value counts as
	// uniform and four different ones do not; an empty set reports 0 as both minimum and maximum.
	EXPECT_TRUE(direct->isDirect());
	EXPECT_FALSE(shuffled->isDirect());
	EXPECT_TRUE(one->isUniform());
	EXPECT_FALSE(direct->isUniform());
	EXPECT_TRUE(empty->isDirect());
	EXPECT_EQ(empty->getMinIndex(), 0u);
	EXPECT_EQ(empty->getMaxIndex(), 0u);
	EXPECT_EQ(mixed->getMinIndex(), 3u);
	EXPECT_EQ(mixed->getMaxIndex(), 9u);

	struct Case {
		MeshIndices::Type type;
		std::vector<uint32_t> in, out;
	};
	// Each primitive keeps its first corner and reverses the rest: 0,1,2,3 becomes 0,3,2,1 and a
	// triangle swaps its second and third corners. The seventh corner, an incomplete triangle,
	// stays, and lines are left alone.
	const Case cases[] = {
		{ MeshIndices::Quadrilateral, { 0, 1, 2, 3 }, { 0, 3, 2, 1 } },
		{ MeshIndices::Triangle, { 0, 1, 2, 3, 4, 5, 6 }, { 0, 2, 1, 3, 5, 4, 6 } },
		{ MeshIndices::Line, { 0, 1, 2, 3 }, { 0, 1, 2, 3 } },
	};
	for(const Case &c : cases) {
		MeshIndices *set = make(c.type, FormatRu8, c.in);
		set->flipWinding();
		EXPECT_EQ(values(set), c.out);
		delete set;
	}
	delete direct;
	delete shuffled;
	delete one;
	delete empty;
	delete mixed;
}

TEST(MeshIndices, CompareAndData) {
	MeshIndices *a = make(MeshIndices::Triangle, FormatRu16, { 0, 1, 2 });
	MeshIndices *b = make(MeshIndices::Triangle, FormatRu16, { 0, 1, 2 });
	MeshIndices *big = make(MeshIndices::Triangle, FormatRu16, { 0, 0, 0, 0 });
	MeshIndices *lines = make(MeshIndices::Line, FormatRu16, { 0, 1, 2 });
	MeshIndices *higher = make(MeshIndices::Triangle, FormatRu16, { 0, 1, 3 });
	b->setName("other name");
	// The name takes no part, so b compares equal. The longer set ranks after the shorter one, a
	// different type gives a nonzero result, and with equal type and size the first differing
	// value decides (2 before 3 gives -1).
	EXPECT_EQ(a->compare(b), 0);
	EXPECT_EQ(a->compare(big), -1);
	EXPECT_EQ(big->compare(a), 1);
	EXPECT_EQ(a->compare(lines), 1);
	EXPECT_EQ(a->compare(higher), -1);

	// repeat and step convert between the index formats
	const uint8_t bytes[] = { 1, 2, 200 };
	MeshIndices repeated(MeshIndices::Point, FormatRu32);
	// Each of the three Ru8 bytes is widened to Ru32 and written twice.
	repeated.setData(bytes, FormatRu8, 3, 2);
	EXPECT_EQ(values(&repeated), (std::vector<uint32_t> { 1, 1, 2, 2, 200, 200 }));
	uint16_t out[3] = {};
	// Reads every second slot from slot 0, narrowed to Ru16: slots 0, 2 and 4.
	repeated.getData(out, FormatRu16, 0, 2);
	EXPECT_EQ(out[0], 1);
	EXPECT_EQ(out[1], 2);
	EXPECT_EQ(out[2], 200);
	// Fills two slots from slot 1 with 7, leaving the others as they were.
	repeated.setData(7, 2, 1);
	EXPECT_EQ(values(&repeated), (std::vector<uint32_t> { 1, 7, 7, 2, 200, 200 }));

	// Copying with 2 gives 12 slots from the source's 6.
	MeshIndices copy(&repeated, 2);
	EXPECT_EQ(copy.getSize(), 12u);
	EXPECT_EQ(copy.get(11), 200u);
	delete a;
	delete b;
	delete big;
	delete lines;
	delete higher;
}

TEST(MeshIndices, GeometryLink) {
	MeshGeometry geometry("g");
	MeshIndices *set = make(MeshIndices::Triangle, FormatRu16, { 0, 1, 2 });
	MeshIndices *other = make(MeshIndices::Triangle, FormatRu16, { 0, 1, 2 });
	// addIndices returns the slot; with the check on, a set already listed keeps its slot 0 and is
	// not added twice.
	EXPECT_EQ(geometry.addIndices(set), 0u);
	EXPECT_EQ(geometry.addIndices(other), 1u);
	EXPECT_EQ(geometry.addIndices(set, true), 0u);
	EXPECT_EQ(geometry.getIndices(0u), set);
	// without check the set moves to the end
	EXPECT_EQ(geometry.addIndices(set, false), 1u);
	EXPECT_EQ(geometry.getIndices(0u), other);

	// references go even when the set is not in the list
	MeshIndices *loose = make(MeshIndices::Triangle, FormatRu16, { 0, 1, 2 });
	MeshAttribute *attribute = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 3, "p");
	geometry.addAttribute(attribute, set);
	attribute->setIndices(loose);
	// loose is not listed, so removal reports false, yet the attribute's reference is still
	// cleared before loose is deleted.
	EXPECT_FALSE(geometry.removeIndices(loose));
	EXPECT_EQ(attribute->getIndices(), nullptr);
	delete loose;

	// a destroyed set leaves its geometry
	delete other;
	EXPECT_EQ(geometry.getNumIndices(), 1u);
	EXPECT_EQ(geometry.getIndices(0u), set);
	MeshGeometry second("h");
	set->setGeometry(&second);
	EXPECT_EQ(geometry.getNumIndices(), 0u);
	EXPECT_EQ(set->getGeometry(), &second);
}
