// Pixel format tables: every entry is checked against what its name says, and the look-ups against the tables.
#include "image/Format.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

using namespace Velk;

namespace {

// The table values a format should have, derived from its name alone.
struct Expected {
	uint32_t flags = 0;
	uint32_t components = 0;
	uint32_t size = 0;
	uint32_t block_width = 0, block_height = 0;
	std::string glsl;	// empty: none
	std::string layout;	// name of the format_data entry
};

// Channel letters, then i/u/f, the width and an optional n or ns: the per-channel formats 1..52.
Expected parsePlain(const std::string &name) {
	Expected ret;
	// The first i, u or f ends the channel letters. "RGBAu16n" gives channels RGBA, kind u, width
	// 16 and suffix n. That means 4 components, 8 bytes, GLSL name "rgba16" and layout "RGBAu16".
	size_t pos = name.find_first_of("iuf");
	std::string channels = name.substr(0, pos);
	char kind = name[pos];
	size_t end = pos + 1;
	while(end < name.size() && isdigit((unsigned char)name[end])) end++;
	uint32_t width = (uint32_t)std::stoul(name.substr(pos + 1, end - pos - 1));
	std::string suffix = name.substr(end);
	ret.components = (uint32_t)channels.size();
	// The size is in bytes, for example 3 components × 32 bits / 8 = 12.
	ret.size = ret.components * width / 8;
	// The kind letter picks the 0x40, 0x80 or 0x100 bit.
	ret.flags = 0x1 | 0x8 | (kind == 'i' ? 0x40 : kind == 'u' ? 0x80 : 0x100);
	// Any width other than 8 or 16, that is 32, takes 0x4000.
	ret.flags |= (width == 8) ? 0x800 : (width == 16) ? 0x1000 : 0x4000;
	// 0x200 is the bit to_norm_format adds, and 0x400 is the bit to_srgb_format adds.
	if(!suffix.empty()) ret.flags |= 0x200;
	if(suffix == "ns") ret.flags |= 0x400;
	// GLSL has no three-channel layouts and no BGRA order; sRGB shares the unorm layout
	if(ret.components != 3 && channels != "BGRA") {
		std::string glsl;
		for(char c : channels) glsl += (char)tolower(c);
		glsl += std::to_string(width);
		// "Ri16" gives "r16i", "Ru32" gives "r32ui", "RGf16" gives "rg16f", "RGBAi8n" gives
		// "rgba8_snorm" and "RGBAu8ns" gives "rgba8".
		if(suffix.empty()) glsl += (kind == 'i') ? "i" : (kind == 'u') ? "ui" : "f";
		else if(kind == 'i') glsl += "_snorm";
		ret.glsl = glsl;
	}
	// normalised and sRGB share the integer layout; BGRA has no integer twin
	ret.layout = name;
	// "RGBAu8ns" maps to "RGBAu8", and "BGRAu8ns" maps to "BGRAu8n".
	if(!suffix.empty()) ret.layout = (channels == "BGRA") ? "BGRAu8n" : name.substr(0, end);
	return ret;
}

// BC, EAC, ETC2 and ASTC names: family, channels, then the component kind.
Expected parseBlock(const std::string &name) {
	Expected ret;
	// A name ending in "ns" is sRGB, for example "BC7RGBAu8ns".
	bool srgb = name.size() > 2 && name.compare(name.size() - 2, 2, "ns") == 0;
	bool is_signed = name.find("i8n") != std::string::npos || name == "BC6RGBf16s";
	ret.block_width = ret.block_height = 4;
	std::string rest = name;
	// The two digits after ASTC are the block width and height, so "ASTC85RGBAu" is 8×5. Other
	// families use 4×4.
	if(name.rfind("ASTC", 0) == 0) {
		ret.block_width = (uint32_t)(name[4] - '0');
		ret.block_height = (uint32_t)(name[5] - '0');
		rest = name.substr(6);
	} else if(name.rfind("ETC2", 0) == 0) {
		rest = name.substr(4);
	} else if(name.rfind("EAC", 0) == 0) {
		rest = name.substr(3);
	} else {
		// The remaining families are the BCn names, whose prefix is three characters.
		rest = name.substr(3);
	}
	// channels: R, G, B, A letters before the first kind letter (ETC2RGBu8Au1 names A after it)
	ret.components = 0;
	// Counting the capital letters in the rest also counts ETC2RGBu8Au1's A, which gives 4.
	for(char c : rest) if(c == 'R' || c == 'G' || c == 'B' || c == 'A') ret.components++;
	// BC6 names get a fixed 16-bit float set of bits, with no norm or sRGB bit.
	if(name.rfind("BC6", 0) == 0) {
		ret.flags = 0x1 | 0x20 | 0x100 | 0x1000;
	} else {
		ret.flags = 0x1 | 0x20 | 0x200 | 0x800 | (is_signed ? 0x40 : 0x80) | (srgb ? 0x400 : 0);
	}
	// BC1, BC4, single-channel EAC and the ETC2 RGB names use 8-byte blocks. All others use 16.
	bool eight = name.rfind("BC1", 0) == 0 || name.rfind("BC4", 0) == 0 || name == "EACRi8n" || name == "EACRu8n" ||
		name.rfind("ETC2RGBu8", 0) == 0;
	ret.size = eight ? 8 : 16;
	ret.layout = name;
	// ASTC sRGB drops "8ns" ("ASTC44RGBAu8ns" becomes "ASTC44RGBAu"). The others drop the final s
	// ("BC7RGBAu8ns" becomes "BC7RGBAu8n").
	if(srgb) ret.layout = name.rfind("ASTC", 0) == 0 ? name.substr(0, name.size() - 3) : name.substr(0, name.size() - 1);
	// Both BC1 RGBA names share the BC1 RGB layout entry.
	if(name.rfind("BC1RGBA", 0) == 0) ret.layout = "BC1RGBu8n";
	return ret;
}

// The packed and depth formats name their channels with mixed widths; their entries are listed outright.
Expected listed(const std::string &name) {
	struct Entry { const char *name; uint32_t flags, components, size; const char *glsl, *layout; };
	static const Entry entries[] = {
		{ "RGBAu4n", 0x0a91, 4, 2, "", "RGBAu4n" },
		{ "RGBu5Au1n", 0x0a91, 4, 2, "", "RGBu5Au1n" },
		{ "Ru5Gu6Bu5n", 0x0a91, 3, 2, "", "Ru5Gu6Bu5n" },
		{ "RGBu10Au2", 0x1091, 4, 4, "rgb10_a2ui", "RGBu10Au2" },
		{ "RGBu10Au2n", 0x1291, 4, 4, "rgb10_a2", "RGBu10Au2" },
		{ "RGf11Bf10", 0x1111, 3, 4, "r11f_g11f_b10f", "RGf11Bf10" },
		{ "RGBf21", 0x2111, 3, 8, "", "RGBf21" },
		{ "Du16", 0x108a, 1, 2, "", "Du16" },
		{ "Du16Su8", 0x108e, 1, 4, "", "Du16Su8" },
		{ "Du24", 0x208a, 1, 4, "", "Du24" },
		{ "Du24Su8", 0x208e, 1, 4, "", "Du24Su8" },
		{ "Df32", 0x410a, 1, 4, "", "Df32" },
		{ "Df32Su8", 0x410e, 1, 8, "", "Df32Su8" },
	};
	for(const Entry &e : entries) {
		if(name == e.name) return Expected { e.flags, e.components, e.size, 0, 0, e.glsl, e.layout };
	}
	// A name missing from the list fails the test and yields all-zero expectations.
	ADD_FAILURE() << "no entry for " << name;
	return Expected();
}

Expected expectedOf(uint32_t value, const std::string &name) {
	// Value 0 is Unknown and 1 to 52 are plain names. 53 to 59 are packed and 102 upward are
	// depth, both read from the list. 60 to 101 are the block names.
	if(value == 0) return Expected { 0, 0, 0, 0, 0, "", "Unknown" };
	if(value <= 52) return parsePlain(name);
	if(value <= 59 || value >= 102) return listed(name);
	return parseBlock(name);
}

std::string lowerOf(std::string s) {
	for(char &c : s) c = (char)tolower((unsigned char)c);
	return s;
}

std::string upperOf(std::string s) {
	for(char &c : s) c = (char)toupper((unsigned char)c);
	return s;
}

} // namespace

