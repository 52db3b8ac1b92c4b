// Numbers to text and text to numbers.
#include "core/String.h"

#include <cmath>
#include <utility>

namespace Velk {

namespace {

const char integer_digits[] = "0123456789abcdef";

// powers of ten by the number of fraction digits (index 0 unused)
const double f64_powers[] = {
	0.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12,
	1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24,
};
const float f32_powers[] = {
	0.0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f,
};
constexpr uint32_t f64_max_digits = sizeof(f64_powers) / sizeof(f64_powers[0]) - 1;
constexpr uint32_t f32_max_digits = sizeof(f32_powers) / sizeof(f32_powers[0]) - 1;

inline bool is_blank(char c) { return (c == ' ' || c == '\t' || c == '\r' || c == '\n'); }

// digits least significant first, then reversed in place
template <class Type> void append_unsigned(String &dest, Type value, uint32_t radix) {
	// Any radix outside 2..16 falls back to decimal. Example: 26 in radix 16 appends 'a' then '1',
	// and the reverse turns that into "1a".
	if(radix < 2 || radix > 16) radix = 10;
	uint32_t start = dest.size();
	do {
		dest.append(integer_digits[value % radix]);
		value /= radix;
	} while(value);
	dest.reverse(start, dest.size() - start);
}

template <class Signed, class Unsigned> void append_signed(String &dest, Signed value, uint32_t radix) {
	// Negating in the unsigned type keeps the smallest value printable. INT32_MIN becomes
	// 2147483648 after the '-'. In radix 16, -5 as int32 gives "fffffffb".
	if(value < 0 && (radix == 10 || radix < 2 || radix > 16)) {
		dest.append('-');
		append_unsigned(dest, (Unsigned)(Unsigned(0) - (Unsigned)value), 10);
	} else {
		// other radices show the two's complement bits of the value's own width
		append_unsigned(dest, (Unsigned)value, radix);
	}
}

// floating value: the integer part and exactly d rounded fraction digits
template <class Float, class Integer> void append_float(String &dest, Float value, uint32_t digits, bool compact, bool exponent, const Float *powers, uint32_t max_digits) {
	if(std::isnan(value)) {
		dest.append("nan");
		return;
	}
	if(value < 0) {
		dest.append('-');
		value = -value;
	}
	if(std::isinf(value)) {
		dest.append("inf");
		return;
	}
	// integer parts past the integer type saturate instead of overflowing the conversion
	const Float limit = (Float)((Integer)1 << (sizeof(Integer) * 8 - 1)) * (Float)2;
	// limit equals 2 to the power of the integer's bit count, for example 4294967296 for uint32_t.
	// Values at or above it become all ones.
	auto to_integer = [limit](Float v) -> Integer { return (v >= limit) ? ~(Integer)0 : (Integer)v; };
	if(digits == 0) {
		// With zero digits the value is rounded half up and printed with no point, so 2.5 gives
		// "3".
		append_unsigned(dest, to_integer(std::floor(value + (Float)0.5)), 10);
		return;
	}
	// Digits are capped at the power table size: 24 for double and 16 for float. The 32-byte
	// buffer therefore always fits them.
	if(digits > max_digits) digits = max_digits;
	int32_t e = 0;
	if(exponent && value != 0) {
		// The exponent is used only when twice its size exceeds digits. Example: 12345 with 6
		// digits gives e = 4, and 8 > 6, so the value becomes about 1.2345 and prints as
		// "1.2345e4" after the zero trim below.
		e = (int32_t)std::floor(std::log10(value) + (Float)0.5);
		if((uint32_t)std::abs(2 * e) > digits) value /= std::pow((Float)10, (Float)e);
		else e = 0;
	}
	Float power = powers[digits];
	Float i = std::floor(value);
	Float f = (value - i) * power;
	Float r = power - f;
	Integer integer = to_integer(i);
	Integer fraction = 0;
	// When f is within half a unit of power, the fraction would round to a whole integer. Example:
	// 2.999 with 2 digits gives f = 99.9 and r = 0.1, so the result is "3.00".
	if(r < (Float)0.5) integer++;
	else fraction = to_integer(std::floor(f + (Float)0.5));
	// a fraction rounded up to a whole unit carries into the integer part
	if((Float)fraction >= power) {
		integer++;
		fraction = 0;
	}
	append_unsigned(dest, integer, 10);
	dest.append('.');
	char buffer[32];
	// Fraction digits are written from the right, so leading zeros are kept. A fraction of 5 with
	// 3 digits prints as "005".
	for(uint32_t k = digits; k > 0; k--) {
		buffer[k - 1] = (char)('0' + fraction % 10);
		fraction /= 10;
	}
	dest.append(buffer, digits);
	if(compact || e != 0) {
		// point indexes the first fraction digit, and the trim always keeps one of them, so
		// "3.000" becomes "3.0" and "2.500" becomes "2.5".
		uint32_t point = dest.size() - digits;
		while(dest.size() > point + 1 && dest.back() == '0') dest.removeBack(1);
	}
	if(e != 0) {
		dest.append('e');
		append_signed<int32_t, uint32_t>(dest, e, 10);
	}
}

inline uint32_t digit_value(char c) {
	if(c >= '0' && c <= '9') return (uint32_t)(c - '0');
	if(c >= 'a' && c <= 'f') return (uint32_t)(c - 'a' + 10);
	if(c >= 'A' && c <= 'F') return (uint32_t)(c - 'A' + 10);
	// Returns 16 for any non-digit, which is at least every base and so ends the parse loop.
	return 16;
}

// unsigned integer with the prefix rules of the radix; wraps on overflow
template <class Type> Type parse_unsigned(const char *str, uint32_t radix, uint32_t *len) {
	const char *s = str;
	while(is_blank(*s)) s++;
	uint32_t base = 0;
	// A "0x" prefix selects hex whatever the radix. A leading '0' followed by another character
	// selects octal even for radix 10, so "012" reads as 10. A radix other than 2, 8, 10 or 16
	// with no prefix reads nothing and returns 0.
	if(radix == 16) {
		if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s += 2;
		base = 16;
	} else if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		s += 2;
		base = 16;
	} else if(radix == 2 || (s[0] == '0' && s[1] == 'b')) {
		if(s[0] == '0' && s[1] == 'b') s += 2;
		base = 2;
	} else if(radix == 8 || (s[0] == '0' && s[1] != 0)) {
		base = 8;
	} else if(radix == 10) {
		base = 10;
	}
	Type value = 0;
	if(base) {
		for(uint32_t d; (d = digit_value(*s)) < base; s++) value = value * (Type)base + (Type)d;
	}
	// The reported length includes skipped blanks and any prefix.
	if(len) *len = (uint32_t)(s - str);
	return value;
}

template <class Signed, class Unsigned> Signed parse_signed(const char *str, uint32_t radix, uint32_t *len) {
	const char *s = str;
	while(is_blank(*s)) s++;
	bool negative = (*s == '-');
	if(*s == '-' || *s == '+') s++;
	uint32_t length = 0;
	// Blanks after the sign are also skipped by parse_unsigned. The reported length covers the
	// blanks, the sign and the digits. The negation wraps in the unsigned type before the cast.
	Unsigned value = parse_unsigned<Unsigned>(s, radix, &length);
	if(negative) value = Unsigned(0) - value;
	if(len) *len = (uint32_t)(s - str) + length;
	return (Signed)value;
}

template <class Float> Float parse_float(const char *str, uint32_t *len) {
	const char *s = str;
	while(is_blank(*s)) s++;
	bool negative = (*s == '-');
	if(*s == '-' || *s == '+') s++;
	Float value = 0;
	// Digits accumulate as floating values, so long integer parts lose precision instead of
	// wrapping. Example: "1.5e3" reads 1, then .5, then times 10^3, giving 1500 with length 5.
	for(; *s >= '0' && *s <= '9'; s++) value = value * (Float)10 + (Float)(*s - '0');
	if(*s == '.') {
		Float fraction = 0, scale = 1;
		for(s++; *s >= '0' && *s <= '9'; s++) {
			fraction = fraction * (Float)10 + (Float)(*s - '0');
			scale *= (Float)10;
		}
		value += fraction / scale;
	}
	if(*s == 'e' || *s == 'E') {
		s++;
		bool minus = (*s == '-');
		if(*s == '-' || *s == '+') s++;
		// long exponents saturate; pow already gives zero or infinity far below the cap
		uint32_t exp = 0;
		for(; *s >= '0' && *s <= '9'; s++) exp = (exp < 100000) ? exp * 10 + (uint32_t)(*s - '0') : exp;
		value *= std::pow((Float)10, minus ? -(Float)exp : (Float)exp);
	}
	if(len) *len = (uint32_t)(s - str);
	return negative ? -value : value;
}

// member parsers start at the offset; an offset past the end reads the empty text
inline const char *at_offset(const char *data, uint32_t length, uint32_t offset) {
	return data + ((offset < length) ? offset : length);
}

} // namespace

