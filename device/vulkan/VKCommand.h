// The Vulkan render encoder: binds a pipeline and its resources, batches layout and access changes, records draws.
#pragma once

#include "device/Command.h"
#include "device/vulkan/VK.h"
#include "device/vulkan/VKEncoder.h"

namespace Velk {

class VKAdapter;
class VKBuffer;
class VKContext;
class VKPipeline;
class VKTarget;
class VKTexture;

// Holds the viewport, vertex and index state of one render encoder. Barrier and descriptor
// batching is reached through bindings, and the base class is constructed with the graphics bind
// point.
class VKCommand : public VKEncoder<Command> {
public:
	explicit VKCommand(VKContext *context);
	// The target supplies the context when context is null, and always supplies orientation and
	// size when given.
	VKCommand(VKTarget *target, VKContext *context);
	// Records pending state before destruction when a context exists.
	~VKCommand() override;

	using Command::setVertexBuffers;
	using Command::setBlendColor;

	void setPipeline(Pipeline *pipeline) override;
	Pipeline *getPipeline() const override;
	void setViewport(uint32_t index, const Viewport &viewport) override;
	void setViewports(const Viewport *viewports, uint32_t count) override;
	void setScissor(uint32_t index, const Scissor &scissor) override;
	void setScissors(const Scissor *scissors, uint32_t count) override;

	void *getVertexData(uint32_t index, uint64_t size) override;
	void setVertexData(uint32_t index, const void *data, uint64_t size) override;
	void setVertexBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0) override;
	void setVertexBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) override;
	void setVertexOffset(uint32_t index, uint64_t offset, bool relative = false) override;
	void *getIndexData(Format format, uint64_t size) override;
	void setIndexData(Format format, const void *data, uint64_t size) override;
	void setIndexBuffer(Format format, Buffer *buffer, uint64_t offset = 0) override;
	void setIndexOffset(uint64_t offset, bool relative = false) override;

	void setBlendColor(const Color &color) override;
	void setStencilRef(uint32_t reference) override;

	void drawArrays(uint32_t count) override;
	void drawArrays(uint32_t count, uint32_t first) override;
	void drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances) override;
	void drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances, uint32_t first_instance) override;
	void drawArraysIndirect(uint32_t draws, uint64_t stride) override;
	void drawArraysIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) override;
	void drawElements(uint32_t count) override;
	void drawElements(uint32_t first, uint32_t count) override;
	void drawElements(uint32_t first, uint32_t count, int32_t vertex_offset) override;
	void drawElementsInstanced(uint32_t first, uint32_t count, uint32_t instances) override;
	void drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances) override;
	void drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances, uint32_t first_instance) override;
	void drawElementsIndirect(uint32_t draws, uint64_t stride) override;
	void drawElementsIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) override;
	void drawMesh(uint32_t count) override;
	void drawMesh(uint32_t count, uint32_t first) override;
	void drawMeshIndirect(uint32_t draws, uint64_t stride) override;
	void drawMeshIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) override;

	void beginConditional(Buffer *buffer, uint64_t offset) override;
	void endConditional() override;

	bool beginQuery(Query *query) override;
	void endQuery(Query *query) override;

	// Returns the offset in indices, not bytes.
	uint32_t get_index_offset() const { return index_offset; }
	bool isFlipped() const { return flipped; }

private:
	void init(VKContext *context);
	// At most 16, the size of the viewport and scissor arrays.
	uint32_t get_viewport_count(const VKPipeline *pipeline) const;
	VkViewport get_viewport(const Viewport &viewport) const;
	VkRect2D get_scissor(const Scissor &scissor) const;
	void set_index_type(Format format);
	// records what waits and begins the target's render pass; false when nothing can be drawn
	bool prepare_draw();
	// Requests indirect-read access for a draw count buffer; returns a null handle when there is
	// none or the access is refused.
	VkBuffer get_count_buffer(Buffer *buffer);

	// adapter, context, command and features stay null unless init() received a context.
	VKAdapter *adapter = nullptr;
	VKContext *context = nullptr;
	VkCommandBuffer command = VK_NULL_HANDLE;
	const VkPhysicalDeviceFeatures *features = nullptr;
	// flipped, width and height are copied from the target at construction. A flip only applies
	// while height is not 0.
	bool flipped = false;
	uint32_t width = 0;
	uint32_t height = 0;
	// Leading viewport indices already given full-target defaults; the value only grows, so a
	// caller's viewports survive later pipelines.
	uint32_t default_viewports = 0;
	// The same count for scissors, which only grows while scissor-testing pipelines are set.
	uint32_t default_scissors = 0;
	VKPipeline *pipeline = nullptr;

	// One slot per vertex binding, up to 16. Handles and offsets are kept so a single slot can be
	// rebound with a new offset.
	VkBuffer vertex_buffers[16] = {};
	uint64_t vertex_offsets[16] = {};
	// Counted in indices and added to the first index of every indexed draw.
	uint32_t index_offset = 0;
	// The index size as a power of two: 1 for 16-bit, 2 for 32-bit, and 0 until a format is set,
	// in which case byte offsets pass through unconverted.
	uint32_t index_shift = 0;
};

} // namespace Velk
