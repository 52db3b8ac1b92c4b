// Layouts shared per adapter by the kernels, or the pipelines, that declare the same resources; and the Vulkan
// pipeline-cache blocks that both keep in the shader cache.
#pragma once

#include <atomic>

#include "core/Blob.h"
#include "core/Map.h"
#include "core/String.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;

// The layouts a kernel or a pipeline binds with: made by create() unless set before from elsewhere.
class VKLayoutHandles {
public:
	void setSamplerLayout(VkDescriptorSetLayout layout) { sampler_layout = layout; }
	void setImageLayout(VkDescriptorSetLayout layout) { image_layout = layout; }
	void setBufferLayout(VkDescriptorSetLayout layout) { buffer_layout = layout; }
	void setTexelLayout(VkDescriptorSetLayout layout) { texel_layout = layout; }
	void setPipelineLayout(VkPipelineLayout layout) { pipeline_layout = layout; }

	VkDescriptorSetLayout getSamplerLayout() const { return sampler_layout; }
	VkDescriptorSetLayout getImageLayout() const { return image_layout; }
	VkDescriptorSetLayout getBufferLayout() const { return buffer_layout; }
	VkDescriptorSetLayout getTexelLayout() const { return texel_layout; }
	VkPipelineLayout getPipelineLayout() const { return pipeline_layout; }

protected:
	VkDescriptorSetLayout sampler_layout = VK_NULL_HANDLE;
	VkDescriptorSetLayout image_layout = VK_NULL_HANDLE;
	VkDescriptorSetLayout buffer_layout = VK_NULL_HANDLE;
	VkDescriptorSetLayout texel_layout = VK_NULL_HANDLE;
	VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
};

struct VKLayouts {
	// a spin lock held for the scope
	class Lock {
	public:
		explicit Lock(std::atomic<uint32_t> &lock);
		~Lock();
		Lock(const Lock &) = delete;
		Lock &operator=(const Lock &) = delete;
	private:
		std::atomic<uint32_t> &lock;
	};

	std::atomic<uint32_t> lock { 0 };
	// the living kernels or pipelines of the adapter
	std::atomic<uint32_t> counter { 0 };
	Map<uint32_t, VkDescriptorSetLayout> buffer_layouts;
	Map<uint32_t, VkDescriptorSetLayout> image_layouts;
	Map<uint32_t, VkDescriptorSetLayout> sampler_layouts;
	Map<uint32_t, VkDescriptorSetLayout> texel_layouts;
	Map<uint64_t, VkPipelineLayout> pipeline_layouts;
	// the pipelines' compatible render passes
	Map<uint64_t, VkRenderPass> render_passes;

	// the layouts of a set by its VKBindings::Set
	Map<uint32_t, VkDescriptorSetLayout> &getSetLayouts(uint32_t set);

	// the layout of a hash, made from the bindings when there is none yet; null when the device has none or refuses
	VkDescriptorSetLayout getSetLayout(uint32_t adapter_index, uint32_t set, uint32_t hash, const VkDescriptorSetLayoutBinding *bindings, uint32_t count);
	VkPipelineLayout getPipelineLayout(uint32_t adapter_index, uint64_t hash, const VkDescriptorSetLayout *layouts, uint32_t count);
	// destroys everything, unless an object was made meanwhile
	void release(uint32_t adapter_index);
};

// A Vulkan pipeline cache filled from, and saved to, the shader cache block of a key record; none without a shader cache.
class VKPipelineCache {
public:
	// name: the class in the warnings
	VKPipelineCache(VKAdapter *adapter, Blob &record, const char *name);
	~VKPipelineCache();
	VKPipelineCache(const VKPipelineCache &) = delete;
	VKPipelineCache &operator=(const VKPipelineCache &) = delete;

	VkPipelineCache get() const { return cache; }
	// stores what the cache holds, when no block was found for the key
	void save();

private:
	VKAdapter *adapter;
	const char *name;
	String key;
	Blob data;
	VkPipelineCache cache = VK_NULL_HANDLE;
};

} // namespace Velk
