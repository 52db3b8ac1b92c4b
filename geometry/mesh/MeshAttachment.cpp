// Attachments: node link, transform edits and typed parameters.
#include "geometry/mesh/MeshAttachment.h"

#include "geometry/mesh/MeshNode.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

const char *const mesh_attachment_type_names[MeshAttachment::NumTypes] = {
	"Unknown", "LightGlobal", "LightPoint", "LightSpot", "LightImage", "CameraPerspective", "CameraOrtho",
};

const char *const MeshAttachment::TypeColor = "color";
const char *const MeshAttachment::TypeIntensity = "intensity";
const char *const MeshAttachment::TypeTemperature = "temperature";
const char *const MeshAttachment::TypeInnerAngle = "innerAngle";
const char *const MeshAttachment::TypeOuterAngle = "outerAngle";
const char *const MeshAttachment::TypeAttenuation = "attenuation";
const char *const MeshAttachment::TypeRadius = "radius";
const char *const MeshAttachment::TypeShadow = "shadow";
const char *const MeshAttachment::TypeAspect = "aspect";
const char *const MeshAttachment::TypeFovX = "fovX";
const char *const MeshAttachment::TypeFovY = "fovY";
const char *const MeshAttachment::TypeSizeX = "sizeX";
const char *const MeshAttachment::TypeSizeY = "sizeY";
const char *const MeshAttachment::TypeZNear = "znear";
const char *const MeshAttachment::TypeZFar = "zfar";
const char *const MeshAttachment::TypeFStop = "fStop";
const char *const MeshAttachment::TypeExposure = "exposure";
const char *const MeshAttachment::TypeApertureX = "apertureX";
const char *const MeshAttachment::TypeApertureY = "apertureY";
const char *const MeshAttachment::TypeFocalLength = "focalLength";
const char *const MeshAttachment::TypeFocusDistance = "focusDistance";

void flip_axes(Matrix4x3<float> &m, uint32_t a, uint32_t b, uint32_t c) {
	flip_axes_left(m, a, b, c);
	for(uint32_t i = 0; i < 3; i++) {
		Vector4<float> &r = m.rows[i];
		if(c != ~0u) r[c] = -r[c];
		float t = r[a];
		r[a] = r[b];
		r[b] = t;
	}
}

MeshAttachment::MeshAttachment(const char *name) : name(name != nullptr ? name : "") {}

MeshAttachment::MeshAttachment(Type type, const char *name) : name(name != nullptr ? name : ""), type(type) {}

MeshAttachment::MeshAttachment(MeshNode *node, const char *name) : MeshAttachment(name) { node->addAttachment(this, false); }

MeshAttachment::MeshAttachment(const MeshAttachment *attachment)
	: name(attachment->name), data(attachment->data), type(attachment->type), parameters(attachment->parameters), transform(attachment->transform) {}

MeshAttachment::MeshAttachment(const MeshAttachment &attachment) : MeshAttachment(&attachment) {}

MeshAttachment::~MeshAttachment() {
	clear();
	name.release();
	data.release();
}

void MeshAttachment::clear() {
	type = Unknown;
	name.clear();
	if(node != nullptr) node->removeAttachment(this);
	node = nullptr;
	data.clear();
	parameters.release();
	transform = Matrix4x3<float>::identity;
}

void MeshAttachment::setName(const char *n) { name = (n != nullptr) ? n : ""; }
void MeshAttachment::setData(const char *d) { data = (d != nullptr) ? d : ""; }
void MeshAttachment::setData(const String &d) { data = d; }

const char *MeshAttachment::getTypeName(Type t) { return mesh_attachment_type_names[t]; }

void MeshAttachment::setNode(MeshNode *n, bool check) {
	if(n == node) return;
	if(n != nullptr) n->addAttachment(this, check);
	else node->removeAttachment(this);
}

void MeshAttachment::setTransform(const Vector3<float> &scale) {
	Vector3<float> translation, s;
	Quaternion<float> rotation;
	transform.getComponents(translation, rotation, s);
	transform.setComponents(translation * scale, rotation, s);
}

