// Files and sources of the Windows build: UTF-8 names reach the system as UTF-16, never shortened, and sizes are
// 64-bit throughout.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "PlatformTestUtil.h"
#include "core/Directory.h"
#include "core/File.h"
#include "core/FileReplacement.h"
#include "core/Source.h"
#include "platform/windows/FileLinkWindows.h"
#include "platform/windows/FileReplacementWindows.h"
#include "platform/windows/SourceWindows.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;
using namespace PlatformTest;

namespace {

std::string read_source(Source &source) {
	std::string ret(source.getSize(), '\0');
	size_t size = ret.empty() ? 0 : source.read(&ret[0], ret.size());
	ret.resize(size);
	return ret;
}

// A symbolic link's reparse data as the file system returns it, the target's names after the head.
std::string link_data(DWORD tag, const std::wstring &target, ULONG flags) {
	SymbolicLinkData head = {};
	head.tag = tag;
	head.substitute_size = (WORD)(target.size() * sizeof(wchar_t));
	head.print_offset = head.substitute_size;
	head.data_size = (WORD)(sizeof(head) - 8 + head.substitute_size);
	head.flags = flags;
	return std::string((const char*)&head, sizeof(head)) + std::string((const char*)target.data(), target.size() * sizeof(wchar_t));
}

// the names in a folder, sorted
std::vector<std::string> list_native(const std::string &folder) {
	std::vector<std::string> ret;
	WIN32_FIND_DATAW data;
	HANDLE find = FindFirstFileW(wide(folder + "\\*").c_str(), &data);
	if(find == INVALID_HANDLE_VALUE) return ret;
	do {
		std::string name = utf8(data.cFileName);
		if(name != "." && name != "..") ret.push_back(name);
	} while(FindNextFileW(find, &data));
	FindClose(find);
	std::sort(ret.begin(), ret.end());
	return ret;
}

// How the stand-ins below fail: ReplaceFileW with its error, after doing to the old file what the error tells (it
// stays, is deleted, or is moved to its name and "~"), then the move that follows, or it moves.
struct ReplacementFailure {
	enum Old { Stays, Deleted, Moved };
	DWORD error;
	Old old;
	bool move_fails;
};
ReplacementFailure failure;

BOOL WINAPI failing_replace(LPCWSTR replaced, LPCWSTR, LPCWSTR, DWORD, LPVOID, LPVOID) {
	if(failure.old == ReplacementFailure::Deleted) DeleteFileW(replaced);
	if(failure.old == ReplacementFailure::Moved) MoveFileW(replaced, (std::wstring(replaced) + L"~").c_str());
	SetLastError(failure.error);
	return FALSE;
}

BOOL WINAPI failing_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
	if(!failure.move_fails) return MoveFileExW(from, to, flags);
	SetLastError(ERROR_ACCESS_DENIED);
	return FALSE;
}

// the stand-ins in the system's place while it lives
class FailingReplacementCalls {
public:
	FailingReplacementCalls() : saved(replacement_calls) { replacement_calls = { failing_replace, failing_move }; }
	~FailingReplacementCalls() { replacement_calls = saved; }

private:
	ReplacementCalls saved;
};

} // namespace