// The group order of the values fixes the first name of every group.
TEST(Format, ValuesOfGroups) {
	struct Case { Format format; uint32_t value; const char *name; };
	const Case cases[] = {
		{ FormatUnknown, 0, "Unknown" }, { FormatRi8, 1, "Ri8" }, { FormatBGRAu8n, 19, "BGRAu8n" }, { FormatBGRAu8ns, 20, "BGRAu8ns" },
		{ FormatRi16, 21, "Ri16" }, { FormatRGBAf16, 40, "RGBAf16" }, { FormatRi32, 41, "Ri32" }, { FormatRGBAf32, 52, "RGBAf32" },
		{ FormatRGBAu4n, 53, "RGBAu4n" }, { FormatRGBf21, 59, "RGBf21" }, { FormatBC1RGBu8n, 60, "BC1RGBu8n" },
		{ FormatBC7RGBAu8ns, 75, "BC7RGBAu8ns" }, { FormatEACRi8n, 76, "EACRi8n" }, { FormatETC2RGBu8Au1ns, 85, "ETC2RGBu8Au1ns" },
		{ FormatASTC44RGBAu, 86, "ASTC44RGBAu" }, { FormatASTC88RGBAu8ns, 101, "ASTC88RGBAu8ns" }, { FormatDu16, 102, "Du16" },
		{ FormatDf32Su8, 107, "Df32Su8" },
	};
	// FormatNum is the count of formats and bounds each table loop.
	EXPECT_EQ((uint32_t)FormatNum, 108u);
	for(const Case &c : cases) {
		EXPECT_EQ((uint32_t)c.format, c.value);
		EXPECT_STREQ(getFormatName(c.format), c.name);
	}
}

