// Cache files: layout checked by an independent python parser, damaged files, cut saves and concurrent writers.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/TestSupport.h"
#include "core/Blob.h"
#include "core/Cache.h"
#include "core/File.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;
using VelkTest::randomBytes;

// Wraps the string in a blob positioned at its end and saves it under the name; returns the
// cache's result.
bool save(Cache &cache, const std::string &name, const std::string &data) {
	Blob blob((const unsigned char*)data.data(), data.size());
	blob.seek(data.size());
	return cache.save(String(name.c_str()), blob);
}

// The block under a name, or "<none>".
std::string load(Cache &cache, const std::string &name) {
	Blob blob;
	if(!cache.load(String(name.c_str()), blob)) return "<none>";
	// A successful load leaves the blob's position at its start.
	EXPECT_EQ(blob.tell(), 0u);
	return std::string((const char*)blob.getData(), blob.getSize());
}

// Reads a cache file by the format's rules alone and prints data_end, the entries and the records.
const char *parser =
	"import struct, sys\n"
	"d = open(sys.argv[1], 'rb').read()\n"
	"def var(p, n):\n"
	"    v = 0\n"
	"    for i in range(n):\n"
	"        b = d[p]; p += 1\n"
	"        if i == 8: return v | (b << 56), p\n"
	"        if i == 4 and n == 5: return v | (b << 28) & 0xffffffff, p\n"
	"        v |= (b & 0x7f) << (7 * i)\n"
	"        if b & 0x80: return v, p\n"
	"    return v, p\n"
	"h = struct.unpack('<I', d[-4:])[0]\n"
	"e = len(d) - h\n"
	"assert d[e:e + 12] == b'VelkShader01'\n"
	"n = struct.unpack('<I', d[e + 12:e + 16])[0]\n"
	"p = e + 16\n"
	"print('end', e)\n"
	"m = 0\n"
	"for i in range(n):\n"
	"    l, p = var(p, 5)\n"
	"    name = d[p:p + l].decode(); p += l\n"
	"    k, p = var(p, 5)\n"
	"    print('name', name, k)\n"
	"    m = max(m, k + 1)\n"
	"r = 0\n"
	"while p < len(d) - 4:\n"
	"    o, p = var(p, 9)\n"
	"    s, p = var(p, 5)\n"
	"    print('record', o, s)\n"
	"    r += 1\n"
	"assert p == len(d) - 4 and r >= m\n";

// Runs the Python reader on the file and returns what it printed: "end" with the offset where the
// index starts, which is the end of the block data, then each name with its record number and each
// record with its offset and size. A failed assert stops the reader, so its output falls short of
// what the tests expect.
std::string parse(const std::string &path) {
	return VelkTest::runPython(parser, { path }).out;
}

// A cache file with any index at all, as a damaged or foreign writer would leave it.
struct RawIndex {
	// Block bytes placed ahead of the index.
	std::string data;
	std::vector<std::pair<std::string, uint32_t>> names;
	std::vector<std::pair<uint64_t, uint32_t>> records;
	// Lets the stored name count differ from the names actually written.
	uint32_t count = ~0u;	// ~0: the number of names
	int32_t name_extra = 0;	// added to the length of the first name
	// Added to the trailing length, so the trailer can point anywhere in or outside the file.
	int64_t header_extra = 0;

	// Writes v in at most max bytes, seven bits per byte from the lowest, with the high bit set on
	// the last byte; when max - 1 bytes don't finish it, the final byte carries the rest, flagged
	// when max is 5 and as a raw byte when max is 9. For example 3 becomes 0x83, and 300 becomes
	// 0x2c then 0x82.
	static void var(std::string &out, uint64_t v, uint32_t max) {
		for(uint32_t i = 0; i < max - 1; i++) {
			if((v >> 7) == 0) { out += (char)(v | 0x80); return; }
			out += (char)(v & 0x7f);
			v >>= 7;
		}
		out += (char)((max == 9) ? v : (v | 0x80));
	}
	std::string build() const {
		std::string out = data + "VelkShader01";
		uint32_t n = (count == ~0u) ? (uint32_t)names.size() : count;
		out.append((const char*)&n, 4);
		for(size_t i = 0; i < names.size(); i++) {
			var(out, names[i].first.size() + (i == 0 ? name_extra : 0), 5);
			out += names[i].first;
			var(out, names[i].second, 5);
		}
		for(const auto &r : records) {
			var(out, r.first, 9);
			var(out, r.second, 5);
		}
		// The trailer counts from the magic to the end of the file, itself included, so a reader
		// finds the index at file size minus it. For the good index below: 12 magic + 4 count + 6
		// for the names + 4 for the records + 4 = 30, in a 38-byte file whose index starts at 8.
		uint32_t header = (uint32_t)(out.size() + 4 - data.size() + header_extra);
		out.append((const char*)&header, 4);
		return out;
	}
};

} // namespace

