// GLSL to SPIR-V compiler: one pass of recursive descent that writes SPIR-V words while it parses.
#pragma once

#include <cstdint>
#include <initializer_list>

#include <spirv/unified1/spirv.h>

#include "core/Array.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"

namespace Velk {

struct BuiltinCall;
enum class BuiltinResult : uint8_t;

class Compiler {
public:
	// Type bit set of every SPIR-V id: kind, width, shape, image properties and composite bits.
	typedef uint32_t Flags;
	enum : uint32_t {
		FlagVoid = 0x1u,
		Flag16 = 0x2u,
		Flag32 = 0x4u,
		Flag64 = 0x8u,
		FlagWidthMask = 0xeu,
		FlagFloat = 0x10u,
		FlagUnsigned = 0x20u,
		FlagSigned = 0x40u,
		FlagBool = 0x80u,
		FlagKindMask = 0xf0u,
		FlagScalar = 0x100u,
		FlagVector2 = 0x200u,
		FlagVector3 = 0x400u,
		FlagVector4 = 0x600u,
		FlagVectorMask = 0x600u,
		FlagColumns2 = 0x800u,
		FlagColumns3 = 0x1000u,
		FlagColumns4 = 0x1800u,
		FlagColumnsMask = 0x1800u,
		FlagRowMajor = 0x2000u,
		FlagImage2D = 0x4000u,
		FlagImage3D = 0x8000u,
		FlagImageCube = 0x10000u,
		FlagImageArray = 0x20000u,
		FlagImageDepth = 0x40000u,
		FlagImageBuffer = 0x80000u,
		FlagImageDimMask = 0x4000u | 0x8000u | 0x10000u | 0x80000u,
		FlagTexture = 0x100000u,
		FlagImageFormat = 0x200000u,
		FlagMultisample = 0x400000u,
		FlagSampledImage = 0x800000u,
		FlagSampler = 0x1000000u,
		FlagAcceleration = 0x2000000u,
		FlagRayQuery = 0x4000000u,
		FlagComposite = 0x8000000u,
		FlagStructure = 0x10000000u,
		FlagFunction = 0x20000000u,
		FlagPointer = 0x40000000u,
		FlagArray = 0x80000000u,
	};

	// Option bits of a compile.
	typedef uint32_t Options;
	enum : uint32_t {
		OptionDebugNames = 0x1u,
		OptionUnusedWarnings = 0x2u,
	};

	// Type and array length of an id.
	struct Target {
		uint32_t type = 0;
		Flags flags = 0;
		uint32_t length = ~0u;
		bool valid = false;
	};

	// Names visible at one level; lookups walk the parents.
	struct Scope {
		const Scope *parent = nullptr;
		Map<String, uint32_t> names;
		Map<String, uint32_t> structures;
	};

	struct Variable {
		String name;
		String type;
		String value;
		uint32_t index = ~0u;
		uint32_t id = 0;
		uint32_t length = ~0u;
		uint32_t storage = ~0u;
		uint32_t structure = ~0u;
		uint32_t function = ~0u;
		uint32_t parameter = ~0u;
		// the constant a module-level variable starts with, 0 for none
		uint32_t initializer = 0;
		Map<uint32_t, uint32_t> decorations;
		bool used = false;
		// its id is a specialization constant, a value computed from them or a constant array: read as is, never folded
		bool specialization = false;
		// declared const but held in storage (a const parameter, a const local computed at run time): never written
		bool read_only = false;
	};

	struct Structure {
		String name;
		Scope scope;
		uint32_t index = ~0u;
		uint32_t id = 0;
		uint32_t size = ~0u;
		uint32_t storage = ~0u;
		uint32_t variable = ~0u;
		Array<uint32_t> members;
		Map<uint32_t, uint32_t> decorations;
		uint32_t first_word = 0;
		uint32_t num_words = ~0u;
		// the memory layout rule of its members (Std140 or Std430) and its base alignment by that rule
		uint32_t packing = 0;
		uint32_t alignment = 0;
		// the matrix order its matrices were given by the first block holding it (RowMajor or ColMajor), ~0u before
		uint32_t order = ~0u;
		bool used = false;
	};

	struct Argument {
		uint32_t variable = ~0u;
		uint32_t copy = ~0u;
		// an out parameter: the caller's value is not read
		bool output = false;
	};

