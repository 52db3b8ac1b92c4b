// Opcode helpers: the instruction writers of the module and of function bodies, single instructions that fold to constants, string operands.
#include "compiler/Compiler.h"

#include <cmath>
#include <cstring>

#include "compiler/Parser.h"

namespace Velk {

// The SPIR-V opcodes from OpBranch to OpUnreachable are numbered consecutively, and each of them
// ends a block: branch, conditional branch, switch, kill, return, return with a value and
// unreachable.
bool Compiler::is_terminator(uint32_t opcode) {
	return (opcode >= SpvOpBranch && opcode <= SpvOpUnreachable);
}

// A type flagged neither signed nor unsigned, such as a float, counts as not an integer.
bool Compiler::is_integer(Compiler::Flags flags) {
	return (flags & (Compiler::FlagSigned | Compiler::FlagUnsigned)) != 0;
}

// A float converted to an integer type must fit the type, else the result is undefined and nothing is folded.
bool Compiler::is_convertible(const Compiler::Constant &value, Compiler::Flags target) {
	// The width is 16 or 64 only when that flag is set; any other integer type is taken as 32-bit.
	uint32_t width = (target & Compiler::Flag16) ? 16 : (target & Compiler::Flag64) ? 64 : 32;
	double low = (target & Compiler::FlagSigned) ? -std::ldexp(1.0, width - 1) : -1.0;
	double high = std::ldexp(1.0, (target & Compiler::FlagSigned) ? width - 1 : width);
	for(uint32_t i = 0; i < value.size; i++) {
		// The test runs on the truncated value, so -0.5 becomes -0.0 and passes for an unsigned
		// target, while -1.5 becomes -1 and fails. A NaN fails both comparisons and refuses the
		// fold.
		double t = std::trunc(value.getf64(i));
		if(!(t >= low && t < high) || ((target & Compiler::FlagUnsigned) && t <= -1.0)) return false;
	}
	return true;
}

uint32_t Compiler::add_unary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t operand) {
	const Constant *constant = get_constant(operand);
	Flags flags = get_target_flags(type);
	// A constant operand is folded into a new constant, so no instruction is written. Bitcasts and
	// float-to-integer conversions are folded only in the safe cases checked on the next lines.
	if(constant != nullptr) {
		bool foldable = true;
		// Only a bitcast between integer kinds is folded; the bit pattern of a float is never
		// reinterpreted at compile time.
		if(opcode == SpvOpBitcast) foldable = is_integer(constant->flags) && is_integer(flags);
		if(opcode == SpvOpConvertFToS || opcode == SpvOpConvertFToU) foldable = is_convertible(*constant, flags);
		if(foldable) {
			Constant value = constant->unary(opcode);
			// a 64-bit integer goes to a narrower float in one rounding, not through a double
			bool narrow = (opcode == SpvOpConvertSToF || opcode == SpvOpConvertUToF) && (constant->flags & Flag64) && !(flags & Flag64);
			for(uint32_t i = 0; narrow && i < value.size; i++) {
				uint64_t x = constant->values[i];
				float f = (opcode == SpvOpConvertSToF) ? (float)(int64_t)x : (float)x;
				// The float is widened back to double, which is exact, so the stored value has
				// been rounded once, at float precision.
				value.values[i] = from_f64((double)f);
			}
			// Constant::unary gives a value of size 0 when it can't fold the opcode; the
			// instruction is then written as usual.
			if(value.size != 0) return add_constant(get_target_type_name(type), value);
		}
	}
	// A new result id comes from num_ids and is only counted after the instruction and its target
	// record exist. A length of ~0u marks a value that is not an array.
	uint32_t id = num_ids;
	add_opcode(function, opcode, { type, id, operand });
	add_target(id, type, flags, ~0u);
	num_ids++;
	return id;
}

