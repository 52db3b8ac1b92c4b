// Keyframe tracks: dropping redundant keys, sampling against an independent model, composing and re-keying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "geometry/mesh/MeshTransform.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

// Lists the key times of any track whose elements have a key field, so cases can compare which
// keys survived.
std::vector<double> times(const auto &track) {
	std::vector<double> ret;
	for(const auto &key : track) ret.push_back(key.key);
	return ret;
}

} // namespace

TEST(MeshTransformKeys, EmptyTracksSampleNeutralValues) {
	MeshTransform t;
	// An empty transform reports a minimum time above its maximum, and every sample gives the
	// neutral value for its track.
	EXPECT_EQ(t.getMinTime(), (double)FLT_MAX);
	EXPECT_EQ(t.getMaxTime(), -(double)FLT_MAX);
	for(double time : { -1.0, 0.0, 3.5 }) {
		EXPECT_EQ(t.getTranslate(time), Vector3<double>(0.0));
		EXPECT_EQ(t.getRotate(time), Quaternion<float>(0, 0, 0, 1));
		EXPECT_EQ(t.getScale(time), Vector3<float>(1.0f));
		EXPECT_EQ(t.getMorph(time), Vector4<float>(0.0f));
		EXPECT_TRUE(t.getTransform(time).isIdentity());
	}
}

TEST(MeshTransformKeys, SamplingHoldsEndsAndHitsKeys) {
	MeshTransform t;
	t.setTranslate(0.0, Vector3<double>(0, 0, 0), 0.0f);
	t.setTranslate(1.0, Vector3<double>(5, 1, 0), 0.0f);
	t.setTranslate(2.0, Vector3<double>(6, 3, 1), 0.0f);
	t.setMorph(0.0, Vector4<float>(1, 0, 0, 0), 0.0f);
	struct Case { double time; Vector3<double> translate; };
	// Times outside the keys take the end values, and times between keys interpolate linearly. At
	// 1.25 the factor is 0.25 from (5, 1, 0) towards (6, 3, 1), which gives (5.25, 1.5, 0.25).
	const Case cases[] = {
		{ -5.0, { 0, 0, 0 } }, { 0.0, { 0, 0, 0 } }, { 0.5, { 2.5, 0.5, 0 } }, { 1.0, { 5, 1, 0 } },
		{ 1.25, { 5.25, 1.5, 0.25 } }, { 2.0, { 6, 3, 1 } }, { 7.0, { 6, 3, 1 } },
	};
	for(const Case &c : cases) EXPECT_EQ(t.getTranslate(c.time), c.translate) << c.time;
	// a track with one key holds it at every time
	EXPECT_EQ(t.getMorph(-3.0), Vector4<float>(1, 0, 0, 0));
	EXPECT_EQ(t.getMorph(9.0), Vector4<float>(1, 0, 0, 0));
	EXPECT_EQ(t.getMinTime(), 0.0);
	EXPECT_EQ(t.getMaxTime(), 2.0);
}

