// Typed texel access: reads and writes per format, wrapping, filtered reads, cube directions.
#include "image/ImageSampler.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

} // namespace

// Each case stores one texel's raw bytes in a 1x1 image, reads it back through the sampler, then
// writes the read colour over a scratch-filled texel. Both decoding and encoding of each listed
// format are held to the same byte string.
TEST(ImageSampler, ReadsPerFormat) {
	struct Case { const char *name; Format format; std::vector<uint8_t> bytes; ImageColor expected; };
	// The cases show that multi-byte channels are little-endian (0x34, 0x12 reads as 0x1234) and
	// that signed formats sign-extend (0xff in Ri8 gives -1). Normalised formats return raw
	// integers (10 stays 10), channels the format lacks read as 0, and BGRAu8n returns its bytes
	// in stored order.
	const Case cases[] = {
		{ "u8 four", FormatRGBAu8n, { 10, 20, 30, 40 }, ImageColor(10u, 20u, 30u, 40u) },
		{ "i8 sign", FormatRi8, { 0xff }, ImageColor(-1) },
		{ "u16 three", FormatRGBu16, { 1, 0, 0, 1, 0xff, 0xff }, ImageColor(1u, 256u, 65535u, 0u) },
		{ "i16 sign", FormatRGi16n, { 0x00, 0x80, 0xff, 0x7f }, ImageColor(-32768, 32767) },
		{ "bgra order", FormatBGRAu8n, { 1, 2, 3, 4 }, ImageColor(1u, 2u, 3u, 4u) },
		{ "u32", FormatRGu32, { 0xff, 0xff, 0xff, 0xff, 5, 0, 0, 0 }, ImageColor(0xffffffffu, 5u) },
		{ "f32", FormatRf32, { 0, 0, 0x80, 0x3f }, ImageColor(1.0f) },
		{ "f16", FormatRGf16, { 0x00, 0x3c, 0x00, 0xc0 }, ImageColor(float16_t((uint16_t)0x3c00), float16_t((uint16_t)0xc000)) },
		{ "depth u16", FormatDu16, { 0x34, 0x12 }, ImageColor(0x1234u) },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Image image;
		// create2D must succeed before the memcpy, since it is what makes getData point at a block
		// large enough for bytes.
		ASSERT_TRUE(image.create2D(c.format, 1u, 1u));
		memcpy(image.getData(), c.bytes.data(), c.bytes.size());
		ImageSampler sampler(image);
		// The sampler takes its format from the image it was built on, so a mismatch here means
		// the wrong conversion table was chosen.
		ASSERT_EQ(sampler.getFormat(), c.format);
		ImageColor color = sampler.get2D(0u, 0u);
		// The failure message prints the four channels as unsigned values, which shows their bits
		// whatever type the format stores.
		EXPECT_EQ(color, c.expected) << color.u[0] << " " << color.u[1] << " " << color.u[2] << " " << color.u[3];
		// writing the colour back gives the same bytes
		memset(image.getData(), 0xee, c.bytes.size());
		sampler.set2D(0, 0, color);
		EXPECT_EQ(std::vector<uint8_t>(image.getData(), image.getData() + c.bytes.size()), c.bytes);
	}
}

// Integer writes truncate rather than saturate. 300 stored in an 8-bit channel keeps 300 - 256 =
// 44, and texel 0 next to it stays 0.
TEST(ImageSampler, WritesKeepLowBits) {
	Image image;
	image.create2D(FormatRu8, 2u, 1u);
	ImageSampler sampler(image);
	sampler.set2D(1, 0, ImageColor(300u));
	EXPECT_EQ(image.getData()[1], 44);
	EXPECT_EQ(image.getData()[0], 0);
	Image wide;
	wide.create2D(FormatRGi16, 1u, 1u);
	// In the 16-bit signed format, -1 becomes 0xffff, and 0x12345 keeps only its low 16 bits,
	// 0x2345, stored low byte first.
	ImageSampler(wide).set2D(0, 0, ImageColor(-1, 0x12345));
	const uint8_t expected[4] = { 0xff, 0xff, 0x45, 0x23 };
	EXPECT_EQ(memcmp(wide.getData(), expected, 4), 0);
}

