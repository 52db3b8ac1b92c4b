// Animation posing: looping times, the node hierarchy, animated bounds and dropping constant tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshNode.h"
#include "support/TestSupport.h"

using namespace Velk;

namespace {

Matrix4x3<double> translation(double x, double y, double z) {
	Matrix4x3<double> m;
	m[0].w = x, m[1].w = y, m[2].w = z;
	return m;
}

void expectBox(const BoundBox<double> &box, const Vector3<double> &min, const Vector3<double> &max, double eps = 1e-5) {
	for(int i = 0; i < 3; i++) {
		EXPECT_NEAR(box.min[i], min[i], eps) << "min " << i;
		EXPECT_NEAR(box.max[i], max[i], eps) << "max " << i;
	}
}

} // namespace

TEST(MeshAnimationSample, LoopingPicksTheSampleTime) {
	Mesh mesh;
	new MeshNode(&mesh, "n");
	MeshAnimation *animation = new MeshAnimation(&mesh, "a");
	// translate x equals the time between the keys
	animation->setTranslate(0.0, 0, Vector3<double>(0, 0, 0), 0.0f);
	animation->setTranslate(2.0, 0, Vector3<double>(2, 0, 0), 0.0f);
	struct Case { double time; bool loop; double from, to, sampled; };
	const Case cases[] = {
		{ 5.0, true, 0.0, 2.0, 1.0 }, { 0.5, true, 2.0, 0.0, 1.5 }, { 3.7, true, 1.0, 1.0, 1.0 }, { 5.0, false, 0.0, 2.0, 2.0 },
		{ 5.0, true, 0.0, 10.0, 1.0 }, { 1.25, true, 0.0, 2.0, 1.25 }, { -0.5, true, 0.0, 2.0, 1.5 }, { 2.5, true, 2.0, 0.0, 1.5 },
		// an earlier time wraps into a range that starts above 0
		{ 0.25, true, 0.5, 1.5, 1.25 }, { -3.0, false, 0.0, 2.0, 0.0 },
	};
	for(const Case &c : cases) {
		animation->setTime(c.time, Matrix4x3<double>::identity, c.loop, c.from, c.to);
		EXPECT_NEAR(animation->getLocalTransform(0)[0].w, c.sampled, 1e-12) << c.time << " " << c.from << " " << c.to;
	}
}

TEST(MeshAnimationSample, HierarchyAndFallbacks) {
	Mesh mesh;
	MeshNode *root = new MeshNode(&mesh, "root");
	MeshNode *child = new MeshNode(&mesh, root, "child");
	MeshNode *morphed = new MeshNode(&mesh, child, "morphed");
	root->setLocalTransform(translation(9, 9, 9));
	child->setLocalTransform(translation(1, 0, 0));
	morphed->setLocalTransform(translation(0, 0, 3));
	MeshAnimation animation(&mesh, "a");
	animation.setTranslate(0.0, root->getIndex(), Vector3<double>(1, 0, 0), 0.0f);
	animation.setMorph(0.0, morphed->getIndex(), Vector4<float>(0.25f, 0, 0, 0), 0.0f);
	struct Case { Matrix4x3<double> r; Vector3<double> child, morphed; };
	const Case cases[] = {
		{ Matrix4x3<double>::identity, { 2, 0, 0 }, { 2, 0, 3 } },
		{ translation(0, 5, 0), { 2, 5, 0 }, { 2, 5, 3 } },
	};
	for(const Case &c : cases) {
		animation.setTime(0.0, c.r, false, 0.0, 0.0);
		EXPECT_EQ(animation.getGlobalTransform(child->getIndex()).getTranslate(), c.child);
		EXPECT_EQ(animation.getGlobalTransform(morphed->getIndex()).getTranslate(), c.morphed);
	}
	// keys replace the node's own local transform only where there are translate, rotate or scale keys
	EXPECT_EQ(animation.getLocalTransform(root->getIndex()).getTranslate(), Vector3<double>(1, 0, 0));
	EXPECT_EQ(animation.getLocalTransform(morphed->getIndex()).getTranslate(), Vector3<double>(0, 0, 3));
	EXPECT_EQ(animation.getMorphTransform(morphed->getIndex()), Vector4<float>(0.25f, 0, 0, 0));
	EXPECT_EQ(animation.getMorphTransform(child->getIndex()), Vector4<float>(0.0f));
	// the nodes' own global transforms stay
	EXPECT_EQ(child->getGlobalTransform(), Matrix4x3<double>::identity);

	// re-keying moves the root's keys only; the child follows through the hierarchy
	animation.setTranslate(0.0, child->getIndex(), Vector3<double>(1, 0, 0), 0.0f);
	animation.setTransform(translation(0, 0, 7));
	EXPECT_EQ(animation.getTransform(root->getIndex()).getTranslate(0.0), Vector3<double>(1, 0, 7));
	EXPECT_EQ(animation.getTransform(child->getIndex()).getTranslate(0.0), Vector3<double>(1, 0, 0));
	EXPECT_TRUE(animation.getTransform(morphed->getIndex()).getTranslateTrack().empty());
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0.0, 0.0);
	EXPECT_EQ(animation.getGlobalTransform(child->getIndex()).getTranslate(), Vector3<double>(2, 0, 7));

	// no transforms: nothing is posed and nothing breaks
	MeshAnimation detached("d");
	detached.setTime(1.0, Matrix4x3<double>::identity, true, 0.0, 1.0);
	EXPECT_EQ(detached.getNumTransforms(), 0u);
}

