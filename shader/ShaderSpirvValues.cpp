// Printing the values and instructions of a SPIR-V module as expressions and statements.
#include <cstring>
#include <spirv/unified1/spirv.h>

#include "core/Half.h"
#include "core/Log.h"
#include "shader/ShaderSpirv.h"

namespace Velk {

namespace {

// GLSL.std.450 instruction number and the function that prints it, as X(number, name)
#define VELK_SPIRV_GLSL_STD_450_NAMES(X) \
	X(1, "round") X(2, "roundEven") X(3, "trunc") X(4, "abs") X(5, "abs") X(6, "sign") X(7, "sign") X(8, "floor") \
	X(9, "ceil") X(10, "fract") X(11, "radians") X(12, "degrees") X(13, "sin") X(14, "cos") X(15, "tan") X(16, "asin") \
	X(17, "acos") X(18, "atan") X(19, "sinh") X(20, "cosh") X(21, "tanh") X(22, "asinh") X(23, "acosh") X(24, "atanh") \
	X(25, "atan") X(26, "pow") X(27, "exp") X(28, "log") X(29, "exp2") X(30, "log2") X(31, "sqrt") X(32, "inversesqrt") \
	X(33, "determinant") X(34, "inverse") X(35, "modf") X(36, "modf") X(37, "min") X(38, "min") X(39, "min") X(40, "max") \
	X(41, "max") X(42, "max") X(43, "clamp") X(44, "clamp") X(45, "clamp") X(46, "mix") X(47, "mix") X(48, "step") \
	X(49, "smoothstep") X(50, "fma") X(51, "frexp") X(52, "frexp") X(53, "ldexp") X(54, "packSnorm4x8") \
	X(55, "packUnorm4x8") X(56, "packSnorm2x16") X(57, "packUnorm2x16") X(58, "packHalf2x16") X(59, "packDouble2x32") \
	X(60, "unpackSnorm2x16") X(61, "unpackUnorm2x16") X(62, "unpackHalf2x16") X(63, "unpackSnorm4x8") \
	X(64, "unpackUnorm4x8") X(65, "unpackDouble2x32") X(66, "length") X(67, "distance") X(68, "cross") \
	X(69, "normalize") X(70, "faceforward") X(71, "reflect") X(72, "refract") X(73, "findLSB") X(74, "findMSB") \
	X(75, "findMSB") X(76, "interpolateAtCentroid") X(77, "interpolateAtSample") X(78, "interpolateAtOffset") \
	X(79, "min") X(80, "max") X(81, "clamp")

// internal opcode and its function name, as X(opcode, name)
#define VELK_SPIRV_INTERNAL_NAMES(X) \
	X(84, "transpose") X(154, "any") X(155, "all") X(156, "isnan") X(157, "isinf") X(168, "not") \
	X(201, "bitfieldInsert") X(202, "bitfieldExtract") X(203, "bitfieldExtract") X(204, "bitfieldReverse") X(205, "bitCount") \
	X(207, "dFdx") X(208, "dFdy") X(209, "fwidth") X(210, "dFdxFine") X(211, "dFdyFine") X(212, "fwidthFine") \
	X(213, "dFdxCoarse") X(214, "dFdyCoarse") X(215, "fwidthCoarse") \
	X(218, "EmitVertex") X(219, "EndPrimitive") X(220, "EmitStreamVertex") X(221, "EndStreamPrimitive") \
	X(227, "atomicLoad") X(228, "atomicStore") X(229, "atomicExchange") X(230, "atomicCompSwap") \
	X(232, "atomicIncrement") X(233, "atomicDecrement") X(234, "atomicAdd") X(235, "atomicSub") \
	X(236, "atomicMin") X(237, "atomicMin") X(238, "atomicMax") X(239, "atomicMax") \
	X(240, "atomicAnd") X(241, "atomicOr") X(242, "atomicXor") X(316, "sparseTexelsResidentARB") \
	X(333, "subgroupElect") X(334, "subgroupAll") X(335, "subgroupAny") X(336, "subgroupAllEqual") \
	X(337, "subgroupBroadcast") X(338, "subgroupBroadcastFirst") X(339, "subgroupBallot") X(340, "subgroupInverseBallot") \
	X(341, "subgroupBallotBitExtract") X(342, "subgroupBallotBitCount") X(343, "subgroupBallotFindLSB") \
	X(344, "subgroupBallotFindMSB") X(345, "subgroupShuffle") X(346, "subgroupShuffleXor") X(347, "subgroupShuffleUp") \
	X(348, "subgroupShuffleDown") X(349, "subgroupAdd") X(350, "subgroupAdd") X(351, "subgroupMul") X(352, "subgroupMul") \
	X(353, "subgroupMin") X(354, "subgroupMin") X(355, "subgroupMin") X(356, "subgroupMax") X(357, "subgroupMax") \
	X(358, "subgroupMax") X(359, "subgroupAnd") X(360, "subgroupOr") X(361, "subgroupXor") X(362, "subgroupAnd") \
	X(363, "subgroupOr") X(364, "subgroupXor") X(365, "subgroupQuadBroadcast") X(366, "subgroupQuadSwap") \
	X(4421, "ballotARB") X(4422, "readFirstInvocationARB") X(4428, "allInvocationsARB") X(4429, "anyInvocationARB") \
	X(4430, "allInvocationsEqualARB") X(4432, "readInvocationARB") X(5299, "writePackedPrimitiveIndices4x8NV") \
	X(5334, "reportIntersectionNV") X(5335, "ignoreIntersectionNV") X(5336, "terminateRayNV") X(5337, "traceNV") \
	X(5344, "executeCallableNV")

// Every lookup first checks that the index is below 4; an undefined shuffle index is mapped to 3
// before use.
const char *const component_names[4] = { "x", "y", "z", "w" };

// the first id is repeated by every constituent of a composite
bool is_splat(ShaderSpirv::ConstIterator it) {
	// Constituents start at word 3; fewer than 4 words means no constituent and no splat, while a
	// single constituent counts as a splat.
	uint32_t wc = ShaderSpirv::get_size(it);
	if(wc < 4) return false;
	for(uint32_t k = 4; k < wc; k++) {
		if(it[k] != it[3]) return false;
	}
	return true;
}

} // namespace

// the text of a scalar constant in the GLSL form of its type and width
StringStack<64> ShaderSpirv::get_constant_value(ConstIterator it) const {
	// Takes width and signedness from the format instruction's words 2 and 3 and the value from
	// word 3, plus word 4 for 64-bit values. Half and double values are wrapped in a constructor
	// of their type so the literal keeps its width.
	StringStack<64> ret;
	uint32_t wc = get_size(it);
		ConstIterator format = get_target_format(get_word(it, 1));
		uint32_t format_op = get_opcode(format);
		uint32_t width = get_word(format, 2);
		bool is_float = (format_op == SpvOpTypeFloat);
		bool is_int = (format_op == SpvOpTypeInt);
		bool is_signed = is_int && get_word(format, 3) == 1;
		uint32_t low = get_word(it, 3);
		if(wc >= 4 && width == 16 && is_float) {
			ret = get_type(get_word(it, 1), nullptr);
			ret += "(";
			// The low 16 bits of word 3 are reinterpreted as a half float and printed with up to 6
			// digits.
			String::fromf32(ret, float16_t((uint16_t)low).get(), 6, true, true);
			ret += ")";
		} else if(wc >= 4 && width == 16 && is_int) {
			if(is_signed) String::fromu32(ret, low & 0xffffu);
			else ret += String::format("~%uu", ~(low & 0xffffu));
		} else if(wc >= 4 && width == 32 && is_float) {
			float f;
			// memcpy reinterprets the 32 raw bits as a float without aliasing problems.
			memcpy(&f, &low, sizeof(f));
			String::fromf64(ret, (double)f, 12, true, true);
		} else if(wc >= 4 && width == 32 && is_int) {
			// Signed values print in decimal. Unsigned values from 0xfffffc00 up print as a
			// complement, so 0xffffffff gives ~0u. Values up to 0x10000 print in decimal with u,
			// so 7 gives 7u, and others in hexadecimal, so 0x12345 gives 0x12345u.
			if(is_signed) String::fromi32(ret, (int32_t)low);
			else if(low >= 0xfffffc00u) ret += String::format("~%uu", ~low);
			else if(low <= 0x10000u) ret += String::format("%uu", low);
			else ret += String::format("0x%xu", low);
		} else if(wc >= 5 && width == 64 && (is_float || is_int)) {
			// Word 4 holds the high half: low 1 and high 2 give 0x200000001. The 64-bit branches
			// below follow the 32-bit rules with l and ul suffixes.
			uint64_t value = (uint64_t)low | ((uint64_t)it[4] << 32);
			if(is_float) {
				double d;
				memcpy(&d, &value, sizeof(d));
				ret = get_type(get_word(it, 1), nullptr);
				ret += "(";
				String::fromf64(ret, d, 18, true, true);
				ret += ")";
			} else if(is_signed) {
				String::fromi64(ret, (int64_t)value);
				ret += "l";
			} else if(value >= 0xfffffffffffffc00ull) {
				ret += "~";
				String::fromu64(ret, ~value);
				ret += "ul";
			} else if(value <= 0x10000u) {
				String::fromu64(ret, value);
				ret += "ul";
			} else {
				ret += "0x";
				String::fromu64(ret, value, 16);
				ret += "ul";
			}
		} else {
			// Any other format, or a word count too short for the width, logs and yields an empty
			// string.
			Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown Constant format %u %u\n", format_op, width);
		}
		return ret;
}

// a constructor of the composite type; a splat of a vector names its one value once
// the type of a constructor: an array type is its element's type followed by the lengths, as declared
StringStack<64> ShaderSpirv::get_constructor_type(uint32_t type) const {
	// Non-array types go straight to get_type, and a runtime array gets empty brackets. Nested
	// arrays print innermost length first: an array of 2 of an array of 3 f32 gives "f32[3][2]".
	ConstIterator target = get_target_type(type);
	uint32_t op = get_opcode(target);
	if(!is_array_opcode(op)) return get_type(type, nullptr);
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	ret = get_constructor_type(get_word(target, 2));
	ret += "[";
	if(op == SpvOpTypeArray) ret += get_value(get_word(target, 3), false);
	ret += "]";
	return ret;
}

// Prints the constructor type, then constituents from word 3. A vector whose constituents all
// repeat one id stops after the first, so four copies of x give f32v4(x).
StringStack<64> ShaderSpirv::get_composite_value(ConstIterator it) const {
	StringStack<64> ret;
	uint32_t wc = get_size(it);
		ret = get_constructor_type(get_word(it, 1));
		ret += "(";
		// only a vector is made from one value repeated; a matrix, array or structure lists every constituent
		bool vector = (get_opcode(get_target_type(get_word(it, 1))) == SpvOpTypeVector);
		uint32_t end = (vector && is_splat(it)) ? 4 : wc;
		for(uint32_t k = 3; k < end; k++) {
			if(k > 3) ret += ", ";
			ret += get_value(it[k], false);
		}
		ret += ")";
		return ret;
}

// the base followed by its members, indexes and components
StringStack<64> ShaderSpirv::get_access_chain_value(ConstIterator it) const {
	// Walks the indexes from the base's type. Each index selects a member, element or component
	// and moves type to the selected type, so the next index is read against the type it indexes.
	StringStack<64> ret;
	uint32_t wc = get_size(it);
		ConstIterator type = get_target_type(get_word(it, 3));
		ret = get_value(get_word(it, 3), false);
		for(uint32_t k = 4; k < wc; k++) {
			uint32_t index = it[k];
			uint32_t type_op = get_opcode(type);
			if(type_op == SpvOpTypeStruct) {
				uint32_t m = 0;
				// A struct index must be a constant below the member count, which is word count
				// minus 2. Any other index is logged and skipped with type unchanged.
				if(!get_constant(index, m) || m >= get_size(type) - 2) {
					Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown AccessChain structure index\n");
					continue;
				}
				char last = ret.back();
				// No dot is added after text that already ends in . or >.
				if(!ret.empty() && last != '.' && last != '>') ret += ".";
				ret += get_member(type[1], m)->name;
				// Member m's type id is word m + 2 of the struct instruction.
				type = find_target(type[m + 2]);
			} else if(type_op == SpvOpTypeMatrix || is_array_opcode(type_op)) {
				ret += "[";
				ret += get_value(index, false);
				ret += "]";
				// Matrices and arrays keep their element type in word 2; the index may be any
				// value and prints inside brackets.
				type = find_target(type[2]);
			} else if(type_op == SpvOpTypeVector) {
				uint32_t c = 0;
				// A non-constant vector index prints as [i]; a constant one prints as a component
				// name, so 2 gives .z.
				if(!get_constant(index, c)) {
					ret += "[";
					ret += get_value(index, false);
					ret += "]";
				} else if(c < 4) {
					ret += ".";
					ret += component_names[c];
				} else {
					Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown AccessChain component %u\n", c);
				}
				type = find_target(type[2]);
			} else {
				// An unknown type leaves type unchanged, so every later index in the chain lands
				// here too.
				Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown AccessChain type %u\n", type_op);
			}
		}
		return ret;
}

// a swizzle of a vector, or the base followed by its literal members and indexes
StringStack<64> ShaderSpirv::get_extract_value(ConstIterator it) const {
	// Unlike an access chain, these indexes are literal words rather than ids, so they are
	// compared and printed directly.
	StringStack<64> ret;
	uint32_t wc = get_size(it);
		uint32_t base = get_word(it, 3);
		ConstIterator type = get_target_type(base);
		// A single vector component goes through get_swizzle, which may return a constructor's
		// constituent instead of appending a component name.
		if(wc == 5 && get_opcode(type) == SpvOpTypeVector) {
			if(it[4] < 4) return get_swizzle(base, component_names[it[4]]);
			Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown CompositeExtract component %u\n", it[4]);
			return ret;
		}
		// The base is asked for with parentheses, so a following .member or [i] applies to the
		// whole expression.
		ret = get_value(base, true);
		for(uint32_t k = 4; k < wc; k++) {
			uint32_t index = it[k];
			uint32_t type_op = get_opcode(type);
			if(type_op == SpvOpTypeStruct && index < get_size(type) - 2) {
				ret += ".";
				ret += get_member(type[1], index)->name;
				type = find_target(type[index + 2]);
			} else if(type_op == SpvOpTypeMatrix) {
				ret += String::format("[%u]", index);
				type = find_target(type[2]);
			} else if(type_op == SpvOpTypeVector && index < 4) {
				ret += ".";
				ret += component_names[index];
				// After a vector component, type points past the words, leaving nothing further to
				// index.
				type = words.end();
			} else {
				Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown CompositeExtract type\n");
			}
		}
		return ret;
}

// runs of components of either vector; more than one run makes a constructor
StringStack<64> ShaderSpirv::get_shuffle_value(ConstIterator it) const {
	// Components start at word 5. Indexes below n, the first vector's component count, come from
	// word 3, and the rest from word 4. Consecutive components from one operand form a run. With n
	// = 4 and components 0 1 4 5, the runs are a.xy and b.xy, printed as f32v4(a.xy, b.xy) when
	// the result type is f32v4.
	StringStack<64> ret;
	uint32_t wc = get_size(it);
		uint32_t n = get_target_components(get_word(it, 3));
		StringStack<64> left;
		StringStack<64> right;
		bool has_left = false;
		bool has_right = false;
		uint32_t runs = 0;
		// the operands' texts are repeated once per run: the copies count against the text budget
		uint64_t repeated = 0;
		for(uint32_t k = 5; k < wc;) {
			bool second = (it[k] >= n);
			uint32_t end = k + 1;
			while(end < wc && (it[end] >= n) == second) end++;
			if(runs++ != 0) ret += ", ";
			if(second) {
				// Each operand is printed once and kept; a later run reuses the copy and adds its
				// size to repeated.
				if(!has_right) right = get_value(get_word(it, 4), true);
				else repeated += right.size();
				has_right = true;
				ret += right;
			} else {
				if(!has_left) left = get_value(get_word(it, 3), true);
				else repeated += left.size();
				has_left = true;
				ret += left;
			}
			// If the budget cannot cover the repeated bytes, the whole shuffle yields an empty
			// string.
			if(repeated != 0 && !spend_text(repeated)) return StringStack<64>();
			// counted here, so not again as this value's own bytes
			text_returned += repeated;
			repeated = 0;
			// Only a first-operand run covering all n components in order, such as 0 1 2 3 with n
			// = 4, prints without a swizzle.
			bool whole = !second && end - k == n;
			for(uint32_t i = 0; whole && i < n; i++) whole = (it[k + i] == i);
			if(!whole) {
				ret += ".";
				for(uint32_t i = k; i < end; i++) {
					// An all-ones index selects component 3, and second-operand indexes are
					// rebased by subtracting n.
					uint32_t c = (it[i] == 0xffffffffu) ? 3 : second ? it[i] - n : it[i];
					if(c < 4) ret += component_names[c];
					else Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown VectorShuffle component %u\n", it[i]);
				}
			}
			k = end;
		}
		// A single run is a swizzle of one operand and needs no constructor.
		if(runs < 2) return ret;
		StringStack<64> constructor = get_type(get_word(it, 1), nullptr);
		constructor += "(";
		constructor += ret;
		constructor += ")";
		return constructor;
}

// the condition and its two values as a ?: expression
StringStack<64> ShaderSpirv::get_select_value(ConstIterator it, bool paren) const {
	StringStack<64> ret;
		uint32_t condition = get_word(it, 3);
		ConstIterator source = find_target(condition);
		uint32_t source_op = get_opcode(source);
		// A condition built as a splat is replaced by its single scalar.
		if((source_op == SpvOpCompositeConstruct || source_op == SpvOpConstantComposite) && is_splat(source)) condition = source[3];
		if(paren) ret += "(";
		ret += get_value(condition, true);
		ret += " ? ";
		ret += get_value(get_word(it, 4), true);
		ret += " : ";
		ret += get_value(get_word(it, 5), true);
		if(paren) ret += ")";
		return ret;
}

// unary and binary operators through their name patterns; false when the operator has no GLSL form here
bool ShaderSpirv::get_operator_value(ConstIterator it, bool paren, StringStack<64> &ret) const {
	uint32_t op = get_opcode(it);
	// A vector logical not is kept out of the "!%v" form, since GLSL's ! applies only to a scalar
	// bool.
	if(is_unary_opcode(op) && !(op == SpvOpLogicalNot && get_opcode(get_target_type(get_word(it, 3))) == SpvOpTypeVector)) {
		StringStack<64> name = get_unary_name(it);
		// The operand replaces %v and is itself requested with parentheses, so negating a + b
		// gives -(a + b).
		ret = StringStack<64>(name.replace("%v", get_value(get_word(it, 3), true).get()));
		return true;
	}
	if(!is_binary_opcode(op)) return false;
	StringStack<64> name = get_binary_name(it);
	// An empty pattern still returns true with empty text, so the caller tries no other printer.
	if(name.empty()) return true;
	// A pattern holding ( is a call such as dot(%l, %r), whose operands need no parentheses and
	// which is never wrapped.
	bool call = (name.find('(') >= 0);
	StringStack<64> l = get_value(get_word(it, 3), !call);
	StringStack<64> r = get_value(get_word(it, 4), !call);
	// the operands are placed by position so that their own text is never searched again
	int32_t lp = name.find("%l");
	int32_t rp = name.find("%r");
	// A pattern without %l, or with %r before %l, returns true with empty text.
	if(lp < 0 || rp < lp) return true;
	bool wrap = paren && !call;
	if(wrap) ret += "(";
	// The literal text before %l, between the markers and after %r is copied around the operands.
	// With "%l + %r", a and b give "a + b", or "(a + b)" when paren is set.
	ret.append(name.get(), (uint32_t)lp);
	ret += l;
	ret.append(name.get() + lp + 2, (uint32_t)(rp - lp - 2));
	ret += r;
	ret += name.get() + rp + 2;
	if(wrap) ret += ")";
	return true;
}

// All value printing goes through get_kept_value, which adds caching and the text budget.
StringStack<64> ShaderSpirv::get_value(uint32_t id, bool paren) const {
	return get_kept_value(id, paren);
}

StringStack<64> ShaderSpirv::get_kept_value(uint32_t id, bool paren) const {
	// Texts are cached per id and per paren flag, so id 5 uses keys 10 and 11. An entry is reused
	// only if its generation matches the current one.
	uint32_t key = id * 2u + (paren ? 1u : 0u);
	auto kept = value_texts.find(key);
	if(kept && kept->value.generation == generation) {
		// a copy of a kept text is new text all the same
		StringStack<64> ret(kept->value.text);
		// A cached copy is charged to the budget again, and is cleared if the budget cannot pay.
		if(!spend_text(ret.size())) ret.clear();
		text_returned += ret.size();
		return ret;
	}
	// a value met again while it is being printed is its own operand: no valid module has that
	if(is_id(id) && printing[id] != 0) {
		give_up();
		return StringStack<64>();
	}
	// The mark is set before the operands are printed and cleared afterwards, so only ids on the
	// current recursion path are marked.
	if(is_id(id)) printing[id] = 1;
	// The count is zeroed so it gathers only the bytes that nested calls return, each already
	// charged; the outer count is restored afterwards.
	uint64_t outer = text_returned;
	text_returned = 0;
	StringStack<64> ret = get_value_text(id, paren);
	if(is_id(id)) printing[id] = 0;
	// a piece used more than once, or text grown in a loop, counts each time
	uint64_t own = (ret.size() > text_returned) ? ret.size() - text_returned : 0;
	text_returned = outer;
	if(!spend_text(own)) ret.clear();
	// The whole text is then added to the outer count so the caller does not charge it again.
	text_returned += ret.size();
	if(is_id(id)) {
		// the printing of the operands may have added entries: the earlier search may be stale
		auto found = value_texts.find(key);
		// Only real ids are cached; the entry is found or appended, then overwritten with the text
		// and current generation.
		ValueText &entry = found ? found->value : value_texts.append(key, ValueText())->value;
		entry.text = ret;
		entry.generation = generation;
	}
	return ret;
}

// Dispatches on the defining instruction. Named ids print their name and loads print what they
// load; the rest go to the specialised printers, with operators tried before the image and
// internal forms.
StringStack<64> ShaderSpirv::get_value_text(uint32_t id, bool paren) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	ConstIterator it = get_target(id);
	if(it.isEnd()) return ret;
	// A named id prints only its name, never the expression that computes it.
	if(is_named(id)) return StringStack<64>(get_attribute(id)->name);
	uint32_t op = get_opcode(it);
	uint32_t wc = get_size(it);
	switch(op) {
		case SpvOpFunctionParameter:
		case SpvOpVariable:
			return StringStack<64>(get_attribute(id)->name);
		case SpvOpLoad:
		case SpvOpImage:
			// A load, and an image taken from a sampled image, print as their word 3 operand, so a
			// loaded variable reads as the variable itself.
			return get_value(get_word(it, 3), false);
		case SpvOpFunctionCall:
			ret = get_name(get_word(it, 3));
			ret += "(";
			for(uint32_t k = 4; k < wc; k++) {
				if(k > 4) ret += ", ";
				ret += get_value(it[k], false);
			}
			ret += ")";
			return ret;
		case SpvOpConstantTrue: return StringStack<64>("true");
		case SpvOpConstantFalse: return StringStack<64>("false");
		case SpvOpConstant:
			return get_constant_value(it);
		case SpvOpConstantComposite:
		case SpvOpCompositeConstruct:
			return get_composite_value(it);
		case SpvOpAccessChain:
			return get_access_chain_value(it);
		case SpvOpCompositeExtract:
			return get_extract_value(it);
		case SpvOpVectorShuffle:
			return get_shuffle_value(it);
		case SpvOpSelect:
			return get_select_value(it, paren);
		case SpvOpExtInst:
			return get_external_value(it, paren);
		default:
			break;
	}
	if(is_unary_opcode(op) || is_binary_opcode(op)) {
		StringStack<64> text;
		// When get_operator_value declines, the opcode may still print as an image or internal
		// form.
		if(get_operator_value(it, paren, text)) return text;
	}
	if(is_image_opcode(op)) return get_image_value(it, paren);
	if(is_internal_opcode(op)) return get_internal_value(it, paren);
	Log::printf(Log::Error, "ShaderSpirv::get_value(): unknown opcode %u\n", op);
	return ret;
}

