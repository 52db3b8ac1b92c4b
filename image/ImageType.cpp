// Conversions between 2D layouts of the six cube faces (strips, crosses, panoramas) and cube images.
#include <cmath>
#include <utility>

#include "core/Log.h"
#include "image/Image.h"
#include "image/ImageSampler.h"

namespace Velk {

namespace {

// Cell of each face in units of the face size, and the quarter turns that make the cell the face.
struct FaceCell {
	// Cell position in face-size units, column then row.
	uint32_t x, y;
	// Quarter turns handed to getRotated; zero means a direct copy.
	int32_t turns;
};

// Indexed by cube face number, the same index getCubeFace returns.
constexpr FaceCell horizontal_strip[6] = { { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 }, { 3, 0, 0 }, { 4, 0, 0 }, { 5, 0, 0 } };
constexpr FaceCell vertical_strip[6] = { { 0, 0, 0 }, { 0, 1, 0 }, { 0, 2, 0 }, { 0, 3, 0 }, { 0, 4, 0 }, { 0, 5, 0 } };
constexpr FaceCell horizontal_cross[6] = { { 2, 1, 0 }, { 0, 1, 0 }, { 1, 0, 0 }, { 1, 2, 0 }, { 1, 1, 0 }, { 3, 1, 0 } };
// Only this layout has turned cells: 3 wide and 4 tall, with faces 1, 2 and 3 on the middle column
// needing 2, 3 and 1 turns.
constexpr FaceCell vertical_cross[6] = { { 1, 1, 0 }, { 1, 3, 2 }, { 1, 0, 3 }, { 1, 2, 1 }, { 0, 1, 0 }, { 2, 1, 0 } };

constexpr double InvTwoPi = 0.15915493866300567;	// 1 / (2 pi) in single precision
constexpr double InvPi = 0.31830987732601135;		// 1 / pi in single precision
// Like the two above, these are the single-precision roundings of pi, pi / 2 and 2 pi, held as
// double.
constexpr double Pi = 3.1415927410125732;
constexpr double HalfPi = 1.5707963705062866;
constexpr double TwoPi = 6.2831854820251465;

// Direction of texel (u, v) of a face, as panorama angles: A and B for the longitude, C for the latitude.
void panorama_direction(uint32_t face, double u, double v, double q, double &a, double &b, double &c) {
	switch(face) {
		// q is 1 / |(u, v, 1)|, so (a, b, c) has unit length. Example: face 4 at its centre, u = v
		// = 0, gives (0, 0, 1), and acos(1) = 0 puts it on the top row.
		case 0: a = q; b = q * v; c = -q * u; break;
		case 1: a = -q; b = q * v; c = q * u; break;
		case 2: a = q * u; b = -q; c = q * v; break;
		case 3: a = q * u; b = q; c = -q * v; break;
		case 4: a = q * u; b = q * v; c = q; break;
		default: a = -q * u; b = q * v; c = -q; break;
	}
}

uint32_t panorama_face_size(uint32_t width) {
	// Gives the smallest power of two not below width / 4 - 1, at least 1: width 2048 gives 511,
	// so size 512, and widths under 12 give 1. Signed arithmetic stops the - 1 from wrapping when
	// width is under 4.
	int64_t quarter = (int64_t)(width / 4) - 1;
	uint32_t size = 1;
	while((int64_t)size < quarter) size <<= 1;
	return size;
}

} // namespace

Image Image::toType(Type dst_type, Flags flags, Async *async) const {
	(void)async;
	Image ret;
	// An image without data converts to an empty image.
	if(data == nullptr) return ret;
	if(dst_type == type) {
		ret.copy(*this);
		return ret;
	}

	if(type == Type2D && dst_type == TypeCube) {
		const FaceCell *cells = nullptr;
		uint32_t size = 0;
		// Layouts are told apart by aspect ratio, tested in order: 6:1, 1:6, 4:3 cross, 3:4 cross.
		// Products are widened to 64 bits so they cannot overflow, and any other shape is read as
		// a panorama.
		if(width == 6 * (uint64_t)height) cells = horizontal_strip, size = height;
		else if(6 * (uint64_t)width == height) cells = vertical_strip, size = width;
		else if(3 * (uint64_t)width == 4 * (uint64_t)height) cells = horizontal_cross, size = width / 4;
		else if(4 * (uint64_t)width == 3 * (uint64_t)height) cells = vertical_cross, size = height / 4;

		if(cells != nullptr) {
			// The cube keeps a mip chain when the source has one, and src_slice copies as many
			// levels as the new cube has.
			bool chain = (mipmaps > 1);
			if(!ret.create(TypeCube, format, Size(size, size, 1), layers, chain, FlagNone)) {
				ret.clear();
				return ret;
			}
			Slice src_slice(0, faces, 0, layers, 0, ret.getMipmaps());
			bool strip = (cells == horizontal_strip || cells == vertical_strip);
			Image cell;
			// Only the vertical cross has turned cells, so only it needs the face-sized staging
			// image.
			if(cells == vertical_cross && !cell.create(Type2D, format, Size(size, size, 1), layers, chain, FlagNone)) {
				ret.clear();
				return ret;
			}
			for(uint32_t face = 0; face < 6; face++) {
				const FaceCell &c = cells[face];
				Region region(c.x * size, c.y * size, 0, size, size, 1);
				if(c.turns == 0) {
					bool copied = ret.copy(*this, Origin(0, 0, 0), region, Slice(face, 1, 0, 1, 0, 1), src_slice);
					// Copy failures are logged only for strips; cross copies fail without a
					// message.
					if(strip && !copied) Log::printf(Log::Error, "Image::toType(): can't convert %s to Cube\n", getDescription().get());
					continue;
				}
				// turned cells go through a face-sized image
				cell.copy(*this, Origin(0, 0, 0), region, Slice(0, 1, 0, 1, 0, 1), src_slice);
				Image turned = cell.getRotated(c.turns, Slice(0, cell.getFaces(), 0, cell.getLayers(), 0, cell.getMipmaps()));
				ret.copy(turned, Slice(face, 1, 0, 1, 0, 1), Slice(0, turned.getFaces(), 0, turned.getLayers(), 0, turned.getMipmaps()));
			}
			return ret;
		}

		// panorama: every face texel looks up its direction
		uint32_t size_n = panorama_face_size(width);
		// No mip chain, and no clearing, because every texel is written below.
		if(!ret.create(TypeCube, format, Size(size_n, size_n, 1), layers, false, FlagNoClear)) {
			ret.clear();
			return ret;
		}
		double step = 2.0 / size_n;
		for(uint32_t layer = 0; layer < layers; layer++) {
			ImageSampler src;
			if(!src.create(*this, Slice(0, 1, layer, 1, 0, 1))) {
				ret.clear();
				return ret;
			}
			for(uint32_t face = 0; face < 6; face++) {
				ImageSampler dst;
				if(!dst.create(ret, Slice(face, 1, layer, 1, 0, 1))) {
					ret.clear();
					return ret;
				}
				for(uint32_t j = 0; j < size_n; j++) {
					// u and v are texel centres spread over [-1, 1]: with size_n 4 the step is
					// 0.5, and i = 0 gives u = -0.75.
					double v = (j + 0.5) * step - 1.0;
					for(uint32_t i = 0; i < size_n; i++) {
						double u = (i + 0.5) * step - 1.0;
						double q = 1.0 / std::sqrt(u * u + v * v + 1.0);
						double a, b, c;
						panorama_direction(face, u, v, q, a, b, c);
						// atan2 in [-pi, pi] maps to [0, width - 1], and acos in [0, pi] maps to
						// [0, height - 1]. c is clamped first because rounding can push it past
						// ±1, where acos gives NaN. Sampling without repeat clamps at the left and
						// right seam instead of wrapping.
						double x = (std::atan2(a, b) * InvTwoPi + 0.5) * (width - 1.0);
						double y = std::acos(std::min(std::max(c, -1.0), 1.0)) * ((height - 1.0) * InvPi);
						dst.set2D(i, j, src.get2D(x, y, false));
					}
				}
			}
		}
		return ret;
	}

	if(type == TypeCube && dst_type == Type2D) {
		uint32_t size = width;
		if((flags & FlagPanorama) == 0) {
			// Without FlagPanorama the faces go into a 4:3 horizontal cross, using the cells the
			// 2D-to-cube path reads. Each face's copy carries all layers and mip levels.
			if(!ret.create(Type2D, format, Size(4 * size, 3 * size, 1), layers, mipmaps > 1, FlagNone)) {
				ret.clear();
				return ret;
			}
			for(uint32_t face = 0; face < 6; face++) {
				const FaceCell &c = horizontal_cross[face];
				ret.copy(*this, Origin(c.x * size, c.y * size, 0), Region(0, 0, 0, size, size, 1), Slice(0, 1, 0, 1, 0, 1), Slice(face, 1, 0, layers, 0, mipmaps));
			}
			return ret;
		}

		uint32_t w = 4 * width, h = 2 * height;
		if(!ret.create(Type2D, format, Size(w, h, 1), layers, false, FlagNoClear)) {
			ret.clear();
			return ret;
		}
		for(uint32_t layer = 0; layer < layers; layer++) {
			ImageSampler src, dst;
			if(!src.create(*this, Slice(0, 1, layer, 1, 0, 1)) || !dst.create(ret, Slice(0, 1, layer, 1, 0, 1))) {
				ret.clear();
				return ret;
			}
			for(uint32_t y = 0; y < h; y++) {
				// Latitude runs from pi / 2 on the top row to -pi / 2 on the bottom, and longitude
				// from 2 pi down to 0 across. The top row therefore samples direction (0, 0, 1),
				// which is face 4.
				double lat = y * -Pi * (1.0 / (h - 1)) + HalfPi;
				double sl = std::sin(lat), cl = std::cos(lat);
				for(uint32_t x = 0; x < w; x++) {
					double lon = TwoPi - x * TwoPi * (1.0 / (w - 1));
					double so = std::sin(lon), co = std::cos(lon);
					dst.set2D(x, y, src.getCube((float)(cl * so), (float)(cl * co), (float)sl, FilterLinear));
				}
			}
		}
		return ret;
	}

	// Any other pair of types logs an error and returns an empty image.
	Log::printf(Log::Error, "Image::toType(): can't convert %s image to %s\n", getDescription().get(), getTypeName(dst_type));
	return ret;
}

} // namespace Velk
