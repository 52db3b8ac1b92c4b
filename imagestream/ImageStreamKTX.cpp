// Reading and writing KTX files.
#include "imagestream/ImageStreamKTX.h"

#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Maps engine formats to GL type, format and internal format codes both ways, reads a KTX header
// whose identifier may come in either byte order, and writes one with an orientation entry. create
// turns the header into an image type, size and format and, for a load, checks the stream can hold
// every stored level before allocating. load then reads the key and value entries for row
// orientation, each level's size word, and the faces and layers with rows repacked from 4-byte
// alignment, flipping rows stored bottom first. save writes the same layout with zero padding.
static const uint32_t Identifier[3] = { 0x58544BAB, 0xBB313120, 0x0A1A0A0D };
// Written as one word and required to read back exactly; create refuses any file where it reads
// differently.
static constexpr uint32_t Endianness = 0x04030201;
// Twelve words, from the GL type to the key and value byte count, copied straight into Header.
static constexpr uint32_t HeaderSize = 48;
// rows are stored 4-byte aligned, as GL unpacks them by default
static constexpr uint32_t RowAlign = 4;
// key and value entries longer than this can't be the orientation and are passed over unread
static constexpr uint32_t MaxKeyValue = 256;

// Header is filled and written by memcpy of 12 words, so its layout must be exactly these words in
// file order.
static_assert(sizeof(ImageStreamKTX::Header) == HeaderSize);

