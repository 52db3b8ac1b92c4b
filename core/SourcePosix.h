// POSIX source implementations: the whole file mapped read-only, or a read-ahead buffer over stdio.
#pragma once

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Log.h"
#include "core/Source.h"

namespace Velk {

// Maps the whole file read-only once at open. Reads are a memcpy from the mapping, and the
// position is a cursor pointer into it.
class Source::SourceMappedImpl : public Source::SourceImpl {
public:
	// Also runs after a failed open, releasing an fd that the failed open left open.
	~SourceMappedImpl() override { close(); }

	bool open(const char *name) override {
		path = name;
		fd = ::open(name, O_RDONLY);
		// No log here: Source::open reports only when both implementations fail.
		if(fd == -1) return false;
		struct stat info;
		if(fstat(fd, &info) != 0) {
			Log::printef(Log::Error, "Source::open(): can't stat \"%s\" file\n", name);
			return false;
		}
		size = (size_t)info.st_size;
		// An empty file is not mapped. Mapping and cursor stay null, so offset() is 0 and every
		// read returns 0.
		if(size == 0) return true;
		// MAP_POPULATE asks Linux to fault the pages in up front.
		void *ret = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
		if(ret == MAP_FAILED) {
			Log::printef(Log::Warning, "Source::open(): can't map \"%s\" file\n", name);
			return false;
		}
		mapping = (unsigned char*)ret;
		cursor = mapping;
		return true;
	}
	void close() override {
		if(mapping != nullptr) munmap(mapping, size);
		if(fd != -1) ::close(fd);
		mapping = nullptr;
		cursor = nullptr;
		fd = -1;
		size = 0;
	}

	bool isMapped() const override { return true; }
	bool isAvailable() const override { return offset() < size; }
	size_t getSize() const override { return size; }
	const String &getName() const override { return path; }
	size_t tell() const override { return offset(); }
	// Clamps to the end and returns false when pos is past it.
	bool seek(size_t pos) override {
		bool ret = (pos <= size);
		cursor = mapping + (ret ? pos : size);
		return ret;
	}
	bool seekBack(size_t pos) override {
		bool ret = (pos <= size);
		// Counts from the end. An offset larger than the file leaves the cursor at the start and
		// fails.
		cursor = mapping + (ret ? size - pos : 0);
		return ret;
	}
	bool seekCur(ssize_t delta) override {
		size_t pos = offset();
		// Compares with the bytes left instead of moving the pointer first, so the cursor never
		// leaves the mapping.
		if(delta >= 0 && (size_t)delta > size - pos) {
			cursor = mapping + size;
			return false;
		}
		if(delta < 0 && (size_t)0 - (size_t)delta > pos) {
			cursor = mapping;
			return false;
		}
		cursor += delta;
		return true;
	}
	size_t read(unsigned char *dest, size_t n) override {
		size_t left = size - offset();
		if(n > left) n = left;
		if(n == 0) return 0;
		memcpy(dest, cursor, n);
		cursor += n;
		return n;
	}

	String path;
	int fd = -1;
	size_t size = 0;
	unsigned char *mapping = nullptr;
	unsigned char *cursor = nullptr;

private:
	size_t offset() const { return (size_t)(cursor - mapping); }
};

// Reads through stdio with its own 1024-byte read-ahead. The first fill bytes of buffer are valid,
// and buffer_pos is the next one to hand out.
class Source::SourceCachedImpl : public Source::SourceImpl {
public:
	enum : uint32_t { BufferSize = 1024 };

	~SourceCachedImpl() override { close(); }

	bool open(const char *name) override {
		path = name;
		drop();
		file = fopen(name, "rb");
		if(file == nullptr) return false;
		struct stat info;
		if(stat(name, &info) != 0) {
			Log::printef(Log::Error, "Source::open(): can't stat \"%s\" file\n", name);
			return false;
		}
		size = (size_t)info.st_size;
		return true;
	}
	void close() override {
		if(file != nullptr) fclose(file);
		file = nullptr;
	}

	bool isMapped() const override { return false; }
	// feof is only set after a read hits the end, so this can stay true at the exact end until a
	// read returns 0.
	bool isAvailable() const override { return left() != 0 || feof(file) == 0; }
	size_t getSize() const override { return size; }
	const String &getName() const override { return path; }
	size_t tell() const override {
		off_t pos = ftello(file);
		if(pos < 0) return 0;
		// stdio stands past the whole buffered block, so the unread bytes are subtracted: ftello
		// 2048, fill 1024 and 100 consumed give 1124.
		return (size_t)pos + (size_t)(buffer_pos - buffer_begin) - fill;
	}
	bool seek(size_t pos) override {
		drop();
		return fseeko(file, (off_t)pos, SEEK_SET) == 0;
	}
	// the offset counts back from the end
	bool seekBack(size_t pos) override {
		drop();
		return fseeko(file, -(off_t)pos, SEEK_END) == 0;
	}
	bool seekCur(ssize_t delta) override {
		ssize_t pos = buffer_pos - buffer_begin;
		// A target still inside the buffer just moves buffer_pos, with no stdio call.
		if(pos + delta >= 0 && pos + delta <= (ssize_t)fill) {
			buffer_pos += delta;
			return true;
		}
		// stdio is fill - pos bytes ahead of the logical position. With pos 100, fill 1024 and
		// delta 2000, stdio moves by 1076.
		off_t move = (off_t)delta - (off_t)fill + (off_t)pos;
		drop();
		return fseeko(file, move, SEEK_CUR) == 0;
	}
	size_t read(unsigned char *dest, size_t n) override {
		if(n == 1) {
			if(left() == 0) refill();
			if(left() == 0) return 0;
			*dest = *buffer_pos++;
			return 1;
		}
		size_t done = take(dest, n);
		if(done == n) return n;
		size_t rest = n - done;
		// A short remainder refills the buffer and takes from it. A larger one goes straight to
		// fread, since take has emptied the buffer.
		if(rest < BufferSize) {
			refill();
			return done + take(dest + done, rest);
		}
		drop();
		return done + fread(dest + done, 1, rest, file);
	}

	String path;
	size_t size = 0;
	FILE *file = nullptr;
	uint32_t fill = 0;
	unsigned char *buffer_begin = buffer;
	unsigned char *buffer_pos = buffer;
	unsigned char buffer[BufferSize];

private:
	size_t left() const { return fill - (size_t)(buffer_pos - buffer_begin); }
	void drop() {
		fill = 0;
		buffer_pos = buffer_begin;
	}
	void refill() {
		fill = (uint32_t)fread(buffer, 1, BufferSize, file);
		buffer_pos = buffer_begin;
	}
	size_t take(unsigned char *dest, size_t n) {
		size_t count = left();
		if(count > n) count = n;
		if(count != 0) memcpy(dest, buffer_pos, count);
		buffer_pos += count;
		return count;
	}
};

} // namespace Velk
