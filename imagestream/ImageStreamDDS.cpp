// Reading and writing DDS files.
#include "imagestream/ImageStreamDDS.h"

#include <cstring>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

static constexpr uint32_t Magic = 0x20534444;
static constexpr uint32_t HeaderSize = 124;
static constexpr uint32_t Header10Size = 20;

static constexpr uint32_t FlagPixelFormatFourCC = 0x4;
static constexpr uint32_t Caps2Cube = 0x200;
static constexpr uint32_t Caps2Volume = 0x200000;
static constexpr uint32_t MiscCube = 0x4;

static_assert(sizeof(ImageStreamDDS::Header) == HeaderSize);
static_assert(sizeof(ImageStreamDDS::Header10) == Header10Size);

// Packs the first character into the low byte, so a name compares equal to a header word that
// read_words assembled little-endian from the same four file bytes; being constexpr, it can fill
// the static tables below. The name must have at least four characters.
static constexpr uint32_t fourcc(const char *name) {
	return (uint32_t)(uint8_t)name[0] | ((uint32_t)(uint8_t)name[1] << 8) | ((uint32_t)(uint8_t)name[2] << 16) | ((uint32_t)(uint8_t)name[3] << 24);
}

// DXGI codes of the formats, in format order; several formats share a code.
static const struct {
	Format format;
	uint8_t dxgi;
} dxgi_formats[] = {
	{ FormatRi8, 64 }, { FormatRu8, 62 }, { FormatRi8n, 63 }, { FormatRu8n, 61 },
	{ FormatRGi8, 52 }, { FormatRGu8, 50 }, { FormatRGi8n, 51 }, { FormatRGu8n, 49 },
	{ FormatRGBi8, 32 }, { FormatRGBu8, 30 }, { FormatRGBi8n, 31 }, { FormatRGBu8n, 28 }, { FormatRGBu8ns, 29 },
	{ FormatRGBAi8, 32 }, { FormatRGBAu8, 30 }, { FormatRGBAi8n, 31 }, { FormatRGBAu8n, 28 }, { FormatRGBAu8ns, 29 },
	{ FormatBGRAu8n, 87 }, { FormatBGRAu8ns, 91 },
	{ FormatRi16, 59 }, { FormatRu16, 57 }, { FormatRi16n, 58 }, { FormatRu16n, 56 }, { FormatRf16, 54 },
	{ FormatRGi16, 38 }, { FormatRGu16, 36 }, { FormatRGi16n, 37 }, { FormatRGu16n, 35 }, { FormatRGf16, 34 },
	{ FormatRGBi16, 14 }, { FormatRGBu16, 12 }, { FormatRGBi16n, 13 }, { FormatRGBu16n, 11 }, { FormatRGBf16, 10 },
	{ FormatRGBAi16, 14 }, { FormatRGBAu16, 12 }, { FormatRGBAi16n, 13 }, { FormatRGBAu16n, 11 }, { FormatRGBAf16, 10 },
	{ FormatRi32, 43 }, { FormatRu32, 42 }, { FormatRf32, 41 }, { FormatRGi32, 18 }, { FormatRGu32, 17 }, { FormatRGf32, 16 },
	{ FormatRGBi32, 8 }, { FormatRGBu32, 7 }, { FormatRGBf32, 6 }, { FormatRGBAi32, 4 }, { FormatRGBAu32, 3 }, { FormatRGBAf32, 2 },
	{ FormatRGBAu4n, 115 }, { FormatRGBu5Au1n, 86 }, { FormatRu5Gu6Bu5n, 85 }, { FormatRGBu10Au2, 25 }, { FormatRGBu10Au2n, 24 }, { FormatRGf11Bf10, 26 },
	{ FormatBC1RGBu8n, 71 }, { FormatBC1RGBu8ns, 72 }, { FormatBC1RGBAu8n, 71 }, { FormatBC1RGBAu8ns, 72 },
	{ FormatBC2RGBAu8n, 74 }, { FormatBC2RGBAu8ns, 75 }, { FormatBC3RGBAu8n, 77 }, { FormatBC3RGBAu8ns, 78 },
	{ FormatBC4Ri8n, 81 }, { FormatBC4Ru8n, 80 }, { FormatBC5RGi8n, 84 }, { FormatBC5RGu8n, 83 },
	{ FormatBC6RGBf16s, 96 }, { FormatBC6RGBf16u, 95 }, { FormatBC7RGBAu8n, 98 }, { FormatBC7RGBAu8ns, 99 },
};