// Sized internal formats, in format order; a code read back gives the first format that has it.
static const struct {
	Format format;
	// The BGRA entries reuse the RGBA codes, so a file with such a code loads as the RGBA format
	// listed first.
	uint16_t internal_format;
} gl_internal_formats[] = {
	{ FormatRi8, 0x8231 }, { FormatRu8, 0x8232 }, { FormatRi8n, 0x8F94 }, { FormatRu8n, 0x8229 },
	{ FormatRGi8, 0x8237 }, { FormatRGu8, 0x8238 }, { FormatRGi8n, 0x8F95 }, { FormatRGu8n, 0x822B },
	{ FormatRGBi8, 0x8D8F }, { FormatRGBu8, 0x8D7D }, { FormatRGBi8n, 0x8F96 }, { FormatRGBu8n, 0x8051 }, { FormatRGBu8ns, 0x8C41 },
	{ FormatRGBAi8, 0x8D8E }, { FormatRGBAu8, 0x8D7C }, { FormatRGBAi8n, 0x8F97 }, { FormatRGBAu8n, 0x8058 }, { FormatRGBAu8ns, 0x8C43 },
	{ FormatBGRAu8n, 0x8058 }, { FormatBGRAu8ns, 0x8C43 },
	{ FormatRi16, 0x8233 }, { FormatRu16, 0x8234 }, { FormatRi16n, 0x8F98 }, { FormatRu16n, 0x822A }, { FormatRf16, 0x822D },
	{ FormatRGi16, 0x8239 }, { FormatRGu16, 0x823A }, { FormatRGi16n, 0x8F99 }, { FormatRGu16n, 0x822C }, { FormatRGf16, 0x822F },
	{ FormatRGBi16, 0x8D89 }, { FormatRGBu16, 0x8D77 }, { FormatRGBi16n, 0x8F9A }, { FormatRGBu16n, 0x8054 }, { FormatRGBf16, 0x881B },
	{ FormatRGBAi16, 0x8D88 }, { FormatRGBAu16, 0x8D76 }, { FormatRGBAi16n, 0x8F9B }, { FormatRGBAu16n, 0x805B }, { FormatRGBAf16, 0x881A },
	{ FormatRi32, 0x8235 }, { FormatRu32, 0x8236 }, { FormatRf32, 0x822E }, { FormatRGi32, 0x823B }, { FormatRGu32, 0x823C }, { FormatRGf32, 0x8230 },
	{ FormatRGBi32, 0x8D83 }, { FormatRGBu32, 0x8D71 }, { FormatRGBf32, 0x8815 }, { FormatRGBAi32, 0x8D82 }, { FormatRGBAu32, 0x8D70 }, { FormatRGBAf32, 0x8814 },
	{ FormatRGBAu4n, 0x8056 }, { FormatRGBu5Au1n, 0x8057 }, { FormatRu5Gu6Bu5n, 0x8D62 }, { FormatRGBu10Au2, 0x906F }, { FormatRGBu10Au2n, 0x8059 }, { FormatRGf11Bf10, 0x8C3A },
	{ FormatBC1RGBu8n, 0x83F0 }, { FormatBC1RGBu8ns, 0x8C4C }, { FormatBC1RGBAu8n, 0x83F1 }, { FormatBC1RGBAu8ns, 0x8C4D },
	{ FormatBC2RGBAu8n, 0x83F2 }, { FormatBC2RGBAu8ns, 0x8C4E }, { FormatBC3RGBAu8n, 0x83F3 }, { FormatBC3RGBAu8ns, 0x8C4F },
	{ FormatBC4Ri8n, 0x8DBC }, { FormatBC4Ru8n, 0x8DBB }, { FormatBC5RGi8n, 0x8DBE }, { FormatBC5RGu8n, 0x8DBD },
	{ FormatBC6RGBf16s, 0x8E8E }, { FormatBC6RGBf16u, 0x8E8F }, { FormatBC7RGBAu8n, 0x8E8C }, { FormatBC7RGBAu8ns, 0x8E8D },
	{ FormatEACRi8n, 0x9271 }, { FormatEACRu8n, 0x9270 }, { FormatEACRGi8n, 0x9273 }, { FormatEACRGu8n, 0x9272 },
	{ FormatETC2RGBu8n, 0x9274 }, { FormatETC2RGBu8ns, 0x9275 }, { FormatETC2RGBAu8n, 0x9278 }, { FormatETC2RGBAu8ns, 0x9279 },
	{ FormatETC2RGBu8Au1n, 0x9276 }, { FormatETC2RGBu8Au1ns, 0x9277 },
	{ FormatASTC44RGBAu, 0x93B0 }, { FormatASTC44RGBAu8ns, 0x93D0 }, { FormatASTC54RGBAu, 0x93B1 }, { FormatASTC54RGBAu8ns, 0x93D1 },
	{ FormatASTC55RGBAu, 0x93B2 }, { FormatASTC55RGBAu8ns, 0x93D2 }, { FormatASTC65RGBAu, 0x93B3 }, { FormatASTC65RGBAu8ns, 0x93D3 },
	{ FormatASTC66RGBAu, 0x93B4 }, { FormatASTC66RGBAu8ns, 0x93D4 }, { FormatASTC85RGBAu, 0x93B5 }, { FormatASTC85RGBAu8ns, 0x93D5 },
	{ FormatASTC86RGBAu, 0x93B6 }, { FormatASTC86RGBAu8ns, 0x93D6 }, { FormatASTC88RGBAu, 0x93B7 }, { FormatASTC88RGBAu8ns, 0x93D7 },
};

// Unsized internal formats: the format by GL type, in the order of gl_types below.
static const uint32_t unsized_types[8] = { 0x1400, 0x1401, 0x1402, 0x1403, 0x1404, 0x1405, 0x1406, 0x140B };
static const struct {
	uint32_t internal_format;
	// Example: internal format 0x1908 with type 0x1401, the second entry of unsized_types, gives
	// the second format of its row, FormatRGBAu8n.
	Format formats[8];
} unsized_formats[] = {
	{ 0x1907, { FormatRGBi8n, FormatRGBu8n, FormatRGBi16n, FormatRGBu16n, FormatRGBi32, FormatRGBu32, FormatRGBf32, FormatRGBf16 } },
	{ 0x1908, { FormatRGBAi8n, FormatRGBAu8n, FormatRGBAi16n, FormatRGBAu16n, FormatRGBAi32, FormatRGBAu32, FormatRGBAf32, FormatRGBAf16 } },
	{ 0x1909, { FormatRi8n, FormatRu8n, FormatRi16n, FormatRu16n, FormatRi32, FormatRu32, FormatRf32, FormatRf16 } },
};

ImageStreamKTX::ImageStreamKTX() : ImageStream(FlagLoad | FlagSave, "ktx", Identifier[0]) {
}

