/*
 * Implements the kernel's bookkeeping: marking array bindings, copying another kernel's interface,
 * owning or borrowing its shader, building that shader through the backend, and writing the
 * interface into a cache key. Each shader builder asks create_shader for an empty backend shader
 * and runs one load or create call on it. take_shader then keeps that shader as owned on success,
 * or deletes it on failure. The variadic forms format their macros first and then defer to the
 * String forms, with no includes.
 */
#include "device/Kernel.h"

#include <cstdarg>
#include <cstring>

#include "core/Log.h"
#include "core/Stream.h"

namespace Velk {

Kernel::Kernel(uint32_t adapter_index) : adapter_index(adapter_index) {
}

Kernel::~Kernel() {
	// Only an owned shader is deleted; a borrowed one stays with the kernel that lent it.
	if(owned) delete shader;
}

void Kernel::set_array(uint8_t *marks, uint32_t index, uint32_t size, bool enabled) {
	// Each marked slot holds the number of slots left in its array from there on. For example,
	// index 2 and size 3 give marks[2..4] = 3, 2, 1, so the first slot holds the whole size.
	// Disabling writes zeros over the same range.
	for(uint32_t k = 0; k < size; k++) marks[index + k] = enabled ? (uint8_t)(size - k) : 0;
}

void Kernel::setGroupSize(uint32_t x, uint32_t y, uint32_t z) {
	// Each axis is narrowed to 16 bits, so 65536 is stored as 0 and 65537 as 1.
	group_size[0] = (uint16_t)x;
	group_size[1] = (uint16_t)y;
	group_size[2] = (uint16_t)z;
}

void Kernel::setParameters(const Kernel *kernel) {
	// copying from itself would delete the shader it then borrows
	if(kernel == nullptr || kernel == this) return;
	// The shader is borrowed with own false, so the source keeps ownership. If the source has no
	// shader, this kernel keeps its current one.
	if(kernel->shader != nullptr) setShader(kernel->shader, false);
	num_samplers = kernel->num_samplers;
	sampler_offset = kernel->sampler_offset;
	memcpy(sampler_arrays, kernel->sampler_arrays, sizeof(sampler_arrays));
	num_textures = kernel->num_textures;
	texture_offset = kernel->texture_offset;
	memcpy(texture_arrays, kernel->texture_arrays, sizeof(texture_arrays));
	num_surfaces = kernel->num_surfaces;
	surface_offset = kernel->surface_offset;
	memcpy(surface_arrays, kernel->surface_arrays, sizeof(surface_arrays));
	// Texel buffers have a count and an offset but no array marks to copy.
	num_texels = kernel->num_texels;
	texel_offset = kernel->texel_offset;
	num_uniforms = kernel->num_uniforms;
	uniform_offset = kernel->uniform_offset;
	num_storages = kernel->num_storages;
	storage_offset = kernel->storage_offset;
	memcpy(group_size, kernel->group_size, sizeof(group_size));
}

void Kernel::setShader(Shader *s, bool own) {
	// Replacing an owned shader deletes it first. Passing in the current shader again skips the
	// delete.
	if(owned && shader != s) delete shader;
	shader = s;
	owned = own;
}

/*
 * shader creation
 */
bool Kernel::take_shader(Shader *s, bool result) {
	// On failure the new shader is deleted and the kernel's current shader stays in place.
	if(!result) {
		delete s;
		return false;
	}
	// On success the new shader replaces, and deletes if owned, whatever shader the kernel held
	// before.
	setShader(s, true);
	return true;
}

// The base create_shader returns null, so on a kernel without a backend every builder logs and
// returns false. __func__ names the calling builder in the log.
#define VELK_KERNEL_SHADER(CALL) \
	Shader *s = create_shader(this); \
	if(s == nullptr) { \
		Log::printf(Log::Error, "Kernel::%s(): can't create shader\n", __func__); \
		return false; \
	} \
	return take_shader(s, s->CALL);

bool Kernel::loadShader(const char *name, const String &macros, const char **includes, uint32_t count) {
	VELK_KERNEL_SHADER(load(Shader::Compute, name, macros, includes, count))
}

bool Kernel::loadShaderGLSL(const char *name, const String &macros, const char **includes, uint32_t count) {
	VELK_KERNEL_SHADER(loadGLSL(Shader::Compute, name, macros, includes, count))
}

bool Kernel::loadShaderSPIRV(const char *name) {
	VELK_KERNEL_SHADER(loadSPIRV(Shader::Compute, name))
}

bool Kernel::createShader(const char *source, const String &macros, const char **includes, uint32_t count) {
	VELK_KERNEL_SHADER(create(Shader::Compute, source, macros, includes, count))
}

bool Kernel::createShaderGLSL(const char *source, const String &macros, const char **includes, uint32_t count) {
	VELK_KERNEL_SHADER(createGLSL(Shader::Compute, source, macros, includes, count))
}

bool Kernel::createShaderSPIRV(const Array<uint32_t> &words) {
	VELK_KERNEL_SHADER(createSPIRV(Shader::Compute, words))
}

#undef VELK_KERNEL_SHADER

// The formatted text becomes the macros of the String form, which is called with no include list.
#define VELK_KERNEL_FORMAT(FORM) \
	va_list args; \
	va_start(args, format); \
	String macros = String::vformat(format, args); \
	va_end(args); \
	return FORM(text, macros, nullptr, 0);

bool Kernel::loadShader(const char *text, const char *format, ...) {
	VELK_KERNEL_FORMAT(loadShader)
}

bool Kernel::loadShaderGLSL(const char *text, const char *format, ...) {
	VELK_KERNEL_FORMAT(loadShaderGLSL)
}

bool Kernel::createShader(const char *text, const char *format, ...) {
	VELK_KERNEL_FORMAT(createShader)
}

bool Kernel::createShaderGLSL(const char *text, const char *format, ...) {
	VELK_KERNEL_FORMAT(createShaderGLSL)
}

#undef VELK_KERNEL_FORMAT

/*
 * shader-cache key record; uniforms and storages come before texel buffers here
 */
bool Kernel::saveState(Stream &stream) const {
	// Results are combined with &= so every field is still written after a failed write, and any
	// failure makes the result false. The shader itself is not part of the record.
	bool ret = stream.writeu8(num_samplers);
	ret &= stream.writeu8(sampler_offset);
	ret &= (stream.write(sampler_arrays, sizeof(sampler_arrays)) == sizeof(sampler_arrays));
	ret &= stream.writeu8(num_textures);
	ret &= stream.writeu8(texture_offset);
	ret &= (stream.write(texture_arrays, sizeof(texture_arrays)) == sizeof(texture_arrays));
	ret &= stream.writeu8(num_surfaces);
	ret &= stream.writeu8(surface_offset);
	ret &= (stream.write(surface_arrays, sizeof(surface_arrays)) == sizeof(surface_arrays));
	ret &= stream.writeu8(num_uniforms);
	ret &= stream.writeu8(uniform_offset);
	ret &= stream.writeu8(num_storages);
	ret &= stream.writeu8(storage_offset);
	ret &= stream.writeu8(num_texels);
	ret &= stream.writeu8(texel_offset);
	// The group size is written as three 16-bit values, giving 6 of the record's bytes. The rest
	// is 18 for samplers, 34 for textures, 18 for surfaces and 6 for uniforms, storages and
	// texels.
	for(uint32_t i = 0; i < 3; i++) ret &= stream.writeu16(group_size[i]);
	return ret;
}

} // namespace Velk
