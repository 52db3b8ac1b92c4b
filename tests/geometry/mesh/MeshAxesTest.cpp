// Axis flips whose axes name no coordinate change nothing, in every class that flips axes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshAttribute.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshNode.h"
#include "geometry/mesh/MeshTransform.h"

using namespace Velk;

namespace {

template <class T> std::string bytes(const T &value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(T)); }

// Gives every entry a different value: row i, column j holds (1 + 4i + j) * 0.5, so rows[0] is
// 0.5, 1, 1.5, 2 and rows[2][3] is 6. Any swap or negation of a row or column then shows in the
// bytes.
template <class T> Matrix4x3<T> skewed() {
	Matrix4x3<T> m;
	for(unsigned i = 0; i < 3; i++) {
		for(unsigned j = 0; j < 4; j++) m.rows[i][j] = T(1 + i * 4 + j) * T(0.5);
	}
	return m;
}

// Joins the bytes of each key's time and value in the map's iteration order, so a change to any
// time or any value changes the string.
template <class V> std::string track(const Map<double, V> &keys) {
	std::string ret;
	for(const auto &key : keys) ret += bytes(key.key) + bytes(key.value);
	return ret;
}

} // namespace

TEST(MeshAxes, FlipsWithAxesOutOfRangeChangeNothing) {
	// every flip reads and writes components a, b and c of vectors and matrix rows of three or four
	const uint32_t bad[][3] = {{3, 0, ~0u}, {0, 7, ~0u}, {0, 1, 3}, {0xfffffffeu, 1, 2}, {1, 2, 0x80000000u}, {4, 4, 4}};
	for(const auto &axes : bad) {
		// Tags every failure inside this iteration with the triple, because all six triples run
		// through the same expectations.
		SCOPED_TRACE(std::to_string(axes[0]) + " " + std::to_string(axes[1]) + " " + std::to_string(axes[2]));
		MeshTransform keys;
		// Translate, rotate and scale keys use components that differ from one another, so
		// swapping or negating any two would show. The quaternion is close to unit length: 0.01 +
		// 0.04 + 0.09 + 0.86 ≈ 1.
		keys.setTranslate(0.0, Vector3<double>(1, 2, 3), 0.0f);
		keys.setTranslate(1.0, Vector3<double>(4, 5, 6), 0.0f);
		keys.setRotate(0.0, Quaternion<float>(0.1f, 0.2f, 0.3f, 0.927362f), 0.0f);
		keys.setScale(0.0, Vector3<float>(1, 2, 3), 0.0f);
		// The three tracks are captured as one string before the flip and compared as one string
		// after it.
		const std::string before = track(keys.getTranslateTrack()) + track(keys.getRotateTrack()) + track(keys.getScaleTrack());
		keys.flipAxes(axes[0], axes[1], axes[2]);
		EXPECT_EQ(track(keys.getTranslateTrack()) + track(keys.getRotateTrack()) + track(keys.getScaleTrack()), before) << "MeshTransform";

		// Builds one object of every class that flips axes, linked as the mesh builds them: an
		// attachment on the node, the geometry added under the node, a joint on the geometry and
		// an animation on the mesh.
		Mesh mesh;
		MeshNode *node = new MeshNode(&mesh, "node");
		node->setLocalTransform(skewed<double>());
		node->setPivotTransform(skewed<double>());
		MeshAttachment *attachment = new MeshAttachment(node, "light");
		attachment->setTransform(skewed<float>());
		MeshGeometry *geometry = new MeshGeometry(&mesh, "g");
		mesh.addGeometry(geometry, node);
		geometry->setBoundBox(BoundBox<float>(Vector3<float>(1, 2, 3), Vector3<float>(4, 5, 6)));
		geometry->setBoundSphere(BoundSphere<float>(Vector3<float>(1, 2, 3), 4.0f));
		geometry->setJointITransform(skewed<float>());
		MeshJoint *joint = new MeshJoint(geometry, "j");
		joint->setBoundBox(BoundBox<float>(Vector3<float>(1, 2, 3), Vector3<float>(4, 5, 6)));
		joint->setBoundSphere(BoundSphere<float>(Vector3<float>(1, 2, 3), 4.0f));
		joint->setITransform(skewed<float>());
		MeshAnimation *animation = new MeshAnimation(&mesh, "a");
		animation->setTranslate(0.0, 0, Vector3<double>(1, 2, 3), 0.0f);
		animation->setTime(0.0, skewed<double>(), false, 0.0, 0.0);

		// The global transform is captured too, so a flip that left the local matrix alone but
		// changed a value derived from it would still fail.
		const std::string node_before = bytes(node->getLocalTransform()) + bytes(node->getGlobalTransform()) + bytes(node->getPivotTransform());
		const std::string attachment_before = bytes(attachment->getTransform());
		const std::string geometry_before = bytes(geometry->getBoundBox()) + bytes(geometry->getBoundSphere()) + bytes(geometry->getTransform()) + bytes(geometry->getJointITransform());
		const std::string joint_before = bytes(joint->getBoundBox()) + bytes(joint->getBoundSphere()) + bytes(joint->getITransform());
		const std::string animation_before = bytes(animation->getLocalTransform(0)) + bytes(animation->getGlobalTransform(0));
		// Each object is flipped on its own, and all are compared only after the last flip, so a
		// flip that touched its linked objects would also be caught.
		node->flipAxes(axes[0], axes[1], axes[2]);
		attachment->flipAxes(axes[0], axes[1], axes[2]);
		geometry->flipAxes(axes[0], axes[1], axes[2]);
		joint->flipAxes(axes[0], axes[1], axes[2]);
		animation->flipAxes(axes[0], axes[1], axes[2]);
		EXPECT_EQ(bytes(node->getLocalTransform()) + bytes(node->getGlobalTransform()) + bytes(node->getPivotTransform()), node_before) << "MeshNode";
		EXPECT_EQ(bytes(attachment->getTransform()), attachment_before) << "MeshAttachment";
		EXPECT_EQ(bytes(geometry->getBoundBox()) + bytes(geometry->getBoundSphere()) + bytes(geometry->getTransform()) + bytes(geometry->getJointITransform()), geometry_before) << "MeshGeometry";
		EXPECT_EQ(bytes(joint->getBoundBox()) + bytes(joint->getBoundSphere()) + bytes(joint->getITransform()), joint_before) << "MeshJoint";
		EXPECT_EQ(bytes(animation->getLocalTransform(0)) + bytes(animation->getGlobalTransform(0)), animation_before) << "MeshAnimation";
	}
}
