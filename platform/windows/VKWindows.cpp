// The Vulkan loader of Windows, taken from the system folder only: a vulkan-1.dll planted in the current or
// the program's folder is never loaded.
#include "device/vulkan/VK.h"

#include <windows.h>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "platform/windows/WindowsPath.h"

namespace Velk {

const char *VK::library_names[2] = { "vulkan-1.dll", nullptr };

const char *const VK::instance_extension_names[MaxInstanceExtensions] = {
	"VK_KHR_surface",
	"VK_KHR_win32_surface",
	"VK_EXT_full_screen_exclusive",
	"VK_EXT_debug_report",
};

const char *const VKAdapter::external_extension_names[3] = {
	"VK_KHR_external_fence_win32",
	"VK_KHR_external_memory_win32",
	"VK_KHR_external_semaphore_win32",
};

bool VK::load_library() {
	const char *name = library_names[0] ? library_names[0] : "";
	wchar_t native[NativePathSize];
	clear_errors();
	if(to_native_name(name, native, NativePathSize, false) != 0) {
		handle = LoadLibraryExW(native, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
	}
	if(handle == nullptr) {
		Log::printef(Log::Error, "VK::open(): can't load %s library\n", name);
		return false;
	}
	return true;
}

void *VK::get_symbol(const char *name) {
	if(handle == nullptr) return nullptr;
	return (void*)GetProcAddress((HMODULE)handle, name);
}

void VK::free_library() {
	if(handle != nullptr) FreeLibrary((HMODULE)handle);
	handle = nullptr;
}

} // namespace Velk
