// Brep face evaluation against a numpy model: every surface type over parameters in and beyond its range.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "geometry/brep/BrepFace.h"
#include "support/TestSupport.h"
#include "support/LogCapture.h"

using namespace Velk;

namespace {

// The model evaluates by de Casteljau's construction, independent of the Bernstein sums it checks.
const char *const model = R"(
import sys, numpy as np
def casteljau(p, t):
    p = [np.array(q, dtype=p[0].dtype) for q in p]
    while len(p) > 1:
        p = [a + (b - a) * t for a, b in zip(p[:-1], p[1:])]
    return p[0]
def chain(v, d, p):
    n = (len(v) - 1) // d
    p = min(max(p, 0.0), n - 1e-12)
    i = int(np.floor(p))
    return casteljau([np.array(q) for q in v[d * i:d * i + d + 1]], p - i)
out = []
for line in sys.stdin:
    f = line.split()
    if not f: continue
    kind = f[0]; a = list(map(float, f[1:]))
    u, v = a[0], a[1]
    if kind == 'sphere':
        r = a[2]; p = (r * np.sin(v) * np.sin(u), r * np.sin(v) * np.cos(u), -r * np.cos(v))
    elif kind == 'cylinder':
        r = a[2]; p = (r * np.sin(u), r * np.cos(u), v)
    elif kind == 'cone':
        rho = a[3] - v * np.tan(a[2]); p = (rho * np.sin(u), rho * np.cos(u), v)
    elif kind in ('torus', 'lemon'):
        rho = a[3] * np.sin(v) + (a[2] if kind == 'torus' else -a[2]); p = (rho * np.sin(u), rho * np.cos(u), -a[3] * np.cos(v))
    elif kind == 'revolve':
        d = int(a[2]); pts = np.array(a[3:]).reshape(-1, 3); b = chain(list(pts), d, v)
        p = (b[0] * np.sin(u), b[0] * np.cos(u), b[2])
    elif kind == 'extrude':
        d = int(a[2]); dr = np.array(a[3:6]); pts = np.array(a[6:]).reshape(-1, 3)
        p = tuple(chain(list(pts), d, u) + dr * (v / dr[2]))
    elif kind == 'surface':
        A, B, W, H = map(int, a[2:6]); g = np.array(a[6:], dtype=np.float32).reshape(H, W, 3)
        x = min(max(u, 0.0), (W - 1) // A - 1e-12); y = min(max(v, 0.0), (H - 1) // B - 1e-12)
        i, j = int(np.floor(x)), int(np.floor(y))
        patch = g[B * j:B * j + B + 1, A * i:A * i + A + 1]
        fx, fy = np.float32(x - i), np.float32(y - j)
        rows = [casteljau(list(row), fx) for row in patch]
        p = tuple(casteljau(rows, fy).astype(np.float64))
    out.append(' '.join(repr(float(c)) for c in p))
print('\n'.join(out))
)";

// One evaluation: the face, its input line for the model, and the parameter that line carries.
struct Sample {
	BrepFace *face;
	std::string line;
	Vector2<double> pcoord;
};

// Uses 17 significant digits, which is enough for each double to read back unchanged. The model
// then evaluates the same control points the face holds.
std::string vertices_text(const BrepFace &face) {
	std::ostringstream s;
	s.precision(17);
	for(const Vector3<double> &v : face.getVertices()) s << " " << v.x << " " << v.y << " " << v.z;
	return s.str();
}

} // namespace

