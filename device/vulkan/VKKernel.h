// A kernel as a Vulkan compute pipeline, with descriptor-set and pipeline layouts shared per adapter and interface.
#pragma once

#include "device/Kernel.h"
#include "device/vulkan/VK.h"
#include "device/vulkan/VKLayouts.h"

namespace Velk {

class VKContext;

class VKKernel : public Kernel, public VKLayoutHandles {
public:
	VKKernel(uint32_t adapter_index, const Kernel *parameters = nullptr);
	VKKernel(uint32_t adapter_index, VkPipelineLayout pipeline_layout);
	~VKKernel() override;

	Platform getPlatform() const override { return Vulkan; }
	void clear() override;
	// hands the pipeline to the context, which destroys it when the frame is done
	void clear(VKContext *context);
	bool isCreated() const override { return pipeline != VK_NULL_HANDLE; }
	bool create() override;
	Shader *create_shader(const Kernel *kernel) const override;

	VkPipeline getPipeline() const { return pipeline; }

	// the shader-cache key record: platform, adapter, interface, shader type and hash (131 bytes)
	bool saveKey(Stream &stream) const;

	// interface hashes, the keys of the shared layouts
	uint32_t get_sampler_hash() const;
	uint32_t get_image_hash() const;
	uint32_t get_buffer_hash() const;
	uint32_t get_texel_hash() const;
	uint64_t get_pipeline_hash() const;

	VkDescriptorSetLayout get_sampler_layout() const;
	VkDescriptorSetLayout get_image_layout() const;
	VkDescriptorSetLayout get_buffer_layout() const;
	VkDescriptorSetLayout get_texel_layout() const;
	VkPipelineLayout get_pipeline_layout() const;

	// live kernels and shared layouts of one adapter
	using AdapterLayouts = VKLayouts;
	static AdapterLayouts adapter_layouts[VK::MaxAdapters];

private:
	VKLayouts *get_entry() const;
	VkDescriptorSetLayout get_set_layout(uint32_t set, uint32_t hash, const VkDescriptorSetLayoutBinding *bindings, uint32_t count,
		const char *operation, const char *kind) const;
	bool create_pipeline(const VkPipelineShaderStageCreateInfo &stage);
	void update_group_size();

	VkPipeline pipeline = VK_NULL_HANDLE;
};

} // namespace Velk
