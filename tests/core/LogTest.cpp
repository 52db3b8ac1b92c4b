// Log: every printing case runs in a forked child whose standard output and error go to files,
// so the terminal test, the clock and the exit of a fatal message are seen as a user sees them.
#include "core/Log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace Velk;

namespace {

// Each child's outcome is collected by runChild in the parent: out and err hold the child's
// standard output and error, read back in full.
struct ChildResult {
	int status = -1;  // exit code, -1 when killed
	std::string out, err;
	std::string side; // what the callback recorded
};

FILE *side = nullptr;

// The parent shares the file offset with the child, which leaves it at the end after writing, so
// it must rewind. The file is closed afterwards, so each file can be read only once.
std::string readAll(FILE *file) {
	std::string data;
	rewind(file);
	char buffer[4096];
	size_t n;
	while((n = fread(buffer, 1, sizeof(buffer), file)) > 0) data.append(buffer, n);
	fclose(file);
	return data;
}

// Runs body in a child with a fresh log state and TERM set to term (unset for null).
ChildResult runChild(const char *term, const std::function<void()> &body) {
	// Flushing before the fork empties the parent's stdio buffers, so the child's own flushes
	// cannot copy pending parent output into the captured files.
	fflush(stdout);
	fflush(stderr);
	FILE *out = tmpfile(), *err = tmpfile(), *rec = tmpfile();
	ChildResult result;
	// On failure the result keeps status -1 and empty texts, and no child is started.
	if(!out || !err || !rec) {
		ADD_FAILURE() << "can't create temporary files";
		return result;
	}
	pid_t pid = fork();
	if(pid == 0) {
		// Descriptors 1 and 2 are pointed at the temporary files, so both direct writes and stdio
		// output from Log land there.
		dup2(fileno(out), 1);
		dup2(fileno(err), 2);
		// The global is set only in the child. The temporary file was opened before the fork, so
		// the parent can read what the child wrote to it.
		side = rec;
		if(term) setenv("TERM", term, 1);
		else unsetenv("TERM");
		// The fork copies whatever Log state earlier tests left in the parent. These resets give
		// every body the same start: flags cleared, the Verbose filter, and no callback.
		Log::initialized = false;
		Log::time_set = false;
		Log::setLevel(Log::Verbose);
		Log::setCallback(nullptr, nullptr);
		body();
		fflush(stdout);
		fflush(stderr);
		fflush(side);
		// _exit skips the inherited atexit handlers and the gtest teardown, and it does not flush
		// stdio, which is why the flushes above are needed.
		_exit(0);
	}
	int status = 0;
	// A child ended by a signal is not WIFEXITED, so its status stays -1.
	if(pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "can't run the child";
	else if(WIFEXITED(status)) result.status = WEXITSTATUS(status);
	result.out = readAll(out);
	result.err = readAll(err);
	result.side = readAll(rec);
	return result;
}

// Replaces every time stamp with "<t>".
std::string stamps(const std::string &text) {
	// The alternatives match the stamp forms tested in TimeStampFormats: hours, minutes, seconds,
	// milliseconds and microseconds. The trailing ": " is removed too, so "M:      0 us: first"
	// becomes "M: <t>first".
	static const std::regex stamp("(\\d+:\\d\\d:\\d\\d\\.\\d{3}|[ \\d]\\d:\\d\\d\\.\\d{3}| [ \\d]\\d\\.\\d{3} s|[ \\d]{3}\\.\\d\\d ms|   [ \\d]{3} us): ");
	return std::regex_replace(text, stamp, "<t>");
}

// Each message is recorded as "level:text|". The return value follows data: passing (void *)1
// makes the callback take the message, while nullptr lets it through to the normal output.
bool recordAll(Log::Level level, uint64_t time, const char *text, void *data) {
	fprintf(side, "%d:%s|", (int)level, text);
	return data != nullptr;
}

const char *const esc_yellow = "\033[01;33m", *const esc_red = "\033[01;31m", *const esc_magenta = "\033[01;35m";
const char *const esc_reset = "\033[m";

} // namespace

// 754321000 us is 754.321 s, or 12 min 34.321 s, giving "12:34.321: ". The case 999999 gives
// "999.99 ms", so the digits are cut, not rounded up to 1000.
TEST(LogTest, TimeStampFormats) {
	struct Case { uint64_t t; const char *text; };
	const Case cases[] = {
		{ 0, "     0 us: " },
		{ 7, "     7 us: " },
		{ 999, "   999 us: " },
		{ 1000, "  1.00 ms: " },
		{ 1234, "  1.23 ms: " },
		{ 999999, "999.99 ms: " },
		{ 1000000, "  1.000 s: " },
		{ 2500000, "  2.500 s: " },
		{ 59999999, " 59.999 s: " },
		{ 60000000, " 1:00.000: " },
		{ 754321000, "12:34.321: " },
		{ 3599999999, "59:59.999: " },
		{ 3600000000, "1:00:00.000: " },
		{ 360000000000ull + 61001000, "100:01:01.001: " },
	};
	for(const Case &c : cases) {
		char buffer[32];
		// The longest expected stamp, "100:01:01.001: ", is 15 characters plus the terminator,
		// which fits in 32.
		Log::format_time(buffer, c.t);
		EXPECT_STREQ(buffer, c.text) << c.t;
	}
}

TEST(LogTest, FirstMessageAndStreams) {
	ChildResult r = runChild(nullptr, [] {
		Log::print(Log::Message, "first\n");
		Log::print(Log::Verbose, "verbose\n");
		Log::printf(Log::Warning, "warn %d\n", 42);
		Log::printf(Log::Error, "error %s\n", "text");
	});
	EXPECT_EQ(r.status, 0);
	// the first message is stamped 0 microseconds
	EXPECT_EQ(r.out.substr(0, 20), "M:      0 us: first\n");
	EXPECT_EQ(stamps(r.out), "M: <t>first\nV: <t>verbose\nW: <t>warn 42\n");
	EXPECT_EQ(stamps(r.err), "E: <t>error text\n");
}

TEST(LogTest, SecondsStampWithoutColour) {
	ChildResult r = runChild(nullptr, [] {
		// Moving the offset 2.5 s into the past and marking it set makes the first message show
		// about 2.5 s. Without TERM, stdout gets no reset sequence.
		Log::time_offset = Log::get_clock() - 2500000;
		Log::time_set = true;
		Log::print(Log::Error, "late\n");
	});
	EXPECT_TRUE(std::regex_match(r.err, std::regex("E:   2\\.5\\d\\d s: late\n"))) << r.err;
	EXPECT_EQ(r.out, "");
}

TEST(LogTest, ColoursFollowTerm) {
	struct Case { const char *term; Log::Level level; std::string out, err; };
	const std::string y = esc_yellow, red = esc_red, reset = esc_reset;
	// In colour, a warning is wrapped in yellow and a reset on stdout. An error writes a reset to
	// stdout and then red text to stderr. TERM "dumb" or unset gives plain text, while an empty
	// TERM still gives colour.
	const Case cases[] = {
		{ "xterm", Log::Warning, y + "W: <t>x\n" + reset, "" },
		{ "xterm", Log::Error, reset, red + "E: <t>x\n" },
		{ "xterm", Log::Message, "M: <t>x\n", "" },
		{ "xterm", Log::Verbose, "V: <t>x\n", "" },
		{ "dumb", Log::Warning, "W: <t>x\n", "" },
		{ "dumb", Log::Error, "", "E: <t>x\n" },
		{ nullptr, Log::Warning, "W: <t>x\n", "" },
		{ "", Log::Error, reset, red + "E: <t>x\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "TERM " << (c.term ? c.term : "unset") << " level " << c.level);
		Log::Level level = c.level;
		ChildResult r = runChild(c.term, [level] { Log::print(level, "x\n"); });
		EXPECT_EQ(r.status, 0);
		EXPECT_EQ(stamps(r.out), c.out);
		EXPECT_EQ(stamps(r.err), c.err);
	}
}

// A fatal message is a failure: the process ends with a non-zero status, and the lock is free at exit.
TEST(LogTest, FatalExitsWithFailure) {
	ChildResult r = runChild("xterm", [] {
		// This handler runs during the exit that the fatal message causes. Exit code 3 would mean
		// the lock was still held, and printing afterwards shows that Log still works at that
		// point.
		atexit([] {
			if(Log::lock.load() != 0) _exit(3);
			Log::print("at exit\n");
		});
		Log::printf(Log::Fatal, "can't go on: %d\n", 7);
		// This line must never be reached: out holds only the reset and the handler's text.
		Log::print("went on\n");
	});
	EXPECT_EQ(r.status, 1);
	EXPECT_EQ(stamps(r.err), std::string(esc_magenta) + "F: <t>can't go on: 7\n");
	EXPECT_EQ(r.out, std::string(esc_reset) + "at exit\n");

	// a callback that takes the fatal message keeps the process running
	r = runChild(nullptr, [] {
		// Non-null data makes recordAll return true, so the fatal message is taken and the process
		// continues. The recorded level of Fatal is 0.
		Log::setCallback(recordAll, (void *)1);
		Log::print(Log::Fatal, "taken\n");
		Log::setCallback(nullptr, nullptr);
		Log::print("went on\n");
	});
	EXPECT_EQ(r.status, 0);
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(r.out, "went on\n");
	EXPECT_EQ(r.side, "0:taken\n|");
}

TEST(LogTest, FilterAndCallback) {
	// the callback sees every message, also those the filter drops; plain output arrives as level 5
	ChildResult r = runChild(nullptr, [] {
		// The expected side text gives the level numbers: Fatal 0, Error 1, Warning 2, Message 3,
		// Verbose 4 and plain 5. The filter at Warning lets only levels 0 to 2 through to the
		// output, but the callback still sees all of them.
		Log::setLevel(Log::Warning);
		Log::setCallback(recordAll, nullptr);
		Log::print(Log::Verbose, "dropped\n");
		Log::print(Log::Message, "dropped too\n");
		Log::print(Log::Warning, "kept\n");
		Log::printf("plain %s\n", "text");
		// glibc prints a null %p as "(nil)", which the expected text relies on.
		fprintf(side, "level %d cb %d data %p", (int)Log::getLevel(), Log::getCallback() == recordAll, Log::getCallbackData());
	});
	EXPECT_EQ(stamps(r.out), "W: <t>kept\nplain text\n");
	EXPECT_EQ(r.side, "4:dropped\n|3:dropped too\n|2:kept\n|5:plain text\n|level 2 cb 1 data (nil)");

	// a callback returning true takes every message, plain ones included
	r = runChild(nullptr, [] {
		Log::setCallback(recordAll, (void *)1);
		Log::print(Log::Error, "a\n");
		Log::print("b\n");
	});
	EXPECT_EQ(r.out + r.err, "");
	EXPECT_EQ(r.side, "1:a\n|5:b\n|");

	// the plain output ignores the filter, even at its lowest
	r = runChild(nullptr, [] {
		// Fatal is the strictest filter, so even Error is hidden, while plain output still prints.
		Log::setLevel(Log::Fatal);
		Log::print(Log::Error, "hidden\n");
		Log::print("bare\n");
		Log::printf("%u-%s\n", 5u, "x");
	});
	EXPECT_EQ(r.out, "bare\n5-x\n");
	EXPECT_EQ(r.err, "");
}

TEST(LogTest, CallbackTimeIsSinceFirstUse) {
	ChildResult r = runChild(nullptr, [] {
		// A lambda without captures converts to a function pointer. Returning true keeps
		// everything off the output. The time is in microseconds since first use: 0 first, then at
		// least the 20000 slept, with 5 s as a generous upper bound.
		Log::setCallback([](Log::Level, uint64_t time, const char *, void *) {
			fprintf(side, "%llu ", (unsigned long long)time);
			return true;
		}, nullptr);
		Log::print("start");
		usleep(20000);
		Log::print(Log::Message, "later");
	});
	unsigned long long first = 1, second = 0;
	ASSERT_EQ(sscanf(r.side.c_str(), "%llu %llu", &first, &second), 2) << r.side;
	EXPECT_EQ(first, 0u);
	EXPECT_GE(second, 20000u);
	EXPECT_LT(second, 5000000u);
}

TEST(LogTest, ErrorText) {
	const std::string noent = strerror(ENOENT);
	ChildResult r = runChild(nullptr, [] {
		errno = 0;
		// With errno at 0, no error line is added. With ENOENT, the strerror text follows on its
		// own line.
		Log::printe(Log::Error, "no error\n");
		Log::printef(Log::Warning, "no error %d\n", 2);
		errno = ENOENT;
		Log::printe(Log::Error, "can't open\n");
		Log::printef(Log::Warning, "can't open \"%s\"\n", "a.txt");
		// the error number is read, not reset
		fprintf(side, "%d", errno);
	});
	EXPECT_EQ(stamps(r.err), "E: <t>no error\nE: <t>can't open\n" + noent + "\n");
	EXPECT_EQ(stamps(r.out), "W: <t>no error 2\nW: <t>can't open \"a.txt\"\n" + noent + "\n");
	EXPECT_EQ(r.side, std::to_string(ENOENT));
}

TEST(LogTest, LongMessagesAreCut) {
	ChildResult r = runChild(nullptr, [] {
		std::string text(40000, 'a');
		// The 40000 characters are cut to 32767, both for a stamped message and for plain output.
		// The prefix does not count toward the cut.
		Log::printf(Log::Message, "%s", text.c_str());
		Log::print("\n");
		Log::printf("%s", text.c_str());
	});
	std::string cut(32767, 'a');
	EXPECT_EQ(stamps(r.out), "M: <t>" + cut + "\n" + cut);
}

// Lines printed from several threads never mix.
TEST(LogTest, LinesDoNotInterleave) {
	// Four threads write 300 lines each, alternating plain and stamped, for 1200 lines. Every line
	// is 200 copies of one letter followed by the digit of the same thread, so any mixing breaks
	// the regex or the letter-digit check.
	ChildResult r = runChild(nullptr, [] {
		std::vector<std::thread> threads;
		for(int i = 0; i < 4; i++) {
			threads.emplace_back([i] {
				std::string body(200, (char)('a' + i));
				for(int j = 0; j < 300; j++) {
					if(j & 1) Log::printf("%s%d\n", body.c_str(), i);
					else Log::printf(Log::Message, "%s%d\n", body.c_str(), i);
				}
			});
		}
		for(std::thread &t : threads) t.join();
	});
	std::string out = stamps(r.out);
	size_t lines = 0, pos = 0;
	std::regex line("(M: <t>)?([a-d])\\2{199}[0-3]");
	while(pos < out.size()) {
		size_t end = out.find('\n', pos);
		ASSERT_NE(end, std::string::npos);
		std::string text = out.substr(pos, end - pos);
		ASSERT_TRUE(std::regex_match(text, line)) << text.substr(0, 80);
		ASSERT_EQ(text.back() - '0', text[text.size() - 2] - 'a');
		lines++;
		pos = end + 1;
	}
	EXPECT_EQ(lines, 1200u);
}
