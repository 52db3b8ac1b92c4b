// The pixel formats of images, files, buffers and textures, their tables and helpers.
#pragma once

#include <cstdint>

namespace Velk {

// The values are stored in files and index the tables of other modules: never renumber them.
enum Format : uint32_t {
	FormatUnknown = 0,

	// 8-bit channels
	FormatRi8,
	FormatRu8,
	FormatRi8n,
	FormatRu8n,
	FormatRGi8,
	FormatRGu8,
	FormatRGi8n,
	FormatRGu8n,
	FormatRGBi8,
	FormatRGBu8,
	FormatRGBi8n,
	FormatRGBu8n,
	FormatRGBu8ns,
	FormatRGBAi8,
	FormatRGBAu8,
	FormatRGBAi8n,
	FormatRGBAu8n,
	FormatRGBAu8ns,
	FormatBGRAu8n,
	FormatBGRAu8ns,

	// 16-bit channels
	FormatRi16,
	FormatRu16,
	FormatRi16n,
	FormatRu16n,
	FormatRf16,
	FormatRGi16,
	FormatRGu16,
	FormatRGi16n,
	FormatRGu16n,
	FormatRGf16,
	FormatRGBi16,
	FormatRGBu16,
	FormatRGBi16n,
	FormatRGBu16n,
	FormatRGBf16,
	FormatRGBAi16,
	FormatRGBAu16,
	FormatRGBAi16n,
	FormatRGBAu16n,
	FormatRGBAf16,

	// 32-bit channels
	FormatRi32,
	FormatRu32,
	FormatRf32,
	FormatRGi32,
	FormatRGu32,
	FormatRGf32,
	FormatRGBi32,
	FormatRGBu32,
	FormatRGBf32,
	FormatRGBAi32,
	FormatRGBAu32,
	FormatRGBAf32,

	// packed channels of mixed widths
	FormatRGBAu4n,
	FormatRGBu5Au1n,
	FormatRu5Gu6Bu5n,
	FormatRGBu10Au2,
	FormatRGBu10Au2n,
	FormatRGf11Bf10,
	FormatRGBf21,

	// block-compressed
	FormatBC1RGBu8n,
	FormatBC1RGBu8ns,
	FormatBC1RGBAu8n,
	FormatBC1RGBAu8ns,
	FormatBC2RGBAu8n,
	FormatBC2RGBAu8ns,
	FormatBC3RGBAu8n,
	FormatBC3RGBAu8ns,
	FormatBC4Ri8n,
	FormatBC4Ru8n,
	FormatBC5RGi8n,
	FormatBC5RGu8n,
	FormatBC6RGBf16s,
	FormatBC6RGBf16u,
	FormatBC7RGBAu8n,
	FormatBC7RGBAu8ns,
	FormatEACRi8n,
	FormatEACRu8n,
	FormatEACRGi8n,
	FormatEACRGu8n,
	FormatETC2RGBu8n,
	FormatETC2RGBu8ns,
	FormatETC2RGBAu8n,
	FormatETC2RGBAu8ns,
	FormatETC2RGBu8Au1n,
	FormatETC2RGBu8Au1ns,
	FormatASTC44RGBAu,
	FormatASTC44RGBAu8ns,
	FormatASTC54RGBAu,
	FormatASTC54RGBAu8ns,
	FormatASTC55RGBAu,
	FormatASTC55RGBAu8ns,
	FormatASTC65RGBAu,
	FormatASTC65RGBAu8ns,
	FormatASTC66RGBAu,
	FormatASTC66RGBAu8ns,
	FormatASTC85RGBAu,
	FormatASTC85RGBAu8ns,
	FormatASTC86RGBAu,
	FormatASTC86RGBAu8ns,
	FormatASTC88RGBAu,
	FormatASTC88RGBAu8ns,

	// depth and depth-stencil
	FormatDu16,
	FormatDu16Su8,
	FormatDu24,
	FormatDu24Su8,
	FormatDf32,
	FormatDf32Su8,

	FormatNum,