// For one to three components of a constructor, looks for a constituent covering exactly those
// components at the matching offset. In f32v4(a, b), where a and b have two components each, ".zw"
// returns b itself. Otherwise the value prints with a dot and the components.
StringStack<64> ShaderSpirv::get_swizzle(uint32_t id, const char *components) const {
	uint32_t length = (components != nullptr) ? (uint32_t)strlen(components) : 0;
	ConstIterator it = find_target(id);
	uint32_t op = get_opcode(it);
	if((op == SpvOpCompositeConstruct || op == SpvOpConstantComposite) && get_size(it) > 3 && length >= 1 && length <= 3) {
		uint32_t offset = 0;
		for(uint32_t k = 3; k < get_size(it); k++) {
			uint32_t count = get_target_components(it[k]);
			// The check offset + length <= 4 keeps the comparison inside "xyzw".
			if(offset + length <= 4 && strncmp(components, "xyzw" + offset, length) == 0 && count == length) return get_value(it[k], true);
			offset += count;
			if(offset >= 4) break;
		}
	}
	StringStack<64> ret = get_value(id, true);
	ret += ".";
	if(components != nullptr) ret += components;
	return ret;
}

// Unknown opcodes log and give an empty pattern, which get_operator_value turns into empty text.
StringStack<64> ShaderSpirv::get_unary_name(ConstIterator it) const {
	uint32_t op = get_opcode(it);
	switch(op) {
		case SpvOpSNegate: case SpvOpFNegate: return StringStack<64>("-%v");
		case SpvOpLogicalNot: return StringStack<64>("!%v");
		case SpvOpNot: return StringStack<64>("~%v");
		default: break;
	}
	Log::printf(Log::Error, "ShaderSpirv::get_unary_name(): unknown opcode %u\n", op);
	return StringStack<64>();
}