TEST(Format, TablesAgreeWithNames) {
	for(uint32_t i = 0; i < FormatNum; i++) {
		Format format = (Format)i;
		std::string name = format_names[i];
		SCOPED_TRACE(name);
		Expected e = expectedOf(i, name);
		EXPECT_EQ(format_types[i], e.flags);
		EXPECT_EQ(format_components[i], e.components);
		EXPECT_EQ(format_sizes[i], e.size);
		// format_data holds an index into format_names, the entry whose memory layout the format
		// shares.
		EXPECT_STREQ(format_names[format_data[i]], e.layout.c_str());
		if(e.glsl.empty()) {
			EXPECT_EQ(glsl_format_names[i], nullptr);
			// A format with no GLSL name has a null table entry, and the getter returns "unknown".
			EXPECT_STREQ(getGLSLFormatName(format), "unknown");
		} else {
			EXPECT_STREQ(glsl_format_names[i], e.glsl.c_str());
		}
		bool block = (i >= 60 && i <= 101);
		EXPECT_EQ(isBlockFormat(format), block);
		EXPECT_EQ(getFormatBlockWidth(format), e.block_width);
		EXPECT_EQ(getFormatBlockHeight(format), e.block_height);
		// Block formats report a block size and zero pixel size, and every other format the
		// reverse. The block tables start at value 60.
		EXPECT_EQ(getFormatPixelSize(format), block ? 0u : e.size);
		EXPECT_EQ(getFormatBlockSize(format), block ? e.size : 0u);
		if(block) {
			EXPECT_EQ(block_format_widths[i - 60], e.block_width);
			EXPECT_EQ(block_format_heights[i - 60], e.block_height);
		}
	}
}

