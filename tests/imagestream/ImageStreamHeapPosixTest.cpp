// What reading a tiny file that claims a huge image costs the whole process: every malloc of this test program,
// libpng's and libjpeg's among them, is counted here, so that memory a library takes for a header is seen too.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <malloc.h>
#include <string>

#include "support/LogCapture.h"
#include "TestSupport.h"
#include "UnsizedStream.h"
#include "core/Blob.h"
#include "core/File.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;
using namespace VelkTest;

// The C library's own allocator, which the functions below wrap.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t count, size_t size);
void *__libc_realloc(void *data, size_t size);
void __libc_free(void *data);
void *__libc_memalign(size_t alignment, size_t size);
void *__libc_valloc(size_t size);
void *__libc_pvalloc(size_t size);
}

namespace {

// Bytes held, the most held since the last reset, and a bound past which a request fails instead of being made,
// so that a reader that regressed fails at once rather than taking gigabytes.
std::atomic<size_t> heap_held { 0 };
std::atomic<size_t> heap_peak { 0 };
std::atomic<size_t> heap_bound { ~(size_t)0 };
std::atomic<bool> heap_refused { false };

bool heap_admit(size_t size, size_t freed) {
	size_t held = heap_held.load(std::memory_order_relaxed);
	if(held - freed + size <= heap_bound.load(std::memory_order_relaxed) && size < ~(size_t)0 / 2) return true;
	heap_refused.store(true, std::memory_order_relaxed);
	errno = ENOMEM;
	return false;
}

void *heap_taken(void *data) {
	if(data == nullptr) return nullptr;
	size_t held = heap_held.fetch_add(malloc_usable_size(data), std::memory_order_relaxed) + malloc_usable_size(data);
	size_t peak = heap_peak.load(std::memory_order_relaxed);
	while(held > peak && !heap_peak.compare_exchange_weak(peak, held, std::memory_order_relaxed)) {}
	return data;
}

void heap_given(void *data) {
	if(data != nullptr) heap_held.fetch_sub(malloc_usable_size(data), std::memory_order_relaxed);
}

} // namespace