// Maps opcode numbers to patterns, with %l and %r marking the left and right operands; several
// numbers share one pattern.
StringStack<64> ShaderSpirv::get_binary_name(ConstIterator it) const {
	uint32_t op = get_opcode(it);
	const char *name = nullptr;
	switch(op) {
		case 128: case 129: name = "%l + %r"; break;
		case 130: case 131: name = "%l - %r"; break;
		case 132: case 133: name = "%l * %r"; break;
		case 134: case 135: case 136: name = "%l / %r"; break;
		case 137: case 139: name = "%l % %r"; break;
		case 141: name = "mod(%l, %r)"; break;
		case 142: case 143: case 144: case 145: case 146: name = "%l * %r"; break;
		case 148: name = "dot(%l, %r)"; break;
		case 164: case 170: case 180: case 181: name = "%l == %r"; break;
		case 165: case 171: case 182: case 183: name = "%l != %r"; break;
		case 166: name = "%l || %r"; break;
		case 167: name = "%l && %r"; break;
		case 172: case 173: case 186: case 187: name = "%l > %r"; break;
		case 174: case 175: case 190: case 191: name = "%l >= %r"; break;
		case 176: case 177: case 184: case 185: name = "%l < %r"; break;
		case 178: case 179: case 188: case 189: name = "%l <= %r"; break;
		case 194: case 195: name = "%l >> %r"; break;
		case 196: name = "%l << %r"; break;
		case 197: name = "%l | %r"; break;
		case 198: name = "%l ^ %r"; break;
		case 199: name = "%l & %r"; break;
		default: break;
	}
	if(name != nullptr) return StringStack<64>(name);
	Log::printf(Log::Error, "ShaderSpirv::get_binary_name(): unknown opcode %u\n", op);
	return StringStack<64>();
}

