/*
 * Builds one shader stage from a file or from in-memory text. Preprocessed text either goes
 * straight to the backend's compile(), or, on the GLSL road, first goes through a per-thread
 * Compiler that turns it into SPIR-V words. SPIR-V files and word arrays skip preprocessing. Every
 * text entry point copies the global State, layers its own macros and includes on it, and runs the
 * preprocessor before compiling. A static count of live shaders decides when the shared map of
 * per-thread compilers is freed: only the destructor that brings the count to zero deletes them,
 * under the shader lock.
 */
#include "shader/Shader.h"

#include "compiler/Compiler.h"
#include "core/Log.h"
#include "core/Source.h"

namespace Velk {

Cache Shader::cache;
// Number of live Shader objects; the destructor frees the shared compilers only when this falls to
// zero.
std::atomic<uint32_t> Shader::counter { 0 };
Map<uint32_t, Compiler*> Shader::compilers;

// Indexed by Type, so the order must follow the enum exactly, with NumTypes entries in all.
static const char *const type_names[Shader::NumTypes] = {
	"Unknown", "Vertex", "Control", "Evaluate", "Geometry", "Fragment", "Compute", "Task",
	"Mesh", "RayGen", "RayMiss", "Closest", "AnyHit", "Intersection", "Callable",
};

Shader::Shader(uint32_t adapter_index) : adapter_index(adapter_index) {
	counter.fetch_add(1);
}

Shader::~Shader() {
	// fetch_sub returns the count before the decrement, so only the destructor that takes it from
	// 1 to 0 goes on to free the compilers.
	if(counter.fetch_sub(1) != 1) return;
	lock_acquire();
	// a shader made since the count reached zero may have been handed its thread's compiler already
	if(counter.load() == 0) {
		for(auto it = compilers.begin(); it != compilers.end(); ++it) delete it->value;
		compilers.clear();
	}
	lock_release();
}

void Shader::clear() {
	type = Unknown;
}

const char *Shader::getTypeName(Type type) {
	// a value outside the table would read past it
	if(type >= NumTypes) return type_names[Unknown];
	return type_names[type];
}

/*
 * entry points
 */
bool Shader::create_text(Type type, const char *operation, const char *file, const char *source, const char *macros, const char **includes, uint32_t count, bool glsl) {
	Velk::Source stream;
	// A null file selects the text form, where source is used as given.
	if(file != nullptr && !stream.open(file, true)) {
		Log::printf(Log::Error, "Shader::%s(): can't open \"%s\" file\n", operation, file);
		return false;
	}

	// Starts from a copy of the global macros and includes, so per-call settings never change the
	// globals.
	State state(global);
	if(file != nullptr) state.set_name(file);
	state.set_macros(macros);
	state.set_includes(includes, count);
	if(glsl) state.set_macro("VELK_GLSL", "1");
	// Runs after the caller's macros and VELK_GLSL are set, so the backend's platform macro is
	// added last.
	set_macros(state);

	String text;
	if(file != nullptr) {
		// text owns the file's contents while source points into it, so it must outlive the
		// preprocessing below.
		text = stream.gets();
		source = text.get();
	}
	// Tests the state rather than the glsl flag, so a VELK_GLSL in the caller's macro list also
	// brings GLSL's predefined macros on the non-GLSL road.
	if(state.is_macro("VELK_GLSL")) set_glsl_macros(state, source);

	String output;
	if(!preprocessor(source, output, state)) return false;
	// The GLSL road compiles to SPIR-V words before calling the backend; the other hands the
	// preprocessed text straight to compile().
	if(glsl) return compile_glsl(type, output, state);
	return compile(type, output, state);
}

bool Shader::load(Type type, const char *name, const String &macros, const char **includes, uint32_t count) {
	return create_text(type, "load", name, nullptr, macros.get(), includes, count, false);
}

bool Shader::create(Type type, const char *source, const String &macros, const char **includes, uint32_t count) {
	return create_text(type, "create", nullptr, source, macros.get(), includes, count, false);
}

bool Shader::loadGLSL(Type type, const char *name, const String &macros, const char **includes, uint32_t count) {
	return create_text(type, "loadGLSL", name, nullptr, macros.get(), includes, count, true);
}

bool Shader::createGLSL(Type type, const char *source, const String &macros, const char **includes, uint32_t count) {
	return create_text(type, "createGLSL", nullptr, source, macros.get(), includes, count, true);
}

bool Shader::load(Type type, const char *name, const char *format, ...) {
	va_list args;
	va_start(args, format);
	// The format and its arguments become the macro list, e.g. "COUNT=%d" with 4 gives "COUNT=4".
	String macros = String::vformat(format, args);
	va_end(args);
	return load(type, name, macros);
}

bool Shader::create(Type type, const char *source, const char *format, ...) {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return create(type, source, macros);
}

bool Shader::loadGLSL(Type type, const char *name, const char *format, ...) {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return loadGLSL(type, name, macros);
}

bool Shader::createGLSL(Type type, const char *source, const char *format, ...) {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	return createGLSL(type, source, macros);
}

bool Shader::loadSPIRV(Type type, const char *name) {
	Velk::Source stream;
	if(!stream.open(name, true)) {
		Log::printf(Log::Error, "Shader::loadSPIRV(): can't open \"%s\" file\n", name);
		return false;
	}
	// trailing bytes past the last whole word are ignored
	size_t size = stream.getSize() / 4;
	Array<uint32_t> words;
	// The word count is checked before the cast to uint32_t, and a short read fails the load. For
	// example, a 1030-byte file gives 257 words and reads exactly 1028 bytes.
	if(size > 0x7fffffffu || !words.resize((uint32_t)size) || stream.read(words.get(), size * 4) != size * 4) {
		Log::printe(Log::Error, "Shader::loadSPIRV(): can't read shader\n");
		return false;
	}
	State state(global);
	state.set_name(name);
	return compile(type, words, state);
}

bool Shader::createSPIRV(Type type, const Array<uint32_t> &words) {
	State state(global);
	return compile(type, words, state);
}

} // namespace Velk
