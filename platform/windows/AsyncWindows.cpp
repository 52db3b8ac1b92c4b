#include "core/Async.h"

#include <windows.h>

#include "core/Log.h"

namespace Velk {

// The second signal of a worker, on which one waiting caller sleeps: an auto-reset event.
class AsyncThread::AsyncThreadImpl {
public:
	HANDLE event = nullptr;
};

AsyncThread::AsyncThread(unsigned index) : thread_index(index), async_impl(new AsyncThreadImpl()) {
	async_impl->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

AsyncThread::~AsyncThread() {
	// a worker still running would use the queue and the signal being freed here
	if(running.load()) {
		signal();
		terminate();
	}
	if(async_impl->event != nullptr) CloseHandle(async_impl->event);
	delete async_impl;
	queue.release();
}

bool AsyncThread::async_signal() {
	if(!SetEvent(async_impl->event)) {
		Log::printe(Log::Error, "AsyncThread::async_signal(): can't set event\n");
		return false;
	}
	return true;
}

bool AsyncThread::async_wait() {
	return WaitForSingleObject(async_impl->event, INFINITE) == WAIT_OBJECT_0;
}

unsigned Async::getNumCores() {
	SYSTEM_INFO info;
	GetSystemInfo(&info);
	return (unsigned)info.dwNumberOfProcessors;
}

} // namespace Velk