	struct Function {
		String name;
		String type;
		Scope scope;
		String signature;
		uint32_t index = ~0u;
		uint32_t id = 0;
		uint32_t control = 0;
		const char *body = nullptr;
		Array<Argument> arguments;
		Array<uint32_t> variables;
		Array<uint32_t> words;
		Array<uint32_t> labels;
		Array<uint32_t> *loop_breaks = nullptr;
		Array<uint32_t> *loop_continues = nullptr;
		Array<uint32_t> *switch_breaks = nullptr;
		uint32_t last_opcode = ~0u;
		// loops around the code being written: a value read there may have been changed by an earlier iteration
		uint32_t loops = 0;
		// id of the label of the block being written, ~0u while it is not known yet
		uint32_t label = ~0u;
		// the functions its body calls, by index: a call that closes a cycle is refused
		Array<uint32_t> callees;
		bool used = false;
	};

	// Compile-time value: up to 16 components held in 64 bits each (floats as double bits).
	struct Constant {
		enum { MaxSize = 16 };

		Constant() = default;
		explicit Constant(uint32_t size);
		Constant(Flags flags, uint32_t size);

		bool append(const Constant &src, uint32_t offset = 0, uint32_t count = 0);
		Constant extract(const Array<uint32_t> &indices) const;
		Constant expand(uint32_t count) const;
		bool is_uniform() const;

		Constant unary(uint32_t op, uint32_t ext = ~0u) const;
		Constant binary(uint32_t op, const Constant &right, uint32_t ext = ~0u) const;

		int32_t get_redundant_value(uint32_t op) const;
		bool is_left_redundant(uint32_t op) const;
		bool is_right_redundant(uint32_t op) const;

		double getf64(uint32_t i) const;
		void setf64(uint32_t i, double v);

		Flags flags = 0;
		uint32_t size = 0;
		uint64_t values[MaxSize] = {};
	};

	Compiler();
	~Compiler();

	Compiler(const Compiler&) = delete;
	Compiler &operator=(const Compiler&) = delete;

	// Compiles preprocessed source of one stage (a Shader::Type value); the module is then in getWords().
	bool compileGLSL(uint32_t type, const char *source, const char *macros, uint32_t &error_offset, Options options);

	const Array<uint32_t> &getWords() const { return words; }

private:
	// white-box tests reach the internals through this one class
	friend class CompilerTestAccess;

	// --- driver: Compiler.cpp
	// Resets the per-compile state; the name tables stay.
	void clear();
	bool is_compute() const;
	bool is_ray_tracing() const;
	void parse_directives(const char *source, uint32_t &profile, uint32_t &version, const Map<String, uint32_t> &in_modes, const Map<String, uint32_t> &out_modes);
	void parse_layout_modes(const char *region, const Map<String, uint32_t> &modes);
	static void fill_modes(uint32_t type, Map<String, uint32_t> &in_modes, Map<String, uint32_t> &out_modes);

	// --- name tables: CompilerNames.cpp
	// Builds the name tables once.
	void create();
	template <class Table, size_t N> static void fill_set(Table &table, const char *const (&list)[N]);
	bool is_reserved(const String &name) const;
	bool is_internal_function(const String &name) const;

	// --- type model: CompilerTypes.cpp
	uint32_t add_type(const String &name, uint32_t length = ~0u, const Scope *scope = nullptr);
	uint32_t add_type(const char *name, uint32_t length = ~0u, const Scope *scope = nullptr);
	uint32_t add_type(Flags flags, uint32_t length = ~0u);
	uint32_t add_image(const String &code, uint32_t format);
	uint32_t add_pointer(uint32_t type, uint32_t length, uint32_t storage);

	uint32_t get_target_type(uint32_t id) const;
	Flags get_target_flags(uint32_t id) const;
	uint32_t get_target_length(uint32_t id) const;
	void add_target_flags(uint32_t id, Flags flags);
	void add_target(uint32_t id, uint32_t type, Flags flags, uint32_t length);
	void add_target(uint32_t id, uint32_t type, uint32_t length);
	static uint32_t get_type_components(Flags flags);
	static String get_type_name(Flags flags);
	uint32_t get_target_components(uint32_t id) const;
	String get_target_type_name(uint32_t id) const;

	static uint32_t get_type_alignment(Flags flags);
	static uint32_t get_type_size(Flags flags);
	static bool is_scalar(Flags flags);
	static uint32_t get_vector_size(Flags flags);
	static uint32_t get_columns(Flags flags);
	static bool is_vector(Flags flags);
	static Flags get_width_flags(uint32_t width);
	static bool scan_type_code(const char *s, char &kind, uint32_t &width, uint32_t &count, uint32_t &columns);
	static void check_name(const Compiler &compiler, const String &name, const Scope *scope);

