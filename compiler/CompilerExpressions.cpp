// Expressions: a shunting-yard scan into postfix codes, then evaluation on a value stack that emits the instructions.
#include "compiler/Compiler.h"

#include <cstring>

#include "compiler/Parser.h"

namespace Velk {

namespace {

typedef Compiler::Flags Flags;

// Kind and width bits together. Two values whose flags agree under this mask need no cast, which
// is the first test in convert_operands.
const Flags KindWidthMask = Compiler::FlagKindMask | Compiler::FlagWidthMask;
// Every bit that gives a value's form rather than its kind or width. Comparing two values' flags
// under this mask tells whether they have the same scalar, vector size, column count, array or
// structure form.
const Flags ShapeMask = Compiler::FlagScalar | Compiler::FlagVectorMask | Compiler::FlagColumnsMask | Compiler::FlagArray | Compiler::FlagStructure;

}

// The order of the enumerators matters. get_name and get_priority index tables by it, apply_binary
// indexes its rows from Mul, and the range tests Mul..LogicalAnd, LessThan..NotEqual and code <
// LessThan all depend on it. LogicalXor sits after Select, outside those ranges, so it is handled
// on its own.
enum class Compiler::Opcode : uint32_t {
	Unknown, Parentheses, Value, Constant, Function, Internal, External, Convert, Swizzle,
	PreIncrement, PreDecrement, PostIncrement, PostDecrement, Negate, LogicalNot, Not,
	Mul, Div, Mod, Add, Sub, ShiftLeft, ShiftRight, LessThan, GreaterThan, LessEqual, GreaterEqual,
	Equal, NotEqual, BitwiseAnd, BitwiseXor, BitwiseOr, LogicalAnd, LogicalOr, Select, LogicalXor, Assign, Index, Load,
	NumOpcodes,
};

// Tells read_lazy_operand which operator the lazily read text belongs to, and so which outer-level
// operators end it.
enum Compiler::LazyOperand : uint32_t {
	LazyAnd,
	LazyOr,
	LazyTrue,
	LazyFalse,
};

// One entry of the operator stack or the postfix output.
struct Compiler::Code {
	Code() = default;
	explicit Code(Opcode opcode) : opcode(opcode) { }
	// Text holds a literal's digits, an index expression, a member or swizzle name, or the right
	// operand of && and ||.
	Code(Opcode opcode, const String &text) : opcode(opcode), text(text) { }
	// A value compiled during the scan. pointer is where it can be stored back, or ~0u when it
	// can't be incremented.
	Code(uint32_t id, uint32_t pointer) : opcode(Opcode::Value), id(id), pointer(pointer) { }
	// Select keeps its true text in name and its false text in text. Load and Assign keep the
	// variable name and the text after it. Calls keep the callee or type name and the argument
	// text.
	Code(Opcode opcode, const String &name, const String &text) : opcode(opcode), name(name), text(text) { }

