// Text scanners shared by the shader preprocessor, the macro parser and the GLSL compiler.
#include "compiler/Parser.h"

#include <cstring>

namespace Velk {

static inline bool is_blank(char c) {
	return (c == ' ' || c == '\t' || c == '\r' || c == '\n');
}

static inline bool is_letter(char c) {
	return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
}

static inline bool is_digit(char c) {
	return (c >= '0' && c <= '9');
}

static inline bool is_hex(char c) {
	return (is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// strchr() also matches the terminator, which is never a delimiter here
static inline bool is_one_of(char c, const char *set) {
	return (c != 0 && set != nullptr && strchr(set, c) != nullptr);
}

// the first non-blank line at a scanner's start position, for error messages
static String rest_of_line(const char *src) {
	String line;
	Parser::readLine(src, line, true);
	return line;
}

// Appends bytes [begin, end) unless dest is null.
static inline void put(String *dest, const char *begin, const char *end) {
	if(dest != nullptr && end > begin) dest->append(begin, (uint32_t)(end - begin));
}

uint32_t Parser::skipSpaces(const char *src) {
	const char *s = src;
	while(is_blank(*s)) s++;
	return (uint32_t)(s - src);
}

uint32_t Parser::skipSpaces(const char *src, uint32_t &lines) {
	const char *s = src;
	while(is_blank(*s)) {
		if(*s == '\n') lines++;
		s++;
	}
	return (uint32_t)(s - src);
}

char Parser::getSymbol(const char *src) {
	return src[skipSpaces(src)];
}

uint32_t Parser::expectSymbol(const char *src, char symbol) {
	uint32_t lines = 0;
	return expectSymbol(src, symbol, lines);
}

// Skips blanks and returns the offset just past symbol, so "  ;" with ';' gives 3. For '\n' only
// spaces, tabs and CR are skipped, which lets the newline itself be matched. The terminator can't
// be expected, since symbol 0 always fails.
uint32_t Parser::expectSymbol(const char *src, char symbol, uint32_t &lines) {
	const char *s = src;
	uint32_t skipped = 0;
	if(symbol == '\n') {
		while(*s == ' ' || *s == '\t' || *s == '\r') s++;
	} else {
		while(is_blank(*s)) {
			if(*s == '\n') skipped++;
			s++;
		}
	}
	if(*s != symbol || symbol == 0) error("expecting '%c'\n", symbol);
	// Added only after a match, so lines is unchanged when error() throws.
	lines += skipped;
	return (uint32_t)(s + 1 - src);
}

// A delimiter is a token of one character; anything else runs to a blank, a delimiter or the
// terminator. For example "  a+b" with "+" gives "a" and returns 3. At the end of the text the
// token is empty and only the blanks are counted.
static uint32_t scan_token(const char *src, String *dest, const char *delimiters) {
	const char *s = src + Parser::skipSpaces(src);
	const char *begin = s;
	if(is_one_of(*s, delimiters)) {
		s++;
	} else {
		while(*s && !is_blank(*s) && !is_one_of(*s, delimiters)) s++;
	}
	put(dest, begin, s);
	return (uint32_t)(s - src);
}

uint32_t Parser::skipToken(const char *src) {
	// With no delimiter set is_one_of is always false, so the token ends only at a blank or the
	// terminator.
	return scan_token(src, nullptr, nullptr);
}

uint32_t Parser::skipToken(const char *src, const char *delimiters) {
	return scan_token(src, nullptr, delimiters);
}

uint32_t Parser::readToken(const char *src, String &dest, bool append) {
	if(!append) dest.clear();
	return scan_token(src, &dest, nullptr);
}

uint32_t Parser::readToken(const char *src, String &dest, const char *delimiters, bool append) {
	if(!append) dest.clear();
	return scan_token(src, &dest, delimiters);
}

// The first character must be a letter or '_'; extra characters are allowed only after it, so
// "foo.bar" with "." reads whole, but ".bar" fails.
static uint32_t scan_name(const char *src, String *dest, const char *extra, const char *message) {
	const char *s = src + Parser::skipSpaces(src);
	const char *begin = s;
	if(!is_letter(*s) && *s != '_') Parser::error(message, rest_of_line(src).get());
	// Passes the first character checked above; error() never returns, so this is reached only on
	// a valid start.
	s++;
	while(is_letter(*s) || is_digit(*s) || *s == '_' || is_one_of(*s, extra)) s++;
	put(dest, begin, s);
	return (uint32_t)(s - src);
}

uint32_t Parser::skipName(const char *src) {
	return scan_name(src, nullptr, nullptr, "can't skip name\n%s\n");
}

uint32_t Parser::skipName(const char *src, const char *extra) {
	return scan_name(src, nullptr, extra, "can't skip name\n%s\n");
}

uint32_t Parser::readName(const char *src, String &dest, bool append) {
	if(!append) dest.clear();
	return scan_name(src, &dest, nullptr, "can't read name\n%s\n");
}

uint32_t Parser::readName(const char *src, String &dest, const char *extra, bool append) {
	if(!append) dest.clear();
	return scan_name(src, &dest, extra, "can't read name\n%s\n");
}

// Leading blanks, blank lines included, are skipped first. The line's '\n' is not consumed and CR
// bytes are dropped from dest. With join, "a\\\nb\n" gives "a", '\n', "b" and returns 4, stopping
// at the final newline.
static uint32_t scan_line(const char *src, String *dest, bool join) {
	const char *s = src + Parser::skipSpaces(src);
	while(*s && *s != '\n') {
		// The continuation is recognised after both LF and CRLF line ends; a backslash anywhere
		// else is copied as text.
		if(join && s[0] == '\\' && (s[1] == '\n' || (s[1] == '\r' && s[2] == '\n'))) {
			if(dest != nullptr) dest->append('\n');
			s += (s[1] == '\n') ? 2 : 3;
			continue;
		}
		if(*s != '\r' && dest != nullptr) dest->append(*s);
		s++;
	}
	return (uint32_t)(s - src);
}

uint32_t Parser::readLine(const char *src, String &dest, bool join, bool append) {
	if(!append) dest.clear();
	return scan_line(src, &dest, join);
}

uint32_t Parser::skipLine(const char *src, bool join) {
	return scan_line(src, nullptr, join);
}

// Returns the position just after the count-th newline, or at the terminator if fewer remain. A
// count of 0 returns 0.
uint32_t Parser::skipLines(const char *src, uint32_t count) {
	const char *s = src;
	while(count != 0 && *s) {
		if(*s++ == '\n') count--;
	}
	return (uint32_t)(s - src);
}

// blanks, an optional sign and blanks after it; returns the position of the first digit candidate
static const char *skip_sign(const char *s, char *sign = nullptr) {
	while(is_blank(*s)) s++;
	if(sign != nullptr) *sign = 0;
	if(*s == '+' || *s == '-') {
		if(sign != nullptr) *sign = *s;
		s++;
		while(is_blank(*s)) s++;
	}
	return s;
}

// ".5" and "- 3" count as numbers; "." and "x" do not. Nothing after the first digit is looked at.
bool Parser::isNumber(const char *src) {
	const char *s = skip_sign(src);
	return (is_digit(s[0]) || (s[0] == '.' && is_digit(s[1])));
}

// A leading dot, or digits followed by '.', 'e' or 'E', makes a float. "1f" is not one, since no
// suffix is checked here.
bool Parser::isFloat(const char *src) {
	const char *s = skip_sign(src);
	if(s[0] == '.') return is_digit(s[1]);
	if(!is_digit(*s)) return false;
	while(is_digit(*s)) s++;
	return (*s == '.' || *s == 'e' || *s == 'E');
}

// passes hexadecimal digits after a 0x prefix, else decimal digits
static const char *skip_integer_digits(const char *s) {
	if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		s += 2;
		while(is_hex(*s)) s++;
	} else {
		while(is_digit(*s)) s++;
	}
	return s;
}

// Any integer literal without u is signed; with u it counts as signed only after a minus. So "5"
// and "-5u" are true, "5u" and "1.5" false.
bool Parser::isSigned(const char *src) {
	char sign = 0;
	const char *s = skip_sign(src, &sign);
	if(!is_digit(*s)) return false;
	s = skip_integer_digits(s);
	if(*s == '.' || *s == 'e' || *s == 'E') return false;
	if(*s == 'u' || *s == 'U') return (sign == '-');
	return true;
}

// No sign is accepted here, so "-5u" is false while "5u" and "0x1Fu" are true.
bool Parser::isUnsigned(const char *src) {
	const char *s = src + skipSpaces(src);
	if(!is_digit(*s)) return false;
	s = skip_integer_digits(s);
	return (*s == 'u' || *s == 'U');
}

// After "U" only an upper-case width counts and after "u" only a lower-case one: "7uL" is 7u and then other text.
static const char *skip_integer_suffix(const char *s) {
	if(*s == 'L' || *s == 'S' || *s == 'l' || *s == 's') return s + 1;
	if(*s == 'U') return (s[1] == 'L' || s[1] == 'S') ? s + 2 : s + 1;
	if(*s == 'u') return (s[1] == 'l' || s[1] == 's') ? s + 2 : s + 1;
	return s;
}

// "5ul" and "5L" are long, "5uL" is not (mixed case), and "5lf" is left to the float suffix.
bool Parser::isLong(const char *src) {
	const char *s = skip_sign(src);
	if(!is_digit(*s)) return false;
	s = skip_integer_digits(s);
	if(*s == 'u') return s[1] == 'l';
	if(*s == 'U') return s[1] == 'L';
	return (*s == 'l' || *s == 'L') && s[1] != 'f' && s[1] != 'F';
}

bool Parser::isShort(const char *src) {
	const char *s = skip_sign(src);
	if(!is_digit(*s)) return false;
	s = skip_integer_digits(s);
	if(*s == 'u') return s[1] == 's';
	if(*s == 'U') return s[1] == 'S';
	return (*s == 's' || *s == 'S');
}

// Anything that isn't an integer literal passes. Digits are counted from the first digit to the
// end, so a "0x" prefix counts toward the nine. The short check runs first because a short literal
// may overflow in as few as six digits.
bool Parser::fitsWidth(const char *src) {
	const char *s = skip_sign(src);
	if(!is_digit(*s)) return true;
	const char *end = skip_integer_digits(s);
	if(*end == '.' || *end == 'e' || *end == 'E' || *end == 'f' || *end == 'F') return true;
	bool is_short = isShort(src);
	// up to 9 digits fit 32 bits in any base
	if(end - s <= 9 && !is_short) return true;
	// 0xffffffff for plain literals, 0xffff for short ones and all 64 bits for long ones.
	uint64_t limit = isLong(src) ? ~(uint64_t)0 : is_short ? 0xffffu : 0xffffffffu;
	uint64_t base = 10;
	if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		base = 16;
		s += 2;
	} else if(s[0] == '0') {
		base = 8;
	}
	uint64_t value = 0;
	for(; s < end; s++) {
		// OR-ing 0x20 lowers a hex letter's case, so 'F' and 'f' both give 15.
		uint64_t digit = is_digit(*s) ? (uint64_t)(*s - '0') : (uint64_t)((*s | 0x20) - 'a' + 10);
		// Stops before value * base + digit would exceed limit. For "4294967296" the last step has
		// value 429496729 and digit 6; (4294967295 - 6) / 10 is 429496728, so it fails.
		// "4294967295" passes.
		if(value > (limit - digit) / base) return false;
		value = value * base + digit;
	}
	return true;
}

static const char *skip_float_suffix(const char *s) {
	if(*s == 'f' || *s == 'F') return s + 1;
	// Two-letter suffixes must be all lower or all upper case; "hF" leaves the text at 'h'.
	if((s[0] == 'h' && s[1] == 'f') || (s[0] == 'H' && s[1] == 'F')) return s + 2;
	if((s[0] == 'l' && s[1] == 'f') || (s[0] == 'L' && s[1] == 'F')) return s + 2;
	return s;
}

// An 'e' is consumed even with no digits after it, so "1e+" is taken whole.
static const char *skip_exponent(const char *s) {
	if(*s != 'e' && *s != 'E') return s;
	s++;
	if(*s == '+' || *s == '-') s++;
	while(is_digit(*s)) s++;
	return s;
}

// the sign is copied, the blanks around it are not
static const char *start_number(const char *src, String *dest) {
	char sign = 0;
	const char *s = skip_sign(src, &sign);
	if(sign != 0 && dest != nullptr) dest->append(sign);
	return s;
}

// Reads only decimal digits, so "0x10" yields "0" and stops at 'x'.
static uint32_t scan_decimal(const char *src, String *dest, const char *message) {
	const char *s = start_number(src, dest);
	const char *begin = s;
	if(!is_digit(*s)) Parser::error(message, rest_of_line(src).get());
	while(is_digit(*s)) s++;
	s = skip_integer_suffix(s);
	put(dest, begin, s);
	return (uint32_t)(s - src);
}

uint32_t Parser::skipDecimal(const char *src) {
	return scan_decimal(src, nullptr, "can't skip decimal\n%s\n");
}

uint32_t Parser::readDecimal(const char *src, String &dest, bool append) {
	if(!append) dest.clear();
	return scan_decimal(src, &dest, "can't read decimal\n%s\n");
}

// The prefix is optional: "ff" is read as hex. It is always written as a lower-case "0x", so
// "-0XFF" gives "-0xFF".
static uint32_t scan_hexadecimal(const char *src, String *dest, const char *message) {
	const char *s = start_number(src, dest);
	if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		if(dest != nullptr) dest->append("0x");
		s += 2;
	}
	const char *begin = s;
	if(!is_hex(*s)) Parser::error(message, rest_of_line(src).get());
	while(is_hex(*s)) s++;
	s = skip_integer_suffix(s);
	put(dest, begin, s);
	return (uint32_t)(s - src);
}

