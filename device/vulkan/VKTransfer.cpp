/*
 * Provides host-mapped Vulkan buffers used as bump arenas for upload and download transfers.
 * Buffer::create makes a buffer, binds fresh memory to it and keeps that memory mapped until
 * release. Buffer::allocate hands out aligned slices by advancing used; slices are never freed one
 * by one. The context keeps a pool of spare buffers and a current buffer for each direction. A
 * request tries the current buffer first, then the first pooled buffer with room, then a new
 * buffer sized by get_capacity; a buffer taken for a request moves to the current frame's list,
 * and requests need a current frame.
 */
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

// Alignments of 0 and 1 leave the value unchanged, powers of two use a mask, and other values
// divide: round_up(10, 8) = 16, round_up(10, 6) = 12.
static uint64_t round_up(uint64_t value, uint64_t alignment) {
	if(alignment <= 1) return value;
	if((alignment & (alignment - 1)) == 0) return (value + alignment - 1) & ~(alignment - 1);
	return (value + alignment - 1) / alignment * alignment;
}

// at least low and four times the request, at most high unless the request itself is larger
static uint64_t get_capacity(uint64_t size, uint64_t low, uint64_t high) {
	// Four times the size saturates instead of wrapping. Examples with low 32 MiB and high 128
	// MiB: 1 MiB gives 32 MiB, 20 MiB gives 80 MiB, 50 MiB is capped at 128 MiB, and 200 MiB keeps
	// 200 MiB.
	uint64_t four = (size > ~0ull / 4) ? ~0ull : size * 4;
	uint64_t capacity = (four > low) ? four : low;
	uint64_t limit = (size > high) ? size : high;
	return (capacity < limit) ? capacity : limit;
}

/*
 * VKContext::Buffer
 */
bool VKContext::Buffer::create(VKAdapter *adapter, uint32_t usage, uint32_t flags, uint64_t size) {
	// Releasing first means calling create on a live buffer frees its old objects.
	release();
	device = adapter->device;
	const VkPhysicalDeviceLimits *limits = adapter->getLimits();
	// The capacity is rounded up to the largest of the texel, uniform and storage buffer offset
	// alignments.
	uint64_t alignment = limits->minTexelBufferOffsetAlignment;
	if(alignment < limits->minUniformBufferOffsetAlignment) alignment = limits->minUniformBufferOffsetAlignment;
	if(alignment < limits->minStorageBufferOffsetAlignment) alignment = limits->minStorageBufferOffsetAlignment;
	capacity = round_up(size, alignment);

	VkBufferCreateInfo buffer_info = {};
	buffer_info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
	buffer_info.size = capacity;
	buffer_info.usage = usage;
	buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	// A zero size is rejected before vkCreateBuffer, since Vulkan does not allow zero-size
	// buffers. The handle is reset so release does not destroy a handle that was never created.
	if(capacity == 0 || VK::error(vkCreateBuffer(device, &buffer_info, nullptr, &buffer))) {
		Log::print(Log::Error, "VKContext::Buffer::create(): can't create buffer\n");
		buffer = VK_NULL_HANDLE;
		release();
		return false;
	}

	VkMemoryRequirements requirements = {};
	vkGetBufferMemoryRequirements(device, buffer, &requirements);
	// ~0u means no memory type fits both the buffer's requirements and flags.
	uint32_t type = adapter->getMemoryIndex(requirements, flags);
	if(type == ~0u) {
		Log::print(Log::Error, "VKContext::Buffer::create(): can't get memory index\n");
		release();
		return false;
	}
	VkMemoryAllocateInfo allocate_info = {};
	allocate_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
	allocate_info.allocationSize = requirements.size;
	allocate_info.memoryTypeIndex = type;
	if(VK::error(vkAllocateMemory(device, &allocate_info, nullptr, &memory))) {
		Log::print(Log::Error, "VKContext::Buffer::create(): can't allocate buffer memory\n");
		memory = VK_NULL_HANDLE;
		release();
		return false;
	}
	if(VK::error(vkBindBufferMemory(device, buffer, memory, 0))) {
		Log::print(Log::Error, "VKContext::Buffer::create(): can't bind buffer memory\n");
		release();
		return false;
	}
	// The whole allocation is mapped once and stays mapped until release. vkMapMemory requires the
	// flags to select host-visible memory.
	if(VK::error(vkMapMemory(device, memory, 0, requirements.size, 0, &data))) {
		Log::print(Log::Error, "VKContext::Buffer::create(): can't map buffer memory\n");
		data = nullptr;
		release();
		return false;
	}
	used = 0;
	return true;
}

// Handles a partly created buffer: each object is freed only if set, unmapping comes before
// freeing, and the buffer is destroyed before its memory. All fields return to empty, so a second
// call does nothing.
void VKContext::Buffer::release() {
	if(device != VK_NULL_HANDLE) {
		if(data != nullptr) vkUnmapMemory(device, memory);
		if(buffer != VK_NULL_HANDLE) vkDestroyBuffer(device, buffer, nullptr);
		if(memory != VK_NULL_HANDLE) vkFreeMemory(device, memory, nullptr);
	}
	buffer = VK_NULL_HANDLE;
	memory = VK_NULL_HANDLE;
	data = nullptr;
	used = 0;
	capacity = 0;
}

