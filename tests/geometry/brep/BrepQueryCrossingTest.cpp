// Loop crossings with a line in exact arithmetic: ends on the line, lines that miss an end by a few bits, curves
// lying on the line, at coordinates from 1e-8 to 1e8.
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

using V = Vector2<double>;

// Crossings of single segments with a line in exact rational arithmetic, with mpmath for the positions of roots that
// are not at an end. Input lines: "w flat c p0x p0y p1x p1y ..." in hexadecimal floating point, with the axis w of
// the line (1: y = c, 0: x = c) and flat = 1 for a curve lying on the line up to its rounding, which crosses as the
// straight segment from its first to its last control point does. Prints per line the other coordinate of each end
// on the line, "|", the parity of the other crossings that the sides of the ends demand, their exact number (distinct
// roots strictly inside), 1 where that number is beyond double precision (roots closer than 1e-6 to each other or a
// repeated root), "|", then every crossing as "other derivative" pairs sorted by the other coordinate.
const char *const exact_crossing_model = R"(
import sys, mpmath
from fractions import Fraction as F
from math import comb
mpmath.mp.dps = 50
def power(v):  # Bernstein coefficients to the power form, lowest power first
    n = len(v) - 1; co = [F(0)] * (n + 1)
    for k in range(n + 1):
        for j in range(n - k + 1): co[k + j] += comb(n, k) * comb(n - k, j) * (-1) ** j * v[k]
    return co
def value(co, t): return sum(c * t ** i for i, c in enumerate(co))
def deriv(co): return [i * c for i, c in enumerate(co)][1:]
def trim(p):
    p = list(p)
    while p and p[-1] == 0: p.pop()
    return p
def rem(a, b):
    a = trim(a); b = trim(b)
    while a and len(a) >= len(b):
        f = a[-1] / b[-1]; s = len(a) - len(b)
        for i, c in enumerate(b): a[i + s] -= f * c
        a = trim(a)
    return a
def sign(x): return (x > 0) - (x < 0)
def changes(seq, t):
    s = [sign(value(p, t)) for p in seq]; s = [x for x in s if x]
    return sum(1 for a, b in zip(s, s[1:]) if a != b)
