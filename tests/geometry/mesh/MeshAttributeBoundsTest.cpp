// Attribute bounding boxes and spheres, and the minimum-volume frame search.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "geometry/mesh/MeshAttribute.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

MeshAttribute *make(Format format, const std::vector<float> &values) {
	uint32_t size = (uint32_t)(values.size() * 4 / format_sizes[format]);
	MeshAttribute *ret = new MeshAttribute(MeshAttribute::Position, format, size, nullptr);
	if(!values.empty()) memcpy(ret->getData(), values.data(), values.size() * 4);
	return ret;
}

Matrix4x3<float> translation(float x, float y, float z) {
	Matrix4x3<float> ret;
	ret.rows[0].w = x;
	ret.rows[1].w = y;
	ret.rows[2].w = z;
	return ret;
}

// volume of the axis-aligned box of the points under m
float volume(const MeshAttribute *a, const Matrix4x3<float> &m) {
	const Vector3<float> *p = reinterpret_cast<const Vector3<float>*>(a->getData());
	BoundBox<float> box;
	for(uint32_t i = 0; i < a->getSize(); i++) box.expand(m * p[i]);
	Vector3<float> e = box.max - box.min;
	return e.x * e.y * e.z;
}

// a 4 x 2 x 1 box turned by 30 degrees about z and moved to x = 10, with points inside it
std::vector<float> turned_box() {
	std::vector<float> values;
	const float angle = 30.0f * 3.14159265f / 180.0f;
	for(int i = 0; i < 8; i++) {
		float x = (i & 1) ? 2.0f : -2.0f, y = (i & 2) ? 1.0f : -1.0f, z = (i & 4) ? 0.5f : -0.5f;
		values.insert(values.end(), { x * cosf(angle) - y * sinf(angle) + 10.0f, x * sinf(angle) + y * cosf(angle), z });
	}
	// more than eight groups of points so that the early exit is taken: points inside the box change nothing
	for(int i = 0; i < 100; i++) {
		float x = (float)(i % 10) * 0.3f - 1.5f, y = (float)(i / 10) * 0.15f - 0.7f;
		values.insert(values.end(), { x * cosf(angle) - y * sinf(angle) + 10.0f, x * sinf(angle) + y * cosf(angle), 0.0f });
	}
	return values;
}

} // namespace

TEST(MeshAttributeBounds, BoxByFormat) {
	struct Case { Format format; std::vector<float> values; Vector3<float> min, max; } cases[] = {
		{ FormatRGf32, { 1, -2, 3, 4 }, Vector3<float>(1, -2, 0), Vector3<float>(3, 4, 0) },
		{ FormatRGBf32, { 1, -2, 5, 3, 4, -1 }, Vector3<float>(1, -2, -1), Vector3<float>(3, 4, 5) },
		{ FormatRGBAf32, { 1, -2, 5, 100, 3, 4, -1, -100 }, Vector3<float>(1, -2, -1), Vector3<float>(3, 4, 5) },
		{ FormatRGf32, {}, Vector3<float>(FLT_MAX, FLT_MAX, 0), Vector3<float>(-FLT_MAX, -FLT_MAX, 0) },
		{ FormatRGBf32, {}, Vector3<float>(FLT_MAX), Vector3<float>(-FLT_MAX) },
	};
	for(const Case &c : cases) {
		MeshAttribute *a = make(c.format, c.values);
		BoundBox<float> box = a->getBoundBox();
		for(unsigned k = 0; k < 3; k++) {
			EXPECT_EQ(box.min[k], c.min[k]) << getFormatName(c.format) << " " << k;
			EXPECT_EQ(box.max[k], c.max[k]) << getFormatName(c.format) << " " << k;
		}
		delete a;
	}
	MeshAttribute *r = make(FormatRf32, { 1, 2 });
	VelkTest::LogCapture log;
	BoundBox<float> box = r->getBoundBox();
	EXPECT_FALSE(box.isValid());
	ASSERT_EQ(log.messages.size(), 1u);
	EXPECT_EQ(log.messages[0].second, "MeshAttribute::getBoundBox(): unsupported attribute format Rf32\n");
	delete r;
}