TEST(Format, Predicates) {
	for(uint32_t i = 0; i < FormatNum; i++) {
		Format f = (Format)i;
		uint32_t t = format_types[i];
		SCOPED_TRACE(format_names[i]);
		EXPECT_EQ(isColorFormat(f), i >= 1 && i <= 101);
		EXPECT_EQ(isDepthFormat(f), i >= 102);
		// 103, 105 and 107 are the three depth names carrying Su8.
		EXPECT_EQ(isStencilFormat(f), i == 103 || i == 105 || i == 107);
		EXPECT_EQ(isPixelFormat(f), (t & 0x8) != 0);
		// Depth formats count as plain alongside 1 to 52.
		EXPECT_EQ(isPlainFormat(f), (i >= 1 && i <= 52) || i >= 102);
		EXPECT_EQ(isMixedFormat(f), i >= 53 && i <= 59);
		EXPECT_EQ(isBC15Format(f), i >= 60 && i <= 71);
		EXPECT_EQ(isBC67Format(f), i >= 72 && i <= 75);
		EXPECT_EQ(isETC2Format(f), i >= 76 && i <= 85);
		EXPECT_EQ(isASTCFormat(f), i >= 86 && i <= 101);
		EXPECT_EQ(isIntegerFormat(f), isSignedFormat(f) || isUnsignedFormat(f));
		EXPECT_EQ(isi8Format(f), is8BitFormat(f) && isSignedFormat(f));
		EXPECT_EQ(isu16Format(f), is16BitFormat(f) && isUnsignedFormat(f));
		EXPECT_EQ(isf16Format(f), is16BitFormat(f) && isFloatFormat(f));
		EXPECT_EQ(isf32Format(f), is32BitFormat(f) && isFloatFormat(f));
		EXPECT_EQ(isu32Format(f), is32BitFormat(f) && isUnsignedFormat(f));
	}
	EXPECT_TRUE(isIntegerFormat(FormatRu8n));
	EXPECT_TRUE(isIntegerFormat(FormatDu16));
	EXPECT_FALSE(isIntegerFormat(FormatRf32));
	EXPECT_FALSE(isIntegerFormat(FormatDf32));
	EXPECT_TRUE(isSameFormats(FormatRu8n, FormatRu8));
	EXPECT_TRUE(isSameFormats(FormatASTC66RGBAu8ns, FormatASTC66RGBAu));
	EXPECT_TRUE(isSameFormats(FormatBC1RGBAu8ns, FormatBC1RGBu8n));
	EXPECT_FALSE(isSameFormats(FormatRu8, FormatRi8));
	EXPECT_FALSE(isSameFormats(FormatBC4Ri8n, FormatBC4Ru8n));
}

