// What the compute and the render encoder do alike: the binding of samplers, textures, surfaces, uniform, storage,
// texel and indirect buffers, kept in one VKBindings at the encoder's bind point.
#pragma once

#include "device/vulkan/VKBindings.h"
#include "shader/PlatformBase.h"

namespace Velk {

class Buffer;
class Sampler;
class Texture;

// Interface: Compute or Command, which take these slots from EncoderResources.
template <class Interface> class VKEncoder : public Interface, public VKBindingFlags {
public:
	VKEncoder(VKContext *context, VkPipelineBindPoint bind_point, const char *name);
	VKEncoder(const VKEncoder &) = delete;
	VKEncoder &operator=(const VKEncoder &) = delete;

	PlatformBase::Platform getPlatform() const override { return PlatformBase::Vulkan; }

	// the list forms beside the array forms below, and the compute encoder's transfers beside its texture slots
	using Interface::setTexture;
	using Interface::setSamplers;
	using Interface::setTextures;
	using Interface::setSurfaceTextures;
	using Interface::setUniformBuffers;
	using Interface::setStorageBuffers;
	using Interface::setTexelBuffers;

	void setSampler(uint32_t index, Sampler *sampler) override;
	void setSamplers(uint32_t index, Sampler **samplers, uint32_t count) override;
	void setTexture(uint32_t index, Texture *texture) override;
	void setTexture(uint32_t index, Texture *texture, const Slice &slice) override;
	void setTextures(uint32_t index, Texture **textures, uint32_t count) override;
	void setSurfaceTexture(uint32_t index, Texture *texture) override;
	void setSurfaceTexture(uint32_t index, Texture *texture, const Slice &slice) override;
	void setSurfaceTextures(uint32_t index, Texture **textures, uint32_t count) override;
	void *getUniformData(uint32_t index, uint64_t size) override;
	void setUniformData(uint32_t index, const void *data, uint64_t size) override;
	void setUniformBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0, uint64_t size = 0) override;
	void setUniformBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) override;
	void setUniformOffset(uint32_t index, uint64_t offset, bool relative = false) override;
	void *getStorageData(uint32_t index, uint64_t size) override;
	void setStorageData(uint32_t index, const void *data, uint64_t size) override;
	void setStorageBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0, uint64_t size = 0) override;
	void setStorageBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) override;
	void setStorageOffset(uint32_t index, uint64_t offset, bool relative = false) override;
	void setTexelBuffer(uint32_t index, Buffer *buffer) override;
	void setTexelBuffers(uint32_t index, Buffer **buffers, uint32_t count) override;
	void *getIndirectData(uint64_t size) override;
	void setIndirectData(const void *data, uint64_t size) override;
	void setIndirectBuffer(Buffer *buffer, uint64_t offset = 0) override;
	void setIndirectOffset(uint64_t offset, bool relative = false) override;

	// the Vulkan sampler at an index, the road of setSampler
	void set_sampler(uint32_t index, VkSampler sampler) { bindings.set_sampler(index, sampler); }

	// records pending barriers and descriptor changes
	void update_barriers() { bindings.update_barriers(); }
	void update() { bindings.update(); }
	uint32_t get_flags() const { return bindings.get_flags(); }

protected:
	// the texture's layout in a descriptor, and whether it must be asked for
	VkImageLayout get_texture_layout(VKTexture *texture, bool slice, bool &request) const;

	VKBindings bindings;
};

} // namespace Velk
