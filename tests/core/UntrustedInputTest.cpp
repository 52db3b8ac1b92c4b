// Readers of outside bytes fed random and damaged input: they may fail, but must stay inside their buffers
// (run under the sanitizer build) and keep their results consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "core/Blob.h"
#include "core/Cache.h"
#include "core/Date.h"
#include "core/File.h"
#include "core/Source.h"
#include "core/StringArray.h"

using namespace Velk;

namespace {

using Bytes = std::vector<unsigned char>;

using VelkTest::LogCapture;

Bytes random_bytes(std::mt19937 &rng, size_t size) {
	Bytes ret(size);
	for(unsigned char &b : ret) b = (unsigned char)rng();
	return ret;
}

// Random bytes biased toward the bytes that steer the readers: markers, lengths, blanks and terminators.
Bytes steering_bytes(std::mt19937 &rng, size_t size) {
	static const unsigned char special[] = { 0x00, 0x7f, 0x80, 0x81, 0xff, 0xf0, 0x0f, 0x1f, ' ', '\t', '\r', '\n', '=' };
	Bytes ret = random_bytes(rng, size);
	for(unsigned char &b : ret) {
		if(rng() % 3 == 0) b = special[rng() % sizeof(special)];
	}
	return ret;
}

// A valid input damaged by flipped bytes, a cut, or both.
Bytes damage(std::mt19937 &rng, Bytes bytes) {
	if(bytes.empty()) return bytes;
	uint32_t flips = rng() % 4;
	for(uint32_t i = 0; i < flips; i++) bytes[rng() % bytes.size()] ^= (unsigned char)(1 + rng() % 255);
	if(rng() % 2) bytes.resize(rng() % (bytes.size() + 1));
	return bytes;
}

Blob blob_of(const Bytes &bytes) {
	return Blob(bytes.data(), bytes.size());
}

std::string text_of(const Bytes &bytes) {
	std::string ret(bytes.begin(), bytes.end());
	for(char &c : ret) {
		if(c == 0) c = '0';
	}
	return ret;
}

} // namespace

// Every reader of the stream on random bytes; a status that stays set must come with a sound result.
TEST(UntrustedInput, StreamReaders) {
	LogCapture quiet; // the expected failure messages stay off the console
	std::mt19937 rng(2024);
	for(int round = 0; round < 3000; round++) {
		Bytes bytes = steering_bytes(rng, rng() % 64);
		Blob blob = blob_of(bytes);
		bool status = true;
		switch(round % 8) {
			case 0: {
				blob.readu32e(&status);
				blob.readu64e(&status);
				blob.readi32e(&status);
				blob.readi64e(&status);
				EXPECT_LE(blob.tell(), bytes.size());
				break;
			}
			case 1: {
				String s = blob.readString(&status);
				if(status) EXPECT_LE(s.size(), bytes.size());
				EXPECT_EQ(s.get()[s.size()], 0);
				break;
			}
			case 2: {
				String s = blob.readString((char)(rng() % 4), &status, rng() % 80);
				EXPECT_LE(s.size(), bytes.size());
				break;
			}
			case 3: {
				String token;
				for(int i = 0; i < 8; i++) blob.readToken(token, rng() % 2 != 0);
				String line;
				for(int i = 0; i < 8; i++) blob.readLine(line, rng() % 2 != 0, rng() % 2 != 0);
				break;
			}
			case 4: {
				String buffer, out;
				uint32_t offset = ~0u;
				for(int i = 0; i < 8; i++) {
					if(rng() % 2) blob.readToken(out, buffer, offset, rng() % 2 != 0);
					else blob.readLine(out, buffer, offset, rng() % 2 != 0, rng() % 2 != 0);
					EXPECT_LE(out.size(), bytes.size() * 8);
				}
				break;
			}
			case 5: {
				std::vector<unsigned char> dest(rng() % 300 + 1);
				blob.readZip(dest.data(), dest.size());
				break;
			}
			case 6: {
				std::vector<unsigned char> dest(rng() % 300 + 1);
				size_t size = blob.readLz4(dest.data(), dest.size());
				EXPECT_LE(size, dest.size());
				break;
			}
			default: {
				Blob dest;
				size_t size = dest.decodeLz4(blob, 0, &status);
				if(status) EXPECT_EQ(size, bytes.size());
				break;
			}
		}
	}
}

