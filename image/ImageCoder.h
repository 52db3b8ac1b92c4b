// Plug-in interface and registry of codecs for block-compressed formats.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/String.h"
#include "image/Image.h"

namespace Velk {

class ImageCoder {
public:
	using Flags = uint32_t;
	enum : uint32_t {
		FlagNone = 0,
		FlagDecode = 1 << 0,
		FlagEncode = 1 << 1,
	};

	// registers the coder for the formats; a later coder of the same format takes its place
	ImageCoder(Flags flags, Format format);
	ImageCoder(Flags flags, std::initializer_list<Format> formats);
	ImageCoder(const ImageCoder&) = delete;
	ImageCoder &operator=(const ImageCoder&) = delete;
	virtual ~ImageCoder();

	// block-compressed src into a plain image (Unknown lets the coder choose the format)
	virtual Image decode(Format format, const Image &src, Image::Flags flags = Image::FlagNone, Async *async = nullptr);
	// plain src into the block format
	virtual Image encode(Format format, const Image &src, Image::Flags flags = Image::FlagNone, Async *async = nullptr);

	Flags getFlags() const { return flags; }

	static bool check(Format format);
	static ImageCoder *get(Format format);
	// ".Name" for every registered format whose coder decodes (encodes), in format order
	static String getDecodeFormats();
	static String getEncodeFormats();

private:
	Flags flags;
};

} // namespace Velk
