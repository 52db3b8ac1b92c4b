// Joints: geometry link, axis flips and comparison.
#include "geometry/mesh/MeshAxes.h"
#include "geometry/mesh/MeshJoint.h"

#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshGeometry.h"

namespace Velk {

void mesh_flip_box(BoundBox<float> &box, uint32_t a, uint32_t b, uint32_t c) {
	if(c != ~0u) {
		// Mirroring negates both ends and swaps them so min stays at or below max: an extent of
		// [-1, 3] along c becomes [-3, 1].
		float min = box.min[c];
		box.min[c] = -box.max[c];
		box.max[c] = -min;
	}
	float t = box.min[a];
	box.min[a] = box.min[b];
	box.min[b] = t;
	t = box.max[a];
	box.max[a] = box.max[b];
	box.max[b] = t;
}

void mesh_flip_sphere(BoundSphere<float> &sphere, uint32_t a, uint32_t b, uint32_t c) {
	if(c != ~0u) sphere.center[c] = -sphere.center[c];
	float t = sphere.center[a];
	sphere.center[a] = sphere.center[b];
	sphere.center[b] = t;
}

MeshJoint::MeshJoint(const char *name) : name(name != nullptr ? name : "") {}

// The geometry must not be null; the joint is added to it without the duplicate check.
MeshJoint::MeshJoint(MeshGeometry *g, const char *name) : MeshJoint(name) { g->addJoint(this, nullptr, nullptr, false); }

// Node, indices and geometry are not copied, so the copy starts unlinked from any geometry.
MeshJoint::MeshJoint(const MeshJoint *joint)
	: name(joint->name), bound_box(joint->bound_box), bound_sphere(joint->bound_sphere), itransform(joint->itransform) {}

MeshJoint::MeshJoint(const MeshJoint &joint) : MeshJoint(&joint) {}

MeshJoint::~MeshJoint() {
	clear();
	name.release();
}

void MeshJoint::clear() {
	name.clear();
	if(geometry != nullptr) geometry->removeJoint(this);
	node = nullptr;
	indices = nullptr;
	geometry = nullptr;
	bound_box = BoundBox<float>();
	bound_sphere = BoundSphere<float>();
	itransform = Matrix4x3<float>::identity;
}

void MeshJoint::setName(const char *n) { name = (n != nullptr) ? n : ""; }

// Passing the current geometry, or null when none is set, changes nothing; null otherwise detaches
// through removeJoint.
void MeshJoint::setGeometry(MeshGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addJoint(this, nullptr, nullptr, check);
	else geometry->removeJoint(this);
}

void MeshJoint::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	// An invalid axis triple leaves the joint unchanged; otherwise bounds and inverse transform
	// are flipped together.
	if(!mesh_axes_valid(a, b, c)) return;
	mesh_flip_box(bound_box, a, b, c);
	mesh_flip_sphere(bound_sphere, a, b, c);
	flip_axes(itransform, a, b, c);
}

int32_t MeshJoint::compare(const MeshJoint *joint, bool transform) const {
	// Joints order first by node address, so different nodes order by memory layout; with
	// transform false, joints of one node compare equal. Matrix entries are then compared row by
	// row, and the first pair differing by more than 1e-6 decides.
	if(node != joint->node) return ((uintptr_t)node < (uintptr_t)joint->node) ? -1 : 1;
	if(!transform) return 0;
	for(uint32_t i = 0; i < 3; i++) {
		for(uint32_t j = 0; j < 4; j++) {
			float v = itransform.rows[i][j], o = joint->itransform.rows[i][j];
			if(v < o - 1e-6f) return -1;
			if(v > o + 1e-6f) return 1;
		}
	}
	return 0;
}

uint64_t MeshJoint::getMemory() const { return sizeof(MeshJoint) + name.getCapacity(); }

} // namespace Velk
