// JPEG-compressed TIFF strips and tiles through libjpeg, from memory; left out where libjpeg is not linked.
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

#include "core/Log.h"
#include "imagestream/ImageStreamTIFF.h"

namespace Velk {

namespace {
struct JPEGError {
	jpeg_error_mgr manager;
	jmp_buf jump;
};
}

static void jpeg_output_message(j_common_ptr info) {
	char buffer[JMSG_LENGTH_MAX];
	(*info->err->format_message)(info, buffer);
	Log::printf(Log::Error, "ImageStreamTIFF::jpeg_output_message(): %s\n", buffer);
}

static void jpeg_error_exit(j_common_ptr info) {
	(*info->err->output_message)(info);
	longjmp(reinterpret_cast<JPEGError*>(info->err)->jump, 1);
}

static void jpeg_init_source(j_decompress_ptr info) {
}

// the whole stream is in memory from the start: nothing more will come
static boolean jpeg_fill_input_buffer(j_decompress_ptr info) {
	return FALSE;
}

static void jpeg_skip_input_data(j_decompress_ptr info, long size) {
	jpeg_source_mgr *source = info->src;
	if(size <= 0) return;
	// a segment claiming more than is left ends the data rather than leaving it
	size_t count = ((unsigned long)size < source->bytes_in_buffer) ? (size_t)size : source->bytes_in_buffer;
	source->next_input_byte += count;
	source->bytes_in_buffer -= count;
}

static void jpeg_term_source(j_decompress_ptr info) {
}

// Joins the tables and the strip into one stream: one start marker, no end markers before the scan.
static bool join_stream(Array<unsigned char> &dest, const Array<unsigned char> &src, const Array<unsigned char> &tables) {
	if(!dest.resize(0) || !dest.append(tables) || !dest.append(src)) return false;
	unsigned char *data = dest.get();
	size_t size = dest.size(), in = 0, out = 0;
	bool start = false;
	while(in < size) {
		if(data[in] != 0xff || in + 1 >= size) return false;
		uint32_t marker = data[in + 1];
		size_t length = 2;
		if(marker == 0xff) {
			// a fill byte before the marker
			in++;
			continue;
		}
		if(marker == 0xda) {
			memmove(data + out, data + in, size - in);
			out += size - in;
			break;
		}
		if(marker == 0xd8) {
			if(!start) {
				data[out++] = 0xff;
				data[out++] = 0xd8;
			}
			start = true;
			in += 2;
			continue;
		}
		if(marker == 0xd9) {
			in += 2;
			continue;
		}
		if(marker != 0x01 && (marker < 0xd0 || marker > 0xd7)) {
			if(in + 4 > size) return false;
			length = 2 + (((size_t)data[in + 2] << 8) | data[in + 3]);
			if(length < 4 || length > size - in) return false;
		}
		memmove(data + out, data + in, length);
		out += length;
		in += length;
	}
	return dest.resize((uint32_t)out);
}

bool ImageStreamTIFF::jpeg_decode(Array<unsigned char> &dest, const Array<unsigned char> &src, const Header &header) {
	Array<unsigned char> stream;
	if(!join_stream(stream, src, header.jpeg_tables)) {
		Log::printf(Log::Error, "ImageStreamTIFF::jpeg_decode(): invalid JPEG stream\n");
		return false;
	}

	// the decoder's own buffers stay within what the image and this block leave of the load limit
	uint64_t limit = getDecoderLimit(header.image_size + dest.size() + stream.size());
	const long memory = (long)((limit < (uint64_t)LONG_MAX) ? limit : (uint64_t)LONG_MAX);

	// no object with a destructor may be made between here and the libjpeg calls: an error leaves by longjmp
	JPEGError error;
	jpeg_decompress_struct info;
	info.err = jpeg_std_error(&error.manager);
	error.manager.error_exit = jpeg_error_exit;
	error.manager.output_message = jpeg_output_message;
	if(setjmp(error.jump)) {
		Log::printf(Log::Error, "ImageStreamTIFF::jpeg_decode(): can't decode data\n");
		jpeg_destroy_decompress(&info);
		return false;
	}
	jpeg_create_decompress(&info);
	info.mem->max_memory_to_use = memory;
	jpeg_source_mgr *source = static_cast<jpeg_source_mgr*>((*info.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, sizeof(jpeg_source_mgr)));
	source->next_input_byte = stream.get();
	source->bytes_in_buffer = stream.size();
	source->init_source = jpeg_init_source;
	source->fill_input_buffer = jpeg_fill_input_buffer;
	source->skip_input_data = jpeg_skip_input_data;
	source->resync_to_restart = jpeg_resync_to_restart;
	source->term_source = jpeg_term_source;
	info.src = source;

	// a stream that ends early suspends the decoder, which here means it failed
	bool ret = (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && jpeg_start_decompress(&info));
	size_t row = (size_t)info.output_width * info.output_components;
	while(ret && info.output_scanline < info.output_height) {
		size_t offset = (size_t)info.output_scanline * row;
		if(offset + row > dest.size()) {
			Log::printf(Log::Error, "ImageStreamTIFF::jpeg_decode(): %ux%u picture exceeds the data\n", info.output_width, info.output_height);
			ret = false;
			break;
		}
		JSAMPROW line = dest.get() + offset;
		if(jpeg_read_scanlines(&info, &line, 1) != 1) ret = false;
	}
	if(ret) jpeg_finish_decompress(&info);
	else Log::printf(Log::Error, "ImageStreamTIFF::jpeg_decode(): can't decode data\n");
	jpeg_destroy_decompress(&info);
	return ret;
}

} // namespace Velk
