// What a name reaches when it is opened: the symbolic links at its end followed, as open does.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "core/String.h"

namespace Velk {

// The name that opening path reaches, in ret: each symbolic link at the end is replaced by its target (a relative
// one taken from the link's folder), also a link to a name not made yet, which opening for writing creates. The
// folders on the way are left to the system. False after too many links (ELOOP) or an unreadable link.
inline bool follow_links(const char *path, String &ret) {
	ret = path;
	for(uint32_t links = 0;; links++) {
		struct stat info;
		if(lstat(ret.get(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
		// the system's own limit: it follows 40 links on one name, and refuses a 41st
		if(links == 40) break;
		char target[PATH_MAX];
		ssize_t size = readlink(ret.get(), target, sizeof(target));
		if(size <= 0 || size >= (ssize_t)sizeof(target)) return false;
		target[size] = '\0';
		const char *slash = strrchr(ret.get(), '/');
		if(target[0] == '/' || slash == nullptr) ret = target;
		else ret = String(ret.get(), (uint32_t)(slash - ret.get() + 1)) + target;
	}
	errno = ELOOP;
	return false;
}

} // namespace Velk
