// The clock starts at the wall-clock time of its first use and then runs at the performance counter's rate.
#include "core/Time.h"

#include <atomic>

#include "platform/windows/WindowsClock.h"

namespace Velk {

namespace {

struct Anchor {
	uint64_t frequency;
	uint64_t offset;
};

Anchor make_anchor() {
	Anchor ret;
	ret.frequency = get_counter_frequency();
	// the wall clock to the microsecond (100 ns units since 1601), not just its second
	FILETIME file_time;
	GetSystemTimeAsFileTime(&file_time);
	uint64_t start = get_counter();
	uint64_t ticks = ((uint64_t)file_time.dwHighDateTime << 32) | file_time.dwLowDateTime;
	uint64_t now = ticks / 10u - 11644473600000000ull;
	ret.offset = now - counter_to_microseconds(start, ret.frequency);
	return ret;
}

} // namespace

uint64_t Time::current() {
	static const Anchor anchor = make_anchor();
	return counter_to_microseconds(get_counter(), anchor.frequency) + anchor.offset;
}

void Time::sleep(uint32_t microseconds) {
	// under a millisecond gives up the time slice only
	Sleep(microseconds / 1000);
}

} // namespace Velk
