// The POSIX side of whole-file replacement: links, permission bits and owners, writes that fail as on a full disk,
// and devices, which are written as they are.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "core/FileReplacement.h"
#include "support/FileMarksPosix.h"
#include "support/LogCapture.h"
#include "support/OtherUserPosix.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

// the entries of a folder, dot files included, each with what a link points at
std::vector<std::string> listing(const std::string &folder) {
	std::vector<std::string> ret;
	DIR *dir = opendir(folder.c_str());
	if(dir == nullptr) return ret;
	while(dirent *entry = readdir(dir)) {
		std::string name = entry->d_name;
		if(name == "." || name == "..") continue;
		char target[4096];
		ssize_t size = readlink((folder + "/" + name).c_str(), target, sizeof(target));
		if(size > 0) name += " -> " + std::string(target, (size_t)size);
		ret.push_back(name);
	}
	closedir(dir);
	std::sort(ret.begin(), ret.end());
	return ret;
}

bool replace(const std::string &name, const std::string &bytes) {
	FileReplacement file;
	return file.open(name.c_str()) && file.getFile().puts(bytes.c_str()) && file.commit();
}

} // namespace

// Through a link the link is kept and the file it ends at replaced, its new file made in that file's folder, also
// for a link to a name not made yet and a chain of 40 links; a 41st is refused as the system refuses it.
TEST(FileReplacement, LinksAreKeptAndTheirTargetsReplaced) {
	VelkTest::TempDir dir;
	const std::string other = dir.file("other");
	ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
	ASSERT_TRUE(VelkTest::writeFile(other + "/target.txt", "old"));
	ASSERT_EQ(symlink("other/target.txt", dir.file("link.txt").c_str()), 0);
	ASSERT_EQ(symlink("other/new.txt", dir.file("to-new.txt").c_str()), 0);
	{
		FileReplacement file;
		ASSERT_TRUE(file.open(dir.file("link.txt").c_str()));
		// the new file is beside the target, where a rename can put it in place
		EXPECT_EQ(listing(other).size(), 2u);
		EXPECT_EQ(listing(dir.path()).size(), 3u);
		EXPECT_TRUE(file.getFile().puts("through the link"));
		EXPECT_TRUE(file.commit());
	}
	EXPECT_EQ(VelkTest::readFile(other + "/target.txt"), "through the link");
	EXPECT_TRUE(replace(dir.file("to-new.txt"), "made through the link"));
	EXPECT_EQ(VelkTest::readFile(other + "/new.txt"), "made through the link");
	EXPECT_EQ(listing(dir.path()), (std::vector<std::string> { "link.txt -> other/target.txt", "other", "to-new.txt -> other/new.txt" }));
	EXPECT_EQ(listing(other), (std::vector<std::string> { "new.txt", "target.txt" }));

	for(uint32_t links : { 40u, 41u }) {
		const std::string end = dir.file("end-" + std::to_string(links));
		ASSERT_TRUE(VelkTest::writeFile(end, "old"));
		std::string name = end;
		for(uint32_t i = 1; i <= links; i++) {
			std::string link = end + "-" + std::to_string(i);
			ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
			name = link;
		}
		SCOPED_TRACE(links);
		VelkTest::LogCapture log;
		EXPECT_EQ(FileReplacement::isReplaceable(name.c_str()), links == 40);
		EXPECT_EQ(replace(name, "new"), links == 40);
		EXPECT_EQ(VelkTest::readFile(end), links == 40 ? "new" : "old");
		struct stat info;
		EXPECT_EQ(lstat(name.c_str(), &info), 0);
		EXPECT_TRUE(S_ISLNK(info.st_mode));
	}
}

