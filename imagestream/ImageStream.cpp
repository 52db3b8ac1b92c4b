// The image-stream registries and the format objects that fill them.
#include "imagestream/ImageStream.h"

#include "core/Log.h"
#include "core/Map.h"
#include "imagestream/ImageStreamASTC.h"
#include "imagestream/ImageStreamBMP.h"
#include "imagestream/ImageStreamDDS.h"
#include "imagestream/ImageStreamEXR.h"
#include "imagestream/ImageStreamHDR.h"
#include "imagestream/ImageStreamHGT.h"
#include "imagestream/ImageStreamICO.h"
#include "imagestream/ImageStreamImage.h"
#include "imagestream/ImageStreamJPEG.h"
#include "imagestream/ImageStreamKTX.h"
#include "imagestream/ImageStreamPNG.h"
#include "imagestream/ImageStreamPPM.h"
#include "imagestream/ImageStreamPSD.h"
#include "imagestream/ImageStreamSGI.h"
#include "imagestream/ImageStreamTGA.h"
#include "imagestream/ImageStreamTIFF.h"

namespace Velk {

// Made on first use, so that they exist before any format object registers and outlive every one of them.
static Map<String, ImageStream*> &image_stream_names() {
	static Map<String, ImageStream*> names;
	return names;
}

static Map<uint32_t, ImageStream*> &image_stream_magics() {
	static Map<uint32_t, ImageStream*> magics;
	return magics;
}

// The format objects, in registration order. They live here, beside the lookup every load and save reaches,
// so that the linker keeps them; each enters itself into the registries when constructed.
static ImageStreamARM image_stream_astc;
static ImageStreamBMP image_stream_bmp;
static ImageStreamDDS image_stream_dds;
static ImageStreamEXR image_stream_exr;
static ImageStreamHDR image_stream_hdr;
static ImageStreamHGT image_stream_hgt;
static ImageStreamICO image_stream_ico;
static ImageStreamIMAGE image_stream_image;
static ImageStreamJPEG image_stream_jpeg;
static ImageStreamKTX image_stream_ktx;
static ImageStreamPNG image_stream_png;
static ImageStreamPPM image_stream_ppm;
static ImageStreamPSD image_stream_psd;
static ImageStreamSGI image_stream_sgi;
static ImageStreamTGA image_stream_tga;
static ImageStreamTIFF image_stream_tiff;

ImageStream::ImageStream(Flags flags, const char *name, uint32_t magic) : flags(flags) {
	if(name != nullptr) register_name(name);
	if(magic != 0) register_magic(magic);
}

ImageStream::ImageStream(Flags flags, std::initializer_list<const char*> names, uint32_t magic) : flags(flags) {
	for(const char *name : names) register_name(name);
	if(magic != 0) register_magic(magic);
}

ImageStream::ImageStream(Flags flags, std::initializer_list<const char*> names, std::initializer_list<uint32_t> magics) : flags(flags) {
	for(const char *name : names) register_name(name);
	for(uint32_t magic : magics) register_magic(magic);
}

// One object may sit under several extensions and magics, so each map is searched by value until
// no entry leads here; keys taken over by a later object stay with it.
ImageStream::~ImageStream() {
	Map<String, ImageStream*> &names = image_stream_names();
	for(auto it = names.findData(this); it; it = names.findData(this)) names.remove(it);
	Map<uint32_t, ImageStream*> &magics = image_stream_magics();
	for(auto it = magics.findData(this); it; it = magics.findData(this)) magics.remove(it);
}

void ImageStream::register_name(const char *name) {
	if(name != nullptr) image_stream_names().append(String(name), this);
}

void ImageStream::register_magic(uint32_t magic) {
	image_stream_magics().append(magic, this);
}

// The default null tells ImageStreamHolder to run the call on the registered object itself.
ImageStream *ImageStream::instance() const {
	return nullptr;
}

// These defaults refuse, so a format overrides only what it supports.
bool ImageStream::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	return false;
}

bool ImageStream::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	return false;
}

bool ImageStream::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	return false;
}

// Without an override any image is accepted when the format is flagged for saving; a format with
// limits of its own replaces this.
bool ImageStream::checkSave(const Image &image) const {
	return canSave();
}

ImageStream *ImageStream::find(const String &name, uint32_t magic, bool probe) {
	if(!name.empty()) {
		String extension = name.extension();
		// A bare 'ASTC' is lower-cased to the registered 'astc' key and looked up whole.
		if(extension.empty()) extension = name;
		auto it = image_stream_names().find(extension.lower());
		if(it) return it->value;
		// a probe goes by the name alone
		if(probe) return nullptr;
		// A miss by name is logged here, yet the lookup still falls back to the magic.
		Log::printf(Log::Error, "ImageStream::get(): can't find \"%s\" image format\n", extension.get());
	}
	// A zero magic means none was read (named streams and saves pass 0), so there is nothing to
	// match.
	if(magic == 0) return nullptr;
	auto it = image_stream_magics().find(magic);
	if(it) return it->value;
	if(!probe) Log::printf(Log::Error, "ImageStream::get(): can't find 0x%08x image format\n", magic);
	return nullptr;
}

ImageStream *ImageStream::get(const String &name, uint32_t magic) {
	return find(name, magic, false);
}

bool ImageStream::check(const String &name, uint32_t magic) {
	ImageStream *stream = find(name, magic, true);
	// A format that is found but can only save counts as a miss.
	return (stream != nullptr && stream->canLoad());
}

String ImageStream::get_formats(Flags mask) {
	String ret;
	for(const auto &data : image_stream_names()) {
		// A format is listed when it has any flag of the mask, once per registered extension; keys
		// 'astc' and 'bmp' give '.astc.bmp'.
		if((data.value->flags & mask) == 0) continue;
		ret.append('.');
		ret.append(data.key);
	}
	return ret;
}

String ImageStream::getLoadFormats() {
	return get_formats(FlagLoad);
}

String ImageStream::getSaveFormats() {
	return get_formats(FlagSave);
}

} // namespace Velk
