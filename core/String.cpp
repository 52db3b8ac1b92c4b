// String storage, editing, searching and comparison.
#include "core/String.h"

#include <new>

namespace Velk {

// Zeroed, so a string on null_data reads as empty and terminated.
char String::null_data[8] = {};
const String String::null;

namespace {

// capacity for a needed length by the growth rule; 0 when the length can't be held
uint32_t grow_capacity(uint64_t n) {
	if(n > String::MaxCapacity) return 0;
	// The growth rule is 1.5 times with a floor of 64: n = 10 gives 32, below 128, so 64; n = 100
	// gives 302 / 2 = 151.
	uint64_t size = 3 * n + 2;
	if(size < 128) return 64;
	size /= 2;
	return (size >= 0x7fffffffu) ? String::MaxCapacity : (uint32_t)size;
}

// exact capacity of resize and insert: at least 64, at most MaxCapacity; 0 when the length can't be held
uint32_t exact_capacity(uint64_t n, bool reserve) {
	if(n > String::MaxCapacity) return 0;
	if(reserve) return grow_capacity(n);
	// Without reserve the capacity is exactly the length, but never below 64.
	return (n < 64) ? 64 : (uint32_t)n;
}

char *allocate(uint32_t capacity) {
	// The extra byte holds the terminator. With nothrow, a failed allocation yields null and
	// callers return false.
	return new(std::nothrow) char[(size_t)capacity + 1];
}

// length of a text argument: ~0 means up to the terminator
uint64_t text_length(const char *str, uint32_t len) {
	return (len == ~0u) ? (uint64_t)strlen(str) : len;
}

bool in_buffer(const char *str, const char *data, uint32_t size) {
	// The test includes data + size, the terminator slot.
	return str >= data && str <= data + size;
}

// signed 8-bit byte order in which a string orders before the texts it is a prefix of
int order(const char *s0, const char *s1) {
	// Null counts as the empty string. The signed compare puts bytes 0x80 and above before ASCII,
	// and "ab" orders before "abc".
	if(s0 == nullptr) s0 = "";
	if(s1 == nullptr) s1 = "";
	while(*s0 != 0 && *s0 == *s1) {
		s0++;
		s1++;
	}
	if(*s0 == *s1) return 0;
	if(*s0 == 0) return -1;
	if(*s1 == 0) return 1;
	return ((signed char)*s0 < (signed char)*s1) ? -1 : 1;
}

} // namespace

/*
 * construction and assignment
 */
String::String(uint32_t count, char c) : String() {
	// Delegating to String() first points data at null_data, so resize and copy start from an
	// empty string.
	resize(count, c);
}

String::String(const char *str, uint32_t len) : String() {
	copy(str, len);
}

String::String(const wchar_t *str, uint32_t len) : String() {
	copy(str, len);
}

String::String(const uint32_t *str, uint32_t len) : String() {
	copy(str, len);
}

String::String(const String &str) : String() {
	copy(str);
}

String::String(String &&str) : String() {
	move(str);
}

String &String::operator=(const char *str) {
	// Comparing pointers skips copying a string onto itself.
	if(str != data) copy(str);
	return *this;
}

String &String::operator=(const String &str) {
	if(str.data != data) copy(str);
	return *this;
}

String &String::operator=(String &&str) {
	move(str);
	return *this;
}

/*
 * storage
 */
void String::free_buffer() {
	// Borrowed buffers and null_data are never deleted.
	if(capacity & OwnedBit) delete[] data;
}

void String::set_buffer(char *buffer, uint32_t new_capacity) {
	free_buffer();
	// A buffer set here is always owned.
	capacity = new_capacity | OwnedBit;
	data = buffer;
}

bool String::reserve(uint32_t n, bool discard) {
	if(n <= getCapacity()) return true;
	uint32_t new_capacity = grow_capacity(n);
	if(new_capacity == 0) return false;
	char *buffer = allocate(new_capacity);
	if(buffer == nullptr) return false;
	// With discard the old text isn't copied and only the terminator slot is written.
	if(discard) buffer[length] = 0;
	else memcpy(buffer, data, (size_t)length + 1);
	set_buffer(buffer, new_capacity);
	return true;
}

bool String::resize(uint32_t n, char c, bool reserve, bool discard) {
	if(n > getCapacity()) {
		uint32_t new_capacity = exact_capacity(n, reserve);
		if(new_capacity == 0) return false;
		char *buffer = allocate(new_capacity);
		if(buffer == nullptr) return false;
		if(!discard) memcpy(buffer, data, length);
		set_buffer(buffer, new_capacity);
	}
	if(n > length) memset(data + length, c, n - length);
	length = n;
	// Resizing a string on null_data to 0 leaves the shared buffer unwritten.
	if(data != null_data) data[n] = 0;
	return true;
}

void String::init(char *buffer, uint32_t new_capacity, uint32_t new_length) {
	free_buffer();
	if(buffer != nullptr && new_capacity != 0) {
		// Masking clears the owned bit, so the buffer is borrowed: release won't delete it and the
		// caller keeps it alive. data[new_length] is written, so the buffer needs room past the
		// length.
		capacity = new_capacity & CapacityMask;
		length = new_length;
		data = buffer;
		data[length] = 0;
	} else {
		capacity = 0;
		length = 0;
		data = null_data;
	}
}

void String::init(const String &str) {
	if(&str == this) return;
	// Borrows str's buffer with its length as capacity, without copying, so str must outlive this
	// string.
	init(str.data, str.length, str.length);
}

void String::release() {
	// An owned buffer is freed, while a borrowed one is kept and only emptied.
	if(capacity & OwnedBit) {
		delete[] data;
		capacity = 0;
		data = null_data;
	} else if(data != null_data) {
		data[0] = 0;
	}
	length = 0;
}

void String::clear() {
	length = 0;
	if(data != null_data) data[0] = 0;
}

void String::shrink() {
	// Only owned buffers shrink, to exactly the length plus the terminator.
	if(!(capacity & OwnedBit) || getCapacity() == length) return;
	if(length == 0) {
		release();
		return;
	}
	char *buffer = allocate(length);
	if(buffer == nullptr) return;
	memcpy(buffer, data, (size_t)length + 1);
	set_buffer(buffer, length);
}

void String::swap(String &str) {
	// All three words are swapped, owned bit included, so ownership travels with each buffer.
	uint32_t c = capacity, l = length;
	char *d = data;
	capacity = str.capacity;
	length = str.length;
	data = str.data;
	str.capacity = c;
	str.length = l;
	str.data = d;
}

/*
 * contents
 */
bool String::copy_bytes(const char *str, uint64_t len) {
	// Length 0 keeps the buffer.
	if(len == 0) {
		clear();
		return true;
	}
	if(len > getCapacity()) {
		// the source may lie inside the old buffer, so it is freed only after the copy
		uint32_t new_capacity = grow_capacity(len);
		if(new_capacity == 0) return false;
		char *buffer = allocate(new_capacity);
		if(buffer == nullptr) return false;
		memcpy(buffer, str, len);
		set_buffer(buffer, new_capacity);
	} else {
		// memmove because the source may be part of this text, as when copying a substring of
		// itself.
		memmove(data, str, len);
	}
	length = (uint32_t)len;
	data[length] = 0;
	return true;
}

bool String::copy(const char *str, uint32_t len) {
	if(str == nullptr) {
		clear();
		return true;
	}
	return copy_bytes(str, text_length(str, len));
}

bool String::copy(const String &str, uint32_t len) {
	return copy_bytes(str.data, (len == ~0u) ? str.length : len);
}

void String::move(String &str) {
	if(&str == this) return;
	release();
	if(!(str.capacity & OwnedBit) && str.data != null_data) {
		// a borrowed buffer (the inline one of a StringStack) dies with its owner: copy the text
		copy(str);
		return;
	}
	capacity = str.capacity;
	length = str.length;
	data = str.data;
	str.capacity = 0;
	str.length = 0;
	str.data = null_data;
}

/*
 * editing
 */
bool String::append_bytes(const char *str, uint64_t len) {
	if(len == 0) return true;
	uint64_t size = (uint64_t)length + len;
	if(size > getCapacity()) {
		uint32_t new_capacity = grow_capacity(size);
		if(new_capacity == 0) return false;
		char *buffer = allocate(new_capacity);
		if(buffer == nullptr) return false;
		// The new buffer is filled from the old one before set_buffer frees it, so appending a
		// string to itself works.
		memcpy(buffer, data, length);
		memcpy(buffer + length, str, len);
		set_buffer(buffer, new_capacity);
	} else {
		memmove(data + length, str, len);
	}
	length = (uint32_t)size;
	data[length] = 0;
	return true;
}

bool String::append(const char *str, uint32_t len) {
	if(str == nullptr) return true;
	return append_bytes(str, text_length(str, len));
}

bool String::append(const String &str, uint32_t len) {
	return append_bytes(str.data, (len == ~0u) ? str.length : len);
}

bool String::append(char c) {
	// A zero byte isn't appended.
	if(c == 0) return true;
	return append_bytes(&c, 1);
}

bool String::insert_bytes(uint32_t position, const char *str, uint64_t len) {
	if(len == 0) return true;
	uint64_t size = (uint64_t)length + len;
	if(size > getCapacity()) {
		// Inserts grow to the exact size with no slack.
		uint32_t new_capacity = exact_capacity(size, false);
		if(new_capacity == 0) return false;
		char *buffer = allocate(new_capacity);
		if(buffer == nullptr) return false;
		memcpy(buffer, data, position);
		memcpy(buffer + position, str, len);
		memcpy(buffer + position + len, data + position, length - position);
		set_buffer(buffer, new_capacity);
	} else {
		if(in_buffer(str, data, length)) {
			// the move below would shift the source under itself
			String copy(str, (uint32_t)len);
			// The copy's buffer lies outside this one, so the retry takes the plain path.
			return insert_bytes(position, copy.data, len);
		}
		memmove(data + position + len, data + position, length - position);
		memcpy(data + position, str, len);
	}
	length = (uint32_t)size;
	data[length] = 0;
	return true;
}

bool String::insert(uint32_t position, const char *str, uint32_t len) {
	if(str == nullptr) return true;
	return insert_bytes(position, str, text_length(str, len));
}

bool String::insert(uint32_t position, const String &str, uint32_t len) {
	return insert_bytes(position, str.data, (len == ~0u) ? str.length : len);
}

void String::remove(uint32_t position, uint32_t len) {
	// A length of ~0 means to the end.
	if(len == ~0u) len = length - position;
	if(len == 0) return;
	memmove(data + position, data + position + len, length - position - len);
	length -= len;
	data[length] = 0;
}

void String::removeBack(uint32_t n) {
	if(n == 0) return;
	// n must not exceed the length.
	length -= n;
	data[length] = 0;
}

void String::reverse(uint32_t position, uint32_t len) {
	if(len == ~0u) len = length - position;
	if(len < 2) return;
	char *s0 = data + position;
	char *s1 = s0 + len - 1;
	while(s0 < s1) {
		char c = *s0;
		*s0++ = *s1;
		*s1-- = c;
	}
}

/*
 * searching
 */
int32_t String::find(char c, uint32_t offset) const {
	// An offset at or past the end finds nothing.
	if(offset >= length) return -1;
	const void *ret = memchr(data + offset, c, length - offset);
	return (ret != nullptr) ? (int32_t)((const char*)ret - data) : -1;
}

int32_t String::find(const char *str, uint32_t offset) const {
	if(offset >= length || str == nullptr) return -1;
	size_t n = strlen(str);
	// An empty needle is found at the offset itself.
	if(n == 0) return (int32_t)offset;
	if(n > length) return -1;
	for(uint32_t i = offset; i + n <= length; i++) {
		// The first byte is checked before the memcmp.
		if(data[i] == str[0] && memcmp(data + i, str, n) == 0) return (int32_t)i;
	}
	return -1;
}

// Only the last count characters are searched, from the end: in "abcab", rfind('a', 2) checks
// indexes 4 and 3 and returns 3.
int32_t String::rfind(char c, uint32_t count) const {
	if(count > length) count = length;
	for(uint32_t i = length; count > 0; count--) {
		if(data[--i] == c) return (int32_t)i;
	}
	return -1;
}

int32_t String::rfind(const char *str, uint32_t count) const {
	if(str == nullptr) return -1;
	if(count > length) count = length;
	size_t n = strlen(str);
	// Positions are tried from the end down; any where the needle would run past the end are
	// skipped.
	for(uint32_t i = length; count > 0; count--) {
		i--;
		if(i + n <= length && memcmp(data + i, str, n) == 0) return (int32_t)i;
	}
	return -1;
}

int32_t String::count(char c, uint32_t offset) const {
	// An empty string gives -1, while no match in a non-empty one gives 0.
	if(length == 0) return -1;
	int32_t ret = 0;
	for(uint32_t i = offset; i < length; i++) {
		if(data[i] == c) ret++;
	}
	return ret;
}

int32_t String::count(const char *str, uint32_t offset) const {
	if(length == 0) return -1;
	size_t n = (str != nullptr) ? strlen(str) : 0;
	// an empty text occurs nowhere, so the count can't run forever
	if(n == 0) return 0;
	int32_t ret = 0;
	// Matches are counted without overlap: "aaaa" holds "aa" twice.
	for(uint64_t i = offset; i + n <= length;) {
		if(memcmp(data + i, str, n) == 0) {
			ret++;
			i += n;
		} else {
			i++;
		}
	}
	return ret;
}

bool String::begins(const char *str, uint32_t len, uint32_t offset) const {
	if(str == nullptr) str = "";
	uint64_t n = text_length(str, len);
	// An empty needle matches at any offset up to the length.
	if(offset > length || n > length - offset) return false;
	return memcmp(data + offset, str, n) == 0;
}

bool String::contains(const char *str, uint32_t len, uint32_t offset) const {
	if(str == nullptr) str = "";
	uint64_t n = text_length(str, len);
	// The offset must lie below the length, so an empty string contains nothing, not even empty
	// text.
	if(offset >= length || n > length - offset) return false;
	for(uint64_t i = offset; i + n <= length; i++) {
		if(memcmp(data + i, str, n) == 0) return true;
	}
	return false;
}

int32_t String::compare(const char *str) const {
	if(str == nullptr) str = "";
	const char *s = data;
	while(*s != 0 && *s == *str) {
		s++;
		str++;
	}
	// Returns the difference of the first differing signed bytes, not just -1, 0 or 1: "a" against
	// "" gives 97.
	return (int32_t)(signed char)*s - (int32_t)(signed char)*str;
}

/*
 * new strings
 */
String String::substring(uint32_t position, uint32_t len) const {
	if(len == ~0u) len = length - position;
	return String(data + position, len);
}

String String::replace(char from, char to, uint32_t offset) const {
	String ret;
	// The result can't be longer than this text, so reserving the length suffices; on failure the
	// result is empty.
	if(!ret.reserve(length)) return ret;
	ret.append_bytes(data, offset);
	for(uint32_t i = offset; i < length; i++) {
		char c = (data[i] == from) ? to : data[i];
		// When to is 0 the matching characters are dropped instead of embedding a terminator.
		if(c != 0) ret.append_bytes(&c, 1);
	}
	return ret;
}

String String::replace(const char *before, const char *after, uint32_t offset) const {
	String ret;
	if(!ret.reserve(length)) return ret;
	ret.append_bytes(data, offset);
	size_t n = (before != nullptr) ? strlen(before) : 0;
	for(uint32_t i = offset; i < length;) {
		// Matching runs left to right without overlap: "aaa" with "aa" to "b" gives "ba". An empty
		// before copies the text unchanged.
		if(n != 0 && i + n <= length && memcmp(data + i, before, n) == 0) {
			ret.append(after);
			i += (uint32_t)n;
		} else {
			ret.append_bytes(data + i, 1);
			i++;
		}
	}
	return ret;
}

/*
 * operators
 */
bool operator==(const String &s0, const char *s1) {
	// The same pointer is equal at once, and null equals an empty string.
	if(s0.get() == s1) return true;
	if(s1 == nullptr) return s0.empty();
	return strcmp(s0.get(), s1) == 0;
}

bool operator==(const char *s0, const String &s1) {
	return s1 == s0;
}

bool operator==(const String &s0, const String &s1) {
	if(s0.get() == s1.get()) return true;
	return strcmp(s0.get(), s1.get()) == 0;
}

bool operator<(const String &s0, const char *s1) { return order(s0.get(), s1) < 0; }
bool operator<(const char *s0, const String &s1) { return order(s0, s1.get()) < 0; }
bool operator<(const String &s0, const String &s1) { return order(s0.get(), s1.get()) < 0; }
bool operator>(const String &s0, const char *s1) { return order(s0.get(), s1) > 0; }
bool operator>(const char *s0, const String &s1) { return order(s0, s1.get()) > 0; }
bool operator>(const String &s0, const String &s1) { return order(s0.get(), s1.get()) > 0; }

String operator+(const String &s0, const char *s1) {
	// The sum is built in a 64-character inline buffer. Moving into String copies a result still
	// held inline and takes over a heap buffer.
	StringStack<64> ret(s0);
	ret.append(s1);
	return String(static_cast<String&&>(ret));
}

String operator+(const char *s0, const String &s1) {
	StringStack<64> ret(s0);
	ret.append(s1);
	return String(static_cast<String&&>(ret));
}

String operator+(const String &s0, const String &s1) {
	StringStack<64> ret(s0);
	ret.append(s1);
	return String(static_cast<String&&>(ret));
}

} // namespace Velk
