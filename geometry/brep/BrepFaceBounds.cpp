// Brep face bounds: the parameter rect and circle of the loops and the face-space box and sphere of the surface.
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "geometry/brep/BrepCurve.h"
#include "geometry/brep/BrepFace.h"

namespace Velk {

namespace {

// The largest of several lengths: the square root of the largest square while the squares stay in the range, and a
// length whose square leaves it measured on the difference scaled to its largest component.
struct Farthest {
	// r2 holds the largest squared length that stayed finite, and far holds the largest length
	// whose square overflowed.
	double r2 = 0.0, far = 0.0;
	// For d = (1e200, 1e200, 0) the square overflows, so d is divided by its largest component
	// 1e200 to give (1, 1, 0), and far becomes about 1.414e200. An infinite component leaves m
	// infinite, and the length then goes to r2 as infinity.
	template <class V> void add(const V &d, uint32_t size) {
		double l2 = length2(d);
		double m = 0.0;
		for(uint32_t k = 0; k < size; k++) m = std::fmax(m, std::fabs(d[k]));
		if(std::isinf(l2) && std::isfinite(m)) far = std::fmax(far, m * std::sqrt(length2(d / m)));
		else r2 = std::fmax(r2, l2);
	}
	double radius() const { return std::fmax(std::sqrt(r2), far); }
};

// The box of the points when it is not flat on any axis, with the sphere around its centre reaching every point.
bool points_bounds(const Vector3<double> *points, uint32_t num, BoundBox<double> &box, BoundSphere<double> &sphere) {
	box.set(points, num);
	// A box flat on any axis, such as a planar control grid, gives no bounds here.
	if(!(box.min.x < box.max.x && box.min.y < box.max.y && box.min.z < box.max.z)) return false;
	Vector3<double> center = (box.min + box.max) * 0.5;
	Farthest farthest;
	for(uint32_t i = 0; i < num; i++) farthest.add(points[i] - center, 3);
	sphere = BoundSphere<double>(center, farthest.radius());
	return true;
}

} // namespace

// Parameter-space bounds come first because the face-space sampling of revolved faces reads the
// loop ranges, and the plane and extrude cases read bound_rect.
bool BrepFace::createBounds(bool force, bool clear, uint32_t steps, double threshold) {
	// parameter space
	if(!bound_rect.isValid() || !(bound_circle.radius > 0.0) || force) {
		if(clear) {
			bound_rect.clear();
			// A negative radius fails the radius > 0 test until a curve's circle expands it.
			bound_circle = BoundCircle<double>(Vector2<double>::zero, -FLT_MAX);
		}
		for(const BrepCurve *curve : curves) {
			if(curve->vertices.size() == 0) continue;
			bound_rect.expand(curve->getBoundRect());
			BoundCircle<double> circle;
			circle.set(curve->vertices.get(), curve->vertices.size());
			bound_circle.expand(circle.center, circle.radius);
		}
		// Loops that run past a parameter limit are clamped to it.
		bound_rect.min = max(bound_rect.min, getWrapMin());
		bound_rect.max = min(bound_rect.max, getWrapMax());
	}

	// face space
	if(bound_box.isValid() && bound_sphere.radius > 0.0 && !force) return true;
	if(clear) {
		bound_box.clear();
		bound_sphere = BoundSphere<double>(Vector3<double>::zero, -FLT_MAX);
	}
	bool added = false;
	// A plane's face space is its parameter space at z = 0, so the rect becomes the box and the
	// sphere reaches the farthest loop vertex from the rect centre.
	if(type == Plane) {
		if(bound_rect.min.x < bound_rect.max.x && bound_rect.min.y < bound_rect.max.y) {
			Vector2<double> c = (bound_rect.min + bound_rect.max) * 0.5;
			bound_box.expand(BoundBox<double>(Vector3<double>(bound_rect.min, 0.0), Vector3<double>(bound_rect.max, 0.0)));
			Farthest farthest;
			for(const BrepCurve *curve : curves) {
				for(const Vector2<double> &v : curve->vertices) farthest.add(v - c, 2);
			}
			bound_sphere.expand(Vector3<double>(c, 0.0), farthest.radius());
			added = true;
		}
	} else if(type >= Sphere && type <= Revolve3 && steps >= 2) {
		ArrayStack<Vector2<double>, 1024> ranges;
		ArrayStack<Vector2<double>, 1024> pcoords;
		ArrayStack<Vector2<double>, 1024> below;
		ArrayStack<Vector2<double>, 1024> above;
		const double half_pi = 1.5707963267948966;
		getRangesY(ranges, threshold);
		// With steps = 8 the step is 1/7 and delta is about 0.0014. s is clamped to the range 0.02
		// to 0.98 so the sample rows stay off the range ends, where the lines just above and below
		// would fall outside.
		double step = 1.0 / (double)(steps - 1);
		double delta = 0.01 * step;
		for(const Vector2<double> &range : ranges) {
			for(uint32_t k = 0; k < steps; k++) {
				double s = std::fmin(std::fmax(k * step, 0.02), 0.98);
				double y = range.x + (range.y - range.x) * s;
				getIntersectionsX(below, y - delta, false, threshold);
				getIntersectionsX(above, y + delta, false, threshold);
				if(below.size() == 0 || above.size() == 0) continue;
				for(uint32_t j = 0; j < 4; j++) {
					// At u = 0, π/2, π and 3π/2, sin or cos of the angle is ±1, the points where
					// each circle of the surface reaches its extremes in x and y. A pair is kept
					// only when its distance is negative on both nearby lines.
					Vector2<double> p(j * half_pi, y);
					if(get_distance_x(below, p, threshold, true) < 0.0 && get_distance_x(above, p, threshold, true) < 0.0) pcoords.append(p);
				}
			}
		}
		// The torus tube also reaches its bottom, outer rim, top and inner rim at v = 0, π/2, π
		// and 3π/2, following z = -r cos v and rho = r sin v + R.
		if(type == Torus) {
			for(uint32_t i = 0; i < 4; i++) {
				double y = i * half_pi;
				if(!getIntersectionsX(below, y, false, threshold)) continue;
				for(uint32_t j = 0; j < 4; j++) {
					Vector2<double> p(j * half_pi, y);
					if(get_distance_x(below, p, threshold, true) < 0.0) pcoords.append(p);
				}
			}
		}
		ArrayStack<Vector3<double>, 1024> points(pcoords.size());
		BoundBox<double> box;
		BoundSphere<double> sphere;
		if(pcoords.size() != 0 && unprojectPoints(points.get(), pcoords.get(), pcoords.size()) && points_bounds(points.get(), points.size(), box, sphere)) {
			bound_box.expand(box);
			bound_sphere.expand(sphere.center, sphere.radius);
			added = true;
		}
	} else if(type >= Extrude1 && type <= Extrude3) {
		// The profile's x and y give the sides of the box, and the height range of the loop rect
		// gives z.
		if(bound_rect.min.y < bound_rect.max.y && vertices.size() != 0) {
			BoundBox<double> box;
			box.set(vertices.get(), vertices.size());
			bound_box.expand(BoundBox<double>(Vector3<double>(box.min.x, box.min.y, bound_rect.min.y), Vector3<double>(box.max.x, box.max.y, bound_rect.max.y)));
			bound_sphere.expand(bound_box.min, bound_box.max);
			added = true;
		}
	} else if(type >= Surface1x1 && type <= Surface3x3) {
		BoundBox<double> box;
		BoundSphere<double> sphere;
		if(points_bounds(vertices.get(), vertices.size(), box, sphere)) {
			bound_box.expand(box);
			bound_sphere.expand(sphere.center, sphere.radius);
			added = true;
		}
	}
	// A failure is reported only when nothing was added and the bounds kept from before are not
	// usable either.
	if(!added && (!bound_box.isValid() || !(bound_sphere.radius > 0.0))) {
		Log::printf(Log::Error, "BrepFace::createBounds(): can't create %s bounds\n", (type < NumTypes) ? getTypeName() : "invalid");
		return false;
	}
	return true;
}

} // namespace Velk