TEST(Cache, LayoutAndReopen) {
	VelkTest::TempDir dir;
	std::string path = dir.file("noise.cache");
	Cache cache;
	EXPECT_FALSE(cache.isOpened());
	ASSERT_TRUE(cache.open(path.c_str()));
	EXPECT_TRUE(cache.isOpened());
	EXPECT_FALSE(cache.check(String("a")));
	// Opening a path that doesn't exist creates no file; the first save does.
	EXPECT_FALSE(File::isFile(path.c_str()));

	ASSERT_TRUE(save(cache, "a", "abc"));
	ASSERT_TRUE(save(cache, "b", "defgh"));
	// Blocks follow each other from offset 0 and the index follows them, so "end" is the total
	// block size, 3 + 5 = 8.
	EXPECT_EQ(parse(path), "end 8\nname a 0\nname b 1\nrecord 0 3\nrecord 3 5\n");
	EXPECT_EQ(VelkTest::readFile(path).substr(0, 8), "abcdefgh");

	Cache again;
	ASSERT_TRUE(again.open(path.c_str()));
	// A second cache on the same file reads the index the first one wrote.
	EXPECT_TRUE(again.check(String("a")));
	EXPECT_EQ(load(again, "a"), "abc");
	EXPECT_EQ(load(again, "b"), "defgh");
	EXPECT_EQ(load(again, "c"), "<none>");

	// a name saved again gets a new block; the old one stays unreferenced
	ASSERT_TRUE(save(again, "a", "XY"));
	// "a" now points at record 2, the new block at offset 8, and the data end moves to 10; all
	// three records are kept, so records can outnumber names.
	EXPECT_EQ(parse(path), "end 10\nname a 2\nname b 1\nrecord 0 3\nrecord 3 5\nrecord 8 2\n");
	EXPECT_EQ(load(again, "a"), "XY");

	// a load overwrites the destination from its start and keeps what lies beyond
	Blob dest((const unsigned char*)"0123456789", 10);
	dest.seek(7);
	ASSERT_TRUE(again.load(String("b"), dest));
	// Position 7 plays no part: "defgh" lands at bytes 0 to 4, and the size of 10 is kept.
	EXPECT_EQ(std::string((const char*)dest.getData(), dest.getSize()), "defgh56789");

	// an empty block counts as absent
	ASSERT_TRUE(save(again, "empty", ""));
	EXPECT_FALSE(again.check(String("empty")));
	EXPECT_EQ(load(again, "empty"), "<none>");

	again.clear();
	EXPECT_FALSE(again.isOpened());
	// After clear() the cache is closed, and a save fails instead of reopening the file.
	EXPECT_FALSE(save(again, "c", "x"));
}

