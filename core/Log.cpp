/*
 * Every message passes through the levelled print, which holds a spin lock, stamps the message
 * with microseconds since the first logged message and offers it to the callback. If the callback
 * does not take it and the level passes, print writes a level prefix and the stamp, in colour for
 * Warning and worse on a colour terminal. The formatting variants format into a BufferSize stack
 * buffer, so longer text is cut. The "e" variants append the text of the pending errno. An untaken
 * Fatal message ends the process.
 */
#include "core/Log.h"

#include <cstdio>
#include <cstdlib>

namespace Velk {

// The sixth, empty prefix belongs to level 5, which plain output passes to the callback.
const char* const Log::levels[6] = { "F: ", "E: ", "W: ", "M: ", "V: ", "" };
Log::Level Log::level = Log::Verbose;
std::atomic<uint32_t> Log::lock { 0 };
Log::Callback Log::callback = nullptr;
void* Log::callback_data = nullptr;
bool Log::initialized = false;
bool Log::color_term = false;
uint64_t Log::time_offset = 0;
bool Log::time_set = false;

// Spins without yielding until it turns 0 into 1; it is not reentrant, so a callback that logs
// would spin forever.
void Log::lock_acquire() {
	for(;;) {
		uint32_t expected = 0;
		if(lock.compare_exchange_weak(expected, 1)) break;
	}
}

// Clears the lock only when it is held, so an unpaired release changes nothing.
void Log::lock_release() {
	uint32_t expected = 1;
	lock.compare_exchange_strong(expected, 0);
}

// The first call fixes the offset, so the first message is stamped 0. It runs under the lock,
// which guards both statics.
uint64_t Log::get_time() {
	uint64_t now = get_clock();
	if(!time_set) {
		time_offset = now;
		time_set = true;
	}
	return now - time_offset;
}

// Examples: 3723456789 us gives "1:02:03.456: ", 1500 us gives "  1.50 ms: " and 750 us gives "
// 750 us: ".
void Log::format_time(char* buffer, uint64_t t) {
	uint32_t s = (uint32_t)(t / 1000000);
	uint32_t u = (uint32_t)(t % 1000000);
	uint32_t ms = u / 1000;
	if(s >= 3600) ::snprintf(buffer, 32, "%u:%02u:%02u.%03u: ", s / 3600, (s % 3600) / 60, s % 60, ms);
	else if(s >= 60) ::snprintf(buffer, 32, "%2u:%02u.%03u: ", s / 60, s % 60, ms);
	else if(s >= 1) ::snprintf(buffer, 32, " %2u.%03u s: ", s, ms);
	else if(u >= 1000) ::snprintf(buffer, 32, "%3u.%02u ms: ", ms, (u % 1000) / 10);
	else ::snprintf(buffer, 32, "   %3u us: ", u);
}

void Log::print(Level l, const char* text) {
	lock_acquire();
	uint64_t t = get_time();
	bool taken = (callback && callback(l, t, text, callback_data));
	// The level filter applies only after the callback, so the callback also sees messages above
	// the set level.
	if(!taken && l <= level) {
		if(!initialized) {
			color_term = is_color_term();
			initialized = true;
		}
		// Fatal and Error go to stderr; Warning and lower go to stdout.
		FILE* stream = (l < Warning) ? stderr : stdout;
		bool colored = (color_term && l <= Warning);
		if(colored) begin_color(l);
		char stamp[32];
		format_time(stamp, t);
		// levels outside the table get no prefix rather than a read past it
		::fputs(((uint32_t)l < 6) ? levels[l] : "", stream);
		::fputs(stamp, stream);
		::fputs(text, stream);
		::fflush(stream);
		if(colored) end_color();
	}
	lock_release();
	// a fatal message stops the process with a failure status, unless the callback took it
	if(l == Fatal && !taken) ::exit(1);
}

// The format is "%s%s\n", so for text that ends in a newline, as File's messages do, the error
// text lands on its own line.
void Log::print_error(Level l, const char* text, bool has_error, const char* error) {
	if(!has_error) {
		print(l, text);
		return;
	}
	char buffer[BufferSize];
	::snprintf(buffer, sizeof(buffer), "%s%s\n", text, error);
	print(l, buffer);
}

void Log::printe(Level l, const char* text) {
	char error[1024];
	// Reads errno before anything else can change it.
	bool has_error = get_error_text(error, sizeof(error));
	print_error(l, text, has_error, error);
}

// vsnprintf cuts text longer than BufferSize - 1 bytes.
void Log::vprintf(Level l, const char* format, va_list args) {
	char buffer[BufferSize];
	::vsnprintf(buffer, sizeof(buffer), format, args);
	print(l, buffer);
}

void Log::printf(Level l, const char* format, ...) {
	va_list args;
	va_start(args, format);
	vprintf(l, format, args);
	va_end(args);
}

void Log::vprintef(Level l, const char* format, va_list args) {
	// the error is read before formatting, which may touch it
	char error[1024];
	bool has_error = get_error_text(error, sizeof(error));
	char buffer[BufferSize];
	::vsnprintf(buffer, sizeof(buffer), format, args);
	print_error(l, buffer, has_error, error);
}

void Log::printef(Level l, const char* format, ...) {
	va_list args;
	va_start(args, format);
	vprintef(l, format, args);
	va_end(args);
}

void Log::print(const char* text) {
	lock_acquire();
	uint64_t t = get_time();
	// Plain output is never filtered by level; the callback sees it as level 5.
	if(!callback || !callback((Level)5, t, text, callback_data)) {
		::fputs(text, stdout);
		::fflush(stdout);
	}
	lock_release();
}

void Log::vprintf(const char* format, va_list args) {
	char buffer[BufferSize];
	::vsnprintf(buffer, sizeof(buffer), format, args);
	print(buffer);
}

void Log::printf(const char* format, ...) {
	va_list args;
	va_start(args, format);
	vprintf(format, args);
	va_end(args);
}

} // namespace Velk
