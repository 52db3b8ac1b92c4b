// Windows threads: each wake-up signal is an auto-reset event, which stays set until one wait takes it.
#include "core/Thread.h"

#include <windows.h>
#include <process.h>

#include "core/Log.h"

namespace Velk {

// Holds the _beginthreadex handle, the event that signal() sets and wait() takes, and the started
// thread's system ID.
class Thread::ThreadImpl {
public:
	HANDLE thread = nullptr;
	HANDLE event = nullptr;
	unsigned id = 0;
};

namespace {

// Gives Thread::entry the __stdcall signature that _beginthreadex expects.
unsigned __stdcall thread_start(void* data) {
	Thread::entry(data);
	return 0;
}

} // namespace

Thread::Thread() : impl(new ThreadImpl()) {
	// An auto-reset event that starts unset, so one SetEvent releases one wait.
	impl->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

Thread::~Thread() {
	// A thread still running is woken and then ended by force before its handles are closed.
	if(running.load()) {
		signal();
		terminate();
	}
	if(impl->thread != nullptr) CloseHandle(impl->thread);
	if(impl->event != nullptr) CloseHandle(impl->event);
	delete impl;
}

uint32_t Thread::getThreadID() { return (uint32_t)GetCurrentThreadId(); }

void* Thread::entry(void* data) {
	Thread* thread = static_cast<Thread*>(data);
	thread->process();
	// running is cleared before finished is set, so whoever sees finished also sees running false;
	// _endthreadex ends the thread, so the return is never reached.
	thread->running.store(false);
	thread->finished.store(true);
	_endthreadex(0);
	return nullptr;
}

bool Thread::run(unsigned stack_size) {
	if(running.load()) {
		Log::print(Log::Error, "Thread::run(): is already running\n");
		return false;
	}
	// running is set before the thread starts, so a wait() at the start of process() doesn't
	// return false at once.
	running.store(true);
	finished.store(false);
	if(impl->thread != nullptr) CloseHandle(impl->thread);
	impl->thread = nullptr;
	impl->id = 0;
	// a signal left from an earlier run is not one for this thread
	if(impl->event != nullptr) ResetEvent(impl->event);
	// errno and the last error are cleared so Log::printe reports what _beginthreadex left.
	_set_errno(0);
	SetLastError(0);
	uintptr_t handle = _beginthreadex(nullptr, stack_size, &thread_start, this, 0, &impl->id);
	if(handle == 0) {
		Log::printe(Log::Error, "Thread::run(): can't create thread\n");
		return false;
	}
	impl->thread = (HANDLE)handle;
	return true;
}

bool Thread::stop(bool wait) {
	if(!running.load()) return false;
	running.store(false);
	waiting.store(false);
	// Setting the event wakes a thread blocked in wait().
	if(!SetEvent(impl->event)) {
		Log::printe(Log::Error, "Thread::stop(): can't set event\n");
		return false;
	}
	// the thread itself can't wait for its own end
	if(impl->id != GetCurrentThreadId() && WaitForSingleObject(impl->thread, INFINITE) != WAIT_OBJECT_0) {
		Log::printe(Log::Error, "Thread::stop(): can't wait thread\n");
		return false;
	}
	if(wait) {
		while(!finished.load()) SwitchToThread();
	}
	return true;
}

bool Thread::terminate() {
	if(!running.load()) return true;
	running.store(false);
	waiting.store(false);
	if(!TerminateThread(impl->thread, 0)) {
		Log::printe(Log::Error, "Thread::terminate(): can't terminate thread\n");
		return false;
	}
	// the handle is signalled once the thread is gone
	WaitForSingleObject(impl->thread, INFINITE);
	// The handle is closed and nulled so run() and the destructor don't close it again.
	CloseHandle(impl->thread);
	finished.store(true);
	impl->thread = nullptr;
	impl->id = 0;
	return true;
}

bool Thread::signal() {
	if(!running.load()) return false;
	// The event stays set until one wait() takes it, so a signal sent before the wait isn't lost.
	if(!SetEvent(impl->event)) {
		Log::printe(Log::Error, "Thread::signal(): can't set event\n");
		return false;
	}
	return true;
}

bool Thread::wait() {
	if(!running.load()) return false;
	// waiting stays true while blocked; after a failed wait it is left true.
	waiting.store(true);
	if(WaitForSingleObject(impl->event, INFINITE) != WAIT_OBJECT_0) {
		Log::printe(Log::Error, "Thread::wait(): can't wait signal\n");
		return false;
	}
	waiting.store(false);
	return true;
}

} // namespace Velk
