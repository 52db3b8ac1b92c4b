// Helpers of the Windows platform tests: wide names and Windows-side files of a temporary folder.
#pragma once

#include <windows.h>

#include <string>

namespace PlatformTest {

inline std::wstring wide(const std::string &text) {
	int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
	std::wstring ret(size > 0 ? size - 1 : 0, L'\0');
	if(size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &ret[0], size);
	return ret;
}

inline std::string utf8(const std::wstring &text) {
	int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
	std::string ret(size > 0 ? size - 1 : 0, '\0');
	if(size > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &ret[0], size, nullptr, nullptr);
	return ret;
}

// the system's English text for an error code, without its line break
inline std::string system_text(DWORD code) {
	char *text = nullptr;
	DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
		nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), (LPSTR)&text, 0, nullptr);
	std::string ret(text ? text : "", length);
	if(text) LocalFree(text);
	while(!ret.empty() && (ret.back() == '\n' || ret.back() == '\r' || ret.back() == ' ')) ret.pop_back();
	return ret;
}

// Writes bytes through the system, so that the engine's reading is checked against an independent writer.
inline bool write_native(const std::string &path, const std::string &data) {
	HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	if(file == INVALID_HANDLE_VALUE) return false;
	DWORD written = 0;
	bool ok = WriteFile(file, data.data(), (DWORD)data.size(), &written, nullptr) && written == data.size();
	return CloseHandle(file) && ok;
}

inline bool exists_native(const std::string &path) {
	return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace PlatformTest
