// One image format (VELK_FUZZ_FORMAT, its extension) loaded through Image from memory and from an unmapped file.
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/Blob.h"
#include "core/File.h"
#include "image/Image.h"

using namespace Velk;

// Reads the data block across its whole size so that a size the reader got wrong shows up as a bad access.
static void touch(const Image &image) {
	const uint8_t *data = image.hasData() ? image.getData() : nullptr;
	if(data == nullptr) return;
	size_t size = image.getDataSize();
	static volatile uint8_t sink;
	uint8_t sum = 0;
	for(size_t i = 0; i < size; i += 509) sum += data[i];
	if(size > 0) sum += data[size - 1];
	sink = sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	VelkFuzz::quietLog();
	static VelkFuzz::TempFile temp("." VELK_FUZZ_FORMAT);

	Blob blob(data, size, "fuzz." VELK_FUZZ_FORMAT);
	Image image;
	if(image.load(blob)) touch(image);

	if(!temp.write(data, size)) abort();
	File file;
	if(!file.open(temp.path.get(), "rb")) abort();
	Image header;
	header.info(file);
	file.seek(0);
	if(image.load(file)) touch(image);
	return 0;
}
