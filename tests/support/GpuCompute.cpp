/*
 * Runs one compute dispatch with raw Vulkan calls on a fresh offscreen context. Each binding
 * becomes a host-visible coherent buffer filled with its data and entered in a single descriptor
 * set. The module is then dispatched with the push constants and specialisation constants, and the
 * buffers are copied back into the bindings. Every handle made along the way goes into an Objects
 * value whose destructor frees it, so an early return at any failed step leaves nothing behind. A
 * failed step is reported through ADD_FAILURE and a false result.
 */
#include "support/GpuCompute.h"

#include <cstring>

#include <gtest/gtest.h>

#include "device/vulkan/VK.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"

using namespace Velk;

namespace VelkTest {

namespace {

// Every object of one run, released in reverse order whatever step failed.
struct Objects {
	// Stays null until the device is known, and then the destructor does nothing.
	VkDevice device = VK_NULL_HANDLE;
	std::vector<VkBuffer> buffers;
	std::vector<VkDeviceMemory> memories;
	// Holds one entry per binding, null for non-texel bindings, so that views[i] matches
	// buffers[i] and binding i.
	std::vector<VkBufferView> views;
	VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
	VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
	VkShaderModule module = VK_NULL_HANDLE;
	VkPipeline pipeline = VK_NULL_HANDLE;
	VkDescriptorPool pool = VK_NULL_HANDLE;
	VkCommandPool commands = VK_NULL_HANDLE;
	VkFence fence = VK_NULL_HANDLE;

