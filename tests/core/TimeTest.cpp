/*
 * Checks that Time::current gives wall-clock microseconds since the epoch, within 1000
 * microseconds of system_clock, and that Time::sleep takes microseconds, since 50000 sleeps at
 * least 50 milliseconds, while Time::seconds measures the same interval within 0.01 seconds.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/Time.h"

using namespace Velk;

TEST(TimeTest, CurrentFollowsTheWallClock) {
	uint64_t before = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
	uint64_t now = Time::current();
	uint64_t after = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
	EXPECT_GE(now + 1000, before);
	EXPECT_LE(now, after + 1000);
}

TEST(TimeTest, SleepAndSecondsMeasureTheSameInterval) {
	double s0 = Time::seconds();
	uint64_t t0 = Time::current();
	Time::sleep(50000);
	uint64_t t1 = Time::current();
	double s1 = Time::seconds();
	EXPECT_GE(s0, 0.0);
	EXPECT_GE(t1 - t0, 50000u);
	EXPECT_GE(s1 - s0, 0.05);
	EXPECT_LT(s1 - s0, 5.0);
	EXPECT_NEAR(s1 - s0, double(t1 - t0) * 1e-6, 0.01);
}
