// Animations: per-node keys, posing the node hierarchy at a time, animated bounds and dropping constant tracks.
#include "geometry/mesh/MeshAnimation.h"

#include <cmath>

#include "core/Simd.h"
#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshCarryBox.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshNode.h"

namespace Velk {

namespace {

// Length of column j: float matrices use sqrt_estimate, double matrices the exact std::sqrt.
template <class T> T column_length(const Matrix4x3<T> &m, unsigned j) {
	if constexpr(std::is_same_v<T, float>) return sqrt_estimate(length2(m.getColumn(j)));
	else return std::sqrt(length2(m.getColumn(j)));
}

// The radius is scaled by the longest of the three axis columns, so the sphere still encloses its
// contents under non-uniform scale. With column lengths 1, 2 and 3, a radius-5 sphere becomes a
// cube of half-width 15 about the moved center.
template <class T> BoundBox<T> carry_sphere(const BoundSphere<T> &sphere, const Matrix4x3<T> &m) {
	T scale = column_length(m, 0);
	for(unsigned j = 1; j < 3; j++) {
		T l = column_length(m, j);
		if(l > scale) scale = l;
	}
	Vector3<T> center = m * sphere.center;
	T radius = sphere.radius * scale;
	return BoundBox<T>(center - Vector3<T>(radius), center + Vector3<T>(radius));
}

template <class T> BoundBox<T> intersect(const BoundBox<T> &a, const BoundBox<T> &b) { return BoundBox<T>(max(a.min, b.min), min(a.max, b.max)); }

// Both the carried box and the box around the carried sphere are bounds, so only the region common
// to both is kept.
template <class T> BoundBox<T> carry_bounds(const BoundBox<T> &box, const BoundSphere<T> &sphere, const Matrix4x3<T> &m) {
	return intersect(mesh_carry_box(box, m), carry_sphere(sphere, m));
}

// The tolerance is relative to the larger magnitude but never below e itself. With e = 0.01, 200
// and 201 match (bound 2.01), and 0.001 and 0.005 match (bound 0.01).
template <class T> bool match_key(const T *a, const T *b, unsigned num, float e) {
	const T te = T(e);
	for(unsigned i = 0; i < num; i++) {
		T m = std::fabs(a[i]) > std::fabs(b[i]) ? std::fabs(a[i]) : std::fabs(b[i]);
		T bound = te * m > te ? te * m : te;
		if(std::fabs(a[i] - b[i]) > bound) return false;
	}
	return true;
}

// drops the last of exactly two keys that hold the same value
template <class V, class T> bool constant_pair(const Map<double, V> &track, unsigned num, float e) {
	// Single-key tracks and tracks of three or more keys never count as constant. Components are
	// read consecutively from x.
	if(track.size() != 2) return false;
	return match_key<T>(&track.begin()->value.x, &track.last()->value.x, num, e);
}

} // namespace

void MeshAnimation::setTransform(double time, uint32_t node, const Matrix4x3<double> &transform, float tolerance) {
	// A node index outside the arrays is ignored; each setter below does the same.
	if(node < transforms.size()) transforms[node].setTransform(time, transform, tolerance);
}
void MeshAnimation::setTranslate(double time, uint32_t node, const Vector3<double> &value, float tolerance) {
	if(node < transforms.size()) transforms[node].setTranslate(time, value, tolerance);
}
void MeshAnimation::setRotate(double time, uint32_t node, const Quaternion<float> &value, float tolerance) {
	if(node < transforms.size()) transforms[node].setRotate(time, value, tolerance);
}
void MeshAnimation::setScale(double time, uint32_t node, const Vector3<float> &value, float tolerance) {
	if(node < transforms.size()) transforms[node].setScale(time, value, tolerance);
}
void MeshAnimation::setMorph(double time, uint32_t node, const Vector4<float> &value, float tolerance) {
	if(node < transforms.size()) transforms[node].setMorph(time, value, tolerance);
}

void MeshAnimation::setTime(double time, const Matrix4x3<double> &transform, bool loop, double from, double to) {
	double t = time;
	// from and to are first clamped into the key range. Without loop, the time is used exactly as
	// given.
	if(loop) {
		double lo = getMinTime(), hi = getMaxTime();
		double a = std::min(std::max(lo, from), hi);
		double b = std::min(std::max(lo, to), hi);
		// times outside the range wrap into it in both directions
		if(a == b) t = a;
		else if(!std::isfinite(time - std::min(a, b)) || !std::isfinite(b - a)) {
			// differences beyond the range are wrapped in halves, each end taking the side it is nearer
			double r = (a < b) ? std::fmod(time * 0.5 - a * 0.5, b * 0.5 - a * 0.5) : std::fmod(time * 0.5 - b * 0.5, a * 0.5 - b * 0.5);
			if(a < b) t = (r < 0.0) ? b + r * 2.0 : a + r * 2.0;
			else t = (r < 0.0) ? b - r * 2.0 : a - r * 2.0;
		} else if(a < b) {
			// Example: keys from 0 to 10, from = 2, to = 6. Time 13 gives r = fmod(11, 4) = 3 and
			// t = 5. Time -1 gives r = -3, raised to 1, and t = 3.
			double r = std::fmod(time - a, b - a);
			if(r < 0.0) r += b - a;
			t = a + r;
		} else {
			// With from after to, the range plays backwards. For from = 6, to = 2 and time 3, r =
			// 1 and t = 5.
			double r = std::fmod(time - b, a - b);
			if(r < 0.0) r += a - b;
			t = a - r;
		}
	}
	if(transforms.size() == 0) return;
	// the pose is only defined for the mesh the arrays were sized for
	if(mesh == nullptr || mesh->getNumNodes() != transforms.size()) return;
	for(uint32_t i = 0; i < transforms.size(); i++) {
		const MeshTransform &keys = transforms[i];
		// A node with any translate, rotate or scale keys takes the sampled transform; a node with
		// none keeps its own local transform. Morph weights are sampled for every node.
		if(!keys.getTranslateTrack().empty() || !keys.getRotateTrack().empty() || !keys.getScaleTrack().empty()) local_transforms[i] = keys.getTransform(t);
		else local_transforms[i] = mesh->getNode(i)->getLocalTransform();
		morph_transforms[i] = keys.getMorph(t);
	}
	// Global matrices are built only after every local one is set, because each child composes its
	// parent's global with its own local. The walk starts from the roots with the given transform.
	for(uint32_t i = 0; i < transforms.size(); i++) {
		const MeshNode *node = mesh->getNode(i);
		if(node->getParent() == nullptr) create_transforms(node, transform);
	}
}

void MeshAnimation::create_transforms(const MeshNode *node, const Matrix4x3<double> &parent) {
	uint32_t i = node->getIndex();
	// A node whose index lies outside the arrays is skipped together with its whole subtree.
	if(i >= global_transforms.size()) return;
	global_transforms[i] = parent * local_transforms[i];
	for(uint32_t j = 0; j < node->getNumChildren(); j++) create_transforms(node->getChild(j), global_transforms[i]);
}

BoundBox<double> MeshAnimation::getBoundBox(const MeshGeometry *geometry) const {
	BoundBox<double> ret;
	const Matrix4x3<float> base = geometry->getJointITransform() * geometry->getTransform();
	for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
		const MeshJoint *joint = geometry->getJoint(i);
		const MeshNode *node = joint->getNode();
		if(node == nullptr || node->getIndex() >= global_transforms.size()) continue;
		// Each joint's matrix is its node's global pose times the joint inverse, times the
		// geometry's joint inverse and transform. Joints with no node, or with an out-of-range
		// node, add nothing.
		Matrix4x3<double> m = global_transforms[node->getIndex()] * Matrix4x3<double>(joint->getITransform() * base);
		ret.expand(carry_bounds(BoundBox<double>(joint->getBoundBox()), BoundSphere<double>(joint->getBoundSphere()), m));
	}
	if(ret.isValid()) return ret;
	// When no joint contributed, the static bounds carried by the geometry transform are returned,
	// so the result does not follow the animation.
	return BoundBox<double>(carry_bounds(geometry->getBoundBox(), geometry->getBoundSphere(), geometry->getTransform()));
}

