// Named blocks of bytes kept in one append-only file with a trailing index.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/Map.h"
#include "core/String.h"

namespace Velk {

class File;
class Stream;

class Cache {
public:
	Cache();
	~Cache();

	Cache(const Cache &) = delete;
	Cache &operator=(const Cache &) = delete;

	/// Opens the file and reads its index; a missing file is made by the first save, a damaged one is started afresh.
	bool open(const char *path);
	/// Starts an empty file at the path; the caller holds the lock.
	bool create(const char *path);
	bool isOpened() const { return !path.empty(); }

	bool check(const String &name);
	bool load(const String &name, Stream &dest);
	bool save(const String &name, Stream &src);
	void clear(bool lock = true);

	// the advisory lock that orders processes sharing the file
	struct CacheImpl;

private:
	void lock_acquire();
	void lock_release();

	/// Reads the index at the end of a file of the given size; false (after a message) when it isn't valid.
	bool read_index(const char *operation, uint64_t size);
	void reset_index();
	bool open_file(const char *mode);
	void close_file();

	// platform
	static CacheImpl *create_impl();
	static void destroy_impl(CacheImpl *impl);
	bool lock_file(bool create);
	void unlock_file();

	String path;
	std::atomic<uint32_t> lock;
	uint64_t data_end;
	File *file;
	Map<String, uint32_t> names;
	Array<uint64_t> offsets;
	Array<uint32_t> sizes;
	// the end of the index this object read or wrote last, to notice another writer
	uint64_t file_end;
	CacheImpl *impl;
};

} // namespace Velk
