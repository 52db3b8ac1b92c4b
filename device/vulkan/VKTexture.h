// A Vulkan image with its default view and memory: creation from flags or images, transfers and layout tracking.
#pragma once

#include "core/Array.h"
#include "device/Texture.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKContext;
class VKHostBlock;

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
	// shares the memory of a Shared or Interop texture
	bool create(VKTexture *texture);

	// transfers recorded into the context's current command buffer
	bool set(VKContext *context, const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice);
	bool get(VKContext *context, const Slice &src_slice, Image &image, const Slice &dest_slice);
	bool copy(VKContext *context, const Origin &origin, const Slice &dest_slice, VKTexture *src, const Region &region, const Slice &src_slice);
	bool clear(VKContext *context, const Region &region, const Slice &slice, const void *value);
	bool createMipmaps(VKContext *context, const Slice &slice);
	// binds memory to the sparse tiles covering the regions, or releases it, on the context's queue
	bool bind(VKContext *context, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool bind, VkFence fence);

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
	void *getHostMemory() const { return host_memory; }

	// one tile, or one mip tail, that a sparse binding covers
	struct SparseTile {
		uint32_t index = 0;			// into the tile table, or into the tail table for a tail
		bool tail = false;
		uint32_t mipmap = 0;
		uint32_t layer = 0;			// array layer: faces × layer + face
		VkOffset3D offset = {};
		VkExtent3D extent = {};
	};
	// the tile tables of a sparse texture from its memory requirements; nothing is bound
	void init_sparse(const VkMemoryRequirements &requirements, const VkSparseImageMemoryRequirements &sparse);
	// the tiles and tails that the regions of the slices cover, in binding order; false on an index beyond the tables
	bool get_sparse_tiles(const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, Array<SparseTile> &tiles) const;
	// the tiles of the list whose memory a binding or release changes, each once
	void get_sparse_changes(const Array<SparseTile> &tiles, bool bind, Array<SparseTile> &changes) const;
	uint32_t getNumTiles() const { return num_tiles; }
	const Array<uint32_t> &getLevelTiles() const { return level_tiles; }
	uint32_t getNumTileEntries() const { return tiles.size(); }
	uint32_t getNumTailEntries() const { return tails.size(); }
	bool isTileBound(uint32_t index) const { return index < tiles.size() && !tiles[index].empty(); }
	bool isTailBound(uint32_t index) const { return index < tails.size() && !tails[index].empty(); }

	static const uint32_t texture_formats[FormatNum];
	static const Format image_formats[FormatNum];

private:
	VKAdapter *get_adapter() const;
	// usage, memory and tiling follow the flags the image is created with: a sharing texture takes the other's
	uint32_t get_usage(Flags flags) const;
	static uint32_t get_memory_flags(Flags flags);
	bool check_create(VKAdapter *adapter, const VkImageCreateInfo &info, uint32_t handle_type) const;
	bool create_image(VKAdapter *adapter, uint32_t samples, Flags image_flags, uint32_t handle_type);
	bool allocate_memory(VKAdapter *adapter, Flags memory_flags, void *next, uint32_t type_bits);
	bool allocate_shared(VKAdapter *adapter);
	uint64_t get_transfer_size(const Image &image, const Slice &slice, uint64_t alignment) const;
	void release(VKContext *context);

	uint32_t vk_format = 0;
	VkImage image = VK_NULL_HANDLE;
	VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
	VkImageView image_view = VK_NULL_HANDLE;
	VK::MemoryPtr memory;
	// the imported host block of a Shared texture, or of the Shared texture this one shares; held until the memory goes
	VKHostBlock *host_block = nullptr;
	void *host_memory = nullptr;
	int32_t handle = -1;

	// sparse state: the tables hold one memory range per tile of every face and layer, and per mip tail
	VkMemoryRequirements sparse_requirements = {};
	VkSparseImageMemoryRequirements sparse_memory = {};
	Array<VK::MemoryPtr> tiles;
	Array<VK::MemoryPtr> tails;
	Array<uint32_t> level_tiles;
	uint32_t num_tiles = 0;
	bool single_tail = false;
};

} // namespace Velk
