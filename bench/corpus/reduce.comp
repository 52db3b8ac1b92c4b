#version 450
// Work-group sum, minimum and maximum of a float buffer, one partial result per group.
layout(local_size_x = 256) in;

layout(std430, binding = 0) readonly buffer Input { float values[]; };
layout(std430, binding = 1) writeonly buffer Partials { vec4 partials[]; };
layout(std140, binding = 2) uniform Parameters { uint count; uint stride; float scale; float bias; };

shared float sums[256];
shared float minimums[256];
shared float maximums[256];

float fetch(uint index) {
	if(index >= count) return 0.0;
	return values[index * stride] * scale + bias;
}

void main() {
	uint local = gl_LocalInvocationID.x;
	uint base = gl_WorkGroupID.x * 512u + local;
	float a = fetch(base);
	float b = fetch(base + 256u);
	sums[local] = a + b;
	minimums[local] = min(a, b);
	maximums[local] = max(a, b);
	barrier();
	for(uint width = 128u; width > 0u; width >>= 1u) {
		if(local < width) {
			sums[local] += sums[local + width];
			minimums[local] = min(minimums[local], minimums[local + width]);
			maximums[local] = max(maximums[local], maximums[local + width]);
		}
		barrier();
	}
	if(local == 0u) {
		float mean = sums[0] / float(max(min(count - gl_WorkGroupID.x * 512u, 512u), 1u));
		partials[gl_WorkGroupID.x] = vec4(sums[0], minimums[0], maximums[0], mean);
	}
}
