// TIFF strip decoders on hand-made data (PackBits, LZW, predictors, SGILog, JPEG with separate tables), refused and
// damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/Bytes.h"
#include "support/LogCapture.h"
#include "TestSupport.h"
#include "core/Blob.h"
#include "image/Image.h"
#include "imagestream/ImageStreamTIFF.h"

using namespace Velk;
using namespace VelkTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps the vector's bytes and count as an Array. The count is narrowed to unsigned int, which is
// ample for the small buffers used here.
Array<unsigned char> array(const Bytes &bytes) {
	return Array<unsigned char>(bytes.data(), (unsigned int)bytes.size());
}

// Copies size() bytes starting at get() back into a std::vector, so decoder output can be compared
// with Bytes literals by EXPECT_EQ.
Bytes bytes(const Array<unsigned char> &a) { return Bytes(a.get(), a.get() + a.size()); }

// Sets only the Header fields these decoders read, and appends one bits entry per sample. For
// example, header(1, { 16, 16, 16 }, 2) describes three 16-bit samples with predictor 2.
// Photometric starts at 1, and tests that need another value overwrite it afterwards.
ImageStreamTIFF::Header header(uint32_t compression, std::vector<uint32_t> bits = { 8 }, uint32_t predictor = 1, bool big_endian = false) {
	ImageStreamTIFF::Header ret;
	ret.compression = compression;
	ret.predictor = predictor;
	ret.big_endian = big_endian;
	ret.photometric = 1;
	for(uint32_t b : bits) ret.bits.append(b);
	return ret;
}

// runs uncompress on src into an output of size bytes
bool decode(const ImageStreamTIFF::Header &h, const Bytes &src, size_t size, Bytes &out, uint32_t width = 1, uint32_t rows = 1) {
	Array<unsigned char> input = array(src), output;
	// The output is pre-filled with 0xcd rather than zero. So the zeros expected in cases such as
	// "short data leaves zeros" must be written by uncompress itself, not left over from resize.
	output.resize((unsigned int)size, (unsigned char)0xcd);
	bool ret = ImageStreamTIFF::uncompress(output, input, h, width, rows);
	// The output is copied back even when uncompress fails; failing cases simply don't compare it.
	out = bytes(output);
	return ret;
}

// LZW codes most significant bit first, widening like the decoder
Bytes lzw(const std::vector<uint32_t> &codes, bool end = true) {
	Bytes ret;
	uint64_t acc = 0;
	// Table codes start at 258, after Clear (256) and End (257), and every code starts 9 bits
	// wide.
	uint32_t bits = 0, width = 9, next = 258;
	bool first = true;
	std::vector<uint32_t> all = codes;
	if(end) all.push_back(257);
	for(uint32_t code : all) {
		// Each code is shifted in below the earlier ones, and whole bytes are taken from the top.
		// For example, a leading Clear gives acc = 256 and bits = 9, so 0x80 is emitted and one
		// bit is carried over.
		acc = (acc << width) | code;
		bits += width;
		while(bits >= 8) {
			ret.push_back((uint8_t)(acc >> (bits - 8)));
			bits -= 8;
		}
		// A Clear resets the width and the next code. It also marks the following code as first,
		// because that code adds no table entry.
		if(code == 256) { width = 9; next = 258; first = true; continue; }
		// Every later code adds one entry. The width grows when next reaches 2^width - 1: at 511
		// it becomes 10 bits, at 1023 11 bits, at 2047 12 bits. next stops at 4096, so without a
		// Clear the width stays 12.
		if(!first && next < 4096) { next++; if(next == (1u << width) - 1 && width < 12) width++; }
		first = false;
	}
	// Leftover bits are padded with zeros on the right to fill the last byte.
	if(bits) ret.push_back((uint8_t)(acc << (8 - bits)));
	return ret;
}


// A little-endian classic TIFF of one IFD with single-value SHORT/LONG entries and a strip of data; tags in `skip` are
// left out, `extra` entries (tag, type, count, raw value field) are added.
std::string make_tiff(std::vector<std::pair<uint32_t, uint32_t>> values, const std::string &strip, std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> extra = {}) {
	// The extra entries are merged with the generated ones and sorted by tag, since TIFF readers
	// expect ascending tags in an IFD.
	std::vector<std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>> entries = extra;
	// StripOffsets (273) and StripByteCounts (279) become LONG (type 4); every other value becomes
	// a SHORT (type 3) with a count of 1.
	for(auto [tag, value] : values) entries.push_back({ tag, tag == 273 || tag == 279 ? 4 : 3, 1, value });
	std::sort(entries.begin(), entries.end());
	// "II", then 42 as a little-endian 16-bit value ('*' followed by zero), then the first IFD at
	// offset 8, right after this header.
	std::string out = "II*";
	out.push_back(0);
	put32(out, 8);
	// The strip starts right after the IFD: 8 header bytes, a 2-byte count, 12 bytes per entry and
	// a 4-byte next offset. Six entries give 8 + 2 + 72 + 4 = 86.
	uint32_t strip_at = 8 + 2 + 12 * (uint32_t)entries.size() + 4;
	put16(out, (uint32_t)entries.size());
	for(auto [tag, type, count, value] : entries) {
		put16(out, tag);
		put16(out, type);
		put32(out, count);
		// put32 writes little-endian, so a SHORT value below 65536 lands in the first two bytes of
		// the value field. The value given for 273 is ignored and replaced by strip_at, so callers
		// pass 0.
		put32(out, tag == 273 ? strip_at : value);
	}
	// A next-IFD offset of 0 ends the chain after this single directory.
	put32(out, 0);
	// Anything a caller appends after the strip, such as a colour map or an Exif directory, is
	// addressed by offsets the caller computes from strip_at.
	return out + strip;
}