TEST(MeshTransformKeys, RedundantKeysAreDropped) {
	struct Case { const char *what; std::vector<std::pair<double, Vector3<double>>> keys; float tolerance; std::vector<double> left; };
	// A key is dropped when it lies on the line between its neighbours within the tolerance.
	// Sequential inserts collapse step by step, so keys 0 to 3 leave only 0 and 3, in either order
	// of insertion. For the relative case, 0.0005 off the line at magnitude about 1001 is about
	// 5e-7, under 1e-6.
	const Case cases[] = {
		{ "linear run collapses", { { 0, { 0, 0, 0 } }, { 1, { 1, 1, 1 } }, { 2, { 2, 2, 2 } }, { 3, { 3, 3, 3 } } }, 1e-6f, { 0, 3 } },
		{ "tolerance 0 keeps all", { { 0, { 0, 0, 0 } }, { 1, { 1, 1, 1 } }, { 2, { 2, 2, 2 } }, { 3, { 3, 3, 3 } } }, 0.0f, { 0, 1, 2, 3 } },
		{ "on the line between", { { 0, { 0, 0, 0 } }, { 2, { 2, 2, 2 } }, { 1, { 1, 1, 1 } } }, 1e-6f, { 0, 2 } },
		{ "off the line", { { 0, { 0, 0, 0 } }, { 2, { 2, 2, 2 } }, { 1, { 1, 1, 1.5 } } }, 1e-6f, { 0, 1, 2 } },
		{ "relative tolerance", { { 0, { 1000, 0, 0 } }, { 2, { 1002, 0, 0 } }, { 1, { 1001.0005, 0, 0 } } }, 1e-6f, { 0, 2 } },
		{ "linear run set backwards", { { 3, { 3, 3, 3 } }, { 2, { 2, 2, 2 } }, { 1, { 1, 1, 1 } }, { 0, { 0, 0, 0 } } }, 1e-6f, { 0, 3 } },
		{ "NaN tolerance keeps all", { { 0, { 0, 0, 0 } }, { 1, { 1, 1, 1 } }, { 2, { 2, 2, 2 } } }, NAN, { 0, 1, 2 } },
	};
	for(const Case &c : cases) {
		MeshTransform t;
		for(const auto &[time, value] : c.keys) t.setTranslate(time, value, c.tolerance);
		EXPECT_EQ(times(t.getTranslateTrack()), c.left) << c.what;
	}
	// a key set at an existing time replaces it even on the line of its neighbours
	MeshTransform t;
	t.setScale(0.0, Vector3<float>(0.0f), 0.0f);
	t.setScale(1.0, Vector3<float>(7.0f), 0.0f);
	t.setScale(2.0, Vector3<float>(2.0f), 0.0f);
	t.setScale(1.0, Vector3<float>(1.0f), 1e-6f);
	EXPECT_EQ(times(t.getScaleTrack()), std::vector<double>({ 0, 1, 2 }));
	// The replaced key at time 1 now samples 1 instead of 7.
	EXPECT_EQ(t.getScale(1.0), Vector3<float>(1.0f));
}

TEST(MeshTransformKeys, RotationsCollapseOnOneArcButNotAcrossHemispheres) {
	// constant angular rate about z: the middle keys are dropped
	MeshTransform t;
	for(int i = 0; i <= 4; i++) {
		float a = 0.25f * (i + 1); // the identity has no vector part to share a hemisphere with
		t.setRotate(i, Quaternion<float>(0, 0, std::sin(a), std::cos(a)), 1e-5f);
	}
	// Equal angle steps make every middle key lie on the slerp arc between its neighbours, so only
	// times 0 and 4 remain.
	EXPECT_EQ(times(t.getRotateTrack()), std::vector<double>({ 0, 4 }));
	// the vector part of the middle key points towards one neighbour only: kept whatever the tolerance
	MeshTransform h;
	h.setRotate(0.0, Quaternion<float>(0, 0, -0.6f, 0.8f), 1.0f);
	h.setRotate(2.0, Quaternion<float>(0, 0, 0.6f, 0.8f), 1.0f);
	// Even a tolerance of 1e6 does not drop it.
	h.setRotate(1.0, Quaternion<float>(0, 0, 0.1f, 0.99498744f), 1e6f);
	EXPECT_EQ(times(h.getRotateTrack()), std::vector<double>({ 0, 1, 2 }));
}

TEST(MeshTransformKeys, SlerpSamplingMatchesModel) {
	MeshTransform t;
	const float keys[3][4] = { { 0.1f, 0.2f, 0.3f, 0.927362f }, { -0.5f, 0.5f, 0.1f, 0.7f }, { 0.3f, -0.4f, -0.5f, -0.7f } };
	// Tolerance 0 keeps all three keys. Keys 1 and 2 have dot product -0.89, so the shortest arc
	// between them needs the second key negated, which the samples from 1.2 onwards exercise.
	for(int i = 0; i < 3; i++) t.setRotate(i, Quaternion<float>(keys[i][0], keys[i][1], keys[i][2], keys[i][3]), 0.0f);
	std::ostringstream in;
	// Nine significant digits carry each float to the script unchanged.
	in.precision(9);
	for(auto &k : keys) in << k[0] << ' ' << k[1] << ' ' << k[2] << ' ' << k[3] << '\n';
	const double samples[] = { 0.1, 0.3, 0.5, 0.9, 1.2, 1.5, 1.99 };
	for(double s : samples) in << s << '\n';
	// The model takes the shortest arc by negating the second key when the dot product is
	// negative, and it normalizes the result.
	const char *script = R"(
import sys, numpy as np
d = sys.stdin.read().split()
q = np.array(d[:12], dtype=np.float64).reshape(3, 4)
for s in map(float, d[12:]):
    i = int(s); k = s - i; a, b = q[i], q[i + 1]
    c = np.dot(a, b)
    if c < 0: b = -b; c = -c
    th = np.arccos(min(c, 1.0))
    r = (np.sin((1 - k) * th) * a + np.sin(k * th) * b) / np.sin(th)
    r /= np.linalg.norm(r)
    print(' '.join('%.9f' % x for x in r))
)";
	// The model runs in an external Python with numpy. A nonzero status fails the test and shows
	// stderr.
	VelkTest::CommandResult r = VelkTest::runPython(script, {}, in.str());
	ASSERT_EQ(r.status, 0) << r.err;
	std::istringstream out(r.out);
	for(double s : samples) {
		Quaternion<float> q = t.getRotate(s);
		double e[4];
		out >> e[0] >> e[1] >> e[2] >> e[3];
		ASSERT_TRUE(out) << s;
		// 2e-5 allows for the single-precision slerp compared with the double-precision model.
		for(int i = 0; i < 4; i++) EXPECT_NEAR(q.getVector()[i], e[i], 2e-5) << "time " << s << " component " << i;
	}
}

