// The stage interface: what GLSL allows on input and output variables of each stage, and what Vulkan needs of them.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

void Compiler::check_interface(Variable &variable, uint32_t storage) {
	if(variable.decorations.find(SpvDecorationPerPrimitiveNV)) capabilities.append(SpvCapabilityMeshShadingNV);
	char kind = 0;
	uint32_t width = 0, count = 0, columns = 0;
	if(!scan_type_code(variable.type.get(), kind, width, count, columns)) return;
	bool fragment = (execution_model == SpvExecutionModelFragment);
	bool input = (storage == SpvStorageClassInput);
	// values that can't be interpolated reach a fragment shader unchanged
	bool exact = (kind == 'i' || kind == 'u' || (kind == 'f' && width == 64));
	if(variable.decorations.find(SpvDecorationBuiltIn)) {
		if(fragment && input && exact && !variable.decorations.find(SpvDecorationFlat)) variable.decorations.append(SpvDecorationFlat, ~0u);
		return;
	}
	if(kind == 'b') Parser::error("input or output %s can't be bool\n", variable.name.get());
	bool interpolated = variable.decorations.find(SpvDecorationFlat) || variable.decorations.find(SpvDecorationNoPerspective) ||
		variable.decorations.find(SpvDecorationCentroid) || variable.decorations.find(SpvDecorationSample);
	if(execution_model == SpvExecutionModelVertex && input && interpolated) Parser::error("vertex input %s can't have an interpolation qualifier\n", variable.name.get());
	if(fragment && !input && interpolated) Parser::error("fragment output %s can't have an interpolation qualifier\n", variable.name.get());
	if(fragment && input && exact && !variable.decorations.find(SpvDecorationFlat) && !variable.decorations.find(SpvDecorationPerPrimitiveNV)) Parser::error("fragment input %s must be flat\n", variable.name.get());
}

// A block whose members have locations places every member: Vulkan takes locations on the members or on the block,
// not on both. Without a block location every member needs one; with it, a member without one follows the one before
// it and the first takes the block's.
void Compiler::place_member_locations(uint32_t structure, uint32_t variable) {
	const Array<uint32_t> &members = structures[structure].members;
	bool placed = false;
	for(uint32_t member : members) {
		if(variables[member].decorations.find(SpvDecorationLocation)) placed = true;
	}
	if(!placed) return;
	auto block = variables[variable].decorations.find(SpvDecorationLocation);
	bool located = (bool)block;
	uint32_t location = block ? block->value : ~0u;
	variables[variable].decorations.remove(SpvDecorationLocation);
	for(uint32_t member : members) {
		Variable &m = variables[member];
		auto it = m.decorations.find(SpvDecorationLocation);
		if(it) location = it->value;
		else if(!located) Parser::error("%s has no location\n", m.name.get());
		else m.decorations.append(SpvDecorationLocation, location);
		char kind = 0;
		uint32_t width = 0, count = 0, columns = 0;
		if(!scan_type_code(m.type.get(), kind, width, count, columns)) Parser::error("can't place %s of %s in locations\n", m.name.get(), structures[structure].name.get());
		// a vector of more than two 64-bit components takes two locations, a matrix one vector per column
		uint32_t size = ((width == 64 && count > 2) ? 2 : 1) * ((columns != 0) ? columns : 1) * ((m.length != ~0u) ? m.length : 1);
		location += size;
	}
}

// Two inputs or two outputs of one stage never share a component of a location.
void Compiler::check_locations() const {
	struct Slot {
		const Variable *variable;
		uint32_t storage, index, first, last, component, components;
		bool patch;
	};
	uint32_t model = execution_model;
	Array<Slot> slots;
	for(const Variable &variable : variables) {
		if(variable.storage != SpvStorageClassInput && variable.storage != SpvStorageClassOutput) continue;
		if(variable.structure != ~0u || variable.function != ~0u) continue;
		auto location = variable.decorations.find(SpvDecorationLocation);
		if(!location) continue;
		char kind = 0;
		uint32_t width = 0, count = 0, columns = 0;
		if(!scan_type_code(variable.type.get(), kind, width, count, columns)) continue;
		bool patch = (bool)variable.decorations.find(SpvDecorationPatch);
		bool input = (variable.storage == SpvStorageClassInput);
		// the outer array of a per-vertex interface counts vertices, not locations
		bool per_vertex = !patch && ((input && (model == SpvExecutionModelTessellationControl || model == SpvExecutionModelTessellationEvaluation || model == SpvExecutionModelGeometry)) ||
			(!input && (model == SpvExecutionModelTessellationControl || model == SpvExecutionModelMeshNV)));
		uint32_t length = (variable.length != ~0u && !per_vertex) ? variable.length : 1;
		uint32_t vector = (width == 64 && count > 2) ? 2 : 1;
		uint32_t size = vector * ((columns != 0) ? columns : 1) * length;
		auto component = variable.decorations.find(SpvDecorationComponent);
		auto index = variable.decorations.find(SpvDecorationIndex);
		Slot slot = { &variable, variable.storage, index ? index->value : 0u, location->value, location->value + size - 1, component ? component->value : 0u,
			(vector == 2) ? 4u : ((count != 0) ? count : 1u) * ((width == 64) ? 2u : 1u), patch };
		for(const Slot &other : slots) {
			if(other.storage != slot.storage || other.index != slot.index || other.patch != slot.patch) continue;
			if(other.last < slot.first || slot.last < other.first) continue;
			if(other.component + other.components <= slot.component || slot.component + slot.components <= other.component) continue;
			Parser::error("%s overlaps the locations of %s\n", variable.name.get(), other.variable->name.get());
		}
		slots.append(slot);
	}
}

}
