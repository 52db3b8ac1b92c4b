// The other core built-ins: barriers, atomics, subgroup functions and the remaining functions, checked against
// glslangValidator where it lowers a call the same way, with the stage rules and the messages of bad calls.
#include "CompilerTestUtil.h"
#include "support/TestSupport.h"

#include <map>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Stage values used next to Compute, Fragment and Vertex. shader() adds layout lines only for
// Compute, TessControl and Geometry, so any other stage gets none.
enum : uint32_t { TessControl = 2, Geometry = 4, RayGen = 9 };

// Locals of each scalar, vector and matrix kind that the statements refer to. Tests prepend them
// to a statement so that x, i, u3, b3, m, bal and the rest are in scope.
const char *const locals =
	"float x = 0.25; float y = 0.5; int i = -3; int j = 4; uint u = 5u; uint w = 6u; bool b = true;\n"
	"vec3 v3 = vec3(0.5); vec3 n3 = vec3(0.0, 0.0, 1.0); ivec3 i3 = ivec3(1); uvec3 u3 = uvec3(2u); bvec3 b3 = bvec3(true);\n"
	"vec2 v2 = vec2(1.0); mat3x2 m = mat3x2(1.0); uvec4 bal = uvec4(1u);\n";

// Builds a version 450 source from the stage's layout lines, then the declarations, then main
// around the body. For example, shader("x;") gives the version line, the 64-wide compute layout
// and a main containing x;.
std::string shader(const std::string &body, uint32_t stage = Compute, const std::string &declarations = std::string()) {
	std::string text = "#version 450\n";
	// Compute gets a 64-wide group, tessellation control three output vertices, and geometry
	// points in with at most two points out.
	if(stage == Compute) text += "layout(local_size_x = 64) in;\n";
	if(stage == TessControl) text += "layout(vertices = 3) out;\n";
	if(stage == Geometry) text += "layout(points) in;\nlayout(points, max_vertices = 2) out;\n";
	return text + declarations + "void main() {\n" + body + "\n}\n";
}

// Maps each type id to a short code. Widths and signedness give f32, i32 or u32, and bool gives
// b32. A vector appends v and its count to its component's code; a matrix appends m and its column
// count to its column type, so mat3x2 becomes f32v2m3. A component must be declared before its
// vector, as module order ensures, or the lookup yields an empty code. Types without a case get no
// entry, and operator[] on a missing id yields an empty string.
std::map<uint32_t, std::string> type_codes(const std::vector<uint32_t> &words) {
	std::map<uint32_t, std::string> codes;
	for(const Instruction &i : instructions(words)) {
		const std::vector<uint32_t> &o = i.operands;
		if(i.opcode == SpvOpTypeBool) codes[o[0]] = "b32";
		if(i.opcode == SpvOpTypeFloat) codes[o[0]] = "f" + std::to_string(o[1]);
		if(i.opcode == SpvOpTypeInt) codes[o[0]] = (o[2] ? "i" : "u") + std::to_string(o[1]);
		if(i.opcode == SpvOpTypeVector) codes[o[0]] = codes[o[1]] + "v" + std::to_string(o[2]);
		if(i.opcode == SpvOpTypeMatrix) codes[o[0]] = codes[o[1]] + "m" + std::to_string(o[2]);
		if(i.opcode == SpvOpTypeSampledImage) codes[o[0]] = "sampled";
	}
	return codes;
}

// Values of the scalar integer constants, by id.
std::map<uint32_t, uint32_t> integer_constants(const std::vector<uint32_t> &words) {
	std::map<uint32_t, uint32_t> ret;
	std::map<uint32_t, std::string> codes = type_codes(words);
	for(const Instruction &i : instructions(words)) {
		// Only 32-bit integer scalars are kept. The key is the result id and the value is the
		// single literal word, so float constants such as 2.0 get no entry.
		if(i.opcode == SpvOpConstant && (codes[i.operands[0]] == "u32" || codes[i.operands[0]] == "i32")) ret[i.operands[1]] = i.operands[2];
	}
	return ret;
}

// True when any OpCapability declares the given capability; order and duplicates do not matter.
bool has_capability(const std::vector<uint32_t> &words, uint32_t capability) {
	for(const Instruction &i : instructions(words)) {
		if(i.opcode == SpvOpCapability && i.operands[0] == capability) return true;
	}
	return false;
}

// The first instruction with one of the opcodes, or an empty one.
Instruction first_of(const std::vector<uint32_t> &words, std::initializer_list<uint32_t> opcodes) {
	// Scans in module order and returns the first instruction matching any of the opcodes. An
	// opcode of 0 in the returned value tells callers nothing matched, and its operands are then
	// empty.
	for(const Instruction &i : instructions(words)) {
		for(uint32_t opcode : opcodes) {
			if(i.opcode == opcode) return i;
		}
	}
	return Instruction{ 0, {} };
}

// The barrier operands as constant values.
std::vector<uint32_t> barrier_values(const std::vector<uint32_t> &words) {
	// Returns the barrier's opcode followed by its operands translated through the integer
	// constants, for example {OpControlBarrier, 2, 2, 264} for barrier() in a compute shader. With
	// no barrier the vector is empty.
	std::vector<uint32_t> ret;
	std::map<uint32_t, uint32_t> values = integer_constants(words);
	// Only the first barrier is read, which is enough because each case calls a single barrier
	// function.
	Instruction barrier = first_of(words, { SpvOpControlBarrier, SpvOpMemoryBarrier });
	if(barrier.opcode != 0) ret.push_back(barrier.opcode);
	// Barrier operands are ids of constants. count() guards the lookup so that a non-constant id
	// shows as ~0u instead of inserting and reading 0.
	for(uint32_t id : barrier.operands) ret.push_back(values.count(id) ? values[id] : ~0u);
	return ret;
}

} // namespace

