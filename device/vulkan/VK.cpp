/*
 * Loads the Vulkan loader library, creates one instance, resolves the instance-level commands and
 * wraps each physical device and each multi-device group in a VKAdapter, all held in static state
 * shared by every caller. open() must succeed before getAdapter() or getDevice() is used, and
 * close() undoes everything open() built. Every failure path in open() calls close(), so a failed
 * open leaves the same empty state as a fresh start. Adapters are created on first request, under
 * a per-index spin lock.
 */
#include "device/vulkan/VK.h"

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"

namespace Velk {

#define VELK_VK_DEFINE(kind, name, table) PFN_##name name = nullptr;
VELK_VK_FUNCTIONS(VELK_VK_DEFINE)
#undef VELK_VK_DEFINE

int32_t VK::counter = 0;
void *VK::handle = nullptr;
VkInstance VK::instance = VK_NULL_HANDLE;
String VK::instance_layers;
String VK::instance_extensions;
Array<VKAdapter*> VK::adapters;
std::atomic<uint32_t> VK::locks[VK::MaxAdapters] = {};

// Counts users. Returns true when the instance is not open yet, so the caller knows it should call
// open().
bool VK::retain() {
	counter++;
	return !isOpened();
}

// Returns true only when the count drops to exactly zero, for example after two retains and two
// releases.
bool VK::release() {
	counter--;
	return counter == 0;
}

// appends a name to a blank-separated list without its prefix
static void append_name(String &list, const char *name, const char *prefix) {
	// The prefix is stripped only when the name starts with it: "VK_KHR_surface" is stored as
	// "KHR_surface", and a name without the prefix is stored whole.
	uint32_t length = (uint32_t)strlen(prefix);
	if(strncmp(name, prefix, length) == 0) name += length;
	if(!list.empty()) list += ' ';
	list += name;
}

// Strips the same prefix as append_name, so a query given with or without the prefix matches the
// stored form. A null name is reported as absent.
static bool check_name(const String &list, const char *name, const char *prefix) {
	if(name == nullptr) return false;
	uint32_t length = (uint32_t)strlen(prefix);
	if(strncmp(name, prefix, length) == 0) name += length;
	return list.contains(name);
}

bool VK::checkLayer(const char *name) {
	return check_name(instance_layers, name, "VK_LAYER_");
}

bool VK::checkExtension(const char *name) {
	return check_name(instance_extensions, name, "VK_");
}

bool VK::open() {
	// Drops any previous instance, adapters and lists, so calling open() twice does not stack
	// state.
	close();

	// the loader library and its own entry points
	if(!load_library()) {
		close();
		return false;
	}
	#define VELK_VK_LOAD(kind, name, table) VELK_VK_IF_LOADER_##kind( \
		name = (PFN_##name)get_symbol(#name); \
		if(name == nullptr) { \
			Log::printf(Log::Error, "VK::open(): can't find \"%s\" function\n", #name); \
			close(); \
			return false; \
		})
	VELK_VK_FUNCTIONS(VELK_VK_LOAD)
	#undef VELK_VK_LOAD
	PFN_vkGetInstanceProcAddr get_proc = (PFN_vkGetInstanceProcAddr)get_symbol("vkGetInstanceProcAddr");
	if(get_proc == nullptr) {
		Log::print(Log::Error, "VK::open(): can't find \"vkGetInstanceProcAddr\" function\n");
		close();
		return false;
	}

	// layers
	uint32_t num_layers = 0;
	// Uses the two-call pattern: the first call gets the count, the second fills an array of that
	// size. The fill is skipped when the count is zero.
	if(error(vkEnumerateInstanceLayerProperties(&num_layers, nullptr))) {
		Log::print(Log::Error, "VK::open(): can't get instance layers count\n");
		close();
		return false;
	}
	Array<VkLayerProperties> layers(num_layers);
	if(num_layers != 0 && error(vkEnumerateInstanceLayerProperties(&num_layers, layers.get()))) {
		Log::print(Log::Error, "VK::open(): can't get instance layers\n");
		close();
		return false;
	}
	// Bounded by both the returned count and the array size, in case the second call reports a
	// different count than the first.
	for(uint32_t i = 0; i < num_layers && i < layers.size(); i++) {
		append_name(instance_layers, layers[i].layerName, "VK_LAYER_");
	}

	// extensions
	uint32_t num_extensions = 0;
	if(error(vkEnumerateInstanceExtensionProperties(nullptr, &num_extensions, nullptr))) {
		Log::print(Log::Error, "VK::open(): can't get instance extensions count\n");
		close();
		return false;
	}
	Array<VkExtensionProperties> extensions(num_extensions);
	if(num_extensions != 0 && error(vkEnumerateInstanceExtensionProperties(nullptr, &num_extensions, extensions.get()))) {
		Log::print(Log::Error, "VK::open(): can't get instance extensions\n");
		close();
		return false;
	}
	for(uint32_t i = 0; i < num_extensions && i < extensions.size(); i++) {
		append_name(instance_extensions, extensions[i].extensionName, "VK_");
	}

	const char *names[MaxInstanceExtensions];
	uint32_t num_names = 0;
	// Asks only for the wanted extensions that the loader reported, so instance creation does not
	// fail on an absent extension.
	for(const char *name : instance_extension_names) {
		if(name != nullptr && checkExtension(name)) names[num_names++] = name;
	}

	VkApplicationInfo application_info = {};
	application_info.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
	application_info.pApplicationName = "VelkApplication";
	application_info.applicationVersion = VK_MAKE_VERSION(1, 0, 1);
	application_info.pEngineName = "VelkEngine";
	application_info.engineVersion = VK_MAKE_VERSION(1, 0, 1);
	// Version 1.1 is needed because vkEnumeratePhysicalDeviceGroups, called in create_adapters, is
	// core only from 1.1.
	application_info.apiVersion = VK_API_VERSION_1_1;

	VkInstanceCreateInfo instance_info = {};
	instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
	instance_info.pApplicationInfo = &application_info;
	instance_info.enabledExtensionCount = num_names;
	instance_info.ppEnabledExtensionNames = names;

	VkInstance new_instance = VK_NULL_HANDLE;
	if(error(vkCreateInstance(&instance_info, nullptr, &new_instance))) {
		Log::print(Log::Error, "VK::open(): can't create Vulkan instance\n");
		close();
		return false;
	}

	return open(new_instance, get_proc);
}

// the command under its plain name, then with each vendor suffix appended
static PFN_vkVoidFunction get_instance_proc(PFN_vkGetInstanceProcAddr get_proc, VkInstance instance, const char *name) {
	// The empty suffix comes first, so a core name wins over an extension alias. For example,
	// "vkGetPhysicalDeviceFeatures2" is tried before "vkGetPhysicalDeviceFeatures2KHR".
	static const char *const suffixes[] = { "", "KHR", "EXT", "AMD", "NV" };
	for(const char *suffix : suffixes) {
		StringStack<128> full(name);
		full += suffix;
		PFN_vkVoidFunction function = get_proc(instance, full.get());
		if(function != nullptr) return function;
	}
	return nullptr;
}

bool VK::open(VkInstance new_instance, PFN_vkGetInstanceProcAddr get_proc) {
	// The instance is stored before the null check so that close() can still destroy it on this
	// failure path.
	instance = new_instance;
	vkGetInstanceProcAddr = get_proc;
	if(get_proc == nullptr) {
		Log::print(Log::Error, "VK::open(): can't find \"vkGetInstanceProcAddr\" function\n");
		close();
		return false;
	}

	// Commands that are not required may resolve to null. Callers must test them before use.
	#define VELK_VK_RESOLVE(kind, name, table) VELK_VK_IF_INSTANCE_##kind( \
		name = (PFN_##name)get_instance_proc(get_proc, new_instance, #name); \
		if(name == nullptr && VELK_VK_IS_REQUIRED_##kind) { \
			Log::printf(Log::Error, "VK::open(): can't find \"%s\" function\n", #name); \
			close(); \
			return false; \
		})
	VELK_VK_FUNCTIONS(VELK_VK_RESOLVE)
	#undef VELK_VK_RESOLVE

	if(!create_adapters()) {
		close();
		return false;
	}
	if(adapters.size() == 0) {
		Log::print(Log::Error, "VK::open(): physical device is not available\n");
		close();
		return false;
	}
	return true;
}

bool VK::create_adapters() {
	uint32_t num_devices = 0;
	if(error(vkEnumeratePhysicalDevices(instance, &num_devices, nullptr))) {
		Log::print(Log::Error, "VK::open(): can't get physical devices count\n");
		return false;
	}
	Array<VkPhysicalDevice> devices(num_devices);
	if(num_devices != 0 && error(vkEnumeratePhysicalDevices(instance, &num_devices, devices.get()))) {
		Log::print(Log::Error, "VK::open(): can't get physical devices\n");
		return false;
	}

	// one adapter per device; devices of the RADV driver go after the others
	Array<VKAdapter*> held;
	// Devices of this driver are held back and appended last, so they get higher indices and are
	// not picked as index 0 ahead of other drivers. Devices past MaxAdapters get no adapter.
	for(uint32_t i = 0; i < num_devices && i < devices.size() && adapters.size() < MaxAdapters; i++) {
		VKAdapter *adapter = new VKAdapter(&devices[i], 1);
		if(adapter->getDriver()->driverID == VK_DRIVER_ID_MESA_RADV) held.append(adapter);
		else addAdapter(adapter);
	}
	for(VKAdapter *adapter : held) {
		if(adapters.size() < MaxAdapters) addAdapter(adapter);
		else delete adapter;
	}

	// device groups of several devices act as one more adapter each
	uint32_t num_groups = 0;
	if(error(vkEnumeratePhysicalDeviceGroups(instance, &num_groups, nullptr))) {
		Log::print(Log::Error, "VK::open(): can't get physical device groups count\n");
		return false;
	}
	Array<VkPhysicalDeviceGroupProperties> groups(num_groups);
	for(uint32_t i = 0; i < num_groups; i++) {
		// Zeroing the struct leaves pNext null. Vulkan requires sType to be set in every output
		// struct before the fill call.
		memset(&groups[i], 0, sizeof(groups[i]));
		groups[i].sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_GROUP_PROPERTIES;
	}
	if(num_groups != 0 && error(vkEnumeratePhysicalDeviceGroups(instance, &num_groups, groups.get()))) {
		Log::print(Log::Error, "VK::open(): can't get physical device groups\n");
		return false;
	}
	for(uint32_t i = 0; i < num_groups && i < groups.size() && adapters.size() < MaxAdapters; i++) {
		// Single-device groups are skipped because each of their devices already has an adapter
		// from the loop above.
		if(groups[i].physicalDeviceCount < 2) continue;
		uint32_t count = groups[i].physicalDeviceCount;
		if(count > VK_MAX_DEVICE_GROUP_SIZE) count = VK_MAX_DEVICE_GROUP_SIZE;
		addAdapter(new VKAdapter(groups[i].physicalDevices, count));
	}
	return true;
}

void VK::close() {
	// Adapters are deleted before the instance is destroyed, because Vulkan objects made from an
	// instance must go before it does.
	for(VKAdapter *adapter : adapters) delete adapter;
	adapters.clear();
	if(vkDestroyInstance != nullptr && instance != VK_NULL_HANDLE) vkDestroyInstance(instance, nullptr);
	instance = VK_NULL_HANDLE;
	free_library();
	instance_layers.clear();
	instance_extensions.clear();
	// Loader-level pointers are reset so that none points into the freed library. The checks above
	// make close() safe to repeat on an already closed state.
	#define VELK_VK_CLEAR(kind, name, table) VELK_VK_IF_LOADER_##kind(name = nullptr;)
	VELK_VK_FUNCTIONS(VELK_VK_CLEAR)
	#undef VELK_VK_CLEAR
}

void VK::addAdapter(VKAdapter *adapter) {
	if(adapter == nullptr) return;
	// The index is the adapter's position in the list at the moment it is added, so adapters keep
	// the order in which they were added.
	adapter->index = adapters.size();
	adapters.append(adapter);
}

VKAdapter *VK::getAdapter(uint32_t index) {
	if(index == ~0u) {
		// the first Nvidia adapter, else the first AMD one, else the first
		static const uint32_t vendors[] = { 0x10de, 0x1002 };
		// Falls back to index 0 when neither vendor is present. With no adapters at all, the range
		// check below then rejects it.
		index = 0;
		for(uint32_t vendor : vendors) {
			uint32_t found = ~0u;
			for(uint32_t i = 0; i < adapters.size() && found == ~0u; i++) {
				if(adapters[i] != nullptr && adapters[i]->getProperties()->vendorID == vendor) found = i;
			}
			if(found != ~0u) {
				index = found;
				break;
			}
		}
	}
	if(index >= adapters.size() || index >= MaxAdapters) {
		Log::printf(Log::Error, "VK::getAdapter(): invalid adapter index %u\n", index);
		return nullptr;
	}

	uint32_t expected = 0;
	while(!locks[index].compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
	VKAdapter *adapter = adapters[index];
	// The adapter is created lazily on first request. If creation fails, its slot becomes null,
	// and every later request for that index returns null without another attempt.
	if(adapter != nullptr && !adapter->isCreated() && !adapter->create()) {
		Log::printf(Log::Error, "VK::getAdapter(): can't create %u adapter\n", index);
		adapters[index] = nullptr;
		delete adapter;
		adapter = nullptr;
	}
	expected = 1;
	// Releases the lock with release ordering, so a thread that next takes it sees the created
	// adapter or the emptied slot.
	locks[index].compare_exchange_strong(expected, 0, std::memory_order_release);
	return adapter;
}

VkDevice VK::getDevice(uint32_t index) {
	VKAdapter *adapter = getAdapter(index);
	if(adapter == nullptr) {
		Log::printf(Log::Error, "VK::getDevice(): can't get %u device\n", index);
		return VK_NULL_HANDLE;
	}
	// Returns the device of the adapter that getAdapter() has already created.
	return adapter->device;
}

bool VK::error(VkResult result) {
	// Any result other than VK_SUCCESS counts as failure, including positive status codes such as
	// incomplete or suboptimal.
	if(result == VK_SUCCESS) return false;
	static const struct {
		int32_t value;
		const char *text;
	} texts[] = {
		{ 1, "not ready" },
		{ 2, "timeout" },
		{ 3, "event set" },
		{ 4, " event reset" },
		{ 5, "incomplete" },
		{ -1, "out of host memory" },
		{ -2, "out of device memory" },
		{ -3, "initialization failed" },
		{ -4, "device lost" },
		{ -5, "memory map failed" },
		{ -6, "layer not present" },
		{ -7, "extension not present" },
		{ -8, "feature not present" },
		{ -9, "incompatible driver" },
		{ -10, "too many objects" },
		{ -11, "format not supported" },
		{ -12, "fragmented pool" },
		{ -1000069000, "out of pool memory" },
		{ -1000072003, "invalid external handle" },
		{ -1000161000, "fragmtation ext" },
		{ -1000174001, "not permited ext" },
		{ -1000255000, "full screen exclusive lost" },
		{ -1000000000, "surface lost khr" },
		{ -1000000001, "native window in use khr" },
		{ 1000001003, "suboptimal khr" },
		{ -1000001004, "out of date khr" },
		{ -1000003001, "incompatible display khr" },
		{ -1000011001, "validation failed khr" },
		{ -1000012000, "invalid shader nv" },
	};
	for(const auto &entry : texts) {
		if(entry.value == (int32_t)result) {
			Log::printf(Log::Error, "VK::error(): %s\n", entry.text);
			return true;
		}
	}
	// Codes missing from the table are logged in hex. For example, -13 prints as 0xfffffff3.
	Log::printf(Log::Error, "VK::error(): 0x%08x\n", (uint32_t)result);
	return true;
}

} // namespace Velk
