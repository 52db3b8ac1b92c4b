// Attribute format conversions against hand-computed element bytes, and packing of two attributes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Half.h"
#include "geometry/mesh/MeshAttribute.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// Builds a Position attribute named "p" with index 2, sized to the number of whole elements the
// raw values fill: the byte count divided by format_sizes[format]. For example, six floats (24
// bytes) at a 12-byte element give 2 elements. The caller owns the result.
template <class T> MeshAttribute *make(Format format, const std::vector<T> &values) {
	uint32_t size = (uint32_t)(values.size() * sizeof(T) / format_sizes[format]);
	MeshAttribute *ret = new MeshAttribute(MeshAttribute::Position, format, size, "p", 2);
	memcpy(ret->getData(), values.data(), values.size() * sizeof(T));
	return ret;
}

// Reads the whole data block back as T, covering size times stride bytes, so packed words and
// padding come back raw; for example a two-element attribute with an 8-byte stride read as
// uint64_t gives two words.
template <class T> std::vector<T> values(const MeshAttribute *attribute) {
	size_t num = (size_t)attribute->getSize() * attribute->getStride() / sizeof(T);
	std::vector<T> ret(num);
	memcpy(ret.data(), attribute->getData(), num * sizeof(T));
	return ret;
}

// Checks that toFormat returns a new attribute that keeps the element count, name, index and type,
// and whose raw bytes equal expected. An ASSERT failure returns from this helper only, so the
// calling test goes on with its next conversion.
template <class S, class D> void expect_conversion(Format from, const std::vector<S> &input, Format to, const std::vector<D> &expected) {
	MeshAttribute *src = make(from, input);
	MeshAttribute *dest = src->toFormat(to);
	ASSERT_NE(dest, nullptr) << getFormatName(from) << " -> " << getFormatName(to);
	EXPECT_EQ(dest->getFormat(), to);
	EXPECT_EQ(dest->getSize(), src->getSize());
	EXPECT_EQ(dest->getName(), "p");
	EXPECT_EQ(dest->getIndex(), 2u);
	EXPECT_EQ(dest->getType(), MeshAttribute::Position);
	EXPECT_EQ(values<D>(dest), expected) << getFormatName(from) << " -> " << getFormatName(to);
	delete dest;
	delete src;
}

// Bit pattern of f as a half, so expected half words can be written as float literals.
uint16_t h(float f) { return float16_t(f).bits; }

} // namespace

TEST(MeshAttributeFormat, FloatTargets) {
	// Widening RGB to half RGBA fills the missing fourth component with 1.0.
	expect_conversion<float, uint16_t>(FormatRGBf32, { 1.5f, -2.0f, 0.0f }, FormatRGBAf16, { h(1.5f), h(-2.0f), h(0.0f), h(1.0f) });
	// 1 + 2^-11 + 2^-12 lies past the half-way point: round to nearest gives the upper neighbour, truncation the lower
	float up = 1.0f + 1.0f / 2048.0f + 1.0f / 4096.0f;
	expect_conversion<float, uint16_t>(FormatRGBAf32, { up, up, -up, 65504.0f }, FormatRGBAf16, { 0x3c01, 0x3c01, 0xbc01, 0x7bff });
	// five RG elements: the first four round, the last one truncates
	expect_conversion<float, uint16_t>(FormatRGf32, { up, up, up, up, up, up, up, up, up, up }, FormatRGf16,
		{ 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c01, 0x3c00, 0x3c00 });
	// Narrowing RGBA to RGB drops the fourth component, so four half words give three floats.
	expect_conversion<uint16_t, float>(FormatRGBAf16, { 0x3c00, 0xc000, 0x3800, 0x7bff }, FormatRGBf32, { 1.0f, -2.0f, 0.5f });
	// 0x0001 is the smallest half subnormal, 2^-24, which float holds exactly.
	expect_conversion<uint16_t, float>(FormatRGf16, { 0x3c00, 0x0001 }, FormatRGf32, { 1.0f, 5.9604645e-8f });
	// Unsigned normalized bytes divide by 255, so 128 becomes 128 × (1/255).
	expect_conversion<uint8_t, float>(FormatRGBAu8n, { 255, 0, 128, 255 }, FormatRGBAf32, { 1.0f, 0.0f, 128.0f * (float)(1.0 / 255.0), 1.0f });
	// Signed normalized bytes reach -1 at -128 and 1 at 127.
	expect_conversion<int8_t, float>(FormatRi8n, { -128, 127 }, FormatRf32, { -1.0f, 1.0f });
	// Non-normalized integers keep their plain value, and the missing z is 0.
	expect_conversion<int16_t, float>(FormatRGi16, { -300, 7 }, FormatRGBf32, { -300.0f, 7.0f, 0.0f });
	// RG to R keeps only the first component; 65535 normalized is 1.0.
	expect_conversion<uint16_t, uint16_t>(FormatRGu16n, { 65535, 0 }, FormatRf16, { h(1.0f) });
	// Widening float RG to RGBA pads both z and w with 0, unlike the half target above, whose w
	// was 1.
	expect_conversion<float, float>(FormatRGf32, { 1.0f, 2.0f }, FormatRGBAf32, { 1.0f, 2.0f, 0.0f, 0.0f });
}

