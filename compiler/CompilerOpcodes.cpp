// Opcode helpers: single instructions that fold to constants, string operands, and type accessors.
#include "compiler/Compiler.h"

#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "compiler/Parser.h"

namespace Velk {

bool Compiler::is_terminator(uint32_t opcode) {
	return (opcode >= SpvOpBranch && opcode <= SpvOpUnreachable);
}

bool Compiler::is_integer(Compiler::Flags flags) {
	return (flags & (Compiler::FlagSigned | Compiler::FlagUnsigned)) != 0;
}

// A float converted to an integer type must fit the type, else the result is undefined and nothing is folded.
bool Compiler::is_convertible(const Compiler::Constant &value, Compiler::Flags target) {
	uint32_t width = (target & Compiler::Flag16) ? 16 : (target & Compiler::Flag64) ? 64 : 32;
	double low = (target & Compiler::FlagSigned) ? -std::ldexp(1.0, width - 1) : -1.0;
	double high = std::ldexp(1.0, (target & Compiler::FlagSigned) ? width - 1 : width);
	for(uint32_t i = 0; i < value.size; i++) {
		double t = std::trunc(value.getf64(i));
		if(!(t >= low && t < high) || ((target & Compiler::FlagUnsigned) && t <= -1.0)) return false;
	}
	return true;
}

uint32_t Compiler::add_unary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t operand) {
	const Constant *constant = get_constant(operand);
	Flags flags = get_target_flags(type);
	if(constant != nullptr) {
		bool foldable = true;
		if(opcode == SpvOpBitcast) foldable = is_integer(constant->flags) && is_integer(flags);
		if(opcode == SpvOpConvertFToS || opcode == SpvOpConvertFToU) foldable = is_convertible(*constant, flags);
		if(foldable) {
			Constant value = constant->unary(opcode);
			if(value.size != 0) return add_constant(get_target_type_name(type), value);
		}
	}
	uint32_t id = num_ids;
	add_opcode(function, opcode, { type, id, operand });
	add_target(id, type, flags, ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::add_binary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t left, uint32_t right) {
	const Constant *l = get_constant(left);
	const Constant *r = get_constant(right);
	if(l != nullptr && r != nullptr) {
		Constant value = l->binary(opcode, *r);
		if(value.size != 0) return add_constant(get_target_type_name(type), value);
	}
	if(l != nullptr && l->is_uniform()) {
		int32_t value = l->get_redundant_value(opcode);
		if(value >= 0) return add_constant(get_target_type_name(type), (uint64_t)value);
		if(l->is_left_redundant(opcode)) return right;
	}
	if(r != nullptr && r->is_uniform()) {
		int32_t value = r->get_redundant_value(opcode);
		if(value >= 0) return add_constant(get_target_type_name(type), (uint64_t)value);
		if(r->is_right_redundant(opcode)) return left;
	}
	uint32_t id = num_ids;
	add_opcode(function, opcode, { type, id, left, right });
	add_target(id, type, get_target_flags(type), ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::add_expand_opcode(Function &function, uint32_t type, uint32_t scalar) {
	Flags flags = get_target_flags(type);
	uint32_t count = get_type_components(flags);
	const Constant *constant = get_constant(scalar);
	if(constant != nullptr) return add_constant(get_target_type_name(type), constant->expand(count));
	ArrayStack<uint32_t, 16> words(count, scalar);
	uint32_t id = num_ids;
	add_opcode(function, SpvOpCompositeConstruct, { type, id }, &words);
	add_target(id, type, flags, ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::add_extract_opcode(Function &function, uint32_t type, uint32_t composite, const Array<uint32_t> &indices) {
	const Constant *constant = get_constant(composite);
	if(constant != nullptr) {
		// a constant matrix holds its components column after column, and one index names a whole column
		Flags flags = get_target_flags(composite);
		uint32_t vector = (flags & FlagVectorMask) >> 9;
		Constant value;
		if((flags & FlagColumnsMask) != 0 && indices.size() == 1) {
			ArrayStack<uint32_t, 4> column;
			for(uint32_t i = 0; i <= vector; i++) column.append(indices[0] * (vector + 1) + i);
			if(indices[0] <= (flags & FlagColumnsMask) >> 11) value = constant->extract(column);
		} else {
			value = constant->extract(indices);
		}
		if(value.size != 0) return add_constant(get_target_type_name(type), value);
	}
	uint32_t id = num_ids;
	if(indices.size() == 1) add_opcode(function, SpvOpCompositeExtract, { type, id, composite, indices[0] });
	else add_opcode(function, SpvOpVectorShuffle, { type, id, composite, composite }, &indices);
	add_target(id, type, get_target_flags(type), ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::add_cast_opcodes(Function &function, Flags target, uint32_t value) {
	Flags flags = get_target_flags(value);
	if((flags & FlagKindMask) != (target & FlagKindMask)) {
		uint32_t type = add_type((flags & ~FlagKindMask) | (target & FlagKindMask));
		uint32_t opcode = 0;
		if(is_integer(target) && is_integer(flags)) opcode = SpvOpBitcast;
		else if((target & FlagFloat) && (flags & FlagUnsigned)) opcode = SpvOpConvertUToF;
		else if((target & FlagFloat) && (flags & FlagSigned)) opcode = SpvOpConvertSToF;
		else if((target & FlagUnsigned) && (flags & FlagFloat)) opcode = SpvOpConvertFToU;
		else if((target & FlagSigned) && (flags & FlagFloat)) opcode = SpvOpConvertFToS;
		else Parser::error("can't convert %s to %s\n", get_type_name(flags).get(), get_target_type_name(type).get());
		value = add_unary_opcode(function, opcode, type, value);
		flags = get_target_flags(value);
	}
	if((flags & FlagWidthMask) != (target & FlagWidthMask)) {
		uint32_t type = add_type((flags & ~FlagWidthMask) | (target & FlagWidthMask));
		uint32_t opcode = 0;
		if(target & FlagFloat) opcode = SpvOpFConvert;
		else if(target & FlagUnsigned) opcode = SpvOpUConvert;
		else if(target & FlagSigned) opcode = SpvOpSConvert;
		else Parser::error("can't convert %s to %s\n", get_type_name(flags).get(), get_target_type_name(type).get());
		value = add_unary_opcode(function, opcode, type, value);
	}
	return value;
}

// Packs a literal string four characters to a word, lowest byte first, always with a terminating zero.
void Compiler::append_literal(Array<uint32_t> &words, const String &name) {
	uint32_t count = name.size() / 4 + 1;
	uint32_t offset = words.size();
	words.resize(offset + count);
	memset(words.get() + offset, 0, count * sizeof(uint32_t));
	const unsigned char *s = (const unsigned char*)name.get();
	for(uint32_t i = 0; i < name.size(); i++) words[offset + i / 4] |= (uint32_t)s[i] << ((i & 3) * 8);
}

void Compiler::append_named(Array<uint32_t> &words, uint32_t opcode, std::initializer_list<uint32_t> fixed, const String &name, const Array<uint32_t> *extra) {
	uint32_t count = 1 + (uint32_t)fixed.size() + (name.size() + 4) / 4 + ((extra != nullptr) ? extra->size() : 0);
	words.append((count << 16) | opcode);
	words.append(fixed);
	append_literal(words, name);
	if(extra != nullptr) words.append(*extra);
}

void Compiler::add_opcode(uint32_t opcode, const String &name, const Array<uint32_t> *extra) {
	append_named(words, opcode, {}, name, extra);
}

void Compiler::add_opcode(uint32_t opcode, uint32_t word, const String &name, const Array<uint32_t> *extra) {
	append_named(words, opcode, { word }, name, extra);
}

void Compiler::add_opcode(uint32_t opcode, uint32_t word_0, uint32_t word_1, const String &name, const Array<uint32_t> *extra) {
	append_named(words, opcode, { word_0, word_1 }, name, extra);
}

void Compiler::add_opcode(const String &name) {
	append_literal(words, name);
}

uint32_t Compiler::get_swizzle(char c) {
	switch(c) {
		case 'x': case 'r': case 's': return 0;
		case 'y': case 'g': case 't': return 1;
		case 'z': case 'b': case 'p': return 2;
		case 'w': case 'a': case 'q': return 3;
	}
	return ~0u;
}

uint32_t Compiler::get_type_components(Flags flags) {
	uint32_t vector = (flags & FlagVectorMask) >> 9;
	uint32_t columns = (flags & FlagColumnsMask) >> 11;
	return (vector ? vector + 1 : 1) * (columns ? columns + 1 : 1);
}

String Compiler::get_type_name(Flags flags) {
	StringStack<64> name;
	if(flags & FlagVoid) name = "void";
	else if(flags & FlagFloat) name = "f";
	else if(flags & FlagUnsigned) name = "u";
	else if(flags & FlagSigned) name = "i";
	else if(flags & FlagBool) name = "b";
	if(flags & FlagBool) name += "32";
	else if(flags & Flag16) name += "16";
	else if(flags & Flag32) name += "32";
	else if(flags & Flag64) name += "64";
	uint32_t vector = (flags & FlagVectorMask) >> 9;
	if(vector) name += String::format("v%u", vector + 1);
	uint32_t columns = (flags & FlagColumnsMask) >> 11;
	if(columns) name += String::format("m%u", columns + 1);
	if(flags & FlagImageDimMask) {
		if(flags & FlagImage2D) name = "image2D";
		else if(flags & FlagImage3D) name = "image3D";
		else if(flags & FlagImageCube) name = "imageCube";
		else name = "imageBuffer";
		// the kind letter keeps integer images apart, as in the type codes
		if(!(flags & FlagImageBuffer) && (flags & FlagSigned)) name += "I";
		if(!(flags & FlagImageBuffer) && (flags & FlagUnsigned)) name += "U";
		if(flags & FlagMultisample) name += "MS";
		if(flags & FlagImageArray) name += "Array";
		if(flags & FlagImageDepth) name += "Shadow";
		if(flags & (FlagTexture | FlagSampledImage)) name = name.replace("image", "texture");
		if(flags & FlagSampledImage) name = name.replace("texture", "sampler");
	}
	if(flags & FlagSampler) name = "sampler";
	else if(flags & FlagAcceleration) name = "acceleration";
	else if(flags & FlagRayQuery) name = "ray_query";
	else if(flags & FlagStructure) name = "structure";
	else if(flags & FlagFunction) name = "function";
	if(flags & FlagPointer) name += "_ptr";
	if(name.empty()) name = "unknown";
	return String(name);
}

uint32_t Compiler::get_target_components(uint32_t id) const {
	auto it = targets.find(id);
	if(!it) {
		Log::printf(Log::Error, "Compiler::get_target_components(): invalid target %u\n", id);
		return 0;
	}
	return get_type_components(it->value.flags);
}

String Compiler::get_target_type_name(uint32_t id) const {
	auto it = targets.find(id);
	if(!it) {
		Log::printf(Log::Error, "Compiler::get_target_type_name(): invalid target %u\n", id);
		return String();
	}
	if(it->value.flags & FlagStructure) {
		auto index = indices.find(it->value.type);
		if(index && index->value < structures.size() && structures[index->value].id == it->value.type) return structures[index->value].name;
	}
	return get_type_name(it->value.flags);
}

uint32_t Compiler::get_structure(uint32_t id) const {
	auto it = indices.find(id);
	if(!it || it->value >= structures.size() || structures[it->value].id != id) Parser::error("can't get %u structure\n", id);
	return it->value;
}

uint32_t Compiler::get_variable(uint32_t id) const {
	auto it = indices.find(id);
	if(!it || it->value >= variables.size() || variables[it->value].id != id) Parser::error("can't get %u variable\n", id);
	return it->value;
}

uint32_t Compiler::get_function(uint32_t id) const {
	auto it = indices.find(id);
	if(!it || it->value >= functions.size() || functions[it->value].id != id) Parser::error("can't get %u function\n", id);
	return it->value;
}

}
