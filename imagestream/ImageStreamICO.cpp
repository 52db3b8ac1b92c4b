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

bool ImageStreamICO::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamICO::info(): can't create image\n");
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
	size_t position = stream.tell() - start;
	if(header.offset < position || !stream.seekCur((ssize_t)(header.offset - position))) {
		Log::printe(Log::Error, "ImageStreamICO::load(): can't seek to data\n");
		return false;
	}
	uint8_t magic[4] = {};
	bool status = (stream.read(magic, sizeof(magic)) == sizeof(magic)) && stream.seekCur(-(ssize_t)sizeof(magic));
	bool png = status && memcmp(magic, PngSignature, sizeof(magic)) == 0;
	Blob blob(stream.getName().get());
	if(status && !png) {
		status = blob.writeu16(0x4d42) && blob.writeu32(header.size + 14) && blob.writeu32(0) && blob.writeu32(0);
	}
	// a size of 0 would copy the rest of the stream; a size past its end can't claim memory for what isn't there
	status = status && header.size != 0 && header.size <= getRemaining(stream) && checkAllocation(header.size, "ImageStreamICO::load()");
	status = status && stream.readStream(blob, header.size) == header.size && blob.seek(0);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamICO::load(): can't read image data\n");
		return false;
	}
	ImageStream *inner = ImageStream::get(String(png ? "png" : "bmp"));
	if(inner == nullptr || !inner->load(blob, image, flags, mipmap, async)) {
		Log::printe(Log::Error, "ImageStreamICO::load(): can't load image\n");
		return false;
	}
	// a bitmap entry holds its colour rows below the transparency mask, at twice the height
	if(image.getWidth() >= header.width && image.getHeight() > header.height) {
		Image region = image.getRegion(Region(image.getWidth() - header.width, image.getHeight() - header.height, 0, header.width, header.height, 1));
		if(!region.isCreated()) return false;
		image.copy(static_cast<Image&&>(region));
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
