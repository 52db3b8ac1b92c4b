// Exif reading: one XML-style line per known tag of an IFD, with nested Exif and GPS directories.
#include "imagestream/Exif.h"

#include "core/Log.h"
#include "core/Map.h"
#include "core/Stream.h"

namespace Velk {

// Sub-directories pointing back at their parents would otherwise be followed forever.
static constexpr uint32_t MaxNesting = 8;
// Counts the sub-directories being read on this thread, across every read_tags frame, so that
// directories pointing at each other stop after MaxNesting levels; being thread_local, readers on
// separate threads don't share the count.
static thread_local uint32_t nesting_level = 0;

// These three tags are not in any table, so read_tags reaches them only when its lookup misses,
// and then follows their value as an offset from base.
static constexpr uint32_t TagExifIFD = 34665;
static constexpr uint32_t TagGPSIFD = 34853;
static constexpr uint32_t TagMakerNote = 37500;
// A maker note is read as a directory of canon_tags only when its type is 7 and its count is
// exactly this value; any other maker note is skipped.
static constexpr uint32_t CanonMakerNoteSize = 4709;

// Rows are name, tag ID and type code; read_tags builds its lookup from the name and ID only, and
// the type that decides decoding comes from each entry in the stream.
const Exif::Tag exif_tags[] = {
	{ "ImageWidth", 256, 4 }, { "ImageHeight", 257, 4 }, { "BitsPerSample", 258, 3 }, { "Make", 271, 2 }, { "Model", 272, 2 },
	{ "Orientation", 274, 3 }, { "XResolution", 282, 5 }, { "YResolution", 283, 5 }, { "DateTime", 306, 2 },
	{ "ExposureTime", 33434, 5 }, { "FNumber", 33437, 5 }, { "ExposureProgram", 34850, 3 }, { "SpectralSensitivity", 34852, 2 },
	{ "ISOSpeedRatings", 34855, 3 }, { "SensitivityType", 34864, 3 }, { "ISOSpeed", 34867, 4 }, { "ExifVersion", 36864, 7 },
	{ "DateTimeOriginal", 36867, 2 }, { "DateTimeDigitized", 36868, 2 }, { "ShutterSpeedValue", 37377, 10 },
	{ "ApertureValue", 37378, 5 }, { "BrightnessValue", 37379, 10 }, { "ExposureBiasValue", 37380, 10 },
	{ "MaxApertureValue", 37381, 5 }, { "LightSource", 37384, 3 }, { "Flash", 37385, 3 }, { "FocalLength", 37386, 5 },
	{ "ColorSpace", 40961, 3 }, { "FlashEnergy", 41483, 5 }, { "CustomRendered", 41985, 3 }, { "ExposureMode", 41986, 3 },
	{ "WhiteBalance", 41987, 3 }, { "DigitalZoomRatio", 41988, 5 }, { "FocalLengthIn35mmFilm", 41989, 3 },
	{ "SceneCaptureType", 41990, 3 }, { "GainControl", 41991, 3 }, { "Contrast", 41992, 3 }, { "Saturation", 41993, 3 },
	{ "Sharpness", 41994, 3 }, { "OwnerName", 42032, 2 }, { "SerialNumber", 42033, 2 }, { "LensInfo", 42034, 5 },
	{ "LensMake", 42035, 2 }, { "LensModel", 42036, 2 }, { "LensSerialNumber", 42037, 2 },
	{ nullptr, 0, 0 },
};

const Exif::Tag gps_tags[] = {
	{ "GPSVersionID", 0, 1 }, { "GPSLatitudeRef", 1, 2 }, { "GPSLatitude", 2, 5 }, { "GPSLongitudeRef", 3, 2 },
	{ "GPSLongitude", 4, 5 }, { "GPSAltitudeRef", 5, 1 }, { "GPSAltitude", 6, 5 }, { "GPSTimeStamp", 7, 5 },
	{ "GPSStatus", 9, 2 }, { "GPSMeasureMode", 10, 2 }, { "GPSDOP", 11, 5 }, { "GPSSpeedRef", 12, 2 }, { "GPSSpeed", 13, 5 },
	{ "GPSTrackRef", 14, 2 }, { "GPSTrack", 15, 5 }, { "GPSImgDirectionRef", 16, 2 }, { "GPSImgDirection", 17, 5 },
	{ "GPSMapDatum", 18, 2 }, { "GPSDestLatitudeRef", 19, 2 }, { "GPSDestLatitude", 20, 5 }, { "GPSDestLongitudeRef", 21, 2 },
	{ "GPSDestLongitude", 22, 5 }, { "GPSDestBearingRef", 23, 2 }, { "GPSDestBearing", 24, 5 }, { "GPSDestDistanceRef", 25, 2 },
	{ "GPSDestDistance", 26, 5 }, { "GPSDateStamp", 29, 2 }, { "GPSDifferential", 30, 3 },
	{ nullptr, 0, 0 },
};

const Exif::Tag canon_tags[] = {
	{ "CanonImageType", 6, 2 }, { "CanonFirmware", 7, 2 },
	{ nullptr, 0, 0 },
};

// The stream's 16-bit value is taken as is for little-endian data and byte-swapped for big-endian,
// so 0x1201 becomes 0x0112.
static uint16_t read16(Stream &stream, bool big_endian, bool *status) {
	uint16_t ret = stream.readu16(status);
	return big_endian ? (uint16_t)((ret >> 8) | (ret << 8)) : ret;
}

static uint32_t read32(Stream &stream, bool big_endian, bool *status) {
	uint32_t ret = stream.readu32(status);
	return big_endian ? __builtin_bswap32(ret) : ret;
}

// Decodes the entry's 4-byte value field held in memory, in the file's byte order: bytes 00 00 01
// 00 give 256 big-endian and 65536 little-endian.
static uint32_t get32(const unsigned char *data, bool big_endian) {
	if(big_endian) return ((uint32_t)data[0] << 24) | ((uint32_t)data[1] << 16) | ((uint32_t)data[2] << 8) | data[3];
	return ((uint32_t)data[3] << 24) | ((uint32_t)data[2] << 16) | ((uint32_t)data[1] << 8) | data[0];
}

static uint16_t get16(const unsigned char *data, bool big_endian) {
	return big_endian ? (uint16_t)((data[0] << 8) | data[1]) : (uint16_t)((data[1] << 8) | data[0]);
}

// Whole values print with a trailing '.0' (300/1 gives '300.0', and 1/1 takes this branch too),
// unit fractions stay exact (1/250 gives '1/250'), and anything else is divided out in floating
// point.
static void append_rational(String &text, int64_t numerator, int64_t denominator) {
	if(denominator == 1) {
		String::fromi64(text, numerator);
		text.append(".0");
	} else if(numerator == 1) {
		text.append("1/");
		String::fromi64(text, denominator);
	} else {
		String::fromf64(text, (double)numerator / (double)denominator, 6, true, false);
	}
}

// Only the header and the first directory are read; every offset, the first directory's included,
// counts from base.
bool Exif::readTIFF(Stream &stream, uint64_t base, uint32_t depth, String &text) {
	bool status = true;
	uint32_t magic = stream.readu32(&status);
	if(!status) {
		Log::printe(Log::Error, "Exif::readTIFF(): can't read magic\n");
		return false;
	}
	if(magic != 0x002a4949u && magic != 0x2a004d4du) {
		Log::printf(Log::Error, "Exif::readTIFF(): invalid magic 0x%08x\n", magic);
		return false;
	}
	// The matched header value alone sets the byte order of every later multi-byte read of this
	// block.
	bool big_endian = (magic == 0x2a004d4du);
	uint32_t offset = read32(stream, big_endian, &status);
	if(!status || !stream.seek((size_t)(base + offset))) {
		Log::printe(Log::Error, "Exif::readTIFF(): can't read IFD offset\n");
		return false;
	}
	return read_tags(stream, big_endian, base, depth, exif_tags, text);
}

bool Exif::readEXIF(Stream &stream, bool big_endian, uint64_t base, uint32_t depth, String &text) {
	return read_tags(stream, big_endian, base, depth, exif_tags, text);
}

bool Exif::readGPS(Stream &stream, bool big_endian, uint64_t base, uint32_t depth, String &text) {
	return read_tags(stream, big_endian, base, depth, gps_tags, text);
}

// An unknown type prints a placeholder, yet the field is consumed first, so the walk over entries
// stays aligned.
void Exif::read_value(Stream &stream, bool big_endian, uint64_t base, uint32_t type, uint32_t count, String &text, bool *status) {
	unsigned char field[4] = { 0, 0, 0, 0 };
	if(stream.read(field, sizeof(field)) != sizeof(field)) *status = false;
	if(!*status) return;
	uint32_t size = 0;
	// Sizes of one unit by TIFF type code: bytes, text and undefined take 1, shorts 2, longs 4,
	// and unsigned or signed rationals 8.
	switch(type) {
		case 1: case 2: case 7: size = 1; break;
		case 3: size = 2; break;
		case 4: size = 4; break;
		case 5: case 10: size = 8; break;
		default:
			text.append(String::format("unknown %ux%u", type, count));
			return;
	}
	// values that fit stand in the field; rationals never do
	if(type != 5 && type != 10 && (uint64_t)size * count <= 4) {
		if(type == 2) {
			// The count includes the terminating zero, so count 4 holding 'abc' and a zero appends
			// 'abc'; a count of 0 or 1 appends nothing.
			if(count > 1) text.append((const char*)field, count - 1);
			return;
		}
		for(uint32_t i = 0; i < count; i++) {
			if(i != 0) text.append(' ');
			if(type == 3) String::fromu32(text, get16(field + i * 2, big_endian));
			else if(type == 4) String::fromu32(text, get32(field, big_endian));
			else String::fromu32(text, field[i]);
		}
		return;
	}
	// The position just past the field is kept so the entry walk resumes there after the
	// out-of-line read.
	size_t position = stream.tell();
	if(!stream.seek((size_t)(base + get32(field, big_endian)))) {
		*status = false;
		return;
	}
	if(type == 2) {
		// read up to the terminator
		for(;;) {
			// The string ends at its first zero byte; the count is not consulted, and a stream
			// that ends first leaves status false.
			uint8_t c = stream.readu8(status);
			if(!*status || c == 0) break;
			// Escaping keeps the text usable as XML-style markup.
			if(c == '&') text.append("&amp;");
			else if(c == '<') text.append("&lt;");
			else if(c == '>') text.append("&gt;");
			else text.append((char)c);
		}
	} else {
		for(uint32_t i = 0; i < count; i++) {
			uint32_t value = 0, denominator = 0;
			if(type == 1 || type == 7) value = stream.readu8(status);
			else if(type == 3) value = read16(stream, big_endian, status);
			else value = read32(stream, big_endian, status);
			// Rationals read a 32-bit numerator, then a 32-bit denominator; type 10 reinterprets
			// both as signed, so a numerator of 0xFFFFFFFF counts as -1.
			if(type == 5 || type == 10) denominator = read32(stream, big_endian, status);
			// a value cut short writes nothing
			if(!*status) break;
			if(i != 0) text.append(' ');
			if(type == 5) append_rational(text, value, denominator);
			else if(type == 10) append_rational(text, (int32_t)value, (int32_t)denominator);
			else String::fromu32(text, value);
		}
	}
	// Returning to the saved position lets read_tags take the next entry in order; a failed seek
	// fails the entry.
	if(!stream.seek(position)) *status = false;
}

// Each entry is 12 bytes: tag and type as 16-bit values, count and value field as 32-bit ones;
// read_value or the read32 below consumes the last 4, so every iteration starts on an entry
// boundary.
bool Exif::read_tags(Stream &stream, bool big_endian, uint64_t base, uint32_t depth, const Tag *table, String &text) {
	Map<uint32_t, const char*> names;
	for(const Tag *tag = table; tag->name != nullptr; tag++) names.append(tag->tag, tag->name);
	String indent(depth, '\t');
	bool status = true;
	// A count of 0 returns the read status at once, so an empty directory succeeds without output.
	uint32_t count = read16(stream, big_endian, &status);
	if(count == 0) return status;
	for(uint32_t i = 0; i < count; i++) {
		uint32_t tag = read16(stream, big_endian, &status);
		if(!status) {
			Log::printe(Log::Error, "Exif::read_tags(): can't read IFD tag ID\n");
			return false;
		}
		auto it = names.find(tag);
		uint32_t type = read16(stream, big_endian, &status);
		uint32_t num = read32(stream, big_endian, &status);
		// A known tag still writes its opening and closing elements after an earlier read failed;
		// the check at the end of the iteration then returns false.
		if(it) {
			text.append(indent);
			text.append('<');
			text.append(it->value);
			text.append('>');
			if(status) read_value(stream, big_endian, base, type, num, text, &status);
			text.append("</");
			text.append(it->value);
			text.append(">\n");
		} else {
			uint32_t value = read32(stream, big_endian, &status);
			const Tag *sub = nullptr;
			const char *element = nullptr;
			// Sub-directory pointers are followed only as a single 32-bit long (type 4, count 1);
			// other shapes of these tags are skipped without output.
			if(tag == TagExifIFD && type == 4 && num == 1) {
				sub = exif_tags;
				element = "exif";
			} else if(tag == TagGPSIFD && type == 4 && num == 1) {
				sub = gps_tags;
				element = "gps";
			} else if(tag == TagMakerNote && type == 7 && num == CanonMakerNoteSize) {
				sub = canon_tags;
			}
			// At MaxNesting levels the sub-directory is skipped without error or output.
			uint32_t nesting = nesting_level;
			if(status && sub != nullptr && nesting < MaxNesting) {
				size_t position = stream.tell();
				if(element != nullptr) {
					text.append(indent);
					text.append('<');
					text.append(element);
					text.append(">\n");
				}
				nesting_level++;
				// The maker note has no wrapping element, so its tags appear at this directory's
				// depth; the nested result is not checked, and whatever it appended stays in text.
				if(stream.seek((size_t)(base + value))) read_tags(stream, big_endian, base, (element != nullptr) ? depth + 1 : depth, sub, text);
				nesting_level--;
				if(element != nullptr) {
					text.append(indent);
					text.append("</");
					text.append(element);
					text.append(">\n");
				}
				// Only a failed seek back fails this directory.
				if(!stream.seek(position)) status = false;
			}
		}
		if(!status) {
			Log::printef(Log::Error, "Exif::read_tags(): can't read IFD parameter 0x%04x\n", tag);
			return false;
		}
	}
	// The stream is left just after the last entry; nothing beyond it is read.
	return true;
}

} // namespace Velk
