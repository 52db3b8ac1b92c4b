#version 450
// Bitonic sort of key and value pairs in shared memory, one block of 512 elements per work group.
layout(local_size_x = 256) in;

layout(std430, binding = 0) buffer Keys { uint keys[]; };
layout(std430, binding = 1) buffer Values { uint values[]; };
layout(push_constant) uniform Constants { uint count; uint descending; } pc;

shared uint shared_keys[512];
shared uint shared_values[512];

void compare_swap(uint a, uint b, bool up) {
	uint ka = shared_keys[a];
	uint kb = shared_keys[b];
	if((ka > kb) == up) {
		shared_keys[a] = kb;
		shared_keys[b] = ka;
		uint v = shared_values[a];
		shared_values[a] = shared_values[b];
		shared_values[b] = v;
	}
}

void main() {
	uint local = gl_LocalInvocationID.x;
	uint base = gl_WorkGroupID.x * 512u;
	for(uint i = local; i < 512u; i += 256u) {
		uint index = base + i;
		shared_keys[i] = (index < pc.count) ? keys[index] : 0xffffffffu;
		shared_values[i] = (index < pc.count) ? values[index] : index;
	}
	barrier();
	for(uint size = 2u; size <= 512u; size <<= 1u) {
		for(uint stride = size >> 1u; stride > 0u; stride >>= 1u) {
			uint position = 2u * local - (local & (stride - 1u));
			bool up = ((position & size) == 0u) != (pc.descending != 0u);
			compare_swap(position, position + stride, up);
			barrier();
		}
	}
	for(uint i = local; i < 512u; i += 256u) {
		uint index = base + i;
		if(index < pc.count) {
			keys[index] = shared_keys[i];
			values[index] = shared_values[i];
		}
	}
}
