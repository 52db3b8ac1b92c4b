// Valid GLSL forms that take more than one step to lower: swizzles as out and inout arguments, compound assignments
// whose right side has another shape or width than the target, bool vector constants and built-ins with halves
// beside floats. Each program is compiled here and by glslangValidator; both modules run on the CPU Vulkan driver
// with the same buffers and must leave the same bytes.
#include "CompilerRunUtil.h"

#include <cctype>

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

class CompilerValidFormsRunGpuTest : public VelkTest::GpuTest { };

// Floats -23.1, -22.73, ... as the input words, one per invocation; the output words the programs fill.
ComputeRun make_run() {
	std::vector<float> inputs(64);
	for(uint32_t i = 0; i < 64; i++) inputs[i] = (float)i * 0.37f - 23.1f;
	ComputeRun run;
	run.bindings = { binding(VelkTest::toBytes(inputs)), binding(VelkTest::toBytes(std::vector<uint32_t>(512, 0xdeadbeefu))) };
	return run;
}

std::string header(const char *extension = "") {
	return std::string("#version 450\n") + extension +
		"layout(local_size_x = 64) in;\n"
		"layout(std430, binding = 0) buffer Input { float inputs[]; };\n"
		"layout(std430, binding = 1) buffer Output { uint outputs[]; };\n";
}

// A text with its halves written H(...) or V(...) where GLSL wants them converted: this compiler takes it with the
// marks dropped, glslangValidator (which calls such texts ambiguous) with the conversions to float and vec2 spelled
// out. Both modules run on copies of the run and must leave the same bytes.
void expect_same_as_converted(const std::string &text, const ComputeRun &run) {
	auto replaced = [&](const char *h, const char *v) {
		std::string ret = text;
		for(size_t p = 0; (p = ret.find_first_of("HV", p)) != std::string::npos; ) {
			if(p + 1 < ret.size() && ret[p + 1] == '(' && (p == 0 || !isalnum((unsigned char)ret[p - 1]))) ret.replace(p, 1, (ret[p] == 'H') ? h : v);
			else p++;
		}
		return ret;
	};
	std::string source = replaced("", ""), converted = replaced("float", "vec2");
	Result result = compile(source);
	EXPECT_TRUE(result.ok) << source << result.log;
	std::vector<uint32_t> words = VelkTest::referenceSpirv(converted);
	EXPECT_FALSE(words.empty()) << converted;
	if(!result.ok || words.empty()) return;
	ComputeRun ours = run, reference = run;
	ours.words = result.words;
	reference.words = words;
	ASSERT_TRUE(VelkTest::runCompute(ours) && VelkTest::runCompute(reference)) << source;
	for(size_t i = 0; i < ours.bindings.size(); i++) {
		EXPECT_EQ(VelkTest::fromBytes<uint32_t>(ours.bindings[i].data), VelkTest::fromBytes<uint32_t>(reference.bindings[i].data)) << "binding " << i << " of\n" << source;
	}
}

} // namespace

