// File ownership and the byte operations through the C library.
#include "core/File.h"

namespace Velk {

File::File() : impl(new FileImpl()) {
}

File::File(const File &other) : impl(nullptr) {
	// The parameter is const, but ownership leaves it, so it is cast and handed a fresh empty
	// impl.
	File &src = const_cast<File&>(other);
	impl = src.impl;
	src.impl = new FileImpl();
}

File::File(File &&other) : impl(other.impl) {
	// The moved-from File keeps a null impl, which destroy accepts.
	other.impl = nullptr;
}

File::~File() {
	destroy();
}

void File::destroy() {
	if(impl == nullptr) return;
	// The stream is closed before the impl holding it is freed.
	close();
	delete impl;
	impl = nullptr;
}

File &File::operator=(const File &other) {
	if(this == &other) return *this;
	File &src = const_cast<File&>(other);
	destroy();
	impl = src.impl;
	src.impl = new FileImpl();
	return *this;
}

File &File::operator=(File &&other) {
	if(this == &other) return *this;
	destroy();
	impl = other.impl;
	other.impl = nullptr;
	return *this;
}

Stream *File::move() {
	// The new File takes over this one's state through the copy constructor, leaving this one
	// closed; the caller owns it.
	File *ret = new File(*this);
	return ret;
}

bool File::isAvailable() const {
	// True until a read reaches the end.
	return feof(impl->file) == 0;
}

size_t File::read(void *dest, size_t size) {
	if(size == 0) return 0;
	return fread(dest, 1, size, impl->file);
}

size_t File::write(const void *src, size_t size) {
	if(size == 0) return 0;
	return fwrite(src, 1, size, impl->file);
}

bool File::flush() {
	return fflush(impl->file) == 0;
}

} // namespace Velk
