// Normal generation: smooth per-position normals, and normals limited by a crease angle and smoothing groups.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/Array.h"
#include "core/Log.h"
#include "core/Simd.h"
#include "core/Vector.h"
#include "geometry/mesh/MeshGeometry.h"
#include "geometry/mesh/MeshOptimizer.h"

namespace Velk {

namespace {

// a squared length that overflows or underflows single precision (huge or tiny meshes) is taken after dividing by
// the largest component, so such vectors still come out of unit length
Vector3<float> normalize_fast(const Vector3<float> &v) {
	float l = length2(v);
	if(!(l >= FLT_MIN) || l == INFINITY) {
		float m = std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z)));
		if(m > 0.0f && m != INFINITY) {
			Vector3<float> s(v.x / m, v.y / m, v.z / m);
			return s * rsqrt(length2(s));
		}
	}
	return (l > 0.0f) ? v * rsqrt(l) : v;
}

float acos_fast(float x) {
	if(x < -1.0f) x = -1.0f;
	if(x > 1.0f) x = 1.0f;
	float a = fabsf(x);
	auto q = [](float z) { return 1.0f + z * (0.16663845f + z * (0.07518505f + z * (0.0448001f + z * (0.030514767f + z * 0.022429196f)))); };
	float r;
	if(a > 0.5625f) {
		float t = sqrt_estimate((1.0f - a) * 0.5f);
		r = 2.0f * t * q(t * t);
	} else {
		r = 1.5707964f - a * q(a * a);
	}
	return (x < 0.0f) ? 3.1415927f - r : r;
}

// angle at corner c between the edges to u and v; 0 when an edge has no length
float get_corner_angle(const Vector3<float> &c, const Vector3<float> &u, const Vector3<float> &v) {
	Vector3<float> a = u - c, b = v - c;
	float la = length2(a), lb = length2(b);
	// edges whose squared lengths leave single precision are measured in double precision
	if(!(la >= FLT_MIN && la < INFINITY && lb >= FLT_MIN && lb < INFINITY)) {
		const Vector3<double> dc(c);
		Vector3<double> da = Vector3<double>(u) - dc, db = Vector3<double>(v) - dc;
		double product = std::sqrt(length2(da)) * std::sqrt(length2(db));
		if(!(product > 0.0) || product == INFINITY) return 0.0f;
		return acos_fast((float)(dot(da, db) / product));
	}
	float product = sqrt_estimate(la) * sqrt_estimate(lb);
	if(!(product > 0.0f)) return 0.0f;
	return acos_fast(dot(a, b) / product);
}

// the crease test (cosine limit) * |n_f| * |n_h| <= n_h . n_f, in double precision when the face normals' squared
// lengths leave single precision
bool within_crease(float limit, const Vector3<float> &nf, float lf, const Vector3<float> &nh, float lh) {
	auto in_range = [](const Vector3<float> &n) {
		float s = length2(n);
		return (s >= FLT_MIN && s < INFINITY) || n == Vector3<float>(0.0f);
	};
	if(in_range(nf) && in_range(nh)) return limit * lf * lh <= dot(nh, nf);
	Vector3<double> df(nf.x, nf.y, nf.z), dh(nh.x, nh.y, nh.z);
	return (double)limit * std::sqrt(length2(df)) * std::sqrt(length2(dh)) <= dot(dh, df);
}

float max_component(const Vector3<float> &v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }
double max_component(const Vector3<double> &v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// a sum of face normals beyond single precision: not finite, or too small for a normal float
bool beyond_float(const Vector3<float> &v) {
	float m = max_component(v);
	return !(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) || (m > 0.0f && m < FLT_MIN);
}

// The face normal in double precision: the products of float differences are exact there, and nothing overflows
// or underflows for finite positions.
Vector3<double> wide_face_normal(const Vector3<float> &a, const Vector3<float> &b, const Vector3<float> &c) {
	const Vector3<double> da(a);
	return cross(Vector3<double>(b) - da, Vector3<double>(c) - da);
}

// A quadrilateral whose first three corners span no area (an edge collapsed, as at the poles of a sphere made of
// quadrilaterals) takes its normal from its first, third and fourth corners instead of having none.
bool collapsed(const Vector3<float> &a, const Vector3<float> &b, const Vector3<float> &c) {
	Vector3<double> n = wide_face_normal(a, b, c);
	return n.x == 0.0 && n.y == 0.0 && n.z == 0.0;
}

// whether the float face normal n of the corners a, b and c lost its direction to an overflow or an underflow
bool face_beyond_float(const Vector3<float> &n, const Vector3<float> &a, const Vector3<float> &b, const Vector3<float> &c) {
	if(!(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z))) return true;
	if(max_component(n) >= FLT_MIN) return false;
	double wide = max_component(wide_face_normal(a, b, c));
	return wide > 0.0 && wide < FLT_MIN;
}

