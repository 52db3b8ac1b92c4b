// Files replaced whole: written beside the existing one and put in its place only by commit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Directory.h"
#include "core/FileReplacement.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

// the names of the files and folders in a folder, dot files included
std::vector<std::string> listing(const std::string &folder) {
	Directory directory;
	std::vector<std::string> ret;
	if(!directory.open(folder.c_str())) return ret;
	for(uint32_t i = 0; i < directory.getNumFiles(); i++) ret.push_back(directory.getFileName(i).get());
	for(uint32_t i = 0; i < directory.getNumDirectories(); i++) ret.push_back(directory.getDirectoryName(i).get() + std::string("/"));
	return ret;
}

} // namespace

// Until the commit the existing file keeps its bytes, with the new one beside it; a commit puts the new bytes in its
// place, a discard (also by destruction, or after a close) leaves it as it was. Either way one file is left.
TEST(FileReplacement, ReplacesOnlyOnCommit) {
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.txt"), added = dir.file("added.txt");
	enum End { Commit, Discard, Destroy, CloseAndDestroy };
	for(End end : { Commit, Discard, Destroy, CloseAndDestroy }) {
		for(const std::string &name : { existing, added }) {
			SCOPED_TRACE(name + " " + std::to_string(end));
			ASSERT_TRUE(VelkTest::writeFile(existing, "old"));
			File::remove(added.c_str());
			const std::vector<std::string> before = listing(dir.path());
			const std::string old = VelkTest::readFile(name);
			{
				FileReplacement file;
				ASSERT_TRUE(file.open(name.c_str()));
				// the stream carries the name given, so that a format chosen by its extension sees it
				EXPECT_EQ(std::string(file.getFile().getName().get()), name);
				EXPECT_TRUE(file.getFile().puts("new bytes"));
				EXPECT_TRUE(file.getFile().flush());
				EXPECT_EQ(VelkTest::readFile(name), old);
				EXPECT_EQ(listing(dir.path()).size(), before.size() + 1);
				if(end == Commit) {
					EXPECT_TRUE(file.close());
					EXPECT_TRUE(file.commit());
				} else if(end == Discard) {
					file.discard();
				} else if(end == CloseAndDestroy) {
					EXPECT_TRUE(file.close());
				}
			}
			std::vector<std::string> after = listing(dir.path());
			if(end == Commit) {
				EXPECT_EQ(VelkTest::readFile(name), "new bytes");
				EXPECT_EQ(after.size(), before.size() + (name == added ? 1 : 0));
			} else {
				EXPECT_EQ(VelkTest::readFile(name), old);
				EXPECT_EQ(after, before);
			}
		}
	}
}

// Two replacements of one file at once take new files of their own; the later commit wins, nothing is left over.
TEST(FileReplacement, TwoReplacementsOfOneFile) {
	VelkTest::TempDir dir;
	const std::string name = dir.file("shared.txt");
	ASSERT_TRUE(VelkTest::writeFile(name, "old"));
	FileReplacement first, second;
	ASSERT_TRUE(first.open(name.c_str()));
	ASSERT_TRUE(second.open(name.c_str()));
	EXPECT_EQ(listing(dir.path()).size(), 3u);
	EXPECT_TRUE(first.getFile().puts("first"));
	EXPECT_TRUE(second.getFile().puts("second"));
	EXPECT_TRUE(second.commit());
	EXPECT_TRUE(first.commit());
	EXPECT_EQ(VelkTest::readFile(name), "first");
	EXPECT_EQ(listing(dir.path()), std::vector<std::string> { "shared.txt" });
	// a replacement is used again after its commit
	ASSERT_TRUE(first.open(name.c_str()));
	EXPECT_TRUE(first.getFile().puts("again"));
	EXPECT_TRUE(first.commit());
	EXPECT_EQ(VelkTest::readFile(name), "again");
	EXPECT_EQ(listing(dir.path()), std::vector<std::string> { "shared.txt" });
}

// Names that take no file are refused by the question and by open alike, creating nothing; a commit of nothing
// opened fails.
TEST(FileReplacement, NamesThatTakeNoFile) {
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.txt"), folder = dir.file("folder");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	ASSERT_TRUE(Directory::createDirectory(folder.c_str()));
	struct Case {
		std::string name;
		bool replaceable;
	} cases[] = {
		{ existing, true },
		{ dir.file("new.txt"), true },
		{ folder + "/new.txt", true },
		{ dir.file("missing/new.txt"), false },
		{ existing + "/new.txt", false },
		{ folder, false },
		{ folder + "/", false },
		{ "", false },
	};
	const std::vector<std::string> before = listing(dir.path());
	for(const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(FileReplacement::isReplaceable(c.name.c_str()), c.replaceable);
		EXPECT_EQ(listing(dir.path()), before);
		if(c.replaceable) continue;
		VelkTest::LogCapture log;
		FileReplacement file;
		EXPECT_FALSE(file.open(c.name.c_str()));
		EXPECT_FALSE(file.getFile().isOpened());
		EXPECT_NE(log.text.find("FileReplacement::open(): can't "), std::string::npos) << log.text;
		EXPECT_FALSE(file.commit());
		EXPECT_EQ(listing(dir.path()), before);
		EXPECT_EQ(listing(folder), std::vector<std::string>());
	}
	EXPECT_EQ(VelkTest::readFile(existing), "keep");
}
