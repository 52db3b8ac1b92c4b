// JPEG reading and writing through libjpeg with managers on the engine's streams, recovering from its errors with setjmp.
#include "imagestream/ImageStreamJPEG.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

// Connects libjpeg to the engine's streams and images. Reading and writing each set libjpeg's
// error manager to log its messages and longjmp back to a setjmp in read or save, where the codec
// is destroyed and false returned. The source manager fills a fixed buffer from the Stream and
// ends a cut file with a made-up end marker; the destination manager drains its buffer into the
// Stream. read parses and checks the header and the memory decoding would need, then stops for
// info or decodes rows straight into the image; save compresses single-layer 8-bit 2D images row
// by row.
static constexpr size_t BufferSize = 8192;

// libjpeg's error manager followed by the place error_exit jumps back to.
struct JPEGError {
	// pub comes first so the jpeg_error_mgr pointer libjpeg hands back can be cast to JPEGError to
	// reach jump.
	jpeg_error_mgr pub;
	jmp_buf jump;
};

struct JPEGSource {
	// pub comes first so info->src can be cast back to JPEGSource in the callbacks.
	jpeg_source_mgr pub;
	JOCTET buffer[BufferSize];
	Stream *stream;
	// Bytes handed to libjpeg so far; zero at the end of the stream tells an empty stream from a
	// cut one.
	uint64_t count;
};

struct JPEGDestination {
	// pub comes first so info->dest can be cast back to JPEGDestination.
	jpeg_destination_mgr pub;
	JOCTET buffer[BufferSize];
	Stream *stream;
};

ImageStreamJPEG::ImageStreamJPEG() : ImageStream(FlagLoad | FlagSave, { "jpg", "jpeg" }, { 0xe0ffd8ffu, 0xe1ffd8ffu, 0xe2ffd8ffu }) {
}

void ImageStreamJPEG::error_exit(j_common_ptr info) {
	(*info->err->output_message)(info);
	// libjpeg requires error_exit not to return; after logging, the jump lands in the setjmp of
	// read or save with the value 1.
	longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}

void ImageStreamJPEG::output_message(j_common_ptr info) {
	char buffer[JMSG_LENGTH_MAX];
	(*info->err->format_message)(info, buffer);
	// Replaces libjpeg's default printing to stderr, and is also reached for warnings such as the
	// early end of a cut file.
	Log::printf(Log::Error, "ImageStreamJPEG::output_message(): %s\n", buffer);
}

void ImageStreamJPEG::init_source(j_decompress_ptr info) {
}

boolean ImageStreamJPEG::fill_input_buffer(j_decompress_ptr info) {
	JPEGSource *src = reinterpret_cast<JPEGSource*>(info->src);
	size_t size = src->stream->read(src->buffer, BufferSize);
	if(size == 0) {
		// A stream that ends before giving any byte is fatal and leaves through error_exit.
		if(src->count == 0) ERREXIT(info, JERR_INPUT_EMPTY);
		// a cut file ends as if its end-of-image marker had come
		WARNMS(info, JWRN_JPEG_EOF);
		src->buffer[0] = (JOCTET)0xff;
		src->buffer[1] = (JOCTET)JPEG_EOI;
		size = 2;
	}
	src->pub.next_input_byte = src->buffer;
	src->pub.bytes_in_buffer = size;
	// count only needs to tell empty from cut, so the two made-up bytes are counted too.
	src->count += size;
	return TRUE;
}

void ImageStreamJPEG::skip_input_data(j_decompress_ptr info, long count) {
	if(count <= 0) return;
	jpeg_source_mgr *src = info->src;
	// Whole buffers are dropped and refilled until the rest fits: skipping 10000 with 8192
	// buffered refills once and then moves 1808 into the new buffer. fill_input_buffer always
	// gives data, at worst the two-byte end marker, so the loop ends.
	while(count > (long)src->bytes_in_buffer) {
		count -= (long)src->bytes_in_buffer;
		(*src->fill_input_buffer)(info);
	}
	src->next_input_byte += count;
	src->bytes_in_buffer -= count;
}

void ImageStreamJPEG::term_source(j_decompress_ptr info) {
}

