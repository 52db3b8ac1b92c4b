// Image storage, creation, geometry, range checks and copies.
#include "image/Image.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/Log.h"

namespace Velk {

// Indexed by Image::Type. getTypeName falls back to the Unknown entry for values out of range.
const char *const texture_type_names[Image::NumTypes] = { "Unknown", "2D", "3D", "Cube" };

// Spare bytes after the pixel data that hold the data size.
static constexpr size_t SpareSize = 8;

// Rounds size up to a multiple of align. Powers of two use a mask (10 with 4 gives 12) and other
// values use division (10 with 6 gives 12). An align of 0 or 1 leaves size unchanged.
static size_t align_size(size_t size, uint32_t align) {
	if(align <= 1) return size;
	if((align & (align - 1)) == 0) return (size + align - 1) & ~(size_t)(align - 1);
	return (size + align - 1) / align * align;
}

// Counts mip levels down to 1 along the largest extent: 256 gives 9 levels, 5 gives 3 (5, 2, 1),
// and 0 or 1 gives 1.
static uint32_t full_chain(uint32_t width, uint32_t height, uint32_t depth) {
	uint32_t size = width;
	if(size < height) size = height;
	if(size < depth) size = depth;
	uint32_t ret = 1;
	while(size >= 2) {
		size >>= 1;
		ret++;
	}
	return ret;
}

Image::Image(Type type, Format format, const Size &size, uint32_t layers, bool mipmaps, Flags flags) {
	create(type, format, size, layers, mipmaps, flags);
}

Image::Image(const Image &image) {
	copy(image);
}

// Moves copy as well, so the source still owns its data afterwards. Only copy(Image&&) takes over
// storage.
Image::Image(Image &&image) {
	copy(static_cast<const Image&>(image));
}

Image::~Image() {
	clear();
}

Image &Image::operator=(const Image &image) {
	if(this != &image) copy(image);
	return *this;
}

Image &Image::operator=(Image &&image) {
	if(this != &image) copy(static_cast<const Image&>(image));
	return *this;
}

// Deep copy that reuses the existing block when every header field matches and a block is already
// allocated. Otherwise it clears, takes the source header and allocates fresh storage.
bool Image::copy(const Image &image) {
	if(this == &image) return true;
	if(image.type == TypeUnknown) {
		clear();
		return true;
	}
	bool same = (data != nullptr && type == image.type && format == image.format && width == image.width && height == image.height &&
		depth == image.depth && faces == image.faces && layers == image.layers && mipmaps == image.mipmaps);
	if(!same) {
		clear();
		type = image.type;
		format = image.format;
		width = image.width;
		height = image.height;
		depth = image.depth;
		faces = image.faces;
		layers = image.layers;
		mipmaps = image.mipmaps;
	}
	if(image.data != nullptr) {
		size_t size = 0;
		image.compute_data_size(size);
		if(data == nullptr) {
			data = Allocator::allocate(size + SpareSize);
			if(data == nullptr) {
				Log::printf(Log::Error, "Image::copy(): can't allocate %llu bytes\n", (unsigned long long)(size + SpareSize));
				clear();
				return false;
			}
		}
		// Copies the trailing size word along with the pixels, so release_data on this copy frees
		// the right block size.
		memcpy(data, image.data, size + SpareSize);
	}
	setMetaInfo(image.getMetaInfo());
	return true;
}

// Takes over the data and meta info pointers. They are nulled on the source before image.clear(),
// so that clear frees neither.
void Image::copy(Image &&image) {
	if(this == &image) return;
	clear();
	type = image.type;
	format = image.format;
	width = image.width;
	height = image.height;
	depth = image.depth;
	faces = image.faces;
	layers = image.layers;
	mipmaps = image.mipmaps;
	meta_info = image.meta_info;
	data = image.data;
	image.meta_info = nullptr;
	image.data = nullptr;
	image.clear();
}

void Image::swap(Image &image) {
	// Three moves through tmp exchange the storage without allocating or copying pixels.
	Image tmp;
	tmp.copy(static_cast<Image&&>(image));
	image.copy(static_cast<Image&&>(*this));
	copy(static_cast<Image&&>(tmp));
}

// Frees the block using the size stored in the trailer that create writes just past the computed
// pixel bytes.
void Image::release_data() {
	if(data == nullptr) return;
	// the size stored after the pixels tells how big the block is
	uint64_t size = 0;
	size_t data_size = 0;
	compute_data_size(data_size);
	memcpy(&size, data + data_size, sizeof(size));
	Allocator::free(data, (size_t)size + SpareSize);
	data = nullptr;
}

// Returns the image to the empty state: no type, zero counts, no data and no meta info.
void Image::clear() {
	release_data();
	delete meta_info;
	meta_info = nullptr;
	type = TypeUnknown;
	format = FormatUnknown;
	width = 0;
	height = 0;
	depth = 0;
	faces = 0;
	layers = 0;
	mipmaps = 0;
}

// Sums every level of one face and layer, then multiplies by faces and layers. Returns false when
// any product or sum overflows 64 bits or the total won't fit in size_t. With no levels, the size
// is 0.
bool Image::compute_data_size(size_t &size) const {
	size = 0;
	if(format == FormatUnknown) return true;
	uint32_t block_width = getFormatBlockWidth(format);
	uint32_t block_height = getFormatBlockHeight(format);
	uint64_t unit = (block_width != 0) ? getFormatBlockSize(format) : getFormatPixelSize(format);
	uint64_t layer_size = 0;
	for(uint32_t m = 0; m < mipmaps; m++) {
		uint64_t across = getWidth(m), down = getHeight(m);
		if(block_width != 0) {
			// Block formats count whole blocks, so a 10x6 level with 4x4 blocks is 3x2 blocks.
			across = (across + block_width - 1) / block_width;
			down = (down + block_height - 1) / block_height;
		}
		uint64_t level = 0;
		if(__builtin_mul_overflow(unit, across, &level) || __builtin_mul_overflow(level, down, &level)) return false;
		if(__builtin_mul_overflow(level, (uint64_t)getDepth(m), &level)) return false;
		if(__builtin_add_overflow(layer_size, level, &layer_size)) return false;
	}
	uint64_t ret = 0;
	if(__builtin_mul_overflow(layer_size, (uint64_t)faces * layers, &ret)) return false;
	// Keeps 64 bytes of headroom so that adding SpareSize later can't wrap.
	if(ret > ~(size_t)0 - 64) return false;
	size = (size_t)ret;
	return true;
}

bool Image::create(Type t, Format f, const Size &size, uint32_t l, bool m, Flags flags) {
	// Depth and layers are stored in 16 bits, so larger counts are refused and the image is
	// cleared.
	if(size.depth > MaxCount || l > MaxCount) {
		Log::printf(Log::Error, "Image::create(): invalid depth %u or %u layers for %s image\n", size.depth, l, getFormatName(f));
		clear();
		return false;
	}
	// the same header keeps its block
	bool header_only = (flags & FlagInfo) != 0;
	// An identical header with the same presence of data keeps its block and only zeroes it,
	// unless FlagNoClear is set.
	if(type == t && format == f && width == size.width && height == size.height && depth == size.depth && layers == l &&
		(mipmaps > 1) == m && (data != nullptr) == !header_only) {
		if(data != nullptr && (flags & FlagNoClear) == 0) memset(data, 0, getDataSize(1));
		return true;
	}
	clear();
	type = t;
	format = f;
	width = size.width;
	height = size.height;
	// Cubes get 6 faces. Only 3D keeps the given depth, and 3D always has one layer, so other
	// values for these fields are ignored.
	faces = (t == TypeCube) ? 6 : 1;
	depth = (t == Type3D) ? (uint16_t)size.depth : 1;
	layers = (t == Type3D) ? 1 : (uint16_t)l;
	// Without mipmaps there is one level. With them there is the full chain, so 256x128 gives 9.
	mipmaps = m ? (uint16_t)full_chain(width, height, depth) : 1;
	size_t data_size = 0;
	if(!compute_data_size(data_size)) {
		Log::printf(Log::Error, "Image::create(): can't hold %s image\n", getDescription().get());
		clear();
		return false;
	}
	// FlagInfo stops after the size check: the header is valid but data stays null.
	if(header_only) return true;
	data = Allocator::allocate(data_size + SpareSize);
	if(data == nullptr) {
		Log::printf(Log::Error, "Image::create(): can't allocate %llu bytes for %s image\n", (unsigned long long)(data_size + SpareSize), getDescription().get());
		clear();
		return false;
	}
	uint64_t stored = data_size;
	// Stores the data size in the SpareSize bytes past the pixels, where release_data reads it
	// back.
	memcpy(data + data_size, &stored, sizeof(stored));
	if((flags & FlagNoClear) == 0) memset(data, 0, data_size);
	return true;
}

bool Image::create2D(Format format, uint32_t size, bool mipmaps, Flags flags) {
	return create(Type2D, format, Size(size, size, 1), 1, mipmaps, flags);
}

bool Image::create2D(Format format, uint32_t width, uint32_t height, bool mipmaps, Flags flags) {
	return create(Type2D, format, Size(width, height, 1), 1, mipmaps, flags);
}

bool Image::create2D(Format format, uint32_t width, uint32_t height, uint32_t layers, bool mipmaps, Flags flags) {
	return create(Type2D, format, Size(width, height, 1), layers, mipmaps, flags);
}

bool Image::create3D(Format format, uint32_t size, bool mipmaps, Flags flags) {
	return create(Type3D, format, Size(size, size, size), 1, mipmaps, flags);
}

bool Image::create3D(Format format, uint32_t width, uint32_t height, uint32_t depth, bool mipmaps, Flags flags) {
	return create(Type3D, format, Size(width, height, depth), 1, mipmaps, flags);
}

bool Image::createCube(Format format, uint32_t size, bool mipmaps, Flags flags) {
	return create(TypeCube, format, Size(size, size, 1), 1, mipmaps, flags);
}

bool Image::createCube(Format format, uint32_t size, uint32_t layers, bool mipmaps, Flags flags) {
	return create(TypeCube, format, Size(size, size, 1), layers, mipmaps, flags);
}

const char *Image::getTypeName(Type type) {
	return (type < NumTypes) ? texture_type_names[type] : texture_type_names[TypeUnknown];
}

// Produces text such as "2D <format> 256x128 l4 m9". 3D adds the depth and omits layers, and an
// empty image gives an empty string.
String Image::getDescription() const {
	String ret;
	if(type == TypeUnknown) return ret;
	if(type == Type3D) {
		ret.printf("%s %s %ux%ux%u", getTypeName(), getFormatName(format), width, height, (uint32_t)depth);
	} else {
		ret.printf("%s %s %ux%u", getTypeName(), getFormatName(format), width, height);
		if(layers >= 2) ret += String::format(" l%u", (uint32_t)layers);
	}
	if(mipmaps >= 2) ret += String::format(" m%u", (uint32_t)mipmaps);
	return ret;
}

void Image::setMetaInfo(const String &info) {
	// Assigning the image's own meta string is a no-op.
	if(meta_info == &info) return;
	// Empty text frees the string instead of storing it, so getMetaInfo then returns String::null.
	if(info.empty()) {
		delete meta_info;
		meta_info = nullptr;
		return;
	}
	if(meta_info == nullptr) meta_info = new String();
	meta_info->copy(info);
}

const String &Image::getMetaInfo() const {
	return (meta_info != nullptr) ? *meta_info : String::null;
}

// Linear search for the level with exactly this size. It also returns 0 when nothing matches, so a
// miss can't be told from level 0 by the result alone.
uint32_t Image::findMipmap(const Size &size) const {
	for(uint32_t m = 0; m < mipmaps; m++) {
		if(getWidth(m) == size.width && getHeight(m) == size.height && getDepth(m) == size.depth) return m;
	}
	return 0;
}

size_t Image::getStride(uint32_t mipmap, uint32_t align) const {
	if(format == FormatUnknown) return 0;
	size_t stride;
	uint32_t block_width = getFormatBlockWidth(format);
	// Bytes in one row of texels, or of blocks for block formats, before alignment.
	if(block_width != 0) stride = (size_t)getFormatBlockSize(format) * ((getWidth(mipmap) + (size_t)block_width - 1) / block_width);
	else stride = (size_t)getFormatPixelSize(format) * getWidth(mipmap);
	return align_size(stride, align);
}

size_t Image::getMipmapSize(uint32_t mipmap, uint32_t align) const {
	if(format == FormatUnknown) return 0;
	size_t rows = getHeight(mipmap);
	uint32_t block_height = getFormatBlockHeight(format);
	if(block_height != 0) rows = (rows + block_height - 1) / block_height;
	// For block formats, rows counts block rows, and each depth slice repeats them.
	return getStride(mipmap, align) * rows * getDepth(mipmap);
}

size_t Image::getLayerSize(uint32_t align) const {
	size_t ret = 0;
	for(uint32_t m = 0; m < mipmaps; m++) ret += getMipmapSize(m, align);
	return ret;
}

size_t Image::getDataSize(uint32_t align) const {
	// Total for all faces and layers. With align 1 this equals the data size create allocates,
	// without the trailer.
	return (size_t)faces * layers * getLayerSize(align);
}

size_t Image::getOffset(const Slice &slice, uint32_t align) const {
	if(format == FormatUnknown) return 0;
	// Storage is ordered by layer, then face. Each face of each layer holds its full mip chain, so
	// level m starts after levels 0..m-1.
	size_t ret = ((size_t)slice.layer * faces + slice.face) * getLayerSize(align);
	for(uint32_t m = 0; m < slice.mipmap; m++) ret += getMipmapSize(m, align);
	return ret;
}

size_t Image::getMemory() const {
	size_t ret = sizeof(Image);
	// A header-only image counts its data size too, since only the type is tested.
	if(type != TypeUnknown) ret += getDataSize(1);
	return ret;
}

bool Image::check(const Origin &origin, uint32_t mipmap) const {
	if(mipmap >= mipmaps) {
		Log::printf(Log::Error, "Image::check(): invalid mipmap %u for image with %u mipmaps\n", mipmap, (uint32_t)mipmaps);
		return false;
	}
	uint32_t w = getWidth(mipmap), h = getHeight(mipmap), d = getDepth(mipmap);
	// Each coordinate must lie inside the extents of that level, which shrink with the level.
	if(origin.x < w && origin.y < h && origin.z < d) return true;
	if(type == Type3D) Log::printf(Log::Error, "Image::check(): invalid origin %ux%ux%u for %ux%ux%u image\n", origin.x, origin.y, origin.z, w, h, d);
	else Log::printf(Log::Error, "Image::check(): invalid origin %ux%u for %ux%u image\n", origin.x, origin.y, w, h);
	return false;
}

bool Image::check(const Region &region, uint32_t mipmap) const {
	if(mipmap >= mipmaps) {
		Log::printf(Log::Error, "Image::check(): invalid mipmap %u for image with %u mipmaps\n", mipmap, (uint32_t)mipmaps);
		return false;
	}
	uint64_t w = getWidth(mipmap), h = getHeight(mipmap), d = getDepth(mipmap);
	// 64-bit sums: a huge extent must not wrap around into range
	if(region.x < w && (uint64_t)region.x + region.width <= w && region.y < h && (uint64_t)region.y + region.height <= h &&
		region.z < d && (uint64_t)region.z + region.depth <= d) return true;
	if(type == Type3D) {
		Log::printf(Log::Error, "Image::check(): invalid region %ux%ux%u %ux%ux%u for %ux%ux%u image\n", region.x, region.y, region.z,
			region.width, region.height, region.depth, (uint32_t)w, (uint32_t)h, (uint32_t)d);
	} else {
		Log::printf(Log::Error, "Image::check(): invalid region %ux%u %ux%u for %ux%u image\n", region.x, region.y, region.width, region.height, (uint32_t)w, (uint32_t)h);
	}
	return false;
}

bool Image::check(const Slice &slice) const {
	// Each range must be non-empty and end within the count. The end is summed in 64 bits so that
	// huge counts can't wrap.
	if(slice.faces == 0 || slice.face >= faces || (uint64_t)slice.face + slice.faces > faces) {
		Log::printf(Log::Error, "Image::check(): invalid faces %u-%u for image with %u faces\n", slice.face, slice.faces, (uint32_t)faces);
		return false;
	}
	if(slice.layers == 0 || slice.layer >= layers || (uint64_t)slice.layer + slice.layers > layers) {
		Log::printf(Log::Error, "Image::check(): invalid layers %u-%u for image with %u layers\n", slice.layer, slice.layers, (uint32_t)layers);
		return false;
	}
	if(slice.mipmaps == 0 || slice.mipmap >= mipmaps || (uint64_t)slice.mipmap + slice.mipmaps > mipmaps) {
		Log::printf(Log::Error, "Image::check(): invalid mipmaps %u-%u for image with %u mipmaps\n", slice.mipmap, slice.mipmaps, (uint32_t)mipmaps);
		return false;
	}
	return true;
}

} // namespace Velk