	// Destroying the command pool and the descriptor pool also frees the command buffer and the
	// descriptor set allocated from them, which is why neither is kept here.
	~Objects() {
		if(device == VK_NULL_HANDLE) return;
		if(fence) vkDestroyFence(device, fence, nullptr);
		if(commands) vkDestroyCommandPool(device, commands, nullptr);
		if(pool) vkDestroyDescriptorPool(device, pool, nullptr);
		if(pipeline) vkDestroyPipeline(device, pipeline, nullptr);
		if(module) vkDestroyShaderModule(device, module, nullptr);
		if(pipeline_layout) vkDestroyPipelineLayout(device, pipeline_layout, nullptr);
		if(set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
		for(VkBufferView view : views) vkDestroyBufferView(device, view, nullptr);
		for(VkBuffer buffer : buffers) vkDestroyBuffer(device, buffer, nullptr);
		for(VkDeviceMemory memory : memories) vkFreeMemory(device, memory, nullptr);
	}
};

// Turns any result other than VK_SUCCESS into a nonfatal test failure naming the call and its
// numeric code, so the caller can just return false.
bool check(VkResult result, const char *what) {
	if(result == VK_SUCCESS) return true;
	ADD_FAILURE() << what << " failed with " << (int)result;
	return false;
}

} // namespace

bool runCompute(ComputeRun &run) {
	// Runs before the offscreen context is made, because the loader settings must be in place
	// before the first Vulkan instance.
	if(!enableValidation()) return false;
	VKOffscreen offscreen;
	if(!offscreen.create()) {
		ADD_FAILURE() << "can't create a Vulkan context";
		return false;
	}
	VKContext *context = offscreen.getContext();
	const VkPhysicalDeviceMemoryProperties *memory = context->getAdapter()->getMemory();
	// Declared after offscreen, so it is destroyed first, while the device it frees objects on
	// still exists.
	Objects objects;
	VkDevice device = context->getDevice();
	objects.device = device;

	// buffers in host-visible coherent memory
	std::vector<VkDescriptorSetLayoutBinding> layout_bindings;
	uint32_t num_uniforms = 0, num_storages = 0, num_uniform_texels = 0, num_storage_texels = 0;
	for(uint32_t i = 0; i < run.bindings.size(); i++) {
		const ComputeBinding &binding = run.bindings[i];
		VkBufferCreateInfo buffer_info = { VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO };
		// Vulkan refuses a buffer of size zero, so an empty binding gets a 4-byte buffer, which
		// the memset below leaves zeroed.
		buffer_info.size = binding.data.empty() ? 4 : binding.data.size();
		buffer_info.usage = binding.uniform ? VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
		// The texel usage replaces the plain buffer usage chosen above.
		if(binding.texel_format != 0) buffer_info.usage = binding.uniform ? VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT : VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
		buffer_info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
		VkBuffer buffer = VK_NULL_HANDLE;
		if(!check(vkCreateBuffer(device, &buffer_info, nullptr, &buffer), "vkCreateBuffer")) return false;
		objects.buffers.push_back(buffer);
		VkMemoryRequirements requirements;
		vkGetBufferMemoryRequirements(device, buffer, &requirements);
		VkMemoryPropertyFlags wanted = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
		uint32_t type = ~0u;
		// Takes the first memory type that the buffer accepts and that is both host-visible and
		// coherent. For example, memoryTypeBits 0b0110 lets only types 1 and 2 be tried. Coherent
		// memory needs no flush before the dispatch or invalidate after it.
		for(uint32_t t = 0; t < memory->memoryTypeCount && type == ~0u; t++) {
			if((requirements.memoryTypeBits & (1u << t)) && (memory->memoryTypes[t].propertyFlags & wanted) == wanted) type = t;
		}
		if(type == ~0u) {
			ADD_FAILURE() << "no host-visible memory type";
			return false;
		}
		VkMemoryAllocateInfo allocate_info = { VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO };
		allocate_info.allocationSize = requirements.size;
		allocate_info.memoryTypeIndex = type;
		VkDeviceMemory device_memory = VK_NULL_HANDLE;
		if(!check(vkAllocateMemory(device, &allocate_info, nullptr, &device_memory), "vkAllocateMemory")) return false;
		objects.memories.push_back(device_memory);
		if(!check(vkBindBufferMemory(device, buffer, device_memory, 0), "vkBindBufferMemory")) return false;
		void *data = nullptr;
		if(!check(vkMapMemory(device, device_memory, 0, VK_WHOLE_SIZE, 0, &data), "vkMapMemory")) return false;
		// Clears the whole buffer before copying the data in, so any bytes past the data start at
		// zero.
		memset(data, 0, buffer_info.size);
		if(!binding.data.empty()) memcpy(data, binding.data.data(), binding.data.size());
		vkUnmapMemory(device, device_memory);
		VkBufferView view = VK_NULL_HANDLE;
		if(binding.texel_format != 0) {
			VkBufferViewCreateInfo view_info = { VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO };
			view_info.buffer = buffer;
			view_info.format = (VkFormat)binding.texel_format;
			view_info.range = VK_WHOLE_SIZE;
			if(!check(vkCreateBufferView(device, &view_info, nullptr, &view), "vkCreateBufferView")) return false;
		}
		// Pushed even when null, so the index stays in line with the binding.
		objects.views.push_back(view);
		VkDescriptorSetLayoutBinding layout_binding = {};
		// The binding number is the index in run.bindings, all in set 0.
		layout_binding.binding = i;
		layout_binding.descriptorType = binding.uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
		if(binding.texel_format != 0) layout_binding.descriptorType = binding.uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
		layout_binding.descriptorCount = binding.count;
		layout_binding.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
		layout_bindings.push_back(layout_binding);
		// Totals per descriptor type, used to size the pool.
		if(binding.texel_format != 0) (binding.uniform ? num_uniform_texels : num_storage_texels) += binding.count;
		else (binding.uniform ? num_uniforms : num_storages) += binding.count;
	}

	// layouts, module and pipeline with the specialisation constants
	VkDescriptorSetLayoutCreateInfo set_info = { VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO };
	set_info.bindingCount = (uint32_t)layout_bindings.size();
	set_info.pBindings = layout_bindings.data();
	if(!check(vkCreateDescriptorSetLayout(device, &set_info, nullptr, &objects.set_layout), "vkCreateDescriptorSetLayout")) return false;
	VkPushConstantRange push_range = { VK_SHADER_STAGE_COMPUTE_BIT, 0, (uint32_t)run.push.size() };
	VkPipelineLayoutCreateInfo pipeline_layout_info = { VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO };
	pipeline_layout_info.setLayoutCount = 1;
	pipeline_layout_info.pSetLayouts = &objects.set_layout;
	pipeline_layout_info.pushConstantRangeCount = run.push.empty() ? 0 : 1;
	pipeline_layout_info.pPushConstantRanges = &push_range;
	if(!check(vkCreatePipelineLayout(device, &pipeline_layout_info, nullptr, &objects.pipeline_layout), "vkCreatePipelineLayout")) return false;
	VkShaderModuleCreateInfo module_info = { VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO };
	// codeSize is in bytes, four per SPIR-V word.
	module_info.codeSize = run.words.size() * 4;
	module_info.pCode = run.words.data();
	if(!check(vkCreateShaderModule(device, &module_info, nullptr, &objects.module), "vkCreateShaderModule")) return false;
	std::vector<VkSpecializationMapEntry> entries;
	std::vector<uint32_t> values;
	for(const auto &constant : run.specialization) {
		// Each constant gets a 4-byte slot in values, at an offset of four times its position. For
		// example, {3, 10} then {7, 20} puts id 3 at offset 0 and id 7 at offset 4.
		entries.push_back({ constant.first, (uint32_t)(values.size() * 4), 4 });
		values.push_back(constant.second);
	}
	VkSpecializationInfo specialization = { (uint32_t)entries.size(), entries.data(), values.size() * 4, values.data() };
	VkComputePipelineCreateInfo pipeline_info = { VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO };
	pipeline_info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
	pipeline_info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
	pipeline_info.stage.module = objects.module;
	pipeline_info.stage.pName = "main";
	// No specialisation info is passed when there are no constants.
	pipeline_info.stage.pSpecializationInfo = entries.empty() ? nullptr : &specialization;
	pipeline_info.layout = objects.pipeline_layout;
	if(!check(vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipeline_info, nullptr, &objects.pipeline), "vkCreateComputePipelines")) return false;

