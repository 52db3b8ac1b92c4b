#include "device/vulkan/VKCommand.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKPipeline.h"
#include "device/vulkan/VKQuery.h"
#include "device/vulkan/VKSampler.h"
#include "device/vulkan/VKTarget.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

namespace {

const uint32_t shader_access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;

bool is_whole(const Texture *texture, const Slice &slice) {
	return slice.face == 0 && slice.faces == texture->getFaces() && slice.layer == 0 && slice.layers == texture->getLayers() &&
		slice.mipmap == 0 && slice.mipmaps == texture->getMipmaps();
}

} // namespace

VKCommand::VKCommand(VKContext *context) : Command(~0u) {
	init(context);
}

VKCommand::VKCommand(VKTarget *target, VKContext *context) : Command(~0u) {
	init((context == nullptr && target != nullptr) ? target->getContext() : context);
	if(target != nullptr) {
		flipped = target->isFlipped();
		width = target->getWidth();
		height = target->getHeight();
	}
}

void VKCommand::init(VKContext *c) {
	memset(image_barriers, 0, sizeof(image_barriers));
	memset(buffer_barriers, 0, sizeof(buffer_barriers));
	context = c;
	if(context == nullptr) return;
	adapter = context->getAdapter();
	command = context->getCommand(false);
	features = adapter->getFeatures();
}

VKCommand::~VKCommand() {
	if(context != nullptr) update();
}

/*
 * pipeline, viewports and scissors
 */
uint32_t VKCommand::get_viewport_count(const VKPipeline *p) const {
	uint32_t colors = p->getNumColors(), viewports = p->getNumViewports();
	uint32_t ret = 1;
	if(features->multiViewport) ret = (colors > viewports) ? colors : viewports;
	else if(colors == 0 && viewports == 0) ret = 0;
	return (ret < 16) ? ret : 16;
}

void VKCommand::setPipeline(Pipeline *p) {
	if(p == pipeline) return;
	pipeline = static_cast<VKPipeline*>(p);
	if(pipeline == nullptr || context == nullptr) return;
	if(flags & FlagBarriers) update_barriers();
	if(pipeline->isCreated()) adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipeline());

	// defaults once per encoder and index, so that viewports the caller set survive pipeline changes
	uint32_t count = get_viewport_count(pipeline);
	if(default_viewports < count) {
		VkViewport viewports[16];
		for(uint32_t i = default_viewports; i < count; i++) viewports[i] = { 0.0f, 0.0f, (float)width, (float)height, 0.0f, 1.0f };
		adapter->vkCmdSetViewport(command, default_viewports, count - default_viewports, viewports + default_viewports);
		default_viewports = count;
	}
	if(pipeline->getScissorTest() && default_scissors < count) {
		VkRect2D scissors[16];
		for(uint32_t i = default_scissors; i < count; i++) scissors[i] = { { 0, 0 }, { 65535, 65535 } };
		adapter->vkCmdSetScissor(command, default_scissors, count - default_scissors, scissors + default_scissors);
		default_scissors = count;
	}

	num_samplers = pipeline->getNumSamplers();
	sampler_offset = pipeline->getSamplerOffset();
	num_textures = pipeline->getNumTextures();
	texture_offset = pipeline->getTextureOffset();
	num_surfaces = pipeline->getNumSurfaces();
	surface_offset = pipeline->getSurfaceOffset();
	num_uniforms = pipeline->getNumUniforms();
	uniform_offset = pipeline->getUniformOffset();
	num_storages = pipeline->getNumStorages();
	storage_offset = pipeline->getStorageOffset();
	num_texels = pipeline->getNumTexels();
	texel_offset = pipeline->getTexelOffset();
	sampler_arrays = pipeline->getSamplerArrays();
	texture_arrays = pipeline->getTextureArrays();
	surface_arrays = pipeline->getSurfaceArrays();
	flags = 0x7f;
	sampler_set = VK_NULL_HANDLE;
	image_set = VK_NULL_HANDLE;
	buffer_set = VK_NULL_HANDLE;
	texel_set = VK_NULL_HANDLE;
}

Pipeline *VKCommand::getPipeline() const {
	return pipeline;
}