	Opcode opcode = Opcode::Unknown;
	// ~0u unless the code is a Value.
	uint32_t id = ~0u;
	uint32_t pointer = ~0u;
	String name;
	String text;
};

// One entry of the value stack: an id, or a literal text that has no constant yet.
struct Compiler::Operand {
	// ~0u for a literal. get_id turns the literal's text into a constant once a type is known, so
	// folding on text can still happen first.
	uint32_t id = ~0u;
	// The variable to store to for ++ and --, or ~0u when there is none.
	uint32_t pointer = ~0u;
	String text;
};

// An operand compiled only when it is reached. It is first written in place, with the label it gets when it is moved
// into a block of its own.
struct Compiler::Arm {
	// The arm's result id.
	uint32_t id = ~0u;
	// Allocated before the arm is compiled, so a nested operator inside the arm that asks for the
	// current label gets this one.
	uint32_t label = ~0u;
	// Word range of the arm in function.words, used to copy it out and to test it with is_plain.
	uint32_t start = 0;
	uint32_t end = 0;
	// SpvOpLabel when the arm wrote no words, so placing it does not look like it ended with a
	// terminator.
	uint32_t last_opcode = ~0u;
	// The block the arm's last word is in. It is the predecessor a phi names for this arm's value.
	uint32_t end_label = ~0u;
};

const char *Compiler::get_name(Opcode code) {
	static const char *const names[(uint32_t)Opcode::NumOpcodes] = {
		"Unknown", "Parentheses", "Value", "Constant", "Function", "Internal", "External", "Convert", "Swizzle",
		"PreIncrement", "PreDecrement", "PostIncrement", "PostDecrement", "Negate", "LogicalNot", "Not",
		"Mul", "Div", "Mod", "Add", "Sub", "ShiftLeft", "ShiftRight", "LessThan", "GreaterThan", "LessEqual", "GreaterEqual",
		"Equal", "NotEqual", "BitwiseAnd", "BitwiseXor", "BitwiseOr", "LogicalAnd", "LogicalOr", "Select", "LogicalXor", "Assign", "Index", "Load",
	};
	// code must be below NumOpcodes.
	return names[(uint32_t)code];
}

uint32_t Compiler::get_priority(Opcode code) {
	static const unsigned char priorities[(uint32_t)Opcode::NumOpcodes] = {
		0, 0, 0, 0, 0, 15, 15, 15, 14, 14, 14, 13, 13, 13, 13, 13, 12, 12, 12, 11, 11, 10, 10, 9, 9, 9, 9, 8, 8, 7, 6, 5, 4, 2, 1, 3, 0, 14, 0,
	};
	// push_operator pops a stacked operator while its priority is at least the new one's, so
	// higher values bind tighter and equal ones group left to right.
	return priorities[(uint32_t)code];
}

// The text of an operand compiled only when its operator runs: up to the first operator at the outer level that binds
// less tightly, the ':' of its ?, or the end of the expression.
uint32_t Compiler::read_lazy_operand(const char *src, LazyOperand kind, String &dest) {
	const char *s = src;
	// depth counts open brackets inside the operand. selects counts ? at the outer level still
	// waiting for their ':'.
	uint32_t depth = 0, selects = 0;
	for(; *s; s++) {
		char c = *s;
		if(c == '(' || c == '[') {
			depth++;
		} else if(c == ')' || c == ']') {
			// A closer with no opener inside the operand belongs to the enclosing text. In f(a &&
			// b), the right operand of && is b and the ')' stays for the caller.
			if(depth == 0) break;
			depth--;
		} else if(depth == 0) {
			// A comma or semicolon at the outer level ends the whole expression, so it ends the
			// operand too.
			if(c == ',' || c == ';') break;
			if(c == '?') {
				// For && and ||, a ? ends the operand, so in a && b ? x : y the right operand is b
				// and the select applies to the result. In an arm of ?:, it opens a nested select
				// whose ':' must be skipped.
				if(kind == LazyAnd || kind == LazyOr) break;
				selects++;
			} else if(c == ':') {
				// A ':' with no pending nested ? ends the true arm. In a false arm it ends at the
				// ':' of an enclosing select.
				if(selects == 0) break;
				selects--;
			} else if(c == '|' && s[1] == '|') {
				// || ends the operand of && and of ||, so a || b || c takes only b and the chain
				// groups left to right. The arms of ?: run on through ||.
				if(kind == LazyAnd || kind == LazyOr) break;
				s++;
			} else if((c == '&' && s[1] == '&') || (c == '^' && s[1] == '^')) {
				// && and ^^ end only an && operand. The right operand of || takes them, so a || b
				// && c reads "b && c".
				if(kind == LazyAnd) break;
				s++;
			}
		}
	}
	// The terminator is not consumed. The caller sees it next: a ':' for the true arm, or ')' ,
	// ',' or ';'.
	dest.copy(src, (uint32_t)(s - src));
	return (uint32_t)(s - src);
}

// Whether the text after a variable's name is an assignment: indices and members, then =, or an operator and =.
bool Compiler::is_assignment(const char *s, bool &swizzle) {
	swizzle = false;
	while(true) {
		// Each pass skips one index or one member name after the variable, with spaces before it.
		s += Parser::skipSpaces(s);
		if(*s == '[') {
			// Brackets are matched by depth, so v[a[i]] = x is skipped as one index. An
			// unterminated bracket means no assignment.
			uint32_t depth = 0;
			for(; *s; s++) {
				if(*s == '[') depth++;
				else if(*s == ']' && --depth == 0) break;
			}
			if(*s == 0) return false;
			s++;
		} else if(*s == '.' && ((s[1] >= 'a' && s[1] <= 'z') || (s[1] >= 'A' && s[1] <= 'Z') || s[1] == '_')) {
			const char *name = ++s;
			while((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') || *s == '_') s++;
			// Only the last member decides. It counts as a swizzle when it has at least two
			// letters and each is a swizzle letter, so a single-letter member such as .x is not
			// one.
			swizzle = (s - name >= 2);
			for(const char *c = name; swizzle && c < s; c++) swizzle = (Compiler::get_swizzle(*c) != ~0u);
		} else {
			break;
		}
	}
	// "==" is a comparison, not an assignment.
	if(s[0] == '=') return s[1] != '=';
	// "<<=" and ">>=" assign, while "<<" and ">>" alone are shifts.
	if((s[0] == '<' || s[0] == '>') && s[1] == s[0]) return s[2] == '=';
	// strchr also finds the terminating zero, so a zero character is ruled out first. This accepts
	// compound forms such as "+=" and "^=".
	return s[0] != 0 && strchr("*/%+-&|^", s[0]) != nullptr && s[1] == '=';
}

// The indices and member names after a variable's name, up to the first other character; length tells whether they
// end with .length().
uint32_t Compiler::read_suffix(const char *src, bool &length) {
	const char *s = src;
	length = false;
	while(true) {
		// t looks ahead past spaces. s moves only when a part is accepted, so spaces after the
		// last part stay unread.
		const char *t = s + Parser::skipSpaces(s);
		if(*t == '[') {
			uint32_t depth = 0;
			for(; *t; t++) {
				if(*t == '[') depth++;
				else if(*t == ']' && --depth == 0) break;
			}
			// An unterminated bracket is left for the caller, with the suffix ending before it.
			if(*t == 0) break;
			s = t + 1;
			// length is true only when .length() is the last part, so it is reset by every later
			// part.
			length = false;
		} else if(*t == '.' && ((t[1] >= 'a' && t[1] <= 'z') || (t[1] >= 'A' && t[1] <= 'Z') || t[1] == '_')) {
			const char *name = ++t;
			while((*t >= 'a' && *t <= 'z') || (*t >= 'A' && *t <= 'Z') || (*t >= '0' && *t <= '9') || *t == '_') t++;
			length = false;
			// Spaces are allowed inside and before the parentheses, so "x.length ( )" counts and
			// is consumed whole.
			if(t - name == 6 && strncmp(name, "length", 6) == 0) {
				const char *u = t + Parser::skipSpaces(t);
				if(*u == '(') {
					u += 1 + Parser::skipSpaces(u + 1);
					if(*u == ')') {
						t = u + 1;
						length = true;
					}
				}
			}
			if(!length) {
				// a call on the value, such as .size(): its parentheses belong to it
				const char *u = t + Parser::skipSpaces(t);
				if(*u == '(') {
					uint32_t depth = 0;
					for(; *u; u++) {
						if(*u == '(') depth++;
						else if(*u == ')' && --depth == 0) break;
					}
					// An unbalanced call stops the suffix before the member name's end is taken
					// into s.
					if(*u == 0) break;
					t = u + 1;
				}
			}
			s = t;
		} else {
			break;
		}
	}
	// For "[i].xy + 1", the suffix is "[i].xy" and 6 is returned.
	return (uint32_t)(s - src);
}

// The bool type of the same shape.
Flags Compiler::get_bool_flags(Flags flags) {
	// Only scalar and vector bits are kept. A 3-component float vector gives a 3-component 32-bit
	// bool vector, and a scalar gives a 32-bit bool.
	return (flags & (Compiler::FlagScalar | Compiler::FlagVectorMask)) | Compiler::FlagBool | Compiler::Flag32;
}

Compiler::Operand Compiler::pop(Array<Operand> &stack) {
	// An operator with no operand left, as in "a +" with nothing after it, ends up here.
	if(stack.empty()) Parser::error("stack underflow\n");
	return stack.pop();
}

void Compiler::push(Array<Operand> &stack, uint32_t id, uint32_t pointer) {
	Operand operand;
	operand.id = id;
	operand.pointer = pointer;
	stack.append(static_cast<Operand&&>(operand));
}

uint32_t Compiler::get_id(Compiler &compiler, Operand &operand, const String &type) {
	// The constant is cached in the operand. A second call returns the same id and ignores a
	// different type.
	if(operand.id == ~0u) operand.id = compiler.add_constant(type, operand.text);
	return operand.id;
}

// Emits a one-result instruction that is never folded.
uint32_t Compiler::emit(Compiler &compiler, Compiler::Function &function, uint32_t opcode, uint32_t type, std::initializer_list<uint32_t> operands) {
	// A fresh id is taken. The instruction is written as opcode, type, id and then the operands,
	// and the result is registered as a target, so get_target_flags and get_target_type work on it
	// at once.
	uint32_t id = compiler.num_ids++;
	ArrayStack<uint32_t, 4> words;
	words.append(operands);
	compiler.add_opcode(function, opcode, { type, id }, &words);
	compiler.add_target(id, type, compiler.get_target_flags(type), ~0u);
	return id;
}

void Compiler::apply_swizzle(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, const String &name) {
	Operand operand = pop(stack);
	uint32_t id = get_id(compiler, operand);
	Flags flags = compiler.get_target_flags(id);
	Flags base = flags & KindWidthMask;
	// For .length() the name is "length", and count is its character count.
	uint32_t count = name.size();
	if(flags & Compiler::FlagArray) {
		// the length of an array value, such as a constant array
		uint32_t length = compiler.get_target_length(id);
		// Only .length() is defined on an array value, and it needs a known nonzero length.
		if(name != "length" || length == 0 || length == ~0u) Parser::error("unknown array function %s()\n", name.get());
		push(stack, compiler.add_constant("i32", (uint64_t)length));
		return;
	}
	if((flags & Compiler::FlagStructure) && !(flags & Compiler::FlagArray)) {
		// a member of a structure value
		const Compiler::Structure &structure = compiler.structures[compiler.get_structure(compiler.get_target_type(id))];
		auto member = structure.scope.names.find(name);
		if(!member) Parser::error("can't find \"%s\" member in \"%s\" structure\n", name.get(), structure.name.get());
		const Compiler::Variable &variable = compiler.variables[member->value];
		// The member's position in the structure's member list is the literal index for the
		// extract.
		ArrayStack<uint32_t, 1> indices(1u, structure.members.findIndex(member->value));
		uint32_t result = compiler.add_extract_opcode(function, compiler.get_target_type(variable.id), id, indices);
		compiler.add_target(result, compiler.get_target_type(variable.id), compiler.get_target_flags(variable.id), variable.length);
		push(stack, result);
		return;
	}
	// A scalar accepts only letters that name component 0, repeated. s.xxx becomes a 3-component
	// vector by expanding s.
	if(is_scalar(flags)) {
		for(uint32_t i = 0; i < count; i++) {
			if(Compiler::get_swizzle(name[i]) >= 1) Parser::error("invalid swizzle \"%s\" for %s\n", name.get(), compiler.get_target_type_name(id).get());
		}
		if(count < 2 || count > 4) Parser::error("invalid swizzle size %u\n", count);
		uint32_t type = compiler.add_type(base | ((count - 1) << 9));
		push(stack, compiler.add_expand_opcode(function, type, id));
		return;
	}
	// .length() on a matrix is its column count.
	if(name == "length" && get_columns(flags) != 0) {
		push(stack, compiler.add_constant("u32", (uint64_t)get_columns(flags)));
		return;
	}
	// Other values, such as booleans without vector form or opaque types, have no members or
	// swizzles.
	if(!is_vector(flags)) Parser::error("invalid operator %s for %s\n", get_name(Opcode::Swizzle), Compiler::get_type_name(flags).get());
	uint32_t size = get_vector_size(flags);
	if(name == "length") {
		push(stack, compiler.add_constant("u32", (uint64_t)size));
		return;
	}
	ArrayStack<uint32_t, 16> indices;
	// Each letter must name a component that exists. On a 2-component vector, .z is rejected.
	for(uint32_t i = 0; i < count; i++) {
		uint32_t index = Compiler::get_swizzle(name[i]);
		if(index >= size) Parser::error("invalid swizzle \"%s\" for %s\n", name.get(), compiler.get_target_type_name(id).get());
		indices.append(index);
	}
	if(count > 4) Parser::error("invalid swizzle size %u\n", count);
	// One letter gives a scalar, and two to four give a vector of that size. .zx on a 3-component
	// vector extracts indices 2 and 0.
	uint32_t type = compiler.add_type((count == 1) ? (base | Compiler::FlagScalar) : (base | ((count - 1) << 9)));
	push(stack, compiler.add_extract_opcode(function, type, id, indices));
}

void Compiler::apply_increment(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, Opcode code) {
	Operand operand = pop(stack);
	// a literal has no type yet
	Flags flags = (operand.id != ~0u) ? compiler.get_target_flags(operand.id) : 0;
	// Only integer values can be incremented. A literal has flags 0 and fails here, as does a
	// float.
	if(!is_integer(flags)) Parser::error("invalid operator %s for %s\n", get_name(code), Compiler::get_type_name(flags).get());
	// The value must have come from a variable that can be written. Read-only variables are pushed
	// with pointer ~0u by parse_variable_operand and apply_load.
	if(operand.pointer == ~0u) Parser::error("invalid target for %s operator\n", get_name(code));
	uint32_t type = compiler.get_target_type(operand.id);
	// The 1 is a constant of the operand's own type, so no cast is needed.
	uint32_t one = compiler.add_constant(compiler.get_target_type_name(operand.id), String("1"));
	bool increment = (code == Opcode::PreIncrement || code == Opcode::PostIncrement);
	uint32_t result = emit(compiler, function, increment ? SpvOpIAdd : SpvOpISub, type, { operand.id, one });
	// The new value is written back through the pointer at once, so later reads in the same
	// expression see it.
	compiler.add_opcode(function, SpvOpStore, { operand.pointer, result });
	bool pre = (code == Opcode::PreIncrement || code == Opcode::PreDecrement);
	// The prefix forms yield the stored value, and the postfix forms the value read before the
	// store.
	push(stack, pre ? result : operand.id, operand.pointer);
}

void Compiler::apply_prefix(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, Opcode code) {
	Operand operand = pop(stack);
	// A leading minus is skipped, so "-3" is still seen as a number.
	if(operand.id == ~0u && Parser::isNumber(operand.text.get() + (operand.text[0] == '-' ? 1 : 0))) {
		// a number folds on its text and stays a literal
		String &text = operand.text;
		if(code == Opcode::Not) {
			// The complement keeps the literal's width and signedness, taken from its suffix. "5"
			// becomes "-6", and a short literal is complemented in 16 bits.
			bool is_unsigned = Parser::isUnsigned(text.get() + (text[0] == '-' ? 1 : 0));
			if(Parser::isLong(text.get())) text = is_unsigned ? String::fromu64(~(uint64_t)String::toi64(text.get(), 10)) + "ul" : String::fromi64(~String::toi64(text.get(), 10)) + "l";
			else if(Parser::isShort(text.get())) text = is_unsigned ? String::fromu32((uint16_t)~String::toi64(text.get(), 10)) + "us" : String::fromi32((int16_t)(uint16_t)~String::toi64(text.get(), 10)) + "s";
			else if(is_unsigned) text = String::fromu32(~(uint32_t)String::toi64(text.get(), 10)) + "u";
			else text = String::fromi32(~(int32_t)String::toi64(text.get(), 10));
		} else if(code == Opcode::LogicalNot) {
			text = "false";
		} else if(text[0] == '-') {
			text.remove(0, 1);
		} else {
			text.insert(0, "-");
		}
		stack.append(static_cast<Operand&&>(operand));
		return;
	}
	if(operand.id == ~0u && code == Opcode::LogicalNot && (operand.text == "true" || operand.text == "false")) {
		operand.text = (operand.text == "false") ? "true" : "false";
		stack.append(static_cast<Operand&&>(operand));
		return;
	}
	uint32_t id = get_id(compiler, operand);
	Flags flags = compiler.get_target_flags(id);
	if(code == Opcode::Negate && get_columns(flags) != 0 && (flags & Compiler::FlagFloat)) {
		// a matrix is negated column by column
		uint32_t column_type = compiler.add_type(flags & (KindWidthMask | Compiler::FlagVectorMask));
		ArrayStack<uint32_t, 4> columns;
		ArrayStack<uint32_t, 1> index(1u, 0u);
		for(uint32_t c = 0; c < get_columns(flags); c++) {
			index[0] = c;
			columns.append(emit(compiler, function, SpvOpFNegate, column_type, { compiler.add_extract_opcode(function, column_type, id, index) }));
		}
		uint32_t type = compiler.get_target_type(id);
		uint32_t result = compiler.num_ids++;
		compiler.add_opcode(function, SpvOpCompositeConstruct, { type, result }, &columns);
		compiler.add_target(result, type, flags, ~0u);
		push(stack, result);
		return;
	}
	uint32_t opcode = 0;
	// opcode stays 0 for a combination without an instruction, such as ~ on a float or unary minus
	// on a bool.
	if(is_scalar(flags) || is_vector(flags)) {
		if(code == Opcode::Negate && (flags & Compiler::FlagFloat)) opcode = SpvOpFNegate;
		else if(code == Opcode::Negate && is_integer(flags)) opcode = SpvOpSNegate;
		else if(code == Opcode::Not && is_integer(flags)) opcode = SpvOpNot;
		else if(code == Opcode::LogicalNot && (flags & Compiler::FlagBool)) opcode = SpvOpLogicalNot;
	}
	if(opcode == 0) Parser::error("invalid operator %s for %s\n", get_name(code), Compiler::get_type_name(flags).get());
	// a negated or complemented constant vector is a constant, as a texture offset needs; a scalar keeps its instruction
	if(opcode != SpvOpLogicalNot && is_vector(flags) && compiler.get_constant(id) != nullptr) push(stack, compiler.add_unary_opcode(function, opcode, compiler.get_target_type(id), id));
	else push(stack, emit(compiler, function, opcode, compiler.get_target_type(id), { id }));
}

// Converts one operand of a binary operator to the kind and width both get.
void Compiler::convert_operands(Compiler &compiler, Compiler::Function &function, uint32_t &left, uint32_t &right) {
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	// Shapes are left alone. Only kind and width are unified, so an int scalar beside a float
	// vector becomes a float scalar.
	if((lf & KindWidthMask) == (rf & KindWidthMask)) return;
	// For int and uint the common kind is uint, so only the int side is cast.
	Flags common = get_common_flags(lf, rf);
	if((lf & KindWidthMask) != common) left = compiler.add_cast_opcodes(function, common, left);
	if((rf & KindWidthMask) != common) right = compiler.add_cast_opcodes(function, common, right);
}

// The products of float matrices, vectors and scalars that have instructions of their own; false for the others.
bool Compiler::apply_product(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, uint32_t left, uint32_t right) {
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	// Integer products, and float products not matched below, go back to apply_binary's
	// component-wise table.
	if(!(lf & Compiler::FlagFloat) || !(rf & Compiler::FlagFloat) || (lf & Compiler::FlagArray) || (rf & Compiler::FlagArray)) return false;
	uint32_t lv = get_vector_size(lf), lc = get_columns(lf), rv = get_vector_size(rf), rc = get_columns(rf);
	Flags base = lf & KindWidthMask;
	uint32_t opcode = 0, type = 0;
	bool swap = false, fits = true;
	// Matrix times matrix: the left's column count must equal the right's column size. The result
	// has the left's column size and the right's column count.
	if(lc != 0 && rc != 0) {
		opcode = SpvOpMatrixTimesMatrix;
		fits = (lc == rv);
		type = compiler.add_type(base | ((lv - 1) << 9) | ((rc - 1) << 11));
	} else if(lc != 0 && rv != 0) {
		opcode = SpvOpMatrixTimesVector;
		fits = (lc == rv);
		type = compiler.add_type(base | ((lv - 1) << 9));
	} else if(lv != 0 && rc != 0) {
		opcode = SpvOpVectorTimesMatrix;
		fits = (lv == rv);
		type = compiler.add_type(base | ((rc - 1) << 9));
	} else if(lc != 0 && is_scalar(rf)) {
		opcode = SpvOpMatrixTimesScalar;
		type = compiler.get_target_type(left);
	} else if(is_scalar(lf) && rc != 0) {
		opcode = SpvOpMatrixTimesScalar;
		swap = true;
		type = compiler.get_target_type(right);
	} else if(lv != 0 && is_scalar(rf)) {
		opcode = SpvOpVectorTimesScalar;
		type = compiler.get_target_type(left);
	} else if(is_scalar(lf) && rv != 0) {
		opcode = SpvOpVectorTimesScalar;
		swap = true;
		type = compiler.get_target_type(right);
	} else {
		return false;
	}
	if(!fits) Parser::error("invalid operator %s for %s and %s\n", get_name(Opcode::Mul), Compiler::get_type_name(lf).get(), Compiler::get_type_name(rf).get());
	push(stack, compiler.add_binary_opcode(function, opcode, type, swap ? right : left, swap ? left : right));
	return true;
}

void Compiler::apply_select(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, uint32_t left, uint32_t right) {
	Operand condition = pop(stack);
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	// A literal condition is given the bool type of the values' shape.
	uint32_t id = get_id(compiler, condition, Compiler::get_type_name((lf & ~Compiler::FlagKindMask) | Compiler::FlagBool));
	Flags cf = compiler.get_target_flags(id);
	bool valid = (is_scalar(lf) || is_vector(lf)) && compiler.get_target_type(left) == compiler.get_target_type(right) && (cf & Compiler::FlagBool);
	// A scalar condition beside vector values is widened so that it selects every component the
	// same way.
	if(valid && is_scalar(cf) && is_vector(lf)) {
		id = compiler.add_expand_opcode(function, compiler.add_type(get_bool_flags(lf)), id);
		cf = compiler.get_target_flags(id);
	}
	// Both values must have one type, and the condition must be a bool of the same shape.
	if(!valid || (cf & ShapeMask) != (lf & ShapeMask)) {
		Parser::error("invalid operator %s for %s and %s with %s condition\n", get_name(Opcode::Select), Compiler::get_type_name(lf).get(), Compiler::get_type_name(rf).get(), Compiler::get_type_name(cf).get());
	}
	push(stack, emit(compiler, function, SpvOpSelect, compiler.get_target_type(left), { id, left, right }));
}

// A shift has the type and signedness of its left operand; the right one only gives the count, in any integer type.
void Compiler::apply_shift(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, Opcode code, uint32_t left, uint32_t right) {
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	bool valid = is_integer(lf) && is_integer(rf) && (is_scalar(lf) || is_vector(lf)) && (is_scalar(rf) || is_vector(rf));
	// A scalar count beside a vector is expanded with the count's own kind and width, so its type
	// need not match the shifted value's.
	if(valid && is_vector(lf) && is_scalar(rf)) {
		right = compiler.add_expand_opcode(function, compiler.add_type((rf & KindWidthMask) | (lf & Compiler::FlagVectorMask)), right);
		rf = compiler.get_target_flags(right);
	}
	// Equal sizes are required. A scalar shifted by a vector count fails here.
	if(!valid || get_vector_size(lf) != get_vector_size(rf)) {
		Parser::error("invalid operator %s for %s and %s\n", get_name(code), Compiler::get_type_name(lf).get(), Compiler::get_type_name(rf).get());
	}
	// A right shift of an unsigned value fills with zeros, and of a signed value with the sign.
	uint32_t opcode = (code == Opcode::ShiftLeft) ? SpvOpShiftLeftLogical : (lf & Compiler::FlagUnsigned) ? SpvOpShiftRightLogical : SpvOpShiftRightArithmetic;
	push(stack, compiler.add_binary_opcode(function, opcode, compiler.get_target_type(left), left, right));
}

// +, - and / with a float matrix work column by column, a scalar beside a matrix standing for every component;
// a matrix divided by a scalar is multiplied by its reciprocal. False when no operand is a matrix.
bool Compiler::apply_matrix(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, Opcode code, uint32_t left, uint32_t right) {
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	if(get_columns(lf) == 0 && get_columns(rf) == 0) return false;
	Flags matrix = (get_columns(lf) != 0) ? lf : rf;
	// Multiplication never reaches this function. % and integer matrices are rejected.
	bool valid = (code == Opcode::Add || code == Opcode::Sub || code == Opcode::Div) && (lf & Compiler::FlagFloat) && (rf & Compiler::FlagFloat);
	// A non-scalar operand must have the matrix's exact shape. A mat2 beside a mat3 fails.
	valid = valid && (is_scalar(lf) || (lf & ShapeMask) == (matrix & ShapeMask)) && (is_scalar(rf) || (rf & ShapeMask) == (matrix & ShapeMask));
	if(!valid) Parser::error("invalid operator %s for %s and %s\n", get_name(code), Compiler::get_type_name(lf).get(), Compiler::get_type_name(rf).get());
	uint32_t type = compiler.get_target_type(get_columns(lf) != 0 ? left : right);
	// Only the matrix divided by a scalar uses the reciprocal. A scalar divided by a matrix goes
	// through the column loop, with the scalar expanded.
	if(code == Opcode::Div && is_scalar(rf)) {
		uint32_t one = compiler.add_constant(compiler.get_target_type_name(right), String("1"));
		uint32_t reciprocal = compiler.add_binary_opcode(function, SpvOpFDiv, compiler.get_target_type(right), one, right);
		push(stack, compiler.add_binary_opcode(function, SpvOpMatrixTimesScalar, type, left, reciprocal));
		return true;
	}
	uint32_t opcode = (code == Opcode::Add) ? SpvOpFAdd : (code == Opcode::Sub) ? SpvOpFSub : SpvOpFDiv;
	uint32_t column_type = compiler.add_type(matrix & (KindWidthMask | Compiler::FlagVectorMask));
	// The scalar is expanded once into a column vector and used for every column. mat2 + 1.0 gives
	// two additions of a column with that vector.
	if(is_scalar(lf)) left = compiler.add_expand_opcode(function, column_type, left);
	if(is_scalar(rf)) right = compiler.add_expand_opcode(function, column_type, right);
	ArrayStack<uint32_t, 4> columns;
	ArrayStack<uint32_t, 1> index(1u, 0u);
	for(uint32_t c = 0; c < get_columns(matrix); c++) {
		index[0] = c;
		uint32_t l = is_scalar(lf) ? left : compiler.add_extract_opcode(function, column_type, left, index);
		uint32_t r = is_scalar(rf) ? right : compiler.add_extract_opcode(function, column_type, right, index);
		columns.append(compiler.add_binary_opcode(function, opcode, column_type, l, r));
	}
	uint32_t id = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpCompositeConstruct, { type, id }, &columns);
	compiler.add_target(id, type, compiler.get_target_flags(type), ~0u);
	push(stack, id);
	return true;
}

// Whether two values of one type are equal, as one bool: all components, columns, members and elements are.
uint32_t Compiler::compare_values(Compiler &compiler, Compiler::Function &function, uint32_t left, uint32_t right) {
	Flags flags = compiler.get_target_flags(left);
	uint32_t type = compiler.get_target_type(left);
	uint32_t boolean = compiler.add_type("b32");
	if(is_scalar(flags) || is_vector(flags)) {
		// An ordered float comparison is false when either side is NaN.
		uint32_t opcode = (flags & Compiler::FlagFloat) ? SpvOpFOrdEqual : is_integer(flags) ? SpvOpIEqual : (flags & Compiler::FlagBool) ? SpvOpLogicalEqual : 0u;
		if(opcode == 0) Parser::error("can't compare values of %s type\n", compiler.get_target_type_name(left).get());
		// Components are compared one by one, and a vector result is reduced to one bool with All.
		uint32_t result = compiler.add_binary_opcode(function, opcode, compiler.add_type(get_bool_flags(flags)), left, right);
		return is_vector(flags) ? emit(compiler, function, SpvOpAll, boolean, { result }) : result;
	}
	// the parts: elements, members or columns, each with its type and array length
	ArrayStack<uint32_t, 16> types, lengths;
	if(flags & Compiler::FlagArray) {
		uint32_t element = 0, length = 0;
		// The length must be a constant in the array's type words. A runtime or specialized length
		// can't be compared.
		const Compiler::Constant *count = find_array(compiler.words, type, element, length) ? compiler.get_constant(length) : nullptr;
		if(count == nullptr) Parser::error("can't compare arrays of %s without a constant size\n", compiler.get_target_type_name(left).get());
		for(uint64_t i = 0; i < count->values[0]; i++) {
			types.append(element);
			lengths.append(~0u);
		}
	} else if(flags & Compiler::FlagStructure) {
		const Compiler::Structure &structure = compiler.structures[compiler.get_structure(type)];
		// A member keeps its array length, so a member array is compared by its own length.
		for(uint32_t member : structure.members) {
			types.append(compiler.get_target_type(compiler.variables[member].id));
			lengths.append(compiler.variables[member].length);
		}
	} else if(get_columns(flags) != 0) {
		uint32_t column = compiler.add_type(flags & (KindWidthMask | Compiler::FlagVectorMask));
		for(uint32_t i = 0; i < get_columns(flags); i++) {
			types.append(column);
			lengths.append(~0u);
		}
	} else {
		Parser::error("can't compare values of %s type\n", compiler.get_target_type_name(left).get());
	}
	uint32_t result = ~0u;
	// Each part is extracted from both sides, compared recursively and joined with AND.
	for(uint32_t i = 0; i < types.size(); i++) {
		uint32_t l = emit(compiler, function, SpvOpCompositeExtract, types[i], { left, i });
		uint32_t r = emit(compiler, function, SpvOpCompositeExtract, types[i], { right, i });
		// The parts are registered with their lengths for the recursive call, which reads their
		// flags and, for arrays, their sizes.
		compiler.add_target(l, types[i], lengths[i]);
		compiler.add_target(r, types[i], lengths[i]);
		uint32_t equal = compare_values(compiler, function, l, r);
		result = (result == ~0u) ? equal : compiler.add_binary_opcode(function, SpvOpLogicalAnd, boolean, result, equal);
	}
	return result;
}

void Compiler::apply_binary(Compiler &compiler, Compiler::Function &function, Array<Operand> &stack, Opcode code) {
	// Both operands are checked before either is popped, so an underflow leaves the stack
	// unchanged.
	if(stack.size() < 2) Parser::error("stack underflow\n");
	Operand right_operand = stack.pop();
	Operand left_operand = stack.pop();
	// A literal operand gets its constant with get_id's default type before the two are unified.
	uint32_t left = get_id(compiler, left_operand);
	uint32_t right = get_id(compiler, right_operand);
	if(code == Opcode::ShiftLeft || code == Opcode::ShiftRight) {
		apply_shift(compiler, function, stack, code, left, right);
		return;
	}
	Flags aggregate = Compiler::FlagArray | Compiler::FlagStructure | Compiler::FlagColumnsMask;
	// Whole-value comparison covers arrays, structures and matrices on either side. Their
	// components are not compared to give a bool vector.
	if((code == Opcode::Equal || code == Opcode::NotEqual) && ((compiler.get_target_flags(left) | compiler.get_target_flags(right)) & aggregate)) {
		// arrays, structures and matrices compare as wholes; an array of another layout is copied to this one's first
		right = compiler.add_array_copy(function, compiler.get_target_type(left), right);
		if(compiler.get_target_type(left) != compiler.get_target_type(right)) {
			// an array is named with its size
			auto name = [&](uint32_t id) {
				String ret = compiler.get_target_type_name(id);
				uint32_t element = 0, length = 0;
				const Compiler::Constant *count = find_array(compiler.words, compiler.get_target_type(id), element, length) ? compiler.get_constant(length) : nullptr;
				if((compiler.get_target_flags(id) & Compiler::FlagArray) && count != nullptr) ret += String::format("[%u]", (uint32_t)count->values[0]);
				return ret;
			};
			Parser::error("invalid operator %s for %s and %s\n", get_name(code), name(left).get(), name(right).get());
		}
		uint32_t result = compare_values(compiler, function, left, right);
		if(code == Opcode::NotEqual) result = compiler.add_unary_opcode(function, SpvOpLogicalNot, compiler.add_type("b32"), result);
		push(stack, result);
		return;
	}
	// Kinds and widths are unified first, so the product, matrix and table paths see matching
	// kinds.
	convert_operands(compiler, function, left, right);
	if(code == Opcode::Mul && apply_product(compiler, function, stack, left, right)) return;
	// Besides +, - and /, this reaches %, which apply_matrix rejects when a matrix is involved.
	// Shifts have already returned.
	if(code != Opcode::Mul && code < Opcode::LessThan && apply_matrix(compiler, function, stack, code, left, right)) return;

	// a scalar beside a vector of its kind becomes that vector
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	// After conversion the kinds usually match, and then the scalar is expanded to the vector's
	// type.
	if((lf & Compiler::FlagKindMask) == (rf & Compiler::FlagKindMask)) {
		if(is_scalar(lf) && is_vector(rf)) left = compiler.add_expand_opcode(function, compiler.get_target_type(right), left);
		else if(is_scalar(rf) && is_vector(lf)) right = compiler.add_expand_opcode(function, compiler.get_target_type(left), right);
		lf = compiler.get_target_flags(left);
		rf = compiler.get_target_flags(right);
	}
	struct Row {
		uint32_t f, s, u, b;
	};
	// One row per opcode from Mul to LogicalOr, in Opcode order. The columns hold the instruction
	// for float, signed, unsigned and bool operands, and 0 marks a combination that is an error.
	static const Row rows[] = {
		{ SpvOpFMul, SpvOpIMul, SpvOpIMul, 0 },
		{ SpvOpFDiv, SpvOpSDiv, SpvOpUDiv, 0 },
		{ 0, SpvOpSMod, SpvOpUMod, 0 },
		{ SpvOpFAdd, SpvOpIAdd, SpvOpIAdd, 0 },
		{ SpvOpFSub, SpvOpISub, SpvOpISub, 0 },
		{ 0, SpvOpShiftLeftLogical, SpvOpShiftLeftLogical, 0 },
		{ 0, SpvOpShiftRightArithmetic, SpvOpShiftRightLogical, 0 },
		{ SpvOpFOrdLessThan, SpvOpSLessThan, SpvOpULessThan, 0 },
		{ SpvOpFOrdGreaterThan, SpvOpSGreaterThan, SpvOpUGreaterThan, 0 },
		{ SpvOpFOrdLessThanEqual, SpvOpSLessThanEqual, SpvOpULessThanEqual, 0 },
		{ SpvOpFOrdGreaterThanEqual, SpvOpSGreaterThanEqual, SpvOpUGreaterThanEqual, 0 },
		{ SpvOpFOrdEqual, SpvOpIEqual, SpvOpIEqual, SpvOpLogicalEqual },
		{ SpvOpFUnordNotEqual, SpvOpINotEqual, SpvOpINotEqual, SpvOpLogicalNotEqual },
		{ 0, SpvOpBitwiseAnd, SpvOpBitwiseAnd, 0 },
		// the exclusive or of two booleans is their inequality
		{ 0, SpvOpBitwiseXor, SpvOpBitwiseXor, SpvOpLogicalNotEqual },
		{ 0, SpvOpBitwiseOr, SpvOpBitwiseOr, 0 },
		{ 0, 0, 0, SpvOpLogicalAnd },
		{ 0, 0, 0, SpvOpLogicalOr },
	};
	static const Row logical_xor = { 0, 0, 0, SpvOpLogicalNotEqual };
	// LogicalXor lies outside the contiguous range, so it has a row of its own.
	const Row &row = (code == Opcode::LogicalXor) ? logical_xor : rows[(uint32_t)code - (uint32_t)Opcode::Mul];
	uint32_t opcode = 0;
	// An instruction is chosen only for two scalars or two vectors of the same kind and shape.
	// Matrices and aggregates left here are errors.
	if((lf & Compiler::FlagKindMask) == (rf & Compiler::FlagKindMask) && (is_scalar(lf) || is_vector(lf)) && (lf & ShapeMask) == (rf & ShapeMask)) {
		if(lf & Compiler::FlagFloat) opcode = row.f;
		else if(lf & Compiler::FlagUnsigned) opcode = row.u;
		else if(lf & Compiler::FlagSigned) opcode = row.s;
		else if(lf & Compiler::FlagBool) opcode = row.b;
	}
	if(opcode == 0) Parser::error("invalid operator %s for %s and %s\n", get_name(code), Compiler::get_type_name(lf).get(), Compiler::get_type_name(rf).get());
	bool comparison = (code >= Opcode::LessThan && code <= Opcode::NotEqual);
	// Comparisons give a bool of the operands' shape. Other operators keep the left operand's
	// type.
	uint32_t type = comparison ? compiler.add_type(get_bool_flags(lf)) : compiler.get_target_type(left);
	uint32_t result = compiler.add_binary_opcode(function, opcode, type, left, right);
	// two vectors are equal when all components are, and differ when any component does
	if(code == Opcode::NotEqual && is_vector(lf)) result = emit(compiler, function, SpvOpAny, compiler.add_type("b32"), { result });
	if(code == Opcode::Equal && is_vector(lf)) result = emit(compiler, function, SpvOpAll, compiler.add_type("b32"), { result });
	push(stack, result);
}

// Whether the instructions from start to end only compute values: no call, store, access chain, block or other
// memory access than the load of a whole variable, and no integer division that may divide by zero. Such code may
// run whether or not its value is used.
bool Compiler::is_plain(const Compiler &compiler, const Array<uint32_t> &words, uint32_t start, uint32_t end) {
	for(uint32_t i = start; i < end;) {
		// Each SPIR-V instruction's first word holds its word count in the high 16 bits and its
		// opcode in the low ones.
		uint32_t count = words[i] >> 16, opcode = words[i] & 0xffff;
		// A zero count or an instruction running past end would end the walk badly, so such a
		// range is not plain.
		if(count == 0 || i + count > end) return false;
		// The accepted ranges are SPIR-V's composite, conversion, arithmetic and relational or bit
		// instructions. None of these reads or writes memory.
		bool plain = (opcode >= SpvOpVectorExtractDynamic && opcode <= SpvOpTranspose) || (opcode >= SpvOpConvertFToU && opcode <= SpvOpBitcast) ||
			(opcode >= SpvOpSNegate && opcode <= SpvOpSMulExtended) || (opcode >= SpvOpAny && opcode <= SpvOpBitCount);
		if(opcode == SpvOpUDiv || opcode == SpvOpSDiv || opcode == SpvOpUMod || opcode == SpvOpSRem || opcode == SpvOpSMod) {
			// The divisor is the second operand, the fourth word after the opcode. A division is
			// plain only when the divisor is a constant whose components are all nonzero.
			const Compiler::Constant *divisor = compiler.get_constant(words[i + 4]);
			plain = (divisor != nullptr);
			for(uint32_t j = 0; divisor != nullptr && j < divisor->size; j++) plain = plain && (divisor->values[j] != 0);
		}
		if(opcode == SpvOpExtInst) {
			// the functions that take a pointer: Modf, Frexp and the interpolations
			uint32_t ext = words[i + 4];
			plain = (ext != 36 && ext != 52 && (ext < 76 || ext > 78));
		}
		if(opcode == SpvOpLoad) {
			// The loaded pointer must be a declared variable's own id. A load through an access
			// chain may go out of bounds, so it is not plain.
			auto index = compiler.indices.find(words[i + 3]);
			plain = index && index->value < compiler.variables.size() && compiler.variables[index->value].id == words[i + 3];
		}
		if(!plain) return false;
		i += count;
	}
	return true;
}

// Code after a terminator goes to a new block with a label of its own.
void Compiler::open_block(Compiler &compiler, Compiler::Function &function) {
	// Without this, words written after a branch or return would belong to no block.
	if(is_terminator(function.last_opcode)) compiler.add_opcode(function, SpvOpLabel, { compiler.num_ids++ });
}

// The label of the block being written; a block whose label is not known yet is ended by a branch to a new one.
uint32_t Compiler::get_label(Compiler &compiler, Compiler::Function &function) {
	// The block is opened first, so the label returned is the block the next instruction goes in.
	open_block(compiler, function);
	if(function.label != ~0u) return function.label;
	uint32_t label = compiler.num_ids++;
	// The branch closes the current block, so the label is that of a block with no other way in.
	compiler.add_opcode(function, SpvOpBranch, { label });
	compiler.add_opcode(function, SpvOpLabel, { label });
	return label;
}

Compiler::Arm Compiler::compile_arm(Compiler &compiler, Compiler::Function &function, Compiler::Scope *scope, const String &text) {
	Arm arm;
	// The label is allocated before compiling, so nested operators inside the arm that ask for the
	// current label get it.
	arm.label = compiler.num_ids++;
	arm.start = function.words.size();
	function.label = arm.label;
	const char *s = text.get();
	// The text is parsed as a complete expression. Text left over means the operand was cut at a
	// wrong place.
	arm.id = compiler.parse_expression(s, String(), function, scope);
	if(*s != 0) Parser::error("invalid expression\n");
	arm.end = function.words.size();
	// With no words written, the last opcode is taken as a label, so the block stays open after
	// the arm is placed.
	arm.last_opcode = (arm.end == arm.start) ? (uint32_t)SpvOpLabel : function.last_opcode;
	// Nested && or ?: in the arm can end it in another block. That block is the one that branches
	// to the merge.
	arm.end_label = function.label;
	return arm;
}

// Puts the words of an arm, taken out of the body, into the block of its label.
void Compiler::place_arm(Compiler &compiler, Compiler::Function &function, const Arm &arm, const uint32_t *words) {
	// The label opens the arm's block, which the caller must have ended with a branch or
	// conditional branch.
	compiler.add_opcode(function, SpvOpLabel, { arm.label });
	function.words.append(words, arm.end - arm.start);
	// After placement, the function is in the state the arm left it in, so a following get_label
	// returns the arm's final block.
	function.last_opcode = arm.last_opcode;
	function.label = arm.end_label;
}

// The kind and width both operands of a binary operator get, as GLSL converts implicitly: float before integers, the
// wider integer before the narrower, unsigned before signed of one width; wider before narrower.
Flags Compiler::get_common_flags(Flags lf, Flags rf) {
	Flags kind = lf & Compiler::FlagKindMask, width = lf & Compiler::FlagWidthMask;
	Flags rkind = rf & Compiler::FlagKindMask, rwidth = rf & Compiler::FlagWidthMask;
	// The right is wider when the widths differ, the left is not 64-bit, and the right is 64-bit
	// or is 32-bit beside a narrower left.
	bool right_wider = (rwidth != width && !(lf & Compiler::Flag64) && ((rf & Compiler::Flag64) || (!(lf & Compiler::Flag32) && (rf & Compiler::Flag32))));
	// A float left keeps its kind. A float right makes both float.
	if(rkind != kind && !(lf & Compiler::FlagFloat)) {
		if(rf & Compiler::FlagFloat) kind = rkind;
		else if(is_integer(lf) && is_integer(rf)) {
			// For integers of one width the unsigned kind wins; otherwise the wider kind does. i32
			// with u32 gives u32, and u16 with i32 gives i32.
			if(width == rwidth ? (rf & Compiler::FlagUnsigned) != 0 : right_wider) kind = rkind;
		}
		else if(!(lf & Compiler::FlagSigned) && (rf & Compiler::FlagSigned)) kind = rkind;
	}
	// f16 beside f32 gives f32, and i32 beside i64 gives i64.
	if(right_wider) width = rwidth;
	return kind | width;
}

// One value of ?: converted to the common kind and width and widened beside a vector.
uint32_t Compiler::convert_arm(Compiler &compiler, Compiler::Function &function, uint32_t id, Flags common, Flags other) {
	Flags flags = compiler.get_target_flags(id);
	// Arrays and structures pass unchanged. The phi or select then checks that their types agree.
	if(!is_scalar(flags) && !is_vector(flags) && get_columns(flags) == 0) return id;
	id = compiler.add_cast_opcodes(function, common, id);
	flags = compiler.get_target_flags(id);
	// A scalar beside a vector value becomes a vector of that size, so both values have one type.
	if(is_scalar(flags) && is_vector(other)) id = compiler.add_expand_opcode(function, compiler.add_type((flags & KindWidthMask) | (other & Compiler::FlagVectorMask)), id);
	return id;
}

// An index into a value that is no variable: a call's result, a constant, a swizzle. A constant index extracts; a
// variable one reads a vector's component directly and an array's element or a matrix's column through a copy.
void Compiler::apply_index(Compiler &compiler, Compiler::Function &function, Compiler::Scope *scope, Array<Operand> &stack, const String &text) {
	Operand operand = pop(stack);
	uint32_t id = get_id(compiler, operand);
	Flags flags = compiler.get_target_flags(id);
	uint32_t type = compiler.get_target_type(id);
	uint32_t size = 0, element = 0;
	if(flags & Compiler::FlagArray) {
		// An array value may carry no length, and then its type's length is used.
		size = compiler.get_target_length(id);
		if(size == ~0u) size = compiler.get_target_length(type);
		element = compiler.get_target_type(type);
	} else if(get_columns(flags) != 0) {
		size = get_columns(flags);
		element = compiler.add_type(flags & (KindWidthMask | Compiler::FlagVectorMask));
	} else if(is_vector(flags)) {
		size = get_vector_size(flags);
		element = compiler.add_type((flags & KindWidthMask) | Compiler::FlagScalar);
	} else {
		Parser::error("invalid operator %s for %s\n", get_name(Opcode::Index), Compiler::get_type_name(flags).get());
	}
	const char *s = text.get();
	// The index is a full expression of its own and is compiled before the extract or load.
	uint32_t index = compiler.parse_expression(s, String(), function, scope);
	s += Parser::skipSpaces(s);
	if(*s == ',') comma_operator();
	if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	Flags index_flags = compiler.get_target_flags(index);
	// Only scalar integers can index. A float or a vector index is an error.
	if(!is_scalar(index_flags) || !is_integer(index_flags)) Parser::error("invalid index type %s\n", Compiler::get_type_name(index_flags).get());
	const Compiler::Constant *constant = compiler.get_constant(index);
	if(constant != nullptr) {
		// An unsigned index is read from its low 32 bits and a signed one as a 64-bit value, so -1
		// stays negative and fails the range check.
		int64_t value = (index_flags & Compiler::FlagSigned) ? (int64_t)constant->values[0] : (int64_t)(constant->values[0] & 0xffffffffu);
		// A length of 0 or ~0u is unknown, so the index is not checked.
		if(size != ~0u && size != 0 && (value < 0 || value >= (int64_t)size)) Parser::error("index %lld is out of range for %u elements\n", (long long)value, size);
		ArrayStack<uint32_t, 1> indices(1u, (uint32_t)value);
		push(stack, compiler.add_extract_opcode(function, element, id, indices));
		return;
	}
	if(is_vector(flags)) {
		// A vector is indexed by a variable index without a copy.
		push(stack, emit(compiler, function, SpvOpVectorExtractDynamic, element, { id, index }));
		return;
	}
	// a copy in a local variable is indexed through a pointer
	uint32_t local = compiler.add_variable(String(), compiler.get_target_type_name(id), (flags & Compiler::FlagArray) ? size : ~0u, SpvStorageClassFunction, scope);
	compiler.variables[local].function = function.index;
	// The copy is marked as used and added to the function's variables, so its declaration is
	// emitted with the function.
	compiler.variables[local].used = true;
	function.variables.append(local);
	uint32_t pointer = compiler.variables[local].id;
	compiler.add_target(pointer, type, flags, (flags & Compiler::FlagArray) ? size : ~0u);
	compiler.add_opcode(function, SpvOpStore, { pointer, id });
	uint32_t chain = compiler.num_ids++;
	// The access chain's pointer has the element type and the function storage class of the copy.
	compiler.add_opcode(function, SpvOpAccessChain, { compiler.add_pointer(element, ~0u, SpvStorageClassFunction), chain, pointer, index });
	push(stack, emit(compiler, function, SpvOpLoad, element, { chain }));
}

// && and ||: the right operand runs only when the left one doesn't decide, unless it is a plain value.
void Compiler::apply_logical(Compiler &compiler, Compiler::Function &function, Compiler::Scope *scope, Array<Operand> &stack, Opcode code, const String &text) {
	Operand left_operand = pop(stack);
	uint32_t left = get_id(compiler, left_operand);
	// The block is opened first, so the saved label is the block that holds the left value.
	open_block(compiler, function);
	// These are restored if the arm's words are taken out and placed in a block of its own.
	uint32_t label = function.label, last_opcode = function.last_opcode;
	Arm arm = compile_arm(compiler, function, scope, text);
	uint32_t right = arm.id;
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	// Both sides must be bools of the same width and shape, scalar or vector.
	if(!(lf & Compiler::FlagBool) || (lf & KindWidthMask) != (rf & KindWidthMask) || !(is_scalar(lf) || is_vector(lf)) || (lf & ShapeMask) != (rf & ShapeMask)) {
		Parser::error("invalid operator %s for %s and %s\n", get_name(code), Compiler::get_type_name(lf).get(), Compiler::get_type_name(rf).get());
	}
	uint32_t type = compiler.get_target_type(left);
	bool plain = is_plain(compiler, function.words, arm.start, arm.end);
	if(plain) {
		// compile_arm set the label ahead for the arm's block. A plain arm stays inline, so the
		// label of the block it is in is restored.
		function.label = label;
		push(stack, compiler.add_binary_opcode(function, (code == Opcode::LogicalAnd) ? SpvOpLogicalAnd : SpvOpLogicalOr, type, left, right));
		return;
	}
	// The arm's words are copied out, then cut from the body, so they can be put after the branch
	// that skips them.
	ArrayStack<uint32_t, 256> taken(function.words.get() + arm.start, arm.end - arm.start);
	function.words.resize(arm.start);
	function.last_opcode = last_opcode;
	function.label = label;
	if(is_vector(lf)) {
		// bool vectors combine component by component, so both run
		compiler.add_opcode(function, SpvOpBranch, { arm.label });
		place_arm(compiler, function, arm, taken.get());
		push(stack, compiler.add_binary_opcode(function, (code == Opcode::LogicalAnd) ? SpvOpLogicalAnd : SpvOpLogicalOr, type, left, right));
		return;
	}
	// The label of the block the conditional branch leaves. It is the phi's predecessor when the
	// arm is skipped.
	uint32_t from = get_label(compiler, function);
	uint32_t merge = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpSelectionMerge, { merge, SpvSelectionControlMaskNone });
	// && runs the arm only when the left is true, and || only when it is false. Otherwise the
	// branch goes straight to the merge.
	if(code == Opcode::LogicalAnd) compiler.add_opcode(function, SpvOpBranchConditional, { left, arm.label, merge });
	else compiler.add_opcode(function, SpvOpBranchConditional, { left, merge, arm.label });
	place_arm(compiler, function, arm, taken.get());
	// Taken after placing the arm, since nested operators in the arm can end it in another block.
	uint32_t end = get_label(compiler, function);
	compiler.add_opcode(function, SpvOpBranch, { merge });
	compiler.add_opcode(function, SpvOpLabel, { merge });
	// When the arm is skipped the left value decides. For a && b with a false, the phi yields
	// false.
	push(stack, emit(compiler, function, SpvOpPhi, type, { left, from, right, end }));
}

// ?: with a bool condition runs the chosen value only, unless both are plain values; a bool vector selects component
// by component from both.
void Compiler::apply_condition(Compiler &compiler, Compiler::Function &function, Compiler::Scope *scope, Array<Operand> &stack, const String &true_text, const String &false_text) {
	Operand condition_operand = pop(stack);
	// A literal condition gets its constant with get_id's default type.
	uint32_t condition = get_id(compiler, condition_operand);
	Flags cf = compiler.get_target_flags(condition);
	open_block(compiler, function);
	uint32_t label = function.label, last_opcode = function.last_opcode;
	// Both arms are written one after the other at the end of the body, each with a label
	// allocated ahead.
	Arm arms[2] = { compile_arm(compiler, function, scope, true_text), compile_arm(compiler, function, scope, false_text) };
	uint32_t left = arms[0].id, right = arms[1].id;
	Flags lf = compiler.get_target_flags(left), rf = compiler.get_target_flags(right);
	Flags common = get_common_flags(lf, rf);
	// The shape each value is widened to is the other value's, unless that other value is a
	// scalar.
	Flags lshape = is_scalar(lf) ? rf : lf, rshape = is_scalar(rf) ? lf : rf;
	// Both arms are tested as one range.
	bool plain = is_plain(compiler, function.words, arms[0].start, arms[1].end);
	// A scalar bool condition branches when an arm has side effects, or when the values are
	// arrays, structures or matrices that select does not take. A vector condition never branches,
	// so both arms run.
	bool branch = (cf & Compiler::FlagBool) && is_scalar(cf) && (!plain || (!is_scalar(lf) && !is_vector(lf)));
	ArrayStack<uint32_t, 256> taken(function.words.get() + arms[0].start, arms[1].end - arms[0].start);
	// The words are moved only when they have to be: for a branch, or when they are not plain and
	// need their own blocks.
	if(!plain || branch) {
		function.words.resize(arms[0].start);
		function.last_opcode = last_opcode;
	}
	function.label = label;
	if(!branch) {
		if(!plain) {
			// Each arm is entered by a branch, so both run in order in blocks with the labels they
			// were compiled with.
			compiler.add_opcode(function, SpvOpBranch, { arms[0].label });
			place_arm(compiler, function, arms[0], taken.get());
			compiler.add_opcode(function, SpvOpBranch, { arms[1].label });
			place_arm(compiler, function, arms[1], taken.get() + (arms[1].start - arms[0].start));
		}
		left = convert_arm(compiler, function, left, common, rshape);
		right = convert_arm(compiler, function, right, common, lshape);
		Operand operand;
		operand.id = condition;
		// The condition goes back on the stack because apply_select pops it.
		stack.append(static_cast<Operand&&>(operand));
		apply_select(compiler, function, stack, left, right);
		return;
	}
	uint32_t merge = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpSelectionMerge, { merge, SpvSelectionControlMaskNone });
	// The true arm is placed first, matching arms[0].
	compiler.add_opcode(function, SpvOpBranchConditional, { condition, arms[0].label, arms[1].label });
	uint32_t values[2], ends[2];
	for(uint32_t i = 0; i < 2; i++) {
		place_arm(compiler, function, arms[i], taken.get() + (arms[i].start - arms[0].start));
		// The conversion is emitted inside the arm's block, so the phi receives the converted
		// value from that block.
		values[i] = convert_arm(compiler, function, arms[i].id, common, (i == 0) ? rshape : lshape);
		// an array of another stride than the first value's is copied to its type, element by element
		if(i == 1) values[1] = compiler.add_array_copy(function, compiler.get_target_type(values[0]), values[1]);
		// Each arm may have ended in another block, so its predecessor label is read after the
		// conversion.
		ends[i] = get_label(compiler, function);
		compiler.add_opcode(function, SpvOpBranch, { merge });
	}
	compiler.add_opcode(function, SpvOpLabel, { merge });
	uint32_t type = compiler.get_target_type(values[0]);
	// The phi needs one type. Different structures or array lengths fail here.
	if(type != compiler.get_target_type(values[1])) {
		Parser::error("invalid operator %s for %s and %s with %s condition\n", get_name(Opcode::Select), compiler.get_target_type_name(values[0]).get(), compiler.get_target_type_name(values[1]).get(), Compiler::get_type_name(cf).get());
	}
	uint32_t id = compiler.num_ids++;
	compiler.add_opcode(function, SpvOpPhi, { type, id, values[0], ends[0], values[1], ends[1] });
	// The phi keeps the first value's flags and length, so an array result still knows its size.
	compiler.add_target(id, type, compiler.get_target_flags(values[0]), compiler.get_target_length(values[0]));
	push(stack, id);
}

