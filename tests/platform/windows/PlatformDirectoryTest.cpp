// Directories and special folders of the Windows build: "/" outside, "\\" inside, no trailing separator back.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "PlatformTestUtil.h"
#include "core/Directory.h"
#include "core/File.h"
#include "platform/windows/WindowsPath.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace PlatformTest;

namespace {

bool is_absolute(const String &path) {
	const char *s = path.get();
	return path.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' && s[2] == '/';
}

} // namespace

TEST(PlatformDirectory, SpecialFoldersAreAbsoluteWithSlashes) {
	const struct {
		const char *name;
		String path;
	} folders[] = {
		{ "home", Directory::getHomeDirectory() },
		{ "config", Directory::getConfigDirectory() },
		{ "documents", Directory::getDocumentsDirectory() },
		{ "temp", Directory::getTempDirectory() },
		{ "current", Directory::getCurrentDirectory() },
	};
	for(const auto &folder : folders) {
		SCOPED_TRACE(folder.name);
		EXPECT_TRUE(is_absolute(folder.path)) << folder.path.get();
		EXPECT_FALSE(folder.path.contains("\\")) << folder.path.get();
		EXPECT_NE(folder.path.back(), '/') << folder.path.get();
		EXPECT_TRUE(Directory::isDirectory(folder.path.get())) << folder.path.get();
	}
	// the temporary folder is the system's, which it hands out with a trailing separator
	wchar_t buffer[MAX_PATH + 1];
	DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
	ASSERT_GT(length, 0u);
	std::string expected = utf8(buffer);
	for(char &c : expected) {
		if(c == '\\') c = '/';
	}
	expected.pop_back();
	EXPECT_EQ(std::string(Directory::getTempDirectory().get()), expected);

	Array<String> drives = Directory::getDriveNames();
	ASSERT_FALSE(drives.empty());
	bool has_c = false;
	for(uint32_t i = 0; i < drives.size(); i++) {
		EXPECT_EQ(drives[i].size(), 2u) << drives[i].get();
		EXPECT_EQ(drives[i][1], ':') << drives[i].get();
		has_c |= (drives[i] == "C:");
	}
	EXPECT_TRUE(has_c);
}

TEST(PlatformDirectory, NativePathsConvertBothWays) {
	wchar_t native[NativePathSize];
	// a character outside the first plane becomes a surrogate pair and comes back whole
	ASSERT_EQ(to_native_path("C:/a/\xf0\x9f\x98\x80/b", native, NativePathSize), 10u);
	EXPECT_EQ(std::wstring(native), std::wstring(L"C:\\a\\\xd83d\xde00\\b"));
	EXPECT_EQ(std::string(from_native_path(native).get()), "C:/a/\xf0\x9f\x98\x80/b");
	const struct {
		const wchar_t *native;
		const char *path;
	} back[] = {
		{ L"C:\\", "C:" },
		{ L"C:\\Users\\x\\", "C:/Users/x" },
		{ L"\\\\server\\share", "//server/share" },
		{ L"D:\\\xe9t\xe9\\\xd834\xdd1e", "D:/\xc3\xa9t\xc3\xa9/\xf0\x9d\x84\x9e" },
		{ L"", "" },
	};
	for(const auto &c : back) EXPECT_EQ(std::string(from_native_path(c.native).get()), c.path);
	// a name that doesn't fit is refused, not cut
	std::string long_path(NativePathSize, 'a');
	EXPECT_EQ(to_native_path(long_path.c_str(), native, NativePathSize), 0u);
	EXPECT_EQ(to_native_path(long_path.substr(0, NativePathSize - 1).c_str(), native, NativePathSize), NativePathSize);
	// one trailing separator goes before a stat, except at a root
	const struct {
		const wchar_t *before;
		const wchar_t *after;
	} strip[] = {
		{ L"C:\\dir\\", L"C:\\dir" }, { L"dir/", L"dir" }, { L"C:\\", L"C:\\" }, { L"\\", L"\\" }, { L"C:\\dir", L"C:\\dir" },
	};
	for(const auto &c : strip) {
		std::wstring name = c.before;
		strip_separator(&name[0]);
		EXPECT_EQ(std::wstring(name.c_str()), std::wstring(c.after));
	}
}

