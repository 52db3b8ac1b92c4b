/*
 * Builds a Vulkan graphics pipeline from the Pipeline description. create() first gets the
 * descriptor set layouts, the pipeline layout and a compatible render pass, reusing the ones
 * shared per adapter in adapter_layouts under hashes of the resource declarations. It then fills a
 * CreateState of linked state records, one set_ step at a time, and hands them to
 * create_pipeline(), which goes through a VKPipelineCache keyed by the description and its
 * shaders. Each living VKPipeline is counted in its adapter's entry, and the last one destroyed
 * releases the shared layouts.
 */
#include "device/vulkan/VKPipeline.h"

#include <cstring>

#include "core/Blob.h"
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBindings.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKShader.h"
#include "device/vulkan/VKTarget.h"

namespace Velk {

// One entry per adapter, shared by every pipeline of that adapter; an adapter index past
// MaxAdapters gets no entry.
VKLayouts VKPipeline::adapter_layouts[VK::MaxAdapters];

namespace {

// Indexed by the Pipeline primitive enum, so the order must follow that enum; the same holds for
// each table below and its enum.
const VkPrimitiveTopology primitive_topologies[Pipeline::NumPrimitives] = {
	VK_PRIMITIVE_TOPOLOGY_POINT_LIST, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST,
	VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST,
	VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST_WITH_ADJACENCY, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP,
	VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, VK_PRIMITIVE_TOPOLOGY_PATCH_LIST,
};
// The patch control point count for each primitive. A nonzero value makes create() pass a
// tessellation state.
const uint8_t patch_control_points[Pipeline::NumPrimitives] = { 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 4 };
const VkPolygonMode polygon_modes[Pipeline::NumFillModes] = { VK_POLYGON_MODE_LINE, VK_POLYGON_MODE_FILL };
const VkCullModeFlags cull_modes[Pipeline::NumCullModes] = { VK_CULL_MODE_NONE, VK_CULL_MODE_BACK_BIT, VK_CULL_MODE_FRONT_BIT };
const VkFrontFace front_modes[Pipeline::NumFrontModes] = { VK_FRONT_FACE_CLOCKWISE, VK_FRONT_FACE_COUNTER_CLOCKWISE };
const VkBlendOp blend_operations[Pipeline::NumBlendOps] = { VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX };
// Indexed by the blend function enum; each value is cast straight to VkBlendFactor in set_blend().
const uint8_t blend_color_functions[Pipeline::NumBlendFuncs] = { 0, 0, 1, 2, 6, 15, 17, 4, 8, 10, 12, 3, 7, 16, 18, 5, 9, 11, 13 };
// Used for the alpha source and destination factors, with the same index as the color table.
const uint8_t blend_alpha_functions[Pipeline::NumBlendFuncs] = { 0, 0, 1, 6, 6, 17, 17, 8, 8, 12, 12, 7, 7, 18, 18, 9, 9, 13, 13 };
// Depth and stencil compare functions share this table and its enum.
const VkCompareOp stencil_functions[Pipeline::NumStencilFuncs] = {
	VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_NEVER, VK_COMPARE_OP_ALWAYS, VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER,
	VK_COMPARE_OP_NOT_EQUAL, VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL,
};
const VkStencilOp stencil_operations[Pipeline::NumStencilOps] = {
	VK_STENCIL_OP_KEEP, VK_STENCIL_OP_INVERT, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_INCREMENT_AND_WRAP, VK_STENCIL_OP_DECREMENT_AND_WRAP,
	VK_STENCIL_OP_INCREMENT_AND_CLAMP, VK_STENCIL_OP_DECREMENT_AND_CLAMP,
};
// Indexed by the swizzle mode stored for each viewport component.
const VkViewportCoordinateSwizzleNV viewport_swizzle_modes[Pipeline::NumSwizzleModes] = {
	VK_VIEWPORT_COORDINATE_SWIZZLE_POSITIVE_X_NV, VK_VIEWPORT_COORDINATE_SWIZZLE_NEGATIVE_X_NV,
	VK_VIEWPORT_COORDINATE_SWIZZLE_POSITIVE_Y_NV, VK_VIEWPORT_COORDINATE_SWIZZLE_NEGATIVE_Y_NV,
	VK_VIEWPORT_COORDINATE_SWIZZLE_POSITIVE_Z_NV, VK_VIEWPORT_COORDINATE_SWIZZLE_NEGATIVE_Z_NV,
	VK_VIEWPORT_COORDINATE_SWIZZLE_POSITIVE_W_NV, VK_VIEWPORT_COORDINATE_SWIZZLE_NEGATIVE_W_NV,
};
// the shader stage of each slot
const VkShaderStageFlagBits stage_bits[Pipeline::NumShaders] = {
	VK_SHADER_STAGE_VERTEX_BIT, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT,
	VK_SHADER_STAGE_GEOMETRY_BIT, VK_SHADER_STAGE_FRAGMENT_BIT, VK_SHADER_STAGE_TASK_BIT_NV, VK_SHADER_STAGE_MESH_BIT_NV,
};

// Mixes count, the first offset, each mask and, when given, each array mark shifted into the top
// byte, multiplying by 131 at each step. For example, count 1, first 0, mask 5 and no marks give
// (1*131+0)*131+5 = 17166.
uint32_t kind_hash(uint32_t count, uint32_t first, const Shader::Mask *masks, const uint8_t *marks) {
	uint32_t hash = count * 131u + first;
	for(uint32_t i = 0; i < count; i++) hash = hash * 131u + masks[i] + ((marks != nullptr) ? ((uint32_t)marks[i] << 24) : 0u);
	return hash;
}

// one binding per single resource or array group; returns the number of bindings written
uint32_t group_bindings(VkDescriptorSetLayoutBinding *bindings, VkDescriptorType type, uint32_t count, uint32_t first,
	const Shader::Mask *masks, const uint8_t *marks) {
	// An entry with a nonzero mark starts an array group of that many slots and gets one binding,
	// and the group's other slots are skipped. For example, marks 3,0,0,0 with count 4 give a
	// 3-wide binding at first and a single binding at first+3, which is 2 bindings. The stage
	// flags come from the mask of the group's first entry.
	uint32_t num = 0;
	for(uint32_t i = 0; i < count; num++) {
		uint32_t size = (marks != nullptr && marks[i] != 0) ? marks[i] : 1;
		bindings[num] = { first + i, type, size, (masks[i] >> 1) & 0xdfu, nullptr };
		i += size;
	}
	return num;
}

} // namespace

// Counts this pipeline in its adapter's entry, so the shared layouts stay while it lives.
VKPipeline::VKPipeline(uint32_t adapter_index, const Pipeline *parameters) : Pipeline(adapter_index) {
	VKLayouts *entry = get_entry();
	if(entry != nullptr) entry->counter.fetch_add(1);
	if(parameters != nullptr) setParameters(parameters);
}

// Takes a pipeline layout made elsewhere, so create_layouts() won't fetch one; the pipeline is
// still counted.
VKPipeline::VKPipeline(uint32_t adapter_index, VkPipelineLayout layout) : Pipeline(adapter_index) {
	pipeline_layout = layout;
	VKLayouts *entry = get_entry();
	if(entry != nullptr) entry->counter.fetch_add(1);
}

VKPipeline::~VKPipeline() {
	VKLayouts *entry = get_entry();
	// The last pipeline of an adapter releases the shared layouts before its own pipeline is
	// destroyed.
	if(entry != nullptr && entry->counter.fetch_sub(1) == 1) entry->release(adapter_index);
	VKPipeline::clear();
}

// Out-of-range adapter indices give null, and every caller then fails or skips counting.
VKLayouts *VKPipeline::get_entry() const {
	return (adapter_index < VK::MaxAdapters) ? &adapter_layouts[adapter_index] : nullptr;
}

void VKPipeline::clear() {
	// Nothing to destroy when no pipeline was made.
	if(pipeline == VK_NULL_HANDLE) return;
	vkDestroyPipeline(VK::getDevice(adapter_index), pipeline, VK::getAllocator());
	pipeline = VK_NULL_HANDLE;
}

// With a context, the pipeline is handed to it for release rather than destroyed at once; without
// one, clear() destroys it right away.
void VKPipeline::clear(VKContext *context) {
	if(pipeline != VK_NULL_HANDLE && context != nullptr) {
		context->releasePipeline(pipeline);
		pipeline = VK_NULL_HANDLE;
	}
	clear();
}

// Every shader slot gets a VKShader for this adapter, whatever its type.
Shader *VKPipeline::create_shader(Pipeline *, Shader::Type) const {
	return new VKShader(adapter_index);
}

// Maps vertex attribute formats; any format not listed gives VK_FORMAT_UNDEFINED.
VkFormat VKPipeline::get_attribute_format(Format format) {
	switch(format) {
		case FormatRGBAu8n: return VK_FORMAT_R8G8B8A8_UNORM;
		case FormatRu16: return VK_FORMAT_R16_UINT;
		case FormatRf16: return VK_FORMAT_R16_SFLOAT;
		case FormatRGu16: return VK_FORMAT_R16G16_UINT;
		case FormatRGf16: return VK_FORMAT_R16G16_SFLOAT;
		case FormatRGBAu16: return VK_FORMAT_R16G16B16A16_UINT;
		case FormatRGBAf16: return VK_FORMAT_R16G16B16A16_SFLOAT;
		case FormatRu32: return VK_FORMAT_R32_UINT;
		case FormatRf32: return VK_FORMAT_R32_SFLOAT;
		case FormatRGu32: return VK_FORMAT_R32G32_UINT;
		case FormatRGf32: return VK_FORMAT_R32G32_SFLOAT;
		case FormatRGBu32: return VK_FORMAT_R32G32B32_UINT;
		case FormatRGBf32: return VK_FORMAT_R32G32B32_SFLOAT;
		case FormatRGBAu32: return VK_FORMAT_R32G32B32A32_UINT;
		case FormatRGBAf32: return VK_FORMAT_R32G32B32A32_SFLOAT;
		default: return VK_FORMAT_UNDEFINED;
	}
}

/*
 * interface hashes and shared layouts
 */
uint32_t VKPipeline::get_sampler_hash() const {
	return kind_hash(num_samplers, sampler_offset, sampler_masks, sampler_arrays);
}

uint32_t VKPipeline::get_image_hash() const {
	// Textures and surfaces share one set, so both feed its hash, combined as textures * 100103 +
	// surfaces.
	return kind_hash(num_textures, texture_offset, texture_masks, texture_arrays) * 100103u + kind_hash(num_surfaces, surface_offset, surface_masks, surface_arrays);
}

uint32_t VKPipeline::get_buffer_hash() const {
	return kind_hash(num_uniforms, uniform_offset, uniform_masks, nullptr) * 100103u + kind_hash(num_storages, storage_offset, storage_masks, nullptr);
}

uint32_t VKPipeline::get_texel_hash() const {
	return kind_hash(num_texels, texel_offset, texel_masks, nullptr);
}

uint64_t VKPipeline::get_pipeline_hash() const {
	// Each kind is hashed separately here, not through the combined set hashes.
	const uint64_t parts[] = {
		get_sampler_hash(),
		kind_hash(num_textures, texture_offset, texture_masks, texture_arrays),
		kind_hash(num_surfaces, surface_offset, surface_masks, surface_arrays),
		kind_hash(num_uniforms, uniform_offset, uniform_masks, nullptr),
		kind_hash(num_storages, storage_offset, storage_masks, nullptr),
		get_texel_hash(),
	};
	// The color count seeds the hash, so it keys the pipeline layout along with every kind's
	// declaration.
	uint64_t hash = num_colors;
	for(uint64_t part : parts) hash = hash * 100103u + part;
	return hash;
}

// Keys the render pass by color count, each color format, depth format and sample count. For one
// color of format f, depth d and s samples: ((131+f)*131+d)*131+s.
uint64_t VKPipeline::get_render_pass_key() const {
	uint64_t key = (uint64_t)num_colors * 131u;
	for(uint32_t i = 0; i < num_colors; i++) key = (key + colors[i].format) * 131u;
	return (key + depth_format) * 131u + multisample;
}

VkDescriptorSetLayout VKPipeline::get_set_layout(uint32_t set, uint32_t hash, const VkDescriptorSetLayoutBinding *bindings, uint32_t count, const char *message) const {
	VKLayouts *entry = get_entry();
	// A null layout, whether from a missing entry or a device refusal, is logged with the caller's
	// message.
	VkDescriptorSetLayout layout = (entry != nullptr) ? entry->getSetLayout(adapter_index, set, hash, bindings, count) : VK_NULL_HANDLE;
	if(layout == VK_NULL_HANDLE) Log::print(Log::Error, message);
	return layout;
}

VkDescriptorSetLayout VKPipeline::get_sampler_layout() const {
	// The array holds the most bindings this set can need: one per sampler when there are no
	// groups.
	VkDescriptorSetLayoutBinding bindings[MaxSamplers];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_SAMPLER, num_samplers, sampler_offset, sampler_masks, sampler_arrays);
	return get_set_layout(VKBindings::SetSamplers, get_sampler_hash(), bindings, count,
		"VKPipeline::get_sampler_layout(): can't create sampler layout\n");
}

