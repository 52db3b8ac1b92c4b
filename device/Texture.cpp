// Texture descriptions: creation rules, images turned into textures, sizes and the argument checks of every backend.
#include "device/Texture.h"

#include "core/Log.h"

namespace Velk {

// Entry i names bit 1 << i of Flags, since getFlagsName tests each bit by its position; the order
// must follow the bit order.
static const char *const texture_flag_names[Texture::NumFlags] = {
	"Read", "Write", "Target", "Buffer", "Source", "Sparse", "Shared", "Interop", "Surface", "Mipmaps",
	"Generate", "Norm", "SRGB", "Signed", "2x", "4x", "8x", "16x", "One", "Zero",
};

Texture::~Texture() {
}

// Every failure path of init calls this, so a failed create leaves a texture of unknown type with
// no levels.
void Texture::clear() {
	name.clear();
	type = TypeUnknown;
	format = FormatUnknown;
	flags = FlagNone;
	width = height = 0;
	depth = faces = layers = mipmaps = 0;
	tile_width = tile_height = tile_depth = tile_mipmap = 0;
}

void Texture::setName(const char *n) {
	name = (n != nullptr) ? n : "";
}

// Out-of-range types read the Unknown entry instead of indexing past the table.
const char *Texture::getTypeName(Type t) {
	return (t < NumTypes) ? texture_type_names[t] : texture_type_names[TypeUnknown];
}

// Names are joined with single spaces in bit order. For example, bits 0 and 9 give "Read Mipmaps",
// and no bits give "None".
String Texture::getFlagsName(Flags flags) {
	String ret;
	for(uint32_t i = 0; i < NumFlags; i++) {
		if((flags & (1u << i)) == 0) continue;
		if(!ret.empty()) ret += ' ';
		ret += texture_flag_names[i];
	}
	if(ret.empty()) ret = "None";
	return ret;
}

String Texture::getFlagsName() const {
	return getFlagsName(flags);
}

String Texture::getDescription() const {
	String ret;
	// Only 2D, 3D and Cube textures get a description; any other type returns the empty string.
	if(type != Type2D && type != Type3D && type != TypeCube) return ret;
	if(!name.empty()) {
		ret += name;
		ret += ' ';
	}
	const char *format_name = (format < FormatNum) ? getFormatName(format) : "Unknown";
	if(type == Type3D) {
		ret += String::format("%s %s %ux%ux%u", getTypeName(), format_name, width, height, (uint32_t)depth);
	} else {
		ret += String::format("%s %s %ux%u", getTypeName(), format_name, width, height);
		// A 3D texture shows its depth; the others show their layer count, and only when it is two
		// or more. The mipmap count below also appears only from two levels up.
		if(layers >= 2) ret += String::format(" l%u", (uint32_t)layers);
	}
	if(mipmaps >= 2) ret += String::format(" m%u", (uint32_t)mipmaps);
	ret += ' ';
	ret += getFlagsName();
	return ret;
}

// Each form builds a Size and forwards to create; the depth is 1 except for 3D, and the layer
// count is 1 unless given.
bool Texture::create2D(Format f, uint32_t size, Flags fl) { return create(Type2D, f, Size(size, size, 1), 1, fl); }
bool Texture::create3D(Format f, uint32_t size, Flags fl) { return create(Type3D, f, Size(size, size, size), 1, fl); }
bool Texture::createCube(Format f, uint32_t size, Flags fl) { return create(TypeCube, f, Size(size, size, 1), 1, fl); }
bool Texture::create2D(Format f, uint32_t w, uint32_t h, Flags fl) { return create(Type2D, f, Size(w, h, 1), 1, fl); }
bool Texture::create3D(Format f, uint32_t w, uint32_t h, uint32_t d, Flags fl) { return create(Type3D, f, Size(w, h, d), 1, fl); }
bool Texture::create2D(Format f, uint32_t w, uint32_t h, uint32_t l, Flags fl) { return create(Type2D, f, Size(w, h, 1), l, fl); }
bool Texture::createCube(Format f, uint32_t size, uint32_t l, Flags fl) { return create(TypeCube, f, Size(size, size, 1), l, fl); }

// When several sample flags are set, the first in the order 2x, 4x, 8x, 16x decides.
uint32_t Texture::getMultisample() const {
	if(flags & Flag2x) return 2;
	if(flags & Flag4x) return 4;
	if(flags & Flag8x) return 8;
	if(flags & Flag16x) return 16;
	return 1;
}

// Returns the first level whose size equals the given one, else 0.
uint32_t Texture::findMipmap(const Size &size) const {
	for(uint32_t i = 0; i < mipmaps; i++) {
		if(getSize(i) == size) return i;
	}
	return 0;
}

Format Texture::get_format(Format f) const {
	if(f >= FormatNum) return FormatUnknown;
	// The conversions run in the order Norm, SRGB, Signed, each applied to the result of the one
	// before.
	if(flags & FlagNorm) f = toNormFormat(f);
	if(flags & FlagSRGB) f = toSRGBFormat(f);
	if(flags & FlagSigned) f = toSignedFormat(f);
	return f;
}

// Counts the halvings of the largest side until it reaches zero. For example, 256x100x1 halves
// nine times (256, 128, ..., 1), giving 9 levels. Without FlagMipmaps, or with a largest side
// below 2, the count is 1.
uint32_t Texture::get_mipmaps(uint32_t w, uint32_t h, uint32_t d) const {
	uint32_t size = w;
	if(size < h) size = h;
	if(size < d) size = d;
	if(!(flags & FlagMipmaps) || size < 2) return 1;
	uint32_t ret = 0;
	while(size > 0) {
		size >>= 1;
		ret++;
	}
	return ret;
}

uint64_t Texture::getMemory() const {
	if(format >= FormatNum) return 0;
	uint64_t ret = 0;
	if(isBlockFormat(format)) {
		uint32_t bw = getFormatBlockWidth(format), bh = getFormatBlockHeight(format);
		for(uint32_t i = 0; i < mipmaps; i++) {
			// Each level is rounded up to whole blocks: a 10x10 level with 4x4 blocks counts 3x3
			// blocks.
			ret += (uint64_t)((getWidth(i) + bw - 1) / bw) * ((getHeight(i) + bh - 1) / bh) * getDepth(i) * format_sizes[format];
		}
	} else if((format_types[format] & FormatTypePlain) != 0 || isMixedFormat(format)) {
		for(uint32_t i = 0; i < mipmaps; i++) {
			ret += (uint64_t)getWidth(i) * getHeight(i) * getDepth(i) * format_sizes[format];
		}
	}
	// Formats that are neither block, plain nor mixed add nothing and give 0. The summed levels
	// are multiplied by faces and layers, so a cube counts six times.
	return ret * faces * layers;
}

//
// creation rules
//

bool Texture::init(Type t, Format f, const Size &size, uint32_t l, Flags fl) {
	// The requested type, format and flags are stored before the checks, so the error messages
	// describe the texture that was asked for.
	type = t;
	format = f;
	flags = fl;
	if(hasFlags(FlagRead | FlagWrite)) {
		Log::print(Log::Error, "Texture::create(): can't create texture with Read and Write flags\n");
		clear();
		return false;
	}
	width = size.width;
	height = size.height;
	faces = (type == TypeCube) ? 6 : 1;
	depth = (type == Type3D) ? (uint16_t)size.depth : 1;
	// A 3D texture always has one layer, whatever l says, and only a cube has six faces.
	layers = (type == Type3D) ? 1 : (uint16_t)l;
	// The mipmap count depends on the flags stored above.
	mipmaps = (uint16_t)get_mipmaps(width, height, depth);
	if(hasFlag(FlagShared | FlagInterop)) {
		// A Shared or Interop texture must be a single 2D image: one layer, one level, no
		// multisampling and no sparse binding.
		if(type != Type2D || hasMultisample() || hasFlag(FlagSparse) || layers != 1 || mipmaps != 1) {
			Log::printf(Log::Error, "Texture::create(): can't create %s texture\n", getDescription().get());
			clear();
			return false;
		}
	}
	if(hasMultisample()) {
		if(type == Type3D || type == TypeCube) {
			Log::printf(Log::Error, "Texture::create(): can't create %s Multisample texture\n", getTypeName());
			clear();
			return false;
		}
		// A multisample 2D texture fails here when it has FlagMipmaps and a side of 2 or more.
		if(mipmaps > 1) {
			Log::print(Log::Error, "Texture::create(): can't create 2D Multisample texture with mipmaps\n");
			clear();
			return false;
		}
	}
	return true;
}

// image is a reference to a pointer: when levels are generated it is redirected to storage, so the
// caller must keep storage alive while it still uses image.
bool Texture::init(const Image *&image, Image &storage, Flags fl) {
	flags = fl;
	if(image == nullptr || !image->hasData()) {
		Log::print(Log::Error, "Texture::create(): image is not allocated\n");
		clear();
		return false;
	}
	if(hasFlags(FlagRead | FlagWrite)) {
		Log::print(Log::Error, "Texture::create(): can't create texture with Read Write flags\n");
		clear();
		return false;
	}
	if(hasFlag(FlagSparse | FlagShared | FlagInterop)) {
		Log::printf(Log::Error, "Texture::create(): can't create %s texture from image\n", getDescription().get());
		clear();
		return false;
	}
	if(hasMultisample()) {
		Log::print(Log::Error, "Texture::create(): can't create Multisample texture from image\n");
		clear();
		return false;
	}
	Image::Type image_type = image->getType();
	if(image_type != Image::Type2D && image_type != Image::Type3D && image_type != Image::TypeCube) {
		Log::printf(Log::Error, "Texture::create(): unknown image type %s\n", image->getTypeName());
		clear();
		return false;
	}
	// The cast requires Image's 2D, 3D and Cube values to equal Texture's.
	type = (Type)image_type;
	format = get_format(image->getFormat());
	if(format == FormatUnknown) {
		Log::printf(Log::Error, "Texture::create(): unknown image format %s\n", getFormatName(image->getFormat()));
		clear();
		return false;
	}
	width = image->getWidth();
	height = image->getHeight();
	faces = (type == TypeCube) ? 6 : 1;
	depth = (type == Type3D) ? (uint16_t)image->getDepth() : 1;
	layers = (type == Type3D) ? 1 : (uint16_t)image->getLayers();
	mipmaps = (uint16_t)get_mipmaps(width, height, depth);
	// When the texture needs more levels than the image holds, a full chain is generated with a
	// box filter, passing the gamma flag for sRGB formats.
	if(mipmaps > image->getMipmaps()) {
		Log::print(Log::Warning, "Texture::create(): create mipmaps\n");
		storage = image->getMipmapped(Image::FilterBox, isSRGBFormat(format) ? Image::FlagGamma : Image::FlagNone);
		if(!storage.hasData()) {
			Log::print(Log::Error, "Texture::create(): can't create mipmaps\n");
			clear();
			return false;
		}
		image = &storage;
	}
	return true;
}

// Copies the description of a created Shared or Interop texture. The copy drops those two flags,
// and the tile sizes are not copied.
bool Texture::init(const Texture *texture) {
	if(texture == nullptr || !texture->isCreated()) {
		Log::print(Log::Error, "Texture::create(): texture is not created\n");
		clear();
		return false;
	}
	if(!texture->hasFlag(FlagShared | FlagInterop)) {
		Log::print(Log::Error, "Texture::create(): texture has no Shared or Interop flag\n");
		clear();
		return false;
	}
	type = texture->type;
	format = texture->format;
	flags = texture->flags & ~(FlagShared | FlagInterop);
	width = texture->width;
	height = texture->height;
	depth = texture->depth;
	faces = texture->faces;
	layers = texture->layers;
	mipmaps = texture->mipmaps;
	return true;
}

//
// argument checks
//

bool Texture::check(const Origin &origin, uint32_t mipmap) const {
	// A texture of unknown type fails without a log message.
	if(type == TypeUnknown) return false;
	if(mipmap >= mipmaps) {
		Log::printf(Log::Error, "Texture::check(): invalid mipmap %u for texture with %u mipmaps\n", mipmap, (uint32_t)mipmaps);
		return false;
	}
	uint32_t w = getWidth(mipmap), h = getHeight(mipmap), d = getDepth(mipmap);
	if(type == Type3D) {
		if(origin.x < w && origin.y < h && origin.z < d) return true;
		Log::printf(Log::Error, "Texture::check(): invalid origin %ux%ux%u for %ux%ux%u texture\n", origin.x, origin.y, origin.z, w, h, d);
		return false;
	}
	// Textures that are not 3D take only a zero z.
	if(origin.x < w && origin.y < h && origin.z == 0) return true;
	Log::printf(Log::Error, "Texture::check(): invalid origin %ux%u for %ux%u texture\n", origin.x, origin.y, w, h);
	return false;
}

bool Texture::check(const Region &region, uint32_t mipmap) const {
	if(!check(Origin(region.x, region.y, region.z), mipmap)) return false;
	uint32_t w = getWidth(mipmap), h = getHeight(mipmap), d = getDepth(mipmap);
	// the size is compared with the room left so that no sum can wrap
	bool inside = (region.width <= w - region.x && region.height <= h - region.y && region.depth <= d - region.z);
	// The origin check above has already shown x < w, so w - x cannot wrap. For example, at a
	// level 16 wide, x 10 with width 6 fits and width 7 does not.
	if(inside) return true;
	if(type == Type3D) {
		Log::printf(Log::Error, "Texture::check(): invalid region %ux%ux%u %ux%ux%u for %ux%ux%u texture\n", region.x, region.y, region.z, region.width, region.height, region.depth, w, h, d);
	} else {
		Log::printf(Log::Error, "Texture::check(): invalid region %ux%u %ux%u for %ux%u texture\n", region.x, region.y, region.width, region.height, w, h);
	}
	return false;
}

// A zero count fails. For example, with 6 faces, first 4 and count 3 fails because only 2 faces
// remain.
static bool check_range(const char *what, uint32_t first, uint32_t count, uint32_t total) {
	if(count != 0 && first < total && count <= total - first) return true;
	Log::printf(Log::Error, "Texture::check(): invalid %s %u-%u for texture with %u %s\n", what, first, count, total, what);
	return false;
}

bool Texture::check(const Slice &slice) const {
	// Faces, layers and mipmaps are checked in that order, and the first failure stops the chain.
	return check_range("faces", slice.face, slice.faces, faces) && check_range("layers", slice.layer, slice.layers, layers) && check_range("mipmaps", slice.mipmap, slice.mipmaps, mipmaps);
}

bool Texture::check_set(const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const {
	if(!image.hasData()) {
		Log::print(Log::Error, "Texture::set(): image is not allocated\n");
		return false;
	}
	if(hasMultisample()) {
		Log::print(Log::Error, "Texture::set(): can't set multisample texture\n");
		return false;
	}
	Size size = image.getSize(src_slice.mipmap);
	Region region(origin.x, origin.y, origin.z, size.width, size.height, size.depth);
	// The source counts are placed at the destination starts. For example, destination layer 2
	// with 3 source layers checks layers 2 to 4 of this texture.
	Slice slice(dest_slice.face, src_slice.faces, dest_slice.layer, src_slice.layers, dest_slice.mipmap, src_slice.mipmaps);
	// The image's level must fit at the origin, and both slices must hold, along with the combined
	// slice.
	if(check(region, dest_slice.mipmap) && check(dest_slice) && image.check(src_slice) && check(slice)) return true;
	Log::printf(Log::Error, "Texture::set(): can't set %s image into %s texture\n", image.getDescription().get(), getDescription().get());
	return false;
}

bool Texture::check_get(const Slice &src_slice, const Image &image, const Slice &dest_slice) const {
	if(!image.hasData()) {
		Log::print(Log::Error, "Texture::get(): image is not allocated\n");
		return false;
	}
	if(hasMultisample()) {
		Log::print(Log::Error, "Texture::get(): can't get multisample texture\n");
		return false;
	}
	Size size = getSize(src_slice.mipmap);
	Region region(0, 0, 0, size.width, size.height, size.depth);
	Slice slice(dest_slice.face, src_slice.faces, dest_slice.layer, src_slice.layers, dest_slice.mipmap, src_slice.mipmaps);
	// The whole source level, placed at the image's origin, must fit in the image's destination
	// level, and the two formats must satisfy isSameFormats.
	if(format < FormatNum && image.getFormat() < FormatNum && isSameFormats(format, image.getFormat()) && image.check(region, dest_slice.mipmap) && image.check(dest_slice) && check(src_slice) && image.check(slice)) return true;
	Log::printf(Log::Error, "Texture::get(): can't get %s image from %s texture\n", image.getDescription().get(), getDescription().get());
	return false;
}

bool Texture::check_copy(const Origin &origin, const Slice &dest_slice, const Texture *src, const Region &region, const Slice &src_slice) const {
	if(hasMultisample()) {
		Log::print(Log::Error, "Texture::copy(): can't copy multisample textures\n");
		return false;
	}
	if(src == nullptr) return false;
	// Identical formats always qualify; otherwise only a block format paired with a plain format
	// of equal byte size qualifies.
	bool formats = (format == src->format);
	if(!formats && format < FormatNum && src->format < FormatNum) {
		// a block and a pixel of the same byte size can be copied into each other
		if(isBlockFormat(format) && isPlainFormat(src->format)) formats = (format_sizes[format] == format_sizes[src->format]);
		else if(isBlockFormat(src->format) && isPlainFormat(format)) formats = (format_sizes[format] == format_sizes[src->format]);
	}
	Region dest_region(origin.x, origin.y, origin.z, region.width, region.height, region.depth);
	Slice slice(dest_slice.face, src_slice.faces, dest_slice.layer, src_slice.layers, dest_slice.mipmap, src_slice.mipmaps);
	// The source region is checked in the source texture, and the same size at the origin is
	// checked in this texture.
	if(formats && check(dest_region, dest_slice.mipmap) && src->check(region, src_slice.mipmap) && check(dest_slice) && src->check(src_slice) && check(slice)) return true;
	Log::printf(Log::Error, "Texture::copy(): can't copy %s texture into %s\n", src->getDescription().get(), getDescription().get());
	return false;
}

bool Texture::check_clear(const Region &region, const Slice &slice) const {
	if(hasMultisample()) {
		Log::print(Log::Error, "Texture::clear(): can't clear multisample texture\n");
		return false;
	}
	// The region is checked at the slice's first mipmap.
	if(check(region, slice.mipmap) && check(slice)) return true;
	Log::printf(Log::Error, "Texture::clear(): can't clear %s texture\n", getDescription().get());
	return false;
}

bool Texture::check_bind(const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices) const {
	if(!hasFlag(FlagSparse)) {
		Log::print(Log::Error, "Texture::bind(): can't bind non-sparse texture\n");
		return false;
	}
	// The two counts must be equal, or one of them must be 1. The single entry is then reused for
	// every element of the other list, so 1 region with 4 slices binds the same region in each
	// slice.
	if(num_regions == 0 || num_slices == 0 || regions == nullptr || slices == nullptr || (num_regions != num_slices && num_regions != 1 && num_slices != 1)) {
		Log::printf(Log::Error, "Texture::bind(): invalid number of regions and slices %u %u\n", num_regions, num_slices);
		return false;
	}
	bool is_3d = (type == Type3D);
	// Tile sizes of zero would make the modulo checks below divide by zero, so they are refused
	// first.
	if(tile_width == 0 || tile_height == 0 || tile_depth == 0) {
		if(is_3d) Log::printf(Log::Error, "Texture::bind(): invalid tile size %ux%ux%u\n", (uint32_t)tile_width, (uint32_t)tile_height, (uint32_t)tile_depth);
		else Log::printf(Log::Error, "Texture::bind(): invalid tile size %ux%u\n", (uint32_t)tile_width, (uint32_t)tile_height);
		return false;
	}
	uint32_t count = (num_regions > num_slices) ? num_regions : num_slices;
	for(uint32_t i = 0; i < count; i++) {
		// An index past the shorter list reuses its last entry.
		const Region &region = regions[(i < num_regions) ? i : num_regions - 1];
		const Slice &slice = slices[(i < num_slices) ? i : num_slices - 1];
		if(!check(region, slice.mipmap) || !check(slice)) {
			Log::printf(Log::Error, "Texture::bind(): can't bind %s texture\n", getDescription().get());
			return false;
		}
		// The origin must lie on the tile grid on every axis.
		if(region.x % tile_width != 0 || region.y % tile_height != 0 || region.z % tile_depth != 0) {
			if(is_3d) Log::printf(Log::Error, "Texture::bind(): invalid origin %ux%ux%u for %ux%ux%u tile\n", region.x, region.y, region.z, (uint32_t)tile_width, (uint32_t)tile_height, (uint32_t)tile_depth);
			else Log::printf(Log::Error, "Texture::bind(): invalid origin %ux%u for %ux%u tile\n", region.x, region.y, (uint32_t)tile_width, (uint32_t)tile_height);
			return false;
		}
		// a size that is no multiple of the tile is good where it ends with the level: the last tiles are partial
		uint32_t m = slice.mipmap;
		// The earlier check keeps x + width within the level. For example, a level 100 wide with
		// tile width 32 accepts width 100 at x 0, since it ends with the level, and refuses width
		// 70 at x 0.
		bool width_fits = region.width <= tile_width || region.width % tile_width == 0 || region.x + region.width == getWidth(m);
		bool height_fits = region.height <= tile_height || region.height % tile_height == 0 || region.y + region.height == getHeight(m);
		bool depth_fits = region.depth <= tile_depth || region.depth % tile_depth == 0 || region.z + region.depth == getDepth(m);
		if(!width_fits || !height_fits || !depth_fits) {
			if(is_3d) Log::printf(Log::Error, "Texture::bind(): invalid size %ux%ux%u for %ux%ux%u tile\n", region.width, region.height, region.depth, (uint32_t)tile_width, (uint32_t)tile_height, (uint32_t)tile_depth);
			else Log::printf(Log::Error, "Texture::bind(): invalid size %ux%u for %ux%u tile\n", region.width, region.height, (uint32_t)tile_width, (uint32_t)tile_height);
			return false;
		}
	}
	return true;
}

} // namespace Velk
