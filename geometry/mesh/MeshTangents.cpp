// Tangent frames from positions, normals and texture coordinates, and packing of a normal and a tangent into a basis.
#include "geometry/mesh/MeshGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "core/Log.h"
#include "core/Simd.h"
#include "geometry/mesh/MeshTangentsWide.h"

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
	float la = dot(a, a), lb = dot(b, b);
	// edges whose squared lengths leave single precision are measured in double precision
	if(!(la >= FLT_MIN && la <= FLT_MAX && lb >= FLT_MIN && lb <= FLT_MAX)) {
		const Vector3<double> dc(c);
		Vector3<double> da = Vector3<double>(u) - dc, db = Vector3<double>(v) - dc;
		double l = std::sqrt(dot(da, da)) * std::sqrt(dot(db, db));
		return (l > 0.0 && l < INFINITY) ? fast_acos((float)(dot(da, db) / l)) : 0.0f;
	}
	float l = fast_sqrt(la) * fast_sqrt(lb);
	return (l > 0.0f) ? fast_acos(dot(a, b) / l) : 0.0f;
}

bool is_finite(const Vector3<float> &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

template <class T> T max_component(const Vector3<T> &v) { return std::max(std::fabs(v.x), std::max(std::fabs(v.y), std::fabs(v.z))); }

// a nonzero value whose magnitude a normal float can't hold
bool beyond_float(double x) {
	x = std::fabs(x);
	return x != 0.0 && !(x >= FLT_MIN && x <= FLT_MAX);
}

// a sum of frames that is not finite or too small for a normal float
bool beyond_float(const Vector3<float> &v) {
	float m = max_component(v);
	return !is_finite(v) || (m > 0.0f && m < FLT_MIN);
}

// The face frame of the corners a, b and c with texture coordinates ta, tb and tc (or none) by the single-precision
// formulas. Returns whether one of their steps left single precision: an overflow, a determinant whose reciprocal
// estimate fails, or a nonzero product, determinant or squared length that underflows.
bool face_frame(const Vector3<float> &pa, const Vector3<float> &pb, const Vector3<float> &pc, const Vector2<float> *ta, const Vector2<float> *tb, const Vector2<float> *tc, Vector3<float> &face_t, Vector3<float> &face_b) {
	Vector3<float> e1 = pb - pa, e2 = pc - pa;
	// the same steps in double precision, where products of finite floats neither overflow nor underflow, tell
	// whether single precision holds them
	const Vector3<double> da(pa), de1 = Vector3<double>(pb) - da, de2 = Vector3<double>(pc) - da;
	bool beyond = !is_finite(e1) || !is_finite(e2);
	if(ta != nullptr) {
		Vector2<float> d1 = *tb - *ta, d2 = *tc - *ta;
		float det = d1.x * d2.y - d2.x * d1.y;
		const Vector2<double> dt(*ta), dd1 = Vector2<double>(*tb) - dt, dd2 = Vector2<double>(*tc) - dt;
		const double wide_det = dd1.x * dd2.y - dd2.x * dd1.y;
		// the reciprocal estimate takes determinants from the smallest normal float to below 2^126; a float
		// determinant of 0 beside a double one of normal size is the rounding the formulas have at every scale
		beyond |= !std::isfinite(det) || (wide_det != 0.0 && !(std::fabs(wide_det) >= FLT_MIN && std::fabs(wide_det) < 0x1p126));
		if(!beyond && wide_det != 0.0) {
			Vector3<double> nt = de1 * dd2.y - de2 * dd1.y, nb = de2 * dd1.x - de1 * dd2.x;
			beyond = (max_component(nt) < FLT_MIN && max_component(nt) > 0.0) || (max_component(nb) < FLT_MIN && max_component(nb) > 0.0) ||
				beyond_float(length2(nt / wide_det)) || beyond_float(length2(nb / wide_det));
		}
		if(det != 0.0f) {
			float r = fast_rcp(det);
			Vector3<float> t = (e1 * d2.y - e2 * d1.y) * r, bt = (e2 * d1.x - e1 * d2.x) * r;
			float lt = dot(t, t), lb = dot(bt, bt);
			if(lt > 0.0f && lb > 0.0f) {
				face_t = t * rsqrt(lt) * std::fabs(det);
				face_b = bt * rsqrt(lb) * std::fabs(det);
				return beyond || !is_finite(face_t) || !is_finite(face_b);
			}
		}
	}
	Vector3<float> normal_f = cross(e1, e2);
	float l = dot(normal_f, normal_f);
	beyond |= beyond_float(length2(cross(de1, de2)));
	if(!(l > 0.0f)) {
		face_t = Vector3<float>(1.0f, 0.0f, 0.0f);
		face_b = Vector3<float>(0.0f, 1.0f, 0.0f);
	} else {
		Vector3<float> m = normal_f * rsqrt(l);
		if(std::fabs(m.z) < std::fabs(m.x) || std::fabs(m.z) < std::fabs(m.y)) {
			float s = fast_sqrt(m.x * m.x + m.y * m.y);
			face_t = Vector3<float>(-m.y / s, m.x / s, 0.0f);
			face_b = Vector3<float>(-m.x * m.z / s, -m.y * m.z / s, s);
		} else {
			float s = fast_sqrt(m.y * m.y + m.z * m.z);
			face_t = Vector3<float>(0.0f, -m.z / s, m.y / s);
			face_b = Vector3<float>(s, -m.x * m.y / s, -m.x * m.z / s);
		}
	}
	return beyond || !is_finite(face_t) || !is_finite(face_b);
}

Vector3<float> normalized(const Vector3<float> &v) {
	float l = dot(v, v);
	return (l > 0.0f) ? v * rsqrt(l) : v;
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
	// a frame for every primitive whose first three corners exist, an incomplete last quadrilateral's included
	const uint32_t num_frames = (N >= 3) ? (N - 3) / P + 1 : 0;
	ArrayStack<Vector3<float>, 1024> face_t(num_frames), face_b(num_frames), corner_t(N, Vector3<float>(0.0f)), corner_b(N, Vector3<float>(0.0f));
	auto angle_at = [&](uint32_t h, uint32_t k) {
		uint32_t r = k - h * 3;
		return corner_angle(p[position_set->get(k)], p[position_set->get(h * 3 + (r + 1) % 3)], p[position_set->get(h * 3 + (r + 2) % 3)]);
	};
	// faces whose frame leaves single precision, and corners that sum such a frame or whose sums leave it: these take
	// every step again in double precision
	ArrayStack<uint8_t, 1024> wide(num_frames, (uint8_t)0), beyond(N, (uint8_t)0);
	auto face_texcoords = [&](uint32_t j, const Vector2<float> *(&t)[3]) {
		if(uv == nullptr) return;
		uint32_t ta = j, tb = j + 1, tc = j + 2;
		if(uv_set != nullptr) uv_set->get(j, ta, tb, tc);
		t[0] = &uv[ta], t[1] = &uv[tb], t[2] = &uv[tc];
	};
	for(uint32_t f = 0, j = 0; j + 3 <= N; f++, j += P) {
		uint32_t a, b, c;
		position_set->get(j, a, b, c);
		const Vector2<float> *t[3] = {};
		face_texcoords(j, t);
		wide[f] = face_frame(p[a], p[b], p[c], t[0], t[1], t[2], face_t[f], face_b[f]) ? 1 : 0;
		if(P == 3) {
			for(uint32_t k = 0; k < 3; k++) {
				float w = angle_at(f, j + k);
				corner_t[j + k] = face_t[f] * w;
				corner_b[j + k] = face_b[f] * w;
				beyond[j + k] = wide[f];
			}
		} else {
			for(uint32_t k = 0; k < 4 && j + k < N; k++) corner_t[j + k] = face_t[f], corner_b[j + k] = face_b[f], beyond[j + k] = wide[f];
		}
	}
	// each normal index keeps at most 32 neighbour corners, bounding the work at busy vertices
	const uint32_t groups = (normal_set != nullptr) ? n_attribute->getSize() : 0;
	ArrayStack<uint32_t, 1024> counts(groups, 0u), slots((uint32_t)((size_t)groups * 32));
	// the sign of a dot product of two frames, and for floats whether that sign may be lost: the product
	// overflowed, or all its terms are so small that underflow, not rounding, decides it
	auto positive = [](const auto &a, const auto &b, bool &lost) {
		auto d = dot(a, b);
		if constexpr(std::is_same_v<decltype(d), float>) {
			double size = (double)max_component(a) * (double)max_component(b);
			lost |= !std::isfinite(d) || (size > 0.0 && size < 0x1p-120);
		}
		return d > 0;
	};
	// the smoothing of corner c over the other faces of its normal index, on float or double frames; reports faces
	// whose frame left single precision and tests whose sign may be lost in it
	auto smooth = [&]<class T>(uint32_t c, Vector3<T> &sum_t, Vector3<T> &sum_b, const Vector3<T> *frame_t, const Vector3<T> *frame_b, bool &lost) {
		uint32_t f = c / P, u = normal_set->get(c), q = position_set->get(c);
		for(uint32_t s = 0; s < counts[u]; s++) {
			uint32_t k = slots[u * 32 + s], h = k / P;
			if(h == f) continue;
			bool shares = false;
			for(uint32_t i = 0; i < P; i++) shares = shares || position_set->get(h * P + i) == q;
			if(!shares) continue;
			lost |= (wide[h] != 0);
			if(!positive(sum_t, frame_t[h], lost) || !positive(sum_b, frame_b[h], lost)) continue;
			T w = (P == 3) ? (T)angle_at(h, k) : T(1);
			sum_t += frame_t[h] * w;
			sum_b += frame_b[h] * w;
		}
	};
	if(normal_set != nullptr) {
		for(uint32_t c = 0; c < num_primitives * P; c++) {
			uint32_t u = normal_set->get(c);
			if(counts[u] < 32) slots[u * 32 + counts[u]++] = c;
		}
		for(uint32_t c = 0; c < num_primitives * P; c++) {
			bool lost = false;
			smooth(c, corner_t[c], corner_b[c], face_t.get(), face_b.get(), lost);
			if(lost) beyond[c] = 1;
		}
	}
	bool any_beyond = false;
	for(uint32_t c = 0; c < N; c++) {
		if(beyond_float(corner_t[c]) || beyond_float(corner_b[c])) beyond[c] = 1;
		any_beyond |= (beyond[c] != 0);
	}
	// the frames in double precision: faces beyond single precision anew, the others as they are
	ArrayStack<Vector3<double>, 1024> wide_t(any_beyond ? num_frames : 0), wide_b(any_beyond ? num_frames : 0);
	for(uint32_t f = 0, j = 0; any_beyond && j + 3 <= N; f++, j += P) {
		if(wide[f] == 0) {
			wide_t[f] = Vector3<double>(face_t[f]), wide_b[f] = Vector3<double>(face_b[f]);
			continue;
		}
		uint32_t a, b, c;
		position_set->get(j, a, b, c);
		const Vector2<float> *t[3] = {};
		face_texcoords(j, t);
		mesh_wide_face_frame(p[a], p[b], p[c], t[0], t[1], t[2], wide_t[f], wide_b[f]);
	}
	MeshAttribute *tangents = new MeshAttribute(MeshAttribute::Tangent, FormatRGBAf32, N, index);
	Vector4<float> *out = reinterpret_cast<Vector4<float>*>(tangents->getData());
	for(uint32_t c = 0; c < N && out != nullptr; c++) {
		const Vector3<float> &m = n[normal_set != nullptr ? normal_set->get(c) : c];
		Vector3<float> t;
		float w;
		if(beyond[c] != 0) {
			uint32_t f = c / P;
			Vector3<double> sum_t(0.0), sum_b(0.0);
			if(f < num_frames) {
				double weight = (P == 3) ? (double)angle_at(f, c) : 1.0;
				sum_t = wide_t[f] * weight, sum_b = wide_b[f] * weight;
				bool lost = false;
				if(normal_set != nullptr) smooth(c, sum_t, sum_b, wide_t.get(), wide_b.get(), lost);
			}
			mesh_wide_tangent(sum_t, sum_b, m, t, w);
		} else {
			Vector3<float> tc = corner_t[c] - m * dot(corner_t[c], m);
			Vector3<float> b = corner_b[c] - m * dot(corner_b[c], m);
			float handedness = dot(cross(tc, b), m);
			w = (handedness <= 0.0f) ? -1.0f : 1.0f;
			Vector3<float> u = cross(cross(m, tc), m);
			t = normalized(u);
			// a nonzero vector whose squared length leaves single precision, or a handedness lost to it: the same
			// steps in double precision
			auto outside = [](const Vector3<float> &v) { return !(v == Vector3<float>(0.0f)) && !(dot(v, v) >= FLT_MIN && dot(v, v) <= FLT_MAX); };
			if(outside(tc) || outside(b) || outside(u) || !std::isfinite(handedness) || (handedness != 0.0f && std::fabs(handedness) < FLT_MIN)) {
				mesh_wide_tangent(Vector3<double>(corner_t[c]), Vector3<double>(corner_b[c]), m, t, w);
			}
		}
		// a frame that holds a NaN would reach the integer conversion below undefined
		if(!is_finite(t) || !is_unit_range(t)) t = mesh_safe_tangent(corner_t[c], m);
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
