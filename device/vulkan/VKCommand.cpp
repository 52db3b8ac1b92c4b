/*
 * Records graphics work into the context's command buffer: a pipeline is bound, default viewports
 * and scissors are filled in, vertex and index sources are bound, and draws, conditional blocks
 * and queries are recorded. Buffer access requests go to `bindings`; each draw first runs
 * bindings.update() and then has the context flush its render pass, so what must wait is recorded
 * before the pass begins. Indexed draws add index_offset, a byte offset turned into a count of
 * indices by index_shift, which comes from the index format. When the target is flipped, viewport
 * and scissor rectangles are mirrored vertically. The destructor calls update() so that pending
 * state is recorded before the encoder goes away.
 */
#include "device/vulkan/VKCommand.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKPipeline.h"
#include "device/vulkan/VKQuery.h"
#include "device/vulkan/VKTarget.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

namespace {

// An explicit context always wins; the target's own context is used only when none is passed and a
// target is. Both constructors send the base class and init() through this, so the two agree.
VKContext *get_context(VKTarget *target, VKContext *context) {
	return (context == nullptr && target != nullptr) ? target->getContext() : context;
}

} // namespace

// Without a target, flipped stays false and width and height stay 0, so the default viewports that
// setPipeline records have zero size until the caller sets its own.
VKCommand::VKCommand(VKContext *context) : VKEncoder<Command>(context, VK_PIPELINE_BIND_POINT_GRAPHICS, "VKCommand") {
	init(context);
}

// The target's orientation and size are read once here; a later resize of the target is not seen
// by this encoder.
VKCommand::VKCommand(VKTarget *target, VKContext *context) : VKEncoder<Command>(get_context(target, context), VK_PIPELINE_BIND_POINT_GRAPHICS, "VKCommand") {
	init(get_context(target, context));
	if(target != nullptr) {
		flipped = target->isFlipped();
		width = target->getWidth();
		height = target->getHeight();
	}
}

// A null context leaves adapter, command and features null, which is why the methods that record
// test context before using them.
void VKCommand::init(VKContext *c) {
	context = c;
	if(context == nullptr) return;
	adapter = context->getAdapter();
	command = context->getCommand(false);
	features = adapter->getFeatures();
}

// Records whatever barriers and descriptor changes are still pending before the encoder is
// destroyed.
VKCommand::~VKCommand() {
	if(context != nullptr) update();
}

/*
 * pipeline, viewports and scissors
 */
uint32_t VKCommand::get_viewport_count(const VKPipeline *p) const {
	// With multiViewport the count is the larger of color attachments and viewports; without it
	// the count is 1, or 0 when the pipeline has neither. For example, 3 colors and 1 viewport
	// give 3 with multiViewport and 1 without it. The cap of 16 matches the local arrays in
	// setPipeline.
	uint32_t colors = p->getNumColors(), viewports = p->getNumViewports();
	uint32_t ret = 1;
	if(features->multiViewport) ret = (colors > viewports) ? colors : viewports;
	else if(colors == 0 && viewports == 0) ret = 0;
	return (ret < 16) ? ret : 16;
}

void VKCommand::setPipeline(Pipeline *p) {
	// Setting the same pipeline again records nothing: no rebind and no new defaults.
	if(p == pipeline) return;
	pipeline = static_cast<VKPipeline*>(p);
	if(pipeline == nullptr || context == nullptr) return;
	// Barriers requested under the previous pipeline are recorded before anything for the new one.
	bindings.update_barriers();
	// A pipeline that was never created still becomes the current pipeline but is not bound;
	// prepare_draw then refuses to draw with it.
	if(pipeline->isCreated()) adapter->vkCmdBindPipeline(command, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline->getPipeline());

	// defaults once per encoder and index, so that viewports the caller set survive pipeline changes
	uint32_t count = get_viewport_count(pipeline);
	// default_viewports counts the leading indices that already got defaults, so only new indices
	// are filled. A first pipeline needing 1 sets index 0; a later one needing 4 sets indices 1 to
	// 3 and leaves index 0 as the caller may have changed it.
	if(default_viewports < count) {
		VkViewport viewports[16];
		// Each default covers the whole target with the depth range 0 to 1.
		for(uint32_t i = default_viewports; i < count; i++) viewports[i] = { 0.0f, 0.0f, (float)width, (float)height, 0.0f, 1.0f };
		adapter->vkCmdSetViewport(command, default_viewports, count - default_viewports, viewports + default_viewports);
		default_viewports = count;
	}
	// Default scissors are only recorded for pipelines that enable the scissor test. The 65535
	// extent leaves the whole target unclipped.
	if(pipeline->getScissorTest() && default_scissors < count) {
		VkRect2D scissors[16];
		for(uint32_t i = default_scissors; i < count; i++) scissors[i] = { { 0, 0 }, { 65535, 65535 } };
		adapter->vkCmdSetScissor(command, default_scissors, count - default_scissors, scissors + default_scissors);
		default_scissors = count;
	}

	// The layout is handed over together with whether the pipeline was created, so bindings can
	// tell a usable layout from an empty one.
	bindings.set_layout(VKBindings::Layout::of(pipeline), pipeline->isCreated());
}

