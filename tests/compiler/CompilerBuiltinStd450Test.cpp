// GLSL.std.450 built-ins: instruction numbers and result types against glslangValidator, folding of constant
// arguments, widening of scalar arguments, mix with a bool selector, outputs, and unknown forms.
#include "CompilerTestUtil.h"

#include <cstring>
#include <map>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Checks how GLSL.std.450 built-in calls compile by parsing the emitted SPIR-V words: each call's
// extended instruction number and result type are compared with a table and, where marked, with
// glslangValidator's module of the same text; constant arguments fold; scalar arguments widen to
// the first argument's vector type; mix with a bool selector becomes OpSelect; out arguments are
// passed as variable pointers; unknown forms fail with exact messages. The shader, type_codes,
// ext_insts and constants helpers feed every test: shader builds the text, and the other three map
// result ids to readable type codes or constant instructions. Most cases prefix locals so each
// call has typed operands to use.
const char *const locals =
	"float x = 0.25; float y = 0.5; int i = -3; int j = 4; uint u = 5u; uint w = 6u; bool b = true;\n"
	"vec2 v2 = vec2(0.5); vec3 v3 = vec3(0.5); vec3 n3 = vec3(0.0, 0.0, 1.0); vec4 v4 = vec4(0.5);\n"
	"uvec2 u2 = uvec2(1u); double d = 1.0; mat3 m3 = mat3(2.0); int e = 0; float f = 0.0;\n";

// The stage defaults to Compute, and only a compute shader gets the local_size layout;
// declarations go between the version line and main, which Pointers uses for fragment inputs and
// outputs.
std::string shader(const std::string &body, uint32_t stage = Compute, const std::string &declarations = std::string()) {
	std::string text = "#version 450\n";
	if(stage == Compute) text += "layout(local_size_x = 1) in;\n";
	return text + declarations + "void main() {\n" + body + "\n}\n";
}

// Names each type id by its kind and width, so results can be compared as strings rather than ids:
// OpTypeInt with width 32 and signedness 1 gives "i32", a vector of it with 3 components gives
// "i32v3", and a matrix of three f32v3 columns gives "f32v3m3". A composite's name is built from
// its component's name, which SPIR-V declares earlier; an id not yet mapped would read as an empty
// string.
std::map<uint32_t, std::string> type_codes(const std::vector<uint32_t> &words) {
	std::map<uint32_t, std::string> codes;
	for(const Instruction &i : instructions(words)) {
		const std::vector<uint32_t> &o = i.operands;
		if(i.opcode == SpvOpTypeBool) codes[o[0]] = "b32";
		if(i.opcode == SpvOpTypeFloat) codes[o[0]] = "f" + std::to_string(o[1]);
		// OpTypeInt operands are result id, width and signedness, so a zero signedness word gives
		// the "u" prefix.
		if(i.opcode == SpvOpTypeInt) codes[o[0]] = (o[2] ? "i" : "u") + std::to_string(o[1]);
		if(i.opcode == SpvOpTypeVector) codes[o[0]] = codes[o[1]] + "v" + std::to_string(o[2]);
		if(i.opcode == SpvOpTypeMatrix) codes[o[0]] = codes[o[1]] + "m" + std::to_string(o[2]);
	}
	return codes;
}

// The instruction number and result type of every OpExtInst.
std::vector<std::pair<uint32_t, std::string>> ext_insts(const std::vector<uint32_t> &words) {
	// OpExtInst operands are result type, result id, instruction set, instruction number and then
	// the arguments, so operands[3] is the number and operands[0] is the type looked up in the
	// codes.
	std::vector<std::pair<uint32_t, std::string>> ret;
	std::map<uint32_t, std::string> codes = type_codes(words);
	for(const Instruction &i : instructions(words)) {
		if(i.opcode == SpvOpExtInst) ret.push_back({ i.operands[3], codes[i.operands[0]] });
	}
	return ret;
}

