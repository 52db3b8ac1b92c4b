// Vertex attributes: storage, element access, winding and axis edits, transforms, morphing and comparison.
#include "geometry/mesh/MeshAttribute.h"

#include <bit>
#include <cstring>

#include "core/Allocator.h"
#include "core/Half.h"
#include "core/Log.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshHalf.h"
#include "geometry/mesh/MeshIndices.h"

namespace Velk {

// Indexed by Type in enum order; getTypeName returns "Unknown" for any value at or past NumTypes.
const char *const attribute_type_names[MeshAttribute::NumTypes] = {
	"Unknown", "Position", "Basis", "Normal", "Tangent", "Binormal", "TexCoord", "Weights", "Joints", "Color", "Crease",
};

MeshAttribute::MeshAttribute(const char *name, uint32_t index) : name(name != nullptr ? name : ""), index(index) {}

MeshAttribute::MeshAttribute(Type type, Format format, const char *name, uint32_t index)
	: name(name != nullptr ? name : ""), index(index), type(type), format(format), stride(mesh_format_stride(format)) {}

MeshAttribute::MeshAttribute(Type type, Format format, uint32_t size, const char *name, uint32_t index)
	: MeshAttribute(type, format, name, index) {
	// A nonzero size allocates without clearing, so element bytes are undefined until written.
	if(size != 0) setSize(size, true, false);
}

MeshAttribute::MeshAttribute(Type type, Format format, uint32_t size, uint32_t index) : MeshAttribute(type, format, size, nullptr, index) {}

// An i of ~0u keeps the source index. Geometry and indices are not copied, so the copy belongs to
// no MeshGeometry.
MeshAttribute::MeshAttribute(const MeshAttribute *attribute, uint32_t i)
	: index((i != ~0u) ? i : attribute->index), type(attribute->type), format(attribute->format), stride(attribute->stride) {
	if(attribute->size != 0) setData(attribute->data, attribute->size, 0);
	name = attribute->name;
}

MeshAttribute::MeshAttribute(const MeshAttribute &attribute) : MeshAttribute(&attribute, ~0u) {}

MeshAttribute::~MeshAttribute() {
	clear();
	name.release();
}

void MeshAttribute::free_data() {
	Allocator::free(data, (size_t)size * stride);
	data = nullptr;
	size = 0;
}

// Detaches from the geometry first, only drops the indices pointer, then frees the element
// storage.
void MeshAttribute::clear() {
	name.clear();
	if(geometry != nullptr) geometry->removeAttribute(this);
	indices = nullptr;
	geometry = nullptr;
	free_data();
}

// free_data runs before stride changes so the old block is freed with its own byte count. Its zero
// size means setSize copies nothing.
void MeshAttribute::create(Type t, Format f, uint32_t num) {
	free_data();
	type = t;
	format = f;
	stride = mesh_format_stride(f);
	if(num != 0) setSize(num, true, false);
}

// discard skips copying old contents, and clear zero-fills only the grown tail: going from 4 to 6
// elements with discard false and clear true copies elements 0..3 and zeroes 4 and 5. If
// allocation fails, the old block is still freed and size becomes 0, so callers test data against
// null.
void MeshAttribute::setSize(uint32_t num, bool discard, bool clear) {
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

void MeshAttribute::setName(const char *n) { name = (n != nullptr) ? n : ""; }

const char *MeshAttribute::getTypeName(Type t) { return (t < NumTypes) ? attribute_type_names[t] : "Unknown"; }

uint64_t MeshAttribute::getMemory() const { return name.getCapacity() + (uint64_t)size * stride + sizeof(MeshAttribute); }

// A num of 0 means the current size, and a src_stride of 0 means this stride. Matching strides
// need one memcpy; otherwise stride bytes are taken from every src_stride bytes, e.g. a 12-byte
// position out of a 32-byte interleaved vertex.
void MeshAttribute::setData(const void *src, uint32_t num, uint32_t src_stride) {
	if(num == 0) num = size;
	if(src_stride == 0) src_stride = stride;
	if(num != size) setSize(num, true, false);
	if(data == nullptr) return;
	const unsigned char *s = static_cast<const unsigned char*>(src);
	if(src_stride == stride) {
		memcpy(data, s, (size_t)num * stride);
		return;
	}
	for(uint32_t i = 0; i < num; i++) memcpy(data + (size_t)i * stride, s + (size_t)i * src_stride, stride);
}

// Source element i lands in slot positions[i], so every value must be below positions.size().
// Slots that no entry names keep uninitialized bytes.
void MeshAttribute::setData(const void *src, const Array<uint32_t> &positions, uint32_t src_stride) {
	if(src_stride == 0) src_stride = stride;
	if(positions.size() != size) setSize(positions.size(), true, false);
	if(data == nullptr) return;
	const unsigned char *s = static_cast<const unsigned char*>(src);
	for(uint32_t i = 0; i < positions.size(); i++) memcpy(data + (size_t)positions[i] * stride, s + (size_t)i * src_stride, stride);
}

void MeshAttribute::getData(void *dest, uint32_t num, uint32_t dest_stride) const {
	if(num == 0) num = size;
	if(num == 0 || data == nullptr) return;
	unsigned char *d = static_cast<unsigned char*>(dest);
	if(dest_stride == 0 || dest_stride == stride) {
		memcpy(d, data, (size_t)num * stride);
		return;
	}
	for(uint32_t i = 0; i < num; i++) memcpy(d + (size_t)i * dest_stride, data + (size_t)i * stride, stride);
}

void MeshAttribute::getData(void *dest, const MeshIndices *positions, uint32_t dest_stride) const {
	if(dest_stride == 0) dest_stride = stride;
	unsigned char *d = static_cast<unsigned char*>(dest);
	// Output element i is stored element positions->get(i), so repeated indices duplicate data.
	for(uint32_t i = 0; i < positions->getSize(); i++) memcpy(d + (size_t)i * dest_stride, data + (size_t)positions->get(i) * stride, stride);
}

void MeshAttribute::getData(void *dest, const Array<uint32_t> &positions, uint32_t dest_stride) const {
	if(dest_stride == 0) dest_stride = stride;
	unsigned char *d = static_cast<unsigned char*>(dest);
	for(uint32_t i = 0; i < positions.size(); i++) memcpy(d + (size_t)i * dest_stride, data + (size_t)positions[i] * stride, stride);
}

// Expands indexed data to one element per index; indices 0,1,2,2,3,0 give six elements. The caller
// owns the returned object.
MeshAttribute *MeshAttribute::toDirect(const MeshIndices *positions) const {
	MeshAttribute *ret = new MeshAttribute(type, format, positions->getSize(), name.get(), index);
	if(ret->data != nullptr) getData(ret->data, positions, 0);
	return ret;
}

// Only an Unknown attribute can receive a type, and never Unknown itself; other requests log and
// return nullptr.
MeshAttribute *MeshAttribute::toType(Type t) const {
	if(type != Unknown || t == Unknown) {
		Log::printf(Log::Error, "MeshAttribute::toType(): can't convert %s to %s\n", getTypeName(type), getTypeName(t));
		return nullptr;
	}
	MeshAttribute *ret = new MeshAttribute(t, format, name.get(), index);
	if(size != 0) ret->setData(data, size, 0);
	return ret;
}

// For Position, only a nonzero index counts as packed, which flipAxes uses to tell packed
// positions from packed basis data.
bool MeshAttribute::isPacked() const {
	switch(type) {
		case Position: return index != 0 && format == FormatRGBAu32;
		case Basis: return format == FormatRGBAu32;
		case TexCoord: return format == FormatRGBAf32;
		case Color: return format == FormatRGu32 || format == FormatRGBAu32;
		default: return false;
	}
}

// Swaps elements 1 and p-1 of each primitive: triangle 0,1,2 becomes 0,2,1 and quad 0,1,2,3
// becomes 0,3,2,1. A trailing incomplete primitive is untouched, and stride must fit the 256-byte
// temp buffer.
void MeshAttribute::flipWinding(uint32_t indices_type) {
	uint32_t p = (indices_type == MeshIndices::Triangle) ? 3 : (indices_type == MeshIndices::Quadrilateral) ? 4 : 0;
	if(p == 0 || stride == 0) return;
	uint32_t other = p - 1;
	unsigned char temp[256];
	for(uint32_t i = 0; i + p <= size; i += p) {
		unsigned char *a = data + (size_t)(i + 1) * stride;
		unsigned char *b = data + (size_t)(i + other) * stride;
		memcpy(temp, a, stride);
		memcpy(a, b, stride);
		memcpy(b, temp, stride);
	}
}

namespace {

// XOR with sign flips only the sign bit of component c, then a and b swap; c refers to the slot
// before the swap.
template <class T>
void flip_components(unsigned char *element, uint32_t a, uint32_t b, uint32_t c, T sign) {
	T v[3];
	memcpy(v, element, sizeof(v));
	if(c != ~0u) v[c] ^= sign;
	T t = v[a];
	v[a] = v[b];
	v[b] = t;
	memcpy(element, v, sizeof(v));
}

// RGBf21 values share bits, so the word is decoded, flipped like flip_components and re-encoded.
void flip_rgbf21(unsigned char *element, uint32_t a, uint32_t b, uint32_t c) {
	uint64_t word;
	memcpy(&word, element, 8);
	float v[3];
	MeshAttribute::decode_rgbf21(word, v[0], v[1], v[2]);
	if(c != ~0u) v[c] = -v[c];
	float t = v[a];
	v[a] = v[b];
	v[b] = t;
	word = MeshAttribute::encode_rgbf21(v[0], v[1], v[2]);
	memcpy(element, &word, 8);
}

} // namespace

// Needs a direction-like type, at least three components, and a, b, c in 0..2 (c may be ~0u).
// Other RGBAu32 data holds two half-float triples at byte offsets 0 and 8.
void MeshAttribute::flipAxes(uint32_t a, uint32_t b, uint32_t c) {
	if(type != Position && type != Basis && type != Normal && type != Tangent && type != Binormal) return;
	if(format_components[format] < 3) return;
	if(a > 2 || b > 2 || (c != ~0u && c > 2)) return;
	if(format == FormatRGBf32 || format == FormatRGBAf32) {
		for(uint32_t i = 0; i < size; i++) flip_components<uint32_t>(data + (size_t)i * stride, a, b, c, 0x80000000u);
	} else if(format == FormatRGBf16 || format == FormatRGBAf16) {
		for(uint32_t i = 0; i < size; i++) flip_components<uint16_t>(data + (size_t)i * stride, a, b, c, 0x8000u);
	} else if(format == FormatRGBAu32 && type == Position && isPacked()) {
		// packed positions hold two RGBf21 words, not the half floats of a packed basis
		for(uint32_t i = 0; i < size * 2; i++) flip_rgbf21(data + (size_t)i * 8, a, b, c);
	} else if(format == FormatRGBAu32) {
		for(uint32_t i = 0; i < size; i++) {
			flip_components<uint16_t>(data + (size_t)i * stride, a, b, c, 0x8000u);
			flip_components<uint16_t>(data + (size_t)i * stride + 8, a, b, c, 0x8000u);
		}
	} else if(format == FormatRGBf21) {
		for(uint32_t i = 0; i < size; i++) flip_rgbf21(data + (size_t)i * stride, a, b, c);
	} else {
		Log::printf(Log::Error, "MeshAttribute::flipAxes(): can't flip %s axes\n", getFormatName(format));
	}
	// a reflection turns the frame over: the handedness of the bitangent, which a tangent keeps in its fourth
	// component (the sign bit in the element's last byte), changes sign with it
	bool tangent = (type == Tangent && (format == FormatRGBAf32 || format == FormatRGBAf16)) || (type == Basis && format == FormatRGBAu32);
	// A negation alone or a swap alone is one reflection: a=0, b=2, c=~0u or a=b=0, c=1 flip the
	// sign. a=0, b=1, c=2 does both and leaves it.
	if(tangent && (c != ~0u) != (a != b)) {
		for(uint32_t i = 0; i < size; i++) data[(size_t)i * stride + stride - 1] ^= 0x80u;
	}
}

// Two-component data uses rows 0 and 1 with the w column as translation. RGBAf32 keeps its fourth
// value. Any other format logs and returns false unchanged.
bool MeshAttribute::setTransform(const Matrix4x3<float> &m) {
	if(format == FormatRGf32) {
		float *v = reinterpret_cast<float*>(data);
		for(uint32_t i = 0; i < size; i++, v += 2) {
			float x = v[0], y = v[1];
			v[0] = m.rows[0].x * x + m.rows[0].y * y + m.rows[0].w;
			v[1] = m.rows[1].x * x + m.rows[1].y * y + m.rows[1].w;
		}
		return true;
	}
	if(format == FormatRGBf32) {
		float *v = reinterpret_cast<float*>(data);
		for(uint32_t i = 0; i < size; i++, v += 3) {
			Vector3<float> p = m * Vector3<float>(v[0], v[1], v[2]);
			v[0] = p.x;
			v[1] = p.y;
			v[2] = p.z;
		}
		return true;
	}
	if(format == FormatRGBAf32) {
		float *v = reinterpret_cast<float*>(data);
		for(uint32_t i = 0; i < size; i++, v += 4) {
			Vector4<float> p = m * Vector4<float>(v[0], v[1], v[2], v[3]);
			v[0] = p.x;
			v[1] = p.y;
			v[2] = p.z;
		}
		return true;
	}
	Log::printf(Log::Error, "MeshAttribute::setTransform(): can't transform %s\n", getFormatName(format));
	return false;
}

// Adds weight times the other values over the smaller size. Half-float pairs are summed in float
// and rounded with mesh_half_rne. Float pairs step by each side's own component count and touch
// only the common ones, so RGBA plus RGB leaves w alone.
bool MeshAttribute::morphAttribute(const MeshAttribute *attribute, float weight) {
	Format other = attribute->format;
	uint32_t num = (size < attribute->size) ? size : attribute->size;
	if(format == FormatRGBAf16 && other == FormatRGBAf16) {
		uint16_t *d = reinterpret_cast<uint16_t*>(data);
		const uint16_t *s = reinterpret_cast<const uint16_t*>(attribute->data);
		for(uint32_t i = 0; i < num * 4; i++) {
			float v = float16_t(d[i]).get() + weight * float16_t(s[i]).get();
			d[i] = mesh_half_rne(v);
		}
		return true;
	}
	uint32_t dc = (format == FormatRGBf32) ? 3 : (format == FormatRGBAf32) ? 4 : 0;
	uint32_t sc = (other == FormatRGBf32) ? 3 : (other == FormatRGBAf32) ? 4 : 0;
	if(dc == 0 || sc == 0) {
		Log::printf(Log::Error, "MeshAttribute::morphAttribute(): can't morph %s and %s\n", getFormatName(format), getFormatName(other));
		return false;
	}
	uint32_t nc = (dc < sc) ? dc : sc;
	float *d = reinterpret_cast<float*>(data);
	const float *s = reinterpret_cast<const float*>(attribute->data);
	for(uint32_t i = 0; i < num; i++) {
		for(uint32_t j = 0; j < nc; j++) {
			float p = weight * s[i * sc + j];
			d[i * dc + j] = d[i * dc + j] + p;
		}
	}
	return true;
}

// Copies add*stride bytes, so both attributes must share one stride. For example, 10 elements plus
// 5 gives 15, with the new ones at 10..14.
void MeshAttribute::addAttribute(const MeshAttribute *attribute) {
	uint32_t old_size = size;
	uint32_t add = attribute->size;
	setSize(old_size + add, false, false);
	if(data != nullptr && add != 0) memcpy(data + (size_t)old_size * stride, attribute->data, (size_t)add * stride);
}

// Size, type, format, then presence of indices (none sorts first) and the indices themselves
// decide before any data.
int32_t MeshAttribute::compare(const MeshAttribute *attribute, const Matrix4x3<float> &transform, float threshold, bool full) const {
	const MeshAttribute *other = attribute;
	if(size != other->size) return (size < other->size) ? -1 : 1;
	if(type != other->type) return ((int32_t)type < (int32_t)other->type) ? -1 : 1;
	if(format != other->format) return ((int32_t)format < (int32_t)other->format) ? -1 : 1;
	if((indices == nullptr) != (other->indices == nullptr)) return (indices == nullptr) ? -1 : 1;
	if(indices != nullptr) {
		int32_t ret = indices->compare(other->indices);
		if(ret != 0) return ret;
	}
	if(!full && type >= Position && type <= Binormal) return 0;
	// Only pixel formats and the packed range are compared, as signed 32-bit words; any remaining
	// bytes under four are ignored, and other formats count as equal.
	if(!isf32Format(format)) {
		bool packed = (format >= FormatRGBAu4n && format <= FormatRGBf21);
		if(!isPixelFormat(format) && !packed) return 0;
		uint32_t words = (uint32_t)(((uint64_t)stride * size) / 4);
		for(uint32_t i = 0; i < words; i++) {
			int32_t a, b;
			memcpy(&a, data + (size_t)i * 4, 4);
			memcpy(&b, other->data + (size_t)i * 4, 4);
			if(a != b) return (a < b) ? -1 : 1;
		}
		return 0;
	}
	// With threshold 0.01, v=1.0 against o=1.02 gives -1, while against o=1.005 it gives 0.
	auto decide = [threshold](float v, float o) -> int32_t {
		if(o - threshold > v) return -1;
		if(v > o + threshold) return 1;
		return 0;
	};
	const float *a = reinterpret_cast<const float*>(data);
	const float *b = reinterpret_cast<const float*>(other->data);
	uint32_t components = format_components[format];
	// The transform is applied only to the other attribute's elements before comparing.
	if((format == FormatRGf32 || format == FormatRGBf32 || format == FormatRGBAf32) && !transform.isIdentity()) {
		const Matrix4x3<float> &m = transform;
		for(uint32_t i = 0; i < size; i++) {
			const float *v = a + (size_t)i * components;
			const float *o = b + (size_t)i * components;
			float t[4];
			if(components == 2) {
				t[0] = m.rows[0].x * o[0] + m.rows[0].y * o[1] + m.rows[0].w;
				t[1] = m.rows[1].x * o[0] + m.rows[1].y * o[1] + m.rows[1].w;
			} else if(components == 3) {
				Vector3<float> p = m * Vector3<float>(o[0], o[1], o[2]);
				t[0] = p.x, t[1] = p.y, t[2] = p.z;
			} else {
				Vector4<float> p = m * Vector4<float>(o[0], o[1], o[2], o[3]);
				t[0] = p.x, t[1] = p.y, t[2] = p.z, t[3] = p.w;
			}
			for(uint32_t j = 0; j < components; j++) {
				int32_t ret = decide(v[j], t[j]);
				if(ret != 0) return ret;
			}
		}
		return 0;
	}
	uint64_t num = (uint64_t)components * size;
	for(uint64_t i = 0; i < num; i++) {
		int32_t ret = decide(a[i], b[i]);
		if(ret != 0) return ret;
	}
	return 0;
}

// A null g detaches from the current geometry, which is non-null because equal pointers return
// early.
void MeshAttribute::setGeometry(MeshGeometry *g, bool check) {
	if(g == geometry) return;
	if(g != nullptr) g->addAttribute(this, nullptr, check);
	else geometry->removeAttribute(this);
}

// Bit 20 takes the sign. The magnitude, minus a fixed offset and shifted right by 9, fills the
// rest. Results at or above 0xfc000, including magnitudes below the offset that wrap as unsigned,
// become 0.
uint32_t MeshAttribute::encode_f21(float value) {
	uint32_t f = std::bit_cast<uint32_t>(value);
	uint32_t m = ((f & 0x7fffffffu) - 0x30000000u) >> 9;
	if(m >= 0xfc000u) m = 0;
	return ((f >> 31) << 20) | m;
}

// Restores the offset and leaves the 9 dropped bits zero, so precision lost in encoding stays
// lost.
float MeshAttribute::decode_f21(uint32_t value) {
	uint32_t sign = ((value >> 20) & 1u) << 31;
	return std::bit_cast<float>(sign | (((value & 0xfffffu) << 9) + 0x30000000u));
}

// x goes in bits 0..20 of the low word and y in bits 0..20 of the high word. z is split: its bits
// 0..10 go to low bits 21..31 and its bits 11..20 to high bits 21..30.
uint64_t MeshAttribute::encode_rgbf21(float x, float y, float z) {
	uint32_t ex = encode_f21(x), ey = encode_f21(y), ez = encode_f21(z);
	uint32_t low = ex | (ez << 21);
	uint32_t high = ey | ((ez & 0x1ff800u) << 10);
	return ((uint64_t)high << 32) | low;
}

void MeshAttribute::decode_rgbf21(uint64_t word, float &x, float &y, float &z) {
	uint32_t low = (uint32_t)word, high = (uint32_t)(word >> 32);
	x = decode_f21(low & 0x1fffffu);
	y = decode_f21(high & 0x1fffffu);
	// z is rejoined from the low word's top 11 bits and the high word's bits 21..30.
	z = decode_f21((low >> 21) | ((high >> 10) & 0x1ff800u));
}

} // namespace Velk