// The per-user shader cache folder is named with a trailing separator ("<home>/.velk/").
TEST(PlatformDirectory, TrailingSeparatorsFindTheFolder) {
	VelkTest::TempDir dir;
	std::string folder = dir.path() + "/.velk/";
	EXPECT_FALSE(Directory::isDirectory(folder.c_str()));
	ASSERT_TRUE(Directory::createDirectory(folder.c_str()));
	EXPECT_TRUE(Directory::isDirectory(folder.c_str()));
	EXPECT_FALSE(Directory::isFile(folder.c_str()));
	EXPECT_NE(Directory::getFileMTime(folder.c_str()), 0u);
	EXPECT_NE(Directory::getFileAttributes(folder.c_str()), 0u);
	// creating it again finds it
	EXPECT_TRUE(Directory::createDirectory(folder.c_str()));
	EXPECT_TRUE(Directory::createDirectory(folder.c_str(), true));
	ASSERT_TRUE(write_native(folder + "noise.cache", "cache"));
	EXPECT_TRUE(File::isFile((folder + "noise.cache").c_str()));
	EXPECT_TRUE(Directory::removeDirectory(folder.c_str(), true));
	EXPECT_FALSE(exists_native(folder));
}

TEST(PlatformDirectory, RecursiveCreationListingAndRemoval) {
	VelkTest::TempDir dir;
	// a drive prefix is never created itself, and a trailing "/" makes nothing more
	std::string deep = dir.path() + "/a/b/c/";
	ASSERT_TRUE(Directory::createDirectory(deep.c_str(), true));
	EXPECT_TRUE(Directory::isDirectory(dir.file("a/b/c").c_str()));
	// from the root of the current drive
	wchar_t current[MAX_PATH];
	ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, current), 0u);
	ASSERT_TRUE(Directory::changeDirectory(dir.path().c_str()));
	std::string rooted = dir.path().substr(2) + "/r/s";
	EXPECT_TRUE(Directory::createDirectory(rooted.c_str(), true));
	ASSERT_TRUE(SetCurrentDirectoryW(current));
	EXPECT_TRUE(Directory::isDirectory(dir.file("r/s").c_str()));

	ASSERT_TRUE(Directory::createDirectory(dir.file("x").c_str()));
	ASSERT_TRUE(write_native(dir.file("x/two"), "2"));
	ASSERT_TRUE(write_native(dir.file("x/one"), "1"));
	ASSERT_TRUE(write_native(dir.file("top"), "t"));
	Directory listing;
	ASSERT_TRUE(listing.open(dir.path().c_str(), true));
	ASSERT_EQ(listing.getNumFiles(), 3u);
	EXPECT_STREQ(listing.getFileName(0).get(), "top");
	EXPECT_STREQ(listing.getFileName(1).get(), "x/one");
	EXPECT_STREQ(listing.getFileName(2).get(), "x/two");
	std::vector<std::string> folders;
	for(uint32_t i = 0; i < listing.getNumDirectories(); i++) {
		folders.push_back(listing.getDirectoryName(i).get());
		if(folders.back() == "x") {
			EXPECT_EQ(listing.getDirectorySize(i), 2u);
		}
	}
	EXPECT_EQ(folders, (std::vector<std::string> { "a", "a/b", "a/b/c", "r", "r/s", "x" }));

	EXPECT_TRUE(Directory::renameDirectory(dir.file("x").c_str(), dir.file("y").c_str()));
	EXPECT_TRUE(File::isFile(dir.file("y/one").c_str()));
	EXPECT_TRUE(Directory::removeDirectory(dir.file("a").c_str(), true));
	EXPECT_FALSE(exists_native(dir.file("a")));
	VelkTest::LogCapture log;
	EXPECT_FALSE(Directory::removeDirectory(dir.file("y").c_str()));
	ASSERT_EQ(log.messages.size(), 1u);
	EXPECT_EQ(log.messages[0].second.rfind("Directory::removeDirectory(): can't remove \"" + dir.file("y") + "\" directory\n", 0), 0u);
}

