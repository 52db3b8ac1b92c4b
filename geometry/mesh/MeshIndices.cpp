// Index sets: storage, conversion between the three index formats, comparison and primitive conversions.
#include "geometry/mesh/MeshIndices.h"

#include <cstring>

#include "core/Allocator.h"
#include "core/Log.h"
#include "geometry/mesh/MeshGeometry.h"

namespace Velk {

// One name for each Type value, in enum order.
const char *const indices_type_names[MeshIndices::NumTypes] = {
	"Unknown", "Point", "Line", "Triangle", "Quadrilateral", "Material", "Group", "Joint", "Edge",
};
// Corners per primitive. The entry is 0 for types that are not primitive lists.
const uint32_t indices_primitive_sizes[MeshIndices::NumTypes] = { 0, 1, 2, 3, 4, 0, 0, 0, 0 };

namespace {

bool is_index_format(Format format) {
	return format == FormatRu8 || format == FormatRu16 || format == FormatRu32;
}

// position counts elements, not bytes. memcpy reads the 16 and 32 bit values without needing
// aligned data. Any other format reads as 0.
uint32_t read_index(const unsigned char *data, Format format, uint32_t position) {
	switch(format) {
		case FormatRu8: return data[position];
		case FormatRu16: { uint16_t v; memcpy(&v, data + position * 2, 2); return v; }
		case FormatRu32: { uint32_t v; memcpy(&v, data + position * 4, 4); return v; }
		default: return 0;
	}
}

// Values are cut to the target width, so 300 written as Ru8 stores 44.
void write_index(unsigned char *data, Format format, uint32_t position, uint32_t value) {
	switch(format) {
		case FormatRu8: data[position] = (uint8_t)value; break;
		case FormatRu16: { uint16_t v = (uint16_t)value; memcpy(data + position * 2, &v, 2); break; }
		case FormatRu32: memcpy(data + position * 4, &value, 4); break;
		default: break;
	}
}

} // namespace

MeshIndices::MeshIndices(const char *name) : name(name != nullptr ? name : "") {}

MeshIndices::MeshIndices(Type type, Format format, const char *name)
	: name(name != nullptr ? name : ""), type(type), format(format), stride(mesh_format_stride(format)) {}

// The storage is allocated with discard set, so its contents are not zeroed.
MeshIndices::MeshIndices(Type type, Format format, uint32_t size, const char *name) : MeshIndices(type, format, name) {
	if(size != 0) setSize(size, true, false);
}

// Each source element is written repeat times. The name is copied after the data.
MeshIndices::MeshIndices(const MeshIndices *indices, uint32_t repeat)
	: type(indices->type), format(indices->format), stride(indices->stride) {
	if(indices->size != 0) setData(indices->data, indices->format, indices->size, repeat);
	name = indices->name;
}

MeshIndices::MeshIndices(const MeshIndices &indices) : MeshIndices(&indices, 1) {}

// clear detaches the set from its geometry and frees the data.
MeshIndices::~MeshIndices() {
	clear();
	name.release();
}

// Passes the allocation's byte size, size*stride, back to the allocator.
void MeshIndices::free_data() {
	Allocator::free(data, (size_t)size * stride);
	data = nullptr;
	size = 0;
}

void MeshIndices::clear() {
	name.clear();
	if(geometry != nullptr) geometry->removeIndices(this);
	geometry = nullptr;
	free_data();
}

// Frees the old data before stride changes, so the byte count handed back matches the allocation.
void MeshIndices::create(Type t, Format f, uint32_t num) {
	free_data();
	type = t;
	format = f;
	stride = mesh_format_stride(f);
	if(num != 0) setSize(num, true, false);
}

// A size equal to the current one does nothing. discard skips copying the old contents, and clear
// zeroes only the grown tail. If the allocator returns null, the old data is still freed and the
// set ends empty.
void MeshIndices::setSize(uint32_t num, bool discard, bool clear) {
	if(num == size) return;
	unsigned char *block = Allocator::allocate((size_t)num * stride);
	if(block != nullptr) {
		uint32_t keep = (num < size) ? num : size;
		if(!discard && keep != 0) memcpy(block, data, (size_t)keep * stride);
		if(clear && num > size) memset(block + (size_t)size * stride, 0, (size_t)(num - size) * stride);
	}
	Allocator::free(data, (size_t)size * stride);
	data = block;
	size = (block != nullptr) ? num : 0;
}

void MeshIndices::setName(const char *n) { name = (n != nullptr) ? n : ""; }

// Values at or above NumTypes read as "Unknown".
const char *MeshIndices::getTypeName(Type t) { return (t < NumTypes) ? indices_type_names[t] : "Unknown"; }

uint32_t MeshIndices::getPrimitiveSize() const { return (type < NumTypes) ? indices_primitive_sizes[type] : 0; }

// Counts the name capacity, the data bytes and the object itself.
uint64_t MeshIndices::getMemory() const { return name.getCapacity() + (uint64_t)size * stride + sizeof(MeshIndices); }

// A num of 0 takes size/repeat. Example: size 12 and repeat 3 read 4 values, each written 3 times.
// Equal formats with repeat 1 are copied raw for any format. Otherwise both formats must be index
// formats, or the freshly sized data is left unwritten.
void MeshIndices::setData(const void *src, Format src_format, uint32_t num, uint32_t repeat) {
	if(src_format == FormatUnknown) src_format = format;
	if(num == 0) num = size / repeat;
	setSize(num * repeat, true, false);
	if(data == nullptr) return;
	const unsigned char *s = static_cast<const unsigned char*>(src);
	if(src_format == format && repeat == 1) {
		memcpy(data, s, (size_t)num * stride);
		return;
	}
	if(!is_index_format(src_format) || !is_index_format(format)) return;
	for(uint32_t i = 0; i < num; i++) {
		uint32_t value = read_index(s, src_format, i);
		for(uint32_t j = 0; j < repeat; j++) write_index(data, format, i * repeat + j, value);
	}
}

// A num of 0 fills from offset to the end.
void MeshIndices::setData(uint32_t value, uint32_t num, uint32_t offset) {
	if(num == 0) num = size - offset;
	for(uint32_t i = 0; i < num; i++) write_index(data, format, offset + i, value);
}

// Reads every step-th element, and a num of 0 takes size/step. Example: size 12 and step 3 give
// elements 0, 3, 6 and 9.
void MeshIndices::getData(void *dest, Format dest_format, uint32_t num, uint32_t step) const {
	if(dest_format == FormatUnknown) dest_format = format;
	if(num == 0) num = size / step;
	unsigned char *d = static_cast<unsigned char*>(dest);
	if(dest_format == format && step == 1) {
		if(num != 0) memcpy(d, data, (size_t)num * stride);
		return;
	}
	if(!is_index_format(dest_format) || !is_index_format(format)) return;
	for(uint32_t i = 0; i < num; i++) write_index(d, dest_format, i, read_index(data, format, i * step));
}

void MeshIndices::set(uint32_t position, uint32_t i0) { write_index(data, format, position, i0); }
void MeshIndices::set(uint32_t position, uint32_t i0, uint32_t i1) {
	set(position, i0);
	set(position + 1, i1);
}
void MeshIndices::set(uint32_t position, uint32_t i0, uint32_t i1, uint32_t i2) {
	set(position, i0, i1);
	set(position + 2, i2);
}
void MeshIndices::set(uint32_t position, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t i3) {
	set(position, i0, i1);
	set(position + 2, i2, i3);
}

uint32_t MeshIndices::get(uint32_t position) const { return read_index(data, format, position); }
// For non-index formats the outputs are left untouched.
void MeshIndices::get(uint32_t position, uint32_t &i0, uint32_t &i1) const {
	if(!is_index_format(format)) return;
	i0 = get(position);
	i1 = get(position + 1);
}
void MeshIndices::get(uint32_t position, uint32_t &i0, uint32_t &i1, uint32_t &i2) const {
	if(!is_index_format(format)) return;
	get(position, i0, i1);
	i2 = get(position + 2);
}
void MeshIndices::get(uint32_t position, uint32_t &i0, uint32_t &i1, uint32_t &i2, uint32_t &i3) const {
	if(!is_index_format(format)) return;
	get(position, i0, i1);
	get(position + 2, i2, i3);
}

// True when every element equals its position. Non-index formats count as direct.
bool MeshIndices::isDirect() const {
	if(!is_index_format(format)) return true;
	for(uint32_t i = 0; i < size; i++) {
		if(get(i) != i) return false;
	}
	return true;
}

// Fewer than two elements count as uniform.
bool MeshIndices::isUniform() const {
	if(!is_index_format(format) || size < 2) return true;
	uint32_t first = get(0);
	for(uint32_t i = 1; i < size; i++) {
		if(get(i) != first) return false;
	}
	return true;
}

uint32_t MeshIndices::getMinIndex() const {
	if(size == 0) return 0;
	uint32_t ret = get(0);
	for(uint32_t i = 1; i < size; i++) {
		uint32_t v = get(i);
		if(v < ret) ret = v;
	}
	return ret;
}

// An empty set gives 0, the same as a set holding only 0.
uint32_t MeshIndices::getMaxIndex() const {
	uint32_t ret = 0;
	for(uint32_t i = 0; i < size; i++) {
		uint32_t v = get(i);
		if(v > ret) ret = v;
	}
	return ret;
}

// A triangle swaps corners 1 and 2. A quadrilateral swaps 1 and 3, so a b c d becomes a d c b.
// Corner 0 stays first in both.
void MeshIndices::flipWinding() {
	// an incomplete last primitive is left as it is
	if(type == Triangle) {
		for(uint32_t i = 0; i + 3 <= size; i += 3) {
			uint32_t a = get(i + 1), b = get(i + 2);
			set(i + 1, b, a);
		}
	} else if(type == Quadrilateral) {
		for(uint32_t i = 0; i + 4 <= size; i += 4) {
			uint32_t a = get(i + 1), b = get(i + 3);
			set(i + 1, b);
			set(i + 3, a);
		}
	}
}

// Orders by size, then type, then format, then element by element. Non-index formats compare equal
// once those match.
int32_t MeshIndices::compare(const MeshIndices *indices) const {
	if(size != indices->size) return (size < indices->size) ? -1 : 1;
	if(type != indices->type) return ((int32_t)type < (int32_t)indices->type) ? -1 : 1;
	if(format != indices->format) return ((int32_t)format < (int32_t)indices->format) ? -1 : 1;
	if(!is_index_format(format)) return 0;
	for(uint32_t i = 0; i < size; i++) {
		uint32_t a = get(i), b = indices->get(i);
		if(a != b) return (a < b) ? -1 : 1;
	}
	return 0;
}

// Appends the other set's values plus base. With promote, the format widens to Ru32 when the
// largest value reaches 65536, and from Ru8 to Ru16 at 256. Example: an Ru8 set given a largest
// value of 300 becomes Ru16. If a non-empty allocation fails, the set stays unchanged.
void MeshIndices::addIndices(const MeshIndices *indices, uint32_t base, bool promote) {
	uint32_t old_size = size;
	uint32_t num = size + indices->size;
	Format new_format = format;
	if(promote && format != FormatRu32) {
		uint32_t max = indices->getMaxIndex() + base;
		if(max >= 65536) new_format = FormatRu32;
		else if(format == FormatRu8 && max >= 256) new_format = FormatRu16;
	}
	uint32_t new_stride = (new_format != format) ? mesh_format_stride(new_format) : stride;
	unsigned char *block = Allocator::allocate((size_t)num * new_stride);
	if(block == nullptr && num != 0 && new_stride != 0) return;
	// Existing elements are re-encoded when the format widens.
	if(new_format != format) {
		for(uint32_t i = 0; i < old_size; i++) write_index(block, new_format, i, read_index(data, format, i));
	} else if(old_size != 0) {
		memcpy(block, data, (size_t)old_size * stride);
	}
	for(uint32_t i = 0; i < indices->size; i++) write_index(block, new_format, old_size + i, indices->get(i) + base);
	Allocator::free(data, (size_t)size * stride);
	data = block;
	format = new_format;
	stride = new_stride;
	size = (block != nullptr) ? num : 0;
}

// Converts only between adjacent widths (Ru8↔Ru16↔Ru32). Narrowing cuts values as write_index
// does. The caller owns the result.
MeshIndices *MeshIndices::toFormat(Format f) const {
	bool ok = (format == FormatRu32 && f == FormatRu16) || (format == FormatRu16 && f == FormatRu32) ||
		(format == FormatRu16 && f == FormatRu8) || (format == FormatRu8 && f == FormatRu16);
	if(!ok) {
		Log::printf(Log::Error, "MeshIndices::toFormat(): can't convert %s to %s\n", getFormatName(format), getFormatName(f));
		return nullptr;
	}
	MeshIndices *ret = new MeshIndices(type, f, name.get());
	ret->setData(data, format, size, 1);
	return ret;
}

MeshIndices *MeshIndices::toType(Type t) const {
	auto refuse = [&](Type from, Type to) -> MeshIndices* {
		Log::printf(Log::Error, "MeshIndices::toType(): can't convert %s to %s\n", getTypeName(from), getTypeName(to));
		return nullptr;
	};
	MeshIndices *ret = nullptr;
	// These cases copy the data unchanged and only relabel the type. The caller owns every
	// non-null result.
	if((type == Unknown && t != Unknown) || ((type == Triangle || type == Quadrilateral) && t == Point)) {
		ret = new MeshIndices(t, format, name.get());
		if(size != 0) ret->setData(data, format, size, 1);
		return ret;
	}
	// Each primitive becomes p edges, closing back to corner 0, so a b c gives ab bc ca.
	if((type == Triangle || type == Quadrilateral) && t == Line) {
		uint32_t p = (type == Triangle) ? 3 : 4;
		uint32_t num = size / p;
		ret = new MeshIndices(Line, format, num * p * 2, name.get());
		for(uint32_t i = 0; i < num; i++) {
			for(uint32_t j = 0; j < p; j++) ret->set((i * p + j) * 2, get(i * p + j), get(i * p + (j + 1) % p));
		}
		return ret;
	}
	// a b c d splits into a b c and c d a.
	if(type == Quadrilateral && t == Triangle) {
		uint32_t num = size / 4;
		ret = new MeshIndices(Triangle, format, num * 6, name.get());
		for(uint32_t i = 0; i < num; i++) {
			uint32_t a, b, c, d;
			get(i * 4, a, b, c, d);
			ret->set(i * 6, a, b, c);
			ret->set(i * 6 + 3, c, d, a);
		}
		return ret;
	}
	// Inverts that split: triangles a b c and d e f join only when d == c and f == a, giving a b c
	// e.
	if(type == Triangle && t == Quadrilateral) {
		if(size % 6 != 0) return refuse(type, t);
		uint32_t num = size / 6;
		ret = new MeshIndices(Quadrilateral, format, num * 4, name.get());
		for(uint32_t i = 0; i < num; i++) {
			uint32_t a, b, c, d, e, f;
			get(i * 6, a, b, c);
			get(i * 6 + 3, d, e, f);
			if(a != f || c != d) {
				delete ret;
				return refuse(Triangle, Quadrilateral);
			}
			ret->set(i * 4, a, b, c, e);
		}
		return ret;
	}
	return refuse(type, t);
}

// Attaching goes through the new geometry's addIndices, which receives check. Detaching goes
// through the current geometry's removeIndices.
void MeshIndices::setGeometry(MeshGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addIndices(this, check);
	else geometry->removeIndices(this);
}

} // namespace Velk