Pipeline *VKCommand::getPipeline() const {
	return pipeline;
}

VkViewport VKCommand::get_viewport(const Viewport &v) const {
	VkViewport ret = { v.x, v.y, v.width, v.height, v.min_depth, v.max_depth };
	// A flipped target measures y from the other edge: with height 600, y 10 and height 100 the
	// viewport starts at 600 - 10 - 100 = 490. A height of 0 turns the flip off.
	if(flipped && height != 0) ret.y = (float)height - v.y - v.height;
	return ret;
}

VkRect2D VKCommand::get_scissor(const Scissor &s) const {
	VkRect2D ret = { { s.x, s.y }, { s.width, s.height } };
	if(flipped && height != 0) {
		// The same mirroring as get_viewport, done in signed arithmetic and clamped at 0. With
		// height 600, y 550 and height 100 the result is -50, which becomes 0.
		int32_t y = (int32_t)height - s.y - (int32_t)s.height;
		ret.offset.y = (y > 0) ? y : 0;
	}
	return ret;
}

void VKCommand::setViewport(uint32_t index, const Viewport &viewport) {
	// Without multiViewport any index other than 0 is dropped silently.
	if(context == nullptr || (index != 0 && !features->multiViewport)) return;
	VkViewport v = get_viewport(viewport);
	adapter->vkCmdSetViewport(command, index, 1, &v);
}

void VKCommand::setViewports(const Viewport *viewports, uint32_t count) {
	if(context == nullptr || viewports == nullptr || count == 0) return;
	// Without multiViewport only the first viewport is kept. Otherwise at most 16 fit the local
	// list, and any beyond that are ignored.
	if(!features->multiViewport) count = 1;
	VkViewport list[16];
	if(count > 16) count = 16;
	for(uint32_t i = 0; i < count; i++) list[i] = get_viewport(viewports[i]);
	adapter->vkCmdSetViewport(command, 0, count, list);
}

// Same rules as setViewport: only index 0 is accepted unless multiViewport is supported.
void VKCommand::setScissor(uint32_t index, const Scissor &scissor) {
	if(context == nullptr || (index != 0 && !features->multiViewport)) return;
	VkRect2D s = get_scissor(scissor);
	adapter->vkCmdSetScissor(command, index, 1, &s);
}

void VKCommand::setScissors(const Scissor *scissors, uint32_t count) {
	if(context == nullptr || scissors == nullptr || count == 0) return;
	// Only the first scissor is kept without multiViewport, and at most 16 otherwise.
	if(!features->multiViewport) count = 1;
	VkRect2D list[16];
	if(count > 16) count = 16;
	for(uint32_t i = 0; i < count; i++) list[i] = get_scissor(scissors[i]);
	adapter->vkCmdSetScissor(command, 0, count, list);
}

/*
 * vertex and index data
 */
void *VKCommand::getVertexData(uint32_t index, uint64_t size) {
	// The space comes from the context's upload buffer. The caller writes the vertices through the
	// returned pointer, while the bind is recorded right away.
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer(32, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::getVertexData(): can't get upload buffer\n");
		return nullptr;
	}
	// The handle and offset are stored so setVertexOffset can rebind the slot later; index must
	// stay below 16, the size of both arrays.
	vertex_buffers[index] = ptr.buffer;
	vertex_offsets[index] = ptr.offset;
	adapter->vkCmdBindVertexBuffers(command, index, 1, &vertex_buffers[index], &vertex_offsets[index]);
	return ptr.data;
}

void VKCommand::setVertexData(uint32_t index, const void *data, uint64_t size) {
	void *dest = getVertexData(index, size);
	// With null data the space is still taken and bound, but its contents are left as they were.
	if(dest != nullptr && data != nullptr) memcpy(dest, data, size);
}

