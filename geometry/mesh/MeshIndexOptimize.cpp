// Primitive reordering for vertex-cache reuse with outward-first patch order, and merging of equal materials.
#include "geometry/mesh/MeshGeometry.h"

#include "core/Log.h"
#include "core/Simd.h"
#include "core/Sort.h"
#include "geometry/mesh/MeshMaterial.h"

namespace Velk {

namespace {

// One patch of phase 1: the range output[begin, end) emitted between two restarts, and its sort
// key from phase 2. The key is the dot product of (centre − centroid) with the mean unit normal,
// negated when reverse is set.
struct Patch {
	float key;
	uint32_t begin;
	uint32_t end;
};

// sets with one entry per primitive move with their primitives instead of being renumbered
bool per_primitive(MeshIndices::Type type) { return type == MeshIndices::Material || type == MeshIndices::Group; }

// Gives the indices per primitive for a set. Types whose table entry is 0 count one entry per
// primitive, so Quadrilateral gives 4 and Group gives 1.
uint32_t set_stride(const MeshIndices *set) {
	uint32_t ret = indices_primitive_sizes[set->getType()];
	return (ret == 0) ? 1 : ret;
}

// new vertex numbers in order of first use; vertices no primitive uses follow behind the used ones
void renumber(const Array<uint32_t> &old, const Array<uint32_t> &order, uint32_t stride, Array<uint32_t> &table) {
	// The table covers every old value from 0 to the largest, so any old value can be looked up.
	// An empty input gives an empty table.
	uint32_t max_index = 0;
	for(uint32_t v : old) if(v > max_index) max_index = v;
	table.resize(old.size() != 0 ? max_index + 1 : 0, ~0u);
	uint32_t next = 0;
	for(uint32_t p : order) {
		for(uint32_t j = 0; j < stride; j++) {
			uint32_t &v = table[old[p * stride + j]];
			// A vertex is numbered when it is first met, walking the primitives in their new
			// order. Example: order {1,0}, stride 3, old {0,1,2, 2,3,0}. Primitive 1 gives 2→0,
			// 3→1, 0→2, then primitive 0 gives 1→3, so the table is {2,3,0,1}.
			if(v == ~0u) v = next++;
		}
	}
	// Unused slots take the remaining numbers in ascending old order, so the table stays a
	// permutation of 0..size−1.
	for(uint32_t &v : table) if(v == ~0u) v = next++;
}

// the values of a set that no attribute uses become their ranks among its distinct values: numbering by first use
// gives the same set, and the table no longer takes its size from an index near 2^32
void compact(Array<uint32_t> &values) {
	// Sorts a copy. After the dedup loop, its first `distinct` entries are strictly ascending.
	ArrayStack<uint32_t, 1024> sorted(values);
	if(sorted.size() >= 2) quickSort(sorted.data(), sorted.size(), [](uint32_t a, uint32_t b) { return a < b; });
	uint32_t distinct = 0;
	for(uint32_t i = 0; i < sorted.size(); i++) {
		if(distinct == 0 || sorted[distinct - 1] != sorted[i]) sorted[distinct++] = sorted[i];
	}
	for(uint32_t &v : values) {
		// Binary search for the last distinct value not above v. Since v is among them, low ends
		// at v's rank. Example: {7,3,7,9} gives distinct {3,7,9} and becomes {1,0,1,2}.
		uint32_t low = 0, high = distinct;
		while(high - low > 1) {
			uint32_t middle = low + (high - low) / 2;
			if(sorted[middle] <= v) low = middle;
			else high = middle;
		}
		v = low;
	}
}

} // namespace

// An index of ~0u picks the positions' own set, and a position of ~0u picks the first Position
// attribute. Every false return comes before any set or attribute is written.
bool MeshGeometry::optimizeIndices(uint32_t cache, bool reverse, uint32_t index, uint32_t position) {
	if(position == ~0u) position = findAttribute(MeshAttribute::Position, 0);
	if(position >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): can't find position attribute\n");
		return false;
	}
	MeshAttribute *positions = attributes[position];
	// Phase 2 reads the positions directly as Vector3<float>.
	if(positions->getFormat() != FormatRGBf32) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): unsupported position attribute format %s\n", getFormatName(positions->getFormat()));
		return false;
	}
	MeshIndices *chosen = (index == ~0u) ? positions->getIndices() : (index < indices.size() ? indices[index] : nullptr);
	const MeshIndices *position_set = positions->getIndices();
	if(chosen == nullptr || position_set == nullptr) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): indices is null\n");
		return false;
	}
	if(chosen->getType() != MeshIndices::Triangle && chosen->getType() != MeshIndices::Quadrilateral) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): unsupported indices type %s\n", chosen->getTypeName());
		return false;
	}
	// The first attribute on the chosen set gives V. V bounds the chosen set's values and sizes
	// every per-vertex array below.
	const MeshAttribute *first = nullptr;
	for(const MeshAttribute *attribute : attributes) {
		if(attribute->getIndices() == chosen) {
			first = attribute;
			break;
		}
	}
	if(first == nullptr) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): attribute is null\n");
		return false;
	}
	const uint32_t P = position_set->getPrimitiveSize();
	const uint32_t N = chosen->getSize();
	const uint32_t V = first->getSize();
	const uint32_t num_primitives = (P != 0) ? N / P : 0;

	// every set and attribute must fit the primitives before anything is changed, so that no read leaves its data
	bool valid = (P == 3 || P == 4) && num_primitives * P == N;
	for(uint32_t i = 0; valid && i < indices.size(); i++) {
		const MeshIndices *set = indices[i];
		MeshIndices::Type type = set->getType();
		if(per_primitive(type)) valid = set->empty() || set->getSize() == num_primitives;
		else if(type != MeshIndices::Joint) valid = set->getSize() == num_primitives * set_stride(set);
		uint64_t limit = set->empty() ? 0 : (uint64_t)set->getMaxIndex() + 1;
		for(const MeshAttribute *attribute : attributes) {
			if(attribute->getIndices() == set && attribute->getSize() < limit) valid = false;
		}
	}
	for(const MeshAttribute *attribute : attributes) {
		// Attributes without an index set hold one element per corner.
		if(attribute->getIndices() == nullptr && attribute->getSize() != N) valid = false;
	}
	if(valid) for(uint32_t i = 0; i < N; i++) if(chosen->get(i) >= V) valid = false;
	if(!valid) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): invalid topology\n");
		return false;
	}

	// phase 1: fan around vertices while their neighbours are still in the simulated cache
	ArrayStack<uint32_t, 1024> offsets(V + 1, 0u), lists(N);
	for(uint32_t i = 0; i < N; i++) offsets[chosen->get(i) + 1]++;
	for(uint32_t v = 0; v < V; v++) offsets[v + 1] += offsets[v];
	// fill is the write cursor for each vertex. live counts the primitives not yet emitted that
	// use the vertex.
	ArrayStack<uint32_t, 1024> fill(offsets), live(V);
	for(uint32_t i = 0; i < N; i++) lists[fill[chosen->get(i)]++] = i / P;
	for(uint32_t v = 0; v < V; v++) live[v] = offsets[v + 1] - offsets[v];
	// Simulated FIFO cache: a vertex counts as cached while s − stamps[v] < size. s starts at
	// 2*size so that the zero stamps begin as misses. m counts misses and t counts primitives in
	// the current patch.
	ArrayStack<int64_t, 1024> stamps(V, 0);
	ArrayStack<unsigned char, 1024> emitted(num_primitives, 0), candidate(V, 0);
	ArrayStack<uint32_t, 1024> output, candidates;
	ArrayStack<Patch, 1024> patches;
	const int64_t size = cache;
	int64_t s = 2 * size;
	// f is the vertex being fanned, and ~0u ends the walk. cursor only moves forward, because live
	// counts never grow.
	uint32_t f = (V != 0) ? 0 : ~0u, cursor = 0, t = 0, m = 0;
	while(f != ~0u) {
		if(t == 0) patches.append(Patch { 0.0f, output.size(), output.size() });
		for(uint32_t e = offsets[f]; e < offsets[f + 1]; e++) {
			uint32_t p = lists[e];
			if(emitted[p]) continue;
			for(uint32_t j = 0; j < P; j++) {
				uint32_t v = chosen->get(p * P + j);
				// On a miss, the vertex takes the current clock and the clock advances. A hit
				// leaves the stamp alone, as a FIFO cache would.
				if(size <= s - stamps[v]) stamps[v] = s++, m++;
				if(!candidate[v]) candidate[v] = 1, candidates.append(v);
				live[v]--;
			}
			output.append(p);
			emitted[p] = 1;
			t++;
		}
		uint32_t next = ~0u;
		bool close = candidates.size() == 0;
		if(!close) {
			int64_t best = 0;
			// Picks the oldest candidate that still has live primitives and stays cached after
			// them (live + age < size). Example: with size 16 and age 10, a live count of 5 passes
			// and 6 fails.
			for(uint32_t v : candidates) {
				int64_t age = s - stamps[v];
				if(live[v] != 0 && age > 0 && live[v] + age < size && age > best) best = age, next = v;
			}
			// The patch also closes once its primitive count exceeds misses + P + size. Example:
			// size 16, P 3 and 10 misses close it once t reaches 30.
			close = next == ~0u || (int64_t)m + P + size < t;
		}
		if(!close) {
			f = next;
			continue;
		}
		patches[patches.size() - 1].end = output.size();
		while(cursor < V && live[cursor] == 0) cursor++;
		// Restarts at the lowest vertex still in use, with fresh counters. The cache stamps carry
		// over. When cursor reaches V, no candidate has live primitives, so next is ~0u and the
		// walk ends.
		if(cursor < V) {
			for(uint32_t v : candidates) candidate[v] = 0;
			candidates.clear();
			t = m = 0;
			f = cursor;
		} else {
			f = next;
		}
	}
	if(output.size() < num_primitives) {
		Log::printf(Log::Error, "MeshGeometry::optimizeIndices(): invalid topology\n");
		return false;
	}

	// phase 2: patches facing away from the centre come first
	BoundBox<float> box = positions->getBoundBox();
	Vector3<float> centre = (box.min + box.max) * 0.5f;
	const Vector3<float> *points = reinterpret_cast<const Vector3<float>*>(positions->getData());
	for(Patch &patch : patches) {
		Vector3<float> centroid(0.0f), normal(0.0f);
		for(uint32_t k = patch.begin; k < patch.end; k++) {
			uint32_t p = output[k], a, b, c;
			// Reads the corners from the position set. Its primitive count equals the chosen
			// set's, as checked above.
			position_set->get(p * P, a, b, c);
			if(P == 4) centroid += (points[a] + points[b] + points[c] + points[position_set->get(p * P + 3)]) * 0.25f;
			else centroid += (points[a] + points[b] + points[c]) * 0.33333334f;
			// The normal comes from the first three corners. A zero-length normal adds nothing, so
			// degenerate primitives do not skew the mean.
			Vector3<float> n = cross(points[b] - points[a], points[c] - points[a]);
			float l = dot(n, n);
			if(l > 0.0f) normal += n * rsqrt(l);
		}
		if(patch.end > patch.begin) {
			centroid = centroid / (float)(patch.end - patch.begin);
			normal = normal / (float)(patch.end - patch.begin);
		}
		// The key is negative when the mean normal points away from the centre, so the ascending
		// sort puts outward patches first. Example: a centroid at (1,0,0) with normal (1,0,0)
		// about the origin gives −1.
		patch.key = dot(centre - centroid, normal);
		if(reverse) patch.key = -patch.key;
	}
	if(patches.size() >= 2) quickSort(patches.data(), patches.size(), [](const Patch &a, const Patch &b) { return a.key < b.key; });
	ArrayStack<uint32_t, 1024> order;
	for(const Patch &patch : patches) for(uint32_t k = patch.begin; k < patch.end; k++) order.append(output[k]);

	// phase 3: every set and attribute follows the new order
	ArrayStack<uint32_t, 1024> old, table, position_table;
	auto read = [&old](const MeshIndices *set) {
		old.resize(set->getSize());
		for(uint32_t i = 0; i < old.size(); i++) old[i] = set->get(i);
	};
	read(position_set);
	// The positions' renumbering is taken before the loop rewrites the position set, because Joint
	// sets need it afterwards.
	renumber(old, order, P, position_table);
	for(MeshIndices *set : indices) {
		if(set->empty()) continue;
		read(set);
		MeshIndices::Type type = set->getType();
		if(per_primitive(type)) {
			// New slot k takes the entry of old primitive order[k].
			for(uint32_t k = 0; k < num_primitives; k++) set->set(k, old[order[k]]);
			continue;
		}
		// joint vertex lists keep their vertices through the positions' new numbers
		if(type == MeshIndices::Joint) {
			// Joint values beyond the position table are left unchanged.
			for(uint32_t i = 0; i < old.size(); i++) if(old[i] < position_table.size()) set->set(i, position_table[old[i]]);
			continue;
		}
		uint32_t stride = set_stride(set);
		// Ranks replace the raw values only when no attribute reads them.
		if(getNumAttributes(set) == 0) compact(old);
		renumber(old, order, stride, table);
		for(uint32_t k = 0; k < num_primitives; k++) {
			for(uint32_t j = 0; j < stride; j++) set->set(k * stride + j, table[old[order[k] * stride + j]]);
		}
		for(MeshAttribute *attribute : attributes) {
			if(attribute->getIndices() != set) continue;
			// Each attribute's data is read and set again through the table, which holds the new
			// number of each old vertex.
			ArrayStack<unsigned char, 1024> copy((uint32_t)((size_t)table.size() * attribute->getStride()));
			attribute->getData(copy.data(), table.size());
			attribute->setData(copy.data(), table);
		}
	}
	// New corner k*P+j points at old corner order[k]*P+j. The per-corner attributes are gathered
	// through it.
	MeshIndices corners(chosen->getType(), FormatRu32, N);
	for(uint32_t k = 0; k < num_primitives; k++) {
		for(uint32_t j = 0; j < P; j++) corners.set(k * P + j, order[k] * P + j);
	}
	for(MeshAttribute *attribute : attributes) {
		if(attribute->getIndices() != nullptr) continue;
		ArrayStack<unsigned char, 1024> copy((uint32_t)((size_t)N * attribute->getStride()));
		attribute->getData(copy.data(), &corners);
		attribute->setData(copy.data(), N);
	}
	return true;
}

