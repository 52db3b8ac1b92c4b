// Brep attachments: node link, placement edits and typed parameters.
#include "geometry/brep/BrepAttachment.h"

#include "geometry/brep/BrepNode.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

const char *const brep_attachment_type_names[BrepAttachment::NumTypes] = {
	"Unknown", "LightGlobal", "LightPoint", "LightSpot", "CameraPerspective", "CameraOrtho",
};

const char *const BrepAttachment::TypeColor = "color";
const char *const BrepAttachment::TypeIntensity = "intensity";
const char *const BrepAttachment::TypeInnerAngle = "innerAngle";
const char *const BrepAttachment::TypeOuterAngle = "outerAngle";
const char *const BrepAttachment::TypeAttenuation = "attenuation";
const char *const BrepAttachment::TypeRadius = "radius";
const char *const BrepAttachment::TypeShadow = "shadow";
const char *const BrepAttachment::TypeAspect = "aspect";
const char *const BrepAttachment::TypeFovX = "fovX";
const char *const BrepAttachment::TypeFovY = "fovY";
const char *const BrepAttachment::TypeSizeX = "sizeX";
const char *const BrepAttachment::TypeSizeY = "sizeY";
const char *const BrepAttachment::TypeZNear = "znear";
const char *const BrepAttachment::TypeZFar = "zfar";

BrepAttachment::BrepAttachment(const char *name) : name(name != nullptr ? name : "") {}

BrepAttachment::BrepAttachment(Type type, const char *name) : name(name != nullptr ? name : ""), type(type) {}

BrepAttachment::BrepAttachment(BrepNode *node, const char *name) : BrepAttachment(name) { node->addAttachment(this, false); }

BrepAttachment::BrepAttachment(const BrepAttachment *attachment)
	: name(attachment->name), data(attachment->data), type(attachment->type), parameters(attachment->parameters), transform(attachment->transform) {}

BrepAttachment::BrepAttachment(const BrepAttachment &attachment) : BrepAttachment(&attachment) {}

BrepAttachment::~BrepAttachment() {
	clear();
	name.release();
	data.release();
}

void BrepAttachment::clear() {
	type = Unknown;
	name.clear();
	if(node != nullptr) node->removeAttachment(this);
	node = nullptr;
	data.clear();
	parameters.release();
	transform = Matrix4x3<double>::identity;
}

void BrepAttachment::setName(const char *n) { name = (n != nullptr) ? n : ""; }
void BrepAttachment::setData(const char *d) { data = (d != nullptr) ? d : ""; }
void BrepAttachment::setData(const String &d) { data = d; }

const char *BrepAttachment::getTypeName(Type t) { return brep_attachment_type_names[t]; }

void BrepAttachment::setNode(BrepNode *n, bool check) {
	if(n == node) return;
	if(n != nullptr) n->addAttachment(this, check);
	else node->removeAttachment(this);
}

void BrepAttachment::setTransform(const Vector3<double> &scale) {
	Vector3<double> translation, s;
	Quaternion<double> rotation;
	transform.getComponents(translation, rotation, s);
	transform.setComponents(translation * scale, rotation, s);
}

void BrepAttachment::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	flip_axes_left(transform, a, b, c);
	flip_axes_right(transform, a, b, c);
}

void BrepAttachment::addParameter(const char *n, bool v) { mesh_add_parameter(parameters, n, FlagBool).value = v; }
void BrepAttachment::addParameter(const char *n, float v) { mesh_add_parameter(parameters, n, FlagScalar).scalar = v; }
void BrepAttachment::addParameter(const char *n, const Vector4<float> &v) { mesh_add_parameter(parameters, n, FlagVector).vector = v; }
void BrepAttachment::addParameter(const char *n, const Color &v) { mesh_add_parameter(parameters, n, FlagColor).color = v; }
void BrepAttachment::addParameter(const char *n, const char *v) { mesh_add_parameter(parameters, n, FlagName).text = (v != nullptr) ? v : ""; }
void BrepAttachment::addParameter(const char *n, const String &v) {
	// the value may live in this list, which can move when a record is appended
	String value = v;
	mesh_add_parameter(parameters, n, FlagName).text = value;
}

