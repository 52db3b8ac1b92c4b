// User functions named like built-ins: a call weighs the built-in's forms beside the user's signatures, and a user
// signature that is a built-in's own form is refused.
#include "compiler/CompilerBuiltins.h"

#include "compiler/Parser.h"

namespace Velk {

namespace {

// What a built-in call that fails leaves behind is taken back: its instructions, and the capabilities it asked for
// unless it also declared types, which may need them.
struct BuiltinTrial {
	BuiltinTrial(Compiler::Function &function, const Array<uint32_t> &module_words, const Set<uint32_t> &capabilities) : function(function) {
		words = function.words.size();
		labels = function.labels.size();
		label = function.label;
		last_opcode = function.last_opcode;
		module = module_words.size();
		saved_capabilities.clone(capabilities);
	}
	void restore(const Array<uint32_t> &module_words, Set<uint32_t> &capabilities) {
		function.words.resize(words);
		function.labels.resize(labels);
		function.label = label;
		function.last_opcode = last_opcode;
		if(module_words.size() == module) capabilities.clone(saved_capabilities);
	}

	Compiler::Function &function;
	uint32_t words, labels, label, last_opcode, module;
	Set<uint32_t> saved_capabilities;
};

// the instructions that convert a value to another type
bool is_conversion(uint32_t opcode) {
	return (opcode >= SpvOpConvertFToU && opcode <= SpvOpFConvert) || opcode == SpvOpBitcast;
}

}

bool Compiler::is_builtin_name(const String &name) const {
	return is_internal_function(name) || std450_names.find(name);
}

Compiler::BuiltinArgument Compiler::get_builtin_argument(const String &name, uint32_t position, uint32_t count, uint32_t *storage) const {
	if(std450_names.find(name)) {
		if((name == "frexp" || name == "modf") && position == 1) return BuiltinWrite;
		if(name.begins("interpolateAt") && position == 0) return BuiltinRead;
		return BuiltinValue;
	}
	// the texel of a sparse call, the carry, the borrow and the halves of a product are only written
	if(name.begins("sparseTexture") || name.begins("sparseTexelFetch")) return (position + 1 == count) ? BuiltinWrite : BuiltinValue;
	if(name == "uaddCarry" || name == "usubBorrow" || name == "umulExtended" || name == "imulExtended") return (position >= 2) ? BuiltinWrite : BuiltinValue;
	if(name.begins("imageAtomic") || name.begins("atomic") || name.begins("rayQuery")) return (position == 0) ? BuiltinRead : BuiltinValue;
	// ray payloads and callable data are named by their location
	if(name.begins("traceRay") && is_ray_tracing() && position == 10) {
		if(storage != nullptr) *storage = SpvStorageClassRayPayloadKHR;
		return BuiltinLocation;
	}
	if(name.begins("executeCallable") && is_ray_tracing() && position == 1) {
		if(storage != nullptr) *storage = SpvStorageClassCallableDataKHR;
		return BuiltinLocation;
	}
	return BuiltinValue;
}

// The built-in of that name on arguments already read: false, with nothing emitted, when no form of it takes them.
bool Compiler::try_builtin_call(const String &name, const Array<uint32_t> &arguments, Function &function, Scope *scope, uint32_t &result) {
	BuiltinTrial trial(function, words, capabilities);
	try {
		BuiltinCall call(*this, name, function, scope);
		call.arguments.append(arguments);
		result = std450_names.find(name) ? compile_external_call(call) : compile_internal_call(call);
	} catch(const String&) {
		trial.restore(words, capabilities);
		return false;
	}
	return true;
}

// A user function may overload a built-in name, not redefine one of its forms: a form takes the parameters' types as
// they are, converting none (a scalar widened beside a vector is a form of its own).
void Compiler::check_builtin_redefinition(const Function &function) {
	if(!is_builtin_name(function.name)) return;
	uint32_t count = function.arguments.size();
	ArrayStack<uint32_t, 16> arguments;
	for(uint32_t i = 0; i < count; i++) {
		const Variable &parameter = variables[function.arguments[i].variable];
		uint32_t type = add_type(parameter.type, parameter.length, &scope);
		uint32_t id = num_ids++;
		if(get_builtin_argument(function.name, i, count) == BuiltinValue) {
			add_target(id, type, get_target_flags(type), parameter.length);
		} else {
			uint32_t pointer = add_pointer(type, parameter.length, SpvStorageClassFunction);
			add_target(id, pointer, get_target_flags(pointer), parameter.length);
		}
		arguments.append(id);
	}
	// the trial writes into a function of its own, which is dropped
	Function scratch;
	Scope local;
	local.parent = &scope;
	uint32_t result = ~0u;
	if(!try_builtin_call(function.name, arguments, scratch, &local, result)) return;
	const Array<uint32_t> &body = scratch.words;
	for(uint32_t i = 0; i < body.size(); i += body[i] >> 16) {
		uint32_t size = body[i] >> 16;
		if(size == 0) break;
		if(!is_conversion(body[i] & 0xffffu) || size < 4 || body[i + 2] == result) continue;
		if(arguments.findIndex(body[i + 3]) != ~0u) return;
	}
	Parser::error("can't redefine built-in function %s%s)\n", function.name.get(), function.signature.get());
}

}
