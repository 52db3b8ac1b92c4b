// One compute program: its shader and the shape of its resource interface, turned into a pipeline by the backend.
#pragma once

#include <cstdint>

#include "core/Array.h"
#include "core/String.h"
#include "shader/PlatformBase.h"
#include "shader/Shader.h"

namespace Velk {

// Used only by reference in saveState.
class Stream;

// The base forms of the backend's part return Unknown, false or null. A plain Kernel can therefore
// record an interface, but every shader builder fails on it because create_shader gives null.
class Kernel : public PlatformBase {
public:
	// These limits size the per-slot array marks. Uniforms, storages and texels have a count but
	// no marks, and the count setters do not compare against these limits.
	enum : uint32_t {
		MaxSamplers = 16,
		MaxTextures = 32,
		MaxSurfaces = 16,
		MaxUniforms = 16,
		MaxStorages = 16,
		MaxTexels = 16,
	};

	// adapter_index is ~0u when no adapter is given.
	explicit Kernel(uint32_t adapter_index = ~0u);
	~Kernel() override;
	Kernel(const Kernel &) = delete;
	Kernel &operator=(const Kernel &) = delete;

	// the backend's part
	Platform getPlatform() const override { return Unknown; }
	virtual void clear() { }
	virtual bool isCreated() const { return false; }
	virtual bool create() { return false; }
	// a new empty shader of the backend for the kernel being set up
	virtual Shader *create_shader(const Kernel *kernel) const { return nullptr; }

	uint32_t getAdapterIndex() const { return adapter_index; }

	// resource interface; the setters chain
	Kernel *setSamplers(uint32_t count) { num_samplers = (uint8_t)count; return this; }
	// Counts and bindings are cast to 8 bits, so a binding of 300 is stored as 44.
	Kernel *setSamplerOffset(uint32_t binding) { sampler_offset = (uint8_t)binding; return this; }
	// Marks size slots from index as one array; see set_array for the values stored.
	Kernel *setSamplerArray(uint32_t index, uint32_t size, bool enabled) { set_array(sampler_arrays, index, size, enabled); return this; }
	Kernel *setTextures(uint32_t count) { num_textures = (uint8_t)count; return this; }
	Kernel *setTextureOffset(uint32_t binding) { texture_offset = (uint8_t)binding; return this; }
	Kernel *setTextureArray(uint32_t index, uint32_t size, bool enabled) { set_array(texture_arrays, index, size, enabled); return this; }
	Kernel *setSurfaces(uint32_t count) { num_surfaces = (uint8_t)count; return this; }
	Kernel *setSurfaceOffset(uint32_t binding) { surface_offset = (uint8_t)binding; return this; }
	Kernel *setSurfaceArray(uint32_t index, uint32_t size, bool enabled) { set_array(surface_arrays, index, size, enabled); return this; }
	Kernel *setUniforms(uint32_t count) { num_uniforms = (uint8_t)count; return this; }
	Kernel *setUniformOffset(uint32_t binding) { uniform_offset = (uint8_t)binding; return this; }
	Kernel *setStorages(uint32_t count) { num_storages = (uint8_t)count; return this; }
	Kernel *setStorageOffset(uint32_t binding) { storage_offset = (uint8_t)binding; return this; }
	Kernel *setTexels(uint32_t count) { num_texels = (uint8_t)count; return this; }
	Kernel *setTexelOffset(uint32_t binding) { texel_offset = (uint8_t)binding; return this; }
	// Each axis is kept in 16 bits; compare the values against Device::Features::maxGroupSize
	// before calling.
	void setGroupSize(uint32_t x, uint32_t y, uint32_t z);