uint32_t Parser::skipHexadecimal(const char *src) {
	return scan_hexadecimal(src, nullptr, "can't skip hexadecimal\n%s\n");
}

uint32_t Parser::readHexadecimal(const char *src, String &dest, bool append) {
	if(!append) dest.clear();
	return scan_hexadecimal(src, &dest, "can't read hexadecimal\n%s\n");
}

static uint32_t scan_float(const char *src, String *dest, const char *message) {
	const char *s = start_number(src, dest);
	const char *begin = s;
	// Integers are accepted too, and "5" reads as "5". A trailing point, as in "1.", is kept.
	if(!is_digit(s[0]) && !(s[0] == '.' && is_digit(s[1]))) Parser::error(message, rest_of_line(src).get());
	while(is_digit(*s)) s++;
	if(*s == '.') {
		s++;
		while(is_digit(*s)) s++;
	}
	s = skip_exponent(s);
	s = skip_float_suffix(s);
	put(dest, begin, s);
	return (uint32_t)(s - src);
}

uint32_t Parser::skipFloat(const char *src) {
	return scan_float(src, nullptr, "can't skip float\n%s\n");
}

uint32_t Parser::readFloat(const char *src, String &dest, bool append) {
	if(!append) dest.clear();
	return scan_float(src, &dest, "can't read float\n%s\n");
}

