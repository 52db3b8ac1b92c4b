// Nodes: hierarchy and mesh links, geometry references, owned attachments and transforms.
#include "geometry/mesh/MeshAxes.h"
#include "geometry/mesh/MeshNode.h"

#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAttachment.h"

namespace Velk {

MeshNode::MeshNode(const char *name) : name(name != nullptr ? name : "") {}

// The mesh must not be null; the node joins it without the duplicate check.
MeshNode::MeshNode(Mesh *m, const char *name) : MeshNode(name) { m->addNode(this, false); }

MeshNode::MeshNode(MeshNode *p, const char *name) : MeshNode(name) {
	if(p != nullptr) p->addChild(this, false);
}

MeshNode::MeshNode(Mesh *m, MeshNode *p, const char *name) : MeshNode(name) {
	m->addNode(this, false);
	if(p != nullptr) p->addChild(this, false);
}

// Name and transforms are copied and each attachment is deep-copied and owned by the new node;
// mesh, parent, children and geometries are left empty for clone() to fill.
MeshNode::MeshNode(const MeshNode &node) : name(node.name), local(node.local), global(node.global), pivot(node.pivot), morph(node.morph) {
	for(MeshAttachment *attachment : node.attachments) addAttachment(new MeshAttachment(attachment), false);
}

MeshNode::~MeshNode() {
	// clear() unlinks the node from parent and mesh, orphans its children without deleting them
	// and deletes its attachments; the arrays are then released.
	clear();
	children.release();
	geometries.release();
	attachments.release();
	name.release();
}

void MeshNode::clear() {
	name.clear();
	if(parent != nullptr) parent->removeChild(this);
	if(mesh != nullptr) mesh->removeNode(this);
	mesh = nullptr;
	index = ~0u;
	parent = nullptr;
	for(MeshNode *child : children) child->parent = nullptr;
	children.clear();
	geometries.clear();
	clearAttachments();
	local = Matrix4x3<double>::identity;
	global = Matrix4x3<double>::identity;
	pivot = Matrix4x3<double>::identity;
	morph = Vector4<float>::zero;
}

MeshNode *MeshNode::clone(Mesh *m) const {
	// m must not be null; each clone joins m before its children are cloned recursively, and
	// geometry pointers are shared, not copied.
	MeshNode *ret = new MeshNode(*this);
	m->addNode(ret, false);
	ret->geometries.copy(geometries);
	for(const MeshNode *child : children) ret->addChild(child->clone(m), false);
	return ret;
}

void MeshNode::setName(const char *n) { name = (n != nullptr) ? n : ""; }

void MeshNode::setMesh(Mesh *m, bool check) {
	if(m == mesh) return;
	if(m != nullptr) m->addNode(this, check);
	else mesh->removeNode(this);
}

uint32_t MeshNode::setParent(MeshNode *p, bool check) {
	// Returns the index from addChild when attaching, and ~0u when p is already the parent or the
	// node is detached.
	if(p == parent) return ~0u;
	if(p != nullptr) return p->addChild(this, check);
	parent->removeChild(this);
	return ~0u;
}

uint32_t MeshNode::addChild(MeshNode *child, bool check) {
	// With check, a node already in the list keeps its place. Without it, re-adding a child moves
	// it to the end: children [x, y] plus x become [y, x], returning 1.
	if(check) {
		uint32_t i = children.findIndex(child);
		if(i != ~0u) return i;
	}
	if(child->parent != nullptr) child->parent->removeChild(child);
	children.append(child);
	child->parent = this;
	return children.size() - 1;
}

bool MeshNode::removeChild(MeshNode *child) {
	uint32_t i = children.findIndex(child);
	if(i == ~0u) return false;
	children.remove(i);
	child->parent = nullptr;
	return true;
}

void MeshNode::releaseChildren() {
	// a child's destructor would otherwise edit this list while it is walked
	Array<MeshNode*> list(static_cast<Array<MeshNode*>&&>(children));
	for(MeshNode *child : list) {
		child->parent = nullptr;
		delete child;
	}
	children.clear();
}

// Geometries are references and may repeat unless check is set; the new entry's index is returned.
uint32_t MeshNode::addGeometry(MeshGeometry *geometry, bool check) {
	if(check) {
		uint32_t i = geometries.findIndex(geometry);
		if(i != ~0u) return i;
	}
	geometries.append(geometry);
	return geometries.size() - 1;
}

bool MeshNode::replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry) {
	uint32_t i = geometries.findIndex(old_geometry);
	if(i == ~0u) return false;
	geometries[i] = new_geometry;
	return true;
}

