// Variables: access chains, assignments, constructors and built-in variables; every module passes spirv-val.
#include "CompilerTestUtil.h"

#include <cstring>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Shared declarations put ahead of every test body: a compute workgroup of 8 by 4, storage buffers
// at bindings 0 to 2 (the second readonly, the third writeonly), a uniform block, a struct S, the
// global constant K = 2.0 and plain globals. Several expectations rest on these sizes, for example
// gl_WorkGroupSize.x * 10u + gl_WorkGroupSize.y folds to 8 * 10 + 4 = 84, and ints.length() +
// floats.length() folds to 8 + 8 = 16.
const char *const header =
	"layout(local_size_x = 8, local_size_y = 4) in;\n"
	"layout(binding = 0) buffer Data { int ints[8]; uint uints[8]; float floats[8]; vec4 v4; mat3 m3; mat4 m4; };\n"
	"layout(binding = 1) readonly buffer In { float inputs[4]; };\n"
	"layout(binding = 2) writeonly buffer Out { float outputs[4]; };\n"
	"layout(binding = 3) uniform Parameters { float scale; };\n"
	"struct S { float a; vec2 b[2]; };\n"
	"const float K = 2.0;\n"
	"int i, u2; uint u; float f, g; bool b; vec2 v2; vec3 v3; ivec3 iv3; S s;\n";

// Builds one module from the header, the optional function definitions and the body wrapped as
// main; the functions come before main so a body can call them, as ParameterCopy does with sum.
std::string shader(const std::string &body, const char *functions = "") {
	return std::string(header) + functions + "void main() {\n" + body + "\n}\n";
}

// Keeps every matching instruction in module order, so callers can take the first access chain or
// the last store by position.
std::vector<Instruction> find(const std::vector<uint32_t> &words, uint32_t opcode) {
	std::vector<Instruction> ret;
	for(const Instruction &i : instructions(words)) {
		if(i.opcode == opcode) ret.push_back(i);
	}
	return ret;
}

// The 32-bit words of a scalar or composite constant, by id.
std::vector<uint32_t> constant_words(const std::vector<uint32_t> &words, uint32_t id) {
	for(const Instruction &i : instructions(words)) {
		// An OpConstant holds its result type, its result id and then the value; only the first
		// value word is returned, which covers the 32-bit scalars these tests compare.
		if(i.opcode == SpvOpConstant && i.operands[1] == id) return { i.operands[2] };
		if(i.opcode == SpvOpConstantComposite && i.operands[1] == id) {
			std::vector<uint32_t> ret;
			// Constituents start at operand 2 and are themselves constant ids, so the recursion
			// flattens nested composites: a mat3 yields its three column vectors one after
			// another, nine words in column order.
			for(size_t j = 2; j < i.operands.size(); j++) {
				std::vector<uint32_t> part = constant_words(words, i.operands[j]);
				ret.insert(ret.end(), part.begin(), part.end());
			}
			return ret;
		}
	}
	// An id that is not a constant, such as a value computed at run time, gives an empty vector,
	// so comparing it with expected words fails when nothing was folded.
	return {};
}

// Gives the bit pattern a float has inside an OpConstant word; memcpy copies the bytes without
// breaking aliasing rules.
uint32_t bits(float value) {
	uint32_t ret;
	memcpy(&ret, &value, sizeof(ret));
	return ret;
}

} // namespace