VkViewport VKCommand::get_viewport(const Viewport &v) const {
	VkViewport ret = { v.x, v.y, v.width, v.height, v.min_depth, v.max_depth };
	if(flipped && height != 0) ret.y = (float)height - v.y - v.height;
	return ret;
}

VkRect2D VKCommand::get_scissor(const Scissor &s) const {
	VkRect2D ret = { { s.x, s.y }, { s.width, s.height } };
	if(flipped && height != 0) {
		int32_t y = (int32_t)height - s.y - (int32_t)s.height;
		ret.offset.y = (y > 0) ? y : 0;
	}
	return ret;
}

void VKCommand::setViewport(uint32_t index, const Viewport &viewport) {
	if(context == nullptr || (index != 0 && !features->multiViewport)) return;
	VkViewport v = get_viewport(viewport);
	adapter->vkCmdSetViewport(command, index, 1, &v);
}

void VKCommand::setViewports(const Viewport *viewports, uint32_t count) {
	if(context == nullptr || viewports == nullptr || count == 0) return;
	if(!features->multiViewport) count = 1;
	VkViewport list[16];
	if(count > 16) count = 16;
	for(uint32_t i = 0; i < count; i++) list[i] = get_viewport(viewports[i]);
	adapter->vkCmdSetViewport(command, 0, count, list);
}

void VKCommand::setScissor(uint32_t index, const Scissor &scissor) {
	if(context == nullptr || (index != 0 && !features->multiViewport)) return;
	VkRect2D s = get_scissor(scissor);
	adapter->vkCmdSetScissor(command, index, 1, &s);
}

void VKCommand::setScissors(const Scissor *scissors, uint32_t count) {
	if(context == nullptr || scissors == nullptr || count == 0) return;
	if(!features->multiViewport) count = 1;
	VkRect2D list[16];
	if(count > 16) count = 16;
	for(uint32_t i = 0; i < count; i++) list[i] = get_scissor(scissors[i]);
	adapter->vkCmdSetScissor(command, 0, count, list);
}

/*
 * samplers and textures
 */
void VKCommand::setSampler(uint32_t index, Sampler *sampler) {
	if(sampler == nullptr || sampler->getPlatform() != Vulkan) return;
	VkSampler handle = static_cast<VKSampler*>(sampler)->getSampler();
	if(samplers[index] != handle) flags |= FlagSamplers;
	samplers[index] = handle;
}

void VKCommand::setSamplers(uint32_t index, Sampler **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setSampler(index + i, list[i]);
}

VkImageView VKCommand::get_slice_view(VKTexture *texture, const Slice &slice, VkImageView current, bool &changed) {
	if(is_whole(texture, slice)) {
		changed = (current != texture->getImageView());
		return texture->getImageView();
	}
	// a view of part of the texture lives until the frame is done
	VkImageView view = texture->getTextureView(slice);
	context->releaseImageView(view);
	changed = true;
	return view;
}

