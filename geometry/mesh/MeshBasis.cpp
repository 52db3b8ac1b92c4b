// Basis changes as signed permutations of the coordinate axes.
#include "geometry/mesh/MeshBasis.h"

#include "geometry/mesh/Mesh.h"

namespace Velk {

namespace {

const uint8_t axis_indices[Mesh::NumAxes] = { 0, 0, 1, 2, 0, 1, 2 };
const uint8_t axis_opposites[Mesh::NumAxes] = { Mesh::AxisUnknown, Mesh::AxisNX, Mesh::AxisNY, Mesh::AxisNZ, Mesh::AxisPX, Mesh::AxisPY, Mesh::AxisPZ };

} // namespace

uint32_t get_axis_index(uint32_t axis) { return (axis < Mesh::NumAxes) ? axis_indices[axis] : 0; }
uint32_t get_axis_opposite(uint32_t axis) { return (axis < Mesh::NumAxes) ? axis_opposites[axis] : Mesh::AxisUnknown; }

uint32_t get_basis_steps(uint32_t current[3], const uint32_t target[3], MeshBasisStep steps[6]) {
	uint32_t num = 0;
	// exchanges bring every axis onto its target's coordinate and keep the signs
	for(uint32_t i = 0; i < 3; i++) {
		uint32_t a = get_axis_index(current[i]);
		uint32_t b = get_axis_index(target[i]);
		if(a == b) continue;
		steps[num++] = { a, b, ~0u };
		for(uint32_t k = 0; k < 3; k++) {
			uint32_t index = get_axis_index(current[k]);
			if(index != a && index != b) continue;
			bool negative = (current[k] >= Mesh::AxisNX);
			uint32_t other = (index == a) ? b : a;
			current[k] = other + (negative ? Mesh::AxisNX : Mesh::AxisPX);
		}
	}
	// then the axes pointing the wrong way are mirrored
	for(uint32_t i = 0; i < 3; i++) {
		if(current[i] == target[i]) continue;
		uint32_t a = get_axis_index(current[i]);
		steps[num++] = { a, a, a };
		current[i] = get_axis_opposite(current[i]);
	}
	return num;
}

} // namespace Velk
