#version 450
// One radix-2 pass of a complex FFT along rows, with twiddle factors computed from the pass parameters.
layout(local_size_x = 64) in;

layout(std430, binding = 0) readonly buffer Source { vec2 source[]; };
layout(std430, binding = 1) writeonly buffer Destination { vec2 destination[]; };
layout(std140, binding = 2) uniform Pass {
	uint width;
	uint height;
	uint span;
	uint log_span;
	float direction;
	float scale;
};

const float PI = 3.14159265358979;

vec2 complex_mul(vec2 a, vec2 b) {
	return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x);
}

vec2 twiddle(uint k, uint n) {
	float angle = direction * 2.0 * PI * float(k) / float(n);
	return vec2(cos(angle), sin(angle));
}

void main() {
	uint index = gl_GlobalInvocationID.x;
	uint row = gl_GlobalInvocationID.y;
	uint half_width = width >> 1u;
	if(index >= half_width || row >= height) return;
	uint k = index & (span - 1u);
	uint input0 = row * width + index;
	uint input1 = input0 + half_width;
	vec2 a = source[input0];
	vec2 b = complex_mul(source[input1], twiddle(k, span * 2u));
	uint output0 = row * width + ((index - k) << 1u) + k;
	uint output1 = output0 + span;
	destination[output0] = (a + b) * scale;
	destination[output1] = (a - b) * scale;
}
