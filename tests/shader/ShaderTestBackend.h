// Test helper of the shader front end: a backend that keeps what it is handed.
#pragma once

#include <string>
#include <vector>

#include "shader/Shader.h"

namespace ShaderTest {

using namespace Velk;

// A backend that keeps what the front end hands it.
class RecordShader : public Shader {
public:
	using Shader::Shader;
	Platform getPlatform() const override { return Vulkan; }
	bool isCreated() const override { return created; }
	bool saveState(Stream &) const override { return true; }
	void set_macros(State &state) const override {
		state.set_macro("VELK_VK", "1");
		Shader::set_macros(state);
	}
	bool compile(Type t, const String &source, State &state) override {
		calls++;
		type = t;
		text = source.get();
		seen_macros = state.get_macros().get();
		seen_name = state.get_name().get();
		return created = result;
	}
	bool compile(Type t, const Array<uint32_t> &w, State &state) override {
		calls++;
		type = t;
		words.assign(w.get(), w.get() + w.size());
		seen_macros = state.get_macros().get();
		seen_name = state.get_name().get();
		return created = result;
	}
	void clear() override {
		created = false;
		Shader::clear();
	}

	bool result = true;
	bool created = false;
	int calls = 0;
	std::string text;
	std::string seen_macros;
	std::string seen_name;
	std::vector<uint32_t> words;
};

} // namespace ShaderTest
