// Brep point projection: parameters of the nearest face points, by closed forms, profile roots and patch search.
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Polynomial.h"
#include "core/Spatial.h"
#include "geometry/brep/BrepFace.h"

namespace Velk {

namespace {

// the single-precision 1e-6 and 2π widened to double
const double root_tolerance = (double)1e-6f;
const double pi2_single = (double)6.28318530717958f;

bool is_revolve(BrepFace::Type type) { return type >= BrepFace::Revolve1 && type <= BrepFace::Revolve3; }

double clamp_unit(double x) { return std::fmin(std::fmax(x, -1.0), 1.0); }

// |v|, also where its square leaves the normal range: then v is scaled by a power of two first, so the length is
// that of the same point at scale 1, exactly scaled back
double wide_length(const Vector3<double> &v) {
	double l2 = length2(v);
	if(l2 >= DBL_MIN && l2 <= DBL_MAX) return std::sqrt(l2);
	double m = std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z)));
	if(!(m > 0.0) || !std::isfinite(m)) return std::sqrt(l2);
	int e = std::ilogb(m);
	return std::scalbn(std::sqrt(length2(Vector3<double>(std::scalbn(v.x, -e), std::scalbn(v.y, -e), std::scalbn(v.z, -e)))), e);
}

// x² + y² < r², also where the squares leave the normal range
bool inside_circle(double x, double y, double r) {
	double l2 = x * x + y * y, r2 = r * r;
	if(l2 >= DBL_MIN && l2 <= DBL_MAX && r2 >= DBL_MIN && r2 <= DBL_MAX) return l2 < r2;
	return wide_length(Vector3<double>(x, y, 0.0)) < std::fabs(r);
}

// In the half-plane of u the double cone is two generators crossing at the apex, at u and opposite; the nearer wins.
Vector2<double> cone_uv(const BrepFace &face, const Vector3<double> &q, double u) {
	const double angle = face.getConeAngle(), r0 = face.getConeRadius();
	const double c = std::cos(angle), s = std::sin(angle), t = std::tan(angle);
	// signed distance from the axis along the half-plane of u
	const double rho = (u == (double)FLT_MAX) ? 0.0 : q.x * std::sin(u) + q.y * std::cos(u);
	// the offsets of the nearest point of a generator across and along the axis
	Vector2<double> offsets[2];
	auto nearest = [&](double side, double &distance, Vector2<double> &offset) {
		double v = c * c * q.z + c * s * (r0 - side * rho);
		double d = r0 - v * t - side * rho;
		distance = d * d + (v - q.z) * (v - q.z);
		offset = Vector2<double>(d, v - q.z);
		return v;
	};
	double near_distance, far_distance;
	double v = nearest(1.0, near_distance, offsets[0]);
	double far_v = nearest(-1.0, far_distance, offsets[1]);
	bool far = far_distance < near_distance;
	if(!(near_distance >= DBL_MIN && near_distance <= DBL_MAX && far_distance >= DBL_MIN && far_distance <= DBL_MAX)) {
		// squares beyond the normal range: both offsets scaled by one power of two compare as at scale 1
		double m = std::fmax(std::fmax(std::fabs(offsets[0].x), std::fabs(offsets[0].y)), std::fmax(std::fabs(offsets[1].x), std::fabs(offsets[1].y)));
		if(m > 0.0 && std::isfinite(m)) {
			int e = std::ilogb(m);
			auto scaled = [e](const Vector2<double> &o) { return length2(Vector2<double>(std::scalbn(o.x, -e), std::scalbn(o.y, -e))); };
			far = scaled(offsets[1]) < scaled(offsets[0]);
		}
	}
	if(!far) return Vector2<double>(u, v);
	const double pi = 3.14159265358979323846;
	return Vector2<double>((u > 0.0) ? u - pi : u + pi, far_v);
}

