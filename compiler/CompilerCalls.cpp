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

static bool has_signature(const Compiler &compiler, const String &name, const String &prefix) {
	for(const Compiler::Function &function : compiler.functions) {
		if(function.name == name && function.signature.begins(prefix.get())) return true;
	}
	return false;
}

// The variable an argument names on its own, when it can be passed as itself.
static uint32_t get_argument_variable(Compiler &compiler, const String &text, const Compiler::Scope *scope) {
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

// Whether a variable passed through a temporary takes the value back: inputs and uniforms are read-only.
static bool is_writable(const Compiler &compiler, uint32_t id) {
	auto index = compiler.indices.find(id);
	if(!index || index->value >= compiler.variables.size()) return false;
	uint32_t storage = compiler.variables[index->value].storage;
	return (storage != SpvStorageClassInput && storage != SpvStorageClassUniformConstant && storage != SpvStorageClassUniform && storage != SpvStorageClassPushConstant);
}

uint32_t Compiler::parse_shader_function(const char *arguments, const String &name, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	StringStack<256> signature("(");
	ArrayStack<uint32_t, 16> values;
	// global or block variables passed by reference go through a local copy, written back after the call
	ArrayStack<uint32_t, 16> copies;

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
		if(variable != ~0u) {
			value = variables[variable].id;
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
				const Variable &source = variables[variable];
				uint32_t length = source.length;
				String variable_type = source.type;
				uint32_t index = add_variable(String(), variable_type, length, SpvStorageClassFunction, scope);
				variables[index].function = function.index;
				variables[index].used = true;
				function.variables.append(index);
				pointer = variables[index].id;
				add_target(pointer, get_target_type(value), get_target_flags(value), length);
				uint32_t loaded = value;
				load(loaded);
				add_opcode(function, SpvOpStore, { pointer, loaded });
				copies.append(pointer);
				copies.append(value);
			}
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
	uint32_t type = add_type(functions[index].type, ~0u, &this->scope);
	uint32_t id = num_ids++;
	add_opcode(function, SpvOpFunctionCall, { type, id, functions[index].id }, &values);
	add_target(id, type, get_target_flags(type), ~0u);
	for(uint32_t i = 0; i < copies.size(); i += 2) {
		if(!is_writable(*this, copies[i + 1])) continue;
		uint32_t value = num_ids++;
		add_opcode(function, SpvOpLoad, { get_target_type(copies[i]), value, copies[i] });
		add_target(value, get_target_type(copies[i]), get_target_flags(copies[i]), ~0u);
		add_opcode(function, SpvOpStore, { copies[i + 1], value });
	}
	return id;
}

}