BoundBox<double> MeshAnimation::getBoundBox(const MeshGeometry *geometry, const Vector4<float> &weights) const {
	// the base and up to four targets, stopping at the first missing target index
	const MeshAttribute *positions[5] = {};
	uint32_t num = 0;
	for(; num < 5; num++) {
		const MeshAttribute *attribute = nullptr;
		for(uint32_t i = 0; i < geometry->getNumAttributes() && attribute == nullptr; i++) {
			const MeshAttribute *a = geometry->getAttribute(i);
			if(a->getType() == MeshAttribute::Position && a->getIndex() == num) attribute = a;
		}
		// Only RGBf32 positions are accepted, since the blend reads them as packed Vector3<float>.
		// A target of a different size falls back to the unmorphed bounds.
		if(attribute == nullptr || attribute->getFormat() != FormatRGBf32) break;
		if(num > 0 && attribute->getSize() != positions[0]->getSize()) return getBoundBox(geometry);
		positions[num] = attribute;
	}
	if(num < 2) return getBoundBox(geometry);
	float w[5] = { 1.0f, weights.x, weights.y, weights.z, weights.w };
	// The base weight is one minus the weights in use. With targets for x and y only and weights
	// 0.25 and 0.5, z and w are ignored and the base gets 0.25.
	for(uint32_t k = 1; k < num; k++) w[0] -= w[k];
	uint32_t size = positions[0]->getSize();
	auto blend = [&](uint32_t v) {
		Vector3<float> p = reinterpret_cast<const Vector3<float>*>(positions[0]->getData())[v] * w[0];
		for(uint32_t k = 1; k < num; k++) p += reinterpret_cast<const Vector3<float>*>(positions[k]->getData())[v] * w[k];
		return p;
	};
	// Without joints, the blended points are boxed in geometry space and carried by the geometry
	// transform.
	if(geometry->getNumJoints() == 0) {
		BoundBox<float> box;
		for(uint32_t v = 0; v < size; v++) box.expand(blend(v));
		return BoundBox<double>(mesh_carry_box(box, geometry->getTransform()));
	}
	ArrayStack<Vector3<float>, 1024> points(size);
	// Each vertex is blended once here and then reused by every joint.
	for(uint32_t v = 0; v < size; v++) points[v] = blend(v);
	BoundBox<double> ret;
	const Matrix4x3<float> base = geometry->getJointITransform() * geometry->getTransform();
	for(uint32_t i = 0; i < geometry->getNumJoints(); i++) {
		const MeshJoint *joint = geometry->getJoint(i);
		const MeshNode *node = joint->getNode();
		if(node == nullptr || node->getIndex() >= global_transforms.size()) continue;
		Matrix4x3<double> m = global_transforms[node->getIndex()] * Matrix4x3<double>(joint->getITransform() * base);
		const MeshIndices *indices = joint->getIndices();
		// A joint with Joint-type indices bounds only the blended vertices it lists. Only u16 and
		// u32 formats are read, and indices past the vertex count are skipped.
		if(indices != nullptr && indices->getType() == MeshIndices::Joint) {
			BoundBox<float> box;
			if(indices->getFormat() == FormatRu16 || indices->getFormat() == FormatRu32) {
				for(uint32_t j = 0; j < indices->getSize(); j++) {
					uint32_t v = indices->get(j);
					if(v < size) box.expand(points[v]);
				}
			}
			ret.expand(mesh_carry_box(BoundBox<double>(box), m));
		} else {
			// Other joints use their stored bounds, which are not morphed.
			ret.expand(carry_bounds(BoundBox<double>(joint->getBoundBox()), BoundSphere<double>(joint->getBoundSphere()), m));
		}
	}
	return ret;
}

