
#version 430 core
#extension GL_EXT_samplerless_texture_functions : require

// One source for every kernel of a mode (MODE_*, TYPE, RTYPE, SURFACE_FORMAT, REAL_FORMAT): the real-to-complex
// post-processing (RTOC_SHADER), the complex-to-real pre-processing (CTOR_SHADER) and the radix passes
// (TRANSFORM_SHADER = radix with the pass kind's TRANSFORM_*_SHADER macros).

layout(local_size_x = GROUP_SIZE) in;

const float Pi = 3.141592653589793;
const float Pi2 = 6.283185307179586;
const float Cos14 = 0.7071067811865476;

#if MODE_PLANAR && !TRANSFORM_REAL_IN_SHADER
	layout(binding = 0, set = 1) uniform texture2DArray in_texture;
#else
	layout(binding = 0, set = 1) uniform texture2D in_texture;
#endif
#if TRANSFORM_REAL_OUT_SHADER
	layout(REAL_FORMAT, binding = 1, set = 1) writeonly uniform image2D out_surface;
#elif MODE_PLANAR
	layout(SURFACE_FORMAT, binding = 1, set = 1) writeonly uniform image2DArray out_surface;
#else
	layout(SURFACE_FORMAT, binding = 1, set = 1) writeonly uniform image2D out_surface;
#endif

#if TRANSFORM_SHADER
	layout(std140, binding = 0, set = 0) uniform FFTParameters {
		uint width; uint height; uint istride; uint imask; uint ostride; uint omask;
		float direction; float phase; float scale;
	};
#elif RTOC_SHADER
	layout(std140, binding = 0, set = 0) uniform RtoCParameters { uint width; uint height; };
#else
	layout(std140, binding = 0, set = 0) uniform CtoRParameters { uint width; uint height; };
#endif

// channels of a real texel
#if MODE_R
	#define REAL_CHANNELS x
	#define REAL_TEXEL(V) vec4(V, 0.0, 0.0, 0.0)
#elif MODE_RG
	#define REAL_CHANNELS xy
	#define REAL_TEXEL(V) vec4(V, 0.0, 0.0)
#else
	#define REAL_CHANNELS xyz
	#define REAL_TEXEL(V) vec4(V, 0.0)
#endif

#if MODE_RGBF21C && !TRANSFORM_REAL_OUT_SHADER
	// 21-bit float: sign, 6 exponent bits biased by 31, 14 mantissa bits; out of range gives a signed zero
	uint pack_f21(float f) {
		uint u = floatBitsToUint(f);
		uint h = (u & 0x80000000u) >> 11u;
		uint em = (u & 0x7fffffffu) - 0x30000000u;
		if(em < 0x1f800000u) h |= em >> 9u;
		return h;
	}
	uvec2 pack_f21x3(vec3 v) {
		uint a = pack_f21(v.x), b = pack_f21(v.y), c = pack_f21(v.z);
		return uvec2(a | ((c & 0x7ffu) << 21u), b | ((c & 0x1ff800u) << 10u));
	}
#endif
#if MODE_RGBF21C && !TRANSFORM_REAL_IN_SHADER
	float unpack_f21(uint h) {
		return uintBitsToFloat(((h & 0x100000u) << 11u) | (((h & 0xfffffu) << 9u) + 0x30000000u));
	}
	vec3 unpack_f21x3(uvec2 w) {
		uint c = ((w.x >> 21u) & 0x7ffu) | ((w.y >> 10u) & 0x1ff800u);
		return vec3(unpack_f21(w.x & 0x1fffffu), unpack_f21(w.y & 0x1fffffu), unpack_f21(c));
	}
#endif

// complex values of the work textures
#if !TRANSFORM_REAL_IN_SHADER
	void load(ivec2 p, out TYPE r, out TYPE i) {
		#if MODE_PLANAR
			r = texelFetch(in_texture, ivec3(p, 0), 0).xyz;
			i = texelFetch(in_texture, ivec3(p, 1), 0).xyz;
		#else
			vec4 t = texelFetch(in_texture, p, 0);
			#if MODE_R
				r = t.x;
				i = t.y;
			#elif MODE_RG
				r = t.xy;
				i = t.zw;
			#elif MODE_RGBF16C
				uvec3 u = floatBitsToUint(t.xyz);
				vec2 c0 = unpackHalf2x16(u.x), c1 = unpackHalf2x16(u.y), c2 = unpackHalf2x16(u.z);
				r = vec3(c0.x, c1.x, c2.x);
				i = vec3(c0.y, c1.y, c2.y);
			#elif MODE_RGBF21C
				uvec4 u = floatBitsToUint(t);
				r = unpack_f21x3(u.xy);
				i = unpack_f21x3(u.zw);
			#endif
		#endif
	}
