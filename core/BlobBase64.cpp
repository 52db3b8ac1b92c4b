// Base64 text of blob bytes and back.
#include "core/Blob.h"

namespace Velk {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Bytes collected before a write. One group adds at most three bytes, so decodeBase64 flushes once
// the count passes DecodeBuffer - 3.
constexpr uint32_t DecodeBuffer = 32768;

struct DecodeTable {
	unsigned char values[256] = {};
	constexpr DecodeTable() {
		// Each alphabet character maps to its 6-bit value and '=' maps to 255. Any other byte
		// keeps 0, the value of 'A'.
		for(uint32_t i = 0; i < 64; i++) values[(unsigned char)alphabet[i]] = (unsigned char)i;
		values[(unsigned char)'='] = 255;
	}
};

constexpr DecodeTable table;

bool is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Next character of a group after blanks; zero at the end of the text.
char next_char(const char *&text) {
	while(is_blank(*text)) text++;
	char c = *text;
	if(c != 0) text++;
	return c;
}

} // namespace

String Blob::encodeBase64(size_t size, uint32_t line) {
	// A size of 0, or one past the remaining bytes, takes everything from the cursor to the end.
	// Each read moves the cursor on.
	size_t left = getSize() - tell();
	if(size == 0 || size > left) size = left;
	String ret;
	unsigned char bytes[3];
	uint32_t column = 0;
	char group[4];
	for(; size >= 3; size -= 3) {
		read(bytes, 3);
		// For the bytes 0x4D 0x61 0x6E the indices are 19, 22, 5 and 46, which gives "TWFu".
		group[0] = alphabet[bytes[0] >> 2];
		group[1] = alphabet[((bytes[0] & 3) << 4) | (bytes[1] >> 4)];
		group[2] = alphabet[((bytes[1] & 15) << 2) | (bytes[2] >> 6)];
		group[3] = alphabet[bytes[2] & 63];
		ret.append(group, 4);
		column += 4;
		// A newline follows a group once the column passes line, except after the last full group.
		// The default line never breaks.
		if(column > line && size != 3) {
			ret.append('\n');
			column = 0;
		}
	}
	if(size != 0) {
		// Zeroing bytes[1] makes a one-byte tail use only the low bits of bytes[0]. For example,
		// 0x4D gives indices 19 and 16, so "TQ==".
		bytes[1] = 0;
		read(bytes, size);
		group[0] = alphabet[bytes[0] >> 2];
		group[1] = alphabet[((bytes[0] & 3) << 4) | (bytes[1] >> 4)];
		group[2] = (size == 2) ? alphabet[(bytes[1] & 15) << 2] : '=';
		group[3] = '=';
		ret.append(group, 4);
	}
	return ret;
}

bool Blob::decodeBase64(const char *text) {
	if(text == nullptr) return true;
	unsigned char buffer[DecodeBuffer];
	uint32_t count = 0;
	// Decoding stops at the end of the text or at a '=' where a group would start.
	while(*text != 0 && *text != '=') {
		char c0 = next_char(text);
		// Text ending inside a group fails. Earlier flushed bytes stay written.
		if(c0 == 0) return false;
		char c1 = next_char(text);
		if(c1 == 0) return false;
		uint32_t v0 = table.values[(unsigned char)c0];
		uint32_t v1 = table.values[(unsigned char)c1];
		buffer[count++] = (unsigned char)((v0 << 2) | (v1 >> 4));
		char c2 = next_char(text);
		if(c2 == 0) return false;
		// A '=' in third place ends the group after one byte; a '=' in fourth place ends it after
		// two.
		if(c2 != '=') {
			uint32_t v2 = table.values[(unsigned char)c2];
			char c3 = next_char(text);
			if(c3 == 0) return false;
			buffer[count++] = (unsigned char)((v1 << 4) | (v2 >> 2));
			if(c3 != '=') buffer[count++] = (unsigned char)((v2 << 6) | table.values[(unsigned char)c3]);
			while(is_blank(*text)) text++;
		}
		if(count > DecodeBuffer - 3) {
			if(write(buffer, count) != count) return false;
			count = 0;
		}
	}
	return count == 0 || write(buffer, count) == count;
}

} // namespace Velk