// Builds an 8-bit, one-sample grey file with photometric 1. Entries in `more` replace tags already
// listed or are added. Tag 279 is taken from the strip size first, so `more` can override it to
// claim a longer strip.
std::string grey(uint32_t width, uint32_t height, const std::string &strip, std::vector<std::pair<uint32_t, uint32_t>> more = {}) {
	std::vector<std::pair<uint32_t, uint32_t>> values = { { 256, width }, { 257, height }, { 258, 8 }, { 262, 1 }, { 273, 0 }, { 279, (uint32_t)strip.size() } };
	for(auto m : more) {
		bool replaced = false;
		for(auto &v : values) if(v.first == m.first) { v.second = m.second; replaced = true; }
		if(!replaced) values.push_back(m);
	}
	return make_tiff(values, strip);
}

// The outcome of a whole-file load, together with everything logged while it ran.
struct Loaded {
	bool ok;
	Image image;
	std::string log;
};

// The LogCapture is created before loading, so every message from the stream and from Image::load
// ends up in ret.log. The "test.tif" name is the one RefusedFiles expects in Image::load's failure
// message.
Loaded load(const std::string &file) {
	LogCapture log;
	Loaded ret;
	Blob blob((const unsigned char*)file.data(), file.size(), "test.tif");
	ret.ok = ret.image.load(blob);
	ret.log = log.text;
	return ret;
}

} // namespace

TEST(ImageStreamTIFFDecode, PackBits) {
	// Worked counts: 2 copies the next 3 bytes; 0xfd repeats 'x' four times; 0x80 consumes
	// nothing; 0x81 repeats its byte 128 times. So two 0x81 runs fill 256 of the 260 bytes. 0xf0
	// asks for 17 bytes where only 4 fit, so that case fails.
	struct Case { const char *what; Bytes src; size_t size; bool ok; Bytes out; } cases[] = {
		{ "literal and run", { 2, 'a', 'b', 'c', 0xfd, 'x' }, 7, true, { 'a', 'b', 'c', 'x', 'x', 'x', 'x' } },
		{ "no-op between runs", { 0xff, 'a', 0x80, 0x00, 'b' }, 3, true, { 'a', 'a', 'b' } },
		{ "short data leaves zeros", { 0xfe, 'q' }, 5, true, { 'q', 'q', 'q', 0, 0 } },
		{ "longest runs", { 0x81, 'z', 0x81, 'y' }, 260, true, {} },
		{ "run overflowing", { 0xf0, 'z' }, 4, false, {} },
		{ "literal overflowing", { 5, 1, 2, 3, 4, 5, 6 }, 4, false, {} },
		{ "literal past the input", { 5, 1, 2 }, 10, false, {} },
		{ "run without its byte", { 0xfe }, 10, false, {} },
	};
	// The bytes after the two 128-byte runs stay zero, like the tail in "short data leaves zeros".
	cases[3].out.assign(260, 0);
	for(size_t i = 0; i < 256; i++) cases[3].out[i] = (i < 128) ? 'z' : 'y';
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Bytes out;
		EXPECT_EQ(decode(header(32773), c.src, c.size, out), c.ok);
		if(c.ok) {
			EXPECT_EQ(out, c.out);
			EXPECT_EQ(log.text, "");
		} else {
			// Every refused PackBits stream, whether it overflows the output or runs out of input,
			// gives this one message.
			EXPECT_EQ(log.text, "ImageStreamTIFF::uncompress(): invalid run-length data\n");
		}
	}
}

