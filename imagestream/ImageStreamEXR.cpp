// OpenEXR header reader and loader: parts become layers, a cube environment map a cube, the R, G, B, A or single
// channel the components of one format.
#include "imagestream/ImageStreamEXR.h"

#include <cstring>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Reads OpenEXR files into an Image: create() parses every part's header attribute by attribute
// into a Header, checks the required attributes, works out how many chunks a part holds, maps the
// channels onto one Format and reads the chunk offset table before creating the image. Multi-part
// files whose later parts match the first become array layers, and an envmap of six stacked faces
// becomes a cube. load() runs create(), then seeks each stored offset, reads the chunk's own
// header, uncompresses it and has copy_block() scatter its per-channel rows into the pixels. The
// Header links the two phases: the component each channel was given, the offsets and the chunk
// count are set only by create().
const char *const ImageStreamEXR::compression_names[NumCompressions] = { "none", "rle", "zips", "zip", "piz", "pxr24", "b44", "b44a", "dwaa", "dwab" };
// Lines per scanline chunk, indexed by compression code like compression_names; for example zip
// packs 16 rows and piz 32.
const uint32_t ImageStreamEXR::scanline_heights[NumCompressions] = { 1, 1, 1, 16, 32, 16, 32, 32, 32, 256 };
// Bytes per sample, indexed by channel pixel type in the same order as the columns of
// channel_formats: 32-bit uint, half and float.
const uint32_t ImageStreamEXR::pixel_sizes[NumPixelTypes] = { 4, 2, 4 };

// by component count and pixel type
static const Format channel_formats[4][ImageStreamEXR::NumPixelTypes] = {
	{ FormatRu32, FormatRf16, FormatRf32 },
	{ FormatRGu32, FormatRGf16, FormatRGf32 },
	{ FormatRGBu32, FormatRGBf16, FormatRGBf32 },
	{ FormatRGBAu32, FormatRGBAf16, FormatRGBAf32 },
};

// Longest attribute and channel name read; the format allows 255 bytes.
static constexpr uint32_t MaxNameLength = 1024;
// No compression of the format unpacks one byte to more than this many.
static constexpr uint64_t MaxRatio = 1032;
// Data a chunk reads at a time, so that memory follows the bytes that really arrive.
static constexpr size_t ReadStep = 1 << 20;

// Registers load and save support, the "exr" extension and the magic number that identifies the
// stream.
ImageStreamEXR::ImageStreamEXR() : ImageStream(FlagLoad | FlagSave, "exr", Magic) {
}

// Reads exactly size bytes into dest, failing on short reads; dest may hold a partial prefix after
// a failure.
static bool read_bytes(Stream &stream, Array<uint8_t> &dest, size_t size) {
	dest.clear();
	// resize takes an unsigned int, so sizes are capped below 2^31.
	if(size > 0x7fffffffu) return false;
	// a stream that tells its size can't hold more than what is left of it
	size_t total = stream.getSize(), offset = stream.tell();
	// A size of 0 means the stream doesn't report one, and only then is this bound skipped.
	if(total > 0 && (offset > total || size > total - offset)) return false;
	size_t done = 0;
	while(done < size) {
		size_t step = size - done;
		// Unmapped streams grow the buffer by 1 MiB at a time, so a huge claimed size fails at the
		// first short read instead of allocating everything up front.
		if(step > ReadStep && !stream.isMapped()) step = ReadStep;
		if(!dest.resize((unsigned int)(done + step), true)) return false;
		size_t ret = stream.read(dest.get() + done, step);
		done += ret;
		if(ret != step) return false;
	}
	return true;
}

// the level extent of a tiled file
static uint32_t level_size(uint32_t size, uint32_t level, uint32_t round) {
	// Round mode 0 halves down and 1 halves up, stopping at 1; for example size 5 at level 1 gives
	// 2 or 3.
	for(uint32_t i = 0; i < level && size > 1; i++) size = (size + round) / 2;
	return size;
}

static uint64_t tile_count(uint32_t width, uint32_t height, uint32_t tile_width, uint32_t tile_height) {
	// Ceiling division done in 64 bits so that a width near 2^32 plus the tile width can't wrap;
	// 100x100 with 32x32 tiles gives 4*4 = 16.
	return (uint64_t)((width + (uint64_t)tile_width - 1) / tile_width) * ((height + (uint64_t)tile_height - 1) / tile_height);
}

