// Source: choice of implementation, ownership and the window over the underlying stream.
#include "core/Source.h"

#include "core/File.h"
#include "core/Log.h"

namespace Velk {

// Shared by every Source: each open that allows the callback asks this function first, until
// setCallback replaces it.
Source::Callback Source::SourceImpl::callback = nullptr;
void *Source::SourceImpl::callback_data = nullptr;

// A stream handed over by the application's callback.
class Source::SourceStreamImpl : public Source::SourceImpl {
public:
	// Takes ownership of s and copies its name once here.
	explicit SourceStreamImpl(Stream *s) : stream_name(s->getName()), stream(s) {}
	~SourceStreamImpl() override { delete stream; }
	bool open(const char *name) override { return true; }
	void close() override {}
	bool isMapped() const override { return stream->isMapped(); }
	bool isAvailable() const override { return stream->isAvailable(); }
	size_t getSize() const override { return stream->getSize(); }
	const String &getName() const override { return stream_name; }
	size_t tell() const override { return stream->tell(); }
	bool seek(size_t offset) override { return stream->seek(offset); }
	bool seekBack(size_t offset) override { return stream->seekBack(offset); }
	bool seekCur(ssize_t offset) override { return stream->seekCur(offset); }
	size_t read(unsigned char *dest, size_t size) override { return stream->read(dest, size); }

	String stream_name;
	Stream *stream;
};

Source::Source() : impl(nullptr) {
}

Source::Source(const Source &other) : impl(other.impl) {
	const_cast<Source&>(other).impl = nullptr;
}

Source::Source(Source &&other) : impl(other.impl) {
	other.impl = nullptr;
}

Source::~Source() {
	close();
}

Source &Source::operator=(const Source &other) {
	// Without this guard close() would delete the impl this object is about to take.
	if(this == &other) return *this;
	close();
	impl = other.impl;
	const_cast<Source&>(other).impl = nullptr;
	return *this;
}

Source &Source::operator=(Source &&other) {
	return operator=(static_cast<const Source&>(other));
}

bool Source::open(const char *name, bool callback) {
	// The previous impl is freed first, so a failed open leaves the Source closed.
	close();
	// A disabled or unset callback, or a null stream from it, falls back to the mapped file and
	// then to the buffered one.
	if(callback && SourceImpl::callback != nullptr) {
		Stream *stream = SourceImpl::callback(name, SourceImpl::callback_data);
		if(stream != nullptr) {
			impl = new SourceStreamImpl(stream);
			return true;
		}
	}
	impl = create_mapped();
	if(impl->open(name)) return true;
	delete impl;
	impl = create_cached();
	if(impl->open(name)) return true;
	delete impl;
	impl = nullptr;
	Log::printef(Log::Error, "Source::open(): can't open \"%s\" file\n", name);
	return false;
}

void Source::close() {
	delete impl;
	impl = nullptr;
}

void Source::setName(const char *name, size_t offset, size_t size) {
	// Requires an open Source. A name that is the current window name's own buffer is not assigned
	// to itself. A size of 0 turns the window off.
	if(name != impl->window_name.get()) impl->window_name = name;
	impl->window_offset = offset;
	impl->window_size = size;
}

void Source::setName(const String &name, size_t offset, size_t size) {
	setName(name.get(), offset, size);
}

void Source::setCallback(Callback func, void *data) {
	SourceImpl::callback = func;
	SourceImpl::callback_data = data;
}

Source::Callback Source::getCallback() { return SourceImpl::callback; }
void *Source::getCallbackData() { return SourceImpl::callback_data; }

bool Source::isSource(const char *path) { return File::isFile(path); }
size_t Source::getSize(const char *path) { return File::getSize(path); }
time_t Source::getMTime(const char *path) { return File::getMTime(path); }

/*
 * Stream; with a window every position stays inside it
 */
Stream *Source::move() {
	// The copy constructor takes impl, so this Source is left closed and the caller owns the new
	// one.
	return new Source(*this);
}

bool Source::isMapped() const {
	return impl->isMapped();
}

bool Source::isAvailable() const {
	if(!impl->isAvailable()) return false;
	return !has_window() || impl->tell() < window_end();
}

size_t Source::getSize() const {
	return has_window() ? impl->window_size : impl->getSize();
}

const String &Source::getName() const {
	return impl->window_name.empty() ? impl->getName() : impl->window_name;
}

size_t Source::tell() const {
	size_t pos = impl->tell();
	if(!has_window()) return pos;
	// Example: a window at 100 and an underlying position of 150 give 50. A position before the
	// window reads as 0.
	return (pos > impl->window_offset) ? pos - impl->window_offset : 0;
}

bool Source::seek(size_t offset) {
	if(!has_window()) return impl->seek(offset);
	// Past the window the position is parked at its end and false is returned, as the mapped
	// implementation does at end of file.
	if(offset > impl->window_size) {
		impl->seek(window_end());
		return false;
	}
	return impl->seek(window_at(offset));
}

bool Source::seekBack(size_t offset) {
	if(!has_window()) return impl->seekBack(offset);
	if(offset > impl->window_size) {
		impl->seek(impl->window_offset);
		return false;
	}
	// Counts back from the window end: size 40 and offset 10 give window position 30.
	return impl->seek(window_at(impl->window_size - offset));
}

bool Source::seekCur(ssize_t offset) {
	if(offset == 0) return true;
	if(!has_window()) return impl->seekCur(offset);
	size_t pos = tell();
	// Compares with the room left instead of adding, so nothing wraps. A move past either edge
	// parks there and fails.
	if(offset > 0 && (size_t)offset > impl->window_size - pos) {
		impl->seek(window_end());
		return false;
	}
	// The magnitude is formed in unsigned arithmetic, which also works for the most negative
	// ssize_t.
	if(offset < 0 && (size_t)0 - (size_t)offset > pos) {
		impl->seek(impl->window_offset);
		return false;
	}
	return impl->seek(window_at(pos + offset));
}

size_t Source::read(void *dest, size_t size) {
	if(has_window()) {
		size_t pos = impl->tell();
		// Outside the window nothing is read. Inside, a request is cut at the window end: end 200,
		// position 190 and size 50 read 10.
		if(pos < impl->window_offset || pos >= window_end()) return 0;
		if(size > window_end() - pos) size = window_end() - pos;
	}
	if(size == 0) return 0;
	return impl->read((unsigned char*)dest, size);
}

} // namespace Velk
