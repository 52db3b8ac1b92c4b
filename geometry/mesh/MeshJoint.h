// Skinning joint of a geometry: an index set of vertices tied to a node through an inverse bind transform.
#pragma once

#include <cstdint>

#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"

namespace Velk {

class MeshGeometry;
class MeshIndices;
class MeshNode;

class MeshJoint {
public:
	explicit MeshJoint(const char *name = nullptr);
	MeshJoint(MeshGeometry *geometry, const char *name = nullptr);
	explicit MeshJoint(const MeshJoint *joint);
	MeshJoint(const MeshJoint &joint);
	~MeshJoint();

	MeshJoint &operator=(const MeshJoint &) = delete;

	void clear();

	void setName(const char *name);
	const String &getName() const { return name; }
	void setNode(MeshNode *n) { node = n; }
	MeshNode *getNode() const { return node; }
	void setIndices(MeshIndices *i) { indices = i; }
	MeshIndices *getIndices() const { return indices; }
	void setGeometry(MeshGeometry *geometry, bool check = false);
	MeshGeometry *getGeometry() const { return geometry; }

	void setBoundBox(const BoundBox<float> &box) { bound_box = box; }
	const BoundBox<float> &getBoundBox() const { return bound_box; }
	void setBoundSphere(const BoundSphere<float> &sphere) { bound_sphere = sphere; }
	const BoundSphere<float> &getBoundSphere() const { return bound_sphere; }
	void setITransform(const Matrix4x3<float> &t) { itransform = t; }
	const Matrix4x3<float> &getITransform() const { return itransform; }

	void flipAxes(uint32_t a, uint32_t b, uint32_t c);
	int32_t compare(const MeshJoint *joint, bool transform) const;
	uint64_t getMemory() const;

private:
	friend class MeshGeometry;

	String name;
	MeshNode *node = nullptr;
	MeshIndices *indices = nullptr;
	MeshGeometry *geometry = nullptr;
	BoundBox<float> bound_box;
	BoundSphere<float> bound_sphere;
	Matrix4x3<float> itransform;
};

// Mirrors a box along c (unless ~0u), then exchanges its coordinates a and b; a sphere likewise.
void mesh_flip_box(BoundBox<float> &box, uint32_t a, uint32_t b, uint32_t c);
void mesh_flip_sphere(BoundSphere<float> &sphere, uint32_t a, uint32_t b, uint32_t c);

} // namespace Velk
