// The engine's byte-stream interface and the binary, text and compressed encodings built on it.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "core/Array.h"
#include "core/String.h"

namespace Velk {

class Stream {
public:
	virtual ~Stream() {}

	/// A new heap stream that owns this stream's state.
	virtual Stream *move() = 0;

	virtual bool isOpened() const = 0;
	virtual bool isMapped() const = 0;
	virtual bool isAvailable() const = 0;
	virtual size_t getSize() const = 0;
	virtual const String &getName() const = 0;

	virtual size_t tell() const = 0;
	virtual bool seek(size_t offset) = 0;
	virtual bool seekBack(size_t offset) = 0;
	virtual bool seekCur(ssize_t offset) = 0;

	virtual size_t read(void *dest, size_t size) = 0;
	virtual size_t write(const void *src, size_t size) = 0;
	virtual bool flush() = 0;

	// fixed-width little-endian numbers; a short read clears the status
	int8_t readi8(bool *status = nullptr);
	uint8_t readu8(bool *status = nullptr);
	int16_t readi16(bool *status = nullptr);
	uint16_t readu16(bool *status = nullptr);
	int32_t readi32(bool *status = nullptr);
	uint32_t readu32(bool *status = nullptr);
	int64_t readi64(bool *status = nullptr);
	uint64_t readu64(bool *status = nullptr);
	float readf32(bool *status = nullptr);
	double readf64(bool *status = nullptr);

	bool writei8(int8_t value);
	bool writeu8(uint8_t value);
	bool writei16(int16_t value);
	bool writeu16(uint16_t value);
	bool writei32(int32_t value);
	bool writeu32(uint32_t value);
	bool writei64(int64_t value);
	bool writeu64(uint64_t value);
	bool writef32(float value);
	bool writef64(double value);

	// variable-length integers, 7 bits a byte, bit 7 marks the last byte
	uint32_t readu32e(bool *status = nullptr);
	uint64_t readu64e(bool *status = nullptr);
	int32_t readi32e(bool *status = nullptr);
	int64_t readi64e(bool *status = nullptr);
	bool writeu32e(uint32_t value);
	bool writeu64e(uint64_t value);
	bool writei32e(int32_t value);
	bool writei64e(int64_t value);

	// strings with a varint length, or ended by a terminator byte
	String readString(bool *status = nullptr);
	String readString(char term, bool *status = nullptr, uint32_t max = 0xffffffffu);
	bool writeString(const String &str);
	bool writeString(const char *str);
	bool writeString(const String &str, char term);
	bool writeString(const char *str, char term);

	bool puts(const char *str);
	bool puts(const String &str);
	bool printf(const char *format, ...);
	bool vprintf(const char *format, va_list args);
	String gets(bool *status = nullptr);

	// whitespace tokens and text lines
	bool readToken(String &token, bool clear = true);
	bool readLine(String &line, bool empty = false, bool clear = true);
	bool readToken(String &token, String &buffer, uint32_t &offset, bool clear = true);
	bool readLine(String &line, String &buffer, uint32_t &offset, bool empty = false, bool clear = true);

	// whole-stream copies; a size of 0 means the rest of the stream that is read
	size_t readStream(Stream &dest, size_t size = 0, bool *status = nullptr);
	size_t writeStream(Stream &src, size_t size = 0, bool *status = nullptr);

	// zlib blocks (varint length and compressed bytes) and bare zlib streams
	size_t writeZip(const void *src, size_t size, int level = -1);
	size_t readZip(void *dest, size_t size);
	size_t encodeZip(Stream &dest, size_t size = 0, bool *status = nullptr, int level = -1);
	size_t decodeZip(Stream &src, size_t size = 0, bool *status = nullptr, int windowBits = 15);

	// raw LZ4 blocks; there is no encoder
	size_t writeLz4(const void *src, size_t size, int level = 0);
	size_t readLz4(void *dest, size_t size);
	size_t encodeLz4(Stream &dest, size_t size = 0, bool *status = nullptr, int level = 0);
	size_t decodeLz4(Stream &src, size_t size = 0, bool *status = nullptr);

	/// Largest length a length prefix read from a stream may announce.
	static constexpr size_t MaxLength = 0x7ffffffe;

protected:
	static void set_status(bool *status, bool ok) {
		if(status && *status) *status = ok;
	}
	/// Bytes a stream with exact size still holds, or ~0 when it cannot tell.
	size_t get_remaining() const;
	/// Reads length bytes into dest, growing it with the bytes that arrive so that a false length can't claim memory.
	bool read_array(Array<unsigned char> &dest, size_t length);
};

} // namespace Velk
