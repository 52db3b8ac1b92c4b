// Conditions of the preprocessor's if and ifdef families, and macro expansion.
#include <cstring>

#include "compiler/Parser.h"
#include "shader/ShaderState.h"

namespace Velk {

namespace {

bool is_identifier(char c) {
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) {
	return c >= '0' && c <= '9';
}

bool is_blank(char c) {
	return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// kinds of the if evaluator
enum : uint32_t {
	IfNone = 0,
	IfOpen,
	IfValue,
	IfNot,
	IfMul,
	IfDiv,
	IfAdd,
	IfSub,
	IfLess,
	IfGreater,
	IfLessEqual,
	IfGreaterEqual,
	IfEqual,
	IfNotEqual,
	IfAnd,
	IfOr,
};

const uint32_t if_priorities[] = { 0, 0, 0, 7, 6, 6, 5, 5, 4, 4, 4, 4, 3, 3, 2, 1 };

struct IfEntry {
	uint32_t kind;
	int32_t value;
};

// opcodes of the ifdef evaluator
enum : uint32_t {
	DefNone = 0,
	DefOpen,
	DefFalse,
	DefTrue,
	DefNot,
	DefAnd,
	DefOr,
};

const uint32_t def_priorities[] = { 0, 0, 0, 0, 3, 2, 1 };

// moves operators of at least the priority of kind to the output, then pushes kind
template <class Stack, class Output, class Entry>
void push_operator(Stack &stack, Output &output, const Entry &entry, uint32_t kind, const uint32_t *priorities) {
	while(!stack.empty() && priorities[stack.back().kind] >= priorities[kind]) output.append(stack.pop());
	stack.append(entry);
}

// moves operators up to the "(" marker; false when there is none
template <class Stack, class Output>
bool close_parenthesis(Stack &stack, Output &output) {
	while(!stack.empty()) {
		if(stack.back().kind == 1) {
			stack.pop();
			return true;
		}
		output.append(stack.pop());
	}
	return false;
}

template <class Stack, class Output>
bool finish(Stack &stack, Output &output) {
	while(!stack.empty()) {
		if(stack.back().kind == 1) return false;
		output.append(stack.pop());
	}
	return !output.empty();
}

int32_t wrap(int64_t value) {
	return (int32_t)(uint32_t)(uint64_t)value;
}

// A macro value that reads as one integer (a sign, digits of any radix, a u suffix) or is empty: its number is its value.
bool is_integer_value(const char *v) {
	uint32_t length = 0;
	String::toi32(v, 10, &length);
	const char *s = v + length;
	if(length != 0 && (*s == 'u' || *s == 'U')) s++;
	while(is_blank(*s)) s++;
	if(*s != '\0') return false;
	while(is_blank(*v)) v++;
	return (length != 0 || *v == '\0');
}

// Macro values read in place of their names in one condition; a value that leads back to its own name never ends.
enum : uint32_t { MaxConditionValues = 256 };

} // namespace

/*
 * integer conditions
 */
uint32_t ShaderFront::State::evaluate_if(const char *text) const {
	if(text == nullptr || *text == '\0') return ~0u;
	ArrayStack<IfEntry, 128> stack, output;
	bool expect = true;
	const char *s = text;
	// the text after a macro value spliced in, which s then reads
	String spliced;
	uint32_t splices = 0;
	while(true) {
		s += Parser::skipSpaces(s);
		char c = *s;
		if(c == '\0') break;
		const char *operators = "=!<>&|*/+-";
		if(strchr(operators, c) == nullptr) {
			if(c == ')') {
				if(!close_parenthesis(stack, output)) return ~0u;
				expect = false;
				s++;
			} else if(c == '(') {
				stack.append(IfEntry { IfOpen, 0 });
				expect = true;
				s++;
			} else if(is_digit(c)) {
				// conditions work on 32-bit ints: a 64-bit literal or one too large for 32 bits has no value here
				if(Parser::isLong(s) || !Parser::fitsWidth(s)) return ~0u;
				output.append(IfEntry { IfValue, String::toi32(s, 10) });
				s += Parser::skipDecimal(s);
				expect = false;
			} else {
				String name;
				s += Parser::readName(s, name);
				int32_t value = 0;
				if(name == "defined") {
					s += Parser::skipSpaces(s);
					if(*s++ != '(') return ~0u;
					s += Parser::skipSpaces(s);
					if(!(*s == '_' || (*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z'))) return ~0u;
					s += Parser::readName(s, name);
					s += Parser::skipSpaces(s);
					if(*s++ != ')') return ~0u;
					value = is_macro(name.get()) ? 1 : 0;
				} else {
					auto it = macros.find(name);
					if(it && !it->value.function && !is_integer_value(it->value.value.get())) {
						// a value such as (64), 1 + 1 or another macro's name is read as the text it is, as cpp expands it
						if(++splices > MaxConditionValues) return ~0u;
						spliced = it->value.value + " " + s;
						s = spliced.get();
						continue;
					}
					if(it) {
						const char *v = it->value.value.get();
						if(Parser::isNumber(v) && (Parser::isLong(v) || !Parser::fitsWidth(v))) return ~0u;
						value = String::toi32(v, 10);
					}
				}
				output.append(IfEntry { IfValue, value });
				expect = false;
			}
			continue;
		}
		uint32_t kind = IfNone;
		if(expect) {
			if(c != '!') return ~0u;
			kind = IfNot;
			s++;
		} else {
			char n = s[1];
			if(c == '!' && n == '=') kind = IfNotEqual;
			else if(c == '&' && n == '&') kind = IfAnd;
			else if(c == '|' && n == '|') kind = IfOr;
			else if(c == '=' && n == '=') kind = IfEqual;
			else if(c == '<' && n == '=') kind = IfLessEqual;
			else if(c == '>' && n == '=') kind = IfGreaterEqual;
			else if(c == '<') kind = IfLess;
			else if(c == '>') kind = IfGreater;
			else if(c == '*') kind = IfMul;
			else if(c == '/') kind = IfDiv;
			else if(c == '+') kind = IfAdd;
			else if(c == '-') kind = IfSub;
			else return ~0u;
			s += (kind == IfLess || kind == IfGreater || kind == IfMul || kind == IfDiv || kind == IfAdd || kind == IfSub) ? 1 : 2;
		}
		expect = !expect;
		push_operator(stack, output, IfEntry { kind, 0 }, kind, if_priorities);
	}
	if(!finish(stack, output)) return ~0u;

	ArrayStack<int32_t, 128> values;
	for(const IfEntry &entry : output) {
		if(entry.kind == IfValue) {
			values.append(entry.value);
			continue;
		}
		if(entry.kind == IfNot) {
			if(values.empty()) return ~0u;
			values.back() = (values.back() == 0) ? 1 : 0;
			continue;
		}
		if(values.size() < 2) return ~0u;
		int32_t b = values.pop();
		int32_t &a = values.back();
		switch(entry.kind) {
			case IfMul: a = wrap((int64_t)a * b); break;
			case IfDiv:
				// a quotient without a value makes the condition invalid
				if(b == 0 || (a == INT32_MIN && b == -1)) return ~0u;
				a = a / b;
				break;
			case IfAdd: a = wrap((int64_t)a + b); break;
			case IfSub: a = wrap((int64_t)a - b); break;
			case IfLess: a = (a < b); break;
			case IfGreater: a = (a > b); break;
			case IfLessEqual: a = (a <= b); break;
			case IfGreaterEqual: a = (a >= b); break;
			case IfEqual: a = (a == b); break;
			case IfNotEqual: a = (a != b); break;
			case IfAnd: a = (a != 0 && b != 0); break;
			case IfOr: a = (a != 0 || b != 0); break;
			default: return ~0u;
		}
	}
	if(values.size() != 1) return ~0u;
	return (values[0] != 0) ? 1 : 0;
}

/*
 * name conditions
 */
uint32_t ShaderFront::State::evaluate_ifdef(const char *text) const {
	if(text == nullptr || *text == '\0') return ~0u;
	struct Entry {
		uint32_t kind;
	};
	ArrayStack<Entry, 128> stack, output;
	bool expect = true;
	const char *s = text;
	while(true) {
		s += Parser::skipSpaces(s);
		char c = *s;
		if(c == '\0') break;
		uint32_t kind = DefNone;
		if(c == ')') {
			if(!close_parenthesis(stack, output)) return ~0u;
			expect = false;
			s++;
			continue;
		}
		if(c == '(') {
			stack.append(Entry { DefOpen });
			expect = true;
			s++;
			continue;
		}
		if(c == '!' || c == '&' || c == '|') {
			if(expect) {
				if(c != '!') return ~0u;
				kind = DefNot;
				s++;
			} else {
				if(c == '&' && s[1] == '&') kind = DefAnd;
				else if(c == '|' && s[1] == '|') kind = DefOr;
				else return ~0u;
				s += 2;
			}
			expect = !expect;
			push_operator(stack, output, Entry { kind }, kind, def_priorities);
			continue;
		}
		String name;
		s += Parser::readName(s, name);
		output.append(Entry { is_macro(name.get()) ? DefTrue : DefFalse });
		expect = false;
	}
	if(!finish(stack, output)) return ~0u;

	ArrayStack<bool, 128> values;
	for(const Entry &entry : output) {
		if(entry.kind == DefTrue || entry.kind == DefFalse) {
			values.append(entry.kind == DefTrue);
		} else if(entry.kind == DefNot) {
			if(values.empty()) return ~0u;
			values.back() = !values.back();
		} else {
			if(values.size() < 2) return ~0u;
			bool b = values.pop();
			bool a = values.back();
			values.back() = (entry.kind == DefAnd) ? (a && b) : (a || b);
		}
	}
	if(values.size() != 1) return ~0u;
	return values[0] ? 1 : 0;
}

/*
 * macro expansion
 */
// A macro name left alone inside its own expansion stays so wherever the text goes next (into another macro's
// arguments, into a rescan): it carries this byte in front until the expansion is done.
static const char Painted = '\x01';

// Removes the marks of names left alone from the text, from the given offset on.
static void unpaint(String &text, uint32_t from) {
	uint32_t to = from;
	for(uint32_t i = from; i < text.size(); i++) {
		if(text[i] != Painted) text[to++] = text[i];
	}
	text.removeBack(text.size() - to);
}

uint32_t ShaderFront::State::evaluate_macro(const char *text, String &out) const {
	Expansion expansion;
	uint32_t before = out.size();
	uint32_t ret = evaluate_macro(text, out, nullptr, expansion);
	unpaint(out, before);
	return ret;
}

String ShaderFront::State::evaluate_macros(const char *text) const {
	Expansion expansion;
	String ret = evaluate_macros(text, nullptr, expansion);
	unpaint(ret, 0);
	return ret;
}

// Counts text an expansion produced; a small text whose macros double at every step must not run unbounded.
static void add_expansion(uint64_t &size, uint64_t bytes) {
	size += bytes;
	if(size > ShaderFront::State::MaxExpansionSize) {
		Parser::error("macro expansion takes more than %llu bytes\n", (unsigned long long)ShaderFront::State::MaxExpansionSize);
	}
}

// The length of the line comment at s up to its line feed: a backslash at the end of a line continues it.
static uint32_t skip_line_comment(const char *s) {
	const char *begin = s;
	while(*s != '\0' && *s != '\n') {
		if(s[0] == '\\' && s[1] == '\n') s++;
		else if(s[0] == '\\' && s[1] == '\r' && s[2] == '\n') s += 2;
		s++;
	}
	return (uint32_t)(s - begin);
}

// The text with each comment replaced by one blank, as cpp reads macro arguments; literals are kept whole.
static String remove_comments(const char *s) {
	String ret;
	while(*s != '\0') {
		if(*s == '"') {
			s += Parser::readString(s, ret, true, true);
		} else if(*s == '\'') {
			s += Parser::readSymbol(s, ret, true, true);
		} else if(s[0] == '/' && s[1] == '/') {
			s += skip_line_comment(s);
			ret += ' ';
		} else if(s[0] == '/' && s[1] == '*') {
			const char *end = strstr(s + 2, "*/");
			s = (end != nullptr) ? end + 2 : s + strlen(s);
			ret += ' ';
		} else {
			ret += *s++;
		}
	}
	return ret;
}

// The text without the backslashes that join lines, and without the line feeds they join.
static String join_lines(const char *s) {
	String ret;
	while(*s != '\0') {
		if(s[0] == '\\' && s[1] == '\n') s += 2;
		else if(s[0] == '\\' && s[1] == '\r' && s[2] == '\n') s += 3;
		else ret += *s++;
	}
	return ret;
}

// Whether the argument list opening at s closes, skipping strings, characters and comments as the region reader does.
static bool is_closed(const char *s) {
	uint32_t depth = 0;
	while(*s != '\0') {
		char c = *s;
		if(c == '"' || c == '\'') {
			for(s++; *s != '\0' && *s != c; s++) {
				if(*s == '\\' && s[1] != '\0') s++;
			}
			if(*s == '\0') return false;
		} else if(c == '/' && s[1] == '/') {
			s += skip_line_comment(s);
			continue;
		} else if(c == '/' && s[1] == '*') {
			const char *end = strstr(s + 1, "*/");
			if(end == nullptr) return false;
			s = end + 1;
		} else if(c == '(') {
			depth++;
		} else if(c == ')') {
			if(--depth == 0) return true;
		}
		s++;
	}
	return false;
}

uint32_t ShaderFront::State::evaluate_macro(const char *text, String &out, const Active *active, Expansion &expansion) const {
	const char *s = text;
	String name;
	s += Parser::readName(s, name);
	auto it = macros.find(name);
	if(!it) Parser::error("can't get \"%s\" macro\n", name.get());
	const Macro &macro = it->value;
	if(expansion.depth >= MaxExpansionDepth) Parser::error("\"%s\" macro is nested deeper than %u uses\n", name.get(), MaxExpansionDepth);
	// the depth is given back however this use ends
	struct Nesting {
		explicit Nesting(uint32_t &depth) : depth(depth) { depth++; }
		~Nesting() { depth--; }
		uint32_t &depth;
	} nesting(expansion.depth);
	// the macro is not expanded again inside its own expansion
	Active self { &it->key, active };

	if(!macro.function) {
		if(macro.value == name) out += macro.value;
		else out += evaluate_macros(macro.value.get(), &self, expansion);
		return (uint32_t)(s - text);
	}

	if(*s != '(') Parser::error("can't get \"%s\" macro arguments\n", name.get());
	if(!is_closed(s)) Parser::error("unterminated argument list invoking \"%s\" macro\n", name.get());
	String region;
	s += Parser::readRegion(s, region, '(', ')', false, false);
	// comments in the arguments are blanks, also to stringizing
	region = remove_comments(region.get());
	Array<String> args, texts;
	// blanks alone are no argument for a macro without parameters, as F( ) calls F()
	bool blank = (Parser::getSymbol(region.get()) == '\0');
	if(!region.empty() && !(blank && macro.args.empty())) {
		const char *r = region.get();
		while(true) {
			String arg;
			r += Parser::readRegion(r, arg, 0, ',', false, false);
			args.append(evaluate_macros(arg.get(), active, expansion));
			texts.append(static_cast<String&&>(arg));
			if(*r != ',') break;
			r++;
		}
	}
	if(args.size() != macro.args.size()) Parser::error("invalid number of \"%s\" macro arguments\n", name.get());

	String result;
	const char *v = macro.value.get();
	// the name that "##" makes is a new one: neither side keeps the mark of a name left alone
	bool paste = false;
	while(*v != '\0') {
		char c = *v;
		if(c == '#' && v[1] == '#') {
			while(!result.empty() && is_blank(result.back())) result.removeBack(1);
			uint32_t start = result.size();
			while(start > 0 && is_identifier(result[start - 1])) start--;
			if(start > 0 && result[start - 1] == Painted) result.remove(start - 1, 1);
			v += 2;
			while(is_blank(*v)) v++;
			paste = true;
			continue;
		}
		bool pasted = paste;
		paste = false;
		if(c == '"') {
			v += Parser::readString(v, result, true, true);
		} else if(c == '\'') {
			v += Parser::readSymbol(v, result, true, true);
		} else if(is_identifier(c)) {
			const char *begin = v;
			while(is_identifier(*v)) v++;
			String identifier(begin, (uint32_t)(v - begin));
			uint32_t index = macro.args.findIndex(identifier);
			if(index == Array<String>::None) {
				result += identifier;
			} else if(result.back() == '#') {
				// stringizing takes the argument as written
				result.removeBack(1);
				result += '"';
				for(const char *a = texts[index].get(); *a != '\0'; a++) {
					if(*a == '"') result += '\\';
					result += *a;
				}
				result += '"';
			} else {
				const char *arg = args[index].get();
				result += (pasted && *arg == Painted) ? arg + 1 : arg;
			}
		} else {
			result += c;
			v++;
		}
	}
	add_expansion(expansion.size, result.size());
	out += evaluate_macros(result.get(), &self, expansion);
	return (uint32_t)(s - text);
}

String ShaderFront::State::evaluate_macros(const char *text, const Active *active, Expansion &expansion) const {
	// arguments taken from the source may hold lines joined by a backslash, also inside a name
	String joined;
	if(strchr(text, '\\') != nullptr) {
		joined = join_lines(text);
		text = joined.get();
	}
	String result;
	const char *s = text;
	while(*s != '\0') {
		char c = *s;
		if(c == '"') {
			s += Parser::readString(s, result, true, true);
		} else if(c == '\'') {
			s += Parser::readSymbol(s, result, true, true);
		} else if(c == Painted) {
			// a name left alone stays alone
			const char *begin = s++;
			while(is_identifier(*s)) s++;
			result.append(begin, (uint32_t)(s - begin));
		} else if(is_identifier(c)) {
			const char *begin = s;
			while(is_identifier(*s)) s++;
			if(!is_digit(*begin)) {
				String identifier(begin, (uint32_t)(s - begin));
				bool expanding = false;
				for(const Active *a = active; a != nullptr && !expanding; a = a->next) expanding = (*a->name == identifier);
				if(macros.find(identifier)) {
					if(!expanding) {
						uint32_t before = result.size();
						s = begin + evaluate_macro(begin, result, active, expansion);
						add_expansion(expansion.size, result.size() - before);
						continue;
					}
					result += Painted;
				}
			}
			result.append(begin, (uint32_t)(s - begin));
		} else {
			result += c;
			s++;
		}
	}
	return result;
}

} // namespace Velk
