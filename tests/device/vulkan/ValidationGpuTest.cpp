// The harness must see the layer's messages, or every other GPU test would pass on silence.
#include <gtest/gtest.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::takeValidationMessages;

namespace {

// a device-local buffer of the offscreen's adapter
struct TestBuffer {
	// Creates the buffer and binds memory from the adapter's allocator. A failed step is a
	// non-fatal expectation, so the test goes on and reports later failures too. The buffer has
	// both transfer usages because fills and copies write to it and a copy reads from it.
	TestBuffer(VKAdapter *adapter, uint64_t size) : adapter(adapter) {
		VkBufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
		info.size = size;
		info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
		info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		EXPECT_FALSE(VK::error(vkCreateBuffer(adapter->device, &info, nullptr, &buffer)));
		VkMemoryRequirements requirements;
		vkGetBufferMemoryRequirements(adapter->device, buffer, &requirements);
		memory = adapter->allocateMemory(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		EXPECT_FALSE(memory.empty());
		EXPECT_FALSE(VK::error(vkBindBufferMemory(adapter->device, buffer, memory.memory, memory.offset)));
	}
	// Destroys the buffer before returning its memory to the adapter. The tests call finish before
	// a TestBuffer leaves scope, so no recorded command still refers to the buffer.
	~TestBuffer() {
		vkDestroyBuffer(adapter->device, buffer, nullptr);
		adapter->freeMemory(memory);
	}
	VKAdapter *adapter;
	VkBuffer buffer = VK_NULL_HANDLE;
	VK::MemoryPtr memory;
};

class ValidationGpuTest : public OffscreenGpuTest {
protected:
	// If the base SetUp fails fatally, context and adapter stay null. Google Test then skips the
	// test body, so no test dereferences them.
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		if(HasFatalFailure()) return;
		context = offscreen->getContext();
		adapter = offscreen->getAdapter();
	}
	VKContext *context = nullptr;
	VKAdapter *adapter = nullptr;
};

} // namespace

TEST_F(ValidationGpuTest, CatchesInvalidBarrier) {
	// a shader write can't happen at the top of the pipe
	VkMemoryBarrier barrier;
	VK::barrier(barrier, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
	adapter->vkCmdPipelineBarrier(context->getCommand(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
	// The barrier is only recorded, so finish submits it. Messages are taken only after that. A
	// failed check prints every collected message.
	EXPECT_TRUE(context->finish());
	std::string messages = takeValidationMessages();
	EXPECT_NE(messages.find("srcAccessMask"), std::string::npos) << messages;
}

TEST_F(ValidationGpuTest, CatchesWriteAfterWriteHazard) {
	{
		// The inner scope runs the buffer's destructor after finish and before the messages are
		// taken. The two fills write the same 4096 bytes with no barrier between them, which is
		// the hazard the test expects to be reported.
		TestBuffer buffer(adapter, 4096);
		adapter->vkCmdFillBuffer(context->getCommand(), buffer.buffer, 0, 4096, 1);
		adapter->vkCmdFillBuffer(context->getCommand(), buffer.buffer, 0, 4096, 2);
		EXPECT_TRUE(context->finish());
	}
	std::string messages = takeValidationMessages();
	EXPECT_NE(messages.find("SYNC-HAZARD-WRITE-AFTER-WRITE"), std::string::npos) << messages;
}

// Uses the same two fills, now with a buffer barrier between the two writes. The test checks that
// the later fill wins: 4096 bytes are 1024 words, so words[0] and words[1023] must both read 2.
TEST_F(ValidationGpuTest, ContextBarrierClearsHazard) {
	TestBuffer buffer(adapter, 4096);
	adapter->vkCmdFillBuffer(context->getCommand(), buffer.buffer, 0, 4096, 1);
	context->barrier(buffer.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT, 0, 4096);
	adapter->vkCmdFillBuffer(context->getCommand(), buffer.buffer, 0, 4096, 2);
	// Orders the second fill's write before the copy's read.
	context->barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
	// download.data is the pointer the results are read through. If it is null, the test stops
	// here rather than reading through it.
	VK::BufferPtr download = context->getDownloadBuffer(16, 4096);
	ASSERT_NE(download.data, nullptr);
	VkBufferCopy region = { 0, download.offset, 4096 };
	adapter->vkCmdCopyBuffer(context->getCommand(), buffer.buffer, download.buffer, 1, &region);
	// Makes the copy's write visible to the host, because the words are read on the CPU after
	// finish returns.
	context->barrier(VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
	EXPECT_TRUE(context->finish(true, true));
	const uint32_t *words = (const uint32_t*)download.data;
	EXPECT_EQ(words[0], 2u);
	EXPECT_EQ(words[1023], 2u);
}
