// Raw LZ4 block decoding into a caller's buffer or, through a bounded window, into a stream.
#include "core/Stream.h"

#include <cstring>

#include "core/Log.h"

namespace Velk {

namespace {

// Lz4Inline is the inline size of the ArrayStack buffers. Lz4Window is the size at which
// WindowOutput hands bytes to the stream. Lz4History is the tail it keeps for back references, so
// match offsets up to 65536 still resolve after a flush.
constexpr uint32_t Lz4Inline = 32768;
constexpr uint32_t Lz4Window = 262144;
constexpr uint32_t Lz4History = 65536;

using Lz4Buffer = ArrayStack<unsigned char, Lz4Inline>;

// Output into a fixed buffer of known room.
struct BufferOutput {
	unsigned char *dest;
	size_t room;
	size_t pos = 0;
	bool literals(const unsigned char *src, size_t count) {
		// The test is written as room - pos so that pos + count can't wrap around, and pos never
		// passes room.
		if(count > room - pos) return false;
		memcpy(dest + pos, src, count);
		pos += count;
		return true;
	}
	bool match(size_t offset, size_t length) {
		// The offset must point into bytes already written. The copy goes byte by byte so that an
		// overlapping match repeats a pattern: with "ab" written, offset 2 and length 5 add
		// "ababa".
		if(offset == 0 || offset > pos || length > room - pos) return false;
		for(size_t i = 0; i < length; i++, pos++) dest[pos] = dest[pos - offset];
		return true;
	}
};

// Output into a window that keeps 64 KiB of history and hands older bytes to the stream.
struct WindowOutput {
	explicit WindowOutput(Stream &s) : stream(s) {}
	Stream &stream;
	Lz4Buffer window;
	bool write_failed = false;
	// Once the window passes limit, everything but the last Lz4History bytes goes to the stream
	// and that tail slides to the front. Later matches can still reach it: 300000 bytes held means
	// 234464 are written and 65536 are kept.
	bool flush(size_t limit) {
		if(window.size() <= limit) return true;
		size_t count = window.size() - Lz4History;
		if(stream.write(window.get(), count) != count) {
			write_failed = true;
			return false;
		}
		memmove(window.get(), window.get() + count, Lz4History);
		window.setSize(Lz4History);
		return true;
	}
	// Writes whatever the window still holds; it runs once, after the last sequence has decoded.
	bool finish() {
		size_t count = window.size();
		if(stream.write(window.get(), count) != count) {
			write_failed = true;
			return false;
		}
		window.setSize(0);
		return true;
	}
	// Literals go in at most Lz4Window at a time, each piece followed by a flush, so the window
	// never holds more than twice Lz4Window.
	bool literals(const unsigned char *src, size_t count) {
		while(count > 0) {
			size_t step = (count < Lz4Window) ? count : Lz4Window;
			if(!window.append(src, (unsigned int)step)) return false;
			if(!flush(Lz4Window)) return false;
			src += step;
			count -= step;
		}
		return true;
	}
	bool match(size_t offset, size_t length) {
		if(offset == 0 || offset > window.size()) return false;
		// long matches go out in pieces so that memory stays bounded
		while(length > 0) {
			size_t step = (length < Lz4History) ? length : Lz4History;
			// The pointer is fetched after the resize so that it reflects the grown buffer; the
			// copy must also go byte by byte so that overlaps repeat.
			unsigned int pos = window.size();
			if(!window.resize(pos + (unsigned int)step, true)) return false;
			unsigned char *data = window.get();
			for(size_t i = 0; i < step; i++) data[pos + i] = data[pos + i - offset];
			if(!flush(Lz4Window)) return false;
			length -= step;
		}
		return true;
	}
};

// Extends an LZ4 length by adding each byte, where a 255 means another byte follows. Starting from
// 15, the bytes 255 and 10 give 280. It stops quietly at the end of the input.
size_t read_count(const unsigned char *&src, const unsigned char *end, size_t count) {
	while(src < end) {
		unsigned char byte = *src++;
		count += byte;
		if(byte != 255) break;
	}
	return count;
}

template <class Output>
bool decode_block(const unsigned char *src, size_t size, Output &out) {
	const unsigned char *end = src + size;
	while(src < end) {
		unsigned char token = *src++;
		size_t literals = token >> 4;
		if(literals == 15) literals = read_count(src, end, literals);
		if(literals > (size_t)(end - src)) return false;
		if(!out.literals(src, literals)) return false;
		src += literals;
		// the last sequence carries literals only
		if(end - src <= 2) break;
		size_t offset = (size_t)src[0] | ((size_t)src[1] << 8);
		src += 2;
		// A match is at least 4 bytes, so a low nibble of 0 copies 4. A nibble of 15 reads more
		// bytes: 15 followed by the byte 20 gives 39.
		size_t length = (token & 15) + 4;
		if((token & 15) == 15) length = read_count(src, end, length);
		if(!out.match(offset, length)) return false;
	}
	return true;
}

} // namespace

// Always logs an error and returns 0 with nothing written.
size_t Stream::writeLz4(const void *src, size_t size, int level) {
	Log::print(Log::Error, "Stream::writeLz4(): lz4 is not available\n");
	return 0;
}

size_t Stream::encodeLz4(Stream &dest, size_t size, bool *status, int level) {
	Log::print(Log::Error, "Stream::encodeLz4(): lz4 is not available\n");
	set_status(status, false);
	return 0;
}

// The block is a u32 length followed by that many compressed bytes, read in full. Decoding fails
// if the output would pass size. Returns the bytes produced, or 0 on an error or an empty block.
size_t Stream::readLz4(void *dest, size_t size) {
	bool ok = true;
	uint32_t length = readu32e(&ok);
	Lz4Buffer buffer;
	if(!ok || !read_array(buffer, length)) {
		Log::print(Log::Error, "Stream::readLz4(): can't read stream\n");
		return 0;
	}
	if(length == 0) return 0;
	BufferOutput out { (unsigned char*)dest, size };
	if(!decode_block(buffer.get(), length, out)) {
		Log::print(Log::Error, "Stream::readLz4(): can't decompress stream\n");
		return 0;
	}
	return out.pos;
}

// A size of 0 means the rest of src from its current position. The whole input is read into memory
// and decoded through the window into this stream. Returns the compressed bytes consumed, not the
// bytes produced.
size_t Stream::decodeLz4(Stream &src, size_t size, bool *status) {
	if(size == 0) {
		size_t end = src.getSize(), offset = src.tell();
		size = (offset < end) ? end - offset : 0;
		if(size == 0) return 0;
	}
	Lz4Buffer input;
	if(size > MaxLength || !input.resize((unsigned int)size) || src.read(input.get(), size) != size) {
		Log::print(Log::Error, "Stream::decodeLz4(): can't read stream\n");
		set_status(status, false);
		return 0;
	}
	WindowOutput out(*this);
	bool ok = decode_block(input.get(), size, out);
	// finish runs only after a clean decode, and write_failed tells a stream failure apart from
	// bad data in the log.
	if(ok) ok = out.finish();
	if(!ok) {
		if(out.write_failed) Log::print(Log::Error, "Stream::decodeLz4(): can't write stream\n");
		else Log::print(Log::Error, "Stream::decodeLz4(): can't decompress stream\n");
		set_status(status, false);
		return 0;
	}
	return size;
}

} // namespace Velk