// The value converted to the type the caller expects: kind and width, a scalar widened, a bool vector reduced.
uint32_t Compiler::convert_result(Compiler &compiler, Compiler::Function &function, Operand &operand, const String &type, Compiler::Scope *scope) {
	// a float becomes an integer only through a constructor, which says how it is rounded
	if(operand.id == ~0u && !type.empty() && Parser::isFloat(operand.text.get() + (operand.text[0] == '-' ? 1 : 0))) {
		// A float literal with an integer target is rejected before it would become an integer
		// constant.
		Flags target = compiler.get_target_flags(compiler.add_type(type, ~0u, scope));
		if(is_integer(target)) Parser::error("can't convert %s to %s\n", "f32", Compiler::get_type_name(target).get());
	}
	// A literal becomes a constant of the requested type at once. "1" with type float gives a
	// float constant and needs no cast.
	uint32_t id = get_id(compiler, operand, type);
	Flags flags = compiler.get_target_flags(id);
	// An empty type means any result is accepted, and arrays and structures are never converted.
	if(type.empty() || (flags & (Compiler::FlagArray | Compiler::FlagStructure))) return id;
	uint32_t type_id = compiler.add_type(type, ~0u, scope);
	if(type_id == compiler.get_target_type(id)) return id;
	Flags target = compiler.get_target_flags(type_id);
	if(target & (Compiler::FlagArray | Compiler::FlagStructure)) return id;
	// A float is not turned into an integer implicitly, even when the caller expects one.
	if((flags & Compiler::FlagFloat) && is_integer(target)) {
		Parser::error("can't convert %s to %s\n", Compiler::get_type_name(flags).get(), Compiler::get_type_name(target).get());
	}
	id = compiler.add_cast_opcodes(function, target, id);
	flags = compiler.get_target_flags(id);
	// A scalar becomes a vector of the target's size, as in vec3 v = 1.0.
	if(get_vector_size(target) != 0 && is_scalar(flags)) {
		if(is_vector(target)) id = compiler.add_expand_opcode(function, type_id, id);
	} else if(is_scalar(target) && (flags & Compiler::FlagBool) && is_vector(flags)) {
		id = emit(compiler, function, SpvOpAll, type_id, { id });
	}
	return id;
}

