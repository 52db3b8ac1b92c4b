// Compiled modules run on the CPU Vulkan driver beside glslangValidator's module of the same text: with the same
// buffers, push constants and specialisation constants both must leave the same bytes behind.
#include "CompilerRunUtil.h"

#include <cstring>

#include "support/GpuCompute.h"
#include "support/GpuSupport.h"

using namespace CompilerTest;
using VelkTest::ComputeBinding;
using VelkTest::ComputeRun;

namespace {

class CompilerBlockRunGpuTest : public VelkTest::GpuTest { };

// Runs both modules; returns the buffers this compiler's module left, after comparing them with the reference.
std::vector<ComputeBinding> expect_same_run(const std::string &source, const ComputeRun &run) {
	return expectSameRun<float>(source, run);
}

} // namespace

// Buffer blocks and push constants are std430, uniform blocks std140, unless the block says otherwise: data the
// host writes by those rules is read and written at the same places as glslangValidator's module does.
TEST_F(CompilerBlockRunGpuTest, BlockLayouts) {
	const char *const header = "#version 450\nlayout(local_size_x = 1) in;\n";
	const char *const programs[] = {
		// a float after a vec3 shares its 16 bytes
		"layout(binding = 0) buffer L { vec3 pos; float mass; vec2 v; float w[3]; vec3 n; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = pos.x + pos.y * 10.0 + pos.z * 100.0; o[1] = mass; o[2] = v.y; o[3] = w[1]; o[4] = w[2]; o[5] = n.z;\n"
		"  mass = 99.0; w[0] = -1.0; }\n",
		// arrays of structures: strides of 16 and 8 bytes
		"struct P { vec3 pos; float mass; };\nstruct R { float s; int m; };\n"
		"layout(binding = 0) buffer L { P p[2]; R r[]; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = p[1].pos.y; o[1] = p[1].mass; o[2] = p[0].mass; o[3] = r[1].s; o[4] = float(r[2].m & 0xffff); o[5] = float(r.length());\n"
		"  r[0].s = 7.0; p[1].pos.x = 5.0; }\n",
		// std140 uniform block: arrays and matrix columns on 16 bytes
		"layout(binding = 0) uniform U { float w[4]; vec2 p[2]; mat2 m; vec3 a; float b; mat3x2 k; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[1]; o[1] = w[3]; o[2] = p[1].y; o[3] = m[1][0]; o[4] = m[0][1]; o[5] = a.z; o[6] = b; o[7] = k[2].y; }\n",
		// the packing qualifiers: std140 on a buffer block, std430 on a structure in a buffer block, row-major matrices
		"struct S { float x; vec2 y; };\n"
		"layout(std140, binding = 0) buffer L { float w[3]; S s[2]; layout(row_major) mat2x3 m; float t; };\n"
		"layout(std430, binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[2]; o[1] = s[1].x; o[2] = s[1].y.y; o[3] = m[1][2]; o[4] = m[0][1]; o[5] = t; w[1] = 3.0; s[0].y.x = 4.0; }\n",
		// whole arrays copied between the std140 and std430 strides, and into locals
		"layout(binding = 0) uniform U { float w[4]; vec2 p[2]; };\n"
		"layout(binding = 1) buffer O { float o[4]; vec2 q[2]; float r[8]; };\n"
		"float sum(float a[4]) { return a[0] + a[1] * 10.0 + a[2] * 100.0 + a[3] * 1000.0; }\n"
		"void main() { float t[4] = w; o = t; q = p; vec2 s[2] = p; r[1] = t[2]; r[2] = s[1].y; r[3] = o[3]; r[4] = sum(w); r[5] = sum(o); }\n",
		// a plain structure takes the std140 rule of the uniform block that holds it: its array and inner structure
		"struct Inner { float x; };\nstruct Material { vec4 color; float weights[3]; Inner inner; vec2 uv[2]; };\n"
		"layout(binding = 0) uniform U { float head; Material materials[2]; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { Material m = materials[1]; o[0] = m.weights[2]; o[1] = materials[0].inner.x; o[2] = m.uv[1].y; o[3] = m.color.z;\n"
		"  o[4] = materials[1].weights[0]; o[5] = head; }\n",
		// an array of structures of arrays in a uniform block
		"struct Light { vec3 pos; float r; vec4 c; };\n"
		"layout(binding = 0) uniform U { int n; Light lights[2]; vec3 tail; };\n"
		"layout(binding = 1) buffer O { float o[16]; };\n"
		"void main() { o[0] = float(n & 0xff); o[1] = lights[1].pos.z; o[2] = lights[1].r; o[3] = lights[0].c.w; o[4] = tail.x; }\n",
	};
	for(const char *program : programs) {
		ComputeRun run;
		run.bindings = { binding(ramp(64), strstr(program, "uniform U") != nullptr), binding(std::vector<uint8_t>(64, 0)) };
		expect_same_run(std::string(header) + program, run);
	}

	// push constants: the float array packed at 4 bytes, the matrix columns at 8
	ComputeRun run;
	run.push = ramp(16);
	run.bindings = { binding(std::vector<uint8_t>(64, 0)) };
	std::vector<ComputeBinding> out = expect_same_run(std::string(header) +
		"layout(push_constant) uniform P { float c[3]; vec2 d; mat2 m; vec3 e; float f; } pc;\n"
		"layout(binding = 0) buffer O { float o[16]; };\n"
		"void main() { o[0] = pc.c[2]; o[1] = pc.d.x; o[2] = pc.m[1][1]; o[3] = pc.e.y; o[4] = pc.f; }\n", run);
	ASSERT_EQ(out.size(), 1u);
	std::vector<float> values = VelkTest::fromBytes<float>(out[0].data);
	// c at 0, d at 16 (8-aligned after 12 bytes), m at 24 with columns of 8 bytes, e at 48, f at 60
	EXPECT_EQ((std::vector<float>(values.begin(), values.begin() + 5)), (std::vector<float>{ 2.0f, 3.0f, 5.5f, 7.5f, 8.5f }));
}

