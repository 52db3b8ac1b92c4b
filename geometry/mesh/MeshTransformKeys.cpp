// Keyframe tracks: setting keys with redundancy dropping, sampling, composing and re-keying under a transform.
#include "geometry/mesh/MeshTransform.h"

#include <cmath>

#include "core/Array.h"
#include "core/Simd.h"

namespace Velk {

namespace {

// |a - b| within e absolutely or relative to the larger magnitude; a NaN counts as a match
template <class T> bool match_component(T a, T b, T e) {
	T m = std::fabs(a) > std::fabs(b) ? std::fabs(a) : std::fabs(b);
	T bound = e * m > e ? e * m : e;
	return !(std::fabs(a - b) > bound);
}

bool match(const Vector3<double> &a, const Vector3<double> &b, float e) {
	for(unsigned i = 0; i < 3; i++) if(!match_component(a[i], b[i], (double)e)) return false;
	return true;
}
bool match(const Vector3<float> &a, const Vector3<float> &b, float e) {
	for(unsigned i = 0; i < 3; i++) if(!match_component(a[i], b[i], e)) return false;
	return true;
}
bool match(const Vector4<float> &a, const Vector4<float> &b, float e) {
	for(unsigned i = 0; i < 4; i++) if(!match_component(a[i], b[i], e)) return false;
	return true;
}
bool match(const Quaternion<float> &a, const Quaternion<float> &b, float e) {
	return match(a.getVector(), b.getVector(), e);
}

Quaternion<float> normalize_rotate(const Quaternion<float> &q) {
	float r = rsqrt(dot(q, q));
	return Quaternion<float>(q.x * r, q.y * r, q.z * r, q.w * r);
}

// Values further apart than the range overflow b - a; they are interpolated in halves from the nearer end.
template <class T> T lerp_wide(T a, T b, T k) {
	T h = b * T(0.5) - a * T(0.5);
	return (k <= T(0.5)) ? a + (h * k) * T(2) : b - (h * (T(1) - k)) * T(2);
}
template <class V, class T> V lerp_finite(V ret, const V &a, const V &b, T k, unsigned num) {
	for(unsigned i = 0; i < num; i++) {
		if(!std::isfinite(ret[i]) && std::isfinite(a[i]) && std::isfinite(b[i])) ret[i] = lerp_wide(a[i], b[i], k);
	}
	return ret;
}

// the setters round the factor to single precision for every track
Vector3<double> lerp(const Vector3<double> &a, const Vector3<double> &b, double k) { return lerp_finite(a + (b - a) * k, a, b, k, 3); }
Vector3<float> lerp(const Vector3<float> &a, const Vector3<float> &b, double k) { return lerp_finite(a + (b - a) * (float)k, a, b, (float)k, 3); }
Vector4<float> lerp(const Vector4<float> &a, const Vector4<float> &b, double k) { return lerp_finite(a + (b - a) * (float)k, a, b, (float)k, 4); }
Quaternion<float> lerp(const Quaternion<float> &a, const Quaternion<float> &b, double k) { return normalize_rotate(slerp(a, b, (float)k)); }

double key_factor(double t, double ta, double tb, bool single) {
	double k = (t - ta) / (tb - ta);
	// keys further apart than the range are measured in halves
	if(!std::isfinite(tb - ta)) k = (t * 0.5 - ta * 0.5) / (tb * 0.5 - ta * 0.5);
	return single ? (double)(float)k : k;
}

float vector_dot(const Quaternion<float> &a, const Quaternion<float> &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// the middle key lies between two rotations only when both sit in its hemisphere or both outside
template <class V> bool same_side(const V &, const V &, const V &) { return true; }
bool same_side(const Quaternion<float> &m, const Quaternion<float> &x, const Quaternion<float> &y) {
	return (vector_dot(m, x) > 0.0f) == (vector_dot(m, y) > 0.0f);
}

// Whether a key dropped earlier still lies on the interpolation between a and b within the tolerance.
template <class V> bool keeps_dropped(const Map<double, V> &dropped, double ta, const V &a, double tb, const V &b, float e) {
	for(auto it = dropped.next(ta); it && it->key < tb; ++it) {
		if(!same_side(it->value, a, b)) return false;
		if(!match(it->value, lerp(a, b, key_factor(it->key, ta, tb, true)), e)) return false;
	}
	return true;
}

// Only the first and the last span widen when a key is dropped, so dropped keys inside other spans are forgotten.
template <class V> void forget_dropped(const Map<double, V> &track, Map<double, V> &dropped) {
	if(dropped.empty()) return;
	if(track.size() < 2) {
		dropped.clear();
		return;
	}
	auto second = track.begin();
	++second;
	auto before_last = track.last();
	--before_last;
	ArrayStack<double, 64> inner;
	for(auto it = dropped.next(second->key); it && it->key < before_last->key; ++it) inner.append(it->key);
	for(double key : inner) dropped.remove(key);
}

// Sets a key, dropping redundant ones; an end key goes only when the keys dropped beside it stay within the tolerance.
template <class V> void set_key(Map<double, V> &track, Map<double, V> &dropped, double t, const V &v, float e) {
	// a time that is not a number has no place among the keys
	if(t != t) return;
	dropped.remove(t);
	if(e != 0.0f && e == e && track.size() >= 2) {
		auto prev = track.prev(t);
		auto next = track.next(t);
		if(prev && next) {
			if(!track.find(t)) {
				if(same_side(v, prev->value, next->value)) {
					V value = lerp(prev->value, next->value, key_factor(t, prev->key, next->key, true));
					if(match(v, value, e)) {
						dropped.append(t, v);
						forget_dropped(track, dropped);
						return;
					}
				}
			}
		} else if(next) {
			auto next2 = next;
			++next2;
			if(next2 && same_side(next->value, v, next2->value)) {
				V value = lerp(v, next2->value, key_factor(next->key, t, next2->key, true));
				if(match(next->value, value, e) && keeps_dropped(dropped, t, v, next2->key, next2->value, e)) {
					dropped.append(next->key, next->value);
					track.remove(next);
				}
			}
		} else if(prev) {
			auto prev2 = prev;
			--prev2;
			if(prev2 && same_side(prev->value, prev2->value, v)) {
				V value = lerp(prev2->value, v, key_factor(prev->key, prev2->key, t, true));
				if(match(prev->value, value, e) && keeps_dropped(dropped, prev2->key, prev2->value, t, v, e)) {
					dropped.append(prev->key, prev->value);
					track.remove(prev);
				}
			}
		}
	}
	track.append(t, v);
	forget_dropped(track, dropped);
}

template <class V> V get_key(const Map<double, V> &track, double t, const V &empty, bool single) {
	if(track.empty()) return empty;
	auto it = track.find(t);
	if(it) return it->value;
	auto prev = track.prev(t);
	auto next = track.next(t);
	// a time that is not a number lies neither before nor after any key
	if(!prev && !next) return track.begin()->value;
	if(!prev) return next->value;
	if(!next) return prev->value;
	return lerp(prev->value, next->value, key_factor(t, prev->key, next->key, single));
}

} // namespace

void MeshTransform::setTranslate(double time, const Vector3<double> &value, float tolerance) { set_key(translate, dropped_translate, time, value, tolerance); }
void MeshTransform::setRotate(double time, const Quaternion<float> &value, float tolerance) { set_key(rotate, dropped_rotate, time, value, tolerance); }
void MeshTransform::setScale(double time, const Vector3<float> &value, float tolerance) { set_key(scale, dropped_scale, time, value, tolerance); }
void MeshTransform::setMorph(double time, const Vector4<float> &value, float tolerance) { set_key(morph, dropped_morph, time, value, tolerance); }

void MeshTransform::setTransform(double time, const Matrix4x3<double> &transform, float tolerance) {
	Vector3<double> t, s;
	Quaternion<double> r;
	transform.getComponents(t, r, s);
	setTranslate(time, t, tolerance);
	setRotate(time, Quaternion<float>(r), tolerance);
	setScale(time, Vector3<float>(s), tolerance);
}

Vector3<double> MeshTransform::getTranslate(double time) const { return get_key(translate, time, Vector3<double>(0.0), false); }
Quaternion<float> MeshTransform::getRotate(double time) const { return get_key(rotate, time, Quaternion<float>::identity, true); }
Vector3<float> MeshTransform::getScale(double time) const { return get_key(scale, time, Vector3<float>(1.0f), true); }
Vector4<float> MeshTransform::getMorph(double time) const { return get_key(morph, time, Vector4<float>(0.0f), true); }

Matrix4x3<double> MeshTransform::getTransform(double time) const {
	Matrix4x3<double> ret;
	ret.setComponents(getTranslate(time), Quaternion<double>(getRotate(time)), Vector3<double>(getScale(time)));
	return ret;
}

void MeshTransform::setTransform(const Matrix4x3<double> &transform) {
	// every sample is taken before any track changes
	Map<double, Matrix4x3<double>> samples;
	for(const auto &key : translate) samples.append(key.key, getTransform(key.key));
	for(const auto &key : rotate) if(!samples.find(key.key)) samples.append(key.key, getTransform(key.key));
	for(const auto &key : scale) if(!samples.find(key.key)) samples.append(key.key, getTransform(key.key));
	// keys dropped before are in the old frame and no longer comparable with the new values
	dropped_translate.clear();
	dropped_rotate.clear();
	dropped_scale.clear();
	for(const auto &sample : samples) setTransform(sample.key, transform * sample.value, 1e-6f);
}

} // namespace Velk