Vector3<float> normalize_wide(const Vector3<double> &v) {
	double l = std::sqrt(length2(v));
	return (l > 0.0) ? Vector3<float>((float)(v.x / l), (float)(v.y / l), (float)(v.z / l)) : Vector3<float>((float)v.x, (float)v.y, (float)v.z);
}

// The steps both forms share before computing: the position, its index set and a float copy of it.
struct NormalsSource {
	MeshAttribute *position = nullptr;
	MeshAttribute *converted = nullptr;
	MeshIndices *indices = nullptr;
	uint32_t primitive = 0;
	const Vector3<float> *points() const { return reinterpret_cast<const Vector3<float>*>((converted != nullptr ? converted : position)->getData()); }
	~NormalsSource() { delete converted; }
};

// ~0u to go on computing, otherwise the result (an attribute position or ~0u after an error) in ret
bool start_normals(MeshGeometry *geometry, bool force, uint32_t position, bool keep, NormalsSource &source, uint32_t &ret) {
	ret = ~0u;
	if(position == ~0u) position = geometry->findAttribute(MeshAttribute::Position, 0u);
	if(position == ~0u || position >= geometry->getNumAttributes()) {
		Log::printf(Log::Error, "MeshGeometry::createNormals(): can't find position attribute\n");
		return true;
	}
	source.position = geometry->getAttribute(position);
	uint32_t index = source.position->getIndex();
	uint32_t normal = geometry->findAttribute(MeshAttribute::Normal, index);
	if(!force && !keep && normal != ~0u) {
		ret = normal;
		return true;
	}
	uint32_t basis = force ? ~0u : geometry->findAttribute(MeshAttribute::Basis, index);
	if(basis != ~0u) {
		MeshAttribute *b = geometry->getAttribute(basis);
		MeshAttribute *n = new MeshAttribute(MeshAttribute::Normal, FormatRGBAf16, b->getSize(), b->getName().get(), b->getIndex());
		MeshAttribute *t = new MeshAttribute(MeshAttribute::Tangent, FormatRGBAf16, b->getSize(), b->getName().get(), b->getIndex());
		if(b->isPacked() && b->unpackAttributes(n, t)) {
			geometry->addAttribute(t, b->getIndices());
			ret = geometry->addAttribute(n, b->getIndices());
			return true;
		}
		delete n;
		delete t;
	}
	source.indices = source.position->getIndices();
	if(source.indices == nullptr) {
		Log::printf(Log::Error, "MeshGeometry::createNormals(): position indices is null\n");
		return true;
	}
	MeshIndices::Type type = source.indices->getType();
	if(type != MeshIndices::Triangle && type != MeshIndices::Quadrilateral) {
		Log::printf(Log::Error, "MeshGeometry::createNormals(): unsupported position indices type %s\n", indices_type_names[type < MeshIndices::NumTypes ? type : 0]);
		return true;
	}
	source.primitive = (type == MeshIndices::Triangle) ? 3 : 4;
	if(source.position->getFormat() != FormatRGBf32) {
		source.converted = source.position->toFormat(FormatRGBf32);
		if(source.converted == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createNormals(): unsupported position attribute format %s\n", getFormatName(source.position->getFormat()));
			return true;
		}
	}
	if(normal != ~0u && !keep) {
		MeshAttribute *old = geometry->getAttribute(normal);
		MeshIndices *old_indices = old->getIndices();
		bool shared = old_indices != nullptr && geometry->getNumAttributes(old_indices) >= 2;
		delete old;
		if(old_indices != nullptr && !shared) delete old_indices;
	}
	return false;
}

} // namespace

