// Calendar date and time with conversion from and to seconds since 1970 and a small pattern language.
#pragma once

#include <cstdint>
#include <ctime>

#include "core/String.h"

namespace Velk {

class Date {
public:
	Date();
	explicit Date(time_t time, bool local = false);
	Date(const char* string, const char* format);

	// the default date: 2000-01-01 00:00:00, Sunday
	void clear();

	// fields from seconds since 1970 (UTC); local adds the time-zone offset first
	void setTime(time_t time, bool local = false);
	time_t getTime(bool local = false) const;

	// offset of local time from UTC in seconds, positive east; computed once unless forced
	static int32_t getTimeZone(bool force = false);

	// a null format is "yyyy-MM-dd HH:mm:ss"
	bool setString(const char* string, const char* format = nullptr);
	String getString(const char* format = nullptr) const;

	void setYear(uint32_t value) { year = value; }
	void setMonth(uint32_t value) { month = value; }
	void setDate(uint32_t value) { date = value; }
	void setDay(uint32_t value) { day = value; }
	void setHours(uint32_t value) { hours = value; }
	void setMinutes(uint32_t value) { minutes = value; }
	void setSeconds(uint32_t value) { seconds = value; }

	uint32_t getYear() const { return year; }
	uint32_t getMonth() const { return month; }
	uint32_t getDate() const { return date; }
	uint32_t getDay() const { return day; }
	uint32_t getHours() const { return hours; }
	uint32_t getMinutes() const { return minutes; }
	uint32_t getSeconds() const { return seconds; }

	static const char* const month_names[12];
	static const char* const weekday_names[7];
	static const char* const midday_names[2];

private:
	uint32_t year;		// full year
	uint32_t month;		// 1 to 12
	uint32_t date;		// day of the month, 1 to 31
	uint32_t day;		// day of the week, 0 Sunday to 6 Saturday
	uint32_t hours;
	uint32_t minutes;
	uint32_t seconds;
};

} // namespace Velk