// (u, v) of the analytic types for a point with its angle u
Vector2<double> analytic_uv(const BrepFace &face, const Vector3<double> &q, double u) {
	switch(face.getType()) {
		case BrepFace::Sphere: return Vector2<double>(u, std::acos(clamp_unit(-q.z / wide_length(q))));
		case BrepFace::Cylinder: return Vector2<double>(u, q.z);
		case BrepFace::Cone: return cone_uv(face, q, u);
		case BrepFace::Torus: {
			double r = face.getTorusMajorRadius();
			Vector3<double> c(r * std::sin(u), r * std::cos(u), 0.0);
			double v = std::acos(clamp_unit(-q.z / wide_length(q - c)));
			// inside the major circle the tube angle runs on past π
			if(inside_circle(q.x, q.y, r)) v = pi2_single - v;
			return Vector2<double>(u, v);
		}
		case BrepFace::Lemon: {
			double r = face.getLemonMajorRadius();
			Vector3<double> c(-r * std::sin(u), -r * std::cos(u), 0.0);
			return Vector2<double>(u, std::acos(clamp_unit(-q.z / wide_length(q - c))));
		}
		default: return Vector2<double>(u, 0.0);
	}
}

// the point of a Bézier segment of degree 1 to 3 at t
Vector3<double> bezier(const Vector3<double> *p, double t, uint32_t degree) {
	double s = 1.0 - t;
	switch(degree) {
		case 1: return p[0] * s + p[1] * t;
		case 2: return p[0] * (s * s) + p[1] * (2.0 * t * s) + p[2] * (t * t);
		default: return p[0] * (s * s * s) + p[1] * (3.0 * t * s * s) + p[2] * (3.0 * t * t * s) + p[3] * (t * t * t);
	}
}

float rcp_length(float x) { return (x == 0.0f) ? 0.0f : sqrt_estimate(x); }

// Gauss-Newton steps, halved until the point comes nearer, that slide along a patch edge instead of stopping on it.
void refine_surface(const float32x4_t *patch, const Vector3<float> &q, float &fu, float &fv, uint32_t a, uint32_t b) {
	Vector3<float> du, dv;
	Vector3<float> r = BrepFace::get_surface_vertex(patch, fu, fv, a, b, du, dv) - q;
	float r2 = length2(r);
	for(uint32_t step = 1; step <= 32; step++) {
		Vector3<float> n = cross(du, dv);
		float n2 = length2(n);
		if(n2 < 1e-16f) break;
		float inv = 1.0f / n2;
		float delta_u = dot(cross(dv, n), r) * inv;
		float delta_v = dot(cross(n, du), r) * inv;
		auto outward = [](float f, float delta) { return (f <= 0.0f && delta > 0.0f) || (f >= 1.0f && delta < 0.0f); };
		bool hold_u = outward(fu, delta_u);
		bool hold_v = outward(fv, delta_v);
		if(hold_u || hold_v) {
			// towards the nearest point along the edge the step would cross; in a corner, along either edge
			float du2 = length2(du), dv2 = length2(dv);
			float along_u = (du2 < 1e-16f) ? 0.0f : dot(du, r) / du2;
			float along_v = (dv2 < 1e-16f) ? 0.0f : dot(dv, r) / dv2;
			if(hold_u && hold_v) {
				hold_u = outward(fu, along_u);
				hold_v = !hold_u || outward(fv, along_v);
				if(hold_u && hold_v) break;
			}
			delta_u = hold_u ? 0.0f : along_u;
			delta_v = hold_v ? 0.0f : along_v;
			if(delta_u == 0.0f && delta_v == 0.0f) break;
		}
		bool better = false;
		float nu = fu, nv = fv;
		Vector3<float> ndu, ndv, nr;
		for(float k = 1.0f; k > 1.0f / 256.0f && !better; k *= 0.5f) {
			nu = std::fmin(std::fmax(fu - delta_u * k, 0.0f), 1.0f);
			nv = std::fmin(std::fmax(fv - delta_v * k, 0.0f), 1.0f);
			nr = BrepFace::get_surface_vertex(patch, nu, nv, a, b, ndu, ndv) - q;
			better = length2(nr) < r2;
		}
		if(!better) break;
		bool done = std::fabs(delta_u) < 1e-5f && std::fabs(delta_v) < 1e-5f;
		fu = nu, fv = nv;
		r = nr, du = ndu, dv = ndv;
		r2 = length2(r);
		if(done) break;
	}
}

} // namespace

