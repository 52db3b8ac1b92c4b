// Image region operations: pointers, copies by region, slice and component, flips, swaps, rotations and order.
#include <cstring>

#include "core/Log.h"
#include "image/Image.h"

namespace Velk {

// Extent of a region at level k. It is halved k times and never drops below 1. Shifts of 32 or
// more are undefined for uint32_t, so they give 0 first and then the floor of 1. For example,
// extent 10 gives 2 at k=2, and gives 0 and then 1 at k=5.
static uint32_t scale_extent(uint32_t extent, uint32_t k) {
	uint32_t ret = (k < 32) ? (extent >> k) : 0;
	return (ret > 0) ? ret : 1;
}

// Position at level k, halved k times and rounded down. Unlike an extent it may be 0, and k of 32
// or more gives 0. For example, 13 at k=2 gives 3.
static uint32_t scale_position(uint32_t position, uint32_t k) {
	return (k < 32) ? (position >> k) : 0;
}

// Shortens a run starting at position so that it ends inside extent; 0 when it starts outside.
static uint32_t clip_run(uint32_t position, uint32_t run, uint32_t extent) {
	// For example, position 6, run 5 and extent 8 give 2. Position 8 gives 0, which callers treat
	// as nothing to do. The subtraction is reached only when position is below extent, so it
	// cannot wrap.
	if(position >= extent) return 0;
	return (run > extent - position) ? extent - position : run;
}

// Bytes per component of a plain format.
static uint32_t component_size(Format format) {
	// Formats that match none of the three widths give 0, and is_component_format rejects them on
	// that value.
	if(is8BitFormat(format)) return 1;
	if(is16BitFormat(format)) return 2;
	if(is32BitFormat(format)) return 4;
	return 0;
}

static bool is_component_format(Format format) {
	// Accepts pixel formats between FormatRi8 and FormatBlockEnd whose components are 1, 2 or 4
	// bytes. Component copies, swaps and extraction all rely on a pixel being equal-sized
	// components packed back to back.
	return format >= FormatRi8 && format <= FormatBlockEnd && isPixelFormat(format) && component_size(format) != 0;
}

// Start of the slice's first face, layer and level, found by getOffset with alignment 1. Null when
// the image holds no data.
uint8_t *Image::getData(const Slice &slice) {
	return (data != nullptr) ? data + getOffset(slice, 1) : nullptr;
}

const uint8_t *Image::getData(const Slice &slice) const {
	return (data != nullptr) ? data + getOffset(slice, 1) : nullptr;
}

// Reuses the const overload and removes the constness from its result; the pointer still points
// into this image's own buffer.
uint8_t *Image::getData(const Origin &origin, const Slice &slice) {
	return const_cast<uint8_t*>(static_cast<const Image*>(this)->getData(origin, slice));
}

// Address of texel origin within level slice.mipmap of the slice. A row is getStride(level, 1)
// bytes and a depth slice is getHeight(level) rows. Returns null for an unknown format or an image
// without data.
const uint8_t *Image::getData(const Origin &origin, const Slice &slice) const {
	if(format == FormatUnknown || data == nullptr) return nullptr;
	uint32_t level = slice.mipmap;
	size_t stride = getStride(level, 1);
	size_t offset = getOffset(slice, 1);
	uint32_t block_width = getFormatBlockWidth(format);
	if(block_width != 0) {
		// rows of blocks: a depth slice holds whole block rows, also when the height is not a multiple of the block height
		uint32_t block_height = getFormatBlockHeight(format);
		// For example, with 4x4 blocks and height 10 there are (10+3)/4 = 3 block rows per depth
		// slice. So origin.z 1 starts 3 rows in, origin.y 5 adds block row 1, and origin.x 9 adds
		// 2 block sizes.
		size_t rows = (getHeight(level) + (size_t)block_height - 1) / block_height;
		return data + offset + (rows * origin.z + origin.y / block_height) * stride + (size_t)(origin.x / block_width) * getFormatBlockSize(format);
	}
	// Plain pixels: ((height * z + y) * stride + x * pixel size) bytes from the slice start.
	return data + offset + ((size_t)getHeight(level) * origin.z + origin.y) * stride + (size_t)origin.x * getFormatPixelSize(format);
}

// Copies region of src into this image at origin, for each face, layer and level of src_slice.
// These map one to one onto the faces, layers and levels counted from dst_slice. Both images need
// the same format and data. Every box and slice is checked before any byte moves, and a failure
// logs and returns false with this image untouched.
bool Image::copy(const Image &src, const Origin &origin, const Region &region, const Slice &dst_slice, const Slice &src_slice) {
	bool ok = (format == src.format && data != nullptr && src.data != nullptr);
	ok = ok && check(Region(origin.x, origin.y, origin.z, region.width, region.height, region.depth), dst_slice.mipmap);
	ok = ok && src.check(region, src_slice.mipmap);
	ok = ok && check(dst_slice);
	ok = ok && src.check(src_slice);
	// The destination must hold as many faces, layers and levels as src_slice names, counted from
	// dst_slice's start.
	ok = ok && check(Slice(dst_slice.face, src_slice.faces, dst_slice.layer, src_slice.layers, dst_slice.mipmap, src_slice.mipmaps));
	if(!ok) {
		Log::printf(Log::Error, "Image::copy(): can't copy %s image into %s\n", src.getDescription().get(), getDescription().get());
		return false;
	}
	uint32_t block_width = getFormatBlockWidth(format);
	uint32_t block_height = getFormatBlockHeight(format);
	// unit is the byte size of one block for block formats, or of one pixel otherwise. Setting the
	// block size to 1x1 for pixels then lets the same row arithmetic serve both.
	uint32_t unit = (block_width != 0) ? getFormatBlockSize(format) : getFormatPixelSize(format);
	if(block_width == 0) block_width = block_height = 1;
	for(uint32_t l = 0; l < src_slice.layers; l++) {
		for(uint32_t f = 0; f < src_slice.faces; f++) {
			for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
				Slice ds(dst_slice.face + f, 1, dst_slice.layer + l, 1, dst_slice.mipmap + k, 1);
				Slice ss(src_slice.face + f, 1, src_slice.layer + l, 1, src_slice.mipmap + k, 1);
				// Level k halves origin and region alike. For example, origin x 10 with width 6
				// becomes 5 and 3 at k=1, and 1 and 1 at k=3 because of the extent floor.
				Origin o(scale_position(origin.x, k), scale_position(origin.y, k), scale_position(origin.z, k));
				Region r(scale_position(region.x, k), scale_position(region.y, k), scale_position(region.z, k),
					scale_extent(region.width, k), scale_extent(region.height, k), scale_extent(region.depth, k));
				// a region scaled down can reach past a small level's edge: keep to both levels
				uint32_t dw = getWidth(ds.mipmap), dh = getHeight(ds.mipmap), dd = getDepth(ds.mipmap);
				uint32_t sw = src.getWidth(ss.mipmap), sh = src.getHeight(ss.mipmap), sd = src.getDepth(ss.mipmap);
				// Each axis is clipped first to the destination level from o, then to the source
				// level from r. A 0 in any axis skips the level.
				uint32_t w = clip_run(r.x, clip_run(o.x, r.width, dw), sw);
				uint32_t h = clip_run(r.y, clip_run(o.y, r.height, dh), sh);
				uint32_t d = clip_run(r.z, clip_run(o.z, r.depth, dd), sd);
				if(w == 0 || h == 0 || d == 0) continue;
				size_t dst_stride = getStride(ds.mipmap, 1), src_stride = src.getStride(ss.mipmap, 1);
				// Bytes of whole blocks covering w texels. For example, w 6 with 4-wide 16-byte
				// blocks gives 2 blocks, which is 32 bytes. rows counts block rows in the same
				// way.
				size_t row = (size_t)unit * ((w + block_width - 1) / block_width);
				uint32_t rows = (h + block_height - 1) / block_height;
				// whole blocks: the run must not pass the last block of either row
				size_t dst_room = dst_stride - (size_t)(o.x / block_width) * unit;
				size_t src_room = src_stride - (size_t)(r.x / block_width) * unit;
				if(row > dst_room) row = dst_room;
				if(row > src_room) row = src_room;
				// Block rows left from the start row in each level. rows is cut to the smaller of
				// the two, so the copy stays inside both levels.
				uint32_t dst_rows = (dh + block_height - 1) / block_height - o.y / block_height;
				uint32_t src_rows = (sh + block_height - 1) / block_height - r.y / block_height;
				if(rows > dst_rows) rows = dst_rows;
				if(rows > src_rows) rows = src_rows;
				// Each depth slice is located again through getData. Its block rows then follow at
				// each image's own stride.
				for(uint32_t z = 0; z < d; z++) {
					uint8_t *dst_ptr = getData(Origin(o.x, o.y, o.z + z), ds);
					const uint8_t *src_ptr = src.getData(Origin(r.x, r.y, r.z + z), ss);
					for(uint32_t y = 0; y < rows; y++) {
						memcpy(dst_ptr, src_ptr, row);
						dst_ptr += dst_stride;
						src_ptr += src_stride;
					}
				}
			}
		}
	}
	return true;
}