TEST(BrepEvaluate, AgainstNumpy) {
	ASSERT_TRUE(VelkTest::requireTool(VelkTest::python()));
	// A fixed linear congruential generator, so every run samples the same parameters. random()
	// takes the top 24 of its 32 bits and scales them into [lo, hi).
	uint32_t seed = 12345;
	auto random = [&](double lo, double hi) {
		seed = seed * 1664525u + 1013904223u;
		return lo + (hi - lo) * (seed >> 8) / double(1 << 24);
	};
	std::vector<BrepFace*> faces;
	auto add = [&](BrepFace::Type type) {
		faces.push_back(new BrepFace(type));
		return faces.back();
	};
	add(BrepFace::Sphere)->setSphereRadius(2.5);
	add(BrepFace::Cylinder)->setCylinderRadius(0.75);
	BrepFace *cone = add(BrepFace::Cone);
	cone->setConeAngle(0.3), cone->setConeRadius(2.0);
	BrepFace *torus = add(BrepFace::Torus);
	torus->setTorusMajorRadius(3.0), torus->setTorusMinorRadius(0.5);
	BrepFace *lemon = add(BrepFace::Lemon);
	lemon->setLemonMajorRadius(0.5), lemon->setLemonMinorRadius(2.0);
	// 2d + 1 control vertices give a chain of two segments of degree d. The enum values
	// Revolve1..3 and Extrude1..3 are used as consecutive. The extrude direction is set on revolve
	// faces too, and the model ignores it there.
	for(uint32_t d = 1; d <= 3; d++) {
		for(BrepFace::Type base : {BrepFace::Revolve1, BrepFace::Extrude1}) {
			BrepFace *face = add((BrepFace::Type)(base + d - 1));
			for(uint32_t i = 0; i < 2 * d + 1; i++) face->addVertex(Vector3<double>(random(0.5, 2), random(-1, 1), random(-2, 2)));
			face->setExtrudeDirection(Vector3<double>(0.5, -0.25, 2.0));
		}
	}
	// Surface types are indexed by Surface1x1 + 3(a - 1) + (b - 1). A grid of 2a + 1 by 2b + 1
	// vertices makes two patches of degree a × b along each axis, matching (W - 1) // A = 2 in the
	// model.
	for(uint32_t a = 1; a <= 3; a++) {
		for(uint32_t b = 1; b <= 3; b++) {
			BrepFace *face = add((BrepFace::Type)(BrepFace::Surface1x1 + 3 * (a - 1) + (b - 1)));
			uint32_t w = 2 * a + 1, h = 2 * b + 1;
			face->setSurfaceWidth(w), face->setSurfaceHeight(h);
			for(uint32_t i = 0; i < w * h; i++) face->addVertex(Vector3<double>(random(-3, 3), random(-3, 3), random(-3, 3)));
		}
	}

	std::vector<Sample> samples;
	std::string input;
	for(BrepFace *face : faces) {
		std::ostringstream head;
		head.precision(17);
		BrepFace::Type type = face->getType();
		// The default range reaches past both ends of the parameters. Extrude and surface faces
		// have two segments or patches, so -0.5..2.5 covers both and the clamping beyond them.
		Vector2<double> lo(-1, -1), hi(7, 4);
		if(type == BrepFace::Sphere) head << "sphere " << face->getSphereRadius();
		else if(type == BrepFace::Cylinder) head << "cylinder " << face->getCylinderRadius();
		else if(type == BrepFace::Cone) head << "cone " << face->getConeAngle() << " " << face->getConeRadius();
		else if(type == BrepFace::Torus) head << "torus " << face->getTorusMajorRadius() << " " << face->getTorusMinorRadius();
		else if(type == BrepFace::Lemon) head << "lemon " << face->getLemonMajorRadius() << " " << face->getLemonMinorRadius();
		else if(type <= BrepFace::Revolve3) head << "revolve " << face->getRevolveDegree() << vertices_text(*face);
		else if(type <= BrepFace::Extrude3) {
			Vector3<double> d = face->getExtrudeDirection();
			head << "extrude " << face->getExtrudeDegree() << " " << d.x << " " << d.y << " " << d.z << vertices_text(*face);
			lo = Vector2<double>(-0.5, -3), hi = Vector2<double>(2.5, 3);
		} else {
			head << "surface " << face->getSurfaceDegreeX() << " " << face->getSurfaceDegreeY() << " " << face->getSurfaceWidth() << " "
				 << face->getSurfaceHeight() << vertices_text(*face);
			lo = Vector2<double>(-0.5), hi = Vector2<double>(2.5);
		}
		for(uint32_t k = 0; k < 40; k++) {
			// runs of pairs inside one patch and jumps between patches, past the ends as well
			Vector2<double> p(random(lo.x, hi.x), random(lo.y, hi.y));
			// k % 5 == 4 never holds at k = 0, so samples.back() is always an earlier sample of
			// this same face.
			if(k % 5 == 4) p = samples.back().pcoord + Vector2<double>(1e-3);
			std::ostringstream s;
			s.precision(17);
			s << p.x << " " << p.y;
			std::string line = head.str();
			// Puts u and v right after the kind word, because the model reads them as the first
			// two numbers. For example, "sphere 2.5" becomes "sphere u v 2.5".
			size_t space = line.find(' ');
			line = line.substr(0, space) + " " + s.str() + line.substr(space);
			samples.push_back({face, line, p});
			input += line + "\n";
		}
	}
	VelkTest::CommandResult result = VelkTest::runPython(model, {}, input);
	ASSERT_EQ(result.status, 0) << result.err;
	std::istringstream out(result.out);
	// Samples were added face by face in this same order, so the model's output lines line up with
	// the parameters gathered here.
	for(BrepFace *face : faces) {
		std::vector<Vector2<double>> pcoords;
		for(const Sample &s : samples) {
			if(s.face == face) pcoords.push_back(s.pcoord);
		}
		std::vector<Vector3<double>> points(pcoords.size());
		ASSERT_TRUE(face->unprojectPoints(points.data(), pcoords.data(), (uint32_t)pcoords.size()));
		// A nonzero surface degree marks the grid types. These evaluate in single precision, as
		// does the model with float32, so they get a tolerance relative to size instead of the
		// 1e-12 used for the rest.
		bool surface = face->getSurfaceDegreeX() != 0;
		for(size_t i = 0; i < points.size(); i++) {
			double x, y, z;
			ASSERT_TRUE(bool(out >> x >> y >> z));
			double eps = surface ? 2e-5 * (1.0 + std::fabs(x) + std::fabs(y) + std::fabs(z)) : 1e-12;
			EXPECT_NEAR(points[i].x, x, eps) << face->getTypeName() << " " << pcoords[i].x << " " << pcoords[i].y;
			EXPECT_NEAR(points[i].y, y, eps) << face->getTypeName();
			EXPECT_NEAR(points[i].z, z, eps) << face->getTypeName();
			// For the analytic types, the single-point call must match the batch exactly on x and
			// z. For grids, the float evaluation must equal the batch result rounded to float.
			if(face->getType() <= BrepFace::Lemon) {
				Vector3<double> single = face->unprojectPoint(pcoords[i]);
				EXPECT_EQ(single.x, points[i].x);
				EXPECT_EQ(single.z, points[i].z);
			} else if(surface) {
				Vector3<float> single = face->getSurfaceVertex(pcoords[i].x, pcoords[i].y);
				EXPECT_EQ(single.x, (float)points[i].x);
				EXPECT_EQ(single.y, (float)points[i].y);
			}
		}
	}
	for(BrepFace *face : faces) delete face;
}