// The chain position of the nearest profile point for every point; revolve profiles in (ρ, 0, z), extrude ones in x, y.
void BrepFace::project_profile(double *positions, const Vector3<double> *points, uint32_t count, bool revolve) const {
	const double K = root_tolerance;
	const uint32_t degree = revolve ? getRevolveDegree() : getExtrudeDegree();
	if(degree < 1 || degree > 3 || vertices.size() < degree + 1) {
		for(uint32_t i = 0; i < count; i++) positions[i] = 0.0;
		return;
	}
	// no distance yet: a profile farther away than FLT_MAX is still nearer than none
	ArrayStack<double, 1024> best(count, INFINITY);
	ArrayStack<Vector3<double>, 1024> targets(count);
	const Vector3<double> direction = getExtrudeDirection();
	// Chain positions don't depend on the scale: a profile beyond 2^±60, where the solver's coefficients (fourth
	// powers of the coordinates) would leave the float range it works in, is measured with everything scaled by one
	// power of two, which is exact.
	double largest = 0.0;
	for(const Vector3<double> &v : vertices) largest = std::fmax(largest, std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))));
	const int shift = (largest > 0.0 && std::isfinite(largest) && std::abs(std::ilogb(largest)) > 60) ? -std::ilogb(largest) : 0;
	auto scaled = [shift](const Vector3<double> &v) {
		return (shift == 0) ? v : Vector3<double>(std::scalbn(v.x, shift), std::scalbn(v.y, shift), std::scalbn(v.z, shift));
	};
	for(uint32_t i = 0; i < count; i++) {
		const Vector3<double> q = scaled(points[i]);
		positions[i] = 0.0;
		if(revolve) targets[i] = Vector3<double>(std::sqrt(q.x * q.x + q.y * q.y), 0.0, q.z);
		else targets[i] = Vector3<double>(q.x - direction.x * q.z / direction.z, q.y - direction.y * q.z / direction.z, 0.0);
	}
	const uint32_t num = (vertices.size() - 1) / degree;
	for(uint32_t k = 0; k < num; k++) {
		Vector3<double> p[4];
		for(uint32_t j = 0; j <= degree; j++) {
			p[j] = scaled(vertices[degree * k + j]);
			// extrude profiles are measured in x and y
			if(!revolve) p[j].z = 0.0;
		}
		BoundBox<double> box;
		box.set(p, degree + 1);
		const Vector3<double> center = (box.min + box.max) * 0.5;
		const double reach = revolve ? (box.max.z - box.min.z) * 0.5 : length(box.max - box.min) * 0.5;
		// power form
		const Vector3<double> c1 = (degree == 1) ? p[1] - p[0] : (degree == 2) ? (p[1] - p[0]) * 2.0 : (p[1] - p[0]) * 3.0;
		const Vector3<double> c2 = (degree == 2) ? p[2] - p[1] * 2.0 + p[0] : p[2] * 3.0 - p[1] * 6.0 + p[0] * 3.0;
		const Vector3<double> c3 = p[3] - p[2] * 3.0 + p[1] * 3.0 - p[0];
		for(uint32_t i = 0; i < count; i++) {
			const Vector3<double> &q = targets[i];
			double distance = revolve ? std::fabs(center.z - q.z) : length(center - q);
			if(!(distance <= reach + best[i])) continue;
			const Vector3<double> d0 = p[0] - q;
			double roots[7];
			uint32_t num_roots = 0;
			if(degree == 1) {
				double e2 = dot(c1, c1), de = dot(d0, c1);
				if(e2 > std::fmin(K * std::fabs(de), K)) roots[num_roots++] = -de / e2;
			} else if(degree == 2) {
				num_roots = Polynomial::cubic(2.0 * dot(c2, c2), 3.0 * dot(c1, c2), 2.0 * dot(c2, d0) + dot(c1, c1), dot(c1, d0), roots, K);
			} else {
				double start = 0.5, nearest = FLT_MAX;
				for(uint32_t s = 0; s < 16; s++) {
					double t = s / 15.0;
					double d = length(bezier(p, t, 3) - q);
					if(d < nearest) nearest = d, start = t;
				}
				num_roots = Polynomial::quintic<double, 64>(3.0 * dot(c3, c3), 5.0 * dot(c2, c3), 4.0 * dot(c1, c3) + 2.0 * dot(c2, c2),
					3.0 * (dot(c1, c2) + dot(c3, d0)), dot(c1, c1) + 2.0 * dot(c2, d0), dot(c1, d0), roots, start, K, K);
			}
			// the segment's ends too: where the nearest point is an end, the derivative may have no root in [0, 1]
			roots[num_roots++] = 0.0;
			roots[num_roots++] = 1.0;
			for(uint32_t r = 0; r < num_roots; r++) {
				double t = std::fmin(std::fmax(roots[r], 0.0), 1.0);
				double d = length(bezier(p, t, degree) - q);
				if(d < best[i]) {
					best[i] = d;
					positions[i] = t + k;
				}
			}
		}
	}
}

