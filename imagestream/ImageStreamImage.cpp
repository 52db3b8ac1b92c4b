// Reading and writing the engine's image container.
#include "imagestream/ImageStreamImage.h"

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Deflate can't expand one input byte into more than this many output bytes.
static constexpr uint64_t MaxDeflateRatio = 1032;

// Set in a level tag when its payloads are zip blocks.
static constexpr uint8_t TagZip = 0x80;

// Reads and writes the engine's container: magic, version, type and format as a byte plus a name,
// extents and counts, one 64-bit offset per level, then the levels. create checks the header and
// builds the image from the first wanted level; info stops there, load seeks through the offsets
// and fills each level. save writes the same header, zeroes the offsets, frames each level with a
// tag byte before and its number after, then seeks back to fill the offsets. level_extent shifts
// an extent down by a level, never below 1: 100 at level 3 is 12, 5 gives 1.
static uint32_t level_extent(uint32_t extent, uint32_t level) {
	uint32_t ret = (level < 32) ? (extent >> level) : 0;
	return (ret > 0) ? ret : 1;
}

ImageStreamIMAGE::ImageStreamIMAGE() : ImageStream(FlagLoad | FlagSave, "image", Magic) {
}

// Only the single Version is accepted; older and newer files alike are refused by create.
bool ImageStreamIMAGE::check_version(uint32_t version) {
	return version == Version;
}

bool ImageStreamIMAGE::create(Stream &stream, Header &header, Image &image, Image::Flags flags, uint32_t &mipmap) {
	bool status = true;
	uint32_t magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamIMAGE::create(): can't read magic\n");
		return false;
	}
	if(magic != Magic) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid magic 0x%08x\n", magic);
		return false;
	}
	header.version = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamIMAGE::create(): can't read version\n");
		return false;
	}
	if(!check_version(header.version)) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid version %u\n", header.version);
		return false;
	}
	// The header fields are read in a row with one shared status, so the single check below
	// catches any failed read among them.
	uint32_t type_value = stream.readu8(&status);
	uint32_t format_value = stream.readu8(&status);
	String type_name = stream.readString(&status);
	String format_name = stream.readString(&status);
	header.width = stream.readu32e(&status);
	// A cube stores one extent for its square faces, so its height is not in the file and equals
	// the width; only a 3D image stores a depth, others take 1. save writes the same optional
	// fields.
	header.height = (type_value == Image::TypeCube) ? header.width : stream.readu32e(&status);
	header.depth = (type_value == Image::Type3D) ? stream.readu32e(&status) : 1;
	header.layers = stream.readu32e(&status);
	header.mipmaps = stream.readu8(&status);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamIMAGE::create(): can't read header\n");
		return false;
	}

	// the names decide when the numbers disagree with them
	Image::Type type = Image::TypeUnknown;
	// The byte is used only when it lies in the range of real types and its name matches;
	// otherwise every type name is searched, and a name matching none, or matching the unknown
	// type, is refused.
	if(type_value >= Image::Type2D && type_value < Image::NumTypes && type_name == Image::getTypeName((Image::Type)type_value)) {
		type = (Image::Type)type_value;
	} else {
		uint32_t found = Image::NumTypes;
		for(uint32_t i = 0; i < Image::NumTypes && found == Image::NumTypes; i++) {
			if(type_name == Image::getTypeName((Image::Type)i)) found = i;
		}
		if(found != Image::NumTypes) Log::printf(Log::Warning, "ImageStreamIMAGE::create(): restore %s type\n", type_name.get());
		if(found == Image::NumTypes || found == Image::TypeUnknown) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid type %u %s\n", 0u, type_name.get());
			return false;
		}
		type = (Image::Type)found;
	}
	Format format = FormatUnknown;
	// Format 0 is left out of the range, so a zero byte always goes through the lookup by name.
	if(format_value >= 1 && format_value < FormatNum && format_name == getFormatName((Format)format_value)) {
		format = (Format)format_value;
	} else {
		format = findFormatName(format_name.get());
		if(format == FormatUnknown) {
			Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid format %u %s\n", 0u, format_name.get());
			return false;
		}
		Log::printf(Log::Warning, "ImageStreamIMAGE::create(): restore %s format\n", format_name.get());
	}
	// an image keeps depth and layers in 16 bits
	if(header.layers == 0 || header.mipmaps == 0 || header.layers > Image::MaxCount || header.depth > Image::MaxCount || header.width == 0 || header.height == 0) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid header\n");
		return false;
	}

	// A wanted level past the stored ones is clamped to the last one, and the clamped value goes
	// back to load through the reference; mipmaps is already known to be at least 1, so the
	// subtraction can't wrap.
	if(mipmap > header.mipmaps - 1) mipmap = header.mipmaps - 1;
	// The image starts at the wanted level: a 256x256 file read from level 2 gives a 64x64 image.
	Size size(level_extent(header.width, mipmap), level_extent(header.height, mipmap), level_extent(header.depth, mipmap));
	// the header first, so that sizes are checked before memory is taken for them
	if(!image.create(type, format, size, header.layers, header.mipmaps > 1, flags | Image::FlagInfo)) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't create image\n");
		return false;
	}
	// The levels the image holds plus the skipped ones must equal the stored count: a 64x64 image
	// of 7 levels read from level 2 fits a file of 9, and a file claiming 5 is refused.
	if(image.getMipmaps() + mipmap != header.mipmaps) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): invalid mipmaps %u\n", header.mipmaps);
		image.clear();
		return false;
	}
	// An info request ends here with the header-only image; the size checks and the allocation
	// below are for load alone.
	if((flags & Image::FlagInfo) != 0) return true;
	// a stream of known size can't inflate to more than the deflate ratio allows
	uint64_t remaining = getRemaining(stream);
	// Example: an image with 67108864 bytes of data gives 67108864 / 1032 = 65028, so a stream
	// with fewer bytes left is refused. A remaining count of all ones never fails this test.
	if(image.getDataSize(1) / MaxDeflateRatio > remaining) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't read %s image from %llu bytes\n", image.getDescription().get(), (unsigned long long)remaining);
		image.clear();
		return false;
	}
	if(!checkImage(image, "ImageStreamIMAGE::create()")) {
		image.clear();
		return false;
	}
	// Only now is the image made with the caller's flags, which takes the memory for its pixels.
	if(!image.create(type, format, size, header.layers, header.mipmaps > 1, flags)) {
		Log::printf(Log::Error, "ImageStreamIMAGE::create(): can't create image\n");
		return false;
	}
	return true;
}

