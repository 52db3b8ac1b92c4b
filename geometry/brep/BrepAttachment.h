// Light or camera hung on a brep node, with a double-precision placement and typed parameters.
#pragma once

#include <cstdint>

#include "core/Color.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

class BrepNode;

// A named light or camera hung on a brep node. It has a type, free-form data, typed parameters and
// its own transform. The node link is a non-owning back pointer that BrepNode may set directly.
class BrepAttachment {
public:
	// Indexes brep_attachment_type_names.
	enum Type : uint32_t {
		Unknown = 0,
		LightGlobal,
		LightPoint,
		LightSpot,
		CameraPerspective,
		CameraOrtho,
		NumTypes,
	};

	using Parameter = MeshAttachmentParameter;
	using Flags = Parameter::Flags;
	// Parameter flags re-exported from the mesh attachment parameter, with the same values.
	enum : uint32_t {
		FlagBool = Parameter::FlagBool,
		FlagScalar = Parameter::FlagScalar,
		FlagVector = Parameter::FlagVector,
		FlagColor = Parameter::FlagColor,
		FlagName = Parameter::FlagName,
	};

	// Names of the light and camera parameters.
	static const char *const TypeColor, *const TypeIntensity, *const TypeInnerAngle, *const TypeOuterAngle;
	static const char *const TypeAttenuation, *const TypeRadius, *const TypeShadow, *const TypeAspect;
	static const char *const TypeFovX, *const TypeFovY, *const TypeSizeX, *const TypeSizeY, *const TypeZNear, *const TypeZFar;

	// Makes an attachment of type Unknown; a null name becomes empty.
	explicit BrepAttachment(const char *name = nullptr);
	BrepAttachment(Type type, const char *name = nullptr);
	// Makes an attachment and attaches it to node right away.
	BrepAttachment(BrepNode *node, const char *name = nullptr);
	// Copy without a node; the parameters and transform are copied.
	explicit BrepAttachment(const BrepAttachment *attachment);
	BrepAttachment(const BrepAttachment &attachment);
	~BrepAttachment();

	// Assignment is deleted; copy through the constructors.
	BrepAttachment &operator=(const BrepAttachment &) = delete;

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

	// check is passed on to the node's addAttachment.
	void setNode(BrepNode *node, bool check = false);
	BrepNode *getNode() const { return node; }

	void setTransform(const Matrix4x3<double> &t) { transform = t; }
	// Scales only the translation of the current transform.
	void setTransform(const Vector3<double> &scale);
	const Matrix4x3<double> &getTransform() const { return transform; }
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);

	// parameters
	void addParameter(const char *name, bool value) { parameters.add(name, value); }
	void addParameter(const char *name, float value) { parameters.add(name, value); }
	void addParameter(const char *name, const Vector4<float> &value) { parameters.add(name, value); }
	void addParameter(const char *name, const Color &value) { parameters.add(name, value); }
	void addParameter(const char *name, const char *value) { parameters.add(name, value); }
	void addParameter(const char *name, const String &value) { parameters.add(name, value); }
	bool removeParameter(const char *name) { return parameters.remove(name); }
	uint32_t findParameter(const char *name) const { return parameters.find(name); }
	bool hasParameter(const char *name) const { return parameters.find(name) != ~0u; }
	uint32_t getNumParameters() const { return parameters.size(); }

	Flags getParameterFlags(uint32_t index) const { return parameters.getFlags(index); }
	Flags getParameterFlags(const char *name) const { return parameters.getFlags(name); }
	bool hasParameterFlag(uint32_t index, Flags flags) const { return parameters.hasFlag(index, flags); }
	bool hasParameterFlag(const char *name, Flags flags) const { return parameters.hasFlag(name, flags); }
	bool hasParameterFlags(uint32_t index, Flags flags) const { return parameters.hasFlags(index, flags); }
	bool hasParameterFlags(const char *name, Flags flags) const { return parameters.hasFlags(name, flags); }

	// Each getter forwards to parameters with the given value as the default.
	bool getParameterBool(uint32_t index, bool value = false) const { return parameters.getBool(index, value); }
	bool getParameterBool(const char *name, bool value = false) const { return parameters.getBool(name, value); }
	float getParameterScalar(uint32_t index, float value = 0.0f) const { return parameters.getScalar(index, value); }
	float getParameterScalar(const char *name, float value = 0.0f) const { return parameters.getScalar(name, value); }
	const Vector4<float> &getParameterVector(uint32_t index, const Vector4<float> &value = Vector4<float>::zero) const { return parameters.getVector(index, value); }
	const Vector4<float> &getParameterVector(const char *name, const Vector4<float> &value = Vector4<float>::zero) const { return parameters.getVector(name, value); }
	const Color &getParameterColor(uint32_t index, const Color &value = Color::white) const { return parameters.getColor(index, value); }
	const Color &getParameterColor(const char *name, const Color &value = Color::white) const { return parameters.getColor(name, value); }
	// The index form has no default value, unlike the name form.
	const String &getParameterName(uint32_t index, const String &value) const { return parameters.getName(index, value); }
	const String &getParameterName(const char *name, const String &value = String::null) const { return parameters.getName(name, value); }

	// Replaces these parameters with a copy of the other attachment's.
	void copyParameters(const BrepAttachment *attachment) { parameters.copy(attachment->parameters); }
	// Compares only the parameters, not name, type or transform.
	int32_t compare(const BrepAttachment *attachment) const { return parameters.compare(attachment->parameters); }
	uint64_t getMemory() const;

private:
	// Lets BrepNode set and clear the node field.
	friend class BrepNode;

	String name;
	// Non-owning link to the node holding this attachment, null when detached.
	BrepNode *node = nullptr;
	String data;
	Type type = Unknown;
	// Parameter list keyed by name.
	MeshParameters<Parameter> parameters;
	Matrix4x3<double> transform;
};

// Type names indexed by Type, NumTypes entries.
extern const char *const brep_attachment_type_names[BrepAttachment::NumTypes];


} // namespace Velk