bool MeshNode::removeGeometry(MeshGeometry *geometry) {
	uint32_t i = geometries.findIndex(geometry);
	if(i == ~0u) return false;
	return geometries.remove(i);
}

// The node takes ownership, moving the attachment from any previous node; after appending ~0u is
// returned, and only a duplicate found with check yields an index.
uint32_t MeshNode::addAttachment(MeshAttachment *attachment, bool check) {
	if(check) {
		uint32_t i = attachments.findIndex(attachment);
		if(i != ~0u) return i;
	}
	if(attachment->node != nullptr) attachment->node->removeAttachment(attachment);
	attachments.append(attachment);
	attachment->node = this;
	return ~0u;
}

bool MeshNode::removeAttachment(MeshAttachment *attachment) {
	uint32_t i = attachments.findIndex(attachment);
	if(i == ~0u) return false;
	attachments.remove(i);
	attachment->node = nullptr;
	return true;
}

// The old attachment is unlinked but not deleted, so its ownership passes back to the caller.
bool MeshNode::replaceAttachment(MeshAttachment *old_attachment, MeshAttachment *new_attachment) {
	uint32_t i = attachments.findIndex(old_attachment);
	if(i == ~0u) return false;
	attachments[i] = new_attachment;
	new_attachment->node = this;
	old_attachment->node = nullptr;
	return true;
}

uint32_t MeshNode::findAttachment(const char *n) const {
	// A null name matches an attachment whose name is empty; the first match wins.
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < attachments.size(); i++) {
		if(attachments[i]->getName() == n) return i;
	}
	return ~0u;
}

void MeshNode::clearAttachments() {
	for(MeshAttachment *attachment : attachments) {
		attachment->node = nullptr;
		delete attachment;
	}
	attachments.clear();
}

// Turns globals into locals top-down: called on a root with the identity, each child receives the
// inverse of its parent's global, so local = inverse(parent global) * global.
void MeshNode::createLocalTransforms(const Matrix4x3<double> &parent_inverse) {
	local = parent_inverse * global;
	Matrix4x3<double> inv = inverse(global);
	for(MeshNode *child : children) child->createLocalTransforms(inv);
}

void MeshNode::createGlobalTransforms(const Matrix4x3<double> &parent_global) {
	global = parent_global * local;
	for(MeshNode *child : children) child->createGlobalTransforms(global);
}

void MeshNode::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(!mesh_axes_valid(a, b, c)) return;
	// Each of the three matrices is flipped on the left and on the right; morph is left unchanged,
	// and attachments flip themselves.
	for(Matrix4x3<double> *m : { &local, &global, &pivot }) {
		flip_axes_left(*m, a, b, c);
		flip_axes_right(*m, a, b, c);
	}
	for(MeshAttachment *attachment : attachments) attachment->flipAxes(a, b, c);
}

// Only translations are scaled; rotation and scale components stay. A translation (1, 2, 3) with
// scale (2, 2, 2) becomes (2, 4, 6).
void MeshNode::setTransform(const Vector3<double> &scale) {
	for(Matrix4x3<double> *m : { &local, &global, &pivot }) {
		Vector3<double> translation, s;
		Quaternion<double> rotation;
		m->getComponents(translation, rotation, s);
		m->setComponents(translation * scale, rotation, s);
	}
	for(MeshAttachment *attachment : attachments) attachment->setTransform(Vector3<float>(scale));
}

uint64_t MeshNode::getMemory() const {
	uint64_t ret = sizeof(MeshNode) + name.getCapacity();
	// Pointer arrays count by capacity; attachments add their own memory because the node owns
	// them, children and geometries do not.
	ret += ((uint64_t)children.capacity() + geometries.capacity() + attachments.capacity()) * sizeof(void*);
	for(const MeshAttachment *attachment : attachments) ret += attachment->getMemory();
	return ret;
}

} // namespace Velk