// Picks a base name by opcode range. Sampling and gather opcodes then get Lod, Grad and Offset as
// the image-operand mask requests, so texture with Lod and Offset set becomes textureLodOffset.
StringStack<64> ShaderSpirv::get_image_name(ConstIterator it) const {
	uint32_t op = get_opcode(it);
	StringStack<64> ret;
	if(op >= 87 && op <= 90) ret = "texture";
	else if(op >= 91 && op <= 94) ret = "textureProj";
	else if(op == 95) ret = "texelFetch";
	else if(op == 96 || op == 97) ret = "textureGather";
	else if(op == 98) ret = "imageLoad";
	else if(op == 99) ret = "imageStore";
	else if(op == 103 || op == 104) {
		// Size queries look through a sampled image to its image type; word 7 of 1 gives
		// textureSize, and 0 or 2 give imageSize.
		ConstIterator type = get_target_type(get_word(it, 3));
		if(get_opcode(type) == SpvOpTypeSampledImage) type = find_target(get_word(type, 2));
		uint32_t sampled = get_word(type, 7);
		if(get_opcode(type) == SpvOpTypeImage && sampled == 1) ret = "textureSize";
		else if(get_opcode(type) == SpvOpTypeImage && (sampled == 0 || sampled == 2)) ret = "imageSize";
	}
	else if(op == 105) ret = "textureQueryLod";
	else if(op == 106) ret = "textureQueryLevels";
	else if(op == 107) ret = "textureSamples";
	else if(op >= 305 && op <= 308) ret = "sparseTexture";
	else if(op >= 309 && op <= 312) ret = "sparseTextureProj";
	else if(op == 313) ret = "sparseTexelFetch";
	else if(op == 314 || op == 315) ret = "sparseTextureGather";
	if(ret.empty()) {
		Log::printf(Log::Error, "ShaderSpirv::get_image_name(): unknown opcode %u\n", op);
		return ret;
	}
	// Fetch opcodes 95 and 313 take no suffixes.
	if(((op >= 87 && op <= 97) || (op >= 305 && op <= 315)) && op != 95 && op != 313) {
		uint32_t operands = get_operands_argument(op);
		// A missing operands word, or one past the instruction's end, counts as mask 0.
		uint32_t mask = (operands != ~0u && operands < get_size(it)) ? it[operands] : 0;
		if(mask & SpvImageOperandsLodMask) ret += "Lod";
		if(mask & SpvImageOperandsGradMask) ret += "Grad";
		if(mask & SpvImageOperandsOffsetMask) ret += "Offset";
	}
	return ret;
}

