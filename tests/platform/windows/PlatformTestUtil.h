// Helpers of the Windows platform tests: wide names and Windows-side files of a temporary folder.
#pragma once

#include <windows.h>
#include <sddl.h>

#include <string>
#include <vector>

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

// A symbolic link where the system makes one: a link that can't be made (no right to, or wine, which answers
// without making it) leaves nothing, and the caller reports its rows as skipped.
inline bool make_link(const std::string &link, std::string target) {
	for(char &c : target) {
		if(c == '/') c = '\\';
	}
	if(!CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) return false;
	DWORD attributes = GetFileAttributesW(wide(link).c_str());
	return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Gives a file or folder an access list that lets this user only read it (and list and enter a folder); the
// destructor puts the old list back.
class ReadOnlySecurity {
public:
	explicit ReadOnlySecurity(const std::string &path) : name(wide(path)) {
		DWORD size = 0;
		GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
		saved.resize(size);
		if(size == 0 || !GetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, saved.data(), size, &size)) return;
		HANDLE token = nullptr;
		if(!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
		char user[256];
		DWORD length = 0;
		wchar_t *sid = nullptr;
		bool known = GetTokenInformation(token, TokenUser, user, sizeof(user), &length) && ConvertSidToStringSidW(((TOKEN_USER*)user)->User.Sid, &sid);
		CloseHandle(token);
		if(!known) return;
		bool folder = (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
		std::wstring text = std::wstring(L"D:P(A;;") + (folder ? L"FRFX" : L"FR") + L";;;" + sid + L")";
		LocalFree(sid);
		PSECURITY_DESCRIPTOR descriptor = nullptr;
		if(!ConvertStringSecurityDescriptorToSecurityDescriptorW(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) return;
		set = SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, descriptor);
		LocalFree(descriptor);
	}
	~ReadOnlySecurity() {
		if(set) SetFileSecurityW(name.c_str(), DACL_SECURITY_INFORMATION, saved.data());
	}
	ReadOnlySecurity(const ReadOnlySecurity &) = delete;
	ReadOnlySecurity &operator=(const ReadOnlySecurity &) = delete;
	bool isSet() const { return set; }

private:
	std::wstring name;
	std::vector<unsigned char> saved;
	bool set = false;
};

} // namespace PlatformTest