// Keys each constant by its result id, operands[1], and keeps the whole instruction; for
// OpConstant, operands[2] is the first value word, which Folding reads.
std::map<uint32_t, Instruction> constants(const std::vector<uint32_t> &words) {
	std::map<uint32_t, Instruction> ret;
	for(const Instruction &i : instructions(words)) {
		if(i.opcode == SpvOpConstant || i.opcode == SpvOpConstantComposite || i.opcode == SpvOpConstantTrue || i.opcode == SpvOpConstantFalse) ret[i.operands[1]] = i;
	}
	return ret;
}

} // namespace

// Every form: one OpExtInst with the instruction of the first argument's kind and the tabled result type;
// where glslangValidator lowers the call to one extended instruction too, it chooses the same number.
TEST(CompilerBuiltinStd450, FormsMatchReference) {
	// reference marks the cases that are also compared with glslangValidator; the rest are checked
	// against the table only.
	const struct {
		const char *result;
		const char *call;
		uint32_t instruction;
		const char *type;
		bool reference;
	} cases[] = {
		{ "float", "round(x)", 1, "f32", true }, { "float", "roundEven(x)", 2, "f32", true }, { "float", "trunc(x)", 3, "f32", true },
		{ "float", "abs(x)", 4, "f32", true }, { "int", "abs(i)", 5, "i32", true }, { "float", "sign(x)", 6, "f32", true },
		{ "int", "sign(i)", 7, "i32", true }, { "float", "abs(u)", 4, "f32", true }, { "float", "sign(u)", 6, "f32", true },
		{ "vec2", "sign(u2)", 6, "f32v2", true }, { "float", "floor(x)", 8, "f32", true }, { "float", "ceil(x)", 9, "f32", true },
		{ "float", "fract(x)", 10, "f32", true }, { "float", "radians(x)", 11, "f32", true }, { "float", "degrees(x)", 12, "f32", true },
		{ "float", "sin(x)", 13, "f32", true }, { "float", "cos(x)", 14, "f32", true }, { "float", "tan(x)", 15, "f32", true },
		{ "float", "asin(x)", 16, "f32", true }, { "float", "acos(x)", 17, "f32", true }, { "float", "atan(x)", 18, "f32", true },
		{ "float", "sinh(x)", 19, "f32", true }, { "float", "cosh(x)", 20, "f32", true }, { "float", "tanh(x)", 21, "f32", true },
		{ "float", "asinh(x)", 22, "f32", true }, { "float", "acosh(y)", 23, "f32", true }, { "float", "atanh(x)", 24, "f32", true },
		{ "float", "atan(x, y)", 25, "f32", true }, { "float", "pow(x, y)", 26, "f32", true }, { "float", "exp(x)", 27, "f32", true },
		{ "float", "log(x)", 28, "f32", true }, { "float", "exp2(x)", 29, "f32", true }, { "float", "log2(x)", 30, "f32", true },
		{ "float", "sqrt(x)", 31, "f32", true }, { "float", "inversesqrt(x)", 32, "f32", true },
		{ "float", "determinant(m3)", 33, "f32", true }, { "mat3", "inverse(m3)", 34, "f32v3m3", true },
		{ "float", "modf(x, f)", 35, "f32", false },
		{ "float", "min(x, y)", 37, "f32", true }, { "uint", "min(u, 3u)", 38, "u32", true }, { "int", "min(i, j)", 39, "i32", true },
		{ "float", "max(x, y)", 40, "f32", true }, { "uint", "max(u, w)", 41, "u32", true }, { "int", "max(i, j)", 42, "i32", true },
		{ "float", "clamp(x, 0.0, 1.0)", 43, "f32", true }, { "uint", "clamp(u, 1u, w)", 44, "u32", true }, { "int", "clamp(i, j, 9)", 45, "i32", true },
		{ "vec3", "mix(v3, n3, 0.5)", 46, "f32v3", true }, { "float", "step(x, y)", 48, "f32", true },
		{ "float", "smoothstep(0.0, 1.0, x)", 49, "f32", true }, { "float", "fma(x, y, x)", 50, "f32", true },
		{ "float", "frexp(x, e)", 51, "f32", false }, { "float", "ldexp(x, e)", 53, "f32", true },
		{ "uint", "packSnorm4x8(v4)", 54, "u32", true }, { "uint", "packUnorm4x8(v4)", 55, "u32", true },
		{ "uint", "packSnorm2x16(v2)", 56, "u32", true }, { "uint", "packUnorm2x16(v2)", 57, "u32", true },
		{ "uint", "packHalf2x16(v2)", 58, "u32", true }, { "double", "packDouble2x32(u2)", 59, "f64", true },
		{ "vec2", "unpackSnorm2x16(u)", 60, "f32v2", true }, { "vec2", "unpackUnorm2x16(u)", 61, "f32v2", true },
		{ "vec2", "unpackHalf2x16(u)", 62, "f32v2", true }, { "vec4", "unpackSnorm4x8(u)", 63, "f32v4", true },
		{ "vec4", "unpackUnorm4x8(u)", 64, "f32v4", true }, { "uvec2", "unpackDouble2x32(d)", 65, "u32v2", true },
		{ "float", "length(v3)", 66, "f32", true }, { "float", "distance(v3, n3)", 67, "f32", true },
		{ "vec3", "cross(v3, n3)", 68, "f32v3", true }, { "vec3", "normalize(v3)", 69, "f32v3", true },
		{ "vec3", "faceforward(v3, n3, v3)", 70, "f32v3", true }, { "vec3", "reflect(v3, n3)", 71, "f32v3", true },
		{ "vec3", "refract(v3, n3, 0.5)", 72, "f32v3", true }, { "int", "findLSB(i)", 73, "i32", true },
		{ "int", "findLSB(u)", 73, "i32", false }, { "int", "findMSB(i)", 74, "i32", true }, { "int", "findMSB(u)", 75, "i32", false },
		{ "vec3", "step(0.5, v3)", 48, "f32v3", true }, { "vec3", "smoothstep(0.0, 1.0, v3)", 49, "f32v3", true },
	};
	// Each call is assigned to a local r after the locals, so the result type named in the case
	// decides the declaration; abs(u) with a float result takes instruction 4, the float form,
	// because the uint is converted to float.
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		std::string source = shader(std::string(locals) + c.result + " r = " + c.call + ";");
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		auto ours = ext_insts(result.words);
		// Exactly one OpExtInst is expected, so the locals' initialisers must not add any and the
		// call must not be split into several instructions.
		ASSERT_EQ(ours.size(), 1u);
		EXPECT_EQ(ours[0].first, c.instruction);
		EXPECT_EQ(ours[0].second, c.type);
		if(!c.reference) continue;
		// Only the instruction number is compared with the reference; the result type is checked
		// against the table above.
		auto reference = ext_insts(VelkTest::referenceSpirv(source));
		ASSERT_EQ(reference.size(), 1u);
		EXPECT_EQ(ours[0].first, reference[0].first);
	}
}

