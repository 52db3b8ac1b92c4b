// Constants: values next to their ids, one id per distinct value, and the arithmetic of folding.
#include "compiler/Compiler.h"

#include <cmath>
#include <cstring>

#include "core/Half.h"
#include "compiler/Parser.h"

namespace Velk {

// Flag16 is tested before Flag32, and a type with neither flag counts as 64 bits wide. That
// includes bool and any type without a width flag.
uint32_t Compiler::get_integer_width(Compiler::Flags flags) {
	if(flags & Compiler::Flag16) return 16;
	if(flags & Compiler::Flag32) return 32;
	return 64;
}

// Uses the same rule for floats. FMod reads it to round its intermediate steps, and read_component
// passes it to read_float.
uint32_t Compiler::get_float_width(Compiler::Flags flags) {
	if(flags & Compiler::Flag16) return 16;
	if(flags & Compiler::Flag32) return 32;
	return 64;
}

// Wraps a component word to its type: integers to their width (signed ones sign-extended), booleans to 0 or 1, floats
// rounded to their width, so that every folding step rounds as the device does.
uint64_t Compiler::wrap_value(Compiler::Flags flags, uint64_t value) {
	// Any nonzero word becomes 1, so 5 wraps to 1 and 0 stays 0.
	if(flags & Compiler::FlagBool) return (value != 0) ? 1 : 0;
	// A type that is neither signed nor unsigned is either a float or passes through unchanged.
	if(!(flags & (Compiler::FlagSigned | Compiler::FlagUnsigned))) {
		if(!(flags & Compiler::FlagFloat)) return value;
		// Float components are held as double bits, so a round trip through float rounds to the
		// nearest 32-bit value. For example, 0.1 becomes 0.100000001490116.
		if(flags & Compiler::Flag32) return from_f64((double)(float)to_f64(value));
		if(flags & Compiler::Flag16) return from_f64(round_float(to_f64(value), 16));
		return value;
	}
	uint32_t width = get_integer_width(flags);
	// A 64-bit integer needs no wrapping, and returning here also keeps the shift below from being
	// by 64.
	if(width == 64) return value;
	// For width 16, the mask is 0xFFFF. The value 0x18000 becomes 0x8000, and a signed type then
	// sets every upper bit, giving -32768.
	uint64_t mask = (1ull << width) - 1;
	value &= mask;
	if((flags & Compiler::FlagSigned) && (value >> (width - 1))) value |= ~mask;
	return value;
}

// memcpy reinterprets the bits without converting the value. Every float component is kept as a
// double bit pattern, whatever its width.
double Compiler::to_f64(uint64_t bits) {
	double ret;
	memcpy(&ret, &bits, sizeof(ret));
	return ret;
}

uint64_t Compiler::from_f64(double value) {
	uint64_t ret;
	memcpy(&ret, &value, sizeof(ret));
	return ret;
}

// The size is clamped to MaxSize, so loops bounded by size never index past values.
Compiler::Constant::Constant(uint32_t size) : size(size <= (uint32_t)MaxSize ? size : (uint32_t)MaxSize) {
}

Compiler::Constant::Constant(Flags flags, uint32_t size) : flags(flags), size(size <= (uint32_t)MaxSize ? size : (uint32_t)MaxSize) {
}

double Compiler::Constant::getf64(uint32_t i) const {
	return to_f64(values[i]);
}

void Compiler::Constant::setf64(uint32_t i, double v) {
	values[i] = from_f64(v);
}

// A count of 0 copies the rest of src from offset, or nothing if offset is past src.size. On
// reaching MaxSize it returns false and keeps the components already copied. src's flags replace
// this constant's flags.
bool Compiler::Constant::append(const Constant &src, uint32_t offset, uint32_t count) {
	if(count == 0) count = (offset < src.size) ? src.size - offset : 0;
	for(uint32_t i = 0; i < count; i++) {
		if(size >= MaxSize) return false;
		values[size++] = (offset + i < MaxSize) ? src.values[offset + i] : 0;
	}
	flags = src.flags;
	return true;
}

// Gathers components by index: {a,b,c,d} with indices {2,0} gives {c,a}. Too many indices, or any
// index past size, gives an empty Constant. The result keeps default flags, not this constant's
// flags.
Compiler::Constant Compiler::Constant::extract(const Array<uint32_t> &indices) const {
	if(indices.size() > MaxSize) return Constant();
	Constant ret(indices.size());
	for(uint32_t i = 0; i < indices.size(); i++) {
		if(indices[i] >= size) return Constant();
		ret.values[i] = values[indices[i]];
	}
	return ret;
}

// Repeats component 0 count times, with count clamped to MaxSize. Flags are not carried over.
Compiler::Constant Compiler::Constant::expand(uint32_t count) const {
	Constant ret(count);
	for(uint32_t i = 0; i < ret.size; i++) ret.values[i] = values[0];
	return ret;
}

// A constant with 0 or 1 components counts as uniform.
bool Compiler::Constant::is_uniform() const {
	for(uint32_t i = 1; i < size; i++) {
		if(values[i] != values[0]) return false;
	}
	return true;
}

// A float to integer conversion is defined only for finite values inside the 64-bit range.
bool Compiler::convert_f64(double value, bool is_signed, uint64_t &ret) {
	// Infinities fail through the range checks below, because trunc leaves them infinite.
	if(std::isnan(value)) return false;
	double t = std::trunc(value);
	if(is_signed) {
		// The accepted range is [-2^63, 2^63). The upper bound is excluded because 2^63 has no
		// int64 value.
		if(t < -9223372036854775808.0 || t >= 9223372036854775808.0) return false;
		ret = (uint64_t)(int64_t)t;
	} else {
		// Values in (-1, 2^64) are accepted. For example, -0.5 truncates to -0 and converts to 0.
		if(t <= -1.0 || t >= 18446744073709551616.0) return false;
		ret = (t < 0.0) ? 0 : (uint64_t)t;
	}
	return true;
}

// Folds one operation over every component and keeps this constant's flags and size. An empty
// Constant means the operation could not be folded: the opcode or extended number is unsupported,
// or a conversion fails.
Compiler::Constant Compiler::Constant::unary(uint32_t op, uint32_t ext) const {
	Constant ret(flags, size);
	for(uint32_t i = 0; i < size; i++) {
		// Both the integer view and the double view of the same word are taken, and each case uses
		// the one its opcode needs.
		uint64_t x = values[i];
		double f = to_f64(x);
		uint64_t &r = ret.values[i];
		switch(op) {
			case SpvOpConvertFToU: if(!convert_f64(f, false, r)) return Constant(); break;
			case SpvOpConvertFToS: if(!convert_f64(f, true, r)) return Constant(); break;
			// The word is read as int64, so a signed component must already be sign-extended, as
			// wrap_value leaves it.
			case SpvOpConvertSToF: r = from_f64((double)(int64_t)x); break;
			case SpvOpConvertUToF: r = from_f64((double)x); break;
			case SpvOpUConvert:
			case SpvOpSConvert:
			case SpvOpFConvert:
			// These copy the word as it is. add_constant applies the target type's width when it
			// wraps the values.
			case SpvOpBitcast: r = x; break;
			case SpvOpLogicalNot: r = (x == 0) ? 1 : 0; break;
			case SpvOpNot: r = ~x; break;
			// Two's complement negation: 0 - 5 gives 0xFFFFFFFFFFFFFFFB, which is then wrapped to
			// the width.
			case SpvOpSNegate: r = 0 - x; break;
			// a float's negation flips its sign bit, of a zero and a NaN as well
			case SpvOpFNegate: r = x ^ (1ull << 63); break;
			// ext selects an extended instruction by number. Any number not listed is left
			// unfolded.
			case SpvOpExtInst:
				switch(ext) {
					// Case 4 clears the sign bit of the double word. Case 5 negates the word when
					// it is negative as an int64.
					case 4: r = x & ~(1ull << 63); break;
					case 5: r = ((int64_t)x < 0) ? 0 - x : x; break;
					case 8: r = from_f64(std::floor(f)); break;
					case 9: r = from_f64(std::ceil(f)); break;
					case 11: r = from_f64(f * 0.01745329238474369); break;
					case 12: r = from_f64(f * 57.295780181884766); break;
					case 13: r = from_f64(std::sin(f)); break;
					case 14: r = from_f64(std::cos(f)); break;
					case 15: r = from_f64(std::tan(f)); break;
					case 16: r = from_f64(std::asin(f)); break;
					case 17: r = from_f64(std::acos(f)); break;
					case 18: r = from_f64(std::atan(f)); break;
					case 19: r = from_f64(std::sinh(f)); break;
					case 20: r = from_f64(std::cosh(f)); break;
					case 21: r = from_f64(std::tanh(f)); break;
					case 22: r = from_f64(std::asinh(f)); break;
					case 23: r = from_f64(std::acosh(f)); break;
					case 24: r = from_f64(std::atanh(f)); break;
					case 27: r = from_f64(std::exp(f)); break;
					case 28: r = from_f64(std::log(f)); break;
					case 29: r = from_f64(std::exp2(f)); break;
					case 30: r = from_f64(std::log2(f)); break;
					case 31: r = from_f64(std::sqrt(f)); break;
					case 32: r = from_f64(1.0 / std::sqrt(f)); break;
					default: return Constant();
				}
				break;
			default: return Constant();
		}
		// integer results stay in their width; conversions to float carry double bits
		if(op == SpvOpNot || op == SpvOpSNegate || (op == SpvOpExtInst && ext == 5)) r = wrap_value(flags, r);
	}
	return ret;
}

// Reads right.values[i] for each i below this constant's size, so right must have at least that
// many components; VectorTimesScalar and MatrixTimesScalar read only its component 0. The result
// takes the left operand's flags and size.
Compiler::Constant Compiler::Constant::binary(uint32_t op, const Constant &right, uint32_t ext) const {
	// For width 32, width_mask is 0xFFFFFFFF and width_min is 0xFFFFFFFF80000000, which is -2^31
	// as an int64.
	uint32_t width = get_integer_width(flags);
	uint64_t width_mask = (width == 64) ? ~0ull : (1ull << width) - 1;
	int64_t width_min = (int64_t)(~0ull << (width - 1));
	Constant ret(flags, size);
	for(uint32_t i = 0; i < size; i++) {
		uint64_t l = values[i], r = right.values[i];
		// Sign-extending to the width makes a 32-bit 0xFFFFFFFF read as -1, however the word was
		// stored.
		int64_t sl = (int64_t)wrap_value(flags | FlagSigned, l), sr = (int64_t)wrap_value(flags | FlagSigned, r);
		double fl = to_f64(l), fr = to_f64(r);
		uint64_t &v = ret.values[i];
		switch(op) {
			// Integer arithmetic wraps in 64 bits, and the wrap_value at the end of the loop cuts
			// the result to the width.
			case SpvOpIAdd: v = l + r; break;
			case SpvOpISub: v = l - r; break;
			case SpvOpIMul: v = l * r; break;
			case SpvOpFAdd: v = from_f64(fl + fr); break;
			case SpvOpFSub: v = from_f64(fl - fr); break;
			case SpvOpFMul: v = from_f64(fl * fr); break;
			case SpvOpFDiv: v = from_f64(fl / fr); break;
			case SpvOpUDiv:
			case SpvOpUMod:
				// a zero divisor has no result; the instruction is emitted instead
				if((r & width_mask) == 0) return Constant();
				// Only the low width bits take part. For example, at width 16, 0xFFFF / 2 gives
				// 0x7FFF.
				v = (op == SpvOpUDiv) ? (l & width_mask) / (r & width_mask) : (l & width_mask) % (r & width_mask);
				break;
			case SpvOpSDiv:
			case SpvOpSMod:
				// Dividing the minimum by -1 has no representable result. At width 32, -2^31 / -1
				// would be 2^31, so it is not folded.
				if(sr == 0 || (sl == width_min && sr == -1)) return Constant();
				if(op == SpvOpSDiv) {
					// C++ division truncates toward zero, so -7 / 2 gives -3.
					v = (uint64_t)(sl / sr);
				} else {
					int64_t m = sl % sr;
					// The result takes the divisor's sign. -7 % 3 is -1 in C++ and becomes 2. 7 %
					// -3 is 1 and becomes -2.
					if(m != 0 && ((m < 0) != (sr < 0))) m += sr;
					v = (uint64_t)m;
				}
				break;
			case SpvOpFMod: {
				// three operations, each rounded to the type
				uint32_t float_width = get_float_width(flags);
				// Computes x - y * floor(x / y). For x = 7.5 and y = 2: 3.75 floors to 3, the
				// product is 6, and the result is 1.5.
				double product = round_float(fr * std::floor(round_float(fl / fr, float_width)), float_width);
				v = from_f64(fl - product);
				break;
			}
			case SpvOpVectorTimesScalar:
			// Every component is multiplied by component 0 of the right operand.
			case SpvOpMatrixTimesScalar: v = from_f64(fl * right.getf64(0)); break;
			case SpvOpLogicalOr: v = (l != 0 || r != 0) ? 1 : 0; break;
			case SpvOpLogicalAnd: v = (l != 0 && r != 0) ? 1 : 0; break;
			case SpvOpShiftRightLogical:
			case SpvOpShiftLeftLogical:
				// shifting by the width or more is undefined
				if((r & width_mask) >= width) return Constant();
				// Masking l first drops sign-extension bits. At width 16, -1 shifted right by 4
				// gives 0x0FFF rather than ones.
				v = (op == SpvOpShiftLeftLogical) ? l << (r & 63) : (l & width_mask) >> (r & 63);
				break;
			case SpvOpBitwiseOr: v = l | r; break;
			case SpvOpBitwiseXor: v = l ^ r; break;
			case SpvOpBitwiseAnd: v = l & r; break;
			case SpvOpExtInst:
				if(ext == 25) v = from_f64(std::atan2(fl, fr));
				else if(ext == 26) v = from_f64(std::pow(fl, fr));
				else return Constant();
				break;
			default: return Constant();
		}
		// Every result is wrapped, so floats round to their width and integers stay inside it.
		v = wrap_value(flags, v);
	}
	return ret;
}

// Reads only component 0. It returns the result that this operand fixes regardless of the other
// operand: 0 for multiply or AND by zero, 1 for OR with true. Otherwise it returns -1.
int32_t Compiler::Constant::get_redundant_value(uint32_t op) const {
	uint64_t x = values[0];
	switch(op) {
		case SpvOpIMul: return (x == 0) ? 0 : -1;
		// -0.0 also compares equal to 0.0.
		case SpvOpFMul: return (to_f64(x) == 0.0) ? 0 : -1;
		case SpvOpLogicalOr: return (x != 0) ? 1 : -1;
		case SpvOpLogicalAnd: return (x == 0) ? 0 : -1;
		case SpvOpBitwiseAnd: return (x == 0) ? 0 : -1;
	}
	return -1;
}

// True when this constant, as the left operand, leaves the result equal to the right operand: 0 +
// x, 1 * x, false || x, true && x, or 0 | x. Only component 0 is checked.
bool Compiler::Constant::is_left_redundant(uint32_t op) const {
	uint64_t x = values[0];
	switch(op) {
		case SpvOpIAdd: return (x == 0);
		case SpvOpFAdd: return (to_f64(x) == 0.0);
		case SpvOpIMul: return (x == 1);
		case SpvOpFMul: return (to_f64(x) == 1.0);
		case SpvOpLogicalOr: return (x == 0);
		case SpvOpLogicalAnd: return (x != 0);
		case SpvOpBitwiseOr: return (x == 0);
	}
	return false;
}

// Also covers operations that are identities only on the right: x - 0, x / 1, and a shift by 0.
bool Compiler::Constant::is_right_redundant(uint32_t op) const {
	uint64_t x = values[0];
	switch(op) {
		case SpvOpIAdd:
		case SpvOpISub: return (x == 0);
		case SpvOpFAdd:
		case SpvOpFSub: return (to_f64(x) == 0.0);
		case SpvOpIMul:
		case SpvOpUDiv:
		case SpvOpSDiv: return (x == 1);
		case SpvOpFMul:
		case SpvOpFDiv: return (to_f64(x) == 1.0);
		case SpvOpLogicalOr: return (x == 0);
		case SpvOpLogicalAnd: return (x != 0);
		case SpvOpShiftRightLogical:
		case SpvOpShiftLeftLogical:
		case SpvOpBitwiseOr: return (x == 0);
	}
	return false;
}

// Returns null for any id that add_constant did not record as a scalar or vector constant.
const Compiler::Constant *Compiler::get_constant(uint32_t id) const {
	auto it = constants.find(id);
	return it ? &it->value : nullptr;
}

// Each distinct typed value gets a single id. The key is the type name followed by the wrapped
// words, so an i32 constant of 5 has the key "i32_const_5".
uint32_t Compiler::add_constant(const String &type, const Constant &constant) {
	uint32_t type_id = add_type(type);
	Flags flags = get_target_flags(type_id);
	uint32_t components = get_type_components(flags);

	Constant value = constant;
	// Wrapping before building the key makes a u16 0x10005 and a u16 5 share one id.
	for(uint32_t i = 0; i < value.size; i++) value.values[i] = wrap_value(flags, value.values[i]);

	StringStack<256> key(type);
	key += "_const";
	for(uint32_t i = 0; i < value.size; i++) {
		key += '_';
		String::fromu64(key, value.values[i]);
	}
	auto it = registry.find(key);
	if(it) return it->value;

	// A single value is splatted. Otherwise the number of values must equal the type's component
	// count.
	if(flags & (FlagColumnsMask | FlagVectorMask)) {
		if(value.size != 1 && value.size < components) Parser::error("not enough arguments for %s\n", type.get());
		if(value.size != 1 && value.size > components) Parser::error("too many arguments for %s\n", type.get());
		bool matrix = (flags & FlagColumnsMask) != 0;
		// Matrix parts are the column type, made by dropping the columns flags. Vector parts are
		// scalars of the same kind and width.
		Flags part_flags = matrix ? (flags & ~FlagColumnsMask) : ((flags & (FlagKindMask | FlagWidthMask)) | FlagScalar);
		String part_type = get_type_name(part_flags);
		// For 3 columns of 4 components, components is 12, count is 3 and step is 4. For a
		// 3-component vector, count is 3 and step is 1.
		uint32_t count = matrix ? components / get_type_components(part_flags) : components;
		uint32_t step = components / count;
		ArrayStack<uint32_t, 16> parts;
		for(uint32_t i = 0; i < count; i++) {
			if(value.size == 1) {
				// A splat adds its part once and reuses that id in every slot.
				if(i == 0) parts.append(add_constant(part_type, value));
				else parts.append(parts[0]);
			} else {
				Constant part;
				// Each part takes step consecutive words, so matrix words are in column-major
				// order.
				part.append(value, i * step, step);
				parts.append(add_constant(part_type, part));
			}
		}
		// Read after the nested add_constant calls, which each advance num_ids. The counter itself
		// is advanced at the shared tail below.
		uint32_t id = num_ids;
		add_opcode(SpvOpConstantComposite, { type_id, id }, &parts);
	}
	else if((flags & FlagScalar) && value.size == 1) {
		uint64_t x = value.values[0];
		uint32_t id = num_ids;
		if(flags & FlagBool) {
			add_opcode((x != 0) ? SpvOpConstantTrue : SpvOpConstantFalse, { type_id, id });
		} else if(flags & Flag64) {
			// The low word goes first, then the high word.
			add_opcode(SpvOpConstant, { type_id, id, (uint32_t)x, (uint32_t)(x >> 32) });
		} else if((flags & FlagFloat) && (flags & Flag32)) {
			// The stored double is narrowed to its 32-bit float pattern for the instruction word.
			float f = (float)to_f64(x);
			uint32_t bits;
			memcpy(&bits, &f, sizeof(bits));
			add_opcode(SpvOpConstant, { type_id, id, bits });
		} else if((flags & FlagFloat) && (flags & Flag16)) {
			float16_t h((float)to_f64(x));
			// The half's 16 bits occupy the low part of the word.
			add_opcode(SpvOpConstant, { type_id, id, (uint32_t)h.bits });
		} else if((flags & (FlagSigned | FlagUnsigned)) && (flags & (Flag16 | Flag32))) {
			add_opcode(SpvOpConstant, { type_id, id, (uint32_t)x });
		} else {
			Parser::error("can't add %s constant\n", type.get());
		}
	}
	else {
		Parser::error("can't add %s constant\n", type.get());
	}

	// The composite path and the scalar path both reach here to claim the id that their opcode
	// used.
	uint32_t id = num_ids++;
	// The stored copy always has the full component count, with a splat repeated, so folding can
	// index any component.
	Constant stored(flags, components);
	for(uint32_t i = 0; i < components; i++) stored.values[i] = value.values[(value.size == 1) ? 0 : i];
	constants.append(id, stored);
	registry.append(key, id);
	add_target(id, type_id, flags, ~0u);
	return id;
}

// One component from a number text by the kind of the type. A 16-bit literal has the value of its 16 bits, and a
// 16-bit integer type keeps its value cut and extended as its words must be.
uint64_t Compiler::read_component(Compiler::Flags flags, const char *text) {
	// Parsed in base 10 even for float text; the integer is used only for short literals. A signed
	// short is sign-extended from its low 16 bits, so 70000 becomes 4464.
	uint64_t value = (uint64_t)String::toi64(text, 10);
	// isUnsigned is checked on the text after a leading '-'.
	if(Parser::isShort(text)) value = Parser::isUnsigned(text + (*text == '-')) ? (uint16_t)value : (uint64_t)(int64_t)(int16_t)(uint16_t)value;
	if(flags & Compiler::FlagFloat) {
		// read_float rounds the literal to the type's width.
		if(!Parser::isShort(text)) return from_f64(read_float(text, get_float_width(flags)));
		return wrap_value(flags, from_f64((double)(int64_t)value));
	}
	// Float text is true when nonzero, so "0.5" gives 1.
	if(flags & Compiler::FlagBool) return (Parser::isFloat(text) ? read_float(text, 64) != 0.0 : value != 0) ? 1 : 0;
	// 16-bit integer types are wrapped. Wider types keep the parsed word.
	if(flags & Compiler::Flag16) return wrap_value(flags, value);
	return value;
}

namespace {

// True when the text ends in f or F preceded by the given letter, as in "1.5lf" with 'l'.
bool is_suffix_text(const String &text, char lower, char upper) {
	uint32_t size = text.size();
	return size >= 2 && (text[size - 1] == 'f' || text[size - 1] == 'F') && (text[size - 2] == lower || text[size - 2] == upper);
}

}

// With no type given, the type is inferred from the literal's form and the function recurses with
// it.
uint32_t Compiler::add_constant(const String &type, const String &text) {
	if(text.empty()) Parser::error("invalid value\n");
	if(type.empty()) {
		const char *s = text.get();
		if(text == "true" || text == "false") return add_constant(String("b32"), text);
		// a literal with the double or half suffix is a value of that width
		if(Parser::isFloat(s)) return add_constant(String(is_suffix_text(text, 'l', 'L') ? "f64" : is_suffix_text(text, 'h', 'H') ? "f16" : "f32"), text);
		if(Parser::isLong(s)) return add_constant(String(Parser::isUnsigned(s + (*s == '-')) ? "u64" : "i64"), text);
		if(Parser::isShort(s)) return add_constant(String(Parser::isUnsigned(s + (*s == '-')) ? "u16" : "i16"), text);
		if(Parser::isSigned(s)) return add_constant(String("i32"), text);
		if(Parser::isUnsigned(s)) return add_constant(String("u32"), text);
		// Any other text is taken as a constructor, and its leading name becomes the type.
		StringStack<64> name;
		Parser::readName(s, name);
		return add_constant(String(name), text);
	}

	// Caches by text before parsing. add_constant(Constant) also deduplicates by value, so "1.0"
	// and "1" can share an id.
	StringStack<64> key(type);
	key += "_const_";
	key += text;
	auto it = registry.find(key);
	if(it) return it->value;

	Flags flags = get_target_flags(add_type(type));
	Constant value;
	const char *s = text.get();
	// a 64-bit literal narrows to a smaller integer only through a constructor
	if((flags & (FlagSigned | FlagUnsigned)) && !(flags & Flag64) && Parser::isLong(s)) {
		Parser::error("can't convert %s to %s\n", Parser::isUnsigned(s + (*s == '-')) ? "u64" : "i64", type.get());
	}
	// a bool vector's constructor text is read as any other
	bool constructor = is_name_start(*s) && text != "true" && text != "false";
	if((flags & FlagBool) && !constructor) {
		if(text != "true" && text != "false") Parser::error("invalid value \"%s\" for %s\n", text.get(), type.get());
		value.size = 1;
		value.values[0] = (text == "true") ? 1 : 0;
	}
	else if(Parser::isNumber(s)) {
		value.size = 1;
		value.values[0] = read_component(flags, s);
		s += Parser::skipNumber(s);
		s += Parser::skipSpaces(s);
		if(*s) Parser::error("unexpected \"%s\"\n", s);
	}
	else if((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z')) {
		StringStack<64> name;
		s += Parser::readName(s, name);
		// The constructor's name must match the type exactly.
		if(name != type) Parser::error("invalid value \"%s\" for %s\n", text.get(), type.get());
		StringStack<256> region;
		s += Parser::readRegion(s, region, '(', ')');
		const char *r = region.get();
		while(*r) {
			StringStack<64> piece;
			// Each piece runs up to the next comma inside the parentheses.
			r += Parser::readRegion(r, piece, 0, ',');
			if(*r == ',') r++;
			// a bool component converts as a constructor converts it: true is 1, and a number other than 0 is true
			bool truth = (piece == "true" || piece == "false");
			if(!truth && !Parser::isNumber(piece.get())) Parser::error("invalid value \"%s\" for %s\n", text.get(), type.get());
			if(value.size == Constant::MaxSize) Parser::error("too many arguments for constant\n");
			// true and false are rewritten as "1" and "0" and read like any number.
			value.values[value.size++] = read_component(flags, truth ? ((piece == "true") ? "1" : "0") : piece.get());
		}
		// a matrix constructor of one scalar puts it on the diagonal, as it does when the shader runs
		if((flags & FlagColumnsMask) && value.size == 1) {
			// Column-major placement: a 2x2 of 3 becomes {3,0,0,3}.
			uint32_t rows = get_vector_size(flags), columns = get_columns(flags);
			Constant diagonal(rows * columns);
			for(uint32_t c = 0; c < columns; c++) {
				for(uint32_t r = 0; r < rows; r++) diagonal.values[c * rows + r] = (r == c) ? value.values[0] : 0;
			}
			value = diagonal;
		}
		s += Parser::skipSpaces(s);
		if(*s) Parser::error("unexpected \"%s\"\n", s);
	}
	else {
		Parser::error("invalid value \"%s\" for %s\n", text.get(), type.get());
	}
	// The text key is registered as well, pointing to the id that the value lookup returned.
	uint32_t id = add_constant(type, value);
	registry.append(key, id);
	return id;
}

// A single value splats across every component of a vector or matrix type.
uint32_t Compiler::add_constant(const String &type, uint64_t value) {
	Constant constant(1);
	constant.values[0] = value;
	return add_constant(type, constant);
}

uint32_t Compiler::add_constant(const char *type, uint64_t value) {
	return add_constant(String(type), value);
}

// A constant of a type code and array length from its constructor text, as the type id it must have: arrays and
// structures hold constants of their elements and members, nested to any depth. length 0 takes the text's count.
uint32_t Compiler::add_constant_value(const String &type, uint32_t &length, uint32_t type_id, const char *text, const Scope *scope) {
	NestingGuard guard(*this);
	const char *s = text + Parser::skipSpaces(text);
	const char *start = s;
	// A length of ~0u means the value is not an array; a type that is also not a structure is read
	// as an evaluated expression.
	uint32_t structure = (length == ~0u) ? get_structure(type, scope) : ~0u;
	if(length == ~0u && structure == ~0u) {
		// When type_id is given, the constant's type must match it.
		uint32_t id = add_constant(type, get_typed_value(type, evaluate_constant(text, scope)));
		if(type_id != 0 && get_target_type(id) != type_id) Parser::error("can't assign %s to %s\n", start, get_target_type_name(type_id).get());
		return id;
	}
	StringStack<64> name;
	s += Parser::readName(s, name);
	s += Parser::skipSpaces(s);
	// type_names maps an alias to its type. An unknown name is compared as written.
	auto type_name = type_names.find(String(name));
	String element = type_name ? String(type_name->value) : String(name);
	if(element != type) Parser::error("can't assign %s to %s\n", start, type.get());
	StringStack<64> size;
	// Arrays need [size] before the arguments, and structures have none.
	if(structure == ~0u) {
		if(*s != '[') Parser::error("can't assign %s to %s[]\n", start, type.get());
		s += Parser::readRegion(s, size, '[', ']');
	}
	StringStack<1024> arguments;
	s += Parser::readRegion(s, arguments, '(', ')');
	s += Parser::skipSpaces(s);
	if(*s != 0) Parser::error("unexpected \"%s\"\n", s);
	ArrayStack<uint32_t, 64> parts;
	const char *r = arguments.get();
	// Stops once only spaces remain.
	while(*(r + Parser::skipSpaces(r)) != 0) {
		StringStack<256> piece;
		r += Parser::readRegion(r, piece, 0, ',');
		if(*r == ',') r++;
		// Pieces fill the members in declaration order, each read with that member's type, length
		// and type id.
		if(structure != ~0u) {
			const Structure &record = structures[structure];
			if(parts.size() >= record.members.size()) Parser::error("too many arguments for %s\n", type.get());
			const Variable &member = variables[record.members[parts.size()]];
			uint32_t member_length = member.length;
			String member_type = member.type;
			uint32_t member_type_id = get_target_type(member.id);
			parts.append(add_constant_value(member_type, member_length, member_type_id, piece.get(), scope));
		} else {
			// Each element is read with length ~0u, using the array type's element type when one
			// is known.
			uint32_t element_length = ~0u;
			uint32_t element_type = (type_id != 0) ? get_target_type(type_id) : 0;
			parts.append(add_constant_value(type, element_length, element_type, piece.get(), scope));
		}
	}
	// Read after the recursive calls, which advance num_ids.
	uint32_t id = num_ids;
	if(structure != ~0u) {
		if(parts.size() < structures[structure].members.size()) Parser::error("not enough arguments for %s\n", type.get());
		if(type_id == 0) type_id = add_type(type, ~0u, scope);
		add_opcode(SpvOpConstantComposite, { type_id, id }, &parts);
		num_ids++;
		add_target(id, type_id, get_target_flags(type_id), ~0u);
		return id;
	}
	// With length 0, the array takes its argument count, so "f32[](1,2,3)" gives 3.
	if(length == 0) length = parts.size();
	// An explicit size must evaluate to the same length.
	if(!size.empty() && evaluate_constant(size.get(), scope).tou32(10) != length) Parser::error("can't assign %s to %s[%u]\n", start, type.get(), length);
	if(parts.size() < length || parts.empty()) Parser::error("not enough arguments for %s[%u]\n", type.get(), length);
	if(parts.size() > length) Parser::error("too many arguments for %s[%u]\n", type.get(), length);
	// An array type is made when none is given or when the given one is unsized.
	if(type_id == 0 || get_target_length(type_id) == 0) type_id = add_type(type, length, scope);
	id = num_ids++;
	add_opcode(SpvOpConstantComposite, { type_id, id }, &parts);
	add_target(id, type_id, get_target_flags(type_id), length);
	return id;
}

// A const array or structure from its constructor text: one constant composite, which becomes the variable's id.
uint32_t Compiler::add_constant_composite(const String &text, uint32_t index, const Scope *scope) {
	// The variable is fetched again after the call instead of holding a reference across it.
	uint32_t length = variables[index].length;
	String type = variables[index].type;
	uint32_t id = add_constant_value(type, length, 0, text.get(), scope);
	Variable &variable = variables[index];
	// The id-to-index map is rekeyed from the old id to the composite's id.
	indices.remove(variable.id);
	indices.append(id, index);
	variable.id = id;
	variable.length = length;
	// Storage is cleared and the Constant decoration removed, because the id now names a constant
	// composite.
	variable.specialization = true;
	variable.storage = ~0u;
	variable.decorations.remove(SpvDecorationConstant);
	return id;
}

}
