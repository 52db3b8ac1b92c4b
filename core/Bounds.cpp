#include "core/Bounds.h"

#include <cmath>
#include <type_traits>

namespace Velk {

namespace {

// Signs of x, y (and z) of the directions tried for an enclosing sphere or circle, in their fixed order.
const signed char sphere_directions[13][3] = {
	{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0}, {1, 0, 1}, {1, 0, -1},
	{0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1},
};
const signed char circle_directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

template <class T> T direction_value(const Vector3<T>& p, const signed char* d) { return p.x * T(d[0]) + p.y * T(d[1]) + p.z * T(d[2]); }
template <class T> T direction_value(const Vector2<T>& p, const signed char* d) { return p.x * T(d[0]) + p.y * T(d[1]); }

template <class T> constexpr unsigned dimensions(const Vector2<T>&) { return 2; }
template <class T> constexpr unsigned dimensions(const Vector3<T>&) { return 3; }

// (a + b)/2, in halves on the axes where the sum leaves the range.
template <class V> V middle(const V& a, const V& b) {
	V ret = (a + b) * typename V::Type(0.5);
	for(unsigned k = 0; k < dimensions(a); k++) {
		if(!std::isfinite(ret[k])) ret[k] = a[k] * typename V::Type(0.5) + b[k] * typename V::Type(0.5);
	}
	return ret;
}

// The largest component magnitude, for lengths whose squares leave the range.
template <class V> typename V::Type largest(const V& d) {
	typename V::Type ret(0);
	for(unsigned k = 0; k < dimensions(d); k++) ret = std::fmax(ret, std::fabs(d[k]));
	return ret;
}

// |d| when its square d2 is not finite: measured on d scaled to its largest component.
template <class V> typename V::Type wide_length(const V& d, const typename V::Type& d2) {
	using T = typename V::Type;
	T m = largest(d);
	if(std::isfinite(d2) || !std::isfinite(m) || !(m > T(0))) return sqrt_estimate(d2);
	return m * sqrt_estimate(length2(d / m));
}

// The midpoint of the extreme points of the best direction, with the radius reaching every point, the points read as W;
// false when a direction's value or a length left the range of W's scalar.
template <class W, class V, class T, unsigned Num, unsigned Dim>
bool enclose_as(const V* points, unsigned num, const signed char (&directions)[Num][Dim], W& center, T& radius) {
	radius = T(FLT_MAX);
	bool found = false, kept = true;
	for(unsigned i = 0; i < Num; i++) {
		unsigned lo = 0, hi = 0;
		T lo_value = direction_value(W(points[0]), directions[i]), hi_value = lo_value;
		kept = kept && std::isfinite(lo_value);
		for(unsigned j = 1; j < num; j++) {
			T value = direction_value(W(points[j]), directions[i]);
			kept = kept && std::isfinite(value);
			if(value < lo_value) lo_value = value, lo = j;
			if(value > hi_value) hi_value = value, hi = j;
		}
		W c = middle(W(points[lo]), W(points[hi]));
		// distances whose squares leave the range are compared as lengths; they exceed every other one
		T r2 = T(0), far = T(0);
		for(unsigned j = 0; j < num; j++) {
			W d = W(points[j]) - c;
			T d2 = length2(d);
			if(std::isinf(d2)) {
				T l = wide_length(d, d2);
				kept = kept && std::isfinite(l);
				// a length that is not a number keeps the candidate out, as its square did
				if(far == far && !(l <= far)) far = l;
			} else if(d2 > r2) {
				r2 = d2;
			}
		}
		T r = (far > T(0) || far != far) ? far : sqrt_estimate(r2);
		// the first candidate counts even when it reaches FLT_MAX
		if(r < radius || (!found && r >= radius)) center = c, radius = r, found = true;
	}
	return kept;
}

template <class T> Vector2<double> widened(const Vector2<T>&);
template <class T> Vector3<double> widened(const Vector3<T>&);

// A double length as the smallest float not below it (infinity beyond FLT_MAX), so the rounded sphere still encloses.
inline float round_out(double x) {
	if(!(x <= double(FLT_MAX))) return INFINITY;
	float ret = float(x);
	return (double(ret) < x) ? std::nextafter(ret, INFINITY) : ret;
}

// Float points whose sums or distances leave the float range are enclosed in double, the radius reaching out to the centre
// rounded to float.
template <class V, class T, unsigned Num, unsigned Dim>
void enclose_points(const V* points, unsigned num, const signed char (&directions)[Num][Dim], V& center, T& radius) {
	if(num == 0) {
		center = V(T(0));
		radius = T(-FLT_MAX);
		return;
	}
	if(num == 1) {
		center = points[0];
		radius = T(FLT_MIN);
		return;
	}
	if(enclose_as(points, num, directions, center, radius)) return;
	if constexpr(std::is_same_v<T, float>) {
		using W = decltype(widened(center));
		W c;
		double r;
		enclose_as(points, num, directions, c, r);
		center = V(c);
		radius = round_out(r + length(c - W(center)));
	}
}

template <class V, class T> void expand_sphere(V& center, T& radius, const V& c, const T& r) {
	if(!(radius > T(0))) {
		center = c, radius = r;
		return;
	}
	V delta = c - center;
	T d2 = length2(delta);
	if(!(d2 > T(0))) {
		if(r > radius) radius = r;
		return;
	}
	T d = sqrt_estimate(d2);
	// centres whose distance squares beyond the range are measured on their halved difference
	bool wide = !std::isfinite(d2);
	V half;
	T half_d = T(0);
	if(wide) {
		half = c * T(0.5) - center * T(0.5);
		half_d = wide_length(half, length2(half));
		d = half_d * T(2);
	}
	if(radius < r - d) {
		center = c, radius = r;
		return;
	}
	if(radius >= r + d) return;
	if(!wide) {
		V next = (center + c + delta * ((r - radius) / d)) * T(0.5);
		T next_radius = (d + radius + r) * T(0.5);
		bool finite = std::isfinite(next_radius);
		for(unsigned k = 0; k < dimensions(c); k++) finite = finite && std::isfinite(next[k]);
		if(finite) {
			center = next, radius = next_radius;
			return;
		}
		half = c * T(0.5) - center * T(0.5);
		half_d = d * T(0.5);
	}
	// the same sphere from halves, where a sum on the way leaves the range
	T k = (r * T(0.5) - radius * T(0.5)) / half_d;
	center = center * T(0.5) + c * T(0.5) + half * k;
	radius = half_d + radius * T(0.5) + r * T(0.5);
}

} // namespace

template <class T> void BoundBox<T>::set(const Vector3<T>* points, unsigned num) {
	*this = BoundBox();
	for(unsigned i = 0; i < num; i++) expand(points[i]);
}

template <class T> void BoundRect<T>::set(const Vector2<T>* points, unsigned num) {
	*this = BoundRect();
	for(unsigned i = 0; i < num; i++) expand(points[i]);
}

template <class T> void BoundSphere<T>::set(const Vector3<T>* points, unsigned num) { enclose_points(points, num, sphere_directions, center, radius); }

template <class T> void BoundSphere<T>::expand(const Vector3<T>& c, const T& r) { expand_sphere(center, radius, c, r); }

template <class T> void BoundSphere<T>::expand(const Vector3<T>& box_min, const Vector3<T>& box_max) {
	Vector3<T> c = middle(box_min, box_max);
	Vector3<T> d = box_max - c;
	expand_sphere(center, radius, c, wide_length(d, length2(d)));
}

template <class T> void BoundCircle<T>::set(const Vector2<T>* points, unsigned num) { enclose_points(points, num, circle_directions, center, radius); }

template <class T> void BoundCircle<T>::expand(const Vector2<T>& c, const T& r) { expand_sphere(center, radius, c, r); }

template struct BoundBox<float>;
template struct BoundBox<double>;
template struct BoundSphere<float>;
template struct BoundSphere<double>;
template struct BoundCircle<float>;
template struct BoundCircle<double>;
template struct BoundRect<float>;
template struct BoundRect<double>;

} // namespace Velk