TEST(MeshTransformKeys, TransformComposesScaleThenRotationThenTranslation) {
	MeshTransform t;
	t.setTranslate(0.0, Vector3<double>(1, 2, 3), 0.0f);
	t.setRotate(0.0, Quaternion<float>(0, 0, 0.70710678f, 0.70710678f), 0.0f);
	t.setScale(0.0, Vector3<float>(2, 3, 4), 0.0f);
	t.setMorph(0.0, Vector4<float>(0.5f), 0.0f);
	// Morph does not enter the matrix. Point (0, 0, 1) is scaled to z = 4 and shifted by 3, which
	// gives 7.
	Matrix4x3<double> m = t.getTransform(0.0);
	// x axis scaled by 2 then turned onto y
	Vector3<double> p = m * Vector3<double>(1, 0, 0);
	EXPECT_NEAR(p.x, 1.0, 1e-6);
	EXPECT_NEAR(p.y, 4.0, 1e-6);
	EXPECT_NEAR(p.z, 3.0, 1e-6);
	p = m * Vector3<double>(0, 0, 1);
	EXPECT_NEAR(p.z, 7.0, 1e-6);

	// the matrix setter splits into the three tracks and leaves morph alone
	MeshTransform s;
	s.setTransform(1.0, m, 0.0f);
	EXPECT_EQ(s.getTranslateTrack().size(), 1u);
	EXPECT_EQ(s.getRotateTrack().size(), 1u);
	EXPECT_EQ(s.getScaleTrack().size(), 1u);
	EXPECT_EQ(s.getMorphTrack().size(), 0u);
	Matrix4x3<double> back = s.getTransform(1.0);
	// Splitting the matrix and rebuilding it must return the same matrix within 1e-5.
	for(int i = 0; i < 3; i++) for(int j = 0; j < 4; j++) EXPECT_NEAR(back[i][j], m[i][j], 1e-5);
}

TEST(MeshTransformKeys, RekeyingUnderTransform) {
	MeshTransform t;
	t.setTranslate(0.0, Vector3<double>(1, 0, 0), 0.0f);
	t.setTranslate(2.0, Vector3<double>(3, 0, 0), 0.0f);
	t.setScale(1.0, Vector3<float>(2.0f), 0.0f);
	t.setMorph(5.0, Vector4<float>(1.0f), 0.0f);
	Matrix4x3<double> m;
	// m is expected to start as the identity, so it only adds a translation of 10 along y. The
	// scale of 2 must survive.
	m[1].w = 10.0;
	t.setTransform(m);
	// every sampled time gets all three tracks; the translate key at 1 lies on the line and is dropped
	EXPECT_EQ(times(t.getTranslateTrack()), std::vector<double>({ 0, 2 }));
	EXPECT_EQ(times(t.getScaleTrack()), std::vector<double>({ 0, 2 }));
	EXPECT_EQ(times(t.getMorphTrack()), std::vector<double>({ 5 }));
	// The surviving keys at 0 and 2 give (1, 10) and (3, 10), so time 1 samples x = 2.
	Vector3<double> p = t.getTranslate(1.0);
	EXPECT_NEAR(p.x, 2.0, 1e-9);
	EXPECT_NEAR(p.y, 10.0, 1e-9);
	EXPECT_NEAR(t.getScale(1.0).x, 2.0f, 1e-5f);

	MeshTransform d;
	d.setTranslate(0.0, Vector3<double>(1, 2, 3), 0.0f);
	d.setRotate(0.0, Quaternion<float>(0, 0.6f, 0, 0.8f), 0.0f);
	// Judging by the expected (1, 2, 3) to (2, 4, 6), the vector overload scales translations
	// component by component and leaves rotations alone.
	d.setTransform(Vector3<double>(2.0));
	EXPECT_EQ(d.getTranslate(0.0), Vector3<double>(2, 4, 6));
	EXPECT_EQ(d.getRotate(0.0), Quaternion<float>(0, 0.6f, 0, 0.8f));
}

