// Pixel-format conversion: the choice of route, relabelling and the numeric conversions between formats of one channel count.
#include "image/ImageConvert.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/Half.h"
#include "core/Log.h"

namespace Velk {

namespace {

// Constants of one unsigned element width: unit factor, sRGB decoding slope and linear segment, float scale.
struct WidthConstants {
	// Multiplier taking a raw element of this width to the 0..1 float used by the norm, sRGB and
	// transfer paths.
	float unit;
	// Used only by srgb_decode: slope on the raw element feeds the curved segment, linear is the
	// factor below the threshold.
	float slope;
	float linear;
	// Factor back from a 0..1 float to this width, applied before saturation or wrapping.
	float scale;
};

// Bit patterns reinterpreted at compile time, so each constant is exact rather than a rounded
// decimal literal.
constexpr float bits_float(uint32_t bits) { return std::bit_cast<float>(bits); }

// Rows are indexed by width_index, so their order must match its results 0, 1 and 2.
const WidthConstants width_constants[3] = {
	{ bits_float(0x3b808081u), bits_float(0x3b739b0bu), bits_float(0x399f22b4u), bits_float(0x437f0000u) },
	{ bits_float(0x37800080u), bits_float(0x3772a862u), bits_float(0x359e8430u), bits_float(0x477fff00u) },
	{ bits_float(0x2f800000u), bits_float(0x2f72a76fu), bits_float(0x2d9e8391u), bits_float(0x4f800000u) },
};

constexpr float SRGBDecodeThreshold = bits_float(0x3d25aed5u);
constexpr float SRGBDecodeOffset = bits_float(0x3d55891au);
constexpr float SRGBDecodeExponent = bits_float(0x4019999au);
constexpr float SRGBEncodeThreshold = bits_float(0x3b4d2e1cu);
constexpr float SRGBEncodeExponent = bits_float(0x3ed55555u);
constexpr float SRGBEncodeFactor = bits_float(0x3f870a3du);
constexpr float SRGBEncodeOffset = bits_float(0xbd6147aeu);
constexpr float SRGBEncodeLinear = bits_float(0x414eb852u);
constexpr uint32_t PowerBias = 0x3f79e59du;
constexpr float PowerFloor = bits_float(0x24e69595u);
constexpr float GammaExponent = bits_float(0x400ccccdu);
constexpr float InverseGammaExponent = bits_float(0x3ee8ba2eu);

// 0 for 8-bit, 1 for 16-bit, 2 for 32-bit elements, -1 for the other widths
int32_t width_index(Format format) {
	// Widths are tested from 8 to 32 bits, so a format carrying several width bits takes the
	// smallest.
	uint16_t type = format_types[format];
	if(type & FormatType8Bit) return 0;
	if(type & FormatType16Bit) return 1;
	if(type & FormatType32Bit) return 2;
	return -1;
}

size_t element_size(Format format) {
	static const size_t sizes[3] = { 1, 2, 4 };
	int32_t index = width_index(format);
	// A zero size tells convert_numeric the format has no element kernel, and it returns with ret
	// left empty.
	return (index < 0) ? 0 : sizes[index];
}

float srgb_decode(uint32_t x, const WidthConstants &c) {
	float f = (float)x;
	// The threshold compares the normalised value, while the curve and linear segment work on the
	// raw element through the row's slope and linear factors.
	if(f * c.unit >= SRGBDecodeThreshold) return powf(f * c.slope + SRGBDecodeOffset, SRGBDecodeExponent);
	return f * c.linear;
}

float srgb_encode(float f) {
	if(f >= SRGBEncodeThreshold) return powf(f, SRGBEncodeExponent) * SRGBEncodeFactor + SRGBEncodeOffset;
	return f * SRGBEncodeLinear;
}

// x to the power e estimated on the float's bit pattern
float approx_pow(float x, float e) {
	// Clamped from below so zero and negative inputs stay on positive bit patterns whose integer
	// reading is usable.
	if(x < PowerFloor) x = PowerFloor;
	// The well-known bit-pattern estimate: a float's bits read as an integer roughly track its
	// base-2 logarithm, so scaling the biased integer by e and adding the bias back approximates x
	// to the e.
	int32_t i = (int32_t)(std::bit_cast<uint32_t>(x) - PowerBias);
	float g = (float)i * e;
	// the estimate stays far inside the int range for every finite input
	int32_t j = (g > -2147483648.0f && g < 2147483648.0f) ? (int32_t)g : 0;
	// The out-of-range fallback j = 0 returns exactly the bias pattern.
	return std::bit_cast<float>((uint32_t)j + PowerBias);
}

// Element loops: func gets the element, or the element and its channel index.
template <class S, class D, class Func> void map_elements(D *dst, const S *src, size_t count, Func func) {
	for(size_t i = 0; i < count; i++) dst[i] = func(src[i]);
}

template <class S, class D, class Func> void map_channels(D *dst, const S *src, size_t count, uint32_t components, Func func) {
	// c cycles 0 to components - 1, so the block must start on a pixel boundary; with 4 components
	// it runs 0, 1, 2, 3, 0, and alpha is always c == 3.
	for(size_t i = 0, c = 0; i < count; i++) {
		dst[i] = func(src[i], (uint32_t)c);
		if(++c == components) c = 0;
	}
}

// A float truncated toward zero and saturated to an unsigned maximum; NaN gives 0.
template <class D> D saturate(float t) {
	// For uint32_t the all-ones maximum rounds up to 2^32 as a float, so t >= max catches every
	// value whose cast would overflow.
	constexpr float max = (float)(D)~(D)0;
	// Negative inputs and NaN both fail t > 0 and give 0.
	if(!(t > 0.0f)) return 0;
	if(t >= max) return (D)~(D)0;
	return (D)t;
}

// The low 32 bits of the 64-bit truncation; NaN, infinities and magnitudes from 2^63 give 0.
uint32_t wrap32(float t) {
	if(!(t > -9223372036854775808.0f && t < 9223372036854775808.0f)) return 0;
	// Going through int64_t makes negatives wrap modulo 2^32: -1.0 gives 0xffffffff.
	return (uint32_t)(uint64_t)(int64_t)t;
}

/*
 * Conversion job: the elements of one data block into those of another
 */
struct Job {
	const uint8_t *src;
	uint8_t *dst;
	// Counted in elements, not pixels; components only drives the channel index for per-channel
	// paths.
	size_t count;
	uint32_t components;
	Format src_format;
	Format dst_format;
	Image::Flags flags;
};

// Family A: both unsigned, widths differ.
template <class S, class D> void unsigned_transfer(const Job &job) {
	const WidthConstants &cs = width_constants[width_index(job.src_format)];
	// The source row decodes and the destination scale re-encodes, so each width pair needs no
	// table of its own.
	float scale = width_constants[width_index(job.dst_format)].scale;
	bool src_srgb = isSRGBFormat(job.src_format), dst_srgb = isSRGBFormat(job.dst_format);
	map_channels((D*)job.dst, (const S*)job.src, job.count, job.components, [&](S x, uint32_t c) -> D {
		float f = (float)x * cs.unit;
		// Colour channels only: alpha stays on the linear unit scaling even when either side is
		// sRGB.
		if(src_srgb && c < 3) f = srgb_decode(x, cs);
		if(dst_srgb && c < 3) f = srgb_encode(f);
		// Truncation without the +0.5 of the float-to-unsigned paths.
		return saturate<D>(f * scale);
	});
}

template <class S, class D> void unsigned_scale(const Job &job, uint64_t mul, uint64_t div) {
	// Widened to 64 bits so the product never overflows: 255 * 257 = 65535, 65535 / 257 = 255, and
	// 0xffffffff / 16843009 = 255.
	map_elements((D*)job.dst, (const S*)job.src, job.count, [=](S x) { return (D)((uint64_t)x * mul / div); });
}

template <class S, class D> void unsigned_wrap(const Job &job) {
	// Widening keeps the value; narrowing keeps the low bits, so 0x1234 becomes 0x34.
	map_elements((D*)job.dst, (const S*)job.src, job.count, [](S x) { return (D)x; });
}

bool convert_unsigned(const Job &job) {
	// sRGB applies if either side is sRGB, but norm scaling looks only at the destination.
	bool srgb = isSRGBFormat(job.src_format) || isSRGBFormat(job.dst_format);
	bool norm = isNormFormat(job.dst_format);
	int32_t src_width = width_index(job.src_format), dst_width = width_index(job.dst_format);
	if(src_width < 0 || dst_width < 0) return false;
	// src_width * 3 + dst_width gives one case per ordered pair; equal widths (0, 4, 8) have no
	// case and return false.
	switch(src_width * 3 + dst_width) {
		case 0 * 3 + 1:
			if(srgb) unsigned_transfer<uint8_t, uint16_t>(job);
			else if(norm) unsigned_scale<uint8_t, uint16_t>(job, 257, 1);
			else unsigned_wrap<uint8_t, uint16_t>(job);
			return true;
		case 0 * 3 + 2:
			if(srgb) unsigned_transfer<uint8_t, uint32_t>(job);
			else unsigned_wrap<uint8_t, uint32_t>(job);
			return true;
		case 1 * 3 + 0:
			if(srgb) unsigned_transfer<uint16_t, uint8_t>(job);
			else if(norm) unsigned_scale<uint16_t, uint8_t>(job, 1, 257);
			else unsigned_wrap<uint16_t, uint8_t>(job);
			return true;
		case 1 * 3 + 2:
			// 16 to 32 bits always wraps, whatever the sRGB and norm flags.
			unsigned_wrap<uint16_t, uint32_t>(job);
			return true;
		case 2 * 3 + 0:
			if(srgb) unsigned_transfer<uint32_t, uint8_t>(job);
			else if(norm) unsigned_scale<uint32_t, uint8_t>(job, 1, 16843009);
			else unsigned_wrap<uint32_t, uint8_t>(job);
			return true;
		case 2 * 3 + 1:
			// 32 to 16 bits has no sRGB branch: it scales when the destination is norm and wraps
			// otherwise.
			if(norm) unsigned_scale<uint32_t, uint16_t>(job, 1, 65537);
			else unsigned_wrap<uint32_t, uint16_t>(job);
			return true;
	}
	return false;
}

// Family B: half and single floats.
bool convert_float(const Job &job) {
	bool src_half = isf16Format(job.src_format), dst_half = isf16Format(job.dst_format);
	// Only half to single and single to half have kernels; any other float pair returns false and
	// the caller clears ret.
	if(src_half && isf32Format(job.dst_format)) convert_half_to_float((float*)job.dst, (const uint16_t*)job.src, job.count);
	else if(isf32Format(job.src_format) && dst_half) convert_float_to_half((uint16_t*)job.dst, (const float*)job.src, job.count);
	else return false;
	return true;
}

// Family C: unsigned to float.
template <class S, class D> void unsigned_to_float(const Job &job) {
	const WidthConstants &c = width_constants[width_index(job.src_format)];
	auto put = [](float f) -> D {
		// A half destination stores the raw bits of the converted value.
		if constexpr(sizeof(D) == 2) return float16_t(f).bits;
		else return f;
	};
	D *dst = (D*)job.dst;
	const S *src = (const S*)job.src;
	bool norm = isNormFormat(job.src_format);
	// The sRGB curve also runs when FlagSRGB is asked and the source is norm; alpha keeps the
	// linear unit scaling.
	if(isSRGBFormat(job.src_format) || ((job.flags & Image::FlagSRGB) && norm)) {
		map_channels(dst, src, job.count, job.components, [&](S x, uint32_t i) { return put((i < 3) ? srgb_decode(x, c) : (float)x * c.unit); });
	} else if(!norm) {
		// Non-norm integers convert by value: 200 becomes 200.0.
		map_elements(dst, src, job.count, [&](S x) { return put((float)x); });
	} else if((job.flags & Image::FlagGamma) == 0) {
		// Norm integers map onto 0..1, so the width's maximum element becomes 1.0.
		map_elements(dst, src, job.count, [&](S x) { return put((float)x * c.unit); });
	} else {
		map_channels(dst, src, job.count, job.components, [&](S x, uint32_t i) {
			float f = (float)x * c.unit;
			// The gamma estimate touches colour channels only.
			return put((i < 3) ? approx_pow(f, GammaExponent) : f);
		});
	}
}

template <class S> bool unsigned_to_float(const Job &job) {
	if(isf16Format(job.dst_format)) unsigned_to_float<S, uint16_t>(job);
	else if(isf32Format(job.dst_format)) unsigned_to_float<S, float>(job);
	else return false;
	return true;
}

bool convert_unsigned_to_float(const Job &job) {
	switch(width_index(job.src_format)) {
		case 0: return unsigned_to_float<uint8_t>(job);
		case 1: return unsigned_to_float<uint16_t>(job);
		case 2: return unsigned_to_float<uint32_t>(job);
	}
	return false;
}

// Family D: float to unsigned, the road of the program's results.
template <class S> float get_float(S value) {
	// A 16-bit source element holds half bits, decoded here; 32-bit elements are already floats.
	if constexpr(sizeof(S) == 2) return float16_t(value).get();
	else return value;
}

template <class S, class D> void float_to_unsigned(const Job &job) {
	const S *src = (const S*)job.src;
	D *dst = (D*)job.dst;
	float scale = width_constants[width_index(job.dst_format)].scale, bias = 0.0f;
	// Stretch maps the data's range onto the destination: min and max start at 0, so the range
	// always includes zero. Elements 2..6 give mn 0, mx 6, scale / 6, bias 0; elements -2..2 give
	// bias 2 and scale / 4; all-zero data leaves scale unchanged.
	if(job.flags & Image::FlagStretch) {
		float mn = 0.0f, mx = 0.0f;
		for(size_t i = 0; i < job.count; i++) {
			float v = get_float(src[i]);
			if(mn > v) mn = v;
			if(mx < v) mx = v;
		}
		if(mn < mx) {
			scale = scale / (mx - mn);
			bias = -mn;
		}
	}
	auto put = [](float t) -> D {
		// 32-bit destinations wrap through wrap32, narrower ones saturate.
		if constexpr(sizeof(D) == 4) return wrap32(t);
		else return saturate<D>(t);
	};
	bool norm = isNormFormat(job.dst_format);
	if(isSRGBFormat(job.dst_format) || ((job.flags & Image::FlagSRGB) && norm)) {
		map_channels(dst, src, job.count, job.components, [&](S x, uint32_t i) {
			float v = get_float(x);
			if(i < 3) v = srgb_encode(v);
			// Adding 0.5 before truncation rounds non-negative results to nearest.
			return put((v + bias) * scale + 0.5f);
		});
	} else if(!norm) {
		// Non-norm destinations keep values unscaled: 3.6 becomes 4.
		float offset = bias + 0.5f;
		map_elements(dst, src, job.count, [&](S x) { return put(get_float(x) + offset); });
	} else if((job.flags & Image::FlagGamma) == 0) {
		map_elements(dst, src, job.count, [&](S x) { return put((get_float(x) + bias) * scale + 0.5f); });
	} else {
		map_channels(dst, src, job.count, job.components, [&](S x, uint32_t i) {
			float v = get_float(x);
			// The inverse gamma estimate touches colour channels only; alpha stays linear.
			if(i < 3) v = approx_pow(v, InverseGammaExponent);
			return put((v + bias) * scale + 0.5f);
		});
	}
}

template <class S> bool float_to_unsigned(const Job &job) {
	switch(width_index(job.dst_format)) {
		case 0: float_to_unsigned<S, uint8_t>(job); return true;
		case 1: float_to_unsigned<S, uint16_t>(job); return true;
		case 2: float_to_unsigned<S, uint32_t>(job); return true;
	}
	return false;
}

bool convert_float_to_unsigned(const Job &job) {
	// The source's float width picks the element type; the destination width is resolved inside.
	if(isf16Format(job.src_format)) return float_to_unsigned<uint16_t>(job);
	if(isf32Format(job.src_format)) return float_to_unsigned<float>(job);
	return false;
}

// Flips the top bit of every element of the data block.
template <class T, T Mask> void to_xor_format(Image &image) {
	T *data = (T*)image.getData();
	size_t count = (size_t)image.getFaces() * image.getLayers() * image.getLayerSize(1) / sizeof(T);
	// Unsigned 0x00 becomes 0x80, read as signed -128, and 0xff becomes 0x7f, so the order of
	// values is kept across the relabel.
	for(size_t i = 0; i < count; i++) data[i] ^= Mask;
}

bool relabel(const Image &src, Format format, Image &ret) {
	// Copies the data unchanged; only the format label moves.
	if(!ret.copy(src)) return false;
	ret.setFormat(format);
	return true;
}

void relabel_sign(const Image &src, Format format, Image &ret) {
	if(!relabel(src, format, ret)) return;
	Format src_format = src.getFormat();
	// Bits change only for the same width with opposite signedness; other same-size pairs keep the
	// raw data.
	if(width_index(src_format) == width_index(format) && isSignedFormat(src_format) != isSignedFormat(format)) {
		switch(width_index(format)) {
			case 0: to_xor_format<uint8_t, 0x80u>(ret); break;
			case 1: to_xor_format<uint16_t, 0x8000u>(ret); break;
			case 2: to_xor_format<uint32_t, 0x80000000u>(ret); break;
		}
	}
}

// The numeric families for plain formats of one channel count and different sizes.
// False when none applies; ret stays empty when the family has no kernel for the pair of widths.
bool convert_numeric(const Image &src, Format format, Image::Flags flags, Image &ret) {
	Format src_format = src.getFormat();
	bool (*family)(const Job&) = nullptr;
	// Families are tried in this order; a pair matching none makes the caller try other routes.
	if(isUnsignedFormat(src_format) && isUnsignedFormat(format)) family = convert_unsigned;
	else if(isFloatFormat(src_format) && isFloatFormat(format)) family = convert_float;
	else if(isUnsignedFormat(src_format) && isFloatFormat(format)) family = convert_unsigned_to_float;
	else if(isFloatFormat(src_format) && isUnsignedFormat(format)) family = convert_float_to_unsigned;
	if(family == nullptr) return false;
	size_t src_size = element_size(src_format), dst_size = element_size(format);
	// Returning true with ret empty ends toFormat without trying another route.
	if(src_size == 0 || dst_size == 0) return true;
	// FlagNoClear: every element below is either converted or zeroed.
	if(!ret.create(src.getType(), format, src.getSize(), src.getLayers(), src.getMipmaps() > 1, Image::FlagNoClear)) {
		ret.clear();
		return true;
	}
	// a depth-stencil pixel holds more than its one element: never read or write past either block
	size_t src_count = src.getDataSize(1) / src_size, dst_count = ret.getDataSize(1) / dst_size;
	Job job = { src.getData(), ret.getData(), (src_count < dst_count) ? src_count : dst_count, getFormatComponents(format), src_format, format, flags };
	// A family with no kernel for this pair of widths leaves ret empty.
	if(!family(job)) ret.clear();
	else if(job.count < dst_count) memset(ret.getData() + job.count * dst_size, 0, (dst_count - job.count) * dst_size);
	return true;
}

} // namespace

Image Image::toFormat(Format dst_format, Flags flags, Async *async) const {
	// one result object for every path: returning another would copy its data
	Image ret;
	// An image without data converts to an empty image.
	if(data == nullptr) return ret;
	if(dst_format == format) {
		ret.copy(*this);
		return ret;
	}
	if(dst_format >= FormatNum) {
		Log::printf(Log::Error, "Image::toFormat(): can't convert %s to format %u\n", getDescription().get(), (uint32_t)dst_format);
		return ret;
	}
	// FlagFast wins when both speed flags are set.
	if(flags & FlagFast) flags &= ~FlagBest;

	bool src_bgra = (format == FormatBGRAu8n || format == FormatBGRAu8ns);
	bool dst_bgra = (dst_format == FormatBGRAu8n || dst_format == FormatBGRAu8ns);
	// Order changes are handled first, as only convert_order swaps the first and third channels.
	if(src_bgra != dst_bgra) {
		ret.copy(convert_order(*this, dst_format, flags, async));
		return ret;
	}
	if(isPixelFormat(format) && isPixelFormat(dst_format)) {
		// A change of channel count goes through an intermediate; if no class fits, the relabel
		// fallback below is tried.
		if(format_components[format] != format_components[dst_format]) {
			if(convert_channels(*this, dst_format, flags, async, ret)) return ret;
		} else if(format_sizes[format] == format_sizes[dst_format]) {
			// Same size and channel count between integer formats is a relabel, flipping top bits
			// when signedness differs.
			if(isIntegerFormat(format) && isIntegerFormat(dst_format)) {
				relabel_sign(*this, dst_format, ret);
				return ret;
			}
		} else if(convert_numeric(*this, dst_format, flags, ret)) {
			return ret;
		}
	} else if(convert_block(*this, dst_format, flags, async, ret)) {
		return ret;
	}

	// Last resort: formats that share a layout get the data with only the new label.
	if(isSameFormats(format, dst_format)) {
		relabel(*this, dst_format, ret);
		return ret;
	}
	Log::printf(Log::Error, "Image::toFormat(): can't convert %s to %s\n", getDescription().get(), getFormatName(dst_format));
	return ret;
}

} // namespace Velk
