// KTX version 1 files: GL-described texel data of arrays, cube maps, volumes and mip chains.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamKTX : public ImageStream {
public:
	// the 48 header bytes after the identifier and the endianness word
	struct Header {
		uint32_t gl_type = 0;
		uint32_t gl_type_size = 0;
		uint32_t gl_format = 0;
		uint32_t gl_internal_format = 0;
		uint32_t gl_base_internal_format = 0;
		uint32_t width = 0;
		uint32_t height = 0;
		uint32_t depth = 0;
		uint32_t array_elements = 0;
		uint32_t faces = 0;
		uint32_t mipmaps = 0;
		uint32_t key_value_bytes = 0;
	};

	ImageStreamKTX();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

	// the GL codes a format is written with (0 for none), and the format a sized internal format reads as
	static uint32_t get_gl_type(Format format);
	static uint32_t get_gl_format(Format format);
	static uint32_t get_gl_internal_format(Format format);
	static Format find_gl_internal_format(uint32_t internal_format);

private:
	static bool read_key_values(Stream &stream, const Header &header, bool &flip);
};

} // namespace Velk
