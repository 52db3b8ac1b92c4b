#include "core/Async.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>

#include "core/Log.h"

namespace Velk {

// The second signal of a worker, on which one waiting caller sleeps; latched like the thread's own signal.
class AsyncThread::AsyncThreadImpl {
public:
	pthread_mutex_t mutex;
	pthread_cond_t cond;
	bool signalled = false;
};

AsyncThread::AsyncThread(unsigned index) : thread_index(index), async_impl(new AsyncThreadImpl()) {
	pthread_mutex_init(&async_impl->mutex, nullptr);
	pthread_cond_init(&async_impl->cond, nullptr);
}

AsyncThread::~AsyncThread() {
	// a worker still running would use the queue and the signal being freed here
	if(running.load()) {
		signal();
		terminate();
	}
	pthread_cond_destroy(&async_impl->cond);
	pthread_mutex_destroy(&async_impl->mutex);
	delete async_impl;
	queue.release();
}

bool AsyncThread::async_signal() {
	pthread_mutex_lock(&async_impl->mutex);
	async_impl->signalled = true;
	int ret = pthread_cond_signal(&async_impl->cond);
	pthread_mutex_unlock(&async_impl->mutex);
	if(ret != 0) {
		errno = ret;
		Log::printe(Log::Error, "AsyncThread::async_signal(): can't send a signal\n");
		return false;
	}
	return true;
}

bool AsyncThread::async_wait() {
	int ret = 0;
	pthread_mutex_lock(&async_impl->mutex);
	while(!async_impl->signalled && ret == 0) ret = pthread_cond_wait(&async_impl->cond, &async_impl->mutex);
	async_impl->signalled = false;
	pthread_mutex_unlock(&async_impl->mutex);
	if(ret != 0) errno = ret;
	return ret == 0;
}

unsigned Async::getNumCores() {
	// 128 bytes: room for 1,024 processors
	cpu_set_t set;
	CPU_ZERO(&set);
	unsigned count = 0;
	if(sched_getaffinity(getpid(), sizeof(set), &set) == 0) count = (unsigned)CPU_COUNT(&set);
	if(count == 0) {
		Log::printe(Log::Error, "Async::getNumCores(): can't get number of cores\n");
		return 4;
	}
	return count;
}

} // namespace Velk
