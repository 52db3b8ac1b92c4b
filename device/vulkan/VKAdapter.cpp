/*
 * Turns one physical device, or a group of them, into a working Vulkan device for the backend. The
 * constructor reads the first device's features, properties and memory types through chained query
 * structures. create() then lists the device extensions, picks queue families for graphics,
 * compute and transfer, enables the supported features and extensions, and creates the device. Its
 * second overload, which also takes a device made elsewhere, fills the extension flags, limits,
 * per-memory-type heaps and the device command table. release() undoes all of it and leaves the
 * adapter ready for another create().
 */
#include "device/vulkan/VKAdapter.h"

#include "core/Log.h"

namespace Velk {

// device extensions enabled when the device offers them
static const char *const enabled_extensions[] = {
	"VK_KHR_swapchain",
	"VK_KHR_driver_properties",
	"VK_KHR_dedicated_allocation",
	"VK_KHR_external_fence",
	"VK_KHR_external_memory",
	"VK_KHR_external_semaphore",
	// the platform's kinds of external fence, memory and semaphore handles take these three places
	nullptr,
	nullptr,
	nullptr,
	"VK_KHR_shader_float_controls",
	"VK_KHR_spirv_1_4",
	"VK_KHR_draw_indirect_count",
	"VK_KHR_buffer_device_address",
	"VK_KHR_deferred_host_operations",
	"VK_KHR_acceleration_structure",
	"VK_KHR_ray_tracing_pipeline",
	"VK_KHR_ray_query",
	"VK_EXT_shader_subgroup_ballot",
	"VK_EXT_shader_subgroup_vote",
	"VK_EXT_subgroup_size_control",
	"VK_EXT_external_memory_host",
	"VK_EXT_shader_viewport_index_layer",
	"VK_EXT_sampler_filter_minmax",
	"VK_EXT_shader_stencil_export",
	"VK_EXT_conservative_rasterization",
	"VK_EXT_conditional_rendering",
	"VK_EXT_descriptor_indexing",
	"VK_AMD_draw_indirect_count",
	"VK_NV_viewport_array2",
	"VK_NV_viewport_swizzle",
	"VK_NV_fragment_shader_barycentric",
	"VK_NV_geometry_shader_passthrough",
	"VK_NV_mesh_shader",
	"VK_KHR_16bit_storage",
	"VK_KHR_shader_float16_int8",
	"VK_KHR_shader_atomic_int64",
};

// Zeroes a query structure, sets its type and next pointer, and returns its address so each call
// can feed the next; the resulting chain runs in reverse call order, the last structure chained
// coming first.
template <class T>
static void *chain(T &structure, VkStructureType type, void *next) {
	// Zeroing clears every feature bit and output field first, so any structure the driver leaves
	// untouched reads as unsupported.
	memset(&structure, 0, sizeof(structure));
	structure.sType = type;
	structure.pNext = next;
	return &structure;
}

// Builds three chains and fills each with one query: features2 heads the feature structures,
// properties2 heads the property structures, and memory2 stands alone. After the first block,
// features.pNext leads to atomic_int64_features, then float16_int8_features, and so on back to
// shader_draw_features, whose pNext is null.
VKAdapter::Properties::Properties(VkPhysicalDevice device) {
	void *next = nullptr;
	next = chain(shader_draw_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_DRAW_PARAMETERS_FEATURES, next);
	next = chain(buffer_device_address_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES, next);
	next = chain(acceleration_structure_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR, next);
	next = chain(ray_tracing_pipeline_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR, next);
	next = chain(ray_query_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR, next);
	next = chain(conditional_rendering_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT, next);
	next = chain(barycentric_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADER_BARYCENTRIC_FEATURES_NV, next);
	next = chain(mesh_shader_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_NV, next);
	next = chain(storage_16bit_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_16BIT_STORAGE_FEATURES, next);
	next = chain(float16_int8_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_FLOAT16_INT8_FEATURES, next);
	next = chain(atomic_int64_features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_ATOMIC_INT64_FEATURES, next);
	chain(features, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2, next);

	// Restarting from null keeps the property chain apart from the feature chain; carrying next
	// over would link the two lists.
	next = nullptr;
	next = chain(driver_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES, next);
	next = chain(subgroup_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES, next);
	next = chain(acceleration_structure_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_PROPERTIES_KHR, next);
	next = chain(ray_tracing_pipeline_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_PROPERTIES_KHR, next);
	next = chain(external_memory_host_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT, next);
	next = chain(conservative_raster_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONSERVATIVE_RASTERIZATION_PROPERTIES_EXT, next);
	next = chain(mesh_shader_properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_PROPERTIES_NV, next);
	chain(properties, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, next);

	chain(memory, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_PROPERTIES_2, nullptr);

	// The queries must follow the chaining, since the driver writes through each pNext list.
	vkGetPhysicalDeviceFeatures2(device, &features);
	vkGetPhysicalDeviceProperties2(device, &properties);
	vkGetPhysicalDeviceMemoryProperties2(device, &memory);
}

// Clamps the group to MaxDevices, so 10 handles keep the first 8. Properties, and so every getter,
// reflect physical_devices[0] alone. The heap and pool arrays get MaxMemoryTypes entries each,
// whatever the device reports.
VKAdapter::VKAdapter(const VkPhysicalDevice *devices, uint32_t count) {
	if(count > MaxDevices) count = MaxDevices;
	num_devices = count;
	for(uint32_t i = 0; i < count; i++) physical_devices[i] = devices[i];
	properties = new Properties(physical_devices[0]);
	small_heaps = new HeapMemory[MaxMemoryTypes];
	large_heaps = new HeapMemory[MaxMemoryTypes];
	pools = new PoolMemory[MaxMemoryTypes];
}

// release() comes first because it destroys the device and releases heaps through the arrays
// deleted after it.
VKAdapter::~VKAdapter() {
	release();
	delete properties;
	delete [] small_heaps;
	delete [] large_heaps;
	delete [] pools;
}

// ~0u marks a role without a family or queue; choose_queues and the second create() fill only
// roles still at ~0u.
void VKAdapter::reset_queues() {
	graphics_family = graphics_index = ~0u;
	compute_family = compute_index = ~0u;
	transfer_family = transfer_index = ~0u;
}

// Scans families in order. Graphics takes the first graphics family, while compute and transfer
// move on to later families as long as they share one with an earlier role. Example: families 0
// (graphics, compute, transfer), 1 (compute, transfer) and 2 (transfer) give graphics 0, compute 1
// and transfer 2.
void VKAdapter::choose_queues(const VkQueueFamilyProperties *families, uint32_t num_families) {
	for(uint32_t i = 0; i < num_families; i++) {
		VkQueueFlags flags = families[i].queueFlags;
		if((flags & VK_QUEUE_GRAPHICS_BIT) && graphics_family == ~0u) graphics_family = i;
		if((flags & VK_QUEUE_COMPUTE_BIT) && (compute_family == ~0u || compute_family == graphics_family)) compute_family = i;
		// Transfer is tested after compute in the same pass, so it compares against compute's
		// family as just updated.
		if((flags & VK_QUEUE_TRANSFER_BIT) && (transfer_family == ~0u || transfer_family == graphics_family || transfer_family == compute_family)) transfer_family = i;
	}
	// count yields 0 for ~0u or any index past the list, so an unset role never gets a queue
	// index.
	auto count = [&](uint32_t family) { return (family < num_families) ? families[family].queueCount : 0u; };
	if(count(graphics_family) >= 1) graphics_index = 0;
	// Roles sharing a family take distinct queues when there are enough. One family with 16 queues
	// gives graphics 0, compute 1 and transfer 2; with 2 queues compute takes 1 and transfer also
	// takes 1, that is n - 1.
	if(compute_family == graphics_family) {
		uint32_t n = count(compute_family);
		if(n >= 2) compute_index = 1;
		else if(n == 1) compute_index = 0;
	} else if(count(compute_family) >= 1) {
		compute_index = 0;
	}
	if(transfer_family == graphics_family || transfer_family == compute_family) {
		uint32_t n = count(transfer_family);
		if(n >= 3) transfer_index = 2;
		else if(n > 0) transfer_index = n - 1;
	} else if(count(transfer_family) >= 1) {
		transfer_index = 0;
	}
}

// Fails, after release(), when the extensions can't be listed or no graphics queue exists. The
// device is made from the first physical device, with the rest attached as a group.
bool VKAdapter::create() {
	VkPhysicalDevice physical = physical_devices[0];

	// extensions
	uint32_t num_extensions = 0;
	// The first call only counts; a zero count skips the second call and leaves the extension
	// string empty.
	if(VK::error(vkEnumerateDeviceExtensionProperties(physical, nullptr, &num_extensions, nullptr))) {
		Log::print(Log::Error, "VKAdapter::create(): can't get device extensions count\n");
		release();
		return false;
	}
	Array<VkExtensionProperties> properties_list(num_extensions);
	if(num_extensions != 0 && VK::error(vkEnumerateDeviceExtensionProperties(physical, nullptr, &num_extensions, properties_list.get()))) {
		Log::print(Log::Error, "VKAdapter::create(): can't get device extensions\n");
		release();
		return false;
	}
	extensions.clear();
	// Bounded by both the returned count and the array size. Each name is stored without its VK_
	// prefix and separated by spaces, the form checkExtension looks up.
	for(uint32_t i = 0; i < num_extensions && i < properties_list.size(); i++) {
		const char *name = properties_list[i].extensionName;
		if(strncmp(name, "VK_", 3) == 0) name += 3;
		if(!extensions.empty()) extensions += ' ';
		extensions += name;
	}
	// Sized to the whole table, so names has room even when every entry is present.
	const char *names[sizeof(enabled_extensions) / sizeof(enabled_extensions[0])];
	uint32_t num_names = 0;
	uint32_t num_handles = 0;
	// The three nullptr slots take external_extension_names[0], [1] and [2] in turn; only names
	// the device lists are passed on to vkCreateDevice.
	for(const char *name : enabled_extensions) {
		if(name == nullptr) name = external_extension_names[num_handles++ % 3];
		if(checkExtension(name)) names[num_names++] = name;
	}

	// queues
	uint32_t num_families = 0;
	// Same count-then-fill pattern; num_families is then clamped to the array so choose_queues
	// never reads past it.
	vkGetPhysicalDeviceQueueFamilyProperties(physical, &num_families, nullptr);
	Array<VkQueueFamilyProperties> families(num_families);
	if(num_families != 0) vkGetPhysicalDeviceQueueFamilyProperties(physical, &num_families, families.get());
	if(num_families > families.size()) num_families = families.size();
	reset_queues();
	choose_queues(families.get(), num_families);
	// A missing graphics family only logs here; the index check below is what fails, because count
	// gives 0 for it.
	if(graphics_family == ~0u) Log::print(Log::Error, "VKAdapter::create(): can't find graphics queue family\n");
	if(graphics_index == ~0u) {
		Log::print(Log::Error, "VKAdapter::create(): can't find graphics queue index\n");
		release();
		return false;
	}

	// One priorities array serves every create info; its three entries cover the largest count a
	// family can get, one per role.
	static const float priorities[3] = { 1.0f, 1.0f, 1.0f };
	VkDeviceQueueCreateInfo queue_infos[3] = {};
	uint32_t num_queue_infos = 0;
	const uint32_t roles[3][2] = {
		{ graphics_family, graphics_index },
		{ compute_family, compute_index },
		{ transfer_family, transfer_index },
	};
	// Roles without a family are skipped. A role whose family is new always has index 0, so the
	// fresh info asks for 1 queue; a later role in the same family raises queueCount to its index
	// plus one. Example: all three roles in one family at indices 0, 1 and 2 end with one info of
	// 3 queues.
	for(const auto &role : roles) {
		if(role[0] == ~0u) continue;
		uint32_t queues = (role[1] == ~0u) ? 1 : role[1] + 1;
		uint32_t j = 0;
		while(j < num_queue_infos && queue_infos[j].queueFamilyIndex != role[0]) j++;
		if(j < num_queue_infos) {
			if(queue_infos[j].queueCount < queues) queue_infos[j].queueCount = queues;
		} else {
			VkDeviceQueueCreateInfo &info = queue_infos[num_queue_infos++];
			info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
			info.queueFamilyIndex = role[0];
			info.queueCount = 1;
			info.pQueuePriorities = priorities;
		}
	}

	// every supported core feature, and the extension features the device reports
	void *next = nullptr;
	// A group info is chained only for more than one physical device; with one, the device is made
	// from physical alone.
	VkDeviceGroupDeviceCreateInfo group_info = {};
	if(num_devices > 1) {
		group_info.sType = VK_STRUCTURE_TYPE_DEVICE_GROUP_DEVICE_CREATE_INFO;
		group_info.pNext = next;
		group_info.physicalDeviceCount = num_devices;
		group_info.pPhysicalDevices = physical_devices;
		next = &group_info;
	}
	// Each extension feature struct is chained only when the constructor's query reported that
	// feature, and it sets just that one flag.
	VkPhysicalDeviceBufferDeviceAddressFeatures address_features = {};
	if(properties->buffer_device_address_features.bufferDeviceAddress) {
		address_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_BUFFER_DEVICE_ADDRESS_FEATURES;
		address_features.pNext = next;
		address_features.bufferDeviceAddress = VK_TRUE;
		next = &address_features;
	}
	VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration_features = {};
	if(properties->acceleration_structure_features.accelerationStructure) {
		acceleration_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR;
		acceleration_features.pNext = next;
		acceleration_features.accelerationStructure = VK_TRUE;
		next = &acceleration_features;
	}
	VkPhysicalDeviceRayTracingPipelineFeaturesKHR pipeline_features = {};
	if(properties->ray_tracing_pipeline_features.rayTracingPipeline) {
		pipeline_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR;
		pipeline_features.pNext = next;
		pipeline_features.rayTracingPipeline = VK_TRUE;
		next = &pipeline_features;
	}
	VkPhysicalDeviceRayQueryFeaturesKHR query_features = {};
	if(properties->ray_query_features.rayQuery) {
		query_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR;
		query_features.pNext = next;
		query_features.rayQuery = VK_TRUE;
		next = &query_features;
	}
	// the extension is enabled when present; its feature must be too, or conditional commands are invalid
	VkPhysicalDeviceConditionalRenderingFeaturesEXT conditional_features = {};
	if(properties->conditional_rendering_features.conditionalRendering) {
		conditional_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_CONDITIONAL_RENDERING_FEATURES_EXT;
		conditional_features.pNext = next;
		conditional_features.conditionalRendering = VK_TRUE;
		next = &conditional_features;
	}
	VkPhysicalDeviceMeshShaderFeaturesNV mesh_features = {};
	// Mesh shading is enabled only when task and mesh shaders are both reported, and then the two
	// are enabled as a pair.
	if(properties->mesh_shader_features.taskShader && properties->mesh_shader_features.meshShader) {
		mesh_features.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_NV;
		mesh_features.pNext = next;
		mesh_features.taskShader = VK_TRUE;
		mesh_features.meshShader = VK_TRUE;
		next = &mesh_features;
	}

	// the 16-bit, 8-bit and 64-bit atomic features that compiled shaders may declare, as the device reports them
	VkPhysicalDevice16BitStorageFeatures storage_16bit_features = properties->storage_16bit_features;
	// The copy keeps every reported bit; only pNext is relinked, since the copied pointer still
	// leads into the Properties query chain.
	if(storage_16bit_features.storageBuffer16BitAccess || storage_16bit_features.uniformAndStorageBuffer16BitAccess || storage_16bit_features.storagePushConstant16 || storage_16bit_features.storageInputOutput16) {
		storage_16bit_features.pNext = next;
		next = &storage_16bit_features;
	}
	VkPhysicalDeviceShaderFloat16Int8Features float16_int8_features = properties->float16_int8_features;
	if(float16_int8_features.shaderFloat16 || float16_int8_features.shaderInt8) {
		float16_int8_features.pNext = next;
		next = &float16_int8_features;
	}
	VkPhysicalDeviceShaderAtomicInt64Features atomic_int64_features = properties->atomic_int64_features;
	if(atomic_int64_features.shaderBufferInt64Atomics || atomic_int64_features.shaderSharedInt64Atomics) {
		atomic_int64_features.pNext = next;
		next = &atomic_int64_features;
	}

	VkDeviceCreateInfo device_info = {};
	device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
	device_info.pNext = next;
	device_info.queueCreateInfoCount = num_queue_infos;
	device_info.pQueueCreateInfos = queue_infos;
	device_info.enabledExtensionCount = num_names;
	device_info.ppEnabledExtensionNames = names;
	// The core block comes straight from the query, so every core feature the device reports is
	// enabled.
	device_info.pEnabledFeatures = &properties->features.features;

	VkDevice new_device = VK_NULL_HANDLE;
	// On failure release() still runs, resetting the queue roles and clearing the extension string
	// filled above.
	if(VK::error(vkCreateDevice(physical, &device_info, nullptr, &new_device))) {
		Log::print(Log::Error, "VKAdapter::create(): can't create Vulkan device\n");
		release();
		return false;
	}
	// Passing ~0u leaves every role chosen above as it is.
	return create(new_device, ~0u, ~0u);
}

// Finishes setup around a device, either just created or given by the caller. family and queue
// fill only roles still at ~0u, so a given device with family 0 and queue 0 uses that one queue
// for all three roles. Returns false, after release(), when a device command can't be found.
bool VKAdapter::create(VkDevice new_device, uint32_t family, uint32_t queue) {
	device = new_device;
	if(graphics_family == ~0u) graphics_family = family;
	if(graphics_index == ~0u) graphics_index = queue;
	if(compute_family == ~0u) compute_family = family;
	if(compute_index == ~0u) compute_index = queue;
	if(transfer_family == ~0u) transfer_family = family;
	if(transfer_index == ~0u) transfer_index = queue;

	// flags
	KHR_external_fence_fd = checkExtension(external_extension_names[0]);
	KHR_external_memory_fd = checkExtension(external_extension_names[1]);
	KHR_external_semaphore_fd = checkExtension(external_extension_names[2]);
	// Set unconditionally, since the constructor's queries already relied on
	// vkGetPhysicalDeviceFeatures2.
	KHR_get_physical_device_properties2 = true;
	// Taken from the queried feature bit, not from the extension list.
	KHR_shader_draw_parameters = (properties->shader_draw_features.shaderDrawParameters != VK_FALSE);
	KHR_draw_indirect_count = checkExtension("VK_KHR_draw_indirect_count");
	KHR_buffer_device_address = checkExtension("VK_KHR_buffer_device_address");
	KHR_acceleration_structure = checkExtension("VK_KHR_acceleration_structure");
	KHR_ray_tracing_pipeline = checkExtension("VK_KHR_ray_tracing_pipeline");
	EXT_external_memory_host = checkExtension("VK_EXT_external_memory_host");
	EXT_shader_viewport_index_layer = checkExtension("VK_EXT_shader_viewport_index_layer");
	EXT_subgroup_size_control = checkExtension("VK_EXT_subgroup_size_control");
	EXT_sampler_filter_minmax = checkExtension("VK_EXT_sampler_filter_minmax");
	EXT_shader_stencil_export = checkExtension("VK_EXT_shader_stencil_export");
	EXT_conservative_rasterization = checkExtension("VK_EXT_conservative_rasterization");
	EXT_conditional_rendering = checkExtension("VK_EXT_conditional_rendering");
	AMD_draw_indirect_count = checkExtension("VK_AMD_draw_indirect_count");
	NV_viewport_array2 = checkExtension("VK_NV_viewport_array2");
	NV_viewport_swizzle = checkExtension("VK_NV_viewport_swizzle");
	NV_fragment_shader_barycentric = checkExtension("VK_NV_fragment_shader_barycentric");
	NV_geometry_shader_passthrough = checkExtension("VK_NV_geometry_shader_passthrough");
	NV_mesh_shader = checkExtension("VK_NV_mesh_shader");

	// limits
	const VkPhysicalDeviceLimits &limits = *getLimits();
	// Takes the highest power of two from 64 down to 2 in the color sample mask. A mask of 0x0F (1
	// to 8 samples) gives 8; a device with single sampling only leaves 0.
	max_samples = 0;
	for(uint32_t samples = 64; samples >= 2 && max_samples == 0; samples /= 2) {
		if(limits.sampledImageColorSampleCounts & samples) max_samples = samples;
	}
	max_uniform_range = limits.maxUniformBufferRange;
	max_storage_range = limits.maxStorageBufferRange;
	texel_alignment = (uint32_t)limits.minTexelBufferOffsetAlignment;
	uniform_alignment = (uint32_t)limits.minUniformBufferOffsetAlignment;
	storage_alignment = (uint32_t)limits.minStorageBufferOffsetAlignment;

	// memory
	uint32_t num_types = getMemory()->memoryTypeCount;
	// Sets up one small heap with 16 MiB blocks, one large heap with 128 MiB blocks and one pool
	// per reported memory type, at most MaxMemoryTypes; entries past the count stay uncreated.
	for(uint32_t i = 0; i < num_types && i < MaxMemoryTypes; i++) {
		small_heaps[i].create(0x1000000, i);
		large_heaps[i].create(0x8000000, i);
		pools[i].create(i);
	}

	// device command table
	auto resolve = [&](const char *name) -> PFN_vkVoidFunction {
		// Tries the bare name, then the name with KHR, then with EXT, and returns the first
		// address the device gives.
		static const char *const suffixes[] = { "", "KHR", "EXT" };
		for(const char *suffix : suffixes) {
			StringStack<128> full(name);
			full += suffix;
			PFN_vkVoidFunction function = vkGetDeviceProcAddr(device, full.get());
			if(function != nullptr) return function;
		}
		Log::printf(Log::Error, "VK::open(): can't find \"%s\" function\n", name);
		return nullptr;
	};
	// For each device-table command whose condition holds, stores the resolved address; any
	// missing one releases the device and fails create().
	#define VELK_VK_DEVICE_RESOLVE(kind, name, table) VELK_VK_IF_DEVICE_##table( \
		if(VELK_VK_DEVICE_WHEN_##table) { \
			this->name = (PFN_##name)resolve(#name); \
			if(this->name == nullptr) { \
				release(); \
				return false; \
			} \
		})
	VELK_VK_FUNCTIONS(VELK_VK_DEVICE_RESOLVE)
	#undef VELK_VK_DEVICE_RESOLVE
	return true;
}

// Only a live device has memory to free. Heap and pool entries are released for all
// MaxMemoryTypes, including ones create() never set up, and the device is destroyed only if
// vkDestroyDevice was loaded.
void VKAdapter::release() {
	if(device != VK_NULL_HANDLE) {
		freeMemory();
		for(uint32_t i = 0; i < MaxMemoryTypes; i++) {
			small_heaps[i].release("small");
			large_heaps[i].release("large");
			pools[i].release();
		}
		if(vkDestroyDevice != nullptr) vkDestroyDevice(device, nullptr);
		device = VK_NULL_HANDLE;
	}
	// These steps run even without a device, so release() also resets an adapter whose create()
	// failed early.
	extensions.clear();
	reset_queues();
	// Clears the adapter's command table and also the ray entries of the process-wide table, so no
	// address from this device stays behind.
	#define VELK_VK_DEVICE_CLEAR(kind, name, table) VELK_VK_IF_DEVICE_##table(this->name = nullptr;)
	VELK_VK_FUNCTIONS(VELK_VK_DEVICE_CLEAR)
	#undef VELK_VK_DEVICE_CLEAR
	#define VELK_VK_RAY_CLEAR(kind, name, table) VELK_VK_IF_RAY_##kind(Velk::name = nullptr;)
	VELK_VK_FUNCTIONS(VELK_VK_RAY_CLEAR)
	#undef VELK_VK_RAY_CLEAR
}

// Null gives false. The VK_ prefix is dropped, so either spelling of a name matches the stored
// list.
bool VKAdapter::checkExtension(const char *name) const {
	if(name == nullptr) return false;
	if(strncmp(name, "VK_", 3) == 0) name += 3;
	return extensions.contains(name);
}

const char *VKAdapter::getVendor() const {
	// vendorID holds the PCI vendor ID; any vendor not listed gives nullptr, so callers must
	// check.
	switch(getProperties()->vendorID) {
		case 0x1002: return "AMD";
		case 0x10de: return "Nvidia";
		case 0x8086: return "Intel";
		case 0x5143: return "Qualcomm";
	}
	return nullptr;
}

} // namespace Velk
