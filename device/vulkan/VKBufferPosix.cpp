// Exported device memory as POSIX file descriptors.
#include <new>
#include <unistd.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"

namespace Velk {

// The import record must fit the storage that create(VKBuffer*) reserves for it.
static_assert(sizeof(VkImportMemoryFdInfoKHR) <= VKBuffer::ImportInfoSize, "import record too large");

// Every export and import on this platform uses opaque POSIX file descriptors.
uint32_t VKBuffer::get_handle_type() {
	return VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
}

// Export depends on the vkGetMemoryFdKHR entry point having been loaded.
bool VKBuffer::can_export() {
	return vkGetMemoryFdKHR != nullptr;
}

// The caller owns the returned descriptor; failure gives -1.
int32_t VKBuffer::export_handle(VKAdapter *adapter, VkDeviceMemory memory) {
	if(vkGetMemoryFdKHR == nullptr) return -1;
	VkMemoryGetFdInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_FD_INFO_KHR;
	info.memory = memory;
	info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
	int fd = -1;
	if(VK::error(vkGetMemoryFdKHR(adapter->device, &info, &fd))) return -1;
	return fd;
}

// A duplicate lets an import consume its own descriptor while the original stays open.
int32_t VKBuffer::duplicate_handle(int32_t handle) {
	return (handle >= 0) ? dup(handle) : -1;
}

void VKBuffer::close_handle(int32_t handle) {
	if(handle >= 0) close(handle);
}

// the driver owns an imported descriptor
void VKBuffer::release_import(int32_t handle) {
}

// The record is value-initialized in the caller's storage, so its pNext is null and it can head a
// memory chain.
void *VKBuffer::import_info(int32_t handle, void *storage) {
	VkImportMemoryFdInfoKHR *info = new(storage) VkImportMemoryFdInfoKHR();
	info->sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_FD_INFO_KHR;
	info->handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_FD_BIT;
	info->fd = handle;
	return info;
}

} // namespace Velk
