// Clipping quadratic and cubic pieces to a slab in exact arithmetic: ends on a side, tangent ends, crossings
// through the middle, at coordinates from 1e-8 to 1e8.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepCurve.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

using V = Vector2<double>;

// The pieces that clipping one segment to the slab lo < x < hi keeps, in exact rational arithmetic: the segment is
// cut at every distinct parameter in [0, 1] where x equals lo or hi, and each part whose middle lies strictly inside
// is a piece. Input lines: "lo hi x0 x1 ..." in hexadecimal floating point. Prints the number of pieces and 1 where
// that number is beyond double precision (two cut parameters closer than 1e-6, or a repeated one inside (0, 1)).
const char *const exact_trim_model = R"(
import sys, mpmath
from fractions import Fraction as F
from math import comb
mpmath.mp.dps = 60
def power(v):  # Bernstein coefficients to the power form, lowest power first
    n = len(v) - 1; co = [F(0)] * (n + 1)
    for k in range(n + 1):
        for j in range(n - k + 1): co[k + j] += comb(n, k) * comb(n - k, j) * (-1) ** j * v[k]
    return co
def value(co, t): return sum(c * t ** i for i, c in enumerate(co))
def trim(p):
    p = list(p)
    while p and p[-1] == 0: p.pop()
    return p
def divide(a, r):  # a / (t - r) for a root r, lowest power first
    a = trim(a); q = [F(0)] * (len(a) - 1); c = F(0)
    for i in range(len(a) - 1, 0, -1): c = a[i] + c * r; q[i - 1] = c
    return q
def roots(co):
    co = trim(co); out = []; repeated = False
    for end in (F(0), F(1)):
        count = 0
        while len(co) > 1 and value(co, end) == 0: co = divide(co, end); count += 1
        if count: out.append(end)
    if len(co) > 1:
        rs = mpmath.polyroots([mpmath.mpf(c.numerator) / c.denominator for c in reversed(co)], maxsteps=400, extraprec=400)
        real = sorted(r.real for r in rs if abs(r.imag) < mpmath.mpf(10) ** -40 and 0 < r.real < 1)
        for a, b in zip(real, real[1:]):
            if b - a < mpmath.mpf(10) ** -30: repeated = True
        out += [F(mpmath.nstr(r, 50)) for r in real]
    return out, repeated
for line in sys.stdin.read().split('\n'):
    f = line.split()
    if not f: continue
    lo, hi = F(float.fromhex(f[0])), F(float.fromhex(f[1])); x = [F(float.fromhex(v)) for v in f[2:]]
    co = power(x); cuts = []; near = False
    for side in (lo, hi):
        r, rep = roots([co[0] - side] + co[1:]); cuts += r; near |= rep
    cuts = sorted(set(cuts))
    near |= any(b - a < F(1, 10 ** 6) for a, b in zip(cuts, cuts[1:]))
    bounds = [F(0)] + cuts + [F(1)]
    pieces = sum(1 for a, b in zip(bounds, bounds[1:]) if b > a and lo < value(co, (a + b) / 2) < hi)
    print(pieces, int(near))
)";

struct Segment {
	std::vector<V> points;
	double lo, hi;
};

std::string hex(double v) {
	char text[64];
	snprintf(text, sizeof(text), "%a", v);
	return text;
}

} // namespace

