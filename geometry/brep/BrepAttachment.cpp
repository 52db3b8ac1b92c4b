// Brep attachments: node link, placement edits and typed parameters.
#include "geometry/brep/BrepAttachment.h"

#include "geometry/brep/BrepAxes.h"
#include "geometry/brep/BrepNode.h"

namespace Velk {

// Indexed by BrepAttachment::Type, so the order must follow the enum.
const char *const brep_attachment_type_names[BrepAttachment::NumTypes] = {
	"Unknown", "LightGlobal", "LightPoint", "LightSpot", "CameraPerspective", "CameraOrtho",
};

// Parameter names used as keys in an attachment's parameters.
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

// The new attachment is handed to node at once, with check false.
BrepAttachment::BrepAttachment(BrepNode *node, const char *name) : BrepAttachment(name) { node->addAttachment(this, false); }

// Copies name, data, type, parameters and transform but no node, so the copy hangs on nothing.
BrepAttachment::BrepAttachment(const BrepAttachment *attachment)
	: name(attachment->name), data(attachment->data), type(attachment->type), parameters(attachment->parameters), transform(attachment->transform) {}

BrepAttachment::BrepAttachment(const BrepAttachment &attachment) : BrepAttachment(&attachment) {}

// clear detaches from the node before the strings are freed.
BrepAttachment::~BrepAttachment() {
	clear();
	name.release();
	data.release();
}

// Resets every field to its default and detaches from the node.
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

// No range check: t must be below NumTypes.
const char *BrepAttachment::getTypeName(Type t) { return brep_attachment_type_names[t]; }

// Passing the current node does nothing. Null detaches, and reaches the else only while attached,
// since a null node equals n.
void BrepAttachment::setNode(BrepNode *n, bool check) {
	if(n == node) return;
	if(n != nullptr) n->addAttachment(this, check);
	else node->removeAttachment(this);
}

// Scales only the translation, keeping rotation and scale: a translation of (1, 2, 3) with scale
// (2, 2, 2) becomes (2, 4, 6).
void BrepAttachment::setTransform(const Vector3<double> &scale) {
	Vector3<double> translation, s;
	Quaternion<double> rotation;
	transform.getComponents(translation, rotation, s);
	transform.setComponents(translation * scale, rotation, s);
}

// An invalid axis triple leaves the transform unchanged. Otherwise the transform is flipped on the
// left and then on the right.
void BrepAttachment::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(!brep_axes_valid(a, b, c)) return;
	flip_axes_left(transform, a, b, c);
	flip_axes_right(transform, a, b, c);
}

// Own size plus the capacities of both strings and the parameters' reported memory.
uint64_t BrepAttachment::getMemory() const {
	return sizeof(BrepAttachment) + name.getCapacity() + data.getCapacity() + parameters.getMemory(false);
}

} // namespace Velk
