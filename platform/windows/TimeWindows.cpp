// The clock starts at the wall-clock second of its first use and then runs at the performance counter's rate.
#include "core/Time.h"

#include <atomic>
#include <ctime>

#include "platform/windows/WindowsClock.h"

namespace Velk {

namespace {

struct Anchor {
	uint64_t frequency;
	uint64_t offset;
};

Anchor make_anchor() {
	Anchor ret;
	uint64_t start = get_counter();
	ret.frequency = get_counter_frequency();
	uint64_t now = (uint64_t)_time64(nullptr) * 1000000u;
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
