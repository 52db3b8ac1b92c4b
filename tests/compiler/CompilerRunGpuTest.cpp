// Compiled compute shaders run on the CPU Vulkan driver next to glslangValidator's module of the same text: both get
// the same input buffer and must leave the same output buffer, bit for bit.
#include "CompilerTestUtil.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "device/Compute.h"
#include "device/Kernel.h"
#include "device/vulkan/VKDevice.h"
#include "device/vulkan/VKOffscreen.h"
#include "support/GpuSupport.h"

using namespace Velk;
using namespace CompilerTest;

namespace {

// Every program reads the input buffer and writes the output buffer; one work group of 64 invocations runs.
const char *const header =
	"#version 450\n"
	"layout(local_size_x = 64) in;\n"
	"layout(std430, binding = 0) buffer Input { uint inputs[]; };\n"
	"layout(std430, binding = 1) buffer Output { uint outputs[]; };\n";

// NumInputs words form four 64-word bands in make_inputs. The programs index outputs up to 831,
// which stays inside NumOutputs.
enum : uint32_t {
	NumInputs = 256,
	NumOutputs = 1024,
};

// name labels failures through SCOPED_TRACE; body goes after the header, which declares the inputs
// and outputs buffers.
struct Program {
	const char *name;
	const char *body;
};

// Small integers (some negative), high bit patterns, floats, and pseudo-random words.
std::vector<uint32_t> make_inputs() {
	// The generator state advances at every index, including the first three bands, so the values
	// of the last band depend on their index alone.
	std::vector<uint32_t> ret(NumInputs);
	uint32_t state = 0x12345678u;
	for(uint32_t i = 0; i < NumInputs; i++) {
		state = state * 1664525u + 1013904223u;
		float f = (float)i * 0.37f - 23.1f;
		uint32_t bits;
		// memcpy takes the float's bit pattern without reading the float through an integer
		// pointer.
		memcpy(&bits, &f, 4);
		// Bands by i / 64. Band 0 holds small signed ints, e.g. i = 0 gives -100, stored as
		// 0xffffff9c. Band 1 holds one high bit with the low two bits of i, e.g. i = 65 gives
		// 0x40000000 | 1. Band 2 holds float bit patterns. Band 3 holds generator words.
		switch(i / 64) {
			case 0: ret[i] = (uint32_t)((int32_t)i * 7 - 100); break;
			case 1: ret[i] = 0x80000000u >> (i % 32) | (i & 3); break;
			case 2: ret[i] = bits; break;
			default: ret[i] = state; break;
		}
	}
	return ret;
}

// Both modules run on the same device with the same inputs, so any difference in outputs comes
// from the modules alone.
class CompilerRunGpuTest : public VelkTest::DeviceGpuTest {
protected:
	void SetUp() override {
		DeviceGpuTest::SetUp();
		// A fatal failure in the base SetUp means there is no usable device, so the compute check
		// is skipped.
		if(HasFatalFailure()) return;
		ASSERT_TRUE(device->hasShader(Shader::Compute));
	}

	// The output buffer after one run of the module; empty when the kernel can't be made.
	std::vector<uint32_t> run(const std::vector<uint32_t> &words, const std::vector<uint32_t> &inputs) {
		std::unique_ptr<Kernel> kernel(device->createKernel());
		// Two storage bindings, matching binding 0 (inputs) and binding 1 (outputs) in the header.
		kernel->setStorages(2);
		Array<uint32_t> code;
		code.resize((uint32_t)words.size());
		memcpy(code.get(), words.data(), words.size() * 4);
		// An empty result fails the size assertions in compare instead of being compared word by
		// word.
		if(!kernel->createShaderSPIRV(code) || !kernel->create()) return {};
		Buffer::Flags flags = Buffer::FlagStorage | Buffer::FlagSource;
		std::unique_ptr<Buffer> input(device->createBuffer(flags, inputs.size() * 4));
		// The words a program never writes keep 0xdeadbeef in both runs, so they compare equal;
		// the same pattern is uploaded to the device below.
		std::vector<uint32_t> outputs(NumOutputs, 0xdeadbeefu);
		std::unique_ptr<Buffer> output(device->createBuffer(flags, outputs.size() * 4));
		if(!input || !output) return {};
		// EXPECT instead of ASSERT: gtest's ASSERT macros return void, which this function
		// returning a vector cannot do.
		EXPECT_TRUE(device->setBuffer(input.get(), inputs.data()));
		EXPECT_TRUE(device->setBuffer(output.get(), outputs.data()));
		Velk::Compute *compute = device->createCompute();
		compute->setKernel(kernel.get());
		// The order inside the list gives binding 0 to input and binding 1 to output.
		compute->setStorageBuffers(0, { input.get(), output.get() });
		compute->dispatch(64);
		delete compute;
		// The output buffer is read back after the compute object is deleted, into the same vector
		// that held the fill pattern.
		EXPECT_TRUE(device->getBuffer(output.get(), outputs.data()));
		return outputs;
	}

