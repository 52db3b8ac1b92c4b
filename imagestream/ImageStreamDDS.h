// DirectDraw Surface files: legacy pixel formats and FourCC codes, DX10 headers, arrays, cube maps, volumes and mip chains.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamDDS : public ImageStream {
public:
	// the 124-byte header after the magic
	struct Header {
		uint32_t size = 0;
		uint32_t flags = 0;
		uint32_t height = 0;
		uint32_t width = 0;
		uint32_t pitch = 0;
		uint32_t depth = 0;
		uint32_t mipmaps = 0;
		uint32_t reserved[11] = {};
		uint32_t pf_size = 0;
		uint32_t pf_flags = 0;
		uint32_t fourcc = 0;
		uint32_t bits = 0;
		uint32_t red_mask = 0;
		uint32_t green_mask = 0;
		uint32_t blue_mask = 0;
		uint32_t alpha_mask = 0;
		uint32_t caps = 0;
		uint32_t caps2 = 0;
		uint32_t caps3 = 0;
		uint32_t caps4 = 0;
		uint32_t reserved2 = 0;
	};

	// the extension that follows a "DX10" FourCC
	struct Header10 {
		uint32_t format = 0;
		uint32_t dimension = 0;
		uint32_t misc_flags = 0;
		uint32_t array_size = 0;
		uint32_t misc_flags2 = 0;
	};

	ImageStreamDDS();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Header10 &header10, Image &image, Image::Flags flags);

	// the byte a one-byte channel mask selects, or -1
	static int32_t get_component(uint32_t mask);

	// the DXGI code of a format (0 for none), and the format a code reads as (Unknown for none)
	static uint32_t get_dxgi_format(Format format);
	static Format find_dxgi_format(uint32_t dxgi);
};

} // namespace Velk
