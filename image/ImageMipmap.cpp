// Full mip chains computed level by level with two-by-two point, box, max and min filters.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/Log.h"
#include "image/Image.h"

namespace Velk {

namespace {

constexpr uint32_t PowerBias = 0x3f79e59du;
constexpr float GammaExponent = 2.2f;
constexpr float InverseGammaExponent = 0.45454544f;
constexpr float GammaFloor = 1.0e-16f;

int32_t to_int32(float value, bool round) {
	if(round) value = std::nearbyint(value);
	// the estimate of a huge float leaves the integer range; keep it defined
	if(value >= 2147483648.0f) return 2147483647;
	if(value < -2147483648.0f || value != value) return (int32_t)0x80000000u;
	return (int32_t)value;
}

// x to the power e estimated on the float's bit pattern
float approx_pow(float x, float e, bool round) {
	int32_t bits = (int32_t)(std::bit_cast<uint32_t>(x) - PowerBias);
	int32_t ret = to_int32((float)bits * e, round);
	return std::bit_cast<float>((uint32_t)ret + PowerBias);
}

// Sums of up to eight samples, and the full-scale value of gamma-correct box means (0 for floats: values as they are).
template <class T> struct MipmapTraits;
template <> struct MipmapTraits<int8_t> { using Sum = int32_t; static constexpr double Full = 127.0; };
template <> struct MipmapTraits<uint8_t> { using Sum = uint32_t; static constexpr double Full = 255.0; };
template <> struct MipmapTraits<int16_t> { using Sum = int32_t; static constexpr double Full = 32767.0; };
template <> struct MipmapTraits<uint16_t> { using Sum = uint32_t; static constexpr double Full = 65535.0; };
template <> struct MipmapTraits<int32_t> { using Sum = int64_t; static constexpr double Full = 2147483647.0; };
template <> struct MipmapTraits<uint32_t> { using Sum = uint64_t; static constexpr double Full = 4294967295.0; };
template <> struct MipmapTraits<float> { using Sum = float; static constexpr double Full = 0.0; };

// Byte offsets of the two-by-two (two-by-two-by-two) samples of one target pixel, in sample order.
struct MipmapSamples {
	size_t offsets[8];
	uint32_t count;
};

template <class T> T box_mean(const T *const *s, uint32_t count) {
	using Sum = typename MipmapTraits<T>::Sum;
	Sum sum = 0;
	for(uint32_t i = 0; i < count; i++) sum += s[i][0];
	if constexpr(std::is_same_v<T, float>) return sum * ((count == 8) ? 0.125f : 0.25f);
	else if constexpr(std::is_signed_v<T>) return (T)(sum / (Sum)count);
	else return (T)(sum >> ((count == 8) ? 3 : 2));
}

// The mean in linear space of values stored with gamma 2.2.
template <class T> T gamma_mean(const T *const *s, uint32_t count, bool round) {
	constexpr float full = (float)MipmapTraits<T>::Full;
	constexpr float inv_full = (full != 0.0f) ? 1.0f / full : 1.0f;
	float sum = 0.0f;
	for(uint32_t i = 0; i < count; i++) {
		float v = std::is_same_v<T, float> ? (float)s[i][0] : (float)s[i][0] * inv_full;
		sum += approx_pow(std::max(v, GammaFloor), GammaExponent, round);
	}
	float mean = std::max(sum * ((count == 8) ? 0.125f : 0.25f), GammaFloor);
	float g = approx_pow(mean, InverseGammaExponent, round);
	if constexpr(std::is_same_v<T, float>) return g;
	else {
		float v = g * full;
		if(round) v = std::nearbyint(v);
		if(v >= full) return (T)MipmapTraits<T>::Full;
		if(v <= 0.0f) return 0;
		return (T)(int64_t)v;
	}
}

// Level slice.mipmap of one face and layer from the level above it.
template <class T> void do_mipmaps(Image &image, const Slice &slice, Image::Filter filter, Image::Flags flags, Async *async) {
	(void)async;
	const uint32_t m = slice.mipmap;
	const uint8_t *src = image.getData(Slice(slice.face, 1, slice.layer, 1, m - 1, 1));
	uint8_t *dst = image.getData(slice);
	const uint32_t w = image.getWidth(m - 1), h = image.getHeight(m - 1), d = image.getDepth(m - 1);
	const uint32_t nw = image.getWidth(m), nh = image.getHeight(m), nd = image.getDepth(m);
	const bool volume = (image.getType() == Image::Type3D);
	const Format format = image.getFormat();
	const uint32_t pixel_size = format_sizes[format];
	const uint32_t components = isMixedFormat(format) ? 1 : format_components[format];
	const uint32_t count = volume ? 8 : 4;
	const uint32_t colors = (components <= 2) ? components : 3;
	// the wide path of colour formats rounds its conversions; the others truncate
	const bool round = !volume && components >= 3;
	const bool gamma = (filter == Image::FilterBox && (flags & Image::FlagGamma) != 0);

	for(uint32_t k = 0; k < nd; k++) {
		size_t z0 = (size_t)2 * k, z1 = (d > 1) ? z0 + 1 : z0;
		for(uint32_t j = 0; j < nh; j++) {
			size_t y0 = (size_t)2 * j, y1 = (h > 1) ? y0 + 1 : y0;
			for(uint32_t i = 0; i < nw; i++) {
				size_t x0 = (size_t)2 * i, x1 = (w > 1) ? x0 + 1 : x0;
				auto at = [&](size_t x, size_t y, size_t z) { return src + ((z * h + y) * w + x) * pixel_size; };
				const uint8_t *samples[8] = {
					at(x0, y0, z0), at(x1, y0, z0), at(x0, y1, z0), at(x0, y0, z1),
					at(x1, y1, z0), at(x1, y0, z1), at(x0, y1, z1), at(x1, y1, z1),
				};
				if(!volume) samples[3] = samples[4];
				uint8_t *out = dst + (((size_t)k * nh + j) * nw + i) * pixel_size;
				if(filter == Image::FilterPoint) {
					uint32_t index = volume ? (((i ^ j ^ k) >> 1) & 7) : ((i ^ j) & 3);
					memcpy(out, samples[index], pixel_size);
					continue;
				}
				if constexpr(!std::is_same_v<T, void>) {
					T *o = (T*)out;
					for(uint32_t c = 0; c < components; c++) {
						const T *s[8];
						for(uint32_t n = 0; n < count; n++) s[n] = (const T*)samples[n] + c;
						if(filter == Image::FilterBox) o[c] = (gamma && c < colors) ? gamma_mean<T>(s, count, round) : box_mean<T>(s, count);
						else {
							T best = s[0][0];
							for(uint32_t n = 1; n < count; n++) {
								if((filter == Image::FilterMax) ? (s[n][0] > best) : (s[n][0] < best)) best = s[n][0];
							}
							o[c] = best;
						}
					}
				}
			}
		}
	}
}

using MipmapFunc = void (*)(Image &image, const Slice &slice, Image::Filter filter, Image::Flags flags, Async *async);

// The level step for the format's component class; null where only whole pixels can be moved.
MipmapFunc get_mipmap_func(Format format) {
	if(isMixedFormat(format)) return nullptr;
	uint16_t bits = format_types[format];
	auto is_class = [bits](uint16_t c) { return (bits & c) == c; };
	if(is_class(FormatTypei8)) return do_mipmaps<int8_t>;
	if(is_class(FormatTypeu8)) return do_mipmaps<uint8_t>;
	if(is_class(FormatTypei16)) return do_mipmaps<int16_t>;
	if(is_class(FormatTypeu16)) return do_mipmaps<uint16_t>;
	if(is_class(FormatTypef16)) return nullptr;
	if(is_class(FormatTypei32)) return do_mipmaps<int32_t>;
	if(is_class(FormatTypeu32)) return do_mipmaps<uint32_t>;
	if(is_class(FormatTypef32)) return do_mipmaps<float>;
	return nullptr;
}

} // namespace

Image Image::getMipmapped(Filter filter, Flags flags, Async *async) const {
	Image ret;
	if(data == nullptr) return ret;
	if(format == FormatUnknown || format > FormatMixedEnd) {
		Log::printf(Log::Error, "Image::getMipmapped(): can't create mipmaps for %s image\n", getDescription().get());
		return ret;
	}

	// 8-bit sRGB, halfs and packed pixels are filtered in a wider format
	if(filter != FilterPoint) {
		uint16_t bits = format_types[format];
		Format wide_format = FormatUnknown;
		if((bits & (FormatTypeSRGB | FormatType8Bit)) == (FormatTypeSRGB | FormatType8Bit)) wide_format = to_16bit_format[format];
		else if((bits & FormatTypef16) == FormatTypef16) wide_format = to_32bit_format[format];
		else if(isMixedFormat(format)) wide_format = to_pixel_format[format];
		// a format without a wider counterpart is filtered as it is
		if(wide_format != FormatUnknown && wide_format != format) {
			Image wide = toFormat(wide_format, FlagNone, async);
			Image mipmapped = wide.getMipmapped(filter, flags, async);
			wide.clear();
			if(mipmapped.hasData()) ret.copy(mipmapped.toFormat(format, FlagNone, async));
			return ret;
		}
	}

	MipmapFunc func = nullptr;
	if(filter == FilterPoint) func = do_mipmaps<void>;
	else if(filter == FilterBox || filter == FilterMax || filter == FilterMin) func = get_mipmap_func(format);

	// levels that no filter computes stay zero
	Image work;
	if(!work.create(type, format, Size(width, height, depth), layers, true, (func != nullptr) ? FlagNoClear : FlagNone) ||
		!work.copy(*this, Slice(0, 1, 0, 1, 0, 1), Slice(0, faces, 0, layers, 0, 1))) {
		Log::printf(Log::Error, "Image::getMipmapped(): can't create mipmaps for %s image\n", getDescription().get());
		return ret;
	}
	if(func != nullptr) {
		for(uint32_t layer = 0; layer < work.getLayers(); layer++) {
			for(uint32_t face = 0; face < work.getFaces(); face++) {
				for(uint32_t m = 1; m < work.getMipmaps(); m++) func(work, Slice(face, 1, layer, 1, m, 1), filter, flags, async);
			}
		}
	}
	ret.copy(std::move(work));
	return ret;
}

} // namespace Velk
