
#version 430 core
#extension GL_EXT_samplerless_texture_functions : require

// One source, seven kernels: exactly one of the *_SHADER macros is 1; GROUP_SIZE is the work-group side.
// Records of both buffers are (x, y, bits of the weight, 0); an excluded texel weighs -1e9.

#if INVERSE_SHADER

	layout(local_size_x = GROUP_SIZE, local_size_y = GROUP_SIZE) in;
	layout(binding = 0, set = 0) uniform texture2D in_texture;
	layout(r32f, binding = 1, set = 0) writeonly uniform image2D out_surface;

	void main() {
		ivec2 global_id = ivec2(gl_GlobalInvocationID.xy);
		// sides below the group size leave invocations outside the texture
		if(any(greaterThanEqual(global_id, textureSize(in_texture, 0)))) return;
		float value = texelFetch(in_texture, global_id, 0).x;
		imageStore(out_surface, global_id, vec4(1.0 - value, 0.0, 0.0, 0.0));
	}

#elif FILTER_SHADER

	layout(local_size_x = GROUP_SIZE, local_size_y = GROUP_SIZE) in;
	layout(binding = 0, set = 0) uniform texture2D in_texture_0;
	layout(binding = 1, set = 0) uniform texture2D in_texture_1;
	layout(rg32f, binding = 2, set = 0) writeonly uniform image2D out_surface;

	void main() {
		ivec2 global_id = ivec2(gl_GlobalInvocationID.xy);
		// the half-spectrum width w / 2 + 1 is never a multiple of the group side
		if(any(greaterThanEqual(global_id, textureSize(in_texture_0, 0)))) return;
		vec2 c0 = texelFetch(in_texture_0, global_id, 0).xy;
		vec2 c1 = texelFetch(in_texture_1, global_id, 0).xy;
		imageStore(out_surface, global_id, vec4(c0.x * c1.x - c0.y * c1.y, c0.y * c1.x + c0.x * c1.y, 0.0, 0.0));
	}

#elif MIN_SAMPLE_SHADER || MAX_SAMPLE_SHADER

	layout(local_size_x = GROUP_SIZE, local_size_y = GROUP_SIZE) in;
	layout(std140, binding = 0, set = 0) uniform SampleParameters { uint num_groups; };
	layout(std430, binding = 1, set = 0) buffer PositionBuffer { ivec4 position_buffer[]; };
	layout(binding = 0, set = 1) uniform texture2D in_texture_0;
	layout(binding = 1, set = 1) uniform texture2D in_texture_1;

	shared float weights[GROUP_SIZE * GROUP_SIZE];
	shared ivec2 positions[GROUP_SIZE * GROUP_SIZE];

	void main() {
		ivec2 global_id = ivec2(gl_GlobalInvocationID.xy);
		uint local_id = gl_LocalInvocationID.y * uint(GROUP_SIZE) + gl_LocalInvocationID.x;

		// largest void: the empty texel of least energy; tightest cluster: the set texel of most energy
		float weight = -1e9;
		if(all(lessThan(global_id, textureSize(in_texture_0, 0)))) {
			float value = texelFetch(in_texture_0, global_id, 0).x;
			float energy = texelFetch(in_texture_1, global_id, 0).x;
			#if MIN_SAMPLE_SHADER
				weight = (value > 0.5) ? -1e9 : -energy;
			#else
				weight = (value < 0.5) ? -1e9 : energy;
			#endif
		}
		weights[local_id] = weight;
		positions[local_id] = global_id;
		memoryBarrierShared();
		barrier();

		// on equal weights the smaller index wins
		for(uint offset = 1u; offset < uint(GROUP_SIZE * GROUP_SIZE); offset += offset) {
			uint i = offset * 2u * local_id;
			// nested, so that no entry past the array is read
			if(i + offset < uint(GROUP_SIZE * GROUP_SIZE)) {
				if(weights[i] < weights[i + offset]) {
					weights[i] = weights[i + offset];
					positions[i] = positions[i + offset];
				}
			}
			memoryBarrierShared();
			barrier();
		}

		if(local_id == 0u) {
			uint index = num_groups * gl_WorkGroupID.y + gl_WorkGroupID.x;
			position_buffer[index] = ivec4(positions[0], floatBitsToInt(weights[0]), 0);
		}
	}

#elif POSITION_SHADER

	layout(local_size_x = GROUP_SIZE) in;
	layout(std140, binding = 0, set = 0) uniform PositionParameters { uint num_positions; };
	layout(std430, binding = 1, set = 0) buffer PositionBuffer { ivec4 position_buffer[]; };

	shared float weights[GROUP_SIZE];
	shared ivec2 positions[GROUP_SIZE];

	void main() {
		uint local_id = gl_LocalInvocationID.x;

		// each invocation keeps the first record of its greatest weight
		float weight = -1e9;
		ivec2 position = ivec2(0);
		for(uint i = local_id; i < num_positions; i += uint(GROUP_SIZE)) {
			ivec4 record = position_buffer[i];
			float w = intBitsToFloat(record.z);
			if(weight < w) {
				weight = w;
				position = record.xy;
			}
		}
		weights[local_id] = weight;
		positions[local_id] = position;
		memoryBarrierShared();
		barrier();

		for(uint offset = 1u; offset < uint(GROUP_SIZE); offset += offset) {
			uint i = offset * 2u * local_id;
			// nested, so that no entry past the array is read
			if(i + offset < uint(GROUP_SIZE)) {
				if(weights[i] < weights[i + offset]) {
					weights[i] = weights[i + offset];
					positions[i] = positions[i + offset];
				}
			}
			memoryBarrierShared();
			barrier();
		}

		if(local_id == 0u) position_buffer[0] = ivec4(positions[0], floatBitsToInt(weights[0]), 0);
	}

#elif UPDATE_SHADER

	layout(local_size_x = GROUP_SIZE) in;
	layout(std140, binding = 0, set = 0) uniform UpdateParameters { float value; uint index; };
	layout(std430, binding = 1, set = 0) buffer SequenceBuffer { ivec4 sequence_buffer[]; };
	layout(std430, binding = 2, set = 0) buffer PositionBuffer { ivec4 position_buffer[]; };
	layout(r32f, binding = 0, set = 1) uniform image2D out_surface;

	void main() {
		if(gl_GlobalInvocationID.x != 0u) return;
		ivec4 record = position_buffer[0];
		imageStore(out_surface, record.xy, vec4(value, 0.0, 0.0, 0.0));
		// no index: the pattern changes without a rank
		if(index != 0xffffffffu) sequence_buffer[index] = record;
	}

#elif RENDER_SHADER

	layout(local_size_x = GROUP_SIZE, local_size_y = GROUP_SIZE) in;
	layout(std140, binding = 0, set = 0) uniform RenderParameters { int width; int height; };
	layout(std430, binding = 1, set = 0) readonly buffer SequenceBuffer { ivec4 sequence_buffer[]; };
	layout(r32f, binding = 0, set = 1) writeonly uniform image2D out_surface;

	void main() {
		ivec2 global_id = ivec2(gl_GlobalInvocationID.xy);
		if(global_id.x >= width || global_id.y >= height) return;
		int index = width * global_id.y + global_id.x;
		ivec2 position = sequence_buffer[index].xy;
		imageStore(out_surface, position, vec4(float(index) / float(width * height - 1), 0.0, 0.0, 0.0));
	}

#endif
