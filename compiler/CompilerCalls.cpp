// Calls of the shader's own functions: overload lookup by signature, arguments by value or by reference.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

uint32_t Compiler::get_function(const String &name, const String &signature) {
	for(uint32_t i = 0; i < functions.size(); i++) {
		Function &function = functions[i];
		if(function.name != name || (!signature.empty() && function.signature != signature)) continue;
		// a lookup by name alone only asks whether the name is a function; the call marks its own overload
		if(!signature.empty()) function.used = true;
		return i;
	}
	return ~0u;
}

// A call from one function to another: a call that leads back to its caller, directly or through other functions, is
// recursion, which SPIR-V for shaders can't hold.
void Compiler::add_call(Function &caller, uint32_t callee) {
	if(caller.index >= functions.size() || caller.callees.findIndex(callee) != Array<uint32_t>::None) return;
	// the path from the callee back to the caller, searched depth first: each function's position in its callees
	ArrayStack<uint32_t, 16> path, positions, seen;
	path.append(callee);
	positions.append(0);
	seen.append(callee);
	while(!path.empty() && path.back() != caller.index) {
		const Function &function = functions[path.back()];
		uint32_t &position = positions.back();
		if(position == function.callees.size()) {
			path.pop();
			positions.pop();
			continue;
		}
		uint32_t next = function.callees[position++];
		if(seen.findIndex(next) != Array<uint32_t>::None) continue;
		seen.append(next);
		path.append(next);
		positions.append(0);
	}
	if(!path.empty()) {
		String cycle = caller.name + caller.signature + ")";
		for(uint32_t index : path) cycle += String(" -> ") + functions[index].name + functions[index].signature + ")";
		Parser::error("can't call function %s%s) recursively: %s\n", functions[callee].name.get(), functions[callee].signature.get(), cycle.get());
	}
	caller.callees.append(callee);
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
	// a constant's id is its value, which is passed as one
	if(!variable.value.empty() || variable.specialization || variable.structure != ~0u || variable.id == 0) return ~0u;
	return index;
}

// The variable whose element or member an argument names: a name followed by indices and member names only, or a
// member of a block without an instance name.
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
	if(*s != 0) return ~0u;
	uint32_t index = compiler.get_variable(String(word), scope);
	if(index == ~0u || !compiler.variables[index].value.empty() || compiler.variables[index].specialization) return ~0u;
	// a member of a block without an instance name is an element of the block
	if(!suffix && compiler.variables[index].structure == ~0u) return ~0u;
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

// The components of a swizzle of several letters that ends an argument, as it stands after a vector element: false
// when the text is something else. A component named twice can't be written, and is refused.
bool Compiler::read_argument_swizzle(const Compiler &compiler, const char *text, Flags flags, Array<uint32_t> &components) {
	const char *s = text + Parser::skipSpaces(text);
	if(*s != '.' || !is_vector(flags) || !is_name_start(s[1])) return false;
	StringStack<64> letters;
	s += Parser::readName(s + 1, letters) + 1;
	s += Parser::skipSpaces(s);
	if(*s != 0 || letters.size() < 2 || letters.size() > 4) return false;
	components.clear();
	for(uint32_t i = 0; i < letters.size(); i++) {
		uint32_t component = compiler.get_swizzle(letters[i]);
		if(component >= get_vector_size(flags)) return false;
		components.append(component);
	}
	for(uint32_t i = 0; i < components.size(); i++) {
		for(uint32_t j = 0; j < i; j++) {
			if(components[i] == components[j]) Parser::error("can't write to swizzle \"%s\" with a repeated component\n", letters.get());
		}
	}
	return true;
}

