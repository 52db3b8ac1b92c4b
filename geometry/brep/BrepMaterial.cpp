// Brep materials: geometry link, typed parameters and their order.
#include "geometry/brep/BrepMaterial.h"

#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"

namespace Velk {

const char *const BrepMaterial::TypeColor = "color";
const char *const BrepMaterial::TypeDoubleSided = "double_sided";

BrepMaterial::BrepMaterial(const char *name) : name(name != nullptr ? name : "") {}

// Registers with the geometry without a check, so geometry must not be null.
BrepMaterial::BrepMaterial(BrepGeometry *geometry, const char *name) : BrepMaterial(name) {
	geometry->addMaterial(this, false);
}

// The copy takes the name, data and parameters, but not the geometry or index, so it starts
// detached.
BrepMaterial::BrepMaterial(const BrepMaterial *material) : name(material->name), data(material->data) { copyParameters(material); }

BrepMaterial::BrepMaterial(const BrepMaterial &material) : BrepMaterial(&material) {}

BrepMaterial::~BrepMaterial() {
	clear();
	name.release();
	data.release();
}

// Faces that use this material are unlinked before it leaves the geometry. removeMaterial then
// renumbers the materials after it. Materials deleted by their geometry already have a null
// geometry, so this branch is skipped.
void BrepMaterial::clear() {
	name.clear();
	if(geometry != nullptr) {
		// faces must not keep a material that is going away
		for(uint32_t i = 0; i < geometry->getNumFaces(); i++) {
			BrepFace *face = geometry->getFace(i);
			if(face->getMaterial() == this) face->setMaterial(nullptr);
		}
		geometry->removeMaterial(this);
	}
	geometry = nullptr;
	index = ~0u;
	data.clear();
	parameters.release();
}

void BrepMaterial::setName(const char *n) { name = (n != nullptr) ? n : ""; }
void BrepMaterial::setData(const char *d) { data = (d != nullptr) ? d : ""; }
void BrepMaterial::setData(const String &d) { data = d; }

// Null detaches the material. The early return keeps removeMaterial from running on a null
// geometry when both are null.
void BrepMaterial::setGeometry(BrepGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addMaterial(this, check);
	else geometry->removeMaterial(this);
}

uint64_t BrepMaterial::getMemory() const {
	return sizeof(BrepMaterial) + name.getCapacity() + data.getCapacity() + parameters.getMemory(false);
}

} // namespace Velk