// Names beyond the first plane, with the two separators, through every file path of the engine.
TEST(PlatformFiles, UnicodeNamesRoundTrip) {
	VelkTest::TempDir dir;
	static const char *const names[] = {
		"plain.txt",
		"gr\xc3\xbc\xc3\x9f" "e \xce\xb1\xce\xb2.txt",            // Latin-1 and Greek, a blank
		"\xe6\x97\xa5\xe6\x9c\xac.bin",                           // CJK
		"emoji \xf0\x9f\x98\x80 \xf0\x9d\x84\x9e.dat",            // two characters outside the first plane
	};
	for(const char *name : names) {
		SCOPED_TRACE(name);
		std::string path = dir.path() + "/" + name;
		std::string data = std::string("contents of ") + name;
		File file;
		ASSERT_TRUE(file.open(path.c_str(), "wb"));
		EXPECT_EQ(file.write(data.data(), data.size()), data.size());
		file.close();
		// the system sees the very name, surrogate pairs and all
		EXPECT_TRUE(exists_native(path));
		EXPECT_TRUE(File::isFile(path.c_str()));
		EXPECT_EQ(File::getSize(path.c_str()), data.size());
		EXPECT_EQ(Directory::getFileSize(path.c_str()), data.size());

		Source mapped;
		ASSERT_TRUE(mapped.open(path.c_str()));
		EXPECT_TRUE(mapped.isMapped());
		EXPECT_EQ(read_source(mapped), data);
		mapped.close();
		Source::SourceCachedImpl cached;
		ASSERT_TRUE(cached.open(path.c_str()));
		std::string buffer(data.size(), '\0');
		EXPECT_EQ(cached.read((unsigned char*)&buffer[0], buffer.size()), data.size());
		EXPECT_EQ(buffer, data);
		cached.close();

		// "\\" and "/" name the same file
		std::string back = path;
		for(char &c : back) {
			if(c == '/') c = '\\';
		}
		EXPECT_EQ(File::getSize(back.c_str()), data.size());
	}
	Directory listing;
	ASSERT_TRUE(listing.open(dir.path().c_str()));
	ASSERT_EQ(listing.getNumFiles(), 4u);
	std::vector<std::string> listed;
	for(uint32_t i = 0; i < listing.getNumFiles(); i++) listed.push_back(listing.getFileName(i).get());
	for(const char *name : names) EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
	for(const char *name : names) {
		std::string path = dir.path() + "/" + name;
		EXPECT_TRUE(File::remove(path.c_str())) << name;
		EXPECT_FALSE(exists_native(path)) << name;
	}
	// a folder with such a name is made, listed and removed the same way
	std::string folder = dir.path() + "/" + names[3];
	ASSERT_TRUE(Directory::createDirectory((folder + "/inner").c_str(), true));
	ASSERT_TRUE(write_native(folder + "/inner/" + names[2], "x"));
	Directory tree;
	ASSERT_TRUE(tree.open(dir.path().c_str(), true));
	ASSERT_EQ(tree.getNumFiles(), 1u);
	EXPECT_EQ(std::string(tree.getFileName(0).get()), std::string(names[3]) + "/inner/" + names[2]);
	EXPECT_TRUE(Directory::removeDirectory(folder.c_str(), true));
	EXPECT_FALSE(exists_native(folder));
}

// A name longer than the native buffer is refused: cut to 259 units it would name another file.
TEST(PlatformFiles, LongNamesAreRefusedNotCut) {
	VelkTest::TempDir dir;
	std::string long_name = dir.path() + "/" + std::string(300 - dir.path().size() - 1, 'n');
	std::string cut_name = long_name.substr(0, 259);
	ASSERT_TRUE(write_native(cut_name, "the shorter file"));
	VelkTest::LogCapture log;
	EXPECT_FALSE(File::isFile(long_name.c_str()));
	EXPECT_EQ(File::getSize(long_name.c_str()), 0u);
	EXPECT_FALSE(File::remove(long_name.c_str()));
	EXPECT_FALSE(Directory::removeFile(long_name.c_str()));
	EXPECT_FALSE(Directory::isFile(long_name.c_str()));
	File file;
	EXPECT_FALSE(file.open(long_name.c_str(), "rb"));
	EXPECT_FALSE(file.open(long_name.c_str(), "wb"));
	Source source;
	EXPECT_FALSE(source.open(long_name.c_str()));
	EXPECT_FALSE(Directory::createDirectory((long_name + "/sub").c_str(), true));
	// the shorter file is untouched, and nothing else was made
	EXPECT_EQ(VelkTest::readFile(cut_name), "the shorter file");
	Directory listing;
	ASSERT_TRUE(listing.open(dir.path().c_str()));
	EXPECT_EQ(listing.getNumFiles(), 1u);
	EXPECT_EQ(listing.getNumDirectories(), 0u);
	ASSERT_FALSE(log.messages.empty());
	EXPECT_EQ(log.messages[0].second.rfind("Directory::removeFile(): can't remove \"", 0), 0u) << log.messages[0].second;
}

