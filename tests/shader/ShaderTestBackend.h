// Test helpers of the shader front end: a log capture and a backend that keeps what it is handed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/Log.h"
#include "shader/Shader.h"

namespace ShaderTest {

using namespace Velk;

// Takes every log message over for the lifetime of the object.
class LogCapture {
public:
	LogCapture() : old_callback(Log::getCallback()), old_data(Log::getCallbackData()) { Log::setCallback(take, this); }
	~LogCapture() { Log::setCallback(old_callback, old_data); }
	std::string text;

private:
	static bool take(Log::Level, uint64_t, const char *message, void *data) {
		LogCapture *capture = static_cast<LogCapture*>(data);
		std::lock_guard<std::mutex> guard(capture->mutex);
		capture->text += message;
		return true;
	}
	std::mutex mutex;
	Log::Callback old_callback;
	void *old_data;
};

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
