// Brep nodes: model and hierarchy links, geometry references, owned attachments and transforms.
#include "geometry/brep/BrepAxes.h"
#include "geometry/brep/BrepNode.h"

#include "core/Quaternion.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"

namespace Velk {

// A null name becomes the empty string, so name never needs a null test later.
BrepNode::BrepNode(const char *name) : name(name != nullptr ? name : "") {}

// Hands the new node to brep's addNode without a duplicate check, so brep must not be null.
BrepNode::BrepNode(Brep *brep, const char *name) : BrepNode(name) { brep->addNode(this, false); }

BrepNode::BrepNode(BrepNode *parent, const char *name) : BrepNode(name) {
	if(parent != nullptr) parent->addChild(this, false);
}

// The model link is made before the parent link.
BrepNode::BrepNode(Brep *brep, BrepNode *parent, const char *name) : BrepNode(name) {
	brep->addNode(this, false);
	if(parent != nullptr) parent->addChild(this, false);
}

// Copies the name, the three transforms and new copies of the attachments. The model, parent,
// index, children and geometries keep their defaults, so the copy starts unlinked.
BrepNode::BrepNode(const BrepNode &node)
	: name(node.name), local_transform(node.local_transform), global_transform(node.global_transform), pivot_transform(node.pivot_transform) {
	attachments.reserve(node.attachments.size());
	// Each attachment is a new object owned by the copy, so the two nodes never share one.
	for(const BrepAttachment *attachment : node.attachments) addAttachment(new BrepAttachment(attachment), false);
}

BrepNode::~BrepNode() {
	clear();
	children.release();
	geometries.release();
	attachments.release();
	name.release();
}

// Unlinks the node from its parent and its model, turns its children into roots without deleting
// them, drops its geometry references, deletes its owned attachments and resets every transform to
// identity.
void BrepNode::clear() {
	name.clear();
	if(parent != nullptr) parent->removeChild(this);
	if(brep != nullptr) brep->removeNode(this);
	brep = nullptr;
	index = ~0u;
	parent = nullptr;
	for(BrepNode *child : children) child->parent = nullptr;
	children.clear();
	geometries.clear();
	clearAttachments();
	local_transform = Matrix4x3<double>::identity;
	global_transform = Matrix4x3<double>::identity;
	pivot_transform = Matrix4x3<double>::identity;
}

// Copies this node into model b and clones its whole subtree there. Geometry pointers are copied
// as they are, so the clones place the same geometries as the source.
BrepNode *BrepNode::clone(Brep *b) const {
	BrepNode *node = new BrepNode(*this);
	b->addNode(node, false);
	node->geometries.copy(geometries);
	// Each child clone leaves the copy constructor with no parent, so addChild has nothing to
	// detach.
	for(BrepNode *child : children) node->addChild(child->clone(b), false);
	return node;
}

void BrepNode::setName(const char *n) { name = (n != nullptr) ? n : ""; }

void BrepNode::setBrep(Brep *b, bool check) {
	if(b == brep) return;
	if(b != nullptr) b->addNode(this, check);
	else brep->removeNode(this);
}

// Returns the node's position in the new parent's children, or ~0u when the parent is unchanged or
// the node is detached.
uint32_t BrepNode::setParent(BrepNode *p, bool check) {
	if(p == parent) return ~0u;
	if(p != nullptr) return p->addChild(this, check);
	parent->removeChild(this);
	return ~0u;
}

// With check set, a child already present returns its existing position; otherwise it is appended
// again. Example: with 3 children, a new one returns 3.
uint32_t BrepNode::addChild(BrepNode *child, bool check) {
	if(check) {
		uint32_t i = children.findIndex(child);
		if(i != ~0u) return i;
	}
	// A node sits in at most one children list, so it leaves its former parent first.
	if(child->parent != nullptr) child->parent->removeChild(child);
	uint32_t ret = children.size();
	children.append(child);
	child->parent = this;
	return ret;
}

bool BrepNode::removeChild(BrepNode *child) {
	uint32_t i = children.findIndex(child);
	if(i == ~0u) return false;
	children.remove(i);
	child->parent = nullptr;
	return true;
}

void BrepNode::releaseChildren() {
	for(BrepNode *child : children) {
		// The link is cut first because the child's destructor runs clear, which would otherwise
		// call removeChild here and change children during the loop.
		child->parent = nullptr;
		delete child;
	}
	children.clear();
}

// With check unset, the same geometry can be placed several times; returns its position.
uint32_t BrepNode::addGeometry(BrepGeometry *geometry, bool check) {
	if(check) {
		uint32_t i = geometries.findIndex(geometry);
		if(i != ~0u) return i;
	}
	uint32_t ret = geometries.size();
	geometries.append(geometry);
	return ret;
}

bool BrepNode::replaceGeometry(BrepGeometry *old_geometry, BrepGeometry *geometry) {
	uint32_t i = geometries.findIndex(old_geometry);
	if(i == ~0u) return false;
	geometries[i] = geometry;
	return true;
}

bool BrepNode::removeGeometry(BrepGeometry *geometry) {
	uint32_t i = geometries.findIndex(geometry);
	if(i == ~0u) return false;
	return geometries.remove(i);
}

uint32_t BrepNode::addAttachment(BrepAttachment *attachment, bool check) {
	if(check) {
		uint32_t i = attachments.findIndex(attachment);
		if(i != ~0u) return i;
	}
	if(attachment->node != nullptr) attachment->node->removeAttachment(attachment);
	attachments.append(attachment);
	attachment->node = this;
	return ~0u;
}

bool BrepNode::removeAttachment(BrepAttachment *attachment) {
	uint32_t i = attachments.findIndex(attachment);
	if(i == ~0u) return false;
	attachments.remove(i);
	attachment->node = nullptr;
	return true;
}

// old_attachment is unlinked but not deleted, so the caller takes it back.
bool BrepNode::replaceAttachment(BrepAttachment *old_attachment, BrepAttachment *attachment) {
	uint32_t i = attachments.findIndex(old_attachment);
	if(i == ~0u) return false;
	attachments[i] = attachment;
	attachment->node = this;
	old_attachment->node = nullptr;
	return true;
}

void BrepNode::clearAttachments() {
	for(BrepAttachment *attachment : attachments) {
		attachment->node = nullptr;
		delete attachment;
	}
	attachments.clear();
}

// A null name matches the empty name; returns the first match or ~0u.
uint32_t BrepNode::findAttachment(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < attachments.size(); i++) {
		if(attachments[i]->getName() == n) return i;
	}
	return ~0u;
}

