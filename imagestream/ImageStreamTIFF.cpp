// TIFF reading: header and IFD parsing, the format map, mip chains, the strip and tile loop and sample storing.
#include "imagestream/ImageStreamTIFF.h"

#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/Stream.h"
#include "imagestream/Exif.h"

namespace Velk {

// More directories than a full mip chain has levels add nothing to the image; the cap also ends circular chains.
static constexpr uint32_t MaxIFDs = 64;

// More samples per pixel than any photometric interpretation uses.
static constexpr uint32_t MaxSamples = 256;
// Bytes of a strip or tile read at a time.
static constexpr size_t ReadStep = 1 << 20;

// The Exif and GPS directories of the first IFD.
static constexpr uint32_t TagExifIFD = 34665;
// The offsets of these two directories are kept only when read from the first directory of a
// classic TIFF; other directories and BigTIFF files skip them like any unknown tag.
static constexpr uint32_t TagGPSIFD = 34853;

// Channels (1 to 4), size class (8, 16, 32 bits), sample format (unsigned, signed, float).
static const Format sample_formats[4][3][3] = {
	{ { FormatRu8n, FormatRi8n, FormatUnknown }, { FormatRu16n, FormatRi16n, FormatRf16 }, { FormatRu32, FormatRi32, FormatRf32 } },
	{ { FormatRGu8n, FormatRGi8n, FormatUnknown }, { FormatRGu16n, FormatRGi16n, FormatRGf16 }, { FormatRGu32, FormatRGi32, FormatRGf32 } },
	{ { FormatRGBu8n, FormatRGBi8n, FormatUnknown }, { FormatRGBu16n, FormatRGBi16n, FormatRGBf16 }, { FormatRGBu32, FormatRGBi32, FormatRGBf32 } },
	{ { FormatRGBAu8n, FormatRGBAi8n, FormatUnknown }, { FormatRGBAu16n, FormatRGBAi16n, FormatRGBAf16 }, { FormatRGBAu32, FormatRGBAi32, FormatRGBAf32 } },
};

// The five magic values are the same ones read_file_header accepts.
ImageStreamTIFF::ImageStreamTIFF() : ImageStream(FlagLoad | FlagSave, { "tif", "tiff", "cr2", "orf" },
	{ 0x2a004d4du, 0x002a4949u, 0x2b004d4du, 0x002b4949u, 0x4f524949u }) {
}

// Names of compression codes for error messages; they don't decide what is decoded.
const char *ImageStreamTIFF::get_compression_name(uint32_t compression) {
	switch(compression) {
		case 1: return "None";
		case 2: return "ITU";
		case 3: return "ITU4";
		case 4: return "ITU6";
		case 5: return "LZW";
		case 6: return "JPEG6";
		case 7: return "JPEG7";
		case 8: return "ZIP";
		case 32773: return "RLE";
		case 34676: return "LOG";
		default: return "Unknown";
	}
}

const char *ImageStreamTIFF::get_photometric_name(uint32_t photometric) {
	static const char *const names[] = { "Black", "White", "RGB", "Palette", "Mask", "CMYK", "YCbCr", "Unknown", "CIELab" };
	// Codes 0 to 8 are looked up by index, with 7 named Unknown in the table like any other
	// unlisted code.
	if(photometric < sizeof(names) / sizeof(names[0])) return names[photometric];
	if(photometric == 32844) return "LOGL";
	if(photometric == 32845) return "LOGLuv";
	return "Unknown";
}

// Gives the largest element or min when none is larger, so an empty SampleFormat array counts as 1
// and an empty BitsPerSample as 0; the result is widened to 64 bits for the callers.
static uint64_t max_value(const Array<uint32_t> &values, uint32_t min) {
	uint32_t ret = min;
	for(uint32_t value : values) {
		if(value > ret) ret = value;
	}
	return ret;
}

// whether size bytes at offset lie within a stream that knows its size (a pipe can't tell, its reads fail instead)
// Elements an array of a directory entry grows by at a time.
static constexpr uint32_t ArrayStep = 1 << 16;

static bool is_inside(const Stream &stream, uint64_t offset, uint64_t size) {
	uint64_t total = stream.getSize();
	// A stream that is not mapped and reports size 0 is taken as one that can't tell its size, and
	// everything is accepted.
	if(!stream.isMapped() && total == 0) return true;
	// The subtraction form can't overflow where offset + size could: with total 100, offset 90 and
	// size 20 the test is 20 <= 10, which fails.
	return (offset <= total && size <= total - offset);
}

static void skip(Stream &stream, size_t size, bool *status) {
	// Once status is false nothing more is skipped, so the first failure is the one kept; a zero
	// size needs no seek.
	if(*status && size != 0 && !stream.seekCur((ssize_t)size)) *status = false;
}

// The stream reads little-endian values, as the little-endian magics show, so big-endian files
// have their bytes swapped here and in the two wider readers.
uint16_t ImageStreamTIFF::readu16(Stream &stream, bool big_endian, bool big_tiff, bool *status) {
	uint16_t ret = stream.readu16(status);
	return big_endian ? (uint16_t)((ret >> 8) | (ret << 8)) : ret;
}

uint32_t ImageStreamTIFF::readu32(Stream &stream, bool big_endian, bool big_tiff, bool *status) {
	uint32_t ret = stream.readu32(status);
	return big_endian ? __builtin_bswap32(ret) : ret;
}

uint64_t ImageStreamTIFF::readu64(Stream &stream, bool big_endian, bool big_tiff, bool *status) {
	uint64_t ret = stream.readu64(status);
	return big_endian ? __builtin_bswap64(ret) : ret;
}

// Classic TIFF counts are 32 bits and BigTIFF counts 64 bits; a count above 32 bits is clamped to
// 0xffffffff, which no later check or allocation accepts.
uint32_t ImageStreamTIFF::read_count(Stream &stream, bool big_endian, bool big_tiff, bool *status) {
	if(!big_tiff) return readu32(stream, big_endian, big_tiff, status);
	uint64_t ret = readu64(stream, big_endian, big_tiff, status);
	// a count that doesn't fit is as unreadable as a missing one
	return (ret > 0xffffffffu) ? 0xffffffffu : (uint32_t)ret;
}

// Offsets are 32 bits in classic TIFF and 64 bits in BigTIFF.
uint64_t ImageStreamTIFF::read_offset(Stream &stream, bool big_endian, bool big_tiff, bool *status) {
	if(big_tiff) return readu64(stream, big_endian, big_tiff, status);
	return readu32(stream, big_endian, big_tiff, status);
}

// After the tag ID an entry holds type, count and a value field of 4 bytes (classic) or 8 bytes
// (BigTIFF); a single SHORT (type 3) reads 2 bytes and skips 2 or 6, a single LONG or IFD (type 4
// or 13) reads 4 and skips 0 or 4, so the stream always ends at the next entry.
uint32_t ImageStreamTIFF::read_uvalue(Stream &stream, bool big_endian, bool big_tiff, bool *status) {
	uint32_t type = readu16(stream, big_endian, big_tiff, status);
	uint32_t count = read_count(stream, big_endian, big_tiff, status);
	if(*status && count == 1 && type == 3) {
		uint32_t ret = readu16(stream, big_endian, big_tiff, status);
		skip(stream, big_tiff ? 6 : 2, status);
		return ret;
	}
	if(*status && count == 1 && (type == 4 || type == 13)) {
		uint32_t ret = readu32(stream, big_endian, big_tiff, status);
		skip(stream, big_tiff ? 4 : 0, status);
		return ret;
	}
	Log::printef(Log::Error, "ImageStreamTIFF::read_uvalue(): can't read %u %u value\n", type, count);
	*status = false;
	return 0;
}

// A RATIONAL (type 5) is two 32-bit values, numerator then denominator; they fit the 8-byte
// BigTIFF field, but classic files store them at an offset, read after a seek and followed by a
// seek back to the next entry.
void ImageStreamTIFF::read_rational(Stream &stream, bool big_endian, bool big_tiff, bool *status, uint32_t value[2]) {
	uint32_t type = readu16(stream, big_endian, big_tiff, status);
	uint32_t count = read_count(stream, big_endian, big_tiff, status);
	if(!*status || type != 5 || count != 1) {
		Log::printef(Log::Error, "ImageStreamTIFF::read_rational(): can't read %u %u value\n", type, count);
		*status = false;
		return;
	}
	if(big_tiff) {
		value[0] = readu32(stream, big_endian, big_tiff, status);
		value[1] = readu32(stream, big_endian, big_tiff, status);
		return;
	}
	uint32_t offset = readu32(stream, big_endian, big_tiff, status);
	if(!*status) return;
	size_t position = stream.tell();
	if(!stream.seek(offset)) *status = false;
	value[0] = readu32(stream, big_endian, big_tiff, status);
	value[1] = readu32(stream, big_endian, big_tiff, status);
	if(!stream.seek(position)) *status = false;
}

// The value field holds the elements when they fit, else their offset.
template <class T>
static bool read_elements(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<T> &dest, uint32_t type, uint32_t count) {
	// Element sizes follow the types read_array admits: 2 bytes for SHORT (3), 4 for LONG (4) and
	// 8 for LONG8 (16).
	uint32_t size = (type == 3) ? 2 : (type == 4) ? 4 : 8;
	uint32_t field = big_tiff ? 8 : 4;
	uint64_t bytes = (uint64_t)size * count;
	size_t position = 0;
	// Values that fit the field are inline, for example two SHORTs in a classic 4-byte field,
	// while three SHORTs (6 bytes) are stored at an offset.
	bool inline_values = (bytes <= field);
	if(!inline_values) {
		uint64_t offset = ImageStreamTIFF::read_offset(stream, big_endian, big_tiff, status);
		// A failed offset read returns with the status already false, which read_array treats as a
		// failure without its own message.
		if(!*status) return true;
		if(!is_inside(stream, offset, bytes)) return false;
		// The position after the offset field is kept so the stream can return to the next entry.
		position = stream.tell();
		if(!stream.seek((size_t)offset)) *status = false;
	}
	// a stream that can't tell its size still can't make an array claim more than the load limit, and the array
	// grows as its elements arrive, so a count past the end of such a stream takes no more than what came
	if(!ImageStreamTIFF::checkAllocation((uint64_t)count * sizeof(T), "ImageStreamTIFF::read_uarray()")) return false;
	dest.clear();
	for(uint32_t done = 0; done < count && *status;) {
		// Example: a count of 150000 arrives in steps of 65536, 65536 and 18928 elements.
		uint32_t step = (count - done < ArrayStep) ? count - done : ArrayStep;
		if(!dest.resize(done + step, true)) return false;
		for(uint32_t i = done; i < done + step && *status; i++) {
			if(type == 3) dest[i] = (T)ImageStreamTIFF::readu16(stream, big_endian, big_tiff, status);
			else if(type == 4) dest[i] = (T)ImageStreamTIFF::readu32(stream, big_endian, big_tiff, status);
			else dest[i] = (T)ImageStreamTIFF::readu64(stream, big_endian, big_tiff, status);
		}
		done += step;
	}
	// After inline values the rest of the field is skipped, for example 2 bytes after one SHORT in
	// a classic file, so the stream again ends at the next entry.
	if(inline_values) skip(stream, (size_t)(field - bytes), status);
	else if(*status && !stream.seek(position)) *status = false;
	return true;
}

template <class T>
static void read_array(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<T> &dest) {
	uint32_t type = ImageStreamTIFF::readu16(stream, big_endian, big_tiff, status);
	uint32_t count = ImageStreamTIFF::read_count(stream, big_endian, big_tiff, status);
	// LONG8 arrays (type 16) are accepted only in BigTIFF, and an empty array counts as
	// unreadable.
	bool known = (type == 3 || type == 4 || (type == 16 && big_tiff));
	if(*status && count != 0 && known && read_elements(stream, big_endian, big_tiff, status, dest, type, count)) return;
	Log::printf(Log::Error, "ImageStreamTIFF::read_uarray(): can't read %u %u array\n", type, count);
	*status = false;
}

void ImageStreamTIFF::read_uarray(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<uint32_t> &dest) {
	read_array(stream, big_endian, big_tiff, status, dest);
}

void ImageStreamTIFF::read_uarray(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<uint64_t> &dest) {
	read_array(stream, big_endian, big_tiff, status, dest);
}

// UNDEFINED (type 7) bytes are copied as they are: inline when the count fits the field, otherwise
// from their offset in steps of ArrayStep * 8 = 524288 bytes, returning to the next entry
// afterwards.
void ImageStreamTIFF::read_undefined(Stream &stream, bool big_endian, bool big_tiff, bool *status, Array<unsigned char> &dest) {
	uint32_t type = readu16(stream, big_endian, big_tiff, status);
	uint32_t count = read_count(stream, big_endian, big_tiff, status);
	uint32_t field = big_tiff ? 8 : 4;
	if(*status && type == 7 && count != 0) {
		if(count <= field) {
			if(dest.resize(count) && stream.read(dest.get(), count) == count) {
				skip(stream, field - count, status);
				return;
			}
			*status = false;
		} else {
			uint64_t offset = read_offset(stream, big_endian, big_tiff, status);
			if(!*status) return;
			// The stored range must lie inside a stream that knows its size and the count must
			// pass the allocation limit before any seek.
			if(is_inside(stream, offset, count) && checkAllocation(count, "ImageStreamTIFF::read_undefined()")) {
				size_t position = stream.tell();
				if(!stream.seek((size_t)offset)) *status = false;
				// the bytes are taken as they arrive, as the elements of an array are
				dest.clear();
				for(uint32_t done = 0; done < count && *status;) {
					uint32_t step = (count - done < ArrayStep * 8) ? count - done : ArrayStep * 8;
					if(!dest.resize(done + step, true) || stream.read(dest.get() + done, step) != step) *status = false;
					done += step;
				}
				if(!stream.seek(position)) *status = false;
				return;
			}
		}
	}
	Log::printf(Log::Error, "ImageStreamTIFF::read_undefined(): can't read %u %u array\n", type, count);
	*status = false;
}

// The order matters: check_headers fills in BitsPerSample before get_format uses its size as the
// channel count, and all parsing is done before any pixel data is read, since pixel data is
// reached later by absolute offsets.
bool ImageStreamTIFF::create(Stream &stream, Array<Header> &headers, Image &image, Image::Flags flags) {
	FileHeader file;
	if(!read_file_header(stream, file)) return false;
	if(!read_directories(stream, file, headers)) return false;
	if(!check_headers(headers)) return false;
	Header &header = headers[0];
	create_meta(stream, file, header);
	Format format = FormatUnknown;
	if(!get_format(header, format)) return false;
	uint32_t levels = get_levels(headers, file.canon);
	if((flags & Image::FlagInfo) == 0 && !check_claim(stream, header, format, levels)) return false;
	// More than one level makes the image carry mipmaps, one per directory of the chain.
	return image.create2D(format, header.width, header.height, 1u, levels > 1, flags);
}

bool ImageStreamTIFF::read_file_header(Stream &stream, FileHeader &file) {
	bool status = true;
	uint32_t magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamTIFF::create(): can't read magic\n");
		return false;
	}
	if(magic != 0x2a004d4du && magic != 0x002a4949u && magic != 0x2b004d4du && magic != 0x002b4949u && magic != 0x4f524949u) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid magic 0x%08x\n", magic);
		return false;
	}
	file.magic = magic;
	// Byte order and BigTIFF are both decided by the magic alone.
	file.big_endian = (magic == 0x2a004d4du || magic == 0x2b004d4du);
	file.big_tiff = (magic == 0x2b004d4du || magic == 0x002b4949u);
	bool big_endian = file.big_endian, big_tiff = file.big_tiff;
	if(big_tiff) {
		uint32_t size = readu16(stream, big_endian, big_tiff, &status);
		uint32_t reserved = readu16(stream, big_endian, big_tiff, &status);
		// A BigTIFF header continues with an offset size of 8 and a reserved 0 before its 64-bit
		// directory offset.
		if(status && (size != 8 || reserved != 0)) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid BigTIFF header %u %u\n", size, reserved);
			return false;
		}
		file.offset = readu64(stream, big_endian, big_tiff, &status);
	} else {
		file.offset = readu32(stream, big_endian, big_tiff, &status);
		// Only when the first directory lies at 16 is the next 16-bit value read and compared with
		// 0x5243, which sets the canon flag used by read_directories and get_levels.
		if(status && file.offset == 16) file.canon = (readu16(stream, big_endian, big_tiff, &status) == 0x5243);
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamTIFF::create(): can't read IFD offset\n");
		return false;
	}
	return true;
}

