// Bounds of points far out in the range of their scalar type, against a model in long double (range 1e4932, 64-bit
// mantissa), which holds every sum and square here without leaving its range.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <type_traits>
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

// The enclosing-sphere rule in long double: the directions choose their extremes as in T (float points whose sums or
// distances leave the float range choose them in double), then centres and radii are exact up to the model's
// rounding. Returns the smallest radius and its centre, and the runner-up radius.
template <class S, class V, unsigned Num, unsigned Dim>
bool model_enclose_in(const std::vector<V>& points, const signed char (&directions)[Num][Dim], V& center, Long& radius, Long& second) {
	using T = typename V::Type;
	radius = second = INFINITY;
	bool finite = true;
	for(unsigned i = 0; i < Num; i++) {
		auto value = [&](const V& p) {
			S v = S(0);
			for(unsigned k = 0; k < Dim; k++) v = (k == 0) ? S(p[k]) * S(directions[i][k]) : v + S(p[k]) * S(directions[i][k]);
			finite = finite && std::isfinite(v);
			return v;
		};
		unsigned lo = 0, hi = 0;
		S lo_value = value(points[0]), hi_value = lo_value;
		for(unsigned j = 1; j < points.size(); j++) {
			S v = value(points[j]);
			if(v < lo_value) lo_value = v, lo = j;
			if(v > hi_value) hi_value = v, hi = j;
		}
		V c;
		for(unsigned k = 0; k < Dim; k++) c[k] = T(((Long)points[lo][k] + (Long)points[hi][k]) / 2);
		Long r = 0;
		for(const V& p : points) r = std::fmax(r, distance(p, c, Dim));
		finite = finite && r <= (Long)std::numeric_limits<T>::max();
		if(r < radius) second = radius, radius = r, center = c;
		else if(r < second) second = r;
	}
	return finite;
}

template <class V, unsigned Num, unsigned Dim>
void model_enclose(const std::vector<V>& points, const signed char (&directions)[Num][Dim], V& center, Long& radius, Long& second) {
	using T = typename V::Type;
	if(!model_enclose_in<T>(points, directions, center, radius, second) && std::is_same_v<T, float>) model_enclose_in<double>(points, directions, center, radius, second);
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
	// no sphere of T holds points further apart than the largest finite T, whatever its centre
	if(radius > (Long)std::numeric_limits<T>::max()) {
		EXPECT_EQ(bound.radius, T(INFINITY)) << what;
		return;
	}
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

// Growing a sphere or circle by the rule's steps in long double.
template <class VL> void model_expand(VL& C, Long& R, const VL& c, Long r, unsigned dim = 3) {
	if(!(R > 0)) {
		C = c, R = r;
		return;
	}
	Long d = 0;
	for(unsigned k = 0; k < dim; k++) d += (c[k] - C[k]) * (c[k] - C[k]);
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
		model_expand(C, R, Vector3<Long>((Long)b.x, (Long)b.y, (Long)b.z), rb);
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
		model_expand(F, RF, Vector3<Long>((Long)c.x, (Long)c.y, (Long)c.z), distance(max(a, b), c, 3));
		EXPECT_TRUE(near<T>(f.radius, RF, "box into sphere"));
	}
}

// Sets of 2 to 10 points anywhere in the range of T, or with magnitudes as far apart as 1e30.
template <class T> void check_random_sets() {
	std::mt19937 rng(34);
	std::uniform_real_distribution<double> u(-1.0, 1.0);
	const double top = (double)std::numeric_limits<T>::max();
	for(unsigned set = 0; set < 1200 && !::testing::Test::HasFailure(); set++) {
		SCOPED_TRACE(::testing::Message() << "set " << set);
		std::vector<Vector3<T>> points(2 + rng() % 9);
		std::vector<Vector2<T>> flat;
		for(Vector3<T>& p : points) {
			for(unsigned k = 0; k < 3; k++) p[k] = T(u(rng) * top * ((set & 1) ? std::pow(10.0, -double(rng() % 31)) : 1.0));
			flat.push_back(Vector2<T>(p.x, p.y));
		}
		check_enclose<BoundSphere<T>>(points, sphere_rule, "sphere");
		check_enclose<BoundCircle<T>>(flat, circle_rule, "circle");
	}
}