static uint32_t scan_number(const char *src, String *dest, const char *message) {
	const char *s = start_number(src, dest);
	const char *begin = s;
	if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		if(is_hex(s[2])) {
			s += 2;
			while(is_hex(*s)) s++;
			s = skip_integer_suffix(s);
		} else {
			// "0x" with no hex digit after it reads only "0", leaving the 'x' for the next
			// scanner.
			s++;
		}
		put(dest, begin, s);
		return (uint32_t)(s - src);
	}
	if(!is_digit(s[0]) && !(s[0] == '.' && is_digit(s[1]))) Parser::error(message, rest_of_line(src).get());
	while(is_digit(*s)) s++;
	// Only a point or an exponent selects the float path, so "1f" reads as "1" and leaves the 'f'.
	if(*s == '.' || *s == 'e' || *s == 'E') {
		if(*s == '.') {
			s++;
			while(is_digit(*s)) s++;
		}
		s = skip_exponent(s);
		s = skip_float_suffix(s);
	} else {
		s = skip_integer_suffix(s);
	}
	put(dest, begin, s);
	return (uint32_t)(s - src);
}

uint32_t Parser::skipNumber(const char *src) {
	return scan_number(src, nullptr, "can't skip number\n%s\n");
}

uint32_t Parser::readNumber(const char *src, String &dest, bool append) {
	if(!append) dest.clear();
	return scan_number(src, &dest, "can't read number\n%s\n");
}

