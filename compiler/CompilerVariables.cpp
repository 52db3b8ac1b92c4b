// Variables in function bodies: name lookup, access chains, assignments and type constructors.
#include "compiler/Compiler.h"

#include <cstring>

#include "compiler/Parser.h"

namespace Velk {

typedef Compiler::Flags Flags;

// Clearing a type's flags down to this mask and adding shape bits gives a type of the same kind
// and width in another shape, such as the scalar of a vector or the column of a matrix.
static const Flags KindWidthMask = Compiler::FlagKindMask | Compiler::FlagWidthMask;

// Digits are not accepted, so a name never starts with one; parse_assignment uses this to tell
// whether the right-hand side begins with a name that may start a chained assignment.
bool Compiler::is_name_start(char c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The uint of the same shape that holds a bool in memory.
Flags Compiler::get_bool_memory_flags(Flags flags) {
	// Every bit outside kind and width, such as the shape, is kept, and the kind and width become
	// a 32-bit unsigned integer; a bool vector of three components becomes a uint vector of three
	// components.
	return (flags & ~(Compiler::FlagKindMask | Compiler::FlagWidthMask)) | Compiler::FlagUnsigned | Compiler::Flag32;
}

// A bool member of a block is read as whether its uint is not 0.
uint32_t Compiler::load(Compiler &compiler, Compiler::Function &function, uint32_t pointer) {
	// The result type is the pointer's recorded target type, which parse_variable sets to the bool
	// type even when memory holds a uint.
	uint32_t type = compiler.get_target_type(pointer);
	auto memory = compiler.bool_pointers.find(pointer);
	// bool_pointers maps a pointer id to the uint type in memory; parse_variable adds the entry
	// when an access chain ends in a bool member of a block.
	if(memory) {
		uint32_t raw = compiler.num_ids++;
		compiler.add_opcode(function, SpvOpLoad, { memory->value, raw, pointer });
		compiler.add_target(raw, memory->value, ~0u);
		// The zero has the same type as the raw uint, so a vector member is compared component by
		// component and gives a bool vector.
		uint32_t zero = compiler.add_constant(compiler.get_target_type_name(raw), String("0"));
		uint32_t id = compiler.num_ids++;
		compiler.add_opcode(function, SpvOpINotEqual, { type, id, raw, zero });
		compiler.add_target(id, type, ~0u);
		return id;
	}
	// an array without a size is only indexed or measured
	uint32_t element = 0, length = 0;
	if((compiler.get_target_flags(type) & Compiler::FlagArray) && !find_array(compiler.words, type, element, length)) Parser::error("can't use an array without a size as a value\n");
	uint32_t id = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpLoad, { type, id, pointer });
	// The loaded value keeps the pointer's flags and length, so an array value still carries its
	// element count.
	compiler.add_target(id, type, compiler.get_target_flags(pointer), compiler.get_target_length(pointer));
	return id;
}

// A bool stored to a member of a block is written as the uint 1 or 0.
void Compiler::store(Compiler &compiler, Compiler::Function &function, uint32_t pointer, uint32_t value) {
	// store must be given a bool-typed value for a bool pointer, since the select takes the value
	// as its condition.
	auto memory = compiler.bool_pointers.find(pointer);
	if(memory) {
		String name = compiler.get_target_type_name(memory->value);
		uint32_t id = compiler.num_ids++;
		// The select picks 1 where the bool is true and 0 where it is false, in the memory type,
		// so the store matches the uint held in the block.
		compiler.add_opcode(function, SpvOpSelect, { memory->value, id, value, compiler.add_constant(name, String("1")), compiler.add_constant(name, String("0")) });
		compiler.add_target(id, memory->value, ~0u);
		value = id;
	}
	compiler.add_opcode(function, SpvOpStore, { pointer, value });
}

// The component list indexes the two operands as one sequence: indices below the size of the first
// pick from it and the rest from the second; parse_assignment uses this to merge written
// components into the old value.
uint32_t Compiler::shuffle(Compiler &compiler, Compiler::Function &function, uint32_t type, uint32_t first, uint32_t second, const Array<uint32_t> &components) {
	uint32_t id = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpVectorShuffle, { type, id, first, second }, &components);
	compiler.add_target(id, type, compiler.get_target_flags(type), ~0u);
	return id;
}

// The parts are placed in order into the new composite; the result is tracked with the flags of
// its type and no length.
uint32_t Compiler::construct(Compiler &compiler, Compiler::Function &function, uint32_t type, const Array<uint32_t> &parts) {
	uint32_t id = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpCompositeConstruct, { type, id }, &parts);
	compiler.add_target(id, type, compiler.get_target_flags(type), ~0u);
	return id;
}

uint32_t Compiler::get_variable(const String &name, const Scope *scope) {
	// Scopes are searched from the innermost outward, so a local name hides a name of the same
	// spelling in an enclosing scope.
	for(const Scope *s = scope; s != nullptr; s = s->parent) {
		auto it = s->names.find(name);
		if(it) {
			// The variable is marked used only when a scope finds it.
			variables[it->value].used = true;
			return it->value;
		}
	}
	// A name is taken for a builtin only when it starts with gl_ and appears in builtin_names;
	// anything else gives ~0u, which callers report as an unknown variable.
	if(name.begins("gl_") && builtin_names.find(name)) return add_builtin(name);
	return ~0u;
}

