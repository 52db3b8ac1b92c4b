/*
 * Turns the compute encoder's noted state into Vulkan commands. Barrier requests fill fixed arrays
 * of image and buffer barriers and OR their access masks together. update_barriers derives source
 * and destination stage masks from those masks, records one vkCmdPipelineBarrier and empties the
 * lists. update() runs that first. Then, for each group whose flag is set, it allocates a
 * descriptor set from the context, writes it and binds it at a set index counted from the groups
 * before it, in the order buffers, images, samplers, texels. flags is cleared only when every step
 * succeeds, so a skipped or failed step is retried on the next update.
 */
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKCompute.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKDescriptors.h"
#include "device/vulkan/VKKernel.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

namespace {

// graphics stages have no work on a compute encoder
const uint32_t graphics_stages = 0x7fc;

// Read and write by shaders: the access given to a GENERAL layout and to every whole-buffer
// barrier.
const uint32_t shader_access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

} // namespace

/*
 * pending barriers
 */
VkImageMemoryBarrier *VKCompute::next_image_barrier() {
	// a full list is recorded first rather than overrun
	if(num_image_barriers == MaxBarriers) update_barriers();
	// The slot is not counted here. Callers increment the count only once the barrier is filled
	// in, so a slot left unused is handed out again.
	return &image_barriers[num_image_barriers];
}

VkBufferMemoryBarrier *VKCompute::next_buffer_barrier() {
	if(num_buffer_barriers == MaxBarriers) update_barriers();
	return &buffer_barriers[num_buffer_barriers];
}

void VKCompute::request_layout(VKTexture *texture, VkImageLayout layout) {
	VkImageMemoryBarrier *barrier = next_image_barrier();
	// When setTextureLayout returns false, the slot stays uncounted and no flag is raised, so
	// nothing is queued for this texture.
	if(!texture->setTextureLayout(*barrier, layout, texture->getSlice())) return;
	// the general layout is the one kernels write in: its access is the shaders', not the none of the layout table
	if(barrier->oldLayout == VK_IMAGE_LAYOUT_GENERAL) barrier->srcAccessMask |= shader_access;
	if(barrier->newLayout == VK_IMAGE_LAYOUT_GENERAL) barrier->dstAccessMask |= shader_access;
	num_image_barriers++;
	// The OR of every queued access mask later yields the stage masks for the single barrier
	// command.
	src_access |= barrier->srcAccessMask;
	dest_access |= barrier->dstAccessMask;
	flags |= FlagBarriers;
}

void VKCompute::request_access(VKBuffer *buffer, uint32_t access) {
	VkBufferMemoryBarrier *barrier = next_buffer_barrier();
	// A false return leaves the slot unused, as in request_layout.
	if(!buffer->setBufferAccess(*barrier, access)) return;
	num_buffer_barriers++;
	src_access |= barrier->srcAccessMask;
	dest_access |= barrier->dstAccessMask;
	flags |= FlagBarriers;
}

void VKCompute::add_image_barrier(VKTexture *texture) {
	VkImageLayout layout = texture->getTextureLayout();
	// The layout is kept as it is, with no transition. Only GENERAL adds write access; any other
	// layout is ordered for shader reads alone.
	uint32_t access = (layout == VK_IMAGE_LAYOUT_GENERAL) ? shader_access : (uint32_t)VK_ACCESS_SHADER_READ_BIT;
	// all levels and layers: kernels write every layer of an array surface
	VkImageMemoryBarrier *barrier = next_image_barrier();
	VK::barrier(*barrier, texture->getImage(), access, access, layout, layout, texture->getSubresource(texture->getSlice()));
	num_image_barriers++;
	src_access |= access;
	dest_access |= access;
	flags |= FlagBarriers;
}

void VKCompute::add_buffer_barrier(VKBuffer *buffer) {
	VkBufferMemoryBarrier *barrier = next_buffer_barrier();
	// Covers the whole buffer, from offset 0 to its size.
	VK::barrier(*barrier, buffer->getBuffer(), shader_access, shader_access, 0, buffer->getSize());
	num_buffer_barriers++;
	src_access |= shader_access;
	dest_access |= shader_access;
	flags |= FlagBarriers;
}

