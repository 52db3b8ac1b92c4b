// Printing types, built-in names, qualifier lists and declarations of a SPIR-V module.
#include <spirv/unified1/spirv.h>

#include "core/Log.h"
#include "shader/ShaderSpirv.h"

namespace Velk {

// The switch is generated from VELK_SPIRV_BUILTIN_NAMES, each X(value, name) pair becoming a case
// that returns the name. An unlisted builtin logs an error and yields an empty string.
StringStack<64> ShaderSpirv::get_builtin_name(uint32_t builtin) const {
	switch(builtin) {
		#define VELK_SPIRV_BUILTIN_CASE(VALUE, NAME) case VALUE: return StringStack<64>(NAME);
		VELK_SPIRV_BUILTIN_NAMES(VELK_SPIRV_BUILTIN_CASE)
		#undef VELK_SPIRV_BUILTIN_CASE
		default: break;
	}
	Log::printf(Log::Error, "ShaderSpirv::get_builtin_name(): unknown builtin %u\n", builtin);
	return StringStack<64>();
}

// Resolves id to its type instruction and builds a short name from its words. A signed 32-bit int
// prints i32. A vector or matrix appends v or m and its count to its component's name, so a 4-wide
// f32 vector prints f32v4. Images join the sampled kind, usage, dimension and flags.
StringStack<64> ShaderSpirv::get_type(uint32_t id, const Attribute *attribute) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	ConstIterator type = get_target_type(id);
	uint32_t op = get_opcode(type);
	switch(op) {
		// An all-ones opcode gives an empty name without an error log.
		case 0xffffffffu: break;
		case SpvOpTypeVoid: ret = "void"; break;
		case SpvOpTypeBool: ret = "b32"; break;
		// Word 3 equal to 1 marks a signed integer and word 2 is the width, so an unsigned 16-bit
		// integer prints u16.
		case SpvOpTypeInt: ret.printf("%s%u", (get_word(type, 3) == 1) ? "i" : "u", get_word(type, 2)); break;
		case SpvOpTypeFloat: ret.printf("f%u", get_word(type, 2)); break;
		case SpvOpTypeVector: ret.printf("%sv%u", get_type(get_word(type, 2), nullptr).get(), get_word(type, 3)); break;
		case SpvOpTypeMatrix: ret.printf("%sm%u", get_type(get_word(type, 2), nullptr).get(), get_word(type, 3)); break;
		case SpvOpTypeImage: {
			ConstIterator sampled = get_target_type(get_word(type, 2));
			if(get_opcode(sampled) == SpvOpTypeInt) ret += (get_word(sampled, 3) == 1) ? "i" : "u";
			// Word 7 picks the kind: 1 gives texture, 0 or 2 give image, and any other value adds
			// no kind word.
			uint32_t usage = get_word(type, 7);
			if(usage == 1) ret += "texture";
			else if(usage == 0 || usage == 2) ret += "image";
			// Dimensions other than 2D, 3D, Cube and Buffer add nothing here.
			switch(get_word(type, 3)) {
				case SpvDim2D: ret += "2D"; break;
				case SpvDim3D: ret += "3D"; break;
				case SpvDimCube: ret += "Cube"; break;
				case SpvDimBuffer: ret += "Buffer"; break;
				default: break;
			}
			// Flags follow in the order Array, Shadow, MS, so an unsigned-integer sampled 2D array
			// prints utexture2DArray.
			if(get_word(type, 5) != 0) ret += "Array";
			if(get_word(type, 4) != 0) ret += "Shadow";
			if(get_word(type, 6) != 0) ret += "MS";
			break;
		}
		// The depth_uses lookup uses the id passed in, not the type id.
		case SpvOpTypeSampler: ret = depth_uses.find(id) ? "samplerShadow" : "sampler"; break;
		// A combined image-sampler reuses its image's name with texture replaced by sampler, so
		// texture2D becomes sampler2D.
		case SpvOpTypeSampledImage: ret = get_type(get_word(type, 2), nullptr).replace("texture", "sampler"); break;
		case SpvOpTypeArray:
		// Array lengths are not part of the type name; get_declaration appends the brackets.
		case SpvOpTypeRuntimeArray: ret = get_type(get_word(type, 2), attribute); break;
		case SpvOpTypeStruct:
			if(get_opcode(find_target(id)) == SpvOpTypePointer) ret = get_name(get_word(type, 1));
			else ret = get_name(id);
			break;
		default:
			Log::printf(Log::Error, "ShaderSpirv::get_type(): unknown opcode %u\n", op);
			break;
	}
	return ret;
}