// Packed formats have type codes of their own; other pixel formats take the code of their
// component type, and block formats get 0, which save writes as is.
uint32_t ImageStreamKTX::get_gl_type(Format format) {
	switch(format) {
		case FormatRGBAu4n: return 0x8365;
		case FormatRGBu5Au1n: return 0x8366;
		case FormatRu5Gu6Bu5n: return 0x8364;
		case FormatRGBu10Au2: case FormatRGBu10Au2n: return 0x8368;
		case FormatRGf11Bf10: return 0x8C3B;
		default: break;
	}
	if(!isPixelFormat(format)) return 0;
	if(isi8Format(format)) return 0x1400;
	if(isu8Format(format)) return 0x1401;
	if(isi16Format(format)) return 0x1402;
	if(isu16Format(format)) return 0x1403;
	if(isi32Format(format)) return 0x1404;
	if(isu32Format(format)) return 0x1405;
	if(isf32Format(format)) return 0x1406;
	if(isf16Format(format)) return 0x140B;
	return 0;
}

uint32_t ImageStreamKTX::get_gl_format(Format format) {
	switch(format) {
		case FormatRu5Gu6Bu5n: case FormatRGf11Bf10: return 0x1907;
		case FormatRGBAu4n: case FormatRGBu5Au1n: case FormatRGBu10Au2: case FormatRGBu10Au2n: return 0x1908;
		case FormatBGRAu8n: case FormatBGRAu8ns: return 0x80E1;
		default: break;
	}
	if(!isPixelFormat(format)) return 0;
	// Indexed by component count minus one; integer formats that are not normalized take the
	// integer row, all others the plain row.
	static const uint32_t integer_formats[4] = { 0x8D94, 0x8228, 0x8D98, 0x8D99 };
	static const uint32_t other_formats[4] = { 0x1903, 0x8227, 0x1907, 0x1908 };
	uint32_t components = getFormatComponents(format);
	if(components < 1 || components > 4) return 0;
	bool integer = isIntegerFormat(format) && !isNormFormat(format);
	return integer ? integer_formats[components - 1] : other_formats[components - 1];
}

uint32_t ImageStreamKTX::get_gl_internal_format(Format format) {
	for(const auto &entry : gl_internal_formats) {
		if(entry.format == format) return entry.internal_format;
	}
	return 0;
}

Format ImageStreamKTX::find_gl_internal_format(uint32_t internal_format) {
	for(const auto &entry : gl_internal_formats) {
		// The zero test keeps an internal format of 0 from ever matching, so it always gives
		// FormatUnknown.
		if(internal_format != 0 && entry.internal_format == internal_format) return entry.format;
	}
	return FormatUnknown;
}

