// Unit texts for durations, sizes, counts, frequencies, lengths and angles; string hashes and colours.
#include "core/String.h"

#include <cmath>

namespace Velk {

namespace {

// A year here is 365 days of microseconds.
constexpr uint64_t microsecond_year = 31536000000000ull;
constexpr uint64_t microsecond_day = 86400000000ull;
constexpr uint64_t microsecond_hour = 3600000000ull;
constexpr uint64_t microsecond_minute = 60000000ull;
constexpr uint64_t microsecond_second = 1000000ull;
constexpr uint64_t microsecond_milli = 1000ull;

// Moves the text out of a stack string into a plain String for returning.
String take(String &str) {
	String ret;
	ret.move(str);
	return ret;
}

// a value scaled into the first unit it falls below, or the plain count below the first step
String scaled_units(uint64_t value, uint32_t digits, uint64_t step, const char *const *units, uint32_t count) {
	StringStack<64> ret;
	// Below the first step the value is printed as a whole number. No space is added when the
	// first unit is empty, so fromNumber(999) gives "999".
	if(value < step) {
		String::fromu64(ret, value);
		if(*units[0]) ret += ' ';
		ret += units[0];
		return take(ret);
	}
	double scale = (double)step;
	uint32_t index = 1;
	// index stops at count - 1, so values past the largest unit are shown in that unit with a
	// large number. Example: fromBytes(1536, 1) breaks at index 1 and prints 1536 / 1024 as "1.5
	// KB".
	for(; index + 1 < count; index++, scale *= (double)step) {
		if((double)value < scale * (double)step) break;
	}
	String::fromf64(ret, (double)value / scale, digits);
	ret += ' ';
	ret += units[index];
	return take(ret);
}

} // namespace

String String::fromTime(uint64_t t, uint32_t digits) {
	StringStack<64> ret;
	// years and days come first, each followed by what remains
	struct { uint64_t unit; const char *name; } large[] = { { microsecond_year, " year" }, { microsecond_day, " day" } };
	for(const auto &l : large) {
		// Only values strictly above a unit take it. Exactly one year falls through and prints
		// "365 days", and exactly one day prints "24:00". Example: one day, one hour, one minute
		// and one second prints "1 day 1:01", because the hour form drops seconds.
		if(t <= l.unit) continue;
		fromu64(ret, t / l.unit);
		ret += l.name;
		if(t >= 2 * l.unit) ret += 's';
		t %= l.unit;
		if(t == 0) return take(ret);
		ret += ' ';
	}
	if(t >= microsecond_hour) {
		uint64_t minutes = (t % microsecond_hour) / microsecond_minute;
		fromu64(ret, t / microsecond_hour);
		ret += ':';
		if(minutes < 10) ret += '0';
		fromu64(ret, minutes);
	} else if(t >= microsecond_minute) {
		uint64_t seconds = (t % microsecond_minute) / microsecond_second;
		fromu64(ret, t / microsecond_minute);
		ret += " m";
		if(seconds) {
			ret += ' ';
			fromu64(ret, seconds);
			ret += " s";
		}
	} else if(t < microsecond_milli) {
		fromu64(ret, t);
		ret += " us";
	} else if(t < microsecond_second) {
		fromf64(ret, (double)t / (double)microsecond_milli, digits);
		ret += " ms";
	} else {
		fromf64(ret, (double)t / (double)microsecond_second, digits);
		ret += " s";
	}
	return take(ret);
}

String String::fromBytes(uint64_t bytes, uint32_t digits) {
	static const char *const units[] = { "B", "KB", "MB", "GB", "TB" };
	return scaled_units(bytes, digits, 1024, units, 5);
}

String String::fromNumber(uint64_t count, uint32_t digits) {
	static const char *const units[] = { "", "K", "M", "B", "T" };
	return scaled_units(count, digits, 1000, units, 5);
}

String String::fromFrequency(uint64_t hertz, uint32_t digits) {
	static const char *const units[] = { "Hz", "KHz", "MHz", "GHz", "THz" };
	return scaled_units(hertz, digits, 1000, units, 5);
}

String String::fromLength(double x, uint32_t digits) {
	StringStack<64> ret;
	if(x == 0.0) {
		ret += '0';
		return take(ret);
	}
	// The text is printed scaled into the listed units by magnitude. Example: 0.25 prints 25 with
	// the " cm" suffix. Any negative value is below 1e-6 and takes the first branch.
	if(x < 1e-6) { fromf64(ret, x * 1e6, digits); ret += " \xce\xbcm"; }
	else if(x < 1e-3) { fromf64(ret, x * 1000.0, digits); ret += " mm"; }
	else if(x < 1.0) { fromf64(ret, x * 100.0, digits); ret += " cm"; }
	else if(x < 1000.0) { fromf64(ret, x, digits); ret += " m"; }
	else { fromf64(ret, x / 1000.0, digits); ret += " km"; }
	return take(ret);
}

String String::fromAngle(double x, uint32_t parts) {
	StringStack<64> ret;
	if(x < 0.0) {
		ret += '-';
		x = -x;
	}
	// Angles wrap at 360 after the sign is taken off, so -370 prints as "-" followed by 10
	// degrees.
	double a = std::fmod(x, 360.0);
	uint32_t degrees = (uint32_t)a;
	double fraction = a - (double)degrees;
	fromu32(ret, degrees);
	ret += "\xc2\xb0";
	if(parts >= 1) {
		// Minutes are truncated, and seconds are the remainder with two digits. Example: 30.5 with
		// parts 1 gives 30 degrees and 30 minutes.
		uint32_t minutes = (uint32_t)(fraction * 60.0);
		fromu32(ret, minutes);
		ret += '\'';
		if(parts >= 2) {
			fromf64(ret, fraction * 3600.0 - (double)minutes * 60.0, 2);
			ret += '"';
		}
	}
	return take(ret);
}

uint32_t String::toHashu32(uint32_t offset) const {
	uint32_t h = length - offset + 131;
	// The seed is the remaining length plus 131, and each byte is sign-extended before mixing.
	// Example: "a" gives 132 * 131 + 97 = 17389.
	for(uint32_t i = offset; i < length; i++) h = h * 131 + (uint32_t)(int32_t)(int8_t)data[i];
	return h;
}

uint64_t String::toHashu64(uint32_t offset) const {
	// The seed is truncated to 32 bits before widening, so it matches the 32-bit hash's seed.
	uint64_t h = (uint32_t)(length - offset + 131);
	for(uint32_t i = offset; i < length; i++) h = h * 131 + (uint64_t)(int64_t)(int8_t)data[i];
	return h;
}

uint32_t String::toRGBAu8(uint32_t offset) const {
	// Text that does not start with '#' at the offset returns the fixed value 0xff00ffff.
	if(offset >= length || data[offset] != '#') return 0xff00ffffu;
	uint32_t v = tou32(data + offset + 1, 16);
	// n counts the '#', so 4 means "#rgb", 9 means "#rrggbbaa", and any other length is read as
	// "#rrggbb" with alpha 255.
	uint32_t n = length - offset;
	uint32_t r, g, b, a = 255;
	if(n == 4) {
		// Each nibble is multiplied by 17 to spread it over a byte, so f becomes 255.
		r = ((v >> 8) & 0x0f) * 17;
		g = ((v >> 4) & 0x0f) * 17;
		b = (v & 0x0f) * 17;
	} else if(n == 9) {
		r = (v >> 24) & 0xff;
		g = (v >> 16) & 0xff;
		b = (v >> 8) & 0xff;
		a = v & 0xff;
	} else {
		r = (v >> 16) & 0xff;
		g = (v >> 8) & 0xff;
		b = v & 0xff;
	}
	// Red goes in the lowest byte and alpha in the highest. Example: "#f80" gives 0xff0088ff.
	return r | (g << 8) | (b << 16) | (a << 24);
}

} // namespace Velk