TEST(MeshAttributeBounds, Sphere) {
	MeshAttribute *a = make(FormatRGBAf32, { 0, 0, 0, 1, 2, 0, 0, 1 });
	BoundSphere<float> s = a->getBoundSphere();
	EXPECT_EQ(s.center.x, 1.0f);
	EXPECT_EQ(s.center.y, 0.0f);
	EXPECT_EQ(s.center.z, 0.0f);
	EXPECT_FLOAT_EQ(s.radius, 1.0f);
	delete a;
	MeshAttribute *b = make(FormatRGBf32, { -1, 0, 0, 3, 0, 0, 1, 1, 0 });
	s = b->getBoundSphere();
	EXPECT_NEAR(s.center.x, 1.0f, 1e-5f);
	EXPECT_NEAR(s.radius, 2.0f, 1e-4f);
	delete b;
	MeshAttribute *e = make(FormatRGBf32, {});
	EXPECT_EQ(e->getBoundSphere().radius, -FLT_MAX);
	delete e;
}

// Boxes whose corners sum or whose half extent squares beyond the float range still give their exact centre and
// radius (mpmath, rounded once to float), and the minimum-transform search its translation by minus the centre.
TEST(MeshAttributeBounds, SphereAndCentreNearTheFloatRange) {
	struct Case { Format format; std::vector<float> values; };
	const Case cases[] = {
		{ FormatRGBAf32, { 3e38f, 1, -2, 1, 3.4e38f, 3, -1, 1 } },
		{ FormatRGBAf32, { -FLT_MAX, -FLT_MAX, 0, 1, -1e38f, -2e38f, 0, 1 } },
		{ FormatRGBAf32, { 1e38f, 0, 0, 1, 3.2e38f, 0, 0, 1 } },
		{ FormatRGBAf32, { 0, -1e38f, 1e38f, 1, 3e38f, 1e38f, 3e38f, 1 } },
		{ FormatRGf32, { 2e38f, 2e38f, 3.3e38f, 3.3e38f } },
		{ FormatRGf32, { 1, 2, 5, -1 } },
	};
	std::ostringstream in;
	in.precision(9);
	for(const Case &c : cases) {
		uint32_t n = (c.format == FormatRGf32) ? 2 : 4;
		in << n;
		for(float v : c.values) in << ' ' << v;
		in << '\n';
	}
	const char *script = R"(
import sys, numpy as np
from mpmath import mp, mpf, sqrt
mp.dps = 60
for line in sys.stdin.read().strip().split('\n'):
    d = line.split(); n = int(d[0]); v = [mpf(x) for x in d[1:]]
    pts = [v[i:i + n] for i in range(0, len(v), n)]
    lo = [min(p[k] for p in pts) if k < min(n, 3) else mpf(0) for k in range(3)]
    hi = [max(p[k] for p in pts) if k < min(n, 3) else mpf(0) for k in range(3)]
    c = [(lo[k] + hi[k]) / 2 for k in range(3)]
    r = sqrt(sum((hi[k] - c[k]) ** 2 for k in range(3)))
    print(' '.join(repr(float(np.float32(float(x)))) for x in c + [r]))
)";
	VelkTest::CommandResult r = VelkTest::runPython(script, {}, in.str());
	ASSERT_EQ(r.status, 0) << r.err;
	std::istringstream out(r.out);
	for(const Case &c : cases) {
		float e[4];
		out >> e[0] >> e[1] >> e[2] >> e[3];
		ASSERT_TRUE(out);
		std::unique_ptr<MeshAttribute> a(make(c.format, c.values));
		BoundSphere<float> s = a->getBoundSphere();
		for(int k = 0; k < 3; k++) EXPECT_NEAR(s.center[k], e[k], std::fabs((double)e[k]) * 2.0 * FLT_EPSILON) << c.values[0] << " " << k;
		EXPECT_NEAR(s.radius, e[3], (double)e[3] * 4.0 * FLT_EPSILON) << c.values[0];
		if(c.format != FormatRGBAf32) continue;
		Matrix4x3<float> m = a->getMinTransform(10.0f, 7, 0);
		for(int k = 0; k < 3; k++) EXPECT_NEAR(m.rows[k].w, -e[k], std::fabs((double)e[k]) * 2.0 * FLT_EPSILON) << c.values[0] << " " << k;
	}
}

