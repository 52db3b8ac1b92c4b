// The other core built-ins: geometry emission, barriers, atomics, subgroups, mesh, ray tracing and the rest.
#include "compiler/CompilerBuiltins.h"

#include "compiler/Parser.h"

namespace Velk {

namespace {

enum : uint32_t {
	ScopeDevice = SpvScopeDevice,
	ScopeWorkgroup = SpvScopeWorkgroup,
	ScopeSubgroup = SpvScopeSubgroup,
	ScopeInvocation = SpvScopeInvocation,
	// AcquireRelease with the memories it orders
	SemanticsAll = 2376,
	SemanticsWorkgroup = 264,
	SemanticsUniform = 72,
	SemanticsImage = 2056,
};

struct Atomic {
	const char *name;
	uint32_t count;
	uint32_t image_count;
	uint32_t opcode;
	uint32_t unsigned_opcode;
	bool integers;
};

const Atomic atomics[] = {
	#define VELK_ATOMIC(NAME, COUNT, IMAGE_COUNT, OPCODE, UNSIGNED, INTEGERS) { NAME, COUNT, IMAGE_COUNT, OPCODE, UNSIGNED, INTEGERS },
	VELK_BUILTIN_ATOMICS(VELK_ATOMIC)
	#undef VELK_ATOMIC
};

struct Subgroup {
	const char *name;
	uint32_t count;
	uint32_t opcode;
	BuiltinResult result;
	uint32_t capability;
	uint32_t operation;
};

const Subgroup subgroups[] = {
	#define VELK_SUBGROUP(NAME, COUNT, OPCODE, RESULT, CAPABILITY, OPERATION) { NAME, COUNT, OPCODE, BuiltinResult::RESULT, CAPABILITY, OPERATION },
	VELK_BUILTIN_SUBGROUPS(VELK_SUBGROUP)
	#undef VELK_SUBGROUP
};

struct SubgroupPrefix {
	const char *prefix;
	uint32_t count;
	uint32_t operation;
	uint32_t capability;
};

const SubgroupPrefix subgroup_prefixes[] = {
	#define VELK_PREFIX(PREFIX, COUNT, OPERATION, CAPABILITY) { PREFIX, COUNT, OPERATION, CAPABILITY },
	VELK_BUILTIN_SUBGROUP_PREFIXES(VELK_PREFIX)
	#undef VELK_PREFIX
};

struct SubgroupOperation {
	const char *name;
	uint32_t signed_opcode, unsigned_opcode, float_opcode, bool_opcode;
};

const SubgroupOperation subgroup_operations[] = {
	#define VELK_OPERATION(NAME, SIGNED, UNSIGNED, FLOAT, BOOL) { NAME, SIGNED, UNSIGNED, FLOAT, BOOL },
	VELK_BUILTIN_SUBGROUP_OPERATIONS(VELK_OPERATION)
	#undef VELK_OPERATION
};

struct RayQuery {
	const char *name;
	uint32_t count;
	uint32_t opcode;
	BuiltinResult result;
};

const RayQuery ray_queries[] = {
	#define VELK_QUERY(NAME, COUNT, OPCODE, RESULT) { NAME, COUNT, OPCODE, BuiltinResult::RESULT },
	VELK_BUILTIN_RAY_QUERIES(VELK_QUERY)
	#undef VELK_QUERY
};

struct Other {
	const char *name;
	uint32_t count;
	uint32_t float_opcode, signed_opcode, unsigned_opcode, bool_opcode;
	BuiltinResult result;
	uint32_t capability;
};

const Other others[] = {
	#define VELK_OTHER(NAME, COUNT, FLOAT, SIGNED, UNSIGNED, BOOL, RESULT, CAPABILITY) { NAME, COUNT, FLOAT, SIGNED, UNSIGNED, BOOL, BuiltinResult::RESULT, CAPABILITY },
	VELK_BUILTIN_OTHERS(VELK_OTHER)
	#undef VELK_OTHER
};

}

uint32_t Compiler::constant(Compiler &c, uint32_t value) {
	return c.add_constant("u32", (uint64_t)value);
}

[[noreturn]] void Compiler::unknown_function(const BuiltinCall &call) {
	Parser::error("unknown internal function %s with %u arguments\n", call.name.get(), call.count());
}

[[noreturn]] void Compiler::mismatched_function(const BuiltinCall &call, const char *family, uint32_t argument) {
	Compiler &c = call.compiler;
	Parser::error("unknown %s function %s of %s and %s\n", family, call.name.get(), c.get_target_type_name(call.arguments[0]).get(), c.get_target_type_name(argument).get());
}

[[noreturn]] void Compiler::unknown_barrier(const BuiltinCall &call) {
	Parser::error("unknown internal function %s()\n", call.name.get());
}

// geometry_call -> ( 'EmitVertex' | 'EndPrimitive' | 'EmitStreamVertex' | 'EndStreamPrimitive' ) '(' [ stream ] ')'
bool Compiler::parse_geometry(BuiltinCall &call) {
	Compiler &c = call.compiler;
	if(c.execution_model != SpvExecutionModelGeometry) return false;
	const String &name = call.name;
	uint32_t count = call.count();
	if(name == "EmitVertex" && count == 0) emit_builtin(call, SpvOpEmitVertex, 0, {});
	else if(name == "EndPrimitive" && count == 0) emit_builtin(call, SpvOpEndPrimitive, 0, {});
	else if(name == "EmitStreamVertex" && count == 1) emit_builtin(call, SpvOpEmitStreamVertex, 0, { call.arguments[0] });
	else if(name == "EndStreamPrimitive" && count == 1) emit_builtin(call, SpvOpEndStreamPrimitive, 0, { call.arguments[0] });
	else return false;
	// the stream forms are not valid without their capability
	if(count == 1) c.capabilities.append(SpvCapabilityGeometryStreams);
	return true;
}

// barrier_call -> ( 'barrier' | 'subgroupBarrier' ) '(' ')'
bool Compiler::parse_control_barrier(BuiltinCall &call) {
	Compiler &c = call.compiler;
	uint32_t execution = 0, memory = 0, semantics = 0;
	if(call.name == "barrier") {
		if(call.count() != 0) unknown_barrier(call);
		if(c.is_compute()) execution = ScopeWorkgroup, memory = ScopeWorkgroup, semantics = SemanticsWorkgroup;
		else if(c.execution_model == SpvExecutionModelTessellationControl) execution = ScopeWorkgroup, memory = ScopeInvocation, semantics = 0;
		else unknown_barrier(call);
	} else if(call.name == "subgroupBarrier") {
		if(call.count() != 0) unknown_barrier(call);
		execution = ScopeSubgroup, memory = ScopeSubgroup, semantics = SemanticsAll;
		c.capabilities.append(SpvCapabilityGroupNonUniform);
	} else {
		return false;
	}
	emit_builtin(call, SpvOpControlBarrier, 0, { constant(c, execution), constant(c, memory), constant(c, semantics) });
	return true;
}

// memory_barrier_call -> ( ( 'memoryBarrier' | 'subgroupMemoryBarrier' ) [ memory_kind ] | 'groupMemoryBarrier' ) '(' ')'
bool Compiler::parse_memory_barrier(BuiltinCall &call) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	uint32_t scope = 0;
	const char *rest = nullptr;
	if(name.begins("memoryBarrier")) scope = ScopeDevice, rest = name.get() + 13;
	else if(name.begins("subgroupMemoryBarrier")) scope = ScopeSubgroup, rest = name.get() + 21;
	else if(name == "groupMemoryBarrier") scope = ScopeWorkgroup, rest = "";
	else return false;
	if(call.count() != 0) unknown_barrier(call);
	if(scope == ScopeWorkgroup && !c.is_compute()) unknown_barrier(call);
	uint32_t semantics = 0;
	if(strcmp(rest, "") == 0) semantics = SemanticsAll;
	else if(strcmp(rest, "Shared") == 0 && c.is_compute()) semantics = SemanticsWorkgroup;
	else if(strcmp(rest, "Buffer") == 0) semantics = SemanticsUniform;
	else if(strcmp(rest, "Image") == 0) semantics = SemanticsImage;
	else unknown_barrier(call);
	if(scope == ScopeSubgroup) c.capabilities.append(SpvCapabilityGroupNonUniform);
	emit_builtin(call, SpvOpMemoryBarrier, 0, { constant(c, scope), constant(c, semantics) });
	return true;
}