// A sparse file of 4 GiB and 16 bytes: every size is the full 64-bit one and the tail reads back.
TEST(PlatformFiles, FilesOfFourGigabytesAndMore) {
	VelkTest::TempDir dir;
	std::string path = dir.file("large.bin");
	const uint64_t offset = 1ull << 32;
	const std::string tail = "0123456789abcdef";
	HANDLE handle = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(handle, INVALID_HANDLE_VALUE);
	LARGE_INTEGER position;
	position.QuadPart = (LONGLONG)offset;
	DWORD written = 0;
	ASSERT_TRUE(SetFilePointerEx(handle, position, nullptr, FILE_BEGIN));
	ASSERT_TRUE(WriteFile(handle, tail.data(), (DWORD)tail.size(), &written, nullptr));
	CloseHandle(handle);
	const uint64_t size = offset + tail.size();

	EXPECT_EQ((uint64_t)File::getSize(path.c_str()), size);
	EXPECT_EQ(Directory::getFileSize(path.c_str()), size);
	Directory listing;
	ASSERT_TRUE(listing.open(dir.path().c_str()));
	ASSERT_EQ(listing.getNumFiles(), 1u);
	EXPECT_EQ(listing.getFileSize(0u), size);

	Source mapped;
	ASSERT_TRUE(mapped.open(path.c_str()));
	EXPECT_TRUE(mapped.isMapped());
	EXPECT_EQ((uint64_t)mapped.getSize(), size);
	ASSERT_TRUE(mapped.seek(offset));
	std::string buffer(tail.size(), '\0');
	EXPECT_EQ(mapped.read(&buffer[0], buffer.size()), tail.size());
	EXPECT_EQ(buffer, tail);
	mapped.close();

	Source::SourceCachedImpl cached;
	ASSERT_TRUE(cached.open(path.c_str()));
	EXPECT_EQ((uint64_t)cached.getSize(), size);
	ASSERT_TRUE(cached.seekBack(tail.size()));
	EXPECT_EQ((uint64_t)cached.tell(), offset);
	EXPECT_EQ(cached.read((unsigned char*)&buffer[0], buffer.size()), tail.size());
	EXPECT_EQ(buffer, tail);
	cached.close();

	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	EXPECT_EQ((uint64_t)file.getSize(), size);
	ASSERT_TRUE(file.seek(offset + 8));
	EXPECT_EQ((uint64_t)file.tell(), offset + 8);
	file.close();
}

TEST(PlatformFiles, EmptyFilesAndTwoMappedSources) {
	VelkTest::TempDir dir;
	ASSERT_TRUE(Directory::createDirectory(dir.file("a").c_str()));
	ASSERT_TRUE(Directory::createDirectory(dir.file("b").c_str()));
	ASSERT_TRUE(write_native(dir.file("a/same.txt"), "first"));
	ASSERT_TRUE(write_native(dir.file("b/same.txt"), "second file"));
	ASSERT_TRUE(write_native(dir.file("empty"), ""));

	Source::SourceMappedImpl empty;
	ASSERT_TRUE(empty.open(dir.file("empty").c_str()));
	EXPECT_EQ(empty.getSize(), 0u);
	EXPECT_EQ(empty.mapping, nullptr);
	unsigned char byte = 0;
	EXPECT_EQ(empty.read(&byte, 1), 0u);
	EXPECT_FALSE(empty.isAvailable());

	Source a, b;
	ASSERT_TRUE(a.open(dir.file("a/same.txt").c_str()));
	ASSERT_TRUE(b.open(dir.file("b/same.txt").c_str()));
	EXPECT_EQ(read_source(b), "second file");
	EXPECT_EQ(read_source(a), "first");
}