// constant_id makes a specialization constant that the pipeline may override; what is computed from it, at module
// level or in a body, follows the override, and so does a work group size given by local_size_x_id.
TEST_F(CompilerBlockRunGpuTest, SpecializationConstants) {
	const std::string source =
		"#version 450\n"
		"layout(local_size_x_id = 2) in;\n"
		"layout(constant_id = 0) const int TAPS = 5;\n"
		"layout(constant_id = 1) const float GAIN = 1.5;\n"
		"layout(constant_id = 3) const bool FLIP = false;\n"
		"layout(constant_id = 4) const uint MASK = 0xffu;\n"
		"const int HALF = TAPS / 2;\n"
		"const uint NEXT = uint(TAPS) + 1u;\n"
		"const int SAME = TAPS;\n"
		"layout(binding = 0) buffer O { float o[8]; int n[16]; };\n"
		"void main() {\n"
		"  const int twice = TAPS * 2;\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  if(i == 0u) {\n"
		"    o[0] = float(TAPS); o[1] = float(HALF); o[2] = GAIN * 2.0; o[3] = FLIP ? 1.0 : -1.0;\n"
		"    n[0] = twice; n[1] = int(MASK & 0x0fu); n[2] = int(gl_WorkGroupSize.x); n[3] = int(NEXT);\n"
		"    for(int t = 0; t < TAPS; t++) n[4] += t;\n"
		"    const float g = GAIN;\n"
		"    n[5] = SAME * 10 + int(g * 4.0);\n"
		"  }\n"
		"  n[8 + i] = int(i) + 1;\n"
		"}\n";
	float gain = 0.25f;
	uint32_t gain_bits;
	memcpy(&gain_bits, &gain, 4);
	const std::vector<std::pair<uint32_t, uint32_t>> overrides[] = {
		{},
		{ { 0, 3 }, { 1, gain_bits }, { 2, 4 }, { 3, 1 }, { 4, 0x3c } },
	};
	std::vector<ComputeBinding> results[2];
	for(int i = 0; i < 2; i++) {
		ComputeRun run;
		run.specialization = overrides[i];
		run.bindings = { binding(std::vector<uint8_t>(96, 0)) };
		results[i] = expect_same_run(source, run);
		ASSERT_EQ(results[i].size(), 1u);
	}
	std::vector<float> o = VelkTest::fromBytes<float>(results[1][0].data);
	std::vector<int32_t> n = VelkTest::fromBytes<int32_t>(results[1][0].data);
	EXPECT_EQ((std::vector<float>(o.begin(), o.begin() + 4)), (std::vector<float>{ 3.0f, 1.0f, 0.5f, 1.0f }));
	EXPECT_EQ((std::vector<int32_t>(n.begin() + 8, n.begin() + 13)), (std::vector<int32_t>{ 6, 12, 4, 4, 3 }));
	EXPECT_EQ((std::vector<int32_t>(n.begin() + 16, n.begin() + 21)), (std::vector<int32_t>{ 1, 2, 3, 4, 0 }));
}

