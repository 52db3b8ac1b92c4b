/*
 * Turns the state the setters gathered into commands: pending barriers first, then descriptor sets
 * for the kinds that changed. request_layout and request_access fill the image and buffer barrier
 * lists in place and OR their access masks together. update_barriers records both lists in one
 * vkCmdPipelineBarrier and empties them. update() then allocates, writes and binds a fresh set per
 * changed kind, in the order samplers, images, buffers, texels, and clears each kind's flags only
 * after it succeeds. Buffers use dynamic descriptors, so a change of offset alone rebinds the
 * existing buffer set.
 */
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBindings.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

namespace {

// graphics stages have no work on a compute encoder
const uint32_t graphics_stages = 0x7fc;

const uint32_t shader_access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

VkWriteDescriptorSet write_info(VkDescriptorSet set, uint32_t binding, uint32_t count, VkDescriptorType type) {
	VkWriteDescriptorSet write = {};
	write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
	write.dstSet = set;
	write.dstBinding = binding;
	write.descriptorCount = count;
	write.descriptorType = type;
	return write;
}

// one write per single resource or array group of images or samplers; returns the number of writes
uint32_t write_images(VkWriteDescriptorSet *writes, VkDescriptorImageInfo *infos, VkDescriptorSet set, VkDescriptorType type,
	uint32_t count, uint32_t limit, uint32_t first, const uint8_t *marks) {
	uint32_t num = 0;
	for(uint32_t i = 0; i < count && i < limit;) {
		// A nonzero mark gives the size of an array starting at that binding, and its entries
		// become one write; the loop then skips the entries it covers. Example: marks {3,0,0,1}
		// with count 4 give one write of 3 at first and one write of 1 at first + 3.
		uint32_t size = (marks != nullptr && marks[i] != 0) ? marks[i] : 1;
		writes[num] = write_info(set, first + i, size, type);
		writes[num++].pImageInfo = &infos[i];
		i += size;
	}
	return num;
}

} // namespace

/*
 * pending barriers
 */
bool VKBindings::inside_render_pass(const char *what) const {
	// a barrier inside a render pass would need a self-dependency of the subpass
	if(bind_point != VK_PIPELINE_BIND_POINT_GRAPHICS || context == nullptr || !context->isRenderPassActive()) return false;
	// A null what only checks; a name also logs the refusal.
	if(what != nullptr) Log::printf(Log::Error, "%s::update(): can't change %s inside render pass\n", name, what);
	return true;
}

VkImageMemoryBarrier *VKBindings::next_image_barrier() {
	// a full list is recorded first rather than overrun
	if(num_image_barriers == MaxBarriers) update_barriers();
	// update_barriers resets the count to 0, so the slot returned is then the first of the list.
	return &image_barriers[num_image_barriers];
}

VkBufferMemoryBarrier *VKBindings::next_buffer_barrier() {
	if(num_buffer_barriers == MaxBarriers) update_barriers();
	return &buffer_barriers[num_buffer_barriers];
}

void VKBindings::add_barrier_access(uint32_t src, uint32_t dest) {
	src_access |= src;
	dest_access |= dest;
	flags |= FlagBarriers;
}

bool VKBindings::request_layout(VKTexture *texture, VkImageLayout l) {
	if(inside_render_pass(nullptr)) {
		// Inside a render pass no barrier can be recorded, so a texture already in the layout is
		// accepted and any other is refused with a message.
		if(texture->getTextureLayout() == l) return true;
		return !inside_render_pass("texture layout");
	}
	VkImageMemoryBarrier *barrier = next_image_barrier();
	// The texture fills the free slot only when it needs a transition. Otherwise the slot is not
	// counted, and the next request reuses it.
	if(!texture->setTextureLayout(*barrier, l, texture->getSlice())) return true;
	// the general layout is the one shaders write in: its access is the shaders', not the none of the layout table
	if(barrier->oldLayout == VK_IMAGE_LAYOUT_GENERAL) barrier->srcAccessMask |= shader_access;
	if(barrier->newLayout == VK_IMAGE_LAYOUT_GENERAL) barrier->dstAccessMask |= shader_access;
	num_image_barriers++;
	add_barrier_access(barrier->srcAccessMask, barrier->dstAccessMask);
	return true;
}

bool VKBindings::request_access(VKBuffer *buffer, uint32_t access) {
	if(inside_render_pass(nullptr)) {
		// Accepted inside a render pass only when the buffer already has every requested access
		// bit.
		if((buffer->getBufferAccess() & access) == access) return true;
		return !inside_render_pass("buffer access");
	}
	VkBufferMemoryBarrier *barrier = next_buffer_barrier();
	if(!buffer->setBufferAccess(*barrier, access)) return true;
	num_buffer_barriers++;
	add_barrier_access(barrier->srcAccessMask, barrier->dstAccessMask);
	return true;
}

