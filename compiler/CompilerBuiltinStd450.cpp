// GLSL.std.450 built-ins: one extended instruction per call, folded when its arguments are constants.
#include "compiler/CompilerBuiltins.h"

#include "compiler/Parser.h"

namespace Velk {

namespace {

struct Std450 {
	const char *name;
	uint32_t count;
	uint32_t float_op, signed_op, unsigned_op;
	BuiltinResult result;
};

const Std450 std450_forms[] = {
	#define VELK_STD450(NAME, COUNT, FLOAT, SIGNED, UNSIGNED, RESULT) { NAME, COUNT, FLOAT, SIGNED, UNSIGNED, BuiltinResult::RESULT },
	VELK_BUILTIN_STD450(VELK_STD450)
	#undef VELK_STD450
};

enum : uint32_t {
	Std450Radians = 11,
	Std450Log2 = 30,
	Std450FMix = 46,
	Std450Step = 48,
	Std450SmoothStep = 49,
	Std450Ldexp = 53,
	Std450Determinant = 33,
	Std450MatrixInverse = 34,
	Std450PackSnorm4x8 = 54,
	Std450PackDouble2x32 = 59,
	Std450Refract = 72,
};

}

// The functions whose later arguments take the first one's type.
bool Compiler::is_matched(const String &name) {
	static const char *const names[] = {
		"atan", "pow", "min", "max", "step", "clamp", "mix", "smoothstep", "fma", "distance", "cross", "faceforward", "reflect", "refract",
	};
	for(const char *n : names) {
		if(name == n) return true;
	}
	return false;
}

// std450_call_arguments -> [ expression { ',' expression } ]
uint32_t Compiler::parse_external_function(const char *arguments, const String &name, Function &function, Scope *scope) {
	BuiltinCall call(*this, name, function, scope);
	Array<String> pieces;
	split_builtin_arguments(arguments, pieces);
	bool interpolant = name.begins("interpolateAt");
	if(interpolant && execution_model != SpvExecutionModelFragment) Parser::error("%s is valid only in a fragment shader\n", name.get());
	for(uint32_t i = 0; i < pieces.size(); i++) {
		// outputs and interpolants are pointers to variables; an output is only written
		BuiltinArgument kind = get_builtin_argument(name, i, pieces.size());
		if(kind != BuiltinValue) {
			call.arguments.append(parse_builtin_reference(call, pieces[i], kind == BuiltinWrite));
		} else {
			const char *s = pieces[i].get();
			call.arguments.append(parse_expression(s, String::null, function, scope));
			s += Parser::skipSpaces(s);
			if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
		}
	}
	return compile_external_call(call);
}

uint32_t Compiler::compile_external_call(BuiltinCall &call) {
	const String &name = call.name;
	Function &function = call.function;
	bool interpolant = name.begins("interpolateAt");
	if(interpolant && execution_model != SpvExecutionModelFragment) Parser::error("%s is valid only in a fragment shader\n", name.get());
	uint32_t count = call.count();
	if(count != 0) {
		call.type = get_target_type(call.arguments[0]);
		call.flags = get_target_flags(call.arguments[0]);
	}
	const Std450 *form = nullptr;
	for(const Std450 &f : std450_forms) {
		if(name == f.name && count == f.count) form = &f;
	}
	// mix with a bool selector picks components of any kind
	bool select = (form != nullptr && form->float_op == Std450FMix && (get_target_flags(call.arguments[2]) & FlagBool));
	// a signed first argument beside unsigned ones is converted to unsigned, as GLSL does: min(int, uint) is the unsigned
	// min; where GLSL takes floats (no integer form, or a float beside), each integer becomes a float by its own kind
	bool integer_overload = (form != nullptr && (form->signed_op != 0 || select));
	bool any_float = false;
	for(uint32_t i = 0; i < count; i++) any_float |= ((get_target_flags(call.arguments[i]) & FlagFloat) != 0);
	if(is_matched(name) && integer_overload && !any_float && (call.flags & FlagSigned)) {
		for(uint32_t i = 1; i < count; i++) {
			Flags flags = get_target_flags(call.arguments[i]);
			if(!(flags & FlagUnsigned) || (flags & FlagWidthMask) != (call.flags & FlagWidthMask)) continue;
			call.arguments[0] = add_cast_opcodes(function, (call.flags & ~FlagSigned) | FlagUnsigned, call.arguments[0]);
			call.type = get_target_type(call.arguments[0]);
			call.flags = get_target_flags(call.arguments[0]);
			break;
		}
	}

	// abs and sign have no unsigned form: a 16-bit uint is promoted to an int, a wider one becomes a float below
	if(form != nullptr && form->signed_op != 0 && form->unsigned_op == 0 && (call.flags & FlagUnsigned) && (call.flags & Flag16)) {
		call.arguments[0] = add_cast_opcodes(function, (call.flags & ~(FlagUnsigned | FlagWidthMask)) | FlagSigned | Flag32, call.arguments[0]);
		call.type = get_target_type(call.arguments[0]);
		call.flags = get_target_flags(call.arguments[0]);
	}

	Flags narrow = widen_bit_arguments(call, "external");

	if(select) promote_builtin_arguments(call, 0, 2, false);
	else if(form != nullptr && form->float_op != 0 && !interpolant) {
		// integers beside a float, or given to a function of floats only, are converted to float; the exponent of ldexp
		// and the outputs stay
		uint32_t end = is_matched(name) ? count : 1;
		bool integer_form = get_builtin_opcode(call.flags, form->float_op, form->signed_op, form->unsigned_op, 0) != 0;
		promote_builtin_arguments(call, 0, end, !integer_form);
	}
	uint32_t instruction = (form != nullptr) ? get_builtin_opcode(call.flags, form->float_op, form->signed_op, form->unsigned_op, 0) : 0;
	if(select) instruction = Std450FMix;
	if(instruction == 0) Parser::error("unknown external function %s with %u arguments\n", name.get(), count);
	// the angle, trigonometric, exponential and power instructions take no doubles
	if(instruction >= Std450Radians && instruction <= Std450Log2) {
		for(uint32_t i = 0; i < count; i++) {
			Flags flags = get_target_flags(call.arguments[i]);
			if((flags & FlagFloat) && (flags & Flag64)) Parser::error("unknown external function %s of %s\n", name.get(), get_target_type_name(call.arguments[i]).get());
		}
	}

	// the packing functions take vectors of one shape, determinant and inverse a square matrix
	static const char *const packed[] = { "f32v4", "f32v4", "f32v2", "f32v2", "f32v2", "u32v2" };
	bool pack = (instruction >= Std450PackSnorm4x8 && instruction <= Std450PackDouble2x32);
	if(pack && get_target_type_name(call.arguments[0]) != packed[instruction - Std450PackSnorm4x8]) {
		Parser::error("unknown external function %s of %s\n", name.get(), get_target_type_name(call.arguments[0]).get());
	}
	bool square = (get_columns(call.flags) != 0 && get_columns(call.flags) == get_vector_size(call.flags));
	if((instruction == Std450Determinant || instruction == Std450MatrixInverse) && !square) {
		Parser::error("unknown external function %s of %s\n", name.get(), get_target_type_name(call.arguments[0]).get());
	}

	// a scalar first edge of smoothstep takes a scalar second edge: smoothstep(float, vec2, vec2) has no form
	if(instruction == Std450SmoothStep && (call.flags & FlagScalar) && !(get_target_flags(call.arguments[1]) & FlagScalar)) {
		mismatched_function(call, "external", call.arguments[1]);
	}

	// step and smoothstep take scalar edges next to a vector: the last argument gives the shape
	if((instruction == Std450Step || instruction == Std450SmoothStep) && (get_target_flags(call.arguments[count - 1]) & FlagVectorMask) && !(call.flags & FlagVectorMask)) {
		call.type = get_target_type(call.arguments[count - 1]);
		call.flags = get_target_flags(call.arguments[count - 1]);
		for(uint32_t i = 0; i + 1 < count; i++) call.arguments[i] = match_builtin_argument(call, call.arguments[i], call.type);
	}
	uint32_t type = get_builtin_type(call, form->result);

	if(is_matched(name)) {
		for(uint32_t i = 1; i < count; i++) {
			// the ratio of refract stays a scalar
			if(instruction == Std450Refract && i == 2) call.arguments[i] = match_builtin_argument(call, call.arguments[i], add_type((call.flags & (FlagKindMask | FlagWidthMask)) | FlagScalar));
			else if(!select || i == 1) call.arguments[i] = match_builtin_argument(call, call.arguments[i], call.type);
		}
		// what still differs from the first argument has no GLSL form: min(vec2, vec3), max(1.0, v), distance(v2, v3)
		for(uint32_t i = 1; i < count; i++) {
			if(select && i == 2) continue;
			bool ratio = (instruction == Std450Refract && i == 2);
			uint32_t expected = ratio ? add_type((call.flags & (FlagKindMask | FlagWidthMask)) | FlagScalar) : call.type;
			if(get_target_type(call.arguments[i]) != expected) mismatched_function(call, "external", call.arguments[i]);
		}
	}
	// the exponents of ldexp go with the components of its first argument
	if(instruction == Std450Ldexp && get_target_components(call.arguments[1]) != get_target_components(call.arguments[0])) mismatched_function(call, "external", call.arguments[1]);
	if(select) {
		// a true component takes the second argument's component
		uint32_t selector = call.arguments[2];
		uint32_t components = get_type_components(call.flags);
		// one bool selects whole float vectors, as one weight mixes them; integer and bool vectors take a selector of their shape
		uint32_t given = get_target_components(selector);
		if(given != components && (given != 1 || !(call.flags & FlagFloat))) {
			Parser::error("invalid selector %s for mix of %s\n", get_target_type_name(selector).get(), get_target_type_name(call.arguments[0]).get());
		}
		if(given != components) {
			Flags bools = (call.flags & (FlagScalar | FlagVectorMask)) | FlagBool | Flag32;
			selector = add_expand_opcode(function, add_type(bools), selector);
		}
		return emit_builtin(call, SpvOpSelect, type, { selector, call.arguments[1], call.arguments[0] });
	}
	if(interpolant) capabilities.append(SpvCapabilityInterpolationFunction);

	const Constant *first = (count != 0) ? get_constant(call.arguments[0]) : nullptr;
	if(count == 1 && first != nullptr) {
		Constant value = first->unary(SpvOpExtInst, instruction);
		if(value.size != 0) return add_constant(get_target_type_name(type), value);
	} else if(count == 2 && first != nullptr && get_constant(call.arguments[1]) != nullptr) {
		Constant value = first->binary(SpvOpExtInst, *get_constant(call.arguments[1]), instruction);
		if(value.size != 0) return add_constant(get_target_type_name(type), value);
	}
	if(std450_id == ~0u) std450_id = num_ids++;
	return narrow_bit_result(call, narrow, emit_builtin(call, SpvOpExtInst, type, { std450_id, instruction }, &call.arguments));
}

}
