#version 450
// Separable Gaussian blur along one axis with a cached row of texels and weights from the uniform block.
layout(local_size_x = 64, local_size_y = 1) in;

layout(binding = 0, rgba16f) uniform readonly image2D source;
layout(binding = 1, rgba16f) uniform writeonly image2D destination;
layout(std140, binding = 2) uniform Filter {
	vec4 weights[8];
	ivec2 size;
	ivec2 direction;
	int radius;
	float sigma;
};

shared vec4 cache[64 + 2 * 16];

vec4 load_clamped(ivec2 position) {
	position = clamp(position, ivec2(0), size - 1);
	return imageLoad(source, position);
}

float weight(int offset) {
	int index = abs(offset);
	vec4 group = weights[index / 4];
	int component = index % 4;
	if(component == 0) return group.x;
	if(component == 1) return group.y;
	if(component == 2) return group.z;
	return group.w;
}

void main() {
	int local = int(gl_LocalInvocationID.x);
	ivec2 group = ivec2(gl_WorkGroupID.xy);
	ivec2 origin = (direction.x != 0) ? ivec2(group.x * 64, group.y) : ivec2(group.y, group.x * 64);
	ivec2 step = direction;
	cache[local + 16] = load_clamped(origin + step * local);
	if(local < 16) {
		cache[local] = load_clamped(origin + step * (local - 16));
		cache[local + 64 + 16] = load_clamped(origin + step * (local + 64));
	}
	barrier();
	vec4 sum = vec4(0.0);
	float total = 0.0;
	for(int i = -radius; i <= radius; i++) {
		float w = weight(i);
		sum += cache[local + 16 + i] * w;
		total += w;
	}
	ivec2 position = origin + step * local;
	if(position.x < size.x && position.y < size.y) imageStore(destination, position, sum / max(total, 1e-6));
}