void VKCommand::setVertexBuffer(uint32_t index, Buffer *buffer, uint64_t offset) {
	// A null buffer only clears the stored handle and records no unbind. A later setVertexOffset
	// on that slot then records nothing.
	if(buffer == nullptr) {
		vertex_buffers[index] = VK_NULL_HANDLE;
		return;
	}
	if(context == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	// If bindings refuses the access request, the slot keeps its old buffer and nothing is bound.
	if(!bindings.request_access(vk_buffer, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT)) return;
	vertex_buffers[index] = vk_buffer->getBuffer();
	vertex_offsets[index] = offset;
	adapter->vkCmdBindVertexBuffers(command, index, 1, &vertex_buffers[index], &vertex_offsets[index]);
}

void VKCommand::setVertexBuffers(uint32_t index, Buffer **list, uint32_t count, const uint64_t *offsets) {
	if(list == nullptr || count == 0 || context == nullptr) return;
	for(uint32_t i = 0; i < count; i++) {
		VKBuffer *vk_buffer = static_cast<VKBuffer*>(list[i]);
		// A null or refused entry keeps the handle and offset already stored in its slot.
		if(vk_buffer == nullptr || !bindings.request_access(vk_buffer, VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT)) continue;
		vertex_buffers[index + i] = vk_buffer->getBuffer();
		vertex_offsets[index + i] = (offsets != nullptr) ? offsets[i] : 0;
	}
	// A single bind covers all count slots starting at index, skipped ones included. With null
	// offsets every buffer is bound from offset 0.
	adapter->vkCmdBindVertexBuffers(command, index, count, &vertex_buffers[index], &vertex_offsets[index]);
}

void VKCommand::setVertexOffset(uint32_t index, uint64_t offset, bool relative) {
	// A relative offset adds to the stored one, so 256 after 1024 gives 1280. The rebind happens
	// only when the slot holds a buffer.
	vertex_offsets[index] = relative ? vertex_offsets[index] + offset : offset;
	if(context != nullptr && vertex_buffers[index] != VK_NULL_HANDLE) {
		adapter->vkCmdBindVertexBuffers(command, index, 1, &vertex_buffers[index], &vertex_offsets[index]);
	}
}

// Any other format leaves index_shift as it was.
void VKCommand::set_index_type(Format format) {
	if(format == FormatRu16) index_shift = 1;
	else if(format == FormatRu32) index_shift = 2;
}

// Indices go into upload space. index_offset is reset to 0 because the data starts exactly at the
// bound offset.
void *VKCommand::getIndexData(Format format, uint64_t size) {
	VK::BufferPtr ptr = (context != nullptr) ? context->getUploadBuffer(32, size) : VK::BufferPtr();
	if(ptr.buffer == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKCommand::getIndexData(): can't get upload buffer\n");
		return nullptr;
	}
	set_index_type(format);
	// Every format other than FormatRu32 is bound as 16-bit indices.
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
	if(!bindings.request_access(vk_buffer, VK_ACCESS_INDEX_READ_BIT)) return;
	// The shift must be set before the offset below is converted.
	set_index_type(format);
	// The buffer is bound at byte 0, and the caller's offset is carried in index_offset instead.
	// For example, offset 64 with FormatRu16 gives 32 indices.
	adapter->vkCmdBindIndexBuffer(command, vk_buffer->getBuffer(), 0, (format == FormatRu32) ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
	// the byte offset counted in indices, added to the first index of every indexed draw
	index_offset = (uint32_t)(offset >> index_shift);
}

void VKCommand::setIndexOffset(uint64_t offset, bool relative) {
	// Uses the shift of the last index format set. With 32-bit indices an offset of 16 bytes is 4
	// indices, and relative mode adds it to the current index_offset.
	uint32_t indices = (uint32_t)(offset >> index_shift);
	index_offset = relative ? index_offset + indices : indices;
}

/*
 * blend constants and stencil reference
 */
void VKCommand::setBlendColor(const Color &color) {
	if(context == nullptr) return;
	const float constants[4] = { color.r, color.g, color.b, color.a };
	// The four color channels are passed in r, g, b, a order as the blend constants.
	adapter->vkCmdSetBlendConstants(command, constants);
}

void VKCommand::setStencilRef(uint32_t reference) {
	if(context == nullptr) return;
	// Front and back faces share a single reference value.
	adapter->vkCmdSetStencilReference(command, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
}

/*
 * draws: nothing is recorded without a created pipeline
 */
bool VKCommand::prepare_draw() {
	// The order matters: bindings.update() runs before the render pass is flushed. Both happen
	// even when the pipeline turns out to be unusable and false is returned.
	if(context == nullptr) return false;
	bindings.update();
	context->flushRenderPass();
	return pipeline != nullptr && pipeline->isCreated();
}

// Returns a null handle when the buffer is absent or its access is refused; the caller then
// records no draw.
VkBuffer VKCommand::get_count_buffer(Buffer *buffer) {
	// the count is read like the indirect arguments; its barrier goes out with the update
	if(buffer == nullptr || context == nullptr) return VK_NULL_HANDLE;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	if(!bindings.request_access(vk_buffer, VK_ACCESS_INDIRECT_COMMAND_READ_BIT)) return VK_NULL_HANDLE;
	return vk_buffer->getBuffer();
}

void VKCommand::drawArrays(uint32_t count) {
	// One instance, starting at vertex 0 and instance 0.
	if(prepare_draw()) adapter->vkCmdDraw(command, count, 1, 0, 0);
}

void VKCommand::drawArrays(uint32_t count, uint32_t first) {
	if(prepare_draw()) adapter->vkCmdDraw(command, count, 1, first, 0);
}

void VKCommand::drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances) {
	if(prepare_draw()) adapter->vkCmdDraw(command, count, instances, first, 0);
}

void VKCommand::drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances, uint32_t first_instance) {
	if(prepare_draw()) adapter->vkCmdDraw(command, count, instances, first, first_instance);
}

void VKCommand::drawArraysIndirect(uint32_t draws, uint64_t stride) {
	// The indirect arguments buffer and its offset come from bindings; with none set, nothing is
	// recorded.
	if(!prepare_draw() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	// The stride is narrowed to 32 bits, as the Vulkan call requires.
	adapter->vkCmdDrawIndirect(command, bindings.get_indirect_buffer(), bindings.get_indirect_offset(), draws, (uint32_t)stride);
}

void VKCommand::drawArraysIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) {
	// The count buffer is requested before prepare_draw, so its barrier goes out in that same
	// update.
	VkBuffer buffer = get_count_buffer(count_buffer);
	if(buffer == VK_NULL_HANDLE || !prepare_draw() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	VkBuffer indirect = bindings.get_indirect_buffer();
	uint32_t offset = bindings.get_indirect_offset();
	// The KHR entry point is preferred and the AMD one is the fallback. With neither, the draw is
	// silently dropped, even though prepare_draw has already run.
	if(adapter->KHR_draw_indirect_count && adapter->vkCmdDrawIndirectCountKHR != nullptr) {
		adapter->vkCmdDrawIndirectCountKHR(command, indirect, offset, buffer, count_offset, max_draws, (uint32_t)stride);
	} else if(adapter->AMD_draw_indirect_count && adapter->vkCmdDrawIndirectCountAMD != nullptr) {
		adapter->vkCmdDrawIndirectCountAMD(command, indirect, offset, buffer, count_offset, max_draws, (uint32_t)stride);
	}
}

void VKCommand::drawElements(uint32_t count) {
	// Starts at index_offset, so an offset given to setIndexBuffer or setIndexOffset shifts every
	// indexed draw.
	if(prepare_draw()) adapter->vkCmdDrawIndexed(command, count, 1, index_offset, 0, 0);
}

void VKCommand::drawElements(uint32_t first, uint32_t count) {
	// first counts from index_offset: with index_offset 32 and first 6, drawing starts at index
	// 38.
	if(prepare_draw()) adapter->vkCmdDrawIndexed(command, count, 1, index_offset + first, 0, 0);
}

void VKCommand::drawElements(uint32_t first, uint32_t count, int32_t vertex_offset) {
	// vertex_offset is added to each fetched index before vertices are read, and it may be
	// negative.
	if(prepare_draw()) adapter->vkCmdDrawIndexed(command, count, 1, index_offset + first, vertex_offset, 0);
}

void VKCommand::drawElementsInstanced(uint32_t first, uint32_t count, uint32_t instances) {
	if(prepare_draw()) adapter->vkCmdDrawIndexed(command, count, instances, index_offset + first, 0, 0);
}

void VKCommand::drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances) {
	if(prepare_draw()) adapter->vkCmdDrawIndexed(command, count, instances, index_offset + first, vertex_offset, 0);
}

void VKCommand::drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances, uint32_t first_instance) {
	if(prepare_draw()) adapter->vkCmdDrawIndexed(command, count, instances, index_offset + first, vertex_offset, first_instance);
}

