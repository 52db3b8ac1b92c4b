// Vulkan buffers: creation from the flags, host and exported memory, sparse pages, transfers and access tracking.
#include "device/vulkan/VKBuffer.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKHostBlock.h"

namespace Velk {

// access bits that write: a barrier is needed before and after them even when the mask does not change
static constexpr uint32_t WriteAccess = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
	VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT |
	VK_ACCESS_MEMORY_WRITE_BIT | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;

// the halving of transfers that find no staging room stops here
static constexpr uint64_t MinSplitSize = 256;

VKBuffer::VKBuffer(uint32_t index) : Buffer(index) {
}

VKBuffer::~VKBuffer() {
	// Destroys the Vulkan objects right away through release(nullptr), not deferred to a frame,
	// because a destructor has no context to hand them to.
	clear();
}

VKAdapter *VKBuffer::get_adapter() const {
	// The adapter is looked up by index on each call and can come back null, so callers check it
	// before they use it.
	return VK::getAdapter(adapter_index);
}

//
// release
//

void VKBuffer::release(VKContext *context) {
	// The adapter is looked up only when there are Vulkan objects to destroy. A buffer that failed
	// before vkCreateBuffer releases with no adapter, and only its descriptor and host block are
	// dropped.
	VKAdapter *adapter = (buffer != VK_NULL_HANDLE || !memory.empty() || pages.size() > 0) ? get_adapter() : nullptr;
	// A Shared buffer's mapping is the host block itself, which map returns without vkMapMemory,
	// so only other buffers are unmapped. This happens before the memory is handed off or freed.
	if(mapped && !hasFlag(FlagShared) && !memory.empty() && adapter != nullptr) vkUnmapMemory(adapter->device, memory.memory);
	// The exported descriptor belongs to this buffer. close_handle ignores -1, so a buffer that
	// never exported passes through here harmlessly.
	close_handle(handle);
	handle = -1;
	// With a context, each object is queued on it rather than destroyed, so commands already
	// recorded against the buffer can still run.
	if(context != nullptr) {
		if(buffer_view != VK_NULL_HANDLE) context->releaseBufferView(buffer_view);
		if(buffer != VK_NULL_HANDLE) context->releaseBuffer(buffer);
		if(!memory.empty()) context->releaseMemory(memory);
		for(VK::MemoryPtr &page : pages) {
			if(!page.empty()) context->releaseMemory(page);
		}
		// work in flight may still read the host block: this reference goes with the frame, after the memory
		context->releaseHostBlock(host_block);
	} else {
		// Without a context the objects are destroyed at once; the caller must know that the
		// device no longer uses them.
		if(adapter != nullptr) {
			if(buffer_view != VK_NULL_HANDLE) vkDestroyBufferView(adapter->device, buffer_view, VK::getAllocator());
			if(buffer != VK_NULL_HANDLE) vkDestroyBuffer(adapter->device, buffer, VK::getAllocator());
			adapter->freeMemory(memory);
			for(VK::MemoryPtr &page : pages) adapter->freeMemory(page);
		}
		// after the memory imported from it; a buffer sharing the block keeps it
		if(host_block != nullptr) host_block->release();
	}
	// Every field is reset so that a later clear, such as the destructor's after clear(context),
	// finds nothing left to destroy or release a second time.
	host_block = nullptr;
	host_memory = nullptr;
	buffer_view = VK_NULL_HANDLE;
	buffer = VK_NULL_HANDLE;
	memory.clear();
	pages.clear();
	sparse_requirements = {};
	address = 0;
	access = 0;
	// The base state is reset last, because the unmap test above still reads the flags
	// (FlagShared).
	Buffer::clear();
}

void VKBuffer::clear() {
	release(nullptr);
}

void VKBuffer::clear(VKContext *context) {
	release(context);
}

//
// flags to Vulkan
//

uint32_t VKBuffer::get_usage() const {
	// Every buffer gets transfer-destination usage because set and clear record copies and fills
	// into it whatever the flags ask for.
	uint32_t usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
	if(flags & FlagSource) usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
	if(flags & FlagUniform) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
	if(flags & FlagStorage) usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
	if(flags & FlagTracing) usage |= VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_BUILD_INPUT_READ_ONLY_BIT_KHR | VK_BUFFER_USAGE_ACCELERATION_STRUCTURE_STORAGE_BIT_KHR;
	if(flags & FlagBinding) usage |= VK_BUFFER_USAGE_SHADER_BINDING_TABLE_BIT_KHR;
	if(flags & FlagAddress) usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
	if(flags & FlagTexel) usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
	if(flags & FlagIndirect) usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
	if(flags & FlagConditional) usage |= VK_BUFFER_USAGE_CONDITIONAL_RENDERING_BIT_EXT;
	if(flags & FlagVertex) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
	if(flags & FlagIndex) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
	return usage;
}

uint32_t VKBuffer::get_memory_flags() const {
	// Write or Shared wins over Read: a Write|Read buffer gets host-visible memory without the
	// cached bit. Read alone adds cached memory for the CPU reads in get, and everything else is
	// device-local, reached only through staging.
	if(flags & (FlagWrite | FlagShared)) return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	if(flags & FlagRead) return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
	return VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
}

uint32_t VKBuffer::getBufferAccessFlags(Flags) const {
	uint32_t ret = 0;
	if(flags & FlagSource) ret |= VK_ACCESS_TRANSFER_READ_BIT;
	if(flags & FlagUniform) ret |= VK_ACCESS_UNIFORM_READ_BIT;
	// Storage contributes a write bit, so a declared mask that includes it makes setBufferAccess
	// record a barrier on every call.
	if(flags & FlagStorage) ret |= VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
	if(flags & FlagTracing) ret |= VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR;
	if(flags & FlagTexel) ret |= VK_ACCESS_SHADER_READ_BIT;
	if(flags & FlagIndirect) ret |= VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
	if(flags & FlagConditional) ret |= VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT;
	if(flags & FlagVertex) ret |= VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT;
	if(flags & FlagIndex) ret |= VK_ACCESS_INDEX_READ_BIT;
	return ret;
}

bool VKBuffer::setBufferAccess(VKContext *context, uint32_t new_access) {
	// A barrier is skipped only when the new mask is already covered and neither side writes. For
	// example, going from UNIFORM_READ|SHADER_READ to UNIFORM_READ skips it. UNIFORM_READ to
	// SHADER_READ is not covered, and TRANSFER_WRITE to TRANSFER_WRITE writes, so both record one.
	if((access & new_access) == new_access && ((access | new_access) & WriteAccess) == 0) return false;
	context->barrier(buffer, access, new_access, 0, VK_WHOLE_SIZE);
	// The mask is replaced, not merged, so after a barrier the buffer is tracked for the new
	// access only.
	access = new_access;
	return true;
}

bool VKBuffer::setBufferAccess(VkBufferMemoryBarrier &barrier, uint32_t new_access) {
	// It makes the same test as the context overload but fills the caller's barrier, so copy can
	// batch the source and destination into one command.
	if((access & new_access) == new_access && ((access | new_access) & WriteAccess) == 0) return false;
	VK::barrier(barrier, buffer, access, new_access, 0, VK_WHOLE_SIZE);
	access = new_access;
	return true;
}

//
// creation
//

bool VKBuffer::check_create(VKAdapter *adapter, const VkBufferCreateInfo &info, uint32_t handle_type) const {
	const VkPhysicalDeviceFeatures *features = adapter->getFeatures();
	// Sparse buffers need both sparse binding and sparse buffer residency, because create_buffer
	// sets both create flags together.
	if(flags & FlagSparse) {
		if(!features->sparseBinding) {
			Log::print(Log::Error, "VKBuffer::create(): sparse binding is not supported\n");
			return false;
		}
		if(!features->sparseResidencyBuffer) {
			Log::print(Log::Error, "VKBuffer::create(): buffer sparse residency is not supported\n");
			return false;
		}
	}
	// The extension must be enabled and its entry point loaded, since create calls
	// vkGetBufferDeviceAddressKHR directly.
	if((flags & FlagAddress) && (!adapter->KHR_buffer_device_address || vkGetBufferDeviceAddressKHR == nullptr)) {
		Log::print(Log::Error, "VKBuffer::create(): buffer device address is not supported\n");
		return false;
	}
	// A handle type of 0 means the buffer neither exports nor imports memory. For a host
	// allocation, can_export is still required as well.
	if(handle_type != 0) {
		if(!adapter->KHR_external_memory_fd || !can_export()) {
			Log::print(Log::Error, "VKBuffer::create(): external memory is not supported\n");
			return false;
		}
		bool host = (handle_type == VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT);
		if(host && (!adapter->EXT_external_memory_host || vkGetMemoryHostPointerPropertiesEXT == nullptr)) {
			Log::print(Log::Error, "VKBuffer::create(): external memory host is not supported\n");
			return false;
		}
		VkPhysicalDeviceExternalBufferInfo external_info = {};
		external_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_BUFFER_INFO;
		external_info.flags = info.flags;
		external_info.usage = info.usage;
		external_info.handleType = (VkExternalMemoryHandleTypeFlagBits)handle_type;
		VkExternalBufferProperties properties = {};
		properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_BUFFER_PROPERTIES;
		// Only the adapter's first physical device is asked about external buffer properties.
		vkGetPhysicalDeviceExternalBufferProperties(adapter->physical_devices[0], &external_info, &properties);
		uint32_t features_mask = properties.externalMemoryProperties.externalMemoryFeatures;
		// A host allocation is only ever imported, so for it only the importable feature is
		// required. Descriptors must be both exportable and importable, because create(VKBuffer*)
		// imports what create exports.
		if(!host && !(features_mask & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT)) {
			Log::printf(Log::Error, "VKBuffer::create(): can't export %s buffer\n", getDescription().get());
			return false;
		}
		if(!(features_mask & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT)) {
			Log::printf(Log::Error, "VKBuffer::create(): can't import %s buffer\n", getDescription().get());
			return false;
		}
	}
	return true;
}

bool VKBuffer::create_buffer(VKAdapter *adapter, uint32_t handle_types) {
	VkExternalMemoryBufferCreateInfo external_info = {};
	external_info.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_BUFFER_CREATE_INFO;
	external_info.handleTypes = handle_types;
	VkBufferCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
	// The external-memory structure is chained only when there are handle types, so plain buffers
	// are created without it.
	info.pNext = (handle_types != 0) ? &external_info : nullptr;
	info.flags = (flags & FlagSparse) ? (VK_BUFFER_CREATE_SPARSE_BINDING_BIT | VK_BUFFER_CREATE_SPARSE_RESIDENCY_BIT) : 0;
	info.size = size;
	info.usage = get_usage();
	info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	// the handle type the properties are asked for: a host allocation when Shared, else a descriptor
	uint32_t check_type = (handle_types & VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT) ? (uint32_t)VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : handle_types;
	// For Shared|Interop, handle_types carries both bits but only the host type is checked,
	// matching that create then imports host memory and exports no descriptor. buffer is reset on
	// failure so isCreated stays false.
	if(!check_create(adapter, info, check_type) || VK::error(vkCreateBuffer(adapter->device, &info, VK::getAllocator(), &buffer))) {
		buffer = VK_NULL_HANDLE;
		Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
		return false;
	}
	return true;
}

bool VKBuffer::allocate_memory(VKAdapter *adapter, void *next, uint32_t type_bits) {
	VkMemoryRequirements requirements;
	vkGetBufferMemoryRequirements(adapter->device, buffer, &requirements);
	// The type bits narrow the allowed memory types, for example to those the queried host pointer
	// can be imported into.
	if(type_bits != 0) requirements.memoryTypeBits &= type_bits;
	// When host_memory is already set, the size is rounded up to the import alignment. For
	// example, 1000 bytes with buffer alignment 256 and host alignment 4096 become 4096.
	if(host_memory != nullptr) {
		uint64_t alignment = requirements.alignment;
		uint64_t host_alignment = adapter->getExternalMemoryHostPropertiesEXT()->minImportedHostPointerAlignment;
		if(alignment < host_alignment) alignment = host_alignment;
		requirements.size = (requirements.size + alignment - 1) / alignment * alignment;
	}
	memory = adapter->allocateMemory(requirements, get_memory_flags(), next);
	if(memory.empty()) {
		Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
		return false;
	}
	// The buffer is bound at memory.offset because the allocation may be a part of a larger block.
	// On failure memory stays set, and the caller's clear frees it.
	if(VK::error(vkBindBufferMemory(adapter->device, buffer, memory.memory, memory.offset))) {
		Log::printf(Log::Error, "VKBuffer::create(): can't bind %s buffer memory\n", getDescription().get());
		return false;
	}
	return true;
}

bool VKBuffer::create(Flags f, uint64_t s, Format fmt) {
	// Recreating releases the previous objects immediately, so none of them may still be in use on
	// the device.
	clear();
	if(!init(f, s, fmt)) {
		Log::print(Log::Error, "VKBuffer::create(): can't init buffer\n");
		return false;
	}
	VKAdapter *adapter = get_adapter();
	if(adapter == nullptr || !adapter->isCreated()) {
		Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
		clear();
		return false;
	}
	// Texel buffers need a format with a Vulkan equivalent in buffer_formats, because the view
	// created below uses it.
	if((flags & FlagTexel) && (format >= FormatNum || buffer_formats[format] == VK_FORMAT_UNDEFINED)) {
		Log::printf(Log::Error, "VKBuffer::create(): can't create %s texel buffer\n", (format < FormatNum) ? getFormatName(format) : "Unknown");
		clear();
		return false;
	}
	uint32_t handle_types = 0;
	if(flags & FlagShared) handle_types |= VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
	if(flags & FlagInterop) handle_types |= get_handle_type();
	if(!create_buffer(adapter, handle_types)) {
		clear();
		return false;
	}

	// A sparse buffer gets no memory here; bind allocates its pages later. It returns before the
	// view, address and export steps, so it gets none of them.
	if(flags & FlagSparse) {
		vkGetBufferMemoryRequirements(adapter->device, buffer, &sparse_requirements);
		// The sparse alignment is the page size. For example, a size of 1,000,000 with an
		// alignment of 65536 gives 16 pages, the last one partly used.
		page_size = (uint32_t)sparse_requirements.alignment;
		uint64_t count = (page_size != 0) ? (size + page_size - 1) / page_size : 0;
		// The page count must fit the 32-bit index that pages uses.
		if(page_size == 0 || count > 0x7fffffffu || !pages.resize((uint32_t)count)) {
			Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
			clear();
			return false;
		}
		// Every page starts empty, which bind reads as unbound.
		for(VK::MemoryPtr &page : pages) page.clear();
		return true;
	}

	// the memory chain: device address, imported host block or exported memory
	VkMemoryAllocateFlagsInfo flags_info = {};
	flags_info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO;
	flags_info.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
	VkImportMemoryHostPointerInfoEXT host_info = {};
	host_info.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
	host_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
	VkExportMemoryAllocateInfo export_info = {};
	export_info.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
	export_info.handleTypes = get_handle_type();
	// The chain is built by pushing onto next, so each structure added points at the one added
	// before it.
	void *next = nullptr;
	if(flags & FlagAddress) {
		flags_info.pNext = next;
		next = &flags_info;
	}
	uint32_t type_bits = 0;
	// A Shared buffer's memory is imported from a host block, which makes the same memory
	// reachable by both the CPU and the device.
	if(flags & FlagShared) {
		VkMemoryRequirements requirements;
		vkGetBufferMemoryRequirements(adapter->device, buffer, &requirements);
		uint64_t alignment = requirements.alignment;
		uint64_t host_alignment = adapter->getExternalMemoryHostPropertiesEXT()->minImportedHostPointerAlignment;
		if(alignment < host_alignment) alignment = host_alignment;
		// The same rounding as in allocate_memory, so the imported range covers the size the
		// allocation will ask for.
		uint64_t host_size = (requirements.size + alignment - 1) / alignment * alignment;
		// An extra alignment is allocated so that an aligned start still leaves host_size bytes.
		// For example, with data at 4100 and an alignment of 4096, the start is 8192, and 8192 +
		// host_size stays under 4100 + host_size + 4096.
		host_block = VKHostBlock::create(host_size + alignment);
		if(host_block == nullptr) {
			Log::printf(Log::Error, "VKBuffer::create(): can't allocate shared memory for %s buffer\n", getDescription().get());
			clear();
			return false;
		}
		host_memory = (void*)(((uintptr_t)host_block->getData() + alignment - 1) / alignment * alignment);
		VkMemoryHostPointerPropertiesEXT pointer_properties = {};
		pointer_properties.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
		// Asks which memory types this pointer can be imported into; allocate_memory intersects
		// its requirements with the answer.
		if(VK::error(vkGetMemoryHostPointerPropertiesEXT(adapter->device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, host_memory, &pointer_properties))) {
			Log::printf(Log::Error, "VKBuffer::create(): can't allocate %s buffer memory\n", getDescription().get());
			clear();
			return false;
		}
		type_bits = pointer_properties.memoryTypeBits;
		host_info.pHostPointer = host_memory;
		host_info.pNext = next;
		next = &host_info;
	} else if(flags & FlagInterop) {
		export_info.pNext = next;
		next = &export_info;
	}
	if(!allocate_memory(adapter, next, type_bits)) {
		clear();
		return false;
	}
	// The host pointer is the memory, so a Shared buffer counts as mapped for its whole life;
	// unmap keeps mapped true for it.
	if(host_memory != nullptr) mapped = true;

	if(flags & FlagTexel) {
		VkBufferViewCreateInfo view_info = {};
		view_info.sType = VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO;
		view_info.buffer = buffer;
		view_info.format = (VkFormat)buffer_formats[format];
		view_info.range = VK_WHOLE_SIZE;
		if(VK::error(vkCreateBufferView(adapter->device, &view_info, VK::getAllocator(), &buffer_view))) {
			buffer_view = VK_NULL_HANDLE;
			Log::print(Log::Error, "VKBuffer::create(): can't create buffer view\n");
			clear();
			return false;
		}
	}
	// The address is fetched after the memory is bound, because it is only valid for a bound
	// buffer.
	if(flags & FlagAddress) {
		VkBufferDeviceAddressInfo address_info = {};
		address_info.sType = VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO;
		address_info.buffer = buffer;
		address = vkGetBufferDeviceAddressKHR(adapter->device, &address_info);
	}
	if((flags & FlagInterop) && !(flags & FlagShared)) {
		// The exported descriptor is owned by this buffer and closed in release.
		handle = export_handle(adapter, memory.memory);
		if(handle < 0) {
			Log::printf(Log::Error, "VKBuffer::create(): can't get %s handle\n", getDescription().get());
			clear();
			return false;
		}
	}
	return true;
}

bool VKBuffer::create(VKContext *context, Flags f, const void *data, uint64_t s, Format fmt) {
	if(!create(f, s, fmt)) return false;
	// A null data pointer with a nonzero size makes set fail, and the buffer is cleared again.
	if(!set(context, 0, data, s)) {
		Log::printf(Log::Error, "VKBuffer::create(): can't set %s buffer\n", getDescription().get());
		clear();
		return false;
	}
	// After the upload, the tracked access moves to the buffer's declared uses. With no usage
	// flags the mask is 0 and the access from set stays.
	uint32_t mask = getBufferAccessFlags(flags);
	if(mask != 0) setBufferAccess(context, mask);
	return true;
}

bool VKBuffer::create(VKBuffer *other) {
	clear();
	if(!init(other)) {
		Log::print(Log::Error, "VKBuffer::create(): can't init buffer\n");
		return false;
	}
	VKAdapter *adapter = get_adapter();
	// A buffer with host memory is shared through its host block, and any other through a
	// descriptor, which it must already have exported.
	bool host = (other->host_memory != nullptr);
	if(adapter == nullptr || !adapter->isCreated() || (!host && other->handle < 0)) {
		Log::printf(Log::Error, "VKBuffer::create(): can't create %s buffer\n", getDescription().get());
		clear();
		return false;
	}
	uint32_t handle_type = host ? (uint32_t)VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : get_handle_type();
	if(!create_buffer(adapter, handle_type)) {
		clear();
		return false;
	}
	VkImportMemoryHostPointerInfoEXT host_info = {};
	host_info.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
	host_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
	host_info.pHostPointer = other->host_memory;
	uint32_t type_bits = 0;
	void *next = nullptr;
	int32_t import = -1;
	// Raw storage for the platform's import record; a static_assert in the platform file checks
	// that the record fits.
	alignas(8) uint8_t import_storage[ImportInfoSize];
	if(host) {
		VkMemoryHostPointerPropertiesEXT pointer_properties = {};
		pointer_properties.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
		// If the query fails, type_bits stays 0, and allocate_memory then applies no type
		// restriction.
		if(!VK::error(vkGetMemoryHostPointerPropertiesEXT(adapter->device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, other->host_memory, &pointer_properties))) {
			type_bits = pointer_properties.memoryTypeBits;
		}
		next = &host_info;
		// the imported memory reads the other's block: it stays while this buffer lives, whoever is cleared first
		host_block = other->host_block->retain();
	} else {
		// a successful import owns the descriptor it is given, so the other buffer keeps its own
		import = duplicate_handle(other->handle);
		// The import uses a duplicate, so a successful import consumes that copy and not
		// other->handle.
		next = import_info(import, import_storage);
	}
	if(!allocate_memory(adapter, next, type_bits)) {
		// An empty memory means the allocation did not consume the duplicate, so it is closed
		// here. If only the bind failed, the import already owns it.
		if(memory.empty()) close_handle(import);
		clear();
		return false;
	}
	release_import(import);
	return true;
}

//
// transfers
//

void *VKBuffer::map(VKContext *, uint64_t offset, uint64_t s) {
	// A Shared buffer returns a pointer into its host block with no driver call. Other buffers are
	// mapped at memory.offset + offset, because the allocation can be a part of a larger block.
	if(!check_map(offset, s)) {
		Log::print(Log::Error, "VKBuffer::map(): can't map buffer\n");
		return nullptr;
	}
	if(host_memory != nullptr) {
		mapped = true;
		return (uint8_t*)host_memory + offset;
	}
	VKAdapter *adapter = get_adapter();
	void *data = nullptr;
	if(adapter == nullptr || memory.empty() || VK::error(vkMapMemory(adapter->device, memory.memory, memory.offset + offset, s, 0, &data))) {
		Log::printf(Log::Error, "VKBuffer::map(): can't map %s buffer\n", getDescription().get());
		return nullptr;
	}
	mapped = true;
	return data;
}

bool VKBuffer::unmap(VKContext *) {
	if(!hasFlag(FlagShared) && mapped && !memory.empty()) {
		VKAdapter *adapter = get_adapter();
		if(adapter != nullptr) vkUnmapMemory(adapter->device, memory.memory);
	}
	// A Shared buffer stays mapped after unmap, matching the permanent mapping set in create.
	mapped = hasFlag(FlagShared);
	return true;
}

bool VKBuffer::set(VKContext *context, uint64_t offset, const void *src, uint64_t s) {
	if(!check_set(offset, s) || (src == nullptr && s != 0)) {
		Log::print(Log::Error, "VKBuffer::set(): can't set buffer\n");
		return false;
	}
	// A zero size succeeds without mapping or recording anything.
	if(s == 0) return true;
	// Write buffers are host-visible, so the data is copied straight into the mapped memory and no
	// command is recorded.
	if(flags & FlagWrite) {
		void *data = map(context, offset, s);
		if(data == nullptr) return false;
		memcpy(data, src, s);
		return unmap(context);
	}
	VK::BufferPtr ptr = context->getUploadBuffer(16, s);
	if(ptr.buffer == VK_NULL_HANDLE || ptr.data == nullptr) {
		// With no staging room, the method calls finish, which the warning reports as CPU
		// synchronization, and then sends each half separately. For example, 1000 bytes become 500
		// + 500, and each half splits again if needed. A request under 256 bytes fails instead.
		if(s < MinSplitSize || !context->finish()) {
			Log::print(Log::Error, "VKBuffer::set(): can't get upload buffer\n");
			return false;
		}
		uint64_t half = s / 2;
		if(!set(context, offset, src, half) || !set(context, offset + half, (const uint8_t*)src + half, s - half)) {
			Log::print(Log::Error, "VKBuffer::set(): can't get upload buffer\n");
			return false;
		}
		Log::printf(Log::Warning, "VKBuffer::set(): CPU syncronization for %s buffer\n", String::fromBytes(s, 2).get());
		return true;
	}
	// The data is written to staging now; the copy to the buffer runs later, when the context's
	// command buffer executes.
	memcpy(ptr.data, src, s);
	setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT);
	VkBufferCopy region = { ptr.offset, offset, s };
	get_adapter()->vkCmdCopyBuffer(context->getCommand(), ptr.buffer, buffer, 1, &region);
	return true;
}