	uint32_t get_structure(const String &name, const Scope *scope);
	bool is_name(const String &name, const Scope *scope) const;
	uint32_t add_variable(const String &name, const String &type, uint32_t length, uint32_t storage, Scope *scope);
	uint32_t add_function(const String &name, const String &type, uint32_t control, Scope *scope);
	uint32_t add_structure(const String &name, uint32_t storage, Scope *scope);
	uint32_t parse_array_length(const char *&text, const Scope *scope);
	uint32_t get_structure(uint32_t id) const;
	uint32_t get_variable(uint32_t id) const;
	uint32_t get_function(uint32_t id) const;

	// --- block memory layout: CompilerLayout.cpp
	enum : uint32_t { Std140 = 140, Std430 = 430 };
	struct Placement {
		uint32_t alignment = 0;
		uint32_t size = 0;
		uint32_t array_stride = 0;
		uint32_t matrix_stride = 0;
	};
	Placement get_placement(Flags flags, const Placement *structure, uint32_t length, uint32_t packing) const;
	Placement get_structure_placement(uint32_t index, uint32_t packing);
	bool layout_structure(uint32_t index, uint32_t packing, bool apply, Placement *placement = nullptr);
	uint32_t add_array_stride(uint32_t type, const String &element, uint32_t length, uint32_t stride, uint32_t position = ~0u);
	uint32_t add_array_copy(Function &function, uint32_t type, uint32_t value);
	static uint32_t round_up(uint32_t value, uint32_t alignment);
	static uint32_t get_member_structure(const Compiler &compiler, const Variable &member);
	static bool has_matrices(const Compiler &compiler, uint32_t index);
	void set_matrix_order(uint32_t index, bool row_major, const String &holder);
	static bool find_array(const Array<uint32_t> &words, uint32_t id, uint32_t &element, uint32_t &length);

	// --- global declarations: CompilerDeclarations.cpp
	struct Declaration;
	void parse_global(const char *source, uint32_t &error_offset, bool internal);
	bool parse_qualifier(const char *&s, const String &name, Declaration &state);
	void parse_layout(const char *&text, Declaration &state);
	void parse_default_layout(Declaration &state);
	void parse_structure_begin(const char *&text, const String &name, Declaration &state);
	void parse_structure_end(const char *&text, Declaration &state);
	void parse_declarators(const char *&text, const String &type, uint32_t length, Declaration &state);
	void parse_function_end(const char *&text, Declaration &state);
	void add_builtin(uint32_t builtin);
	void check_interface(Variable &variable, uint32_t storage);
	void place_member_locations(uint32_t structure, uint32_t variable);
	void check_locations() const;
	static uint32_t read_initializer(const char *src, String &dest);
	static void refuse_nested_array(const char *text);
	static bool is_opaque_type(const String &type);
	static uint32_t get_interface_length(const Compiler &compiler, uint32_t storage, const String &name, bool per_primitive);
	static const Variable *find_bool(const Compiler &compiler, uint32_t index);

	// --- function bodies and statements: CompilerStatements.cpp
	// false when the text ends before the list's closing '}'
	bool parse_function(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope);
	void parse_statement(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvSelectionControlMask control);
	static bool skip_comment(const char *&s);
	static void check_pending(uint32_t bits);
	static bool is_call_statement(const char *s);
	static bool is_update(const char *s);
	static void parse_local(Compiler &compiler, const char *&text, const String &type, uint32_t &bits, const Map<uint32_t, uint32_t> &decorations, Function &function, Scope *scope);

	// --- control flow: CompilerControl.cpp
	void parse_if(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvSelectionControlMask control);
	void parse_for(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvLoopControlMask control);
	void parse_while(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvLoopControlMask control);
	void parse_do_while(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvLoopControlMask control);
	void parse_switch(const char *source, const char *&text, uint32_t &error_offset, Function &function, Scope *scope, SpvSelectionControlMask control);
	static bool is_dead(const Function &function);
	static uint32_t add_branch(Compiler &compiler, Function &function, uint32_t label);
	static bool is_blank_text(const char *s);
	static void patch(Function &function, const Array<uint32_t> &positions, uint32_t label);
	static uint32_t parse_condition(Compiler &compiler, const char *text, Function &function, Scope *scope);
	[[noreturn]] static void comma_operator();
	static void check_comma(const char *text);
	static uint32_t begin_loop(Compiler &compiler, Function &function, uint32_t control, uint32_t &merge_position);
	static uint32_t begin_continue(Compiler &compiler, Function &function, uint32_t merge_position, const Array<uint32_t> &continues);
	static void end_loop(Compiler &compiler, Function &function, uint32_t merge_position, const Array<uint32_t> &breaks);
	static void begin_body(Compiler &compiler, const char *text, Function &function, Scope *scope, Array<uint32_t> &breaks);

