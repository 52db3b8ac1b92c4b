// Console side of the log: text attributes when standard output is a console, and the system's error texts.
#include "core/Log.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/windows/WindowsClock.h"

namespace Velk {

namespace {

HANDLE console = nullptr;
WORD saved_attributes = 0;

void set_color(WORD foreground) {
	SetConsoleTextAttribute(console, (WORD)((saved_attributes & 0xf0) | foreground));
}

} // namespace

uint64_t Log::get_clock() {
	static const uint64_t frequency = get_counter_frequency();
	return counter_to_microseconds(get_counter(), frequency);
}

// Colours need a console on standard output; a redirected output gets plain lines.
bool Log::is_color_term() {
	HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
	CONSOLE_SCREEN_BUFFER_INFO info;
	if(handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) {
		console = nullptr;
		return false;
	}
	console = handle;
	saved_attributes = info.wAttributes;
	return true;
}

void Log::begin_color(Level l) {
	if(console == nullptr) return;
	if(l == Warning) set_color(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY);
	else if(l == Error) set_color(FOREGROUND_RED | FOREGROUND_INTENSITY);
	else if(l == Fatal) set_color(FOREGROUND_RED | FOREGROUND_BLUE | FOREGROUND_INTENSITY);
}

void Log::end_color() {
	if(console == nullptr) return;
	fflush(stdout);
	fflush(stderr);
	SetConsoleTextAttribute(console, saved_attributes);
}

// The system's text for the last error, else the C library's text for errno; the line break the system
// ends its text with is dropped, the caller ends the line.
bool Log::get_error_text(char* buffer, uint32_t size) {
	DWORD code = GetLastError();
	int number = errno;
	if(code != 0) {
		char* text = nullptr;
		DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
			nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), (LPSTR)&text, 0, nullptr);
		if(length != 0 && text != nullptr) {
			while(length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ')) length--;
			text[length] = 0;
			::snprintf(buffer, size, "%s", text);
			LocalFree(text);
			SetLastError(code);
			return true;
		}
		if(text != nullptr) LocalFree(text);
		SetLastError(code);
	}
	if(number != 0) {
		::snprintf(buffer, size, "%s", strerror(number));
		return true;
	}
	return false;
}

} // namespace Velk
