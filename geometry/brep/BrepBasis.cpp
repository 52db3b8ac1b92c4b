// Brep bases: the axis names and the conversion of a whole model to another basis.
#include "core/Log.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"
#include "geometry/mesh/MeshBasis.h"

namespace Velk {

const char *const brep_axes_names[Brep::NumAxes] = {"Unknown", "PX", "PY", "PZ", "NX", "NY", "NZ"};

bool Brep::setBasis(Axis f, Axis r, Axis u) {
	// Asking for the basis the model already has does nothing and reports success.
	if(f == front && r == right && u == up) return true;
	// Any Unknown axis clears all three axes to Unknown and leaves the nodes, geometry and
	// attachments unchanged.
	if(f == Unknown || r == Unknown || u == Unknown) {
		front = right = up = Unknown;
		return true;
	}
	// Rejects values past the axis table, and any two axes that get_axis_index maps to the same
	// index.
	if(f >= NumAxes || r >= NumAxes || u >= NumAxes || get_axis_index(f) == get_axis_index(r) || get_axis_index(r) == get_axis_index(u) ||
		get_axis_index(u) == get_axis_index(f)) {
		// An axis value past the table prints "?" so the name lookup never indexes past the table.
		const char *name_f = (f < NumAxes) ? brep_axes_names[f] : "?";
		const char *name_r = (r < NumAxes) ? brep_axes_names[r] : "?";
		const char *name_u = (u < NumAxes) ? brep_axes_names[u] : "?";
		Log::printf(Log::Error, "Brep::setBasis(): can't set %s %s %s basis\n", name_f, name_r, name_u);
		return false;
	}
	// A model whose basis is still unknown takes the new axes as they are, with no conversion.
	if(front == Unknown || right == Unknown || up == Unknown) {
		front = f;
		right = r;
		up = u;
		return true;
	}

	uint32_t current[3] = {front, right, up};
	const uint32_t target[3] = {f, r, u};
	MeshBasisStep steps[6];
	// current is passed modifiable and its final contents become the new basis, so the return
	// value at the end is false when the steps do not reach the target.
	uint32_t num = get_basis_steps(current, target, steps);
	Matrix4x3<double> m = Matrix4x3<double>::identity;
	for(uint32_t i = 0; i < num; i++) {
		const MeshBasisStep &step = steps[i];
		// m gathers every step so the attachments can be updated once after the loop.
		flip_axes_left(m, step.a, step.b, step.c);
		for(BrepNode *node : nodes) node->flipAxes(step.a, step.b, step.c);
		for(BrepGeometry *geometry : geometries) {
			geometry->flipAxes(step.a, step.b, step.c);
			// Each step also reverses every geometry's winding, so the winding is toggled once per
			// step.
			geometry->flipWinding();
		}
	}
	front = current[0];
	right = current[1];
	up = current[2];

	for(BrepNode *node : nodes) {
		// Attachment transforms are multiplied on the right by the product of all the steps.
		for(BrepAttachment *attachment : node->attachments) attachment->setTransform(attachment->getTransform() * m);
	}
	return front == f && right == r && up == u;
}

bool Brep::setBasis(Basis basis) { return setBasis(brep_axes_0[basis], brep_axes_1[basis], brep_axes_2[basis]); }

Brep::Basis Brep::getBasis() const {
	for(Basis basis = 0; basis < NumBases; basis++) {
		if(brep_axes_0[basis] == front && brep_axes_1[basis] == right && brep_axes_2[basis] == up) return basis;
	}
	return Unknown;
}

// Indexes the name table with the axis value itself, so this holds only for values below NumAxes.
const char *Brep::getFrontAxisName() const { return brep_axes_names[front]; }
const char *Brep::getRightAxisName() const { return brep_axes_names[right]; }
const char *Brep::getUpAxisName() const { return brep_axes_names[up]; }

String Brep::getBasisName() const {
	Basis basis = getBasis();
	if(basis != Unknown) return String(brep_basis_names[basis]);
	if(front == Unknown) return String("Unknown");
	// A basis with known axes but no named basis prints the three axis names, for example "NX PZ
	// PY".
	return String::format("%s %s %s", brep_axes_names[front], brep_axes_names[right], brep_axes_names[up]);
}

} // namespace Velk