// A quoted literal; dest null skips, verbatim copies it as written, otherwise escapes are decoded.
static uint32_t scan_quoted(const char *src, String *dest, bool verbatim, char quote, const char *message) {
	const char *s = src + Parser::skipSpaces(src);
	if(*s != quote) Parser::error(message, rest_of_line(src).get());
	// begin includes the opening quote, so the verbatim copy keeps both quotes; the decoding path
	// copies neither.
	const char *begin = s++;
	if(dest == nullptr || verbatim) {
		while(!(*s == quote && s[-1] != '\\')) {
			if(*s == 0 || *s == '\n') Parser::error(message, rest_of_line(src).get());
			s++;
		}
		s++;
		put(dest, begin, s);
		return (uint32_t)(s - src);
	}
	// Only escapes of the quote, n, r and t are decoded; any other escape fails. "\"a\\tb\"" gives
	// a, TAB, b and returns 6.
	while(*s != quote) {
		if(*s == 0 || *s == '\n') Parser::error(message, rest_of_line(src).get());
		if(*s == '\\') {
			char c = s[1];
			if(c == quote) dest->append(quote);
			else if(c == 'n') dest->append('\n');
			else if(c == 'r') dest->append('\r');
			else if(c == 't') dest->append('\t');
			else Parser::error(message, rest_of_line(src).get());
			s += 2;
			continue;
		}
		dest->append(*s++);
	}
	// The offset passes the closing quote.
	return (uint32_t)(s + 1 - src);
}