// Control and memory barriers: scopes and semantics, the same as glslangValidator's, and the stages that have them.
TEST(CompilerBuiltinMisc, Barriers) {
	// Passed as declarations to every case so that the subgroup names are available.
	const char *subgroup = "#extension GL_KHR_shader_subgroup_basic : require\n";
	const struct {
		uint32_t stage;
		const char *call;
		std::vector<uint32_t> expected;
		bool reference;  // glslangValidator also orders atomic counter memory where all memory is ordered
	} cases[] = {
		{ Compute, "barrier()", { SpvOpControlBarrier, 2, 2, 264 }, true },
		{ TessControl, "barrier()", { SpvOpControlBarrier, 2, 4, 0 }, true },
		{ Compute, "memoryBarrier()", { SpvOpMemoryBarrier, 1, 2376 }, false },
		{ Compute, "memoryBarrierShared()", { SpvOpMemoryBarrier, 1, 264 }, true },
		{ Compute, "memoryBarrierBuffer()", { SpvOpMemoryBarrier, 1, 72 }, true },
		{ Fragment, "memoryBarrierImage()", { SpvOpMemoryBarrier, 1, 2056 }, true },
		{ Compute, "groupMemoryBarrier()", { SpvOpMemoryBarrier, 2, 2376 }, false },
		{ Compute, "subgroupBarrier()", { SpvOpControlBarrier, 3, 3, 2376 }, false },
		{ Compute, "subgroupMemoryBarrier()", { SpvOpMemoryBarrier, 3, 2376 }, false },
		{ Compute, "subgroupMemoryBarrierShared()", { SpvOpMemoryBarrier, 3, 264 }, true },
		{ Fragment, "subgroupMemoryBarrierBuffer()", { SpvOpMemoryBarrier, 3, 72 }, true },
		{ Fragment, "subgroupMemoryBarrierImage()", { SpvOpMemoryBarrier, 3, 2056 }, true },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		std::string source = shader(std::string(c.call) + ";", c.stage, subgroup);
		// Compiled for the case's stage, so the stage rules apply.
		Result result = compile(source, c.stage);
		ASSERT_TRUE(result.ok) << result.log;
		EXPECT_EQ(barrier_values(result.words), c.expected);
		// The GroupNonUniform capability must appear exactly when the call name begins with
		// subgroup, so plain barriers must not pull it in.
		EXPECT_EQ(has_capability(result.words, SpvCapabilityGroupNonUniform), std::string(c.call).find("subgroup") == 0);
		// Gives the stage name for glslangValidator. Only compute, tessellation control and
		// fragment cases occur, and fragment is the fallback.
		const char *stage = (c.stage == Compute) ? "comp" : (c.stage == TessControl) ? "tesc" : "frag";
		// Cases marked false are checked against the table only, because their semantics differ
		// from glslangValidator's module.
		if(c.reference) { EXPECT_EQ(barrier_values(VelkTest::referenceSpirv(source, stage)), c.expected); }
	}
	// Calls in stages that lack them, calls with stray arguments, and a name that does not exist.
	const struct {
		uint32_t stage;
		const char *call;
	} errors[] = {
		{ Fragment, "barrier()" }, { Vertex, "barrier()" }, { Compute, "barrier(1)" }, { Vertex, "memoryBarrierShared()" },
		{ Fragment, "groupMemoryBarrier()" }, { Fragment, "subgroupMemoryBarrierShared()" }, { Compute, "memoryBarrierAll()" },
		{ Compute, "subgroupBarrier(2)" },
	};
	for(const auto &e : errors) {
		SCOPED_TRACE(e.call);
		// The name is the text before the parenthesis: barrier(1) gives barrier.
		std::string name(e.call, strchr(e.call, '(') - e.call);
		// These sources get no subgroup extension line.
		std::string message = error(shader(std::string(e.call) + ";", e.stage), e.stage);
		// memoryBarrierAll is refused as an unexpected token. Every other case gets the
		// unknown-function message, which here carries no argument count, unlike the atomic and
		// subgroup messages.
		if(name == "memoryBarrierAll") { EXPECT_EQ(message, "unexpected \"memoryBarrierAll\"\n"); }
		else EXPECT_EQ(message, "unknown internal function " + name + "()\n");
	}
}