// The first write to a by-value parameter turns it into a local that the function start fills.
uint32_t Compiler::copy_parameter(Compiler &compiler, uint32_t index) {
	Compiler::Variable &parameter = compiler.variables[index];
	String name = parameter.name;
	String type = parameter.type;
	// These fields are read from the parameter before it is renamed and before the new local is
	// added.
	uint32_t length = parameter.length, storage = parameter.storage, function = parameter.function, id = parameter.id;
	Compiler::Function &owner = compiler.functions[function];
	// Removing the name and renaming the parameter to _a plus its index lets the new local take
	// the original name, so every later lookup in this function finds the local.
	owner.scope.names.remove(name);
	parameter.name = String::format("_a%u", index);
	uint32_t local = compiler.add_variable(name, type, length, storage, &owner.scope);
	Compiler::Variable &variable = compiler.variables[local];
	variable.used = true;
	variable.read_only = compiler.variables[index].read_only;
	variable.function = function;
	// The local gets the parameter's type, flags and length, so later accesses treat it as the
	// parameter.
	compiler.add_target(variable.id, compiler.get_target_type(id), compiler.get_target_flags(id), length);
	owner.variables.append(local);
	// Each argument bound to this parameter gets the local's id in copy, which marks the local to
	// be filled from the parameter.
	for(Compiler::Argument &argument : owner.arguments) {
		if(argument.variable == index) argument.copy = variable.id;
	}
	return local;
}

// Refuses stores to variables that can't be written and reads from write-only buffers.
void Compiler::check_access(const Compiler &compiler, uint32_t index, const String &name, bool write) {
	const Compiler::Variable &variable = compiler.variables[index];
	// A variable with a constant value, a specialization constant or one marked read-only is
	// refused for any write.
	if(write && (variable.read_only || variable.specialization || !variable.value.empty())) Parser::error("can't assign to constant %s\n", name.get());
	uint32_t storage = variable.storage;
	bool buffer = false;
	// A buffer is a variable of structure type, or of an array of one, whose structure carries the
	// BufferBlock decoration; only such variables are checked for NonWritable and NonReadable.
	if(compiler.get_target_flags(variable.id) & Compiler::FlagStructure) {
		// an array of blocks is read through its element type
		uint32_t type = compiler.get_target_type(variable.id);
		if(compiler.get_target_flags(type) & Compiler::FlagArray) type = compiler.get_target_type(type);
		auto structure = compiler.indices.find(type);
		// The index found is checked against the size of structures before it is used.
		if(structure && structure->value < compiler.structures.size()) buffer = (bool)compiler.structures[structure->value].decorations.find(SpvDecorationBufferBlock);
	}
	if(buffer && write && variable.decorations.find(SpvDecorationNonWritable)) Parser::error("can't write to readonly buffer\n");
	if(buffer && !write && variable.decorations.find(SpvDecorationNonReadable)) Parser::error("can't read from writeonly buffer\n");
	// Writes are refused to inputs, uniform constants, push constants and uniform blocks; a
	// uniform variable whose structure is a BufferBlock may be written unless it is NonWritable.
	if(write && (storage == SpvStorageClassInput || storage == SpvStorageClassUniformConstant || storage == SpvStorageClassPushConstant || (storage == SpvStorageClassUniform && !buffer))) {
		Parser::error("can't write to read-only variable %s\n", name.get());
	}
}

