/*
 * Builds a Vulkan compute pipeline for a kernel and shares descriptor-set and pipeline layouts
 * among kernels of the same adapter. Each constructor counts the kernel in its adapter's VKLayouts
 * entry, and the destructor uncounts it, releasing the shared layouts when the last one goes.
 * create checks the shader, places surfaces after textures and storages after uniforms when it
 * makes those layouts itself, then gets each needed set layout and the pipeline layout by a hash
 * of the binding interface, so kernels with equal interfaces share handles. The pipeline is built
 * through a pipeline cache keyed by saveKey, and the group size is then read from the shader's
 * execution modes.
 */
#include "device/vulkan/VKKernel.h"

#include <cstring>

#include "core/Blob.h"
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBindings.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKShader.h"

namespace Velk {

// One entry per adapter index; a kernel whose index is at or past MaxAdapters has no entry, is
// counted nowhere and never gets a shared layout.
VKLayouts VKKernel::adapter_layouts[VK::MaxAdapters];

namespace {

// Folds count, first offset and each array mark in base 131, wrapping in 32 bits; count 2, first
// 0, marks {2,0} gives 262, then 34324, then 4496444. Null marks skip the loop.
uint32_t kind_hash(uint32_t count, uint32_t first, const uint8_t *marks) {
	uint32_t hash = count * 131u + first;
	for(uint32_t k = 0; marks != nullptr && k < count; k++) hash = hash * 131u + marks[k];
	return hash;
}

// one binding per single resource or array group; returns the number of bindings written
uint32_t group_bindings(VkDescriptorSetLayoutBinding *bindings, VkDescriptorType type, uint32_t count, uint32_t first, const uint8_t *marks) {
	// A nonzero mark is the size of an array starting at that slot and the walk jumps past it;
	// count 4 with marks {3,0,0,0} writes binding first with 3 descriptors and first+3 with 1,
	// returning 2. Marks must not be null here.
	uint32_t num = 0;
	for(uint32_t i = 0; i < count; num++) {
		uint32_t size = (marks[i] != 0) ? marks[i] : 1;
		bindings[num] = { first + i, type, size, VK_SHADER_STAGE_COMPUTE_BIT, nullptr };
		i += size;
	}
	return num;
}

uint32_t single_bindings(VkDescriptorSetLayoutBinding *bindings, VkDescriptorType type, uint32_t count, uint32_t first) {
	for(uint32_t i = 0; i < count; i++) bindings[i] = { first + i, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr };
	return count;
}

} // namespace

VKKernel::VKKernel(uint32_t adapter_index, const Kernel *parameters) : Kernel(adapter_index) {
	VKLayouts *entry = get_entry();
	// The count taken here keeps the adapter's shared layouts alive until the destructor of the
	// last kernel drops it.
	if(entry != nullptr) entry->counter.fetch_add(1);
	if(parameters != nullptr) setParameters(parameters);
}

// A layout given here stays in use, since create makes a pipeline layout only while the handle is
// null.
VKKernel::VKKernel(uint32_t adapter_index, VkPipelineLayout layout) : Kernel(adapter_index) {
	pipeline_layout = layout;
	VKLayouts *entry = get_entry();
	if(entry != nullptr) entry->counter.fetch_add(1);
}

VKKernel::~VKKernel() {
	// The pipeline is destroyed before the count drops; the fetch_sub that takes the count from 1
	// to 0 is the one that releases the adapter's shared layouts.
	VKKernel::clear();
	VKLayouts *entry = get_entry();
	if(entry != nullptr && entry->counter.fetch_sub(1) == 1) entry->release(adapter_index);
}

VKLayouts *VKKernel::get_entry() const {
	return (adapter_index < VK::MaxAdapters) ? &adapter_layouts[adapter_index] : nullptr;
}

void VKKernel::clear() {
	// Only the pipeline is destroyed; the set and pipeline layouts belong to the shared entry and
	// stay.
	if(pipeline != VK_NULL_HANDLE) {
		vkDestroyPipeline(VK::getDevice(adapter_index), pipeline, VK::getAllocator());
		pipeline = VK_NULL_HANDLE;
	}
}

void VKKernel::clear(VKContext *context) {
	// With a context the pipeline is handed over rather than destroyed at once; with a null
	// context the plain clear below destroys it immediately.
	if(pipeline != VK_NULL_HANDLE && context != nullptr) {
		context->releasePipeline(pipeline);
		pipeline = VK_NULL_HANDLE;
	}
	clear();
}

Shader *VKKernel::create_shader(const Kernel *kernel) const {
	return new VKShader(adapter_index);
}

/*
 * interface hashes
 */
uint32_t VKKernel::get_sampler_hash() const {
	return kind_hash(num_samplers, sampler_offset, sampler_arrays);
}

uint32_t VKKernel::get_image_hash() const {
	// Factor 100103 keeps the texture and surface parts apart: two textures and no surfaces give
	// 262*100103, while no textures and two surfaces give 262.
	return kind_hash(num_textures, texture_offset, texture_arrays) * 100103u + kind_hash(num_surfaces, surface_offset, surface_arrays);
}

uint32_t VKKernel::get_buffer_hash() const {
	// Buffers carry no array marks, so only counts and offsets are folded: 1 uniform at 0 and 1
	// storage at 1 give 131, 17162, 2248222, then 2248223.
	return ((num_uniforms * 131u + uniform_offset) * 131u + num_storages) * 131u + storage_offset;
}

uint32_t VKKernel::get_texel_hash() const {
	return num_texels * 131u + texel_offset;
}

uint64_t VKKernel::get_pipeline_hash() const {
	// Each part is computed in 32 bits and widened here, then folded after the sampler hash with
	// factor 100103 so the key covers all four sets.
	const uint64_t parts[] = {
		kind_hash(num_textures, texture_offset, texture_arrays),
		kind_hash(num_surfaces, surface_offset, surface_arrays),
		num_uniforms * 131u + uniform_offset,
		num_storages * 131u + storage_offset,
		num_texels * 131u + texel_offset,
	};
	uint64_t hash = get_sampler_hash();
	for(uint64_t part : parts) hash = hash * 100103u + part;
	return hash;
}

/*
 * shared layouts
 */
VkDescriptorSetLayout VKKernel::get_set_layout(uint32_t set, uint32_t hash, const VkDescriptorSetLayoutBinding *bindings, uint32_t count,
	const char *operation, const char *kind) const {
	VKLayouts *entry = get_entry();
	// Equal hashes are taken as equal interfaces: on a hit the entry returns the stored handle and
	// the bindings are not read.
	VkDescriptorSetLayout layout = (entry != nullptr) ? entry->getSetLayout(adapter_index, set, hash, bindings, count) : VK_NULL_HANDLE;
	if(layout == VK_NULL_HANDLE) Log::printf(Log::Error, "VKKernel::%s(): can't create %s layout\n", operation, kind);
	return layout;
}

VkDescriptorSetLayout VKKernel::get_sampler_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxSamplers];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_SAMPLER, num_samplers, sampler_offset, sampler_arrays);
	return get_set_layout(VKBindings::SetSamplers, get_sampler_hash(), bindings, count, "get_sampler_layout", "sampler");
}

