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

// Headers that claim an image just within a tight load limit, without the data for it, read through a stream that
// can't tell its size: the image may be made, but what each reader holds beside it (a channel, a block and the
// buffer it unpacks through, a strip's bytes and what they decode to, a row or a table of indices) counts with the
// image against the limit, or grows only with the bytes that really arrive.
TEST(ImageStreamHeap, WorkingBuffersCountWithTheImage) {
	TempDir dir;
	CommandResult made = runPython(R"PY(
import struct, sys
out = sys.argv[1]
def le16(*v): return b''.join(struct.pack('<H', x) for x in v)
def le32(*v): return b''.join(struct.pack('<I', x) for x in v)
def be16(*v): return b''.join(struct.pack('>H', x) for x in v)
def be32(*v): return b''.join(struct.pack('>I', x) for x in v)
def write(name, data): open(f'{out}/{name}', 'wb').write(data)
# raw RGBA8 PSD of 2048x2047 with empty sections: each channel would take a quarter of the image again
write('rgba.psd', b'8BPS' + be16(1) + bytes(6) + be16(4) + be32(2047, 2048) + be16(8, 3) + be32(0, 0, 0) + be16(0))
# OpenEXR of 8192x127 RGBA floats in PIZ blocks of 32 rows; the first block's empty bitmap and Huffman data make
# the reader unpack 4 MB through a buffer of 4 MB more
def attribute(name, kind, data): return name + b'\0' + kind + b'\0' + le32(len(data)) + data
channels = b''.join(c + b'\0' + le32(2, 0, 1, 1) for c in (b'A', b'B', b'G', b'R')) + b'\0'
box = le32(0, 0, 8191, 126)
header = le32(20000630, 2) + attribute(b'channels', b'chlist', channels) + attribute(b'compression', b'compression', b'\4') \
    + attribute(b'dataWindow', b'box2i', box) + attribute(b'displayWindow', b'box2i', box) + attribute(b'lineOrder', b'lineOrder', b'\0') \
    + attribute(b'pixelAspectRatio', b'float', struct.pack('<f', 1)) + attribute(b'screenWindowCenter', b'v2f', bytes(8)) \
    + attribute(b'screenWindowWidth', b'float', struct.pack('<f', 1)) + b'\0'
first = len(header) + 4 * 8
block = le16(1, 0) + le32(0)
write('piz.exr', header + struct.pack('<4Q', first, first, first, first) + le32(0, len(block)) + block)
# TIFF of 4096x4095 grey in one strip: Deflate data of 4096 bytes that would decode to the image's size again,
# and a strip whose count claims 12 MB that never come
def tiff(compression, count, data):
    entries = [(256, 4, 4096), (257, 4, 4095), (258, 3, 8), (259, 3, compression), (262, 3, 1), (273, 4, 8 + 2 + 12 * 7 + 4), (279, 4, count)]
    return b'II*\0' + le32(8) + le16(len(entries)) + b''.join(struct.pack('<HHII', t, k, 1, v) for t, k, v in entries) + le32(0) + data
write('deflate.tif', tiff(8, 4096, bytes(4096)))
write('count.tif', tiff(1, 12 << 20, bytes(16)))
# run-length BMP of 2048x2730 in 256 colours: its indices would take a third of the RGB image again
write('rle8.bmp', b'BM' + le32(0, 0, 14 + 40 + 1024, 40, 2048, 2730) + le16(1, 8) + le32(1, 0, 0, 0, 256, 0) + bytes(1024))
# colour-mapped TGA of 2048x2730, the same in run-length packets
write('indexed.tga', bytes([0, 1, 9]) + le16(0, 256) + bytes([24]) + le16(0, 0, 2048, 2730) + bytes([8, 0x20]) + bytes(768))
# KTX of RGB8 2047x2730 whose rows are padded to four bytes: a level of padded rows would double the image
ktx = bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A]) + le32(0x04030201)
write('padded.ktx', ktx + le32(0x1401, 1, 0x1907, 0x8051, 0x1907, 2047, 2730, 0, 0, 1, 1, 0) + le32(6144 * 2730))
# Radiance HDR of one row of 2796202 pixels: a row of RGBE bytes takes two thirds of the image again
write('row.hdr', b'#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X 2796202\n')
print('ok')
)PY", { dir.path() });
	ASSERT_EQ(made.out, "ok\n") << made.err;
	constexpr size_t Limit = 16 << 20;
	for(const char *name : { "rgba.psd", "piz.exr", "deflate.tif", "count.tif", "rle8.bmp", "indexed.tga", "padded.ktx", "row.hdr" }) {
		SCOPED_TRACE(name);
		std::string bytes = readFile(dir.file(name));
		ASSERT_FALSE(bytes.empty());
		UnsizedStream stream(bytes, name);
		LogCapture capture;
		Image image;
		bool ok = false;
		size_t grown = 0;
		bool refused = false;
		ImageStream::setLoadLimit(Limit);
		{
			HeapPeak peak(Limit + 2 * FewBytes);
			ok = image.load(stream);
			grown = peak.grown();
			refused = peak.refused();
		}
		ImageStream::setLoadLimit(ImageStream::DefaultLoadLimit);
		EXPECT_FALSE(ok);
		EXPECT_LT(grown, Limit + ImageStream::DecoderAllowance + (1 << 20)) << capture.text;
		EXPECT_FALSE(refused) << capture.text;
		EXPECT_NE(capture.text.find("can't"), std::string::npos) << capture.text;
	}
}