// lvalue -> name { '[' expression ']' | '.' field | '.' swizzle | '.' 'length' '(' ')' }
uint32_t Compiler::parse_variable(const char *&source, const String &name, Function &function, Scope *scope, bool write) {
	NestingGuard guard(*this);
	uint32_t index = get_variable(name, scope);
	if(index == ~0u) Parser::error("unknown variable %s\n", name.get());
	// Any access to a by-value parameter, read or write, goes through its local copy from here on.
	if(variables[index].parameter != ~0u) index = copy_parameter(*this, index);

	uint32_t base = variables[index].id;
	uint32_t type = get_target_type(base);
	Flags flags = get_target_flags(base);
	uint32_t length = variables[index].length;
	uint32_t root = index;
	ArrayStack<uint32_t, 16> chain;
	// A block member used by its bare name starts its access at the block variable, with the
	// member's position as the first index; a member at position 2 starts the chain with the u32
	// constant 2.
	uint32_t structure = variables[index].structure;
	// the access ends in a bool member of a block, which memory holds as a uint
	bool held = false;
	if(structure != ~0u) {
		held = (bool)bool_members.find(index);
		root = structures[structure].variable;
		// A structure without a variable can't be reached, so its members can't be used by name.
		if(root == ~0u) Parser::error("unknown interface block\n");
		base = variables[root].id;
		uint32_t position = structures[structure].members.findIndex(index);
		chain.append(add_constant("u32", (uint64_t)position));
	}
	uint32_t storage = variables[root].storage;
	// Access is checked on the root, so a member used by its bare name obeys the rules of its
	// block.
	check_access(*this, root, name, write);
	// the length names the outer dimension only, up to the first index
	bool length_known = true;
	// index expressions read variables of their own, so the member access is kept here until the end
	uint32_t access_structure = ~0u, access_position = ~0u, access_chain = 0;

	const char *s = source + Parser::skipSpaces(source);
	// Each step appends one index to the chain and moves type, flags and length to the part it
	// selects; the loop stops at the first character that starts no step.
	while(true) {
		if(*s == '.') {
			StringStack<64> member;
			const char *t = s + 1 + Parser::readName(s + 1, member);
			if(is_vector(flags)) {
				// one component; a swizzle of several letters is left to the caller
				if(member.size() != 1) break;
				uint32_t component = get_swizzle(member[0]);
				// A letter is refused when its component is past the vector's end: .z on a
				// two-component vector gives component 2, which is not below 2.
				if(component >= get_vector_size(flags)) Parser::error("invalid swizzle \"%s\" for %s\n", member.get(), get_type_name(flags).get());
				chain.append(add_constant("u32", (uint64_t)component));
				type = add_type((flags & KindWidthMask) | FlagScalar);
				flags = get_target_flags(type);
			} else if((flags & FlagStructure) && !(flags & FlagArray)) {
				uint32_t index = get_structure(type);
				auto it = structures[index].scope.names.find(String(member));
				if(!it) Parser::error("can't find \"%s\" member in \"%s\" structure\n", member.get(), structures[index].name.get());
				// access_chain records how many indices came before this member, so member_access
				// can keep the path up to the structure that holds it.
				uint32_t position = structures[index].members.findIndex(it->value);
				access_structure = type;
				access_position = position;
				access_chain = chain.size();
				chain.append(add_constant("u32", (uint64_t)position));
				const Variable &variable = variables[it->value];
				held = (bool)bool_members.find(it->value);
				type = get_target_type(variable.id);
				flags = get_target_flags(variable.id);
				// The member's own length applies again, since it names the outer dimension of the
				// member.
				length = variable.length;
				length_known = true;
			} else {
				break;
			}
			s = t;
		} else if(*s == '[' && (flags & FlagComposite) && !((flags & FlagStructure) && !(flags & FlagArray))) {
			StringStack<256> region;
			s += Parser::readRegion(s, region, '[', ']');
			const char *r = region.get();
			// The index is compiled as an expression of any type and must use up the whole region
			// between the brackets.
			uint32_t position = parse_expression(r, String(), function, scope);
			r += Parser::skipSpaces(r);
			if(*r == ',') comma_operator();
			if(*r != 0) Parser::error("unexpected \"%s\"\n", r);
			Flags position_flags = get_target_flags(position);
			// Only a scalar signed or unsigned integer may index; a float or a vector index is
			// refused.
			if(!is_scalar(position_flags) || !(position_flags & (FlagSigned | FlagUnsigned))) Parser::error("invalid index type %s\n", get_type_name(position_flags).get());
			// a constant index must name an element: of a sized array, a vector's components or a matrix's columns
			uint32_t size = (flags & FlagArray) ? (length_known ? length : ~0u) : (get_columns(flags) != 0) ? get_columns(flags) : get_vector_size(flags);
			// The bound is the array's length while it is still known, a matrix's column count or
			// a vector's component count; ~0u and 0 skip the check.
			const Constant *constant = get_constant(position);
			if(constant != nullptr && size != 0 && size != ~0u) {
				// An unsigned index is read from its low 32 bits and a signed one as a signed
				// value, so -1 is refused instead of taken as a large count; index 3 on a
				// three-component vector gives "index 3 is out of range for 3 elements".
				int64_t value = (position_flags & FlagSigned) ? (int64_t)constant->values[0] : (int64_t)(constant->values[0] & 0xffffffffu);
				if(value < 0 || value >= (int64_t)size) Parser::error("index %lld is out of range for %u elements\n", (long long)value, size);
			}
			// After the first index the recorded length belongs to the outer array, so deeper
			// array indices are not range-checked.
			length_known = false;
			chain.append(position);
			// A member access is recorded only while no index follows it.
			access_structure = ~0u;
			// An array moves to its element type, a matrix to its column vector and a vector to
			// its scalar.
			if(flags & FlagArray) type = get_target_type(type);
			else if(get_columns(flags) != 0) type = add_type((flags & (KindWidthMask | FlagVectorMask)));
			else type = add_type((flags & KindWidthMask) | FlagScalar);
			flags = get_target_flags(type);
		} else {
			break;
		}
		// The length stays only while the type is still an array; any other type has ~0u.
		length = (flags & FlagArray) ? length : ~0u;
		s += Parser::skipSpaces(s);
	}
	source = s;
	// member_access keeps the base, storage and the indices that led to the last member, or a
	// structure of ~0u when an index followed that member.
	member_access.structure = access_structure;
	member_access.base = base;
	member_access.storage = storage;
	member_access.position = access_position;
	member_access.chain.clear();
	member_access.chain.append(chain.get(), access_chain);
	// With no indices the variable itself is the pointer and no instruction is emitted.
	if(chain.empty()) return base;

	// A bool member held as a uint is reached through a pointer to the uint type, while the target
	// records the bool type, so load and store find the pointer in bool_pointers and convert.
	uint32_t memory = held ? add_type(get_bool_memory_flags(flags)) : type;
	uint32_t pointer_type = add_pointer(memory, length, storage);
	uint32_t id = num_ids++;
	add_opcode(function, SpvOpAccessChain, { pointer_type, id, base }, &chain);
	add_target(id, type, flags, length);
	if(held) bool_pointers.append(id, memory);
	return id;
}

// The instruction of a compound assignment for the kind of the value; 0 when the kind has none.
uint32_t Compiler::get_assignment_opcode(const String &op, Flags flags) {
	struct Entry {
		const char *op;
		uint32_t f, s, u, b;
	};
	// Each row gives the instruction for a float, signed, unsigned and bool target, in that order;
	// 0 marks a kind with no such operator, as with %= on a float.
	static const Entry entries[] = {
		{ "*=", SpvOpFMul, SpvOpIMul, SpvOpIMul, 0 },
		{ "/=", SpvOpFDiv, SpvOpSDiv, SpvOpUDiv, 0 },
		{ "%=", 0, SpvOpSMod, SpvOpUMod, 0 },
		{ "+=", SpvOpFAdd, SpvOpIAdd, SpvOpIAdd, 0 },
		{ "-=", SpvOpFSub, SpvOpISub, SpvOpISub, 0 },
		{ "++", SpvOpFAdd, SpvOpIAdd, SpvOpIAdd, 0 },
		{ "--", SpvOpFSub, SpvOpISub, SpvOpISub, 0 },
		{ "&=", 0, SpvOpBitwiseAnd, SpvOpBitwiseAnd, SpvOpLogicalAnd },
		{ "|=", 0, SpvOpBitwiseOr, SpvOpBitwiseOr, SpvOpLogicalOr },
		{ "^=", 0, SpvOpBitwiseXor, SpvOpBitwiseXor, 0 },
		{ "<<=", 0, SpvOpShiftLeftLogical, SpvOpShiftLeftLogical, 0 },
		{ ">>=", 0, SpvOpShiftRightArithmetic, SpvOpShiftRightLogical, 0 },
	};
	// The kind is tested in the order float, signed, unsigned, bool, so >>= picks an arithmetic
	// shift for a signed target and a logical shift for an unsigned one.
	for(const Entry &entry : entries) {
		if(op != entry.op) continue;
		if(flags & Compiler::FlagFloat) return entry.f;
		if(flags & Compiler::FlagSigned) return entry.s;
		if(flags & Compiler::FlagUnsigned) return entry.u;
		if(flags & Compiler::FlagBool) return entry.b;
	}
	return 0;
}

