/*
 * Implements the binding half shared by the compute and render encoders. Each setter checks its
 * arguments, casts the portable object to its Vulkan type and forwards it to the single VKBindings
 * member, which holds the slots for the encoder's bind point. Data getters hand out memory from
 * the bindings for uniform, storage and indirect data, and the matching set*Data methods fill that
 * memory by copying. List setters walk their arrays and call the single-slot setter for index + i.
 * Texture layouts are chosen here from the bind point before a texture is handed to the bindings.
 */
#include "device/vulkan/VKEncoder.h"

#include <cstring>

#include "device/Command.h"
#include "device/Compute.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKSampler.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

template <class Interface> VKEncoder<Interface>::VKEncoder(VKContext *context, VkPipelineBindPoint bind_point, const char *name)
	: Interface(~0u), bindings(context, bind_point, name) {
}

/*
 * samplers, textures and surfaces
 */
template <class Interface> void VKEncoder<Interface>::setSampler(uint32_t index, Sampler *sampler) {
	// Samplers of other platforms are ignored silently, leaving the slot's earlier binding in
	// place.
	if(sampler == nullptr || sampler->getPlatform() != PlatformBase::Vulkan) return;
	bindings.set_sampler(index, static_cast<VKSampler*>(sampler)->getSampler());
}

template <class Interface> void VKEncoder<Interface>::setSamplers(uint32_t index, Sampler **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setSampler(index + i, list[i]);
}

template <class Interface> VkImageLayout VKEncoder<Interface>::get_texture_layout(VKTexture *texture, bool slice, bool &request) const {
	// The request flag defaults to true and is cleared only for the read-only depth case below.
	request = true;
	// kernels read slices in the general layout, in which they may also have been written
	if(bindings.getBindPoint() == VK_PIPELINE_BIND_POINT_COMPUTE) return slice ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	// a read-only depth attachment is sampled in the layout the target holds it in
	if(texture->getTextureLayout() == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL) {
		request = false;
		return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
	}
	return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

template <class Interface> void VKEncoder<Interface>::setTexture(uint32_t index, Texture *texture) {
	// Without a context nothing is bound, so texture calls on an encoder built with a null context
	// do nothing.
	if(texture == nullptr || bindings.getContext() == nullptr) return;
	VKTexture *vk_texture = static_cast<VKTexture*>(texture);
	bool request = true;
	VkImageLayout layout = get_texture_layout(vk_texture, false, request);
	// A null slice tells the bindings to use the whole texture.
	bindings.set_texture(index, vk_texture, nullptr, layout, request);
}

template <class Interface> void VKEncoder<Interface>::setTexture(uint32_t index, Texture *texture, const Slice &slice) {
	if(texture == nullptr || bindings.getContext() == nullptr) return;
	VKTexture *vk_texture = static_cast<VKTexture*>(texture);
	bool request = true;
	VkImageLayout layout = get_texture_layout(vk_texture, true, request);
	bindings.set_texture(index, vk_texture, &slice, layout, request);
}

template <class Interface> void VKEncoder<Interface>::setTextures(uint32_t index, Texture **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setTexture(index + i, list[i]);
}

template <class Interface> void VKEncoder<Interface>::setSurfaceTexture(uint32_t index, Texture *texture) {
	if(texture == nullptr || bindings.getContext() == nullptr) return;
	// Surface textures bypass get_texture_layout, and the bindings get no layout or request flag
	// from here.
	bindings.set_surface(index, static_cast<VKTexture*>(texture), nullptr);
}

template <class Interface> void VKEncoder<Interface>::setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice) {
	if(texture == nullptr || bindings.getContext() == nullptr) return;
	bindings.set_surface(index, static_cast<VKTexture*>(texture), &slice);
}

template <class Interface> void VKEncoder<Interface>::setSurfaceTextures(uint32_t index, Texture **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setSurfaceTexture(index + i, list[i]);
}

/*
 * uniform, storage and texel buffers
 */
template <class Interface> void *VKEncoder<Interface>::getUniformData(uint32_t index, uint64_t size) {
	// The first argument selects the uniform rather than the storage set, and the name string
	// identifies the caller in the bindings' messages.
	return bindings.get_buffer_data(false, index, size, "getUniformData");
}

template <class Interface> void VKEncoder<Interface>::setUniformData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getUniformData(index, size);
	// A null data pointer still reserves the space through the getter but leaves it unwritten. A
	// failed reservation skips the copy.
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

template <class Interface> void VKEncoder<Interface>::setUniformBuffer(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size) {
	// A size of 0 is forwarded as is, which is also what the list form passes for every entry.
	bindings.set_buffer(false, index, static_cast<VKBuffer*>(buffer), offset, size);
}

template <class Interface> void VKEncoder<Interface>::setUniformBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		// Null entries are skipped, so their slots keep whatever was bound before. Missing offsets
		// default to 0 for all entries.
		if(list[i] != nullptr) setUniformBuffer(index + i, list[i], (offsets != nullptr) ? offsets[i] : 0, 0);
	}
}

template <class Interface> void VKEncoder<Interface>::setUniformOffset(uint32_t index, uint64_t offset, bool relative) {
	// With relative set, the offset is passed on together with the flag, so the bindings can treat
	// it against the current one instead of replacing it.
	bindings.set_buffer_offset(false, index, offset, relative);
}

template <class Interface> void *VKEncoder<Interface>::getStorageData(uint32_t index, uint64_t size) {
	return bindings.get_buffer_data(true, index, size, "getStorageData");
}

template <class Interface> void VKEncoder<Interface>::setStorageData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getStorageData(index, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

template <class Interface> void VKEncoder<Interface>::setStorageBuffer(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size) {
	bindings.set_buffer(true, index, static_cast<VKBuffer*>(buffer), offset, size);
}

template <class Interface> void VKEncoder<Interface>::setStorageBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) setStorageBuffer(index + i, list[i], (offsets != nullptr) ? offsets[i] : 0, 0);
	}
}

template <class Interface> void VKEncoder<Interface>::setStorageOffset(uint32_t index, uint64_t offset, bool relative) {
	bindings.set_buffer_offset(true, index, offset, relative);
}

template <class Interface> void VKEncoder<Interface>::setTexelBuffer(uint32_t index, Buffer *buffer) {
	// A null texel buffer leaves the slot unchanged.
	if(buffer == nullptr) return;
	bindings.set_texel(index, static_cast<VKBuffer*>(buffer));
}

template <class Interface> void VKEncoder<Interface>::setTexelBuffers(uint32_t index, Buffer **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setTexelBuffer(index + i, list[i]);
}

/*
 * indirect arguments
 */
template <class Interface> void *VKEncoder<Interface>::getIndirectData(uint64_t size) {
	// Indirect arguments have one slot, so unlike uniform and storage data no index is taken.
	return bindings.get_indirect_data(size, "getIndirectData");
}

template <class Interface> void VKEncoder<Interface>::setIndirectData(const void *data, uint64_t size) {
	void *dest = getIndirectData(size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

template <class Interface> void VKEncoder<Interface>::setIndirectBuffer(Buffer *buffer, uint64_t offset) {
	bindings.set_indirect_buffer(static_cast<VKBuffer*>(buffer), offset);
}

template <class Interface> void VKEncoder<Interface>::setIndirectOffset(uint64_t offset, bool relative) {
	bindings.set_indirect_offset(offset, relative);
}

// The member definitions live only in this file, so these two instantiations are the only ones
// that link. Any other Interface would need its own line here.
template class VKEncoder<Compute>;
template class VKEncoder<Command>;

} // namespace Velk
