// The Vulkan backend's static face: the loader library, the one instance, the entry-point table and the adapters.
#pragma once

#ifndef VK_NO_PROTOTYPES
	#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/String.h"
#include "device/vulkan/VKFunctions.h"

#ifndef VK_USE_PLATFORM_XLIB_KHR
// the two Xlib entry points typed without the Xlib header, whose macros would leak into every source
struct _XDisplay;
struct VkXlibSurfaceCreateInfoKHR;
typedef VkResult (VKAPI_PTR *PFN_vkCreateXlibSurfaceKHR)(VkInstance instance, const VkXlibSurfaceCreateInfoKHR *info,
	const VkAllocationCallbacks *allocator, VkSurfaceKHR *surface);
typedef VkBool32 (VKAPI_PTR *PFN_vkGetPhysicalDeviceXlibPresentationSupportKHR)(VkPhysicalDevice device, uint32_t family,
	_XDisplay *display, unsigned long visual);
#endif

namespace Velk {

// the process-wide entry-point table, named like the commands
#define VELK_VK_DECLARE(kind, name, table) extern PFN_##name name;
VELK_VK_FUNCTIONS(VELK_VK_DECLARE)
#undef VELK_VK_DECLARE

class VKAdapter;

class VK {
public:
	enum : uint32_t { MaxAdapters = 8 };

	// a range of adapter device memory; a null memory means no allocation
	struct MemoryPtr {
		VkDeviceMemory memory = VK_NULL_HANDLE;
		uint64_t offset = 0;
		uint64_t size = 0;
		uint32_t type = 0;
		uint32_t adapter = 0;
		bool pool = false;
		bool empty() const { return memory == VK_NULL_HANDLE; }
		void clear() { *this = MemoryPtr(); }
	};

	// a range of a context's transfer buffer; size runs from the offset to the end of the buffer
	struct BufferPtr {
		VkDeviceMemory memory = VK_NULL_HANDLE;
		VkBuffer buffer = VK_NULL_HANDLE;
		void *data = nullptr;
		uint64_t offset = 0;
		uint64_t size = 0;
	};

	// a range of a context's query pool; reset tells that the frame reset it already
	struct QueryPtr {
		VkQueryPool pool = VK_NULL_HANDLE;
		uint32_t first = 0;
		uint32_t count = 0;
		bool reset = false;
	};

	// users of the loader: retain tells that the caller must open, release that it must close
	static bool retain();
	static bool release();

	static bool isOpened() { return instance != VK_NULL_HANDLE; }
	static bool open();
	static bool open(VkInstance instance, PFN_vkGetInstanceProcAddr get_proc);
	static void close();

	static VkInstance getInstance() { return instance; }
	static const String &getLayers() { return instance_layers; }
	static const String &getExtensions() { return instance_extensions; }
	static bool checkLayer(const char *name);
	static bool checkExtension(const char *name);
	static const VkAllocationCallbacks *getAllocator() { return nullptr; }

	// adapters by index; ~0u picks the default one, the device is created on first use
	static uint32_t getNumAdapters() { return adapters.size(); }
	static void addAdapter(VKAdapter *adapter);
	static VKAdapter *getAdapter(uint32_t index = ~0u);
	static VkDevice getDevice(uint32_t index = ~0u);

	// logs any result but success; true means the call failed
	static bool error(VkResult result);

	// barriers given by access masks or layouts; the stages follow from the access masks
	static uint32_t getPipelineStageMask(uint32_t access);
	static uint32_t getLayoutAccessMask(VkImageLayout layout);
	static void barrier(VkMemoryBarrier &barrier, uint32_t src_access, uint32_t dest_access);
	static void barrier(VkBufferMemoryBarrier &barrier, VkBuffer buffer, uint32_t src_access, uint32_t dest_access, uint64_t offset, uint64_t size);
	static void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect);
	static void barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range);
	static void barrier(VkImageMemoryBarrier &barrier, VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect);
	static void barrier(VkImageMemoryBarrier &barrier, VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range);

	// loader library names tried in turn by open(); tests point them elsewhere
	static const char *library_names[2];

private:
	// platform layer (VKPosix.cpp): instance extensions enabled when the loader offers them, the loader library
	enum : uint32_t { MaxInstanceExtensions = 4 };
	static const char *const instance_extension_names[MaxInstanceExtensions];
	static bool load_library();
	static void *get_symbol(const char *name);
	static void free_library();

	static bool create_adapters();

	static int32_t counter;
	static void *handle;
	static VkInstance instance;
	static String instance_layers;
	static String instance_extensions;
	static Array<VKAdapter*> adapters;
	static std::atomic<uint32_t> locks[MaxAdapters];
};

} // namespace Velk
