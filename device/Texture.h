// A GPU image as every backend sees it: type, format, usage flags, sizes, faces, layers and mip levels.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "shader/PlatformBase.h"
#include "image/Image.h"

namespace Velk {

class Texture : public PlatformBase {
public:
	enum Type : uint32_t {
		TypeUnknown = Image::TypeUnknown,
		Type2D = Image::Type2D,
		Type3D = Image::Type3D,
		TypeCube = Image::TypeCube,
		NumTypes = Image::NumTypes,
	};

	typedef uint32_t Flags;
	enum : uint32_t {
		FlagNone = 0,
		FlagRead = 1u << 0,			// the host reads it: linear, host-visible cached memory
		FlagWrite = 1u << 1,		// the host writes it: linear, host-visible memory
		FlagTarget = 1u << 2,		// render-target attachment
		FlagBuffer = 1u << 3,
		FlagSource = 1u << 4,		// can be copied from and downloaded
		FlagSparse = 1u << 5,		// memory bound tile by tile
		FlagShared = 1u << 6,		// a host block imported into the device
		FlagInterop = 1u << 7,		// memory exported to other APIs or processes
		FlagSurface = 1u << 8,		// storage image, read and written by kernels
		FlagMipmaps = 1u << 9,		// full mip chain
		FlagGenerate = 1u << 10,
		FlagNorm = 1u << 11,		// an image's format is taken as its normalised counterpart
		FlagSRGB = 1u << 12,		// ... as its sRGB counterpart
		FlagSigned = 1u << 13,		// ... as its signed counterpart
		Flag2x = 1u << 14,
		Flag4x = 1u << 15,
		Flag8x = 1u << 16,
		Flag16x = 1u << 17,
		FlagOne = 1u << 18,
		FlagZero = 1u << 19,
		NumFlags = 20,
		FlagsMultisample = Flag2x | Flag4x | Flag8x | Flag16x,
	};

	explicit Texture(uint32_t index) : adapter_index(index) { }
	virtual ~Texture();

	Texture(const Texture&) = delete;
	Texture &operator=(const Texture&) = delete;

	Platform getPlatform() const override = 0;
	virtual void clear();
	virtual bool isCreated() const = 0;
	virtual void setName(const char *name);
	virtual String getFlagsName() const;
	virtual String getDescription() const;
	virtual bool create(Type type, Format format, const Size &size, uint32_t layers, Flags flags = FlagNone) = 0;
	virtual uint64_t getMemory() const;

	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }
	static String getFlagsName(Flags flags);

	// the virtual create with fixed shapes
	bool create2D(Format format, uint32_t size, Flags flags = FlagNone);
	bool create3D(Format format, uint32_t size, Flags flags = FlagNone);
	bool createCube(Format format, uint32_t size, Flags flags = FlagNone);
	bool create2D(Format format, uint32_t width, uint32_t height, Flags flags = FlagNone);
	bool create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, Flags flags = FlagNone);
	bool create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, Flags flags);
	bool createCube(Format format, uint32_t size, uint32_t layers, Flags flags);

	uint32_t getAdapterIndex() const { return adapter_index; }
	const String &getName() const { return name; }
	Type getType() const { return type; }
	bool is2DType() const { return type == Type2D; }
	bool is3DType() const { return type == Type3D; }
	bool isCubeType() const { return type == TypeCube; }
	Format getFormat() const { return format; }
	Flags getFlags() const { return flags; }
	bool hasFlag(Flags flag) const { return (flags & flag) != 0; }
	bool hasFlags(Flags mask) const { return (flags & mask) == mask; }
	uint32_t getFaces() const { return faces; }
	uint32_t getLayers() const { return layers; }
	uint32_t getMipmaps() const { return mipmaps; }
	bool hasMipmaps() const { return mipmaps > 1; }
	uint32_t getTileWidth() const { return tile_width; }
	uint32_t getTileHeight() const { return tile_height; }
	uint32_t getTileDepth() const { return tile_depth; }
	uint32_t getTileMipmap() const { return tile_mipmap; }

	// 2, 4, 8 or 16 for the first multisample flag set, else 1
	uint32_t getMultisample() const;
	bool hasMultisample() const { return (flags & FlagsMultisample) != 0; }

	// geometry of mip levels
	uint32_t getWidth(uint32_t mipmap = 0) const { return level_extent(width, mipmap); }
	uint32_t getHeight(uint32_t mipmap = 0) const { return level_extent(height, mipmap); }
	uint32_t getDepth(uint32_t mipmap = 0) const { return level_extent(depth, mipmap); }
	Size getSize(uint32_t mipmap = 0) const { return Size(getWidth(mipmap), getHeight(mipmap), getDepth(mipmap)); }
	Region getRegion(uint32_t mipmap = 0) const { return Region(0, 0, 0, getWidth(mipmap), getHeight(mipmap), getDepth(mipmap)); }
	Slice getSlice(uint32_t mipmap = 0) const { return Slice(0, faces, 0, layers, mipmap, mipmaps - mipmap); }
	uint32_t findMipmap(const Size &size) const;

	// the format reinterpreted by the Norm, SRGB and Signed flags
	Format get_format(Format format) const;
	// levels of a full chain with the Mipmaps flag, else 1
	uint32_t get_mipmaps(uint32_t width, uint32_t height, uint32_t depth) const;

	// argument checks of the transfers; each logs what is wrong
	bool check(const Origin &origin, uint32_t mipmap) const;
	bool check(const Region &region, uint32_t mipmap) const;
	bool check(const Slice &slice) const;
	bool check_set(const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const;
	bool check_get(const Slice &src_slice, const Image &image, const Slice &dest_slice) const;
	bool check_copy(const Origin &origin, const Slice &dest_slice, const Texture *src, const Region &region, const Slice &src_slice) const;
	bool check_clear(const Region &region, const Slice &slice) const;
	bool check_bind(const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices) const;

protected:
	// for the backend's create: each failure logs and leaves the texture cleared
	bool init(Type type, Format format, const Size &size, uint32_t layers, Flags flags);
	// image may be redirected to storage when the texture needs mip levels the image lacks
	bool init(const Image *&image, Image &storage, Flags flags);
	bool init(const Texture *texture);

	static uint32_t level_extent(uint32_t extent, uint32_t mipmap) {
		uint32_t ret = extent >> (mipmap & 31u);
		return (ret > 0) ? ret : 1;
	}

	uint32_t adapter_index = ~0u;
	String name;
	Type type = TypeUnknown;
	Format format = FormatUnknown;
	Flags flags = FlagNone;
	uint32_t width = 0;
	uint32_t height = 0;
	uint16_t depth = 0;
	uint16_t faces = 0;
	uint16_t layers = 0;
	uint16_t mipmaps = 0;
	uint16_t tile_width = 0;
	uint16_t tile_height = 0;
	uint16_t tile_depth = 0;
	uint16_t tile_mipmap = 0;
};

} // namespace Velk
