// Helpers of the brep tests: capturing engine log lines.
#pragma once

#include <string>
#include <vector>

#include "core/Log.h"

namespace BrepTest {

// Collects the engine's log lines while it lives instead of printing them.
class LogLines {
public:
	LogLines() {
		old_callback = Velk::Log::getCallback();
		old_data = Velk::Log::getCallbackData();
		Velk::Log::setCallback(capture, this);
	}
	~LogLines() { Velk::Log::setCallback(old_callback, old_data); }
	LogLines(const LogLines &) = delete;
	LogLines &operator=(const LogLines &) = delete;

	const std::vector<std::string> &lines() const { return messages; }
	bool contains(const std::string &line) const {
		for(const std::string &m : messages) {
			if(m == line) return true;
		}
		return false;
	}
	std::string text() const {
		std::string ret;
		for(const std::string &m : messages) ret += m;
		return ret;
	}

private:
	static bool capture(Velk::Log::Level, uint64_t, const char *text, void *data) {
		static_cast<LogLines*>(data)->messages.push_back(text);
		return true;
	}

	Velk::Log::Callback old_callback = nullptr;
	void *old_data = nullptr;
	std::vector<std::string> messages;
};

} // namespace BrepTest
