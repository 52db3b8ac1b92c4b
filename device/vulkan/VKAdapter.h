// One usable GPU: a physical device or a device group, its lazily created device, queues, flags and device memory.
#pragma once

#include <atomic>

#include "core/Map.h"
#include "device/vulkan/HeapPool.h"
#include "device/vulkan/VK.h"

namespace Velk {

// Constructed from physical device handles, it can answer feature and property queries at once,
// but has no device until create() runs. create() and release() can alternate; the memory arrays
// and Properties live until destruction.
class VKAdapter {
public:
	// MaxDevices caps the group the constructor keeps; MaxMemoryTypes sizes each per-type memory
	// array and bounds the heaps create() sets up.
	enum : uint32_t { MaxDevices = 8, MaxMemoryTypes = 32 };

	// the query structures of the first physical device, chained and filled once
	struct Properties {
		// Head of the feature chain; its core block is passed as pEnabledFeatures, so the device
		// gets every core feature reported here.
		VkPhysicalDeviceFeatures2 features;
		VkPhysicalDeviceMeshShaderFeaturesNV mesh_shader_features;
		VkPhysicalDeviceFragmentShaderBarycentricFeaturesNV barycentric_features;
		VkPhysicalDeviceConditionalRenderingFeaturesEXT conditional_rendering_features;
		VkPhysicalDeviceRayQueryFeaturesKHR ray_query_features;
		VkPhysicalDeviceRayTracingPipelineFeaturesKHR ray_tracing_pipeline_features;
		VkPhysicalDeviceAccelerationStructureFeaturesKHR acceleration_structure_features;
		VkPhysicalDeviceBufferDeviceAddressFeatures buffer_device_address_features;
		VkPhysicalDeviceShaderDrawParametersFeatures shader_draw_features;
		// These three are copied into create()'s chain with their reported bits and only pNext
		// relinked.
		VkPhysicalDevice16BitStorageFeatures storage_16bit_features;
		VkPhysicalDeviceShaderFloat16Int8Features float16_int8_features;
		VkPhysicalDeviceShaderAtomicInt64Features atomic_int64_features;

		// Head of the property chain; getProperties and getLimits point into it.
		VkPhysicalDeviceProperties2 properties;
		VkPhysicalDeviceMeshShaderPropertiesNV mesh_shader_properties;
		VkPhysicalDeviceConservativeRasterizationPropertiesEXT conservative_raster_properties;
		VkPhysicalDeviceExternalMemoryHostPropertiesEXT external_memory_host_properties;
		VkPhysicalDeviceRayTracingPipelinePropertiesKHR ray_tracing_pipeline_properties;
		VkPhysicalDeviceAccelerationStructurePropertiesKHR acceleration_structure_properties;
		VkPhysicalDeviceSubgroupProperties subgroup_properties;
		VkPhysicalDeviceDriverProperties driver_properties;

		// Queried alone; its memoryTypeCount decides how many heaps and pools create() sets up.
		VkPhysicalDeviceMemoryProperties2 memory;

		explicit Properties(VkPhysicalDevice device);
	};

	// blocks of one size class and memory type, sub-allocated by HeapPool
	class HeapMemory {
	public:
		// One device memory block whose ranges the pool hands out.
		class Heap {
		public:
			bool create(VKAdapter *adapter, uint32_t block_size, uint32_t type);
			bool allocate(uint32_t alignment, uint32_t size, VK::MemoryPtr &ptr);
			bool free(const VK::MemoryPtr &ptr);
			void release(VkDevice device);

			// Null until the block is allocated.
			VkDeviceMemory memory = VK_NULL_HANDLE;
			HeapPool<8> pool;
		};

		~HeapMemory();
		void create(uint32_t block_size, uint32_t type);
		VK::MemoryPtr allocate(VKAdapter *adapter, uint32_t alignment, uint32_t size);
		void free(const VK::MemoryPtr &ptr);
		void free(VkDevice device);
		void release(const char *name);

		std::atomic<uint32_t> lock { 0 };
		// Set by create(); VKAdapter::create passes 16 MiB for the small heaps and 128 MiB for the
		// large ones.
		uint32_t block_size = 0;
		uint32_t type = 0;
		// Keyed by the block's VkDeviceMemory, the same handle a MemoryPtr carries.
		Map<VkDeviceMemory, Heap*> heaps;
		Heap *current = nullptr;
	};

