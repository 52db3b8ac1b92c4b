#pragma once

#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;

// Descriptor writes that the compute and the render encoders share.
class VKDescriptors {
public:
	// Dynamic uniform and storage buffers at their binding offsets; slots without a buffer are left out.
	static void writeBuffers(VKAdapter *adapter, VkDescriptorSet set, const VkBuffer *uniforms, const uint32_t *uniform_sizes, uint32_t num_uniforms, uint32_t uniform_offset,
		const VkBuffer *storages, const uint32_t *storage_sizes, uint32_t num_storages, uint32_t storage_offset);

	// Uniform texel buffer views at their binding offset; slots without a view are left out.
	static void writeTexels(VKAdapter *adapter, VkDescriptorSet set, const VkBufferView *views, uint32_t num_views, uint32_t offset);
};

} // namespace Velk
