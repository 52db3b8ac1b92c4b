// Blob storage, copies, base64 and SHA-1 (checked against base64 and sha1sum) and row-packed data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "core/Blob.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;
using VelkTest::randomBytes;

// The size is passed explicitly, so zero bytes inside the string are kept.
Blob to_blob(const std::string &data) {
	return Blob((const unsigned char*)data.data(), data.size());
}

// Reads the whole contents regardless of the cursor.
std::string to_string(const Blob &blob) {
	return std::string((const char*)blob.getData(), blob.getSize());
}

std::string str(const String &s) {
	return std::string(s.get(), s.size());
}

} // namespace

TEST(Blob, GrowthAndSeeks) {
	Blob blob;
	EXPECT_EQ(blob.write("0123456789", 10), 10u);
	EXPECT_EQ(blob.getSize(), 10u);
	// Ten bytes give a capacity of 16, so the eleventh byte fits without growing.
	EXPECT_EQ(blob.getCapacity(), 16u);
	blob.write("a", 1);
	EXPECT_EQ(blob.getCapacity(), 16u);
	blob.setSize(10);

	// The first letter of op selects seek, seekBack or seekCur from cursor start; a failing seek
	// still moves the cursor, clamped into 0..10, e.g. seek(20) fails and lands at 10, seekCur(-5)
	// from 3 fails and lands at 0.
	struct Case { const char *op; ssize_t start, arg; bool ret; size_t pos; };
	const Case cases[] = {
		{ "seek", 0, 20, false, 10 }, { "seek", 0, 10, true, 10 }, { "seek", 5, 3, true, 3 },
		{ "back", 0, 0, true, 10 }, { "back", 0, 4, true, 6 }, { "back", 5, 11, false, 0 },
		{ "cur", 3, -5, false, 0 }, { "cur", 3, 8, false, 10 }, { "cur", 3, 7, true, 10 }, { "cur", 3, -3, true, 0 },
	};
	for(const Case &c : cases) {
		blob.seek(c.start);
		bool ret = (c.op[0] == 's') ? blob.seek(c.arg) : (c.op[0] == 'b') ? blob.seekBack(c.arg) : blob.seekCur(c.arg);
		EXPECT_EQ(ret, c.ret) << c.op << " " << c.start << " " << c.arg;
		EXPECT_EQ(blob.tell(), c.pos) << c.op << " " << c.start << " " << c.arg;
	}

	// writing in the middle overwrites and grows past the end
	blob.seek(8);
	// Overwrites bytes 8 and 9 and appends z, so the size goes from 10 to 11.
	blob.write("xyz", 3);
	EXPECT_EQ(to_string(blob), "01234567xyz");
	char out[8];
	blob.seek(9);
	EXPECT_EQ(blob.read(out, 8), 2u);
	EXPECT_FALSE(blob.isAvailable());
	// shrinking below the cursor moves it to the new end
	blob.setSize(4);
	EXPECT_EQ(blob.tell(), 4u);
	blob.shrink();
	EXPECT_EQ(blob.getCapacity(), 4u);
	// writing a blob's own bytes while it grows
	blob.seekBack(0);
	// The source is the blob's own buffer while the write grows it from 4 to 8 bytes, yet the
	// copied bytes stay intact.
	blob.write(blob.getData(), 4);
	EXPECT_EQ(to_string(blob), "01230123");
}

