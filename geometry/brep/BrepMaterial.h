// Appearance of the faces of a brep geometry: free text and a list of named, typed parameters.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Blob.h"
#include "core/Color.h"
#include "core/Matrix3x2.h"
#include "core/String.h"
#include "core/Vector.h"
#include "image/Image.h"

namespace Velk {

class BrepGeometry;

class BrepMaterial {
public:
	using Flags = uint32_t;
	enum : uint32_t {
		FlagBool = 1 << 0,
		FlagScalar = 1 << 1,
		FlagVector = 1 << 2,
		FlagMatrix = 1 << 3,
		FlagColor = 1 << 4,
		FlagName = 1 << 5,
		FlagBlob = 1 << 6,
		FlagImage = 1 << 7,
	};

	struct Parameter {
		Parameter() = default;
		Parameter(const Parameter &parameter) { *this = parameter; }
		Parameter(Parameter &&parameter) = default;
		// the blob's data is copied, the source keeps it
		Parameter &operator=(const Parameter &parameter);
		Parameter &operator=(Parameter &&parameter) = default;

		String name;
		Flags flags = 0;
		bool value = false;
		float scalar = 0.0f;
		Vector4<float> vector = Vector4<float>::zero;
		Matrix3x2<float> matrix = Matrix3x2<float>::zero;
		Velk::Color color = Velk::Color::white;
		String text;
		Image image;
		Blob blob;
	};

	static const char *const TypeColor, *const TypeDoubleSided;

	explicit BrepMaterial(const char *name = nullptr);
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
	void addParameter(const char *name, bool value);
	void addParameter(const char *name, float value);
	void addParameter(const char *name, const Vector4<float> &value);
	void addParameter(const char *name, const Matrix3x2<float> &value);
	void addParameter(const char *name, const Velk::Color &value);
	void addParameter(const char *name, const char *value);
	void addParameter(const char *name, const String &value);
	void addParameter(const char *name, const Image &value);
	// takes the blob's data over, leaving the blob empty
	void addParameter(const char *name, Blob &value);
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
	const Matrix3x2<float> &getParameterMatrix(uint32_t index, const Matrix3x2<float> &value = Matrix3x2<float>::zero) const;
	const Matrix3x2<float> &getParameterMatrix(const char *name, const Matrix3x2<float> &value = Matrix3x2<float>::zero) const;
	const Velk::Color &getParameterColor(uint32_t index, const Velk::Color &value = Velk::Color::white) const;
	const Velk::Color &getParameterColor(const char *name, const Velk::Color &value = Velk::Color::white) const;
	const String &getParameterName(uint32_t index, const String &value) const;
	const String &getParameterName(const char *name, const String &value = String::null) const;
	Image &getParameterImage(uint32_t index) { return parameters[index].image; }
	const Image &getParameterImage(uint32_t index) const { return parameters[index].image; }
	Blob &getParameterBlob(uint32_t index) { return parameters[index].blob; }
	const Blob &getParameterBlob(uint32_t index) const { return parameters[index].blob; }

	void copyParameters(const BrepMaterial *material);
	int32_t compare(const BrepMaterial *material) const;
	uint64_t getMemory() const;

private:
	friend class BrepGeometry;

	String name;
	BrepGeometry *geometry = nullptr;
	uint32_t index = ~0u;
	String data;
	Array<Parameter> parameters;
};

} // namespace Velk