StringStack<64> ShaderSpirv::get_image_value(ConstIterator it, bool) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	uint32_t op = get_opcode(it);
	uint32_t wc = get_size(it);
	auto arguments = [&](uint32_t begin) {
		for(uint32_t k = begin; k < wc; k++) {
			ret += ", ";
			ret += get_value(it[k], false);
		}
	};
	if(op == SpvOpSampledImage) {
		ret = get_type(get_word(it, 1), nullptr).replace("texture", "sampler");
		ret += "(";
		ret += get_value(get_word(it, 3), false);
		ret += ", ";
		ret += get_value(get_word(it, 4), false);
		ret += ")";
		return ret;
	}
	bool sparse = (op >= 305 && op <= 315);
	// Sparse opcodes 305 to 315 shift onto 87 to 97, so 307 is laid out like 89 and gains an ARB
	// suffix.
	uint32_t base = sparse ? op - 305 + 87 : op;
	if(base >= 87 && base <= 97) {
		ret = get_image_name(it);
		ret += sparse ? "ARB(" : "(";
		// Words 3 and 4 are the sampled image and the coordinate.
		ret += get_value(get_word(it, 3), false);
		ret += ", ";
		ret += get_value(get_word(it, 4), false);
		bool dref = (base == 97);
		// For bases 89 and 90, dref is decided by looking through the sampled image's result type
		// to its image type; base 97 always passes word 5.
		if(base == 89 || base == 90) {
			// only a cube array takes the reference apart from its coordinate
			ConstIterator sampled = find_target(get_word(it, 3));
			if(get_opcode(sampled) == SpvOpSampledImage) {
				ConstIterator type = find_target(get_word(sampled, 1));
				ConstIterator image = find_target(get_word(type, 2));
				dref = (get_opcode(image) == SpvOpTypeImage && get_word(image, 3) == SpvDimCube && get_word(image, 5) != 0 && get_word(image, 5) != 0xffffffffu);
			}
		}
		if(dref) {
			ret += ", ";
			ret += get_value(get_word(it, 5), false);
		}
		uint32_t operands = get_operands_argument(op);
		// Every word after the mask is appended as a further argument.
		if(operands != ~0u) arguments(operands + 1);
		if(base == 96) {
			ret += ", ";
			ret += get_value(get_word(it, 5), false);
		}
		ret += ")";
		return ret;
	}
	ret = get_image_name(it);
	// A read prints image and coordinate. A write prints image, coordinate, word 5 when there are
	// at least 6 words, then the texel from word 3.
	if(op == SpvOpImageRead && wc >= 5) {
		ret += "(";
		ret += get_value(it[3], false);
		ret += ", ";
		ret += get_value(it[4], false);
		ret += ")";
	} else if(op == SpvOpImageWrite && wc >= 4) {
		ret += "(";
		ret += get_value(it[1], false);
		ret += ", ";
		ret += get_value(it[2], false);
		ret += ", ";
		if(wc >= 6) {
			ret += get_value(it[5], false);
			ret += ", ";
		}
		ret += get_value(it[3], false);
		ret += ")";
	} else {
		// Any other image opcode, or a read or write with too few words, prints every word from 3
		// as an argument.
		ret += "(";
		for(uint32_t k = 3; k < wc; k++) {
			if(k > 3) ret += ", ";
			ret += get_value(it[k], false);
		}
		ret += ")";
	}
	return ret;
}

