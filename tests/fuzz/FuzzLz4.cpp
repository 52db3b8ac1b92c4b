// Raw LZ4 blocks decoded through the windowed stream decoder and into a caller's buffer; both must agree.
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/Blob.h"

using namespace Velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	Blob src(data, size);
	Blob out;
	bool status = true;
	out.decodeLz4(src, 0, &status);

	// the same block behind a length prefix, into a buffer just as large as the stream decoder's output
	Blob block;
	block.writeu32e((uint32_t)size);
	block.write(data, size);
	block.seek(0);
	size_t room = status ? out.getSize() : 65536;
	unsigned char *buffer = (unsigned char*)malloc(room + 1);
	size_t done = block.readLz4(buffer, room);
	if(status && size > 0 && (done != room || (room > 0 && memcmp(buffer, out.getData(), room) != 0))) abort();
	free(buffer);
	return 0;
}