def mp(x): return mpmath.mpf(x.numerator) / x.denominator
def mpvalue(co, t): return sum(mp(c) * t ** i for i, c in enumerate(co))
for line in sys.stdin.read().split('\n'):
    f = line.split()
    if not f: continue
    w = int(f[0]); flat = int(f[1]); c = F(float.fromhex(f[2])); v = [F(float.fromhex(x)) for x in f[3:]]
    p = [(v[2 * i], v[2 * i + 1]) for i in range(len(v) // 2)]; o = 1 - w; n = len(p) - 1
    d = [q[w] - c for q in p]
    if flat or n == 1 or all(x == 0 for x in d):
        d0, d1 = d[0], d[-1]; a, b = p[0][o], p[-1][o]; dw = float(p[-1][w] - p[0][w])
        ends = []; out = []
        if d0 == 0 and d1 == 0: pass
        elif d0 == 0: ends = [a]
        elif d1 == 0: ends = [b]
        elif sign(d0) != sign(d1): t = d0 / (d0 - d1); out = [(float(a + t * (b - a)), dw)]
        out = sorted([(float(x), dw) for x in ends] + out)
        print(' '.join(repr(float(x)) for x in ends), '|', len(out) - len(ends), len(out) - len(ends), 0, '|', ' '.join('%r %r' % e for e in out))
        continue
    co = power([q[o] for q in p]); dwc = deriv(power([q[w] for q in p]))
    b = list(d); ts = []; ends = []
    if b[0] == 0:
        ts.append(mpmath.mpf(0)); ends.append(p[0][o])
        while b[0] == 0:
            k = len(b) - 1; b = [b[j] * F(k, j) for j in range(1, k + 1)]
    last = b[-1] == 0
    if last:
        ends.append(p[-1][o])
        while b[-1] == 0:
            k = len(b) - 1; b = [b[j] * F(k, k - j) for j in range(k)]
    k = len(b) - 1; q = trim(power(b))
    parity = int(k > 0 and sign(b[0]) != sign(b[-1])); count = 0; amb = 0
    if len(q) > 1:
        seq = [q, trim(deriv(q))]
        while len(seq[-1]) > 1:
            r = rem(seq[-2], seq[-1])
            if not r: break
            seq.append([-x for x in r])
        if len(seq[-1]) > 1 and not rem(seq[-2], seq[-1]): amb = 1
        count = changes(seq, 0) - changes(seq, 1)
        try: roots = [mpmath.mpc(r) for r in mpmath.polyroots([mp(x) for x in reversed(q)], maxsteps=400, extraprec=400)]
        except mpmath.libmp.NoConvergence: roots = []; amb = 1
        near = [r for r in roots if -0.01 < r.real < 1.01]
        if any(abs(r - s) < 1e-6 for i, r in enumerate(near) for s in near[i + 1:]): amb = 1
        real = sorted(r.real for r in roots if abs(r.imag) < 1e-30 and 0 < r.real < 1)
        if len(real) != count: amb = 1
        ts += real
    if last: ts.append(mpmath.mpf(1))
    out = sorted((float(mpvalue(co, t)), float(mpvalue(dwc, t))) for t in ts)
    print(' '.join(repr(float(x)) for x in ends), '|', parity, count, amb, '|', ' '.join('%r %r' % e for e in out))
)";

struct Query {
	std::vector<V> points;
	uint32_t w;
	double c;
	bool flat = false;
	double threshold = 1e-6;
	const char *kind = "";
};

// x stepped by k units in the last place
double ulps(double x, int k) {
	for(; k > 0; k--) x = std::nextafter(x, INFINITY);
	for(; k < 0; k++) x = std::nextafter(x, -INFINITY);
	return x;
}

void crossings(const Query &q, ArrayStack<V, 16> &list) {
	BrepFace face(BrepFace::Plane);
	BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
	const std::vector<V> &p = q.points;
	if(p.size() == 2) curve->addLineVertices(p[0], p[1], 0.0);
	else if(p.size() == 3) curve->addQuadraticVertices(p[0], p[1], p[2], 0.0);
	else curve->addCubicVertices(p[0], p[1], p[2], p[3], 0.0);
	if(q.w == 1) face.getIntersectionsX(list, q.c, true, q.threshold);
	else face.getIntersectionsY(list, q.c, true, q.threshold);
}

} // namespace

