// 16-bit types that a shader only keeps in memory: the storage capabilities instead of 16-bit arithmetic.
#include "compiler/Compiler.h"

namespace Velk {

namespace {

// the extensions that allow arithmetic on 16-bit floats, and on 16-bit integers
const char *const float16_extensions[] = {
	"GL_EXT_shader_explicit_arithmetic_types", "GL_EXT_shader_explicit_arithmetic_types_float16", "GL_AMD_gpu_shader_half_float",
};
const char *const int16_extensions[] = {
	"GL_EXT_shader_explicit_arithmetic_types", "GL_EXT_shader_explicit_arithmetic_types_int16", "GL_AMD_gpu_shader_int16",
};

template <size_t N>
bool has_any(const Set<String> &extensions, const char *const (&names)[N]) {
	for(const char *name : names) {
		if(extensions.find(String(name))) return true;
	}
	return false;
}

}

// Whether the source enables arithmetic on 16-bit integers.
bool Compiler::has_int16_extension() const {
	return has_any(extensions, int16_extensions);
}

// Whether a type code or a structure holds a 16-bit scalar of the kinds somewhere.
bool Compiler::has_16bit_type(const String &type, Flags kinds, uint32_t depth) const {
	if((kinds & FlagFloat) && type.begins("f16")) return true;
	if((kinds & (FlagSigned | FlagUnsigned)) && (type.begins("i16") || type.begins("u16"))) return true;
	if(depth > 16) return false;
	for(const Structure &structure : structures) {
		if(structure.name != type) continue;
		for(uint32_t member : structure.members) {
			if(has_16bit_type(variables[member].type, kinds, depth + 1)) return true;
		}
	}
	return false;
}

// Whether a body computes with 16-bit values of the kinds, or a function keeps them in variables of its own.
bool Compiler::has_16bit_arithmetic(Flags kinds) const {
	for(const Variable &variable : variables) {
		if(variable.function != ~0u && variable.value.empty() && has_16bit_type(variable.type, kinds, 0)) return true;
	}
	auto is_16bit = [this, kinds](uint32_t id) {
		const Target *it = find_target(id);
		return it && (it->flags & Flag16) && (it->flags & kinds) && !(it->flags & FlagPointer);
	};
	for(const Function &function : functions) {
		const Array<uint32_t> &body = function.words;
		for(uint32_t i = 0; i < body.size();) {
			uint32_t count = body[i] >> 16, opcode = body[i] & 0xffff;
			if(count == 0 || i + count > body.size()) break;
			// loads, stores, access chains, conversions and composites move values; these compute with them
			bool computes = (opcode == SpvOpExtInst || (opcode >= SpvOpSNegate && opcode <= SpvOpBitCount));
			if(computes && count >= 3 && is_16bit(body[i + 1])) return true;
			if(computes && opcode != SpvOpExtInst && count >= 4 && is_16bit(body[i + 3])) return true;
			i += count;
		}
	}
	return false;
}

// With only the 16-bit storage extension, 16-bit types live in blocks, push constants and the interface: each place
// has a capability of its own, and no arithmetic capability is declared.
void Compiler::add_storage_capabilities() {
	if(!extensions.find(String("GL_EXT_shader_16bit_storage"))) return;
	bool floats = capabilities.find(SpvCapabilityFloat16) && !has_any(extensions, float16_extensions) && !has_16bit_arithmetic(FlagFloat);
	bool integers = capabilities.find(SpvCapabilityInt16) && !has_any(extensions, int16_extensions) && !has_16bit_arithmetic(FlagSigned | FlagUnsigned);
	if(!floats && !integers) return;
	Flags kinds = (floats ? (Flags)FlagFloat : 0u) | (integers ? (Flags)(FlagSigned | FlagUnsigned) : 0u);
	for(const Variable &variable : variables) {
		if(variable.structure != ~0u || variable.function != ~0u || !variable.value.empty()) continue;
		if(!has_16bit_type(variable.type, kinds, 0)) continue;
		uint32_t storage = variable.storage;
		bool buffer = (storage == SpvStorageClassStorageBuffer);
		if(storage == SpvStorageClassUniform) {
			for(const Structure &structure : structures) {
				if(structure.variable == variable.index && structure.decorations.find(SpvDecorationBufferBlock)) buffer = true;
			}
			if(!buffer) capabilities.append(SpvCapabilityUniformAndStorageBuffer16BitAccess);
		}
		if(buffer) capabilities.append(SpvCapabilityStorageBuffer16BitAccess);
		if(storage == SpvStorageClassPushConstant) capabilities.append(SpvCapabilityStoragePushConstant16);
		if(storage == SpvStorageClassInput || storage == SpvStorageClassOutput) capabilities.append(SpvCapabilityStorageInputOutput16);
	}
	if(floats) capabilities.remove(SpvCapabilityFloat16);
	if(integers) capabilities.remove(SpvCapabilityInt16);
}

}
