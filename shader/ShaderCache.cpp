/*
 * Static front ends for three shared stores. The shader cache delegates to its Cache object. The
 * global macros live in the global State. The named include texts are read and changed under the
 * shader lock. The two static preprocessor() forms build a State from the globals plus the given
 * macros and includes, and return the preprocessed text.
 */
#include "shader/Shader.h"

#include "core/Log.h"

namespace Velk {

/*
 * shader cache: the Cache object has its own lock
 */
bool Shader::setCache(const char *path) {
	return cache.open(path);
}

bool Shader::hasCache() {
	return cache.isOpened();
}

bool Shader::loadCache(const String &name, Stream &stream) {
	return cache.load(name, stream);
}

bool Shader::saveCache(const String &name, Stream &stream) {
	return cache.save(name, stream);
}

void Shader::clearCache() {
	cache.clear(true);
}

/*
 * global macros, not locked: set them up before shaders are made on other threads
 */
bool Shader::isMacro(const char *name) {
	return global.is_macro(name);
}

bool Shader::setMacro(const char *name, int value) {
	return global.set_macro(name, String::format("%d", value).get());
}

bool Shader::setMacro(const char *name, uint32_t value) {
	// The u suffix keeps the value unsigned in shader code, e.g. 7 becomes "7u".
	return global.set_macro(name, String::format("%uu", value).get());
}

bool Shader::setMacro(const char *name, const char *value) {
	return global.set_macro(name, value);
}

bool Shader::setMacros(const char *text) {
	return global.set_macros(text);
}

bool Shader::removeMacro(const char *name) {
	return global.remove_macro(name);
}

void Shader::clearMacros() {
	global.clear_macros();
}

/*
 * global include texts
 */
bool Shader::isInclude(const char *name) {
	// Include lookups take the same lock as the changes below, so they may run while other threads
	// make shaders.
	lock_acquire();
	bool ret = (bool)includes.find(String(name));
	lock_release();
	return ret;
}

bool Shader::setInclude(const char *name, const String &text) {
	lock_acquire();
	includes.append(String(name), text);
	lock_release();
	// Always reports success; what happens to a name already present is left to the Map's append.
	return true;
}

bool Shader::removeInclude(const char *name) {
	lock_acquire();
	bool ret = includes.remove(String(name));
	lock_release();
	return ret;
}

void Shader::clearIncludes() {
	lock_acquire();
	includes.clear();
	lock_release();
}

/*
 * text preprocessing
 */
String Shader::preprocessor(const char *source, const String &macros, const char **includes, uint32_t count) {
	State state(global);
	state.set_macros(macros.get());
	state.set_includes(includes, count);
	String output;
	// A failed preprocess may have written part of the text, so it is dropped.
	if(!preprocessor(source, output, state)) output.clear();
	return output;
}

String Shader::preprocessor(const char *source, const char *format, ...) {
	va_list args;
	va_start(args, format);
	String macros = String::vformat(format, args);
	va_end(args);
	// The formatted list is the only per-call input; no includes are passed.
	return preprocessor(source, macros, nullptr, 0);
}

} // namespace Velk
