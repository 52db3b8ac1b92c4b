// Brep geometries: model link, face and material lists, bounds, axis flips, comparison and material merging.
#include "geometry/brep/BrepAxes.h"
#include "geometry/brep/BrepGeometry.h"

#include <cmath>

#include "core/Map.h"
#include "core/Sort.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepMaterial.h"
#include "geometry/brep/BrepTransform.h"

namespace Velk {

// A null name is stored as an empty string.
BrepGeometry::BrepGeometry(const char *name) : name(name != nullptr ? name : "") {}

// The geometry registers with the brep at once without a check, so brep must not be null.
BrepGeometry::BrepGeometry(Brep *brep, const char *name) : BrepGeometry(name) { brep->addGeometry(this, nullptr, false); }

// Makes a deep copy in which every material and face is a new object owned by this geometry. The
// brep link and index are not copied, so the copy starts detached with index ~0u.
BrepGeometry::BrepGeometry(const BrepGeometry *geometry)
	: name(geometry->name), winding(geometry->winding), bound_box(geometry->bound_box), bound_sphere(geometry->bound_sphere),
	  transform(geometry->transform) {
	materials.reserve(geometry->materials.size());
	for(const BrepMaterial *material : geometry->materials) addMaterial(new BrepMaterial(material), false);
	faces.reserve(geometry->faces.size());
	for(const BrepFace *face : geometry->faces) {
		BrepFace *f = new BrepFace(face);
		const BrepMaterial *m = face->getMaterial();
		// a face's material outside the source list has no counterpart in the copy
		if(m != nullptr && m->geometry == geometry && m->index < materials.size()) f->setMaterial(materials[m->index]);
		addFace(f);
	}
}

BrepGeometry::BrepGeometry(const BrepGeometry &geometry) : BrepGeometry(&geometry) {}

// clear detaches the geometry from its brep and deletes the owned faces and materials. The release
// calls then free the array storage.
BrepGeometry::~BrepGeometry() {
	clear();
	faces.release();
	materials.release();
	name.release();
}

// Faces are cleared before materials, so the face scan in clearMaterials runs over an empty list.
void BrepGeometry::clear() {
	name.clear();
	if(brep != nullptr) brep->removeGeometry(this);
	brep = nullptr;
	index = ~0u;
	winding = 1.0;
	clearFaces();
	clearMaterials();
	bound_box.clear();
	bound_sphere.clear();
	transform = Matrix4x3<double>::identity;
}

// Each face's link back to this geometry is cleared before it is deleted, and the list is emptied
// afterwards in one step.
void BrepGeometry::clearFaces() {
	for(BrepFace *face : faces) {
		face->geometry = nullptr;
		delete face;
	}
	faces.clear();
}

// Every face is scanned for every material, so the cost is materials times faces. Clearing the
// material's geometry before deleting it keeps its clear from calling removeMaterial while this
// loop runs.
void BrepGeometry::clearMaterials() {
	for(BrepMaterial *material : materials) {
		// faces must not reach the deleted materials
		for(BrepFace *face : faces) {
			if(face->getMaterial() == material) face->setMaterial(nullptr);
		}
		material->geometry = nullptr;
		delete material;
	}
	materials.clear();
}

void BrepGeometry::setName(const char *n) { name = (n != nullptr) ? n : ""; }

// Joining a brep is done by addGeometry. Null detaches the geometry; if both are null, the early
// return keeps removeGeometry from running on a null brep.
void BrepGeometry::setBrep(Brep *b, bool check) {
	if(b == brep) return;
	if(b != nullptr) b->addGeometry(this, nullptr, check);
	else brep->removeGeometry(this);
}

// A face owned by another geometry is removed from it first, so each face sits in one list. The
// return value is the face's new index.
uint32_t BrepGeometry::addFace(BrepFace *face) {
	if(face->geometry != nullptr) face->geometry->removeFace(face);
	uint32_t ret = faces.size();
	faces.append(face);
	face->geometry = this;
	return ret;
}

// Returns false when the face is absent. The face is detached but not deleted, so the caller then
// owns it.
bool BrepGeometry::removeFace(BrepFace *face) {
	uint32_t i = faces.findIndex(face);
	if(i == ~0u) return false;
	face->geometry = nullptr;
	faces.remove(i);
	return true;
}

// The new face takes the old face's slot. The old face is detached but not deleted.
bool BrepGeometry::replaceFace(BrepFace *old_face, BrepFace *face) {
	uint32_t i = faces.findIndex(old_face);
	if(i == ~0u) return false;
	faces[i] = face;
	face->geometry = this;
	old_face->geometry = nullptr;
	return true;
}

// With check, a material already in this geometry keeps its index. Without check it is removed and
// appended again; for example, material 1 of 3 becomes index 2.
uint32_t BrepGeometry::addMaterial(BrepMaterial *material, bool check) {
	if(check && material->geometry == this && material->index != ~0u) return material->index;
	if(material->geometry != nullptr) material->geometry->removeMaterial(material);
	material->index = materials.size();
	material->geometry = this;
	materials.append(material);
	return material->index;
}

// Every material after the removed slot moves down by one, so each index still equals its
// position.
bool BrepGeometry::removeMaterial(BrepMaterial *material) {
	if(material == nullptr || material->geometry != this || material->index == ~0u) return false;
	uint32_t i = material->index;
	material->geometry = nullptr;
	materials.remove(i);
	for(; i < materials.size(); i++) materials[i]->index = i;
	return true;
}

// The new material takes the old slot's index, and the old material gets the new one's previous
// index (~0u if it was detached). Every face that used the old material is pointed at the new one.
bool BrepGeometry::replaceMaterial(BrepMaterial *old_material, BrepMaterial *material) {
	uint32_t i = materials.findIndex(old_material);
	if(i == ~0u) return false;
	materials[i] = material;
	material->geometry = this;
	old_material->geometry = nullptr;
	uint32_t old_index = old_material->index;
	old_material->index = material->index;
	material->index = old_index;
	for(BrepFace *face : faces) {
		if(face->getMaterial() == old_material) face->setMaterial(material);
	}
	return true;
}

// Runs in constant time through the stored index, and gives ~0u for materials of other geometries.
uint32_t BrepGeometry::findMaterial(const BrepMaterial *material) const {
	if(material == nullptr || material->geometry != this) return ~0u;
	return material->index;
}

// Searches by name in list order and returns the first match. A null name matches an empty one.
uint32_t BrepGeometry::findMaterial(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < materials.size(); i++) {
		if(materials[i]->getName() == n) return i;
	}
	return ~0u;
}

