// The registry of block-format codecs.
#include "image/ImageCoder.h"

#include "core/Log.h"
#include "core/Map.h"

namespace Velk {

// Made on first use, so that coders constructed during static initialisation find it; it outlives them.
static Map<uint32_t, ImageCoder*> &image_coder_formats() {
	static Map<uint32_t, ImageCoder*> formats;
	return formats;
}

// The table keeps only the pointer to this coder under the format; the destructor removes it
// again.
ImageCoder::ImageCoder(Flags flags, Format format) : flags(flags) {
	image_coder_formats().append(format, this);
}

ImageCoder::ImageCoder(Flags flags, std::initializer_list<Format> formats) : flags(flags) {
	for(Format format : formats) image_coder_formats().append(format, this);
}

ImageCoder::~ImageCoder() {
	Map<uint32_t, ImageCoder*> &formats = image_coder_formats();
	// Searches again after each removal, so a coder registered under several formats leaves no
	// entry pointing at it.
	for(auto it = formats.findData(this); it; it = formats.findData(this)) formats.remove(it);
}

Image ImageCoder::decode(Format format, const Image &src, Image::Flags flags, Async *async) {
	// The base coder has no kernel, so a coder that overrides only one direction yields an image
	// without data for the other.
	return Image();
}

Image ImageCoder::encode(Format format, const Image &src, Image::Flags flags, Async *async) {
	return Image();
}

bool ImageCoder::check(Format format) {
	// Only asks whether some coder is registered, without logging; get() reports the same miss as
	// an error.
	return image_coder_formats().find(format) ? true : false;
}

ImageCoder *ImageCoder::get(Format format) {
	auto it = image_coder_formats().find(format);
	if(!it) {
		// A missing format is logged and gives null, so callers test the pointer or call check()
		// first.
		Log::printf(Log::Error, "ImageCoder::get(): can't find %s image format\n", getFormatName(format));
		return nullptr;
	}
	return it->value;
}

static String get_formats(ImageCoder::Flags flag) {
	String ret;
	for(const auto &data : image_coder_formats()) {
		// A coder registered under two formats with the requested flag adds two ".Name" entries;
		// coders lacking the flag add nothing.
		if((data.value->getFlags() & flag) == 0) continue;
		ret += ".";
		ret += getFormatName((Format)data.key);
	}
	return ret;
}

String ImageCoder::getDecodeFormats() {
	return get_formats(FlagDecode);
}

String ImageCoder::getEncodeFormats() {
	return get_formats(FlagEncode);
}

} // namespace Velk
