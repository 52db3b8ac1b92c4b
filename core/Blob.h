// Growable memory stream with a cursor and a name; also base64, SHA-1 and the row-packed embedded data.
#pragma once

#include "core/Stream.h"

namespace Velk {

class Blob : public Stream {
public:
	explicit Blob(const char *name = nullptr);
	Blob(const unsigned char *data, size_t size, const char *name = nullptr);
	Blob(const unsigned char (*rows)[256], const char *name = nullptr);
	/// With move set the other's state is taken over (the other gets a fresh one); otherwise the data is copied.
	Blob(const Blob &other, bool move = false);
	Blob(Blob &&other);
	~Blob() override;

	/// An assignment moves: the other blob is left with a fresh empty state.
	Blob &operator=(const Blob &other);
	Blob &operator=(Blob &&other);

	// content
	bool setData(const unsigned char *data, size_t size);
	bool setData(const unsigned char (*rows)[256]);
	bool setData(const Blob &other);
	void clear();
	void release();
	void shrink();
	bool setSize(size_t size);
	bool setCapacity(size_t capacity);
	size_t getCapacity() const;
	unsigned char *getData();
	const unsigned char *getData() const;
	void setName(const char *name);
	void setName(const String &name);

	// Stream
	Stream *move() override;
	bool isOpened() const override { return impl != nullptr; }
	bool isMapped() const override { return true; }
	bool isAvailable() const override;
	size_t getSize() const override;
	const String &getName() const override;
	size_t tell() const override;
	bool seek(size_t offset) override;
	bool seekBack(size_t offset) override;
	bool seekCur(ssize_t offset) override;
	size_t read(void *dest, size_t size) override;
	size_t write(const void *src, size_t size) override;
	bool flush() override { return true; }

	// base64
	String encodeBase64(size_t size = 0, uint32_t line = 0xffffffffu);
	bool decodeBase64(const char *text);

	// SHA-1 of size bytes from the cursor (0: all of them); the cursor moves past them
	void getSHA1(uint32_t hash[5], size_t size = 0);
	String getSHA1(size_t size = 0);
	static String getSHA1(const String &text);
	static String getSHA1(const void *data, size_t size);

	struct BlobImpl {
		String name;
		size_t capacity = 0;
		size_t size = 0;
		unsigned char *data = nullptr;
		unsigned char *cursor = nullptr;
	};

private:
	bool reallocate(size_t capacity);
	void destroy();
	size_t get_offset() const { return (size_t)(impl->cursor - impl->data); }

	BlobImpl *impl;
};

} // namespace Velk
