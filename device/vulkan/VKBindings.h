// The resource state both encoders share: what is bound at each index of each kind, the layout and access changes
// that wait for the next dispatch or draw, and the descriptor sets that record them at the encoder's bind point.
#pragma once

#include "device/vulkan/VK.h"

namespace Velk {

struct Slice;
class VKAdapter;
class VKBuffer;
class VKContext;
class VKTexture;

// What changed since the last update; the encoders show these as their own.
struct VKBindingFlags {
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
		FlagKinds = 0x7f,
	};
	enum : uint32_t {
		MaxBarriers = 1024,
	};
};

class VKBindings : public VKBindingFlags {
public:
	// the descriptor sets of a kernel or pipeline, in the order of its pipeline layout
	enum Set : uint32_t {
		SetBuffers = 0,
		SetImages,
		SetSamplers,
		SetTexels,
	};

	// Counts, first bindings, array marks and layouts of the resources of a kernel or a pipeline.
	struct Layout {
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
		VkDescriptorSetLayout set_layouts[4] = {};
		VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;

		// the layout of a VKKernel or a VKPipeline, which name their parts alike
		template <class Object> static Layout of(const Object *object) {
			Layout ret;
			ret.num_samplers = object->getNumSamplers();
			ret.sampler_offset = object->getSamplerOffset();
			ret.num_textures = object->getNumTextures();
			ret.texture_offset = object->getTextureOffset();
			ret.num_surfaces = object->getNumSurfaces();
			ret.surface_offset = object->getSurfaceOffset();
			ret.num_uniforms = object->getNumUniforms();
			ret.uniform_offset = object->getUniformOffset();
			ret.num_storages = object->getNumStorages();
			ret.storage_offset = object->getStorageOffset();
			ret.num_texels = object->getNumTexels();
			ret.texel_offset = object->getTexelOffset();
			ret.sampler_arrays = object->getSamplerArrays();
			ret.texture_arrays = object->getTextureArrays();
			ret.surface_arrays = object->getSurfaceArrays();
			ret.set_layouts[SetBuffers] = object->getBufferLayout();
			ret.set_layouts[SetImages] = object->getImageLayout();
			ret.set_layouts[SetSamplers] = object->getSamplerLayout();
			ret.set_layouts[SetTexels] = object->getTexelLayout();
			ret.pipeline_layout = object->getPipelineLayout();
			return ret;
		}
	};

	// The number of a kind's descriptor set: buffers (uniforms and storages), images (textures and surfaces),
	// samplers and texel buffers follow each other, and a kind without resources takes no number.
	static uint32_t getSetIndex(Set set, uint32_t samplers, uint32_t textures, uint32_t surfaces, uint32_t uniforms, uint32_t storages);
	static uint32_t getSetIndex(Set set, const Layout &layout);
	// the set layouts of the kinds present, at their numbers; returns how many
	static uint32_t getSetLayouts(const Layout &layout, VkDescriptorSetLayout *layouts);

	// name: the encoder's class in messages; at the compute bind point barriers wait on compute work only, at the
	// graphics one no barrier is recorded inside a begun render pass
	VKBindings(VKContext *context, VkPipelineBindPoint bind_point, const char *name);
	VKBindings(const VKBindings &) = delete;
	VKBindings &operator=(const VKBindings &) = delete;

	VKContext *getContext() const { return context; }
	VKAdapter *getAdapter() const { return adapter; }
	VkCommandBuffer getCommand() const { return command; }
	VkPipelineBindPoint getBindPoint() const { return bind_point; }

	// a new kernel or pipeline: every kind is written again; null or uncreated binds nothing at update
	void set_layout(const Layout &layout, bool created);

	void set_sampler(uint32_t index, VkSampler sampler);
	// a slice view when the slice is given; request: ask for the layout (false when the texture holds it as it is)
	void set_texture(uint32_t index, VKTexture *texture, const Slice *slice, VkImageLayout layout, bool request);
	void set_surface(uint32_t index, VKTexture *texture, const Slice *slice);

	// uniform (storage false) and storage buffers
	void *get_buffer_data(bool storage, uint32_t index, uint64_t size, const char *operation);
	void set_buffer(bool storage, uint32_t index, VKBuffer *buffer, uint64_t offset, uint64_t size);
	void set_buffer_offset(bool storage, uint32_t index, uint64_t offset, bool relative);
	void set_texel(uint32_t index, VKBuffer *buffer);

	void *get_indirect_data(uint64_t size, const char *operation);
	void set_indirect_buffer(VKBuffer *buffer, uint64_t offset);
	void set_indirect_offset(uint64_t offset, bool relative);
	VkBuffer get_indirect_buffer() const { return indirect_buffer; }
	uint32_t get_indirect_offset() const { return indirect_offset; }

	// layout and access requests go into the pending lists; false when refused inside a render pass
	bool request_layout(VKTexture *texture, VkImageLayout layout);
	bool request_access(VKBuffer *buffer, uint32_t access);
	// shader writes made visible to later shader work
	void add_image_barrier(VKTexture *texture);
	void add_buffer_barrier(VKBuffer *buffer);
	void add_flags(uint32_t mask) { flags |= mask; }

	// records pending barriers, then descriptor sets for the kinds that changed
	void update_barriers();
	void update();
	uint32_t get_flags() const { return flags; }

private:
	struct BufferSlots {
		VkBuffer buffers[16] = {};
		uint32_t offsets[16] = {};
		uint32_t sizes[16] = {};
	};

	VkImageView get_slice_view(VKTexture *texture, const Slice &slice, VkImageView current, bool &changed);
	VkImageMemoryBarrier *next_image_barrier();
	VkBufferMemoryBarrier *next_buffer_barrier();
	void add_barrier_access(uint32_t src, uint32_t dest);
	bool inside_render_pass(const char *what) const;
	VkDescriptorSet allocate(Set set, const char *kind);
	void bind(Set set, VkDescriptorSet descriptor, uint32_t num_offsets, const uint32_t *offsets);
	bool update_samplers();
	bool update_images();
	bool update_buffers();
	bool update_texels();

	VKAdapter *adapter = nullptr;
	VKContext *context = nullptr;
	VkCommandBuffer command = VK_NULL_HANDLE;
	VkPipelineBindPoint bind_point;
	const char *name;

	Layout layout;
	bool created = false;

	VkSampler samplers[16] = {};
	VkImageView texture_views[32] = {};
	VkImageLayout texture_layouts[32] = {};
	VkImageView surface_views[16] = {};
	BufferSlots uniforms;
	BufferSlots storages;
	VkBufferView texel_views[16] = {};
	VkBuffer indirect_buffer = VK_NULL_HANDLE;
	uint32_t indirect_offset = 0;

	uint32_t flags = 0;
	uint32_t src_access = 0;
	uint32_t dest_access = 0;
	VkDescriptorSet sets[4] = {};

	uint32_t num_image_barriers = 0;
	VkImageMemoryBarrier image_barriers[MaxBarriers];
	uint32_t num_buffer_barriers = 0;
	VkBufferMemoryBarrier buffer_barriers[MaxBarriers];
};

} // namespace Velk