// Lengths that a file can't check in advance: the reads fail when the bytes run out, without claiming the length.
TEST(UntrustedInput, LengthPrefixesFromAFile) {
	LogCapture quiet;
	std::mt19937 rng(7);
	VelkTest::TempDir dir;
	std::string path = dir.file("lengths");
	for(int round = 0; round < 200; round++) {
		Blob head;
		head.writeu32e(rng() % 2 ? rng() : rng() % 0x80000);
		Bytes bytes(head.getData(), head.getData() + head.getSize());
		Bytes tail = random_bytes(rng, rng() % 5000);
		bytes.insert(bytes.end(), tail.begin(), tail.end());
		ASSERT_TRUE(VelkTest::writeFile(path, std::string(bytes.begin(), bytes.end())));
		for(int reader = 0; reader < 3; reader++) {
			File file;
			ASSERT_TRUE(file.open(path.c_str(), "rb"));
			unsigned char dest[256];
			bool status = true;
			if(reader == 0) {
				String s = file.readString(&status);
				if(status) EXPECT_EQ(s.size() + head.getSize(), bytes.size());
				else EXPECT_EQ(s.size(), 0u);
			}
			if(reader == 1) file.readZip(dest, sizeof(dest));
			if(reader == 2) EXPECT_LE(file.readLz4(dest, sizeof(dest)), sizeof(dest));
		}
	}
}

// Damaged zlib and gzip streams and blocks: every stop is a failure or the data that was packed.
TEST(UntrustedInput, DamagedZipStreams) {
	LogCapture quiet;
	std::mt19937 rng(31);
	Bytes data(20000);
	for(size_t i = 0; i < data.size(); i++) data[i] = (unsigned char)((i * 7) ^ (i >> 5));
	Blob packed;
	Blob plain = blob_of(data);
	ASSERT_EQ(plain.encodeZip(packed), data.size());
	Bytes stream(packed.getData(), packed.getData() + packed.getSize());
	Blob block;
	ASSERT_EQ(block.writeZip(data.data(), data.size()), data.size());
	Bytes zip_block(block.getData(), block.getData() + block.getSize());
	for(int round = 0; round < 400; round++) {
		Bytes bytes = damage(rng, stream);
		Blob src = blob_of(bytes);
		Blob dest;
		bool status = true;
		const int window_bits[] = { 15, 31, 47, -15 };
		size_t size = dest.decodeZip(src, rng() % 3 == 0 ? 1 + rng() % 100 : 0, &status, window_bits[rng() % 4]);
		if(status && size == data.size()) EXPECT_TRUE(memcmp(dest.getData(), data.data(), size) == 0) << round;
		if(!status) EXPECT_EQ(size, 0u);

		Blob damaged_block = blob_of(damage(rng, zip_block));
		Bytes out(data.size());
		size = damaged_block.readZip(out.data(), out.size());
		EXPECT_TRUE(size == 0 || size == data.size());
	}
}

// Cache files with damaged indices open as valid (possibly empty) caches; blocks that load lie inside the file.
TEST(UntrustedInput, DamagedCacheFiles) {
	LogCapture quiet;
	std::mt19937 rng(99);
	VelkTest::TempDir dir;
	std::string path = dir.file("fuzz.cache");
	const char *const names[] = { "a", "bb", "ccc", "dddd" };
	{
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str()));
		for(const char *name : names) {
			Bytes block = random_bytes(rng, 10 + rng() % 50);
			Blob blob = blob_of(block);
			ASSERT_TRUE(cache.save(String(name), blob));
		}
	}
	std::string good = VelkTest::readFile(path);
	Bytes valid(good.begin(), good.end());
	for(int round = 0; round < 600; round++) {
		Bytes bytes = (round % 5 == 0) ? random_bytes(rng, rng() % 100) : damage(rng, valid);
		// damage aimed at the index, where the counts, lengths and offsets live
		if(round % 2 && bytes.size() > 40) {
			for(int i = 0; i < 3; i++) bytes[bytes.size() - 1 - rng() % 40] = (unsigned char)rng();
		}
		ASSERT_TRUE(VelkTest::writeFile(path, std::string(bytes.begin(), bytes.end())));
		Cache cache;
		ASSERT_TRUE(cache.open(path.c_str())) << round;
		for(const char *name : names) {
			Blob dest;
			if(cache.load(String(name), dest)) EXPECT_LE(dest.getSize(), bytes.size());
		}
		Blob blob = blob_of(Bytes { 1, 2, 3 });
		EXPECT_TRUE(cache.save(String("new"), blob)) << round;
		Blob dest;
		ASSERT_TRUE(cache.load(String("new"), dest)) << round;
		EXPECT_EQ(dest.getSize(), 3u);
	}
}

