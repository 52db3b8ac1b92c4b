// Reading and writing icon and cursor files through the BMP and PNG streams.
#include "imagestream/ImageStreamICO.h"

#include <cstring>

#include "core/Blob.h"
#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

static constexpr uint32_t IconMagic = 0x10000u;
static constexpr uint32_t CursorMagic = 0x20000u;
static constexpr uint32_t DirectorySize = 6;
static constexpr uint32_t EntrySize = 16;
static const uint8_t PngSignature[4] = { 0x89, 'P', 'N', 'G' };

ImageStreamICO::ImageStreamICO() : ImageStream(FlagLoad | FlagSave, { "ico", "cur" }, { IconMagic, CursorMagic }) {
}

bool ImageStreamICO::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	bool status = true;
	header.magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamICO::create(): can't read magic\n");
		return false;
	}
	if(header.magic != IconMagic && header.magic != CursorMagic) {
		Log::printf(Log::Error, "ImageStreamICO::create(): invalid magic 0x%08x\n", header.magic);
		return false;
	}
	header.count = stream.readu16(&status);
	header.width = header.height = header.bit_count = 0;
	uint64_t chosen_area = 0;
	for(uint32_t i = 0; status && i < header.count; i++) {
		uint8_t entry[EntrySize];
		if(stream.read(entry, sizeof(entry)) != sizeof(entry)) {
			status = false;
			break;
		}
		uint32_t width = (entry[0] != 0) ? entry[0] : 256;
		uint32_t height = (entry[1] != 0) ? entry[1] : 256;
		uint32_t bit_count = entry[6] | (entry[7] << 8);
		// the largest first, then the deepest; of equal entries the last
		uint64_t area = (uint64_t)width * height;
		if(area < chosen_area || (area == chosen_area && bit_count < header.bit_count)) continue;
		chosen_area = area;
		header.width = width;
		header.height = height;
		header.colors = entry[2];
		header.planes = entry[4] | (entry[5] << 8);
		header.bit_count = bit_count;
		header.size = entry[8] | (entry[9] << 8) | (entry[10] << 16) | ((uint32_t)entry[11] << 24);
		header.offset = entry[12] | (entry[13] << 8) | (entry[14] << 16) | ((uint32_t)entry[15] << 24);
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamICO::create(): can't read header\n");
		return false;
	}
	if(header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamICO::create(): empty image\n");
		return false;
	}
	return image.create2D(FormatRGBAu8n, header.width, header.height, false, flags);
}

// The bytes of the chosen entry: a size past the end of a stream that tells its size takes the bytes up to the end,
// which hold the picture when the size alone is wrong.
static uint32_t get_entry_size(Stream &stream, const ImageStreamICO::Header &header) {
	uint64_t remaining = ImageStream::getRemaining(stream);
	return (header.size < remaining) ? header.size : (uint32_t)remaining;
}

// Seeks from the directory to the chosen entry's data and tells PNG data from a bitmap, whose first u32 is the size
// of its header.
static bool seek_entry(Stream &stream, const ImageStreamICO::Header &header, size_t start, bool &png, uint32_t &dib_header, const char *who) {
	size_t position = stream.tell() - start;
	if(header.offset < position || !stream.seekCur((ssize_t)(header.offset - position))) {
		Log::printef(Log::Error, "%s: can't seek to data\n", who);
		return false;
	}
	uint8_t magic[4] = {};
	if(stream.read(magic, sizeof(magic)) != sizeof(magic) || !stream.seekCur(-(ssize_t)sizeof(magic))) {
		Log::printef(Log::Error, "%s: can't read image data\n", who);
		return false;
	}
	png = (memcmp(magic, PngSignature, sizeof(magic)) == 0);
	dib_header = magic[0] | (magic[1] << 8) | (magic[2] << 16) | ((uint32_t)magic[3] << 24);
	return true;
}

// A bitmap holds its colour rows and then the 1-bit transparency mask, and its header claims the rows of both: the
// claim of a bitmap copied into blob is halved, so that the colour rows alone are read (the mask is not applied),
// unless the bitmap is no taller than the entry says.
static void halve_rows(const ImageStreamICO::Header &header, size_t size, Blob &blob) {
	if(size < 12) return;
	uint8_t *height = blob.getData() + 14 + 8;
	int32_t rows = (int32_t)(height[0] | (height[1] << 8) | (height[2] << 16) | ((uint32_t)height[3] << 24));
	uint32_t magnitude = (rows < 0) ? (uint32_t)(-(int64_t)rows) : (uint32_t)rows;
	if(magnitude > header.height) {
		rows = (rows < 0) ? -(int32_t)(magnitude / 2) : (int32_t)(magnitude / 2);
		for(uint32_t i = 0; i < 4; i++) height[i] = (uint8_t)((uint32_t)rows >> (i * 8));
	}
}

// the file header of a bitmap of size bytes
static bool write_file_header(uint32_t size, Blob &blob) {
	return blob.writeu16(0x4d42) && blob.writeu32(size + 14) && blob.writeu32(0) && blob.writeu32(0);
}

// Copies size bytes (more than 0) of a bitmap entry behind a bitmap file header. The header tells the size the entry
// claims, so that rows the stream ends before are missing to the bitmap reader rather than taken as zero.
static bool read_bitmap(Stream &stream, const ImageStreamICO::Header &header, uint32_t size, Blob &blob) {
	uint32_t claimed = (header.size < 0xffffffffu - 14) ? header.size : 0xffffffffu - 14;
	if(!write_file_header(claimed, blob) || stream.readStream(blob, size) != size) return false;
	halve_rows(header, size, blob);
	return blob.seek(0);
}

