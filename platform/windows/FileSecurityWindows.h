// What a file's or folder's security grants this user, asked of the system as the open would ask it.
#pragma once

#include <windows.h>

#include "core/Array.h"

namespace Velk {

// Whether the file's or folder's security (owner, access list, integrity label) grants the access to whoever this
// thread acts for. The C runtime's access test reads only the read-only attribute, which a folder ignores when files
// are added. A descriptor that can't be read (no right to read it, a file system without one) leaves the answer to
// the open.
inline bool security_allows(const wchar_t *native, DWORD access) {
	const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
		LABEL_SECURITY_INFORMATION;
	DWORD size = 0;
	GetFileSecurityW(native, parts, nullptr, 0, &size);
	Array<unsigned char> descriptor;
	if(size == 0 || !descriptor.resize(size)) return true;
	if(!GetFileSecurityW(native, parts, descriptor.get(), size, &size)) return true;
	// the check needs an impersonation token: the thread's own when it impersonates, else a copy of the process's
	HANDLE token = nullptr;
	if(!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY | TOKEN_DUPLICATE, TRUE, &token)) {
		if(GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &token)) return true;
	}
	HANDLE check = nullptr;
	BOOL duplicated = DuplicateToken(token, SecurityImpersonation, &check);
	CloseHandle(token);
	if(!duplicated) return true;
	GENERIC_MAPPING mapping = { FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS };
	MapGenericMask(&access, &mapping);
	PRIVILEGE_SET privileges;
	DWORD privileges_size = sizeof(privileges), granted = 0;
	BOOL allowed = FALSE;
	BOOL checked = AccessCheck(descriptor.get(), check, access, &mapping, &privileges, &privileges_size, &granted, &allowed);
	CloseHandle(check);
	return !checked || allowed;
}

} // namespace Velk