TEST(MeshTransformKeys, FlipAxes) {
	struct Case { uint32_t a, b, c; Vector3<double> translate; Quaternion<float> rotate; Vector3<float> scale; };
	// The first two arguments swap two axes, with equal values meaning no swap, and the third
	// negates one axis, with ~0u meaning none. A swap reverses all three quaternion vector
	// components. A negation flips the two components other than that axis. Scale is permuted but
	// never negated.
	const Case cases[] = {
		{ 1, 1, ~0u, { 1, 2, 3 }, { 0.1f, 0.2f, 0.3f, 0.9f }, { 4, 5, 6 } },
		{ 0, 2, ~0u, { 3, 2, 1 }, { -0.3f, -0.2f, -0.1f, 0.9f }, { 6, 5, 4 } },
		{ 0, 0, 1, { 1, -2, 3 }, { -0.1f, 0.2f, -0.3f, 0.9f }, { 4, 5, 6 } },
	};
	for(const Case &c : cases) {
		MeshTransform t;
		t.setTranslate(0.0, Vector3<double>(1, 2, 3), 0.0f);
		t.setRotate(0.0, Quaternion<float>(0.1f, 0.2f, 0.3f, 0.9f), 0.0f);
		t.setScale(0.0, Vector3<float>(4, 5, 6), 0.0f);
		t.setMorph(0.0, Vector4<float>(1, 2, 3, 4), 0.0f);
		t.flipAxes(c.a, c.b, c.c);
		EXPECT_EQ(t.getTranslate(0.0), c.translate) << c.a << c.b << c.c;
		EXPECT_EQ(t.getRotate(0.0), c.rotate) << c.a << c.b << c.c;
		EXPECT_EQ(t.getScale(0.0), c.scale) << c.a << c.b << c.c;
		EXPECT_EQ(t.getMorph(0.0), Vector4<float>(1, 2, 3, 4));
	}
}

TEST(MeshTransformKeys, ReducedTracksStayWithinTheToleranceAtEveryKey) {
	// within e absolutely or relative to the larger magnitude, as the dropping rule measures; a little slack for
	// the single-precision factor of the setters
	auto within = [](double a, double b, double e) { return std::fabs(a - b) <= std::fmax(e, e * std::fmax(std::fabs(a), std::fabs(b))) + 1e-6; };
	struct Case {
		const char *what;
		float tolerance;
		bool backwards;
	};
	const Case cases[] = { { "forwards", 0.01f, false }, { "backwards", 0.01f, true }, { "tighter", 1e-3f, false } };
	for(const Case &c : cases) {
		MeshTransform t;
		std::vector<double> keys;
		// 101 keys at steps of 0.01. In the backwards case each key arrives before its neighbour
		// at a lower time.
		for(int i = 0; i <= 100; i++) keys.push_back(i * 0.01);
		if(c.backwards) std::reverse(keys.begin(), keys.end());
		// curved in every track: x = t^2, a turn about z by t^2 radians, a scale of 1 + t^2
		auto angle = [](double time) { return (float)(time * time); };
		for(double time : keys) {
			t.setTranslate(time, Vector3<double>(time * time, 1.0 - time, 0.0), c.tolerance);
			t.setRotate(time, Quaternion<float>(0.0f, 0.0f, std::sin(angle(time) * 0.5f), std::cos(angle(time) * 0.5f)), c.tolerance);
			t.setScale(time, Vector3<float>(1.0f + (float)(time * time)), c.tolerance);
		}
		// Fewer than 40 of 101 keys must survive in each track, so the tracks really shrink.
		EXPECT_LT(t.getTranslateTrack().size(), 40u) << c.what;
		EXPECT_LT(t.getRotateTrack().size(), 40u) << c.what;
		EXPECT_LT(t.getScaleTrack().size(), 40u) << c.what;
		// Every original key must still sample within the tolerance of its exact value, even after
		// many drops.
		for(double time : keys) {
			Vector3<double> translate = t.getTranslate(time);
			EXPECT_TRUE(within(translate.x, time * time, c.tolerance)) << c.what << " translate at " << time << ": " << translate.x;
			EXPECT_TRUE(within(translate.y, 1.0 - time, c.tolerance)) << c.what << " translate at " << time;
			Quaternion<float> rotate = t.getRotate(time);
			EXPECT_TRUE(within(rotate.z, std::sin(angle(time) * 0.5f), c.tolerance)) << c.what << " rotate at " << time << ": " << rotate.z;
			EXPECT_TRUE(within(rotate.w, std::cos(angle(time) * 0.5f), c.tolerance)) << c.what << " rotate at " << time << ": " << rotate.w;
			Vector3<float> scale = t.getScale(time);
			EXPECT_TRUE(within(scale.x, 1.0 + time * time, c.tolerance)) << c.what << " scale at " << time << ": " << scale.x;
		}
	}
}

