// Root of a boundary-representation model: owns the nodes and geometries and records the model's basis.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"
#include "geometry/mesh/Mesh.h"

namespace Velk {

class Async;
class Stream;
class BrepNode;
class BrepGeometry;

// Owns nodes and geometries in two flat lists. Each owned object records its brep and its index in
// the list, and the add and remove methods keep those fields matching the list. Instances cannot
// be assigned; copies go through the pointer constructor. The basis is stored as three axes.
class Brep {
public:
	// Axis and Basis share Unknown (0); the values are those of the mesh model.
	using Axis = uint32_t;
	using Basis = uint32_t;
	// Axis values: the three positive axes, then the three negative ones.
	enum : uint32_t {
		Unknown = 0,
		PX,
		PY,
		PZ,
		NX,
		NY,
		NZ,
		NumAxes,
	};
	// Bases start at 1, so Unknown stays 0 for both enums.
	enum : uint32_t {
		XUpRight = 1,
		YUpRight,
		ZUpRight,
		XUpLeft,
		YUpLeft,
		ZUpLeft,
		ZUpMaya,
		NumBases,
	};
	using Flags = uint32_t;

	Brep();
	// Deep copy of another brep.
	explicit Brep(const Brep *brep);
	Brep(const Brep &brep);
	~Brep();

	// Assignment is deleted; copy through the constructors instead.
	Brep &operator=(const Brep &) = delete;

	void clear();
	void clearNodes();
	void clearGeometries();
	// Loaded when either list holds anything.
	bool isLoaded() const { return nodes.size() != 0 || geometries.size() != 0; }

	void setName(const char *name);
	const String &getName() const { return name; }

	// files and streams through the brep stream plug-ins
	bool info(const char *name, Flags flags = 0, Async *async = nullptr);
	bool info(Stream &stream, Flags flags = 0, Async *async = nullptr);
	bool load(const char *name, Flags flags = 0, Async *async = nullptr);
	bool load(Stream &stream, Flags flags = 0, Async *async = nullptr);
	bool save(const char *name, Flags flags = 0) const;
	bool save(Stream &stream, Flags flags = 0) const;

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

	// nodes, owned; the list holds the whole hierarchy
	uint32_t addNode(BrepNode *node, bool check = false);
	bool removeNode(BrepNode *node);
	void reserveNodes(uint32_t num) { nodes.reserve(num); }
	// Both lookups return ~0u when nothing matches.
	uint32_t findNode(const BrepNode *node) const;
	uint32_t findNode(const char *name) const;
	uint32_t getNumNodes() const { return nodes.size(); }
	BrepNode *getNode(uint32_t i) const { return nodes[i]; }
	const Array<BrepNode*> &getNodes() const { return nodes; }

	// geometries, owned
	uint32_t addGeometry(BrepGeometry *geometry, BrepNode *node = nullptr, bool check = false);
	bool removeGeometry(BrepGeometry *geometry);
	bool replaceGeometry(BrepGeometry *old_geometry, BrepGeometry *geometry);
	void reserveGeometries(uint32_t num) { geometries.reserve(num); }
	uint32_t findGeometry(const BrepGeometry *geometry) const;
	uint32_t findGeometry(const char *name) const;
	uint32_t getNumGeometries() const { return geometries.size(); }
	BrepGeometry *getGeometry(uint32_t i) const { return geometries[i]; }
	const Array<BrepGeometry*> &getGeometries() const { return geometries; }

	// bounds and transforms
	BoundBox<double> getBoundBox() const;
	BoundBox<double> getBoundBox(const BrepNode *node) const;
	BoundBox<double> getBoundBox(const BrepGeometry *geometry) const;
	// Builds bounds for every geometry; force is passed to each geometry.
	bool createBounds(bool force = false, Async *async = nullptr);
	void createLocalTransforms(const Matrix4x3<double> &transform = Matrix4x3<double>::identity);
	void createGlobalTransforms(const Matrix4x3<double> &transform = Matrix4x3<double>::identity);
	void setTransform(const Vector3<double> &scale);

	// merging and ordering
	void optimizeMaterials();
	void optimizeGeometries(double threshold, uint32_t count);
	bool optimizeOrder();

	uint64_t getMemory() const;

private:
	bool load_stream(Stream &stream, Flags flags, Async *async, bool load);
	void set_index(BrepNode *node, uint32_t &node_index, uint32_t &geometry_index);

	// Name of the model, empty when unset.
	String name;
	// The three axes start as Unknown until a basis is set.
	Axis front = Unknown;
	Axis right = Unknown;
	Axis up = Unknown;
	// Every node of the hierarchy, roots and children alike, in index order.
	Array<BrepNode*> nodes;
	Array<BrepGeometry*> geometries;
};

// Axis names indexed by Axis value, NumAxes entries.
extern const char *const brep_axes_names[Brep::NumAxes];
// the basis names and axis tables are the mesh model's (brep_basis_names, brep_axes_0, _1, _2)
static_assert((int)Brep::NumBases == (int)Mesh::NumBases && (int)Brep::ZUpMaya == (int)Mesh::BasisZUpMaya && (int)Brep::NZ == (int)Mesh::AxisNZ);

} // namespace Velk