	// --- calls: CompilerCalls.cpp
	uint32_t get_function(const String &name, const String &signature);
	uint32_t parse_shader_function(const char *arguments, const String &name, Function &function, Scope *scope);
	// implicit conversions of an argument, best first
	enum : uint32_t {
		ConversionExact,
		ConversionFloatToDouble,
		ConversionIntegerToFloat,
		ConversionIntegerToDouble,
		ConversionOther,
		ConversionUintToInt,
		ConversionNone,
	};
	static uint32_t get_conversion(Flags from, Flags to);
	static bool is_better_conversion(uint32_t a, uint32_t b);
	static bool is_write_only(const Compiler &compiler, uint32_t index);
	static uint32_t get_argument_variable(Compiler &compiler, const String &text, const Scope *scope);
	static uint32_t get_argument_element(Compiler &compiler, const String &text, const Scope *scope, String &name);
	static bool is_writable(const Compiler &compiler, uint32_t id);
	uint32_t add_argument_copy(Function &function, uint32_t variable, uint32_t value, Scope *scope);
	uint32_t add_element_copy(Function &function, uint32_t element_variable, const String &element_name, uint32_t element, uint32_t value, Scope *scope, uint32_t type = ~0u);
	static bool read_argument_swizzle(const Compiler &compiler, const char *text, Flags flags, Array<uint32_t> &components);
	void write_back(Function &function, const Array<uint32_t> &copies, bool writable_only);
	void add_call(Function &caller, uint32_t callee);

	// --- user functions named like built-ins: CompilerOverloads.cpp
	// how a built-in takes the argument at a position: a value, a variable it reads or writes, or a location number
	enum BuiltinArgument : uint32_t { BuiltinValue, BuiltinRead, BuiltinWrite, BuiltinLocation };
	bool is_builtin_name(const String &name) const;
	BuiltinArgument get_builtin_argument(const String &name, uint32_t position, uint32_t count, uint32_t *storage = nullptr) const;
	bool try_builtin_call(const String &name, const Array<uint32_t> &arguments, Function &function, Scope *scope, uint32_t &result);
	void check_builtin_redefinition(const Function &function);

	// --- module emission: CompilerModule.cpp
	void validate_decorations();
	void create_opcodes(uint32_t profile, uint32_t version, const char *macros, Options options);
	uint32_t find_entry() const;
	void add_capabilities();
	// CompilerCapabilities.cpp
	void add_storage_capabilities();
	bool has_16bit_type(const String &type, Flags kinds, uint32_t depth) const;
	bool has_16bit_arithmetic(Flags kinds) const;
	bool has_int16_extension() const;
	void add_entry_point(uint32_t entry, uint32_t profile, uint32_t version);
	void remove_unused_structures(Array<uint32_t> &declarations);
	bool is_alias(const Variable &variable) const;
	void add_names(uint32_t entry, const char *macros, Options options);
	void add_decorations();
	void add_global_variables();
	void close_unused_functions(uint32_t entry);
	void add_functions();
	bool is_last_block_reachable(const Array<uint32_t> &body) const;
	static const char *get_name_prefix(uint32_t model);

