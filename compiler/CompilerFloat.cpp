// Float texts and values rounded as the device rounds: decimal literals to the nearest value of a 16, 32 or 64-bit
// float in one step, results of folding to their type, and values back to decimal texts that read back exactly.
#include "compiler/Compiler.h"

#include <cmath>
#include <cstring>

namespace Velk {

namespace {

// An unsigned integer of up to 6144 bits, least significant word first: enough for every text the reader keeps.
struct Big {
	enum : uint32_t { MaxWords = 192 };
	uint32_t words[MaxWords];
	uint32_t size = 0;

	void set(uint64_t value) {
		size = 0;
		for(; value != 0; value >>= 32) words[size++] = (uint32_t)value;
	}
	bool zero() const { return size == 0; }
	uint32_t bits() const {
		if(size == 0) return 0;
		return (size - 1) * 32 + (32 - (uint32_t)__builtin_clz(words[size - 1]));
	}
	void mul_add(uint32_t factor, uint32_t addend) {
		uint64_t carry = addend;
		for(uint32_t i = 0; i < size; i++) {
			uint64_t t = (uint64_t)words[i] * factor + carry;
			words[i] = (uint32_t)t;
			carry = t >> 32;
		}
		if(carry != 0 && size < MaxWords) words[size++] = (uint32_t)carry;
	}
	// times 10^count, or 5^count
	void mul_power(uint32_t base, uint32_t count) {
		uint32_t chunk = (base == 10) ? 9 : 13, step = (base == 10) ? 1000000000u : 1220703125u;
		for(; count >= chunk; count -= chunk) mul_add(step, 0);
		uint32_t rest = 1;
		while(count-- > 0) rest *= base;
		mul_add(rest, 0);
	}
	void shift_left(uint32_t count) {
		uint32_t words_shift = count / 32, bits_shift = count % 32;
		if(size == 0) return;
		uint32_t new_size = size + words_shift + 1;
		if(new_size > MaxWords) new_size = MaxWords;
		for(uint32_t i = new_size; i-- > 0;) {
			uint64_t high = (i >= words_shift && i - words_shift < size) ? words[i - words_shift] : 0;
			uint64_t low = (i >= words_shift + 1 && i - words_shift - 1 < size) ? words[i - words_shift - 1] : 0;
			words[i] = (uint32_t)(((high << 32 | low) << bits_shift) >> 32);
		}
		size = new_size;
		trim();
	}
	void shift_right_one() {
		for(uint32_t i = 0; i < size; i++) words[i] = (words[i] >> 1) | ((i + 1 < size) ? words[i + 1] << 31 : 0);
		trim();
	}
	int compare(const Big &other) const {
		if(size != other.size) return (size < other.size) ? -1 : 1;
		for(uint32_t i = size; i-- > 0;) {
			if(words[i] != other.words[i]) return (words[i] < other.words[i]) ? -1 : 1;
		}
		return 0;
	}
	// this minus a smaller or equal number
	void subtract(const Big &other) {
		int64_t borrow = 0;
		for(uint32_t i = 0; i < size; i++) {
			int64_t t = (int64_t)words[i] - (i < other.size ? other.words[i] : 0) - borrow;
			borrow = (t < 0) ? 1 : 0;
			words[i] = (uint32_t)(t + (borrow << 32));
		}
		trim();
	}
	uint32_t divide(uint32_t divisor) {
		uint64_t rest = 0;
		for(uint32_t i = size; i-- > 0;) {
			uint64_t t = (rest << 32) | words[i];
			words[i] = (uint32_t)(t / divisor);
			rest = t % divisor;
		}
		trim();
		return (uint32_t)rest;
	}
	void trim() {
		while(size > 0 && words[size - 1] == 0) size--;
	}
};

struct Format {
	int32_t precision;	// significant bits
	int32_t min_exponent;
	int32_t max_exponent;
};

Format get_format(uint32_t width) {
	if(width == 16) return Format { 11, -14, 15 };
	if(width == 32) return Format { 24, -126, 127 };
	return Format { 53, -1022, 1023 };
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The width a float literal's suffix names, 0 for none.
uint32_t get_suffix_width(const char *s) {
	if((s[0] == 'l' && s[1] == 'f') || (s[0] == 'L' && s[1] == 'F')) return 64;
	if((s[0] == 'h' && s[1] == 'f') || (s[0] == 'H' && s[1] == 'F')) return 16;
	if(s[0] == 'f' || s[0] == 'F') return 32;
	return 0;
}

// digits (most significant first, no leading or trailing zeros) times 10^exponent, rounded once to the format
double round_decimal(const char *digits, uint32_t count, int32_t exponent, uint32_t width) {
	Format format = get_format(width);
	// exact operands give a correctly rounded quotient or product
	static const double powers[] = { 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
		1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22 };
	uint64_t integer = 0;
	for(uint32_t i = 0; i < count && i < 19; i++) integer = integer * 10 + (uint64_t)(digits[i] - '0');
	if(width != 16 && count <= 19 && integer < (1ull << 53) && exponent >= -22 && exponent <= 22) {
		double value = (exponent < 0) ? (double)integer / powers[-exponent] : (double)integer * powers[exponent];
		if(width == 64) return value;
		// the double rounds to the float the decimal rounds to, unless it fell exactly on a midpoint of two normal
		// floats: the 29 bits below a float's mantissa hold one half
		uint64_t bits = 0;
		memcpy(&bits, &value, sizeof(bits));
		if(value >= 0x1p-126 && value <= 0x1.fffffep127 && (bits & 0x1fffffffu) != 0x10000000u) return (double)(float)value;
	}
	// value = n / d; q = floor(n * 2^k / d) takes precision + 1 or + 2 bits
	Big n, d;
	n.set(0);
	for(uint32_t i = 0; i < count; i++) n.mul_add(10, (uint32_t)(digits[i] - '0'));
	d.set(1);
	if(exponent > 0) n.mul_power(10, (uint32_t)exponent);
	else d.mul_power(10, (uint32_t)-exponent);
	int32_t k = format.precision + 1 - ((int32_t)n.bits() - (int32_t)d.bits());
	if(k > 0) n.shift_left((uint32_t)k);
	else d.shift_left((uint32_t)-k);
	Big t = d;
	t.shift_left((uint32_t)format.precision + 2);
	uint64_t q = 0;
	for(int32_t bit = format.precision + 2; bit >= 0; bit--) {
		if(n.compare(t) >= 0) {
			n.subtract(t);
			q |= 1ull << bit;
		}
		t.shift_right_one();
	}
	int32_t bits = 64 - __builtin_clzll(q);
	int32_t shift = bits - format.precision;
	// below the smallest normal exponent the precision shrinks
	int32_t leading = bits - 1 - k;
	if(leading < format.min_exponent) shift += format.min_exponent - leading;
	uint64_t m = 0;
	if(shift < 64) {
		m = q >> shift;
		uint64_t dropped = q & ((1ull << shift) - 1), half = 1ull << (shift - 1);
		if(dropped > half || (dropped == half && (!n.zero() || (m & 1)))) m++;
	}
	double value = std::ldexp((double)m, shift - k);
	if(value >= std::ldexp(1.0, format.max_exponent + 1)) return HUGE_VAL;
	return value;
}

} // namespace

double Compiler::round_float(double value, uint32_t width) {
	if(width == 64 || !std::isfinite(value) || value == 0.0) return value;
	if(width == 32) return (double)(float)value;
	Format format = get_format(width);
	int32_t exponent = 0;
	std::frexp(value, &exponent);
	int32_t quantum = ((exponent - 1 < format.min_exponent) ? format.min_exponent : exponent - 1) - (format.precision - 1);
	double ret = std::ldexp(std::nearbyint(std::ldexp(value, -quantum)), quantum);
	if(std::fabs(ret) >= std::ldexp(1.0, format.max_exponent + 1)) return std::copysign(HUGE_VAL, value);
	return ret;
}

double Compiler::read_float(const char *text, uint32_t width) {
	// the digits kept are many more than any rounding needs; a dropped digit other than 0 is kept as a final 1
	enum : uint32_t { MaxDigits = 800 };
	char digits[MaxDigits + 1];
	uint32_t count = 0;
	int64_t exponent = 0;
	bool sticky = false;
	const char *s = text;
	while(*s == ' ' || *s == '\t') s++;
	bool negative = (*s == '-');
	if(*s == '-' || *s == '+') s++;
	// a hexadecimal or octal integer is read as an integer
	if(s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || is_digit(s[1]))) {
		const char *t = s;
		while(is_digit(*t)) t++;
		if(*t != '.' && *t != 'e' && *t != 'E') {
			uint64_t value = String::tou64(s, 10);
			double ret = (width == 64) ? (double)value : round_float((double)(float)value, width);
			return negative ? -ret : ret;
		}
	}
	auto digit = [&](char c, bool fraction) {
		if(c == '0' && count == 0) {
			if(fraction) exponent--;
		} else if(count < MaxDigits) {
			digits[count++] = c;
			if(fraction) exponent--;
		} else {
			sticky = sticky || (c != '0');
			if(!fraction) exponent++;
		}
	};
	for(; is_digit(*s); s++) digit(*s, false);
	if(*s == '.') {
		for(s++; is_digit(*s); s++) digit(*s, true);
	}
	if(*s == 'e' || *s == 'E') {
		const char *t = s + 1;
		bool minus = (*t == '-');
		if(*t == '-' || *t == '+') t++;
		if(is_digit(*t)) {
			int64_t value = 0;
			for(; is_digit(*t); t++) value = (value < 100000) ? value * 10 + (*t - '0') : value;
			exponent += minus ? -value : value;
			s = t;
		}
	}
	// a literal of another width is that width's value, converted
	uint32_t suffix = get_suffix_width(s);
	uint32_t read_width = (suffix != 0) ? suffix : width;
	if(sticky) {
		digits[count++] = '1';
		exponent--;
	}
	while(count > 0 && digits[count - 1] == '0') {
		count--;
		exponent++;
	}
	double ret = 0.0;
	if(count != 0 && (int64_t)count + exponent > 310) ret = HUGE_VAL;
	else if(count != 0 && (int64_t)count + exponent >= -330) ret = round_decimal(digits, count, (int32_t)exponent, read_width);
	ret = round_float(ret, width);
	return negative ? -ret : ret;
}

String Compiler::print_float(double value) {
	if(std::isnan(value)) return String("nan");
	StringStack<64> ret;
	if(std::signbit(value)) ret += '-';
	value = std::fabs(value);
	if(std::isinf(value)) {
		ret += "inf";
		return String(ret);
	}
	if(value == 0.0) {
		ret += "0.0";
		return String(ret);
	}
	// value = mantissa * 2^exponent = big * 10^decimal, exactly
	int32_t exponent = 0;
	uint64_t mantissa = (uint64_t)std::ldexp(std::frexp(value, &exponent), 53);
	exponent -= 53;
	for(; (mantissa & 1) == 0; mantissa >>= 1) exponent++;
	Big big;
	big.set(mantissa);
	int32_t decimal = 0;
	if(exponent > 0) {
		big.shift_left((uint32_t)exponent);
	} else {
		big.mul_power(5, (uint32_t)-exponent);
		decimal = exponent;
	}
	// up to 767 significant digits for the smallest doubles
	char digits[800];
	uint32_t count = 0;
	while(!big.zero()) {
		uint32_t part = big.divide(1000000000u);
		for(uint32_t i = 0; i < 9 && count < sizeof(digits); i++, part /= 10) digits[count++] = (char)('0' + part % 10);
	}
	while(count > 1 && digits[count - 1] == '0') count--;
	// most significant first
	for(uint32_t i = 0; i < count / 2; i++) {
		char c = digits[i];
		digits[i] = digits[count - 1 - i];
		digits[count - 1 - i] = c;
	}
	int32_t point = (int32_t)count + decimal;
	// 17 significant digits, rounded to nearest (ties to even), read back as the same double
	const uint32_t kept = 17;
	if(count > kept) {
		bool above = digits[kept] > '5', tie = (digits[kept] == '5');
		for(uint32_t i = kept + 1; tie && i < count; i++) {
			if(digits[i] != '0') {
				above = true;
				tie = false;
			}
		}
		count = kept;
		if(above || (tie && ((digits[kept - 1] - '0') & 1))) {
			uint32_t i = kept;
			while(i > 0 && digits[i - 1] == '9') digits[--i] = '0';
			if(i == 0) {
				digits[0] = '1';
				point++;
			} else {
				digits[i - 1]++;
			}
		}
	}
	while(count > 1 && digits[count - 1] == '0') count--;
	if(point > -5 && point <= 17) {
		if(point <= 0) {
			ret += "0.";
			for(int32_t i = point; i < 0; i++) ret += '0';
			ret.append(digits, count);
		} else {
			for(int32_t i = 0; i < point; i++) ret += (i < (int32_t)count) ? digits[i] : '0';
			ret += '.';
			if((int32_t)count > point) ret.append(digits + point, count - (uint32_t)point);
			else ret += '0';
		}
	} else {
		ret += digits[0];
		ret += '.';
		if(count > 1) ret.append(digits + 1, count - 1);
		else ret += '0';
		ret += 'e';
		String::fromi32(ret, point - 1);
	}
	return String(ret);
}

}