TEST(ImageSampler, WrapAndClamp) {
	Image image;
	image.create2D(FormatRu8, 4u, 3u);
	// Each texel's value equals its linear index y * 4 + x, so each expected value below names the
	// texel actually read.
	for(uint32_t i = 0; i < 12; i++) image.getData()[i] = (uint8_t)i;
	ImageSampler sampler(image);
	struct Case { uint32_t x, y; bool repeat; uint32_t value; };
	const Case cases[] = {
		{ 5, 0, false, 3 }, { 5, 0, true, 1 }, { 0xffffffffu, 0, false, 0 }, { 0xffffffffu, 0, true, 3 },
		{ 2, 1, false, 6 }, { 1, 7, false, 9 }, { 1, 7, true, 5 }, { 0x80000000u, 0x80000000u, false, 0 },
	};
	// Clamped reads treat coordinates with the top bit set as negative: 0xffffffff and 0x80000000
	// clamp to 0 while 5 clamps to 3. Repeated reads wrap: x 5 gives 5 mod 4 = 1, and y 7 gives 7
	// mod 3 = 1, so texel (1, 1) holds 5.
	for(const Case &c : cases) EXPECT_EQ(sampler.get2D(c.x, c.y, c.repeat).u[0], c.value) << c.x << " " << c.y << " " << c.repeat;

	Image volume;
	volume.create3D(FormatRu8, 2u, 2u, 3u);
	// The value is z * 4 + y * 2 + x. So (1, 1, 2) is 11, z 5 clamps to 2 giving 9, z 4 wraps to 1
	// giving 5, and set3D(0, 1, 1) writes byte 6.
	for(uint32_t i = 0; i < 12; i++) volume.getData()[i] = (uint8_t)i;
	ImageSampler v(volume);
	EXPECT_EQ(v.get3D(1u, 1u, 2u).u[0], 11u);
	EXPECT_EQ(v.get3D(1u, 0u, 5u, false).u[0], 9u);
	EXPECT_EQ(v.get3D(1u, 0u, 4u, true).u[0], 5u);
	v.set3D(0, 1, 1, ImageColor(99u));
	EXPECT_EQ(volume.getData()[6], 99);
}

TEST(ImageSampler, Filtered) {
	Image image;
	image.create2D(FormatRf32, 2u, 1u);
	const float texels[2] = { 0.0f, 2.0f };
	memcpy(image.getData(), texels, 8);
	ImageSampler sampler(image);
	struct Case { double x; bool repeat; float value; };
	const Case cases[] = { { 0.5, false, 1.0f }, { -0.5, false, 0.0f }, { -0.5, true, 1.0f }, { 0.25, false, 0.5f }, { 1.5, false, 2.0f }, { 1.5, true, 1.0f } };
	// Double coordinates select the filtered get2D, with texel i centred at x = i. So 0.5 averages
	// 0 and 2, and 0.25 gives 0.5. With repeat, -0.5 blends the wrapped texel 1 with texel 0, and
	// 1.5 blends texel 1 with the wrapped texel 0. Both give 1.
	for(const Case &c : cases) EXPECT_EQ(sampler.get2D(c.x, 0.0, c.repeat).f[0], c.value) << c.x << " " << c.repeat;

	// integer formats blend their raw values and round to nearest even
	Image bytes;
	bytes.create2D(FormatRu8n, 2u, 2u);
	const uint8_t values[4] = { 0, 100, 50, 255 };
	memcpy(bytes.getData(), values, 4);
	ImageSampler b(bytes);
	// The result is in raw integer units, not normalised: halfway between 0 and 100 is 50.
	EXPECT_EQ(b.get2D(0.5, 0.0).u[0], 50u);
	EXPECT_EQ(b.get2D(0.5, 0.5).u[0], 101u);	// (0 + 100 + 50 + 255) / 4 = 101.25
	EXPECT_EQ(b.get2D(0.0, 0.5).u[0], 25u);
	EXPECT_EQ(b.get2D(0.125, 0.0).u[0], 12u);	// 12.5 rounds to even

	Image volume;
	volume.create3D(FormatRf32, 2u, 2u, 2u);
	float cells[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };
	memcpy(volume.getData(), cells, 32);
	ImageSampler v(volume);
	// The 2x2x2 volume holds its linear index, so the centre averages 0 to 7 into 3.5. (0, 0, 0.5)
	// blends 0 and 4 into 2, and (1, 1, 1) lands exactly on the last texel.
	EXPECT_EQ(v.get3D(0.5f, 0.5f, 0.5f).f[0], 3.5f);
	EXPECT_EQ(v.get3D(0.0f, 0.0f, 0.5f).f[0], 2.0f);
	EXPECT_EQ(v.get3D(1.0f, 1.0f, 1.0f).f[0], 7.0f);
}