// A Function variable that holds an element or member passed by reference, starting with the value unless it is
// ~0u; a read-only root is refused. The copy has the element's type, or the given type (a swizzle of the element).
uint32_t Compiler::add_element_copy(Function &function, uint32_t element_variable, const String &element_name, uint32_t element, uint32_t value, Scope *scope, uint32_t type) {
	const Variable &root_variable = variables[element_variable];
	const Variable &root = (root_variable.structure != ~0u && structures[root_variable.structure].variable != ~0u) ? variables[structures[root_variable.structure].variable] : root_variable;
	bool buffer = false;
	if(get_target_flags(root.id) & FlagStructure) {
		// an array of blocks is written through its element type
		uint32_t type = get_target_type(root.id);
		if(get_target_flags(type) & FlagArray) type = get_target_type(type);
		auto block = indices.find(type);
		if(block && block->value < structures.size()) buffer = (bool)structures[block->value].decorations.find(SpvDecorationBufferBlock);
	}
	uint32_t storage = root.storage;
	if(root.read_only) Parser::error("can't assign to constant %s\n", element_name.get());
	if(root.decorations.find(SpvDecorationNonWritable) || storage == SpvStorageClassInput || storage == SpvStorageClassUniformConstant || storage == SpvStorageClassPushConstant || (storage == SpvStorageClassUniform && !buffer)) {
		Parser::error("can't write to read-only variable %s\n", element_name.get());
	}
	uint32_t length = (type == ~0u) ? get_target_length(element) : ~0u;
	if(type == ~0u) type = get_target_type(element);
	uint32_t index = add_variable(String(), get_target_type_name(type), length, SpvStorageClassFunction, scope);
	variables[index].function = function.index;
	variables[index].used = true;
	function.variables.append(index);
	uint32_t pointer = variables[index].id;
	add_target(pointer, type, get_target_flags(type), length);
	if(value != ~0u) add_opcode(function, SpvOpStore, { pointer, value });
	return pointer;
}

// After a call, the copies (pairs of copy and original) are written back; writable only skips originals that can't be written.
void Compiler::write_back(Function &function, const Array<uint32_t> &copies, bool writable_only) {
	for(uint32_t i = 0; i < copies.size(); i += 2) {
		if(writable_only && !is_writable(*this, copies[i + 1])) continue;
		uint32_t value = num_ids++;
		add_opcode(function, SpvOpLoad, { get_target_type(copies[i]), value, copies[i] });
		add_target(value, get_target_type(copies[i]), get_target_flags(copies[i]), ~0u);
		store(*this, function, copies[i + 1], value);
	}
}

// How an argument of one kind and width converts to a parameter of another, as GLSL ranks the implicit conversions:
// exact, float to double, an integer to float, an integer to double, the other conversions, and last the uint to int
// that this compiler allows beside GLSL's. ConversionNone when there is none; the shapes must be the same.
uint32_t Compiler::get_conversion(Flags from, Flags to) {
	Flags shape = FlagScalar | FlagVectorMask | FlagColumnsMask;
	Flags kind = FlagKindMask | FlagWidthMask;
	if((from & shape) != (to & shape) || (from & (FlagArray | FlagStructure)) || (to & (FlagArray | FlagStructure))) return ConversionNone;
	if((from & kind) == (to & kind)) return ConversionExact;
	uint32_t from_width = (from & Flag64) ? 64 : (from & Flag32) ? 32 : 16, to_width = (to & Flag64) ? 64 : (to & Flag32) ? 32 : 16;
	bool matrix = (get_columns(to) != 0);
	if(to & FlagFloat) {
		if(from & FlagFloat) {
			if(from_width >= to_width) return ConversionNone;
			return (from_width == 32 && to_width == 64) ? ConversionFloatToDouble : ConversionOther;
		}
		if(matrix || !is_integer(from)) return ConversionNone;
		if(to_width == 64) return ConversionIntegerToDouble;
		if(to_width == 32 && from_width == 32) return ConversionIntegerToFloat;
		return (to_width > from_width) ? ConversionOther : ConversionNone;
	}
	if(matrix || !is_integer(from) || !is_integer(to) || from_width > to_width) return ConversionNone;
	// int to uint, and a narrower integer to a wider one
	if((to & FlagUnsigned) || from_width < to_width) return ConversionOther;
	return ((from & FlagScalar) && from_width == 32) ? ConversionUintToInt : ConversionNone;
}

