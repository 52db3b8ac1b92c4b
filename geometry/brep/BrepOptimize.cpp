// Brep instancing of equal geometries and the depth-first ordering of nodes and geometries.
#include <cmath>

#include "core/Log.h"
#include "core/Map.h"
#include "core/Sort.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"

namespace Velk {

namespace {

// True when none of the twelve entries of the 3x4 matrix is NaN or infinite.
bool finite(const Matrix4x3<double> &m) {
	for(unsigned i = 0; i < 3; i++) {
		for(unsigned j = 0; j < 4; j++) {
			if(!std::isfinite(m.rows[i][j])) return false;
		}
	}
	return true;
}

} // namespace

// Each geometry that equals, within threshold, one of the count-1 kept geometries just before it
// in sorted order is deleted. Nodes that placed it instead place the kept one with an offset
// transform. Passes repeat until one removes nothing, and a count below 2 merges nothing.
void Brep::optimizeGeometries(double threshold, uint32_t count) {
	if(count == 0) return;
	struct Geometry {
		BrepGeometry *geometry = nullptr;
		Matrix4x3<double> transform;
	};
	Map<BrepGeometry*, Geometry> merged;
	while(true) {
		uint32_t num = geometries.size();
		if(num >= 2) {
			// Sorting puts similar geometries next to each other, so only a short window of
			// neighbours needs comparing.
			quickSort(geometries.get(), num, [threshold](const BrepGeometry *a, const BrepGeometry *b) {
				return a->compare(b, Matrix4x3<double>::identity, threshold, false) < 0;
			});
		}

		// a geometry no node places is drawn where it stands: merging it into a copy would lose that place
		Map<BrepGeometry*, bool> placed;
		for(const BrepNode *node : nodes) {
			for(BrepGeometry *geometry : node->geometries) placed.append(geometry, true);
		}
		uint32_t k = 0;
		for(uint32_t i = 0; i < num; i++) {
			BrepGeometry *g = geometries[i];
			bool kept = true;
			const bool is_placed = placed.find(g) != placed.end();
			// Example: count 3 compares g with the two most recently kept geometries,
			// geometries[k-1] and geometries[k-2].
			for(uint32_t j = 0; is_placed && count >= 2 && j + 1 < count && j < k; j++) {
				BrepGeometry *c = geometries[k - 1 - j];
				Matrix4x3<double> t = Matrix4x3<double>::identity;
				// t carries c's first face onto g's first face; a geometry without faces is
				// compared under identity.
				if(g->faces.size() != 0 && c->faces.size() != 0) t = g->faces[0]->getTransform() * c->faces[0]->getITransform();
				// a flat face or geometry transform has no inverse: its non-finite placement would compare as equal
				if(!finite(t) || g->compare(c, t, threshold, true) != 0) continue;
				Geometry entry;
				entry.geometry = c;
				// The offset that makes a node placing c reproduce g where it stood.
				entry.transform = (g->transform * t) * inverse(c->transform);
				if(!finite(entry.transform)) continue;
				merged.append(g, entry);
				// The deleted pointer survives only as a key in merged, matching node slots that
				// still hold it.
				g->brep = nullptr;
				delete g;
				kept = false;
				break;
			}
			if(!kept) continue;
			// Kept geometries are packed to the front and renumbered in order.
			geometries[k] = g;
			g->index = k++;
		}
		geometries.resize(k);

		// nodes made below place one geometry each and need no visit
		uint32_t num_nodes = nodes.size();
		for(uint32_t n = 0; n < num_nodes && merged.size() != 0; n++) {
			BrepNode *node = nodes[n];
			for(uint32_t j = 0; j < node->geometries.size(); j++) {
				auto it = merged.find(node->geometries[j]);
				if(!it) continue;
				const Geometry entry = it->value;
				node->geometries[j] = entry.geometry;
				if(entry.transform.isIdentity()) continue;
				// A node that places only this geometry and has no attachments takes the offset
				// itself. Otherwise the geometry moves to a new child that carries the offset, so
				// the node's other contents stay put.
				if(node->geometries.size() == 1 && node->attachments.size() == 0) {
					if(node->children.size() != 0) {
						// With children, changing local or global would move the whole subtree, so
						// the pivot takes the offset.
						node->pivot_transform = node->pivot_transform * entry.transform;
					} else {
						node->local_transform = node->local_transform * entry.transform;
						node->global_transform = node->global_transform * entry.transform;
					}
				} else {
					node->geometries.remove(j);
					BrepNode *child = new BrepNode(this, node, nullptr);
					child->local_transform = entry.transform;
					child->global_transform = node->global_transform * entry.transform;
					child->addGeometry(entry.geometry, true);
					// position j now holds the next geometry
					j--;
				}
			}
		}
		merged.clear();
		// A pass that removed no geometry ends the loop.
		if(geometries.size() == num) break;
	}
}

// Numbers the node before its children, depth-first, and numbers each geometry at its first
// placement.
void Brep::set_index(BrepNode *node, uint32_t &node_index, uint32_t &geometry_index) {
	// nodes and geometries of other models keep their numbers
	if(node->brep != this) return;
	if(node->index == ~0u) node->index = node_index++;
	for(BrepGeometry *geometry : node->geometries) {
		if(geometry->brep == this && geometry->index == ~0u) geometry->index = geometry_index++;
	}
	for(BrepNode *child : node->children) set_index(child, node_index, geometry_index);
}

// Orders nodes and geometries by a depth-first walk from the roots, and unplaced geometries follow
// in their current order. Returns false with the lists unsorted when some node is not reached from
// a root.
bool Brep::optimizeOrder() {
	for(BrepNode *node : nodes) node->index = ~0u;
	for(BrepGeometry *geometry : geometries) geometry->index = ~0u;
	uint32_t n = 0;
	uint32_t g = 0;
	for(BrepNode *node : nodes) {
		if(node->parent == nullptr) set_index(node, n, g);
	}
	if(n != nodes.size()) {
		Log::print(Log::Error, "Brep::optimizeOrder(): invalid nodes hierarchy\n");
		return false;
	}
	for(BrepGeometry *geometry : geometries) {
		if(geometry->index == ~0u) geometry->index = g++;
	}
	if(nodes.size() >= 2) quickSort(nodes.get(), nodes.size(), [](const BrepNode *a, const BrepNode *b) { return a->index < b->index; });
	if(geometries.size() >= 2) {
		quickSort(geometries.get(), geometries.size(), [](const BrepGeometry *a, const BrepGeometry *b) { return a->index < b->index; });
	}
	return true;
}

} // namespace Velk
