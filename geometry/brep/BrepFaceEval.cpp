// Brep face evaluation: parameter pairs to points in face space for every surface type.
#include <cmath>

#include "core/Log.h"
#include "geometry/brep/BrepFace.h"

namespace Velk {

namespace {

// Bernstein weights of degree 0 to 3
template <class T> void bernstein(T *w, T t, uint32_t degree) {
	// The weights sum to 1: t = 0.25 at degree 2 gives 0.5625, 0.375 and 0.0625. A degree above 3
	// leaves w unwritten.
	T s = T(1) - t;
	switch(degree) {
		case 0: w[0] = T(1); break;
		case 1: w[0] = s, w[1] = t; break;
		case 2: w[0] = s * s, w[1] = T(2) * t * s, w[2] = t * t; break;
		case 3: w[0] = s * s * s, w[1] = T(3) * t * s * s, w[2] = T(3) * t * t * s, w[3] = t * t * t; break;
		default: break;
	}
}

// Drops lane 3, which the patch loader sets to zero.
Vector3<float> to_vector(const float32x4_t &v) {
	float f[4];
	v.store(f);
	return Vector3<float>(f[0], f[1], f[2]);
}

bool is_surface(BrepFace::Type type) { return type >= BrepFace::Surface1x1 && type <= BrepFace::Surface3x3; }

} // namespace

// The chain segment holding position p, p turned into the fraction within it; ~0u for a chain too short.
uint32_t BrepFace::get_profile_segment(double &p) const {
	// Every type from Extrude1 up, surfaces included, takes the extrude degree. The revolve types
	// take the revolve degree.
	uint32_t degree = (type >= Extrude1) ? getExtrudeDegree() : getRevolveDegree();
	if(degree < 1 || degree > 3 || vertices.size() < degree + 1) return ~0u;
	// n counts whole segments, so 7 vertices at degree 3 make 2. Position 1.5 gives segment 1,
	// fraction 0.5 and first vertex 3. Position 5 clamps to just under 2 and ends at a fraction of
	// about 1 in segment 1.
	double n = (double)((vertices.size() - 1) / degree);
	p = std::fmin(std::fmax(p, 0.0), n - 1e-12);
	// on long chains n - 1e-12 rounds to n, which would name a segment past the last one
	double i = std::fmin(std::floor(p), n - 1.0);
	p -= i;
	return degree * (uint32_t)i;
}

// The profile's x is the radius and its z the height; y is not read. The angle turns the profile
// about z starting from +y, so angle π/2 puts the point on +x.
Vector3<double> BrepFace::get_revolve_vertex(const Vector3<double> *segment, double angle, double t, uint32_t degree) {
	if(degree < 1 || degree > 3) return Vector3<double>::zero;
	double w[4];
	bernstein(w, t, degree);
	double x = 0.0, z = 0.0;
	for(uint32_t k = 0; k <= degree; k++) {
		x += segment[k].x * w[k];
		z += segment[k].z * w[k];
	}
	return Vector3<double>(x * std::sin(angle), x * std::cos(angle), z);
}

Vector3<double> BrepFace::get_extrude_vertex(const Vector3<double> *segment, const Vector3<double> &direction, double t, double v, uint32_t degree) {
	if(degree < 1 || degree > 3) return Vector3<double>::zero;
	double w[4];
	bernstein(w, t, degree);
	Vector3<double> ret = Vector3<double>::zero;
	for(uint32_t k = 0; k <= degree; k++) ret += segment[k] * w[k];
	// Scaling by v / direction.z makes the offset's z equal v, so v is a height above the profile
	// and the direction only sets the slant.
	return ret + direction * (v / direction.z);
}

Vector3<double> BrepFace::getRevolveVertex(double u, double v) const {
	uint32_t index = get_profile_segment(v);
	if(index == ~0u) return Vector3<double>::zero;
	return get_revolve_vertex(vertices.get() + index, u, v, getRevolveDegree());
}

Vector3<double> BrepFace::getRevolveVertex(uint32_t index, double u, double t) const {
	uint32_t degree = getRevolveDegree();
	// index + degree must stay inside the vertices. The subtraction comes after index < size is
	// checked, so it can't wrap.
	if(degree < 1 || degree > 3 || index >= vertices.size() || vertices.size() - index < degree + 1) return Vector3<double>::zero;
	return get_revolve_vertex(vertices.get() + index, u, t, degree);
}

Vector3<double> BrepFace::getExtrudeVertex(double u, double v) const {
	uint32_t index = get_profile_segment(u);
	if(index == ~0u) return Vector3<double>::zero;
	return get_extrude_vertex(vertices.get() + index, getExtrudeDirection(), u, v, getExtrudeDegree());
}

Vector3<double> BrepFace::getExtrudeVertex(uint32_t index, double t, double v) const {
	uint32_t degree = getExtrudeDegree();
	if(degree < 1 || degree > 3 || index >= vertices.size() || vertices.size() - index < degree + 1) return Vector3<double>::zero;
	return get_extrude_vertex(vertices.get() + index, getExtrudeDirection(), t, v, degree);
}

// Row r of the patch starts at first + width * r, so rows are read across the full grid width.
// Slots beyond the degree keep their old contents, and the evaluators don't read them.
void BrepFace::get_surface_vertices(float32x4_t *patch, const Vector3<double> *first, uint32_t width, uint32_t degree_x, uint32_t degree_y) {
	for(uint32_t r = 0; r <= degree_y && r < 4; r++) {
		for(uint32_t c = 0; c <= degree_x && c < 4; c++) {
			const Vector3<double> &v = first[(size_t)width * r + c];
			patch[4 * r + c] = float32x4_t((float)v.x, (float)v.y, (float)v.z, 0.0f);
		}
	}
}

Vector3<float> BrepFace::get_surface_vertex(const float32x4_t *patch, float fx, float fy, uint32_t degree_x, uint32_t degree_y) {
	if(degree_x < 1 || degree_x > 3 || degree_y < 1 || degree_y > 3) return Vector3<float>::zero;
	float wx[4], wy[4];
	bernstein(wx, fx, degree_x);
	bernstein(wy, fy, degree_y);
	float32x4_t ret(0.0f);
	// Each row is reduced along x with wx, and the rows are then summed with wy, which gives the
	// tensor-product Bezier point.
	for(uint32_t r = 0; r <= degree_y; r++) {
		float32x4_t row = patch[4 * r] * float32x4_t(wx[0]);
		for(uint32_t c = 1; c <= degree_x; c++) row = row + patch[4 * r + c] * float32x4_t(wx[c]);
		ret = (r == 0) ? row * float32x4_t(wy[0]) : ret + row * float32x4_t(wy[r]);
	}
	return to_vector(ret);
}

Vector3<float> BrepFace::get_surface_vertex(const float32x4_t *patch, float fx, float fy, uint32_t degree_x, uint32_t degree_y, Vector3<float> &dx,
	Vector3<float> &dy) {
	if(degree_x < 1 || degree_x > 3 || degree_y < 1 || degree_y > 3) {
		dx = dy = Vector3<float>::zero;
		return Vector3<float>::zero;
	}
	float wx[4], wy[4], dwx[4], dwy[4];
	bernstein(wx, fx, degree_x);
	bernstein(wy, fy, degree_y);
	// The derivative uses the weights one degree lower: it is degree times the weighted
	// differences of neighbouring control points. At degree 1 the single weight is 1, so the
	// derivative is the plain difference.
	bernstein(dwx, fx, degree_x - 1);
	bernstein(dwy, fy, degree_y - 1);
	// rows reduced along X, columns reduced along Y
	float32x4_t rows[4], columns[4];
	for(uint32_t r = 0; r <= degree_y; r++) {
		rows[r] = patch[4 * r] * float32x4_t(wx[0]);
		for(uint32_t c = 1; c <= degree_x; c++) rows[r] = rows[r] + patch[4 * r + c] * float32x4_t(wx[c]);
	}
	for(uint32_t c = 0; c <= degree_x; c++) {
		columns[c] = patch[c] * float32x4_t(wy[0]);
		for(uint32_t r = 1; r <= degree_y; r++) columns[c] = columns[c] + patch[4 * r + c] * float32x4_t(wy[r]);
	}
	float32x4_t ret = rows[0] * float32x4_t(wy[0]);
	for(uint32_t r = 1; r <= degree_y; r++) ret = ret + rows[r] * float32x4_t(wy[r]);
	// Differences of columns give the slope along x and differences of rows give the slope along
	// y. Each is already reduced in the other direction.
	float32x4_t tx = (columns[1] - columns[0]) * float32x4_t(dwx[0]);
	for(uint32_t c = 1; c < degree_x; c++) tx = tx + (columns[c + 1] - columns[c]) * float32x4_t(dwx[c]);
	float32x4_t ty = (rows[1] - rows[0]) * float32x4_t(dwy[0]);
	for(uint32_t r = 1; r < degree_y; r++) ty = ty + (rows[r + 1] - rows[r]) * float32x4_t(dwy[r]);
	// The degree factor completes the Bezier derivative with respect to the fraction.
	dx = to_vector(tx * float32x4_t((float)degree_x));
	dy = to_vector(ty * float32x4_t((float)degree_y));
	return to_vector(ret);
}

namespace {

// The first control vertex of the patch holding (x, y), which become the fractions within it; ~0u for a grid
// that its vertices don't fill.
uint32_t surface_patch(const BrepFace &face, double &x, double &y) {
	uint32_t a = face.getSurfaceDegreeX(), b = face.getSurfaceDegreeY();
	uint32_t w = face.getSurfaceWidth(), h = face.getSurfaceHeight();
	// The grid must hold at least one patch in each direction, and the vertex array must cover
	// width times height.
	if(a == 0 || b == 0 || w < a + 1 || h < b + 1 || (uint64_t)w * h > face.getNumVertices()) return ~0u;
	double nx = (double)((w - 1) / a), ny = (double)((h - 1) / b);
	x = std::fmin(std::fmax(x, 0.0), nx - 1e-12);
	y = std::fmin(std::fmax(y, 0.0), ny - 1e-12);
	// on large grids n - 1e-12 rounds to n, which would name a patch past the last one
	double i = std::fmin(std::floor(x), nx - 1.0), j = std::fmin(std::floor(y), ny - 1.0);
	x -= i;
	y -= j;
	return a * (uint32_t)i + b * w * (uint32_t)j;
}

} // namespace

Vector3<float> BrepFace::getSurfaceVertex(double x, double y) const {
	uint32_t index = surface_patch(*this, x, y);
	if(index == ~0u) return Vector3<float>::zero;
	return getSurfaceVertex(index, (float)x, (float)y);
}

Vector3<float> BrepFace::getSurfaceVertex(uint32_t index, float fx, float fy) const {
	Vector3<float> dx, dy;
	uint32_t a = getSurfaceDegreeX(), b = getSurfaceDegreeY(), w = getSurfaceWidth();
	// index + w * b + a is the patch's last control vertex, at row b and column a, so it has to
	// lie inside the array.
	if(a == 0 || b == 0 || (uint64_t)index + (uint64_t)w * b + a >= vertices.size()) return Vector3<float>::zero;
	float32x4_t patch[16];
	get_surface_vertices(patch, vertices.get() + index, w, a, b);
	return get_surface_vertex(patch, fx, fy, a, b);
}

Vector3<float> BrepFace::getSurfaceVertex(double x, double y, Vector3<float> &dx, Vector3<float> &dy) const {
	uint32_t index = surface_patch(*this, x, y);
	if(index == ~0u) {
		dx = dy = Vector3<float>::zero;
		return Vector3<float>::zero;
	}
	return getSurfaceVertex(index, (float)x, (float)y, dx, dy);
}

Vector3<float> BrepFace::getSurfaceVertex(uint32_t index, float fx, float fy, Vector3<float> &dx, Vector3<float> &dy) const {
	uint32_t a = getSurfaceDegreeX(), b = getSurfaceDegreeY(), w = getSurfaceWidth();
	if(a == 0 || b == 0 || (uint64_t)index + (uint64_t)w * b + a >= vertices.size()) {
		dx = dy = Vector3<float>::zero;
		return Vector3<float>::zero;
	}
	float32x4_t patch[16];
	get_surface_vertices(patch, vertices.get() + index, w, a, b);
	return get_surface_vertex(patch, fx, fy, a, b, dx, dy);
}

// For a sphere, v runs from the -z pole at 0 to the +z pole at π. Torus and Lemon share the tube
// formula, but a lemon subtracts the major radius instead of adding it. Other types are logged and
// give zero; unprojectPoints evaluates the revolve, extrude and surface types.
Vector3<double> BrepFace::unprojectPoint(const Vector2<double> &p) const {
	const double u = p.x, v = p.y;
	switch(type) {
		case Plane: return Vector3<double>(u, v, 0.0);
		case Sphere: {
			double r = getSphereRadius();
			return Vector3<double>(r * std::sin(v) * std::sin(u), r * std::sin(v) * std::cos(u), -r * std::cos(v));
		}
		case Cylinder: {
			double r = getCylinderRadius();
			return Vector3<double>(r * std::sin(u), r * std::cos(u), v);
		}
		case Cone: {
			double rho = getConeRadius() - v * std::tan(getConeAngle());
			return Vector3<double>(rho * std::sin(u), rho * std::cos(u), v);
		}
		case Torus:
		case Lemon: {
			double r = parameters[1];
			double rho = (type == Torus) ? r * std::sin(v) + parameters[0] : r * std::sin(v) - parameters[0];
			return Vector3<double>(rho * std::sin(u), rho * std::cos(u), -r * std::cos(v));
		}
		default: break;
	}
	Log::printf(Log::Error, "BrepFace::unprojectPoint(): can't unproject %s point\n", getTypeName());
	return Vector3<double>::zero;
}

bool BrepFace::unprojectPoints(Vector3<double> *points, const Vector2<double> *pcoords, uint32_t count) const {
	if(type == Unknown || type >= NumTypes) {
		Log::printf(Log::Error, "BrepFace::unprojectPoints(): can't unproject %s points\n", (type < NumTypes) ? getTypeName() : "invalid");
		return false;
	}
	// Revolve pairs are (angle, chain position) and extrude pairs are (chain position, height).
	if(type >= Revolve1 && type <= Revolve3) {
		for(uint32_t i = 0; i < count; i++) points[i] = getRevolveVertex(pcoords[i].x, pcoords[i].y);
	} else if(type >= Extrude1 && type <= Extrude3) {
		for(uint32_t i = 0; i < count; i++) points[i] = getExtrudeVertex(pcoords[i].x, pcoords[i].y);
	} else if(is_surface(type)) {
		uint32_t a = getSurfaceDegreeX(), b = getSurfaceDegreeY(), w = getSurfaceWidth();
		float32x4_t patch[16];
		// ~0u matches no patch, so the first valid pair always loads its patch.
		uint32_t current = ~0u;
		for(uint32_t i = 0; i < count; i++) {
			double x = pcoords[i].x, y = pcoords[i].y;
			uint32_t index = surface_patch(*this, x, y);
			if(index == ~0u) {
				points[i] = Vector3<double>::zero;
				continue;
			}
			// runs of pairs inside one patch convert its control vertices once
			if(index != current) {
				get_surface_vertices(patch, vertices.get() + index, w, a, b);
				current = index;
			}
			// Patch evaluation is single precision, and the float result is widened to double.
			points[i] = Vector3<double>(get_surface_vertex(patch, (float)x, (float)y, a, b));
		}
	} else if(type == Cone) {
		// The tangent is taken once for the whole batch, where unprojectPoint takes it for each
		// pair.
		double tan_angle = std::tan(getConeAngle());
		double r0 = getConeRadius();
		for(uint32_t i = 0; i < count; i++) {
			double u = pcoords[i].x, v = pcoords[i].y;
			double rho = r0 - v * tan_angle;
			points[i] = Vector3<double>(rho * std::sin(u), rho * std::cos(u), v);
		}
	} else {
		for(uint32_t i = 0; i < count; i++) points[i] = unprojectPoint(pcoords[i]);
	}
	return true;
}

} // namespace Velk
