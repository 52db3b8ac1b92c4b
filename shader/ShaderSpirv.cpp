// Reading and indexing a SPIR-V module, the lookups over it and the registry of named printers.
#include "shader/ShaderSpirv.h"

#include <cstring>
#include <spirv/unified1/spirv.h>

#include "core/Log.h"
#include "core/Sort.h"

namespace Velk {

// Registry of named printers, filled by the naming constructor and emptied by the destructor;
// get() looks printers up here.
Map<String, ShaderSpirv*> ShaderSpirv::shader_names;
// Returned by lookups of ids or members out of range, so callers can read it without a check.
const ShaderSpirv::Attribute ShaderSpirv::empty_attribute;

namespace {

enum : uint32_t {
	// Marks an absent id, word or decoration value in every lookup below.
	None = 0xffffffffu,
	// chains of types and values are never deeper than this in a module worth printing
	MaxChain = 64,
	// Deepest nesting of Guard scopes before printing gives up.
	MaxDepth = 256,
	// Number of Guard scopes one print may open in all.
	MaxValues = 1u << 18,
	// value text of one module, counting repeated pieces each time: TextPerWord bytes for each word of the
	// module, but no less than MinText and no more than MaxText
	MaxText = 1u << 26,
	MinText = 1u << 20,
	TextPerWord = 4096,
	// room for ids beyond the words the module spends on them
	MaxBound = 0x3fffffu,
};

} // namespace

ShaderSpirv::ShaderSpirv() {
}

ShaderSpirv::ShaderSpirv(const char *name) {
	// Only named printers enter the registry; get(nullptr) builds an unnamed one instead.
	if(name != nullptr) shader_names.append(String(name), this);
}

ShaderSpirv::~ShaderSpirv() {
	// Unregisters by pointer rather than by name, stopping at the first match.
	for(auto it = shader_names.begin(); it; ++it) {
		if(it->value == this) {
			shader_names.remove(it);
			break;
		}
	}
}

ShaderSpirv *ShaderSpirv::instance() const {
	// The base makes no instance, so get() of a name whose printer does not override this returns
	// null.
	return nullptr;
}

bool ShaderSpirv::check(const char *name) {
	return name != nullptr && shader_names.find(String(name));
}

ShaderSpirv *ShaderSpirv::get(const char *name) {
	// A null name gives a fresh plain ShaderSpirv made with new.
	if(name == nullptr) return new ShaderSpirv();
	auto it = shader_names.find(String(name));
	if(!it) {
		Log::printf(Log::Error, "ShaderSpirv::get(): can't find \"%s\" shader format\n", name);
		return nullptr;
	}
	return it->value->instance();
}

ShaderSpirv::Guard::Guard(const ShaderSpirv *s) : spirv(s) {
	// A scope is refused when nesting reaches MaxDepth or either budget is spent. Depth rises even
	// then, so the destructor's decrement always balances it.
	ok = (spirv->depth < MaxDepth && spirv->budget != 0 && spirv->text_budget != 0);
	// Each scope costs one unit of budget whether or not it is allowed.
	if(spirv->budget != 0) spirv->budget--;
	// give_up() zeroes both budgets, so every later Guard fails too.
	if(!ok) spirv->give_up();
	spirv->depth++;
}

ShaderSpirv::Guard::~Guard() {
	spirv->depth--;
}

void ShaderSpirv::reset_budget() const {
	depth = 0;
	budget = MaxValues;
	// e.g. 1000 words give 4096000 bytes. 100 words give 409600, which is raised to MinText,
	// 1048576. 20000 words give 81920000, which is cut to MaxText, 67108864.
	text_budget = (uint64_t)words.size() * TextPerWord;
	if(text_budget < MinText) text_budget = MinText;
	if(text_budget > MaxText) text_budget = MaxText;
	text_returned = 0;
	exhausted = false;
	value_texts.clear();
	generation = 1;
	for(uint32_t i = 0; i < printing.size(); i++) printing[i] = 0;
}

void ShaderSpirv::give_up() const {
	budget = 0;
	text_budget = 0;
	// Only the first failure is logged; later calls just keep both budgets at zero.
	if(exhausted) return;
	exhausted = true;
	Log::printf(Log::Error, "ShaderSpirv::getSource(): can't print a module nested this deep or this large\n");
}

bool ShaderSpirv::spend_text(uint64_t bytes) const {
	// Strictly below, so a successful spend always leaves a nonzero budget. A zero budget
	// therefore always means printing has given up, which Guard relies on.
	if(bytes < text_budget) {
		text_budget -= bytes;
		return true;
	}
	give_up();
	return false;
}

uint32_t ShaderSpirv::get_opcode(ConstIterator it) {
	// An instruction's first word holds its opcode in the low 16 bits and its word count in the
	// high 16.
	if(it.isEnd()) return None;
	return *it & 0xffffu;
}

uint32_t ShaderSpirv::get_size(ConstIterator it) {
	if(it.isEnd()) return 0;
	return *it >> 16;
}

uint32_t ShaderSpirv::get_word(ConstIterator it, uint32_t k) {
	// Bounded by both the declared count and the words left, so a truncated instruction reads as
	// None instead of past the module's end.
	if(it.isEnd() || k >= get_size(it) || k >= it.getRemaining()) return None;
	return it[k];
}

String ShaderSpirv::get_string(ConstIterator it, uint32_t k) {
	uint32_t size = get_size(it);
	// A declared size past the module's end is clipped, so the string never runs beyond the words.
	if(size > it.getRemaining()) size = it.getRemaining();
	if(k >= size) return String();
	const char *str = reinterpret_cast<const char*>(it.get() + k);
	uint32_t length = 0;
	uint32_t limit = (size - k) * 4;
	while(length < limit && str[length] != 0) length++;
	return String(str, length);
}

bool ShaderSpirv::is_type_opcode(uint32_t op) {
	// Opcode sets are written as plain number comparisons, so changing a set means editing its
	// ranges here.
	return (op >= 19 && op <= 38) || op == 73;
}

bool ShaderSpirv::is_array_opcode(uint32_t op) {
	return op == 28 || op == 29;
}

bool ShaderSpirv::is_unary_opcode(uint32_t op) {
	return op == 126 || op == 127 || op == 168 || op == 200;
}

bool ShaderSpirv::is_binary_opcode(uint32_t op) {
	return (op >= 128 && op <= 152) || (op >= 164 && op <= 167) || (op >= 170 && op <= 191) || (op >= 194 && op <= 199);
}

bool ShaderSpirv::is_branch_opcode(uint32_t op) {
	return op >= 249 && op <= 255;
}

bool ShaderSpirv::is_image_opcode(uint32_t op) {
	return (op >= 86 && op <= 99) || (op >= 101 && op <= 107) || (op >= 305 && op <= 315) || op == 320;
}

bool ShaderSpirv::is_internal_opcode(uint32_t op) {
	if(op == 84 || (op >= 109 && op <= 124) || op == 154 || op == 155 || op == 168) return true;
	if((op >= 201 && op <= 205) || (op >= 207 && op <= 215) || (op >= 218 && op <= 221) || op == 224 || op == 225) return true;
	if((op >= 227 && op <= 242) || op == 252 || op == 316 || (op >= 333 && op <= 366)) return true;
	return op == 4421 || op == 4422 || (op >= 4428 && op <= 4430) || op == 4432;
}

bool ShaderSpirv::is_target_opcode(uint32_t op) {
	// Inclusive first and last pairs. For these opcodes, load() records word 2 as a defined id,
	// check_module() bounds words 1 and 2, and the chain walks below follow word 1.
	static const uint16_t ranges[][2] = {
		{ 1, 1 }, { 12, 12 }, { 41, 46 }, { 48, 52 }, { 54, 55 }, { 57, 57 }, { 59, 61 }, { 65, 70 }, { 77, 84 },
		{ 86, 98 }, { 100, 107 }, { 109, 124 }, { 126, 152 }, { 154, 191 }, { 194, 205 }, { 207, 215 }, { 227, 242 },
		{ 245, 245 }, { 259, 259 }, { 261, 271 }, { 274, 279 }, { 282, 286 }, { 291, 296 }, { 299, 300 }, { 303, 316 },
		{ 318, 318 }, { 320, 320 }, { 333, 366 }, { 4421, 4422 }, { 4428, 4430 }, { 4432, 4432 },
	};
	for(const auto &range : ranges) {
		if(op >= range[0] && op <= range[1]) return true;
	}
	return false;
}

uint32_t ShaderSpirv::get_first_argument(uint32_t op) {
	// Index of the first operand word count_uses() counts. Target opcodes start at 3, past word 1
	// and word 2; the rest start at 1, and two ranges start at 4 or 5.
	if(op == 342 || (op >= 349 && op <= 364)) return 5;
	if(op >= 333 && op <= 366) return 4;
	return is_target_opcode(op) ? 3 : 1;
}

uint32_t ShaderSpirv::get_operands_argument(uint32_t op) {
	// Word index where operands stop being counted; ~0u lets count_uses() run to the instruction's
	// end.
	switch(op) {
		case 87: case 88: case 91: case 92: case 95: case 98: return 5;
		case 89: case 90: case 93: case 94: case 96: case 97: return 6;
		case 99: return 4;
		case 305: case 306: case 309: case 310: case 313: case 320: return 5;
		case 307: case 308: case 311: case 312: case 314: case 315: return 6;
		default: return ~0u;
	}
}

const ShaderSpirv::Attribute *ShaderSpirv::get_member(uint32_t id, uint32_t member) const {
	// Out-of-range ids and members give the shared empty attribute instead of failing.
	if(!is_id(id) || member >= members[id].size()) return &empty_attribute;
	return &members[id][member];
}

uint32_t ShaderSpirv::get_decoration(uint32_t id, uint32_t decoration) const {
	auto it = get_attribute(id)->decorations.find(decoration);
	return it ? it->value : None;
}

ShaderSpirv::Block *ShaderSpirv::get_block_record(uint32_t label) const {
	auto it = blocks.find(label);
	// A miss returns a reset shared block, so writes through the pointer never reach the block
	// map, and the next miss resets it again.
	if(it) return &it->value;
	empty_block = Block();
	return &empty_block;
}

bool ShaderSpirv::get_constant(uint32_t id, uint32_t &value) const {
	// Only an OpConstant with a value word qualifies; anything else returns false and leaves value
	// unchanged.
	if(!is_id(id) || definitions[id] == None) return false;
	ConstIterator it = words.begin() + definitions[id];
	if(get_opcode(it) != SpvOpConstant || get_size(it) < 4) return false;
	value = it[3];
	return true;
}

ShaderSpirv::ConstIterator ShaderSpirv::get_target(uint32_t id) const {
	// get_target() logs a bad id, while find_target() below is the silent form for lookups that
	// may miss.
	if(!is_id(id) || definitions[id] == None) {
		Log::printf(Log::Error, "ShaderSpirv::get_target(): invalid index %u\n", id);
		return words.end();
	}
	return words.begin() + definitions[id];
}

ShaderSpirv::ConstIterator ShaderSpirv::find_target(uint32_t id) const {
	if(!is_id(id) || definitions[id] == None) return words.end();
	return words.begin() + definitions[id];
}

ShaderSpirv::ConstIterator ShaderSpirv::get_target_type(uint32_t id) const {
	// Follows pointers to their pointee and values to their word 1 until a type is reached.
	// MaxChain bounds a cyclic or very long chain.
	for(uint32_t step = 0; step < MaxChain; step++) {
		ConstIterator it = find_target(id);
		uint32_t op = get_opcode(it);
		if(op == SpvOpTypePointer) id = get_word(it, 3);
		else if(is_type_opcode(op)) return it;
		else if(is_target_opcode(op)) id = get_word(it, 1);
		else break;
	}
	return words.end();
}

// Returns the first BuiltIn decoration met on the walk through pointers, array elements and word 1
// links, so a variable whose type is an arrayed built-in still finds it.
uint32_t ShaderSpirv::get_target_builtin(uint32_t id) const {
	for(uint32_t step = 0; step < MaxChain; step++) {
		ConstIterator it = find_target(id);
		if(it.isEnd()) return None;
		uint32_t builtin = get_decoration(id, SpvDecorationBuiltIn);
		if(builtin != None) return builtin;
		uint32_t op = get_opcode(it);
		if(op == SpvOpTypePointer) id = get_word(it, 3);
		else if(is_array_opcode(op)) id = get_word(it, 2);
		else if(is_type_opcode(op)) return None;
		else if(is_target_opcode(op)) id = get_word(it, 1);
		else {
			Log::printf(Log::Error, "ShaderSpirv::get_target_builtin(): unknown opcode %u\n", op);
			return None;
		}
	}
	return None;
}

// Walks back from a loaded value or access chain to the variable it reads, e.g. an OpLoad of an
// OpAccessChain on a variable ends at that variable.
ShaderSpirv::ConstIterator ShaderSpirv::get_target_variable(uint32_t id) const {
	for(uint32_t step = 0; step < MaxChain; step++) {
		ConstIterator it = find_target(id);
		uint32_t op = get_opcode(it);
		if(op == SpvOpVariable) return it;
		if(op == SpvOpLoad || op == SpvOpAccessChain) id = get_word(it, 3);
		else if(op == SpvOpStore) id = get_word(it, 1);
		else break;
	}
	return words.end();
}

ShaderSpirv::ConstIterator ShaderSpirv::get_target_format(uint32_t id) const {
	for(uint32_t step = 0; step < MaxChain; step++) {
		ConstIterator it = find_target(id);
		uint32_t op = get_opcode(it);
		// Unlike get_target_type(), this passes through vectors, matrices and arrays to their
		// element, so a vector of floats yields the float type.
		if(op == SpvOpTypeVector || op == SpvOpTypeMatrix || is_array_opcode(op)) id = get_word(it, 2);
		else if(op == SpvOpTypePointer) id = get_word(it, 3);
		else if(is_type_opcode(op)) return it;
		else if(is_target_opcode(op)) id = get_word(it, 1);
		else break;
	}
	return words.end();
}

bool ShaderSpirv::is_target_float(uint32_t id) const {
	ConstIterator type = get_target_type(id);
	// A vector is judged by its component type, so scalars and vectors of float both count.
	if(get_opcode(type) == SpvOpTypeVector) type = find_target(get_word(type, 2));
	return get_opcode(type) == SpvOpTypeFloat;
}

bool ShaderSpirv::is_target_signed(uint32_t id) const {
	ConstIterator type = get_target_type(id);
	if(get_opcode(type) == SpvOpTypeVector) type = find_target(get_word(type, 2));
	// Word 3 of an integer type is its signedness: 1 means signed, 0 means unsigned.
	return get_opcode(type) == SpvOpTypeInt && get_word(type, 3) == 1;
}

bool ShaderSpirv::is_target_unsigned(uint32_t id) const {
	ConstIterator type = get_target_type(id);
	if(get_opcode(type) == SpvOpTypeVector) type = find_target(get_word(type, 2));
	return get_opcode(type) == SpvOpTypeInt && get_word(type, 3) == 0;
}

uint32_t ShaderSpirv::get_target_components(uint32_t id) const {
	// Matrices multiply out, e.g. 4 columns of a 3-component vector give 4 * 3 = 12. Arrays do not
	// multiply, so an array of 8 floats gives 1.
	uint32_t factor = 1;
	for(uint32_t step = 0; step < MaxChain; step++) {
		ConstIterator type = get_target_type(id);
		uint32_t op = get_opcode(type);
		switch(op) {
			case SpvOpTypeVoid: return 0;
			case SpvOpTypeBool: case SpvOpTypeInt: case SpvOpTypeFloat: return factor;
			case SpvOpTypeVector: return factor * get_word(type, 3);
			case SpvOpTypeMatrix:
				factor *= get_word(type, 3);
				id = get_word(type, 2);
				break;
			case SpvOpTypeArray: case SpvOpTypeRuntimeArray:
				id = get_word(type, 2);
				break;
			// None is what get_opcode() gives when the type walk finds nothing.
			case None: return 0;
			default:
				Log::printf(Log::Error, "ShaderSpirv::get_target_components(): unknown opcode %u\n", op);
				return 0;
		}
	}
	return 0;
}

// Resets every table and count that load() fills, so one object can load several modules in turn.
void ShaderSpirv::clear_module() {
	sampler_count = texture_count = surface_count = 0;
	uniform_count = storage_count = texel_count = 0;
	entry_name.clear();
	entry = source_language = source_version = execution_model = None;
	execution_modes.clear();
	// Each dimension defaults to 1 when the module gives no size.
	local_size[0] = local_size[1] = local_size[2] = 1;
	extensions.release();
	capabilities.release();
	imports.clear();
	words.release();
	types.release();
	definitions.release();
	uses.release();
	declarations.release();
	inputs.release();
	outputs.release();
	uniforms.release();
	builtins.release();
	shared.release();
	functions.release();
	used_builtins.clear();
	blocks.clear();
	attributes.release();
	members.release();
	depth_uses.clear();
	named.release();
	printing.release();
	value_texts.clear();
}

// Every instruction lies inside the module, has words, and names its result within the bound.
bool ShaderSpirv::check_module(const Array<uint32_t> &data) const {
	uint32_t n = data.size();
	uint32_t bound = data[3];
	// Word 3 is the id bound; e.g. a 100-word module allows a bound of up to 403.
	if(bound == 0 || bound > MaxBound || bound / 4 > n) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid bound %u\n", bound);
		return false;
	}
	// Walks from word 5, past the header, by each word count. A zero count would loop forever, and
	// a count past the end would read outside the data.
	for(uint32_t o = 5; o < n;) {
		uint32_t op = data[o] & 0xffffu;
		uint32_t wc = data[o] >> 16;
		if(wc == 0 || wc > n - o) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid word count %u at %u\n", wc, o);
			return false;
		}
		bool ok = true;
		// Type and label ids sit in word 1 and other results in word 2. Both must be below the
		// bound because the per-id tables are sized by it.
		if(is_type_opcode(op) || op == SpvOpLabel) ok = (wc >= 2 && data[o + 1] < bound);
		else if(is_target_opcode(op)) ok = (wc >= 3 && data[o + 1] < bound && data[o + 2] < bound);
		if(!ok) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid result of opcode %u at %u\n", op, o);
			return false;
		}
		o += wc;
	}
	return true;
}

