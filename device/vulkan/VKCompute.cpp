#include "device/vulkan/VKCompute.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKKernel.h"
#include "device/vulkan/VKQuery.h"
#include "device/vulkan/VKSampler.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

namespace {

const uint32_t shader_access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

bool is_whole(const Texture *texture, const Slice &slice) {
	return slice.face == 0 && slice.faces == texture->getFaces() && slice.layer == 0 && slice.layers == texture->getLayers() &&
		slice.mipmap == 0 && slice.mipmaps == texture->getMipmaps();
}

} // namespace

VKCompute::VKCompute(VKContext *context) : Compute(~0u), context(context) {
	memset(image_barriers, 0, sizeof(image_barriers));
	memset(buffer_barriers, 0, sizeof(buffer_barriers));
	if(context == nullptr) return;
	adapter = context->getAdapter();
	command = context->getCommand(false);
}

VKCompute::~VKCompute() {
	update();
}

VkCommandBuffer VKCompute::get_command() const {
	return command;
}

/*
 * kernel and samplers
 */
void VKCompute::setKernel(Kernel *k) {
	if(k == kernel) return;
	kernel = static_cast<VKKernel*>(k);
	if(kernel == nullptr) return;
	update_barriers();
	// a kernel that was never created has no pipeline and no layouts: it binds and runs nothing
	if(kernel->isCreated()) adapter->vkCmdBindPipeline(get_command(), VK_PIPELINE_BIND_POINT_COMPUTE, kernel->getPipeline());
	num_samplers = kernel->getNumSamplers();
	sampler_offset = kernel->getSamplerOffset();
	num_textures = kernel->getNumTextures();
	texture_offset = kernel->getTextureOffset();
	num_surfaces = kernel->getNumSurfaces();
	surface_offset = kernel->getSurfaceOffset();
	num_uniforms = kernel->getNumUniforms();
	uniform_offset = kernel->getUniformOffset();
	num_storages = kernel->getNumStorages();
	storage_offset = kernel->getStorageOffset();
	num_texels = kernel->getNumTexels();
	texel_offset = kernel->getTexelOffset();
	sampler_arrays = kernel->getSamplerArrays();
	texture_arrays = kernel->getTextureArrays();
	surface_arrays = kernel->getSurfaceArrays();
	flags = 0x7f;
	sampler_set = VK_NULL_HANDLE;
	image_set = VK_NULL_HANDLE;
	buffer_set = VK_NULL_HANDLE;
	texel_set = VK_NULL_HANDLE;
}

Kernel *VKCompute::getKernel() const {
	return kernel;
}

void VKCompute::set_sampler(uint32_t index, VkSampler sampler) {
	if(samplers[index] != sampler) flags |= FlagSamplers;
	samplers[index] = sampler;
}

void VKCompute::setSampler(uint32_t index, Sampler *sampler) {
	if(sampler == nullptr || sampler->getPlatform() != Vulkan) return;
	set_sampler(index, static_cast<VKSampler*>(sampler)->getSampler());
}

void VKCompute::setSamplers(uint32_t index, Sampler **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) setSampler(index + i, list[i]);
	}
}

/*
 * textures and surfaces
 */
VkImageView VKCompute::get_slice_view(VKTexture *texture, const Slice &slice, VkImageView current, bool &changed) {
	if(is_whole(texture, slice)) {
		changed = (current != texture->getImageView());
		return texture->getImageView();
	}
	// a view of part of the texture lives until the frame is done
	VkImageView view = texture->getTextureView(slice);
	if(view != VK_NULL_HANDLE) context->releaseImageView(view);
	changed = true;
	return view;
}

void VKCompute::set_texture_view(uint32_t index, VKTexture *texture, const Slice *slice, VkImageLayout layout) {
	bool changed = false;
	VkImageView view = (slice != nullptr) ? get_slice_view(texture, *slice, texture_views[index], changed) : texture->getImageView();
	if(slice == nullptr) changed = (texture_views[index] != view);
	if(changed) flags |= FlagTextures;
	texture_views[index] = view;
	texture_layouts[index] = layout;
	request_layout(texture, layout);
}

void VKCompute::set_surface_view(uint32_t index, VKTexture *texture, const Slice *slice) {
	bool changed = false;
	VkImageView view = (slice != nullptr) ? get_slice_view(texture, *slice, surface_views[index], changed) : texture->getImageView();
	if(slice == nullptr) changed = (surface_views[index] != view);
	if(changed) flags |= FlagSurfaces;
	surface_views[index] = view;
	request_layout(texture, VK_IMAGE_LAYOUT_GENERAL);
}