TEST(ImageStreamTIFFDecode, LZW) {
	// "ABABABA": A B AB ABA with the KwKwK case at the end
	Bytes abab = { 'A', 'B', 'A', 'B', 'A', 'B', 'A' };
	// Trace of "terminated": A and B add 258 = AB; 258 outputs AB and adds 259 = BA. 260 is not
	// yet defined when it is read, so it decodes as the previous string plus its own first byte,
	// ABA, giving seven bytes. In "clear in the middle", 258 after the Clear decodes as CC, not
	// AB, which shows the table was reset.
	struct Case { const char *what; Bytes src; size_t size; bool ok; Bytes out; std::string log; } cases[] = {
		{ "terminated", lzw({ 256, 'A', 'B', 258, 260 }), 7, true, abab, "" },
		{ "fills the output without an end", lzw({ 256, 'A', 'B', 258, 260, 'C' }, false), 7, true, abab, "" },
		{ "longer than the output", lzw({ 256, 'A', 'B', 258, 260, 'C', 'D' }), 5, true, { 'A', 'B', 'A', 'B', 'A' }, "" },
		{ "ends early", lzw({ 256, 'A', 'B' }, false), 5, true, { 'A', 'B', 0, 0, 0 }, "ImageStreamTIFF::lzw_decode(): not terminated data\n" },
		{ "end code early", lzw({ 256, 'A', 'B' }), 4, true, { 'A', 'B', 0, 0 }, "" },
		{ "undefined code", lzw({ 256, 'A', 300 }), 4, true, { 'A', 0, 0, 0 }, "ImageStreamTIFF::lzw_decode(): empty code length\n" },
		{ "clear in the middle", lzw({ 256, 'A', 'B', 256, 'C', 258 }), 4, true, { 'A', 'B', 'C', 'C' }, "" },
		{ "empty", {}, 3, true, { 0, 0, 0 }, "" },
		{ "old bit order", { 0x00, 0x01, 0x02 }, 3, false, {}, "ImageStreamTIFF::uncompress(): invalid LZW data\n" },
	};
	// Some damaged streams still return true with a message in the log ("ends early", "undefined
	// code"). Only "old bit order" makes uncompress fail. Its first 9 bits read
	// most-significant-first give code 0, not Clear.
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		Bytes out;
		EXPECT_EQ(decode(header(5), c.src, c.size, out), c.ok);
		if(c.ok) EXPECT_EQ(out, c.out);
		EXPECT_EQ(log.text, c.log);
	}
	// a table filled without a Clear code stays at 12 bits and keeps decoding single bytes
	std::vector<uint32_t> codes = { 256 };
	// About 3838 codes fill the table up to 4096. The remaining ~1160 single-byte codes are
	// written at 12 bits and must still decode without a message.
	for(uint32_t i = 0; i < 5000; i++) codes.push_back('a' + i % 3);
	Bytes out;
	LogCapture log;
	EXPECT_TRUE(decode(header(5), lzw(codes), 5000, out));
	ASSERT_EQ(out.size(), 5000u);
	for(uint32_t i = 0; i < 5000; i++) ASSERT_EQ(out[i], 'a' + i % 3) << i;
	EXPECT_EQ(log.text, "");
}

TEST(ImageStreamTIFFDecode, Predictors) {
	// horizontal differencing of 16-bit RGB samples, stored either way round
	std::vector<uint16_t> values = { 1000, 2000, 65535, 1001, 1990, 0, 30000, 5, 7 };
	Bytes le, be;
	for(size_t i = 0; i < values.size(); i++) {
		// Each sample is differenced against the same channel of the previous pixel, three samples
		// back, modulo 2^16. For example, 1001 - 1000 = 1, and 0 - 65535 wraps to 1.
		uint16_t d = (uint16_t)(values[i] - (i >= 3 ? values[i - 3] : 0));
		le.push_back((uint8_t)d); le.push_back((uint8_t)(d >> 8));
		be.push_back((uint8_t)(d >> 8)); be.push_back((uint8_t)d);
	}
	Bytes out_le, out_be;
	// The row is 3 pixels of 3 channels, 18 bytes. The decoded output keeps the file's byte order,
	// which is why the checks below assemble each value differently.
	ASSERT_TRUE(decode(header(1, { 16, 16, 16 }, 2, false), le, le.size(), out_le, 3, 1));
	ASSERT_TRUE(decode(header(1, { 16, 16, 16 }, 2, true), be, be.size(), out_be, 3, 1));
	for(size_t i = 0; i < values.size(); i++) {
		EXPECT_EQ(out_le[2 * i] | (out_le[2 * i + 1] << 8), values[i]);
		EXPECT_EQ((out_be[2 * i] << 8) | out_be[2 * i + 1], values[i]);
	}
	// floating-point differencing: byte planes most significant first, differenced across the row, in either file
	std::vector<float> floats = { 1.5f, -2.25f, 3.0e-20f, 65504.0f, -0.0f };
	Bytes planes;
	// Byte planes, most significant first: with 5 floats, bytes 0..4 are the top bytes, 5..9 the
	// next bytes, and so on, 20 bytes in all.
	for(int k = 3; k >= 0; k--) {
		for(float f : floats) {
			uint32_t u;
			memcpy(&u, &f, 4);
			planes.push_back((uint8_t)(u >> (8 * k)));
		}
	}
	// The loop runs backwards so that each byte is differenced against the original previous byte,
	// not against an already differenced one. The stride is 1 because each pixel has one sample.
	for(size_t i = planes.size() - 1; i > 0; i--) planes[i] = (uint8_t)(planes[i] - planes[i - 1]);
	for(bool big : { false, true }) {
		SCOPED_TRACE(big ? "MM" : "II");
		Bytes out;
		ASSERT_TRUE(decode(header(1, { 32 }, 3, big), planes, planes.size(), out, (uint32_t)floats.size(), 1));
		for(size_t i = 0; i < floats.size(); i++) {
			uint32_t u = 0;
			// The decoded float comes out in the file's byte order: little-endian for II,
			// big-endian for MM. It is assembled accordingly before comparing.
			for(int b = 0; b < 4; b++) u |= (uint32_t)out[4 * i + b] << (8 * (big ? 3 - b : b));
			float f;
			memcpy(&f, &u, 4);
			// Comparing bit patterns tells -0.0f apart from 0.0f, which a float equality check
			// would treat as equal.
			EXPECT_EQ(memcmp(&f, &floats[i], 4), 0) << i;
		}
	}
	// Predictor 2 decodes 16-bit samples above, but here it is refused for 32 and 4 bits and for
	// samples of differing sizes. Predictor 3 is refused with 16 bits.
	struct Case { std::vector<uint32_t> bits; uint32_t predictor; const char *message; } refused[] = {
		{ { 8, 16 }, 2, "ImageStreamTIFF::uncompress(): mixed predictor bits 8 and 16\n" },
		{ { 32 }, 2, "ImageStreamTIFF::uncompress(): unsupported predictor bits 32\n" },
		{ { 16 }, 3, "ImageStreamTIFF::uncompress(): unsupported predictor bits 16\n" },
		{ { 4 }, 2, "ImageStreamTIFF::uncompress(): unsupported predictor bits 4\n" },
	};
	for(const Case &c : refused) {
		LogCapture log;
		Bytes out;
		EXPECT_FALSE(decode(header(1, c.bits, c.predictor), Bytes(16, 1), 16, out, 2, 1));
		EXPECT_EQ(log.text, c.message);
	}
}

