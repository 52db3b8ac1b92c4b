// TIFF strip and tile decompression: none, LZW, Deflate, PackBits and SGILog, then the differencing predictors.
#include <cstring>
#include <zlib.h>

#include "core/Log.h"
#include "imagestream/ImageStreamTIFF.h"

namespace Velk {

// The two buffers trade their storage, so uncompressed strips are never copied.
static void swap_arrays(Array<unsigned char> &a, Array<unsigned char> &b) {
	// Moving through a temporary leaves each array holding the other's storage, so after
	// compression 1 the caller's src holds what dest held before.
	Array<unsigned char> tmp(static_cast<Array<unsigned char>&&>(a));
	a = static_cast<Array<unsigned char>&&>(b);
	b = static_cast<Array<unsigned char>&&>(tmp);
}

// Decompresses one strip or tile from src into dest according to the header's compression code,
// then undoes the predictor over width x rows. dest must arrive sized for the expected output,
// since Deflate, PackBits and LZW write at most dest.size() bytes. Every failure logs and returns
// false.
bool ImageStreamTIFF::uncompress(Array<unsigned char> &dest, Array<unsigned char> &src, const Header &header, uint32_t width, uint32_t rows) {
	uint32_t compression = header.compression;
	bool ret = true;
	// a later page may store its bits the other way round too
	if(header.fill_order != 1) {
		Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported fill order %u\n", header.fill_order);
		return false;
	}
	// Compression 6 is accepted only when the JPEGProcess value is 1, and then goes through the
	// same decoder as 7.
	switch(compression) {
		case 1:
			swap_arrays(dest, src);
			break;
		case 5:
			// the old variant starts with a Clear code written least significant bit first
			if(src.size() >= 2 && src[0] == 0 && (src[1] & 1) != 0) {
				Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): invalid LZW data\n");
				return false;
			}
			ret = lzw_decode(dest, src);
			break;
		case 6:
			if(header.jpeg_process != 1) {
				Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported compression %s (%u)\n", get_compression_name(compression), compression);
				return false;
			}
			ret = jpeg_decode(dest, src, header);
			break;
		case 7:
			ret = jpeg_decode(dest, src, header);
			break;
		case 8: {
			// zlib treats size as the capacity of dest and returns the bytes it wrote; output
			// longer than dest fails instead of growing it.
			uLongf size = dest.size();
			int code = ::uncompress(dest.get(), &size, src.get(), src.size());
			if(code != Z_OK) {
				Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): can't uncompress data %d\n", code);
				return false;
			}
			// A short stream leaves dest below width x rows, which unpack_predictor handles by
			// undoing only whole rows.
			dest.resize((uint32_t)size);
			break;
		}
		case 32773:
			if(!packbits_decode(dest, src)) {
				Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): invalid run-length data\n");
				return false;
			}
			break;
		case 34676:
			ret = log_decode(dest, src, header, width, rows);
			break;
		default:
			Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported compression %s (%u)\n", get_compression_name(compression), compression);
			return false;
	}
	if(!ret) {
		Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): can't uncompress data\n");
		return false;
	}
	return unpack_predictor(dest, header, width, rows);
}

// A header byte n from 0 to 127 copies the next n + 1 bytes; -1 to -127 repeats the next byte 1 -
// n times, so -2 followed by a value gives three copies; -128 is skipped. Reading past src or
// writing past dest returns false. A src that ends before dest is full is accepted.
bool ImageStreamTIFF::packbits_decode(Array<unsigned char> &dest, const Array<unsigned char> &src) {
	// bytes that no run reaches read as zero rather than as an earlier strip
	if(!dest.empty()) memset(dest.get(), 0, dest.size());
	size_t in = 0, out = 0, in_size = src.size(), out_size = dest.size();
	while(in < in_size) {
		int32_t n = (int8_t)src[in++];
		if(n >= 0) {
			size_t count = (size_t)n + 1;
			if(count > in_size - in || count > out_size - out) return false;
			memcpy(dest.get() + out, src.get() + in, count);
			in += count;
			out += count;
		} else if(n != -128) {
			size_t count = (size_t)(1 - n);
			if(in >= in_size || count > out_size - out) return false;
			memset(dest.get() + out, src[in++], count);
			out += count;
		}
	}
	return true;
}

namespace {
// prefix is the code of the string without its last byte (None for single bytes), first and last
// its end bytes, length its byte count; length 0 marks an unused code.
struct LZWEntry {
	uint16_t prefix;
	uint8_t last;
	uint8_t first;
	uint16_t length;
};
}

