/*
 * Checks how the Vulkan adapter places device memory. Small device-local requests are carved from
 * shared small-heap blocks and larger ones from large-heap blocks, while the largest and
 * host-visible ones get a dedicated allocation. Each test allocates through allocateMemory and
 * then inspects the adapter's small_heaps, large_heaps and pools directly. The fixture's
 * requirements helper keeps every request on memory type 0, so only index 0 of those arrays is
 * looked at. Heap blocks stay cached after freeMemory(ptr) until the no-argument freeMemory() or a
 * heap release gives them back.
 */
#include <gtest/gtest.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::OffscreenGpuTest;
using VelkTest::LogCapture;

namespace {

class VKMemoryGpuTest : public OffscreenGpuTest {
protected:
	void SetUp() override {
		OffscreenGpuTest::SetUp();
		// A failed base setup returns here, so offscreen->getAdapter() is never reached after a
		// fatal failure.
		if(HasFatalFailure()) return;
		adapter = offscreen->getAdapter();
	}
	VkMemoryRequirements requirements(uint64_t size, uint64_t alignment = 256) const {
		// A memoryTypeBits of 1 allows only memory type 0, which is why every case below expects
		// ptr.type to be 0.
		return VkMemoryRequirements { size, alignment, 1u };
	}
	VKAdapter *adapter = nullptr;
};

} // namespace

TEST_F(VKMemoryGpuTest, RoutesRequestsBySizeAndFlags) {
	static const struct {
		uint64_t size;
		uint32_t flags;
		int where;	// 0 small heap, 1 large heap, 2 dedicated
	} cases[] = {
		{ 0x10000, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0 },
		{ 0x10001, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 1 },
		{ 0x1000000, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 1 },
		{ 0x1000001, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 2 },
		{ 256, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT, 2 },
	};
	// These are the boundaries as the table sets them. 0x10000 bytes still goes to the small heap
	// and one byte more goes to the large heap. 0x1000000 is the largest large-heap request, and
	// one byte more becomes dedicated. Host-visible memory is dedicated even at 256 bytes.
	for(const auto &c : cases) {
		VK::MemoryPtr ptr = adapter->allocateMemory(requirements(c.size), c.flags);
		ASSERT_FALSE(ptr.empty()) << c.size;
		EXPECT_EQ(ptr.size, c.size);
		EXPECT_EQ(ptr.type, 0u);
		EXPECT_EQ(ptr.adapter, adapter->index);
		// The pool flag marks a dedicated allocation, whose offset the test expects to be 0.
		EXPECT_EQ(ptr.pool, c.where == 2);
		EXPECT_EQ(adapter->small_heaps[0].heaps.size(), c.where == 0 ? 1u : 0u) << c.size;
		EXPECT_EQ(adapter->large_heaps[0].heaps.size(), c.where == 1 ? 1u : 0u) << c.size;
		EXPECT_EQ(adapter->pools[0].allocations.size(), c.where == 2 ? 1u : 0u) << c.size;
		if(c.where == 2) EXPECT_EQ(ptr.offset, 0u);
		// Freeing clears the pointer and drops a dedicated allocation at once, while a heap block
		// stays listed until the next step.
		EXPECT_TRUE(adapter->freeMemory(ptr));
		EXPECT_TRUE(ptr.empty());
		EXPECT_EQ(adapter->pools[0].allocations.size(), 0u);
		// blocks go back to the driver only when asked
		adapter->freeMemory();
		EXPECT_EQ(adapter->small_heaps[0].heaps.size() + adapter->large_heaps[0].heaps.size(), 0u);
	}
}

