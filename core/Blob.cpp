// Blob storage, copies and the Stream operations on memory.
#include "core/Blob.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/Log.h"

namespace Velk {

// A null name or the pointer of String::null leaves the name empty.
Blob::Blob(const char *name) : impl(new BlobImpl()) {
	if(name != nullptr && name != String::null.get()) impl->name = name;
}

Blob::Blob(const unsigned char *data, size_t size, const char *name) : Blob(name) {
	setData(data, size);
}

Blob::Blob(const unsigned char (*rows)[256], const char *name) : Blob(name) {
	setData(rows);
}

// With move set, the source's storage is taken and the source gets a fresh empty one, so it stays
// usable; otherwise the bytes are copied.
Blob::Blob(const Blob &other, bool move) : impl(nullptr) {
	if(move) {
		Blob &src = const_cast<Blob&>(other);
		impl = src.impl;
		src.impl = new BlobImpl();
	} else {
		impl = new BlobImpl();
		setData(other);
	}
}

// Leaves other without storage; it may then only be destroyed or assigned to, the calls here that
// accept a null impl.
Blob::Blob(Blob &&other) : impl(other.impl) {
	other.impl = nullptr;
}

Blob::~Blob() {
	destroy();
}

void Blob::destroy() {
	if(impl == nullptr) return;
	release();
	delete impl;
	impl = nullptr;
}

Blob &Blob::operator=(const Blob &other) {
	if(this == &other) return *this;
	// Assignment transfers the storage like the moving constructor rather than copying; the source
	// gets a fresh empty store.
	Blob &src = const_cast<Blob&>(other);
	destroy();
	impl = src.impl;
	src.impl = new BlobImpl();
	return *this;
}

Blob &Blob::operator=(Blob &&other) {
	if(this == &other) return *this;
	destroy();
	impl = other.impl;
	other.impl = nullptr;
	return *this;
}

/*
 * storage
 */
bool Blob::reallocate(size_t capacity) {
	unsigned char *data = nullptr;
	if(capacity != 0) {
		data = Allocator::allocate(capacity);
		// On allocation failure the blob is unchanged.
		if(data == nullptr) return false;
	}
	// The offset is read before data changes and clamped to the new size: size 100 with cursor 80
	// reallocated to 50 keeps 50 bytes and the cursor at 50.
	size_t offset = get_offset();
	size_t size = (impl->size < capacity) ? impl->size : capacity;
	if(size != 0) memcpy(data, impl->data, size);
	Allocator::free(impl->data, impl->capacity);
	impl->data = data;
	impl->capacity = capacity;
	impl->size = size;
	impl->cursor = data + ((offset < size) ? offset : size);
	return true;
}

bool Blob::setData(const unsigned char *data, size_t size) {
	// Clearing first means a growth copies no old bytes; the cursor ends at the start.
	clear();
	if(!setSize(size)) return false;
	if(size != 0) memcpy(impl->data, data, size);
	return true;
}

bool Blob::setData(const Blob &other) {
	if(this == &other) return true;
	// A moved-from source yields an emptied blob and false.
	if(other.impl == nullptr) {
		clear();
		return false;
	}
	size_t offset = get_offset();
	if(!setSize(other.impl->size)) return false;
	if(impl->size != 0) memcpy(impl->data, other.impl->data, impl->size);
	// The name is copied only when the source has one, and this blob's cursor offset is kept,
	// clamped to the new size.
	if(!other.impl->name.empty()) impl->name = other.impl->name;
	impl->cursor = impl->data + ((offset < impl->size) ? offset : impl->size);
	return true;
}

void Blob::clear() {
	impl->size = 0;
	impl->cursor = impl->data;
}

void Blob::release() {
	Allocator::free(impl->data, impl->capacity);
	impl->capacity = 0;
	impl->size = 0;
	impl->data = nullptr;
	impl->cursor = nullptr;
}

void Blob::shrink() {
	// An empty blob frees its buffer; otherwise a failed reallocation is ignored and the larger
	// buffer stays.
	if(impl->capacity == impl->size) return;
	if(impl->size == 0) release();
	else reallocate(impl->size);
}

bool Blob::setSize(size_t size) {
	// Grows to exactly size with no slack and never shrinks the buffer; bytes past the old size
	// are not written here.
	if(size > impl->capacity && !reallocate(size)) return false;
	impl->size = size;
	if(get_offset() > size) impl->cursor = impl->data + size;
	return true;
}

bool Blob::setCapacity(size_t capacity) {
	if(capacity <= impl->capacity) return true;
	// The guard keeps capacity * 3 + 2 from overflowing; setCapacity(100) reallocates to 151.
	if(capacity > (~(size_t)0 - 2) / 3) return false;
	return reallocate((capacity * 3 + 2) / 2);
}

size_t Blob::getCapacity() const { return impl->capacity; }
unsigned char *Blob::getData() { return impl->data; }
const unsigned char *Blob::getData() const { return impl->data; }

void Blob::setName(const char *name) {
	if(name != impl->name.get()) impl->name = name;
}

void Blob::setName(const String &name) {
	if(name.get() != impl->name.get()) impl->name = name;
}

/*
 * Stream
 */
Stream *Blob::move() {
	// The returned Blob owns this blob's bytes; this one is left empty.
	Blob *ret = new Blob(*this, true);
	return ret;
}

bool Blob::isAvailable() const { return get_offset() < impl->size; }
size_t Blob::getSize() const { return impl->size; }
const String &Blob::getName() const { return impl->name; }
size_t Blob::tell() const { return get_offset(); }

bool Blob::seek(size_t offset) {
	bool ret = (offset <= impl->size);
	// Past the end the cursor is clamped there and false returned: size 10, seek(15) leaves it at
	// 10.
	impl->cursor = impl->data + (ret ? offset : impl->size);
	return ret;
}

bool Blob::seekBack(size_t offset) {
	bool ret = (offset <= impl->size);
	impl->cursor = impl->data + (ret ? impl->size - offset : 0);
	return ret;
}

bool Blob::seekCur(ssize_t offset) {
	size_t pos = get_offset();
	// Compared against the remaining distance, so pos + offset is never computed and can't
	// overflow.
	if(offset >= 0 && (size_t)offset > impl->size - pos) {
		impl->cursor = impl->data + impl->size;
		return false;
	}
	// The magnitude of a negative offset is 0 minus it as size_t: size 10, pos 4, offset -6 gives
	// 6 > 4, so the cursor goes to 0 and false is returned.
	if(offset < 0 && (size_t)0 - (size_t)offset > pos) {
		impl->cursor = impl->data;
		return false;
	}
	impl->cursor += offset;
	return true;
}

size_t Blob::read(void *dest, size_t size) {
	size_t left = impl->size - get_offset();
	if(size > left) size = left;
	if(size == 0) return 0;
	memcpy(dest, impl->cursor, size);
	impl->cursor += size;
	return size;
}

size_t Blob::write(const void *src, size_t size) {
	if(size == 0) return 0;
	size_t offset = get_offset();
	// Writes at the cursor, overwriting and extending; 0 means nothing was written because the end
	// overflows or growth fails.
	if(size > ~(size_t)0 - offset) return 0;
	size_t end = offset + size;
	if(end > impl->capacity) {
		// bytes of this blob's own buffer are found again after it moves
		const unsigned char *bytes = (const unsigned char*)src;
		bool inside = impl->data != nullptr && bytes >= impl->data && bytes < impl->data + impl->capacity;
		size_t from = inside ? (size_t)(bytes - impl->data) : 0;
		// Growth is 1.5 times the end: writing 10 bytes to an empty blob reallocates to 16.
		if(end > (~(size_t)0 - 2) / 3 || !reallocate((end * 3 + 2) / 2)) return 0;
		if(inside) src = impl->data + from;
	}
	// memmove because src may lie in this same buffer.
	memmove(impl->data + offset, src, size);
	if(end > impl->size) impl->size = end;
	impl->cursor = impl->data + end;
	return size;
}

/*
 * row-packed embedded data: byte 0 of a row is 254 minus its payload length, 255 ends the rows
 */
bool Blob::setData(const unsigned char (*rows)[256]) {
	clear();
	Blob packed;
	// Any first byte of 254 or more stops the rows; a first byte of 4 gives 250 payload bytes
	// starting at byte 1.
	for(const unsigned char (*row)[256] = rows; (*row)[0] < 254; row++) {
		packed.write(*row + 1, 254u - (*row)[0]);
	}
	packed.seek(0);
	bool status = true;
	// The joined payloads go to decodeZip, which reports failure through status; the local packed
	// blob is freed on return.
	decodeZip(packed, 0, &status, 15);
	if(!status) {
		Log::print(Log::Error, "Blob::setData(): can't set data\n");
		return false;
	}
	seek(0);
	return true;
}

} // namespace Velk