// Atomics on memory and on image texels: opcode by kind, operands converted to the pointee, data before comparator.
TEST(CompilerBuiltinMisc, Atomics) {
	// A uint, an int and a float member, an unsized uint array, a shared uint, and unsigned and
	// signed integer images give the kinds by which the opcodes are chosen.
	const char *declarations =
		"layout(std430, binding = 0) buffer Data { uint counter; int value; float level; uint list[]; };\n"
		"shared uint group;\n"
		"layout(binding = 1, r32ui) uniform uimage2D img;\n"
		"layout(binding = 2, r32i) uniform iimage2D iimg;\n";
	// Each case names the opcode it expects, the result type code and the constants after the
	// pointer. The reference flag marks cases whose opcode glslangValidator also emits.
	const struct {
		const char *statement;
		uint32_t opcode;
		const char *type;
		std::vector<uint32_t> values;  // the constant operands after the pointer
		bool reference;
	} cases[] = {
		{ "uint r = atomicAdd(counter, 1);", SpvOpAtomicIAdd, "u32", { 1, 0, 1 }, true },
		{ "uint r = atomicAdd(list[2], 1u);", SpvOpAtomicIAdd, "u32", { 1, 0, 1 }, true },
		{ "uint r = atomicAdd(group, 3u);", SpvOpAtomicIAdd, "u32", { 1, 0, 3 }, false },
		{ "int r = atomicMin(value, 2);", SpvOpAtomicSMin, "i32", { 1, 0, 2 }, true },
		{ "uint r = atomicMin(counter, 2u);", SpvOpAtomicUMin, "u32", { 1, 0, 2 }, true },
		{ "int r = atomicMax(value, 2);", SpvOpAtomicSMax, "i32", { 1, 0, 2 }, true },
		{ "uint r = atomicMax(counter, 2u);", SpvOpAtomicUMax, "u32", { 1, 0, 2 }, true },
		{ "uint r = atomicAnd(counter, 6u);", SpvOpAtomicAnd, "u32", { 1, 0, 6 }, true },
		{ "uint r = atomicOr(counter, 6u);", SpvOpAtomicOr, "u32", { 1, 0, 6 }, true },
		{ "uint r = atomicXor(counter, 6u);", SpvOpAtomicXor, "u32", { 1, 0, 6 }, true },
		{ "float r = atomicExchange(level, 2.0);", SpvOpAtomicExchange, "f32", { 1, 0, ~0u }, false },
		{ "uint r = atomicCompSwap(counter, 7u, 9u);", SpvOpAtomicCompareExchange, "u32", { 1, 0, 0, 9, 7 }, true },
		{ "uint r = atomicLoad(counter);", SpvOpAtomicLoad, "u32", { 1, 0 }, false },
		{ "uint r = atomicIncrement(counter);", SpvOpAtomicIIncrement, "u32", { 1, 0 }, false },
		{ "int r = atomicSub(value, 4);", SpvOpAtomicISub, "i32", { 1, 0, 4 }, false },
		{ "atomicStore(counter, 5u);", SpvOpAtomicStore, "", { 1, 0, 5 }, false },
		{ "uint r = imageAtomicAdd(img, ivec2(1, 2), 1u);", SpvOpAtomicIAdd, "u32", { 1, 0, 1 }, true },
		{ "int r = imageAtomicMin(iimg, ivec2(1, 2), 3);", SpvOpAtomicSMin, "i32", { 1, 0, 3 }, true },
		{ "uint r = imageAtomicCompSwap(img, ivec2(1, 2), 7u, 9u);", SpvOpAtomicCompareExchange, "u32", { 1, 0, 0, 9, 7 }, true },
		{ "uint r = imageAtomicExchange(img, ivec2(1, 2), 4u);", SpvOpAtomicExchange, "u32", { 1, 0, 4 }, true },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		std::string source = shader(c.statement, Compute, declarations);
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		// ASSERT stops the case when the opcode is missing, before the empty operands could be
		// indexed.
		Instruction atomic = first_of(result.words, { c.opcode });
		ASSERT_EQ(atomic.opcode, c.opcode);
		std::map<uint32_t, std::string> codes = type_codes(result.words);
		std::map<uint32_t, uint32_t> values = integer_constants(result.words);
		// Atomic operands start with result type, result id and pointer, so values begin at index
		// 3. OpAtomicStore has no result: its pointer is operand 0 and values begin at 1. For
		// atomicCompSwap(counter, 7u, 9u) this yields scope, two semantics, then the data 9 before
		// the comparator 7.
		size_t first = (c.opcode == SpvOpAtomicStore) ? 1 : 3;
		// For OpAtomicStore, operand 0 is the pointer rather than a type, so its type is not
		// checked.
		if(c.opcode != SpvOpAtomicStore) { EXPECT_EQ(codes[atomic.operands[0]], c.type); }
		std::vector<uint32_t> operands;
		// Operands that are not integer constants, such as the float 2.0 of atomicExchange, appear
		// as ~0u.
		for(size_t k = first; k < atomic.operands.size(); k++) operands.push_back(values.count(atomic.operands[k]) ? values[atomic.operands[k]] : ~0u);
		EXPECT_EQ(operands, c.values);
		// Image cases are recognised by the word image in the statement, and only they must
		// produce an OpImageTexelPointer.
		bool image = (std::string(c.statement).find("image") != std::string::npos);
		Instruction texel = first_of(result.words, { SpvOpImageTexelPointer });
		EXPECT_EQ(texel.opcode != 0, image);
		if(image) {
			// The texel pointer's operands are type, id, image, coordinate and sample; the sample
			// must be the constant 0.
			EXPECT_EQ(values[texel.operands[4]], 0u);
			// The atomic's pointer operand must be the texel pointer's result id, so the atomic
			// acts on that texel.
			EXPECT_EQ(atomic.operands[(c.opcode == SpvOpAtomicStore) ? 0 : 2], texel.operands[1]);
		}
		// Only the presence of the opcode in glslangValidator's module is compared, not its
		// operands.
		if(c.reference) { EXPECT_EQ(first_of(VelkTest::referenceSpirv(source), { c.opcode }).opcode, c.opcode); }
	}
	// Float min and add, wrong argument counts, and first arguments that are not variables. A
	// literal is reported by its text, as unknown variable 3.
	const struct {
		const char *statement;
		const char *message;
	} errors[] = {
		{ "float r = atomicMin(level, 1.0);", "unknown internal function atomicMin with 2 arguments\n" },
		{ "float r = atomicAdd(level, 1.0);", "unknown internal function atomicAdd with 2 arguments\n" },
		{ "uint r = atomicAdd(counter);", "unknown internal function atomicAdd with 1 arguments\n" },
		{ "uint r = atomicLoad(counter, 1u);", "unknown internal function atomicLoad with 2 arguments\n" },
		{ "uint r = imageAtomicAdd(img, ivec2(1, 2));", "unknown internal function imageAtomicAdd with 2 arguments\n" },
		{ "uint r = atomicAdd(missing, 1u);", "unknown variable missing\n" },
		{ "uint r = atomicAdd(3, 1u);", "unknown variable 3\n" },
	};
	for(const auto &e : errors) {
		SCOPED_TRACE(e.statement);
		EXPECT_EQ(error(shader(e.statement, Compute, declarations)), e.message);
	}
}