// Sorting puts equal materials next to each other. Each material is then compared with at most the
// seven most recently kept ones. A match is deleted and recorded in merged; otherwise the material
// moves to slot k and takes index k.
void BrepGeometry::optimizeMaterials() {
	if(materials.size() == 0) return;
	if(materials.size() >= 2) {
		quickSort(materials.get(), materials.size(), [](const BrepMaterial *a, const BrepMaterial *b) { return a->compare(b) < 0; });
	}
	Map<BrepMaterial*, BrepMaterial*> merged;
	uint32_t k = 0;
	for(uint32_t i = 0; i < materials.size(); i++) {
		BrepMaterial *m = materials[i];
		BrepMaterial *kept = nullptr;
		for(uint32_t j = 0; j < 7 && j < k; j++) {
			if(m->compare(materials[k - 1 - j]) == 0) {
				kept = materials[k - 1 - j];
				break;
			}
		}
		if(kept != nullptr) {
			merged.append(m, kept);
			m->geometry = nullptr;
			delete m;
			continue;
		}
		materials[k] = m;
		m->index = k++;
	}
	// For example, the sorted list A, A2, B with A2 equal to A keeps A at 0 and B at 1, deletes A2
	// and resizes the list to 2.
	materials.resize(k);
	if(merged.size() == 0) return;
	// Faces that used a merged material are pointed at the material that was kept.
	for(BrepFace *face : faces) {
		auto it = merged.find(face->getMaterial());
		if(it) face->setMaterial(it->value);
	}
}