uint32_t Parser::skipString(const char *src) {
	return scan_quoted(src, nullptr, true, '"', "can't skip string\n%s\n");
}

uint32_t Parser::readString(const char *src, String &dest, bool verbatim, bool append) {
	if(!append) dest.clear();
	return scan_quoted(src, &dest, verbatim, '"', "can't read string\n%s\n");
}

uint32_t Parser::skipSymbol(const char *src) {
	return scan_quoted(src, nullptr, true, '\'', "can't skip symbol\n%s\n");
}

uint32_t Parser::readSymbol(const char *src, String &dest, bool verbatim, bool append) {
	if(!append) dest.clear();
	return scan_quoted(src, &dest, verbatim, '\'', "can't read symbol\n%s\n");
}

// With open and close both set, the text must start with open. Without keep, open and close are
// left out of dest: "{ a(b) } x" with '{' and '}' gives "a(b) " and returns 8. With open 0 the
// region ends at the first close outside all braces and parentheses, such as a ';'. Quotes and
// comments are copied whole, so brackets inside them are not counted. Reaching the terminator is
// not an error.
uint32_t Parser::readRegion(const char *src, String &dest, char open, char close, bool keep, bool append) {
	if(!append) dest.clear();
	uint32_t start_size = dest.size();
	const char *s = src + skipSpaces(src);
	// Signed, so a closing character with no opening one drops below zero and fails.
	int32_t braces = 0, parentheses = 0, pairs = 0;
	if(open != 0 && close != 0) {
		if(*s != open) error("can't read '%c' to '%c' region\n%s\n", open, close, rest_of_line(src).get());
		if(!keep) {
			s++;
			braces = (open == '{') ? 1 : 0;
			parentheses = (open == '(') ? 1 : 0;
			pairs = 1;
		}
	}
	// plain characters are copied in runs rather than one by one
	const char *run = nullptr;
	// Writes the pending run before anything is appended directly, keeping dest in source order.
	auto flush = [&]() {
		if(run != nullptr) dest.append(run, (uint32_t)(s - run));
		run = nullptr;
	};
	while(*s) {
		char c = *s;
		if(c == '\'') {
			flush();
			// Verbatim, so quoted text enters dest exactly as written.
			s += readSymbol(s, dest, true, true);
			continue;
		}
		if(c == '"') {
			flush();
			s += readString(s, dest, true, true);
			continue;
		}
		if(c == '/' && s[1] == '/') {
			flush();
			// kept as written, so that a backslash at a line's end still continues the comment when the text is read again
			const char *end = s;
			while(*end != '\0' && *end != '\n') end += (end[0] == '\\' && end[1] == '\n') ? 2 : (end[0] == '\\' && end[1] == '\r' && end[2] == '\n') ? 3 : 1;
			put(&dest, s, end);
			s = end;
			continue;
		}
		if(c == '/' && s[1] == '*') {
			flush();
			// the star of the opening also serves as the first half of the closing
			const char *end = strstr(s + 1, "*/");
			end = (end != nullptr) ? end + 2 : s + strlen(s);
			put(&dest, s, end);
			s = end;
			continue;
		}
		if(c == '{') braces++;
		else if(c == '(') parentheses++;
		// The opening character is counted only when close differs from it; braces and parentheses
		// are also counted apart.
		if(c == open && close != 0 && close != open) pairs++;
		if(c == '}' && --braces < 0) error("invalid count of '{' and '}' symbols\n%s\n", rest_of_line(src).get());
		if(c == ')' && --parentheses < 0) error("invalid count of '(' and ')' symbols\n%s\n", rest_of_line(src).get());
		if(open != 0 && c == close && --pairs < 0) error("invalid count of '%c' and '%c' symbols\n%s\n", open, close, rest_of_line(src).get());
		if(c == close && braces == 0 && parentheses == 0 && pairs == 0) {
			flush();
			if(keep) dest.append(c);
			// With open 0 and no keep, the closing character is left unread for the caller, as
			// with a statement's ';'.
			if(keep || open != 0) s++;
			return (uint32_t)(s - src);
		}
		// No run starts on a blank while nothing has been added, so blanks after the opening
		// character are dropped.
		if(run == nullptr && !(is_blank(c) && dest.size() == start_size)) run = s;
		s++;
	}
	flush();
	return (uint32_t)(s - src);
}