void ShaderSpirv::add_use(uint32_t id) {
	// operands of other instruction sets may be literals, so ids past the bound are not counted
	if(is_id(id)) uses[id]++;
}

// Counts how often each id is read as an operand. Result type and result id words are skipped by
// starting each range after them.
void ShaderSpirv::count_uses(ConstIterator it) {
	uint32_t op = get_opcode(it);
	uint32_t wc = get_size(it);
	auto range = [&](uint32_t begin, uint32_t end) {
		// k < wc keeps a fixed range inside the instruction even when its end lies past it.
		for(uint32_t k = begin; k < end && k < wc; k++) add_use(it[k]);
	};
	switch(op) {
		case SpvOpExtInst: range(5, wc); return;
		case SpvOpFunctionCall: range(4, wc); return;
		// Counts the coordinate and sample words, not the image pointer.
		case SpvOpImageTexelPointer: range(4, 6); return;
		// For a store, only the stored value in word 2 counts, not the pointer.
		case SpvOpStore: range(2, 3); return;
		case SpvOpAccessChain: range(3, wc); return;
		case SpvOpVectorShuffle:
			range(3, 4);
			// When both shuffle operands are the same vector, it counts once.
			if(wc > 4 && it[4] != it[3]) add_use(it[4]);
			return;
		case SpvOpCompositeConstruct:
			range(3, 4);
			for(uint32_t k = 4; k < wc; k++) {
				// Repeats of the first operand count once, e.g. construct(a, a, b) counts a once
				// and b once.
				if(it[k] != it[3]) add_use(it[k]);
			}
			return;
		// Only the composite counts; the words after it are literal indexes.
		case SpvOpCompositeExtract: range(3, 4); return;
		case SpvOpSelect: range(3, 6); return;
		case SpvOpBranchConditional: case SpvOpReturnValue: range(1, 2); return;
		default: break;
	}
	if(is_unary_opcode(op)) range(3, 4);
	else if(is_binary_opcode(op)) range(3, 5);
	else if(is_image_opcode(op) || is_internal_opcode(op)) {
		// Image and internal instructions count from their first argument up to their operand
		// index, or to their end when none is listed.
		uint32_t end = get_operands_argument(op);
		range(get_first_argument(op), (end == ~0u) ? wc : end);
	}
}