// Subgroup functions: opcode, group operation or quad direction, result type and capability, as glslangValidator makes them.
TEST(CompilerBuiltinMisc, Subgroups) {
	// Every subgroup extension is enabled in each case, so one header serves all rows.
	const char *extensions =
		"#extension GL_KHR_shader_subgroup_basic : require\n#extension GL_KHR_shader_subgroup_vote : require\n"
		"#extension GL_KHR_shader_subgroup_ballot : require\n#extension GL_KHR_shader_subgroup_shuffle : require\n"
		"#extension GL_KHR_shader_subgroup_shuffle_relative : require\n#extension GL_KHR_shader_subgroup_arithmetic : require\n"
		"#extension GL_KHR_shader_subgroup_clustered : require\n#extension GL_KHR_shader_subgroup_quad : require\n";
	const struct {
		const char *statement;
		uint32_t opcode;
		uint32_t capability;
		const char *type;
	} cases[] = {
		{ "bool r = subgroupElect();", SpvOpGroupNonUniformElect, SpvCapabilityGroupNonUniform, "b32" },
		{ "bool r = subgroupAll(b);", SpvOpGroupNonUniformAll, SpvCapabilityGroupNonUniformVote, "b32" },
		{ "bool r = subgroupAny(b);", SpvOpGroupNonUniformAny, SpvCapabilityGroupNonUniformVote, "b32" },
		{ "bool r = subgroupAllEqual(x);", SpvOpGroupNonUniformAllEqual, SpvCapabilityGroupNonUniformVote, "b32" },
		{ "float r = subgroupBroadcast(x, 3u);", SpvOpGroupNonUniformBroadcast, SpvCapabilityGroupNonUniformBallot, "f32" },
		{ "vec3 r = subgroupBroadcastFirst(v3);", SpvOpGroupNonUniformBroadcastFirst, SpvCapabilityGroupNonUniformBallot, "f32v3" },
		{ "uvec4 r = subgroupBallot(b);", SpvOpGroupNonUniformBallot, SpvCapabilityGroupNonUniformBallot, "u32v4" },
		{ "bool r = subgroupInverseBallot(bal);", SpvOpGroupNonUniformInverseBallot, SpvCapabilityGroupNonUniformBallot, "b32" },
		{ "bool r = subgroupBallotBitExtract(bal, 2u);", SpvOpGroupNonUniformBallotBitExtract, SpvCapabilityGroupNonUniformBallot, "b32" },
		{ "uint r = subgroupBallotBitCount(bal);", SpvOpGroupNonUniformBallotBitCount, SpvCapabilityGroupNonUniformBallot, "u32" },
		{ "uint r = subgroupBallotInclusiveBitCount(bal);", SpvOpGroupNonUniformBallotBitCount, SpvCapabilityGroupNonUniformBallot, "u32" },
		{ "uint r = subgroupBallotExclusiveBitCount(bal);", SpvOpGroupNonUniformBallotBitCount, SpvCapabilityGroupNonUniformBallot, "u32" },
		{ "uint r = subgroupBallotFindLSB(bal);", SpvOpGroupNonUniformBallotFindLSB, SpvCapabilityGroupNonUniformBallot, "u32" },
		{ "uint r = subgroupBallotFindMSB(bal);", SpvOpGroupNonUniformBallotFindMSB, SpvCapabilityGroupNonUniformBallot, "u32" },
		{ "float r = subgroupShuffle(x, u);", SpvOpGroupNonUniformShuffle, SpvCapabilityGroupNonUniformShuffle, "f32" },
		{ "int r = subgroupShuffleXor(i, 1u);", SpvOpGroupNonUniformShuffleXor, SpvCapabilityGroupNonUniformShuffle, "i32" },
		{ "float r = subgroupShuffleUp(x, 1u);", SpvOpGroupNonUniformShuffleUp, SpvCapabilityGroupNonUniformShuffleRelative, "f32" },
		{ "float r = subgroupShuffleDown(x, 1u);", SpvOpGroupNonUniformShuffleDown, SpvCapabilityGroupNonUniformShuffleRelative, "f32" },
		{ "float r = subgroupQuadBroadcast(x, 1u);", SpvOpGroupNonUniformQuadBroadcast, SpvCapabilityGroupNonUniformQuad, "f32" },
		{ "float r = subgroupQuadSwapHorizontal(x);", SpvOpGroupNonUniformQuadSwap, SpvCapabilityGroupNonUniformQuad, "f32" },
		{ "float r = subgroupQuadSwapVertical(x);", SpvOpGroupNonUniformQuadSwap, SpvCapabilityGroupNonUniformQuad, "f32" },
		{ "vec3 r = subgroupQuadSwapDiagonal(v3);", SpvOpGroupNonUniformQuadSwap, SpvCapabilityGroupNonUniformQuad, "f32v3" },
		{ "float r = subgroupAdd(x);", SpvOpGroupNonUniformFAdd, SpvCapabilityGroupNonUniformArithmetic, "f32" },
		{ "int r = subgroupInclusiveMul(i);", SpvOpGroupNonUniformIMul, SpvCapabilityGroupNonUniformArithmetic, "i32" },
		{ "uint r = subgroupExclusiveMin(u);", SpvOpGroupNonUniformUMin, SpvCapabilityGroupNonUniformArithmetic, "u32" },
		{ "int r = subgroupMin(i);", SpvOpGroupNonUniformSMin, SpvCapabilityGroupNonUniformArithmetic, "i32" },
		{ "vec3 r = subgroupMax(v3);", SpvOpGroupNonUniformFMax, SpvCapabilityGroupNonUniformArithmetic, "f32v3" },
		{ "uvec3 r = subgroupInclusiveMax(u3);", SpvOpGroupNonUniformUMax, SpvCapabilityGroupNonUniformArithmetic, "u32v3" },
		{ "uint r = subgroupOr(u);", SpvOpGroupNonUniformBitwiseOr, SpvCapabilityGroupNonUniformArithmetic, "u32" },
		{ "int r = subgroupExclusiveAnd(i);", SpvOpGroupNonUniformBitwiseAnd, SpvCapabilityGroupNonUniformArithmetic, "i32" },
		{ "bool r = subgroupXor(b);", SpvOpGroupNonUniformLogicalXor, SpvCapabilityGroupNonUniformArithmetic, "b32" },
		{ "bool r = subgroupAnd(b);", SpvOpGroupNonUniformLogicalAnd, SpvCapabilityGroupNonUniformArithmetic, "b32" },
		{ "float r = subgroupClusteredAdd(x, 4u);", SpvOpGroupNonUniformFAdd, SpvCapabilityGroupNonUniformClustered, "f32" },
		{ "ivec3 r = subgroupClusteredXor(i3, 2u);", SpvOpGroupNonUniformBitwiseXor, SpvCapabilityGroupNonUniformClustered, "i32v3" },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		// The locals come first in main, then the statement under test.
		std::string source = shader(std::string(locals) + c.statement, Compute, extensions);
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		// Both the call's own capability and the base GroupNonUniform capability must be declared.
		EXPECT_TRUE(has_capability(result.words, c.capability));
		EXPECT_TRUE(has_capability(result.words, SpvCapabilityGroupNonUniform));
		Instruction ours = first_of(result.words, { c.opcode });
		ASSERT_EQ(ours.opcode, c.opcode);
		// The result type is compared by code, for example f32v3 for a vec3 argument and b32 for a
		// bool.
		EXPECT_EQ(type_codes(result.words)[ours.operands[0]], c.type);
		// after type and id: the scope, then literals and values; compared as constants or literal words
		std::vector<uint32_t> reference_words = VelkTest::referenceSpirv(source);
		Instruction theirs = first_of(reference_words, { c.opcode });
		ASSERT_EQ(theirs.opcode, c.opcode);
		// Ids differ between the two modules, so operands are matched by position, and their
		// counts must agree first.
		ASSERT_EQ(ours.operands.size(), theirs.operands.size());
		std::map<uint32_t, uint32_t> our_values = integer_constants(result.words), their_values = integer_constants(reference_words);
		// Index 2 onward skips result type and id. An operand that is an integer constant on
		// either side is compared by value; operator[] gives 0 on a side where it is not a
		// constant, so a constant against a plain id fails. Otherwise, a word below 16 on either
		// side is taken as a literal, such as the group operation, and compared raw. Larger words
		// are treated as ids and not compared.
		for(size_t k = 2; k < ours.operands.size(); k++) {
			bool our_constant = our_values.count(ours.operands[k]) != 0, their_constant = their_values.count(theirs.operands[k]) != 0;
			if(our_constant || their_constant) { EXPECT_EQ(our_values[ours.operands[k]], their_values[theirs.operands[k]]) << k; }
			else if(ours.operands[k] < 16 || theirs.operands[k] < 16) { EXPECT_EQ(ours.operands[k], theirs.operands[k]) << k; }
		}
	}
	// Wrong operand types or counts for a form. These sources carry no extension lines, and the
	// expected message names only the mismatch.
	const char *errors[] = { "float r = subgroupAnd(x);", "bool r = subgroupAdd(b);", "float r = subgroupClusteredAdd(x);", "float r = subgroupAdd(x, y);", "float r = subgroupBroadcast(x);" };
	for(const char *statement : errors) {
		SCOPED_TRACE(statement);
		// The name runs from two characters past the equals sign up to the parenthesis: float r =
		// subgroupAnd(x); gives subgroupAnd.
		std::string name = std::string(statement).substr(std::string(statement).find('=') + 2);
		name = name.substr(0, name.find('('));
		// A statement with a comma counts two arguments, otherwise one. None of these statements
		// has more than two.
		uint32_t count = (std::string(statement).find(',') != std::string::npos) ? 2 : 1;
		EXPECT_EQ(error(shader(std::string(locals) + statement)), "unknown internal function " + name + " with " + std::to_string(count) + " arguments\n");
	}
}

