// Typed vertex-data array of a mesh geometry, addressed directly or through an index set.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Bounds.h"
#include "core/Matrix4x3.h"
#include "core/String.h"
#include "image/Format.h"

namespace Velk {

class MeshGeometry;
class MeshIndices;

// Elements sit in data as size records of stride bytes each; indices, when set, points to the
// index set that addresses them, and geometry is the owner, which MeshGeometry's add, remove and
// replace calls set and clear.
class MeshAttribute {
public:
	// NumTypes is the count of the types before it and sizes attribute_type_names.
	enum Type : uint32_t {
		Unknown = 0,
		Position,
		Basis,
		Normal,
		Tangent,
		Binormal,
		TexCoord,
		Weights,
		Joints,
		Color,
		Crease,
		NumTypes,
	};

	explicit MeshAttribute(const char *name = nullptr, uint32_t index = 0);
	MeshAttribute(Type type, Format format, const char *name = nullptr, uint32_t index = 0);
	MeshAttribute(Type type, Format format, uint32_t size, const char *name, uint32_t index = 0);
	MeshAttribute(Type type, Format format, uint32_t size, uint32_t index);
	MeshAttribute(const MeshAttribute *attribute, uint32_t index);
	MeshAttribute(const MeshAttribute &attribute);
	~MeshAttribute();

	// Assignment is unavailable, so copies come only from the copy constructors.
	MeshAttribute &operator=(const MeshAttribute &) = delete;

	void clear();
	void create(Type type, Format format, uint32_t size);
	void setSize(uint32_t size, bool discard = false, bool clear = false);

	void setName(const char *name);
	const String &getName() const { return name; }
	void setIndex(uint32_t i) { index = i; }
	uint32_t getIndex() const { return index; }
	// Stores the pointer only; unlike MeshGeometry::addAttribute, this doesn't put the set into
	// the geometry's index list.
	void setIndices(MeshIndices *i) { indices = i; }
	MeshIndices *getIndices() const { return indices; }
	Type getType() const { return type; }
	Format getFormat() const { return format; }
	uint32_t getSize() const { return size; }
	uint32_t getStride() const { return stride; }
	bool empty() const { return size == 0; }
	unsigned char *getData() { return data; }
	const unsigned char *getData() const { return data; }

	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }
	uint64_t getMemory() const;

	// element data; a stride of 0 is the attribute's own stride, a size of 0 its current size
	void setData(const void *src, uint32_t num = 0, uint32_t src_stride = 0);
	void setData(const void *src, const Array<uint32_t> &positions, uint32_t src_stride = 0);
	void getData(void *dest, uint32_t num = 0, uint32_t dest_stride = 0) const;
	void getData(void *dest, const MeshIndices *indices, uint32_t dest_stride = 0) const;
	void getData(void *dest, const Array<uint32_t> &positions, uint32_t dest_stride = 0) const;

	MeshAttribute *toDirect(const MeshIndices *indices) const;
	MeshAttribute *toType(Type type) const;
	bool isPacked() const;

	// edits
	void flipWinding(uint32_t indices_type);
	void flipAxes(uint32_t a, uint32_t b, uint32_t c);
	bool setTransform(const Matrix4x3<float> &transform);
	bool morphAttribute(const MeshAttribute *attribute, float weight);
	void addAttribute(const MeshAttribute *attribute);
	int32_t compare(const MeshAttribute *attribute, const Matrix4x3<float> &transform, float threshold, bool data) const;

	// format conversion and packing
	MeshAttribute *toFormat(Format format) const;
	// Both sources are first brought to format f, so f is the format of one half; this attribute's
	// own format is the packed one, checked by can_pack.
	bool packAttributes(const MeshAttribute *attribute_0, const MeshAttribute *attribute_1, Format format);
	// Does no conversion: the two targets must already have the half formats and enough elements.
	bool unpackAttributes(MeshAttribute *attribute_0, MeshAttribute *attribute_1) const;

	// bounds of position-like data
	BoundBox<float> getBoundBox() const;
	BoundSphere<float> getBoundSphere() const;
	// Returns a rotation times the translation that moves the box centre to the origin; step is in
	// degrees, bit k of axes enables rotation about axis k, and iterations counts the z, y, x
	// rounds.
	Matrix4x3<float> getMinTransform(float step, uint32_t axes, uint32_t iterations) const;

	void setGeometry(MeshGeometry *geometry, bool check = false);
	MeshGeometry *getGeometry() const { return geometry; }

	// the 64-bit element of three 21-bit floats
	static uint32_t encode_f21(float value);
	static float decode_f21(uint32_t value);
	static uint64_t encode_rgbf21(float x, float y, float z);
	static void decode_rgbf21(uint64_t word, float &x, float &y, float &z);

private:
	// MeshGeometry reads and writes indices, geometry, type, size and stride directly.
	friend class MeshGeometry;

	void free_data();

	String name;
	// Tells apart attributes of one type; MeshGeometry::findAttribute matches on it.
	uint32_t index = 0;
	Type type = Unknown;
	Format format = FormatUnknown;
	// Null makes the attribute direct: MeshGeometry::validate then requires its size to equal the
	// primitive index count.
	MeshIndices *indices = nullptr;
	MeshGeometry *geometry = nullptr;
	// Element count; data holds size * stride bytes.
	uint32_t size = 0;
	uint32_t stride = 0;
	unsigned char *data = nullptr;
};

// Indexed by Type.
extern const char *const attribute_type_names[MeshAttribute::NumTypes];

} // namespace Velk