bool ImageStreamIMAGE::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	// FlagInfo makes create stop after the header-only image, so no pixel memory is taken and the
	// offset table is never read.
	if(!create(stream, header, image, flags | Image::FlagInfo, mipmap)) {
		Log::printf(Log::Error, "ImageStreamIMAGE::info(): can't create image\n");
		return false;
	}
	return true;
}

bool ImageStreamIMAGE::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	Header header;
	// create leaves the stream just after the header, at the start of the offset table, with
	// mipmap clamped to the stored levels.
	if(!create(stream, header, image, flags | Image::FlagNoClear, mipmap)) {
		Log::printf(Log::Error, "ImageStreamIMAGE::load(): can't create image\n");
		return false;
	}

	// position at the first wanted level
	bool status = true;
	// From level 0 the first level follows the table directly, so the 8 bytes per stored level are
	// skipped unread.
	if(mipmap == 0) {
		status = stream.seekCur((ssize_t)header.mipmaps * 8);
	} else {
		// Offsets count from the table's start, as save wrote them, so the earlier entries are
		// read past to reach the wanted one; the bound keeps table + offset from wrapping size_t.
		size_t table = stream.tell();
		for(uint32_t i = 0; i < mipmap; i++) stream.readu64(&status);
		uint64_t offset = stream.readu64(&status);
		status = status && offset <= (uint64_t)(~(size_t)0 - table) && stream.seek(table + (size_t)offset);
	}
	if(!status) {
		Log::printe(Log::Error, "ImageStreamIMAGE::load(): can't read offset\n");
		return false;
	}

	// Image level i is file level mipmap + i. Each level is a tag byte holding the level number,
	// with TagZip when compressed, then every face of every layer, then a closing byte with the
	// bare level number.
	for(uint32_t i = 0; i < image.getMipmaps(); i++) {
		uint32_t level = mipmap + i;
		uint8_t tag = stream.readu8(&status);
		// A failed tag read skips this check and the data loops, and is reported below as a failed
		// level.
		if(status && (tag & ~TagZip) != level) {
			Log::printf(Log::Error, "ImageStreamIMAGE::load(): invalid mipmap data\n");
			return false;
		}
		// One face of one layer at this level, unpadded; each face is read or inflated whole into
		// its slice, and a short count fails the level.
		size_t size = image.getMipmapSize(i, 1);
		for(uint32_t layer = 0; status && layer < image.getLayers(); layer++) {
			for(uint32_t face = 0; status && face < image.getFaces(); face++) {
				uint8_t *data = image.getData(Slice(face, 1, layer, 1, i, 1));
				if(tag & TagZip) status = (stream.readZip(data, size) == size);
				else status = (stream.read(data, size) == size);
			}
		}
		// The closing byte must repeat the level without the zip bit, which catches data that ran
		// short or long.
		if(status && stream.readu8(&status) != level) status = false;
		if(!status) {
			Log::printef(Log::Error, "ImageStreamIMAGE::load(): can't read %u mipmap\n", level);
			return false;
		}
	}
	return true;
}