// Every damaged file still opens: the cache logs why, cuts the file to nothing and starts an empty
// index in it.
TEST(Cache, DamagedFilesAreStartedAfresh) {
	struct Case { const char *what; std::string file; const char *message; };
	RawIndex good;
	good.data = "abcdefgh";
	good.names = { { "a", 0 }, { "b", 1 } };
	good.records = { { 0, 3 }, { 3, 5 } };
	// Each case copies the good index, changes one field and builds the file from it.
	auto with = [&](auto change) { RawIndex r = good; change(r); return r.build(); };
	// 15 bytes cannot hold magic, count and trailer (20 bytes) and is reset without a message.
	// Past the start, a trailer of 130 in a 38-byte file puts the index 92 bytes before the file;
	// too small, the trailer becomes 8, so the index would start inside itself. The foreign magic
	// changes byte 19, the last magic byte after the 8 data bytes. The offset just under 2^64 plus
	// 0x200 wraps to 0x100 and is still rejected.
	const Case cases[] = {
		{ "15 bytes", std::string(15, 'x'), "" },
		{ "header past the start", with([](RawIndex &r) { r.header_extra = 100; }), "Cache::open(): can't seek to the header\n" },
		{ "header too small", with([](RawIndex &r) { r.header_extra = -(int64_t)(r.build().size() - r.data.size()) + 8; }), "Cache::open(): can't seek to the header\n" },
		{ "foreign magic", with([](RawIndex &r) {}).replace(19, 1, "2"), "Cache::open(): invalid magic 0x6b6c6556 0x64616853 0x32307265\n" },
		{ "index 0xffffffff", with([](RawIndex &r) { r.names[1].second = 0xffffffffu; }), "Cache::open(): can't read offsets\n" },
		{ "index near 2^31", with([](RawIndex &r) { r.names[1].second = 0x7ffffff0u; }), "Cache::open(): can't read offsets\n" },
		{ "block past the data", with([](RawIndex &r) { r.records[1] = { 3, 6 }; }), "Cache::open(): can't read offsets\n" },
		{ "offset past the data", with([](RawIndex &r) { r.records[1] = { 0xffffffffffffff00ull, 0x200 }; }), "Cache::open(): can't read offsets\n" },
		{ "missing records", with([](RawIndex &r) { r.records.pop_back(); }), "Cache::open(): can't read offsets\n" },
		{ "long name", with([](RawIndex &r) { r.name_extra = 1000; }), "Cache::open(): can't read indices\n" },
		{ "huge name", with([](RawIndex &r) { r.name_extra = 0x7ffffff0; }), "Cache::open(): can't read indices\n" },
		{ "name count", with([](RawIndex &r) { r.count = 0x7fffffffu; }), "Cache::open(): can't read indices\n" },
	};
	// the good index is read as it is
	VelkTest::TempDir dir;
	std::string path = dir.file("damaged.cache");
	// The untouched build is loaded first, so each case below fails only through what it changes.
	ASSERT_TRUE(VelkTest::writeFile(path, good.build()));
	{
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		EXPECT_EQ(load(cache, "b"), "defgh");
	}
	for(const Case &c : cases) {
		ASSERT_TRUE(VelkTest::writeFile(path, c.file));
		Cache cache;
		LogCapture log;
		EXPECT_TRUE(cache.open(path.c_str())) << c.what;
		// Only the first logged line is compared; when nothing was logged, find returns npos, npos
		// + 1 wraps to 0 and the compared text is empty, matching the short file's "".
		EXPECT_EQ(log.text.substr(0, log.text.find('\n') + 1), c.message) << c.what;
		EXPECT_FALSE(cache.check(String("a"))) << c.what;
		EXPECT_FALSE(cache.check(String("b"))) << c.what;
		// The damaged content is not kept: open cuts the file to zero bytes.
		EXPECT_EQ(File::getSize(path.c_str()), 0u) << c.what;
		// and the re-created file works
		EXPECT_TRUE(save(cache, "z", "zz")) << c.what;
		// The fresh file holds only the new two-byte block and its index.
		EXPECT_EQ(parse(path), "end 2\nname z 0\nrecord 0 2\n") << c.what;
	}
}

TEST(Cache, CutSaveNeverGivesWrongData) {
	VelkTest::TempDir dir;
	std::string path = dir.file("cut.cache");
	std::map<std::string, std::string> before = { { "k1", randomBytes(100, 1) }, { "k2", randomBytes(257, 2) }, { "k3", randomBytes(40, 3) } };
	{
		Cache cache;
		cache.open(path.c_str());
		for(const auto &i : before) ASSERT_TRUE(save(cache, i.first, i.second));
	}
	// The bytes on disk after the first round; the second round replaces k2 with a longer block
	// and adds k4.
	std::string old_file = VelkTest::readFile(path);
	std::map<std::string, std::string> after = before;
	after["k2"] = randomBytes(300, 4);
	after["k4"] = randomBytes(50, 5);
	{
		Cache cache;
		cache.open(path.c_str());
		ASSERT_TRUE(save(cache, "k2", after["k2"]));
		ASSERT_TRUE(save(cache, "k4", after["k4"]));
	}
	std::string new_file = VelkTest::readFile(path);
	const std::vector<std::string> keys = { "k1", "k2", "k3", "k4" };
	size_t olds = 0, news = 0, empties = 0;
	// the writes run forward from the old end of the blocks; a cut at byte k leaves the new bytes before k
	for(size_t k = 0; k <= new_file.size(); k++) {
		// The file a write cut after k bytes would leave: the new file's first k bytes, then the
		// old file's bytes from k on, if any remain. Once k reaches the old size, it is just a
		// prefix of the new file.
		std::string file = new_file.substr(0, k);
		if(k < old_file.size()) file += old_file.substr(k);
		ASSERT_TRUE(VelkTest::writeFile(path, file));
		Cache cache;
		LogCapture log;
		// Open succeeds whatever the cut; a rejected file is started afresh and shows up as no
		// names at all.
		ASSERT_TRUE(cache.open(path.c_str()));
		std::map<std::string, std::string> seen;
		for(const std::string &key : keys) {
			std::string data = load(cache, key);
			if(data != "<none>") seen[key] = data;
		}
		// Each cut must give exactly the old set of blocks, the new set, or none; a mix, or a
		// block with wrong bytes, fails the test.
		if(seen == before) olds++;
		else if(seen == after) news++;
		else if(seen.empty()) empties++;
		else FAIL() << "a cut at " << k << " gives a mixed state";
	}
	// k = 0 reproduces the old file and the last k the new one; somewhere between, at least one
	// cut must give a rejected file.
	EXPECT_GT(olds, 0u);
	EXPECT_GT(news, 0u);
	EXPECT_GT(empties, 0u);
}