TEST(MeshAnimationSample, BoundsOfPlainSkinnedAndMorphedGeometries) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshNode *bone = new MeshNode(&mesh, "bone");
	MeshAnimation animation(&mesh, "a");
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0, 0);
	EXPECT_FALSE(animation.getBoundBox().isValid());

	// a plain geometry: its box cut by its sphere, carried by the node's posed transform
	MeshGeometry *plain = new MeshGeometry(&mesh, "plain");
	mesh.addGeometry(plain, node);
	plain->setBoundBox(BoundBox<float>(Vector3<float>(-1, -1, -1), Vector3<float>(1, 1, 3)));
	plain->setBoundSphere(BoundSphere<float>(Vector3<float>(0, 0, 0), 2.0f));
	animation.setTranslate(0.0, node->getIndex(), Vector3<double>(10, 0, 0), 0.0f);
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0, 0);
	expectBox(animation.getBoundBox(plain), { -1, -1, -1 }, { 1, 1, 2 });
	expectBox(animation.getBoundBox(node), { 9, -1, -1 }, { 11, 1, 2 });
	expectBox(animation.getBoundBox(), { 9, -1, -1 }, { 11, 1, 2 });

	// a skinned geometry: the joint's box through the bone's posed transform, in global space
	MeshGeometry *skinned = new MeshGeometry(&mesh, "skinned");
	mesh.addGeometry(skinned, node);
	MeshJoint *joint = new MeshJoint(skinned, "j");
	joint->setNode(bone);
	joint->setBoundBox(BoundBox<float>(Vector3<float>(0, 0, 0), Vector3<float>(1, 1, 1)));
	joint->setBoundSphere(BoundSphere<float>(Vector3<float>(0.5f), 10.0f));
	animation.setTranslate(0.0, bone->getIndex(), Vector3<double>(0, 20, 0), 0.0f);
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0, 0);
	expectBox(animation.getBoundBox(skinned), { 0, 20, 0 }, { 1, 21, 1 });
	expectBox(animation.getBoundBox(node), { 0, -1, -1 }, { 11, 21, 2 });
	// joints that give nothing fall back to the geometry's own bounds
	joint->setBoundBox(BoundBox<float>());
	skinned->setBoundBox(BoundBox<float>(Vector3<float>(0.0f), Vector3<float>(2.0f)));
	skinned->setBoundSphere(BoundSphere<float>(Vector3<float>(1.0f), 5.0f));
	expectBox(animation.getBoundBox(skinned), { 0, 0, 0 }, { 2, 2, 2 });
}

TEST(MeshAnimationSample, MorphBounds) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
	mesh.addGeometry(geometry, node);
	const float base[] = { 0, 0, 0, 1, 0, 0 }, target[] = { 0, 0, 4, 1, 2, 0 };
	MeshAttribute *p0 = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 2, 0u);
	p0->setData(base);
	MeshAttribute *p1 = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 2, 1u);
	p1->setData(target);
	geometry->addAttribute(p0);
	geometry->addAttribute(p1);
	geometry->setBoundBox(BoundBox<float>(Vector3<float>(0.0f), Vector3<float>(1.0f)));
	geometry->setBoundSphere(BoundSphere<float>(Vector3<float>(0.5f), 5.0f));
	MeshAnimation animation(&mesh, "a");
	expectBox(animation.getBoundBox(geometry, Vector4<float>(0.5f, 0, 0, 0)), { 0, 0, 0 }, { 1, 1, 2 });
	// the node uses morph bounds only with morph keys and a non-zero posed weight
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0, 0);
	expectBox(animation.getBoundBox(node), { 0, 0, 0 }, { 1, 1, 1 });
	animation.setMorph(0.0, node->getIndex(), Vector4<float>(1, 0, 0, 0), 0.0f);
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0, 0);
	expectBox(animation.getBoundBox(node), { 0, 0, 0 }, { 1, 2, 4 });
	// mismatched element counts fall back to the geometry's own bounds
	p1->setSize(1);
	expectBox(animation.getBoundBox(node), { 0, 0, 0 }, { 1, 1, 1 });
}

