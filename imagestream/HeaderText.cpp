// Bounded lines and tokens of the text headers.
#include "imagestream/HeaderText.h"

#include "core/Stream.h"

namespace Velk {

static constexpr uint32_t ReadAhead = 4096;

// the blanks of Netpbm text: one of them ends a raw header, and the data follows right after it
static bool is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

HeaderText::HeaderText(Stream &stream, uint64_t budget, bool buffered) : stream(stream), budget(budget), buffered(buffered) {
}

// Each byte taken spends one unit of budget; at zero the read stops with exhausted set, which is
// how callers tell the bound from the end of the stream. Buffered reads refill ReadAhead bytes
// when the buffer runs out and shrink it to what arrived.
bool HeaderText::get(char &c) {
	if(budget == 0) {
		exhausted = true;
		return false;
	}
	if(!buffered) {
		if(stream.read(&c, 1) != 1) return false;
	} else {
		if(offset >= buffer.size()) {
			if(!buffer.resize(ReadAhead, 0, false, true)) return false;
			size_t size = stream.read(buffer.get(), ReadAhead);
			buffer.resize((uint32_t)size);
			offset = 0;
			if(size == 0) return false;
		}
		c = buffer[offset++];
	}
	budget--;
	return true;
}

bool HeaderText::readToken(String &token) {
	token.clear();
	end = 0;
	char c = 0;
	do {
		if(!get(c)) return false;
	} while(is_blank(c));
	token.append(c);
	while(get(c)) {
		if(is_blank(c)) {
			end = c;
			break;
		}
		token.append(c);
	}
	// A token cut short by the stream's end still returns true, with end left 0 so endedLine() is
	// false.
	return !exhausted;
}

bool HeaderText::readLine(String &line, bool empty) {
	line.clear();
	char c = 0;
	while(true) {
		if(!get(c)) return false;
		if(c == '\r') continue;
		if(c != '\n') break;
		if(empty) return true;
	}
	line.append(c);
	while(get(c)) {
		if(c == '\r') continue;
		if(c == '\n') break;
		line.append(c);
	}
	return !exhausted;
}

bool HeaderText::skipLine() {
	char c = 0;
	while(get(c)) {
		// A carriage return followed by a line feed stops at the carriage return, leaving the line
		// feed as the first byte of the next read.
		if(c == '\n' || c == '\r') return true;
	}
	return !exhausted;
}

} // namespace Velk