// A replaced file keeps its permission bits, and for root its owner and group; a new file gets what the user's mask
// gives a plain create.
TEST(FileReplacement, PermissionBitsAndOwnersAreKept) {
	VelkTest::TempDir dir;
	const std::string name = dir.file("kept.txt");
	for(mode_t mode : { 0640u, 0600u, 0755u, 0444u, 0604u }) {
		chmod(name.c_str(), 0644);
		ASSERT_TRUE(VelkTest::writeFile(name, "old"));
		ASSERT_EQ(chmod(name.c_str(), mode), 0);
		// a file this user may not write is not replaced: that needs root
		if((mode & 0200) == 0 && geteuid() != 0) continue;
		ASSERT_TRUE(replace(name, "new")) << mode;
		struct stat info;
		ASSERT_EQ(stat(name.c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & 07777, mode);
		EXPECT_EQ(VelkTest::readFile(name), "new");
	}
	mode_t mask = umask(027);
	EXPECT_TRUE(replace(dir.file("new.txt"), "new"));
	umask(mask);
	struct stat info;
	ASSERT_EQ(stat(dir.file("new.txt").c_str(), &info), 0);
	EXPECT_EQ(info.st_mode & 07777, 0640u);

	if(geteuid() == 0) {
		ASSERT_EQ(chown(name.c_str(), 1234, 5678), 0);
		ASSERT_EQ(chmod(name.c_str(), 02750), 0);
		ASSERT_TRUE(replace(name, "owned"));
		ASSERT_EQ(stat(name.c_str(), &info), 0);
		EXPECT_EQ(info.st_uid, 1234u);
		EXPECT_EQ(info.st_gid, 5678u);
		EXPECT_EQ(info.st_mode & 07777, 02750u);
	}
}

// Writes that fail part-way, as on a full disk (here past a file size limit, which holds for root too; SIGXFSZ is
// ignored so that the write returns EFBIG): close reports it, and the existing file, or its absence, stays as it
// was, with nothing left beside it.
TEST(FileReplacement, FailedWritesLeaveTheFileAsItWas) {
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.txt"), target = dir.file("target.txt");
	ASSERT_TRUE(VelkTest::writeFile(existing, "old"));
	ASSERT_TRUE(VelkTest::writeFile(target, "old target"));
	ASSERT_EQ(symlink("target.txt", dir.file("link.txt").c_str()), 0);
	const std::vector<std::string> before = listing(dir.path());
	const std::string bytes(4096, 'x');
	for(const std::string &name : { existing, dir.file("link.txt"), dir.file("new.txt") }) {
		SCOPED_TRACE(name);
		VelkTest::LogCapture log;
		FileReplacement file;
		ASSERT_TRUE(file.open(name.c_str()));
		struct rlimit limit, small;
		ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
		small = limit;
		small.rlim_cur = 512;
		void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
		ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
		file.getFile().write(bytes.data(), bytes.size());
		bool closed = file.close();
		setrlimit(RLIMIT_FSIZE, &limit);
		signal(SIGXFSZ, handler);
		EXPECT_FALSE(closed);
		EXPECT_NE(log.text.find("FileReplacement::close(): can't write \"" + name + "\" file\nFile too large\n"), std::string::npos) << log.text;
		EXPECT_FALSE(file.commit());
		file.discard();
		EXPECT_EQ(listing(dir.path()), before);
		EXPECT_EQ(VelkTest::readFile(existing), "old");
		EXPECT_EQ(VelkTest::readFile(target), "old target");
	}
}

// A device is written as it is, never replaced: a write to /dev/full fails at close, one to /dev/null succeeds, and
// both stay devices.
TEST(FileReplacement, DevicesAreWrittenInPlace) {
	VelkTest::TempDir dir;
	ASSERT_EQ(symlink("/dev/full", dir.file("full").c_str()), 0);
	for(const char *name : { "/dev/null", "/dev/full" }) {
		SCOPED_TRACE(name);
		bool full = std::string(name) == "/dev/full";
		EXPECT_TRUE(FileReplacement::isReplaceable(name));
		VelkTest::LogCapture log;
		FileReplacement file;
		ASSERT_TRUE(file.open(full ? dir.file("full").c_str() : name));
		EXPECT_TRUE(file.getFile().puts("bytes"));
		EXPECT_EQ(file.close(), !full);
		EXPECT_EQ(file.commit(), !full);
		struct stat info;
		ASSERT_EQ(stat(name, &info), 0);
		EXPECT_TRUE(S_ISCHR(info.st_mode));
	}
	EXPECT_EQ(listing(dir.path()), std::vector<std::string> { "full -> /dev/full" });
}

// A folder that takes no new file refuses the files in it, which can't be replaced even when they may be written;
// the superuser writes anywhere, so that case is skipped for root.
TEST(FileReplacement, LockedFoldersRefuseTheirFiles) {
	if(geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
	VelkTest::TempDir dir;
	const std::string locked = dir.file("locked");
	ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
	ASSERT_TRUE(VelkTest::writeFile(locked + "/open.txt", "old"));
	ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
	EXPECT_FALSE(FileReplacement::isReplaceable((locked + "/open.txt").c_str()));
	EXPECT_FALSE(FileReplacement::isReplaceable((locked + "/new.txt").c_str()));
	{
		VelkTest::LogCapture log;
		FileReplacement file;
		EXPECT_FALSE(file.open((locked + "/open.txt").c_str()));
	}
	EXPECT_EQ(VelkTest::readFile(locked + "/open.txt"), "old");
	chmod(locked.c_str(), 0755);
}

// A user without root who replaces a file of theirs with set-id bits keeps the bits, which the system clears on a
// write by such a user; root makes the replacements as another user, in a folder of that user's.
TEST(FileReplacement, SetIdBitsStayWithoutRoot) {
	VelkTest::TempDir dir;
	bool root = (geteuid() == 0);
	if(root) ASSERT_EQ(chown(dir.path().c_str(), VelkTest::OtherUser, VelkTest::OtherUser), 0);
	const std::string name = dir.file("tool");
	auto replace_all = [&]() {
		std::string ret;
		for(mode_t mode : { 02750u, 04755u, 06755u, 04700u }) {
			if(!VelkTest::writeFile(name, "old") || chmod(name.c_str(), mode) != 0) return std::string("can't set up");
			VelkTest::LogCapture log;
			struct stat info;
			bool replaced = replace(name, "new") && stat(name.c_str(), &info) == 0;
			char text[32];
			snprintf(text, sizeof(text), "%o %s ", replaced ? (unsigned)(info.st_mode & 07777) : 0u, VelkTest::readFile(name).c_str());
			ret += text;
			chmod(name.c_str(), 0644);
		}
		return ret;
	};
	EXPECT_EQ(root ? VelkTest::asUser(VelkTest::OtherUser, replace_all) : replace_all(), "2750 new 4755 new 6755 new 4700 new ");
}

namespace {

// whether the question and a replacement agree for each name, as this user: "1" for a name replaced, "0" for one
// refused, a "?" where the two differ
std::string replaceable(const std::vector<std::string> &names) {
	std::string ret;
	for(const std::string &name : names) {
		VelkTest::LogCapture log;
		bool asked = FileReplacement::isReplaceable(name.c_str());
		bool replaced = replace(name, "new");
		ret += (asked != replaced) ? '?' : asked ? '1' : '0';
	}
	return ret;
}

} // namespace

// In a folder with the sticky bit the system lets only the file's owner, the folder's owner and root rename over a
// file, so another user's file is refused before any work, also through a link, though that user may write it.
// Each answer is checked against a real replacement; root gives the files to other users, so the test needs it.
TEST(FileReplacement, StickyFoldersRefuseOtherUsersFiles) {
	if(geteuid() != 0) GTEST_SKIP() << "only root gives files to other users";
	VelkTest::TempDir dir;
	const uid_t owner = 1234, user = VelkTest::OtherUser;
	const std::string sticky = dir.file("sticky"), users = dir.file("users"), plain = dir.file("plain");
	ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
	for(const std::string &folder : { sticky, users, plain }) {
		ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
		ASSERT_EQ(chmod(folder.c_str(), folder == plain ? 0777 : 01777), 0);
		ASSERT_TRUE(VelkTest::writeFile(folder + "/theirs.txt", "old"));
		ASSERT_EQ(chown((folder + "/theirs.txt").c_str(), owner, owner), 0);
		ASSERT_EQ(chmod((folder + "/theirs.txt").c_str(), 0666), 0);
	}
	// the folder of the user's own
	ASSERT_EQ(chown(users.c_str(), user, user), 0);
	ASSERT_TRUE(VelkTest::writeFile(sticky + "/mine.txt", "old"));
	ASSERT_EQ(chown((sticky + "/mine.txt").c_str(), user, user), 0);
	ASSERT_EQ(symlink("../sticky/theirs.txt", (plain + "/link.txt").c_str()), 0);
	const std::vector<std::string> names = { sticky + "/theirs.txt", plain + "/link.txt", sticky + "/mine.txt", sticky + "/new.txt",
		users + "/theirs.txt", plain + "/theirs.txt" };
	EXPECT_EQ(VelkTest::asUser(user, [&]() { return replaceable(names); }), "001111");
	EXPECT_EQ(VelkTest::readFile(sticky + "/theirs.txt"), "old");
	std::vector<std::string> left;
	for(const std::string &entry : listing(sticky)) left.push_back(entry);
	EXPECT_EQ(left, (std::vector<std::string> { "mine.txt", "new.txt", "theirs.txt" }));
	// root may act for any owner
	EXPECT_EQ(replaceable({ sticky + "/theirs.txt" }), "1");
}

// The system renames nothing out of or into a folder marked append-only (chattr +a) and over a file marked
// append-only or immutable (+i), so these names are refused before any work, also through a link; each answer is
// checked against a real replacement. Setting the marks needs root.
TEST(FileReplacement, AppendOnlyAndImmutableNamesAreRefused) {
	if(geteuid() != 0) GTEST_SKIP() << "only root sets append-only and immutable marks";
	ASSERT_TRUE(VelkTest::requireTool("chattr"));
	VelkTest::TempDir dir;
	const std::string appending = dir.file("appending"), fixed = dir.file("fixed");
	for(const std::string &folder : { appending, fixed }) {
		ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
		ASSERT_TRUE(VelkTest::writeFile(folder + "/old.txt", "old"));
	}
	ASSERT_TRUE(VelkTest::writeFile(dir.file("appended.txt"), "old"));
	ASSERT_TRUE(VelkTest::writeFile(dir.file("immutable.txt"), "old"));
	ASSERT_EQ(symlink("immutable.txt", dir.file("link.txt").c_str()), 0);
	VelkTest::FileMarks marks;
	if(!marks.set(appending, "+a")) GTEST_SKIP() << "the temporary folder's file system keeps no append-only mark";
	ASSERT_TRUE(marks.set(fixed, "+i"));
	ASSERT_TRUE(marks.set(dir.file("appended.txt"), "+a"));
	ASSERT_TRUE(marks.set(dir.file("immutable.txt"), "+i"));
	const std::vector<std::string> names = { appending + "/old.txt", appending + "/new.txt", fixed + "/old.txt", fixed + "/new.txt",
		dir.file("appended.txt"), dir.file("immutable.txt"), dir.file("link.txt"), dir.file("new.txt") };
	EXPECT_EQ(replaceable(names), "00000001");
	for(const std::string &name : { appending + "/old.txt", fixed + "/old.txt", dir.file("appended.txt"), dir.file("immutable.txt") }) {
		EXPECT_EQ(VelkTest::readFile(name), "old") << name;
	}
}
