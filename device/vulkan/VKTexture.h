// A Vulkan image with its default view and memory: creation from flags or images, transfers and layout tracking.
#pragma once

#include "device/Texture.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKContext;

class VKTexture : public Texture {
public:
	explicit VKTexture(uint32_t index);
	~VKTexture() override;

	Platform getPlatform() const override { return Vulkan; }

	void clear() override;
	// hands the Vulkan objects to the context, which destroys them when the frame is done
	void clear(VKContext *context);
	bool isCreated() const override { return image != VK_NULL_HANDLE; }

	using Texture::check;
	// the format works on the adapter with what the flags ask for
	static bool check(uint32_t adapter_index, Format format, Flags flags);

	bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = FlagNone) override;
	// uploads every level of the image; the texture ends ready for sampling
	bool create(VKContext *context, const Image &image, Flags flags = FlagNone);

	// transfers recorded into the context's current command buffer
	bool set(VKContext *context, const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice);
	bool get(VKContext *context, const Slice &src_slice, Image &image, const Slice &dest_slice);
	bool copy(VKContext *context, const Origin &origin, const Slice &dest_slice, VKTexture *src, const Region &region, const Slice &src_slice);
	bool clear(VKContext *context, const Region &region, const Slice &slice, const void *value);
	bool createMipmaps(VKContext *context, const Slice &slice);

	// a new view over the slice that the caller owns; null on failure
	VkImageView getTextureView(const Slice &slice) const;
	VkImageSubresourceRange getSubresource(const Slice &slice) const;
	// the layout that a flush towards the flags' use gives
	static VkImageLayout getTextureLayoutFlags(Flags flags);
	// records a transition to the layout, or fills one for the caller; false when none is needed
	bool setTextureLayout(VKContext *context, VkImageLayout layout, const Slice &slice);
	bool setTextureLayout(VkImageMemoryBarrier &barrier, VkImageLayout layout, const Slice &slice);

	uint32_t getVKFormat() const { return vk_format; }
	VkImage getImage() const { return image; }
	VkImageView getImageView() const { return image_view; }
	VkImageLayout getTextureLayout() const { return layout; }
	uint32_t getAspectMask() const;
	int32_t getHandle() const { return handle; }

	static const uint32_t texture_formats[FormatNum];
	static const Format image_formats[FormatNum];

private:
	VKAdapter *get_adapter() const;
	uint32_t get_usage() const;
	uint32_t get_memory_flags() const;
	bool check_create(VKAdapter *adapter, const VkImageCreateInfo &info) const;
	bool create_image(VKAdapter *adapter, uint32_t samples);
	bool allocate_memory(VKAdapter *adapter);
	uint64_t get_transfer_size(const Image &image, const Slice &slice, uint64_t alignment) const;
	void release(VKContext *context);

	uint32_t vk_format = 0;
	VkImage image = VK_NULL_HANDLE;
	VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImageView image_view = VK_NULL_HANDLE;
	VK::MemoryPtr memory;
	int32_t handle = -1;
};

} // namespace Velk
