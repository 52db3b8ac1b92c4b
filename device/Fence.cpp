/*
 * Turns a fence's flag bits into log text and checks flags for a backend's create. An import needs
 * a created source that carries Shared, and it keeps the source's other bits.
 */
#include "device/Fence.h"

#include "core/Log.h"

namespace Velk {

String Fence::getFlagsName(Flags flags) {
	static const char *const names[NumFlags] = { "Semaphore", "Signaled", "Shared" };
	if(flags == None) return String("None");
	String ret;
	for(uint32_t i = 0; i < NumFlags; i++) {
		if(!(flags & (1u << i))) continue;
		if(!ret.empty()) ret += " ";
		ret += names[i];
	}
	return ret;
}

bool Fence::init(Flags f) {
	flags = f;
	return true;
}

bool Fence::init(const Fence *fence) {
	if(fence == nullptr || !fence->isCreated()) {
		Log::print(Log::Error, "Fence::create(): fence is not created\n");
		clear();
		return false;
	}
	if(!fence->hasFlag(Shared)) {
		Log::print(Log::Error, "Fence::create(): fence has no Shared flag\n");
		clear();
		return false;
	}
	// Only Shared (4) is dropped, so a Semaphore|Shared source (5) yields 1.
	flags = fence->flags & ~Shared;
	return true;
}

} // namespace Velk