TEST(CompilerVariable, AssignmentsAndConstructorsPassValidation) {
	// present lists opcodes that must appear at least once and absent those that must not appear
	// at all; for example one component assigned through v.y must use an access chain and no
	// shuffle, and a vec4 of literals must become a constant composite, not a construct
	// instruction.
	struct Case {
		const char *body;
		std::vector<uint32_t> present;
		std::vector<uint32_t> absent;
	};
	const Case cases[] = {
		{ "vec4 v = vec4(0.0); v.y = 1.0;", { SpvOpAccessChain }, { SpvOpVectorShuffle } },
		{ "vec4 v = vec4(0.0); v.zx = vec2(f, g); v.xq = v.ww; v.wzyx = v; v4 = v;", { SpvOpVectorShuffle }, {} },
		{ "i++; i--; ++i; f++; f -= 2.0;", { SpvOpIAdd, SpvOpISub, SpvOpFAdd, SpvOpFSub }, {} },
		{ "u /= 2u; i >>= 1; u >>= 1u; i <<= 2; u %= 3u; i %= 3; i /= 2; i *= 3; i &= 1; i |= 2; i ^= 3; b &= i > 0; b |= f > g;",
			{ SpvOpUDiv, SpvOpShiftRightArithmetic, SpvOpShiftRightLogical, SpvOpShiftLeftLogical, SpvOpUMod, SpvOpSMod, SpvOpSDiv, SpvOpIMul,
				SpvOpBitwiseAnd, SpvOpBitwiseOr, SpvOpBitwiseXor, SpvOpLogicalAnd, SpvOpLogicalOr }, {} },
		{ "m3 *= 2.0;", { SpvOpMatrixTimesScalar }, { SpvOpFMul } },
		{ "v3 *= 2.0; v3 /= 2.0;", { SpvOpVectorTimesScalar, SpvOpFDiv }, {} },
		{ "iv3 *= 2;", { SpvOpIMul, SpvOpConstantComposite }, {} },
		{ "v3 *= m3; m3 *= m3; v3 *= v3;", { SpvOpVectorTimesMatrix, SpvOpMatrixTimesMatrix, SpvOpFMul }, {} },
		{ "v4.xy *= 2.0; v4.zw += vec2(1.0, 2.0);", { SpvOpVectorTimesScalar, SpvOpFAdd, SpvOpVectorShuffle }, {} },
		{ "f = g = 1.0; i = u2 = i += 3;", { SpvOpLoad }, {} },
		{ "f = 1; f = i; i = int(f); f = u;", { SpvOpConvertSToF, SpvOpConvertFToS, SpvOpConvertUToF }, {} },
		{ "v4 = vec4(1.0, 2.0, 3.0, 4.0);", { SpvOpConstantComposite }, { SpvOpCompositeConstruct } },
		{ "v4 = vec4(v3, 1.0); v4 = vec4(f, v2, g);", { SpvOpCompositeConstruct }, {} },
		{ "iv3 = ivec3(v3);", { SpvOpConvertFToS }, { SpvOpCompositeConstruct } },
		{ "v3 = vec3(1.0); v3 = vec3(f); v2 = vec2(v4); f = float(v3); i = int(u); u = uint(2.5);", { SpvOpCompositeConstruct, SpvOpVectorShuffle, SpvOpCompositeExtract, SpvOpBitcast }, {} },
		{ "m3 = mat3(m4); m4 = mat4(m3); m3 = mat3(2.0); m3 = mat3(f); m4 = mat4(v4, v4, v4, v4);", { SpvOpCompositeConstruct, SpvOpCompositeExtract }, {} },
		{ "m3 = mat3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0); mat2 m = mat2(v4); m = mat2(f, g, f, g);", { SpvOpConstantComposite }, {} },
		{ "s.a = 1.0; s.b[1].y = f; s.b[0] = v2; f = s.b[i].x + s.a;", { SpvOpAccessChain }, {} },
		{ "ints[i] = i; uints[u] = u; v4[i] = f; m4[1][2] = f; m3[0] = v3; f = m4[u].y;", { SpvOpAccessChain }, {} },
		{ "f = inputs[0] + scale * K; outputs[1] = f;", { SpvOpAccessChain }, {} },
		{ "v3 = vec3(gl_GlobalInvocationID) + vec3(gl_WorkGroupSize) + vec3(gl_LocalInvocationID) + vec3(gl_NumWorkGroups) + vec3(gl_WorkGroupID); u = gl_LocalInvocationIndex;", { SpvOpConvertUToF }, {} },
		{ "f = K; const int c = 3; i = c; const vec3 cv = vec3(1.0, 2.0, 3.0); v3 = cv; v3 = -cv;", {}, {} },
	};
	// ASSERT stops at the first body that fails to compile, since its opcode counts would say
	// nothing; the body text goes into every message so a failing case can be told apart.
	for(const Case &c : cases) {
		Result result = compile(shader(c.body));
		ASSERT_TRUE(result.ok) << c.body << "\n" << result.log;
		for(uint32_t opcode : c.present) EXPECT_NE(count_opcode(result.words, opcode), 0u) << c.body << " opcode " << opcode;
		for(uint32_t opcode : c.absent) EXPECT_EQ(count_opcode(result.words, opcode), 0u) << c.body << " opcode " << opcode;
	}
}

