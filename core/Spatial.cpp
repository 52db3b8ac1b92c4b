#include "core/Spatial.h"

namespace Velk {

namespace {

using BoxNode = Spatial::BoxNode;

// Extents below 1e-8 are raised so that flat boxes still compare.
float box_volume(const BoundBox<float>& box) {
	float volume = 1.0f;
	for(unsigned a = 0; a < 3; a++) {
		float extent = box.max[a] - box.min[a];
		volume *= (extent < 1e-8f) ? 1e-8f : extent;
	}
	return volume;
}

// Twice the box centre along an axis.
float leaf_position(const BoxNode& leaf, unsigned axis) { return leaf.bound.min[axis] + leaf.bound.max[axis]; }

void set_leaf(BoxNode* nodes, unsigned base, unsigned leaf, unsigned parent) {
	nodes[leaf].index = leaf - base;
	nodes[leaf].parent = parent;
}

// The best of the twelve cuts (four per axis), or false when none puts leaves on both sides.
bool find_cut(const BoxNode* nodes, const unsigned* indices, unsigned begin, unsigned end, const BoundBox<float>& box, unsigned& best_axis, float& best_cut) {
	const unsigned num = end - begin + 1;
	float best_cost = 0.0f;
	bool found = false;
	for(unsigned axis = 0; axis < 3; axis++) {
		float mean = 0.0f;
		for(unsigned i = begin; i <= end; i++) mean += leaf_position(nodes[indices[i]], axis);
		mean /= (float)num;
		const float lo = box.min[axis], hi = box.max[axis];
		const float cuts[4] = {lo + hi, mean, (2.0f / 3.0f) * (2.0f * lo + hi), (2.0f / 3.0f) * (lo + 2.0f * hi)};
		for(unsigned c = 0; c < 4; c++) {
			BoundBox<float> low_box, high_box;
			unsigned low = 0;
			for(unsigned i = begin; i <= end; i++) {
				const BoxNode& leaf = nodes[indices[i]];
				if(leaf_position(leaf, axis) <= cuts[c]) {
					low_box.expand(leaf.bound);
					low++;
				} else {
					high_box.expand(leaf.bound);
				}
			}
			if(low == 0 || low == num) continue;
			const float cost = box_volume(low_box) + box_volume(high_box);
			if(!found || cost < best_cost) {
				found = true;
				best_cost = cost;
				best_axis = axis;
				best_cut = cuts[c];
			}
		}
	}
	return found;
}

} // namespace

// Depth-first and iterative, so coinciding leaves peeled one at a time need no deep call stack: the ranges still to
// build are kept as node numbers at the top of the scratch entries, their bounds in the nodes' child fields.
unsigned Spatial::create_nodes(BoxNode* nodes, unsigned base, unsigned* indices, unsigned& count, unsigned node, unsigned begin, unsigned end) {
	if(begin == end) {
		nodes[indices[begin]].index = indices[begin] - base;
		return indices[begin];
	}
	unsigned* scratch = indices + base;
	unsigned* pending = scratch + (end - begin + 1);
	unsigned num_pending = 0;
	const unsigned root = node;
	for(;;) {
		BoxNode& cur = nodes[node];
		BoundBox<float> box;
		for(unsigned i = begin; i <= end; i++) box.expand(nodes[indices[i]].bound);
		cur.bound = box;
		cur.index = base;
		unsigned left = ~0u, right = ~0u;
		unsigned axis = 0;
		float cut = 0.0f;
		if(end == begin + 1) {
			left = indices[begin], right = indices[end];
			set_leaf(nodes, base, left, node);
			set_leaf(nodes, base, right, node);
		} else if(find_cut(nodes, indices, begin, end, box, axis, cut)) {
			// high side first, low side after it, both in their previous order
			unsigned high = 0, low = 0;
			for(unsigned i = begin; i <= end; i++) {
				unsigned leaf = indices[i];
				if(leaf_position(nodes[leaf], axis) <= cut) scratch[low++] = leaf;
				else indices[begin + high++] = leaf;
			}
			for(unsigned i = 0; i < low; i++) indices[begin + high + i] = scratch[i];
			const unsigned high_node = (high > 1) ? ++count : indices[begin];
			const unsigned low_node = (low > 1) ? ++count : indices[end];
			left = high_node, right = low_node;
			nodes[left].parent = node;
			nodes[right].parent = node;
			if(high == 1) set_leaf(nodes, base, left, node);
			if(low == 1) set_leaf(nodes, base, right, node);
			if(low > 1) {
				nodes[low_node].left = begin + high;
				nodes[low_node].right = end;
				*--pending = low_node;
				num_pending++;
			}
			if(high > 1) {
				cur.left = left, cur.right = right;
				node = high_node, end = begin + high - 1;
				continue;
			}
		} else {
			// no cut separates the leaves: peel off the largest one and go on with the rest
			unsigned largest = end;
			float largest_volume = -1.0f;
			for(unsigned i = begin; i <= end; i++) {
				float volume = box_volume(nodes[indices[i]].bound);
				if(volume > largest_volume) largest_volume = volume, largest = i;
			}
			unsigned leaf = indices[largest];
			indices[largest] = indices[end];
			indices[end] = leaf;
			left = ++count, right = leaf;
			nodes[left].parent = node;
			set_leaf(nodes, base, right, node);
			cur.left = left, cur.right = right;
			node = left, end = end - 1;
			continue;
		}
		cur.left = left, cur.right = right;
		if(num_pending == 0) break;
		node = *pending++;
		num_pending--;
		begin = nodes[node].left, end = nodes[node].right;
	}
	return root;
}

} // namespace Velk