bool VKBuffer::get(VKContext *context, uint64_t offset, void *dest, uint64_t s) {
	if(!check_get(offset, s) || (dest == nullptr && s != 0)) {
		Log::print(Log::Error, "VKBuffer::get(): can't get buffer\n");
		return false;
	}
	if(s == 0) return true;
	if(flags & FlagRead) {
		void *data = map(context, offset, s);
		if(data == nullptr) return false;
		memcpy(dest, data, s);
		return unmap(context);
	}
	// Device-local reads go through a copy, which needs the transfer-source usage that only
	// FlagSource adds.
	if(!(flags & FlagSource)) {
		Log::print(Log::Error, "VKBuffer::get(): can't get non-source buffer\n");
		return false;
	}
	VK::BufferPtr ptr = context->getDownloadBuffer(16, s);
	if(ptr.buffer == VK_NULL_HANDLE || ptr.data == nullptr) {
		if(s < MinSplitSize || !context->finish()) {
			Log::print(Log::Error, "VKBuffer::get(): can't get download buffer\n");
			return false;
		}
		uint64_t half = s / 2;
		if(!get(context, offset, dest, half) || !get(context, offset + half, (uint8_t*)dest + half, s - half)) {
			Log::print(Log::Error, "VKBuffer::get(): can't get download buffer\n");
			return false;
		}
		Log::printf(Log::Warning, "VKBuffer::get(): CPU syncronization for %s buffer\n", String::fromBytes(s, 2).get());
		return true;
	}
	// The copy is recorded and then finish is called, because the download buffer holds the data
	// only after the device has executed the copy.
	setBufferAccess(context, VK_ACCESS_TRANSFER_READ_BIT);
	VkBufferCopy region = { offset, ptr.offset, s };
	get_adapter()->vkCmdCopyBuffer(context->getCommand(), buffer, ptr.buffer, 1, &region);
	if(!context->finish()) {
		Log::print(Log::Error, "VKBuffer::get(): can't get buffer\n");
		return false;
	}
	memcpy(dest, ptr.data, s);
	return true;
}

