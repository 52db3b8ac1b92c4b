// The system calls by which a replacement's new file takes the old one's place on Windows.
#pragma once

#include <windows.h>

namespace Velk {

// ReplaceFileW and MoveFileExW, called through these pointers so that tests can stand in for them: the failures
// that leave the old file moved away and the new one beside its place can't be made with files on a disk.
struct ReplacementCalls {
	BOOL (WINAPI *replace)(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID exclude, LPVOID reserved);
	BOOL (WINAPI *move)(LPCWSTR from, LPCWSTR to, DWORD flags);
};

extern ReplacementCalls replacement_calls;

} // namespace Velk