bool BrepAttachment::removeParameter(const char *n) {
	uint32_t i = findParameter(n);
	if(i == ~0u) return false;
	return parameters.remove(i);
}

uint32_t BrepAttachment::findParameter(const char *n) const { return mesh_find_parameter(parameters, n); }

BrepAttachment::Flags BrepAttachment::getParameterFlags(const char *n) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? parameters[i].flags : 0;
}
bool BrepAttachment::hasParameterFlag(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlag(i, flags);
}
bool BrepAttachment::hasParameterFlags(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlags(i, flags);
}

bool BrepAttachment::getParameterBool(uint32_t i, bool v) const { return (parameters[i].flags & FlagBool) ? parameters[i].value : v; }
bool BrepAttachment::getParameterBool(const char *n, bool v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterBool(i, v) : v;
}
float BrepAttachment::getParameterScalar(uint32_t i, float v) const { return (parameters[i].flags & FlagScalar) ? parameters[i].scalar : v; }
float BrepAttachment::getParameterScalar(const char *n, float v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterScalar(i, v) : v;
}
const Vector4<float> &BrepAttachment::getParameterVector(uint32_t i, const Vector4<float> &v) const {
	return (parameters[i].flags & FlagVector) ? parameters[i].vector : v;
}
const Vector4<float> &BrepAttachment::getParameterVector(const char *n, const Vector4<float> &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterVector(i, v) : v;
}
const Color &BrepAttachment::getParameterColor(uint32_t i, const Color &v) const {
	return (parameters[i].flags & FlagColor) ? parameters[i].color : v;
}
const Color &BrepAttachment::getParameterColor(const char *n, const Color &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterColor(i, v) : v;
}
const String &BrepAttachment::getParameterName(uint32_t i, const String &v) const {
	return (parameters[i].flags & FlagName) ? parameters[i].text : v;
}
const String &BrepAttachment::getParameterName(const char *n, const String &v) const {
	uint32_t i = findParameter(n);
	if(i == ~0u) return v;
	return (parameters[i].flags & FlagName) ? parameters[i].text : String::null;
}

void BrepAttachment::copyParameters(const BrepAttachment *attachment) {
	if(&attachment->parameters == &parameters) return;
	parameters.copy(attachment->parameters);
}

int32_t BrepAttachment::compare(const BrepAttachment *attachment) const {
	const Array<Parameter> &other = attachment->parameters;
	if(parameters.size() != other.size()) return (parameters.size() < other.size()) ? -1 : 1;
	for(uint32_t i = 0; i < parameters.size(); i++) {
		const Parameter &a = parameters[i];
		const Parameter &b = other[i];
		if(a.flags != b.flags) return ((int32_t)a.flags < (int32_t)b.flags) ? -1 : 1;
		int32_t ret = mesh_compare_string(a.name, b.name);
		if(ret == 0 && (a.flags & FlagBool) && a.value != b.value) ret = a.value ? 1 : -1;
		if(ret == 0 && (a.flags & FlagScalar)) ret = mesh_compare_float(a.scalar, b.scalar);
		if(ret == 0 && (a.flags & FlagVector)) ret = mesh_compare_floats(&a.vector.x, &b.vector.x, 4);
		if(ret == 0 && (a.flags & FlagColor)) ret = mesh_compare_floats(&a.color.r, &b.color.r, 4);
		if(ret == 0 && (a.flags & FlagName)) ret = mesh_compare_string(a.text, b.text);
		if(ret != 0) return ret;
	}
	return 0;
}

uint64_t BrepAttachment::getMemory() const {
	uint64_t ret = sizeof(BrepAttachment) + name.getCapacity() + data.getCapacity();
	for(const Parameter &p : parameters) ret += p.name.getCapacity() + p.text.getCapacity();
	return ret + (uint64_t)parameters.capacity() * sizeof(Parameter);
}

} // namespace Velk