TEST(MeshAttributeFormat, IntegerTargets) {
	// Float to plain signed bytes truncates toward zero and saturates: 2.7 gives 2, -3.9 gives -3,
	// and 300 gives 127.
	expect_conversion<float, int8_t>(FormatRGBf32, { 2.7f, -3.9f, 300.0f }, FormatRGBi8, { 2, -3, 127 });
	// An unsigned target saturates negatives to 0.
	expect_conversion<float, uint8_t>(FormatRGBf32, { 2.7f, -3.9f, 300.0f }, FormatRGBu8, { 2, 0, 255 });
	// Signed normalized bytes scale by 127 and truncate, so 0.5 × 127 = 63.5 gives 63; 2 clamps to
	// 127 and the missing w is 0.
	expect_conversion<float, int8_t>(FormatRGBf32, { 0.5f, -1.0f, 2.0f }, FormatRGBAi8n, { 63, -127, 127, 0 });
	// Here -2 lands on the type minimum -32768, while -1 into bytes above gave -127.
	expect_conversion<float, int16_t>(FormatRf32, { -2.0f }, FormatRi16n, { -32768 });
	// Plain u16 values scale into u8n as a fraction of 65535 and truncate: 256 × 255 / 65535 ≈
	// 0.996 gives 0.
	expect_conversion<uint16_t, uint8_t>(FormatRu16, { 65535, 256 }, FormatRu8n, { 255, 0 });
	// Between plain integer formats the low byte is kept without saturation: 258 mod 256 = 2.
	expect_conversion<uint16_t, uint8_t>(FormatRu16, { 258 }, FormatRu8, { 2 });
	// A normalized widening multiplies by 257: 200 × 257 = 51400.
	expect_conversion<uint8_t, uint16_t>(FormatRu8, { 200 }, FormatRu16n, { 51400 });
	expect_conversion<uint8_t, uint16_t>(FormatRu8, { 200 }, FormatRu16, { 200 });
	// 2^31 × 255 / (2^32 − 1) ≈ 127.5 truncates to 127.
	expect_conversion<uint32_t, uint8_t>(FormatRu32, { 4294967295u, 2147483648u }, FormatRu8n, { 255, 127 });
	// Float to u32 saturates at both ends.
	expect_conversion<float, uint32_t>(FormatRf32, { 5e9f, -1.0f }, FormatRu32, { 4294967295u, 0u });
	expect_conversion<float, int32_t>(FormatRf32, { 3e9f, -3e9f }, FormatRi32, { 2147483647, -2147483647 - 1 });
	// NaN has no integer value: it stores 0 rather than an undefined conversion
	expect_conversion<float, int32_t>(FormatRf32, { std::nanf("") }, FormatRi32, { 0 });
	// Half -1 into signed normalized bytes gives -127, not -128.
	expect_conversion<uint16_t, int8_t>(FormatRf16, { h(-1.0f) }, FormatRi8n, { -127 });
	// In this case the BGRA bytes come out in the same order in the swizzled target.
	expect_conversion<uint8_t, uint8_t>(FormatBGRAu8n, { 1, 2, 3, 4 }, FormatRGBAu8ns, { 1, 2, 3, 4 });
}

TEST(MeshAttributeFormat, SameStorageAndRefusals) {
	// Formats with the same storage copy bytes as they are, with no rescaling.
	expect_conversion<int8_t, int8_t>(FormatRGBi8, { -5, 6, 7 }, FormatRGBi8n, { -5, 6, 7 });
	expect_conversion<int16_t, int16_t>(FormatRGi16, { -5, 6 }, FormatRGi16, { -5, 6 });
	// Each refused pair returns nullptr and logs exactly one message; the cases cover integer
	// widening, a signedness change, a 4-bit source and Unknown.
	struct Refusal { Format from, to; const char *message; } refusals[] = {
		{ FormatRGBi8, FormatRGBi16, "MeshAttribute::toFormat(): can't convert RGBi8 to RGBi16\n" },
		{ FormatRGBu8, FormatRGBi8, "MeshAttribute::toFormat(): can't convert RGBu8 to RGBi8\n" },
		{ FormatRGBAu4n, FormatRGBAf32, "MeshAttribute::toFormat(): can't convert RGBAu4n to RGBAf32\n" },
		{ FormatUnknown, FormatRGBf32, "MeshAttribute::toFormat(): can't convert Unknown to RGBf32\n" },
	};
	for(const Refusal &r : refusals) {
		// The log capture starts after construction, so only the toFormat message is counted.
		MeshAttribute src(MeshAttribute::Color, r.from, 2, nullptr);
		VelkTest::LogCapture log;
		EXPECT_EQ(src.toFormat(r.to), nullptr);
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, r.message);
	}
}

