// File stream over the C library's buffered files, or a command pipe.
#pragma once

#include <cstdio>
#include <ctime>

#include "core/Stream.h"

namespace Velk {

class File : public Stream {
public:
	File();
	/// A copy takes the other's open state; the other is left closed.
	File(const File &other);
	File(File &&other);
	~File() override;

	File &operator=(const File &other);
	File &operator=(File &&other);

	bool open(const char *name, const char *mode);
	bool open(int fd, const char *name, const char *mode);
	bool popen(const char *command, const char *mode);
	bool close();

	static bool isFile(const char *path);
	static size_t getSize(const char *path);
	static time_t getMTime(const char *path);
	static bool remove(const char *path);
	// Whether open(path, "wb") can succeed: an existing file (not a folder) that may be written, or a new name in
	// an existing folder that may take it. Creates, truncates and changes nothing, so it can be asked before work
	// whose result goes there.
	static bool isWritable(const char *path);
	// Whether opening the two names would reach one file: "." and "..", symbolic links (also one to a file not
	// made yet) and hard links resolved, and on Windows its case-blind names. A name whose folder can't be found
	// reaches no file and matches nothing.
	static bool isSame(const char *path_0, const char *path_1);
	// Whether the two names would reach one file on a file system that ignores case (FAT and exFAT, as on USB
	// sticks): as isSame, or names in one folder whose last parts, links followed, differ only in ASCII case.
	static bool isSameIgnoringCase(const char *path_0, const char *path_1);

	// Stream
	Stream *move() override;
	bool isOpened() const override { return impl != nullptr && impl->file != nullptr; }
	bool isMapped() const override { return false; }
	bool isAvailable() const override;
	/// The size found at open, not updated by writes.
	size_t getSize() const override { return impl->size; }
	const String &getName() const override { return impl->name; }
	size_t tell() const override;
	bool seek(size_t offset) override;
	bool seekBack(size_t offset) override;
	bool seekCur(ssize_t offset) override;
	size_t read(void *dest, size_t size) override;
	size_t write(const void *src, size_t size) override;
	bool flush() override;

	struct FileImpl {
		String name;
		uint64_t size = 0;
		FILE *file = nullptr;
		// a pipe closes with pclose; a name alone can't tell, since a descriptor may come without one
		bool pipe = false;
	};

private:
	void destroy();

	FileImpl *impl;
};

} // namespace Velk