// Counts levels down to a size of 1; 100 rounding down goes 100, 50, 25, 12, 6, 3, 1 for 7 levels,
// while rounding up adds one (…13, 7, 4, 2, 1) for 8.
static uint32_t level_count(uint32_t size, uint32_t round) {
	uint32_t ret = 1;
	while(size > 1) {
		size = (size + round) / 2;
		ret++;
	}
	return ret;
}

// Reads a chlist: name, u32 pixel type, u8 linear flag, 3 reserved bytes and x/y sampling per
// entry, until an empty name ends the list.
static bool read_channels(Stream &stream, Map<String, ImageStreamEXR::Channel> &channels) {
	channels.clear();
	while(true) {
		bool ok = true;
		String name = stream.readString('\0', &ok, MaxNameLength);
		if(!ok) {
			Log::printef(Log::Error, "ImageStreamEXR::create(): can't read channel\n");
			return false;
		}
		if(name.empty()) return true;
		ImageStreamEXR::Channel channel;
		channel.type = stream.readu32(&ok);
		channel.linear = stream.readu8(&ok);
		if(ok && stream.read(channel.reserved, 3) != 3) ok = false;
		channel.x_sampling = stream.readu32(&ok);
		channel.y_sampling = stream.readu32(&ok);
		if(!ok) {
			Log::printef(Log::Error, "ImageStreamEXR::create(): can't read channel\n");
			return false;
		}
		if(channel.type >= ImageStreamEXR::NumPixelTypes) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): unknown %s channel format %u\n", name.get(), channel.type);
			return false;
		}
		// Only sampling values 0 and 1 pass, so subsampled channels are refused rather than
		// misplaced.
		if(channel.x_sampling >= 2 || channel.y_sampling >= 2) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported %s channel sampling %ux%u\n", name.get(), channel.x_sampling, channel.y_sampling);
			return false;
		}
		channels.append(name, channel);
	}
}

// one attribute into the header; false after a logged failure
static bool read_attribute(Stream &stream, ImageStreamEXR::Header &header, const String &name, const String &type, uint32_t size) {
	using H = ImageStreamEXR;
	bool ok = true;
	// The chlist reader consumes its own bytes, so its declared size is not used.
	if(name == "channels" && type == "chlist") {
		if(!read_channels(stream, header.channels)) return false;
		header.attributes |= H::AttributeChannels;
		return true;
	}
	if(name == "compression" && type == "compression") {
		// Each known attribute is read with its fixed layout; the declared size is used only for
		// the type string and for skipping unknown attributes.
		header.compression = stream.readu8(&ok);
		if(ok && header.compression >= H::NumCompressions) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): unknown compression %u\n", header.compression);
			return false;
		}
		header.attributes |= H::AttributeCompression;
	} else if((name == "dataWindow" || name == "displayWindow") && type == "box2i") {
		bool data = (name == "dataWindow");
		int32_t *window = data ? header.data_window : header.display_window;
		for(uint32_t i = 0; i < 4; i++) window[i] = stream.readi32(&ok);
		header.attributes |= data ? H::AttributeDataWindow : H::AttributeDisplayWindow;
	} else if(name == "lineOrder" && type == "lineOrder") {
		header.line_order = stream.readu8(&ok);
		header.attributes |= H::AttributeLineOrder;
	} else if(name == "pixelAspectRatio" && type == "float") {
		header.pixel_aspect_ratio = stream.readf32(&ok);
		header.attributes |= H::AttributePixelAspectRatio;
	} else if(name == "screenWindowCenter" && type == "v2f") {
		header.screen_window_center[0] = stream.readf32(&ok);
		header.screen_window_center[1] = stream.readf32(&ok);
		header.attributes |= H::AttributeScreenWindowCenter;
	} else if(name == "screenWindowWidth" && type == "float") {
		header.screen_window_width = stream.readf32(&ok);
		header.attributes |= H::AttributeScreenWindowWidth;
	} else if(name == "tiles" && type == "tiledesc") {
		header.tile_width = stream.readu32(&ok);
		header.tile_height = stream.readu32(&ok);
		uint8_t mode = stream.readu8(&ok);
		// Low nibble is the level mode (0 single level, 1 one chain of levels, 2 separate x and y
		// levels as create() counts them), high nibble the rounding mode.
		header.tile_level_mode = mode & 0x0f;
		header.tile_round_mode = mode >> 4;
		header.attributes |= H::AttributeTiles;
	} else if(name == "envmap" && type == "envmap") {
		header.envmap = stream.readu8(&ok);
		header.attributes |= H::AttributeEnvmap;
	} else if(name == "type" && type == "string") {
		Array<uint8_t> text;
		ok = read_bytes(stream, text, size);
		header.type = ok ? String(reinterpret_cast<const char*>(text.get()), text.size()) : String();
		header.attributes |= H::AttributeType;
	} else if(name == "chunkCount" && type == "int") {
		header.chunk_count = stream.readu32(&ok);
		header.attributes |= H::AttributeChunkCount;
	} else {
		// Unknown or mistyped attributes are skipped by their declared size and count as success.
		if(!stream.seekCur((ssize_t)size)) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): can't skip \"%s.%s\" attribute\n", name.get(), type.get());
			return false;
		}
		return true;
	}
	if(!ok) Log::printef(Log::Error, "ImageStreamEXR::create(): can't read \"%s.%s\" attribute\n", name.get(), type.get());
	return ok;
}