// atomic_call -> ( 'atomic' | 'imageAtomic' ) operation '(' reference_argument { ',' expression } ')'
bool Compiler::parse_atomic(BuiltinCall &call, uint32_t &result) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	bool image = name.begins("imageAtomic");
	if(!image && !name.begins("atomic")) return false;
	const char *operation = name.get() + (image ? 11 : 6);
	uint32_t count = call.count();
	bool multisample = image && count != 0 && (call.flags & Compiler::FlagMultisample);
	uint32_t values = count - (multisample ? 1 : 0);
	const Atomic *atomic = nullptr;
	for(const Atomic &a : atomics) {
		if(strcmp(a.name, operation) == 0 && values == (image ? a.image_count : a.count) && values != 0) atomic = &a;
	}
	if(atomic == nullptr) unknown_function(call);

	// the operand types: the pointee of a memory location, the 32-bit scalar of an image's kind
	uint32_t pointer = call.arguments[0];
	uint32_t type = c.get_target_type(pointer);
	uint32_t first = 1;
	if(image) {
		// an atomic reads and writes the texel
		check_image_access(call, pointer, true, true);
		if(count >= 2) check_coordinate(call, true);
		// atomics take texels of one 32-bit component, and those of floats only by exchange
		uint32_t format = get_image_format(c, c.get_target_type(pointer));
		if(format != SpvImageFormatR32i && format != SpvImageFormatR32ui && format != SpvImageFormatR32f) {
			Parser::error("invalid format %u for %s\n", format, name.get());
		}
		type = c.add_type((call.flags & (Compiler::FlagFloat | Compiler::FlagSigned | Compiler::FlagUnsigned)) | Compiler::Flag32 | Compiler::FlagScalar);
		uint32_t sample = multisample ? call.arguments[2] : constant(c, 0);
		uint32_t pointer_type = c.add_pointer(type, ~0u, SpvStorageClassImage);
		pointer = emit_builtin(call, SpvOpImageTexelPointer, pointer_type, { call.arguments[0], call.arguments[1], sample });
		first = multisample ? 3 : 2;
	} else {
		// an atomic reads and writes memory other invocations see: a buffer that takes both, or a shared variable
		uint32_t root = get_image_variable(c, call.function, pointer);
		if(root != ~0u) {
			const Compiler::Variable &variable = c.variables[root];
			// a block without an instance name is named by its type
			String label = variable.name.empty() ? c.get_target_type_name(variable.id) : variable.name;
			check_access(c, root, label, true);
			check_access(c, root, label, false);
			uint32_t storage = variable.storage;
			if(storage != SpvStorageClassUniform && storage != SpvStorageClassStorageBuffer && storage != SpvStorageClassWorkgroup && storage != SpvStorageClassPhysicalStorageBuffer) {
				Parser::error("can't apply %s to %s, which is neither in a buffer nor shared\n", name.get(), label.get());
			}
		}
	}
	Compiler::Flags flags = c.get_target_flags(type);
	if(atomic->integers && !(flags & (Compiler::FlagSigned | Compiler::FlagUnsigned))) unknown_function(call);
	// one number is updated, by single values
	Compiler::Flags composite = Compiler::FlagArray | Compiler::FlagStructure | Compiler::FlagBool;
	if(!(flags & Compiler::FlagScalar) || (flags & composite)) Parser::error("unknown internal function %s of %s\n", name.get(), c.get_type_name(flags).get());
	for(uint32_t i = first; i < count; i++) {
		Compiler::Flags value = c.get_target_flags(call.arguments[i]);
		if(!(value & Compiler::FlagScalar) || (value & (Compiler::FlagArray | Compiler::FlagStructure))) {
			Parser::error("invalid value %s for %s\n", c.get_target_type_name(call.arguments[i]).get(), name.get());
		}
	}
	uint32_t opcode = (flags & Compiler::FlagUnsigned) ? atomic->unsigned_opcode : atomic->opcode;
	if(flags & Compiler::Flag64) c.capabilities.append(SpvCapabilityInt64Atomics);

	ArrayStack<uint32_t, 4> operands;
	for(uint32_t i = first; i < count; i++) operands.append(c.add_cast_opcodes(call.function, flags, call.arguments[i]));
	uint32_t scope = constant(c, ScopeDevice), semantics = constant(c, 0);
	if(opcode == SpvOpAtomicStore) {
		result = emit_builtin(call, opcode, 0, { pointer, scope, semantics, operands[0] });
	} else if(opcode == SpvOpAtomicCompareExchange) {
		// the data comes before the comparator
		result = emit_builtin(call, opcode, type, { pointer, scope, semantics, semantics, operands[1], operands[0] });
	} else {
		result = emit_builtin(call, opcode, type, { pointer, scope, semantics }, &operands);
	}
	return true;
}

