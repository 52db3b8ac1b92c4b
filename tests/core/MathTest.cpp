/*
 * Checks the vector, matrix, quaternion and color templates against exact constants, small worked
 * cases and reference values from numpy and scipy. Seeded mt19937 generators build random
 * matrices, rotations and points, which are written one case per text line and piped through a
 * Python script by VelkTest::runPython. The helper below reads the printed numbers back as one
 * flat list, so each test checks the count and then indexes by a fixed number of values per case
 * (28, 13 or 4). Float instances are compared to the same double references with looser tolerances
 * than double ones.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Color.h"
#include "core/Matrix3x2.h"
#include "core/Matrix4x3.h"
#include "core/Matrix4x4.h"
#include "core/Quaternion.h"

using namespace Velk;

namespace {

// Runs the script on the text and returns every number it prints.
std::vector<double> numpy_values(const std::string& script, const std::string& input) {
	// The script gets no arguments and reads the cases from stdin; a nonzero status is reported
	// but not fatal, so each caller's ASSERT on the value count is what stops a broken run.
	VelkTest::CommandResult result = VelkTest::runPython(script, {}, input);
	EXPECT_EQ(result.status, 0) << result.err;
	std::vector<double> values;
	std::istringstream in(result.out);
	double v;
	while(in >> v) values.push_back(v);
	return values;
}

// Fills only the three stored rows, row by row, each entry uniform in [-2, 2]; the scripts supply
// the implied fourth row (0, 0, 0, 1).
template <class T> Matrix4x3<T> random_matrix(std::mt19937& rng) {
	std::uniform_real_distribution<double> dist(-2.0, 2.0);
	Matrix4x3<T> m;
	for(unsigned i = 0; i < 3; i++)
		for(unsigned j = 0; j < 4; j++) m.rows[i][j] = T(dist(rng));
	return m;
}

template <class T> void print_matrix(std::ostringstream& out, const Matrix4x3<T>& m) {
	// Seventeen significant digits let every double be read back exactly. The setting stays on the
	// stream, so numbers written after this call also use it.
	out.precision(17);
	for(unsigned i = 0; i < 3; i++)
		for(unsigned j = 0; j < 4; j++) out << (double)m.rows[i][j] << ' ';
	out << '\n';
}

// Four independent normal samples scaled to unit length give a unit quaternion uniformly spread
// over all rotations.
Quaternion<double> random_rotation(std::mt19937& rng) {
	std::normal_distribution<double> dist;
	Vector4<double> v(dist(rng), dist(rng), dist(rng), dist(rng));
	v = normalize(v);
	return Quaternion<double>(v);
}

// Two quaternions of the same rotation, up to sign.
template <class T> double quaternion_distance(const Quaternion<T>& a, const Quaternion<T>& b) {
	// The four components are read through &x as an array, which relies on x, y, z and w being
	// stored consecutively. Example: (0,0,0,1) against (0,0,0,-1) gives plus 2 and minus 0, so
	// distance 0.
	double plus = 0.0, minus = 0.0;
	for(unsigned i = 0; i < 4; i++) {
		double x = (double)(&a.x)[i], y = (double)(&b.x)[i];
		plus = std::max(plus, std::fabs(x - y));
		minus = std::max(minus, std::fabs(x + y));
	}
	return std::min(plus, minus);
}

// Each input line holds 27 numbers: matrix a (12), matrix b (12) and a point (3). Each output line
// holds 28: the determinant of a's 3x3 part, the top three rows of inv(a), the top three rows of
// a·b, and a applied to the point with w = 1.
const char* affine_script = R"(
import sys, numpy as np
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    if not v: continue
    a = np.vstack([np.array(v[:12]).reshape(3, 4), [0, 0, 0, 1]])
    b = np.vstack([np.array(v[12:24]).reshape(3, 4), [0, 0, 0, 1]])
    print(' '.join(repr(x) for x in [np.linalg.det(a[:3, :3])] + list(np.linalg.inv(a)[:3].ravel()) + list((a @ b)[:3].ravel()) + list(a @ np.array(v[24:27] + [1.0]))[:3]))
)";

} // namespace

TEST(MathTest, ConstantsAndEmptyConventions) {
	EXPECT_EQ(Vector2<float>::zero, Vector2<float>(0.0f, 0.0f));
	EXPECT_EQ(Vector3<double>::one, Vector3<double>(1.0, 1.0, 1.0));
	EXPECT_EQ(Vector4<int>::one, Vector4<int>(1, 1, 1, 1));
	EXPECT_EQ(Vector3<unsigned>::zero, Vector3<unsigned>(0u, 0u, 0u));
	// Each of the eight lanes of the wide type is set; lane 7 is the last.
	EXPECT_EQ(Vector3<float32x8_t>::one.z[7], 1.0f);
	// Vector3<float> carries no padding, while Vector4<float> and the eight-wide Vector3 are
	// aligned for 16- and 32-byte vector loads.
	EXPECT_EQ(sizeof(Vector3<float>), 3 * sizeof(float));
	EXPECT_EQ(alignof(Vector4<float>), 16u);
	EXPECT_EQ(alignof(Vector3<float32x8_t>), 32u);
	EXPECT_TRUE(Matrix4x3<float>::identity.isIdentity());
	// A default-constructed matrix is the identity, not zero.
	EXPECT_TRUE(Matrix4x3<double>().isIdentity());
	EXPECT_EQ(Matrix4x3<double>::zero.rows[1], Vector4<double>::zero);
	EXPECT_EQ(Matrix3x2<float>::identity.rows[1], Vector3<float>(0.0f, 1.0f, 0.0f));
	EXPECT_EQ(Matrix3x2<float>::zero.rows[0], Vector3<float>::zero);
	EXPECT_EQ(Matrix4x4<double>::identity.rows[3], Vector4<double>(0.0, 0.0, 0.0, 1.0));
	// Quaternions store w last, so the identity is (0, 0, 0, 1).
	EXPECT_EQ(Quaternion<float>::identity, Quaternion<float>(0.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_EQ(Quaternion<double>::zero, Quaternion<double>(0.0, 0.0, 0.0, 0.0));
	EXPECT_EQ(Color::zero, Color(0.0f, 0.0f, 0.0f, 0.0f));
	EXPECT_EQ(Color::white, Color(1.0f, 1.0f, 1.0f, 1.0f));
	// one ulp away from the identity in a translation component
	Matrix4x3<float> m;
	// The smallest positive float is enough to fail, so isIdentity compares exactly, with no
	// tolerance.
	m.rows[2].w = std::nextafter(0.0f, 1.0f);
	EXPECT_FALSE(m.isIdentity());
}

TEST(MathTest, AffineOperationsAgainstNumpy) {
	std::mt19937 rng(7);
	std::ostringstream input;
	std::vector<Matrix4x3<double>> as, bs;
	std::vector<Vector3<double>> ps;
	for(unsigned i = 0; i < 50; i++) {
		as.push_back(random_matrix<double>(rng));
		bs.push_back(random_matrix<double>(rng));
		// The point reuses entries already drawn, so it takes nothing from rng and the later
		// matrices stay as they were.
		ps.push_back(Vector3<double>(bs.back().rows[0].w, as.back().rows[1].y, 0.5));
		print_matrix(input, as.back());
		// Moves back over the newline that print_matrix wrote and replaces it with a space,
		// keeping all 27 numbers of a case on one line.
		input.seekp(-1, std::ios_base::end);
		input << ' ';
		print_matrix(input, bs.back());
		input.seekp(-1, std::ios_base::end);
		input << ' ' << ps.back().x << ' ' << ps.back().y << ' ' << ps.back().z << '\n';
	}
	std::vector<double> ref = numpy_values(affine_script, input.str());
	ASSERT_EQ(ref.size(), 50u * 28);
	for(unsigned i = 0; i < 50; i++) {
		const double* r = &ref[i * 28];
		const Matrix4x3<double>& a = as[i];
		// The float copies are rounded from the same double matrices, so both precisions are
		// checked against one reference.
		const Matrix4x3<float> af(a), bf(bs[i]);
		// The tolerance is relative for large determinants and absolute near zero: 1e-12 × (1 +
		// |det|).
		EXPECT_NEAR(a.getDeterminant(), r[0], 1e-12 * (1.0 + std::fabs(r[0])));
		EXPECT_NEAR(af.getDeterminant(), r[0], 1e-5 * (1.0 + std::fabs(r[0])));
		Matrix4x3<double> inv = inverse(a), ab = a * bs[i];
		Matrix4x3<float> invf = inverse(af), abf = af * bf;
		// the inverse's error grows with the condition of the matrix
		double scale = 1.0;
		// scale is at least 1 and grows with the largest entry of the reference inverse. For
		// example, a largest entry of 10 widens the double tolerance to 1e-8 and the float one to
		// 0.1.
		for(unsigned k = 0; k < 12; k++) scale = std::max(scale, std::fabs(r[1 + k]));
		for(unsigned k = 0; k < 12; k++) {
			// k / 4 and k % 4 walk row by row, matching the order of numpy's ravel.
			EXPECT_NEAR(inv.rows[k / 4][k % 4], r[1 + k], 1e-10 * scale * scale) << i;
			EXPECT_NEAR(invf.rows[k / 4][k % 4], r[1 + k], 1e-3 * scale * scale) << i;
			EXPECT_NEAR(ab.rows[k / 4][k % 4], r[13 + k], 1e-12) << i;
			EXPECT_NEAR(abf.rows[k / 4][k % 4], r[13 + k], 1e-5) << i;
		}
		// A Vector3 is transformed as a point: the translation column is added, like the script's
		// appended 1.0.
		Vector3<double> p = a * ps[i];
		for(unsigned k = 0; k < 3; k++) EXPECT_NEAR(p[k], r[25 + k], 1e-12);
		// the inverse undoes the transform
		Vector3<double> back = inv * p;
		// Applying the inverse to the transformed point must give back the original point, within
		// a tolerance that grows with scale.
		for(unsigned k = 0; k < 3; k++) EXPECT_NEAR(back[k], ps[i][k], 1e-9 * scale);
	}
}

TEST(MathTest, VectorFourAndEightWideTransforms) {
	std::mt19937 rng(3);
	Matrix4x3<float> m = random_matrix<float>(rng);
	// A Vector4 uses its w as the weight of the translation column and passes w through unchanged,
	// as the next two checks show.
	Vector4<float> v = m * Vector4<float>(1.0f, 2.0f, 3.0f, 0.5f);
	EXPECT_EQ(v.w, 0.5f);
	EXPECT_FLOAT_EQ(v.x, m.rows[0].x + 2.0f * m.rows[0].y + 3.0f * m.rows[0].z + 0.5f * m.rows[0].w);
	float xs[8], ys[8], zs[8];
	for(unsigned i = 0; i < 8; i++) xs[i] = (float)i, ys[i] = 1.0f - (float)i, zs[i] = 0.25f * (float)i;
	// Structure of arrays: each coordinate holds eight lanes, so group stands for the eight points
	// (xs[i], ys[i], zs[i]).
	Vector3<float32x8_t> group(float32x8_t::load(xs), float32x8_t::load(ys), float32x8_t::load(zs));
	Vector3<float32x8_t> out = m * group;
	// Exact equality: every lane of the eight-wide transform must match the scalar transform bit
	// for bit.
	for(unsigned i = 0; i < 8; i++) {
		Vector3<float> p = m * Vector3<float>(xs[i], ys[i], zs[i]);
		EXPECT_EQ(out.x[i], p.x);
		EXPECT_EQ(out.y[i], p.y);
		EXPECT_EQ(out.z[i], p.z);
	}
}

TEST(MathTest, QuaternionsAgainstScipy) {
	std::mt19937 rng(11);
	std::ostringstream input;
	input.precision(17);
	std::vector<Quaternion<double>> qs;
	std::vector<Vector3<float>> angles;
	std::uniform_real_distribution<float> degrees(-180.0f, 180.0f);
	for(unsigned i = 0; i < 40; i++) {
		qs.push_back(random_rotation(rng));
		angles.push_back(Vector3<float>(degrees(rng), degrees(rng), degrees(rng)));
		const Quaternion<double>& q = qs.back();
		// Components are written in x, y, z, w order, the scalar-last order that scipy's
		// Rotation.from_quat expects by default.
		input << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w << ' ' << angles.back().x << ' ' << angles.back().y << ' ' << angles.back().z << '\n';
	}
	// Each output line has 13 numbers: the nine entries of the rotation matrix, then the
	// quaternion for extrinsic x-y-z Euler angles in degrees, again scalar last.
	const char* script = R"(
import sys, numpy as np
from scipy.spatial.transform import Rotation
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    if not v: continue
    m = Rotation.from_quat(v[:4]).as_matrix()
    e = Rotation.from_euler('xyz', v[4:7], degrees=True).as_quat()
    print(' '.join(repr(x) for x in list(m.ravel()) + list(e)))
)";
	std::vector<double> ref = numpy_values(script, input.str());
	ASSERT_EQ(ref.size(), 40u * 13);
	for(unsigned i = 0; i < 40; i++) {
		const double* r = &ref[i * 13];
		Vector4<double> rows[3];
		// get writes the rotation as three rows, and each row's w must be exactly zero.
		qs[i].get(rows[0], rows[1], rows[2]);
		for(unsigned k = 0; k < 9; k++) EXPECT_NEAR(rows[k / 3][k % 3], r[k], 1e-12);
		for(unsigned k = 0; k < 3; k++) EXPECT_EQ(rows[k].w, 0.0);
		Quaternion<double> back;
		// Rebuilding the quaternion from the rows may flip its sign, so the comparison uses
		// quaternion_distance.
		back.set(rows[0], rows[1], rows[2]);
		EXPECT_LT(quaternion_distance(back, qs[i]), 1e-12);
		Vector4<float> rowsf[3] = {Vector4<float>(rows[0]), Vector4<float>(rows[1]), Vector4<float>(rows[2])};
		Quaternion<float> backf;
		backf.set(rowsf[0], rowsf[1], rowsf[2]);
		EXPECT_LT(quaternion_distance(Quaternion<double>(backf), qs[i]), 2e-6);
		Quaternion<float> e;
		e.setRotateZYX(angles[i]);
		// r[9..12] is scipy's quaternion in x, y, z, w order, so setRotateZYX must match scipy's
		// extrinsic x-then-y-then-z rotation, up to sign.
		EXPECT_LT(quaternion_distance(Quaternion<double>(e), Quaternion<double>(r[9], r[10], r[11], r[12])), 2e-6) << i;
	}
	// 90 degrees about x takes y to z; about z takes x to y
	Quaternion<float> q;
	// The first component is the angle about x; a positive angle turns right-handed, so y goes to
	// +z.
	q.setRotateZYX(Vector3<float>(90.0f, 0.0f, 0.0f));
	Vector3<float> y = q * Vector3<float>(0.0f, 1.0f, 0.0f);
	EXPECT_NEAR(y.x, 0.0f, 1e-6f);
	EXPECT_NEAR(y.y, 0.0f, 1e-6f);
	EXPECT_NEAR(y.z, 1.0f, 1e-6f);
	q.setRotateZYX(Vector3<float>(0.0f, 0.0f, 90.0f));
	Vector3<float> x = q * Vector3<float>(1.0f, 0.0f, 0.0f);
	EXPECT_NEAR(x.x, 0.0f, 1e-6f);
	EXPECT_NEAR(x.y, 1.0f, 1e-6f);
}

TEST(MathTest, SlerpAgainstReference) {
	std::mt19937 rng(5);
	std::ostringstream input;
	input.precision(17);
	std::vector<Quaternion<float>> q0s, q1s;
	std::vector<float> ks;
	std::uniform_real_distribution<float> kd(0.0f, 1.0f);
	for(unsigned i = 0; i < 40; i++) {
		q0s.push_back(Quaternion<float>(random_rotation(rng)));
		q1s.push_back(Quaternion<float>(random_rotation(rng)));
		ks.push_back(kd(rng));
		// Each line holds q0 (4 components), q1 (4) and k: nine numbers. The stream's 17-digit
		// precision writes the floats exactly.
		for(const Quaternion<float>* q : {&q0s.back(), &q1s.back()}) input << q->x << ' ' << q->y << ' ' << q->z << ' ' << q->w << ' ';
		input << ks.back() << '\n';
	}
	// the shorter-arc slerp in double precision
	const char* script = R"(
import sys, numpy as np
for line in sys.stdin:
    v = [float(x) for x in line.split()]
    if not v: continue
    a, b, k = np.array(v[:4]), np.array(v[4:8]), v[8]
    if a @ b < 0: b = -b
    t = np.arccos(min(1.0, a @ b))
    r = (np.sin((1 - k) * t) * a + np.sin(k * t) * b) / np.sin(t)
    print(' '.join(repr(x) for x in r))
)";
	std::vector<double> ref = numpy_values(script, input.str());
	ASSERT_EQ(ref.size(), 40u * 4);
	for(unsigned i = 0; i < 40; i++) {
		Quaternion<float> s = slerp(q0s[i], q1s[i], ks[i]);
		for(unsigned k = 0; k < 4; k++) EXPECT_NEAR((&s.x)[k], ref[i * 4 + k], 2e-5) << i;
	}
	const Quaternion<float>&a = q0s[0], &b = q1s[0];
	// The endpoints must come out exactly, not just within tolerance.
	EXPECT_EQ(slerp(a, b, 0.0f), a);
	EXPECT_EQ(slerp(a, b, 1.0f), b);
	// A NaN factor must return the first quaternion unchanged.
	EXPECT_EQ(slerp(a, b, NAN), a);
	// the opposite quaternion is the same rotation: every k stays on it
	Quaternion<float> minus(-a.x, -a.y, -a.z, -a.w);
	for(float k : {0.25f, 0.5f, 0.75f}) EXPECT_LT(quaternion_distance(slerp(a, minus, k), a), 1e-6);
}

TEST(MathTest, ComponentsRoundTripAndMirrors) {
	std::mt19937 rng(13);
	// Scales are kept positive and away from zero so getComponents can recover them exactly;
	// translations lie in [-10, 10].
	std::uniform_real_distribution<double> sd(0.2, 3.0), td(-10.0, 10.0);
	for(unsigned i = 0; i < 50; i++) {
		Quaternion<double> q = random_rotation(rng);
		Vector3<double> t(td(rng), td(rng), td(rng)), s(sd(rng), sd(rng), sd(rng));
		Matrix4x3<double> m;
		m.setComponents(t, q, s);
		Vector3<double> t2, s2;
		Quaternion<double> q2;
		m.getComponents(t2, q2, s2);
		EXPECT_LT(length(t2 - t), 1e-12);
		EXPECT_LT(length(s2 - s), 1e-12);
		EXPECT_LT(quaternion_distance(q2, q), 1e-12);
		Matrix4x3<float> mf(m);
		Vector3<float> tf, sf;
		Quaternion<float> qf;
		mf.getComponents(tf, qf, sf);
		// Only scale and rotation are checked in float; the scale tolerance covers three
		// components, 1e-5 each.
		EXPECT_LT(length(Vector3<double>(sf) - s), 1e-5 * 3);
		EXPECT_LT(quaternion_distance(Quaternion<double>(qf), q), 1e-5);
		// mirroring any axis gives a negative x scale and a proper rotation that rebuilds the matrix
		for(unsigned axis = 0; axis < 3; axis++) {
			Matrix4x3<double> mirrored = m;
			// Negates one column of the 3x3 part (the translation column 3 is left alone), which
			// makes the determinant negative.
			for(unsigned r = 0; r < 3; r++) mirrored.rows[r][axis] = -mirrored.rows[r][axis];
			mirrored.getComponents(t2, q2, s2);
			// Whichever axis was mirrored, getComponents puts the sign in the x scale and keeps q
			// a unit rotation.
			EXPECT_LT(s2.x, 0.0);
			EXPECT_NEAR(length2(q2.getVector()), 1.0, 1e-12);
			Matrix4x3<double> rebuilt;
			rebuilt.setComponents(t2, q2, s2);
			for(unsigned k = 0; k < 12; k++) EXPECT_NEAR(rebuilt.rows[k / 4][k % 4], mirrored.rows[k / 4][k % 4], 1e-12);
		}
	}
}

TEST(MathTest, NormalizeKeepsXAxisAndPlane) {
	std::mt19937 rng(17);
	for(unsigned i = 0; i < 30; i++) {
		Matrix4x3<float> m = random_matrix<float>(rng);
		Matrix4x3<float> n = normalize(m);
		Vector3<float> x = n.rows[0].xyz(), y = n.rows[1].xyz(), z = n.rows[2].xyz();
		for(const Vector3<float>* v : {&x, &y, &z}) EXPECT_NEAR(length(*v), 1.0f, 1e-5f);
		EXPECT_NEAR(dot(x, y), 0.0f, 1e-5f);
		EXPECT_NEAR(dot(x, z), 0.0f, 1e-5f);
		EXPECT_NEAR(dot(y, z), 0.0f, 1e-5f);
		// Row 0's direction is kept; only its length changes.
		EXPECT_NEAR(dot(x, normalize(m.rows[0].xyz())), 1.0f, 1e-5f);
		// y stays in the plane of the old x and y axes, on the side of the old y
		EXPECT_NEAR(dot(y, cross(m.rows[0].xyz(), m.rows[1].xyz())), 0.0f, 1e-4f);
		EXPECT_GT(dot(y, m.rows[1].xyz()), 0.0f);
		// Normalizing leaves the translation alone; row 2's w is checked exactly.
		EXPECT_EQ(n.rows[2].w, m.rows[2].w);
	}
}

TEST(MathTest, FlipAxes) {
	Matrix4x3<double> m(Vector4<double>(1, 2, 3, 4), Vector4<double>(5, 6, 7, 8), Vector4<double>(9, 10, 11, 12));
	Matrix4x3<double> a = m;
	// ~0u negates nothing, so this only swaps rows 0 and 1.
	flip_axes_left(a, 0, 1, ~0u);
	EXPECT_EQ(a.rows[0], m.rows[1]);
	EXPECT_EQ(a.rows[1], m.rows[0]);
	EXPECT_EQ(a.rows[2], m.rows[2]);
	a = m;
	// The third argument names the original axis to negate: old row 0 ends up at index 1 with its
	// sign flipped.
	flip_axes_left(a, 0, 1, 0);
	EXPECT_EQ(a.rows[1], -m.rows[0]);
	EXPECT_EQ(a.rows[0], m.rows[1]);
	Matrix4x3<float> f(m);
	// The right-hand form works on columns 0 to 2: columns 1 and 2 swap and old column 1 is
	// negated, so (1,2,3,4) becomes (1,3,-2,4). The translation column stays as it was.
	flip_axes_right(f, 1, 2, 1);
	EXPECT_EQ(f.rows[0], Vector4<float>(1, 3, -2, 4));
	// left and right together re-express a point map in the flipped axes: F M F^-1 (F p) = F (M p)
	std::mt19937 rng(19);
	Matrix4x3<double> r = random_matrix<double>(rng), g = r;
	flip_axes_left(g, 2, 0, 1);
	flip_axes_right(g, 2, 0, 1);
	Vector3<double> p(0.3, -1.2, 2.5), q = r * p;
	// Negates y and swaps x with z, matching the (2, 0, 1) flips. Because the negated axis is not
	// one of the swapped pair, F is its own inverse.
	auto flip = [](Vector3<double> v) { v.y = -v.y; std::swap(v.z, v.x); return v; };
	Vector3<double> fq = g * flip(p);
	EXPECT_LT(length(fq - flip(q)), 1e-12);
}