// Whether one conversion is better than another: exact first, then float to double, then an integer to float before
// an integer to double; the uint to int of this compiler comes after all of GLSL's.
bool Compiler::is_better_conversion(uint32_t a, uint32_t b) {
	if(a == b) return false;
	if(a == ConversionExact) return true;
	if(b == ConversionUintToInt) return true;
	if(a == ConversionFloatToDouble) return b != ConversionExact;
	return (a == ConversionIntegerToFloat && b == ConversionIntegerToDouble);
}

// The root of a variable or block member: whether it is a buffer that can't be read.
bool Compiler::is_write_only(const Compiler &compiler, uint32_t index) {
	const Variable &variable = compiler.variables[index];
	const Variable &root = (variable.structure != ~0u && compiler.structures[variable.structure].variable != ~0u) ? compiler.variables[compiler.structures[variable.structure].variable] : variable;
	return (compiler.get_target_flags(root.id) & FlagStructure) && root.decorations.find(SpvDecorationNonReadable);
}

// call_arguments -> [ expression { ',' expression } ]
uint32_t Compiler::parse_shader_function(const char *arguments, const String &name, Function &function, Scope *scope) {
	NestingGuard guard(*this);
	// one argument as it was read: its value, and the variable or element it names when it may be passed by reference
	struct CallArgument {
		String text;
		uint32_t variable = ~0u;
		uint32_t element_variable = ~0u;
		String element_name;
		uint32_t element = ~0u;
		// the components of a swizzle of the element, which is then a vector
		Array<uint32_t> swizzle;
		uint32_t value = ~0u;
		bool write_only = false;
		String type;
		Flags flags = 0;
	};
	Array<CallArgument> items;
	// the functions of that name
	ArrayStack<uint32_t, 16> candidates;
	for(uint32_t i = 0; i < functions.size(); i++) {
		if(functions[i].name == name) candidates.append(i);
	}
	auto by_value_somewhere = [&](uint32_t position) {
		for(uint32_t candidate : candidates) {
			const Array<Argument> &parameters = functions[candidate].arguments;
			if(position >= parameters.size() || variables[parameters[position].variable].parameter != ~0u) return true;
		}
		return candidates.empty();
	};
	auto by_reference_somewhere = [&](uint32_t position) {
		for(uint32_t candidate : candidates) {
			const Array<Argument> &parameters = functions[candidate].arguments;
			if(position < parameters.size() && variables[parameters[position].variable].parameter == ~0u) return true;
		}
		return false;
	};
	auto load = [&](uint32_t pointer) {
		return Compiler::load(*this, function, pointer);
	};

	// the arguments in order, each read where it stands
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
		CallArgument item;
		item.text = String(text);
		uint32_t position = items.size();
		item.variable = get_argument_variable(*this, item.text, scope);
		// inside a loop a parameter may have been written by an earlier iteration: it is passed from its local copy
		if(item.variable != ~0u && variables[item.variable].parameter != ~0u && function.loops != 0 && !is_opaque_type(variables[item.variable].type)) {
			item.variable = copy_parameter(*this, item.variable);
		}
		if(item.variable == ~0u) item.element_variable = get_argument_element(*this, item.text, scope, item.element_name);
		uint32_t length = ~0u;
		if(item.variable != ~0u) {
			const Variable &variable = variables[item.variable];
			uint32_t id = variable.id;
			length = variable.length;
			item.flags = get_target_flags(id);
			item.type = get_target_type_name(id);
			// read now, in the order of the arguments, unless it can only go by reference
			if(variable.parameter != ~0u) item.value = id;
			else if(by_value_somewhere(position)) item.value = load(id);
		} else if(item.element_variable != ~0u) {
			// an element of a buffer that can't be read is reached for writing: it may only be an out argument
			item.write_only = is_write_only(*this, item.element_variable);
			const char *t = item.text.get() + item.element_name.size();
			item.element = parse_variable(t, item.element_name, function, scope, item.write_only);
			t += Parser::skipSpaces(t);
			if(*t == 0) {
				if(!item.write_only) item.value = load(item.element);
				length = get_target_length(item.element);
				item.flags = get_target_flags(item.element);
				item.type = get_target_type_name(item.element);
			} else if(by_reference_somewhere(position) && read_argument_swizzle(*this, t, get_target_flags(item.element), item.swizzle)) {
				// a swizzle of several components of a vector that may go by reference: the vector is written back
				// through the same merge as an assignment to the swizzle
				Flags vector = get_target_flags(item.element);
				uint32_t type = add_type((vector & (FlagKindMask | FlagWidthMask)) | (Flags)((item.swizzle.size() - 1) << 9));
				if(!item.write_only) item.value = add_extract_opcode(function, type, load(item.element), item.swizzle);
				item.flags = get_target_flags(type);
				item.type = get_target_type_name(type);
			} else {
				// anything else after the element is a value only
				item.element = ~0u;
				item.element_variable = ~0u;
				t = item.text.get();
				item.value = parse_expression(t, String(), function, scope);
				t += Parser::skipSpaces(t);
				if(*t != 0) Parser::error("unexpected \"%s\"\n", t);
			}
		}
		if(item.variable == ~0u && item.element_variable == ~0u) {
			const char *t = item.text.get();
			item.value = parse_expression(t, String(), function, scope);
			t += Parser::skipSpaces(t);
			if(*t != 0) Parser::error("unexpected \"%s\"\n", t);
			length = get_target_length(item.value);
			item.flags = get_target_flags(item.value);
			item.type = get_target_type_name(item.value);
		}
		if(item.flags & FlagArray) {
			if(length != ~0u) item.type += String::format("[%u]", length);
			else item.type += "[";
		}
		items.append(static_cast<CallArgument&&>(item));
	}

	// the conversions each candidate needs; a parameter by reference takes a variable or element of its own type
	StringStack<256> signature("(");
	for(const CallArgument &item : items) {
		signature += item.type;
		signature += ';';
	}
	ArrayStack<uint32_t, 64> ranks;
	ArrayStack<uint32_t, 16> matches;
	for(uint32_t candidate : candidates) {
		if(functions[candidate].arguments.size() != items.size()) continue;
		uint32_t first = ranks.size();
		bool match = true;
		for(uint32_t i = 0; i < items.size() && match; i++) {
			const Variable &parameter = variables[functions[candidate].arguments[i].variable];
			bool same = (parameter.length == ~0u) ? (items[i].type == parameter.type) : (items[i].type == parameter.type + String::format("[%u]", parameter.length));
			uint32_t rank = same ? (uint32_t)ConversionExact : (uint32_t)ConversionNone;
			if(parameter.parameter == ~0u) {
				if(items[i].variable == ~0u && items[i].element == ~0u) rank = ConversionNone;
			} else if(rank != ConversionExact) {
				rank = get_conversion(items[i].flags, get_target_flags(parameter.id));
			}
			match = (rank != ConversionNone);
			ranks.append(rank);
		}
		if(!match) {
			ranks.resize(first);
			continue;
		}
		matches.append(first);
		matches.append(candidate);
	}
	// the one match better than every other: no conversion worse, one at least better
	uint32_t best = ~0u;
	for(uint32_t m = 0; m < matches.size(); m += 2) {
		bool better = true;
		for(uint32_t n = 0; n < matches.size() && better; n += 2) {
			if(n == m) continue;
			bool some = false;
			for(uint32_t i = 0; i < items.size() && better; i++) {
				uint32_t a = ranks[matches[m] + i], b = ranks[matches[n] + i];
				if(is_better_conversion(b, a)) better = false;
				if(is_better_conversion(a, b)) some = true;
			}
			better = better && some;
		}
		if(better) best = m;
	}
	// beside user functions named like a built-in, the built-in takes what no user signature matches exactly
	bool exact = (best != ~0u);
	for(uint32_t i = 0; i < items.size() && exact; i++) exact = (ranks[matches[best] + i] == ConversionExact);
	if(!exact && is_builtin_name(name)) {
		// the arguments as the built-in reads them: values, and the variables it reads or writes by reference
		ArrayStack<uint32_t, 16> arguments;
		bool taken = true;
		for(uint32_t i = 0; i < items.size() && taken; i++) {
			CallArgument &item = items[i];
			BuiltinArgument kind = get_builtin_argument(name, i, items.size());
			uint32_t id = ~0u;
			if(kind == BuiltinValue) {
				id = item.value;
				if(id == ~0u && item.variable != ~0u) id = item.value = load(variables[item.variable].id);
			} else if(kind != BuiltinLocation) {
				// a variable the built-in can't reach this way leaves the call to a user signature, if one takes it
				try {
					if(item.variable != ~0u) {
						const char *t = item.text.get();
						id = parse_variable(t, variables[item.variable].name, function, scope, kind == BuiltinWrite);
					} else if(item.element != ~0u && item.swizzle.empty()) {
						const Variable &variable = variables[item.element_variable];
						uint32_t root = (variable.structure != ~0u && structures[variable.structure].variable != ~0u) ? structures[variable.structure].variable : item.element_variable;
						check_access(*this, root, item.element_name, kind == BuiltinWrite);
						id = item.element;
					}
				} catch(const String&) {
					if(matches.empty()) throw;
				}
			}
			taken = (id != ~0u);
			arguments.append(id);
		}
		uint32_t result = ~0u;
		if(taken && try_builtin_call(name, arguments, function, scope, result)) return result;
	}
	if(matches.empty()) Parser::error("unknown function %s%s)\n", name.get(), signature.get());
	if(best == ~0u) Parser::error("ambiguous call of function %s%s)\n", name.get(), signature.get());
	uint32_t index = matches[best + 1];
	const uint32_t *conversions = ranks.get() + matches[best];

	// a parameter has no format and no memory qualifier, which an image passed to it can't drop
	for(uint32_t i = 0; i < items.size(); i++) {
		const CallArgument &item = items[i];
		if(!(item.flags & FlagImageDimMask) || (item.flags & (FlagTexture | FlagSampledImage))) continue;
		const String &chosen = functions[index].signature;
		uint32_t root = (item.variable != ~0u) ? item.variable : item.element_variable;
		const char *what = (root != ~0u) ? variables[root].name.get() : item.text.get();
		if(item.flags & FlagImageFormat) Parser::error("can't pass image %s with a format to %s%s)\n", what, name.get(), chosen.get());
		if(root == ~0u) continue;
		static const struct { uint32_t decoration; const char *qualifier; } qualifiers[] = {
			{ SpvDecorationNonWritable, "readonly" }, { SpvDecorationNonReadable, "writeonly" },
			{ SpvDecorationCoherent, "coherent" }, { SpvDecorationVolatile, "volatile" },
		};
		for(const auto &q : qualifiers) {
			if(variables[root].decorations.find(q.decoration)) Parser::error("can't pass %s image %s to %s%s)\n", q.qualifier, what, name.get(), chosen.get());
		}
	}

	// the values and pointers passed
	ArrayStack<uint32_t, 16> values;
	// global or block variables passed by reference go through a local copy, written back after the call
	ArrayStack<uint32_t, 16> copies;
	ArrayStack<uint32_t, 16> element_copies;
	// swizzles passed by reference: the copy and the argument it stands for
	ArrayStack<uint32_t, 16> swizzle_copies;
	for(uint32_t i = 0; i < items.size(); i++) {
		CallArgument &item = items[i];
		const Argument &argument = functions[index].arguments[i];
		const Variable &parameter = variables[argument.variable];
		if(parameter.parameter != ~0u || (item.variable == ~0u && item.element == ~0u)) {
			if(item.write_only) Parser::error("can't read from writeonly buffer\n");
			uint32_t value = item.value;
			if(value == ~0u) value = load(variables[item.variable].id);
			if(conversions[i] != ConversionExact) value = add_cast_opcodes(function, get_target_flags(parameter.id) & (FlagKindMask | FlagWidthMask), value);
			values.append(value);
		} else if(item.variable != ~0u) {
			if(variables[item.variable].read_only) Parser::error("can't assign to constant %s\n", variables[item.variable].name.get());
			uint32_t pointer = variables[item.variable].id;
			uint32_t storage = variables[item.variable].storage;
			if(variables[item.variable].parameter != ~0u) {
				// a parameter passed on by reference needs its local copy
				const char *t = item.text.get();
				pointer = parse_variable(t, String(variables[item.variable].name), function, scope, true);
			} else if(storage != SpvStorageClassFunction) {
				// a pointer parameter is a Function pointer: other storage goes through a temporary
				uint32_t value = pointer;
				pointer = add_argument_copy(function, item.variable, value, scope);
				copies.append(pointer);
				copies.append(value);
			}
			values.append(pointer);
		} else {
			// an element goes through a temporary that is written back after the call; an out parameter starts it unset
			if(item.write_only && !argument.output) Parser::error("can't read from writeonly buffer\n");
			uint32_t type = item.swizzle.empty() ? ~0u : add_type(item.flags);
			uint32_t pointer = add_element_copy(function, item.element_variable, item.element_name, item.element, argument.output ? ~0u : item.value, scope, type);
			if(item.swizzle.empty()) {
				element_copies.append(pointer);
				element_copies.append(item.element);
			} else {
				swizzle_copies.append(pointer);
				swizzle_copies.append(i);
			}
			values.append(pointer);
		}
	}

	// an array of a block has the stride of its layout: by value it is copied to the parameter's type
	const String &chosen = functions[index].signature;
	for(uint32_t i = 0; i < values.size() && i < functions[index].arguments.size(); i++) {
		if(!(get_target_flags(values[i]) & FlagArray)) continue;
		const Variable &parameter = variables[functions[index].arguments[i].variable];
		uint32_t expected = add_type(parameter.type, parameter.length, &this->scope);
		if(parameter.parameter != ~0u) values[i] = add_array_copy(function, expected, values[i]);
		else if(get_target_type(values[i]) != expected) Parser::error("can't pass an array of another layout to %s%s) by reference\n", name.get(), chosen.get());
	}
	functions[index].used = true;
	add_call(function, index);
	uint32_t type = add_type(functions[index].type, ~0u, &this->scope);
	uint32_t id = num_ids++;
	add_opcode(function, SpvOpFunctionCall, { type, id, functions[index].id }, &values);
	add_target(id, type, get_target_flags(type), ~0u);
	write_back(function, copies, true);
	write_back(function, element_copies, false);
	for(uint32_t i = 0; i < swizzle_copies.size(); i += 2) {
		const CallArgument &item = items[swizzle_copies[i + 1]];
		uint32_t size = get_vector_size(get_target_flags(item.element)), count = item.swizzle.size();
		ArrayStack<uint32_t, 4> merge;
		for(uint32_t c = 0; c < size; c++) merge.append(count + c);
		for(uint32_t c = 0; c < count; c++) merge[item.swizzle[c]] = c;
		uint32_t value = load(swizzle_copies[i]);
		uint32_t old = load(item.element);
		store(*this, function, item.element, shuffle(*this, function, get_target_type(item.element), value, old, merge));
	}
	return id;
}

}