// Partitioned operations name the extension of their capability, as glslangValidator's modules do.
TEST(CompilerBuiltinMisc, PartitionedSubgroups) {
	// Reads each OpExtension's literal string straight from its operand words, which hold the
	// nul-terminated text.
	auto extensions = [](const std::vector<uint32_t> &words) {
		std::vector<std::string> ret;
		for(const Instruction &i : instructions(words)) {
			if(i.opcode == SpvOpExtension) ret.emplace_back((const char*)i.operands.data());
		}
		return ret;
	};
	const struct {
		const char *statement;
		uint32_t opcode, operation;
	} cases[] = {
		{ "float r = subgroupPartitionedAddNV(x, bal);", SpvOpGroupNonUniformFAdd, SpvGroupOperationPartitionedReduceNV },
		{ "int r = subgroupPartitionedInclusiveMulNV(i, bal);", SpvOpGroupNonUniformIMul, SpvGroupOperationPartitionedInclusiveScanNV },
		{ "uvec3 r = subgroupPartitionedExclusiveMaxNV(u3, bal);", SpvOpGroupNonUniformUMax, SpvGroupOperationPartitionedExclusiveScanNV },
		{ "bool r = subgroupPartitionedXorNV(b, bal);", SpvOpGroupNonUniformLogicalXor, SpvGroupOperationPartitionedReduceNV },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		// Each partitioned case enables the NV extension in its source.
		std::string source = shader(std::string(locals) + c.statement, Compute, "#extension GL_NV_shader_subgroup_partitioned : require\n");
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		EXPECT_TRUE(has_capability(result.words, SpvCapabilityGroupNonUniformPartitionedNV));
		Instruction ours = first_of(result.words, { c.opcode });
		ASSERT_EQ(ours.opcode, c.opcode);
		// Operand 3, after type, id and scope, is the group operation, a partitioned one in each
		// case.
		EXPECT_EQ(ours.operands.at(3), c.operation);
		// Exactly one extension is declared, and the list must match glslangValidator's.
		EXPECT_EQ(extensions(result.words), std::vector<std::string>{ "SPV_NV_shader_subgroup_partitioned" });
		EXPECT_EQ(extensions(result.words), extensions(VelkTest::referenceSpirv(source)));
	}
	// the name without its suffix is the same operation
	Result result = compile(shader(std::string(locals) + "float r = subgroupPartitionedAdd(x, bal);"));
	ASSERT_TRUE(result.ok) << result.log;
	EXPECT_EQ(extensions(result.words), std::vector<std::string>{ "SPV_NV_shader_subgroup_partitioned" });
}