// assignment -> lvalue assignment_operator expression
uint32_t Compiler::parse_assignment(const char *&source, const String &name, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	uint32_t index = get_variable(name, scope);
	// A constant is refused before parse_variable, which also checks access, runs.
	if(index != ~0u && !variables[index].value.empty()) Parser::error("can't assign to constant %s\n", name.get());
	const char *s = source;
	// parse_variable stops before a swizzle of several letters, which is read below; a single
	// letter is already part of the pointer.
	uint32_t pointer = parse_variable(s, name, function, scope, true);
	uint32_t type = get_target_type(pointer);
	Flags flags = get_target_flags(pointer);

	// a swizzle of several letters on the left
	uint32_t value_type = type;
	Flags value_flags = flags;
	ArrayStack<uint32_t, 4> selected;
	ArrayStack<uint32_t, 4> merge;
	s += Parser::skipSpaces(s);
	// merge lists, for each component of the target, where the shuffle of the new value and the
	// old one finds it: new components come first, then the old ones at count plus their position.
	if(*s == '.') {
		StringStack<64> letters;
		s += Parser::readName(s + 1, letters) + 1;
		uint32_t size = get_vector_size(flags);
		for(uint32_t i = 0; i < letters.size(); i++) {
			uint32_t component = get_swizzle(letters[i]);
			if(!is_vector(flags) || component >= size) Parser::error("invalid swizzle \"%s\" for %s\n", letters.get(), get_type_name(flags).get());
			selected.append(component);
		}
		uint32_t count = letters.size();
		if(count > 4) Parser::error("invalid swizzle size %u\n", count);
		// a component written twice has no one value
		for(uint32_t i = 1; i < count; i++) {
			// findIndex returns the first position of a component, so a later repeat is found at
			// another position.
			if(selected.findIndex(selected[i]) != i) Parser::error("can't write to swizzle \"%s\" with a repeated component\n", letters.get());
		}
		for(uint32_t i = 0; i < size; i++) merge.append(count + i);
		// For a four-component target and .zx, count is 2 and merge starts as 2, 3, 4, 5; z takes
		// new component 0 and x new component 1, giving 1, 3, 0, 5: x and z come from the new
		// value, y and w from the old one.
		for(uint32_t i = 0; i < count; i++) merge[selected[i]] = i;
		// The value to assign has the target's kind and width, a scalar for one letter and a
		// vector of count components otherwise.
		value_type = add_type((flags & KindWidthMask) | ((count == 1) ? (Flags)FlagScalar : (Flags)((count - 1) << 9)));
		value_flags = get_target_flags(value_type);
		s += Parser::skipSpaces(s);
		// one swizzle is written through its merge; a swizzle of it is not built
		if(*s == '.') Parser::error("can't write to a swizzle of swizzle \"%s\"\n", letters.get());
	}
	bool swizzle = !selected.empty();

	StringStack<4> op;
	// The tests run from the longest form so that == is not read as =, <<= and >>= take three
	// characters, and ++ and -- are told apart from += and -=.
	if(s[0] == '=' && s[1] != '=') op.copy(s, 1);
	else if((s[0] == '<' || s[0] == '>') && s[1] == s[0] && s[2] == '=') op.copy(s, 3);
	else if(s[0] != 0 && strchr("*/%+-&|^", s[0]) != nullptr && s[1] == '=') op.copy(s, 2);
	else if((s[0] == '+' || s[0] == '-') && s[1] == s[0]) op.copy(s, 2);
	else Parser::error("unknown operator\n");
	s += op.size();
	// A matrix target of +=, -= or /= without a swizzle is rewritten as text: for m += b * 2; the
	// text before the operator, the operator and the right-hand side in parentheses give m +(b *
	// 2), which is parsed as an expression of the matrix type.
	if(get_columns(flags) != 0 && !swizzle && (op == "+=" || op == "-=" || op == "/=")) {
		// a matrix takes the value of the expression that spells the operation out, computed column by column
		String expression = name + String(source, (uint32_t)(s - op.size() - source));
		expression += op[0];
		expression += '(';
		const char *end = s;
		uint32_t depth = 0;
		// The right-hand side ends at the first comma or semicolon outside parentheses and
		// brackets.
		for(; *end; end++) {
			if(*end == '(' || *end == '[') depth++;
			else if(*end == ')' || *end == ']') depth--;
			else if(depth == 0 && (*end == ',' || *end == ';')) break;
		}
		expression += String(s, (uint32_t)(end - s));
		expression += ')';
		const char *e = expression.get();
		uint32_t value = parse_expression(e, get_type_name(flags), function, scope);
		if(get_target_type(value) != type) Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_type_name(flags).get());
		store(*this, function, pointer, value);
		add_target(pointer, type, flags, ~0u);
		// The source resumes at that comma or semicolon, past the whole right-hand side.
		source = end;
		return pointer;
	}
	bool plain = (op == "=");
	bool step = (op == "++" || op == "--");
	bool shift = (op == "<<=" || op == ">>=");
	uint32_t opcode = plain ? 0 : get_assignment_opcode(op, value_flags);
	// A compound operator needs an instruction for the target's kind and a scalar or a type with a
	// vector size; %= on a float or ^= on a bool gives "unknown operator".
	if(!plain && (opcode == 0 || !(is_scalar(value_flags) || get_vector_size(value_flags) != 0))) Parser::error("unknown operator\n");

	uint32_t value = 0;
	const char *t = s + Parser::skipSpaces(s);
	StringStack<64> inner;
	const char *u = t;
	// Only a plain target, without a swizzle or ++/--, looks for a chained assignment; the name is
	// read ahead without moving s.
	if(!swizzle && !step && is_name_start(*t)) {
		u += Parser::readName(t, inner);
		u += Parser::skipSpaces(u);
	}
	// A name followed by =, but not ==, or by a compound operator makes a chained assignment, as
	// in a = b = c.
	bool chained = !inner.empty() && ((u[0] == '=' && u[1] != '=') || (u[0] != 0 && strchr("*/%+-&^|", u[0]) != nullptr && u[1] == '='));
	if(step) {
		value = add_constant(get_target_type_name(value_type), String("1"));
	} else if(chained) {
		s = t + Parser::readName(t, inner);
		// The inner assignment is compiled first and returns its pointer, whose loaded value
		// becomes this assignment's value; its type must equal this target's.
		uint32_t inner_pointer = parse_assignment(s, String(inner), function, scope);
		if(get_target_type(inner_pointer) != value_type) Parser::error("can't assign %s to %s\n", get_target_type_name(inner_pointer).get(), get_target_type_name(value_type).get());
		value = load(*this, function, inner_pointer);
	} else {
		// a factor of a float product may stay a scalar; a shift count is an integer of any kind and width, as
		// beside the shift operators
		String expected = (opcode == SpvOpFMul) ? get_type_name((value_flags & KindWidthMask) | FlagScalar) : shift ? String() : get_target_type_name(value_type);
		// For other forms the right-hand side is one expression read from s, and s is left after
		// it.
		value = parse_expression(s, expected, function, scope);
	}
	if(shift) {
		Flags count = get_target_flags(value);
		bool valid = is_integer(count) && (is_scalar(count) || is_vector(count));
		// A scalar shift count on a vector target is widened to a vector of the count's kind and
		// the target's size: shifting a three-component int vector by an unsigned scalar widens
		// the count to three unsigned components.
		if(valid && is_vector(value_flags) && is_scalar(count)) value = add_expand_opcode(function, add_type((count & KindWidthMask) | (value_flags & FlagVectorMask)), value);
		if(!valid || get_vector_size(get_target_flags(value)) != get_vector_size(value_flags)) {
			Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_target_type_name(value_type).get());
		}
	}

	// an array laid out with another stride is copied element by element
	if(plain && !swizzle) value = add_array_copy(function, value_type, value);
	// products whose factor has another shape than the target
	Flags right_flags = get_target_flags(value);
	// product selects a matrix or vector product instruction in place of the opcode when the
	// factor's shape differs from the target's.
	uint32_t product = 0;
	// A scalar factor scales every component of a vector or every element of a matrix.
	if(opcode == SpvOpFMul && is_scalar(right_flags) && !is_scalar(value_flags)) {
		product = (get_columns(value_flags) != 0) ? SpvOpMatrixTimesScalar : SpvOpVectorTimesScalar;
	} else if(opcode == SpvOpFMul && get_columns(right_flags) != 0 && get_columns(right_flags) == get_vector_size(right_flags)) {
		// the product keeps the target's type when the square factor has as many rows as the target has columns
		// (a matrix) or components (a vector)
		uint32_t size = get_vector_size(right_flags);
		// A vector times a square matrix multiplies by the matrix on the right; a three-component
		// vector *= a 3x3 matrix gives VectorTimesMatrix and keeps the vector's type.
		if(get_columns(value_flags) == size) product = SpvOpMatrixTimesMatrix;
		else if(is_vector(value_flags) && get_vector_size(value_flags) == size) product = SpvOpVectorTimesMatrix;
	}
	// matrices take part in products only, whose result has the target's type
	if(!plain && get_columns(value_flags) != 0 && product == 0) {
		// A matrix times a vector or a matrix of the wrong size gives a type error; any other
		// compound operator on a matrix gives "unknown operator".
		if(opcode == SpvOpFMul && get_vector_size(right_flags) != 0) Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_target_type_name(value_type).get());
		Parser::error("unknown operator\n");
	}
	// Kinds must match except for shifts, whose count may be of any integer kind; without a
	// product the types must match exactly.
	bool same_kind = shift || (right_flags & FlagKindMask) == (value_flags & FlagKindMask);
	if(!same_kind || (product == 0 && !shift && get_target_type(value) != value_type)) {
		Parser::error("can't assign %s to %s\n", get_target_type_name(value).get(), get_target_type_name(value_type).get());
	}

	// A plain assignment stores the value directly, a swizzled one merges it into the old value
	// and stores the whole, and a compound one loads, combines and stores.
	if(plain && !swizzle) {
		store(*this, function, pointer, value);
	} else if(plain) {
		// The old value supplies the components that the swizzle does not name.
		uint32_t old = load(*this, function, pointer);
		store(*this, function, pointer, shuffle(*this, function, type, value, old, merge));
	} else {
		uint32_t old = load(*this, function, pointer);
		// With a swizzle the operator works only on the selected components, which are then merged
		// back through the same merge list into the old value.
		uint32_t part = swizzle ? add_extract_opcode(function, value_type, old, selected) : old;
		uint32_t result = add_binary_opcode(function, (product != 0) ? product : opcode, value_type, part, value);
		if(swizzle) result = shuffle(*this, function, type, result, old, merge);
		store(*this, function, pointer, result);
	}
	source = s;
	// The pointer is returned, so an enclosing chained assignment can load the value just stored.
	return pointer;
}

