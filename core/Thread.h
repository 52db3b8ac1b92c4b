// A detached system thread running the virtual process(), with one latched wake-up signal to sleep on.
#pragma once

#include <atomic>
#include <cstdint>

namespace Velk {

class Thread {
public:
	Thread();
	virtual ~Thread();
	Thread(const Thread&) = delete;
	Thread& operator=(const Thread&) = delete;

	// Starts the thread with a stack of stack_size bytes (a size the system refuses keeps its default).
	bool run(unsigned stack_size);
	// Clears running and wakes the thread; with wait set, returns once process() has returned.
	bool stop(bool wait);
	// Cancels the thread at once, returning after it has left.
	bool terminate();
	// Wakes the thread from wait(); a signal sent before the thread sleeps is kept for its next wait().
	bool signal();
	// Called by the thread itself: sleeps until signal() or stop().
	bool wait();

	bool isRunning() const { return running.load(); }
	bool isFinished() const { return finished.load(); }
	bool isWaiting() const { return waiting.load(); }

	// the kernel's id of the calling thread
	static uint32_t getThreadID();
	static void* entry(void* thread);

protected:
	virtual bool process() = 0;

	class ThreadImpl;
	ThreadImpl* impl = nullptr;
	std::atomic<bool> running { false };
	std::atomic<bool> finished { true };
	std::atomic<bool> waiting { false };
};

} // namespace Velk