bool ImageStreamKTX::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	uint8_t bytes[HeaderSize];
	// The identifier is read as raw bytes and put together little-endian by decode, whatever the
	// host's byte order.
	if(stream.read(bytes, 12) != 12) {
		Log::printe(Log::Error, "ImageStreamKTX::create(): can't read magic\n");
		return false;
	}
	uint32_t words[HeaderSize / 4];
	auto decode = [&](uint32_t count) {
		for(uint32_t i = 0; i < count; i++) words[i] = bytes[i * 4] | ((uint32_t)bytes[i * 4 + 1] << 8) | ((uint32_t)bytes[i * 4 + 2] << 16) | ((uint32_t)bytes[i * 4 + 3] << 24);
	};
	decode(3);
	bool valid = true, reversed = true;
	for(uint32_t i = 0; i < 3; i++) {
		valid = valid && words[i] == Identifier[i];
		// A byte-swapped identifier passes here, but the endianness word read next must still
		// equal Endianness.
		reversed = reversed && words[i] == __builtin_bswap32(Identifier[i]);
	}
	if(!valid && !reversed) {
		Log::printf(Log::Error, "ImageStreamKTX::create(): invalid magic 0x%08x 0x%08x 0x%08x\n", words[0], words[1], words[2]);
		return false;
	}
	bool status = true;
	uint32_t endianness = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamKTX::create(): can't read endianness\n");
		return false;
	}
	if(endianness != Endianness) {
		Log::printf(Log::Error, "ImageStreamKTX::create(): unsupported endianness 0x%08x\n", endianness);
		return false;
	}
	// The 12 header words that follow the endianness word, decoded little-endian like the
	// identifier.
	if(stream.read(bytes, HeaderSize) != HeaderSize) {
		Log::printe(Log::Error, "ImageStreamKTX::create(): can't read header\n");
		return false;
	}
	decode(HeaderSize / 4);
	memcpy(&header, words, HeaderSize);

	Format format = find_gl_internal_format(header.gl_internal_format);
	if(format == FormatUnknown) {
		// Two codes outside the table map to ETC2 formats; then base formats with a GL type pick
		// their format from unsized_formats, and a code found in neither stays unknown.
		if(header.gl_internal_format == 0x8D64) format = FormatETC2RGBu8n;
		else if(header.gl_internal_format == 0x88EE) format = FormatETC2RGBu8ns;
		for(const auto &entry : unsized_formats) {
			if(entry.internal_format != header.gl_internal_format) continue;
			for(uint32_t i = 0; i < 8; i++) {
				if(unsized_types[i] == header.gl_type) format = entry.formats[i];
			}
		}
	}
	if(format == FormatUnknown) {
		Log::printf(Log::Error, "ImageStreamKTX::create(): unsupported internal format 0x%04x\n", header.gl_internal_format);
		return false;
	}
	if(header.width == 0) {
		Log::printf(Log::Error, "ImageStreamKTX::create(): invalid image size %ux%u\n", header.width, header.height);
		return false;
	}
	// An array_elements of 0 means a plain image of one layer.
	uint32_t layers = (header.array_elements > 0) ? header.array_elements : 1;
	bool mipmaps = (header.mipmaps > 1);
	Image::Type type = Image::Type2D;
	Size size(header.width, header.height, 1);
	// Six faces make a cube whose height is the width; otherwise a height of 0 gives a one-row 2D
	// image, and only with a nonzero height does a depth make a 3D image, always of a single
	// layer.
	if(header.faces == 6) {
		type = Image::TypeCube;
		size.height = header.width;
	} else if(header.height == 0) {
		size.height = 1;
	} else if(header.depth != 0) {
		type = Image::Type3D;
		size.depth = header.depth;
		layers = 1;
	}
	if((flags & Image::FlagInfo) == 0) {
		// a short stream can't hold the levels the header claims: refuse before allocating them
		Image probe;
		// The probe is created with FlagInfo, so level sizes can be summed without memory for the
		// pixels.
		if(!probe.create(type, format, size, layers, mipmaps, Image::FlagInfo)) return false;
		// a level count of 0 still stores the one level made
		uint32_t levels = (header.mipmaps < probe.getMipmaps()) ? header.mipmaps : probe.getMipmaps();
		if(levels == 0) levels = 1;
		uint64_t least = header.key_value_bytes;
		// Each level adds its 4-byte size word and its row-aligned size for every face and layer:
		// a 64x64 image of 4-byte pixels, one level, face and layer, needs key_value_bytes + 4 +
		// 16384 bytes.
		for(uint32_t m = 0; m < levels; m++) least += 4 + (uint64_t)probe.getMipmapSize(m, RowAlign) * probe.getFaces() * probe.getLayers();
		uint64_t remaining = getRemaining(stream);
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamKTX::create(): can't read %s image from %llu bytes\n", probe.getDescription().get(), (unsigned long long)remaining);
			return false;
		}
		// checkImage weighs the probe before image.create takes memory with the caller's flags.
		if(!checkImage(probe, "ImageStreamKTX::create()")) return false;
	}
	return image.create(type, format, size, layers, mipmaps, flags);
}

bool ImageStreamKTX::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamKTX::info(): can't create image\n");
		return false;
	}
	return true;
}