	// Runs each program as compiled here and as compiled by the reference; reports the first differing word.
	void compare(const Program *programs, size_t count) {
		// Built once and shared, so every program and both of its runs read identical words.
		std::vector<uint32_t> inputs = make_inputs();
		for(size_t i = 0; i < count; i++) {
			SCOPED_TRACE(programs[i].name);
			std::string source = std::string(header) + programs[i].body;
			// A compile failure here is reported but doesn't stop the loop, so the reference text
			// is still checked and later programs still run.
			Result ours = compile(source);
			EXPECT_TRUE(ours.ok) << ours.log;
			std::vector<uint32_t> reference = VelkTest::referenceSpirv(source);
			// An empty reference means glslangValidator refused or failed, which is fatal and ends
			// the whole test.
			ASSERT_FALSE(reference.empty());
			if(!ours.ok) continue;
			// The reference module runs first; its output is the expected one.
			std::vector<uint32_t> expected = run(reference, inputs);
			std::vector<uint32_t> actual = run(ours.words, inputs);
			ASSERT_EQ(expected.size(), (size_t)NumOutputs);
			ASSERT_EQ(actual.size(), (size_t)NumOutputs);
			// Stops at the first differing word, printed in hex, to keep the report to one line
			// per program.
			for(uint32_t j = 0; j < NumOutputs; j++) {
				if(actual[j] == expected[j]) continue;
				ADD_FAILURE() << "outputs[" << j << "] is " << std::hex << actual[j] << " instead of " << expected[j];
				break;
			}
		}
	}
};

// Shifts take the type of their left operand: a uint shifted by an int is a logical shift, also when folded.
const Program shifts[] = {
	{ "scalar shifts by counts of the other signedness",
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint a = inputs[64 + i];\n"
		"  int s = int(i % 31u) + 1;\n"
		"  outputs[i] = a >> s;\n"
		"  outputs[64 + i] = a << s;\n"
		"  outputs[128 + i] = uint(int(a) >> s);\n"
		"  outputs[192 + i] = uint(int(a) >> (uint(s) & 7u));\n"
		"  uint b = a; b >>= s; outputs[256 + i] = b;\n"
		"  outputs[320 + i] = 0x80000000u >> 4;\n"
		"  outputs[384 + i] = uint(-16 >> 2u) + (0xf0000000u >> 28);\n"
		"  outputs[448 + i] = (a >> 7) + (1u << 31) + uint(1 << 31u);\n"
		"}\n" },
	{ "vector shifts, by scalars and by vectors",
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uvec4 v = uvec4(inputs[64 + i], inputs[128 + i], inputs[192 + i], inputs[i]);\n"
		"  ivec4 w = ivec4(v);\n"
		"  uvec4 r = v >> 3;\n"
		"  ivec4 q = w >> uvec4(1u, 2u, 3u, 4u);\n"
		"  uvec4 l = v << ivec4(i % 8u);\n"
		"  for(int k = 0; k < 4; k++) { outputs[k * 64 + i] = r[k]; outputs[256 + k * 64 + i] = uint(q[k]); outputs[512 + k * 64 + i] = l[k]; }\n"
		"  uvec2 c = uvec2(0x80000000u, 0xffffffffu) >> ivec2(4, 8);\n"
		"  outputs[768 + i] = c.x ^ c.y;\n"
		"}\n" },
};

// Prefix operators in a row apply from the right, in code and in constant expressions.
const Program prefix_operators[] = {
	{ "negations, nots and increments in a row",
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  int s = int(inputs[i]);\n"
		"  float f = uintBitsToFloat(inputs[128 + i]);\n"
		"  bool b = s > 3;\n"
		"  outputs[i] = uint(- -s) + uint(-(-s)) * 3u;\n"
		"  outputs[64 + i] = uint(!!b) | uint(!!!b) << 1 | uint(!(!b && true)) << 2;\n"
		"  outputs[128 + i] = floatBitsToUint(- -f * - + f);\n"
		"  outputs[192 + i] = uint(~-s) ^ uint(-~s) ^ ~ ~inputs[i];\n"
		"  const int k = - -4 + -~3;\n"
		"  int a[- -2];\n"
		"  a[0] = k;\n"
		"  a[1] = - - -k;\n"
		"  outputs[256 + i] = uint(a[0] + a[1] * 100);\n"
		"  outputs[320 + i] = uint(- --s) + uint(- ++s) * 7u + uint(s);\n"
		"}\n" },
};

// An int beside a uint is converted to uint: comparisons, division, remainder and min/max are unsigned, also folded.
const Program mixed_signedness[] = {
	{ "operators between int and uint values from 2^31 up",
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint a = inputs[64 + i];\n"
		"  uint r = inputs[192 + i];\n"
		"  int s = int(inputs[i]);\n"
		"  int t = int(r);\n"
		"  outputs[i] = uint(a < s) | uint(s >= r) << 1 | uint(t > a) << 2 | uint(s <= a) << 3 | uint(t == r) << 4;\n"
		"  outputs[64 + i] = r / (s | 1);\n"
		"  outputs[128 + i] = t / (a | 1u);\n"
		"  outputs[192 + i] = r % (s | 1);\n"
		"  outputs[256 + i] = t % (a | 3u);\n"
		"  outputs[320 + i] = (t + a) >> 5;\n"
		"  outputs[384 + i] = (s - 1u) >> 3 | (t & a) >> 1;\n"
		"  outputs[448 + i] = min(s, a) ^ max(t, r >> 1) ^ clamp(s, 5u, 0x90000000u);\n"
		"  outputs[512 + i] = min(s, 7u) + max(t, 0u);\n"
		"  uvec2 c = uvec2(lessThan(ivec2(s, t), uvec2(a, 3u)));\n"
		"  outputs[576 + i] = c.x | c.y << 1;\n"
		"  outputs[640 + i] = (s < 0 ? s : a) / 3u + uint(-7 < 1u) + (-8 / 2u) + uint(-1 % 10u);\n"
		"  uint u = s; u /= 3; outputs[704 + i] = u;\n"
		"  uint v = r; v %= s | 1; outputs[768 + i] = v;\n"
		"}\n" },
	{ "constants mixing int and uint",
		"const uint halved = -8 / 2u;\n"
		"const uint rest = -7 % 10u;\n"
		"const uint shifted = (-64 + 0u) >> 2;\n"
		"const int back = int(0xfffffff0u / 4);\n"
		"shared uint table[(-1 + 0u) / 0x20000000u];\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  table[i % 7u] = i;\n"
		"  outputs[i] = halved + rest + shifted + uint(back) + uint(table.length());\n"
		"  switch(i) { case -8 / 2u: outputs[64 + i] = 1u; break; default: outputs[64 + i] = 2u; break; }\n"
		"}\n" },
};

// A module-level variable with an initializer starts with its value and stays writable.
const Program initialized_globals[] = {
	{ "scalars, vectors, arrays and structures written after their initial value",
		"uint counter = 0u;\n"
		"int offset = -3;\n"
		"vec2 scale = vec2(0.5, 2.0);\n"
		"uint table[4] = uint[](1u, 2u, 4u, 8u);\n"
		"struct Pair { uint a; float b; };\n"
		"Pair pair = Pair(7u, 1.5);\n"
		"float ratio = 3;\n"
		"uint bump() { counter += 1u; return counter; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint a = bump();\n"
		"  uint b = bump();\n"
		"  table[i % 4u] += i;\n"
		"  offset += int(i);\n"
		"  pair.a ^= i;\n"
		"  scale.y *= ratio;\n"
		"  outputs[i] = a + b * 16u + counter * 256u;\n"
		"  outputs[64 + i] = uint(offset);\n"
		"  outputs[128 + i] = floatBitsToUint(scale.x * float(i) + scale.y);\n"
		"  outputs[192 + i] = table[0] + table[1] * 3u + table[2] * 5u + table[3] * 7u;\n"
		"  outputs[256 + i] = pair.a + floatBitsToUint(pair.b);\n"
		"}\n" },
};

// ?: runs the chosen value only, && and || stop at the first operand that decides; ?: groups to the right.
const Program conditions[] = {
	{ "side effects of calls",
		"uint counter;\n"
		"uint bump(uint v) { counter += v; return v; }\n"
		"bool check(uint v) { counter += v; return v != 0u; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  counter = 0u;\n"
		"  uint n = i % 3u;\n"
		"  uint r = (n == 0u) ? bump(1u) : bump(100u);\n"
		"  if(n != 0u && check(10u)) r += 1000u;\n"
		"  if(n == 1u || check(10000u)) r += 2000u;\n"
		"  bool x = (n == 2u) ^^ check(0u);\n"
		"  outputs[i] = r;\n"
		"  outputs[64 + i] = counter;\n"
		"  outputs[128 + i] = x ? 1u : 0u;\n"
		"  outputs[192 + i] = n == 0u ? 10u : n == 1u ? 20u : 30u;\n"
		"  outputs[256 + i] = n != 0u ? n == 1u ? bump(3u) : bump(5u) : bump(7u);\n"
		"  outputs[320 + i] = (n > 0u && check(1u)) || check(2u) ? counter : 0u;\n"
		"  vec2 v = n == 1u ? vec2(float(bump(2u))) : vec2(1.0, float(bump(4u)));\n"
		"  outputs[384 + i] = floatBitsToUint(v.x + v.y * 8.0);\n"
		"  outputs[448 + i] = counter;\n"
		"}\n" },
	{ "memory read on the chosen side only",
		"uint put(uint k, uint v) { outputs[k] = v; return v; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint k = inputs[i] % 300u;\n"
		"  outputs[i] = k < 256u ? inputs[k] : 7u;\n"
		"  outputs[64 + i] = (k < 256u && inputs[k] > 100u) ? 1u : 2u;\n"
		"  uint j = 0u;\n"
		"  while(j < 256u && inputs[j] != inputs[i]) j++;\n"
		"  outputs[128 + i] = j;\n"
		"  uint s = 0u;\n"
		"  for(uint m = 0u; m < 64u && (m == 0u || inputs[m] > inputs[m - 1u]); m++) s += m;\n"
		"  outputs[192 + i] = s;\n"
		"  uint w = (i & 1u) == 0u ? put(512u + i, i) : put(576u + i, i * 2u);\n"
		"  outputs[256 + i] = w;\n"
		"  do { w += 3u; } while(w < 200u && put(640u + i, w) != 0u);\n"
		"  outputs[320 + i] = w;\n"
		"}\n" },
	{ "values of every shape, constant conditions, dead code",
		"struct S { uint a; float b; };\n"
		"S make(uint k) { return S(k, 1.0); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  bvec2 c = bvec2(i > 3u, i < 9u);\n"
		"  uvec2 v = c.x && c.y ? uvec2(inputs[i], inputs[i + 1u]) : uvec2(inputs[i + 2u]);\n"
		"  S s1 = make(1u), s2 = make(2u);\n"
		"  S s = i > 5u ? s1 : s2;\n"
		"  S t = (i & 1u) == 0u ? make(i) : s1;\n"
		"  uint a[2] = uint[2](1u, 2u), b[2] = uint[2](3u, 4u);\n"
		"  uint d[2] = i > 2u ? a : b;\n"
		"  outputs[i] = v.x + v.y + s.a + t.a + d[1] + (true ? inputs[0] : inputs[1]) + (false && inputs[2] > 0u ? 1u : 0u);\n"
		"  return;\n"
		"  outputs[64 + i] = i > 0u && inputs[3] > 2u ? 1u : 0u;\n"
		"}\n" },
};

// Constructs of GLSL that compile to what the reference compiler makes of them.
const Program constructs[] = {
	{ "elements passed by reference",
		"struct Pair { uint a; uint b; };\n"
		"void accumulate(inout uint total, uint v) { total += v; }\n"
		"void split(uint v, out uint high, out uint low) { high = v >> 16; low = v & 0xffffu; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint sums[4] = uint[4](0u, 1u, 2u, 3u);\n"
		"  for(uint k = 0u; k < 8u; k++) accumulate(sums[k & 3u], inputs[i * 4u + k]);\n"
		"  Pair p;\n"
		"  split(inputs[64 + i], p.a, p.b);\n"
		"  outputs[i] = sums[0] ^ sums[1] ^ sums[2] ^ sums[3];\n"
		"  outputs[64 + i] = p.a * 3u + p.b;\n"
		"  outputs[128 + i] = 5u;\n"
		"  accumulate(outputs[128 + i], i);\n"
		"  uvec4 v = uvec4(i);\n"
		"  accumulate(v.y, 7u);\n"
		"  outputs[192 + i] = v.x + v.y * 100u;\n"
		"}\n" },
	{ "constants, comparisons of vectors, continue in a switch, assignments as values",
		"const uint Width = 8u;\n"
		"const bool Wide = true;\n"
		"const bool Narrow = false;\n"
		"shared uint tile[uint(4u) * Width];\n"
		"shared uint rows[Width * 2u];\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  tile[i % 32u] = i; rows[i % 16u] = i * 2u;\n"
		"  barrier();\n"
		"  uvec2 a = uvec2(inputs[i] & 3u, inputs[i + 1u] & 3u), b = uvec2(1u, inputs[i + 2u] & 3u);\n"
		"  outputs[i] = a == b ? 1u : (a != b ? 2u : 3u);\n"
		"  uint s = 0u;\n"
		"  for(uint k = 0u; k < 12u; k++) {\n"
		"    switch(inputs[k + i] % 4u) { case 0u: continue; case 1u: s += 3u; break; default: s += k; }\n"
		"    s *= 3u;\n"
		"  }\n"
		"  outputs[64 + i] = s;\n"
		"  uint x = i, y;\n"
		"  outputs[128 + i] = (x += 5u) * (y = x << 1);\n"
		"  outputs[192 + i] = x + y + (x *= 2u);\n"
		"  outputs[256 + i] = tile[(i + 1u) % 32u] + rows[(i + 3u) % 16u] + (Narrow ? 100u : 0u) + (Wide ? 1000u : 0u);\n"
		"  bool p = (inputs[i] & 1u) != 0u, q = (inputs[i] & 2u) != 0u;\n"
		"  outputs[320 + i] = (p ^^ q) ? 1u : 0u;\n"
		"}\n" },
	{ "array and structure constructors, conversions between bool and numbers",
		"struct Item { uint key; float weight; uvec2 range; };\n"
		"Item make(uint k) { return Item(k, float(k) * 0.5, uvec2(k, k + 1u)); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  Item items[3] = Item[3](make(i), Item(7u, 1.5, uvec2(2u)), make(inputs[i] & 15u));\n"
		"  float weights[] = float[](1.0, 0.5, 0.25);\n"
		"  const uint Primes[4] = uint[4](2u, 3u, 5u, 7u);\n"
		"  outputs[192 + i] = Primes[i & 3u] * Primes[3] + Primes[(i >> 2) & 3u];\n"
		"  const Item Fixed = Item(3u, 0.75, uvec2(4u, 5u));\n"
		"  outputs[256 + i] = make(i).range.y * Fixed.key + uint(Fixed.weight * 4.0) + Fixed.range[i & 1u];\n"
		"  uint total = 0u;\n"
		"  for(int k = 0; k < 3; k++) total += items[k].key * 3u + items[k].range.y + uint(items[k].weight * weights[k] * 8.0);\n"
		"  outputs[i] = total;\n"
		"  bool b = bool(inputs[i] & 4u);\n"
		"  bvec2 bv = bvec2(uvec2(inputs[i] & 1u, inputs[i] & 2u));\n"
		"  outputs[64 + i] = uint(b) + uint(bv.x) * 2u + uint(bv.y) * 4u + uint(bool(uintBitsToFloat(inputs[128 + i]))) * 8u;\n"
		"  outputs[128 + i] = floatBitsToUint(float(b) + vec2(bv).y * 0.5) ^ uint(int(b) - 1);\n"
		"}\n" },
	{ "indices into values, matrix arithmetic, carries and wide products",
		"const mat2 Rotation = mat2(0.0, 1.0, -1.0, 0.0);\n"
		"uvec4 quad(uint k) { return uvec4(k, k + 1u, k * 2u, 9u); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  outputs[i] = quad(i)[2] + quad(inputs[i])[i & 3u] + uint(Rotation[1][0] + 2.0) + uint(Rotation[i & 1u].y + 1.0);\n"
		"  vec4 q = uintBitsToFloat(uvec4(inputs[128 + i], inputs[129 + i], inputs[130 + i], inputs[131 + i]));\n"
		"  outputs[64 + i] = floatBitsToUint(q.zyx[i % 3u] + vec3(q.w)[1]);\n"
		"  mat2 m = mat2(q), n = mat2(q.wzyx);\n"
		"  mat2 r = m + n - m / (n + 3.0) + -m * 0.5 + 1.0 - (m / q.x);\n"
		"  outputs[128 + i] = floatBitsToUint(r[0][0] + r[0][1] * 3.0 + r[1][0] * 5.0 + r[1][1] * 7.0);\n"
		"  mat2 c = m; c += n; c -= n * 0.25; c /= 3.0; c /= n + 2.0;\n"
		"  outputs[512 + i] = floatBitsToUint(c[0][0] - c[0][1] + c[1][0] * 2.0 + c[1][1] * 4.0);\n"
		"  uint carry, borrow, high, low;\n"
		"  uint a = inputs[192 + i], b = inputs[255 - i];\n"
		"  uint sum = uaddCarry(a, b, carry);\n"
		"  outputs[192 + i] = sum + carry * 0x100000u;\n"
		"  outputs[256 + i] = usubBorrow(a, b, borrow) ^ borrow;\n"
		"  umulExtended(a, b, high, low);\n"
		"  outputs[320 + i] = high ^ (low >> 3);\n"
		"  int sh, sl;\n"
		"  imulExtended(int(a), int(b), sh, sl);\n"
		"  outputs[384 + i] = uint(sh) + uint(sl);\n"
		"  uvec2 vc;\n"
		"  uvec2 vs = uaddCarry(uvec2(a, b), uvec2(b, 0xffffffffu), vc);\n"
		"  outputs[448 + i] = vs.x + vs.y + vc.x * 2u + vc.y * 4u;\n"
		"}\n" },
	{ "operands run from left to right",
		"uint twice(inout uint v) { v *= 2u; return v; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint x = inputs[i] & 0xffu, carry, borrow;\n"
		"  outputs[i] = twice(x) + x;\n"
		"  outputs[64 + i] = x++ + x * 3u;\n"
		"  outputs[128 + i] = uaddCarry(inputs[i], inputs[i + 64u], carry) + carry * 0x100000u;\n"
		"  outputs[192 + i] = usubBorrow(inputs[i], inputs[i + 64u], borrow) ^ borrow;\n"
		"  uint a[4] = uint[4](1u, 2u, 3u, 4u);\n"
		"  uint k = i & 3u;\n"
		"  outputs[256 + i] = a[k++] * 10u + a[k & 3u] + (k += 1u) * 100u;\n"
		"}\n" },
};

// Kernels of the kinds that run on GPUs: scans, reductions, histograms, sorts, filters, particles, compaction, hashing.
const Program corpus[] = {
	{ "inclusive scan in shared memory",
		"shared uint partial[64];\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  partial[i] = inputs[i] & 0xffffu;\n"
		"  barrier();\n"
		"  for(uint offset = 1u; offset < 64u; offset <<= 1) {\n"
		"    uint value = i >= offset ? partial[i - offset] : 0u;\n"
		"    barrier();\n"
		"    partial[i] += value;\n"
		"    barrier();\n"
		"  }\n"
		"  outputs[i] = partial[i];\n"
		"  outputs[64 + i] = i == 63u ? partial[63] : partial[i + 1u] - partial[i];\n"
		"}\n" },
	{ "reduction of sums, minima and maxima",
		"shared float sums[64];\n"
		"shared int lows[64], highs[64];\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  sums[i] = uintBitsToFloat(inputs[128 + i]);\n"
		"  lows[i] = int(inputs[i]);\n"
		"  highs[i] = int(inputs[192 + i]);\n"
		"  barrier();\n"
		"  for(uint stride = 32u; stride > 0u; stride >>= 1) {\n"
		"    if(i < stride) {\n"
		"      sums[i] += sums[i + stride];\n"
		"      lows[i] = min(lows[i], lows[i + stride]);\n"
		"      highs[i] = max(highs[i], highs[i + stride]);\n"
		"    }\n"
		"    barrier();\n"
		"  }\n"
		"  if(i == 0u) { outputs[0] = floatBitsToUint(sums[0]); outputs[1] = uint(lows[0]); outputs[2] = uint(highs[0]); }\n"
		"}\n" },
	{ "histogram with shared atomics",
		"shared uint bins[16];\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  if(i < 16u) bins[i] = 0u;\n"
		"  barrier();\n"
		"  for(uint k = i; k < 256u; k += 64u) {\n"
		"    uint v = inputs[k];\n"
		"    uint bin = (v >> 28) ^ (v & 15u);\n"
		"    if(bin != 0u || (v & 0x100u) != 0u) atomicAdd(bins[bin], 1u);\n"
		"  }\n"
		"  barrier();\n"
		"  if(i < 16u) outputs[i] = bins[i];\n"
		"}\n" },
	{ "bitonic sort",
		"shared uint keys[64];\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  keys[i] = inputs[192 + i];\n"
		"  barrier();\n"
		"  for(uint size = 2u; size <= 64u; size <<= 1) {\n"
		"    for(uint stride = size >> 1; stride > 0u; stride >>= 1) {\n"
		"      uint partner = i ^ stride;\n"
		"      bool ascending = (i & size) == 0u;\n"
		"      uint a = keys[i], b = keys[partner];\n"
		"      barrier();\n"
		"      if(partner > i && (a > b) == ascending) { keys[i] = b; keys[partner] = a; }\n"
		"      barrier();\n"
		"    }\n"
		"  }\n"
		"  outputs[i] = keys[i];\n"
		"}\n" },
	{ "filter with clamped edges",
		"const float Weights[5] = float[5](0.0625, 0.25, 0.375, 0.25, 0.0625);\n"
		"float sample_at(int k) { return uintBitsToFloat(inputs[128 + clamp(k, 0, 63)]); }\n"
		"void main() {\n"
		"  int i = int(gl_LocalInvocationID.x);\n"
		"  float sum = 0.0;\n"
		"  for(int t = -2; t <= 2; t++) sum += sample_at(i + t) * Weights[t + 2];\n"
		"  float centre = sample_at(i);\n"
		"  float edge = (i == 0 || i == 63) ? centre : abs(sample_at(i + 1) - sample_at(i - 1)) * 0.5;\n"
		"  outputs[i] = floatBitsToUint(sum);\n"
		"  outputs[64 + i] = floatBitsToUint(edge > 0.5 ? edge : -edge);\n"
		"}\n" },
	{ "particles that bounce",
		"struct Particle { vec2 position; vec2 velocity; };\n"
		"Particle load(uint k) { return Particle(uintBitsToFloat(uvec2(inputs[128 + k], inputs[129 + k])) * 0.1, vec2(float(int(inputs[k])) * 0.01, 0.5)); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  Particle p = load(i);\n"
		"  for(int step = 0; step < 16; step++) {\n"
		"    p.velocity.y -= 0.0981;\n"
		"    p.position += p.velocity * 0.1;\n"
		"    if(p.position.y < -1.0) { p.position.y = -1.0; p.velocity.y = -p.velocity.y * 0.8; }\n"
		"    p.velocity.x = abs(p.position.x) > 2.0 ? -p.velocity.x : p.velocity.x;\n"
		"  }\n"
		"  outputs[i * 4u] = floatBitsToUint(p.position.x);\n"
		"  outputs[i * 4u + 1u] = floatBitsToUint(p.position.y);\n"
		"  outputs[i * 4u + 2u] = floatBitsToUint(p.velocity.x);\n"
		"  outputs[i * 4u + 3u] = floatBitsToUint(p.velocity.y);\n"
		"}\n" },
	{ "stream compaction",
		"shared uint flags[64];\n"
		"shared uint count;\n"
		"bool keep(uint v) { return (v & 3u) != 0u && v % 7u != 3u; }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  if(i == 0u) count = 0u;\n"
		"  uint v = inputs[i + 64u];\n"
		"  flags[i] = keep(v) ? 1u : 0u;\n"
		"  barrier();\n"
		"  uint position = 0u;\n"
		"  for(uint k = 0u; k < i; k++) position += flags[k];\n"
		"  if(flags[i] != 0u && position < 64u) { outputs[position] = v; atomicAdd(count, 1u); }\n"
		"  barrier();\n"
		"  if(i == 0u) outputs[100] = count;\n"
		"}\n" },
	{ "hashes and random numbers",
		"uint pcg(inout uint state) { uint old = state; state = old * 747796405u + 2891336453u; uint word = ((old >> ((old >> 28u) + 4u)) ^ old) * 277803737u; return (word >> 22u) ^ word; }\n"
		"uint rotate(uint v, int r) { return (v << r) | (v >> (32 - r)); }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint state = inputs[192 + i];\n"
		"  uint h = 0x811c9dc5u;\n"
		"  for(int k = 0; k < 8; k++) { h = (h ^ (pcg(state) & 0xffu)) * 16777619u; h = rotate(h, k + 1); }\n"
		"  outputs[i] = h;\n"
		"  outputs[64 + i] = state;\n"
		"  int s = int(h);\n"
		"  outputs[128 + i] = uint((s >> 7) + (s << 3) % 1000);\n"
		"}\n" },
};

} // namespace

