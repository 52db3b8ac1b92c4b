// Whole-mesh versions of the geometry algorithms: each runs over the geometries it applies to, in list order.
#include "geometry/mesh/Mesh.h"
#include "geometry/mesh/MeshAnimation.h"
#include "geometry/mesh/MeshGeometry.h"

namespace Velk {

namespace {

// Quadrilateral geometries pass as well as triangle ones, so the triangle-based algorithms below
// also run on quads.
bool is_triangle(const MeshGeometry *geometry) {
	return geometry->hasIndices(MeshIndices::Triangle) || geometry->hasIndices(MeshIndices::Quadrilateral);
}

// A geometry counts as indexed once it holds any indices, whatever their type.
bool is_indexed(const MeshGeometry *geometry) { return geometry->getNumIndices() != 0; }

bool is_any(const MeshGeometry *) { return true; }

// Runs the call on every geometry that passes the filter; every geometry is visited even after a failure.
template <class Filter, class Call> bool for_geometries(const Mesh &mesh, Filter filter, Call call) {
	bool ret = true;
	for(uint32_t i = 0; i < mesh.getNumGeometries(); i++) {
		MeshGeometry *geometry = mesh.getGeometry(i);
		// The call is evaluated before ret so that && cannot short-circuit it. With ret first, the
		// first failure would skip the call on every later geometry. The result is true only if
		// each filtered call succeeded, and it is also true when no geometry passes the filter.
		if(filter(geometry)) ret = call(geometry) && ret;
	}
	return ret;
}

} // namespace

bool Mesh::createBounds(bool force, Async *) {
	return for_geometries(*this, is_any, [force](MeshGeometry *g) { return g->createBounds(force, ~0u); });
}

bool Mesh::createBasis(float angle, bool force, Async *) {
	// A geometry reports failure by returning ~0u, so success means any other result.
	// createNormals and createTangents use the same test.
	return for_geometries(*this, is_triangle, [angle, force](MeshGeometry *g) { return g->createBasis(angle, force, ~0u, ~0u, ~0u, false) != ~0u; });
}

bool Mesh::createBasis(bool force, Async *async) { return createBasis(-1.0f, force, async); }

bool Mesh::createNormals(float angle, bool force, Async *) {
	return for_geometries(*this, is_triangle, [angle, force](MeshGeometry *g) { return g->createNormals(angle, force, ~0u, false) != ~0u; });
}

bool Mesh::createNormals(bool force, Async *async) { return createNormals(-1.0f, force, async); }

bool Mesh::createTangents(bool force, Async *) {
	return for_geometries(*this, is_triangle, [force](MeshGeometry *g) { return g->createTangents(force, ~0u, ~0u, ~0u, false) != ~0u; });
}

bool Mesh::optimizeIndices(uint32_t cache, bool reverse, Async *) {
	return for_geometries(*this, is_triangle, [cache, reverse](MeshGeometry *g) { return g->optimizeIndices(cache, reverse, ~0u, ~0u); });
}

bool Mesh::optimizeAttributes(Async *) {
	return for_geometries(*this, is_indexed, [](MeshGeometry *g) { return g->optimizeAttributes(~0u); });
}

// Unlike the bool algorithms, this visits every geometry with no filter and reports nothing back.
void Mesh::optimizeMaterials() {
	for(MeshGeometry *geometry : geometries) geometry->optimizeMaterials();
}

bool Mesh::packAttributes(bool remove) {
	return for_geometries(*this, is_indexed, [remove](MeshGeometry *g) { return g->packAttributes(remove); });
}

bool Mesh::unpackAttributes(bool remove) {
	return for_geometries(*this, is_indexed, [remove](MeshGeometry *g) { return g->unpackAttributes(remove); });
}

// Each animation drops the last key of any two-key track whose keys match within tolerance.
void Mesh::optimizeAnimations(float tolerance) {
	for(MeshAnimation *animation : animations) animation->optimizeTransforms(tolerance);
}

} // namespace Velk