// Variables that an instruction may not store to; a value loaded from them can't be incremented.
bool Compiler::is_read_only(const Compiler &compiler, const Compiler::Variable &variable) {
	// A variable is read-only when it is marked so, or when the storage of the variable it belongs
	// to forbids stores.
	if(variable.read_only) return true;
	const Compiler::Variable *root = &variable;
	// A block member is judged by the storage of the block variable that holds it.
	if(variable.structure != ~0u) {
		uint32_t block = compiler.structures[variable.structure].variable;
		if(block != ~0u) root = &compiler.variables[block];
	}
	uint32_t storage = root->storage;
	// Inputs, uniform constants and push constants can't be stored to.
	if(storage == SpvStorageClassInput || storage == SpvStorageClassUniformConstant || storage == SpvStorageClassPushConstant) return true;
	// In uniform storage, only a structure marked BufferBlock and without NonWritable can be
	// written.
	if(storage == SpvStorageClassUniform) {
		Flags flags = compiler.get_target_flags(root->id);
		if(!(flags & Compiler::FlagStructure)) return true;
		// an array of blocks is read through its element type
		uint32_t type = compiler.get_target_type(root->id);
		if(compiler.get_target_flags(type) & Compiler::FlagArray) type = compiler.get_target_type(type);
		auto index = compiler.indices.find(type);
		// A type that is not a known structure is treated as read-only.
		if(!index || index->value >= compiler.structures.size()) return true;
		return !compiler.structures[index->value].decorations.find(SpvDecorationBufferBlock) || root->decorations.find(SpvDecorationNonWritable);
	}
	return false;
}

