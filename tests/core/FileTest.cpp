// File streams over stdio files, descriptors and command pipes.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

#include "support/TestSupport.h"
#include "core/File.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

} // namespace

TEST(File, WriteReadAndPositions) {
	VelkTest::TempDir dir;
	std::string path = dir.file("data.bin");
	File file;
	EXPECT_FALSE(file.isOpened());
	ASSERT_TRUE(file.open(path.c_str(), "wb+"));
	EXPECT_EQ(file.getName(), path.c_str());
	EXPECT_FALSE(file.isMapped());
	EXPECT_TRUE(file.puts("0123456789"));
	// the size is the one found at open
	EXPECT_EQ(file.getSize(), 0u);
	EXPECT_TRUE(file.flush());
	EXPECT_EQ(File::getSize(path.c_str()), 10u);

	struct Case { const char *op; long arg; bool ret; size_t pos; };
	const Case cases[] = {
		{ "seek", 4, true, 4 }, { "cur", 3, true, 7 }, { "cur", 0, true, 7 }, { "cur", -7, true, 0 },
		{ "back", 0, true, 10 }, { "back", 2, true, 8 }, { "cur", -20, false, 8 },
	};
	for(const Case &c : cases) {
		bool ret = (c.op[0] == 's') ? file.seek(c.arg) : (c.op[0] == 'b') ? file.seekBack(c.arg) : file.seekCur(c.arg);
		EXPECT_EQ(ret, c.ret) << c.op << " " << c.arg;
		EXPECT_EQ(file.tell(), c.pos) << c.op << " " << c.arg;
	}
	char buffer[16];
	file.seek(6);
	EXPECT_TRUE(file.isAvailable());
	EXPECT_EQ(file.read(buffer, 16), 4u);
	EXPECT_FALSE(file.isAvailable());
	EXPECT_TRUE(file.close());
	EXPECT_FALSE(file.isOpened());

	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	EXPECT_EQ(file.getSize(), 10u);
	EXPECT_EQ(file.gets(), "0123456789");

	EXPECT_TRUE(File::isFile(path.c_str()));
	EXPECT_FALSE(File::isFile(dir.path().c_str()));
	EXPECT_GT(File::getMTime(path.c_str()), 0);
	EXPECT_EQ(File::getMTime(dir.file("missing").c_str()), 0);
	file.close();
	EXPECT_TRUE(File::remove(path.c_str()));
	EXPECT_FALSE(File::remove(path.c_str()));
}

TEST(File, CopiesMoveTheOpenState) {
	VelkTest::TempDir dir;
	std::string path = dir.file("moved.txt");
	File a;
	ASSERT_TRUE(a.open(path.c_str(), "wb"));
	File b(a);
	EXPECT_FALSE(a.isOpened());
	EXPECT_TRUE(b.isOpened());
	EXPECT_TRUE(b.puts("abc"));
	File c;
	c = b;
	EXPECT_FALSE(b.isOpened());
	EXPECT_TRUE(c.puts("def"));
	Stream *d = c.move();
	EXPECT_FALSE(c.isOpened());
	EXPECT_TRUE(d->isOpened());
	delete d;
	EXPECT_EQ(VelkTest::readFile(path), "abcdef");
	// a file that lost its state to a move can still be destroyed
	File e(static_cast<File&&>(a));
	EXPECT_FALSE(e.isOpened());
}

TEST(File, FailuresAreLogged) {
	VelkTest::TempDir dir;
	std::string path = dir.file("missing/file");
	LogCapture log;
	File file;
	EXPECT_FALSE(file.open(path.c_str(), "rb"));
	EXPECT_FALSE(file.isOpened());
	EXPECT_TRUE(file.getName().empty());
	EXPECT_EQ(log.text, "File::open(): can't open \"" + path + "\" file\nNo such file or directory\n");
}

