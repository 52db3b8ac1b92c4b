// The name of a replacement's new file and its stream, the same on every platform.
#include "core/FileReplacement.h"

#include "core/Time.h"

#include <atomic>
#include <cerrno>

namespace Velk {

String FileReplacement::make_temporary_name(const String &target, uint32_t attempt) {
	const char *name = target.get();
	uint32_t folder = 0;
	for(uint32_t i = 0; i < target.size(); i++) {
		if(name[i] == '/' || name[i] == '\\' || (i == 1 && name[i] == ':')) folder = i + 1;
	}
	// a long name is cut on a character's first byte, so that the new name stays within the system's limit
	uint32_t leaf = target.size() - folder;
	if(leaf > 64) {
		leaf = 64;
		while(leaf > 0 && ((uint8_t)name[folder + leaf] & 0xc0) == 0x80) leaf--;
	}
	// the create is exclusive, so the letters only need to differ between attempts and processes: the clock, a
	// per-process count and a stack address (placed at random per process) mixed
	static std::atomic<uint32_t> counter(0);
	uint64_t seed = Time::current() ^ ((uint64_t)(uintptr_t)&attempt << 16) ^ ((uint64_t)++counter << 40) ^ attempt;
	seed += 0x9e3779b97f4a7c15ull;
	seed = (seed ^ (seed >> 30)) * 0xbf58476d1ce4e5b9ull;
	seed = (seed ^ (seed >> 27)) * 0x94d049bb133111ebull;
	seed ^= seed >> 31;
	String ret(name, folder);
	ret += '.';
	ret.append(name + folder, leaf);
	ret += '.';
	for(uint32_t i = 0; i < 8; i++) {
		ret += "abcdefghijklmnopqrstuvwxyz0123456789"[seed % 36];
		seed /= 36;
	}
	return ret;
}

size_t FileReplacement::ReplacementFile::write(const void *src, size_t size) {
	size_t ret = File::write(src, size);
	if(ret != size && !failed) {
		failed = true;
		error = errno;
	}
	return ret;
}

} // namespace Velk
