// Base64 texts decoded; decoded bytes, and the raw input as bytes, encode and decode back to themselves.
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/Blob.h"

using namespace Velk;

static void round_trip(const unsigned char *bytes, size_t size, uint32_t line) {
	Blob src(bytes, size);
	src.seek(0);
	String text = src.encodeBase64(0, line);
	Blob back;
	if(!back.decodeBase64(text.get()) || back.getSize() != size || (size > 0 && memcmp(back.getData(), bytes, size) != 0)) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	String text((const char*)data, (uint32_t)size);
	Blob decoded;
	if(decoded.decodeBase64(text.get()) && decoded.getSize() > 0) round_trip(decoded.getData(), decoded.getSize(), 76);
	round_trip(data, size, 0xffffffffu);
	return 0;
}
