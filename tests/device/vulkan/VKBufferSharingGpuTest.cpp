// Buffers whose memory reaches beyond one Vulkan object: exported descriptors, imported host blocks, device addresses,
// and the refusal of what the CPU driver lacks (sparse binding).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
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

class VKBufferSharingGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		if(HasFatalFailure()) return;
		context = offscreen->getContext();
		adapter = offscreen->getAdapter();
		index = adapter->index;
	}
	static std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
		std::vector<uint8_t> ret(size);
		for(size_t i = 0; i < size; i++) ret[i] = (uint8_t)((i * 37 + seed * 11 + (i >> 7)) & 0xff);
		return ret;
	}
	VKContext *context = nullptr;
	VKAdapter *adapter = nullptr;
	uint32_t index = 0;
};

} // namespace

TEST_F(VKBufferSharingGpuTest, InteropMemoryCrossesThroughItsDescriptor) {
	ASSERT_TRUE(adapter->KHR_external_memory_fd);
	VKBuffer exported(index);
	ASSERT_TRUE(exported.create(Buffer::FlagInterop | Buffer::FlagStorage | Buffer::FlagSource, 4096));
	EXPECT_GE(exported.getHandle(), 0);

	// a second context of its own imports the descriptor: what one writes, the other reads
	VKOffscreen other;
	ASSERT_TRUE(other.create());
	VKBuffer imported(index);
	ASSERT_TRUE(imported.create(&exported));
	EXPECT_EQ(imported.getSize(), exported.getSize());
	std::vector<uint8_t> data = pattern(4096, 1);
	ASSERT_TRUE(exported.set(context, 0, data.data(), data.size()));
	ASSERT_TRUE(context->finish());
	std::vector<uint8_t> out(4096);
	ASSERT_TRUE(imported.get(other.getContext(), 0, out.data(), out.size()));
	EXPECT_EQ(out, data);

	// the importer took a duplicate: the exporter's descriptor closes with it, the import lives on
	std::vector<uint8_t> again = pattern(1024, 2);
	ASSERT_TRUE(imported.set(other.getContext(), 512, again.data(), again.size()));
	ASSERT_TRUE(other.getContext()->finish());
	exported.clear();
	ASSERT_TRUE(imported.get(other.getContext(), 512, out.data(), again.size()));
	EXPECT_EQ(memcmp(out.data(), again.data(), again.size()), 0);
}

TEST_F(VKBufferSharingGpuTest, SharedHostBlockIsTheBuffersMemory) {
	ASSERT_TRUE(adapter->EXT_external_memory_host);
	VKBuffer shared(index);
	ASSERT_TRUE(shared.create(Buffer::FlagShared | Buffer::FlagWrite | Buffer::FlagSource | Buffer::FlagStorage, 1000));
	// a host-written shared buffer maps its host block, at the offset asked for
	uint8_t *host = (uint8_t*)shared.map(context, 0, 1000);
	ASSERT_NE(host, nullptr);
	EXPECT_EQ((uint8_t*)shared.map(context, 100, 16), host + 100);
	std::vector<uint8_t> data = pattern(1000, 3);
	memcpy(host, data.data(), data.size());

	// a GPU copy reads what the host wrote, and a second buffer on the same block sees it too
	VKBuffer device_local(index), view(index);
	ASSERT_TRUE(device_local.create(Buffer::FlagStorage | Buffer::FlagSource, 1000));
	ASSERT_TRUE(device_local.copy(context, 0, &shared, 0, 1000));
	std::vector<uint8_t> out(1000);
	ASSERT_TRUE(device_local.get(context, 0, out.data(), out.size()));
	EXPECT_EQ(out, data);
	ASSERT_TRUE(view.create(&shared));
	std::vector<uint8_t> seen(1000);
	ASSERT_TRUE(view.get(context, 0, seen.data(), seen.size()));
	EXPECT_EQ(seen, data);
	view.clear();

	// a GPU write lands in the host block
	uint32_t value = 0x5a5a5a5a;
	ASSERT_TRUE(shared.clear(context, FormatRu32, 0, &value, 64));
	ASSERT_TRUE(context->finish());
	for(uint32_t i = 0; i < 64; i++) ASSERT_EQ(host[i], 0x5a) << i;
}

TEST_F(VKBufferSharingGpuTest, SharedHostBlockOutlivesWorkInFlight) {
	// a copy out of a shared buffer is recorded, then the buffer is released with the frame still open: the block
	// must stay until the frame is done, however the freed memory is used meanwhile
	std::vector<uint8_t> data = pattern(4096, 4);
	VKBuffer dest(index);
	ASSERT_TRUE(dest.create(Buffer::FlagStorage | Buffer::FlagSource, 4096));
	{
		VKBuffer shared(index);
		ASSERT_TRUE(shared.create(Buffer::FlagShared | Buffer::FlagWrite | Buffer::FlagSource, 4096));
		uint8_t *host = (uint8_t*)shared.map(context, 0, 4096);
		ASSERT_NE(host, nullptr);
		memcpy(host, data.data(), 4096);
		ASSERT_TRUE(dest.copy(context, 0, &shared, 0, 4096));
		shared.clear(context);
	}
	std::vector<std::unique_ptr<uint8_t[]>> blocks;
	for(uint32_t i = 0; i < 256; i++) {
		blocks.emplace_back(new uint8_t[256]);
		memset(blocks.back().get(), 0xee, 256);
	}
	ASSERT_TRUE(context->finish());
	std::vector<uint8_t> out(4096);
	ASSERT_TRUE(dest.get(context, 0, out.data(), out.size()));
	EXPECT_EQ(out, data);
}

