// Loading, probing and saving images through the image-stream registry.
#include "image/Image.h"

#include "core/File.h"
#include "core/Log.h"
#include "core/Source.h"
#include "imagestream/ImageStream.h"

namespace Velk {

namespace {

// The registered stream, or the fresh object it hands out for one call (deleted by the holder).
class ImageStreamHolder {
public:
	explicit ImageStreamHolder(ImageStream *stream) : stream(stream) {
		if(stream != nullptr) owned = stream->instance();
	}
	~ImageStreamHolder() { delete owned; }
	ImageStreamHolder(const ImageStreamHolder&) = delete;
	ImageStreamHolder &operator=(const ImageStreamHolder&) = delete;

	ImageStream *get() const { return (owned != nullptr) ? owned : stream; }

private:
	ImageStream *stream;
	ImageStream *owned = nullptr;
};

} // namespace

// Images made from a file live here, beside the loader they call.
Image::Image(const char *name, Flags flags, uint32_t mipmap) {
	load(name, flags, mipmap);
}

Image::Image(Stream &stream, Flags flags, uint32_t mipmap) {
	load(stream, flags, mipmap);
}

// Reads the magic of a nameless stream and steps back over it; a named stream gives 0.
static bool read_magic(Stream &stream, uint32_t &magic, const char *operation) {
	magic = 0;
	if(!stream.getName().empty()) return true;
	bool status = true;
	magic = stream.readu32(&status);
	if(!status) {
		Log::printf(Log::Error, "Image::%s(): can't read magic\n", operation);
		return false;
	}
	if(!stream.seekCur(-4)) {
		Log::printf(Log::Error, "Image::%s(): can't seek 0x%08x stream\n", operation, magic);
		return false;
	}
	return true;
}

bool Image::load(const char *name, Flags flags, uint32_t mipmap, Async *async) {
	clear();
	Source source;
	if(name == nullptr || !source.open(name, true)) {
		Log::printf(Log::Error, "Image::load(): can't open \"%s\" file\n", (name != nullptr) ? name : "");
		return false;
	}
	return load(source, flags, mipmap, async);
}

bool Image::load(Stream &stream, Flags flags, uint32_t mipmap, Async *async) {
	clear();
	uint32_t magic = 0;
	if(!read_magic(stream, magic, "load")) return false;
	ImageStreamHolder holder(ImageStream::get(stream.getName(), magic));
	if(holder.get() != nullptr && holder.get()->load(stream, *this, flags, mipmap, async)) return true;
	// a reader that failed part way may have left data it never wrote
	clear();
	if(magic != 0) Log::printf(Log::Error, "Image::load(): can't load \"%s\" 0x%08x stream\n", stream.getName().get(), magic);
	else Log::printf(Log::Error, "Image::load(): can't load \"%s\" stream\n", stream.getName().get());
	return false;
}

bool Image::info(const char *name, Flags flags, uint32_t mipmap, Async *async) {
	clear();
	Source source;
	if(name == nullptr || !source.open(name, true)) {
		Log::printf(Log::Error, "Image::info(): can't open \"%s\" file\n", (name != nullptr) ? name : "");
		return false;
	}
	return info(source, flags, mipmap, async);
}

bool Image::info(Stream &stream, Flags flags, uint32_t mipmap, Async *async) {
	clear();
	uint32_t magic = 0;
	if(!read_magic(stream, magic, "info")) return false;
	ImageStreamHolder holder(ImageStream::get(stream.getName(), magic));
	if(holder.get() != nullptr && holder.get()->info(stream, *this, flags, mipmap, async)) return true;
	Log::printf(Log::Error, "Image::info(): can't info \"%s\" 0x%08x stream\n", stream.getName().get(), magic);
	return false;
}

bool Image::save(const char *name, Flags flags, uint32_t quality) const {
	if(name == nullptr) name = "";
	// the stream is chosen and asked first, so that an image it refuses leaves an existing file alone
	ImageStream *image_stream = ImageStream::get(String(name), 0);
	if(image_stream == nullptr || !image_stream->checkSave(*this)) {
		Log::printf(Log::Error, "Image::save(): can't save \"%s\" stream\n", name);
		return false;
	}
	File file;
	if(!file.open(name, "wb")) {
		Log::printf(Log::Error, "Image::save(): can't create \"%s\" file\n", name);
		return false;
	}
	ImageStreamHolder holder(image_stream);
	bool ret = holder.get()->save(file, *this, flags, quality);
	if(!ret) Log::printf(Log::Error, "Image::save(): can't save \"%s\" stream\n", name);
	// a failed flush on close loses data as surely as a failed write
	if(!file.close() && ret) {
		Log::printef(Log::Error, "Image::save(): can't close \"%s\" file\n", name);
		ret = false;
	}
	// a partial file must not pass for an image
	if(!ret) File::remove(name);
	return ret;
}

bool Image::save(Stream &stream, Flags flags, uint32_t quality) const {
	ImageStreamHolder holder(ImageStream::get(stream.getName(), 0));
	if(holder.get() != nullptr && holder.get()->save(stream, *this, flags, quality)) return true;
	Log::printf(Log::Error, "Image::save(): can't save \"%s\" stream\n", stream.getName().get());
	return false;
}

} // namespace Velk
