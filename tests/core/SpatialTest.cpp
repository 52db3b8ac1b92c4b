/*
 * Checks Spatial::create_nodes, which builds a binary hierarchy of bounding boxes over n leaf
 * boxes. build lays out 2n nodes, with leaf i at node n + i and inner nodes numbered from 0, and
 * passes create_nodes the list of leaf node numbers together with a counter it updates. check_tree
 * walks the result from node 0 with an explicit stack. It checks that each inner node 0 to n - 2
 * and each leaf is reached exactly once, that every child box lies inside its parent, and that
 * parent links point back. The cases cover a fixed three-cube split, random and flat boxes, boxes
 * stretching to the float limits mixed with empty boxes, and 2000 leaves sharing one centre built
 * on a small thread stack.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "core/Spatial.h"

using namespace Velk;

namespace {

// count is passed to create_nodes by reference; after a build it must equal n - 2.
struct Tree {
	std::vector<Spatial::BoxNode> nodes;
	unsigned root = 0;
	unsigned count = 0;
};

// Every test passes at least two boxes; with no boxes the last index n - 1 would wrap around.
Tree build(const std::vector<BoundBox<float>>& boxes) {
	const unsigned n = (unsigned)boxes.size();
	Tree tree;
	tree.nodes.resize(2 * n);
	std::vector<unsigned> indices(2 * n);
	for(unsigned i = 0; i < n; i++) {
		tree.nodes[n + i].bound = boxes[i];
		indices[i] = n + i;
	}
	// ~0u marks the root as having no parent, and the three-cube test checks that it is kept.
	tree.nodes[0].parent = ~0u;
	tree.root = Spatial::create_nodes(tree.nodes.data(), n, indices.data(), tree.count, 0, 0, n - 1);
	return tree;
}

bool box_inside(const BoundBox<float>& inner, const BoundBox<float>& outer) {
	for(unsigned a = 0; a < 3; a++) {
		// a bound that is not a number is never inside
		if(!(inner.min[a] >= outer.min[a]) || !(inner.max[a] <= outer.max[a])) return false;
	}
	return true;
}

// Every inner node 0..n-2 reached once, every leaf once, boxes nested, parents right.
void check_tree(const Tree& tree, unsigned n) {
	// The root is always node 0, and count ends at n - 2, the number of the last inner node.
	ASSERT_EQ(tree.root, 0u);
	ASSERT_EQ(tree.count, n - 2);
	std::vector<unsigned> seen(2 * n, 0), stack = {0};
	while(!stack.empty()) {
		unsigned node = stack.back();
		stack.pop_back();
		ASSERT_LT(node, 2 * n);
		// The post-increment yields 0 only on the first visit, so a node reached twice, and
		// therefore any cycle, stops the walk here.
		ASSERT_EQ(seen[node]++, 0u) << node;
		if(node >= n) {
			// A leaf's index names its input box, node - n. An inner node's index holds n.
			EXPECT_EQ(tree.nodes[node].index, node - n);
			continue;
		}
		ASSERT_LE(node, n - 2);
		EXPECT_EQ(tree.nodes[node].index, n);
		for(unsigned child : {tree.nodes[node].left, tree.nodes[node].right}) {
			ASSERT_LT(child, 2 * n);
			EXPECT_EQ(tree.nodes[child].parent, node);
			EXPECT_TRUE(box_inside(tree.nodes[child].bound, tree.nodes[node].bound)) << child << " in " << node;
			stack.push_back(child);
		}
	}
	// Node n - 1 is skipped: the inner nodes are 0 to n - 2 and the leaves are n to 2n - 1, so
	// node n - 1 is never used.
	for(unsigned i = 0; i < n - 1; i++) EXPECT_EQ(seen[i], 1u) << i;
	for(unsigned i = n; i < 2 * n; i++) EXPECT_EQ(seen[i], 1u) << i;
}

} // namespace

// Unit cubes centred at x = 0, 1 and 2; the middle of the whole bound is x = 1. The root puts leaf
// 5, the cube at 2, alone on its left and places cubes 0 and 1, leaves 3 and 4, under inner node
// 1. So the cube centred exactly on the middle goes with the lower side.
TEST(SpatialTest, ThreeCubesSplitAtTheCentre) {
	std::vector<BoundBox<float>> boxes;
	for(unsigned i = 0; i < 3; i++) boxes.push_back(BoundBox<float>(Vector3<float>(i - 0.5f, -0.5f, -0.5f), Vector3<float>(i + 0.5f, 0.5f, 0.5f)));
	Tree tree = build(boxes);
	EXPECT_EQ(tree.nodes[0].left, 5u);
	EXPECT_EQ(tree.nodes[0].right, 1u);
	EXPECT_EQ(tree.nodes[1].left, 3u);
	EXPECT_EQ(tree.nodes[1].right, 4u);
	EXPECT_EQ(tree.nodes[0].parent, ~0u);
	check_tree(tree, 3);
}

TEST(SpatialTest, RandomBoxesGiveValidTrees) {
	std::mt19937 rng(29);
	std::uniform_real_distribution<float> pos(-100.0f, 100.0f), size(0.0f, 10.0f);
	for(unsigned n : {2u, 5u, 17u, 100u, 1000u}) {
		std::vector<BoundBox<float>> boxes;
		for(unsigned i = 0; i < n; i++) {
			// For n = 17 every z is 0 and every z extent is 0, so all the boxes are flat.
			Vector3<float> p(pos(rng), pos(rng), (n == 17) ? 0.0f : pos(rng));
			boxes.push_back(BoundBox<float>(p, p + Vector3<float>(size(rng), size(rng), (n == 17) ? 0.0f : size(rng))));
		}
		check_tree(build(boxes), n);
	}
}

// Boxes out to FLT_MAX, whose centre sums and volumes leave the float range, with empty leaves among them.
TEST(SpatialTest, FarBoxesGiveValidTrees) {
	std::mt19937 rng(34);
	std::uniform_real_distribution<double> u(-1.0, 1.0);
	for(unsigned n : {2u, 7u, 60u, 500u}) {
		std::vector<BoundBox<float>> boxes;
		for(unsigned i = 0; i < n; i++) {
			Vector3<float> a, b;
			for(unsigned k = 0; k < 3; k++) {
				// rng() % 38 picks 0 to 37, so each axis is scaled from FLT_MAX down to FLT_MAX
				// times 1e-37.
				const double scale = FLT_MAX * std::pow(10.0, -double(rng() % 38));
				a[k] = (float)(u(rng) * scale), b[k] = (float)(u(rng) * scale);
			}
			// Indices 4, 13, 22 and so on get a default-constructed box, which the comment above
			// calls empty.
			boxes.push_back((i % 9 == 4) ? BoundBox<float>() : BoundBox<float>(min(a, b), max(a, b)));
		}
		check_tree(build(boxes), n);
	}
}

TEST(SpatialTest, CoincidingLeavesPeelLargestFirst) {
	// many leaves with one centre: peeled one at a time without a deep call stack
	const unsigned n = 2000;
	std::vector<BoundBox<float>> boxes;
	for(unsigned i = 0; i < n; i++) {
		// 7919 shares no factor with 2000, so h takes each value from 1 to 2000 exactly once. For
		// example, i = 1 gives 1 + 1919 = 1920.
		float h = 1.0f + (float)((i * 7919) % n);
		boxes.push_back(BoundBox<float>(Vector3<float>(-h), Vector3<float>(h)));
	}
	// built on a 64 KiB stack: one frame per peeled leaf would not fit
	struct Job {
		const std::vector<BoundBox<float>>* boxes;
		Tree tree;
	} job { &boxes, Tree() };
	pthread_attr_t attr;
	pthread_attr_init(&attr);
	pthread_attr_setstacksize(&attr, 64 * 1024);
	pthread_t thread;
	ASSERT_EQ(pthread_create(&thread, &attr, [](void* data) -> void* {
		Job* job = static_cast<Job*>(data);
		job->tree = build(*job->boxes);
		return nullptr;
	}, &job), 0);
	// The join must come before job.tree is read, since the build runs on the other thread.
	pthread_join(thread, nullptr);
	pthread_attr_destroy(&attr);
	const Tree& tree = job.tree;
	check_tree(tree, n);
	// Since every box shares one centre, the largest box is the one with the greatest max.x. The
	// root must hold that leaf on its right and the rest under inner node 1.
	unsigned largest = 0;
	for(unsigned i = 1; i < n; i++) {
		if(boxes[i].max.x > boxes[largest].max.x) largest = i;
	}
	EXPECT_EQ(tree.nodes[0].right, n + largest);
	EXPECT_EQ(tree.nodes[0].left, 1u);
}