// Every segment keeps the count the sides of its ends demand: ends strictly on opposite sides give an odd number of
// crossings, on the same side an even number, and an end on the line is reported once whatever the order of contact
// there (a rounded corner beside an edge on the line touches it with a double or triple root). Lines a few bits short
// of a segment's end find nothing, a few bits past it find the crossing; a curve lying on the line up to the rounding
// of its coordinates crosses it as the straight segment between its ends. Against exact rational arithmetic, at
// coordinates from 1e-8 to 1e8, away from the origin and about it.
TEST(BrepQuery, CrossingsAgainstExactArithmeticAtEveryScale) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	uint32_t seed = 31;
	auto random = [&seed](double lo, double hi) {
		seed = seed * 1664525u + 1013904223u;
		return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
	};
	auto pick = [&random](uint32_t n) { return std::min((uint32_t)random(0.0, n), n - 1); };
	std::vector<Query> queries;
	const double scales[] = {1e-8, 1e-4, 1.0, 1e4, 1e8};
	const char *const kinds[] = {"a line through the middle", "an end touching", "a line beside an end", "a curve on the line"};
	for(double s : scales) {
		for(double offset : {0.0, 3.0}) {
			for(uint32_t degree = 1; degree <= 3; degree++) {
				for(uint32_t kind = 0; kind < 4; kind++) {
					if(degree == 1 && (kind == 1 || kind == 3)) continue;
					for(uint32_t i = 0; i < 24; i++) {
						Query q;
						q.kind = kinds[kind];
						for(uint32_t k = 0; k <= degree; k++) q.points.push_back(V(random(-2.0, 2.0), random(-2.0, 2.0)) * s + V(offset, offset) * s);
						q.w = pick(2);
						q.threshold = (i % 4 == 3) ? 0.0 : 1e-6;
						const uint32_t w = q.w, end = pick(2), at = end * degree, step = end ? -1u : 1u;
						std::vector<V> &p = q.points;
						if(kind == 0) {
							// an ordinary line through the segment's range
							q.c = s * (offset + random(-1.5, 1.5));
						} else if(kind == 1) {
							// an end touching the line: its neighbour on the line too, and for cubics now and then the next one
							q.c = p[at][w];
							p[at + step][w] = q.c;
							if(degree == 3 && i % 3 == 0) p[at + 2 * step][w] = q.c;
						} else if(kind == 2) {
							// a line a few bits inside or outside an end, which the segment often approaches at a shallow angle
							if(degree > 1 && i % 2 == 0) p[at + step][w] = p[at][w] + s * random(-1.0, 1.0) * std::pow(10.0, -random(2.0, 8.0));
							int k = 1 + (int)pick(3);
							q.c = ulps(p[at][w], (pick(2) == 0) ? k : -k);
						} else {
							// a curve on the line up to a few units in the last place, its ends on it or beside it
							q.c = s * (offset + random(-1.5, 1.5));
							for(uint32_t k = 0; k <= degree; k++) p[k][w] = ulps(q.c, (int)pick(5) - 2);
							if(i % 3 == 0) p[0][w] = p[degree][w] = q.c;
							q.flat = true;
						}
						queries.push_back(q);
					}
				}
			}
		}
	}

	std::ostringstream input;
	input << std::hexfloat;
	for(const Query &q : queries) {
		input << q.w << " " << q.flat << " " << q.c;
		for(const V &p : q.points) input << " " << p.x << " " << p.y;
		input << "\n";
	}
	VelkTest::CommandResult result = VelkTest::runPython(exact_crossing_model, {}, input.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream out(result.out);
	uint32_t compared = 0, failed = 0;
	for(size_t i = 0; i < queries.size(); i++) {
		const Query &q = queries[i];
		std::string line;
		ASSERT_TRUE(std::getline(out, line)) << i;
		ArrayStack<V, 16> list;
		crossings(q, list);

		std::istringstream fields(line);
		std::vector<double> ends;
		for(std::string field; fields >> field && field != "|";) ends.push_back(std::stod(field));
		uint32_t parity = 0, count = 0, ambiguous = 0;
		std::string bar;
		fields >> parity >> count >> ambiguous >> bar;
		std::vector<V> expected;
		for(V e; fields >> e.x >> e.y;) expected.push_back(e);

		std::string fault;
		// each end on the line once, at its own point
		for(double x : ends) {
			uint32_t want = 0, found = 0;
			for(double e : ends) want += (e == x);
			for(uint32_t k = 0; k < list.size(); k++) found += (list[k].x == x);
			if(found != want) fault = "an end on the line reported " + std::to_string(found) + " times";
		}
		if(fault.empty() && (list.size() < ends.size() || (list.size() - ends.size()) % 2 != parity)) fault = "parity";
		if(fault.empty() && !ambiguous && list.size() != ends.size() + count) fault = "count";
		if(fault.empty() && !ambiguous) {
			double size = std::fabs(q.c);
			for(const V &p : q.points) size = std::fmax(size, std::fmax(std::fabs(p.x), std::fabs(p.y)));
			// loose: the solvers' tolerances are absolute (1e-6), so that at small scales and beside a touching they
			// leave roots unrefined (to some 1e-7 of the size); a wrong crossing lies off by the size itself
			for(size_t k = 0; k < expected.size(); k++) {
				if(!(std::fabs(list[(uint32_t)k].x - expected[k].x) <= 1e-6 * size)) fault = "position";
				if(!(std::fabs(list[(uint32_t)k].y - expected[k].y) <= 1e-5 * size)) fault = "derivative";
			}
			compared++;
		}
		if(fault.empty()) continue;
		if(++failed > 20) continue;
		std::ostringstream ours;
		ours.precision(17);
		for(uint32_t k = 0; k < list.size(); k++) ours << " " << list[k].x << " " << list[k].y;
		ADD_FAILURE() << fault << " in query " << i << ", " << q.kind << " (degree " << q.points.size() - 1 << ", w " << q.w << ", threshold " << q.threshold << "): exact " << line << "; ours" << ours.str();
	}
	EXPECT_EQ(failed, 0u) << "of " << queries.size();
	EXPECT_GT(compared, queries.size() * 9 / 10);
}