// Boxes whose corners sum beyond the float range are carried as they are, plain and morphed.
TEST(MeshAnimationSample, BoundsNearTheFloatRange) {
	Mesh mesh;
	MeshNode *node = new MeshNode(&mesh, "node");
	MeshGeometry *plain = new MeshGeometry(&mesh, "plain");
	mesh.addGeometry(plain, node);
	const Vector3<float> lo(3e38f, -1.0f, -FLT_MAX), hi(3.4e38f, 1.0f, -2e38f);
	plain->setBoundBox(BoundBox<float>(lo, hi));
	plain->setBoundSphere(BoundSphere<float>(Vector3<float>(3.2e38f, 0.0f, -2.7e38f), 1e38f));
	MeshAnimation animation(&mesh, "a");
	animation.setTime(0.0, Matrix4x3<double>::identity, false, 0, 0);
	// the box lies inside its sphere's box, so it comes back as it is, up to the rounding of its centre
	auto expectNear = [](const BoundBox<double> &box, const Vector3<float> &min, const Vector3<float> &max) {
		for(int i = 0; i < 3; i++) {
			EXPECT_NEAR(box.min[i], min[i], std::fabs((double)min[i]) * 1e-6 + 1e-6) << "min " << i;
			EXPECT_NEAR(box.max[i], max[i], std::fabs((double)max[i]) * 1e-6 + 1e-6) << "max " << i;
		}
	};
	expectNear(animation.getBoundBox(plain), lo, hi);
	expectNear(animation.getBoundBox(node), lo, hi);
	// morph bounds of an unskinned geometry: the blended box carried by the geometry's transform
	MeshGeometry *morphed = new MeshGeometry(&mesh, "morphed");
	mesh.addGeometry(morphed, node);
	const float base[] = { lo.x, lo.y, lo.z, hi.x, hi.y, hi.z };
	for(uint32_t index : { 0u, 1u }) {
		MeshAttribute *p = new MeshAttribute(MeshAttribute::Position, FormatRGBf32, 2, index);
		p->setData(base);
		morphed->addAttribute(p);
	}
	expectNear(animation.getBoundBox(morphed, Vector4<float>(0.5f, 0.0f, 0.0f, 0.0f)), lo, hi);
}

TEST(MeshAnimationSample, OptimizeTransformsDropsConstantPairs) {
	struct Case { const char *what; std::vector<Vector3<double>> values; size_t left; };
	const Case cases[] = {
		{ "equal pair", { { 1, 2, 3 }, { 1, 2, 3 } }, 1 },
		{ "pair within tolerance", { { 0, 0, 0 }, { 0, 0, 1e-7 } }, 1 },
		{ "different pair", { { 0, 0, 0 }, { 0, 0, 1e-3 } }, 2 },
		{ "three equal keys", { { 1, 1, 1 }, { 1, 1, 1 }, { 1, 1, 1 } }, 3 },
		{ "one key", { { 1, 1, 1 } }, 1 },
	};
	for(const Case &c : cases) {
		Mesh mesh;
		new MeshNode(&mesh, "n");
		MeshAnimation animation(&mesh, "a");
		for(size_t i = 0; i < c.values.size(); i++) {
			animation.setTranslate((double)i, 0, c.values[i], 0.0f);
			animation.setRotate((double)i, 0, Quaternion<float>(0, 0, 0.6f, 0.8f), 0.0f);
		}
		animation.setScale(0.0, 0, Vector3<float>(1.0f), 0.0f);
		animation.setScale(1.0, 0, Vector3<float>(2.0f), 0.0f);
		animation.optimizeTransforms(1e-6f);
		const MeshTransform &t = animation.getTransform(0);
		EXPECT_EQ(t.getTranslateTrack().size(), c.left) << c.what;
		EXPECT_EQ(t.getTranslateTrack().begin()->value, c.values[0]) << c.what;
		EXPECT_EQ(t.getRotateTrack().size(), c.values.size() == 2 ? 1u : c.values.size()) << c.what;
		EXPECT_EQ(t.getScaleTrack().size(), 2u) << c.what;
	}
}

