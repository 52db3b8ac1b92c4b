// The format tables and the name look-ups.
#include "image/Format.h"

namespace Velk {

// Display names, one per Format in enum order. getFormatName returns them as they are, and
// findFormatName compares against them ignoring ASCII case. Within each range that findFormatName
// scans, a name must differ from the others by more than case, or the lower index wins.
const char *const format_names[] = {
	"Unknown", "Ri8", "Ru8", "Ri8n", "Ru8n", "RGi8",
	"RGu8", "RGi8n", "RGu8n", "RGBi8", "RGBu8", "RGBi8n",
	"RGBu8n", "RGBu8ns", "RGBAi8", "RGBAu8", "RGBAi8n", "RGBAu8n",
	"RGBAu8ns", "BGRAu8n", "BGRAu8ns", "Ri16", "Ru16", "Ri16n",
	"Ru16n", "Rf16", "RGi16", "RGu16", "RGi16n", "RGu16n",
	"RGf16", "RGBi16", "RGBu16", "RGBi16n", "RGBu16n", "RGBf16",
	"RGBAi16", "RGBAu16", "RGBAi16n", "RGBAu16n", "RGBAf16", "Ri32",
	"Ru32", "Rf32", "RGi32", "RGu32", "RGf32", "RGBi32",
	"RGBu32", "RGBf32", "RGBAi32", "RGBAu32", "RGBAf32", "RGBAu4n",
	"RGBu5Au1n", "Ru5Gu6Bu5n", "RGBu10Au2", "RGBu10Au2n", "RGf11Bf10", "RGBf21",
	"BC1RGBu8n", "BC1RGBu8ns", "BC1RGBAu8n", "BC1RGBAu8ns", "BC2RGBAu8n", "BC2RGBAu8ns",
	"BC3RGBAu8n", "BC3RGBAu8ns", "BC4Ri8n", "BC4Ru8n", "BC5RGi8n", "BC5RGu8n",
	"BC6RGBf16s", "BC6RGBf16u", "BC7RGBAu8n", "BC7RGBAu8ns", "EACRi8n", "EACRu8n",
	"EACRGi8n", "EACRGu8n", "ETC2RGBu8n", "ETC2RGBu8ns", "ETC2RGBAu8n", "ETC2RGBAu8ns",
	"ETC2RGBu8Au1n", "ETC2RGBu8Au1ns", "ASTC44RGBAu", "ASTC44RGBAu8ns", "ASTC54RGBAu", "ASTC54RGBAu8ns",
	"ASTC55RGBAu", "ASTC55RGBAu8ns", "ASTC65RGBAu", "ASTC65RGBAu8ns", "ASTC66RGBAu", "ASTC66RGBAu8ns",
	"ASTC85RGBAu", "ASTC85RGBAu8ns", "ASTC86RGBAu", "ASTC86RGBAu8ns", "ASTC88RGBAu", "ASTC88RGBAu8ns",
	"Du16", "Du16Su8", "Du24", "Du24Su8", "Df32", "Df32Su8",
};

// GLSL layout qualifiers per format, null where the format has none. FormatRGBAu8n and
// FormatRGBAu8ns both hold "rgba8", so getGLSLFormatName gives "rgba8" for both, while
// findGLSLFormatName("rgba8") returns FormatRGBAu8n, the first in its scan. Every entry after
// FormatRGf11Bf10 is null, which is why that scan stops there.
const char *const glsl_format_names[] = {
	nullptr, "r8i", "r8ui", "r8_snorm", "r8", "rg8i",
	"rg8ui", "rg8_snorm", "rg8", nullptr, nullptr, nullptr,
	nullptr, nullptr, "rgba8i", "rgba8ui", "rgba8_snorm", "rgba8",
	"rgba8", nullptr, nullptr, "r16i", "r16ui", "r16_snorm",
	"r16", "r16f", "rg16i", "rg16ui", "rg16_snorm", "rg16",
	"rg16f", nullptr, nullptr, nullptr, nullptr, nullptr,
	"rgba16i", "rgba16ui", "rgba16_snorm", "rgba16", "rgba16f", "r32i",
	"r32ui", "r32f", "rg32i", "rg32ui", "rg32f", nullptr,
	nullptr, nullptr, "rgba32i", "rgba32ui", "rgba32f", nullptr,
	nullptr, nullptr, "rgb10_a2ui", "rgb10_a2", "r11f_g11f_b10f", nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
	nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// One word per format, made by ORing FormatType bits. The header predicates test single bits or
// require all bits of a component class, and toFormatComponents reads the kind and width bits from
// it. A new format needs its word here as well as matching entries in every to_*_format table.
const uint16_t format_types[] = {
	0x0000, 0x0849, 0x0889, 0x0a49, 0x0a89, 0x0849, 0x0889, 0x0a49,
	0x0a89, 0x0849, 0x0889, 0x0a49, 0x0a89, 0x0e89, 0x0849, 0x0889,
	0x0a49, 0x0a89, 0x0e89, 0x0a89, 0x0e89, 0x1049, 0x1089, 0x1249,
	0x1289, 0x1109, 0x1049, 0x1089, 0x1249, 0x1289, 0x1109, 0x1049,
	0x1089, 0x1249, 0x1289, 0x1109, 0x1049, 0x1089, 0x1249, 0x1289,
	0x1109, 0x4049, 0x4089, 0x4109, 0x4049, 0x4089, 0x4109, 0x4049,
	0x4089, 0x4109, 0x4049, 0x4089, 0x4109, 0x0a91, 0x0a91, 0x0a91,
	0x1091, 0x1291, 0x1111, 0x2111, 0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1,
	0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x0a61, 0x0aa1, 0x0a61, 0x0aa1,
	0x1121, 0x1121, 0x0aa1, 0x0ea1, 0x0a61, 0x0aa1, 0x0a61, 0x0aa1,
	0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1,
	0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1,
	0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x0aa1, 0x0ea1, 0x108a, 0x108e,
	0x208a, 0x208e, 0x410a, 0x410e,
};

// Component count per format, 0 for FormatUnknown and at most 4. The depth and depth-stencil
// formats count 1, and block formats have counts too: 3 for FormatBC1RGBu8n and 4 for
// FormatBC1RGBAu8n.
const uint8_t format_components[] = {
	0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4,
	4, 4, 4, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3,
	4, 4, 4, 4, 4, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 4,
	4, 3, 4, 4, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 1, 1, 2, 2,
	3, 3, 4, 4, 1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
	4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 1, 1, 1, 1, 1, 1,
};

// Bytes per pixel for plain and packed formats, and bytes per block for block formats.
// getFormatPixelSize and getFormatBlockSize each return 0 for the other kind, so one table serves
// both. For example, FormatRGBf32 holds 12, three components of four bytes, and FormatBC1RGBu8n
// holds 8 for each 4 by 4 block given by the block tables.
const uint8_t format_sizes[] = {
	0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4,
	4, 4, 4, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 6,
	8, 8, 8, 8, 8, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16, 16, 16, 2,
	2, 2, 4, 4, 4, 8, 8, 8, 8, 8, 16, 16, 16, 16, 8, 8, 16, 16,
	16, 16, 16, 16, 8, 8, 16, 16, 8, 8, 16, 16, 8, 8, 16, 16, 16, 16,
	16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 2, 4, 4, 4, 4, 8,
};

// Block width in pixels, indexed by format minus FormatBlockBegin rather than by format, so it
// holds only NumBlockFormats entries; getFormatBlockWidth applies the offset. The first 28
// entries, covering every BC, EAC and ETC2 format plus the FormatASTC44RGBAu pair, are 4.
// FormatASTC65RGBAu sits at index 32 and gets width 6.
const uint8_t block_format_widths[] = {
	4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
	4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
	5, 5, 5, 5, 6, 6, 6, 6, 8, 8, 8, 8, 8, 8,
};

// Block height, indexed the same way as the widths. FormatASTC65RGBAu at index 32 gets height 5,
// so its block covers 6 by 5 pixels, and its format_sizes entry is 16 bytes per block.
const uint8_t block_format_heights[] = {
	4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
	4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
	4, 4, 5, 5, 5, 5, 6, 6, 5, 5, 6, 6, 8, 8,
};

// For each format, the format whose storage it shares; isSameFormats compares two entries.
// FormatRi8n and FormatRi8 both give FormatRi8, FormatRGBAu8ns gives FormatRGBAu8, and all four
// BC1 formats give FormatBC1RGBu8n. FormatBGRAu8n keeps its own entry, apart from FormatRGBAu8n.
const Format format_data[] = {
	FormatUnknown, FormatRi8, FormatRu8, FormatRi8,
	FormatRu8, FormatRGi8, FormatRGu8, FormatRGi8,
	FormatRGu8, FormatRGBi8, FormatRGBu8, FormatRGBi8,
	FormatRGBu8, FormatRGBu8, FormatRGBAi8, FormatRGBAu8,
	FormatRGBAi8, FormatRGBAu8, FormatRGBAu8, FormatBGRAu8n,
	FormatBGRAu8n, FormatRi16, FormatRu16, FormatRi16,
	FormatRu16, FormatRf16, FormatRGi16, FormatRGu16,
	FormatRGi16, FormatRGu16, FormatRGf16, FormatRGBi16,
	FormatRGBu16, FormatRGBi16, FormatRGBu16, FormatRGBf16,
	FormatRGBAi16, FormatRGBAu16, FormatRGBAi16, FormatRGBAu16,
	FormatRGBAf16, FormatRi32, FormatRu32, FormatRf32,
	FormatRGi32, FormatRGu32, FormatRGf32, FormatRGBi32,
	FormatRGBu32, FormatRGBf32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAf32, FormatRGBAu4n, FormatRGBu5Au1n, FormatRu5Gu6Bu5n,
	FormatRGBu10Au2, FormatRGBu10Au2, FormatRGf11Bf10, FormatRGBf21,
	FormatBC1RGBu8n, FormatBC1RGBu8n, FormatBC1RGBu8n, FormatBC1RGBu8n,
	FormatBC2RGBAu8n, FormatBC2RGBAu8n, FormatBC3RGBAu8n, FormatBC3RGBAu8n,
	FormatBC4Ri8n, FormatBC4Ru8n, FormatBC5RGi8n, FormatBC5RGu8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8n,
	FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n,
	FormatETC2RGBu8n, FormatETC2RGBu8n, FormatETC2RGBAu8n, FormatETC2RGBAu8n,
	FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1n, FormatASTC44RGBAu, FormatASTC44RGBAu,
	FormatASTC54RGBAu, FormatASTC54RGBAu, FormatASTC55RGBAu, FormatASTC55RGBAu,
	FormatASTC65RGBAu, FormatASTC65RGBAu, FormatASTC66RGBAu, FormatASTC66RGBAu,
	FormatASTC85RGBAu, FormatASTC85RGBAu, FormatASTC86RGBAu, FormatASTC86RGBAu,
	FormatASTC88RGBAu, FormatASTC88RGBAu, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// Plain counterpart of each format. Plain formats map to themselves, and depth formats keep their
// own value. Packed ones widen: FormatRGBu10Au2 goes to FormatRGBAu16 and FormatRGf11Bf10 to
// FormatRGBf16. Block ones go to a plain format with the same component count: FormatBC1RGBu8ns to
// FormatRGBu8ns, and both BC6 formats to FormatRGBf16.
const Format to_pixel_format[] = {
	FormatUnknown, FormatRi8, FormatRu8, FormatRi8n,
	FormatRu8n, FormatRGi8, FormatRGu8, FormatRGi8n,
	FormatRGu8n, FormatRGBi8, FormatRGBu8, FormatRGBi8n,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAi8, FormatRGBAu8,
	FormatRGBAi8n, FormatRGBAu8n, FormatRGBAu8ns, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRi16, FormatRu16, FormatRi16n,
	FormatRu16n, FormatRf16, FormatRGi16, FormatRGu16,
	FormatRGi16n, FormatRGu16n, FormatRGf16, FormatRGBi16,
	FormatRGBu16, FormatRGBi16n, FormatRGBu16n, FormatRGBf16,
	FormatRGBAi16, FormatRGBAu16, FormatRGBAi16n, FormatRGBAu16n,
	FormatRGBAf16, FormatRi32, FormatRu32, FormatRf32,
	FormatRGi32, FormatRGu32, FormatRGf32, FormatRGBi32,
	FormatRGBu32, FormatRGBf32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAf32, FormatRGBAu8n, FormatRGBAu8n, FormatRGBu8n,
	FormatRGBAu16, FormatRGBAu16n, FormatRGBf16, FormatRGBAf32,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRi8n, FormatRu8n, FormatRGi8n, FormatRGu8n,
	FormatRGBf16, FormatRGBf16, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRi8n, FormatRu8n, FormatRGi8n, FormatRGu8n,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// Normalized counterpart. Integer 8- and 16-bit formats gain the n form, so FormatRu16 gives
// FormatRu16n, and FormatRGBu10Au2 gives FormatRGBu10Au2n. The enum has no 32-bit normalized
// formats, so 32-bit integers map to themselves, as do floats, block and depth formats.
const Format to_norm_format[] = {
	FormatUnknown, FormatRi8n, FormatRu8n, FormatRi8n,
	FormatRu8n, FormatRGi8n, FormatRGu8n, FormatRGi8n,
	FormatRGu8n, FormatRGBi8n, FormatRGBu8n, FormatRGBi8n,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAi8n, FormatRGBAu8n,
	FormatRGBAi8n, FormatRGBAu8n, FormatRGBAu8ns, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRi16n, FormatRu16n, FormatRi16n,
	FormatRu16n, FormatRf16, FormatRGi16n, FormatRGu16n,
	FormatRGi16n, FormatRGu16n, FormatRGf16, FormatRGBi16n,
	FormatRGBu16n, FormatRGBi16n, FormatRGBu16n, FormatRGBf16,
	FormatRGBAi16n, FormatRGBAu16n, FormatRGBAi16n, FormatRGBAu16n,
	FormatRGBAf16, FormatRi32, FormatRu32, FormatRf32,
	FormatRGi32, FormatRGu32, FormatRGf32, FormatRGBi32,
	FormatRGBu32, FormatRGBf32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAf32, FormatRGBAu4n, FormatRGBu5Au1n, FormatRu5Gu6Bu5n,
	FormatRGBu10Au2n, FormatRGBu10Au2n, FormatRGf11Bf10, FormatRGBf21,
	FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns,
	FormatBC2RGBAu8n, FormatBC2RGBAu8ns, FormatBC3RGBAu8n, FormatBC3RGBAu8ns,
	FormatBC4Ri8n, FormatBC4Ru8n, FormatBC5RGi8n, FormatBC5RGu8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns,
	FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n,
	FormatETC2RGBu8n, FormatETC2RGBu8ns, FormatETC2RGBAu8n, FormatETC2RGBAu8ns,
	FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns, FormatASTC44RGBAu, FormatASTC44RGBAu8ns,
	FormatASTC54RGBAu, FormatASTC54RGBAu8ns, FormatASTC55RGBAu, FormatASTC55RGBAu8ns,
	FormatASTC65RGBAu, FormatASTC65RGBAu8ns, FormatASTC66RGBAu, FormatASTC66RGBAu8ns,
	FormatASTC85RGBAu, FormatASTC85RGBAu8ns, FormatASTC86RGBAu, FormatASTC86RGBAu8ns,
	FormatASTC88RGBAu, FormatASTC88RGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// sRGB counterpart; only formats with an s twin change. Examples are FormatRGBu8n to
// FormatRGBu8ns, FormatBGRAu8n to FormatBGRAu8ns, and each BC1, BC2, BC3, BC7, ETC2 and ASTC
// format to its s form. FormatRGBu8, every R and RG format, and the BC4, BC5, BC6 and EAC formats
// map to themselves.
const Format to_srgb_format[] = {
	FormatUnknown, FormatRi8, FormatRu8, FormatRi8n,
	FormatRu8n, FormatRGi8, FormatRGu8, FormatRGi8n,
	FormatRGu8n, FormatRGBi8, FormatRGBu8, FormatRGBi8n,
	FormatRGBu8ns, FormatRGBu8ns, FormatRGBAi8, FormatRGBAu8,
	FormatRGBAi8n, FormatRGBAu8ns, FormatRGBAu8ns, FormatBGRAu8ns,
	FormatBGRAu8ns, FormatRi16, FormatRu16, FormatRi16n,
	FormatRu16n, FormatRf16, FormatRGi16, FormatRGu16,
	FormatRGi16n, FormatRGu16n, FormatRGf16, FormatRGBi16,
	FormatRGBu16, FormatRGBi16n, FormatRGBu16n, FormatRGBf16,
	FormatRGBAi16, FormatRGBAu16, FormatRGBAi16n, FormatRGBAu16n,
	FormatRGBAf16, FormatRi32, FormatRu32, FormatRf32,
	FormatRGi32, FormatRGu32, FormatRGf32, FormatRGBi32,
	FormatRGBu32, FormatRGBf32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAf32, FormatRGBAu4n, FormatRGBu5Au1n, FormatRu5Gu6Bu5n,
	FormatRGBu10Au2, FormatRGBu10Au2n, FormatRGf11Bf10, FormatRGBf21,
	FormatBC1RGBu8ns, FormatBC1RGBu8ns, FormatBC1RGBAu8ns, FormatBC1RGBAu8ns,
	FormatBC2RGBAu8ns, FormatBC2RGBAu8ns, FormatBC3RGBAu8ns, FormatBC3RGBAu8ns,
	FormatBC4Ri8n, FormatBC4Ru8n, FormatBC5RGi8n, FormatBC5RGu8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8ns, FormatBC7RGBAu8ns,
	FormatEACRi8n, FormatEACRu8n, FormatEACRGi8n, FormatEACRGu8n,
	FormatETC2RGBu8ns, FormatETC2RGBu8ns, FormatETC2RGBAu8ns, FormatETC2RGBAu8ns,
	FormatETC2RGBu8Au1ns, FormatETC2RGBu8Au1ns, FormatASTC44RGBAu8ns, FormatASTC44RGBAu8ns,
	FormatASTC54RGBAu8ns, FormatASTC54RGBAu8ns, FormatASTC55RGBAu8ns, FormatASTC55RGBAu8ns,
	FormatASTC65RGBAu8ns, FormatASTC65RGBAu8ns, FormatASTC66RGBAu8ns, FormatASTC66RGBAu8ns,
	FormatASTC85RGBAu8ns, FormatASTC85RGBAu8ns, FormatASTC86RGBAu8ns, FormatASTC86RGBAu8ns,
	FormatASTC88RGBAu8ns, FormatASTC88RGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// Signed counterpart: u becomes i at the same width and normalization, so FormatRGBAu16n gives
// FormatRGBAi16n and FormatBC4Ru8n gives FormatBC4Ri8n. Floats, sRGB, BGRA, packed and depth
// formats map to themselves.
const Format to_signed_format[] = {
	FormatUnknown, FormatRi8, FormatRi8, FormatRi8n,
	FormatRi8n, FormatRGi8, FormatRGi8, FormatRGi8n,
	FormatRGi8n, FormatRGBi8, FormatRGBi8, FormatRGBi8n,
	FormatRGBi8n, FormatRGBu8ns, FormatRGBAi8, FormatRGBAi8,
	FormatRGBAi8n, FormatRGBAi8n, FormatRGBAu8ns, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRi16, FormatRi16, FormatRi16n,
	FormatRi16n, FormatRf16, FormatRGi16, FormatRGi16,
	FormatRGi16n, FormatRGi16n, FormatRGf16, FormatRGBi16,
	FormatRGBi16, FormatRGBi16n, FormatRGBi16n, FormatRGBf16,
	FormatRGBAi16, FormatRGBAi16, FormatRGBAi16n, FormatRGBAi16n,
	FormatRGBAf16, FormatRi32, FormatRi32, FormatRf32,
	FormatRGi32, FormatRGi32, FormatRGf32, FormatRGBi32,
	FormatRGBi32, FormatRGBf32, FormatRGBAi32, FormatRGBAi32,
	FormatRGBAf32, FormatRGBAu4n, FormatRGBu5Au1n, FormatRu5Gu6Bu5n,
	FormatRGBu10Au2, FormatRGBu10Au2n, FormatRGf11Bf10, FormatRGBf21,
	FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns,
	FormatBC2RGBAu8n, FormatBC2RGBAu8ns, FormatBC3RGBAu8n, FormatBC3RGBAu8ns,
	FormatBC4Ri8n, FormatBC4Ri8n, FormatBC5RGi8n, FormatBC5RGi8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns,
	FormatEACRi8n, FormatEACRi8n, FormatEACRGi8n, FormatEACRGi8n,
	FormatETC2RGBu8n, FormatETC2RGBu8ns, FormatETC2RGBAu8n, FormatETC2RGBAu8ns,
	FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns, FormatASTC44RGBAu, FormatASTC44RGBAu8ns,
	FormatASTC54RGBAu, FormatASTC54RGBAu8ns, FormatASTC55RGBAu, FormatASTC55RGBAu8ns,
	FormatASTC65RGBAu, FormatASTC65RGBAu8ns, FormatASTC66RGBAu, FormatASTC66RGBAu8ns,
	FormatASTC85RGBAu, FormatASTC85RGBAu8ns, FormatASTC86RGBAu, FormatASTC86RGBAu8ns,
	FormatASTC88RGBAu, FormatASTC88RGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// Unsigned counterpart, the mirror of to_signed_format: FormatRi8n gives FormatRu8n, FormatEACRi8n
// gives FormatEACRu8n, and the same groups map to themselves.
const Format to_unsigned_format[] = {
	FormatUnknown, FormatRu8, FormatRu8, FormatRu8n,
	FormatRu8n, FormatRGu8, FormatRGu8, FormatRGu8n,
	FormatRGu8n, FormatRGBu8, FormatRGBu8, FormatRGBu8n,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAu8, FormatRGBAu8,
	FormatRGBAu8n, FormatRGBAu8n, FormatRGBAu8ns, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRu16, FormatRu16, FormatRu16n,
	FormatRu16n, FormatRf16, FormatRGu16, FormatRGu16,
	FormatRGu16n, FormatRGu16n, FormatRGf16, FormatRGBu16,
	FormatRGBu16, FormatRGBu16n, FormatRGBu16n, FormatRGBf16,
	FormatRGBAu16, FormatRGBAu16, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAf16, FormatRu32, FormatRu32, FormatRf32,
	FormatRGu32, FormatRGu32, FormatRGf32, FormatRGBu32,
	FormatRGBu32, FormatRGBf32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAf32, FormatRGBAu4n, FormatRGBu5Au1n, FormatRu5Gu6Bu5n,
	FormatRGBu10Au2, FormatRGBu10Au2n, FormatRGf11Bf10, FormatRGBf21,
	FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns,
	FormatBC2RGBAu8n, FormatBC2RGBAu8ns, FormatBC3RGBAu8n, FormatBC3RGBAu8ns,
	FormatBC4Ru8n, FormatBC4Ru8n, FormatBC5RGu8n, FormatBC5RGu8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns,
	FormatEACRu8n, FormatEACRu8n, FormatEACRGu8n, FormatEACRGu8n,
	FormatETC2RGBu8n, FormatETC2RGBu8ns, FormatETC2RGBAu8n, FormatETC2RGBAu8ns,
	FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns, FormatASTC44RGBAu, FormatASTC44RGBAu8ns,
	FormatASTC54RGBAu, FormatASTC54RGBAu8ns, FormatASTC55RGBAu, FormatASTC55RGBAu8ns,
	FormatASTC65RGBAu, FormatASTC65RGBAu8ns, FormatASTC66RGBAu, FormatASTC66RGBAu8ns,
	FormatASTC85RGBAu, FormatASTC85RGBAu8ns, FormatASTC86RGBAu, FormatASTC86RGBAu8ns,
	FormatASTC88RGBAu, FormatASTC88RGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// Float counterpart with the same component count. Plain 8-bit formats and 16- and 32-bit integer
// formats, normalized or not, give the 32-bit float form, so FormatRGBAu8ns gives FormatRGBAf32
// and FormatRu16 gives FormatRf32. The 16-bit floats keep 16 bits. Packed and depth formats map to
// themselves.
const Format to_float_format[] = {
	FormatUnknown, FormatRf32, FormatRf32, FormatRf32,
	FormatRf32, FormatRGf32, FormatRGf32, FormatRGf32,
	FormatRGf32, FormatRGBf32, FormatRGBf32, FormatRGBf32,
	FormatRGBf32, FormatRGBf32, FormatRGBAf32, FormatRGBAf32,
	FormatRGBAf32, FormatRGBAf32, FormatRGBAf32, FormatRGBAf32,
	FormatRGBAf32, FormatRf32, FormatRf32, FormatRf32,
	FormatRf32, FormatRf16, FormatRGf32, FormatRGf32,
	FormatRGf32, FormatRGf32, FormatRGf16, FormatRGBf32,
	FormatRGBf32, FormatRGBf32, FormatRGBf32, FormatRGBf16,
	FormatRGBAf32, FormatRGBAf32, FormatRGBAf32, FormatRGBAf32,
	FormatRGBAf16, FormatRf32, FormatRf32, FormatRf32,
	FormatRGf32, FormatRGf32, FormatRGf32, FormatRGBf32,
	FormatRGBf32, FormatRGBf32, FormatRGBAf32, FormatRGBAf32,
	FormatRGBAf32, FormatRGBAu4n, FormatRGBu5Au1n, FormatRu5Gu6Bu5n,
	FormatRGBu10Au2, FormatRGBu10Au2n, FormatRGf11Bf10, FormatRGBf21,
	FormatBC1RGBu8n, FormatBC1RGBu8ns, FormatBC1RGBAu8n, FormatBC1RGBAu8ns,
	FormatBC2RGBAu8n, FormatBC2RGBAu8ns, FormatBC3RGBAu8n, FormatBC3RGBAu8ns,
	FormatBC4Ri8n, FormatBC4Ri8n, FormatBC5RGi8n, FormatBC5RGi8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatBC7RGBAu8n, FormatBC7RGBAu8ns,
	FormatEACRi8n, FormatEACRi8n, FormatEACRGi8n, FormatEACRGi8n,
	FormatETC2RGBu8n, FormatETC2RGBu8ns, FormatETC2RGBAu8n, FormatETC2RGBAu8ns,
	FormatETC2RGBu8Au1n, FormatETC2RGBu8Au1ns, FormatASTC44RGBAu, FormatASTC44RGBAu8ns,
	FormatASTC54RGBAu, FormatASTC54RGBAu8ns, FormatASTC55RGBAu, FormatASTC55RGBAu8ns,
	FormatASTC65RGBAu, FormatASTC65RGBAu8ns, FormatASTC66RGBAu, FormatASTC66RGBAu8ns,
	FormatASTC85RGBAu, FormatASTC85RGBAu8ns, FormatASTC86RGBAu, FormatASTC86RGBAu8ns,
	FormatASTC88RGBAu, FormatASTC88RGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// 8-bit counterpart. 16- and 32-bit integer formats narrow to 8 bits, keeping kind and
// normalization: FormatRGBu16n goes to FormatRGBu8n and FormatRu32 to FormatRu8. Floats stay as
// they are. Packed and most block formats go to an 8-bit plain form, for example FormatRu5Gu6Bu5n
// to FormatRGBu8n.
const Format to_8bit_format[] = {
	FormatUnknown, FormatRi8, FormatRu8, FormatRi8n,
	FormatRu8n, FormatRGi8, FormatRGu8, FormatRGi8n,
	FormatRGu8n, FormatRGBi8, FormatRGBu8, FormatRGBi8n,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAi8, FormatRGBAu8,
	FormatRGBAi8n, FormatRGBAu8n, FormatRGBAu8ns, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRi8, FormatRu8, FormatRi8n,
	FormatRu8n, FormatRf16, FormatRGi8, FormatRGu8,
	FormatRGi8n, FormatRGu8n, FormatRGf16, FormatRGBi8,
	FormatRGBu8, FormatRGBi8n, FormatRGBu8n, FormatRGBf16,
	FormatRGBAi8, FormatRGBAu8, FormatRGBAi8n, FormatRGBAu8n,
	FormatRGBAf16, FormatRi8, FormatRu8, FormatRf32,
	FormatRGi8, FormatRGu8, FormatRGf32, FormatRGBi8,
	FormatRGBu8, FormatRGBf32, FormatRGBAi8, FormatRGBAu8,
	FormatRGBAf32, FormatRGBAu8n, FormatRGBAu8n, FormatRGBu8n,
	FormatRGBAu8, FormatRGBAu8n, FormatRGf11Bf10, FormatRGBf21,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRi8n, FormatRu8n, FormatRGi8n, FormatRGu8n,
	FormatBC6RGBf16s, FormatBC6RGBf16u, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRi8n, FormatRu8n, FormatRGi8n, FormatRGu8n,
	FormatRGBu8n, FormatRGBu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatRGBAu8n, FormatRGBAu8ns,
	FormatRGBAu8n, FormatRGBAu8ns, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// 16-bit counterpart. 8- and 32-bit integer formats become 16-bit, and 32-bit floats become 16-bit
// floats. The enum has no 16-bit sRGB formats, so sRGB formats drop sRGB: FormatRGBAu8ns gives
// FormatRGBAu16n. The BGRA formats map to themselves.
const Format to_16bit_format[] = {
	FormatUnknown, FormatRi16, FormatRu16, FormatRi16n,
	FormatRu16n, FormatRGi16, FormatRGu16, FormatRGi16n,
	FormatRGu16n, FormatRGBi16, FormatRGBu16, FormatRGBi16n,
	FormatRGBu16n, FormatRGBu16n, FormatRGBAi16, FormatRGBAu16,
	FormatRGBAi16n, FormatRGBAu16n, FormatRGBAu16n, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRi16, FormatRu16, FormatRi16n,
	FormatRu16n, FormatRf16, FormatRGi16, FormatRGu16,
	FormatRGi16n, FormatRGu16n, FormatRGf16, FormatRGBi16,
	FormatRGBu16, FormatRGBi16n, FormatRGBu16n, FormatRGBf16,
	FormatRGBAi16, FormatRGBAu16, FormatRGBAi16n, FormatRGBAu16n,
	FormatRGBAf16, FormatRi16, FormatRu16, FormatRf16,
	FormatRGi16, FormatRGu16, FormatRGf16, FormatRGBi16,
	FormatRGBu16, FormatRGBf16, FormatRGBAi16, FormatRGBAu16,
	FormatRGBAf16, FormatRGBAu16n, FormatRGBAu16n, FormatRGBu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatRGBf16, FormatRGBf16,
	FormatRGBu16n, FormatRGBu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRi16n, FormatRu16n, FormatRGi16n, FormatRGu16n,
	FormatRGBf16, FormatRGBf16, FormatRGBAu16n, FormatRGBAu16n,
	FormatRi16n, FormatRu16n, FormatRGi16n, FormatRGu16n,
	FormatRGBu16n, FormatRGBu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n, FormatRGBAu16n,
	FormatRGBAu16n, FormatRGBAu16n, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// 32-bit counterpart. With no 32-bit normalized formats, normalization is dropped: FormatRi8n and
// FormatRi16n both give FormatRi32. 16-bit floats widen to 32-bit floats, and packed and block
// formats go to a 32-bit plain form, such as FormatBC6RGBf16s to FormatRGBf32. BGRA formats keep
// their own value.
const Format to_32bit_format[] = {
	FormatUnknown, FormatRi32, FormatRu32, FormatRi32,
	FormatRu32, FormatRGi32, FormatRGu32, FormatRGi32,
	FormatRGu32, FormatRGBi32, FormatRGBu32, FormatRGBi32,
	FormatRGBu32, FormatRGBu32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAi32, FormatRGBAu32, FormatRGBAu32, FormatBGRAu8n,
	FormatBGRAu8ns, FormatRi32, FormatRu32, FormatRi32,
	FormatRu32, FormatRf32, FormatRGi32, FormatRGu32,
	FormatRGi32, FormatRGu32, FormatRGf32, FormatRGBi32,
	FormatRGBu32, FormatRGBi32, FormatRGBu32, FormatRGBf32,
	FormatRGBAi32, FormatRGBAu32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAf32, FormatRi32, FormatRu32, FormatRf32,
	FormatRGi32, FormatRGu32, FormatRGf32, FormatRGBi32,
	FormatRGBu32, FormatRGBf32, FormatRGBAi32, FormatRGBAu32,
	FormatRGBAf32, FormatRGBAu32, FormatRGBAu32, FormatRGBu32,
	FormatRGBAu32, FormatRGBAu32, FormatRGBf32, FormatRGBf32,
	FormatRGBu32, FormatRGBu32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAu32, FormatRGBAu32, FormatRGBAu32, FormatRGBAu32,
	FormatRi32, FormatRu32, FormatRGi32, FormatRGu32,
	FormatRGBf32, FormatRGBf32, FormatRGBAu32, FormatRGBAu32,
	FormatRi32, FormatRu32, FormatRGi32, FormatRGu32,
	FormatRGBu32, FormatRGBu32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAu32, FormatRGBAu32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAu32, FormatRGBAu32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAu32, FormatRGBAu32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAu32, FormatRGBAu32, FormatRGBAu32, FormatRGBAu32,
	FormatRGBAu32, FormatRGBAu32, FormatDu16, FormatDu16Su8,
	FormatDu24, FormatDu24Su8, FormatDf32, FormatDf32Su8,
};

// Every table is written out in enum order with one entry per format: a short or long list fails to build.
static_assert(sizeof(format_names) / sizeof(format_names[0]) == FormatNum);
static_assert(sizeof(glsl_format_names) / sizeof(glsl_format_names[0]) == FormatNum);
static_assert(sizeof(format_types) / sizeof(format_types[0]) == FormatNum);
static_assert(sizeof(format_components) / sizeof(format_components[0]) == FormatNum);
static_assert(sizeof(format_sizes) / sizeof(format_sizes[0]) == FormatNum);
// The two block tables hold one entry per block format, so they are checked against
// NumBlockFormats instead of FormatNum.
static_assert(sizeof(block_format_widths) / sizeof(block_format_widths[0]) == NumBlockFormats);
static_assert(sizeof(block_format_heights) / sizeof(block_format_heights[0]) == NumBlockFormats);
static_assert(sizeof(format_data) / sizeof(format_data[0]) == FormatNum);
static_assert(sizeof(to_pixel_format) / sizeof(to_pixel_format[0]) == FormatNum);
static_assert(sizeof(to_norm_format) / sizeof(to_norm_format[0]) == FormatNum);
static_assert(sizeof(to_srgb_format) / sizeof(to_srgb_format[0]) == FormatNum);
static_assert(sizeof(to_signed_format) / sizeof(to_signed_format[0]) == FormatNum);
static_assert(sizeof(to_unsigned_format) / sizeof(to_unsigned_format[0]) == FormatNum);
static_assert(sizeof(to_float_format) / sizeof(to_float_format[0]) == FormatNum);
static_assert(sizeof(to_8bit_format) / sizeof(to_8bit_format[0]) == FormatNum);
static_assert(sizeof(to_16bit_format) / sizeof(to_16bit_format[0]) == FormatNum);
static_assert(sizeof(to_32bit_format) / sizeof(to_32bit_format[0]) == FormatNum);

const char *getFormatName(Format format) {
	// Every entry is a string, so this never returns null; FormatUnknown yields "Unknown".
	return format_names[format];
}

const char *getGLSLFormatName(Format format) {
	const char *name = glsl_format_names[format];
	// Null entries come back as "unknown", so callers always get a string; FormatRGBu8n, for one,
	// has no GLSL layout and gives "unknown".
	return (name != nullptr) ? name : "unknown";
}

// ASCII-only: names are ASCII and the look-up must not depend on the C locale
static char lower_char(char c) {
	// Only 'A' to 'Z' are shifted by the distance between the cases; digits, underscores and bytes
	// above 127 pass through unchanged.
	return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

// Case-insensitive equality of two NUL-terminated strings; neither pointer may be null, which both
// callers ensure before calling.
static bool equal_nocase(const char *a, const char *b) {
	// Walks both strings together, stops at the first terminator in either, and returns false at
	// the first pair that differs after lowering.
	for(; *a != 0 && *b != 0; a++, b++) {
		if(lower_char(*a) != lower_char(*b)) return false;
	}
	// Equal only if both strings ended at the same step. "Ri8" against "Ri8n" matches three
	// characters, then meets 0 against 'n' and returns false, so a prefix never counts as a match.
	return *a == *b;
}

Format findFormatName(const char *name) {
	// name[1] is read only after name[0] is known not to be the terminator. A one-letter name
	// returns FormatUnknown here.
	if(name == nullptr || name[0] == 0 || name[1] == 0) return FormatUnknown;
	char c0 = lower_char(name[0]);
	char c1 = lower_char(name[1]);
	uint32_t begin = 0, end = 0;
	// The first one or two letters pick a slice of format_names to scan. "bc" is tested before the
	// lone 'b' test below. So "BC1RGBu8n" scans the block range, while "BGRAu8n" falls through to
	// the range from FormatRi8 to FormatRGBAf32, which holds the BGRA formats. An 'e' covers both
	// EAC and ETC2 names, and any other first letter, like the 'u' of "Unknown", returns
	// FormatUnknown at once.
	if(c0 == 'b' && c1 == 'c') { begin = FormatBC1RGBu8n; end = FormatBC7RGBAu8ns; }
	else if(c0 == 'a' && c1 == 's') { begin = FormatASTC44RGBAu; end = FormatASTC88RGBAu8ns; }
	else if(c0 == 'd') { begin = FormatDu16; end = FormatDf32Su8; }
	else if(c0 == 'e') { begin = FormatEACRi8n; end = FormatETC2RGBu8Au1ns; }
	else if(c0 == 'r' || c0 == 'b') { begin = FormatRi8; end = FormatRGBAf32; }
	else return FormatUnknown;
	// end is inclusive, so the last format of each range is compared too.
	for(uint32_t i = begin; i <= end; i++) {
		// The first matching index wins; "rgbau8N" finds FormatRGBAu8n.
		if(equal_nocase(name, format_names[i])) return (Format)i;
	}
	return FormatUnknown;
}

Format findGLSLFormatName(const char *name) {
	// A null name gives FormatUnknown before any comparison, since equal_nocase dereferences both
	// pointers.
	if(name == nullptr) return FormatUnknown;
	// Only indices up to FormatRGf11Bf10 are scanned, because every later entry is null. Index 0
	// is null too and is skipped by the test below.
	for(uint32_t i = 0; i <= FormatRGf11Bf10; i++) {
		// Null entries are skipped before comparing. For the shared "rgba8", FormatRGBAu8n comes
		// first and is returned, so this name never yields FormatRGBAu8ns.
		if(glsl_format_names[i] != nullptr && equal_nocase(name, glsl_format_names[i])) return (Format)i;
	}
	return FormatUnknown;
}

// Builds the result from the kind and width bits of format_types[format] rather than from the
// source format itself. It starts from the unsigned 8-bit plain format with the wanted count and
// passes it through the to_*_format tables those bits select.
Format toFormatComponents(Format format, uint32_t components) {
	// bases[n - 1] has n components, so the count indexes it directly once the range check below
	// has passed.
	static const Format bases[4] = { FormatRu8, FormatRGu8, FormatRGBu8, FormatRGBAu8 };
	// A count of 0 or above 4 returns FormatUnknown before bases is indexed. Without this, 0 would
	// wrap components - 1 to a huge unsigned index.
	if(components < 1 || components > 4) return FormatUnknown;
	Format ret = bases[components - 1];
	uint32_t flags = format_types[format];
	// Float runs before the width steps because to_float_format sends every 8-bit format to its
	// 32-bit float form, which the 16-bit step then narrows. FormatRGBAf16 carries FormatTypeFloat
	// and FormatType16Bit, so with 2 components FormatRGu8 becomes FormatRGf32, then FormatRGf16.
	// Width first would give FormatRGu16, which to_float_format turns into FormatRGf32, losing the
	// 16-bit width.
	if(flags & FormatTypeFloat) ret = to_float_format[ret];
	if(flags & FormatType16Bit) ret = to_16bit_format[ret];
	if(flags & FormatType32Bit) ret = to_32bit_format[ret];
	// Norm, sRGB and sign act on the final width. For an 8-bit signed normalized source with 2
	// components, FormatRGu8 goes to FormatRGu8n by norm, then to FormatRGi8n by sign. A 32-bit
	// integer result passes through unchanged, as no 32-bit normalized format exists.
	if(flags & FormatTypeNorm) ret = to_norm_format[ret];
	// For 1 or 2 components the sRGB table maps every candidate result to itself, so this bit only
	// matters for 3 or 4.
	if(flags & FormatTypeSRGB) ret = to_srgb_format[ret];
	if(flags & FormatTypeSigned) ret = to_signed_format[ret];
	// The bases are unsigned and none of the earlier tables yields a signed format from them. So
	// this step maps its input to itself unless the signed step above ran.
	if(flags & FormatTypeUnsigned) ret = to_unsigned_format[ret];
	// For FormatUnknown, whose type word is 0, no step runs and the unsigned 8-bit base comes
	// back, FormatRGBAu8 for 4 components.
	return ret;
}

} // namespace Velk