TEST(Blob, CopiesAndMoves) {
	Blob a = to_blob("alpha");
	a.setName("a.bin");
	a.seek(2);
	Blob b(a);
	EXPECT_EQ(to_string(b), "alpha");
	EXPECT_EQ(b.getName(), "a.bin");
	EXPECT_EQ(to_string(a), "alpha");

	// Passing true takes a's data and cursor, leaving a empty but still opened.
	Blob c(a, true);
	EXPECT_EQ(to_string(c), "alpha");
	EXPECT_EQ(c.tell(), 2u);
	EXPECT_EQ(a.getSize(), 0u);
	EXPECT_TRUE(a.isOpened());

	// an assignment moves, and the source stays usable
	Blob d;
	d = c;
	EXPECT_EQ(to_string(d), "alpha");
	EXPECT_EQ(d.getName(), "a.bin");
	EXPECT_EQ(c.getSize(), 0u);
	EXPECT_EQ(c.write("x", 1), 1u);

	Blob e(static_cast<Blob&&>(d));
	EXPECT_FALSE(d.isOpened());
	d = to_blob("again");
	EXPECT_EQ(to_string(d), "again");

	// Hands out a new heap stream holding the contents and leaves e empty; the caller deletes it.
	Stream *moved = e.move();
	EXPECT_EQ(to_string(*static_cast<Blob*>(moved)), "alpha");
	EXPECT_EQ(e.getSize(), 0u);
	delete moved;

	// setData with another blob keeps the cursor, clamped to the new size
	Blob f = to_blob("0123456789");
	f.seek(8);
	EXPECT_TRUE(f.setData(to_blob("abc")));
	EXPECT_EQ(to_string(f), "abc");
	EXPECT_EQ(f.tell(), 3u);
	// a blob whose state was moved away
	Blob other(static_cast<Blob&&>(d));
	// d lost its state to other, so setData fails and f is left empty.
	EXPECT_FALSE(f.setData(d));
	EXPECT_EQ(f.getSize(), 0u);
}