// Sorts materials by compare, then drops each one equal to one of the last seven kept. table maps
// each old getIndex below num to its new index, and Material sets are rewritten through it.
void MeshGeometry::optimizeMaterials() {
	const uint32_t num = materials.size();
	if(num == 0) return;
	if(num >= 2) quickSort(materials.data(), num, [](const MeshMaterial *a, const MeshMaterial *b) { return a->compare(b) < 0; });
	ArrayStack<uint32_t, 1024> table(num, ~0u);
	uint32_t kept = 0;
	for(uint32_t i = 0; i < num; i++) {
		MeshMaterial *material = materials[i];
		uint32_t old = material->getIndex();
		uint32_t equal = ~0u;
		// Only up to seven most recently kept materials are compared.
		for(uint32_t k = 1; k <= 7 && k <= kept && equal == ~0u; k++) {
			if(materials[kept - k]->compare(material) == 0) equal = kept - k;
		}
		if(equal != ~0u) {
			if(old < num) table[old] = equal;
			material->geometry = nullptr;
			delete material;
			continue;
		}
		if(old < num) table[old] = kept;
		materials[kept] = material;
		material->setIndex(kept++);
	}
	materials.resize(kept);
	for(MeshIndices *set : indices) {
		if(set->getType() != MeshIndices::Material || set->empty()) continue;
		for(uint32_t i = 0; i < set->getSize(); i++) {
			uint32_t e = set->get(i);
			// Values at or above the old material count are left unchanged.
			if(e < num) set->set(i, table[e]);
		}
	}
}

} // namespace Velk
