// The typed parameter list scheme shared by materials and attachments: named records with one slot per value type.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/String.h"

namespace Velk {

// Position of the first record with that name, ~0u when none.
template <class P>
uint32_t mesh_find_parameter(const Array<P> &parameters, const char *name) {
	if(name == nullptr) name = "";
	for(uint32_t i = 0; i < parameters.size(); i++) {
		if(parameters[i].name == name) return i;
	}
	return ~0u;
}

// The record of that name (appended with defaults when absent) with the flag set.
template <class P>
P &mesh_add_parameter(Array<P> &parameters, const char *name, uint32_t flag) {
	uint32_t index = mesh_find_parameter(parameters, name);
	if(index == ~0u) {
		index = parameters.size();
		parameters.resize(index + 1, true);
		parameters[index] = P();
		parameters[index].name = (name != nullptr) ? name : "";
		parameters[index].flags = flag;
	}
	parameters[index].flags |= flag;
	return parameters[index];
}

// Orders two values as the parameter comparison does: a NaN on the left orders first.
inline int32_t mesh_compare_float(float x, float y) {
	if(!(x >= y)) return -1;
	if(x > y) return 1;
	return 0;
}

inline int32_t mesh_compare_string(const String &a, const String &b) {
	if(a < b) return -1;
	if(a > b) return 1;
	return 0;
}

inline int32_t mesh_compare_floats(const float *a, const float *b, uint32_t num) {
	for(uint32_t i = 0; i < num; i++) {
		int32_t ret = mesh_compare_float(a[i], b[i]);
		if(ret != 0) return ret;
	}
	return 0;
}

} // namespace Velk
