// Splitting a text at delimiter characters.
#include "core/StringArray.h"

#include <new>

namespace Velk {

// Delegates to copy, which returns early when the source is this same array, so self-assignment
// keeps the pieces intact.
StringArray &StringArray::operator=(const StringArray &array) {
	copy(array);
	return *this;
}

// Frees the current storage and takes over the source's buffer and pieces. The source is left with
// null pointers and zero counts, so its destructor frees nothing.
StringArray &StringArray::operator=(StringArray &&array) {
	if(&array != this) {
		clear();
		copy(static_cast<StringArray&&>(array));
	}
	return *this;
}

void StringArray::clear() {
	delete[] pieces;
	delete[] buffer;
	buffer_size = 0;
	count = 0;
	buffer = nullptr;
	pieces = nullptr;
}

void StringArray::copy(const StringArray &array) {
	if(&array == this) return;
	clear();
	if(array.buffer == nullptr) return;
	buffer = new(std::nothrow) char[array.buffer_size];
	pieces = (array.count != 0) ? new(std::nothrow) String[array.count] : nullptr;
	if(buffer == nullptr || (array.count != 0 && pieces == nullptr)) {
		clear();
		return;
	}
	memcpy(buffer, array.buffer, array.buffer_size);
	buffer_size = array.buffer_size;
	count = array.count;
	for(uint32_t i = 0; i < count; i++) {
		const String &piece = array.pieces[i];
		// The source pieces point into the source buffer, so each one is rebuilt at the same
		// offset in the new buffer. For example, a piece at source offset 4 becomes buffer + 4
		// here. If either allocation above fails, the array ends up empty rather than half filled.
		pieces[i].init(buffer + (piece.get() - array.buffer), piece.size(), piece.size());
	}
}

void StringArray::copy(StringArray &&array) {
	if(&array == this) return;
	clear();
	buffer_size = array.buffer_size;
	count = array.count;
	buffer = array.buffer;
	pieces = array.pieces;
	array.buffer_size = 0;
	array.count = 0;
	array.buffer = nullptr;
	array.pieces = nullptr;
}

// Must run on a cleared array, because buffer is assigned without freeing. Zero bytes already in
// the text also separate pieces. Example: "a,,b," split at "," becomes "a\0\0b\0" with two runs,
// so the pieces are "a" and "b" and no empty pieces are produced.
uint32_t StringArray::split_bytes(const char *str, uint64_t len, const char *delimiters) {
	// the buffer size must fit its 32-bit field
	if(len >= 0xffffffffu) return 0;
	buffer = new(std::nothrow) char[len + 1];
	if(buffer == nullptr) return 0;
	buffer_size = (uint32_t)len + 1;
	memcpy(buffer, str, len);
	buffer[len] = 0;
	uint32_t runs = 0;
	bool in_run = false;
	for(uint64_t i = 0; i < len; i++) {
		if(buffer[i] != 0 && delimiters != nullptr && strchr(delimiters, buffer[i]) != nullptr) buffer[i] = 0;
		if(buffer[i] != 0 && !in_run) runs++;
		in_run = (buffer[i] != 0);
	}
	// When the text holds only delimiters, the buffer stays allocated with count 0 and pieces
	// null.
	if(runs == 0) return 0;
	pieces = new(std::nothrow) String[runs];
	if(pieces == nullptr) {
		clear();
		return 0;
	}
	count = runs;
	uint32_t index = 0;
	// This second pass jumps to each run start. strlen stops at a zero written by the first pass
	// or at the terminator at buffer[len].
	for(uint32_t i = 0; i < buffer_size - 1;) {
		if(buffer[i] == 0) {
			i++;
			continue;
		}
		uint32_t n = (uint32_t)strlen(buffer + i);
		pieces[index++].init(buffer + i, n, n);
		i += n;
	}
	return count;
}

uint32_t StringArray::split(const char *str, const char *delimiters, uint32_t len) {
	clear();
	if(str == nullptr) return 0;
	// A len of ~0u means strlen measures the text. Any other len copies exactly that many bytes.
	return split_bytes(str, (len == ~0u) ? (uint64_t)strlen(str) : len, delimiters);
}

uint32_t StringArray::split(const String &str, const char *delimiters, uint32_t len) {
	clear();
	return split_bytes(str.get(), (len == ~0u) ? str.size() : len, delimiters);
}

uint32_t StringArray::split(const String &str, const String &delimiters, uint32_t len) {
	return split(str, delimiters.get(), len);
}

StringArray String::split(const char *delimiters, uint32_t len) const {
	return StringArray(*this, delimiters, len);
}

StringArray String::split(const String &delimiters, uint32_t len) const {
	return StringArray(*this, delimiters, len);
}

} // namespace Velk
