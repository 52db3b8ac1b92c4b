/*
 * Builds Vulkan barrier structures and records them into the context's command buffer. The VK
 * helpers fill memory, buffer and image barriers, and derive access masks from image layouts when
 * none are given. getPipelineStageMask turns access masks into the stage masks that
 * vkCmdPipelineBarrier needs. Each VKContext::barrier overload builds one barrier on the stack and
 * hands it to record_barrier, which records it only while a frame is set.
 */
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

// Maps each access kind to the stages that perform it and ORs them together, starting from
// top-of-pipe so the result is never zero, even for access 0. Example: VK_ACCESS_SHADER_READ_BIT
// gives top-of-pipe | vertex shader | fragment shader | compute shader. Shader access is not
// narrowed to one stage, so barriers built from it wait on all three.
uint32_t VK::getPipelineStageMask(uint32_t access) {
	uint32_t stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
	if(access & VK_ACCESS_INDIRECT_COMMAND_READ_BIT) stages |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
	if(access & (VK_ACCESS_INDEX_READ_BIT | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT)) stages |= VK_PIPELINE_STAGE_VERTEX_INPUT_BIT;
	if(access & (VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT)) {
		stages |= VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
	}
	if(access & (VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT)) stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
	if(access & (VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT)) {
		stages |= VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
	}
	if(access & (VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT)) stages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
	if(access & (VK_ACCESS_HOST_READ_BIT | VK_ACCESS_HOST_WRITE_BIT)) stages |= VK_PIPELINE_STAGE_HOST_BIT;
	if(access & VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT) stages |= VK_PIPELINE_STAGE_CONDITIONAL_RENDERING_BIT_EXT;
	if(access & (VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR | VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR)) {
		stages |= VK_PIPELINE_STAGE_ACCELERATION_STRUCTURE_BUILD_BIT_KHR;
	}
	return stages;
}

// The access that a layout implies for barriers derived from layouts alone. Any layout not listed,
// such as undefined or general, gives 0.
uint32_t VK::getLayoutAccessMask(VkImageLayout layout) {
	switch(layout) {
		case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL: return VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
		case VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL: return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
		case VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL: return VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT;
		case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL: return VK_ACCESS_SHADER_READ_BIT;
		case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return VK_ACCESS_TRANSFER_READ_BIT;
		case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return VK_ACCESS_TRANSFER_WRITE_BIT;
		default: return 0;
	}
}

// Covers only mip level 0 and array layer 0 of the given aspect; the zero-initialized struct
// supplies both base indices.
static VkImageSubresourceRange default_range(uint32_t aspect) {
	VkImageSubresourceRange range = {};
	range.aspectMask = aspect;
	range.levelCount = 1;
	range.layerCount = 1;
	return range;
}

void VK::barrier(VkMemoryBarrier &barrier, uint32_t src_access, uint32_t dest_access) {
	// Zeroing first leaves pNext null and every field not set below at 0.
	barrier = {};
	barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
	barrier.srcAccessMask = src_access;
	barrier.dstAccessMask = dest_access;
}

void VK::barrier(VkBufferMemoryBarrier &barrier, VkBuffer buffer, uint32_t src_access, uint32_t dest_access, uint64_t offset, uint64_t size) {
	barrier = {};
	barrier.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
	barrier.srcAccessMask = src_access;
	barrier.dstAccessMask = dest_access;
	// Both queue families are ignored, so the barrier transfers no ownership between queues.
	barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.buffer = buffer;
	barrier.offset = offset;
	barrier.size = size;
}

void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range) {
	barrier = {};
	barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
	barrier.srcAccessMask = src_access;
	barrier.dstAccessMask = dest_access;
	barrier.oldLayout = old_layout;
	barrier.newLayout = new_layout;
	barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
	barrier.image = image;
	barrier.subresourceRange = range;
}

void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect) {
	VK::barrier(barrier, image, src_access, dest_access, old_layout, new_layout, default_range(aspect));
}

void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range) {
	// The access masks come from the layouts. Example: COLOR_ATTACHMENT_OPTIMAL to
	// SHADER_READ_ONLY_OPTIMAL gives src COLOR_ATTACHMENT_WRITE and dest SHADER_READ.
	VK::barrier(barrier, image, getLayoutAccessMask(old_layout), getLayoutAccessMask(new_layout), old_layout, new_layout, range);
}

void VK::barrier(VkImageMemoryBarrier &barrier, VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect) {
	VK::barrier(barrier, image, getLayoutAccessMask(old_layout), getLayoutAccessMask(new_layout), old_layout, new_layout, default_range(aspect));
}

void VKContext::record_barrier(uint32_t src_access, uint32_t dest_access, const VkMemoryBarrier *memory, const VkBufferMemoryBarrier *buffer, const VkImageMemoryBarrier *image) {
	// Nothing is recorded while no frame is set, and the caller gets no sign of it.
	if(frame == nullptr) return;
	// The stages are derived from the same access masks the barrier carries. Each barrier pointer
	// counts as 0 or 1 entries, so one call records at most one barrier of each kind, with
	// dependency flags 0.
	adapter->vkCmdPipelineBarrier(getCommand(false), VK::getPipelineStageMask(src_access), VK::getPipelineStageMask(dest_access), 0,
		memory ? 1 : 0, memory, buffer ? 1 : 0, buffer, image ? 1 : 0, image);
}

void VKContext::barrier(uint32_t src_access, uint32_t dest_access) {
	VkMemoryBarrier barrier;
	VK::barrier(barrier, src_access, dest_access);
	record_barrier(src_access, dest_access, &barrier, nullptr, nullptr);
}

void VKContext::barrier(VkBuffer buffer, uint32_t src_access, uint32_t dest_access, uint64_t offset, uint64_t size) {
	VkBufferMemoryBarrier barrier;
	VK::barrier(barrier, buffer, src_access, dest_access, offset, size);
	record_barrier(src_access, dest_access, nullptr, &barrier, nullptr);
}

void VKContext::barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect) {
	VkImageMemoryBarrier barrier;
	VK::barrier(barrier, image, old_layout, new_layout, aspect);
	// The access masks were derived from the layouts inside the barrier, so they are read back
	// from it to pick the stages. Example: transfer-dst to shader-read waits from top-of-pipe |
	// transfer, and blocks top-of-pipe | vertex | fragment | compute.
	record_barrier(barrier.srcAccessMask, barrier.dstAccessMask, nullptr, nullptr, &barrier);
}

void VKContext::barrier(VkImage image, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range) {
	VkImageMemoryBarrier barrier;
	VK::barrier(barrier, image, old_layout, new_layout, range);
	record_barrier(barrier.srcAccessMask, barrier.dstAccessMask, nullptr, nullptr, &barrier);
}

void VKContext::barrier(VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, uint32_t aspect) {
	VkImageMemoryBarrier barrier;
	// Explicit access masks replace the layout table, which matters for layouts such as general
	// that the table maps to 0.
	VK::barrier(barrier, image, src_access, dest_access, old_layout, new_layout, aspect);
	record_barrier(src_access, dest_access, nullptr, nullptr, &barrier);
}

void VKContext::barrier(VkImage image, uint32_t src_access, uint32_t dest_access, VkImageLayout old_layout, VkImageLayout new_layout, const VkImageSubresourceRange &range) {
	VkImageMemoryBarrier barrier;
	VK::barrier(barrier, image, src_access, dest_access, old_layout, new_layout, range);
	record_barrier(src_access, dest_access, nullptr, nullptr, &barrier);
}

} // namespace Velk