	// the descriptor set
	std::vector<VkDescriptorPoolSize> sizes;
	// Only the descriptor types in use get a pool size, since a pool size may not have a count of
	// zero.
	if(num_uniforms) sizes.push_back({ VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, num_uniforms });
	if(num_storages) sizes.push_back({ VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, num_storages });
	if(num_uniform_texels) sizes.push_back({ VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, num_uniform_texels });
	if(num_storage_texels) sizes.push_back({ VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, num_storage_texels });
	VkDescriptorPoolCreateInfo pool_info = { VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO };
	pool_info.maxSets = 1;
	pool_info.poolSizeCount = (uint32_t)sizes.size();
	pool_info.pPoolSizes = sizes.data();
	VkDescriptorSet set = VK_NULL_HANDLE;
	// With no bindings there is no pool and no set, and binding the set is skipped when recording.
	if(!sizes.empty()) {
		if(!check(vkCreateDescriptorPool(device, &pool_info, nullptr, &objects.pool), "vkCreateDescriptorPool")) return false;
		VkDescriptorSetAllocateInfo set_allocate = { VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO };
		set_allocate.descriptorPool = objects.pool;
		set_allocate.descriptorSetCount = 1;
		set_allocate.pSetLayouts = &objects.set_layout;
		if(!check(vkAllocateDescriptorSets(device, &set_allocate, &set), "vkAllocateDescriptorSets")) return false;
		std::vector<std::vector<VkDescriptorBufferInfo>> buffer_infos(run.bindings.size());
		std::vector<VkWriteDescriptorSet> writes(run.bindings.size());
		for(uint32_t i = 0; i < run.bindings.size(); i++) {
			uint32_t count = run.bindings[i].count;
			// An array binding splits its data evenly. For example, 512 bytes with count 2 gives
			// part 256 and ranges (0, 256) and (256, 256). A single buffer starts at offset 0.
			// Empty data covers the whole 4-byte buffer.
			VkDeviceSize part = run.bindings[i].data.empty() ? VK_WHOLE_SIZE : run.bindings[i].data.size() / count;
			for(uint32_t j = 0; j < count; j++) buffer_infos[i].push_back({ objects.buffers[i], (count == 1) ? 0 : part * j, part });
			writes[i] = { VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET };
			writes[i].dstSet = set;
			writes[i].dstBinding = i;
			writes[i].descriptorCount = count;
			writes[i].descriptorType = layout_bindings[i].descriptorType;
			writes[i].pBufferInfo = buffer_infos[i].data();
			// Texel bindings are written through their buffer view instead of a buffer range.
			if(run.bindings[i].texel_format != 0) {
				writes[i].pBufferInfo = nullptr;
				writes[i].pTexelBufferView = &objects.views[i];
			}
		}
		vkUpdateDescriptorSets(device, (uint32_t)writes.size(), writes.data(), 0, nullptr);
	}

