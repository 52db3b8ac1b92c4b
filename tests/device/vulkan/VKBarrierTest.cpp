/*
 * Checks the barrier builders and the entry-point table in VK without a device. It covers the
 * pipeline stage mask derived from an access mask, the access mask an image barrier derives from
 * each layout, the fields each image, buffer and memory barrier builder fills, and the counts and
 * uniqueness of the function table's entries. The image and buffer handles are fixed integers that
 * are only stored into the structs and compared, never passed to Vulkan.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "device/vulkan/VK.h"

using namespace Velk;

TEST(VKBarrierTest, StageMaskFollowsAccessMask) {
	// Every expected mask has its lowest bit set, the empty access included; the last row expects
	// 0x889 | 0x1001 | 0x5001 = 0x5889, the OR of the rows that hold its shader, transfer and host
	// bits.
	static const struct {
		uint32_t access;
		uint32_t stages;
	} cases[] = {
		{ 0, 0x1 },
		{ VK_ACCESS_INDIRECT_COMMAND_READ_BIT, 0x3 },
		{ VK_ACCESS_INDEX_READ_BIT, 0x5 },
		{ VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT, 0x5 },
		{ VK_ACCESS_UNIFORM_READ_BIT, 0x889 },
		{ VK_ACCESS_SHADER_READ_BIT, 0x889 },
		{ VK_ACCESS_SHADER_WRITE_BIT, 0x889 },
		{ VK_ACCESS_COLOR_ATTACHMENT_READ_BIT, 0x401 },
		{ VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, 0x701 },
		{ VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT, 0x301 },
		{ VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT, 0x5001 },
		{ VK_ACCESS_TRANSFER_READ_BIT, 0x1001 },
		{ VK_ACCESS_HOST_WRITE_BIT, 0x4001 },
		{ VK_ACCESS_CONDITIONAL_RENDERING_READ_BIT_EXT, 0x40001 },
		{ VK_ACCESS_ACCELERATION_STRUCTURE_READ_BIT_KHR, 0x2000001 },
		{ VK_ACCESS_ACCELERATION_STRUCTURE_WRITE_BIT_KHR, 0x2000001 },
		// no stage of their own
		{ VK_ACCESS_INPUT_ATTACHMENT_READ_BIT | VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, 0x1 },
		{ VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_HOST_READ_BIT, 0x5889 },
	};
	// The access mask is streamed in hex so that a failing row can be matched against the table.
	for(const auto &c : cases) EXPECT_EQ(VK::getPipelineStageMask(c.access), c.stages) << std::hex << c.access;
}

TEST(VKBarrierTest, ImageBarrierTakesAccessFromLayouts) {
	static const struct {
		VkImageLayout layout;
		uint32_t access;
	} cases[] = {
		{ VK_IMAGE_LAYOUT_UNDEFINED, 0 },
		{ VK_IMAGE_LAYOUT_GENERAL, 0 },
		{ VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, 0x100 },
		{ VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 0x400 },
		{ VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, 0x200 },
		{ VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0x20 },
		{ VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0x800 },
		{ VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0x1000 },
		{ VK_IMAGE_LAYOUT_PREINITIALIZED, 0 },
		{ VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0 },
	};
	VkImage image = (VkImage)(uintptr_t)0x1234;
	for(const auto &c : cases) {
		VkImageMemoryBarrier barrier;
		// Given only layouts and an aspect, the builder derives both access masks from the
		// layouts; each layout is tried as the destination coming from UNDEFINED and as the source
		// going to GENERAL, both of which map to 0, so the opposite mask must stay 0.
		VK::barrier(barrier, image, VK_IMAGE_LAYOUT_UNDEFINED, c.layout, VK_IMAGE_ASPECT_COLOR_BIT);
		EXPECT_EQ(barrier.srcAccessMask, 0u);
		EXPECT_EQ(barrier.dstAccessMask, c.access) << c.layout;
		VK::barrier(barrier, image, c.layout, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_ASPECT_COLOR_BIT);
		EXPECT_EQ(barrier.srcAccessMask, c.access) << c.layout;
		EXPECT_EQ(barrier.dstAccessMask, 0u);
	}

	VkImageMemoryBarrier barrier;
	// A depth aspect is passed to show that the aspect is copied into the range while the levels
	// and layers take their defaults.
	VK::barrier(barrier, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
	EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
	EXPECT_EQ(barrier.pNext, nullptr);
	EXPECT_EQ(VK::getPipelineStageMask(barrier.srcAccessMask), 0x1u);
	// The access derived for the transfer-destination layout yields 0x1001, the same stage mask as
	// the transfer-read row of the first test.
	EXPECT_EQ(VK::getPipelineStageMask(barrier.dstAccessMask), 0x1001u);
	EXPECT_EQ(barrier.oldLayout, VK_IMAGE_LAYOUT_UNDEFINED);
	EXPECT_EQ(barrier.newLayout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
	EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
	EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
	EXPECT_EQ(barrier.image, image);
	// the default range is the first level of the first layer
	EXPECT_EQ(barrier.subresourceRange.aspectMask, (uint32_t)VK_IMAGE_ASPECT_DEPTH_BIT);
	EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 0u);
	EXPECT_EQ(barrier.subresourceRange.levelCount, 1u);
	EXPECT_EQ(barrier.subresourceRange.baseArrayLayer, 0u);
	EXPECT_EQ(barrier.subresourceRange.layerCount, 1u);

	// explicit access masks win over the layouts, and a given range is kept
	VkImageSubresourceRange range = { VK_IMAGE_ASPECT_COLOR_BIT, 2, 3, 4, 5 };
	VK::barrier(barrier, image, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, range);
	EXPECT_EQ(barrier.srcAccessMask, (uint32_t)VK_ACCESS_SHADER_WRITE_BIT);
	EXPECT_EQ(barrier.dstAccessMask, (uint32_t)VK_ACCESS_SHADER_READ_BIT);
	EXPECT_EQ(barrier.subresourceRange.baseMipLevel, 2u);
	EXPECT_EQ(barrier.subresourceRange.layerCount, 5u);
}

TEST(VKBarrierTest, BufferAndMemoryBarriers) {
	VkBuffer buffer = (VkBuffer)(uintptr_t)0x5678;
	VkBufferMemoryBarrier barrier;
	// Offset and size are kept as given, here covering bytes 64 to 192 of the buffer.
	VK::barrier(barrier, buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT, 64, 128);
	EXPECT_EQ(barrier.sType, VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
	EXPECT_EQ(barrier.pNext, nullptr);
	EXPECT_EQ(barrier.srcAccessMask, (uint32_t)VK_ACCESS_TRANSFER_WRITE_BIT);
	EXPECT_EQ(barrier.dstAccessMask, (uint32_t)VK_ACCESS_SHADER_READ_BIT);
	EXPECT_EQ(barrier.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
	EXPECT_EQ(barrier.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
	EXPECT_EQ(barrier.buffer, buffer);
	EXPECT_EQ(barrier.offset, 64u);
	EXPECT_EQ(barrier.size, 128u);
	VkMemoryBarrier memory;
	VK::barrier(memory, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT);
	EXPECT_EQ(memory.sType, VK_STRUCTURE_TYPE_MEMORY_BARRIER);
	EXPECT_EQ(memory.pNext, nullptr);
	EXPECT_EQ(memory.srcAccessMask, (uint32_t)VK_ACCESS_SHADER_WRITE_BIT);
	EXPECT_EQ(memory.dstAccessMask, (uint32_t)VK_ACCESS_HOST_READ_BIT);
}

TEST(VKFunctionsTest, TableHoldsEveryEntryPointOnce) {
	uint32_t loader = 0, required = 0, optional = 0, device = 0;
	// Each counting macro expands to an increment only for the entries whose kind or table column
	// selects it: loader and instance entries are counted by kind, device entries by their table
	// column.
	#define COUNT_LOADER(kind, name, table) VELK_VK_IF_LOADER_##kind(loader++;)
	#define COUNT_INSTANCE(kind, name, table) VELK_VK_IF_INSTANCE_##kind(if(VELK_VK_IS_REQUIRED_##kind) required++; else optional++;)
	#define COUNT_DEVICE(kind, name, table) VELK_VK_IF_DEVICE_##table(device++;)
	VELK_VK_FUNCTIONS(COUNT_LOADER)
	VELK_VK_FUNCTIONS(COUNT_INSTANCE)
	VELK_VK_FUNCTIONS(COUNT_DEVICE)
	EXPECT_EQ(loader, 4u);
	// The kind counts add up to 4 + 161 + 57 = 222, the number of distinct names collected below;
	// the 65 device-table entries are counted apart from these.
	EXPECT_EQ(required, 161u);
	EXPECT_EQ(optional, 57u);
	EXPECT_EQ(device, 65u);
	std::set<std::string> names;
	// insert().second is false for a name already in the set, so any duplicated entry fails with
	// its name.
	#define COLLECT(kind, name, table) EXPECT_TRUE(names.insert(#name).second) << #name;
	VELK_VK_FUNCTIONS(COLLECT)
	EXPECT_EQ(names.size(), 222u);
}