	// dedicated allocations of one memory type
	class PoolMemory {
	public:
		void create(uint32_t type);
		VK::MemoryPtr allocate(VKAdapter *adapter, uint32_t alignment, uint64_t size, void *next);
		void free(VkDevice device, const VK::MemoryPtr &ptr);
		void release();

		std::atomic<uint32_t> lock { 0 };
		uint32_t type = 0;
		// Keyed by each dedicated allocation's memory handle.
		Map<VkDeviceMemory, uint64_t> allocations;
	};

	// Keeps up to MaxDevices handles, reads Properties from the first and allocates the per-type
	// arrays; no device exists yet.
	VKAdapter(const VkPhysicalDevice *devices, uint32_t count);
	~VKAdapter();
	// The adapter owns properties and the three arrays, which the destructor deletes, so a copy
	// would delete them twice.
	VKAdapter(const VKAdapter&) = delete;
	VKAdapter &operator=(const VKAdapter&) = delete;

	// Picks queues and extensions and creates the device; on false, release() has already run.
	bool create();
	// Adopts an existing device; family and index fill only roles still at ~0u.
	bool create(VkDevice device, uint32_t family, uint32_t index);
	// Leaves the adapter ready for another create().
	void release();
	bool isCreated() const { return device != VK_NULL_HANDLE; }

	// Matches with or without the VK_ prefix against the list create() stores; before create() the
	// list is empty, so every name gives false.
	bool checkExtension(const char *name) const;
	const char *getVendor() const;

	// Every getter reads the structures filled in the constructor, so they are valid before
	// create().
	const VkPhysicalDeviceFeatures *getFeatures() const { return &properties->features.features; }
	const VkPhysicalDeviceProperties *getProperties() const { return &properties->properties.properties; }
	const VkPhysicalDeviceLimits *getLimits() const { return &properties->properties.properties.limits; }
	const VkPhysicalDeviceMemoryProperties *getMemory() const { return &properties->memory.memoryProperties; }
	const VkPhysicalDeviceDriverProperties *getDriver() const { return &properties->driver_properties; }
	const VkPhysicalDeviceSubgroupProperties *getSubgroupProperties() const { return &properties->subgroup_properties; }
	const VkPhysicalDeviceShaderDrawParametersFeatures *getShaderDrawFeatures() const { return &properties->shader_draw_features; }
	const VkPhysicalDeviceBufferDeviceAddressFeatures *getBufferDeviceAddressFeatures() const { return &properties->buffer_device_address_features; }
	const VkPhysicalDeviceAccelerationStructureFeaturesKHR *getAccelerationStructureFeatures() const { return &properties->acceleration_structure_features; }
	const VkPhysicalDeviceAccelerationStructurePropertiesKHR *getAccelerationStructureProperties() const { return &properties->acceleration_structure_properties; }
	const VkPhysicalDeviceRayTracingPipelineFeaturesKHR *getRayTracingPipelineFeatures() const { return &properties->ray_tracing_pipeline_features; }
	const VkPhysicalDeviceRayTracingPipelinePropertiesKHR *getRayTracingPipelineProperties() const { return &properties->ray_tracing_pipeline_properties; }
	const VkPhysicalDeviceRayQueryFeaturesKHR *getRayQueryFeatures() const { return &properties->ray_query_features; }
	const VkPhysicalDeviceExternalMemoryHostPropertiesEXT *getExternalMemoryHostPropertiesEXT() const { return &properties->external_memory_host_properties; }
	const VkPhysicalDeviceConservativeRasterizationPropertiesEXT *getConservativeRasterPropertiesEXT() const { return &properties->conservative_raster_properties; }
	const VkPhysicalDeviceConditionalRenderingFeaturesEXT *getConditionalRenderingFeaturesEXT() const { return &properties->conditional_rendering_features; }
	const VkPhysicalDeviceFragmentShaderBarycentricFeaturesNV *getBarycentricFeaturesNV() const { return &properties->barycentric_features; }
	const VkPhysicalDeviceMeshShaderFeaturesNV *getMeshShaderFeaturesNV() const { return &properties->mesh_shader_features; }
	const VkPhysicalDeviceMeshShaderPropertiesNV *getMeshShaderPropertiesNV() const { return &properties->mesh_shader_properties; }