// Keys and values further apart than the double or float range interpolate as exact rational arithmetic does.
TEST(MeshTransformKeys, SamplingBeyondTheRangeMatchesExactArithmetic) {
	struct Case { double ta, tb, t, a, b; };
	// Several cases span more than DBL_MAX in time or in value, so a plain tb - ta or b - a would
	// overflow. For example, -1.5e308 to 1.5e308 at factor 0.5 must give exactly 0. The 3 to 7
	// case at time 4 gives factor 0.25 and value 2.
	const Case cases[] = {
		{ -1.5e308, 1.5e308, 0.0, 0.0, 2.0 }, { -1.5e308, 1.5e308, 1e308, -4.0, 4.0 }, { -1.7e308, 1.7e308, 1.6e308, 1.0, 3.0 },
		{ -DBL_MAX, DBL_MAX, -DBL_MAX / 3, 0.0, 6.0 }, { 0.0, 1.0, 0.5, -1.5e308, 1.5e308 }, { 0.0, 1.0, 0.25, -DBL_MAX, DBL_MAX },
		{ 0.0, 1.0, 0.9, -1e308, 1.7e308 }, { -1e308, 1e308, 7e307, 1.6e308, -1.6e308 }, { 3.0, 7.0, 4.0, 1.0, 5.0 },
	};
	std::ostringstream in;
	in.precision(17);
	// Seventeen significant digits carry each double to the script unchanged.
	for(const Case &c : cases) in << c.ta << ' ' << c.tb << ' ' << c.t << ' ' << c.a << ' ' << c.b << '\n';
	// exact factor and value, rounded once to double and once to float (the scale track's values)
	const char *script = R"(
import sys, struct
from fractions import Fraction as F
for line in sys.stdin.read().strip().split('\n'):
    ta, tb, t, a, b = map(F, line.split())
    k = (t - ta) / (tb - ta)
    fa = F(struct.unpack('f', struct.pack('f', float(a)))[0]) if abs(a) < F(3.4e38) else F(0)
    fb = F(struct.unpack('f', struct.pack('f', float(b)))[0]) if abs(b) < F(3.4e38) else F(0)
    print(repr(float(a + (b - a) * k)), repr(float(fa + (fb - fa) * k)))
)";
	VelkTest::CommandResult r = VelkTest::runPython(script, {}, in.str());
	ASSERT_EQ(r.status, 0) << r.err;
	std::istringstream out(r.out);
	for(const Case &c : cases) {
		double exact, exact_float;
		out >> exact >> exact_float;
		ASSERT_TRUE(out);
		MeshTransform m;
		m.setTranslate(c.ta, Vector3<double>(c.a, 0.0, c.b), 0.0f);
		// x runs from a to b and z from b to a, so z is expected at (a + b) minus x. In every case
		// the ends have opposite signs or are small, so that sum stays finite.
		m.setTranslate(c.tb, Vector3<double>(c.b, 0.0, c.a), 0.0f);
		Vector3<double> v = m.getTranslate(c.t);
		// a few roundings of the factor and of the interpolation, measured against the larger end value
		double size = std::max(std::fabs(c.a), std::fabs(c.b));
		EXPECT_NEAR(v.x, exact, size * 8.0 * DBL_EPSILON) << c.ta << " " << c.tb << " " << c.t << " " << c.a << " " << c.b;
		EXPECT_NEAR(v.z, (c.a + c.b) - exact, size * 16.0 * DBL_EPSILON);
		// Ends beyond the float range cannot be stored in the scale track, so those cases stop
		// here.
		if(size >= 3.4e38) continue;
		m.setScale(c.ta, Vector3<float>((float)c.a), 0.0f);
		m.setScale(c.tb, Vector3<float>((float)c.b), 0.0f);
		EXPECT_NEAR(m.getScale(c.t).x, exact_float, size * 8.0 * FLT_EPSILON) << c.ta << " " << c.tb << " " << c.t;
	}
	// floats: scale and morph values of opposite signs near FLT_MAX
	MeshTransform f;
	f.setScale(0.0, Vector3<float>(-3e38f, 1.0f, 3e38f), 0.0f);
	f.setScale(1.0, Vector3<float>(3e38f, 1.0f, -3e38f), 0.0f);
	f.setMorph(0.0, Vector4<float>(-FLT_MAX, 0.0f, FLT_MAX, 0.0f), 0.0f);
	f.setMorph(1.0, Vector4<float>(FLT_MAX, 0.0f, -FLT_MAX, 0.0f), 0.0f);
	struct FloatCase { double t; float scale, morph; };
	// At 0.25, -3e38 plus a quarter of the 6e38 span gives -1.5e38, although 6e38 itself exceeds
	// FLT_MAX.
	const FloatCase floats[] = { { 0.5, 0.0f, 0.0f }, { 0.25, -1.5e38f, -FLT_MAX / 2 }, { 0.75, 1.5e38f, FLT_MAX / 2 } };
	for(const FloatCase &c : floats) {
		EXPECT_NEAR(f.getScale(c.t).x, c.scale, 1e32f) << c.t;
		EXPECT_NEAR(f.getScale(c.t).z, -c.scale, 1e32f) << c.t;
		EXPECT_NEAR(f.getMorph(c.t).x, c.morph, 1e32f) << c.t;
		EXPECT_NEAR(f.getMorph(c.t).z, -c.morph, 1e32f) << c.t;
	}
	// a time that is not a number samples a value of the track instead of reading past it
	for(double t : { (double)NAN, -(double)NAN }) {
		// The expectations pick the value of the first key.
		EXPECT_EQ(f.getScale(t), Vector3<float>(-3e38f, 1.0f, 3e38f));
		EXPECT_EQ(f.getMorph(t), Vector4<float>(-FLT_MAX, 0.0f, FLT_MAX, 0.0f));
	}
}