// A junction inside a removed tree is removed itself; the folder it leads to keeps its files.
TEST(PlatformDirectory, RemovalDoesNotFollowLinks) {
	VelkTest::TempDir dir;
	ASSERT_TRUE(Directory::createDirectory(dir.file("target").c_str()));
	ASSERT_TRUE(write_native(dir.file("target/kept.txt"), "kept"));
	ASSERT_TRUE(Directory::createDirectory(dir.file("tree/inner").c_str(), true));
	ASSERT_TRUE(write_native(dir.file("tree/inner/gone.txt"), "gone"));
	// wine shows a host link to a folder as a reparse point, the kind a junction is (and makes none itself)
	for(const char *link : { "tree/inner/link", "direct" }) {
		VelkTest::CommandResult made = VelkTest::run({ "ln", "-s", dir.file("target"), dir.file(link) });
		ASSERT_EQ(made.status, 0) << made.err;
		DWORD attributes = GetFileAttributesW(wide(dir.file(link)).c_str());
		ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
		ASSERT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
	}
	// the link shows its target's files
	ASSERT_TRUE(File::isFile(dir.file("tree/inner/link/kept.txt").c_str()));

	// the tree's own files go, the link's target keeps its files; the result says whether the tree is gone (wine
	// can't remove a host link, Windows removes the junction)
	VelkTest::LogCapture log;
	bool removed = Directory::removeDirectory(dir.file("tree").c_str(), true);
	EXPECT_EQ(removed, !exists_native(dir.file("tree")));
	EXPECT_FALSE(exists_native(dir.file("tree/inner/gone.txt")));
	EXPECT_EQ(VelkTest::readFile(dir.file("target/kept.txt")), "kept");
	// a link named directly is not entered either
	removed = Directory::removeDirectory(dir.file("direct").c_str(), true);
	EXPECT_EQ(removed, !exists_native(dir.file("direct")));
	EXPECT_EQ(VelkTest::readFile(dir.file("target/kept.txt")), "kept");
	VelkTest::run({ "rm", "-f", dir.file("tree/inner/link"), dir.file("direct") });
}

TEST(PlatformDirectory, AttributesAndTimes) {
	VelkTest::TempDir dir;
	std::string path = dir.file("hidden.txt");
	ASSERT_TRUE(write_native(path, "h"));
	ASSERT_TRUE(SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY));
	EXPECT_EQ(Directory::getFileAttributes(path.c_str()), Directory::Readable | Directory::Hidden);
	ASSERT_TRUE(Directory::setFileAttributes(path.c_str(), Directory::Readable | Directory::Writable));
	DWORD attributes = GetFileAttributesW(wide(path).c_str());
	EXPECT_FALSE(attributes & FILE_ATTRIBUTE_READONLY);
	EXPECT_TRUE(attributes & FILE_ATTRIBUTE_HIDDEN);
	EXPECT_EQ(Directory::getFileAttributes(path.c_str()), Directory::Readable | Directory::Writable | Directory::Hidden);

	ASSERT_TRUE(Directory::setFileMTime(path.c_str(), 1000000000u));
	EXPECT_EQ(Directory::getFileMTime(path.c_str()), 1000000000u);
	EXPECT_EQ((uint64_t)File::getMTime(path.c_str()), 1000000000u);

	VelkTest::LogCapture log;
	EXPECT_EQ(Directory::getFileAttributes(dir.file("missing").c_str()), 0u);
	EXPECT_EQ(Directory::getFileSize(dir.file("missing").c_str()), 0u);
	ASSERT_EQ(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].second.rfind("Directory::getFileAttributes(): can't stat \"", 0), 0u);
	EXPECT_EQ(log.messages[1].second.rfind("Directory::getFileSize(): can't stat \"", 0), 0u);
}
