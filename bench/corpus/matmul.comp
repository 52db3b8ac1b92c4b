#version 450
// Tiled matrix product C = A * B + C with 16 by 16 tiles in shared memory.
layout(local_size_x = 16, local_size_y = 16) in;

layout(std430, binding = 0) readonly buffer A { float a[]; };
layout(std430, binding = 1) readonly buffer B { float b[]; };
layout(std430, binding = 2) buffer C { float c[]; };
layout(push_constant) uniform Sizes { uint m; uint n; uint k; float alpha; float beta; } sizes;

shared float tile_a[16 * 16];
shared float tile_b[16 * 16];

void main() {
	uint row = gl_GlobalInvocationID.y;
	uint column = gl_GlobalInvocationID.x;
	uint ly = gl_LocalInvocationID.y;
	uint lx = gl_LocalInvocationID.x;
	float sum = 0.0;
	uint tiles = (sizes.k + 15u) / 16u;
	for(uint t = 0u; t < tiles; t++) {
		uint ka = t * 16u + lx;
		uint kb = t * 16u + ly;
		tile_a[ly * 16u + lx] = (row < sizes.m && ka < sizes.k) ? a[row * sizes.k + ka] : 0.0;
		tile_b[ly * 16u + lx] = (kb < sizes.k && column < sizes.n) ? b[kb * sizes.n + column] : 0.0;
		barrier();
		for(uint i = 0u; i < 16u; i++) sum += tile_a[ly * 16u + i] * tile_b[i * 16u + lx];
		barrier();
	}
	if(row < sizes.m && column < sizes.n) {
		uint index = row * sizes.n + column;
		c[index] = sizes.alpha * sum + sizes.beta * c[index];
	}
}