// Sizes of shared arrays from constants, conversions and the work group size; arrays of blocks indexed by constants
// and by values.
TEST_F(CompilerBlockRunGpuTest, ArraySizesAndArraysOfBlocks) {
	ComputeRun shared;
	shared.bindings = { binding(std::vector<uint8_t>(64, 0)) };
	expect_same_run(
		"#version 450\n"
		"layout(local_size_x = 8) in;\n"
		"const uint N = 8u;\n"
		"shared float a[N];\n"
		"shared float b[N * 2u];\n"
		"shared uint c[uint(4.0) * 2u];\n"
		"shared int d[gl_WorkGroupSize.x + 1u];\n"
		"layout(binding = 0) buffer O { float o[16]; };\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  a[i] = float(i); b[i] = 2.0; b[i + N] = float(a.length() + b.length()); c[i] = i * i; d[i + 1u] = int(d.length());\n"
		"  barrier();\n"
		"  o[i] = a[N - 1u - i] + b[15u - i] + float(c[(i + 3u) % N]) + float(d[i + 1u]);\n"
		"}\n", shared);

	// three buffers behind one binding and two uniform blocks behind another
	ComputeRun blocks;
	blocks.bindings = { binding(ramp(3 * 64)), binding(ramp(2 * 64), true), binding(std::vector<uint8_t>(64, 0)) };
	blocks.bindings[0].count = 3;
	blocks.bindings[1].count = 2;
	expect_same_run(
		"#version 450\n"
		"layout(local_size_x = 1) in;\n"
		"layout(binding = 0) buffer B { vec3 p; float w; float v[]; } bufs[3];\n"
		"layout(binding = 1) uniform U { float k[2]; vec2 s; } us[2];\n"
		"layout(binding = 2) buffer O { float o[16]; };\n"
		"void main() {\n"
		"  int n = int(bufs[0].w) - 2;\n"
		"  o[0] = bufs[2].w; o[1] = bufs[n].v[3]; o[2] = us[1].k[1]; o[3] = us[n - 1].s.y; o[4] = float(bufs[1].v.length());\n"
		"  bufs[1].v[0] = o[0] + o[1];\n"
		"}\n", blocks);
}

