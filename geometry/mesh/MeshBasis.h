// The change of basis shared by the mesh and brep models: the axis flips that take one set of axes to another.
#pragma once

#include <cstdint>

namespace Velk {

// Axis c is negated unless it is ~0u, then axes a and b exchange; every step mirrors, so it turns the winding over.
struct MeshBasisStep {
	uint32_t a;
	uint32_t b;
	uint32_t c;
};

// Coordinate index (0 to 2) and opposite of an axis value of Mesh::Axis (Brep::Axis uses the same values).
uint32_t get_axis_index(uint32_t axis);
uint32_t get_axis_opposite(uint32_t axis);

// The flips taking the known, independent axes `current` to `target`, exchanges first; returns their count (at most 6).
uint32_t get_basis_steps(uint32_t current[3], const uint32_t target[3], MeshBasisStep steps[6]);

} // namespace Velk
