#include "device/vulkan/VKKernel.h"

#include <cstring>

#include "core/Blob.h"
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBindings.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKShader.h"

namespace Velk {

VKKernel::AdapterLayouts VKKernel::adapter_layouts[VK::MaxAdapters];

namespace {

struct Lock {
	explicit Lock(std::atomic<uint32_t> &lock) : lock(lock) {
		for(uint32_t expected = 0; !lock.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0) { }
	}
	~Lock() { lock.store(0, std::memory_order_release); }
	std::atomic<uint32_t> &lock;
};

uint32_t kind_hash(uint32_t count, uint32_t first, const uint8_t *marks) {
	uint32_t hash = count * 131u + first;
	for(uint32_t k = 0; marks != nullptr && k < count; k++) hash = hash * 131u + marks[k];
	return hash;
}

// one binding per single resource or array group; returns the number of bindings written
uint32_t group_bindings(VkDescriptorSetLayoutBinding *bindings, VkDescriptorType type, uint32_t count, uint32_t first, const uint8_t *marks) {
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

// a pipeline-cache block from another driver or device, or cut short, is not handed to this one
bool is_cache_compatible(const VKAdapter *adapter, const Blob &data) {
	if(data.getSize() < 32) return false;
	const unsigned char *header = data.getData();
	uint32_t words[4];
	memcpy(words, header, sizeof(words));
	const VkPhysicalDeviceProperties *properties = adapter->getProperties();
	return words[0] >= 32 && words[0] <= data.getSize() && words[1] == VK_PIPELINE_CACHE_HEADER_VERSION_ONE &&
		words[2] == properties->vendorID && words[3] == properties->deviceID &&
		memcmp(header + 16, properties->pipelineCacheUUID, VK_UUID_SIZE) == 0;
}

} // namespace

VKKernel::VKKernel(uint32_t adapter_index, const Kernel *parameters) : Kernel(adapter_index) {
	AdapterLayouts *entry = get_entry();
	if(entry != nullptr) entry->counter.fetch_add(1);
	if(parameters != nullptr) setParameters(parameters);
}

VKKernel::VKKernel(uint32_t adapter_index, VkPipelineLayout layout) : Kernel(adapter_index), pipeline_layout(layout) {
	AdapterLayouts *entry = get_entry();
	if(entry != nullptr) entry->counter.fetch_add(1);
}

VKKernel::~VKKernel() {
	VKKernel::clear();
	AdapterLayouts *entry = get_entry();
	if(entry != nullptr && entry->counter.fetch_sub(1) == 1) clear_resources();
}

VKKernel::AdapterLayouts *VKKernel::get_entry() const {
	return (adapter_index < VK::MaxAdapters) ? &adapter_layouts[adapter_index] : nullptr;
}

void VKKernel::clear_resources() {
	AdapterLayouts *entry = get_entry();
	Lock lock(entry->lock);
	// a kernel made meanwhile keeps the layouts
	if(entry->counter.load() != 0) return;
	bool empty = entry->sampler_layouts.empty() && entry->image_layouts.empty() && entry->buffer_layouts.empty() &&
		entry->texel_layouts.empty() && entry->pipeline_layouts.empty();
	VKAdapter *adapter = empty ? nullptr : VK::getAdapter(adapter_index);
	if(adapter != nullptr && adapter->device != VK_NULL_HANDLE) {
		VkDevice device = adapter->device;
		for(auto *map : { &entry->sampler_layouts, &entry->image_layouts, &entry->buffer_layouts, &entry->texel_layouts }) {
			for(auto it = map->begin(); it != map->end(); ++it) vkDestroyDescriptorSetLayout(device, it->value, VK::getAllocator());
		}
		for(auto it = entry->pipeline_layouts.begin(); it != entry->pipeline_layouts.end(); ++it) {
			vkDestroyPipelineLayout(device, it->value, VK::getAllocator());
		}
	}
	entry->sampler_layouts.clear();
	entry->image_layouts.clear();
	entry->buffer_layouts.clear();
	entry->texel_layouts.clear();
	entry->pipeline_layouts.clear();
}

void VKKernel::clear() {
	if(pipeline != VK_NULL_HANDLE) {
		vkDestroyPipeline(VK::getDevice(adapter_index), pipeline, VK::getAllocator());
		pipeline = VK_NULL_HANDLE;
	}
}

void VKKernel::clear(VKContext *context) {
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
	return kind_hash(num_textures, texture_offset, texture_arrays) * 100103u + kind_hash(num_surfaces, surface_offset, surface_arrays);
}

uint32_t VKKernel::get_buffer_hash() const {
	return ((num_uniforms * 131u + uniform_offset) * 131u + num_storages) * 131u + storage_offset;
}

uint32_t VKKernel::get_texel_hash() const {
	return num_texels * 131u + texel_offset;
}

uint64_t VKKernel::get_pipeline_hash() const {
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
VkDescriptorSetLayout VKKernel::get_set_layout(Map<uint32_t, VkDescriptorSetLayout> AdapterLayouts::*member, uint32_t hash,
	const VkDescriptorSetLayoutBinding *bindings, uint32_t count, const char *operation, const char *kind) const {
	AdapterLayouts *entry = get_entry();
	VkDevice device = (entry != nullptr) ? VK::getDevice(adapter_index) : VK_NULL_HANDLE;
	if(device == VK_NULL_HANDLE) {
		Log::printf(Log::Error, "VKKernel::%s(): can't create %s layout\n", operation, kind);
		return VK_NULL_HANDLE;
	}
	Lock lock(entry->lock);
	Map<uint32_t, VkDescriptorSetLayout> &map = entry->*member;
	auto it = map.find(hash);
	if(it) return it->value;

	VkDescriptorSetLayoutCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
	create_info.bindingCount = count;
	create_info.pBindings = bindings;
	VkDescriptorSetLayout layout = VK_NULL_HANDLE;
	if(VK::error(vkCreateDescriptorSetLayout(device, &create_info, VK::getAllocator(), &layout))) {
		Log::printf(Log::Error, "VKKernel::%s(): can't create %s layout\n", operation, kind);
		return VK_NULL_HANDLE;
	}
	map.append(hash, layout);
	return layout;
}

VkDescriptorSetLayout VKKernel::get_sampler_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxSamplers];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_SAMPLER, num_samplers, sampler_offset, sampler_arrays);
	return get_set_layout(&AdapterLayouts::sampler_layouts, get_sampler_hash(), bindings, count, "get_sampler_layout", "sampler");
}

