// Named animation of a mesh: one keyframe transform per node and the pose sampled from them.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "geometry/mesh/MeshTransform.h"

namespace Velk {

class Mesh;
class MeshGeometry;
class MeshNode;

// Keys live in transforms, one MeshTransform per node position of the owning mesh. setTime samples
// them into local, global and morph arrays of the same length, which the getters and getBoundBox
// read afterwards. Mesh is a friend and can reach the private fields.
class MeshAnimation {
public:
	explicit MeshAnimation(const char *name = nullptr);
	MeshAnimation(Mesh *mesh, const char *name = nullptr);
	explicit MeshAnimation(const MeshAnimation *animation);
	MeshAnimation(const MeshAnimation &animation);
	~MeshAnimation();

	// Copy assignment is deleted; copies are made only through the constructors.
	MeshAnimation &operator=(const MeshAnimation &) = delete;

	void clear();

	void setName(const char *name);
	const String &getName() const { return name; }
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	void setMesh(Mesh *mesh, bool check = false);
	Mesh *getMesh() const { return mesh; }

	// Resizes all four arrays together, so they always share one length.
	void setNumTransforms(uint32_t num);
	uint32_t getNumTransforms() const { return transforms.size(); }
	MeshTransform &getTransform(uint32_t node) { return transforms[node]; }
	const MeshTransform &getTransform(uint32_t node) const { return transforms[node]; }
	// The local, global and morph getters return the pose from the last setTime call, not values
	// computed on demand.
	const Matrix4x3<double> &getLocalTransform(uint32_t node) const { return local_transforms[node]; }
	const Matrix4x3<double> &getGlobalTransform(uint32_t node) const { return global_transforms[node]; }
	const Vector4<float> &getMorphTransform(uint32_t node) const { return morph_transforms[node]; }

	double getMinTime() const;
	double getMaxTime() const;

	void setTransform(double time, uint32_t node, const Matrix4x3<double> &transform, float tolerance);
	void setTranslate(double time, uint32_t node, const Vector3<double> &value, float tolerance);
	void setRotate(double time, uint32_t node, const Quaternion<float> &value, float tolerance);
	void setScale(double time, uint32_t node, const Vector3<float> &value, float tolerance);
	void setMorph(double time, uint32_t node, const Vector4<float> &value, float tolerance);

	// Stores no pose unless the animation belongs to a mesh whose node count equals its array
	// length.
	void setTime(double time, const Matrix4x3<double> &transform, bool loop, double from, double to);

	BoundBox<double> getBoundBox() const;
	BoundBox<double> getBoundBox(const MeshNode *node) const;
	BoundBox<double> getBoundBox(const MeshGeometry *geometry) const;
	BoundBox<double> getBoundBox(const MeshGeometry *geometry, const Vector4<float> &morph) const;

	void flipAxes(uint32_t a, uint32_t b, uint32_t c);
	void setTransform(const Vector3<double> &scale);
	void setTransform(const Matrix4x3<double> &transform);
	void optimizeTransforms(float tolerance);

	uint64_t getMemory() const;

private:
	friend class Mesh;

	// Walks a node's subtree, composing each parent's global matrix with the child's local one.
	void create_transforms(const MeshNode *node, const Matrix4x3<double> &parent);

	String name;
	// Null while detached; clear resets it to null after leaving the mesh.
	Mesh *mesh = nullptr;
	// ~0u when detached or cleared.
	uint32_t index = ~0u;
	Array<MeshTransform> transforms;
	Array<Matrix4x3<double>> local_transforms;
	Array<Matrix4x3<double>> global_transforms;
	Array<Vector4<float>> morph_transforms;
};

} // namespace Velk
