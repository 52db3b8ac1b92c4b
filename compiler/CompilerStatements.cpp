// Function bodies: statement lists, single statements and local declarations.
#include "compiler/Compiler.h"

#include <cstring>

#include "compiler/Parser.h"

namespace Velk {

enum : uint32_t {
	PendingConst = 0x1,
	PendingPrecision = 0x2,
	RequireSemicolon = 0x4,
};

// Skips one comment at the cursor; false when there is none.
bool Compiler::skip_comment(const char *&s) {
	if(s[0] != '/' || (s[1] != '/' && s[1] != '*')) return false;
	if(s[1] == '/') {
		// a backslash at the end continues the comment on the next line
		s += Parser::skipLine(s, true);
	} else {
		const char *end = strstr(s + 2, "*/");
		s = (end != nullptr) ? end + 2 : s + strlen(s);
	}
	return true;
}

void Compiler::check_pending(uint32_t bits) {
	if(bits & PendingConst) Parser::error("unused constant qualifier\n");
	if(bits & PendingPrecision) Parser::error("unused precision qualifier\n");
}

// Reads a local variable declaration after its type word.
// local_declaration -> type declarator { ',' declarator } ;  declarator -> name [ array_size ] [ '=' initializer ]
void Compiler::parse_local(Compiler &compiler, const char *&text, const String &type, uint32_t &bits, const Map<uint32_t, uint32_t> &decorations, Compiler::Function &function, Compiler::Scope *scope) {
	const char *s = text;
	uint32_t length = compiler.parse_array_length(s, scope);
	refuse_nested_array(s);
	while(true) {
		StringStack<64> name;
		s += Parser::readName(s, name);
		uint32_t size = ~0u;
		uint32_t declarator_length = (length != ~0u) ? length : compiler.parse_specialized_length(s, scope, String(name), size);
		if(size != ~0u && Parser::getSymbol(s) == '=') Parser::error("can't initialize %s, whose size is specialized\n", name.get());
		// the type model has one array length per variable
		if(Parser::getSymbol(s) == '[') Parser::error("array of arrays %s is not supported\n", name.get());
		// an array without a size takes the length of its initializer; a constant one is measured below
		bool constant = (bits & PendingConst) != 0;
		uint32_t initial = ~0u;
		if(declarator_length == 0 && !constant) {
			if(Parser::getSymbol(s) != '=') Parser::error("local array %s needs a size\n", name.get());
			s += Parser::expectSymbol(s, '=');
			StringStack<256> text;
			s += read_initializer(s, text);
			String list;
			const String &initializer = compiler.get_initializer(type, 0, text, list, scope);
			const char *r = initializer.get();
			initial = compiler.parse_expression(r, String(), function, scope);
			declarator_length = compiler.get_target_length(initial);
			if(declarator_length == 0 || declarator_length == ~0u) Parser::error("local array %s needs a size\n", name.get());
		}
		if(declarator_length == 0 && Parser::getSymbol(s) != '=') Parser::error("local array %s needs a size\n", name.get());
		// a ray query is an opaque object that lives in Private storage at module level
		bool private_storage = (type == "rayQuery");
		uint32_t storage = private_storage ? (uint32_t)SpvStorageClassPrivate : (uint32_t)SpvStorageClassFunction;
		uint32_t index = compiler.add_variable(String(name), type, declarator_length, storage, scope);
		// the name's scope begins after its initializer, which reads whatever the name hides
		scope->names.remove(String(name));
		compiler.variables[index].decorations.append(decorations);
		if(!private_storage) {
			compiler.variables[index].function = function.index;
			// a constant is a value text and needs no storage
			if(!constant) function.variables.append(index);
		}
		uint32_t type_id = 0;
		if(size != ~0u) {
			type_id = compiler.add_specialized_array(compiler.variables[index].type, size, scope);
			compiler.specialization_lengths.append(index, size);
		} else if(declarator_length != 0) {
			type_id = compiler.add_type(compiler.variables[index].type, declarator_length, scope);
		}
		uint32_t id = compiler.variables[index].id;
		if(type_id != 0) compiler.add_target(id, type_id, compiler.get_target_flags(type_id), declarator_length);

		// a constant whose value is known only when the function runs is a variable that is never written
		auto add_read_only = [&](const String &initializer) {
			Compiler::Variable &variable = compiler.variables[index];
			variable.read_only = true;
			variable.decorations.remove(SpvDecorationConstant);
			function.variables.append(index);
			const char *r = initializer.get();
			String code = variable.type;
			uint32_t value = compiler.parse_expression(r, (declarator_length == 0) ? String() : code, function, scope);
			if(declarator_length == 0) {
				declarator_length = compiler.get_target_length(value);
				if(declarator_length == 0 || declarator_length == ~0u) Parser::error("local array %s needs a size\n", name.get());
				compiler.variables[index].length = declarator_length;
				type_id = compiler.add_type(code, declarator_length, scope);
				compiler.add_target(id, type_id, compiler.get_target_flags(type_id), declarator_length);
			}
			value = compiler.add_array_copy(function, type_id, value);
			if(compiler.get_target_type(value) != type_id) {
				Parser::error("can't assign %s to %s\n", compiler.get_target_type_name(value).get(), compiler.get_target_type_name(id).get());
			}
			compiler.add_opcode(function, SpvOpStore, { id, value });
		};

		if(initial != ~0u) {
			if(compiler.get_target_type(initial) != type_id) {
				Parser::error("can't assign %s to %s\n", compiler.get_target_type_name(initial).get(), compiler.get_target_type_name(id).get());
			}
			compiler.add_opcode(function, SpvOpStore, { id, initial });
		} else if(Parser::getSymbol(s) == '=') {
			s += Parser::expectSymbol(s, '=');
			if(Parser::getSymbol(s) == ';') Parser::error("unexpected ';'\n");
			StringStack<256> text;
			s += read_initializer(s, text);
			String list;
			const String &initializer = compiler.get_initializer(compiler.variables[index].type, declarator_length, text, list, scope);
			if(constant) {
				bool composite = (declarator_length != ~0u || compiler.get_structure(type, scope) != ~0u);
				if(!composite && compiler.uses_specialization(initializer.get(), scope)) {
					// computed from specialization constants: a value of the function, never folded
					const char *r = initializer.get();
					uint32_t value = compiler.parse_expression(r, compiler.variables[index].type, function, scope);
					Compiler::Variable &variable = compiler.variables[index];
					// a plain alias of another constant shares its id, which stays that constant's
					compiler.indices.remove(variable.id);
					if(!compiler.indices.find(value)) compiler.indices.append(value, index);
					variable.id = value;
					variable.specialization = true;
					variable.decorations.remove(SpvDecorationConstant);
				} else {
					// folded when every operand is a constant, else computed where it stands
					bool folded = true;
					try {
						if(composite) {
							compiler.add_constant_composite(initializer, index, scope);
						} else {
							String value = compiler.evaluate_constant(initializer.get(), scope);
							compiler.variables[index].value = Compiler::get_typed_value(compiler.variables[index].type, value);
						}
					} catch(const String&) {
						folded = false;
					}
					if(!folded) add_read_only(initializer);
				}
			} else {
				const char *r = initializer.get();
				String code = compiler.variables[index].type;
				uint32_t value = compiler.add_array_copy(function, type_id, compiler.parse_expression(r, code, function, scope));
				r += Parser::skipSpaces(r);
				if(*r != 0) Parser::error("unexpected \"%s\"\n", r);
				if(compiler.get_target_type(value) != type_id) {
					Parser::error("can't assign %s to %s\n", compiler.get_target_type_name(value).get(), compiler.get_target_type_name(id).get());
				}
				compiler.add_opcode(function, SpvOpStore, { id, value });
			}
		} else if(constant) {
			Parser::error("constants must be initialized\n");
		}
		scope->names.append(String(name), index);
		if(Parser::getSymbol(s) != ',') break;
		s += Parser::expectSymbol(s, ',');
	}
	bits = (bits & ~(PendingConst | PendingPrecision)) | RequireSemicolon;
	text = s;
}

// Whether the text after a called function's name is the whole statement: its arguments, then ';', ',' or the end.
bool Compiler::is_call_statement(const char *s) {
	s += Parser::skipSpaces(s);
	if(*s != '(') return true;
	uint32_t depth = 0;
	for(; *s; s++) {
		if(*s == '(') depth++;
		else if(*s == ')' && --depth == 0) break;
	}
	if(*s == 0) return true;
	char c = Parser::getSymbol(s + 1);
	return (c == ';' || c == ',' || c == 0);
}

// Whether the text after a variable's name assigns or updates it: v[i] = x, v.x += 1, a statement v++.
bool Compiler::is_update(const char *s) {
	bool swizzle = false, length = false;
	if(is_assignment(s, swizzle)) return true;
	s += read_suffix(s, length);
	s += Parser::skipSpaces(s);
	if(length || (s[0] != '+' && s[0] != '-') || s[1] != s[0]) return false;
	// an operator after it goes on with an expression: i++ + 1
	char c = Parser::getSymbol(s + 2);
	return (c == 0 || strchr("+-*/%<>=!&|^?.[", c) == nullptr);
}

// statement_list -> { statement } [ '}' ]
bool Compiler::parse_function(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	const char *s = text;
	uint32_t bits = 0;
	Map<uint32_t, uint32_t> decorations;
	StringStack<64> word;
	bool closed = false;
	while(true) {
		s += Parser::skipSpaces(s);
		error_offset = (uint32_t)(s - source);
		char c = *s;
		if(c == 0) {
			if(bits & RequireSemicolon) Parser::error("expecting ';'\n");
			break;
		}
		if(skip_comment(s)) continue;
		if(c == ';' || c == ',') {
			// a comma after a statement joins it to the next one as the comma operator would
			if(c == ',' && (bits & RequireSemicolon)) comma_operator();
			check_pending(bits);
			if(c == ';') bits &= ~RequireSemicolon;
			s++;
			continue;
		}
		if(bits & RequireSemicolon) Parser::error("expecting ';'\n");
		if(c == '{') {
			check_pending(bits);
			Scope block;
			block.parent = scope;
			s++;
			if(!parse_function(source, s, error_offset, function, &block)) Parser::error("expecting '}'\n");
			continue;
		}
		if(c == '}') {
			s++;
			closed = true;
			break;
		}
		if(c == '[' && s[1] == '[') {
			StringStack<64> attribute;
			s += 2;
			s += Parser::readName(s, attribute);
			s += Parser::skipSpaces(s);
			if(s[0] != ']' || s[1] != ']') Parser::error("expecting \"]]\"\n");
			s += 2;
			s += Parser::readName(s, word);
			uint32_t loop = (attribute == "unroll") ? (uint32_t)SpvLoopControlUnrollMask : (attribute == "loop") ? (uint32_t)SpvLoopControlDontUnrollMask : 0u;
			uint32_t selection = (attribute == "flatten") ? (uint32_t)SpvSelectionControlFlattenMask : (attribute == "branch") ? (uint32_t)SpvSelectionControlDontFlattenMask : 0u;
			if(loop != 0 && word == "for") parse_for(source, s, error_offset, function, scope, (SpvLoopControlMask)loop);
			else if(loop != 0 && word == "while") parse_while(source, s, error_offset, function, scope, (SpvLoopControlMask)loop);
			else if(loop != 0 && word == "do") parse_do_while(source, s, error_offset, function, scope, (SpvLoopControlMask)loop);
			else if(selection != 0 && word == "if") parse_if(source, s, error_offset, function, scope, (SpvSelectionControlMask)selection);
			else if(selection != 0 && word == "switch") parse_switch(source, s, error_offset, function, scope, (SpvSelectionControlMask)selection);
			else Parser::error("invalid flow \"%s\" for \"%s\"\n", attribute.get(), word.get());
			continue;
		}
		// an expression that starts with an operator, a parenthesis or a number: ++i, (a), -x, 1
		if(c == '(' || c == '.' || (c >= '0' && c <= '9') || strchr("+-!~", c) != nullptr) {
			check_pending(bits);
			parse_expression(s, String(), function, scope);
			bits |= RequireSemicolon;
			continue;
		}

		const char *start = s;
		bool shader = false;
		s += Parser::readName(s, word);
		String name(word);
		auto type_name = type_names.find(name);
		if((bits & (PendingConst | PendingPrecision)) && !type_name && name != "const" && name != "lowp" && name != "mediump" && name != "highp" && get_structure(name, scope) == ~0u) {
			check_pending(bits);
		}
		if(name == "for") {
			parse_for(source, s, error_offset, function, scope, SpvLoopControlMaskNone);
		} else if(name == "while") {
			parse_while(source, s, error_offset, function, scope, SpvLoopControlMaskNone);
		} else if(name == "do") {
			parse_do_while(source, s, error_offset, function, scope, SpvLoopControlMaskNone);
		} else if(name == "if") {
			parse_if(source, s, error_offset, function, scope, SpvSelectionControlMaskNone);
		} else if(name == "switch") {
			parse_switch(source, s, error_offset, function, scope, SpvSelectionControlMaskNone);
		} else if(name == "break") {
			Array<uint32_t> *breaks = (function.loop_breaks != nullptr) ? function.loop_breaks : function.switch_breaks;
			if(breaks == nullptr) Parser::error("break not in the loop or switch\n");
			// code after it goes to a block that the instruction writer opens, with a label nothing branches to
			add_opcode(function, SpvOpBranch, { ~0u });
			breaks->append(function.words.size() - 1);
			bits |= RequireSemicolon;
		} else if(name == "continue") {
			if(function.loop_continues == nullptr) Parser::error("continue not in the loop\n");
			add_opcode(function, SpvOpBranch, { ~0u });
			function.loop_continues->append(function.words.size() - 1);
			bits |= RequireSemicolon;
		} else if(name == "case" || name == "default") {
			if(function.switch_breaks == nullptr) Parser::error("%s not in the switch\n", name.get());
			s = start;
			closed = true;
			break;
		} else if(name == "discard") {
			if(execution_model != SpvExecutionModelFragment) Parser::error("instruction is not valid\n");
			add_opcode(function, SpvOpKill);
			bits |= RequireSemicolon;
		} else if(name == "return") {
			if(Parser::getSymbol(s) == ';' || s[Parser::skipSpaces(s)] == 0) {
				if(function.type != "void") Parser::error("non-void function must return value\n");
				add_opcode(function, SpvOpReturn);
			} else {
				if(function.type == "void") Parser::error("void function can't return value\n");
				String type = function.type;
				uint32_t value = parse_expression(s, type, function, scope);
				add_opcode(function, SpvOpReturnValue, { value });
			}
			bits |= RequireSemicolon;
		} else if((shader = (get_function(name, String()) != ~0u)) || is_internal_function(name)) {
			if(!is_call_statement(s)) {
				// a call whose value goes on into an expression: f(x).y, f(x) + 1
				s = start;
				parse_expression(s, String(), function, scope);
			} else {
				StringStack<1024> arguments;
				s += Parser::readRegion(s, arguments, '(', ')');
				if(shader) parse_shader_function(arguments.get(), name, function, scope);
				else parse_internal_function(arguments.get(), name, function, scope);
			}
			bits |= RequireSemicolon;
		} else if(get_variable(name, scope) != ~0u) {
			// an assignment or an update; anything else is an expression whose value is dropped: v[i], a + b, f.x
			if(is_update(s)) {
				parse_assignment(s, name, function, scope);
			} else {
				s = start;
				parse_expression(s, String(), function, scope);
			}
			bits |= RequireSemicolon;
		} else if((Parser::getSymbol(s) == '(' && (type_name || std450_names.find(name) || get_structure(name, scope) != ~0u)) || name == "true" || name == "false") {
			// a constant, a call of a GLSL.std.450 function or a constructor as a statement
			check_pending(bits);
			s = start;
			parse_expression(s, String(), function, scope);
			bits |= RequireSemicolon;
		} else if(name == "const") {
			if(bits & PendingConst) Parser::error("too many constant qualifiers\n");
			decorations.append(SpvDecorationConstant, ~0u);
			bits |= PendingConst;
		} else if(name == "lowp" || name == "mediump" || name == "highp") {
			if(bits & PendingPrecision) Parser::error("too many precision qualifiers\n");
			if(name != "highp") decorations.append(SpvDecorationRelaxedPrecision, ~0u);
			bits |= PendingPrecision;
		} else if(type_name) {
			parse_local(*this, s, String(type_name->value), bits, decorations, function, scope);
			decorations.clear();
		} else if(get_structure(name, scope) != ~0u) {
			parse_local(*this, s, name, bits, decorations, function, scope);
			decorations.clear();
		} else {
			Parser::error("unexpected \"%s\"\n", name.get());
		}
	}
	check_pending(bits);
	text = s;
	return closed;
}

// statement -> compound_statement | selection | iteration | simple_statement ';'
void Compiler::parse_statement(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvSelectionControlMask control) {
	NestingGuard guard(*this);
	const char *s = text + Parser::skipSpaces(text);
	error_offset = (uint32_t)(s - source);
	if(*s == '{') {
		Scope block;
		block.parent = scope;
		s++;
		if(!parse_function(source, s, error_offset, function, &block)) Parser::error("expecting '}'\n");
		text = s;
		return;
	}
	if((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_') {
		StringStack<64> word;
		const char *t = s + Parser::readName(s, word);
		if(word == "for") parse_for(source, t, error_offset, function, scope, SpvLoopControlMaskNone);
		else if(word == "while") parse_while(source, t, error_offset, function, scope, SpvLoopControlMaskNone);
		else if(word == "do") parse_do_while(source, t, error_offset, function, scope, SpvLoopControlMaskNone);
		else if(word == "if") parse_if(source, t, error_offset, function, scope, control);
		else if(word == "switch") parse_switch(source, t, error_offset, function, scope, SpvSelectionControlMaskNone);
		else t = nullptr;
		if(t != nullptr) {
			text = t;
			return;
		}
	}
	// one simple statement, cut out up to its ';' and read as a list of its own
	const char *end = strchr(s, ';');
	end = (end != nullptr) ? end + 1 : s + strlen(s);
	StringStack<1024> statement;
	statement.copy(s, (uint32_t)(end - s));
	if(strchr(statement.get(), '{') != nullptr) Parser::error("can't parse statement\n");
	// errors inside keep pointing at the statement's start
	uint32_t offset = 0;
	const char *t = statement.get();
	parse_function(statement.get(), t, offset, function, scope);
	text = end;
}

}
