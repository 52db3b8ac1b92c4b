// Whole compute kernels of the kind the noise program runs: fetches, image loads and stores, shared-memory
// reductions with barriers, atomics, bit casts and the math of a Fourier pass. Each one is also valid input
// for glslangValidator, and the two modules use the same built-in instructions.
#include "CompilerTestUtil.h"

#include <set>

using namespace Velk;
using namespace CompilerTest;

namespace {

// Each 16 by 16 group writes one record. A tree reduction over the shared arrays keeps the larger
// weight and its position. With offset 1, invocation l compares slots 2l and 2l+1. With offset
// 128, only l = 0 passes the bound, comparing slots 0 and 128, so slot 0 ends with the group's
// largest weight. Both barriers after each pass keep the next pass from reading slots that are
// still being written. The winning weight travels as its integer bits in the record's z.
const char *const sample_kernel = R"(#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(std140, set = 0, binding = 0) uniform SampleParameters { uint num_groups; };
layout(std430, set = 0, binding = 1) buffer PositionBuffer { ivec4 position_buffer[]; };
layout(set = 1, binding = 0) uniform sampler2D in_texture_0;
layout(set = 1, binding = 1) uniform sampler2D in_texture_1;
shared float weights[256];
shared ivec2 positions[256];
void main() {
	ivec2 p = ivec2(gl_GlobalInvocationID.xy);
	float value = texelFetch(in_texture_0, p, 0).x;
	float energy = texelFetch(in_texture_1, p, 0).x;
	float weight = (value > 0.5) ? -1e9 : -energy;
	uint l = gl_LocalInvocationID.y * 16u + gl_LocalInvocationID.x;
	weights[l] = weight;
	positions[l] = p;
	memoryBarrierShared();
	barrier();
	for(uint offset = 1u; offset < 256u; offset *= 2u) {
		uint i = 2u * offset * l;
		if(i + offset < 256u) {
			if(weights[i] < weights[i + offset]) {
				weights[i] = weights[i + offset];
				positions[i] = positions[i + offset];
			}
		}
		memoryBarrierShared();
		barrier();
	}
	if(l == 0u) {
		uint index = num_groups * gl_WorkGroupID.y + gl_WorkGroupID.x;
		position_buffer[index] = ivec4(positions[0], floatBitsToInt(weights[0]), 0);
	}
}
)";

// A single invocation reads record 0, rewrites that texel, stores the record into the sequence
// unless the index is all ones, and bumps two counters atomically. The product with 0.0 makes the
// stored value depend on the loaded texel, so the module has an image read next to the write.
const char *const update_kernel = R"(#version 430 core
layout(local_size_x = 1) in;
layout(std140, set = 0, binding = 0) uniform UpdateParameters { float value; uint index; };
layout(std430, set = 0, binding = 1) buffer SequenceBuffer { ivec4 sequence_buffer[]; };
layout(std430, set = 0, binding = 2) buffer PositionBuffer { ivec4 position_buffer[]; };
layout(std430, set = 0, binding = 3) buffer CounterBuffer { uint counter; int best; };
layout(r32f, set = 1, binding = 0) uniform image2D out_surface;
void main() {
	ivec4 record = position_buffer[0];
	vec4 old = imageLoad(out_surface, record.xy);
	imageStore(out_surface, record.xy, vec4(value + old.x * 0.0, 0.0, 0.0, 0.0));
	if(index != 0xffffffffu) sequence_buffer[index] = record;
	atomicAdd(counter, 1u);
	atomicMax(best, int(intBitsToFloat(record.z)));
}
)";