// The most of a bitmap's own header that the bitmap reader takes (its largest version), and the largest colour map
// that can follow the header.
static constexpr uint32_t MaxDibHeaderSize = 124;
static constexpr uint32_t MaxColormapSize = 256 * 4;

// Copies the header and colour map of a bitmap entry whose header is dib_header bytes long behind a bitmap file
// header, without the rows. Of a header longer than the bitmap reader takes the rest is skipped, and the copy's size
// field says what it holds. A size of 0 would copy the rest of the stream, so none is asked for.
static bool read_bitmap_header(Stream &stream, const ImageStreamICO::Header &header, uint32_t dib_header, Blob &blob) {
	uint32_t size = get_entry_size(stream, header);
	uint32_t kept = (dib_header < MaxDibHeaderSize) ? dib_header : MaxDibHeaderSize;
	if(kept > size) kept = size;
	if(kept == 0 || !write_file_header(size, blob) || stream.readStream(blob, kept) != kept) return false;
	if(dib_header < size) {
		if(kept < dib_header) {
			uint8_t *field = blob.getData() + 14;
			for(uint32_t i = 0; i < 4; i++) field[i] = (uint8_t)(kept >> (i * 8));
			if(!stream.seekCur((ssize_t)(dib_header - kept))) return false;
		}
		uint64_t colormap = size - dib_header;
		if(colormap > MaxColormapSize) colormap = MaxColormapSize;
		if(stream.readStream(blob, (size_t)colormap) != colormap) return false;
	}
	halve_rows(header, kept, blob);
	return blob.seek(0);
}

bool ImageStreamICO::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	// what the entry's own header says, as load reads it
	Header header;
	size_t start = stream.tell();
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamICO::info(): can't create image\n");
		return false;
	}
	bool png = false;
	uint32_t dib_header = 0;
	if(!seek_entry(stream, header, start, png, dib_header, "ImageStreamICO::info()")) return false;
	ImageStream *inner = ImageStream::get(String(png ? "png" : "bmp"));
	bool status = (inner != nullptr);
	if(status && png) {
		status = inner->info(stream, image, flags, mipmap, async);
	} else if(status) {
		// the bitmap's header and colour map, without the rows
		Blob blob(stream.getName().get());
		status = read_bitmap_header(stream, header, dib_header, blob) && inner->info(blob, image, flags, mipmap, async);
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamICO::info(): can't read image header\n");
		return false;
	}
	return true;
}

bool ImageStreamICO::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	size_t start = stream.tell();
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamICO::load(): can't create image\n");
		return false;
	}
	bool png = false;
	uint32_t dib_header = 0;
	if(!seek_entry(stream, header, start, png, dib_header, "ImageStreamICO::load()")) return false;
	Blob blob(stream.getName().get());
	// a size of 0 would copy the rest of the stream; one past its end reads what is there, as the header did
	uint32_t size = get_entry_size(stream, header);
	bool status = size != 0 && checkAllocation(size, "ImageStreamICO::load()");
	if(status && png) status = stream.readStream(blob, size) == size && blob.seek(0);
	else if(status) status = read_bitmap(stream, header, size, blob);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamICO::load(): can't read image data\n");
		return false;
	}
	ImageStream *inner = ImageStream::get(String(png ? "png" : "bmp"));
	if(inner == nullptr || !inner->load(blob, image, flags, mipmap, async)) {
		Log::printe(Log::Error, "ImageStreamICO::load(): can't load image\n");
		return false;
	}
	return true;
}

bool ImageStreamICO::checkSave(const Image &image) const {
	if(image.getWidth() > 256 || image.getHeight() > 256) {
		Log::printf(Log::Error, "ImageStreamICO::save(): can't save %s image\n", image.getDescription().get());
		return false;
	}
	ImageStream *png = ImageStream::get(String("png"));
	return png != nullptr && png->checkSave(image);
}

bool ImageStreamICO::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	Blob blob(stream.getName().get());
	ImageStream *png = ImageStream::get(String("png"));
	if(png == nullptr || !png->save(blob, image, flags, quality)) {
		Log::printe(Log::Error, "ImageStreamICO::save(): can't save image\n");
		return false;
	}
	uint32_t width = image.getWidth(), height = image.getHeight();
	bool cursor = (stream.getName().extension().lower() == "cur");
	uint32_t size = (uint32_t)blob.getSize();
	bool status = stream.writeu16(0) && stream.writeu16(cursor ? 2 : 1) && stream.writeu16(1);
	status = status && stream.writeu8((uint8_t)width) && stream.writeu8((uint8_t)height) && stream.writeu8(0) && stream.writeu8(0);
	status = status && stream.writeu16(1) && stream.writeu16((uint16_t)(getFormatComponents(image.getFormat()) * 8));
	status = status && stream.writeu32(size) && stream.writeu32(DirectorySize + EntrySize);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamICO::save(): can't write header\n");
		return false;
	}
	if(stream.write(blob.getData(), size) != size) {
		Log::printe(Log::Error, "ImageStreamICO::save(): can't write image data\n");
		return false;
	}
	return true;
}

} // namespace Velk
