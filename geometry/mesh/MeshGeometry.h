// Drawable piece of a mesh: owns index sets, attributes, joints and materials, with bounds and transforms.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "geometry/mesh/MeshAttribute.h"
#include "geometry/mesh/MeshIndices.h"
#include "image/Format.h"

namespace Velk {

class Mesh;
class MeshJoint;
class MeshMaterial;
class MeshNode;

// Keeps pointers to index sets, attributes, joints and materials in four arrays, plus bounds and
// two transforms. Lookups by type return ~0u when nothing matches.
class MeshGeometry {
public:
	explicit MeshGeometry(const char *name = nullptr);
	MeshGeometry(Mesh *mesh, const char *name = nullptr);
	explicit MeshGeometry(const MeshGeometry *geometry);
	MeshGeometry(const MeshGeometry &geometry);
	~MeshGeometry();

	MeshGeometry &operator=(const MeshGeometry &) = delete;

	void clear();
	void clearIndices();
	void clearAttributes();
	void clearJoints();
	void clearMaterials();

	void setName(const char *name);
	const String &getName() const { return name; }
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	void setMesh(Mesh *mesh, bool check = false);
	Mesh *getMesh() const { return mesh; }

	// index sets
	void reserveIndices(uint32_t num) { indices.reserve(num); }
	uint32_t addIndices(MeshIndices *indices, bool check = false);
	bool removeIndices(MeshIndices *indices);
	bool replaceIndices(MeshIndices *old_indices, MeshIndices *new_indices);
	uint32_t findIndices(MeshIndices::Type type) const;
	bool hasIndices(const MeshIndices *indices) const;
	// findIndices returns ~0u when no index set has the type, so this is true only when one
	// exists.
	bool hasIndices(MeshIndices::Type type) const { return findIndices(type) != ~0u; }
	bool hasSolidIndices() const;
	uint32_t getNumIndices() const { return indices.size(); }
	uint32_t getNumIndices(MeshIndices::Type type) const;
	MeshIndices *getIndices(uint32_t i) const { return indices[i]; }
	MeshIndices *getIndices(MeshIndices::Type type);
	const MeshIndices *getIndices(MeshIndices::Type type) const;

	// attributes
	void reserveAttributes(uint32_t num) { attributes.reserve(num); }
	uint32_t addAttribute(MeshAttribute *attribute, MeshIndices *indices = nullptr, bool check = false);
	bool removeAttribute(MeshAttribute *attribute);
	bool replaceAttribute(MeshAttribute *old_attribute, MeshAttribute *new_attribute);
	bool replaceAttributeIndices(const MeshIndices *old_indices, MeshIndices *new_indices);
	uint32_t findAttribute(MeshAttribute::Type type, Format format, uint32_t index = 0) const;
	uint32_t findAttribute(MeshAttribute::Type type, uint32_t index = 0) const;
	// findAttribute gives ~0u when no attribute matches type, format and index, so both
	// hasAttribute forms are true only on a match.
	bool hasAttribute(MeshAttribute::Type type, Format format, uint32_t index = 0) const { return findAttribute(type, format, index) != ~0u; }
	bool hasAttribute(MeshAttribute::Type type, uint32_t index = 0) const { return findAttribute(type, index) != ~0u; }
	bool hasAttribute(const MeshAttribute *attribute) const;
	uint32_t getNumAttributes() const { return attributes.size(); }
	uint32_t getNumAttributes(MeshAttribute::Type type) const;
	uint32_t getNumAttributes(const MeshIndices *indices) const;
	MeshAttribute *getAttribute(uint32_t i) const { return attributes[i]; }
	MeshAttribute *getAttribute(MeshAttribute::Type type, uint32_t index = 0);
	const MeshAttribute *getAttribute(MeshAttribute::Type type, uint32_t index = 0) const;

	// joints
	void reserveJoints(uint32_t num) { joints.reserve(num); }
	uint32_t addJoint(MeshJoint *joint, MeshNode *node = nullptr, MeshIndices *indices = nullptr, bool check = false);
	bool removeJoint(MeshJoint *joint);
	bool replaceJoint(MeshJoint *old_joint, MeshJoint *new_joint);
	uint32_t findJoint(const MeshNode *node) const;
	uint32_t findJoint(const char *name) const;
	uint32_t getNumJoints() const { return joints.size(); }
	MeshJoint *getJoint(uint32_t i) const { return joints[i]; }