void VKBindings::add_image_barrier(VKTexture *texture) {
	VkImageLayout l = texture->getTextureLayout();
	// Old and new layout are the same, so the barrier only orders earlier shader access before
	// later shader access: read and write in the general layout, read otherwise.
	uint32_t access = (l == VK_IMAGE_LAYOUT_GENERAL) ? shader_access : (uint32_t)VK_ACCESS_SHADER_READ_BIT;
	// all levels and layers: kernels write every layer of an array surface
	VkImageMemoryBarrier *barrier = next_image_barrier();
	VK::barrier(*barrier, texture->getImage(), access, access, l, l, texture->getSubresource(texture->getSlice()));
	num_image_barriers++;
	add_barrier_access(access, access);
}

void VKBindings::add_buffer_barrier(VKBuffer *buffer) {
	VkBufferMemoryBarrier *barrier = next_buffer_barrier();
	// Covers the whole buffer, from offset 0 to its size.
	VK::barrier(*barrier, buffer->getBuffer(), shader_access, shader_access, 0, buffer->getSize());
	num_buffer_barriers++;
	add_barrier_access(shader_access, shader_access);
}

void VKBindings::update_barriers() {
	if(!(flags & FlagBarriers) || context == nullptr) return;
	// With no entries pending this returns before clearing FlagBarriers, so the flag stays set for
	// the next call.
	if(num_image_barriers == 0 && num_buffer_barriers == 0) return;
	uint32_t src_stages = VK::getPipelineStageMask(src_access);
	uint32_t dest_stages = VK::getPipelineStageMask(dest_access);
	// a compute encoder waits on compute work only; a render encoder keeps the graphics stages that drawing waits on
	if(bind_point == VK_PIPELINE_BIND_POINT_COMPUTE) {
		src_stages &= ~graphics_stages;
		dest_stages &= ~graphics_stages;
	}
	// When either stage mask is 0 after masking, or inside a render pass, nothing is recorded, but
	// the lists and masks below are still emptied.
	if(src_stages != 0 && dest_stages != 0 && !inside_render_pass("layouts and access")) {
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
 * descriptor sets, numbered in the order of the pipeline layout: buffers, images, samplers, texels
 */
VkDescriptorSet VKBindings::allocate(Set set, const char *kind) {
	VkDescriptorSet ret = context->allocateDescriptor(layout.set_layouts[set]);
	// A new set is allocated on every update of a kind; a null result is logged, and update()
	// stops there.
	if(ret == VK_NULL_HANDLE) Log::printf(Log::Error, "%s::update(): can't allocate %s descriptor\n", name, kind);
	return ret;
}

void VKBindings::bind(Set set, VkDescriptorSet descriptor, uint32_t num_offsets, const uint32_t *offsets) {
	// The set number passed is the dense index from getSetIndex, not the Set value: a layout with
	// only samplers binds them at set 0.
	adapter->vkCmdBindDescriptorSets(command, bind_point, layout.pipeline_layout, getSetIndex(set, layout), 1, &descriptor, num_offsets, offsets);
}

bool VKBindings::update_samplers() {
	VkDescriptorSet set = allocate(SetSamplers, "sampler");
	if(set == VK_NULL_HANDLE) return false;
	VkDescriptorImageInfo infos[16] = {};
	VkWriteDescriptorSet writes[16];
	// All 16 samplers are copied, but only the layout's count is written, starting at
	// sampler_offset.
	for(uint32_t i = 0; i < 16; i++) infos[i].sampler = samplers[i];
	uint32_t num = write_images(writes, infos, set, VK_DESCRIPTOR_TYPE_SAMPLER, layout.num_samplers, 16, layout.sampler_offset, layout.sampler_arrays);
	adapter->vkUpdateDescriptorSets(adapter->device, num, writes, 0, nullptr);
	bind(SetSamplers, set, 0, nullptr);
	sets[SetSamplers] = set;
	return true;
}

bool VKBindings::update_images() {
	VkDescriptorSet set = allocate(SetImages, "image");
	if(set == VK_NULL_HANDLE) return false;
	VkDescriptorImageInfo texture_infos[32] = {};
	VkDescriptorImageInfo surface_infos[16] = {};
	VkWriteDescriptorSet writes[48];
	// Textures and surfaces share one set, and their writes go into one array of 48, textures
	// first.
	for(uint32_t i = 0; i < 32; i++) texture_infos[i] = { VK_NULL_HANDLE, texture_views[i], texture_layouts[i] };
	for(uint32_t i = 0; i < 16; i++) surface_infos[i] = { VK_NULL_HANDLE, surface_views[i], VK_IMAGE_LAYOUT_GENERAL };
	uint32_t num = write_images(writes, texture_infos, set, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, layout.num_textures, 32, layout.texture_offset, layout.texture_arrays);
	num += write_images(writes + num, surface_infos, set, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, layout.num_surfaces, 16, layout.surface_offset, layout.surface_arrays);
	adapter->vkUpdateDescriptorSets(adapter->device, num, writes, 0, nullptr);
	bind(SetImages, set, 0, nullptr);
	sets[SetImages] = set;
	return true;
}

bool VKBindings::update_buffers() {
	VkDescriptorSet set = allocate(SetBuffers, "buffer");
	if(set == VK_NULL_HANDLE) return false;
	VkDescriptorBufferInfo infos[32] = {};
	VkWriteDescriptorSet writes[32];
	uint32_t num = 0;
	// slots without a buffer are left out
	auto add = [&](const BufferSlots &slots, uint32_t count, uint32_t first, VkDescriptorType type) {
		for(uint32_t i = 0; i < count && i < 16; i++) {
			if(slots.buffers[i] == VK_NULL_HANDLE) continue;
			// The range starts at 0 because the slot's offset is applied as a dynamic offset when
			// update() binds the set.
			infos[num] = { slots.buffers[i], 0, slots.sizes[i] };
			writes[num] = write_info(set, first + i, 1, type);
			writes[num].pBufferInfo = &infos[num];
			num++;
		}
	};
	add(uniforms, layout.num_uniforms, layout.uniform_offset, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC);
	add(storages, layout.num_storages, layout.storage_offset, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC);
	adapter->vkUpdateDescriptorSets(adapter->device, num, writes, 0, nullptr);
	// The buffer set is not bound here; update() binds it together with its dynamic offsets.
	sets[SetBuffers] = set;
	return true;
}

bool VKBindings::update_texels() {
	VkDescriptorSet set = allocate(SetTexels, "texel");
	if(set == VK_NULL_HANDLE) return false;
	VkWriteDescriptorSet writes[16];
	uint32_t num = 0;
	for(uint32_t i = 0; i < layout.num_texels && i < 16; i++) {
		if(texel_views[i] == VK_NULL_HANDLE) continue;
		writes[num] = write_info(set, layout.texel_offset + i, 1, VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER);
		writes[num++].pTexelBufferView = &texel_views[i];
	}
	adapter->vkUpdateDescriptorSets(adapter->device, num, writes, 0, nullptr);
	bind(SetTexels, set, 0, nullptr);
	sets[SetTexels] = set;
	return true;
}

void VKBindings::update() {
	if(flags == 0 || context == nullptr) return;
	update_barriers();
	// without a created kernel or pipeline the other changes wait for one
	if(!created) return;

	// a failure stops here and leaves the remaining kinds for the next update
	const Layout &l = layout;
	// A kind is written only when it is flagged and the layout uses it. A flagged kind that the
	// layout does not use just has its flag cleared.
	if((flags & FlagSamplers) && l.num_samplers > 0 && !update_samplers()) return;
	flags &= ~FlagSamplers;
	if((flags & (FlagTextures | FlagSurfaces)) && (l.num_textures > 0 || l.num_surfaces > 0) && !update_images()) return;
	flags &= ~(FlagTextures | FlagSurfaces);
	if((flags & (FlagUniforms | FlagStorages)) && (l.num_uniforms > 0 || l.num_storages > 0) && !update_buffers()) return;
	// Runs after a new buffer set or after offset changes alone, as long as a buffer set exists.
	// After set_layout it waits until update_buffers has allocated one.
	if((flags & (FlagUniforms | FlagStorages | FlagUniformOffsets | FlagStorageOffsets)) && sets[SetBuffers] != VK_NULL_HANDLE) {
		// new offsets alone bind the same set again
		uint32_t offsets[32];
		uint32_t count = 0;
		// One offset per slot the layout declares, uniforms first and then storages, in binding
		// order. Example: 2 uniforms and 1 storage give 3 offsets.
		for(uint32_t i = 0; i < l.num_uniforms && i < 16; i++) offsets[count++] = uniforms.offsets[i];
		for(uint32_t i = 0; i < l.num_storages && i < 16; i++) offsets[count++] = storages.offsets[i];
		bind(SetBuffers, sets[SetBuffers], count, offsets);
	}
	flags &= ~(FlagUniforms | FlagStorages | FlagUniformOffsets | FlagStorageOffsets);
	if((flags & FlagTexels) && l.num_texels > 0 && !update_texels()) return;
	// Clearing every flag at once also drops any bit that no branch above handles.
	flags = 0;
}

} // namespace Velk