TEST(PlatformFiles, PositionsAndPipes) {
	VelkTest::TempDir dir;
	std::string path = dir.file("data");
	std::string data(3000, '\0');
	for(size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 13);
	ASSERT_TRUE(write_native(path, data));

	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	ASSERT_TRUE(file.seek(100));
	EXPECT_TRUE(file.seekCur(0));
	EXPECT_EQ(file.tell(), 100u);
	ASSERT_TRUE(file.seekBack(10));
	EXPECT_EQ(file.tell(), 2990u);
	file.close();

	// seekCur(0) drops the read-ahead buffer and keeps the logical position
	Source::SourceCachedImpl cached;
	ASSERT_TRUE(cached.open(path.c_str()));
	unsigned char bytes[10];
	ASSERT_EQ(cached.read(bytes, 10), 10u);
	EXPECT_GT(cached.fill, 10u);
	EXPECT_TRUE(cached.seekCur(0));
	EXPECT_EQ(cached.fill, 0u);
	EXPECT_EQ(cached.tell(), 10u);
	ASSERT_EQ(cached.read(bytes, 1), 1u);
	EXPECT_EQ(bytes[0], (unsigned char)data[10]);
	ASSERT_TRUE(cached.seekCur(-5));
	EXPECT_EQ(cached.tell(), 6u);

	// a command pipe has no name and closes as a pipe
	ASSERT_TRUE(file.popen("cmd.exe /c echo piped", "r"));
	EXPECT_TRUE(file.getName().empty());
	char line[64] = {};
	size_t size = file.read(line, sizeof(line) - 1);
	EXPECT_EQ(std::string(line, size).substr(0, 5), "piped");
	EXPECT_TRUE(file.close());
}

// The message of a failure carries the failing call's own error, not an older one.
TEST(PlatformFiles, MissingFilesReportTheirOwnError) {
	VelkTest::TempDir dir;
	std::string path = dir.file("missing.txt");
	std::string not_found = system_text(ERROR_FILE_NOT_FOUND);
	ASSERT_FALSE(not_found.empty());
	VelkTest::LogCapture log;
	File file;
	SetLastError(ERROR_ACCESS_DENIED);
	EXPECT_FALSE(file.open(path.c_str(), "rb"));
	EXPECT_TRUE(file.getName().empty());
	SetLastError(ERROR_ACCESS_DENIED);
	EXPECT_EQ(Directory::getFileAttributes(path.c_str()), 0u);
	ASSERT_EQ(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].second, "File::open(): can't open \"" + path + "\" file\n" + not_found + "\n");
	EXPECT_EQ(log.messages[1].second, "Directory::getFileAttributes(): can't stat \"" + path + "\" file\n" + not_found + "\n");
}

// A folder or file whose access list lets this user only read it is not writable (the folder, whose read-only
// attribute never counts, shows it only there); asking creates and changes nothing.
TEST(PlatformFiles, WritableFollowsTheAccessList) {
	VelkTest::TempDir dir;
	const std::string locked = dir.file("locked"), open = dir.file("open"), kept = dir.file("open/kept.txt"),
		sealed = dir.file("open/sealed.txt");
	ASSERT_TRUE(CreateDirectoryW(wide(locked).c_str(), nullptr));
	ASSERT_TRUE(CreateDirectoryW(wide(open).c_str(), nullptr));
	ASSERT_TRUE(write_native(kept, "kept"));
	ASSERT_TRUE(write_native(sealed, "sealed"));
	ReadOnlySecurity locked_security(locked), sealed_security(sealed);
	ASSERT_TRUE(locked_security.isSet());
	ASSERT_TRUE(sealed_security.isSet());
	struct Case {
		std::string path;
		bool writable;
	};
	std::vector<Case> cases = {
		{ open + "/new.png", true },
		{ kept, true },
		{ locked + "/new.png", false },
		{ locked + "\\new.png", false },
		{ sealed, false },
	};
	// a link is judged by where writing through it goes, also a link to a name not made yet and a chain of links
	const struct {
		std::string link, target;
		bool writable;
	} links[] = {
		{ dir.file("to_new.png"), open + "\\new.png", true },
		{ dir.file("to_link.png"), dir.file("to_new.png"), true },
		{ dir.file("to_kept.txt"), kept, true },
		{ dir.file("to_locked.png"), locked + "\\new.png", false },
		{ dir.file("to_missing.png"), dir.file("missing/new.png"), false },
		{ dir.file("relative.png"), "missing\\new.png", false },
		{ dir.file("open/to_sealed.txt"), "sealed.txt", false },
	};
	size_t unmade = 0;
	for(const auto &l : links) {
		if(make_link(l.link, l.target)) cases.push_back({ l.link, l.writable });
		else unmade++;
	}
	for(const auto &c : cases) {
		EXPECT_EQ(File::isWritable(c.path.c_str()), c.writable) << c.path;
	}
	EXPECT_FALSE(exists_native(open + "/new.png"));
	EXPECT_FALSE(exists_native(locked + "/new.png"));
	EXPECT_EQ(VelkTest::readFile(kept), "kept");
	EXPECT_EQ(VelkTest::readFile(sealed), "sealed");
	if(unmade != 0) GTEST_SKIP() << "the system made no symbolic link: " << unmade << " rows of links were not run";
}

