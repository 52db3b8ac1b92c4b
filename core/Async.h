// Task pool: workers with queues of task entries; each task runs its items in order on one worker.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/AtomicArray.h"
#include "core/Thread.h"

namespace Velk {

class AsyncThread;

// One work item; the pool deletes it through the virtual destructor.
class AsyncFunctionBase {
public:
	virtual ~AsyncFunctionBase() {}
	virtual void run() = 0;
	// The result handed out by Async::TaskImpl::get.
	virtual void* get() = 0;
};

class Async {
public:
	class TaskImpl {
	public:
		explicit TaskImpl(AsyncThread* thread);
		~TaskImpl();
		TaskImpl(const TaskImpl&) = delete;
		TaskImpl& operator=(const TaskImpl&) = delete;

		// Appends the item (the task owns it) and queues it on the task's worker.
		void run(AsyncFunctionBase* item);
		unsigned size() const;
		// Whether count items have run; ~0u stands for every item appended so far.
		bool check(unsigned count = ~0u) const;
		// Waits until count items have run; false on a failure or when the task was cancelled first.
		bool wait(unsigned count = ~0u);
		void* get(unsigned index) const;
		// Drops the entries not yet run; permanent.
		void cancel() { cancelled.store(true); }
		bool isCancelled() const { return cancelled.load(); }
		// Unqueues the pending entries, then deletes every item once none runs.
		void clear();
		unsigned index() const;

		void retain() { references.fetch_add(1); }
		bool release() { return references.fetch_sub(1) - 1 <= 0; }

	private:
		friend class AsyncThread;
		AsyncThread* thread;
		mutable std::atomic<uint32_t> function_lock { 0 };
		std::atomic<uint32_t> run_lock { 0 };
		std::atomic<uint32_t> done { 0 };
		std::atomic<int32_t> references { 0 };
		std::atomic<bool> cancelled { false };
		// entries that found no item to run (cancelled or cleared), so that a waiter is not left hanging
		std::atomic<uint32_t> dropped { 0 };
		AtomicArray<AsyncFunctionBase*> items;
	};

	// Reference-counted handle of a task.
	class Task {
	public:
		Task() {}
		Task(TaskImpl* t) : impl(t) { if(impl) impl->retain(); }
		Task(const Task& t) : Task(t.impl) {}
		~Task() { release(); }
		Task& operator=(const Task& t) {
			if(t.impl != impl) {
				if(t.impl) t.impl->retain();
				release();
				impl = t.impl;
			}
			return *this;
		}
		TaskImpl* operator->() const { return impl; }
		TaskImpl* get() const { return impl; }
		explicit operator bool() const { return impl != nullptr; }

	private:
		void release() {
			if(impl && impl->release()) delete impl;
			impl = nullptr;
		}
		TaskImpl* impl = nullptr;
	};

	Async() {}
	~Async();
	Async(const Async&) = delete;
	Async& operator=(const Async&) = delete;

	// Starts num_threads workers (0: one per processor); more workers on a pool that has some.
	bool init(unsigned num_threads = 0, unsigned stack_size = 0);
	bool shutdown();
	bool isInitialized() const { return threads.size() > 0; }
	unsigned getNumThreads() const { return threads.size(); }

	// A new task on the least loaded worker whose bit (index mod 64) is set in mask, or null.
	TaskImpl* create(uint64_t mask = ~0ull);

	void append(const Task& task);
	void clear();
	unsigned getNumTasks() const { return tasks.size(); }
	const Task& getTask(unsigned index) const { return tasks[index]; }

	bool check(const Task* tasks, unsigned num) const;
	bool check(const Array<Task>& tasks) const { return check(tasks.get(), tasks.size()); }
	bool check() const;
	bool wait(const Task* tasks, unsigned num) const;
	bool wait(const Array<Task>& tasks) const { return wait(tasks.get(), tasks.size()); }
	bool wait() const;

	static unsigned getNumCores();

private:
	void collect_tasks() const;

	Array<AsyncThread*> threads;
	mutable Array<TaskImpl*> scratch;
	mutable Array<Task> tasks;
};

// One worker of the pool.
class AsyncThread : public Thread {
public:
	explicit AsyncThread(unsigned index);
	~AsyncThread() override;

	unsigned index() const { return thread_index; }
	bool append(Async::TaskImpl* task);
	void remove(Async::TaskImpl* task);
	// Queue entries (taken but not compacted included) plus 1 while a task is current.
	unsigned size() const;
	void get(Array<Async::TaskImpl*>& tasks) const;
	// Wakes the caller sleeping in async_wait.
	bool async_signal();
	bool async_wait();

protected:
	bool process() override;

private:
	friend class Async::TaskImpl;
	void lock() const;
	bool try_lock() const;
	void unlock() const;

	class AsyncThreadImpl;
	mutable std::atomic<uint32_t> queue_lock { 0 };
	unsigned thread_index;
	unsigned position = 0;
	AsyncThreadImpl* async_impl = nullptr;
	std::atomic<uint32_t> idle { 0 };
	std::atomic<Async::TaskImpl*> current { nullptr };
	std::atomic<Async::TaskImpl*> waiter { nullptr };
	AtomicArray<Async::TaskImpl*> queue;
};

} // namespace Velk
