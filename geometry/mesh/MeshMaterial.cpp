// Materials: geometry link, typed parameters and their order.
#include "geometry/mesh/MeshMaterial.h"

#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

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

MeshMaterial::Parameter &MeshMaterial::Parameter::operator=(const Parameter &parameter) {
	if(this == &parameter) return *this;
	name = parameter.name;
	flags = parameter.flags;
	value = parameter.value;
	scalar = parameter.scalar;
	vector = parameter.vector;
	matrix = parameter.matrix;
	color = parameter.color;
	text = parameter.text;
	image.copy(parameter.image);
	blob.setData(parameter.blob);
	return *this;
}

MeshMaterial::MeshMaterial(const char *name) : name(name != nullptr ? name : "") {}

MeshMaterial::MeshMaterial(MeshGeometry *geometry, const char *name) : MeshMaterial(name) {
	geometry->addMaterial(this, nullptr, false);
}

MeshMaterial::MeshMaterial(const MeshMaterial *material) : name(material->name), data(material->data) {
	copyParameters(material);
}

MeshMaterial::MeshMaterial(const MeshMaterial &material) : MeshMaterial(&material) {}

MeshMaterial::~MeshMaterial() {
	clear();
	name.release();
	data.release();
}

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
void MeshMaterial::setData(const char *d) { data = (d != nullptr) ? d : ""; }
void MeshMaterial::setData(const String &d) { data = d; }

void MeshMaterial::setGeometry(MeshGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addMaterial(this, nullptr, check);
	else geometry->removeMaterial(this);
}

void MeshMaterial::addParameter(const char *n, bool v) { mesh_add_parameter(parameters, n, FlagBool).value = v; }
void MeshMaterial::addParameter(const char *n, float v) { mesh_add_parameter(parameters, n, FlagScalar).scalar = v; }
void MeshMaterial::addParameter(const char *n, const Vector4<float> &v) { mesh_add_parameter(parameters, n, FlagVector).vector = v; }
void MeshMaterial::addParameter(const char *n, const Matrix3x2<float> &v) { mesh_add_parameter(parameters, n, FlagMatrix).matrix = v; }
void MeshMaterial::addParameter(const char *n, const Velk::Color &v) { mesh_add_parameter(parameters, n, FlagColor).color = v; }
void MeshMaterial::addParameter(const char *n, const char *v) { mesh_add_parameter(parameters, n, FlagName).text = (v != nullptr) ? v : ""; }
void MeshMaterial::addParameter(const char *n, const String &v) {
	// the value may live in this list, which can move when a record is appended
	String value = v;
	mesh_add_parameter(parameters, n, FlagName).text = value;
}
void MeshMaterial::addParameter(const char *n, const Image &v) {
	uint32_t i = findParameter(n);
	if(i != ~0u && &parameters[i].image == &v) {
		parameters[i].flags |= FlagImage;
		return;
	}
	Image value(v);
	mesh_add_parameter(parameters, n, FlagImage).image.copy(static_cast<Image&&>(value));
}
void MeshMaterial::addParameter(const char *n, Blob &v) { mesh_add_parameter(parameters, n, FlagBlob).blob = v; }

bool MeshMaterial::removeParameter(const char *n) {
	uint32_t i = findParameter(n);
	if(i == ~0u) return false;
	return parameters.remove(i);
}

uint32_t MeshMaterial::findParameter(const char *n) const { return mesh_find_parameter(parameters, n); }

MeshMaterial::Flags MeshMaterial::getParameterFlags(const char *n) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? parameters[i].flags : 0;
}
bool MeshMaterial::hasParameterFlag(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlag(i, flags);
}
bool MeshMaterial::hasParameterFlags(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlags(i, flags);
}