// Whether an entry of size bytes (key, NUL, value) asks for rows stored top first.
static bool is_top_down(const uint8_t *entry, uint32_t size) {
	uint32_t key = 0;
	while(key < size && entry[key] != 0) key++;
	// A key without a NUL inside the entry can't be compared as a string, so the entry is passed
	// over.
	if(key == size) return false;
	const char *name = (const char*)entry;
	if(strcmp(name, "KTXOrientation") != 0 && strcmp(name, "KTXorientation") != 0) return false;
	// The value is searched from just after the NUL for the three bytes T=d anywhere, so S=r,T=d
	// matches.
	for(uint32_t i = key + 1; i + 3 <= size; i++) {
		if(memcmp(entry + i, "T=d", 3) == 0) return true;
	}
	return false;
}

bool ImageStreamKTX::read_key_values(Stream &stream, const Header &header, bool &flip) {
	uint8_t entry[MaxKeyValue];
	uint64_t left = header.key_value_bytes;
	while(left > 0) {
		// Each entry needs its 4-byte size word; a padded entry longer than what is left of
		// key_value_bytes stops the read.
		bool status = (left >= 4);
		uint32_t size = status ? stream.readu32(&status) : 0;
		// Entries are padded to 4 bytes: a size of 23 becomes 24, and the whole entry takes 28 of
		// the byte count.
		uint64_t padded = ((uint64_t)size + 3) & ~(uint64_t)3;
		if(!status || padded > left - 4) {
			Log::printe(Log::Error, "ImageStreamKTX::load(): can't read key value size\n");
			return false;
		}
		left -= 4 + padded;
		if(padded <= MaxKeyValue) {
			if(stream.read(entry, (size_t)padded) != padded) {
				Log::printe(Log::Error, "ImageStreamKTX::load(): can't read key value\n");
				return false;
			}
			// Only an orientation of T=d clears flip; every other entry leaves it as load set it.
			if(is_top_down(entry, size)) flip = false;
		} else if(!stream.seekCur((ssize_t)padded)) {
			Log::printe(Log::Error, "ImageStreamKTX::load(): can't read key value\n");
			return false;
		}
	}
	return true;
}

// Zero bytes up to the next multiple of 4.
static uint32_t get_padding(uint64_t size) {
	// A size of 6 gives 2 and 8 gives 0; the final mask keeps a multiple of 4 at 0 rather than 4.
	return (uint32_t)((4 - (size & 3)) & 3);
}

// Turns every depth slice of every level upside down; cube faces too, which Image::flipY leaves alone. Rows are
// swapped a piece at a time, so that no row of the image is held twice.
static void flip_rows(Image &image) {
	uint8_t piece[4096];
	for(uint32_t l = 0; l < image.getLayers(); l++) {
		for(uint32_t f = 0; f < image.getFaces(); f++) {
			for(uint32_t m = 0; m < image.getMipmaps(); m++) {
				size_t stride = image.getStride(m, 1);
				uint32_t height = image.getHeight(m);
				uint8_t *data = image.getData(Slice(f, 1, l, 1, m, 1));
				// The slices of a 3D level lie one after another, each height rows of stride
				// bytes; other images have a depth of 1.
				for(uint32_t z = 0; z < image.getDepth(m); z++, data += stride * height) {
					for(uint32_t y = 0; y < height / 2; y++) {
						uint8_t *top = data + stride * y, *bottom = data + stride * (height - 1 - y);
						for(size_t x = 0; x < stride; x += sizeof(piece)) {
							// The last piece of a row is shorter: a 10000-byte row swaps 4096,
							// 4096 and then 1808 bytes.
							size_t size = (stride - x < sizeof(piece)) ? stride - x : sizeof(piece);
							memcpy(piece, top + x, size);
							memcpy(top + x, bottom + x, size);
							memcpy(bottom + x, piece, size);
						}
					}
				}
			}
		}
	}
}