	// device memory (VKMemory.cpp)
	bool hasMemoryType(uint32_t flags) const;
	uint32_t getMemoryIndex(const VkMemoryRequirements &requirements, uint32_t flags) const;
	VK::MemoryPtr allocateMemory(const VkMemoryRequirements &requirements, uint32_t flags, void *next = nullptr);
	bool freeMemory(VK::MemoryPtr &ptr);
	// Called by release() before the heaps and pools are released.
	void freeMemory();

	// the device command table
#define VELK_VK_DEVICE_MEMBER(kind, name, table) VELK_VK_IF_DEVICE_##table(PFN_##name name = nullptr;)
	// One member per device-table command, null until create() resolves it and nulled again by
	// release().
	VELK_VK_FUNCTIONS(VELK_VK_DEVICE_MEMBER)
#undef VELK_VK_DEVICE_MEMBER

	uint32_t num_devices = 0;
	uint32_t index = ~0u;
	// Only the first num_devices entries are set; when there is more than one, all of them go to
	// vkCreateDevice as a group.
	VkPhysicalDevice physical_devices[MaxDevices] = {};
	Properties *properties = nullptr;
	// isCreated and release() both test this handle.
	VkDevice device = VK_NULL_HANDLE;
	// Space-separated extension names without their VK_ prefix.
	String extensions;

	// extension flags
	// the external fence, memory and semaphore handle extensions of the platform (VKPosix.cpp)
	static const char *const external_extension_names[3];
	// the platform's external handle extensions, named after the file-descriptor kind of POSIX
	bool KHR_external_fence_fd = false;
	bool KHR_external_memory_fd = false;
	bool KHR_external_semaphore_fd = false;
	// Always true once create() has run.
	bool KHR_get_physical_device_properties2 = false;
	// Comes from the shader draw parameters feature bit, not from the extension list.
	bool KHR_shader_draw_parameters = false;
	bool KHR_draw_indirect_count = false;
	bool KHR_buffer_device_address = false;
	bool KHR_acceleration_structure = false;
	bool KHR_ray_tracing_pipeline = false;
	bool EXT_external_memory_host = false;
	bool EXT_shader_viewport_index_layer = false;
	bool EXT_subgroup_size_control = false;
	bool EXT_sampler_filter_minmax = false;
	bool EXT_shader_stencil_export = false;
	bool EXT_conservative_rasterization = false;
	bool EXT_conditional_rendering = false;
	bool AMD_draw_indirect_count = false;
	bool NV_viewport_array2 = false;
	bool NV_viewport_swizzle = false;
	bool NV_fragment_shader_barycentric = false;
	bool NV_geometry_shader_passthrough = false;
	bool NV_mesh_shader = false;

	// limits
	uint32_t max_samples = 0;
	// Copied from the limits by create(); max_samples above is the highest color sample count from
	// 2 to 64, or 0 with single sampling only.
	uint64_t max_uniform_range = 0;
	uint64_t max_storage_range = 0;
	uint32_t texel_alignment = 0;
	uint32_t uniform_alignment = 0;
	uint32_t storage_alignment = 0;

	// queue roles, ~0u for none
	uint32_t graphics_family = ~0u;
	// create() fails without a graphics index; compute and transfer may share its family with
	// higher indices.
	uint32_t graphics_index = ~0u;
	uint32_t compute_family = ~0u;
	uint32_t compute_index = ~0u;
	uint32_t transfer_family = ~0u;
	uint32_t transfer_index = ~0u;

	// per memory type index
	HeapMemory *small_heaps = nullptr;
	// Indexed by memory type; only the first memoryTypeCount entries are created.
	HeapMemory *large_heaps = nullptr;
	PoolMemory *pools = nullptr;

private:
	// Fills only roles at ~0u, so reset_queues must run first.
	void choose_queues(const VkQueueFamilyProperties *families, uint32_t num_families);
	void reset_queues();
};

} // namespace Velk
