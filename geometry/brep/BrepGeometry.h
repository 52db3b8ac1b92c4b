// One solid or sheet of a brep model: owns its faces and the materials they use, with bounds and a placement.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"

namespace Velk {

class Brep;
class BrepFace;
class BrepMaterial;

// A geometry owns its faces and materials and deletes them. Each material's index is kept equal to
// its position in the list, and faces point at materials from that list.
class BrepGeometry {
public:
	explicit BrepGeometry(const char *name = nullptr);
	// Registers with the brep during construction, so brep must not be null.
	BrepGeometry(Brep *brep, const char *name = nullptr);
	explicit BrepGeometry(const BrepGeometry *geometry);
	BrepGeometry(const BrepGeometry &geometry);
	~BrepGeometry();

	// Copy assignment is deleted; copies are made only through the constructors.
	BrepGeometry &operator=(const BrepGeometry &) = delete;

	void clear();
	void clearFaces();
	void clearMaterials();

	void setName(const char *name);
	const String &getName() const { return name; }
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	void setBrep(Brep *brep, bool check = false);
	Brep *getBrep() const { return brep; }

	// faces, owned
	uint32_t addFace(BrepFace *face);
	bool removeFace(BrepFace *face);
	bool replaceFace(BrepFace *old_face, BrepFace *face);
	void reserveFaces(uint32_t num) { faces.reserve(num); }
	uint32_t getNumFaces() const { return faces.size(); }
	BrepFace *getFace(uint32_t i) const { return faces[i]; }

	// materials, owned
	uint32_t addMaterial(BrepMaterial *material, bool check = false);
	bool removeMaterial(BrepMaterial *material);
	bool replaceMaterial(BrepMaterial *old_material, BrepMaterial *material);
	uint32_t findMaterial(const BrepMaterial *material) const;
	uint32_t findMaterial(const char *name) const;
	void reserveMaterials(uint32_t num) { materials.reserve(num); }
	uint32_t getNumMaterials() const { return materials.size(); }
	BrepMaterial *getMaterial(uint32_t i) const { return materials[i]; }
	void optimizeMaterials();

	// placement and bounds
	void setWinding(double w) { winding = w; }
	double getWinding() const { return winding; }
	void flipWinding() { winding = -winding; }
	void setBoundBox(const BoundBox<double> &b) { bound_box = b; }
	const BoundBox<double> &getBoundBox() const { return bound_box; }
	void setBoundSphere(const BoundSphere<double> &s) { bound_sphere = s; }
	const BoundSphere<double> &getBoundSphere() const { return bound_sphere; }
	void setTransform(const Matrix4x3<double> &t) { transform = t; }
	// This overload takes a vector and leaves the geometry unchanged.
	void setTransform(const Vector3<double> &) {}
	const Matrix4x3<double> &getTransform() const { return transform; }
	bool createBounds(bool force = false);
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);

	int32_t compare(const BrepGeometry *geometry, const Matrix4x3<double> &transform, double threshold, bool full) const;
	uint64_t getMemory() const;

private:
	// Brep sets brep and index directly.
	friend class Brep;

	String name;
	Brep *brep = nullptr;
	// Holds ~0u while the geometry is not in a brep.
	uint32_t index = ~0u;
	// flipWinding negates this value. compare orders geometries by it after the face and material
	// counts.
	double winding = 1.0;
	// Owned; clearFaces deletes every face in the list.
	Array<BrepFace*> faces;
	Array<BrepMaterial*> materials;
	BoundBox<double> bound_box;
	BoundSphere<double> bound_sphere;
	// Taken by compare only when full is set, and flipped on both sides by flipAxes.
	Matrix4x3<double> transform;
};

} // namespace Velk
