/*
 * Checks the test helpers: run feeds stdin and captures stdout, stderr and exit status, TempDir
 * files round-trip through writeFile and readFile, and runPython runs numpy.
 */
#include "support/TestSupport.h"
#include <gtest/gtest.h>
using namespace VelkTest;
TEST(SupportTest, RunCapturesOutputAndStatus) {
	CommandResult r = run({"sh", "-c", "cat; echo err >&2; exit 3"}, "hello");
	EXPECT_EQ(r.status, 3);
	EXPECT_EQ(r.out, "hello");
	EXPECT_EQ(r.err, "err\n");
	TempDir dir;
	EXPECT_TRUE(writeFile(dir.file("a"), "xyz"));
	EXPECT_EQ(readFile(dir.file("a")), "xyz");
	EXPECT_EQ(runPython("import numpy,sys; print(numpy.uint8(255)+numpy.uint8(0))").out, "255\n");
}
