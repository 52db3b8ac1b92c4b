/*
 * Reads the wall clock in microseconds through gettimeofday and sleeps through usleep.
 */
#include "core/Time.h"

#include <sys/time.h>
#include <unistd.h>

namespace Velk {

uint64_t Time::current() {
	struct timeval tv;
	gettimeofday(&tv, nullptr);
	return uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec);
}

void Time::sleep(uint32_t microseconds) {
	usleep(microseconds);
}

} // namespace Velk