bool ImageStreamTIFF::read_directories(Stream &stream, FileHeader &file, Array<Header> &headers) {
	uint64_t offset = file.offset;
	// The chain of next-directory offsets is followed until an offset of 0 or MaxIFDs directories.
	while(offset != 0 && headers.size() < MaxIFDs) {
		// Only the offset itself must lie inside a stream that knows its size; reading the entries
		// then fails on a short stream.
		if(!is_inside(stream, offset, 0) || !stream.seek((size_t)offset)) {
			Log::printe(Log::Error, "ImageStreamTIFF::create(): can't seek to IFD\n");
			return false;
		}
		if(!headers.append(Header())) return false;
		Header &header = headers.back();
		// Each directory keeps the file's magic and byte order, which set_data uses when it reads
		// samples.
		header.magic = file.magic;
		header.big_endian = file.big_endian;
		bool status = true;
		if(!read_directory(stream, file, header, headers.size() == 1, &status)) return false;
		// The next-directory offset directly follows the last entry, where read_directory leaves
		// the stream.
		offset = read_offset(stream, file.big_endian, file.big_tiff, &status);
		if(!status) {
			Log::printe(Log::Error, "ImageStreamTIFF::create(): can't read IFD offset\n");
			return false;
		}
	}
	// a Canon raw file keeps an RGB JPEG picture in its first directory
	if(file.canon && headers.size() == 4) {
		// Photometric 2 is RGB; setting the tag bit lets check_headers accept the first directory.
		headers[0].photometric = 2;
		headers[0].tags |= TagPhotometric;
		headers[0].jpeg_process = 1;
	}
	return true;
}