// RGBf21 packs three 21-bit floats into one 8-byte element. Small-mantissa values return exactly,
// and zero decodes to 2^-31.
TEST(MeshAttributeFormat, RGBf21RoundTrip) {
	MeshAttribute *src = make<float>(FormatRGBf32, { 1.0f, -0.5f, 1024.0f, 0.0f, 1e10f, 3.0f });
	MeshAttribute *packed = src->toFormat(FormatRGBf21);
	ASSERT_NE(packed, nullptr);
	EXPECT_EQ(packed->getStride(), 8u);
	MeshAttribute *back = packed->toFormat(FormatRGBf32);
	ASSERT_NE(back, nullptr);
	std::vector<float> v = values<float>(back);
	EXPECT_EQ(v[0], 1.0f);
	EXPECT_EQ(v[1], -0.5f);
	EXPECT_EQ(v[2], 1024.0f);
	EXPECT_EQ(v[3], std::ldexp(1.0f, -31));
	EXPECT_EQ(v[5], 3.0f);
	float x, y, z;
	MeshAttribute::decode_rgbf21(MeshAttribute::encode_rgbf21(1e10f, 0.0f, 0.0f), x, y, z);
	// The second element's low 21 bits hold its x field, which must match encoding 1e10 directly.
	EXPECT_EQ(values<uint64_t>(packed)[1] & 0x1fffffu, MeshAttribute::encode_rgbf21(1e10f, 0.0f, 0.0f) & 0x1fffffu);
	delete back;
	delete packed;
	delete src;
}

// Both inputs are converted to half and interleaved per element: four normal words, then four
// tangent words, filling one 16-byte RGBAu32 element.
TEST(MeshAttributeFormat, PackAndUnpack) {
	MeshAttribute *normal = make<float>(FormatRGBAf32, { 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f });
	MeshAttribute *tangent = make<float>(FormatRGBAf32, { 1.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f });
	MeshAttribute basis(MeshAttribute::Basis, FormatRGBAu32, 2, nullptr);
	ASSERT_TRUE(basis.packAttributes(normal, tangent, FormatRGBAf16));
	std::vector<uint16_t> words = values<uint16_t>(&basis);
	EXPECT_EQ(words, (std::vector<uint16_t>{ 0, 0, 0x3c00, 0, 0x3c00, 0, 0, 0xbc00, 0x3c00, 0, 0, 0x3c00, 0, 0x3c00, 0, 0x3c00 }));
	EXPECT_TRUE(basis.isPacked());

	// targets of different sizes: only the smallest size is written
	MeshAttribute n(MeshAttribute::Normal, FormatRGBAf16, 0, nullptr), t(MeshAttribute::Tangent, FormatRGBAf16, 1, nullptr);
	// n has two elements and t one, so unpacking writes only one element into each; n's second
	// element stays as setSize left it.
	n.setSize(2, true, true);
	ASSERT_TRUE(basis.unpackAttributes(&n, &t));
	EXPECT_EQ(values<uint16_t>(&n), (std::vector<uint16_t>{ 0, 0, 0x3c00, 0, 0, 0, 0, 0 }));
	EXPECT_EQ(values<uint16_t>(&t), (std::vector<uint16_t>{ 0x3c00, 0, 0, 0xbc00 }));

	// This snapshot shows that a failed pack leaves basis unchanged.
	std::vector<uint16_t> before = values<uint16_t>(&basis);
	// RGBAf32 is refused by packAttributes itself. RGBAu4n first fails in toFormat, and then
	// packAttributes logs its own message last.
	struct Failure { Format format; const char *message; } failures[] = {
		{ FormatRGBAf32, "MeshAttribute::packAttributes(): can't pack RGBAf32 and RGBAf32\n" },
		{ FormatRGBAu4n, "MeshAttribute::toFormat(): can't convert RGBAf32 to RGBAu4n\n" },
	};
	for(const Failure &f : failures) {
		VelkTest::LogCapture log;
		EXPECT_FALSE(basis.packAttributes(normal, tangent, f.format));
		ASSERT_GE(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, f.message);
		if(f.format == FormatRGBAu4n) EXPECT_EQ(log.messages.back().second, "MeshAttribute::packAttributes(): can't convert RGBAf32 to RGBAu4n\n");
		EXPECT_EQ(values<uint16_t>(&basis), before);
	}
	{
		// A first target in the wrong format is refused with a single message.
		MeshAttribute wrong(MeshAttribute::Normal, FormatRGBAf32, 2, nullptr);
		VelkTest::LogCapture log;
		EXPECT_FALSE(basis.unpackAttributes(&wrong, &t));
		ASSERT_EQ(log.messages.size(), 1u);
		EXPECT_EQ(log.messages[0].second, "MeshAttribute::unpackAttributes(): can't unpack RGBAf32 and RGBAf16\n");
	}
	delete tangent;
	delete normal;
}
