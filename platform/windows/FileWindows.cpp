// Windows side of File: names reach the C runtime as UTF-16, positions are 64-bit.
#include "core/File.h"

#include <io.h>

#include <cstring>
#include <cwchar>

#include "core/Log.h"
#include "platform/windows/FileLinkWindows.h"
#include "platform/windows/FileSecurityWindows.h"
#include "platform/windows/WindowsPath.h"

namespace Velk {

bool File::open(const char *name, const char *mode) {
	// An open File is closed first; the name is copied before close() because close() clears
	// impl->name, which name may point into, and the second call then starts with no file open.
	if(impl->file != nullptr) {
		String path(name);
		close();
		return open(path.get(), mode);
	}
	// Assigning impl->name from its own buffer is skipped.
	if(name != impl->name.get()) impl->name = name;
	impl->pipe = false;
	wchar_t native_name[NativePathSize];
	wchar_t native_mode[32];
	clear_errors();
	// A zero return means the name or the mode could not be turned into UTF-16 within its buffer;
	// the name is cleared so a File that failed to open carries none.
	if(to_native_name(impl->name.get(), native_name, NativePathSize, false) == 0 || to_native_name(mode, native_mode, 32, false) == 0) {
		Log::printef(Log::Error, "File::open(): can't open \"%s\" file\n", impl->name.get());
		impl->name.clear();
		return false;
	}
	impl->file = _wfopen(native_name, native_mode);
	if(impl->file == nullptr) {
		Log::printef(Log::Error, "File::open(): can't open \"%s\" file\n", impl->name.get());
		impl->name.clear();
		return false;
	}
	struct _stat64 info;
	strip_separator(native_name);
	clear_errors();
	// SavedError keeps the error codes of the failed stat across close(), so the logged error text
	// is the stat's, and the name is copied because close() clears it.
	if(_wstat64(native_name, &info) != 0) {
		SavedError error;
		String path = impl->name;
		close();
		error.restore();
		Log::printef(Log::Error, "File::open(): can't stat \"%s\" file\n", path.get());
		return false;
	}
	// The size is taken once, at open; writes made later through this File don't change it.
	impl->size = (uint64_t)info.st_size;
	return true;
}

bool File::open(int fd, const char *name, const char *mode) {
	if(impl->file != nullptr) {
		String path(name);
		close();
		return open(fd, path.get(), mode);
	}
	if(name != impl->name.get()) impl->name = name;
	impl->pipe = false;
	// A descriptor is not statted, so its size stays 0.
	impl->size = 0;
	clear_errors();
	impl->file = _fdopen(fd, mode);
	if(impl->file == nullptr) {
		Log::printef(Log::Error, "File::open(): can't open \"%s\" file\n", impl->name.get());
		impl->name.clear();
		return false;
	}
	return true;
}

bool File::popen(const char *command, const char *mode) {
	close();
	// A pipe has no name or size, and any open file or pipe was closed just before.
	impl->name.clear();
	impl->size = 0;
	wchar_t native_command[NativePathSize];
	wchar_t native_mode[32];
	clear_errors();
	if(to_native_name(command, native_command, NativePathSize, false) == 0 || to_native_name(mode, native_mode, 32, false) == 0) {
		Log::printef(Log::Error, "File::popen(): can't run \"%s\" command\n", command);
		return false;
	}
	impl->file = _wpopen(native_command, native_mode);
	if(impl->file == nullptr) {
		Log::printef(Log::Error, "File::popen(): can't run \"%s\" command\n", command);
		return false;
	}
	// The pipe flag is set only on success, so close() picks _pclose only for a stream that
	// _wpopen made.
	impl->pipe = true;
	return true;
}

bool File::close() {
	if(impl == nullptr) return false;
	bool ret = true;
	if(impl->file != nullptr) {
		// _pclose returns -1 on its own failure and otherwise the command's exit status, so a
		// command that ran and failed still closes with true.
		if(impl->pipe) ret = (_pclose(impl->file) != -1);
		else ret = (fclose(impl->file) == 0);
	}
	impl->name.clear();
	impl->size = 0;
	impl->file = nullptr;
	impl->pipe = false;
	return ret;
}

size_t File::tell() const {
	__int64 ret = _ftelli64(impl->file);
	// A failed _ftelli64 reads as 0, the same as the start of the file.
	return (ret < 0) ? 0 : (size_t)ret;
}

bool File::seek(size_t offset) {
	return _fseeki64(impl->file, (__int64)offset, SEEK_SET) == 0;
}

// the offset counts back from the end
bool File::seekBack(size_t offset) {
	// The offset is negated against the end: 10 on a 100-byte file puts the position at 90.
	return _fseeki64(impl->file, -(__int64)offset, SEEK_END) == 0;
}

bool File::seekCur(ssize_t offset) {
	// A zero move makes no call, so the stream's end-of-file indicator is left as it is.
	if(offset == 0) return true;
	return _fseeki64(impl->file, (__int64)offset, SEEK_CUR) == 0;
}

bool File::isFile(const char *path) {
	struct _stat64 info;
	return native_stat(path, info) && (info.st_mode & _S_IFREG) != 0;
}

size_t File::getSize(const char *path) {
	struct _stat64 info;
	// A path that can't be statted gives 0, the same as an empty file.
	return native_stat(path, info) ? (size_t)info.st_size : 0;
}

time_t File::getMTime(const char *path) {
	struct _stat64 info;
	return native_stat(path, info) ? (time_t)info.st_mtime : 0;
}

bool File::remove(const char *path) {
	wchar_t native[NativePathSize];
	if(to_native_name(path, native, NativePathSize, false) == 0) return false;
	return _wremove(native) == 0;
}

bool File::isWritable(const char *path) {
	if(path == nullptr || path[0] == '\0') return false;
	wchar_t native[NativePathSize], target[NativePathSize];
	if(!to_stat_name(path, native, NativePathSize)) return false;
	// a link is written through: what counts is the name at its end, which may not exist yet
	if(!follow_links(native, target)) return false;
	struct _stat64 info;
	clear_errors();
	if(_wstat64(target, &info) == 0) {
		// An existing target must not be a folder, must not carry the read-only attribute
		// (_waccess mode 2) and must be granted write by its security.
		return (info.st_mode & _S_IFDIR) == 0 && _waccess(target, 2) == 0 && security_allows(target, FILE_GENERIC_WRITE);
	}
	// Any stat failure other than a missing name, such as a denied one, counts as not writable.
	if(errno != ENOENT) return false;
	// "name/" names a folder that isn't there
	size_t length = strlen(path);
	// The empty-path test above guarantees length is at least 1 here.
	if(path[length - 1] == '/' || path[length - 1] == '\\') return false;
	// a new file needs an existing folder that lets this user add files
	wchar_t folder[NativePathSize];
	wchar_t *slash = nullptr;
	// The last separator is searched in the followed target, not in path, since the new file is
	// made at the link's end.
	for(wchar_t *s = target; *s != 0; s++) {
		if(*s == L'/' || *s == L'\\') slash = s;
	}
	if(slash == nullptr) wcscpy(folder, L".");
	else {
		// "\name" gives the folder "\" (size 1), "dir\name" gives "dir", and "C:\name" gives "C:",
		// turned into "C:\" below.
		size_t size = (slash == target) ? 1 : (size_t)(slash - target);
		wmemcpy(folder, target, size);
		folder[size] = 0;
		// "C:" alone is the current folder of the drive; its root is meant
		if(size == 2 && folder[1] == L':') wcscpy(folder + 2, L"\\");
	}
	return is_folder(folder) && security_allows(folder, FILE_ADD_FILE);
}

} // namespace Velk
