// Windows source implementations: the whole file mapped read-only, or a read-ahead buffer over the C runtime.
#pragma once

#include <cstdio>
#include <cstring>

#include "core/Log.h"
#include "core/Source.h"
#include "platform/windows/WindowsPath.h"

namespace Velk {

// Reads the whole file through a read-only view; cursor points into view, so the position is
// cursor minus view and no system call is made after open.
class Source::SourceMappedImpl : public Source::SourceImpl {
public:
	~SourceMappedImpl() override { close(); }

	bool open(const char *name) override {
		// The path is kept even when the open fails, so getName() still reports what was asked
		// for.
		path = name;
		wchar_t native[NativePathSize];
		clear_errors();
		if(to_native_name(path.get(), native, NativePathSize, false) == 0) return false;
		// Only read sharing is granted, so others can't write the file while it is mapped.
		file = CreateFileW(native, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
		if(file == INVALID_HANDLE_VALUE) {
			// Stored as null because close() and the destructor test for null, not
			// INVALID_HANDLE_VALUE.
			file = nullptr;
			return false;
		}
		// the whole 64-bit size: files of 4 GiB and more are read in full
		LARGE_INTEGER file_size;
		if(!GetFileSizeEx(file, &file_size)) {
			Log::printef(Log::Error, "Source::open(): can't stat \"%s\" file\n", name);
			return false;
		}
		// A file larger than size_t can count, as in a 32-bit build, is refused.
		if((uint64_t)file_size.QuadPart > (uint64_t)~(size_t)0) return false;
		size = (size_t)file_size.QuadPart;
		// CreateFileMappingW fails on an empty file, so none is made: view and cursor stay null,
		// the offset is 0 and read() returns 0.
		if(size == 0) return true;
		mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
		if(mapping == nullptr) {
			Log::printef(Log::Error, "Source::open(): can't create mapping for \"%s\" file\n", name);
			return false;
		}
		// A length of 0 maps the file from its start to its end.
		view = (unsigned char*)MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
		if(view == nullptr) {
			Log::printef(Log::Error, "Source::open(): can't map \"%s\" file\n", name);
			return false;
		}
		cursor = view;
		return true;
	}
	void close() override {
		if(view != nullptr) UnmapViewOfFile(view);
		if(mapping != nullptr) CloseHandle(mapping);
		if(file != nullptr) CloseHandle(file);
		view = nullptr;
		cursor = nullptr;
		mapping = nullptr;
		file = nullptr;
		size = 0;
	}

	bool isMapped() const override { return true; }
	bool isAvailable() const override { return offset() < size; }
	size_t getSize() const override { return size; }
	const String &getName() const override { return path; }
	size_t tell() const override { return offset(); }
	bool seek(size_t pos) override {
		bool ret = (pos <= size);
		// A target past the end leaves the cursor at the end and returns false: seek(150) on 100
		// bytes stops at 100.
		cursor = view + (ret ? pos : size);
		return ret;
	}
	bool seekBack(size_t pos) override {
		bool ret = (pos <= size);
		// seekBack(30) on 100 bytes lands on 70; seekBack(150) stops at 0 and returns false.
		cursor = view + (ret ? size - pos : 0);
		return ret;
	}
	bool seekCur(ssize_t delta) override {
		size_t pos = offset();
		// The room left, size - pos, is compared so nothing overflows: at 90 of 100, a delta of 20
		// exceeds 10 and clamps to the end.
		if(delta >= 0 && (size_t)delta > size - pos) {
			cursor = view + size;
			return false;
		}
		// 0 - (size_t)delta is the size of a backward move: -5 from position 3 clamps to the
		// start.
		if(delta < 0 && (size_t)0 - (size_t)delta > pos) {
			cursor = view;
			return false;
		}
		cursor += delta;
		return true;
	}
	size_t read(unsigned char *dest, size_t n) override {
		size_t left = size - offset();
		// A read past the end is cut to the bytes left; 0 left returns 0 without copying.
		if(n > left) n = left;
		if(n == 0) return 0;
		memcpy(dest, cursor, n);
		cursor += n;
		return n;
	}

	String path;
	HANDLE file = nullptr;
	HANDLE mapping = nullptr;
	size_t size = 0;
	unsigned char *view = nullptr;
	unsigned char *cursor = nullptr;

private:
	size_t offset() const { return (size_t)(cursor - view); }
};


// Reads through a BufferSize-byte buffer over the C runtime stream: fill bytes were read,
// buffer_pos is the next unread one, and the stream's own position lies fill bytes past
// buffer_begin.
class Source::SourceCachedImpl : public Source::SourceImpl {
public:
	enum : uint32_t { BufferSize = 1024 };

