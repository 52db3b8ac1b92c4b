// Materials: geometry link, typed parameters and their order.
#include "geometry/mesh/MeshMaterial.h"

#include "geometry/mesh/MeshGeometry.h"

namespace Velk {

// Keys naming parameter types, kept as shared constants so every caller spells a type the same
// way.
const char *const MeshMaterial::TypeBump = "bump";
const char *const MeshMaterial::TypeNormal = "normal";
const char *const MeshMaterial::TypeEmission = "emission";
const char *const MeshMaterial::TypeOcclusion = "occlusion";
const char *const MeshMaterial::TypeOpacity = "opacity";
const char *const MeshMaterial::TypeAmbient = "ambient";
const char *const MeshMaterial::TypeDiffuse = "diffuse";
const char *const MeshMaterial::TypeSpecular = "specular";
const char *const MeshMaterial::TypeMetallic = "metallic";
const char *const MeshMaterial::TypeRoughness = "roughness";
const char *const MeshMaterial::TypeShininess = "shininess";
const char *const MeshMaterial::TypeGlossiness = "glossiness";
const char *const MeshMaterial::TypeTransparent = "transparent";
const char *const MeshMaterial::TypeTransparency = "transparency";
const char *const MeshMaterial::TypeTransmission = "transmission";
const char *const MeshMaterial::TypeReflective = "reflective";
const char *const MeshMaterial::TypeReflectivity = "reflectivity";
const char *const MeshMaterial::TypeRefractiveIndex = "refractive_index";
const char *const MeshMaterial::TypeClearcoat = "clearcoat";
const char *const MeshMaterial::TypeClearcoatNormal = "clearcoat_normal";
const char *const MeshMaterial::TypeClearcoatRoughness = "clearcoat_roughness";
const char *const MeshMaterial::TypeClearcoatGlossiness = "clearcoat_glossiness";
const char *const MeshMaterial::TypeDoubleSided = "double_sided";
const char *const MeshMaterial::TypeAlphaBlend = "alpha_blend";
const char *const MeshMaterial::TypeAlphaMask = "alpha_mask";
const char *const MeshMaterial::TypeTechnique = "technique";

// A null name is stored as an empty string.
MeshMaterial::MeshMaterial(const char *name) : name(name != nullptr ? name : "") {}

// The geometry must not be null; the material is added to it without the duplicate check.
MeshMaterial::MeshMaterial(MeshGeometry *geometry, const char *name) : MeshMaterial(name) {
	geometry->addMaterial(this, nullptr, false);
}

// Name, data and parameters are copied, but not geometry, indices or index, so the copy starts
// detached.
MeshMaterial::MeshMaterial(const MeshMaterial *material) : name(material->name), data(material->data) { copyParameters(material); }

MeshMaterial::MeshMaterial(const MeshMaterial &material) : MeshMaterial(&material) {}

// clear() leaves the geometry and empties the strings; release() is then called on both strings,
// which clear() does not do.
MeshMaterial::~MeshMaterial() {
	clear();
	name.release();
	data.release();
}

// Parameters are released rather than cleared, and index returns to ~0u.
void MeshMaterial::clear() {
	name.clear();
	if(geometry != nullptr) geometry->removeMaterial(this);
	indices = nullptr;
	geometry = nullptr;
	index = ~0u;
	data.clear();
	parameters.release();
}

void MeshMaterial::setName(const char *n) { name = (n != nullptr) ? n : ""; }
// A null pointer is stored as an empty string, as with the name.
void MeshMaterial::setData(const char *d) { data = (d != nullptr) ? d : ""; }
void MeshMaterial::setData(const String &d) { data = d; }

// An unchanged geometry is a no-op, null detaches through removeMaterial, and anything else goes
// through addMaterial with the given check.
void MeshMaterial::setGeometry(MeshGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addMaterial(this, nullptr, check);
	else geometry->removeMaterial(this);
}

// Counts the object, the capacities of both strings and parameters.getMemory(true), not the
// geometry or indices it refers to.
uint64_t MeshMaterial::getMemory() const {
	return sizeof(MeshMaterial) + name.getCapacity() + data.getCapacity() + parameters.getMemory(true);
}

} // namespace Velk