// The swizzle on the left merges the new components into the old vector.
TEST(CompilerVariable, SwizzleAssignment) {
	Result result = compile(shader("vec4 v = vec4(0.0); v.zx = vec2(f, g); v4 = v;"));
	ASSERT_TRUE(result.ok) << result.log;
	std::vector<Instruction> shuffles = find(result.words, SpvOpVectorShuffle);
	ASSERT_EQ(shuffles.size(), 1u);
	// Shuffle operands are result type, result id, two source vectors and then the selectors,
	// hence the skip of four. The first source is the assigned vec2 (selectors 0 and 1), the
	// second the old v (selectors 2 to 5): x takes new[1] = 1, y keeps old y = 3, z takes new[0] =
	// 0 and w keeps old w = 5, giving { 1, 3, 0, 5 }.
	EXPECT_EQ(std::vector<uint32_t>(shuffles[0].operands.begin() + 4, shuffles[0].operands.end()), std::vector<uint32_t>({ 1, 3, 0, 5 }));

	result = compile(shader("vec4 v = vec4(0.0); v.xq = vec2(f, g); v4 = v;"));
	ASSERT_TRUE(result.ok) << result.log;
	shuffles = find(result.words, SpvOpVectorShuffle);
	ASSERT_EQ(shuffles.size(), 1u);
	// Here q names the fourth component: x takes new[0] = 0, y and z keep old 3 and 4, and w takes
	// new[1] = 1, giving { 0, 3, 4, 1 }.
	EXPECT_EQ(std::vector<uint32_t>(shuffles[0].operands.begin() + 4, shuffles[0].operands.end()), std::vector<uint32_t>({ 0, 3, 4, 1 }));

	// one component is a store through an access chain with the constant index 1
	result = compile(shader("vec4 v = vec4(0.0); v.y = 1.0; v4 = v;"));
	ASSERT_TRUE(result.ok) << result.log;
	std::vector<Instruction> chains = find(result.words, SpvOpAccessChain);
	// The test takes the first chain in module order as the one for v.y; its operand 3, the first
	// index after result type, result id and base, must be the constant 1.
	ASSERT_EQ(chains.size(), 2u);
	EXPECT_EQ(constant_words(result.words, chains[0].operands[3]), std::vector<uint32_t>({ 1 }));
}