StringStack<64> ShaderSpirv::get_prefix(uint32_t id, const Attribute *attribute) const {
	// A passed attribute wins over id's own, so a member or element can be printed with the
	// qualifiers and name of the variable that holds it.
	const Attribute *a = (attribute != nullptr) ? attribute : get_attribute(id);
	StringStack<64> ret;
	switch(a->storage) {
		case SpvStorageClassUniformConstant: ret = "constant"; break;
		case SpvStorageClassInput: ret = "input"; break;
		case SpvStorageClassUniform: ret = "uniform"; break;
		case SpvStorageClassOutput: ret = "output"; break;
		case SpvStorageClassWorkgroup: ret = "shared"; break;
		case SpvStorageClassFunction: ret = "function"; break;
		default: break;
	}
	auto add = [&](uint32_t decoration, const char *name) {
		auto it = a->decorations.find(decoration);
		if(!it) return;
		if(!ret.empty()) ret += ", ";
		ret += name;
		// An all-ones value marks a decoration without an operand, printed as the bare name.
		if(it->value != 0xffffffffu) ret += String::format(" = %u", it->value);
	};
	#define VELK_SPIRV_DECORATION_ADD(VALUE, NAME) add(VALUE, NAME);
	VELK_SPIRV_DECORATION_NAMES(VELK_SPIRV_DECORATION_ADD)
	#undef VELK_SPIRV_DECORATION_ADD
	if(ret.empty()) return ret;
	StringStack<64> wrapped;
	wrapped.printf("[%s] ", ret.get());
	return wrapped;
}

StringStack<64> ShaderSpirv::get_postfix(uint32_t, const Attribute *) const {
	return StringStack<64>();
}

// Prints one declaration using attribute, or id's own, for name and qualifiers. Arrays recurse
// into their element, and other non-struct types print as prefix, type, name and postfix. An array
// of 4 f32 named w recurses to "f32 w", then appends [4] to give "f32 w[4]".
StringStack<64> ShaderSpirv::get_declaration(uint32_t id, const Attribute *attribute) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	const Attribute *a = (attribute != nullptr) ? attribute : get_attribute(id);
	ConstIterator type = get_target_type(id);
	uint32_t op = get_opcode(type);
	if(op == 0xffffffffu) return ret;
	if(op == SpvOpTypeRuntimeArray) {
		ret = get_declaration(get_word(type, 2), a);
		ret += "[]";
	} else if(op == SpvOpTypeArray) {
		ret = get_declaration(get_word(type, 2), a);
		ret += "[";
		ret += get_value(get_word(type, 3), false);
		ret += "]";
	} else if(op == SpvOpTypeStruct) {
		// s0 is the storage of id itself, s1 that of the attribute in use; own is true when both
		// attributes carry the same name.
		uint32_t struct_id = get_word(type, 1);
		uint32_t s0 = get_attribute(id)->storage;
		uint32_t s1 = a->storage;
		bool own = (get_attribute(id)->name == a->name);
		auto is_io = [](uint32_t s) { return s == SpvStorageClassInput || s == SpvStorageClassUniform || s == SpvStorageClassOutput; };
		if(s0 == SpvStorageClassFunction || s0 == SpvStorageClassWorkgroup) {
			ret = get_prefix(id, a);
			ret += get_name(struct_id);
			ret += " ";
			ret += a->name;
			ret += get_postfix(id, a);
		} else if(is_io(s0) || is_io(s1) || own) {
			ret = get_prefix(struct_id, a);
			if(!is_io(s0) && !is_io(s1) && own) ret += "struct ";
			ret += get_name(struct_id);
			ret += get_postfix(struct_id, a);
			ret += " {\n";
			// Member type ids start at word 2, so member i is type[i + 2], printed with
			// get_member(struct_id, i); members that print empty are skipped.
			for(uint32_t i = 0; i + 2 < get_size(type); i++) {
				StringStack<64> member = get_declaration(type[i + 2], get_member(struct_id, i));
				if(member.empty()) continue;
				ret += "\t";
				ret += member;
				ret += ";\n";
			}
			// The name follows the brace only when it differs from the struct's own name.
			if(!a->name.empty() && a->name != get_attribute(struct_id)->name) {
				ret += "} ";
				ret += a->name;
			} else {
				ret += "}";
			}
		} else {
			ret = get_prefix(id, a);
			ret += get_type(id, a);
			ret += " ";
			ret += a->name;
			ret += get_postfix(id, a);
		}
	} else if(is_type_opcode(op)) {
		ret = get_prefix(id, a);
		ret += get_type(id, a);
		ret += " ";
		ret += a->name;
		ret += get_postfix(id, a);
	} else {
		Log::printf(Log::Error, "ShaderSpirv::get_declaration(): unknown opcode %u\n", op);
	}
	return ret;
}

// Lists are printed in a fixed order, each declaration ended by ";\n"; ids that print nothing are
// skipped.
StringStack<64> ShaderSpirv::get_declarations() const {
	StringStack<64> ret;
	const Array<uint32_t> *lists[] = { &declarations, &uniforms, &inputs, &outputs, &shared };
	for(const Array<uint32_t> *list : lists) {
		for(uint32_t i = 0; i < list->size(); i++) {
			StringStack<64> declaration = get_declaration((*list)[i], nullptr);
			if(declaration.empty()) continue;
			ret += declaration;
			ret += ";\n";
		}
	}
	return ret;
}

} // namespace Velk
