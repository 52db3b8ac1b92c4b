// Sparse textures: tile tables from the sparse memory requirements, and tiles and mip tails bound on the queue.
#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

// Ceiling division: the number of tiles of size tile needed to cover extent texels. An extent of
// 100 with tiles of 64 gives (100 + 63) / 64 = 2. The tile size must be non-zero.
static uint32_t tile_count(uint32_t extent, uint32_t tile) {
	return (extent + tile - 1) / tile;
}

// Stores the requirements and builds the tile tables. level_tiles[m] is the first tile of level m
// within one face and layer, and num_tiles counts the tiles of one face and layer over all levels
// below the tail. Example: a 256x256 2D image with 128x128x1 tiles and the tail at level 2 gives
// level_tiles = {0, 4} and num_tiles = 4 + 1 = 5.
void VKTexture::init_sparse(const VkMemoryRequirements &requirements, const VkSparseImageMemoryRequirements &sparse) {
	sparse_requirements = requirements;
	sparse_memory = sparse;
	const VkExtent3D &granularity = sparse.formatProperties.imageGranularity;
	tile_width = (uint16_t)granularity.width;
	tile_height = (uint16_t)granularity.height;
	tile_depth = (uint16_t)granularity.depth;
	// Levels from imageMipTailFirstLod on are bound through the tail entries, not through tiles.
	tile_mipmap = (uint16_t)sparse.imageMipTailFirstLod;
	single_tail = (sparse.formatProperties.flags & VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT) != 0;
	// the levels below the tail, one after the other in the tiles of each face and layer
	level_tiles.clear();
	num_tiles = 0;
	// A zero granularity leaves the tile tables empty, which also keeps tile_count from dividing
	// by zero.
	if(tile_width != 0 && tile_height != 0 && tile_depth != 0) {
		for(uint32_t m = 0; m < mipmaps && m < tile_mipmap; m++) {
			level_tiles.append(num_tiles);
			num_tiles += tile_count(getWidth(m), tile_width) * tile_count(getHeight(m), tile_height) * tile_count(getDepth(m), tile_depth);
		}
	}
	tiles.clear();
	tails.clear();
	// One block of num_tiles entries per face and layer. The tails hold one entry when the tail is
	// shared, otherwise one per face and layer.
	tiles.resize((uint32_t)faces * layers * num_tiles);
	tails.resize(single_tail ? 1u : (uint32_t)faces * layers);
	// Every entry starts empty, so get_sparse_changes sees each tile and tail as unbound until
	// bind fills it.
	for(VK::MemoryPtr &tile : tiles) tile.clear();
	for(VK::MemoryPtr &tail : tails) tail.clear();
}

