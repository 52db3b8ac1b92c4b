// POSIX side of FileReplacement: an exclusive create beside the target, written out to the disk, then renamed over it.
#include "core/FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <cstring>

#include "core/FileLinkPosix.h"
#include "core/Log.h"

namespace Velk {

struct FileReplacement::ReplacementImpl {
	// the name given, what it reaches with the links followed, and the new file beside that (empty when the name is
	// written in place)
	String name;
	String target;
	String temporary;
	int descriptor = -1;
	// the permission bits the new file takes once written, when it replaces a file
	bool keep_mode = false;
	mode_t mode = 0;
	// the stream was written out and closed
	bool closed = false;
};

namespace {

// the folder that takes a new file of the name: "." for a bare name, "/" for one at the root
String get_folder(const String &path) {
	const char *slash = strrchr(path.get(), '/');
	if(slash == nullptr) return String(".");
	if(slash == path.get()) return String("/");
	return String(path.get(), (uint32_t)(slash - path.get()));
}

// whether the file system keeps the name append-only or immutable, so that it can't be replaced (a file) or its
// entries can't be renamed or removed (a folder); a file system without such marks reports none
bool is_fixed(const char *path) {
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
	struct statx info;
	if(statx(AT_FDCWD, path, 0, STATX_TYPE, &info) != 0) return false;
	return (info.stx_attributes & info.stx_attributes_mask & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
#else
	(void)path;
	return false;
#endif
}

// whether this process may remove any user's file from a folder with the sticky bit (CAP_FOWNER)
bool may_act_for_owners() {
#if defined(__linux__)
	__user_cap_header_struct header = { _LINUX_CAPABILITY_VERSION_3, 0 };
	__user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
	if(syscall(SYS_capget, &header, data) == 0) return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
#endif
	return geteuid() == 0;
}

} // namespace

FileReplacement::FileReplacement() : impl(new ReplacementImpl()) {
}

FileReplacement::~FileReplacement() {
	discard();
	delete impl;
}

bool FileReplacement::open(const char *name) {
	discard();
	if(name == nullptr) name = "";
	impl->name = name;
	String target;
	if(name[0] == '\0') errno = ENOENT;
	if(name[0] == '\0' || !follow_links(name, target)) {
		Log::printef(Log::Error, "FileReplacement::open(): can't follow \"%s\" file\n", name);
		return false;
	}
	struct stat info;
	bool exists = (stat(target.get(), &info) == 0);
	if(!exists && errno != ENOENT) {
		Log::printef(Log::Error, "FileReplacement::open(): can't stat \"%s\" file\n", name);
		return false;
	}
	if(exists && S_ISDIR(info.st_mode)) {
		errno = EISDIR;
		Log::printef(Log::Error, "FileReplacement::open(): can't open \"%s\" file\n", name);
		return false;
	}
	// a device or a pipe takes the bytes as they come: it holds no file to keep
	if(exists && !S_ISREG(info.st_mode)) return file.open(name, "wb");

	int fd = -1;
	String temporary;
	for(uint32_t attempt = 0; attempt < 64 && fd < 0; attempt++) {
		temporary = make_temporary_name(target, attempt);
		// a replacement is readable by this user alone until it takes the replaced file's bits at close
		fd = ::open(temporary.get(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
		if(fd < 0 && errno != EEXIST) break;
	}
	if(fd < 0) {
		Log::printef(Log::Error, "FileReplacement::open(): can't create \"%s\" file\n", temporary.get());
		return false;
	}
	mode_t mode = exists ? (info.st_mode & 07777) : 0;
	if(exists) {
		// owner and group now, the bits at close: giving a file away clears its set-id bits, and so does a write by
		// a user without root; a group that can't be kept gets no more access than others have, so that the user's
		// own group gains nothing
		struct stat created;
		if(fstat(fd, &created) == 0 && (created.st_uid != info.st_uid || created.st_gid != info.st_gid)) {
			if(fchown(fd, info.st_uid, info.st_gid) != 0 && fchown(fd, (uid_t)-1, info.st_gid) != 0 && created.st_gid != info.st_gid) {
				mode = (mode & ~(mode_t)02070) | ((mode & 07) << 3);
			}
		}
	}
	if(!file.open(fd, name, "wb")) {
		::close(fd);
		::unlink(temporary.get());
		return false;
	}
	impl->keep_mode = exists;
	impl->mode = mode;
	impl->target = target;
	impl->temporary = temporary;
	impl->descriptor = fd;
	return true;
}

bool FileReplacement::close() {
	if(!file.isOpened()) return impl->closed;
	bool ret = !file.failed && file.flush();
	int error = file.failed ? file.error : errno;
	if(ret && impl->keep_mode && fchmod(impl->descriptor, impl->mode) != 0) {
		error = errno;
		ret = false;
		Log::printef(Log::Error, "FileReplacement::close(): can't chmod \"%s\" file\n", impl->temporary.get());
	}
	// the bytes reach the disk before the name does, so that a crash can't leave an empty file in the old one's place
	if(ret && !impl->temporary.empty() && fsync(impl->descriptor) != 0) {
		error = errno;
		ret = false;
	}
	if(!file.close() && ret) {
		error = errno;
		ret = false;
	}
	impl->descriptor = -1;
	impl->closed = ret;
	if(!ret) {
		errno = error;
		Log::printef(Log::Error, "FileReplacement::close(): can't write \"%s\" file\n", impl->name.get());
	}
	return ret;
}

bool FileReplacement::commit() {
	if(file.isOpened() && !close()) return false;
	if(!impl->closed) {
		Log::printf(Log::Error, "FileReplacement::commit(): can't commit \"%s\" file\n", impl->name.get());
		return false;
	}
	if(!impl->temporary.empty()) {
		if(rename(impl->temporary.get(), impl->target.get()) != 0) {
			Log::printef(Log::Error, "FileReplacement::commit(): can't replace \"%s\" file\n", impl->name.get());
			return false;
		}
		impl->temporary.clear();
	}
	discard();
	return true;
}

void FileReplacement::discard() {
	file.close();
	file.failed = false;
	file.error = 0;
	if(!impl->temporary.empty()) ::unlink(impl->temporary.get());
	impl->name.clear();
	impl->target.clear();
	impl->temporary.clear();
	impl->descriptor = -1;
	impl->keep_mode = false;
	impl->closed = false;
}

bool FileReplacement::isReplaceable(const char *name) {
	if(name == nullptr || name[0] == '\0') return false;
	String target;
	if(!follow_links(name, target)) return false;
	struct stat info;
	bool exists = (stat(target.get(), &info) == 0);
	// a parent that is a file (ENOTDIR) or can't be searched (EACCES) refuses every name below it
	if(!exists && errno != ENOENT) return false;
	// a file this user may not write is not replaced either, although its folder would let it
	if(exists && (S_ISDIR(info.st_mode) || access(target.get(), W_OK) != 0)) return false;
	if(exists && !S_ISREG(info.st_mode)) return true;
	String folder = get_folder(target);
	struct stat folder_info;
	if(stat(folder.get(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode) || access(folder.get(), W_OK | X_OK) != 0) return false;
	// the new file is renamed over the name, which the system refuses in a folder it keeps append-only (where the
	// new file can't be removed either), over a file it keeps fixed, and over another user's file in a sticky folder
	// for a user who owns neither
	if(is_fixed(folder.get())) return false;
	if(!exists) return true;
	if(is_fixed(target.get())) return false;
	uid_t user = geteuid();
	return (folder_info.st_mode & S_ISVTX) == 0 || info.st_uid == user || folder_info.st_uid == user || may_act_for_owners();
}

} // namespace Velk
