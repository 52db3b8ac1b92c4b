// Brep face periods and parameter limits by type.
#include <cfloat>

#include "geometry/brep/BrepFace.h"

namespace Velk {

namespace {

const double pi = 3.141592653589793;
const double pi2 = 6.283185307179586;
// the single-precision periods widened to double
const double pi_single = (double)3.14159265358979f;
const double pi2_single = (double)6.28318530717958f;

} // namespace

// Gives the period of each parameter, and zero means that parameter does not wrap (wrap_pcoords
// skips any period that is not above zero). Spheres, cylinders, cones and lemons wrap only the
// first parameter and tori wrap both. Revolve, extrude and patch types take their periods from
// their own getters.
Vector2<double> BrepFace::getWrap() const {
	switch(type) {
		case Sphere:
		case Cylinder:
		case Cone:
		case Lemon: return Vector2<double>(pi2_single, 0.0);
		case Torus: return Vector2<double>(pi2_single, pi2_single);
		case Revolve1:
		case Revolve2:
		case Revolve3: return Vector2<double>(pi2_single, getRevolveWrap());
		case Extrude1:
		case Extrude2:
		case Extrude3: return Vector2<double>(getExtrudeWrap(), 0.0);
		case Surface1x1:
		case Surface1x2:
		case Surface1x3:
		case Surface2x1:
		case Surface2x2:
		case Surface2x3:
		case Surface3x1:
		case Surface3x2:
		case Surface3x3: return getSurfaceWrap();
		// Any other type has no period on either parameter.
		default: return Vector2<double>::zero;
	}
}

// Gives the lower parameter limits. These are zero for angles and patch grids, and -FLT_MAX along
// the open axis of cylinders, cones and extrusions. Unlisted types get -FLT_MAX on both
// parameters.
Vector2<double> BrepFace::getWrapMin() const {
	switch(type) {
		case Sphere:
		case Torus:
		case Lemon:
		case Revolve1:
		case Revolve2:
		case Revolve3:
		case Surface1x1:
		case Surface1x2:
		case Surface1x3:
		case Surface2x1:
		case Surface2x2:
		case Surface2x3:
		case Surface3x1:
		case Surface3x2:
		case Surface3x3: return Vector2<double>::zero;
		case Cylinder:
		case Cone:
		case Extrude1:
		case Extrude2:
		case Extrude3: return Vector2<double>(0.0, -FLT_MAX);
		default: return Vector2<double>(-FLT_MAX);
	}
}

// Gives the upper limits, which pair with getWrapMin: a full turn for angles and FLT_MAX for open
// axes. For control-vertex lines and grids the limit is the patch count, vertex count minus one
// over the degree; for example, 7 vertices of degree 3 give (7 - 1) / 3 = 2 patches.
Vector2<double> BrepFace::getWrapMax() const {
	switch(type) {
		case Sphere: return Vector2<double>(pi2, pi);
		case Cylinder:
		case Cone: return Vector2<double>(pi2, FLT_MAX);
		case Torus: return Vector2<double>(pi2, pi2);
		case Lemon: return Vector2<double>(pi2, pi_single);
		case Revolve1:
		case Revolve2:
		case Revolve3: return Vector2<double>(pi2, (double)(vertices.size() - 1) / getRevolveDegree());
		case Extrude1:
		case Extrude2:
		case Extrude3: return Vector2<double>((double)(vertices.size() - 1) / getExtrudeDegree(), FLT_MAX);
		case Surface1x1:
		case Surface1x2:
		case Surface1x3:
		case Surface2x1:
		case Surface2x2:
		case Surface2x3:
		case Surface3x1:
		case Surface3x2:
		case Surface3x3:
			// This is the same patch count that trimSurface passes to surface_cut as num. For
			// example, a width of 7 with X degree 3 gives a limit of 2.0.
			return Vector2<double>((double)(getSurfaceWidth() - 1) / getSurfaceDegreeX(), (double)(getSurfaceHeight() - 1) / getSurfaceDegreeY());
		default: return Vector2<double>(FLT_MAX);
	}
}

} // namespace Velk
