/*
 * Tests Date against the C library: conversion between fields and time_t is checked day by day
 * against gmtime and under several TZ settings against localtime, along with the cached time-zone
 * offset and the formatting and parsing of getString and setString, escapes and out-of-range input
 * included. Fields gathers the seven values of either side, with day as the week day counting
 * Sunday as 0, so that one comparison and one printout cover both. ZoneGuard scopes each TZ change
 * and keeps Date's cached offset in step with it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/Date.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

struct Fields {
	uint32_t year, month, date, day, hours, minutes, seconds;
};

Fields fields(const Date& d) {
	return { d.getYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getMinutes(), d.getSeconds() };
}

// struct tm counts years from 1900 and months from 0; both are shifted to match Date's year and
// 1-based month.
Fields fields(const struct tm& tm) {
	return { uint32_t(tm.tm_year + 1900), uint32_t(tm.tm_mon + 1), uint32_t(tm.tm_mday), uint32_t(tm.tm_wday), uint32_t(tm.tm_hour), uint32_t(tm.tm_min), uint32_t(tm.tm_sec) };
}

bool operator==(const Fields& a, const Fields& b) {
	return a.year == b.year && a.month == b.month && a.date == b.date && a.day == b.day && a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds;
}

// Printed by gtest when a comparison of Fields fails.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
	return os << f.year << "-" << f.month << "-" << f.date << " (" << f.day << ") " << f.hours << ":" << f.minutes << ":" << f.seconds;
}

// Sets each field in turn, with no check that the week day agrees with the date.
Date make(uint32_t year, uint32_t month, uint32_t date, uint32_t day, uint32_t hours, uint32_t minutes, uint32_t seconds) {
	Date d;
	d.setYear(year);
	d.setMonth(month);
	d.setDate(date);
	d.setDay(day);
	d.setHours(hours);
	d.setMinutes(minutes);
	d.setSeconds(seconds);
	return d;
}

// Collects the log's lines instead of printing them.
using VelkTest::LogCapture;

// Sets TZ for the lifetime of the object and makes the date's zone cache follow it.
class ZoneGuard {
public:
	// Order matters: tzset makes the C library read the new TZ, and only then does the forced
	// getTimeZone(true) refresh the offset Date keeps.
	explicit ZoneGuard(const char* zone) {
		const char* old = getenv("TZ");
		had_zone = (old != nullptr);
		if(had_zone) old_zone = old;
		setenv("TZ", zone, 1);
		tzset();
		Date::getTimeZone(true);
	}
	// Restores the old TZ, or removes it if there was none, and refreshes both the C library and
	// Date again so later tests see the original zone.
	~ZoneGuard() {
		if(had_zone) setenv("TZ", old_zone.c_str(), 1);
		else unsetenv("TZ");
		tzset();
		Date::getTimeZone(true);
	}

private:
	std::string old_zone;
	bool had_zone = false;
};

} // namespace

TEST(DateTest, DefaultDate) {
	Date d;
	EXPECT_EQ(fields(d), (Fields{ 2000, 1, 1, 0, 0, 0, 0 }));
	d.setTime(123456789);
	// clear() returns a date that was set back to the default fields.
	d.clear();
	EXPECT_EQ(fields(d), (Fields{ 2000, 1, 1, 0, 0, 0, 0 }));
	// A null format means "yyyy-MM-dd HH:mm:ss".
	EXPECT_EQ(std::string(d.getString(nullptr).get()), "2000-01-01 00:00:00");
}

// Every day of the years 1 to 9999 against the C library's proleptic Gregorian calendar.
TEST(DateTest, CalendarMatchesGmtime) {
	struct tm first = {};
	first.tm_year = 1 - 1900;
	first.tm_mon = 0;
	first.tm_mday = 1;
	// timegm turns the first day of year 1, read as UTC, into a time_t, negative here.
	time_t t = timegm(&first);
	uint64_t days = 0;
	for(;; days++) {
		// a different time of day on each day
		time_t now = t + time_t((days * 7919) % 86400);
		struct tm expected;
		ASSERT_NE(gmtime_r(&now, &expected), nullptr);
		// The loop stops on the first day of year 10000, so days then counts every day checked.
		if(expected.tm_year + 1900 > 9999) break;
		Date d(now, false);
		ASSERT_EQ(fields(d), fields(expected)) << "at " << now;
		// getTime(false) must give back the same time_t, time of day included.
		ASSERT_EQ(d.getTime(false), now);
		t += 86400;
	}
	// 9999 years of 365 days plus 2499 - 99 + 24 = 2424 leap days gives 3652059.
	EXPECT_EQ(days, 3652059u);
}

TEST(DateTest, KnownTimes) {
	struct Case {
		time_t time;
		Fields expected;
	} cases[] = {
		{ 0, { 1970, 1, 1, 4, 0, 0, 0 } },
		{ -1, { 1969, 12, 31, 3, 23, 59, 59 } },
		{ 951782400, { 2000, 2, 29, 2, 0, 0, 0 } },
		{ -62135596800, { 1, 1, 1, 1, 0, 0, 0 } },
		{ 253402300799, { 9999, 12, 31, 5, 23, 59, 59 } },
	};
	for(const Case& c : cases) {
		// Week days count from Sunday: 1970-01-01 was a Thursday (4), and year 1 starts on a
		// Monday (1).
		Date d(c.time);
		EXPECT_EQ(fields(d), c.expected) << c.time;
		EXPECT_EQ(d.getTime(), c.time);
	}
	// the week day plays no part in the conversion back
	EXPECT_EQ(make(2000, 2, 29, 6, 0, 0, 0).getTime(), 951782400);
}

TEST(DateTest, TimeZoneFollowsTZ) {
	struct Case {
		const char* zone;
		int32_t offset;
	} cases[] = {
		{ "UTC0", 0 },
		{ "XST-2", 7200 },
		{ "IST-5:30", 19800 },
		{ "NST3:30", -12600 },
		{ "PST8", -28800 },
		// daylight saving the whole year: one hour standard plus one hour saving
		{ "XST-1XDT,J1/0,J365/25", 7200 },
	};
	// In POSIX TZ strings the offset is given west of UTC, so "XST-2" is two hours east, 7200
	// seconds, and "NST3:30" is -(3 × 3600 + 30 × 60) = -12600.
	for(const Case& c : cases) {
		ZoneGuard zone(c.zone);
		EXPECT_EQ(Date::getTimeZone(false), c.offset) << c.zone;
		EXPECT_EQ(Date::getTimeZone(true), c.offset) << c.zone;
		// The times include one before 1970 and 3000000000, past the signed 32-bit range.
		for(time_t t : { time_t(12345678), time_t(951782400), time_t(1614862800), time_t(3000000000), time_t(-2592030) }) {
			// the C library applies no daylight-saving rule before 1970
			if(t < 0 && strchr(c.zone, ',') != nullptr) continue;
			struct tm expected;
			ASSERT_NE(localtime_r(&t, &expected), nullptr);
			Date d(t, true);
			EXPECT_EQ(fields(d), fields(expected)) << c.zone << " at " << t;
			EXPECT_EQ(d.getTime(true), t) << c.zone;
			// getTime(false) reads the local fields as if they were UTC, so it differs from t by
			// the zone's offset; under "PST8" it gives t - 28800.
			EXPECT_EQ(d.getTime(false), t + c.offset) << c.zone;
		}
	}
}

TEST(DateTest, TimeZoneIsCachedUntilForced) {
	// The guard sets XST-2 and forces the cached offset to 7200 before TZ is changed behind Date's
	// back.
	ZoneGuard first("XST-2");
	{
		setenv("TZ", "YST-3", 1);
		tzset();
		// Without forcing, the old offset stays even though the C library already uses YST-3.
		EXPECT_EQ(Date::getTimeZone(false), 7200);
		EXPECT_EQ(Date::getTimeZone(true), 10800);
		// The forced call stored the new offset for later plain calls; the guard restores the
		// original zone when the scope ends.
		EXPECT_EQ(Date::getTimeZone(false), 10800);
	}
}

TEST(DateTest, GetString) {
	struct Case {
		Date date;
		const char* format;
		const char* expected;
	} cases[] = {
		{ Date(), nullptr, "2000-01-01 00:00:00" },
		{ make(2021, 3, 4, 4, 13, 5, 9), "dddd, MMMM d", "Thursday, March 4" },
		{ make(2021, 3, 4, 4, 13, 5, 9), "hh:mm tt", "01:05 PM" },
		{ make(2021, 3, 4, 4, 13, 5, 9), "ddd MMM yy", "Thu Mar 21" },
		{ make(2021, 3, 4, 4, 13, 5, 9), "H:m:s t h", "13:5:9 P 1" },
		{ make(2021, 3, 4, 4, 9, 5, 9), "HH tt t", "09 AM A" },
		{ make(2021, 3, 4, 4, 12, 0, 0), "hh", "00" },
		{ make(2021, 3, 4, 4, 12, 0, 0), "MMMMM dddddd yyy", "March3 Thursday04 21y" },
		{ make(5, 11, 30, 6, 0, 0, 0), "yyyy.M.d dddd", "0005.11.30 Saturday" },
		// escapes: an escaped backslash escapes the next character too; a trailing single one is dropped
		{ make(2021, 3, 4, 4, 0, 0, 0), "\\yyyyy", "y2021" },
		{ make(2021, 3, 4, 4, 0, 0, 0), "a\\\\dd", "a\\d4" },
		{ make(2021, 3, 4, 4, 0, 0, 0), "yyyy\\", "2021" },
		{ make(2021, 3, 4, 4, 0, 0, 0), "yyyy\\\\", "2021\\" },
		{ make(2021, 3, 4, 4, 0, 0, 0), "", "" },
		// names of values outside their tables are left out rather than read past the tables
		{ make(2021, 13, 4, 7, 0, 0, 0), "[MMMM][MMM][dddd][ddd]", "[][][][]" },
		{ make(2021, 0, 4, 9, 0, 0, 0), "[MMMM][dddd]", "[][]" },
	};
	for(const Case& c : cases) {
		// Format letters are read in runs: "MMMMM" is MMMM then M, giving "March3", "yyy" is yy
		// then a lone y copied as it is, giving "21y", "yyyy" pads year 5 to "0005", and "hh"
		// prints noon as "00".
		EXPECT_EQ(std::string(c.date.getString(c.format).get()), c.expected) << (c.format ? c.format : "(default)");
	}
}

TEST(DateTest, SetString) {
	struct Case {
		const char* text;
		const char* format;
		bool result;
		Fields expected;
	} cases[] = {
		{ "2021-03-04 05:06:07", nullptr, true, { 2021, 3, 4, 0, 5, 6, 7 } },
		{ "2021-13-04 05:06:07", nullptr, false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "1899-01-01", "yyyy-MM-dd", false, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "march 4", "MMMM d", true, { 2000, 3, 4, 0, 0, 0, 0 } },
		{ "Thu 4 DEC 2021", "ddd d MMM yyyy", true, { 2021, 12, 4, 4, 0, 0, 0 } },
		{ "saturday", "dddd", true, { 2000, 1, 1, 6, 0, 0, 0 } },
		{ "Octember", "MMMM", false, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "12:30 PM", "hh:mm tt", false, { 2000, 1, 1, 0, 12, 30, 0 } },
		{ "11:30 PM", "hh:mm tt", true, { 2000, 1, 1, 0, 23, 30, 0 } },
		{ "PM 11:30", "tt hh:mm", true, { 2000, 1, 1, 0, 23, 30, 0 } },
		{ "9:7 a", "h:m t", true, { 2000, 1, 1, 0, 9, 7, 0 } },
		{ "24", "HH", false, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "21-3-4", "yy-M-d", true, { 2021, 3, 4, 0, 0, 0, 0 } },
		{ "2021-3-04", nullptr, false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021-0003-00004", "yyyy-MM-dd", true, { 2021, 3, 4, 0, 0, 0, 0 } },
		{ "2021-02-31", "yyyy-MM-dd", true, { 2021, 2, 31, 0, 0, 0, 0 } },
		{ "2021-00-01", "yyyy-MM-dd", false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021-01-32", "yyyy-MM-dd", false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "00:60", "HH:mm", false, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "00:00:60", "HH:mm:ss", false, { 2000, 1, 1, 0, 0, 0, 0 } },
		// a long run of digits must not wrap around into the valid range
		{ "2021-4294967297-04", "yyyy-MM-dd", false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021-18446744073709551617", "yyyy-MM", false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021", nullptr, true, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021-03-04 and more", "yyyy-MM-dd", true, { 2021, 3, 4, 0, 0, 0, 0 } },
		{ " \t2021 - 03", "yyyy-MM", true, { 2021, 3, 1, 0, 0, 0, 0 } },
		{ "2021/03", "yyyy-MM", false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021-03-04", "", true, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "", nullptr, true, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "y2021", "\\yyyyy", true, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "x2021", "\\yyyyy", false, { 2000, 1, 1, 0, 0, 0, 0 } },
		{ "\\d4", "\\\\dd", true, { 2000, 1, 4, 0, 0, 0, 0 } },
		{ "2021\\", "yyyy\\\\", true, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021x", "yyyy\\", false, { 2021, 1, 1, 0, 0, 0, 0 } },
		{ "2021", "yyyy\\", true, { 2021, 1, 1, 0, 0, 0, 0 } },
	};
	// 4294967297 is 2^32 + 1 and 18446744073709551617 is 2^64 + 1, which would wrap to 1 in 32 and
	// 64 bits. "2021-3-04" fails under MM while "2021-0003" passes: MM needs two digits and takes
	// more. "12:30 PM" fails at the marker after storing hours 12 and minutes 30; "2021-02-31"
	// passes, as only the range 1 to 31 is checked.
	for(const Case& c : cases) {
		LogCapture log;
		// Every case starts from 2000-02-29, yet the expected fields fall back to 2000-01-01
		// 00:00:00: a parse fills only what the format names onto the default date and keeps what
		// it read before a failure, such as year 2021 in "2021-13-04".
		Date d(951782400);
		EXPECT_EQ(d.setString(c.text, c.format), c.result) << c.text << " / " << (c.format ? c.format : "(default)");
		EXPECT_EQ(fields(d), c.expected) << c.text;
		if(c.result) {
			EXPECT_EQ(log.text, "") << c.text;
		} else {
			// A failed parse logs the text and the format, the default one spelled out when the
			// format is null.
			std::string message = std::string("Date::setString(): invalid string \"") + c.text + "\" for \"" + (c.format ? c.format : "yyyy-MM-dd HH:mm:ss") + "\" format\n";
			EXPECT_NE(log.text.find(message), std::string::npos) << log.text;
		}
	}
}

TEST(DateTest, StringRoundTrip) {
	// The last format escapes h, m and s so they print as letters between the numbers.
	const char* formats[] = { nullptr, "dddd d MMMM yyyy hh:mm:ss tt", "ddd, dd MMM yyyy HH:mm:ss", "yyyy\\-M\\-d H\\hm\\ms\\s" };
	// -2208988800 and 4102444800 are the starts of 1900 and 2100 in UTC; a step of 37 days and
	// 3671 seconds moves the time of day and the month on each pass.
	for(time_t t = -2208988800; t < 4102444800; t += 86400 * 37 + 3671) {
		Date d(t);
		for(const char* format : formats) {
			Date parsed;
			// Every format must parse its own output; under "hh ... tt" noon prints as "00 PM" and
			// must read back as hour 12.
			ASSERT_TRUE(parsed.setString(d.getString(format).get(), format)) << d.getString(format).get();
			Fields expected = fields(d);
			// only formats with a week-day name carry the week day
			if(format == nullptr || std::string(format).find("ddd") == std::string::npos) expected.day = 0;
			EXPECT_EQ(fields(parsed), expected) << d.getString(format).get();
		}
	}
}
