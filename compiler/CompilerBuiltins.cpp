// Core built-in function calls: argument reading, reference arguments, the order of the families, shared helpers.
#include "compiler/CompilerBuiltins.h"

#include "compiler/Parser.h"

namespace Velk {

void Compiler::split_builtin_arguments(const char *arguments, Array<String> &pieces) {
	const char *s = arguments;
	s += Parser::skipSpaces(s);
	if(*s == 0) return;
	while(true) {
		StringStack<256> piece;
		s += Parser::readRegion(s, piece, 0, ',');
		pieces.append(String(piece));
		if(*s != ',') break;
		s++;
	}
}

// argument -> expression
uint32_t Compiler::parse_argument(BuiltinCall &call, const String &piece) {
	const char *s = piece.get();
	uint32_t id = call.compiler.parse_expression(s, String::null, call.function, call.scope);
	s += Parser::skipSpaces(s);
	if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	return id;
}

// reference_argument -> lvalue
uint32_t Compiler::parse_builtin_reference(BuiltinCall &call, const String &piece, bool write) {
	const char *s = piece.get();
	s += Parser::skipSpaces(s);
	// a number is read as a name too, so that it is reported as an unknown variable
	StringStack<64> name;
	while((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_') name.append(*s++);
	s += Parser::skipSpaces(s);
	uint32_t pointer = call.compiler.parse_variable(s, String(name), call.function, call.scope, write);
	s += Parser::skipSpaces(s);
	if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	return pointer;
}

// The global variable of a storage class whose location is the number in the text.
uint32_t Compiler::find_location(BuiltinCall &call, const String &piece, uint32_t storage) {
	const char *s = piece.get();
	s += Parser::skipSpaces(s);
	uint32_t location = ~0u;
	if(*s >= '0' && *s <= '9') {
		uint32_t length = 0;
		location = String::tou32(s, 10, &length);
		s += length;
		if(*s == 'u' || *s == 'U') s++;
		s += Parser::skipSpaces(s);
	}
	if(*s == 0 && location != ~0u) {
		for(const Compiler::Variable &variable : call.compiler.variables) {
			if(variable.storage != storage || variable.function != ~0u) continue;
			auto it = variable.decorations.find(SpvDecorationLocation);
			if(it && it->value == location) return variable.id;
		}
	}
	Parser::error("unknown reference for %s\n", call.name.get());
}

uint32_t Compiler::get_builtin_opcode(Compiler::Flags flags, uint32_t float_op, uint32_t signed_op, uint32_t unsigned_op, uint32_t bool_op) {
	if(flags & Compiler::FlagFloat) return float_op;
	if(flags & Compiler::FlagSigned) return signed_op;
	if(flags & Compiler::FlagUnsigned) return unsigned_op;
	if(flags & Compiler::FlagBool) return bool_op;
	return 0;
}

uint32_t Compiler::get_builtin_type(BuiltinCall &call, BuiltinResult result) {
	Compiler &c = call.compiler;
	Compiler::Flags flags = call.flags & (Compiler::FlagKindMask | Compiler::FlagWidthMask | Compiler::FlagScalar | Compiler::FlagVectorMask | Compiler::FlagColumnsMask);
	Compiler::Flags shape = flags & (Compiler::FlagScalar | Compiler::FlagVectorMask);
	Compiler::Flags width = flags & Compiler::FlagWidthMask;
	switch(result) {
		case BuiltinResult::Same: return call.type;
		case BuiltinResult::None: return 0;
		case BuiltinResult::Component: return c.add_type((flags & (Compiler::FlagKindMask | Compiler::FlagWidthMask)) | Compiler::FlagScalar);
		case BuiltinResult::BoolShape: return c.add_type(shape | Compiler::FlagBool | Compiler::Flag32);
		case BuiltinResult::SignedShape: return c.add_type(shape | Compiler::FlagSigned | width);
		case BuiltinResult::UnsignedShape: return c.add_type(shape | Compiler::FlagUnsigned | width);
		case BuiltinResult::FloatShape: return c.add_type(shape | Compiler::FlagFloat | width);
		case BuiltinResult::B32: return c.add_type("b32");
		case BuiltinResult::I32: return c.add_type("i32");
		case BuiltinResult::U32: return c.add_type("u32");
		case BuiltinResult::F32: return c.add_type("f32");
		case BuiltinResult::F32v2: return c.add_type("f32v2");
		case BuiltinResult::F32v3: return c.add_type("f32v3");
		case BuiltinResult::F32v4: return c.add_type("f32v4");
		case BuiltinResult::U32v2: return c.add_type("u32v2");
		case BuiltinResult::U32v4: return c.add_type("u32v4");
		case BuiltinResult::U64: return c.add_type("u64");
		case BuiltinResult::F64: return c.add_type("f64");
		case BuiltinResult::F32v3m4: return c.add_type("f32v3m4");
		case BuiltinResult::Outer: {
			uint32_t columns = (call.count() > 1) ? c.get_target_components(call.arguments[1]) : 1;
			if(columns < 2 || columns > 4 || !(flags & Compiler::FlagVectorMask)) return 0;
			return c.add_type((flags & ~Compiler::FlagColumnsMask) | ((columns - 1) << 11));
		}
		case BuiltinResult::Transpose: {
			Compiler::Flags rows = (flags & Compiler::FlagVectorMask) >> 9, columns = (flags & Compiler::FlagColumnsMask) >> 11;
			if(rows == 0 || columns == 0) return 0;
			return c.add_type((flags & ~(Compiler::FlagVectorMask | Compiler::FlagColumnsMask)) | (columns << 9) | (rows << 11));
		}
		case BuiltinResult::Named: {
			auto it = c.type_names.find(call.name);
			return it ? c.add_type(it->value) : 0;
		}
		case BuiltinResult::Acceleration: return c.add_type("accelerationStructure");
	}
	return 0;
}

uint32_t Compiler::emit_builtin(BuiltinCall &call, uint32_t opcode, uint32_t type, std::initializer_list<uint32_t> operands, const Array<uint32_t> *extra) {
	Compiler &c = call.compiler;
	ArrayStack<uint32_t, 32> words;
	uint32_t id = ~0u;
	if(type != 0) {
		id = c.num_ids++;
		words.append({ type, id });
	}
	words.append(operands);
	if(extra != nullptr) words.append(*extra);
	c.add_opcode(call.function, opcode, {}, &words);
	if(type != 0) c.add_target(id, type, c.get_target_flags(type), ~0u);
	return id;
}

uint32_t Compiler::match_builtin_argument(BuiltinCall &call, uint32_t argument, uint32_t type) {
	Compiler &c = call.compiler;
	if(c.get_target_type(argument) == type) return argument;
	Compiler::Flags flags = c.get_target_flags(type);
	Compiler::Flags kind = Compiler::FlagKindMask | Compiler::FlagWidthMask;
	// a literal takes the kind of the value it stands next to, as GLSL converts it implicitly
	// and so does a signed value next to unsigned ones of its width
	Compiler::Flags given = c.get_target_flags(argument);
	bool to_unsigned = (given & Compiler::FlagSigned) && (flags & Compiler::FlagUnsigned) && (given & Compiler::FlagWidthMask) == (flags & Compiler::FlagWidthMask);
	if((c.get_constant(argument) != nullptr || to_unsigned) && (given & kind) != (flags & kind) && !((given | flags) & Compiler::FlagBool)) {
		argument = c.add_cast_opcodes(call.function, flags, argument);
	}
	Compiler::Flags value = c.get_target_flags(argument);
	if((value & Compiler::FlagScalar) && (flags & Compiler::FlagVectorMask) && !(flags & Compiler::FlagColumnsMask)) {
		if((value & kind) == (flags & kind)) argument = c.add_expand_opcode(call.function, type, argument);
	}
	return argument;
}

// GLSL converts integer arguments of a function that takes floats: beside a float argument, or when the function has
// no integer form (force); and a float beside a wider one takes that width: a half beside a float or an integer
// becomes a float, a float beside a double a double. The arguments first to end are looked at; true when any was
// converted, the first one's type then read again.
bool Compiler::promote_builtin_arguments(BuiltinCall &call, uint32_t first, uint32_t end, bool force) {
	Compiler &c = call.compiler;
	Compiler::Flags integers = Compiler::FlagSigned | Compiler::FlagUnsigned;
	bool any_float = false, any_integer = false, wide = false;
	Compiler::Flags float_widths = 0;
	for(uint32_t i = first; i < end && i < call.count(); i++) {
		Compiler::Flags flags = c.get_target_flags(call.arguments[i]);
		if(flags & (Compiler::FlagArray | Compiler::FlagStructure | Compiler::FlagPointer)) return false;
		if(flags & Compiler::FlagFloat) any_float = true;
		if(flags & integers) any_integer = true;
		// a double, or a 64-bit integer, makes every converted argument a double
		if((flags & (Compiler::FlagFloat | integers)) && (flags & Compiler::Flag64)) wide = true;
		if(flags & Compiler::FlagFloat) float_widths |= (flags & Compiler::FlagWidthMask);
	}
	bool integer = any_integer && (any_float || force);
	Compiler::Flags width = wide ? (Compiler::Flags)Compiler::Flag64 : (Compiler::Flags)Compiler::Flag32;
	// SPIR-V takes no mixed widths: floats narrower than the widest float, or than the integers' float, are widened
	bool narrow = (float_widths & (float_widths - 1)) != 0 || (integer && (float_widths & Compiler::Flag16));
	if(!integer && !narrow) return false;
	Compiler::Flags target = Compiler::FlagFloat | width;
	for(uint32_t i = first; i < end && i < call.count(); i++) {
		Compiler::Flags flags = c.get_target_flags(call.arguments[i]);
		bool convert = (integer && (flags & integers)) || (narrow && (flags & Compiler::FlagFloat) && !(flags & width));
		if(convert) call.arguments[i] = c.add_cast_opcodes(call.function, target, call.arguments[i]);
	}
	call.type = c.get_target_type(call.arguments[0]);
	call.flags = c.get_target_flags(call.arguments[0]);
	return true;
}

// uaddCarry, usubBorrow, umulExtended and imulExtended: one instruction gives a structure of two values; the carry,
// the borrow or the high and low halves go to the variables named by the last arguments.
// extended_call -> ( 'uaddCarry' | 'usubBorrow' | 'umulExtended' | 'imulExtended' ) '(' expression ',' expression ',' lvalue [ ',' lvalue ] ')'
uint32_t Compiler::parse_extended(BuiltinCall &call) {
	Compiler &c = call.compiler;
	const String &name = call.name;
	bool product = (name == "umulExtended" || name == "imulExtended");
	if(call.count() != (product ? 4u : 3u)) Parser::error("unknown internal function %s with %u arguments\n", name.get(), call.count());
	Compiler::Flags kind = (name == "imulExtended") ? Compiler::FlagSigned : Compiler::FlagUnsigned;
	Compiler::Flags flags = call.flags & (Compiler::FlagKindMask | Compiler::FlagWidthMask | Compiler::FlagScalar | Compiler::FlagVectorMask | Compiler::FlagColumnsMask | Compiler::FlagArray);
	if((flags & Compiler::FlagKindMask) != kind || !(flags & Compiler::Flag32) || (flags & (Compiler::FlagColumnsMask | Compiler::FlagArray))) {
		Parser::error("unknown arguments for %s\n", name.get());
	}
	uint32_t type = call.type;
	uint32_t right = match_builtin_argument(call, call.arguments[1], type);
	if(c.get_target_type(right) != type) Parser::error("unknown arguments for %s\n", name.get());
	for(uint32_t i = 2; i < call.count(); i++) {
		if(c.get_target_type(call.arguments[i]) != type) Parser::error("unknown arguments for %s\n", name.get());
	}
	uint32_t structure = c.num_ids++;
	c.add_opcode(SpvOpTypeStruct, { structure, type, type });
	c.add_target(structure, structure, Compiler::FlagStructure | Compiler::FlagComposite, ~0u);
	uint32_t opcode = (name == "uaddCarry") ? SpvOpIAddCarry : (name == "usubBorrow") ? SpvOpISubBorrow : (name == "umulExtended") ? SpvOpUMulExtended : SpvOpSMulExtended;
	uint32_t result = emit_builtin(call, opcode, structure, { call.arguments[0], right });
	uint32_t low = emit_builtin(call, SpvOpCompositeExtract, type, { result, 0 });
	uint32_t high = emit_builtin(call, SpvOpCompositeExtract, type, { result, 1 });
	if(!product) {
		c.add_opcode(call.function, SpvOpStore, { call.arguments[2], high });
		return low;
	}
	// msb then lsb
	c.add_opcode(call.function, SpvOpStore, { call.arguments[2], high });
	c.add_opcode(call.function, SpvOpStore, { call.arguments[3], low });
	return ~0u;
}

// builtin_call_arguments -> [ argument { ',' argument } ]
uint32_t Compiler::parse_internal_function(const char *arguments, const String &name, Function &function, Scope *scope) {
	BuiltinCall call(*this, name, function, scope);
	Array<String> pieces;
	split_builtin_arguments(arguments, pieces);
	for(uint32_t i = 0; i < pieces.size(); i++) {
		uint32_t id = 0;
		uint32_t storage = ~0u;
		BuiltinArgument kind = get_builtin_argument(name, i, pieces.size(), &storage);
		if(kind == BuiltinLocation) id = find_location(call, pieces[i], storage);
		// the texel of a sparse call, the carry, the borrow and the halves of a product are only written
		else if(kind != BuiltinValue) id = parse_builtin_reference(call, pieces[i], kind == BuiltinWrite);
		else id = parse_argument(call, pieces[i]);
		call.arguments.append(id);
	}
	return compile_internal_call(call);
}

uint32_t Compiler::compile_internal_call(BuiltinCall &call) {
	const String &name = call.name;
	if(call.count() != 0) {
		call.type = get_target_type(call.arguments[0]);
		call.flags = get_target_flags(call.arguments[0]);
	}
	bool extended = (name == "uaddCarry" || name == "usubBorrow" || name == "umulExtended" || name == "imulExtended");
	if(extended) return parse_extended(call);
	uint32_t result = ~0u;
	if(parse_texture_builtin(call, result)) return result;
	if(parse_misc_builtin(call, result)) return result;
	Parser::error("unknown internal function %s with %u arguments\n", name.get(), call.count());
}

}