// The remaining functions: opcode by kind, result type, comparisons widened, bitcasts kept.
TEST(CompilerBuiltinMisc, Others) {
	// Integer arguments to mod map to OpFMod with a float result, and bitCount yields i32.
	// Derivative cases run in fragment shaders.
	const struct {
		uint32_t stage;
		const char *statement;
		uint32_t opcode;
		const char *type;
		bool reference;
	} cases[] = {
		{ Compute, "mat3x2 r = outerProduct(v2, v3);", SpvOpOuterProduct, "f32v2m3", true },
		{ Compute, "mat2x3 r = transpose(m);", SpvOpTranspose, "f32v3m2", true },
		{ Compute, "int r = floatBitsToInt(x);", SpvOpBitcast, "i32", true },
		{ Compute, "uvec3 r = floatBitsToUint(v3);", SpvOpBitcast, "u32v3", true },
		{ Compute, "float r = intBitsToFloat(i);", SpvOpBitcast, "f32", true },
		{ Compute, "vec3 r = uintBitsToFloat(u3);", SpvOpBitcast, "f32v3", true },
		{ Compute, "float r = mod(x, y);", SpvOpFMod, "f32", true },
		{ Compute, "vec3 r = mod(v3, 2.0);", SpvOpFMod, "f32v3", true },
		{ Compute, "float r = mod(u, w);", SpvOpFMod, "f32", true },
		{ Compute, "vec3 r = mod(i3, w);", SpvOpFMod, "f32v3", true },
		{ Compute, "float r = dot(v3, n3);", SpvOpDot, "f32", true },
		{ Compute, "bool r = any(b3);", SpvOpAny, "b32", true },
		{ Compute, "bool r = all(b3);", SpvOpAll, "b32", true },
		{ Compute, "bvec3 r = isnan(v3);", SpvOpIsNan, "b32v3", true },
		{ Compute, "bool r = isinf(x);", SpvOpIsInf, "b32", true },
		{ Compute, "bvec3 r = equal(v3, n3);", SpvOpFOrdEqual, "b32v3", true },
		{ Compute, "bvec3 r = equal(i3, i3);", SpvOpIEqual, "b32v3", true },
		{ Compute, "bvec3 r = notEqual(v3, n3);", SpvOpFUnordNotEqual, "b32v3", true },
		{ Compute, "bvec3 r = notEqual(u3, u3);", SpvOpINotEqual, "b32v3", true },
		{ Compute, "bvec3 r = lessThan(v3, vec3(1.0));", SpvOpFOrdLessThan, "b32v3", true },
		{ Compute, "bvec3 r = lessThan(i3, i3);", SpvOpSLessThan, "b32v3", true },
		{ Compute, "bvec3 r = lessThan(u3, u3);", SpvOpULessThan, "b32v3", true },
		{ Compute, "bvec3 r = greaterThan(v3, n3);", SpvOpFOrdGreaterThan, "b32v3", true },
		{ Compute, "bvec3 r = greaterThan(i3, i3);", SpvOpSGreaterThan, "b32v3", true },
		{ Compute, "bvec3 r = greaterThan(u3, u3);", SpvOpUGreaterThan, "b32v3", true },
		{ Compute, "bvec3 r = lessThanEqual(v3, n3);", SpvOpFOrdLessThanEqual, "b32v3", true },
		{ Compute, "bvec3 r = lessThanEqual(i3, i3);", SpvOpSLessThanEqual, "b32v3", true },
		{ Compute, "bvec3 r = lessThanEqual(u3, u3);", SpvOpULessThanEqual, "b32v3", true },
		{ Compute, "bvec3 r = greaterThanEqual(v3, n3);", SpvOpFOrdGreaterThanEqual, "b32v3", true },
		{ Compute, "bvec3 r = greaterThanEqual(i3, i3);", SpvOpSGreaterThanEqual, "b32v3", true },
		{ Compute, "bvec3 r = greaterThanEqual(u3, u3);", SpvOpUGreaterThanEqual, "b32v3", true },
		{ Compute, "bvec3 r = not(b3);", SpvOpLogicalNot, "b32v3", true },
		{ Compute, "uint r = bitfieldInsert(u, w, 0, 4);", SpvOpBitFieldInsert, "u32", true },
		{ Compute, "int r = bitfieldExtract(i, 1, 4);", SpvOpBitFieldSExtract, "i32", true },
		{ Compute, "uint r = bitfieldExtract(u, 1, 4);", SpvOpBitFieldUExtract, "u32", true },
		{ Compute, "uint r = bitfieldReverse(u);", SpvOpBitReverse, "u32", true },
		{ Compute, "int r = bitCount(u);", SpvOpBitCount, "i32", false },
		{ Fragment, "float r = dFdx(x);", SpvOpDPdx, "f32", true },
		{ Fragment, "vec3 r = dFdy(v3);", SpvOpDPdy, "f32v3", true },
		{ Fragment, "float r = fwidth(x);", SpvOpFwidth, "f32", true },
		{ Fragment, "float r = dFdxFine(x);", SpvOpDPdxFine, "f32", true },
		{ Fragment, "float r = dFdyFine(x);", SpvOpDPdyFine, "f32", true },
		{ Fragment, "float r = fwidthFine(x);", SpvOpFwidthFine, "f32", true },
		{ Fragment, "float r = dFdxCoarse(x);", SpvOpDPdxCoarse, "f32", true },
		{ Fragment, "float r = dFdyCoarse(x);", SpvOpDPdyCoarse, "f32", true },
		{ Fragment, "float r = fwidthCoarse(x);", SpvOpFwidthCoarse, "f32", true },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		// Each case is compiled in its own stage, so the derivative rows get a fragment shader.
		std::string source = shader(std::string(locals) + c.statement, c.stage);
		Result result = compile(source, c.stage);
		ASSERT_TRUE(result.ok) << result.log;
		Instruction ours = first_of(result.words, { c.opcode });
		ASSERT_EQ(ours.opcode, c.opcode);
		EXPECT_EQ(type_codes(result.words)[ours.operands[0]], c.type);
		// Only the presence of the opcode in glslangValidator's module is checked, and rows marked
		// false skip even that.
		if(c.reference) { EXPECT_EQ(first_of(VelkTest::referenceSpirv(source, (c.stage == Compute) ? "comp" : "frag"), { c.opcode }).opcode, c.opcode); }
	}
}

// Scalars are widened before a comparison; a bitcast of a constant stays an instruction.
TEST(CompilerBuiltinMisc, ComparisonsAndBitcasts) {
	// A scalar 1.0 against a vec3 and an int 1 against a uvec3 must each become a vector constant
	// of the other operand's type.
	Result result = compile(shader("vec3 v = vec3(0.5); bvec3 r = lessThan(v, 1.0); uvec3 u = uvec3(1u); bvec3 s = equal(u, 1);"));
	ASSERT_TRUE(result.ok) << result.log;
	std::map<uint32_t, std::string> codes = type_codes(result.words);
	// Maps each composite constant's id to its type code.
	std::map<uint32_t, std::string> composites;
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode == SpvOpConstantComposite) composites[i.operands[1]] = codes[i.operands[0]];
	}
	// Operand 3 is the second comparison operand, after type, id and the first operand. For
	// lessThan it must be an f32v3 composite; for equal it must be a u32v3 one, so the int literal
	// became unsigned.
	EXPECT_EQ(composites[first_of(result.words, { SpvOpFOrdLessThan }).operands[3]], "f32v3");
	EXPECT_EQ(composites[first_of(result.words, { SpvOpIEqual }).operands[3]], "u32v3");

	result = compile(shader("int r = floatBitsToInt(1.0);"));
	ASSERT_TRUE(result.ok) << result.log;
	// The bitcast must remain an instruction even though its input is a constant.
	Instruction bitcast = first_of(result.words, { SpvOpBitcast });
	ASSERT_EQ(bitcast.opcode, (uint32_t)SpvOpBitcast);
	Instruction constant = Instruction{ 0, {} };
	// Finds the OpConstant whose result id is the bitcast's input, operand 2. If none is found,
	// the empty operands make at(2) throw, which fails the test.
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode == SpvOpConstant && i.operands[1] == bitcast.operands[2]) constant = i;
	}
	// The constant feeding the bitcast must carry exactly this literal word.
	EXPECT_EQ(constant.operands.at(2), 1065353216u);
}

