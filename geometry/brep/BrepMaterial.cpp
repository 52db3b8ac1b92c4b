// Brep materials: geometry link, typed parameters and their order.
#include "geometry/brep/BrepMaterial.h"

#include "geometry/brep/BrepFace.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

const char *const BrepMaterial::TypeColor = "color";
const char *const BrepMaterial::TypeDoubleSided = "double_sided";

BrepMaterial::Parameter &BrepMaterial::Parameter::operator=(const Parameter &parameter) {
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

BrepMaterial::BrepMaterial(const char *name) : name(name != nullptr ? name : "") {}

BrepMaterial::BrepMaterial(BrepGeometry *geometry, const char *name) : BrepMaterial(name) {
	geometry->addMaterial(this, false);
}

BrepMaterial::BrepMaterial(const BrepMaterial *material) : name(material->name), data(material->data) {
	copyParameters(material);
}

BrepMaterial::BrepMaterial(const BrepMaterial &material) : BrepMaterial(&material) {}

BrepMaterial::~BrepMaterial() {
	clear();
	name.release();
	data.release();
}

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

void BrepMaterial::setGeometry(BrepGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addMaterial(this, check);
	else geometry->removeMaterial(this);
}

void BrepMaterial::addParameter(const char *n, bool v) { mesh_add_parameter(parameters, n, FlagBool).value = v; }
void BrepMaterial::addParameter(const char *n, float v) { mesh_add_parameter(parameters, n, FlagScalar).scalar = v; }
void BrepMaterial::addParameter(const char *n, const Vector4<float> &v) { mesh_add_parameter(parameters, n, FlagVector).vector = v; }
void BrepMaterial::addParameter(const char *n, const Matrix3x2<float> &v) { mesh_add_parameter(parameters, n, FlagMatrix).matrix = v; }
void BrepMaterial::addParameter(const char *n, const Velk::Color &v) { mesh_add_parameter(parameters, n, FlagColor).color = v; }
void BrepMaterial::addParameter(const char *n, const char *v) { mesh_add_parameter(parameters, n, FlagName).text = (v != nullptr) ? v : ""; }
void BrepMaterial::addParameter(const char *n, const String &v) {
	// the value may live in this list, which can move when a record is appended
	String value = v;
	mesh_add_parameter(parameters, n, FlagName).text = value;
}
void BrepMaterial::addParameter(const char *n, const Image &v) {
	uint32_t i = findParameter(n);
	if(i != ~0u && &parameters[i].image == &v) {
		parameters[i].flags |= FlagImage;
		return;
	}
	Image value(v);
	mesh_add_parameter(parameters, n, FlagImage).image.copy(static_cast<Image&&>(value));
}
void BrepMaterial::addParameter(const char *n, Blob &v) { mesh_add_parameter(parameters, n, FlagBlob).blob = v; }

bool BrepMaterial::removeParameter(const char *n) {
	uint32_t i = findParameter(n);
	if(i == ~0u) return false;
	return parameters.remove(i);
}

uint32_t BrepMaterial::findParameter(const char *n) const { return mesh_find_parameter(parameters, n); }

BrepMaterial::Flags BrepMaterial::getParameterFlags(const char *n) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? parameters[i].flags : 0;
}
bool BrepMaterial::hasParameterFlag(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlag(i, flags);
}
bool BrepMaterial::hasParameterFlags(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlags(i, flags);
}

bool BrepMaterial::getParameterBool(uint32_t i, bool v) const { return (parameters[i].flags & FlagBool) ? parameters[i].value : v; }
bool BrepMaterial::getParameterBool(const char *n, bool v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterBool(i, v) : v;
}
float BrepMaterial::getParameterScalar(uint32_t i, float v) const { return (parameters[i].flags & FlagScalar) ? parameters[i].scalar : v; }
float BrepMaterial::getParameterScalar(const char *n, float v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterScalar(i, v) : v;
}
const Vector4<float> &BrepMaterial::getParameterVector(uint32_t i, const Vector4<float> &v) const {
	return (parameters[i].flags & FlagVector) ? parameters[i].vector : v;
}
const Vector4<float> &BrepMaterial::getParameterVector(const char *n, const Vector4<float> &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterVector(i, v) : v;
}
const Matrix3x2<float> &BrepMaterial::getParameterMatrix(uint32_t i, const Matrix3x2<float> &v) const {
	return (parameters[i].flags & FlagMatrix) ? parameters[i].matrix : v;
}
const Matrix3x2<float> &BrepMaterial::getParameterMatrix(const char *n, const Matrix3x2<float> &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterMatrix(i, v) : v;
}
const Velk::Color &BrepMaterial::getParameterColor(uint32_t i, const Velk::Color &v) const {
	return (parameters[i].flags & FlagColor) ? parameters[i].color : v;
}
const Velk::Color &BrepMaterial::getParameterColor(const char *n, const Velk::Color &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterColor(i, v) : v;
}
const String &BrepMaterial::getParameterName(uint32_t i, const String &v) const {
	return (parameters[i].flags & FlagName) ? parameters[i].text : v;
}
const String &BrepMaterial::getParameterName(const char *n, const String &v) const {
	uint32_t i = findParameter(n);
	if(i == ~0u) return v;
	return (parameters[i].flags & FlagName) ? parameters[i].text : String::null;
}

void BrepMaterial::copyParameters(const BrepMaterial *material) {
	if(&material->parameters == &parameters) return;
	parameters.resize(material->parameters.size());
	for(uint32_t i = 0; i < parameters.size(); i++) parameters[i] = material->parameters[i];
}

int32_t BrepMaterial::compare(const BrepMaterial *material) const {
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

uint64_t BrepMaterial::getMemory() const {
	uint64_t ret = sizeof(BrepMaterial) + name.getCapacity() + data.getCapacity();
	for(const Parameter &p : parameters) ret += p.name.getCapacity() + p.text.getCapacity();
	return ret + (uint64_t)parameters.capacity() * sizeof(Parameter);
}

} // namespace Velk
