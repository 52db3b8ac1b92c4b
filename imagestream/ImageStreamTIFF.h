// TIFF and BigTIFF files of either byte order (with the raw containers that share the structure); written as
// little-endian classic TIFF with one IFD per layer and mip level.
#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamTIFF : public ImageStream {
public:
	ImageStreamTIFF();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	// bits of Header::tags: which entries an IFD holds
	enum : uint32_t {
		TagWidth = 1 << 0,
		TagHeight = 1 << 1,
		TagTileWidth = 1 << 2,
		TagTileLength = 1 << 3,
		TagRowsPerStrip = 1 << 4,
		TagPredictor = 1 << 5,
		TagCompression = 1 << 6,
		TagPhotometric = 1 << 7,
		TagOrientation = 1 << 8,
		TagPlanar = 1 << 9,
		TagSamples = 1 << 10,
		TagResolutionUnit = 1 << 11,
		TagXResolution = 1 << 12,
		TagYResolution = 1 << 13,
		TagBits = 1 << 14,
		TagSampleFormat = 1 << 15,
		TagColorMap = 1 << 16,
		TagOffsets = 1 << 17,
		TagCounts = 1 << 18,
		TagJPEGTables = 1 << 19,
		TagJPEGProcess = 1 << 20,
		TagFillOrder = 1 << 21,
	};

	// Everything read from one image file directory.
	class Header {
	public:
		Header() = default;

		uint32_t magic = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t tile_width = 0;
		uint32_t tile_length = 0;
		uint32_t rows_per_strip = 0;
		uint32_t predictor = 1;
		uint32_t compression = 1;
		uint32_t photometric = 0xffff;
		uint32_t orientation = 1;
		uint32_t fill_order = 1;
		uint32_t planar = 1;
		uint32_t samples = 0;
		uint32_t resolution_unit = 2;
		uint32_t x_resolution[2] = { 0, 0 };
		uint32_t y_resolution[2] = { 0, 0 };
		Array<uint32_t> bits;
		Array<uint32_t> sample_format;
		Array<uint32_t> color_map;
		Array<uint64_t> offsets;
		Array<uint32_t> counts;
		Array<unsigned char> jpeg_tables;
		String meta;
		String exif;
		String gps;
		uint32_t jpeg_process = 0;
		uint32_t tags = 0;
		bool big_endian = false;
		uint64_t image_size = 0;	// bytes of the image being loaded, which a block's buffers count with

		// samples a pixel holds in one strip or tile
		uint32_t get_samples() const { return (planar == 2) ? 1 : bits.size(); }
	};

	static const char *get_compression_name(uint32_t compression);
	static const char *get_photometric_name(uint32_t photometric);

	// integers of an IFD in the file's byte order; a short read clears the status
	static uint16_t readu16(Stream &stream, bool big_endian, bool big_tiff, bool *status);
	static uint32_t readu32(Stream &stream, bool big_endian, bool big_tiff, bool *status);
	static uint64_t readu64(Stream &stream, bool big_endian, bool big_tiff, bool *status);
	static uint32_t read_count(Stream &stream, bool big_endian, bool big_tiff, bool *status);
	static uint64_t read_offset(Stream &stream, bool big_endian, bool big_tiff, bool *status);
	// the rest of an entry whose tag was read
	static uint32_t read_uvalue(Stream &stream, bool big_endian, bool big_tiff, bool *status);
	static void read_rational(Stream &stream, bool big_endian, bool big_tiff, bool *status, uint32_t value[2]);
	static void read_uarray(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<uint32_t> &dest);
	static void read_uarray(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<uint64_t> &dest);
	static void read_undefined(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<unsigned char> &dest);

	// one strip or tile of width x rows pixels into raw samples in the file's byte order, predictor undone
	static bool uncompress(Array<unsigned char> &dest, Array<unsigned char> &src, const Header &header, uint32_t width, uint32_t rows);
	static bool lzw_decode(Array<unsigned char> &dest, const Array<unsigned char> &src);
	static bool jpeg_decode(Array<unsigned char> &dest, const Array<unsigned char> &src, const Header &header);
	static bool log_decode(Array<unsigned char> &dest, const Array<unsigned char> &src, const Header &header, uint32_t width, uint32_t rows);

private:
	// what the file header says, and where the first directory keeps its Exif and GPS blocks
	class FileHeader {
	public:
		uint32_t magic = 0;
		bool big_endian = false;
		bool big_tiff = false;
		bool canon = false;
		uint64_t offset = 0;
		uint64_t exif_offset = 0;
		uint64_t gps_offset = 0;
	};

	// most image bytes one byte of the header's strips can give
	static uint64_t get_claim_ratio(const Header &header, uint32_t pixel);
	// parses every IFD and creates the image (header only with flag 2)
	static bool create(Stream &stream, Array<Header> &headers, Image &image, Image::Flags flags);
	// the steps of create: magic, byte order and first IFD offset; the chain of IFDs, one IFD and one entry (its Tag bit
	// returned); required and default tags; the meta text; the image format; the mip levels the IFDs complete; the
	// image size against what the stream can give
	static bool read_file_header(Stream &stream, FileHeader &file);
	static bool read_directories(Stream &stream, FileHeader &file, Array<Header> &headers);
	static bool read_directory(Stream &stream, FileHeader &file, Header &header, bool first, bool *status);
	static uint32_t read_entry(Stream &stream, FileHeader &file, Header &header, bool first, uint32_t tag, bool *status);
	static bool check_headers(Array<Header> &headers);
	static void create_meta(Stream &stream, const FileHeader &file, Header &header);
	static bool get_format(const Header &header, Format &format);
	static uint32_t get_levels(const Array<Header> &headers, bool canon);
	static bool check_claim(Stream &stream, const Header &header, Format format, uint32_t levels);
	// count bytes of a strip or tile
	static bool read_block(Stream &stream, Array<unsigned char> &dest, uint32_t count);
	// fills every layer and level from its IFD
	static bool read_data(Stream &stream, const Array<Header> &headers, Image &image);
	// stores one decoded strip or tile at (x, y) of the slice's level
	static bool set_data(Image &image, uint32_t band, const Slice &slice, const Array<unsigned char> &data, const Header &header, uint32_t x, uint32_t y, uint32_t width, uint32_t rows);
	static bool unpack_predictor(Array<unsigned char> &dest, const Header &header, uint32_t width, uint32_t rows);
	static bool packbits_decode(Array<unsigned char> &dest, const Array<unsigned char> &src);

	// writer entries: a single value, or a placeholder whose stream position is returned for the value filled in later
	static bool write_uvalue(Stream &stream, uint32_t tag, uint32_t type, uint32_t value);
	static bool write_uarray(Stream &stream, uint32_t tag, uint32_t type, uint32_t count, size_t &position);
};

} // namespace Velk