// subgroup_call -> subgroup_name '(' [ expression { ',' expression } ] ')'
bool Compiler::parse_subgroup(BuiltinCall &call, uint32_t &result) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	if(!name.begins("subgroup")) return false;
	c.capabilities.append(SpvCapabilityGroupNonUniform);
	uint32_t scope = constant(c, ScopeSubgroup);
	for(const Subgroup &s : subgroups) {
		if(name != s.name) continue;
		if(call.count() != s.count) unknown_function(call);
		c.capabilities.append(s.capability);
		uint32_t type = get_builtin_type(call, s.result);
		ArrayStack<uint32_t, 4> operands;
		operands.append(scope);
		// a group operation is a literal before the value; a quad swap direction is an id after it
		if(s.operation != ~0u && s.opcode != SpvOpGroupNonUniformQuadSwap) operands.append(s.operation);
		operands.append(call.arguments);
		if(s.opcode == SpvOpGroupNonUniformQuadSwap) operands.append(constant(c, s.operation));
		result = emit_builtin(call, s.opcode, type, {}, &operands);
		return true;
	}
	for(const SubgroupPrefix &prefix : subgroup_prefixes) {
		if(!name.begins(prefix.prefix)) continue;
		StringStack<64> rest(name.get() + strlen(prefix.prefix));
		if(prefix.capability == SpvCapabilityGroupNonUniformPartitionedNV && rest.size() > 2 && strcmp(rest.get() + rest.size() - 2, "NV") == 0) rest.removeBack(2);
		const SubgroupOperation *operation = nullptr;
		for(const SubgroupOperation &o : subgroup_operations) {
			if(rest == o.name) operation = &o;
		}
		if(operation == nullptr || call.count() != prefix.count) unknown_function(call);
		uint32_t opcode = get_builtin_opcode(call.flags, operation->float_opcode, operation->signed_opcode, operation->unsigned_opcode, operation->bool_opcode);
		if(opcode == 0) unknown_function(call);
		c.capabilities.append(prefix.capability);
		ArrayStack<uint32_t, 4> operands;
		operands.append({ scope, prefix.operation });
		operands.append(call.arguments);
		result = emit_builtin(call, opcode, call.type, {}, &operands);
		return true;
	}
	unknown_function(call);
}

