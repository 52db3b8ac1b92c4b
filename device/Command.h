// A short-lived render command encoder: binds a graphics pipeline and its resources and records draws.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/Color.h"
#include "device/EncoderResources.h"
#include "shader/PlatformBase.h"
#include "image/Format.h"
#include "image/Image.h"

namespace Velk {

// Declared only: nothing in this header needs their full definitions.
class Buffer;
class Pipeline;
class Query;
class Sampler;
class Texture;

// the field order of a Vulkan viewport
struct Viewport {
	float x = 0.0f;
	float y = 0.0f;
	float width = 0.0f;
	float height = 0.0f;
	float min_depth = 0.0f;
	// max_depth defaults to 1, so a default Viewport spans the whole 0 to 1 depth range, while
	// width and height start at 0 and must be filled in.
	float max_depth = 1.0f;
};

struct Scissor {
	// The origin is signed and the extent unsigned.
	int32_t x = 0;
	int32_t y = 0;
	uint32_t width = 0;
	uint32_t height = 0;
};

// Abstract: each backend overrides the pure virtual slots, and the non-virtual conveniences near
// the end forward to them; copying is deleted.
class Command : public PlatformBase, public EncoderResources {
public:
	// adapter_index defaults to ~0u when no adapter is given.
	explicit Command(uint32_t adapter_index = ~0u) : adapter_index(adapter_index) { }
	~Command() override { }
	Command(const Command&) = delete;
	Command &operator=(const Command&) = delete;

	Platform getPlatform() const override = 0;

	virtual void setPipeline(Pipeline *pipeline) = 0;
	virtual Pipeline *getPipeline() const = 0;
	virtual void setViewport(uint32_t index, const Viewport &viewport) = 0;
	virtual void setViewports(const Viewport *viewports, uint32_t count) = 0;
	virtual void setScissor(uint32_t index, const Scissor &scissor) = 0;
	virtual void setScissors(const Scissor *scissors, uint32_t count) = 0;

	// vertex and index data
	virtual void *getVertexData(uint32_t index, uint64_t size) = 0;
	virtual void setVertexData(uint32_t index, const void *data, uint64_t size) = 0;
	virtual void setVertexBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0) = 0;
	// offsets may be null, which is what the brace-list overload without offsets passes.
	virtual void setVertexBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) = 0;
	virtual void setVertexOffset(uint32_t index, uint64_t offset, bool relative = false) = 0;
	virtual void *getIndexData(Format format, uint64_t size) = 0;
	virtual void setIndexData(Format format, const void *data, uint64_t size) = 0;
	virtual void setIndexBuffer(Format format, Buffer *buffer, uint64_t offset = 0) = 0;
	// a byte offset, counted in indices at the next indexed draw
	virtual void setIndexOffset(uint64_t offset, bool relative = false) = 0;

	virtual void setBlendColor(const Color &color) = 0;
	virtual void setStencilRef(uint32_t reference) = 0;

	// array draws take the count first; indexed draws take the first index first
	virtual void drawArrays(uint32_t count) = 0;
	virtual void drawArrays(uint32_t count, uint32_t first) = 0;
	virtual void drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances) = 0;
	virtual void drawArraysInstanced(uint32_t count, uint32_t first, uint32_t instances, uint32_t first_instance) = 0;
	virtual void drawArraysIndirect(uint32_t draws, uint64_t stride) = 0;
	virtual void drawArraysIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) = 0;
	virtual void drawElements(uint32_t count) = 0;
	// Every argument here is uint32_t, so swapping first and count against the drawArrays order
	// compiles without complaint and draws the wrong range.
	virtual void drawElements(uint32_t first, uint32_t count) = 0;
	virtual void drawElements(uint32_t first, uint32_t count, int32_t vertex_offset) = 0;
	virtual void drawElementsInstanced(uint32_t first, uint32_t count, uint32_t instances) = 0;
	virtual void drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances) = 0;
	virtual void drawElementsInstanced(uint32_t first, uint32_t count, int32_t vertex_offset, uint32_t instances, uint32_t first_instance) = 0;
	virtual void drawElementsIndirect(uint32_t draws, uint64_t stride) = 0;
	virtual void drawElementsIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) = 0;
	virtual void drawMesh(uint32_t count) = 0;
	virtual void drawMesh(uint32_t count, uint32_t first) = 0;
	virtual void drawMeshIndirect(uint32_t draws, uint64_t stride) = 0;
	virtual void drawMeshIndirect(Buffer *count_buffer, uint64_t count_offset, uint32_t max_draws, uint64_t stride) = 0;

	//
	// ---- conveniences over the slots above (Command.cpp) ----
	//

	void setVertexBuffers(uint32_t index, std::initializer_list<Buffer*> buffers);
	// Offsets pair with buffers by position; only the buffer count is passed on, so the offsets
	// list needs at least as many entries as the buffer list.
	void setVertexBuffers(uint32_t index, std::initializer_list<Buffer*> buffers, std::initializer_list<uint64_t> offsets);
	// Builds a Color from the four floats and calls the virtual slot, so backends override only
	// the Color version.
	void setBlendColor(float r, float g, float b, float a) { setBlendColor(Color(r, g, b, a)); }

protected:
	// Set only by the constructor.
	uint32_t adapter_index;
};

} // namespace Velk