TEST(File, PipesAndDescriptors) {
	File pipe;
	ASSERT_TRUE(pipe.popen("echo pipe; exit 3", "r"));
	EXPECT_TRUE(pipe.getName().empty());
	String line;
	EXPECT_TRUE(pipe.readLine(line));
	EXPECT_EQ(line, "pipe");
	EXPECT_TRUE(pipe.close());

	File out;
	VelkTest::TempDir dir;
	std::string path = dir.file("piped");
	ASSERT_TRUE(out.popen(("cat > '" + path + "'").c_str(), "w"));
	EXPECT_TRUE(out.puts("through cat"));
	EXPECT_TRUE(out.close());	// waits for the command
	EXPECT_EQ(VelkTest::readFile(path), "through cat");

	// a descriptor without a name is still a file, closed with fclose
	int fd = ::open(path.c_str(), O_RDONLY);
	ASSERT_NE(fd, -1);
	File desc;
	ASSERT_TRUE(desc.open(fd, "", "rb"));
	EXPECT_EQ(desc.gets(), "through cat");
	EXPECT_TRUE(desc.close());
	EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

// Whether a name can be opened for writing, asked without creating or changing anything; the permission cases
// need a user the system holds to them (root writes anywhere).
TEST(File, IsWritableAsksWithoutWriting) {
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.txt"), folder = dir.file("folder");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
	// links are written through, also one to a name not made yet; one into a missing folder can't be
	ASSERT_EQ(symlink(existing.c_str(), dir.file("to-existing").c_str()), 0);
	ASSERT_EQ(symlink("folder/linked.txt", dir.file("to-new").c_str()), 0);
	ASSERT_EQ(symlink("missing/linked.txt", dir.file("to-missing").c_str()), 0);
	ASSERT_EQ(symlink("loop", dir.file("loop").c_str()), 0);
	struct Case {
		std::string path;
		bool writable;
	} cases[] = {
		{ existing, true },
		{ dir.file("new.txt"), true },
		{ folder + "/new.txt", true },
		{ dir.file("missing/new.txt"), false },
		{ existing + "/new.txt", false },
		{ folder, false },
		{ folder + "/", false },
		{ "", false },
		{ dir.file("to-existing"), true },
		{ dir.file("to-new"), true },
		{ dir.file("to-missing"), false },
		{ dir.file("loop"), false },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(Velk::File::isWritable(c.path.c_str()), c.writable) << c.path;
		EXPECT_EQ(VelkTest::readFile(existing), "keep");
		EXPECT_NE(access(dir.file("new.txt").c_str(), F_OK), 0) << c.path;
		EXPECT_NE(access((folder + "/new.txt").c_str(), F_OK), 0) << c.path;
		EXPECT_NE(access((folder + "/linked.txt").c_str(), F_OK), 0) << c.path;
	}
	if(geteuid() != 0) {
		ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
		ASSERT_EQ(chmod(existing.c_str(), 0444), 0);
		EXPECT_FALSE(Velk::File::isWritable((folder + "/new.txt").c_str()));
		EXPECT_FALSE(Velk::File::isWritable(existing.c_str()));
		chmod(folder.c_str(), 0755);
		chmod(existing.c_str(), 0644);
	}
}

// Two names reach one file when opening them would: through "." and "..", symbolic and hard links, also for a name
// not made yet; a name whose folder is missing reaches nothing. Where case is ignored, so do two names in one folder
// that differ only in case, their links followed.
TEST(File, IsSameResolvesNamesAsOpenDoes) {
	VelkTest::TempDir dir;
	const std::string existing = dir.file("existing.txt"), other = dir.file("other.txt"), folder = dir.file("folder");
	ASSERT_TRUE(VelkTest::writeFile(existing, "keep"));
	ASSERT_TRUE(VelkTest::writeFile(other, "keep"));
	ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
	ASSERT_EQ(symlink(existing.c_str(), dir.file("to-existing").c_str()), 0);
	ASSERT_EQ(symlink("folder/../linked.txt", dir.file("to-new").c_str()), 0);
	ASSERT_EQ(symlink("folder", dir.file("to-folder").c_str()), 0);
	ASSERT_EQ(link(existing.c_str(), dir.file("hard.txt").c_str()), 0);
	ASSERT_TRUE(VelkTest::writeFile(dir.file("Existing.TXT"), "keep"));
	struct Case {
		std::string path_0, path_1;
		bool same, same_ignoring_case;
	} cases[] = {
		{ existing, existing, true, true },
		{ existing, dir.path() + "/./folder/../existing.txt", true, true },
		{ dir.file("new.txt"), folder + "/../new.txt", true, true },
		{ dir.file("to-existing"), existing, true, true },
		{ dir.file("hard.txt"), existing, true, true },
		{ dir.file("to-new"), dir.file("linked.txt"), true, true },
		{ dir.file("to-folder") + "/new.txt", folder + "/new.txt", true, true },
		{ existing, other, false, false },
		{ existing, dir.file("new.txt"), false, false },
		{ dir.file("new.txt"), dir.file("New.txt"), false, true },
		{ existing, dir.file("EXISTING.txt"), false, true },
		{ existing, dir.file("Existing.TXT"), false, true },
		{ dir.file("to-existing"), folder + "/../EXISTING.TXT", false, true },
		{ dir.file("to-new"), dir.file("Linked.txt"), false, true },
		{ dir.file("to-folder") + "/New.txt", folder + "/nEW.txt", false, true },
		{ dir.file("new.txt"), folder + "/new.txt", false, false },
		{ dir.file("new.txt"), folder + "/NEW.txt", false, false },
		{ dir.file("new.txt"), dir.file("new.txt2"), false, false },
		{ dir.file("missing/new.txt"), dir.file("missing/new.txt"), false, false },
		{ dir.file("missing/new.txt"), dir.file("missing/NEW.txt"), false, false },
		{ "", "", false, false },
	};
	for(const Case &c : cases) {
		EXPECT_EQ(Velk::File::isSame(c.path_0.c_str(), c.path_1.c_str()), c.same) << c.path_0 << " " << c.path_1;
		EXPECT_EQ(Velk::File::isSame(c.path_1.c_str(), c.path_0.c_str()), c.same) << c.path_1 << " " << c.path_0;
		EXPECT_EQ(Velk::File::isSameIgnoringCase(c.path_0.c_str(), c.path_1.c_str()), c.same_ignoring_case) << c.path_0 << " " << c.path_1;
		EXPECT_EQ(Velk::File::isSameIgnoringCase(c.path_1.c_str(), c.path_0.c_str()), c.same_ignoring_case) << c.path_1 << " " << c.path_0;
	}
	// asking makes nothing
	EXPECT_NE(access(dir.file("new.txt").c_str(), F_OK), 0);
	EXPECT_NE(access(dir.file("linked.txt").c_str(), F_OK), 0);
}

// A chain of links at the end of a name reaches what the system's open reaches: 40 links are followed, a 41st is
// refused (ELOOP), for a chain ending at a file and at a name not made yet alike.
TEST(File, LinkChainsEndWhereTheSystemStops) {
	VelkTest::TempDir dir;
	for(uint32_t links : { 39u, 40u, 41u }) {
		for(bool exists : { true, false }) {
			const std::string end = dir.file("end-" + std::to_string(links) + (exists ? "-file" : "-new"));
			if(exists) ASSERT_TRUE(VelkTest::writeFile(end, "end"));
			std::string name = end;
			for(uint32_t i = 1; i <= links; i++) {
				std::string link = end + "-" + std::to_string(i);
				ASSERT_EQ(symlink(name.c_str(), link.c_str()), 0);
				name = link;
			}
			SCOPED_TRACE(name);
			// the system itself, as the oracle
			int fd = ::open(name.c_str(), O_RDONLY);
			if(fd >= 0) ::close(fd);
			int error = errno;
			bool reached = (links <= 40);
			EXPECT_EQ(fd >= 0 || error == ENOENT, reached);
			EXPECT_EQ(File::isWritable(name.c_str()), reached);
			EXPECT_EQ(File::isSame(name.c_str(), end.c_str()), reached);
			EXPECT_EQ(access(end.c_str(), F_OK) == 0, exists);
		}
	}
}