uint32_t Compiler::add_binary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t left, uint32_t right) {
	const Constant *l = get_constant(left);
	const Constant *r = get_constant(right);
	// When both sides are constants, the result is folded. Constant::binary returns size 0 when it
	// can't fold, and the code then falls through to the shortcuts below.
	if(l != nullptr && r != nullptr) {
		Constant value = l->binary(opcode, *r);
		if(value.size != 0) return add_constant(get_target_type_name(type), value);
	}
	// When a constant side passes is_uniform, a non-negative get_redundant_value is the whole
	// result, whatever the other operand is. Otherwise, if that side is redundant, the other
	// operand id is returned, with no instruction.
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

// The scalar is repeated into every component of the type: for a 4-component vector this gives
// OpCompositeConstruct type id s s s s. A constant scalar folds to a constant vector.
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
			// A column index past the matrix leaves the value empty, so an instruction is written
			// instead of a fold.
			if(indices[0] <= (flags & FlagColumnsMask) >> 11) value = constant->extract(column);
		} else {
			value = constant->extract(indices);
		}
		if(value.size != 0) return add_constant(get_target_type_name(type), value);
	}
	uint32_t id = num_ids;
	// One index reads a single component or column. Several indices become a swizzle: a shuffle of
	// the composite with itself, using the indices as components.
	if(indices.size() == 1) add_opcode(function, SpvOpCompositeExtract, { type, id, composite, indices[0] });
	else add_opcode(function, SpvOpVectorShuffle, { type, id, composite, composite }, &indices);
	add_target(id, type, get_target_flags(type), ~0u);
	num_ids++;
	return id;
}

// There are up to three stages: integer widening, a change of kind, and a change of width. For
// example, i16 to u32 is an SConvert to i32 followed by a bitcast. For u32 to i16, a bitcast to
// i32 comes first, then an SConvert to i16. For i16 to f64, one ConvertSToF goes straight to f64.
uint32_t Compiler::add_cast_opcodes(Function &function, Flags target, uint32_t value) {
	Flags flags = get_target_flags(value);
	// an integer widens by its own signedness first, so that a signed value sign-extends into any wider type; one that
	// narrows changes kind first, at the width where a 16-bit type needs no arithmetic capability
	if(is_integer(target) && is_integer(flags) && (flags & FlagWidthMask) < (target & FlagWidthMask)) {
		uint32_t type = add_type((flags & ~FlagWidthMask) | (target & FlagWidthMask));
		value = add_unary_opcode(function, (flags & FlagSigned) ? SpvOpSConvert : SpvOpUConvert, type, value);
		flags = get_target_flags(value);
	}
	if((flags & FlagKindMask) != (target & FlagKindMask)) {
		uint32_t opcode = 0;
		if(is_integer(target) && is_integer(flags)) opcode = SpvOpBitcast;
		else if((target & FlagFloat) && (flags & FlagUnsigned)) opcode = SpvOpConvertUToF;
		else if((target & FlagFloat) && (flags & FlagSigned)) opcode = SpvOpConvertSToF;
		else if((target & FlagUnsigned) && (flags & FlagFloat)) opcode = SpvOpConvertFToU;
		else if((target & FlagSigned) && (flags & FlagFloat)) opcode = SpvOpConvertFToS;
		// an integer and a float convert straight to the target's width: a step through another width rounds twice or overflows
		Flags changed = (opcode == 0 || opcode == SpvOpBitcast) ? FlagKindMask : (FlagKindMask | FlagWidthMask);
		// A bitcast keeps the source width, while an integer-float conversion takes the target's
		// width at once, which can leave the last stage with nothing to do.
		uint32_t type = add_type((flags & ~changed) | (target & changed));
		// No opcode means a pair of kinds that have no conversion, such as a type that is neither
		// integer nor float.
		if(opcode == 0) Parser::error("can't convert %s to %s\n", get_type_name(flags).get(), get_target_type_name(type).get());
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
		uint32_t columns = get_columns(flags);
		// A vector, a scalar or a constant is converted by one instruction, which may fold.
		if(columns == 0 || get_constant(value) != nullptr) return add_unary_opcode(function, opcode, type, value);
		// SPIR-V converts no matrix: each column is converted, and the columns make the new matrix
		uint32_t from = add_type(flags & ~FlagColumnsMask);
		uint32_t to = add_type((flags & ~(FlagColumnsMask | FlagWidthMask)) | (target & FlagWidthMask));
		ArrayStack<uint32_t, 4> parts;
		for(uint32_t i = 0; i < columns; i++) {
			ArrayStack<uint32_t, 1> index;
			index.append(i);
			parts.append(add_unary_opcode(function, opcode, to, add_extract_opcode(function, from, value, index)));
		}
		uint32_t id = num_ids++;
		add_opcode(function, SpvOpCompositeConstruct, { type, id }, &parts);
		add_target(id, type, get_target_flags(type), ~0u);
		value = id;
	}
	// When no stage applies, the value id is returned unchanged.
	return value;
}