// The stored bounds are reused when the box is valid and the sphere radius is positive, unless
// force is set.
bool BrepGeometry::createBounds(bool force) {
	if(bound_box.isValid() && bound_sphere.radius > 0.0 && !force) return true;
	bound_box.clear();
	bound_sphere = BoundSphere<double>(Vector3<double>::zero, -FLT_MAX);
	for(BrepFace *face : faces) {
		// Each face first builds its own bounds, with force passed through. The face box is then
		// carried through the face transform as a centre plus a transformed half extent.
		face->createBounds(force, true, 8, 1e-6);
		const Matrix4x3<double> &f = face->getTransform();
		const BoundBox<double> &box = face->getBoundBox();
		const BoundSphere<double> &sphere = face->getBoundSphere();
		Vector3<double> c = (box.min + box.max) * 0.5;
		Vector3<double> e = brep_transform_extent(f, box.max - c);
		c = f * c;
		BoundSphere<double> tsphere = brep_transform_sphere(f, sphere);
		bound_box.expand(BoundBox<double>(BoundBox<double>(c - e, c + e), tsphere));
		// the transformed box's own sphere when it is the smaller one
		double d = length(e);
		if(d < tsphere.radius) bound_sphere.expand(c, d);
		else bound_sphere.expand(tsphere.center, tsphere.radius);
	}
	return bound_box.isValid();
}

// Invalid axes change nothing. Axis c is negated first, swapping and negating min and max (for
// example, -2..5 becomes -5..2), and then axes a and b are exchanged. The transform is flipped on
// both sides.
void BrepGeometry::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(!brep_axes_valid(a, b, c)) return;
	for(BrepFace *face : faces) face->flipAxes(a, b, c);
	if(c != ~0u) {
		double min = bound_box.min[c];
		bound_box.min[c] = -bound_box.max[c];
		bound_box.max[c] = -min;
		bound_sphere.center[c] = -bound_sphere.center[c];
	}
	std::swap(bound_box.min[a], bound_box.min[b]);
	std::swap(bound_box.max[a], bound_box.max[b]);
	std::swap(bound_sphere.center[a], bound_sphere.center[b]);
	flip_axes_left(transform, a, b, c);
	flip_axes_right(transform, a, b, c);
}

// Compares in this order: face count, material count, winding, each face, each material, and, only
// when full is set, each transform entry within 1e-8. A NaN winding compares as less.
int32_t BrepGeometry::compare(const BrepGeometry *geometry, const Matrix4x3<double> &t, double threshold, bool full) const {
	if(faces.size() != geometry->faces.size()) return (faces.size() < geometry->faces.size()) ? -1 : 1;
	if(materials.size() != geometry->materials.size()) return (materials.size() < geometry->materials.size()) ? -1 : 1;
	if(!(winding >= geometry->winding)) return -1;
	if(winding > geometry->winding) return 1;
	for(uint32_t i = 0; i < faces.size(); i++) {
		int32_t ret = faces[i]->compare(geometry->faces[i], t, threshold, full);
		if(ret != 0) return ret;
	}
	for(uint32_t i = 0; i < materials.size(); i++) {
		int32_t ret = materials[i]->compare(geometry->materials[i]);
		if(ret != 0) return ret;
	}
	if(!full) return 0;
	for(uint32_t i = 0; i < 3; i++) {
		for(uint32_t j = 0; j < 4; j++) {
			double a = transform.rows[i][j];
			double b = geometry->transform.rows[i][j];
			if(b - 1e-8 > a) return -1;
			if(a > b + 1e-8) return 1;
		}
	}
	return 0;
}

// Counts the object itself, the name capacity, the pointer slots of both arrays, and the memory of
// every owned face and material.
uint64_t BrepGeometry::getMemory() const {
	uint64_t ret = sizeof(BrepGeometry) + name.getCapacity() + (uint64_t)(faces.capacity() + materials.capacity()) * sizeof(void*);
	for(const BrepFace *face : faces) ret += face->getMemory();
	for(const BrepMaterial *material : materials) ret += material->getMemory();
	return ret;
}

} // namespace Velk