// Each member appends to dest and returns it, so calls can be chained into one string.
String &String::fromi32(String &dest, int32_t value, uint32_t radix) { append_signed<int32_t, uint32_t>(dest, value, radix); return dest; }
String &String::fromu32(String &dest, uint32_t value, uint32_t radix) { append_unsigned(dest, value, radix); return dest; }
String &String::fromi64(String &dest, int64_t value, uint32_t radix) { append_signed<int64_t, uint64_t>(dest, value, radix); return dest; }
String &String::fromu64(String &dest, uint64_t value, uint32_t radix) { append_unsigned(dest, value, radix); return dest; }

// The digits are built in a 64-byte stack string, which is enough for 64 binary digits, and then
// moved into the returned String.
String String::fromi32(int32_t value, uint32_t radix) { StringStack<64> ret; fromi32(ret, value, radix); return String(std::move(ret)); }
String String::fromu32(uint32_t value, uint32_t radix) { StringStack<64> ret; fromu32(ret, value, radix); return String(std::move(ret)); }
String String::fromi64(int64_t value, uint32_t radix) { StringStack<64> ret; fromi64(ret, value, radix); return String(std::move(ret)); }
String String::fromu64(uint64_t value, uint32_t radix) { StringStack<64> ret; fromu64(ret, value, radix); return String(std::move(ret)); }

