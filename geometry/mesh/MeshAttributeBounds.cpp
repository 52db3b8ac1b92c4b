// Bounding box and sphere of position-like attributes, and the rotation of smallest box volume.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Allocator.h"
#include "core/Array.h"
#include "core/Log.h"
#include "core/Quaternion.h"
#include "core/Simd.h"
#include "core/Sort.h"
#include "geometry/mesh/MeshAttribute.h"

namespace Velk {

namespace {

// (min + max) * 0.5, in halves where the sum of finite corners leaves the range
Vector3<float> box_centre(const BoundBox<float> &box) {
	Vector3<float> ret = (box.min + box.max) * 0.5f;
	for(unsigned k = 0; k < 3; k++) {
		if(!std::isfinite(ret[k]) && std::isfinite(box.min[k]) && std::isfinite(box.max[k])) ret[k] = box.min[k] * 0.5f + box.max[k] * 0.5f;
	}
	return ret;
}

float get_bound_box_volume(const Vector3<float32x8_t> &minimum, const Vector3<float32x8_t> &maximum) {
	float ret = 1.0f;
	for(unsigned k = 0; k < 3; k++) {
		float low = minimum[k][0], high = maximum[k][0];
		for(unsigned i = 1; i < 8; i++) {
			if(minimum[k][i] < low) low = minimum[k][i];
			if(maximum[k][i] > high) high = maximum[k][i];
		}
		float extent = high - low;
		ret *= (extent > 1e-8f) ? extent : 1e-8f;
	}
	return ret;
}

// farthest points come first, so a poor rotation passes the limit after a few groups
float get_bound_box_volume(const Matrix4x3<float> &transform, const Vector3<float32x8_t> *groups, uint32_t count, float limit) {
	Vector3<float32x8_t> minimum = transform * groups[0];
	Vector3<float32x8_t> maximum = minimum;
	for(uint32_t g = 1; g < count; g++) {
		Vector3<float32x8_t> p = transform * groups[g];
		for(unsigned k = 0; k < 3; k++) {
			minimum[k] = min(minimum[k], p[k]);
			maximum[k] = max(maximum[k], p[k]);
		}
		if((g & 7) == 7 && get_bound_box_volume(minimum, maximum) > limit) return FLT_MAX;
	}
	return get_bound_box_volume(minimum, maximum);
}

Matrix4x3<float> get_rotation(const Vector3<float> &angles) {
	Quaternion<float> q;
	q.setRotateZYX(angles);
	return Matrix4x3<float>(
		Vector4<float>(1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y - q.z * q.w), 2.0f * (q.x * q.z + q.y * q.w), 0.0f),
		Vector4<float>(2.0f * (q.x * q.y + q.z * q.w), 1.0f - 2.0f * (q.x * q.x + q.z * q.z), 2.0f * (q.y * q.z - q.x * q.w), 0.0f),
		Vector4<float>(2.0f * (q.x * q.z - q.y * q.w), 2.0f * (q.y * q.z + q.x * q.w), 1.0f - 2.0f * (q.x * q.x + q.y * q.y), 0.0f));
}

} // namespace

