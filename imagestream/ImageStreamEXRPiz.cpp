// The PIZ decoder's parts: the canonical Huffman decoder with its run-length code and the 2D Haar wavelet.
#include "imagestream/ImageStreamEXR.h"

#include "core/Log.h"

namespace Velk {

// There are 65536 values plus one more symbol for repeats. Code lengths 59 to 62 stand for runs of
// 2 to 5 zero lengths. Length 63 is followed by a byte n, giving a run of n + 6 zero lengths.
static constexpr uint32_t EncodeSize = (1 << 16) + 1;
static constexpr uint32_t DecodeBits = 14;
static constexpr uint32_t DecodeSize = 1 << DecodeBits;
static constexpr uint32_t DecodeMask = DecodeSize - 1;
static constexpr uint32_t ShortZeroRun = 59;
static constexpr uint32_t LongZeroRun = 63;
static constexpr uint32_t ShortestLongRun = 2 + LongZeroRun - ShortZeroRun;

// A primary table entry: a code of at most DecodeBits bits, or the list of longer codes sharing its prefix.
struct HuffmanEntry {
	uint32_t length = 0;
	uint32_t symbol = 0;
	uint32_t first = 0;		// position of the longer codes in the list
	uint32_t count = 0;
};

static bool huffman_fail(const char *message) {
	Log::printf(Log::Error, "ImageStreamEXR::huffman_decode(): %s\n", message);
	return false;
}

static uint32_t read_u32(const uint8_t *src) {
	return src[0] | ((uint32_t)src[1] << 8) | ((uint32_t)src[2] << 16) | ((uint32_t)src[3] << 24);
}

// Bits from most significant on; never reads past the end it is given.
struct BitReader {
	const uint8_t *ptr;
	const uint8_t *end;
	uint64_t bits = 0;
	int32_t count = 0;

