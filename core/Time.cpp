#include "core/Time.h"

namespace Velk {

double Time::seconds() {
	static const uint64_t start = current();
	// signed difference, so a clock set back gives a small negative interval rather than a huge one
	return double(int64_t(current() - start)) * 1e-6;
}

} // namespace Velk