// The operator at the text: prefix, postfix or binary by whether an operand is expected; size is its length in characters.
Compiler::Opcode Compiler::read_operator(const char *s, bool &operand, uint32_t &size) {
	char c = *s;
	Opcode code = Opcode::Unknown;
	size = 1;
	// "++" and "--" are prefix where an operand is expected and postfix after one. After a postfix
	// form, operand stays false.
	if((c == '+' || c == '-') && s[1] == c) {
		code = (c == '+') ? (operand ? Opcode::PreIncrement : Opcode::PostIncrement) : (operand ? Opcode::PreDecrement : Opcode::PostDecrement);
		size = 2;
	} else if(!operand) {
		switch(c) {
			case '*': code = Opcode::Mul; break;
			case '/': code = Opcode::Div; break;
			case '%': code = Opcode::Mod; break;
			case '+': code = Opcode::Add; break;
			case '-': code = Opcode::Sub; break;
			case '^': code = (s[1] == '^') ? Opcode::LogicalXor : Opcode::BitwiseXor; break;
			case '?': code = Opcode::Select; break;
			case '&': code = (s[1] == '&') ? Opcode::LogicalAnd : Opcode::BitwiseAnd; break;
			case '|': code = (s[1] == '|') ? Opcode::LogicalOr : Opcode::BitwiseOr; break;
			case '<': code = (s[1] == '=') ? Opcode::LessEqual : (s[1] == '<') ? Opcode::ShiftLeft : Opcode::LessThan; break;
			case '>': code = (s[1] == '>') ? Opcode::ShiftRight : (s[1] == '=') ? Opcode::GreaterEqual : Opcode::GreaterThan; break;
			// A lone '=' or '!' after a value leaves code Unknown and fails just below.
			case '=': if(s[1] == '=') code = Opcode::Equal; break;
			case '!': if(s[1] == '=') code = Opcode::NotEqual; break;
		}
		if(code == Opcode::Unknown) Parser::error("unknown operator\n");
		if(code == Opcode::LogicalAnd || code == Opcode::LogicalOr || code == Opcode::LogicalXor || code == Opcode::LessEqual || code == Opcode::ShiftLeft ||
			code == Opcode::ShiftRight || code == Opcode::GreaterEqual || code == Opcode::Equal || code == Opcode::NotEqual) size = 2;
		operand = true;
	} else {
		// Where an operand is expected, unary plus gives Unknown, which parse_expression skips, so
		// +x reads as x.
		if(c == '-') code = Opcode::Negate;
		else if(c == '!') code = Opcode::LogicalNot;
		else if(c == '~') code = Opcode::Not;
		else if(c != '+') Parser::error("unknown operator\n");
	}
	return code;
}

