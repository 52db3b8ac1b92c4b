// Light or camera hung on a brep node, with a double-precision placement and typed parameters.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Color.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "core/Vector.h"

namespace Velk {

class BrepNode;

class BrepAttachment {
public:
	enum Type : uint32_t {
		Unknown = 0,
		LightGlobal,
		LightPoint,
		LightSpot,
		CameraPerspective,
		CameraOrtho,
		NumTypes,
	};

	using Flags = uint32_t;
	enum : uint32_t {
		FlagBool = 1 << 0,
		FlagScalar = 1 << 1,
		FlagVector = 1 << 2,
		FlagColor = 1 << 3,
		FlagName = 1 << 4,
	};

	struct Parameter {
		String name;
		Flags flags = 0;
		bool value = false;
		float scalar = 0.0f;
		Vector4<float> vector = Vector4<float>::zero;
		Color color = Color::white;
		String text;
	};

	static const char *const TypeColor, *const TypeIntensity, *const TypeInnerAngle, *const TypeOuterAngle;
	static const char *const TypeAttenuation, *const TypeRadius, *const TypeShadow, *const TypeAspect;
	static const char *const TypeFovX, *const TypeFovY, *const TypeSizeX, *const TypeSizeY, *const TypeZNear, *const TypeZFar;

	explicit BrepAttachment(const char *name = nullptr);
	BrepAttachment(Type type, const char *name = nullptr);
	BrepAttachment(BrepNode *node, const char *name = nullptr);
	explicit BrepAttachment(const BrepAttachment *attachment);
	BrepAttachment(const BrepAttachment &attachment);
	~BrepAttachment();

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

	void setNode(BrepNode *node, bool check = false);
	BrepNode *getNode() const { return node; }

	void setTransform(const Matrix4x3<double> &t) { transform = t; }
	void setTransform(const Vector3<double> &scale);
	const Matrix4x3<double> &getTransform() const { return transform; }
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);

	// parameters
	void addParameter(const char *name, bool value);
	void addParameter(const char *name, float value);
	void addParameter(const char *name, const Vector4<float> &value);
	void addParameter(const char *name, const Color &value);
	void addParameter(const char *name, const char *value);
	void addParameter(const char *name, const String &value);
	bool removeParameter(const char *name);
	uint32_t findParameter(const char *name) const;
	bool hasParameter(const char *name) const { return findParameter(name) != ~0u; }
	uint32_t getNumParameters() const { return parameters.size(); }

	Flags getParameterFlags(uint32_t index) const { return parameters[index].flags; }
	Flags getParameterFlags(const char *name) const;
	bool hasParameterFlag(uint32_t index, Flags flags) const { return (parameters[index].flags & flags) != 0; }
	bool hasParameterFlag(const char *name, Flags flags) const;
	bool hasParameterFlags(uint32_t index, Flags flags) const { return (parameters[index].flags & flags) == flags; }
	bool hasParameterFlags(const char *name, Flags flags) const;

	bool getParameterBool(uint32_t index, bool value = false) const;
	bool getParameterBool(const char *name, bool value = false) const;
	float getParameterScalar(uint32_t index, float value = 0.0f) const;
	float getParameterScalar(const char *name, float value = 0.0f) const;
	const Vector4<float> &getParameterVector(uint32_t index, const Vector4<float> &value = Vector4<float>::zero) const;
	const Vector4<float> &getParameterVector(const char *name, const Vector4<float> &value = Vector4<float>::zero) const;
	const Color &getParameterColor(uint32_t index, const Color &value = Color::white) const;
	const Color &getParameterColor(const char *name, const Color &value = Color::white) const;
	const String &getParameterName(uint32_t index, const String &value) const;
	const String &getParameterName(const char *name, const String &value = String::null) const;

	void copyParameters(const BrepAttachment *attachment);
	int32_t compare(const BrepAttachment *attachment) const;
	uint64_t getMemory() const;

private:
	friend class BrepNode;

	String name;
	BrepNode *node = nullptr;
	String data;
	Type type = Unknown;
	Array<Parameter> parameters;
	Matrix4x3<double> transform;
};

extern const char *const brep_attachment_type_names[BrepAttachment::NumTypes];


} // namespace Velk