// Formats named by a FourCC, the numeric codes among them.
static const struct {
	uint32_t fourcc;
	Format format;
} fourcc_formats[] = {
	{ fourcc("DXT1"), FormatBC1RGBAu8n }, { fourcc("DXT3"), FormatBC2RGBAu8n }, { fourcc("DXT5"), FormatBC3RGBAu8n },
	{ fourcc("ATI1"), FormatBC4Ru8n }, { fourcc("BC4U"), FormatBC4Ru8n }, { fourcc("BC4S"), FormatBC4Ri8n },
	{ fourcc("ATI2"), FormatBC5RGu8n }, { fourcc("BC5U"), FormatBC5RGu8n }, { fourcc("BC5S"), FormatBC5RGi8n },
	{ 34, FormatRGu16n }, { 36, FormatRGBAu16n }, { 111, FormatRf16 }, { 112, FormatRGf16 }, { 113, FormatRGBAf16 },
	{ 114, FormatRf32 }, { 115, FormatRGf32 }, { 116, FormatRGBAf32 },
};

// Legacy pixel formats by bits per pixel and the red, green, blue and alpha masks.
static const struct {
	uint32_t bits, red, green, blue, alpha;
	Format format;
} mask_formats[] = {
	{ 8, 0xff, 0, 0, 0, FormatRu8n }, { 8, 0xff, 0xff, 0xff, 0xff, FormatRu8n }, { 8, 0, 0, 0, 0xff, FormatRu8n },
	{ 16, 0xffff, 0, 0, 0, FormatRu16n },
	{ 16, 0xff, 0xff00, 0, 0, FormatRGu8n }, { 16, 0xff, 0xff00, 0xff, 0xff00, FormatRGu8n }, { 16, 0xff, 0, 0, 0xff00, FormatRGu8n },
	{ 16, 0xf00, 0xf0, 0xf, 0xf000, FormatRGBAu4n }, { 16, 0xf00, 0xf0, 0xf, 0, FormatRGBAu4n },
	{ 16, 0x7c00, 0x3e0, 0x1f, 0x8000, FormatRGBu5Au1n }, { 16, 0xf800, 0x7e0, 0x1f, 0, FormatRu5Gu6Bu5n },
	{ 24, 0xff0000, 0xff00, 0xff, 0, FormatRGBu8n }, { 24, 0xff, 0xff00, 0xff0000, 0, FormatRGBu8n },
	{ 32, 0xffff, 0xffff0000, 0, 0, FormatRGu16n },
	{ 32, 0xff0000, 0xff00, 0xff, 0, FormatRGBAu8n }, { 32, 0xff, 0xff00, 0xff0000, 0, FormatRGBAu8n },
	{ 32, 0xff0000, 0xff00, 0xff, 0xff000000, FormatRGBAu8n }, { 32, 0xff, 0xff00, 0xff0000, 0xff000000, FormatRGBAu8n },
	{ 32, 0x3ff00000, 0xffc00, 0x3ff, 0xc0000000, FormatRGBu10Au2n }, { 32, 0x3ff, 0xffc00, 0x3ff00000, 0xc0000000, FormatRGBu10Au2n },
};

ImageStreamDDS::ImageStreamDDS() : ImageStream(FlagLoad | FlagSave, "dds", Magic) {
}

