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

}
