// Read-only input stream: an application callback's stream, a mapped file or a buffered file, optionally windowed.
#pragma once

#include <ctime>

#include "core/Stream.h"

namespace Velk {

class Source : public Stream {
public:
	using Callback = Stream *(*)(const char *name, void *data);

	Source();
	/// Copies and assignments take the other's open state and leave the other closed.
	Source(const Source &other);
	Source(Source &&other);
	~Source() override;

	Source &operator=(const Source &other);
	Source &operator=(Source &&other);

	bool open(const char *name, bool callback = true);
	void close();

	/// Narrows the source to size bytes at offset under a name; the position is not moved.
	void setName(const char *name, size_t offset, size_t size);
	void setName(const String &name, size_t offset, size_t size);

	static void setCallback(Callback func, void *data);
	static Callback getCallback();
	static void *getCallbackData();

	static bool isSource(const char *path);
	static size_t getSize(const char *path);
	static time_t getMTime(const char *path);

	// Stream
	Stream *move() override;
	bool isOpened() const override { return impl != nullptr; }
	bool isMapped() const override;
	bool isAvailable() const override;
	size_t getSize() const override;
	const String &getName() const override;
	size_t tell() const override;
	bool seek(size_t offset) override;
	bool seekBack(size_t offset) override;
	bool seekCur(ssize_t offset) override;
	size_t read(void *dest, size_t size) override;
	size_t write(const void *src, size_t size) override { return 0; }
	bool flush() override { return true; }

	class SourceImpl {
	public:
		virtual ~SourceImpl() {}
		virtual bool open(const char *name) = 0;
		virtual void close() = 0;
		virtual bool isMapped() const = 0;
		virtual bool isAvailable() const = 0;
		virtual size_t getSize() const = 0;
		virtual const String &getName() const = 0;
		virtual size_t tell() const = 0;
		virtual bool seek(size_t offset) = 0;
		virtual bool seekBack(size_t offset) = 0;
		virtual bool seekCur(ssize_t offset) = 0;
		virtual size_t read(unsigned char *dest, size_t size) = 0;

		String window_name;
		size_t window_offset = 0;
		size_t window_size = 0;

		static Callback callback;
		static void *callback_data;
	};
	class SourceStreamImpl;
	class SourceMappedImpl;
	class SourceCachedImpl;

private:
	// the file-backed implementations of the platform
	static SourceImpl *create_mapped();
	static SourceImpl *create_cached();

	bool has_window() const { return impl->window_size != 0; }
	size_t window_end() const { return window_at(impl->window_size); }
	// underlying position of a window position; a window reaching past the address range ends at its top
	size_t window_at(size_t pos) const { return (pos > ~(size_t)0 - impl->window_offset) ? ~(size_t)0 : impl->window_offset + pos; }

	SourceImpl *impl;
};

} // namespace Velk
