#include "core/Thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/Log.h"

namespace Velk {

class Thread::ThreadImpl {
public:
	pthread_mutex_t mutex;
	pthread_cond_t cond;
	pthread_t id {};
	// set by signal() and stop() under the mutex, consumed by wait(): a wake-up is never lost
	bool signalled = false;
	// true from run() until the thread has stopped touching its object, also when it is cancelled
	std::atomic<bool> alive { false };
};

namespace {

void thread_left(void* data) { static_cast<std::atomic<bool>*>(data)->store(false); }
void unlock_mutex(void* data) { pthread_mutex_unlock(static_cast<pthread_mutex_t*>(data)); }

} // namespace

Thread::Thread() : impl(new ThreadImpl()) {
	pthread_mutex_init(&impl->mutex, nullptr);
	pthread_cond_init(&impl->cond, nullptr);
}

Thread::~Thread() {
	if(running.load()) {
		signal();
		terminate();
	}
	// the thread may still be between setting finished and leaving
	while(impl->alive.load()) sched_yield();
	pthread_cond_destroy(&impl->cond);
	pthread_mutex_destroy(&impl->mutex);
	delete impl;
}

uint32_t Thread::getThreadID() { return (uint32_t)syscall(SYS_gettid); }

void* Thread::entry(void* data) {
	Thread* thread = static_cast<Thread*>(data);
	std::atomic<bool>* alive = &thread->impl->alive;
	// the clean-up goes first: a cancellation already pending acts as soon as the type turns asynchronous
	pthread_cleanup_push(thread_left, alive);
	pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
	pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
	thread->process();
	thread->running.store(false);
	thread->finished.store(true);
	pthread_cleanup_pop(1);
	pthread_exit(nullptr);
	return nullptr;
}

bool Thread::run(unsigned stack_size) {
	if(running.load()) {
		Log::print(Log::Error, "Thread::run(): is already running\n");
		return false;
	}
	// an earlier thread of this object must have left before the state is reused
	while(impl->alive.load()) sched_yield();
	running.store(true);
	finished.store(false);
	impl->signalled = false;
	impl->alive.store(true);
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	if(stack_size) pthread_attr_setstacksize(&attr, stack_size);
	pthread_t id;
	int ret = pthread_create(&id, &attr, &Thread::entry, this);
	pthread_attr_destroy(&attr);
	if(ret != 0) {
		errno = ret;
		impl->alive.store(false);
		running.store(false);
		finished.store(true);
		Log::printe(Log::Error, "Thread::run(): can't create thread\n");
		return false;
	}
	impl->id = id;
	ret = pthread_detach(id);
	if(ret != 0) {
		errno = ret;
		Log::printe(Log::Error, "Thread::run(): can't create thread\n");
		return false;
	}
	return true;
}

bool Thread::stop(bool wait) {
	if(!running.load()) return false;
	pthread_mutex_lock(&impl->mutex);
	running.store(false);
	waiting.store(false);
	impl->signalled = true;
	int ret = pthread_cond_signal(&impl->cond);
	pthread_mutex_unlock(&impl->mutex);
	if(ret != 0) {
		errno = ret;
		Log::printe(Log::Error, "Thread::signal(): can't send a signal\n");
		return false;
	}
	if(wait) {
		while(!finished.load()) sched_yield();
	}
	return true;
}

bool Thread::terminate() {
	if(!running.load()) return true;
	pthread_mutex_lock(&impl->mutex);
	running.store(false);
	waiting.store(false);
	int ret = pthread_cancel(impl->id);
	pthread_mutex_unlock(&impl->mutex);
	if(ret != 0) {
		errno = ret;
		Log::printe(Log::Error, "Thread::terminate(): can't terminate thread\n");
		return false;
	}
	// the cancelled thread runs its clean-up on its own time: wait until it no longer touches this object
	while(impl->alive.load()) sched_yield();
	finished.store(true);
	impl->id = pthread_t();
	return true;
}

bool Thread::signal() {
	if(!running.load()) return false;
	pthread_mutex_lock(&impl->mutex);
	impl->signalled = true;
	int ret = pthread_cond_signal(&impl->cond);
	pthread_mutex_unlock(&impl->mutex);
	if(ret != 0) {
		errno = ret;
		Log::printe(Log::Error, "Thread::signal(): can't send a signal\n");
		return false;
	}
	return true;
}

bool Thread::wait() {
	if(!running.load()) return false;
	int ret = 0;
	pthread_mutex_lock(&impl->mutex);
	pthread_cleanup_push(unlock_mutex, &impl->mutex);
	waiting.store(true);
	while(!impl->signalled && running.load() && ret == 0) ret = pthread_cond_wait(&impl->cond, &impl->mutex);
	impl->signalled = false;
	waiting.store(false);
	pthread_cleanup_pop(1);
	if(ret != 0) {
		errno = ret;
		Log::printe(Log::Error, "Thread::wait(): can't wait signal\n");
		return false;
	}
	return true;
}

} // namespace Velk
