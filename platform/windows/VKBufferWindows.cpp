// Exported device memory as opaque Win32 handles.
#include <new>

#include <windows.h>

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "platform/windows/WindowsHandle.h"

#include <vulkan/vulkan_win32.h>

namespace Velk {

// import_info builds the record in the caller's storage, which holds ImportInfoSize bytes.
static_assert(sizeof(VkImportMemoryWin32HandleInfoKHR) <= VKBuffer::ImportInfoSize, "import record too large");

static PFN_vkGetMemoryWin32HandleKHR get_memory_handle() {
	// Resolved through the instance on each call; null without the loader, an opened instance or
	// the extension's function.
	if(vkGetInstanceProcAddr == nullptr || !VK::isOpened()) return nullptr;
	return (PFN_vkGetMemoryWin32HandleKHR)vkGetInstanceProcAddr(VK::getInstance(), "vkGetMemoryWin32HandleKHR");
}

uint32_t VKBuffer::get_handle_type() {
	return VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
}

bool VKBuffer::can_export() {
	return get_memory_handle() != nullptr;
}

int32_t VKBuffer::export_handle(VKAdapter *adapter, VkDeviceMemory memory) {
	PFN_vkGetMemoryWin32HandleKHR function = get_memory_handle();
	// -1 stands for no handle, whether the function is missing or the driver call fails.
	if(function == nullptr) return -1;
	VkMemoryGetWin32HandleInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_MEMORY_GET_WIN32_HANDLE_INFO_KHR;
	info.memory = memory;
	info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
	HANDLE handle = nullptr;
	if(VK::error(function(adapter->device, &info, &handle))) return -1;
	return from_win32_handle(handle);
}

// the importer works on its own copy, so the exporter alone closes the handle it made
int32_t VKBuffer::duplicate_handle(int32_t handle) {
	HANDLE copy = nullptr;
	HANDLE process = GetCurrentProcess();
	// A negative handle is refused before conversion; the copy keeps the same access and is not
	// inheritable.
	if(handle < 0 || !DuplicateHandle(process, to_win32_handle(handle), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) return -1;
	return from_win32_handle(copy);
}

void VKBuffer::close_handle(int32_t handle) {
	if(handle >= 0) CloseHandle(to_win32_handle(handle));
}

// an opaque Win32 import leaves the handle with the caller
void VKBuffer::release_import(int32_t handle) {
	// The import doesn't take the handle, so it is closed here.
	close_handle(handle);
}

void *VKBuffer::import_info(int32_t handle, void *storage) {
	// Placement new value-initializes the record, so pNext is null; the returned pointer is meant
	// for an allocation's chain.
	VkImportMemoryWin32HandleInfoKHR *info = new(storage) VkImportMemoryWin32HandleInfoKHR();
	info->sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_WIN32_HANDLE_INFO_KHR;
	info->handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_OPAQUE_WIN32_BIT;
	info->handle = to_win32_handle(handle);
	info->name = nullptr;
	return info;
}

} // namespace Velk
