// Two names of one file on Windows: "." and "..", either separator, any case, a hard link; a name not made yet is
// known by its folder and its name.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "PlatformTestUtil.h"
#include "core/Directory.h"
#include "core/File.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace PlatformTest;

TEST(PlatformFiles, IsSameResolvesNamesAsOpenDoes) {
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.txt"), other = dir.file("other.txt"), folder = dir.file("folder");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	ASSERT_TRUE(VelkTest::writeFile(other, "keep"));
	ASSERT_TRUE(Directory::createDirectory(folder.c_str(), false));
	struct Case {
		std::string path_0, path_1;
		bool same;
	};
	std::vector<Case> cases = {
		{ existing, existing, true },
		{ existing, dir.path() + "/folder/../existing.txt", true },
		{ existing, dir.path() + "\\EXISTING.TXT", true },
		{ dir.file("new.txt"), dir.path() + "/folder\\..\\New.TXT", true },
		{ existing, other, false },
		{ existing, dir.file("new.txt"), false },
		{ dir.file("new.txt"), folder + "/new.txt", false },
		{ dir.file("missing/new.txt"), dir.file("missing/new.txt"), false },
		{ "", "", false },
	};
	// a hard link where the file system makes one
	if(CreateHardLinkW(wide(dir.file("hard.txt")).c_str(), wide(existing).c_str(), nullptr)) cases.push_back({ dir.file("hard.txt"), existing, true });
	// a symbolic link to a name not made yet stands for that name, where the system makes one
	bool linked = make_link(dir.file("link.txt"), dir.file("new.txt"));
	if(linked) {
		cases.push_back({ dir.file("link.txt"), dir.file("new.txt"), true });
		cases.push_back({ dir.file("link.txt"), folder + "/new.txt", false });
	}
	for(const Case &c : cases) {
		EXPECT_EQ(File::isSame(c.path_0.c_str(), c.path_1.c_str()), c.same) << c.path_0 << " " << c.path_1;
		EXPECT_EQ(File::isSame(c.path_1.c_str(), c.path_0.c_str()), c.same) << c.path_1 << " " << c.path_0;
	}
	// asking makes nothing
	EXPECT_FALSE(File::isFile(dir.file("new.txt").c_str()));
	if(!linked) GTEST_SKIP() << "the system made no symbolic link: the rows of a link were not run";
}
