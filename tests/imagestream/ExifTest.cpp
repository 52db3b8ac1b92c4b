// Exif reader: blocks written by PIL into JPEG files, and hand-made directories for value forms and damage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/Bytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "imagestream/Exif.h"

using namespace Velk;
using namespace VelkTest;

namespace {

// A JPEG with an Exif block of main, Exif and GPS tags, in the byte order asked for; prints the file as hex.
const char *const ExifScript = R"PY(
import io, sys
from PIL import Image, TiffImagePlugin
R = TiffImagePlugin.IFDRational
exif = Image.Exif()
exif.endian = '<' if sys.argv[1] == 'II' else '>'
exif[271] = 'Canon'
exif[272] = 'A<&>B'
exif[274] = 1
exif[282] = R(72, 1)
exif[0x8769] = {33434: R(1, 250), 33437: R(28, 10), 36864: b'0230', 34855: 400, 37386: R(50, 1)}
exif[0x8825] = {0: b'\x02\x03\x00\x00', 1: 'N', 2: (R(52, 1), R(30, 1), R(1234, 100))}
out = io.BytesIO()
Image.new('RGB', (8, 8), (10, 20, 30)).save(out, 'JPEG', exif=exif.tobytes())
sys.stdout.write(out.getvalue().hex())
)PY";

std::string from_hex(const std::string &hex) {
	std::string ret;
	for(size_t i = 0; i + 1 < hex.size(); i += 2) ret.push_back((char)std::stoi(hex.substr(i, 2), nullptr, 16));
	return ret;
}

// One IFD entry: the value field holds `field` (4 bytes) unless `data` is set, which is then stored after the IFD.
struct Entry {
	uint16_t tag;
	uint16_t type;
	uint32_t count;
	std::string field;
	std::string data;
};

// two shorts, as they fill a four-byte field
std::string shorts(uint32_t v, uint32_t w = 0) { return le16(v) + le16(w); }

// A little-endian TIFF header with one IFD at offset 8; `links` entries whose field is "@n" point at IFD block n.
std::string make_tiff(const std::vector<Entry> &entries, uint32_t count_override = ~0u) {
	std::string out = "II*";
	out.push_back(0);
	put32(out, 8);
	size_t data_at = 8 + 2 + entries.size() * 12 + 4;
	std::string data;
	put16(out, (count_override != ~0u) ? count_override : (uint32_t)entries.size());
	for(const Entry &e : entries) {
		put16(out, e.tag);
		put16(out, e.type);
		put32(out, e.count);
		if(e.data.empty()) {
			out += e.field;
		} else {
			put32(out, (uint32_t)(data_at + data.size()));
			data += e.data;
		}
	}
	put32(out, 0);
	return out + data;
}

std::string read_tiff(const std::string &bytes, uint32_t depth, bool expect = true) {
	Blob blob((const unsigned char*)bytes.data(), bytes.size());
	String text;
	EXPECT_EQ(Exif::readTIFF(blob, 0, depth, text), expect);
	return std::string(text.get(), text.size());
}

} // namespace

TEST(Exif, BlocksWrittenByPILReadBackAsText) {
	for(const char *order : { "MM", "II" }) {
		SCOPED_TRACE(order);
		CommandResult made = runPython(ExifScript, { order });
		ASSERT_EQ(made.status, 0) << made.err;
		std::string jpeg = from_hex(made.out);
		size_t app1 = jpeg.find(std::string("Exif\0\0", 6));
		ASSERT_NE(app1, std::string::npos);
		// the offsets of the block count from its TIFF header, which stands past the JPEG markers
		uint64_t base = app1 + 6;
		Blob blob((const unsigned char*)jpeg.data(), jpeg.size());
		ASSERT_TRUE(blob.seek(base));
		String text;
		LogCapture log;
		ASSERT_TRUE(Exif::readTIFF(blob, base, 1, text)) << log.text;
		EXPECT_EQ(log.text, "");
		EXPECT_EQ(std::string(text.get()),
			"\t<Make>Canon</Make>\n"
			"\t<Model>A&lt;&amp;&gt;B</Model>\n"
			"\t<Orientation>1</Orientation>\n"
			"\t<XResolution>72.0</XResolution>\n"
			"\t<exif>\n"
			"\t\t<ExposureTime>1/250</ExposureTime>\n"
			"\t\t<FNumber>2.8</FNumber>\n"
			"\t\t<ISOSpeedRatings>400</ISOSpeedRatings>\n"
			"\t\t<ExifVersion>48 50 51 48</ExifVersion>\n"
			"\t\t<FocalLength>50.0</FocalLength>\n"
			"\t</exif>\n"
			"\t<gps>\n"
			"\t\t<GPSVersionID>2 3 0 0</GPSVersionID>\n"
			"\t\t<GPSLatitudeRef>N</GPSLatitudeRef>\n"
			"\t\t<GPSLatitude>52.0 30.0 12.34</GPSLatitude>\n"
			"\t</gps>\n");
	}
}

