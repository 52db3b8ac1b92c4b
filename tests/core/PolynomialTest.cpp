#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/Polynomial.h"

using namespace Velk;

namespace {

struct Case {
	std::vector<double> coefficients;  // highest power first
	std::vector<double> roots;         // expected, in the order returned
};

unsigned solve(const std::vector<double>& c, double* roots, double start = 0.0) {
	const double eps = 1e-9;
	switch(c.size()) {
		case 3: return Polynomial::quadratic(c[0], c[1], c[2], roots, eps);
		case 4: return Polynomial::cubic(c[0], c[1], c[2], c[3], roots, eps);
		case 5: return Polynomial::quartic(c[0], c[1], c[2], c[3], c[4], roots, 0.0, eps);
		case 6: return Polynomial::quintic<double, 64>(c[0], c[1], c[2], c[3], c[4], c[5], roots, start, 1e-10, eps);
	}
	return 0;
}

double evaluate(const std::vector<double>& c, double x) {
	double p = 0.0;
	for(double v : c) p = p * x + v;
	return p;
}

} // namespace

TEST(PolynomialTest, KnownRoots) {
	const Case cases[] = {
		{{1, -3, 2}, {1, 2}},
		{{1, 2, 1}, {-1}},
		{{1, 0, 1}, {}},
		{{0, 2, -4}, {2}},
		{{0, 0, 1}, {}},
		{{1, -6, 11, -6}, {1, 2, 3}},
		{{1, 0, 0, -8}, {2}},
		{{0, 1, -3, 2}, {1, 2}},
		{{1, -10, 35, -50, 24}, {1, 2, 3, 4}},
		{{1, 0, 0, 0, 1}, {}},
		// (x^2 + 2)(x^2 - 1): the resolvent gives R = 0, yet the roots are real
		{{1, 0, 1, 0, -2}, {-1, 1}},
		{{1, 0, -5, 0, 4}, {-2, -1, 1, 2}},
		{{1, -15, 85, -225, 274, -120}, {2, 3, 4, 5, 1}},
		// a negligible leading coefficient: the quartic of the other five
		{{1e-12, 1, -10, 35, -50, 24}, {1, 2, 3, 4}},
	};
	for(const Case& c : cases) {
		double roots[5];
		unsigned n = solve(c.coefficients, roots);
		ASSERT_EQ(n, c.roots.size()) << "degree " << c.coefficients.size() - 1 << " first " << c.coefficients[1];
		for(unsigned i = 0; i < n; i++) EXPECT_NEAR(roots[i], c.roots[i], 1e-9) << i;
	}
}

// Random polynomials of degree 2 to 5 from random coefficients and from chosen roots (double and near-double ones
// among them), each real root compared with mpmath's.
TEST(PolynomialTest, RandomPolynomialsAgainstMpmath) {
	std::mt19937 rng(31);
	std::normal_distribution<double> dist;
	std::uniform_int_distribution<int> small(-4, 4);
	std::vector<std::vector<double>> polys;
	for(unsigned degree = 2; degree <= 5; degree++) {
		for(unsigned i = 0; i < 60; i++) {
			std::vector<double> c;
			if(i % 3 == 0) {
				for(unsigned k = 0; k <= degree; k++) c.push_back(dist(rng));
			} else {
				// product of (x - r) over chosen roots, with a double root (i % 3 == 2) or a near-double one
				std::vector<double> roots;
				for(unsigned k = 0; k < degree; k++) roots.push_back(small(rng) + 0.25 * dist(rng));
				if(i % 3 == 2) roots[1] = roots[0];
				else roots[1] = roots[0] + 1e-4;
				c = {dist(rng) + 3.0};
				for(double r : roots) {
					c.push_back(0.0);
					for(size_t k = c.size() - 1; k > 0; k--) c[k] -= r * c[k - 1];
				}
			}
			polys.push_back(c);
		}
	}
	std::ostringstream input;
	input.precision(17);
	for(const auto& c : polys) {
		for(double v : c) input << v << ' ';
		input << '\n';
	}
	const char* script = R"(
import sys, mpmath
mpmath.mp.dps = 50
for line in sys.stdin:
    c = [mpmath.mpf(x) for x in line.split()]
    if not c: continue
    r = mpmath.polyroots(c, maxsteps=500, extraprec=500)
    # a double root of rounded coefficients may split into a pair with a tiny imaginary part
    real = sorted(float(x.real) for x in r if abs(mpmath.im(x)) < 1e-6 * (1 + abs(x.real)))
    print(len(real), ' '.join(repr(x) for x in real))
)";
	VelkTest::CommandResult result = VelkTest::runPython(script, {}, input.str());
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream out(result.out);
	unsigned failed_quintics = 0;
	for(const auto& c : polys) {
		unsigned num = 0;
		ASSERT_TRUE(out >> num);
		std::vector<double> ref(num);
		for(double& r : ref) out >> r;
		double roots[5];
		unsigned n = solve(c, roots);
		if(c.size() == 6 && n == 0) {
			failed_quintics++;
			continue;
		}
		double scale = 1.0;
		for(double r : ref) scale = std::max(scale, std::fabs(r));
		// every reported root is one of the real roots (a double root only to about the square root of precision)
		// (the closed forms lose digits on roots 1e-4 apart)
		for(unsigned i = 0; i < n; i++) {
			double best = 1e300;
			for(double r : ref) best = std::min(best, std::fabs(r - roots[i]));
			EXPECT_LT(best, 2e-5 * scale) << "degree " << c.size() - 1 << " root " << roots[i];
		}
		if(c.size() < 6) {
			for(unsigned i = 1; i < n; i++) EXPECT_LE(roots[i - 1], roots[i]);
		}
		// every simple, well separated real root is reported; close pairs may come as one, two or none
		for(size_t k = 0; k < ref.size(); k++) {
			double gap = 1e300;
			for(size_t j = 0; j < ref.size(); j++) {
				if(j != k) gap = std::min(gap, std::fabs(ref[j] - ref[k]));
			}
			if(gap < 1e-2) continue;
			double best = 1e300;
			for(unsigned i = 0; i < n; i++) best = std::min(best, std::fabs(ref[k] - roots[i]));
			EXPECT_LT(best, 1e-8 * scale) << "degree " << c.size() - 1 << " missed " << ref[k];
		}
	}
	// Laguerre from 0 gives up when a step grows; never on most
	EXPECT_LT(failed_quintics, 10u);
}
