// Light or camera hung on a mesh node, with a local transform and typed parameters.
#pragma once

#include <cstdint>

#include "core/Color.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

class MeshNode;

// Holds its name, data string, parameters and transform. node is never deleted by this class and
// is reachable directly by MeshNode as a friend.
class MeshAttachment {
public:
	// Values start at 0 and index mesh_attachment_type_names, so each new type needs a name entry
	// placed before NumTypes.
	enum Type : uint32_t {
		Unknown = 0,
		LightGlobal,
		LightPoint,
		LightSpot,
		LightImage,
		CameraPerspective,
		CameraOrtho,
		NumTypes,
	};

	using Parameter = MeshAttachmentParameter;
	using Flags = Parameter::Flags;
	// Mirrors the parameter flags so callers can test getParameterFlags results as
	// MeshAttachment::FlagScalar and so on.
	enum : uint32_t {
		FlagBool = Parameter::FlagBool,
		FlagScalar = Parameter::FlagScalar,
		FlagVector = Parameter::FlagVector,
		FlagColor = Parameter::FlagColor,
		FlagName = Parameter::FlagName,
	};

	static const char *const TypeColor, *const TypeIntensity, *const TypeTemperature, *const TypeInnerAngle;
	static const char *const TypeOuterAngle, *const TypeAttenuation, *const TypeRadius, *const TypeShadow;
	static const char *const TypeAspect, *const TypeFovX, *const TypeFovY, *const TypeSizeX, *const TypeSizeY;
	static const char *const TypeZNear, *const TypeZFar, *const TypeFStop, *const TypeExposure, *const TypeApertureX;
	static const char *const TypeApertureY, *const TypeFocalLength, *const TypeFocusDistance;

	// Every constructor stores a null name as the empty string.
	explicit MeshAttachment(const char *name = nullptr);
	MeshAttachment(Type type, const char *name = nullptr);
	// Registers itself with node during construction, so node must be valid.
	MeshAttachment(MeshNode *node, const char *name = nullptr);
	// Both copy forms share one body and leave the copy with no node.
	explicit MeshAttachment(const MeshAttachment *attachment);
	MeshAttachment(const MeshAttachment &attachment);
	~MeshAttachment();

	MeshAttachment &operator=(const MeshAttachment &) = delete;

	// Also calls removeAttachment on the current node, releases the parameters and resets the
	// transform to identity.
	void clear();

	void setName(const char *name);
	const String &getName() const { return name; }
	void setData(const char *data);
	void setData(const String &data);
	const String &getData() const { return data; }
	void setType(Type t) { type = t; }
	Type getType() const { return type; }
	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }

	// check is forwarded to MeshNode::addAttachment, and a null node detaches.
	void setNode(MeshNode *node, bool check = false);
	MeshNode *getNode() const { return node; }

	// Replaces the whole matrix, whereas the Vector3 overload only rescales the translation.
	void setTransform(const Matrix4x3<float> &t) { transform = t; }
	void setTransform(const Vector3<float> &scale);
	const Matrix4x3<float> &getTransform() const { return transform; }
	// a and b are swapped and c negated, with ~0u for c meaning no negation; triples rejected by
	// mesh_axes_valid are ignored.
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);

	// parameters
	void addParameter(const char *name, bool value) { parameters.add(name, value); }
	void addParameter(const char *name, float value) { parameters.add(name, value); }
	void addParameter(const char *name, const Vector4<float> &value) { parameters.add(name, value); }
	void addParameter(const char *name, const Color &value) { parameters.add(name, value); }
	void addParameter(const char *name, const char *value) { parameters.add(name, value); }
	void addParameter(const char *name, const String &value) { parameters.add(name, value); }
	bool removeParameter(const char *name) { return parameters.remove(name); }
	// Returns ~0u when no parameter has that name, which is exactly what hasParameter tests.
	uint32_t findParameter(const char *name) const { return parameters.find(name); }
	bool hasParameter(const char *name) const { return parameters.find(name) != ~0u; }
	uint32_t getNumParameters() const { return parameters.size(); }

	Flags getParameterFlags(uint32_t index) const { return parameters.getFlags(index); }
	Flags getParameterFlags(const char *name) const { return parameters.getFlags(name); }
	bool hasParameterFlag(uint32_t index, Flags flags) const { return parameters.hasFlag(index, flags); }
	bool hasParameterFlag(const char *name, Flags flags) const { return parameters.hasFlag(name, flags); }
	bool hasParameterFlags(uint32_t index, Flags flags) const { return parameters.hasFlags(index, flags); }
	bool hasParameterFlags(const char *name, Flags flags) const { return parameters.hasFlags(name, flags); }

	bool getParameterBool(uint32_t index, bool value = false) const { return parameters.getBool(index, value); }
	bool getParameterBool(const char *name, bool value = false) const { return parameters.getBool(name, value); }
	float getParameterScalar(uint32_t index, float value = 0.0f) const { return parameters.getScalar(index, value); }
	float getParameterScalar(const char *name, float value = 0.0f) const { return parameters.getScalar(name, value); }
	const Vector4<float> &getParameterVector(uint32_t index, const Vector4<float> &value = Vector4<float>::zero) const { return parameters.getVector(index, value); }
	const Vector4<float> &getParameterVector(const char *name, const Vector4<float> &value = Vector4<float>::zero) const { return parameters.getVector(name, value); }
	const Color &getParameterColor(uint32_t index, const Color &value = Color::white) const { return parameters.getColor(index, value); }
	const Color &getParameterColor(const char *name, const Color &value = Color::white) const { return parameters.getColor(name, value); }
	// Unlike the name overload, the index overload takes no default for the fallback value.
	const String &getParameterName(uint32_t index, const String &value) const { return parameters.getName(index, value); }
	const String &getParameterName(const char *name, const String &value = String::null) const { return parameters.getName(name, value); }

	void copyParameters(const MeshAttachment *attachment) { parameters.copy(attachment->parameters); }
	// Orders attachments by their parameters alone; name, type, data and transform play no part.
	int32_t compare(const MeshAttachment *attachment) const { return parameters.compare(attachment->parameters); }
	uint64_t getMemory() const;

private:
	// MeshNode may write node directly, which setNode never does.
	friend class MeshNode;

	String name;
	// The node this attachment is registered with, or null; clear() nulls it.
	MeshNode *node = nullptr;
	String data;
	Type type = Unknown;
	MeshParameters<Parameter> parameters;
	// Local transform, reset to identity by clear() and edited in place by flipAxes.
	Matrix4x3<float> transform;
};

// Sized by NumTypes and indexed by Type.
extern const char *const mesh_attachment_type_names[MeshAttachment::NumTypes];

// The transform expressed in flipped axes on both sides: rows, then columns of the linear part.
void flip_axes(Matrix4x3<float> &m, uint32_t a, uint32_t b, uint32_t c);

} // namespace Velk
