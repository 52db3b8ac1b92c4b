/*
 * Tests Directory against the system's own view of a real tree: listings are compared with find
 * and stat run as child commands, and the static helpers for removing, creating, renaming,
 * attributes, times and special folders are checked on temporary directories together with the
 * messages they log on failure. makeTree builds the tree the listing tests share, with byte-order
 * traps, hidden and permission-limited files, links of each kind and a pipe. EnvGuard and the
 * temporary directories keep each change to the environment and the file system inside one test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/Directory.h"
#include "core/Log.h"
#include "support/TestSupport.h"
#include "support/LogCapture.h"

using namespace Velk;
using VelkTest::TempDir;

namespace {

using VelkTest::LogCapture;

// Sets an environment variable for the lifetime of the object (null unsets it).
class EnvGuard {
public:
	// The old value is saved before the change, so the destructor can restore the variable
	// exactly, including its absence.
	EnvGuard(const char* name, const char* value) : name(name) {
		const char* old = getenv(name);
		had_value = (old != nullptr);
		if(had_value) old_value = old;
		if(value != nullptr) setenv(name, value, 1);
		else unsetenv(name);
	}
	~EnvGuard() {
		if(had_value) setenv(name.c_str(), old_value.c_str(), 1);
		else unsetenv(name.c_str());
	}

private:
	std::string name;
	std::string old_value;
	bool had_value = false;
};

void makeDir(const std::string& path) {
	ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
}

// The mode is set by chmod after writing, so the umask doesn't alter it and read-only or
// write-only files can still be created.
void makeFile(const std::string& path, size_t size, mode_t mode = 0644) {
	ASSERT_TRUE(VelkTest::writeFile(path, std::string(size, 'x'))) << path;
	ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void makeLink(const std::string& target, const std::string& path) {
	ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
}

// Splits on newlines; a final newline adds no empty line, but empty lines in the middle are kept.
std::vector<std::string> lines(const std::string& text) {
	std::vector<std::string> ret;
	size_t start = 0;
	while(start < text.size()) {
		size_t end = text.find('\n', start);
		if(end == std::string::npos) end = text.size();
		ret.push_back(text.substr(start, end - start));
		start = end + 1;
	}
	return ret;
}

// find's view of the tree, in the C locale's byte order; -xtype classifies links by their targets
// and find never descends through them
std::vector<std::string> findEntries(const std::string& root, const char* type, bool recursive) {
	// -mindepth 1 leaves out the root itself; without recursion -maxdepth 1 keeps only its direct
	// entries.
	std::vector<std::string> args = { "find", root, "-mindepth", "1" };
	if(!recursive) args.insert(args.end(), { "-maxdepth", "1" });
	// %P prints each path relative to the root, the form the listing uses.
	args.insert(args.end(), { "-xtype", type, "-printf", "%P\\n" });
	VelkTest::CommandResult found = VelkTest::run(args);
	EXPECT_EQ(found.status, 0) << found.err;
	// Sorting with LC_ALL=C orders by raw bytes, so "Zeta" precedes "alpha" and the UTF-8 name
	// comes last.
	VelkTest::CommandResult sorted = VelkTest::run({ "env", "LC_ALL=C", "sort" }, found.out);
	EXPECT_EQ(sorted.status, 0) << sorted.err;
	return lines(sorted.out);
}

std::vector<std::string> names(const Array<String>& array) {
	std::vector<std::string> ret;
	for(const String& s : array) ret.push_back(s.get());
	return ret;
}

// A tree with names that test the byte order, hidden entries, permissions and symbolic links.
void makeTree(const std::string& root, const std::string& outside) {
	makeFile(root + "/Zeta", 3);
	makeFile(root + "/alpha", 10, 0400);
	makeFile(root + "/.hidden", 0, 0700);
	makeFile(root + "/a-b", 7, 0200);
	makeFile(root + "/\xc3\xa9t\xc3\xa9", 5);
	makeDir(root + "/a");
	makeFile(root + "/a/x", 1);
	makeDir(root + "/a/b");
	makeFile(root + "/a/b/y", 2);
	makeDir(root + "/a/b/c");
	makeFile(root + "/a/b/c/z", 4000);
	makeFile(root + "/a/b/c/Z", 1);
	makeDir(root + "/a.b");
	makeFile(root + "/a.b/q", 9);
	makeDir(root + "/B");
	makeDir(root + "/empty");
	makeDir(root + "/dir with space");
	makeFile(root + "/dir with space/f", 1);
	makeLink(outside, root + "/a/outside");
	makeLink("../alpha", root + "/a/alpha-link");
	makeLink("missing", root + "/dangling");
	makeLink("..", root + "/a/b/up");
	ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0644), 0);
}

} // namespace

TEST(DirectoryTest, ListingMatchesFind) {
	TempDir tree;
	TempDir outside;
	makeFile(outside.file("keep"), 1);
	makeTree(tree.path(), outside.path());
	for(bool recursive : { false, true }) {
		Directory dir;
		LogCapture log;
		ASSERT_TRUE(dir.open(tree.path().c_str(), recursive));
		EXPECT_EQ(log.text, "");
		EXPECT_TRUE(dir.isOpened());
		EXPECT_EQ(std::string(dir.getName().get()), tree.path());
		std::vector<std::string> files = findEntries(tree.path(), "f", recursive);
		std::vector<std::string> directories = findEntries(tree.path(), "d", recursive);
		// The listing must hold the same relative paths as find, in the same byte order.
		EXPECT_EQ(names(dir.getFiles()), files) << "recursive " << recursive;
		EXPECT_EQ(names(dir.getDirectories()), directories) << "recursive " << recursive;
		ASSERT_EQ(dir.getNumFiles(), files.size());
		ASSERT_EQ(dir.getNumDirectories(), directories.size());

		// records follow their names through the sort; stat -L sees what a link points at
		std::vector<std::string> args = { "stat", "-L", "-c", "%s\t%a\t%X\t%Y\t%Z" };
		// stat prints rows in argument order, so row i belongs to file i, and the loop below
		// relies on the listing having that same order.
		for(const std::string& file : files) args.push_back(tree.path() + "/" + file);
		VelkTest::CommandResult details = VelkTest::run(args);
		ASSERT_EQ(details.status, 0) << details.err;
		std::vector<std::string> rows = lines(details.out);
		ASSERT_EQ(rows.size(), files.size());
		for(uint32_t i = 0; i < dir.getNumFiles(); i++) {
			std::vector<std::string> fields;
			std::string line = rows[i];
			// Cuts the row at each tab; the last field has no tab after it and is added after the
			// loop.
			for(size_t tab; (tab = line.find('\t')) != std::string::npos; line = line.substr(tab + 1)) fields.push_back(line.substr(0, tab));
			fields.push_back(line);
			ASSERT_EQ(fields.size(), 5u);
			uint32_t mode = uint32_t(std::stoul(fields[1], nullptr, 8));
			// Owner read, write and execute map to flags 1, 2 and 8: alpha at 0400 gives 1, a-b at
			// 0200 gives 2, .hidden at 0700 gives 11.
			uint32_t attributes = ((mode & 0400) ? 1 : 0) | ((mode & 0200) ? 2 : 0) | ((mode & 0100) ? 8 : 0);
			EXPECT_EQ(dir.getFileSize(i), std::stoull(fields[0])) << files[i];
			EXPECT_EQ(dir.getFileAttributes(i), attributes) << files[i];
			EXPECT_EQ(dir.getFileATime(i), std::stoull(fields[2])) << files[i];
			EXPECT_EQ(dir.getFileMTime(i), std::stoull(fields[3])) << files[i];
			EXPECT_EQ(dir.getFileCTime(i), std::stoull(fields[4])) << files[i];
		}
		for(uint32_t i = 0; i < dir.getNumDirectories(); i++) {
			std::string name = dir.getDirectoryName(i).get();
			uint32_t below = 0;
			if(recursive) {
				// A directory's size counts files at any depth below it: recursively, "a" holds
				// a/x, a/alpha-link, a/b/y, a/b/c/z and a/b/c/Z, so 5; without recursion nothing
				// below is listed, so 0.
				for(const std::string& file : files) below += (file.compare(0, name.size() + 1, name + "/") == 0);
			}
			EXPECT_EQ(dir.getDirectorySize(i), below) << name;
			// 11 is 1 | 2 | 8, so each listed directory is expected readable, writable and
			// executable.
			EXPECT_EQ(dir.getDirectoryAttributes(i), 11u) << name;
			EXPECT_EQ(dir.getDirectoryCTime(i), Directory::getFileCTime((tree.path() + "/" + name).c_str())) << name;
		}
	}
}

TEST(DirectoryTest, ListingOrderAndLinks) {
	TempDir tree;
	TempDir outside;
	makeFile(outside.file("keep"), 1);
	makeTree(tree.path(), outside.path());
	Directory dir;
	ASSERT_TRUE(dir.open(tree.path().c_str(), true));
	std::vector<std::string> files = names(dir.getFiles());
	std::vector<std::string> directories = names(dir.getDirectories());
	// Position of a name in a list, or -1 when absent, so a result below 0 means not listed.
	auto index = [](const std::vector<std::string>& list, const char* name) {
		for(size_t i = 0; i < list.size(); i++) {
			if(list[i] == name) return int(i);
		}
		return -1;
	};
	// 'Z' (0x5a) sorts before 'a' (0x61), and 0xc3, the first byte of the UTF-8 name, after both.
	EXPECT_LT(index(files, "Zeta"), index(files, "alpha"));
	EXPECT_LT(index(files, "alpha"), index(files, "\xc3\xa9t\xc3\xa9"));
	EXPECT_GE(index(files, ".hidden"), 0);
	EXPECT_GE(index(files, "a/alpha-link"), 0);
	// Links to directories are listed among the directories under their own names.
	EXPECT_GE(index(directories, "a/outside"), 0);
	EXPECT_GE(index(directories, "a/b/up"), 0);
	// A link to nothing and the pipe appear in neither list.
	EXPECT_LT(index(files, "dangling"), 0);
	EXPECT_LT(index(files, "pipe"), 0);
	// links to directories are listed but never entered
	EXPECT_LT(index(files, "a/outside/keep"), 0);
	EXPECT_LT(index(files, "a/b/up/x"), 0);
	for(const std::string& name : files) EXPECT_TRUE(name.front() != '/' && name.back() != '/') << name;
	dir.close();
	EXPECT_FALSE(dir.isOpened());
	// close() empties the lists along with the opened state.
	EXPECT_EQ(dir.getNumFiles(), 0u);
	EXPECT_EQ(dir.getNumDirectories(), 0u);
}

TEST(DirectoryTest, OpenEmptyAndMissing) {
	TempDir root;
	Directory dir;
	ASSERT_TRUE(dir.open(root.path().c_str(), true));
	EXPECT_EQ(dir.getNumFiles(), 0u);
	EXPECT_EQ(dir.getNumDirectories(), 0u);
	LogCapture log;
	std::string missing = root.file("missing");
	EXPECT_FALSE(dir.open(missing.c_str(), false));
	EXPECT_TRUE(log.contains("Directory::open(): can't open \"" + missing + "\" directory\n"));
	// The system's error text is logged with the message.
	EXPECT_TRUE(log.contains(strerror(ENOENT)));
	// a failed open leaves the object as it was
	EXPECT_EQ(std::string(dir.getName().get()), root.path());
}

TEST(DirectoryTest, RecursiveRemovalKeepsLinkTargets) {
	TempDir tree;
	TempDir outside;
	makeFile(outside.file("keep"), 1);
	makeDir(outside.file("sub"));
	makeFile(outside.file("sub/deep"), 1);
	std::string root = tree.file("root");
	makeDir(root);
	makeTree(root, outside.path());
	makeLink(outside.path(), root + "/a/b/c/outside2");
	{
		// a link named directly is not a directory: nothing behind it is touched
		LogCapture log;
		EXPECT_FALSE(Directory::removeDirectory((root + "/a/outside").c_str(), true));
		EXPECT_TRUE(log.contains("Directory::removeDirectory(): can't remove \"" + root + "/a/outside\" directory\n"));
	}
	LogCapture log;
	// The tree holds links out of it and a link back up it; recursive removal takes away the links
	// themselves without going through them.
	EXPECT_TRUE(Directory::removeDirectory(root.c_str(), true));
	EXPECT_EQ(log.text, "");
	struct stat st;
	// lstat fails only if nothing at all is left at the path, not even a link.
	EXPECT_NE(lstat(root.c_str(), &st), 0);
	// Files reached only through links survive, both one and two levels below the linked
	// directory.
	EXPECT_TRUE(Directory::isFile(outside.file("keep").c_str()));
	EXPECT_TRUE(Directory::isFile(outside.file("sub/deep").c_str()));
}

TEST(DirectoryTest, RemoveDirectory) {
	TempDir root;
	makeDir(root.file("d"));
	makeFile(root.file("d/f"), 1);
	LogCapture log;
	// Without recursion a directory that still holds a file is not removed.
	EXPECT_FALSE(Directory::removeDirectory(root.file("d").c_str(), false));
	EXPECT_TRUE(log.contains("Directory::removeDirectory(): can't remove \"" + root.file("d") + "\" directory\n"));
	EXPECT_TRUE(Directory::removeFile(root.file("d/f").c_str()));
	EXPECT_TRUE(Directory::removeDirectory(root.file("d").c_str(), false));
	EXPECT_FALSE(Directory::isDirectory(root.file("d").c_str()));
	log.text.clear();
	// A missing path fails even with recursion and reports ENOENT.
	EXPECT_FALSE(Directory::removeDirectory(root.file("none").c_str(), true));
	EXPECT_TRUE(log.contains(strerror(ENOENT)));
	EXPECT_FALSE(Directory::removeFile(root.file("none").c_str()));
	EXPECT_TRUE(log.contains("Directory::removeFile(): can't remove \"" + root.file("none") + "\" file\n"));
}

TEST(DirectoryTest, CreateDirectory) {
	TempDir root;
	std::string top = root.file("one");
	std::string path = top + "/two/three/";
	{
		LogCapture log;
		EXPECT_TRUE(Directory::createDirectory(path.c_str(), true));
		// Creating a directory that already exists succeeds, recursive or not, and logs nothing.
		EXPECT_TRUE(Directory::createDirectory(path.c_str(), true));
		EXPECT_TRUE(Directory::createDirectory(path.c_str(), false));
		EXPECT_EQ(log.text, "");
	}
	for(const std::string& level : { top, top + "/two", top + "/two/three" }) EXPECT_TRUE(Directory::isDirectory(level.c_str())) << level;
	struct stat st;
	ASSERT_EQ(stat(top.c_str(), &st), 0);
	// The lambda reads the umask by setting it to 0 and putting the old value straight back; the
	// mode must be 0755 less those bits, e.g. 0755 under umask 022.
	EXPECT_EQ(st.st_mode & 0777, 0755 & ~[] { mode_t m = umask(0); umask(m); return m; }());
	{
		LogCapture log;
		// An empty path succeeds with recursion and fails without; any log is captured and
		// ignored.
		EXPECT_TRUE(Directory::createDirectory("", true));
		EXPECT_FALSE(Directory::createDirectory("", false));
	}
	makeFile(root.file("file"), 1);
	struct Case {
		std::string path;
		bool recursive;
		std::string failing;
		int error;
	} cases[] = {
		{ root.file("file"), false, root.file("file"), EEXIST },
		{ root.file("file"), true, root.file("file"), EEXIST },
		{ root.file("file/sub/deeper"), true, root.file("file"), EEXIST },
		{ root.file("missing/sub"), false, root.file("missing/sub"), ENOENT },
	};
	// A recursive call reports the component that blocks it: for "file/sub/deeper" that is "file",
	// an existing regular file, hence EEXIST; without recursion a missing parent is reported as
	// the full path with ENOENT.
	for(const Case& c : cases) {
		LogCapture log;
		EXPECT_FALSE(Directory::createDirectory(c.path.c_str(), c.recursive)) << c.path;
		EXPECT_TRUE(log.contains("Directory::createDirectory(): can't create \"" + c.failing + "\" directory\n")) << log.text;
		EXPECT_TRUE(log.contains(strerror(c.error))) << log.text;
	}
}

TEST(DirectoryTest, FileAttributes) {
	TempDir root;
	std::string file = root.file("f");
	struct Case {
		mode_t before;
		Directory::Attributes attributes;
		const char* after;
	} cases[] = {
		{ 0644, Directory::Readable, "444" },
		{ 0600, Directory::Readable | Directory::Writable | Directory::Executable, "700" },
		{ 0755, 0, "55" },
		{ 0640, Directory::Hidden | Directory::Temporary, "40" },
		{ 04644, Directory::Readable | Directory::Executable, "4544" },
	};
	// Only owner bits follow the flags, read, write and execute from Readable, Writable and
	// Executable; group, other and setuid bits stay, and Hidden and Temporary change nothing.
	// 04644 with Readable | Executable keeps setuid 4 and group and other 44, with owner 5, giving
	// 4544.
	for(const Case& c : cases) {
		makeFile(file, 1, c.before);
		EXPECT_TRUE(Directory::setFileAttributes(file.c_str(), c.attributes));
		VelkTest::CommandResult mode = VelkTest::run({ "stat", "-c", "%a", file });
		// stat prints %a without leading zeros, so 055 shows as "55".
		EXPECT_EQ(mode.out, std::string(c.after) + "\n");
		// Reading back gives only the flags inside 11.
		EXPECT_EQ(Directory::getFileAttributes(file.c_str()), c.attributes & 11u);
		ASSERT_EQ(chmod(file.c_str(), 0644), 0);
		// The file is removed so makeFile creates it anew with the next case's mode.
		ASSERT_EQ(unlink(file.c_str()), 0);
	}
}

TEST(DirectoryTest, FileTimesAndSizes) {
	TempDir root;
	std::string file = root.file("f");
	makeFile(file, 12345);
	EXPECT_TRUE(Directory::isFile(file.c_str()));
	EXPECT_FALSE(Directory::isDirectory(file.c_str()));
	EXPECT_TRUE(Directory::isDirectory(root.path().c_str()));
	EXPECT_FALSE(Directory::isFile(root.path().c_str()));
	EXPECT_EQ(Directory::getFileSize(file.c_str()), 12345u);
	// The access time is read first so the check below can show the mtime change left it alone.
	uint64_t atime = Directory::getFileATime(file.c_str());
	EXPECT_TRUE(Directory::setFileMTime(file.c_str(), 1000000000));
	VelkTest::CommandResult times = VelkTest::run({ "stat", "-c", "%X %Y %Z", file });
	EXPECT_EQ(times.out, std::to_string(atime) + " 1000000000 " + std::to_string(Directory::getFileCTime(file.c_str())) + "\n");
	EXPECT_EQ(Directory::getFileMTime(file.c_str()), 1000000000u);

	std::string missing = root.file("missing");
	struct Case {
		const char* operation;
		uint64_t (*get)(const char*);
	} cases[] = {
		{ "getFileMTime", Directory::getFileMTime },
		{ "getFileATime", Directory::getFileATime },
		{ "getFileCTime", Directory::getFileCTime },
		{ "getFileSize", Directory::getFileSize },
	};
	// Each getter returns 0 for a missing file and logs its own name with the system error.
	for(const Case& c : cases) {
		LogCapture log;
		EXPECT_EQ(c.get(missing.c_str()), 0u);
		EXPECT_TRUE(log.contains(std::string("Directory::") + c.operation + "(): can't stat \"" + missing + "\" file\n")) << log.text;
		EXPECT_TRUE(log.contains(strerror(ENOENT)));
	}
	LogCapture log;
	// A missing file reads as no attributes, and setting attributes or the modification time
	// fails; each call logs that it could not stat the file.
	EXPECT_EQ(Directory::getFileAttributes(missing.c_str()), 0u);
	EXPECT_FALSE(Directory::setFileAttributes(missing.c_str(), 1));
	EXPECT_FALSE(Directory::setFileMTime(missing.c_str(), 1));
	EXPECT_FALSE(Directory::isFile(missing.c_str()));
	EXPECT_TRUE(log.contains("Directory::getFileAttributes(): can't stat \"" + missing + "\" file\n"));
	EXPECT_TRUE(log.contains("Directory::setFileAttributes(): can't stat \"" + missing + "\" file\n"));
	EXPECT_TRUE(log.contains("Directory::setFileMTime(): can't stat \"" + missing + "\" file\n"));
}

TEST(DirectoryTest, RenameAndChangeDirectory) {
	TempDir root;
	makeDir(root.file("old"));
	EXPECT_TRUE(Directory::renameDirectory(root.file("old").c_str(), root.file("new").c_str()));
	EXPECT_TRUE(Directory::isDirectory(root.file("new").c_str()));
	LogCapture log;
	// The source is gone after the first rename, so renaming it again fails.
	EXPECT_FALSE(Directory::renameDirectory(root.file("old").c_str(), root.file("other").c_str()));
	EXPECT_TRUE(log.contains("Directory::renameDirectory(): can't rename \"" + root.file("old") + "\" directory\n"));

	String saved = Directory::getCurrentDirectory();
	ASSERT_FALSE(saved.empty());
	char resolved[PATH_MAX];
	// The expected path goes through realpath, as the current directory comes back with any links
	// in the path resolved.
	ASSERT_NE(realpath(root.file("new").c_str(), resolved), nullptr);
	EXPECT_TRUE(Directory::changeDirectory(root.file("new").c_str()));
	EXPECT_EQ(std::string(Directory::getCurrentDirectory().get()), resolved);
	// The original directory is restored before the failing call, so the process never stays in
	// the temporary one.
	EXPECT_TRUE(Directory::changeDirectory(saved.get()));
	EXPECT_FALSE(Directory::changeDirectory(root.file("old").c_str()));
	EXPECT_TRUE(log.contains("Directory::changeDirectory(): can't change \"" + root.file("old") + "\" directory\n"));
}

TEST(DirectoryTest, SpecialFolders) {
	{
		EnvGuard home("HOME", "/some/home/");
		// HOME is returned as given, trailing slash included, and the config directory is the same
		// value.
		EXPECT_EQ(std::string(Directory::getHomeDirectory().get()), "/some/home/");
		EXPECT_EQ(std::string(Directory::getConfigDirectory().get()), "/some/home/");
	}
	{
		LogCapture log;
		EnvGuard home("HOME", nullptr);
		// Without HOME both come back empty and nothing is logged.
		EXPECT_TRUE(Directory::getHomeDirectory().empty());
		EXPECT_TRUE(Directory::getConfigDirectory().empty());
		EXPECT_EQ(log.text, "");
	}
	EXPECT_EQ(std::string(Directory::getTempDirectory().get()), "/tmp");
	Array<String> drives = Directory::getDriveNames();
	// The only drive is the root.
	ASSERT_EQ(drives.size(), 1u);
	EXPECT_EQ(std::string(drives[0].get()), "/");
}

TEST(DirectoryTest, DocumentsDirectory) {
	struct Case {
		const char* output;	// null: no command at all
		const char* home;
		const char* expected;
	} cases[] = {
		{ "/x/docs/\n", "/h", "/x/docs" },
		{ "/x/docs\n", "/h", "/x/docs" },
		{ "\n\r\n/x/d\r\nmore\n", "/h", "/x/d" },
		{ "/\n", "/h", "/h" },
		{ "", "/h", "/h" },
		{ nullptr, "/h", "/h" },
		{ nullptr, "/h/", "/h/" },
	};
	// A trailing slash is trimmed, blank lines and carriage returns are skipped to the first real
	// line, and a bare "/", empty output or no command at all fall back to HOME as given.
	for(const Case& c : cases) {
		TempDir bin;
		if(c.output != nullptr) {
			VelkTest::writeFile(bin.file("output"), c.output);
			// The script answers only a single DOCUMENTS argument and runs cat by absolute path,
			// because PATH holds just this directory.
			std::string script = "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = DOCUMENTS ] && /bin/cat '" + bin.file("output") + "'\n";
			ASSERT_TRUE(VelkTest::writeFile(bin.file("xdg-user-dir"), script));
			ASSERT_EQ(chmod(bin.file("xdg-user-dir").c_str(), 0755), 0);
		}
		// With PATH set to this directory alone, no system xdg-user-dir can answer in place of the
		// fake one, and with no script there is none at all.
		EnvGuard path("PATH", bin.path().c_str());
		EnvGuard home("HOME", c.home);
		EXPECT_EQ(std::string(Directory::getDocumentsDirectory().get()), c.expected) << (c.output ? c.output : "(none)");
	}
}