void ImageStreamJPEG::jpeg_stream_src(j_decompress_ptr info, Stream &stream) {
	// Allocated in libjpeg's image pool, so it is freed with the decompressor and has no matching
	// free here. bytes_in_buffer of 0 makes libjpeg call fill_input_buffer for the first bytes.
	JPEGSource *src = static_cast<JPEGSource*>((*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(JPEGSource)));
	src->pub.init_source = init_source;
	src->pub.fill_input_buffer = fill_input_buffer;
	src->pub.skip_input_data = skip_input_data;
	src->pub.resync_to_restart = jpeg_resync_to_restart;
	src->pub.term_source = term_source;
	src->pub.next_input_byte = nullptr;
	src->pub.bytes_in_buffer = 0;
	src->stream = &stream;
	src->count = 0;
	info->src = &src->pub;
}

void ImageStreamJPEG::init_destination(j_compress_ptr info) {
	JPEGDestination *dest = reinterpret_cast<JPEGDestination*>(info->dest);
	dest->pub.next_output_byte = dest->buffer;
	dest->pub.free_in_buffer = BufferSize;
}

boolean ImageStreamJPEG::empty_output_buffer(j_compress_ptr info) {
	JPEGDestination *dest = reinterpret_cast<JPEGDestination*>(info->dest);
	// libjpeg calls this only when the buffer is full, so all BufferSize bytes are written
	// whatever free_in_buffer says; a short write leaves through error_exit.
	if(dest->stream->write(dest->buffer, BufferSize) != BufferSize) ERREXIT(info, JERR_FILE_WRITE);
	dest->pub.next_output_byte = dest->buffer;
	dest->pub.free_in_buffer = BufferSize;
	return TRUE;
}

void ImageStreamJPEG::term_destination(j_compress_ptr info) {
	JPEGDestination *dest = reinterpret_cast<JPEGDestination*>(info->dest);
	// The part filled since the last drain, written when jpeg_finish_compress ends the stream.
	size_t size = BufferSize - dest->pub.free_in_buffer;
	if(size > 0 && dest->stream->write(dest->buffer, size) != size) ERREXIT(info, JERR_FILE_WRITE);
	dest->stream->flush();
}

void ImageStreamJPEG::jpeg_stream_dest(j_compress_ptr info, Stream &stream) {
	JPEGDestination *dest = static_cast<JPEGDestination*>((*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE, sizeof(JPEGDestination)));
	dest->pub.init_destination = init_destination;
	dest->pub.empty_output_buffer = empty_output_buffer;
	dest->pub.term_destination = term_destination;
	dest->stream = &stream;
	info->dest = &dest->pub;
}

bool ImageStreamJPEG::read_meta_info(Stream &stream, String &info) {
	return true;
}

bool ImageStreamJPEG::check_header(j_decompress_ptr info) {
	int components = info->output_components;
	// create indexes its four formats with components - 1, so any count outside 1 to 4 has to stop
	// here.
	if(components <= 0 || components > 4) {
		Log::printf(Log::Error, "ImageStreamJPEG::create(): unsupported components %d\n", components);
		return false;
	}
	if(info->output_width == 0 || info->output_height == 0) {
		Log::printf(Log::Error, "ImageStreamJPEG::create(): invalid image size %ux%u\n", (uint32_t)info->output_width, (uint32_t)info->output_height);
		return false;
	}
	return true;
}

bool ImageStreamJPEG::create(j_decompress_ptr info, Image &image, Image::Flags flags) {
	static const Format formats[] = { FormatRu8n, FormatRGu8n, FormatRGBu8n, FormatRGBAu8n };
	Size size((uint32_t)info->output_width, (uint32_t)info->output_height, 1);
	// One component gives a single 8-bit channel, three give RGB, four RGBA; check_header has
	// already bounded the index.
	return createImage(image, Image::Type2D, formats[info->output_components - 1], size, 1, false, flags, "ImageStreamJPEG::create()");
}