VkDescriptorSetLayout VKKernel::get_image_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxTextures + MaxSurfaces];
	uint32_t count = group_bindings(bindings, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, num_textures, texture_offset, texture_arrays);
	count += group_bindings(bindings + count, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, num_surfaces, surface_offset, surface_arrays);
	return get_set_layout(&AdapterLayouts::image_layouts, get_image_hash(), bindings, count, "get_image_layout", "image");
}

VkDescriptorSetLayout VKKernel::get_buffer_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxUniforms + MaxStorages];
	uint32_t count = single_bindings(bindings, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, num_uniforms, uniform_offset);
	count += single_bindings(bindings + count, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, num_storages, storage_offset);
	return get_set_layout(&AdapterLayouts::buffer_layouts, get_buffer_hash(), bindings, count, "get_buffer_layout", "buffer");
}

VkDescriptorSetLayout VKKernel::get_texel_layout() const {
	VkDescriptorSetLayoutBinding bindings[MaxTexels];
	uint32_t count = single_bindings(bindings, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, num_texels, texel_offset);
	return get_set_layout(&AdapterLayouts::texel_layouts, get_texel_hash(), bindings, count, "get_texel_layout", "texel");
}

VkPipelineLayout VKKernel::get_pipeline_layout() const {
	AdapterLayouts *entry = get_entry();
	VkDevice device = (entry != nullptr) ? VK::getDevice(adapter_index) : VK_NULL_HANDLE;
	if(device == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKKernel::get_pipeline_layout(): can't create pipeline layout\n");
		return VK_NULL_HANDLE;
	}
	uint64_t hash = get_pipeline_hash();
	Lock lock(entry->lock);
	auto it = entry->pipeline_layouts.find(hash);
	if(it) return it->value;

	VkDescriptorSetLayout layouts[4];
	uint32_t count = VKBindings::getSetLayouts(VKBindings::Layout::of(this), layouts);

	VkPipelineLayoutCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
	create_info.setLayoutCount = count;
	create_info.pSetLayouts = layouts;
	VkPipelineLayout layout = VK_NULL_HANDLE;
	if(VK::error(vkCreatePipelineLayout(device, &create_info, VK::getAllocator(), &layout))) {
		Log::print(Log::Error, "VKKernel::get_pipeline_layout(): can't create pipeline layout\n");
		return VK_NULL_HANDLE;
	}
	entry->pipeline_layouts.append(hash, layout);
	return layout;
}