// Functions of extensions and of separate samplers.
TEST(CompilerBuiltinMisc, Extensions) {
	// A separate texture and sampler are combined through OpSampledImage; the sparse, ARB ballot
	// and ARB vote forms must declare their capabilities.
	const struct {
		uint32_t stage;
		const char *declarations;
		const char *statement;
		uint32_t opcode;
		uint32_t capability;
	} cases[] = {
		{ Fragment, "layout(binding = 0) uniform texture2D t;\nlayout(binding = 1) uniform sampler smp;\n", "vec4 r = texture(sampler2D(t, smp), vec2(0.5));", SpvOpSampledImage, SpvCapabilityShader },
		{ Fragment, "layout(binding = 0) uniform sampler2D s;\n", "vec4 texel; bool r = sparseTexelsResident(sparseTexture(s, vec2(0.5), texel));", SpvOpImageSparseTexelsResident, SpvCapabilitySparseResidency },
		{ Compute, "#extension GL_ARB_shader_ballot : require\n#extension GL_ARB_gpu_shader_int64 : require\n", "uint64_t r = ballot(b);", SpvOpSubgroupBallotKHR, SpvCapabilitySubgroupBallotKHR },
		{ Compute, "#extension GL_ARB_shader_ballot : require\n", "float r = readInvocation(x, 1u);", SpvOpSubgroupReadInvocationKHR, SpvCapabilitySubgroupBallotKHR },
		{ Compute, "#extension GL_ARB_shader_ballot : require\n", "float r = readFirstInvocation(x);", SpvOpSubgroupFirstInvocationKHR, SpvCapabilitySubgroupBallotKHR },
		{ Compute, "#extension GL_ARB_shader_group_vote : require\n", "bool r = anyInvocation(b);", SpvOpSubgroupAnyKHR, SpvCapabilitySubgroupVoteKHR },
		{ Compute, "#extension GL_ARB_shader_group_vote : require\n", "bool r = allInvocations(b);", SpvOpSubgroupAllKHR, SpvCapabilitySubgroupVoteKHR },
		{ Compute, "#extension GL_ARB_shader_group_vote : require\n", "bool r = allInvocationsEqual(x);", SpvOpSubgroupAllEqualKHR, SpvCapabilitySubgroupVoteKHR },
	};
	// Each case checks only that the opcode appears and the capability is declared; nothing is
	// compared with glslangValidator here.
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		Result result = compile(shader(std::string(locals) + c.statement, c.stage, c.declarations), c.stage);
		ASSERT_TRUE(result.ok) << result.log;
		EXPECT_NE(first_of(result.words, { c.opcode }).opcode, 0u);
		EXPECT_TRUE(has_capability(result.words, c.capability));
	}
}

// Families bound to a stage, and names or counts without a form.
TEST(CompilerBuiltinMisc, Errors) {
	// A payload at location 0 and an acceleration structure, for the cases that reach the tracing
	// form.
	const char *tracing = "layout(binding = 0) uniform accelerationStructureEXT tlas;\nlayout(location = 0) rayPayloadEXT vec4 payload;\n";
	const char *trace = "traceRayEXT(tlas, 0u, 255u, 0u, 0u, 0u, vec3(0.0), 0.0, vec3(1.0), 100.0, %s);";
	// Substitutes the last argument of the trace call. The 256-byte buffer holds the format with
	// any location used here.
	auto call = [&](const char *location) {
		char text[256];
		snprintf(text, sizeof(text), trace, location);
		return std::string(text);
	};
	// Fields are std::string because call() builds its statement at run time.
	const struct {
		uint32_t stage;
		std::string declarations;
		std::string statement;
		const char *message;
	} cases[] = {
		{ Compute, "", "EmitVertex();", "unknown internal function EmitVertex with 0 arguments\n" },
		{ Compute, "layout(binding = 0) uniform accelerationStructureEXT tlas;\n", call("0"), "unknown internal function traceRayEXT with 11 arguments\n" },
		{ RayGen, tracing, call("1"), "unknown reference for traceRayEXT\n" },
		{ RayGen, tracing, call("payload"), "unknown reference for traceRayEXT\n" },
		{ Compute, "", "ignoreIntersectionEXT();", "unknown internal function ignoreIntersectionEXT with 0 arguments\n" },
		{ Compute, "", "writePackedPrimitiveIndices4x8NV(0u, 0u);", "unknown internal function writePackedPrimitiveIndices4x8NV with 2 arguments\n" },
		{ Compute, "", "bvec3 r = equal(b3, b3);", "equal of bool vectors is not supported\n" },
		// integer vectors are converted as GLSL does: the float product does not fit an int
		{ Compute, "", "int r = dot(i3, i3);", "can't convert f32 to i32\n" },
		{ Compute, "", "int r = mod(i, j);", "can't convert f32 to i32\n" },
		{ Compute, "", "float r = transpose(x);", "unknown internal function transpose with 1 arguments\n" },
		{ Compute, "", "float r = mod(x);", "unknown internal function mod with 1 arguments\n" },
		{ Compute, "", "float r = intBitsToFloat(x);", "unknown internal function intBitsToFloat with 1 arguments\n" },
		{ Compute, "", "bool r = any(x);", "unknown internal function any with 1 arguments\n" },
	};
	// Tracing in compute is refused by argument count. In ray generation, location 1 names no
	// declared payload, and a variable in place of a constant location is refused too, both as
	// unknown reference. Integer dot and mod return floats, which cannot initialise an int.
	for(const auto &c : cases) {
		SCOPED_TRACE(c.statement);
		EXPECT_EQ(error(shader(std::string(locals) + c.statement, c.stage, c.declarations), c.stage), c.message);
	}
}