	// ranges of the groups
	FormatBlockBegin = FormatBC1RGBu8n,
	FormatBlockEnd = FormatASTC88RGBAu8ns,
	FormatMixedBegin = FormatRGBAu4n,
	FormatMixedEnd = FormatRGBf21,
	FormatDepthBegin = FormatDu16,
	FormatDepthEnd = FormatDf32Su8,
};

// Bits of the format_types words.
enum FormatType : uint16_t {
	FormatTypeColor = 0x0001,
	FormatTypeDepth = 0x0002,
	FormatTypeStencil = 0x0004,
	FormatTypePlain = 0x0008,
	FormatTypePacked = 0x0010,
	FormatTypeBlock = 0x0020,
	FormatTypeSigned = 0x0040,
	FormatTypeUnsigned = 0x0080,
	FormatTypeFloat = 0x0100,
	FormatTypeNorm = 0x0200,
	FormatTypeSRGB = 0x0400,
	FormatType8Bit = 0x0800,
	FormatType16Bit = 0x1000,
	FormatType24Bit = 0x2000,
	FormatType32Bit = 0x4000,

	// component classes, tested as all bits set
	FormatTypei8 = FormatType8Bit | FormatTypeSigned,
	FormatTypeu8 = FormatType8Bit | FormatTypeUnsigned,
	FormatTypei16 = FormatType16Bit | FormatTypeSigned,
	FormatTypeu16 = FormatType16Bit | FormatTypeUnsigned,
	FormatTypef16 = FormatType16Bit | FormatTypeFloat,
	FormatTypei32 = FormatType32Bit | FormatTypeSigned,
	FormatTypeu32 = FormatType32Bit | FormatTypeUnsigned,
	FormatTypef32 = FormatType32Bit | FormatTypeFloat,
};

// Tables indexed by the format value; the block tables by the value minus FormatBlockBegin.
constexpr uint32_t NumBlockFormats = FormatBlockEnd - FormatBlockBegin + 1;
extern const char *const format_names[FormatNum];
extern const char *const glsl_format_names[FormatNum];		// null where the format has no GLSL layout
extern const uint16_t format_types[FormatNum];
extern const uint8_t format_components[FormatNum];
extern const uint8_t format_sizes[FormatNum];				// bytes per pixel, or per block
extern const uint8_t block_format_widths[NumBlockFormats];
extern const uint8_t block_format_heights[NumBlockFormats];
extern const Format format_data[FormatNum];					// the format whose storage layout this one shares
extern const Format to_pixel_format[FormatNum];
extern const Format to_norm_format[FormatNum];
extern const Format to_srgb_format[FormatNum];
extern const Format to_signed_format[FormatNum];
extern const Format to_unsigned_format[FormatNum];
extern const Format to_float_format[FormatNum];
extern const Format to_8bit_format[FormatNum];
extern const Format to_16bit_format[FormatNum];
extern const Format to_32bit_format[FormatNum];

// Every function takes a value below FormatNum; the tables are indexed without a check.

// names
const char *getFormatName(Format format);
const char *getGLSLFormatName(Format format);
Format findFormatName(const char *name);
Format findGLSLFormatName(const char *name);

// sizes
inline uint32_t getFormatComponents(Format format) { return format_components[format]; }
inline bool isBlockFormat(Format format) { return format >= FormatBlockBegin && format <= FormatBlockEnd; }
inline uint32_t getFormatPixelSize(Format format) { return isBlockFormat(format) ? 0 : format_sizes[format]; }
inline uint32_t getFormatBlockSize(Format format) { return isBlockFormat(format) ? format_sizes[format] : 0; }
inline uint32_t getFormatBlockWidth(Format format) { return isBlockFormat(format) ? block_format_widths[format - FormatBlockBegin] : 0; }
inline uint32_t getFormatBlockHeight(Format format) { return isBlockFormat(format) ? block_format_heights[format - FormatBlockBegin] : 0; }

// predicates
inline bool isColorFormat(Format format) { return format >= FormatRi8 && format <= FormatBlockEnd; }
inline bool isDepthFormat(Format format) { return format >= FormatDepthBegin && format <= FormatDepthEnd; }
inline bool isStencilFormat(Format format) { return (format_types[format] & FormatTypeStencil) != 0; }
inline bool isPixelFormat(Format format) { return (format_types[format] & FormatTypePlain) != 0; }
inline bool isPlainFormat(Format format) { return (format_types[format] & (FormatTypePlain | FormatTypePacked | FormatTypeBlock)) == FormatTypePlain; }
inline bool isMixedFormat(Format format) { return format >= FormatMixedBegin && format <= FormatMixedEnd; }
inline bool isBC15Format(Format format) { return format >= FormatBC1RGBu8n && format <= FormatBC5RGu8n; }
inline bool isBC67Format(Format format) { return format >= FormatBC6RGBf16s && format <= FormatBC7RGBAu8ns; }
inline bool isETC2Format(Format format) { return format >= FormatEACRi8n && format <= FormatETC2RGBu8Au1ns; }
inline bool isASTCFormat(Format format) { return format >= FormatASTC44RGBAu && format <= FormatASTC88RGBAu8ns; }
inline bool isSignedFormat(Format format) { return (format_types[format] & FormatTypeSigned) != 0; }
inline bool isUnsignedFormat(Format format) { return (format_types[format] & FormatTypeUnsigned) != 0; }
inline bool isIntegerFormat(Format format) { return (format_types[format] & (FormatTypeSigned | FormatTypeUnsigned)) != 0; }
inline bool isFloatFormat(Format format) { return (format_types[format] & FormatTypeFloat) != 0; }
inline bool isNormFormat(Format format) { return (format_types[format] & FormatTypeNorm) != 0; }
inline bool isSRGBFormat(Format format) { return (format_types[format] & FormatTypeSRGB) != 0; }
inline bool is8BitFormat(Format format) { return (format_types[format] & FormatType8Bit) != 0; }
inline bool is16BitFormat(Format format) { return (format_types[format] & FormatType16Bit) != 0; }
inline bool is32BitFormat(Format format) { return (format_types[format] & FormatType32Bit) != 0; }
inline bool isi8Format(Format format) { return (format_types[format] & FormatTypei8) == FormatTypei8; }
inline bool isi16Format(Format format) { return (format_types[format] & FormatTypei16) == FormatTypei16; }
inline bool isi32Format(Format format) { return (format_types[format] & FormatTypei32) == FormatTypei32; }
inline bool isu8Format(Format format) { return (format_types[format] & FormatTypeu8) == FormatTypeu8; }
inline bool isu16Format(Format format) { return (format_types[format] & FormatTypeu16) == FormatTypeu16; }
inline bool isu32Format(Format format) { return (format_types[format] & FormatTypeu32) == FormatTypeu32; }
inline bool isf16Format(Format format) { return (format_types[format] & FormatTypef16) == FormatTypef16; }
inline bool isf32Format(Format format) { return (format_types[format] & FormatTypef32) == FormatTypef32; }
inline bool isSameFormats(Format format_0, Format format_1) { return format_data[format_0] == format_data[format_1]; }

// counterparts
inline Format toPixelFormat(Format format) { return to_pixel_format[format]; }
inline Format toNormFormat(Format format) { return to_norm_format[format]; }
inline Format toSRGBFormat(Format format) { return to_srgb_format[format]; }
inline Format toSignedFormat(Format format) { return to_signed_format[format]; }
inline Format toUnsignedFormat(Format format) { return to_unsigned_format[format]; }
inline Format toFloatFormat(Format format) { return to_float_format[format]; }
inline Format to8BitFormat(Format format) { return to_8bit_format[format]; }
inline Format to16BitFormat(Format format) { return to_16bit_format[format]; }
inline Format to32BitFormat(Format format) { return to_32bit_format[format]; }

// The format of the same component width and kind with the given number of components; Unknown for a count outside 1..4.
Format toFormatComponents(Format format, uint32_t components);

// One pixel between its stored form and floats, one float per component.
// step is the byte distance between components (0: adjacent). Both return the component count;
// get writes zeros for formats that are not plain, set returns 0 for them and writes nothing.
uint32_t getPixelFormatValue(Format format, float *dst, const void *src, uint32_t step = 0);
uint32_t setPixelFormatValue(Format format, void *dst, const float *src, uint32_t step = 0);

} // namespace Velk
