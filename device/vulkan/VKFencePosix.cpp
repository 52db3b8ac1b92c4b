// Exported fence and semaphore payloads as POSIX file descriptors.
#include <unistd.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKFence.h"

namespace Velk {

// Both the fence and the semaphore paths use this single handle type, chained into the export info
// and checked in check_create.
uint32_t VKFence::get_handle_type() {
	return VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
}

int32_t VKFence::export_fence(VKAdapter *adapter, VkFence object) {
	// Without the KHR entry point the result is -1, which create() reports as a missing handle.
	if(vkGetFenceFdKHR == nullptr) return -1;
	VkFenceGetFdInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_FENCE_GET_FD_INFO_KHR;
	info.fence = object;
	info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
	int fd = -1;
	// On success the caller owns the descriptor; VKFence stores it in handle and closes it through
	// close_handle.
	if(VK::error(vkGetFenceFdKHR(adapter->device, &info, &fd))) return -1;
	return fd;
}

int32_t VKFence::export_semaphore(VKAdapter *adapter, VkSemaphore object) {
	if(vkGetSemaphoreFdKHR == nullptr) return -1;
	VkSemaphoreGetFdInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_GET_FD_INFO_KHR;
	info.semaphore = object;
	info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
	int fd = -1;
	if(VK::error(vkGetSemaphoreFdKHR(adapter->device, &info, &fd))) return -1;
	return fd;
}

// the driver takes the descriptor it imports, so it gets a duplicate: the exporter keeps and closes its own
bool VKFence::import_fence(VKAdapter *adapter, VkFence object, int32_t handle) {
	// A negative handle means the exporter has nothing to share.
	if(vkImportFenceFdKHR == nullptr || handle < 0) return false;
	VkImportFenceFdInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_IMPORT_FENCE_FD_INFO_KHR;
	info.fence = object;
	info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_FD_BIT;
	info.fd = dup(handle);
	if(info.fd < 0) return false;
	if(VK::error(vkImportFenceFdKHR(adapter->device, &info))) {
		// The duplicate is closed here only when the import fails; after a successful import it is
		// no longer this code's to close.
		close(info.fd);
		return false;
	}
	return true;
}

bool VKFence::import_semaphore(VKAdapter *adapter, VkSemaphore object, int32_t handle) {
	if(vkImportSemaphoreFdKHR == nullptr || handle < 0) return false;
	VkImportSemaphoreFdInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_FD_INFO_KHR;
	info.semaphore = object;
	info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_FD_BIT;
	// As with fences, the exporter's descriptor stays open and only a duplicate is handed over.
	info.fd = dup(handle);
	if(info.fd < 0) return false;
	if(VK::error(vkImportSemaphoreFdKHR(adapter->device, &info))) {
		close(info.fd);
		return false;
	}
	return true;
}

void VKFence::close_handle(int32_t handle) {
	// Negative values, including the -1 that clear() stores, are ignored, so clear() can call this
	// unconditionally.
	if(handle >= 0) close(handle);
}

} // namespace Velk
