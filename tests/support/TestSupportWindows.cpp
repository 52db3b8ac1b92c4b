// Windows side of the test helpers. The outside tools are host programs: under wine a Windows process can start
// them but can't hand them its standard handles or read their exit status, so a host shell runs each one with
// its input, output and status in files of a temporary folder on the host's root drive.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace VelkTest {

namespace {

std::wstring to_wide(const std::string &text) {
	int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
	std::wstring ret(size > 0 ? size - 1 : 0, L'\0');
	if(size > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &ret[0], size);
	return ret;
}

// removes a folder with everything in it; links inside are removed themselves, never followed
void remove_tree(const std::wstring &path) {
	WIN32_FIND_DATAW entry;
	HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &entry);
	if(find != INVALID_HANDLE_VALUE) {
		do {
			std::wstring name = entry.cFileName;
			if(name == L"." || name == L"..") continue;
			std::wstring child = path + L"\\" + name;
			if(entry.dwFileAttributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(child.c_str(), entry.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
			if((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) remove_tree(child);
			else if(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(child.c_str());
			else DeleteFileW(child.c_str());
		} while(FindNextFileW(find, &entry));
		FindClose(find);
	}
	RemoveDirectoryW(path.c_str());
}

// the host's name of a path on its root drive; other paths are left as they are
std::string host_path(const std::string &path) {
	if(path.size() >= 3 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':' && (path[2] == '/' || path[2] == '\\')) {
		std::string ret = path.substr(2);
		for(char &c : ret) {
			if(c == '\\') c = '/';
		}
		return ret;
	}
	return path;
}

// one argument for the system's command-line parser
void append_quoted(std::wstring &line, const std::wstring &argument) {
	line += L'"';
	size_t backslashes = 0;
	for(wchar_t c : argument) {
		if(c == L'\\') {
			backslashes++;
			continue;
		}
		line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
		backslashes = 0;
		line += c;
	}
	line.append(backslashes * 2, L'\\');
	line += L'"';
}

} // namespace

TempDir::TempDir() {
	static std::atomic<unsigned> counter { 0 };
	const char *base = getenv("TMPDIR");
	std::string root = std::string("Z:") + (base && *base == '/' ? base : "/tmp");
	for(unsigned attempt = 0; attempt < 100; attempt++) {
		char name[96];
		snprintf(name, sizeof(name), "/velk-test-%lu-%u-%lu", (unsigned long)GetCurrentProcessId(), counter.fetch_add(1), (unsigned long)GetTickCount());
		std::string candidate = root + name;
		if(CreateDirectoryW(to_wide(candidate).c_str(), nullptr)) {
			dir = candidate;
			return;
		}
	}
	ADD_FAILURE() << "can't create a temporary folder below " << root;
}

TempDir::~TempDir() {
	if(!dir.empty()) remove_tree(to_wide(dir));
}

// The engine finds the home folder in the user profile on Windows; HOME is set all the same for the tools.
TempHome::TempHome() {
	const char *old = getenv("HOME");
	had_home = (old != nullptr);
	if(old) old_home = old;
	_putenv_s("HOME", home.path().c_str());
}

TempHome::~TempHome() {
	_putenv_s("HOME", had_home ? old_home.c_str() : "");
}

CommandResult run(const std::vector<std::string> &argv, const std::string &input) {
	CommandResult result;
	if(argv.empty()) return result;
	TempDir io;
	if(io.path().empty() || !writeFile(io.file("in"), input)) return result;
	std::string folder = host_path(io.path());
	std::string script = "PATH=/usr/local/bin:/usr/bin:/bin; export PATH; cd \"$VELK_RUN_DIR\" 2>/dev/null; "
		"\"$@\" <'" + folder + "/in' >'" + folder + "/out' 2>'" + folder + "/err'; echo $? >'" + folder + "/status.part'; "
		"mv '" + folder + "/status.part' '" + folder + "/status'";
	std::wstring line = L"Z:\\bin\\sh";
	for(const std::string &arg : std::vector<std::string> { "-c", script, "sh" }) {
		line += L' ';
		append_quoted(line, to_wide(arg));
	}
	for(const std::string &arg : argv) {
		line += L' ';
		append_quoted(line, to_wide(host_path(arg)));
	}
	STARTUPINFOW startup;
	memset(&startup, 0, sizeof(startup));
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION process;
	memset(&process, 0, sizeof(process));
	std::vector<wchar_t> buffer(line.begin(), line.end());
	buffer.push_back(0);
	if(!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) return result;
	CloseHandle(process.hThread);
	CloseHandle(process.hProcess);
	// the host program's end shows only as its status file
	std::wstring status = to_wide(io.file("status"));
	for(unsigned waited = 0; GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES; waited++) {
		if(waited > 600 * 500) return result;
		Sleep(2);
	}
	result.out = readFile(io.file("out"));
	result.err = readFile(io.file("err"));
	result.status = atoi(readFile(io.file("status")).c_str());
	// a program the shell can't find or start exits with 126 or 127, as on POSIX
	return result;
}

bool requireTool(const char *name) {
	for(const char *folder : { "Z:/usr/local/bin/", "Z:/usr/bin/", "Z:/bin/" }) {
		std::string candidate = (name[0] == '/') ? std::string("Z:") + name : folder + std::string(name);
		if(GetFileAttributesW(to_wide(candidate).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
	}
	ADD_FAILURE() << "required tool \"" << name << "\" is missing (./test.sh installs it)";
	return false;
}

const char *python() {
	return "/usr/bin/python3";
}

} // namespace VelkTest
