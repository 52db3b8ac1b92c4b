// Typed index set of a mesh geometry: primitives or per-primitive groupings in one index format.
#pragma once

#include <cstdint>

#include "core/String.h"
#include "image/Format.h"

namespace Velk {

class MeshGeometry;

class MeshIndices {
public:
	// Point to Quadrilateral are primitives of 1 to 4 corners. Material and Group hold one value
	// per primitive. The values index the two tables below.
	enum Type : uint32_t {
		Unknown = 0,
		Point,
		Line,
		Triangle,
		Quadrilateral,
		Material,
		Group,
		Joint,
		Edge,
		NumTypes,
	};

	explicit MeshIndices(const char *name = nullptr);
	MeshIndices(Type type, Format format, const char *name = nullptr);
	MeshIndices(Type type, Format format, uint32_t size, const char *name = nullptr);
	// Copies the other set, writing each of its elements repeat times.
	MeshIndices(const MeshIndices *indices, uint32_t repeat);
	MeshIndices(const MeshIndices &indices);
	~MeshIndices();

	// Copies go through the constructors only.
	MeshIndices &operator=(const MeshIndices &) = delete;

	void clear();
	void create(Type type, Format format, uint32_t size);
	// With the defaults, the kept elements are copied and any new ones are not zeroed.
	void setSize(uint32_t size, bool discard = false, bool clear = false);

	void setName(const char *name);
	const String &getName() const { return name; }
	Type getType() const { return type; }
	Format getFormat() const { return format; }
	uint32_t getSize() const { return size; }
	uint32_t getStride() const { return stride; }
	bool empty() const { return size == 0; }
	unsigned char *getData() { return data; }
	const unsigned char *getData() const { return data; }

	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }
	uint32_t getPrimitiveSize() const;
	uint64_t getMemory() const;

	// bulk data; a format of 0 is the own format, a size of 0 the current size divided by repeat or step
	void setData(const void *src, Format src_format, uint32_t num, uint32_t repeat = 1);
	// Writes one value into num elements starting at offset.
	void setData(uint32_t value, uint32_t num, uint32_t offset = 0);
	void getData(void *dest, Format dest_format, uint32_t num, uint32_t step = 1) const;

	// single indices, not checked against the size
	void set(uint32_t position, uint32_t i0);
	void set(uint32_t position, uint32_t i0, uint32_t i1);
	void set(uint32_t position, uint32_t i0, uint32_t i1, uint32_t i2);
	void set(uint32_t position, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3);
	uint32_t get(uint32_t position) const;
	void get(uint32_t position, uint32_t &i0, uint32_t &i1) const;
	void get(uint32_t position, uint32_t &i0, uint32_t &i1, uint32_t &i2) const;
	void get(uint32_t position, uint32_t &i0, uint32_t &i1, uint32_t &i2, uint32_t &i3) const;

	bool isDirect() const;
	bool isUniform() const;
	uint32_t getMinIndex() const;
	uint32_t getMaxIndex() const;

	void flipWinding();
	int32_t compare(const MeshIndices *indices) const;
	void addIndices(const MeshIndices *indices, uint32_t base = 0, bool promote = true);
	MeshIndices *toFormat(Format format) const;
	MeshIndices *toType(Type type) const;

	void setGeometry(MeshGeometry *geometry, bool check = false);
	MeshGeometry *getGeometry() const { return geometry; }

private:
	// MeshGeometry manages the geometry link directly.
	friend class MeshGeometry;

	void free_data();

	String name;
	Type type = Unknown;
	Format format = FormatUnknown;
	// The geometry holding this set, or null. clear and the destructor detach the set from it.
	MeshGeometry *geometry = nullptr;
	// Element count. data holds size*stride bytes, with stride in bytes per element of the format.
	uint32_t size = 0;
	uint32_t stride = 0;
	unsigned char *data = nullptr;
};

// Both tables are indexed by Type.
extern const char *const indices_type_names[MeshIndices::NumTypes];
extern const uint32_t indices_primitive_sizes[MeshIndices::NumTypes];

// Stride of one element of a format: its pixel size, 0 for block formats.
inline uint32_t mesh_format_stride(Format format) { return isBlockFormat(format) ? 0 : format_sizes[format]; }

} // namespace Velk