/*
 * pipeline
 */
bool VKKernel::saveKey(Stream &stream) const {
	bool ret = stream.writeu32(getPlatform());
	ret &= stream.writeu32(adapter_index);
	ret &= saveState(stream);
	ret &= (shader != nullptr && shader->saveState(stream));
	return ret;
}

bool VKKernel::create() {
	clear();

	// a shader of another backend or stage can't make a compute pipeline
	if(shader == nullptr || !shader->isCreated() || shader->getPlatform() != Vulkan || shader->getType() != Shader::Compute) {
		Log::print(Log::Error, "VKKernel::create(): compute shader is null\n");
		return false;
	}

	// surfaces follow the textures and storages follow the uniforms in the sets made here
	bool make_images = (num_textures > 0 || num_surfaces > 0) && image_layout == VK_NULL_HANDLE;
	bool make_buffers = (num_uniforms > 0 || num_storages > 0) && buffer_layout == VK_NULL_HANDLE;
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
	stage.pName = "main";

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

	String key;
	Blob data;
	VkPipelineCache cache = VK_NULL_HANDLE;
	if(Shader::hasCache()) {
		Blob record;
		saveKey(record);
		record.seek(0);
		key = record.getSHA1();
		if(Shader::loadCache(key, data) && !is_cache_compatible(adapter, data)) data.clear();
		VkPipelineCacheCreateInfo cache_info = {};
		cache_info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
		cache_info.initialDataSize = data.getSize();
		cache_info.pInitialData = (data.getSize() > 0) ? data.getData() : nullptr;
		if(VK::error(vkCreatePipelineCache(device, &cache_info, VK::getAllocator(), &cache))) {
			cache = VK_NULL_HANDLE;
			Log::print(Log::Warning, "VKKernel::create(): can't create pipeline cache\n");
		}
	}

	VkComputePipelineCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
	create_info.stage = stage;
	create_info.layout = pipeline_layout;
	create_info.basePipelineIndex = -1;
	if(VK::error(vkCreateComputePipelines(device, cache, 1, &create_info, VK::getAllocator(), &pipeline))) {
		pipeline = VK_NULL_HANDLE;
		if(cache != VK_NULL_HANDLE) vkDestroyPipelineCache(device, cache, VK::getAllocator());
		Log::print(Log::Error, "VKKernel::create(): can't create pipeline state\n");
		return false;
	}

	if(cache != VK_NULL_HANDLE) {
		// a block that was found is never written again
		if(data.getSize() == 0) {
			size_t size = 0;
			if(VK::error(vkGetPipelineCacheData(device, cache, &size, nullptr)) || !data.setSize(size)) {
				Log::print(Log::Warning, "VKKernel::create(): can't get pipeline cache\n");
			} else if(size > 0 && !VK::error(vkGetPipelineCacheData(device, cache, &size, data.getData()))) {
				data.setSize(size);
				Shader::saveCache(key, data);
			}
		}
		vkDestroyPipelineCache(device, cache, VK::getAllocator());
	}
	return true;
}

void VKKernel::update_group_size() {
	const Array<uint32_t> &modes = static_cast<VKShader*>(shader)->getExecutionModes();
	for(uint32_t offset = 0; offset < modes.size();) {
		uint32_t count = modes[offset] >> 16;
		if(count == 0 || count > modes.size() - offset) break;
		if(count >= 6 && (modes[offset + 2] & 0xffffu) == 17) {
			setGroupSize(modes[offset + 3], modes[offset + 4], modes[offset + 5]);
			return;
		}
		offset += count;
	}
}

} // namespace Velk