// Depth-first, each global is the parent's global times the local. Example: a root translated by
// (1,0,0) with a child whose local translation is (0,2,0) gives the child a global translation of
// (1,2,0).
void BrepNode::createGlobalTransforms(const Matrix4x3<double> &transform) {
	global_transform = transform * local_transform;
	for(BrepNode *child : children) child->createGlobalTransforms(global_transform);
}

// Each parent passes its inverse global, so local = inverse(parent global) * global; roots called
// with identity get local = global.
void BrepNode::createLocalTransforms(const Matrix4x3<double> &transform) {
	local_transform = transform * global_transform;
	Matrix4x3<double> itransform = inverse(global_transform);
	for(BrepNode *child : children) child->createLocalTransforms(itransform);
}

// Only translations are multiplied: translation (1,2,3) with scale (2,2,2) becomes (2,4,6), with
// rotation and scale unchanged.
void BrepNode::setTransform(const Vector3<double> &scale) {
	Matrix4x3<double> *transforms[3] = {&local_transform, &global_transform, &pivot_transform};
	for(Matrix4x3<double> *transform : transforms) {
		Vector3<double> translation, s;
		Quaternion<double> rotation;
		transform->getComponents(translation, rotation, s);
		transform->setComponents(translation * scale, rotation, s);
	}
	for(BrepAttachment *attachment : attachments) attachment->setTransform(scale);
}

void BrepNode::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	// An invalid axis triple leaves everything unchanged; each matrix is then flipped on both its
	// left and right side.
	if(!brep_axes_valid(a, b, c)) return;
	Matrix4x3<double> *transforms[3] = {&local_transform, &global_transform, &pivot_transform};
	for(Matrix4x3<double> *transform : transforms) {
		flip_axes_left(*transform, a, b, c);
		flip_axes_right(*transform, a, b, c);
	}
	for(BrepAttachment *attachment : attachments) attachment->flipAxes(a, b, c);
}

uint64_t BrepNode::getMemory() const {
	// Counts one pointer per reserved slot of each array, plus the owned attachments; referenced
	// children and geometries are not counted.
	uint64_t ret = sizeof(BrepNode) + name.getCapacity() + (uint64_t)(children.capacity() + geometries.capacity() + attachments.capacity()) * sizeof(void*);
	for(const BrepAttachment *attachment : attachments) ret += attachment->getMemory();
	return ret;
}

} // namespace Velk
