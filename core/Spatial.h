// Bounding-volume tree over leaf boxes, held in one node array.
#pragma once

#include "core/Bounds.h"

namespace Velk {

struct Spatial {
	// Inner nodes from 0 (the root) up; leaf i at node base + i. index: the leaf number of a leaf, base for an inner node.
	template <class Bound, unsigned N> struct Node {
		Bound bound;
		unsigned left = ~0u;
		unsigned right = ~0u;
		unsigned parent = ~0u;
		unsigned index = ~0u;
	};
	using BoxNode = Node<BoundBox<float>, 3>;

	// Builds the tree over the leaves listed in indices[begin..end] into node `node` and returns the node that
	// represents them. indices needs room for base + leaves entries: those from base up are scratch space.
	static unsigned create_nodes(BoxNode* nodes, unsigned base, unsigned* indices, unsigned& count, unsigned node, unsigned begin, unsigned end);
};

} // namespace Velk
