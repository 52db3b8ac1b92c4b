// Reads one SPIR-V module and prints it back as source text in the engine's own dialect.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"

// BuiltIn value and its printed name, as X(value, name)
#define VELK_SPIRV_BUILTIN_NAMES(X) \
	X(0u, "gl_Position") \
	X(1u, "gl_PointSize") \
	X(3u, "gl_ClipDistance") \
	X(4u, "gl_CullDistance") \
	X(5u, "gl_VertexID") \
	X(6u, "gl_InstanceID") \
	X(7u, "gl_PrimitiveID") \
	X(8u, "gl_InvocationID") \
	X(9u, "gl_Layer") \
	X(10u, "gl_ViewportIndex") \
	X(11u, "gl_TessLevelOuter") \
	X(12u, "gl_TessLevelInner") \
	X(13u, "gl_TessCoord") \
	X(14u, "gl_PatchVerticesIn") \
	X(15u, "gl_FragCoord") \
	X(16u, "gl_PointCoord") \
	X(17u, "gl_FrontFacing") \
	X(18u, "gl_SampleID") \
	X(19u, "gl_SamplePosition") \
	X(20u, "gl_SampleMask") \
	X(22u, "gl_FragDepth") \
	X(24u, "gl_NumWorkGroups") \
	X(25u, "gl_WorkGroupSize") \
	X(26u, "gl_WorkGroupID") \
	X(27u, "gl_LocalInvocationID") \
	X(28u, "gl_GlobalInvocationID") \
	X(29u, "gl_LocalInvocationIndex") \
	X(31u, "gl_GlobalSize") \
	X(36u, "gl_SubgroupSize") \
	X(38u, "gl_NumSubgroups") \
	X(40u, "gl_SubgroupID") \
	X(41u, "gl_SubgroupInvocationID") \
	X(42u, "gl_VertexIndex") \
	X(43u, "gl_InstanceIndex") \
	X(4416u, "gl_SubgroupEqMask") \
	X(4417u, "gl_SubgroupGeMask") \
	X(4418u, "gl_SubgroupGtMask") \
	X(4419u, "gl_SubgroupLeMask") \
	X(4420u, "gl_SubgroupLtMask") \
	X(4424u, "gl_BaseVertex") \
	X(4425u, "gl_BaseInstance") \
	X(4426u, "gl_DrawIndex") \
	X(4438u, "gl_DeviceIndex") \
	X(4440u, "gl_ViewIndex") \
	X(4992u, "gl_BaryCoordNoPerspAMD") \
	X(4993u, "gl_BaryCoordNoPerspCentroidAMD") \
	X(4994u, "gl_BaryCoordNoPerspSampleAMD") \
	X(4995u, "gl_BaryCoordSmoothAMD") \
	X(4996u, "gl_BaryCoordSmoothCentroidAMD") \
	X(4997u, "gl_BaryCoordSmoothSampleAMD") \
	X(4998u, "gl_BaryCoordPullModelAMD") \
	X(5014u, "gl_FragStencilRefEXT") \
	X(5253u, "gl_ViewportMaskNV") \
	X(5274u, "gl_TaskCountNV") \
	X(5275u, "gl_PrimitiveCountNV") \
	X(5276u, "gl_PrimitiveIndicesNV") \
	/* end */

// decorations printed in a declaration's qualifier list, in the order printed, as X(value, name)
#define VELK_SPIRV_DECORATION_NAMES(X) \
	X(0u, "relaxed_precision") \
	X(1u, "spec_id") \
	X(2u, "block") \
	X(3u, "buffer_block") \
	X(4u, "row_major") \
	X(5u, "column_major") \
	X(6u, "array_stride") \
	X(7u, "matrix_stride") \
	X(11u, "builtin") \
	X(13u, "noperspective") \
	X(14u, "flat") \
	X(15u, "patch") \
	X(16u, "centroid") \
	X(17u, "sample") \
	X(19u, "restrict") \
	X(21u, "volatile") \
	X(22u, "constant") \
	X(23u, "coherent") \
	X(24u, "readonly") \
	X(25u, "writeonly") \
	X(26u, "uniform") \
	X(29u, "stream") \
	X(30u, "location") \
	X(31u, "component") \
	X(32u, "index") \
	X(33u, "binding") \
	X(34u, "set") \
	X(35u, "offset") \
	X(44u, "align") \
	X(5250u, "passthrough") \
	/* end */

namespace Velk {

class ShaderSpirv {
public:
	typedef uint32_t Flags;
	typedef Array<uint32_t>::ConstIterator ConstIterator;

	struct Attribute {
		String name;
		uint32_t storage = 0xffffffffu;
		Map<uint32_t, uint32_t> decorations;
	};

