// Memory layout of blocks: member offsets, array and matrix strides by the std140 and std430 rules.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

static uint32_t round_up(uint32_t value, uint32_t alignment) {
	return (alignment == 0) ? value : (value + alignment - 1) / alignment * alignment;
}

Compiler::Placement Compiler::get_placement(Flags flags, uint32_t structure, uint32_t length, uint32_t packing) const {
	Placement ret;
	if(structure != ~0u) {
		ret.alignment = structures[structure].alignment;
		ret.size = structures[structure].size;
		// std140 puts every structure on 16 bytes
		if(packing == Std140) {
			ret.alignment = round_up(ret.alignment, 16);
			ret.size = round_up(ret.size, ret.alignment);
		}
	} else {
		uint32_t scalar = (flags & Flag16) ? 2 : (flags & Flag64) ? 8 : 4;
		uint32_t vector = flags & FlagVectorMask;
		uint32_t components = (vector == FlagVector4) ? 4 : (vector == FlagVector3) ? 3 : (vector == FlagVector2) ? 2 : 1;
		uint32_t alignment = scalar * ((components == 1) ? 1 : (components == 2) ? 2 : 4);
		uint32_t columns = flags & FlagColumnsMask;
		if(columns != 0) {
			// a matrix is laid out as an array of its columns (rows when row-major, as the flags already say)
			uint32_t count = (columns == FlagColumns4) ? 4 : (columns == FlagColumns3) ? 3 : 2;
			if(packing == Std140) alignment = round_up(alignment, 16);
			ret.matrix_stride = alignment;
			ret.alignment = alignment;
			ret.size = alignment * count;
		} else {
			ret.alignment = alignment;
			ret.size = scalar * components;
		}
	}
	if(length != ~0u) {
		if(packing == Std140) ret.alignment = round_up(ret.alignment, 16);
		ret.array_stride = round_up(ret.size, ret.alignment);
		ret.size = ret.array_stride * length;
	}
	return ret;
}

// The structure record of a member of structure type, also when the member is an array of them.
static uint32_t get_member_structure(const Compiler &compiler, const Compiler::Variable &member) {
	uint32_t type = compiler.get_target_type(member.id);
	if(compiler.get_target_flags(type) & Compiler::FlagArray) type = compiler.get_target_type(type);
	return compiler.get_structure(type);
}

bool Compiler::layout_structure(uint32_t index, uint32_t packing, bool apply) {
	bool io = (structures[index].storage == SpvStorageClassInput || structures[index].storage == SpvStorageClassOutput);
	uint32_t offset = 0, alignment = 1;
	for(uint32_t m : structures[index].members) {
		Variable &member = variables[m];
		if(!io && member.decorations.find(SpvDecorationBuiltIn)) continue;
		Flags flags = get_target_flags(member.id);
		if(flags & FlagColumnsMask) {
			if(member.decorations.find(SpvDecorationRowMajor) && !member.decorations.find(SpvDecorationColMajor)) {
				uint32_t rows = (flags & FlagVectorMask) >> 9, columns = (flags & FlagColumnsMask) >> 11;
				flags = (flags & ~(FlagVectorMask | FlagColumnsMask)) | (columns << 9) | (rows << 11);
			}
		}
		uint32_t inner = (flags & FlagStructure) ? get_member_structure(*this, member) : ~0u;
		if(inner != ~0u && structures[inner].packing != packing && !layout_structure(inner, packing, false)) {
			if(!apply) return false;
			static const char *const names[] = { "std140", "std430" };
			Parser::error("structure \"%s\" laid out by %s can't take the %s layout of \"%s\"\n", structures[inner].name.get(),
				names[structures[inner].packing == Std430], names[packing == Std430], structures[index].name.get());
		}
		Placement placement = get_placement(flags, inner, member.length, packing);
		// an align qualifier raises the alignment, never lowers it
		auto align = member.decorations.find(SpvDecorationAlignment);
		if(align && align->value != ~0u && align->value > placement.alignment) placement.alignment = align->value;
		if(apply && align) member.decorations.remove(SpvDecorationAlignment);
		offset = round_up(offset, placement.alignment);
		alignment = (placement.alignment > alignment) ? placement.alignment : alignment;
		auto given = member.decorations.find(SpvDecorationOffset);
		if(!apply) {
			if(!given || given->value != offset) return false;
			auto matrix = member.decorations.find(SpvDecorationMatrixStride);
			if(placement.matrix_stride != 0 && (!matrix || matrix->value != placement.matrix_stride)) return false;
			auto stride = strides.find(get_target_type(member.id));
			if(placement.array_stride != 0 && (!stride || stride->value != placement.array_stride)) return false;
			offset += placement.size;
			continue;
		}
		if(given) offset = given->value;
		else member.decorations.append(SpvDecorationOffset, offset);
		if(placement.matrix_stride != 0 && !member.decorations.find(SpvDecorationMatrixStride)) {
			member.decorations.append(SpvDecorationMatrixStride, placement.matrix_stride);
		}
		if(placement.array_stride != 0) {
			// the array type of the code keeps the std430 stride, which locals and parameters share; another
			// stride is another type
			uint32_t type = get_target_type(member.id);
			if(placement.array_stride == get_placement(flags, inner, member.length, Std430).array_stride) {
				strides.append(type, placement.array_stride);
			} else {
				type = add_array_stride(get_target_type(type), member.type, member.length, placement.array_stride);
				add_target(member.id, type, get_target_flags(member.id), member.length);
			}
		}
		offset += placement.size;
	}
	if(apply) {
		Structure &structure = structures[index];
		structure.packing = packing;
		structure.alignment = (packing == Std140) ? round_up(alignment, 16) : alignment;
		structure.size = round_up(offset, structure.alignment);
	}
	return true;
}