uint32_t MeshGeometry::createNormals(bool force, uint32_t position, bool keep) {
	NormalsSource source;
	uint32_t ret;
	if(start_normals(this, force, position, keep, source, ret)) return ret;
	const Vector3<float> *p = source.points();
	uint32_t num = source.position->getSize();
	MeshIndices *indices = source.indices;
	uint32_t n = indices->getSize();
	Array<Vector3<float>> normals(num, Vector3<float>(0.0f));
	// vertices whose sum leaves single precision are summed again in double precision
	Array<uint8_t> wide(num, (uint8_t)0);
	bool any_wide = false;
	// an incomplete last primitive and one that names a missing vertex add nothing
	auto get_corners = [&](uint32_t i, uint32_t *c) {
		c[0] = indices->get(i), c[1] = indices->get(i + 1), c[2] = indices->get(i + 2), c[3] = 0;
		if(source.primitive == 4) c[3] = indices->get(i + 3);
		bool valid = true;
		for(uint32_t j = 0; j < source.primitive; j++) valid &= (c[j] < num);
		return valid;
	};
	// the two corners beside the first that span the face
	auto get_span = [&](const uint32_t *c, uint32_t &u, uint32_t &v) {
		bool skew = source.primitive == 4 && collapsed(p[c[0]], p[c[1]], p[c[2]]);
		u = c[skew ? 2 : 1], v = c[skew ? 3 : 2];
	};
	for(uint32_t i = 0; i + source.primitive <= n; i += source.primitive) {
		uint32_t c[4], u, v;
		if(!get_corners(i, c)) continue;
		get_span(c, u, v);
		Vector3<float> face = cross(p[u] - p[c[0]], p[v] - p[c[0]]);
		if(face_beyond_float(face, p[c[0]], p[u], p[v])) {
			for(uint32_t j = 0; j < source.primitive; j++) wide[c[j]] = 1;
			any_wide = true;
		}
		if(source.primitive == 4) {
			for(uint32_t j = 0; j < 4; j++) normals[c[j]] += face;
		} else {
			normals[c[0]] += face * get_corner_angle(p[c[0]], p[c[1]], p[c[2]]);
			normals[c[1]] += face * get_corner_angle(p[c[1]], p[c[2]], p[c[0]]);
			normals[c[2]] += face * get_corner_angle(p[c[2]], p[c[0]], p[c[1]]);
		}
	}
	for(uint32_t i = 0; i < num; i++) {
		if(beyond_float(normals[i])) wide[i] = 1, any_wide = true;
	}
	Array<Vector3<double>> wide_normals(any_wide ? num : 0, Vector3<double>(0.0));
	for(uint32_t i = 0; any_wide && i + source.primitive <= n; i += source.primitive) {
		uint32_t c[4], u, v;
		if(!get_corners(i, c)) continue;
		get_span(c, u, v);
		Vector3<double> face = wide_face_normal(p[c[0]], p[u], p[v]);
		for(uint32_t j = 0; j < source.primitive; j++) {
			if(wide[c[j]] == 0) continue;
			if(source.primitive == 4) wide_normals[c[j]] += face;
			else wide_normals[c[j]] += face * (double)get_corner_angle(p[c[j]], p[c[(j + 1) % 3]], p[c[(j + 2) % 3]]);
		}
	}
	MeshAttribute *normal = new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, num, nullptr, source.position->getIndex());
	for(uint32_t i = 0; i < num; i++) {
		Vector3<float> v = (wide[i] != 0) ? normalize_wide(wide_normals[i]) : normalize_fast(normals[i]);
		memcpy(normal->getData() + (size_t)i * 12, &v, 12);
	}
	return addAttribute(normal, indices);
}