// whether a later part describes the same image as the first
static bool same_part(const ImageStreamEXR::Header &first, const ImageStreamEXR::Header &part) {
	using H = ImageStreamEXR;
	// Display window and pixel aspect ratio may differ between parts; every other attribute
	// present must match.
	uint32_t mask = ~(uint32_t)(H::AttributeDisplayWindow | H::AttributePixelAspectRatio);
	if((first.attributes & mask) != (part.attributes & mask)) return false;
	if(first.channels.size() != part.channels.size()) return false;
	for(const auto &it : part.channels) {
		auto channel = first.channels.find(it.key);
		if(!channel || channel->value.type != it.value.type) return false;
	}
	if(first.compression != part.compression || memcmp(first.data_window, part.data_window, sizeof(first.data_window)) != 0) return false;
	if(first.line_order != part.line_order || first.envmap != part.envmap || first.type != part.type || first.chunk_count != part.chunk_count) return false;
	if(first.tile_width != part.tile_width || first.tile_height != part.tile_height) return false;
	if(first.tile_level_mode != part.tile_level_mode || first.tile_round_mode != part.tile_round_mode) return false;
	if(memcmp(first.screen_window_center, part.screen_window_center, sizeof(first.screen_window_center)) != 0) return false;
	// The float is compared by its bits, so 0 and -0 count as different values while two identical
	// NaNs match.
	return (memcmp(&first.screen_window_width, &part.screen_window_width, sizeof(float)) == 0);
}

// the format the channels map onto, with each used channel's component; FormatUnknown when they don't fit
static Format map_channels(ImageStreamEXR::Header &header) {
	// Bit i of present marks names[i]; only R, RG, RGB, RGBA or a single one of the five, all of
	// one pixel type, map directly.
	static const char *const names[] = { "R", "G", "B", "A", "Y" };
	uint32_t present = 0, type = ~0u;
	bool mixed = false;
	for(uint32_t i = 0; i < 5; i++) {
		auto it = header.channels.find(String(names[i]));
		if(!it) continue;
		present |= 1u << i;
		if(type != ~0u && type != it->value.type) mixed = true;
		type = it->value.type;
	}
	uint32_t count = 0;
	switch(present) {
		// A lone channel, for example only "G" or only "Y", becomes a one-component format with
		// that channel at component 0.
		case 0x1: case 0x2: case 0x4: case 0x8: case 0x10: count = 1; break;
		case 0x3: count = 2; break;
		case 0x7: count = 3; break;
		case 0xf: count = 4; break;
		default: break;
	}
	if(count != 0 && !mixed) {
		for(uint32_t i = 0, component = 0; i < 5; i++) {
			if((present & (1u << i)) == 0) continue;
			// Components are numbered in R, G, B, A order, so RGB half gives R 0, G 1, B 2 and
			// FormatRGBf16.
			header.channels.find(String(names[i]))->value.component = component++;
		}
		return channel_formats[count - 1][type];
	}
	// Otherwise a Z channel, or the only channel present, is loaded alone; other channels keep
	// their previous component and copy_block skips those left at ~0u.
	auto it = header.channels.find(String("Z"));
	if(!it && header.channels.size() == 1) it = header.channels.begin();
	if(it) {
		it->value.component = 0;
		return channel_formats[0][it->value.type];
	}
	String list;
	for(const auto &channel : header.channels) {
		if(!list.empty()) list.append(", ");
		list.append(String::format("%s(%u)", channel.key.get(), channel.value.type));
	}
	Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported channels: %s\n", list.get());
	return FormatUnknown;
}