// Constant arguments fold into a constant of the result type where the instruction has a fold.
TEST(CompilerBuiltinStd450, Folding) {
	// bits is compared with the constant's first value word, so these cases hold only 32-bit
	// results.
	const struct {
		const char *result;
		const char *call;
		bool folded;
		uint32_t bits;  // the folded value's word
	} cases[] = {
		{ "float", "sqrt(4.0)", true, 0x40000000u },
		{ "float", "pow(2.0, 3.0)", true, 0x41000000u },
		{ "float", "atan(1.0, 1.0)", true, 0x3f490fdbu },
		{ "float", "abs(-2.5)", true, 0x40200000u },
		{ "int", "abs(-3)", true, 3u },
		{ "float", "abs(3000000000u)", true, 0x4f32d05eu },
		{ "float", "floor(-1.5)", true, 0xc0000000u },
		{ "float", "round(1.5)", false, 0 },
		{ "float", "min(1.0, 2.0)", false, 0 },
	};
	// These shaders have no locals, so r's store is the only one, and the last OpStore's object,
	// operands[1], is the call's value.
	for(const auto &c : cases) {
		SCOPED_TRACE(c.call);
		Result result = compile(shader(std::string(c.result) + " r = " + c.call + ";"));
		ASSERT_TRUE(result.ok) << result.log;
		// A folded call leaves no OpExtInst; round and min are expected to stay as one instruction
		// each.
		EXPECT_EQ(count_opcode(result.words, SpvOpExtInst), c.folded ? 0u : 1u);
		if(!c.folded) continue;
		// ~0u starts as an id no constant has, so a missing store fails the count assertion below
		// instead of reading a stale id.
		uint32_t stored = ~0u;
		for(const Instruction &i : instructions(result.words)) {
			if(i.opcode == SpvOpStore) stored = i.operands[1];
		}
		auto values = constants(result.words);
		ASSERT_EQ(values.count(stored), 1u);
		EXPECT_EQ(values[stored].operands[2], c.bits);
	}
}