// Copies region from every face, layer and level of src, starting at face 0, layer 0 and level 0
// of this image.
bool Image::copy(const Image &src, const Origin &origin, const Region &region) {
	return copy(src, origin, region, Slice(), Slice(0, src.faces, 0, src.layers, 0, src.mipmaps));
}

// Copies all of src's level 0 to origin, and src's later levels follow at halved positions.
bool Image::copy(const Image &src, const Origin &origin) {
	return copy(src, origin, src.getRegion(0));
}

// Copies whole levels byte for byte, for each face, layer and level of src_slice. Only the first
// levels of the two slices are compared by size; each later level copies the destination's level
// size from the matching source level.
bool Image::copy(const Image &src, const Slice &dst_slice, const Slice &src_slice) {
	bool ok = (format == src.format && data != nullptr && src.data != nullptr);
	ok = ok && check(dst_slice);
	ok = ok && src.check(src_slice);
	ok = ok && check(Slice(dst_slice.face, src_slice.faces, dst_slice.layer, src_slice.layers, dst_slice.mipmap, src_slice.mipmaps));
	ok = ok && getSize(dst_slice.mipmap) == src.getSize(src_slice.mipmap);
	if(!ok) {
		Log::printf(Log::Error, "Image::copy(): can't copy %s image into %s\n", src.getDescription().get(), getDescription().get());
		return false;
	}
	for(uint32_t l = 0; l < src_slice.layers; l++) {
		for(uint32_t f = 0; f < src_slice.faces; f++) {
			for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
				Slice ds(dst_slice.face + f, 1, dst_slice.layer + l, 1, dst_slice.mipmap + k, 1);
				Slice ss(src_slice.face + f, 1, src_slice.layer + l, 1, src_slice.mipmap + k, 1);
				// The byte count is the destination level's size at alignment 1, which covers
				// every face row and depth slice of that level.
				memcpy(getData(ds), src.getData(ss), getMipmapSize(ds.mipmap, 1));
			}
		}
	}
	return true;
}

