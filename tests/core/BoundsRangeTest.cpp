// Bounds of points far out in the range of their scalar type, against a model in long double (range 1e4932, 64-bit
// mantissa), which holds every sum and square here without leaving its range.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "core/Bounds.h"

using namespace Velk;

namespace {

using Long = long double;

// The scales of each scalar type: ordinary, and where sums or squares of coordinates leave the range.
template <class T> std::vector<T> scales();
template <> std::vector<float> scales<float>() { return {1.0f, 1e19f, 1e30f, 3e38f}; }
template <> std::vector<double> scales<double>() { return {1.0, 1e154, 1e200, 1e308}; }

template <class T> T tolerance();
template <> float tolerance<float>() { return 1e-6f; }
template <> double tolerance<double>() { return 1e-14; }

template <class V> Long distance(const V& a, const V& b, unsigned dim) {
	Long s = 0;
	for(unsigned k = 0; k < dim; k++) s += ((Long)a[k] - (Long)b[k]) * ((Long)a[k] - (Long)b[k]);
	return std::sqrt(s);
}

template <class T> ::testing::AssertionResult near(T value, Long expected, const char* what) {
	Long e = std::fabs(expected) * (Long)tolerance<T>();
	if(std::isfinite(value) && std::fabs((Long)value - expected) <= e) return ::testing::AssertionSuccess();
	return ::testing::AssertionFailure() << what << " " << value << ", expected " << (double)expected;
}

// A cloud of points in [0.1, 1.1]·scale or [-1.1, -0.1]·scale per coordinate (1.1·3e38 is still below FLT_MAX).
template <class V> std::vector<V> cloud(unsigned n, unsigned dim, typename V::Type scale, unsigned seed, bool mixed) {
	using T = typename V::Type;
	std::mt19937 rng(seed);
	std::uniform_real_distribution<double> u(0.1, 1.1);
	std::vector<V> ret(n);
	for(V& p : ret) {
		for(unsigned k = 0; k < dim; k++) {
			double sign = (mixed && (rng() & 1)) ? -1.0 : 1.0;
			p[k] = T(sign * u(rng)) * scale;
		}
	}
	return ret;
}

// The enclosing-sphere rule in long double: the directions choose their extremes as in T, then centres and radii are
// exact up to the model's rounding. Returns the smallest radius and its centre, and the runner-up radius.
template <class V, unsigned Num, unsigned Dim>
void model_enclose(const std::vector<V>& points, const signed char (&directions)[Num][Dim], V& center, Long& radius, Long& second) {
	using T = typename V::Type;
	radius = second = INFINITY;
	for(unsigned i = 0; i < Num; i++) {
		auto value = [&](const V& p) {
			T v = T(0);
			for(unsigned k = 0; k < Dim; k++) v = (k == 0) ? p[k] * T(directions[i][k]) : v + p[k] * T(directions[i][k]);
			return v;
		};
		unsigned lo = 0, hi = 0;
		T lo_value = value(points[0]), hi_value = lo_value;
		for(unsigned j = 1; j < points.size(); j++) {
			T v = value(points[j]);
			if(v < lo_value) lo_value = v, lo = j;
			if(v > hi_value) hi_value = v, hi = j;
		}
		V c;
		for(unsigned k = 0; k < Dim; k++) c[k] = T(((Long)points[lo][k] + (Long)points[hi][k]) / 2);
		Long r = 0;
		for(const V& p : points) r = std::fmax(r, distance(p, c, Dim));
		if(r < radius) second = radius, radius = r, center = c;
		else if(r < second) second = r;
	}
}

const signed char sphere_rule[13][3] = {
	{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0}, {1, 0, 1}, {1, 0, -1},
	{0, 1, 1}, {0, 1, -1}, {1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1},
};
const signed char circle_rule[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

template <class Bound, class V, unsigned Num, unsigned Dim>
void check_enclose(const std::vector<V>& points, const signed char (&rule)[Num][Dim], const char* what) {
	using T = typename V::Type;
	Bound bound;
	bound.set(points.data(), (unsigned)points.size());
	V center;
	Long radius, second;
	model_enclose(points, rule, center, radius, second);
	EXPECT_TRUE(near<T>(bound.radius, radius, what));
	// the centre is the model's when no other direction comes within the tolerance
	if(second - radius > radius * 4 * (Long)tolerance<T>()) EXPECT_EQ(bound.center, center) << what;
	for(const V& p : points) EXPECT_LE(distance(p, bound.center, Dim), (Long)bound.radius * (1 + 2 * (Long)tolerance<T>())) << what;
}

template <class T> void check_boxes(T scale) {
	SCOPED_TRACE(::testing::Message() << "scale " << scale);
	for(bool negative : {false, true}) {
		std::vector<Vector3<T>> points = cloud<Vector3<T>>(17, 3, negative ? -scale : scale, 5, false);
		std::vector<Vector2<T>> flat;
		Vector3<T> lo = points[0], hi = points[0];
		for(const Vector3<T>& p : points) {
			flat.push_back(Vector2<T>(p.x, p.y));
			lo = min(lo, p), hi = max(hi, p);
		}
		BoundBox<T> box;
		box.set(points.data(), (unsigned)points.size());
		EXPECT_EQ(box.min, lo);
		EXPECT_EQ(box.max, hi);
		BoundBox<T> merged;
		merged.expand(BoundBox<T>(points[3], points[3]));
		EXPECT_EQ(merged.min, points[3]);
		EXPECT_EQ(merged.max, points[3]);
		// an empty float box widened to double is the empty double box
		BoundBox<double> wide = BoundBox<double>(BoundBox<float>());
		wide.expand(Vector3<double>(points[3]));
		EXPECT_EQ(wide.min, Vector3<double>(points[3]));
		BoundRect<T> rect;
		rect.set(flat.data(), (unsigned)flat.size());
		EXPECT_EQ(rect.min, Vector2<T>(lo.x, lo.y));
		EXPECT_EQ(rect.max, Vector2<T>(hi.x, hi.y));
		BoundRect<T> grown;
		grown.expand(BoundRect<T>(flat[3], flat[3]));
		EXPECT_EQ(grown.min, flat[3]);
	}
}

template <class T> void check_spheres(T scale) {
	SCOPED_TRACE(::testing::Message() << "scale " << scale);
	for(unsigned seed = 1; seed <= 6; seed++) {
		// clouds around zero a quarter as wide, so that their radius stays in the range
		bool mixed = seed > 3;
		T s = mixed ? scale * T(0.25) : scale;
		check_enclose<BoundSphere<T>>(cloud<Vector3<T>>(9 * seed, 3, s, seed, mixed), sphere_rule, "sphere");
		check_enclose<BoundCircle<T>>(cloud<Vector2<T>>(9 * seed, 2, s, seed, mixed), circle_rule, "circle");
	}
}

// Growing a sphere by the Algorithms' steps in long double.
template <class T> void model_expand(Vector3<Long>& C, Long& R, const Vector3<Long>& c, Long r) {
	if(!(R > 0)) {
		C = c, R = r;
		return;
	}
	Long d = 0;
	for(unsigned k = 0; k < 3; k++) d += (c[k] - C[k]) * (c[k] - C[k]);
	if(!(d > 0)) {
		R = std::fmax(R, r);
		return;
	}
	d = std::sqrt(d);
	if(R < r - d) {
		C = c, R = r;
		return;
	}
	if(R >= r + d) return;
	C = (C + c + (c - C) * ((r - R) / d)) * (Long)0.5;
	R = (d + R + r) / 2;
}

template <class T> void check_expand(T scale) {
	SCOPED_TRACE(::testing::Message() << "scale " << scale);
	using V = Vector3<T>;
	// (centre, radius) pairs relative to the scale: apart, overlapping, one inside the other, on both sides of zero
	struct Case {
		V a;
		T ra;
		V b;
		T rb;
	};
	const Case cases[] = {
		{V(T(0.2), T(0.3), T(0.1)), T(0.1), V(T(1.1), T(0.9), T(1.0)), T(0.05)},
		{V(T(1.0), T(1.0), T(1.0)), T(0.3), V(T(0.9), T(1.1), T(0.8)), T(0.25)},
		{V(T(0.5), T(0.5), T(0.5)), T(0.6), V(T(0.6), T(0.5), T(0.4)), T(0.1)},
		{V(T(-0.9), T(0.3), T(0.2)), T(0.1), V(T(0.9), T(-0.3), T(0.2)), T(0.1)},
		{V(T(0.1), T(0.1), T(0.1)), T(0.05), V(T(1.0), T(1.0), T(1.0)), T(0.1)},
	};
	for(const Case& k : cases) {
		V a = k.a * scale, b = k.b * scale;
		T ra = k.ra * scale, rb = k.rb * scale;
		BoundSphere<T> s(a, ra);
		s.expand(b, rb);
		Vector3<Long> C((Long)a.x, (Long)a.y, (Long)a.z);
		Long R = ra;
		model_expand<T>(C, R, Vector3<Long>((Long)b.x, (Long)b.y, (Long)b.z), rb);
		EXPECT_TRUE(near<T>(s.radius, R, "expanded radius"));
		for(unsigned i = 0; i < 3; i++) EXPECT_LE(std::fabs((Long)s.center[i] - C[i]), R * 4 * (Long)tolerance<T>()) << "centre " << i;
		// the sphere through the corners of the box from a to b, into an empty sphere and into the first one
		BoundSphere<T> e;
		e.expand(min(a, b), max(a, b));
		Vector3<T> c = min(a, b) * T(0.5) + max(a, b) * T(0.5);
		EXPECT_EQ(e.center, c);
		EXPECT_TRUE(near<T>(e.radius, distance(max(a, b), c, 3), "box radius"));
		BoundSphere<T> f(a, ra);
		f.expand(min(a, b), max(a, b));
		Vector3<Long> F((Long)a.x, (Long)a.y, (Long)a.z);
		Long RF = ra;
		model_expand<T>(F, RF, Vector3<Long>((Long)c.x, (Long)c.y, (Long)c.z), distance(max(a, b), c, 3));
		EXPECT_TRUE(near<T>(f.radius, RF, "box into sphere"));
	}
}

} // namespace

// Boxes and rects of points whose coordinates all lie beyond FLT_MAX (double) or near it (float) are the exact
// minimum and maximum, also when grown from an empty box.
TEST(BoundsRange, BoxesAndRectsAtEveryScale) {
	for(float s : scales<float>()) check_boxes(s);
	for(double s : scales<double>()) check_boxes(s);
}

// Enclosing spheres and circles of clouds whose midpoints sum or whose distances square beyond the range.
TEST(BoundsRange, EnclosingSpheresAndCirclesAtEveryScale) {
	for(float s : scales<float>()) check_spheres(s);
	for(double s : scales<double>()) check_spheres(s);
}

// Growing spheres by spheres and boxes whose distances square, or whose sums, leave the range.
TEST(BoundsRange, GrowingSpheresAtEveryScale) {
	for(float s : scales<float>()) check_expand(s);
	for(double s : scales<double>()) check_expand(s);
}
