// OpenEXR block compression: none, RLE, ZIPS and ZIP both ways, PXR24 and the PIZ frame for reading.
#include "imagestream/ImageStreamEXR.h"

#include <cstring>
#include <zlib.h>

#include "core/Log.h"

namespace Velk {

// Largest block a chunk may unpack to.
static constexpr uint64_t MaxBlockSize = 0x7fffffffu;

// RLE, ZIPS and ZIP store the even bytes before the odd ones, each byte as the difference to the one before.
static void predictor_encode(Array<uint8_t> &dest, const Array<uint8_t> &src) {
	// Even-position bytes go to the first half and odd ones to the second; with size 5, bytes 0, 2
	// and 4 land at 0 to 2 and bytes 1 and 3 at 3 and 4. An empty source never reaches this,
	// because compress returns before calling it.
	uint32_t size = src.size(), half = (size + 1) / 2;
	dest.resize(size);
	for(uint32_t i = 0; i < size; i++) dest[(i & 1) ? half + i / 2 : i / 2] = src[i];
	// previous holds the byte before it was overwritten, so each difference is taken against the
	// neighbour's original value even though the work is done in place going forward.
	uint8_t previous = dest[0];
	for(uint32_t i = 1; i < size; i++) {
		uint8_t value = dest[i];
		// The difference is biased by 128 and wraps in 8 bits; 10 followed by 7 stores 7 - 10 +
		// 128 = 125.
		dest[i] = (uint8_t)(value - previous + 128);
		previous = value;
	}
}

// Undoes predictor_encode in two steps: a running sum turns the differences back into bytes, then
// the two halves are interleaved again. The running sum is done in place, so the caller's src is
// overwritten.
static void predictor_decode(Array<uint8_t> &dest, Array<uint8_t> &src) {
	uint32_t size = src.size(), half = (size + 1) / 2;
	// Continuing the example, 10 followed by 125 gives back 10 + 125 - 128 = 7.
	for(uint32_t i = 1; i < size; i++) src[i] = (uint8_t)(src[i - 1] + src[i] - 128);
	dest.resize(size);
	for(uint32_t i = 0; i < size; i++) dest[i] = (i & 1) ? src[half + i / 2] : src[i / 2];
}

// Each signed count byte is either a literal of -count bytes copied from the input, or a run of
// count + 1 copies of the byte after it. Both the input and the output limit are checked before
// every copy, and success also needs exactly expected bytes.
static bool rle_decode(Array<uint8_t> &dest, const Array<uint8_t> &src, uint32_t expected) {
	dest.resize(expected);
	uint32_t size = src.size(), in = 0, out = 0;
	while(in < size) {
		int8_t count = (int8_t)src[in++];
		if(count < 0) {
			uint32_t n = (uint32_t)-count;
			if(n > size - in || n > expected - out) return false;
			memcpy(dest.get() + out, src.get() + in, n);
			in += n;
			out += n;
		} else {
			uint32_t n = (uint32_t)count + 1;
			// in >= size means the run has no value byte after its count.
			if(in >= size || n > expected - out) return false;
			memset(dest.get() + out, src[in++], n);
			out += n;
		}
	}
	return (out == expected);
}

// A run of 3 to 127 equal bytes becomes a count of length - 1 and the value, so five 9s become 4,
// 9. Anything else becomes a literal of at most 127 bytes after a negative count. The reserve
// covers one count byte for every 127 literals.
static void rle_encode(Array<uint8_t> &dest, const Array<uint8_t> &src) {
	static constexpr uint32_t MaxRun = 127, MinRun = 3;
	uint32_t size = src.size();
	dest.clear();
	dest.reserve(size + size / 127 + 2);
	uint32_t start = 0;
	while(start < size) {
		uint32_t end = start + 1;
		while(end < size && src[end] == src[start] && end - start < MaxRun) end++;
		if(end - start >= MinRun) {
			dest.append((uint8_t)(end - start - 1));
			dest.append(src[start]);
			start = end;
			continue;
		}
		// a literal stretch ends where a run of three equal bytes begins
		end = start;
		// This loop always advances at least once, since the run test above failed for start. That
		// means a literal is never empty.
		while(end < size && end - start < MaxRun) {
			if(end + 2 < size && src[end] == src[end + 1] && src[end] == src[end + 2]) break;
			end++;
		}
		// The count is negated in 8 bits, which rle_decode reads back through its int8_t cast.
		// Since n is at most 127, it fits.
		dest.append((uint8_t)(-(int32_t)(end - start)));
		dest.append(src.get() + start, end - start);
		start = end;
	}
}

// Each channel row is stored as byte planes of differences. UInt keeps 4 bytes, half keeps 2, and
// float keeps its top 3. Inflating must give exactly packed bytes, and the output takes
// pixel_sizes bytes per value.
bool ImageStreamEXR::uncompress_pxr24(Array<uint8_t> &dest, const Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t lines) {
	static const uint32_t planes[NumPixelTypes] = { 4, 2, 3 };
	uint64_t packed = 0, expected = 0;
	for(const auto &channel : header.channels) {
		packed += (uint64_t)planes[channel.value.type] * width * lines;
		expected += (uint64_t)pixel_sizes[channel.value.type] * width * lines;
	}
	Array<uint8_t> data;
	if(!data.resize((unsigned int)packed) || !dest.resize((unsigned int)expected)) return false;
	uLongf size = (uLongf)packed;
	int ret = ::uncompress(data.get(), &size, src.get(), src.size());
	if(ret != Z_OK || size != packed) {
		Log::printf(Log::Error, "ImageStreamEXR::uncompress(): can't uncompress data %d\n", (ret != Z_OK) ? ret : Z_DATA_ERROR);
		return false;
	}
	const uint8_t *in = data.get();
	uint8_t *out = dest.get();
	for(uint32_t y = 0; y < lines; y++) {
		for(const auto &channel : header.channels) {
			// pixel restarts at zero for each channel row, because the stored values are
			// differences along that row only.
			uint32_t type = channel.value.type, pixel = 0;
			const uint8_t *p0 = in, *p1 = p0 + width, *p2 = p1 + width, *p3 = p2 + width;
			for(uint32_t x = 0; x < width; x++) {
				// The planes hold the most significant bytes first. A half whose planes hold 0x3c
				// and 0x00 adds 0x3c00 to the running value.
				if(type == PixelUInt) pixel += ((uint32_t)p0[x] << 24) | ((uint32_t)p1[x] << 16) | ((uint32_t)p2[x] << 8) | p3[x];
				else if(type == PixelHalf) pixel += ((uint32_t)p0[x] << 8) | p1[x];
				else pixel += ((uint32_t)p0[x] << 24) | ((uint32_t)p1[x] << 16) | ((uint32_t)p2[x] << 8);
				uint32_t size = pixel_sizes[type];
				// The value is written least significant byte first. A float gets a zero low byte,
				// because its bottom 8 bits were not stored.
				for(uint32_t i = 0; i < size; i++) out[i] = (uint8_t)(pixel >> (i * 8));
				out += size;
			}
			in += (size_t)planes[type] * width;
		}
	}
	return true;
}

bool ImageStreamEXR::uncompress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t lines) {
	dest.clear();
	if(src.empty()) return true;
	// expected is the raw size of the block, taken from all channels of the file.
	uint64_t expected = (uint64_t)width * lines * get_pixel_size(header);
	if(expected > MaxBlockSize) return false;
	uint32_t compression = header.compression;
	// compress stores a block raw when packing doesn't make it smaller, so any chunk at least as
	// big as the unpacked block is taken as raw. The arrays trade storage by moves instead of
	// copying, and src is left holding dest's cleared contents.
	if(src.size() >= expected || compression == CompressionNone) {
		Array<uint8_t> tmp(static_cast<Array<uint8_t>&&>(src));
		src = static_cast<Array<uint8_t>&&>(dest);
		dest = static_cast<Array<uint8_t>&&>(tmp);
		return true;
	}
	// a block can't unpack to more than its bytes allow: a run takes two bytes for 128, Deflate's ratio is
	// about 1032 (24-bit floats widen that by a third); every block stays within the load limit with the image,
	// counting its data, the unpacked block and the one it is unpacked through
	uint64_t ratio = (compression == CompressionRLE) ? 64 : (compression == CompressionZIPS || compression == CompressionZIP) ? 1032 : (compression == CompressionPXR24) ? 1376 : 0;
	if((ratio != 0 && expected / ratio > src.size()) || !checkDecoder(header.image_size, src.size() + expected * 2, "ImageStreamEXR::uncompress()")) {
		Log::printf(Log::Error, "ImageStreamEXR::uncompress(): can't unpack %llu bytes from %u\n", (unsigned long long)expected, src.size());
		return false;
	}
	Array<uint8_t> tmp;
	switch(compression) {
		case CompressionRLE:
			if(!rle_decode(tmp, src, (uint32_t)expected)) {
				Log::printf(Log::Error, "ImageStreamEXR::uncompress(): invalid run-length data\n");
				return false;
			}
			// RLE output still goes through the predictor, as ZIP's does. PIZ and PXR24 below lay
			// out their own bytes and skip it.
			predictor_decode(dest, tmp);
			return true;
		case CompressionZIPS:
		case CompressionZIP: {
			if(!tmp.resize((unsigned int)expected)) return false;
			uLongf size = (uLongf)expected;
			int ret = ::uncompress(tmp.get(), &size, src.get(), src.size());
			// a stream that ends early would leave the block partly undefined
			if(ret == Z_OK && size != expected) ret = Z_DATA_ERROR;
			if(ret != Z_OK) {
				Log::printf(Log::Error, "ImageStreamEXR::uncompress(): can't uncompress data %d\n", ret);
				return false;
			}
			predictor_decode(dest, tmp);
			return true;
		}
		case CompressionPIZ: return uncompress_piz(dest, src, header, width, lines);
		case CompressionPXR24: return uncompress_pxr24(dest, src, header, width, lines);
		default: break;
	}
	// B44, B44A, DWAA and DWAB all end here.
	Log::printf(Log::Error, "ImageStreamEXR::uncompress(): unsupported compression %s\n", compression_names[compression]);
	return false;
}

