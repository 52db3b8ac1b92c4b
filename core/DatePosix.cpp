#include "core/Date.h"

#include <time.h>

namespace Velk {

namespace {

bool zone_initialized = false;
int32_t zone_offset = 0;

} // namespace

int32_t Date::getTimeZone(bool force) {
	if(!zone_initialized || force) {
		// reread TZ, since localtime_r alone may keep a zone it loaded before
		tzset();
		time_t now = time(nullptr);
		struct tm local;
		if(localtime_r(&now, &local) != nullptr) zone_offset = int32_t(local.tm_gmtoff);
		zone_initialized = true;
	}
	return zone_offset;
}

} // namespace Velk
