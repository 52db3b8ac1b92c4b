// Declaration pass: qualifiers, layouts, structures and blocks with their member layout, globals and function prototypes.
#include "compiler/Compiler.h"

#include "compiler/Parser.h"

namespace Velk {

// Each bit marks a qualifier or an unfinished construct that a later declaration has to consume.
// check() reports the bits left over. PendingAll (0x1ff) covers bits 0 through 8, one for each of
// the nine messages in check().
enum : uint32_t {
	PendingInout = 0x1,
	PendingLayout = 0x2,
	PendingFormat = 0x4,
	PendingStorage = 0x8,
	PendingPrecision = 0x10,
	PendingDecoration = 0x20,
	PendingControl = 0x40,
	PendingStructure = 0x80,
	PendingFunction = 0x100,
	PendingAll = 0x1ff,
};

// Parse state that parse_global carries from word to word. Qualifiers add fields and bits, and the
// declaration that follows consumes them. The uniform and buffer defaults are never touched by
// reset(), so they last for the whole translation unit.
struct Compiler::Declaration {
	const char *source = nullptr;
	bool internal = false;
	// The Pending* bits. reset() leaves them alone, so each caller clears the bits it has
	// consumed.
	uint32_t bits = 0;
	// ~0u means no storage qualifier has been read yet. The block field works the same way for the
	// block decoration.
	uint32_t storage = ~0u;
	uint32_t block = ~0u;
	uint32_t format = ~0u;
	// Function control mask: inline sets it, and it is cleared once a function prototype begins.
	uint32_t control = 0;
	bool reference = false;
	bool output = false;
	// const on the parameter being read
	bool constant = false;
	// 0 means no packing was named; otherwise Std140 or Std430 from the layout list.
	uint32_t packing = 0;
	// Maps a decoration to its operand, with ~0u for a decoration that has no operand (flat, or
	// layout ids without '=').
	Map<uint32_t, uint32_t> decorations;
	// what the default layout statements (layout(std430) buffer;) set for the blocks that follow them
	uint32_t uniform_packing = 0;
	uint32_t buffer_packing = 0;
	bool uniform_row_major = false;
	bool buffer_row_major = false;

