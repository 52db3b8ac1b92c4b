// Zlib streams inflated, and length-prefixed zlib blocks read into a buffer of a given size.
// Byte 0 picks the window form (zlib, raw, gzip or a small window), bytes 1-2 the block's unpacked size.
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/Blob.h"

using namespace Velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	if(size < 3) return 0;
	static const int windows[] = { 15, -15, 31, 9 };
	int window = windows[data[0] & 3];
	size_t unpacked = (size_t)data[1] | ((size_t)data[2] << 8);
	data += 3;
	size -= 3;

	Blob src(data, size);
	Blob out;
	bool status = true;
	size_t total = out.decodeZip(src, 0, &status, window);
	if(status && total != out.getSize()) abort();
	// what inflated packs and inflates back to the same bytes
	if(status && window == 15 && total > 0) {
		Blob packed, again;
		out.seek(0);
		bool ok = true;
		out.encodeZip(packed, 0, &ok);
		packed.seek(0);
		again.decodeZip(packed, 0, &ok);
		if(!ok || again.getSize() != out.getSize() || memcmp(again.getData(), out.getData(), out.getSize()) != 0) abort();
	}

	Blob block(data, size);
	static unsigned char buffer[65536];
	block.readZip(buffer, unpacked);
	return 0;
}
