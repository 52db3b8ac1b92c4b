// OpenEXR files: single- and multi-part, scanline and tiled, with the none, RLE, ZIPS, ZIP, PIZ and PXR24 compressions.
#pragma once

#include "core/Array.h"
#include "core/Map.h"
#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamEXR : public ImageStream {
public:
	ImageStreamEXR();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	enum : uint32_t {
		Magic = 20000630,
		VersionTiled = 0x200,
		VersionMultiPart = 0x1000,
	};

	enum PixelType : uint32_t {
		PixelUInt = 0,
		PixelHalf,
		PixelFloat,
		NumPixelTypes,
	};

	enum Compression : uint8_t {
		CompressionNone = 0,
		CompressionRLE,
		CompressionZIPS,
		CompressionZIP,
		CompressionPIZ,
		CompressionPXR24,
		CompressionB44,
		CompressionB44A,
		CompressionDWAA,
		CompressionDWAB,
		NumCompressions,
	};

	// bits of Header::attributes
	enum : uint32_t {
		AttributeChannels = 0x1,
		AttributeCompression = 0x2,
		AttributeDataWindow = 0x4,
		AttributeDisplayWindow = 0x8,
		AttributeLineOrder = 0x10,
		AttributePixelAspectRatio = 0x20,
		AttributeScreenWindowCenter = 0x40,
		AttributeScreenWindowWidth = 0x80,
		AttributeTiles = 0x100,
		AttributeEnvmap = 0x200,
		AttributeType = 0x400,
		AttributeChunkCount = 0x800,
	};

	struct Channel {
		uint32_t type = PixelHalf;
		uint8_t linear = 0;
		uint8_t reserved[3] = {};
		uint32_t x_sampling = 1;
		uint32_t y_sampling = 1;
		uint32_t component = ~0u;		// all ones when the image takes no value from the channel
	};

	struct Header {
		uint32_t version = 0;
		uint32_t attributes = 0;
		Map<String, Channel> channels;	// byte-wise name order, the order of channel data in a file
		uint8_t compression = CompressionNone;
		int32_t data_window[4] = {};	// xMin, yMin, xMax, yMax
		int32_t display_window[4] = {};
		uint8_t line_order = 0;
		float pixel_aspect_ratio = 1.0f;
		float screen_window_center[2] = {};
		float screen_window_width = 1.0f;
		uint32_t tile_width = 0;
		uint32_t tile_height = 0;
		uint8_t tile_level_mode = 0;	// 0 one level, 1 mip-map, 2 rip-map
		uint8_t tile_round_mode = 0;	// 0 down, 1 up
		uint8_t envmap = 0;
		String type;
		uint32_t chunk_count = 0;
		uint32_t parts = 1;
		Array<uint64_t> offsets;
		uint64_t image_size = 0;		// bytes of the image being loaded, which a block's buffers count with
	};

	static const char *const compression_names[NumCompressions];
	static const uint32_t scanline_heights[NumCompressions];
	static const uint32_t pixel_sizes[NumPixelTypes];

	// the header reader shared by load and info
	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);
	// a block of width pixels and lines rows back to its raw channel rows, or compressed
	static bool uncompress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t lines);
	static bool compress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header);
	// the parts of the PIZ decoder
	static bool huffman_decode(const uint8_t *src, size_t size, uint16_t *dest, size_t count);
	static void wavelet_decode(uint16_t *data, uint32_t nx, uint32_t ox, uint32_t ny, uint32_t oy, uint16_t max);
	static void wavelet14_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b);
	static void wavelet16_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b);

private:
	// bytes of one pixel over every channel of the file
	static uint32_t get_pixel_size(const Header &header);
	// copies the channel rows of a block into rows y to y + lines of a level, cut at width
	static void copy_block(Image &image, const Header &header, const Array<uint8_t> &data, uint32_t block_width, uint32_t lines, uint32_t x, uint32_t y, uint32_t mipmap, uint32_t layer);
	static bool uncompress_piz(Array<uint8_t> &dest, const Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t lines);
	static bool uncompress_pxr24(Array<uint8_t> &dest, const Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t lines);
	static bool write_header(Stream &stream, const Header &header, uint32_t layer);
};

} // namespace Velk