VkDescriptorSetLayout VKKernel::get_image_layout() const {
	// Textures and surfaces share one set, with the storage-image bindings written right after the
	// sampled-image bindings in the array.
	VkDescriptorSetLayoutBinding bindings[MaxTextures + MaxSurfaces];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, num_textures, texture_offset, texture_arrays);
	count += group_bindings(bindings + count, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, num_surfaces, surface_offset, surface_arrays);
	return get_set_layout(VKBindings::SetImages, get_image_hash(), bindings, count, "get_image_layout", "image");
}

VkDescriptorSetLayout VKKernel::get_buffer_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxUniforms + MaxStorages];
	// Dynamic buffer descriptors take their offsets when the set is bound, so one set can serve
	// several ranges of the same buffers.
	uint32_t count = single_bindings(bindings, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, num_uniforms, uniform_offset);
	count += single_bindings(bindings + count, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, num_storages, storage_offset);
	return get_set_layout(VKBindings::SetBuffers, get_buffer_hash(), bindings, count, "get_buffer_layout", "buffer");
}

VkDescriptorSetLayout VKKernel::get_texel_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxTexels];
	uint32_t count = single_bindings(bindings, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, num_texels, texel_offset);
	return get_set_layout(VKBindings::SetTexels, get_texel_hash(), bindings, count, "get_texel_layout", "texel");
}

VkPipelineLayout VKKernel::get_pipeline_layout() const {
	VKLayouts *entry = get_entry();
	VkDescriptorSetLayout layouts[4];
	// At most four set layouts, one per set kind, fill the array that the pipeline layout is made
	// from.
	uint32_t count = VKBindings::getSetLayouts(VKBindings::Layout::of(this), layouts);
	VkPipelineLayout layout = (entry != nullptr) ? entry->getPipelineLayout(adapter_index, get_pipeline_hash(), layouts, count) : VK_NULL_HANDLE;
	if(layout == VK_NULL_HANDLE) Log::print(Log::Error, "VKKernel::get_pipeline_layout(): can't create pipeline layout\n");
	return layout;
}

/*
 * pipeline
 */
bool VKKernel::saveKey(Stream &stream) const {
	// Every field is written even after a failure and the results are ANDed; a null shader makes
	// the key fail after the other fields are already written.
	bool ret = stream.writeu32(getPlatform());
	ret &= stream.writeu32(adapter_index);
	ret &= saveState(stream);
	ret &= (shader != nullptr && shader->saveState(stream));
	return ret;
}