// Expands regions and slices into the tiles and tails they touch; get_sparse_changes later drops
// duplicates. Region i pairs with slice i, and the shorter list repeats its last entry, so one
// region with three slices covers the same area on each slice. Logs and returns false when a
// computed index falls outside the tables.
bool VKTexture::get_sparse_tiles(const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, Array<SparseTile> &ret) const {
	ret.clear();
	uint32_t count = (num_regions > num_slices) ? num_regions : num_slices;
	for(uint32_t i = 0; i < count; i++) {
		const Region &region = regions[(i < num_regions) ? i : num_regions - 1];
		const Slice &slice = slices[(i < num_slices) ? i : num_slices - 1];
		for(uint32_t l = 0; l < slice.layers; l++) {
			for(uint32_t f = 0; f < slice.faces; f++) {
				// Faces are interleaved within each layer: with 6 faces, layer 2 face 3 is array
				// layer 6 * 2 + 3 = 15.
				uint32_t array_layer = faces * (slice.layer + l) + slice.face + f;
				for(uint32_t k = 0; k < slice.mipmaps; k++) {
					uint32_t m = slice.mipmap + k;
					if(m >= tile_mipmap) {
						// every level of the tail shares one binding: the tail is visited once
						uint32_t index = single_tail ? 0 : array_layer;
						if(index >= tails.size()) {
							Log::printf(Log::Error, "VKTexture::bind(): invalid tail index %u for %s texture\n", index, getDescription().get());
							return false;
						}
						SparseTile tile;
						tile.index = index;
						tile.tail = true;
						tile.mipmap = m;
						tile.layer = array_layer;
						ret.append(tile);
						// Every later level of this slice is also at or past tile_mipmap and maps
						// to the same tail entry, so the remaining levels are skipped.
						break;
					}
					// level_tiles has entries only for levels below both mipmaps and tile_mipmap.
					// With a zero granularity it is empty, so every non-tail level fails here.
					if(m >= level_tiles.size()) {
						Log::printf(Log::Error, "VKTexture::bind(): invalid tile index %u for %s texture\n", array_layer * num_tiles, getDescription().get());
						return false;
					}
					// the region is given at the slice's first level: lower levels see it halved
					uint32_t width = getWidth(m), height = getHeight(m), depth = getDepth(m);
					// Starts round down and ends round up, so a partly covered texel still counts.
					// For x = 5 and width 10 at k = 1: x0 = 2 and x1 = (15 + 1) >> 1 = 8. The
					// 64-bit sum keeps x + width from wrapping.
					uint32_t x0 = region.x >> k, y0 = region.y >> k, z0 = region.z >> k;
					uint32_t x1 = (uint32_t)(((uint64_t)region.x + region.width + (1u << k) - 1) >> k);
					uint32_t y1 = (uint32_t)(((uint64_t)region.y + region.height + (1u << k) - 1) >> k);
					uint32_t z1 = (uint32_t)(((uint64_t)region.z + region.depth + (1u << k) - 1) >> k);
					if(x1 > width) x1 = width;
					if(y1 > height) y1 = height;
					if(z1 > depth) z1 = depth;
					// row is the number of tiles across the level and column the number of tile
					// rows in one depth slab. Together they turn tile coordinates into a linear
					// index.
					uint32_t row = tile_count(width, tile_width), column = tile_count(height, tile_height);
					// Each loop starts at the tile boundary at or below the region's start, so a
					// partly covered tile is taken whole.
					for(uint32_t z = z0 / tile_depth * tile_depth; z < z1; z += tile_depth) {
						for(uint32_t y = y0 / tile_height * tile_height; y < y1; y += tile_height) {
							for(uint32_t x = x0 / tile_width * tile_width; x < x1; x += tile_width) {
								// Index = face/layer block + first tile of level + (slab * column
								// + tile row) * row + tile column. Example: level 0 of the 256x256
								// image with 128 tiles has row = column = 2, and the tile at x =
								// 128, y = 128 gets 0 + 0 + (0 * 2 + 1) * 2 + 1 = 3.
								uint32_t index = array_layer * num_tiles + level_tiles[m] + (z / tile_depth * column + y / tile_height) * row + x / tile_width;
								if(index >= tiles.size()) {
									Log::printf(Log::Error, "VKTexture::bind(): invalid tile index %u for %s texture\n", index, getDescription().get());
									return false;
								}
								SparseTile tile;
								tile.index = index;
								tile.mipmap = m;
								tile.layer = array_layer;
								tile.offset = { (int32_t)x, (int32_t)y, (int32_t)z };
								// the last tile of a level ends with the level
								tile.extent.width = (width - x < tile_width) ? width - x : tile_width;
								tile.extent.height = (height - y < tile_height) ? height - y : tile_height;
								tile.extent.depth = (depth - z < tile_depth) ? depth - z : tile_depth;
								ret.append(tile);
							}
						}
					}
				}
			}
		}
	}
	return true;
}

// Reads the tables without changing them. The result keeps the list's order and names each tile or
// tail at most once, so bind allocates or releases each entry only once.
void VKTexture::get_sparse_changes(const Array<SparseTile> &list, bool bind, Array<SparseTile> &changes) const {
	changes.clear();
	// tiles first, then tails: a tile met again in an overlapping region is taken once
	Array<uint8_t> seen(tiles.size() + tails.size(), (uint8_t)0);
	for(const SparseTile &tile : list) {
		const VK::MemoryPtr &entry = tile.tail ? tails[tile.index] : tiles[tile.index];
		// only an empty tile is bound and only a bound one released; a single tail is never released here
		if(bind == !entry.empty()) continue;
		if(!bind && tile.tail && single_tail) continue;
		uint8_t &mark = seen[tile.tail ? tiles.size() + tile.index : tile.index];
		if(mark) continue;
		mark = 1;
		changes.append(tile);
	}
}