uint32_t Compiler::add_array_stride(uint32_t element, const String &name, uint32_t length, uint32_t stride) {
	StringStack<64> key(name);
	key += String::format("[%u]_stride_%u", length, stride);
	auto it = registry.find(key);
	if(it) return it->value;
	uint32_t id = 0;
	if(length == 0) {
		id = num_ids;
		add_opcode(SpvOpTypeRuntimeArray, { id, element });
	} else {
		uint32_t size = add_constant("u32", (uint64_t)length);
		id = num_ids;
		add_opcode(SpvOpTypeArray, { id, element, size });
	}
	num_ids++;
	registry.append(key, id);
	add_target(id, element, get_target_flags(element) | FlagArray | FlagComposite, ~0u);
	strides.append(id, stride);
	return id;
}

// Element type and length constant of an array type, from its instruction; false for a runtime array or no array.
static bool find_array(const Array<uint32_t> &words, uint32_t id, uint32_t &element, uint32_t &length) {
	for(uint32_t i = 0; i < words.size();) {
		uint32_t count = words[i] >> 16;
		if(count == 0) break;
		if((words[i] & 0xffff) == SpvOpTypeArray && count == 4 && words[i + 1] == id) {
			element = words[i + 2];
			length = words[i + 3];
			return true;
		}
		i += count;
	}
	return false;
}

// An array value of one layout as the same array of another layout, element by element; other values stay as they are.
uint32_t Compiler::add_array_copy(Function &function, uint32_t type, uint32_t value) {
	uint32_t from = get_target_type(value);
	if(from == type || !(get_target_flags(value) & FlagArray) || !(get_target_flags(type) & FlagArray)) return value;
	uint32_t element = 0, length = 0, from_element = 0, from_length = 0;
	if(!find_array(words, type, element, length) || !find_array(words, from, from_element, from_length)) return value;
	const Constant *count = get_constant(length);
	if(element != from_element || length != from_length || count == nullptr) return value;
	ArrayStack<uint32_t, 64> elements;
	for(uint32_t i = 0; i < (uint32_t)count->values[0]; i++) {
		uint32_t id = num_ids++;
		add_opcode(function, SpvOpCompositeExtract, { element, id, value, i });
		add_target(id, element, ~0u);
		elements.append(id);
	}
	uint32_t id = num_ids++;
	add_opcode(function, SpvOpCompositeConstruct, { type, id }, &elements);
	add_target(id, type, get_target_length(value));
	return id;
}

}