// The scalar components of a value, column by column for a matrix.
void Compiler::flatten(Compiler &compiler, Compiler::Function &function, uint32_t value, Array<uint32_t> &components) {
	Flags flags = compiler.get_target_flags(value);
	uint32_t scalar = compiler.add_type((flags & KindWidthMask) | Compiler::FlagScalar);
	// The one-element index is reused for each extraction with its value changed.
	ArrayStack<uint32_t, 1> index(1u, 0u);
	if(is_scalar(flags)) {
		components.append(value);
	} else if(get_columns(flags) != 0) {
		// A matrix is split into its columns and each column into its components, so a 2x2 matrix
		// gives m[0][0], m[0][1], m[1][0], m[1][1].
		uint32_t column_type = compiler.add_type(flags & (KindWidthMask | Compiler::FlagVectorMask));
		for(uint32_t c = 0; c < get_columns(flags); c++) {
			index[0] = c;
			uint32_t column = compiler.add_extract_opcode(function, column_type, value, index);
			flatten(compiler, function, column, components);
		}
	} else {
		for(uint32_t i = 0; i < get_vector_size(flags); i++) {
			index[0] = i;
			components.append(compiler.add_extract_opcode(function, scalar, value, index));
		}
	}
}

// A matrix from its scalar components in column order.
uint32_t Compiler::build_matrix(Compiler &compiler, Compiler::Function &function, uint32_t type, const Array<uint32_t> &components) {
	Flags flags = compiler.get_target_flags(type);
	// The vector size gives the rows and get_columns the columns, so the components must number
	// rows times columns.
	uint32_t rows = get_vector_size(flags), columns = get_columns(flags);
	uint32_t column_type = compiler.add_type(flags & (KindWidthMask | Compiler::FlagVectorMask));
	ArrayStack<uint32_t, 4> parts;
	for(uint32_t c = 0; c < columns; c++) {
		// Column c takes the components from c times rows on; for two columns of three rows,
		// column 1 takes components 3, 4 and 5.
		ArrayStack<uint32_t, 4> column(components.get() + c * rows, rows);
		parts.append(construct(compiler, function, column_type, column));
	}
	return construct(compiler, function, type, parts);
}

