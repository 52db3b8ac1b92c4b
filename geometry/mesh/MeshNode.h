// Node of a mesh's scene hierarchy: places geometries and attachments with double-precision transforms.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"

namespace Velk {

class Mesh;
class MeshAttachment;
class MeshGeometry;

// Holds its links by raw pointer; copies are made only through the copy constructor and clone(),
// as assignment is deleted.
class MeshNode {
public:
	explicit MeshNode(const char *name = nullptr);
	MeshNode(Mesh *mesh, const char *name = nullptr);
	MeshNode(MeshNode *parent, const char *name = nullptr);
	MeshNode(Mesh *mesh, MeshNode *parent, const char *name = nullptr);
	MeshNode(const MeshNode &node);
	~MeshNode();

	MeshNode &operator=(const MeshNode &) = delete;

	void clear();
	MeshNode *clone(Mesh *mesh) const;

	void setName(const char *name);
	const String &getName() const { return name; }
	// No check is made; the index is ~0u until set and again after clear().
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	// check is passed on to Mesh::addNode.
	void setMesh(Mesh *mesh, bool check = false);
	Mesh *getMesh() const { return mesh; }

	// hierarchy; children are references, the mesh owns every node
	uint32_t setParent(MeshNode *parent, bool check = false);
	MeshNode *getParent() const { return parent; }
	uint32_t addChild(MeshNode *child, bool check = false);
	bool removeChild(MeshNode *child);
	void reserveChildren(uint32_t num) { children.reserve(num); }
	// Deletes every child, even though children are otherwise held as references.
	void releaseChildren();
	uint32_t getNumChildren() const { return children.size(); }
	MeshNode *getChild(uint32_t i) const { return children[i]; }

	// geometries, references only
	uint32_t addGeometry(MeshGeometry *geometry, bool check = false);
	bool replaceGeometry(MeshGeometry *old_geometry, MeshGeometry *new_geometry);
	bool removeGeometry(MeshGeometry *geometry);
	// Drops the references only; the geometries are not deleted.
	void clearGeometries() { geometries.clear(); }
	void reserveGeometries(uint32_t num) { geometries.reserve(num); }
	uint32_t getNumGeometries() const { return geometries.size(); }
	MeshGeometry *getGeometry(uint32_t i) const { return geometries[i]; }

	// attachments, owned
	uint32_t addAttachment(MeshAttachment *attachment, bool check = false);
	bool removeAttachment(MeshAttachment *attachment);
	bool replaceAttachment(MeshAttachment *old_attachment, MeshAttachment *new_attachment);
	uint32_t findAttachment(const char *name) const;
	// Deletes every attachment, since the node owns them.
	void clearAttachments();
	void reserveAttachments(uint32_t num) { attachments.reserve(num); }
	uint32_t getNumAttachments() const { return attachments.size(); }
	MeshAttachment *getAttachment(uint32_t i) const { return attachments[i]; }

	// transforms
	void setLocalTransform(const Matrix4x3<double> &t) { local = t; }
	const Matrix4x3<double> &getLocalTransform() const { return local; }
	void setGlobalTransform(const Matrix4x3<double> &t) { global = t; }
	const Matrix4x3<double> &getGlobalTransform() const { return global; }
	void setPivotTransform(const Matrix4x3<double> &t) { pivot = t; }
	const Matrix4x3<double> &getPivotTransform() const { return pivot; }
	// morph is zero after clear() and is untouched by flipAxes() and setTransform().
	void setMorphTransform(const Vector4<float> &m) { morph = m; }
	const Vector4<float> &getMorphTransform() const { return morph; }

	void createLocalTransforms(const Matrix4x3<double> &parent_inverse);
	void createGlobalTransforms(const Matrix4x3<double> &parent_global);
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);
	void setTransform(const Vector3<double> &scale);

	uint64_t getMemory() const;

private:
	// Lets Mesh read and write the private fields.
	friend class Mesh;

	String name;
	Mesh *mesh = nullptr;
	uint32_t index = ~0u;
	// Non-owning back-link kept in step with the parent's children list by addChild and
	// removeChild.
	MeshNode *parent = nullptr;
	Array<MeshNode*> children;
	Array<MeshGeometry*> geometries;
	// Owned: each attachment's node field points back here.
	Array<MeshAttachment*> attachments;
	// Relative to the parent: global = parent global * local.
	Matrix4x3<double> local;
	Matrix4x3<double> global;
	// Copied, flipped and scaled like local and global, but not touched by createLocalTransforms
	// or createGlobalTransforms.
	Matrix4x3<double> pivot;
	Vector4<float> morph;
};

} // namespace Velk
