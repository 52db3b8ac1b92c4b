/*
 * Batches barriers and descriptor sets for the render encoder and records them in update().
 * request_layout and request_access append image and buffer barriers to fixed lists and merge
 * their access masks; update_barriers turns the merged masks into stage masks, records one
 * pipeline barrier and empties the lists. With a created pipeline, update() then allocates and
 * writes fresh sets for samplers, images, buffers and texels as their flags ask, clearing a flag
 * only after success so a failed allocation is tried again at the next update. Set indexes follow
 * the layout order: buffers, images, samplers, texels, with empty groups taking no index.
 */
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKCommand.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDescriptors.h"
#include "device/vulkan/VKPipeline.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

/*
 * pending barriers
 */
void VKCommand::request_layout(VKTexture *texture, VkImageLayout layout) {
	// a full list is recorded first rather than overrun
	if(num_image_barriers == MaxBarriers) update_barriers();
	// The barrier is filled in place at the next free slot. When setTextureLayout returns false
	// the slot is not counted, and the next request reuses it.
	VkImageMemoryBarrier &barrier = image_barriers[num_image_barriers];
	if(!texture->setTextureLayout(barrier, layout, texture->getSlice())) return;
	// the general layout is the one shaders write in: its access is the shaders', not the none of the layout table
	if(barrier.oldLayout == VK_IMAGE_LAYOUT_GENERAL) barrier.srcAccessMask |= VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
	if(barrier.newLayout == VK_IMAGE_LAYOUT_GENERAL) barrier.dstAccessMask |= VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
	num_image_barriers++;
	// The masks gather across every barrier in the batch because one vkCmdPipelineBarrier call
	// covers them all.
	src_access |= barrier.srcAccessMask;
	dest_access |= barrier.dstAccessMask;
	flags |= FlagBarriers;
}

// Same batching as request_layout, for buffers: a full list is recorded first, and a refused
// request leaves its slot free.
void VKCommand::request_access(VKBuffer *buffer, uint32_t access) {
	if(num_buffer_barriers == MaxBarriers) update_barriers();
	VkBufferMemoryBarrier &barrier = buffer_barriers[num_buffer_barriers];
	if(!buffer->setBufferAccess(barrier, access)) return;
	num_buffer_barriers++;
	src_access |= barrier.srcAccessMask;
	dest_access |= barrier.dstAccessMask;
	flags |= FlagBarriers;
}

void VKCommand::update_barriers() {
	// Without the barrier flag, or without a context, nothing is recorded and the lists stay as
	// they are.
	if(!(flags & FlagBarriers) || context == nullptr) return;
	if(num_image_barriers == 0 && num_buffer_barriers == 0) return;
	// the graphics stages stay: the work that waits is drawing
	uint32_t src_stages = VK::getPipelineStageMask(src_access);
	uint32_t dest_stages = VK::getPipelineStageMask(dest_access);
	// vkCmdPipelineBarrier needs nonzero stage masks, so it is called only when both map to
	// stages; the lists below are emptied either way.
	if(src_stages != 0 && dest_stages != 0) {
		adapter->vkCmdPipelineBarrier(command, src_stages, dest_stages, 0, 0, nullptr, num_buffer_barriers, buffer_barriers,
			num_image_barriers, image_barriers);
	}
	flags &= ~FlagBarriers;
	src_access = 0;
	dest_access = 0;
	num_image_barriers = 0;
	num_buffer_barriers = 0;
}

/*
 * descriptor sets, bound in the order of the pipeline layout: buffers, images, samplers, texels
 */
bool VKCommand::update_samplers() {
	// Each update takes a fresh set from the context instead of rewriting one that recorded
	// commands may still use.
	VkDescriptorSet set = context->allocateDescriptor(pipeline->getSamplerLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::update(): can't allocate sampler descriptor\n");
		return false;
	}
	VkDescriptorImageInfo infos[16] = {};
	VkWriteDescriptorSet writes[16] = {};
	uint32_t num_writes = 0;
	// sampler_arrays[i] holds the element count of an array binding starting at i, and 0 means a
	// single sampler. Each binding takes one write, and i jumps past its elements. With
	// sampler_arrays[0] = 3, one write covers samplers 0 to 2 at binding sampler_offset, then i
	// becomes 3.
	for(uint32_t i = 0; i < num_samplers && i < 16;) {
		uint32_t count = (sampler_arrays[i] != 0) ? sampler_arrays[i] : 1;
		for(uint32_t k = 0; k < count && i + k < 16; k++) infos[i + k].sampler = samplers[i + k];
		VkWriteDescriptorSet &write = writes[num_writes++];
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = set;
		write.dstBinding = sampler_offset + i;
		write.descriptorCount = count;
		write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
		// pImageInfo points into infos at i, so the elements of an array binding are read
		// consecutively from there.
		write.pImageInfo = &infos[i];
		i += count;
	}
	adapter->vkUpdateDescriptorSets(adapter->device, num_writes, writes, 0, nullptr);
	// The sampler set's index is the number of non-empty groups laid out before it. With uniforms
	// and textures present it is 2; with only textures it is 1.
	uint32_t number = ((num_uniforms > 0 || num_storages > 0) ? 1 : 0) + ((num_textures > 0 || num_surfaces > 0) ? 1 : 0);
	adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipelineLayout(), number, 1, &set, 0, nullptr);
	sampler_set = set;
	return true;
}