extern "C" {

void *malloc(size_t size) {
	return heap_admit(size, 0) ? heap_taken(__libc_malloc(size)) : nullptr;
}

void *calloc(size_t count, size_t size) {
	if(size != 0 && count > ~(size_t)0 / size) return nullptr;
	return heap_admit(count * size, 0) ? heap_taken(__libc_calloc(count, size)) : nullptr;
}

void *realloc(void *data, size_t size) {
	size_t old = (data != nullptr) ? malloc_usable_size(data) : 0;
	if(!heap_admit(size, old)) return nullptr;
	if(data != nullptr && size == 0) {
		heap_given(data);
		__libc_free(data);
		return nullptr;
	}
	void *ret = __libc_realloc(data, size);
	if(ret == nullptr) return nullptr;
	heap_held.fetch_sub(old, std::memory_order_relaxed);
	return heap_taken(ret);
}

void free(void *data) {
	heap_given(data);
	__libc_free(data);
}

void *memalign(size_t alignment, size_t size) {
	return heap_admit(size, 0) ? heap_taken(__libc_memalign(alignment, size)) : nullptr;
}

void *aligned_alloc(size_t alignment, size_t size) {
	return memalign(alignment, size);
}

int posix_memalign(void **dest, size_t alignment, size_t size) {
	if(alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
	void *data = memalign(alignment, size);
	if(data == nullptr) return ENOMEM;
	*dest = data;
	return 0;
}

void *valloc(size_t size) {
	return heap_admit(size, 0) ? heap_taken(__libc_valloc(size)) : nullptr;
}

void *pvalloc(size_t size) {
	return heap_admit(size, 0) ? heap_taken(__libc_pvalloc(size)) : nullptr;
}

} // extern "C"

namespace {

// The growth of the heap over one read, with requests past `bound` more bytes refused.
class HeapPeak {
public:
	explicit HeapPeak(size_t bound) : base(heap_held.load()) {
		heap_peak.store(base);
		heap_refused.store(false);
		heap_bound.store(base + bound);
	}
	~HeapPeak() { heap_bound.store(~(size_t)0); }
	HeapPeak(const HeapPeak&) = delete;
	HeapPeak &operator=(const HeapPeak&) = delete;

	size_t grown() const { return heap_peak.load() - base; }
	bool refused() const { return heap_refused.load(); }

private:
	size_t base;
};

// More than reading a header and refusing it may take; requests beyond twice this fail.
constexpr size_t FewBytes = 4 << 20;

enum class Path { Memory, File, Unsized };

// Reads claims/<name> through one path, for its header or its pixels, and gives the heap's growth over the read.
struct ClaimRead {
	ClaimRead(const char *name, Path path, bool header) {
		std::string file_path = sourcePath(std::string("imagestream/data/claims/") + name);
		std::string bytes = readFile(file_path);
		EXPECT_FALSE(bytes.empty()) << file_path;
		Blob blob((const unsigned char*)bytes.data(), bytes.size(), name);
		UnsizedStream unsized(bytes, name);
		File file;
		Stream *stream = &blob;
		if(path == Path::File) {
			EXPECT_TRUE(file.open(file_path.c_str(), "rb"));
			stream = &file;
		} else if(path == Path::Unsized) {
			stream = &unsized;
		}
		LogCapture capture;
		Image image;
		{
			HeapPeak peak(2 * FewBytes);
			ok = header ? image.info(*stream) : image.load(*stream);
			grown = peak.grown();
			refused = peak.refused();
		}
		log = capture.text;
	}

	bool ok = false, refused = false;
	size_t grown = 0;
	std::string log;
};

// Which loads of a claim are refused before the pixels' memory is taken at the default limit: those of every
// stream, those of streams that tell their size (the rest is bounded by the limit), or none (no data bounds it).
enum class Refused { Always, KnownSize, Never };

struct Claim {
	const char *name;
	Refused refused;
};

const Claim claims[] = {
	// libpng's rows and libjpeg's coefficients for headers of a few bytes
	{ "wide.png", Refused::Always }, { "wide16.png", Refused::Always }, { "rows.png", Refused::Always },
	{ "frame.jpg", Refused::Always }, { "progressive.jpg", Refused::Always }, { "arithmetic.jpg", Refused::Never },
	// a tiny file of every other format
	{ "huge.png", Refused::KnownSize }, { "chunk.png", Refused::Always }, { "huge.jpg", Refused::KnownSize },
	{ "huge.ktx", Refused::KnownSize }, { "huge.bmp", Refused::KnownSize }, { "huge.ppm", Refused::KnownSize },
	{ "huge.dds", Refused::KnownSize }, { "huge.psd", Refused::KnownSize }, { "huge.tga", Refused::KnownSize },
	{ "huge.astc", Refused::KnownSize }, { "huge.hdr", Refused::KnownSize }, { "huge.sgi", Refused::KnownSize },
	{ "huge.tif", Refused::KnownSize }, { "huge.image", Refused::KnownSize }, { "huge.exr", Refused::KnownSize },
	{ "huge.ico", Refused::KnownSize }, { "strips.tif", Refused::KnownSize }, { "tables.tif", Refused::KnownSize },
};

const char *path_names[] = { "memory", "file", "unsized stream" };

} // namespace

// A header never needs the memory of its pixels, whatever the stream and the limit.
TEST(ImageStreamHeap, HeadersTakeNoPixelMemory) {
	for(const Claim &claim : claims) {
		for(Path path : { Path::Memory, Path::File, Path::Unsized }) {
			SCOPED_TRACE(std::string(claim.name) + " from " + path_names[(int)path]);
			ClaimRead read(claim.name, path, true);
			EXPECT_LT(read.grown, FewBytes) << read.log;
			EXPECT_FALSE(read.refused) << read.log;
		}
	}
}

// A load is refused before it allocates for what the data can't back, libpng's and libjpeg's buffers included,
// and the load limit bounds the image and those buffers together on every stream.
TEST(ImageStreamHeap, LoadsTakeNoMoreThanTheDataOrTheLimitAllows) {
	for(const Claim &claim : claims) {
		for(Path path : { Path::Memory, Path::File, Path::Unsized }) {
			SCOPED_TRACE(std::string(claim.name) + " from " + path_names[(int)path]);
			bool backed = (claim.refused == Refused::Always || (claim.refused == Refused::KnownSize && path != Path::Unsized));
			if(backed) {
				ClaimRead read(claim.name, path, false);
				EXPECT_FALSE(read.ok);
				EXPECT_LT(read.grown, FewBytes) << read.log;
				EXPECT_FALSE(read.refused) << read.log;
			}
			ImageStream::setLoadLimit(1 << 20);
			ClaimRead read(claim.name, path, false);
			ImageStream::setLoadLimit(ImageStream::DefaultLoadLimit);
			EXPECT_FALSE(read.ok);
			EXPECT_LT(read.grown, FewBytes) << read.log;
			EXPECT_FALSE(read.refused) << read.log;
		}
	}
}