uint32_t MeshGeometry::createNormals(float angle, bool force, uint32_t position, bool keep) {
	if(angle < 0.0f) return createNormals(force, position, keep);
	NormalsSource source;
	uint32_t ret;
	if(start_normals(this, force, position, keep, source, ret)) return ret;
	const Vector3<float> *p = source.points();
	uint32_t num = source.position->getSize();
	const MeshIndices *indices = source.indices;
	const uint32_t size = source.primitive;
	const uint32_t n = indices->getSize();
	const uint32_t faces = n / size;

	uint32_t group_set = findIndices(MeshIndices::Group);
	const MeshIndices *groups = (group_set != ~0u) ? getIndices(group_set) : nullptr;
	auto get_group = [groups](uint32_t f) -> uint32_t {
		if(groups == nullptr || f >= groups->getSize()) return ~0u;
		Format format = groups->getFormat();
		return (format == FormatRu8 || format == FormatRu16 || format == FormatRu32) ? groups->get(f) : 0u;
	};

	// corners that name a missing vertex sit at the origin and span no face
	Array<Vector3<float>> corners(n, Vector3<float>(0.0f));
	for(uint32_t c = 0; c < n; c++) {
		uint32_t i = indices->get(c);
		if(i < num) corners[c] = p[i];
	}
	Array<Vector3<float>> face_normals(faces);
	Array<float> face_lengths(faces);
	// faces whose normal leaves single precision
	Array<uint8_t> wide(faces, (uint8_t)0);
	// 1 for a quadrilateral spanned by its first, third and fourth corners
	Array<uint8_t> skew(faces, (uint8_t)0);
	for(uint32_t f = 0; f < faces; f++) {
		const Vector3<float> *c = &corners[f * size];
		if(size == 4 && collapsed(c[0], c[1], c[2])) skew[f] = 1;
		const Vector3<float> &u = c[1 + skew[f]], &v = c[2 + skew[f]];
		face_normals[f] = cross(u - c[0], v - c[0]);
		face_lengths[f] = sqrt_estimate(length2(face_normals[f]));
		if(face_beyond_float(face_normals[f], c[0], u, v)) wide[f] = 1;
	}
	// every face normal in double precision, made for the first corner that needs them
	Array<Vector3<double>> wide_normals;

	// corners sharing a position, listed per welded position in ascending corner order
	MeshOptimizer welded(corners.get(), n, 12);
	Array<uint32_t> offsets(welded.num + 1, 0u);
	for(uint32_t c = 0; c < n; c++) offsets[welded.indices[c] + 1]++;
	for(uint32_t u = 0; u < welded.num; u++) offsets[u + 1] += offsets[u];
	Array<uint32_t> fill(offsets);
	Array<uint32_t> lists(n);
	for(uint32_t c = 0; c < n; c++) lists[fill[welded.indices[c]]++] = c;

	float limit = angle * 0.017453292f;
	if(limit > 3.1415927f) limit = 3.1415927f;
	limit = cosf(limit);

	auto get_angle = [&](uint32_t h, uint32_t k) {
		return get_corner_angle(corners[k], corners[3 * h + (k + 1) % 3], corners[3 * h + (k + 2) % 3]);
	};
	Array<Vector4<float>> records(n, Vector4<float>(0.0f));
	for(uint32_t c = 0; c < n; c++) {
		uint32_t f = c / size;
		Vector4<float> accumulator(0.0f);
		bool beyond = false;
		if(f < faces) {
			uint32_t group = get_group(f);
			uint32_t u = welded.indices[c];
			beyond = (wide[f] != 0);
			for(uint32_t l = offsets[u]; l < offsets[u + 1]; l++) {
				uint32_t k = lists[l], h = k / size;
				if(h >= faces || (get_group(h) & group) == 0) continue;
				beyond |= (wide[h] != 0);
				if(!within_crease(limit, face_normals[f], face_lengths[f], face_normals[h], face_lengths[h])) continue;
				Vector4<float> value(face_normals[h], face_lengths[h]);
				if(size == 4) accumulator += value;
				else accumulator += value * get_angle(h, k);
			}
		}
		Vector3<float> v(accumulator.x, accumulator.y, accumulator.z);
		if(beyond || beyond_float(v)) {
			// the same sum in double precision, the crease test included
			if(wide_normals.size() != faces) {
				wide_normals.resize(faces);
				for(uint32_t h = 0; h < faces; h++) wide_normals[h] = wide_face_normal(corners[h * size], corners[h * size + 1 + skew[h]], corners[h * size + 2 + skew[h]]);
			}
			const Vector3<double> &nf = wide_normals[f];
			Vector3<double> sum(0.0);
			uint32_t group = get_group(f);
			uint32_t u = welded.indices[c];
			for(uint32_t l = offsets[u]; l < offsets[u + 1]; l++) {
				uint32_t k = lists[l], h = k / size;
				if(h >= faces || (get_group(h) & group) == 0) continue;
				const Vector3<double> &nh = wide_normals[h];
				if(!((double)limit * std::sqrt(length2(nf)) * std::sqrt(length2(nh)) <= dot(nh, nf))) continue;
				sum += (size == 4) ? nh : nh * (double)get_angle(h, k);
			}
			v = normalize_wide(sum);
		} else {
			v = normalize_fast(v);
		}
		uint32_t vertex = indices->get(c);
		records[c] = Vector4<float>(v, std::bit_cast<float>(vertex));
	}

	MeshOptimizer normals(records.get(), n, 16);
	MeshAttribute *normal = new MeshAttribute(MeshAttribute::Normal, FormatRGBf32, normals.num, nullptr, source.position->getIndex());
	for(uint32_t i = 0; i < normals.num; i++) memcpy(normal->getData() + (size_t)i * 12, normals.data + (size_t)i * 16, 12);
	MeshIndices *normal_indices = new MeshIndices(indices->getType(), (normals.num < 0xffffu) ? FormatRu16 : FormatRu32, n);
	for(uint32_t c = 0; c < n; c++) normal_indices->set(c, normals.indices[c]);
	return addAttribute(normal, normal_indices);
}

} // namespace Velk