void BrepFace::project_surface(Vector2<double> *pcoords, const Vector3<double> *points, uint32_t count) const {
	const uint32_t a = getSurfaceDegreeX(), b = getSurfaceDegreeY();
	const uint32_t width = getSurfaceWidth(), height = getSurfaceHeight();
	for(uint32_t i = 0; i < count; i++) pcoords[i] = Vector2<double>::zero;
	if(a == 0 || b == 0 || width < a + 1 || height < b + 1 || (uint64_t)width * height > vertices.size()) return;

	// Patch coordinates don't depend on the scale: a grid beyond 2^±60, whose single-precision squares would leave
	// the float range, is measured with grid and points scaled by one power of two, which is exact.
	double largest = 0.0;
	for(const Vector3<double> &v : vertices) largest = std::fmax(largest, std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))));
	const int shift = (largest > 0.0 && std::isfinite(largest) && std::abs(std::ilogb(largest)) > 60) ? -std::ilogb(largest) : 0;
	auto scaled = [shift](const Vector3<double> &v) { return Vector3<double>(std::scalbn(v.x, shift), std::scalbn(v.y, shift), std::scalbn(v.z, shift)); };
	Array<Vector3<double>> scaled_grid, scaled_points;
	if(shift != 0) {
		scaled_grid.resize(vertices.size());
		for(uint32_t i = 0; i < vertices.size(); i++) scaled_grid[i] = scaled(vertices[i]);
		scaled_points.resize(count);
		for(uint32_t i = 0; i < count; i++) scaled_points[i] = scaled(points[i]);
		points = scaled_points.get();
	}
	const Vector3<double> *grid = (shift != 0) ? scaled_grid.get() : vertices.get();

	struct Patch {
		uint32_t column = 0, row = 0;
		ArrayStack<uint32_t, 128> points;
	};
	const uint32_t columns = (width - 1) / a, rows = (height - 1) / b;
	const uint32_t num = columns * rows;
	ArrayStack<Patch, 128> patches(num);
	ArrayStack<Spatial::BoxNode, 256> nodes(2 * num);
	for(uint32_t j = 0, n = 0; j < rows; j++) {
		for(uint32_t i = 0; i < columns; i++, n++) {
			patches[n].column = a * i;
			patches[n].row = b * j;
			BoundBox<double> box;
			for(uint32_t r = 0; r <= b; r++) {
				for(uint32_t c = 0; c <= a; c++) box.expand(grid[(size_t)width * (b * j + r) + a * i + c]);
			}
			// grown on every side by a hundredth of the diagonal
			BoundBox<float> grown(box);
			float grow = 0.01f * sqrt_estimate(length2(grown.max - grown.min));
			grown.min -= Vector3<float>(grow);
			grown.max += Vector3<float>(grow);
			nodes[num + n].bound = grown;
		}
	}

	if(num < 2) {
		for(uint32_t i = 0; i < count && num == 1; i++) patches[0].points.append(i);
	} else {
		ArrayStack<uint32_t, 256> indices(2 * num);
		for(uint32_t n = 0; n < num; n++) indices[n] = num + n;
		uint32_t node_count = 0;
		nodes[0].parent = ~0u;
		uint32_t root = Spatial::create_nodes(nodes.get(), num, indices.get(), node_count, 0, 0, num - 1);
		auto inside = [](const BoundBox<float> &box, const Vector3<float> &p) {
			return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z && p.z <= box.max.z;
		};
		auto distance = [](const BoundBox<float> &box, const Vector3<float> &p) {
			Vector3<float> c = (box.min + box.max) * 0.5f;
			Vector3<float> h = (box.max - box.min) * 0.5f;
			Vector3<float> d(std::fabs(p.x - c.x) - h.x, std::fabs(p.y - c.y) - h.y, std::fabs(p.z - c.z) - h.z);
			float largest = std::fmax(std::fmax(d.x, d.y), d.z);
			Vector3<float> positive(std::fmax(d.x, 0.0f), std::fmax(d.y, 0.0f), std::fmax(d.z, 0.0f));
			return rcp_length(length2(positive)) + std::fmin(largest, 0.0f);
		};
		ArrayStack<uint32_t, 256> stack;
		for(uint32_t i = 0; i < count; i++) {
			const Vector3<float> p(points[i]);
			bool found = false;
			stack.clear();
			stack.append(root);
			while(stack.size() != 0) {
				uint32_t node = stack.pop();
				if(!inside(nodes[node].bound, p)) continue;
				if(node >= num) {
					patches[node - num].points.append(i);
					found = true;
				} else {
					stack.append(nodes[node].right);
					stack.append(nodes[node].left);
				}
			}
			if(found) continue;
			// the patch whose grown box is nearest
			uint32_t nearest = ~0u;
			float best = FLT_MAX;
			stack.clear();
			stack.append(root);
			while(stack.size() != 0) {
				uint32_t node = stack.pop();
				float d = distance(nodes[node].bound, p);
				if(!(d < best) && !(node == root)) continue;
				if(node >= num) {
					if(d < best) best = d, nearest = node - num;
				} else {
					stack.append(nodes[node].right);
					stack.append(nodes[node].left);
				}
			}
			if(nearest != ~0u) patches[nearest].points.append(i);
		}
	}

	ArrayStack<float, 1024> best(count, FLT_MAX);
	// the patch and the patch coordinates of every point's best result
	ArrayStack<uint32_t, 1024> best_patch(count, ~0u);
	ArrayStack<Vector2<float>, 1024> best_local(count);
	float32x4_t patch[16];
	Vector3<float> samples[256];
	for(uint32_t p = 0; p < num; p++) {
		const Patch &item = patches[p];
		if(item.points.size() == 0) continue;
		get_surface_vertices(patch, grid + (size_t)width * item.row + item.column, width, a, b);
		for(uint32_t l = 0; l < 16; l++) {
			for(uint32_t k = 0; k < 16; k++) samples[16 * l + k] = get_surface_vertex(patch, k / 15.0f, l / 15.0f, a, b);
		}
		for(uint32_t i : item.points) {
			const Vector3<float> q(points[i]);
			float fu = 0.5f, fv = 0.5f, nearest = FLT_MAX;
			for(uint32_t s = 0; s < 256; s++) {
				float d = length2(samples[s] - q);
				if(d < nearest) nearest = d, fu = (s % 16) / 15.0f, fv = (s / 16) / 15.0f;
			}
			refine_surface(patch, q, fu, fv, a, b);
			float d = length2(get_surface_vertex(patch, fu, fv, a, b) - q);
				if(d < best[i]) {
				best[i] = d;
				best_patch[i] = p;
				best_local[i] = Vector2<float>(fu, fv);
			}
		}
	}

	// a result on an inner edge goes on across it: the nearest point may lie on a patch whose box misses the point
	for(uint32_t i = 0; i < count; i++) {
		const Vector3<float> q(points[i]);
		for(uint32_t steps = 0; best_patch[i] != ~0u && steps < num; steps++) {
			uint32_t column = best_patch[i] % columns, row = best_patch[i] / columns;
			float fu = best_local[i].x, fv = best_local[i].y;
			uint32_t next_column = column, next_row = row;
			if(fu <= 0.0f && column > 0) next_column--, fu = 1.0f;
			else if(fu >= 1.0f && column + 1 < columns) next_column++, fu = 0.0f;
			if(fv <= 0.0f && row > 0) next_row--, fv = 1.0f;
			else if(fv >= 1.0f && row + 1 < rows) next_row++, fv = 0.0f;
			if(next_column == column && next_row == row) break;
			uint32_t next = next_row * columns + next_column;
			get_surface_vertices(patch, grid + (size_t)width * patches[next].row + patches[next].column, width, a, b);
			refine_surface(patch, q, fu, fv, a, b);
			float d = length2(get_surface_vertex(patch, fu, fv, a, b) - q);
			if(!(d < best[i])) break;
			best[i] = d;
			best_patch[i] = next;
			best_local[i] = Vector2<float>(fu, fv);
		}
		if(best_patch[i] == ~0u) continue;
		const Patch &item = patches[best_patch[i]];
		pcoords[i] = Vector2<double>((double)item.column / a + best_local[i].x, (double)item.row / b + best_local[i].y);
	}
}