bool ImageStreamKTX::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamKTX::load(): can't create image\n");
		return false;
	}
	Format format = image.getFormat();
	// Rows are taken as stored bottom first unless an orientation entry says T=d; block formats
	// are never flipped.
	bool flip = !isBlockFormat(format);
	if(!read_key_values(stream, header, flip)) return false;
	// a count of 0 asks a reader to build the chain: the file holds the first level
	uint32_t stored = (header.mipmaps > 0) ? header.mipmaps : 1;
	// Levels the image has beyond those stored are zeroed below rather than read.
	uint32_t levels = (stored < image.getMipmaps()) ? stored : image.getMipmaps();
	uint32_t faces = image.getFaces(), layers = image.getLayers();
	// For one cube without layers the size word counts a single face, so it is multiplied by 6
	// before the check; save writes it the same way.
	bool single_cube = (image.getType() == Image::TypeCube && layers == 1);
	Array<uint8_t> rows;
	for(uint32_t m = 0; m < image.getMipmaps(); m++) {
		size_t size = image.getMipmapSize(m, 1), stored_size = image.getMipmapSize(m, RowAlign);
		if(m >= levels) {
			for(uint32_t l = 0; l < layers; l++) {
				for(uint32_t f = 0; f < faces; f++) memset(image.getData(Slice(f, 1, l, 1, m, 1)), 0, size);
			}
			continue;
		}
		bool status = true;
		uint64_t image_size = stream.readu32(&status);
		if(!status) {
			Log::printe(Log::Error, "ImageStreamKTX::load(): can't read image size\n");
			return false;
		}
		if(single_cube) image_size *= 6;
		// The size word must equal the aligned size of all faces and layers exactly, which also
		// bounds the reads that follow.
		if(image_size != (uint64_t)stored_size * faces * layers) {
			Log::printf(Log::Error, "ImageStreamKTX::load(): invalid image size\n");
			return false;
		}
		// rows shorter than their aligned length are read one at a time and packed together
		size_t stride = image.getStride(m, 1), stored_stride = image.getStride(m, RowAlign);
		// Example: 8-bit RGB rows 5 pixels wide are 15 bytes, stored as 16; each stored row is
		// read into rows and its first 15 bytes kept. The buffer's size is checked against Array's
		// limit and, through checkDecoder, against the image before resizing.
		if(stored_size != size && (stored_stride > Array<uint8_t>::MaxSize || !checkDecoder(image.getDataSize(1), stored_stride, "ImageStreamKTX::load()") ||
			!rows.resize((uint32_t)stored_stride))) {
			Log::printf(Log::Error, "ImageStreamKTX::load(): can't read image\n");
			return false;
		}
		for(uint32_t l = 0; l < layers; l++) {
			for(uint32_t f = 0; f < faces; f++) {
				uint8_t *data = image.getData(Slice(f, 1, l, 1, m, 1));
				bool read = true;
				if(stored_size == size) {
					read = (stream.read(data, stored_size) == stored_size);
				} else {
					// size / stride is the number of rows in all depth slices of this level.
					for(size_t row = 0; read && row < size / stride; row++) {
						read = (stream.read(rows.get(), stored_stride) == stored_stride);
						memcpy(data + row * stride, rows.get(), stride);
					}
				}
				if(!read) {
					Log::printe(Log::Error, "ImageStreamKTX::load(): can't read image\n");
					return false;
				}
				// Padding after each face's data, 0 when its aligned size is already a multiple of
				// 4.
				if(!stream.seekCur(get_padding(stored_size))) {
					Log::printe(Log::Error, "ImageStreamKTX::load(): can't skip padding\n");
					return false;
				}
			}
		}
		// Then padding after the whole level, by its size word.
		if(!stream.seekCur(get_padding(image_size))) {
			Log::printe(Log::Error, "ImageStreamKTX::load(): can't skip padding\n");
			return false;
		}
	}
	// Flipping runs once over every level after all are read.
	if(flip) flip_rows(image);
	return true;
}