void ShaderSpirv::add_variable(ConstIterator it) {
	// Word 2 is the variable's id and word 3 its storage class; the counts and lists below sort it
	// into a resource kind.
	uint32_t id = get_word(it, 2);
	uint32_t storage = get_word(it, 3);
	attributes[id].storage = storage;
	ConstIterator type = get_target_type(id);
	uint32_t type_op = get_opcode(type);
	switch(storage) {
		case SpvStorageClassUniformConstant:
			if(type_op == SpvOpTypeImage) {
				uint32_t sampled = get_word(type, 7);
				// Word 7 of an image type is its Sampled value: 1 counts a texture, 0 or 2 a
				// surface.
				if(sampled == 0 || sampled == 2) surface_count++;
				else if(sampled == 1) texture_count++;
			} else if(type_op == SpvOpTypeSampledImage) {
				ConstIterator image = find_target(get_word(type, 2));
				// Only sampled images of buffer dimension count, as texel buffers; other combined
				// samplers add to no count.
				if(get_opcode(image) == SpvOpTypeImage && get_word(image, 3) == SpvDimBuffer) texel_count++;
			} else if(type_op == SpvOpTypeSampler) {
				sampler_count++;
			}
			uniforms.append(id);
			break;
		case SpvStorageClassInput:
		case SpvStorageClassOutput:
			// Built-in variables go to builtins, so inputs and outputs hold only the module's own
			// interface variables.
			if(get_target_builtin(id) != None) builtins.append(id);
			else if(storage == SpvStorageClassInput) inputs.append(id);
			else outputs.append(id);
			break;
		case SpvStorageClassUniform: {
			// type is the pointee struct, whose word 1 is its own id. A Block decoration counts a
			// uniform buffer and BufferBlock a storage buffer.
			uint32_t struct_id = get_word(type, 1);
			if(has_decoration(struct_id, SpvDecorationBlock)) uniform_count++;
			else if(has_decoration(struct_id, SpvDecorationBufferBlock)) storage_count++;
			uniforms.append(id);
			break;
		}
		case SpvStorageClassWorkgroup:
		case SpvStorageClassCrossWorkgroup:
			shared.append(id);
			break;
		case SpvStorageClassPrivate:
			if(get_target_builtin(id) != None) builtins.append(id);
			else declarations.append(id);
			break;
		case SpvStorageClassPushConstant:
			uniforms.append(id);
			break;
		default:
			break;
	}
}

