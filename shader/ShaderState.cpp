// Shader state: include texts, pragmas by name, the state's name and positions in the preprocessed text.
#include "shader/ShaderState.h"

namespace Velk {

std::atomic<uint32_t> ShaderFront::lock { 0 };
Map<String, String> ShaderFront::includes;
ShaderFront::State ShaderFront::global;

void ShaderFront::lock_acquire() {
	uint32_t expected = 0;
	while(!lock.compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
}

void ShaderFront::lock_release() {
	uint32_t expected = 1;
	lock.compare_exchange_strong(expected, 0, std::memory_order_release);
}

/*
 * include texts
 */
bool ShaderFront::State::is_include(const char *name) const {
	return (bool)includes.find(String(name));
}

const String &ShaderFront::State::get_include(const char *name) const {
	auto it = includes.find(String(name));
	return it ? it->value : String::null;
}

void ShaderFront::State::set_include(const char *name, const String &text) {
	includes.append(String(name), text);
}

void ShaderFront::State::set_includes(const char **list, uint32_t count) {
	if(list == nullptr) return;
	for(uint32_t i = 1; i < count; i += 2) set_include(list[i - 1], String(list[i]));
}

bool ShaderFront::State::remove_include(const char *name) {
	return includes.remove(String(name));
}

void ShaderFront::State::clear_includes() {
	includes.clear();
}

/*
 * pragmas
 */
bool ShaderFront::State::is_pragma(const char *name) const {
	for(const Pragma &pragma : pragmas) {
		if(pragma.name == name) return true;
	}
	return false;
}

const ShaderFront::Pragma &ShaderFront::State::get_pragma(const char *name) const {
	static const Pragma empty;
	for(const Pragma &pragma : pragmas) {
		if(pragma.name == name) return pragma;
	}
	return empty;
}

void ShaderFront::State::clear_pragmas() {
	pragmas.clear();
}

/*
 * name and positions
 */
String ShaderFront::State::get_name() const {
	auto it = macros.find(String("__FILE__"));
	if(it) return it->value.value;
	// a stage macro such as COMPUTE_SHADER=1 names a shader made from memory
	for(const auto &macro : macros) {
		if(macro.value.value != "1") continue;
		int32_t position = macro.key.find("_SHADER");
		if(position >= 0 && (uint32_t)position + 7 == macro.key.size()) return macro.key;
	}
	return String("memory");
}

void ShaderFront::State::set_name(const char *name) {
	Macro macro;
	macro.value = name;
	macros.append(String("__FILE__"), macro);
}

String ShaderFront::State::get_source(uint32_t offset) const {
	for(uint32_t i = sources.size(); i > 0; i--) {
		const Source &source = sources[i - 1];
		if(offset >= source.offset && offset - source.offset < source.size) return source.name;
	}
	return get_name();
}

uint32_t ShaderFront::State::get_line(uint32_t offset) const {
	for(uint32_t i = sources.size(); i > 0; i--) {
		const Source &source = sources[i - 1];
		if(offset < source.offset || offset - source.offset >= source.size) continue;
		// The compiler's offsets point at a construct, or at the line feed before it, which a line's entry marks: no
		// slack, which would give a line ending within it the next line's number. An included source's table counts
		// from the byte after its recorded start, which is one less so that the line feed before it belongs to it
		// (an include at the very start, recorded at 0 as well, is then read a byte late, which no construct feels).
		uint32_t base = (i > 1) ? source.offset + 1 : source.offset;
		uint32_t r = (offset > base) ? offset - base : 0;
		for(uint32_t j = source.offsets.size(); j > 0; j--) {
			if(source.offsets[j - 1] <= r) return source.lines[j - 1];
		}
	}
	if(sources.empty() || sources.back().lines.empty()) return ~0u;
	return sources.back().lines.back();
}

} // namespace Velk
