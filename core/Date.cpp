/*
 * Converts between a broken-down calendar date and seconds since 1970, and formats or parses it
 * with a pattern made of letter runs. setTime and getTime are inverse day-count conversions over
 * 400-year cycles that start in March, so each leap day falls at the end of its year; the weekday
 * is computed only when setting from a time. getString and setString share match_token to split
 * the pattern into tokens, literal characters and backslash escapes, and they use the month,
 * weekday and AM/PM tables for names. setString starts from clear(), so fields the pattern lacks
 * keep the defaults.
 */
#include "core/Date.h"

#include "core/Log.h"

namespace Velk {

const char* const Date::month_names[12] = {
	"January", "February", "March", "April", "May", "June",
	"July", "August", "September", "October", "November", "December",
};
const char* const Date::weekday_names[7] = {
	"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday",
};
const char* const Date::midday_names[2] = { "AM", "PM" };

namespace {

const char* const default_format = "yyyy-MM-dd HH:mm:ss";

// days from 0000-03-01 (the start of the computed year) to 1970-01-01
const int64_t epoch_days = 719468;

// Order matters: match_token picks a token by offsetting from the longest form, so each group must
// run from its longest form to its shortest.
enum Token : uint32_t {
	Year4, Year2,
	MonthName, MonthShort, Month2, Month1,
	DayName, DayShort, Date2, Date1,
	Hours2, Hours1, Hours12_2, Hours12_1,
	Midday2, Midday1,
	Minutes2, Minutes1,
	Seconds2, Seconds1,
	NumTokens,
};

// Rounds toward negative infinity, so times before 1970 still split into a day and a second in
// 0..86399; floor_div(-1, 86400) gets q 0, a nonzero remainder and opposite signs, so it returns
// -1.
int64_t floor_div(int64_t a, int64_t b) {
	int64_t q = a / b;
	return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The longest token at the format position, or NumTokens for a literal character.
uint32_t match_token(const char* format, uint32_t& length) {
	char c = format[0];
	uint32_t run = 1;
	while(run < 4 && format[run] == c) run++;
	length = (run > 2) ? 2 : run;
	// For 'M' and 'd' the run picks the form: four letters give the name, three the short name,
	// two a padded number, one a bare number. Letters with only one- or two-letter forms consume
	// at most two, so "HHH" becomes Hours2 then Hours1, and a lone 'y' is a literal.
	switch(c) {
		case 'y':
			if(run == 4) { length = 4; return Year4; }
			if(run >= 2) { length = 2; return Year2; }
			break;
		case 'M': length = run; return MonthName + (4 - run);
		case 'd': length = run; return DayName + (4 - run);
		case 'H': return Hours2 + (2 - length);
		case 'h': return Hours12_2 + (2 - length);
		case 't': return Midday2 + (2 - length);
		case 'm': return Minutes2 + (2 - length);
		case 's': return Seconds2 + (2 - length);
	}
	length = 1;
	return NumTokens;
}

// Digits are produced last first, padded with zeros up to width and appended in reverse; width
// only pads, so 7 at width 2 gives "07" while year 12345 at width 4 stays "12345".
void append_number(String& dest, uint32_t value, uint32_t width) {
	char digits[16];
	uint32_t n = 0;
	do {
		digits[n++] = char('0' + value % 10);
		value /= 10;
	} while(value != 0);
	while(n < width) digits[n++] = '0';
	while(n > 0) dest.append(digits[--n]);
}

// Appends the first length letters of a table name; values outside the table append nothing.
void append_name(String& dest, const char* const* names, uint32_t count, uint32_t index, uint32_t length) {
	// The index is unsigned, so a month of 0 passed as month - 1 wraps to a huge value and appends
	// nothing.
	if(index < count) dest.append(names[index], length);
}

char lower(char c) {
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

// Position of the first table name whose first letters (all when length is ~0) begin the text.
uint32_t find_name(const char*& text, const char* const* names, uint32_t count, uint32_t length) {
	// Names are tried in table order and compared without ASCII case, so "jun" with length 3
	// matches June; on a match the text moves past the compared letters.
	for(uint32_t i = 0; i < count; i++) {
		const char* name = names[i];
		uint32_t j = 0;
		for(; j < length && name[j] != '\0'; j++) {
			if(lower(text[j]) != lower(name[j])) break;
		}
		if(j == length || name[j] == '\0') {
			text += j;
			return i;
		}
	}
	return ~0u;
}

// Reads at least width digits (fewer only where the text ends) and the digits after them.
bool read_number(const char*& text, uint32_t width, uint32_t& value) {
	uint64_t ret = 0;
	for(uint32_t i = 0; *text != '\0'; i++) {
		bool digit = (*text >= '0' && *text <= '9');
		if(!digit) {
			if(i < width) return false;
			break;
		}
		ret = ret * 10 + uint32_t(*text++ - '0');
		// long digit runs saturate so that they fail the range checks instead of wrapping into them
		if(ret > 0xffffffffu) ret = 0xffffffffu;
	}
	value = uint32_t(ret);
	return true;
}

} // namespace

Date::Date() {
	clear();
}

Date::Date(time_t time, bool local) {
	setTime(time, local);
}

// setString clears first, so a failed parse leaves the defaults plus any fields read before the
// failure.
Date::Date(const char* string, const char* format) {
	setString(string, format);
}

void Date::clear() {
	year = 2000;
	month = 1;
	date = 1;
	day = 0;
	hours = 0;
	minutes = 0;
	seconds = 0;
}

void Date::setTime(time_t time, bool local) {
	int64_t t = int64_t(time);
	// The offset is added before splitting into days, so 23:30 UTC with an offset of 3600 lands on
	// the next date at 00:30.
	if(local) t += getTimeZone(false);
	int64_t days = floor_div(t, 86400);
	int64_t second = t - days * 86400;
	// 1970-01-01 was a Thursday (day 4), so the weekday is (days + 4) mod 7 taken with floor_div;
	// days -1 gives 3, Wednesday.
	day = uint32_t(days + 4 - floor_div(days + 4, 7) * 7);
	// Counting from 0000-03-01 puts the leap day last in each computed year. Tracing time 0: z
	// 719468, era 4, doe 135080, yoe 369, doy 306, mp 10, giving date 1, month 1 and year 1600 +
	// 369 + 1 = 1970.
	int64_t z = days + epoch_days;
	int64_t era = floor_div(z, 146097);
	int64_t doe = z - era * 146097;
	// Removes a day per 4 years, adds one back per 100 and removes the last day of the 400-year
	// cycle, so doe 146096 still maps to yoe 399 instead of 400.
	int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	// mp counts months from March (0) to February (11); March to July and August to December each
	// span 153 days in a 31/30 alternation, which (5 * doy + 2) / 153 follows.
	int64_t mp = (5 * doy + 2) / 153;
	date = uint32_t(doy - (153 * mp + 2) / 5 + 1);
	month = uint32_t(mp < 10 ? mp + 3 : mp - 9);
	// January and February belong to the computed year that began the March before, so they add
	// one to reach the calendar year.
	year = uint32_t(400 * era + yoe + (month <= 2 ? 1 : 0));
	hours = uint32_t(second / 3600);
	minutes = uint32_t(second % 3600 / 60);
	seconds = uint32_t(second % 60);
}

time_t Date::getTime(bool local) const {
	int64_t m = month;
	// Inverse of setTime; the weekday field is not used, and nothing is range-checked, so a date
	// of 32 in January counts as February 1.
	int64_t y = int64_t(year) - (m <= 2 ? 1 : 0);
	int64_t era = floor_div(y, 400);
	int64_t yoe = y - 400 * era;
	int64_t doy = (153 * (m <= 2 ? m + 9 : m - 3) + 2) / 5 + int64_t(date) - 1;
	int64_t doe = 365 * yoe + yoe / 4 - yoe / 100 + doy;
	int64_t t = (146097 * era + doe - epoch_days) * 86400 + 3600 * int64_t(hours) + 60 * int64_t(minutes) + int64_t(seconds);
	if(local) t -= getTimeZone(false);
	return time_t(t);
}

String Date::getString(const char* format) const {
	if(format == nullptr) format = default_format;
	// The text is built in a 64-byte stack buffer and moved into the returned String at the end.
	StringStack<64> text;
	String& ret = text;
	while(*format != '\0') {
		// A backslash at the very end of the format appends nothing.
		if(*format == '\\') {
			// an escaped backslash escapes the character after it as well
			for(format++; *format != '\0';) {
				char c = *format++;
				ret.append(c);
				if(c != '\\') break;
			}
			continue;
		}
		uint32_t length = 0;
		switch(match_token(format, length)) {
			case Year4: append_number(ret, year, 4); break;
			case Year2: append_number(ret, year % 100, 2); break;
			case MonthName: append_name(ret, month_names, 12, month - 1, ~0u); break;
			case MonthShort: append_name(ret, month_names, 12, month - 1, 3); break;
			case Month2: append_number(ret, month, 2); break;
			case Month1: append_number(ret, month, 1); break;
			case DayName: append_name(ret, weekday_names, 7, day, ~0u); break;
			case DayShort: append_name(ret, weekday_names, 7, day, 3); break;
			case Date2: append_number(ret, date, 2); break;
			case Date1: append_number(ret, date, 1); break;
			case Hours2: append_number(ret, hours, 2); break;
			case Hours1: append_number(ret, hours, 1); break;
			// The 12-hour forms take hours % 12, so 13 prints as 01.
			case Hours12_2: append_number(ret, hours % 12, 2); break;
			case Hours12_1: append_number(ret, hours % 12, 1); break;
			// "tt" appends AM or PM, "t" only its first letter.
			case Midday2: ret.append(midday_names[hours < 12 ? 0 : 1]); break;
			case Midday1: ret.append(midday_names[hours < 12 ? 0 : 1][0]); break;
			case Minutes2: append_number(ret, minutes, 2); break;
			case Minutes1: append_number(ret, minutes, 1); break;
			case Seconds2: append_number(ret, seconds, 2); break;
			case Seconds1: append_number(ret, seconds, 1); break;
			// A literal has length 1, so exactly that character is copied.
			default: ret.append(*format); break;
		}
		format += length;
	}
	String result;
	result.move(text);
	return result;
}

bool Date::setString(const char* string, const char* format) {
	// Fields the format never mentions keep the values clear sets.
	clear();
	if(format == nullptr) format = default_format;
	if(string == nullptr) string = "";
	const char* text = string;
	const char* f = format;
	for(;;) {
		while(*text == ' ' || *text == '\t') text++;
		while(*f == ' ' || *f == '\t') f++;
		// Blanks are skipped on both sides first, so a space in the format matches any run of
		// spaces and tabs, or none. Parsing succeeds as soon as either side ends: "2024-05-06"
		// with the default format returns true with the time 00:00:00, and text past the format is
		// ignored.
		if(*text == '\0' || *f == '\0') return true;
		bool ok = true;
		if(*f == '\\') {
			// a lone backslash at the end of the format asks for the end of the text
			ok = (*++f != '\0');
			while(ok && *f != '\0') {
				char c = *f++;
				// Each escaped character must appear literally in the text.
				ok = (*text == c);
				if(ok) text++;
				if(c != '\\') break;
			}
		} else {
			uint32_t length = 0;
			uint32_t token = match_token(f, length);
			uint32_t value = 0;
			uint32_t index = 0;
			f += length;
			switch(token) {
				case Year4:
					// Year4 needs at least four digits and 1900 or later; Year2 adds 2000, so "24"
					// gives 2024, with a bound that keeps the sum within 32 bits.
					ok = read_number(text, 4, value) && value >= 1900;
					if(ok) year = value;
					break;
				case Year2:
					ok = read_number(text, 2, value) && value <= 0xffffffffu - 2000;
					if(ok) year = 2000 + value;
					break;
				case MonthName:
				case MonthShort:
					// Full names must match entirely, short ones by their first three letters.
					index = find_name(text, month_names, 12, (token == MonthName) ? ~0u : 3);
					ok = (index != ~0u);
					if(ok) month = index + 1;
					break;
				case Month2:
				case Month1:
					ok = read_number(text, (token == Month2) ? 2 : 1, value) && value >= 1 && value <= 12;
					if(ok) month = value;
					break;
				case DayName:
				case DayShort:
					index = find_name(text, weekday_names, 7, (token == DayName) ? ~0u : 3);
					ok = (index != ~0u);
					if(ok) day = index;
					break;
				case Date2:
				case Date1:
					ok = read_number(text, (token == Date2) ? 2 : 1, value) && value >= 1 && value <= 31;
					if(ok) date = value;
					break;
				case Hours2:
				case Hours1:
				case Hours12_2:
				case Hours12_1:
					// Hours are added, not stored, so an hour token and an AM/PM token combine in
					// either order: "11" then "PM" gives 11 + 12 = 23, and "PM" then "03" gives
					// 15; each check keeps the sum at most 23.
					ok = read_number(text, (token == Hours2 || token == Hours12_2) ? 2 : 1, value) && value <= 23 - hours;
					if(ok) hours += value;
					break;
				case Midday2:
				case Midday1:
					// "tt" matches all of AM or PM, "t" only its first letter, in either case.
					index = find_name(text, midday_names, 2, (token == Midday2) ? ~0u : 1);
					ok = (index != ~0u) && index * 12 <= 23 - hours;
					if(ok) hours += index * 12;
					break;
				case Minutes2:
				case Minutes1:
					ok = read_number(text, (token == Minutes2) ? 2 : 1, value) && value <= 59;
					if(ok) minutes = value;
					break;
				case Seconds2:
				case Seconds1:
					ok = read_number(text, (token == Seconds2) ? 2 : 1, value) && value <= 59;
					if(ok) seconds = value;
					break;
				default:
					// f has already moved past the one-character literal, so f[-1] is the
					// character the text must hold.
					ok = (*text == f[-1]);
					if(ok) text++;
					break;
			}
		}
		// Fields read before the failure stay set.
		if(!ok) {
			Log::printf(Log::Error, "Date::setString(): invalid string \"%s\" for \"%s\" format\n", string, format);
			return false;
		}
	}
}

} // namespace Velk