// Bump allocation: the slice starts at used rounded up to the alignment. The check compares
// against capacity - offset, so offset + size cannot overflow. ptr.size reports all the room left
// from offset, not the requested size. Example: used = 100, alignment 64, size 10 gives offset 128
// and used 192.
bool VKContext::Buffer::allocate(uint64_t alignment, uint64_t size, VK::BufferPtr &ptr) {
	uint64_t offset = round_up(used, alignment);
	if(offset > capacity || size > capacity - offset) return false;
	ptr.memory = memory;
	ptr.buffer = buffer;
	ptr.data = (uint8_t*)data + offset;
	ptr.offset = offset;
	ptr.size = capacity - offset;
	used = offset + round_up(size, alignment);
	return true;
}

/*
 * VKContext transfer arenas
 */
void VKContext::release_buffers(Array<Buffer*> &list, Buffer *&current) {
	// Deletes only the pooled buffers. Buffers already moved to a frame's list are not in this
	// list, and current is only cleared.
	for(Buffer *buffer : list) delete buffer;
	list.clear();
	current = nullptr;
}

bool VKContext::reserve_buffers(uint32_t usage, uint32_t flags, Array<Buffer*> &list, uint64_t size) {
	uint32_t count = 0;
	// Buffers already at least size bytes count toward one buffer per frame; smaller ones stay but
	// do not count. With 3 frames and buffers of 64 MiB and 1 MiB, a request for 32 MiB counts 1
	// and creates two more.
	for(Buffer *buffer : list) {
		if(buffer->capacity >= size) count++;
	}
	for(; count < frames.size(); count++) {
		Buffer *buffer = new Buffer();
		if(!buffer->create(adapter, usage, flags, size)) {
			Log::print(Log::Error, "VKContext::reserve_buffers(): can't create buffer\n");
			delete buffer;
			return false;
		}
		list.append(buffer);
	}
	return true;
}

VK::BufferPtr VKContext::get_buffer(uint32_t usage, uint32_t flags, Array<Buffer*> &list, Array<Buffer*> &frame_list, Buffer *&current, uint64_t alignment, uint64_t size, uint64_t capacity) {
	VK::BufferPtr ptr;
	// First fit over the pool: a buffer that can hold the slice leaves the pool for the frame's
	// list and becomes current.
	for(uint32_t i = 0; i < list.size(); i++) {
		Buffer *buffer = list[i];
		if(buffer->allocate(alignment, size, ptr)) {
			list.remove(i);
			frame_list.append(buffer);
			current = buffer;
			return ptr;
		}
	}
	// No pooled buffer has room, so a new buffer of capacity bytes is made; both callers pass a
	// capacity of at least size.
	Buffer *buffer = new Buffer();
	if(!buffer->create(adapter, usage, flags, capacity)) {
		Log::print(Log::Error, "VKContext::get_buffer(): can't create buffer\n");
		delete buffer;
		current = nullptr;
		return VK::BufferPtr();
	}
	frame_list.append(buffer);
	current = buffer;
	// On this failure the new buffer is already on the frame's list and current.
	if(!buffer->allocate(alignment, size, ptr)) {
		Log::print(Log::Error, "VKContext::get_buffer(): can't allocate buffer\n");
		return VK::BufferPtr();
	}
	return ptr;
}

bool VKContext::reserveUploadBuffers(uint64_t size) {
	// Pool buffers for uploads are at least 0x2000000 bytes (32 MiB); downloads below use 0x800000
	// (8 MiB).
	return reserve_buffers(upload_usage, upload_flags, upload_buffers, (size > 0x2000000) ? size : 0x2000000);
}

VK::BufferPtr VKContext::getUploadBuffer(uint32_t alignment, uint64_t size) {
	VK::BufferPtr ptr;
	// Without a current frame there is no frame list to take the buffer, so an empty pointer
	// returns.
	if(frame == nullptr) return ptr;
	// Fast path: the current buffer is still on the frame's list, so it needs no list move.
	if(upload_buffer != nullptr && upload_buffer->allocate(alignment, size, ptr)) return ptr;
	uint64_t capacity = get_capacity(size, 0x2000000, 0x8000000);
	return get_buffer(upload_usage, upload_flags, upload_buffers, frame->upload_buffers, upload_buffer, alignment, size, capacity);
}

VK::BufferPtr VKContext::getUploadBuffer(uint32_t alignment, uint64_t size, const void *data) {
	VK::BufferPtr ptr = getUploadBuffer(alignment, size);
	// Copies size bytes only when a slice was obtained and data was given.
	if(ptr.data != nullptr && data != nullptr) memcpy(ptr.data, data, size);
	return ptr;
}

void VKContext::releaseUploadBuffers() {
	release_buffers(upload_buffers, upload_buffer);
}

bool VKContext::reserveDownloadBuffers(uint64_t size) {
	return reserve_buffers(download_usage, download_flags, download_buffers, (size > 0x800000) ? size : 0x800000);
}

VK::BufferPtr VKContext::getDownloadBuffer(uint32_t alignment, uint64_t size) {
	VK::BufferPtr ptr;
	if(frame == nullptr) return ptr;
	if(download_buffer != nullptr && download_buffer->allocate(alignment, size, ptr)) return ptr;
	uint64_t capacity = get_capacity(size, 0x800000, 0x4000000);
	return get_buffer(download_usage, download_flags, download_buffers, frame->download_buffers, download_buffer, alignment, size, capacity);
}

void VKContext::releaseDownloadBuffers() {
	release_buffers(download_buffers, download_buffer);
}

} // namespace Velk
