/*
 * Keeps what each encoder binds and marks which kinds changed, so that update() rewrites only
 * those descriptor sets. Setters compare the new sampler, view, buffer, size or offset with the
 * slot's current one and raise the matching flag. Images and buffers first request their layout or
 * access, which queues barriers; inside a render pass the request can be refused, and then the
 * slot is left as it was. Uniform and storage data can also come from the context's upload buffer.
 */
#include "device/vulkan/VKBindings.h"

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

namespace {

const uint32_t shader_access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

// True only when the slice starts at face, layer and mip 0 and spans all of them, so the texture's
// own view can be bound instead of a slice view.
bool is_whole(const Texture *texture, const Slice &slice) {
	return slice.face == 0 && slice.faces == texture->getFaces() && slice.layer == 0 && slice.layers == texture->getLayers() &&
		slice.mipmap == 0 && slice.mipmaps == texture->getMipmaps();
}

} // namespace

uint32_t VKBindings::getSetIndex(Set set, uint32_t samplers, uint32_t textures, uint32_t surfaces, uint32_t uniforms, uint32_t storages) {
	// Set numbers are dense: each kind before the requested one that has resources adds 1.
	// Example: no uniforms or storages but one texture puts images at 0 and samplers at 1; adding
	// uniforms moves samplers to 2. Texels have no entry and take the count of all three kinds.
	const bool present[] = { uniforms > 0 || storages > 0, textures > 0 || surfaces > 0, samplers > 0 };
	uint32_t index = 0;
	for(uint32_t kind = 0; kind < set && kind < 3; kind++) index += present[kind] ? 1 : 0;
	return index;
}

uint32_t VKBindings::getSetIndex(Set set, const Layout &l) {
	return getSetIndex(set, l.num_samplers, l.num_textures, l.num_surfaces, l.num_uniforms, l.num_storages);
}

uint32_t VKBindings::getSetLayouts(const Layout &l, VkDescriptorSetLayout *layouts) {
	const bool present[] = { l.num_uniforms > 0 || l.num_storages > 0, l.num_textures > 0 || l.num_surfaces > 0, l.num_samplers > 0, l.num_texels > 0 };
	uint32_t count = 0;
	for(uint32_t set = SetBuffers; set <= SetTexels; set++) {
		// Each present layout is stored at its dense number, so layouts must hold up to 4 entries,
		// and the returned count is the pipeline layout's set count.
		if(present[set]) layouts[getSetIndex((Set)set, l)] = l.set_layouts[set];
		count += present[set] ? 1 : 0;
	}
	return count;
}

VKBindings::VKBindings(VKContext *context, VkPipelineBindPoint bind_point, const char *name) : context(context), bind_point(bind_point), name(name) {
	// the barrier lists are written entry by entry before they are recorded: leaving them untouched spares an
	// encoder made for a few dispatches the clearing of its 128 KB
	if(context == nullptr) return;
	// Without a context, adapter and command stay null; update() and update_barriers() then return
	// at once.
	adapter = context->getAdapter();
	command = context->getCommand(false);
}

void VKBindings::set_layout(const Layout &l, bool c) {
	layout = l;
	created = c;
	// Every kind's flag is raised (FlagKinds also holds the barrier bit) and the old sets are
	// dropped, so the next update writes every kind the new layout uses.
	flags = FlagKinds;
	for(VkDescriptorSet &set : sets) set = VK_NULL_HANDLE;
}

/*
 * samplers and images
 */
void VKBindings::set_sampler(uint32_t index, VkSampler sampler) {
	if(samplers[index] != sampler) flags |= FlagSamplers;
	samplers[index] = sampler;
}

VkImageView VKBindings::get_slice_view(VKTexture *texture, const Slice &slice, VkImageView current, bool &changed) {
	if(is_whole(texture, slice)) {
		changed = (current != texture->getImageView());
		return texture->getImageView();
	}
	// a view of part of the texture lives until the frame is done
	VkImageView view = texture->getTextureView(slice);
	// Any slice other than the whole texture reports a change, even when the same slice is bound
	// again.
	if(view != VK_NULL_HANDLE) context->releaseImageView(view);
	changed = true;
	return view;
}

void VKBindings::set_texture(uint32_t index, VKTexture *texture, const Slice *slice, VkImageLayout l, bool request) {
	if(request && !request_layout(texture, l)) return;
	bool changed = false;
	VkImageView view = (slice != nullptr) ? get_slice_view(texture, *slice, texture_views[index], changed) : texture->getImageView();
	if(slice == nullptr) changed = (texture_views[index] != view);
	if(changed) flags |= FlagTextures;
	texture_views[index] = view;
	texture_layouts[index] = l;
}

