/*
 * Suballocates Vulkan device memory for an adapter. allocateMemory() picks a memory type from the
 * requirements and flags. Small device-local requests go to small_heaps, mid-size ones to
 * large_heaps, and everything else, including any request with a pNext chain, goes to pools, which
 * make one device allocation per request. A HeapMemory grows a list of fixed-size Heap blocks,
 * each with its own offset pool, keyed by the block's VkDeviceMemory so that free() can find it
 * again. freeMemory(ptr) routes back using the pool flag and size stored in the MemoryPtr, and
 * freeMemory() later returns empty blocks to the device.
 */
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"

namespace Velk {

namespace {

// holds a spin-lock word for one scope
class SpinLock {
public:
	// Spins with acquire ordering until it swaps 0 for 1. compare_exchange_weak overwrites
	// expected on failure, so expected is reset to 0 before each retry.
	explicit SpinLock(std::atomic<uint32_t> &word) : word(word) {
		uint32_t expected = 0;
		while(!word.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
	}
	// Release ordering publishes the writes made under the lock before another thread can take it.
	~SpinLock() {
		uint32_t expected = 1;
		word.compare_exchange_strong(expected, 0, std::memory_order_release);
	}
	SpinLock(const SpinLock&) = delete;
	SpinLock &operator=(const SpinLock&) = delete;

private:
	std::atomic<uint32_t> &word;
};

} // namespace

// Rounds value up to a multiple of alignment. Alignments 0 and 1 leave it unchanged, and a power
// of two uses the mask: 100 by 64 gives 163 & ~63 = 128. Any other alignment divides: 100 by 48
// gives 147 / 48 * 48 = 144.
static uint64_t round_up(uint64_t value, uint64_t alignment) {
	if(alignment <= 1) return value;
	if((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
	return (value + alignment - 1) / alignment * alignment;
}

// the size of the memory heap behind a memory type
static uint64_t get_heap_size(const VKAdapter *adapter, uint32_t type) {
	const VkPhysicalDeviceMemoryProperties *memory = adapter->getMemory();
	// An out-of-range type or heap index gives 0, which both callers treat as a failed allocation.
	if(type >= memory->memoryTypeCount) return 0;
	uint32_t heap = memory->memoryTypes[type].heapIndex;
	if(heap >= memory->memoryHeapCount) return 0;
	return memory->memoryHeaps[heap].size;
}

/*
 * VKAdapter::HeapMemory::Heap
 */
bool VKAdapter::HeapMemory::Heap::create(VKAdapter *adapter, uint32_t block_size, uint32_t type) {
	// A block is block_size bytes but never more than the whole heap, so a heap smaller than
	// block_size gets one block that spans all of it.
	uint64_t size = get_heap_size(adapter, type);
	if(size > block_size) size = block_size;
	VkMemoryAllocateInfo allocate_info = {};
	allocate_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	allocate_info.allocationSize = size;
	allocate_info.memoryTypeIndex = type;
	// Memory is reset to null on failure so that release() skips vkFreeMemory for this block.
	if(size == 0 || VK::error(vkAllocateMemory(adapter->device, &allocate_info, nullptr, &memory))) {
		Log::printf(Log::Error, "VKAdapter::HeapMemory::Heap::create(): can't allocate %s\n", String::fromBytes(size, 2).get());
		memory = VK_NULL_HANDLE;
		return false;
	}
	// The offset pool covers the block's bytes; the size fits 32 bits because it was capped by the
	// uint32_t block_size.
	pool.init((uint32_t)size);
	return true;
}

bool VKAdapter::HeapMemory::Heap::allocate(uint32_t alignment, uint32_t size, VK::MemoryPtr &ptr) {
	// The request is rounded to its alignment before it reaches the pool. A rounded size past 32
	// bits can't fit any block and fails here.
	uint64_t rounded = round_up(size, alignment);
	if(rounded > 0xffffffffu) return false;
	uint32_t offset = pool.allocate(alignment, (uint32_t)rounded);
	// ~0u from the pool means this block has no room, and the caller moves on to another block.
	if(offset == ~0u) return false;
	ptr.memory = memory;
	ptr.offset = offset;
	// ptr.size keeps the requested size, not the rounded one; VKAdapter::freeMemory compares it
	// with the small and large limits to find this heap set again.
	ptr.size = size;
	ptr.pool = false;
	return true;
}

bool VKAdapter::HeapMemory::Heap::free(const VK::MemoryPtr &ptr) {
	// A pointer into another block's memory is refused, so the caller learns it has the wrong
	// block.
	if(ptr.memory != memory) return false;
	// The pool frees by offset alone; the size is not needed.
	pool.free((uint32_t)ptr.offset);
	return true;
}

// Frees the device memory only when create() succeeded, then shuts the offset pool down.
void VKAdapter::HeapMemory::Heap::release(VkDevice device) {
	if(memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
	memory = VK_NULL_HANDLE;
	pool.shutdown();
}

/*
 * VKAdapter::HeapMemory
 */
VKAdapter::HeapMemory::~HeapMemory() {
	// Every Heap in the map is owned here and deleted with it.
	for(auto &it : heaps) delete it.value;
	heaps.release();
}

// Only records the block size and memory type; no memory is allocated until the first allocate().
void VKAdapter::HeapMemory::create(uint32_t size, uint32_t index) {
	block_size = size;
	type = index;
}

VK::MemoryPtr VKAdapter::HeapMemory::allocate(VKAdapter *adapter, uint32_t alignment, uint32_t size) {
	// One lock covers current, the map and every block's pool for the whole search.
	SpinLock guard(lock);
	VK::MemoryPtr ptr;
	// Stamps the memory type and adapter index, which freeMemory checks on the way back.
	auto done = [&]() {
		ptr.type = type;
		ptr.adapter = adapter->index;
		return ptr;
	};
	// The block that served the last request is tried first, then every block in map order; a
	// block that succeeds becomes current.
	if(current != nullptr && current->allocate(alignment, size, ptr)) return done();
	for(auto &it : heaps) {
		if(it.value->allocate(alignment, size, ptr)) {
			current = it.value;
			return done();
		}
	}
	// Every block is full, so a new one is made and added under its VkDeviceMemory, the key that
	// free() looks up.
	Heap *heap = new Heap();
	if(!heap->create(adapter, block_size, type)) {
		Log::print(Log::Error, "VKAdapter::HeapMemory::allocate(): can't create heap\n");
		delete heap;
		current = nullptr;
		return VK::MemoryPtr();
	}
	heaps.append(heap->memory, heap);
	current = heap;
	// The new block can still refuse, for example when the heap cap made it smaller than the
	// request. It stays in the map either way.
	if(!heap->allocate(alignment, size, ptr)) {
		Log::printf(Log::Error, "VKAdapter::HeapMemory::allocate(): can't allocate %s\n", String::fromBytes(size, 2).get());
		return VK::MemoryPtr();
	}
	return done();
}

void VKAdapter::HeapMemory::free(const VK::MemoryPtr &ptr) {
	SpinLock guard(lock);
	// The block is found by the VkDeviceMemory in the pointer; an unknown handle is logged and
	// nothing is freed.
	auto it = heaps.find(ptr.memory);
	if(!it) {
		Log::print(Log::Error, "VKAdapter::HeapMemory::free(): can't free memory\n");
		return;
	}
	it->value->free(ptr);
}

void VKAdapter::HeapMemory::free(VkDevice device) {
	SpinLock guard(lock);
	// next is taken before remove(), so the walk goes on past an entry that is removed.
	for(auto it = heaps.begin(); it;) {
		Heap *heap = it->value;
		auto next = it;
		++next;
		// Only blocks with no live allocation are returned. current is cleared first so that
		// allocate() never touches a deleted block.
		if(heap->pool.getNumAllocations() == 0) {
			if(current == heap) current = nullptr;
			heaps.remove(it);
			heap->release(device);
			delete heap;
		}
		it = next;
	}
}

// Runs at teardown. It counts live allocations over all blocks and warns with that count, or else
// with the number of leftover blocks, then deletes and forgets every block.
void VKAdapter::HeapMemory::release(const char *name) {
	uint32_t allocations = 0;
	for(auto &it : heaps) allocations += it.value->pool.getNumAllocations();
	if(allocations != 0) Log::printf(Log::Warning, "VKAdapter::HeapMemory::release(): %u unreleased %s allocations\n", allocations, name);
	else if(heaps.size() != 0) Log::printf(Log::Warning, "VKAdapter::HeapMemory::release(): %u unreleased %s heaps\n", heaps.size(), name);
	for(auto &it : heaps) delete it.value;
	heaps.release();
	current = nullptr;
}

/*
 * VKAdapter::PoolMemory
 */
void VKAdapter::PoolMemory::create(uint32_t index) {
	type = index;
}

// Makes one vkAllocateMemory for the whole request, passing next as the pNext chain. The offset is
// always 0, so alignment plays no part here.
VK::MemoryPtr VKAdapter::PoolMemory::allocate(VKAdapter *adapter, uint32_t alignment, uint64_t size, void *next) {
	uint64_t heap_size = get_heap_size(adapter, type);
	// The size is capped to the heap's size, and a zero heap size fails just below.
	if(size > heap_size) size = heap_size;
	VkMemoryAllocateInfo allocate_info = {};
	allocate_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	allocate_info.pNext = next;
	allocate_info.allocationSize = size;
	allocate_info.memoryTypeIndex = type;
	VkDeviceMemory memory = VK_NULL_HANDLE;
	if(size == 0 || VK::error(vkAllocateMemory(adapter->device, &allocate_info, nullptr, &memory))) {
		Log::printf(Log::Error, "VKAdapter::PoolMemory::allocate(): can't allocate %s\n", String::fromBytes(size, 2).get());
		return VK::MemoryPtr();
	}
	// The lock is taken only after the device call, so it guards just the allocations map.
	SpinLock guard(lock);
	// Each allocation is recorded by its handle, so free() can refuse memory that was not made
	// here.
	allocations.append(memory, size);
	VK::MemoryPtr ptr;
	ptr.memory = memory;
	ptr.offset = 0;
	ptr.size = size;
	ptr.type = type;
	ptr.adapter = adapter->index;
	ptr.pool = true;
	return ptr;
}

void VKAdapter::PoolMemory::free(VkDevice device, const VK::MemoryPtr &ptr) {
	SpinLock guard(lock);
	auto it = allocations.find(ptr.memory);
	if(!it) {
		Log::print(Log::Error, "VKAdapter::PoolMemory::free(): can't free memory\n");
		return;
	}
	vkFreeMemory(device, ptr.memory, nullptr);
	allocations.remove(it);
}

// Warns about allocations still recorded and forgets them; their device memory is not freed in
// this method.
void VKAdapter::PoolMemory::release() {
	if(allocations.size() != 0) Log::printf(Log::Warning, "VKAdapter::PoolMemory::release(): %u unreleased allocations\n", allocations.size());
	allocations.release();
}

/*
 * VKAdapter
 */
bool VKAdapter::hasMemoryType(uint32_t flags) const {
	// True when any memory type has every bit of flags. The loop also stops at MaxMemoryTypes, the
	// bound freeMemory() uses for the per-type sets.
	const VkPhysicalDeviceMemoryProperties *memory = getMemory();
	for(uint32_t i = 0; i < memory->memoryTypeCount && i < MaxMemoryTypes; i++) {
		if((memory->memoryTypes[i].propertyFlags & flags) == flags) return true;
	}
	return false;
}

// Returns the lowest type index that the requirement bits allow and that has all of flags. For
// example, memoryTypeBits 0b0110 tries only types 1 and 2. Returns ~0u when none fits.
uint32_t VKAdapter::getMemoryIndex(const VkMemoryRequirements &requirements, uint32_t flags) const {
	const VkPhysicalDeviceMemoryProperties *memory = getMemory();
	for(uint32_t i = 0; i < memory->memoryTypeCount && i < MaxMemoryTypes; i++) {
		if((requirements.memoryTypeBits & (1u << i)) == 0) continue;
		if((memory->memoryTypes[i].propertyFlags & flags) == flags) return i;
	}
	Log::printf(Log::Error, "VKAdapter::getMemoryIndex(): can't get 0x%x 0x%x memory\n", requirements.memoryTypeBits, flags);
	return ~0u;
}

VK::MemoryPtr VKAdapter::allocateMemory(const VkMemoryRequirements &requirements, uint32_t flags, void *next) {
	uint32_t type = getMemoryIndex(requirements, flags);
	if(type == ~0u) {
		Log::printf(Log::Error, "VKAdapter::allocateMemory(): can't allocate %s\n", String::fromBytes(requirements.size, 2).get());
		return VK::MemoryPtr();
	}
	// Device-local requests of up to 16 MiB with no pNext chain are suballocated: up to 64 KiB
	// from the small heaps, the rest from the large ones. Every other request gets a dedicated
	// allocation.
	if((flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) && next == nullptr && requirements.size <= 0x1000000) {
		uint32_t alignment = (uint32_t)requirements.alignment;
		if(requirements.size <= 0x10000) return small_heaps[type].allocate(this, alignment, (uint32_t)requirements.size);
		return large_heaps[type].allocate(this, alignment, (uint32_t)requirements.size);
	}
	return pools[type].allocate(this, (uint32_t)requirements.alignment, requirements.size, next);
}

bool VKAdapter::freeMemory(VK::MemoryPtr &ptr) {
	// An empty pointer counts as already freed.
	if(ptr.empty()) return true;
	// A pointer stamped with another adapter's index is refused and left unchanged.
	if(ptr.adapter != index) {
		Log::printf(Log::Error, "VKAdapter::freeMemory(): invalid adapter index %u\n", ptr.adapter);
		return false;
	}
	if(ptr.type >= MaxMemoryTypes) {
		Log::print(Log::Error, "VKAdapter::freeMemory(): can't free memory\n");
		return false;
	}
	// The route mirrors allocateMemory(): the pool flag first, then the same 64 KiB and 16 MiB
	// limits on the stored size.
	if(ptr.pool) pools[ptr.type].free(device, ptr);
	else if(ptr.size <= 0x10000) small_heaps[ptr.type].free(ptr);
	else if(ptr.size <= 0x1000000) large_heaps[ptr.type].free(ptr);
	else Log::print(Log::Error, "VKAdapter::freeMemory(): can't free memory\n");
	// The pointer is cleared on every path past the checks, so it reads as empty afterwards.
	ptr.clear();
	return true;
}

// Returns the empty blocks of every small and large heap set to the device; dedicated pool
// allocations are freed only one by one.
void VKAdapter::freeMemory() {
	for(uint32_t i = 0; i < MaxMemoryTypes; i++) {
		small_heaps[i].free(device);
		large_heaps[i].free(device);
	}
}

} // namespace Velk