// Floats to halfs round to nearest even, checked against numpy.
TEST(ImageSampler, HalfRoundingAgainstNumpy) {
	// These convert four floats into a half-float colour and back. The fixed list covers the
	// largest half (65504), the tie at 65520 that rounds up to infinity, the smallest subnormal
	// and the ties around half of it, the smallest normal, ties at 1 + 1/2048, 1 + 3/2048 and the
	// infinities.
	ImageSampler::ToColorFunc to_color = ImageSampler::get_to_color_func(FormatRGBAf16);
	ImageSampler::ToVectorFunc to_vector = ImageSampler::get_to_vector_func(FormatRGBAf16);
	ASSERT_NE(to_color, nullptr);
	ASSERT_NE(to_vector, nullptr);
	std::vector<float> values = { 0.0f, -0.0f, 1.0f, 65504.0f, 65519.0f, 65520.0f, 1e10f, -1e10f, 5.9604645e-08f, 2.9802322e-08f,
		2.9802326e-08f, 8.940697e-08f, 6.1035156e-05f, 6.1028e-05f, 1.0f + 1.0f / 2048.0f, 1.0f + 3.0f / 2048.0f, INFINITY, -INFINITY };
	uint32_t state = 12345;
	for(uint32_t i = 0; i < 4000; i++) {
		// A fixed-seed linear congruential step, so every run checks the same 4000 values.
		state = state * 1664525u + 1013904223u;
		// exponents across the half range and beyond, random mantissas
		uint32_t bits = (state & 0x807fffffu) | ((uint32_t)(96 + (i % 50)) << 23);
		values.push_back(std::bit_cast<float>(bits));
	}
	while(values.size() % 4) values.push_back(0.0f);
	std::ostringstream text;
	text.precision(9);
	// Sending each float as its bit pattern in decimal gives Python the exact value, with no
	// rounding through decimal text.
	for(float v : values) text << std::bit_cast<uint32_t>(v) << " ";
	// The script turns the integers back into float32, casts them to float16 (which rounds to
	// nearest even) and prints the 16-bit patterns in the same order.
	VelkTest::CommandResult result = VelkTest::runPython(
		"import sys, numpy as np\n"
		"a = np.array(sys.stdin.read().split(), dtype=np.uint32).view(np.float32)\n"
		"print(' '.join(str(v) for v in a.astype(np.float16).view(np.uint16)))\n", {}, text.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream in(result.out);
	for(size_t i = 0; i < values.size(); i += 4) {
		ImageColor color = to_color(&values[i]);
		for(uint32_t j = 0; j < 4; j++) {
			uint32_t expected = 0;
			in >> expected;
			// Comparing bit patterns keeps -0 distinct from 0 and makes infinities compare
			// exactly.
			EXPECT_EQ(color.h[j].bits, expected) << values[i + j];
		}
		float back[4];
		to_vector(back, color);
		// Converting back must give exactly the float that float16_t::get yields for the stored
		// half, compared as bits.
		for(uint32_t j = 0; j < 4; j++) EXPECT_EQ(std::bit_cast<uint32_t>(back[j]), std::bit_cast<uint32_t>(color.h[j].get()));
	}
}

TEST(ImageSampler, IntegerConversions) {
	ImageSampler::ToColorFunc to_color = ImageSampler::get_to_color_func(FormatRu8);
	// Ru8 and RGBAi16n share one conversion function, so integer formats convert floats the same
	// way whatever their width.
	ASSERT_EQ(to_color, ImageSampler::get_to_color_func(FormatRGBAi16n));
	const float values[4] = { 2.5f, 3.5f, -2.5f, 3e9f };
	ImageColor color = to_color(values);
	// Float-to-integer conversion rounds halves to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
	// 3e9, outside int32 range, gives INT32_MIN.
	EXPECT_EQ(color.i[0], 2);
	EXPECT_EQ(color.i[1], 4);
	EXPECT_EQ(color.i[2], -2);
	EXPECT_EQ(color.i[3], INT32_MIN);
	float back[4];
	// The u32 channel 0x80000000 converts back to -2147483648.0f, so 32-bit channels convert as
	// signed values.
	ImageSampler::get_to_vector_func(FormatRu32)(back, ImageColor(0x80000000u, 7u, 0u, 1u));
	EXPECT_EQ(back[0], -2147483648.0f);
	EXPECT_EQ(back[1], 7.0f);
	// The lookups return null for formats or argument pairs they have no function for, so callers
	// must check before calling.
	EXPECT_EQ(ImageSampler::get_to_vector_func(FormatUnknown), nullptr);
	EXPECT_EQ(ImageSampler::get_to_color_func(FormatRGBf21), nullptr);
	EXPECT_EQ(ImageSampler::get_get_color_func(FormatRu8, 5), nullptr);
	EXPECT_EQ(ImageSampler::get_set_color_func(FormatDu24, 1), nullptr);
}

TEST(ImageSampler, CubeFaces) {
	Image cube;
	// A 4x4 cube: a direction straight at a face centre maps to u = v = 1.5, the midpoint between
	// its centre texels.
	cube.createCube(FormatRf32, 4u);
	ImageSampler sampler(cube);
	struct Case { float x, y, z; uint32_t face; float u, v; };
	// The faces in order are +x, -x, +y, -y, +z, -z. Ties between axes go to x over y and y over
	// z, and the coordinates are not clamped to the face, as (1, 1, 0) giving v = -0.5 shows. Only
	// the axis with the greatest magnitude selects the face, so (0, -2, 0.5) is -y.
	const Case cases[] = {
		{ 1, 0, 0, 0, 1.5f, 1.5f }, { 1, 1, 0, 0, 1.5f, -0.5f }, { 0, -2, 0.5f, 3, 1.5f, 1.0f }, { -1, 0, 0, 1, 1.5f, 1.5f },
		{ 0, 1, 0, 2, 1.5f, 1.5f }, { 0, 0, 1, 4, 1.5f, 1.5f }, { 0, 0, -1, 5, 1.5f, 1.5f }, { 1, 0, 0.5f, 0, 0.5f, 1.5f },
		{ 0.5f, 0.25f, -1, 5, 0.5f, 1.0f }, { 0, 1, 1, 2, 1.5f, 3.5f },
	};
	for(const Case &c : cases) {
		// Presetting u and v to -9 makes a call that leaves them unwritten fail.
		float u = -9.0f, v = -9.0f;
		EXPECT_EQ(sampler.getCubeFace(c.x, c.y, c.z, u, v), c.face) << c.x << " " << c.y << " " << c.z;
		EXPECT_EQ(u, c.u) << c.x << " " << c.y << " " << c.z;
		EXPECT_EQ(v, c.v) << c.x << " " << c.y << " " << c.z;
	}
	// writes by direction land on the point texel of the face; reads give them back
	for(uint32_t f = 0; f < 6; f++) {
		for(uint32_t i = 0; i < 16; i++) {
			float value = (float)(f * 100 + i);
			// Slice(f, 1, 0, 1, 0, 1) addresses face f, layer 0, level 0. Texel i of face f gets f
			// * 100 + i in row-major order, four texels wide.
			memcpy(cube.getData(Slice(f, 1, 0, 1, 0, 1)) + i * 4, &value, 4);
		}
	}
	EXPECT_EQ(sampler.getCube(1, 0, 0, Image::FilterPoint).f[0], 10.0f);		// u = v = 1.5 rounds to (2, 2)
	EXPECT_EQ(sampler.getCube(1, 0, 0, Image::FilterLinear).f[0], 7.5f);	// the four centre texels 5, 6, 9, 10
	// Face 5, texel (2, 2), index 10, so 500 + 10.
	EXPECT_EQ(sampler.getCube(0, 0, -1, Image::FilterPoint).f[0], 510.0f);
	EXPECT_EQ(sampler.getCube(0, 0, -1, Image::FilterBox).f[0], 0.0f);
	// past the corner the neighbours clamp to the face
	EXPECT_EQ(sampler.getCube(1, 1, 1, Image::FilterLinear).f[0], 0.0f);
	// -y is face 3, and the point texel (2, 2) lies (2 * 4 + 2) * 4 = 40 bytes into that face,
	// which the memcpy below reads.
	sampler.setCube(0, -1, 0, ImageColor(-7.0f));
	EXPECT_EQ(sampler.getCube(0, -1, 0, Image::FilterPoint).f[0], -7.0f);
	float stored;
	memcpy(&stored, cube.getData(Slice(3, 1, 0, 1, 0, 1)) + (2 * 4 + 2) * 4, 4);
	EXPECT_EQ(stored, -7.0f);
}

TEST(ImageSampler, SlicesTexelsAndClear) {
	Image image;
	// Two layers with a mip chain. The Slice below picks face 0, layer 1, level 1, which is 2x2.
	ASSERT_TRUE(image.create2D(FormatRGBAu8n, 4u, 4u, 2u, true));
	// A sampler over a slice reports that level's size and texel count, not those of level 0.
	ImageSampler level(image, Slice(0, 1, 1, 1, 1, 1));
	EXPECT_EQ(level.getWidth(), 2u);
	EXPECT_EQ(level.getNumTexels(), 4u);
	level.set2D(1, 1, ImageColor(1u, 2u, 3u, 4u));
	// getData with an Origin addresses texel (1, 1) of the same slice, whose byte 2 is the third
	// channel.
	const uint8_t *texel = image.getData(Origin(1, 1, 0), Slice(0, 1, 1, 1, 1, 1));
	EXPECT_EQ(texel[2], 3);
	// Texel index 3 is (1, 1) in the 2x2 level, so set2D and getTexel reach the same bytes.
	EXPECT_EQ(level.getTexel(3), ImageColor(1u, 2u, 3u, 4u));
	level.setTexel(0, ImageColor(9u));
	EXPECT_EQ(image.getData(Slice(0, 1, 1, 1, 1, 1))[0], 9);
	ASSERT_TRUE(level.clear(ImageColor(5u, 6u, 7u, 8u)));
	for(uint32_t i = 0; i < 4; i++) EXPECT_EQ(level.getTexel(i), ImageColor(5u, 6u, 7u, 8u));
	// the neighbouring levels are untouched
	EXPECT_EQ(image.getData(Slice(0, 1, 1, 1, 2, 1))[0], 0);
	// Within a layer the levels are consecutive, so byte 63, the last of the 4x4 RGBA level 0,
	// sits right before the cleared level and level 2 right after it. Both staying 0 shows clear
	// writes only its slice.
	EXPECT_EQ(image.getData(Slice(0, 1, 1, 1, 0, 1))[63], 0);

	// a cube level with more levels below it: each face is filled, nothing between them
	Image cube;
	cube.createCube(FormatRu8, 2u, true);
	ImageSampler faces(cube);
	// Over a whole cube the sampler covers level 0 of each face: 6 faces of 2x2, 24 texels.
	EXPECT_EQ(faces.getNumTexels(), 24u);
	ASSERT_TRUE(faces.clear(ImageColor(3u)));
	for(uint32_t f = 0; f < 6; f++) {
		// Each face's level chain sits between the faces' level 0 data, so clear must step over
		// level 1 rather than fill one run of 24 bytes.
		EXPECT_EQ(std::vector<uint8_t>(cube.getData(Slice(f, 1, 0, 1, 0, 1)), cube.getData(Slice(f, 1, 0, 1, 0, 1)) + 4), std::vector<uint8_t>(4, 3));
		EXPECT_EQ(cube.getData(Slice(f, 1, 0, 1, 1, 1))[0], 0);
	}

	// caller memory with padded rows
	uint8_t memory[2 * 8] = {};
	ImageSampler raw;
	// Caller memory with a row pitch of 8 bytes for 3 two-byte texels. getNumTexels counts the
	// padded rows, 8 / 2 * 2 = 8, and texel (2, 1) starts at byte 8 + 2 * 2.
	ASSERT_TRUE(raw.create(Image::Type2D, FormatRGu8, Size(3, 2, 1), 8, memory));
	EXPECT_EQ(raw.getNumTexels(), 8u);
	raw.set2D(2, 1, ImageColor(7u, 8u));
	EXPECT_EQ(memory[8 + 4], 7);
	EXPECT_EQ(memory[8 + 5], 8);
}

TEST(ImageSampler, RefusedFormats) {
	Image blocks, depth;
	blocks.create2D(FormatBC1RGBu8n, 4u, 4u);
	depth.create2D(FormatDu24, 4u, 4u);
	LogCapture log;
	ImageSampler sampler;
	// Block-compressed formats and formats with no conversion are refused, each logging its own
	// message.
	EXPECT_FALSE(sampler.create(blocks));
	EXPECT_FALSE(sampler.create(depth));
	EXPECT_EQ(log.text, "ImageSampler::create(): can't access to BC1RGBu8n pixels\nImageSampler::create(): unknown Du24 sampler format\n");
	// After the refused create the sampler stays empty, with an unknown format and no texels.
	EXPECT_EQ(sampler.getFormat(), FormatUnknown);
	EXPECT_EQ(sampler.getNumTexels(), 0u);
}