bool ImageStreamTIFF::read_directory(Stream &stream, FileHeader &file, Header &header, bool first, bool *status) {
	bool big_endian = file.big_endian, big_tiff = file.big_tiff;
	// The entry count is 16 bits in classic TIFF and 64 bits, clamped, in BigTIFF.
	uint32_t count = big_tiff ? read_count(stream, big_endian, big_tiff, status) : readu16(stream, big_endian, big_tiff, status);
	for(uint32_t i = 0; i < count && *status; i++) {
		uint32_t tag = readu16(stream, big_endian, big_tiff, status);
		if(!*status) {
			Log::printe(Log::Error, "ImageStreamTIFF::create(): can't read IFD tag ID\n");
			return false;
		}
		// read_entry consumes the rest of each entry, so the next tag ID is read from the right
		// place; the returned bit records the tag in header.tags, which later checks test.
		uint32_t bit = read_entry(stream, file, header, first, tag, status);
		if(!*status) {
			Log::printef(Log::Error, "ImageStreamTIFF::create(): can't read IFD parameter 0x%04x\n", tag);
			return false;
		}
		header.tags |= bit;
	}
	return true;
}

// After its ID every entry has 10 more bytes in classic TIFF (type 2, count 4, value 4) and 18 in
// BigTIFF (2, 8, 8), the amounts skipped for tags not handled here.
uint32_t ImageStreamTIFF::read_entry(Stream &stream, FileHeader &file, Header &header, bool first, uint32_t tag, bool *status) {
	bool big_endian = file.big_endian, big_tiff = file.big_tiff;
	uint32_t *value = nullptr;
	uint32_t bit = 0;
	switch(tag) {
		case 256: value = &header.width; bit = TagWidth; break;
		case 257: value = &header.height; bit = TagHeight; break;
		case 259: value = &header.compression; bit = TagCompression; break;
		case 262: value = &header.photometric; bit = TagPhotometric; break;
		case 274: value = &header.orientation; bit = TagOrientation; break;
		case 266: value = &header.fill_order; bit = TagFillOrder; break;
		case 277: value = &header.samples; bit = TagSamples; break;
		case 278: value = &header.rows_per_strip; bit = TagRowsPerStrip; break;
		case 284: value = &header.planar; bit = TagPlanar; break;
		case 296: value = &header.resolution_unit; bit = TagResolutionUnit; break;
		case 317: value = &header.predictor; bit = TagPredictor; break;
		case 322: value = &header.tile_width; bit = TagTileWidth; break;
		case 323: value = &header.tile_length; bit = TagTileLength; break;
		case 512: value = &header.jpeg_process; bit = TagJPEGProcess; break;
		case 258: read_uarray(stream, big_endian, big_tiff, status, header.bits); bit = TagBits; break;
		case 339: read_uarray(stream, big_endian, big_tiff, status, header.sample_format); bit = TagSampleFormat; break;
		case 320: read_uarray(stream, big_endian, big_tiff, status, header.color_map); bit = TagColorMap; break;
		// Strip and tile byte counts share one array, as do strip and tile offsets (273 and 324),
		// so the same loop in read_data walks strips and tiles.
		case 279: case 325: read_uarray(stream, big_endian, big_tiff, status, header.counts); bit = TagCounts; break;
		case 273: case 324: read_uarray(stream, big_endian, big_tiff, status, header.offsets); bit = TagOffsets; break;
		case 282: read_rational(stream, big_endian, big_tiff, status, header.x_resolution); bit = TagXResolution; break;
		case 283: read_rational(stream, big_endian, big_tiff, status, header.y_resolution); bit = TagYResolution; break;
		case 347: read_undefined(stream, big_endian, big_tiff, status, header.jpeg_tables); bit = TagJPEGTables; break;
		case TagExifIFD: case TagGPSIFD:
			// the first directory's Exif and GPS blocks go into the meta text
			if(first && !big_tiff) {
				// Only the offset is kept here; create_meta reads these directories once the whole
				// chain is parsed.
				uint32_t position = read_uvalue(stream, big_endian, big_tiff, status);
				(tag == TagExifIFD ? file.exif_offset : file.gps_offset) = position;
				break;
			}
			skip(stream, big_tiff ? 18 : 10, status);
			break;
		default: skip(stream, big_tiff ? 18 : 10, status); break;
	}
	// Scalar tags are read at the end, and a tag that appears twice keeps the later value.
	if(value != nullptr) *value = read_uvalue(stream, big_endian, big_tiff, status);
	return bit;
}