// variable_operand -> name [ '.' 'length' '(' ')' | { '[' expression ']' | '.' field } ]
void Compiler::parse_variable_operand(const char *&s, const String &word, uint32_t index, Array<Code> &output, Function &function, Scope *scope) {
	StringStack<64> token, region;
	const Variable &variable = variables[index];
	// A variable with value text is read as that literal and folds like any number.
	if(!variable.value.empty()) {
		output.append(Code(Opcode::Constant, variable.value));
	} else if(variable.specialization) {
		output.append(Code(variable.id, ~0u));
	} else if(variable.parameter != ~0u && *s != '.' && *s != '[' && (function.loops == 0 || is_opaque_type(variable.type))) {
		// inside a loop a later statement may write the parameter, so there it is read from its local copy
		output.append(Code(variable.id, ~0u));
	} else if(variable.length == ~0u || *s != '.') {
		// the value is read when the expression runs, so that calls and assignments before it in the text come first
		bool length = false;
		uint32_t suffix = read_suffix(s, length);
		// Without .length() at the end, the read is deferred to a Load code carrying the suffix
		// text.
		if(!length) {
			output.append(Code(Opcode::Load, word, String(s, suffix)));
			s += suffix;
			return;
		}
		bool read_only = is_read_only(*this, variable);
		// parse_variable reads the access chain up to .length and leaves the member access state
		// that is used below.
		uint32_t pointer = parse_variable(s, word, function, scope, false);
		// The suffix ends in .length(). If parse_variable stopped at it on an array, its length is
		// wanted. Otherwise the value is loaded and the .length() text is left for the scan.
		if(strncmp(s, ".length", 7) == 0 && (get_target_flags(pointer) & FlagArray)) {
			// the length of an array member reached through an instance or an array of blocks
			s += Parser::readName(s + 1, token) + 1;
			s += Parser::readRegion(s, region, '(', ')');
			if(token != "length" || !region.empty()) Parser::error("unknown array function %s(%s)\n", token.get(), region.get());
			uint32_t length = get_target_length(pointer);
			// A nonzero length is known from the type and becomes a literal.
			if(length != 0) {
				output.append(Code(Opcode::Constant, String::fromu32(length)));
				return;
			}
			// A runtime array's length needs the structure that holds it, taken from the last
			// member access.
			if(member_access.structure == ~0u) Parser::error("unknown array function %s(%s)\n", token.get(), region.get());
			uint32_t parent = member_access.base;
			if(!member_access.chain.empty()) {
				parent = num_ids++;
				// The chain up to the enclosing structure is rebuilt, because OpArrayLength takes
				// that structure's pointer and the member's position.
				add_opcode(function, SpvOpAccessChain, { add_pointer(member_access.structure, ~0u, member_access.storage), parent, member_access.base }, &member_access.chain);
				add_target(parent, member_access.structure, ~0u);
			}
			uint32_t id = emit(*this, function, SpvOpArrayLength, add_type("u32"), { parent, member_access.position });
			// OpArrayLength gives an unsigned 32-bit value, and it is cast to a signed 32-bit int
			// for .length().
			output.append(Code(add_cast_opcodes(function, FlagSigned | Flag32 | FlagScalar, id), ~0u));
			return;
		}
		uint32_t id = load(*this, function, pointer);
		output.append(Code(id, read_only ? ~0u : pointer));
	} else {
		uint32_t length = variable.length;
		// A sized array variable followed by '.' can only be .length(); any other member is an
		// error.
		s += Parser::readName(s + 1, token) + 1;
		s += Parser::readRegion(s, region, '(', ')');
		if(token != "length" || !region.empty()) Parser::error("unknown array function %s(%s)\n", token.get(), region.get());
		auto specialized = specialization_lengths.find(index);
		if(specialized) {
			// the length follows the specialization constant that sizes the array
			output.append(Code(add_cast_opcodes(function, FlagSigned | Flag32 | FlagScalar, specialized->value), ~0u));
			return;
		}
		uint32_t block = (variables[index].structure != ~0u) ? structures[variables[index].structure].variable : ~0u;
		// A runtime array in a buffer block has length 0, and OpArrayLength is applied to the
		// block variable itself.
		if(length == 0 && block != ~0u) {
			// a runtime array ends a buffer block, and its length is known only when the shader runs
			const Structure &structure = structures[variables[index].structure];
			uint32_t member = structure.members.findIndex(index);
			uint32_t id = emit(*this, function, SpvOpArrayLength, add_type("u32"), { variables[block].id, member });
			output.append(Code(add_cast_opcodes(function, FlagSigned | Flag32 | FlagScalar, id), ~0u));
			return;
		}
		// Otherwise the length is a literal of the declared size.
		output.append(Code(Opcode::Constant, String::fromu32(length)));
	}
}

