// Sources: callback streams, mapped and buffered files, and windows inside them.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "core/Blob.h"
#include "core/Log.h"
#include "core/SourcePosix.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// Byte i is the low 8 bits of i * 13 + i / 256, so the pattern does not repeat every 256 bytes.
// For example, byte 1 is 13 and byte 256 is 3329 mod 256 = 1.
std::string numbers(size_t size) {
	std::string ret(size, '\0');
	for(size_t i = 0; i < size; i++) ret[i] = (char)(i * 13 + (i >> 8));
	return ret;
}

// A file of 1,000 known bytes in a temporary folder.
struct SourceFile {
	// dir must stay declared before path, because members are initialised in declaration order and
	// path is built from dir.file().
	VelkTest::TempDir dir;
	std::string path = dir.file("source.bin");
	std::string data = numbers(1000);
	SourceFile() { VelkTest::writeFile(path, data); }
};

// Calls read until it returns 0, so the whole remaining content is collected. step must not exceed
// the 4096-byte buffer; the callers pass at most 1000.
std::string read_all(Stream &stream, size_t step) {
	std::string ret;
	char buffer[4096];
	while(size_t n = stream.read(buffer, step)) ret.append(buffer, n);
	return ret;
}

} // namespace

TEST(Source, MappedAndEmptyFiles) {
	SourceFile file;
	Source source;
	ASSERT_TRUE(source.open(file.path.c_str()));
	EXPECT_TRUE(source.isMapped());
	EXPECT_EQ(source.getSize(), 1000u);
	EXPECT_EQ(source.getName(), file.path.c_str());
	EXPECT_TRUE(read_all(source, 7) == file.data);
	EXPECT_FALSE(source.isAvailable());
	// The opened file is read-only through Source: a write reports 0 bytes taken.
	EXPECT_EQ(source.write("x", 1), 0u);

	std::string empty = file.dir.file("empty");
	VelkTest::writeFile(empty, "");
	Source nothing;
	// A zero-length file still opens and still reports itself as mapped.
	ASSERT_TRUE(nothing.open(empty.c_str()));
	EXPECT_TRUE(nothing.isMapped());
	EXPECT_EQ(nothing.getSize(), 0u);
	char c;
	EXPECT_EQ(nothing.read(&c, 1), 0u);
	EXPECT_FALSE(nothing.isAvailable());

	std::string missing = file.dir.file("missing");
	// The capture must exist before open() so that the failure message is collected instead of
	// printed.
	LogCapture log;
	Source none;
	EXPECT_FALSE(none.open(missing.c_str()));
	EXPECT_FALSE(none.isOpened());
	// The second log line is the system's error text for a missing file.
	EXPECT_EQ(log.text, "Source::open(): can't open \"" + missing + "\" file\nNo such file or directory\n");
}

TEST(Source, BufferedReads) {
	SourceFile file;
	// reads of every size around the 1,024-byte buffer, mixed with seeks
	const size_t steps[] = { 1, 2, 3, 1000, 1023, 1024, 1025 };
	for(size_t step : steps) {
		Source::SourceCachedImpl cached;
		ASSERT_TRUE(cached.open(file.path.c_str()));
		EXPECT_FALSE(cached.isMapped());
		std::string got;
		// 2048 bytes leaves room for the largest step, 1025.
		unsigned char buffer[2048];
		while(size_t n = cached.read(buffer, step)) {
			got.append((const char*)buffer, n);
			// tell() must equal the number of bytes handed out so far, whichever way the reads
			// fall across the buffer.
			EXPECT_EQ(cached.tell(), got.size());
		}
		EXPECT_TRUE(got == file.data) << step;
		EXPECT_FALSE(cached.isAvailable());
	}
	Source::SourceCachedImpl cached;
	ASSERT_TRUE(cached.open(file.path.c_str()));
	unsigned char buffer[16];
	// After this read the position is 10, so the first case, cur -5, lands on 5.
	EXPECT_EQ(cached.read(buffer, 10), 10u);
	// inside the buffered bytes and outside them
	struct Case { const char *op; long arg; size_t pos; };
	const Case cases[] = {
		{ "cur", -5, 5 }, { "cur", 500, 505 }, { "cur", 600, 1105 }, { "seek", 990, 990 }, { "cur", -900, 90 }, { "back", 0, 1000 }, { "back", 10, 990 },
	};
	// The cases chain: each starts where the previous one left off. For example, cur 500 from 5
	// gives 505 and cur 600 from there gives 1105, past the 1000-byte end. seekBack counts from
	// the end, so back 10 gives 990.
	for(const Case &c : cases) {
		if(c.op[0] == 'c') cached.seekCur(c.arg);
		else if(c.op[0] == 'b') cached.seekBack(c.arg);
		else cached.seek(c.arg);
		EXPECT_EQ(cached.tell(), c.pos) << c.op << " " << c.arg;
		if(c.pos < 1000) {
			ASSERT_EQ(cached.read(buffer, 1), 1u);
			EXPECT_EQ(buffer[0], (unsigned char)file.data[c.pos]);
			// Undoes the one-byte check read so that the next relative move starts from c.pos.
			cached.seekCur(-1);
		}
	}
	// a 10-byte file read with a 16-byte request
	std::string small = file.dir.file("small");
	VelkTest::writeFile(small, "0123456789");
	Source::SourceCachedImpl ten;
	ASSERT_TRUE(ten.open(small.c_str()));
	EXPECT_EQ(ten.getSize(), 10u);
	// A request longer than the file returns only the 10 bytes it holds.
	EXPECT_EQ(ten.read(buffer, 16), 10u);
}