// Each counterpart map changes one property and keeps the others; applying it twice changes nothing more.
TEST(Format, CounterpartMaps) {
	const Format *maps[] = { to_pixel_format, to_norm_format, to_srgb_format, to_signed_format, to_unsigned_format,
		to_float_format, to_8bit_format, to_16bit_format, to_32bit_format };
	for(uint32_t i = 0; i < FormatNum; i++) {
		SCOPED_TRACE(format_names[i]);
		for(const Format *map : maps) {
			Format f = map[i];
			// Each map is idempotent, and every result is a valid format.
			ASSERT_LT((uint32_t)f, (uint32_t)FormatNum);
			EXPECT_EQ(map[f], f);
			// to_pixel_format may change the component count, for example RGBf21's 3 becomes
			// RGBAf32's 4.
			if(map != to_pixel_format) { EXPECT_EQ(format_components[f], format_components[i]); }
		}
		// Only the plain non-BGRA formats are checked bit by bit.
		if(i < 1 || i > 52 || i == FormatBGRAu8n || i == FormatBGRAu8ns) continue;
		// the plain formats: each map changes exactly the property it names
		uint32_t t = format_types[i], width = t & 0x5800;
		bool integer = (t & 0xc0) != 0;
		auto types = [](Format f) { return (uint32_t)format_types[f]; };
		EXPECT_EQ((uint32_t)to_pixel_format[i], i);
		// 32-bit integers and already normalised formats have no norm twin and map to themselves.
		if(integer && width != 0x4000 && !(t & 0x200)) EXPECT_EQ(types(to_norm_format[i]), t | 0x200);
		else EXPECT_EQ((uint32_t)to_norm_format[i], i);
		// sRGB unsigned formats have no signed twin and stay as they are.
		if((t & 0x80) && !(t & 0x400)) EXPECT_EQ(types(to_signed_format[i]), (t & ~0x80u) | 0x40);
		else EXPECT_EQ((uint32_t)to_signed_format[i], i);
		if(t & 0x40) EXPECT_EQ(types(to_unsigned_format[i]), (t & ~0x40u) | 0x80);
		else EXPECT_EQ((uint32_t)to_unsigned_format[i], i);
		// Every non-float maps to the same type 0x4109 with its own channel count, so RGBAu8
		// becomes RGBAf32.
		if(!(t & 0x100)) EXPECT_EQ(types(to_float_format[i]), 0x4109u);
		else EXPECT_EQ((uint32_t)to_float_format[i], i);
		// Floats have no 8-bit kind and stay as they are.
		if(integer && width != 0x800) EXPECT_EQ(types(to_8bit_format[i]), (t & ~0x5000u) | 0x800);
		else EXPECT_EQ((uint32_t)to_8bit_format[i], i);
		// The mask also clears 0x400, so sRGB drops to normalised: RGBu8ns becomes RGBu16n.
		if(width != 0x1000) EXPECT_EQ(types(to_16bit_format[i]), (t & ~0x4c00u) | 0x1000);
		else EXPECT_EQ((uint32_t)to_16bit_format[i], i);
		// The mask also clears 0x200 and 0x400, so Ri8n becomes Ri32.
		if(width != 0x4000) EXPECT_EQ(types(to_32bit_format[i]), (t & ~0x1e00u) | 0x4000);
		else EXPECT_EQ((uint32_t)to_32bit_format[i], i);
		// 0x0a89 is the type parsePlain gives a u8n name. Only those with three or four channels
		// have an sRGB twin.
		if(t == 0x0a89 && format_components[i] >= 3) EXPECT_EQ(types(to_srgb_format[i]), 0x0e89u);
		else EXPECT_EQ((uint32_t)to_srgb_format[i], i);
	}
	// the worked cases of the packed, block and sRGB rows
	struct Case { const Format *map; Format from, to; };
	const Case cases[] = {
		{ to_pixel_format, FormatRGBAu4n, FormatRGBAu8n }, { to_pixel_format, FormatRGBu10Au2, FormatRGBAu16 },
		{ to_pixel_format, FormatRGf11Bf10, FormatRGBf16 }, { to_pixel_format, FormatRGBf21, FormatRGBAf32 },
		{ to_pixel_format, FormatBC1RGBu8ns, FormatRGBu8ns }, { to_pixel_format, FormatBC6RGBf16u, FormatRGBf16 },
		{ to_srgb_format, FormatRGBAu8n, FormatRGBAu8ns }, { to_srgb_format, FormatBGRAu8n, FormatBGRAu8ns },
		{ to_srgb_format, FormatASTC85RGBAu, FormatASTC85RGBAu8ns }, { to_float_format, FormatBC4Ru8n, FormatBC4Ri8n },
		{ to_16bit_format, FormatRGBu8ns, FormatRGBu16n }, { to_16bit_format, FormatRGBAf32, FormatRGBAf16 },
		{ to_32bit_format, FormatRi8n, FormatRi32 }, { to_32bit_format, FormatRGBf21, FormatRGBf32 },
		{ to_8bit_format, FormatRGBu10Au2n, FormatRGBAu8n }, { to_8bit_format, FormatRf32, FormatRf32 },
		{ to_unsigned_format, FormatEACRGi8n, FormatEACRGu8n }, { to_norm_format, FormatRGBu10Au2, FormatRGBu10Au2n },
		{ to_16bit_format, FormatBGRAu8n, FormatBGRAu8n }, { to_signed_format, FormatRGBAu8ns, FormatRGBAu8ns },
	};
	for(const Case &c : cases) EXPECT_EQ(c.map[c.from], c.to) << format_names[c.from];
	EXPECT_EQ(toPixelFormat(FormatRu5Gu6Bu5n), FormatRGBu8n);
	EXPECT_EQ(to32BitFormat(FormatRf16), FormatRf32);
	EXPECT_EQ(toSignedFormat(FormatRu8), FormatRi8);
}