#else
	// two neighbouring real columns make one complex value
	void load(ivec2 p, out TYPE r, out TYPE i) {
		r = texelFetch(in_texture, ivec2(p.x * 2, p.y), 0).REAL_CHANNELS;
		i = texelFetch(in_texture, ivec2(p.x * 2 + 1, p.y), 0).REAL_CHANNELS;
	}
#endif

#if !TRANSFORM_REAL_OUT_SHADER
	void store(ivec2 p, TYPE r, TYPE i) {
		#if MODE_PLANAR
			imageStore(out_surface, ivec3(p, 0), vec4(r, 0.0));
			imageStore(out_surface, ivec3(p, 1), vec4(i, 0.0));
		#elif MODE_R
			imageStore(out_surface, p, vec4(r, i, 0.0, 0.0));
		#elif MODE_RG
			imageStore(out_surface, p, vec4(r, i));
		#elif MODE_RGBF16C
			uvec3 u = uvec3(packHalf2x16(vec2(r.x, i.x)), packHalf2x16(vec2(r.y, i.y)), packHalf2x16(vec2(r.z, i.z)));
			imageStore(out_surface, p, vec4(uintBitsToFloat(u), 0.0));
		#elif MODE_RGBF21C
			imageStore(out_surface, p, uintBitsToFloat(uvec4(pack_f21x3(r), pack_f21x3(i))));
		#endif
	}
#else
	void store(ivec2 p, TYPE r, TYPE i) {
		imageStore(out_surface, ivec2(p.x * 2, p.y), REAL_TEXEL(r));
		imageStore(out_surface, ivec2(p.x * 2 + 1, p.y), REAL_TEXEL(i));
	}
#endif

#if RTOC_SHADER || CTOR_SHADER
	// z * e^(i * angle)
	void twiddle(RTYPE r, RTYPE i, float angle) {
		float c = cos(angle), s = sin(angle);
		TYPE t = r * c - i * s;
		i = r * s + i * c;
		r = t;
	}
#endif