TEST(Source, Windows) {
	SourceFile file;
	Source source;
	ASSERT_TRUE(source.open(file.path.c_str()));
	// The window covers file bytes 50 to 149: after seek(0), reads return data.substr(50, 100),
	// and the size becomes 100.
	source.setName("inner.bin", 50, 100);
	EXPECT_EQ(source.getName(), "inner.bin");
	EXPECT_EQ(source.getSize(), 100u);
	// before the first seek the position lies outside the window: nothing is read from there
	char c;
	EXPECT_EQ(source.tell(), 0u);
	EXPECT_EQ(source.read(&c, 1), 0u);
	ASSERT_TRUE(source.seek(0));
	EXPECT_TRUE(read_all(source, 30) == file.data.substr(50, 100));
	EXPECT_FALSE(source.isAvailable());
	// seekBack(0) places the position at the window's end, 100.
	EXPECT_TRUE(source.seekBack(0));
	EXPECT_EQ(source.tell(), 100u);

	// moves that would leave the window stop at its edge
	struct Case { const char *op; long start, arg; bool ret; size_t pos; };
	const Case cases[] = {
		{ "seek", 0, 101, false, 100 }, { "seek", 0, 100, true, 100 }, { "back", 0, 30, true, 70 }, { "back", 0, 101, false, 0 },
		{ "cur", 10, -11, false, 0 }, { "cur", 10, -10, true, 0 }, { "cur", 10, 91, false, 100 }, { "cur", 10, 90, true, 100 },
	};
	for(const Case &c : cases) {
		// Every case starts from c.start. A move that would leave the window returns false and is
		// clamped to the nearer edge. For example, cur -11 from 10 stops at 0, and cur 91 from 10
		// stops at 100.
		source.seek(c.start);
		bool ret = (c.op[0] == 's') ? source.seek(c.arg) : (c.op[0] == 'b') ? source.seekBack(c.arg) : source.seekCur(c.arg);
		EXPECT_EQ(ret, c.ret) << c.op << " " << c.start << " " << c.arg;
		EXPECT_EQ(source.tell(), c.pos) << c.op << " " << c.start << " " << c.arg;
		// Reading from the clamped position must give exactly the file bytes up to the window's
		// end. At position 100 nothing is left to read.
		std::string rest = read_all(source, 1000);
		EXPECT_TRUE(rest == file.data.substr(50 + c.pos, 100 - c.pos)) << c.op << " " << c.start << " " << c.arg;
	}
}

TEST(Source, CallbackAndMoves) {
	// Static so that the lambda without captures, which converts to a plain function pointer, can
	// still record the requested name.
	static std::string asked;
	auto callback = [](const char *name, void *data) -> Stream* {
		asked = name;
		if(std::string(name) != "virtual") return nullptr;
		// Wraps 5 bytes of the callback data, which is "hello" without its terminator.
		Blob *blob = new Blob((const unsigned char*)data, 5, "from blob");
		return blob;
	};
	// The callback is set on Source itself, not on one object. It is cleared again below so that
	// later opens use real files.
	Source::setCallback(callback, (void*)"hello");
	EXPECT_EQ(Source::getCallbackData(), (void*)"hello");
	Source source;
	ASSERT_TRUE(source.open("virtual"));
	EXPECT_EQ(asked, "virtual");
	EXPECT_EQ(source.getName(), "from blob");
	EXPECT_TRUE(source.isMapped());
	EXPECT_EQ(read_all(source, 2), "hello");
	// the caller may refuse the callback
	LogCapture log;
	Source other;
	asked.clear();
	// Passing false makes open() skip the callback. asked stays empty and the open fails, with its
	// message captured by log.
	EXPECT_FALSE(other.open("virtual", false));
	EXPECT_TRUE(asked.empty());
	Source::setCallback(nullptr, nullptr);

	// Copying transfers the stream: the source is closed afterwards, and assignment behaves the
	// same way.
	Source copy(source);
	EXPECT_FALSE(source.isOpened());
	EXPECT_TRUE(copy.isOpened());
	Source assigned;
	assigned = copy;
	EXPECT_FALSE(copy.isOpened());
	// move() hands the stream to the caller and leaves the Source closed, so the caller deletes
	// it.
	Stream *moved = assigned.move();
	EXPECT_FALSE(assigned.isOpened());
	EXPECT_EQ(moved->getName(), "from blob");
	delete moved;
}
