// Bounding volumes: boxes, spheres, circles and rectangles, with the empty conventions their users merge on.
#pragma once

#include <cfloat>
#include <limits>

#include "core/Vector.h"

namespace Velk {

template <class T> struct BoundSphere;

// The corner value of empty boxes and rects: the largest finite T (FLT_MAX for float), so any finite point replaces it.
template <class T> inline constexpr T bound_empty = std::numeric_limits<T>::max();

// Empty: min +bound_empty and max -bound_empty on every axis, so any point replaces them.
template <class T> struct BoundBox {
	using Vector = Vector3<T>;
	Vector3<T> min = Vector3<T>(bound_empty<T>), max = Vector3<T>(-bound_empty<T>);

	constexpr BoundBox() = default;
	constexpr BoundBox(const Vector3<T>& box_min, const Vector3<T>& box_max) : min(box_min), max(box_max) {}
	// an empty box stays empty in the other scalar type
	template <class U> constexpr explicit(vector_narrowing<T, U>) BoundBox(const BoundBox<U>& b) : min(Vector3<T>(b.min)), max(Vector3<T>(b.max)) {
		const U e = bound_empty<U>;
		if(b.min.x == e && b.min.y == e && b.min.z == e && b.max.x == -e && b.max.y == -e && b.max.z == -e) *this = BoundBox();
	}
	// The box clipped to the cube around the sphere.
	BoundBox(const BoundBox& box, const BoundSphere<T>& sphere)
		: min(Velk::max(box.min, sphere.center - Vector3<T>(sphere.radius))), max(Velk::min(box.max, sphere.center + Vector3<T>(sphere.radius))) {}

	bool isValid() const { return min.x <= max.x; }
	void clear() { *this = BoundBox(); }
	void set(const Vector3<T>* points, unsigned num);
	void expand(const Vector3<T>& point) { min = Velk::min(min, point), max = Velk::max(max, point); }
	void expand(const BoundBox& box) { min = Velk::min(min, box.min), max = Velk::max(max, box.max); }
};

// Empty: radius -FLT_MAX; any radius not above 0 counts as empty, one point has radius FLT_MIN.
template <class T> struct BoundSphere {
	using Vector = Vector3<T>;
	Vector3<T> center;
	T radius = T(-FLT_MAX);

	constexpr BoundSphere() = default;
	constexpr BoundSphere(const Vector3<T>& c, const T& r) : center(c), radius(r) {}
	template <class U> constexpr explicit(vector_narrowing<T, U>) BoundSphere(const BoundSphere<U>& s) : center(Vector3<T>(s.center)), radius(T(s.radius)) {}

	bool isValid() const { return radius > T(0); }
	void clear() { *this = BoundSphere(); }
	// An enclosing sphere, not in general the smallest one.
	void set(const Vector3<T>* points, unsigned num);
	// Grows to the smallest sphere enclosing this one and the given one.
	void expand(const Vector3<T>& c, const T& r);
	// Grows to enclose the sphere through the corners of the box.
	void expand(const Vector3<T>& box_min, const Vector3<T>& box_max);
};

template <class T> struct BoundCircle {
	using Vector = Vector2<T>;
	Vector2<T> center;
	T radius = T(-FLT_MAX);

	constexpr BoundCircle() = default;
	constexpr BoundCircle(const Vector2<T>& c, const T& r) : center(c), radius(r) {}

	bool isValid() const { return radius > T(0); }
	void clear() { *this = BoundCircle(); }
	void set(const Vector2<T>* points, unsigned num);
	void expand(const Vector2<T>& c, const T& r);
};

// Empty: min +bound_empty and max -bound_empty on both axes.
template <class T> struct BoundRect {
	using Vector = Vector2<T>;
	Vector2<T> min = Vector2<T>(bound_empty<T>), max = Vector2<T>(-bound_empty<T>);

	constexpr BoundRect() = default;
	constexpr BoundRect(const Vector2<T>& rect_min, const Vector2<T>& rect_max) : min(rect_min), max(rect_max) {}

	bool isValid() const { return min.x <= max.x; }
	void clear() { *this = BoundRect(); }
	void set(const Vector2<T>* points, unsigned num);
	void expand(const Vector2<T>& point) { min = Velk::min(min, point), max = Velk::max(max, point); }
	void expand(const BoundRect& rect) { min = Velk::min(min, rect.min), max = Velk::max(max, rect.max); }
};

} // namespace Velk