int32_t ImageStreamDDS::get_component(uint32_t mask) {
	switch(mask) {
		case 0xff: return 0;
		case 0xff00: return 1;
		case 0xff0000: return 2;
		case 0xff000000: return 3;
		default: return -1;
	}
}

// Returns the code of the first entry for the format, or 0 when the format has none; checkSave
// treats 0 as unsupported.
uint32_t ImageStreamDDS::get_dxgi_format(Format format) {
	for(const auto &entry : dxgi_formats) {
		if(entry.format == format) return entry.dxgi;
	}
	return 0;
}

// The loop never breaks, so when several formats share a code the last one listed wins: code 28
// gives FormatRGBAu8n rather than FormatRGBu8n, and code 71 gives FormatBC1RGBAu8n. A code of 0
// matches nothing and yields FormatUnknown.
Format ImageStreamDDS::find_dxgi_format(uint32_t dxgi) {
	Format ret = FormatUnknown;
	for(const auto &entry : dxgi_formats) {
		if(dxgi != 0 && entry.dxgi == dxgi) ret = entry.format;
	}
	return ret;
}

// Little-endian words from the stream into a record of words.
static bool read_words(Stream &stream, void *dest, uint32_t size) {
	// Builds each 32-bit word from four bytes, least significant first, whatever the host order,
	// then copies them over the record. size must be a multiple of four and no larger than
	// HeaderSize, the size of both buffers.
	uint8_t bytes[HeaderSize];
	if(stream.read(bytes, size) != size) return false;
	uint32_t words[HeaderSize / 4];
	for(uint32_t i = 0; i < size / 4; i++) {
		const uint8_t *src = bytes + i * 4;
		words[i] = src[0] | ((uint32_t)src[1] << 8) | ((uint32_t)src[2] << 16) | ((uint32_t)src[3] << 24);
	}
	memcpy(dest, words, size);
	return true;
}

static bool write_words(Stream &stream, const void *src, uint32_t size) {
	// The record is copied into words and each word goes out through writeu32; the first failed
	// write ends the loop and makes the result false.
	uint32_t words[HeaderSize / 4];
	memcpy(words, src, size);
	bool status = true;
	for(uint32_t i = 0; i < size / 4 && status; i++) status = stream.writeu32(words[i]);
	return status;
}

// Levels the file holds for each face, never more than the image has.
static uint32_t get_held_mipmaps(const ImageStreamDDS::Header &header, const Image &image) {
	// A header count of 0 means one level. Clamping keeps the reads within the image, for example
	// 12 stored levels against an image of 9 gives 9.
	uint32_t stored = (header.mipmaps > 0) ? header.mipmaps : 1;
	return (stored < image.getMipmaps()) ? stored : image.getMipmaps();
}

