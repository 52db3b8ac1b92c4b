// One shader stage of one adapter, made from GLSL text or SPIR-V words; the backend makes the GPU object.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Array.h"
#include "core/Cache.h"
#include "core/Map.h"
#include "core/String.h"
#include "shader/PlatformBase.h"
#include "shader/ShaderState.h"

namespace Velk {

class Compiler;
class Stream;

class Shader : public PlatformBase, public ShaderFront {
public:
	enum Type : uint32_t {
		Unknown = 0,
		Vertex,
		Control,
		Evaluate,
		Geometry,
		Fragment,
		Compute,
		Task,
		Mesh,
		RayGen,
		RayMiss,
		Closest,
		AnyHit,
		Intersection,
		Callable,
		NumTypes,
	};

	// Stages that see one resource: bit 1 << Type.
	typedef uint32_t Mask;
	enum : uint32_t {
		MaskNone = 0,
		MaskVertex = 1u << Vertex,
		MaskControl = 1u << Control,
		MaskEvaluate = 1u << Evaluate,
		MaskGeometry = 1u << Geometry,
		MaskFragment = 1u << Fragment,
		MaskCompute = 1u << Compute,
		MaskTask = 1u << Task,
		MaskMesh = 1u << Mesh,
	};

	explicit Shader(uint32_t adapter_index = ~0u);
	~Shader() override;

	Shader(const Shader &) = delete;
	Shader &operator=(const Shader &) = delete;

	// the backend's part
	Platform getPlatform() const override = 0;
	virtual void clear();
	virtual bool isCreated() const = 0;
	virtual bool saveState(Stream &stream) const = 0;

	// entry points; macros is a list "NAME; NAME=value; F(x)=x" and includes holds count name and text entries
	bool load(Type type, const char *name, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool load(Type type, const char *name, const char *format, ...);
	bool create(Type type, const char *source, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool create(Type type, const char *source, const char *format, ...);
	bool loadGLSL(Type type, const char *name, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool loadGLSL(Type type, const char *name, const char *format, ...);
	bool createGLSL(Type type, const char *source, const String &macros = String::null, const char **includes = nullptr, uint32_t count = 0);
	bool createGLSL(Type type, const char *source, const char *format, ...);
	bool loadSPIRV(Type type, const char *name);
	bool createSPIRV(Type type, const Array<uint32_t> &words);

	// info
	uint32_t getAdapterIndex() const { return adapter_index; }
	Type getType() const { return type; }
	const String &getName() const { return name; }
	const String &getMacros() const { return macros; }
	static const char *getTypeName(Type type);
	const char *getTypeName() const { return getTypeName(type); }

	// binding parameters, carried for the backend
	void setSamplerOffset(int offset) { sampler_offset = (int16_t)offset; }
	void setTextureOffset(int offset) { texture_offset = (int16_t)offset; }
	void setSurfaceOffset(int offset) { surface_offset = (int16_t)offset; }
	void setUniformOffset(int offset) { uniform_offset = (int16_t)offset; }
	void setStorageOffset(int offset) { storage_offset = (int16_t)offset; }
	void setTexelOffset(int offset) { texel_offset = (int16_t)offset; }
	void setPatchSize(uint32_t size) { patch_size = (uint8_t)size; }
	void setInputSize(uint32_t size) { input_size = (uint8_t)size; }
	void setOutputSize(uint32_t size) { output_size = (uint8_t)size; }
	int getSamplerOffset() const { return sampler_offset; }
	int getTextureOffset() const { return texture_offset; }
	int getSurfaceOffset() const { return surface_offset; }
	int getUniformOffset() const { return uniform_offset; }
	int getStorageOffset() const { return storage_offset; }
	int getTexelOffset() const { return texel_offset; }
	uint32_t getPatchSize() const { return patch_size; }
	uint32_t getInputSize() const { return input_size; }
	uint32_t getOutputSize() const { return output_size; }

	// Copies the offsets and sizes into another Shader or a ShaderSpirv (the same setters); false for null.
	template <class T> bool set_parameters(T *other) const;

	// shader cache
	static bool setCache(const char *path);
	static bool hasCache();
	static bool loadCache(const String &name, Stream &stream);
	static bool saveCache(const String &name, Stream &stream);
	static void clearCache();

	// global macros, copied by every shader operation when it starts
	static bool isMacro(const char *name);
	static bool setMacro(const char *name, int value);
	static bool setMacro(const char *name, uint32_t value);
	static bool setMacro(const char *name, const char *value);
	static bool setMacros(const char *text);
	static bool removeMacro(const char *name);
	static void clearMacros();

	// global include texts, found by name before the file system
	static bool isInclude(const char *name);
	static bool setInclude(const char *name, const String &text);
	static bool removeInclude(const char *name);
	static void clearIncludes();

	// preprocessed text of a source with the global macros and the given ones; empty on failure
	using ShaderFront::preprocessor;
	static String preprocessor(const char *source, const String &macros, const char **includes = nullptr, uint32_t count = 0);
	static String preprocessor(const char *source, const char *format, ...);

	// Defines the platform macro; backends add their own first.
	virtual void set_macros(State &state) const;
	// Makes the backend object from preprocessed text or from SPIR-V words.
	virtual bool compile(Type type, const String &source, State &state) = 0;
	virtual bool compile(Type type, const Array<uint32_t> &words, State &state) = 0;

	// Compiles preprocessed GLSL with the calling thread's compiler and hands the words to compile().
	bool compile_glsl(Type type, const String &source, State &state);
	// Defines GLSL's predefined macros that follow from the text's #version directive: __VERSION__, and GL_ES or
	// GL_core_profile by its profile.
	static void set_glsl_macros(State &state, const char *source);

	// The system's identifier of the calling thread, the key of its compiler.
	static uint32_t get_thread_id();

	static Cache cache;
	static std::atomic<uint32_t> counter;
	static Map<uint32_t, Compiler*> compilers;

protected:
	uint32_t adapter_index;
	Type type = Unknown;
	String name;
	String macros;

	int16_t sampler_offset = 0;
	int16_t texture_offset = 0;
	int16_t surface_offset = 0;
	int16_t uniform_offset = 0;
	int16_t storage_offset = 0;
	int16_t texel_offset = 0;
	uint8_t patch_size = 0;
	uint8_t input_size = 0;
	uint8_t output_size = 0;

private:
	// the roads shared by the text and file forms
	bool create_text(Type type, const char *operation, const char *file, const char *source, const char *macros, const char **includes, uint32_t count, bool glsl);
};

template <class T> bool Shader::set_parameters(T *other) const {
	if(other == nullptr) return false;
	other->setSamplerOffset(sampler_offset);
	other->setTextureOffset(texture_offset);
	other->setSurfaceOffset(surface_offset);
	other->setUniformOffset(uniform_offset);
	other->setStorageOffset(storage_offset);
	other->setTexelOffset(texel_offset);
	other->setPatchSize(patch_size);
	other->setInputSize(input_size);
	other->setOutputSize(output_size);
	return true;
}

} // namespace Velk