VkDescriptorSetLayout VKPipeline::get_image_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxTextures + MaxSurfaces];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, num_textures, texture_offset, texture_masks, texture_arrays);
	// Storage images follow the sampled images in the same binding array and set.
	count += group_bindings(bindings + count, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, num_surfaces, surface_offset, surface_masks, surface_arrays);
	return get_set_layout(VKBindings::SetImages, get_image_hash(), bindings, count,
		"VKPipeline::get_image_layout(): can't create image layout\n");
}

VkDescriptorSetLayout VKPipeline::get_buffer_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxUniforms + MaxStorages];
	// Uniform and storage buffers use dynamic descriptors and share one set.
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, num_uniforms, uniform_offset, uniform_masks, nullptr);
	count += group_bindings(bindings + count, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, num_storages, storage_offset, storage_masks, nullptr);
	return get_set_layout(VKBindings::SetBuffers, get_buffer_hash(), bindings, count,
		"VKPipeline::get_buffer_layout(): can't create buffer layout\n");
}

VkDescriptorSetLayout VKPipeline::get_texel_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxTexels];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, num_texels, texel_offset, texel_masks, nullptr);
	return get_set_layout(VKBindings::SetTexels, get_texel_hash(), bindings, count,
		"VKPipeline::get_texel_layout(): can't create texel layout\n");
}