// Binds or unbinds memory for the given regions and slices. It validates the input and collects
// the touched tiles, then keeps only those that change. When binding, each kept entry gets its own
// allocation. Tiles become image binds and tails opaque binds, all sent in one vkQueueBindSparse
// with the fence. An unbind records a bind with null memory and passes the entry to the context.
bool VKTexture::bind(VKContext *context, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool bind, VkFence fence) {
	Array<SparseTile> list;
	if(image == VK_NULL_HANDLE || !check_bind(regions, num_regions, slices, num_slices)) {
		Log::print(Log::Error, "VKTexture::bind(): can't bind texture\n");
		return false;
	}
	Array<SparseTile> changes;
	if(!get_sparse_tiles(regions, num_regions, slices, num_slices, list)) return false;
	get_sparse_changes(list, bind, changes);
	VKAdapter *adapter = get_adapter();
	uint32_t memory_flags = get_memory_flags(flags);
	Array<VkSparseImageMemoryBind> image_binds;
	Array<VkSparseMemoryBind> opaque_binds;
	// Pointers to the table entries filled in this call, so fail can free their memory.
	Array<VK::MemoryPtr*> allocated;
	// memory taken for binds that are never recorded goes back
	auto fail = [&]() {
		for(VK::MemoryPtr *entry : allocated) adapter->freeMemory(*entry);
		Log::print(Log::Error, "VKTexture::bind(): can't bind texture memory\n");
		return false;
	};
	for(const SparseTile &tile : changes) {
		VK::MemoryPtr &entry = tile.tail ? tails[tile.index] : tiles[tile.index];
		VkMemoryRequirements requirements = sparse_requirements;
		// A tile takes sparse_requirements.alignment bytes, which for a sparse image is the size
		// of one sparse block. A tail takes imageMipTailSize.
		requirements.size = tile.tail ? sparse_memory.imageMipTailSize : sparse_requirements.alignment;
		if(bind) {
			entry = adapter->allocateMemory(requirements, memory_flags);
			if(entry.empty()) return fail();
			allocated.append(&entry);
		}
		VkDeviceMemory bound = bind ? entry.memory : VK_NULL_HANDLE;
		uint64_t offset = bind ? entry.offset : 0;
		if(tile.tail) {
			VkSparseMemoryBind opaque = {};
			// Each face and layer's tail lies imageMipTailStride after the previous one. With a
			// single tail the index is 0, so only imageMipTailOffset is used.
			opaque.resourceOffset = sparse_memory.imageMipTailOffset + (uint64_t)tile.index * sparse_memory.imageMipTailStride;
			opaque.size = sparse_memory.imageMipTailSize;
			opaque.memory = bound;
			opaque.memoryOffset = offset;
			opaque_binds.append(opaque);
		} else {
			VkSparseImageMemoryBind image_bind = {};
			image_bind.subresource.aspectMask = getAspectMask();
			image_bind.subresource.mipLevel = tile.mipmap;
			image_bind.subresource.arrayLayer = tile.layer;
			image_bind.offset = tile.offset;
			image_bind.extent = tile.extent;
			image_bind.memory = bound;
			image_bind.memoryOffset = offset;
			image_binds.append(image_bind);
		}
		if(!bind) {
			// the queue's unbind happens in submission order, before the memory is reused
			context->releaseMemory(entry);
			entry.clear();
		}
	}
	// With nothing to change, no queue submission is made and the call succeeds.
	if(image_binds.size() == 0 && opaque_binds.size() == 0) return true;
	VkSparseImageMemoryBindInfo image_info = {};
	image_info.image = image;
	image_info.bindCount = image_binds.size();
	image_info.pBinds = image_binds.get();
	VkSparseImageOpaqueMemoryBindInfo opaque_info = {};
	opaque_info.image = image;
	opaque_info.bindCount = opaque_binds.size();
	opaque_info.pBinds = opaque_binds.get();
	VkBindSparseInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_BIND_SPARSE_INFO;
	// A count of 0 leaves the matching info unread, so a call with only tiles or only tails
	// submits a single list.
	info.imageBindCount = (image_binds.size() != 0) ? 1 : 0;
	info.pImageBinds = &image_info;
	info.imageOpaqueBindCount = (opaque_binds.size() != 0) ? 1 : 0;
	info.pImageOpaqueBinds = &opaque_info;
	// If the submission fails, fail frees the memory allocated in this call.
	if(VK::error(vkQueueBindSparse(context->getQueue(), 1, &info, fence))) return fail();
	return true;
}

} // namespace Velk