TEST(BrepEvaluate, Cases) {
	BrepFace sphere(BrepFace::Sphere);
	sphere.setSphereRadius(2.0);
	// At (0, 0), z = -r cos 0 = -2. At (π/2, π/2), x = r sin v sin u = 2 and y = r sin v cos u,
	// which is 0 up to rounding.
	Vector3<double> p = sphere.unprojectPoint(Vector2<double>(0, 0));
	EXPECT_EQ(p.z, -2.0);
	p = sphere.unprojectPoint(Vector2<double>(M_PI / 2, M_PI / 2));
	EXPECT_NEAR(p.x, 2.0, 1e-15);
	EXPECT_NEAR(p.y, 0.0, 1e-15);
	BrepFace cylinder(BrepFace::Cylinder);
	cylinder.setCylinderRadius(1.0);
	// u = 0 gives y = r cos 0 = 1, and v is the height.
	p = cylinder.unprojectPoint(Vector2<double>(0, 5));
	EXPECT_EQ(p.y, 1.0);
	EXPECT_EQ(p.z, 5.0);

	// beyond the profile end: the end point turned by u
	BrepFace revolve(BrepFace::Revolve2);
	// Three vertices make one quadratic segment. v = 7 lies past it, so the end vertex (3, 0, 2)
	// is used, turned by u = π/2 into x = 3.
	revolve.addVertices(Vector3<double>(1, 0, 0), Vector3<double>(2, 0, 1), Vector3<double>(3, 0, 2));
	p = revolve.getRevolveVertex(M_PI / 2, 7.0);
	EXPECT_NEAR(p.x, 3.0, 1e-9);
	EXPECT_NEAR(p.z, 2.0, 1e-9);
	BrepFace extrude(BrepFace::Extrude1);
	// At u = 0.5 the line gives (0.5, 0, 0). Adding direction × v / 2 = (1, 0, 2) × 1.5 gives (2,
	// 0, 3).
	extrude.addVertices(Vector3<double>(0, 0, 0), Vector3<double>(1, 0, 0));
	extrude.setExtrudeDirection(Vector3<double>(1, 0, 2));
	p = extrude.getExtrudeVertex(0.5, 3.0);
	EXPECT_EQ(p.x, 2.0);
	EXPECT_EQ(p.z, 3.0);

	// a 4 x 4 cubic grid at (1, 1) ends on its last control vertex
	BrepFace surface(BrepFace::Surface3x3);
	surface.setSurfaceWidth(4), surface.setSurfaceHeight(4);
	// One cubic patch with vertex i at (i % 4, i / 4, 7i % 5). At (1, 1) it ends on vertex 15,
	// which is (3, 3, 0).
	for(uint32_t i = 0; i < 16; i++) surface.addVertex(Vector3<double>(i % 4, i / 4, (i * 7) % 5));
	Vector3<float> s = surface.getSurfaceVertex(1.0, 1.0);
	EXPECT_NEAR(s.x, 3.0f, 1e-5f);
	EXPECT_NEAR(s.y, 3.0f, 1e-5f);
	EXPECT_NEAR(s.z, float((15 * 7) % 5), 1e-5f);
	// derivatives against central differences of the single-precision patch
	Vector3<float> dx, dy;
	// The tangents are checked against central differences with h = 1e-3. Float rounding divided
	// by 2h is why the tolerance is as wide as 2e-2.
	surface.getSurfaceVertex(0.4, 0.7, dx, dy);
	const double h = 1e-3;
	Vector3<float> x0 = surface.getSurfaceVertex(0.4 - h, 0.7), x1 = surface.getSurfaceVertex(0.4 + h, 0.7);
	Vector3<float> y0 = surface.getSurfaceVertex(0.4, 0.7 - h), y1 = surface.getSurfaceVertex(0.4, 0.7 + h);
	for(unsigned i = 0; i < 3; i++) {
		EXPECT_NEAR(dx[i], (x1[i] - x0[i]) / (2 * h), 2e-2) << i;
		EXPECT_NEAR(dy[i], (y1[i] - y0[i]) / (2 * h), 2e-2) << i;
	}

	// LogCapture collects the messages logged from here on. The single-point call doesn't handle
	// Revolve2, so it logs and returns x = 0.
	VelkTest::LogCapture log;
	p = revolve.unprojectPoint(Vector2<double>(1, 1));
	EXPECT_EQ(p.x, 0.0);
	EXPECT_TRUE(log.hasMessage("BrepFace::unprojectPoint(): can't unproject Revolve2 point\n")) << log.text;
	BrepFace unknown;
	Vector3<double> out(7.0);
	Vector2<double> in(1.0);
	// A face of unknown type makes the batch call return false and leaves the output as it was
	// (7).
	EXPECT_FALSE(unknown.unprojectPoints(&out, &in, 1));
	EXPECT_EQ(out.x, 7.0);
	EXPECT_TRUE(log.hasMessage("BrepFace::unprojectPoints(): can't unproject Unknown points\n")) << log.text;
}