VkPipelineLayout VKPipeline::get_pipeline_layout() const {
	VKLayouts *entry = get_entry();
	VkDescriptorSetLayout layouts[4];
	// VKBindings fills at most the 4 slots of this array with the set layouts of this pipeline.
	uint32_t count = VKBindings::getSetLayouts(VKBindings::Layout::of(this), layouts);
	VkPipelineLayout layout = (entry != nullptr) ? entry->getPipelineLayout(adapter_index, get_pipeline_hash(), layouts, count) : VK_NULL_HANDLE;
	if(layout == VK_NULL_HANDLE) Log::print(Log::Error, "VKPipeline::get_pipeline_layout(): can't create pipeline layout\n");
	return layout;
}

VkRenderPass VKPipeline::get_render_pass() const {
	VKLayouts *entry = get_entry();
	// A missing entry is treated like a missing device, and both fail the same way.
	VkDevice device = (entry != nullptr) ? VK::getDevice(adapter_index) : VK_NULL_HANDLE;
	if(device == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKPipeline::get_render_pass(): can't create render pass\n");
		return VK_NULL_HANDLE;
	}
	uint64_t key = get_render_pass_key();
	// The lock is held through the lookup, the creation and the append, so two threads can't make
	// and store the same pass twice.
	VKLayouts::Lock lock(entry->lock);
	auto it = entry->render_passes.find(key);
	if(it) return it->value;
	VkAttachmentDescription attachments[MaxColors + 1] = {};
	VkAttachmentReference references[MaxColors + 1] = {};
	uint32_t count = 0;
	for(; count < num_colors; count++) {
		VkAttachmentDescription &attachment = attachments[count];
		attachment.format = VKTarget::get_format(colors[count].format);
		attachment.samples = (VkSampleCountFlagBits)multisample;
		// Loads and stores are don't-care because only attachment formats and sample counts take
		// part in render pass compatibility.
		attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		attachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		references[count] = { count, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
	}
	VkSubpassDescription subpass = {};
	subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
	subpass.colorAttachmentCount = num_colors;
	subpass.pColorAttachments = references;
	if(depth_format != FormatUnknown) {
		// A read-only depth mask picks the read-only layout. The depth attachment follows the
		// colors, at index num_colors.
		VkImageLayout layout = (depth_mask == DepthMaskRead) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
		VkAttachmentDescription &attachment = attachments[count];
		attachment.format = VKTarget::get_format(depth_format);
		attachment.samples = (VkSampleCountFlagBits)multisample;
		attachment.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		attachment.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		attachment.initialLayout = layout;
		attachment.finalLayout = layout;
		references[count] = { count, layout };
		subpass.pDepthStencilAttachment = &references[count];
		count++;
	}
	VkRenderPassCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
	info.attachmentCount = count;
	info.pAttachments = attachments;
	info.subpassCount = 1;
	info.pSubpasses = &subpass;
	VkRenderPass pass = VK_NULL_HANDLE;
	if(VK::error(vkCreateRenderPass(device, &info, VK::getAllocator(), &pass))) {
		Log::print(Log::Error, "VKPipeline::get_render_pass(): can't create render pass\n");
		return VK_NULL_HANDLE;
	}
	// The pass stays in the entry for later pipelines with the same key, and VKLayouts holds it
	// from here on.
	entry->render_passes.append(key, pass);
	return pass;
}

/*
 * pipeline
 */
bool VKPipeline::create_layouts() {
	// Each layout is fetched only when its kind is declared and none was set before, so layouts
	// set from outside are kept.
	if(num_samplers > 0 && sampler_layout == VK_NULL_HANDLE) {
		sampler_layout = get_sampler_layout();
		if(sampler_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKPipeline::create(): sampler layout is null\n");
			return false;
		}
	}
	if((num_textures > 0 || num_surfaces > 0) && image_layout == VK_NULL_HANDLE) {
		// surfaces follow the textures in the sets made here
		if(num_surfaces > 0) surface_offset = num_textures;
		// surface_offset must be set before this call, since both the bindings and the hash read
		// it.
		image_layout = get_image_layout();
		if(image_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKPipeline::create(): image layout is null\n");
			return false;
		}
	}
	if((num_uniforms > 0 || num_storages > 0) && buffer_layout == VK_NULL_HANDLE) {
		// Storage buffers likewise move to follow the uniform buffers in their shared set.
		if(num_storages > 0) storage_offset = num_uniforms;
		buffer_layout = get_buffer_layout();
		if(buffer_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKPipeline::create(): buffer layout is null\n");
			return false;
		}
	}
	if(num_texels > 0 && texel_layout == VK_NULL_HANDLE) {
		texel_layout = get_texel_layout();
		if(texel_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKPipeline::create(): texel layout is null\n");
			return false;
		}
	}
	// The pipeline layout comes after the set layouts it is built from.
	if(pipeline_layout == VK_NULL_HANDLE) {
		pipeline_layout = get_pipeline_layout();
		if(pipeline_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKPipeline::create(): pipeline layout is null\n");
			return false;
		}
	}
	// The render pass is looked up last; it depends only on the targets, not on the resources.
	if(render_pass == VK_NULL_HANDLE) {
		render_pass = get_render_pass();
		if(render_pass == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKPipeline::create(): render pass is null\n");
			return false;
		}
	}
	return true;
}

// The Vulkan state records of one pipeline creation, which point at each other and at their arrays.
struct VKPipeline::CreateState {
	VKAdapter *adapter = nullptr;
	const VkPhysicalDeviceFeatures *features = nullptr;
	VkPipelineShaderStageCreateInfo stages[NumShaders] = {};
	uint32_t num_stages = 0;
	bool vertex_shader = false;
	VkVertexInputBindingDescription bindings[MaxVertices] = {};
	VkVertexInputAttributeDescription attributes[MaxAttributes] = {};
	VkPipelineVertexInputStateCreateInfo vertex = {};
	VkPipelineInputAssemblyStateCreateInfo assembly = {};
	VkPipelineTessellationStateCreateInfo tessellation = {};
	VkRect2D scissors[MaxViewports] = {};
	VkViewportSwizzleNV swizzle_modes[MaxViewports] = {};
	VkPipelineViewportSwizzleStateCreateInfoNV swizzle = {};
	VkPipelineViewportStateCreateInfo viewport = {};
	VkPipelineRasterizationConservativeStateCreateInfoEXT conservative = {};
	VkPipelineRasterizationStateCreateInfo raster = {};
	// The mask is copied here so pSampleMask points at storage that lives until the pipeline is
	// made.
	uint32_t sample_mask = 0;
	VkPipelineMultisampleStateCreateInfo multisample = {};
	VkPipelineDepthStencilStateCreateInfo depth = {};
	VkPipelineColorBlendAttachmentState blend_attachments[MaxColors] = {};
	VkPipelineColorBlendStateCreateInfo blend = {};
	// Room for the viewport plus up to three optional states.
	VkDynamicState dynamic_states[4] = {};
	VkPipelineDynamicStateCreateInfo dynamic = {};
};

bool VKPipeline::create() {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	// The old pipeline is destroyed first, so a failed create leaves none.
	clear();
	if(adapter == nullptr || adapter->device == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKPipeline::create(): can't create pipeline state\n");
		return false;
	}
	CreateState state;
	state.adapter = adapter;
	state.features = adapter->getFeatures();
	// Layouts and checks come first, and only the stage and vertex input steps can fail; the later
	// steps just fill records.
	if(!create_layouts() || !check_overlaps() || !set_stages(state) || !set_vertex_input(state)) return false;
	set_viewports(state);
	set_raster(state);
	set_multisample(state);
	set_depth_stencil(state);
	set_blend(state);
	set_dynamic(state);
	// Runs last so it sees the final multisample and raster records.
	turn_off_unsupported(state);

	VkGraphicsPipelineCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
	info.stageCount = state.num_stages;
	info.pStages = state.stages;
	// Vertex input and assembly are passed only with a vertex shader; task and mesh pipelines
	// leave them out.
	info.pVertexInputState = state.vertex_shader ? &state.vertex : nullptr;
	info.pInputAssemblyState = state.vertex_shader ? &state.assembly : nullptr;
	// Tessellation state is passed only when the primitive has nonzero patch control points and
	// the device has tessellation shaders.
	info.pTessellationState = (state.tessellation.patchControlPoints != 0 && state.features->tessellationShader) ? &state.tessellation : nullptr;
	info.pViewportState = &state.viewport;
	info.pRasterizationState = &state.raster;
	info.pMultisampleState = &state.multisample;
	info.pDepthStencilState = &state.depth;
	info.pColorBlendState = &state.blend;
	info.pDynamicState = &state.dynamic;
	info.layout = pipeline_layout;
	info.renderPass = render_pass;
	info.subpass = 0;
	// -1 names no base pipeline.
	info.basePipelineIndex = -1;
	return create_pipeline(info);
}

// Two ranges overlap when each one starts before the other ends. For example, 4 textures at 0 and
// 2 surfaces at 3 overlap (5 > 0 and 4 > 3), while surfaces at 4 don't.
bool VKPipeline::check_overlaps() const {
	if(num_surfaces + surface_offset > texture_offset && num_textures + texture_offset > surface_offset) {
		Log::print(Log::Error, "VKPipeline::create(): texture and surface resources overlap\n");
		return false;
	}
	if(num_storages + storage_offset > uniform_offset && num_uniforms + uniform_offset > storage_offset) {
		Log::print(Log::Error, "VKPipeline::create(): uniform and storage resources overlap\n");
		return false;
	}
	return true;
}

// A slot counts only when it holds a created shader of the Vulkan platform.
bool VKPipeline::has_stage(uint32_t slot) const {
	return shaders[slot] != nullptr && shaders[slot]->isCreated() && shaders[slot]->getPlatform() == Vulkan;
}

// one stage per created shader, in slot order, each with the feature it needs
bool VKPipeline::set_stages(CreateState &state) const {
	for(uint32_t i = 0; i < NumShaders; i++) {
		if(!has_stage(i)) continue;
		// Slots 1 and 2 are the tessellation stages, 3 geometry, and 5 and 6 task and mesh, as
		// stage_bits lists; each needs its device feature.
		if((i == 1 || i == 2) && !state.features->tessellationShader) {
			Log::print(Log::Error, "VKPipeline::create(): tessellation shader is not supported\n");
			return false;
		}
		if(i == 3 && !state.features->geometryShader) {
			Log::print(Log::Error, "VKPipeline::create(): geometry shader is not supported\n");
			return false;
		}
		if((i == 5 || i == 6) && !state.adapter->NV_mesh_shader) {
			Log::print(Log::Error, "VKPipeline::create(): mesh shader is not supported\n");
			return false;
		}
		VkPipelineShaderStageCreateInfo &stage = state.stages[state.num_stages++];
		stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
		stage.stage = stage_bits[i];
		stage.module = static_cast<VKShader*>(shaders[i])->getModule();
		// Every module's entry point is main.
		stage.pName = "main";
	}
	return true;
}

// vertex buffers and attributes for a vertex shader; without one, task and mesh shaders make the geometry
bool VKPipeline::set_vertex_input(CreateState &state) const {
	for(uint32_t i = 0; i < num_vertices; i++) {
		// Rate 0 maps to per-vertex and rate 1 to per-instance input; any larger rate is refused.
		if(vertex_rates[i] > 1) {
			Log::printf(Log::Error, "VKPipeline::create(): unsupported input rate %u\n", vertex_rates[i]);
			return false;
		}
		state.bindings[i] = { i, vertex_strides[i], (vertex_rates[i] == 0) ? VK_VERTEX_INPUT_RATE_VERTEX : VK_VERTEX_INPUT_RATE_INSTANCE };
	}
	for(uint32_t i = 0; i < num_attributes; i++) {
		// Attribute i takes location i and reads from the vertex buffer its description names.
		state.attributes[i] = { i, attributes[i].vertex, get_attribute_format(attributes[i].format), attributes[i].offset };
	}
	state.vertex.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
	// Without a vertex shader, both task and mesh shaders are required; a pipeline with only one
	// of them is refused.
	state.vertex_shader = has_stage(0);
	if(state.vertex_shader) {
		state.vertex.vertexBindingDescriptionCount = num_vertices;
		state.vertex.pVertexBindingDescriptions = state.bindings;
		state.vertex.vertexAttributeDescriptionCount = num_attributes;
		state.vertex.pVertexAttributeDescriptions = state.attributes;
	} else if(!has_stage(5) || !has_stage(6)) {
		Log::print(Log::Error, "VKPipeline::create(): vertex shader is null\n");
		return false;
	}
	// Assembly and tessellation are filled either way; create() decides whether to pass them.
	state.assembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
	state.assembly.topology = primitive_topologies[primitive];
	state.tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
	state.tessellation.patchControlPoints = patch_control_points[primitive];
	return true;
}

// as many viewports as the render encoder defaults; fixed scissors without the scissor test
void VKPipeline::set_viewports(CreateState &state) const {
	// With multi-viewport support the count is the larger of the color and viewport counts, for
	// example 3 colors and 1 viewport give 3. Without it there is one viewport, or none when both
	// counts are 0. The count is capped at MaxViewports.
	uint32_t num = 1;
	if(state.features->multiViewport) num = (num_colors > num_viewports) ? num_colors : num_viewports;
	else if(num_colors == 0 && num_viewports == 0) num = 0;
	if(num > MaxViewports) num = MaxViewports;
	// Without the scissor test, each scissor spans 65535 by 65535 from the origin. With it,
	// pScissors stays null because the scissor becomes dynamic state.
	for(VkRect2D &scissor : state.scissors) scissor = { { 0, 0 }, { 65535, 65535 } };
	state.viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
	state.viewport.viewportCount = num;
	state.viewport.scissorCount = num;
	if(!scissor_test) state.viewport.pScissors = state.scissors;
	// Swizzles are chained in only when the description has one and the adapter has the extension;
	// otherwise they are left out without a warning.
	if(hasSwizzleMode() && state.adapter->NV_viewport_swizzle) {
		for(uint32_t i = 0; i < num; i++) {
			state.swizzle_modes[i] = { viewport_swizzle_modes[swizzles[i][0]], viewport_swizzle_modes[swizzles[i][1]],
				viewport_swizzle_modes[swizzles[i][2]], viewport_swizzle_modes[swizzles[i][3]] };
		}
		state.swizzle.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_SWIZZLE_STATE_CREATE_INFO_NV;
		state.swizzle.viewportCount = num;
		state.swizzle.pViewportSwizzles = state.swizzle_modes;
		state.viewport.pNext = &state.swizzle;
	}
}

void VKPipeline::set_raster(CreateState &state) const {
	VkPipelineRasterizationStateCreateInfo &raster = state.raster;
	raster.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
	// Depth clamping is on exactly when depth clipping is off.
	raster.depthClampEnable = !depth_clip;
	raster.rasterizerDiscardEnable = raster_discard;
	raster.polygonMode = polygon_modes[fill_mode];
	raster.cullMode = cull_modes[cull_mode];
	raster.frontFace = front_modes[front_mode];
	// Bias is on when the constant or slope factor is nonzero; depth_bias[2] only sets the clamp.
	raster.depthBiasEnable = (depth_bias[0] != 0.0f || depth_bias[1] != 0.0f);
	raster.depthBiasConstantFactor = depth_bias[0];
	raster.depthBiasClamp = depth_bias[2];
	raster.depthBiasSlopeFactor = depth_bias[1];
	// Fixed at 1, the only width allowed without the wide-lines feature.
	raster.lineWidth = 1.0f;
	// Conservative rasterization is chained in only with the extension and is otherwise dropped.
	if(conservative_raster && state.adapter->EXT_conservative_rasterization) {
		state.conservative.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_CONSERVATIVE_STATE_CREATE_INFO_EXT;
		state.conservative.conservativeRasterizationMode = VK_CONSERVATIVE_RASTERIZATION_MODE_OVERESTIMATE_EXT;
		raster.pNext = &state.conservative;
	}
}

void VKPipeline::set_multisample(CreateState &state) const {
	// A sample mask of 0 means no mask is passed.
	state.sample_mask = sample_mask;
	state.multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
	state.multisample.rasterizationSamples = (VkSampleCountFlagBits)multisample;
	state.multisample.sampleShadingEnable = sample_shading;
	// With sample shading on, a minimum of 1 shades every sample.
	state.multisample.minSampleShading = 1.0f;
	state.multisample.pSampleMask = (sample_mask != 0) ? &state.sample_mask : nullptr;
	state.multisample.alphaToCoverageEnable = alpha_to_coverage;
}

void VKPipeline::set_depth_stencil(CreateState &state) const {
	VkPipelineDepthStencilStateCreateInfo &depth = state.depth;
	depth.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
	depth.depthTestEnable = (depth_func != DepthFuncNone);
	depth.depthWriteEnable = (depth_mask == DepthMaskWrite);
	// Depth reuses the stencil compare table, indexed by depth_func.
	depth.depthCompareOp = stencil_functions[depth_func];
	depth.minDepthBounds = 0.0f;
	depth.maxDepthBounds = 1.0f;
	depth.stencilTestEnable = isStencilEnabled();
	auto stencil_state = [](const StencilState &s) {
		VkStencilOpState ret = {};
		ret.failOp = stencil_operations[s.fail_op];
		ret.passOp = stencil_operations[s.pass_op];
		ret.depthFailOp = stencil_operations[s.depth_fail_op];
		ret.compareOp = stencil_functions[s.func];
		ret.compareMask = s.mask;
		// One mask serves as both the compare mask and the write mask.
		ret.writeMask = s.mask;
		return ret;
	};
	// stencils[0] is the back face and stencils[1] the front face.
	depth.back = stencil_state(stencils[0]);
	depth.front = stencil_state(stencils[1]);
}

void VKPipeline::set_blend(CreateState &state) const {
	for(uint32_t i = 0; i < num_colors; i++) {
		const ColorState &c = colors[i];
		VkPipelineColorBlendAttachmentState &attachment = state.blend_attachments[i];
		attachment.blendEnable = isBlendEnabled(i);
		attachment.srcColorBlendFactor = (VkBlendFactor)blend_color_functions[c.color_src];
		attachment.dstColorBlendFactor = (VkBlendFactor)blend_color_functions[c.color_dest];
		attachment.colorBlendOp = blend_operations[c.color_op];
		attachment.srcAlphaBlendFactor = (VkBlendFactor)blend_alpha_functions[c.alpha_src];
		attachment.dstAlphaBlendFactor = (VkBlendFactor)blend_alpha_functions[c.alpha_dest];
		attachment.alphaBlendOp = blend_operations[c.alpha_op];
		// Only the low 4 bits reach Vulkan, one per R, G, B and A component.
		attachment.colorWriteMask = c.mask & 0xf;
	}
	state.blend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
	state.blend.attachmentCount = num_colors;
	state.blend.pAttachments = state.blend_attachments;
}

// the viewport always, the rest as the description uses it
void VKPipeline::set_dynamic(CreateState &state) const {
	uint32_t num = 0;
	// The viewport is always dynamic, so it is set at draw time.
	state.dynamic_states[num++] = VK_DYNAMIC_STATE_VIEWPORT;
	if(scissor_test) state.dynamic_states[num++] = VK_DYNAMIC_STATE_SCISSOR;
	// The stencil reference and the blend constants become dynamic only when stencil or a blend
	// factor is used.
	if(isStencilEnabled()) state.dynamic_states[num++] = VK_DYNAMIC_STATE_STENCIL_REFERENCE;
	if(hasBlendFactor()) state.dynamic_states[num++] = VK_DYNAMIC_STATE_BLEND_CONSTANTS;
	state.dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
	state.dynamic.dynamicStateCount = num;
	state.dynamic.pDynamicStates = state.dynamic_states;
}

// features the device lacks are turned off with a warning
void VKPipeline::turn_off_unsupported(CreateState &state) const {
	// Both checks run on the filled records, so a description asking for either feature still
	// builds on devices that lack it.
	if(state.multisample.sampleShadingEnable && !state.features->sampleRateShading) {
		Log::print(Log::Warning, "VKPipeline::create(): sample shading is not supported\n");
		state.multisample.sampleShadingEnable = VK_FALSE;
	}
	if(state.raster.depthClampEnable && !state.features->depthClamp) {
		Log::print(Log::Warning, "VKPipeline::create(): depth clamping is not supported\n");
		state.raster.depthClampEnable = VK_FALSE;
	}
}

bool VKPipeline::create_pipeline(const VkGraphicsPipelineCreateInfo &info) {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	Blob record;
	// The cache key is the platform, the adapter index, the description and each created shader.
	// Without a shader cache the record stays empty and VKPipelineCache makes no cache.
	if(Shader::hasCache()) {
		// the key: platform, adapter, the description and each created shader
		bool ret = record.writeu32(getPlatform()) && record.writeu32(adapter_index) && saveState(record);
		// Each created shader appends its own state, so a changed shader gives a different key. A
		// failed write leaves a shorter record and creation goes on.
		for(Shader *shader : shaders) {
			if(shader != nullptr && shader->isCreated()) ret &= shader->saveState(record);
		}
		(void)ret;
	}
	// The cache lives only for this call: it is filled from the record's block before creation and
	// may be saved after.
	VKPipelineCache cache(adapter, record, "VKPipeline");
	if(VK::error(vkCreateGraphicsPipelines(adapter->device, cache.get(), 1, &info, VK::getAllocator(), &pipeline))) {
		pipeline = VK_NULL_HANDLE;
		Log::print(Log::Error, "VKPipeline::create(): can't create pipeline state\n");
		return false;
	}
	// Saved only after creation succeeds; VKPipelineCache stores it only if no block was found for
	// the key.
	cache.save();
	return true;
}

} // namespace Velk