	struct Block {
		uint32_t index = 0;
		uint32_t opcode = 0;
		uint32_t count = 0;
		uint32_t merge = 0;
		uint32_t target = 0;
		uint32_t other = 0;
		uint32_t condition = 0;
		uint32_t continue_label = 0;
		uint32_t variable = 0;
	};

	// Function variables not declared yet: position of the OpVariable and its id.
	typedef Map<ConstIterator, uint32_t> PendingMap;

	ShaderSpirv();
	explicit ShaderSpirv(const char *name);
	virtual ~ShaderSpirv();

	ShaderSpirv(const ShaderSpirv &) = delete;
	ShaderSpirv &operator=(const ShaderSpirv &) = delete;

	// the registry of named printers
	virtual ShaderSpirv *instance() const;
	static bool check(const char *name);
	static ShaderSpirv *get(const char *name);

	// parameters for derived printers
	void setFlags(Flags f) { flags = f; }
	void setSamplerOffset(int32_t offset) { sampler_offset = (int16_t)offset; }
	void setTextureOffset(int32_t offset) { texture_offset = (int16_t)offset; }
	void setSurfaceOffset(int32_t offset) { surface_offset = (int16_t)offset; }
	void setUniformOffset(int32_t offset) { uniform_offset = (int16_t)offset; }
	void setStorageOffset(int32_t offset) { storage_offset = (int16_t)offset; }
	void setTexelOffset(int32_t offset) { texel_offset = (int16_t)offset; }
	void setPatchSize(uint32_t size) { patch_size = (uint8_t)size; }
	void setInputSize(uint32_t size) { input_size = (uint8_t)size; }
	void setOutputSize(uint32_t size) { output_size = (uint8_t)size; }

	// Reads and indexes one module; a damaged module is refused before anything is indexed.
	virtual bool load(const Array<uint32_t> &data);

	// The whole module as text: declarations, then the functions with the entry point last.
	virtual StringStack<64> getSource() const;

	// what load found
	const String &getEntryName() const { return entry_name; }
	uint32_t getExecutionModel() const { return execution_model; }

	// operator and function names (ShaderSpirvValues.cpp)
	virtual StringStack<64> get_image_name(ConstIterator it) const;
	virtual StringStack<64> get_unary_name(ConstIterator it) const;
	virtual StringStack<64> get_binary_name(ConstIterator it) const;
	virtual StringStack<64> get_internal_name(ConstIterator it) const;
	virtual StringStack<64> get_external_name(ConstIterator it) const;

	// types, names and declarations (ShaderSpirvTypes.cpp)
	virtual StringStack<64> get_builtin_name(uint32_t builtin) const;
	virtual StringStack<64> get_type(uint32_t id, const Attribute *attribute) const;
	virtual StringStack<64> get_prefix(uint32_t id, const Attribute *attribute) const;
	virtual StringStack<64> get_postfix(uint32_t id, const Attribute *attribute) const;
	virtual StringStack<64> get_declaration(uint32_t id, const Attribute *attribute) const;

	// values and instructions (ShaderSpirvValues.cpp)
	virtual StringStack<64> get_image_value(ConstIterator it, bool paren) const;
	virtual StringStack<64> get_internal_value(ConstIterator it, bool paren) const;
	virtual StringStack<64> get_external_value(ConstIterator it, bool paren) const;
	virtual StringStack<64> get_value(uint32_t id, bool paren) const;
	virtual StringStack<64> get_swizzle(uint32_t id, const char *components) const;
	virtual StringStack<64> get_assignment(ConstIterator it) const;

	// functions, blocks and control flow (ShaderSpirvFunctions.cpp)
	virtual StringStack<64> get_merge(const Block *block, ConstIterator merge, uint32_t indent, PendingMap &pending, const Block *parent) const;
	virtual StringStack<64> get_block(uint32_t label, uint32_t indent, PendingMap &pending, const Block *parent) const;
	virtual StringStack<64> get_flow(ConstIterator merge, const String &indent) const;
	virtual StringStack<64> get_declarations() const;
	virtual StringStack<64> get_functions() const;
	bool is_output_argument(ConstIterator function, uint32_t id) const;

	// lookups
	ConstIterator get_target(uint32_t id) const;
	ConstIterator get_target_type(uint32_t id) const;
	uint32_t get_target_builtin(uint32_t id) const;
	ConstIterator get_target_variable(uint32_t id) const;
	ConstIterator get_target_format(uint32_t id) const;
	bool is_target_float(uint32_t id) const;
	bool is_target_signed(uint32_t id) const;
	bool is_target_unsigned(uint32_t id) const;
	uint32_t get_target_components(uint32_t id) const;

