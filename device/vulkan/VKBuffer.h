// A Vulkan buffer with its memory: usage from the flags, transfers through a context, and its current access mask.
#pragma once

#include "core/Array.h"
#include "device/Buffer.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKContext;
class VKHostBlock;

class VKBuffer : public Buffer {
public:
	explicit VKBuffer(uint32_t index);
	~VKBuffer() override;

	Platform getPlatform() const override { return Vulkan; }

	void clear() override;
	// hands the Vulkan objects to the context, which destroys them when the frame is done
	void clear(VKContext *context);
	bool isCreated() const override { return buffer != VK_NULL_HANDLE; }

	bool create(Flags flags, uint64_t size, Format format = FormatUnknown) override;
	bool create(VKContext *context, Flags flags, const void *data, uint64_t size, Format format = FormatUnknown);
	// shares the memory of a Shared or Interop buffer; a shared host block lives while either buffer uses it
	bool create(VKBuffer *buffer);

	// transfers recorded into the context's current command buffer
	void *map(VKContext *context, uint64_t offset, uint64_t size);
	bool unmap(VKContext *context);
	bool set(VKContext *context, uint64_t offset, const void *src, uint64_t size);
	bool get(VKContext *context, uint64_t offset, void *dest, uint64_t size);
	bool copy(VKContext *context, uint64_t dest_offset, VKBuffer *src, uint64_t src_offset, uint64_t size);
	bool clear(VKContext *context, Format format, uint64_t offset, const void *value, uint64_t size);
	bool bind(VKContext *context, const uint64_t *offsets, const uint64_t *sizes, uint32_t count, bool bind, VkFence fence);

	// the access mask of all the buffer's declared uses; the argument is not consulted
	uint32_t getBufferAccessFlags(Flags flags) const;
	// records a barrier towards the access, or fills one for the caller; false when none is needed
	bool setBufferAccess(VKContext *context, uint32_t access);
	bool setBufferAccess(VkBufferMemoryBarrier &barrier, uint32_t access);

	VkBuffer getBuffer() const { return buffer; }
	VkBufferView getBufferView() const { return buffer_view; }
	uint32_t getBufferAccess() const { return access; }
	const VK::MemoryPtr &getMemory() const { return memory; }
	uint64_t getAddress() const { return address; }
	int32_t getHandle() const { return handle; }

	static const uint32_t buffer_formats[FormatNum];

	// exported memory handles of this platform (VKBufferPosix.cpp); -1 is none
	static uint32_t get_handle_type();
	static bool can_export();
	static int32_t export_handle(VKAdapter *adapter, VkDeviceMemory memory);
	static int32_t duplicate_handle(int32_t handle);
	static void close_handle(int32_t handle);
	// after a successful import: drops the importer's copy where the driver doesn't take it
	static void release_import(int32_t handle);
	// fills storage with the import record of a handle and returns it for a memory chain
	enum : uint32_t { ImportInfoSize = 64 };
	static void *import_info(int32_t handle, void *storage);

private:
	VKAdapter *get_adapter() const;
	uint32_t get_usage() const;
	uint32_t get_memory_flags() const;
	bool check_create(VKAdapter *adapter, const VkBufferCreateInfo &info, uint32_t handle_type) const;
	bool create_buffer(VKAdapter *adapter, uint32_t handle_types);
	bool allocate_memory(VKAdapter *adapter, void *next, uint32_t type_bits);
	void release(VKContext *context);

	VkBuffer buffer = VK_NULL_HANDLE;
	VkBufferView buffer_view = VK_NULL_HANDLE;
	uint32_t access = 0;
	VK::MemoryPtr memory;
	uint64_t address = 0;
	// the imported host block of a Shared buffer, or of the Shared buffer this one shares; held until the memory goes
	VKHostBlock *host_block = nullptr;
	void *host_memory = nullptr;
	int32_t handle = -1;
	VkMemoryRequirements sparse_requirements = {};
	Array<VK::MemoryPtr> pages;
};

} // namespace Velk
