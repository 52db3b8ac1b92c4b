// Calls of the shader's own functions: overload lookup by signature, arguments by value or by reference.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

uint32_t Compiler::get_function(const String &name, const String &signature) {
	for(uint32_t i = 0; i < functions.size(); i++) {
		Function &function = functions[i];
		if(function.name != name || (!signature.empty() && function.signature != signature)) continue;
		function.used = true;
		return i;
	}
	return ~0u;
}

bool Compiler::has_signature(const Compiler &compiler, const String &name, const String &prefix) {
	for(const Compiler::Function &function : compiler.functions) {
		if(function.name == name && function.signature.begins(prefix.get())) return true;
	}
	return false;
}

// The variable an argument names on its own, when it can be passed as itself.
uint32_t Compiler::get_argument_variable(Compiler &compiler, const String &text, const Compiler::Scope *scope) {
	const char *s = text.get();
	if(!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_')) return ~0u;
	StringStack<64> name;
	s += Parser::readName(s, name);
	s += Parser::skipSpaces(s);
	if(*s != 0) return ~0u;
	uint32_t index = compiler.get_variable(String(name), scope);
	if(index == ~0u) return ~0u;
	const Compiler::Variable &variable = compiler.variables[index];
	if(!variable.value.empty() || variable.structure != ~0u || variable.id == 0) return ~0u;
	return index;
}

// The variable whose element or member an argument names: a name followed by indices and member names only.
uint32_t Compiler::get_argument_element(Compiler &compiler, const String &text, const Compiler::Scope *scope, String &name) {
	const char *s = text.get();
	if(!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_')) return ~0u;
	StringStack<64> word;
	s += Parser::readName(s, word);
	bool suffix = false;
	while(true) {
		s += Parser::skipSpaces(s);
		if(*s == '[') {
			uint32_t depth = 0;
			for(; *s; s++) {
				if(*s == '[') depth++;
				else if(*s == ']' && --depth == 0) break;
			}
			if(*s == 0) return ~0u;
			s++;
		} else if(*s == '.') {
			StringStack<64> member;
			s += Parser::readName(s + 1, member) + 1;
		} else {
			break;
		}
		suffix = true;
	}
	if(*s != 0 || !suffix) return ~0u;
	uint32_t index = compiler.get_variable(String(word), scope);
	if(index == ~0u || !compiler.variables[index].value.empty()) return ~0u;
	name = String(word);
	return index;
}

// Whether a variable passed through a temporary takes the value back: inputs and uniforms are read-only.
bool Compiler::is_writable(const Compiler &compiler, uint32_t id) {
	auto index = compiler.indices.find(id);
	if(!index || index->value >= compiler.variables.size()) return false;
	uint32_t storage = compiler.variables[index->value].storage;
	return (storage != SpvStorageClassInput && storage != SpvStorageClassUniformConstant && storage != SpvStorageClassUniform && storage != SpvStorageClassPushConstant);
}

// A Function variable that holds a copy of an argument variable, for a parameter passed by reference.
uint32_t Compiler::add_argument_copy(Function &function, uint32_t variable, uint32_t value, Scope *scope) {
	const Variable &source = variables[variable];
	uint32_t length = source.length;
	String variable_type = source.type;
	uint32_t index = add_variable(String(), variable_type, length, SpvStorageClassFunction, scope);
	variables[index].function = function.index;
	variables[index].used = true;
	function.variables.append(index);
	uint32_t pointer = variables[index].id;
	add_target(pointer, get_target_type(value), get_target_flags(value), length);
	uint32_t loaded = num_ids++;
	add_opcode(function, SpvOpLoad, { get_target_type(value), loaded, value });
	add_target(loaded, get_target_type(value), get_target_flags(value), get_target_length(value));
	add_opcode(function, SpvOpStore, { pointer, loaded });
	return pointer;
}

// A Function variable that holds an element or member passed by reference; a read-only root is refused.
uint32_t Compiler::add_element_copy(Function &function, uint32_t element_variable, const String &element_name, uint32_t element, uint32_t value, Scope *scope) {
	const Variable &root_variable = variables[element_variable];
	const Variable &root = (root_variable.structure != ~0u && structures[root_variable.structure].variable != ~0u) ? variables[structures[root_variable.structure].variable] : root_variable;
	bool buffer = false;
	if(get_target_flags(root.id) & FlagStructure) {
		auto block = indices.find(get_target_type(root.id));
		if(block && block->value < structures.size()) buffer = (bool)structures[block->value].decorations.find(SpvDecorationBufferBlock);
	}
	uint32_t storage = root.storage;
	if(root.decorations.find(SpvDecorationNonWritable) || storage == SpvStorageClassInput || storage == SpvStorageClassUniformConstant || storage == SpvStorageClassPushConstant || (storage == SpvStorageClassUniform && !buffer)) {
		Parser::error("can't write to read-only variable %s\n", element_name.get());
	}
	uint32_t length = get_target_length(element);
	uint32_t index = add_variable(String(), get_target_type_name(value), length, SpvStorageClassFunction, scope);
	variables[index].function = function.index;
	variables[index].used = true;
	function.variables.append(index);
	uint32_t pointer = variables[index].id;
	add_target(pointer, get_target_type(value), get_target_flags(value), length);
	add_opcode(function, SpvOpStore, { pointer, value });
	return pointer;
}

// After a call, the copies (pairs of copy and original) are written back; writable only skips originals that can't be written.
void Compiler::write_back(Function &function, const Array<uint32_t> &copies, bool writable_only) {
	for(uint32_t i = 0; i < copies.size(); i += 2) {
		if(writable_only && !is_writable(*this, copies[i + 1])) continue;
		uint32_t value = num_ids++;
		add_opcode(function, SpvOpLoad, { get_target_type(copies[i]), value, copies[i] });
		add_target(value, get_target_type(copies[i]), get_target_flags(copies[i]), ~0u);
		add_opcode(function, SpvOpStore, { copies[i + 1], value });
	}
}

// call_arguments -> [ expression { ',' expression } ]
uint32_t Compiler::parse_shader_function(const char *arguments, const String &name, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	StringStack<256> signature("(");
	ArrayStack<uint32_t, 16> values;
	// global or block variables passed by reference go through a local copy, written back after the call
	ArrayStack<uint32_t, 16> copies;
	ArrayStack<uint32_t, 16> element_copies;

	const char *s = arguments;
	while(true) {
		s += Parser::skipSpaces(s);
		if(*s == 0) break;
		StringStack<256> text;
		s += Parser::readRegion(s, text, 0, ',');
		if(*s == ',') {
			s++;
			if(Parser::getSymbol(s) == 0) Parser::error("invalid expression\n");
		}
		uint32_t variable = get_argument_variable(*this, text, scope);
		uint32_t value = 0;
		// an element or member of a variable keeps its pointer, in case it is passed by reference
		uint32_t element = ~0u;
		String element_name;
		uint32_t element_variable = (variable == ~0u) ? get_argument_element(*this, text, scope, element_name) : ~0u;
		if(variable != ~0u) {
			value = variables[variable].id;
		} else if(element_variable != ~0u) {
			const char *t = text.get() + element_name.size();
			element = parse_variable(t, element_name, function, scope, false);
			t += Parser::skipSpaces(t);
			if(*t == 0) {
				value = num_ids++;
				add_opcode(function, SpvOpLoad, { get_target_type(element), value, element });
				add_target(value, get_target_type(element), get_target_flags(element), get_target_length(element));
			} else {
				// a swizzle of several components is a value only
				element = ~0u;
				t = text.get();
				value = parse_expression(t, String(), function, scope);
				t += Parser::skipSpaces(t);
				if(*t != 0) Parser::error("unexpected \"%s\"\n", t);
			}
		} else {
			const char *t = text.get();
			value = parse_expression(t, String(), function, scope);
			t += Parser::skipSpaces(t);
			if(*t != 0) Parser::error("unexpected \"%s\"\n", t);
		}

		// the type text of the argument
		StringStack<64> type(get_target_type_name(value));
		if(get_target_flags(value) & FlagArray) {
			uint32_t length = (variable != ~0u) ? variables[variable].length : get_target_length(value);
			if(length != ~0u) type += String::format("[%u]", length);
			else type += "[";
		}
		type += ';';

		auto load = [&](uint32_t &id) {
			if(variable == ~0u || variables[variable].parameter != ~0u) return;
			uint32_t result = num_ids++;
			add_opcode(function, SpvOpLoad, { get_target_type(id), result, id });
			add_target(result, get_target_type(id), get_target_flags(id), get_target_length(id));
			id = result;
		};
		if(has_signature(*this, name, signature + type)) {
			load(value);
			signature += type;
			values.append(value);
			continue;
		}
		// int and uint arguments convert to each other
		String swapped;
		if(type == "u32;") swapped = "i32;";
		if(type == "i32;") swapped = "u32;";
		if(!swapped.empty() && has_signature(*this, name, signature + swapped)) {
			load(value);
			value = add_cast_opcodes(function, FlagScalar | Flag32 | ((swapped == "i32;") ? FlagSigned : FlagUnsigned), value);
			signature += swapped;
			values.append(value);
			continue;
		}
		if(variable != ~0u && has_signature(*this, name, signature + "&" + type)) {
			uint32_t pointer = value;
			uint32_t storage = variables[variable].storage;
			if(variables[variable].parameter != ~0u) {
				// a parameter passed on by reference needs its local copy
				const char *t = text.get();
				pointer = parse_variable(t, String(variables[variable].name), function, scope, true);
			} else if(storage != SpvStorageClassFunction) {
				// a pointer parameter is a Function pointer: other storage goes through a temporary
				pointer = add_argument_copy(function, variable, value, scope);
				copies.append(pointer);
				copies.append(value);
			}
			signature += "&";
			signature += type;
			values.append(pointer);
			continue;
		}
		if(element != ~0u && has_signature(*this, name, signature + "&" + type)) {
			// an element goes through a temporary that is written back after the call
			uint32_t pointer = add_element_copy(function, element_variable, element_name, element, value, scope);
			element_copies.append(pointer);
			element_copies.append(element);
			signature += "&";
			signature += type;
			values.append(pointer);
			continue;
		}
		signature += type;
		values.append(value);
	}

	uint32_t index = get_function(name, signature);
	if(index == ~0u) Parser::error("unknown function %s%s)\n", name.get(), signature.get());
	// an array of a block has the stride of its layout: by value it is copied to the parameter's type
	for(uint32_t i = 0; i < values.size() && i < functions[index].arguments.size(); i++) {
		if(!(get_target_flags(values[i]) & FlagArray)) continue;
		const Variable &parameter = variables[functions[index].arguments[i].variable];
		uint32_t expected = add_type(parameter.type, parameter.length, &this->scope);
		if(parameter.parameter != ~0u) values[i] = add_array_copy(function, expected, values[i]);
		else if(get_target_type(values[i]) != expected) Parser::error("can't pass an array of another layout to %s%s) by reference\n", name.get(), signature.get());
	}
	uint32_t type = add_type(functions[index].type, ~0u, &this->scope);
	uint32_t id = num_ids++;
	add_opcode(function, SpvOpFunctionCall, { type, id, functions[index].id }, &values);
	add_target(id, type, get_target_flags(type), ~0u);
	write_back(function, copies, true);
	write_back(function, element_copies, false);
	return id;
}

}
