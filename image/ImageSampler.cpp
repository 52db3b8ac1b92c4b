// Texel access through functions chosen once per format.
#include "image/ImageSampler.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/Log.h"

namespace Velk {

// Decodes N components of type T from src into the matching view of ImageColor. Half and float
// keep their type, signed integers widen into i with sign extension, and unsigned ones widen into
// u with zero extension. memcpy lets src sit at any byte alignment, so rows with odd strides still
// read correctly.
template <class T, uint32_t N>
static ImageColor get_color(const uint8_t *src) {
	ImageColor ret;
	for(uint32_t i = 0; i < N; i++) {
		T value;
		memcpy(&value, src + i * sizeof(T), sizeof(T));
		if constexpr(std::is_same_v<T, float16_t>) ret.h[i] = value;
		else if constexpr(std::is_same_v<T, float>) ret.f[i] = value;
		else if constexpr(std::is_signed_v<T>) ret.i[i] = (int32_t)value;
		else ret.u[i] = (uint32_t)value;
	}
	return ret;
}

// Encodes the first N components. Every integer type, signed or not, is taken from the u view and
// cast down to T, which keeps the low bits: 0x1ff stored as uint8_t becomes 0xff.
template <class T, uint32_t N>
static void set_color(uint8_t *dst, const ImageColor &color) {
	for(uint32_t i = 0; i < N; i++) {
		T value;
		if constexpr(std::is_same_v<T, float16_t>) value = color.h[i];
		else if constexpr(std::is_same_v<T, float>) value = color.f[i];
		else value = (T)color.u[i];
		memcpy(dst + i * sizeof(T), &value, sizeof(T));
	}
}

// Integer formats of both signednesses share this path (see get_to_vector_func), reading all four
// components through the i view.
static void int_to_vector(float *dst, const ImageColor &color) {
	for(uint32_t i = 0; i < 4; i++) dst[i] = (float)color.i[i];
}

// Nearest integer, ties to even; out of range and NaN give the lowest integer.
static ImageColor int_to_color(const float *src) {
	ImageColor ret;
	for(uint32_t i = 0; i < 4; i++) {
		float v = src[i];
		// The range test comes before the cast because converting an out-of-range float to int32_t
		// is undefined.
		ret.i[i] = (v >= -2147483648.0f && v < 2147483648.0f) ? (int32_t)std::nearbyint(v) : INT32_MIN;
	}
	return ret;
}

static void half_to_vector(float *dst, const ImageColor &color) {
	for(uint32_t i = 0; i < 4; i++) dst[i] = color.h[i].get();
}

// Float to half rounding to nearest, ties to even (float16_t itself truncates).
static float16_t half_round(float f) {
	uint32_t bits = std::bit_cast<uint32_t>(f);
	// The sign moves from bit 31 of the float to bit 15 of the half.
	uint32_t sign = (bits >> 16) & 0x8000u;
	uint32_t a = bits & 0x7fffffffu;
	uint32_t ret;
	// An exponent field of 143 or more means |f| >= 65536, past the largest half, so the result is
	// infinity; anything above 0x7f800000 is NaN and becomes a quiet half NaN. Values just under
	// 65536 reach infinity in the normal branch through the rounding carry.
	if(a >= (143u << 23)) {
		ret = (a > 0x7f800000u) ? 0x7e00u : 0x7c00u;
	} else if(a < (113u << 23)) {
		// below the smallest normal half: let the float adder round the subnormal
		float value = std::bit_cast<float>(a) + 0.5f;
		// 0.5f has an ulp of 2^-24, the half subnormal step, so after the add the low mantissa
		// bits count subnormal steps, and subtracting the bits of 0.5f leaves them. Example: f =
		// 2^-24 gives 0x3f000001, so ret = 1, the smallest subnormal.
		ret = std::bit_cast<uint32_t>(value) - 0x3f000000u;
	} else {
		uint32_t odd = (a >> 13) & 1u;
		// Rebiases the exponent from 127 to 15, then adds 0xfff plus the lowest kept bit, so exact
		// halfway remainders round up only when that bit is odd. Example: 1.0f = 0x3f800000
		// becomes 0x07800fff, and shifting by 13 gives 0x3c00.
		a += ((uint32_t)(15 - 127) << 23) + 0xfffu;
		a += odd;
		ret = a >> 13;
	}
	return float16_t((uint16_t)(ret | sign));
}

static ImageColor half_to_color(const float *src) {
	ImageColor ret;
	for(uint32_t i = 0; i < 4; i++) ret.h[i] = half_round(src[i]);
	return ret;
}

static void float_to_vector(float *dst, const ImageColor &color) {
	for(uint32_t i = 0; i < 4; i++) dst[i] = color.f[i];
}

static ImageColor float_to_color(const float *src) {
	return ImageColor(src[0], src[1], src[2], src[3]);
}

// Instantiates one decoder per component count. Counts outside 1 to 4 give nullptr, which create
// treats as failure.
template <class T>
static ImageSampler::GetColorFunc get_func_of(uint32_t components) {
	switch(components) {
		case 1: return get_color<T, 1>;
		case 2: return get_color<T, 2>;
		case 3: return get_color<T, 3>;
		case 4: return get_color<T, 4>;
	}
	return nullptr;
}

template <class T>
static ImageSampler::SetColorFunc set_func_of(uint32_t components) {
	switch(components) {
		case 1: return set_color<T, 1>;
		case 2: return set_color<T, 2>;
		case 3: return set_color<T, 3>;
		case 4: return set_color<T, 4>;
	}
	return nullptr;
}

// The first matching format test picks the component type; a format matching none gives nullptr.
ImageSampler::GetColorFunc ImageSampler::get_get_color_func(Format format, uint32_t components) {
	if(isi8Format(format)) return get_func_of<int8_t>(components);
	if(isu8Format(format)) return get_func_of<uint8_t>(components);
	if(isi16Format(format)) return get_func_of<int16_t>(components);
	if(isu16Format(format)) return get_func_of<uint16_t>(components);
	if(isf16Format(format)) return get_func_of<float16_t>(components);
	if(isi32Format(format)) return get_func_of<int32_t>(components);
	if(isu32Format(format)) return get_func_of<uint32_t>(components);
	if(isf32Format(format)) return get_func_of<float>(components);
	return nullptr;
}

ImageSampler::SetColorFunc ImageSampler::get_set_color_func(Format format, uint32_t components) {
	if(isi8Format(format)) return set_func_of<int8_t>(components);
	if(isu8Format(format)) return set_func_of<uint8_t>(components);
	if(isi16Format(format)) return set_func_of<int16_t>(components);
	if(isu16Format(format)) return set_func_of<uint16_t>(components);
	if(isf16Format(format)) return set_func_of<float16_t>(components);
	if(isi32Format(format)) return set_func_of<int32_t>(components);
	if(isu32Format(format)) return set_func_of<uint32_t>(components);
	if(isf32Format(format)) return set_func_of<float>(components);
	return nullptr;
}

// Only plain integer, f16 and f32 formats get a converter; signed and unsigned integers share the
// int pair.
ImageSampler::ToVectorFunc ImageSampler::get_to_vector_func(Format format) {
	if(isUnsignedFormat(format) || isSignedFormat(format)) return int_to_vector;
	if(isf16Format(format)) return half_to_vector;
	if(isf32Format(format)) return float_to_vector;
	return nullptr;
}

ImageSampler::ToColorFunc ImageSampler::get_to_color_func(Format format) {
	if(isUnsignedFormat(format) || isSignedFormat(format)) return int_to_color;
	if(isf16Format(format)) return half_to_color;
	if(isf32Format(format)) return float_to_color;
	return nullptr;
}

ImageSampler::ImageSampler(Image &image, const Slice &slice) {
	create(image, slice);
}

ImageSampler::ImageSampler(const Image &image, const Slice &slice) {
	create(image, slice);
}

// Returns to the default-constructed state and only drops the pointer, never freeing memory; the
// destructor calls it.
void ImageSampler::clear() {
	type = Image::TypeUnknown;
	format = FormatUnknown;
	width = height = 0;
	depth = faces = 0;
	num_texels = stride = face_stride = 0;
	pixel_size = components = 0;
	data = nullptr;
	get_func = nullptr;
	set_func = nullptr;
	to_vector_func = nullptr;
	to_color_func = nullptr;
}

bool ImageSampler::create(Image &image, const Slice &slice) {
	return create(static_cast<const Image&>(image), slice);
}

bool ImageSampler::create(const Image &image, const Slice &slice) {
	// All sizes are taken from the image at the slice's mipmap, and data points at the start of
	// the slice.
	return create(image.getType(), image.getFormat(), image.getSize(slice.mipmap), image.getStride(slice.mipmap, 1), image.getLayerSize(1), image.getData(slice));
}

bool ImageSampler::create(Image::Type t, Format f, const Size &size, size_t s, size_t fs, const void *d) {
	return create(t, f, size, s, fs, const_cast<void*>(d));
}

bool ImageSampler::create(Image::Type t, Format f, const Size &size, size_t s, void *d) {
	// Without a face stride, faces are taken as packed one after another: height 64 and stride 256
	// give 16384 bytes.
	return create(t, f, size, s, (size_t)size.height * s, d);
}

bool ImageSampler::create(Image::Type t, Format f, const Size &size, size_t s, const void *d) {
	return create(t, f, size, s, (size_t)size.height * s, const_cast<void*>(d));
}

bool ImageSampler::create(Image::Type t, Format f, const Size &size, size_t s, size_t fs, void *d) {
	// Clearing first means a failed call leaves an empty sampler, not the previous state.
	clear();
	if(!isPixelFormat(f)) {
		Log::printf(Log::Error, "ImageSampler::create(): can't access to %s pixels\n", getFormatName(f));
		return false;
	}
	type = t;
	format = f;
	width = size.width;
	height = size.height;
	depth = (uint16_t)size.depth;
	faces = (t == Image::TypeCube) ? 6 : 1;
	stride = s;
	face_stride = fs;
	pixel_size = format_sizes[f];
	components = format_components[f];
	// Each row counts stride / pixel_size texels, so row padding is included. Width 10 in a 4-byte
	// format with stride 48 counts 12 texels per row, and clear writes the padding too.
	num_texels = (size_t)height * faces * depth * (stride / pixel_size);
	data = static_cast<uint8_t*>(d);
	get_func = get_get_color_func(f, components);
	set_func = get_set_color_func(f, components);
	to_vector_func = get_to_vector_func(f);
	to_color_func = get_to_color_func(f);
	// A format that passes isPixelFormat but lacks a decoder or converter is rejected here, and
	// the partly set fields are cleared again.
	if(get_func == nullptr || set_func == nullptr || to_vector_func == nullptr || to_color_func == nullptr) {
		Log::printf(Log::Error, "ImageSampler::create(): unknown %s sampler format\n", getFormatName(f));
		clear();
		return false;
	}
	return true;
}

// Coordinates at or past the extent wrap with repeat; without it they clamp as signed numbers.
static uint32_t wrap(uint32_t c, uint32_t n, bool repeat) {
	if(c < n) return c;
	if(n == 0) return 0;
	if(repeat) return c % n;
	// The signed cast lets callers pass negative coordinates as uint32_t: 0xffffffff reads as -1
	// and clamps to 0, while large positive values clamp to n - 1.
	return ((int32_t)c < 0) ? 0 : n - 1;
}

static uint32_t clamp_signed(int32_t c, uint32_t n) {
	if(c < 0) return 0;
	return ((uint32_t)c >= n) ? n - 1 : (uint32_t)c;
}

// Bilinear blend of four texel vectors in single precision, in the fixed order of operations.
static void blend(float *dst, const float *c00, const float *c10, const float *c01, const float *c11, float fx, float fy) {
	for(uint32_t i = 0; i < 4; i++) {
		// top is the lerp along the top row. The next line is top + (bottom - top) * fy with
		// bottom - top expanded. Example: corners 0, 10, 20, 30 with fx = fy = 0.5 give top 5 and
		// (15 + 5) * 0.5 + 5 = 15.
		float top = (c10[i] - c00[i]) * fx + c00[i];
		dst[i] = ((c01[i] - top) + (c11[i] - c01[i]) * fx) * fy + top;
	}
}

ImageColor ImageSampler::get2D(uint32_t x, uint32_t y, bool repeat) const {
	// Integer reads address face 0, and 2D reads also use slice 0.
	return get_func(texel(0, wrap(x, width, repeat), wrap(y, height, repeat), 0));
}

ImageColor ImageSampler::get3D(uint32_t x, uint32_t y, uint32_t z, bool repeat) const {
	return get_func(texel(0, wrap(x, width, repeat), wrap(y, height, repeat), wrap(z, depth, repeat)));
}

ImageColor ImageSampler::get2D(double x, double y, bool repeat) const {
	// Floor, not truncation, so negative coordinates pick the texel to their left. The fraction is
	// taken in double before narrowing to float.
	int32_t x0 = (int32_t)std::floor(x), y0 = (int32_t)std::floor(y);
	float fx = (float)(x - x0), fy = (float)(y - y0);
	// Neighbours go through the same wrap. At x = 3.25 with width 4, ix1 = wrap(4) is 3 without
	// repeat, which repeats the edge texel, and 0 with repeat.
	uint32_t ix0 = wrap((uint32_t)x0, width, repeat), ix1 = wrap((uint32_t)x0 + 1, width, repeat);
	uint32_t iy0 = wrap((uint32_t)y0, height, repeat), iy1 = wrap((uint32_t)y0 + 1, height, repeat);
	float c00[4], c10[4], c01[4], c11[4], ret[4];
	// Each corner is decoded, widened to floats, blended and converted back, so integer formats
	// round to nearest and f16 rounds through half_round.
	to_vector_func(c00, get_func(texel(0, ix0, iy0, 0)));
	to_vector_func(c10, get_func(texel(0, ix1, iy0, 0)));
	to_vector_func(c01, get_func(texel(0, ix0, iy1, 0)));
	to_vector_func(c11, get_func(texel(0, ix1, iy1, 0)));
	blend(ret, c00, c10, c01, c11, fx, fy);
	return to_color_func(ret);
}

ImageColor ImageSampler::get3D(float x, float y, float z, bool repeat) const {
	float fx0 = std::floor(x), fy0 = std::floor(y), fz0 = std::floor(z);
	int32_t x0 = (int32_t)fx0, y0 = (int32_t)fy0, z0 = (int32_t)fz0;
	float fx = x - fx0, fy = y - fy0, fz = z - fz0;
	uint32_t ix0 = wrap((uint32_t)x0, width, repeat), ix1 = wrap((uint32_t)x0 + 1, width, repeat);
	uint32_t iy0 = wrap((uint32_t)y0, height, repeat), iy1 = wrap((uint32_t)y0 + 1, height, repeat);
	uint32_t iz[2] = { wrap((uint32_t)z0, depth, repeat), wrap((uint32_t)z0 + 1, depth, repeat) };
	float layer[2][4], ret[4];
	// Two bilinear samples, at the z slices below and above, are then blended along z by fz.
	for(uint32_t i = 0; i < 2; i++) {
		float c00[4], c10[4], c01[4], c11[4];
		to_vector_func(c00, get_func(texel(0, ix0, iy0, iz[i])));
		to_vector_func(c10, get_func(texel(0, ix1, iy0, iz[i])));
		to_vector_func(c01, get_func(texel(0, ix0, iy1, iz[i])));
		to_vector_func(c11, get_func(texel(0, ix1, iy1, iz[i])));
		blend(layer[i], c00, c10, c01, c11, fx, fy);
	}
	for(uint32_t i = 0; i < 4; i++) ret[i] = (layer[1][i] - layer[0][i]) * fz + layer[0][i];
	return to_color_func(ret);
}

uint32_t ImageSampler::getCubeFace(float x, float y, float z, float &u, float &v) const {
	float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
	// Faces are taken as square, so width scales both u and v.
	float s = (float)width;
	// The axis of largest magnitude picks the face, with ties going to x, then y. Faces 0 to 5 are
	// +x, -x, +y, -y, +z, -z.
	if(ax >= ay && ax >= az) {
		// Dividing by the major magnitude brings the other two components into [-1, 1]. (0.5 ± t *
		// 0.5) * s - 0.5 then maps them to coordinates where integers are texel centres. Example:
		// (1, 0, 0) with width 8 gives u = v = 3.5, between texels 3 and 4.
		float r = 1.0f / ax;
		v = (0.5f - y * r * 0.5f) * s - 0.5f;
		if(x >= 0.0f) {
			u = (0.5f - z * r * 0.5f) * s - 0.5f;
			return 0;
		}
		u = (0.5f + z * r * 0.5f) * s - 0.5f;
		return 1;
	}
	if(ay >= az) {
		float r = 1.0f / ay;
		u = (0.5f + x * r * 0.5f) * s - 0.5f;
		if(y >= 0.0f) {
			v = (0.5f + z * r * 0.5f) * s - 0.5f;
			return 2;
		}
		v = (0.5f - z * r * 0.5f) * s - 0.5f;
		return 3;
	}
	float r = 1.0f / az;
	v = (0.5f - y * r * 0.5f) * s - 0.5f;
	if(z >= 0.0f) {
		u = (0.5f + x * r * 0.5f) * s - 0.5f;
		return 4;
	}
	u = (0.5f - x * r * 0.5f) * s - 0.5f;
	return 5;
}

// Float to int conversion that stays defined for coordinates far outside a face.
static int32_t to_int(float value) {
	// Written as a negated comparison so NaN also returns INT32_MIN.
	if(!(value > -2147483648.0f)) return INT32_MIN;
	if(value >= 2147483648.0f) return INT32_MAX;
	return (int32_t)value;
}

ImageColor ImageSampler::getCube(float x, float y, float z, Image::Filter filter) const {
	float u = 0.0f, v = 0.0f;
	uint32_t face = getCubeFace(x, y, z, u, v);
	if(filter == Image::FilterPoint) {
		// Adding 0.5 before truncation picks the nearest texel for non-negative u and v, and
		// clamping keeps the result on this face's edge.
		return get_func(texel(face, clamp_signed(to_int(u + 0.5f), width), clamp_signed(to_int(v + 0.5f), width), 0));
	}
	if(filter == Image::FilterLinear) {
		float fu0 = std::floor(u), fv0 = std::floor(v);
		int32_t u0 = to_int(fu0), v0 = to_int(fv0);
		// The + 1 is skipped at INT32_MAX because it would overflow a signed int. Both neighbours
		// clamp to the face edge and never cross to an adjacent face.
		uint32_t iu0 = clamp_signed(u0, width), iu1 = clamp_signed((u0 < INT32_MAX) ? u0 + 1 : u0, width);
		uint32_t iv0 = clamp_signed(v0, width), iv1 = clamp_signed((v0 < INT32_MAX) ? v0 + 1 : v0, width);
		float c00[4], c10[4], c01[4], c11[4], ret[4];
		to_vector_func(c00, get_func(texel(face, iu0, iv0, 0)));
		to_vector_func(c10, get_func(texel(face, iu1, iv0, 0)));
		to_vector_func(c01, get_func(texel(face, iu0, iv1, 0)));
		to_vector_func(c11, get_func(texel(face, iu1, iv1, 0)));
		blend(ret, c00, c10, c01, c11, u - fu0, v - fv0);
		return to_color_func(ret);
	}
	// Filters other than point and linear return a default ImageColor.
	return ImageColor();
}

void ImageSampler::setCube(float x, float y, float z, const ImageColor &color) {
	float u = 0.0f, v = 0.0f;
	uint32_t face = getCubeFace(x, y, z, u, v);
	// Writes the same texel that getCube reads with point filtering. The const_cast only undoes
	// texel's const return type, since data itself is writable.
	set_func(const_cast<uint8_t*>(texel(face, clamp_signed(to_int(u + 0.5f), width), clamp_signed(to_int(v + 0.5f), width), 0)), color);
}

bool ImageSampler::clear(const ImageColor &color) {
	if(set_func == nullptr) return false;
	// 16 bytes hold four components of at most four bytes each, the largest texel the decoders
	// handle.
	uint8_t value[16];
	set_func(value, color);
	// face by face: the faces of a cube level lie apart when the image has more levels
	size_t count = num_texels / faces;
	for(uint32_t f = 0; f < faces; f++) {
		uint8_t *dst = data + f * face_stride;
		// Each face is filled with count texels running on from its start, across all rows and
		// depth slices, row padding included.
		for(size_t i = 0; i < count; i++, dst += pixel_size) memcpy(dst, value, pixel_size);
	}
	return true;
}

} // namespace Velk