bool ImageStreamIMAGE::checkSave(const Image &image) const {
	// a header without pixels has nothing to write; an empty image is written as a bare header
	if(image.isCreated() && !image.hasData()) {
		Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't save %s image without data\n", image.getDescription().get());
		return false;
	}
	return true;
}

bool ImageStreamIMAGE::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	Image::Type type = image.getType();
	Format format = image.getFormat();
	if(!stream.writeu32(Magic)) {
		Log::printe(Log::Error, "ImageStreamIMAGE::save(): can't write magic\n");
		return false;
	}
	// Fields go out in the order create reads them, with the height left out for cubes and a depth
	// only for 3D images.
	bool status = stream.writeu32(Version);
	status = status && stream.writeu8((uint8_t)type) && stream.writeu8((uint8_t)format);
	status = status && stream.writeString(Image::getTypeName(type)) && stream.writeString(getFormatName(format));
	status = status && stream.writeu32e(image.getWidth());
	if(type != Image::TypeCube) status = status && stream.writeu32e(image.getHeight());
	if(type == Image::Type3D) status = status && stream.writeu32e(image.getDepth());
	// The level count is written as one byte, as create reads it.
	status = status && stream.writeu32e(image.getLayers()) && stream.writeu8((uint8_t)image.getMipmaps());
	if(!status) {
		Log::printe(Log::Error, "ImageStreamIMAGE::save(): can't write header\n");
		return false;
	}

	uint32_t mipmaps = image.getMipmaps();
	// Zero offsets hold the table's place until the levels are written and their positions known.
	size_t table = stream.tell();
	for(uint32_t i = 0; status && i < mipmaps; i++) status = stream.writeu64(0);
	if(!status) {
		Log::printf(Log::Error, "ImageStreamIMAGE::save(): can't write mipmap offsets\n");
		return false;
	}

	// Either flag turns compression on; only one of them alone picks a level, 1 for fast or 9 for
	// best, and both together leave -1 for writeZip.
	bool zip = (flags & (Image::FlagFast | Image::FlagBest)) != 0;
	int level = -1;
	if((flags & Image::FlagFast) && !(flags & Image::FlagBest)) level = 1;
	if((flags & Image::FlagBest) && !(flags & Image::FlagFast)) level = 9;
	uint64_t offsets[32] = {};
	for(uint32_t m = 0; m < mipmaps; m++) {
		// Stored relative to the table's start, which is what load adds to its own table position.
		offsets[m] = stream.tell() - table;
		// The tag byte carries TagZip on compressed levels, so load picks readZip or read level by
		// level.
		status = stream.writeu8((uint8_t)(m | (zip ? TagZip : 0)));
		size_t size = image.getMipmapSize(m, 1);
		for(uint32_t layer = 0; status && layer < image.getLayers(); layer++) {
			for(uint32_t face = 0; status && face < image.getFaces(); face++) {
				const uint8_t *data = image.getData(Slice(face, 1, layer, 1, m, 1));
				if(zip) status = (stream.writeZip(data, size, level) == size);
				else status = (stream.write(data, size) == size);
			}
		}
		status = status && stream.writeu8((uint8_t)m);
		if(!status) {
			Log::printe(Log::Error, "ImageStreamIMAGE::save(): can't write data\n");
			return false;
		}
	}

	// Seeking back to overwrite the placeholders; the stream is left at the end of the table, not
	// at the end of the data.
	status = stream.seek(table);
	for(uint32_t m = 0; status && m < mipmaps; m++) status = stream.writeu64(offsets[m]);
	if(!status) {
		Log::printe(Log::Error, "ImageStreamIMAGE::save(): can't update mipmap offsets\n");
		return false;
	}
	return true;
}

} // namespace Velk
