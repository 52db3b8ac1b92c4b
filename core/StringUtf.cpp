// Conversion between UTF-8 text and 16- or 32-bit code units.
#include "core/String.h"

namespace Velk {

namespace {

// bytes of the sequence a lead byte starts; a stray continuation byte stands for itself
uint32_t sequence_size(unsigned char lead) {
	if(lead < 0xc0) return 1;
	if(lead < 0xe0) return 2;
	if(lead < 0xf0) return 3;
	if(lead < 0xf8) return 4;
	if(lead < 0xfc) return 5;
	return 6;
}

// appends each unit until a zero unit or until len units were taken
template <class Type>
void append_units(String &dest, const Type *str, uint32_t len) {
	if(str == nullptr) return;
	for(uint32_t i = 0; i < len && str[i] != 0; i++) {
		String::fromUtf32(dest, (uint32_t)str[i]);
	}
}

// decodes the text into units; code points of 0x10000 and above are kept only when wide is set
template <class Type>
uint32_t decode_units(const char *data, uint32_t length, Type *dest, uint32_t size, bool wide) {
	if(size == 0) return 0;
	uint32_t count = 1;
	for(uint32_t position = 0; position < length && count < size;) {
		uint32_t code = 0;
		uint32_t n = String::toUtf32(data + position, code);
		if(n == 0) break;
		position += n;
		if(wide || code < 0x10000) dest[count++ - 1] = (Type)code;
	}
	dest[count - 1] = 0;
	return count;
}

} // namespace

uint32_t String::fromUtf32(String &dest, uint32_t code) {
	static const unsigned char leads[7] = { 0x00, 0x00, 0xc0, 0xe0, 0xf0, 0xf8, 0xfc };
	uint32_t n = 6;
	if(code < 0x80) n = 1;
	else if(code < 0x800) n = 2;
	else if(code < 0x10000) n = 3;
	else if(code < 0x200000) n = 4;
	else if(code < 0x4000000) n = 5;
	if(n == 1) {
		dest.append((char)code);
		return 1;
	}
	char buffer[6];
	for(uint32_t i = n - 1; i > 0; i--) {
		buffer[i] = (char)(0x80 | (code & 0x3f));
		code >>= 6;
	}
	// the lead keeps the bits its class has room for, which drops bit 31 of a six-byte code
	buffer[0] = (char)(leads[n] | (code & (0x7fu >> n)));
	dest.append(buffer, n);
	return n;
}

uint32_t String::toUtf32(const char *str, uint32_t &code) {
	const unsigned char *s = (const unsigned char*)str;
	uint32_t n = sequence_size(s[0]);
	if(n == 1) {
		code = s[0];
		return 1;
	}
	uint32_t ret = s[0] & (0x7fu >> n);
	for(uint32_t i = 1; i < n; i++) {
		if(s[i] == 0) return 0;
		ret = (ret << 6) | (s[i] & 0x3fu);
	}
	code = ret;
	return n;
}

uint32_t String::toUtf16(wchar_t *dest, uint32_t size) const {
	return decode_units(data, length, dest, size, false);
}

uint32_t String::toUtf32(uint32_t *dest, uint32_t size) const {
	return decode_units(data, length, dest, size, true);
}

String String::fromUtf16(const wchar_t *str, uint32_t len) {
	StringStack<64> ret;
	if(len != ~0u) ret.reserve(len);
	append_units(ret, str, len);
	return String(static_cast<String&&>(ret));
}

String String::fromUtf32(const uint32_t *str, uint32_t len) {
	StringStack<64> ret;
	if(len != ~0u) ret.reserve(len);
	append_units(ret, str, len);
	return String(static_cast<String&&>(ret));
}

bool String::copy(const wchar_t *str, uint32_t len) {
	clear();
	append_units(*this, str, len);
	return true;
}

bool String::copy(const uint32_t *str, uint32_t len) {
	clear();
	append_units(*this, str, len);
	return true;
}

} // namespace Velk
