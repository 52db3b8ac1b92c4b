// What a name reaches when it is opened on Windows: the symbolic links at its end followed, as the open does.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <cwchar>

#include "platform/windows/WindowsPath.h"

namespace Velk {

// The head of a symbolic link's reparse data, as the file system returns it (the tool chain's headers may lack
// it); the names follow at its end.
struct SymbolicLinkData {
	DWORD tag;
	WORD data_size;
	WORD reserved;
	WORD substitute_offset;
	WORD substitute_size;
	WORD print_offset;
	WORD print_size;
	ULONG flags;
};

// the flag of a target named from the link's folder
enum : ULONG { SymbolicLinkRelative = 1 };

inline bool is_separator(wchar_t c) {
	return c == L'\\' || c == L'/';
}

// Where the symbolic link named link points, from its reparse data (size bytes), in ret (NativePathSize units):
// an absolute target loses the system's "\??\" prefix, a relative one is taken from the link's folder (from its
// drive when it starts with a separator). False when the data is no symbolic link, is damaged, or the name
// doesn't fit.
inline bool link_target(const wchar_t *link, const unsigned char *data, size_t size, wchar_t *ret) {
	SymbolicLinkData head;
	if(size < sizeof(head)) return false;
	memcpy(&head, data, sizeof(head));
	if(head.tag != IO_REPARSE_TAG_SYMLINK) return false;
	size_t begin = sizeof(head) + head.substitute_offset;
	size_t units = head.substitute_size / sizeof(wchar_t);
	if(units == 0 || (head.substitute_size % sizeof(wchar_t)) != 0 || begin + head.substitute_size > size || units >= NativePathSize) return false;
	wchar_t target[NativePathSize];
	memcpy(target, data + begin, head.substitute_size);
	target[units] = 0;
	const wchar_t *name = target;
	size_t prefix = 0;
	if((head.flags & SymbolicLinkRelative) == 0) {
		// "\??\C:\dir" and "\??\UNC\server\share" are the system's forms of "C:\dir" and "\\server\share"
		if(wcsncmp(name, L"\\??\\UNC\\", 8) == 0) {
			name += 6;
			target[6] = L'\\';
		} else if(wcsncmp(name, L"\\??\\", 4) == 0) {
			name += 4;
		}
	} else if(is_separator(name[0])) {
		if(link[0] != 0 && link[1] == L':') prefix = 2;
	} else {
		for(size_t i = 0; link[i] != 0; i++) {
			if(is_separator(link[i]) || (i == 1 && link[i] == L':')) prefix = i + 1;
		}
	}
	size_t length = wcslen(name);
	if(prefix + length >= NativePathSize) return false;
	wchar_t joined[NativePathSize];
	wmemcpy(joined, link, prefix);
	wmemcpy(joined + prefix, name, length + 1);
	wcscpy(ret, joined);
	return true;
}

// The name that opening name reaches, in ret (NativePathSize units): each symbolic link at the end is replaced by
// its target, also a link to a name not made yet, which opening for writing creates. Other reparse points (folder
// junctions, a link the file system can't read back) stay as they are, and the folders on the way are left to the
// system. False after too many links or a damaged one.
inline bool follow_links(const wchar_t *name, wchar_t *ret) {
	if(wcslen(name) >= NativePathSize) return false;
	wcscpy(ret, name);
	for(uint32_t links = 0;; links++) {
		DWORD attributes = GetFileAttributesW(ret);
		if(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
		// the system's own limit: it follows 63 reparse points on one name, and refuses a 64th
		if(links == 63) break;
		HANDLE handle = CreateFileW(ret, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
			FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
		if(handle == INVALID_HANDLE_VALUE) return true;
		alignas(8) unsigned char data[MAXIMUM_REPARSE_DATA_BUFFER_SIZE];
		DWORD size = 0;
		BOOL read = DeviceIoControl(handle, FSCTL_GET_REPARSE_POINT, nullptr, 0, data, sizeof(data), &size, nullptr);
		CloseHandle(handle);
		DWORD tag = 0;
		if(read && size >= sizeof(tag)) memcpy(&tag, data, sizeof(tag));
		if(tag != IO_REPARSE_TAG_SYMLINK) return true;
		wchar_t target[NativePathSize];
		if(!link_target(ret, data, size, target)) return false;
		wcscpy(ret, target);
	}
	SetLastError(ERROR_CANT_RESOLVE_FILENAME);
	return false;
}

// Whether name opens as a folder, links on the way followed as the open does.
inline bool is_folder(const wchar_t *name) {
	HANDLE handle = CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
	if(handle == INVALID_HANDLE_VALUE) return false;
	BY_HANDLE_FILE_INFORMATION info;
	bool ret = GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
	CloseHandle(handle);
	return ret;
}

} // namespace Velk