// Where a symbolic link sends the open: the system's "\\??\\" forms of absolute targets, relative targets from the
// link's folder or drive; damaged data and names that don't fit follow nowhere.
TEST(PlatformFiles, LinkTargetsAreWhereTheOpenGoes) {
	const ULONG relative = SymbolicLinkRelative;
	const std::wstring long_name(NativePathSize, L'n');
	const struct {
		const wchar_t *link;
		std::string data;
		const wchar_t *target;
	} cases[] = {
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"\\??\\D:\\out\\x.png", 0), L"D:\\out\\x.png" },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"\\??\\UNC\\server\\share\\x.png", 0), L"\\\\server\\share\\x.png" },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"missing\\x.png", relative), L"C:\\a\\missing\\x.png" },
		{ L"C:/a/b/link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"..\\x.png", relative), L"C:/a/b/..\\x.png" },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"\\b\\x.png", relative), L"C:\\b\\x.png" },
		{ L"C:link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"x.png", relative), L"C:x.png" },
		{ L"link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"x.png", relative), L"x.png" },
		// a folder junction is no symbolic link
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_MOUNT_POINT, L"\\??\\D:\\out", 0), nullptr },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"", relative), nullptr },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, L"x.png", relative).substr(0, 26), nullptr },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, long_name, relative), nullptr },
		{ L"C:\\a\\link.png", link_data(IO_REPARSE_TAG_SYMLINK, long_name.substr(0, NativePathSize - 5), relative), nullptr },
	};
	for(const auto &c : cases) {
		wchar_t target[NativePathSize] = L"unchanged";
		bool followed = link_target(c.link, (const unsigned char*)c.data.data(), c.data.size(), target);
		SCOPED_TRACE(utf8(c.link) + " -> " + (c.target ? utf8(c.target) : std::string("nothing")));
		EXPECT_EQ(followed, c.target != nullptr);
		EXPECT_EQ(std::wstring(target), c.target ? std::wstring(c.target) : std::wstring(L"unchanged"));
	}
}