// Fills header from the stream and creates image; it leaves the stream just past the offset table,
// which load() relies on only through the stored absolute offsets.
bool ImageStreamEXR::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	header = Header();
	bool ok = true;
	uint32_t magic = stream.readu32(&ok);
	if(!ok) {
		Log::printef(Log::Error, "ImageStreamEXR::create(): can't read magic\n");
		return false;
	}
	if(magic != Magic) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): invalid magic 0x%08x\n", magic);
		return false;
	}
	header.version = stream.readu32(&ok);
	if(!ok) {
		Log::printef(Log::Error, "ImageStreamEXR::create(): can't read version\n");
		return false;
	}
	// In multi-part files every header ends with an empty name, and a second empty name ends the
	// header list.
	bool multi = (header.version & VersionMultiPart) != 0;

	// attributes of every part; later parts are compared with the first
	bool agree = true;
	Header part;
	Header *current = &header;
	while(true) {
		String name = stream.readString('\0', &ok, MaxNameLength);
		if(ok && name.empty()) {
			// A part is compared with the first when its terminator is read, so the last part is
			// checked too before the loop stops.
			if(current != &header && !same_part(header, part)) agree = false;
			if(!multi) break;
			// In multi-part files, this name is either the end of the list or the first attribute
			// name of the next part, which the code below goes on to read.
			name = stream.readString('\0', &ok, MaxNameLength);
			if(ok && name.empty()) break;
			part = Header();
			current = &part;
			// Each part after the first adds one to parts, which later becomes the layer count.
			header.parts++;
		}
		String type = stream.readString('\0', &ok, MaxNameLength);
		uint32_t size = stream.readu32(&ok);
		if(!ok) {
			Log::printef(Log::Error, "ImageStreamEXR::create(): can't read attribute\n");
			return false;
		}
		if(!read_attribute(stream, *current, name, type, size)) return false;
	}

	if((header.attributes & AttributeChannels) == 0) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): \"channels.chlist\" attribute is not defined\n");
		return false;
	}
	if((header.attributes & AttributeCompression) == 0) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): \"compression.compression\" attribute is not defined\n");
		return false;
	}
	if((header.attributes & AttributeDataWindow) == 0) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): \"dataWindow.box2i\" attribute is not defined\n");
		return false;
	}
	// Every compression from CompressionB44 upward in the enumeration is refused here; the log
	// names it from compression_names.
	if(header.compression >= CompressionB44) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported compression %s\n", compression_names[header.compression]);
		return false;
	}
	if(multi) {
		if((header.attributes & AttributeType) == 0) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): \"type.string\" attribute is not defined\n");
			return false;
		}
		// In multi-part files the type string, not the version bit, decides between scanline and
		// tiled chunk layout.
		if(header.type == "scanlineimage") header.version &= ~(uint32_t)VersionTiled;
		else if(header.type == "tiledimage") header.version |= VersionTiled;
		else {
			Log::printf(Log::Error, "ImageStreamEXR::create(): unsupported type \"%s\"\n", header.type.get());
			return false;
		}
	}

	// Computed in 64 bits because a window spanning the whole int32 range, for example -2^31 to
	// 2^31-1, has 2^32 columns.
	int64_t width = (int64_t)header.data_window[2] - header.data_window[0] + 1;
	int64_t height = (int64_t)header.data_window[3] - header.data_window[1] + 1;
	// an empty or reversed window has no pixels to hold
	if(width < 1 || height < 1 || width > 0x7fffffff || height > 0x7fffffff) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): invalid data window %d %d %d %d\n", header.data_window[0], header.data_window[1], header.data_window[2], header.data_window[3]);
		return false;
	}

	bool mipmaps = false;
	uint64_t chunks = header.chunk_count;
	// a single part's block count follows from its window, compression and tiles, as OpenEXR reads it; a stored
	// count that disagrees (tools that change the compression keep the old one) would misplace the blocks
	bool counted = multi && (header.attributes & AttributeChunkCount) != 0;
	if((header.version & VersionTiled) == 0) {
		// Ceiling of rows per chunk; a height of 100 with zip (16 lines) gives 7 chunks.
		if(!counted) chunks = (height + scanline_heights[header.compression] - 1) / scanline_heights[header.compression];
	} else {
		if((header.attributes & AttributeTiles) == 0) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): \"tiles.tiledesc\" attribute is not defined\n");
			return false;
		}
		// tiles without extent would never cover the image
		if(header.tile_width == 0 || header.tile_height == 0) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): invalid tile size %ux%u\n", header.tile_width, header.tile_height);
			return false;
		}
		if(header.tile_level_mode > 2) {
			Log::printf(Log::Error, "ImageStreamEXR::create(): unknown tile level mode %u\n", header.tile_level_mode);
			return false;
		}
		// Any level mode other than 0 asks createImage for mipmaps; load() later keeps only levels
		// where x and y match.
		mipmaps = (header.tile_level_mode != 0);
		if(!counted) {
			uint32_t round = header.tile_round_mode;
			if(round > 1) {
				Log::printf(Log::Error, "ImageStreamEXR::create(): unknown tile round mode %u\n", round);
				return false;
			}
			uint32_t w = (uint32_t)width, h = (uint32_t)height, tw = header.tile_width, th = header.tile_height;
			if(header.tile_level_mode == 0) chunks = tile_count(w, h, tw, th);
			else if(header.tile_level_mode == 1) {
				chunks = 0;
				// Mode 1 has one chain sized by the larger extent, each level covered by its own
				// tiles; a 100x100 image with 32x32 tiles and round-down has levels 100, 50, 25,
				// 12, 6, 3, 1 for 16+4+1+1+1+1+1 = 25 chunks.
				uint32_t levels = level_count((w > h) ? w : h, round);
				for(uint32_t level = 0; level < levels; level++) chunks += tile_count(level_size(w, level, round), level_size(h, level, round), tw, th);
			} else {
				chunks = 0;
				uint32_t x_levels = level_count(w, round), y_levels = level_count(h, round);
				for(uint32_t y = 0; y < y_levels; y++) {
					// Mode 2 counts a tile grid for every pair of x and y levels.
					for(uint32_t x = 0; x < x_levels; x++) chunks += tile_count(level_size(w, x, round), level_size(h, y, round), tw, th);
				}
			}
		}
	}

	// A stored count in a single-part file is ignored apart from this warning.
	if(!counted && (header.attributes & AttributeChunkCount) != 0 && header.chunk_count != chunks) {
		Log::printf(Log::Warning, "ImageStreamEXR::create(): chunk count %u is not %llu\n", header.chunk_count, (unsigned long long)chunks);
	}

	Format format = map_channels(header);
	if(format == FormatUnknown) return false;

	uint32_t layers = header.parts;
	// Parts that differ from the first can't share one format, so only the first part is loaded
	// and only its offsets are read.
	if(!agree && layers >= 2) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): can't create array\n");
		layers = 1;
	}

	// the offsets are read as they arrive, so a false count can't claim memory the stream doesn't back
	uint64_t count = chunks * layers;
	Array<uint8_t> offsets;
	// Each offset is 8 bytes, so the table stays below 2^31 bytes, the limit read_bytes accepts.
	if(count > 0x7fffffffu / 8 || !read_bytes(stream, offsets, (size_t)count * 8)) {
		Log::printef(Log::Error, "ImageStreamEXR::create(): can't read chunk offsets\n");
		return false;
	}
	// The stored count becomes the per-part count actually used to lay out the table.
	header.chunk_count = (uint32_t)chunks;
	header.offsets.resize((unsigned int)count);
	for(uint32_t i = 0; i < (uint32_t)count; i++) {
		uint64_t offset = 0;
		// Offsets are stored little-endian; they are assembled byte by byte so the host byte order
		// doesn't matter.
		for(uint32_t j = 0; j < 8; j++) offset |= (uint64_t)offsets[i * 8 + j] << (j * 8);
		header.offsets[i] = offset;
	}

	// a header may claim more pixels than the rest of a stream of known size can unpack to
	uint64_t remaining = getRemaining(stream);
	uint64_t bytes = 0;
	// On overflow bytes saturates to the maximum, so the check below fails for anything but an
	// info request.
	if(__builtin_mul_overflow((uint64_t)width * height, (uint64_t)get_pixel_size(header) * layers, &bytes)) bytes = ~(uint64_t)0;
	// For example a 4096x4096 image with four half channels needs 134217728 bytes, so at least
	// 130055 bytes must remain.
	if((flags & Image::FlagInfo) == 0 && bytes / MaxRatio > remaining) {
		Log::printf(Log::Error, "ImageStreamEXR::create(): can't read %ux%u image from %llu bytes\n", (uint32_t)width, (uint32_t)height, (unsigned long long)remaining);
		return false;
	}
	// An envmap value of 1 with six square faces stacked vertically becomes a cube of width-sized
	// faces; copy_block splits the rows back into faces.
	if((header.attributes & AttributeEnvmap) != 0 && header.envmap == 1 && height == width * 6) {
		return createImage(image, Image::TypeCube, format, Size((uint32_t)width, (uint32_t)width, 1), layers, mipmaps, flags, "ImageStreamEXR::create()");
	}
	return createImage(image, Image::Type2D, format, Size((uint32_t)width, (uint32_t)height, 1), layers, mipmaps, flags, "ImageStreamEXR::create()");
}