bool VKCommand::update_images() {
	VkDescriptorSet set = context->allocateDescriptor(pipeline->getImageLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::update(): can't allocate image descriptor\n");
		return false;
	}
	// Up to 32 textures and 16 surfaces. 48 writes is the worst case of one write per element.
	VkDescriptorImageInfo texture_infos[32] = {};
	VkDescriptorImageInfo surface_infos[16] = {};
	VkWriteDescriptorSet writes[48] = {};
	uint32_t num_writes = 0;
	for(uint32_t i = 0; i < num_textures && i < 32;) {
		uint32_t count = (texture_arrays[i] != 0) ? texture_arrays[i] : 1;
		for(uint32_t k = 0; k < count && i + k < 32; k++) {
			texture_infos[i + k].imageView = texture_views[i + k];
			texture_infos[i + k].imageLayout = texture_layouts[i + k];
		}
		VkWriteDescriptorSet &write = writes[num_writes++];
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = set;
		write.dstBinding = texture_offset + i;
		write.descriptorCount = count;
		write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
		// The write reads count consecutive infos starting at texture_infos[i].
		write.pImageInfo = &texture_infos[i];
		i += count;
	}
	for(uint32_t i = 0; i < num_surfaces && i < 16;) {
		uint32_t count = (surface_arrays[i] != 0) ? surface_arrays[i] : 1;
		for(uint32_t k = 0; k < count && i + k < 16; k++) {
			surface_infos[i + k].imageView = surface_views[i + k];
			// Storage images are always described in the general layout, the layout request_layout
			// gives shader read and write access.
			surface_infos[i + k].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
		}
		VkWriteDescriptorSet &write = writes[num_writes++];
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = set;
		write.dstBinding = surface_offset + i;
		write.descriptorCount = count;
		write.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
		write.pImageInfo = &surface_infos[i];
		i += count;
	}
	adapter->vkUpdateDescriptorSets(adapter->device, num_writes, writes, 0, nullptr);
	// Images follow the buffer set, so their index is 0 when there are no uniforms or storages.
	uint32_t number = (num_uniforms > 0 || num_storages > 0) ? 1 : 0;
	adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipelineLayout(), number, 1, &set, 0, nullptr);
	image_set = set;
	return true;
}

bool VKCommand::update_buffers() {
	VkDescriptorSet set = context->allocateDescriptor(pipeline->getBufferLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::update(): can't allocate buffer descriptor\n");
		return false;
	}
	// The set is only written here. It is bound in update() together with its dynamic offsets.
	VKDescriptors::writeBuffers(adapter, set, uniform_buffers, uniform_sizes, num_uniforms, uniform_offset, storage_buffers, storage_sizes, num_storages, storage_offset);
	buffer_set = set;
	return true;
}

bool VKCommand::update_texels() {
	VkDescriptorSet set = context->allocateDescriptor(pipeline->getTexelLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::update(): can't allocate texel descriptor\n");
		return false;
	}
	VKDescriptors::writeTexels(adapter, set, texel_views, num_texels, texel_offset);
	// Texels come last, after every non-empty group before them. For example, samplers and buffers
	// but no images give index 2.
	uint32_t number = ((num_samplers > 0) ? 1 : 0) + ((num_textures > 0 || num_surfaces > 0) ? 1 : 0) + ((num_uniforms > 0 || num_storages > 0) ? 1 : 0);
	adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipelineLayout(), number, 1, &set, 0, nullptr);
	texel_set = set;
	return true;
}

void VKCommand::update() {
	// A clear flags word means nothing is pending.
	if(flags == 0 || context == nullptr) return;
	update_barriers();
	// without a pipeline the other changes wait for one
	if(pipeline == nullptr || !pipeline->isCreated()) return;

	// A group's flag is cleared only after success. A failed allocation returns with the remaining
	// flags intact, so the next update tries again.
	if((flags & FlagSamplers) && num_samplers > 0) {
		if(!update_samplers()) return;
		flags &= ~FlagSamplers;
	}
	// Textures and surfaces share one set, so a change to either rewrites both.
	if((flags & (FlagTextures | FlagSurfaces)) && (num_textures > 0 || num_surfaces > 0)) {
		if(!update_images()) return;
		flags &= ~(FlagTextures | FlagSurfaces);
	}
	if((flags & (FlagUniforms | FlagStorages)) && (num_uniforms > 0 || num_storages > 0)) {
		// The buffer flags are left set here because the bind below tests them.
		if(!update_buffers()) return;
	}
	// Binds at set 0 with dynamic offsets, uniform offsets first and then storage offsets. Two
	// uniforms and one storage give {u0, u1, s0}, a count of 3.
	if((flags & (FlagUniforms | FlagStorages | FlagUniformOffsets | FlagStorageOffsets)) && buffer_set != VK_NULL_HANDLE) {
		// new offsets alone bind the same set again
		uint32_t offsets[32];
		uint32_t count = 0;
		for(uint32_t i = 0; i < num_uniforms && i < 16; i++) offsets[count++] = uniform_offsets[i];
		for(uint32_t i = 0; i < num_storages && i < 16; i++) offsets[count++] = storage_offsets[i];
		adapter->vkCmdBindDescriptorSets(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipelineLayout(), 0, 1, &buffer_set, count, offsets);
	}
	// The buffer flags are cleared even when no buffer set exists yet to bind.
	flags &= ~(FlagUniforms | FlagStorages | FlagUniformOffsets | FlagStorageOffsets);
	// A failed texel update returns with FlagTexels still set.
	if((flags & FlagTexels) && num_texels > 0 && !update_texels()) return;
	// Reached only when every pending group succeeded or had nothing to write.
	flags = 0;
}

} // namespace Velk