	// opcode classifiers
	static uint32_t get_opcode(ConstIterator it);
	static uint32_t get_size(ConstIterator it);
	static bool is_type_opcode(uint32_t opcode);
	static bool is_array_opcode(uint32_t opcode);
	static bool is_unary_opcode(uint32_t opcode);
	static bool is_binary_opcode(uint32_t opcode);
	static bool is_branch_opcode(uint32_t opcode);
	static bool is_image_opcode(uint32_t opcode);
	static bool is_internal_opcode(uint32_t opcode);
	static bool is_target_opcode(uint32_t opcode);
	static uint32_t get_first_argument(uint32_t opcode);
	static uint32_t get_operands_argument(uint32_t opcode);

	// Word k of the instruction at it; ~0u when the instruction is shorter or it is the end.
	static uint32_t get_word(ConstIterator it, uint32_t k);
	// The literal string from word k of the instruction at it, ending with the instruction at the latest.
	static String get_string(ConstIterator it, uint32_t k);

	Flags flags = 0;
	int16_t sampler_offset = 0;
	int16_t texture_offset = 0;
	int16_t surface_offset = 0;
	int16_t uniform_offset = 0;
	int16_t storage_offset = 0;
	int16_t texel_offset = 0;
	uint8_t patch_size = 0;
	uint8_t input_size = 0;
	uint8_t output_size = 0;
	uint8_t sampler_count = 0;
	uint8_t texture_count = 0;
	uint8_t surface_count = 0;
	uint8_t uniform_count = 0;
	uint8_t storage_count = 0;
	uint8_t texel_count = 0;
	String entry_name;
	uint32_t entry = 0xffffffffu;
	uint32_t source_language = 0xffffffffu;
	uint32_t source_version = 0xffffffffu;
	uint32_t execution_model = 0xffffffffu;
	Map<uint32_t, uint32_t> execution_modes;
	uint32_t local_size[3] = { 1, 1, 1 };
	Array<String> extensions;
	Array<uint32_t> capabilities;
	Map<uint32_t, String> imports;
	Array<uint32_t> words;
	Array<uint32_t> types;
	Array<uint32_t> definitions;
	Array<uint16_t> uses;
	Array<uint32_t> declarations;
	Array<uint32_t> inputs;
	Array<uint32_t> outputs;
	Array<uint32_t> uniforms;
	Array<uint32_t> builtins;
	Array<uint32_t> shared;
	Array<uint32_t> functions;
	Set<uint32_t> used_builtins;
	// printing marks for-loop variables here and values as named, so both may change under const
	mutable Map<uint32_t, Block> blocks;
	Array<Attribute> attributes;
	Array<Array<Attribute>> members;
	Map<uint32_t, uint32_t> depth_uses;
	mutable Array<uint8_t> named;

	static Map<String, ShaderSpirv*> shader_names;

protected:
	// bounds-checked access to the per-id tables
	bool is_id(uint32_t id) const { return id < definitions.size(); }
	const Attribute *get_attribute(uint32_t id) const { return is_id(id) ? &attributes[id] : &empty_attribute; }
	const Attribute *get_member(uint32_t id, uint32_t member) const;
	const char *get_name(uint32_t id) const { return get_attribute(id)->name.get(); }
	uint32_t get_uses(uint32_t id) const { return is_id(id) ? uses[id] : 0; }
	bool is_named(uint32_t id) const { return is_id(id) && named[id] != 0; }
	// a value named from here on prints differently, so the kept value texts are no longer current
	void set_named(uint32_t id) const { if(is_id(id)) { named[id] = 1; generation++; } }
	uint32_t get_decoration(uint32_t id, uint32_t decoration) const;
	bool has_decoration(uint32_t id, uint32_t decoration) const { return (bool)get_attribute(id)->decorations.find(decoration); }
	// the defining instruction, the end without a message when there is none
	ConstIterator find_target(uint32_t id) const;
	// The block record of a label; an empty record for a label that has none.
	Block *get_block_record(uint32_t label) const;
	// Whether the constant behind id is a 32-bit OpConstant; its value in value.
	bool get_constant(uint32_t id, uint32_t &value) const;

	// Guards against modules whose values or constructs refer to themselves: the depth of nested
	// printing, the number of values printed and the bytes of value text made since the last load or getSource.
	struct Guard {
		explicit Guard(const ShaderSpirv *spirv);
		~Guard();
		bool ok;
		const ShaderSpirv *spirv;
	};
	mutable uint32_t depth = 0;
	mutable uint32_t budget = 1u << 18;
	mutable uint64_t text_budget = 1u << 26;
	// bytes of the values returned to the value being printed, so that only its own new bytes are counted
	mutable uint64_t text_returned = 0;
	mutable bool exhausted = false;
	void reset_budget() const;
	// counts bytes of new value text; false (after the one message) once the budget is spent
	bool spend_text(uint64_t bytes) const;
	// the value text of one instruction, before its bytes are counted
	StringStack<64> get_value_text(uint32_t id, bool paren) const;