bool ImageStreamTIFF::check_headers(Array<Header> &headers) {
	if(headers.empty()) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): IFD is not defined\n");
		return false;
	}
	Header &header = headers[0];
	// The first directory must give width, height and photometric; every other check below also
	// applies to it alone, except the BitsPerSample defaults.
	if((header.tags & (TagWidth | TagHeight)) != (TagWidth | TagHeight)) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): image size is not defined\n");
		return false;
	}
	if((header.tags & TagPhotometric) == 0) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): photometric is not defined\n");
		return false;
	}
	if(header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid image size %ux%u\n", header.width, header.height);
		return false;
	}
	// absent tags take their defaults: one sample per pixel of one bit (writers leave out what is default); one
	// BitsPerSample value serves every sample, as other readers take it
	for(Header &h : headers) {
		bool given = ((h.tags & TagBits) != 0);
		// Given bits with no SamplesPerPixel, or as many bits as samples, are kept; for example
		// samples 3 with bits {8} becomes {8, 8, 8}, and no BitsPerSample with one sample becomes
		// {1}.
		if(given && ((h.tags & TagSamples) == 0 || h.bits.size() == h.samples)) continue;
		uint32_t samples = ((h.tags & TagSamples) != 0 && h.samples != 0) ? h.samples : 1;
		// Any other mismatch, such as bits {8, 8} for 3 samples, is refused.
		if(given && h.bits.size() != 1) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid bits per sample count %u for %u samples\n", h.bits.size(), samples);
			return false;
		}
		uint32_t value = given ? h.bits[0] : 1;
		// The cap keeps a large SamplesPerPixel from sizing the array.
		if(samples > MaxSamples || !h.bits.resize(samples)) {
			Log::printf(Log::Error, "ImageStreamTIFF::create(): invalid samples per pixel %u\n", samples);
			return false;
		}
		for(uint32_t &bits : h.bits) bits = value;
		h.tags |= TagBits;
	}
	// Palette images (photometric 3) need the ColorMap that set_data looks up.
	if(header.photometric == 3 && (header.tags & TagColorMap) == 0) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): color map is not defined\n");
		return false;
	}
	if(header.offsets.empty() || header.counts.empty()) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): image data is not defined\n");
		return false;
	}
	// Planar 1 stores samples interleaved and 2 stores one plane per sample; read_data and
	// set_data handle only these two.
	if(header.planar != 1 && header.planar != 2) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported configuration %u\n", header.planar);
		return false;
	}
	uint32_t compression = header.compression;
	// Only these compression codes are passed on to uncompress; any other fails here with its name
	// from get_compression_name.
	if(compression != 1 && compression != 5 && compression != 6 && compression != 7 && compression != 8 && compression != 32773 && compression != 34676) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported compression %s (%u)\n", get_compression_name(compression), compression);
		return false;
	}
	// bits stored least significant first (fax files) are not reversed here, so such data would load as other pixels
	if(header.fill_order != 1) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported fill order %u\n", header.fill_order);
		return false;
	}
	return true;
}

