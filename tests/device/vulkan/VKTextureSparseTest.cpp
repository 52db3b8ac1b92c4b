// Sparse texture tables and tile walks from given memory requirements, without a device.
#include <gtest/gtest.h>

#include <vector>

#include "device/vulkan/VKTexture.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::LogCapture;
using SparseTile = VKTexture::SparseTile;

namespace {

// a texture described without creating an image, its tables built from made-up requirements
class SparseTexture : public VKTexture {
public:
	SparseTexture(Type type, Format format, const Size &size, uint32_t layers, VkExtent3D tile, uint32_t tail_level, bool single_tail) : VKTexture(0) {
		EXPECT_TRUE(init(type, format, size, layers, FlagSparse | FlagMipmaps));
		VkMemoryRequirements requirements = { 1u << 20, 65536, 1 };
		VkSparseImageMemoryRequirements sparse = {};
		sparse.formatProperties.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
		sparse.formatProperties.imageGranularity = tile;
		sparse.formatProperties.flags = single_tail ? VK_SPARSE_IMAGE_FORMAT_SINGLE_MIPTAIL_BIT : 0;
		sparse.imageMipTailFirstLod = tail_level;
		sparse.imageMipTailSize = 65536;
		sparse.imageMipTailOffset = 1u << 24;
		sparse.imageMipTailStride = 1u << 20;
		init_sparse(requirements, sparse);
	}
	std::vector<SparseTile> tiles(const std::vector<Region> &regions, const std::vector<Slice> &slices) {
		Array<SparseTile> list;
		EXPECT_TRUE(check_bind(regions.data(), (uint32_t)regions.size(), slices.data(), (uint32_t)slices.size()));
		EXPECT_TRUE(get_sparse_tiles(regions.data(), (uint32_t)regions.size(), slices.data(), (uint32_t)slices.size(), list));
		std::vector<SparseTile> ret;
		for(const SparseTile &tile : list) ret.push_back(tile);
		return ret;
	}
};

} // namespace

TEST(VKTextureSparseTest, TileTablesOfLevelsFacesAndLayers) {
	// 100x70 in 32x32 tiles: 4x3 tiles, then 2x2 at 50x35, 1x1 at 25x17; the tail starts at level 3
	SparseTexture array(Texture::Type2D, FormatRGBAu8n, Size(100, 70, 1), 2, { 32, 32, 1 }, 3, false);
	EXPECT_EQ(array.getTileWidth(), 32u);
	EXPECT_EQ(array.getTileHeight(), 32u);
	EXPECT_EQ(array.getTileDepth(), 1u);
	EXPECT_EQ(array.getTileMipmap(), 3u);
	EXPECT_EQ(array.getNumTiles(), 12u + 4u + 1u);
	ASSERT_EQ(array.getLevelTiles().size(), 3u);
	EXPECT_EQ(array.getLevelTiles()[1], 12u);
	EXPECT_EQ(array.getLevelTiles()[2], 16u);
	EXPECT_EQ(array.getNumTileEntries(), 2u * 17u);
	EXPECT_EQ(array.getNumTailEntries(), 2u);
	// one tail for all faces of a cube with a single mip tail
	SparseTexture cube(Texture::TypeCube, FormatRGBAu8n, Size(64, 64, 1), 1, { 32, 32, 1 }, 1, true);
	EXPECT_EQ(cube.getNumTiles(), 4u);
	EXPECT_EQ(cube.getNumTileEntries(), 6u * 4u);
	EXPECT_EQ(cube.getNumTailEntries(), 1u);
	// a 3D texture counts tiles in depth too
	SparseTexture volume(Texture::Type3D, FormatRGBAu8n, Size(64, 32, 48), 1, { 32, 32, 16 }, 2, false);
	EXPECT_EQ(volume.getNumTiles(), 2u * 1u * 3u + 1u * 1u * 2u);
	EXPECT_EQ(volume.getNumTailEntries(), 1u);
}