// A swizzle of several components passed to an out or inout parameter is written back to those components only, in
// the swizzle's order: of a local vector, an array element, a matrix column, a buffer member and a parameter.
TEST_F(CompilerValidFormsRunGpuTest, SwizzlesAsOutArguments) {
	std::string source = header() +
		"layout(std430, binding = 2) buffer Vectors { vec4 members[]; };\n"
		"void set(out vec2 a, float s) { a = vec2(s, s * 2.0 + 1.0); }\n"
		"void scale(inout vec3 a, float s) { a = a * s + vec3(1.0, 2.0, 3.0); }\n"
		"void swap(inout vec2 a, out float b) { b = a.x - a.y; a = a.yx; }\n"
		"uint bits(vec4 v) { return floatBitsToUint(v.x) ^ (floatBitsToUint(v.y) * 3u) ^ (floatBitsToUint(v.z) * 5u) ^ (floatBitsToUint(v.w) * 7u); }\n"
		"void inner(vec4 p, uint i) { set(p.wy, 0.5); scale(p.zxw, -2.0); outputs[320 + i] = bits(p); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  float x = inputs[i];\n"
		"  vec4 v = vec4(x, x + 1.0, x * 3.0, -x);\n"
		"  set(v.xz, x);\n"
		"  outputs[i] = bits(v);\n"
		"  vec4 w = vec4(x, 2.0, -x, 0.25);\n"
		"  scale(w.wxy, 1.5);\n"
		"  swap(w.zy, w.x);\n"
		"  outputs[64 + i] = bits(w);\n"
		"  vec3 a[3] = vec3[3](vec3(x), vec3(1.0), vec3(-x));\n"
		"  uint k = i % 3u;\n"
		"  set(a[k].zx, x * 0.25);\n"
		"  outputs[128 + i] = bits(vec4(a[0], 0.0)) ^ bits(vec4(a[1], 1.0)) ^ bits(vec4(a[2], 2.0));\n"
		"  mat3 m = mat3(x);\n"
		"  scale(m[k].yzx, 2.0);\n"
		"  outputs[192 + i] = bits(vec4(m[0], 0.0)) ^ bits(vec4(m[1], 1.0)) ^ bits(vec4(m[2], 2.0));\n"
		"  members[i] = vec4(x, -x, 4.0, 8.0);\n"
		"  swap(members[i].wx, members[i].y);\n"
		"  outputs[256 + i] = bits(members[i]);\n"
		"  inner(v, i);\n"
		"}\n";
	ComputeRun run = make_run();
	run.bindings.push_back(binding(std::vector<uint8_t>(64 * 16, 0)));
	expectSameRun<uint32_t>(source, run);
}

// Bool vector constants, module-level and local, const or not: from true and false, from numbers (any but 0 is
// true) and as numbers (true is 1), also as array elements.
TEST_F(CompilerValidFormsRunGpuTest, BoolVectorConstants) {
	std::string source = header() +
		"const bvec2 Pair = bvec2(true, false);\n"
		"bvec2 variable = bvec2(false, true);\n"
		"const bvec3 Numbers = bvec3(1, 0.5, 0.0);\n"
		"const vec2 Ones = vec2(true, false);\n"
		"const bool Two = bool(2);\n"
		"const bvec2 Table[2] = bvec2[2](bvec2(true, false), bvec2(false, true));\n"
		"uint bits(bvec4 b) { return (b.x ? 1u : 0u) | (b.y ? 2u : 0u) | (b.z ? 4u : 0u) | (b.w ? 8u : 0u); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  float x = inputs[i];\n"
		"  const bvec4 Local = bvec4(true, false, Two, x > 0.0 || true);\n"
		"  const bvec2 Other = bvec2(0, 3u);\n"
		"  outputs[i] = bits(bvec4(Pair, variable)) | (bits(bvec4(Numbers, Two)) << 4) | (bits(Local) << 8) | (bits(bvec4(Other, Table[i % 2u])) << 12);\n"
		"  outputs[64 + i] = floatBitsToUint(mix(x, -x, Pair.x) + dot(Ones, vec2(x, 1.0)));\n"
		"  variable = not(variable);\n"
		"  outputs[128 + i] = bits(bvec4(variable, any(Numbers), all(Numbers)));\n"
		"}\n";
	expectSameRun<uint32_t>(source, make_run());
}

