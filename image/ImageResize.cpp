// Scaling images to a new width and height with point, linear, cubic, lanczos, box, max and min filters.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "core/Log.h"
#include "image/Image.h"

namespace Velk {

namespace {

// Length of the lanczos weight table and the cap on taps; a scale of 128 or more uses all 128.
constexpr uint32_t MaxTaps = 128;

// One face of one layer: level 0 of the source and the whole target, rows tightly packed.
struct ResizePlane {
	const uint8_t *src;
	uint8_t *dst;
	uint32_t width, height;
	uint32_t new_width, new_height;
	// Source pixels per target pixel; for example, 100 wide to 40 gives 2.5.
	double scale_x, scale_y;
	// Elements per pixel, 1 for packed formats, which also take only point filters.
	uint32_t components;
	uint32_t pixel_size;
};

// Sums of the box filter are kept wide enough for any block an image can hold.
template <class T> struct ResizeTraits {
	using Sum = std::conditional_t<std::is_signed_v<T>, int64_t, uint64_t>;
	static constexpr bool Float = false;
	// values at or past the ends of the type saturate; the rest truncate toward zero
	static T store(float v) {
		if(v >= (float)std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
		if(v <= (float)std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
		// For example, 200.9 stores 200 and -3.7 stores -3 for a signed type.
		return (T)(int64_t)v;
	}
	// The integer mean truncates, so 7 over 2 pixels gives 3.
	static T mean(Sum sum, uint64_t count) { return (T)(sum / (Sum)count); }
};

template <> struct ResizeTraits<float> {
	using Sum = double;
	static constexpr bool Float = true;
	static float store(float v) { return v; }
	static float mean(double sum, uint64_t count) { return (float)(sum * (1.0 / (double)count)); }
};

inline float catmull_rom(float p0, float p1, float p2, float p3, float t) {
	// A cubic through p1 at t=0 and p2 at t=1, with its slopes taken from the neighbours; at t=0
	// it returns p1 exactly.
	return p1 + 0.5f * t * (p2 - p0) + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) + t * t * t * (1.5f * p1 - 0.5f * p0 - 1.5f * p2 + 0.5f * p3);
}

// Source index and fraction of a target coordinate, sample positions on pixel centres.
struct LinearTap {
	uint32_t i0, i1;
	float t;
	// For example, pos 3 with scale 0.5 gives f 1.0, so i0 = i1 = 1 and t 0. pos 0 gives f -0.5,
	// so both indices clamp to 0 and t is 0.5.
	LinearTap(double pos, double scale, uint32_t size) {
		double f = pos * scale - 0.5;
		double fl = std::floor(f);
		i0 = (uint32_t)std::max(fl, 0.0);
		i1 = (uint32_t)std::min(std::ceil(f), (double)(size - 1));
		t = (float)(f - fl);
	}
};

struct CubicTap {
	uint32_t i[4];
	float t;
	// Four source indices around f, clamped to the image. For example, pos 1 with scale 0.5 gives
	// f 0, indices 0, 0, 0, 1 and t 0.
	CubicTap(double pos, double scale, uint32_t size) {
		double f = pos * scale - 0.5;
		double last = (double)(size - 1);
		i[0] = (uint32_t)std::max(std::floor(f - 1.0), 0.0);
		i[1] = (uint32_t)std::max(std::floor(f), 0.0);
		i[2] = (uint32_t)std::min(std::ceil(f), last);
		i[3] = (uint32_t)std::min(std::ceil(f + 1.0), last);
		t = (float)(f - std::floor(f));
	}
};

// Point filters move whole pixels, so every format with whole-byte pixels takes them.
void point_magnify(const ResizePlane &p) {
	for(uint32_t y = 0; y < p.new_height; y++) {
		// The source row is floor(y * scale_y), clamped to the last row; for example, scale 0.5
		// maps y 3 to row 1.
		uint32_t sy = (uint32_t)std::min(std::floor((double)y * p.scale_y), (double)(p.height - 1));
		const uint8_t *row = p.src + (size_t)sy * p.width * p.pixel_size;
		uint8_t *d = p.dst + (size_t)y * p.new_width * p.pixel_size;
		for(uint32_t x = 0; x < p.new_width; x++, d += p.pixel_size) {
			uint32_t sx = (uint32_t)std::min(std::floor((double)x * p.scale_x), (double)(p.width - 1));
			memcpy(d, row + (size_t)sx * p.pixel_size, p.pixel_size);
		}
	}
}

// Upsamples per component for the linear and cubic filters; any other filter writes nothing here.
template <class T> void magnify(const ResizePlane &p, Image::Filter filter) {
	using Traits = ResizeTraits<T>;
	const T *src = (const T*)p.src;
	T *dst = (T*)p.dst;
	const uint32_t nc = p.components;
	auto at = [&](uint32_t x, uint32_t y, uint32_t c) { return (float)src[((size_t)y * p.width + x) * nc + c]; };
	for(uint32_t y = 0; y < p.new_height; y++) {
		T *d = dst + (size_t)y * p.new_width * nc;
		if(filter == Image::FilterLinear) {
			LinearTap ty((double)y, p.scale_y, p.height);
			for(uint32_t x = 0; x < p.new_width; x++) {
				LinearTap tx((double)x, p.scale_x, p.width);
				for(uint32_t c = 0; c < nc; c++) {
					// Blends horizontally in rows ty.i1 and ty.i0, then blends those two
					// vertically by ty.t.
					float bottom = at(tx.i1, ty.i1, c) * tx.t + (1.0f - tx.t) * at(tx.i0, ty.i1, c);
					float top = at(tx.i1, ty.i0, c) * tx.t + (1.0f - tx.t) * at(tx.i0, ty.i0, c);
					*d++ = Traits::store(bottom * ty.t + top * (1.0f - ty.t));
				}
			}
		} else if(filter == Image::FilterCubic) {
			CubicTap ty((double)y, p.scale_y, p.height);
			for(uint32_t x = 0; x < p.new_width; x++) {
				CubicTap tx((double)x, p.scale_x, p.width);
				for(uint32_t c = 0; c < nc; c++) {
					float rows[4];
					for(uint32_t k = 0; k < 4; k++) {
						uint32_t sy = ty.i[k];
						// Four horizontal curves, one per source row, and then one vertical curve
						// through their results.
						rows[k] = catmull_rom(at(tx.i[0], sy, c), at(tx.i[1], sy, c), at(tx.i[2], sy, c), at(tx.i[3], sy, c), tx.t);
					}
					*d++ = Traits::store(catmull_rom(rows[0], rows[1], rows[2], rows[3], ty.t));
				}
			}
		}
	}
}

// The block of source pixels behind one target pixel.
struct ResizeBlock {
	uint32_t x0, y0;	// first column and row
	uint32_t c, r;		// width and height before cutting at the edges
	uint32_t x1, y1;	// one past the last column and row inside the image
	uint32_t cx, cy;	// centre pixel, inside the image
};

// Writes one target pixel from block b. Box averages the block cut at the edges, and max and min
// keep the extreme per component. Lanczos weighs a window from -r to 2r-2 around y0, with table
// index |k - oy| * (taps-1) / (oy + r). For example, r 3 and taps 3 give oy 1, so k of 1 and 2 use
// index 0, k of 3 uses 1, and k of -3 uses 2.
template <class T> void minify_pixel(const ResizePlane &p, const ResizeBlock &b, Image::Filter filter, const float *table, uint32_t taps, T *d) {
	using Traits = ResizeTraits<T>;
	const T *src = (const T*)p.src;
	const uint32_t nc = p.components;
	auto pixel = [&](uint32_t x, uint32_t y) { return src + ((size_t)y * p.width + x) * nc; };
	if(filter == Image::FilterBox) {
		// Room for up to four components.
		typename Traits::Sum sum[4] = {};
		for(uint32_t y = b.y0; y < b.y1; y++) {
			for(uint32_t x = b.x0; x < b.x1; x++) {
				const T *s = pixel(x, y);
				for(uint32_t c = 0; c < nc; c++) sum[c] += s[c];
			}
		}
		uint64_t count = (uint64_t)(b.x1 - b.x0) * (b.y1 - b.y0);
		// Guards the division for an empty block.
		if(count == 0) count = 1;
		for(uint32_t c = 0; c < nc; c++) d[c] = Traits::mean(sum[c], count);
	} else if(filter == Image::FilterMax || filter == Image::FilterMin) {
		bool max = (filter == Image::FilterMax);
		T best[4];
		// Seeded from the block's first pixel, so any value in the block can win.
		memcpy(best, pixel(b.x0, b.y0), sizeof(T) * nc);
		for(uint32_t y = b.y0; y < b.y1; y++) {
			for(uint32_t x = b.x0; x < b.x1; x++) {
				const T *s = pixel(x, y);
				for(uint32_t c = 0; c < nc; c++) {
					if(max ? (s[c] > best[c]) : (s[c] < best[c])) best[c] = s[c];
				}
			}
		}
		memcpy(d, best, sizeof(T) * nc);
	} else if(filter == Image::FilterLanczos) {
		uint32_t ox = (b.c - 1) / 2, oy = (b.r - 1) / 2;
		float sum[4] = {}, weights = 0.0f;
		for(int64_t k = -(int64_t)b.r; k <= 2 * (int64_t)b.r - 2; k++) {
			int64_t y = (int64_t)b.y0 + k;
			if(y < 0 || y >= (int64_t)p.height) continue;
			float wy = table[(uint32_t)std::llabs(k - oy) * (taps - 1) / (oy + b.r)];
			for(int64_t j = -(int64_t)b.c; j <= 2 * (int64_t)b.c - 2; j++) {
				int64_t x = (int64_t)b.x0 + j;
				if(x < 0 || x >= (int64_t)p.width) continue;
				float w = wy * table[(uint32_t)std::llabs(j - ox) * (taps - 1) / (ox + b.c)];
				const T *s = pixel((uint32_t)x, (uint32_t)y);
				for(uint32_t c = 0; c < nc; c++) sum[c] += (float)s[c] * w;
				weights += w;
			}
		}
		// When no weight is gathered the result is 0.
		float scale = (weights > 0.0f) ? 1.0f / weights : weights;
		for(uint32_t c = 0; c < nc; c++) d[c] = Traits::store(sum[c] * scale);
	}
}

// The blocks: accumulated scales rounded to whole pixels, so a scale of 2.5 gives blocks 3, 2, 3, 2, ...
template <class Func> void for_each_block(const ResizePlane &p, Func &&func) {
	// ay and ax carry the rounding remainder. At scale 2.5, ax 2.5 gives 3 and leaves -0.5, then
	// adding 2.5 gives 2.0, which gives 2 and leaves 0.
	double ay = 0.0;
	uint32_t y0 = 0;
	for(uint32_t y = 0; y < p.new_height; y++) {
		ay += p.scale_y;
		uint32_t r = (uint32_t)(ay + 0.5);
		double ax = 0.0;
		uint32_t x0 = 0;
		for(uint32_t x = 0; x < p.new_width; x++) {
			ax += p.scale_x;
			uint32_t c = (uint32_t)(ax + 0.5);
			ResizeBlock b;
			b.x0 = x0;
			b.y0 = y0;
			b.c = c;
			b.r = r;
			b.x1 = (uint32_t)std::min<uint64_t>((uint64_t)x0 + c, p.width);
			b.y1 = (uint32_t)std::min<uint64_t>((uint64_t)y0 + r, p.height);
			b.cx = (uint32_t)std::min<uint64_t>((uint64_t)x0 + (c - 1) / 2, p.width - 1);
			b.cy = (uint32_t)std::min<uint64_t>((uint64_t)y0 + (r - 1) / 2, p.height - 1);
			func(x, y, b);
			// Block starts stop at the last column or row, so later blocks still start inside the
			// image.
			x0 = (uint32_t)std::min<uint64_t>((uint64_t)x0 + c, p.width - 1);
			ax -= c;
		}
		y0 = (uint32_t)std::min<uint64_t>((uint64_t)y0 + r, p.height - 1);
		ay -= r;
	}
}

// Copies each block's centre pixel; for example, a block of width 3 starting at column 6 takes
// column 7.
void point_minify(const ResizePlane &p) {
	for_each_block(p, [&](uint32_t x, uint32_t y, const ResizeBlock &b) {
		memcpy(p.dst + ((size_t)y * p.new_width + x) * p.pixel_size, p.src + ((size_t)b.cy * p.width + b.cx) * p.pixel_size, p.pixel_size);
	});
}

template <class T> void minify(const ResizePlane &p, Image::Filter filter, const float *table, uint32_t taps) {
	T *dst = (T*)p.dst;
	for_each_block(p, [&](uint32_t x, uint32_t y, const ResizeBlock &b) {
		minify_pixel<T>(p, b, filter, table, taps, dst + ((size_t)y * p.new_width + x) * p.components);
	});
}

template <class T> void resample(const ResizePlane &p, bool magnification, Image::Filter filter, const float *table, uint32_t taps) {
	if(magnification) magnify<T>(p, filter);
	else minify<T>(p, filter, table, taps);
}

// Taps and weights of the three-lobe windowed sinc over a block of the given scale.
uint32_t build_lanczos(float *table, double scale_x, double scale_y) {
	double scale = std::max(scale_x, scale_y);
	uint32_t taps = (scale >= (double)MaxTaps) ? MaxTaps : std::max((uint32_t)scale, 1u);
	table[0] = 1.0f;
	float step = 3.0f / (float)taps;
	for(uint32_t i = 1; i < MaxTaps; i++) {
		if(i >= taps) {
			table[i] = 0.0f;
			continue;
		}
		float x = (float)i * step;
		table[i] = (sinf(x * 3.1415927f) * 3.0f) * sinf(x * 1.0471976f) / (x * x * 9.869605f);
	}
	return taps;
}

} // namespace

// Builds level 0 of each face and layer at the new size, one depth slice and no chain. Sizes the
// image already has become copies of those levels, and halfs and packed pixels under a non-point
// filter go through a wider format and back. Only 2D and cube images are accepted.
Image Image::getResized(const Size &size, Filter min_filter, Filter mag_filter, Async *async) const {
	Image ret;
	if(data == nullptr) return ret;

	// sizes the image already has are copies of its levels
	if(size.width == width && size.height == height && size.depth == depth) {
		ret.copy(*this);
		return ret;
	}
	for(uint32_t m = 0; m < mipmaps; m++) {
		// For example, a 256x256 image asked for 64x64 matches level 2, and the result holds
		// source levels 2 onward.
		if(size.width != getWidth(m) || size.height != getHeight(m) || size.depth != getDepth(m)) continue;
		if(!ret.create(type, format, Size(getWidth(m), getHeight(m), size.depth), layers, true, FlagNone) ||
			!ret.copy(*this, Slice(0, 1, 0, 1, 0, 1), Slice(0, faces, 0, layers, m, mipmaps - m))) ret.clear();
		return ret;
	}

	if((type != Type2D && type != TypeCube) || format == FormatUnknown || format > FormatMixedEnd) {
		Log::printf(Log::Error, "Image::getResized(): can't resize %s image\n", getDescription().get());
		return ret;
	}

	// halfs and packed pixels are filtered in a wider format
	if(min_filter != FilterPoint || mag_filter != FilterPoint) {
		Format wide_format = FormatUnknown;
		if((format_types[format] & FormatTypef16) == FormatTypef16) wide_format = to_32bit_format[format];
		else if(isMixedFormat(format)) wide_format = to_pixel_format[format];
		if(wide_format != FormatUnknown && wide_format != format) {
			Image wide = toFormat(wide_format, FlagNone, async);
			Image resized = wide.getResized(size, min_filter, mag_filter, async);
			wide.clear();
			if(resized.hasData()) ret.copy(resized.toFormat(format, FlagNone, async));
			return ret;
		}
	}

	// a zero side follows the other one's aspect ratio
	uint32_t new_width = size.width;
	// For example, a 200x100 source asked for width 0 and height 50 gets width 50 * 200 / 100 =
	// 100.
	if(new_width == 0 && height != 0) new_width = (size.height * width) / height;
	uint32_t new_height = size.height;
	if(new_height == 0 && width != 0) new_height = (new_width * height) / width;
	if(!ret.create(type, format, Size(new_width, new_height, 1), layers, false, FlagNone)) {
		ret.clear();
		return ret;
	}

	ResizePlane plane;
	plane.width = width;
	plane.height = height;
	plane.new_width = new_width;
	plane.new_height = new_height;
	// A zero target side uses the source side as its scale, which avoids dividing by zero.
	plane.scale_x = (new_width != 0) ? (double)width / new_width : (double)width;
	plane.scale_y = (new_height != 0) ? (double)height / new_height : (double)height;
	plane.components = isMixedFormat(format) ? 1 : format_components[format];
	plane.pixel_size = format_sizes[format];
	// Either axis that does not shrink selects magnification for the whole image. For example,
	// 100x100 to 200x50 has scale_x 0.5, so it takes mag_filter and the magnify path.
	bool magnification = (plane.scale_x <= 1.0 || plane.scale_y <= 1.0);
	Filter filter = magnification ? mag_filter : min_filter;

	float table[MaxTaps];
	// Magnification never reads the table, so only minification builds it.
	uint32_t taps = magnification ? 1 : build_lanczos(table, plane.scale_x, plane.scale_y);
	uint16_t type_bits = format_types[format];
	auto is_class = [type_bits](uint16_t bits) { return (type_bits & bits) == bits; };

	for(uint32_t layer = 0; layer < layers; layer++) {
		for(uint32_t face = 0; face < faces; face++) {
			Slice slice(face, 1, layer, 1, 0, 1);
			plane.src = getData(slice);
			plane.dst = ret.getData(slice);
			if(filter == FilterPoint) {
				if(magnification) point_magnify(plane);
				else point_minify(plane);
			} else if(isMixedFormat(format)) {
				// packed pixels take only the point filters
			} else if(is_class(FormatTypei8)) resample<int8_t>(plane, magnification, filter, table, taps);
			else if(is_class(FormatTypeu8)) resample<uint8_t>(plane, magnification, filter, table, taps);
			else if(is_class(FormatTypei16)) resample<int16_t>(plane, magnification, filter, table, taps);
			else if(is_class(FormatTypeu16)) resample<uint16_t>(plane, magnification, filter, table, taps);
			else if(is_class(FormatTypef16)) {
				// halfs take only the point filters
			} else if(is_class(FormatTypei32)) resample<int32_t>(plane, magnification, filter, table, taps);
			else if(is_class(FormatTypeu32)) resample<uint32_t>(plane, magnification, filter, table, taps);
			else if(is_class(FormatTypef32)) resample<float>(plane, magnification, filter, table, taps);
		}
	}
	return ret;
}

} // namespace Velk
