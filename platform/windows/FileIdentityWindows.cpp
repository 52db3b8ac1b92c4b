// Windows side of File::isSame: a file is known by its volume and file index, a name not made yet by its folder's
// and the name (the end of its links), compared without case as the file system does.
#include "core/File.h"

#include <cwchar>

#include "platform/windows/FileLinkWindows.h"
#include "platform/windows/WindowsPath.h"

namespace Velk {

namespace {

struct FileIdentity {
	DWORD volume = 0;
	DWORD index_high = 0;
	DWORD index_low = 0;
	DWORD attributes = 0;
	bool exists = false;
	wchar_t leaf[NativePathSize] = {};
};

// the volume and index of what the name opens, links followed; a folder opens too
bool get_index(const wchar_t *name, FileIdentity &ret, DWORD &error) {
	HANDLE handle = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if(handle == INVALID_HANDLE_VALUE) {
		error = GetLastError();
		return false;
	}
	BY_HANDLE_FILE_INFORMATION info;
	bool status = (GetFileInformationByHandle(handle, &info) != 0);
	error = status ? ERROR_SUCCESS : GetLastError();
	CloseHandle(handle);
	if(!status) return false;
	ret.volume = info.dwVolumeSerialNumber;
	ret.index_high = info.nFileIndexHigh;
	ret.index_low = info.nFileIndexLow;
	ret.attributes = info.dwFileAttributes;
	return true;
}

bool get_identity(const char *path, FileIdentity &ret) {
	if(path == nullptr || path[0] == '\0') return false;
	wchar_t native[NativePathSize];
	wchar_t target[NativePathSize];
	wchar_t full[NativePathSize];
	if(to_native_path(path, native, NativePathSize) == 0) return false;
	// a link to a name not made yet stands for that name, which writing through it creates
	if(!follow_links(native, target)) return false;
	// "." and ".." resolved, and the current folder of a drive for "C:name"
	wchar_t *leaf = nullptr;
	DWORD size = GetFullPathNameW(target, NativePathSize, full, &leaf);
	if(size == 0 || size >= NativePathSize) return false;
	DWORD error = ERROR_SUCCESS;
	if(get_index(full, ret, error)) {
		ret.exists = true;
		return true;
	}
	// a missing folder (ERROR_PATH_NOT_FOUND) leaves nothing to create the file in
	if(error != ERROR_FILE_NOT_FOUND || leaf == nullptr || leaf[0] == 0) return false;
	wcscpy(ret.leaf, leaf);
	*leaf = 0;
	strip_separator(full);
	return get_index(full, ret, error) && (ret.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

} // namespace

bool File::isSame(const char *path_0, const char *path_1) {
	FileIdentity identity_0, identity_1;
	if(!get_identity(path_0, identity_0) || !get_identity(path_1, identity_1)) return false;
	if(identity_0.exists != identity_1.exists || identity_0.volume != identity_1.volume) return false;
	if(identity_0.index_high != identity_1.index_high || identity_0.index_low != identity_1.index_low) return false;
	return identity_0.exists || CompareStringOrdinal(identity_0.leaf, -1, identity_1.leaf, -1, TRUE) == CSTR_EQUAL;
}

// the names of a folder are compared without case here already
bool File::isSameIgnoringCase(const char *path_0, const char *path_1) {
	return isSame(path_0, path_1);
}

} // namespace Velk
