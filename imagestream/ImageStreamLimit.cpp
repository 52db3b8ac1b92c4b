// The bound on what one load may allocate, and what a stream can still supply.
#include "imagestream/ImageStream.h"

#include <atomic>

#include "core/File.h"
#include "core/Log.h"
#include "core/Source.h"
#include "core/Stream.h"

namespace Velk {

static std::atomic<uint64_t> image_load_limit { ImageStream::DefaultLoadLimit };

void ImageStream::setLoadLimit(uint64_t bytes) {
	image_load_limit.store(bytes, std::memory_order_relaxed);
}

uint64_t ImageStream::getLoadLimit() {
	return image_load_limit.load(std::memory_order_relaxed);
}

uint64_t ImageStream::getRemaining(const Stream &stream) {
	constexpr uint64_t Unknown = ~(uint64_t)0;
	// memory and mapped files know their size; so do files opened by name (the size is taken at open), while
	// pipes and bare descriptors report 0 and other streams can't be trusted to tell
	bool exact = stream.isMapped();
	if(!exact && (dynamic_cast<const File*>(&stream) != nullptr || dynamic_cast<const Source*>(&stream) != nullptr)) {
		exact = (stream.getSize() != 0);
	}
	if(!exact) return Unknown;
	// a file may be positioned past its end, where nothing is left
	size_t size = stream.getSize(), offset = stream.tell();
	return (offset < size) ? size - offset : 0;
}

bool ImageStream::checkAllocation(uint64_t bytes, const char *who) {
	uint64_t limit = getLoadLimit();
	if(bytes <= limit) return true;
	if(bytes == ~(uint64_t)0) Log::printf(Log::Error, "%s: can't allocate more than %llu bytes\n", who, (unsigned long long)limit);
	else Log::printf(Log::Error, "%s: can't allocate %llu bytes over the %llu byte load limit\n", who, (unsigned long long)bytes, (unsigned long long)limit);
	return false;
}

bool ImageStream::checkImage(const Image &probe, const char *who) {
	uint64_t size = probe.getDataSize(1);
	if(size <= getLoadLimit()) return true;
	Log::printf(Log::Error, "%s: can't load %s image of %llu bytes over the %llu byte load limit\n", who, probe.getDescription().get(),
		(unsigned long long)size, (unsigned long long)getLoadLimit());
	return false;
}

bool ImageStream::checkDecoder(uint64_t image, uint64_t decoder, const char *who) {
	uint64_t limit = getLoadLimit();
	if(image <= limit && decoder <= getDecoderLimit(image)) return true;
	Log::printf(Log::Error, "%s: can't allocate %llu bytes of image and %llu bytes of decoder buffers over the %llu byte load limit\n", who,
		(unsigned long long)image, (unsigned long long)decoder, (unsigned long long)limit);
	return false;
}

uint64_t ImageStream::getDecoderLimit(uint64_t image) {
	uint64_t limit = getLoadLimit();
	if(image > limit) return 0;
	uint64_t left = limit - image;
	return (left > ~(uint64_t)0 - DecoderAllowance) ? ~(uint64_t)0 : left + DecoderAllowance;
}

bool ImageStream::createImage(Image &image, Image::Type type, Format format, const Size &size, uint32_t layers, bool mipmaps, Image::Flags flags, const char *who) {
	if((flags & Image::FlagInfo) == 0) {
		Image probe;
		if(!probe.create(type, format, size, layers, mipmaps, Image::FlagInfo) || !checkImage(probe, who)) {
			image.clear();
			return false;
		}
	}
	return image.create(type, format, size, layers, mipmaps, flags);
}

} // namespace Velk