// Reads codes most significant bit first, starting 9 bits wide, and expands each by walking prefix
// links backwards. Decoding stops when dest is full, at End, or when input runs out, and the rest
// of dest is zeroed. Only a prefix loop returns false; truncated data or an unused code logs and
// returns true with what was decoded.
bool ImageStreamTIFF::lzw_decode(Array<unsigned char> &dest, const Array<unsigned char> &src) {
	enum : uint32_t { Clear = 256, End = 257, First = 258, Size = 4096, MaxWidth = 12, None = 0xffff };
	size_t out_size = dest.size();
	unsigned char *out = dest.get();
	size_t pos = 0;
	if(src.empty()) {
		if(out_size != 0) memset(out, 0, out_size);
		return true;
	}
	Array<LZWEntry> table(Size);
	// Codes below 256 stand for one byte each; Clear, End and every table code start with length
	// 0.
	for(uint32_t i = 0; i < Size; i++) table[i] = LZWEntry { (uint16_t)None, (uint8_t)i, (uint8_t)i, (uint16_t)(i < Clear ? 1 : 0) };

	uint32_t width = 9, next = First, previous = None;
	uint32_t bits = 0, accumulator = 0;
	size_t in = 0;
	bool ret = true;
	while(pos < out_size) {
		while(bits < width && in < src.size()) {
			accumulator = (accumulator << 8) | src[in++];
			bits += 8;
		}
		if(bits < width) {
			Log::printf(Log::Error, "ImageStreamTIFF::lzw_decode(): not terminated data\n");
			break;
		}
		// Example: with 12 bits buffered and width 9, the code is bits 11 to 3 of the accumulator,
		// leaving 3 bits toward the next code.
		uint32_t code = (accumulator >> (bits - width)) & ((1u << width) - 1);
		bits -= width;
		if(code == Clear) {
			for(uint32_t i = First; i < Size; i++) table[i].length = 0;
			width = 9;
			next = First;
			previous = None;
			continue;
		}
		if(code == End) break;
		// The first code after a Clear, or at the start, is output as a byte and adds no table
		// entry.
		if(previous == None) {
			out[pos++] = (unsigned char)code;
			previous = code;
			continue;
		}
		// the new entry is the previous string and the first byte of this one (of itself when it is the entry being made)
		if(next < Size) {
			LZWEntry &entry = table[next];
			entry.prefix = (uint16_t)previous;
			entry.first = table[previous].first;
			// Example: previous code 65 and code equal to next makes the new entry 65 followed by
			// 65's first byte, a two-byte string.
			entry.last = (code < next) ? table[code].first : table[previous].first;
			entry.length = (uint16_t)(table[previous].length + 1);
			next++;
			// a table filled without a Clear code keeps its widest codes
			if(next == (1u << width) - 1 && width < MaxWidth) width++;
		}
		uint32_t length = table[code].length;
		if(length == 0) {
			Log::printf(Log::Error, "ImageStreamTIFF::lzw_decode(): empty code length\n");
			break;
		}
		// written backwards along the prefix links; what lies past the output is dropped
		uint32_t current = code;
		for(uint32_t i = length; i > 0; i--) {
			if(current == None) {
				Log::printf(Log::Error, "ImageStreamTIFF::lzw_decode(): code table loop\n");
				ret = false;
				break;
			}
			if(pos + i - 1 < out_size) out[pos + i - 1] = table[current].last;
			current = table[current].prefix;
		}
		if(!ret) break;
		// pos advances by the full length even when the tail was dropped, which ends the loop.
		pos += length;
		previous = code;
	}
	// the part no code reached reads as zero
	if(pos < out_size) memset(out + pos, 0, out_size - pos);
	return ret;
}