TEST(BrepCurve, TrimmedPiecesAgainstExactArithmetic) {
	// segments at several scales: through the middle of the slab, with an end on a side, with a tangent end (the next
	// control point on the side too), and with both ends on the sides
	std::vector<Segment> segments;
	uint64_t state = 0x2545f4914f6cdd1dull;
	auto random = [&state]() {
		state = state * 6364136223846793005ull + 1442695040888963407ull;
		return (double)(state >> 11) * 0x1p-53;
	};
	for(double scale : {1e-8, 1e-4, 1.0, 1e4, 1e8}) {
		for(double offset : {0.0, 3.0 * scale}) {
			for(uint32_t i = 0; i < 60; i++) {
				Segment s;
				uint32_t degree = 2 + (i & 1);
				for(uint32_t k = 0; k <= degree; k++) s.points.emplace_back(offset + (random() * 2.0 - 1.0) * scale, random() * 2.0 - 1.0);
				uint32_t kind = (i / 2) % 5, end = ((i / 10) & 1) ? degree : 0;
				uint32_t next = (end == 0) ? 1 : degree - 1;
				double x = s.points[end].x;
				if(kind == 0) {
					s.lo = offset - random() * scale, s.hi = offset + random() * scale;
				} else if(kind == 1 || kind == 2) {
					// an end on lo or on hi, the slab reaching to either side of it
					bool on_lo = (kind == 1);
					s.lo = on_lo ? x : x - (0.5 + random()) * scale;
					s.hi = on_lo ? x + (0.5 + random()) * scale : x;
				} else if(kind == 3) {
					// a tangent end: the next control point on the same side
					s.points[next].x = x;
					s.lo = x, s.hi = x + (0.5 + random()) * scale;
					if(i & 4) s.lo = x - (0.5 + random()) * scale, s.hi = x;
				} else {
					s.lo = std::fmin(s.points[0].x, s.points[degree].x), s.hi = std::fmax(s.points[0].x, s.points[degree].x);
					if(!(s.lo < s.hi)) s.hi = s.lo + scale;
				}
				segments.push_back(s);
			}
		}
	}
	std::ostringstream in;
	for(const Segment &s : segments) {
		in << hex(s.lo) << ' ' << hex(s.hi);
		for(const V &p : s.points) in << ' ' << hex(p.x);
		in << '\n';
	}
	VelkTest::CommandResult r = VelkTest::runPython(exact_trim_model, {}, in.str());
	ASSERT_EQ(r.status, 0) << r.err;
	std::istringstream out(r.out);
	uint32_t counted = 0;
	for(const Segment &s : segments) {
		uint32_t pieces, near;
		out >> pieces >> near;
		ASSERT_TRUE(out);
		BrepCurve curve(BrepCurve::Outer);
		for(const V &p : s.points) curve.addVertex(p);
		if(s.points.size() == 3) curve.addQuadraticIndices(0, 1, 2);
		else curve.addCubicIndices(0, 1, 2, 3);
		// the y extent of FLT_MAX turns the y pass off
		curve.trimCurve(V(s.lo, -FLT_MAX), V(s.hi, FLT_MAX), 0.0, 0.0);
		std::ostringstream what;
		what.precision(17);
		what << "lo " << s.lo << " hi " << s.hi << " x";
		for(const V &p : s.points) what << ' ' << p.x;
		SCOPED_TRACE(what.str());
		double size = std::fmax(std::fabs(s.lo), std::fabs(s.hi));
		for(const V &p : s.points) size = std::fmax(size, std::fabs(p.x));
		const Array<V> &v = curve.getVertices();
		// every piece is made of finite points, has a length, and lies in the slab up to the roots' precision
		uint32_t num = 0;
		auto check = [&](const Array<uint32_t> &list, uint32_t stride) {
			for(uint32_t i = 0; i + stride <= list.size(); i += stride, num++) {
				bool point = true;
				for(uint32_t k = 0; k < stride; k++) {
					const V &p = v[list[i + k]];
					EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << "piece " << num;
					point &= (p == v[list[i]]);
				}
				EXPECT_FALSE(point) << "piece " << num << " has no length";
				for(uint32_t k : {0u, stride - 1}) {
					double x = v[list[i + k]].x;
					EXPECT_TRUE(x >= s.lo - 1e-6 * size && x <= s.hi + 1e-6 * size) << "piece " << num << " end " << x;
				}
			}
		};
		check(curve.getLineIndices(), 2);
		check(curve.getQuadraticIndices(), 3);
		check(curve.getCubicIndices(), 4);
		if(near) continue;
		counted++;
		EXPECT_EQ(num, pieces);
	}
	// most cases have an exact count that double precision can reach
	EXPECT_GT(counted, segments.size() * 3 / 4);
}
