// Brep bases: the axis names and the conversion of a whole model to another basis.
#include "core/Log.h"
#include "geometry/brep/Brep.h"
#include "geometry/brep/BrepAttachment.h"
#include "geometry/brep/BrepGeometry.h"
#include "geometry/brep/BrepNode.h"

namespace Velk {

const char *const brep_axes_names[Brep::NumAxes] = {"Unknown", "PX", "PY", "PZ", "NX", "NY", "NZ"};

bool Brep::setBasis(Axis f, Axis r, Axis u) {
	// component index and opposite of every axis
	static const uint8_t indices[NumAxes] = {0, 0, 1, 2, 0, 1, 2};
	static const uint8_t signs[NumAxes] = {Unknown, NX, NY, NZ, PX, PY, PZ};

	if(f == front && r == right && u == up) return true;
	if(f == Unknown || r == Unknown || u == Unknown) {
		front = right = up = Unknown;
		return true;
	}
	if(f >= NumAxes || r >= NumAxes || u >= NumAxes || indices[f] == indices[r] || indices[r] == indices[u] || indices[u] == indices[f]) {
		const char *name_f = (f < NumAxes) ? brep_axes_names[f] : "?";
		const char *name_r = (r < NumAxes) ? brep_axes_names[r] : "?";
		const char *name_u = (u < NumAxes) ? brep_axes_names[u] : "?";
		Log::printf(Log::Error, "Brep::setBasis(): can't set %s %s %s basis\n", name_f, name_r, name_u);
		return false;
	}

	Axis current[3] = {front, right, up};
	const Axis target[3] = {f, r, u};
	if(current[0] == Unknown || current[1] == Unknown || current[2] == Unknown) {
		front = f;
		right = r;
		up = u;
		return true;
	}

	// The conversion is the signed permutation taking every current axis to its target: exchanges first, then
	// negations. Each step is one flip of nodes and geometries, and each mirrors, so it turns the winding over.
	Matrix4x3<double> m = Matrix4x3<double>::identity;
	auto flip = [&](uint32_t a, uint32_t b, uint32_t c) {
		flip_axes_left(m, a, b, c);
		for(BrepNode *node : nodes) node->flipAxes(a, b, c);
		for(BrepGeometry *geometry : geometries) {
			geometry->flipAxes(a, b, c);
			geometry->flipWinding();
		}
	};
	for(uint32_t i = 0; i < 3; i++) {
		uint32_t a = indices[current[i]];
		uint32_t b = indices[target[i]];
		if(a == b) continue;
		flip(a, b, ~0u);
		for(uint32_t k = 0; k < 3; k++) {
			// the axes along a and b exchange their components and keep their signs
			uint32_t index = indices[current[k]];
			if(index != a && index != b) continue;
			bool negative = (current[k] >= NX);
			uint32_t other = (index == a) ? b : a;
			current[k] = (Axis)(other + (negative ? NX : PX));
		}
	}
	for(uint32_t i = 0; i < 3; i++) {
		if(current[i] == target[i]) continue;
		uint32_t a = indices[current[i]];
		flip(a, a, a);
		current[i] = signs[current[i]];
	}
	front = current[0];
	right = current[1];
	up = current[2];

	for(BrepNode *node : nodes) {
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

const char *Brep::getFrontAxisName() const { return brep_axes_names[front]; }
const char *Brep::getRightAxisName() const { return brep_axes_names[right]; }
const char *Brep::getUpAxisName() const { return brep_axes_names[up]; }

String Brep::getBasisName() const {
	Basis basis = getBasis();
	if(basis != Unknown) return String(brep_basis_names[basis]);
	if(front == Unknown) return String("Unknown");
	return String::format("%s %s %s", brep_axes_names[front], brep_axes_names[right], brep_axes_names[up]);
}

} // namespace Velk
