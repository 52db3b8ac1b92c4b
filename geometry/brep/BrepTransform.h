// Bounds carried through an affine transform, as the brep model merges them.
#pragma once

#include <cmath>

#include "core/Bounds.h"
#include "core/Matrix4x3.h"

namespace Velk {

// |R|·e for the linear part R of the transform
inline Vector3<double> brep_transform_extent(const Matrix4x3<double> &m, const Vector3<double> &e) {
	Vector3<double> ret;
	for(unsigned i = 0; i < 3; i++) ret[i] = std::fabs(m.rows[i].x) * e.x + std::fabs(m.rows[i].y) * e.y + std::fabs(m.rows[i].z) * e.z;
	return ret;
}

// the largest scale of the linear part: the longest of its three columns
inline double brep_transform_scale(const Matrix4x3<double> &m) {
	double ret = 0.0;
	for(unsigned j = 0; j < 3; j++) ret = std::fmax(ret, length(m.getColumn(j)));
	return ret;
}

// the box around the transformed box, by centre and extent
inline BoundBox<double> brep_transform_box(const Matrix4x3<double> &m, const BoundBox<double> &box) {
	Vector3<double> c = (box.min + box.max) * 0.5;
	Vector3<double> e = brep_transform_extent(m, box.max - c);
	c = m * c;
	return BoundBox<double>(c - e, c + e);
}

inline BoundSphere<double> brep_transform_sphere(const Matrix4x3<double> &m, const BoundSphere<double> &sphere) {
	return BoundSphere<double>(m * sphere.center, sphere.radius * brep_transform_scale(m));
}

} // namespace Velk