void VKBindings::set_surface(uint32_t index, VKTexture *texture, const Slice *slice) {
	// Surfaces are written by shaders, so they always ask for the general layout, which
	// update_images also puts in their descriptors.
	if(!request_layout(texture, VK_IMAGE_LAYOUT_GENERAL)) return;
	bool changed = false;
	VkImageView view = (slice != nullptr) ? get_slice_view(texture, *slice, surface_views[index], changed) : texture->getImageView();
	if(slice == nullptr) changed = (surface_views[index] != view);
	if(changed) flags |= FlagSurfaces;
	surface_views[index] = view;
}

/*
 * uniform, storage and texel buffers
 */
void *VKBindings::get_buffer_data(bool storage, uint32_t index, uint64_t size, const char *operation) {
	BufferSlots &slots = storage ? storages : uniforms;
	uint64_t alignment = 256;
	// The offset alignment is the device's limit for this buffer kind, or 256 when no adapter is
	// known.
	if(adapter != nullptr) alignment = storage ? adapter->getLimits()->minStorageBufferOffsetAlignment : adapter->getLimits()->minUniformBufferOffsetAlignment;
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer((uint32_t)alignment, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::printf(Log::Error, "%s::%s(): can't get upload buffer\n", name, operation);
		return nullptr;
	}
	uint32_t flag = storage ? FlagStorages : FlagUniforms;
	uint32_t offset_flag = storage ? FlagStorageOffsets : FlagUniformOffsets;
	// new data in the same upload buffer only moves the dynamic offset
	flags |= (ptr.buffer == slots.buffers[index] && slots.sizes[index] == size) ? offset_flag : flag;
	slots.buffers[index] = ptr.buffer;
	slots.offsets[index] = (uint32_t)ptr.offset;
	slots.sizes[index] = (uint32_t)size;
	return ptr.data;
}

void VKBindings::set_buffer(bool storage, uint32_t index, VKBuffer *buffer, uint64_t offset, uint64_t size) {
	BufferSlots &slots = storage ? storages : uniforms;
	if(buffer == nullptr) {
		// A null buffer empties the slot without raising a flag; update_buffers leaves empty slots
		// out of the set.
		slots.buffers[index] = VK_NULL_HANDLE;
		slots.offsets[index] = 0;
		slots.sizes[index] = 0;
		return;
	}
	if(!request_access(buffer, storage ? shader_access : (uint32_t)VK_ACCESS_UNIFORM_READ_BIT)) return;
	// Size 0 means up to the end: a 1024-byte buffer at offset 256 binds 768 bytes.
	if(size == 0) size = buffer->getSize() - offset;
	// A different buffer or size needs a new descriptor. The same buffer and size at another
	// offset only needs the set bound again with new dynamic offsets.
	if(slots.buffers[index] != buffer->getBuffer() || slots.sizes[index] != (uint32_t)size) flags |= storage ? FlagStorages : FlagUniforms;
	else if(slots.offsets[index] != (uint32_t)offset) flags |= storage ? FlagStorageOffsets : FlagUniformOffsets;
	slots.buffers[index] = buffer->getBuffer();
	slots.offsets[index] = (uint32_t)offset;
	slots.sizes[index] = (uint32_t)size;
}

void VKBindings::set_buffer_offset(bool storage, uint32_t index, uint64_t offset, bool relative) {
	uint32_t *offsets = storage ? storages.offsets : uniforms.offsets;
	uint32_t offset_flag = storage ? FlagStorageOffsets : FlagUniformOffsets;
	// A relative offset always raises the flag, even when it is 0; an absolute one raises it only
	// when it differs.
	if(relative) {
		offsets[index] += (uint32_t)offset;
		flags |= offset_flag;
	} else if(offsets[index] != (uint32_t)offset) {
		offsets[index] = (uint32_t)offset;
		flags |= offset_flag;
	}
}

void VKBindings::set_texel(uint32_t index, VKBuffer *buffer) {
	if(!request_access(buffer, VK_ACCESS_SHADER_READ_BIT)) return;
	if(texel_views[index] != buffer->getBufferView()) flags |= FlagTexels;
	texel_views[index] = buffer->getBufferView();
}

/*
 * indirect arguments
 */
void *VKBindings::get_indirect_data(uint64_t size, const char *operation) {
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer(32, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::printf(Log::Error, "%s::%s(): can't get upload buffer\n", name, operation);
		indirect_buffer = VK_NULL_HANDLE;
		return nullptr;
	}
	indirect_buffer = ptr.buffer;
	indirect_offset = (uint32_t)ptr.offset;
	return ptr.data;
}

void VKBindings::set_indirect_buffer(VKBuffer *buffer, uint64_t offset) {
	if(buffer == nullptr || !request_access(buffer, VK_ACCESS_INDIRECT_COMMAND_READ_BIT)) {
		indirect_buffer = VK_NULL_HANDLE;
		return;
	}
	indirect_buffer = buffer->getBuffer();
	indirect_offset = (uint32_t)offset;
}

void VKBindings::set_indirect_offset(uint64_t offset, bool relative) {
	indirect_offset = relative ? indirect_offset + (uint32_t)offset : (uint32_t)offset;
}

} // namespace Velk
