// Geometries: deep copy, the four owned lists and their links, transforms, axis flips, comparison and checks.
#include "geometry/mesh/MeshAxes.h"
#include "geometry/mesh/MeshGeometry.h"

#include "core/Log.h"
#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAttachment.h"
#include "geometry/mesh/MeshJoint.h"
#include "geometry/mesh/MeshMaterial.h"
#include "geometry/mesh/MeshNode.h"

namespace Velk {

// A null name becomes the empty string.
MeshGeometry::MeshGeometry(const char *name) : name(name != nullptr ? name : "") {}

MeshGeometry::MeshGeometry(Mesh *m, const char *name) : MeshGeometry(name) { m->addGeometry(this, nullptr, false); }

// The copy is deep: indices, attributes, joints and materials are new objects, with links to index
// sets remapped to the copies.
MeshGeometry::MeshGeometry(const MeshGeometry *geometry) : name(geometry->name) {
	// the copy of a source index set sits at the source set's position in the list
	auto mapped = [&](const MeshIndices *source) -> MeshIndices* {
		if(source == nullptr) return nullptr;
		// A set not in the source's list maps to null.
		uint32_t i = geometry->indices.findIndex(const_cast<MeshIndices*>(source));
		return (i != ~0u) ? indices[i] : nullptr;
	};
	// Sets are added first and without check, so each copy sits at its source's position and
	// mapped can find it.
	for(const MeshIndices *source : geometry->indices) addIndices(new MeshIndices(source, 1), false);
	for(const MeshAttribute *source : geometry->attributes) addAttribute(new MeshAttribute(source, ~0u), mapped(source->indices), false);
	for(const MeshJoint *source : geometry->joints) {
		// Joints copy name, bounds and inverse bind transform; no node is passed to addJoint.
		MeshJoint *joint = new MeshJoint(source->name.get());
		joint->bound_box = source->bound_box;
		joint->bound_sphere = source->bound_sphere;
		joint->itransform = source->itransform;
		addJoint(joint, nullptr, mapped(source->indices), false);
	}
	for(const MeshMaterial *source : geometry->materials) addMaterial(new MeshMaterial(source), mapped(source->getIndices()), false);
	bound_box = geometry->bound_box;
	bound_sphere = geometry->bound_sphere;
	transform = geometry->transform;
	joint_itransform = geometry->joint_itransform;
}

MeshGeometry::MeshGeometry(const MeshGeometry &geometry) : MeshGeometry(&geometry) {}

// clear deletes the parts; release then frees the list storage itself.
MeshGeometry::~MeshGeometry() {
	clear();
	indices.release();
	attributes.release();
	joints.release();
	materials.release();
	name.release();
}

void MeshGeometry::clear() {
	name.clear();
	// The mesh drops its link before the lists are emptied.
	if(mesh != nullptr) mesh->removeGeometry(this);
	mesh = nullptr;
	index = ~0u;
	// Index sets go first; clearIndices nulls every part's pointer to them before deleting.
	clearIndices();
	clearAttributes();
	clearJoints();
	clearMaterials();
	bound_box = BoundBox<float>();
	bound_sphere = BoundSphere<float>();
	transform = Matrix4x3<float>::identity;
	joint_itransform = Matrix4x3<float>::identity;
}

void MeshGeometry::clearIndices() {
	// parts that refer to a deleted set keep no pointer to it
	for(MeshAttribute *attribute : attributes) attribute->indices = nullptr;
	for(MeshJoint *joint : joints) joint->indices = nullptr;
	for(MeshMaterial *material : materials) material->indices = nullptr;
	for(MeshIndices *i : indices) {
		// The set's link to this geometry is cut before it is deleted.
		i->geometry = nullptr;
		delete i;
	}
	indices.clear();
}

void MeshGeometry::clearAttributes() {
	for(MeshAttribute *attribute : attributes) {
		attribute->geometry = nullptr;
		delete attribute;
	}
	attributes.clear();
}

void MeshGeometry::clearJoints() {
	for(MeshJoint *joint : joints) {
		joint->geometry = nullptr;
		delete joint;
	}
	joints.clear();
}

void MeshGeometry::clearMaterials() {
	for(MeshMaterial *material : materials) {
		material->geometry = nullptr;
		delete material;
	}
	materials.clear();
}

void MeshGeometry::setName(const char *n) { name = (n != nullptr) ? n : ""; }

void MeshGeometry::setMesh(Mesh *m, bool check) {
	// With both pointers null this returns here, so removeGeometry is only called on a real mesh.
	if(m == mesh) return;
	if(m != nullptr) m->addGeometry(this, nullptr, check);
	else mesh->removeGeometry(this);
}

//
// index sets
//

uint32_t MeshGeometry::addIndices(MeshIndices *i, bool check) {
	// Returns the set's position; with check, a set already here keeps its place.
	if(check) {
		uint32_t ret = indices.findIndex(i);
		if(ret != ~0u) return ret;
	}
	// A set in another geometry is moved. Without check, a set already here is removed and
	// re-appended, which also clears this geometry's parts' links to it.
	if(i->geometry != nullptr) i->geometry->removeIndices(i);
	indices.append(i);
	i->geometry = this;
	return indices.size() - 1;
}

// Clears every part's link to the set even if the set isn't listed, and doesn't delete it.
bool MeshGeometry::removeIndices(MeshIndices *i) {
	for(MeshAttribute *attribute : attributes) {
		if(attribute->indices == i) attribute->indices = nullptr;
	}
	for(MeshJoint *joint : joints) {
		if(joint->indices == i) joint->indices = nullptr;
	}
	for(MeshMaterial *material : materials) {
		if(material->indices == i) material->indices = nullptr;
	}
	uint32_t position = indices.findIndex(i);
	if(position == ~0u) return false;
	i->geometry = nullptr;
	return indices.remove(position);
}

bool MeshGeometry::replaceIndices(MeshIndices *old_indices, MeshIndices *new_indices) {
	// Only attributes are repointed; joints and materials keep the old set, and the attributes are
	// changed even when the old set isn't found.
	for(MeshAttribute *attribute : attributes) {
		if(attribute->indices == old_indices) attribute->indices = new_indices;
	}
	uint32_t position = indices.findIndex(old_indices);
	if(position == ~0u) return false;
	indices[position] = new_indices;
	old_indices->geometry = nullptr;
	new_indices->geometry = this;
	return true;
}

// Position of the first set of the type, or ~0u.
uint32_t MeshGeometry::findIndices(MeshIndices::Type type) const {
	for(uint32_t i = 0; i < indices.size(); i++) {
		if(indices[i]->type == type) return i;
	}
	return ~0u;
}

bool MeshGeometry::hasIndices(const MeshIndices *i) const { return indices.findIndex(const_cast<MeshIndices*>(i)) != ~0u; }

bool MeshGeometry::hasSolidIndices() const { return hasIndices(MeshIndices::Triangle) || hasIndices(MeshIndices::Quadrilateral); }

uint32_t MeshGeometry::getNumIndices(MeshIndices::Type type) const {
	uint32_t ret = 0;
	for(const MeshIndices *i : indices) ret += (i->type == type);
	return ret;
}

MeshIndices *MeshGeometry::getIndices(MeshIndices::Type type) {
	uint32_t i = findIndices(type);
	return (i != ~0u) ? indices[i] : nullptr;
}

const MeshIndices *MeshGeometry::getIndices(MeshIndices::Type type) const {
	uint32_t i = findIndices(type);
	return (i != ~0u) ? indices[i] : nullptr;
}

//
// attributes
//

uint32_t MeshGeometry::addAttribute(MeshAttribute *attribute, MeshIndices *i, bool check) {
	uint32_t ret = check ? attributes.findIndex(attribute) : ~0u;
	if(ret == ~0u) {
		if(attribute->geometry != nullptr) attribute->geometry->removeAttribute(attribute);
		attributes.append(attribute);
		attribute->geometry = this;
		ret = attributes.size() - 1;
	}
	if(i != nullptr) attribute->indices = i;
	if(attribute->indices != nullptr) addIndices(attribute->indices, true);
	return ret;
}

// Unlinks without deleting; the attribute keeps its index set pointer.
bool MeshGeometry::removeAttribute(MeshAttribute *attribute) {
	uint32_t position = attributes.findIndex(attribute);
	if(position == ~0u) return false;
	attribute->geometry = nullptr;
	return attributes.remove(position);
}

bool MeshGeometry::replaceAttribute(MeshAttribute *old_attribute, MeshAttribute *new_attribute) {
	uint32_t position = attributes.findIndex(old_attribute);
	if(position == ~0u) return false;
	attributes[position] = new_attribute;
	old_attribute->geometry = nullptr;
	new_attribute->geometry = this;
	return true;
}

// Repoints attributes only; the index list is unchanged. Returns whether any attribute changed.
bool MeshGeometry::replaceAttributeIndices(const MeshIndices *old_indices, MeshIndices *new_indices) {
	bool ret = false;
	for(MeshAttribute *attribute : attributes) {
		if(attribute->indices == old_indices) {
			attribute->indices = new_indices;
			ret = true;
		}
	}
	return ret;
}

uint32_t MeshGeometry::findAttribute(MeshAttribute::Type type, Format format, uint32_t i) const {
	for(uint32_t j = 0; j < attributes.size(); j++) {
		const MeshAttribute *a = attributes[j];
		if(a->type == type && a->format == format && a->index == i) return j;
	}
	return ~0u;
}

uint32_t MeshGeometry::findAttribute(MeshAttribute::Type type, uint32_t i) const {
	for(uint32_t j = 0; j < attributes.size(); j++) {
		const MeshAttribute *a = attributes[j];
		if(a->type == type && a->index == i) return j;
	}
	return ~0u;
}

bool MeshGeometry::hasAttribute(const MeshAttribute *attribute) const {
	return attributes.findIndex(const_cast<MeshAttribute*>(attribute)) != ~0u;
}

uint32_t MeshGeometry::getNumAttributes(MeshAttribute::Type type) const {
	uint32_t ret = 0;
	for(const MeshAttribute *a : attributes) ret += (a->type == type);
	return ret;
}

// A null set counts the direct attributes.
uint32_t MeshGeometry::getNumAttributes(const MeshIndices *i) const {
	uint32_t ret = 0;
	for(const MeshAttribute *a : attributes) ret += (a->indices == i);
	return ret;
}

MeshAttribute *MeshGeometry::getAttribute(MeshAttribute::Type type, uint32_t i) {
	uint32_t j = findAttribute(type, i);
	return (j != ~0u) ? attributes[j] : nullptr;
}

const MeshAttribute *MeshGeometry::getAttribute(MeshAttribute::Type type, uint32_t i) const {
	uint32_t j = findAttribute(type, i);
	return (j != ~0u) ? attributes[j] : nullptr;
}

//
// joints
//

uint32_t MeshGeometry::addJoint(MeshJoint *joint, MeshNode *node, MeshIndices *i, bool check) {
	uint32_t ret = check ? joints.findIndex(joint) : ~0u;
	if(ret == ~0u) {
		if(joint->geometry != nullptr) joint->geometry->removeJoint(joint);
		joints.append(joint);
		joint->geometry = this;
		ret = joints.size() - 1;
	}
	// Node and set are replaced only when given; null keeps the joint's current ones.
	if(node != nullptr) joint->node = node;
	if(i != nullptr) joint->indices = i;
	if(joint->indices != nullptr) addIndices(joint->indices, true);
	return ret;
}

bool MeshGeometry::removeJoint(MeshJoint *joint) {
	uint32_t position = joints.findIndex(joint);
	if(position == ~0u) return false;
	joint->geometry = nullptr;
	return joints.remove(position);
}

bool MeshGeometry::replaceJoint(MeshJoint *old_joint, MeshJoint *new_joint) {
	uint32_t position = joints.findIndex(old_joint);
	if(position == ~0u) return false;
	joints[position] = new_joint;
	old_joint->geometry = nullptr;
	new_joint->geometry = this;
	return true;
}

uint32_t MeshGeometry::findJoint(const MeshNode *node) const {
	for(uint32_t i = 0; i < joints.size(); i++) {
		if(joints[i]->node == node) return i;
	}
	return ~0u;
}

uint32_t MeshGeometry::findJoint(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < joints.size(); i++) {
		if(joints[i]->name == n) return i;
	}
	return ~0u;
}