// Kernels with shared memory and barriers: scan, reduction, histogram with atomics, bitonic sort,
// filter, particles, compaction and hashing. Each is compared word for word against the reference.
TEST_F(CompilerRunGpuTest, CorpusMatchesTheReference) {
	compare(corpus, sizeof(corpus) / sizeof(corpus[0]));
}

// Operand order matters here. In twice(x) + x, x is doubled before the right operand reads it:
// with x = 5 the sum is 10 + 10 = 20.
TEST_F(CompilerRunGpuTest, ConstructsMatchTheReference) {
	compare(constructs, sizeof(constructs) / sizeof(constructs[0]));
}

// Traced for n = 0 in the first program: r = bump(1u), so r is 1 and counter is 1. The && skips
// check(10u). The || runs check(10000u), so counter is 10001 and r is 2001. check(0u) adds 0 and
// returns false, so x is false.
TEST_F(CompilerRunGpuTest, ConditionsRunTheChosenSideOnly) {
	compare(conditions, sizeof(conditions) / sizeof(conditions[0]));
}

// Traced values: 0x80000000u >> 4 is 0x08000000 because a uint shifts logically. -16 >> 2u is -4
// because the left operand is signed. 0xf0000000u >> 28 is 0xf. Their sum as uint is 0xfffffffc +
// 0xf, which wraps to 0xb.
TEST_F(CompilerRunGpuTest, ShiftsKeepTheLeftOperandsType) {
	compare(shifts, sizeof(shifts) / sizeof(shifts[0]));
}

