// The Windows build reads TIFF files without their JPEG coding.
#include "core/Log.h"
#include "imagestream/ImageStreamTIFF.h"

namespace Velk {

bool ImageStreamTIFF::jpeg_decode(Array<unsigned char> &dest, const Array<unsigned char> &src, const Header &header) {
	Log::print(Log::Error, "ImageStreamTIFF::jpeg_decode(): libjpeg is not available\n");
	return false;
}

} // namespace Velk
