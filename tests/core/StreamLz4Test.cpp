// LZ4 block decoding, checked on blocks made by the lz4 tool.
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

using VelkTest::LogCapture;

// A linear congruential state selects each piece. When bits 8 or 9 are set, a shader line is
// added. Otherwise, when bit 10 is set, a run of 300 to 1323 'a' characters (300 + state >> 22) is
// added. Otherwise a single byte, the top 8 bits, is added. The result mixes repeats, long runs
// and literals.
std::string sample(size_t size) {
	std::string ret;
	uint32_t state = 9;
	while(ret.size() < size) {
		state = state * 1664525u + 1013904223u;
		if(state & 0x300) ret += "layout(local_size_x = 64) in;\n";
		else if(state & 0x400) ret += std::string(300 + (state >> 22), 'a');
		else ret += (char)(state >> 24);
	}
	ret.resize(size);
	return ret;
}

// Reads 4 bytes at pos as a little-endian 32-bit value; callers keep pos + 4 within the string.
uint32_t le32(const std::string &s, size_t pos) {
	return (uint32_t)(unsigned char)s[pos] | ((uint32_t)(unsigned char)s[pos + 1] << 8) |
		((uint32_t)(unsigned char)s[pos + 2] << 16) | ((uint32_t)(unsigned char)s[pos + 3] << 24);
}

// The compressed blocks of a frame written by the lz4 tool.
std::vector<std::string> lz4_blocks(const std::string &data, const std::string &block_size) {
	std::vector<std::string> ret;
	// An empty result makes the caller's ASSERT_FALSE(blocks.empty()) stop that test.
	if(!VelkTest::requireTool("lz4")) return ret;
	// The options are: maximum level, independent blocks, no content checksum, and the given
	// block-size option, such as -B4 for 64 KiB or -B7 for 4 MiB blocks. The frame is taken from
	// the tool's standard output.
	std::string frame = VelkTest::run({ "lz4", "-c", "-9", "-BI", "--no-frame-crc", block_size }, data).out;
	// 0x184d2204 is the LZ4 frame magic number. 7 bytes is the smallest header: the magic, the
	// flag byte, the block-descriptor byte and the header checksum.
	if(frame.size() < 7 || le32(frame, 0) != 0x184d2204u) {
		ADD_FAILURE() << "lz4 wrote no frame";
		return ret;
	}
	unsigned char flags = (unsigned char)frame[4];
	// The header runs from the 4-byte magic through the flag and block-descriptor bytes, plus an
	// 8-byte content size when flag bit 0x08 is set, a 4-byte dictionary id when bit 0x01 is set,
	// and one checksum byte. With neither bit set, the blocks start at 7.
	size_t pos = 6 + ((flags & 0x08) ? 8 : 0) + ((flags & 0x01) ? 4 : 0) + 1;
	while(pos + 4 <= frame.size()) {
		uint32_t size = le32(frame, pos);
		pos += 4;
		// A block size of 0 is the end mark of the frame.
		if(size == 0) break;
		EXPECT_EQ(size & 0x80000000u, 0u) << "a block the tool left uncompressed";
		ret.push_back(frame.substr(pos, size & 0x7fffffffu));
		// Skips the block, plus a 4-byte block checksum when flag bit 0x10 is set.
		pos += (size & 0x7fffffffu) + ((flags & 0x10) ? 4 : 0);
	}
	return ret;
}

std::string to_string(Blob &blob) {
	return std::string((const char*)blob.getData(), blob.getSize());
}

} // namespace

TEST(StreamLz4, BlocksOfTheTool) {
	struct Case { size_t size; const char *block_size; };
	// 1 MiB in one block runs the window through several flushes
	const Case cases[] = { { 1000, "-B4" }, { 20000, "-B4" }, { 200000, "-B4" }, { 1 << 20, "-B7" } };
	for(const Case &c : cases) {
		std::string data = sample(c.size);
		std::vector<std::string> blocks = lz4_blocks(data, c.block_size);
		ASSERT_FALSE(blocks.empty());
		std::string read, decoded;
		for(const std::string &block : blocks) {
			Blob src;
			// readLz4 expects a u32e varint length before the block data.
			src.writeu32e((uint32_t)block.size());
			src.write(block.data(), block.size());
			src.seek(0);
			// Room for the whole input, so no single block can run out of output space.
			std::string out(data.size(), '\0');
			size_t size = src.readLz4(out.data(), out.size());
			read += out.substr(0, size);

			Blob packed((const unsigned char*)block.data(), block.size());
			Blob dest;
			bool status = true;
			// decodeLz4 returns the number of source bytes consumed, which is the block's size,
			// not the decoded length.
			EXPECT_EQ(dest.decodeLz4(packed, 0, &status), block.size());
			EXPECT_TRUE(status);
			decoded += to_string(dest);
		}
		EXPECT_TRUE(read == data) << c.size;
		EXPECT_TRUE(decoded == data) << c.size;
	}
}