void ShaderSpirv::add_access_chain(ConstIterator it) {
	uint32_t wc = get_size(it);
	uint32_t base = get_word(it, 3);
	ConstIterator type = get_target_type(base);
	uint32_t type_op = get_opcode(type);
	uint32_t builtin = None;
	// the BuiltIn of member index of struct type, when index is a constant
	auto member_builtin = [&](ConstIterator type, uint32_t index) -> uint32_t {
		uint32_t m = 0;
		// A non-constant index, or one past the struct's members, yields no built-in.
		if(!get_constant(index, m) || m >= get_size(type) - 2) return None;
		auto found = get_member(get_word(type, 1), m)->decorations.find(SpvDecorationBuiltIn);
		return found ? found->value : None;
	};
	// An arrayed block takes the array index first, so its member index is word 5 rather than word
	// 4.
	if(is_array_opcode(type_op)) {
		ConstIterator element = find_target(get_word(type, 2));
		if(get_opcode(element) == SpvOpTypeStruct && wc >= 6) builtin = member_builtin(element, get_word(it, 5));
		else builtin = get_decoration(base, SpvDecorationBuiltIn);
	} else if(type_op == SpvOpTypeStruct) {
		if(wc >= 5) builtin = member_builtin(type, get_word(it, 4));
	} else {
		builtin = get_decoration(base, SpvDecorationBuiltIn);
	}
	// Appended on every access, so a built-in read twice appears twice.
	if(builtin != None) used_builtins.append(builtin);
}

