// Zlib blocks with a varint length, and bare zlib streams compressed and inflated through zlib.
#include "core/Stream.h"

#include <zlib.h>

#include "core/Log.h"

namespace Velk {

namespace {

// ZipChunk caps each read from the source in decodeZip and sets the inline size of ZipBuffer;
// ZipOutput caps the inflate output buffer.
constexpr uint32_t ZipChunk = 32768;
constexpr uint32_t ZipOutput = 262144;

using ZipBuffer = ArrayStack<unsigned char, ZipChunk>;

} // namespace

size_t Stream::writeZip(const void *src, size_t size, int level) {
	// compressBound is zlib's worst case, so compress2 always fits into the buffer. Both sizes are
	// checked against MaxLength before they are narrowed to unsigned int.
	uLong bound = compressBound((uLong)size);
	ZipBuffer buffer;
	if(size > MaxLength || bound > MaxLength || !buffer.resize((unsigned int)bound)) {
		Log::printf(Log::Error, "Stream::writeZip(): can't compress stream %d\n", Z_MEM_ERROR);
		return 0;
	}
	uLongf length = bound;
	int code = compress2(buffer.get(), &length, (const Bytef*)src, (uLong)size, level);
	if(code != Z_OK) {
		Log::printf(Log::Error, "Stream::writeZip(): can't compress stream %d\n", code);
		return 0;
	}
	// The length goes first so that readZip can read exactly the compressed bytes back.
	if(!writeu32e((uint32_t)length) || write(buffer.get(), length) != length) {
		Log::print(Log::Error, "Stream::writeZip(): can't write stream\n");
		return 0;
	}
	return size;
}

// dest must take exactly size bytes, and a block that inflates to any other size fails. Returns
// size on success.
size_t Stream::readZip(void *dest, size_t size) {
	bool ok = true;
	uint32_t length = readu32e(&ok);
	ZipBuffer buffer;
	if(!ok || !read_array(buffer, length)) {
		Log::print(Log::Error, "Stream::readZip(): can't read stream\n");
		return 0;
	}
	// done carries the room in and the produced count out.
	uLongf done = (uLongf)size;
	int code = uncompress((Bytef*)dest, &done, buffer.get(), length);
	if(code != Z_OK || done != size) {
		Log::printf(Log::Error, "Stream::readZip(): can't uncompress stream %d\n", (code != Z_OK) ? code : 0);
		return 0;
	}
	return size;
}

size_t Stream::encodeZip(Stream &dest, size_t size, bool *status, int level) {
	// A size of 0 means the rest of this stream from its current position.
	if(size == 0) {
		size_t end = getSize(), offset = tell();
		size = (offset < end) ? end - offset : 0;
		if(size == 0) return 0;
	}
	ZipBuffer src;
	if(size > MaxLength || !src.resize((unsigned int)size) || read(src.get(), size) != size) {
		Log::print(Log::Error, "Stream::encodeZip(): can't read stream\n");
		set_status(status, false);
		return 0;
	}
	uLong bound = compressBound((uLong)size);
	ZipBuffer buffer;
	if(bound > MaxLength || !buffer.resize((unsigned int)bound)) {
		Log::printf(Log::Error, "Stream::encodeZip(): can't compress stream %d\n", Z_MEM_ERROR);
		set_status(status, false);
		return 0;
	}
	uLongf length = bound;
	// The whole input is compressed in one call and written bare, with no length in front, unlike
	// writeZip.
	int code = compress2(buffer.get(), &length, src.get(), (uLong)size, level);
	if(code != Z_OK) {
		Log::printf(Log::Error, "Stream::encodeZip(): can't compress stream %d\n", code);
		set_status(status, false);
		return 0;
	}
	if(dest.write(buffer.get(), length) != length) {
		Log::print(Log::Error, "Stream::encodeZip(): can't write stream\n");
		set_status(status, false);
		return 0;
	}
	return size;
}

// Inflates src chunk by chunk into this stream until zlib reports the stream end. Returns the
// decompressed bytes written, or 0 on failure. windowBits goes straight to inflateInit2.
size_t Stream::decodeZip(Stream &src, size_t size, bool *status, int windowBits) {
	// A size from 1 to ZipChunk is used as the chunk, and the output buffer is eight chunks capped
	// at ZipOutput. Size 1000 gives 1000 and 8000; size 0 gives 32768 and 262144.
	uint32_t chunk = (size >= 1 && size <= ZipChunk) ? (uint32_t)size : ZipChunk;
	uint32_t room = (chunk * 8 < ZipOutput) ? chunk * 8 : ZipOutput;
	ZipBuffer input(chunk);
	ZipBuffer output(room);
	z_stream zs = {};
	// The size checks catch buffers that couldn't be sized.
	if(input.size() != chunk || output.size() != room || inflateInit2(&zs, windowBits) != Z_OK) {
		Log::print(Log::Error, "Stream::decodeZip(): can't init inflate\n");
		set_status(status, false);
		return 0;
	}
	size_t total = 0;
	int code = Z_OK;
	bool failed = false;
	while(!failed && code != Z_STREAM_END) {
		if(!src.isAvailable()) {
			// If the source runs dry before the stream end, the failure is reported below as an
			// inflate error with code 0.
			code = 0;
			break;
		}
		size_t count = src.read(input.get(), chunk);
		if(count == 0) {
			Log::print(Log::Error, "Stream::decodeZip(): can't read stream\n");
			failed = true;
			break;
		}
		zs.next_in = input.get();
		zs.avail_in = (uInt)count;
		// While inflate fills the output completely more may be pending, so it is called again on
		// the same input.
		do {
			zs.next_out = output.get();
			zs.avail_out = room;
			code = inflate(&zs, Z_NO_FLUSH);
			// no progress is possible without more input: an output that filled exactly lands here
			if(code == Z_BUF_ERROR) {
				code = Z_OK;
				break;
			}
			if(code != Z_OK && code != Z_STREAM_END) break;
			size_t produced = room - zs.avail_out;
			if(write(output.get(), produced) != produced) {
				Log::print(Log::Error, "Stream::decodeZip(): can't write stream\n");
				failed = true;
				break;
			}
			total += produced;
		} while(zs.avail_out == 0 && code == Z_OK);
		if(code != Z_OK && code != Z_STREAM_END) break;
	}
	// inflateEnd runs on every path after a successful init.
	inflateEnd(&zs);
	if(failed) {
		set_status(status, false);
		return 0;
	}
	if(code != Z_STREAM_END) {
		Log::printf(Log::Error, "Stream::decodeZip(): can't inflate stream %d\n", code);
		set_status(status, false);
		return 0;
	}
	return total;
}

} // namespace Velk