// Only None, RLE, ZIPS and ZIP can be written. The packed schemes run the predictor first, then
// RLE, or Deflate at zlib's default level.
bool ImageStreamEXR::compress(Array<uint8_t> &dest, Array<uint8_t> &src, const Header &header) {
	dest.clear();
	if(src.empty()) return true;
	uint32_t compression = header.compression;
	if(compression == CompressionNone) {
		dest = src;
		return true;
	}
	if(compression != CompressionRLE && compression != CompressionZIPS && compression != CompressionZIP) {
		Log::printf(Log::Error, "ImageStreamEXR::compress(): unsupported compression %s\n", compression_names[compression]);
		return false;
	}
	Array<uint8_t> tmp;
	predictor_encode(tmp, src);
	if(compression == CompressionRLE) rle_encode(dest, tmp);
	else {
		// compressBound gives the largest size Deflate can produce, so the buffer is big enough.
		// It is cut down to the real size afterwards.
		uLongf size = compressBound(tmp.size());
		if(!dest.resize((unsigned int)size)) return false;
		int ret = compress2(dest.get(), &size, tmp.get(), tmp.size(), Z_DEFAULT_COMPRESSION);
		if(ret != Z_OK) {
			Log::printf(Log::Error, "ImageStreamEXR::compress(): can't compress data %d\n", ret);
			return false;
		}
		dest.resize((unsigned int)size);
	}
	// a block that doesn't shrink is stored as it is
	if(dest.size() >= src.size()) dest = src;
	return true;
}

