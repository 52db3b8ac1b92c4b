// Axis flips whose axes name no coordinate change nothing, in every brep class that flips axes.
#include <gtest/gtest.h>

#include <string>

#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"

using namespace Velk;

namespace {

// Copies the value's raw bytes, so the EXPECT_EQ checks below compare bit for bit. A change that
// still compares equal as a number, such as 0.0 becoming -0.0, fails the test too.
template <class T> std::string bytes(const T &value) { return std::string(reinterpret_cast<const char*>(&value), sizeof(T)); }

// Every entry differs and none is zero. Row i, column j holds (1 + 4i + j) / 2, so the rows run
// 0.5..2, 2.5..4 and 4.5..6, and any swap or negation of rows or columns changes the bytes.
Matrix4x3<double> skewed() {
	Matrix4x3<double> m;
	for(unsigned i = 0; i < 3; i++) {
		for(unsigned j = 0; j < 4; j++) m.rows[i][j] = (1 + i * 4 + j) * 0.5;
	}
	return m;
}

} // namespace

TEST(BrepAxes, FlipsWithAxesOutOfRangeChangeNothing) {
	// Each triple holds at least one value of 3 or more. ~0u, 0xfffffffe and 0x80000000 are also
	// negative when read as signed 32-bit, and {4, 4, 4} repeats one axis.
	const uint32_t bad[][3] = {{3, 0, ~0u}, {0, 7, ~0u}, {0, 1, 3}, {0xfffffffeu, 1, 2}, {1, 2, 0x80000000u}, {4, 4, 4}};
	for(const auto &axes : bad) {
		SCOPED_TRACE(std::to_string(axes[0]) + " " + std::to_string(axes[1]) + " " + std::to_string(axes[2]));
		// A new brep and new objects are made for each triple, so no flip carries over to the next
		// case.
		Brep brep;
		BrepNode *node = new BrepNode(&brep, "node");
		node->setLocalTransform(skewed());
		node->setGlobalTransform(skewed());
		node->setPivotTransform(skewed());
		BrepAttachment *attachment = new BrepAttachment(node, "light");
		attachment->setTransform(skewed());
		BrepGeometry *geometry = new BrepGeometry(&brep, "g");
		geometry->setBoundBox(BoundBox<double>(Vector3<double>(1, 2, 3), Vector3<double>(4, 5, 6)));
		geometry->setBoundSphere(BoundSphere<double>(Vector3<double>(1, 2, 3), 4.0));
		geometry->setTransform(skewed());
		BrepFace *face = new BrepFace(BrepFace::Plane, geometry);
		face->setTransform(skewed());

		// The face snapshot includes getITransform as well, so a flip that alters only the inverse
		// is caught.
		const std::string node_before = bytes(node->getLocalTransform()) + bytes(node->getGlobalTransform()) + bytes(node->getPivotTransform());
		const std::string attachment_before = bytes(attachment->getTransform());
		const std::string geometry_before = bytes(geometry->getBoundBox()) + bytes(geometry->getBoundSphere()) + bytes(geometry->getTransform());
		const std::string face_before = bytes(face->getTransform()) + bytes(face->getITransform());
		node->flipAxes(axes[0], axes[1], axes[2]);
		attachment->flipAxes(axes[0], axes[1], axes[2]);
		geometry->flipAxes(axes[0], axes[1], axes[2]);
		face->flipAxes(axes[0], axes[1], axes[2]);
		EXPECT_EQ(bytes(node->getLocalTransform()) + bytes(node->getGlobalTransform()) + bytes(node->getPivotTransform()), node_before) << "BrepNode";
		EXPECT_EQ(bytes(attachment->getTransform()), attachment_before) << "BrepAttachment";
		EXPECT_EQ(bytes(geometry->getBoundBox()) + bytes(geometry->getBoundSphere()) + bytes(geometry->getTransform()), geometry_before) << "BrepGeometry";
		EXPECT_EQ(bytes(face->getTransform()) + bytes(face->getITransform()), face_before) << "BrepFace";
	}
}
