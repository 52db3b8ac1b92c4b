// The steps of tangent generation in double precision, where single precision leaves its range (huge or tiny
// positions, texture coordinates or sums of frames).
#pragma once

#include "core/Vector.h"

namespace Velk {

// The face frame of the corners pa, pb and pc with texture coordinates ta, tb and tc (or none), by the formulas of
// the single-precision frame.
void mesh_wide_face_frame(const Vector3<float> &pa, const Vector3<float> &pb, const Vector3<float> &pc, const Vector2<float> *ta, const Vector2<float> *tb, const Vector2<float> *tc, Vector3<double> &face_t, Vector3<double> &face_b);

// The tangent and handedness of a corner from its accumulated tangent and bitangent and its normal.
void mesh_wide_tangent(const Vector3<double> &corner_t, const Vector3<double> &corner_b, const Vector3<float> &normal, Vector3<float> &tangent, float &w);

// The tangent of a corner whose frame is not a number.
Vector3<float> mesh_safe_tangent(const Vector3<float> &tangent, const Vector3<float> &normal);

} // namespace Velk
