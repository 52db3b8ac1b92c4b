// Memory layout of blocks: member offsets, array and matrix strides by the std140 and std430 rules.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

uint32_t Compiler::round_up(uint32_t value, uint32_t alignment) {
	return (alignment == 0) ? value : (value + alignment - 1) / alignment * alignment;
}

Compiler::Placement Compiler::get_placement(Flags flags, const Placement *structure, uint32_t length, uint32_t packing) const {
	Placement ret;
	if(structure != nullptr) {
		ret.alignment = structure->alignment;
		ret.size = structure->size;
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
uint32_t Compiler::get_member_structure(const Compiler &compiler, const Compiler::Variable &member) {
	uint32_t type = compiler.get_target_type(member.id);
	if(compiler.get_target_flags(type) & Compiler::FlagArray) type = compiler.get_target_type(type);
	return compiler.get_structure(type);
}

// Whether a structure holds a matrix, in nested structures included.
bool Compiler::has_matrices(const Compiler &compiler, uint32_t index) {
	for(uint32_t m : compiler.structures[index].members) {
		const Variable &member = compiler.variables[m];
		Flags flags = compiler.get_target_flags(member.id);
		if(flags & FlagColumnsMask) return true;
		if((flags & FlagStructure) && has_matrices(compiler, get_member_structure(compiler, member))) return true;
	}
	return false;
}

// Gives the matrices of a structure held by a block, however deep, the order of the block or of its member; a
// structure has one type, so one order: the first holder's.
void Compiler::set_matrix_order(uint32_t index, bool row_major, const String &holder) {
	uint32_t order = row_major ? SpvDecorationRowMajor : SpvDecorationColMajor;
	if(structures[index].order == order || !has_matrices(*this, index)) return;
	if(structures[index].order != ~0u) {
		Parser::error("structure \"%s\" laid out %s can't take the %s order of \"%s\"\n", structures[index].name.get(),
			row_major ? "column_major" : "row_major", row_major ? "row_major" : "column_major", holder.get());
	}
	structures[index].order = order;
	for(uint32_t m : structures[index].members) {
		Variable &member = variables[m];
		Flags flags = get_target_flags(member.id);
		if(flags & FlagColumnsMask) {
			member.decorations.remove(SpvDecorationRowMajor);
			member.decorations.remove(SpvDecorationColMajor);
			member.decorations.append(order, ~0u);
			if(row_major) add_target_flags(member.id, FlagRowMajor);
		} else if(flags & FlagStructure) {
			set_matrix_order(get_member_structure(*this, member), row_major, holder);
		}
	}
}

// Alignment and size of a structure by a rule: as laid out, or measured by the other rule.
Compiler::Placement Compiler::get_structure_placement(uint32_t index, uint32_t packing) {
	Placement ret;
	if(structures[index].packing == packing) {
		ret.alignment = structures[index].alignment;
		ret.size = structures[index].size;
	} else {
		layout_structure(index, packing, false, &ret);
	}
	return ret;
}

// Lays out the members by the rule; without apply it only measures, and tells whether the layout in place agrees.
bool Compiler::layout_structure(uint32_t index, uint32_t packing, bool apply, Placement *result) {
	bool io = (structures[index].storage == SpvStorageClassInput || structures[index].storage == SpvStorageClassOutput);
	bool agree = true;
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
		// a plain structure takes the rule of the first block that holds it
		if(inner != ~0u && structures[inner].packing == 0 && apply) layout_structure(inner, packing, true);
		Placement inner_placement;
		if(inner != ~0u) {
			if(structures[inner].packing == packing) {
				inner_placement = get_structure_placement(inner, packing);
			} else if(!layout_structure(inner, packing, false, &inner_placement)) {
				agree = false;
				if(apply) {
					static const char *const names[] = { "std140", "std430" };
					Parser::error("structure \"%s\" laid out by %s can't take the %s layout of \"%s\"\n", structures[inner].name.get(),
						names[structures[inner].packing == Std430], names[packing == Std430], structures[index].name.get());
				}
			}
		}
		Placement placement = get_placement(flags, (inner != ~0u) ? &inner_placement : nullptr, member.length, packing);
		// an align qualifier raises the alignment, never lowers it
		uint32_t base = placement.alignment;
		auto align = member.decorations.find(SpvDecorationAlignment);
		if(apply && align && align->value != ~0u && (align->value == 0 || (align->value & (align->value - 1)) != 0)) {
			Parser::error("align qualifier of %s must be a power of 2\n", member.name.get());
		}
		if(align && align->value != ~0u && align->value > placement.alignment) placement.alignment = align->value;
		if(apply && align) member.decorations.remove(SpvDecorationAlignment);
		uint32_t end = offset;
		offset = round_up(offset, placement.alignment);
		alignment = (placement.alignment > alignment) ? placement.alignment : alignment;
		auto given = member.decorations.find(SpvDecorationOffset);
		if(!apply) {
			if(given && given->value != offset && structures[index].packing != 0) agree = false;
			if(given && structures[index].packing == 0) offset = given->value;
			auto matrix = member.decorations.find(SpvDecorationMatrixStride);
			if(placement.matrix_stride != 0 && (!matrix || matrix->value != placement.matrix_stride)) agree = false;
			auto stride = strides.find(get_target_type(member.id));
			if(placement.array_stride != 0 && (!stride || stride->value != placement.array_stride)) agree = false;
			if(!given) agree = false;
			offset += placement.size;
			continue;
		}
		if(given) {
			// a given offset keeps the member's own alignment and the order of members, and is rounded up to an align
			if(given->value % base != 0) Parser::error("offset qualifier of %s must be a multiple of %u\n", member.name.get(), base);
			if(given->value < end) Parser::error("offset qualifier of %s lies before the end of the member in front of it\n", member.name.get());
			offset = round_up(given->value, placement.alignment);
			given->value = offset;
		}
		else member.decorations.append(SpvDecorationOffset, offset);
		if(placement.matrix_stride != 0 && !member.decorations.find(SpvDecorationMatrixStride)) {
			member.decorations.append(SpvDecorationMatrixStride, placement.matrix_stride);
		}
		if(placement.array_stride != 0) {
			// the array type of the code keeps the std430 stride, which locals and parameters share; another
			// stride is another type
			uint32_t type = get_target_type(member.id);
			Placement natural_inner = (inner != ~0u) ? get_structure_placement(inner, Std430) : Placement();
			uint32_t natural = get_placement(flags, (inner != ~0u) ? &natural_inner : nullptr, member.length, Std430).array_stride;
			if(placement.array_stride == natural) {
				strides.append(type, placement.array_stride);
			} else if(structures[index].num_words == ~0u) {
				type = add_array_stride(get_target_type(type), member.type, member.length, placement.array_stride);
				add_target(member.id, type, get_target_flags(member.id), member.length);
			} else {
				// a structure whose type is already declared: the new array type goes before it, and its member is retyped
				type = add_array_stride(get_target_type(type), member.type, member.length, placement.array_stride, structures[index].first_word);
				add_target(member.id, type, get_target_flags(member.id), member.length);
				uint32_t at = structures[index].first_word;
				uint32_t position = structures[index].members.findIndex(m);
				if((words[at] & 0xffff) != SpvOpTypeStruct || words[at + 1] != structures[index].id) Parser::error("can't find \"%s\" structure type\n", structures[index].name.get());
				words[at + 2 + position] = type;
			}
		}
		offset += placement.size;
	}
	Placement measured;
	measured.alignment = (packing == Std140) ? round_up(alignment, 16) : alignment;
	measured.size = round_up(offset, measured.alignment);
	if(result != nullptr) *result = measured;
	if(apply) {
		Structure &structure = structures[index];
		structure.packing = packing;
		structure.alignment = measured.alignment;
		structure.size = measured.size;
	}
	return agree;
}

uint32_t Compiler::add_array_stride(uint32_t element, const String &name, uint32_t length, uint32_t stride, uint32_t position) {
	StringStack<64> key(name);
	key += String::format("[%u]_stride_%u", length, stride);
	auto it = registry.find(key);
	if(it) return it->value;
	uint32_t size = (length != 0) ? add_constant("u32", (uint64_t)length) : 0;
	uint32_t id = num_ids;
	uint32_t start = words.size();
	if(length == 0) add_opcode(SpvOpTypeRuntimeArray, { id, element });
	else add_opcode(SpvOpTypeArray, { id, element, size });
	num_ids++;
	if(position != ~0u && position < start) {
		// moved in front of the declarations from the position on, whose structures move with them
		uint32_t count = words.size() - start;
		ArrayStack<uint32_t, 4> instruction(words.get() + start, count);
		for(uint32_t i = start; i-- > position;) words[i + count] = words[i];
		for(uint32_t i = 0; i < count; i++) words[position + i] = instruction[i];
		for(Structure &structure : structures) {
			if(structure.num_words != ~0u && structure.first_word >= position) structure.first_word += count;
		}
	}
	registry.append(key, id);
	add_target(id, element, get_target_flags(element) | FlagArray | FlagComposite, ~0u);
	strides.append(id, stride);
	return id;
}

// Element type and length constant of an array type, from its instruction; false for a runtime array or no array.
bool Compiler::find_array(const Array<uint32_t> &words, uint32_t id, uint32_t &element, uint32_t &length) {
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