// Copies every face, layer and level of src into this image, starting at dst_slice.
bool Image::copy(const Image &src, const Slice &dst_slice) {
	return copy(src, dst_slice, Slice(0, src.faces, 0, src.layers, 0, src.mipmaps));
}

// Copies one component of every src pixel into one component of this image, pairing pixels by
// index across the whole buffer. For example, copying component 1 of a four-component 8-bit image
// into a one-component 8-bit image moves 1 byte per pixel. The source steps 4 bytes and the
// destination steps 1.
bool Image::copy(const Image &src, uint32_t dst_component, uint32_t src_component) {
	// the pixels are paired by index, so both images must have the same geometry
	if(!is_component_format(format) || !is_component_format(src.format) || type != src.type || layers != src.layers || mipmaps != src.mipmaps ||
		width != src.width || height != src.height || depth != src.depth || data == nullptr || src.data == nullptr) {
		Log::printf(Log::Error, "Image::copy(): can't copy %s image info %s\n", src.getDescription().get(), getDescription().get());
		return false;
	}
	if(dst_component >= getFormatComponents(format)) {
		Log::printf(Log::Error, "Image::copy(): invalid component %u for %s image\n", dst_component, getDescription().get());
		return false;
	}
	if(src_component >= getFormatComponents(src.format)) {
		Log::printf(Log::Error, "Image::copy(): invalid component %u for %s image\n", src_component, src.getDescription().get());
		return false;
	}
	// memcpy moves the bytes without conversion, so both component widths must match.
	uint32_t size = component_size(format);
	if(size != component_size(src.format)) {
		Log::printf(Log::Error, "Image::copy(): can't copy %s image info %s\n", src.getDescription().get(), getDescription().get());
		return false;
	}
	size_t dst_pixel = getFormatPixelSize(format), src_pixel = getFormatPixelSize(src.format);
	// The count comes from this image's whole buffer, covering all faces, layers and levels. The
	// equal geometry checked above gives the source the same pixel count.
	size_t count = getDataSize(1) / dst_pixel;
	uint8_t *d = data + (size_t)dst_component * size;
	const uint8_t *s = src.data + (size_t)src_component * size;
	for(size_t i = 0; i < count; i++) {
		memcpy(d, s, size);
		d += dst_pixel;
		s += src_pixel;
	}
	return true;
}

