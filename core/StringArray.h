// Private copy of a text cut at delimiter characters, with one borrowed String per non-empty piece.
#pragma once

#include "core/String.h"

namespace Velk {

class StringArray {
public:
	StringArray() : buffer_size(0), count(0), buffer(nullptr), pieces(nullptr) { }
	StringArray(const char *str, const char *delimiters, uint32_t len = ~0u) : StringArray() { split(str, delimiters, len); }
	StringArray(const String &str, const char *delimiters, uint32_t len = ~0u) : StringArray() { split(str, delimiters, len); }
	StringArray(const String &str, const String &delimiters, uint32_t len = ~0u) : StringArray() { split(str, delimiters, len); }
	StringArray(const StringArray &array) : StringArray() { copy(array); }
	StringArray(StringArray &&array) : StringArray() { copy(static_cast<StringArray&&>(array)); }
	~StringArray() { clear(); }

	StringArray &operator=(const StringArray &array);
	StringArray &operator=(StringArray &&array);

	// the number of pieces; 0 when the text is null or can't be held
	uint32_t split(const char *str, const char *delimiters, uint32_t len = ~0u);
	uint32_t split(const String &str, const char *delimiters, uint32_t len = ~0u);
	uint32_t split(const String &str, const String &delimiters, uint32_t len = ~0u);

	void copy(const StringArray &array);
	void copy(StringArray &&array);
	void clear();

	uint32_t size() const { return count; }
	bool empty() const { return count == 0; }
	// pieces are read-only views into the private buffer
	const String &operator[](uint32_t index) const { return pieces[index]; }
	const String &get(uint32_t index) const { return pieces[index]; }

private:
	uint32_t split_bytes(const char *str, uint64_t len, const char *delimiters);

	uint32_t buffer_size;	// text length + 1
	uint32_t count;			// number of pieces
	char *buffer;			// the text with every delimiter turned into a zero byte
	String *pieces;			// piece i borrows the i-th run of the buffer
};

} // namespace Velk