// ray_tracing_call -> ray_tracing_name '(' [ expression { ',' expression } ] ')'
bool Compiler::parse_ray_tracing(BuiltinCall &call, uint32_t &result) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	uint32_t model = c.execution_model;
	uint32_t count = call.count();
	bool tracing = (model == SpvExecutionModelRayGenerationKHR || model == SpvExecutionModelClosestHitKHR || model == SpvExecutionModelMissKHR);
	uint32_t opcode = 0, type = 0;
	if(name == "writePackedPrimitiveIndices4x8NV" && count == 2 && model == SpvExecutionModelMeshNV) opcode = SpvOpWritePackedPrimitiveIndices4x8NV;
	else if(name == "traceRayEXT" && count == 11 && tracing) opcode = SpvOpTraceRayKHR;
	else if(name == "executeCallableEXT" && count == 2 && tracing) opcode = SpvOpExecuteCallableKHR;
	else if(name == "ignoreIntersectionEXT" && count == 0 && model == SpvExecutionModelAnyHitKHR) opcode = SpvOpIgnoreIntersectionKHR;
	else if(name == "terminateRayEXT" && count == 0 && model == SpvExecutionModelAnyHitKHR) opcode = SpvOpTerminateRayKHR;
	else if(name == "reportIntersectionEXT" && count == 2 && model == SpvExecutionModelIntersectionKHR) opcode = SpvOpReportIntersectionKHR, type = c.add_type("b32");
	else return false;
	result = emit_builtin(call, opcode, type, {}, &call.arguments);
	return true;
}

