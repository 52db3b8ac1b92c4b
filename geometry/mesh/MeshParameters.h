// The typed parameter list of materials and attachments: named records, one slot per value type, a bit per set slot.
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

// A material's record: every value type, images and blobs included.
struct MeshMaterialParameter {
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

	MeshMaterialParameter() = default;
	MeshMaterialParameter(const MeshMaterialParameter &parameter) { *this = parameter; }
	MeshMaterialParameter(MeshMaterialParameter &&parameter) = default;
	// the blob's data is copied, the source keeps it
	MeshMaterialParameter &operator=(const MeshMaterialParameter &parameter);
	MeshMaterialParameter &operator=(MeshMaterialParameter &&parameter) = default;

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

// An attachment's record: no matrix, image or blob, so the colour and name bits come right after the vector's.
struct MeshAttachmentParameter {
	using Flags = uint32_t;
	enum : uint32_t {
		FlagBool = 1 << 0,
		FlagScalar = 1 << 1,
		FlagVector = 1 << 2,
		FlagColor = 1 << 3,
		FlagName = 1 << 4,
		// slots the record does not have
		FlagMatrix = 0,
		FlagBlob = 0,
		FlagImage = 0,
	};

	String name;
	Flags flags = 0;
	bool value = false;
	float scalar = 0.0f;
	Vector4<float> vector = Vector4<float>::zero;
	Color color = Color::white;
	String text;
};

// Orders two values as the parameter comparison does: a NaN on the left orders first.
inline int32_t mesh_compare_float(float x, float y) {
	if(!(x >= y)) return -1;
	if(x > y) return 1;
	return 0;
}

inline int32_t mesh_compare_string(const String &a, const String &b) {
	if(a < b) return -1;
	if(a > b) return 1;
	return 0;
}

inline int32_t mesh_compare_floats(const float *a, const float *b, uint32_t num) {
	for(uint32_t i = 0; i < num; i++) {
		int32_t ret = mesh_compare_float(a[i], b[i]);
		if(ret != 0) return ret;
	}
	return 0;
}

// Parameters in insertion order with unique names; positions are not range-checked.
template <class P>
class MeshParameters {
public:
	using Flags = uint32_t;

	uint32_t size() const { return parameters.size(); }
	P &get(uint32_t index) { return parameters[index]; }
	const P &get(uint32_t index) const { return parameters[index]; }

	// Position of the first record with that name, ~0u when none.
	uint32_t find(const char *name) const {
		if(name == nullptr) name = "";
		for(uint32_t i = 0; i < parameters.size(); i++) {
			if(parameters[i].name == name) return i;
		}
		return ~0u;
	}
	bool remove(const char *name) {
		uint32_t i = find(name);
		return i != ~0u && parameters.remove(i);
	}
	void release() { parameters.release(); }

	void add(const char *name, bool value) { append(name, P::FlagBool).value = value; }
	void add(const char *name, float value) { append(name, P::FlagScalar).scalar = value; }
	void add(const char *name, const Vector4<float> &value) { append(name, P::FlagVector).vector = value; }
	void add(const char *name, const Matrix3x2<float> &value) { append(name, P::FlagMatrix).matrix = value; }
	void add(const char *name, const Velk::Color &value) { append(name, P::FlagColor).color = value; }
	void add(const char *name, const char *value) { append(name, P::FlagName).text = (value != nullptr) ? value : ""; }
	void add(const char *name, const String &value) {
		// the value may live in this list, which can move when a record is appended
		String copy = value;
		append(name, P::FlagName).text = copy;
	}
	void add(const char *name, const Image &value) {
		uint32_t i = find(name);
		if(i != ~0u && &parameters[i].image == &value) {
			parameters[i].flags |= P::FlagImage;
			return;
		}
		Image copy(value);
		append(name, P::FlagImage).image.copy(static_cast<Image&&>(copy));
	}
	// takes the blob's data over, leaving the blob empty
	void add(const char *name, Blob &value) { append(name, P::FlagBlob).blob = value; }

	Flags getFlags(uint32_t index) const { return parameters[index].flags; }
	Flags getFlags(const char *name) const {
		uint32_t i = find(name);
		return (i != ~0u) ? parameters[i].flags : 0;
	}
	// any of the bits, and all of them
	bool hasFlag(uint32_t index, Flags flags) const { return (parameters[index].flags & flags) != 0; }
	bool hasFlag(const char *name, Flags flags) const { return (getFlags(name) & flags) != 0; }
	bool hasFlags(uint32_t index, Flags flags) const { return (parameters[index].flags & flags) == flags; }
	bool hasFlags(const char *name, Flags flags) const {
		uint32_t i = find(name);
		return i != ~0u && hasFlags(i, flags);
	}

