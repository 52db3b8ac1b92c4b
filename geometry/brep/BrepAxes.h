// Coordinate axes of the axis flips.
#pragma once

#include <cstdint>

namespace Velk {

// a and b, and c unless it is ~0u, name one of the three coordinates; a flip with any other value changes nothing
inline bool brep_axes_valid(uint32_t a, uint32_t b, uint32_t c) { return a < 3 && b < 3 && (c == ~0u || c < 3); }

} // namespace Velk