TEST(VKTextureSparseTest, TileWalksOfRegionsAndSlices) {
	SparseTexture array(Texture::Type2D, FormatRGBAu8n, Size(100, 70, 1), 2, { 32, 32, 1 }, 3, false);
	// the lower right tiles of level 0 of layer 1: the last column and row end with the level
	std::vector<SparseTile> tiles = array.tiles({ Region(64, 32, 0, 36, 38, 1) }, { Slice(0, 1, 1, 1, 0, 1) });
	ASSERT_EQ(tiles.size(), 4u);
	const struct {
		uint32_t index, x, y, width, height;
	} expected[] = {
		{ 17 + 1 * 4 + 2, 64, 32, 32, 32 }, { 17 + 1 * 4 + 3, 96, 32, 4, 32 },
		{ 17 + 2 * 4 + 2, 64, 64, 32, 6 }, { 17 + 2 * 4 + 3, 96, 64, 4, 6 },
	};
	for(uint32_t i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(tiles[i].index, expected[i].index);
		EXPECT_FALSE(tiles[i].tail);
		EXPECT_EQ(tiles[i].layer, 1u);
		EXPECT_EQ(tiles[i].mipmap, 0u);
		EXPECT_EQ((uint32_t)tiles[i].offset.x, expected[i].x);
		EXPECT_EQ((uint32_t)tiles[i].offset.y, expected[i].y);
		EXPECT_EQ(tiles[i].extent.width, expected[i].width);
		EXPECT_EQ(tiles[i].extent.height, expected[i].height);
		EXPECT_EQ(tiles[i].extent.depth, 1u);
	}
	// a whole chain of layer 0: 12 + 4 + 1 tiles, then the layer's tail once for levels 3 to 6
	tiles = array.tiles({ array.getRegion() }, { Slice(0, 1, 0, 1, 0, array.getMipmaps()) });
	ASSERT_EQ(tiles.size(), 18u);
	for(uint32_t i = 0; i < 17; i++) EXPECT_EQ(tiles[i].index, i);
	EXPECT_EQ(tiles[16].extent.width, 25u);
	EXPECT_EQ(tiles[16].extent.height, 17u);
	EXPECT_TRUE(tiles[17].tail);
	EXPECT_EQ(tiles[17].index, 0u);
	// a slice starting below level 0 takes its region at that level
	tiles = array.tiles({ array.getRegion(1) }, { Slice(0, 1, 1, 1, 1, 1) });
	ASSERT_EQ(tiles.size(), 4u);
	EXPECT_EQ(tiles[0].index, 17u + 12u);
	// one region for two slices; the single tail of a cube is shared by its faces
	SparseTexture cube(Texture::TypeCube, FormatRGBAu8n, Size(64, 64, 1), 1, { 32, 32, 1 }, 1, true);
	tiles = cube.tiles({ Region(32, 0, 0, 32, 32, 1) }, { Slice(1, 1, 0, 1, 0, 2), Slice(5, 1, 0, 1, 0, 1) });
	ASSERT_EQ(tiles.size(), 3u);
	EXPECT_EQ(tiles[0].index, 4u + 1u);
	EXPECT_TRUE(tiles[1].tail);
	EXPECT_EQ(tiles[1].index, 0u);
	EXPECT_EQ(tiles[2].index, 5u * 4u + 1u);
	EXPECT_EQ(tiles[2].layer, 5u);
	// depth steps come first in a 3D walk
	SparseTexture volume(Texture::Type3D, FormatRGBAu8n, Size(64, 32, 48), 1, { 32, 32, 16 }, 2, false);
	tiles = volume.tiles({ Region(32, 0, 16, 32, 32, 32) }, { Slice(0, 1, 0, 1, 0, 1) });
	ASSERT_EQ(tiles.size(), 2u);
	EXPECT_EQ(tiles[0].index, 1u * 2u + 1u);
	EXPECT_EQ(tiles[1].index, 2u * 2u + 1u);
	EXPECT_EQ(tiles[1].offset.z, 32);
}

