// Root of the mesh model: owns nodes, geometries and animations and records their coordinate basis.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "geometry/mesh/MeshAttribute.h"
#include "geometry/mesh/MeshIndices.h"

namespace Velk {

class Async;
class MeshAnimation;
class MeshGeometry;
class MeshNode;
class Stream;

// Holds the node, geometry and animation lists as raw pointer arrays, plus three axes describing
// the coordinate basis. Copy assignment is deleted, while both copy constructors remain. Node
// order matters outside this class. An animation indexes its keys and pose arrays by node
// position, and it only poses when its array length equals getNumNodes().
class Mesh {
public:
	// AxisUnknown is 0 and is the default of all three stored axes. Positive axes come before
	// negative ones. NumAxes (7) sizes mesh_axes_names, so each value up to AxisNZ indexes that
	// table directly.
	enum Axis : uint32_t {
		AxisUnknown = 0,
		AxisPX,
		AxisPY,
		AxisPZ,
		AxisNX,
		AxisNY,
		AxisNZ,
		NumAxes,
	};

	// NumBases (8) sizes brep_basis_names and the three brep_axes tables, so one Basis value
	// indexes all four tables in parallel.
	enum Basis : uint32_t {
		BasisUnknown = 0,
		BasisXUpRight,
		BasisYUpRight,
		BasisZUpRight,
		BasisXUpLeft,
		BasisYUpLeft,
		BasisZUpLeft,
		BasisZUpMaya,
		NumBases,
	};

	// handed to the stream plug-ins unchanged
	using Flags = uint32_t;

	Mesh();
	explicit Mesh(const Mesh *mesh);
	Mesh(const Mesh &mesh);
	~Mesh();

	Mesh &operator=(const Mesh &) = delete;

	void clear();
	void clearNodes();
	void clearGeometries();
	void clearAnimations();
	// Animations alone do not make a mesh count as loaded; at least one node or geometry is
	// needed.
	bool isLoaded() const { return nodes.size() != 0 || geometries.size() != 0; }

	void setName(const char *name);
	const String &getName() const { return name; }

	// files and streams
	bool info(const char *name, Flags flags = 0, Async *async = nullptr);
	bool info(Stream &stream, Flags flags = 0, Async *async = nullptr);
	bool load(const char *name, Flags flags = 0, Async *async = nullptr);
	bool load(Stream &stream, Flags flags = 0, Async *async = nullptr);
	bool save(const char *name, Flags flags = 0) const;
	bool save(Stream &stream, Flags flags = 0) const;

	// nodes
	void reserveNodes(uint32_t num) { nodes.reserve(num); }
	uint32_t addNode(MeshNode *node, bool check = false);
	bool removeNode(MeshNode *node);
	uint32_t findNode(const MeshNode *node) const;
	uint32_t findNode(const char *name) const;
	uint32_t getNumNodes() const { return nodes.size(); }
	MeshNode *getNode(uint32_t i) const { return nodes[i]; }

	// geometries
	void reserveGeometries(uint32_t num) { geometries.reserve(num); }
	uint32_t addGeometry(MeshGeometry *geometry, MeshNode *node = nullptr, bool check = false);
	bool removeGeometry(MeshGeometry *geometry);
	bool replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry);
	uint32_t findGeometry(const MeshGeometry *geometry) const;
	uint32_t findGeometry(const char *name) const;
	uint32_t getNumGeometries() const { return geometries.size(); }
	MeshGeometry *getGeometry(uint32_t i) const { return geometries[i]; }
	bool hasGeometryIndices(MeshIndices::Type type) const;
	bool hasGeometryAttribute(MeshAttribute::Type type) const;

	// animations
	void reserveAnimations(uint32_t num) { animations.reserve(num); }
	uint32_t addAnimation(MeshAnimation *animation, bool check = false);
	bool removeAnimation(MeshAnimation *animation);
	bool replaceAnimation(MeshAnimation *old_animation, MeshAnimation *new_animation);
	uint32_t findAnimation(const MeshAnimation *animation) const;
	uint32_t findAnimation(const char *name) const;
	uint32_t getNumAnimations() const { return animations.size(); }
	MeshAnimation *getAnimation(uint32_t i) const { return animations[i]; }

	// basis
	bool setBasis(Axis front, Axis right, Axis up);
	bool setBasis(Basis basis);
	Basis getBasis() const;
	Axis getFrontAxis() const { return front; }
	Axis getRightAxis() const { return right; }
	Axis getUpAxis() const { return up; }
	const char *getFrontAxisName() const;
	const char *getRightAxisName() const;
	const char *getUpAxisName() const;
	String getBasisName() const;

	// transforms and bounds
	void createLocalTransforms(const Matrix4x3<double> &transform = Matrix4x3<double>::identity);
	void createGlobalTransforms(const Matrix4x3<double> &transform = Matrix4x3<double>::identity);
	bool setTransform(const Vector3<double> &scale);
	BoundBox<double> getBoundBox() const;
	BoundBox<double> getBoundBox(const MeshNode *node) const;
	BoundBox<double> getBoundBox(const MeshGeometry *geometry) const;

	// whole-mesh algorithms over the geometries
	bool createBounds(bool force = false, Async *async = nullptr);
	bool createBasis(float angle, bool force = false, Async *async = nullptr);
	bool createBasis(bool force = false, Async *async = nullptr);
	bool createNormals(float angle, bool force = false, Async *async = nullptr);
	bool createNormals(bool force = false, Async *async = nullptr);
	bool createTangents(bool force = false, Async *async = nullptr);
	bool optimizeIndices(uint32_t cache, bool reverse = false, Async *async = nullptr);
	bool optimizeAttributes(Async *async = nullptr);
	void optimizeMaterials();
	bool packAttributes(bool remove = true);
	bool unpackAttributes(bool remove = true);
	void optimizeAnimations(float tolerance);
	void optimizeGeometries(float threshold, uint32_t window, float step, uint32_t axes, uint32_t iterations);
	bool optimizeWinding(bool flip = false);
	bool optimizeOrder();

	uint64_t getMemory() const;

private:
	void set_index(MeshNode *node, uint32_t &num_nodes, uint32_t &num_geometries);

	String name;
	// Front, right and up all start as AxisUnknown, and the axis getters return them exactly as
	// stored.
	Axis front = AxisUnknown;
	Axis right = AxisUnknown;
	Axis up = AxisUnknown;
	// Array position is the node index used elsewhere. MeshAnimation::setTime pairs getNode(i)
	// with its i-th keys, and create_transforms stores a node's pose at node->getIndex().
	Array<MeshNode*> nodes;
	Array<MeshGeometry*> geometries;
	// An animation joins this list through addAnimation and leaves through removeAnimation.
	// MeshAnimation::clear calls removeAnimation, so destroying an animation takes it off this
	// list.
	Array<MeshAnimation*> animations;
};

// Axis names and the named bases with their front, right and up axes; shared with the brep model.
extern const char *const mesh_axes_names[Mesh::NumAxes];
// Indexed by Basis value. brep_axes_0, _1 and _2 give, at the same index, the three axes of that
// basis as byte values.
extern const char *const brep_basis_names[Mesh::NumBases];
extern const uint8_t brep_axes_0[Mesh::NumBases];
extern const uint8_t brep_axes_1[Mesh::NumBases];
extern const uint8_t brep_axes_2[Mesh::NumBases];

} // namespace Velk