TEST(Format, FindFormatName) {
	// every name of the searched groups is found in its own case, lower case and upper case
	for(uint32_t i = 1; i < FormatNum; i++) {
		// The packed names 53 to 59 are not searched.
		if(i >= 53 && i <= 59) continue;
		std::string name = format_names[i];
		// Matching ignores case but must cover the whole text. A trailing space or a prefix such
		// as "R" gives FormatUnknown.
		EXPECT_EQ((uint32_t)findFormatName(name.c_str()), i) << name;
		EXPECT_EQ((uint32_t)findFormatName(lowerOf(name).c_str()), i) << name;
		EXPECT_EQ((uint32_t)findFormatName(upperOf(name).c_str()), i) << name;
	}
	struct Case { const char *text; Format format; };
	const Case cases[] = {
		{ "rgbaf32", FormatRGBAf32 }, { "RGBAF32", FormatRGBAf32 }, { "BC7RGBAu8ns", FormatBC7RGBAu8ns },
		{ "ASTC44RGBAu", FormatASTC44RGBAu }, { "ASTC44RGBAu8ns", FormatASTC44RGBAu8ns }, { "BGRAu8n", FormatBGRAu8n },
		{ "R", FormatUnknown }, { "", FormatUnknown }, { "xRGBA", FormatUnknown }, { "Unknown", FormatUnknown },
		{ "ab", FormatUnknown }, { "RGBAu8n ", FormatUnknown }, { "RGBAu8", FormatRGBAu8 },
		// the packed names lie outside the groups searched
		{ "RGBAu4n", FormatUnknown }, { "RGBf21", FormatUnknown },
	};
	for(const Case &c : cases) EXPECT_EQ(findFormatName(c.text), c.format) << c.text;
	// A null name gives FormatUnknown.
	EXPECT_EQ(findFormatName(nullptr), FormatUnknown);
}

TEST(Format, FindGLSLFormatName) {
	struct Case { const char *text; Format format; };
	const Case cases[] = {
		{ "rgba8", FormatRGBAu8n }, { "RGBA8", FormatRGBAu8n }, { "r11f_g11f_b10f", FormatRGf11Bf10 },
		{ "rgba16_snorm", FormatRGBAi16n }, { "rgb10_a2ui", FormatRGBu10Au2 }, { "r32f", FormatRf32 },
		{ "unknown", FormatUnknown }, { "", FormatUnknown }, { "rgb8", FormatUnknown },
	};
	for(const Case &c : cases) EXPECT_EQ(findGLSLFormatName(c.text), c.format) << c.text;
	EXPECT_STREQ(getGLSLFormatName(FormatRGBAu8n), "rgba8");
	EXPECT_STREQ(getGLSLFormatName(FormatRGBu8n), "unknown");
	// every format with its own layout name is found back
	for(uint32_t i = 0; i <= 58; i++) {
		// RGBAu8ns shares "rgba8" with RGBAu8n, which is what the search returns for that name.
		if(glsl_format_names[i] == nullptr || i == FormatRGBAu8ns) continue;
		EXPECT_EQ((uint32_t)findGLSLFormatName(glsl_format_names[i]), i) << format_names[i];
	}
}

TEST(Format, ToFormatComponents) {
	struct Case { Format format; uint32_t count; Format result; };
	const Case cases[] = {
		{ FormatRGBAf16, 1, FormatRf16 }, { FormatRGBAf32, 3, FormatRGBf32 }, { FormatRGBAi16n, 2, FormatRGi16n },
		{ FormatRGBAu8ns, 3, FormatRGBu8ns }, { FormatRGBAu8ns, 1, FormatRu8n }, { FormatBGRAu8n, 4, FormatRGBAu8n },
		{ FormatDu16, 1, FormatRu16 }, { FormatRi32, 4, FormatRGBAi32 }, { FormatRu8, 0, FormatUnknown },
		{ FormatRu8, 5, FormatUnknown }, { FormatRGBAu8, 2, FormatRGu8 },
	};
	// Counts 0 or above 4 give FormatUnknown. Depth becomes the matching R format. BGRA at 4
	// becomes RGBA. sRGB cut below three channels drops to normalised, since only three- and
	// four-channel formats have sRGB.
	for(const Case &c : cases) EXPECT_EQ(toFormatComponents(c.format, c.count), c.result) << format_names[c.format] << " " << c.count;
	// the plain formats keep their kind for every count
	for(uint32_t i = 1; i <= 52; i++) {
		// BGRA and sRGB are skipped because their own channel count maps to another format.
		if(i == FormatBGRAu8n || i == FormatBGRAu8ns || (format_types[i] & 0x400)) continue;
		Format f = toFormatComponents((Format)i, format_components[i]);
		EXPECT_EQ((uint32_t)f, i) << format_names[i];
	}
}