// A key at a time that is not a number is no key: the tracks, their times and their samples stay as they were.
TEST(MeshTransformKeys, KeysAtTimesThatAreNotNumbersAreIgnored) {
	for(double nan : { (double)NAN, -(double)NAN }) {
		MeshTransform t;
		for(int i = 0; i < 5; i++) {
			t.setTranslate(i, Vector3<double>(i, 0, 0), 0.0f);
			t.setRotate(i, Quaternion<float>(0, 0, 0, 1), 0.0f);
			t.setScale(i, Vector3<float>((float)i + 1.0f), 0.0f);
			t.setMorph(i, Vector4<float>((float)i), 0.0f);
		}
		t.setTranslate(nan, Vector3<double>(99, 0, 0), 0.0f);
		t.setRotate(nan, Quaternion<float>(1, 0, 0, 0), 1e-3f);
		t.setScale(nan, Vector3<float>(99.0f), 0.0f);
		t.setMorph(nan, Vector4<float>(99.0f), 1e-3f);
		Matrix4x3<double> m;
		// This matrix would put x at 42 if its key at a NaN time were taken.
		m[0].w = 42.0;
		t.setTransform(nan, m, 0.0f);
		EXPECT_EQ(times(t.getTranslateTrack()), (std::vector<double>{ 0, 1, 2, 3, 4 }));
		EXPECT_EQ(times(t.getRotateTrack()), (std::vector<double>{ 0, 1, 2, 3, 4 }));
		EXPECT_EQ(times(t.getScaleTrack()), (std::vector<double>{ 0, 1, 2, 3, 4 }));
		EXPECT_EQ(times(t.getMorphTrack()), (std::vector<double>{ 0, 1, 2, 3, 4 }));
		// The time range stays 0 to 4, so the NaN keys did not widen it.
		EXPECT_EQ(t.getMinTime(), 0.0);
		EXPECT_EQ(t.getMaxTime(), 4.0);
		for(int i = 0; i < 5; i++) {
			EXPECT_EQ(t.getTranslate(i), Vector3<double>(i, 0, 0));
			EXPECT_EQ(t.getScale(i), Vector3<float>((float)i + 1.0f));
		}
	}
}
