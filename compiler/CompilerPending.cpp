// Operations of the function-body Parts that are not written yet: the smallest forms that let
// declaration-only shaders compile. Each one goes away when its own source defines it.
#include "compiler/Compiler.h"

#include "shader/Parser.h"

namespace Velk {

// After a terminator, any instruction but a label first gets a label whose id word is ~0u. Its
// position is recorded in labels.
void Compiler::add_opcode(Function &function, uint32_t opcode, std::initializer_list<uint32_t> list, const Array<uint32_t> *extra) {
	uint32_t last = function.last_opcode;
	if(last >= SpvOpBranch && last <= SpvOpUnreachable && opcode != SpvOpLabel) {
		function.words.append((2u << 16) | SpvOpLabel);
		function.labels.append(function.words.size());
		function.words.append(~0u);
	}
	uint32_t count = 1 + (uint32_t)list.size() + ((extra != nullptr) ? extra->size() : 0);
	function.words.append((count << 16) | opcode);
	function.words.append(list);
	if(extra != nullptr) function.words.append(*extra);
	function.last_opcode = opcode;
}

// Only spaces, comments and empty ';' statements are accepted here, and then a closing brace or
// the end of the text. Any other statement is an error at its own offset.
void Compiler::parse_function(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope) {
	const char *s = text;
	while(true) {
		error_offset = (uint32_t)(s - source);
		s += Parser::skipSpaces(s);
		if(s[0] == '/' && s[1] == '/') {
			s += Parser::skipLine(s);
		} else if(s[0] == '/' && s[1] == '*') {
			const char *end = strstr(s + 2, "*/");
			// An unclosed block comment runs to the end of the text.
			s = (end != nullptr) ? end + 2 : s + strlen(s);
		} else if(*s == ';') {
			s++;
		} else {
			break;
		}
	}
	error_offset = (uint32_t)(s - source);
	if(*s == '}') s++;
	else if(*s != 0) Parser::error("statements are not available\n");
	text = s;
}

uint32_t Compiler::get_variable(const String &name, const Scope *scope) {
	// Scopes are searched from the innermost outward, so an inner name hides an outer one. A name
	// that is found is marked as used.
	for(const Scope *s = scope; s != nullptr; s = s->parent) {
		auto it = s->names.find(name);
		if(it) {
			variables[it->value].used = true;
			return it->value;
		}
	}
	// Only names starting with "gl_" that are listed in builtin_names are passed on to
	// add_builtin.
	if(name.begins("gl_") && builtin_names.find(name)) return add_builtin(name);
	return ~0u;
}

uint32_t Compiler::add_builtin(const String &name) {
	return ~0u;
}

}
