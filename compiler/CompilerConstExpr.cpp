// Compile-time evaluation of constant expressions on their text: sizes, layout values, case labels, const initializers and their typed values.
#include "compiler/Compiler.h"

#include <cstring>

#include "compiler/Parser.h"

namespace Velk {

namespace {

enum Code : uint32_t {
	Unknown, Parentheses, Literal, Negate, Not, Mul, Div, Mod, Add, Sub, ShiftLeft, ShiftRight, BitwiseAnd, BitwiseXor, BitwiseOr,
	NumCodes,
};

const char *const names[NumCodes] = {
	"Unknown", "Parentheses", "Constant", "Negate", "Not", "Mul", "Div", "Mod", "Add", "Sub",
	"ShiftLeft", "ShiftRight", "BitwiseAnd", "BitwiseXor", "BitwiseOr",
};

const unsigned char priorities[NumCodes] = { 0, 0, 0, 7, 7, 6, 6, 6, 5, 5, 4, 4, 3, 2, 1 };

struct Item {
	uint32_t type = Unknown;
	String text;
};

// The width of a float text by its suffix: an unsuffixed literal is a float.
uint32_t get_text_width(const String &text) {
	uint32_t size = text.size();
	if(size >= 2 && (text[size - 1] == 'f' || text[size - 1] == 'F')) {
		char c = text[size - 2];
		if(c == 'l' || c == 'L') return 64;
		if(c == 'h' || c == 'H') return 16;
	}
	return 32;
}

// Integer kinds of number texts by their suffixes, in the order an operand converts to the other's kind.
enum IntegerKind : uint32_t { KindShort, KindUshort, KindInt, KindUint, KindLong, KindUlong };

uint32_t get_integer_kind(const String &text) {
	const char *s = text.get();
	uint32_t ret = Parser::isLong(s) ? KindLong : Parser::isShort(s) ? KindShort : KindInt;
	while(*s == '-' || *s == '+' || *s == ' ') s++;
	return Parser::isUnsigned(s) ? ret + 1 : ret;
}

// The integer kind of a scalar type code, or ~0u for another type.
uint32_t get_type_kind(const String &type) {
	static const char *const types[] = { "i16", "u16", "i32", "u32", "i64", "u64" };
	for(uint32_t i = 0; i < 6; i++) {
		if(type == types[i]) return i;
	}
	return ~0u;
}

// A value cut to the width of an integer kind and extended to 64 bits: a signed kind sign-extends, an unsigned one doesn't.
uint64_t wrap_integer(uint64_t value, uint32_t kind) {
	switch(kind) {
		case KindShort: return (uint64_t)(int64_t)(int16_t)(uint16_t)value;
		case KindUshort: return (uint16_t)value;
		case KindInt: return (uint64_t)(int64_t)(int32_t)(uint32_t)value;
		case KindUint: return (uint32_t)value;
	}
	return value;
}

// A value as the text of an integer kind: cut to its width, with its suffix.
String get_integer_text(uint64_t value, uint32_t kind) {
	if(kind == KindShort) return String::fromi32((int16_t)(uint16_t)value) + "s";
	if(kind == KindUshort) return String::fromu32((uint16_t)value) + "us";
	if(kind == KindInt) return String::fromi32((int32_t)(uint32_t)value);
	if(kind == KindUint) return String::fromu32((uint32_t)value) + "u";
	if(kind == KindLong) return String::fromi64((int64_t)value) + "l";
	return String::fromu64(value) + "ul";
}

// A number text's value converted from its own kind to a kind, in 64 bits: a signed kind sign-extends, an unsigned one doesn't.
uint64_t get_integer_value(const String &text, uint32_t kind) {
	return wrap_integer(wrap_integer((uint64_t)text.toi64(10), get_integer_kind(text)), kind);
}

}

// A value of a float width as a text that reads back as that value of that width.
String Compiler::get_float_text(double value, uint32_t width) {
	String ret = print_float(value);
	if(width == 64 && Parser::isNumber(ret.get())) ret += "lf";
	if(width == 16 && Parser::isNumber(ret.get())) ret += "hf";
	return ret;
}

// A number text as a value of a float width: a float literal is read at its own width and converted, an integer
// converted in one rounding.
double Compiler::read_text_float(const String &text, uint32_t width) {
	const char *s = text.get();
	if(Parser::isFloat(s)) return round_float(read_float(s, get_text_width(text)), width);
	bool negative = (*s == '-');
	uint64_t magnitude = String::tou64(s + (negative ? 1 : 0), 10);
	if(Parser::isUnsigned(s) && !negative) return (width == 64) ? (double)magnitude : round_float((double)(float)magnitude, width);
	// a 16-bit literal has the value of its 16 bits
	int64_t value = Parser::isShort(s) ? (int64_t)get_integer_value(text, get_integer_kind(text)) : String::toi64(s, 10);
	return (width == 64) ? (double)value : round_float((double)(float)value, width);
}

// A scalar constructor of one number is that number in the constructor's type: uint(64u), int(2.5), float(3).
String Compiler::convert_scalar(const String &value) {
	const char *s = value.get();
	const char *open = strchr(s, '(');
	if(open == nullptr || value[value.size() - 1] != ')') return value;
	String type(s, (uint32_t)(open - s));
	String argument(open + 1, value.size() - (uint32_t)(open - s) - 2);
	const char *a = argument.get();
	// bools and numbers convert both ways: true is 1, and a number other than 0 is true
	if(argument == "true" || argument == "false") argument = (argument == "true") ? "1" : "0";
	a = argument.get();
	if(!Parser::isNumber(a + (*a == '-' ? 1 : 0)) || strchr(a, ',') != nullptr) return value;
	bool is_float = Parser::isFloat(a);
	double f = is_float ? read_text_float(argument, 64) : 0.0;
	if(type == "b32") return String((is_float ? f != 0.0 : argument.toi64(10) != 0) ? "true" : "false");
	// an integer converts from its own kind: an int sign-extends, a uint doesn't
	int64_t i = is_float ? (int64_t)f : (int64_t)get_integer_value(argument, get_integer_kind(argument));
	if(type == "u16") return get_integer_text((uint64_t)i, KindUshort);
	if(type == "i16") return get_integer_text((uint64_t)i, KindShort);
	if(type == "u32") return String::fromu32((uint32_t)i) + "u";
	if(type == "i32") return String::fromi32((int32_t)(uint32_t)i);
	if(type == "u64") return get_integer_text((uint64_t)i, KindUlong);
	if(type == "i64") return get_integer_text((uint64_t)i, KindLong);
	if(type == "f32") return get_float_text(read_text_float(argument, 32), 32);
	if(type == "f64") return get_float_text(read_text_float(argument, 64), 64);
	return value;
}

// One component of a constant vector for a swizzle of one letter after it (gl_WorkGroupSize.x); the text is advanced.
String Compiler::select_component(const String &value, const char *&text) {
	const char *s = text;
	if(*s != '.' || !((s[1] >= 'a' && s[1] <= 'z') && !((s[2] >= 'a' && s[2] <= 'z') || (s[2] >= 'A' && s[2] <= 'Z') || (s[2] >= '0' && s[2] <= '9') || s[2] == '_'))) return value;
	uint32_t component = Compiler::get_swizzle(s[1]);
	const char *open = strchr(value.get(), '(');
	if(open == nullptr || component > 3) Parser::error("invalid swizzle \"%c\" for \"%s\"\n", s[1], value.get());
	const char *r = open + 1;
	for(uint32_t i = 0; ; i++) {
		StringStack<64> piece;
		r += Parser::readRegion(r, piece, 0, ',');
		if(i == component) {
			text = s + 2;
			String ret(piece);
			const char *p = ret.get();
			uint32_t end = ret.size();
			while(end > 0 && (p[end - 1] == ')' || p[end - 1] == ' ')) end--;
			uint32_t begin = 0;
			while(begin < end && p[begin] == ' ') begin++;
			return String(p + begin, end - begin);
		}
		if(*r != ',') Parser::error("invalid swizzle \"%c\" for \"%s\"\n", s[1], value.get());
		r++;
	}
}

Compiler::NestingGuard::NestingGuard(Compiler &compiler) : compiler(compiler) {
	if(compiler.nesting >= MaxNesting) Parser::error("nesting is too deep\n");
	compiler.nesting++;
}

Compiler::NestingGuard::~NestingGuard() {
	compiler.nesting--;
}

// A literal whose digits don't fit its type is refused rather than cut; a 16-bit one needs the 16-bit integer arithmetic.
void Compiler::check_literal(const char *text) const {
	if(!Parser::fitsWidth(text)) Parser::error("integer literal %s is too large for its type\n", text);
	if(Parser::isShort(text) && !has_int16_extension()) Parser::error("integer literal %s needs the GL_EXT_shader_explicit_arithmetic_types_int16 extension\n", text);
}

// constant_operator -> '-' | '~' | '+' | '*' | '/' | '%' | '&' | '^' | '|' | '<<' | '>>'
uint32_t Compiler::read_constant_operator(const char *&s, bool operand) {
	char c = *s;
	uint32_t code = Unknown;
	s++;
	// ++ and -- change variables, which a constant expression has none of
	if((c == '-' || c == '+') && *s == c) Parser::error("unknown constant operator %c%c\n", c, c);
	if(operand) {
		if(c == '-') code = Negate;
		else if(c == '~') code = Not;
		else if(c != '+') Parser::error("unknown constant operator\n");
	} else {
		switch(c) {
			case '*': code = Mul; break;
			case '/': code = Div; break;
			case '%': code = Mod; break;
			case '+': code = Add; break;
			case '-': code = Sub; break;
			case '&': code = BitwiseAnd; break;
			case '^': code = BitwiseXor; break;
			case '|': code = BitwiseOr; break;
			case '<':
			case '>':
				if(*s != c) Parser::error("unknown constant operator\n");
				code = (c == '<') ? ShiftLeft : ShiftRight;
				s++;
				break;
			default: Parser::error("unknown constant operator\n");
		}
	}
	return code;
}

// constant_name -> 'true' | 'false' | constant_variable [ '.' component ] | type '(' constant_expression { ',' constant_expression } ')' [ '.' component ]
String Compiler::evaluate_constant_name(const char *&s, const Scope *scope) {
	StringStack<64> name;
	s += Parser::readName(s, name);
	s += Parser::skipSpaces(s);
	if(name == "true" || name == "false") return String(name);
	uint32_t index = get_variable(String(name), scope);
	if(index != ~0u) {
		const Variable &variable = variables[index];
		if(variable.specialization && variable.length != ~0u) Parser::error("can't use constant array %s in a constant expression\n", name.get());
		if(variable.specialization) {
			// only the length of an array it sizes is measured by its default
			auto fallback = specialization_defaults.find(index);
			if(!specialization_default_mode || !fallback) Parser::error("can't use specialization constant %s in a constant expression\n", name.get());
			String value = fallback->value;
			bool typed = (value[0] >= 'a' && value[0] <= 'z');
			return select_component(typed ? value : evaluate_constant(value.get(), scope), s);
		}
		if(!variable.decorations.find(SpvDecorationConstant)) Parser::error("\"%s\" is not a constant variable\n", name.get());
		String value = variable.value;
		// a value in type codes (a vector) is final, a number text may still hold operators
		bool typed = (value[0] >= 'a' && value[0] <= 'z');
		return select_component(typed ? value : evaluate_constant(value.get(), scope), s);
	}
	auto type = type_names.find(String(name));
	// calls are not evaluated here: a constant expression holds constants, constructors and operators only
	if(!type && Parser::getSymbol(s) == '(' && (function_names.find(String(name)) || std450_names.find(String(name)) || get_function(String(name), String()) != ~0u)) {
		Parser::error("can't call %s in a constant expression\n", name.get());
	}
	if(!type) Parser::error("unexpected \"%s\"\n", name.get());
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	String result(type->value);
	result += '(';
	const char *r = region.get();
	for(uint32_t i = 0; *r; i++) {
		StringStack<256> piece;
		r += Parser::readRegion(r, piece, 0, ',');
		if(*r == ',') r++;
		if(i != 0) result += ", ";
		result += evaluate_constant(piece.get(), scope);
	}
	result += ')';
	return select_component(convert_scalar(result), s);
}

// A binary operator on two number texts: floats when either is one, else wrapping integers of the operands' common kind.
String Compiler::fold_constant(uint32_t code, const String &left, const String &right) {
	const char *l = left.get(), *r = right.get();
	if(!Parser::isNumber(l) || !Parser::isNumber(r)) Parser::error("unknown operator %s for \"%s\" and \"%s\"\n", names[code], l, r);
	if(Parser::isFloat(l) || Parser::isFloat(r)) {
		// the wider float of the two; an integer beside it converts to it
		uint32_t lw = Parser::isFloat(l) ? get_text_width(left) : 0, rw = Parser::isFloat(r) ? get_text_width(right) : 0;
		uint32_t width = (lw > rw) ? lw : rw;
		double a = read_text_float(left, width), b = read_text_float(right, width), v = 0.0;
		switch(code) {
			case Mul: v = a * b; break;
			case Div: v = a / b; break;
			case Add: v = a + b; break;
			case Sub: v = a - b; break;
			default: Parser::error("unknown operator %s for \"%s\" and \"%s\"\n", names[code], l, r);
		}
		return get_float_text(round_float(v, width), width);
	}
	// an operand converts to the other's kind (int16, uint16, int, uint, int64, uint64) and the operation works in its
	// width; a shift has its left one's kind
	bool shift = (code == ShiftLeft || code == ShiftRight);
	uint32_t left_kind = get_integer_kind(left), right_kind = get_integer_kind(right);
	uint32_t kind = (shift || left_kind > right_kind) ? left_kind : right_kind;
	bool is_signed = (kind % 2 == 0);
	uint64_t bits = (kind >= KindLong) ? 64 : (kind >= KindInt) ? 32 : 16;
	uint64_t a = get_integer_value(left, kind), b = get_integer_value(right, shift ? right_kind : kind), v = 0;
	switch(code) {
		case Mul: v = a * b; break;
		case Div:
		case Mod:
			if(b == 0) Parser::error("division by zero in \"%s\" and \"%s\"\n", l, r);
			if(is_signed && kind == KindLong && a == (uint64_t)INT64_MIN && b == ~(uint64_t)0) Parser::error("division overflow in \"%s\" and \"%s\"\n", l, r);
			if(is_signed) v = (code == Div) ? (uint64_t)((int64_t)a / (int64_t)b) : (uint64_t)((int64_t)a % (int64_t)b);
			else v = (code == Div) ? a / b : a % b;
			break;
		case Add: v = a + b; break;
		case Sub: v = a - b; break;
		case ShiftLeft: v = a << (b & (bits - 1)); break;
		case ShiftRight: v = is_signed ? (uint64_t)((int64_t)a >> (b & (bits - 1))) : a >> (b & (bits - 1)); break;
		case BitwiseAnd: v = a & b; break;
		case BitwiseXor: v = a ^ b; break;
		case BitwiseOr: v = a | b; break;
	}
	return get_integer_text(v, kind);
}

String Compiler::evaluate_constant(const char *text, const Scope *scope) {
	NestingGuard guard(*this);

	ArrayStack<Item, 16> operators;
	ArrayStack<Item, 16> output;
	bool operand = true;

	auto push_operator = [&](uint32_t code) {
		while(!operators.empty() && priorities[operators.back().type] >= priorities[code]) output.append(operators.pop());
		Item item;
		item.type = code;
		operators.append(static_cast<Item&&>(item));
	};
	auto push_constant = [&](String &&value) {
		Item item;
		item.type = Literal;
		item.text = static_cast<String&&>(value);
		output.append(static_cast<Item&&>(item));
		operand = false;
	};

	const char *s = text;
	while(true) {
		s += Parser::skipSpaces(s);
		char c = *s;
		if(c == 0) break;
		if(c == '<' || c == '>' || c == '&' || c == '^' || c == '|' || c == '*' || c == '/' || c == '%' || c == '+' || c == '-' || c == '~') {
			bool prefix = operand;
			uint32_t code = read_constant_operator(s, operand);
			// after any operator an operand follows; a prefix one applies to it and ends no operator before it
			operand = true;
			if(code != Unknown && prefix) {
				Item item;
				item.type = code;
				operators.append(static_cast<Item&&>(item));
			} else if(code != Unknown) {
				push_operator(code);
			}
		}
		else if(c == '(') {
			Item item;
			item.type = Parentheses;
			operators.append(static_cast<Item&&>(item));
			operand = true;
			s++;
		}
		else if(c == ')') {
			while(!operators.empty() && operators.back().type != Parentheses) output.append(operators.pop());
			if(operators.empty()) Parser::error("invalid expression\n");
			operators.pop();
			operand = false;
			s++;
		}
		else if(Parser::isNumber(s)) {
			StringStack<64> number;
			s += Parser::readNumber(s, number);
			check_literal(number.get());
			push_constant(String(number));
		}
		else {
			push_constant(evaluate_constant_name(s, scope));
		}
	}
	while(!operators.empty()) {
		if(operators.back().type == Parentheses) Parser::error("invalid expression\n");
		output.append(operators.pop());
	}
	if(output.empty()) Parser::error("invalid expression\n");

	ArrayStack<String, 16> stack;
	for(uint32_t i = 0; i < output.size(); i++) {
		const Item &item = output[i];
		if(item.type == Literal) {
			stack.append(item.text);
		}
		else if(item.type == Negate) {
			if(stack.empty()) Parser::error("stack underflow\n");
			String &value = stack.back();
			if(value[0] == '-') value.remove(0, 1);
			else value.insert(0, "-");
		}
		else if(item.type == Not) {
			if(stack.empty()) Parser::error("stack underflow\n");
			String &value = stack.back();
			if(!Parser::isNumber(value.get()) || Parser::isFloat(value.get())) Parser::error("unknown operator %s for \"%s\"\n", names[Not], value.get());
			uint32_t kind = get_integer_kind(value);
			value = get_integer_text(~get_integer_value(value, kind), kind);
		}
		else if(item.type >= Mul && item.type <= BitwiseOr) {
			if(stack.size() < 2) Parser::error("stack underflow\n");
			String right = stack.pop();
			String left = stack.pop();
			stack.append(fold_constant(item.type, left, right));
		}
		else {
			Parser::error("unknown opcode %s\n", names[item.type]);
		}
	}
	if(stack.size() != 1) Parser::error("invalid expression\n");
	return stack.pop();
}

// A const initializer keeps the declared scalar type, so that using it later reads as that type.
String Compiler::get_typed_value(const String &type, const String &value) {
	const char *v = value.get();
	// a number is no bool: GLSL converts it only through a constructor
	if(type.begins("b32") && Parser::isNumber(v + (*v == '-'))) Parser::error("invalid value \"%s\" for %s\n", v, type.get());
	if(!Parser::isNumber(v)) return value;
	uint32_t width = (type == "f32") ? 32 : (type == "f64") ? 64 : (type == "f16") ? 16 : 0;
	if(width != 0 && !Parser::isFloat(v)) return get_float_text(read_text_float(value, width), width);
	// a float text of another width is the value the declared type reads from it, as the literal would give in place
	if(width != 0 && get_text_width(value) != width) return get_float_text(read_float(v, width), width);
	bool integer = !Parser::isFloat(v);
	// a 64-bit integer narrows only through a constructor
	if((type == "u32" || type == "i32") && integer && Parser::isLong(v)) Parser::error("can't convert %s to %s\n", Parser::isUnsigned(v + (*v == '-')) ? "u64" : "i64", type.get());
	// an integer converts from its own kind, so a 16-bit one keeps the value of its 16 bits
	uint32_t kind = get_type_kind(type);
	if(integer && kind != ~0u) return get_integer_text(get_integer_value(value, kind), kind);
	return value;
}

}
