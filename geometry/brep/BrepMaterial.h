// Appearance of the faces of a brep geometry: free text and a list of named, typed parameters.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "geometry/mesh/MeshParameters.h"

namespace Velk {

class BrepGeometry;

// A material belongs to at most one geometry, and its index equals its position in that geometry's
// list.
class BrepMaterial {
public:
	using Parameter = MeshMaterialParameter;
	using Flags = Parameter::Flags;
	// These mirror the parameter flags so callers can test parameter kinds through this class.
	enum : uint32_t {
		FlagBool = Parameter::FlagBool,
		FlagScalar = Parameter::FlagScalar,
		FlagVector = Parameter::FlagVector,
		FlagMatrix = Parameter::FlagMatrix,
		FlagColor = Parameter::FlagColor,
		FlagName = Parameter::FlagName,
		FlagBlob = Parameter::FlagBlob,
		FlagImage = Parameter::FlagImage,
	};

	// Defined as "color" and "double_sided".
	static const char *const TypeColor, *const TypeDoubleSided;

	explicit BrepMaterial(const char *name = nullptr);
	// Registers with the geometry during construction, so geometry must not be null.
	BrepMaterial(BrepGeometry *geometry, const char *name = nullptr);
	explicit BrepMaterial(const BrepMaterial *material);
	BrepMaterial(const BrepMaterial &material);
	~BrepMaterial();

	BrepMaterial &operator=(const BrepMaterial &) = delete;

	void clear();

	void setName(const char *name);
	const String &getName() const { return name; }
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	void setData(const char *data);
	void setData(const String &data);
	const String &getData() const { return data; }

	void setGeometry(BrepGeometry *geometry, bool check = false);
	BrepGeometry *getGeometry() const { return geometry; }

	// parameters
	void addParameter(const char *name, bool value) { parameters.add(name, value); }
	void addParameter(const char *name, float value) { parameters.add(name, value); }
	void addParameter(const char *name, const Vector4<float> &value) { parameters.add(name, value); }
	void addParameter(const char *name, const Matrix3x2<float> &value) { parameters.add(name, value); }
	void addParameter(const char *name, const Velk::Color &value) { parameters.add(name, value); }
	void addParameter(const char *name, const char *value) { parameters.add(name, value); }
	void addParameter(const char *name, const String &value) { parameters.add(name, value); }
	void addParameter(const char *name, const Image &value) { parameters.add(name, value); }
	// takes the blob's data over, leaving the blob empty
	void addParameter(const char *name, Blob &value) { parameters.add(name, value); }
	bool removeParameter(const char *name) { return parameters.remove(name); }
	uint32_t findParameter(const char *name) const { return parameters.find(name); }
	// findParameter gives ~0u for a missing name, which is what this tests.
	bool hasParameter(const char *name) const { return parameters.find(name) != ~0u; }
	uint32_t getNumParameters() const { return parameters.size(); }

	Flags getParameterFlags(uint32_t index) const { return parameters.getFlags(index); }
	Flags getParameterFlags(const char *name) const { return parameters.getFlags(name); }
	bool hasParameterFlag(uint32_t index, Flags flags) const { return parameters.hasFlag(index, flags); }
	bool hasParameterFlag(const char *name, Flags flags) const { return parameters.hasFlag(name, flags); }
	bool hasParameterFlags(uint32_t index, Flags flags) const { return parameters.hasFlags(index, flags); }
	bool hasParameterFlags(const char *name, Flags flags) const { return parameters.hasFlags(name, flags); }

	// Each getter forwards the index or name, together with the given default, to the parameter
	// list.
	bool getParameterBool(uint32_t index, bool value = false) const { return parameters.getBool(index, value); }
	bool getParameterBool(const char *name, bool value = false) const { return parameters.getBool(name, value); }
	float getParameterScalar(uint32_t index, float value = 0.0f) const { return parameters.getScalar(index, value); }
	float getParameterScalar(const char *name, float value = 0.0f) const { return parameters.getScalar(name, value); }
	const Vector4<float> &getParameterVector(uint32_t index, const Vector4<float> &value = Vector4<float>::zero) const { return parameters.getVector(index, value); }
	const Vector4<float> &getParameterVector(const char *name, const Vector4<float> &value = Vector4<float>::zero) const { return parameters.getVector(name, value); }
	const Matrix3x2<float> &getParameterMatrix(uint32_t index, const Matrix3x2<float> &value = Matrix3x2<float>::zero) const { return parameters.getMatrix(index, value); }
	const Matrix3x2<float> &getParameterMatrix(const char *name, const Matrix3x2<float> &value = Matrix3x2<float>::zero) const { return parameters.getMatrix(name, value); }
	const Velk::Color &getParameterColor(uint32_t index, const Velk::Color &value = Velk::Color::white) const { return parameters.getColor(index, value); }
	const Velk::Color &getParameterColor(const char *name, const Velk::Color &value = Velk::Color::white) const { return parameters.getColor(name, value); }
	// Unlike the name overload, the index overload has no default value.
	const String &getParameterName(uint32_t index, const String &value) const { return parameters.getName(index, value); }
	const String &getParameterName(const char *name, const String &value = String::null) const { return parameters.getName(name, value); }
	Image &getParameterImage(uint32_t index) { return parameters.get(index).image; }
	const Image &getParameterImage(uint32_t index) const { return parameters.get(index).image; }
	Blob &getParameterBlob(uint32_t index) { return parameters.get(index).blob; }
	const Blob &getParameterBlob(uint32_t index) const { return parameters.get(index).blob; }

	// The copy constructor uses this to take the source's parameters.
	void copyParameters(const BrepMaterial *material) { parameters.copy(material->parameters); }
	// Only the parameters are compared, and name and data are ignored. As a result,
	// optimizeMaterials merges materials that differ only in name or data.
	int32_t compare(const BrepMaterial *material) const { return parameters.compare(material->parameters); }
	uint64_t getMemory() const;

private:
	// BrepGeometry writes geometry and index directly.
	friend class BrepGeometry;

	String name;
	// Holds the owning geometry, or null. BrepGeometry sets it to null before deleting a material.
	BrepGeometry *geometry = nullptr;
	// Holds the material's position in its geometry's list, or ~0u while detached.
	uint32_t index = ~0u;
	String data;
	MeshParameters<Parameter> parameters;
};

} // namespace Velk