TEST(MeshAnimationSample, AddingAndRemovingAnimations) {
	Mesh mesh, other;
	new MeshNode(&mesh, "a");
	new MeshNode(&mesh, "b");
	MeshAnimation *first = new MeshAnimation(&mesh, "first");
	MeshAnimation *second = new MeshAnimation(&mesh, "second");
	EXPECT_EQ(first->getNumTransforms(), 2u);
	// with the check flag an animation already held keeps its place
	EXPECT_EQ(mesh.addAnimation(first, true), 0u);
	EXPECT_EQ(mesh.getAnimation(0), first);
	// without it the animation moves to the end and the ones behind it move up
	EXPECT_EQ(mesh.addAnimation(first, false), 1u);
	EXPECT_EQ(mesh.getAnimation(0), second);
	EXPECT_EQ(second->getIndex(), 0u);
	EXPECT_EQ(mesh.getNumAnimations(), 2u);
	MeshAnimation detached("d");
	struct Case { const char *what; Mesh *mesh; MeshAnimation *animation; };
	const Case cases[] = { { "null", &mesh, nullptr }, { "other mesh", &other, first }, { "detached", &mesh, &detached } };
	for(const Case &c : cases) {
		EXPECT_FALSE(c.mesh->removeAnimation(c.animation)) << c.what;
		EXPECT_EQ(mesh.getNumAnimations(), 2u) << c.what;
	}
	EXPECT_TRUE(mesh.removeAnimation(second));
	EXPECT_EQ(second->getMesh(), nullptr);
	EXPECT_EQ(first->getIndex(), 0u);
	delete second;
}

// Looping over keys and times whose differences leave the double range wraps as exact arithmetic does.
TEST(MeshAnimationSample, LoopingBeyondTheRangeMatchesExactArithmetic) {
	struct Case { double lo, hi, time, from, to; };
	const Case cases[] = {
		{ -1.5e308, 1.5e308, 1.6e308, -DBL_MAX, DBL_MAX }, { -1.5e308, 1.5e308, -1.7e308, -DBL_MAX, DBL_MAX },
		{ -1.5e308, 1.5e308, 1.0, -DBL_MAX, DBL_MAX }, { -1.5e308, 1.5e308, -1e308, -DBL_MAX, DBL_MAX },
		{ -1.5e308, 1.5e308, 1.6e308, DBL_MAX, -DBL_MAX }, { -1.5e308, 1.5e308, -1.7e308, DBL_MAX, -DBL_MAX },
		{ -1.5e308, 1.5e308, -1e308, DBL_MAX, -DBL_MAX }, { -1e308, -9e307, 1.7e308, -DBL_MAX, DBL_MAX },
		{ 1e308, 1.1e308, -1.7e308, 0.0, DBL_MAX }, { 1e308, 1.1e308, -1.7e308, DBL_MAX, 0.0 }, { 0.0, 2.0, 1e308, 0.0, 2.0 },
		{ -DBL_MAX, DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX }, { -DBL_MAX, DBL_MAX, -DBL_MAX, DBL_MAX, -DBL_MAX },
	};
	std::ostringstream in;
	in.precision(17);
	for(const Case &c : cases) in << c.lo << ' ' << c.hi << ' ' << c.time << ' ' << c.from << ' ' << c.to << '\n';
	// the range's ends clamped into the keyed times; forwards a + (T - a) mod (b - a), backwards a - (T - b) mod (a - b)
	const char *script = R"(
import sys
from fractions import Fraction as F
for line in sys.stdin.read().strip().split('\n'):
    lo, hi, T, s, e = map(F, line.split())
    a = min(max(lo, s), hi); b = min(max(lo, e), hi)
    if a == b: t = a
    elif a < b: t = a + (T - a) % (b - a)
    else: t = a - (T - b) % (a - b)
    print(repr(float(t)), repr(float(min(abs(b - a), F(sys.float_info.max)))))
)";
	VelkTest::CommandResult r = VelkTest::runPython(script, {}, in.str());
	ASSERT_EQ(r.status, 0) << r.err;
	std::istringstream out(r.out);
	Mesh mesh;
	new MeshNode(&mesh, "n");
	for(const Case &c : cases) {
		double exact, span;
		out >> exact >> span;
		ASSERT_TRUE(out);
		MeshAnimation *animation = new MeshAnimation(&mesh, "a");
		// translate x follows the time, so the sampled time can be read back
		animation->setTranslate(c.lo, 0, Vector3<double>(c.lo, 0, 0), 0.0f);
		animation->setTranslate(c.hi, 0, Vector3<double>(c.hi, 0, 0), 0.0f);
		animation->setTime(c.time, Matrix4x3<double>::identity, true, c.from, c.to);
		double x = animation->getLocalTransform(0)[0].w;
		EXPECT_NEAR(x, exact, std::max(span, std::fabs(exact)) * 8.0 * DBL_EPSILON) << c.lo << " " << c.hi << " " << c.time << " " << c.from << " " << c.to;
		delete animation;
	}
}