void VKCommand::drawElementsIndirect(uint32_t draws, uint64_t stride) {
	if(!prepare_draw() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	adapter->vkCmdDrawIndexedIndirect(command, bindings.get_indirect_buffer(), bindings.get_indirect_offset(), draws, (uint32_t)stride);
}

void VKCommand::drawElementsIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) {
	// Same sequence as drawArraysIndirect with a count: the count buffer first, then prepare_draw,
	// then KHR before AMD.
	VkBuffer buffer = get_count_buffer(count_buffer);
	if(buffer == VK_NULL_HANDLE || !prepare_draw() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	VkBuffer indirect = bindings.get_indirect_buffer();
	uint32_t offset = bindings.get_indirect_offset();
	if(adapter->KHR_draw_indirect_count && adapter->vkCmdDrawIndexedIndirectCountKHR != nullptr) {
		adapter->vkCmdDrawIndexedIndirectCountKHR(command, indirect, offset, buffer, count_offset, max_draws, (uint32_t)stride);
	} else if(adapter->AMD_draw_indirect_count && adapter->vkCmdDrawIndexedIndirectCountAMD != nullptr) {
		adapter->vkCmdDrawIndexedIndirectCountAMD(command, indirect, offset, buffer, count_offset, max_draws, (uint32_t)stride);
	}
}

void VKCommand::drawMesh(uint32_t count) {
	// Mesh draws need the NV mesh shader extension and its loaded entry point; without them
	// nothing is drawn, though prepare_draw has already run.
	if(prepare_draw() && adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksNV != nullptr) adapter->vkCmdDrawMeshTasksNV(command, count, 0);
}

void VKCommand::drawMesh(uint32_t count, uint32_t first) {
	if(prepare_draw() && adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksNV != nullptr) adapter->vkCmdDrawMeshTasksNV(command, count, first);
}

void VKCommand::drawMeshIndirect(uint32_t draws, uint64_t stride) {
	if(!prepare_draw() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	if(adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksIndirectNV != nullptr) {
		// The indirect arguments come from bindings, as for the other indirect draws.
		adapter->vkCmdDrawMeshTasksIndirectNV(command, bindings.get_indirect_buffer(), bindings.get_indirect_offset(), draws, (uint32_t)stride);
	}
}

void VKCommand::drawMeshIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) {
	VkBuffer buffer = get_count_buffer(count_buffer);
	if(buffer == VK_NULL_HANDLE || !prepare_draw() || bindings.get_indirect_buffer() == VK_NULL_HANDLE) return;
	if(adapter->NV_mesh_shader && adapter->vkCmdDrawMeshTasksIndirectCountNV != nullptr) {
		// With a count buffer, draws stop at max_draws or at the value read from the count buffer,
		// whichever is lower.
		adapter->vkCmdDrawMeshTasksIndirectCountNV(command, bindings.get_indirect_buffer(), bindings.get_indirect_offset(), buffer, count_offset, max_draws, (uint32_t)stride);
	}
}

/*
 * conditional rendering and queries: begun inside the target's render pass, which is begun first
 */
void VKCommand::beginConditional(Buffer *buffer, uint64_t offset) {
	// Needs the conditional rendering extension with its entry point loaded; otherwise the call
	// does nothing.
	if(buffer == nullptr || context == nullptr || !adapter->EXT_conditional_rendering || adapter->vkCmdBeginConditionalRenderingEXT == nullptr) return;
	VKBuffer *vk_buffer = static_cast<VKBuffer*>(buffer);
	if(!bindings.request_access(vk_buffer, VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT)) return;
	// The same update-then-flush order as prepare_draw, but no pipeline is needed, so a
	// conditional block can open before the first pipeline is set.
	bindings.update();
	context->flushRenderPass();
	VkConditionalRenderingBeginInfoEXT info = {};
	info.sType = VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT;
	info.buffer = vk_buffer->getBuffer();
	info.offset = offset;
	adapter->vkCmdBeginConditionalRenderingEXT(command, &info);
}

void VKCommand::endConditional() {
	// Records the end whenever the extension is there, without tracking whether a begin was
	// recorded.
	if(context == nullptr || !adapter->EXT_conditional_rendering || adapter->vkCmdEndConditionalRenderingEXT == nullptr) return;
	adapter->vkCmdEndConditionalRenderingEXT(command);
}

bool VKCommand::beginQuery(Query *query) {
	// Only queries made for the Vulkan platform are accepted; any other query returns false.
	if(query == nullptr || query->getPlatform() != Vulkan || context == nullptr) return false;
	// Only barriers are recorded here, not descriptor sets, before the render pass is flushed.
	bindings.update_barriers();
	context->flushRenderPass();
	// a render encoder never records a reset of query slots
	return static_cast<VKQuery*>(query)->begin(context, false);
}

void VKCommand::endQuery(Query *query) {
	if(query == nullptr || query->getPlatform() != Vulkan) return;
	// Ends the query with the same no-reset flag used at begin.
	static_cast<VKQuery*>(query)->end(context, false);
}

} // namespace Velk