BoundBox<float> MeshAttribute::getBoundBox() const {
	BoundBox<float> ret;
	uint32_t components = (format == FormatRGf32) ? 2 : (format == FormatRGBf32 || format == FormatRGBAf32) ? 3 : 0;
	if(components == 0) {
		Log::printf(Log::Error, "MeshAttribute::getBoundBox(): unsupported attribute format %s\n", getFormatName(format));
		return ret;
	}
	for(uint32_t i = 0; i < size; i++) {
		float v[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
		memcpy(v, data + (size_t)i * stride, components * sizeof(float));
		ret.expand(Vector3<float>(v[0], v[1], v[2]));
	}
	if(components == 2) ret.min.z = ret.max.z = 0.0f;
	return ret;
}

BoundSphere<float> MeshAttribute::getBoundSphere() const {
	BoundSphere<float> ret;
	if(format == FormatRGBf32) {
		if(size == 0) return ret;
		Array<Vector3<float>> points;
		points.resize(size);
		memcpy(points.get(), data, (size_t)size * sizeof(Vector3<float>));
		ret.set(points.get(), size);
		return ret;
	}
	BoundBox<float> box = getBoundBox();
	ret.center = box_centre(box);
	Vector3<float> half = box.max - ret.center;
	float radius2 = length2(half);
	ret.radius = (radius2 > 0.0f) ? sqrtf(radius2) : 0.0f;
	float largest = std::fmax(std::fabs(half.x), std::fmax(std::fabs(half.y), std::fabs(half.z)));
	// a squared length beyond the range: the length of the half extent scaled to its largest component
	if(!std::isfinite(radius2) && std::isfinite(largest)) ret.radius = largest * sqrtf(length2(half / largest));
	return ret;
}

Matrix4x3<float> MeshAttribute::getMinTransform(float step, uint32_t axes, uint32_t iterations) const {
	const MeshAttribute *points = this;
	MeshAttribute *temporary = nullptr;
	if(format != FormatRGBf32) {
		temporary = toFormat(FormatRGBf32);
		if(temporary == nullptr) {
			Log::printf(Log::Error, "MeshAttribute::getMinTransform(): unsupported attribute format %s\n", getFormatName(format));
			return Matrix4x3<float>::identity;
		}
		points = temporary;
	}
	BoundBox<float> box = points->getBoundBox();
	Vector3<float> center = box_centre(box);
	Matrix4x3<float> translation;
	for(unsigned k = 0; k < 3; k++) translation.rows[k].w = -center[k];
	uint32_t num = points->getSize();
	// without points no volume exists, and a step that never reaches 90 degrees is no search
	if(num == 0 || !(step > 0.0f) || iterations == 0 || (axes & 7) == 0) {
		delete temporary;
		return translation;
	}
	const Vector3<float> *src = reinterpret_cast<const Vector3<float>*>(points->getData());

	Array<float> distances;
	Array<uint32_t> order;
	distances.resize(num);
	order.resize(num);
	for(uint32_t i = 0; i < num; i++) {
		distances[i] = -length2(src[i] - center);
		order[i] = i;
	}
	quickSort<float, uint32_t, QuickCompare<float>, 512>(distances.get(), order.get(), num);

	uint32_t count = (num + 7) / 8;
	Array<Vector3<float32x8_t>> groups;
	groups.resize(count);
	for(uint32_t g = 0; g < count; g++) {
		alignas(32) float v[3][8];
		for(uint32_t s = 0; s < 8; s++) {
			uint32_t i = g * 8 + s;
			const Vector3<float> &p = src[(i < num) ? order[i] : 0];
			for(unsigned k = 0; k < 3; k++) v[k][s] = p[k] - center[k];
		}
		groups[g] = Vector3<float32x8_t>(float32x8_t::load(v[0]), float32x8_t::load(v[1]), float32x8_t::load(v[2]));
	}

	Matrix4x3<float> base;
	Vector3<float> extent = box.max - box.min;
	float volume = 1.0f;
	for(unsigned k = 0; k < 3; k++) volume *= (extent[k] > 1e-8f) ? extent[k] : 1e-8f;
	// float angles between 64 and 90 degrees lie 2^-17 apart, so a finer step adds no angle there: it searches at
	// that spacing, which bounds a round to 90 * 2^17 angles per axis (a count far below the counter's wrap)
	const float finest = 0x1p-17f;
	if(step < finest) step = finest;
	for(uint32_t iteration = 0; iteration < iterations; iteration++) {
		Vector3<float> best(0.0f);
		// z angle first, then y, then x
		for(int k = 2; k >= 0; k--) {
			if((axes & (1u << k)) == 0) continue;
			// the angles as multiples of the step: a sum of steps too small to move past a reached angle never ends
			for(uint32_t i = 0;; i++) {
				float a = (float)i * step;
				if(!(a < 90.0f)) break;
				Vector3<float> angles = best;
				angles[k] = a;
				float v = get_bound_box_volume(get_rotation(angles) * base, groups.get(), count, volume);
				if(volume > v) {
					best[k] = a;
					volume = v;
				}
			}
		}
		base = get_rotation(best) * base;
	}
	delete temporary;
	return base * translation;
}

} // namespace Velk