// Values that fold at compile time: constructors of constants, local and global constants, built-in constants.
TEST(CompilerVariable, ConstantValues) {
	// Each body ends with the assignment under test, and value is the flat word list its stored
	// constant must have.
	struct Case {
		const char *body;
		std::vector<uint32_t> value;
	};
	// Worked values: const uint 7 / 2u truncates to 3; mat3(mat2(1, 2, 3, 4)) puts the columns (1,
	// 2) and (3, 4) top-left and fills the rest from the identity, so the last word is 1.0; mat3
	// of a mat4 keeps the upper-left 3 by 3, dropping 4, 8, 12 and 13 to 16; constructors fed from
	// matrices, like vec4(mat3x2(...)) or float(mat2x3(...)), take components in column order and
	// stop once the target is full.
	const Case cases[] = {
		{ "const float h = 1; floats[0] = h / 2;", { bits(0.5f) } },
		{ "const uint n = 7; uints[0] = n / 2u;", { 3 } },
		{ "floats[0] = K * 1.5;", { bits(3.0f) } },
		{ "v4 = vec4(1.0, 2.0, 3.0, 4.0);", { bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f) } },
		{ "v4 = vec4(vec2(1, 2), 3u, 4);", { bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f) } },
		{ "v4 = vec4(3.0);", { bits(3.0f), bits(3.0f), bits(3.0f), bits(3.0f) } },
		{ "v4 = vec4(1.0, 2.0, 3.0, 4.0).wzyx;", { bits(4.0f), bits(3.0f), bits(2.0f), bits(1.0f) } },
		{ "uints[0] = gl_WorkGroupSize.x * 10u + gl_WorkGroupSize.y;", { 84 } },
		{ "m3 = mat3(2.0);", { bits(2.0f), 0, 0, 0, bits(2.0f), 0, 0, 0, bits(2.0f) } },
		{ "m3 = mat3(mat2(1.0, 2.0, 3.0, 4.0));", { bits(1.0f), bits(2.0f), 0, bits(3.0f), bits(4.0f), 0, 0, 0, bits(1.0f) } },
		{ "m3 = mat3(mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16));", { bits(1.0f), bits(2.0f), bits(3.0f), bits(5.0f), bits(6.0f), bits(7.0f), bits(9.0f), bits(10.0f), bits(11.0f) } },
		{ "m3 = mat3(mat3x2(1, 2, 3, 4, 5, 6), vec3(7, 8, 9));", { bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f), bits(5.0f), bits(6.0f), bits(7.0f), bits(8.0f), bits(9.0f) } },
		{ "v4 = vec4(mat2(1.0, 2.0, 3.0, 4.0));", { bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f) } },
		{ "v4 = vec4(mat3x2(1, 2, 3, 4, 5, 6));", { bits(1.0f), bits(2.0f), bits(3.0f), bits(4.0f) } },
		{ "floats[0] = float(mat2x3(5, 6, 7, 8, 9, 10));", { bits(5.0f) } },
		{ "ints[0] = ints.length() + floats.length();", { 16 } },
	};
	for(const Case &c : cases) {
		Result result = compile(shader(c.body));
		ASSERT_TRUE(result.ok) << c.body << "\n" << result.log;
		// The last OpStore is the assignment each body ends with; operand 1 of a store is the
		// stored object, and it must be a constant id whose words equal the expected value, so an
		// unfolded value fails.
		std::vector<Instruction> stores = find(result.words, SpvOpStore);
		ASSERT_FALSE(stores.empty()) << c.body;
		EXPECT_EQ(constant_words(result.words, stores.back().operands[1]), c.value) << c.body;
	}
}

// Each body must fail with exactly the given message, trailing newline included; entries whose
// message is "<compiled>" are bodies that must be accepted, such as matrix += and -= with a matrix
// or a scalar, or a comparison used as a statement.
TEST(CompilerVariable, Errors) {
	struct Case {
		const char *body, *message;
	};
	const Case cases[] = {
		{ "v2.z = 1.0;", "invalid swizzle \"z\" for f32v2\n" },
		{ "v2.xz = vec2(1.0);", "invalid swizzle \"xz\" for f32v2\n" },
		{ "f.xy = vec2(1.0);", "invalid swizzle \"xy\" for f32\n" },
		{ "v4.xyzwx = v4;", "invalid swizzle size 5\n" },
		{ "b++;", "unknown operator\n" },
		{ "f %= 2.0;", "unknown operator\n" },
		{ "f <<= 1;", "unknown operator\n" },
		{ "m3 += m3; m3 -= 1.0; m3 /= m3;", "<compiled>" },
		{ "m3 %= m3;", "unknown operator\n" },
		{ "m3 += m4;", "invalid operator Add for f32v3m3 and f32v4m4\n" },
		{ "f == 1.0;", "<compiled>" },
		{ "b = 1;", "invalid value \"1\" for b32\n" },
		{ "v3 = v2;", "can't assign f32v2 to f32v3\n" },
		{ "v3.xy = v3;", "can't assign f32v3 to f32v2\n" },
		{ "f = b;", "can't convert b32 to f32\n" },
		{ "i = f = 1.0;", "can't assign f32 to i32\n" },
		{ "v2 = vec2(f, g, f);", "too many arguments for f32v2\n" },
		{ "v3 = vec3();", "not enough arguments for f32v3\n" },
		{ "v4 = vec4(v2);", "not enough arguments for f32v4\n" },
		{ "v4 = vec4(v2, f);", "not enough arguments for f32v4\n" },
		{ "inputs[0] = 1.0;", "can't write to readonly buffer\n" },
		{ "f = outputs[0];", "can't read from writeonly buffer\n" },
		{ "scale = 1.0;", "can't write to read-only variable scale\n" },
		{ "gl_GlobalInvocationID.x = 1u;", "can't write to read-only variable gl_GlobalInvocationID\n" },
		{ "const int c = 1; c = 2;", "can't assign to constant c\n" },
		{ "const float h = 1.0; h += 1.0;", "can't assign to constant h\n" },
		{ "K = 3.0;", "can't assign to constant K\n" },
		{ "K++;", "can't assign to constant K\n" },
		{ "gl_WorkGroupSize = uvec3(1u);", "can't assign to constant gl_WorkGroupSize\n" },
		{ "s.c = 1.0;", "can't find \"c\" member in \"S\" structure\n" },
		{ "ints[1.0] = 1;", "invalid index type f32\n" },
		{ "ints[1 2] = 1;", "invalid expression\n" },
		{ "f = gl_FragCoord.x;", "unexpected \"gl_FragCoord\"\n" },
		{ "gl_Position = vec4(1.0);", "unexpected \"gl_Position\"\n" },
	};
	for(const Case &c : cases) EXPECT_EQ(error(shader(c.body)), c.message) << c.body;
}