TEST(VKTextureSparseTest, OverlappingRegionsChangeEachTileOnce) {
	SparseTexture array(Texture::Type2D, FormatRGBAu8n, Size(128, 128, 1), 1, { 32, 32, 1 }, 2, false);
	// two regions sharing a column of tiles, both reaching into the tail
	Array<SparseTile> tiles, changes;
	Region regions[2] = { Region(0, 0, 0, 64, 64, 1), Region(32, 0, 0, 64, 64, 1) };
	Slice slice(0, 1, 0, 1, 0, 3);
	ASSERT_TRUE(array.check_bind(regions, 2, &slice, 1));
	ASSERT_TRUE(array.get_sparse_tiles(regions, 2, &slice, 1, tiles));
	// level 0: 4 + 4 tiles; level 1: the halved regions 0..32 and 16..48 cover 1 and 2 tiles; a tail for each region
	EXPECT_EQ(tiles.size(), 4u + 1u + 1u + 4u + 2u + 1u);
	array.get_sparse_changes(tiles, true, changes);
	// level 0 tiles 0, 1, 4, 5 and then 2, 6; level 1 tile 16 and then 17; the tail once
	ASSERT_EQ(changes.size(), 4u + 2u + 2u + 1u);
	std::vector<uint32_t> indices;
	for(const SparseTile &tile : changes) indices.push_back(tile.tail ? 1000 + tile.index : tile.index);
	EXPECT_EQ(indices, (std::vector<uint32_t> { 0, 1, 4, 5, 16, 1000, 2, 6, 17 }));
	// nothing is bound yet, so there is nothing to release
	array.get_sparse_changes(tiles, false, changes);
	EXPECT_EQ(changes.size(), 0u);
}

TEST(VKTextureSparseTest, RefusedBindings) {
	SparseTexture array(Texture::Type2D, FormatRGBAu8n, Size(100, 70, 1), 2, { 32, 32, 1 }, 3, false);
	Region whole = array.getRegion();
	Slice slice = array.getSlice();
	static const struct {
		Region region;
		Slice slice;
		const char *message;
	} cases[] = {
		{ Region(16, 0, 0, 32, 32, 1), Slice(0, 1, 0, 1, 0, 1), "Texture::bind(): invalid origin 16x0 for 32x32 tile\n" },
		{ Region(0, 0, 0, 48, 32, 1), Slice(0, 1, 0, 1, 0, 1), "Texture::bind(): invalid size 48x32 for 32x32 tile\n" },
		{ Region(0, 0, 0, 32, 32, 1), Slice(0, 1, 2, 1, 0, 1), "Texture::bind(): can't bind 2D RGBAu8n 100x70 l2 m7 Sparse Mipmaps texture\n" },
	};
	for(const auto &c : cases) {
		LogCapture log;
		EXPECT_FALSE(array.check_bind(&c.region, 1, &c.slice, 1));
		EXPECT_TRUE(log.hasMessage(c.message)) << log.text;
	}
	LogCapture log;
	Region regions[3] = { whole, whole, whole };
	Slice slices[2] = { slice, slice };
	EXPECT_FALSE(array.check_bind(regions, 3, slices, 2));
	EXPECT_TRUE(log.hasMessage("Texture::bind(): invalid number of regions and slices 3 2\n")) << log.text;
	// a texture whose tables were never built has nothing to bind
	struct Described : VKTexture {
		Described() : VKTexture(0) { EXPECT_TRUE(init(Type2D, FormatRGBAu8n, Size(64, 64, 1), 1, FlagSparse)); }
	} described;
	Array<VKTexture::SparseTile> tiles;
	log.clear();
	EXPECT_FALSE(described.check_bind(&whole, 1, &slice, 1));
	EXPECT_TRUE(log.hasMessage("Texture::bind(): invalid tile size 0x0\n")) << log.text;
	EXPECT_FALSE(described.get_sparse_tiles(&whole, 1, &slice, 1, tiles));
	EXPECT_TRUE(log.hasMessage("VKTexture::bind(): invalid tail index 0 for 2D RGBAu8n 64x64 Sparse texture\n")) << log.text;
}
