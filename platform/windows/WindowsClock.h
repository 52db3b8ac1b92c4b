// The performance counter in microseconds.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Velk {

// Whole seconds and the remainder converted apart: ticks times a million would leave 64 bits after some
// weeks of uptime at a 10 MHz counter.
inline uint64_t counter_to_microseconds(uint64_t ticks, uint64_t frequency) {
	if(frequency == 0) return 0;
	return (ticks / frequency) * 1000000u + (ticks % frequency) * 1000000u / frequency;
}

inline uint64_t get_counter_frequency() {
	LARGE_INTEGER frequency;
	QueryPerformanceFrequency(&frequency);
	return (uint64_t)frequency.QuadPart;
}

inline uint64_t get_counter() {
	LARGE_INTEGER counter;
	QueryPerformanceCounter(&counter);
	return (uint64_t)counter.QuadPart;
}

} // namespace Velk