	// fails with the message of the lowest pending bit in mask
	void check(uint32_t mask) const {
		// Ordered by bit index, so messages[i] goes with bit 1 << i of the Pending enum.
		static const char *const messages[] = {
			"unused inout qualifier\n", "unused layout qualifier\n", "unused format qualifier\n", "unused storage qualifier\n",
			"unused precision qualifier\n", "unused decoration qualifier\n", "unused function control qualifier\n",
			"unfinished structure declaration\n", "unfinished function declaration\n",
		};
		uint32_t left = bits & mask;
		for(uint32_t i = 0; i < 9; i++) {
			if(left & (1u << i)) Parser::error("%s", messages[i]);
		}
	}
	// Clears only the per-declaration fields. bits, format, control, the parameter flags and the
	// block defaults stay, and callers reset them on their own.
	void reset() {
		decorations.clear();
		storage = ~0u;
		block = ~0u;
		packing = 0;
	}
};

// The text of an initializer: up to the next ',' or ';' outside brackets, which is not consumed.
uint32_t Compiler::read_initializer(const char *src, String &dest) {
	// Brackets are counted so that separators inside a constructor call do not end the text. For
	// "vec2(1, 2), b" the ',' inside the call is skipped, the scan stops at the second ',' and
	// returns 10.
	const char *s = src;
	uint32_t depth = 0;
	while(*s) {
		char c = *s;
		if(c == '(' || c == '[' || c == '{') depth++;
		else if((c == ')' || c == ']' || c == '}') && depth > 0) depth--;
		else if((c == ',' || c == ';') && depth == 0) break;
		s++;
	}
	// If no ',' or ';' is found at depth zero, the whole rest of the string is taken.
	dest.copy(src, (uint32_t)(s - src));
	return (uint32_t)(s - src);
}

// A second pair of brackets after a type's array size: the type model has one array length per variable.
void Compiler::refuse_nested_array(const char *text) {
	// Called after parse_array_length has read the first brackets. When no '[' follows it returns
	// quietly; otherwise it skips every further bracket group only to reach the declared name for
	// the message.
	const char *s = text + Parser::skipSpaces(text);
	if(*s != '[') return;
	while(*s == '[') {
		StringStack<64> size;
		s += Parser::readRegion(s, size, '[', ']');
		s += Parser::skipSpaces(s);
	}
	StringStack<64> name;
	if((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || *s == '_') Parser::readName(s, name);
	Parser::error("array of arrays %s is not supported\n", name.get());
}

// Matches by prefix, so sampler2D, isampler3D, utexture2D and the like all count.
// parse_declarators uses this to move module-level uniform opaque types to UniformConstant
// storage.
bool Compiler::is_opaque_type(const String &type) {
	static const char *const prefixes[] = { "image", "iimage", "uimage", "texture", "itexture", "utexture", "sampler", "isampler", "usampler", "acceleration" };
	for(const char *prefix : prefixes) {
		if(type.begins(prefix)) return true;
	}
	return false;
}

// The size of a per-vertex stage interface array declared with empty brackets, as the stage gives it.
uint32_t Compiler::get_interface_length(const Compiler &compiler, uint32_t storage, const String &name, bool per_primitive) {
	uint32_t model = compiler.execution_model;
	// Returns the operand of an execution mode, or ~0u when the mode is absent. The modes
	// therefore have to be recorded before the array is declared.
	auto mode = [&](uint32_t key) -> uint32_t {
		auto it = compiler.execution_modes.find(key);
		return it ? it->value : ~0u;
	};
	if(storage == SpvStorageClassInput && (model == SpvExecutionModelTessellationControl || model == SpvExecutionModelTessellationEvaluation)) {
		// gl_MaxPatchVertices
		return 32;
	}
	if(storage == SpvStorageClassOutput && model == SpvExecutionModelTessellationControl) {
		// Tessellation control outputs take the output vertex count. A missing count and a zero
		// count are both refused.
		uint32_t vertices = mode(SpvExecutionModeOutputVertices);
		if(vertices == ~0u || vertices == 0) Parser::error("can't size %s[] before the output vertex count\n", name.get());
		return vertices;
	}
	if(storage == SpvStorageClassInput && model == SpvExecutionModelGeometry) {
		// Maps each geometry input primitive mode to its vertices per primitive. The first mode
		// found in table order wins, so a shader with the triangles mode sizes inputs[] to 3.
		static const uint32_t inputs[][2] = {
			{ SpvExecutionModeInputPoints, 1 }, { SpvExecutionModeInputLines, 2 }, { SpvExecutionModeTriangles, 3 },
			{ SpvExecutionModeInputLinesAdjacency, 4 }, { SpvExecutionModeInputTrianglesAdjacency, 6 },
		};
		for(const auto &input : inputs) {
			// Triangles is the mode shared with tessellation, since no separate geometry triangles
			// mode is listed.
			if(compiler.execution_modes.find(input[0])) return input[1];
		}
		Parser::error("can't size %s[] before the input primitive\n", name.get());
	}
	if(storage == SpvStorageClassOutput && model == SpvExecutionModelMeshNV) {
		// one element per vertex, or per primitive
		uint32_t count = mode(per_primitive ? (uint32_t)SpvExecutionModeOutputPrimitivesNV : (uint32_t)SpvExecutionModeOutputVertices);
		if(count == ~0u || count == 0) Parser::error("can't size %s[] before the output %s count\n", name.get(), per_primitive ? "primitive" : "vertex");
		return count;
	}
	Parser::error("can't declare %s[] without a size in this stage\n", name.get());
	return 0;
}

// qualifier -> 'in' | 'out' | 'inout' | storage_qualifier | precision_qualifier | decoration | 'inline' | layout_qualifier
bool Compiler::parse_qualifier(const char *&s, const String &name, Declaration &state) {
	// in_function is true while a parameter list is open. There, in/out/inout and const are
	// parameter qualifiers, and storage, decoration and layout words are not taken, so they fall
	// through to false and the caller tries them as types.
	bool in_function = (state.bits & PendingFunction) != 0;
	if(in_function && (name == "in" || name == "out" || name == "inout")) {
		if(state.bits & PendingInout) Parser::error("too many inout qualifiers\n");
		// Both out and inout pass by reference, but only out marks the argument as output.
		state.reference = (name != "in");
		state.output = (name == "out");
		state.bits |= PendingInout;
		return true;
	}
	if(in_function && name == "const") {
		if(state.constant) Parser::error("too many constant qualifiers\n");
		state.constant = true;
		return true;
	}
	auto storage = storage_names.find(name);
	if(storage && !in_function) {
		if(state.bits & PendingStorage) Parser::error("too many storage qualifiers\n");
		// The storage is only set while none is known. In "layout(push_constant) uniform" the
		// layout has already set PushConstant, which stays, while the block decoration of the word
		// is still recorded.
		if(state.storage == ~0u) state.storage = storage->value;
		auto block = block_names.find(name);
		// The block decoration tells uniform blocks from buffer blocks later, since
		// parse_default_layout and parse_structure_begin compare it together with the storage
		// class.
		if(block) state.block = block->value;
		state.bits |= PendingStorage;
		return true;
	}
	if(name == "lowp" || name == "mediump" || name == "highp") {
		if(state.bits & PendingPrecision) Parser::error("too many precision qualifiers\n");
		// highp adds nothing but still sets the bit, so a second precision word is refused all the
		// same.
		if(name != "highp") state.decorations.append(SpvDecorationRelaxedPrecision, ~0u);
		state.bits |= PendingPrecision;
		return true;
	}
	auto decoration = decoration_names.find(name);
	if(decoration && !in_function) {
		// Duplicates are found through the decorations map, so "flat flat" fails here.
		if(state.decorations.find(decoration->value)) Parser::error("too many %s qualifiers\n", name.get());
		state.decorations.append(decoration->value, ~0u);
		if(decoration->value == SpvDecorationSample) capabilities.append(SpvCapabilitySampleRateShading);
		state.bits |= PendingDecoration;
		return true;
	}
	if(name == "inline") {
		if(state.bits & PendingControl) Parser::error("too many function control qualifiers\n");
		// Only one control value exists. It stays in state until the next prototype takes it.
		state.control = SpvFunctionControlInlineMask;
		state.bits |= PendingControl;
		return true;
	}
	if(name == "layout" && !in_function) {
		// Layout lists are read only outside parameter lists; parse_layout sets PendingLayout
		// itself.
		parse_layout(s, state);
		return true;
	}
	return false;
}

// translation_unit -> { declaration | function_definition | ';' }
void Compiler::parse_global(const char *source, uint32_t &error_offset, bool internal) {
	// Reads the source word by word. Qualifiers pile up in state, and punctuation closes
	// constructs: ';' ends a statement, '}' an open structure, ')' a parameter list, and ','
	// separates parameters.
	Declaration state;
	state.source = source;
	state.internal = internal;
	const char *s = source;
	StringStack<64> word;
	while(true) {
		error_offset = (uint32_t)(s - source);
		s += Parser::skipSpaces(s);
		error_offset = (uint32_t)(s - source);
		char c = *s;
		if(c == 0) break;
		bool in_function = (state.bits & PendingFunction) != 0;
		if(c == '#') {
			// Reads the name after '#', counting the '#' itself. Only #version and #extension are
			// accepted, and the rest of the line is skipped.
			s += Parser::readToken(s + 1, word) + 1;
			if(word != "version" && word != "extension") Parser::error("unknown preprocessor directive %s\n", word.get());
			s += Parser::skipLine(s);
			continue;
		}
		if(c == '/' && s[1] == '/') {
			s += Parser::skipLine(s, true);
			continue;
		}
		if(c == '/' && s[1] == '*') {
			const char *end = strstr(s + 2, "*/");
			// An unterminated block comment consumes the rest of the source.
			s = (end != nullptr) ? end + 2 : s + strlen(s);
			continue;
		}
		if(c == ';' && !in_function) {
			// Layout and storage with no open structure, as in "layout(std430) buffer;", form a
			// default-layout statement. After it, any qualifier still pending, such as a lone
			// "flat;", is an error, while a pending precision is dropped.
			if((state.bits & PendingLayout) && (state.bits & PendingStorage) && !(state.bits & PendingStructure)) parse_default_layout(state);
			state.check(PendingInout | PendingLayout | PendingFormat | PendingStorage | PendingDecoration | PendingControl);
			state.bits &= ~PendingPrecision;
			s++;
			continue;
		}
		// '}' only closes a structure while one is open. parse_structure_end reads the instance
		// name and the final ';'.
		if(c == '}' && (state.bits & PendingStructure)) {
			s++;
			parse_structure_end(s, state);
			continue;
		}
		if(c == ')' && in_function) {
			s++;
			parse_function_end(s, state);
			continue;
		}
		if(c == ',' && in_function) {
			// parse_declarators reads one declarator per parameter and leaves the ','. Anything
			// still pending here came after that declarator without a type, as in "in ,".
			if(state.constant) Parser::error("unused constant qualifier\n");
			state.check(PendingInout | PendingLayout | PendingFormat | PendingStorage | PendingPrecision | PendingDecoration);
			s++;
			continue;
		}
		s += Parser::readName(s, word);
		String name(word);
		if(name == "precision") {
			// Default precision statements are skipped up to the end of the line and add nothing
			// to the module.
			s += Parser::skipLine(s);
			continue;
		}
		if(parse_qualifier(s, name, state)) continue;

		// a type word: a GLSL type name (a type code in internal mode) or a known structure
		String type;
		// Outside internal mode GLSL names map to type codes. In internal mode the word has to be
		// one of those codes itself, found by a linear scan of the map's values.
		auto type_name = type_names.find(name);
		if(!internal && type_name) type = type_name->value;
		if(internal && type.empty()) {
			for(const auto &entry : type_names) {
				if(name == entry.value) {
					type = name;
					break;
				}
			}
		}
		// A structure name is looked up only when the word is no built-in type.
		uint32_t structure = type.empty() ? get_structure(name, &scope) : ~0u;
		if(structure != ~0u) {
			// A known structure name followed by '{' has its braced region read and dropped.
			// Pending layout, storage and decorations are discarded, and no new structure is made.
			if(Parser::getSymbol(s) == '{') {
				StringStack<256> region;
				s += Parser::readRegion(s, region, '{', '}');
				state.decorations.clear();
				state.bits &= ~(PendingLayout | PendingStorage | PendingDecoration);
				state.reset();
				continue;
			}
			type = name;
		}
		if(!type.empty()) {
			// "f(void)": the ')' must follow at once and no parameter may have been read before;
			// then the prototype ends.
			if(in_function && type == "void") {
				s += Parser::expectSymbol(s, ')');
				if(!functions.back().arguments.empty()) Parser::error("unexpected \"%s\"\n", name.get());
				parse_function_end(s, state);
				continue;
			}
			// Brackets right after the type ("float[4] a") give the size for every declarator. ~0u
			// means no brackets, and 0 means empty ones.
			uint32_t length = parse_array_length(s, &scope);
			refuse_nested_array(s);
			StringStack<64> declarator;
			const char *t = s;
			t += Parser::readName(t, declarator);
			// A name followed by '(' outside a structure or parameter list begins a function.
			// Every pending qualifier except precision and inline is refused on it.
			// PendingFunction then makes the same loop read the parameters.
			if(Parser::getSymbol(t) == '(' && !(state.bits & (PendingStructure | PendingFunction))) {
				if(length != ~0u) Parser::error("function %s can't return an array\n", declarator.get());
				s = t;
				s += Parser::expectSymbol(s, '(');
				add_function(String(declarator), type, state.control, &scope);
				state.check(PendingAll & ~(PendingPrecision | PendingControl));
				state.bits &= ~(PendingPrecision | PendingControl);
				state.bits |= PendingFunction;
				// The inline control was passed to add_function and must not carry over to the
				// next prototype.
				state.control = 0;
				continue;
			}
			parse_declarators(s, type, length, state);
			continue;
		}
		// "struct S {" starts a structure. An unknown word followed by '{' starts a block whose
		// type name is that word, as in "uniform Params {". "struct {" without a name is refused.
		if(name == "struct" || Parser::getSymbol(s) == '{') {
			if(name == "struct" && Parser::getSymbol(s) == '{') Parser::error("can't declare a structure without a name\n");
			if(name == "struct") s += Parser::readName(s, name);
			if(Parser::getSymbol(s) != '{') Parser::error("unexpected \"%s\"\n", name.get());
			s += Parser::expectSymbol(s, '{');
			parse_structure_begin(s, name, state);
			continue;
		}
		Parser::error("unexpected \"%s\"\n", name.get());
	}
	// At the end of the source anything still pending is an error, including a structure or
	// parameter list left open.
	state.check(PendingAll);
}

// layout_qualifier -> 'layout' '(' layout_id { ',' layout_id } ')' ;  layout_id -> name [ '=' constant_expression ]
void Compiler::parse_layout(const char *&text, Declaration &state) {
	// The parenthesised list is read in full first. When "in;" or "out;" follows, the whole
	// statement is skipped and no bit is set.
	const char *s = text;
	StringStack<256> region;
	s += Parser::readRegion(s, region, '(', ')');
	// layout(...) in; and layout(...) out; belong to the directive pre-scan
	const char *t = s;
	if(Parser::getSymbol(t) != 0 && Parser::getSymbol(t) != ';') {
		StringStack<64> word;
		t += Parser::readName(t, word);
		if((word == "in" || word == "out") && Parser::getSymbol(t) == ';') {
			text = t + Parser::expectSymbol(t, ';');
			return;
		}
	}
	const char *r = region.get();
	// blanks around the qualifiers are free, an empty list is not
	if(Parser::getSymbol(r) == 0) Parser::error("invalid layout qualifiers\n");
	// Each item is a name with an optional "= constant", whose value runs to the next ','.
	// "binding = 2, std140" adds the binding decoration with operand 2 and then sets Std140
	// packing.
	while(Parser::getSymbol(r) != 0) {
		StringStack<64> item;
		r += Parser::readName(r, item);
		uint32_t value = ~0u;
		if(Parser::getSymbol(r) == '=') {
			r += Parser::expectSymbol(r, '=');
			StringStack<64> expression;
			r += Parser::readRegion(r, expression, 0, ',');
			value = evaluate_constant(expression.get(), &scope).tou32(10);
		}
		if(Parser::getSymbol(r) == ',') {
			r += Parser::expectSymbol(r, ',');
			// A trailing comma, as in "layout(binding = 0,)", is refused.
			if(Parser::getSymbol(r) == 0) Parser::error("invalid layout qualifiers\n");
		} else if(Parser::getSymbol(r) != 0) {
			Parser::error("invalid layout qualifiers\n");
		}
		// Names are lowercased before lookup, so STD140 and std140 are the same item.
		String name = item.lower();
		auto mode = fragment_names.find(name);
		auto layout = layout_names.find(name);
		auto format = format_names.find(name);
		// Tables are tried in order: fragment execution modes, decorations, image formats, then
		// push_constant and the two packings.
		if(mode) {
			// Vulkan places pixel centres at halves from the upper left corner
			if(mode->value == SpvExecutionModeOriginLowerLeft || mode->value == SpvExecutionModePixelCenterInteger) Parser::error("layout qualifier \"%s\" is not valid for Vulkan\n", name.get());
			if(execution_model != SpvExecutionModelFragment) Parser::error("layout qualifier \"%s\" is only valid in a fragment shader\n", name.get());
			if(execution_modes.find(mode->value)) Parser::error("too many %s qualifiers\n", name.get());
			// Fragment modes go straight into the module's execution modes and do not stay in the
			// declaration state.
			execution_modes.append(mode->value, ~0u);
		} else if(layout) {
			if(state.decorations.find(layout->value)) Parser::error("too many %s qualifiers\n", name.get());
			// value stays ~0u for an item written without '='.
			state.decorations.append(layout->value, value);
		} else if(format) {
			if(state.bits & PendingFormat) Parser::error("too many format qualifiers\n");
			state.format = format->value;
			state.bits |= PendingFormat;
		} else if(name == "push_constant") {
			// Set before the storage word is read; parse_qualifier then keeps it because storage
			// is no longer ~0u.
			state.storage = SpvStorageClassPushConstant;
		} else if(name == "std140" || name == "std430") {
			if(state.packing != 0) Parser::error("too many packing qualifiers\n");
			state.packing = (name == "std140") ? Std140 : Std430;
		} else {
			Parser::error("unknown layout qualifier \"%s\"\n", name.get());
		}
	}
	// The bit makes a bare ';' after the list an error unless it forms a default layout.
	state.bits |= PendingLayout;
	text = s;
}

// default_layout -> layout_qualifier ( 'uniform' | 'buffer' ) ';'
void Compiler::parse_default_layout(Declaration &state) {
	// Only uniform and buffer blocks have defaults. For any other storage, such as "layout(std430)
	// shared;", it returns and the caller's check reports the unused qualifiers.
	bool uniform = (state.storage == SpvStorageClassUniform && state.block == SpvDecorationBlock);
	bool buffer = (state.storage == SpvStorageClassUniform && state.block == SpvDecorationBufferBlock);
	if(!uniform && !buffer) return;
	if(state.bits & PendingFormat) Parser::error("unused format qualifier\n");
	const char *kind = uniform ? "uniform" : "buffer";
	// Starts from the current default, so a statement that names no order keeps the earlier one.
	bool row_major = uniform ? state.uniform_row_major : state.buffer_row_major;
	for(const auto &decoration : state.decorations) {
		if(decoration.key == SpvDecorationRowMajor) {
			row_major = true;
		} else if(decoration.key == SpvDecorationColMajor) {
			row_major = false;
		} else {
			// Any other decoration, such as binding, is refused. Its name is found by reverse
			// lookup, where the last match in decoration_names and then layout_names wins.
			const char *name = "qualifier";
			for(const auto &entry : decoration_names) {
				if(entry.value == decoration.key) name = entry.key.get();
			}
			for(const auto &entry : layout_names) {
				if(entry.value == decoration.key) name = entry.key.get();
			}
			Parser::error("default layout of %s blocks can't hold %s\n", kind, name);
		}
	}
	if(uniform && state.packing == Std430) Parser::error("uniform blocks can't have the std430 layout\n");
	uint32_t &packing = uniform ? state.uniform_packing : state.buffer_packing;
	// Packing 0 leaves the earlier default as it is.
	if(state.packing != 0) packing = state.packing;
	(uniform ? state.uniform_row_major : state.buffer_row_major) = row_major;
	// Clears the consumed bits so that the caller's check on ';' passes.
	state.bits &= ~(PendingLayout | PendingStorage | PendingDecoration | PendingPrecision);
	state.reset();
}

// The bool member of a structure, nested structures included, or null: a bool has no layout in memory the host shares.
const Compiler::Variable *Compiler::find_bool(const Compiler &compiler, uint32_t index) {
	// Depth-first over the members, nested structures included. The first bool found is returned.
	for(uint32_t member : compiler.structures[index].members) {
		const Compiler::Variable &variable = compiler.variables[member];
		Compiler::Flags flags = compiler.get_target_flags(variable.id);
		// parse_structure_end records direct non-array bool members before calling this. So in a
		// block { bool a; bool b[2]; } a is skipped and b is reported.
		if((flags & Compiler::FlagBool) && compiler.bool_members.find(member)) continue;
		if(flags & Compiler::FlagBool) return &variable;
		if(!(flags & Compiler::FlagStructure)) continue;
		// inner structures were closed before this one, so the walk ends
		const Compiler::Variable *found = find_bool(compiler, get_member_structure(compiler, variable));
		if(found != nullptr) return found;
	}
	return nullptr;
}

// struct_specifier -> [ 'struct' ] name '{' { member_declaration }
void Compiler::parse_structure_begin(const char *&text, const String &name, Declaration &state) {
	// A per-primitive block needs the mesh shading capability as soon as it opens.
	if(state.decorations.find(SpvDecorationPerPrimitiveNV)) capabilities.append(SpvCapabilityMeshShadingNV);
	if(state.decorations.find(SpvDecorationSpecId)) Parser::error("can't specialize structure %s\n", name.get());
	uint32_t index = add_structure(name, state.storage, &scope);
	Structure &structure = structures[index];
	// The block kind is stored as a decoration, beside the qualifiers read before the name.
	if(state.block != ~0u) structure.decorations.append(state.block, ~0u);
	structure.decorations.append(state.decorations);
	structure.packing = state.packing;
	// the defaults of the block's kind, where the block names no packing or matrix order of its own
	bool uniform = (state.storage == SpvStorageClassUniform && state.block == SpvDecorationBlock);
	bool buffer = (state.storage == SpvStorageClassUniform && state.block == SpvDecorationBufferBlock);
	if(uniform || buffer) {
		// Packing falls back to the default of the block's kind only when the block named none.
		if(structure.packing == 0) structure.packing = uniform ? state.uniform_packing : state.buffer_packing;
		bool order = structure.decorations.find(SpvDecorationRowMajor) || structure.decorations.find(SpvDecorationColMajor);
		// RowMajor is added only when the block names no order and its kind defaults to row major.
		if(!order && (uniform ? state.uniform_row_major : state.buffer_row_major)) structure.decorations.append(SpvDecorationRowMajor, ~0u);
	}
	// An open structure or parameter list is refused, so no structure is declared inside another
	// or among parameters.
	state.check(PendingInout | PendingFormat | PendingControl | PendingStructure | PendingFunction);
	state.decorations.clear();
	state.bits &= ~(PendingLayout | PendingStorage | PendingDecoration);
	// Until the matching '}' the main loop adds declarators to this structure as members.
	state.bits |= PendingStructure;
	state.reset();
}

// struct_end -> '}' [ instance_name [ array_size ] ] ';'
void Compiler::parse_structure_end(const char *&text, Declaration &state) {
	const char *s = text;
	// Only one structure can be open, and it is always the last one added.
	uint32_t index = structures.size() - 1;
	StringStack<64> instance;
	if(Parser::getSymbol(s) != ';') s += Parser::readName(s, instance);

	// matrix order and member layout come first: an array laid out with another stride is another member type
	bool row_major = (bool)structures[index].decorations.find(SpvDecorationRowMajor);
	bool per_primitive = (bool)structures[index].decorations.find(SpvDecorationPerPrimitiveNV);
	bool per_task = (bool)structures[index].decorations.find(SpvDecorationPerTaskNV);
	bool per_view = (bool)structures[index].decorations.find(SpvDecorationPerViewNV);
	uint32_t kind = structures[index].decorations.find(SpvDecorationBufferBlock) ? (uint32_t)SpvDecorationBufferBlock : structures[index].decorations.find(SpvDecorationBlock) ? (uint32_t)SpvDecorationBlock : ~0u;
	uint32_t storage = structures[index].storage;
	// plain means a structure with neither storage class nor block kind. It gets no layout of its
	// own here.
	bool plain = (storage == ~0u && kind == ~0u);
	for(uint32_t i = 0; i < structures[index].members.size(); i++) {
		Variable &member = variables[structures[index].members[i]];
		if(plain) {
			// GLSL's layout qualifiers belong to blocks and their members; a plain structure takes its block's
			for(const auto &entry : layout_names) {
				if(member.decorations.find(entry.value)) Parser::error("member \"%s\" of structure \"%s\" can't have a layout qualifier\n", member.name.get(), structures[index].name.get());
			}
		}
		Flags flags = get_target_flags(member.id);
		// Every matrix member gets an explicit order: its own, else the block's. In a row_major
		// block a mat4 declared without order gets RowMajor and the FlagRowMajor target flag.
		if(flags & FlagColumnsMask) {
			if(!member.decorations.find(SpvDecorationRowMajor) && !member.decorations.find(SpvDecorationColMajor)) {
				member.decorations.append(row_major ? SpvDecorationRowMajor : SpvDecorationColMajor, ~0u);
			}
			if(member.decorations.find(SpvDecorationRowMajor) && !member.decorations.find(SpvDecorationColMajor)) add_target_flags(member.id, FlagRowMajor);
		}
		// The order of a nested structure member is passed into the inner structure's matrices
		// through set_matrix_order, because the decoration is taken off the member itself.
		uint32_t inner = (flags & FlagStructure) ? get_member_structure(*this, member) : ~0u;
		if(inner != ~0u && !plain) {
			// the member's own order, else the block's; the decoration itself belongs on matrices only
			bool row = member.decorations.find(SpvDecorationRowMajor) ? true : member.decorations.find(SpvDecorationColMajor) ? false : row_major;
			member.decorations.remove(SpvDecorationRowMajor);
			member.decorations.remove(SpvDecorationColMajor);
			set_matrix_order(inner, row, structures[index].name);
		}
	}
	// Storage classes whose memory the host reads.
	if(storage == SpvStorageClassUniform || storage == SpvStorageClassStorageBuffer || storage == SpvStorageClassPushConstant || storage == SpvStorageClassShaderRecordBufferKHR) {
		// a bool or bvec member of the block itself is held as a uint of its shape, as GLSL lays it out
		for(uint32_t member : structures[index].members) {
			Flags flags = get_target_flags(variables[member].id);
			// Direct non-array bool members are recorded so that their type becomes uint of the
			// same shape. find_bool then refuses any bool it still finds.
			if((flags & FlagBool) && !(flags & FlagArray)) bool_members.append(member);
		}
		const Variable *member = find_bool(*this, index);
		if(member != nullptr) Parser::error("bool member \"%s\" of \"%s\" has no memory layout\n", member->name.get(), structures[index].name.get());
	}
	// uniform blocks are std140 unless declared otherwise; buffer blocks, push constants and plain structures std430
	bool uniform_block = (storage == SpvStorageClassUniform && kind == SpvDecorationBlock);
	uint32_t packing = structures[index].packing;
	if(packing == Std430 && uniform_block) Parser::error("uniform block \"%s\" can't have the std430 layout\n", structures[index].name.get());
	// Example: a uniform block with no packing gets Std140; a buffer block or a push constant gets
	// Std430.
	if(packing == 0) packing = uniform_block ? Std140 : Std430;
	// an align of the block is the align of each member that names none
	auto block_align = structures[index].decorations.find(SpvDecorationAlignment);
	// A block-level align is copied to each member that has none of its own.
	if(block_align) {
		for(uint32_t member : structures[index].members) {
			if(!variables[member].decorations.find(SpvDecorationAlignment)) variables[member].decorations.append(SpvDecorationAlignment, block_align->value);
		}
	}
	// a plain structure is laid out by the first block that holds it, or at module assembly
	bool offsets = (storage != SpvStorageClassInput && storage != SpvStorageClassOutput);
	// Interface blocks get no offsets unless they are per-task or per-view.
	if(!plain && (offsets || per_task || per_view)) layout_structure(index, packing, true);
	// When no layout ran, as for a plain structure or an interface block, any align qualifier on a
	// member reaches this refusal.
	for(uint32_t member : structures[index].members) {
		if(variables[member].decorations.find(SpvDecorationAlignment)) Parser::error("align qualifier of %s has no layout to change\n", variables[member].name.get());
	}

	// the structure type; a runtime array has no size, so nothing may follow it
	ArrayStack<uint32_t, 64> members;
	for(uint32_t member : structures[index].members) {
		// members.size() is the index of the current member. With three members, indices 0 and 1
		// must have a size, and only index 2 may be a runtime array.
		if(members.size() + 1 < structures[index].members.size() && variables[member].length == 0) {
			Parser::error("runtime array \"%s\" is not the last member of \"%s\"\n", variables[member].name.get(), structures[index].name.get());
		}
		// only a buffer block's last member takes its size from the buffer
		bool buffer = (kind == SpvDecorationBufferBlock || storage == SpvStorageClassStorageBuffer || storage == SpvStorageClassShaderRecordBufferKHR);
		// A last member without a size is allowed only in buffer blocks and interface blocks.
		if(variables[member].length == 0 && !buffer && storage != SpvStorageClassInput && storage != SpvStorageClassOutput) {
			Parser::error("can't declare array %s without a size\n", variables[member].name.get());
		}
		uint32_t type = get_target_type(variables[member].id);
		// A recorded bool member takes the uint type of its shape.
		if(bool_members.find(member)) type = add_type(get_bool_memory_flags(get_target_flags(type)));
		members.append(type);
	}
	Structure *structure = &structures[index];
	// first_word and num_words bracket the words of the type and its variable in the module's word
	// list.
	structure->first_word = words.size();
	// registry maps the structure name to its type id.
	add_opcode(SpvOpTypeStruct, { structure->id }, &members);
	registry.append(structure->name, structure->id);
	add_target(structure->id, structure->id, FlagStructure | FlagComposite, ~0u);

	// its variable: an instance, or the members of an anonymous block
	if(structure->storage != ~0u || !instance.empty()) {
		uint32_t length = parse_array_length(s, &scope);
		if(Parser::getSymbol(s) == '[') Parser::error("array of arrays %s is not supported\n", instance.get());
		// A per-vertex interface block written with empty brackets is sized by the stage.
		if(length == 0 && (structure->storage == SpvStorageClassInput || structure->storage == SpvStorageClassOutput)) {
			length = get_interface_length(*this, structure->storage, String(instance), (bool)structure->decorations.find(SpvDecorationPerPrimitiveNV));
			// Re-taken after each call here, so no pointer into structures is held across one.
			structure = &structures[index];
		}
		// a module-level structure without storage class lives in Private storage
		uint32_t variable_storage = (structure->storage != ~0u) ? structure->storage : (uint32_t)SpvStorageClassPrivate;
		String name = structure->name;
		// Copied before add_variable, because the structure is re-fetched afterwards and its
		// decorations are cleared below.
		Map<uint32_t, uint32_t> decorations = structure->decorations;
		uint32_t v = add_variable(String(instance), name, length, variable_storage, &scope);
		structure = &structures[index];
		Variable &variable = variables[v];
		variable.decorations.append(decorations);
		// Uniform-class resources without a set get descriptor set 0.
		if((variable_storage == SpvStorageClassUniform || variable_storage == SpvStorageClassUniformConstant) && !variable.decorations.find(SpvDecorationDescriptorSet)) {
			variable.decorations.append(SpvDecorationDescriptorSet, 0);
		}
		// decorations of the type and its members do not belong on the variable
		static const uint32_t type_only[] = { SpvDecorationBlock, SpvDecorationBufferBlock, SpvDecorationRowMajor, SpvDecorationColMajor, SpvDecorationOffset, SpvDecorationMatrixStride, SpvDecorationAlignment };
		for(uint32_t decoration : type_only) variable.decorations.remove(decoration);
		uint32_t type = add_type(name, length, &scope);
		add_target(variable.id, type, get_target_flags(type), length);
		structure = &structures[index];
		structure->variable = v;
		// Interface blocks place a location on each member.
		if(variable_storage == SpvStorageClassInput || variable_storage == SpvStorageClassOutput) place_member_locations(index, v);
		structure = &structures[index];
	}
	structure->num_words = words.size() - structure->first_word;

	// the type keeps only its block kind
	structure->decorations.clear();
	if(kind != ~0u) structure->decorations.append(kind, ~0u);

	for(uint32_t i = 0; i < structures[index].members.size(); i++) {
		Variable &member = variables[structures[index].members[i]];
		// The per-primitive, per-task and per-view decorations move from the block onto each
		// member.
		if(per_primitive) member.decorations.append(SpvDecorationPerPrimitiveNV, ~0u);
		if(per_task) member.decorations.append(SpvDecorationPerTaskNV, ~0u);
		if(per_view) member.decorations.append(SpvDecorationPerViewNV, ~0u);
		// Members of an anonymous block are named in module scope, so "\"x\" name redefined" fires
		// when x already exists. Members of plain structures are never entered.
		if(instance.empty() && kind != ~0u) {
			if(scope.names.find(member.name)) Parser::error("\"%s\" name redefined\n", member.name.get());
			scope.names.append(member.name, member.index);
		}
	}

	// The ';' is required even after an instance name and array size.
	s += Parser::expectSymbol(s, ';');
	state.bits &= ~PendingStructure;
	text = s;
}

// init_declarator_list -> declarator { ',' declarator } ;  declarator -> name [ array_size ] [ '=' initializer ]
void Compiler::parse_declarators(const char *&text, const String &type, uint32_t length, Declaration &state) {
	// One loop serves three cases: parameters (one declarator, Function storage, the function's
	// scope), structure members (the structure's scope and storage) and module-level variables.
	const char *s = text;
	bool in_function = (state.bits & PendingFunction) != 0;
	bool in_structure = (state.bits & PendingStructure) != 0;
	uint32_t function_index = functions.size() - 1;
	uint32_t structure_index = structures.size() - 1;
	Scope *declaration_scope = &scope;
	uint32_t storage = state.storage;
	if(in_function) {
		declaration_scope = &functions[function_index].scope;
		storage = SpvStorageClassFunction;
	} else if(in_structure) {
		declaration_scope = &structures[structure_index].scope;
		storage = structures[structure_index].storage;
	} else {
		// Uniform opaque types, such as samplers, move to UniformConstant. Module variables
		// without storage get Private.
		if(storage == SpvStorageClassUniform && is_opaque_type(type)) storage = SpvStorageClassUniformConstant;
		// a module-level variable without storage class lives in Private storage
		if(storage == ~0u) storage = SpvStorageClassPrivate;
	}
	// A size written after the type applies to every declarator: "float[3] a, b" makes both arrays
	// of 3.
	bool before = (length != ~0u);
	while(true) {
		StringStack<64> name;
		s += Parser::readName(s, name);
		// shared and private arrays may be sized by specialization constants
		uint32_t size = ~0u;
		// Only module-level Workgroup and Private arrays may be sized by a specialization
		// constant; size is set in that case.
		bool sizable = !in_function && !in_structure && (storage == SpvStorageClassWorkgroup || storage == SpvStorageClassPrivate);
		// Member array sizes are evaluated in module scope, not in the structure's scope.
		uint32_t declarator_length = before ? length : sizable ? parse_specialized_length(s, declaration_scope, String(name), size) : parse_array_length(s, in_structure ? &scope : declaration_scope);
		if(size != ~0u && Parser::getSymbol(s) == '=') Parser::error("can't initialize %s, whose size is specialized\n", name.get());
		// the type model has one array length per variable
		if(Parser::getSymbol(s) == '[') Parser::error("array of arrays %s is not supported\n", name.get());
		if(declarator_length == 0 && !in_function && !in_structure && (storage == SpvStorageClassInput || storage == SpvStorageClassOutput)) {
			declarator_length = get_interface_length(*this, storage, String(name), (bool)state.decorations.find(SpvDecorationPerPrimitiveNV));
		}
		// an initializer sizes an array, nothing sizes one by its indices (members are checked with their structure)
		if(declarator_length == 0 && !in_structure && Parser::getSymbol(s) != '=' && storage != SpvStorageClassUniformConstant && storage != SpvStorageClassInput && storage != SpvStorageClassOutput) {
			Parser::error("can't declare array %s without a size\n", name.get());
		}
		uint32_t index = add_variable(String(name), type, declarator_length, storage, declaration_scope);
		variables[index].decorations.append(state.decorations);
		// An entry whose value is ~0u adds no BuiltIn decoration.
		auto builtin = builtin_names.find(String(name));
		if(builtin && builtin->value != ~0u) {
			variables[index].decorations.append(SpvDecorationBuiltIn, builtin->value);
			add_builtin(builtin->value);
		}
		// Module-level interface variables are checked once they are added.
		if(!in_function && !in_structure && (storage == SpvStorageClassInput || storage == SpvStorageClassOutput)) check_interface(variables[index], storage);
		if(in_structure) {
			if(state.decorations.find(SpvDecorationSpecId)) Parser::error("can't specialize member %s of %s\n", name.get(), structures[structure_index].name.get());
			variables[index].structure = structure_index;
			structures[structure_index].members.append(index);
		} else if(!in_function) {
			// Outside a structure an align qualifier has no layout to act on.
			if(state.decorations.find(SpvDecorationAlignment)) Parser::error("align qualifier of %s has no layout to change\n", name.get());
			// Vulkan needs a descriptor set on every resource, not only on blocks
			if((storage == SpvStorageClassUniform || storage == SpvStorageClassUniformConstant) && !variables[index].decorations.find(SpvDecorationDescriptorSet)) {
				variables[index].decorations.append(SpvDecorationDescriptorSet, 0);
			}
			bool specialization = (bool)state.decorations.find(SpvDecorationSpecId);
			// the name's scope begins after its initializer
			bool hidden = (Parser::getSymbol(s) == '=');
			// Taken out of scope while the initializer is read, then put back after the branches
			// below. In "float x = x;" the initializer cannot see the new x.
			if(hidden) declaration_scope->names.remove(String(name));
			if(Parser::getSymbol(s) == '=') {
				s += Parser::expectSymbol(s, '=');
				// "x = ;" is refused before any initializer text is read.
				if(Parser::getSymbol(s) == ';') Parser::error("unexpected ';'\n");
				StringStack<256> text;
				s += read_initializer(s, text);
				String list;
				const String &initializer = get_initializer(variables[index].type, declarator_length, text, list, declaration_scope);
				if(specialization) {
					StringStack<64> word;
					const char *t = initializer.get();
					t += Parser::skipSpaces(t);
					bool literal = false;
					// A literal true or false for a specialization constant is kept as the word
					// itself; anything else is evaluated. Example: layout(constant_id = 0) const
					// bool B = true.
					if(*t == 't' || *t == 'f') {
						t += Parser::readName(t, word);
						literal = (word == "true" || word == "false") && Parser::getSymbol(t) == 0;
					}
					add_specialization(index, literal ? String(word) : evaluate_constant(initializer.get(), declaration_scope));
				} else if(state.decorations.find(SpvDecorationConstant) && uses_specialization(initializer.get(), declaration_scope)) {
					// a constant computed from specialization constants is one of them
					uint32_t id = add_specialization_value(initializer.get(), variables[index].type, variables[index].name);
					specialization_defaults.append(index, String(initializer));
					Variable &variable = variables[index];
					// a plain alias of another constant shares its id, which stays that constant's
					indices.remove(variable.id);
					if(!indices.find(id)) indices.append(id, index);
					variable.id = id;
					variable.specialization = true;
					variable.storage = ~0u;
					variable.decorations.remove(SpvDecorationConstant);
				} else if(state.decorations.find(SpvDecorationConstant) && (declarator_length != ~0u || get_structure(type, declaration_scope) != ~0u)) {
					add_constant_composite(String(initializer), index, declaration_scope);
					declarator_length = variables[index].length;
				} else if(!state.decorations.find(SpvDecorationConstant)) {
					// a variable stays one and starts with the initializer's value
					if(storage != SpvStorageClassPrivate) Parser::error("can't initialize %s in its storage class\n", name.get());
					uint32_t id = variables[index].id, constant = 0;
					if(declarator_length != ~0u || get_structure(type, declaration_scope) != ~0u) {
						constant = add_constant_composite(String(initializer), index, declaration_scope);
						declarator_length = variables[index].length;
						Variable &variable = variables[index];
						indices.remove(constant);
						indices.append(id, index);
						variable.id = id;
						variable.specialization = false;
						variable.storage = storage;
					} else {
						String value = evaluate_constant(initializer.get(), declaration_scope);
						constant = add_constant(variables[index].type, get_typed_value(variables[index].type, value));
					}
					// The constant becomes the initial value of the variable.
					variables[index].initializer = constant;
				} else {
					String value = evaluate_constant(initializer.get(), declaration_scope);
					// A const scalar keeps its typed value as text in the variable record.
					variables[index].value = get_typed_value(variables[index].type, value);
				}
			} else if(state.decorations.find(SpvDecorationConstant)) {
				Parser::error("constants must be initialized\n");
			} else if(specialization) {
				Parser::error("specialization constant %s must be const\n", name.get());
			}
			if(hidden) declaration_scope->names.append(String(name), index);
		} else {
			Function &function = functions[function_index];
			Variable &variable = variables[index];
			// Each parameter adds "&" for out and inout, the type text, then "[n];" or ";". An
			// inout array of 4 adds "&", the type, "[4];".
			if(state.reference) function.signature += "&";
			function.signature += variable.type;
			if(declarator_length != ~0u) function.signature += String::format("[%u];", declarator_length);
			else function.signature += ";";
			// Only value parameters get an argument index. References keep their default, which
			// parse_function_end turns into a pointer parameter type.
			if(!state.reference) variable.parameter = function.arguments.size();
			if(state.constant && state.reference) Parser::error("parameter %s can't be const and written back\n", variable.name.get());
			variable.read_only = state.constant;
			// The per-parameter flags are cleared so they don't leak into the next parameter.
			state.constant = false;
			variable.function = function_index;
			variable.used = true;
			Argument argument;
			argument.variable = index;
			argument.output = state.output;
			function.arguments.append(argument);
			state.reference = false;
			state.output = false;
		}
		uint32_t type_id = 0;
		Flags flags = 0;
		// Images with a format get a type of their own per format. An array of them is named by
		// adding "_format_" and the format number to the type name.
		if(state.format != ~0u && type.begins("image")) {
			type_id = add_image(type, state.format);
			// an array of images shares the element's format
			if(declarator_length != ~0u) type_id = add_type(type + String::format("_format_%u", state.format), declarator_length, declaration_scope);
			state.format = ~0u;
			state.bits &= ~PendingFormat;
			flags = get_target_flags(type_id);
		} else if(size != ~0u) {
			// A specialization-sized array is recorded in specialization_lengths under the
			// variable's index.
			type_id = add_specialized_array(type, size, declaration_scope);
			flags = get_target_flags(type_id);
			specialization_lengths.append(index, size);
		} else {
			type_id = add_type(type, declarator_length, declaration_scope);
			flags = get_target_flags(type_id);
			// A row_major qualifier on the declaration itself marks the target.
			if(state.decorations.find(SpvDecorationRowMajor)) flags |= FlagRowMajor;
		}
		add_target(variables[index].id, type_id, flags, declarator_length);
		// Parameters take one declarator; the ',' or ')' is left for parse_global.
		if(in_function || Parser::getSymbol(s) != ',') break;
		s += Parser::expectSymbol(s, ',');
	}
	if(in_function) {
		// PendingFunction stays set so that the next parameter is read into the same function.
		state.check(PendingFormat | PendingControl);
		state.bits &= ~(PendingInout | PendingLayout | PendingStorage | PendingPrecision | PendingDecoration);
		state.reset();
		text = s;
		return;
	}
	// A module-level list or member list must end with ';'.
	if(Parser::getSymbol(s) != ';') Parser::error("expecting ';'\n");
	s += Parser::expectSymbol(s, ';');
	if(state.decorations.find(SpvDecorationPassthroughNV)) capabilities.append(SpvCapabilityGeometryShaderPassthroughNV);
	if(state.decorations.find(SpvDecorationViewportRelativeNV)) capabilities.append(SpvCapabilityShaderViewportMaskNV);
	state.check(PendingInout | PendingFormat | PendingControl);
	state.bits &= ~(PendingLayout | PendingStorage | PendingPrecision | PendingDecoration);
	state.reset();
	text = s;
}

// function_prototype_end -> ')' ( ';' | compound_statement )
void Compiler::parse_function_end(const char *&text, Declaration &state) {
	const char *s = text;
	// A const that never met a parameter, as in "f(const)", is refused.
	if(state.constant) Parser::error("unused constant qualifier\n");
	uint32_t index = functions.size() - 1;
	Function *function = &functions[index];
	check_builtin_redefinition(*function);
	// Looks for an earlier function with the same name and signature. A prototype and its
	// definition merge; differing return types or two bodies are refused.
	for(uint32_t i = 0; i < index; i++) {
		Function &earlier = functions[i];
		if(earlier.name != function->name || earlier.signature != function->signature) continue;
		if(earlier.type != function->type) Parser::error("invalid %s%s) function type\n", function->name.get(), function->signature.get());
		if(earlier.body != nullptr && Parser::getSymbol(s) == '{') Parser::error("body of %s%s) function is already declared\n", function->name.get(), function->signature.get());
		// the earlier record stands, with the parameter names and the const of the definition: its body reads them
		uint32_t parameters = function->arguments.size();
		// Two passes: all old names are removed first and the new ones added after. A definition
		// that swaps names, (a, b) then (b, a), therefore never meets a name still present.
		if(Parser::getSymbol(s) == '{') {
			for(uint32_t j = 0; j < parameters && j < earlier.arguments.size(); j++) {
				Variable &parameter = variables[earlier.arguments[j].variable];
				if(!parameter.name.empty()) earlier.scope.names.remove(parameter.name);
			}
			for(uint32_t j = 0; j < parameters && j < earlier.arguments.size(); j++) {
				Variable &parameter = variables[earlier.arguments[j].variable];
				const Variable &definition = variables[function->arguments[j].variable];
				parameter.name = definition.name;
				parameter.read_only = definition.read_only;
				if(!parameter.name.empty()) earlier.scope.names.append(parameter.name, parameter.index);
			}
		}
		// The new record is dropped. Its ids leave indices and the variables are shrunk by its
		// parameter count, which relies on its parameters being the last variables added.
		indices.remove(function->id);
		for(const Argument &argument : function->arguments) indices.remove(variables[argument.variable].id);
		functions.resize(index);
		variables.resize(variables.size() - parameters);
		index = i;
		function = &functions[i];
		break;
	}

	// Function types are keyed by return type plus signature, so functions of the same shape share
	// one OpTypeFunction.
	String key = function->type + function->signature;
	if(!registry.find(key)) {
		ArrayStack<uint32_t, 16> parameters;
		for(const Argument &argument : function->arguments) {
			const Variable &variable = variables[argument.variable];
			uint32_t type = add_type(variable.type, variable.length, &scope);
			// By-reference parameters are pointers in the function type, with the parameter's
			// storage class.
			if(variable.parameter == ~0u) type = add_pointer(type, variable.length, variable.storage);
			parameters.append(type);
		}
		uint32_t return_type = add_type(function->type, ~0u, &scope);
		// The id is taken after the add_type calls above, which may take ids of their own.
		uint32_t id = num_ids;
		add_opcode(SpvOpTypeFunction, { id, return_type }, &parameters);
		registry.append(key, id);
		add_target(id, id, FlagFunction, ~0u);
		num_ids++;
	}

	char c = Parser::getSymbol(s);
	if(c == '{') {
		s += Parser::expectSymbol(s, '{');
		// Only the start of the body is stored; the body itself is compiled from this pointer
		// later.
		function->body = s;
		StringStack<1024> region;
		// Reading starts one character back at the '{', so the count covers it. Subtracting one
		// leaves s just past the matching '}'.
		s += Parser::readRegion(s - 1, region, '{', '}') - 1;
	} else if(c == ';') {
		s += Parser::expectSymbol(s, ';');
	} else {
		Parser::error("expecting ';' or '{'\n");
	}
	// Parameter reading ends, so the main loop goes back to module-level declarations.
	state.bits &= ~PendingFunction;
	text = s;
}

void Compiler::add_builtin(uint32_t builtin) {
	// Tessellation evaluation counts as a vertex-like stage for the layer and viewport
	// capabilities.
	bool vertex = (execution_model == SpvExecutionModelVertex || execution_model == SpvExecutionModelTessellationEvaluation);
	bool fragment = (execution_model == SpvExecutionModelFragment);
	switch(builtin) {
		// Writing the fragment depth requires the DepthReplacing execution mode.
		case SpvBuiltInFragDepth: execution_modes.append(SpvExecutionModeDepthReplacing, ~0u); break;
		case SpvBuiltInSampleId:
		case SpvBuiltInSamplePosition:
		case SpvBuiltInSampleMask: capabilities.append(SpvCapabilitySampleRateShading); break;
		case SpvBuiltInBaseVertex:
		case SpvBuiltInBaseInstance:
		case SpvBuiltInDrawIndex: capabilities.append(SpvCapabilityDrawParameters); break;
		case SpvBuiltInViewportIndex:
			capabilities.append(SpvCapabilityMultiViewport);
			// The viewport index always needs MultiViewport, and in vertex-like stages the
			// extension capability as well.
			if(vertex) capabilities.append(SpvCapabilityShaderViewportIndexLayerEXT);
			break;
		case SpvBuiltInLayer:
			if(vertex) capabilities.append(SpvCapabilityShaderViewportIndexLayerEXT);
			if(fragment) capabilities.append(SpvCapabilityGeometry);
			break;
		// fragment shaders read the primitive id and the layer under the geometry capability
		case SpvBuiltInPrimitiveId: if(fragment) capabilities.append(SpvCapabilityGeometry); break;
		case SpvBuiltInClipDistance: capabilities.append(SpvCapabilityClipDistance); break;
		case SpvBuiltInCullDistance: capabilities.append(SpvCapabilityCullDistance); break;
		case SpvBuiltInViewIndex: capabilities.append(SpvCapabilityMultiView); break;
		case SpvBuiltInFragStencilRefEXT: capabilities.append(SpvCapabilityStencilExportEXT); break;
		case SpvBuiltInViewportMaskNV: capabilities.append(SpvCapabilityShaderViewportMaskNV); break;
		default:
			// Builtins in the numeric range 36 to 41 and the subgroup mask builtins add
			// GroupNonUniform.
			if((builtin >= 36 && builtin <= 41) || (builtin >= SpvBuiltInSubgroupEqMask && builtin <= SpvBuiltInSubgroupLtMask)) {
				capabilities.append(SpvCapabilityGroupNonUniform);
			}
			break;
	}
}

}