// Traced constants: -8 / 2u turns -8 into 0xfffffff8 and gives 0x7ffffffc, not -4. -7 % 10u gives
// 4294967289 % 10 = 9, and -1 % 10u gives 5. The shared table has (0xffffffff) / 0x20000000 = 7
// elements, so its length() is 7.
TEST_F(CompilerRunGpuTest, IntBesideUintBecomesUint) {
	compare(mixed_signedness, sizeof(mixed_signedness) / sizeof(mixed_signedness[0]));
}

// A signed value sign-extends into a wider unsigned type and an unsigned one zero-extends into a wider signed type.
const Program integer_widths[] = {
	{ "conversions between 32-bit and 64-bit integers",
		"#extension GL_ARB_gpu_shader_int64 : require\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  int s = int(inputs[i]);\n"
		"  uint64_t w = uint64_t(s);\n"
		"  int64_t x = int64_t(inputs[64 + i]);\n"
		"  uint64_t y = s + uint64_t(inputs[128 + i]);\n"
		"  int64_t z = int64_t(s) * 3l;\n"
		"  uint64_t c = uint64_t(-5);\n"
		"  outputs[i] = uint(w);\n"
		"  outputs[64 + i] = uint(w >> 32);\n"
		"  outputs[128 + i] = uint(x >> 32);\n"
		"  outputs[192 + i] = uint(y >> 32);\n"
		"  outputs[256 + i] = uint(y);\n"
		"  outputs[320 + i] = uint(z >> 32);\n"
		"  outputs[384 + i] = uint(c >> 32) ^ uint(c);\n"
		"  outputs[448 + i] = uint(int(x) + s);\n"
		"}\n" },
};

