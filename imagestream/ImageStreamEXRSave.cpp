// OpenEXR writer: one channel per component, scanline blocks for one level, 64x64 tiles for mip chains,
// parts for layers; RLE or ZIP.
#include "imagestream/ImageStreamEXR.h"

#include <cstring>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Tiles are used only for images with two or more mip levels.
static constexpr uint32_t TileSize = 64;

// The format must be plain and colour. Its component kind is tested as f16, u32 or f32 and mapped
// to half, uint or float. Any other format is refused.
static bool get_pixel_type(Format format, uint32_t &type) {
	if(!isPlainFormat(format) || (format_types[format] & FormatTypeColor) == 0) return false;
	if(isf16Format(format)) type = ImageStreamEXR::PixelHalf;
	else if(isu32Format(format)) type = ImageStreamEXR::PixelUInt;
	else if(isf32Format(format)) type = ImageStreamEXR::PixelFloat;
	else return false;
	return true;
}

bool ImageStreamEXR::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D && image.getType() != Image::TypeCube) {
		Log::printf(Log::Error, "ImageStreamEXR::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	uint32_t type = 0;
	if(!get_pixel_type(image.getFormat(), type)) {
		Log::printf(Log::Error, "ImageStreamEXR::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// a header without pixels has nothing to write
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamEXR::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

// The attribute's name and type are each written with their NUL. After them comes the 32-bit size,
// and callers must write exactly that many value bytes next.
static bool write_attribute(Stream &stream, const char *name, const char *type, uint32_t size) {
	size_t name_size = strlen(name) + 1, type_size = strlen(type) + 1;
	return (stream.write(name, name_size) == name_size && stream.write(type, type_size) == type_size && stream.writeu32(size));
}

static bool write_window(Stream &stream, const char *name, const int32_t window[4]) {
	bool ok = write_attribute(stream, name, "box2i", 16);
	for(uint32_t i = 0; i < 4; i++) ok = ok && stream.writei32(window[i]);
	return ok;
}

bool ImageStreamEXR::write_header(Stream &stream, const Header &header, uint32_t layer) {
	// Each channel takes its name, a NUL and 16 bytes, which is size + 17. The 1 covers the list's
	// closing zero byte. Four one-letter channels give 4 * 18 + 1 = 73.
	uint32_t channels_size = 1;
	for(const auto &channel : header.channels) channels_size += channel.key.size() + 17;
	bool ok = write_attribute(stream, "channels", "chlist", channels_size);
	for(const auto &channel : header.channels) {
		ok = ok && stream.write(channel.key.get(), channel.key.size() + 1) == channel.key.size() + 1;
		// These are the type, a zero word for linear and reserved, and x and y sampling of 1.
		ok = ok && stream.writeu32(channel.value.type) && stream.writeu32(0) && stream.writeu32(1) && stream.writeu32(1);
	}
	ok = ok && stream.writeu8(0);
	ok = ok && write_attribute(stream, "compression", "compression", 1) && stream.writeu8(header.compression);
	ok = ok && write_window(stream, "dataWindow", header.data_window) && write_window(stream, "displayWindow", header.display_window);
	ok = ok && write_attribute(stream, "lineOrder", "lineOrder", 1) && stream.writeu8(header.line_order);
	ok = ok && write_attribute(stream, "pixelAspectRatio", "float", 4) && stream.writef32(header.pixel_aspect_ratio);
	ok = ok && write_attribute(stream, "screenWindowCenter", "v2f", 8) && stream.writef32(header.screen_window_center[0]) && stream.writef32(header.screen_window_center[1]);
	ok = ok && write_attribute(stream, "screenWindowWidth", "float", 4) && stream.writef32(header.screen_window_width);
	if(header.attributes & AttributeTiles) {
		ok = ok && write_attribute(stream, "tiles", "tiledesc", 9) && stream.writeu32(header.tile_width) && stream.writeu32(header.tile_height);
		// The 9 bytes are width, height, and one byte with the level mode in the low nibble and
		// the round mode in the high nibble.
		ok = ok && stream.writeu8((uint8_t)(header.tile_level_mode | (header.tile_round_mode << 4)));
	}
	if(header.attributes & AttributeEnvmap) ok = ok && write_attribute(stream, "envmap", "envmap", 1) && stream.writeu8(header.envmap);
	if(header.attributes & AttributeType) {
		// readers of multi-part files require every part to have a name of its own
		String name = String::format("layer%u", layer);
		ok = ok && write_attribute(stream, "name", "string", name.size()) && stream.write(name.get(), name.size()) == name.size();
		ok = ok && write_attribute(stream, "type", "string", header.type.size()) && stream.write(header.type.get(), header.type.size()) == header.type.size();
	}
	ok = ok && write_attribute(stream, "chunkCount", "int", 4) && stream.writeu32(header.chunk_count);
	// In a multi-part file each header ends with its own zero byte. save then adds one more zero
	// after all of them.
	if(header.version & VersionMultiPart) ok = ok && stream.writeu8(0);
	return ok;
}

// rows y to y + lines and columns x to x + width of a level in the file's layout; zero outside the image's level
static void gather_block(Array<uint8_t> &dest, const Image &image, const ImageStreamEXR::Header &header, uint32_t x, uint32_t y, uint32_t width, uint32_t lines, uint32_t mipmap, uint32_t layer) {
	uint32_t pixel_size = getFormatPixelSize(image.getFormat());
	uint32_t value_size = pixel_size / getFormatComponents(image.getFormat());
	dest.resize(width * lines * pixel_size);
	memset(dest.get(), 0, dest.size());
	if(mipmap >= image.getMipmaps()) return;
	bool cube = (image.getType() == Image::TypeCube);
	uint32_t level_width = image.getWidth(mipmap), face_height = image.getHeight(mipmap);
	uint32_t level_height = cube ? face_height * 6 : face_height;
	// columns cuts a tile that reaches past the level's width. The bytes beyond stay zero.
	uint32_t columns = (x < level_width) ? ((width < level_width - x) ? width : level_width - x) : 0;
	uint8_t *out = dest.get();
	for(uint32_t line = 0; line < lines; line++) {
		uint32_t row = y + line, face = 0;
		const uint8_t *src = nullptr;
		if(row < level_height) {
			if(cube) {
				face = row / face_height;
				row %= face_height;
			}
			src = image.getData(Origin(0, row), Slice(face, 1, layer, 1, mipmap, 1)) + (size_t)x * pixel_size;
		}
		for(const auto &channel : header.channels) {
			if(src != nullptr) {
				// component picks the value inside a pixel. The Map iterates A, B, G, R, so this
				// keeps each channel tied to its own value whatever the file order.
				const uint8_t *s = src + channel.value.component * value_size;
				for(uint32_t i = 0; i < columns; i++, s += pixel_size) memcpy(out + (size_t)i * value_size, s, value_size);
			}
			out += (size_t)width * value_size;
		}
	}
}

bool ImageStreamEXR::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	static const char *const names[] = { "R", "G", "B", "A" };
	Header header;
	uint32_t type = 0;
	get_pixel_type(image.getFormat(), type);
	bool cube = (image.getType() == Image::TypeCube);
	uint32_t layers = image.getLayers();
	// A mip chain is written as mip-map tiles, and two or more layers make a multi-part file with
	// one part per layer. The multi-part version leaves the tiled bit clear, and each part's type
	// string tells its layout.
	bool tiled = (image.getMipmaps() >= 2);
	header.version = (layers >= 2) ? (2 | VersionMultiPart) : tiled ? (2 | VersionTiled) : 2;
	for(uint32_t i = 0; i < getFormatComponents(image.getFormat()); i++) {
		Channel channel;
		channel.type = type;
		channel.component = i;
		header.channels.append(String(names[i]), channel);
	}
	header.compression = (flags & Image::FlagFast) ? CompressionRLE : CompressionZIP;
	// A cube's height is six times its width, matching gather_block's stacked faces.
	uint32_t width = image.getWidth(), height = cube ? image.getWidth() * 6 : image.getHeight();
	int32_t window[4] = { 0, 0, (int32_t)width - 1, (int32_t)height - 1 };
	memcpy(header.data_window, window, sizeof(window));
	memcpy(header.display_window, window, sizeof(window));
	uint64_t chunks = 0;
	if(tiled) {
		header.attributes |= AttributeTiles;
		header.tile_width = header.tile_height = TileSize;
		header.tile_level_mode = 1;
		// Levels halve each side down to 1 until both sides are 1. A 100x40 image has 2 tiles at
		// its top level plus 1 each for 50x20, 25x10, 12x5, 6x2, 3x1 and 1x1, 8 in total. Levels
		// the image lacks are written as zeros.
		for(uint32_t w = width, h = height;; w = (w > 1) ? w / 2 : 1, h = (h > 1) ? h / 2 : 1) {
			chunks += (uint64_t)((w + TileSize - 1) / TileSize) * ((h + TileSize - 1) / TileSize);
			if(w < 2 && h < 2) break;
		}
	} else {
		uint32_t lines = scanline_heights[header.compression];
		chunks = (height + lines - 1) / lines;
	}
	if(cube) {
		header.attributes |= AttributeEnvmap;
		header.envmap = 1;
	}
	if(layers >= 2) {
		header.attributes |= AttributeType;
		header.type = tiled ? "tiledimage" : "scanlineimage";
	}
	header.chunk_count = (uint32_t)chunks;

	if(!stream.writeu32(Magic)) {
		Log::printef(Log::Error, "ImageStreamEXR::save(): can't write magic\n");
		return false;
	}
	if(!stream.writeu32(header.version)) {
		Log::printef(Log::Error, "ImageStreamEXR::save(): can't write version\n");
		return false;
	}
	bool ok = true;
	for(uint32_t layer = 0; layer < layers; layer++) ok = ok && write_header(stream, header, layer);
	if(!ok || !stream.writeu8(0)) {
		Log::printef(Log::Error, "ImageStreamEXR::save(): can't write attributes\n");
		return false;
	}
	// Every offset is reserved as a zero word here, chunks * layers of them, and filled in once
	// the chunks are written.
	size_t position = stream.tell();
	for(uint64_t i = 0; i < chunks * layers; i++) {
		if(!stream.writeu64(0)) {
			Log::printef(Log::Error, "ImageStreamEXR::save(): can't write offsets\n");
			return false;
		}
	}

	bool multi = (layers >= 2);
	Array<uint64_t> offsets;
	Array<uint8_t> block, data;
	for(uint32_t layer = 0; layer < layers; layer++) {
		if(!tiled) {
			uint32_t lines = scanline_heights[header.compression];
			for(uint32_t y = 0; y < height; y += lines) {
				uint32_t count = (height - y < lines) ? height - y : lines;
				gather_block(block, image, header, 0, y, width, count, 0, layer);
				if(!compress(data, block, header)) {
					Log::printf(Log::Error, "ImageStreamEXR::save(): can't compress scanline\n");
					return false;
				}
				offsets.append(stream.tell());
				// A scanline chunk is the part number in multi-part files, the first row, the byte
				// size, and then the data.
				if((multi && !stream.writeu32(layer)) || !stream.writei32((int32_t)y) || !stream.writeu32(data.size()) || stream.write(data.get(), data.size()) != data.size()) {
					Log::printef(Log::Error, "ImageStreamEXR::save(): can't write scanline\n");
					return false;
				}
			}
			continue;
		}
		uint32_t level = 0;
		for(uint32_t w = width, h = height;; w = (w > 1) ? w / 2 : 1, h = (h > 1) ? h / 2 : 1, level++) {
			for(uint32_t ty = 0; ty * TileSize < h; ty++) {
				for(uint32_t tx = 0; tx * TileSize < w; tx++) {
					uint32_t x = tx * TileSize, y = ty * TileSize;
					uint32_t tw = (w - x < TileSize) ? w - x : TileSize, th = (h - y < TileSize) ? h - y : TileSize;
					gather_block(block, image, header, x, y, tw, th, level, layer);
					if(!compress(data, block, header)) {
						Log::printf(Log::Error, "ImageStreamEXR::save(): can't compress tile\n");
						return false;
					}
					offsets.append(stream.tell());
					// A tile chunk gives its tile column and row, then the level twice, as x and y
					// level, which are equal in mip-map mode.
					bool written = (!multi || stream.writeu32(layer)) && stream.writeu32(tx) && stream.writeu32(ty) && stream.writeu32(level) && stream.writeu32(level);
					if(!written || !stream.writeu32(data.size()) || stream.write(data.get(), data.size()) != data.size()) {
						Log::printef(Log::Error, "ImageStreamEXR::save(): can't write tile\n");
						return false;
					}
				}
			}
			if(w < 2 && h < 2) break;
		}
	}

	// The written chunks must match the chunkCount already put in every header.
	if(offsets.size() != chunks * layers) {
		Log::printf(Log::Error, "ImageStreamEXR::save(): can't create offsets\n");
		return false;
	}
	// After filling the offsets, the stream goes back to its end, so it is left after the last
	// chunk.
	size_t end = stream.tell();
	ok = stream.seek(position);
	for(uint32_t i = 0; ok && i < offsets.size(); i++) ok = stream.writeu64(offsets[i]);
	if(!ok || !stream.seek(end)) {
		Log::printef(Log::Error, "ImageStreamEXR::save(): can't write offsets\n");
		return false;
	}
	return true;
}

} // namespace Velk
