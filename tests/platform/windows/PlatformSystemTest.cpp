// Threads, clock, time zone, console log and processes of the Windows build.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "PlatformTestUtil.h"
#include "core/Async.h"
#include "core/Date.h"
#include "core/Log.h"
#include "core/System.h"
#include "core/Thread.h"
#include "core/Time.h"
#include "platform/windows/WindowsClock.h"
#include "platform/windows/WindowsCommand.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace PlatformTest;

namespace {

// Sleeps on its signal once, then counts the wake-up.
class Sleeper : public Thread {
public:
	std::atomic<int> woken { 0 };
	std::atomic<bool> returned { false };
	std::atomic<uint32_t> id { 0 };

protected:
	bool process() override {
		id.store(getThreadID());
		// the signal of the test arrives before this wait
		Sleep(100);
		if(wait()) woken.fetch_add(1);
		// the finished flag must not be set before this returns
		Sleep(50);
		returned.store(true);
		return true;
	}
};

struct CountItem : public AsyncFunctionBase {
	explicit CountItem(std::atomic<unsigned> *c) : counter(c) {}
	void run() override { counter->fetch_add(1); }
	void *get() override { return nullptr; }
	std::atomic<unsigned> *counter;
};

} // namespace

TEST(PlatformThread, SignalsWaitsAndStops) {
	Sleeper thread;
	VelkTest::LogCapture log;
	// nothing runs yet: no signal, no message
	EXPECT_FALSE(thread.signal());
	EXPECT_TRUE(log.messages.empty());
	// a signal sent before the thread sleeps is kept for its wait
	ASSERT_TRUE(thread.run(0));
	EXPECT_TRUE(thread.signal());
	EXPECT_FALSE(thread.run(0));
	ASSERT_EQ(log.messages.size(), 1u);
	EXPECT_EQ(log.messages[0].second, "Thread::run(): is already running\n");
	for(int i = 0; i < 500 && thread.woken.load() == 0; i++) Sleep(10);
	EXPECT_EQ(thread.woken.load(), 1);
	EXPECT_TRUE(thread.stop(true));
	EXPECT_TRUE(thread.returned.load());
	EXPECT_TRUE(thread.isFinished());
	EXPECT_EQ(thread.woken.load(), 1);
	// the thread's identity is the system's thread id, apart from the caller's
	EXPECT_NE(thread.id.load(), 0u);
	EXPECT_NE(thread.id.load(), Thread::getThreadID());
	EXPECT_EQ(Thread::getThreadID(), (uint32_t)GetCurrentThreadId());
	// a stopped thread runs again; stopping it wakes it
	ASSERT_TRUE(thread.run(0));
	EXPECT_TRUE(thread.stop(true));
	EXPECT_TRUE(thread.isFinished());
	EXPECT_EQ(thread.woken.load(), 1);
}

TEST(PlatformThread, TaskPoolRunsOnEvents) {
	SYSTEM_INFO info;
	GetSystemInfo(&info);
	EXPECT_EQ(Async::getNumCores(), (unsigned)info.dwNumberOfProcessors);
	Async pool;
	ASSERT_TRUE(pool.init(3, 0));
	std::atomic<unsigned> counter { 0 };
	for(unsigned round = 0; round < 20; round++) {
		Async::Task task = pool.create(~0ull);
		for(unsigned i = 0; i < 50; i++) task->run(new CountItem(&counter));
		ASSERT_TRUE(task->wait());
		// a count already reached returns at once
		EXPECT_TRUE(task->wait(10));
	}
	EXPECT_EQ(counter.load(), 1000u);
	EXPECT_TRUE(pool.shutdown());
}

// The counter converts without forming ticks times a million, which leaves 64 bits after weeks of uptime.
TEST(PlatformClock, CounterConversionDoesNotOverflow) {
	const struct {
		uint64_t ticks;
		uint64_t frequency;
	} cases[] = {
		{ 0, 10000000 }, { 9999999, 10000000 }, { 10000000ull * 86400 * 30, 10000000 }, { 10000000ull * 86400 * 365 * 40 + 12345, 10000000 },
		{ 0xffffffffffffffffull, 10000000 }, { 123456789012345ull, 3579545 }, { 0xfffffffffffffffeull, 3 }, { 1, 1 },
	};
	for(const auto &c : cases) {
		unsigned __int128 exact = (unsigned __int128)c.ticks * 1000000u / c.frequency;
		EXPECT_EQ(counter_to_microseconds(c.ticks, c.frequency), (uint64_t)exact) << c.ticks << " / " << c.frequency;
	}
}

TEST(PlatformClock, CurrentSleepAndZone) {
	auto wall = [] { return (uint64_t)std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count(); };
	uint64_t before = wall();
	uint64_t t0 = Time::current();
	EXPECT_LT(t0 > before ? t0 - before : before - t0, 1000000u);
	Time::sleep(100000);
	uint64_t t1 = Time::current();
	EXPECT_GE(t1 - t0, 100000u);
	EXPECT_LT(t1 - t0, 1000000u);
	// under a millisecond gives up the time slice only; more sleeps whole milliseconds. On a busy machine giving up
	// the slice takes a while too, so the short sleeps are measured against as many bare yields.
	auto start = std::chrono::steady_clock::now();
	for(int i = 0; i < 100; i++) Sleep(0);
	auto yields = std::chrono::steady_clock::now() - start;
	start = std::chrono::steady_clock::now();
	for(int i = 0; i < 100; i++) Time::sleep(999);
	auto short_sleep = std::chrono::steady_clock::now() - start;
	EXPECT_LT(std::chrono::duration_cast<std::chrono::microseconds>(short_sleep).count(),
		2 * std::chrono::duration_cast<std::chrono::microseconds>(yields).count() + 50000);
	start = std::chrono::steady_clock::now();
	Time::sleep(1500);
	EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count(), 1000);

	// the offset east of UTC now, daylight saving included
	TIME_ZONE_INFORMATION zone;
	DWORD mode = GetTimeZoneInformation(&zone);
	int32_t bias = zone.Bias + (mode == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : mode == TIME_ZONE_ID_STANDARD ? zone.StandardBias : 0);
	EXPECT_EQ(Date::getTimeZone(true), -bias * 60);
}