	~SourceCachedImpl() override { close(); }

	bool open(const char *name) override {
		path = name;
		// Bytes buffered for an earlier file are dropped before a new one is opened.
		drop();
		wchar_t native[NativePathSize];
		clear_errors();
		if(to_native_name(path.get(), native, NativePathSize, false) == 0) return false;
		file = _wfopen(native, L"rb");
		if(file == nullptr) return false;
		struct _stat64 info;
		clear_errors();
		if(_wstat64(native, &info) != 0) {
			Log::printef(Log::Error, "Source::open(): can't stat \"%s\" file\n", name);
			return false;
		}
		// The size is taken once, at open.
		size = (size_t)info.st_size;
		return true;
	}
	void close() override {
		if(file != nullptr) fclose(file);
		file = nullptr;
	}

	bool isMapped() const override { return false; }
	// feof is only set after a read reaches the end, so a stream sitting exactly at its end still
	// reads as available until a read comes back short.
	bool isAvailable() const override { return left() != 0 || feof(file) == 0; }
	size_t getSize() const override { return size; }
	const String &getName() const override { return path; }
	size_t tell() const override {
		__int64 pos = _ftelli64(file);
		if(pos < 0) return 0;
		// The stream is fill bytes past the buffer's start, so the bytes not yet read are taken
		// back: after a 1024-byte fill with 100 consumed, 1024 + 100 - 1024 gives 100.
		return (size_t)pos + (size_t)(buffer_pos - buffer_begin) - fill;
	}
	bool seek(size_t pos) override {
		// The buffered bytes no longer follow the new position, so they are dropped.
		drop();
		return _fseeki64(file, (__int64)pos, SEEK_SET) == 0;
	}
	// the offset counts back from the end
	bool seekBack(size_t pos) override {
		drop();
		return _fseeki64(file, -(__int64)pos, SEEK_END) == 0;
	}
	bool seekCur(ssize_t delta) override {
		ssize_t pos = buffer_pos - buffer_begin;
		// a move inside the buffered bytes; a move of 0 drops the buffer and takes the file's own position
		if((delta < 0 && pos + delta >= 0) || (delta > 0 && pos + delta < (ssize_t)fill)) {
			buffer_pos += delta;
			return true;
		}
		// The stream stands fill - pos bytes ahead of the reader, so that much is taken off: fill
		// 1024, pos 100 and delta 2000 give 1076 from 1024, which is 2100, or 100 + 2000.
		__int64 move = (__int64)delta - (__int64)fill + (__int64)pos;
		drop();
		return _fseeki64(file, move, SEEK_CUR) == 0;
	}
	size_t read(unsigned char *dest, size_t n) override {
		// A single byte is served from the buffer, refilled once when it is empty; 0 means the
		// stream gave nothing more.
		if(n == 1) {
			if(left() == 0) refill();
			if(left() == 0) return 0;
			*dest = *buffer_pos++;
			return 1;
		}
		size_t done = take(dest, n);
		if(done == n) return n;
		size_t rest = n - done;
		// A short remainder goes through a refilled buffer, which may hold less than asked near
		// the end; a remainder of BufferSize or more, like 4900 of 5000 after 100 buffered, is
		// read straight into dest.
		if(rest < BufferSize) {
			refill();
			return done + take(dest + done, rest);
		}
		// The buffer was emptied by take(), and dropping it keeps tell() in step with the direct
		// fread.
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
		// fill may be under BufferSize at the end of the file or on an error, and 0 leaves nothing
		// to take.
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