BoundBox<double> MeshAnimation::getBoundBox(const MeshNode *node) const {
	BoundBox<double> ret;
	uint32_t i = node->getIndex();
	if(i >= transforms.size()) return ret;
	// Non-skinned geometry is placed by the node's global pose times its pivot transform. Skinned
	// geometry is already placed by its joints' nodes and is merged as it stands.
	Matrix4x3<double> m = global_transforms[i] * node->getPivotTransform();
	const Vector4<float> &w = morph_transforms[i];
	// Morphed bounds are used only when the node has morph keys and a non-zero weight vector.
	bool morph = !transforms[i].getMorphTrack().empty() && w.x * w.x + w.y * w.y + w.z * w.z + w.w * w.w > 0.0f;
	for(uint32_t j = 0; j < node->getNumGeometries(); j++) {
		const MeshGeometry *geometry = node->getGeometry(j);
		BoundBox<double> box = morph ? getBoundBox(geometry, w) : getBoundBox(geometry);
		ret.expand(geometry->getNumJoints() != 0 ? box : mesh_carry_box(box, m));
	}
	return ret;
}

BoundBox<double> MeshAnimation::getBoundBox() const {
	BoundBox<double> ret;
	// Like the other bounds, this reads the pose of the last setTime call; a detached animation
	// gives an empty box.
	if(mesh == nullptr) return ret;
	for(uint32_t i = 0; i < mesh->getNumNodes(); i++) {
		const MeshNode *node = mesh->getNode(i);
		if(node->getNumGeometries() != 0) ret.expand(getBoundBox(node));
	}
	return ret;
}

