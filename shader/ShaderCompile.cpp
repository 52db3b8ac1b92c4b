/*
 * Turns preprocessed GLSL into SPIR-V with the calling thread's Compiler and passes the words to
 * the backend's compile(). On failure it logs the source file and line of the error offset, along
 * with the macro list.
 */
#include "shader/Shader.h"

#include "compiler/Compiler.h"
#include "core/File.h"
#include "core/Log.h"
#include "compiler/Parser.h"

namespace Velk {

bool Shader::compile_glsl(Type type, const String &source, State &state) {
	// The shader keeps the name and macro list of its last compile, even when compiling fails.
	name = state.get_name();
	macros = state.get_macros();
	uint32_t error_offset = 0;

	// each thread compiles with its own compiler, so only the lookup is locked
	Compiler *compiler = nullptr;
	uint32_t id = get_thread_id();
	lock_acquire();
	auto it = compilers.find(id);
	if(it) {
		compiler = it->value;
	} else {
		// Made once per thread id and kept in the shared map; it is deleted only by the destructor
		// of the last live Shader.
		compiler = new Compiler();
		compilers.append(id, compiler);
	}
	lock_release();

	Compiler::Options options = Compiler::OptionDebugNames | Compiler::OptionUnusedWarnings;
	if(state.is_pragma("nodebug")) options &= ~Compiler::OptionDebugNames;
	if(state.is_pragma("nounused")) options &= ~Compiler::OptionUnusedWarnings;

	// a dump of the text the compiler reads; failing to write it doesn't stop the compile
	if(state.is_pragma("preprocess")) {
		const Pragma &pragma = state.get_pragma("preprocess");
		if(pragma.args.size() == 1) {
			File file;
			if(file.open(pragma.args[0].get(), "wb")) file.write(source.get(), source.size());
		}
	}

	if(compiler->compileGLSL(type, source.get(), macros.get(), error_offset, options)) {
		return compile(type, compiler->getWords(), state);
	}

	// An offset at or past the end has no line to quote, so the message falls back to the shader's
	// name.
	if(error_offset < source.size()) {
		String line;
		try {
			// readLine reports errors by throwing a String; the message is then printed with an
			// empty line.
			Parser::readLine(source.get() + error_offset, line);
		} catch(const String &) {
			line.clear();
		}
		String file = state.get_source(error_offset);
		Log::printf(Log::Error, "Shader::compile_glsl(): %s:%u: %s\n%s\n", file.get(), state.get_line(error_offset), line.get(), macros.get());
	} else if(!name.empty()) {
		Log::printf(Log::Error, "Shader::compile_glsl(): can't compile \"%s\" shader\n%s\n", name.get(), macros.get());
	} else {
		Log::printf(Log::Error, "Shader::compile_glsl(): can't compile shader\n%s\n", macros.get());
	}
	return false;
}

} // namespace Velk