TEST_F(VKBufferSharingGpuTest, DeviceAddressesOfDistinctBuffers) {
	ASSERT_TRUE(adapter->KHR_buffer_device_address);
	VKBuffer a(index), b(index), plain(index);
	ASSERT_TRUE(a.create(Buffer::FlagAddress | Buffer::FlagStorage, 256));
	ASSERT_TRUE(b.create(Buffer::FlagAddress | Buffer::FlagStorage, 256));
	ASSERT_TRUE(plain.create(Buffer::FlagStorage, 256));
	EXPECT_NE(a.getAddress(), 0u);
	EXPECT_NE(b.getAddress(), 0u);
	// the two ranges do not overlap
	EXPECT_TRUE(a.getAddress() + 256 <= b.getAddress() || b.getAddress() + 256 <= a.getAddress());
	EXPECT_EQ(plain.getAddress(), 0u);
	a.clear();
	EXPECT_EQ(a.getAddress(), 0u);
}

TEST_F(VKBufferSharingGpuTest, RefusesWhatTheDeviceOrTheBufferLacks) {
	ASSERT_FALSE(adapter->getFeatures()->sparseBinding);
	{
		LogCapture log;
		VKBuffer sparse(index);
		EXPECT_FALSE(sparse.create(Buffer::FlagSparse | Buffer::FlagStorage, 65536));
		EXPECT_TRUE(log.hasMessage("VKBuffer::create(): sparse binding is not supported\n")) << log.text;
		EXPECT_TRUE(log.hasMessage("VKBuffer::create(): can't create 64.00 KB Sparse Storage buffer\n")) << log.text;
		EXPECT_FALSE(sparse.isCreated());
	}
	{
		// only Shared and Interop buffers can be shared, and only sparse ones bound page by page
		LogCapture log;
		VKBuffer plain(index), sharing(index);
		ASSERT_TRUE(plain.create(Buffer::FlagStorage, 256));
		EXPECT_FALSE(sharing.create(&plain));
		EXPECT_FALSE(sharing.isCreated());
		EXPECT_TRUE(log.hasMessage("Buffer::create(): buffer has no Shared or Interop flag\n")) << log.text;
		EXPECT_TRUE(log.hasMessage("VKBuffer::create(): can't init buffer\n")) << log.text;
		const uint64_t offsets[] = { 0 }, sizes[] = { 256 };
		EXPECT_FALSE(plain.bind(context, offsets, sizes, 1, true, VK_NULL_HANDLE));
		EXPECT_TRUE(log.hasMessage("Buffer::bind(): can't bind non-sparse buffer\n")) << log.text;
		EXPECT_TRUE(log.hasMessage("VKBuffer::bind(): can't bind buffer\n")) << log.text;
	}
}

TEST_F(VKBufferSharingGpuTest, SharerKeepsTheHostBlockWhenTheOwnerGoesFirst) {
	ASSERT_TRUE(adapter->EXT_external_memory_host);
	// the owner is cleared at once, or with the frame; either way the sharer's memory still reads the block
	for(bool deferred : { false, true }) {
		SCOPED_TRACE(deferred ? "cleared with the frame" : "cleared at once");
		std::vector<uint8_t> data = pattern(4096, deferred ? 6 : 5);
		VKBuffer sharer(index), dest(index);
		{
			VKBuffer owner(index);
			ASSERT_TRUE(owner.create(Buffer::FlagShared | Buffer::FlagWrite | Buffer::FlagSource | Buffer::FlagStorage, 4096));
			uint8_t *host = (uint8_t*)owner.map(context, 0, 4096);
			ASSERT_NE(host, nullptr);
			memcpy(host, data.data(), data.size());
			ASSERT_TRUE(sharer.create(&owner));
			if(deferred) owner.clear(context);
			else owner.clear();
			ASSERT_TRUE(context->finish());
		}
		// what the freed block's room would be reused for, had it been freed
		std::vector<std::unique_ptr<uint8_t[]>> blocks;
		for(uint32_t i = 0; i < 64; i++) {
			blocks.emplace_back(new uint8_t[8192]);
			memset(blocks.back().get(), 0xee, 8192);
		}

		// the sharer reads, writes and is copied from on the GPU, then goes too
		std::vector<uint8_t> out(4096);
		ASSERT_TRUE(sharer.get(context, 0, out.data(), out.size()));
		EXPECT_EQ(out, data);
		std::vector<uint8_t> again = pattern(1024, 7);
		ASSERT_TRUE(sharer.set(context, 1024, again.data(), again.size()));
		memcpy(data.data() + 1024, again.data(), again.size());
		ASSERT_TRUE(dest.create(Buffer::FlagStorage | Buffer::FlagSource, 4096));
		ASSERT_TRUE(dest.copy(context, 0, &sharer, 0, 4096));
		ASSERT_TRUE(dest.get(context, 0, out.data(), out.size()));
		EXPECT_EQ(out, data);
		if(deferred) sharer.clear(context);
		else sharer.clear();
		ASSERT_TRUE(context->finish());
		EXPECT_FALSE(sharer.isCreated());
	}
}
