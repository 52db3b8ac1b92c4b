// Brep models: node and geometry lists, copying, bounds, transforms and memory.
#include "geometry/brep/Brep.h"

#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"
#include "geometry/brep/BrepTransform.h"

namespace Velk {

Brep::Brep() {}

// Deep copy: nodes and geometries are copied in source order, so index i here matches index i in
// the source.
Brep::Brep(const Brep *brep) : name(brep->name) {
	nodes.reserve(brep->nodes.size());
	for(const BrepNode *node : brep->nodes) addNode(new BrepNode(*node), false);
	geometries.reserve(brep->geometries.size());
	for(const BrepGeometry *geometry : brep->geometries) addGeometry(new BrepGeometry(geometry), nullptr, false);
	// Rebuilds the hierarchy and the node-geometry links by index, pointing at the copies rather
	// than the source objects.
	for(uint32_t i = 0; i < nodes.size(); i++) {
		const BrepNode *source = brep->nodes[i];
		for(const BrepNode *child : source->children) {
			// a child outside the source's list has no counterpart here
			if(child->brep == brep && child->index < nodes.size()) nodes[i]->addChild(nodes[child->index], true);
		}
		for(const BrepGeometry *geometry : source->geometries) {
			// Same rule as for children: only geometries owned by the source have a copy to link.
			if(geometry->brep == brep && geometry->index < geometries.size()) nodes[i]->geometries.append(geometries[geometry->index]);
		}
	}
	setBasis(brep->front, brep->right, brep->up);
}

Brep::Brep(const Brep &brep) : Brep(&brep) {}

// clear deletes every owned node and geometry; the release calls then free the lists' storage.
Brep::~Brep() {
	clear();
	nodes.release();
	geometries.release();
	name.release();
}

void Brep::clear() {
	name.clear();
	front = right = up = Unknown;
	clearNodes();
	clearGeometries();
}

// Each node's links are cut before it is deleted, so its parent, children and geometries are no
// longer reached through it.
void Brep::clearNodes() {
	for(BrepNode *node : nodes) {
		node->brep = nullptr;
		node->parent = nullptr;
		node->children.clear();
		node->geometries.clear();
		delete node;
	}
	nodes.clear();
}

void Brep::clearGeometries() {
	// nodes must not reach the deleted geometries
	for(BrepNode *node : nodes) node->geometries.clear();
	for(BrepGeometry *geometry : geometries) {
		geometry->brep = nullptr;
		delete geometry;
	}
	geometries.clear();
}

void Brep::setName(const char *n) { name = (n != nullptr) ? n : ""; }

// Takes ownership and appends the node, returning its index. With check set, a node already in
// this brep keeps its index. A node owned by another brep is first removed from it. The node's
// geometries are added with check, so those already here keep their index.
uint32_t Brep::addNode(BrepNode *node, bool check) {
	if(check && node->brep == this && node->index != ~0u) return node->index;
	if(node->brep != nullptr) node->brep->removeNode(node);
	node->index = nodes.size();
	node->brep = this;
	nodes.append(node);
	for(BrepGeometry *geometry : node->geometries) addGeometry(geometry, nullptr, true);
	return node->index;
}

// Later nodes shift down and are renumbered: removing index 1 of 4 moves indices 2 and 3 to 1 and
// 2. The node is not deleted, so the caller owns it again.
bool Brep::removeNode(BrepNode *node) {
	if(node == nullptr || node->brep != this || node->index == ~0u) return false;
	// the parent's list drops the node too, so that it never reaches a deleted node
	if(node->parent != nullptr) node->parent->removeChild(node);
	node->brep = nullptr;
	node->parent = nullptr;
	uint32_t i = node->index;
	nodes.remove(i);
	for(; i < nodes.size(); i++) nodes[i]->index = i;
	return true;
}

// Uses the stored index; ~0u when the node is null or owned by another brep.
uint32_t Brep::findNode(const BrepNode *node) const {
	if(node == nullptr || node->brep != this) return ~0u;
	return node->index;
}

// Linear search; the first node with a matching name wins, and null matches the empty name.
uint32_t Brep::findNode(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < nodes.size(); i++) {
		if(nodes[i]->name == n) return i;
	}
	return ~0u;
}

