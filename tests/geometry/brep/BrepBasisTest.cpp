// Brep basis changes between every ordered pair of named bases against a signed-permutation model.
#include <gtest/gtest.h>

#include <string>

#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"
#include "tests/geometry/BasisModel.h"

using namespace Velk;

TEST(BrepBasis, EveryPairOfNamedBases) {
	// Neither matrix is symmetric and both have a nonzero last column, so conjugate and left give
	// different results. Placement also scales by 2 and by 0.5, so a mix-up of rows and columns
	// shows.
	const Matrix4x3<double> placement(Vector4<double>(0, -1, 0, 1), Vector4<double>(2, 0, 0, -2), Vector4<double>(0, 0, 0.5, 3));
	const Matrix4x3<double> shape(Vector4<double>(1, 0, 0, 4), Vector4<double>(0, 0, -1, 5), Vector4<double>(0, 1, 0, 6));
	// Basis 0 is left out because its row in basis_axes is all zeros, which BasisMap can't turn
	// into a permutation.
	for(int from = 1; from < Brep::NumBases; from++) {
		for(int to = 1; to < Brep::NumBases; to++) {
			Brep brep;
			BrepNode *node = new BrepNode(&brep, "n");
			node->setLocalTransform(placement);
			BrepAttachment *attachment = new BrepAttachment(node, "a");
			attachment->setTransform(shape);
			BrepGeometry *geometry = new BrepGeometry(&brep, "g");
			geometry->setTransform(placement);
			BrepFace *face = new BrepFace(BrepFace::Plane, geometry, "f");
			face->setTransform(shape);
			node->addGeometry(geometry);
			// The values set above count as expressed in `from`. The expectations below take them
			// as left unchanged by this first call.
			ASSERT_TRUE(brep.setBasis(from));
			const BasisMap m(from, to);
			const std::string what = std::string(brep_basis_names[from]) + " to " + brep_basis_names[to];

			ASSERT_TRUE(brep.setBasis(to)) << what;
			EXPECT_EQ(brep.getBasis(), (Brep::Basis)to) << what;
			EXPECT_TRUE(node->getLocalTransform() == m.conjugate(placement)) << what;
			EXPECT_TRUE(geometry->getTransform() == m.conjugate(placement)) << what;
			EXPECT_TRUE(face->getTransform() == m.left(shape)) << what;
			// Winding is the model's determinant: +1 for a rotation of the axes, -1 where the map
			// mirrors them.
			EXPECT_EQ(geometry->getWinding(), (double)m.determinant()) << what;

			// The checks use exact == with no tolerance, which the model's entries of 0 and ±1
			// allow. The attachment is checked only here, after the round trip.
			ASSERT_TRUE(brep.setBasis(from)) << what;
			EXPECT_TRUE(node->getLocalTransform() == placement) << what;
			EXPECT_TRUE(geometry->getTransform() == placement) << what;
			EXPECT_TRUE(face->getTransform() == shape) << what;
			EXPECT_TRUE(attachment->getTransform() == shape) << what;
			EXPECT_EQ(geometry->getWinding(), 1.0) << what;
		}
	}
}
