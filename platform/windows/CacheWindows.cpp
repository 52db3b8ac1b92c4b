// Windows side of Cache: an exclusive lock on the cache file around every reading and writing of it. The
// locked byte lies far past any data, since the system's locks also bar reads of the range they cover.
#include "core/Cache.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/WindowsPath.h"

namespace Velk {

struct Cache::CacheImpl {
	HANDLE file = nullptr;
};

namespace {

void lock_range(OVERLAPPED& range) {
	memset(&range, 0, sizeof(range));
	range.Offset = 0;
	range.OffsetHigh = 0x7fffffff;
}

} // namespace

Cache::CacheImpl *Cache::create_impl() {
	return new CacheImpl();
}

void Cache::destroy_impl(CacheImpl *impl) {
	delete impl;
}

bool Cache::lock_file(bool create) {
	unlock_file();
	wchar_t native[NativePathSize];
	if(to_native_name(path.get(), native, NativePathSize, false) == 0) return false;
	HANDLE file = CreateFileW(native, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
		create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	if(file == INVALID_HANDLE_VALUE) return false;
	OVERLAPPED range;
	lock_range(range);
	if(!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range)) {
		CloseHandle(file);
		return false;
	}
	impl->file = file;
	return true;
}

void Cache::unlock_file() {
	if(impl->file == nullptr) return;
	OVERLAPPED range;
	lock_range(range);
	UnlockFileEx(impl->file, 0, 1, 0, &range);
	CloseHandle(impl->file);
	impl->file = nullptr;
}

} // namespace Velk