// Colours are text attributes of a console on standard output, kept on its background and put back after the line.
// Run by PlatformLog.ConsoleColours in a process with a console of its own.
TEST(DISABLED_PlatformConsole, Colours) {
	HANDLE old_output = GetStdHandle(STD_OUTPUT_HANDLE);
	HANDLE console = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
	ASSERT_NE(console, INVALID_HANDLE_VALUE);
	const WORD blue = BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
	ASSERT_TRUE(SetConsoleTextAttribute(console, blue));
	SetStdHandle(STD_OUTPUT_HANDLE, console);
	auto attributes = [&] {
		CONSOLE_SCREEN_BUFFER_INFO info;
		GetConsoleScreenBufferInfo(console, &info);
		return info.wAttributes;
	};
	EXPECT_TRUE(Log::is_color_term());
	const struct {
		Log::Level level;
		WORD foreground;
	} cases[] = { { Log::Warning, 14 }, { Log::Error, 12 }, { Log::Fatal, 13 } };
	for(const auto &c : cases) {
		Log::begin_color(c.level);
		EXPECT_EQ(attributes(), (WORD)(BACKGROUND_BLUE | c.foreground)) << c.level;
		Log::end_color();
		EXPECT_EQ(attributes(), blue) << c.level;
	}

	// redirected to a file: no colours
	VelkTest::TempDir dir;
	HANDLE file = CreateFileW(wide(dir.file("out.txt")).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(file, INVALID_HANDLE_VALUE);
	SetStdHandle(STD_OUTPUT_HANDLE, file);
	EXPECT_FALSE(Log::is_color_term());
	Log::begin_color(Log::Error);
	Log::end_color();
	EXPECT_EQ(attributes(), blue);
	SetStdHandle(STD_OUTPUT_HANDLE, old_output);
	Log::is_color_term();
	CloseHandle(file);
	CloseHandle(console);
}

// Runs this program again with the given test, in a console of its own when asked; true when it passed.
static bool run_child(const char *test, DWORD flags) {
	wchar_t self[MAX_PATH];
	if(GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) return false;
	std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + wide(test);
	STARTUPINFOW startup = {};
	startup.cb = sizeof(startup);
	PROCESS_INFORMATION process = {};
	if(!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &process)) return false;
	WaitForSingleObject(process.hProcess, INFINITE);
	DWORD code = 1;
	GetExitCodeProcess(process.hProcess, &code);
	CloseHandle(process.hThread);
	CloseHandle(process.hProcess);
	return code == 0;
}

TEST(PlatformLog, ConsoleColours) {
	EXPECT_TRUE(run_child("DISABLED_PlatformConsole.Colours", CREATE_NEW_CONSOLE));
}

TEST(PlatformLog, SystemErrorTexts) {
	VelkTest::LogCapture log;
	SetLastError(ERROR_PATH_NOT_FOUND);
	Log::printe(Log::Error, "first\n");
	SetLastError(0);
	errno = ENOENT;
	Log::printe(Log::Error, "second\n");
	SetLastError(0);
	errno = 0;
	Log::printe(Log::Error, "third\n");
	ASSERT_EQ(log.messages.size(), 3u);
	EXPECT_EQ(log.messages[0].second, "first\n" + system_text(ERROR_PATH_NOT_FOUND) + "\n");
	EXPECT_EQ(log.messages[1].second, std::string("second\n") + strerror(ENOENT) + "\n");
	EXPECT_EQ(log.messages[2].second, "third\n");
}

// A target stays one argument of the opener, however it is quoted: the system's own parser reads it back.
TEST(PlatformProcess, ArgumentsAreQuoted) {
	static const char *const targets[] = {
		"plain", "with blank", "", "quote\"inside", "\"", "trailing\\", "C:\\dir with blank\\", "a\\\\\"b", "\\\\server\\share\\",
		"x\" \"--injected", "tab\there", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80",
	};
	for(const char *target : targets) {
		String line("explorer.exe ");
		append_argument(line, target);
		int count = 0;
		LPWSTR *args = CommandLineToArgvW(wide(line.get()).c_str(), &count);
		ASSERT_NE(args, nullptr);
		EXPECT_EQ(count, 2) << line.get();
		if(count == 2) {
			EXPECT_EQ(utf8(args[1]), target) << line.get();
		}
		LocalFree(args);
	}
}

TEST(DISABLED_PlatformChild, RunsAWhile) {
	Sleep(3000);
}

// A started program runs on by itself: exec returns at once.
TEST(PlatformProcess, ExecDoesNotWait) {
	wchar_t self[MAX_PATH];
	ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
	std::string command = "\"" + utf8(self) + "\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_PlatformChild.RunsAWhile";
	auto start = std::chrono::steady_clock::now();
	EXPECT_TRUE(System::exec(command.c_str()));
	EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count(), 2000);
	EXPECT_FALSE(System::exec("velk-no-such-program.exe"));
	// a command line longer than the system's buffer is refused, not cut
	EXPECT_FALSE(System::exec(("cmd.exe /c rem " + std::string(5000, 'x')).c_str()));
}