// call_operand -> ( function_name | builtin_name | type [ '[' [ constant_expression ] ']' ] ) '(' [ expression { ',' expression } ] ')'
Compiler::Code Compiler::parse_call_operand(const char *&s, const String &word, Scope *scope) {
	StringStack<64> token, region;
	Opcode code = Opcode::Unknown;
	String code_name = word;
	// Names are tried in order: user functions, internal functions, then GLSL.std.450 functions,
	// types and structures.
	if(get_function(word, String()) != ~0u) {
		code = Opcode::Function;
	} else if(is_internal_function(word)) {
		code = Opcode::Internal;
	} else if(std450_names.find(word)) {
		code = Opcode::External;
		// The extended instruction set's import id is allocated on first use only.
		if(std450_id == ~0u) std450_id = num_ids++;
	} else {
		auto type_name = type_names.find(word);
		// a GLSL built-in that this compiler does not provide says so
		if(!type_name && word == "matrixCompMult") Parser::error("built-in function %s is not supported\n", word.get());
		if(!type_name && get_structure(word, scope) == ~0u) Parser::error("unexpected \"%s\"\n", word.get());
		code = Opcode::Convert;
		// The type name is mapped to its internal name. A structure keeps its own name.
		if(type_name) code_name = type_name->value;
		if(*s == '[') {
			// an array constructor: the length, which may be left to the arguments
			s += Parser::readRegion(s, token, '[', ']');
			code_name += "[";
			code_name += token;
			code_name += "]";
			s += Parser::skipSpaces(s);
			if(*s == '[') Parser::error("array of arrays %s[%s][] is not supported\n", word.get(), token.get());
		}
	}
	// The arguments are kept as text and compiled when the code runs, so side effects happen in
	// postfix order.
	s += Parser::readRegion(s, region, '(', ')');
	return Code(code, code_name, region);
}

