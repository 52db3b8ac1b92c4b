/*
 * GPU tests for the Vulkan context's per-frame resources: upload and download arenas, command
 * buffer batches, frame flipping, deferred release of images and memory, query pools and
 * descriptor pools. Each test runs on an offscreen adapter from OffscreenGpuTest. The fixture
 * builds a Context with three frames on the adapter's graphics queue and deletes it in TearDown.
 * Context only brings members of VKContext into view, so tests can check free lists and the
 * current frame directly. Most tests record through getCommand(), then call flush(), finish() or
 * flip() and check what each frame kept or gave back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::LogCapture;

namespace {

// kept as uint64_t so products such as 200 * MiB are computed in 64 bits and compare directly with
// the 64-bit capacities
const uint64_t MiB = 1024 * 1024;

// a context whose arenas and frames the tests can look at
struct Context : VKContext {
	using VKContext::VKContext;
	using VKContext::frames;
	using VKContext::upload_buffers;
	using VKContext::upload_buffer;
	using VKContext::download_buffers;
	using VKContext::download_buffer;
	using VKContext::timestamp_queries;
	using VKContext::occlusion_queries;
	// the frame being recorded; its lists hold the arenas, queries and pools handed out to it
	Frame *current() const { return frame; }
};

class VKContextGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		// a fatal failure in the base SetUp leaves context null, and TearDown's delete of a null
		// pointer does nothing
		if(HasFatalFailure()) return;
		adapter = offscreen->getAdapter();
		context = new Context(adapter, adapter->graphics_family, adapter->graphics_index);
		// three frames give the flip tests a ring of indices 0, 1 and 2; ASSERT stops the test
		// body if create fails
		ASSERT_TRUE(context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 3));
	}
	void TearDown() override {
		delete context;
		OffscreenGpuTest::TearDown();
	}
	VKAdapter *adapter = nullptr;
	Context *context = nullptr;
};

} // namespace

// three free 32 MiB arenas exist before any request; the first request moves one into the frame,
// and with alignment 256 the 10-byte slice a at offset 0 pushes b to offset 256 in the same mapped
// arena
TEST_F(VKContextGpuTest, UploadArenasGrowByRequest) {
	ASSERT_EQ(context->upload_buffers.size(), 3u);
	for(VKContext::Buffer *buffer : context->upload_buffers) EXPECT_EQ(buffer->capacity, 32 * MiB);
	// a fresh context records into one command buffer
	EXPECT_EQ(context->getNumCommands(), 1u);

	// two small requests in a fresh arena
	VK::BufferPtr a = context->getUploadBuffer(256, 10);
	VK::BufferPtr b = context->getUploadBuffer(256, 10);
	EXPECT_EQ(a.offset, 0u);
	// the first slice reports 32 MiB, the whole arena from offset 0, not the 10 bytes asked for
	EXPECT_EQ(a.size, 32 * MiB);
	EXPECT_EQ(b.offset, 256u);
	EXPECT_EQ(b.buffer, a.buffer);
	EXPECT_EQ((uint8_t*)b.data - (uint8_t*)a.data, 256);
	EXPECT_EQ(context->upload_buffers.size(), 2u);
	EXPECT_EQ(context->current()->upload_buffers.size(), 1u);

	// a request that fits no arena makes one of four times its size, capped unless larger itself
	static const struct {
		uint64_t size;
		uint64_t capacity;
	} cases[] = {
		{ 1 * MiB, 32 * MiB },
		{ 100 * MiB, 128 * MiB },
		{ 200 * MiB, 200 * MiB },
	};
	// 1 MiB fits the 32 MiB arena already in use; 100 MiB needs 400 MiB, capped to 128 MiB; 200
	// MiB would be 800 MiB, but the cap is below the request, so the arena is exactly 200 MiB
	for(const auto &c : cases) {
		VK::BufferPtr ptr = context->getUploadBuffer(16, c.size);
		ASSERT_NE(ptr.data, nullptr);
		// upload_buffer is the arena the last request came from, so its capacity shows which case
		// was taken
		EXPECT_EQ(context->upload_buffer->capacity, c.capacity) << c.size;
	}
	// the 1 MiB request fitted in the current reserved arena
	EXPECT_EQ(context->current()->upload_buffers.size(), 3u);

	// at the end of the frame's next round the arenas go back to the free list
	EXPECT_TRUE(context->finish());
	// the frame's three arenas (32, 128 and 200 MiB) join the two still free: 2 + 3 = 5
	EXPECT_EQ(context->upload_buffers.size(), 5u);
	EXPECT_EQ(context->upload_buffer, nullptr);
	// returned arenas come back empty
	for(VKContext::Buffer *buffer : context->upload_buffers) EXPECT_EQ(buffer->used, 0u);
}

// no download arenas exist up front; the 1 MiB request gets an 8 MiB arena and the 20 MiB one a 64
// MiB arena, smaller bounds than the upload arenas' 32 and 128 MiB
TEST_F(VKContextGpuTest, DownloadArenasGrowByRequest) {
	EXPECT_TRUE(context->download_buffers.empty());
	VK::BufferPtr a = context->getDownloadBuffer(16, 1 * MiB);
	ASSERT_NE(a.data, nullptr);
	EXPECT_EQ(context->download_buffer->capacity, 8 * MiB);
	VK::BufferPtr b = context->getDownloadBuffer(16, 20 * MiB);
	ASSERT_NE(b.data, nullptr);
	EXPECT_EQ(context->download_buffer->capacity, 64 * MiB);
	EXPECT_TRUE(context->reserveDownloadBuffers(0));
	// two arenas of at least 8 MiB are in use, so the reserve makes three free ones
	EXPECT_EQ(context->download_buffers.size(), 3u);
}

TEST_F(VKContextGpuTest, TransferBuffersCopyData) {
	std::vector<uint32_t> data(100000);
	// the wrapping multiply makes neighbouring words differ, so a shifted or partial copy fails
	// the memcmp; 100000 words are 400000 bytes
	for(size_t i = 0; i < data.size(); i++) data[i] = (uint32_t)(i * 2654435761u);
	uint64_t size = data.size() * 4;
	// the third argument fills the upload slice from the host vector
	VK::BufferPtr upload = context->getUploadBuffer(256, size, data.data());
	VK::BufferPtr download = context->getDownloadBuffer(256, size);
	ASSERT_NE(upload.data, nullptr);
	ASSERT_NE(download.data, nullptr);
	VkBufferCopy region = { upload.offset, download.offset, size };
	adapter->vkCmdCopyBuffer(context->getCommand(), upload.buffer, download.buffer, 1, &region);
	// the transfer write must be visible to host reads, and finish must complete the GPU work,
	// before the memcmp reads the mapped download slice
	context->barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
	ASSERT_TRUE(context->finish());
	EXPECT_EQ(memcmp(download.data, data.data(), size), 0);
}

TEST_F(VKContextGpuTest, FlushPastTheLastCommandBufferKeepsEveryBatch) {
	// each batch writes its number into its own word; more batches than the frame has command buffers
	const uint32_t batches = 2 * VKContext::NumCommands + 3;
	VK::BufferPtr download = context->getDownloadBuffer(256, batches * 4);
	ASSERT_NE(download.data, nullptr);
	// zeroed so a lost batch shows as 0; each batch writes i + 1, which is never 0
	memset(download.data, 0, batches * 4);
	for(uint32_t i = 0; i < batches; i++) {
		adapter->vkCmdFillBuffer(context->getCommand(), download.buffer, download.offset + i * 4, 4, i + 1);
		EXPECT_TRUE(context->flush());
		// the first flush leaves the frame with two command buffers
		if(i == 0) EXPECT_EQ(context->getNumCommands(), 2u);
	}
	context->barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
	ASSERT_TRUE(context->finish());
	const uint32_t *words = (const uint32_t*)download.data;
	for(uint32_t i = 0; i < batches; i++) EXPECT_EQ(words[i], i + 1) << i;
}

// with three frames flip moves 0→1→2→0; after the third flip frame 0 reads unsubmitted while frame
// 1 stays submitted, and the fourth flip does the same for frame 1 while frame 2 stays submitted
TEST_F(VKContextGpuTest, FlipWaitsForTheFrameThatComesBack) {
	auto submitted = [&](uint32_t i) { return context->frames[i]->submitted; };
	EXPECT_TRUE(context->flip());
	EXPECT_TRUE(context->flip());
	EXPECT_EQ(context->getFrameIndex(), 2u);
	EXPECT_TRUE(submitted(0));
	EXPECT_TRUE(submitted(1));
	EXPECT_TRUE(context->flip());
	EXPECT_EQ(context->getFrameIndex(), 0u);
	EXPECT_FALSE(submitted(0));
	EXPECT_TRUE(submitted(1));
	EXPECT_TRUE(context->flip());
	EXPECT_FALSE(submitted(1));
	EXPECT_TRUE(submitted(2));
	// finishing twice without queries submits an empty buffer the second time
	EXPECT_TRUE(context->finish(true, false));
	EXPECT_TRUE(context->finish(true, false));
}

// released objects are parked in frame 0, the frame that used them, and are only destroyed when
// frame 0 comes round again on the third flip
TEST_F(VKContextGpuTest, ReleasedObjectsLiveUntilTheirFrameIsReset) {
	VkImageCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
	info.imageType = VK_IMAGE_TYPE_2D;
	info.format = VK_FORMAT_R8G8B8A8_UNORM;
	info.extent = { 4, 4, 1 };
	info.mipLevels = 1;
	info.arrayLayers = 1;
	info.samples = VK_SAMPLE_COUNT_1_BIT;
	info.tiling = VK_IMAGE_TILING_OPTIMAL;
	info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
	info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImage image = VK_NULL_HANDLE;
	ASSERT_FALSE(VK::error(vkCreateImage(adapter->device, &info, nullptr, &image)));
	VkMemoryRequirements requirements;
	vkGetImageMemoryRequirements(adapter->device, image, &requirements);
	VK::MemoryPtr memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	ASSERT_FALSE(VK::error(vkBindImageMemory(adapter->device, image, memory.memory, memory.offset)));
	// the GPU uses the image in frame 0
	context->barrier(image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
	VkClearColorValue color = {};
	VkImageSubresourceRange range = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
	adapter->vkCmdClearColorImage(context->getCommand(), image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);

	context->releaseImage(image);
	context->releaseMemory(memory);
	// releaseMemory takes the MemoryPtr by reference and leaves it empty, so the second call gets
	// an empty one
	EXPECT_TRUE(memory.empty());
	// nothing is there to release
	context->releaseImage(VK_NULL_HANDLE);
	context->releaseMemory(memory);
	VKContext::Frame *frame = context->frames[0];
	// the null image and empty memory added no entries
	EXPECT_EQ(frame->images.size(), 1u);
	EXPECT_EQ(frame->memories.size(), 1u);
	EXPECT_TRUE(context->flip());
	EXPECT_TRUE(context->flip());
	EXPECT_EQ(frame->images.size(), 1u);
	// after two flips frame 0 has not come round, so its allocation is still counted in
	// small_heaps[0]'s pool
	EXPECT_EQ(adapter->small_heaps[0].current->pool.getNumAllocations(), 1u);
	EXPECT_TRUE(context->flip());
	// the third flip returns to frame 0; its image is destroyed and the memory freed
	EXPECT_EQ(frame->images.size(), 0u);
	EXPECT_EQ(frame->memories.size(), 0u);
	EXPECT_EQ(adapter->small_heaps[0].current->pool.getNumAllocations(), 0u);
}

TEST_F(VKContextGpuTest, QueryPoolsResetWhereTheFrameStarts) {
	VK::QueryPtr first = context->getTimestampQuery(8);
	ASSERT_NE(first.pool, VK_NULL_HANDLE);
	EXPECT_EQ(first.first, 0u);
	// the pool is new in this frame, so no frame reset has covered its queries
	EXPECT_FALSE(first.reset);
	ASSERT_EQ(context->current()->timestamp_queries.size(), 1u);
	EXPECT_EQ(context->current()->timestamp_queries[0]->capacity, 1024u);
	// the frame's reset clears the used queries and 32 more
	ASSERT_TRUE(context->finish());
	ASSERT_EQ(context->timestamp_queries.size(), 1u);
	// 8 queries used + 32 = 40
	EXPECT_EQ(context->timestamp_queries[0]->reset_limit, 40u);
	VK::QueryPtr a = context->getTimestampQuery(8);
	VK::QueryPtr b = context->getTimestampQuery(32);
	VK::QueryPtr c = context->getTimestampQuery(1);
	EXPECT_EQ(a.pool, first.pool);
	EXPECT_EQ(b.first, 8u);
	EXPECT_TRUE(a.reset);
	EXPECT_TRUE(b.reset);
	// a covers 0..7 and b 8..39, both inside the reset range; c starts at 40, the limit, so reset
	// is false
	EXPECT_FALSE(c.reset);
	adapter->vkCmdWriteTimestamp(context->getCommand(), VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, a.pool, a.first);
	ASSERT_TRUE(context->finish());
	uint64_t time = 0;
	// the wait flag blocks until the timestamp is written; a non-zero value shows the GPU wrote it
	EXPECT_FALSE(VK::error(vkGetQueryPoolResults(adapter->device, a.pool, a.first, 1, 8, &time, 8, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT)));
	EXPECT_NE(time, 0u);

	VK::QueryPtr large = context->getOcclusionQuery(2000);
	ASSERT_NE(large.pool, VK_NULL_HANDLE);
	// 2000 is above the 1024 default, and the pool is sized exactly to the request
	EXPECT_EQ(context->current()->occlusion_queries[0]->capacity, 2000u);
	EXPECT_TRUE(context->reserveOcclusionQueries(10));
	EXPECT_EQ(context->occlusion_queries.size(), 3u);
}

TEST_F(VKContextGpuTest, DescriptorSetsComeFromFramePools) {
	VkDescriptorSetLayoutBinding binding = { 0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr };
	VkDescriptorSetLayoutCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
	info.bindingCount = 1;
	info.pBindings = &binding;
	VkDescriptorSetLayout layout = VK_NULL_HANDLE;
	ASSERT_FALSE(VK::error(vkCreateDescriptorSetLayout(adapter->device, &info, nullptr, &layout)));
	EXPECT_NE(context->allocateDescriptor(layout), VK_NULL_HANDLE);
	VkDescriptorPool first = context->getDescriptorPool();
	// passing true returns a pool other than the current one, and it joins the frame's list
	VkDescriptorPool second = context->getDescriptorPool(true);
	EXPECT_NE(second, first);
	EXPECT_NE(context->allocateDescriptor(layout), VK_NULL_HANDLE);
	EXPECT_EQ(context->current()->descriptor_pools.size(), 2u);
	ASSERT_TRUE(context->finish());
	// the reset starts again at the first pool
	EXPECT_EQ(context->getDescriptorPool(), first);
	// the layout was made by the test, so the test destroys it
	vkDestroyDescriptorSetLayout(adapter->device, layout, nullptr);
}

TEST_F(VKContextGpuTest, ExecuteTakesOnlySecondaryCommands) {
	LogCapture log;
	// the offscreen device's context is not a secondary one, so execute fails and logs this error
	EXPECT_FALSE(context->execute(offscreen->getContext()));
	EXPECT_EQ(log.textAt(Log::Error), "VKContext::execute(): can't end command buffer\n");
	// a failing create leaves the context with no frames, even though SetUp built three
	EXPECT_FALSE(context->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, 0));
	EXPECT_EQ(context->getNumFrames(), 0u);
}
