// Tags of TIFF-structured Exif blocks (with their Exif, GPS and maker-note directories) as XML-style text lines.
#pragma once

#include <cstdint>

#include "core/String.h"

namespace Velk {

class Stream;

class Exif {
public:
	// One row of a tag table; a table ends with a row whose name is null.
	struct Tag {
		const char *name;
		uint16_t tag;
		uint16_t type;
	};

	// the stream stands at a TIFF header at position base; its first IFD is read
	static bool readTIFF(Stream &stream, uint64_t base, uint32_t depth, String &text);
	// the IFD at the stream's position; offsets inside it count from base
	static bool readEXIF(Stream &stream, bool big_endian, uint64_t base, uint32_t depth, String &text);
	static bool readGPS(Stream &stream, bool big_endian, uint64_t base, uint32_t depth, String &text);

private:
	static bool read_tags(Stream &stream, bool big_endian, uint64_t base, uint32_t depth, const Tag *table, String &text);
	// the text of one entry's values; the stream is left at the end of the entry
	static void read_value(Stream &stream, bool big_endian, uint64_t base, uint32_t type, uint32_t count, String &text, bool *status);
};

extern const Exif::Tag exif_tags[];
extern const Exif::Tag gps_tags[];
extern const Exif::Tag canon_tags[];

} // namespace Velk