TEST(Cache, ConcurrentWritersKeepEveryBlock) {
	VelkTest::TempDir dir;
	std::string path = dir.file("shared.cache");
	const int processes = 6, blocks = 25;
	std::vector<pid_t> children;
	for(int p = 0; p < processes; p++) {
		// Each child opens its own cache on the same path and saves 25 blocks under names no other
		// child uses.
		pid_t pid = fork();
		ASSERT_NE(pid, -1);
		if(pid == 0) {
			Cache cache;
			bool ok = cache.open(path.c_str());
			for(int b = 0; b < blocks; b++) {
				std::string name = "p" + std::to_string(p) + "b" + std::to_string(b);
				// The save comes before && so every block is attempted even after a failure; ok
				// only records whether all succeeded.
				ok = save(cache, name, randomBytes(100 + b * 37, p * 1000 + b)) && ok;
			}
			// _exit ends the child without running exit handlers or flushing stdio copied from the
			// parent, so the forked copy of the test process does no exit-time work of the test
			// framework.
			_exit(ok ? 0 : 1);
		}
		children.push_back(pid);
	}
	for(pid_t pid : children) {
		int status = 0;
		waitpid(pid, &status, 0);
		// A nonzero code means some save in that child failed.
		EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	}
	Cache cache;
	LogCapture log;
	ASSERT_TRUE(cache.open(path.c_str()));
	// The file left by all writers opens without any logged complaint.
	EXPECT_EQ(log.text, "");
	for(int p = 0; p < processes; p++) {
		for(int b = 0; b < blocks; b++) {
			std::string name = "p" + std::to_string(p) + "b" + std::to_string(b);
			// The expected bytes are rebuilt from the same size and seed the child used.
			EXPECT_TRUE(load(cache, name) == randomBytes(100 + b * 37, p * 1000 + b)) << name;
		}
	}
	std::string index = parse(path);
	// One "end" line plus a name and a record line for each of the 6 × 25 = 150 blocks gives 301,
	// so no block was lost or written twice.
	EXPECT_EQ(std::count(index.begin(), index.end(), '\n'), 1 + 2 * processes * blocks);
}

TEST(Cache, SeesBlocksOfAnotherWriter) {
	VelkTest::TempDir dir;
	std::string path = dir.file("two.cache");
	Cache first, second;
	ASSERT_TRUE(first.open(path.c_str()));
	// Both caches open before either saves, so neither has seen the other's block when it opens.
	ASSERT_TRUE(second.open(path.c_str()));
	ASSERT_TRUE(save(first, "one", "11111"));
	ASSERT_TRUE(save(second, "two", "222"));
	// the second writer appended after the first one's block instead of over it
	EXPECT_EQ(parse(path), "end 8\nname one 0\nname two 1\nrecord 0 5\nrecord 5 3\n");
	// The second cache loads a block only the first one saved.
	EXPECT_EQ(load(second, "one"), "11111");
}

TEST(Cache, SaveAfterALongerIndexLeavesNoOldBytes) {
	// repeated names and records past the last block make an index longer than the one written back
	RawIndex r;
	r.data = "abcdefgh";
	r.names = { { "a", 0 }, { "a", 0 }, { "b", 1 }, { "b", 1 } };
	// The names repeat "a" and "b", and three zero records follow the two real ones, which makes
	// the index longer than needed.
	r.records = { { 0, 3 }, { 3, 5 }, { 0, 0 }, { 0, 0 }, { 0, 0 } };
	VelkTest::TempDir dir;
	std::string path = dir.file("long.cache");
	// Blocks of 1 and 2 bytes move where the shorter rewritten index starts within the old one's
	// bytes.
	for(const std::string &block : { std::string("x"), std::string("xy") }) {
		// The long index is written afresh before each pass, so both passes start from the same
		// file.
		ASSERT_TRUE(VelkTest::writeFile(path, r.build()));
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		ASSERT_TRUE(save(cache, "c", block));
		EXPECT_EQ(load(cache, "c"), block);
		LogCapture log;
		Cache again;
		ASSERT_TRUE(again.open(path.c_str()));
		// Reopening logs nothing and the parser's end check passes, so the file ends with the new
		// index's trailer rather than bytes left from the longer one.
		EXPECT_EQ(log.text, "");
		EXPECT_EQ(load(again, "a"), "abc");
		EXPECT_EQ(load(again, "b"), "defgh");
		EXPECT_EQ(load(again, "c"), block);
		std::string index = parse(path);
		// Only the part before the records is compared: the new block sits at offset 8, the data
		// end moves past it, and the repeated names collapse to a, b and c with record numbers 0
		// to 2.
		EXPECT_EQ(index.substr(0, index.find("record")), "end " + std::to_string(8 + block.size()) + "\nname a 0\nname b 1\nname c 2\n");
	}
}