bool ImageStreamDDS::create(Stream &stream, Header &header, Header10 &header10, Image &image, Image::Flags flags) {
	bool status = true;
	uint32_t magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamDDS::create(): can't read magic\n");
		return false;
	}
	if(magic != Magic) {
		Log::printf(Log::Error, "ImageStreamDDS::create(): invalid magic 0x%08x\n", magic);
		return false;
	}
	// The magic, the header, the extended header when present and then the level data are read in
	// that order, which leaves the stream at the first level when create returns.
	if(!read_words(stream, &header, HeaderSize)) {
		Log::printe(Log::Error, "ImageStreamDDS::create(): can't read header\n");
		return false;
	}
	if(header.size != HeaderSize) {
		Log::printf(Log::Error, "ImageStreamDDS::create(): invalid header size %u\n", header.size);
		return false;
	}
	if(header.pf_size != 32) {
		Log::printf(Log::Error, "ImageStreamDDS::create(): invalid pixelformat size %u\n", header.pf_size);
		return false;
	}
	// Clearing the extended header matters for files without it: array_size 0 then gives one
	// layer, and dimension 0 sends the type choice to the caps2 bits below.
	header10 = Header10();
	bool extended = false;
	Format format = FormatUnknown;
	// The format comes from the DXGI code of the extended header, from a FourCC, or, with no
	// FourCC flag, from the bit count and all four masks, which must match a table row exactly.
	if(header.pf_flags & FlagPixelFormatFourCC) {
		if(header.fourcc == fourcc("DX10")) {
			if(!read_words(stream, &header10, Header10Size)) {
				Log::printe(Log::Error, "ImageStreamDDS::create(): can't read header10\n");
				return false;
			}
			extended = true;
			format = find_dxgi_format(header10.format);
			if(format == FormatUnknown) {
				Log::printf(Log::Error, "ImageStreamDDS::create(): unsupported dwDXGIFormat %u\n", header10.format);
				return false;
			}
		} else {
			for(const auto &entry : fourcc_formats) {
				if(entry.fourcc == header.fourcc) format = entry.format;
			}
			if(format == FormatUnknown) {
				Log::printf(Log::Error, "ImageStreamDDS::create(): unsupported dwFourCC 0x%08x\n", header.fourcc);
				return false;
			}
		}
	} else {
		for(const auto &entry : mask_formats) {
			if(entry.bits == header.bits && entry.red == header.red_mask && entry.green == header.green_mask && entry.blue == header.blue_mask && entry.alpha == header.alpha_mask) {
				format = entry.format;
				break;
			}
		}
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): unsupported format %u 0x%08x 0x%08x 0x%08x 0x%08x\n", header.bits, header.red_mask, header.green_mask, header.blue_mask, header.alpha_mask);
			return false;
		}
	}
	bool mipmaps = (header.mipmaps >= 2);
	uint32_t layers = (header10.array_size > 0) ? header10.array_size : 1;
	// a volume of no slices still has its one slice
	uint32_t depth = (header.depth > 0) ? header.depth : 1;
	Image::Type type = Image::Type2D;
	Size size(header.width, header.height, 1);
	// Only extended headers with dimension 4 or 3 take these branches. Any other dimension falls
	// to the caps2 branch, where the layer count is forced to 1. Cube faces are made square from
	// the width.
	if(extended && header10.dimension == 4) {
		type = Image::Type3D;
		size.depth = depth;
		layers = 1;
	} else if(extended && header10.dimension == 3) {
		if(header10.misc_flags & MiscCube) {
			type = Image::TypeCube;
			size.height = header.width;
		}
	} else {
		layers = 1;
		if(header.caps2 & Caps2Cube) {
			type = Image::TypeCube;
			size.height = header.width;
		} else if(header.caps2 & Caps2Volume) {
			type = Image::Type3D;
			size.depth = depth;
		}
	}
	if(size.width == 0 || size.height == 0) {
		Log::printf(Log::Error, "ImageStreamDDS::create(): invalid image size %ux%u\n", size.width, size.height);
		return false;
	}
	// The probe has the real type, format, size, layers and level flag but holds no data. Its held
	// level sizes are summed and multiplied by faces and layers: a 4x4 FormatRGBAu8n cube with one
	// level needs 64 times 6, which is 384 bytes. A short stream is refused before the real image
	// allocates anything, and checkImage also judges the probe first.
	if((flags & Image::FlagInfo) == 0) {
		// a short stream can't hold the levels the header claims: refuse before allocating them
		Image probe;
		if(!probe.create(type, format, size, layers, mipmaps, Image::FlagInfo)) return false;
		uint64_t least = 0;
		for(uint32_t m = 0; m < get_held_mipmaps(header, probe); m++) least += probe.getMipmapSize(m, 1);
		least *= (uint64_t)probe.getFaces() * probe.getLayers();
		uint64_t remaining = getRemaining(stream);
		if(least > remaining) {
			Log::printf(Log::Error, "ImageStreamDDS::create(): can't read %s image from %llu bytes\n", probe.getDescription().get(), (unsigned long long)remaining);
			return false;
		}
		if(!checkImage(probe, "ImageStreamDDS::create()")) return false;
	}
	// Info requests pass FlagInfo and skip the size check above, so only the header is read.
	return image.create(type, format, size, layers, mipmaps, flags);
}

