// The steps of tangent generation in double precision, for faces and corners whose single-precision steps leave
// the range of floats.
#include "geometry/mesh/MeshTangentsWide.h"

#include <algorithm>
#include <cmath>

namespace Velk {

namespace {

double max_component(const Vector3<double> &v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// v divided by its length, which is taken after dividing by the largest component so that no square leaves the range
Vector3<double> unit(const Vector3<double> &v) {
	double m = max_component(v);
	if(!(m > 0.0)) return v;
	Vector3<double> s = v / m;
	return s / std::sqrt(length2(s));
}

} // namespace

// The same face frame in double precision, for faces whose single-precision steps leave the range.
void mesh_wide_face_frame(const Vector3<float> &pa, const Vector3<float> &pb, const Vector3<float> &pc, const Vector2<float> *ta, const Vector2<float> *tb, const Vector2<float> *tc, Vector3<double> &face_t, Vector3<double> &face_b) {
	const Vector3<double> da(pa), e1 = Vector3<double>(pb) - da, e2 = Vector3<double>(pc) - da;
	if(ta != nullptr) {
		const Vector2<double> dt(*ta), d1 = Vector2<double>(*tb) - dt, d2 = Vector2<double>(*tc) - dt;
		double det = d1.x * d2.y - d2.x * d1.y;
		if(det != 0.0) {
			Vector3<double> t = (e1 * d2.y - e2 * d1.y) / det, bt = (e2 * d1.x - e1 * d2.x) / det;
			if(max_component(t) > 0.0 && max_component(bt) > 0.0) {
				face_t = unit(t) * std::fabs(det);
				face_b = unit(bt) * std::fabs(det);
				return;
			}
		}
	}
	Vector3<double> normal_f = cross(e1, e2);
	if(!(max_component(normal_f) > 0.0)) {
		face_t = Vector3<double>(1.0, 0.0, 0.0);
		face_b = Vector3<double>(0.0, 1.0, 0.0);
		return;
	}
	Vector3<double> m = unit(normal_f);
	if(std::fabs(m.z) < std::fabs(m.x) || std::fabs(m.z) < std::fabs(m.y)) {
		double s = std::sqrt(m.x * m.x + m.y * m.y);
		face_t = Vector3<double>(-m.y / s, m.x / s, 0.0);
		face_b = Vector3<double>(-m.x * m.z / s, -m.y * m.z / s, s);
	} else {
		double s = std::sqrt(m.y * m.y + m.z * m.z);
		face_t = Vector3<double>(0.0, -m.z / s, m.y / s);
		face_b = Vector3<double>(s, -m.x * m.y / s, -m.x * m.z / s);
	}
}

// The tangent of a corner whose frame is not a number: its accumulated tangent made orthogonal to the normal's
// direction in double precision; a unit vector orthogonal to the normal, chosen as the face frames choose it, when
// that tangent is not finite; zero for a normal without a direction.
Vector3<float> mesh_safe_tangent(const Vector3<float> &tangent, const Vector3<float> &normal) {
	double n[3] = {normal.x, normal.y, normal.z}, t[3] = {tangent.x, tangent.y, tangent.z};
	double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	if(!(length > 0.0) || !std::isfinite(length)) return Vector3<float>(0.0f);
	for(double &x : n) x /= length;
	double d = t[0] * n[0] + t[1] * n[1] + t[2] * n[2];
	for(int i = 0; i < 3; i++) t[i] -= d * n[i];
	length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
	// parallel to the normal: no tangent, as in single precision
	if(length == 0.0) return Vector3<float>(0.0f);
	if(std::isfinite(length)) return Vector3<float>((float)(t[0] / length), (float)(t[1] / length), (float)(t[2] / length));
	if(std::fabs(n[2]) < std::fabs(n[0]) || std::fabs(n[2]) < std::fabs(n[1])) {
		double s = std::sqrt(n[0] * n[0] + n[1] * n[1]);
		return Vector3<float>((float)(-n[1] / s), (float)(n[0] / s), 0.0f);
	}
	double s = std::sqrt(n[1] * n[1] + n[2] * n[2]);
	return Vector3<float>(0.0f, (float)(-n[2] / s), (float)(n[1] / s));
}

// The output steps in double precision, for a corner whose frame or normal leaves single precision there. The normal
// is taken to unit length and each accumulated vector to a largest component of 1 first: positive factors change
// neither the direction of (n x T) x n nor the sign of (T x B) . n.
void mesh_wide_tangent(const Vector3<double> &corner_t, const Vector3<double> &corner_b, const Vector3<float> &normal, Vector3<float> &tangent, float &w) {
	Vector3<double> m(normal), tc = unit(corner_t), bc = unit(corner_b);
	if(std::isfinite(normal.x) && std::isfinite(normal.y) && std::isfinite(normal.z)) m = unit(m);
	Vector3<double> t = tc - m * dot(tc, m), b = bc - m * dot(bc, m);
	w = (dot(cross(t, b), m) <= 0.0) ? -1.0f : 1.0f;
	Vector3<double> u = cross(cross(m, t), m);
	double l = length2(u);
	if(l > 0.0) u = u / std::sqrt(l);
	tangent = Vector3<float>((float)u.x, (float)u.y, (float)u.z);
	if(!(std::isfinite(tangent.x) && std::isfinite(tangent.y) && std::isfinite(tangent.z))) tangent = mesh_safe_tangent(Vector3<float>(tc), normal);
}

} // namespace Velk