void MeshAnimation::setTransform(const Matrix4x3<double> &transform) {
	if(mesh == nullptr || mesh->getNumNodes() != transforms.size()) return;
	for(uint32_t i = 0; i < transforms.size(); i++) {
		if(mesh->getNode(i)->getParent() == nullptr) transforms[i].setTransform(transform);
	}
}

void MeshAnimation::optimizeTransforms(float tolerance) {
	for(MeshTransform &keys : transforms) {
		bool translate = constant_pair<Vector3<double>, double>(keys.getTranslateTrack(), 3, tolerance);
		bool rotate = constant_pair<Quaternion<float>, float>(keys.getRotateTrack(), 4, tolerance);
		bool scale = constant_pair<Vector3<float>, float>(keys.getScaleTrack(), 3, tolerance);
		bool morph = constant_pair<Vector4<float>, float>(keys.getMorphTrack(), 4, tolerance);
		if(!translate && !rotate && !scale && !morph) continue;
		// the tracks are rebuilt through the setters without a tolerance, leaving out each dropped last key
		MeshTransform old = keys;
		keys.clear();
		// The iterator tests false past the end. A dropped key is always the last of its two-key
		// track.
		for(auto it = old.getTranslateTrack().begin(); it; ++it) if(!translate || it != old.getTranslateTrack().last()) keys.setTranslate(it->key, it->value, 0.0f);
		for(auto it = old.getRotateTrack().begin(); it; ++it) if(!rotate || it != old.getRotateTrack().last()) keys.setRotate(it->key, it->value, 0.0f);
		for(auto it = old.getScaleTrack().begin(); it; ++it) if(!scale || it != old.getScaleTrack().last()) keys.setScale(it->key, it->value, 0.0f);
		for(auto it = old.getMorphTrack().begin(); it; ++it) if(!morph || it != old.getMorphTrack().last()) keys.setMorph(it->key, it->value, 0.0f);
	}
}

} // namespace Velk
