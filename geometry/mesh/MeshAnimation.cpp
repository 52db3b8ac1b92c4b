// Animations: mesh membership, per-node transform arrays and the whole-animation edits.
#include "geometry/mesh/MeshAnimation.h"

#include <cfloat>

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAxes.h"

namespace Velk {

// A null name is stored as an empty string. The new animation has no mesh, and its index is ~0u
// from the member initializers.
MeshAnimation::MeshAnimation(const char *name) : name(name != nullptr ? name : "") {}

// m must be non-null, since it is dereferenced; registration goes through Mesh::addAnimation with
// check false.
MeshAnimation::MeshAnimation(Mesh *m, const char *name) : MeshAnimation(name) { m->addAnimation(this, false); }

// Copies the name and all four arrays but neither mesh nor index, so the copy starts detached with
// index ~0u.
MeshAnimation::MeshAnimation(const MeshAnimation *animation)
	: name(animation->name), transforms(animation->transforms), local_transforms(animation->local_transforms),
	  global_transforms(animation->global_transforms), morph_transforms(animation->morph_transforms) {}

MeshAnimation::MeshAnimation(const MeshAnimation &animation) : MeshAnimation(&animation) {}

// clear runs first, so the animation leaves its mesh before its storage is released.
MeshAnimation::~MeshAnimation() {
	clear();
	transforms.release();
	local_transforms.release();
	global_transforms.release();
	morph_transforms.release();
	name.release();
}

void MeshAnimation::clear() {
	name.clear();
	if(mesh != nullptr) mesh->removeAnimation(this);
	mesh = nullptr;
	index = ~0u;
	// Keys are cleared element by element because clearing the array alone leaves old contents in
	// its spare capacity. setNumTransforms relies on this when it grows the array again.
	for(MeshTransform &transform : transforms) transform.clear();
	transforms.clear();
	local_transforms.clear();
	global_transforms.clear();
	morph_transforms.clear();
}

void MeshAnimation::setName(const char *n) { name = (n != nullptr) ? n : ""; }

void MeshAnimation::setMesh(Mesh *m, bool check) {
	if(m == mesh) return;
	if(m != nullptr) m->addAnimation(this, check);
	else mesh->removeAnimation(this);
	if(mesh != nullptr) setNumTransforms(mesh->getNumNodes());
}

void MeshAnimation::setNumTransforms(uint32_t num) {
	// elements past the old size may hold keys of a larger earlier size
	for(uint32_t i = transforms.size(); i < num && i < transforms.capacity(); i++) transforms.data()[i].clear();
	transforms.resize(num);
	local_transforms.resize(num);
	global_transforms.resize(num);
	morph_transforms.resize(num);
}

double MeshAnimation::getMinTime() const {
	// With no transforms the result stays FLT_MAX, while getMaxTime gives -FLT_MAX, so the minimum
	// exceeds the maximum.
	double ret = FLT_MAX;
	for(const MeshTransform &transform : transforms) {
		double t = transform.getMinTime();
		if(t < ret) ret = t;
	}
	return ret;
}

double MeshAnimation::getMaxTime() const {
	double ret = -FLT_MAX;
	for(const MeshTransform &transform : transforms) {
		double t = transform.getMaxTime();
		if(t > ret) ret = t;
	}
	return ret;
}

void MeshAnimation::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(!mesh_axes_valid(a, b, c)) return;
	for(MeshTransform &transform : transforms) transform.flipAxes(a, b, c);
	// Matrices are flipped on both sides; morph weights are left as they are.
	for(Array<Matrix4x3<double>> *list : { &local_transforms, &global_transforms }) {
		for(Matrix4x3<double> &m : *list) {
			flip_axes_left(m, a, b, c);
			flip_axes_right(m, a, b, c);
		}
	}
}

void MeshAnimation::setTransform(const Vector3<double> &scale) {
	for(MeshTransform &transform : transforms) transform.setTransform(scale);
}

uint64_t MeshAnimation::getMemory() const {
	uint64_t ret = name.getCapacity() + sizeof(MeshAnimation);
	for(const MeshTransform &transform : transforms) ret += transform.getMemory();
	// Counts the allocated capacity of the matrix arrays, not their used size.
	return ret + ((uint64_t)local_transforms.capacity() + global_transforms.capacity()) * sizeof(Matrix4x3<double>);
}

} // namespace Velk