// Sums sample sizes over all channels, mapped or not, giving bytes per pixel in an uncompressed
// block; RGBA half plus a float Z gives 8 + 4 = 12.
uint32_t ImageStreamEXR::get_pixel_size(const Header &header) {
	uint32_t ret = 0;
	for(const auto &channel : header.channels) ret += pixel_sizes[channel.value.type];
	return ret;
}

// The block holds, for each line, every channel's samples in turn (block_width of them each), and
// the code relies on header.channels iterating in that same order.
void ImageStreamEXR::copy_block(Image &image, const Header &header, const Array<uint8_t> &data, uint32_t block_width, uint32_t lines, uint32_t x, uint32_t y, uint32_t mipmap, uint32_t layer) {
	bool cube = (image.getType() == Image::TypeCube);
	uint32_t width = image.getWidth(mipmap);
	uint32_t face_height = image.getHeight(mipmap);
	uint32_t height = cube ? face_height * 6 : face_height;
	uint32_t pixel_size = getFormatPixelSize(image.getFormat());
	uint32_t component_size = pixel_size / getFormatComponents(image.getFormat());
	// Columns beyond the level's width are dropped; a block starting past the right edge copies
	// nothing.
	uint32_t columns = (x < width) ? ((block_width < width - x) ? block_width : width - x) : 0;
	const uint8_t *src = data.get();
	// Rows below the image are ignored, so a final chunk that spills over the bottom is cut.
	for(uint32_t line = 0; line < lines && y + line < height; line++) {
		uint32_t row = y + line, face = 0;
		if(cube) {
			// Cube rows run through the six faces in turn, face_height rows per face.
			face = row / face_height;
			row %= face_height;
		}
		uint8_t *dest = image.getData(Origin(0, row), Slice(face, 1, layer, 1, mipmap, 1)) + (size_t)x * pixel_size;
		for(const auto &channel : header.channels) {
			uint32_t size = pixel_sizes[channel.value.type];
			uint32_t component = channel.value.component;
			// Only channels that got a component and whose sample size matches the format's
			// component size are copied; for RGBA half a "B" sample goes 4 bytes into each 8-byte
			// pixel.
			if(component != ~0u && size == component_size) {
				uint8_t *d = dest + component * size;
				for(uint32_t i = 0; i < columns; i++, d += pixel_size) memcpy(d, src + (size_t)i * size, size);
			}
			// The source advances past every channel's samples, copied or not, to stay aligned
			// with the block layout.
			src += (size_t)block_width * size;
		}
	}
}

