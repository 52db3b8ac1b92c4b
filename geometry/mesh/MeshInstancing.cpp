// Whole-mesh passes: instancing of equal geometries, winding by placement, and depth-first renumbering.
#include <cmath>
#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/Map.h"
#include "core/Sort.h"
#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshNode.h"

namespace Velk {

namespace {

struct Geometry {
	MeshGeometry *geometry = nullptr;
	Matrix4x3<double> transform;
};

template <class T> Matrix4x3<T> get_translation(const Vector3<T> &v) {
	Matrix4x3<T> ret;
	for(unsigned k = 0; k < 3; k++) ret.rows[k].w = v[k];
	return ret;
}

// maps j's points onto i's when i is a moved, rotated or mirrored and uniformly scaled copy of j;
// false when the extreme points span no volume, so no such map can be derived from them
bool get_extreme_transform(Matrix4x3<float> &ret, const Vector3<float> *a, const Vector3<float> *b, uint32_t num) {
	uint32_t e[6] = { 0, 0, 0, 0, 0, 0 };
	for(uint32_t i = 1; i < num; i++) {
		for(unsigned k = 0; k < 3; k++) {
			if(a[i][k] > a[e[k]][k]) e[k] = i;
			if(a[i][k] < a[e[k + 3]][k]) e[k + 3] = i;
		}
	}
	Vector3<float> a0 = a[e[0]], b0 = b[e[0]];
	// a vertex that is extreme on several axes counts once: a repeated edge would make the frame singular
	uint32_t used[4] = { e[0], ~0u, ~0u, ~0u };
	Vector3<float> ea[3], eb[3];
	for(unsigned r = 0; r < 3; r++) {
		uint32_t best = ~0u;
		double distance = -1.0;
		for(uint32_t c = 1; c < 6; c++) {
			if(e[c] == used[0] || e[c] == used[1] || e[c] == used[2]) continue;
			double d = (double)length2(a[e[c]] - a0);
			if(best == ~0u || d > distance) best = c, distance = d;
		}
		if(best == ~0u) return false;
		used[r + 1] = e[best];
		ea[r] = a[e[best]] - a0;
		eb[r] = b[e[best]] - b0;
	}
	auto norm = [](const Vector3<float> &v) { float l = length2(v); return (l > 0.0f) ? sqrtf(l) : 0.0f; };
	float s = (norm(ea[0]) + norm(ea[1]) + norm(ea[2])) / (norm(eb[0]) + norm(eb[1]) + norm(eb[2]));
	Matrix4x3<float> ma(Vector4<float>(ea[0], 0.0f), Vector4<float>(ea[1], 0.0f), Vector4<float>(ea[2], 0.0f));
	Matrix4x3<float> mb(Vector4<float>(eb[0] * s, 0.0f), Vector4<float>(eb[1] * s, 0.0f), Vector4<float>(eb[2] * s, 0.0f));
	Matrix4x3<float> r = inverse(ma) * mb;
	Matrix4x3<float> scale(Vector4<float>(s, 0.0f, 0.0f, 0.0f), Vector4<float>(0.0f, s, 0.0f, 0.0f), Vector4<float>(0.0f, 0.0f, s, 0.0f));
	ret = get_translation(a0) * r * scale * get_translation(-b0);
	// a flat or degenerate point set has no inverse frame; its non-finite map would compare as equal
	for(unsigned i = 0; i < 3; i++) {
		for(unsigned j = 0; j < 4; j++) {
			if(!std::isfinite(ret.rows[i][j])) return false;
		}
	}
	return true;
}

MeshAttribute *get_position(MeshGeometry *geometry) {
	uint32_t i = geometry->findAttribute(MeshAttribute::Position, 0u);
	return (i != ~0u) ? geometry->getAttribute(i) : nullptr;
}

// The placement transform absorbs both geometry transforms, and a kept geometry's joint inverse transform
// moved with its re-centring: neither may keep an unskinned copy from merging.
int32_t compare_instance(MeshGeometry *geometry, const MeshGeometry *kept, const Matrix4x3<float> &transform, float threshold) {
	Matrix4x3<float> saved[2] = { geometry->getTransform(), geometry->getJointITransform() };
	geometry->setTransform(kept->getTransform());
	if(geometry->getNumJoints() == 0 && kept->getNumJoints() == 0) geometry->setJointITransform(kept->getJointITransform());
	int32_t ret = geometry->compare(kept, transform, threshold, true);
	geometry->setTransform(saved[0]);
	geometry->setJointITransform(saved[1]);
	return ret;
}

} // namespace

void Mesh::optimizeGeometries(float threshold, uint32_t window, float step, uint32_t axes, uint32_t iterations) {
	if(window == 0) return;
	bool last = false;
	while(!last) {
		quickSort(geometries.get(), geometries.size(), [threshold](const MeshGeometry *a, const MeshGeometry *b) {
			return a->compare(b, Matrix4x3<float>::identity, threshold, false) < 0;
		});
		Map<MeshGeometry*, Geometry> records;
		// a geometry no node places is drawn where its data stand: merging or re-centring it would lose that place
		Map<MeshGeometry*, bool> placed;
		for(const MeshNode *node : nodes) {
			for(MeshGeometry *geometry : node->geometries) placed.append(geometry, true);
		}
		uint32_t num = geometries.size();
		uint32_t kept = 0;
		for(uint32_t slot = 0; slot < num; slot++) {
			MeshGeometry *g = geometries[slot];
			uint32_t position = g->findAttribute(MeshAttribute::Position, 0u);
			MeshAttribute *positions = (position != ~0u) ? g->getAttribute(position) : nullptr;
			MeshGeometry *match = nullptr;
			Matrix4x3<float> t;
			const bool is_placed = placed.find(g) != placed.end();
			for(uint32_t k = 1; is_placed && window >= 2 && k < window && k <= kept && match == nullptr; k++) {
				MeshGeometry *j = geometries[kept - k];
				t = Matrix4x3<float>::identity;
				if(positions != nullptr) {
					if(g->getNumIndices() != j->getNumIndices() || g->getNumAttributes() != j->getNumAttributes() || g->getNumMaterials() != j->getNumMaterials() || g->getNumJoints() != j->getNumJoints()) continue;
					const MeshAttribute *other = j->getAttribute(position);
					if(other->getSize() != positions->getSize() || other->getType() != positions->getType() || other->getFormat() != positions->getFormat()) continue;
					if(positions->getFormat() == FormatRGBf32 && positions->compare(other, Matrix4x3<float>::identity, threshold, true) != 0) {
						if(!get_extreme_transform(t, reinterpret_cast<const Vector3<float>*>(positions->getData()), reinterpret_cast<const Vector3<float>*>(other->getData()), positions->getSize())) continue;
					}
				}
				if(compare_instance(g, j, t, threshold) == 0) match = j;
			}
			if(match != nullptr) {
				Matrix4x3<float> rel = (g->getTransform() * t) * inverse(match->getTransform());
				records.append(g, Geometry { match, Matrix4x3<double>(rel) });
				g->mesh = nullptr;
				delete g;
				continue;
			}
			if(is_placed && positions != nullptr && positions->getFormat() == FormatRGBf32) {
				Matrix4x3<float> n;
				if(axes != 0 && iterations != 0) n = positions->getMinTransform(step, axes, iterations);
				else {
					BoundBox<float> box = positions->getBoundBox();
					Vector3<float> centre = (box.min + box.max) * 0.5f;
					// corners whose sum leaves the range are halved first
					for(unsigned k = 0; k < 3; k++) {
						if(!std::isfinite(centre[k])) centre[k] = box.min[k] * 0.5f + box.max[k] * 0.5f;
					}
					n = get_translation(-centre);
				}
				Matrix4x3<float> transform = g->getTransform();
				if(g->setTransform(n, true)) records.append(g, Geometry { g, Matrix4x3<double>(transform * inverse(n)) });
			}
			geometries[kept] = g;
			g->index = kept++;
		}
		last = (kept == num);
		geometries.resize(kept);

		// placements of merged or re-centred geometries take the compensating transform
		uint32_t num_nodes = nodes.size();
		for(uint32_t n = 0; n < num_nodes; n++) {
			MeshNode *node = nodes[n];
			for(uint32_t s = 0; s < node->geometries.size(); s++) {
				auto it = records.find(node->geometries[s]);
				if(it == records.end()) continue;
				const Geometry &record = it->value;
				node->geometries[s] = record.geometry;
				if(record.transform == Matrix4x3<double>::identity) continue;
				if(node->geometries.size() == 1 && node->attachments.size() == 0) {
					if(node->children.size() != 0) node->pivot = node->pivot * record.transform;
					else {
						node->local = node->local * record.transform;
						node->global = node->global * record.transform;
					}
				} else {
					node->geometries.remove(s--);
					MeshNode *child = new MeshNode(this, node, nullptr);
					child->local = record.transform;
					child->global = node->global * record.transform;
					child->addGeometry(record.geometry, true);
				}
			}
		}
	}
}

bool Mesh::optimizeWinding(bool flip) {
	ArrayStack<float, 1024> votes(geometries.size(), 0.0f);
	for(MeshNode *node : nodes) {
		for(MeshGeometry *g : node->geometries) {
			// a geometry of another mesh has no vote here
			if(g->index >= votes.size() || geometries[g->index] != g) continue;
			Matrix4x3<double> m = node->global * node->pivot * Matrix4x3<double>(g->getTransform());
			votes[g->index] += (m.getDeterminant() > 0.0) ? 1.0f : -1.0f;
		}
	}
	bool ret = false;
	for(uint32_t i = 0; i < geometries.size(); i++) {
		MeshGeometry *g = geometries[i];
		if(!g->hasIndices(MeshIndices::Triangle) && !g->hasIndices(MeshIndices::Quadrilateral)) continue;
		if((votes[i] < 0.0f) != flip) {
			g->flipWinding();
			ret = true;
		}
	}
	return ret;
}

void Mesh::set_index(MeshNode *node, uint32_t &num_nodes, uint32_t &num_geometries) {
	// a node met twice is part of a broken hierarchy: walking it again would not end
	if(node->index != ~0u) return;
	node->index = num_nodes++;
	for(MeshGeometry *g : node->geometries) {
		if(g->index == ~0u) g->index = num_geometries++;
	}
	for(MeshNode *child : node->children) set_index(child, num_nodes, num_geometries);
}

bool Mesh::optimizeOrder() {
	for(MeshNode *node : nodes) node->index = ~0u;
	for(MeshGeometry *g : geometries) g->index = ~0u;
	uint32_t num_nodes = 0, num_geometries = 0;
	for(uint32_t i = 0; i < nodes.size(); i++) {
		if(nodes[i]->parent == nullptr) set_index(nodes[i], num_nodes, num_geometries);
	}
	if(num_nodes != nodes.size()) {
		Log::printf(Log::Error, "Mesh::optimizeOrder(): invalid nodes hierarchy\n");
		return false;
	}
	for(MeshGeometry *g : geometries) {
		if(g->index == ~0u) g->index = num_geometries++;
	}
	quickSort(nodes.get(), nodes.size(), [](const MeshNode *a, const MeshNode *b) { return a->index < b->index; });
	quickSort(geometries.get(), geometries.size(), [](const MeshGeometry *a, const MeshGeometry *b) { return a->index < b->index; });
	return true;
}

} // namespace Velk
