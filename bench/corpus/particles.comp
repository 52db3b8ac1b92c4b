#version 450
// Particle update: gravity, drag, a spherical attractor, ground collision with restitution, and respawn.
layout(local_size_x = 128) in;

struct Particle {
	vec3 position;
	float life;
	vec3 velocity;
	float mass;
	vec4 color;
};

layout(std430, binding = 0) buffer Particles { Particle particles[]; };
layout(std430, binding = 1) buffer Counters { uint alive; uint respawned; };
layout(std140, binding = 2) uniform Simulation {
	vec3 gravity;
	float delta;
	vec3 attractor;
	float strength;
	vec4 start_color;
	vec4 end_color;
	float drag;
	float restitution;
	float lifetime;
	uint seed;
};

uint hash(uint x) {
	x ^= x >> 16u;
	x *= 0x7feb352du;
	x ^= x >> 15u;
	x *= 0x846ca68bu;
	x ^= x >> 16u;
	return x;
}

float random(inout uint state) {
	state = hash(state);
	return float(state & 0xffffffu) / 16777216.0;
}

void respawn(inout Particle p, uint index) {
	uint state = hash(index ^ seed);
	p.position = vec3(random(state) - 0.5, 2.0 + random(state), random(state) - 0.5);
	p.velocity = vec3(random(state) - 0.5, random(state) * 2.0, random(state) - 0.5);
	p.life = lifetime * (0.5 + 0.5 * random(state));
	p.mass = 0.5 + random(state);
	p.color = start_color;
}

void main() {
	uint index = gl_GlobalInvocationID.x;
	if(index >= uint(particles.length())) return;
	Particle p = particles[index];
	p.life -= delta;
	if(p.life <= 0.0) {
		respawn(p, index);
		atomicAdd(respawned, 1u);
	} else {
		vec3 to_attractor = attractor - p.position;
		float distance2 = max(dot(to_attractor, to_attractor), 0.01);
		vec3 force = gravity * p.mass + normalize(to_attractor) * strength / distance2;
		p.velocity += force / p.mass * delta;
		p.velocity *= 1.0 - drag * delta;
		p.position += p.velocity * delta;
		if(p.position.y < 0.0) {
			p.position.y = -p.position.y;
			p.velocity.y = -p.velocity.y * restitution;
			p.velocity.xz *= 0.9;
		}
		float t = clamp(1.0 - p.life / lifetime, 0.0, 1.0);
		p.color = mix(start_color, end_color, t);
		atomicAdd(alive, 1u);
	}
	particles[index] = p;
}