bool ImageStreamJPEG::check_size(j_decompress_ptr info, Stream &stream) {
	// Huffman codes take at least one bit for every block, in the first scan of a progressive file as in a
	// sequential one; arithmetic coding has no such floor and is bounded by the load limit alone
	uint64_t blocks = 0;
	for(int c = 0; c < info->num_components; c++) {
		const jpeg_component_info &component = info->comp_info[c];
		blocks += (uint64_t)component.width_in_blocks * component.height_in_blocks;
	}
	// Example: a 1024x1024 grayscale file has 128x128 = 16384 blocks, so at least 2048 bytes of
	// Huffman data must remain.
	uint64_t least = info->arith_code ? 0 : blocks / 8;
	uint64_t remaining = getRemaining(stream);
	// Bytes libjpeg already buffered count too; a remaining count of all ones is left alone so the
	// sum can't wrap and the test passes.
	if(remaining != ~(uint64_t)0) remaining += info->src->bytes_in_buffer;
	if(least > remaining) {
		Log::printf(Log::Error, "ImageStreamJPEG::create(): can't read %ux%u image from %llu bytes\n", (uint32_t)info->image_width, (uint32_t)info->image_height, (unsigned long long)remaining);
		return false;
	}
	// libjpeg holds the coefficients of the whole frame when its scans come one after another (a progressive file,
	// or components in scans of their own), and a few rows of blocks of every component besides
	int v_max = 1;
	for(int c = 0; c < info->num_components; c++) v_max = (info->comp_info[c].v_samp_factor > v_max) ? info->comp_info[c].v_samp_factor : v_max;
	uint64_t coefficients = 0, rows = 0;
	for(int c = 0; c < info->num_components; c++) {
		const jpeg_component_info &component = info->comp_info[c];
		uint64_t h = component.h_samp_factor, v = component.v_samp_factor;
		// Block columns are rounded up to a whole multiple of the sampling factor: 13 columns with
		// a factor of 2 become 14.
		uint64_t columns = (component.width_in_blocks + h - 1) / h * h;
		// Whole-frame coefficients, sizeof(JBLOCK) per block, counted only for progressive files
		// or when a scan holds fewer than all components.
		if(info->progressive_mode || info->comps_in_scan < info->num_components) coefficients += columns * ((component.height_in_blocks + v - 1) / v * v) * sizeof(JBLOCK);
		// A band of 6 block rows of 8x8 samples for each unit of the largest vertical factor,
		// counted for every component in every mode.
		rows += columns * DCTSIZE * DCTSIZE * v_max * 6;
	}
	uint64_t image = (uint64_t)info->output_width * info->output_height * info->output_components;
	// The output pixels and the estimated libjpeg memory are weighed together by checkDecoder
	// before the decoder allocates anything.
	if(!checkDecoder(image, coefficients + rows, "ImageStreamJPEG::create()")) return false;
	// and libjpeg refuses its arrays past what the image leaves of the limit
	uint64_t limit = getDecoderLimit(image);
	// max_memory_to_use is a long, so the limit is clamped to LONG_MAX before the cast.
	info->mem->max_memory_to_use = (long)((limit < (uint64_t)LONG_MAX) ? limit : (uint64_t)LONG_MAX);
	return true;
}

bool ImageStreamJPEG::read(Stream &stream, Image &image, Image::Flags flags, bool pixels) {
	const char *operation = pixels ? "load" : "info";
	jpeg_decompress_struct info;
	JPEGError error;
	info.err = jpeg_std_error(&error.pub);
	error.pub.error_exit = error_exit;
	error.pub.output_message = output_message;
	// no object with a destructor may live between here and the libjpeg calls: an error leaves by longjmp
	if(setjmp(error.jump)) {
		// Reached by error_exit's jump from any libjpeg call below; clearing undoes an image
		// already created before the failure.
		Log::printf(Log::Error, "ImageStreamJPEG::%s(): can't %s image\n", operation, operation);
		jpeg_destroy_decompress(&info);
		image.clear();
		return false;
	}
	jpeg_create_decompress(&info);
	jpeg_stream_src(&info, stream);
	// TRUE makes a stream holding only tables and no image an error, which error_exit turns into
	// the jump above.
	jpeg_read_header(&info, TRUE);
	// the output size and components come from the header; starting the decompressor would allocate for the pixels
	jpeg_calc_output_dimensions(&info);
	// what the header already refuses is refused before the decompressor allocates for it
	if(!check_header(&info)) {
		Log::printf(Log::Error, "ImageStreamJPEG::%s(): can't create image\n", operation);
		jpeg_destroy_decompress(&info);
		return false;
	}
	// Only load checks the stream length and memory; info needs nothing past the header.
	if(pixels && !check_size(&info, stream)) {
		Log::printf(Log::Error, "ImageStreamJPEG::load(): can't create image\n");
		jpeg_destroy_decompress(&info);
		return false;
	}
	// jpeg_start_decompress allocates libjpeg's buffers under the max_memory_to_use just set, and
	// only afterwards does create take the pixel memory.
	if(pixels) jpeg_start_decompress(&info);
	if(!create(&info, image, flags | (pixels ? Image::FlagNoClear : Image::FlagInfo))) {
		Log::printf(Log::Error, "ImageStreamJPEG::%s(): can't create image\n", operation);
		jpeg_destroy_decompress(&info);
		return false;
	}
	// No meta information is read from JPEG files, so any earlier one is replaced by the null
	// string.
	image.setMetaInfo(String::null);
	if(!pixels) {
		jpeg_destroy_decompress(&info);
		return true;
	}
	uint8_t *data = image.getData();
	size_t stride = image.getStride(0, 1);
	// One row per call, decoded straight into the image at the level-0 stride times the row
	// number; output_scanline advances with each row.
	while(info.output_scanline < info.output_height) {
		JSAMPROW row = data + stride * info.output_scanline;
		jpeg_read_scanlines(&info, &row, 1);
	}
	jpeg_finish_decompress(&info);
	jpeg_destroy_decompress(&info);
	return true;
}