TEST(MeshAttributeBounds, MinTransformWithoutSearch) {
	// an axis-aligned box centred at (2, 3, 4)
	MeshAttribute *a = make(FormatRGBf32, { 1, 1, 1, 3, 1, 1, 1, 5, 1, 3, 5, 1, 1, 1, 7, 3, 1, 7, 1, 5, 7, 3, 5, 7 });
	struct Case { float step; uint32_t axes, iterations; } cases[] = {
		{ 10.0f, 7, 0 }, { 90.0f, 7, 3 }, { 10.0f, 7, 1 }, { 10.0f, 0, 2 }, { 0.0f, 7, 1 }, { -5.0f, 7, 1 },
		// a step below half the spacing of floats near 90 degrees still ends the search
		{ 3.5e-6f, 1, 1 },
	};
	for(const Case &c : cases) EXPECT_TRUE(a->getMinTransform(c.step, c.axes, c.iterations) == translation(-2, -3, -4)) << c.step << " " << c.axes << " " << c.iterations;
	delete a;

	MeshAttribute empty(MeshAttribute::Position, FormatRGBf32, 0, nullptr);
	// no points: the centre of the empty box is the origin and nothing is searched
	EXPECT_TRUE(empty.getMinTransform(10.0f, 7, 2) == Matrix4x3<float>::identity);

	MeshAttribute unknown(MeshAttribute::Position, FormatUnknown, 0, nullptr);
	VelkTest::LogCapture log;
	EXPECT_TRUE(unknown.getMinTransform(10.0f, 7, 1) == Matrix4x3<float>::identity);
	ASSERT_EQ(log.messages.size(), 2u);
	EXPECT_EQ(log.messages[0].second, "MeshAttribute::toFormat(): can't convert Unknown to RGBf32\n");
	EXPECT_EQ(log.messages[1].second, "MeshAttribute::getMinTransform(): unsupported attribute format Unknown\n");
}

TEST(MeshAttributeBounds, MinTransformFindsRotatedBox) {
	// the search with 10-degree steps turns the box back
	std::vector<float> values = turned_box();
	MeshAttribute *a = make(FormatRGBf32, values);
	Matrix4x3<float> m = a->getMinTransform(10.0f, 4, 1);
	EXPECT_NEAR(volume(a, m), 8.0f, 1e-3f);
	EXPECT_LT(volume(a, m), volume(a, Matrix4x3<float>::identity));
	// the frame is centred: the transformed box is symmetric about the origin
	Vector3<float> c = m * Vector3<float>(10.0f, 0.0f, 0.0f);
	EXPECT_NEAR(c.x, 0.0f, 1e-4f);
	EXPECT_NEAR(c.y, 0.0f, 1e-4f);
	// only the x angle searched: no rotation about x shrinks this box
	Matrix4x3<float> mx = a->getMinTransform(10.0f, 1, 1);
	EXPECT_NEAR(volume(a, mx), volume(a, Matrix4x3<float>::identity), 1e-3f);
	// the same points in RGBAf32 go through a converted copy and give the same frame
	std::vector<float> rgba;
	for(size_t i = 0; i < values.size(); i += 3) rgba.insert(rgba.end(), { values[i], values[i + 1], values[i + 2], 1.0f });
	MeshAttribute *b = make(FormatRGBAf32, rgba);
	EXPECT_TRUE(b->getMinTransform(10.0f, 4, 1) == m);
	delete b;
	delete a;
}

TEST(MeshAttributeBounds, MinTransformTinyStepsEnd) {
	// steps whose count of angles below 90 degrees passes 2^32 search at the finest spacing of float angles near
	// 90 degrees; each search runs on its own thread, so one that never ends fails here instead of hanging
	std::vector<float> corners = turned_box();
	corners.resize(8 * 3);
	std::shared_ptr<MeshAttribute> a(make(FormatRGBf32, corners));
	const Matrix4x3<float> finest = a->getMinTransform(0x1p-17f, 4, 1);
	EXPECT_NEAR(volume(a.get(), finest), 8.0f, 1e-3f);
	for(float step : { 1e-9f, 1e-12f }) {
		SCOPED_TRACE(step);
		auto result = std::make_shared<std::promise<Matrix4x3<float>>>();
		std::future<Matrix4x3<float>> done = result->get_future();
		std::thread([a, result, step]() { result->set_value(a->getMinTransform(step, 4, 1)); }).detach();
		ASSERT_TRUE(done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) << "the search did not end within 60 s";
		EXPECT_TRUE(done.get() == finest);
	}
}
