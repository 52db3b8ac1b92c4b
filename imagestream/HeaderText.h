// Lines and tokens of the text headers (Radiance, Netpbm) within a bound on the bytes they may take, so that a
// stream without line ends or separators is refused after a bounded read instead of growing the text with it.
#pragma once

#include <cstdint>

#include "core/String.h"

namespace Velk {

class Stream;

class HeaderText {
public:
	// unbuffered reads take a byte at a time and leave the stream right after what they took, where the data
	// starts; buffered ones read ahead and suit text that runs to the end of what is read
	HeaderText(Stream &stream, uint64_t budget, bool buffered = false);

	// bytes that may still be taken, for a reader that bounds each item rather than the whole text
	void setBudget(uint64_t bytes) { budget = bytes; exhausted = false; }
	// whether a read ended at the bound rather than at a separator or the end of the stream
	bool isExhausted() const { return exhausted; }

	// the next token ended by one blank (space, tab, line feed, carriage return, vertical tab or form feed), which is
	// taken too and nothing after it; blanks before it are skipped; false when the stream ends first
	bool readToken(String &token);
	// whether the last token was ended by a line end (a line feed or a carriage return)
	bool endedLine() const { return end == '\n' || end == '\r'; }
	// the next line without its line end; empty lines are skipped, or with `empty` returned as an empty line
	bool readLine(String &line, bool empty = false);
	// the rest of the current line, its line end (a line feed or a carriage return) included
	bool skipLine();

private:
	bool get(char &c);

	Stream &stream;
	uint64_t budget;
	bool buffered;
	bool exhausted = false;
	char end = 0;
	String buffer;
	uint32_t offset = 0;
};

} // namespace Velk
