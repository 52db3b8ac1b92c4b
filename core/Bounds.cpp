#include "core/Bounds.h"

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

// The midpoint of the extreme points of the best direction, with the radius reaching every point.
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
	radius = T(FLT_MAX);
	for(unsigned i = 0; i < Num; i++) {
		unsigned lo = 0, hi = 0;
		T lo_value = direction_value(points[0], directions[i]), hi_value = lo_value;
		for(unsigned j = 1; j < num; j++) {
			T value = direction_value(points[j], directions[i]);
			if(value < lo_value) lo_value = value, lo = j;
			if(value > hi_value) hi_value = value, hi = j;
		}
		V c = (points[lo] + points[hi]) * T(0.5);
		T r2 = T(0);
		for(unsigned j = 0; j < num; j++) {
			T d2 = length2(points[j] - c);
			if(d2 > r2) r2 = d2;
		}
		T r = sqrt_estimate(r2);
		if(r < radius) center = c, radius = r;
	}
}

template <class V, class T> void expand_sphere(V& center, T& radius, const V& c, const T& r) {
	if(!(radius > T(0))) {
		center = c, radius = r;
		return;
	}
	T d2 = length2(c - center);
	if(!(d2 > T(0))) {
		if(r > radius) radius = r;
		return;
	}
	T d = sqrt_estimate(d2);
	if(radius < r - d) {
		center = c, radius = r;
		return;
	}
	if(radius >= r + d) return;
	center = (center + c + (c - center) * ((r - radius) / d)) * T(0.5);
	radius = (d + radius + r) * T(0.5);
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
	Vector3<T> c = (box_min + box_max) * T(0.5);
	expand_sphere(center, radius, c, sqrt_estimate(length2(box_max - c)));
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
