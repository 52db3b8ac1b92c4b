// Roots of the distance of a Bezier segment to a line, with the ends' exact sides deciding what crosses.
#pragma once

#include <cstdint>

namespace Velk {

// Parameters in [0, 1] where a quadratic or cubic segment meets a line, ascending (at most 3 + 2). d holds its
// control points' distances to the line (its Bernstein coefficients, degree n, 4 entries) and power its distance in
// power form, highest power first, as the solver takes it. An end on the line is a root once, whatever its
// multiplicity; a root inside is reported only where the distance changes sign.
uint32_t brep_curve_roots(const double *d, uint32_t n, const double *power, double *roots);

} // namespace Velk