void VKCommand::set_texture_view(uint32_t index, VKTexture *texture, const Slice *slice) {
	bool changed = false;
	VkImageView view = (slice != nullptr) ? get_slice_view(texture, *slice, texture_views[index], changed) : texture->getImageView();
	if(slice == nullptr) changed = (texture_views[index] != view);
	if(changed) flags |= FlagTextures;
	texture_views[index] = view;
	// a read-only depth attachment is sampled in the layout the target holds it in
	if(texture->getTextureLayout() == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL) {
		texture_layouts[index] = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
		return;
	}
	texture_layouts[index] = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
	request_layout(texture, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void VKCommand::set_surface_view(uint32_t index, VKTexture *texture, const Slice *slice) {
	bool changed = false;
	VkImageView view = (slice != nullptr) ? get_slice_view(texture, *slice, surface_views[index], changed) : texture->getImageView();
	if(slice == nullptr) changed = (surface_views[index] != view);
	if(changed) flags |= FlagSurfaces;
	surface_views[index] = view;
	request_layout(texture, VK_IMAGE_LAYOUT_GENERAL);
}

void VKCommand::setTexture(uint32_t index, Texture *texture) {
	if(texture == nullptr || context == nullptr) return;
	set_texture_view(index, static_cast<VKTexture*>(texture), nullptr);
}

void VKCommand::setTexture(uint32_t index, Texture *texture, const Slice &slice) {
	if(texture == nullptr || context == nullptr) return;
	set_texture_view(index, static_cast<VKTexture*>(texture), &slice);
}

void VKCommand::setTextures(uint32_t index, Texture **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setTexture(index + i, list[i]);
}

void VKCommand::setSurfaceTexture(uint32_t index, Texture *texture) {
	if(texture == nullptr || context == nullptr) return;
	set_surface_view(index, static_cast<VKTexture*>(texture), nullptr);
}

void VKCommand::setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice) {
	if(texture == nullptr || context == nullptr) return;
	set_surface_view(index, static_cast<VKTexture*>(texture), &slice);
}

void VKCommand::setSurfaceTextures(uint32_t index, Texture **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setSurfaceTexture(index + i, list[i]);
}

/*
 * uniform, storage and texel buffers
 */
void *VKCommand::get_buffer_data(uint32_t index, uint64_t size, uint64_t alignment, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
	uint32_t flag, uint32_t offset_flag, const char *message) {
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer((uint32_t)alignment, size) : VK::BufferPtr();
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

void VKCommand::set_buffer_range(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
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

void VKCommand::set_buffer_offset(uint32_t index, uint64_t offset, bool relative, uint32_t *offsets, uint32_t offset_flag) {
	if(relative) {
		offsets[index] += (uint32_t)offset;
		flags |= offset_flag;
	} else if(offsets[index] != (uint32_t)offset) {
		offsets[index] = (uint32_t)offset;
		flags |= offset_flag;
	}
}

void *VKCommand::getUniformData(uint32_t index, uint64_t size) {
	uint64_t alignment = (adapter != nullptr) ? adapter->getLimits()->minUniformBufferOffsetAlignment : 256;
	return get_buffer_data(index, size, alignment, uniform_buffers, uniform_offsets, uniform_sizes, FlagUniforms, FlagUniformOffsets,
		"VKCommand::getUniformData(): can't get upload buffer\n");
}

void VKCommand::setUniformData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getUniformData(index, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCommand::setUniformBuffer(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size) {
	set_buffer_range(index, buffer, offset, size, uniform_buffers, uniform_offsets, uniform_sizes, FlagUniforms, FlagUniformOffsets, VK_ACCESS_UNIFORM_READ_BIT);
}

void VKCommand::setUniformBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) setUniformBuffer(index + i, list[i], (offsets != nullptr) ? offsets[i] : 0, 0);
	}
}

void VKCommand::setUniformOffset(uint32_t index, uint64_t offset, bool relative) {
	set_buffer_offset(index, offset, relative, uniform_offsets, FlagUniformOffsets);
}

void *VKCommand::getStorageData(uint32_t index, uint64_t size) {
	uint64_t alignment = (adapter != nullptr) ? adapter->getLimits()->minStorageBufferOffsetAlignment : 256;
	return get_buffer_data(index, size, alignment, storage_buffers, storage_offsets, storage_sizes, FlagStorages, FlagStorageOffsets,
		"VKCommand::getStorageData(): can't get upload buffer\n");
}

void VKCommand::setStorageData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getStorageData(index, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCommand::setStorageBuffer(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size) {
	set_buffer_range(index, buffer, offset, size, storage_buffers, storage_offsets, storage_sizes, FlagStorages, FlagStorageOffsets, shader_access);
}

void VKCommand::setStorageBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) setStorageBuffer(index + i, list[i], (offsets != nullptr) ? offsets[i] : 0, 0);
	}
}

void VKCommand::setStorageOffset(uint32_t index, uint64_t offset, bool relative) {
	set_buffer_offset(index, offset, relative, storage_offsets, FlagStorageOffsets);
}

void VKCommand::setTexelBuffer(uint32_t index, Buffer *buffer) {
	if(buffer == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	if(texel_views[index] != vk_buffer->getBufferView()) flags |= FlagTexels;
	texel_views[index] = vk_buffer->getBufferView();
	request_access(vk_buffer, VK_ACCESS_SHADER_READ_BIT);
}

void VKCommand::setTexelBuffers(uint32_t index, Buffer **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 0; i < count; i++) setTexelBuffer(index + i, list[i]);
}