// Scalars next to vectors are widened to the first argument's type; literals take its kind.
TEST(CompilerBuiltinStd450, Widening) {
	Result result = compile(shader("vec3 v = vec3(0.5); vec3 r = clamp(v, 0.0, 1.0);"));
	ASSERT_TRUE(result.ok) << result.log;
	auto values = constants(result.words);
	std::map<uint32_t, std::string> codes = type_codes(result.words);
	for(const Instruction &i : instructions(result.words)) {
		if(i.opcode != SpvOpExtInst) continue;
		// clamp's OpExtInst has seven operands: result type, id, set, number, then v at 4 and the
		// two bounds at 5 and 6, which must each be a constant vec3 built from the scalar
		// literals.
		ASSERT_EQ(i.operands.size(), 7u);
		for(size_t a = 5; a < 7; a++) {
			ASSERT_EQ(values.count(i.operands[a]), 1u);
			EXPECT_EQ(values[i.operands[a]].opcode, (uint32_t)SpvOpConstantComposite);
			EXPECT_EQ(codes[values[i.operands[a]].operands[0]], "f32v3");
		}
	}
	// a constant first argument widens before the fold
	result = compile(shader("vec3 r = max(vec3(0.5, 2.0, -1.0), 1.0);"));
	ASSERT_TRUE(result.ok) << result.log;
	EXPECT_EQ(count_opcode(result.words, SpvOpExtInst), 1u);
	// integer literals next to unsigned and float values take their kind
	for(const char *call : { "uint r = clamp(u, 0, 255);", "float r = max(x, 0);", "vec2 r = min(v2, 1);" }) {
		SCOPED_TRACE(call);
		result = compile(shader(std::string(locals) + call));
		EXPECT_TRUE(result.ok) << result.log;
	}
}

// mix with a bool selector becomes OpSelect, the second argument taken where the selector is true.
TEST(CompilerBuiltinStd450, MixSelect) {
	const struct {
		const char *body;
		bool widened;
	} cases[] = {
		{ "vec4 a = vec4(1.0); vec4 c = vec4(2.0); vec4 r = mix(a, c, true);", true },
		{ "vec4 a = vec4(1.0); vec4 c = vec4(2.0); bvec4 s = bvec4(true); vec4 r = mix(a, c, s);", false },
		{ "float a = 1.0; float c = 2.0; bool s = false; float r = mix(a, c, s);", false },
	};
	for(const auto &c : cases) {
		SCOPED_TRACE(c.body);
		Result result = compile(shader(c.body));
		ASSERT_TRUE(result.ok) << result.log;
		// No call to mix's extended instruction is left; the selection is done by OpSelect alone.
		EXPECT_EQ(count_opcode(result.words, SpvOpExtInst), 0u);
		// a and c are loaded in this order, so the select names c's load first
		std::vector<uint32_t> loads;
		for(const Instruction &i : instructions(result.words)) {
			if(i.opcode == SpvOpLoad) loads.push_back(i.operands[1]);
			if(i.opcode != SpvOpSelect) continue;
			ASSERT_GE(loads.size(), 2u);
			// OpSelect operands are result type, id, condition, the value taken when true, and the
			// value taken when false: mix(a, c, s) gives c where s is true, so c's load is
			// operands[3] and a's is operands[4].
			EXPECT_EQ(i.operands[3], loads[1]);
			EXPECT_EQ(i.operands[4], loads[0]);
		}
		EXPECT_EQ(count_opcode(result.words, SpvOpSelect), 1u);
		// A scalar true beside vec4 arguments must become a bvec4 constant of matching width, seen
		// as an OpConstantComposite of type "b32v4".
		if(c.widened) {
			std::map<uint32_t, std::string> codes = type_codes(result.words);
			bool found = false;
			for(const Instruction &i : instructions(result.words)) found |= (i.opcode == SpvOpConstantComposite && codes[i.operands[0]] == "b32v4");
			EXPECT_TRUE(found);
		}
	}
}