// Mirrors the region left to right in face slice.face, for each layer and level named by slice.
// Only 2D, non-block images are accepted. The region is halved per level as in copy and clipped to
// the level. Only the depth slice at the scaled region.z is touched.
bool Image::flipX(const Region &region, const Slice &slice) {
	if(type != Type2D || isBlockFormat(format) || data == nullptr || !check(region, slice.mipmap) || !check(slice)) {
		Log::printf(Log::Error, "Image::flipX(): can't flip %s image\n", getDescription().get());
		return false;
	}
	uint32_t pixel = getFormatPixelSize(format);
	uint8_t tmp[16];
	for(uint32_t l = 0; l < slice.layers; l++) {
		for(uint32_t k = 0; k < slice.mipmaps; k++) {
			Slice s(slice.face, 1, slice.layer + l, 1, slice.mipmap + k, 1);
			uint32_t x = scale_position(region.x, k), y = scale_position(region.y, k);
			uint32_t w = clip_run(x, scale_extent(region.width, k), getWidth(s.mipmap));
			uint32_t h = clip_run(y, scale_extent(region.height, k), getHeight(s.mipmap));
			// Rows of the level are width * pixel bytes apart.
			size_t stride = (size_t)getWidth(s.mipmap) * pixel;
			uint8_t *row = getData(Origin(x, y, scale_position(region.z, k)), s);
			for(uint32_t j = 0; j < h; j++, row += stride) {
				for(uint32_t i = 0; i < w / 2; i++) {
					// Pixels are swapped in pairs from both ends. For example, with w 5, i=0 swaps
					// 0 and 4, i=1 swaps 1 and 3, and pixel 2 stays in place.
					uint8_t *a = row + (size_t)i * pixel, *b = row + (size_t)(w - 1 - i) * pixel;
					memcpy(tmp, a, pixel);
					memcpy(a, b, pixel);
					memcpy(b, tmp, pixel);
				}
			}
		}
	}
	return true;
}

// Mirrors the region top to bottom, with the same slice, level and clipping rules as flipX.
bool Image::flipY(const Region &region, const Slice &slice) {
	if(type != Type2D || isBlockFormat(format) || data == nullptr || !check(region, slice.mipmap) || !check(slice)) {
		Log::printf(Log::Error, "Image::flipY(): can't flip %s image\n", getDescription().get());
		return false;
	}
	uint32_t pixel = getFormatPixelSize(format);
	uint8_t tmp[256];
	for(uint32_t l = 0; l < slice.layers; l++) {
		for(uint32_t k = 0; k < slice.mipmaps; k++) {
			Slice s(slice.face, 1, slice.layer + l, 1, slice.mipmap + k, 1);
			uint32_t x = scale_position(region.x, k), y = scale_position(region.y, k);
			uint32_t w = clip_run(x, scale_extent(region.width, k), getWidth(s.mipmap));
			uint32_t h = clip_run(y, scale_extent(region.height, k), getHeight(s.mipmap));
			size_t stride = (size_t)getWidth(s.mipmap) * pixel;
			uint8_t *top = getData(Origin(x, y, scale_position(region.z, k)), s);
			for(uint32_t j = 0; j < h / 2; j++) {
				// Row j from the top trades places with row j from the bottom; with an odd h the
				// middle row stays.
				uint8_t *a = top + j * stride, *b = top + (h - 1 - j) * stride;
				// exchange the two rows in pieces of the scratch buffer
				for(size_t done = 0, size = (size_t)w * pixel; done < size; done += sizeof(tmp)) {
					// The last piece is shorter. For example, a 600-byte row moves in pieces of
					// 256, 256 and 88 bytes.
					size_t n = (size - done < sizeof(tmp)) ? size - done : sizeof(tmp);
					memcpy(tmp, a + done, n);
					memcpy(a + done, b + done, n);
					memcpy(b + done, tmp, n);
				}
			}
		}
	}
	return true;
}

