// The image value: 2D, 3D and cube images with faces, layers and mip levels in one pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/String.h"
#include "image/Format.h"

namespace Velk {

class Async;
class Stream;

// Texel counts of one mip level.
struct Size {
	Size() = default;
	Size(uint32_t w, uint32_t h = 1, uint32_t d = 1) : width(w), height(h), depth(d) {}
	bool operator==(const Size &size) const = default;

	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 0;
};

// A texel position within one mip level.
struct Origin {
	Origin() = default;
	Origin(uint32_t x, uint32_t y, uint32_t z = 0) : x(x), y(y), z(z) {}
	bool operator==(const Origin &origin) const = default;

	uint32_t x = 0;
	uint32_t y = 0;
	uint32_t z = 0;
};

// A box of texels within one mip level.
struct Region {
	Region() = default;
	Region(uint32_t x, uint32_t y, uint32_t z, uint32_t width, uint32_t height, uint32_t depth) : x(x), y(y), z(z), width(width), height(height), depth(depth) {}
	bool operator==(const Region &region) const = default;

	uint32_t x = 0;
	uint32_t y = 0;
	uint32_t z = 0;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t depth = 0;
};

// First index and count of faces, layers and mip levels.
struct Slice {
	Slice() = default;
	Slice(uint32_t face, uint32_t faces, uint32_t layer, uint32_t layers, uint32_t mipmap, uint32_t mipmaps) : face(face), faces(faces), layer(layer), layers(layers), mipmap(mipmap), mipmaps(mipmaps) {}
	bool operator==(const Slice &slice) const = default;

	uint32_t face = 0;
	uint32_t faces = 1;
	uint32_t layer = 0;
	uint32_t layers = 1;
	uint32_t mipmap = 0;
	uint32_t mipmaps = 1;
};

class Image {
public:
	// Shared with the texture types of the device layer.
	enum Type : uint32_t {
		TypeUnknown = 0,
		Type2D,
		Type3D,
		TypeCube,
		NumTypes,
	};

	// Bit set handed between images, image streams and conversions.
	using Flags = uint32_t;
	enum : uint32_t {
		FlagNone = 0,
		FlagNoClear = 1 << 0,		// new data is left uninitialised
		FlagInfo = 1 << 1,			// header only, no data block
		FlagFast = 1 << 2,			// writers compress fast or not at all
		FlagBest = 1 << 3,			// strongest zlib level in the engine container
		FlagPanorama = 1 << 5,		// cube to 2D makes a panorama instead of a cross
		FlagStretch = 1 << 6,		// float to integer stretches the value range found
		FlagGamma = 1 << 7,			// gamma 2.2 on colour channels
		FlagSRGB = 1 << 8,			// normalised formats are treated as sRGB
	};

	enum Filter : uint32_t {
		FilterNone = 0,
		FilterPoint,
		FilterLinear,
		FilterCubic,
		FilterLanczos,
		FilterBox,
		FilterMax,
		FilterMin,
		NumFilters,
	};

	// Largest depth and layer count an image holds.
	static constexpr uint32_t MaxCount = 0xffff;

	Image() = default;
	explicit Image(const char *name, Flags flags = FlagNone, uint32_t mipmap = 0);
	explicit Image(Stream &stream, Flags flags = FlagNone, uint32_t mipmap = 0);
	Image(Type type, Format format, const Size &size, uint32_t layers = 1, bool mipmaps = false, Flags flags = FlagNone);
	// copies and moves all copy the data: the source keeps its content
	Image(const Image &image);
	Image(Image &&image);
	~Image();

	Image &operator=(const Image &image);
	Image &operator=(Image &&image);

	// deep copy; false when the data block can't be allocated
	bool copy(const Image &image);
	// takes the other image's storage and leaves it empty
	void copy(Image &&image);
	void swap(Image &image);
	void clear();