// Random windows and moves over a mapped file and over a stream from the callback: every read returns the
// file's own bytes at the window position, and nothing outside the window.
TEST(UntrustedInput, SourceWindows) {
	std::mt19937 rng(5);
	VelkTest::TempDir dir;
	std::string path = dir.file("window.bin");
	Bytes file_bytes = random_bytes(rng, 3000);
	ASSERT_TRUE(VelkTest::writeFile(path, std::string(file_bytes.begin(), file_bytes.end())));
	static const Bytes *callback_bytes = &file_bytes;
	for(int use_callback = 0; use_callback < 2; use_callback++) {
		if(use_callback) {
			Source::setCallback([](const char*, void*) -> Stream* { return new Blob(callback_bytes->data(), callback_bytes->size()); }, nullptr);
		}
		for(int round = 0; round < 300; round++) {
			Source source;
			ASSERT_TRUE(source.open(path.c_str()));
			const size_t huge = ~(size_t)0;
			const size_t offsets[] = { 0, (size_t)(rng() % 3500), huge - rng() % 100, (size_t)1 << 63 };
			const size_t sizes[] = { 1 + (size_t)(rng() % 3500), huge - rng() % 100, (size_t)1 << 63 };
			size_t offset = offsets[rng() % 4];
			size_t size = sizes[rng() % 3];
			source.setName("window", offset, size);
			size_t window = source.getSize();
			ASSERT_NE(window, 0u);
			// the bytes of the window that the file holds
			size_t first = (offset < file_bytes.size()) ? offset : file_bytes.size();
			size_t last = (window > file_bytes.size() - first) ? file_bytes.size() : first + window;
			// until the first move the position lies before the window, where nothing is read
			bool moved = false;
			for(int step = 0; step < 20; step++) {
				int64_t arg = (int64_t)(rng() % 4000) - 500;
				switch(rng() % 4) {
					case 0: source.seek((size_t)arg); moved = true; break;
					case 1: source.seekBack((size_t)arg); moved = true; break;
					case 2: source.seekCur((ssize_t)arg); moved = moved || arg != 0; break;
					default: {
						size_t pos = source.tell();
						EXPECT_LE(pos, window);
						unsigned char buffer[600];
						size_t asked = rng() % sizeof(buffer);
						size_t n = source.read(buffer, asked);
						// inside the window's part of the file a read gets what it asks, up to the window's end
						if(moved && offset + pos >= first && offset + pos < last) {
							EXPECT_EQ(n, std::min(asked, last - (offset + pos))) << round << " " << offset << " " << size << " " << pos;
						}
						if(n == 0) break;
						ASSERT_GE(offset + pos, first);
						ASSERT_LE(offset + pos + n, last) << round;
						EXPECT_TRUE(memcmp(buffer, file_bytes.data() + offset + pos, n) == 0) << round;
						EXPECT_EQ(source.tell(), pos + n);
					}
				}
			}
		}
		Source::setCallback(nullptr, nullptr);
	}
}

