// Attribute format conversion and packing of two attributes into one element.
#include <cmath>
#include <cstring>

#include "core/Half.h"
#include "core/Log.h"
#include "geometry/mesh/MeshAttribute.h"
#include "geometry/mesh/MeshHalf.h"

namespace Velk {

namespace {

// The storage class of one component; ClassNone means no per-component rule applies.
enum ComponentClass { ClassNone, ClassSigned, ClassUnsigned, ClassHalf, ClassFloat };

// Width of one component (1, 2 or 4 bytes, 0 if unknown) and whether integer values are
// normalized.
struct ComponentLayout {
	ComponentClass type = ClassNone;
	uint32_t bytes = 0;
	bool norm = false;
};

// class rules cover the plain colour formats only; packed, block and depth layouts don't match their flags
ComponentLayout get_layout(Format format) {
	ComponentLayout ret;
	// Formats outside the plain range get ClassNone and so never take the component path.
	if(format < FormatRi8 || format > FormatRGBAf32) return ret;
	uint16_t t = format_types[format];
	ret.bytes = (t & FormatType8Bit) ? 1 : (t & FormatType16Bit) ? 2 : (t & FormatType32Bit) ? 4 : 0;
	ret.norm = (t & FormatTypeNorm) != 0;
	// A float flag on an 8-bit width has no class.
	if(t & FormatTypeFloat) ret.type = (ret.bytes == 2) ? ClassHalf : (ret.bytes == 4) ? ClassFloat : ClassNone;
	else if(t & FormatTypeSigned) ret.type = ClassSigned;
	else if(t & FormatTypeUnsigned) ret.type = ClassUnsigned;
	// A class without a width is dropped, so no conversion ever reads or writes zero-byte
	// components.
	if(ret.bytes == 0) ret.type = ClassNone;
	return ret;
}

bool is_float_class(ComponentClass c) { return c == ClassHalf || c == ClassFloat; }

// Sign-extends to 64 bits; memcpy allows unaligned reads. Any width other than 1 or 2 reads 4
// bytes.
int64_t read_signed(const unsigned char *src, uint32_t bytes) {
	if(bytes == 1) return (int8_t)src[0];
	if(bytes == 2) { int16_t v; memcpy(&v, src, 2); return v; }
	int32_t v; memcpy(&v, src, 4); return v;
}

uint64_t read_unsigned(const unsigned char *src, uint32_t bytes) {
	if(bytes == 1) return src[0];
	if(bytes == 2) { uint16_t v; memcpy(&v, src, 2); return v; }
	uint32_t v; memcpy(&v, src, 4); return v;
}

// A width of 2 is decoded as half precision, any other as a 4-byte float.
float read_float(const unsigned char *src, uint32_t bytes) {
	if(bytes == 2) { uint16_t v; memcpy(&v, src, 2); return float16_t(v).get(); }
	float v; memcpy(&v, src, 4); return v;
}

// Keeps only the low bytes of value, so the caller must clamp first.
void write_integer(unsigned char *dest, uint32_t bytes, uint64_t value) {
	if(bytes == 1) dest[0] = (unsigned char)value;
	else if(bytes == 2) { uint16_t v = (uint16_t)value; memcpy(dest, &v, 2); }
	else { uint32_t v = (uint32_t)value; memcpy(dest, &v, 4); }
}

void write_float(unsigned char *dest, uint32_t bytes, float value) {
	if(bytes == 2) { uint16_t v = float16_t(value).bits; memcpy(dest, &v, 2); }
	else memcpy(dest, &value, 4);
}

// Largest values per width, e.g. 0xff for one unsigned byte and 127 for one signed byte.
uint64_t max_unsigned(uint32_t bytes) { return (bytes == 1) ? 0xffull : (bytes == 2) ? 0xffffull : 0xffffffffull; }
int64_t max_signed(uint32_t bytes) { return (bytes == 1) ? 127 : (bytes == 2) ? 32767 : 2147483647; }

// clamps before truncating; NaN has no integer value and stores 0
int64_t clamp_truncate(double value, double low, double high) {
	if(std::isnan(value)) return 0;
	if(value < low) value = low;
	if(value > high) value = high;
	return (int64_t)value;
}

// Signed sources convert only to floats, unsigned ones to unsigned or floats, and half or float
// sources to every class.
bool has_class_rule(const ComponentLayout &s, const ComponentLayout &d) {
	if(s.type == ClassNone || d.type == ClassNone) return false;
	if(s.type == ClassSigned) return is_float_class(d.type);
	if(s.type == ClassUnsigned) return d.type != ClassSigned;
	return true;
}

// one component from the source class to the target class
void convert_component(unsigned char *dest, const ComponentLayout &d, const unsigned char *src, const ComponentLayout &s) {
	if(s.type == ClassSigned) {
		int64_t v = read_signed(src, s.bytes);
		float f = (float)v;
		// Only 8- and 16-bit normalized values are scaled; -128 in 8 bits gives -1.0079, clamped
		// to -1. 32-bit normalized values stay plain.
		if(s.norm && s.bytes <= 2) {
			f = (float)v * ((s.bytes == 1) ? (float)(1.0 / 127.0) : (float)(1.0 / 32767.0));
			if(f < -1.0f) f = -1.0f;
		}
		write_float(dest, d.bytes, f);
	} else if(s.type == ClassUnsigned) {
		uint64_t v = read_unsigned(src, s.bytes);
		if(d.type == ClassUnsigned) {
			// Rescaling follows the target's norm flag: 255 from 8 to 16 bits gives 255 * 65535 /
			// 255 = 65535. The largest 32-bit product still fits in 64 bits.
			if(d.norm) v = v * max_unsigned(d.bytes) / max_unsigned(s.bytes);
			write_integer(dest, d.bytes, v);
		} else {
			float f = (float)v;
			// E.g. 255 in a normalized byte becomes 1.0.
			if(s.norm && s.bytes <= 2) f = (float)v * ((s.bytes == 1) ? (float)(1.0 / 255.0) : (float)(1.0 / 65535.0));
			write_float(dest, d.bytes, f);
		}
	} else if(s.type == d.type) {
		memcpy(dest, src, s.bytes);
	} else {
		float f = read_float(src, s.bytes);
		if(d.type == ClassSigned) {
			double m = (double)max_signed(d.bytes);
			// A normalized target scales first: 0.5 into a signed byte is 63.5, truncated to 63;
			// the range is [-m - 1, m].
			double v = d.norm ? (double)(f * (float)m) : (double)f;
			write_integer(dest, d.bytes, (uint64_t)clamp_truncate(v, -m - 1.0, m));
		} else if(d.type == ClassUnsigned) {
			double m = (double)max_unsigned(d.bytes);
			// 1.0 into a normalized byte gives 255, and -0.2 clamps to 0.
			double v = d.norm ? (double)(f * (float)m) : (double)f;
			write_integer(dest, d.bytes, (uint64_t)clamp_truncate(v, 0.0, m));
		} else {
			write_float(dest, d.bytes, f);
		}
	}
}

// Dedicated paths for certain format pairs; they assume tightly packed elements (e.g. 12 bytes for
// RGBf32, 8 for RGBAf16) and return false for every other pair.
bool convert_special(const MeshAttribute *src, MeshAttribute *dest) {
	Format s = src->getFormat(), d = dest->getFormat();
	uint32_t size = src->getSize();
	const unsigned char *in = src->getData();
	unsigned char *out = dest->getData();
	if((s == FormatRGBAf32 || s == FormatRGBf32) && d == FormatRGBAf16) {
		uint32_t n = (s == FormatRGBAf32) ? 4 : 3;
		for(uint32_t i = 0; i < size; i++) {
			const float *v = reinterpret_cast<const float*>(in + (size_t)i * n * 4);
			// An RGB source gets a w of one in the half result.
			uint16_t h[4] = { mesh_half_rne(v[0]), mesh_half_rne(v[1]), mesh_half_rne(v[2]), (n == 4) ? mesh_half_rne(v[3]) : float16_t::one.bits };
			memcpy(out + (size_t)i * 8, h, 8);
		}
	} else if(s == FormatRGBAf16 && (d == FormatRGBAf32 || d == FormatRGBf32)) {
		// A half RGBA source decodes all four, and an RGB target keeps the first three.
		uint32_t n = (d == FormatRGBAf32) ? 4 : 3;
		for(uint32_t i = 0; i < size; i++) {
			uint16_t h[4];
			memcpy(h, in + (size_t)i * 8, 8);
			float v[4];
			for(uint32_t k = 0; k < 4; k++) v[k] = float16_t(h[k]).get();
			memcpy(out + (size_t)i * n * 4, v, n * 4);
		}
	} else if(s == FormatRGf32 && d == FormatRGf16) {
		// whole groups of four elements round to nearest even, the tail goes through the plain narrowing
		uint32_t rounded = size & ~3u;
		// Runs over components, two per element: for size 10, rounded is 8, so components 0 to 15
		// are rounded to nearest even and 16 to 19 narrowed plainly.
		for(uint32_t i = 0; i < size * 2; i++) {
			float v;
			memcpy(&v, in + (size_t)i * 4, 4);
			uint16_t h = (i < rounded * 2) ? mesh_half_rne(v) : float16_t(v).bits;
			memcpy(out + (size_t)i * 2, &h, 2);
		}
	} else if(s == FormatRGf16 && d == FormatRGf32) {
		for(uint32_t i = 0; i < size * 2; i++) {
			uint16_t h;
			memcpy(&h, in + (size_t)i * 2, 2);
			float v = float16_t(h).get();
			memcpy(out + (size_t)i * 4, &v, 4);
		}
	} else if(s == FormatRGBf32 && d == FormatRGBf21) {
		for(uint32_t i = 0; i < size; i++) {
			float v[3];
			memcpy(v, in + (size_t)i * 12, 12);
			// Each element packs into one 8-byte word.
			uint64_t word = MeshAttribute::encode_rgbf21(v[0], v[1], v[2]);
			memcpy(out + (size_t)i * 8, &word, 8);
		}
	} else if(s == FormatRGBf21 && d == FormatRGBf32) {
		for(uint32_t i = 0; i < size; i++) {
			uint64_t word;
			memcpy(&word, in + (size_t)i * 8, 8);
			float v[3];
			MeshAttribute::decode_rgbf21(word, v[0], v[1], v[2]);
			memcpy(out + (size_t)i * 12, v, 12);
		}
	} else {
		return false;
	}
	return true;
}

} // namespace

MeshAttribute *MeshAttribute::toFormat(Format f) const {
	// The copy keeps type, name and index and holds size elements in the new format.
	MeshAttribute *ret = new MeshAttribute(type, f, size, name.get(), index);
	// A null buffer for a nonzero size is taken to mean the target format can't be stored.
	if(size != 0 && ret->getData() == nullptr) {
		delete ret;
		Log::printf(Log::Error, "MeshAttribute::toFormat(): can't convert %s to %s\n", getFormatName(format), getFormatName(f));
		return nullptr;
	}
	// The special pairs take precedence over the component rules.
	if(convert_special(this, ret)) return ret;
	ComponentLayout s = get_layout(format), d = get_layout(f);
	if(has_class_rule(s, d)) {
		// Extra source components are dropped and missing ones zeroed: RGf32 to RGBAf32 gives z =
		// w = 0, unlike the special half path's w of one.
		uint32_t sc = format_components[format], dc = format_components[f];
		for(uint32_t i = 0; i < size; i++) {
			const unsigned char *in = data + (size_t)i * stride;
			unsigned char *out = ret->data + (size_t)i * ret->stride;
			for(uint32_t k = 0; k < dc; k++) {
				if(k < sc) convert_component(out + k * d.bytes, d, in + k * s.bytes, s);
				else memset(out + k * d.bytes, 0, d.bytes);
			}
		}
		return ret;
	}
	// The last path copies raw bytes when both formats have the same format_data entry and the
	// strides match.
	if(format < FormatNum && f < FormatNum && format_data[format] == format_data[f] && ret->stride == stride) {
		if(size != 0) ret->setData(data, size);
		return ret;
	}
	delete ret;
	Log::printf(Log::Error, "MeshAttribute::toFormat(): can't convert %s to %s\n", getFormatName(format), getFormatName(f));
	return nullptr;
}

namespace {

// an element of 8 bytes holds two 4-byte values, one of 16 bytes two 8-byte values
bool can_pack(Format packed, Format format_0, Format format_1) {
	if(isBlockFormat(packed) || isBlockFormat(format_0) || isBlockFormat(format_1)) return false;
	uint32_t size = format_sizes[packed];
	if(size != 8 && size != 16) return false;
	return format_sizes[format_0] == size / 2 && format_sizes[format_1] == size / 2;
}

} // namespace

bool MeshAttribute::packAttributes(const MeshAttribute *attribute_0, const MeshAttribute *attribute_1, Format f) {
	const MeshAttribute *sources[2] = { attribute_0, attribute_1 };
	MeshAttribute *temporary[2] = { nullptr, nullptr };
	for(uint32_t k = 0; k < 2; k++) {
		// A source already in f is used as it is, and only converted copies are deleted.
		if(sources[k]->getFormat() == f) continue;
		temporary[k] = sources[k]->toFormat(f);
		if(temporary[k] == nullptr) {
			Log::printf(Log::Error, "MeshAttribute::packAttributes(): can't convert %s to %s\n", getFormatName(sources[k]->getFormat()), getFormatName(f));
			// On the first source's failure, temporary[0] is still null, and deleting null does
			// nothing.
			delete temporary[0];
			return false;
		}
		sources[k] = temporary[k];
	}
	bool ret = can_pack(format, sources[0]->getFormat(), sources[1]->getFormat());
	if(ret) {
		// Each element's first half comes from source 0 and its second from source 1; elements
		// past the shortest of the three sizes are left unchanged.
		uint32_t half = stride / 2;
		uint32_t num = size;
		if(sources[0]->getSize() < num) num = sources[0]->getSize();
		if(sources[1]->getSize() < num) num = sources[1]->getSize();
		for(uint32_t i = 0; i < num; i++) {
			memcpy(data + (size_t)i * stride, sources[0]->getData() + (size_t)i * half, half);
			memcpy(data + (size_t)i * stride + half, sources[1]->getData() + (size_t)i * half, half);
		}
	} else {
		Log::printf(Log::Error, "MeshAttribute::packAttributes(): can't pack %s and %s\n", getFormatName(sources[0]->getFormat()), getFormatName(sources[1]->getFormat()));
	}
	delete temporary[0];
	delete temporary[1];
	return ret;
}

// Splits each element into two halves, the reverse of packAttributes; it returns true even when no
// element is copied.
bool MeshAttribute::unpackAttributes(MeshAttribute *attribute_0, MeshAttribute *attribute_1) const {
	if(!can_pack(format, attribute_0->getFormat(), attribute_1->getFormat())) {
		Log::printf(Log::Error, "MeshAttribute::unpackAttributes(): can't unpack %s and %s\n", getFormatName(attribute_0->getFormat()), getFormatName(attribute_1->getFormat()));
		return false;
	}
	uint32_t half = stride / 2;
	uint32_t num = size;
	if(attribute_0->getSize() < num) num = attribute_0->getSize();
	if(attribute_1->getSize() < num) num = attribute_1->getSize();
	for(uint32_t i = 0; i < num; i++) {
		memcpy(attribute_0->getData() + (size_t)i * half, data + (size_t)i * stride, half);
		memcpy(attribute_1->getData() + (size_t)i * half, data + (size_t)i * stride + half, half);
	}
	return true;
}

} // namespace Velk