// Passes a slice covering every layer and level; only its first face is used.
bool Image::flipX(const Region &region) {
	return flipX(region, Slice(0, faces, 0, layers, 0, mipmaps));
}

bool Image::flipY(const Region &region) {
	return flipY(region, Slice(0, faces, 0, layers, 0, mipmaps));
}

// Flips all of level 0, and the region scales down for each later level.
bool Image::flipX() {
	return flipX(Region(0, 0, 0, width, height, depth));
}

bool Image::flipY() {
	return flipY(Region(0, 0, 0, width, height, depth));
}

// Exchanges two components in every pixel of the whole buffer. For example, swapping 0 and 2 of a
// four-component 8-bit image exchanges the first and third byte of each pixel. Equal indices
// return true without touching any data.
bool Image::swap(uint32_t component_0, uint32_t component_1) {
	if(!is_component_format(format) || data == nullptr) {
		Log::printf(Log::Error, "Image::swap(): can't swap %s image\n", getDescription().get());
		return false;
	}
	uint32_t components = getFormatComponents(format);
	if(component_0 >= components || component_1 >= components) {
		Log::printf(Log::Error, "Image::swap(): invalid components %u and %u for %s image\n", component_0, component_1, getDescription().get());
		return false;
	}
	if(component_0 == component_1) return true;
	uint32_t size = component_size(format);
	size_t pixel = (size_t)components * size;
	size_t count = getDataSize(1) / pixel;
	uint8_t *a = data + (size_t)component_0 * size, *b = data + (size_t)component_1 * size;
	// Holds one component, and component_size is at most 4 bytes.
	uint8_t tmp[4];
	for(size_t i = 0; i < count; i++, a += pixel, b += pixel) {
		memcpy(tmp, a, size);
		memcpy(a, b, size);
		memcpy(b, tmp, size);
	}
	return true;
}

// Fills level slice.mipmap of the slice's first face and layer from rows of src. The source pitch
// is the level stride rounded to align when align is nonzero, and the caller's stride when align
// is 0. For block formats the rows are block rows: height 10 with 4-tall blocks and depth 1 gives
// 3 rows.
bool Image::setData(const void *src, const Slice &slice, uint32_t align, size_t stride) {
	if(format == FormatUnknown || data == nullptr) return false;
	uint32_t level = slice.mipmap;
	size_t row = getStride(level, 1);
	size_t src_stride = (align != 0) ? getStride(level, align) : stride;
	size_t rows = getHeight(level);
	uint32_t block_height = getFormatBlockHeight(format);
	if(block_height != 0) rows = (rows + block_height - 1) / block_height;
	rows *= getDepth(level);
	uint8_t *d = getData(slice);
	const uint8_t *s = static_cast<const uint8_t*>(src);
	for(size_t i = 0; i < rows; i++, d += row, s += src_stride) memcpy(d, s, row);
	return true;
}

