// A box carried through an affine matrix, shared by the static and the animated bounds of a mesh.
#pragma once

#include <cmath>

#include "core/Bounds.h"
#include "core/Matrix4x3.h"

namespace Velk {

// The box by its centre and absolute-value half extents; an empty box stays empty, since carrying its inverted
// extents could turn it into a box, and a centre whose corner sum leaves the range is taken in halves.
template <class T> BoundBox<T> mesh_carry_box(const BoundBox<T> &box, const Matrix4x3<T> &m) {
	if(!box.isValid()) return BoundBox<T>();
	Vector3<T> c = (box.min + box.max) * T(0.5);
	for(unsigned k = 0; k < 3; k++) {
		if(!std::isfinite(c[k])) c[k] = box.min[k] * T(0.5) + box.max[k] * T(0.5);
	}
	Vector3<T> h = box.max - c;
	Vector3<T> center = m * c, half;
	for(unsigned i = 0; i < 3; i++) half[i] = std::fabs(m[i].x) * h.x + std::fabs(m[i].y) * h.y + std::fabs(m[i].z) * h.z;
	return BoundBox<T>(center - half, center + half);
}

} // namespace Velk