bool VKKernel::create() {
	// A second create destroys the previous pipeline first, so the handle is never overwritten
	// while live.
	clear();

	// a shader of another backend or stage can't make a compute pipeline
	if(shader == nullptr || !shader->isCreated() || shader->getPlatform() != Vulkan || shader->getType() != Shader::Compute) {
		Log::print(Log::Error, "VKKernel::create(): compute shader is null\n");
		return false;
	}

	// surfaces follow the textures and storages follow the uniforms in the sets made here
	bool make_images = (num_textures > 0 || num_surfaces > 0) && image_layout == VK_NULL_HANDLE;
	bool make_buffers = (num_uniforms > 0 || num_storages > 0) && buffer_layout == VK_NULL_HANDLE;
	// Offsets are moved only for layouts made here, so a layout set earlier keeps its own offsets;
	// 3 textures at 0 and 2 surfaces give texture bindings 0-2 and surface bindings 3-4.
	if(make_images && num_surfaces > 0) surface_offset = num_textures;
	if(make_buffers && num_storages > 0) storage_offset = num_uniforms;

	// overlapping bindings would make an invalid set layout, so they are refused before any layout is made
	if(num_surfaces + surface_offset > texture_offset && num_textures + texture_offset > surface_offset) {
		Log::print(Log::Error, "VKKernel::create(): texture and surface resources overlap\n");
		return false;
	}
	if(num_storages + storage_offset > uniform_offset && num_uniforms + uniform_offset > storage_offset) {
		Log::print(Log::Error, "VKKernel::create(): uniform and storage resources overlap\n");
		return false;
	}

	// Each layout is made only while its handle is null, so handles set before create are kept and
	// a failure leaves earlier ones in place.
	if(num_samplers > 0 && sampler_layout == VK_NULL_HANDLE) {
		sampler_layout = get_sampler_layout();
		if(sampler_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKKernel::create(): sampler layout is null\n");
			return false;
		}
	}
	if(make_images) {
		image_layout = get_image_layout();
		if(image_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKKernel::create(): image layout is null\n");
			return false;
		}
	}
	if(make_buffers) {
		buffer_layout = get_buffer_layout();
		if(buffer_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKKernel::create(): buffer layout is null\n");
			return false;
		}
	}
	if(num_texels > 0 && texel_layout == VK_NULL_HANDLE) {
		texel_layout = get_texel_layout();
		if(texel_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKKernel::create(): texel layout is null\n");
			return false;
		}
	}
	if(pipeline_layout == VK_NULL_HANDLE) {
		pipeline_layout = get_pipeline_layout();
		if(pipeline_layout == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKKernel::create(): pipeline layout is null\n");
			return false;
		}
	}

	// no REQUIRE_FULL_SUBGROUPS: the device is made without the computeFullSubgroups feature
	VkPipelineShaderStageCreateInfo stage = {};
	stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
	stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
	stage.module = static_cast<VKShader*>(shader)->getModule();
	// The shader must have its compute entry point named main.
	stage.pName = "main";

	// The group size is taken from the shader only once a pipeline exists.
	if(!create_pipeline(stage)) return false;
	update_group_size();
	return true;
}

bool VKKernel::create_pipeline(const VkPipelineShaderStageCreateInfo &stage) {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	VkDevice device = (adapter != nullptr) ? adapter->device : VK_NULL_HANDLE;
	if(device == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKKernel::create(): can't create pipeline state\n");
		return false;
	}

	Blob record;
	// Without a shader cache the record stays empty and the cache object returns before making a
	// Vulkan cache.
	if(Shader::hasCache()) saveKey(record);
	VKPipelineCache cache(adapter, record, "VKKernel");

	VkComputePipelineCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
	create_info.stage = stage;
	create_info.layout = pipeline_layout;
	create_info.basePipelineIndex = -1;
	if(VK::error(vkCreateComputePipelines(device, cache.get(), 1, &create_info, VK::getAllocator(), &pipeline))) {
		// Reset so isCreated stays false after a failed call.
		pipeline = VK_NULL_HANDLE;
		Log::print(Log::Error, "VKKernel::create(): can't create pipeline state\n");
		return false;
	}
	// Stores the driver's cache data only when no block was loaded for this key.
	cache.save();
	return true;
}

void VKKernel::update_group_size() {
	// The first word of each instruction holds its word count in its upper 16 bits; a count of
	// zero or one running past the end stops the walk. If no matching mode is found, the group
	// size is left as it was.
	const Array<uint32_t> &modes = static_cast<VKShader*>(shader)->getExecutionModes();
	for(uint32_t offset = 0; offset < modes.size();) {
		uint32_t count = modes[offset] >> 16;
		if(count == 0 || count > modes.size() - offset) break;
		// An instruction of at least six words whose third word matches gives x, y and z from its
		// next three words; a first word of (6 << 16) gives a count of 6.
		if(count >= 6 && (modes[offset + 2] & 0xffffu) == 17) {
			setGroupSize(modes[offset + 3], modes[offset + 4], modes[offset + 5]);
			return;
		}
		offset += count;
	}
}

} // namespace Velk