// Mirror of setData: copies rows of the level out to dst at the pitch chosen by align or stride.
bool Image::getData(void *dst, const Slice &slice, uint32_t align, size_t stride) const {
	if(format == FormatUnknown || data == nullptr) return false;
	uint32_t level = slice.mipmap;
	size_t row = getStride(level, 1);
	size_t dst_stride = (align != 0) ? getStride(level, align) : stride;
	size_t rows = getHeight(level);
	uint32_t block_height = getFormatBlockHeight(format);
	if(block_height != 0) rows = (rows + block_height - 1) / block_height;
	rows *= getDepth(level);
	const uint8_t *s = getData(slice);
	uint8_t *d = static_cast<uint8_t*>(dst);
	for(size_t i = 0; i < rows; i++, s += row, d += dst_stride) memcpy(d, s, row);
	return true;
}

// A slice covering the whole image is a plain copy. Otherwise a new image is built and filled by
// copy, and on failure it logs and returns an empty image.
Image Image::getSlice(const Slice &slice) const {
	Image ret;
	if(data == nullptr) return ret;
	if(slice == Slice(0, faces, 0, layers, 0, mipmaps)) {
		ret.copy(*this);
		return ret;
	}
	// Fewer than two cube faces cannot form a cube image, so the result becomes 2D.
	Type t = (type == TypeCube && slice.faces < 2) ? Type2D : type;
	// A chain is created only when the slice asks for several levels and the source has them.
	bool chain = (slice.mipmaps > 1 && mipmaps > 1);
	if(!check(slice) || !ret.create(t, format, getSize(slice.mipmap), slice.layers, chain) || !ret.copy(*this, Slice(), slice)) {
		Log::printf(Log::Error, "Image::getSlice(): can't get slice from %s image\n", getDescription().get());
		ret.clear();
	}
	return ret;
}

// Cuts region out of the slice's faces, layers and levels into a new image sized to the region,
// with the region halved per level. The region is checked against level 0 only, and a region
// covering all of level 0 is handed to getSlice.
Image Image::getRegion(const Region &region, const Slice &slice) const {
	Image ret;
	if(data == nullptr) return ret;
	if(region == Region(0, 0, 0, width, height, depth)) return getSlice(slice);
	Type t = (type == TypeCube && slice.faces < 2) ? Type2D : type;
	bool chain = (slice.mipmaps > 1 && mipmaps > 1);
	if(!check(region, 0) || !ret.create(t, format, Size(region.width, region.height, region.depth), slice.layers, chain) ||
		!ret.copy(*this, Origin(), region, Slice(), slice)) {
		Log::printf(Log::Error, "Image::getRegion(): can't get region from %s image\n", getDescription().get());
		ret.clear();
	}
	return ret;
}

// Extracts one component into a one-component image with the same type, size, layers and chain.
// FlagNoClear is used since the component copy writes every pixel.
Image Image::getComponent(uint32_t index) const {
	Image ret;
	if(data == nullptr) return ret;
	if(!is_component_format(format) || index >= getFormatComponents(format) ||
		!ret.create(type, toFormatComponents(format, 1), Size(width, height, depth), layers, mipmaps > 1, FlagNoClear) || !ret.copy(*this, 0, index)) {
		Log::printf(Log::Error, "Image::getComponent(): can't get %u component from %s image\n", index, getDescription().get());
		ret.clear();
	}
	return ret;
}

// Moves the first depth slice of a w x h level turned by quarter turns; turned by 1 or 3 the rows are h texels long.
static void do_rotate(uint8_t *dst, const uint8_t *src, uint32_t w, uint32_t h, uint32_t pixel, uint32_t turns) {
	// For example, w 3, h 2 and one turn: texel (0,0) goes to index 0*2+1 = 1, and texel (2,1)
	// goes to 2*2+0 = 4, in rows 2 texels long.
	for(uint32_t y = 0; y < h; y++) {
		for(uint32_t x = 0; x < w; x++) {
			size_t index = 0;
			switch(turns) {
				case 0: index = (size_t)y * w + x; break;
				case 1: index = (size_t)x * h + (h - 1 - y); break;
				case 2: index = (size_t)(h - 1 - y) * w + (w - 1 - x); break;
				default: index = (size_t)(w - 1 - x) * h + y; break;
			}
			memcpy(dst + index * pixel, src + ((size_t)y * w + x) * pixel, pixel);
		}
	}
}

