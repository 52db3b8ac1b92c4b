// Binary, text and copy encodings of Stream, checked on blobs and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "core/Blob.h"
#include "core/File.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using Bytes = std::vector<unsigned char>;

// Copies the whole content regardless of the current read position.
Bytes contents(Blob &blob) {
	return Bytes(blob.getData(), blob.getData() + blob.getSize());
}

Blob blob_of(const Bytes &bytes) {
	return Blob(bytes.data(), bytes.size());
}

Blob blob_of(const std::string &text) {
	return Blob((const unsigned char*)text.data(), text.size());
}

// Collects the log lines printed while it lives.
using VelkTest::LogCapture;

} // namespace

// Values are split into 7-bit groups, lowest first. The last byte carries 0x80 as a stop mark. For
// example, 128 becomes 0x00 then 0x81, and 0xffffffff needs a fifth byte holding its top 4 bits,
// 0x8f.
TEST(StreamVarint, U32BytesAndRoundTrip) {
	struct Case { uint32_t value; Bytes bytes; };
	const Case cases[] = {
		{ 0, { 0x80 } },
		{ 1, { 0x81 } },
		{ 127, { 0xff } },
		{ 128, { 0x00, 0x81 } },
		{ 129, { 0x01, 0x81 } },
		{ (1u << 14) - 1, { 0x7f, 0xff } },
		{ 1u << 14, { 0x00, 0x00, 0x81 } },
		{ (1u << 14) + 1, { 0x01, 0x00, 0x81 } },
		{ (1u << 21) - 1, { 0x7f, 0x7f, 0xff } },
		{ (1u << 21) + 1, { 0x01, 0x00, 0x00, 0x81 } },
		{ (1u << 28) - 1, { 0x7f, 0x7f, 0x7f, 0xff } },
		{ 1u << 28, { 0x00, 0x00, 0x00, 0x00, 0x81 } },
		{ (1u << 28) + 1, { 0x01, 0x00, 0x00, 0x00, 0x81 } },
		{ 0xffffffffu, { 0x7f, 0x7f, 0x7f, 0x7f, 0x8f } },
	};
	for(const Case &c : cases) {
		Blob blob;
		ASSERT_TRUE(blob.writeu32e(c.value));
		EXPECT_EQ(contents(blob), c.bytes) << c.value;
		blob.seek(0);
		bool status = true;
		EXPECT_EQ(blob.readu32e(&status), c.value);
		EXPECT_TRUE(status);
		// The reader must consume exactly the bytes that were written.
		EXPECT_FALSE(blob.isAvailable());
	}
}

TEST(StreamVarint, U64BytesAndRoundTrip) {
	// 2^(7k) - 1, 2^(7k) and 2^(7k) + 1 take k, k + 1 and k + 1 bytes up to the nine-byte form
	for(uint32_t k = 1; k <= 9; k++) {
		// For k = 9, power is 0, so power - 1 wraps to ~0ull; that is the only value kept for this
		// k.
		uint64_t power = (k == 9) ? 0 : (1ull << (7 * k));
		const uint64_t values[] = { power - 1, power, power + 1 };
		for(uint64_t value : values) {
			if(k == 9 && value != ~0ull) continue;
			Blob blob;
			ASSERT_TRUE(blob.writeu64e(value));
			size_t bytes = 1;
			while(bytes < 9 && (value >> (7 * bytes)) != 0) bytes++;
			EXPECT_EQ(blob.getSize(), bytes) << value;
			blob.seek(0);
			bool status = true;
			EXPECT_EQ(blob.readu64e(&status), value);
			EXPECT_TRUE(status);
			EXPECT_FALSE(blob.isAvailable());
		}
	}
	struct Case { uint64_t value; Bytes bytes; };
	// The ninth byte holds 8 plain bits with no stop mark: 2^56 becomes eight zero bytes and then
	// 0x01.
	const Case cases[] = {
		{ (1ull << 56) - 1, { 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0xff } },
		{ 1ull << 56, { 0, 0, 0, 0, 0, 0, 0, 0, 0x01 } },
		{ ~0ull, { 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0x7f, 0xff } },
	};
	for(const Case &c : cases) {
		Blob blob;
		blob.writeu64e(c.value);
		EXPECT_EQ(contents(blob), c.bytes) << c.value;
	}
}

