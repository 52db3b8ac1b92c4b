// Pieces of a trimming loop whose indices leave the vertex pool.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Vector.h"

namespace Velk {

// whether all count indices of a piece name vertices of the pool; a piece that doesn't has no points to read
inline bool brep_piece_valid(const Array<Vector2<double>> &vertices, const uint32_t *indices, uint32_t count) {
	for(uint32_t k = 0; k < count; k++) {
		if(indices[k] >= vertices.size()) return false;
	}
	return true;
}

} // namespace Velk
