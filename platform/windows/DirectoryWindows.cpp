// Windows side of Directory: UTF-16 paths with "\\" inside, UTF-8 paths with "/" outside.
#include "core/Directory.h"

#include <windows.h>
#include <io.h>
#include <shlobj.h>
#include <sys/utime.h>
#include <userenv.h>

#include <cstring>

#include "core/Log.h"
#include "platform/windows/WindowsPath.h"

namespace Velk {

namespace {

// Every entry counts as readable; Writable is the absence of the read-only bit. For example,
// READONLY | HIDDEN gives Readable | Hidden. Temporary is never set here: only getFileAttributes
// adds it, so directory listings never carry it.
Directory::Attributes get_attributes(uint32_t system) {
	Directory::Attributes ret = Directory::Readable;
	if((system & FILE_ATTRIBUTE_READONLY) == 0) ret |= Directory::Writable;
	if(system & FILE_ATTRIBUTE_HIDDEN) ret |= Directory::Hidden;
	return ret;
}

// a junction or a directory link: removing it must never reach its target's contents
bool is_reparse_point(const wchar_t* native) {
	DWORD attributes = GetFileAttributesW(native);
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A null name fails before native_stat is reached. isFile, isDirectory and the time and size
// getters all go through this one check.
bool stat_path(const char* name, struct _stat64& info) {
	clear_errors();
	return name != nullptr && native_stat(name, info);
}

// a special folder of the user behind the process token
String get_folder(int folder, const char* message) {
	// The token is opened only for the query below and closed on every path out of this function.
	HANDLE token = nullptr;
	wchar_t buffer[NativePathSize];
	if(!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
		Log::printe(Log::Error, message);
		return String();
	}
	HRESULT result = SHGetFolderPathW(nullptr, folder, token, SHGFP_TYPE_CURRENT, buffer);
	// The error state is taken before CloseHandle, which can change the thread's last error, and
	// is restored before the message is logged.
	SavedError error;
	CloseHandle(token);
	if(result != S_OK) {
		error.restore();
		// SHGetFolderPathW reports its failure in the HRESULT. When the last error is still zero,
		// the low 16 bits of that HRESULT are set as the last error, so the logged message has a
		// cause.
		if(GetLastError() == 0) SetLastError((DWORD)HRESULT_CODE(result));
		Log::printe(Log::Error, message);
		return String();
	}
	return from_native_path(buffer);
}

} // namespace

// The listing fills two pairs of parallel arrays, records and names at the same index. Folders get
// their creation time and 0; files get their creation, access and write times and their size. name
// is set only once the search has started, and a failed start returns false after logging.
bool Directory::DirectoryImpl::read_entries(const char* path, bool follow) {
	StringStack<1024> pattern;
	pattern.printf("%s/*", path);
	wchar_t native[NativePathSize];
	struct _wfinddata64_t entry;
	intptr_t find = -1;
	clear_errors();
	// find stays -1 when the pattern can't be converted, so a bad name and a failed search take
	// the same branch.
	if(to_native_path(pattern.get(), native, NativePathSize) != 0) find = _wfindfirst64(native, &entry);
	if(find == -1) {
		Log::printef(Log::Error, "Directory::open(): can't open \"%s\" directory\n", path);
		return false;
	}
	name = path;
	do {
		// Inside a do-while, continue jumps to the loop condition, so _wfindnext64 still advances
		// past "." and "..".
		if(wcscmp(entry.name, L".") == 0 || wcscmp(entry.name, L"..") == 0) continue;
		Attributes attributes = get_attributes(entry.attrib);
		String entry_name = from_native_path(entry.name);
		if(entry.attrib & _A_SUBDIR) {
			directories.append(Directory { attributes, uint64_t(entry.time_create), 0 });
			directory_names.append(entry_name);
		} else {
			files.append(File { attributes, uint64_t(entry.time_create), uint64_t(entry.time_access), uint64_t(entry.time_write), uint64_t(entry.size) });
			file_names.append(entry_name);
		}
	} while(_wfindnext64(find, &entry) == 0);
	_findclose(find);
	return true;
}

bool Directory::DirectoryImpl::is_link(const char* path) {
	wchar_t native[NativePathSize];
	if(to_native_path(path, native, NativePathSize) == 0) return false;
	strip_separator(native);
	return is_reparse_point(native);
}

bool Directory::isFile(const char* name) {
	struct _stat64 info;
	return stat_path(name, info) && (info.st_mode & _S_IFREG) != 0;
}

bool Directory::isDirectory(const char* name) {
	struct _stat64 info;
	return stat_path(name, info) && (info.st_mode & _S_IFDIR) != 0;
}

// A failure returns 0, which is also the value of an entry with no flags; callers can't tell the
// two apart from the result alone.
Directory::Attributes Directory::getFileAttributes(const char* name) {
	wchar_t native[NativePathSize];
	DWORD attributes = INVALID_FILE_ATTRIBUTES;
	clear_errors();
	if(to_native_path(name, native, NativePathSize) != 0) {
		strip_separator(native);
		attributes = GetFileAttributesW(native);
	}
	if(attributes == INVALID_FILE_ATTRIBUTES) {
		Log::printef(Log::Error, "Directory::getFileAttributes(): can't stat \"%s\" file\n", name);
		return 0;
	}
	Attributes ret = get_attributes(attributes);
	if(attributes & FILE_ATTRIBUTE_TEMPORARY) ret |= Temporary;
	return ret;
}

// The current system attributes are read first, so bits this class has no flag for (archive,
// system and the like) are written back unchanged.
bool Directory::setFileAttributes(const char* name, Attributes attributes) {
	wchar_t native[NativePathSize];
	DWORD system = INVALID_FILE_ATTRIBUTES;
	clear_errors();
	if(to_native_path(name, native, NativePathSize) != 0) {
		strip_separator(native);
		system = GetFileAttributesW(native);
	}
	if(system == INVALID_FILE_ATTRIBUTES) {
		Log::printef(Log::Error, "Directory::setFileAttributes(): can't stat \"%s\" file\n", name);
		return false;
	}
	if(attributes & Writable) system &= ~(DWORD)FILE_ATTRIBUTE_READONLY;
	else system |= FILE_ATTRIBUTE_READONLY;
	// hidden and temporary are only ever added here
	if(attributes & Hidden) system |= FILE_ATTRIBUTE_HIDDEN;
	if(attributes & Temporary) system |= FILE_ATTRIBUTE_TEMPORARY;
	// the directory bit is not one the system takes back
	system &= ~(DWORD)FILE_ATTRIBUTE_DIRECTORY;
	// FILE_ATTRIBUTE_NORMAL is used when nothing else remains. For example, a folder whose
	// attributes are only FILE_ATTRIBUTE_DIRECTORY (0x10), set Writable, ends at 0 after the
	// directory bit is cleared and is then given NORMAL.
	if(system == 0) system = FILE_ATTRIBUTE_NORMAL;
	// native still holds the name with its separator stripped, from the lookup above.
	if(!SetFileAttributesW(native, system)) {
		Log::printef(Log::Error, "Directory::setFileAttributes(): can't update \"%s\" file\n", name);
		return false;
	}
	return true;
}

// A failed stat returns 0, the same value as a time at the epoch. The CRT's st_ctime, returned by
// getFileCTime, is the creation time on Windows.
uint64_t Directory::getFileMTime(const char* name) {
	struct _stat64 info;
	if(!stat_path(name, info)) {
		Log::printef(Log::Error, "Directory::getFileMTime(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(info.st_mtime);
}

uint64_t Directory::getFileATime(const char* name) {
	struct _stat64 info;
	if(!stat_path(name, info)) {
		Log::printef(Log::Error, "Directory::getFileATime(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(info.st_atime);
}

uint64_t Directory::getFileCTime(const char* name) {
	struct _stat64 info;
	if(!stat_path(name, info)) {
		Log::printef(Log::Error, "Directory::getFileCTime(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(info.st_ctime);
}

// The current access time is read first and written back unchanged, so only the modification time
// moves.
bool Directory::setFileMTime(const char* name, uint64_t time) {
	struct _stat64 info;
	if(!stat_path(name, info)) {
		Log::printef(Log::Error, "Directory::setFileMTime(): can't stat \"%s\" file\n", name);
		return false;
	}
	wchar_t native[NativePathSize];
	to_stat_name(name, native, NativePathSize);
	struct __utimbuf64 times;
	times.actime = info.st_atime;
	times.modtime = (__time64_t)time;
	clear_errors();
	if(_wutime64(native, &times) != 0) {
		Log::printef(Log::Error, "Directory::setFileMTime(): can't update \"%s\" file\n", name);
		return false;
	}
	return true;
}

uint64_t Directory::getFileSize(const char* name) {
	struct _stat64 info;
	if(!stat_path(name, info)) {
		Log::printef(Log::Error, "Directory::getFileSize(): can't stat \"%s\" file\n", name);
		return 0;
	}
	return uint64_t(info.st_size);
}

// A name that can't be converted and a removal the system refuses share one message and both
// return false.
bool Directory::removeFile(const char* name) {
	wchar_t native[NativePathSize];
	clear_errors();
	if(to_native_path(name, native, NativePathSize) == 0 || _wremove(native) != 0) {
		Log::printef(Log::Error, "Directory::removeFile(): can't remove \"%s\" file\n", name);
		return false;
	}
	return true;
}

bool Directory::changeDirectory(const char* name) {
	wchar_t native[NativePathSize];
	clear_errors();
	if(to_native_path(name, native, NativePathSize) == 0 || _wchdir(native) != 0) {
		Log::printef(Log::Error, "Directory::changeDirectory(): can't change \"%s\" directory\n", name);
		return false;
	}
	return true;
}

// The CRT's rename fails when new_name already exists, so nothing is overwritten here.
bool Directory::renameDirectory(const char* old_name, const char* new_name) {
	wchar_t native_old[NativePathSize];
	wchar_t native_new[NativePathSize];
	clear_errors();
	if(to_native_path(old_name, native_old, NativePathSize) == 0 || to_native_path(new_name, native_new, NativePathSize) == 0 ||
		_wrename(native_old, native_new) != 0) {
		Log::printef(Log::Error, "Directory::renameDirectory(): can't rename \"%s\" directory\n", old_name);
		return false;
	}
	return true;
}

// Without recursive, a folder that already exists counts as success. A missing parent makes
// _wmkdir fail.
bool Directory::createDirectory(const char* name, bool recursive) {
	if(name == nullptr) return false;
	if(!recursive) {
		if(isDirectory(name)) return true;
		wchar_t native[NativePathSize];
		clear_errors();
		// The comma operator strips the trailing separator before _wmkdir is called, so a name
		// such as "a/" creates "a".
		if(to_native_path(name, native, NativePathSize) == 0 || (strip_separator(native), _wmkdir(native)) != 0) {
			Log::printef(Log::Error, "Directory::createDirectory(): can't create \"%s\" directory\n", name);
			return false;
		}
		return true;
	}
	// Each prefix that ends at a separator is created in turn, the separator briefly replaced by a
	// terminator. For example, with "C:/a/b": index 2 is skipped as a drive root, index 4 yields
	// "C:/a", and index 5, the last character, yields "C:/a/b". A trailing slash yields the whole
	// name once.
	StringStack<1024> path(name);
	char* data = path.get();
	uint32_t length = path.size();
	for(uint32_t i = 0; i < length; i++) {
		bool slash = (data[i] == '/' || data[i] == '\\');
		if(!slash && i + 1 != length) continue;
		// neither the root of the current drive nor a drive such as C: is ever created
		if(slash && (i == 0 || (i == 2 && data[1] == ':'))) continue;
		char separator = data[i];
		if(slash) data[i] = '\0';
		bool ok = isDirectory(data) || createDirectory(data, false);
		// The separator is put back before any return, so the next prefix starts from the full
		// name again.
		if(slash) data[i] = separator;
		if(!ok) return false;
	}
	return true;
}

// Children are removed on a best-effort basis and their results are ignored. The final _wrmdir
// then fails, and returns false, if anything was left behind.
bool Directory::removeDirectory(const char* name, bool recursive) {
	if(name == nullptr) return false;
	wchar_t native[NativePathSize];
	if(to_native_path(name, native, NativePathSize) == 0) {
		Log::printef(Log::Error, "Directory::removeDirectory(): can't remove \"%s\" directory\n", name);
		return false;
	}
	strip_separator(native);
	// a junction or directory link is removed itself: its target's contents are never walked
	if(recursive && isDirectory(name) && !is_reparse_point(native)) {
		DirectoryImpl listing;
		if(listing.read_entries(name, false)) {
			StringStack<1024> path;
			// Files go before subfolders, and each subfolder is emptied by the same recursive
			// call.
			for(uint32_t i = 0; i < listing.file_names.size(); i++) {
				path.printf("%s/%s", name, listing.file_names[i].get());
				removeFile(path.get());
			}
			for(uint32_t i = 0; i < listing.directory_names.size(); i++) {
				path.printf("%s/%s", name, listing.directory_names[i].get());
				removeDirectory(path.get(), true);
			}
		}
	}
	clear_errors();
	if(_wrmdir(native) != 0) {
		Log::printef(Log::Error, "Directory::removeDirectory(): can't remove \"%s\" directory\n", name);
		return false;
	}
	return true;
}

String Directory::getCurrentDirectory() {
	wchar_t buffer[NativePathSize];
	clear_errors();
	if(_wgetcwd(buffer, NativePathSize) == nullptr) {
		Log::printe(Log::Error, "Directory::getCurrentDirectory(): can't get current directory\n");
		return String();
	}
	return from_native_path(buffer);
}

// size is passed in characters. GetUserProfileDirectoryW may update it, and on failure the saved
// error is restored before logging, as in get_folder.
String Directory::getHomeDirectory() {
	HANDLE token = nullptr;
	wchar_t buffer[NativePathSize];
	DWORD size = NativePathSize;
	clear_errors();
	if(!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
		Log::printe(Log::Error, "Directory::getHomeDirectory(): can't get user profile directory\n");
		return String();
	}
	BOOL ok = GetUserProfileDirectoryW(token, buffer, &size);
	SavedError error;
	CloseHandle(token);
	if(!ok) {
		error.restore();
		Log::printe(Log::Error, "Directory::getHomeDirectory(): can't get user profile directory\n");
		return String();
	}
	return from_native_path(buffer);
}

// CSIDL_LOCAL_APPDATA is the per-machine, non-roaming application data folder of the user.
String Directory::getConfigDirectory() {
	return get_folder(CSIDL_LOCAL_APPDATA, "Directory::getConfigDirectory(): can't get app data directory\n");
}

String Directory::getDocumentsDirectory() {
	return get_folder(CSIDL_PERSONAL, "Directory::getDocumentsDirectory(): can't get documents directory\n");
}

// GetTempPathW returns the size it needs when the buffer is too small, so any length of
// NativePathSize or more means the path didn't fit. The call itself succeeded in that case, so an
// error code is set for the log.
String Directory::getTempDirectory() {
	wchar_t buffer[NativePathSize];
	clear_errors();
	DWORD length = GetTempPathW(NativePathSize, buffer);
	if(length == 0 || length >= NativePathSize) {
		if(length != 0) SetLastError(ERROR_FILENAME_EXCED_RANGE);
		Log::printe(Log::Error, "Directory::getTempDirectory(): can't get temp directory\n");
		return String();
	}
	return from_native_path(buffer);
}

Array<String> Directory::getDriveNames() {
	Array<String> ret;
	wchar_t buffer[NativePathSize];
	clear_errors();
	// The drive roots come back as consecutive terminated strings ended by an empty one, e.g.
	// "C:\", "D:\" and then a final terminator. Too small a buffer returns the needed size, as
	// with GetTempPathW.
	DWORD length = GetLogicalDriveStringsW(NativePathSize, buffer);
	if(length == 0 || length >= NativePathSize) {
		if(length != 0) SetLastError(ERROR_INSUFFICIENT_BUFFER);
		Log::printe(Log::Error, "Directory::getDriveNames(): can't get drive info\n");
		return ret;
	}
	// Each step moves past one root and its terminator, and the empty string at the end stops the
	// loop.
	for(const wchar_t* root = buffer; *root != 0; root += wcslen(root) + 1) {
		ret.append(from_native_path(root));
	}
	return ret;
}

} // namespace Velk