void VKCompute::setTexture(uint32_t index, Texture *texture) {
	if(texture == nullptr) return;
	set_texture_view(index, static_cast<VKTexture*>(texture), nullptr, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void VKCompute::setTexture(uint32_t index, Texture *texture, const Slice &slice) {
	if(texture == nullptr) return;
	set_texture_view(index, static_cast<VKTexture*>(texture), &slice, VK_IMAGE_LAYOUT_GENERAL);
}

void VKCompute::setTextures(uint32_t index, Texture **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setTexture(index + i, list[i]);
}

void VKCompute::setSurfaceTexture(uint32_t index, Texture *texture) {
	if(texture == nullptr) return;
	set_surface_view(index, static_cast<VKTexture*>(texture), nullptr);
}

void VKCompute::setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice) {
	if(texture == nullptr) return;
	set_surface_view(index, static_cast<VKTexture*>(texture), &slice);
}

void VKCompute::setSurfaceTextures(uint32_t index, Texture **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setSurfaceTexture(index + i, list[i]);
}

/*
 * uniform and storage buffers
 */
void *VKCompute::get_buffer_data(uint32_t index, uint64_t size, uint64_t alignment, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
	uint32_t flag, uint32_t offset_flag, const char *message) {
	VK::BufferPtr ptr = context->getUploadBuffer((uint32_t)alignment, size);
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, message);
		return nullptr;
	}
	flags |= (ptr.buffer == buffers[index] && sizes[index] == size) ? offset_flag : flag;
	buffers[index] = ptr.buffer;
	offsets[index] = (uint32_t)ptr.offset;
	sizes[index] = (uint32_t)size;
	return ptr.data;
}

void VKCompute::set_buffer_range(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
	uint32_t flag, uint32_t offset_flag, uint32_t access) {
	if(buffer == nullptr) {
		buffers[index] = VK_NULL_HANDLE;
		offsets[index] = 0;
		sizes[index] = 0;
		return;
	}
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	if(size == 0) size = buffer->getSize() - offset;
	if(buffers[index] != vk_buffer->getBuffer() || sizes[index] != (uint32_t)size) flags |= flag;
	else if(offsets[index] != (uint32_t)offset) flags |= offset_flag;
	buffers[index] = vk_buffer->getBuffer();
	offsets[index] = (uint32_t)offset;
	sizes[index] = (uint32_t)size;
	request_access(vk_buffer, access);
}

void VKCompute::set_buffer_offset(uint32_t index, uint64_t offset, bool relative, uint32_t *offsets, uint32_t offset_flag) {
	if(relative) {
		offsets[index] += (uint32_t)offset;
		flags |= offset_flag;
	} else if(offsets[index] != (uint32_t)offset) {
		offsets[index] = (uint32_t)offset;
		flags |= offset_flag;
	}
}

void *VKCompute::getUniformData(uint32_t index, uint64_t size) {
	return get_buffer_data(index, size, adapter->getLimits()->minUniformBufferOffsetAlignment, uniform_buffers, uniform_offsets, uniform_sizes,
		FlagUniforms, FlagUniformOffsets, "VKCompute::getUniformData(): can't get upload buffer\n");
}

void VKCompute::setUniformData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getUniformData(index, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCompute::setUniformBuffer(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size) {
	set_buffer_range(index, buffer, offset, size, uniform_buffers, uniform_offsets, uniform_sizes, FlagUniforms, FlagUniformOffsets, VK_ACCESS_UNIFORM_READ_BIT);
}

void VKCompute::setUniformBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) setUniformBuffer(index + i, list[i], (offsets != nullptr) ? offsets[i] : 0, 0);
	}
}

void VKCompute::setUniformOffset(uint32_t index, uint64_t offset, bool relative) {
	set_buffer_offset(index, offset, relative, uniform_offsets, FlagUniformOffsets);
}

void *VKCompute::getStorageData(uint32_t index, uint64_t size) {
	return get_buffer_data(index, size, adapter->getLimits()->minStorageBufferOffsetAlignment, storage_buffers, storage_offsets, storage_sizes,
		FlagStorages, FlagStorageOffsets, "VKCompute::getStorageData(): can't get upload buffer\n");
}

void VKCompute::setStorageData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getStorageData(index, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCompute::setStorageBuffer(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size) {
	set_buffer_range(index, buffer, offset, size, storage_buffers, storage_offsets, storage_sizes, FlagStorages, FlagStorageOffsets, shader_access);
}

void VKCompute::setStorageBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) setStorageBuffer(index + i, list[i], (offsets != nullptr) ? offsets[i] : 0, 0);
	}
}

void VKCompute::setStorageOffset(uint32_t index, uint64_t offset, bool relative) {
	set_buffer_offset(index, offset, relative, storage_offsets, FlagStorageOffsets);
}