	bool fill(int32_t wanted) {
		while(count < wanted) {
			if(ptr >= end) return false;
			bits = (bits << 8) | *ptr++;
			count += 8;
		}
		return true;
	}
	uint32_t take(int32_t n) {
		count -= n;
		return (uint32_t)((bits >> count) & ((1ull << n) - 1));
	}
};

// The header is 20 bytes: min at 0, max at 4, and the bit count of the code data at 12. An empty
// source is accepted only when no values are wanted.
bool ImageStreamEXR::huffman_decode(const uint8_t *src, size_t size, uint16_t *dest, size_t count) {
	if(size == 0) {
		if(count != 0) return huffman_fail("not enough data");
		return true;
	}
	if(size < 20) return huffman_fail("not enough data");
	uint32_t min = read_u32(src), max = read_u32(src + 4), bits = read_u32(src + 12);
	if(min >= EncodeSize || max >= EncodeSize) return huffman_fail("invalid table size");
	const uint8_t *end = src + size;
	if(((uint64_t)bits + 7) / 8 > size - 20) return huffman_fail("not enough data");

	// code lengths, runs of zero lengths packed among them
	Array<uint64_t> codes(EncodeSize, 0);
	BitReader table = { src + 20, end };
	// Entries not given a length stay 0 and have no code. The loop's own i++ completes the skip
	// over a run.
	for(uint32_t i = min; i <= max; i++) {
		if(!table.fill(6)) return huffman_fail("unexpected end of table");
		uint32_t length = table.take(6);
		if(length == LongZeroRun) {
			if(!table.fill(8)) return huffman_fail("unexpected end of table");
			uint32_t run = table.take(8) + ShortestLongRun;
			if(i + run > max + 1) return huffman_fail("table too long");
			i += run - 1;
		} else if(length >= ShortZeroRun) {
			uint32_t run = length - ShortZeroRun + 2;
			if(i + run > max + 1) return huffman_fail("table too long");
			i += run - 1;
		} else {
			codes[i] = length;
		}
	}
	const uint8_t *ptr = table.ptr;
	if((uint64_t)bits > 8 * (uint64_t)(end - ptr)) return huffman_fail("invalid bit count");

	// canonical codes: code and length packed as code << 6 | length
	uint64_t numbers[59] = {};
	for(uint32_t i = 0; i < EncodeSize; i++) numbers[codes[i]]++;
	uint64_t code = 0;
	for(int32_t i = 58; i > 0; i--) {
		uint64_t next = (code + numbers[i]) >> 1;
		numbers[i] = code;
		code = next;
	}
	for(uint32_t i = 0; i < EncodeSize; i++) {
		uint64_t length = codes[i];
		if(length > 0) codes[i] = length | (numbers[length]++ << 6);
	}

	// primary table of short codes, with lists of the longer codes under their first 14 bits
	Array<HuffmanEntry> entries(DecodeSize);
	for(uint32_t i = 0; i < DecodeSize; i++) entries[i] = HuffmanEntry();
	uint32_t longer = 0;
	// Pass 0 fills the short codes and counts the long codes under each prefix. It rejects a code
	// that needs more bits than its length, and any overlap between prefixes or long codes. The
	// prefix sums set first, and pass 1 only recounts.
	for(uint32_t pass = 0; pass < 2; pass++) {
		if(pass == 1) {
			uint32_t position = 0;
			for(uint32_t i = 0; i < DecodeSize; i++) {
				entries[i].first = position;
				position += entries[i].count;
				entries[i].count = 0;
			}
		}
		for(uint32_t i = min; i <= max; i++) {
			uint64_t c = codes[i] >> 6;
			uint32_t length = (uint32_t)(codes[i] & 63);
			if(pass == 0 && (c >> length) != 0) return huffman_fail("invalid table entry");
			if(length > DecodeBits) {
				HuffmanEntry &entry = entries[(uint32_t)(c >> (length - DecodeBits))];
				if(pass == 0) {
					if(entry.length != 0) return huffman_fail("invalid table entry");
					longer++;
				}
				entry.count++;
			} else if(length != 0 && pass == 0) {
				// A 3-bit code 101 fills the 2048 entries from 5 << 11 = 10240 onward.
				uint32_t first = (uint32_t)(c << (DecodeBits - length));
				for(uint32_t j = 0; j < (1u << (DecodeBits - length)); j++) {
					HuffmanEntry &entry = entries[first + j];
					if(entry.length != 0 || entry.count != 0) return huffman_fail("invalid table entry");
					entry.length = length;
					entry.symbol = i;
				}
			}
		}
	}
	Array<uint32_t> symbols(longer);
	// The counts are cleared so they can serve as fill positions. Once filling is done they are
	// back to the same values.
	for(uint32_t i = 0; i < DecodeSize; i++) entries[i].count = 0;
	for(uint32_t i = min; i <= max; i++) {
		uint32_t length = (uint32_t)(codes[i] & 63);
		if(length <= DecodeBits) continue;
		HuffmanEntry &entry = entries[(uint32_t)((codes[i] >> 6) >> (length - DecodeBits))];
		symbols[entry.first + entry.count++] = i;
	}

	// the codes; the largest symbol is the run-length code, repeating the last value by the byte after it
	BitReader in = { ptr, ptr + ((uint64_t)bits + 7) / 8 };
	size_t out = 0;
	auto emit = [&](uint32_t symbol) -> bool {
		if(symbol == max) {
			if(in.count < 8) {
				// the run's byte may lie past the announced bits, never past the data
				if(in.ptr >= end) return huffman_fail("unexpected end of data");
				in.bits = (in.bits << 8) | *in.ptr++;
				in.count += 8;
			}
			uint32_t run = in.take(8);
			if(out + run > count) return huffman_fail("too much data");
			// A repeat needs a previous value. A run byte of 0 adds nothing.
			if(out == 0) return huffman_fail("not enough data");
			uint16_t value = dest[out - 1];
			while(run-- > 0) dest[out++] = value;
			return true;
		}
		if(out >= count) return huffman_fail("too much data");
		dest[out++] = (uint16_t)symbol;
		return true;
	};
	while(in.ptr < in.end) {
		in.bits = (in.bits << 8) | *in.ptr++;
		in.count += 8;
		// Each step looks up the top 14 unread bits. A long code is tried against each candidate
		// in its list, with more bytes read as its length needs.
		while(in.count >= (int32_t)DecodeBits) {
			const HuffmanEntry &entry = entries[(uint32_t)(in.bits >> (in.count - DecodeBits)) & DecodeMask];
			if(entry.length != 0) {
				in.count -= entry.length;
				if(!emit(entry.symbol)) return false;
				continue;
			}
			if(entry.count == 0) return huffman_fail("invalid code");
			uint32_t j = 0;
			for(; j < entry.count; j++) {
				uint32_t symbol = symbols[entry.first + j];
				int32_t length = (int32_t)(codes[symbol] & 63);
				while(in.count < length && in.ptr < in.end) {
					in.bits = (in.bits << 8) | *in.ptr++;
					in.count += 8;
				}
				if(in.count >= length && (codes[symbol] >> 6) == ((in.bits >> (in.count - length)) & ((1ull << length) - 1))) {
					in.count -= length;
					if(!emit(symbol)) return false;
					break;
				}
			}
			if(j == entry.count) return huffman_fail("code not found");
		}
	}
	// the last short codes, after the padding bits of the final byte
	int32_t padding = (int32_t)((8 - bits) & 7);
	in.bits >>= padding;
	in.count -= padding;
	while(in.count > 0) {
		const HuffmanEntry &entry = entries[(uint32_t)(in.bits << (DecodeBits - in.count)) & DecodeMask];
		if(entry.length == 0) return huffman_fail("invalid code");
		in.count -= entry.length;
		if(in.count < 0) return huffman_fail("invalid code");
		if(!emit(entry.symbol)) return false;
	}
	if(out != count) return huffman_fail("not enough data");
	return true;
}

// This is a signed inverse. a = l + ceil(h / 2) and b = a - h, so l = 10 and h = 3 give a = 12 and
// b = 9.
void ImageStreamEXR::wavelet14_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b) {
	int32_t ls = (int16_t)l, hs = (int16_t)h;
	int32_t ai = ls + (hs & 1) + (hs >> 1);
	a = (uint16_t)(int16_t)ai;
	b = (uint16_t)(int16_t)(ai - hs);
}