// Records sampled images of depth type: the sampled image type maps to the image's type, and each
// variable behind operands 3 and 4 maps to the sampled image type.
void ShaderSpirv::add_sampled_image(ConstIterator it) {
	uint32_t type_id = get_word(it, 1);
	ConstIterator type = find_target(type_id);
	if(get_opcode(type) != SpvOpTypeSampledImage) return;
	ConstIterator image = find_target(get_word(type, 2));
	// Word 4 of an image type is its depth value; 0 means not a depth image.
	if(get_opcode(image) != SpvOpTypeImage || get_word(image, 4) == 0 || get_word(image, 4) == None) return;
	ConstIterator image_type = get_target_type(get_word(it, 3));
	if(!image_type.isEnd()) depth_uses.append(type_id, get_word(image_type, 1));
	for(uint32_t k = 3; k <= 4; k++) {
		ConstIterator variable = get_target_variable(get_word(it, k));
		if(!variable.isEnd()) depth_uses.append(get_word(variable, 2), type_id);
	}
}

// the header words: size, magic and a version above 0xffff
bool ShaderSpirv::check_header(const Array<uint32_t> &data) {
	uint32_t n = data.size();
	// The five header words and at least one instruction word are required.
	if(n <= 5) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid data size %u\n", n);
		return false;
	}
	if(data[0] != SpvMagicNumber) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid magic 0x%08x\n", data[0]);
		return false;
	}
	if(data[1] <= 0xffffu) {
		Log::printf(Log::Error, "ShaderSpirv::load(): invalid version 0x%08x\n", data[1]);
		return false;
	}
	return true;
}