/*
 * vertex and index data
 */
void *VKCommand::getVertexData(uint32_t index, uint64_t size) {
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer(32, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::getVertexData(): can't get upload buffer\n");
		return nullptr;
	}
	vertex_buffers[index] = ptr.buffer;
	vertex_offsets[index] = ptr.offset;
	adapter->vkCmdBindVertexBuffers(command, index, 1, &vertex_buffers[index], &vertex_offsets[index]);
	return ptr.data;
}

void VKCommand::setVertexData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getVertexData(index, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCommand::setVertexBuffer(uint32_t index, Buffer *buffer, uint64_t offset) {
	if(buffer == nullptr) {
		vertex_buffers[index] = VK_NULL_HANDLE;
		return;
	}
	if(context == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	vertex_buffers[index] = vk_buffer->getBuffer();
	vertex_offsets[index] = offset;
	adapter->vkCmdBindVertexBuffers(command, index, 1, &vertex_buffers[index], &vertex_offsets[index]);
	request_access(vk_buffer, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT);
}

void VKCommand::setVertexBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr || count == 0 || context == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] == nullptr) continue;
		vertex_buffers[index + i] = static_cast<VKBuffer*>(list[i])->getBuffer();
		vertex_offsets[index + i] = (offsets != nullptr) ? offsets[i] : 0;
	}
	adapter->vkCmdBindVertexBuffers(command, index, count, &vertex_buffers[index], &vertex_offsets[index]);
	for(uint32_t i = 0; i < count; i++) {
		if(list[i] != nullptr) request_access(static_cast<VKBuffer*>(list[i]), VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT);
	}
}

void VKCommand::setVertexOffset(uint32_t index, uint64_t offset, bool relative) {
	vertex_offsets[index] = relative ? vertex_offsets[index] + offset : offset;
	if(context != nullptr && vertex_buffers[index] != VK_NULL_HANDLE) {
		adapter->vkCmdBindVertexBuffers(command, index, 1, &vertex_buffers[index], &vertex_offsets[index]);
	}
}

void VKCommand::set_index_type(Format format) {
	if(format == FormatRu16) index_shift = 1;
	else if(format == FormatRu32) index_shift = 2;
}

