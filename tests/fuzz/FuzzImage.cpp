// One image format (VELK_FUZZ_FORMAT, its extension) read through Image, for its header and for its pixels, from
// memory, from an unmapped file and from a stream that can't tell its size. The load limit is lowered to a quarter
// of the heap a read may grow by; a read past that, libpng's and libjpeg's buffers included, is a finding.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "FuzzSupport.h"
#include "core/Blob.h"
#include "core/File.h"
#include "image/Image.h"
#include "imagestream/ImageStream.h"

using namespace Velk;

static constexpr uint64_t LoadLimit = 64ull << 20;
static constexpr int64_t HeapLimit = 256ll << 20;

// Bytes the process holds, and the level a read started from (none while no read runs).
static std::atomic<int64_t> heap_held { 0 };
static std::atomic<int64_t> heap_base { -1 };

static void heap_malloc_hook(const volatile void *, size_t size) {
	int64_t held = heap_held.fetch_add((int64_t)size, std::memory_order_relaxed) + (int64_t)size;
	int64_t base = heap_base.load(std::memory_order_relaxed);
	if(base < 0 || held - base <= HeapLimit) return;
	heap_base.store(-1, std::memory_order_relaxed);
	static const char message[] = "==FuzzImage== ERROR: one read holds more than 256 MiB of heap\n";
	if(write(2, message, sizeof(message) - 1) < 0) {}
	__sanitizer_print_stack_trace();
	abort();
}

static void heap_free_hook(const volatile void *data) {
	heap_held.fetch_sub((int64_t)__sanitizer_get_allocated_size(const_cast<const void*>(data)), std::memory_order_relaxed);
}

// Reads the data block across its whole size so that a size the reader got wrong shows up as a bad access.
static void touch(const Image &image) {
	const uint8_t *data = image.hasData() ? image.getData() : nullptr;
	if(data == nullptr) return;
	size_t size = image.getDataSize();
	static volatile uint8_t sink;
	uint8_t sum = 0;
	for(size_t i = 0; i < size; i += 509) sum += data[i];
	if(size > 0) sum += data[size - 1];
	sink = sum;
}

// The header, then the whole image, from the start of the stream.
static void read(Stream &stream) {
	Image image;
	heap_base.store(heap_held.load());
	image.info(stream);
	stream.seek(0);
	heap_base.store(heap_held.load());
	if(image.load(stream)) touch(image);
	heap_base.store(-1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready = false;
	if(!ready) {
		ready = true;
		VelkFuzz::quietLog();
		ImageStream::setLoadLimit(LoadLimit);
		__sanitizer_install_malloc_and_free_hooks(heap_malloc_hook, heap_free_hook);
	}
	static VelkFuzz::TempFile temp("." VELK_FUZZ_FORMAT);

	Blob blob(data, size, "fuzz." VELK_FUZZ_FORMAT);
	read(blob);

	if(!temp.write(data, size)) abort();
	File file;
	if(!file.open(temp.path.get(), "rb")) abort();
	read(file);

	VelkFuzz::UnsizedStream unsized(data, size, "fuzz." VELK_FUZZ_FORMAT);
	read(unsized);
	return 0;
}
