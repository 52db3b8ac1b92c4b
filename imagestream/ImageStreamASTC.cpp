// Reading and writing ASTC block files.
#include "imagestream/ImageStreamASTC.h"

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Also registered as the format's magic, so a nameless stream that starts with it is routed here.
static constexpr uint32_t Magic = 0x5CA1AB13;

// The 2D footprints, each read as its linear format.
static const struct {
	// Only the footprints listed here load; any other block size is refused in create.
	uint32_t width, height;
	Format format;
} footprints[] = {
	{ 4, 4, FormatASTC44RGBAu }, { 5, 4, FormatASTC54RGBAu }, { 5, 5, FormatASTC55RGBAu }, { 6, 5, FormatASTC65RGBAu },
	{ 6, 6, FormatASTC66RGBAu }, { 8, 5, FormatASTC85RGBAu }, { 8, 6, FormatASTC86RGBAu }, { 8, 8, FormatASTC88RGBAu },
};

ImageStreamARM::ImageStreamARM() : ImageStream(FlagLoad | FlagSave, "astc", Magic) {
}

// Assembles three bytes least significant first, so 00 01 00 gives 256; a short read clears status
// but still returns what was read, with the missing bytes as 0.
uint32_t ImageStreamARM::readu24(Stream &stream, bool &status) {
	uint8_t bytes[3] = {};
	if(stream.read(bytes, 3) != 3) status = false;
	return bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16);
}

// Only the low 24 bits are written; checkSave keeps width and height within them.
bool ImageStreamARM::writeu24(Stream &stream, uint32_t value) {
	uint8_t bytes[3] = { (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16) };
	return stream.write(bytes, 3) == 3;
}

// The header is 16 bytes: magic, block width, height and depth as bytes, then width, height and
// depth as 24-bit values; create leaves the stream at the first block.
bool ImageStreamARM::create(Stream &stream, Header &header, Image &image, Image::Flags flags) {
	bool status = true;
	uint32_t magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamARM::create(): can't read magic\n");
		return false;
	}
	if(magic != Magic) {
		Log::printf(Log::Error, "ImageStreamARM::create(): invalid magic 0x%08x\n", magic);
		return false;
	}
	header.block_width = stream.readu8(&status);
	header.block_height = stream.readu8(&status);
	header.block_depth = stream.readu8(&status);
	header.width = readu24(stream, status);
	header.height = readu24(stream, status);
	header.depth = readu24(stream, status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamARM::create(): can't read header\n");
		return false;
	}
	Format format = FormatUnknown;
	for(const auto &footprint : footprints) {
		if(footprint.width == header.block_width && footprint.height == header.block_height) format = footprint.format;
	}
	// The footprint search keeps a match only on width and height, so a block depth other than 1
	// is refused here.
	if(header.block_depth != 1 || format == FormatUnknown) {
		Log::printf(Log::Error, "ImageStreamARM::create(): unsupported block size %ux%ux%u\n", header.block_width, header.block_height, header.block_depth);
		return false;
	}
	if(header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamARM::create(): invalid image size %ux%u\n", header.width, header.height);
		return false;
	}
	// A depth of 0 or 1 gives a 2D image whose size ignores the depth field; 256x256 with depth 4
	// gives a 3D image four slices deep.
	Image::Type type = (header.depth < 2) ? Image::Type2D : Image::Type3D;
	Size size(header.width, header.height, (type == Image::Type3D) ? header.depth : 1);
	if((flags & Image::FlagInfo) == 0) {
		// a short stream can't hold the blocks the header claims: refuse before allocating them
		Image probe;
		if(!probe.create(type, format, size, 1, false, Image::FlagInfo)) return false;
		// getRemaining gives ~0 for a stream of unknown size, so this check passes and only the
		// load limit in createImage applies.
		uint64_t remaining = getRemaining(stream);
		if(probe.getDataSize(1) > remaining) {
			Log::printf(Log::Error, "ImageStreamARM::create(): can't read %s image from %llu bytes\n", probe.getDescription().get(), (unsigned long long)remaining);
			return false;
		}
	}
	return createImage(image, type, format, size, 1, false, flags, "ImageStreamARM::create()");
}

bool ImageStreamARM::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	// Forcing FlagInfo keeps the size check and the data allocation out of info.
	if(!create(stream, header, image, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamARM::info(): can't create image\n");
		return false;
	}
	return true;
}

bool ImageStreamARM::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	if(!create(stream, header, image, flags | Image::FlagNoClear)) {
		Log::printf(Log::Error, "ImageStreamARM::load(): can't create image\n");
		return false;
	}
	// The blocks follow the header directly and are copied in as stored, with no mipmaps.
	size_t size = image.getDataSize(1);
	if(stream.read(image.getData(), size) != size) {
		Log::printe(Log::Error, "ImageStreamARM::load(): can't read image\n");
		return false;
	}
	return true;
}

bool ImageStreamARM::checkSave(const Image &image) const {
	// Each refusal is logged before any file is made, since Image::save with a name asks this
	// first.
	if(image.getType() == Image::TypeCube) {
		Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	if(!isASTCFormat(image.getFormat())) {
		Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// the header holds 24-bit sizes, and a header without blocks has nothing to write
	if(image.getWidth() > 0xffffff || image.getHeight() > 0xffffff) {
		Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s image\n", image.getDescription().get());
		return false;
	}
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamARM::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamARM::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	// Asked again here because saving to a Stream calls save without checkSave.
	if(!checkSave(image)) return false;
	Format format = image.getFormat();
	bool status = stream.writeu32(Magic);
	// Block width and height come from the format; block depth is always written as 1, the only
	// depth create accepts.
	status = status && stream.writeu8((uint8_t)getFormatBlockWidth(format));
	status = status && stream.writeu8((uint8_t)getFormatBlockHeight(format));
	status = status && stream.writeu8(1);
	status = status && writeu24(stream, image.getWidth());
	status = status && writeu24(stream, image.getHeight());
	status = status && writeu24(stream, image.getDepth());
	if(!status) {
		Log::printe(Log::Error, "ImageStreamARM::save(): can't write header\n");
		return false;
	}
	// The data follows the header unchanged.
	size_t size = image.getDataSize(1);
	if(stream.write(image.getData(), size) != size) {
		Log::printe(Log::Error, "ImageStreamARM::save(): can't write image\n");
		return false;
	}
	return true;
}

} // namespace Velk