// ray_query_call -> ray_query_name '(' reference_argument { ',' expression } ')'
bool Compiler::parse_ray_query(BuiltinCall &call, uint32_t &result) {
	for(const RayQuery &query : ray_queries) {
		if(call.name != query.name || call.count() != query.count) continue;
		uint32_t type = get_builtin_type(call, query.result);
		// GLSL names the committed intersection with a bool, SPIR-V with the constant 32-bit 1 or 0
		const Compiler::Constant *committed = (query.count == 2 && call.name.begins("rayQueryGetIntersection")) ? call.compiler.get_constant(call.arguments[1]) : nullptr;
		if(committed != nullptr && (committed->flags & Compiler::FlagBool)) call.arguments[1] = constant(call.compiler, (uint32_t)committed->values[0]);
		if(type != 0) call.compiler.capabilities.append(SpvCapabilityRayQueryKHR);
		result = emit_builtin(call, query.opcode, type, {}, &call.arguments);
		return true;
	}
	return false;
}

// A 16-bit value is widened by its kind, except for a count of set bits, which must not count copies of the sign; the
// insert of bitfieldInsert goes with its base. GLSL has none of these functions for 64 bits.
Compiler::Flags Compiler::widen_bit_arguments(BuiltinCall &call, const char *family) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	bool field = name.begins("bitfield");
	if(!field && name != "bitCount" && name != "findLSB" && name != "findMSB") return 0;
	Flags flags = call.flags;
	if(!(flags & (FlagSigned | FlagUnsigned)) || !(flags & (Flag16 | Flag64))) return 0;
	if(flags & Flag64) Parser::error("unknown %s function %s of %s\n", family, name.get(), c.get_target_type_name(call.arguments[0]).get());
	Flags kind = (name == "bitCount") ? (Flags)FlagUnsigned : (flags & FlagKindMask);
	uint32_t count = (name == "bitfieldInsert") ? 2 : 1;
	for(uint32_t i = 0; i < count && i < call.count(); i++) {
		Flags argument = c.get_target_flags(call.arguments[i]);
		if((argument & (FlagSigned | FlagUnsigned)) == 0 || !(argument & Flag16)) continue;
		Flags shape = argument & ~(FlagKindMask | FlagWidthMask);
		if((argument & FlagKindMask) != kind && i == 0) call.arguments[i] = c.add_cast_opcodes(call.function, shape | kind | Flag16, call.arguments[i]);
		call.arguments[i] = c.add_cast_opcodes(call.function, shape | ((i == 0) ? kind : (argument & FlagKindMask)) | Flag32, call.arguments[i]);
	}
	call.type = c.get_target_type(call.arguments[0]);
	call.flags = c.get_target_flags(call.arguments[0]);
	// the fields keep their type; the counts and bit numbers are ints of the argument's width
	return field ? flags : ((flags & ~(FlagKindMask | FlagWidthMask)) | FlagSigned | Flag16);
}

// The reversed 32 bits hold the 16 reversed ones at the top.
uint32_t Compiler::narrow_bit_result(BuiltinCall &call, Flags narrow, uint32_t result) {
	if(narrow == 0) return result;
	Compiler &c = call.compiler;
	if(call.name == "bitfieldReverse") {
		uint32_t type = c.get_target_type(result);
		result = c.add_binary_opcode(call.function, SpvOpShiftRightLogical, type, result, c.add_constant(c.get_target_type_name(result), (uint64_t)16));
	}
	return c.add_cast_opcodes(call.function, narrow, result);
}

bool Compiler::is_comparison(uint32_t opcode) {
	return (opcode >= SpvOpIEqual && opcode <= SpvOpFUnordGreaterThanEqual);
}

