// Node of a brep model's scene hierarchy: places geometries and owns attachments with double-precision transforms.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"

namespace Velk {

class Brep;
class BrepAttachment;
class BrepGeometry;

// A hierarchy node that references its model, parent, children and geometries, owns its
// attachments, and holds local, global and pivot transforms.
class BrepNode {
public:
	explicit BrepNode(const char *name = nullptr);
	BrepNode(Brep *brep, const char *name = nullptr);
	BrepNode(BrepNode *parent, const char *name = nullptr);
	BrepNode(Brep *brep, BrepNode *parent, const char *name = nullptr);
	// The copy starts without a model or a parent; clone links it into a model.
	BrepNode(const BrepNode &node);
	~BrepNode();

	BrepNode &operator=(const BrepNode &) = delete;

	void clear();
	BrepNode *clone(Brep *brep) const;

	void setName(const char *name);
	const String &getName() const { return name; }
	// optimizeOrder renumbers the index; ~0u means unnumbered.
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	void setBrep(Brep *brep, bool check = false);
	Brep *getBrep() const { return brep; }

	// hierarchy; children are references, the model owns every node
	uint32_t setParent(BrepNode *parent, bool check = false);
	BrepNode *getParent() const { return parent; }
	uint32_t addChild(BrepNode *child, bool check = false);
	bool removeChild(BrepNode *child);
	void releaseChildren();
	void reserveChildren(uint32_t num) { children.reserve(num); }
	uint32_t getNumChildren() const { return children.size(); }
	// i must be below getNumChildren().
	BrepNode *getChild(uint32_t i) const { return children[i]; }

	// geometries, references only
	uint32_t addGeometry(BrepGeometry *geometry, bool check = false);
	bool replaceGeometry(BrepGeometry *old_geometry, BrepGeometry *geometry);
	bool removeGeometry(BrepGeometry *geometry);
	void clearGeometries() { geometries.clear(); }
	void reserveGeometries(uint32_t num) { geometries.reserve(num); }
	uint32_t getNumGeometries() const { return geometries.size(); }
	BrepGeometry *getGeometry(uint32_t i) const { return geometries[i]; }
	// Callers can edit the list directly, which bypasses the duplicate check that addGeometry
	// offers.
	Array<BrepGeometry*> &getGeometries() { return geometries; }
	const Array<BrepGeometry*> &getGeometries() const { return geometries; }

	// attachments, owned
	uint32_t addAttachment(BrepAttachment *attachment, bool check = false);
	bool removeAttachment(BrepAttachment *attachment);
	bool replaceAttachment(BrepAttachment *old_attachment, BrepAttachment *attachment);
	void clearAttachments();
	uint32_t findAttachment(const char *name) const;
	void reserveAttachments(uint32_t num) { attachments.reserve(num); }
	uint32_t getNumAttachments() const { return attachments.size(); }
	BrepAttachment *getAttachment(uint32_t i) const { return attachments[i]; }

	// transforms
	void setLocalTransform(const Matrix4x3<double> &t) { local_transform = t; }
	const Matrix4x3<double> &getLocalTransform() const { return local_transform; }
	void setGlobalTransform(const Matrix4x3<double> &t) { global_transform = t; }
	const Matrix4x3<double> &getGlobalTransform() const { return global_transform; }
	void setPivotTransform(const Matrix4x3<double> &t) { pivot_transform = t; }
	const Matrix4x3<double> &getPivotTransform() const { return pivot_transform; }
	void createGlobalTransforms(const Matrix4x3<double> &transform = Matrix4x3<double>::identity);
	void createLocalTransforms(const Matrix4x3<double> &transform = Matrix4x3<double>::identity);
	// scales the positions of the transforms, not their rotations or scales
	void setTransform(const Vector3<double> &scale);
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);

	uint64_t getMemory() const;

private:
	// Brep reads and rewrites these fields directly when it merges and orders geometries.
	friend class Brep;

	// Never null: the constructors and setName turn null into the empty string.
	String name;
	Brep *brep = nullptr;
	// Position in the model's node order; ~0u until numbered.
	uint32_t index = ~0u;
	// Null for a root; optimizeOrder starts its numbering from nodes where this is null.
	BrepNode *parent = nullptr;
	Array<BrepNode*> children;
	Array<BrepGeometry*> geometries;
	Array<BrepAttachment*> attachments;
	// Relative to the parent's global transform.
	Matrix4x3<double> local_transform;
	// Kept equal to the parent's global times local by createGlobalTransforms.
	Matrix4x3<double> global_transform;
	// Used after the global transform for the placed geometries only. On nodes with children,
	// optimizeGeometries folds merge offsets in here so that the children stay where they are.
	Matrix4x3<double> pivot_transform;
};

} // namespace Velk
