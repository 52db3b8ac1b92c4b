// Exported fence and semaphore payloads as opaque Win32 handles.
#include <windows.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKFence.h"
#include "platform/windows/WindowsHandle.h"

#include <vulkan/vulkan_win32.h>

namespace Velk {

template <class Function>
static Function get_function(const char *name) {
	if(vkGetInstanceProcAddr == nullptr || !VK::isOpened()) return nullptr;
	return (Function)vkGetInstanceProcAddr(VK::getInstance(), name);
}

uint32_t VKFence::get_handle_type() {
	return VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
}

int32_t VKFence::export_fence(VKAdapter *adapter, VkFence object) {
	auto function = get_function<PFN_vkGetFenceWin32HandleKHR>("vkGetFenceWin32HandleKHR");
	// -1 stands for no handle, whether the function is missing or the driver call fails.
	if(function == nullptr) return -1;
	VkFenceGetWin32HandleInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_FENCE_GET_WIN32_HANDLE_INFO_KHR;
	info.fence = object;
	info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
	HANDLE handle = nullptr;
	if(VK::error(function(adapter->device, &info, &handle))) return -1;
	return from_win32_handle(handle);
}

int32_t VKFence::export_semaphore(VKAdapter *adapter, VkSemaphore object) {
	auto function = get_function<PFN_vkGetSemaphoreWin32HandleKHR>("vkGetSemaphoreWin32HandleKHR");
	// As for fences: a missing function or a Vulkan error gives -1.
	if(function == nullptr) return -1;
	VkSemaphoreGetWin32HandleInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_GET_WIN32_HANDLE_INFO_KHR;
	info.semaphore = object;
	info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
	HANDLE handle = nullptr;
	if(VK::error(function(adapter->device, &info, &handle))) return -1;
	return from_win32_handle(handle);
}

// an opaque Win32 import leaves the handle with the exporter, which closes it
bool VKFence::import_fence(VKAdapter *adapter, VkFence object, int32_t handle) {
	auto function = get_function<PFN_vkImportFenceWin32HandleKHR>("vkImportFenceWin32HandleKHR");
	// A missing function or a negative handle fails before any driver call; the handle stays open
	// either way.
	if(function == nullptr || handle < 0) return false;
	VkImportFenceWin32HandleInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_IMPORT_FENCE_WIN32_HANDLE_INFO_KHR;
	info.fence = object;
	info.handleType = VK_EXTERNAL_FENCE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
	info.handle = to_win32_handle(handle);
	// True only when the driver reports success; the fence's payload then comes from the handle.
	return !VK::error(function(adapter->device, &info));
}

bool VKFence::import_semaphore(VKAdapter *adapter, VkSemaphore object, int32_t handle) {
	auto function = get_function<PFN_vkImportSemaphoreWin32HandleKHR>("vkImportSemaphoreWin32HandleKHR");
	// A missing function or a negative handle fails before any driver call.
	if(function == nullptr || handle < 0) return false;
	VkImportSemaphoreWin32HandleInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_IMPORT_SEMAPHORE_WIN32_HANDLE_INFO_KHR;
	info.semaphore = object;
	info.handleType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
	info.handle = to_win32_handle(handle);
	// True only when the driver accepts the payload; the caller still owns the handle.
	return !VK::error(function(adapter->device, &info));
}

void VKFence::close_handle(int32_t handle) {
	// Negative values are the failure value of the exports above and are skipped.
	if(handle >= 0) CloseHandle(to_win32_handle(handle));
}

} // namespace Velk