	uint32_t getNumSamplers() const { return num_samplers; }
	uint32_t getSamplerOffset() const { return sampler_offset; }
	// Returns the remaining length of the array at that slot: size at the array's first slot and 0
	// for a slot in no array. index must be below MaxSamplers, and likewise for the texture and
	// surface getters.
	uint32_t getSamplerArray(uint32_t index) const { return sampler_arrays[index]; }
	const uint8_t *getSamplerArrays() const { return sampler_arrays; }
	uint32_t getNumTextures() const { return num_textures; }
	uint32_t getTextureOffset() const { return texture_offset; }
	uint32_t getTextureArray(uint32_t index) const { return texture_arrays[index]; }
	const uint8_t *getTextureArrays() const { return texture_arrays; }
	uint32_t getNumSurfaces() const { return num_surfaces; }
	uint32_t getSurfaceOffset() const { return surface_offset; }
	uint32_t getSurfaceArray(uint32_t index) const { return surface_arrays[index]; }
	const uint8_t *getSurfaceArrays() const { return surface_arrays; }
	uint32_t getNumUniforms() const { return num_uniforms; }
	uint32_t getUniformOffset() const { return uniform_offset; }
	uint32_t getNumStorages() const { return num_storages; }
	uint32_t getStorageOffset() const { return storage_offset; }
	uint32_t getNumTexels() const { return num_texels; }
	uint32_t getTexelOffset() const { return texel_offset; }
	uint32_t getGroupSizeX() const { return group_size[0]; }
	uint32_t getGroupSizeY() const { return group_size[1]; }
	uint32_t getGroupSizeZ() const { return group_size[2]; }

	// copies the other kernel's interface and borrows its shader
	void setParameters(const Kernel *kernel);

	// shader
	void setShader(Shader *shader, bool owned);
	// Null until a shader is set, borrowed or built.
	Shader *getShader() const { return shader; }
	// True when setShader or the destructor will delete the shader.
	bool isShaderOwned() const { return owned; }

	// In overload choice, a call with only a name takes the String form with its null macros. A
	// string literal as the second argument matches const char *format exactly, so it takes this
	// variadic form.
	bool loadShader(const char *name, const char *format, ...);
	bool loadShader(const char *name, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool loadShaderGLSL(const char *name, const char *format, ...);
	bool loadShaderGLSL(const char *name, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	// SPIR-V takes no macros or includes, so it has a single form.
	bool loadShaderSPIRV(const char *name);
	bool createShader(const char *source, const char *format, ...);
	bool createShader(const char *source, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool createShaderGLSL(const char *source, const char *format, ...);
	bool createShaderGLSL(const char *source, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool createShaderSPIRV(const Array<uint32_t> &words);

	// the interface record of the shader-cache key: 82 bytes
	bool saveState(Stream &stream) const;

protected:
	uint32_t adapter_index;

	// shader and owned change together in setShader; the destructor deletes shader only when owned
	// is true.
	Shader *shader = nullptr;
	bool owned = false;

	// All of these fields are copied by setParameters and written by saveState.
	uint8_t num_samplers = 0;
	uint8_t sampler_offset = 0;
	uint8_t sampler_arrays[MaxSamplers] = {};
	uint8_t num_textures = 0;
	uint8_t texture_offset = 0;
	uint8_t texture_arrays[MaxTextures] = {};
	uint8_t num_surfaces = 0;
	uint8_t surface_offset = 0;
	uint8_t surface_arrays[MaxSurfaces] = {};
	uint8_t num_texels = 0;
	uint8_t texel_offset = 0;
	uint8_t num_uniforms = 0;
	uint8_t uniform_offset = 0;
	uint8_t num_storages = 0;
	uint8_t storage_offset = 0;
	// Zero on every axis until setGroupSize is called.
	uint16_t group_size[3] = {};

private:
	// Precondition: index + size must not exceed the length of the mark array passed in.
	static void set_array(uint8_t *marks, uint32_t index, uint32_t size, bool enabled);
	// takes a freshly made shader when the front end made it, deletes it otherwise
	bool take_shader(Shader *shader, bool result);
};

} // namespace Velk