bool VKBuffer::copy(VKContext *context, uint64_t dest_offset, VKBuffer *src, uint64_t src_offset, uint64_t s) {
	if(src == nullptr || !check_copy(dest_offset, src, src_offset, s)) {
		Log::print(Log::Error, "VKBuffer::copy(): can't copy buffer\n");
		return false;
	}
	VkBufferMemoryBarrier barriers[2];
	uint32_t num_barriers = 0;
	uint32_t src_stages = 0;
	// The old masks are captured before setBufferAccess overwrites them, so the source stage mask
	// reflects the previous use of each buffer.
	uint32_t old_access = access;
	if(setBufferAccess(barriers[num_barriers], VK_ACCESS_TRANSFER_WRITE_BIT)) {
		src_stages |= VK::getPipelineStageMask(old_access);
		num_barriers++;
	}
	old_access = src->access;
	// A copy within one buffer needs only the destination barrier, since that barrier already
	// moved its access to TRANSFER_WRITE.
	if(src != this && src->setBufferAccess(barriers[num_barriers], VK_ACCESS_TRANSFER_READ_BIT)) {
		src_stages |= VK::getPipelineStageMask(old_access);
		num_barriers++;
	}
	VKAdapter *adapter = get_adapter();
	VkCommandBuffer command = context->getCommand();
	if(num_barriers > 0) {
		adapter->vkCmdPipelineBarrier(command, src_stages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, num_barriers, barriers, 0, nullptr);
	}
	// A zero size still records the barriers, so the tracked access matches what was recorded.
	if(s == 0) return true;
	VkBufferCopy region = { src_offset, dest_offset, s };
	adapter->vkCmdCopyBuffer(command, src->buffer, buffer, 1, &region);
	return true;
}