// Traced: uint64_t(-5) is 0xfffffffffffffffb, whose high and low words xor to 4. int64_t of a uint
// zero-extends, so 0x80000000u becomes 0x0000000080000000 and x >> 32 is 0.
TEST_F(CompilerRunGpuTest, IntegersChangeWidthByTheirOwnSignedness) {
	compare(integer_widths, sizeof(integer_widths) / sizeof(integer_widths[0]));
}

// Traced: the two bumps give a = 1 and b = 2, leaving counter at 2, so outputs[i] = 1 + 32 + 512 =
// 545. ratio is 3.0 from an int literal, so scale.y becomes 6.0.
TEST_F(CompilerRunGpuTest, InitializedGlobalsAreVariables) {
	compare(initialized_globals, sizeof(initialized_globals) / sizeof(initialized_globals[0]));
}

// Traced: ~3 is -4, so k = 4 + 4 = 8. The array has - -2 = 2 elements, and a[1] = - - -8 = -8, so
// a[0] + a[1] * 100 is -792.
TEST_F(CompilerRunGpuTest, PrefixOperatorsInARow) {
	compare(prefix_operators, sizeof(prefix_operators) / sizeof(prefix_operators[0]));
}

// A declared name's scope begins after its initializer: the initializer reads the name it hides, whether that is a
// local of an outer block, a global, a constant or a parameter; a later declarator of the same statement sees it.
const Program initializer_scopes[] = {
	{ "locals, globals and parameters hidden by the declaration whose initializer reads them",
		"const int G = 5;\n"
		"int h = 3;\n"
		"uint pick(uint p) { { uint p = p * 3u + 1u; return p; } }\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  int x = int(inputs[i]);\n"
		"  { int x = x + 10; outputs[i] = uint(x); }\n"
		"  { int G = G * x; outputs[64 + i] = uint(G); }\n"
		"  { int h = h + x, k = h * 2; outputs[128 + i] = uint(h + k); }\n"
		"  outputs[192 + i] = pick(i);\n"
		"  int y = 2, z = y + x; outputs[256 + i] = uint(z);\n"
		"  vec2 v = vec2(x, 1); { vec2 v = v.yx * 2.0; outputs[320 + i] = floatBitsToUint(v.x - v.y); }\n"
		"}\n" },
	{ "a loop variable started from the name it hides",
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  uint sum = 0u;\n"
		"  for(uint i = i; i < 70u; i += 3u) sum += i;\n"
		"  outputs[i] = sum;\n"
		"  int k = int(i % 5u);\n"
		"  for(int k = k * 2; k > 0; k--) sum += uint(k);\n"
		"  outputs[64 + i] = sum + uint(k);\n"
		"}\n" },
	{ "constants folded or computed from the constant or variable they hide",
		"const int C = 3;\n"
		"const float F[2] = float[2](1.5, 2.5);\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  { const int C = C * 7; outputs[i] = uint(C); }\n"
		"  const uint n = i + 1u;\n"
		"  { const uint n = n * 5u; outputs[64 + i] = n; }\n"
		"  { const float F[2] = float[2](F[1], F[0] + float(i)); outputs[128 + i] = floatBitsToUint(F[0] * F[1]); }\n"
		"  const int c = 4;\n"
		"  { const int c = c + C; int a[c]; outputs[192 + i] = uint(a.length()); }\n"
		"}\n" },
};