TEST(ImageStreamTIFFDecode, LogLuminance) {
	// a LogL strip of 2 rows by 3 pixels: per row the high band then the low band, as runs and literals
	Bytes src = { 0x81, 0x40, 3, 0x00, 0x00, 0x80,  3, 0x3f, 0x80, 0xc0, 3, 0x01, 0x01, 0x02 };
	ImageStreamTIFF::Header h = header(34676, { 16 });
	h.photometric = 32844;
	std::string file = make_tiff({ { 256, 3 }, { 257, 2 }, { 258, 16 }, { 259, 34676 }, { 262, 32844 }, { 273, 0 }, { 279, (uint32_t)src.size() } },
		std::string(src.begin(), src.end()));
	Loaded l = load(file);
	ASSERT_TRUE(l.ok) << l.log;
	ASSERT_EQ(l.image.getFormat(), FormatRf32);
	uint16_t expected[6] = { 0x4000, 0x4000, 0x4080, 0x3f01, 0x8001, 0xc002 };
	const float *got = (const float*)l.image.getData();
	for(int i = 0; i < 6; i++) {
		// The low 15 bits are a log value and the top bit is the sign. For 0x4000: (16384 + 0.5) /
		// 256 - 64 ≈ 0.00195, and 2 to that power ≈ 1.00136.
		double value = exp2(((expected[i] & 0x7fff) + 0.5) / 256.0 - 64.0);
		EXPECT_EQ(got[i], (float)((expected[i] & 0x8000) ? -value : value)) << i;
	}
	// Failure cases: a literal count of 2 with no bytes after it; 0xff, a run longer than the
	// three pixels of a row; a literal of 9 past both row and input; and a photometric that
	// log_decode doesn't accept.
	struct Case { Bytes src; uint32_t photometric; const char *message; } damaged[] = {
		{ { 0x81, 0x40, 2 }, 32844, "ImageStreamTIFF::log_decode(): invalid run-length data\n" },
		{ { 0xff, 0x40 }, 32844, "ImageStreamTIFF::log_decode(): invalid run-length data\n" },
		{ { 9, 1, 2, 3 }, 32844, "ImageStreamTIFF::log_decode(): invalid run-length data\n" },
		{ { 0x81, 0x40 }, 1, "ImageStreamTIFF::log_decode(): unsupported photometric White (1)\n" },
	};
	for(const Case &c : damaged) {
		h.photometric = c.photometric;
		LogCapture log;
		Bytes out;
		EXPECT_FALSE(decode(h, c.src, 24, out, 3, 2));
		// log_decode's own message comes first, then uncompress reports the general failure.
		EXPECT_EQ(log.text, std::string(c.message) + "ImageStreamTIFF::uncompress(): can't uncompress data\n");
	}
}