// Blob's own readers: base64 text, row-packed data and hashes of any cursor and size.
TEST(UntrustedInput, BlobDecoders) {
	LogCapture quiet;
	std::mt19937 rng(77);
	static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \n\t\r\x80";
	for(int round = 0; round < 2000; round++) {
		std::string text(rng() % 80, ' ');
		for(char &c : text) c = alphabet[rng() % (sizeof(alphabet) - 1)];
		Blob blob;
		blob.decodeBase64(text.c_str());
		EXPECT_LE(blob.getSize(), text.size());

		Bytes bytes = random_bytes(rng, rng() % 100);
		Blob data = blob_of(bytes);
		data.seek(rng() % 120);
		size_t start = data.tell(), size = rng() % 200;
		// the hashed bytes are clamped to those after the cursor
		size_t hashed = (size == 0 || size > bytes.size() - start) ? bytes.size() - start : size;
		EXPECT_EQ(data.getSHA1(size), Blob::getSHA1(bytes.data() + start, hashed));
		EXPECT_EQ(data.tell(), start + hashed);

		// rows with random payload lengths, ended by a row of 255
		std::vector<unsigned char> rows((1 + rng() % 4) * 256);
		for(size_t i = 0; i < rows.size(); i++) rows[i] = (unsigned char)rng();
		for(size_t i = 0; i < rows.size(); i += 256) rows[i] = (unsigned char)(rng() % 255);
		rows[rows.size() - 256] = 255;
		Blob unpacked;
		unpacked.setData((const unsigned char (*)[256])rows.data());
	}
}

// Dates, numbers, formats, paths and splits of random texts.
TEST(UntrustedInput, TextParsers) {
	LogCapture quiet;
	std::mt19937 rng(11);
	static const char date_letters[] = "yMdHhtms\\ -:,.0123456789APJanuryFebSTWdsoc";
	static const char format_letters[] = "%dusxobflzc0123456789. ,s";
	for(int round = 0; round < 3000; round++) {
		std::string format(rng() % 24, ' '), text(rng() % 32, ' ');
		for(char &c : format) c = date_letters[rng() % (sizeof(date_letters) - 1)];
		for(char &c : text) c = date_letters[rng() % (sizeof(date_letters) - 1)];
		Date date;
		if(date.setString(text.c_str(), format.c_str())) {
			EXPECT_LE(date.getHours(), 23u);
			EXPECT_LE(date.getMinutes(), 59u);
			EXPECT_LE(date.getSeconds(), 59u);
		}
		Date any;
		any.setYear(rng());
		any.setMonth(rng() % 14);
		any.setDay(rng() % 9);
		any.getString(format.c_str());

		// scanf: every destination is large enough for any field of the text
		std::string scan_format(rng() % 16, ' ');
		for(char &c : scan_format) c = format_letters[rng() % (sizeof(format_letters) - 1)];
		String scanned(text_of(steering_bytes(rng, rng() % 40)).c_str());
		alignas(8) char slots[12][128] = {};
		scanned.scanf(scan_format.c_str(), slots[0], slots[1], slots[2], slots[3], slots[4], slots[5], slots[6], slots[7], slots[8], slots[9], slots[10], slots[11]);

		String raw(text_of(steering_bytes(rng, rng() % 40)).c_str());
		uint32_t length = 0;
		String::tou64(raw.get(), 2 + rng() % 15, &length);
		EXPECT_LE(length, raw.size());
		String::toi64(raw.get(), 10, &length);
		EXPECT_LE(length, raw.size());
		String::tof64(raw.get(), &length);
		EXPECT_LE(length, raw.size());
		raw.toRGBAu8();

		// UTF-8 and path operations on raw bytes, cut sequences included
		Bytes utf = random_bytes(rng, rng() % 40);
		String bytes_text((const char*)utf.data(), (uint32_t)utf.size());
		wchar_t wide[16];
		uint32_t units[16];
		EXPECT_LE(bytes_text.toUtf16(wide, rng() % 17), 16u);
		EXPECT_LE(bytes_text.toUtf32(units, rng() % 17), 16u);
		bytes_text.lower();
		bytes_text.upper();
		String path(text_of(steering_bytes(rng, rng() % 30)).c_str());
		path.pathname();
		path.extension();
		path.basename();
		path.dirname();
		String::relname(path, raw);
		StringArray pieces(bytes_text, " \n/");
		for(uint32_t i = 0; i < pieces.size(); i++) EXPECT_NE(pieces[i].size(), 0u);
	}
}