bool ImageStreamDDS::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	Header10 header10;
	if(!create(stream, header, header10, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamDDS::info(): can't create image\n");
		return false;
	}
	return true;
}

// Puts each byte of a pixel where the masks of a legacy file say it belongs.
static void rearrange(Image &image, const ImageStreamDDS::Header &header) {
	// Called only for legacy FormatRGBu8n and FormatRGBAu8n data, so pixel_size is 3 or 4.
	uint32_t pixel_size = getFormatPixelSize(image.getFormat());
	// For a 32-bit file with red 0xff0000, green 0xff00, blue 0xff and no alpha, this gives 2, 1,
	// 0 and -1. Pixel bytes B, G, R, X then become R, G, B, 255.
	int32_t components[4] = {
		ImageStreamDDS::get_component(header.red_mask), ImageStreamDDS::get_component(header.green_mask),
		ImageStreamDDS::get_component(header.blue_mask), ImageStreamDDS::get_component(header.alpha_mask),
	};
	uint8_t *data = image.getData();
	size_t size = image.getDataSize(1);
	// Every level, face and layer is walked as one run of pixels, since a pixel format has no
	// padding between them.
	for(size_t i = 0; i + pixel_size <= size; i += pixel_size) {
		uint8_t src[4];
		memcpy(src, data + i, pixel_size);
		for(uint32_t c = 0; c < pixel_size; c++) {
			int32_t from = components[c];
			// A mask that is not a whole byte, or one that selects a byte past the pixel, such as
			// 0xff000000 in a 3-byte pixel, gives 0 to a colour channel and 255 to alpha.
			if(from >= 0 && (uint32_t)from < pixel_size) data[i + c] = src[from];
			else data[i + c] = (c == 3) ? 255 : 0;
		}
	}
}

bool ImageStreamDDS::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	Header10 header10;
	// Image data is not cleared on creation, because every byte is either read or zeroed below.
	if(!create(stream, header, header10, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamDDS::load(): can't create image\n");
		return false;
	}
	uint32_t stored = (header.mipmaps > 0) ? header.mipmaps : 1;
	uint32_t held = get_held_mipmaps(header, image);
	// When the counts agree, the file's layout matches the image's layout and the data is read in
	// one call.
	if(stored == image.getMipmaps()) {
		size_t size = image.getDataSize(1);
		if(stream.read(image.getData(), size) != size) {
			Log::printe(Log::Error, "ImageStreamDDS::load(): can't read image\n");
			return false;
		}
	} else {
		// levels past the full chain are as small as its last one; they are passed over between faces
		uint32_t last = image.getMipmaps() - 1;
		uint64_t extra = (stored > image.getMipmaps()) ? (uint64_t)(stored - image.getMipmaps()) * image.getMipmapSize(last, 1) : 0;
		uint32_t faces = image.getFaces(), layers = image.getLayers();
		for(uint32_t l = 0; l < layers; l++) {
			for(uint32_t f = 0; f < faces; f++) {
				for(uint32_t m = 0; m < image.getMipmaps(); m++) {
					uint8_t *data = image.getData(Slice(f, 1, l, 1, m, 1));
					size_t size = image.getMipmapSize(m, 1);
					if(m >= held) {
						memset(data, 0, size);
						continue;
					}
					if(stream.read(data, size) != size) {
						Log::printe(Log::Error, "ImageStreamDDS::load(): can't read image\n");
						return false;
					}
				}
				bool last_face = (l + 1 == layers && f + 1 == faces);
				// No seek follows the last face, since nothing after it is read. The skip must fit
				// the ssize_t that seekCur takes.
				if(extra != 0 && !last_face && (extra > (uint64_t)Stream::MaxLength || !stream.seekCur((ssize_t)extra))) {
					Log::printe(Log::Error, "ImageStreamDDS::load(): can't read image\n");
					return false;
				}
			}
		}
	}
	// Only legacy mask files are rearranged. DXGI and FourCC data is already in the format's own
	// byte order.
	bool legacy = (header.pf_flags & FlagPixelFormatFourCC) == 0;
	if(legacy && (image.getFormat() == FormatRGBu8n || image.getFormat() == FormatRGBAu8n)) rearrange(image, header);
	return true;
}

