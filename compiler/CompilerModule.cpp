// Module emission: interface checks and the assembly of the SPIR-V module in its prescribed order.
#include "compiler/Compiler.h"

#include "core/Log.h"
#include "compiler/Parser.h"

namespace Velk {

// Whether the block that ends the body can be reached from the entry block; a loop whose condition is the constant
// true (while(true), for(;;), do ... while(true)) is left only by a break.
bool Compiler::is_last_block_reachable(const Array<uint32_t> &body) const {
	// Block index to label id, one entry per block in order of appearance; index 0 stands for the
	// block already open when the body begins, before any OpLabel in it.
	ArrayStack<uint32_t, 256> labels;
	// Edges as flat pairs: the index of the block that branches, then the label id it branches to.
	ArrayStack<uint32_t, 256> edges;
	// Merge labels of every OpLoopMerge seen so far, used to tell a loop exit apart from an
	// ordinary false branch.
	ArrayStack<uint32_t, 16> merges;
	labels.append(0);
	for(uint32_t i = 0; i < body.size();) {
		uint32_t count = body[i] >> 16, opcode = body[i] & 0xffff;
		// A zero word count or an instruction running past the end cannot be walked further, so
		// the answer falls back to reachable.
		if(count == 0 || i + count > body.size()) return true;
		if(opcode == SpvOpLabel) {
			labels.append(body[i + 1]);
		}
		// Each instruction belongs to the latest block opened, so an OpLabel counts as the first
		// instruction of its own block.
		uint32_t block = labels.size() - 1;
		auto edge = [&](uint32_t target) { edges.append(block); edges.append(target); };
		if(opcode == SpvOpBranch) edge(body[i + 1]);
		if(opcode == SpvOpLoopMerge) merges.append(body[i + 1]);
		if(opcode == SpvOpBranchConditional) {
			const Constant *condition = get_constant(body[i + 1]);
			// For while(true) the header ends in OpBranchConditional %true %body %merge; the
			// condition is a true bool constant and the false target is a known loop merge, so
			// only the edge to %body is kept and the merge becomes reachable only through a break.
			bool endless = (condition != nullptr && (condition->flags & FlagBool) && condition->values[0] != 0 && merges.findIndex(body[i + 3]) != Array<uint32_t>::None);
			edge(body[i + 2]);
			if(!endless) edge(body[i + 3]);
		}
		// OpSwitch operands are the selector, the default label, then pairs of literal and label;
		// j starts at the first case label and steps over the literals.
		if(opcode == SpvOpSwitch) {
			edge(body[i + 2]);
			for(uint32_t j = i + 4; j < i + count; j += 2) edge(body[j]);
		}
		i += count;
	}
	// With no OpLabel in the body there is only the opening block, which is reached by definition.
	uint32_t last = labels.size() - 1;
	if(last == 0) return true;
	ArrayStack<uint8_t, 256> reached(labels.size(), (uint8_t)0);
	reached[0] = 1;
	// Reachability spreads from block 0 until a full pass over the edges adds nothing; blocks
	// ending in a return, kill or unreachable add no edges and so stop the spread.
	for(bool changed = true; changed;) {
		changed = false;
		for(uint32_t i = 0; i < edges.size(); i += 2) {
			if(!reached[edges[i]]) continue;
			for(uint32_t b = 1; b < labels.size(); b++) {
				if(labels[b] == edges[i + 1] && !reached[b]) {
					reached[b] = 1;
					changed = true;
				}
			}
		}
	}
	return reached[last] != 0;
}

void Compiler::validate_decorations() {
	// Location overlaps are checked once over all interface variables before each variable is
	// checked on its own.
	check_locations();
	for(uint32_t i = 0; i < variables.size(); i++) {
		const Variable &variable = variables[i];
		// Block members are checked through their block, and variables carrying a value are not
		// emitted as variables, so neither needs a location or binding.
		if(variable.structure != ~0u || !variable.value.empty()) continue;
		const char *name = variable.name.get();
		bool builtin = (bool)variable.decorations.find(SpvDecorationBuiltIn);
		bool located = false;
		// A block instance is linked from its structure record; its members' built-in and location
		// decorations count for the instance, and a nameless instance is reported under the
		// structure's name.
		for(uint32_t j = 0; j < structures.size(); j++) {
			const Structure &structure = structures[j];
			if(structure.variable != i) continue;
			if(variable.name.empty()) name = structure.name.get();
			for(uint32_t member : structure.members) {
				if(variables[member].decorations.find(SpvDecorationBuiltIn)) builtin = true;
				if(variables[member].decorations.find(SpvDecorationLocation)) located = true;
			}
		}
		// A built-in variable, or a block with any built-in member, gets its location from the
		// built-in and is exempt from both checks.
		if(builtin) continue;
		if(variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput) {
			const auto &d = variable.decorations;
			// An interface variable passes if it or any member of its block has a location, or if
			// it is a per-view, per-task or per-primitive variable.
			if(!located && !d.find(SpvDecorationLocation) && !d.find(SpvDecorationPerViewNV) && !d.find(SpvDecorationPerTaskNV) && !d.find(SpvDecorationPerPrimitiveNV)) {
				Parser::error("%s has no location\n", name);
			}
		}
		if(variable.storage == SpvStorageClassUniformConstant || variable.storage == SpvStorageClassUniform) {
			if(!variable.decorations.find(SpvDecorationBinding)) Parser::error("%s has no binding\n", name);
		}
	}
}

// Prefix for the short names that add_names gives to everything except interface variables and the
// entry point; for example, id 0x2a in a fragment stage becomes "_f2a". Unlisted models get "_".
const char *Compiler::get_name_prefix(uint32_t model) {
	switch(model) {
		case SpvExecutionModelVertex: return "_v";
		case SpvExecutionModelTessellationControl: return "_tc";
		case SpvExecutionModelTessellationEvaluation: return "_te";
		case SpvExecutionModelGeometry: return "_g";
		case SpvExecutionModelFragment: return "_f";
		case SpvExecutionModelGLCompute: return "_c";
		case SpvExecutionModelTaskNV: return "_t";
		case SpvExecutionModelMeshNV: return "_m";
		case SpvExecutionModelRayGenerationKHR: return "_rg";
		case SpvExecutionModelIntersectionKHR: return "_ri";
		case SpvExecutionModelAnyHitKHR: return "_rah";
		case SpvExecutionModelClosestHitKHR: return "_rch";
		case SpvExecutionModelMissKHR: return "_rm";
		case SpvExecutionModelCallableKHR: return "_rc";
	}
	return "_";
}

// The index of the entry function; a compute stage must have declared its work group size.
uint32_t Compiler::find_entry() const {
	// The first function that matches main's return type and empty parameter list, and has an id,
	// is the entry; later matches are ignored.
	uint32_t entry = ~0u;
	for(uint32_t i = 0; i < functions.size() && entry == ~0u; i++) {
		const Function &f = functions[i];
		if(f.name == "main" && f.type == "void" && f.signature == "(" && f.id != 0) entry = i;
	}
	if(entry == ~0u) Parser::error("can't find entry function\n");
	// local_size[2] stays 0 until a work group size is declared, so 0 means the size was never
	// given.
	if(execution_model == SpvExecutionModelGLCompute && local_size[2] == 0) Parser::error("work group size is not declared\n");
	return entry;
}

// Capabilities and extensions; an array of resources without a size needs descriptor indexing.
void Compiler::add_capabilities() {
	capabilities.append(SpvCapabilityShader);
	for(const Variable &variable : variables) {
		// A length of 0 marks an array declared without a size; only module-level resource
		// variables are looked at here.
		if(variable.length != 0 || variable.function != ~0u || variable.structure != ~0u || !variable.value.empty()) continue;
		uint32_t storage = variable.storage;
		if(storage == SpvStorageClassUniform || storage == SpvStorageClassUniformConstant || storage == SpvStorageClassStorageBuffer) {
			capabilities.append(SpvCapabilityRuntimeDescriptorArrayEXT);
		}
	}
	uint32_t model = execution_model;
	if(model == SpvExecutionModelGeometry) capabilities.append(SpvCapabilityGeometry);
	if(model == SpvExecutionModelTessellationControl || model == SpvExecutionModelTessellationEvaluation) capabilities.append(SpvCapabilityTessellation);
	if(model == SpvExecutionModelTaskNV || model == SpvExecutionModelMeshNV) capabilities.append(SpvCapabilityMeshShadingNV);
	if(is_ray_tracing()) capabilities.append(SpvCapabilityRayTracingKHR);
	add_storage_capabilities();
	// Every capability is emitted before any extension, and extensions before the import and
	// memory model, which is the order SPIR-V requires for the module's opening section.
	for(uint32_t capability : capabilities) add_opcode(SpvOpCapability, { capability });
	// 16-bit floats are core under the vendor's half extension too: naming its SPIR-V extension makes devices without it refuse the module
	static const uint32_t storage16[] = {
		SpvCapabilityStorageBuffer16BitAccess, SpvCapabilityUniformAndStorageBuffer16BitAccess, SpvCapabilityStoragePushConstant16, SpvCapabilityStorageInputOutput16,
	};
	// Any of the four 16-bit storage capabilities needs the same single extension, so it is named
	// once and the loop stops.
	for(uint32_t capability : storage16) {
		if(!capabilities.find(capability)) continue;
		add_opcode(SpvOpExtension, String("SPV_KHR_16bit_storage"));
		break;
	}
	static const struct { uint32_t capability; const char *name; } extension_names[] = {
		{ SpvCapabilitySubgroupBallotKHR, "SPV_KHR_shader_ballot" },
		{ SpvCapabilitySubgroupVoteKHR, "SPV_KHR_subgroup_vote" },
		{ SpvCapabilityDrawParameters, "SPV_KHR_shader_draw_parameters" },
		{ SpvCapabilityStencilExportEXT, "SPV_EXT_shader_stencil_export" },
		{ SpvCapabilityShaderViewportIndexLayerEXT, "SPV_EXT_shader_viewport_index_layer" },
		{ SpvCapabilityGeometryShaderPassthroughNV, "SPV_NV_geometry_shader_passthrough" },
		{ SpvCapabilityShaderViewportMaskNV, "SPV_NV_viewport_array2" },
		{ SpvCapabilityMeshShadingNV, "SPV_NV_mesh_shader" },
		{ SpvCapabilityRayTracingKHR, "SPV_KHR_ray_tracing" },
		{ SpvCapabilityRayQueryKHR, "SPV_KHR_ray_query" },
		{ SpvCapabilityGroupNonUniformPartitionedNV, "SPV_NV_shader_subgroup_partitioned" },
		{ SpvCapabilityRuntimeDescriptorArrayEXT, "SPV_EXT_descriptor_indexing" },
	};
	for(const auto &extension : extension_names) {
		if(capabilities.find(extension.capability)) add_opcode(SpvOpExtension, String(extension.name));
	}
	// The GLSL.std.450 instruction set is imported only when some instruction gave it an id.
	if(std450_id != ~0u) add_opcode(SpvOpExtInstImport, std450_id, String("GLSL.std.450"));
	add_opcode(SpvOpMemoryModel, { SpvAddressingModelLogical, SpvMemoryModelGLSL450 });
}

// The entry point with its interface and execution modes, and the source language.
void Compiler::add_entry_point(uint32_t entry, uint32_t profile, uint32_t version) {
	uint32_t model = execution_model;
	uint32_t entry_id = functions[entry].id;
	// Every module-level Input and Output variable goes into the entry point's interface list,
	// whether or not the code uses it.
	ArrayStack<uint32_t, 64> interface;
	for(const Variable &variable : variables) {
		if(variable.structure != ~0u || variable.function != ~0u || !variable.value.empty()) continue;
		if(variable.storage == SpvStorageClassInput || variable.storage == SpvStorageClassOutput) interface.append(variable.id);
	}
	add_opcode(SpvOpEntryPoint, model, entry_id, String("main"), &interface);
	// A fragment stage that declares no origin defaults to the upper-left one, since Vulkan
	// accepts no other.
	if(model == SpvExecutionModelFragment && !execution_modes.find(SpvExecutionModeOriginUpperLeft) && !execution_modes.find(SpvExecutionModeOriginLowerLeft)) {
		execution_modes.append(SpvExecutionModeOriginUpperLeft, ~0u);
	}
	// A geometry stage without an invocations count gets 1.
	if(model == SpvExecutionModelGeometry && !execution_modes.find(SpvExecutionModeInvocations)) execution_modes.append(SpvExecutionModeInvocations, 1);
	for(const auto &mode : execution_modes) {
		// The work group size mode takes its three operands from local_size rather than from the
		// map; a mode whose value is ~0u has no operand.
		if(mode.key == SpvExecutionModeLocalSize) add_opcode(SpvOpExecutionMode, { entry_id, mode.key, local_size[0], local_size[1], local_size[2] });
		else if(mode.value == ~0u) add_opcode(SpvOpExecutionMode, { entry_id, mode.key });
		else add_opcode(SpvOpExecutionMode, { entry_id, mode.key, mode.value });
	}
	add_opcode(SpvOpSource, { profile, version });
	for(const String &extension : extensions) add_opcode(SpvOpSourceExtension, extension);
}

// Structures that nothing uses leave no trace; a block with a variable is always kept.
void Compiler::remove_unused_structures(Array<uint32_t> &declarations) {
	// Walking backwards means that cutting the words of a later structure leaves first_word of the
	// earlier ones, still to be visited, where they were.
	for(uint32_t i = structures.size(); i-- > 0;) {
		Structure &structure = structures[i];
		if(structure.used || structure.variable != ~0u) {
			// A structure that is kept is marked used, so add_names and add_decorations emit it,
			// while dropped ones stay unused and are skipped there.
			structure.used = true;
			continue;
		}
		structure.members.clear();
		structure.decorations.clear();
		// num_words of ~0u means the structure's words run to the end of the declarations; the
		// range is only removed when it lies inside them.
		uint32_t end = (structure.num_words == ~0u) ? declarations.size() : structure.first_word + structure.num_words;
		if(structure.first_word < end && end <= declarations.size()) declarations.remove(structure.first_word, end - structure.first_word);
	}
}

// A constant that only names another shares its id and leaves the name to it.
bool Compiler::is_alias(const Variable &variable) const {
	// indices maps an id to the variable that owns it; a different owner means this variable
	// shares that id.
	auto owner = indices.find(variable.id);
	return owner && owner->value != variable.index;
}

// Debug names, or short ones without them, and the reports of unused variables and functions.
void Compiler::add_names(uint32_t entry, const char *macros, Options options) {
	const char *prefix = get_name_prefix(execution_model);
	bool debug = (options & OptionDebugNames) != 0;
	auto get_name = [&](const String &name, uint32_t id, uint32_t storage) {
		// Interface variables keep their source names even without debug names; everything else is
		// named by prefix and hex id.
		if(debug || storage == SpvStorageClassInput || storage == SpvStorageClassOutput) return name;
		return String::format("%s%x", prefix, id);
	};
	for(const Variable &variable : variables) {
		if(!variable.value.empty() || variable.structure != ~0u || is_alias(variable)) continue;
		add_opcode(SpvOpName, variable.id, get_name(variable.name, variable.id, variable.storage));
		// Warnings name the variable's type and name, followed by the macro text when it is given.
		if((options & OptionUnusedWarnings) && !variable.used) {
			if(macros != nullptr) Log::printf(Log::Warning, "Compiler::create_opcodes(): unused variable %s %s\n%s\n", variable.type.get(), variable.name.get(), macros);
			else Log::printf(Log::Warning, "Compiler::create_opcodes(): unused variable %s %s\n", variable.type.get(), variable.name.get());
		}
	}
	for(const Structure &structure : structures) {
		if(!structure.used) continue;
		add_opcode(SpvOpName, structure.id, get_name(structure.name, structure.id, structure.storage));
		for(uint32_t i = 0; i < structure.members.size(); i++) {
			const String &name = variables[structure.members[i]].name;
			// Members are named by position; short member names add the index in hex, such as
			// "_f2a_3".
			if(debug || structure.storage == SpvStorageClassInput || structure.storage == SpvStorageClassOutput) add_opcode(SpvOpMemberName, structure.id, i, name);
			else add_opcode(SpvOpMemberName, structure.id, i, String::format("%s%x_%x", prefix, structure.id, i));
		}
	}
	for(uint32_t i = 0; i < functions.size(); i++) {
		const Function &function = functions[i];
		// The entry point keeps its own name, and it is never reported as unused.
		add_opcode(SpvOpName, function.id, (i == entry) ? function.name : get_name(function.name, function.id, ~0u));
		if((options & OptionUnusedWarnings) && i != entry && function.body != nullptr && !function.used) {
			if(macros != nullptr) Log::printf(Log::Warning, "Compiler::create_opcodes(): unused function %s%s)\n%s\n", function.name.get(), function.signature.get(), macros);
			else Log::printf(Log::Warning, "Compiler::create_opcodes(): unused function %s%s)\n", function.name.get(), function.signature.get());
		}
	}
}

// Array strides and the decorations of variables, specialization constants, structures and members.
void Compiler::add_decorations() {
	// Every array type in the registry gets an ArrayStride decoration, except pointers and arrays
	// of images, samplers, acceleration structures or ray queries, which are opaque.
	for(const auto &entry_type : registry) {
		const Target *target = find_target(entry_type.value);
		if(!target) continue;
		Flags flags = target->flags;
		if(!(flags & FlagArray) || (flags & FlagPointer)) continue;
		if(flags & (FlagImageDimMask | FlagSampler | FlagAcceleration | FlagRayQuery)) continue;
		uint32_t stride = 0;
		auto recorded = strides.find(entry_type.value);
		// A stride recorded while laying out a block takes precedence; after that, an array of
		// structures takes the size of its structure.
		if(recorded) {
			stride = recorded->value;
		} else if(flags & FlagStructure) {
			auto index = indices.find(target->type);
			if(!index || index->value >= structures.size()) continue;
			const Structure &structure = structures[index->value];
			if(!structure.used || structure.size == ~0u) continue;
			// an array of blocks is an array of resources, which has no memory layout
			if(structure.decorations.find(SpvDecorationBlock) || structure.decorations.find(SpvDecorationBufferBlock)) continue;
			stride = structure.size;
		} else {
			// an array that no block lays out has the std430 stride of its element
			stride = get_placement(flags & ~(FlagArray | FlagPointer), nullptr, 1, Std430).array_stride;
		}
		add_opcode(SpvOpDecorate, { entry_type.value, SpvDecorationArrayStride, stride });
	}
	// Builds each decoration instruction by hand: the word count goes in the high 16 bits and the
	// opcode in the low 16; a value of ~0u means the decoration has no literal operand. For
	// example, Location 2 on an id becomes four words.
	auto decorate = [&](uint32_t opcode, std::initializer_list<uint32_t> head, const Map<uint32_t, uint32_t> &decorations) {
		for(const auto &decoration : decorations) {
			ArrayStack<uint32_t, 4> operands;
			operands.append(head);
			operands.append(decoration.key);
			if(decoration.value != ~0u) operands.append(decoration.value);
			uint32_t count = 1 + operands.size();
			words.append((count << 16) | opcode);
			words.append(operands);
		}
	};
	for(const Variable &variable : variables) {
		if(!variable.value.empty() || variable.structure != ~0u || is_alias(variable)) continue;
		decorate(SpvOpDecorate, { variable.id }, variable.decorations);
	}
	// Each specialization constant gets its SpecId from the map, keyed by the constant's id.
	for(const auto &constant : specialization_ids) add_opcode(SpvOpDecorate, { constant.key, SpvDecorationSpecId, constant.value });
	for(const Structure &structure : structures) {
		if(!structure.used) continue;
		decorate(SpvOpDecorate, { structure.id }, structure.decorations);
		for(uint32_t i = 0; i < structure.members.size(); i++) {
			decorate(SpvOpMemberDecorate, { structure.id, i }, variables[structure.members[i]].decorations);
		}
	}
}

// The module's variables and the pointer types they need.
void Compiler::add_global_variables() {
	for(const Variable &variable : variables) {
		// Constants, variables without storage, block members and parameters declare no variable
		// here; locals are skipped below and are declared inside their functions by add_functions.
		if(!variable.value.empty() || variable.storage == ~0u || variable.structure != ~0u || variable.parameter != ~0u) continue;
		uint32_t pointer = add_pointer(get_target_type(variable.id), variable.length, variable.storage);
		// An initializer id of 0 means there is no initializer operand.
		if(variable.function == ~0u && variable.initializer != 0) add_opcode(SpvOpVariable, { pointer, variable.id, variable.storage, variable.initializer });
		else if(variable.function == ~0u) add_opcode(SpvOpVariable, { pointer, variable.id, variable.storage });
	}
}

// Functions that are never called keep their declaration with a trivial body.
void Compiler::close_unused_functions(uint32_t entry) {
	for(uint32_t i = 0; i < functions.size(); i++) {
		Function &function = functions[i];
		if(i == entry || function.used) continue;
		// The body is emptied but the declaration stays, so calls and function types that name its
		// id stay valid; add_functions supplies the opening label.
		function.words.clear();
		function.labels.clear();
		function.last_opcode = ~0u;
		if(function.type == "void") {
			add_opcode(function, SpvOpReturn);
			continue;
		}
		Flags flags = get_target_flags(add_type(function.type, ~0u, &scope));
		// Only a plain scalar or vector kind gets a zero constant to return.
		if((flags & FlagKindMask) && !(flags & (FlagArray | FlagStructure | FlagPointer))) {
			add_opcode(function, SpvOpReturnValue, { add_constant(function.type, (uint64_t)0) });
		} else {
			// a value of any other type has no zero constant here, and the body is never reached
			add_opcode(function, SpvOpUnreachable);
		}
	}
}

// Every function: its parameters, its local variables at the start of the first block, its labels numbered, its body.
void Compiler::add_functions() {
	for(uint32_t i = 0; i < functions.size(); i++) {
		Function &function = functions[i];
		// The function type is registered under the return type followed by the signature text, so
		// both must match how it was registered.
		uint32_t return_type = add_type(function.type, ~0u, &scope);
		auto type = registry.find(function.type + function.signature);
		if(!type) Parser::error("can't find %s%s) function type\n", function.name.get(), function.signature.get());
		add_opcode(SpvOpFunction, { return_type, function.id, function.control, type->value });
		for(const Argument &argument : function.arguments) {
			const Variable &variable = variables[argument.variable];
			uint32_t type_id = get_target_type(variable.id);
			// An argument that is not a by-value parameter is passed as a pointer to its storage
			// class.
			if(variable.parameter == ~0u) type_id = add_pointer(type_id, variable.length, variable.storage);
			add_opcode(SpvOpFunctionParameter, { type_id, variable.id });
		}
		// The opening label takes a fresh id here, which is why bodies start without one.
		add_opcode(SpvOpLabel, { num_ids++ });
		// SPIR-V requires every function-scope OpVariable at the start of the first block, before
		// any other instruction, so all locals are declared here before the argument copies and
		// the body.
		for(uint32_t index : function.variables) {
			const Variable &variable = variables[index];
			add_opcode(SpvOpVariable, { add_pointer(get_target_type(variable.id), variable.length, SpvStorageClassFunction), variable.id, SpvStorageClassFunction });
		}
		for(const Argument &argument : function.arguments) {
			if(argument.copy != ~0u) add_opcode(SpvOpStore, { argument.copy, variables[argument.variable].id });
		}
		// The body holds placeholder words at each label position; they are numbered here in
		// order, which is why the id bound can only be final once every function has been added.
		for(uint32_t position : function.labels) function.words[position] = num_ids++;
		function.labels.clear();
		// A body that does not end in a terminator gets OpUnreachable when control cannot reach
		// its end, such as after while(true), and an implicit return when it is void; otherwise it
		// is an error.
		if(!is_terminator(function.last_opcode)) {
			if(!is_last_block_reachable(function.words)) add_opcode(function, SpvOpUnreachable);
			else if(function.type == "void") add_opcode(function, SpvOpReturn);
			else Parser::error("non-void function must return value\n");
		}
		words.append(function.words);
		add_opcode(SpvOpFunctionEnd);
	}
}

void Compiler::create_opcodes(uint32_t profile, uint32_t version, const char *macros, Options options) {
	uint32_t entry = find_entry();
	// These capabilities need SPIR-V 1.3, so they raise the version word; any other module is
	// declared as 1.0.
	bool spirv13 = capabilities.find(SpvCapabilityGroupNonUniform) || capabilities.find(SpvCapabilityDrawParameters) ||
		capabilities.find(SpvCapabilityRayTracingKHR) || capabilities.find(SpvCapabilityRayQueryKHR);

	// plain structures that no block holds are laid out by std430, for arrays of them
	for(uint32_t i = 0; i < structures.size(); i++) {
		// The layout happens before emission so that add_decorations finds a size for structures
		// used as array elements.
		if(structures[i].packing == 0 && structures[i].storage == ~0u) layout_structure(i, Std430, true);
	}
	// The types and constants built during compilation are moved aside so that the header,
	// capabilities, entry point, names and decorations can come first, as the module layout
	// requires, and are appended after them.
	ArrayStack<uint32_t, 1024> declarations(words);
	words.clear();
	// The header's fourth word, the id bound, is left 0 here and set at the end.
	words.append({ SpvMagicNumber, spirv13 ? 0x00010300u : 0x00010000u, 0x0013000du, 0u, 0u });

	add_capabilities();
	add_entry_point(entry, profile, version);
	// The unused structures are cut before names and decorations are emitted, since both skip
	// structures that are not marked used.
	remove_unused_structures(declarations);
	add_names(entry, macros, options);
	add_decorations();
	// declarations, then the module's variables and the functions
	words.append(declarations);
	add_global_variables();
	close_unused_functions(entry);
	add_functions();
	// Set last, because add_functions and the pointer types added for variables still take new
	// ids.
	words[3] = num_ids;
}

}