// A rounded rectangle: straight sides on the lines through its edges, cubic quarter circles at its corners, which
// meet each side tangentially. The line through a side touches the loop at the two corners that end there, once
// each; a line just inside crosses it twice, just outside not at all.
TEST(BrepQuery, RoundedCornersBesideAnEdgeOnTheLine) {
	for(double s : {1e-8, 1.0, 1e8}) {
		const double r = 0.25 * s, k = 0.5522847498307936 * r;
		const double x0 = 3.0 * s, y0 = 5.0 * s, x1 = 4.0 * s, y1 = 6.5 * s;
		BrepFace face(BrepFace::Plane);
		BrepCurve *curve = new BrepCurve(BrepCurve::Outer, &face);
		curve->addLineVertices(V(x0 + r, y0), V(x1 - r, y0), 0.0);
		curve->addCubicVertices(V(x1 - r, y0), V(x1 - r + k, y0), V(x1, y0 + r - k), V(x1, y0 + r), 0.0);
		curve->addLineVertices(V(x1, y0 + r), V(x1, y1 - r), 0.0);
		curve->addCubicVertices(V(x1, y1 - r), V(x1, y1 - r + k), V(x1 - r + k, y1), V(x1 - r, y1), 0.0);
		curve->addLineVertices(V(x1 - r, y1), V(x0 + r, y1), 0.0);
		curve->addCubicVertices(V(x0 + r, y1), V(x0 + r - k, y1), V(x0, y1 - r + k), V(x0, y1 - r), 0.0);
		curve->addLineVertices(V(x0, y1 - r), V(x0, y0 + r), 0.0);
		curve->addCubicVertices(V(x0, y0 + r), V(x0, y0 + r - k), V(x0 + r - k, y0), V(x0 + r, y0), 0.0);
		struct Case {
			uint32_t w;
			double c;
			std::vector<double> at;
		};
		const Case cases[] = {
			{1, y0, {x0 + r, x1 - r}},
			{1, y1, {x0 + r, x1 - r}},
			{0, x0, {y0 + r, y1 - r}},
			{0, x1, {y0 + r, y1 - r}},
			{1, ulps(y0, -1), {}},
			{0, ulps(x1, 1), {}},
		};
		for(const Case &c : cases) {
			for(double threshold : {1e-6, 0.0}) {
				ArrayStack<V, 16> list;
				if(c.w == 1) face.getIntersectionsX(list, c.c, true, threshold);
				else face.getIntersectionsY(list, c.c, true, threshold);
				ASSERT_EQ(list.size(), c.at.size()) << s << " " << c.w << " " << c.c << " " << threshold;
				for(uint32_t k = 0; k < list.size(); k++) EXPECT_EQ(list[k].x, c.at[k]) << s << " " << c.w << " " << c.c;
			}
		}
		// just inside the bottom side: one crossing in each corner
		ArrayStack<V, 16> list;
		face.getIntersectionsX(list, ulps(y0, 1), true, 1e-6);
		ASSERT_EQ(list.size(), 2u) << s;
		EXPECT_LT(list[0].x, x0 + r);
		EXPECT_GT(list[1].x, x1 - r);
		EXPECT_LT(list[0].y, 0.0);
		EXPECT_GT(list[1].y, 0.0);
	}
}