bool MeshMaterial::getParameterBool(uint32_t i, bool v) const { return (parameters[i].flags & FlagBool) ? parameters[i].value : v; }
bool MeshMaterial::getParameterBool(const char *n, bool v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterBool(i, v) : v;
}
float MeshMaterial::getParameterScalar(uint32_t i, float v) const { return (parameters[i].flags & FlagScalar) ? parameters[i].scalar : v; }
float MeshMaterial::getParameterScalar(const char *n, float v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterScalar(i, v) : v;
}
const Vector4<float> &MeshMaterial::getParameterVector(uint32_t i, const Vector4<float> &v) const {
	return (parameters[i].flags & FlagVector) ? parameters[i].vector : v;
}
const Vector4<float> &MeshMaterial::getParameterVector(const char *n, const Vector4<float> &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterVector(i, v) : v;
}
const Matrix3x2<float> &MeshMaterial::getParameterMatrix(uint32_t i, const Matrix3x2<float> &v) const {
	return (parameters[i].flags & FlagMatrix) ? parameters[i].matrix : v;
}
const Matrix3x2<float> &MeshMaterial::getParameterMatrix(const char *n, const Matrix3x2<float> &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterMatrix(i, v) : v;
}
const Velk::Color &MeshMaterial::getParameterColor(uint32_t i, const Velk::Color &v) const {
	return (parameters[i].flags & FlagColor) ? parameters[i].color : v;
}
const Velk::Color &MeshMaterial::getParameterColor(const char *n, const Velk::Color &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterColor(i, v) : v;
}
const String &MeshMaterial::getParameterName(uint32_t i, const String &v) const {
	return (parameters[i].flags & FlagName) ? parameters[i].text : v;
}
const String &MeshMaterial::getParameterName(const char *n, const String &v) const {
	uint32_t i = findParameter(n);
	if(i == ~0u) return v;
	return (parameters[i].flags & FlagName) ? parameters[i].text : String::null;
}

void MeshMaterial::copyParameters(const MeshMaterial *material) {
	if(&material->parameters == &parameters) return;
	parameters.resize(material->parameters.size());
	for(uint32_t i = 0; i < parameters.size(); i++) parameters[i] = material->parameters[i];
}

int32_t MeshMaterial::compare(const MeshMaterial *material) const {
	const Array<Parameter> &other = material->parameters;
	if(parameters.size() != other.size()) return (parameters.size() < other.size()) ? -1 : 1;
	for(uint32_t i = 0; i < parameters.size(); i++) {
		const Parameter &a = parameters[i];
		const Parameter &b = other[i];
		if(a.flags != b.flags) return ((int32_t)a.flags < (int32_t)b.flags) ? -1 : 1;
		int32_t ret = mesh_compare_string(a.name, b.name);
		if(ret == 0 && (a.flags & FlagBool) && a.value != b.value) ret = a.value ? 1 : -1;
		if(ret == 0 && (a.flags & FlagScalar)) ret = mesh_compare_float(a.scalar, b.scalar);
		if(ret == 0 && (a.flags & FlagVector)) ret = mesh_compare_floats(&a.vector.x, &b.vector.x, 4);
		if(ret == 0 && (a.flags & FlagMatrix)) {
			ret = mesh_compare_floats(&a.matrix.rows[0].x, &b.matrix.rows[0].x, 3);
			if(ret == 0) ret = mesh_compare_floats(&a.matrix.rows[1].x, &b.matrix.rows[1].x, 3);
		}
		if(ret == 0 && (a.flags & FlagColor)) ret = mesh_compare_floats(&a.color.r, &b.color.r, 4);
		if(ret == 0 && (a.flags & FlagName)) ret = mesh_compare_string(a.text, b.text);
		if(ret != 0) return ret;
	}
	return 0;
}

uint64_t MeshMaterial::getMemory() const {
	uint64_t ret = sizeof(MeshMaterial) + name.getCapacity() + data.getCapacity();
	for(const Parameter &p : parameters) {
		ret += p.name.getCapacity() + p.text.getCapacity();
		if(p.image.getType() != Image::TypeUnknown) ret += (uint64_t)p.image.getLayerSize(1) * p.image.getFaces() * p.image.getLayers();
		ret += sizeof(Image) + p.blob.getSize();
	}
	return ret + (uint64_t)parameters.capacity() * sizeof(Parameter);
}

} // namespace Velk
