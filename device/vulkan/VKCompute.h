// The Vulkan compute encoder: notes bindings, batches layout and access changes, and records them at each dispatch.
#pragma once

#include "device/Compute.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKBuffer;
class VKContext;
class VKKernel;
class VKTexture;

class VKCompute : public Compute {
public:
	enum : uint32_t {
		MaxBarriers = 1024,
	};

	// what changed since the last update
	enum : uint32_t {
		FlagBarriers = 0x1,
		FlagSamplers = 0x2,
		FlagTextures = 0x4,
		FlagSurfaces = 0x8,
		FlagUniforms = 0x10,
		FlagStorages = 0x20,
		FlagTexels = 0x40,
		FlagUniformOffsets = 0x80,
		FlagStorageOffsets = 0x100,
	};

	explicit VKCompute(VKContext *context);
	~VKCompute() override;
	VKCompute(const VKCompute &) = delete;
	VKCompute &operator=(const VKCompute &) = delete;

	Platform getPlatform() const override { return Vulkan; }

	using Compute::setSamplers;
	using Compute::setTextures;
	using Compute::setSurfaceTextures;
	using Compute::setUniformBuffers;
	using Compute::setStorageBuffers;
	using Compute::setTexelBuffers;
	using Compute::dispatch;
	using Compute::setBuffer;
	using Compute::copyBuffer;
	using Compute::clearBuffer;
	using Compute::setTexture;
	using Compute::copyTexture;
	using Compute::clearTexture;
	using Compute::barrier;

	void setKernel(Kernel *kernel) override;
	Kernel *getKernel() const override;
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

	void dispatch(uint32_t width, uint32_t height = 1, uint32_t depth = 1) override;
	void dispatchIndirect() override;

	bool setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) override;
	bool copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) override;
	bool clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) override;
	bool setTexture(Texture *texture, const Origin &origin, const Slice &slice, const Image &image, const Slice &image_slice) const override;
	bool copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const override;
	bool clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const override;

	void barrier(Texture **textures, uint32_t count) override;
	void barrier(Buffer **buffers, uint32_t count) override;
	void barrier(Texture *texture) override;
	void barrier(Buffer *buffer) override;

	void beginConditional(Buffer *buffer, uint64_t offset) override;
	void endConditional() override;

	bool beginQuery(Query *query) override;
	void endQuery(Query *query) override;

	// the Vulkan sampler at an index, the road of setSampler
	void set_sampler(uint32_t index, VkSampler sampler);

	// records pending barriers and descriptor changes
	void update_barriers();
	void update();

	uint32_t get_flags() const { return flags; }

private:
	VkCommandBuffer get_command() const;
	void set_texture_view(uint32_t index, VKTexture *texture, const Slice *slice, VkImageLayout layout);
	void set_surface_view(uint32_t index, VKTexture *texture, const Slice *slice);
	VkImageView get_slice_view(VKTexture *texture, const Slice &slice, VkImageView current, bool &changed);
	void *get_buffer_data(uint32_t index, uint64_t size, uint64_t alignment, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
		uint32_t flag, uint32_t offset_flag, const char *message);
	void set_buffer_range(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
		uint32_t flag, uint32_t offset_flag, uint32_t access);
	void set_buffer_offset(uint32_t index, uint64_t offset, bool relative, uint32_t *offsets, uint32_t offset_flag);
	// layout and access requests go into the pending barrier lists
	void request_layout(VKTexture *texture, VkImageLayout layout);
	void request_access(VKBuffer *buffer, uint32_t access);
	VkImageMemoryBarrier *next_image_barrier();
	VkBufferMemoryBarrier *next_buffer_barrier();
	void add_image_barrier(VKTexture *texture);
	void add_buffer_barrier(VKBuffer *buffer);
	bool update_samplers();
	bool update_images();
	bool update_buffers();
	bool update_texels();
	uint32_t get_group_count(uint32_t size, uint32_t group) const;

	VKAdapter *adapter = nullptr;
	VKContext *context = nullptr;
	VkCommandBuffer command = VK_NULL_HANDLE;
	VKKernel *kernel = nullptr;

	uint32_t num_samplers = 0;
	uint32_t sampler_offset = 0;
	uint32_t num_textures = 0;
	uint32_t texture_offset = 0;
	uint32_t num_surfaces = 0;
	uint32_t surface_offset = 0;
	uint32_t num_uniforms = 0;
	uint32_t uniform_offset = 0;
	uint32_t num_storages = 0;
	uint32_t storage_offset = 0;
	uint32_t num_texels = 0;
	uint32_t texel_offset = 0;
	const uint8_t *sampler_arrays = nullptr;
	const uint8_t *texture_arrays = nullptr;
	const uint8_t *surface_arrays = nullptr;

	VkSampler samplers[16] = {};
	VkImageView texture_views[32] = {};
	VkImageLayout texture_layouts[32] = {};
	VkImageView surface_views[16] = {};
	VkBuffer uniform_buffers[16] = {};
	uint32_t uniform_offsets[16] = {};
	uint32_t uniform_sizes[16] = {};
	VkBuffer storage_buffers[16] = {};
	uint32_t storage_offsets[16] = {};
	uint32_t storage_sizes[16] = {};
	VkBufferView texel_views[16] = {};
	VkBuffer indirect_buffer = VK_NULL_HANDLE;
	uint32_t indirect_offset = 0;

	uint32_t flags = 0;
	uint32_t src_access = 0;
	uint32_t dest_access = 0;

	VkDescriptorSet sampler_set = VK_NULL_HANDLE;
	VkDescriptorSet image_set = VK_NULL_HANDLE;
	VkDescriptorSet buffer_set = VK_NULL_HANDLE;
	VkDescriptorSet texel_set = VK_NULL_HANDLE;

	uint32_t num_image_barriers = 0;
	VkImageMemoryBarrier image_barriers[MaxBarriers];
	uint32_t num_buffer_barriers = 0;
	VkBufferMemoryBarrier buffer_barriers[MaxBarriers];
};

} // namespace Velk