	// --- expressions: CompilerExpressions.cpp
	uint32_t parse_expression(const char *&src, const String &type, Function &function, Scope *scope);
	enum class Opcode : uint32_t;
	enum LazyOperand : uint32_t;
	struct Code;
	struct Operand;
	struct Arm;
	static const char *get_name(Opcode code);
	static uint32_t get_priority(Opcode code);
	static uint32_t read_lazy_operand(const char *src, LazyOperand kind, String &dest);
	static bool is_assignment(const char *s, bool &swizzle);
	static uint32_t read_suffix(const char *src, bool &length);
	static Flags get_bool_flags(Flags flags);
	static Operand pop(Array<Operand> &stack);
	static void push(Array<Operand> &stack, uint32_t id, uint32_t pointer = ~0u);
	static uint32_t get_id(Compiler &compiler, Operand &operand, const String &type = String());
	static uint32_t emit(Compiler &compiler, Function &function, uint32_t opcode, uint32_t type, std::initializer_list<uint32_t> operands);
	static void apply_swizzle(Compiler &compiler, Function &function, Array<Operand> &stack, const String &name);
	static void apply_increment(Compiler &compiler, Function &function, Array<Operand> &stack, Opcode code);
	static void apply_prefix(Compiler &compiler, Function &function, Array<Operand> &stack, Opcode code);
	static void convert_operands(Compiler &compiler, Function &function, uint32_t &left, uint32_t &right);
	static bool apply_product(Compiler &compiler, Function &function, Array<Operand> &stack, uint32_t left, uint32_t right);
	static void apply_select(Compiler &compiler, Function &function, Array<Operand> &stack, uint32_t left, uint32_t right);
	static void apply_shift(Compiler &compiler, Function &function, Array<Operand> &stack, Opcode code, uint32_t left, uint32_t right);
	static bool apply_matrix(Compiler &compiler, Function &function, Array<Operand> &stack, Opcode code, uint32_t left, uint32_t right);
	static void apply_binary(Compiler &compiler, Function &function, Array<Operand> &stack, Opcode code);
	static uint32_t compare_values(Compiler &compiler, Function &function, uint32_t left, uint32_t right);
	static bool is_plain(const Compiler &compiler, const Array<uint32_t> &words, uint32_t start, uint32_t end);
	static void open_block(Compiler &compiler, Function &function);
	static uint32_t get_label(Compiler &compiler, Function &function);
	static Arm compile_arm(Compiler &compiler, Function &function, Scope *scope, const String &text);
	static void place_arm(Compiler &compiler, Function &function, const Arm &arm, const uint32_t *words);
	static Flags get_common_flags(Flags lf, Flags rf);
	static uint32_t convert_arm(Compiler &compiler, Function &function, uint32_t id, Flags common, Flags other);
	static void apply_logical(Compiler &compiler, Function &function, Scope *scope, Array<Operand> &stack, Opcode code, const String &text);
	static void apply_condition(Compiler &compiler, Function &function, Scope *scope, Array<Operand> &stack, const String &true_text, const String &false_text);
	static uint32_t convert_result(Compiler &compiler, Function &function, Operand &operand, const String &type, Scope *scope);
	static void apply_index(Compiler &compiler, Function &function, Scope *scope, Array<Operand> &stack, const String &text);
	static bool is_read_only(const Compiler &compiler, const Variable &variable);
	static Opcode read_operator(const char *s, bool &operand, uint32_t &size);
	void parse_variable_operand(const char *&s, const String &word, uint32_t index, Array<Code> &output, Function &function, Scope *scope);
	Code parse_call_operand(const char *&s, const String &word, Scope *scope);
	void apply_load(const Code &code, Array<Operand> &stack, Function &function, Scope *scope);
	void apply_assign(const Code &code, Array<Operand> &stack, Function &function, Scope *scope);
	void apply_code(const Code &code, Array<Operand> &stack, Function &function, Scope *scope);

	// --- constant expressions: CompilerConstExpr.cpp
	String evaluate_constant(const char *text, const Scope *scope);
	static uint32_t read_constant_operator(const char *&s, bool operand);
	String evaluate_constant_name(const char *&s, const Scope *scope);
	static String fold_constant(uint32_t code, const String &left, const String &right);
	void check_literal(const char *text) const;
	// the value text of a const, rewritten so that it reads back as the declared scalar type
	static String get_typed_value(const String &type, const String &value);
	static String convert_scalar(const String &value);
	static double read_text_float(const String &text, uint32_t width);
	static String get_float_text(double value, uint32_t width);
	static String select_component(const String &value, const char *&text);

	// --- specialization constants: CompilerSpecialization.cpp
	bool uses_specialization(const char *text, const Scope *scope);
	void add_specialization(uint32_t index, const String &value);
	uint32_t add_specialization_value(const char *text, const String &type, const String &name);
	void add_workgroup_size(uint32_t index);
	uint32_t parse_specialized_length(const char *&text, const Scope *scope, const String &name, uint32_t &size);
	uint32_t add_specialized_array(const String &type, uint32_t size, const Scope *scope);
	// default values of specialization constants by variable index (the text of a default or of an initializer),
	// used to measure arrays they size; the size constants of such arrays by variable index
	Map<uint32_t, String> specialization_defaults;
	Map<uint32_t, uint32_t> specialization_lengths;
	bool specialization_default_mode = false;

