/*
 * Implements the shared part of a GPU query: the type name and size tables, the reset of its
 * state, argument checks that log and refuse bad input, and typed getters. Each typed getter fills
 * a zeroed Result union with its start value, calls the backend's get with the size of the type it
 * wants, reports get's result through the optional status pointer and returns the matching member.
 */
#include "device/Query.h"

#include "core/Log.h"
#include "device/Buffer.h"

namespace Velk {

const char *const Query::query_type_names[NumTypes] = { "Unknown", "Time", "Clock", "Samples", "Samples1", "Statistics" };
// Result sizes in bytes, indexed by Type; Unknown has 0, and the Statistics entry is the 88
// checked below.
const uint32_t Query::type_sizes[NumTypes] = { 0, 8, 8, 4, 4, sizeof(Statistics) };

static_assert(sizeof(Query::Statistics) == 88, "eleven counters");

void Query::clear() {
	type = TypeUnknown;
	begun = false;
	ended = false;
}

const char *Query::getTypeName(Type type) {
	return (type < NumTypes) ? query_type_names[type] : "Unknown";
}

uint32_t Query::getTypeSize(Type type) {
	return (type < NumTypes) ? type_sizes[type] : 0;
}

bool Query::check_begin() const {
	if(type == TypeClock) {
		Log::printf(Log::Error, "Query::begin(): can't begin %s query\n", getTypeName());
		return false;
	}
	return true;
}

bool Query::check_copy(const Buffer *buffer, size_t offset) const {
	uint64_t end = (uint64_t)offset + getTypeSize();
	// The end is summed in 64 bits so that an offset near the 32-bit limit cannot wrap. For
	// example, a 16-byte buffer takes a Time query at offset 8 (end 16) but refuses offset 12 (end
	// 20).
	if(buffer != nullptr && buffer->getSize() > offset && end <= buffer->getSize()) return true;
	Log::printf(Log::Error, "Query::copy(): invalid range %u-%u for %s buffer\n", (uint32_t)offset, (uint32_t)end,
		(buffer != nullptr) ? buffer->getDescription().get() : "null");
	return false;
}

// room for the largest result: a getter of a smaller type on a query of a larger one must not overrun its value
union Result {
	Query::Statistics statistics;
	uint64_t time;
	uint32_t samples;
};

uint64_t Query::getTime(bool wait, bool *status) const {
	Result result = {};
	result.time = ~0ull;
	bool ret = get(&result, sizeof(result.time), wait);
	if(status != nullptr) *status = ret;
	return result.time;
}

uint32_t Query::getSamples(bool wait, bool *status) const {
	Result result = {};
	result.samples = ~0u;
	bool ret = get(&result, sizeof(result.samples), wait);
	if(status != nullptr) *status = ret;
	return result.samples;
}

Query::Statistics Query::getStatistics(bool wait, bool *status) const {
	Result result = {};
	bool ret = get(&result, sizeof(result.statistics), wait);
	if(status != nullptr) *status = ret;
	return result.statistics;
}

} // namespace Velk