TEST(StreamVarint, Signed) {
	struct Case { int64_t value; Bytes bytes; };
	// The magnitude is shifted left by one with the sign in bit 0. So 1 becomes 2 (0x82), -1
	// becomes 3 (0x83), and -64 becomes 129 (0x01 0x81). This is why INT32_MIN and INT64_MIN have
	// no encoding of their own.
	const Case cases[] = {
		{ 0, { 0x80 } }, { 1, { 0x82 } }, { -1, { 0x83 } }, { 64, { 0x00, 0x81 } }, { -64, { 0x01, 0x81 } },
	};
	for(const Case &c : cases) {
		Blob b32, b64;
		b32.writei32e((int32_t)c.value);
		b64.writei64e(c.value);
		EXPECT_EQ(contents(b32), c.bytes) << c.value;
		EXPECT_EQ(contents(b64), c.bytes) << c.value;
		b32.seek(0);
		b64.seek(0);
		EXPECT_EQ(b32.readi32e(), c.value);
		EXPECT_EQ(b64.readi64e(), c.value);
	}
	const int32_t values32[] = { INT32_MAX, INT32_MIN + 1, 123456789, -987654321 };
	for(int32_t value : values32) {
		Blob blob;
		blob.writei32e(value);
		blob.seek(0);
		EXPECT_EQ(blob.readi32e(), value);
	}
	const int64_t values64[] = { INT64_MAX, INT64_MIN + 1, -(1ll << 56), 1ll << 60 };
	for(int64_t value : values64) {
		Blob blob;
		blob.writei64e(value);
		blob.seek(0);
		EXPECT_EQ(blob.readi64e(), value);
	}
	// the most negative values have no encoding and come back one above
	Blob blob;
	blob.writei32e(INT32_MIN);
	blob.writei64e(INT64_MIN);
	blob.seek(0);
	EXPECT_EQ(blob.readi32e(), INT32_MIN + 1);
	EXPECT_EQ(blob.readi64e(), INT64_MIN + 1);
}

TEST(StreamVarint, CutOffClearsStatus) {
	// Neither byte has the stop mark. The reader gathers 0x05 + (0x01 << 7) = 0x85, reaches the
	// end, and returns that partial value with status cleared.
	Blob blob = blob_of(Bytes { 0x05, 0x01 });
	bool status = true;
	EXPECT_EQ(blob.readu32e(&status), 0x85u);
	EXPECT_FALSE(status);
	blob.seek(0);
	status = true;
	EXPECT_EQ(blob.readu64e(&status), 0x85u);
	EXPECT_FALSE(status);
	// a cleared flag stays cleared
	blob = blob_of(Bytes { 0x81 });
	// 0x81 decodes cleanly to 1, but the readers only ever clear status, never set it.
	EXPECT_EQ(blob.readu32e(&status), 1u);
	EXPECT_FALSE(status);
}

TEST(StreamFixed, RoundTripAndShortRead) {
	Blob blob;
	EXPECT_TRUE(blob.writei8(-2));
	EXPECT_TRUE(blob.writeu8(250));
	EXPECT_TRUE(blob.writei16(-30000));
	EXPECT_TRUE(blob.writeu16(60000));
	EXPECT_TRUE(blob.writei32(-2000000000));
	EXPECT_TRUE(blob.writeu32(4000000000u));
	EXPECT_TRUE(blob.writei64(-(1ll << 62)));
	EXPECT_TRUE(blob.writeu64(~0ull - 5));
	EXPECT_TRUE(blob.writef32(1.5f));
	EXPECT_TRUE(blob.writef64(-0.25));
	EXPECT_EQ(blob.getSize(), 1u + 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 8);
	// i8, u8 and i16 take the first 4 bytes, so the u16 starts at offset 4.
	EXPECT_EQ(blob.getData()[4], 0x60);	// 60000 little-endian: 0x60 0xea
	EXPECT_EQ(blob.getData()[5], 0xea);
	blob.seek(0);
	bool status = true;
	EXPECT_EQ(blob.readi8(&status), -2);
	EXPECT_EQ(blob.readu8(&status), 250);
	EXPECT_EQ(blob.readi16(&status), -30000);
	EXPECT_EQ(blob.readu16(&status), 60000);
	EXPECT_EQ(blob.readi32(&status), -2000000000);
	EXPECT_EQ(blob.readu32(&status), 4000000000u);
	EXPECT_EQ(blob.readi64(&status), -(1ll << 62));
	EXPECT_EQ(blob.readu64(&status), ~0ull - 5);
	EXPECT_EQ(blob.readf32(&status), 1.5f);
	EXPECT_EQ(blob.readf64(&status), -0.25);
	EXPECT_TRUE(status);
	// a short read keeps the bytes that arrived and zeroes the rest
	Blob tail = blob_of(Bytes { 0x34, 0x12 });
	// 0x34 and 0x12 arrive and the two missing bytes read as zero, giving 0x1234.
	EXPECT_EQ(tail.readu32(&status), 0x1234u);
	EXPECT_FALSE(status);
}