TEST(ImageStreamTIFFDecode, JPEGWithSeparateTables) {
	// PIL writes a 24x16 RGB JPEG from a seeded random array. The script prints the file and PIL's
	// own decoding of it as two hex strings separated by a space.
	CommandResult made = runPython(R"PY(
import io, sys
import numpy as np
from PIL import Image
a = np.random.default_rng(3).integers(0, 256, size=(16, 24, 3), dtype=np.uint8)
out = io.BytesIO()
Image.fromarray(a, 'RGB').save(out, 'JPEG', quality=90)
sys.stdout.write(out.getvalue().hex() + ' ' + np.array(Image.open(io.BytesIO(out.getvalue()))).tobytes().hex())
)PY");
	ASSERT_EQ(made.status, 0) << made.err;
	auto unhex = [](const std::string &hex) {
		Bytes ret;
		for(size_t i = 0; i + 1 < hex.size(); i += 2) ret.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
		return ret;
	};
	size_t space = made.out.find(' ');
	Bytes jpeg = unhex(made.out.substr(0, space)), pixels = unhex(made.out.substr(space + 1));
	ASSERT_EQ(pixels.size(), 16u * 24 * 3);
	// tables: start marker, the DQT and DHT segments, an end marker; the strip: start marker and the rest
	Bytes tables = { 0xff, 0xd8 }, strip = { 0xff, 0xd8 };
	// Walks the marker segments after SOI. A segment's length field counts itself but not the 2
	// marker bytes, hence the + 2. Quantisation (0xdb) and Huffman (0xc4) tables go to `tables`;
	// other segments before SOS go to `strip`. SOS and everything after it is appended to the
	// strip whole.
	for(size_t at = 2; at < jpeg.size();) {
		uint8_t marker = jpeg[at + 1];
		if(marker == 0xda) {
			strip.insert(strip.end(), jpeg.begin() + at, jpeg.end());
			break;
		}
		size_t length = 2 + ((jpeg[at + 2] << 8) | jpeg[at + 3]);
		Bytes &into = (marker == 0xdb || marker == 0xc4) ? tables : strip;
		into.insert(into.end(), jpeg.begin() + at, jpeg.begin() + at + length);
		at += length;
	}
	// The tables stream ends with EOI, so it is a complete marker stream holding only tables.
	tables.push_back(0xff);
	tables.push_back(0xd9);
	ImageStreamTIFF::Header h = header(7, { 8, 8, 8 });
	h.photometric = 2;
	Bytes whole, split;
	LogCapture log;
	ASSERT_TRUE(decode(h, jpeg, pixels.size(), whole, 24, 16)) << log.text;
	// With the tables supplied separately, the table-less strip must decode to exactly the same
	// bytes as the whole file.
	h.jpeg_tables = array(tables);
	ASSERT_TRUE(decode(h, strip, pixels.size(), split, 24, 16)) << log.text;
	EXPECT_EQ(whole, pixels);
	EXPECT_EQ(split, pixels);
	// without its tables the strip can't be decoded; a picture larger than the strip is not written past it
	h.jpeg_tables = Array<unsigned char>();
	// Without tables the strip fails, and the error from libjpeg's message hook is logged before
	// jpeg_decode's.
	EXPECT_FALSE(decode(h, strip, pixels.size(), split, 24, 16));
	EXPECT_TRUE(log.contains("ImageStreamTIFF::jpeg_output_message(): ")) << log.text;
	EXPECT_TRUE(log.contains("ImageStreamTIFF::jpeg_decode(): can't decode data\n"));
	log.clear();
	// An output one byte short of the picture makes decoding fail rather than writing past the
	// output.
	EXPECT_FALSE(decode(h, jpeg, pixels.size() - 1, split, 24, 16));
	EXPECT_TRUE(log.contains("ImageStreamTIFF::jpeg_decode(): can't decode data\n")) << log.text;
	// cut short, or not a marker stream at all
	log.clear();
	EXPECT_FALSE(decode(h, Bytes(jpeg.begin(), jpeg.end() - 40), pixels.size(), split, 24, 16));
	EXPECT_TRUE(log.contains("ImageStreamTIFF::jpeg_decode(): can't decode data\n")) << log.text;
	log.clear();
	// Ten bytes of 0x01 are refused before any decoding, with a message of their own.
	EXPECT_FALSE(decode(h, Bytes(10, 1), pixels.size(), split, 24, 16));
	EXPECT_EQ(log.text, "ImageStreamTIFF::jpeg_decode(): invalid JPEG stream\nImageStreamTIFF::uncompress(): can't uncompress data\n");
}