bool ImageStreamJPEG::info(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	return read(stream, image, flags, false);
}

bool ImageStreamJPEG::load(Stream &stream, Image &image, Image::Flags flags, uint32_t mipmap, Async *async) {
	return read(stream, image, flags, true);
}

// Signed and normalized 8-bit formats share a layout; two and four channels go out as JCS_UNKNOWN,
// which libjpeg stores without colour conversion.
bool ImageStreamJPEG::get_layout(Format format, int &components, int &space) {
	switch(format) {
		case FormatRu8: case FormatRu8n: components = 1; space = JCS_GRAYSCALE; return true;
		case FormatRGu8: case FormatRGu8n: components = 2; space = JCS_UNKNOWN; return true;
		case FormatRGBu8: case FormatRGBu8n: components = 3; space = JCS_RGB; return true;
		case FormatRGBAu8: case FormatRGBAu8n: components = 4; space = JCS_UNKNOWN; return true;
		default: return false;
	}
}

bool ImageStreamJPEG::checkSave(const Image &image) const {
	if(image.getType() != Image::Type2D) {
		Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s image\n", image.getTypeName());
		return false;
	}
	// A JPEG holds one picture, so arrays of two or more layers are refused.
	if(image.getLayers() >= 2) {
		Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s array image\n", image.getTypeName());
		return false;
	}
	int components = 0, space = 0;
	if(!get_layout(image.getFormat(), components, space)) {
		Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s image\n", getFormatName(image.getFormat()));
		return false;
	}
	// a header without pixels has nothing to write
	if(!image.hasData()) {
		Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save %s image without data\n", image.getTypeName());
		return false;
	}
	return true;
}

bool ImageStreamJPEG::save(Stream &stream, const Image &image, Image::Flags flags, uint32_t quality) {
	if(!checkSave(image)) return false;
	int components = 0, space = 0;
	// checkSave has already accepted the format, so get_layout's result needs no second check.
	get_layout(image.getFormat(), components, space);
	jpeg_compress_struct info;
	JPEGError error;
	info.err = jpeg_std_error(&error.pub);
	error.pub.error_exit = error_exit;
	error.pub.output_message = output_message;
	// no object with a destructor may live between here and the libjpeg calls: an error leaves by longjmp
	if(setjmp(error.jump)) {
		Log::printf(Log::Error, "ImageStreamJPEG::save(): can't save image\n");
		jpeg_destroy_compress(&info);
		return false;
	}
	jpeg_create_compress(&info);
	jpeg_stream_dest(&info, stream);
	info.image_width = image.getWidth();
	info.image_height = image.getHeight();
	info.input_components = components;
	info.in_color_space = (J_COLOR_SPACE)space;
	jpeg_set_defaults(&info);
	// TRUE keeps the quantization tables within baseline limits; libjpeg clamps the quality into
	// its own 1 to 100 range.
	jpeg_set_quality(&info, (int)quality, TRUE);
	jpeg_start_compress(&info, TRUE);
	const uint8_t *data = image.getData();
	size_t stride = image.getStride(0, 1);
	while(info.next_scanline < info.image_height) {
		// JSAMPROW is not const, so the pointer is cast; compression only reads the rows.
		JSAMPROW row = const_cast<uint8_t*>(data + stride * info.next_scanline);
		jpeg_write_scanlines(&info, &row, 1);
	}
	jpeg_finish_compress(&info);
	jpeg_destroy_compress(&info);
	return true;
}

} // namespace Velk