	// --- constants and folding: CompilerConstants.cpp
	uint32_t add_constant(const String &type, const Constant &value);
	uint32_t add_constant(const String &type, const String &text);
	uint32_t add_constant(const String &type, uint64_t value);
	uint32_t add_constant(const char *type, uint64_t value);
	const Constant *get_constant(uint32_t id) const;
	// a const array or structure from its constructor text: one constant composite, which becomes the variable's id
	uint32_t add_constant_composite(const String &text, uint32_t variable, const Scope *scope);
	uint32_t add_constant_value(const String &type, uint32_t &length, uint32_t type_id, const char *text, const Scope *scope);
	static uint32_t get_integer_width(Flags flags);
	static uint64_t wrap_value(Flags flags, uint64_t value);
	static double to_f64(uint64_t bits);
	static uint64_t from_f64(double value);
	static bool convert_f64(double value, bool is_signed, uint64_t &ret);
	static uint64_t read_component(Flags flags, const char *text);
	// floats rounded as the device rounds (CompilerFloat.cpp): a number text to the nearest value of a width in one
	// step (a suffix of another width is read at that width first), a value to a width, a value to a text read back exactly
	static double read_float(const char *text, uint32_t width);
	static double round_float(double value, uint32_t width);
	static String print_float(double value);
	static uint32_t get_float_width(Flags flags);

	// --- built-in functions: CompilerBuiltins.cpp, CompilerBuiltinStd450.cpp, CompilerBuiltinTextures.cpp, CompilerBuiltinMisc.cpp
	uint32_t parse_internal_function(const char *arguments, const String &name, Function &function, Scope *scope);
	uint32_t parse_external_function(const char *arguments, const String &name, Function &function, Scope *scope);
	// The call of a built-in whose arguments are read: by the family of its name and count.
	uint32_t compile_internal_call(BuiltinCall &call);
	uint32_t compile_external_call(BuiltinCall &call);
	// Splits the text between a call's parentheses at its top-level commas.
	static void split_builtin_arguments(const char *arguments, Array<String> &pieces);
	static uint32_t parse_argument(BuiltinCall &call, const String &piece);
	// Reads an argument that names a variable and returns its pointer.
	static uint32_t parse_builtin_reference(BuiltinCall &call, const String &piece, bool write = false);
	static uint32_t find_location(BuiltinCall &call, const String &piece, uint32_t storage);
	// The opcode chosen by the kind of the flags (0 for a kind without a form).
	static uint32_t get_builtin_opcode(Flags flags, uint32_t float_op, uint32_t signed_op, uint32_t unsigned_op, uint32_t bool_op);
	// The result type id of a rule, measured on the flags of the first argument.
	static uint32_t get_builtin_type(BuiltinCall &call, BuiltinResult result);
	// Emits {type, id, operands} and registers the new id; type 0 emits the operands alone and gives ~0u.
	static uint32_t emit_builtin(BuiltinCall &call, uint32_t opcode, uint32_t type, std::initializer_list<uint32_t> operands, const Array<uint32_t> *extra = nullptr);
	// The argument converted to the first argument's type: a constant of another kind is cast, a scalar next to a vector widened.
	static uint32_t match_builtin_argument(BuiltinCall &call, uint32_t argument, uint32_t type);
	static bool promote_builtin_arguments(BuiltinCall &call, uint32_t first, uint32_t end, bool force);
	// The bit field and bit search instructions take 32-bit integers: 16-bit arguments are widened, and the flags the
	// result goes back to are returned (0 when nothing was widened, and narrow_bit_result then changes nothing).
	static Flags widen_bit_arguments(BuiltinCall &call, const char *family);
	static uint32_t narrow_bit_result(BuiltinCall &call, Flags narrow, uint32_t result);
	static uint32_t parse_extended(BuiltinCall &call);
	static bool is_matched(const String &name);
	// Families: true when the name and count belong to one; the result is ~0u for calls without a value.
	static bool parse_texture_builtin(BuiltinCall &call, uint32_t &result);
	static bool parse_misc_builtin(BuiltinCall &call, uint32_t &result);
	static uint32_t get_texel_type(Compiler &c, Flags flags, bool scalar);
	static uint32_t split_sampler(BuiltinCall &call, uint32_t sampler);
	static uint32_t store_sparse(BuiltinCall &call, uint32_t opcode, uint32_t texel_type, uint32_t texel_pointer, const Array<uint32_t> &operands);
	static uint32_t get_sparse_opcode(uint32_t opcode);
	static void append_operands(Array<uint32_t> &words, uint32_t mask, uint32_t bias, uint32_t lod, uint32_t dx, uint32_t dy, uint32_t offset, uint32_t sample);
	static uint32_t parse_size(BuiltinCall &call);
	static uint32_t parse_samples(BuiltinCall &call);
	static uint32_t parse_sample(BuiltinCall &call, bool sparse);
	static uint32_t parse_fetch(BuiltinCall &call, bool sparse);
	static uint32_t get_image_variable(const Compiler &c, const Function &function, uint32_t id);
	static uint32_t get_image_format(const Compiler &c, uint32_t type);
	static void check_image_access(const BuiltinCall &call, uint32_t image, bool read, bool write);
	static uint32_t parse_image(BuiltinCall &call, bool store);
	static uint32_t convert_texel(BuiltinCall &call, uint32_t value);
	static void check_coordinate(BuiltinCall &call, bool integer);
	static void check_operand(const BuiltinCall &call, uint32_t id, const char *what, bool integer, uint32_t size, bool constant);
	static uint32_t constant(Compiler &c, uint32_t value);
	[[noreturn]] static void unknown_function(const BuiltinCall &call);
	[[noreturn]] static void mismatched_function(const BuiltinCall &call, const char *family, uint32_t argument);
	[[noreturn]] static void unknown_barrier(const BuiltinCall &call);
	static bool parse_geometry(BuiltinCall &call);
	static bool parse_control_barrier(BuiltinCall &call);
	static bool parse_memory_barrier(BuiltinCall &call);
	static bool parse_atomic(BuiltinCall &call, uint32_t &result);
	static bool parse_subgroup(BuiltinCall &call, uint32_t &result);
	static bool parse_ray_tracing(BuiltinCall &call, uint32_t &result);
	static bool parse_ray_query(BuiltinCall &call, uint32_t &result);
	static bool is_comparison(uint32_t opcode);
	static bool parse_other(BuiltinCall &call, uint32_t &result);