TEST_F(VKMemoryGpuTest, SubAllocationsShareBlocksWithRoundedRanges) {
	VK::MemoryPtr a = adapter->allocateMemory(requirements(100), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	VK::MemoryPtr b = adapter->allocateMemory(requirements(100), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	ASSERT_FALSE(a.empty());
	ASSERT_FALSE(b.empty());
	// Both 100-byte requests fit in the same 16 MiB small-heap block, so they share one
	// VkDeviceMemory.
	EXPECT_EQ(a.memory, b.memory);
	EXPECT_EQ(a.offset, 0u);
	// Offsets follow the 256-byte alignment, so a uses bytes 0 to 100 and b starts at 256.
	EXPECT_EQ(b.offset, 256u);
	EXPECT_EQ(a.size, 100u);
	const VKAdapter::HeapMemory::Heap *heap = adapter->small_heaps[0].current;
	ASSERT_NE(heap, nullptr);
	// The block records a's range as 256 bytes, the size rounded up to the alignment, so two
	// requests count 512 allocated bytes.
	EXPECT_EQ(heap->pool.getAllocatedBlocks().find(0)->value, 256u);
	EXPECT_EQ(heap->pool.getAllocatedBytes(), 512u);
	// the block is 16 MiB
	EXPECT_EQ(heap->pool.getAllocatedBytes() + heap->pool.getFreeBlocks().find(512)->value, 0x1000000u);
	EXPECT_TRUE(adapter->freeMemory(a));
	// a second free sees an empty pointer
	EXPECT_TRUE(adapter->freeMemory(a));
	EXPECT_TRUE(adapter->freeMemory(b));
	EXPECT_EQ(heap->pool.getNumAllocations(), 0u);
}

TEST_F(VKMemoryGpuTest, SmallMemoryHeapGivesSmallerBlocks) {
	VkDeviceSize &heap_size = adapter->properties->memory.memoryProperties.memoryHeaps[0].size;
	VkDeviceSize old_size = heap_size;
	// Shrinking heap 0 to 8 MiB limits the block the adapter makes. The real size is put back
	// before any ASSERT can end the test early.
	heap_size = 0x800000;
	VK::MemoryPtr ptr = adapter->allocateMemory(requirements(0x100000), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	heap_size = old_size;
	ASSERT_FALSE(ptr.empty());
	const VKAdapter::HeapMemory::Heap *heap = adapter->large_heaps[0].current;
	ASSERT_NE(heap, nullptr);
	// 0x100000 allocated plus the free range starting at 0x100000 equals 0x800000, the shrunk heap
	// size rather than 16 MiB.
	EXPECT_EQ(heap->pool.getAllocatedBytes() + heap->pool.getFreeBlocks().find(0x100000)->value, 0x800000u);
	EXPECT_TRUE(adapter->freeMemory(ptr));
}

TEST_F(VKMemoryGpuTest, RefusesWhatItCantServe) {
	{
		LogCapture log;
		// A memoryTypeBits of 0 leaves no type to choose, so getMemoryIndex returns ~0u and logs
		// the type mask and the flags.
		EXPECT_EQ(adapter->getMemoryIndex(VkMemoryRequirements { 1024, 16, 0 }, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), ~0u);
		EXPECT_EQ(log.textAt(Log::Error), "VKAdapter::getMemoryIndex(): can't get 0x0 0x1 memory\n");
	}
	{
		LogCapture log;
		VK::MemoryPtr ptr = adapter->allocateMemory(VkMemoryRequirements { 1024, 16, 0 }, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
		EXPECT_TRUE(ptr.empty());
		// allocateMemory first logs the getMemoryIndex error and then its own, with the 1024-byte
		// size printed as 1.00 KB.
		EXPECT_EQ(log.textAt(Log::Error), "VKAdapter::getMemoryIndex(): can't get 0x0 0x1 memory\nVKAdapter::allocateMemory(): can't allocate 1.00 KB\n");
	}
	// These two results depend on the memory types of the driver in use.
	EXPECT_TRUE(adapter->hasMemoryType(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT));
	EXPECT_FALSE(adapter->hasMemoryType(VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT));

	VK::MemoryPtr ptr = adapter->allocateMemory(requirements(64), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	VK::MemoryPtr foreign = ptr;
	// Because index 5 is not this adapter's, freeMemory refuses the pointer, logs the index and
	// leaves the pointer as it was.
	foreign.adapter = 5;
	{
		LogCapture log;
		EXPECT_FALSE(adapter->freeMemory(foreign));
		EXPECT_EQ(log.textAt(Log::Error), "VKAdapter::freeMemory(): invalid adapter index 5\n");
		EXPECT_FALSE(foreign.empty());
	}
	{
		// a range the block doesn't know is reported and ignored
		LogCapture log;
		VK::MemoryPtr unknown = ptr;
		unknown.memory = (VkDeviceMemory)(uintptr_t)0x10;
		EXPECT_TRUE(adapter->freeMemory(unknown));
		EXPECT_EQ(log.textAt(Log::Error), "VKAdapter::HeapMemory::free(): can't free memory\n");
	}
	// The real pointer was never cleared by the failed frees of its copies, so it frees normally.
	EXPECT_TRUE(adapter->freeMemory(ptr));
}

TEST_F(VKMemoryGpuTest, ReleaseReportsLeftAllocations) {
	VK::MemoryPtr ptr = adapter->allocateMemory(requirements(64), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
	ASSERT_FALSE(ptr.empty());
	LogCapture log;
	// release on small_heaps[0] drops every block and warns with the number of ranges still
	// allocated, labelled with the given name.
	adapter->small_heaps[0].release("small");
	EXPECT_EQ(log.textAt(Log::Warning), "VKAdapter::HeapMemory::release(): 1 unreleased small allocations\n");
	EXPECT_EQ(adapter->small_heaps[0].heaps.size(), 0u);
	// the block was dropped without freeing; give its memory back so that the device closes clean
	vkFreeMemory(adapter->device, ptr.memory, nullptr);
}
