/*
 * Platform layer of Log on POSIX. It gives wall-clock microseconds and treats the terminal as
 * colour-capable when TERM is set and not "dumb". It writes ANSI colour sequences and turns errno
 * into text through either flavour of strerror_r.
 */
#include "core/Log.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/time.h>

namespace Velk {

uint64_t Log::get_clock() {
	struct timeval tv;
	gettimeofday(&tv, nullptr);
	// gettimeofday is the wall clock, so changing the system time shifts later stamps.
	return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}

bool Log::is_color_term() {
	const char* term = ::getenv("TERM");
	return (term && ::strcmp(term, "dumb") != 0);
}

void Log::begin_color(Level l) {
	// Warning colours stdout, while Error and Fatal colour stderr, matching the streams chosen in
	// print.
	if(l == Warning) ::fputs("\033[01;33m", stdout);
	else if(l == Error) ::fputs("\033[01;31m", stderr);
	else if(l == Fatal) ::fputs("\033[01;35m", stderr);
}

void Log::end_color() {
	::fputs("\033[m", stdout);
	::fflush(stdout);
}

// strerror_r comes in a GNU flavour returning the text and an XSI one returning a status
[[maybe_unused]] static const char* error_result(int result, const char* buffer) { return (result == 0) ? buffer : "Unknown error"; }
// Overload resolution picks the overload by strerror_r's return type, so the same call compiles
// with either flavour.
[[maybe_unused]] static const char* error_result(const char* result, const char*) { return result; }

bool Log::get_error_text(char* buffer, uint32_t size) {
	// Zero means no pending error; snprintf cuts the text to size.
	int code = errno;
	if(code == 0) return false;
	char text[256];
	text[0] = 0;
	const char* message = error_result(strerror_r(code, text, sizeof(text)), text);
	::snprintf(buffer, size, "%s", message);
	return true;
}

} // namespace Velk
