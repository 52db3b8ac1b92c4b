/*
 * Exercises VKBuffer on a real device through the offscreen fixture's context. Data written with
 * set() or a GPU copy must read back unchanged for each kind of buffer. Uploads, copies and clears
 * into one range must land in the order they were issued, and each refused use must log its exact
 * message. A texel buffer must get a view, and releasing it with an upload just recorded must
 * still let the context finish.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::LogCapture;

namespace {

class VKBufferGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		// When the base fixture's setup has failed an assertion, offscreen must not be touched.
		if(HasFatalFailure()) return;
		context = offscreen->getContext();
		index = offscreen->getAdapter()->index;
	}
	static std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
		std::vector<uint8_t> ret(size);
		// 131 * 256 is a multiple of 256, so without the i >> 8 term bytes 256 apart would be
		// equal; with it, bytes 0 and 256 for seed 3 are 21 and 22.
		for(size_t i = 0; i < size; i++) ret[i] = (uint8_t)((i * 131 + seed * 7 + (i >> 8)) & 0xff);
		return ret;
	}
	VKContext *context = nullptr;
	uint32_t index = 0;
};

} // namespace

TEST_F(VKBufferGpuTest, RoundTripsThroughEveryMemoryKind) {
	// device-local through staging and host-visible through mappings, at offsets and with odd sizes
	static const struct {
		Buffer::Flags flags;
		uint64_t size;
		uint64_t offset;
		uint64_t length;
	} cases[] = {
		{ Buffer::FlagStorage | Buffer::FlagSource, 1 << 20, 0, 1 << 20 },
		{ Buffer::FlagStorage | Buffer::FlagSource, 1000, 12, 333 },
		{ Buffer::FlagUniform | Buffer::FlagSource, 256, 0, 256 },
		{ Buffer::FlagWrite | Buffer::FlagSource, 4096, 100, 1000 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(Buffer::getFlagsName(c.flags).get());
		VKBuffer buffer(index);
		ASSERT_TRUE(buffer.create(c.flags, c.size));
		EXPECT_TRUE(buffer.isCreated());
		// The seed is the buffer size, so each case writes its own pattern; 12 + 333 stays inside
		// the 1000-byte buffer.
		std::vector<uint8_t> data = pattern(c.length, (uint32_t)c.size);
		ASSERT_TRUE(buffer.set(context, c.offset, data.data(), c.length));
		// Prefilling with 0xcd makes any byte that get() leaves untouched show up as a mismatch.
		std::vector<uint8_t> out(c.length, 0xcd);
		ASSERT_TRUE(buffer.get(context, c.offset, out.data(), c.length));
		EXPECT_EQ(out, data);
	}
	// a host-readable buffer is filled by a GPU copy and read through a mapping
	VKBuffer src(index), dest(index);
	std::vector<uint8_t> data = pattern(512, 3);
	ASSERT_TRUE(src.create(context, Buffer::FlagSource | Buffer::FlagStorage, data.data(), 512));
	ASSERT_TRUE(dest.create(Buffer::FlagRead, 512));
	ASSERT_TRUE(dest.copy(context, 0, &src, 0, 512));
	// finish() runs the recorded copy before dest's mapping is read.
	ASSERT_TRUE(context->finish());
	std::vector<uint8_t> out(512);
	ASSERT_TRUE(dest.get(context, 0, out.data(), 512));
	EXPECT_EQ(out, data);
}

TEST_F(VKBufferGpuTest, RepeatedWritesAndCopiesStayOrdered) {
	// uploads, copies and fills into the same range one after another within one frame
	VKBuffer a(index), b(index);
	ASSERT_TRUE(a.create(Buffer::FlagStorage | Buffer::FlagSource, 1024));
	ASSERT_TRUE(b.create(Buffer::FlagStorage | Buffer::FlagSource, 1024));
	std::vector<uint8_t> first = pattern(1024, 1), second = pattern(1024, 2);
	ASSERT_TRUE(a.set(context, 0, first.data(), 1024));
	ASSERT_TRUE(a.set(context, 0, second.data(), 1024));
	ASSERT_TRUE(b.copy(context, 0, &a, 0, 1024));
	uint32_t value = 0x01020304;
	ASSERT_TRUE(a.clear(context, FormatRu32, 0, &value, 512));
	ASSERT_TRUE(b.copy(context, 512, &a, 0, 256));
	std::vector<uint8_t> out(1024);
	ASSERT_TRUE(b.get(context, 0, out.data(), 1024));
	// b holds second after the first copy; the clear writes the word over a[0..512), and the
	// second copy moves a[0..256) into b[512..768), so exactly those 256 bytes, 64 copies of the
	// word, differ from second.
	std::vector<uint8_t> expected = second;
	for(size_t i = 512; i < 768; i += 4) memcpy(&expected[i], &value, 4);
	EXPECT_EQ(out, expected);
	// the clear value of a two-channel 8-bit format repeats across the words
	uint8_t rg[2] = { 1, 2 };
	ASSERT_TRUE(a.clear(context, FormatRGu8, 0, rg, 16));
	ASSERT_TRUE(a.get(context, 0, out.data(), 16));
	const uint8_t repeated[16] = { 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2 };
	EXPECT_EQ(memcmp(out.data(), repeated, 16), 0);
}

TEST_F(VKBufferGpuTest, RefusesBadUsesWithTheirMessages) {
	static const struct {
		Buffer::Flags flags;
		Format format;
		const char *message;
	} creates[] = {
		{ Buffer::FlagRead | Buffer::FlagWrite, FormatUnknown, "Buffer::create(): can't create buffer with Read Write flags\n" },
		{ Buffer::FlagTexel, FormatDu16, "VKBuffer::create(): can't create Du16 texel buffer\n" },
	};
	for(const auto &c : creates) {
		LogCapture log;
		VKBuffer buffer(index);
		EXPECT_FALSE(buffer.create(c.flags, 64, c.format));
		EXPECT_FALSE(buffer.isCreated());
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
	}
	VKBuffer buffer(index), other(index);
	ASSERT_TRUE(buffer.create(Buffer::FlagStorage, 64));
	ASSERT_TRUE(other.create(Buffer::FlagStorage, 64));
	uint8_t data[64] = {};
	LogCapture log;
	// buffer lacks FlagSource, so get() refuses; in the calls below, bytes 60 to 68 run past the
	// 64-byte end so set() refuses, and other, the copy's source, lacks FlagSource so copy()
	// refuses.
	EXPECT_FALSE(buffer.get(context, 0, data, 64));
	EXPECT_TRUE(log.hasMessage("VKBuffer::get(): can't get non-source buffer\n"));
	EXPECT_FALSE(buffer.set(context, 60, data, 8));
	EXPECT_TRUE(log.hasMessage("VKBuffer::set(): can't set buffer\n"));
	EXPECT_FALSE(buffer.copy(context, 0, &other, 0, 8));
	EXPECT_TRUE(log.hasMessage("Buffer::copy(): can't copy non-source buffer\n"));
	EXPECT_EQ(buffer.map(context, 0, 8), nullptr);
	EXPECT_TRUE(log.hasMessage("VKBuffer::map(): can't map buffer\n"));
}

TEST_F(VKBufferGpuTest, TexelBufferHasAViewAndDeferredReleaseWaitsForTheFrame) {
	VKBuffer buffer(index);
	// 256 bytes of Rf32 hold exactly the 64 floats written below.
	ASSERT_TRUE(buffer.create(Buffer::FlagTexel | Buffer::FlagStorage, 256, FormatRf32));
	EXPECT_NE(buffer.getBufferView(), (VkBufferView)VK_NULL_HANDLE);
	float values[64];
	for(int i = 0; i < 64; i++) values[i] = (float)i;
	ASSERT_TRUE(buffer.set(context, 0, values, sizeof(values)));
	// isCreated() turns false at once, while the set() just recorded may still be pending;
	// finish() must still succeed afterwards.
	buffer.clear(context);
	EXPECT_FALSE(buffer.isCreated());
	ASSERT_TRUE(context->finish());
}
