// Parameters written inside loops, run on the CPU Vulkan driver beside glslangValidator's module of the same text:
// every iteration must read what the one before it wrote. Loops that would spin forever on a stale value are bounded.
#include "CompilerRunUtil.h"

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeRun;

namespace {

// Adds nothing to VelkTest::GpuTest; it exists only so that TEST_F can name this suite.
class CompilerLoopParamsRunGpuTest : public VelkTest::GpuTest { };

// One program: name labels failures through SCOPED_TRACE, and text is appended after the shared
// header to form the whole shader.
struct Program {
	const char *name;
	const char *text;
};

// Every program writes its results into the 32-word buffer at binding 0; with one invocation, each
// word is written by one thread only.
const char *const header =
	"#version 450\n"
	"layout(local_size_x = 1) in;\n"
	"layout(std430, binding = 0) buffer O { uint v[32]; };\n";

// Each loop carries a bound such as i < 40u or guard < 40u, so a module that keeps reading the
// first value runs a fixed number of times and writes a wrong word instead of hanging. Traced
// results: g(1000u) halves 1000 to 500, 250, 125, 62, 31, 15, 7, 3, 1, so v[0] = 9 and g(1u) gives
// 0. bits(255u) is 8, bits(0x80000000u) is 32, sum(5u) is 5+4+3+2+1 = 15, and f(10u) writes 10,
// 11, 12 and returns 13.
const Program programs[] = {
	{ "for: read, then written",
		"uint f(uint n) { for (int k = 0; k < 3; k++) { v[k] = n; n = n + 1u; } return n; }\n"
		"void main() { v[3] = f(10u); }\n" },
	{ "while: the condition reads it",
		"uint g(uint n) { uint i = 0u; while (n > 1u && i < 40u) { n = n / 2u; i++; } return i; }\n"
		"void main() { v[0] = g(1000u); v[1] = g(1u); }\n" },
	{ "for: condition and step on the parameter",
		"uint bits(uint n) { uint c = 0u; for (; n > 0u && c < 40u; n = n >> 1u) c++; return c; }\n"
		"void main() { v[0] = bits(255u); v[1] = bits(0x80000000u); }\n" },
	{ "do-while: the condition reads it",
		"uint sum(uint n) { uint s = 0u; uint guard = 0u; do { s += n; n -= 1u; guard++; } while (n > 0u && guard < 40u); return s; }\n"
		"void main() { v[0] = sum(5u); }\n" },
	{ "passed to another function inside the loop",
		"uint twice(uint x) { return x * 2u; }\n"
		"uint acc(uint n) { uint s = 0u; for (int k = 0; k < 4; k++) { s = s * 100u + twice(n); n += 3u; } return s; }\n"
		"void main() { v[0] = acc(1u); }\n" },
	{ "nested loops, a switch and continue",
		"uint mix2(uint n, uint m) {\n"
		"  uint s = 0u;\n"
		"  for (uint i = 0u; i < 3u; i++) {\n"
		"    for (uint j = 0u; j < 3u; j++) {\n"
		"      switch (int(j)) { case 0: s += n; break; case 1: m += 1u; continue; default: s += m * 10u; break; }\n"
		"      m += 2u;\n"
		"    }\n"
		"    if (n > 200u) continue;\n"
		"    n += 100u;\n"
		"  }\n"
		"  return s + n * 1000u + m * 100000u;\n"
		"}\n"
		"void main() { v[0] = mix2(1u, 3u); }\n" },
	{ "a vector read whole, written by component",
		"vec2 walk(vec2 p) { vec2 s = vec2(0.0); for (int k = 0; k < 3; k++) { s += p; p.x = p.x + 1.0; p.y *= 2.0; } return s + p * 100.0; }\n"
		"void main() { vec2 r = walk(vec2(1.0, 0.5)); v[0] = floatBitsToUint(r.x); v[1] = floatBitsToUint(r.y); }\n" },
	{ "read before the loop, then inside it",
		"int down(int n) { int first = n; int s = 0; while (n > 0) { s += n; n -= 2; } return first * 100 + s; }\n"
		"void main() { v[0] = uint(down(7)); }\n" },
	{ "an array parameter read whole inside the loop",
		"uint rot(uint a[3]) { uint s = 0u; for (int k = 0; k < 3; k++) { uint b[3] = a; s = s * 10u + b[0]; a[0] = a[1]; a[1] = a[2]; a[2] = b[0]; } return s; }\n"
		"void main() { uint a[3] = uint[3](1u, 2u, 3u); v[0] = rot(a); }\n" },
};

} // namespace

// Each program gets its own run with fresh bindings, so one program's writes never reach the next
// one's buffer.
TEST_F(CompilerLoopParamsRunGpuTest, ParametersWrittenInLoops) {
	for(const Program &program : programs) {
		SCOPED_TRACE(program.name);
		std::string source = std::string(header) + program.text;
		ComputeRun run;
		run.bindings.resize(1);
		// 32 words of 4 bytes each, all zero: the words a program never writes stay zero in both
		// runs and therefore compare equal.
		run.bindings[0].data.assign(32 * 4, 0);
		// Compiles the text both here and with glslangValidator, runs both modules on copies of
		// these bindings and compares what they leave.
		expectSameRun<uint32_t>(source, run);
	}
}
