#version 450
// Exclusive prefix sum of unsigned integers inside a work group (Blelloch up-sweep and down-sweep), with group totals.
layout(local_size_x = 128) in;

layout(std430, binding = 0) buffer Data { uint data[]; };
layout(std430, binding = 1) buffer Totals { uint totals[]; };
layout(push_constant) uniform Constants { uint count; uint offset; } pc;

shared uint temp[256];

uint load(uint index) {
	return (index < pc.count) ? data[pc.offset + index] : 0u;
}

void store(uint index, uint value) {
	if(index < pc.count) data[pc.offset + index] = value;
}

void main() {
	uint local = gl_LocalInvocationID.x;
	uint base = gl_WorkGroupID.x * 256u;
	temp[2u * local] = load(base + 2u * local);
	temp[2u * local + 1u] = load(base + 2u * local + 1u);

	uint step = 1u;
	for(uint d = 128u; d > 0u; d >>= 1u) {
		barrier();
		if(local < d) {
			uint ai = step * (2u * local + 1u) - 1u;
			uint bi = step * (2u * local + 2u) - 1u;
			temp[bi] += temp[ai];
		}
		step *= 2u;
	}
	if(local == 0u) {
		totals[gl_WorkGroupID.x] = temp[255];
		temp[255] = 0u;
	}
	for(uint d = 1u; d < 256u; d *= 2u) {
		step >>= 1u;
		barrier();
		if(local < d) {
			uint ai = step * (2u * local + 1u) - 1u;
			uint bi = step * (2u * local + 2u) - 1u;
			uint t = temp[ai];
			temp[ai] = temp[bi];
			temp[bi] += t;
		}
	}
	barrier();
	store(base + 2u * local, temp[2u * local]);
	store(base + 2u * local + 1u, temp[2u * local + 1u]);
}