TEST(ImageStreamTIFFDecode, StoredSamples) {
	// 1-bit either way round, 4-bit grey, palette indexes past the map, planes
	struct Case { const char *what; std::string file; Format format; Bytes pixels; } cases[] = {
		{ "bilevel black is zero", grey(10, 1, "\xa5\x80", { { 258, 1 }, { 262, 1 } }), FormatRu8n, { 255, 0, 255, 0, 0, 255, 0, 255, 255, 0 } },
		{ "bilevel white is zero", grey(10, 1, "\xa5\x80", { { 258, 1 }, { 262, 0 } }), FormatRu8n, { 0, 255, 0, 255, 255, 0, 255, 0, 0, 255 } },
		{ "nibbles", grey(3, 1, "\x0f\x70", { { 258, 4 } }), FormatRu8n, { 0, 255, 119 } },
		{ "grey white is zero", grey(2, 1, "\x00\x10"), FormatRu8n, { 0, 16 } },
	};
	// Built from a C string, "\x00\x10" stops at its leading NUL, so the strip of case 3 is
	// rebuilt with an explicit length. With photometric 0, 0 and 16 turn over to 255 and 239.
	cases[3].file = grey(2, 1, std::string("\x00\x10", 2), { { 262, 0 } });
	cases[3].pixels = { 255, 239 };
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Loaded l = load(c.file);
		ASSERT_TRUE(l.ok) << l.log;
		EXPECT_EQ(l.image.getFormat(), c.format);
		// Worked numbers: 0xa5 0x80 is 1010010110 over 10 pixels, and with photometric 1 a set bit
		// is 255. The nibbles 0, 15 and 7 scale by 17 to 0, 255 and 119.
		EXPECT_EQ(Bytes(l.image.getData(), l.image.getData() + l.image.getDataSize(1)), c.pixels);
	}
	// a palette of 2 entries: index 5 lies past it and reads as black
	std::string map;
	// The map holds all red values, then all green, then all blue: index 0 gives 10, 30, 50 and
	// index 1 gives 20, 40, 60.
	for(uint32_t v : { 10, 20, 30, 40, 50, 60 }) put16(map, v);
	// The ColorMap entry holds 6 SHORTs (12 bytes), so its field is an offset. It points past 7
	// entries and the 3-byte strip: 8 + 2 + 84 + 4 + 3 = 101.
	std::string file = make_tiff({ { 256, 3 }, { 257, 1 }, { 258, 8 }, { 262, 3 }, { 273, 0 }, { 279, 3 } }, std::string("\x01\x05\x00", 3) + map,
		{ { 320, 3, 6, 8 + 2 + 12 * 7 + 4 + 3 } });
	Loaded l = load(file);
	ASSERT_TRUE(l.ok) << l.log;
	EXPECT_EQ(l.image.getFormat(), FormatRGBu8n);
	EXPECT_EQ(Bytes(l.image.getData(), l.image.getData() + 9), Bytes({ 20, 40, 60, 0, 0, 0, 10, 30, 50 }));
}

TEST(ImageStreamTIFFDecode, MetaTextCarriesExif) {
	// orientation 6 and an Exif directory with one ISO value after the strip
	std::string strip(4, 'x'), exif;
	// One entry: tag 34855, SHORT, count 1, value 400, followed by a zero next-IFD offset.
	put16(exif, 1);
	put16(exif, 34855);
	put16(exif, 3);
	put32(exif, 1);
	put32(exif, 400);
	put32(exif, 0);
	// Eight entries, the seven values plus the Exif pointer, then the 4 strip bytes: 8 + 2 + 96 +
	// 4 + 4 = 114.
	uint32_t at = 8 + 2 + 12 * 8 + 4 + 4;
	std::string file = make_tiff({ { 256, 2 }, { 257, 2 }, { 258, 8 }, { 262, 1 }, { 273, 0 }, { 274, 6 }, { 279, 4 } }, strip + exif, { { 34665, 4, 1, at } });
	Loaded l = load(file);
	ASSERT_TRUE(l.ok) << l.log;
	EXPECT_EQ(std::string(l.image.getMetaInfo().get()), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<meta>\n\t<orientation>6</orientation>\n"
		"\t<exif>\n\t\t<ISOSpeedRatings>400</ISOSpeedRatings>\n\t</exif>\n</meta>\n");
	Image header;
	Blob blob((const unsigned char*)file.data(), file.size(), "test.tif");
	ASSERT_TRUE(header.info(blob));
	// Reading only the header with info() must give the same meta text as a full load.
	EXPECT_EQ(header.getMetaInfo().compare(l.image.getMetaInfo().get()), 0);
}

