/*
 * Exercises the worker pool Async and its Thread base: pool start-up and worker choice by a bit
 * mask, items of one task running in queue order one at a time, cancellation, long queues, signal
 * delivery, a timed stress run and handles kept by the pool. Items are heap-allocated
 * AsyncFunctionBase subclasses passed to Task::run. CountItem counts its destructions in a static
 * counter so the cancel test can see exactly when the task deletes them. Each test creates tasks
 * from a pool, queues items, then asks wait and check whether every item ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/Async.h"

using namespace Velk;

namespace {

// Counts its runs and records the order items of one task ran in.
class CountItem : public AsyncFunctionBase {
public:
	// Null order and slot record nothing and a zero delay skips the sleep; order and slot are
	// plain memory written without locks, so they are only passed to items of one task, whose runs
	// never overlap.
	CountItem(std::atomic<unsigned>* counter, unsigned* order = nullptr, unsigned* slot = nullptr, unsigned value = 0, unsigned delay_us = 0)
		: counter(counter), order(order), slot(slot), value(value), delay_us(delay_us) {}
	// Counts every destruction across all instances; the cancel test compares it before and after
	// clear.
	~CountItem() override { destroyed++; }
	void run() override {
		if(delay_us) std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
		if(order) order[(*slot)++] = value;
		// Stores the counter value after this item's increment: with a fresh counter and one task,
		// item i gets i + 1, so the last of 200 items reports 200.
		result = counter->fetch_add(1) + 1;
	}
	// Task::get hands back this pointer, which the tests read as an unsigned.
	void* get() override { return &result; }
	static std::atomic<unsigned> destroyed;

private:
	std::atomic<unsigned>* counter;
	unsigned* order;
	unsigned* slot;
	unsigned value;
	unsigned delay_us;
	unsigned result = 0;
};
std::atomic<unsigned> CountItem::destroyed { 0 };

// Checks that no two items of one task ever overlap.
class OverlapItem : public AsyncFunctionBase {
public:
	explicit OverlapItem(std::atomic<int>* inside, std::atomic<bool>* overlap) : inside(inside), overlap(overlap) {}
	void run() override {
		// fetch_add returns the previous count, so nonzero means another item of the same task is
		// inside run at this moment; the flag is only ever set, never cleared.
		if(inside->fetch_add(1) != 0) overlap->store(true);
		// Yielding keeps the item inside run longer, widening the window in which an overlap would
		// show.
		std::this_thread::yield();
		inside->fetch_sub(1);
	}
	void* get() override { return nullptr; }

private:
	std::atomic<int>* inside;
	std::atomic<bool>* overlap;
};

// Loops on wait until the base's running flag drops and counts each wait that returns true, so the
// test can tell whether every signal woke it.
class LoopThread : public Thread {
public:
	std::atomic<unsigned> wakes { 0 };

protected:
	bool process() override {
		while(running.load()) {
			if(wait()) wakes++;
		}
		return true;
	}
};

} // namespace

// Before init, check and wait succeed on the empty pool and create returns null; after init, a
// mask of 0 allows no worker and also gives null.
TEST(AsyncTest, PoolStartsAndPicksLeastLoadedWorker) {
	EXPECT_GT(Async::getNumCores(), 0u);
	Async pool;
	EXPECT_TRUE(pool.check());
	EXPECT_TRUE(pool.wait());
	EXPECT_EQ(pool.create(~0ull), nullptr);
	ASSERT_TRUE(pool.init(3, 1 << 20));
	EXPECT_TRUE(pool.isInitialized());
	EXPECT_EQ(pool.getNumThreads(), 3u);
	EXPECT_EQ(pool.create(0), nullptr);
	{
		// a task must not outlive its worker: the handles go before the pool shuts down
		Async::Task t0 = pool.create(~0ull);
		ASSERT_TRUE(t0);
		// With every bit allowed and all workers idle, worker 0 is picked.
		EXPECT_EQ(t0->index(), 0u);
		// worker 65 would be allowed by bit 1: with three workers, bit 1 selects worker 1
		Async::Task t1 = pool.create(2);
		ASSERT_TRUE(t1);
		// Mask 2 has only bit 1 set, so the task lands on worker 1 even though worker 0 already
		// holds a task.
		EXPECT_EQ(t1->index(), 1u);
		EXPECT_TRUE(pool.check());
		EXPECT_TRUE(pool.wait());
	}
	EXPECT_TRUE(pool.shutdown());
	EXPECT_FALSE(pool.isInitialized());
}

TEST(AsyncTest, InitWithZeroStartsOnePerCore) {
	Async pool;
	ASSERT_TRUE(pool.init(0, 0));
	EXPECT_EQ(pool.getNumThreads(), Async::getNumCores());
}

TEST(AsyncTest, ItemsRunInOrderOneAtATime) {
	Async pool;
	ASSERT_TRUE(pool.init(4, 0));
	std::atomic<unsigned> counter { 0 };
	unsigned order[200];
	unsigned slot = 0;
	Async::Task task = pool.create(~0ull);
	// Items 0, 50, 100 and 150 sleep 200 µs, so any later item handed to another worker would
	// overtake them and break the recorded order.
	for(unsigned i = 0; i < 200; i++) task->run(new CountItem(&counter, order, &slot, i, (i % 50 == 0) ? 200 : 0));
	EXPECT_EQ(task->size(), 200u);
	ASSERT_TRUE(task->wait(100));
	EXPECT_TRUE(task->check(100));
	ASSERT_TRUE(task->wait());
	EXPECT_TRUE(task->check());
	for(unsigned i = 0; i < 200; i++) ASSERT_EQ(order[i], i);
	// get(199) is the last item's result; index 200 is past the 200 items and returns null.
	EXPECT_EQ(*(unsigned*)task->get(199), 200u);
	EXPECT_EQ(task->get(200), nullptr);

	std::atomic<int> inside { 0 };
	std::atomic<bool> overlap { false };
	Async::Task shared = pool.create(~0ull);
	std::thread producers[3];
	// Three threads queue 300 items each on one task at once; the task must still run them one at
	// a time and count all 900.
	for(auto& p : producers) p = std::thread([&] { for(unsigned i = 0; i < 300; i++) shared->run(new OverlapItem(&inside, &overlap)); });
	for(auto& p : producers) p.join();
	ASSERT_TRUE(shared->wait());
	EXPECT_FALSE(overlap.load());
	EXPECT_EQ(shared->size(), 900u);
}

TEST(AsyncTest, CancelledTaskStopsAndWaitEnds) {
	Async pool;
	ASSERT_TRUE(pool.init(1, 0));
	std::atomic<unsigned> counter { 0 };
	Async::Task task = pool.create(~0ull);
	// One worker and 1000 items of 20 µs each, so most are still queued when cancel comes.
	for(unsigned i = 0; i < 1000; i++) task->run(new CountItem(&counter, nullptr, nullptr, 0, 20));
	task->cancel();
	unsigned done = counter.load();
	// the wait ends although the dropped items never run, and reports that they did not
	EXPECT_FALSE(task->wait());
	EXPECT_LT(counter.load(), 1000u);
	// At most the one item already running when cancel was called finishes after the snapshot.
	EXPECT_LE(counter.load(), done + 1);
	EXPECT_FALSE(task->check());
	unsigned destroyed = CountItem::destroyed.load();
	task->clear();
	// The count rises by exactly 1000 only in clear, so every item, run or dropped, is deleted
	// there and none earlier.
	EXPECT_EQ(CountItem::destroyed.load(), destroyed + 1000);
	EXPECT_EQ(task->size(), 0u);
}

TEST(AsyncTest, QueueCompactionKeepsOrder) {
	Async pool;
	ASSERT_TRUE(pool.init(1, 0));
	// 32868 items on a single worker, all checked to run in the order queued.
	const unsigned num = 16384 * 2 + 100;
	std::atomic<unsigned> counter { 0 };
	unsigned* order = new unsigned[num];
	unsigned slot = 0;
	Async::Task task = pool.create(~0ull);
	for(unsigned i = 0; i < num; i++) task->run(new CountItem(&counter, order, &slot, i));
	ASSERT_TRUE(task->wait());
	unsigned wrong = 0;
	// Counting mismatches reports one failure instead of one per misplaced entry.
	for(unsigned i = 0; i < num; i++) wrong += (order[i] != i);
	EXPECT_EQ(wrong, 0u);
	delete[] order;
}

TEST(AsyncTest, ThreadSignalIsKeptAndStopWaits) {
	LoopThread thread;
	// Before run, signal and stop fail while terminate still succeeds; a second run fails while
	// the thread is running.
	EXPECT_FALSE(thread.signal());
	EXPECT_FALSE(thread.stop(true));
	EXPECT_TRUE(thread.terminate());
	ASSERT_TRUE(thread.run(0));
	EXPECT_FALSE(thread.run(0));
	for(unsigned i = 0; i < 100; i++) {
		unsigned before = thread.wakes.load();
		ASSERT_TRUE(thread.signal());
		auto start = std::chrono::steady_clock::now();
		while(thread.wakes.load() == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) std::this_thread::yield();
		// Each of the 100 signals must raise wakes within 5 s; a signal sent before the thread
		// reaches wait has to be kept, otherwise the loop times out and the index is reported.
		ASSERT_GT(thread.wakes.load(), before) << "lost wake-up at " << i;
	}
	EXPECT_TRUE(thread.stop(true));
	EXPECT_TRUE(thread.isFinished());
	EXPECT_FALSE(thread.isRunning());
	// a stopped thread can run again
	ASSERT_TRUE(thread.run(0));
	EXPECT_TRUE(thread.terminate());
	EXPECT_TRUE(thread.isFinished());
}

// Many producers, short tasks, waits, cancellations and releases racing against the workers; run time is bounded.
TEST(AsyncTest, StressManyShortTasks) {
	auto start = std::chrono::steady_clock::now();
	for(unsigned round = 0; round < 5; round++) {
		Async pool;
		ASSERT_TRUE(pool.init(4, 0));
		std::atomic<unsigned> counter { 0 };
		std::atomic<unsigned> expected { 0 };
		std::atomic<unsigned> failures { 0 };
		std::thread producers[4];
		for(unsigned p = 0; p < 4; p++) {
			producers[p] = std::thread([&, p] {
				for(unsigned t = 0; t < 40; t++) {
					// Odd producers shift bit 0 out of the mask, so their tasks never use worker
					// 0; even producers allow every worker.
					Async::Task task = pool.create(~0ull << (p % 2));
					if(!task) {
						failures++;
						continue;
					}
					unsigned items = 1 + (t % 7);
					for(unsigned i = 0; i < items; i++) task->run(new CountItem(&counter));
					// Tasks 5, 16, 27 and 38 of each producer are cancelled and their items left
					// out of expected.
					if(t % 11 == 5) {
						task->cancel();
						task->wait();
						continue;
					}
					expected += items;
					// releasing the last handle drops what has not run yet, so every kept task is waited for in full
					if(t % 3 == 1 && !task->wait(1)) failures++;
					if(!task->wait() || !task->check()) failures++;
				}
			});
		}
		for(auto& p : producers) p.join();
		EXPECT_EQ(failures.load(), 0u);
		EXPECT_TRUE(pool.wait());
		EXPECT_TRUE(pool.check());
		// cancelled tasks ran some of their items, the others all of them
		EXPECT_GE(counter.load(), expected.load());
		EXPECT_TRUE(pool.shutdown());
	}
	// over five times what the thread sanitizer's run takes on 2 busy cores (about 16 s)
	EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

TEST(AsyncTest, PoolKeepsAppendedHandles) {
	Async pool;
	ASSERT_TRUE(pool.init(2, 0));
	std::atomic<unsigned> counter { 0 };
	for(unsigned i = 0; i < 10; i++) {
		Async::Task task = pool.create(~0ull);
		task->run(new CountItem(&counter));
		// The local handle dies at the end of each iteration, but the pool's copy keeps the task
		// alive, so all 10 items still run.
		pool.append(task);
	}
	EXPECT_EQ(pool.getNumTasks(), 10u);
	Array<Async::Task> list;
	for(unsigned i = 0; i < pool.getNumTasks(); i++) list.append(pool.getTask(i));
	EXPECT_TRUE(pool.wait(list));
	EXPECT_TRUE(pool.check(list));
	EXPECT_EQ(counter.load(), 10u);
	pool.clear();
	EXPECT_EQ(pool.getNumTasks(), 0u);
}