void ImageStreamTIFF::create_meta(Stream &stream, const FileHeader &file, Header &header) {
	// Exif and GPS offsets are only recorded for classic files, so BigTIFF meta can hold only the
	// orientation.
	if(!file.big_tiff) {
		if(file.exif_offset != 0 && stream.seek(file.exif_offset)) Exif::readEXIF(stream, file.big_endian, 0, 2, header.exif);
		if(file.gps_offset != 0 && stream.seek(file.gps_offset)) Exif::readGPS(stream, file.big_endian, 0, 2, header.gps);
	}
	// Without orientation, Exif or GPS the meta text stays empty.
	if((header.tags & TagOrientation) == 0 && header.exif.empty() && header.gps.empty()) return;
	String &meta = header.meta;
	meta.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n");
	if((header.tags & TagOrientation) != 0) {
		meta.append("\t<orientation>");
		String::fromu32(meta, header.orientation);
		meta.append("</orientation>\n");
	}
	if(!header.exif.empty()) {
		meta.append("\t<exif>\n");
		meta.append(header.exif);
		meta.append("\t</exif>\n");
	}
	if(!header.gps.empty()) {
		meta.append("\t<gps>\n");
		meta.append(header.gps);
		meta.append("\t</gps>\n");
	}
	meta.append("</meta>\n");
}

bool ImageStreamTIFF::get_format(const Header &header, Format &format) {
	format = FormatUnknown;
	uint32_t photometric = header.photometric;
	// The widest sample decides the size class and the largest SampleFormat value decides the
	// kind, so mixed samples take the largest of each.
	uint64_t bits = max_value(header.bits, 0);
	uint64_t sample_format = max_value(header.sample_format, 1);
	if(photometric <= 2) {
		// bits has at least one element here, since check_headers fills it and read_array refuses
		// empty arrays, so channels - 1 is never negative; samples beyond the fourth are not kept.
		uint32_t channels = (header.bits.size() < 4) ? header.bits.size() : 4;
		// Worked example: bits {16, 16, 16} with SampleFormat 1 gives class 1 and FormatRGBu16n;
		// bits {1} gives class 0 and FormatRu8n; samples wider than 32 bits or 8-bit floats leave
		// the format unknown.
		uint32_t size = (bits <= 8) ? 0 : (bits <= 16) ? 1 : (bits <= 32) ? 2 : 3;
		if(size < 3 && sample_format <= 3) format = sample_formats[channels - 1][size][sample_format - 1];
	} else if(photometric == 3) {
		// Unsigned palettes pick 16-bit output only when some map value is above 255, so 8-bit
		// output never loses map bits.
		if(sample_format == 1) format = (max_value(header.color_map, 0) <= 255) ? FormatRGBu8n : FormatRGBu16n;
		else if(sample_format == 2) format = FormatRGBi16n;
		else if(sample_format == 3) format = FormatRGBf16;
	} else if(photometric == 32844) {
		// LogL becomes one float channel and LogLuv three, matching the modes set_data decodes.
		format = FormatRf32;
	} else if(photometric == 32845) {
		format = FormatRGBf32;
	}
	if(format == FormatUnknown) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): unsupported photometric %s (%u) %ux%u %u\n", get_photometric_name(photometric), photometric,
			(uint32_t)bits, header.bits.size(), (uint32_t)sample_format);
		return false;
	}
	return true;
}

uint32_t ImageStreamTIFF::get_levels(const Array<Header> &headers, bool canon) {
	// the later directories count only when they complete the first one's chain
	const Header &header = headers[0];
	uint32_t width = header.width, height = header.height;
	uint32_t levels = 1, full = 1;
	while(full < 32 && ((width >> full) != 0 || (height >> full) != 0)) full++;
	uint32_t found = 1;
	while(found < full && found < headers.size()) {
		const Header &level = headers[found];
		// Each later directory must have the next halved size with a minimum of 1, the same
		// photometric and the same sample count; the first mismatch ends the search.
		uint32_t w = (width >> found) ? (width >> found) : 1, h = (height >> found) ? (height >> found) : 1;
		if(level.width != w || level.height != h || level.photometric != header.photometric || level.bits.size() != header.bits.size()) break;
		found++;
	}
	// A partial chain gives a single level and its extra directories are not loaded.
	if(found == full) levels = full;
	// Canon files, whose four directories never form a chain, load their first directory without
	// the message.
	if(levels != headers.size() && !canon) Log::printf(Log::Error, "ImageStreamTIFF::create(): can't create array\n");
	return levels;
}

bool ImageStreamTIFF::check_claim(Stream &stream, const Header &header, Format format, uint32_t levels) {
	Image probe;
	// The probe only sizes the image in info mode, so its data size can be tested before anything
	// is allocated.
	if(!probe.create(Image::Type2D, format, Size(header.width, header.height, 1), 1, levels > 1, Image::FlagInfo)) return false;
	if(!checkImage(probe, "ImageStreamTIFF::create()")) return false;
	// the strips can't give more than the stream holds times the largest ratio of the compression
	uint64_t remaining = getRemaining(stream);
	// A stream that can't tell its size passes here; read_data then bounds each block against its
	// bytes.
	if(remaining == ~(uint64_t)0) return true;
	uint64_t total = 0, bound = 0;
	// total is the whole stream size; an overflow in it or in the bound counts as fitting, and
	// otherwise the image must not exceed total * ratio, for example an uncompressed 100x100 8-bit
	// RGB image needs a stream of at least 30000 bytes.
	bool fits = __builtin_add_overflow(remaining, (uint64_t)stream.tell(), &total) ||
		__builtin_mul_overflow(total, get_claim_ratio(header, getFormatPixelSize(format)), &bound) || probe.getDataSize(1) <= bound;
	if(!fits) {
		Log::printf(Log::Error, "ImageStreamTIFF::create(): can't read %s image from %llu bytes\n", probe.getDescription().get(), (unsigned long long)total);
		return false;
	}
	return true;
}

