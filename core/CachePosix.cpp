// POSIX side of Cache: an exclusive flock on the cache file around every reading and writing of it.
#include "core/Cache.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Velk {

struct Cache::CacheImpl {
	int fd = -1;
};

Cache::CacheImpl *Cache::create_impl() {
	return new CacheImpl();
}

void Cache::destroy_impl(CacheImpl *impl) {
	delete impl;
}

bool Cache::lock_file(bool create) {
	unlock_file();
	int fd = ::open(path.get(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
	if(fd == -1) return false;
	while(flock(fd, LOCK_EX) != 0) {
		if(errno != EINTR) {
			::close(fd);
			return false;
		}
	}
	impl->fd = fd;
	return true;
}

void Cache::unlock_file() {
	if(impl->fd == -1) return;
	flock(impl->fd, LOCK_UN);
	::close(impl->fd);
	impl->fd = -1;
}

} // namespace Velk
