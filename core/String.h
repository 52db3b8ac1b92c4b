// Byte string that owns a heap buffer, borrows an outside one or points at the shared empty buffer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>

namespace Velk {

class StringArray;
template <uint32_t N> class StringStack;

class String {
public:
	// the owned flag of the capacity word and the largest capacity a string can grow to
	enum : uint32_t { OwnedBit = 0x80000000u, CapacityMask = 0x7fffffffu, MaxCapacity = 0x7ffffffeu };

	constexpr String() : capacity(0), length(0), data(null_data) { }
	String(uint32_t count, char c);
	String(const char *str, uint32_t len = ~0u);
	String(const wchar_t *str, uint32_t len = ~0u);
	String(const uint32_t *str, uint32_t len = ~0u);
	String(const String &str);
	String(String &&str);
	~String() { release(); }

	String &operator=(const char *str);
	String &operator=(const String &str);
	String &operator=(String &&str);

	// storage; the growing operations return false and leave the string unchanged when the length can't be held
	bool reserve(uint32_t n, bool discard = false);
	bool resize(uint32_t n, char c = 0, bool reserve = false, bool discard = false);
	void init(char *buffer, uint32_t capacity, uint32_t length = 0);
	void init(const String &str);
	void release();
	void clear();
	void shrink();
	void swap(String &str);

	// contents
	bool copy(const char *str, uint32_t len = ~0u);
	bool copy(const String &str, uint32_t len = ~0u);
	bool copy(const wchar_t *str, uint32_t len = ~0u);
	bool copy(const uint32_t *str, uint32_t len = ~0u);
	void move(String &str);

	// accessors
	uint32_t size() const { return length; }
	bool empty() const { return length == 0; }
	uint32_t getCapacity() const { return capacity & CapacityMask; }
	bool isOwner() const { return (capacity & OwnedBit) != 0; }
	const char *get() const { return data; }
	char *get() { return data; }
	char operator[](uint32_t index) const { return data[index]; }
	char &operator[](uint32_t index) { return data[index]; }
	char back() const { return (length != 0) ? data[length - 1] : 0; }

	// editing
	bool append(const char *str, uint32_t len = ~0u);
	bool append(const String &str, uint32_t len = ~0u);
	bool append(char c);
	String &operator+=(const char *str) { append(str); return *this; }
	String &operator+=(const String &str) { append(str); return *this; }
	String &operator+=(char c) { append(c); return *this; }
	bool insert(uint32_t position, const char *str, uint32_t len = ~0u);
	bool insert(uint32_t position, const String &str, uint32_t len = ~0u);
	void remove(uint32_t position, uint32_t len = ~0u);
	void removeBack(uint32_t n);
	void reverse(uint32_t position = 0, uint32_t len = ~0u);

	// searching: character indexes, -1 for none
	int32_t find(char c, uint32_t offset = 0) const;
	int32_t find(const char *str, uint32_t offset = 0) const;
	int32_t rfind(char c, uint32_t count = ~0u) const;
	int32_t rfind(const char *str, uint32_t count = ~0u) const;
	int32_t count(char c, uint32_t offset = 0) const;
	int32_t count(const char *str, uint32_t offset = 0) const;
	bool begins(const char *str, uint32_t len = ~0u, uint32_t offset = 0) const;
	bool contains(const char *str, uint32_t len = ~0u, uint32_t offset = 0) const;
	int32_t compare(const char *str) const;

	// new strings
	String substring(uint32_t position, uint32_t len = ~0u) const;
	String replace(char from, char to, uint32_t offset = 0) const;
	String replace(const char *before, const char *after, uint32_t offset = 0) const;

	// code units
	static uint32_t fromUtf32(String &dest, uint32_t code);
	static uint32_t toUtf32(const char *str, uint32_t &code);
	uint32_t toUtf16(wchar_t *dest, uint32_t size) const;
	uint32_t toUtf32(uint32_t *dest, uint32_t size) const;
	static String fromUtf16(const wchar_t *str, uint32_t len = ~0u);
	static String fromUtf32(const uint32_t *str, uint32_t len = ~0u);

	// case
	String lower() const;
	String upper() const;

	// paths
	String extension() const;
	String extension(const char *ext) const;
	String basename() const;
	String dirname() const;
	String pathname() const;
	static String relname(const String &directory, const String &path);

	// splitting (StringArray.h)
	StringArray split(const char *delimiters, uint32_t len = ~0u) const;
	StringArray split(const String &delimiters, uint32_t len = ~0u) const;

	//
	// ---- text formatting and number conversion (StringFormat.cpp, StringScan.cpp, StringNumber.cpp, StringUnits.cpp) ----
	//

	// formatting
	String &vprintf(const char *format, va_list args);
	String &printf(const char *format, ...);
	static String format(const char *format, ...);
	static String vformat(const char *format, va_list args);
	int vscanf(const char *format, va_list args) const;
	int scanf(const char *format, ...) const;

