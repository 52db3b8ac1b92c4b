// POSIX side of File: opening, pipes, positions and path queries.
#include "core/File.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/FileLinkPosix.h"
#include "core/Log.h"

namespace Velk {

// The name is copied before close, because name may point into impl->name, which close clears. The
// size comes from stat on the name after fopen succeeds.
bool File::open(const char *name, const char *mode) {
	if(impl->file != nullptr) {
		String path(name);
		close();
		return open(path.get(), mode);
	}
	// Skips assigning when name is impl->name's own buffer, as in the reopen above.
	if(name != impl->name.get()) impl->name = name;
	impl->pipe = false;
	impl->file = fopen(name, mode);
	if(impl->file == nullptr) {
		Log::printef(Log::Error, "File::open(): can't open \"%s\" file\n", name);
		impl->name.clear();
		return false;
	}
	struct stat info;
	// A failed stat closes the stream that was just opened, so open returns false with nothing
	// left open.
	if(stat(impl->name.get(), &info) != 0) {
		Log::printef(Log::Error, "File::open(): can't stat \"%s\" file\n", impl->name.get());
		close();
		return false;
	}
	impl->size = (uint64_t)info.st_size;
	return true;
}

// No stat is done here, so size stays 0 for a stream opened from a descriptor.
bool File::open(int fd, const char *name, const char *mode) {
	if(impl->file != nullptr) {
		String path(name);
		close();
		return open(fd, path.get(), mode);
	}
	if(name != impl->name.get()) impl->name = name;
	impl->pipe = false;
	impl->size = 0;
	impl->file = fdopen(fd, mode);
	if(impl->file == nullptr) {
		Log::printef(Log::Error, "File::open(): can't open \"%s\" file\n", impl->name.get());
		impl->name.clear();
		return false;
	}
	return true;
}

// The pipe flag is set only after popen succeeds, so close uses pclose for it.
bool File::popen(const char *command, const char *mode) {
	close();
	impl->name.clear();
	impl->size = 0;
	impl->file = ::popen(command, mode);
	if(impl->file == nullptr) {
		Log::printef(Log::Error, "File::popen(): can't run \"%s\" command\n", command);
		return false;
	}
	impl->pipe = true;
	return true;
}

// Every field is reset even when fclose or pclose fails; the result only reports that failure.
bool File::close() {
	if(impl == nullptr) return false;
	bool ret = true;
	if(impl->file != nullptr) {
		if(impl->pipe) ret = (pclose(impl->file) != -1);
		else ret = (fclose(impl->file) == 0);
	}
	impl->name.clear();
	impl->size = 0;
	impl->file = nullptr;
	impl->pipe = false;
	return ret;
}

// An ftello error gives 0, which looks the same as the start of the stream.
size_t File::tell() const {
	off_t ret = ftello(impl->file);
	return (ret < 0) ? 0 : (size_t)ret;
}

bool File::seek(size_t offset) {
	return fseeko(impl->file, (off_t)offset, SEEK_SET) == 0;
}

// the offset counts back from the end
bool File::seekBack(size_t offset) {
	// Example: an offset of 10 on a 100-byte file lands at 90.
	return fseeko(impl->file, -(off_t)offset, SEEK_END) == 0;
}

bool File::seekCur(ssize_t offset) {
	// A zero offset returns true without touching the stream.
	if(offset == 0) return true;
	return fseeko(impl->file, (off_t)offset, SEEK_CUR) == 0;
}

bool File::isFile(const char *path) {
	struct stat info;
	return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

// A missing path gives 0, the same as an empty file.
size_t File::getSize(const char *path) {
	struct stat info;
	return (stat(path, &info) == 0) ? (size_t)info.st_size : 0;
}

time_t File::getMTime(const char *path) {
	struct stat info;
	return (stat(path, &info) == 0) ? info.st_mtime : 0;
}

bool File::remove(const char *path) {
	return ::remove(path) == 0;
}

// Example: "dir/link" pointing to "out.txt" is checked as "dir/out.txt". If that file does not
// exist, "dir" must be a folder that this user may write and search.
bool File::isWritable(const char *path) {
	if(path == nullptr || path[0] == '\0') return false;
	// a link is written through: what counts is the name at its end, which may not exist yet
	String target;
	if(!follow_links(path, target)) return false;
	path = target.get();
	struct stat info;
	if(stat(path, &info) == 0) return !S_ISDIR(info.st_mode) && access(path, W_OK) == 0;
	// a parent that is a file (ENOTDIR) or can't be searched (EACCES) refuses every name below it
	if(errno != ENOENT) return false;
	const char *slash = strrchr(path, '/');
	// Examples: "a/b" gives "a", "/x" gives "/", and a bare "x" gives ".".
	String folder = (slash == nullptr) ? String(".") : (slash == path) ? String("/") : String(path, (uint32_t)(slash - path));
	return stat(folder.get(), &info) == 0 && S_ISDIR(info.st_mode) && access(folder.get(), W_OK | X_OK) == 0;
}

} // namespace Velk