StringStack<64> ShaderSpirv::get_internal_name(ConstIterator it) const {
	uint32_t op = get_opcode(it);
	// Opcodes 109 to 115 print as a constructor of the result type.
	if(op >= 109 && op <= 115) return get_type(get_word(it, 1), nullptr);
	if(op == SpvOpBitcast) {
		ConstIterator result = get_target_format(get_word(it, 1));
		ConstIterator operand = get_target_format(get_word(it, 3));
		uint32_t result_op = get_opcode(result);
		uint32_t operand_op = get_opcode(operand);
		// A signedness word of 0 selects the unsigned form, so a float-to-unsigned bitcast prints
		// floatBitsToUint. A bitcast between two float types matches none of these and logs.
		if(result_op == SpvOpTypeInt && operand_op == SpvOpTypeFloat) return StringStack<64>((get_word(result, 3) == 0) ? "floatBitsToUint" : "floatBitsToInt");
		if(result_op == SpvOpTypeFloat && operand_op == SpvOpTypeInt) return StringStack<64>((get_word(operand, 3) == 0) ? "uintBitsToFloat" : "intBitsToFloat");
		if(result_op == SpvOpTypeInt && operand_op == SpvOpTypeInt) return get_type(get_word(it, 1), nullptr);
	} else {
		switch(op) {
			#define VELK_SPIRV_INTERNAL_CASE(OP, NAME) case OP: return StringStack<64>(NAME);
			VELK_SPIRV_INTERNAL_NAMES(VELK_SPIRV_INTERNAL_CASE)
			#undef VELK_SPIRV_INTERNAL_CASE
			default: break;
		}
	}
	Log::printf(Log::Error, "ShaderSpirv::get_internal_name(): unknown opcode %u\n", op);
	return StringStack<64>();
}

