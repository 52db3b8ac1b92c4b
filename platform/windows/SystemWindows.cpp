#include "core/System.h"

#include <windows.h>

#include <cstring>

#include "platform/windows/WindowsCommand.h"

namespace Velk {

// Starts the command line and leaves it running; a line that doesn't fit the system's buffer is refused, not cut.
bool System::exec(const char* command) {
	if(command == nullptr) return false;
	enum : int { CommandSize = 4096 };
	wchar_t* line = new wchar_t[CommandSize]();
	bool ret = false;
	if(MultiByteToWideChar(CP_UTF8, 0, command, -1, line, CommandSize - 1) > 0) {
		STARTUPINFOW startup;
		memset(&startup, 0, sizeof(startup));
		startup.cb = sizeof(startup);
		PROCESS_INFORMATION process;
		memset(&process, 0, sizeof(process));
		if(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
			CloseHandle(process.hProcess);
			CloseHandle(process.hThread);
			ret = true;
		}
	}
	delete[] line;
	return ret;
}

// The target stays one argument of the opener, whatever blanks or quotes it holds.
bool System::open(const char* target) {
	if(target == nullptr) return false;
	char buffer[4080];
	size_t length = strnlen(target, sizeof(buffer) - 1);
	memcpy(buffer, target, length);
	buffer[length] = '\0';
	String command("explorer.exe ");
	append_argument(command, buffer);
	return exec(command.get());
}

} // namespace Velk
