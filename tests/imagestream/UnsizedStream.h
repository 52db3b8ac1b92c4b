// A read-only stream over bytes that can't tell its size, as a pipe or an application's stream can't:
// readers find short data only while reading it.
#pragma once

#include <string>

#include "core/Stream.h"

class UnsizedStream : public Velk::Stream {
public:
	UnsizedStream(const std::string &bytes, const char *name) : bytes(bytes), name(name) {}

	Velk::Stream *move() override { return nullptr; }
	bool isOpened() const override { return true; }
	bool isMapped() const override { return false; }
	bool isAvailable() const override { return position < bytes.size(); }
	// Reporting 0 hides the real size, so a reader learns that data is short only from the counts
	// that read returns.
	size_t getSize() const override { return 0; }
	const Velk::String &getName() const override { return name; }
	size_t tell() const override { return position; }
	bool seek(size_t offset) override {
		// Seeking exactly to the end is allowed; a target past the end fails and leaves the
		// position unchanged.
		if(offset > bytes.size()) return false;
		position = offset;
		return true;
	}
	// Counts back from the end: with 10 bytes, seekBack(3) goes to 7, and an offset larger than
	// the size fails.
	bool seekBack(size_t offset) override { return offset <= bytes.size() && seek(bytes.size() - offset); }
	bool seekCur(ssize_t offset) override {
		// Refuses to move before the start. Casting a negative offset to size_t wraps, so adding
		// it moves the position back.
		if(offset < 0 && (size_t)-offset > position) return false;
		return seek(position + (size_t)offset);
	}
	size_t read(void *dest, size_t size) override {
		size_t left = bytes.size() - position;
		// The read is clipped to the bytes that remain, so it returns 0 at the end.
		if(size > left) size = left;
		bytes.copy(static_cast<char*>(dest), size, position);
		position += size;
		return size;
	}
	// The stream is read-only: nothing is written and 0 is returned.
	size_t write(const void *, size_t) override { return 0; }
	bool flush() override { return false; }

private:
	std::string bytes;
	Velk::String name;
	size_t position = 0;
};