TEST(StreamString, LengthPrefixed) {
	Blob blob;
	EXPECT_TRUE(blob.writeString(String("hello")));
	EXPECT_TRUE(blob.writeString("world"));
	// A null pointer is written as a zero length.
	EXPECT_TRUE(blob.writeString((const char*)nullptr));
	// The length prefix, not a terminator, bounds the string, so the embedded zero byte survives
	// the round trip.
	EXPECT_TRUE(blob.writeString(String("a\0b", 3)));
	blob.seek(0);
	bool status = true;
	EXPECT_EQ(blob.readString(&status), "hello");
	EXPECT_EQ(blob.readString(&status), "world");
	EXPECT_EQ(blob.readString(&status).size(), 0u);
	String zero = blob.readString(&status);
	EXPECT_EQ(zero.size(), 3u);
	EXPECT_EQ(zero[2], 'b');
	EXPECT_TRUE(status);

	// a length of 10 followed by only 3 bytes
	Blob cut = blob_of(Bytes { 0x8a, 'a', 'b', 'c' });
	String ret = cut.readString(&status);
	EXPECT_EQ(ret.size(), 0u);
	EXPECT_FALSE(status);
}

TEST(StreamString, FalseLengthsFail) {
	// lengths beyond the data of a mapped stream, beyond 2^31 - 2, and beyond what a file delivers
	const Bytes lengths[] = {
		{ 0x7f, 0x7f, 0x7f, 0x7f, 0x8f },	// 0xffffffff
		{ 0x7f, 0x7f, 0x7f, 0x7f, 0x87 },	// 0x7fffffff
		{ 0x7e, 0x7f, 0x7f, 0x7f, 0x87 },	// 0x7ffffffe, still more than the stream holds
		{ 0x00, 0x00, 0x00, 0x81 },			// 2^21
	};
	VelkTest::TempDir dir;
	for(const Bytes &length : lengths) {
		Bytes bytes = length;
		bytes.insert(bytes.end(), { 'x', 'y', 'z' });
		Blob blob = blob_of(bytes);
		bool status = true;
		EXPECT_EQ(blob.readString(&status).size(), 0u);
		EXPECT_FALSE(status);

		// The same file name is rewritten for each length.
		std::string path = dir.file("length");
		ASSERT_TRUE(VelkTest::writeFile(path, std::string(bytes.begin(), bytes.end())));
		File file;
		ASSERT_TRUE(file.open(path.c_str(), "rb"));
		status = true;
		EXPECT_EQ(file.readString(&status).size(), 0u);
		EXPECT_FALSE(status);
	}
}

TEST(StreamString, LongStringFromFile) {
	// a file can't tell its size to the reader: the string grows as its bytes arrive
	VelkTest::TempDir dir;
	std::string path = dir.file("long");
	// 300,001 bytes with a marker in the middle, so a wrong join of the arriving pieces would show
	// up.
	std::string text(300001, 'w');
	text[150000] = '!';
	{
		File file;
		ASSERT_TRUE(file.open(path.c_str(), "wb"));
		ASSERT_TRUE(file.writeString(String(text.c_str())));
	}
	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	bool status = true;
	String ret = file.readString(&status);
	EXPECT_TRUE(status);
	EXPECT_TRUE(std::string(ret.get(), ret.size()) == text);
}

TEST(StreamString, Terminated) {
	Blob blob;
	EXPECT_TRUE(blob.writeString(String("one"), '\n'));
	EXPECT_TRUE(blob.writeString("two", 0));
	EXPECT_TRUE(blob.puts("three"));
	blob.seek(0);
	bool status = true;
	EXPECT_EQ(blob.readString('\n', &status), "one");
	EXPECT_EQ(blob.readString('\0', &status), "two");
	EXPECT_TRUE(status);
	// puts wrote no newline, so this read reaches the end first: the text comes back, but status
	// is cleared.
	EXPECT_EQ(blob.readString('\n', &status), "three");
	EXPECT_FALSE(status);
}

