// A graphics pipeline description as a Vulkan pipeline, with layouts and render passes shared per adapter.
#pragma once

#include "device/Pipeline.h"
#include "device/vulkan/VK.h"
#include "device/vulkan/VKLayouts.h"

namespace Velk {

class VKContext;

class VKPipeline : public Pipeline, public VKLayoutHandles {
public:
	VKPipeline(uint32_t adapter_index, const Pipeline *parameters = nullptr);
	VKPipeline(uint32_t adapter_index, VkPipelineLayout layout);
	~VKPipeline() override;

	Platform getPlatform() const override { return Vulkan; }
	// destroys the pipeline at once; layouts and render pass stay
	void clear() override;
	// hands the pipeline to the context, which destroys it when the frame is done
	void clear(VKContext *context);
	bool isCreated() const override { return pipeline != VK_NULL_HANDLE; }
	bool create() override;
	Shader *create_shader(Pipeline *pipeline, Shader::Type type) const override;

	// a render pass made elsewhere, used by create() instead of the shared one
	void setRenderPass(VkRenderPass pass) { render_pass = pass; }

	VkRenderPass getRenderPass() const { return render_pass; }
	VkPipeline getPipeline() const { return pipeline; }

	// the Vulkan stage bits of a shader mask
	uint32_t get_stage_flags(uint32_t mask) const { return (mask >> 1) & 0xdf; }

	// interface hashes and the key of the compatible render pass
	uint32_t get_sampler_hash() const;
	uint32_t get_image_hash() const;
	uint32_t get_buffer_hash() const;
	uint32_t get_texel_hash() const;
	uint64_t get_pipeline_hash() const;
	uint64_t get_render_pass_key() const;

	VkDescriptorSetLayout get_sampler_layout() const;
	VkDescriptorSetLayout get_image_layout() const;
	VkDescriptorSetLayout get_buffer_layout() const;
	VkDescriptorSetLayout get_texel_layout() const;
	VkPipelineLayout get_pipeline_layout() const;
	VkRenderPass get_render_pass() const;

	// the Vulkan format of a vertex attribute; 0 for the others
	static VkFormat get_attribute_format(Format format);

	// live pipelines with their shared layouts and render passes of one adapter
	using AdapterLayouts = VKLayouts;
	static AdapterLayouts adapter_layouts[VK::MaxAdapters];

private:
	VKLayouts *get_entry() const;
	VkDescriptorSetLayout get_set_layout(uint32_t set, uint32_t hash, const VkDescriptorSetLayoutBinding *bindings, uint32_t count, const char *message) const;
	bool create_layouts();
	bool create_pipeline(const VkGraphicsPipelineCreateInfo &info);

	// the steps of create(), each filling its part of the state records
	struct CreateState;
	bool check_overlaps() const;
	bool has_stage(uint32_t slot) const;
	bool set_stages(CreateState &state) const;
	bool set_vertex_input(CreateState &state) const;
	void set_viewports(CreateState &state) const;
	void set_raster(CreateState &state) const;
	void set_multisample(CreateState &state) const;
	void set_depth_stencil(CreateState &state) const;
	void set_blend(CreateState &state) const;
	void set_dynamic(CreateState &state) const;
	void turn_off_unsupported(CreateState &state) const;

	VkRenderPass render_pass = VK_NULL_HANDLE;
	VkPipeline pipeline = VK_NULL_HANDLE;
};

} // namespace Velk