// A variable read where the expression runs, with what its access chain leaves: swizzles, .length() and indices.
void Compiler::apply_load(const Code &code, Array<Operand> &stack, Function &function, Scope *scope) {
	StringStack<64> token, region;
	const char *t = code.text.get();
	// Read-only is judged on the named variable, so its value can be read but not incremented.
	bool read_only = is_read_only(*this, variables[get_variable(code.name, scope)]);
	// parse_variable consumes the access chain and leaves t at the first swizzle, .length() or
	// index it does not take.
	uint32_t pointer = parse_variable(t, code.name, function, scope, false);
	uint32_t id = load(*this, function, pointer);
	push(stack, id, read_only ? ~0u : pointer);
	// what the access chain leaves applies to the value: swizzles, .length() and indices
	while(true) {
		t += Parser::skipSpaces(t);
		if(*t == '.') {
			t += Parser::readName(t + 1, token) + 1;
			if(token == "length") {
				// The parentheses are consumed here, and apply_swizzle then handles the name
				// "length".
				t += Parser::expectSymbol(t, '(');
				t += Parser::expectSymbol(t, ')');
			} else if(Parser::getSymbol(t) == '(' && !stack.empty() && stack.back().id != ~0u && (get_target_flags(stack.back().id) & FlagArray)) {
				// arrays have .length() only, as local arrays do
				t += Parser::readRegion(t, region, '(', ')');
				Parser::error("unknown array function %s(%s)\n", token.get(), region.get());
			}
			// A member of a loaded structure, a swizzle or .length() works on the value. From here
			// on, the stack top carries no pointer.
			apply_swizzle(*this, function, stack, token);
		} else if(*t == '[') {
			// A remaining index applies to the loaded value, for example a swizzled vector's
			// component.
			t += Parser::readRegion(t, region, '[', ']');
			apply_index(*this, function, scope, stack, region);
		} else {
			break;
		}
	}
	// read_suffix gave exactly this text, so leftover text means an unsupported form.
	if(*t != 0) Parser::error("unexpected \"%s\"\n", t);
}

// An assignment used as a value: it is compiled where it is reached, and its value is what it stored.
void Compiler::apply_assign(const Code &code, Array<Operand> &stack, Function &function, Scope *scope) {
	const char *t = code.text.get();
	// The store is compiled here, after the codes before it in postfix order.
	uint32_t pointer = parse_assignment(t, code.name, function, scope);
	if(*t != 0) Parser::error("unexpected \"%s\"\n", t);
	// The pushed value has no pointer, so (a = b)++ fails in apply_increment.
	push(stack, load(*this, function, pointer));
}

// Runs one postfix code on the value stack.
void Compiler::apply_code(const Code &code, Array<Operand> &stack, Function &function, Scope *scope) {
	switch(code.opcode) {
		case Opcode::Value:
			// A value is pushed with its pointer, which allows ++ and -- on a variable read during
			// the scan.
			push(stack, code.id, code.pointer);
			break;
		case Opcode::Constant: {
			// The literal stays text until its operator or the result needs an id, so negation and
			// ~ can fold it.
			Operand literal;
			literal.text = code.text;
			stack.append(static_cast<Operand&&>(literal));
			break;
		}
		case Opcode::Function: push(stack, parse_shader_function(code.text.get(), code.name, function, scope)); break;
		case Opcode::Internal: push(stack, parse_internal_function(code.text.get(), code.name, function, scope)); break;
		case Opcode::External: push(stack, parse_external_function(code.text.get(), code.name, function, scope)); break;
		case Opcode::Convert: push(stack, parse_constructor(code.text.get(), code.name, function, scope)); break;
		case Opcode::Swizzle: apply_swizzle(*this, function, stack, code.text); break;
		case Opcode::PreIncrement:
		case Opcode::PreDecrement:
		case Opcode::PostIncrement:
		case Opcode::PostDecrement: apply_increment(*this, function, stack, code.opcode); break;
		case Opcode::Negate:
		case Opcode::LogicalNot:
		case Opcode::Not: apply_prefix(*this, function, stack, code.opcode); break;
		case Opcode::LogicalAnd:
		case Opcode::LogicalOr: apply_logical(*this, function, scope, stack, code.opcode, code.text); break;
		case Opcode::Select: apply_condition(*this, function, scope, stack, code.name, code.text); break;
		case Opcode::Index: apply_index(*this, function, scope, stack, code.text); break;
		case Opcode::Load: apply_load(code, stack, function, scope); break;
		case Opcode::Assign: apply_assign(code, stack, function, scope); break;
		default:
			// Mul up to BitwiseOr, plus LogicalXor, are the binary operators that apply_binary
			// handles.
			if((code.opcode >= Opcode::Mul && code.opcode < Opcode::LogicalAnd) || code.opcode == Opcode::LogicalXor) apply_binary(*this, function, stack, code.opcode);
			else Parser::error("unknown opcode %s\n", get_name(code.opcode));
			break;
	}
}

// expression -> unary { binary_operator unary } [ '?' expression ':' expression ] ;  unary -> { prefix } primary { postfix }
uint32_t Compiler::parse_expression(const char *&src, const String &type, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	ArrayStack<Code, 16> operators;
	ArrayStack<Code, 16> output;
	StringStack<64> name, token, region;
	// true while an operand is expected next. This tells prefix from binary operators, as in a -
	// -b.
	bool operand = true;

	// Operators that bind at least as tightly are moved to the output first. a - b + c gives a b
	// Sub c Add.
	auto push_operator = [&](Opcode code) {
		while(!operators.empty() && get_priority(operators.back().opcode) >= get_priority(code)) output.append(operators.pop());
		operators.append(Code(code));
	};

	const char *s = src;
	while(*s) {
		s += Parser::skipSpaces(s);
		char c = *s;
		// A comma inside an open parenthesis is handed to comma_operator. A comma at the outer
		// level ends the expression.
		if(c == ',') {
			// a comma inside parentheses can only be the comma operator
			for(const Code &code : operators) {
				if(code.opcode == Opcode::Parentheses) comma_operator();
			}
		}
		// The terminator is not consumed, so src is left on it for the caller.
		if(c == 0 || c == ',' || c == ';') break;

		if(strchr("=!<>&|*/%+-^?~", c) != nullptr) {
			uint32_t size = 1;
			// Saved before read_operator sets operand for what follows the operator.
			bool prefix = operand;
			Opcode code = read_operator(s, operand, size);
			s += size;
			if(code == Opcode::Unknown) continue;
			// a prefix operator applies to what follows it, so it ends no operator before it: - -x, !!b
			if(prefix) operators.append(Code(code));
			else push_operator(code);
			// the right operand of && and || and both values of ?: are compiled when the operator runs
			if(code == Opcode::LogicalAnd || code == Opcode::LogicalOr) {
				// The right operand's text is stored in the operator, and the value stack later
				// holds only the left value. The operator is left on the stack, where tighter
				// operators that follow can't reach it.
				s += read_lazy_operand(s, (code == Opcode::LogicalAnd) ? LazyAnd : LazyOr, operators.back().text);
				operand = false;
			} else if(code == Opcode::Select) {
				// The condition is complete once push_operator has flushed the tighter operators,
				// so a postfix Select follows it directly. a < b ? x : y gives a b LessThan
				// Select(x, y).
				operators.pop();
				String true_text, false_text;
				s += read_lazy_operand(s, LazyTrue, true_text);
				if(*s != ':') Parser::error("invalid expression\n");
				s++;
				s += read_lazy_operand(s, LazyFalse, false_text);
				output.append(Code(Opcode::Select, true_text, false_text));
				// The select's values are consumed as text, so a binary operator is expected next.
				operand = false;
			}
			continue;
		}
		if(c == ':') {
			while(!operators.empty() && operators.back().opcode != Opcode::Select) output.append(operators.pop());
			if(operators.empty()) Parser::error("invalid expression\n");
			s++;
			operand = true;
			continue;
		}
		if(c == ')') {
			while(!operators.empty() && operators.back().opcode != Opcode::Parentheses) output.append(operators.pop());
			if(operators.empty()) Parser::error("invalid expression\n");
			operators.pop();
			s++;
			operand = false;
			continue;
		}
		if(c == '(') {
			operators.append(Code(Opcode::Parentheses));
			s++;
			operand = true;
			continue;
		}
		if(Parser::isNumber(s)) {
			// check_literal validates the number's text, which then stays a literal.
			s += Parser::readNumber(s, token);
			check_literal(token.get());
			output.append(Code(Opcode::Constant, token));
			operand = false;
			continue;
		}
		// A bracket after a value is an index, and its text is kept for apply_index.
		if(c == '[' && !operand) {
			s += Parser::readRegion(s, region, '[', ']');
			output.append(Code(Opcode::Index, region));
			continue;
		}
		// A member, swizzle or .length() after a value that is no variable, such as a call's
		// result.
		if(c == '.') {
			if(operand) Parser::error("unexpected '.'\n");
			s += Parser::readName(s + 1, token) + 1;
			if(token == "length") {
				s += Parser::expectSymbol(s, '(');
				s += Parser::expectSymbol(s, ')');
			}
			output.append(Code(Opcode::Swizzle, token));
			operand = false;
			continue;
		}

		s += Parser::readName(s, name);
		s += Parser::skipSpaces(s);
		bool expected = operand;
		operand = false;
		String word(name);
		// The bool literals become constants at once, not literal text.
		if(word == "true" || word == "false") {
			output.append(Code(add_constant("b32", (uint64_t)(word == "true")), ~0u));
			continue;
		}
		uint32_t index = get_variable(word, scope);
		bool swizzle = false;
		// An assignment is taken as a value only at the start or right after '(', so (a = b) + 1
		// stores and then adds.
		if(index != ~0u && expected && (operators.empty() || operators.back().opcode == Opcode::Parentheses) && is_assignment(s, swizzle)) {
			// an assignment used as a value: compiled when it is reached, its value is what it stored
			if(swizzle) Parser::error("can't use a swizzled assignment as a value\n");
			// The assignment's text runs to a ':' with no pending '?', a comma, a semicolon, an
			// unmatched closer or the end.
			s += read_lazy_operand(s, LazyFalse, region);
			output.append(Code(Opcode::Assign, word, region));
			continue;
		}
		if(index != ~0u) {
			parse_variable_operand(s, word, index, output, function, scope);
			continue;
		}
		// Any other name is a call or constructor, and it fails there if it is neither.
		output.append(parse_call_operand(s, word, scope));
	}
	while(!operators.empty()) {
		// An unmatched '(' is still on the stack.
		if(operators.back().opcode == Opcode::Parentheses) Parser::error("invalid expression\n");
		output.append(operators.pop());
	}
	if(output.empty()) Parser::error("invalid expression\n");

	ArrayStack<Operand, 16> stack;
	// The postfix codes run in order. The instructions they emit appear in the order the values
	// are evaluated.
	for(uint32_t i = 0; i < output.size(); i++) {
		apply_code(output[i], stack, function, scope);
	}
	// Two values with no operator between them, as in "a b", leave more than one.
	if(stack.size() != 1) Parser::error("invalid expression\n");
	uint32_t id = convert_result(*this, function, stack[0], type, scope);
	// src moves past the expression only once it has compiled.
	src = s;
	return id;
}

}
