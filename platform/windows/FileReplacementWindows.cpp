// Windows side of FileReplacement: an exclusive create beside the target, written out to the disk, then put in its
// place by ReplaceFileW, which keeps the replaced file's attributes and access list, or moved there when new.
#include "core/FileReplacement.h"

#include <fcntl.h>
#include <io.h>

#include <cwchar>

#include "core/Log.h"
#include "platform/windows/FileLinkWindows.h"
#include "platform/windows/FileReplacementWindows.h"
#include "platform/windows/FileSecurityWindows.h"
#include "platform/windows/WindowsPath.h"

namespace Velk {

ReplacementCalls replacement_calls = { ReplaceFileW, MoveFileExW };

struct FileReplacement::ReplacementImpl {
	// the name given, what it reaches with the links followed, and the new file beside that (empty when the name is
	// written in place, and once the new file is in place or kept)
	String name;
	wchar_t target[NativePathSize] = {};
	wchar_t temporary[NativePathSize] = {};
	int descriptor = -1;
	// the target was there to be replaced
	bool exists = false;
	// the stream was written out and closed
	bool closed = false;
};

namespace {

enum Kind { Missing, Folder, Device, Regular, Unreachable };

// What a name is, asked of an open handle: a device (the console, NUL, a pipe) is no file on a disk.
Kind get_kind(const wchar_t *name) {
	HANDLE handle = CreateFileW(name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
		OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if(handle == INVALID_HANDLE_VALUE) return (GetLastError() == ERROR_FILE_NOT_FOUND) ? Missing : Unreachable;
	Kind ret = Device;
	if(GetFileType(handle) == FILE_TYPE_DISK) {
		BY_HANDLE_FILE_INFORMATION info;
		if(!GetFileInformationByHandle(handle, &info)) ret = Unreachable;
		else ret = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Folder : Regular;
	}
	CloseHandle(handle);
	return ret;
}

// the folder that takes a new file of the name: "." for a bare name, the root of a drive for "C:name"
void get_folder(const wchar_t *name, wchar_t *ret) {
	size_t size = 0;
	for(size_t i = 0; name[i] != 0; i++) {
		if(is_separator(name[i])) size = (i == 0) ? 1 : i;
	}
	if(size == 0) {
		wcscpy(ret, L".");
		return;
	}
	wmemcpy(ret, name, size);
	ret[size] = 0;
	if(size == 2 && ret[1] == L':') wcscpy(ret + 2, L"\\");
}

// the name as given, links followed; "name/" names a folder that a file can't take
bool get_target(const char *name, wchar_t *native, wchar_t *ret) {
	if(name == nullptr || name[0] == '\0') {
		SetLastError(ERROR_INVALID_NAME);
		return false;
	}
	if(!to_stat_name(name, native, NativePathSize) || !follow_links(native, ret)) return false;
	return true;
}

// a system name in UTF-8, as it was given
bool to_utf8(const wchar_t *native, String &ret) {
	int size = WideCharToMultiByte(CP_UTF8, 0, native, -1, nullptr, 0, nullptr, nullptr);
	if(size <= 1 || !ret.resize((uint32_t)size - 1)) return false;
	WideCharToMultiByte(CP_UTF8, 0, native, -1, ret.get(), size, nullptr, nullptr);
	return true;
}

// the stream over a handle that was opened for writing, which it takes over; the descriptor, or -1
int open_descriptor(HANDLE handle, File &file, const char *name) {
	int fd = _open_osfhandle((intptr_t)handle, _O_WRONLY | _O_BINARY);
	if(fd == -1) {
		CloseHandle(handle);
		return -1;
	}
	if(!file.open(fd, name, "wb")) {
		_close(fd);
		return -1;
	}
	return fd;
}

// When the new file can't take the place that ReplaceFileW left empty (it may move the old file away, then fail), it
// is the only copy of the new contents, and often of any: it stays under its own name, which the message gives, and
// neither discard nor another commit removes it. Given no backup name, the system keeps the old file under one it
// chose.
void keep_new_file(FileReplacement::ReplacementImpl *impl, DWORD replace_error) {
	SavedError error;
	String kept;
	if(!to_utf8(impl->temporary, kept)) kept = "?";
	error.restore();
	if(replace_error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
		Log::printef(Log::Error, "FileReplacement::commit(): can't replace \"%s\" file: the system left the old one under a name it chose, the new one is kept as \"%s\"\n",
			impl->name.get(), kept.get());
	} else {
		Log::printef(Log::Error, "FileReplacement::commit(): can't replace \"%s\" file: the old one is gone, the new one is kept as \"%s\"\n",
			impl->name.get(), kept.get());
	}
	impl->temporary[0] = 0;
	impl->closed = false;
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
	wchar_t native[NativePathSize];
	clear_errors();
	if(!get_target(name, native, impl->target)) {
		Log::printef(Log::Error, "FileReplacement::open(): can't follow \"%s\" file\n", name);
		return false;
	}
	Kind kind = get_kind(impl->target);
	size_t length = strlen(name);
	if(kind == Folder || kind == Unreachable || (kind == Missing && (name[length - 1] == '/' || name[length - 1] == '\\'))) {
		if(kind != Unreachable) SetLastError(ERROR_DIRECTORY);
		Log::printef(Log::Error, "FileReplacement::open(): can't open \"%s\" file\n", name);
		return false;
	}
	// a device or a pipe takes the bytes as they come: it holds no file to keep (and has no size to stat)
	if(kind == Device) {
		HANDLE handle = CreateFileW(impl->target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
		if(handle == INVALID_HANDLE_VALUE) {
			Log::printef(Log::Error, "FileReplacement::open(): can't open \"%s\" file\n", name);
			return false;
		}
		impl->descriptor = open_descriptor(handle, file, name);
		return impl->descriptor != -1;
	}
	impl->exists = (kind == Regular);
	// the marks a replaced file keeps (ReplaceFileW keeps them too, where it does)
	DWORD attributes = FILE_ATTRIBUTE_NORMAL;
	if(impl->exists) {
		const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
		DWORD old = GetFileAttributesW(impl->target);
		if(old != INVALID_FILE_ATTRIBUTES && (old & kept) != 0) attributes = old & kept;
	}

	String target;
	if(!to_utf8(impl->target, target)) return false;
	HANDLE handle = INVALID_HANDLE_VALUE;
	String temporary;
	for(uint32_t attempt = 0; attempt < 64 && handle == INVALID_HANDLE_VALUE; attempt++) {
		temporary = make_temporary_name(target, attempt);
		if(to_native_name(temporary.get(), impl->temporary, NativePathSize, false) == 0) break;
		handle = CreateFileW(impl->temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
		if(handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
	}
	if(handle == INVALID_HANDLE_VALUE) {
		Log::printef(Log::Error, "FileReplacement::open(): can't create \"%s\" file\n", temporary.get());
		impl->temporary[0] = 0;
		return false;
	}
	impl->descriptor = open_descriptor(handle, file, name);
	if(impl->descriptor == -1) {
		DeleteFileW(impl->temporary);
		impl->temporary[0] = 0;
		return false;
	}
	return true;
}

bool FileReplacement::close() {
	if(!file.isOpened()) return impl->closed;
	clear_errors();
	bool ret = !file.failed && file.flush();
	// the bytes reach the disk before the name does, so that a crash can't leave an empty file in the old one's place
	if(ret && impl->temporary[0] != 0) ret = (_commit(impl->descriptor) == 0);
	SavedError error;
	if(file.failed) {
		SetLastError(0);
		errno = file.error;
		error = SavedError();
	}
	if(!file.close() && ret) {
		error = SavedError();
		ret = false;
	}
	impl->descriptor = -1;
	impl->closed = ret;
	if(!ret) {
		error.restore();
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
	if(impl->temporary[0] != 0) {
		clear_errors();
		bool done = false;
		DWORD replace_error = 0;
		if(impl->exists) {
			done = replacement_calls.replace(impl->target, impl->temporary, nullptr, REPLACEFILE_WRITE_THROUGH | REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr);
			if(!done) replace_error = GetLastError();
		}
		// a new name, or a target gone meanwhile (also one that ReplaceFileW moved away before failing): the new
		// file is moved there
		bool gone = (impl->exists && !done && GetFileAttributesW(impl->target) == INVALID_FILE_ATTRIBUTES);
		if(!done && (!impl->exists || gone)) {
			done = replacement_calls.move(impl->temporary, impl->target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
		}
		if(!done && gone) {
			keep_new_file(impl, replace_error);
			return false;
		}
		if(!done) {
			Log::printef(Log::Error, "FileReplacement::commit(): can't replace \"%s\" file\n", impl->name.get());
			return false;
		}
		impl->temporary[0] = 0;
	}
	discard();
	return true;
}

void FileReplacement::discard() {
	file.close();
	file.failed = false;
	file.error = 0;
	if(impl->temporary[0] != 0) DeleteFileW(impl->temporary);
	impl->name.clear();
	impl->target[0] = 0;
	impl->temporary[0] = 0;
	impl->descriptor = -1;
	impl->exists = false;
	impl->closed = false;
}

bool FileReplacement::isReplaceable(const char *name) {
	wchar_t native[NativePathSize], target[NativePathSize], folder[NativePathSize];
	if(!get_target(name, native, target)) return false;
	Kind kind = get_kind(target);
	if(kind == Folder || kind == Unreachable) return false;
	if(kind == Device) return security_allows(target, FILE_GENERIC_WRITE);
	// "name/" names a folder that isn't there
	size_t length = strlen(name);
	if(kind == Missing && (name[length - 1] == '/' || name[length - 1] == '\\')) return false;
	// a file this user may not write (its access list, its read-only attribute) is not replaced either, although its
	// folder would let it; replacing it also deletes its old name
	if(kind == Regular && (_waccess(target, 2) != 0 || !security_allows(target, FILE_GENERIC_WRITE | DELETE))) return false;
	get_folder(target, folder);
	return is_folder(folder) && security_allows(folder, FILE_ADD_FILE);
}

} // namespace Velk
