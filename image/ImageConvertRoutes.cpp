// Format conversion routes that change the channel count, undo the BGRA order or pass through a block codec.
#include "image/ImageConvert.h"

#include <cstring>

#include "image/ImageCoder.h"

namespace Velk {

namespace {

// Component classes in the order they are tested, with the plain formats of 1 to 4 channels
// and the value of an added alpha as element bits.
struct ChannelClass {
	// Every bit of type must be set in the format's type for the class to match.
	uint16_t type;
	uint32_t size;
	// Indexed by channel count minus one.
	Format formats[4];
	// Signed integer classes add an alpha of 0.
	uint32_t alpha;
};

const ChannelClass channel_classes[] = {
	{ FormatTypei8, 1, { FormatRi8, FormatRGi8, FormatRGBi8, FormatRGBAi8 }, 0 },
	{ FormatTypeu8, 1, { FormatRu8, FormatRGu8, FormatRGBu8, FormatRGBAu8 }, 0xffu },
	{ FormatTypei16, 2, { FormatRi16, FormatRGi16, FormatRGBi16, FormatRGBAi16 }, 0 },
	{ FormatTypeu16, 2, { FormatRu16, FormatRGu16, FormatRGBu16, FormatRGBAu16 }, 0xffffu },
	{ FormatTypef16, 2, { FormatRf16, FormatRGf16, FormatRGBf16, FormatRGBAf16 }, 0x3c00u },
	{ FormatTypei32, 4, { FormatRi32, FormatRGi32, FormatRGBi32, FormatRGBAi32 }, 0 },
	{ FormatTypeu32, 4, { FormatRu32, FormatRGu32, FormatRGBu32, FormatRGBAu32 }, 0xffffffffu },
	{ FormatTypef32, 4, { FormatRf32, FormatRGf32, FormatRGBf32, FormatRGBAf32 }, 0x3f800000u },
};

// The first matching class wins, so table order decides for formats whose type matches several.
const ChannelClass *find_class(Format format) {
	for(const ChannelClass &c : channel_classes) {
		if((format_types[format] & c.type) == c.type) return &c;
	}
	return nullptr;
}

// The intermediate of count channels: the class's plain format, made norm and sRGB as the source is.
Format channel_format(const ChannelClass &c, Format src, uint32_t count) {
	// count must be 1 to 4, which convert_channels checks before calling.
	Format ret = c.formats[count - 1];
	if(isNormFormat(src)) ret = to_norm_format[ret];
	if(isSRGBFormat(src)) ret = to_srgb_format[ret];
	return ret;
}

// Copies every pixel's elements bit for bit into a new image of format: missing colour channels
// become 0, a missing alpha the class's value.
template <class T> Image to_channels_format(Format format, const Image &source, T alpha) {
	Image ret;
	if(!ret.create(source.getType(), format, source.getSize(), source.getLayers(), source.getMipmaps() > 1, Image::FlagNone)) {
		ret.clear();
		return ret;
	}
	uint32_t src_count = getFormatComponents(source.getFormat()), dst_count = getFormatComponents(format);
	uint32_t common = (src_count < dst_count) ? src_count : dst_count;
	// The pixel count comes from the destination block and its channel count.
	size_t pixels = ret.getDataSize(1) / ((size_t)dst_count * sizeof(T));
	const T *src = (const T*)source.getData();
	T *dst = (T*)ret.getData();
	// Each pixel copies its common channels bit for bit; the source advances by its own count, the
	// destination by its own.
	for(size_t i = 0; i < pixels; i++, src += src_count, dst += dst_count) {
		for(uint32_t c = 0; c < common; c++) dst[c] = src[c];
		// the rest stays zero from create
		if(dst_count == 4 && src_count < 4) dst[3] = alpha;
	}
	return ret;
}

template <class T> Image to_r_format(Format format, const Image &source, T alpha = 0) { return to_channels_format<T>(format, source, alpha); }
template <class T> Image to_rg_format(Format format, const Image &source, T alpha = 0) { return to_channels_format<T>(format, source, alpha); }
template <class T> Image to_rgb_format(Format format, const Image &source, T alpha = 0) { return to_channels_format<T>(format, source, alpha); }
template <class T> Image to_rgba_format(Format format, const Image &source, T alpha) { return to_channels_format<T>(format, source, alpha); }

// Alpha reaches the copy only for four channels; fewer channels have no alpha slot to fill.
template <class T> Image to_count_format(Format format, const Image &source, uint32_t count, T alpha) {
	switch(count) {
		case 1: return to_r_format<T>(format, source);
		case 2: return to_rg_format<T>(format, source);
		case 3: return to_rgb_format<T>(format, source);
	}
	return to_rgba_format<T>(format, source, alpha);
}

bool is_bgra(Format format) {
	return format == FormatBGRAu8n || format == FormatBGRAu8ns;
}

} // namespace

bool convert_channels(const Image &src, Format format, Image::Flags flags, Async *async, Image &ret) {
	Format src_format = src.getFormat();
	const ChannelClass *c = find_class(src_format);
	uint32_t count = getFormatComponents(format);
	ret.clear();
	// ret is cleared first, so a false return leaves it empty for toFormat's fallback.
	if(c == nullptr || count < 1 || count > 4) return false;
	// The intermediate keeps the source's element type, norm and sRGB but has the target's channel
	// count, so the toFormat call below takes a same-count route and never comes back here.
	Format intermediate = channel_format(*c, src_format, count);
	Image tmp;
	switch(c->size) {
		// The class's element size picks the copy width; alpha is cast to that width.
		case 1: tmp.copy(to_count_format<uint8_t>(intermediate, src, count, (uint8_t)c->alpha)); break;
		case 2: tmp.copy(to_count_format<uint16_t>(intermediate, src, count, (uint16_t)c->alpha)); break;
		case 4: tmp.copy(to_count_format<uint32_t>(intermediate, src, count, c->alpha)); break;
	}
	// A failed copy leaves ret empty but still returns true, so toFormat tries nothing else.
	if(tmp.hasData()) ret.copy(tmp.toFormat(format, flags, async));
	tmp.clear();
	return true;
}

Image convert_order(const Image &src, Format format, Image::Flags flags, Async *async) {
	Image ret;
	if(is_bgra(src.getFormat())) {
		Image tmp;
		if(!tmp.copy(src)) return ret;
		// Relabelled to the RGBA twin of matching norm or sRGB, then the first and third channels
		// swap to restore that order.
		tmp.setFormat((src.getFormat() == FormatBGRAu8n) ? FormatRGBAu8n : FormatRGBAu8ns);
		tmp.swap(0, 2);
		// Moved when the RGBA twin is already the target, skipping another conversion.
		if(tmp.getFormat() == format) ret.copy(static_cast<Image&&>(tmp));
		else ret.copy(tmp.toFormat(format, flags, async));
		tmp.clear();
		return ret;
	}
	// A BGRA target converts to its RGBA twin first; the swap and relabel then turn that result
	// into BGRA.
	ret.copy(src.toFormat((format == FormatBGRAu8n) ? FormatRGBAu8n : FormatRGBAu8ns, flags, async));
	if(!ret.hasData()) return ret;
	ret.swap(0, 2);
	ret.setFormat(format);
	return ret;
}

bool convert_block(const Image &src, Format format, Image::Flags flags, Async *async, Image &ret) {
	Format src_format = src.getFormat();
	// Coded means a block format with a registered coder; an unregistered block format takes none
	// of these branches.
	bool src_coded = isBlockFormat(src_format) && ImageCoder::check(src_format);
	bool dst_coded = isBlockFormat(format) && ImageCoder::check(format);
	ret.clear();
	if(src_coded && (dst_coded || isPixelFormat(format))) {
		ImageCoder *decoder = ImageCoder::get(src_format);
		ImageCoder *encoder = dst_coded ? ImageCoder::get(format) : nullptr;
		if(decoder == nullptr || (dst_coded && encoder == nullptr)) return false;
		Image tmp;
		if(dst_coded) {
			// Block to block passes through the plain image the decoder chooses, then the
			// destination coder encodes it.
			tmp.copy(decoder->decode(FormatUnknown, src, flags, async));
			ret.copy(encoder->encode(format, tmp, flags, async));
		} else {
			// Block to pixel passes the target as a hint, and toFormat finishes whatever format
			// the decoder produced.
			tmp.copy(decoder->decode(format, src, flags, async));
			ret.copy(tmp.toFormat(format, flags, async));
		}
		tmp.clear();
		return true;
	}
	// Pixel to block needs only the destination coder.
	if(isPixelFormat(src_format) && dst_coded) {
		ImageCoder *encoder = ImageCoder::get(format);
		if(encoder == nullptr) return false;
		ret.copy(encoder->encode(format, src, flags, async));
		return true;
	}
	// An Unknown destination returns the decoder's own choice of plain format.
	if(format == FormatUnknown && src_coded) {
		ImageCoder *decoder = ImageCoder::get(src_format);
		if(decoder == nullptr) return false;
		ret.copy(decoder->decode(FormatUnknown, src, flags, async));
		return true;
	}
	return false;
}

} // namespace Velk