// A by-value parameter becomes a local on its first write; reads use the parameter itself.
TEST(CompilerVariable, ParameterCopy) {
	// The compiler object outlives compile so its variable list can be inspected; in sum only a is
	// written (a += c) while b is only read, so one copy of a is expected and none of b.
	CompilerTestAccess compiler;
	Result result = compile(compiler, shader("ints[0] = sum(1, 2);", "int sum(int a, int b) { int c = b; a += c; return a + b; }\n"));
	ASSERT_TRUE(result.ok) << result.log;
	// renamed counts names beginning with "_a"; locals counts variables named "a" that belong to a
	// function (function != ~0u) and are not parameters (parameter == ~0u).
	uint32_t renamed = 0, locals = 0;
	for(const Compiler::Variable &variable : compiler.variables) {
		if(variable.name.begins("_a")) renamed++;
		if(variable.name == "a" && variable.parameter == ~0u && variable.function != ~0u) locals++;
	}
	EXPECT_EQ(renamed, 1u);
	EXPECT_EQ(locals, 1u);
}

// Built-in variables are declared by stage and mode on their first use.
TEST(CompilerVariable, BuiltinDeclarations) {
	// A mode whose literal is none carries no operand; type is the expected type name or nullptr
	// when the name must not resolve; length is the array length, none for a non-array; storage
	// none skips the storage check.
	struct Case {
		uint32_t model;
		std::vector<std::pair<uint32_t, uint32_t>> modes;
		const char *name;
		const char *type;
		uint32_t length;
		uint32_t storage;
	};
	const uint32_t none = ~0u;
	// Declarations follow the modes: a tessellation-control gl_out resolves only once
	// OutputVertices gives it the length 3, a geometry gl_in gets 3 entries for triangles, 4 for
	// lines with adjacency and none without an input primitive mode, and a mesh shader with 10
	// triangle primitives gets gl_PrimitiveIndicesNV of 10 * 3 = 30 entries.
	const Case cases[] = {
		{ SpvExecutionModelGLCompute, {}, "gl_GlobalInvocationID", "u32v3", none, SpvStorageClassInput },
		{ SpvExecutionModelGLCompute, {}, "gl_FragCoord", nullptr, none, none },
		{ SpvExecutionModelVertex, {}, "gl_Position", "f32v4", none, SpvStorageClassOutput },
		{ SpvExecutionModelVertex, {}, "gl_VertexIndex", "i32", none, SpvStorageClassInput },
		{ SpvExecutionModelFragment, {}, "gl_FragCoord", "f32v4", none, SpvStorageClassInput },
		{ SpvExecutionModelFragment, {}, "gl_FrontFacing", "b32", none, SpvStorageClassInput },
		{ SpvExecutionModelFragment, {}, "gl_SampleMask", "i32", 1, SpvStorageClassOutput },
		{ SpvExecutionModelTessellationControl, {}, "gl_out", nullptr, none, none },
		{ SpvExecutionModelTessellationControl, { { SpvExecutionModeOutputVertices, 3 } }, "gl_out", "gl_PerVertex", 3, SpvStorageClassOutput },
		{ SpvExecutionModelTessellationControl, {}, "gl_in", "gl_PerVertexIn", 32, SpvStorageClassInput },
		{ SpvExecutionModelTessellationEvaluation, {}, "gl_TessLevelOuter", "f32", 4, SpvStorageClassInput },
		{ SpvExecutionModelGeometry, { { SpvExecutionModeTriangles, none } }, "gl_in", "gl_PerVertexIn", 3, SpvStorageClassInput },
		{ SpvExecutionModelGeometry, { { SpvExecutionModeInputLinesAdjacency, none } }, "gl_in", "gl_PerVertexIn", 4, SpvStorageClassInput },
		{ SpvExecutionModelGeometry, {}, "gl_in", nullptr, none, none },
		{ SpvExecutionModelMeshNV, { { SpvExecutionModeOutputPrimitivesNV, 10 }, { SpvExecutionModeOutputTrianglesNV, none } }, "gl_PrimitiveIndicesNV", "u32", 30, SpvStorageClassOutput },
		{ SpvExecutionModelRayGenerationKHR, {}, "gl_RayFlagsOpaqueEXT", "u32", none, none },
		{ SpvExecutionModelGLCompute, {}, "gl_RayFlagsOpaqueEXT", nullptr, none, none },
		{ SpvExecutionModelAnyHitKHR, {}, "gl_WorldRayOriginEXT", nullptr, none, none },
		{ SpvExecutionModelClosestHitKHR, {}, "gl_HitTEXT", "f32", none, SpvStorageClassInput },
		{ SpvExecutionModelClosestHitKHR, {}, "gl_ObjectToWorldEXT", "f32v3m4", none, SpvStorageClassInput },
	};
	for(const Case &c : cases) {
		// A fresh compiler per case keeps a name declared by an earlier case from being found;
		// model and modes are set before the lookup because the declaration depends on them.
		CompilerTestAccess compiler;
		compiler.create();
		compiler.clear();
		compiler.execution_model = c.model;
		for(const auto &mode : c.modes) compiler.execution_modes.append(mode.first, mode.second);
		uint32_t index = ~0u;
		// The lookup must not throw even for a name the stage does not have; such a name yields
		// ~0u instead.
		std::string message = thrown([&] { index = compiler.get_variable(String(c.name), &compiler.scope); });
		ASSERT_EQ(message, "<nothing thrown>") << c.name;
		if(c.type == nullptr) {
			EXPECT_EQ(index, ~0u) << c.name << " in " << c.model;
			continue;
		}
		ASSERT_NE(index, ~0u) << c.name << " in " << c.model;
		const Compiler::Variable &variable = compiler.variables[index];
		EXPECT_EQ(std::string(variable.name.get()), c.name);
		EXPECT_EQ(std::string(variable.type.get()), c.type) << c.name;
		EXPECT_EQ(variable.length, c.length) << c.name;
		if(c.storage != none) EXPECT_EQ(variable.storage, c.storage) << c.name;
	}

	// the constant flags of ray tracing appear once the capability is in use
	CompilerTestAccess compiler;
	// Compute is used because, as the case above shows, it does not resolve the flag without the
	// capability; with the capability listed, the flag resolves to a constant whose value text is
	// "1u".
	compiler.create();
	compiler.clear();
	compiler.execution_model = SpvExecutionModelGLCompute;
	compiler.capabilities.append(SpvCapabilityRayTracingKHR);
	uint32_t index = compiler.get_variable(String("gl_RayFlagsOpaqueEXT"), &compiler.scope);
	ASSERT_NE(index, ~0u);
	EXPECT_EQ(std::string(compiler.variables[index].value.get()), "1u");

	// gl_Position declares the whole block once; gl_PointSize is then found, not declared again
	Result result = compile("void main() { gl_Position = vec4(1.0); gl_PointSize = 2.0; }\n", Vertex);
	// Both counts cover the whole module, so a second block type or variable made for gl_PointSize
	// would show up here.
	ASSERT_TRUE(result.ok) << result.log;
	EXPECT_EQ(count_opcode(result.words, SpvOpTypeStruct), 1u);
	EXPECT_EQ(count_opcode(result.words, SpvOpVariable), 1u);
}
