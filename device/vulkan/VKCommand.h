// The Vulkan render encoder: binds a pipeline and its resources, batches layout and access changes, records draws.
#pragma once

#include "device/Command.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKBuffer;
class VKContext;
class VKPipeline;
class VKTarget;
class VKTexture;

class VKCommand : public Command {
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

	explicit VKCommand(VKContext *context);
	VKCommand(VKTarget *target, VKContext *context);
	~VKCommand() override;
	VKCommand(const VKCommand &) = delete;
	VKCommand &operator=(const VKCommand &) = delete;

	Platform getPlatform() const override { return Vulkan; }

	using Command::setSamplers;
	using Command::setTextures;
	using Command::setSurfaceTextures;
	using Command::setUniformBuffers;
	using Command::setStorageBuffers;
	using Command::setTexelBuffers;
	using Command::setVertexBuffers;
	using Command::setBlendColor;

	void setPipeline(Pipeline *pipeline) override;
	Pipeline *getPipeline() const override;
	void setViewport(uint32_t index, const Viewport &viewport) override;
	void setViewports(const Viewport *viewports, uint32_t count) override;
	void setScissor(uint32_t index, const Scissor &scissor) override;
	void setScissors(const Scissor *scissors, uint32_t count) override;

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

	void *getVertexData(uint32_t index, uint64_t size) override;
	void setVertexData(uint32_t index, const void *data, uint64_t size) override;
	void setVertexBuffer(uint32_t index, Buffer *buffer, uint64_t offset = 0) override;
	void setVertexBuffers(uint32_t index, Buffer **buffers, uint32_t count, const uint64_t *offsets = nullptr) override;
	void setVertexOffset(uint32_t index, uint64_t offset, bool relative = false) override;
	void *getIndexData(Format format, uint64_t size) override;
	void setIndexData(Format format, const void *data, uint64_t size) override;
	void setIndexBuffer(Format format, Buffer *buffer, uint64_t offset = 0) override;
	void setIndexOffset(uint64_t offset, bool relative = false) override;

	void *getIndirectData(uint64_t size) override;
	void setIndirectData(const void *data, uint64_t size) override;
	void setIndirectBuffer(Buffer *buffer, uint64_t offset = 0) override;
	void setIndirectOffset(uint64_t offset, bool relative = false) override;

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

	// records pending barriers and descriptor changes
	void update_barriers();
	void update();

	uint32_t get_flags() const { return flags; }
	uint32_t get_index_offset() const { return index_offset; }
	bool isFlipped() const { return flipped; }

private:
	void init(VKContext *context);
	uint32_t get_viewport_count(const VKPipeline *pipeline) const;
	VkViewport get_viewport(const Viewport &viewport) const;
	VkRect2D get_scissor(const Scissor &scissor) const;
	void set_texture_view(uint32_t index, VKTexture *texture, const Slice *slice);
	void set_surface_view(uint32_t index, VKTexture *texture, const Slice *slice);
	VkImageView get_slice_view(VKTexture *texture, const Slice &slice, VkImageView current, bool &changed);
	void *get_buffer_data(uint32_t index, uint64_t size, uint64_t alignment, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
		uint32_t flag, uint32_t offset_flag, const char *message);
	void set_buffer_range(uint32_t index, Buffer *buffer, uint64_t offset, uint64_t size, VkBuffer *buffers, uint32_t *offsets, uint32_t *sizes,
		uint32_t flag, uint32_t offset_flag, uint32_t access);
	void set_buffer_offset(uint32_t index, uint64_t offset, bool relative, uint32_t *offsets, uint32_t offset_flag);
	void set_index_type(Format format);
	void request_layout(VKTexture *texture, VkImageLayout layout);
	void request_access(VKBuffer *buffer, uint32_t access);
	bool update_samplers();
	bool update_images();
	bool update_buffers();
	bool update_texels();
	void prepare_draw() { if(flags != 0) update(); }

	VKAdapter *adapter = nullptr;
	VKContext *context = nullptr;
	VkCommandBuffer command = VK_NULL_HANDLE;
	const VkPhysicalDeviceFeatures *features = nullptr;
	bool flipped = false;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t default_viewports = 0;
	uint32_t default_scissors = 0;
	VKPipeline *pipeline = nullptr;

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
	VkBuffer vertex_buffers[16] = {};
	uint64_t vertex_offsets[16] = {};
	uint32_t index_offset = 0;
	uint32_t index_shift = 0;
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