TEST(StreamLz4, HandMadeBlocks) {
	struct Case { Bytes block; size_t room; std::string out; };
	const Case cases[] = {
		{ { 0x30, 'a', 'b', 'c' }, 16, "abc" },
		// one literal, then a match of offset 1 repeats it five times, then the last literals
		{ { 0x11, 'x', 0x01, 0x00, 0x20, 'y', 'z' }, 16, "xxxxxxyz" },
		// a literal count with extension bytes: 15 + 255 + 2
		{ [] { Bytes b = { 0xf0, 0xff, 0x02 }; b.resize(3 + 272, 'q'); return b; }(), 300, std::string(272, 'q') },
		{ {}, 16, "" },
	};
	for(const Case &c : cases) {
		Blob src;
		src.writeu32e((uint32_t)c.block.size());
		src.write(c.block.data(), c.block.size());
		src.seek(0);
		std::string out(c.room, '\0');
		size_t size = src.readLz4(out.data(), out.size());
		EXPECT_EQ(out.substr(0, size), c.out);
		// An empty block is only tried through readLz4.
		if(c.block.empty()) continue;
		Blob packed(c.block.data(), c.block.size());
		Blob dest;
		EXPECT_EQ(dest.decodeLz4(packed), c.block.size());
		EXPECT_EQ(to_string(dest), c.out);
	}
}

TEST(StreamLz4, CorruptBlocks) {
	// stream: whether decoding into a stream, which has no room limit, fails too
	struct Case { Bytes block; size_t room; bool stream; };
	const Case cases[] = {
		{ { 0x12, 'x', 0x02, 0x00, 0x00 }, 64, true },		// match reaches before the start
		{ { 0x12, 'x', 0x00, 0x00, 0x00 }, 64, true },		// offset 0
		{ { 0x50, 'a', 'b' }, 64, true },						// literals past the input
		{ { 0x1f, 'x', 0x01, 0x00, 0xff, 0xff, 0x10 }, 64, false },	// a match past the output's room
		{ { 0x30, 'a', 'b', 'c' }, 2, false },					// literals past the output's room
	};
	// Every case must make readLz4 return 0 and log exactly one line. The fourth block asks for a
	// match of 15 + 255 + 255 + 16 + 4 = 545 bytes against 64 bytes of room. With no room limit
	// when decoding into a stream, that case decodes there, so stream is false.
	for(const Case &c : cases) {
		Blob src;
		src.writeu32e((uint32_t)c.block.size());
		src.write(c.block.data(), c.block.size());
		src.seek(0);
		std::string out(c.room, '\0');
		LogCapture log;
		EXPECT_EQ(src.readLz4(out.data(), out.size()), 0u);
		EXPECT_EQ(log.text, "Stream::readLz4(): can't decompress stream\n");
		if(!c.stream) continue;
		log.text.clear();
		Blob packed(c.block.data(), c.block.size());
		Blob dest;
		bool status = true;
		EXPECT_EQ(dest.decodeLz4(packed, 0, &status), 0u);
		EXPECT_FALSE(status);
		EXPECT_EQ(log.text, "Stream::decodeLz4(): can't decompress stream\n");
	}
}

TEST(StreamLz4, FalseLengthsAndNoEncoder) {
	VelkTest::TempDir dir;
	// All three exceed the 10 bytes that follow, so each read fails before any decoding, from a
	// Blob and from a File alike.
	const uint32_t lengths[] = { 0xffffffffu, 0x7ffffffeu, 1000 };
	for(uint32_t length : lengths) {
		Blob bad;
		bad.writeu32e(length);
		bad.write("0123456789", 10);
		bad.seek(0);
		char out[64];
		LogCapture log;
		EXPECT_EQ(bad.readLz4(out, sizeof(out)), 0u);
		EXPECT_EQ(log.text, "Stream::readLz4(): can't read stream\n");
		std::string path = dir.file("bad");
		VelkTest::writeFile(path, to_string(bad));
		File file;
		ASSERT_TRUE(file.open(path.c_str(), "rb"));
		EXPECT_EQ(file.readLz4(out, sizeof(out)), 0u);
	}
	LogCapture log;
	Blob blob, dest;
	bool status = true;
	// Both encoder entry points return 0 and log that lz4 is not available, and encodeLz4 also
	// clears status.
	EXPECT_EQ(blob.writeLz4("abc", 3, 0), 0u);
	blob.write("abc", 3);
	blob.seek(0);
	EXPECT_EQ(blob.encodeLz4(dest, 0, &status, 0), 0u);
	EXPECT_FALSE(status);
	EXPECT_EQ(log.text, "Stream::writeLz4(): lz4 is not available\nStream::encodeLz4(): lz4 is not available\n");
}