TEST(Exif, ValueForms) {
	struct Case { const char *what; Entry entry; const char *text; } cases[] = {
		{ "long in the field", { 256, 4, 1, le32(4000), "" }, "<ImageWidth>4000</ImageWidth>" },
		{ "short with two bytes dropped", { 274, 3, 1, shorts(6, 0xffff), "" }, "<Orientation>6</Orientation>" },
		{ "two shorts in the field", { 258, 3, 2, shorts(8, 16), "" }, "<BitsPerSample>8 16</BitsPerSample>" },
		{ "three shorts out of line", { 258, 3, 3, "", shorts(8, 8) + shorts(16) }, "<BitsPerSample>8 8 16</BitsPerSample>" },
		{ "two letters in the field", { 271, 2, 3, std::string("Ab\0\x7f", 4), "" }, "<Make>Ab</Make>" },
		{ "four letters out of line", { 271, 2, 5, "", std::string("Nick\0", 5) }, "<Make>Nick</Make>" },
		{ "text up to its terminator", { 272, 2, 9, "", std::string("x>y\0zz", 6) }, "<Model>x&gt;y</Model>" },
		{ "bytes in the field", { 36864, 7, 4, "0230", "" }, "<ExifVersion>48 50 51 48</ExifVersion>" },
		{ "bytes out of line", { 36864, 7, 5, "", "\x01\x02\x03\x04\xff" }, "<ExifVersion>1 2 3 4 255</ExifVersion>" },
		{ "rational of whole number", { 37386, 5, 1, "", le32(50) + le32(1) }, "<FocalLength>50.0</FocalLength>" },
		{ "rational of one over", { 33434, 5, 1, "", le32(1) + le32(250) }, "<ExposureTime>1/250</ExposureTime>" },
		{ "rational quotient", { 33437, 5, 1, "", le32(28) + le32(10) }, "<FNumber>2.8</FNumber>" },
		{ "signed rationals", { 37380, 10, 3, "", le32((uint32_t)-2) + le32(1) + le32(1) + le32((uint32_t)-3) + le32((uint32_t)-1) + le32(4) },
			"<ExposureBiasValue>-2.0 1/-3 -0.25</ExposureBiasValue>" },
		{ "signed long is unknown", { 34867, 9, 1, le32(5), "" }, "<ISOSpeed>unknown 9x1</ISOSpeed>" },
		{ "float is unknown", { 34867, 11, 2, le32(5), "" }, "<ISOSpeed>unknown 11x2</ISOSpeed>" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		// an unknown tag before and after: skipped, and the entry after a value read out of line is found
		std::string tiff = make_tiff({ { 999, 4, 1, le32(7), "" }, c.entry, { 274, 3, 1, shorts(3), "" } });
		EXPECT_EQ(read_tiff(tiff, 1), std::string("\t") + c.text + "\n\t<Orientation>3</Orientation>\n");
		EXPECT_EQ(log.text, "");
	}
	// depth sets the indent; a zero entry count is no text and success
	EXPECT_EQ(read_tiff(make_tiff({ { 256, 4, 1, le32(1), "" } }), 3), "\t\t\t<ImageWidth>1</ImageWidth>\n");
	EXPECT_EQ(read_tiff(make_tiff({}), 1), "");
}

TEST(Exif, SubDirectoriesNestAndReturn) {
	// main IFD at 8 with a pointer to an Exif IFD, then Make; the Exif IFD follows by hand
	std::string tiff = make_tiff({ { 34665, 4, 1, le32(0), "" }, { 274, 3, 1, shorts(1), "" } });
	uint32_t sub = (uint32_t)tiff.size();
	tiff.replace(8 + 2 + 8, 4, le32(sub));
	put16(tiff, 2);
	for(auto [tag, v] : { std::pair<uint32_t, uint32_t>{ 34855, 200 }, { 34665, sub } }) {
		// the second entry points at its own directory: followed a bounded number of times, never forever
		put16(tiff, tag);
		put16(tiff, tag == 34665 ? 4 : 3);
		put32(tiff, 1);
		put32(tiff, v);
	}
	put32(tiff, 0);
	LogCapture log;
	std::string text = read_tiff(tiff, 0);
	EXPECT_EQ(text.rfind("<exif>\n\t<ISOSpeedRatings>200</ISOSpeedRatings>\n\t<exif>\n\t\t<ISOSpeedRatings>200</ISOSpeedRatings>\n", 0), 0u) << text;
	size_t tail = text.rfind("</exif>\n<Orientation>1</Orientation>\n");
	EXPECT_EQ(tail + strlen("</exif>\n<Orientation>1</Orientation>\n"), text.size()) << text;
	EXPECT_LT(text.size(), 4000u);
	EXPECT_EQ(log.text, "");

	// a maker note of the one known size is read as its own directory at the same depth
	std::string note = make_tiff({ { 37500, 7, 4709, le32(0), "" } });
	uint32_t at = (uint32_t)note.size();
	note.replace(8 + 2 + 8, 4, le32(at));
	put16(note, 1);
	put16(note, 7);
	put16(note, 2);
	put32(note, 4);
	note += std::string("1.0\0", 4);
	put32(note, 0);
	EXPECT_EQ(read_tiff(note, 1), "\t<CanonFirmware>1.0</CanonFirmware>\n");
}

TEST(Exif, DamagedBlocksFail) {
	std::string good = make_tiff({ { 271, 2, 6, "", std::string("Canon\0", 6) }, { 33434, 5, 1, "", le32(1) + le32(250) } });
	struct Case { const char *what; std::string bytes; const char *message; const char *text; } cases[] = {
		{ "empty", "", "Exif::readTIFF(): can't read magic", "" },
		{ "wrong magic", std::string("II+\0\x08\0\0\0", 8), "Exif::readTIFF(): invalid magic 0x002b4949\n", "" },
		{ "IFD past the end", std::string("II*\0\x40\0\0\0", 8), "Exif::readTIFF(): can't read IFD offset", "" },
		{ "cut in the entries", make_tiff({ { 256, 4, 1, le32(5), "" }, { 257, 4, 1, le32(6), "" } }).substr(0, 8 + 2 + 12 + 1),
			"Exif::read_tags(): can't read IFD tag ID", "<ImageWidth>5</ImageWidth>\n" },
		{ "value past the end", good.substr(0, 8 + 2 + 24 + 4 + 6), "Exif::read_tags(): can't read IFD parameter 0x829a", "<Make>Canon</Make>\n<ExposureTime></ExposureTime>\n" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		EXPECT_EQ(read_tiff(c.bytes, 0, false), c.text);
		EXPECT_TRUE(log.contains(c.message)) << log.text;
		for(const auto &line : log.messages) EXPECT_EQ(line.first, Log::Error);
	}
	// every cut of a real block fails or succeeds without reading past it
	CommandResult made = runPython(ExifScript, { "II" });
	ASSERT_EQ(made.status, 0) << made.err;
	std::string jpeg = from_hex(made.out);
	std::string block = jpeg.substr(jpeg.find(std::string("Exif\0\0", 6)) + 6, 400);
	LogCapture log;
	for(size_t size = 0; size < block.size(); size += 3) {
		std::string cut = block.substr(0, size);
		Blob blob((const unsigned char*)cut.data(), cut.size());
		String text;
		Exif::readTIFF(blob, 0, 1, text);
	}
}