//
// materials
//

uint32_t MeshGeometry::addMaterial(MeshMaterial *material, MeshIndices *i, bool check) {
	// A material's index mirrors its list position, so the check is a lookup, not a search.
	uint32_t ret = (check && material->geometry == this && material->index != ~0u) ? material->index : ~0u;
	if(ret == ~0u) {
		if(material->geometry != nullptr) material->geometry->removeMaterial(material);
		materials.append(material);
		material->geometry = this;
		material->index = ret = materials.size() - 1;
	}
	if(i != nullptr) material->indices = i;
	if(material->indices != nullptr) addIndices(material->indices, true);
	return ret;
}

bool MeshGeometry::removeMaterial(MeshMaterial *material) {
	if(material == nullptr || material->geometry != this || material->index == ~0u) return false;
	uint32_t position = material->index;
	if(position >= materials.size() || materials[position] != material) return false;
	material->geometry = nullptr;
	materials.remove(position);
	// Keeps index equal to position: removing position 1 of four renumbers the former 2 and 3 as 1
	// and 2.
	for(uint32_t i = position; i < materials.size(); i++) materials[i]->index = i;
	return true;
}

bool MeshGeometry::replaceMaterial(MeshMaterial *old_material, MeshMaterial *new_material) {
	uint32_t position = materials.findIndex(old_material);
	if(position == ~0u) return false;
	materials[position] = new_material;
	old_material->geometry = nullptr;
	new_material->geometry = this;
	// The two swap index values, so the new material takes the slot's number; e.g. old index 3 and
	// new index ~0u give the new one 3 and the old one ~0u.
	uint32_t i = old_material->index;
	old_material->index = new_material->index;
	new_material->index = i;
	return true;
}