TEST(Blob, Sha1AgreesWithSha1sum) {
	ASSERT_TRUE(VelkTest::requireTool("sha1sum"));
	// SHA-1 pads into 64-byte blocks and needs 9 spare bytes, so 55/56, 63/64/65 and 119/120 sit
	// on both sides of an extra block.
	const size_t sizes[] = { 0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 100000 };
	for(size_t size : sizes) {
		std::string data = randomBytes(size, (uint32_t)size);
		std::string expected = VelkTest::run({ "sha1sum" }, data).out.substr(0, 40);
		EXPECT_EQ(str(Blob::getSHA1(data.data(), data.size())), expected) << size;
		// The two-byte prefix is skipped by seeking past it: the blob hashes from the cursor to
		// the end and leaves the cursor there.
		Blob blob = to_blob("xy" + data);
		blob.seek(2);
		EXPECT_EQ(str(blob.getSHA1()), expected) << size;
		EXPECT_EQ(blob.tell(), blob.getSize());
		// a size beyond the data is cut to it
		blob.seek(2);
		EXPECT_EQ(str(blob.getSHA1(size + 1000)), expected) << size;
		EXPECT_EQ(blob.tell(), blob.getSize());
	}
	EXPECT_EQ(str(Blob::getSHA1(String("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
	Blob blob = to_blob("abcdef");
	uint32_t hash[5];
	// Hashes only the next 3 bytes, abc, into five words; the first matches the first eight hex
	// digits of the abc digest.
	blob.getSHA1(hash, 3);
	EXPECT_EQ(hash[0], 0xa9993e36u);
	EXPECT_EQ(blob.tell(), 3u);
}

TEST(Blob, Base64AgreesWithTool) {
	ASSERT_TRUE(VelkTest::requireTool("base64"));
	// 0 to 7 cover every padding remainder; 57 bytes encode to exactly 76 characters, so 56 to 59
	// fall around one full line.
	const size_t sizes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 56, 57, 58, 59, 1000, 100000 };
	for(size_t size : sizes) {
		std::string data = randomBytes(size, 77 + (uint32_t)size);
		std::string expected = VelkTest::run({ "base64", "-w0" }, data).out;
		Blob blob = to_blob(data);
		EXPECT_EQ(str(blob.encodeBase64()), expected) << size;
		EXPECT_FALSE(blob.isAvailable());
		// lines hold the smallest multiple of four characters above the line length
		std::string wrapped = VelkTest::run({ "base64", "-w", "76" }, data).out;
		// The tool ends its output with a newline, which encodeBase64 does not write.
		if(!wrapped.empty()) wrapped.pop_back();
		blob.seek(0);
		// A size of 0 encodes everything from the cursor, as the comparison with the whole data
		// shows.
		EXPECT_EQ(str(blob.encodeBase64(0, 75)), wrapped) << size;

		Blob back;
		EXPECT_TRUE(back.decodeBase64(wrapped.c_str()));
		EXPECT_TRUE(to_string(back) == data) << size;
	}
}

TEST(Blob, Base64Decoding) {
	struct Case { const char *text; bool ret; std::string bytes; };
	// Empty text succeeds, whitespace alone fails, and decoding stops after padding, so QQ==QUJD
	// yields only A.
	const Case cases[] = {
		{ "", true, "" },
		{ "  \n", false, "" },
		{ "QQ==", true, "A" },
		{ "QUI=", true, "AB" },
		{ "QUJD", true, "ABC" },
		{ "Q\nU\r\nJ D\t", true, "ABC" },
		{ "QQ==QUJD", true, "A" },
		// a failure drops what was decoded since the last write into the blob
		{ "QUJDQQ", false, "" },
		{ "QUJDQ", false, "" },
		{ "QUJDQUJ", false, "" },
	};
	for(const Case &c : cases) {
		Blob blob;
		EXPECT_EQ(blob.decodeBase64(c.text), c.ret) << c.text;
		EXPECT_EQ(to_string(blob), c.bytes) << c.text;
	}
	Blob blob = to_blob("abcde");
	// Encodes just the next 4 bytes, abcd; the following call encodes the remaining e.
	EXPECT_EQ(str(blob.encodeBase64(4)), "YWJjZA==");
	EXPECT_EQ(str(blob.encodeBase64()), "ZQ==");
}

TEST(Blob, RowPackedData) {
	std::string text = randomBytes(3000, 5) + std::string(20000, 'v');
	// 3000 random bytes then 20000 repeated bytes, compressed with zlib at level 9 by Python.
	std::string packed = VelkTest::runPython("import sys, zlib\nsys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read(), 9))\n", {}, text).out;
	ASSERT_EQ((unsigned char)packed[1], 0xda);
	// rows of varying fill, then the end row
	std::vector<unsigned char> rows;
	size_t pos = 0;
	for(size_t i = 0; pos < packed.size(); i++) {
		// Row i carries up to 1 + (i·37) % 254 payload bytes, e.g. 1 for row 0 and 38 for row 1,
		// with 254 − n in its first byte and 0xee filling the rest.
		size_t n = std::min<size_t>(packed.size() - pos, 1 + (i * 37) % 254);
		size_t base = rows.size();
		rows.resize(base + 256, 0xee);
		rows[base] = (unsigned char)(254 - n);
		memcpy(&rows[base + 1], packed.data() + pos, n);
		pos += n;
	}
	rows.resize(rows.size() + 256, 0);
	// The last row starts with 255.
	rows[rows.size() - 256] = 255;
	Blob blob((const unsigned char (*)[256])rows.data(), "kernel.comp");
	EXPECT_TRUE(to_string(blob) == text);
	EXPECT_EQ(blob.tell(), 0u);
	EXPECT_EQ(blob.getName(), "kernel.comp");

	// a row without payload ends the data too, here before the stream is whole
	rows[256 * 3] = 254;
	LogCapture log;
	EXPECT_FALSE(blob.setData((const unsigned char (*)[256])rows.data()));
	EXPECT_EQ(log.text, "Stream::decodeZip(): can't inflate stream 0\nBlob::setData(): can't set data\n");
	// The bytes inflated before the cut are a prefix of the original text.
	EXPECT_TRUE(text.compare(0, blob.getSize(), to_string(blob)) == 0);

	// A lone end row gives no stream at all, so inflating fails and the blob ends empty.
	const unsigned char end[1][256] = { { 255 } };
	log.text.clear();
	EXPECT_FALSE(blob.setData(end));
	EXPECT_EQ(blob.getSize(), 0u);
	EXPECT_EQ(log.text, "Stream::decodeZip(): can't inflate stream 0\nBlob::setData(): can't set data\n");
}
