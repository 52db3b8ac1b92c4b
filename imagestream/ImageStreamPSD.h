// Photoshop PSD files: the merged image of greyscale, RGB, indexed and multichannel documents of 8, 16 and 32 bits.
#pragma once

#include "imagestream/ImageStream.h"

namespace Velk {

class ImageStreamPSD : public ImageStream {
public:
	// the file header after the magic
	struct Header {
		uint32_t version = 0;
		uint32_t reserved[3] = {};
		uint32_t channels = 0;
		uint32_t height = 0;
		uint32_t width = 0;
		uint32_t depth = 0;
		uint32_t mode = 0;
	};

	ImageStreamPSD();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	static bool create(Stream &stream, Header &header, Image &image, Image::Flags flags);

	// what is left of a channel's PackBits data between pieces: its undecoded bytes and the packet in progress
	struct PackBits {
		size_t left = 0;
		uint32_t pending = 0;
		bool repeat = false;
		uint8_t value = 0;
	};
	// PackBits: the next size bytes of a channel from the stream, or one row into the stream (returning the bytes
	// written, 0 on failure)
	static bool read_packbits(Stream &stream, PackBits &state, uint8_t *data, size_t size);
	static size_t write_packbits(Stream &stream, const uint8_t *data, size_t size);

private:
	// colour mode and channel count an image is written with; false for the images refused
	static bool get_layout(const Image &image, uint32_t &mode, uint32_t &channels);
	// channel c of the image into dest as big-endian samples
	static void gather_channel(const Image &image, uint32_t c, uint32_t sample, bool multichannel, uint8_t *dest);
	// the layer and mask section: empty, or one layer of the whole image that marks the extra channel as transparency
	static bool write_layers(Stream &stream, const Image &image, uint32_t mode, uint32_t channels, uint32_t sample, uint8_t *buffer);
};

} // namespace Velk