TEST(ImageStreamTIFFDecode, RefusedFiles) {
	std::string strip(16, 'x');
	std::string big = "II+";
	// Completes version 43, then gives an offset size of 4 and a following field of 0. These are
	// the two numbers create() reports.
	big += std::string("\0\x04\0\0\0\x10\0\0\0\0\0\0\0", 13);
	struct Case { const char *what; std::string file; std::string message; } cases[] = {
		{ "BigTIFF offset size", big, "ImageStreamTIFF::create(): invalid BigTIFF header 4 0\n" },
		{ "magic", std::string("II*\x01\x08\0\0\0", 8), "ImageStreamTIFF::create(): invalid magic 0x012a4949\n" },
		{ "no photometric", make_tiff({ { 256, 4 }, { 257, 4 }, { 258, 8 }, { 273, 0 }, { 279, 16 } }, strip), "ImageStreamTIFF::create(): photometric is not defined\n" },
		{ "no size", make_tiff({ { 256, 4 }, { 258, 8 }, { 262, 1 }, { 273, 0 }, { 279, 16 } }, strip), "ImageStreamTIFF::create(): image size is not defined\n" },
		{ "width 0", grey(0, 4, strip), "ImageStreamTIFF::create(): invalid image size 0x4\n" },
		{ "height 0", grey(4, 0, strip), "ImageStreamTIFF::create(): invalid image size 4x0\n" },
		{ "more samples than any pixel has", make_tiff({ { 256, 4 }, { 257, 4 }, { 262, 1 }, { 273, 0 }, { 277, 1000 }, { 279, 16 } }, strip),
			"ImageStreamTIFF::create(): invalid samples per pixel 1000\n" },
		{ "no colour map", grey(4, 4, strip, { { 262, 3 } }), "ImageStreamTIFF::create(): color map is not defined\n" },
		{ "no data", make_tiff({ { 256, 4 }, { 257, 4 }, { 258, 8 }, { 262, 1 } }, strip), "ImageStreamTIFF::create(): image data is not defined\n" },
		{ "planes", grey(4, 4, strip, { { 284, 3 } }), "ImageStreamTIFF::create(): unsupported configuration 3\n" },
		{ "CCITT group 4", grey(4, 4, strip, { { 259, 4 } }), "ImageStreamTIFF::create(): unsupported compression ITU6 (4)\n" },
		{ "CMYK", grey(4, 4, strip, { { 262, 5 } }), "ImageStreamTIFF::create(): unsupported photometric CMYK (5) 8x1 1\n" },
		{ "YCbCr", grey(4, 4, strip, { { 262, 6 } }), "ImageStreamTIFF::create(): unsupported photometric YCbCr (6) 8x1 1\n" },
		{ "float bytes", grey(4, 4, strip, { { 339, 3 } }), "ImageStreamTIFF::create(): unsupported photometric White (1) 8x1 3\n" },
		{ "old JPEG", grey(4, 4, strip, { { 259, 6 } }), "ImageStreamTIFF::uncompress(): unsupported compression JPEG6 (6)\n" },
		{ "strip past the end", grey(4, 4, strip, { { 279, 17 } }), "ImageStreamTIFF::load(): can't read 0 strip" },
		{ "short strip", grey(4, 5, strip), "ImageStreamTIFF::set_data(): invalid data\n" },
		{ "wide bits", grey(4, 4, strip, { { 258, 12 } }), "ImageStreamTIFF::set_data(): unsupported bits 12\n" },
		{ "bits least significant first", grey(4, 4, strip, { { 266, 2 } }), "ImageStreamTIFF::create(): unsupported fill order 2\n" },
		{ "deflate garbage", grey(4, 4, strip, { { 259, 8 } }), "ImageStreamTIFF::uncompress(): can't uncompress data -3\n" },
		{ "short value", make_tiff({ { 256, 4 }, { 257, 4 }, { 258, 8 }, { 262, 1 }, { 273, 0 }, { 279, 16 } }, strip, { { 296, 3, 2, 0 } }),
			"ImageStreamTIFF::read_uvalue(): can't read 3 2 value" },
	};
	for(const Case &c : cases) {
		SCOPED_TRACE(c.what);
		Loaded l = load(c.file);
		EXPECT_FALSE(l.ok);
		// The stream's own message must appear somewhere in the log, together with Image::load's
		// general failure. Messages that go on to list further details are matched without a
		// newline.
		EXPECT_NE(l.log.find(c.message), std::string::npos) << l.log;
		EXPECT_NE(l.log.find("Image::load(): can't load \"test.tif\" stream\n"), std::string::npos) << l.log;
	}
	// a zero rows-per-strip count is the whole height
	Loaded l = load(grey(4, 4, strip, { { 278, 0 } }));
	EXPECT_TRUE(l.ok) << l.log;
}

// Absent tags take the format's defaults: one sample of one bit, no compression, one plane.
TEST(ImageStreamTIFFDecode, DefaultTags) {
	// 0b10100000 and 0b01000000 in two rows of three pixels, black is zero
	Loaded l = load(make_tiff({ { 256, 3 }, { 257, 2 }, { 262, 1 }, { 273, 0 }, { 279, 2 } }, std::string("\xA0\x40", 2)));
	// Rows start on whole bytes: 0xA0 gives 1,0,1 for row 1 and 0x40 gives 0,1,0 for row 2. These
	// become 255,0,255 and 0,255,0.
	ASSERT_TRUE(l.ok) << l.log;
	EXPECT_EQ(l.image.getDescription(), String("2D Ru8n 3x2"));
	EXPECT_EQ(std::vector<uint8_t>(l.image.getData(), l.image.getData() + 6), (std::vector<uint8_t>{ 255, 0, 255, 0, 255, 0 }));
	// two samples given, their bits not: two one-bit channels
	Image header;
	// Four pixels of two one-bit samples fill exactly the single strip byte 0x9C.
	std::string two = make_tiff({ { 256, 4 }, { 257, 1 }, { 262, 1 }, { 273, 0 }, { 277, 2 }, { 279, 1 } }, std::string("\x9C", 1));
	Blob blob((const unsigned char*)two.data(), two.size(), "test.tif");
	ASSERT_TRUE(header.info(blob));
	EXPECT_EQ(header.getFormat(), FormatRGu8n);
	// files written by PIL and by libtiff's copier leave out the default bits per sample
	Image expected;
	// The reference PGM holds the same 13x7 pixels that each TIFF variant must reproduce byte for
	// byte.
	ASSERT_TRUE(expected.load(sourcePath("imagestream/data/tiff/bilevel.pgm").c_str()));
	for(const char *name : { "bilevel_pil.tif", "bilevel_lzw.tif", "bilevel_packbits.tif" }) {
		SCOPED_TRACE(name);
		LogCapture log;
		Image image;
		ASSERT_TRUE(image.load(sourcePath(std::string("imagestream/data/tiff/") + name).c_str())) << log.text;
		ASSERT_EQ(image.getDescription(), String("2D Ru8n 13x7"));
		EXPECT_EQ(memcmp(image.getData(), expected.getData(), 13 * 7), 0);
	}
}