uint64_t ImageStreamTIFF::get_claim_ratio(const Header &header, uint32_t pixel) {
	// PackBits gives 128 bytes for 2; an LZW code of 9 to 12 bits gives at most a 4096-byte string, more than
	// the 1032 of Deflate or what a JPEG block takes
	uint64_t ratio = (header.compression == 1) ? 1 : (header.compression == 32773) ? 64 : 4096;
	// Chunky data packs the sum of its samples' bits into each pixel, while a plane of planar data
	// gives one sample per pixel, so its narrowest sample is used.
	uint64_t bits = (header.planar == 2) ? ~(uint64_t)0 : 0;
	for(uint32_t value : header.bits) {
		if(header.planar == 2) bits = (value < bits) ? value : bits;
		else bits += value;
	}
	// A directory without samples counts as 1 bit, keeping the division below defined.
	if(bits == 0 || bits == ~(uint64_t)0) bits = 1;
	// narrow samples widen into the image's pixels
	return ratio * (((uint64_t)pixel * 8 + bits - 1) / bits);
}

bool ImageStreamTIFF::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	ArrayStack<Header, 8> headers;
	if(!create(stream, headers, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamTIFF::info(): can't create image\n");
		return false;
	}
	// The meta text built by create_meta is handed to the image, empty when the file had none.
	image.setMetaInfo(headers[0].meta);
	return true;
}

bool ImageStreamTIFF::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	ArrayStack<Header, 8> headers;
	// the image starts cleared: strips and tiles need not cover every row, and what they leave stays black
	if(!create(stream, headers, image, flags & ~Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamTIFF::load(): can't create image\n");
		return false;
	}
	image.setMetaInfo(headers[0].meta);
	// Every directory keeps the whole image's size for the load-limit checks in read_data.
	for(Header &header : headers) header.image_size = image.getDataSize(1);
	return read_data(stream, headers, image);
}

bool ImageStreamTIFF::read_block(Stream &stream, Array<unsigned char> &dest, uint32_t count) {
	// the block grows as its bytes arrive, so that a count past the end of a stream that can't tell its size
	// takes no more than what came; a stream that tells it holds the count already
	if(getRemaining(stream) != ~(uint64_t)0) return dest.resize(count) && stream.read(dest.get(), count) == count;
	size_t done = 0;
	while(done < count) {
		size_t step = (count - done < ReadStep) ? count - done : ReadStep;
		// A stream that ends early fails in the read, leaving at most one step allocated beyond
		// the bytes that came.
		if(!dest.resize((uint32_t)(done + step), true) || stream.read(dest.get() + done, step) != step) return false;
		done += step;
	}
	return dest.resize(count);
}

// Bytes of a decoded pixel of one block: those of the image's pixel, or more when the data holds more samples than
// the image keeps (a fifth and later sample), which a decoder writes all the same.
static uint64_t get_block_pixel(const ImageStreamTIFF::Header &header, uint64_t pixel) {
	// Chunky pixels sum all sample bits and planar ones take the widest sample; for example five
	// 8-bit chunky samples need 5 bytes even when the image pixel is 4.
	uint64_t bits = 0;
	for(uint32_t value : header.bits) {
		if(header.planar == 2) bits = (value > bits) ? value : bits;
		else bits += value;
	}
	uint64_t bytes = (bits + 7) / 8;
	return (bytes > pixel) ? bytes : pixel;
}

bool ImageStreamTIFF::read_data(Stream &stream, const Array<Header> &headers, Image &image) {
	Array<unsigned char> src, dest;
	uint64_t image_pixel = getFormatPixelSize(image.getFormat());
	uint32_t mipmaps = image.getMipmaps();
	for(uint32_t layer = 0; layer < image.getLayers(); layer++) {
		for(uint32_t level = 0; level < mipmaps; level++) {
			// Directory mipmaps * layer + level supplies the level, which with one layer is
			// directory level.
			const Header &header = headers[mipmaps * layer + level];
			uint64_t pixel = get_block_pixel(header, image_pixel);
			Slice slice(0, 1, layer, 1, level, 1);
			uint64_t width = header.width, height = header.height;
			// planes of separate channels follow each other; extra strips beyond them are ignored
			uint64_t bands = (header.planar == 2) ? header.bits.size() : 1;
			bool tiles = (header.tile_width != 0 && header.tile_length != 0);
			uint64_t block_width = tiles ? header.tile_width : width;
			uint64_t block_height = header.rows_per_strip;
			if(tiles) block_height = header.tile_length;
			else if((header.tags & TagRowsPerStrip) == 0 || block_height == 0 || block_height > height) block_height = height;
			// Example: strips of a 100x250 image with 64 rows per strip give across 1 and down 4,
			// so planar RGB has 12 strips and strip 5 is band 1, row 1, starting at y 64.
			uint64_t across = (width + block_width - 1) / block_width, down = (height + block_height - 1) / block_height;
			uint64_t per_band = across * down;
			for(uint32_t i = 0; i < header.offsets.size(); i++) {
				uint64_t band = i / per_band;
				if(band >= bands) break;
				uint32_t column = (uint32_t)((i % per_band) % across), row = (uint32_t)((i % per_band) / across);
				uint64_t x = column * block_width, y = row * block_height;
				// Tiles always decode to full tile height, while the last strip holds only the
				// rows left, 58 in the example above (250 - 192).
				uint64_t rows = tiles ? block_height : ((block_height < height - y) ? block_height : height - y);
				uint64_t offset = header.offsets[i];
				// A block whose byte count is missing fails at the read below.
				uint32_t count = (i < header.counts.size()) ? header.counts[i] : 0;
				bool found = (i < header.counts.size());
				// reading
				if(!is_inside(stream, offset, 0) || !stream.seek((size_t)offset)) {
					if(tiles) Log::printef(Log::Error, "ImageStreamTIFF::load(): can't seek to %ux%u tile\n", column, row);
					else Log::printef(Log::Error, "ImageStreamTIFF::load(): can't seek to %u strip\n", i);
					return false;
				}
				if(!found || !is_inside(stream, offset, count) || !read_block(stream, src, count)) {
					if(tiles) Log::printef(Log::Error, "ImageStreamTIFF::load(): can't read %ux%u tile\n", column, row);
					else Log::printef(Log::Error, "ImageStreamTIFF::load(): can't read %u strip\n", i);
					return false;
				}
				// decompression
				// a compressed block can't decode to more than its bytes allow, and what it decodes to counts with the
				// image and its data against the load limit; a plain one is taken as it is
				uint64_t size = pixel * rows * block_width;
				// Plain blocks skip these checks and are passed to uncompress as they are.
				bool possible = (header.compression == 1) || ((size / get_claim_ratio(header, (uint32_t)pixel) <= count) &&
					checkDecoder(header.image_size, size + count, "ImageStreamTIFF::load()") && size <= Array<unsigned char>::MaxSize && dest.resize((uint32_t)size));
				if(!possible || !uncompress(dest, src, header, (uint32_t)block_width, (uint32_t)rows)) {
					if(tiles) Log::printf(Log::Error, "ImageStreamTIFF::load(): can't uncompress %ux%u tile\n", column, row);
					else Log::printf(Log::Error, "ImageStreamTIFF::load(): can't uncompress %u strip\n", i);
					return false;
				}
				// set_data receives band so it knows which channel a planar block fills.
				if(!set_data(image, (uint32_t)band, slice, dest, header, (uint32_t)x, (uint32_t)y, (uint32_t)block_width, (uint32_t)rows)) {
					if(tiles) Log::printf(Log::Error, "ImageStreamTIFF::load(): can't set %ux%u tile\n", column, row);
					else Log::printf(Log::Error, "ImageStreamTIFF::load(): can't set %u strip\n", i);
					return false;
				}
			}
		}
	}
	return true;
}