void MeshAttachment::flipAxes(uint32_t a, uint32_t b, uint32_t c) { flip_axes(transform, a, b, c); }

void MeshAttachment::addParameter(const char *n, bool v) { mesh_add_parameter(parameters, n, FlagBool).value = v; }
void MeshAttachment::addParameter(const char *n, float v) { mesh_add_parameter(parameters, n, FlagScalar).scalar = v; }
void MeshAttachment::addParameter(const char *n, const Vector4<float> &v) { mesh_add_parameter(parameters, n, FlagVector).vector = v; }
void MeshAttachment::addParameter(const char *n, const Color &v) { mesh_add_parameter(parameters, n, FlagColor).color = v; }
void MeshAttachment::addParameter(const char *n, const char *v) { mesh_add_parameter(parameters, n, FlagName).text = (v != nullptr) ? v : ""; }
void MeshAttachment::addParameter(const char *n, const String &v) {
	// the value may live in this list, which can move when a record is appended
	String value = v;
	mesh_add_parameter(parameters, n, FlagName).text = value;
}

bool MeshAttachment::removeParameter(const char *n) {
	uint32_t i = findParameter(n);
	if(i == ~0u) return false;
	return parameters.remove(i);
}

uint32_t MeshAttachment::findParameter(const char *n) const { return mesh_find_parameter(parameters, n); }

MeshAttachment::Flags MeshAttachment::getParameterFlags(const char *n) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? parameters[i].flags : 0;
}
bool MeshAttachment::hasParameterFlag(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlag(i, flags);
}
bool MeshAttachment::hasParameterFlags(const char *n, Flags flags) const {
	uint32_t i = findParameter(n);
	return i != ~0u && hasParameterFlags(i, flags);
}

bool MeshAttachment::getParameterBool(uint32_t i, bool v) const { return (parameters[i].flags & FlagBool) ? parameters[i].value : v; }
bool MeshAttachment::getParameterBool(const char *n, bool v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterBool(i, v) : v;
}
float MeshAttachment::getParameterScalar(uint32_t i, float v) const { return (parameters[i].flags & FlagScalar) ? parameters[i].scalar : v; }
float MeshAttachment::getParameterScalar(const char *n, float v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterScalar(i, v) : v;
}
const Vector4<float> &MeshAttachment::getParameterVector(uint32_t i, const Vector4<float> &v) const {
	return (parameters[i].flags & FlagVector) ? parameters[i].vector : v;
}
const Vector4<float> &MeshAttachment::getParameterVector(const char *n, const Vector4<float> &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterVector(i, v) : v;
}
const Color &MeshAttachment::getParameterColor(uint32_t i, const Color &v) const {
	return (parameters[i].flags & FlagColor) ? parameters[i].color : v;
}
const Color &MeshAttachment::getParameterColor(const char *n, const Color &v) const {
	uint32_t i = findParameter(n);
	return (i != ~0u) ? getParameterColor(i, v) : v;
}
const String &MeshAttachment::getParameterName(uint32_t i, const String &v) const {
	return (parameters[i].flags & FlagName) ? parameters[i].text : v;
}
const String &MeshAttachment::getParameterName(const char *n, const String &v) const {
	uint32_t i = findParameter(n);
	if(i == ~0u) return v;
	return (parameters[i].flags & FlagName) ? parameters[i].text : String::null;
}

void MeshAttachment::copyParameters(const MeshAttachment *attachment) {
	if(&attachment->parameters == &parameters) return;
	parameters.copy(attachment->parameters);
}

int32_t MeshAttachment::compare(const MeshAttachment *attachment) const {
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

uint64_t MeshAttachment::getMemory() const {
	uint64_t ret = sizeof(MeshAttachment) + name.getCapacity() + data.getCapacity();
	for(const Parameter &p : parameters) ret += p.name.getCapacity() + p.text.getCapacity();
	return ret + (uint64_t)parameters.capacity() * sizeof(Parameter);
}

} // namespace Velk