	// --- variables, assignments and constructors: CompilerVariables.cpp
	uint32_t get_variable(const String &name, const Scope *scope);
	uint32_t parse_variable(const char *&source, const String &name, Function &function, Scope *scope, bool write);
	uint32_t parse_assignment(const char *&source, const String &name, Function &function, Scope *scope);
	uint32_t parse_constructor(const char *arguments, const String &type, Function &function, Scope *scope);
	String expand_initializer_list(const String &type, uint32_t length, const char *text, const Scope *scope);
	const String &get_initializer(const String &type, uint32_t length, const String &text, String &list, const Scope *scope);
	// the structure around the last member that parse_variable selected: its type, the access chain to it, the position
	struct MemberAccess {
		uint32_t structure = ~0u;
		uint32_t base = 0;
		uint32_t storage = ~0u;
		uint32_t position = ~0u;
		Array<uint32_t> chain;
	};
	MemberAccess member_access;
	static bool is_name_start(char c);
	static uint32_t load(Compiler &compiler, Function &function, uint32_t pointer);
	static void store(Compiler &compiler, Function &function, uint32_t pointer, uint32_t value);
	static Flags get_bool_memory_flags(Flags flags);
	static uint32_t shuffle(Compiler &compiler, Function &function, uint32_t type, uint32_t first, uint32_t second, const Array<uint32_t> &components);
	static uint32_t construct(Compiler &compiler, Function &function, uint32_t type, const Array<uint32_t> &parts);
	static uint32_t copy_parameter(Compiler &compiler, uint32_t index);
	static void check_access(const Compiler &compiler, uint32_t index, const String &name, bool write);
	static uint32_t get_assignment_opcode(const String &op, Flags flags);
	static void flatten(Compiler &compiler, Function &function, uint32_t value, Array<uint32_t> &components);
	static uint32_t build_matrix(Compiler &compiler, Function &function, uint32_t type, const Array<uint32_t> &components);
	static uint32_t construct_composite(Compiler &compiler, const char *arguments, uint32_t type_id, uint32_t length, const Array<String> &types, const Array<uint32_t> &lengths, const String &name, Function &function, Scope *scope);
	static uint32_t convert_bool(Compiler &compiler, Function &function, Flags target, uint32_t value);

