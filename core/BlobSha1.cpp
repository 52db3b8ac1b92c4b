// SHA-1 of blob bytes, as five state words or as 40 hexadecimal digits.
#include "core/Blob.h"

#include <cstring>

namespace Velk {

namespace {

// Called only with 1, 5 and 30, so both shifts stay below 32.
inline uint32_t rotate(uint32_t value, uint32_t bits) {
	return (value << bits) | (value >> (32 - bits));
}

// Turns the 16 big-endian words of one 64-byte block into 80, runs four groups of 20 rounds with
// their own function and constant, and adds the result into hash.
void process_block(uint32_t hash[5], const unsigned char block[64]) {
	uint32_t w[80];
	for(uint32_t i = 0; i < 16; i++) {
		w[i] = ((uint32_t)block[i * 4] << 24) | ((uint32_t)block[i * 4 + 1] << 16) | ((uint32_t)block[i * 4 + 2] << 8) | block[i * 4 + 3];
	}
	for(uint32_t i = 16; i < 80; i++) w[i] = rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
	uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
	for(uint32_t i = 0; i < 80; i++) {
		uint32_t f, k;
		if(i < 20) f = (b & c) | (~b & d), k = 0x5a827999;
		else if(i < 40) f = b ^ c ^ d, k = 0x6ed9eba1;
		else if(i < 60) f = (b & c) | (b & d) | (c & d), k = 0x8f1bbcdc;
		else f = b ^ c ^ d, k = 0xca62c1d6;
		uint32_t t = rotate(a, 5) + f + e + k + w[i];
		e = d;
		d = c;
		c = rotate(b, 30);
		b = a;
		a = t;
	}
	hash[0] += a;
	hash[1] += b;
	hash[2] += c;
	hash[3] += d;
	hash[4] += e;
}

void compute_sha1(uint32_t hash[5], const unsigned char *data, size_t size) {
	hash[0] = 0x67452301;
	hash[1] = 0xefcdab89;
	hash[2] = 0x98badcfe;
	hash[3] = 0x10325476;
	hash[4] = 0xc3d2e1f0;
	// The bit count is taken before the loop uses up size.
	uint64_t bits = (uint64_t)size * 8;
	for(; size >= 64; size -= 64, data += 64) process_block(hash, data);
	// the tail, the 0x80 marker and the big-endian bit count fill one or two blocks
	unsigned char tail[128] = {};
	if(size != 0) memcpy(tail, data, size);
	tail[size] = 0x80;
	// A tail of 55 bytes puts 0x80 at 55 and the count at 56 to 63 in one block. A tail of 56
	// needs a second block, and an empty tail gives the block 0x80 followed by zeros.
	size_t end = (size < 56) ? 64 : 128;
	for(uint32_t i = 0; i < 8; i++) tail[end - 1 - i] = (unsigned char)(bits >> (i * 8));
	process_block(hash, tail);
	if(end == 128) process_block(hash, tail + 64);
}

String to_text(const uint32_t hash[5]) {
	static const char digits[] = "0123456789abcdef";
	char text[40];
	// Digit i is a nibble of word i/8, most significant first, so 0x67452301 gives "67452301".
	for(uint32_t i = 0; i < 40; i++) text[i] = digits[(hash[i / 8] >> (28 - (i % 8) * 4)) & 15];
	return String(text, 40);
}

} // namespace

void Blob::getSHA1(uint32_t hash[5], size_t size) {
	size_t left = getSize() - tell();
	if(size == 0 || size > left) size = left;
	// Hashes straight from the blob's memory; seekCur then moves the cursor past the hashed bytes.
	compute_sha1(hash, getData() + tell(), size);
	seekCur((ssize_t)size);
}

String Blob::getSHA1(size_t size) {
	uint32_t hash[5];
	getSHA1(hash, size);
	return to_text(hash);
}

String Blob::getSHA1(const String &text) {
	return getSHA1(text.get(), text.size());
}

String Blob::getSHA1(const void *data, size_t size) {
	uint32_t hash[5];
	compute_sha1(hash, (const unsigned char*)data, size);
	return to_text(hash);
}

} // namespace Velk