	// creation; false when the size is out of range or memory runs out
	bool create(Type type, Format format, const Size &size, uint32_t layers = 1, bool mipmaps = false, Flags flags = FlagNone);
	bool create2D(Format format, uint32_t size, bool mipmaps = false, Flags flags = FlagNone);
	bool create2D(Format format, uint32_t width, uint32_t height, bool mipmaps = false, Flags flags = FlagNone);
	bool create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, bool mipmaps, Flags flags = FlagNone);
	bool create3D(Format format, uint32_t size, bool mipmaps = false, Flags flags = FlagNone);
	bool create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, bool mipmaps = false, Flags flags = FlagNone);
	bool createCube(Format format, uint32_t size, bool mipmaps = false, Flags flags = FlagNone);
	bool createCube(Format format, uint32_t size, uint32_t layers, bool mipmaps, Flags flags = FlagNone);
	// plain int sizes such as create2D(format, 16, 16) would otherwise match the square forms as well
	template <class T> requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
	bool create2D(Format format, T width, T height, bool mipmaps = false, Flags flags = FlagNone) {
		return create2D(format, (uint32_t)width, (uint32_t)height, mipmaps, flags);
	}
	template <class T> requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
	bool create2D(Format format, T width, T height, T layers, bool mipmaps, Flags flags = FlagNone) {
		return create2D(format, (uint32_t)width, (uint32_t)height, (uint32_t)layers, mipmaps, flags);
	}
	template <class T> requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
	bool create3D(Format format, T width, T height, T depth, bool mipmaps = false, Flags flags = FlagNone) {
		return create3D(format, (uint32_t)width, (uint32_t)height, (uint32_t)depth, mipmaps, flags);
	}

	// header
	Type getType() const { return type; }
	Format getFormat() const { return format; }
	uint32_t getFaces() const { return faces; }
	uint32_t getLayers() const { return layers; }
	uint32_t getMipmaps() const { return mipmaps; }
	// an image without a type is empty; a header-only image has a type but no data
	bool isCreated() const { return type != TypeUnknown; }
	bool hasData() const { return data != nullptr; }
	// relabels the data; the caller keeps the storage layout (see isSameFormats)
	void setFormat(Format f) { format = f; }

	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }
	String getDescription() const;

	void setMetaInfo(const String &info);
	const String &getMetaInfo() const;

	// geometry of mip levels
	uint32_t getWidth(uint32_t mipmap = 0) const { return level_extent(width, mipmap); }
	uint32_t getHeight(uint32_t mipmap = 0) const { return level_extent(height, mipmap); }
	uint32_t getDepth(uint32_t mipmap = 0) const { return level_extent(depth, mipmap); }
	Size getSize(uint32_t mipmap = 0) const { return Size(getWidth(mipmap), getHeight(mipmap), getDepth(mipmap)); }
	Region getRegion(uint32_t mipmap = 0) const { return Region(0, 0, 0, getWidth(mipmap), getHeight(mipmap), getDepth(mipmap)); }
	Slice getSlice(uint32_t mipmap = 0) const { return Slice(0, faces, 0, layers, mipmap, mipmaps - mipmap); }
	uint32_t findMipmap(const Size &size) const;

	// sizes in bytes, rows rounded up to align
	size_t getStride(uint32_t mipmap = 0, uint32_t align = 1) const;
	size_t getMipmapSize(uint32_t mipmap = 0, uint32_t align = 1) const;
	size_t getLayerSize(uint32_t align = 1) const;
	size_t getDataSize(uint32_t align = 1) const;
	size_t getOffset(const Slice &slice, uint32_t align = 1) const;
	size_t getMemory() const;

	// range checks that log what is wrong
	bool check(const Origin &origin, uint32_t mipmap = 0) const;
	bool check(const Region &region, uint32_t mipmap = 0) const;
	bool check(const Slice &slice) const;

	// files; the stream is chosen by the name's extension or, without a name, by the first four bytes
	bool load(const char *name, Flags flags = FlagNone, uint32_t mipmap = 0, Async *async = nullptr);
	bool load(Stream &stream, Flags flags = FlagNone, uint32_t mipmap = 0, Async *async = nullptr);
	bool info(const char *name, Flags flags = FlagNone, uint32_t mipmap = 0, Async *async = nullptr);
	bool info(Stream &stream, Flags flags = FlagNone, uint32_t mipmap = 0, Async *async = nullptr);
	bool save(const char *name, Flags flags = FlagNone, uint32_t quality = 95) const;
	bool save(Stream &stream, Flags flags = FlagNone, uint32_t quality = 95) const;

	//
	// ---- regions (ImageRegion.cpp) ----
	//

	// the first face, layer and level of the slice; no checks
	uint8_t *getData(const Slice &slice = Slice());
	const uint8_t *getData(const Slice &slice = Slice()) const;
	// the texel, or the block holding it, at origin in that level; null for Unknown
	uint8_t *getData(const Origin &origin, const Slice &slice = Slice());
	const uint8_t *getData(const Origin &origin, const Slice &slice = Slice()) const;

	// copies into this image without conversion; the formats must be equal
	bool copy(const Image &src, const Origin &origin, const Region &region, const Slice &dst_slice, const Slice &src_slice);
	bool copy(const Image &src, const Origin &origin, const Region &region);
	bool copy(const Image &src, const Origin &origin);
	bool copy(const Image &src, const Slice &dst_slice, const Slice &src_slice);
	bool copy(const Image &src, const Slice &dst_slice);
	bool copy(const Image &src, uint32_t dst_component, uint32_t src_component);

	// editing in place
	bool flipX(const Region &region, const Slice &slice);
	bool flipY(const Region &region, const Slice &slice);
	bool flipX(const Region &region);
	bool flipY(const Region &region);
	bool flipX();
	bool flipY();
	bool swap(uint32_t component_0, uint32_t component_1);

	// rows of the slice's first face, layer and level from or to caller memory;
	// the caller's rows are getStride(level, align) apart, or stride apart when align is 0
	bool setData(const void *src, const Slice &slice = Slice(), uint32_t align = 1, size_t stride = 0);
	bool getData(void *dst, const Slice &slice = Slice(), uint32_t align = 1, size_t stride = 0) const;

	// new images; empty on failure
	Image getSlice(const Slice &slice) const;
	Image getRegion(const Region &region, const Slice &slice = Slice()) const;
	Image getComponent(uint32_t index) const;
	Image getRotated(int32_t quarters, const Slice &slice = Slice()) const;

	// total order: header fields, then presence of data, then the data bytes
	int32_t compare(const Image &image) const;

	//
	// ---- conversions (ImageConvert*.cpp, ImageType.cpp, ImageResize.cpp, ImageMipmap.cpp) ----
	//

	Image toFormat(Format format, Flags flags = FlagNone, Async *async = nullptr) const;
	Image toType(Type type, Flags flags = FlagNone, Async *async = nullptr) const;
	// the first filter shrinks along both axes, the second serves every other case
	Image getResized(const Size &size, Filter min = FilterLinear, Filter mag = FilterLinear, Async *async = nullptr) const;
	Image getMipmapped(Filter filter = FilterBox, Flags flags = FlagNone, Async *async = nullptr) const;

private:
	static uint32_t level_extent(uint32_t extent, uint32_t mipmap) {
		uint32_t ret = (mipmap < 32) ? (extent >> mipmap) : 0;
		return (ret > 0) ? ret : 1;
	}
	// the data block size, or false when it can't be held in memory
	bool compute_data_size(size_t &size) const;
	void release_data();

	Type type = TypeUnknown;
	Format format = FormatUnknown;
	uint32_t width = 0;
	uint32_t height = 0;
	uint16_t depth = 0;
	uint16_t faces = 0;
	uint16_t layers = 0;
	uint16_t mipmaps = 0;
	String *meta_info = nullptr;
	uint8_t *data = nullptr;
};

// Names of the image and texture types.
extern const char *const texture_type_names[Image::NumTypes];

} // namespace Velk