// The arguments of an array or structure constructor, each compiled as the type of its element or member.
uint32_t Compiler::construct_composite(Compiler &compiler, const char *arguments, uint32_t type_id, uint32_t length, const Array<String> &types, const Array<uint32_t> &lengths, const String &name, Compiler::Function &function, Compiler::Scope *scope) {
	ArrayStack<uint32_t, 16> values;
	const char *s = arguments;
	// An empty argument list skips the loop and falls to the count check below.
	if(Parser::getSymbol(s) != 0) {
		while(true) {
			uint32_t i = values.size();
			// An argument past the number of expected types is refused before it is compiled.
			if(i >= types.size()) Parser::error("too many arguments for %s\n", name.get());
			// Each argument is compiled with the expected type name of its element or member, and
			// its type must equal that type built with the expected length.
			uint32_t value = compiler.parse_expression(s, types[i], function, scope);
			uint32_t expected = compiler.add_type(types[i], lengths[i], scope);
			if(compiler.get_target_type(value) != expected) {
				// The message shows the array length in brackets, as in "can't convert float[2] to
				// float[3]".
				auto describe = [&](uint32_t id, uint32_t count) {
					String ret = compiler.get_target_type_name(id);
					if(count != ~0u) ret += String::format("[%u]", count);
					return ret;
				};
				uint32_t value_length = (compiler.get_target_flags(value) & Compiler::FlagArray) ? compiler.get_target_length(value) : ~0u;
				Parser::error("can't convert %s to %s\n", describe(value, value_length).get(), describe(expected, lengths[i]).get());
			}
			values.append(value);
			if(*s != ',') break;
			s++;
		}
		s += Parser::skipSpaces(s);
		if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	}
	// Every element or member needs an argument, and an empty list is refused even when no types
	// are expected.
	if(values.size() < types.size() || values.empty()) Parser::error("not enough arguments for %s\n", name.get());
	uint32_t id = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpCompositeConstruct, { type_id, id }, &values);
	// The result keeps the length passed in: the element count for an array and ~0u for a
	// structure.
	compiler.add_target(id, type_id, compiler.get_target_flags(type_id), length);
	return id;
}

// A number from a bool is 1 or 0, a bool from a number is whether it is not 0; the shape stays.
uint32_t Compiler::convert_bool(Compiler &compiler, Compiler::Function &function, Flags target, uint32_t value) {
	Flags flags = compiler.get_target_flags(value);
	// Only the scalar and vector shape bits are kept, so the result has the value's number of
	// components.
	Flags shape = flags & (Compiler::FlagScalar | Compiler::FlagVectorMask);
	// A value of any other kind becomes a bool by comparing with zero of its own type; floats use
	// the unordered comparison, so a NaN gives true.
	if((target & Compiler::FlagBool) && !(flags & Compiler::FlagBool) && (flags & Compiler::FlagKindMask)) {
		uint32_t zero = compiler.add_constant(compiler.get_target_type_name(value), String("0"));
		uint32_t type = compiler.add_type(Compiler::FlagBool | Compiler::Flag32 | shape);
		uint32_t id = compiler.num_ids++;
		compiler.add_opcode(function, (flags & Compiler::FlagFloat) ? SpvOpFUnordNotEqual : SpvOpINotEqual, { type, id, value, zero });
		compiler.add_target(id, type, compiler.get_target_flags(type), ~0u);
		return id;
	}
	// A bool becomes 1 or 0 in the target's kind and width.
	if((flags & Compiler::FlagBool) && !(target & Compiler::FlagBool) && (target & Compiler::FlagKindMask)) {
		uint32_t type = compiler.add_type((target & KindWidthMask) | shape);
		String name = compiler.get_target_type_name(type);
		uint32_t id = compiler.num_ids++;
		compiler.add_opcode(function, SpvOpSelect, { type, id, value, compiler.add_constant(name, String("1")), compiler.add_constant(name, String("0")) });
		compiler.add_target(id, type, compiler.get_target_flags(type), ~0u);
		return id;
	}
	// When neither side is a bool, or the two are both bools, the conversion is left to
	// add_cast_opcodes.
	return compiler.add_cast_opcodes(function, target, value);
}

