// Keyframe tracks: storage, key ranges and the whole-track edits of axis flips and scaling.
#include "geometry/mesh/MeshAxes.h"
#include "geometry/mesh/MeshTransform.h"

#include <cfloat>

namespace Velk {

// Empties the dropped tracks along with the live ones, because set_key checks new keys against the
// dropped keys that lie inside the first and last spans; keys left from before a clear would
// wrongly block later drops.
void MeshTransform::clear() {
	translate.clear();
	rotate.clear();
	scale.clear();
	morph.clear();
	dropped_translate.clear();
	dropped_rotate.clear();
	dropped_scale.clear();
	dropped_morph.clear();
}

// Only the live tracks are read. When every track is empty this returns FLT_MAX and getMaxTime
// returns -FLT_MAX, so the minimum is then greater than the maximum.
double MeshTransform::getMinTime() const {
	double ret = FLT_MAX;
	auto first = [&ret](const auto &track) {
		if(!track.empty() && track.begin()->key < ret) ret = track.begin()->key;
	};
	first(translate);
	first(rotate);
	first(scale);
	first(morph);
	return ret;
}

double MeshTransform::getMaxTime() const {
	double ret = -FLT_MAX;
	auto last = [&ret](const auto &track) {
		if(!track.empty() && track.last()->key > ret) ret = track.last()->key;
	};
	last(translate);
	last(rotate);
	last(scale);
	last(morph);
	return ret;
}

namespace {

// A c of ~0u negates no axis. Otherwise axis c is negated before a and b are swapped: a=0, b=1,
// c=2 turns (x, y, z) into (y, x, -z). When a equals b the swap does nothing.
void flip_translate(Map<double, Vector3<double>> &track, uint32_t a, uint32_t b, uint32_t c) {
	for(auto &key : track) {
		Vector3<double> &v = key.value;
		if(c != ~0u) v[c] = -v[c];
		double t = v[a];
		v[a] = v[b];
		v[b] = t;
	}
}

// The vector part is negated as a whole when exactly one of the two mirrorings happens: a negated
// axis, or a swap of two different axes. With c=2 and a=b=0, all three are negated and then z is
// negated back, giving (-x, -y, z). w never changes.
void flip_rotate(Map<double, Quaternion<float>> &track, uint32_t a, uint32_t b, uint32_t c) {
	bool negate = (c != ~0u) != (a != b);
	for(auto &key : track) {
		float v[3] = { key.value.x, key.value.y, key.value.z };
		if(negate) v[0] = -v[0], v[1] = -v[1], v[2] = -v[2];
		if(c != ~0u) v[c] = -v[c];
		float t = v[a];
		v[a] = v[b];
		v[b] = t;
		key.value.x = v[0], key.value.y = v[1], key.value.z = v[2];
	}
}

// Scale keys are only swapped between axes a and b. Negating axis c leaves them as they are.
void flip_scale(Map<double, Vector3<float>> &track, uint32_t a, uint32_t b) {
	for(auto &key : track) {
		Vector3<float> &v = key.value;
		float t = v[a];
		v[a] = v[b];
		v[b] = t;
	}
}

} // namespace

// Only translation keys are scaled. The dropped ones are scaled too so that later tolerance checks
// compare values in the same frame.
void MeshTransform::setTransform(const Vector3<double> &s) {
	for(auto &key : translate) key.value = key.value * s;
	for(auto &key : dropped_translate) key.value = key.value * s;
}

// An invalid axis combination leaves every track untouched. Morph weights have no axes and are not
// flipped.
void MeshTransform::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(!mesh_axes_valid(a, b, c)) return;
	flip_translate(translate, a, b, c);
	flip_translate(dropped_translate, a, b, c);
	flip_rotate(rotate, a, b, c);
	flip_rotate(dropped_rotate, a, b, c);
	flip_scale(scale, a, b);
	flip_scale(dropped_scale, a, b);
}

// An estimate: the object itself plus one tree node for every key in the live and dropped tracks.
uint64_t MeshTransform::getMemory() const {
	return sizeof(MeshTransform) + (uint64_t)(translate.size() + dropped_translate.size()) * sizeof(Map<double, Vector3<double>>::Node) +
		(uint64_t)(rotate.size() + dropped_rotate.size()) * sizeof(Map<double, Quaternion<float>>::Node) +
		(uint64_t)(scale.size() + dropped_scale.size()) * sizeof(Map<double, Vector3<float>>::Node) +
		(uint64_t)(morph.size() + dropped_morph.size()) * sizeof(Map<double, Vector4<float>>::Node);
}

} // namespace Velk