StringStack<64> ShaderSpirv::get_internal_value(ConstIterator it, bool) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	uint32_t op = get_opcode(it);
	uint32_t wc = get_size(it);
	auto arguments = [&](uint32_t begin, uint32_t end) {
		ret += "(";
		for(uint32_t k = begin; k < end && k < wc; k++) {
			if(k > begin) ret += ", ";
			ret += get_value(it[k], false);
		}
		ret += ")";
	};
	if(op == SpvOpMemoryBarrier) {
		uint32_t scope = 0;
		uint32_t semantics = 0;
		// Scope and semantics must both be constants; otherwise the result is empty. The scope
		// picks a row of names, and the semantics bits, tested in order, pick one. Workgroup scope
		// fills only the first name, and an unknown scope or an unmatched bit pattern gives empty
		// text.
		if(!get_constant(get_word(it, 1), scope) || !get_constant(get_word(it, 2), semantics)) return ret;
		const char *names[4] = {};
		if(scope == SpvScopeSubgroup) {
			const char *subgroup[4] = { "subgroupMemoryBarrier()", "subgroupMemoryBarrierShared()", "subgroupMemoryBarrierBuffer()", "subgroupMemoryBarrierImage()" };
			memcpy(names, subgroup, sizeof(names));
		} else if(scope == SpvScopeDevice) {
			const char *device[4] = { "memoryBarrier()", "memoryBarrierShared()", "memoryBarrierBuffer()", "memoryBarrierImage()" };
			memcpy(names, device, sizeof(names));
		} else if(scope == SpvScopeWorkgroup) {
			names[0] = "groupMemoryBarrier()";
		}
		const char *name = nullptr;
		if((semantics & 0x940u) == 0x940u) name = names[0];
		else if(semantics & 0x100u) name = names[1];
		else if(semantics & 0x40u) name = names[2];
		else if(semantics & 0x800u) name = names[3];
		if(name != nullptr) ret = name;
		return ret;
	}
	if(op == SpvOpControlBarrier) {
		uint32_t scope = 0;
		// A constant scope other than subgroup or workgroup prints nothing. A non-constant scope
		// falls through to the generic internal form below.
		if(get_constant(get_word(it, 1), scope)) {
			if(scope == SpvScopeSubgroup) ret = "subgroupBarrier()";
			else if(scope == SpvScopeWorkgroup) ret = "barrier()";
			return ret;
		}
	}
	// Atomics of seven or more words print their pointer from word 3. A pointer to an image texel
	// turns atomicAdd into imageAtomicAdd by replacing the leading a. Image and coordinate are
	// then printed, plus the sample for a multisampled image.
	if(op >= 227 && op <= 242 && wc >= 7) {
		ret = get_internal_name(it);
		ConstIterator pointer = find_target(it[3]);
		if(get_opcode(pointer) == SpvOpImageTexelPointer && !ret.empty()) {
			StringStack<64> name = "imageA";
			name += ret.get() + 1;
			ret = name;
			ret += "(";
			ret += get_value(get_word(pointer, 3), false);
			ret += ", ";
			ret += get_value(get_word(pointer, 4), false);
			ConstIterator image = get_target_type(get_word(pointer, 3));
			if(get_opcode(image) == SpvOpTypeImage && get_word(image, 6) != 0 && get_word(image, 6) != 0xffffffffu) {
				ret += ", ";
				ret += get_value(get_word(pointer, 5), false);
			}
		} else {
			ret += "(";
			ret += get_value(it[3], false);
		}
		// Seven words carry one value in word 6; nine words carry two, printed as word 8 then word
		// 7.
		if(wc == 7) {
			ret += ", ";
			ret += get_value(it[6], false);
		} else if(wc == 9) {
			ret += ", ";
			ret += get_value(it[8], false);
			ret += ", ";
			ret += get_value(it[7], false);
		}
		ret += ")";
		return ret;
	}
	if(op >= 333 && op <= 366) {
		// Word 4 picks a word to splice into the name at a fixed byte position. subgroupAdd with
		// group 1 becomes subgroupInclusiveAdd at position 8, and groups 6 to 8 also append NV.
		ret = get_internal_name(it);
		uint32_t group = get_word(it, 4);
		const char *insert = nullptr;
		uint32_t position = 8;
		bool nv = false;
		if(op == 342) {
			// Position 14 falls right after subgroupBallot, so group 2 gives
			// subgroupBallotExclusiveBitCount.
			position = 14;
			insert = (group == 1) ? "Inclusive" : (group == 2) ? "Exclusive" : nullptr;
		} else if(op >= 349 && op <= 364) {
			switch(group) {
				case 1: insert = "Inclusive"; break;
				case 2: insert = "Exclusive"; break;
				case 3: insert = "Clustered"; break;
				case 6: insert = "Partitioned"; nv = true; break;
				case 7: insert = "PartitionedInclusive"; nv = true; break;
				case 8: insert = "PartitionedExclusive"; nv = true; break;
				default: break;
			}
		} else if(op == 366) {
			uint32_t direction = 0xffffffffu;
			// A non-constant direction stays all-ones and inserts nothing; position 16 is the end
			// of subgroupQuadSwap.
			get_constant(get_word(it, 5), direction);
			position = 16;
			insert = (direction == 0) ? "Horizonal" : (direction == 1) ? "Vertical" : (direction == 2) ? "Diagonal" : nullptr;
		}
		// The size check keeps the insert inside the name, so an empty name from an unknown opcode
		// gets none.
		if(insert != nullptr && ret.size() >= position) ret.insert(position, insert);
		if(nv) ret += "NV";
		// Opcodes carrying the group word start their arguments at word 5, the rest at 4. Opcode
		// 366 stops before word 5, so its direction is not printed as an argument.
		uint32_t begin = (op == 342 || (op >= 349 && op <= 364)) ? 5 : 4;
		arguments(begin, (op == 366) ? 5 : wc);
		return ret;
	}
	if(op == SpvOpKill) return StringStack<64>("discard");
	ret = get_internal_name(it);
	// Remaining opcodes print their name and arguments from get_first_argument to the end.
	arguments(get_first_argument(op), wc);
	return ret;
}