// initializer_list -> '{' initializer { ',' initializer } [ ',' ] '}' ;  initializer -> expression | initializer_list
// The list written as the constructor it stands for: { 1, 2 } for an ivec2 is ivec2(1, 2), nested lists for the
// elements of arrays, the members of structures and the columns of matrices.
String Compiler::expand_initializer_list(const String &type, uint32_t length, const char *text, const Scope *scope) {
	NestingGuard guard(*this);
	const char *s = text + Parser::skipSpaces(text);
	StringStack<1024> region;
	s += Parser::readRegion(s, region, '{', '}');
	s += Parser::skipSpaces(s);
	// Anything after the closing brace is refused.
	if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	Array<String> pieces;
	// Each piece is read up to a comma; the loop stops when only spaces are left, so a trailing
	// comma adds no empty piece: { 1, 2, } gives two pieces.
	for(const char *r = region.get(); *(r + Parser::skipSpaces(r)) != 0;) {
		StringStack<256> piece;
		r += Parser::readRegion(r, piece, 0, ',');
		if(*r == ',') r++;
		pieces.append(String(piece));
	}
	// the GLSL name of the type code, for the constructor
	String name = type;
	// When no entry of type_names maps to this type, the type text itself is used as the
	// constructor name.
	for(const auto &entry : type_names) {
		if(type == entry.value) {
			name = entry.key;
			break;
		}
	}
	// A type is tried as a structure only when no array length is given, and as a type code only
	// when it is neither.
	uint32_t structure = (length == ~0u) ? get_structure(type, scope) : ~0u;
	char kind = 0;
	uint32_t width = 0, count = 0, columns = 0;
	bool code = (length == ~0u && structure == ~0u && scan_type_code(type.get(), kind, width, count, columns));
	uint32_t expected = 0;
	String constructor = name;
	if(length != ~0u) {
		// An array length of 0 takes its size from the list: three pieces for a type named T make
		// T[3](...).
		expected = (length == 0) ? pieces.size() : length;
		constructor += String::format("[%u]", expected);
	} else if(structure != ~0u) {
		expected = structures[structure].members.size();
	} else if(code && count != 0) {
		// A matrix takes one piece per column and a vector one per component.
		expected = (columns != 0) ? columns : count;
	} else {
		Parser::error("can't initialize %s with a list\n", name.get());
	}
	// The piece count must equal the expected count exactly.
	if(pieces.size() < expected) Parser::error("not enough arguments for %s\n", constructor.get());
	if(pieces.size() > expected) Parser::error("too many arguments for %s\n", constructor.get());
	constructor += "(";
	for(uint32_t i = 0; i < pieces.size(); i++) {
		const String &piece = pieces[i];
		if(i != 0) constructor += ", ";
		// A piece that is not a brace list is copied as written and compiled later as a
		// constructor argument.
		if(piece.get()[Parser::skipSpaces(piece.get())] != '{') {
			constructor += piece;
			continue;
		}
		// an inner list: an element, a member, a column or a component
		String inner = type;
		// An inner list for an array element keeps the element type with no length; one for a
		// structure uses the member's type and length.
		uint32_t inner_length = ~0u;
		if(structure != ~0u) {
			const Variable &member = variables[structures[structure].members[i]];
			inner = member.type;
			inner_length = member.length;
		} else if(length == ~0u && columns != 0) {
			// A matrix's inner list is a column vector code built from the kind, width and
			// component count; a vector's inner list is its scalar code.
			inner = String::format("%c%uv%u", kind, width, count);
		} else if(length == ~0u) {
			inner = String::format("%c%u", kind, width);
		}
		// Each inner list is expanded in turn and its constructor text placed where the list was.
		constructor += expand_initializer_list(inner, inner_length, piece.get(), scope);
	}
	constructor += ")";
	return constructor;
}

// An initializer's text, or a list written as its constructor (held in list): the text itself is not copied.
const String &Compiler::get_initializer(const String &type, uint32_t length, const String &text, String &list, const Scope *scope) {
	// Text that does not start with a brace is returned as it is; otherwise the returned reference
	// is to list, which must outlive its use.
	if(text.get()[Parser::skipSpaces(text.get())] != '{') return text;
	list = expand_initializer_list(type, length, text.get(), scope);
	return list;
}