#if TRANSFORM_SHADER

	// the butterflies work on the slots of one invocation's points; only the ones a radix uses are defined
	#if TRANSFORM_SHADER == 2 || TRANSFORM_SHADER == 16
	void fft2(RTYPE re[8], RTYPE im[8], uint a, uint b) {
		TYPE r = re[a] - re[b], i = im[a] - im[b];
		re[a] += re[b];
		im[a] += im[b];
		re[b] = r;
		im[b] = i;
	}
	#endif

	#if TRANSFORM_SHADER != 2
	// slots o to o + 3; they then hold the outputs 0, 2, 1, 3
	void fft4(RTYPE re[8], RTYPE im[8], uint o, float d) {
		TYPE f0r = re[o] + re[o + 2u], f0i = im[o] + im[o + 2u];
		TYPE f1r = re[o + 1u] + re[o + 3u], f1i = im[o + 1u] + im[o + 3u];
		TYPE f2r = re[o] - re[o + 2u], f2i = im[o] - im[o + 2u];
		TYPE f3r = (im[o + 1u] - im[o + 3u]) * d, f3i = (re[o + 3u] - re[o + 1u]) * d;
		re[o] = f0r + f1r;
		im[o] = f0i + f1i;
		re[o + 1u] = f0r - f1r;
		im[o + 1u] = f0i - f1i;
		re[o + 2u] = f2r + f3r;
		im[o + 2u] = f2i + f3i;
		re[o + 3u] = f2r - f3r;
		im[o + 3u] = f2i - f3i;
	}
	#endif

	#if TRANSFORM_SHADER >= 8
	// the slots then hold the outputs 0, 4, 2, 6, 1, 5, 3, 7
	void fft8(RTYPE re[8], RTYPE im[8], float d) {
		float s = -Cos14 * d;
		TYPE f0r = re[0] - re[4], f0i = im[0] - im[4];
		TYPE f1r = re[1] - re[5], f1i = im[1] - im[5];
		TYPE f3r = re[3] - re[7], f3i = im[3] - im[7];
		TYPE f2r = (im[2] - im[6]) * d, f2i = (re[6] - re[2]) * d;
		re[0] += re[4];
		im[0] += im[4];
		re[4] = f0r;
		im[4] = f0i;
		re[1] += re[5];
		im[1] += im[5];
		re[5] = f1r * Cos14 - f1i * s;
		im[5] = f1r * s + f1i * Cos14;
		re[2] += re[6];
		im[2] += im[6];
		re[6] = f2r;
		im[6] = f2i;
		re[3] += re[7];
		im[3] += im[7];
		re[7] = f3r * (-Cos14) - f3i * s;
		im[7] = f3r * s - f3i * Cos14;
		fft4(re, im, 0u, d);
		fft4(re, im, 4u, d);
	}
	#endif

	#if TRANSFORM_SHADER >= 16 || TRANSFORM_TWIDDLE_SHADER
	void twiddle_slot(RTYPE re[8], RTYPE im[8], uint slot, float angle) {
		float c = cos(angle), s = sin(angle);
		TYPE t = re[slot] * c - im[slot] * s;
		im[slot] = re[slot] * s + im[slot] * c;
		re[slot] = t;
	}
	#endif

	// points per invocation and the slot that holds output k after the butterflies
	#if TRANSFORM_SHADER >= 8
		#define POINTS 8u
		#define SLOT(K) (bitfieldReverse(K) >> 29u)
	#elif TRANSFORM_SHADER == 4
		#define POINTS 4u
		#define SLOT(K) (bitfieldReverse(K) >> 30u)
	#else
		#define POINTS 2u
		#define SLOT(K) (K)
	#endif

	// invocations that share one transform of more than eight points
	#if TRANSFORM_SHADER >= 16
		#define TRANSFORM_STRIDE (uint(TRANSFORM_SHADER) / 8u)
		#define TRANSFORM_MASK (TRANSFORM_STRIDE - 1u)
		shared TYPE real_data[GROUP_SIZE * 8u];
		shared TYPE imag_data[GROUP_SIZE * 8u];
	#endif

	ivec2 get_position(uint index) {
		#if TRANSFORM_X_SHADER
			return ivec2(index, gl_GlobalInvocationID.y);
		#else
			return ivec2(gl_GlobalInvocationID.y, index);
		#endif
	}

	void main() {
		uint gx = gl_GlobalInvocationID.x;
		#if TRANSFORM_X_SHADER
			uint size = width;
		#else
			uint size = height;
		#endif
		// a line shorter than a group leaves invocations that only take part in the barriers
		bool inside = (gx < size / POINTS);

		#if TRANSFORM_SHADER >= 16
			uint local_id = gl_LocalInvocationID.x;
			uint block = local_id & TRANSFORM_MASK;
			gx /= TRANSFORM_STRIDE;
		#endif

		uint stride = istride;
		uint index = (gx & ~imask) * uint(TRANSFORM_SHADER) + (gx & imask);
		#if TRANSFORM_SHADER >= 16
			stride *= TRANSFORM_STRIDE;
			index += istride * block;
		#endif

		TYPE re[8], im[8];
		for(uint k = 0u; k < 8u; k++) {
			re[k] = TYPE(0.0);
			im[k] = TYPE(0.0);
		}
		if(inside) {
			for(uint k = 0u; k < POINTS; k++) {
				TYPE r, i;
				load(get_position(index + stride * k), r, i);
				re[k] = r;
				im[k] = i;
			}
		}

		#if TRANSFORM_SHADER == 2
			fft2(re, im, 0u, 1u);
		#elif TRANSFORM_SHADER == 4
			fft4(re, im, 0u, direction);
		#else
			fft8(re, im, direction);
		#endif

		#if TRANSFORM_SHADER >= 16
			if(block != 0u) {
				float angle = -(Pi2 / float(TRANSFORM_SHADER)) * direction * float(block);
				for(uint k = 1u; k < 8u; k++) twiddle_slot(re, im, SLOT(k), angle * float(k));
			}

			// exchange through shared memory: each invocation then holds one point of every 8-point output
			uint base = local_id * 8u;
			#if TRANSFORM_SHADER == 32
				base = (base & ~0x18u) | ((base & 0x08u) << 1u) | ((base & 0x10u) >> 1u);
			#elif TRANSFORM_SHADER == 64
				base = (base & ~0x28u) | ((base & 0x08u) << 2u) | ((base & 0x20u) >> 2u);
			#endif
			for(uint j = 0u; j < 8u; j++) {
				real_data[base + j] = re[SLOT(j)];
				imag_data[base + j] = im[SLOT(j)];
			}
			memoryBarrierShared();
			barrier();
			base = (local_id & ~TRANSFORM_MASK) * 8u + (local_id & TRANSFORM_MASK);
			for(uint j = 0u; j < 8u; j++) {
				re[SLOT(j)] = real_data[base + TRANSFORM_STRIDE * j];
				im[SLOT(j)] = imag_data[base + TRANSFORM_STRIDE * j];
			}

			#if TRANSFORM_SHADER == 16
				for(uint k = 0u; k < 8u; k += 2u) fft2(re, im, k, k + 1u);
			#elif TRANSFORM_SHADER == 32
				fft4(re, im, 0u, direction);
				fft4(re, im, 4u, direction);
			#else
				fft8(re, im, direction);
			#endif
		#endif

		#if TRANSFORM_TWIDDLE_SHADER
			float angle = phase * float(gx & imask);
			#if TRANSFORM_SHADER >= 16
				for(uint k = 0u; k < 8u; k++) twiddle_slot(re, im, SLOT(k), angle * float(TRANSFORM_STRIDE) * float(k) + angle * float(block));
			#else
				for(uint k = 1u; k < POINTS; k++) twiddle_slot(re, im, SLOT(k), angle * float(k));
			#endif
		#endif

		// the scale is 1 unless this pass is the last of its dimension, which a real input's only pass can be
		#if TRANSFORM_OUT_SHADER || TRANSFORM_REAL_IN_SHADER
			for(uint k = 0u; k < POINTS; k++) {
				re[k] *= scale;
				im[k] *= scale;
			}
		#endif

		stride = ostride;
		index = (gx & ~omask) * uint(TRANSFORM_SHADER) + (gx & omask);
		#if TRANSFORM_SHADER >= 16
			stride *= TRANSFORM_STRIDE;
			index += ostride * block;
		#endif
		if(inside) {
			for(uint k = 0u; k < POINTS; k++) store(get_position(index + stride * k), re[SLOT(k)], im[SLOT(k)]);
		}
	}