StringStack<64> ShaderSpirv::get_external_name(ConstIterator it) const {
	// Word 3 names the imported set, and only GLSL.std.450 is known. Word 4 is looked up in
	// VELK_SPIRV_GLSL_STD_450_NAMES, where several numbers share a name: 37, 38 and 39 all print
	// min.
	uint32_t set = get_word(it, 3);
	auto import = imports.find(set);
	if(!import) {
		Log::printf(Log::Error, "ShaderSpirv::get_external_name(): invalid index %u\n", set);
		return StringStack<64>();
	}
	if(import->value != "GLSL.std.450") {
		Log::printf(Log::Error, "ShaderSpirv::get_external_name(): unknown external %s\n", import->value.get());
		return StringStack<64>();
	}
	uint32_t number = get_word(it, 4);
	switch(number) {
		#define VELK_SPIRV_STD_450_CASE(NUMBER, NAME) case NUMBER: return StringStack<64>(NAME);
		VELK_SPIRV_GLSL_STD_450_NAMES(VELK_SPIRV_STD_450_CASE)
		#undef VELK_SPIRV_STD_450_CASE
		default: break;
	}
	Log::printf(Log::Error, "ShaderSpirv::get_external_name(): unknown instruction %u\n", number);
	return StringStack<64>();
}

StringStack<64> ShaderSpirv::get_external_value(ConstIterator it, bool) const {
	StringStack<64> ret;
	Guard guard(this);
	if(!guard.ok) return ret;
	// instructions of a non-semantic set (debug information, say) change nothing the module does: they print nothing
	auto set = imports.find(get_word(it, 3));
	if(set && set->value.begins("NonSemantic.")) return ret;
	ret = get_external_name(it);
	ret += "(";
	// Operands start at word 5, after result type, result id, set and instruction number.
	for(uint32_t k = 5; k < get_size(it); k++) {
		if(k > 5) ret += ", ";
		ret += get_value(it[k], false);
	}
	ret += ")";
	return ret;
}

// Prints a store as "l = r". When r's text begins with l's, it folds into a compound form: x with
// x + 1 gives x++, and x with x * y gives x *= y.
StringStack<64> ShaderSpirv::get_assignment(ConstIterator it) const {
	StringStack<64> ret;
	uint32_t op = get_opcode(it);
	if(op != SpvOpStore) {
		Log::printf(Log::Error, "ShaderSpirv::get_assignment(): unknown opcode %u\n", op);
		return ret;
	}
	StringStack<64> l = get_value(get_word(it, 1), false);
	StringStack<64> r = get_value(get_word(it, 2), false);
	ret = l;
	if(r.begins(l.get())) {
		const char *rest = r.get() + l.size();
		// Only a bare 1 or 1u becomes ++ or --; x + 2 reaches the table and gives x += 2.
		if(!strcmp(rest, " + 1") || !strcmp(rest, " + 1u")) {
			ret += "++";
			return ret;
		}
		if(!strcmp(rest, " - 1") || !strcmp(rest, " - 1u")) {
			ret += "--";
			return ret;
		}
		static const char *const operators[][2] = {
			{ " * ", " *= " }, { " / ", " /= " }, { " % ", " %= " }, { " + ", " += " }, { " - ", " -= " },
			{ " & ", " &= " }, { " ^ ", " ^= " }, { " | ", " |= " }, { " << ", " <<= " }, { " >> ", " >>= " },
		};
		for(const auto &pair : operators) {
			size_t length = strlen(pair[0]);
			if(strncmp(rest, pair[0], length) != 0) continue;
			ret += pair[1];
			ret += rest + length;
			return ret;
		}
	}
	ret += " = ";
	ret += r;
	return ret;
}

} // namespace Velk