// constructor_arguments -> [ expression { ',' expression } ]
uint32_t Compiler::parse_constructor(const char *arguments, const String &type, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	// A type ending in ']' is an array; the text before '[' is the element type and the text
	// between the brackets the size.
	if(type.size() != 0 && type[type.size() - 1] == ']') {
		// an array: the element type, and the length that the brackets or the arguments give
		int32_t open = type.find('[');
		String element = type.substring(0, (uint32_t)open);
		String size = type.substring((uint32_t)open + 1, type.size() - open - 2);
		uint32_t length = 0;
		if(!size.empty()) {
			// A size in the brackets is evaluated as a constant expression in decimal.
			length = evaluate_constant(size.get(), scope).tou32(10);
		} else {
			const char *s = arguments;
			// Without a size, the length is one more than the number of top-level commas: three
			// arguments give 3, and empty arguments give 0, which is refused below.
			if(Parser::getSymbol(s) != 0) {
				for(length = 1; *s; s++) {
					StringStack<256> piece;
					s += Parser::readRegion(s, piece, 0, ',');
					if(*s != ',') break;
					length++;
				}
			}
		}
		if(length == 0) Parser::error("not enough arguments for %s\n", type.get());
		// Elements are compiled with no length of their own.
		uint32_t element_length = ~0u;
		ArrayStack<String, 16> types;
		ArrayStack<uint32_t, 16> lengths;
		for(uint32_t i = 0; i < length; i++) {
			types.append(element);
			lengths.append(element_length);
		}
		return construct_composite(*this, arguments, add_type(element, length, scope), length, types, lengths, type, function, scope);
	}
	uint32_t type_id = add_type(type, ~0u, scope);
	Flags flags = get_target_flags(type_id);
	// A structure takes one argument per member, each compiled as the member's type and length.
	if((flags & FlagStructure) && !(flags & FlagArray)) {
		const Structure &structure = structures[get_structure(type_id)];
		ArrayStack<String, 16> types;
		ArrayStack<uint32_t, 16> lengths;
		for(uint32_t member : structure.members) {
			types.append(variables[member].type);
			lengths.append(variables[member].length);
		}
		return construct_composite(*this, arguments, type_id, ~0u, types, lengths, type, function, scope);
	}
	uint32_t count = get_type_components(flags);
	// Only scalars, vectors and matrices are built from components; any other type is refused.
	if(!is_scalar(flags) && get_vector_size(flags) == 0) Parser::error("can't construct %s\n", type.get());

	ArrayStack<uint32_t, 16> values;
	uint32_t sum = 0;
	bool constant = true;
	bool matrix_argument = false;
	const char *s = arguments;
	if(Parser::getSymbol(s) != 0) {
		while(true) {
			// Each argument is compiled without an expected type and then converted to the
			// target's kind, so a bool argument to a float vector becomes 1.0 or 0.0.
			uint32_t value = parse_expression(s, String(), function, scope);
			value = convert_bool(*this, function, flags, value);
			Flags value_flags = get_target_flags(value);
			sum += get_type_components(value_flags);
			// The result is folded to a constant only when every argument is a constant.
			constant = constant && (get_constant(value) != nullptr);
			matrix_argument = matrix_argument || (get_columns(value_flags) != 0);
			values.append(value);
			if(*s != ',') break;
			s++;
		}
		s += Parser::skipSpaces(s);
		if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	}
	if(values.empty() || sum == 0) Parser::error("not enough arguments for %s\n", type.get());

	if(values.size() > 1) {
		// With several arguments their components must add up to exactly the target's count.
		if(sum < count) Parser::error("not enough arguments for %s\n", type.get());
		if(sum > count) Parser::error("too many arguments for %s\n", type.get());
		if(constant) {
			Constant value;
			// The constant values are joined in argument order, so the components follow the order
			// written.
			for(uint32_t id : values) value.append(*get_constant(id));
			return add_constant(type, value);
		}
		// A vector or scalar built from scalars and vectors takes the arguments as given; a matrix
		// target or a matrix argument is first split into scalars, so two two-component vectors
		// make a 2x2 matrix column by column.
		if(get_columns(flags) == 0 && !matrix_argument) return construct(*this, function, type_id, values);
		ArrayStack<uint32_t, 16> components;
		for(uint32_t id : values) flatten(*this, function, id, components);
		if(get_columns(flags) != 0) return build_matrix(*this, function, type_id, components);
		return construct(*this, function, type_id, components);
	}

	uint32_t value = values[0];
	Flags value_flags = get_target_flags(value);
	uint32_t value_count = get_type_components(value_flags);
	uint32_t rows = get_vector_size(flags), columns = get_columns(flags);
	if(is_scalar(value_flags)) {
		// A single scalar is returned as it is for a scalar target and copied into every component
		// of a vector.
		if(columns == 0) return is_scalar(flags) ? value : add_expand_opcode(function, type_id, value);
		// the scalar on the diagonal
		uint32_t zero = add_constant(get_target_type_name(value), String("0"));
		// The components are listed column by column with the scalar where row equals column, so a
		// 2x2 matrix from 3 gives 3, 0, 0, 3.
		ArrayStack<uint32_t, 16> components;
		for(uint32_t c = 0; c < columns; c++) {
			for(uint32_t r = 0; r < rows; r++) components.append((r == c) ? value : zero);
		}
		if(constant) {
			Constant matrix;
			for(uint32_t id : components) matrix.append(*get_constant(id));
			return add_constant(type, matrix);
		}
		return build_matrix(*this, function, type_id, components);
	}
	// A 3x3 matrix from a 2x2 one takes the four elements of the top two rows of the first two
	// columns and puts 1 at row 2, column 2 and 0 in the other new places.
	if(columns != 0 && get_columns(value_flags) != 0) {
		// matrix from matrix: the common upper left part, the identity elsewhere
		uint32_t value_rows = get_vector_size(value_flags), value_columns = get_columns(value_flags);
		ArrayStack<uint32_t, 16> components;
		flatten(*this, function, value, components);
		uint32_t zero = add_constant(get_target_type_name(components[0]), String("0"));
		uint32_t one = add_constant(get_target_type_name(components[0]), String("1"));
		ArrayStack<uint32_t, 16> result;
		for(uint32_t c = 0; c < columns; c++) {
			for(uint32_t r = 0; r < rows; r++) {
				// The source element at column c and row r is at c times its row count plus r in
				// the flattened list.
				if(c < value_columns && r < value_rows) result.append(components[c * value_rows + r]);
				else result.append((r == c) ? one : zero);
			}
		}
		if(constant) {
			Constant matrix;
			for(uint32_t id : result) matrix.append(*get_constant(id));
			return add_constant(type, matrix);
		}
		return build_matrix(*this, function, type_id, result);
	}
	// A single argument with more components than the target, or as many in another shape, is cut
	// down to the first count components.
	if(value_count > count || (value_count == count && (value_flags & (FlagScalar | FlagVectorMask | FlagColumnsMask)) != (flags & (FlagScalar | FlagVectorMask | FlagColumnsMask)))) {
		// A vector target or scalar target from a longer vector keeps the leading components: a
		// three-component vector from a four-component one takes x, y and z.
		if(is_vector(value_flags) && columns == 0) {
			ArrayStack<uint32_t, 4> indices;
			for(uint32_t i = 0; i < count; i++) indices.append(i);
			return add_extract_opcode(function, type_id, value, indices);
		}
		ArrayStack<uint32_t, 16> components;
		flatten(*this, function, value, components);
		// A matrix or a reshaped value is split into scalars and cut to count, so a 2x2 matrix
		// into a four-component vector keeps all four and a scalar from a matrix keeps m[0][0].
		components.resize(count);
		if(constant) {
			Constant result;
			for(uint32_t id : components) result.append(*get_constant(id));
			return add_constant(type, result);
		}
		if(columns != 0) return build_matrix(*this, function, type_id, components);
		return (count == 1) ? components[0] : construct(*this, function, type_id, components);
	}
	// A value whose count and shape already match is returned unchanged; one with fewer components
	// is refused.
	if(value_count == count) return value;
	Parser::error("not enough arguments for %s\n", type.get());
}

}