#elif RTOC_SHADER

	// row y, column k of the half spectrum from the complex transform of the column pairs
	void main() {
		uint y = gl_GlobalInvocationID.x;
		uint k = gl_GlobalInvocationID.y;
		if(y >= height || k > width / 2u) return;
		ivec2 p0 = ivec2(k, y);
		ivec2 p1 = ivec2((k == 0u) ? 0u : width - k, (y == 0u) ? 0u : height - y);
		ivec2 p2 = ivec2(width - k, p1.y);
		TYPE ar, ai, br, bi;
		load(p0, ar, ai);
		load(p1, br, bi);
		TYPE tr = ai + bi, ti = ar - br;
		TYPE er = ar + br, ei = ai - bi;
		twiddle(tr, ti, Pi * float(k) / float(width));
		er *= 0.5;
		ei *= 0.5;
		tr *= 0.5;
		ti *= -0.5;
		store(p0, er + tr, ei + ti);
		store(p2, er - tr, ti - ei);
	}

#elif CTOR_SHADER

	// the complex values of the column pairs from row y, column k of the half spectrum
	void main() {
		uint y = gl_GlobalInvocationID.x;
		uint k = gl_GlobalInvocationID.y;
		if(y >= height || k > width / 2u) return;
		ivec2 p0 = ivec2(k, y);
		ivec2 p1 = ivec2(width - k, (y == 0u) ? 0u : height - y);
		TYPE ar, ai, br, bi;
		load(p0, ar, ai);
		load(p1, br, bi);
		TYPE tr = ai + bi, ti = ar - br;
		TYPE er = ar + br, ei = ai - bi;
		twiddle(tr, ti, -Pi * float(k) / float(width));
		er *= 0.5;
		ei *= 0.5;
		tr *= -0.5;
		ti *= 0.5;
		store(p0, er + tr, ei + ti);
		store(p1, er - tr, ti - ei);
	}

#endif