	// materials
	void reserveMaterials(uint32_t num) { materials.reserve(num); }
	uint32_t addMaterial(MeshMaterial *material, MeshIndices *indices = nullptr, bool check = false);
	bool removeMaterial(MeshMaterial *material);
	bool replaceMaterial(MeshMaterial *old_material, MeshMaterial *new_material);
	uint32_t findMaterial(const MeshMaterial *material) const;
	uint32_t findMaterial(const char *name) const;
	uint32_t getNumMaterials() const { return materials.size(); }
	MeshMaterial *getMaterial(uint32_t i) const { return materials[i]; }

	// bounds and transforms
	void setBoundBox(const BoundBox<float> &box) { bound_box = box; }
	const BoundBox<float> &getBoundBox() const { return bound_box; }
	void setBoundSphere(const BoundSphere<float> &sphere) { bound_sphere = sphere; }
	const BoundSphere<float> &getBoundSphere() const { return bound_sphere; }
	void setJointITransform(const Matrix4x3<float> &t) { joint_itransform = t; }
	const Matrix4x3<float> &getJointITransform() const { return joint_itransform; }
	bool setTransform(const Matrix4x3<float> &transform, bool apply = false);
	bool setTransform(const Vector3<float> &scale);
	const Matrix4x3<float> &getTransform() const { return transform; }
	bool createBounds(bool force = false, uint32_t position = ~0u);

	// edits
	void flipWinding();
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);
	// Gathers candidates in the order Position, TexCoord, Color, skipping attributes already
	// packed and the position with index 0, then packs neighbouring pairs. Colour attributes made
	// in that pass are paired once more into four-colour attributes. For example, positions with
	// indices 0, 1 and 2 give one RGBAu32 position holding 1 and 2 as RGBf21 halves, while 0 stays
	// as it was. Returns false at the first failure, and pairs packed before it stay added.
	bool packAttributes(bool remove = true);
	// Skips Basis and unpacked attributes. An RGBAu32 colour is split first into two RGu32 colours
	// with indices i and i + 2, which are split again with step 1. So colour 0 ends as RGBAu8n
	// colours 0, 1, 2 and 3. Other packed attributes split once: positions into RGBf21, texcoords
	// into RGf32, the rest into RGBAu8n.
	bool unpackAttributes(bool remove = true);

	// derived data and optimisation
	uint32_t createNormals(bool force = false, uint32_t position = ~0u, bool keep = false);
	uint32_t createNormals(float angle, bool force = false, uint32_t position = ~0u, bool keep = false);
	uint32_t createTangents(bool force = false, uint32_t position = ~0u, uint32_t normal = ~0u, uint32_t texcoord = ~0u, bool keep = false);
	uint32_t createBasis(float angle, bool force = false, uint32_t position = ~0u, uint32_t normal = ~0u, uint32_t tangent = ~0u, bool keep = false);
	uint32_t createBasis(bool force = false, uint32_t position = ~0u, uint32_t normal = ~0u, uint32_t tangent = ~0u, bool keep = false);
	bool optimizeAttributes(uint32_t material = ~0u);
	bool optimizeIndices(uint32_t cache, bool reverse = false, uint32_t indices = ~0u, uint32_t position = ~0u);
	void optimizeMaterials();

	// queries
	int32_t compare(const MeshGeometry *geometry, const Matrix4x3<float> &transform, float threshold, bool full) const;
	bool isOptimized() const;
	bool validate() const;
	uint64_t getMemory() const;

private:
	friend class Mesh;

	// Walks the list two at a time. When neighbours differ in type, index set or size, it moves on
	// by one so the second can pair with the next. The new attribute takes the first's type, size,
	// name and index and is added under the first's index set. With four set, the formats are
	// RGBAu32 with RGu32 halves. Otherwise: position RGBAu32/RGBf21, texcoord RGBAf32/RGf32,
	// anything else RGu32/RGBAu8n. On failure it logs, deletes the new attribute and returns
	// false.
	bool pack_pairs(const Array<MeshAttribute*> &candidates, bool remove, bool four, Array<MeshAttribute*> *packed);
	// Makes two attributes of the given format with the source's type, size and name, and indices
	// i and i + step. Both are added under the source's index set and appended to unpacked when it
	// is given. If the split fails, both are deleted and false is returned. The source is deleted
	// only on success with remove set.
	bool unpack_attribute(MeshAttribute *source, Format format, uint32_t step, bool remove, Array<MeshAttribute*> *unpacked);

	String name;
	Mesh *mesh = nullptr;
	uint32_t index = ~0u;
	Array<MeshIndices*> indices;
	Array<MeshAttribute*> attributes;
	Array<MeshJoint*> joints;
	Array<MeshMaterial*> materials;
	BoundBox<float> bound_box;
	BoundSphere<float> bound_sphere;
	Matrix4x3<float> transform;
	Matrix4x3<float> joint_itransform;
};

} // namespace Velk
