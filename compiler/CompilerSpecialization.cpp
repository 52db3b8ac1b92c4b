// Specialization constants: constant_id declarations, constants computed from them, and the work group size by id.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

bool Compiler::uses_specialization(const char *text, const Scope *scope) {
	const char *s = text;
	while(*s) {
		// A number is skipped whole, so letters inside it, such as an exponent or a suffix, are
		// never read as names.
		if(Parser::isNumber(s)) {
			s += Parser::skipNumber(s);
		} else if((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_') {
			StringStack<64> name;
			s += Parser::readName(s, name);
			// get_variable also marks every name it finds as used.
			uint32_t index = get_variable(String(name), scope);
			if(index != ~0u && variables[index].specialization) return true;
		} else {
			s++;
		}
	}
	return false;
}

void Compiler::add_specialization(uint32_t index, const String &value) {
	Variable &variable = variables[index];
	if(!variable.decorations.find(SpvDecorationConstant)) Parser::error("specialization constant %s must be const\n", variable.name.get());
	static const char *const types[] = { "b32", "i32", "u32", "f32", "f64", "i64", "u64" };
	bool scalar = false;
	for(const char *type : types) scalar |= (variable.type == type);
	if(variable.length != ~0u) Parser::error("specialization constant %s can't be an array\n", variable.name.get());
	if(!scalar) Parser::error("specialization constant %s can't be of %s type\n", variable.name.get(), variable.type.get());
	// the default value as an ordinary constant gives the words
	uint32_t constant = add_constant(variable.type, get_typed_value(variable.type, value));
	uint32_t type = get_target_type(constant);
	Flags flags = get_target_flags(constant);
	ArrayStack<uint32_t, 4> operands;
	uint32_t opcode = SpvOpSpecConstant;
	for(uint32_t i = 0; i < words.size();) {
		// the constant's own instruction holds the value words
		uint32_t count = words[i] >> 16, op = words[i] & 0xffff;
		// A zero count would stop the scan from ever moving forward, so it ends the search.
		if(count == 0) break;
		// The result id is word 2 of the instruction, and the value words start at word 3.
		// OpConstantTrue and OpConstantFalse have no value words; they only change the opcode.
		if((op == SpvOpConstant || op == SpvOpConstantTrue || op == SpvOpConstantFalse) && words[i + 2] == constant) {
			if(op == SpvOpConstantTrue) opcode = SpvOpSpecConstantTrue;
			else if(op == SpvOpConstantFalse) opcode = SpvOpSpecConstantFalse;
			for(uint32_t j = 3; j < count; j++) operands.append(words[i + j]);
			break;
		}
		i += count;
	}
	specialization_defaults.append(index, get_typed_value(variable.type, value));
	Variable &target = variables[index];
	// The variable loses its Constant decoration and its storage. It becomes an OpSpecConstant
	// under its own id, so every use of it reads the specialized value.
	target.decorations.remove(SpvDecorationConstant);
	target.storage = ~0u;
	target.specialization = true;
	add_opcode(opcode, { type, target.id }, &operands);
	add_target(target.id, type, flags, ~0u);
}

// A constant that depends on specialization constants: the initializer compiled into a scratch function, whose
// instructions become OpSpecConstantOp and OpSpecConstantComposite; those that can't are refused.
uint32_t Compiler::add_specialization_value(const char *text, const String &type, const String &name) {
	// A scratch function with index ~0u collects the expression's instructions, which are copied
	// out as module-level constants and never become a function.
	Function scratch;
	scratch.index = ~0u;
	const char *s = text;
	uint32_t id = parse_expression(s, type, scratch, &scope);
	static const uint32_t allowed[] = {
		SpvOpSConvert, SpvOpUConvert, SpvOpSNegate, SpvOpNot, SpvOpIAdd, SpvOpISub, SpvOpIMul, SpvOpUDiv, SpvOpSDiv, SpvOpUMod,
		SpvOpSRem, SpvOpSMod, SpvOpShiftRightLogical, SpvOpShiftRightArithmetic, SpvOpShiftLeftLogical, SpvOpBitwiseOr,
		SpvOpBitwiseXor, SpvOpBitwiseAnd, SpvOpVectorShuffle, SpvOpCompositeExtract, SpvOpCompositeInsert, SpvOpLogicalOr,
		SpvOpLogicalAnd, SpvOpLogicalNot, SpvOpLogicalEqual, SpvOpLogicalNotEqual, SpvOpSelect, SpvOpIEqual, SpvOpINotEqual,
		SpvOpULessThan, SpvOpSLessThan, SpvOpUGreaterThan, SpvOpSGreaterThan, SpvOpULessThanEqual, SpvOpSLessThanEqual,
		SpvOpUGreaterThanEqual, SpvOpSGreaterThanEqual,
	};
	const Array<uint32_t> &body = scratch.words;
	for(uint32_t i = 0; i < body.size();) {
		uint32_t count = body[i] >> 16, opcode = body[i] & 0xffff;
		// Each instruction must have at least an opcode word, a result type and a result id, and
		// it must end inside the body.
		if(count < 3 || i + count > body.size()) Parser::error("can't compute %s from specialization constants\n", name.get());
		ArrayStack<uint32_t, 8> operands;
		for(uint32_t j = 3; j < count; j++) operands.append(body[i + j]);
		uint32_t result_type = body[i + 1], result = body[i + 2];
		// An OpCompositeConstruct maps to OpSpecConstantComposite with the same constituents.
		if(opcode == SpvOpCompositeConstruct) {
			add_opcode(SpvOpSpecConstantComposite, { result_type, result }, &operands);
		} else if(opcode == SpvOpBitcast && (get_target_flags(result_type) & (FlagSigned | FlagUnsigned))) {
			// between signed and unsigned integers of one width: adding zero of the target type
			add_opcode(SpvOpSpecConstantOp, { result_type, result, SpvOpIAdd, operands[0], add_constant(get_target_type_name(result), (uint64_t)0) });
		} else {
			// The original opcode becomes the first operand of OpSpecConstantOp: IAdd t r a b is
			// written as OpSpecConstantOp t r IAdd a b.
			bool found = false;
			for(uint32_t op : allowed) found |= (op == opcode);
			if(!found) Parser::error("can't compute %s from specialization constants at compile time\n", name.get());
			ArrayStack<uint32_t, 8> words;
			words.append(opcode);
			words.append(operands);
			add_opcode(SpvOpSpecConstantOp, { result_type, result }, &words);
		}
		i += count;
	}
	return id;
}

void Compiler::add_workgroup_size(uint32_t index) {
	ArrayStack<uint32_t, 3> components;
	uint32_t type = add_type("u32");
	for(uint32_t i = 0; i < 3; i++) {
		// An axis with no constant id is an ordinary u32 constant. Any other axis is an
		// OpSpecConstant whose default is the fixed size, and its new id is paired with the id
		// from local_size_ids.
		if(local_size_ids[i] == ~0u) {
			components.append(add_constant("u32", (uint64_t)local_size[i]));
			continue;
		}
		uint32_t id = num_ids++;
		add_opcode(SpvOpSpecConstant, { type, id, local_size[i] });
		add_target(id, type, ~0u);
		specialization_ids.append(id, local_size_ids[i]);
		components.append(id);
	}
	uint32_t vector = add_type("u32v3");
	specialization_defaults.append(index, String::format("u32v3(%uu, %uu, %uu)", local_size[0], local_size[1], local_size[2]));
	Variable &variable = variables[index];
	variable.specialization = true;
	// The composite is decorated as the WorkgroupSize built-in, so its value gives the work group
	// size.
	variable.decorations.append(SpvDecorationBuiltIn, SpvBuiltInWorkgroupSize);
	add_opcode(SpvOpSpecConstantComposite, { vector, variable.id }, &components);
	add_target(variable.id, vector, ~0u);
}

// An array length in brackets that uses specialization constants: the length by their defaults is returned, and the
// size constant, which the array type takes, goes to size. Without them it is an ordinary length and size is ~0u.
// array_size -> '[' constant_expression ']'
uint32_t Compiler::parse_specialized_length(const char *&text, const Scope *scope, const String &name, uint32_t &size) {
	size = ~0u;
	const char *s = text + Parser::skipSpaces(text);
	if(*s != '[') return parse_array_length(text, scope);
	StringStack<256> region;
	Parser::readRegion(s, region, '[', ']');
	if(region.empty() || !uses_specialization(region.get(), scope)) return parse_array_length(text, scope);
	// While the flag is set, evaluate_constant computes the length from the default values of the
	// specialization constants.
	specialization_default_mode = true;
	String value = evaluate_constant(region.get(), scope);
	specialization_default_mode = false;
	uint32_t length = value.tou32(10);
	// A length of zero, or text that doesn't read as a number, is refused.
	if(length == 0) Parser::error("%s[] has no elements by default\n", name.get());
	size = add_specialization_value(region.get(), String("u32"), name);
	s += Parser::readRegion(s, region, '[', ']');
	text = s + Parser::skipSpaces(s);
	return length;
}

uint32_t Compiler::add_specialized_array(const String &type, uint32_t size, const Scope *scope) {
	// The key joins the element type with the size constant's id, for example
	// "f32[specialized_42]", so that each pair declares one array type.
	StringStack<64> key(type);
	key += "[specialized_";
	String::fromu64(key, size);
	key += ']';
	auto it = registry.find(key);
	if(it) return it->value;
	uint32_t element = add_type(type, ~0u, scope);
	uint32_t id = num_ids++;
	add_opcode(SpvOpTypeArray, { id, element, size });
	registry.append(key, id);
	// The array's target record carries the element's flags plus the array and composite flags.
	add_target(id, element, get_target_flags(element) | FlagArray | FlagComposite, ~0u);
	return id;
}

}