bool ImageStreamDDS::checkSave(const Image &image) const {
	Format format = image.getFormat();
	if(!isColorFormat(format)) {
		Log::printf(Log::Error, "ImageStreamDDS::save(): can't save %s image\n", getFormatName(format));
		return false;
	}
	// Three-component 8-bit and 16-bit pixel formats share their DXGI codes with the
	// four-component ones, and find_dxgi_format maps those codes back to the four-component
	// formats. Their three-channel data would then be read back with the wrong pixel size. 32-bit
	// RGB formats have their own codes and pass.
	bool narrow_rgb = isPixelFormat(format) && getFormatComponents(format) == 3 && (is8BitFormat(format) || is16BitFormat(format));
	if(get_dxgi_format(format) == 0 || narrow_rgb) {
		Log::printf(Log::Error, "ImageStreamDDS::save(): unsupported format %s\n", getFormatName(format));
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamDDS::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamDDS::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	Format format = image.getFormat();
	Header header;
	header.size = HeaderSize;
	header.flags = 0x1007;
	// The pitch field holds the size of the first level for block formats and the byte stride of
	// the first row otherwise.
	if(isBlockFormat(format)) {
		header.flags |= 0x80000;
		header.pitch = (uint32_t)image.getMipmapSize(0, 1);
	} else {
		header.flags |= 0x8;
		header.pitch = (uint32_t)image.getStride(0, 1);
	}
	header.height = image.getHeight();
	header.width = image.getWidth();
	header.caps = 0x1000;
	if(image.getType() == Image::Type3D) {
		header.flags |= 0x800000;
		header.depth = image.getDepth();
		header.caps2 = Caps2Volume;
	} else if(image.getType() == Image::TypeCube) {
		header.caps2 = 0xfe00;
	}
	// With a single level, mipmaps keeps its constructed value, and create reads 0 as one level.
	if(image.getMipmaps() >= 2) {
		header.flags |= 0x20000;
		header.mipmaps = image.getMipmaps();
		header.caps = 0x401008;
	}
	header.pf_size = 32;
	// Every file is written with the extended header, so create reads the format back through
	// find_dxgi_format.
	header.pf_flags = FlagPixelFormatFourCC;
	header.fourcc = fourcc("DX10");
	Header10 header10;
	header10.format = get_dxgi_format(format);
	// These values take create's extended branches on reload: dimension 4 gives a 3D image, and
	// dimension 3 with MiscCube gives a cube, with array_size restoring the layers.
	header10.dimension = (image.getType() == Image::Type3D) ? 4 : 3;
	if(image.getType() == Image::TypeCube) header10.misc_flags = MiscCube;
	header10.array_size = image.getLayers();
	if(!stream.writeu32(Magic)) {
		Log::printe(Log::Error, "ImageStreamDDS::save(): can't write magic\n");
		return false;
	}
	if(!write_words(stream, &header, HeaderSize)) {
		Log::printe(Log::Error, "ImageStreamDDS::save(): can't write header\n");
		return false;
	}
	if(!write_words(stream, &header10, Header10Size)) {
		Log::printe(Log::Error, "ImageStreamDDS::save(): can't write header10\n");
		return false;
	}
	// The whole data goes out in one block, in the image's own layout, which the single-read path
	// in load expects when the stored level count equals the image's.
	size_t size = image.getDataSize(1);
	if(stream.write(image.getData(), size) != size) {
		Log::printe(Log::Error, "ImageStreamDDS::save(): can't write image\n");
		return false;
	}
	return true;
}

} // namespace Velk
