// Attachments: node link, transform edits and typed parameters.
#include "geometry/mesh/MeshAttachment.h"

#include "geometry/mesh/MeshAxes.h"
#include "geometry/mesh/MeshNode.h"

namespace Velk {

// Indexed by MeshAttachment::Type, so entries must follow the enum order, and NumTypes fixes the
// length.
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

// flip_axes_left runs first. The loop then applies the same flip to the columns: in each of the
// three rows it negates component c, unless c is ~0u, and then swaps components a and b. The
// negation comes before the swap, so c names the slot as it was before the exchange. For a=0, b=2,
// c=0, the old x column is negated and ends up in z.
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

// Registers with node through addAttachment without the check flag; node must not be null, since
// it is dereferenced at once.
MeshAttachment::MeshAttachment(MeshNode *node, const char *name) : MeshAttachment(name) { node->addAttachment(this, false); }

// Copies name, data, type, parameters and transform but not node, so the copy starts detached.
MeshAttachment::MeshAttachment(const MeshAttachment *attachment)
	: name(attachment->name), data(attachment->data), type(attachment->type), parameters(attachment->parameters), transform(attachment->transform) {}

MeshAttachment::MeshAttachment(const MeshAttachment &attachment) : MeshAttachment(&attachment) {}

MeshAttachment::~MeshAttachment() {
	clear();
	name.release();
	data.release();
}

// The node is told to drop this attachment before the pointer is nulled, and the transform returns
// to identity.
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

// No bounds check here, so t must be below NumTypes.
const char *MeshAttachment::getTypeName(Type t) { return mesh_attachment_type_names[t]; }

// A null n reaches removeAttachment only when node is non-null, because equal pointers return
// early. The node field itself is not written here.
void MeshAttachment::setNode(MeshNode *n, bool check) {
	if(n == node) return;
	if(n != nullptr) n->addAttachment(this, check);
	else node->removeAttachment(this);
}

// Only the translation is multiplied, while rotation and scale are put back unchanged: translation
// (1,2,3) with scale (2,2,2) becomes (2,4,6).
void MeshAttachment::setTransform(const Vector3<float> &scale) {
	Vector3<float> translation, s;
	Quaternion<float> rotation;
	transform.getComponents(translation, rotation, s);
	transform.setComponents(translation * scale, rotation, s);
}

void MeshAttachment::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(mesh_axes_valid(a, b, c)) flip_axes(transform, a, b, c);
}

// Counts string capacities, not lengths, plus the parameter storage from getMemory(false).
uint64_t MeshAttachment::getMemory() const {
	return sizeof(MeshAttachment) + name.getCapacity() + data.getCapacity() + parameters.getMemory(false);
}

} // namespace Velk
