// Stateless scanners over NUL-terminated text; each returns the number of bytes it consumed.
#pragma once

#include <cstdint>

#include "core/String.h"

namespace Velk {

class Parser {
public:
	static uint32_t skipSpaces(const char *src);
	static uint32_t skipSpaces(const char *src, uint32_t &lines);
	static char getSymbol(const char *src);
	static uint32_t expectSymbol(const char *src, char symbol);
	static uint32_t expectSymbol(const char *src, char symbol, uint32_t &lines);

	static uint32_t skipToken(const char *src);
	static uint32_t skipToken(const char *src, const char *delimiters);
	static uint32_t readToken(const char *src, String &dest, bool append = false);
	static uint32_t readToken(const char *src, String &dest, const char *delimiters, bool append = false);

	static uint32_t skipName(const char *src);
	static uint32_t skipName(const char *src, const char *extra);
	static uint32_t readName(const char *src, String &dest, bool append = false);
	static uint32_t readName(const char *src, String &dest, const char *extra, bool append = false);

	static uint32_t readLine(const char *src, String &dest, bool join = false, bool append = false);
	static uint32_t skipLine(const char *src, bool join = false);
	static uint32_t skipLines(const char *src, uint32_t count);

	static bool isNumber(const char *src);
	static bool isFloat(const char *src);
	static bool isSigned(const char *src);
	static bool isUnsigned(const char *src);
	// an integer literal with a 64-bit suffix: l or L, alone or after u or U
	static bool isLong(const char *src);
	// an integer literal with a 16-bit suffix: s or S, alone or after u or U
	static bool isShort(const char *src);
	// false when an integer literal's digits exceed its width (32 bits, 64 with a 64-bit suffix, 16 with a 16-bit
	// one); the sign is apart
	static bool fitsWidth(const char *src);

	static uint32_t skipDecimal(const char *src);
	static uint32_t readDecimal(const char *src, String &dest, bool append = false);
	static uint32_t skipHexadecimal(const char *src);
	static uint32_t readHexadecimal(const char *src, String &dest, bool append = false);
	static uint32_t skipFloat(const char *src);
	static uint32_t readFloat(const char *src, String &dest, bool append = false);
	static uint32_t skipNumber(const char *src);
	static uint32_t readNumber(const char *src, String &dest, bool append = false);

	static uint32_t skipString(const char *src);
	static uint32_t readString(const char *src, String &dest, bool verbatim = false, bool append = false);
	static uint32_t skipSymbol(const char *src);
	static uint32_t readSymbol(const char *src, String &dest, bool verbatim = false, bool append = false);

	static uint32_t readRegion(const char *src, String &dest, char open, char close, bool keep = false, bool append = false);

	static bool isBom(const char *src);
	// size bounds the bytes read (~0u: up to the terminator, or the zero unit of 16-bit text)
	static uint32_t readBom(const char *src, uint32_t size, String &dest, bool append = false);

	// Throws the formatted message as a String; the operation that started the parse catches it.
	[[noreturn]] static void error(const char *format, ...);
};

}