uint32_t MeshGeometry::findMaterial(const MeshMaterial *material) const {
	// Trusts the stored index; a material of another geometry gives ~0u.
	return (material != nullptr && material->geometry == this) ? material->index : ~0u;
}

uint32_t MeshGeometry::findMaterial(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < materials.size(); i++) {
		if(materials[i]->getName() == n) return i;
	}
	return ~0u;
}

//
// transforms and edits
//

namespace {

// The joint inverse transform with the bind translation mapped by f; rotation and scale stay.
template <class F>
Matrix4x3<float> rebase_itransform(const Matrix4x3<float> &itransform, F &&f) {
	// The bind matrix is decomposed, its translation mapped and the matrix rebuilt; e.g. scale 2
	// maps bind translation (1, 0, 0) to (2, 0, 0).
	Matrix4x3<float> j = inverse(itransform);
	Vector3<float> translation, scale;
	Quaternion<float> rotation;
	j.getComponents(translation, rotation, scale);
	j.setComponents(f(translation), rotation, scale);
	return inverse(j);
}

// Types carried without translation.
bool is_direction(MeshAttribute::Type type) {
	return type == MeshAttribute::Basis || type == MeshAttribute::Normal || type == MeshAttribute::Tangent || type == MeshAttribute::Binormal;
}

} // namespace