bool VKBuffer::clear(VKContext *context, Format fmt, uint64_t offset, const void *value, uint64_t s) {
	// the fill command works on whole words
	if(!check(offset, s) || fmt >= FormatNum || (offset & 3) != 0 || ((s & 3) != 0 && offset + s != size)) {
		Log::print(Log::Error, "VKBuffer::clear(): can't clear buffer\n");
		return false;
	}
	if(s == 0) return true;
	uint32_t pattern = get_clear_value(fmt, value);
	setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT);
	// VK_WHOLE_SIZE lets a fill that reaches the end have a size that is not a multiple of 4;
	// Vulkan then fills only whole words. For example, with a size of 1022, offset 1000 and s 22
	// is accepted. With a size of 1024 the same request is rejected.
	get_adapter()->vkCmdFillBuffer(context->getCommand(), buffer, offset, (offset + s == size) ? VK_WHOLE_SIZE : s, pattern);
	return true;
}

bool VKBuffer::bind(VKContext *context, const uint64_t *offsets, const uint64_t *sizes, uint32_t count, bool bind, VkFence fence) {
	if(!check_bind(offsets, sizes, count)) {
		Log::print(Log::Error, "VKBuffer::bind(): can't bind buffer\n");
		return false;
	}
	VKAdapter *adapter = get_adapter();
	Array<VkSparseMemoryBind> binds;
	binds.reserve(1024);
	for(uint32_t i = 0; i < count; i++) {
		// Both ends round down. With 65536-byte pages, offset 0 and size 100000 touch only page 0.
		// Offset 70000 and size 70000 touch page 1 only.
		uint64_t begin = offsets[i] / page_size, end = (offsets[i] + sizes[i]) / page_size;
		for(uint64_t p = begin; p < end; p++) {
			// An index past the page array stops the call with false.
			if(p >= pages.size()) {
				Log::printf(Log::Error, "VKBuffer::bind(): invalid page index %u for %s buffer\n", (uint32_t)p, getDescription().get());
				return false;
			}
			VK::MemoryPtr &page = pages[(uint32_t)p];
			// Pages already in the requested state are skipped, so overlapping or repeated ranges
			// bind each page once.
			if(bind == !page.empty()) continue;
			VkSparseMemoryBind memory_bind = {};
			memory_bind.resourceOffset = p * page_size;
			memory_bind.size = page_size;
			// On unbind, memory_bind.memory stays VK_NULL_HANDLE, which Vulkan sparse binding
			// treats as removing the backing for that range.
			if(bind) {
				// The sparse requirements supply the memory types and alignment, with the size cut
				// to one page.
				VkMemoryRequirements requirements = sparse_requirements;
				requirements.size = page_size;
				page = adapter->allocateMemory(requirements, get_memory_flags());
				if(page.empty()) return false;
				memory_bind.memory = page.memory;
				memory_bind.memoryOffset = page.offset;
			} else {
				// the queue's unbind happens in submission order, before the memory is reused
				context->releaseMemory(page);
				page.clear();
			}
			binds.append(memory_bind);
		}
	}
	// When nothing changed, no queue operation is submitted and the fence is left untouched.
	if(binds.size() == 0) return true;
	VkSparseBufferMemoryBindInfo buffer_bind = {};
	buffer_bind.buffer = buffer;
	buffer_bind.bindCount = binds.size();
	buffer_bind.pBinds = binds.get();
	VkBindSparseInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_BIND_SPARSE_INFO;
	info.bufferBindCount = 1;
	info.pBufferBinds = &buffer_bind;
	// The binds go to the context's queue, and the fence is signaled once they complete.
	if(VK::error(vkQueueBindSparse(context->getQueue(), 1, &info, fence))) {
		Log::printf(Log::Error, "VKBuffer::bind(): can't bind %s buffer memory\n", getDescription().get());
		return false;
	}
	return true;
}

} // namespace Velk