// Outputs and interpolants are passed as pointers to the variables.
TEST(CompilerBuiltinStd450, Pointers) {
	Result result = compile(shader("float x = 2.5; float i; int e; float a = modf(x, i); float b = frexp(x, e);"));
	ASSERT_TRUE(result.ok) << result.log;
	std::map<uint32_t, bool> variables;
	for(const Instruction &i : instructions(result.words)) {
		// Every OpVariable result id is recorded; the map yields false for any id not recorded,
		// such as a loaded value.
		if(i.opcode == SpvOpVariable) variables[i.operands[1]] = true;
	}
	for(const Instruction &i : instructions(result.words)) {
		// The second argument, operands[5], of both modf and frexp must be the variable i or e
		// itself, not a loaded value; the instruction number is printed when the check fails.
		if(i.opcode == SpvOpExtInst) { EXPECT_TRUE(variables[i.operands[5]]) << i.operands[3]; }
	}
	const char *declarations = "layout(location = 0) in vec4 color;\nlayout(location = 0) out vec4 target;\n";
	// The interpolation calls need a fragment input, so each shader is compiled as Fragment and
	// compared with glslangValidator's "frag" module, instruction number and result type together.
	for(const char *call : { "interpolateAtCentroid(color)", "interpolateAtSample(color, 1)", "interpolateAtOffset(color, vec2(0.25))" }) {
		SCOPED_TRACE(call);
		std::string source = shader(std::string("target = ") + call + ";", Fragment, declarations);
		result = compile(source, Fragment);
		ASSERT_TRUE(result.ok) << result.log;
		auto ours = ext_insts(result.words);
		auto reference = ext_insts(VelkTest::referenceSpirv(source, "frag"));
		ASSERT_EQ(ours.size(), 1u);
		ASSERT_EQ(reference.size(), 1u);
		EXPECT_EQ(ours[0], reference[0]);
	}
}

// Each message is compared whole, trailing newline included; a call with the wrong count of
// arguments names that count, and a result that can't take the call's type fails at the conversion
// instead.
TEST(CompilerBuiltinStd450, Errors) {
	const struct {
		const char *body;
		const char *message;
	} cases[] = {
		{ "vec3 r = refract(v3, n3);", "unknown external function refract with 2 arguments\n" },
		{ "float r = sqrt();", "unknown external function sqrt with 0 arguments\n" },
		{ "float r = pow(x);", "unknown external function pow with 1 arguments\n" },
		{ "bool r = abs(b);", "unknown external function abs with 1 arguments\n" },
		// an int argument is converted as GLSL does: the float result does not fit an int
		{ "int r = floor(i);", "can't convert f32 to i32\n" },
		// abs and sign have no unsigned form: a uint is converted to float, as GLSL does
		{ "uint r = abs(u);", "can't convert f32 to u32\n" },
		{ "uvec2 r = sign(u2);", "can't convert f32v2 to u32v2\n" },
		{ "float r = findLSB(x);", "unknown external function findLSB with 1 arguments\n" },
		{ "float r = frexp(x, 2);", "unknown variable 2\n" },
		{ "float r = modf(x, nothing);", "unknown variable nothing\n" },
		{ "float r = sqrt(x y);", "invalid expression\n" },
	};
	// Every body starts with the locals, so b, u, u2, x and the other names resolve and only the
	// call itself can fail.
	for(const auto &c : cases) {
		SCOPED_TRACE(c.body);
		EXPECT_EQ(error(shader(std::string(locals) + c.body)), c.message);
	}
}

