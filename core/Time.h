// Wall clock in microseconds, an interval counter and a sleep.
#pragma once

#include <cstdint>

namespace Velk {

class Time {
public:
	// Microseconds since 1970-01-01 00:00:00 UTC.
	static uint64_t current();

	// Seconds since the first call of this function.
	static double seconds();

	static void sleep(uint32_t microseconds);
};

} // namespace Velk