// The chunk holds two 16-bit bounds, then bitmap bytes min to max, then a 32-bit Huffman length
// and the Huffman data. min > max means no bitmap bytes are stored.
bool ImageStreamEXR::uncompress_piz(Array<uint8_t> &dest, const Array<uint8_t> &src, const Header &header, uint32_t width, uint32_t lines) {
	static constexpr uint32_t BitmapSize = 8192;
	uint32_t size = src.size();
	const uint8_t *data = src.get();
	if(size < 4) {
		Log::printf(Log::Error, "ImageStreamEXR::uncompress(): invalid bitmap size\n");
		return false;
	}
	uint32_t min = data[0] | ((uint32_t)data[1] << 8), max = data[2] | ((uint32_t)data[3] << 8);
	uint32_t offset = 4;
	Array<uint8_t> bitmap(BitmapSize, 0);
	if(max >= BitmapSize || (min <= max && max - min + 1 > size - offset)) {
		Log::printf(Log::Error, "ImageStreamEXR::uncompress(): invalid bitmap size\n");
		return false;
	}
	if(min <= max) {
		memcpy(bitmap.get() + min, data + offset, max - min + 1);
		offset += max - min + 1;
	}
	// the values present, in order; the wavelet worked on their indices
	Array<uint16_t> lut(65536, 0);
	uint32_t count = 0;
	for(uint32_t i = 0; i < 65536; i++) {
		// Value 0 is always in the table. If bits 3 and 7 are set, lut starts 0, 3, 7 and
		// max_value is 2.
		if(i == 0 || (bitmap[i >> 3] & (1u << (i & 7)))) lut[count++] = (uint16_t)i;
	}
	uint16_t max_value = (uint16_t)(count - 1);
	if(size - offset < 4) {
		Log::printf(Log::Error, "ImageStreamEXR::huffman_decode(): not enough data\n");
		return false;
	}
	uint32_t length = data[offset] | ((uint32_t)data[offset + 1] << 8) | ((uint32_t)data[offset + 2] << 16) | ((uint32_t)data[offset + 3] << 24);
	offset += 4;
	if(length > size - offset) {
		Log::printf(Log::Error, "ImageStreamEXR::huffman_decode(): not enough data\n");
		return false;
	}
	// values counts 16-bit values. The decoded stream holds each channel's values in turn, width *
	// lines * parts of them per channel.
	uint64_t values = (uint64_t)width * lines * get_pixel_size(header) / 2;
	Array<uint16_t> tmp;
	if(!tmp.resize((unsigned int)values) || !dest.resize((unsigned int)(values * 2))) return false;
	if(!huffman_decode(data + offset, length, tmp.get(), values)) return false;
	size_t start = 0;
	for(const auto &channel : header.channels) {
		uint32_t parts = pixel_sizes[channel.value.type] / 2;
		// A value wider than 16 bits has parts interleaved 16-bit pieces. Each piece is
		// transformed on its own, using a stride of parts across x and a stride of width * parts
		// between rows.
		for(uint32_t j = 0; j < parts; j++) wavelet_decode(tmp.get() + start + j, width, parts, lines, width * parts, max_value);
		start += (size_t)width * lines * parts;
	}
	// The wavelet works on lut indices, and this maps every index back to its stored value.
	for(uint32_t i = 0; i < tmp.size(); i++) tmp[i] = lut[tmp[i]];
	// the channels' planes back into rows of channels
	uint8_t *out = dest.get();
	start = 0;
	Array<size_t> positions;
	for(const auto &channel : header.channels) {
		positions.append(start);
		start += (size_t)width * lines * (pixel_sizes[channel.value.type] / 2);
	}
	// Each output row takes width * parts values from every channel, in map order, as
	// little-endian bytes. positions tracks how far each channel has got.
	for(uint32_t y = 0; y < lines; y++) {
		uint32_t index = 0;
		for(const auto &channel : header.channels) {
			size_t n = (size_t)width * (pixel_sizes[channel.value.type] / 2);
			const uint16_t *in = tmp.get() + positions[index];
			for(size_t i = 0; i < n; i++) {
				*out++ = (uint8_t)in[i];
				*out++ = (uint8_t)(in[i] >> 8);
			}
			positions[index++] += n;
		}
	}
	return true;
}

} // namespace Velk