bool BrepFace::projectPoints(Vector2<double> *pcoords, const Vector3<double> *points, uint32_t count) const {
	if(type == Unknown || type >= NumTypes) {
		Log::printf(Log::Error, "BrepFace::projectPoints(): can't project %s points\n", (type < NumTypes) ? getTypeName() : "invalid");
		return false;
	}
	if(type == Plane) {
		for(uint32_t i = 0; i < count; i++) pcoords[i] = Vector2<double>(points[i].x, points[i].y);
		return true;
	}
	if(type <= Revolve3) {
		// angles about z; points on the axis borrow the angle of their nearest neighbour in the array
		bool lenders = false;
		for(uint32_t i = 0; i < count; i++) {
			const Vector3<double> &q = points[i];
			pcoords[i].x = (q.x * q.x + q.y * q.y > 1e-12) ? std::atan2(q.x, q.y) : (double)FLT_MAX;
			if(pcoords[i].x != (double)FLT_MAX) lenders = true;
		}
		// without a point off the axis nothing can be borrowed, and searching every distance would take quadratic time
		for(uint32_t i = 0; lenders && i < count; i++) {
			const Vector3<double> &q = points[i];
			if(q.x * q.x + q.y * q.y > 1e-12) continue;
			for(uint32_t k = 1; k < count; k++) {
				double found = FLT_MAX;
				if(i >= k && pcoords[i - k].x != (double)FLT_MAX) found = pcoords[i - k].x;
				if(i + k < count && pcoords[i + k].x != (double)FLT_MAX) found = pcoords[i + k].x;
				if(found != (double)FLT_MAX) {
					pcoords[i].x = found;
					break;
				}
			}
		}
		if(is_revolve(type)) {
			ArrayStack<double, 1024> positions(count);
			project_profile(positions.get(), points, count, true);
			for(uint32_t i = 0; i < count; i++) pcoords[i].y = positions[i];
		} else {
			for(uint32_t i = 0; i < count; i++) pcoords[i] = analytic_uv(*this, points[i], pcoords[i].x);
		}
	} else if(type <= Extrude3) {
		ArrayStack<double, 1024> positions(count);
		project_profile(positions.get(), points, count, false);
		for(uint32_t i = 0; i < count; i++) pcoords[i] = Vector2<double>(positions[i], points[i].z);
	} else {
		project_surface(pcoords, points, count);
	}
	Vector2<double> wrap = getWrap();
	if(wrap.x != 0.0 || wrap.y != 0.0) wrap_pcoords(pcoords, count, wrap);
	return true;
}

Vector2<double> BrepFace::projectPoint(const Vector3<double> &q) const {
	if(type == Plane) return Vector2<double>(q.x, q.y);
	if(type >= Sphere && type <= Lemon) {
		return analytic_uv(*this, q, std::atan2(q.x, q.y));
	}
	Log::printf(Log::Error, "BrepFace::projectPoint(): can't project %s point\n", (type < NumTypes) ? getTypeName() : "invalid");
	if(is_revolve(type)) return Vector2<double>(std::atan2(q.x, q.y), 0.0);
	return Vector2<double>::zero;
}

} // namespace Velk