// Used once values pass 14 bits. Everything wraps modulo 65536, and the difference is stored
// offset by 0x8000.
void ImageStreamEXR::wavelet16_decode(uint16_t l, uint16_t h, uint16_t &a, uint16_t &b) {
	int32_t m = l, d = h;
	int32_t bb = (m - (d >> 1)) & 0xffff;
	int32_t aa = (d + bb - 0x8000) & 0xffff;
	b = (uint16_t)bb;
	a = (uint16_t)aa;
}

// This undoes the Haar transform in place on an nx by ny grid, where x steps ox apart and rows are
// oy apart. It runs from the coarsest level to the finest.
void ImageStreamEXR::wavelet_decode(uint16_t *data, uint32_t nx, uint32_t ox, uint32_t ny, uint32_t oy, uint16_t max) {
	auto decode = (max < (1 << 14)) ? wavelet14_decode : wavelet16_decode;
	uint32_t n = (nx > ny) ? ny : nx;
	uint32_t p = 1;
	while(p <= n) p <<= 1;
	p >>= 1;
	uint32_t p2 = p;
	p >>= 1;
	// indices instead of pointers, so that no position past the block is ever formed
	while(p >= 1) {
		size_t oy1 = (size_t)oy * p, oy2 = (size_t)oy * p2, ox1 = (size_t)ox * p, ox2 = (size_t)ox * p2;
		size_t ey = (size_t)oy * (ny - p2);
		size_t py = 0;
		uint16_t i00, i01, i10, i11;
		for(; py <= ey; py += oy2) {
			size_t px = py, ex = py + (size_t)ox * (nx - p2);
			for(; px <= ex; px += ox2) {
				size_t p01 = px + ox1, p10 = px + oy1, p11 = p10 + ox1;
				decode(data[px], data[p10], i00, i10);
				decode(data[p01], data[p11], i01, i11);
				decode(i00, i01, data[px], data[p01]);
				decode(i10, i11, data[p10], data[p11]);
			}
			// When the width has an odd group at this level, the last column only pairs
			// vertically. The ny & p case below handles a leftover row the same way.
			if(nx & p) {
				size_t p10 = px + oy1;
				decode(data[px], data[p10], i00, data[p10]);
				data[px] = i00;
			}
		}
		if(ny & p) {
			size_t px = py, ex = py + (size_t)ox * (nx - p2);
			for(; px <= ex; px += ox2) {
				size_t p01 = px + ox1;
				decode(data[px], data[p01], i00, data[p01]);
				data[px] = i00;
			}
		}
		p2 = p;
		p >>= 1;
	}
}

} // namespace Velk
