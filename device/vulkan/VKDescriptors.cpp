/*
 * Fills descriptor sets with one vkUpdateDescriptorSets call per function, building every write in
 * stack arrays. A null handle skips its write but still uses up its binding number.
 */
#include "device/vulkan/VKDescriptors.h"

#include "device/vulkan/VKAdapter.h"

namespace Velk {

void VKDescriptors::writeBuffers(VKAdapter *adapter, VkDescriptorSet set, const VkBuffer *uniforms, const uint32_t *uniform_sizes, uint32_t num_uniforms, uint32_t uniform_offset,
	const VkBuffer *storages, const uint32_t *storage_sizes, uint32_t num_storages, uint32_t storage_offset) {
	// 32 entries fit the at most 16 uniform and 16 storage buffers that the loops allow. infos
	// must outlive the update call because each write points into it.
	VkDescriptorBufferInfo infos[32] = {};
	VkWriteDescriptorSet writes[32] = {};
	uint32_t num_writes = 0;
	auto add = [&](VkBuffer buffer, uint32_t size, uint32_t binding, VkDescriptorType type) {
		if(buffer == VK_NULL_HANDLE) return;
		infos[num_writes] = { buffer, 0, size };
		VkWriteDescriptorSet &write = writes[num_writes];
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = set;
		write.dstBinding = binding;
		write.descriptorCount = 1;
		write.descriptorType = type;
		write.pBufferInfo = &infos[num_writes];
		num_writes++;
	};
	// The binding is the offset plus the slot index. For uniforms {A, null, B} at offset 2,
	// bindings 2 and 4 are written and binding 3 is left as it was.
	for(uint32_t i = 0; i < num_uniforms && i < 16; i++) add(uniforms[i], uniform_sizes[i], uniform_offset + i, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
	for(uint32_t i = 0; i < num_storages && i < 16; i++) add(storages[i], storage_sizes[i], storage_offset + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC);
	adapter->vkUpdateDescriptorSets(adapter->device, num_writes, writes, 0, nullptr);
}

void VKDescriptors::writeTexels(VKAdapter *adapter, VkDescriptorSet set, const VkBufferView *views, uint32_t num_views, uint32_t offset) {
	VkWriteDescriptorSet writes[16] = {};
	uint32_t num_writes = 0;
	for(uint32_t i = 0; i < num_views && i < 16; i++) {
		if(views[i] == VK_NULL_HANDLE) continue;
		VkWriteDescriptorSet &write = writes[num_writes++];
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = set;
		write.dstBinding = offset + i;
		write.descriptorCount = 1;
		write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
		// This points into the caller's array, which only has to stay valid for this call.
		write.pTexelBufferView = &views[i];
	}
	adapter->vkUpdateDescriptorSets(adapter->device, num_writes, writes, 0, nullptr);
}

} // namespace Velk