// A replaced file keeps its attributes, and through a link (where the system makes one) the link is kept and the file
// it ends at replaced, as far as the system follows links: 63, not 64. A device is written as it is.
TEST(PlatformFiles, ReplacementKeepsAttributesAndLinks) {
	VelkTest::TempDir dir;
	const std::string kept = dir.file("kept.txt");
	ASSERT_TRUE(write_native(kept, "old"));
	const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
	ASSERT_TRUE(SetFileAttributesW(wide(kept).c_str(), marks));
	ASSERT_EQ(GetFileAttributesW(wide(kept).c_str()) & marks, marks);
	auto replace = [](const std::string &name, const char *bytes) {
		FileReplacement file;
		return file.open(name.c_str()) && file.getFile().puts(bytes) && file.commit();
	};
	ASSERT_TRUE(replace(kept, "new"));
	EXPECT_EQ(VelkTest::readFile(kept), "new");
	EXPECT_EQ(GetFileAttributesW(wide(kept).c_str()) & marks, marks);
	Directory listing;
	ASSERT_TRUE(listing.open(dir.path().c_str()));
	EXPECT_EQ(listing.getNumFiles(), 1u);

	// NUL takes the bytes; nothing is made beside it
	EXPECT_TRUE(FileReplacement::isReplaceable("NUL"));
	EXPECT_TRUE(replace("NUL", "bytes"));

	size_t unmade = 0;
	for(uint32_t links : { 63u, 64u }) {
		const std::string end = dir.file("end-" + std::to_string(links) + ".txt");
		ASSERT_TRUE(write_native(end, "old"));
		std::string name = end;
		bool made = true;
		for(uint32_t i = 1; i <= links && made; i++) {
			std::string link = end + "-" + std::to_string(i);
			made = make_link(link, name);
			name = link;
		}
		if(!made) {
			unmade++;
			continue;
		}
		SCOPED_TRACE(links);
		VelkTest::LogCapture log;
		EXPECT_EQ(FileReplacement::isReplaceable(name.c_str()), links == 63);
		EXPECT_EQ(replace(name, "new"), links == 63);
		EXPECT_EQ(VelkTest::readFile(end), links == 63 ? "new" : "old");
		EXPECT_NE(GetFileAttributesW(wide(name).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
	}
	if(unmade != 0) GTEST_SKIP() << "the system made no symbolic link: " << unmade << " rows of links were not run";
}

// When the system moved the old file away and the new one can't take its place, the new file is the only copy: it is
// kept under its own name, which the message gives, through another commit and a discard. Where the old file stays,
// or the new one is moved in, nothing is left beside the name. Stand-ins fail as the system may: no file on a disk
// can be made to.
TEST(PlatformFiles, FailedReplacementKeepsTheOnlyCopy) {
	VelkTest::TempDir dir;
	using F = ReplacementFailure;
	const struct {
		ReplacementFailure failure;
		bool committed;
		// what the name holds afterwards (nothing when empty), and what the message says of the old file when the new
		// one is kept
		std::string contents;
		const char *old;
	} cases[] = {
		{ { ERROR_UNABLE_TO_MOVE_REPLACEMENT, F::Deleted, true }, false, "", "the old one is gone" },
		{ { ERROR_UNABLE_TO_MOVE_REPLACEMENT_2, F::Moved, true }, false, "", "the system left the old one under a name it chose" },
		{ { ERROR_UNABLE_TO_MOVE_REPLACEMENT, F::Deleted, false }, true, "new", nullptr },
		{ { ERROR_UNABLE_TO_REMOVE_REPLACED, F::Stays, true }, false, "old", nullptr },
	};
	FailingReplacementCalls stand_ins;
	for(size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		const auto &c = cases[i];
		SCOPED_TRACE(i);
		const std::string folder = dir.file(std::to_string(i)), name = folder + "/out.txt";
		ASSERT_TRUE(CreateDirectoryW(wide(folder).c_str(), nullptr));
		ASSERT_TRUE(write_native(name, "old"));
		failure = c.failure;
		VelkTest::LogCapture log;
		{
			FileReplacement file;
			ASSERT_TRUE(file.open(name.c_str()));
			ASSERT_TRUE(file.getFile().puts("new"));
			EXPECT_EQ(file.commit(), c.committed);
			if(!c.committed) {
				EXPECT_FALSE(file.commit());
			}
			file.discard();
		}
		std::vector<std::string> expected;
		if(!c.contents.empty()) {
			expected.push_back("out.txt");
			EXPECT_EQ(VelkTest::readFile(name), c.contents);
		}
		if(c.failure.old == F::Moved) {
			expected.push_back("out.txt~");
			EXPECT_EQ(VelkTest::readFile(name + "~"), "old");
		}
		std::vector<std::string> listed = list_native(folder);
		if(c.old != nullptr) {
			// the new file: the one name more
			std::string kept;
			for(const std::string &listed_name : listed) {
				if(std::find(expected.begin(), expected.end(), listed_name) == expected.end()) kept = listed_name;
			}
			ASSERT_FALSE(kept.empty());
			expected.push_back(kept);
			EXPECT_EQ(VelkTest::readFile(folder + "/" + kept), "new");
			const std::string message = "FileReplacement::commit(): can't replace \"" + name + "\" file: " + c.old +
				", the new one is kept as \"" + folder + "/" + kept + "\"\n";
			EXPECT_TRUE(log.contains(message)) << log.text;
		}
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(listed, expected);
	}
}
