// The thread identity of the POSIX build.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "core/Thread.h"

using namespace Velk;

TEST(AsyncTest, ThreadIdIsTheKernelId) {
	uint32_t id = Thread::getThreadID();
	// On this build the id equals the kernel's gettid value, and another thread gets a different,
	// nonzero id.
	EXPECT_EQ(id, (uint32_t)syscall(SYS_gettid));
	uint32_t other = 0;
	std::thread([&] { other = Thread::getThreadID(); }).join();
	EXPECT_NE(other, 0u);
	EXPECT_NE(other, id);
}
