#include "core/Date.h"

#include <ctime>

namespace Velk {

namespace {

bool zone_initialized = false;
int32_t zone_offset = 0;

} // namespace

int32_t Date::getTimeZone(bool force) {
	if(!zone_initialized || force) {
		_tzset();
		__time64_t now = _time64(nullptr);
		struct tm local;
		// the local fields read back as if they were UTC: the difference is the offset, daylight saving included
		if(_localtime64_s(&local, &now) == 0) {
			__time64_t shifted = _mkgmtime64(&local);
			if(shifted != -1) zone_offset = int32_t(shifted - now);
		}
		zone_initialized = true;
	}
	return zone_offset;
}

} // namespace Velk