void VKCompute::barrier(Texture **textures, uint32_t count) {
	// An empty list only raises the flag. update_barriers still records nothing while both lists
	// are empty.
	if(count == 0) {
		flags |= FlagBarriers;
		return;
	}
	if(textures == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		// Only neighbouring repeats are skipped: {a, a, b} queues two barriers, while {a, b, a}
		// queues three.
		if(textures[i] == nullptr || (i > 0 && textures[i] == textures[i - 1])) continue;
		add_image_barrier(static_cast<VKTexture*>(textures[i]));
	}
}

void VKCompute::barrier(Buffer **buffers, uint32_t count) {
	if(count == 0) {
		flags |= FlagBarriers;
		return;
	}
	if(buffers == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(buffers[i] == nullptr || (i > 0 && buffers[i] == buffers[i - 1])) continue;
		add_buffer_barrier(static_cast<VKBuffer*>(buffers[i]));
	}
}

void VKCompute::barrier(Texture *texture) {
	if(texture != nullptr) add_image_barrier(static_cast<VKTexture*>(texture));
}

void VKCompute::barrier(Buffer *buffer) {
	if(buffer != nullptr) add_buffer_barrier(static_cast<VKBuffer*>(buffer));
}

void VKCompute::update_barriers() {
	if(!(flags & FlagBarriers)) return;
	if(num_image_barriers == 0 && num_buffer_barriers == 0) return;
	// Masking off the graphics bits leaves only stages that a compute encoder can name.
	uint32_t src_stages = VK::getPipelineStageMask(src_access) & ~graphics_stages;
	uint32_t dest_stages = VK::getPipelineStageMask(dest_access) & ~graphics_stages;
	// If either mask ends up empty, no command is recorded, but the queued barriers are still
	// dropped below.
	if(src_stages != 0 && dest_stages != 0) {
		adapter->vkCmdPipelineBarrier(get_command(), src_stages, dest_stages, 0, 0, nullptr, num_buffer_barriers, buffer_barriers,
			num_image_barriers, image_barriers);
	}
	// Resetting the counts here is what lets the next_*_barrier functions hand out slot 0 again
	// after a list was full.
	flags &= ~FlagBarriers;
	src_access = 0;
	dest_access = 0;
	num_image_barriers = 0;
	num_buffer_barriers = 0;
}

/*
 * descriptor sets
 */