// Traced: the inner C is 3 * 7 = 21, the inner G is 5 * x, and pick(2u) returns 2 * 3 + 1 = 7
// because the inner p starts from the parameter it hides.
TEST_F(CompilerRunGpuTest, InitializersReadTheNamesTheyHide) {
	compare(initializer_scopes, sizeof(initializer_scopes) / sizeof(initializer_scopes[0]));
}

// A backslash at the end of a line comment continues the comment on the next line, wherever the comment stands.
const Program continued_comments[] = {
	{ "line comments continued by a backslash",
		"// a comment at module level \\\n"
		"this line is comment too\n"
		"uint twice(uint v) { // \\\n"
		"  return 0u;\n"
		"  return v * 2u;\n"
		"}\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationID.x;\n"
		"  outputs[i] = 1u; // one \\\n"
		"  outputs[i] = 2u;\n"
		"  outputs[64 + i] = 3u; // \\ then two \\\n"
		"  outputs[64 + i] = 4u; \\\n"
		"  outputs[64 + i] = 5u;\n"
		"  outputs[128 + i] = 6u;\n"
		"  if(i > 1u) outputs[128 + i] = 7u; // \\\n"
		"  else outputs[128 + i] = 8u;\n"
		"  outputs[192 + i] = twice(i);\n"
		"}\n" },
};

// Traced: outputs[i] stays 1 because the line that writes 2 is part of the comment. outputs[64 +
// i] stays 3 because the comment, ended by a backslash on each line, swallows the writes of 4 and
// 5. outputs[128 + i] is 7 when i > 1 and otherwise 6, since the else line is commented out. twice
// returns v * 2, since its return 0u is commented out.
TEST_F(CompilerRunGpuTest, ContinuedLineComments) {
	compare(continued_comments, sizeof(continued_comments) / sizeof(continued_comments[0]));
}
