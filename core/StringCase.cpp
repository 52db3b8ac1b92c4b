// ASCII case mapping that copies multi-byte UTF-8 sequences unchanged.
#include "core/String.h"

namespace Velk {

namespace {

uint32_t sequence_size(unsigned char lead) {
	if(lead < 0xc0) return 1;
	if(lead < 0xe0) return 2;
	if(lead < 0xf0) return 3;
	if(lead < 0xf8) return 4;
	if(lead < 0xfc) return 5;
	return 6;
}

// copies the text with the letters first to last moved by delta; a sequence cut by the terminator ends the copy
String map_case(const char *data, uint32_t length, char first, char last, int delta) {
	StringStack<64> ret;
	if(!ret.reserve(length)) return String();
	for(uint32_t i = 0; i < length;) {
		uint32_t n = sequence_size((unsigned char)data[i]);
		if(n == 1) {
			char c = data[i];
			if(c >= first && c <= last) c = (char)(c + delta);
			ret.append(&c, 1);
			i++;
			continue;
		}
		for(uint32_t j = 1; j < n; j++) {
			if(data[i + j] == 0) return String(static_cast<String&&>(ret));
		}
		ret.append(data + i, n);
		i += n;
	}
	return String(static_cast<String&&>(ret));
}

} // namespace

String String::lower() const {
	return map_case(data, length, 'A', 'Z', 'a' - 'A');
}

String String::upper() const {
	return map_case(data, length, 'a', 'z', 'A' - 'a');
}

} // namespace Velk
