// UTF-8 names to the system's UTF-16 names and back, and the last-error bookkeeping around system calls.
#pragma once

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>
#include <sys/stat.h>

#include "core/String.h"

namespace Velk {

// the classic path limit: room for 259 units and the terminator
enum : uint32_t { NativePathSize = 260 };

// Converts UTF-8 to UTF-16 (characters beyond the first plane as surrogate pairs), with "/" turned into "\\"
// when separators is set. Returns the units written with the terminator, or 0 when the name doesn't fit or
// is missing: a shortened name never reaches the system.
inline uint32_t to_native_name(const char* name, wchar_t* dest, uint32_t size, bool separators) {
	if(name == nullptr || dest == nullptr || size == 0) {
		SetLastError(ERROR_INVALID_PARAMETER);
		errno = EINVAL;
		return 0;
	}
	int ret = MultiByteToWideChar(CP_UTF8, 0, name, -1, dest, (int)size);
	if(ret <= 0) {
		dest[0] = 0;
		SetLastError(ERROR_FILENAME_EXCED_RANGE);
		errno = ENAMETOOLONG;
		return 0;
	}
	if(separators) {
		for(int i = 0; i < ret; i++) {
			if(dest[i] == L'/') dest[i] = L'\\';
		}
	}
	return (uint32_t)ret;
}

// The directory form: every "/" becomes "\\".
inline uint32_t to_native_path(const char* path, wchar_t* dest, uint32_t size) {
	return to_native_name(path, dest, size, true);
}

// A root keeps its separator ("C:\\", "\\"); any other name loses one trailing separator, which the stat
// calls refuse.
inline void strip_separator(wchar_t* name) {
	size_t length = wcslen(name);
	if(length < 2) return;
	wchar_t last = name[length - 1];
	if(last != L'\\' && last != L'/') return;
	if(length == 3 && name[1] == L':') return;
	name[length - 1] = 0;
}

// Converts UTF-16 from the system (surrogate pairs decoded) to UTF-8 with "/" separators and without a
// trailing one, so a drive root reads "C:".
inline String from_native_path(const wchar_t* path) {
	String ret;
	if(path == nullptr || path[0] == 0) return ret;
	int size = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
	if(size <= 1) return ret;
	ret.resize((uint32_t)size - 1);
	WideCharToMultiByte(CP_UTF8, 0, path, -1, ret.get(), size, nullptr, nullptr);
	char* data = ret.get();
	for(uint32_t i = 0; i < ret.size(); i++) {
		if(data[i] == '\\') data[i] = '/';
	}
	if(!ret.empty() && ret.back() == '/') ret.removeBack(1);
	return ret;
}

// A native name ready for the stat calls: converted without touching the separators, one trailing separator
// dropped.
inline bool to_stat_name(const char* name, wchar_t* dest, uint32_t size) {
	if(to_native_name(name, dest, size, false) == 0) return false;
	strip_separator(dest);
	return true;
}

inline bool native_stat(const char* name, struct _stat64& info) {
	wchar_t native[NativePathSize];
	if(!to_stat_name(name, native, NativePathSize)) return false;
	return _wstat64(native, &info) == 0;
}

// Clears both error channels before a C-runtime call, so the message after a failure reads the failing
// call's error and not an older one.
inline void clear_errors() {
	SetLastError(0);
	errno = 0;
}

// Keeps the error of a failing call across the clean-up calls made before its message.
class SavedError {
public:
	SavedError() : code(GetLastError()), number(errno) {}
	void restore() const {
		SetLastError(code);
		errno = number;
	}

private:
	DWORD code;
	int number;
};

} // namespace Velk