bool MeshGeometry::setTransform(const Matrix4x3<float> &t, bool apply) {
	// Without apply, t is only stored as the geometry transform and the data is left as it is.
	if(!apply) {
		transform = t;
		return true;
	}
	// Baking invalidates the bounds, so createBounds recomputes them, and resets the stored
	// transform.
	bound_box = BoundBox<float>();
	bound_sphere = BoundSphere<float>();
	transform = Matrix4x3<float>::identity;
	Matrix4x3<float> direction = t;
	// Directions get t's 3x3 part only, scale included.
	for(uint32_t i = 0; i < 3; i++) direction.rows[i].w = 0.0f;
	bool ret = true;
	for(MeshAttribute *attribute : attributes) {
		// Failures accumulate without stopping; other types such as TexCoord or Color are
		// untouched.
		if(attribute->type == MeshAttribute::Position) ret &= attribute->setTransform(t);
		else if(is_direction(attribute->type)) ret &= attribute->setTransform(direction);
	}
	auto point = [&](const Vector3<float> &p) { return t * p; };
	joint_itransform = rebase_itransform(joint_itransform, point);
	for(MeshJoint *joint : joints) joint->itransform = rebase_itransform(joint->itransform, point);
	return ret;
}

// Scales positions and joint bind translations only; direction attributes stay unchanged.
bool MeshGeometry::setTransform(const Vector3<float> &scale) {
	bound_box = BoundBox<float>();
	bound_sphere = BoundSphere<float>();
	transform = Matrix4x3<float>::identity;
	Matrix4x3<float> m(Vector4<float>(scale.x, 0.0f, 0.0f, 0.0f), Vector4<float>(0.0f, scale.y, 0.0f, 0.0f), Vector4<float>(0.0f, 0.0f, scale.z, 0.0f));
	bool ret = true;
	for(MeshAttribute *attribute : attributes) {
		if(attribute->type == MeshAttribute::Position) ret &= attribute->setTransform(m);
	}
	auto scaled = [&](const Vector3<float> &p) { return p * scale; };
	joint_itransform = rebase_itransform(joint_itransform, scaled);
	for(MeshJoint *joint : joints) joint->itransform = rebase_itransform(joint->itransform, scaled);
	return ret;
}