bool ImageStreamKTX::checkSave(const Image &image) const {
	Format format = image.getFormat();
	// Only colour formats that have a code in gl_internal_formats are written, since that code is
	// what create reads back.
	if(!isColorFormat(format)) {
		Log::printf(Log::Error, "ImageStreamKTX::save(): can't save %s image\n", getFormatName(format));
		return false;
	}
	if(get_gl_internal_format(format) == 0) {
		Log::printf(Log::Error, "ImageStreamKTX::save(): unsupported format %s\n", getFormatName(format));
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamKTX::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamKTX::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	Format format = image.getFormat();
	bool block = isBlockFormat(format);
	Header header;
	header.gl_type = get_gl_type(format);
	header.gl_type_size = 1;
	// Component size in bytes for pixel formats; block formats keep 1.
	if(isPixelFormat(format)) header.gl_type_size = is32BitFormat(format) ? 4 : is16BitFormat(format) ? 2 : 1;
	header.gl_format = get_gl_format(format);
	header.gl_internal_format = get_gl_internal_format(format);
	// The base internal format repeats gl_format.
	header.gl_base_internal_format = header.gl_format;
	header.width = image.getWidth();
	header.height = image.getHeight();
	// A depth and an array count are written only for 3D images and real arrays, and 0 otherwise,
	// which create reads back as one slice and one layer.
	header.depth = (image.getType() == Image::Type3D) ? image.getDepth() : 0;
	header.array_elements = (image.getLayers() > 1) ? image.getLayers() : 0;
	header.faces = image.getFaces();
	header.mipmaps = image.getMipmaps();
	// 28 bytes: the 4-byte size word, the 23-byte orientation entry and one byte of padding. Block
	// formats get no entry, and load never flips them anyway.
	header.key_value_bytes = block ? 0 : 28;
	bool status = true;
	for(uint32_t word : Identifier) status = status && stream.writeu32(word);
	status = status && stream.writeu32(Endianness);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamKTX::save(): can't write magic\n");
		return false;
	}
	uint32_t words[HeaderSize / 4];
	memcpy(words, &header, HeaderSize);
	for(uint32_t word : words) status = status && stream.writeu32(word);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamKTX::save(): can't write header\n");
		return false;
	}
	if(!block) {
		// Key, NUL and the value S=r,T=d with its NUL make 23 bytes, the 24th is padding; load
		// finds T=d and leaves these rows, written top first, unflipped.
		static const char orientation[24] = "KTXorientation\0S=r,T=d";
		if(!stream.writeu32(23) || stream.write(orientation, 24) != 24) {
			Log::printe(Log::Error, "ImageStreamKTX::save(): can't write orientation\n");
			return false;
		}
	}
	static const uint8_t zeros[4] = {};
	uint32_t faces = image.getFaces(), layers = image.getLayers();
	bool single_cube = (image.getType() == Image::TypeCube && layers == 1);
	for(uint32_t m = 0; m < image.getMipmaps(); m++) {
		size_t size = image.getMipmapSize(m, 1), stored_size = image.getMipmapSize(m, RowAlign);
		size_t stride = image.getStride(m, 1), stored_stride = image.getStride(m, RowAlign);
		// A single cube's size word counts one face, matching load's multiplication by 6.
		uint64_t image_size = single_cube ? stored_size : (uint64_t)stored_size * faces * layers;
		// The size word is 32 bits, so a level larger than that is refused.
		if(image_size > 0xffffffffu || !stream.writeu32((uint32_t)image_size)) {
			Log::printe(Log::Error, "ImageStreamKTX::save(): can't write image size\n");
			return false;
		}
		for(uint32_t l = 0; l < layers; l++) {
			for(uint32_t f = 0; f < faces; f++) {
				const uint8_t *data = image.getData(Slice(f, 1, l, 1, m, 1));
				status = true;
				if(stored_size == size) status = (stream.write(data, size) == size);
				for(size_t row = 0; stored_size != size && row < size / stride && status; row++) {
					// Each row gets stored_stride - stride zero bytes, always under 4 since rows
					// align to 4.
					status = (stream.write(data + row * stride, stride) == stride && stream.write(zeros, stored_stride - stride) == stored_stride - stride);
				}
				if(!status) {
					Log::printe(Log::Error, "ImageStreamKTX::save(): can't write image\n");
					return false;
				}
				uint32_t padding = get_padding(stored_size);
				if(stream.write(zeros, padding) != padding) {
					Log::printe(Log::Error, "ImageStreamKTX::save(): can't write padding\n");
					return false;
				}
			}
		}
		uint32_t padding = get_padding(image_size);
		if(stream.write(zeros, padding) != padding) {
			Log::printe(Log::Error, "ImageStreamKTX::save(): can't write padding\n");
			return false;
		}
	}
	return true;
}

} // namespace Velk