// On chains and grids of more than about 9,000 segments the end clamp n - 1e-12 rounds to n: evaluation there must
// still end on the last control vertex and read nothing past the vertices (the storage behind them holds NaNs here).
TEST(BrepEvaluate, EndsOfLongChainsAndLargeGrids) {
	// 20000 segments, past the size at which the clamp n - 1e-12 rounds to n.
	const uint32_t segments = 20000;
	auto last_vertex = [](uint32_t k) { return Vector3<double>(1.0 + k * 1e-4, 0.5, k * 0.25); };
	auto fill = [&](BrepFace &face, uint32_t num) {
		// NaN vertices behind the used ones stay in the storage when the count shrinks
		for(uint32_t k = 0; k < num + 8; k++) face.addVertex(k < num ? last_vertex(k) : Vector3<double>(NAN));
		face.setNumVertices(num);
	};
	for(BrepFace::Type type : { BrepFace::Revolve1, BrepFace::Revolve3, BrepFace::Extrude1, BrepFace::Extrude2 }) {
		BrepFace face(type);
		uint32_t degree = (type == BrepFace::Revolve3) ? 3 : (type == BrepFace::Extrude2) ? 2 : 1;
		// segments × degree + 1 vertices make exactly `segments` pieces of the given degree.
		uint32_t num = segments * degree + 1;
		fill(face, num);
		Vector3<double> end = last_vertex(num - 1);
		// Samples at the end parameter itself, half a segment past it, and far beyond.
		for(double p : { (double)segments, (double)segments + 0.5, 1e9 }) {
			SCOPED_TRACE(std::string(face.getTypeName()) + " " + std::to_string(p));
			Vector3<double> r;
			if(type <= BrepFace::Revolve3) {
				r = face.getRevolveVertex(0.0, p);
				// At u = 0, sin u = 0 and cos u = 1, so the turned profile point is (0, x, z).
				EXPECT_EQ(r, Vector3<double>(0.0, end.x, end.z));
			} else {
				face.setExtrudeDirection(Vector3<double>(0, 0, 1));
				r = face.getExtrudeVertex(p, 2.0);
				// With direction (0, 0, 1), v = 2 lifts the end vertex by 2.
				EXPECT_EQ(r, Vector3<double>(end.x, end.y, end.z + 2.0));
			}
			Vector3<double> batch;
			Vector2<double> pc = (type <= BrepFace::Revolve3) ? Vector2<double>(0.0, p) : Vector2<double>(p, 2.0);
			ASSERT_TRUE(face.unprojectPoints(&batch, &pc, 1));
			// The batch path must give exactly the same point as the single call.
			EXPECT_EQ(batch, r);
		}
	}
	// a bilinear grid of 20001 x 2 control vertices, and one of 2 x 20001
	for(bool wide : { true, false }) {
		BrepFace surface(BrepFace::Surface1x1);
		// A bilinear grid, so the 20001 columns or rows make 20000 patches along one axis and one
		// patch along the other.
		uint32_t w = wide ? segments + 1 : 2, h = wide ? 2 : segments + 1;
		surface.setSurfaceWidth(w), surface.setSurfaceHeight(h);
		fill(surface, w * h);
		Vector3<double> end = last_vertex(w * h - 1);
		for(double p : { (double)segments, 1e9 }) {
			SCOPED_TRACE(std::string(wide ? "wide " : "tall ") + std::to_string(p));
			Vector3<float> s = surface.getSurfaceVertex(p, p);
			EXPECT_EQ(s, Vector3<float>(end));
			Vector3<float> dx, dy;
			EXPECT_EQ(surface.getSurfaceVertex(p, p, dx, dy), Vector3<float>(end));
			Vector3<double> batch;
			Vector2<double> pc(p, p);
			ASSERT_TRUE(surface.unprojectPoints(&batch, &pc, 1));
			// Grids evaluate in float, so the batch result equals the float end vertex widened
			// back to double.
			EXPECT_EQ(batch, Vector3<double>(Vector3<float>(end)));
		}
	}
}