// Arguments of another shape than the first, packed vectors of another size, determinants and inverses of other than
// square matrices, any and all of a scalar, dot and isnan of matrices and vector bit field offsets have no GLSL form
// (glslangValidator finds no overload): they are refused by name instead of giving instructions of mismatched types.
TEST(CompilerBuiltinStd450, ArgumentsOfAnotherShapeAreRefused) {
	// Each message names the function and the types of the first argument and of the first that
	// differs from it, or of the single argument, and is worded as either an external or an
	// internal function.
	const struct {
		const char *body;
		const char *message;
	} cases[] = {
		{ "vec3 r = max(v2, v3);", "unknown external function max of f32v2 and f32v3\n" },
		{ "vec3 r = vec3(min(x, v3));", "unknown external function min of f32 and f32v3\n" },
		{ "vec3 r = clamp(v3, v2, v2);", "unknown external function clamp of f32v3 and f32v2\n" },
		{ "vec3 r = mix(v3, v2, 0.5);", "unknown external function mix of f32v3 and f32v2\n" },
		{ "vec3 r = vec3(pow(x, v3));", "unknown external function pow of f32 and f32v3\n" },
		{ "float r = distance(v2, v3);", "unknown external function distance of f32v2 and f32v3\n" },
		{ "vec3 r = cross(v3, v2);", "unknown external function cross of f32v3 and f32v2\n" },
		{ "vec3 r = reflect(v3, v2);", "unknown external function reflect of f32v3 and f32v2\n" },
		{ "vec3 r = refract(v3, v2, x);", "unknown external function refract of f32v3 and f32v2\n" },
		{ "vec2 r = step(v2, v3);", "unknown external function step of f32v2 and f32v3\n" },
		{ "vec2 r = ldexp(v2, i);", "unknown external function ldexp of f32v2 and i32\n" },
		{ "uint r = packHalf2x16(v3);", "unknown external function packHalf2x16 of f32v3\n" },
		{ "uint r = packUnorm4x8(v2);", "unknown external function packUnorm4x8 of f32v2\n" },
		{ "float r = determinant(v3);", "unknown external function determinant of f32v3\n" },
		{ "mat2x3 r = inverse(mat2x3(v3, v3));", "unknown external function inverse of f32v3m2\n" },
		{ "float r = dot(v2, v3);", "unknown internal function dot of f32v2 and f32v3\n" },
		{ "vec2 r = vec2(mod(x, v2));", "unknown internal function mod of f32 and f32v2\n" },
		{ "bvec2 r = lessThan(v2, v3);", "unknown internal function lessThan of f32v2 and f32v3\n" },
		{ "bool r = any(b);", "unknown internal function any of b32\n" },
		{ "bool r = all(b);", "unknown internal function all of b32\n" },
		{ "float r = dot(m3, m3);", "unknown internal function dot of f32v3m3\n" },
		{ "bvec3 r = isnan(m3)[0];", "unknown internal function isnan of f32v3m3\n" },
		{ "uvec2 r = bitfieldExtract(u2, ivec2(i), 1);", "unknown internal function bitfieldExtract of u32v2 and i32v2\n" },
	};
	// The first mismatch stops compilation, and its message is compared whole.
	for(const auto &c : cases) {
		SCOPED_TRACE(c.body);
		EXPECT_EQ(error(shader(std::string(locals) + c.body)), c.message);
	}
	// the forms GLSL has still compile: a scalar after a vector, scalar edges, a float ratio, exponents of the shape
	Result result = compile(shader(std::string(locals) +
		"vec3 r = max(v3, x) + clamp(v3, 0.0, 1.0) + mix(v3, n3, x) + step(0.5, v3) + smoothstep(0.0, 1.0, v3) + refract(v3, n3, 0.5);\n"
		"vec2 s = ldexp(v2, ivec2(i)) + mod(v2, 2.0) + vec2(dot(v3, n3)) + vec2(min(x, 1));\n"
		"uint p = packHalf2x16(v2) + packUnorm4x8(v4); float q = determinant(m3) + inverse(m3)[0].x;"));
	EXPECT_TRUE(result.ok) << result.log;
}