void *VKCommand::getIndexData(Format format, uint64_t size) {
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer(32, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::getIndexData(): can't get upload buffer\n");
		return nullptr;
	}
	set_index_type(format);
	adapter->vkCmdBindIndexBuffer(command, ptr.buffer, ptr.offset, (format == FormatRu32) ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
	index_offset = 0;
	return ptr.data;
}

void VKCommand::setIndexData(Format format, const void *data, uint64_t size) {
	void *dest = getIndexData(format, size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCommand::setIndexBuffer(Format format, Buffer *buffer, uint64_t offset) {
	if(buffer == nullptr || context == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	set_index_type(format);
	adapter->vkCmdBindIndexBuffer(command, vk_buffer->getBuffer(), 0, (format == FormatRu32) ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
	// the byte offset counted in indices, added to the first index of every indexed draw
	index_offset = (uint32_t)(offset >> index_shift);
	request_access(vk_buffer, VK_ACCESS_INDEX_READ_BIT);
}

void VKCommand::setIndexOffset(uint64_t offset, bool relative) {
	uint32_t indices = (uint32_t)(offset >> index_shift);
	index_offset = relative ? index_offset + indices : indices;
}

/*
 * indirect arguments, blend constants and stencil reference
 */
void *VKCommand::getIndirectData(uint64_t size) {
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer(32, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::getIndirectData(): can't get upload buffer\n");
		indirect_buffer = VK_NULL_HANDLE;
		return nullptr;
	}
	indirect_buffer = ptr.buffer;
	indirect_offset = (uint32_t)ptr.offset;
	return ptr.data;
}

void VKCommand::setIndirectData(const void *data, uint64_t size) {
	void *dest = getIndirectData(size);
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCommand::setIndirectBuffer(Buffer *buffer, uint64_t offset) {
	if(buffer == nullptr) {
		indirect_buffer = VK_NULL_HANDLE;
		return;
	}
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	indirect_buffer = vk_buffer->getBuffer();
	indirect_offset = (uint32_t)offset;
	request_access(vk_buffer, VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
}

void VKCommand::setIndirectOffset(uint64_t offset, bool relative) {
	indirect_offset = relative ? indirect_offset + (uint32_t)offset : (uint32_t)offset;
}

void VKCommand::setBlendColor(const Color &color) {
	if(context == nullptr) return;
	const float constants[4] = { color.r, color.g, color.b, color.a };
	adapter->vkCmdSetBlendConstants(command, constants);
}

void VKCommand::setStencilRef(uint32_t reference) {
	if(context == nullptr) return;
	adapter->vkCmdSetStencilReference(command, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
}

/*
 * draws: nothing is recorded without a created pipeline
 */
#define VELK_COMMAND_DRAW(CALL) \
	if(context == nullptr) return; \
	prepare_draw(); \
	if(pipeline == nullptr || !pipeline->isCreated()) return; \
	CALL;

void VKCommand::drawArrays(uint32_t count) {
	VELK_COMMAND_DRAW(adapter->vkCmdDraw(command, count, 1, 0, 0))
}

void VKCommand::drawArrays(uint32_t count, uint32_t first) {
	VELK_COMMAND_DRAW(adapter->vkCmdDraw(command, count, 1, first, 0))
}

void VKCommand::drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances) {
	VELK_COMMAND_DRAW(adapter->vkCmdDraw(command, count, instances, first, 0))
}

void VKCommand::drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances, uint32_t first_instance) {
	VELK_COMMAND_DRAW(adapter->vkCmdDraw(command, count, instances, first, first_instance))
}

void VKCommand::drawArraysIndirect(uint32_t draws, uint64_t stride) {
	VELK_COMMAND_DRAW(if(indirect_buffer != VK_NULL_HANDLE) adapter->vkCmdDrawIndirect(command, indirect_buffer, indirect_offset, draws, (uint32_t)stride))
}

void VKCommand::drawArraysIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) {
	if(count_buffer == nullptr || context == nullptr) return;
	request_access(static_cast<VKBuffer*>(count_buffer), VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
	VkBuffer buffer = static_cast<VKBuffer*>(count_buffer)->getBuffer();
	VELK_COMMAND_DRAW(
		if(indirect_buffer == VK_NULL_HANDLE) return;
		if(adapter->KHR_draw_indirect_count && adapter->vkCmdDrawIndirectCountKHR != nullptr) {
			adapter->vkCmdDrawIndirectCountKHR(command, indirect_buffer, indirect_offset, buffer, count_offset, max_draws, (uint32_t)stride);
		} else if(adapter->AMD_draw_indirect_count && adapter->vkCmdDrawIndirectCountAMD != nullptr) {
			adapter->vkCmdDrawIndirectCountAMD(command, indirect_buffer, indirect_offset, buffer, count_offset, max_draws, (uint32_t)stride);
		})
}

void VKCommand::drawElements(uint32_t count) {
	VELK_COMMAND_DRAW(adapter->vkCmdDrawIndexed(command, count, 1, index_offset, 0, 0))
}

void VKCommand::drawElements(uint32_t first, uint32_t count) {
	VELK_COMMAND_DRAW(adapter->vkCmdDrawIndexed(command, count, 1, index_offset + first, 0, 0))
}

void VKCommand::drawElements(uint32_t first, uint32_t count, int32_t vertex_offset) {
	VELK_COMMAND_DRAW(adapter->vkCmdDrawIndexed(command, count, 1, index_offset + first, vertex_offset, 0))
}

void VKCommand::drawElementsInstanced(uint32_t first, uint32_t count, uint32_t instances) {
	VELK_COMMAND_DRAW(adapter->vkCmdDrawIndexed(command, count, instances, index_offset + first, 0, 0))
}

void VKCommand::drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances) {
	VELK_COMMAND_DRAW(adapter->vkCmdDrawIndexed(command, count, instances, index_offset + first, vertex_offset, 0))
}

void VKCommand::drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances, uint32_t first_instance) {
	VELK_COMMAND_DRAW(adapter->vkCmdDrawIndexed(command, count, instances, index_offset + first, vertex_offset, first_instance))
}

void VKCommand::drawElementsIndirect(uint32_t draws, uint64_t stride) {
	VELK_COMMAND_DRAW(if(indirect_buffer != VK_NULL_HANDLE) adapter->vkCmdDrawIndexedIndirect(command, indirect_buffer, indirect_offset, draws, (uint32_t)stride))
}

void VKCommand::drawElementsIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) {
	if(count_buffer == nullptr || context == nullptr) return;
	request_access(static_cast<VKBuffer*>(count_buffer), VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
	VkBuffer buffer = static_cast<VKBuffer*>(count_buffer)->getBuffer();
	VELK_COMMAND_DRAW(
		if(indirect_buffer == VK_NULL_HANDLE) return;
		if(adapter->KHR_draw_indirect_count && adapter->vkCmdDrawIndexedIndirectCountKHR != nullptr) {
			adapter->vkCmdDrawIndexedIndirectCountKHR(command, indirect_buffer, indirect_offset, buffer, count_offset, max_draws, (uint32_t)stride);
		} else if(adapter->AMD_draw_indirect_count && adapter->vkCmdDrawIndexedIndirectCountAMD != nullptr) {
			adapter->vkCmdDrawIndexedIndirectCountAMD(command, indirect_buffer, indirect_offset, buffer, count_offset, max_draws, (uint32_t)stride);
		})
}

void VKCommand::drawMesh(uint32_t count) {
	VELK_COMMAND_DRAW(if(adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksNV != nullptr) adapter->vkCmdDrawMeshTasksNV(command, count, 0))
}

void VKCommand::drawMesh(uint32_t count, uint32_t first) {
	VELK_COMMAND_DRAW(if(adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksNV != nullptr) adapter->vkCmdDrawMeshTasksNV(command, count, first))
}

void VKCommand::drawMeshIndirect(uint32_t draws, uint64_t stride) {
	VELK_COMMAND_DRAW(
		if(indirect_buffer != VK_NULL_HANDLE && adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksIndirectNV != nullptr) {
			adapter->vkCmdDrawMeshTasksIndirectNV(command, indirect_buffer, indirect_offset, draws, (uint32_t)stride);
		})
}

void VKCommand::drawMeshIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) {
	if(count_buffer == nullptr || context == nullptr) return;
	request_access(static_cast<VKBuffer*>(count_buffer), VK_ACCESS_INDIRECT_COMMAND_READ_BIT);
	VkBuffer buffer = static_cast<VKBuffer*>(count_buffer)->getBuffer();
	VELK_COMMAND_DRAW(
		if(indirect_buffer != VK_NULL_HANDLE && adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksIndirectCountNV != nullptr) {
			adapter->vkCmdDrawMeshTasksIndirectCountNV(command, indirect_buffer, indirect_offset, buffer, count_offset, max_draws, (uint32_t)stride);
		})
}

#undef VELK_COMMAND_DRAW

/*
 * conditional rendering and queries
 */
void VKCommand::beginConditional(Buffer *buffer, uint64_t offset) {
	if(buffer == nullptr || context == nullptr || !adapter->EXT_conditional_rendering || adapter->vkCmdBeginConditionalRenderingEXT == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	request_access(vk_buffer, VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT);
	if(flags != 0) update();
	VkConditionalRenderingBeginInfoEXT info = {};
	info.sType = VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT;
	info.buffer = vk_buffer->getBuffer();
	info.offset = offset;
	adapter->vkCmdBeginConditionalRenderingEXT(command, &info);
}

void VKCommand::endConditional() {
	if(context == nullptr || !adapter->EXT_conditional_rendering || adapter->vkCmdEndConditionalRenderingEXT == nullptr) return;
	adapter->vkCmdEndConditionalRenderingEXT(command);
}

bool VKCommand::beginQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return false;
	// a render encoder never records a reset of query slots
	return static_cast<VKQuery*>(query)->begin(context, false);
}

void VKCommand::endQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return;
	static_cast<VKQuery*>(query)->end(context, false);
}

} // namespace Velk