String &String::fromf32(String &dest, float value, uint32_t digits, bool compact, bool exponent) {
	// The float form converts through uint32_t, so integer parts of 2^32 or more saturate to
	// 4294967295.
	append_float<float, uint32_t>(dest, value, digits, compact, exponent, f32_powers, f32_max_digits);
	return dest;
}
String &String::fromf64(String &dest, double value, uint32_t digits, bool compact, bool exponent) {
	append_float<double, uint64_t>(dest, value, digits, compact, exponent, f64_powers, f64_max_digits);
	return dest;
}
String String::fromf32(float value, uint32_t digits, bool compact, bool exponent) {
	StringStack<64> ret;
	fromf32(ret, value, digits, compact, exponent);
	return String(std::move(ret));
}
String String::fromf64(double value, uint32_t digits, bool compact, bool exponent) {
	StringStack<64> ret;
	fromf64(ret, value, digits, compact, exponent);
	return String(std::move(ret));
}

uint32_t String::tou32(const char *str, uint32_t radix, uint32_t *len) { return parse_unsigned<uint32_t>(str, radix, len); }
int32_t String::toi32(const char *str, uint32_t radix, uint32_t *len) { return parse_signed<int32_t, uint32_t>(str, radix, len); }
uint64_t String::tou64(const char *str, uint32_t radix, uint32_t *len) { return parse_unsigned<uint64_t>(str, radix, len); }
int64_t String::toi64(const char *str, uint32_t radix, uint32_t *len) { return parse_signed<int64_t, uint64_t>(str, radix, len); }
float String::tof32(const char *str, uint32_t *len) { return parse_float<float>(str, len); }
double String::tof64(const char *str, uint32_t *len) { return parse_float<double>(str, len); }

// The reported length is counted from the offset, not from the start of this string.
uint32_t String::tou32(uint32_t radix, uint32_t offset, uint32_t *len) const { return tou32(at_offset(data, length, offset), radix, len); }
int32_t String::toi32(uint32_t radix, uint32_t offset, uint32_t *len) const { return toi32(at_offset(data, length, offset), radix, len); }
uint64_t String::tou64(uint32_t radix, uint32_t offset, uint32_t *len) const { return tou64(at_offset(data, length, offset), radix, len); }
int64_t String::toi64(uint32_t radix, uint32_t offset, uint32_t *len) const { return toi64(at_offset(data, length, offset), radix, len); }
float String::tof32(uint32_t offset, uint32_t *len) const { return tof32(at_offset(data, length, offset), len); }
double String::tof64(uint32_t offset, uint32_t *len) const { return tof64(at_offset(data, length, offset), len); }

} // namespace Velk
