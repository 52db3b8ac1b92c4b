// Cache: the index at the end of the file, and appending blocks under the object's spin lock.
#include "core/Cache.h"

#include <cstring>

#include "core/Blob.h"
#include "core/File.h"
#include "core/Log.h"

namespace Velk {

namespace {

const char magic[12] = { 'V', 'e', 'l', 'k', 'S', 'h', 'a', 'd', 'e', 'r', '0', '1' };

// magic, name count and header size
constexpr uint64_t MinIndex = 12 + 4 + 4;

} // namespace

Cache::Cache() : lock(0), data_end(0), file(nullptr), file_end(0), impl(create_impl()) {
}

Cache::~Cache() {
	clear(true);
	destroy_impl(impl);
}

void Cache::lock_acquire() {
	uint32_t expected = 0;
	while(!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}

void Cache::lock_release() {
	uint32_t expected = 1;
	lock.compare_exchange_strong(expected, 0, std::memory_order_release);
}

void Cache::clear(bool lock) {
	if(lock) lock_acquire();
	close_file();
	unlock_file();
	path.clear();
	reset_index();
	if(lock) lock_release();
}

void Cache::reset_index() {
	names.release();
	offsets.release();
	sizes.release();
	data_end = 0;
	file_end = 0;
}

bool Cache::open_file(const char *mode) {
	close_file();
	file = new File();
	if(file->open(path.get(), mode)) return true;
	close_file();
	return false;
}

void Cache::close_file() {
	delete file;
	file = nullptr;
}

bool Cache::create(const char *name) {
	String copy(name);
	close_file();
	reset_index();
	path = copy;
	if(!open_file("wb+")) {
		Log::printef(Log::Error, "Cache::create(): can't create \"%s\" file\n", copy.get());
		unlock_file();
		path.clear();
		return false;
	}
	return true;
}

/*
 * index
 */
bool Cache::read_index(const char *operation, uint64_t size) {
	reset_index();
	// the header size, then the whole index in memory, so that no count from the file reaches past it
	uint32_t header = 0;
	bool ok = (size >= 4 && file->seek(size - 4));
	if(ok) header = file->readu32(&ok);
	if(!ok || header < MinIndex || header > size || !file->seek(size - header)) {
		Log::printe(Log::Error, String::format("Cache::%s(): can't seek to the header\n", operation).get());
		return false;
	}
	Blob index;
	if(!index.setSize(header - 4) || file->read(index.getData(), header - 4) != header - 4) {
		Log::printe(Log::Error, String::format("Cache::%s(): can't read magic\n", operation).get());
		return false;
	}
	uint32_t words[3];
	index.read(words, sizeof(words));
	if(memcmp(words, magic, sizeof(magic)) != 0) {
		Log::printf(Log::Error, "Cache::%s(): invalid magic 0x%08x 0x%08x 0x%08x\n", operation, words[0], words[1], words[2]);
		return false;
	}
	uint64_t end = size - header;
	// an entry takes at least two bytes, as does a record
	uint32_t count = index.readu32(&ok);
	uint64_t num_blocks = 0;
	if(count > (index.getSize() - index.tell()) / 2) ok = false;
	for(uint32_t i = 0; ok && i < count; i++) {
		String name = index.readString(&ok);
		uint32_t block = index.readu32e(&ok);
		if(!ok) break;
		names.append(name, block);
		if(block + 1ull > num_blocks) num_blocks = block + 1ull;
	}
	if(!ok) {
		Log::printe(Log::Error, String::format("Cache::%s(): can't read indices\n", operation).get());
		reset_index();
		return false;
	}
	ok = (num_blocks <= (index.getSize() - index.tell()) / 2);
	if(ok) ok = offsets.resize((uint32_t)num_blocks) && sizes.resize((uint32_t)num_blocks);
	for(uint32_t i = 0; ok && i < num_blocks; i++) {
		offsets[i] = index.readu64e(&ok);
		sizes[i] = index.readu32e(&ok);
		// every block lies in the data before the index
		if(offsets[i] > end || sizes[i] > end - offsets[i]) ok = false;
	}
	if(!ok) {
		Log::printe(Log::Error, String::format("Cache::%s(): can't read offsets\n", operation).get());
		reset_index();
		return false;
	}
	data_end = end;
	file_end = size;
	return true;
}

/*
 * operations
 */
bool Cache::open(const char *name) {
	lock_acquire();
	clear(false);
	path = name;
	bool ret = true;
	if(File::isFile(path.get())) {
		lock_file(false);
		uint64_t size = File::getSize(path.get());
		if(size < 16) {
			ret = create(name);
		} else if(!open_file("rb+")) {
			Log::printef(Log::Error, "Cache::open(): can't open \"%s\" file\n", path.get());
			ret = create(name);
		} else if(!read_index("open", size)) {
			ret = create(name);
		}
		unlock_file();
	}
	lock_release();
	return ret;
}

bool Cache::check(const String &name) {
	lock_acquire();
	auto it = names.find(name);
	bool ret = (it && it->value < sizes.size() && sizes[it->value] != 0);
	lock_release();
	return ret;
}

bool Cache::load(const String &name, Stream &dest) {
	lock_acquire();
	auto it = names.find(name);
	if(!isOpened() || !it || it->value >= sizes.size() || sizes[it->value] == 0) {
		lock_release();
		return false;
	}
	if(!lock_file(false) || (file == nullptr && !open_file("rb+"))) {
		Log::printef(Log::Error, "Cache::load(): can't open \"%s\" file\n", path.get());
		clear(false);
		lock_release();
		return false;
	}
	// another process changed the file since: take its index
	uint64_t size = File::getSize(path.get());
	if(size != file_end) {
		if(!open_file("rb+") || !read_index("load", size)) reset_index();
		it = names.find(name);
		if(!it || it->value >= sizes.size() || sizes[it->value] == 0) {
			unlock_file();
			lock_release();
			return false;
		}
	}
	uint32_t index = it->value;
	bool ret = false;
	if(!file->seek(offsets[index])) {
		Log::printef(Log::Error, "Cache::load(): can't seek to the \"%s\" cache\n", name.get());
		names.remove(name);
	} else if(!dest.seek(0) || file->readStream(dest, sizes[index]) != sizes[index]) {
		Log::printef(Log::Error, "Cache::load(): can't read \"%s\" cache\n", name.get());
		names.remove(name);
	} else {
		dest.seek(0);
		ret = true;
	}
	unlock_file();
	lock_release();
	return ret;
}

bool Cache::save(const String &name, Stream &src) {
	lock_acquire();
	if(!isOpened()) {
		lock_release();
		return false;
	}
	// under the file lock the index on disk is the truth: another process may have appended since
	bool ok = lock_file(true);
	// the length of the file as found: what the new index leaves of it must not remain behind it
	uint64_t file_size = 0;
	if(ok) {
		uint64_t size = File::getSize(path.get());
		if(size < 16) {
			reset_index();
			ok = open_file("wb+");
		} else {
			ok = open_file("rb+");
			if(ok && read_index("save", size)) file_size = size;
			else if(ok) ok = open_file("wb+");
		}
	}
	if(!ok) {
		Log::printef(Log::Error, "Cache::save(): can't open \"%s\" file\n", path.get());
		clear(false);
		lock_release();
		return false;
	}
	if(!file->seek(data_end)) {
		Log::printe(Log::Error, "Cache::save(): can't seek to the header\n");
		clear(false);
		lock_release();
		return false;
	}
	size_t size = src.getSize();
	if(size > 0xffffffffu || !src.seek(0) || file->writeStream(src, size) != size) {
		Log::printef(Log::Error, "Cache::save(): can't write \"%s\" cache\n", name.get());
		clear(false);
		lock_release();
		return false;
	}
	names.append(name, offsets.size());
	offsets.append(data_end);
	sizes.append((uint32_t)size);
	data_end += size;

	ok = (file->write(magic, sizeof(magic)) == sizeof(magic)) && file->writeu32(names.size());
	for(auto i = names.begin(); ok && i; ++i) ok = file->writeString(i->key.get()) && file->writeu32e(i->value);
	for(uint32_t i = 0; ok && i < offsets.size(); i++) ok = file->writeu64e(offsets[i]) && file->writeu32e(sizes[i]);
	// an index read from the file can be longer than the one written back (repeated names, long number forms):
	// empty records past the last block, which readers skip, cover the rest so that no old byte stays at the end
	static const unsigned char empty_records[64] = {
		0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
		0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
		0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
		0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
	};
	while(ok && file->tell() + 4 < file_size) {
		uint64_t count = (file_size - 4 - file->tell() + 1) & ~1ull;
		if(count > sizeof(empty_records)) count = sizeof(empty_records);
		ok = (file->write(empty_records, (size_t)count) == count);
	}
	if(ok) {
		uint64_t end = file->tell() + 4;
		ok = file->writeu32((uint32_t)(end - data_end)) && file->flush();
		file_end = end;
	}
	if(!ok) {
		Log::printe(Log::Error, "Cache::save(): can't write header\n");
		clear(false);
		lock_release();
		return false;
	}
	unlock_file();
	lock_release();
	return true;
}

} // namespace Velk
