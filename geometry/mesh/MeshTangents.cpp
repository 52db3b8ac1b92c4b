// Tangent frames from positions, normals and texture coordinates, and packing of a normal and a tangent into a basis.
#include "geometry/mesh/MeshGeometry.h"

#include <cmath>
#include <cstdlib>

#include "core/Log.h"
#include "core/Simd.h"

namespace Velk {

namespace {

float fast_sqrt(float x) { return (x == 0.0f) ? 0.0f : x * rsqrt(x); }

// the processor's reciprocal estimate refined by one Newton step
float fast_rcp(float x) {
#ifdef VELK_SSE2
	float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
#else
	float r = 1.0f / x;
#endif
	return r + r * (1.0f - x * r);
}

float fast_acos(float x) {
	x = (x < -1.0f) ? -1.0f : (x > 1.0f) ? 1.0f : x;
	float a = std::fabs(x), r;
	auto q = [](float z) { return 1.0f + z * (0.16663845f + z * (0.07518505f + z * (0.0448001f + z * (0.030514767f + z * 0.022429196f)))); };
	if(a > 0.5625f) {
		float t = fast_sqrt((1.0f - a) * 0.5f);
		r = 2.0f * t * q(t * t);
	} else {
		r = 1.5707964f - a * q(a * a);
	}
	return (x < 0.0f) ? 3.1415927f - r : r;
}

// 0 when an adjacent edge has no length, so that the corner contributes nothing
float corner_angle(const Vector3<float> &c, const Vector3<float> &u, const Vector3<float> &v) {
	Vector3<float> a = u - c, b = v - c;
	float l = fast_sqrt(dot(a, a)) * fast_sqrt(dot(b, b));
	return (l > 0.0f) ? fast_acos(dot(a, b) / l) : 0.0f;
}

Vector3<float> normalized(const Vector3<float> &v) {
	float l = dot(v, v);
	return (l > 0.0f) ? v * rsqrt(l) : v;
}

// The tangent of a corner whose frame is beyond single precision (normals or texture coordinates of huge size) or
// not a number: its accumulated tangent made orthogonal to the normal's direction in double precision; a unit vector
// orthogonal to the normal, chosen as the face frames choose it, when that tangent is not finite; zero for a normal
// without a direction.
Vector3<float> safe_tangent(const Vector3<float> &tangent, const Vector3<float> &normal) {
	double n[3] = {normal.x, normal.y, normal.z}, t[3] = {tangent.x, tangent.y, tangent.z};
	double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
	if(!(length > 0.0) || !std::isfinite(length)) return Vector3<float>(0.0f);
	for(double &x : n) x /= length;
	double d = t[0] * n[0] + t[1] * n[1] + t[2] * n[2];
	for(int i = 0; i < 3; i++) t[i] -= d * n[i];
	length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
	// parallel to the normal: no tangent, as in single precision
	if(length == 0.0) return Vector3<float>(0.0f);
	if(std::isfinite(length)) return Vector3<float>((float)(t[0] / length), (float)(t[1] / length), (float)(t[2] / length));
	if(std::fabs(n[2]) < std::fabs(n[0]) || std::fabs(n[2]) < std::fabs(n[1])) {
		double s = std::sqrt(n[0] * n[0] + n[1] * n[1]);
		return Vector3<float>((float)(-n[1] / s), (float)(n[0] / s), 0.0f);
	}
	double s = std::sqrt(n[1] * n[1] + n[2] * n[2]);
	return Vector3<float>(0.0f, (float)(-n[2] / s), (float)(n[1] / s));
}

bool is_unit_range(const Vector3<float> &v) {
	return std::fabs(v.x) <= 2.0f && std::fabs(v.y) <= 2.0f && std::fabs(v.z) <= 2.0f;
}

bool fits(const MeshAttribute *attribute, uint32_t corners) {
	const MeshIndices *set = attribute->getIndices();
	if(set == nullptr) return attribute->getSize() >= corners;
	return set->getSize() >= corners && (set->empty() || set->getMaxIndex() < attribute->getSize());
}

} // namespace

uint32_t MeshGeometry::createTangents(bool force, uint32_t position, uint32_t normal, uint32_t texcoord, bool keep) {
	if(position == ~0u) position = findAttribute(MeshAttribute::Position, 0);
	if(position >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::createTangents(): can't find position attribute\n");
		return ~0u;
	}
	MeshAttribute *positions = attributes[position];
	const uint32_t index = positions->getIndex();
	uint32_t old = findAttribute(MeshAttribute::Tangent, index);
	MeshAttribute *old_tangent = (old != ~0u) ? attributes[old] : nullptr;
	if(!force && !keep && old_tangent != nullptr) return old;
	if(!force) {
		uint32_t b = findAttribute(MeshAttribute::Basis, index);
		if(b != ~0u) {
			MeshAttribute *basis = attributes[b];
			MeshAttribute *n = new MeshAttribute(MeshAttribute::Normal, FormatRGBAf16, basis->getSize(), basis->getName().get(), basis->getIndex());
			MeshAttribute *t = new MeshAttribute(MeshAttribute::Tangent, FormatRGBAf16, basis->getSize(), basis->getName().get(), basis->getIndex());
			if(basis->isPacked() && basis->unpackAttributes(n, t)) {
				addAttribute(n, basis->getIndices());
				return addAttribute(t, basis->getIndices());
			}
			delete n;
			delete t;
		}
	}
	const MeshIndices *position_set = positions->getIndices();
	if(position_set == nullptr) {
		Log::printf(Log::Error, "MeshGeometry::createTangents(): position indices is null\n");
		return ~0u;
	}
	if(position_set->getType() != MeshIndices::Triangle && position_set->getType() != MeshIndices::Quadrilateral) {
		Log::printf(Log::Error, "MeshGeometry::createTangents(): unsupported position indices type %s\n", position_set->getTypeName());
		return ~0u;
	}
	const uint32_t P = position_set->getPrimitiveSize();
	const uint32_t N = position_set->getSize();
	if(normal == ~0u) {
		normal = findAttribute(MeshAttribute::Normal, 0);
		if(normal == ~0u) normal = createNormals(false, ~0u, false);
	}
	if(normal >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::createTangents(): can't find normal attribute\n");
		return ~0u;
	}
	MeshAttribute *normals = attributes[normal];
	if(texcoord == ~0u) texcoord = findAttribute(MeshAttribute::TexCoord, 0);
	const MeshAttribute *texcoords = (texcoord < attributes.size()) ? attributes[texcoord] : nullptr;

	// converted copies keep the index sets of their sources
	const MeshAttribute *copies[3] = {};
	auto release = [&copies]() {
		for(const MeshAttribute *copy : copies) delete copy;
	};
	auto convert = [&](const MeshAttribute *&attribute, Format format, const char *what, int slot) {
		if(attribute == nullptr || attribute->getFormat() == format) return true;
		MeshAttribute *copy = attribute->toFormat(format);
		if(copy == nullptr) {
			Log::printf(Log::Error, "MeshGeometry::createTangents(): unsupported %s attribute format %s\n", what, getFormatName(attribute->getFormat()));
			release();
			return false;
		}
		copy->setIndices(attribute->getIndices());
		copies[slot] = attribute = copy;
		return true;
	};
	const MeshAttribute *p_attribute = positions, *n_attribute = normals;
	if(!convert(texcoords, FormatRGf32, "texcoord", 0) || !convert(p_attribute, FormatRGBf32, "position", 1) || !convert(n_attribute, FormatRGBf32, "normal", 2)) return ~0u;
	// every corner must address an element that exists
	if(!fits(p_attribute, N) || !fits(n_attribute, N) || (texcoords != nullptr && !fits(texcoords, N))) {
		Log::printf(Log::Error, "MeshGeometry::createTangents(): invalid attribute size\n");
		release();
		return ~0u;
	}
	if(old_tangent != nullptr && !keep) {
		MeshIndices *set = old_tangent->getIndices();
		removeAttribute(old_tangent);
		delete old_tangent;
		if(set != nullptr && getNumAttributes(set) == 0 && removeIndices(set)) delete set;
	}

	const Vector3<float> *p = reinterpret_cast<const Vector3<float>*>(p_attribute->getData());
	const Vector3<float> *n = reinterpret_cast<const Vector3<float>*>(n_attribute->getData());
	const Vector2<float> *uv = (texcoords != nullptr) ? reinterpret_cast<const Vector2<float>*>(texcoords->getData()) : nullptr;
	const MeshIndices *uv_set = (texcoords != nullptr) ? texcoords->getIndices() : nullptr;
	const MeshIndices *normal_set = n_attribute->getIndices();
	const uint32_t num_primitives = N / P;
	ArrayStack<Vector3<float>, 1024> face_t(num_primitives), face_b(num_primitives), corner_t(N, Vector3<float>(0.0f)), corner_b(N, Vector3<float>(0.0f));
	auto angle_at = [&](uint32_t h, uint32_t k) {
		uint32_t r = k - h * 3;
		return corner_angle(p[position_set->get(k)], p[position_set->get(h * 3 + (r + 1) % 3)], p[position_set->get(h * 3 + (r + 2) % 3)]);
	};
	for(uint32_t f = 0, j = 0; j + 3 <= N; f++, j += P) {
		uint32_t a, b, c;
		position_set->get(j, a, b, c);
		Vector3<float> e1 = p[b] - p[a], e2 = p[c] - p[a];
		bool done = false;
		if(uv != nullptr) {
			uint32_t ta = j, tb = j + 1, tc = j + 2;
			if(uv_set != nullptr) uv_set->get(j, ta, tb, tc);
			Vector2<float> d1 = uv[tb] - uv[ta], d2 = uv[tc] - uv[ta];
			float det = d1.x * d2.y - d2.x * d1.y;
			if(det != 0.0f) {
				float r = fast_rcp(det);
				Vector3<float> t = (e1 * d2.y - e2 * d1.y) * r, bt = (e2 * d1.x - e1 * d2.x) * r;
				float lt = dot(t, t), lb = dot(bt, bt);
				if(lt > 0.0f && lb > 0.0f) {
					face_t[f] = t * rsqrt(lt) * std::fabs(det);
					face_b[f] = bt * rsqrt(lb) * std::fabs(det);
					done = true;
				}
			}
		}
		if(!done) {
			Vector3<float> normal_f = cross(e1, e2);
			float l = dot(normal_f, normal_f);
			if(!(l > 0.0f)) {
				face_t[f] = Vector3<float>(1.0f, 0.0f, 0.0f);
				face_b[f] = Vector3<float>(0.0f, 1.0f, 0.0f);
			} else {
				Vector3<float> m = normal_f * rsqrt(l);
				if(std::fabs(m.z) < std::fabs(m.x) || std::fabs(m.z) < std::fabs(m.y)) {
					float s = fast_sqrt(m.x * m.x + m.y * m.y);
					face_t[f] = Vector3<float>(-m.y / s, m.x / s, 0.0f);
					face_b[f] = Vector3<float>(-m.x * m.z / s, -m.y * m.z / s, s);
				} else {
					float s = fast_sqrt(m.y * m.y + m.z * m.z);
					face_t[f] = Vector3<float>(0.0f, -m.z / s, m.y / s);
					face_b[f] = Vector3<float>(s, -m.x * m.y / s, -m.x * m.z / s);
				}
			}
		}
		if(P == 3) {
			for(uint32_t k = 0; k < 3; k++) {
				float w = angle_at(f, j + k);
				corner_t[j + k] = face_t[f] * w;
				corner_b[j + k] = face_b[f] * w;
			}
		} else {
			for(uint32_t k = 0; k < 4; k++) corner_t[j + k] = face_t[f], corner_b[j + k] = face_b[f];
		}
	}
	if(normal_set != nullptr) {
		// each normal index keeps at most 32 neighbour corners, bounding the work at busy vertices
		const uint32_t groups = n_attribute->getSize();
		ArrayStack<uint32_t, 1024> counts(groups, 0u), slots((uint32_t)((size_t)groups * 32));
		for(uint32_t c = 0; c < num_primitives * P; c++) {
			uint32_t u = normal_set->get(c);
			if(counts[u] < 32) slots[u * 32 + counts[u]++] = c;
		}
		for(uint32_t c = 0; c < num_primitives * P; c++) {
			uint32_t f = c / P, u = normal_set->get(c), q = position_set->get(c);
			for(uint32_t s = 0; s < counts[u]; s++) {
				uint32_t k = slots[u * 32 + s], h = k / P;
				if(h == f) continue;
				bool shares = false;
				for(uint32_t i = 0; i < P; i++) shares = shares || position_set->get(h * P + i) == q;
				if(!shares || !(dot(corner_t[c], face_t[h]) > 0.0f) || !(dot(corner_b[c], face_b[h]) > 0.0f)) continue;
				float w = (P == 3) ? angle_at(h, k) : 1.0f;
				corner_t[c] += face_t[h] * w;
				corner_b[c] += face_b[h] * w;
			}
		}
	}
	MeshAttribute *tangents = new MeshAttribute(MeshAttribute::Tangent, FormatRGBAf32, N, index);
	Vector4<float> *out = reinterpret_cast<Vector4<float>*>(tangents->getData());
	for(uint32_t c = 0; c < N && out != nullptr; c++) {
		const Vector3<float> &m = n[normal_set != nullptr ? normal_set->get(c) : c];
		Vector3<float> t = corner_t[c] - m * dot(corner_t[c], m);
		Vector3<float> b = corner_b[c] - m * dot(corner_b[c], m);
		float w = (dot(cross(t, b), m) <= 0.0f) ? -1.0f : 1.0f;
		Vector3<float> u = cross(cross(m, t), m);
		t = normalized(u);
		// a frame that overflowed or holds a NaN would reach the integer conversion below undefined
		if(!std::isfinite(dot(u, u)) || !is_unit_range(t)) t = safe_tangent(corner_t[c], m);
		for(uint32_t i = 0; i < 3; i++) out[c][i] = (float)(int32_t)(t[i] * 16383.0f) * 6.103888e-05f;
		out[c].w = w;
	}
	release();
	return addAttribute(tangents);
}

uint32_t MeshGeometry::createBasis(bool force, uint32_t position, uint32_t normal, uint32_t tangent, bool keep) {
	return createBasis(-1.0f, force, position, normal, tangent, keep);
}

uint32_t MeshGeometry::createBasis(float angle, bool force, uint32_t position, uint32_t normal, uint32_t tangent, bool keep) {
	if(position == ~0u) position = findAttribute(MeshAttribute::Position, 0);
	if(position >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::createBasis(): can't find position attribute\n");
		return ~0u;
	}
	const uint32_t index = attributes[position]->getIndex();
	uint32_t old = findAttribute(MeshAttribute::Basis, index);
	MeshAttribute *old_basis = (old != ~0u) ? attributes[old] : nullptr;
	if(!force && !keep && old_basis != nullptr) return old;
	if(normal == ~0u) {
		normal = findAttribute(MeshAttribute::Normal, index);
		if(normal == ~0u) normal = createNormals(angle, false, position, false);
	}
	if(normal >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::createBasis(): can't find normal attribute\n");
		return ~0u;
	}
	if(tangent == ~0u) {
		tangent = findAttribute(MeshAttribute::Tangent, index);
		if(tangent == ~0u) tangent = createTangents(false, position, normal, ~0u, false);
	}
	if(tangent >= attributes.size()) {
		Log::printf(Log::Error, "MeshGeometry::createBasis(): can't find tangent attribute\n");
		return ~0u;
	}
	const MeshAttribute *normals = attributes[normal], *tangents = attributes[tangent];
	MeshIndices *ni = normals->getIndices(), *ti = tangents->getIndices(), *set = ni;
	MeshAttribute *direct_n = nullptr, *direct_t = nullptr;
	if((ni != ti || normals->getSize() != tangents->getSize()) && !(ni != nullptr && ti != nullptr && ni->compare(ti) == 0)) {
		if(ni != nullptr) normals = direct_n = normals->toDirect(ni);
		if(ti != nullptr) tangents = direct_t = tangents->toDirect(ti);
		set = nullptr;
	}
	if(normals == nullptr || tangents == nullptr || normals->getSize() != tangents->getSize()) {
		Log::printf(Log::Error, "MeshGeometry::createBasis(): different attribute size\n");
		delete direct_n;
		delete direct_t;
		return ~0u;
	}
	MeshAttribute *basis = new MeshAttribute(MeshAttribute::Basis, FormatRGBAu32, normals->getSize(), normals->getIndex());
	if(!basis->packAttributes(normals, tangents, FormatRGBAf16)) {
		Log::printf(Log::Error, "MeshGeometry::createBasis(): can't pack basis attributes\n");
		delete basis;
		delete direct_n;
		delete direct_t;
		return ~0u;
	}
	if(old_basis != nullptr && !keep) {
		MeshIndices *old_set = old_basis->getIndices();
		removeAttribute(old_basis);
		delete old_basis;
		if(old_set != nullptr && getNumAttributes(old_set) == 0 && removeIndices(old_set)) delete old_set;
	}
	delete direct_n;
	delete direct_t;
	return addAttribute(basis, set);
}

} // namespace Velk