void VKCompute::setTexelBuffer(uint32_t index, Buffer *buffer) {
	if(buffer == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	if(texel_views[index] != vk_buffer->getBufferView()) flags |= FlagTexels;
	texel_views[index] = vk_buffer->getBufferView();
	request_access(vk_buffer, VK_ACCESS_SHADER_READ_BIT);
}

void VKCompute::setTexelBuffers(uint32_t index, Buffer **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setTexelBuffer(index + i, list[i]);
}

/*
 * indirect arguments
 */
void *VKCompute::getIndirectData(uint64_t size) {
	VK::BufferPtr ptr = context->getUploadBuffer(32, size);
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCompute::getIndirectData(): can't get upload buffer\n");
		indirect_buffer = VK_NULL_HANDLE;
		return nullptr;
	}
	indirect_buffer = ptr.buffer;
	indirect_offset = (uint32_t)ptr.offset;
	return ptr.data;
}

void VKCompute::setIndirectData(const void *data, uint64_t size) {
	void *dest = getIndirectData(size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCompute::setIndirectBuffer(Buffer *buffer, uint64_t offset) {
	if(buffer == nullptr) {
		indirect_buffer = VK_NULL_HANDLE;
		return;
	}
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	indirect_buffer = vk_buffer->getBuffer();
	indirect_offset = (uint32_t)offset;
	request_access(vk_buffer, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
}

void VKCompute::setIndirectOffset(uint64_t offset, bool relative) {
	indirect_offset = relative ? indirect_offset + (uint32_t)offset : (uint32_t)offset;
}

/*
 * dispatch
 */
uint32_t VKCompute::get_group_count(uint32_t size, uint32_t group) const {
	// a kernel without a group size in a dimension takes the size as the group count
	if(size <= 1 || group == 0) return size;
	return (uint32_t)(((uint64_t)size + group - 1) / group);
}

void VKCompute::dispatch(uint32_t width, uint32_t height, uint32_t depth) {
	if(flags != 0) update();
	// nothing to run without a created kernel
	if(kernel == nullptr || !kernel->isCreated()) return;
	adapter->vkCmdDispatch(get_command(), get_group_count(width, kernel->getGroupSizeX()), get_group_count(height, kernel->getGroupSizeY()),
		get_group_count(depth, kernel->getGroupSizeZ()));
}

void VKCompute::dispatchIndirect() {
	if(flags != 0) update();
	if(kernel == nullptr || !kernel->isCreated() || indirect_buffer == VK_NULL_HANDLE) return;
	adapter->vkCmdDispatchIndirect(get_command(), indirect_buffer, indirect_offset);
}

/*
 * transfers
 */
bool VKCompute::setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) {
	if(buffer == nullptr) return false;
	return static_cast<VKBuffer*>(buffer)->set(context, offset, src, size);
}

bool VKCompute::copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) {
	if(dest == nullptr || src == nullptr) return false;
	return static_cast<VKBuffer*>(dest)->copy(context, dest_offset, static_cast<VKBuffer*>(src), src_offset, size);
}

bool VKCompute::clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) {
	if(buffer == nullptr) return false;
	return static_cast<VKBuffer*>(buffer)->clear(context, format, offset, value, size);
}

bool VKCompute::setTexture(Texture *texture, const Origin &origin, const Slice &slice, const Image &image, const Slice &image_slice) const {
	if(texture == nullptr) return false;
	return static_cast<VKTexture*>(texture)->set(context, origin, slice, image, image_slice);
}

bool VKCompute::copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const {
	if(dest == nullptr || src == nullptr) return false;
	return static_cast<VKTexture*>(dest)->copy(context, origin, dest_slice, static_cast<VKTexture*>(src), region, src_slice);
}

bool VKCompute::clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const {
	if(texture == nullptr) return false;
	return static_cast<VKTexture*>(texture)->clear(context, region, slice, value);
}

/*
 * conditional rendering and queries
 */
void VKCompute::beginConditional(Buffer *buffer, uint64_t offset) {
	if(buffer == nullptr || !adapter->EXT_conditional_rendering || adapter->vkCmdBeginConditionalRenderingEXT == nullptr) return;
	VkConditionalRenderingBeginInfoEXT begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT;
	begin_info.buffer = static_cast<VKBuffer*>(buffer)->getBuffer();
	begin_info.offset = offset;
	adapter->vkCmdBeginConditionalRenderingEXT(get_command(), &begin_info);
}

void VKCompute::endConditional() {
	if(!adapter->EXT_conditional_rendering || adapter->vkCmdEndConditionalRenderingEXT == nullptr) return;
	adapter->vkCmdEndConditionalRenderingEXT(get_command());
}

bool VKCompute::beginQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return false;
	// a compute encoder stands outside render passes, so it may reset query slots
	return static_cast<VKQuery*>(query)->begin(context, true);
}

void VKCompute::endQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return;
	static_cast<VKQuery*>(query)->end(context, true);
}

} // namespace Velk