// Rotates the slice by quarter turns. quarters is brought into 0 to 3, so -1 gives 3 and 5 gives
// 1, and 0 turns returns getSlice. Only 2D and cube plain-pixel images are accepted, and each
// level's first depth slice is moved.
Image Image::getRotated(int32_t quarters, const Slice &slice) const {
	Image ret;
	if(data == nullptr) return ret;
	uint32_t turns = (uint32_t)(((quarters % 4) + 4) % 4);
	if(turns == 0) return getSlice(slice);
	if(format == FormatUnknown || format > FormatBlockEnd || isBlockFormat(format) || !check(slice) || (type != Type2D && type != TypeCube)) {
		Log::printf(Log::Error, "Image::getRotated(): can't rotate %s image\n", getDescription().get());
		return ret;
	}
	uint32_t pixel = getFormatPixelSize(format);
	bool chain = (slice.mipmaps > 1 && mipmaps > 1);
	Size size = getSize(slice.mipmap);
	if(type == Type2D || slice.faces < 2) {
		// Odd turns swap the width and height of the result.
		if(turns & 1) size = Size(size.height, size.width, 1);
		if(!ret.create(Type2D, format, size, slice.layers, chain)) return Image();
		for(uint32_t l = 0; l < slice.layers; l++) {
			// k also stops at the levels the result has, since its chain is built from its own
			// size.
			for(uint32_t k = 0; k < slice.mipmaps && k < ret.mipmaps; k++) {
				uint32_t m = slice.mipmap + k;
				do_rotate(ret.getData(Slice(0, 1, l, 1, k, 1)), getData(Slice(slice.face, 1, slice.layer + l, 1, m, 1)), getWidth(m), getHeight(m), pixel, turns);
			}
		}
		return ret;
	}
	// each face of the turned cube: the source face and its own turns, for one to three quarter turns
	static const uint32_t cube_faces[3][6][2] = {
		{ { 0, 1 }, { 1, 3 }, { 4, 0 }, { 5, 2 }, { 3, 0 }, { 2, 2 } },
		{ { 0, 2 }, { 1, 2 }, { 3, 0 }, { 2, 0 }, { 5, 2 }, { 4, 2 } },
		{ { 0, 3 }, { 1, 1 }, { 5, 2 }, { 4, 0 }, { 2, 0 }, { 3, 2 } },
	};
	// The six target faces keep the source size. Target face f reads source face entry[0] turned
	// by entry[1] quarters; for example, with one turn, face 2 is source face 4 unturned.
	if(!ret.create(TypeCube, format, size, slice.layers, chain, FlagNoClear)) return Image();
	for(uint32_t l = 0; l < slice.layers; l++) {
		for(uint32_t k = 0; k < slice.mipmaps && k < ret.mipmaps; k++) {
			uint32_t m = slice.mipmap + k;
			for(uint32_t f = 0; f < 6; f++) {
				const uint32_t *entry = cube_faces[turns - 1][f];
				do_rotate(ret.getData(Slice(f, 1, l, 1, k, 1)), getData(Slice(entry[0], 1, slice.layer + l, 1, m, 1)), getWidth(m), getHeight(m), pixel, entry[1]);
			}
		}
	}
	return ret;
}

// Orders images by type, format, sizes, faces, layers, levels and presence of data, each giving -1
// or 1. Matching headers both without data compare equal, and otherwise memcmp's result is
// returned as is, so only its sign is meaningful.
int32_t Image::compare(const Image &image) const {
	#define VELK_COMPARE(A, B) if((A) != (B)) return ((A) < (B)) ? -1 : 1;
	VELK_COMPARE((int32_t)type, (int32_t)image.type)
	VELK_COMPARE((int32_t)format, (int32_t)image.format)
	VELK_COMPARE(width, image.width)
	VELK_COMPARE(height, image.height)
	VELK_COMPARE(depth, image.depth)
	VELK_COMPARE(faces, image.faces)
	VELK_COMPARE(layers, image.layers)
	VELK_COMPARE(mipmaps, image.mipmaps)
	VELK_COMPARE(data != nullptr, image.data != nullptr)
	#undef VELK_COMPARE
	if(data == nullptr) return 0;
	// Equal headers ensure both buffers have the same size.
	return memcmp(data, image.data, getDataSize(1));
}

} // namespace Velk
