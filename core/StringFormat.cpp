// The printf engine: common specifiers are formatted here, the rest by the C library.
#include "core/String.h"

#include <cstdio>

namespace Velk {

namespace {

// characters that continue a specifier before its conversion character
inline bool is_specifier_char(char c) {
	return ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == '*' || c == '#' || c == ' ' ||
		c == 'l' || c == 'z' || c == 'j' || c == 't' || c == 'h');
}

// specifiers the engine formats itself
enum SpecifierKind : uint8_t { Char, Text, Int32, Uint32, Int64, Uint64, Float, Percent };
struct Specifier {
	const char *name;
	SpecifierKind kind;
	uint8_t radix;			// integer radix or fraction digits
	bool exponent;
};
const Specifier specifiers[] = {
	{ "%c", Char, 0, false }, { "%s", Text, 0, false }, { "%%", Percent, 0, false },
	{ "%d", Int32, 10, false }, { "%i", Int32, 10, false },
	{ "%u", Uint32, 10, false }, { "%x", Uint32, 16, false }, { "%o", Uint32, 8, false }, { "%b", Uint32, 2, false },
	{ "%ld", Int64, 10, false }, { "%li", Int64, 10, false }, { "%lld", Int64, 10, false }, { "%lli", Int64, 10, false },
	{ "%lu", Uint64, 10, false }, { "%llu", Uint64, 10, false }, { "%zu", Uint64, 10, false },
	{ "%lx", Uint64, 16, false }, { "%llx", Uint64, 16, false }, { "%zx", Uint64, 16, false },
	{ "%lo", Uint64, 8, false }, { "%llo", Uint64, 8, false },
	{ "%lb", Uint64, 2, false }, { "%llb", Uint64, 2, false },
	{ "%f", Float, 6, false }, { "%g", Float, 6, true }, { "%lf", Float, 12, false }, { "%lg", Float, 12, true },
};

const Specifier *find_specifier(const String &specifier) {
	for(const Specifier &s : specifiers) {
		if(specifier == s.name) return &s;
	}
	return nullptr;
}

void format_engine(String &dest, const Specifier &s, va_list *args) {
	switch(s.kind) {
		case Char: dest.append((char)va_arg(*args, int)); break;
		case Text: dest.append(va_arg(*args, const char*)); break;
		case Percent: dest.append('%'); break;
		case Int32: String::fromi32(dest, va_arg(*args, int32_t), s.radix); break;
		case Uint32: String::fromu32(dest, va_arg(*args, uint32_t), s.radix); break;
		case Int64: String::fromi64(dest, (int64_t)va_arg(*args, long long), s.radix); break;
		case Uint64: String::fromu64(dest, (uint64_t)va_arg(*args, unsigned long long), s.radix); break;
		case Float: String::fromf64(dest, va_arg(*args, double), s.radix, false, s.exponent); break;
	}
}

// Hands one specifier to the C library: it formats from a copy of the list, and the argument is then taken
// from our own list by its type, so nothing depends on how the platform lays out a va_list.
void format_library(String &dest, const String &specifier, va_list *args) {
	char conversion = specifier.back();
	bool integer = (conversion == 'd' || conversion == 'i' || conversion == 'u' || conversion == 'o' ||
		conversion == 'x' || conversion == 'X' || conversion == 'b' || conversion == 'B');
	// every integer length modifier but 'h' means 64 bits, written "ll" for the C library
	StringStack<64> c_format;
	bool wide = false;
	for(uint32_t i = 0; i + 1 < specifier.size(); i++) {
		char c = specifier[i];
		if(integer && (c == 'l' || c == 'z' || c == 'j' || c == 't')) wide = true;
		else c_format.append(c);
	}
	if(wide) c_format.append("ll");
	c_format.append(conversion);
	// a written count would land in the caller's variable with the count of this one piece
	if(conversion == 'n') {
		for(uint32_t i = 0; i < specifier.size(); i++) if(specifier[i] == '*') (void)va_arg(*args, int);
		(void)va_arg(*args, void*);
		return;
	}
	char buffer[1024];
	va_list copy;
	va_copy(copy, *args);
	int size = vsnprintf(buffer, sizeof(buffer), c_format.get(), copy);
	va_end(copy);
	for(uint32_t i = 0; i < specifier.size(); i++) if(specifier[i] == '*') (void)va_arg(*args, int);
	if(integer) {
		if(wide) (void)va_arg(*args, long long);
		else (void)va_arg(*args, int);
	} else if(conversion == 'c') {
		(void)va_arg(*args, int);
	} else if(conversion == 'p' || conversion == 's') {
		(void)va_arg(*args, void*);
	} else if(conversion == 'f' || conversion == 'F' || conversion == 'e' || conversion == 'E' ||
		conversion == 'g' || conversion == 'G' || conversion == 'a' || conversion == 'A') {
		(void)va_arg(*args, double);
	}
	if(size > 0) dest.append(buffer, (size < (int)sizeof(buffer)) ? (uint32_t)size : (uint32_t)sizeof(buffer) - 1);
}

} // namespace

String &String::vprintf(const char *format, va_list args) {
	clear();
	if(!format) return *this;
	va_list list;
	va_copy(list, args);
	StringStack<64> specifier;
	for(const char *s = format; *s;) {
		if(*s != '%') {
			const char *end = s;
			while(*end && *end != '%') end++;
			append(s, (uint32_t)(end - s));
			s = end;
			continue;
		}
		specifier.clear();
		specifier.append(*s++);
		while(*s && is_specifier_char(*s)) specifier.append(*s++);
		// a format that ends inside a specifier drops it
		if(*s == 0) break;
		specifier.append(*s++);
		const Specifier *engine = find_specifier(specifier);
		if(engine) format_engine(*this, *engine, &list);
		else format_library(*this, specifier, &list);
	}
	va_end(list);
	return *this;
}

String &String::printf(const char *format, ...) {
	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);
	return *this;
}

String String::vformat(const char *format, va_list args) {
	StringStack<64> ret;
	ret.vprintf(format, args);
	String result;
	result.move(ret);
	return result;
}

String String::format(const char *format, ...) {
	va_list args;
	va_start(args, format);
	String ret = vformat(format, args);
	va_end(args);
	return ret;
}

} // namespace Velk