// per-id tables sized by the bound, and member records for every structure
void ShaderSpirv::size_tables() {
	// Sized by the bound check_module() has checked, so every id below it indexes these arrays
	// directly.
	uint32_t bound = words[3];
	definitions.resize(bound, None);
	uses.resize(bound, (uint16_t)0);
	named.resize(bound, (uint8_t)0);
	printing.resize(bound, (uint8_t)0);
	attributes.resize(bound);
	members.resize(bound);
	for(ConstIterator it = words.begin() + 5; it; it += get_size(it)) {
		// A struct has one member per word after its id, so its word count minus 2 gives the
		// member count.
		if(get_opcode(it) == SpvOpTypeStruct) members[it[1]].resize(get_size(it) - 2);
	}
}

// the ids, member indexes and literals that the instruction's own work relies on
bool ShaderSpirv::check_operands(ConstIterator it) const {
	// Runs after size_tables(), so members[w1] already has the struct's member count. Opcodes not
	// listed need no check here.
	uint32_t op = get_opcode(it);
	uint32_t wc = get_size(it);
	uint32_t w1 = get_word(it, 1);
	uint32_t w2 = get_word(it, 2);
	switch(op) {
		case SpvOpSource: return (wc >= 3);
		case SpvOpName: case SpvOpExtInstImport: return is_id(w1) && wc >= 3;
		case SpvOpDecorate: return is_id(w1) && wc >= 3;
		// A member index past the struct's members would index outside members[w1].
		case SpvOpMemberName: return is_id(w1) && w2 < members[w1].size() && wc >= 4;
		case SpvOpMemberDecorate: return is_id(w1) && w2 < members[w1].size() && wc >= 4;
		case SpvOpEntryPoint: return (wc >= 4);
		case SpvOpExecutionMode: return (wc >= 3);
		case SpvOpCapability: case SpvOpSourceExtension: return (wc >= 2);
		case SpvOpVariable: return (wc >= 4);
		case SpvOpLoopMerge: return (wc >= 4);
		case SpvOpSelectionMerge: return (wc >= 3);
		case SpvOpBranch: return (wc >= 2);
		case SpvOpBranchConditional: return (wc >= 4);
		case SpvOpSwitch: return (wc >= 3);
		default: return true;
	}
}

// module-level records: source, names, imports, entry point, modes, capabilities and decorations
void ShaderSpirv::read_declaration(ConstIterator it) {
	uint32_t op = get_opcode(it);
	uint32_t wc = get_size(it);
	uint32_t w1 = get_word(it, 1);
	uint32_t w2 = get_word(it, 2);
	uint32_t w3 = get_word(it, 3);
	switch(op) {
		case SpvOpSource:
			source_language = w1;
			source_version = w2;
			break;
		case SpvOpSourceExtension:
			extensions.append(get_string(it, 1));
			break;
		case SpvOpName: {
			String name = get_string(it, 2);
			// A name is cut at its first parenthesis, e.g. "main(vf4;" becomes "main".
			int32_t paren = name.find('(');
			if(paren >= 0) name.resize((uint32_t)paren);
			attributes[w1].name = name;
			break;
		}
		case SpvOpMemberName:
			members[w1][w2].name = get_string(it, 3);
			break;
		case SpvOpExtInstImport:
			imports.append(w1, get_string(it, 2));
			break;
		case SpvOpEntryPoint:
			entry = w2;
			execution_model = w1;
			entry_name = get_string(it, 3);
			break;
		case SpvOpExecutionMode:
			if(wc == 3) {
				execution_modes.append(w2, 0);
			} else {
				// a module with several entry points gives each its own size: only the one read counts
				if(wc == 6 && w2 == SpvExecutionModeLocalSize && w1 == entry) {
					for(uint32_t i = 0; i < 3; i++) local_size[i] = it[3 + i];
				}
				execution_modes.append(w2, w3);
			}
			break;
		case SpvOpCapability:
			capabilities.append(w1);
			break;
		case SpvOpDecorate:
			attributes[w1].decorations.append(w2, (wc >= 4) ? w3 : None);
			// a built-in is never declared: without a name of its own in the module it prints as the built-in
			if(w2 == SpvDecorationBuiltIn && wc >= 4 && (attributes[w1].name.empty() || attributes[w1].name.begins("_"))) attributes[w1].name = get_builtin_name(w3);
			break;
		case SpvOpMemberDecorate: {
			uint32_t w4 = get_word(it, 4);
			Attribute &member = members[w1][w2];
			member.decorations.append(w3, (wc >= 5) ? w4 : None);
			if(w3 == SpvDecorationBuiltIn && wc >= 5) {
				// A struct with a built-in member is itself marked BuiltIn, so
				// get_target_builtin() stops at the block.
				attributes[w1].decorations.append(SpvDecorationBuiltIn, w4);
				if(member.name.empty() || member.name.begins("_")) member.name = get_builtin_name(w4);
			}
			break;
		}
		default:
			break;
	}
}

