// Shared by the fuzz targets: silence the engine log (set VELK_FUZZ_LOG=1 to see it), a per-process temporary path
// and a stream that hides its size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "core/Log.h"
#include "core/Stream.h"
#include "core/String.h"

namespace VelkFuzz {

inline bool swallow(Velk::Log::Level, uint64_t, const char *, void *) {
	return true;
}

inline void quietLog() {
	static bool done = false;
	if(done) return;
	done = true;
	const char *env = getenv("VELK_FUZZ_LOG");
	if(env == nullptr || env[0] == '0') Velk::Log::setCallback(swallow, nullptr);
}

// A file of this process under the temporary folder, ending with the given suffix; removed at exit.
class TempFile {
public:
	explicit TempFile(const char *suffix) {
		const char *dir = getenv("TMPDIR");
		if(dir == nullptr || dir[0] == '\0') dir = "/tmp";
		path = Velk::String::format("%s/velk-fuzz-%d%s", dir, (int)getpid(), suffix);
	}
	~TempFile() { unlink(path.get()); }
	TempFile(const TempFile &) = delete;
	TempFile &operator=(const TempFile &) = delete;

	bool write(const uint8_t *data, size_t size) const {
		FILE *file = fopen(path.get(), "wb");
		if(file == nullptr) return false;
		bool ok = (size == 0 || fwrite(data, 1, size, file) == size);
		return (fclose(file) == 0) && ok;
	}

	Velk::String path;
};

// Read-only bytes behind a stream that can't tell its size, as a pipe or an application's own stream can't.
class UnsizedStream : public Velk::Stream {
public:
	UnsizedStream(const uint8_t *data, size_t size, const char *name) : data(data), size(size), name(name) {}

	Velk::Stream *move() override { return nullptr; }
	bool isOpened() const override { return true; }
	bool isMapped() const override { return false; }
	bool isAvailable() const override { return position < size; }
	size_t getSize() const override { return 0; }
	const Velk::String &getName() const override { return name; }
	size_t tell() const override { return position; }
	bool seek(size_t offset) override {
		if(offset > size) return false;
		position = offset;
		return true;
	}
	bool seekBack(size_t offset) override { return offset <= size && seek(size - offset); }
	bool seekCur(ssize_t offset) override {
		if(offset < 0 && (size_t)-offset > position) return false;
		return seek(position + (size_t)offset);
	}
	size_t read(void *dest, size_t count) override {
		if(count > size - position) count = size - position;
		if(count > 0) memcpy(dest, data + position, count);
		position += count;
		return count;
	}
	size_t write(const void *, size_t) override { return 0; }
	bool flush() override { return false; }

private:
	const uint8_t *data;
	size_t size, position = 0;
	Velk::String name;
};

} // namespace VelkFuzz