// A compound product keeps the target's type with a square factor of the target's column count, the matrix not
// square; a compound shift takes a count of any integer kind and width, a scalar count shifting every component.
TEST_F(CompilerValidFormsRunGpuTest, CompoundAssignmentsOfOtherShapes) {
	std::string source = header("#extension GL_EXT_shader_explicit_arithmetic_types : require\n") +
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  float x = inputs[i];\n"
		"  mat2x3 a = mat2x3(x, 2.0, 3.0, -x, 5.0, 0.5);\n"
		"  a *= mat2(1.0, x, -0.25, 4.0);\n"
		"  mat4x2 b = mat4x2(x);\n"
		"  b *= mat4(vec4(1.0, 2.0, 3.0, 4.0), vec4(x), vec4(0.5), vec4(-1.0, 0.0, x, 2.0));\n"
		"  mat3x4 c = mat3x4(x, 1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0, x);\n"
		"  c *= mat3(0.5);\n"
		"  vec3 v = vec3(x, 1.0, -2.0);\n"
		"  v.zx *= mat2(x, 1.0, 2.0, 3.0);\n"
		"  outputs[i] = floatBitsToUint(a[0][1]) ^ floatBitsToUint(a[1][2]) ^ floatBitsToUint(a[1][0]);\n"
		"  outputs[64 + i] = floatBitsToUint(b[0][1]) ^ floatBitsToUint(b[2][0]) ^ floatBitsToUint(b[3][1]);\n"
		"  outputs[128 + i] = floatBitsToUint(c[2][3]) ^ floatBitsToUint(c[1][1]) ^ floatBitsToUint(v.x) ^ floatBitsToUint(v.z);\n"
		"  uint n = floatBitsToUint(x);\n"
		"  n <<= 4ul;\n"
		"  int s = int(x * 1000.0);\n"
		"  s >>= uint16_t(3);\n"
		"  uvec3 u = uvec3(n, i, ~i);\n"
		"  u >>= 2;\n"
		"  u <<= ivec3(1, 2, 3);\n"
		"  i64vec2 w = i64vec2(s, n);\n"
		"  w <<= i;\n"
		"  w >>= 1u;\n"
		"  outputs[192 + i] = n;\n"
		"  outputs[256 + i] = uint(s);\n"
		"  outputs[320 + i] = u.x ^ u.y ^ u.z;\n"
		"  outputs[384 + i] = uint(w.x) ^ uint(w.y >> 32);\n"
		"}\n";
	expectSameRun<uint32_t>(source, make_run());
}

// A half beside a float in a built-in is widened to float wherever it stands, constant or not, as a float beside a
// double becomes a double: the function runs in float. GLSL converts a half to a float, never a float to a half.
TEST_F(CompilerValidFormsRunGpuTest, HalvesBesideFloatsInBuiltins) {
	const char *extension = "#extension GL_EXT_shader_explicit_arithmetic_types : require\n";
	std::string head = header(extension) +
		"uint bits(float v) { return floatBitsToUint(v); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  float f = inputs[i] * 0.0625;\n"
		"  vec2 fv = vec2(f, -f);\n"
		"  float16_t h = float16_t(inputs[63u - i] * 0.125);\n"
		"  f16vec2 hv = f16vec2(h, 0.75hf);\n";
	// forms glslang takes as they are, the only form being the float one: a float literal beside a half made the
	// function run in half precision, a float value beside a half was refused
	expectSameRun<uint32_t>(head +
		"  outputs[i] = bits(pow(abs(h), 2.0));\n"
		"  outputs[64 + i] = bits(float(max(h, 0)));\n"
		"}\n", make_run());
	expectSameRun<uint32_t>(head +
		"  outputs[i] = bits(pow(abs(h), abs(f)));\n"
		"  outputs[64 + i] = bits(atan(0.5hf, f));\n"
		"  outputs[128 + i] = bits(pow(0.5hf, f));\n"
		"}\n", make_run());
	// forms glslang calls ambiguous, against the same text with the halves converted
	expect_same_as_converted(head +
		"  outputs[i] = bits(max(f, H(0.25hf))) ^ bits(min(H(0.75hf), f));\n"
		"  outputs[64 + i] = bits(clamp(f, H(0.0hf), H(1.0hf))) ^ bits(clamp(H(0.5hf), f, 1.0));\n"
		"  outputs[128 + i] = bits(mix(f, 1.0, H(0.5hf))) ^ bits(mix(H(0.5hf), f, 0.25));\n"
		"  outputs[192 + i] = bits(step(H(0.5hf), f)) ^ bits(smoothstep(H(0.0hf), H(1.0hf), f) * 3.0);\n"
		"  outputs[256 + i] = bits(distance(f, H(0.5hf))) ^ bits(fma(H(0.5hf), f, f));\n"
		"  outputs[320 + i] = bits(mod(f, H(0.375hf))) ^ bits(mod(H(0.5hf), f + 30.0));\n"
		"  outputs[384 + i] = bits(max(H(h), f)) ^ bits(max(V(hv), 0.1).y) ^ bits(step(H(0.5hf), fv).y);\n"
		"  outputs[448 + i] = bits(clamp(H(h), 0.1, 0.7)) ^ bits(refract(fv, V(hv), 0.5).x);\n"
		"}\n", make_run());
}
