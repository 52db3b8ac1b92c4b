// Fixed-width numbers, varints, strings and whole-stream copies on top of the virtual byte operations.
#include "core/Stream.h"

#include <climits>
#include <cstring>

#include "core/Log.h"

namespace Velk {

namespace {

// bytes taken at a time while a length from the stream is not yet confirmed by the data
constexpr size_t ReadStep = 0x10000;
// Size of the stack buffers that gets, readStream and writeStream copy through.
constexpr size_t CopyChunk = 32768;

template <class Type>
Type read_value(Stream &stream, bool *status) {
	Type value = 0;
	size_t ret = stream.read(&value, sizeof(Type));
	// A status that is already false stays false, so one flag can collect the result of several
	// reads.
	if(status && *status) *status = (ret == sizeof(Type));
	return value;
}

template <class Type>
bool write_value(Stream &stream, Type value) {
	return stream.write(&value, sizeof(Type)) == sizeof(Type);
}

} // namespace

/*
 * fixed-width numbers (the engine runs on little-endian machines only)
 */
int8_t Stream::readi8(bool *status) { return read_value<int8_t>(*this, status); }
uint8_t Stream::readu8(bool *status) { return read_value<uint8_t>(*this, status); }
int16_t Stream::readi16(bool *status) { return read_value<int16_t>(*this, status); }
uint16_t Stream::readu16(bool *status) { return read_value<uint16_t>(*this, status); }
int32_t Stream::readi32(bool *status) { return read_value<int32_t>(*this, status); }
uint32_t Stream::readu32(bool *status) { return read_value<uint32_t>(*this, status); }
int64_t Stream::readi64(bool *status) { return read_value<int64_t>(*this, status); }
uint64_t Stream::readu64(bool *status) { return read_value<uint64_t>(*this, status); }
float Stream::readf32(bool *status) { return read_value<float>(*this, status); }
double Stream::readf64(bool *status) { return read_value<double>(*this, status); }

bool Stream::writei8(int8_t value) { return write_value(*this, value); }
bool Stream::writeu8(uint8_t value) { return write_value(*this, value); }
bool Stream::writei16(int16_t value) { return write_value(*this, value); }
bool Stream::writeu16(uint16_t value) { return write_value(*this, value); }
bool Stream::writei32(int32_t value) { return write_value(*this, value); }
bool Stream::writeu32(uint32_t value) { return write_value(*this, value); }
bool Stream::writei64(int64_t value) { return write_value(*this, value); }
bool Stream::writeu64(uint64_t value) { return write_value(*this, value); }
bool Stream::writef32(float value) { return write_value(*this, value); }
bool Stream::writef64(double value) { return write_value(*this, value); }

/*
 * variable-length integers
 */
uint32_t Stream::readu32e(bool *status) {
	// Reads up to five bytes: four of 7 bits, then a fifth taken whole at bit 28. Example: 0x2C
	// then 0x82 give 0x2C | 2 << 7 = 300.
	uint32_t ret = 0;
	for(uint32_t i = 0; i < 5; i++) {
		uint8_t byte = 0;
		if(read(&byte, 1) != 1) set_status(status, false);
		if(i == 4) ret |= (uint32_t)byte << 28;
		else ret |= (uint32_t)(byte & 0x7f) << (i * 7);
		if(byte & 0x80) break;
	}
	return ret;
}

uint64_t Stream::readu64e(bool *status) {
	uint64_t ret = 0;
	// Up to eight flagged bytes carry 56 bits. A ninth byte, with no flag, is taken whole as bits
	// 56 to 63.
	for(uint32_t i = 0; i < 8; i++) {
		uint8_t byte = 0;
		if(read(&byte, 1) != 1) set_status(status, false);
		ret |= (uint64_t)(byte & 0x7f) << (i * 7);
		if(byte & 0x80) return ret;
	}
	uint8_t byte = 0;
	if(read(&byte, 1) != 1) set_status(status, false);
	return ret | ((uint64_t)byte << 56);
}

int32_t Stream::readi32e(bool *status) {
	uint32_t value = readu32e(status);
	// The low bit is the sign and the rest is the magnitude: 10 gives 5 and 11 gives -5.
	return (value & 1) ? -(int32_t)(value >> 1) : (int32_t)(value >> 1);
}

int64_t Stream::readi64e(bool *status) {
	uint64_t value = readu64e(status);
	return (value & 1) ? -(int64_t)(value >> 1) : (int64_t)(value >> 1);
}

bool Stream::writeu32e(uint32_t value) {
	for(uint32_t i = 0; i < 4; i++) {
		uint8_t byte = value & 0x7f;
		value >>= 7;
		// The byte that empties value carries the end flag, so 300 is written as 0x2C then 0x82.
		if(value == 0) return writeu8(byte | 0x80);
		if(!writeu8(byte)) return false;
	}
	// After four groups, 4 bits are left; they go in the fifth byte, which readu32e takes whole.
	return writeu8((uint8_t)value | 0x80);
}

bool Stream::writeu64e(uint64_t value) {
	for(uint32_t i = 0; i < 8; i++) {
		uint8_t byte = value & 0x7f;
		value >>= 7;
		if(value == 0) return writeu8(byte | 0x80);
		if(!writeu8(byte)) return false;
	}
	// The ninth byte holds the last 8 bits without a flag, as readu64e expects after eight bytes.
	return writeu8((uint8_t)value);
}

// the most negative value has no encoding, so it is written as the next value up
bool Stream::writei32e(int32_t value) {
	if(value == INT32_MIN) value++;
	// Example: -3 is written as 3 << 1 | 1 = 7, and 3 as 6.
	return writeu32e((value < 0) ? ((uint32_t)-value << 1) | 1u : (uint32_t)value << 1);
}

bool Stream::writei64e(int64_t value) {
	if(value == INT64_MIN) value++;
	return writeu64e((value < 0) ? ((uint64_t)-value << 1) | 1u : (uint64_t)value << 1);
}

/*
 * lengths from the stream
 */
size_t Stream::get_remaining() const {
	// Only a mapped stream's size is used here. For other streams the largest size_t lets any
	// length pass the check.
	if(!isMapped()) return ~(size_t)0;
	size_t size = getSize();
	size_t offset = tell();
	return (offset < size) ? size - offset : 0;
}

bool Stream::read_array(Array<unsigned char> &dest, size_t length) {
	// Lengths above MaxLength, or beyond the bytes left, fail before any memory is taken.
	if(length > MaxLength || length > get_remaining()) return false;
	if(!dest.resize(0)) return false;
	size_t done = 0;
	while(done < length) {
		// take at most as much again as already arrived, so memory follows the data
		size_t step = length - done;
		// Steps stay at ReadStep until that much has arrived, then equal what has arrived, so the
		// buffer at most doubles per step. A mapped stream reads the whole length at once.
		size_t limit = (done > ReadStep) ? done : ReadStep;
		if(step > limit && !isMapped()) step = limit;
		if(!dest.resize((unsigned int)(done + step), true)) return false;
		size_t ret = read(dest.get() + done, step);
		done += ret;
		// A short read shrinks dest to the bytes that did arrive and fails.
		if(ret != step) {
			dest.resize((unsigned int)done);
			return false;
		}
	}
	return true;
}

/*
 * strings
 */
String Stream::readString(bool *status) {
	bool ok = true;
	// Uses a local flag, so a status already false from the caller does not hide a failed length
	// read here.
	uint32_t length = readu32e(&ok);
	String ret;
	if(!ok || length > MaxLength || length > get_remaining()) {
		set_status(status, false);
		return ret;
	}
	uint32_t done = 0;
	while(done < length) {
		uint32_t step = length - done;
		uint32_t limit = (done > ReadStep) ? done : (uint32_t)ReadStep;
		if(step > limit && !isMapped()) step = limit;
		// Grows the same way as read_array. Any failure releases the text, so the caller gets an
		// empty string.
		if(!ret.resize(done + step, 0, true) || read(ret.get() + done, step) != step) {
			set_status(status, false);
			ret.release();
			return ret;
		}
		done += step;
	}
	return ret;
}

String Stream::readString(char term, bool *status, uint32_t max) {
	String ret;
	// max counts every byte read, the terminator included. The terminator is not stored.
	for(uint32_t i = 0; i < max; i++) {
		char c = 0;
		if(read(&c, 1) != 1) {
			set_status(status, false);
			return ret;
		}
		if(c == term) return ret;
		if(!ret.append(&c, 1)) break;
	}
	// Reached when max bytes pass with no terminator or when append fails. The text read so far is
	// still returned.
	set_status(status, false);
	return ret;
}

bool Stream::writeString(const String &str) {
	if(!writeu32e(str.size())) return false;
	return write(str.get(), str.size()) == str.size();
}

bool Stream::writeString(const char *str) {
	// A null pointer is written as an empty string.
	size_t length = (str != nullptr) ? strlen(str) : 0;
	if(length > MaxLength) return false;
	if(!writeu32e((uint32_t)length)) return false;
	return write(str, length) == length;
}

bool Stream::writeString(const String &str, char term) {
	if(write(str.get(), str.size()) != str.size()) return false;
	return write(&term, 1) == 1;
}

bool Stream::writeString(const char *str, char term) {
	size_t length = (str != nullptr) ? strlen(str) : 0;
	if(write(str, length) != length) return false;
	return write(&term, 1) == 1;
}

bool Stream::puts(const char *str) {
	// A null string writes nothing and counts as success.
	if(str == nullptr) return true;
	size_t length = strlen(str);
	return write(str, length) == length;
}

bool Stream::puts(const String &str) {
	return write(str.get(), str.size()) == str.size();
}

bool Stream::printf(const char *format, ...) {
	va_list args;
	va_start(args, format);
	bool ret = vprintf(format, args);
	va_end(args);
	return ret;
}

bool Stream::vprintf(const char *format, va_list args) {
	StringStack<4096> text;
	text.vprintf(format, args);
	return write(text.get(), text.size()) == text.size();
}

String Stream::gets(bool *status) {
	String ret;
	// getSize() is the total size, not what is left, and only sizes the reservation. The loop
	// reads until the stream runs out.
	size_t size = getSize();
	if(size > MaxLength) size = MaxLength;
	ret.reserve((uint32_t)size);
	char buffer[CopyChunk];
	while(isAvailable()) {
		size_t count = read(buffer, sizeof(buffer));
		if(count == 0) break;
		if(!ret.append(buffer, (uint32_t)count)) {
			set_status(status, false);
			return ret;
		}
	}
	// An empty result counts as failure, also for an empty stream.
	if(ret.empty()) set_status(status, false);
	return ret;
}

/*
 * whole-stream copies
 */
size_t Stream::readStream(Stream &dest, size_t size, bool *status) {
	// A size of 0 means from tell() to getSize(). On a windowed Source both are window-relative.
	if(size == 0) {
		size_t end = getSize(), offset = tell();
		size = (offset < end) ? end - offset : 0;
		if(size == 0) return 0;
	}
	unsigned char buffer[CopyChunk];
	size_t done = 0;
	while(done < size) {
		size_t step = (size - done < CopyChunk) ? size - done : CopyChunk;
		// A short read or write stops the copy. The return value counts only the whole chunks
		// copied before it.
		if(read(buffer, step) != step) {
			Log::print(Log::Error, "Stream::readStream(): can't read stream\n");
			set_status(status, false);
			return done;
		}
		if(dest.write(buffer, step) != step) {
			Log::print(Log::Error, "Stream::readStream(): can't write stream\n");
			set_status(status, false);
			return done;
		}
		done += step;
	}
	return done;
}

size_t Stream::writeStream(Stream &src, size_t size, bool *status) {
	if(size == 0) {
		// Works the same as readStream with the roles swapped: src is read and this stream is
		// written.
		size_t end = src.getSize(), offset = src.tell();
		size = (offset < end) ? end - offset : 0;
		if(size == 0) return 0;
	}
	unsigned char buffer[CopyChunk];
	size_t done = 0;
	while(done < size) {
		size_t step = (size - done < CopyChunk) ? size - done : CopyChunk;
		if(src.read(buffer, step) != step) {
			Log::print(Log::Error, "Stream::writeStream(): can't read stream\n");
			set_status(status, false);
			return done;
		}
		if(write(buffer, step) != step) {
			Log::print(Log::Error, "Stream::writeStream(): can't write stream\n");
			set_status(status, false);
			return done;
		}
		done += step;
	}
	return done;
}

} // namespace Velk