// An atomic updates memory other invocations see: a buffer that may be read and written, or a shared variable. A
// local, a parameter, a private global, a read-only buffer, a uniform or push-constant block is refused
// by name, as glslangValidator refuses each, instead of a module the validator or the device refuses.
TEST(CompilerBuiltinMisc, AtomicsTakeBufferOrSharedMemory) {
	// A read-write buffer, read-only and write-only buffers, a uniform block, a push-constant
	// block, a shared array and a private global. Only o and group are used in the valid case
	// below.
	const char *declarations =
		"layout(binding = 0) buffer B { uint o[]; };\n"
		"layout(binding = 1) readonly buffer R { uint r; };\n"
		"layout(binding = 2) writeonly buffer W { uint w; };\n"
		"layout(binding = 3) uniform U { uint u; };\n"
		"layout(push_constant) uniform P { uint p; };\n"
		"shared uint group[4];\n"
		"uint own;\n";
	// Refused cases name the variable: a parameter by its own name m, an indexed local array by a,
	// and a private global by own. Read-only blocks report the block name instead.
	const struct {
		const char *functions;
		const char *body;
		const char *message;
	} cases[] = {
		{ "uint bump(inout uint m) { return atomicAdd(m, 1u); }\n", "o[0] = bump(o[1]);", "can't apply atomicAdd to m, which is neither in a buffer nor shared\n" },
		{ "", "uint m = 0u; o[0] = atomicAdd(m, 1u);", "can't apply atomicAdd to m, which is neither in a buffer nor shared\n" },
		{ "", "uint a[2] = uint[2](0u, 1u); o[0] = atomicExchange(a[1], 2u);", "can't apply atomicExchange to a, which is neither in a buffer nor shared\n" },
		{ "", "o[0] = atomicOr(own, 1u);", "can't apply atomicOr to own, which is neither in a buffer nor shared\n" },
		{ "", "o[0] = atomicAdd(r, 1u);", "can't write to readonly buffer\n" },
		{ "", "o[0] = atomicAdd(u, 1u);", "can't write to read-only variable U\n" },
		{ "", "o[0] = atomicCompSwap(p, 1u, 2u);", "can't write to read-only variable P\n" },
	};
	for(const auto &c : cases) {
		// Assembled without shader() so that a helper function can come before main.
		std::string source = std::string("#version 450\nlayout(local_size_x = 64) in;\n") + declarations + c.functions + "void main() {\n" + c.body + "\n}\n";
		SCOPED_TRACE(source);
		// This compiler's message is checked before glslangValidator is run on the same source.
		EXPECT_EQ(error(source), c.message);
		// Each case also requires glslangValidator to reject the source, so the tool must be
		// present.
		ASSERT_TRUE(VelkTest::requireTool("glslangValidator"));
		VelkTest::TempDir dir;
		VelkTest::writeFile(dir.file("shader.comp"), source);
		// A nonzero exit status means glslangValidator refused the source.
		EXPECT_NE(VelkTest::run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", dir.file("shader.spv"), dir.file("shader.comp") }).status, 0);
	}
	// buffer members, through indices and structures, and shared variables stay atomic
	Result result = compile(std::string("#version 450\nlayout(local_size_x = 64) in;\n") + declarations +
		"void main() {\nuint a = atomicAdd(o[gl_LocalInvocationIndex], 1u);\nuint b = atomicMax(group[a & 3u], a);\n}\n");
	ASSERT_TRUE(result.ok) << result.log;
	// Through a dynamic index into the buffer array and an index into the shared array, the calls
	// still lower to one OpAtomicIAdd and one OpAtomicUMax, since the max is on uints.
	EXPECT_EQ(count_opcode(result.words, SpvOpAtomicIAdd), 1u);
	EXPECT_EQ(count_opcode(result.words, SpvOpAtomicUMax), 1u);
}

// Geometry emission exists in geometry shaders only; the stream forms record their capability.
TEST(CompilerBuiltinMisc, Geometry) {
	// In a geometry shader, the plain forms produce one OpEmitVertex and one OpEndPrimitive and
	// declare no GeometryStreams capability.
	Result result = compile(shader("EmitVertex(); EndPrimitive();", Geometry), Geometry);
	ASSERT_TRUE(result.ok) << result.log;
	EXPECT_EQ(count_opcode(result.words, SpvOpEmitVertex), 1u);
	EXPECT_EQ(count_opcode(result.words, SpvOpEndPrimitive), 1u);
	EXPECT_FALSE(has_capability(result.words, SpvCapabilityGeometryStreams));
	// The stream forms with stream 0 produce their own opcodes and must declare GeometryStreams.
	result = compile(shader("EmitStreamVertex(0); EndStreamPrimitive(0);", Geometry), Geometry);
	ASSERT_TRUE(result.ok) << result.log;
	EXPECT_EQ(count_opcode(result.words, SpvOpEmitStreamVertex), 1u);
	EXPECT_EQ(count_opcode(result.words, SpvOpEndStreamPrimitive), 1u);
	EXPECT_TRUE(has_capability(result.words, SpvCapabilityGeometryStreams));
}

// Ray queries take the query's pointer first; the committed flag becomes the constant 1 or 0.
TEST(CompilerBuiltinMisc, RayQueries) {
	const char *declarations = "#extension GL_EXT_ray_query : require\nlayout(binding = 0) uniform accelerationStructureEXT tlas;\n";
	const char *body =
		"rayQueryEXT q;\n"
		"rayQueryInitializeEXT(q, tlas, 0u, 255u, vec3(0.0), 0.0, vec3(1.0), 100.0);\n"
		"bool more = rayQueryProceedEXT(q);\n"
		"float t = rayQueryGetIntersectionTEXT(q, true);\n"
		"uint kind = rayQueryGetIntersectionTypeEXT(q, false);\n"
		"vec3 d = rayQueryGetWorldRayDirectionEXT(q);\n"
		"mat4x3 m = rayQueryGetIntersectionObjectToWorldEXT(q, true);\n"
		"rayQueryTerminateEXT(q);\n";
	Result result = compile(shader(body, Compute, declarations));
	ASSERT_TRUE(result.ok) << result.log;
	// The query functions must declare the RayQueryKHR capability.
	EXPECT_TRUE(has_capability(result.words, SpvCapabilityRayQueryKHR));
	std::map<uint32_t, std::string> codes = type_codes(result.words);
	std::map<uint32_t, uint32_t> values = integer_constants(result.words);
	// OpRayQueryInitializeKHR has no result, so operand 0 is the query pointer that every later
	// call must use.
	uint32_t query = first_of(result.words, { SpvOpRayQueryInitializeKHR }).operands.at(0);
	const struct {
		uint32_t opcode;
		const char *type;
		int committed;  // -1 for calls without the flag
	} cases[] = {
		{ SpvOpRayQueryProceedKHR, "b32", -1 },
		{ SpvOpRayQueryGetIntersectionTKHR, "f32", 1 },
		{ SpvOpRayQueryGetIntersectionTypeKHR, "u32", 0 },
		{ SpvOpRayQueryGetWorldRayDirectionKHR, "f32v3", -1 },
		{ SpvOpRayQueryGetIntersectionObjectToWorldKHR, "f32v3m4", 1 },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.opcode);
		Instruction i = first_of(result.words, { c.opcode });
		ASSERT_EQ(i.opcode, c.opcode);
		EXPECT_EQ(codes[i.operands[0]], c.type);
		// After result type and id, operand 2 of each query call must be that same query pointer.
		EXPECT_EQ(i.operands[2], query);
		// Calls with the committed flag have exactly one more operand, an integer constant: 1 for
		// true, 0 for false.
		if(c.committed >= 0) {
			ASSERT_EQ(i.operands.size(), 4u);
			EXPECT_EQ(values.at(i.operands[3]), (uint32_t)c.committed);
		}
	}
	Instruction terminate = first_of(result.words, { SpvOpRayQueryTerminateKHR });
	// Terminate has no result and takes only the query.
	ASSERT_EQ(terminate.operands.size(), 1u);
	EXPECT_EQ(terminate.operands[0], query);
}