	// --- opcode helpers: CompilerOpcodes.cpp
	uint32_t add_unary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t operand);
	uint32_t add_binary_opcode(Function &function, uint32_t opcode, uint32_t type, uint32_t left, uint32_t right);
	uint32_t add_expand_opcode(Function &function, uint32_t type, uint32_t scalar);
	uint32_t add_extract_opcode(Function &function, uint32_t type, uint32_t composite, const Array<uint32_t> &indices);
	uint32_t add_cast_opcodes(Function &function, Flags target, uint32_t value);

	void add_opcode(Function &function, uint32_t opcode, std::initializer_list<uint32_t> words = {}, const Array<uint32_t> *extra = nullptr);
	void add_opcode(uint32_t opcode, std::initializer_list<uint32_t> words = {}, const Array<uint32_t> *extra = nullptr);

	void add_opcode(uint32_t opcode, const String &name, const Array<uint32_t> *words = nullptr);
	void add_opcode(uint32_t opcode, uint32_t word, const String &name, const Array<uint32_t> *words = nullptr);
	void add_opcode(uint32_t opcode, uint32_t word_0, uint32_t word_1, const String &name, const Array<uint32_t> *words = nullptr);
	void add_opcode(const String &name);

	static uint32_t get_swizzle(char c);
	static bool is_terminator(uint32_t opcode);
	static bool is_integer(Flags flags);
	static bool is_convertible(const Constant &value, Flags target);
	static void append_literal(Array<uint32_t> &words, const String &name);
	static void append_named(Array<uint32_t> &words, uint32_t opcode, std::initializer_list<uint32_t> fixed, const String &name, const Array<uint32_t> *extra);

	// --- built-in variables: CompilerBuiltinVariables.cpp
	uint32_t add_builtin(const String &name);
	void declare_builtin(const String &name, const String &text);
	uint32_t get_execution_mode(uint32_t key) const;
	void add_ray_tracing_builtin(const String &name);
	void add_stage_builtin(const String &name);
	static bool is_one_of(const String &name, std::initializer_list<const char*> names);
	static bool is_model(uint32_t model, std::initializer_list<uint32_t> models);

	// Recursion in the parsers follows the nesting of the shader text, so it is capped.
	enum { MaxNesting = 256 };
	// ids from here on are kept in far_targets rather than in the list
	enum : uint32_t { MaxListedTarget = 1u << 22 };
	struct NestingGuard {
		explicit NestingGuard(Compiler &compiler);
		~NestingGuard();
		Compiler &compiler;
	};
	uint32_t nesting = 0;

	// per-compile state
	Set<String> extensions;
	Set<uint32_t> capabilities;
	uint32_t execution_model = ~0u;
	Map<uint32_t, uint32_t> execution_modes;
	uint32_t local_size[3] = { 0, 0, 0 };
	uint32_t local_size_ids[3] = { ~0u, ~0u, ~0u };
	Map<uint32_t, uint32_t> specialization_ids;
	Scope scope;
	Array<Variable> variables;
	Array<Structure> structures;
	Array<Function> functions;
	Array<uint32_t> words;
	uint32_t num_ids = 1;
	uint32_t std450_id = ~0u;
	Map<uint32_t, Constant> constants;
	Map<String, uint32_t> registry;
	Map<uint32_t, uint32_t> indices;
	// targets by id: ids are handed out in order, so a list indexed by id finds them without a search; an id
	// beyond its reach is kept in the map
	Array<Target> targets;
	Map<uint32_t, Target> far_targets;
	const Target *find_target(uint32_t id) const;
	Target *find_target(uint32_t id) { return const_cast<Target*>(static_cast<const Compiler*>(this)->find_target(id)); }
	Map<uint32_t, uint32_t> strides;
	// bool and bvec members of blocks, which memory holds as 32-bit uints (variable indices); pointers to them or
	// their components, with the uint type they point to
	Set<uint32_t> bool_members;
	Map<uint32_t, uint32_t> bool_pointers;

	// name tables, built once per object
	Map<String, const char*> type_names;
	Set<String> function_names;
	Set<String> std450_names;
	Set<String> reserved_names;
	Map<String, uint32_t> format_names;
	Map<String, uint32_t> builtin_names;
	Map<String, uint32_t> storage_names;
	Map<String, uint32_t> block_names;
	Map<String, uint32_t> decoration_names;
	Map<String, uint32_t> fragment_names;
	Map<String, uint32_t> layout_names;
};

}