void MeshGeometry::flipWinding() {
	// The last triangle or quad set decides which direct attributes flip.
	const MeshIndices *last = nullptr;
	for(MeshIndices *i : indices) {
		if(i->type == MeshIndices::Triangle || i->type == MeshIndices::Quadrilateral) {
			i->flipWinding();
			last = i;
		}
	}
	if(last == nullptr) return;
	for(MeshAttribute *attribute : attributes) {
		// Only direct attributes with one element per index of that set are reordered.
		if(attribute->indices == nullptr && attribute->size == last->size) attribute->flipWinding(last->type);
	}
}

void MeshGeometry::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	// An invalid axis combination leaves everything unchanged.
	if(!mesh_axes_valid(a, b, c)) return;
	for(MeshAttribute *attribute : attributes) attribute->flipAxes(a, b, c);
	for(MeshJoint *joint : joints) joint->flipAxes(a, b, c);
	mesh_flip_box(bound_box, a, b, c);
	mesh_flip_sphere(bound_sphere, a, b, c);
	flip_axes(transform, a, b, c);
	flip_axes(joint_itransform, a, b, c);
}

//
// queries
//

int32_t MeshGeometry::compare(const MeshGeometry *geometry, const Matrix4x3<float> &t, float threshold, bool full) const {
	const MeshGeometry *g = geometry;
	// List counts decide first: e.g. 2 index sets against 3 returns -1.
	const uint32_t counts[4][2] = {
		{ indices.size(), g->indices.size() },
		{ attributes.size(), g->attributes.size() },
		{ materials.size(), g->materials.size() },
		{ joints.size(), g->joints.size() },
	};
	for(const auto &count : counts) {
		if(count[0] != count[1]) return (count[0] < count[1]) ? -1 : 1;
	}
	int32_t ret = 0;
	for(uint32_t i = 0; i < indices.size() && ret == 0; i++) ret = indices[i]->compare(g->indices[i]);
	if(ret != 0) return ret;
	Matrix4x3<float> direction = t;
	for(uint32_t i = 0; i < 3; i++) direction.rows[i].w = 0.0f;
	direction = normalize(direction);
	for(uint32_t i = 0; i < attributes.size() && ret == 0; i++) {
		const MeshAttribute *a = attributes[i];
		const MeshAttribute *b = g->attributes[i];
		const Matrix4x3<float> *m = &Matrix4x3<float>::identity;
		// Positions compare through t and directions through its translation-free part, but only
		// when both attributes share the type; otherwise the identity is used.
		if(a->type == b->type && a->type == MeshAttribute::Position) m = &t;
		else if(a->type == b->type && is_direction(a->type)) m = &direction;
		ret = a->compare(b, *m, threshold, full);
	}
	if(ret != 0) return ret;
	for(uint32_t i = 0; i < materials.size() && ret == 0; i++) ret = materials[i]->compare(g->materials[i]);
	if(ret != 0) return ret;
	for(uint32_t i = 0; i < joints.size() && ret == 0; i++) ret = joints[i]->compare(g->joints[i], full);
	// Without full, transforms are not compared.
	if(ret != 0 || !full) return ret;
	const Matrix4x3<float> *mine[2] = { &transform, &joint_itransform };
	const Matrix4x3<float> *theirs[2] = { &g->transform, &g->joint_itransform };
	for(uint32_t k = 0; k < 2; k++) {
		for(uint32_t i = 0; i < 3; i++) {
			for(uint32_t j = 0; j < 4; j++) {
				// Entries compare row by row with a tolerance of 1e-6.
				float v = mine[k]->rows[i][j], o = theirs[k]->rows[i][j];
				if(v < o - 1e-6f) return -1;
				if(v > o + 1e-6f) return 1;
			}
		}
	}
	return 0;
}

