/*
 * These tests exercise MeshAttribute's per-element operations on hand-written data: the 21-bit
 * float codec behind RGBf21, axis and winding flips, transforms, morphing, ordering comparison,
 * copies, type changes and index expansion. The packing of two position targets through
 * MeshGeometry is checked by flipping them while packed and unpacking again. The helpers build an
 * attribute from floats, counted per component, and read float data back. Each failure path is
 * checked by the exact text that LogCapture records.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "support/LogCapture.h"
#include "core/Half.h"
#include "geometry/mesh/MeshAttribute.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshIndices.h"

using namespace Velk;

namespace {

// The element count is the float count divided by format_components, so only 4-byte float formats
// fill correctly; every attribute is named "a".
MeshAttribute *make(MeshAttribute::Type type, Format format, const std::vector<float> &values, uint32_t index = 0) {
	uint32_t components = format_components[format];
	MeshAttribute *ret = new MeshAttribute(type, format, (uint32_t)values.size() / components, "a", index);
	if(!values.empty()) memcpy(ret->getData(), values.data(), values.size() * sizeof(float));
	return ret;
}

// Reads size × components floats, assuming 4-byte components.
std::vector<float> floats(const MeshAttribute *attribute) {
	std::vector<float> ret(attribute->getSize() * format_components[attribute->getFormat()]);
	if(!ret.empty()) memcpy(ret.data(), attribute->getData(), ret.size() * sizeof(float));
	return ret;
}

} // namespace

// The codec keeps 14 mantissa bits: 1 + 2^-14 survives and 1 + 2^-15 truncates to 1. 1e10 lies
// outside the range and decodes like zero.
TEST(MeshAttribute, Float21Codec) {
	// exact for mantissas of at most 14 bits; the zero magnitude decodes to 2^-31
	struct Case {
		float in, out;
	};
	const Case cases[] = {
		{ 1.0f, 1.0f }, { -0.5f, -0.5f }, { 1024.0f, 1024.0f }, { 0.0f, std::ldexp(1.0f, -31) }, { 1e10f, std::ldexp(1.0f, -31) },
		{ 1.0f + std::ldexp(1.0f, -14), 1.0f + std::ldexp(1.0f, -14) }, { 1.0f + std::ldexp(1.0f, -15), 1.0f },
	};
	for(const Case &c : cases) {
		// Three 21-bit fields fill only 63 bits, so the top bit stays clear.
		uint64_t word = MeshAttribute::encode_rgbf21(c.in, -c.in, c.in * 2.0f);
		EXPECT_EQ(word >> 63, 0u);
		float x, y, z;
		MeshAttribute::decode_rgbf21(word, x, y, z);
		EXPECT_EQ(x, c.out) << c.in;
		EXPECT_EQ(y, -c.out) << c.in;
		// z uses twice the input, which can reach the range limit, so it is checked against the
		// scalar codec rather than a fixed value.
		EXPECT_EQ(z, MeshAttribute::decode_f21(MeshAttribute::encode_f21(c.in * 2.0f)));
	}
	// z is split over both words: low 11 bits at 21, high 10 bits at 53
	uint32_t ez = MeshAttribute::encode_f21(-3.25f);
	uint64_t word = MeshAttribute::encode_rgbf21(0.0f, 0.0f, -3.25f);
	// The encoded fields of 0 and -3.25 fill the low bits of the word first.
	EXPECT_EQ((word >> 21) & 0x7ffu, ez & 0x7ffu);
	EXPECT_EQ((word >> 53) & 0x3ffu, ez >> 11);
}

// flipAxes(a, b, c) negates c and swaps a and b; ~0u skips the negation. TexCoord data is left
// unchanged. The capture spans the whole test, so the float cases must log nothing.
TEST(MeshAttribute, FlipAxesByFormat) {
	VelkTest::LogCapture log;
	MeshAttribute *normal = make(MeshAttribute::Normal, FormatRGBf32, { 1, 2, 3 });
	normal->flipAxes(0, 1, 2);
	EXPECT_EQ(floats(normal), (std::vector<float> { 2, 1, -3 }));
	MeshAttribute *keep = make(MeshAttribute::Normal, FormatRGBf32, { 1, 2, 3 });
	keep->flipAxes(0, 1, ~0u);
	EXPECT_EQ(floats(keep), (std::vector<float> { 2, 1, 3 }));
	MeshAttribute *texcoord = make(MeshAttribute::TexCoord, FormatRGBf32, { 1, 2, 3 });
	texcoord->flipAxes(0, 1, 2);
	EXPECT_EQ(floats(texcoord), (std::vector<float> { 1, 2, 3 }));
	EXPECT_TRUE(log.messages.empty());

	// In half RGBA, (0, 2, 1) swaps x with z and negates y, leaving w untouched.
	MeshAttribute half(MeshAttribute::Position, FormatRGBAf16, 1u, 0u);
	uint16_t h[4] = { float16_t(1.0f).bits, float16_t(2.0f).bits, float16_t(3.0f).bits, float16_t(4.0f).bits };
	half.setData(h);
	half.flipAxes(0, 2, 1);
	memcpy(h, half.getData(), 8);
	EXPECT_EQ(float16_t(h[0]).get(), 3.0f);
	EXPECT_EQ(float16_t(h[1]).get(), -2.0f);
	EXPECT_EQ(float16_t(h[2]).get(), 1.0f);
	EXPECT_EQ(float16_t(h[3]).get(), 4.0f);

	// Packed RGBf21 is flipped field by field: (1, 2, 0) turns (1, 2, 4) into (-1, 4, 2).
	MeshAttribute packed(MeshAttribute::Position, FormatRGBf21, 1u, 0u);
	uint64_t word = MeshAttribute::encode_rgbf21(1.0f, 2.0f, 4.0f);
	packed.setData(&word);
	packed.flipAxes(1, 2, 0);
	memcpy(&word, packed.getData(), 8);
	float x, y, z;
	MeshAttribute::decode_rgbf21(word, x, y, z);
	EXPECT_EQ(x, -1.0f);
	EXPECT_EQ(y, 4.0f);
	EXPECT_EQ(z, 2.0f);

	// Signed normalized bytes are refused: the data is left as it was and one message is logged.
	MeshAttribute bytes(MeshAttribute::Normal, FormatRGBAi8n, 1u, 0u);
	const int8_t n[4] = { 1, 2, 3, 4 };
	bytes.setData(n);
	bytes.flipAxes(0, 1, 2);
	EXPECT_EQ(memcmp(bytes.getData(), n, 4), 0);
	ASSERT_EQ(log.messages.size(), 1u);
	EXPECT_EQ(log.messages[0].second, "MeshAttribute::flipAxes(): can't flip RGBAi8n axes\n");
	delete normal;
	delete keep;
	delete texcoord;
}

TEST(MeshAttribute, PackedPositionsFlipAsTwoPositions) {
	// two morph targets packed into one element flip as each target does on its own: negate c, then swap a and b
	const std::vector<float> first = { 1, 2, 3, 0.5f, -4, 8 }, second = { 16, 0.25f, -2, -1024, 0.75f, 6 };
	struct Case { uint32_t a, b, c; };
	const Case cases[] = { { 0, 1, 2 }, { 1, 2, 0 }, { 0, 2, ~0u } };
	for(const Case &c : cases) {
		MeshGeometry geometry;
		// Three u32 indices are stored in u16 form; both positions share this set.
		MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu16, 3);
		set->setData(std::vector<uint32_t>({ 0, 1, 1 }).data(), FormatRu32, 3);
		geometry.addAttribute(make(MeshAttribute::Position, FormatRGBf32, first, 1), set);
		geometry.addAttribute(make(MeshAttribute::Position, FormatRGBf32, second, 2), set);
		// The two Position attributes, indices 1 and 2, merge into one packed attribute.
		ASSERT_TRUE(geometry.packAttributes(true));
		ASSERT_EQ(geometry.getNumAttributes(), 1u);
		ASSERT_TRUE(geometry.getAttribute(0u)->isPacked());
		geometry.flipAxes(c.a, c.b, c.c);
		ASSERT_TRUE(geometry.unpackAttributes(true));
		ASSERT_EQ(geometry.getNumAttributes(), 2u);
		const std::vector<float> *sources[2] = { &first, &second };
		for(uint32_t k = 0; k < 2; k++) {
			std::vector<float> expected = *sources[k];
			for(uint32_t e = 0; e < 2; e++) {
				float *v = &expected[e * 3];
				if(c.c != ~0u) v[c.c] = -v[c.c];
				std::swap(v[c.a], v[c.b]);
			}
			// Converting to RGBf32 first lets floats() read three floats per element, whatever
			// format the unpacking produced.
			MeshAttribute *unpacked = geometry.getAttribute(k)->toFormat(FormatRGBf32);
			ASSERT_NE(unpacked, nullptr);
			EXPECT_EQ(floats(unpacked), expected) << "target " << k << " axes " << c.a << " " << c.b << " " << c.c;
			delete unpacked;
		}
	}
}

TEST(MeshAttribute, WindingTransformMorph) {
	MeshAttribute *corners = make(MeshAttribute::TexCoord, FormatRf32, { 0, 1, 2, 3, 4, 5 });
	// A triangle winding flip swaps the second and third value of each group of three; a Line flip
	// changes nothing here.
	corners->flipWinding(MeshIndices::Triangle);
	EXPECT_EQ(floats(corners), (std::vector<float> { 0, 2, 1, 3, 5, 4 }));
	corners->flipWinding(MeshIndices::Line);
	EXPECT_EQ(floats(corners), (std::vector<float> { 0, 2, 1, 3, 5, 4 }));

	// Scales by 2, 3, 4 and translates by 10, 20, 30.
	Matrix4x3<float> m(Vector4<float>(2, 0, 0, 10), Vector4<float>(0, 3, 0, 20), Vector4<float>(0, 0, 4, 30));
	// A point with w = 1 is translated ((1, 1, 1) gives (12, 23, 34)); one with w = 0 is only
	// scaled.
	MeshAttribute *points = make(MeshAttribute::Position, FormatRGBAf32, { 1, 1, 1, 1, 1, 1, 1, 0 });
	EXPECT_TRUE(points->setTransform(m));
	EXPECT_EQ(floats(points), (std::vector<float> { 12, 23, 34, 1, 2, 3, 4, 0 }));
	// Two-component data transforms x and y: 1 × 2 + 10 = 12 and 1 × 3 + 20 = 23.
	MeshAttribute *plane = make(MeshAttribute::TexCoord, FormatRGf32, { 1, 1 });
	EXPECT_TRUE(plane->setTransform(m));
	EXPECT_EQ(floats(plane), (std::vector<float> { 12, 23 }));
	{
		VelkTest::LogCapture log;
		MeshAttribute bytes(MeshAttribute::Position, FormatRGBAu8n, 1u, 0u);
		EXPECT_FALSE(bytes.setTransform(m));
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, "MeshAttribute::setTransform(): can't transform RGBAu8n\n");
	}

	// Morphing adds weight × other to each value, over only as many elements as both attributes
	// have, so 1 + 0.5 × 2 = 2 for the first three elements. Their w values are dropped, and the
	// last two elements stay 1.
	MeshAttribute *five = make(MeshAttribute::Position, FormatRGBf32, std::vector<float>(15, 1.0f));
	MeshAttribute *three = make(MeshAttribute::Position, FormatRGBAf32, std::vector<float>(12, 2.0f));
	EXPECT_TRUE(five->morphAttribute(three, 0.5f));
	std::vector<float> expect(15, 1.0f);
	for(uint32_t i = 0; i < 9; i++) expect[i] = 2.0f;
	EXPECT_EQ(floats(five), expect);

	// Half morphing also sums w: 2048 + 1 gives 2049 before rounding.
	MeshAttribute a(MeshAttribute::Position, FormatRGBAf16, 1u, 1u), b(MeshAttribute::Position, FormatRGBAf16, 1u, 1u);
	const uint16_t ha[4] = { float16_t(1.0f).bits, float16_t(0.5f).bits, float16_t(-2.0f).bits, float16_t(2048.0f).bits };
	const uint16_t hb[4] = { float16_t(1.0f).bits, float16_t(0.25f).bits, float16_t(1.0f).bits, float16_t(1.0f).bits };
	a.setData(ha);
	b.setData(hb);
	EXPECT_TRUE(a.morphAttribute(&b, 1.0f));
	uint16_t r[4];
	memcpy(r, a.getData(), 8);
	EXPECT_EQ(float16_t(r[0]).get(), 2.0f);
	EXPECT_EQ(float16_t(r[1]).get(), 0.75f);
	EXPECT_EQ(float16_t(r[2]).get(), -1.0f);
	// 2049 is halfway between 2048 and 2050: nearest even keeps 2048
	EXPECT_EQ(float16_t(r[3]).get(), 2048.0f);
	{
		VelkTest::LogCapture log;
		// Different float formats are refused with one message.
		EXPECT_FALSE(five->morphAttribute(&a, 1.0f));
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, "MeshAttribute::morphAttribute(): can't morph RGBf32 and RGBAf16\n");
	}
	delete corners;
	delete points;
	delete plane;
	delete five;
	delete three;
}

TEST(MeshAttribute, Compare) {
	MeshAttribute *a = make(MeshAttribute::Position, FormatRGBf32, { 1.0f, 2, 3 });
	MeshAttribute *b = make(MeshAttribute::Position, FormatRGBf32, { 1.005f, 2, 3 });
	MeshAttribute *c = make(MeshAttribute::Position, FormatRGBf32, { 1.5f, 2, 3 });
	const Matrix4x3<float> &id = Matrix4x3<float>::identity;
	struct Case {
		const MeshAttribute *x, *y;
		float threshold;
		bool data;
		int expect;
	};
	// compare orders attributes as -1, 0 or 1. With data false, the values 1.0 and 1.5 compare
	// equal. The 0.005 gap is within 0.01 but not within 0.001.
	const Case cases[] = {
		{ a, c, 0.01f, false, 0 }, { a, c, 0.01f, true, -1 }, { c, a, 0.01f, true, 1 }, { a, b, 0.01f, true, 0 }, { a, b, 0.001f, true, -1 },
	};
	for(const Case &k : cases) EXPECT_EQ(k.x->compare(k.y, id, k.threshold, k.data), k.expect);
	// the other attribute is carried through the transform
	Matrix4x3<float> shift(Vector4<float>(1, 0, 0, 0.5f), Vector4<float>(0, 1, 0, 0), Vector4<float>(0, 0, 1, 0));
	// a is shifted by 0.5 to 1.5, which matches c.
	EXPECT_EQ(c->compare(a, shift, 0.01f, true), 0);

	MeshAttribute *texcoord = make(MeshAttribute::TexCoord, FormatRGBf32, { 1.0f, 2, 3 });
	MeshAttribute *fewer = make(MeshAttribute::TexCoord, FormatRGBf32, {});
	// With data false, the differing types alone give a nonzero result; below, the same type with
	// 0 versus 1 elements gives -1.
	EXPECT_EQ(texcoord->compare(c, id, 0.0f, false), 1);
	EXPECT_EQ(fewer->compare(texcoord, id, 0.0f, false), -1);

	MeshIndices set(MeshIndices::Triangle, FormatRu16, 3u);
	set.setData(0u, 0u);
	MeshAttribute *indexed = make(MeshAttribute::Position, FormatRGBf32, { 1.0f, 2, 3 });
	indexed->setIndices(&set);
	// An attribute without an index set orders before one that has one.
	EXPECT_EQ(a->compare(indexed, id, 0.0f, true), -1);
	EXPECT_EQ(indexed->compare(a, id, 0.0f, true), 1);
	// Detaches the stack-held set before indexed is deleted.
	indexed->setIndices(nullptr);

	MeshAttribute colors0(MeshAttribute::Color, FormatRGBAu8n, 1u, 0u), colors1(MeshAttribute::Color, FormatRGBAu8n, 1u, 0u);
	// c0 has only the top bit set, so as a signed value it is negative and sorts below 1.
	const uint32_t c0 = 0x80000000u, c1 = 0x00000001u;
	colors0.setData(&c0);
	colors1.setData(&c1);
	// packed words compare as signed 32-bit values
	EXPECT_EQ(colors0.compare(&colors1, id, 0.0f, false), -1);
	delete a;
	delete b;
	delete c;
	delete texcoord;
	delete fewer;
	delete indexed;
}

TEST(MeshAttribute, CopiesTypesAndPacking) {
	MeshAttribute *source = make(MeshAttribute::Unknown, FormatRGBf32, { 1, 2, 3 }, 5);
	MeshGeometry geometry("g");
	MeshIndices *set = new MeshIndices(MeshIndices::Triangle, FormatRu8, 3u);
	set->setData(0u, 0u);
	geometry.addAttribute(source, set);
	struct Case {
		uint32_t index, expect;
	};
	for(const Case &c : { Case { ~0u, 5 }, Case { 2, 2 } }) {
		// A ~0u index keeps the source's index 5; any other index replaces it. A copy never
		// carries the index set or the geometry.
		MeshAttribute copy(source, c.index);
		EXPECT_EQ(copy.getIndex(), c.expect);
		EXPECT_EQ(copy.getIndices(), nullptr);
		EXPECT_EQ(copy.getGeometry(), nullptr);
		EXPECT_EQ(floats(&copy), floats(source));
	}
	VelkTest::LogCapture log;
	// Unknown converts to Normal, but Normal refuses Position with one message.
	MeshAttribute *normal = source->toType(MeshAttribute::Normal);
	ASSERT_NE(normal, nullptr);
	EXPECT_EQ(normal->getType(), MeshAttribute::Normal);
	EXPECT_EQ(floats(normal), floats(source));
	EXPECT_EQ(normal->toType(MeshAttribute::Position), nullptr);
	ASSERT_EQ(log.messages.size(), 1u);
	EXPECT_EQ(log.messages[0].second, "MeshAttribute::toType(): can't convert Normal to Position\n");

	// The three indices of set all resolve to element 0 here, so the direct copy holds three
	// copies of it.
	MeshAttribute *direct = source->toDirect(set);
	EXPECT_EQ(floats(direct), (std::vector<float> { 1, 2, 3, 1, 2, 3, 1, 2, 3 }));

	struct Packed {
		MeshAttribute::Type type;
		Format format;
		uint32_t index;
		bool packed;
	};
	// Whether an attribute counts as packed depends on its type, format and index together:
	// Position in RGBAu32 is packed at index 1 but not at 0, and Normal in RGBAu32 is not packed
	// at index 1.
	const Packed packed[] = {
		{ MeshAttribute::Position, FormatRGBAu32, 0, false }, { MeshAttribute::Position, FormatRGBAu32, 1, true },
		{ MeshAttribute::Basis, FormatRGBAu32, 0, true }, { MeshAttribute::TexCoord, FormatRGBAf32, 0, true },
		{ MeshAttribute::Color, FormatRGu32, 0, true }, { MeshAttribute::Color, FormatRGBAu8n, 0, false },
		{ MeshAttribute::Normal, FormatRGBAu32, 1, false },
	};
	for(const Packed &p : packed) EXPECT_EQ(MeshAttribute(p.type, p.format, nullptr, p.index).isPacked(), p.packed);

	// an attribute already in the list still registers a new index set
	MeshIndices *other = new MeshIndices(MeshIndices::Triangle, FormatRu8, 3u);
	// Re-adding source returns its existing slot 0 and switches its index set to other.
	EXPECT_EQ(geometry.addAttribute(source, other, true), 0u);
	EXPECT_TRUE(geometry.hasIndices(other));
	EXPECT_EQ(source->getIndices(), other);
	delete normal;
	delete direct;
}
