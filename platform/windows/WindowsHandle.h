// Exported GPU handles kept in the 32-bit handle fields shared with POSIX, where -1 is none. Kernel handles
// have 32 significant bits, so the value round-trips.
#pragma once

#include <windows.h>

#include <cstdint>

namespace Velk {

inline int32_t from_win32_handle(HANDLE handle) {
	if(handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
	return (int32_t)(intptr_t)handle;
}

inline HANDLE to_win32_handle(int32_t handle) {
	return (handle < 0) ? nullptr : (HANDLE)(intptr_t)handle;
}

} // namespace Velk