// types, functions, variables and the uses of built-ins, samplers and access chains
void ShaderSpirv::read_definition(ConstIterator it, LoadState &state) {
	uint32_t op = get_opcode(it);
	uint32_t w1 = get_word(it, 1);
	uint32_t w2 = get_word(it, 2);
	uint32_t w3 = get_word(it, 3);
	switch(op) {
		case SpvOpTypeStruct:
			// Only structs without Block or BufferBlock go into declarations. This relies on
			// decorations preceding types in the single pass.
			if(!has_decoration(w1, SpvDecorationBlock) && !has_decoration(w1, SpvDecorationBufferBlock)) declarations.append(w1);
			break;
		case SpvOpFunction:
			// The entry function is appended after the pass, so it always comes last in functions.
			if(w2 != entry) functions.append(w2);
			break;
		case SpvOpFunctionParameter:
			// Names seen in the current function, checked by locals below and cleared at
			// OpFunctionEnd.
			state.names.append(attributes[w2].name);
			named[w2] = 1;
			break;
		case SpvOpFunctionEnd:
			state.names.clear();
			break;
		case SpvOpVariable: {
			add_variable(it);
			String &name = attributes[w2].name;
			// a local that shadows a parameter or an earlier local gets its id
			if(w3 == SpvStorageClassFunction && !name.empty() && state.names.find(name)) name += String::format("_v%u", w2);
			state.names.append(name);
			break;
		}
		case SpvOpLoad:
		case SpvOpStore: {
			uint32_t pointer = (op == SpvOpLoad) ? w3 : w1;
			// Only direct loads and stores of a built-in variable count here; reads through access
			// chains go through add_access_chain().
			if(get_opcode(find_target(pointer)) == SpvOpVariable) {
				uint32_t builtin = get_decoration(pointer, SpvDecorationBuiltIn);
				if(builtin != None) used_builtins.append(builtin);
			}
			break;
		}
		case SpvOpAccessChain:
			add_access_chain(it);
			break;
		case SpvOpSampledImage:
			add_sampled_image(it);
			break;
		default:
			break;
	}
}

// labels, merges and branches: each label up to its branch becomes one block
bool ShaderSpirv::read_block(ConstIterator it, LoadState &state) {
	uint32_t o = it.getIndex();
	uint32_t op = get_opcode(it);
	uint32_t w1 = get_word(it, 1);
	uint32_t w2 = get_word(it, 2);
	uint32_t w3 = get_word(it, 3);
	// Merge instructions come before the branch that closes their block, so their labels wait in
	// state until close_block().
	if(op == SpvOpLoopMerge) {
		state.merge = w1;
		state.next = w2;
	} else if(op == SpvOpSelectionMerge) {
		state.merge = w1;
	} else if(op == SpvOpLabel) {
		// A label while a block is open means the previous block never branched.
		if(state.current) {
			Log::printf(Log::Error, "ShaderSpirv::load(): label without branch\n");
			return false;
		}
		state.current = true;
		state.label = w1;
		// Labels are neither type nor target opcodes, so their position is recorded here for
		// find_target().
		definitions[w1] = o;
	}
	return true;
}

bool ShaderSpirv::close_block(ConstIterator it, LoadState &state) {
	uint32_t op = get_opcode(it);
	if(!state.current) {
		Log::printf(Log::Error, "ShaderSpirv::load(): end of branch without label\n");
		return false;
	}
	Block block;
	block.index = it.getIndex();
	block.opcode = op;
	block.count = state.counter;
	// Merge and continue labels come from the block's own merge instruction, and are 0 when it has
	// none.
	block.merge = state.merge;
	block.continue_label = state.next;
	if(op == SpvOpBranch) {
		block.target = get_word(it, 1);
	} else if(op == SpvOpBranchConditional) {
		block.condition = get_word(it, 1);
		block.target = get_word(it, 2);
		block.other = get_word(it, 3);
	}
	// Keyed by the block's label so get_block_record() can look up branch targets.
	blocks.append(state.label, block);
	state.current = false;
	state.counter = 0;
	state.merge = 0;
	state.next = 0;
	return true;
}