void Compiler::add_opcode(uint32_t opcode, std::initializer_list<uint32_t> list, const Array<uint32_t> *extra) {
	// The first word holds the word count, including itself, in its high 16 bits and the opcode in
	// its low bits: { type, id, operand } gives a count of 4.
	uint32_t count = 1 + (uint32_t)list.size() + ((extra != nullptr) ? extra->size() : 0);
	words.append((count << 16) | opcode);
	words.append(list);
	if(extra != nullptr) words.append(*extra);
}

void Compiler::add_opcode(Function &function, uint32_t opcode, std::initializer_list<uint32_t> list, const Array<uint32_t> *extra) {
	// code after a terminator starts a new block, whose label gets its id at module assembly
	if(is_terminator(function.last_opcode) && opcode != SpvOpLabel) {
		// The label's id word is written as ~0u, and its position is kept in labels so that the
		// real id can be filled in. function.label becomes ~0u because the current block's id is
		// not known yet.
		function.words.append((2u << 16) | SpvOpLabel);
		function.labels.append(function.words.size());
		function.words.append(~0u);
		function.label = ~0u;
	}
	// The first operand of OpLabel is the block's own id, which becomes the current block.
	if(opcode == SpvOpLabel) function.label = *list.begin();
	uint32_t count = 1 + (uint32_t)list.size() + ((extra != nullptr) ? extra->size() : 0);
	function.words.append((count << 16) | opcode);
	function.words.append(list);
	if(extra != nullptr) function.words.append(*extra);
	// The next call compares against this value to decide whether a new block must start first.
	function.last_opcode = opcode;
}

// Packs a literal string four characters to a word, lowest byte first, always with a terminating zero.
void Compiler::append_literal(Array<uint32_t> &words, const String &name) {
	// The count is always one word more than the full words the string needs, so "abc" fits in 1
	// word with a zero top byte, and "main" takes 2 words, the second all zero.
	uint32_t count = name.size() / 4 + 1;
	uint32_t offset = words.size();
	words.resize(offset + count);
	// The words are cleared first because the bytes are ORed into them.
	memset(words.get() + offset, 0, count * sizeof(uint32_t));
	const unsigned char *s = (const unsigned char*)name.get();
	// Byte i goes into word i / 4 at bit 8 * (i % 4).
	for(uint32_t i = 0; i < name.size(); i++) words[offset + i / 4] |= (uint32_t)s[i] << ((i & 3) * 8);
}

void Compiler::append_named(Array<uint32_t> &words, uint32_t opcode, std::initializer_list<uint32_t> fixed, const String &name, const Array<uint32_t> *extra) {
	// (size + 4) / 4 is the same word count that append_literal writes.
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

// Only the literal words are appended, with no instruction header.
void Compiler::add_opcode(const String &name) {
	append_literal(words, name);
}

// The xyzw, rgba and stpq sets each name components 0 to 3; any other character gives ~0u.
uint32_t Compiler::get_swizzle(char c) {
	switch(c) {
		case 'x': case 'r': case 's': return 0;
		case 'y': case 'g': case 't': return 1;
		case 'z': case 'b': case 'p': return 2;
		case 'w': case 'a': case 'q': return 3;
	}
	return ~0u;
}

}