namespace {

// A stream that gives `head` and then `filler` bytes up to its size, made as they are read; it counts the bytes read,
// which a reader that seeks over a stretch doesn't take. Its size is unknown to the readers, as a pipe's or an
// application stream's is, though with `sized` it tells it, as a stream that copies do.
class EndlessStream : public Stream {
public:
	EndlessStream(const std::string &head, char filler, bool sized, const char *name) : head(head), filler(filler), sized(sized), name(name) {}

	Stream *move() override { return nullptr; }
	bool isOpened() const override { return true; }
	bool isMapped() const override { return false; }
	bool isAvailable() const override { return position < Size; }
	size_t getSize() const override { return sized ? Size : 0; }
	const String &getName() const override { return name; }
	size_t tell() const override { return position; }
	bool seek(size_t offset) override {
		if(offset > Size) return false;
		position = offset;
		return true;
	}
	bool seekBack(size_t offset) override { return offset <= Size && seek(Size - offset); }
	bool seekCur(ssize_t offset) override {
		if(offset < 0 && (size_t)-offset > position) return false;
		return seek(position + (size_t)offset);
	}
	size_t read(void *dest, size_t size) override {
		if(size > Size - position) size = Size - position;
		char *bytes = static_cast<char*>(dest);
		for(size_t i = 0; i < size; i++, position++) bytes[i] = (position < head.size()) ? head[position] : filler;
		taken += size;
		return size;
	}
	size_t write(const void *, size_t) override { return 0; }
	bool flush() override { return false; }

	size_t getTaken() const { return taken; }

	static constexpr size_t Size = 64 << 20;

private:
	std::string head;
	char filler;
	bool sized;
	String name;
	size_t position = 0, taken = 0;
};

std::string from_hex(const std::string &hex) {
	std::string ret;
	for(size_t i = 0; i + 1 < hex.size(); i += 2) ret.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
	return ret;
}

std::string le(uint32_t value, uint32_t bytes) {
	std::string ret;
	for(uint32_t i = 0; i < bytes; i++) ret.push_back((char)(value >> (i * 8)));
	return ret;
}

// An icon of one 16x16 32-bit entry of `size` bytes right after the directory, and the bitmap header that entry starts
// with, whose own size field says `header` bytes.
std::string make_icon(uint32_t size, uint32_t header) {
	std::string entry = std::string("\x10\x10\0\0", 4) + le(1, 2) + le(32, 2) + le(size, 4) + le(22, 4);
	std::string bitmap = le(header, 4) + le(16, 4) + le(32, 4) + le(1, 2) + le(32, 2) + le(0, 4) + le(0, 4);
	return le(0x10000, 4) + le(1, 2) + entry + bitmap;
}

// A 1x1 grey PNG with text chunks inflating to 4 MiB each, one of each kind, and a colour profile of 6 MiB.
const char *const text_png = R"PY(
import struct, zlib
def chunk(kind, data): return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
text = zlib.compress(bytes(4 << 20), 9)
profile = bytearray(6 << 20)
profile[0:4] = struct.pack('>I', len(profile))
profile[8:24] = struct.pack('>I', 0x02100000) + b'mntrGRAYXYZ '
profile[36:40] = b'acsp'
profile[68:80] = struct.pack('>III', 0xF6D6, 0x10000, 0xD32D)
out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0))
out += chunk(b'iCCP', b'icc\0\0' + zlib.compress(bytes(profile), 9))
out += chunk(b'zTXt', b'Comment\0\0' + text) + chunk(b'iTXt', b'Comment\0\1\0\0\0' + text)
out += chunk(b'IDAT', zlib.compress(b'\0\x80')) + chunk(b'zTXt', b'Later\0\0' + text) + chunk(b'IEND', b'')
print(out.hex())
)PY";