	// A value text longer than MaxInline is declared as a named local where the block printer meets the value.
	// A loop whose test (or the step of a for statement) computes a value text longer than MaxValueText declares
	// its long values before the loop and assigns them in the test (or step), so they are computed each time.
	// Elsewhere (a constant, say) a value is printed whole, within a text budget that grows with the module only.
	enum : uint32_t { MaxInline = 1024, MaxValueText = 8192 };
	// Value texts are kept while no value gets a name, so a value used many times is printed once.
	struct ValueText {
		String text;
		uint32_t generation = 0;
	};
	mutable Map<uint32_t, ValueText> value_texts;
	mutable uint32_t generation = 1;
	// the values being printed, to tell a value that is its own operand
	mutable Array<uint8_t> printing;
	// stops all further printing of a module that can't be printed, with the one message
	void give_up() const;
	// the kept text of a value
	StringStack<64> get_kept_value(uint32_t id, bool paren) const;
	// whether the block printer declares the result of this instruction where it is made once its text is long
	bool is_declarable(ConstIterator it) const;
	// whether the block of label, which computes a loop's test or step, makes a value text longer than MaxValueText
	bool is_long_test(uint32_t label) const;
	// whether the block of label, which computes a loop's test, prints statements that must run with each test
	bool has_test_statements(uint32_t label) const;
	// While the block that computes a loop's test (or a for statement's step) is printed as one expression, its
	// statements are joined by ", " and the locals and values they name are declared before the loop: where
	// those declarations go, at what indent, and whether long values are named too.
	mutable StringStack<64> *step_declarations = nullptr;
	mutable uint32_t step_indent = 0;
	mutable bool step_long = false;
	// Prints the block of label, which computes a loop's test or step, as one expression, with the declarations
	// it needs (at indent) added to declarations; long tells whether its long values are named. Without
	// declarations (the step of a for statement that declares its variable) only its stores are joined.
	StringStack<64> get_step(uint32_t label, uint32_t indent, bool long_values, StringStack<64> *declarations, PendingMap &pending, const Block *parent) const;
	// The values made in a do-while body and used by its test are declared before the loop and assigned in the
	// body, so that the test sees them: each value's declarations text and indent while the body is printed.
	struct Hoisted {
		StringStack<64> *declarations = nullptr;
		uint32_t indent = 0;
	};
	mutable Map<uint32_t, Hoisted> hoisted;
	// the values made from first on, before end, that the block of label uses, directly or through other values
	void get_used_values(uint32_t label, ConstIterator first, ConstIterator end, Set<uint32_t> &values) const;
	// The start of a statement that names r, given its declaration ("type name"): the declaration, or the name
	// alone when r is declared before its loop.
	StringStack<64> get_naming(uint32_t r, const StringStack<64> &declaration) const;

private:
	// what the reading of one module carries from instruction to instruction
	struct LoadState {
		bool current = false;		// inside a block
		uint32_t label = 0;
		uint32_t merge = 0;
		uint32_t next = 0;
		uint32_t counter = 0;		// instructions since the block's label
		Set<String> names;			// names taken inside the current function
	};

	// the pieces of get_value, one per kind of instruction
	StringStack<64> get_constant_value(ConstIterator it) const;
	StringStack<64> get_constructor_type(uint32_t type) const;
	StringStack<64> get_composite_value(ConstIterator it) const;
	StringStack<64> get_access_chain_value(ConstIterator it) const;
	StringStack<64> get_extract_value(ConstIterator it) const;
	StringStack<64> get_shuffle_value(ConstIterator it) const;
	StringStack<64> get_select_value(ConstIterator it, bool paren) const;
	bool get_operator_value(ConstIterator it, bool paren, StringStack<64> &ret) const;

	void clear_module();
	static bool check_header(const Array<uint32_t> &data);
	bool check_module(const Array<uint32_t> &data) const;
	void size_tables();
	bool check_operands(ConstIterator it) const;
	void read_declaration(ConstIterator it);
	void read_definition(ConstIterator it, LoadState &state);
	bool read_block(ConstIterator it, LoadState &state);
	bool close_block(ConstIterator it, LoadState &state);
	void read_local_size_ids();
	void name_unnamed();
	void sort_variables(Array<uint32_t> &list, uint32_t decoration) const;
	void add_variable(ConstIterator it);
	void add_access_chain(ConstIterator it);
	void add_sampled_image(ConstIterator it);
	void count_uses(ConstIterator it);
	void add_use(uint32_t id);

	static const Attribute empty_attribute;
	// the record handed out for a label without a block
	mutable Block empty_block;
};

} // namespace Velk
