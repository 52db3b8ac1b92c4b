// Zlib blocks and streams, checked against python's zlib and gzip.
#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"
#include "core/Blob.h"
#include "core/File.h"
#include "core/Log.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

using VelkTest::LogCapture;

// Text with repeats and noise, so that zlib makes matches and literals.
std::string sample(size_t size, uint32_t seed = 1) {
	std::string ret;
	uint32_t state = seed;
	while(ret.size() < size) {
		state = state * 1664525u + 1013904223u;
		if(state & 0x100) ret += "void main() { gl_Position = vec4(0.0); }\n";
		else ret += (char)(state >> 24);
	}
	ret.resize(size);
	return ret;
}

std::string to_string(Blob &blob) {
	return std::string((const char*)blob.getData(), blob.getSize());
}

Blob to_blob(const std::string &data) {
	return Blob((const unsigned char*)data.data(), data.size());
}

// zlib through python: compress with the given window bits, or decompress with them
std::string py_compress(const std::string &data, int wbits) {
	return VelkTest::runPython("import sys, zlib\n"
		"c = zlib.compressobj(9, zlib.DEFLATED, int(sys.argv[1]))\n"
		"sys.stdout.buffer.write(c.compress(sys.stdin.buffer.read()) + c.flush())\n",
		{ std::to_string(wbits) }, data).out;
}

std::string py_decompress(const std::string &data, int wbits) {
	return VelkTest::runPython("import sys, zlib\n"
		"sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read(), int(sys.argv[1])))\n",
		{ std::to_string(wbits) }, data).out;
}

} // namespace

TEST(StreamZip, BlockAgreesWithZlib) {
	const size_t sizes[] = { 0, 1, 1000, 100000 };
	for(size_t size : sizes) {
		std::string data = sample(size);
		Blob blob;
		ASSERT_EQ(blob.writeZip(data.data(), data.size(), 6), size);
		blob.writeu8(0x5a);
		// the block is a varint length and one zlib stream
		blob.seek(0);
		uint32_t length = blob.readu32e();
		std::string packed((const char*)blob.getData() + blob.tell(), length);
		EXPECT_EQ(py_decompress(packed, 15), data);
		blob.seek(0);
		std::string back(size, '\0');
		EXPECT_EQ(blob.readZip(back.data(), size), size);
		EXPECT_EQ(back, data);
		EXPECT_EQ(blob.readu8(), 0x5a);

		// a block of python's making reads back too
		std::string foreign = py_compress(data, 15);
		Blob other;
		other.writeu32e((uint32_t)foreign.size());
		other.write(foreign.data(), foreign.size());
		other.seek(0);
		std::string again(size, '\0');
		EXPECT_EQ(other.readZip(again.data(), size), size);
		EXPECT_EQ(again, data);
	}
}

TEST(StreamZip, BlockFailures) {
	std::string data = sample(5000);
	Blob blob;
	blob.writeZip(data.data(), data.size(), 9);
	// asking for more than the block holds
	{
		LogCapture log;
		blob.seek(0);
		std::string back(6000, '\0');
		EXPECT_EQ(blob.readZip(back.data(), back.size()), 0u);
		EXPECT_EQ(log.text, "Stream::readZip(): can't uncompress stream 0\n");
	}
	// lengths beyond the data, in memory and in a file
	VelkTest::TempDir dir;
	const uint32_t lengths[] = { 0xffffffffu, 0x7ffffffeu, 100000 };
	for(uint32_t length : lengths) {
		Blob bad;
		bad.writeu32e(length);
		bad.write(data.data(), 100);
		bad.seek(0);
		LogCapture log;
		std::string back(100, '\0');
		EXPECT_EQ(bad.readZip(back.data(), back.size()), 0u);
		EXPECT_EQ(log.text, "Stream::readZip(): can't read stream\n");
		std::string path = dir.file("bad");
		VelkTest::writeFile(path, to_string(bad));
		File file;
		ASSERT_TRUE(file.open(path.c_str(), "rb"));
		EXPECT_EQ(file.readZip(back.data(), back.size()), 0u);
	}
}

TEST(StreamZip, EncodeAgreesWithZlib) {
	std::string data = sample(70000, 3);
	Blob src = to_blob(data);
	src.seek(10);
	Blob dest;
	bool status = true;
	EXPECT_EQ(src.encodeZip(dest, 0, &status, 9), data.size() - 10);
	EXPECT_TRUE(status);
	EXPECT_EQ(dest.getData()[0], 0x78);
	EXPECT_EQ(dest.getData()[1], 0xda);
	EXPECT_EQ(py_decompress(to_string(dest), 15), data.substr(10));
}

TEST(StreamZip, DecodeZlibGzipAndRaw) {
	struct Case { size_t size; int wbits; };
	const Case cases[] = { { 0, 15 }, { 1, 15 }, { 300000, 15 }, { 300000, 31 }, { 300000, -15 }, { 5000, 31 }, { 5000, -15 }, { 5000, 47 } };
	for(const Case &c : cases) {
		std::string data = sample(c.size, 7);
		std::string packed = py_compress(data, (c.wbits == 47) ? 31 : c.wbits);
		// bytes after the stream are ignored
		Blob src = to_blob(packed + "trailer");
		Blob dest;
		bool status = true;
		EXPECT_EQ(dest.decodeZip(src, 0, &status, c.wbits), data.size()) << c.wbits;
		EXPECT_TRUE(status);
		EXPECT_TRUE(to_string(dest) == data) << c.size << " " << c.wbits;
	}
}

TEST(StreamZip, DecodeEveryChunkSize) {
	// small chunks make the output buffer fill exactly at the end of an input chunk
	std::string data = sample(20000, 11) + std::string(5000, 'z');
	std::string packed = py_compress(data, 15);
	for(size_t chunk = 1; chunk <= 600; chunk++) {
		Blob src = to_blob(packed);
		Blob dest;
		bool status = true;
		ASSERT_EQ(dest.decodeZip(src, chunk, &status, 15), data.size()) << chunk;
		ASSERT_TRUE(status);
		ASSERT_TRUE(to_string(dest) == data) << chunk;
	}
}

TEST(StreamZip, DecodeFailures) {
	std::string data = sample(3000, 5);
	std::string packed = py_compress(data, 15);
	{
		// a cut stream runs out of source first
		LogCapture log;
		Blob src = to_blob(packed.substr(0, packed.size() / 2));
		Blob dest;
		bool status = true;
		EXPECT_EQ(dest.decodeZip(src, 0, &status, 15), 0u);
		EXPECT_FALSE(status);
		EXPECT_EQ(log.text, "Stream::decodeZip(): can't inflate stream 0\n");
	}
	{
		// damaged data stops with zlib's code
		std::string bad = packed;
		bad[0] = 0x77;
		LogCapture log;
		Blob src = to_blob(bad);
		Blob dest;
		bool status = true;
		EXPECT_EQ(dest.decodeZip(src, 0, &status, 15), 0u);
		EXPECT_FALSE(status);
		EXPECT_EQ(log.text, "Stream::decodeZip(): can't inflate stream -3\n");
	}
}