// The header of a baseline 2048x2048 JPEG of 10 components, the first alone in the first scan.
const char *const components_jpeg = R"PY(
import struct
def marker(code, data): return b'\xff' + bytes([code]) + struct.pack('>H', len(data) + 2) + data
out = b'\xff\xd8' + marker(0xDB, b'\0' + bytes([1] * 64))
out += marker(0xC0, struct.pack('>BHHB', 8, 2048, 2048, 10) + b''.join(bytes([c + 1, 0x11, 0]) for c in range(10)))
out += marker(0xDA, bytes([1, 1, 0, 0, 63, 0]))
print(out.hex())
)PY";

} // namespace

// What a header needs is read within a bound, whatever follows it on a stream of unknown size: a directory entry
// without a size, text chunks and colour profiles that inflate, header lines and tokens without an end, components
// refused only once the decoder had allocated for them. The load of each reads no more than its header's bound
// either (where it can get that far).
TEST(ImageStreamHeap, HeadersAreReadWithinABound) {
	struct Case {
		const char *name;
		std::string head;
		char filler;
		bool sized;
		int info, load;	// 1 succeeds, 0 fails, -1 not tried (a load that copies the data it is given)
		const char *message;	// in the log of the first call that fails
	};
	const Case cases[] = {
		{ "size0.ico", make_icon(0, 40), 'a', true, 0, 0, "ImageStreamICO::info(): can't read image header" },
		{ "header.ico", make_icon(32 << 20, 16 << 20), 0, false, 1, -1, nullptr },
		{ "text.png", from_hex(runPython(text_png).out), 0, false, 1, 1, nullptr },
		{ "components.jpg", from_hex(runPython(components_jpeg).out), 0, false, 0, 0, "ImageStreamJPEG::create(): unsupported components 10" },
		{ "magic.hdr", "#?RADIANCE", 'a', false, 0, 0, "ImageStreamHDR::create(): can't read header longer than 1048576 bytes" },
		{ "line.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", 'b', false, 0, 0, "ImageStreamHDR::create(): can't read header longer than 1048576 bytes" },
		{ "empty.hdr", "#?RADIANCE\n\n", '\n', false, 0, 0, "ImageStreamHDR::create(): can't read header longer than 1048576 bytes" },
		{ "width.ppm", "P6\n", '1', false, 0, 0, "ImageStreamPPM::create(): can't read header longer than 1048576 bytes" },
		{ "comment.ppm", "P6\n1 #", 'c', false, 0, 0, "ImageStreamPPM::create(): can't read header longer than 1048576 bytes" },
		{ "sample.pgm", "P2\n2 2\n255\n1 ", '7', false, 1, 0, "ImageStreamPPM::load(): can't read sample within 65536 bytes" },
	};
	for(const Case &c : cases) {
		for(bool header : { true, false }) {
			int expected = header ? c.info : c.load;
			if(expected < 0) continue;
			SCOPED_TRACE(std::string(c.name) + (header ? " info" : " load"));
			ASSERT_FALSE(c.head.empty());
			EndlessStream stream(c.head, c.filler, c.sized, c.name);
			LogCapture capture;
			Image image;
			bool ok = false;
			size_t grown = 0;
			bool refused = false;
			{
				HeapPeak peak(2 * FewBytes);
				ok = header ? image.info(stream) : image.load(stream);
				grown = peak.grown();
				refused = peak.refused();
			}
			// the log may quote a megabyte of header
			std::string log = capture.text.substr(0, 1000);
			EXPECT_EQ(ok, expected == 1) << log;
			EXPECT_LT(grown, FewBytes) << log;
			EXPECT_FALSE(refused) << log;
			EXPECT_LT(stream.getTaken(), (size_t)(2 << 20)) << log;
			bool first = (header || c.info != 0);
			if(first && !ok && c.message != nullptr) {
				EXPECT_NE(capture.text.find(c.message), std::string::npos) << log;
			}
		}
	}
}