// ids and members without a name get the stage prefix and their id; unnamed interface blocks stay nameless
void ShaderSpirv::name_unnamed() {
	// The prefix follows the stage, e.g. unnamed id 0x1a in a fragment shader becomes "_f1a" and
	// its member 2 becomes "_f1a_2".
	const char *prefix = "_";
	switch(execution_model) {
		case SpvExecutionModelVertex: prefix = "_v"; break;
		case SpvExecutionModelTessellationControl: prefix = "_tc"; break;
		case SpvExecutionModelTessellationEvaluation: prefix = "_te"; break;
		case SpvExecutionModelGeometry: prefix = "_g"; break;
		case SpvExecutionModelFragment: prefix = "_f"; break;
		case SpvExecutionModelGLCompute: prefix = "_c"; break;
		case 5267: prefix = "_t"; break;
		case 5268: prefix = "_m"; break;
		case 5313: prefix = "_rg"; break;
		case 5314: prefix = "_ri"; break;
		case 5315: prefix = "_rah"; break;
		case 5316: prefix = "_rch"; break;
		case 5317: prefix = "_rm"; break;
		case 5318: prefix = "_rc"; break;
		default: break;
	}
	uint32_t bound = attributes.size();
	for(uint32_t id = 0; id < bound; id++) {
		if(attributes[id].name.empty()) attributes[id].name = String::format("%s%x", prefix, id);
		Array<Attribute> &list = members[id];
		for(uint32_t m = 0; m < list.size(); m++) {
			if(list[m].name.empty()) list[m].name = String::format("%s%x_%x", prefix, id, m);
		}
	}
	for(uint32_t id = 0; id < bound; id++) {
		Attribute &attribute = attributes[id];
		uint32_t storage = attribute.storage;
		// Names beginning with "_" are cleared only for Input, Uniform and Output variables of
		// struct type.
		if(!attribute.name.begins("_")) continue;
		if(storage != SpvStorageClassInput && storage != SpvStorageClassUniform && storage != SpvStorageClassOutput) continue;
		if(get_opcode(get_target_type(id)) == SpvOpTypeStruct) attribute.name.clear();
	}
}

// variables in the order of their storage class and then their location or binding
void ShaderSpirv::sort_variables(Array<uint32_t> &list, uint32_t decoration) const {
	Array<uint32_t> keys(list.size());
	for(uint32_t i = 0; i < list.size(); i++) {
		uint32_t value = get_decoration(list[i], decoration);
		// Storage class fills the high part and location or binding the low. Storage class s with
		// location 3 keys as s * 65536 + 3, and an unset value of 65535 sorts last within its
		// class.
		keys[i] = get_attribute(list[i])->storage * 65536u + ((value == None) ? 65535u : value);
	}
	quickSort(keys.get(), list.get(), list.size());
}

// The size given by constant ids (newer modules) is known only once the constants are indexed; a
// specialization constant gives its default.
void ShaderSpirv::read_local_size_ids() {
	for(ConstIterator it = words.begin() + 5; it; it += get_size(it)) {
		uint32_t op = get_opcode(it);
		// Execution modes come before functions, so the scan stops at the first OpFunction.
		if(op == SpvOpFunction) break;
		if(op != SpvOpExecutionModeId || get_size(it) != 6 || it[1] != entry || it[2] != SpvExecutionModeLocalSizeId) continue;
		for(uint32_t i = 0; i < 3; i++) {
			uint32_t id = it[3 + i];
			if(!is_id(id) || definitions[id] == None) continue;
			ConstIterator c = words.begin() + definitions[id];
			uint32_t c_op = get_opcode(c);
			if((c_op == SpvOpConstant || c_op == SpvOpSpecConstant) && get_size(c) >= 4) local_size[i] = c[3];
		}
	}
}

bool ShaderSpirv::load(const Array<uint32_t> &data) {
	// The header is checked before clear_module(), so a bad header leaves the previous module
	// loaded.
	if(!check_header(data)) return false;
	// a second module starts from nothing
	clear_module();
	reset_budget();
	// Any failure from here leaves the object cleared of the previous module.
	if(!check_module(data)) return false;

	// Stored only after the structure check, so the steps below can rely on word counts and id
	// bounds.
	words = data;
	size_tables();
	LoadState state;
	// One pass indexes definitions and reads declarations, definitions, blocks and uses together.
	// The lookups inside it see only ids defined earlier in the module.
	for(ConstIterator it = words.begin() + 5; it; it += get_size(it)) {
		uint32_t op = get_opcode(it);
		if(is_type_opcode(op)) {
			definitions[it[1]] = it.getIndex();
			types.append(it[1]);
		}
		if(is_target_opcode(op)) definitions[it[2]] = it.getIndex();
		// Checked after the ids are indexed and before any reader indexes members or attributes by
		// word values.
		if(!check_operands(it)) {
			Log::printf(Log::Error, "ShaderSpirv::load(): invalid operand of opcode %u at %u\n", op, it.getIndex());
			return false;
		}
		read_declaration(it);
		read_definition(it, state);
		if(!read_block(it, state)) return false;
		count_uses(it);
		// A branch closes its block only after its own uses are counted.
		if(is_branch_opcode(op) && !close_block(it, state)) return false;
		state.counter++;
	}

	// A module needs an entry point that names a defined function.
	if(entry == None || get_opcode(find_target(entry)) != SpvOpFunction) {
		Log::printf(Log::Error, "ShaderSpirv::load(): entry target is not defined\n");
		return false;
	}
	functions.append(entry);
	read_local_size_ids();
	name_unnamed();
	// Inputs and outputs sort by location and uniforms by binding, each within storage class.
	sort_variables(inputs, SpvDecorationLocation);
	sort_variables(outputs, SpvDecorationLocation);
	sort_variables(uniforms, SpvDecorationBinding);
	return true;
}

} // namespace Velk
