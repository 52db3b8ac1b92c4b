/*
 * Opens the Vulkan loader with dlopen by trying each listed library name in turn, resolves its
 * entry points with dlsym and closes it again. It also defines the instance and external-handle
 * extension names used on this platform.
 */
#include "device/vulkan/VK.h"

#include <dlfcn.h>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"

namespace Velk {

const char *VK::library_names[2] = { "libvulkan.so", "libvulkan.so.1" };

const char *const VK::instance_extension_names[MaxInstanceExtensions] = {
	"VK_KHR_surface",
	"VK_KHR_xlib_surface",
	"VK_EXT_debug_report",
	nullptr,
};

#if defined(__SANITIZE_ADDRESS__)
	// the sanitizer runtime refuses libraries opened with deep binding
	static const int library_flags = RTLD_LAZY;
#else
	// Deep binding makes the loader resolve its own symbols before global ones of the same name.
	static const int library_flags = RTLD_LAZY | RTLD_DEEPBIND;
#endif

const char *const VKAdapter::external_extension_names[3] = {
	"VK_KHR_external_fence_fd",
	"VK_KHR_external_memory_fd",
	"VK_KHR_external_semaphore_fd",
};

bool VK::load_library() {
	for(const char *name : library_names) {
		// Null entries are skipped, and the first name that opens wins.
		if(name == nullptr) continue;
		handle = dlopen(name, library_flags);
		if(handle != nullptr) return true;
	}
	Log::printef(Log::Error, "VK::open(): can't load \"%s\" library\n", library_names[0] ? library_names[0] : "");
	return false;
}

void *VK::get_symbol(const char *name) {
	if(handle == nullptr) return nullptr;
	return dlsym(handle, name);
}

void VK::free_library() {
	if(handle != nullptr) dlclose(handle);
	handle = nullptr;
}

} // namespace Velk
