#version 450
// Luminance histogram of an image with 256 bins: shared counters per group, then one atomic add per bin.
layout(local_size_x = 16, local_size_y = 16) in;

layout(binding = 0) uniform texture2D source;
layout(binding = 1) uniform sampler linear_sampler;
layout(std430, binding = 2) buffer Histogram { uint bins[256]; uint total; };
layout(std140, binding = 3) uniform Parameters { ivec2 size; float exposure; float gamma; };

shared uint local_bins[256];

float luminance(vec3 color) {
	return dot(color, vec3(0.2126, 0.7152, 0.0722));
}

uint bin_of(float value) {
	float mapped = pow(clamp(value * exposure, 0.0, 1.0), 1.0 / gamma);
	return min(uint(mapped * 255.0 + 0.5), 255u);
}

void main() {
	uint local = gl_LocalInvocationIndex;
	local_bins[local] = 0u;
	barrier();
	ivec2 position = ivec2(gl_GlobalInvocationID.xy);
	if(position.x < size.x && position.y < size.y) {
		vec2 uv = (vec2(position) + 0.5) / vec2(size);
		vec4 color = textureLod(sampler2D(source, linear_sampler), uv, 0.0);
		if(color.a > 0.0) atomicAdd(local_bins[bin_of(luminance(color.rgb))], 1u);
	}
	barrier();
	uint count = local_bins[local];
	if(count != 0u) {
		atomicAdd(bins[local], count);
		atomicAdd(total, count);
	}
}
