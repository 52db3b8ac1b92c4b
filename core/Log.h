#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#if defined(__GNUC__) || defined(__clang__)
	#define VELK_LOG_FORMAT(F, A) __attribute__((format(printf, F, A)))
#else
	#define VELK_LOG_FORMAT(F, A)
#endif

namespace Velk {

/// The single console channel: levelled, time-stamped lines on standard output and error.
class Log {
public:
	enum Level : int32_t {
		Fatal = 0,
		Error,
		Warning,
		Message,
		Verbose,
	};

	/// Sees every message first (level 5 for plain output); returning true takes the message over.
	using Callback = bool (*)(Level level, uint64_t time, const char* text, void* data);

	static void print(Level level, const char* text);
	static void printe(Level level, const char* text);
	static void printf(Level level, const char* format, ...) VELK_LOG_FORMAT(2, 3);
	static void vprintf(Level level, const char* format, va_list args);
	static void printef(Level level, const char* format, ...) VELK_LOG_FORMAT(2, 3);
	static void vprintef(Level level, const char* format, va_list args);

	/// Plain output without level, prefix, time stamp or colour.
	static void print(const char* text);
	static void printf(const char* format, ...) VELK_LOG_FORMAT(1, 2);
	static void vprintf(const char* format, va_list args);

	static void setLevel(Level l) { level = l; }
	static Level getLevel() { return level; }

	static void setCallback(Callback func, void* data) {
		callback = func;
		callback_data = data;
	}
	static Callback getCallback() { return callback; }
	static void* getCallbackData() { return callback_data; }

	static const char* const levels[6];
	static Level level;
	static std::atomic<uint32_t> lock;
	static Callback callback;
	static void* callback_data;
	static bool initialized;
	static bool color_term;
	static uint64_t time_offset;
	static bool time_set;

	static constexpr uint32_t BufferSize = 32768;

	/// Microseconds since the first call.
	static uint64_t get_time();
	/// Writes the stamp of t microseconds into buffer (at least 32 bytes).
	static void format_time(char* buffer, uint64_t t);

	// platform layer
	static uint64_t get_clock();
	static bool is_color_term();
	static void begin_color(Level level);
	static void end_color();
	/// Fills buffer with the text of the pending system error; false when there is none.
	static bool get_error_text(char* buffer, uint32_t size);

private:
	static void lock_acquire();
	static void lock_release();
	static void print_error(Level level, const char* text, bool has_error, const char* error);
};

} // namespace Velk
