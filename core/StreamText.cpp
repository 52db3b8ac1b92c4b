// Whitespace tokens and text lines, read byte by byte or through a caller-kept read-ahead buffer.
#include "core/Stream.h"

namespace Velk {

namespace {

constexpr uint32_t LineBuffer = 4096;

bool is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Next byte of the caller's buffer, refilled from the stream when used up; false at the end of the stream.
bool next_byte(Stream &stream, String &buffer, uint32_t &offset, char &c) {
	if(offset >= buffer.size()) {
		if(!buffer.resize(LineBuffer, 0, false, true)) return false;
		size_t size = stream.read(buffer.get(), LineBuffer);
		buffer.resize((uint32_t)size);
		offset = 0;
		if(size == 0) return false;
	}
	c = buffer[offset++];
	return true;
}

// The byte source of the token and line rules: the stream itself, or the caller's buffer over it.
struct Bytes {
	Stream &stream;
	String *buffer;
	uint32_t *offset;
	bool get(char &c) {
		if(buffer == nullptr) return stream.read(&c, 1) == 1;
		return next_byte(stream, *buffer, *offset, c);
	}
	bool available() const {
		if(buffer != nullptr && *offset < buffer->size()) return true;
		return stream.isAvailable();
	}
};

bool read_token(Bytes bytes, String &token, bool clear) {
	if(clear) token.clear();
	char c = 0;
	while(true) {
		if(!bytes.get(c)) return !token.empty();
		if(!is_blank(c)) break;
	}
	token.append(&c, 1);
	while(bytes.get(c)) {
		if(c == '\r') continue;
		if(c == ' ' || c == '\t' || c == '\n') break;
		token.append(&c, 1);
	}
	return !token.empty();
}

bool read_line(Bytes bytes, String &line, bool empty, bool clear) {
	if(clear) line.clear();
	char c = 0;
	while(true) {
		if(!bytes.get(c)) return !line.empty();
		if(c == '\r') continue;
		if(c != '\n') break;
		if(empty) return bytes.available();
	}
	line.append(&c, 1);
	while(bytes.get(c)) {
		if(c == '\r') continue;
		if(c == '\n') break;
		line.append(&c, 1);
	}
	return !line.empty();
}

} // namespace

bool Stream::readToken(String &token, bool clear) {
	return read_token(Bytes { *this, nullptr, nullptr }, token, clear);
}

bool Stream::readLine(String &line, bool empty, bool clear) {
	return read_line(Bytes { *this, nullptr, nullptr }, line, empty, clear);
}

bool Stream::readToken(String &token, String &buffer, uint32_t &offset, bool clear) {
	return read_token(Bytes { *this, &buffer, &offset }, token, clear);
}

bool Stream::readLine(String &line, String &buffer, uint32_t &offset, bool empty, bool clear) {
	return read_line(Bytes { *this, &buffer, &offset }, line, empty, clear);
}

} // namespace Velk