// These are the UTF-8 and the little- and big-endian UTF-16 byte order marks. Later bytes are read
// only after earlier ones match, so a short string ends the check at its terminator.
bool Parser::isBom(const char *src) {
	const unsigned char *s = (const unsigned char*)src;
	if(s[0] == 0xef) return (s[1] == 0xbb && s[2] == 0xbf);
	if(s[0] == 0xff) return (s[1] == 0xfe);
	if(s[0] == 0xfe) return (s[1] == 0xff);
	return false;
}

uint32_t Parser::readBom(const char *src, uint32_t size, String &dest, bool append) {
	if(!append) dest.clear();
	const unsigned char *s = (const unsigned char*)src;
	// Length is measured to the terminator, so a UTF-16 text's zero bytes would cut it short.
	if(size == ~0u) size = (uint32_t)strlen(src);
	if(size >= 3 && s[0] == 0xef && s[1] == 0xbb && s[2] == 0xbf) {
		// The mark is dropped from dest but counted in the return value.
		uint32_t length = (uint32_t)strnlen(src + 3, size - 3);
		dest.append(src + 3, length);
		return 3 + length;
	}
	if(size >= 2 && ((s[0] == 0xff && s[1] == 0xfe) || (s[0] == 0xfe && s[1] == 0xff))) {
		// 16-bit text holds zero bytes, so only the zero unit or the size ends it
		bool little = (s[0] == 0xff);
		uint32_t offset = 2;
		// A trailing odd byte is ignored. Each 16-bit unit is passed to fromUtf32 on its own.
		while(offset + 2 <= size) {
			const unsigned char *u = s + offset;
			uint32_t code = little ? (u[0] | ((uint32_t)u[1] << 8)) : (((uint32_t)u[0] << 8) | u[1]);
			if(code == 0) break;
			String::fromUtf32(dest, code);
			offset += 2;
		}
		// Bytes consumed, mark included and terminating unit excluded.
		return offset;
	}
	uint32_t length = (uint32_t)strnlen(src, size);
	dest.append(src, length);
	return length;
}

void Parser::error(const char *format, ...) {
	va_list args;
	va_start(args, format);
	String message = String::vformat(format, args);
	va_end(args);
	// Every scanner above relies on this never returning after a failed check.
	throw message;
}

}