TEST(ImageStreamTIFFDecode, DamagedFilesFailCleanly) {
	// files of every layout, cut at every length and with bytes changed at random, must load or fail without harm
	std::vector<std::pair<std::string, std::string>> seeds;
	Image image;
	// Two seeds come from the image's own writer, with and without FlagFast. The pattern i * 7
	// keeps the sample bytes varied.
	ASSERT_TRUE(image.create2D(FormatRGBAu16n, 9u, 5u, true));
	for(size_t i = 0; i < image.getDataSize(1); i++) image.getData()[i] = (uint8_t)(i * 7);
	for(Image::Flags flags : { Image::FlagNone, Image::FlagFast }) {
		Blob blob("seed.tif");
		ASSERT_TRUE(image.save(blob, flags));
		seeds.emplace_back(flags == Image::FlagNone ? "written" : "written fast", std::string((const char*)blob.getData(), blob.getSize()));
	}
	TempDir dir;
	Image rgb;
	ASSERT_TRUE(rgb.create2D(FormatRGBu8n, 19u, 11u, false));
	for(size_t i = 0; i < rgb.getDataSize(1); i++) rgb.getData()[i] = (uint8_t)(i * 13);
	ASSERT_TRUE(rgb.save(dir.file("seed.tif").c_str(), Image::FlagFast));
	// tiffcp rewrites the fast-written RGB seed as LZW with predictor 2, 16x16 PackBits tiles,
	// big-endian BigTIFF with zip, JPEG, and LZW in separate planes.
	CommandResult made = runPython(R"PY(
import subprocess, sys
d = sys.argv[1]
for name, opts in (('lzw', ['-c', 'lzw:2']), ('tiles', ['-t', '-w', '16', '-l', '16', '-c', 'packbits']), ('big', ['-8', '-B', '-c', 'zip']),
                   ('jpeg', ['-c', 'jpeg:r']), ('separate', ['-p', 'separate', '-c', 'lzw'])):
    subprocess.run(['tiffcp', *opts, d + '/seed.tif', d + '/' + name + '.tif'], check=True, capture_output=True)
print('ok')
)PY", { dir.path() });
	ASSERT_EQ(made.out, "ok\n") << made.err;
	for(const char *name : { "lzw", "tiles", "big", "jpeg", "separate" }) seeds.emplace_back(name, readFile(dir.file(std::string(name) + ".tif")));
	LogCapture log;
	uint32_t state = 12345, loaded = 0, runs = 0;
	for(const auto &[name, seed] : seeds) {
		SCOPED_TRACE(name);
		ASSERT_GT(seed.size(), 16u);
		Image good;
		Blob blob((const unsigned char*)seed.data(), seed.size(), "seed.tif");
		log.clear();
		bool ok = good.load(blob);
		// a build without JPEG coding in TIFF (the Windows one) refuses that seed whole: the other layouts still run
		if(!ok && name == "jpeg" && log.hasMessage("ImageStreamTIFF::jpeg_decode(): libjpeg is not available\n")) continue;
		ASSERT_TRUE(ok) << log.text;
		// Prefix lengths grow by 1 + size / 64: every length up to 64, then steps of about 2%. For
		// example, at 640 bytes the step is 11. Each prefix may load or fail, but must return.
		for(size_t size = 0; size < seed.size(); size += 1 + size / 64, runs++) loaded += load(seed.substr(0, size)).ok;
		for(int i = 0; i < 300; i++, runs++) {
			std::string damaged = seed;
			for(int k = 0; k < 1 + i % 4; k++) {
				// A fixed-seed linear congruential generator, so every run damages the same bytes.
				// Bits 8 and up pick the position and the top byte gives the new value. Each file
				// gets one to four changes, cycling with i.
				state = state * 1664525u + 1013904223u;
				damaged[(state >> 8) % damaged.size()] = (char)(state >> 24);
			}
			loaded += load(damaged).ok;
		}
	}
	// At least one damaged or cut file must be refused, so loading is not simply accepting every
	// input.
	EXPECT_LT(loaded, runs);
}