bool ImageStreamEXR::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	// FlagInfo skips the size check against the remaining stream in create().
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamEXR::info(): can't create image\n");
		return false;
	}
	return true;
}

bool ImageStreamEXR::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	// the image starts zeroed: rows and levels that no chunk reaches must not show stale memory
	Header header;
	if(!create(stream, header, image, flags & ~(Image::FlagNoClear | Image::FlagInfo))) {
		Log::printf(Log::Error, "ImageStreamEXR::load(): can't create image\n");
		return false;
	}
	header.image_size = image.getDataSize(1);
	bool multi = (header.version & VersionMultiPart) != 0;
	bool cube = (image.getType() == Image::TypeCube);
	uint32_t width = (uint32_t)((int64_t)header.data_window[2] - header.data_window[0] + 1);
	uint32_t height = (uint32_t)((int64_t)header.data_window[3] - header.data_window[1] + 1);
	// For a cube the file's rows are six face heights, each equal to the face width.
	uint32_t image_height = cube ? image.getWidth() * 6 : image.getHeight();
	uint64_t pixel_size = get_pixel_size(header);
	Array<uint8_t> data, block;
	for(uint32_t i = 0; i < header.offsets.size(); i++) {
		if((header.version & VersionTiled) == 0) {
			if(!stream.seek((size_t)header.offsets[i])) {
				Log::printef(Log::Error, "ImageStreamEXR::load(): can't select %u scanline\n", i);
				return false;
			}
			bool ok = true;
			uint32_t part = multi ? stream.readu32(&ok) : 0;
			// Rows are stored as absolute coordinates; subtracting the window's minimum y gives
			// the image row, in 64 bits so extreme values can't wrap.
			int64_t y = (int64_t)stream.readi32(&ok) - header.data_window[1];
			uint32_t size = stream.readu32(&ok);
			if(!ok) {
				Log::printef(Log::Error, "ImageStreamEXR::load(): can't read %u scanline\n", i);
				return false;
			}
			// A part index beyond the created layers, or a row outside the image, is refused
			// before any data is read.
			if(part >= image.getLayers() || y < 0 || y >= image_height) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): invalid %u scanline\n", i);
				return false;
			}
			if(!read_bytes(stream, data, size)) {
				Log::printef(Log::Error, "ImageStreamEXR::load(): can't read %u scanline\n", i);
				return false;
			}
			uint32_t lines = image_height - (uint32_t)y;
			// The last chunk may be shorter: height 100 with 16-line zip chunks gives the chunk at
			// row 96 just 4 lines.
			if(lines > scanline_heights[header.compression]) lines = scanline_heights[header.compression];
			// The size check guarantees copy_block never reads past the uncompressed block.
			if(!uncompress(block, data, header, width, lines) || block.size() < width * pixel_size * lines) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): can't uncompress %u scanline\n", i);
				return false;
			}
			copy_block(image, header, block, width, lines, 0, (uint32_t)y, 0, part);
		} else {
			if(!stream.seek((size_t)header.offsets[i])) {
				Log::printef(Log::Error, "ImageStreamEXR::load(): can't select %u tile\n", i);
				return false;
			}
			bool ok = true;
			uint32_t part = multi ? stream.readu32(&ok) : 0;
			uint32_t tile_x = stream.readu32(&ok);
			uint32_t tile_y = stream.readu32(&ok);
			uint32_t level_x = stream.readu32(&ok);
			uint32_t level_y = stream.readu32(&ok);
			uint32_t size = stream.readu32(&ok);
			if(!ok) {
				Log::printef(Log::Error, "ImageStreamEXR::load(): can't read %u tile\n", i);
				return false;
			}
			if(part >= image.getLayers()) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): invalid %u tile\n", i);
				return false;
			}
			// Tiles of levels the image didn't create, and of ripmap levels where x and y differ,
			// are skipped without error.
			if(level_x != level_y || level_x >= image.getMipmaps()) continue;
			uint32_t level_width = level_size(width, level_x, header.tile_round_mode);
			uint32_t level_height = level_size(height, level_y, header.tile_round_mode);
			// Tile indices become pixel origins in 64 bits so large indices can't wrap before the
			// bounds check.
			uint64_t x = (uint64_t)tile_x * header.tile_width, y = (uint64_t)tile_y * header.tile_height;
			if(x >= level_width || y >= level_height) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): invalid %u tile\n", i);
				return false;
			}
			// Edge tiles are clipped to the level; level width 100 with 32-wide tiles gives the
			// tile at x 96 just 4 columns.
			uint32_t tile_width = (header.tile_width < level_width - x) ? header.tile_width : (uint32_t)(level_width - x);
			uint32_t tile_height = (header.tile_height < level_height - y) ? header.tile_height : (uint32_t)(level_height - y);
			if(!read_bytes(stream, data, size)) {
				Log::printef(Log::Error, "ImageStreamEXR::load(): can't read %u tile\n", i);
				return false;
			}
			if(!uncompress(block, data, header, tile_width, tile_height) || block.size() < tile_width * pixel_size * tile_height) {
				Log::printf(Log::Error, "ImageStreamEXR::load(): can't uncompress %ux%u tile\n", tile_x, tile_y);
				return false;
			}
			copy_block(image, header, block, tile_width, tile_height, (uint32_t)x, (uint32_t)y, level_x, part);
		}
	}
	return true;
}

} // namespace Velk