bool VKCompute::update_samplers() {
	VkDescriptorSet set = context->allocateDescriptor(kernel->getSamplerLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCompute::update(): can't allocate sampler descriptor\n");
		return false;
	}
	VkDescriptorImageInfo infos[16] = {};
	VkWriteDescriptorSet writes[16] = {};
	uint32_t num_writes = 0;
	// Each write covers one array binding. sampler_arrays[i] gives its length, with 0 meaning a
	// single sampler, and i then skips past the array. Example: with sampler_arrays {2, 0, 1} and
	// three samplers, one write goes to binding sampler_offset+0 with 2 descriptors and another to
	// sampler_offset+2 with 1.
	for(uint32_t i = 0; i < num_samplers && i < 16;) {
		uint32_t count = (sampler_arrays[i] != 0) ? sampler_arrays[i] : 1;
		for(uint32_t k = 0; k < count && i + k < 16; k++) infos[i + k].sampler = samplers[i + k];
		VkWriteDescriptorSet &write = writes[num_writes++];
		write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
		write.dstSet = set;
		write.dstBinding = sampler_offset + i;
		write.descriptorCount = count;
		write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
		write.pImageInfo = &infos[i];
		i += count;
	}
	adapter->vkUpdateDescriptorSets(adapter->device, num_writes, writes, 0, nullptr);
	// The set index counts the sets before this one: 1 for the buffer set if there are uniforms or
	// storages, and 1 for the image set if there are textures or surfaces. With only textures
	// before it, the sampler set binds at set 1.
	uint32_t number = ((num_uniforms > 0 || num_storages > 0) ? 1 : 0) + ((num_textures > 0 || num_surfaces > 0) ? 1 : 0);
	adapter->vkCmdBindDescriptorSets(get_command(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipelineLayout(), number, 1, &set, 0, nullptr);
	sampler_set = set;
	return true;
}

bool VKCompute::update_images() {
	VkDescriptorSet set = context->allocateDescriptor(kernel->getImageLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCompute::update(): can't allocate image descriptor\n");
		return false;
	}
	VkDescriptorImageInfo texture_infos[32] = {};
	VkDescriptorImageInfo surface_infos[16] = {};
	VkWriteDescriptorSet writes[48] = {};
	uint32_t num_writes = 0;
	for(uint32_t i = 0; i < num_textures && i < 32;) {
		// Arrays are grouped as for samplers. Each sampled texture keeps the layout recorded for
		// its view.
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
		write.pImageInfo = &texture_infos[i];
		i += count;
	}
	for(uint32_t i = 0; i < num_surfaces && i < 16;) {
		uint32_t count = (surface_arrays[i] != 0) ? surface_arrays[i] : 1;
		for(uint32_t k = 0; k < count && i + k < 16; k++) {
			surface_infos[i + k].imageView = surface_views[i + k];
			// Storage images are always described in the general layout, the one that
			// request_layout gives shader read and write access.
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
	// Images follow the buffer set, so they bind at set 1 when there are uniforms or storages and
	// at set 0 otherwise.
	uint32_t number = (num_uniforms > 0 || num_storages > 0) ? 1 : 0;
	adapter->vkCmdBindDescriptorSets(get_command(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipelineLayout(), number, 1, &set, 0, nullptr);
	image_set = set;
	return true;
}

bool VKCompute::update_buffers() {
	VkDescriptorSet set = context->allocateDescriptor(kernel->getBufferLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCompute::update(): can't allocate buffer descriptor\n");
		return false;
	}
	// The buffer set is only written here. update() binds it, because the dynamic offsets are
	// supplied at bind time.
	VKDescriptors::writeBuffers(adapter, set, uniform_buffers, uniform_sizes, num_uniforms, uniform_offset, storage_buffers, storage_sizes, num_storages, storage_offset);
	buffer_set = set;
	return true;
}

bool VKCompute::update_texels() {
	VkDescriptorSet set = context->allocateDescriptor(kernel->getTexelLayout());
	if(set == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCompute::update(): can't allocate texel descriptor\n");
		return false;
	}
	VKDescriptors::writeTexels(adapter, set, texel_views, num_texels, texel_offset);
	// Texels come last, so their index counts the sampler, image and buffer sets; it is 3 when all
	// three exist.
	uint32_t number = ((num_samplers > 0) ? 1 : 0) + ((num_textures > 0 || num_surfaces > 0) ? 1 : 0) + ((num_uniforms > 0 || num_storages > 0) ? 1 : 0);
	adapter->vkCmdBindDescriptorSets(get_command(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipelineLayout(), number, 1, &set, 0, nullptr);
	texel_set = set;
	return true;
}

void VKCompute::update() {
	// With no flag set since the last update, there is nothing to record.
	if(flags == 0) return;
	// Barriers are recorded even when there is no usable kernel to bind sets for.
	update_barriers();
	// Returning here keeps flags, so the bindings are written once a created kernel is set.
	if(kernel == nullptr || !kernel->isCreated()) return;

	if((flags & FlagSamplers) && num_samplers > 0 && !update_samplers()) return;
	if((flags & (FlagTextures | FlagSurfaces)) && (num_textures > 0 || num_surfaces > 0) && !update_images()) return;
	if((flags & (FlagUniforms | FlagStorages)) && (num_uniforms > 0 || num_storages > 0) && !update_buffers()) return;
	// The buffer set always binds at set 0 with one dynamic offset per buffer, uniforms first and
	// then storages, at most 16 of each. For example, two uniforms and one storage give three
	// offsets.
	if((flags & (FlagUniforms | FlagStorages | FlagUniformOffsets | FlagStorageOffsets)) && buffer_set != VK_NULL_HANDLE) {
		// new offsets alone bind the same set again
		uint32_t offsets[32];
		uint32_t count = 0;
		for(uint32_t i = 0; i < num_uniforms && i < 16; i++) offsets[count++] = uniform_offsets[i];
		for(uint32_t i = 0; i < num_storages && i < 16; i++) offsets[count++] = storage_offsets[i];
		adapter->vkCmdBindDescriptorSets(get_command(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipelineLayout(), 0, 1, &buffer_set, count, offsets);
	}
	if((flags & FlagTexels) && num_texels > 0 && !update_texels()) return;
	// Reached only when every step above succeeded.
	flags = 0;
}

} // namespace Velk