// One butterfly pass per invocation. The index formula spreads gx around the mask bits: with imask
// 3 and gx 5 it gives 4 * 2 + 1 = 9, and the partner texel sits istride further on. The
// shared-array line, the read of the neighbour at index XOR 1 and the packing at the end call
// further built-ins: trigonometry, length, abs, sqrt, clamp, floor, half packing, mix, step and
// the bit casts inside the packing helpers.
const char *const fourier_kernel = R"(#version 430 core
layout(local_size_x = 64) in;
layout(std140, set = 0, binding = 0) uniform FFTParameters { uint width; uint height; uint istride; uint imask; uint ostride; uint omask; float direction; float phase; float scale; };
layout(set = 1, binding = 0) uniform sampler2D in_texture;
layout(rg32f, set = 1, binding = 1) writeonly uniform image2D out_surface;
layout(rgba32ui, set = 1, binding = 2) writeonly uniform uimage2D packed_surface;
shared float real_part[512];
vec2 twiddle(vec2 z, float angle) {
	float c = cos(angle);
	float s = sin(angle);
	return vec2(z.x * c - z.y * s, z.x * s + z.y * c);
}
uint pack21(float f) {
	uint u = floatBitsToUint(f);
	uint h = (u & 0x80000000u) >> 11u;
	uint em = (u & 0x7fffffffu) - 0x30000000u;
	if(em < 0x1f800000u) h |= em >> 9u;
	return h;
}
float unpack21(uint h) {
	return uintBitsToFloat(((h & 0x100000u) << 11u) | (((h & 0xfffffu) << 9u) + 0x30000000u));
}
void main() {
	ivec2 id = ivec2(gl_GlobalInvocationID.xy);
	uint gx = uint(id.x);
	int index = int((gx & ~imask) * 2u + (gx & imask));
	vec2 a = texelFetch(in_texture, ivec2(index, id.y), 0).xy;
	vec2 b = texelFetch(in_texture, ivec2(index + int(istride), id.y), 0).xy;
	vec2 t = twiddle(b, phase * float(gx & imask) * direction);
	vec2 x0 = (a + t) * scale;
	vec2 x1 = (a - t) * scale;
	real_part[gl_LocalInvocationIndex] = length(x0) + abs(x1.y) + sqrt(max(x1.x, 0.0)) + clamp(floor(x1.y), -1.0, 1.0);
	memoryBarrierShared();
	barrier();
	float other = real_part[gl_LocalInvocationIndex ^ 1u];
	int out_index = int((gx & ~omask) * 2u + (gx & omask));
	imageStore(out_surface, ivec2(out_index, id.y), vec4(x0 + vec2(other * 0.0), 0.0, 0.0));
	imageStore(out_surface, ivec2(out_index + int(ostride), id.y), vec4(x1, 0.0, 0.0));
	uint half_pair = packHalf2x16(x0);
	vec2 back = unpackHalf2x16(half_pair);
	uvec4 bits = uvec4(half_pair, pack21(back.x), pack21(unpack21(pack21(back.y))), uint(mix(0.0, 1.0, step(0.5, back.x))));
	imageStore(packed_surface, id, bits);
}
)";

// The built-in instructions of a module: core opcodes of calls and the extended instruction numbers.
std::set<uint32_t> builtin_instructions(const std::vector<uint32_t> &words) {
	// These are the only core opcodes counted. Any other core opcode in the module is ignored, so
	// the sets compare just these kinds plus the extended instructions.
	static const uint32_t opcodes[] = {
		SpvOpImage, SpvOpImageFetch, SpvOpImageRead, SpvOpImageWrite, SpvOpControlBarrier, SpvOpMemoryBarrier,
		SpvOpAtomicIAdd, SpvOpAtomicSMax, SpvOpBitcast,
	};
	std::set<uint32_t> ret;
	for(const Instruction &i : instructions(words)) {
		// An extended instruction is keyed by its number, operand 3 after result type, result id
		// and set. The 0x10000 bit keeps these keys apart from core opcodes, which fit in 16 bits.
		if(i.opcode == SpvOpExtInst) ret.insert(0x10000u | i.operands[3]);
		for(uint32_t opcode : opcodes) {
			if(i.opcode == opcode) ret.insert(opcode);
		}
	}
	// A set records which instructions appear, not how often, so modules with different counts of
	// the same calls still compare equal.
	return ret;
}

} // namespace

TEST(CompilerBuiltinKernels, NoiseKernels) {
	// Each kernel is compiled by this compiler and by glslangValidator, and the built-in kinds of
	// both modules are compared.
	for(const char *source : { sample_kernel, update_kernel, fourier_kernel }) {
		// The first 200 characters of the source identify the failing kernel in the trace.
		SCOPED_TRACE(std::string(source).substr(0, 200));
		Result result = compile(source);
		ASSERT_TRUE(result.ok) << result.log;
		std::set<uint32_t> ours = builtin_instructions(result.words);
		std::set<uint32_t> reference = builtin_instructions(VelkTest::referenceSpirv(source));
		// Two empty sets would compare equal, so this guards against a module in which no built-in
		// was found at all.
		EXPECT_FALSE(ours.empty());
		EXPECT_EQ(ours, reference);
	}
}