TEST(StreamString, PrintfAndGets) {
	Blob blob;
	EXPECT_TRUE(blob.printf("%s=%u;", "x", 42u));
	std::string big(10000, 'q');
	EXPECT_TRUE(blob.printf("%s", big.c_str()));
	blob.seek(0);
	bool status = true;
	// Nothing written contains a newline, so one gets returns all 10,005 bytes.
	String text = blob.gets(&status);
	EXPECT_TRUE(status);
	EXPECT_EQ(std::string(text.get(), text.size()), "x=42;" + big);
	text = blob.gets(&status);
	EXPECT_TRUE(text.empty());
	EXPECT_FALSE(status);
}

TEST(StreamText, Tokens) {
	struct Case { std::string input; std::vector<std::string> tokens; };
	const Case cases[] = {
		{ "  ab\rc\td", { "abc", "d" } },
		{ " \t\r\n ", {} },
		{ "one\ntwo  three\n", { "one", "two", "three" } },
		{ "\xc3\xa9t\xc3\xa9", { "\xc3\xa9t\xc3\xa9" } },
	};
	for(const Case &c : cases) {
		for(int buffered = 0; buffered < 2; buffered++) {
			Blob blob = blob_of(c.input);
			String buffer;
			// The buffered form starts with an empty buffer and an offset of ~0u; both forms must
			// yield the same tokens.
			uint32_t offset = ~0u;
			std::vector<std::string> tokens;
			String token;
			while(buffered ? blob.readToken(token, buffer, offset) : blob.readToken(token)) tokens.push_back(token.get());
			EXPECT_EQ(tokens, c.tokens) << c.input << " buffered " << buffered;
		}
	}
	// without clear the token grows
	Blob blob = blob_of(std::string("a b"));
	String token;
	blob.readToken(token);
	// With false, the second token "b" is appended to "a".
	blob.readToken(token, false);
	EXPECT_EQ(token, "ab");
}

TEST(StreamText, Lines) {
	struct Case { std::string input; bool empty; std::vector<std::pair<std::string, bool>> lines; };
	const Case cases[] = {
		{ "\r\n\nabc\r\ndef", false, { { "abc", true }, { "def", true }, { "", false } } },
		{ "\nabc", true, { { "", true }, { "abc", true }, { "", false } } },
		{ "\n", true, { { "", false } } },
		{ "a\n\nb\n", true, { { "a", true }, { "", true }, { "b", true }, { "", false } } },
	};
	for(const Case &c : cases) {
		for(int buffered = 0; buffered < 2; buffered++) {
			Blob blob = blob_of(c.input);
			String buffer;
			uint32_t offset = ~0u;
			for(const auto &expected : c.lines) {
				String line;
				bool ret = buffered ? blob.readLine(line, buffer, offset, c.empty) : blob.readLine(line, c.empty);
				EXPECT_EQ(ret, expected.second) << c.input << " buffered " << buffered;
				EXPECT_EQ(std::string(line.get()), expected.first) << c.input << " buffered " << buffered;
			}
		}
	}
	// a file tells its end only after a read failed
	VelkTest::TempDir dir;
	std::string path = dir.file("lf");
	VelkTest::writeFile(path, "\n");
	File file;
	ASSERT_TRUE(file.open(path.c_str(), "rb"));
	String line;
	// The same single newline read from a file returns true with an empty line, since the file's
	// end is found only on a later read.
	EXPECT_TRUE(file.readLine(line, true));
	EXPECT_TRUE(line.empty());
}

TEST(StreamCopy, ChunksAndEnds) {
	Bytes data(100003);
	// Adding i / 512 keeps the bytes from repeating every 256.
	for(size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)(i * 7 + (i >> 9));
	Blob src = blob_of(data);
	src.seek(3);
	Blob dest;
	bool status = true;
	// A size of 0 copies everything from the current position, 3, to the end.
	EXPECT_EQ(src.readStream(dest, 0, &status), data.size() - 3);
	EXPECT_TRUE(status);
	EXPECT_EQ(contents(dest), Bytes(data.begin() + 3, data.end()));
	// at the end a size of 0 copies nothing and leaves the status alone
	EXPECT_EQ(src.readStream(dest, 0, &status), 0u);
	EXPECT_TRUE(status);

	Blob back;
	src.seek(0);
	EXPECT_EQ(back.writeStream(src, 50000, &status), 50000u);
	EXPECT_EQ(contents(back), Bytes(data.begin(), data.begin() + 50000));
	// asking for more than there is copies the whole chunks that arrived and clears the status
	LogCapture log;
	// Of the 50,003 bytes left, only one whole chunk of 32,768 bytes is counted.
	EXPECT_EQ(back.writeStream(src, 100000, &status), 32768u);
	EXPECT_FALSE(status);
	EXPECT_EQ(log.text, "Stream::writeStream(): can't read stream\n");
}