static float log_luminance(uint32_t value, bool negative) {
	// The 15-bit code v stands for 2^((v + 0.5) / 256 - 64); v = 16384 gives about 1.0014.
	float ret = (float)exp2(((double)value + 0.5) / 256.0 - 64.0);
	return negative ? -ret : ret;
}

static uint32_t read_sample(const unsigned char *src, uint32_t size, bool big_endian) {
	uint32_t ret = 0;
	// Samples are read in file byte order: bytes 0x12 0x34 give 0x1234 big-endian and 0x3412
	// little-endian.
	for(uint32_t i = 0; i < size; i++) ret |= (uint32_t)src[i] << (big_endian ? 8 * (size - 1 - i) : 8 * i);
	return ret;
}

static void write_sample(unsigned char *dest, uint32_t size, uint32_t value) {
	// The image always receives samples little-endian, the low byte first.
	for(uint32_t i = 0; i < size; i++) dest[i] = (unsigned char)(value >> (8 * i));
}

bool ImageStreamTIFF::set_data(Image &image, uint32_t band, const Slice &slice, const Array<unsigned char> &data, const Header &header, uint32_t x, uint32_t y, uint32_t width, uint32_t rows) {
	Format format = image.getFormat();
	uint32_t level_width = image.getWidth(slice.mipmap), level_height = image.getHeight(slice.mipmap);
	uint32_t channels = getFormatComponents(format);
	uint32_t pixel = getFormatPixelSize(format);
	uint32_t channel_size = pixel / channels;
	uint32_t samples = header.get_samples();
	// Planar data uses the bits of its own plane; chunky data uses the first sample's bits, and
	// all_bits below requires every sample to match.
	uint32_t bits = header.bits[(band < header.bits.size()) ? band : 0];
	uint32_t photometric = header.photometric;
	bool big_endian = header.big_endian;
	size_t stride = image.getStride(slice.mipmap, 1);
	unsigned char *level = image.getData(slice);

	// what one row of the data takes and how each pixel is found in it
	enum Mode { Plain, Nibbles, BitMask, Palette8, Palette4, LogL, LogLuv } mode = Plain;
	uint64_t row_size = 0;
	uint32_t channel = (header.planar == 2) ? band : 0;
	bool all_bits = true;
	for(uint32_t value : header.bits) {
		if(value != bits) all_bits = false;
	}
	if(photometric <= 2) {
		// Plain copies samples whose width equals the channel's, Nibbles widens 4-bit samples and
		// BitMask 1-bit samples into 8-bit channels; other depths, or mixed depths in chunky data,
		// are refused.
		if(bits == channel_size * 8 && (header.planar == 2 || all_bits)) {
			mode = Plain;
			// For example 64 pixels of 3 one-byte samples take 192 bytes a row.
			row_size = (uint64_t)width * samples * channel_size;
		} else if(channel_size == 1 && bits == 4 && (header.planar == 2 || all_bits)) {
			mode = Nibbles;
			row_size = ((uint64_t)width * samples + 1) / 2;
		} else if(channel_size == 1 && bits == 1 && (header.planar == 2 || all_bits)) {
			mode = BitMask;
			row_size = ((uint64_t)width * samples + 7) / 8;
		} else {
			Log::printf(Log::Error, "ImageStreamTIFF::set_data(): unsupported bits %u\n", bits);
			return false;
		}
		// a separate plane beyond the image's channels has nowhere to go
		if(channel >= channels) return true;
	} else if(photometric == 3) {
		// Palette indices of 8 or 4 bits are looked up; the pixel's first sample is taken as the
		// index.
		if(bits == 8) {
			mode = Palette8;
			row_size = (uint64_t)width * samples;
		} else if(bits == 4) {
			mode = Palette4;
			row_size = ((uint64_t)width * samples + 1) / 2;
		} else {
			Log::printf(Log::Error, "ImageStreamTIFF::set_data(): unsupported palette bits %u\n", bits);
			return false;
		}
	} else if(photometric == 32844 && format == FormatRf32) {
		mode = LogL;
		// LogL takes 2 bytes a pixel and LogLuv 4; both modes also require the format get_format
		// gave them.
		row_size = (uint64_t)width * 2;
	} else if(photometric == 32845 && format == FormatRGBf32) {
		mode = LogLuv;
		row_size = (uint64_t)width * 4;
	} else {
		Log::printf(Log::Error, "ImageStreamTIFF::set_data(): unsupported photometric %s (%u)\n", get_photometric_name(photometric), photometric);
		return false;
	}

	// The map holds every red, then every green, then every blue value, colors entries each.
	uint32_t colors = header.color_map.size() / 3;
	// The block is clipped at the level's right edge: a 64-wide tile at x 96 in a 100-wide level
	// writes 4 columns, and one starting past the edge writes none.
	uint32_t columns = (x < level_width) ? ((width < level_width - x) ? width : level_width - x) : 0;
	uint32_t stored = 0;
	// Rows stop at the level's bottom edge, the y + r >= y test stops on a wrapping sum, and
	// stored counts the rows written for the inversion below.
	for(uint32_t r = 0; r < rows && y + r < level_height && y + r >= y; r++, stored++) {
		// Each row must lie inside the decoded block, so short data fails instead of being read
		// past its end.
		if((uint64_t)(r + 1) * row_size > data.size()) {
			Log::printf(Log::Error, "ImageStreamTIFF::set_data(): invalid data\n");
			return false;
		}
		const unsigned char *src = data.get() + r * row_size;
		unsigned char *dest = level + (y + r) * stride + (size_t)x * pixel;
		for(uint32_t i = 0; i < columns; i++, dest += pixel) {
			switch(mode) {
				case Plain: {
					// A planar block fills only its own channel of each pixel.
					if(header.planar == 2) {
						const unsigned char *s = src + (size_t)i * channel_size;
						write_sample(dest + channel * channel_size, channel_size, read_sample(s, channel_size, big_endian));
						break;
					}
					const unsigned char *s = src + (size_t)i * samples * channel_size;
					// Samples beyond the image's channels are dropped, and channels beyond the
					// samples keep the zero the cleared image started with.
					uint32_t count = (samples < channels) ? samples : channels;
					for(uint32_t c = 0; c < count; c++) write_sample(dest + c * channel_size, channel_size, read_sample(s + c * channel_size, channel_size, big_endian));
					break;
				}
				case Nibbles: case BitMask: {
					// packed samples of a pixel follow one another, rows padded to whole bytes
					uint32_t first = (header.planar == 2) ? channel : 0;
					uint32_t count = (header.planar == 2) ? 1 : (samples < channels) ? samples : channels;
					for(uint32_t c = 0; c < count; c++) {
						size_t index = (size_t)i * samples + c;
						if(mode == Nibbles) {
							uint32_t value = src[index / 2];
							// Even sample positions take the high nibble; multiplying by 17
							// stretches 0 to 15 onto 0 to 255.
							value = (index & 1) ? (value & 15) : (value >> 4);
							dest[first + c] = (unsigned char)(value * 17);
						} else {
							// The first sample of a byte is its most significant bit, and a set
							// bit becomes 255.
							dest[first + c] = ((src[index / 8] >> (7 - (index & 7))) & 1) ? 255 : 0;
						}
					}
					break;
				}
				case Palette8: case Palette4: {
					size_t sample = (size_t)i * samples;
					uint32_t index = (mode == Palette8) ? src[sample] : src[sample / 2];
					// Four-bit indices take the high nibble at even positions, as Nibbles does.
					if(mode == Palette4) index = (sample & 1) ? (index & 15) : (index >> 4);
					// an index past the map gives black
					for(uint32_t c = 0; c < 3; c++) {
						// The map value is written in the channel's width; unsigned palettes got a
						// 16-bit format when any value exceeds 255, so 8-bit output receives only
						// values that fit.
						uint32_t value = (index < colors) ? header.color_map[colors * c + index] : 0;
						write_sample(dest + c * channel_size, channel_size, value);
					}
					break;
				}
				case LogL: {
					uint32_t value = read_sample(src + (size_t)i * 2, 2, big_endian);
					// The top bit is the sign and the low 15 bits the log-encoded magnitude.
					float l = log_luminance(value & 0x7fff, (value & 0x8000) != 0);
					// The float is copied bytewise, which places no alignment demand on dest.
					memcpy(dest, &l, sizeof(l));
					break;
				}
				case LogLuv: {
					uint32_t value = read_sample(src + (size_t)i * 4, 4, big_endian);
					// The top bit is the sign, bits 16 to 30 hold the log luminance, and bits 8 to
					// 15 and 0 to 7 hold u and v, each decoded as (code + 0.5) / 410.
					double l = log_luminance((value >> 16) & 0x7fff, (value & 0x80000000u) != 0);
					double u = (((value >> 8) & 0xff) + 0.5) / 410.0, v = ((value & 0xff) + 0.5) / 410.0;
					double d = 6.0 * u - 16.0 * v + 12.0;
					// u and v become chromaticity x and y, and with Y set to the luminance X and Z
					// follow; the fixed matrix below turns XYZ into the three stored floats.
					double cx = 9.0 * u / d, cy = 4.0 * v / d;
					double X = l * cx / cy, Y = l, Z = (1.0 - cx - cy) * l / cy;
					float rgb[3] = {
						(float)(2.690 * X - 1.276 * Y - 0.414 * Z),
						(float)(-1.022 * X + 1.978 * Y + 0.044 * Z),
						(float)(0.061 * X - 0.224 * Y + 1.163 * Z),
					};
					memcpy(dest, rgb, sizeof(rgb));
					break;
				}
			}
		}
	}

	// white-is-zero integers turn over once stored; only the grey does, extra samples such as alpha keep their values
	if(photometric == 0 && channel == 0 && isUnsignedFormat(format) && isIntegerFormat(format)) {
		for(uint32_t r = 0; r < stored; r++) {
			// Every byte of the grey channel is inverted, so 8-bit 0 becomes 255 and 16-bit 0x0000
			// becomes 0xffff; later planes of planar data never reach here because channel is then
			// above 0.
			unsigned char *dest = level + (y + r) * stride + (size_t)x * pixel + channel * channel_size;
			for(uint32_t i = 0; i < columns; i++, dest += pixel) {
				for(uint32_t b = 0; b < channel_size; b++) dest[b] = (unsigned char)~dest[b];
			}
		}
	}
	return true;
}

} // namespace Velk