// True only when every attribute shares one non-null index set.
bool MeshGeometry::isOptimized() const {
	if(attributes.size() == 0) return false;
	const MeshIndices *first = attributes[0]->indices;
	if(first == nullptr) return false;
	for(const MeshAttribute *attribute : attributes) {
		if(attribute->indices != first) return false;
	}
	return true;
}

bool MeshGeometry::validate() const {
	const char *prefix = "MeshGeometry::validate(): ";
	if(indices.size() == 0) {
		Log::printf(Log::Warning, "%sindices are not defined\n", prefix);
		return false;
	}
	if(attributes.size() == 0) {
		Log::printf(Log::Warning, "%sattributes are not defined\n", prefix);
		return false;
	}
	const MeshIndices *reference = nullptr;
	for(const MeshIndices *i : indices) {
		// The first set of a type from Point to Quadrilateral is the reference.
		if(i->type >= MeshIndices::Point && i->type <= MeshIndices::Quadrilateral) {
			reference = i;
			break;
		}
	}
	// without primitives there is nothing the other sets could be measured against
	if(reference == nullptr) {
		Log::printf(Log::Warning, "%sindices are not defined\n", prefix);
		return false;
	}
	MeshIndices::Type type = reference->type;
	// E.g. a triangle set of 9 indices has p = 3 and n = 9.
	uint32_t p = reference->getPrimitiveSize();
	uint32_t n = reference->size;
	const char *type_name = MeshIndices::getTypeName(type);
	if(n == 0) {
		Log::printf(Log::Warning, "%sindices are empty\n", prefix);
		return false;
	}
	if(n % p != 0) {
		Log::printf(Log::Warning, "%sinvalid indices size %u for %s primitive\n", prefix, n, type_name);
		return false;
	}
	for(const MeshIndices *i : indices) {
		if(i->type == MeshIndices::Edge) {
			// Edges may number up to twice the primitive index count.
			if(i->size > 2 * n) {
				Log::printf(Log::Warning, "%sinvalid %s indices size %u and %u\n", prefix, "Edge", i->size, n);
				return false;
			}
		} else if(i->type == MeshIndices::Group || i->type == MeshIndices::Material) {
			// One entry per primitive: 3 triangles need size 3, and 3 * 3 = 9. The 64-bit product
			// avoids wrapping.
			if((uint64_t)i->size * p != n) {
				Log::printf(Log::Warning, "%sinvalid %s indices size %ux%u and %u\n", prefix, i->getTypeName(), i->size, p, n);
				return false;
			}
		} else {
			if(i->type != type) {
				Log::printf(Log::Warning, "%sinvalid indices type \"%s\" and \"%s\"\n", prefix, i->getTypeName(), type_name);
				return false;
			}
			if(i->size != n) {
				Log::printf(Log::Warning, "%sinvalid %s indices size %u and %u\n", prefix, type_name, i->size, n);
				return false;
			}
			const MeshAttribute *first = nullptr;
			for(const MeshAttribute *attribute : attributes) {
				if(attribute->indices != i) continue;
				if(first == nullptr) {
					first = attribute;
				} else if(attribute->size != first->size) {
					Log::printf(Log::Warning, "%sinvalid %s attribute size %u and %u\n", prefix, attribute->getTypeName(), attribute->size, first->size);
					return false;
				}
			}
			// a primitive that names an element past the attributes' data would be read outside it
			uint32_t largest = i->getMaxIndex();
			if(first != nullptr && largest >= first->size) {
				Log::printf(Log::Warning, "%sinvalid %s attribute index %u of %u elements\n", prefix, first->getTypeName(), largest, first->size);
				return false;
			}
		}
	}
	for(const MeshAttribute *attribute : attributes) {
		if(attribute->type == MeshAttribute::Crease) {
			if(attribute->indices == nullptr) {
				Log::printf(Log::Warning, "%s%s attribute indices is null\n", prefix, "Crease");
				return false;
			}
			if(attribute->indices->type != MeshIndices::Edge) {
				Log::printf(Log::Warning, "%sinvalid %s attribute indices type \"%s\"\n", prefix, "Crease", attribute->indices->getTypeName());
				return false;
			}
			// Two edge indices per crease value: 4 values need 8 indices.
			if(attribute->indices->size != (uint64_t)attribute->size * 2) {
				Log::printf(Log::Warning, "%sinvalid %s attribute size %u and %u\n", prefix, "Crease", attribute->size, attribute->indices->size);
				return false;
			}
		} else if(attribute->indices == nullptr && attribute->size != n) {
			Log::printf(Log::Warning, "%sinvalid direct %s attribute size %u and %u\n", prefix, attribute->getTypeName(), attribute->size, n);
			return false;
		}
	}
	for(const MeshJoint *joint : joints) {
		if(joint->node == nullptr) {
			Log::printf(Log::Warning, "%sjoint node is null\n", prefix);
			return false;
		}
	}
	return true;
}

uint64_t MeshGeometry::getMemory() const {
	// An estimate: object sizes, string capacities, element bytes and one pointer per slot of list
	// capacity.
	uint64_t ret = sizeof(MeshGeometry) + name.getCapacity();
	for(const MeshIndices *i : indices) ret += sizeof(MeshIndices) + i->name.getCapacity() + (uint64_t)i->size * i->stride;
	for(const MeshAttribute *a : attributes) ret += sizeof(MeshAttribute) + a->name.getCapacity() + (uint64_t)a->size * a->stride;
	for(const MeshJoint *j : joints) ret += sizeof(MeshJoint) + j->getName().getCapacity();
	for(const MeshMaterial *m : materials) ret += m->getMemory();
	ret += ((uint64_t)indices.capacity() + attributes.capacity() + joints.capacity() + materials.capacity()) * sizeof(void*);
	return ret;
}

} // namespace Velk
