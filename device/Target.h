// Where a render pass draws: up to eight colour textures and a depth texture with slices, operations and clear values.
#pragma once

#include <cstdint>

#include "core/Color.h"
#include "shader/PlatformBase.h"
#include "image/Format.h"
#include "image/Image.h"

namespace Velk {

class Fence;
class Surface;
class Texture;

class Target : public PlatformBase {
public:
	enum : uint32_t { MaxColors = 8 };

	typedef uint32_t Operation;
	enum : uint32_t {
		OperationNone = 0,
		OperationLoad = 1u << 0,
		OperationClear = 1u << 1,
		OperationStore = 1u << 3,
		OperationResolve = 1u << 4,		// the colour texture is resolved into its resolve texture at end
	};

	explicit Target(uint32_t adapter_index) : adapter_index(adapter_index) { }
	// a target that draws into a presentation surface, whose size, formats and samples it reports
	explicit Target(const Surface *surface);
	~Target() override { }
	Target(const Target&) = delete;
	Target &operator=(const Target&) = delete;

	Platform getPlatform() const override = 0;
	virtual bool begin(Fence *fence = nullptr) = 0;
	virtual void end(Fence *fence = nullptr) = 0;
	virtual bool isEnabled() const = 0;
	virtual Format getColorFormat(uint32_t index) const;
	virtual Format getDepthFormat() const;
	virtual uint32_t getMultisample() const;
	virtual bool hasMultisample() const;
	virtual bool isFlipped() const { return false; }

	uint32_t getAdapterIndex() const { return adapter_index; }
	const Surface *getSurface() const { return surface; }

	void setClearColor(const Color &color) { clear_color = color; }
	void setClearColor(float r, float g, float b, float a) { clear_color = Color(r, g, b, a); }
	void setClearDepth(float depth, uint32_t stencil = 0) { clear_depth = depth; clear_stencil = (uint8_t)stencil; }
	const Color &getClearColor() const { return clear_color; }
	float getClearDepth() const { return clear_depth; }
	uint32_t getClearStencil() const { return clear_stencil; }

	// a change drops what the backend built from the attachments; the textures are never owned
	void setColorTexture(uint32_t index, Texture *texture, Operation operation, const Slice &slice = Slice());
	void setColorTexture(Texture *texture, Operation operation, const Slice &slice = Slice()) { setColorTexture(0, texture, operation, slice); }
	void setColorResolve(uint32_t index, Texture *texture, const Slice &slice = Slice());
	void setColorResolve(Texture *texture, const Slice &slice = Slice()) { setColorResolve(0, texture, slice); }
	void setDepthTexture(Texture *texture, Operation operation, const Slice &slice = Slice());
	void setDepthResolve(Texture *texture, const Slice &slice = Slice());

	uint32_t getNumColors() const { return num_colors; }
	Operation getColorOperation(uint32_t index) const { return colors[index].operation; }
	Texture *getColorTexture(uint32_t index) const { return colors[index].texture; }
	Texture *getColorResolve(uint32_t index) const { return colors[index].resolve; }
	const Slice &getColorSlice(uint32_t index) const { return colors[index].slice; }
	const Slice &getColorResolveSlice(uint32_t index) const { return colors[index].resolve_slice; }
	Operation getDepthOperation() const { return depth_operation; }
	Texture *getDepthTexture() const { return depth_texture; }
	Texture *getDepthResolve() const { return depth_resolve; }
	const Slice &getDepthSlice() const { return depth_slice; }

	// the surface's size; else the smallest of the attached textures at their slices' levels, 0 when none is attached
	uint32_t getWidth() const;
	uint32_t getHeight() const;
	uint32_t getDepth() const;
	uint32_t getFaces() const;
	uint32_t getLayers() const;
	uint32_t getMipmaps() const;

protected:
	// the hook that drops whatever the backend built from the attachments
	virtual void clear_target() { }

	// the texture that decides the sample count: the first attached colour texture, else the depth texture
	const Texture *get_sample_texture() const;
	uint32_t get_smallest(uint32_t (*size)(const Texture *texture, const Slice &slice)) const;

	struct ColorSlot {
		Operation operation = OperationNone;
		Texture *texture = nullptr;
		Texture *resolve = nullptr;
		Slice slice;
		Slice resolve_slice;
	};

	uint32_t adapter_index;
	const Surface *surface = nullptr;
	Color clear_color = Color::zero;
	uint32_t num_colors = 0;
	ColorSlot colors[MaxColors];
	float clear_depth = 1.0f;
	uint8_t clear_stencil = 0;
	Operation depth_operation = OperationNone;
	Texture *depth_texture = nullptr;
	Texture *depth_resolve = nullptr;
	Slice depth_slice;
	Slice depth_resolve_slice;
};

} // namespace Velk