// Expands SGILog run-length data into 2 bytes per pixel for photometric 32844 or 4 for 32845. dest
// is resized to width x rows x size and zeroed. Each row holds one run-length coded plane per byte
// of the pixel. Plane 0 goes to the most significant byte in the file's byte order. Example: in a
// little-endian file with size 2, plane 0 fills byte 1 of each pixel.
bool ImageStreamTIFF::log_decode(Array<unsigned char> &dest, const Array<unsigned char> &src, const Header &header, uint32_t width, uint32_t rows) {
	uint32_t size = 0;
	if(header.photometric == 32844) size = 2;
	else if(header.photometric == 32845) size = 4;
	else {
		Log::printf(Log::Error, "ImageStreamTIFF::log_decode(): unsupported photometric %s (%u)\n", get_photometric_name(header.photometric), header.photometric);
		return false;
	}
	if(rows == 0) return true;
	uint64_t total = (uint64_t)width * rows * size;
	if(total > Array<unsigned char>::MaxSize || !dest.resize((uint32_t)total)) return false;
	memset(dest.get(), 0, dest.size());
	size_t in = 0, in_size = src.size();
	for(uint32_t row = 0; row < rows; row++) {
		unsigned char *line = dest.get() + (size_t)row * width * size;
		for(uint32_t k = 0; k < size; k++) {
			uint32_t byte = header.big_endian ? k : size - 1 - k;
			for(uint32_t i = 0; i < width;) {
				if(in >= in_size) {
					Log::printf(Log::Error, "ImageStreamTIFF::log_decode(): invalid run-length data\n");
					return false;
				}
				uint32_t c = src[in++];
				// A control byte of 128 or more repeats the next byte (c & 127) + 2 times, so 130
				// gives four. Below 128 it copies c literal bytes, and 0 copies nothing.
				if(c >= 128) {
					uint32_t count = (c & 127) + 2;
					if(in >= in_size || count > width - i) {
						Log::printf(Log::Error, "ImageStreamTIFF::log_decode(): invalid run-length data\n");
						return false;
					}
					unsigned char value = src[in++];
					for(uint32_t j = 0; j < count; j++, i++) line[(size_t)i * size + byte] = value;
				} else {
					if(c > in_size - in || c > width - i) {
						Log::printf(Log::Error, "ImageStreamTIFF::log_decode(): invalid run-length data\n");
						return false;
					}
					for(uint32_t j = 0; j < c; j++, i++) line[(size_t)i * size + byte] = src[in++];
				}
			}
		}
	}
	return true;
}

// Undoes horizontal differencing (predictor 2, 8 or 16 bits) or the floating-point predictor (3,
// 32 bits) in place. Every bits entry must match. Other predictors, or no bits, leave dest as it
// is. Unsupported bit depths return false.
bool ImageStreamTIFF::unpack_predictor(Array<unsigned char> &dest, const Header &header, uint32_t width, uint32_t rows) {
	uint32_t predictor = header.predictor;
	if(predictor != 2 && predictor != 3) return true;
	if(header.bits.empty()) return true;
	uint32_t samples = header.get_samples();
	uint32_t bits = header.bits[0];
	for(uint32_t value : header.bits) {
		if(value != bits) {
			Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): mixed predictor bits %u and %u\n", bits, value);
			return false;
		}
	}
	bool big_endian = header.big_endian;
	uint64_t count = (uint64_t)width * samples;
	// only whole rows of the decoded data are undone
	uint64_t row_size = count * (bits / 8);
	// Example: width 100, 3 samples and 16 bits give row_size 600, so a 1500-byte dest has 2 rows
	// undone.
	uint64_t num_rows = (row_size != 0) ? dest.size() / row_size : 0;
	if(num_rows > rows) num_rows = rows;
	if(predictor == 2 && bits == 8) {
		for(uint64_t y = 0; y < num_rows; y++) {
			unsigned char *row = dest.get() + y * row_size;
			// Going left to right, each sample adds the neighbour already restored, turning
			// differences back into values.
			for(uint64_t i = samples; i < count; i++) row[i] = (unsigned char)(row[i] + row[i - samples]);
		}
		return true;
	}
	if(predictor == 2 && bits == 16) {
		uint32_t high = big_endian ? 0 : 1, low = big_endian ? 1 : 0;
		for(uint64_t y = 0; y < num_rows; y++) {
			unsigned char *row = dest.get() + y * row_size;
			for(uint64_t i = samples; i < count; i++) {
				unsigned char *value = row + i * 2, *before = row + (i - samples) * 2;
				// Only the low 16 bits of sum are stored, so the addition wraps modulo 65536.
				uint32_t sum = ((value[high] << 8) | value[low]) + ((before[high] << 8) | before[low]);
				value[high] = (unsigned char)(sum >> 8);
				value[low] = (unsigned char)sum;
			}
		}
		return true;
	}
	if(predictor == 3 && bits == 32) {
		// bytes are accumulated across the row, then regrouped from four planes, most significant first
		Array<unsigned char> tmp;
		if(row_size > Array<unsigned char>::MaxSize || !tmp.resize((uint32_t)row_size)) return false;
		for(uint64_t y = 0; y < num_rows; y++) {
			unsigned char *row = dest.get() + y * row_size;
			// Example: with count 3, the bytes of value 1 come from tmp[1], tmp[4], tmp[7] and
			// tmp[10], most significant first.
			for(uint64_t i = samples; i < row_size; i++) row[i] = (unsigned char)(row[i] + row[i - samples]);
			memcpy(tmp.get(), row, row_size);
			for(uint64_t i = 0; i < count; i++) {
				for(uint32_t k = 0; k < 4; k++) row[i * 4 + (big_endian ? k : 3 - k)] = tmp[(uint32_t)(k * count + i)];
			}
		}
		return true;
	}
	Log::printf(Log::Error, "ImageStreamTIFF::uncompress(): unsupported predictor bits %u\n", bits);
	return false;
}

} // namespace Velk