// other_call -> builtin_name '(' [ expression { ',' expression } ] ')'
bool Compiler::parse_other(BuiltinCall &call, uint32_t &result) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	uint32_t count = call.count();
	uint32_t opcode = 0;
	uint32_t type = 0;
	Flags narrow = 0;
	if(name.begins("sampler") && count == 2) {
		opcode = SpvOpSampledImage;
		type = get_builtin_type(call, BuiltinResult::Named);
	} else {
		const Other *other = nullptr;
		for(const Other &o : others) {
			if(name == o.name && count == o.count) other = &o;
		}
		if(other == nullptr) return false;
		// derivatives come from the neighbours of a fragment's quad (or of a compute shader's)
		bool derivative = (name.begins("dFd") || name.begins("fwidth"));
		if(derivative && c.execution_model != SpvExecutionModelFragment && c.execution_model != SpvExecutionModelGLCompute) Parser::error("%s is valid only in a fragment shader\n", name.get());
		// the bit casts take 32-bit values: a 16-bit one is converted first, as GLSL converts it, and a uint's bits
		// are an int's; GLSL has none of 64 bits
		if(name.contains("BitsTo")) {
			if(call.flags & Flag64) Parser::error("unknown internal function %s of %s\n", name.get(), c.get_target_type_name(call.arguments[0]).get());
			Compiler::Flags kind = (name == "uintBitsToFloat" && (call.flags & FlagSigned)) ? (Compiler::Flags)FlagUnsigned : (call.flags & FlagKindMask);
			if((call.flags & Flag16) || kind != (call.flags & FlagKindMask)) {
				call.arguments[0] = c.add_cast_opcodes(call.function, (call.flags & ~(FlagKindMask | FlagWidthMask)) | kind | Flag32, call.arguments[0]);
				call.type = c.get_target_type(call.arguments[0]);
				call.flags = c.get_target_flags(call.arguments[0]);
			}
		}
		narrow = widen_bit_arguments(call, "internal");
		// integer arguments of a function of floats are converted as GLSL does, each by its own kind: beside a float
		// (comparisons), or always when there is no integer form (mod, dot, outerProduct, isnan, ...)
		bool pair = (count == 2 && is_comparison(other->float_opcode));
		bool floats_only = (other->float_opcode != 0 && other->signed_opcode == 0 && other->unsigned_opcode == 0);
		if(pair || floats_only) promote_builtin_arguments(call, 0, count, floats_only);
		// the insert of bitfieldInsert has no form with a scalar beside a vector base
		if(name == "bitfieldInsert" && ((c.get_target_flags(call.arguments[1]) ^ call.flags) & FlagScalar)) mismatched_function(call, "internal", call.arguments[1]);
		// a signed vector compared with an unsigned one is converted to unsigned, as GLSL does
		if(count == 2 && is_comparison(other->unsigned_opcode) && (call.flags & FlagSigned)) {
			Compiler::Flags flags = c.get_target_flags(call.arguments[1]);
			if((flags & FlagUnsigned) && (flags & FlagWidthMask) == (call.flags & FlagWidthMask)) {
				call.arguments[0] = c.add_cast_opcodes(call.function, (call.flags & ~FlagSigned) | FlagUnsigned, call.arguments[0]);
				call.type = c.get_target_type(call.arguments[0]);
				call.flags = c.get_target_flags(call.arguments[0]);
			}
		}
		// the inserted bits take the base's type as GLSL converts them; an unsigned insert makes a signed base unsigned
		if(name == "bitfieldInsert") {
			Compiler::Flags insert = c.get_target_flags(call.arguments[1]);
			if((call.flags & FlagSigned) && (insert & FlagUnsigned) && (insert & FlagWidthMask) == (call.flags & FlagWidthMask)) {
				call.arguments[0] = c.add_cast_opcodes(call.function, (call.flags & ~FlagSigned) | FlagUnsigned, call.arguments[0]);
				call.type = c.get_target_type(call.arguments[0]);
				call.flags = c.get_target_flags(call.arguments[0]);
			}
			call.arguments[1] = match_builtin_argument(call, call.arguments[1], call.type);
		}
		opcode = get_builtin_opcode(call.flags, other->float_opcode, other->signed_opcode, other->unsigned_opcode, other->bool_opcode);
		// the component-wise comparisons have no form for bools
		if(opcode == 0 && is_comparison(other->float_opcode) && (call.flags & FlagBool)) Parser::error("%s of bool vectors is not supported\n", name.get());
		if(opcode == 0) unknown_function(call);
		if(other->capability != 0) c.capabilities.append(other->capability);
		type = get_builtin_type(call, (other->result == BuiltinResult::U64) ? BuiltinResult::U32v4 : other->result);
	}
	if(type == 0) unknown_function(call);
	// a scalar compared with a vector, or the divisor of mod, is widened to the first argument
	if(count == 2 && (is_comparison(opcode) || name == "mod")) call.arguments[1] = match_builtin_argument(call, call.arguments[1], call.type);
	// operands of another shape than the first have no GLSL form: dot(vec2, vec3), lessThan(vec2, vec3), mod(1.0, v)
	bool paired = (count == 2 && (is_comparison(opcode) || name == "mod" || name == "dot")) || name == "bitfieldInsert";
	if(paired && c.get_target_type(call.arguments[1]) != call.type) mismatched_function(call, "internal", call.arguments[1]);
	// nor have any and all of a scalar, dot, isnan and isinf of matrices, or bit field offsets and counts of vectors
	bool matrix = (get_columns(call.flags) != 0);
	bool shapeless = ((name == "any" || name == "all") && (get_vector_size(call.flags) == 0 || matrix)) || ((name == "dot" || name == "isnan" || name == "isinf") && matrix);
	if(shapeless) Parser::error("unknown internal function %s of %s\n", name.get(), c.get_target_type_name(call.arguments[0]).get());
	if((name == "bitfieldExtract" || name == "bitfieldInsert") && count >= 3) {
		for(uint32_t i = count - 2; i < count; i++) {
			if(!(c.get_target_flags(call.arguments[i]) & FlagScalar)) mismatched_function(call, "internal", call.arguments[i]);
			// they are ints, which GLSL makes of no uint, float or 64-bit value
			Compiler::Flags flags = c.get_target_flags(call.arguments[i]);
			if((flags & FlagKindMask) != FlagSigned || (flags & Flag64)) {
				Parser::error("invalid %s %s for %s\n", (i == count - 2) ? "offset" : "count", c.get_target_type_name(call.arguments[i]).get(), name.get());
			}
		}
	}

	// the dot product of two scalars is their product: OpDot takes vectors only
	if(opcode == SpvOpDot && is_scalar(call.flags)) opcode = SpvOpFMul;

	if(count == 1) result = c.add_unary_opcode(call.function, opcode, type, call.arguments[0]);
	else if(count == 2) result = c.add_binary_opcode(call.function, opcode, type, call.arguments[0], call.arguments[1]);
	else result = emit_builtin(call, opcode, type, {}, &call.arguments);
	result = narrow_bit_result(call, narrow, result);

	// the ballot instruction gives four words; the 64-bit mask is the first two
	if(opcode == SpvOpSubgroupBallotKHR) {
		ArrayStack<uint32_t, 2> indices;
		indices.append({ 0, 1 });
		uint32_t low = c.add_extract_opcode(call.function, c.add_type("u32v2"), result, indices);
		result = c.add_unary_opcode(call.function, SpvOpBitcast, c.add_type("u64"), low);
	}
	return true;
}

// misc_call -> geometry_call | barrier_call | atomic_call | subgroup_call | ray_tracing_call | ray_query_call | other_call
bool Compiler::parse_misc_builtin(BuiltinCall &call, uint32_t &result) {
	result = ~0u;
	if(parse_geometry(call)) return true;
	if(parse_control_barrier(call)) return true;
	if(parse_memory_barrier(call)) return true;
	if(parse_atomic(call, result)) return true;
	if(parse_subgroup(call, result)) return true;
	if(parse_ray_tracing(call, result)) return true;
	if(parse_ray_query(call, result)) return true;
	return parse_other(call, result);
}

}