// A value anywhere up to the largest finite T, or a power of ten or so below it.
template <class T> T random_far(std::mt19937& rng, bool spread) {
	std::uniform_real_distribution<double> u(-1.0, 1.0);
	return T(u(rng) * (double)std::numeric_limits<T>::max() * (spread ? std::pow(10.0, -double(rng() % 31)) : 1.0));
}

// Merges the model holds in range come out as it has them, centre within the tolerance; beyond the range, infinite.
template <class T, class V> void check_merge(const V& center, T radius, const V& c, Long r, const V& a, Long ra, const char* what) {
	constexpr unsigned dim = sizeof(V) / sizeof(T);
	using VL = std::conditional_t<dim == 2, Vector2<Long>, Vector3<Long>>;
	VL C, cl;
	for(unsigned k = 0; k < dim; k++) C[k] = a[k], cl[k] = c[k];
	Long R = ra;
	model_expand(C, R, cl, r, dim);
	if(R > (Long)std::numeric_limits<T>::max()) {
		EXPECT_EQ(radius, T(INFINITY)) << what;
		return;
	}
	EXPECT_TRUE(near<T>(radius, R, what));
	for(unsigned k = 0; k < dim; k++) EXPECT_LE(std::fabs((Long)center[k] - C[k]), R * 4 * (Long)tolerance<T>()) << what << " centre " << k;
}

// Spheres grown by spheres and boxes, circles by circles, anywhere in the range of T.
template <class T> void check_random_merges() {
	std::mt19937 rng(35);
	using V = Vector3<T>;
	for(unsigned merge = 0; merge < 1200 && !::testing::Test::HasFailure(); merge++) {
		SCOPED_TRACE(::testing::Message() << "merge " << merge);
		bool spread = merge & 1;
		V a, b;
		for(unsigned k = 0; k < 3; k++) a[k] = random_far<T>(rng, spread), b[k] = random_far<T>(rng, spread);
		T ra = std::fabs(random_far<T>(rng, spread)), rb = std::fabs(random_far<T>(rng, spread));
		BoundSphere<T> s(a, ra);
		s.expand(b, rb);
		check_merge(s.center, s.radius, b, rb, a, ra, "sphere");
		// the box from a to b, with its centre as the sphere through its corners has it
		V c;
		for(unsigned k = 0; k < 3; k++) c[k] = T(((Long)a[k] + (Long)b[k]) / 2);
		BoundSphere<T> f(b, rb);
		f.expand(min(a, b), max(a, b));
		check_merge(f.center, f.radius, c, distance(max(a, b), c, 3), b, rb, "box");
		BoundCircle<T> circle(Vector2<T>(a.x, a.y), ra);
		circle.expand(Vector2<T>(b.x, b.y), rb);
		check_merge(circle.center, circle.radius, Vector2<T>(b.x, b.y), rb, Vector2<T>(a.x, a.y), ra, "circle");
	}
}

} // namespace

// Sets of points anywhere in the range: never a radius that is not a number, and an infinite one only where no
// sphere or circle of the scalar type holds them.
TEST(BoundsRange, RandomSetsOverTheWholeRange) {
	check_random_sets<float>();
	check_random_sets<double>();
	// two float points whose distance leaves the float range: enclosed as in double
	const Vector3<float> pair[2] = {Vector3<float>(0.0f, 0.0f, 2e38f), Vector3<float>(0.0f, 0.0f, -2e38f)};
	BoundSphere<float> s;
	s.set(pair, 2);
	EXPECT_EQ(s.center, Vector3<float>(0.0f));
	EXPECT_EQ(s.radius, 2e38f);
}

// Spheres and circles merged anywhere in the range: as the model has them, infinite only beyond the range.
TEST(BoundsRange, RandomMergesOverTheWholeRange) {
	check_random_merges<float>();
	check_random_merges<double>();
}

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
