// JPEG files through libjpeg: baseline and progressive reading of 1 to 4 components, baseline writing of 8-bit images.
#pragma once

#include "imagestream/ImageStream.h"

struct jpeg_common_struct;
struct jpeg_decompress_struct;
struct jpeg_compress_struct;

namespace Velk {

class ImageStreamJPEG : public ImageStream {
public:
	ImageStreamJPEG();

	bool info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) override;
	bool save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) override;
	bool checkSave(const Image &image) const override;

	// error manager
	static void error_exit(jpeg_common_struct *info);
	static void output_message(jpeg_common_struct *info);
	// source manager reading from a Stream
	static void init_source(jpeg_decompress_struct *info);
	static int fill_input_buffer(jpeg_decompress_struct *info);
	static void skip_input_data(jpeg_decompress_struct *info, long count);
	static void term_source(jpeg_decompress_struct *info);
	// destination manager writing to a Stream
	static void init_destination(jpeg_compress_struct *info);
	static int empty_output_buffer(jpeg_compress_struct *info);
	static void term_destination(jpeg_compress_struct *info);

	static void jpeg_stream_src(jpeg_decompress_struct *info, Stream &stream);
	static void jpeg_stream_dest(jpeg_compress_struct *info, Stream &stream);

	// reads no meta information from JPEG files
	static bool read_meta_info(Stream &stream, String &info);

private:
	// whether the decoder's output size and components make an image, known from the header
	static bool check_header(jpeg_decompress_struct *info);
	// the image of the decoder's output size and components, once check_header took them
	static bool create(jpeg_decompress_struct *info, Image &image, Image::Flags flags);
	// whether the rest of the stream can hold the frame and the load limit the image with libjpeg's buffers, before
	// the decoder takes memory for them
	static bool check_size(jpeg_decompress_struct *info, Stream &stream);
	// the shared part of load and info
	static bool read(Stream &stream, Image &image, Image::Flags flags, bool pixels);
	// components and libjpeg colour space an image format is written with; false for the formats refused
	static bool get_layout(Format format, int &components, int &space);
};

} // namespace Velk
