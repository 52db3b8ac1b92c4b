/*
 * Runs a pool of workers, each draining its own queue of task entries guarded by a spin lock.
 * TaskImpl::run adds an item to the task and one entry to its worker's queue; for each entry
 * taken, the worker runs the task's item at index done if there is one, so a task's items run in
 * append order. A caller waiting on a task claims its worker's single waiter slot and sleeps in
 * async_wait until the worker signals after running an entry of that task. Taken entries stay in
 * front of position until 16384 of them can be shifted out.
 */
#include "core/Async.h"

#include <sched.h>

#include "core/Log.h"

namespace Velk {

namespace {

// Entries taken before the queue is compacted.
constexpr unsigned CompactSize = 16384;

void spin_lock(std::atomic<uint32_t>& lock) {
	uint32_t expected = 0;
	while(!lock.compare_exchange_weak(expected, 1)) expected = 0;
}
bool spin_try_lock(std::atomic<uint32_t>& lock) {
	uint32_t expected = 0;
	return lock.compare_exchange_strong(expected, 1);
}
void spin_unlock(std::atomic<uint32_t>& lock) {
	uint32_t expected = 1;
	while(!lock.compare_exchange_weak(expected, 0)) expected = 1;
}

// The queue array only grows: keep its first num entries (already in place) by publishing them again.
template <class T> void truncate(AtomicArray<T>& array, unsigned num) {
	array.clear();
	// The buffer stays and num is within capacity, so each append writes an entry onto itself and
	// never reallocates; only the published size changes.
	for(unsigned i = 0; i < num; i++) array.append(array.get()[i]);
}

} // namespace

/*
 * AsyncThread
 */
void AsyncThread::lock() const { spin_lock(queue_lock); }
bool AsyncThread::try_lock() const { return spin_try_lock(queue_lock); }
void AsyncThread::unlock() const { spin_unlock(queue_lock); }

bool AsyncThread::append(Async::TaskImpl* task) {
	lock();
	bool ret = queue.append(task);
	if(idle.load()) signal();
	unlock();
	return ret;
}

void AsyncThread::remove(Async::TaskImpl* task) {
	lock();
	// Entries before position are already taken and stay; later ones are compacted in place,
	// dropping every entry of this task.
	unsigned num = queue.size(), kept = position;
	Async::TaskImpl** entries = queue.get();
	for(unsigned i = position; i < num; i++) {
		if(entries[i] != task) entries[kept++] = entries[i];
	}
	if(kept != num) truncate(queue, kept);
	// the task may be on its way out: nobody may find it here afterwards
	if(current.load() == task) current.store(nullptr);
	unlock();
}

unsigned AsyncThread::size() const {
	lock();
	unsigned ret = queue.size() + (current.load() ? 1 : 0);
	unlock();
	return ret;
}

void AsyncThread::get(Array<Async::TaskImpl*>& tasks) const {
	lock();
	if(Async::TaskImpl* task = current.load()) tasks.append(task);
	unsigned num = queue.size();
	for(unsigned i = position; i < num; i++) tasks.append(queue[i]);
	unlock();
}

bool AsyncThread::process() {
	while(running.load()) {
		if(!try_lock()) continue;
		Async::TaskImpl* task = nullptr;
		if(position < queue.size()) {
			task = queue[position];
			// The run lock is taken while the queue lock is still held, so once remove returns, an
			// entry already taken is either finished or holds the run lock, which clear then waits
			// on.
			spin_lock(task->run_lock);
			// Example: after the 16384th take, entries 16384 to num-1 move to the front, the size
			// drops by 16384 and position restarts at 0.
			if(++position == CompactSize) {
				unsigned num = queue.size();
				Async::TaskImpl** entries = queue.get();
				for(unsigned i = CompactSize; i < num; i++) entries[i - CompactSize] = entries[i];
				truncate(queue, num - CompactSize);
				position = 0;
			}
		}
		current.store(task);
		unlock();
		if(task) {
			// an entry whose item is gone (cancelled task, or cleared meanwhile) is dropped
			AsyncFunctionBase* item = nullptr;
			if(!task->cancelled.load()) {
				spin_lock(task->function_lock);
				// done counts items run, so it indexes the next item in append order; an index
				// past the items means they were cleared.
				unsigned index = task->done.load();
				if(index < task->items.size()) item = task->items[index];
				spin_unlock(task->function_lock);
			}
			if(item) {
				item->run();
				task->done.fetch_add(1);
			} else {
				task->dropped.fetch_add(1);
			}
			// counted before the run lock goes, so a task deleted right after is not touched again
			spin_unlock(task->run_lock);
			// Only a worker whose waiter is this very task goes on to signal.
			if(waiter.load() != task) continue;
		} else if(waiter.load() == nullptr) {
			// The queue is checked again and idle is set under the lock, so an append arriving
			// after this check sees idle and signals the worker.
			lock();
			if(position < queue.size()) {
				unlock();
				continue;
			}
			idle.store(1);
			unlock();
			wait();
			idle.store(0);
			continue;
		}
		// Reached after running the waiter's task, or with no task while some waiter is
		// registered; a failed signal ends the loop.
		if(!async_signal()) break;
	}
	return async_signal();
}

/*
 * Async::TaskImpl
 */
Async::TaskImpl::TaskImpl(AsyncThread* t) : thread(t) {}

Async::TaskImpl::~TaskImpl() {
	clear();
	items.release();
}

void Async::TaskImpl::run(AsyncFunctionBase* item) {
	spin_lock(function_lock);
	bool ret = items.append(item);
	spin_unlock(function_lock);
	// queued outside the function lock: the worker takes the run lock, then the function lock
	if(!ret || !thread->append(this)) {
		Log::print(Log::Error, "Async::TaskImpl::run(): can't append function\n");
		// A failed queue append leaves the item in items, owned by the task; only an item that
		// never got in is deleted here.
		if(!ret) delete item;
	}
}

unsigned Async::TaskImpl::size() const {
	spin_lock(function_lock);
	unsigned ret = items.size();
	spin_unlock(function_lock);
	return ret;
}

bool Async::TaskImpl::check(unsigned count) const {
	if(count == ~0u) count = size();
	return done.load() >= count;
}

void* Async::TaskImpl::get(unsigned index) const {
	spin_lock(function_lock);
	void* ret = (index < items.size()) ? items[index]->get() : nullptr;
	spin_unlock(function_lock);
	return ret;
}

void Async::TaskImpl::clear() {
	// Unqueued first and outside the run lock: the worker spins on run locks while holding the
	// queue lock, so holding the run lock here while remove waits for the queue lock would
	// deadlock.
	thread->remove(this);
	// Waits for an item running now to finish before any is deleted.
	spin_lock(run_lock);
	spin_lock(function_lock);
	unsigned num = items.size();
	for(unsigned i = 0; i < num; i++) delete items[i];
	items.clear();
	done.store(0);
	dropped.store(0);
	spin_unlock(function_lock);
	spin_unlock(run_lock);
}

unsigned Async::TaskImpl::index() const { return thread->index(); }

bool Async::TaskImpl::wait(unsigned count) {
	if(count == ~0u) count = size();
	if(done.load() >= count) return true;
	Async::TaskImpl* expected = nullptr;
	// One caller per worker may wait at a time; others yield until the slot is free.
	while(!thread->waiter.compare_exchange_weak(expected, this)) {
		expected = nullptr;
		sched_yield();
	}
	bool ret = true;
	while(done.load() + dropped.load() < count) {
		if(!thread->isRunning()) {
			Log::print(Log::Error, "Async::TaskImpl::wait(): can't send a signal\n");
			ret = false;
			break;
		}
		// While the worker is busy the caller sleeps until signalled; an idle worker is woken so
		// it sees the waiter and signals back.
		if(thread->idle.load() == 0) {
			if(!thread->async_wait()) {
				Log::printe(Log::Error, "Async::TaskImpl::wait(): can't wait signal\n");
				ret = false;
				break;
			}
		} else if(!thread->signal()) {
			Log::print(Log::Error, "Async::TaskImpl::wait(): can't send a signal\n");
			ret = false;
			break;
		}
	}
	thread->waiter.store(nullptr);
	// entries dropped by cancellation end the wait but are not success
	return ret && done.load() >= count;
}

/*
 * Async
 */
// The kept handles go first: deleting a task unqueues it from its worker, which must still exist.
Async::~Async() {
	tasks.release();
	shutdown();
}

bool Async::init(unsigned num_threads, unsigned stack_size) {
	if(num_threads == 0) num_threads = getNumCores();
	if(num_threads == 0) return isInitialized();
	for(unsigned i = 0; i < num_threads; i++) {
		AsyncThread* thread = new AsyncThread(i);
		// A worker that fails to start ends the loop; asking for 8 with the third failing leaves 2
		// workers and still returns true.
		if(!thread->run(stack_size)) {
			Log::printf(Log::Error, "Async::init(): can't run %u/%u thread\n", i, num_threads);
			delete thread;
			break;
		}
		threads.append(thread);
	}
	return isInitialized();
}

bool Async::shutdown() {
	unsigned num = threads.size();
	if(num == 0) return true;
	// All workers are told to stop before any is awaited; removal runs from the back so no entry
	// shifts.
	for(unsigned i = 0; i < num; i++) threads[i]->stop(false);
	for(unsigned i = num; i > 0; i--) {
		AsyncThread* thread = threads[i - 1];
		while(!thread->isFinished()) sched_yield();
		delete thread;
		threads.remove(i - 1);
	}
	return true;
}

Async::TaskImpl* Async::create(uint64_t mask) {
	AsyncThread* best = nullptr;
	unsigned best_load = 0;
	for(unsigned i = 0; i < threads.size(); i++) {
		// Bit i mod 64 selects worker i, so worker 64 shares bit 0 with worker 0.
		if(((mask >> (i % 64)) & 1) == 0) continue;
		unsigned load = threads[i]->size();
		// Strict less-than keeps the lowest index on ties; mask 0b101 with loads 3, 0, 2 picks
		// worker 2.
		if(best == nullptr || load < best_load) best = threads[i], best_load = load;
	}
	if(best == nullptr) {
		Log::print(Log::Error, "Async::create(): can't get thread\n");
		return nullptr;
	}
	return new TaskImpl(best);
}

// clear() keeps the handles in their slots until append assigns over them.
void Async::append(const Task& task) { tasks.append(task); }

void Async::clear() { tasks.clear(); }

bool Async::check(const Task* list, unsigned num) const {
	for(unsigned i = 0; i < num; i++) {
		// Null handles are skipped, and an empty list counts as done.
		if(list[i].get() && !list[i]->check()) return false;
	}
	return true;
}

void Async::collect_tasks() const {
	scratch.resize(0);
	// A task with several queued entries is listed once per entry; a task with no current or
	// queued entry is not seen, so it counts as done.
	for(unsigned i = 0; i < threads.size(); i++) threads[i]->get(scratch);
}

bool Async::check() const {
	collect_tasks();
	for(unsigned i = 0; i < scratch.size(); i++) {
		if(!scratch[i]->check()) return false;
	}
	return true;
}

bool Async::wait(const Task* list, unsigned num) const {
	for(unsigned i = 0; i < num; i++) {
		// Stops at the first failed wait, leaving later tasks unwaited.
		if(list[i].get() && !list[i]->wait()) return false;
	}
	return true;
}

bool Async::wait() const {
	collect_tasks();
	for(unsigned i = 0; i < scratch.size(); i++) {
		if(!scratch[i]->wait()) return false;
	}
	// The held handles are dropped only after every wait succeeded.
	tasks.clear();
	return true;
}

} // namespace Velk