// Shared, private and local arrays sized by specialization constants take the overridden size, and so does length().
TEST_F(CompilerBlockRunGpuTest, SpecializationSizedArrays) {
	const std::string source =
		"#version 450\n"
		"layout(local_size_x_id = 0) in;\n"
		"layout(constant_id = 1) const uint TILE = 4u;\n"
		"const uint TWICE = TILE * 2u;\n"
		"shared float s[gl_WorkGroupSize.x];\n"
		"shared uint t[TWICE];\n"
		"float p[TILE];\n"
		"layout(binding = 0) buffer O { uint o[16]; };\n"
		"void main() {\n"
		"  uint i = gl_LocalInvocationIndex;\n"
		"  float local_copy[TILE + 1u];\n"
		"  s[i] = float(i);\n"
		"  for(uint k = i; k < uint(t.length()); k += gl_WorkGroupSize.x) t[k] = k * 3u;\n"
		"  local_copy[0] = 1.0;\n"
		"  p[TILE - 1u] = 2.0;\n"
		"  barrier();\n"
		"  if(i == 0u) {\n"
		"    o[0] = uint(s.length()); o[1] = uint(t.length()); o[2] = uint(local_copy.length()); o[3] = uint(p.length());\n"
		"    float sum = 0.0;\n"
		"    for(int k = 0; k < s.length(); k++) sum += s[k];\n"
		"    o[4] = uint(sum) + t[o[5] + 1u] + uint(p[TILE - 1u]);\n"
		"  }\n"
		"}\n";
	const std::vector<std::pair<uint32_t, uint32_t>> overrides[] = { {}, { { 0, 8 }, { 1, 6 } } };
	std::vector<ComputeBinding> results;
	for(const auto &specialization : overrides) {
		ComputeRun run;
		run.specialization = specialization;
		run.bindings = { binding(std::vector<uint8_t>(64, 0)) };
		results = expect_same_run(source, run);
		ASSERT_EQ(results.size(), 1u);
	}
	std::vector<uint32_t> o = VelkTest::fromBytes<uint32_t>(results[0].data);
	EXPECT_EQ((std::vector<uint32_t>(o.begin(), o.begin() + 5)), (std::vector<uint32_t>{ 8, 12, 7, 6, 28 + 3 + 2 }));
}

// Blanks, tabs and line breaks may stand anywhere between the tokens of a layout list, also before the ')' that
// follows a qualifier without a value; each list still sets what it names.
TEST_F(CompilerBlockRunGpuTest, BlanksInLayoutLists) {
	const char *const programs[] = {
		"#version 450\nlayout(local_size_x = 1) in;\n"
		"layout(binding = 0, std140 ) buffer L { float w[3]; layout(row_major ) mat2x3 m; };\n"
		"layout( std430, binding=1 ) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[1]; o[1] = w[2]; o[2] = m[1][2]; o[3] = m[0][1]; w[0] = 9.0; }\n",
		"#version 450\nlayout(\tlocal_size_x\t=\t1\t) in;\n"
		"layout(\tstd140\t,\tbinding\t=\t0\t) buffer L { float w[2]; vec2 v; };\n"
		"layout\t(binding = 1 ,std430) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[1]; o[1] = v.y; }\n",
		"#version 450\nlayout(\n  local_size_x = 1\n) in;\n"
		"layout(std140 ) buffer;\n"
		"layout(\n  binding = 0\n) buffer L { float w[3]; };\n"
		"layout(std430 ) buffer;\n"
		"layout(binding = 1,\n  std430\n  ) buffer O { float o[16]; };\n"
		"void main() { o[0] = w[1] + w[2] * 10.0; }\n",
	};
	for(const char *program : programs) {
		ComputeRun run;
		run.bindings = { binding(ramp(64)), binding(std::vector<uint8_t>(64, 0)) };
		expect_same_run(program, run);
	}

	// a push constant block whose only qualifier has no value
	ComputeRun run;
	run.push = ramp(16);
	run.bindings = { binding(std::vector<uint8_t>(64, 0)) };
	expect_same_run("#version 450\nlayout(local_size_x = 1 ) in;\n"
		"layout(push_constant ) uniform P { float c[3]; vec2 d; } pc;\n"
		"layout(binding = 0 ) buffer O { float o[16]; };\n"
		"void main() { o[0] = pc.c[2]; o[1] = pc.d.y; }\n", run);
}