// Without check the geometry is always appended, even one already here, which moves it to the end.
// With check, one already here keeps its index. A given node also gets the geometry and is added
// to this brep with check.
uint32_t Brep::addGeometry(BrepGeometry *geometry, BrepNode *node, bool check) {
	if(!check || geometry->brep != this || geometry->index == ~0u) {
		if(geometry->brep != nullptr) geometry->brep->removeGeometry(geometry);
		geometry->index = geometries.size();
		geometry->brep = this;
		geometries.append(geometry);
	}
	if(node != nullptr) {
		node->addGeometry(geometry, true);
		addNode(node, true);
	}
	return geometry->index;
}

// Later geometries shift down and are renumbered, as in removeNode. The geometry is not deleted.
bool Brep::removeGeometry(BrepGeometry *geometry) {
	if(geometry == nullptr || geometry->brep != this || geometry->index == ~0u) return false;
	geometry->brep = nullptr;
	uint32_t i = geometry->index;
	geometries.remove(i);
	for(; i < geometries.size(); i++) geometries[i]->index = i;
	return true;
}

// Nodes are updated first, then the new geometry takes the old one's slot and index. The old one
// leaves with whatever index the new one had and is not deleted.
bool Brep::replaceGeometry(BrepGeometry *old_geometry, BrepGeometry *geometry) {
	for(BrepNode *node : nodes) node->replaceGeometry(old_geometry, geometry);
	uint32_t i = geometries.findIndex(old_geometry);
	if(i == ~0u) return false;
	geometries[i] = geometry;
	geometry->brep = this;
	old_geometry->brep = nullptr;
	uint32_t old_index = old_geometry->index;
	old_geometry->index = geometry->index;
	geometry->index = old_index;
	return true;
}

uint32_t Brep::findGeometry(const BrepGeometry *geometry) const {
	if(geometry == nullptr || geometry->brep != this) return ~0u;
	return geometry->index;
}

uint32_t Brep::findGeometry(const char *n) const {
	if(n == nullptr) n = "";
	for(uint32_t i = 0; i < geometries.size(); i++) {
		if(geometries[i]->name == n) return i;
	}
	return ~0u;
}

// The geometry's box and bounding sphere are both moved by its transform and combined into one
// box.
BoundBox<double> Brep::getBoundBox(const BrepGeometry *geometry) const {
	const Matrix4x3<double> &t = geometry->transform;
	return BoundBox<double>(brep_transform_box(t, geometry->bound_box), brep_transform_sphere(t, geometry->bound_sphere));
}

// Each geometry's box is moved by the node's global transform combined with its pivot transform.
BoundBox<double> Brep::getBoundBox(const BrepNode *node) const {
	BoundBox<double> ret;
	Matrix4x3<double> m = node->global_transform * node->pivot_transform;
	for(const BrepGeometry *geometry : node->geometries) ret.expand(brep_transform_box(m, getBoundBox(geometry)));
	return ret;
}

// Prefers the boxes of nodes that carry geometry. If none gives a valid box, as in a brep with
// geometries but no nodes, it falls back to the geometries' own boxes.
BoundBox<double> Brep::getBoundBox() const {
	BoundBox<double> ret;
	if(nodes.size() != 0) {
		for(const BrepNode *node : nodes) {
			if(node->geometries.size() != 0) ret.expand(getBoundBox(node));
		}
		if(ret.isValid()) return ret;
	}
	for(const BrepGeometry *geometry : geometries) ret.expand(getBoundBox(geometry));
	return ret;
}

// Every geometry is processed even after a failure; the result is false if any failed.
bool Brep::createBounds(bool force, Async *) {
	bool ret = true;
	for(BrepGeometry *geometry : geometries) ret &= geometry->createBounds(force);
	return ret;
}

// Only nodes without a parent are given the transform.
void Brep::createLocalTransforms(const Matrix4x3<double> &transform) {
	for(BrepNode *node : nodes) {
		if(node->parent == nullptr) node->createLocalTransforms(transform);
	}
}

void Brep::createGlobalTransforms(const Matrix4x3<double> &transform) {
	for(BrepNode *node : nodes) {
		if(node->parent == nullptr) node->createGlobalTransforms(transform);
	}
}

void Brep::setTransform(const Vector3<double> &scale) {
	for(BrepNode *node : nodes) node->setTransform(scale);
}

void Brep::optimizeMaterials() {
	for(BrepGeometry *geometry : geometries) geometry->optimizeMaterials();
}

// Own size plus name capacity plus each node's and geometry's reported memory.
uint64_t Brep::getMemory() const {
	uint64_t ret = sizeof(Brep) + name.getCapacity();
	for(const BrepNode *node : nodes) ret += node->getMemory();
	for(const BrepGeometry *geometry : geometries) ret += geometry->getMemory();
	return ret;
}

} // namespace Velk