	// one command buffer: dispatch, then make the writes visible to the host
	VkCommandPoolCreateInfo command_pool_info = { VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO };
	// The pool uses the context's queue family, the same family as the queue the work is submitted
	// to below.
	command_pool_info.queueFamilyIndex = context->getFamily();
	if(!check(vkCreateCommandPool(device, &command_pool_info, nullptr, &objects.commands), "vkCreateCommandPool")) return false;
	VkCommandBufferAllocateInfo command_info = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO };
	command_info.commandPool = objects.commands;
	command_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
	command_info.commandBufferCount = 1;
	VkCommandBuffer command = VK_NULL_HANDLE;
	if(!check(vkAllocateCommandBuffers(device, &command_info, &command), "vkAllocateCommandBuffers")) return false;
	VkCommandBufferBeginInfo begin = { VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO };
	begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
	if(!check(vkBeginCommandBuffer(command, &begin), "vkBeginCommandBuffer")) return false;
	vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_COMPUTE, objects.pipeline);
	// Push constants and the set are recorded after the pipeline is bound and before the dispatch
	// that reads them.
	if(set != VK_NULL_HANDLE) vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_COMPUTE, objects.pipeline_layout, 0, 1, &set, 0, nullptr);
	if(!run.push.empty()) vkCmdPushConstants(command, objects.pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, (uint32_t)run.push.size(), run.push.data());
	vkCmdDispatch(command, run.groups[0], run.groups[1], run.groups[2]);
	// Makes the compute shader's writes available to host reads, so that after the fence wait the
	// mapped memory holds the results.
	VkMemoryBarrier barrier = { VK_STRUCTURE_TYPE_MEMORY_BARRIER };
	barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
	barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
	vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
	if(!check(vkEndCommandBuffer(command), "vkEndCommandBuffer")) return false;
	VkFenceCreateInfo fence_info = { VK_STRUCTURE_TYPE_FENCE_CREATE_INFO };
	// Made unsignalled, so the wait below returns only once this submission completes.
	if(!check(vkCreateFence(device, &fence_info, nullptr, &objects.fence), "vkCreateFence")) return false;
	VkSubmitInfo submit = { VK_STRUCTURE_TYPE_SUBMIT_INFO };
	submit.commandBufferCount = 1;
	submit.pCommandBuffers = &command;
	if(!check(vkQueueSubmit(context->getQueue(), 1, &submit, objects.fence), "vkQueueSubmit")) return false;
	// UINT64_MAX waits with no timeout.
	if(!check(vkWaitForFences(device, 1, &objects.fence, VK_TRUE, UINT64_MAX), "vkWaitForFences")) return false;

	// Only bindings that brought data are read back, and only data.size() bytes of each, though
	// the buffer's memory may be larger.
	for(uint32_t i = 0; i < run.bindings.size(); i++) {
		std::vector<uint8_t> &data = run.bindings[i].data;
		if(data.empty()) continue;
		void *mapped = nullptr;
		if(!check(vkMapMemory(device, objects.memories[i], 0, VK_WHOLE_SIZE, 0, &mapped), "vkMapMemory")) return false;
		memcpy(data.data(), mapped, data.size());
		vkUnmapMemory(device, objects.memories[i]);
	}
	return true;
}

} // namespace VelkTest