	// numbers to text: the forms with a String append to it and return it
	static String &fromi32(String &dest, int32_t value, uint32_t radix = 10);
	static String &fromu32(String &dest, uint32_t value, uint32_t radix = 10);
	static String &fromi64(String &dest, int64_t value, uint32_t radix = 10);
	static String &fromu64(String &dest, uint64_t value, uint32_t radix = 10);
	static String fromi32(int32_t value, uint32_t radix = 10);
	static String fromu32(uint32_t value, uint32_t radix = 10);
	static String fromi64(int64_t value, uint32_t radix = 10);
	static String fromu64(uint64_t value, uint32_t radix = 10);
	static String &fromf32(String &dest, float value, uint32_t digits = 6, bool compact = false, bool exponent = false);
	static String &fromf64(String &dest, double value, uint32_t digits = 6, bool compact = false, bool exponent = false);
	static String fromf32(float value, uint32_t digits = 6, bool compact = false, bool exponent = false);
	static String fromf64(double value, uint32_t digits = 6, bool compact = false, bool exponent = false);

	// text to numbers: the static forms read a C string, the members read this string from an offset
	static uint32_t tou32(const char *str, uint32_t radix = 10, uint32_t *len = nullptr);
	static int32_t toi32(const char *str, uint32_t radix = 10, uint32_t *len = nullptr);
	static uint64_t tou64(const char *str, uint32_t radix = 10, uint32_t *len = nullptr);
	static int64_t toi64(const char *str, uint32_t radix = 10, uint32_t *len = nullptr);
	static float tof32(const char *str, uint32_t *len = nullptr);
	static double tof64(const char *str, uint32_t *len = nullptr);
	uint32_t tou32(uint32_t radix = 10, uint32_t offset = 0, uint32_t *len = nullptr) const;
	int32_t toi32(uint32_t radix = 10, uint32_t offset = 0, uint32_t *len = nullptr) const;
	uint64_t tou64(uint32_t radix = 10, uint32_t offset = 0, uint32_t *len = nullptr) const;
	int64_t toi64(uint32_t radix = 10, uint32_t offset = 0, uint32_t *len = nullptr) const;
	float tof32(uint32_t offset = 0, uint32_t *len = nullptr) const;
	double tof64(uint32_t offset = 0, uint32_t *len = nullptr) const;

	// hashes and colours
	uint32_t toHashu32(uint32_t offset = 0) const;
	uint64_t toHashu64(uint32_t offset = 0) const;
	uint32_t toRGBAu8(uint32_t offset = 0) const;

	// unit texts
	static String fromTime(uint64_t microseconds, uint32_t digits = 2);
	static String fromBytes(uint64_t bytes, uint32_t digits = 2);
	static String fromNumber(uint64_t count, uint32_t digits = 2);
	static String fromFrequency(uint64_t hertz, uint32_t digits = 2);
	static String fromLength(double metres, uint32_t digits = 2);
	static String fromAngle(double degrees, uint32_t parts = 2);

	//
	// ---- end of text formatting and number conversion ----
	//

	static const String null;

protected:
	// the shared empty buffer of strings without a buffer of their own; never written
	static char null_data[8];

	uint32_t capacity;		// bits 0-30 capacity in characters without the terminator, bit 31 owned buffer
	uint32_t length;		// characters in use
	char *data;				// never null, data[length] is zero

private:
	bool copy_bytes(const char *str, uint64_t len);
	bool append_bytes(const char *str, uint64_t len);
	bool insert_bytes(uint32_t position, const char *str, uint64_t len);
	void set_buffer(char *buffer, uint32_t capacity);
	void free_buffer();
};

bool operator==(const String &s0, const char *s1);
bool operator==(const char *s0, const String &s1);
bool operator==(const String &s0, const String &s1);
inline bool operator!=(const String &s0, const char *s1) { return !(s0 == s1); }
inline bool operator!=(const char *s0, const String &s1) { return !(s0 == s1); }
inline bool operator!=(const String &s0, const String &s1) { return !(s0 == s1); }
bool operator<(const String &s0, const char *s1);
bool operator<(const char *s0, const String &s1);
bool operator<(const String &s0, const String &s1);
bool operator>(const String &s0, const char *s1);
bool operator>(const char *s0, const String &s1);
bool operator>(const String &s0, const String &s1);
String operator+(const String &s0, const char *s1);
String operator+(const char *s0, const String &s1);
String operator+(const String &s0, const String &s1);

// String whose first buffer is an inline array of N + 1 bytes; it moves to the heap only when the text outgrows it.
template <uint32_t N>
class StringStack : public String {
	static_assert(N > 0 && N <= MaxCapacity, "bad inline capacity");

public:
	StringStack() { init(buffer, N, 0); }
	StringStack(const char *str, uint32_t len = ~0u) : StringStack() { copy(str, len); }
	StringStack(const String &str) : StringStack() { copy(str); }
	StringStack(const StringStack &str) : StringStack() { copy(str); }
	StringStack(uint32_t count, char c) : StringStack() { resize(count, c); }
	// takes a heap buffer over; a text on a borrowed buffer is copied into the inline one
	StringStack(String &&str) : StringStack() { move(str); }
	StringStack(StringStack &&str) : StringStack() { move(str); }

	using String::operator=;
	StringStack &operator=(const StringStack &str) { String::operator=(str); return *this; }
	StringStack &operator=(StringStack &&str) { move(str); return *this; }

private:
	char buffer[N + 1];
};

} // namespace Velk