	// The slot's value when its bit is set, else the default.
	bool getBool(uint32_t index, bool value) const { return get_slot(index, P::FlagBool, &P::value, value); }
	bool getBool(const char *name, bool value) const { return get_slot(name, P::FlagBool, &P::value, value); }
	float getScalar(uint32_t index, float value) const { return get_slot(index, P::FlagScalar, &P::scalar, value); }
	float getScalar(const char *name, float value) const { return get_slot(name, P::FlagScalar, &P::scalar, value); }
	const Vector4<float> &getVector(uint32_t index, const Vector4<float> &value) const { return get_slot(index, P::FlagVector, &P::vector, value); }
	const Vector4<float> &getVector(const char *name, const Vector4<float> &value) const { return get_slot(name, P::FlagVector, &P::vector, value); }
	const Matrix3x2<float> &getMatrix(uint32_t index, const Matrix3x2<float> &value) const { return get_slot(index, P::FlagMatrix, &P::matrix, value); }
	const Matrix3x2<float> &getMatrix(const char *name, const Matrix3x2<float> &value) const { return get_slot(name, P::FlagMatrix, &P::matrix, value); }
	const Velk::Color &getColor(uint32_t index, const Velk::Color &value) const { return get_slot(index, P::FlagColor, &P::color, value); }
	const Velk::Color &getColor(const char *name, const Velk::Color &value) const { return get_slot(name, P::FlagColor, &P::color, value); }
	const String &getName(uint32_t index, const String &value) const { return get_slot(index, P::FlagName, &P::text, value); }
	// a record of that name without text gives the empty text, not the default
	const String &getName(const char *name, const String &value) const {
		uint32_t i = find(name);
		if(i == ~0u) return value;
		return (parameters[i].flags & P::FlagName) ? parameters[i].text : String::null;
	}

	// Record by record; nothing when both are the same list.
	void copy(const MeshParameters &other) {
		if(&other.parameters != &parameters) parameters.copy(other.parameters.get(), other.parameters.size());
	}

	// Counts, then per record the flags (signed), the name and every set slot; images and blobs are not compared.
	int32_t compare(const MeshParameters &other) const {
		if(parameters.size() != other.parameters.size()) return (parameters.size() < other.parameters.size()) ? -1 : 1;
		for(uint32_t i = 0; i < parameters.size(); i++) {
			int32_t ret = compare_record(parameters[i], other.parameters[i]);
			if(ret != 0) return ret;
		}
		return 0;
	}

	// The capacity in records and every record's texts; with contents also the images and blobs.
	uint64_t getMemory(bool contents) const {
		uint64_t ret = (uint64_t)parameters.capacity() * sizeof(P);
		for(const P &p : parameters) {
			ret += p.name.getCapacity() + p.text.getCapacity();
			if constexpr(P::FlagImage != 0) {
				if(contents && p.image.getType() != Image::TypeUnknown) ret += (uint64_t)p.image.getLayerSize(1) * p.image.getFaces() * p.image.getLayers();
				if(contents) ret += sizeof(Image) + p.blob.getSize();
			}
		}
		return ret;
	}

private:
	// The record of that name (appended with defaults when absent) with the flag set.
	P &append(const char *name, Flags flag) {
		uint32_t index = find(name);
		if(index == ~0u) {
			index = parameters.size();
			parameters.resize(index + 1, true);
			parameters[index] = P();
			parameters[index].name = (name != nullptr) ? name : "";
			parameters[index].flags = flag;
		}
		parameters[index].flags |= flag;
		return parameters[index];
	}

	template <class T>
	const T &get_slot(uint32_t index, Flags flag, T P::*slot, const T &value) const {
		return (parameters[index].flags & flag) ? parameters[index].*slot : value;
	}
	template <class T>
	const T &get_slot(const char *name, Flags flag, T P::*slot, const T &value) const {
		uint32_t i = find(name);
		return (i != ~0u) ? get_slot(i, flag, slot, value) : value;
	}

	static int32_t compare_record(const P &a, const P &b) {
		if(a.flags != b.flags) return ((int32_t)a.flags < (int32_t)b.flags) ? -1 : 1;
		int32_t ret = mesh_compare_string(a.name, b.name);
		if(ret == 0 && (a.flags & P::FlagBool) && a.value != b.value) ret = a.value ? 1 : -1;
		if(ret == 0 && (a.flags & P::FlagScalar)) ret = mesh_compare_float(a.scalar, b.scalar);
		if(ret == 0 && (a.flags & P::FlagVector)) ret = mesh_compare_floats(&a.vector.x, &b.vector.x, 4);
		if constexpr(P::FlagMatrix != 0) {
			if(ret == 0 && (a.flags & P::FlagMatrix)) {
				ret = mesh_compare_floats(&a.matrix.rows[0].x, &b.matrix.rows[0].x, 3);
				if(ret == 0) ret = mesh_compare_floats(&a.matrix.rows[1].x, &b.matrix.rows[1].x, 3);
			}
		}
		if(ret == 0 && (a.flags & P::FlagColor)) ret = mesh_compare_floats(&a.color.r, &b.color.r, 4);
		if(ret == 0 && (a.flags & P::FlagName)) ret = mesh_compare_string(a.text, b.text);
		return ret;
	}

	Array<P> parameters;
};

} // namespace Velk
