// Collects the log's messages for the lifetime of the object instead of printing them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"

class LogCapture {
public:
	// Saves the current callback and its data before routing messages here, and the destructor
	// puts them back. Captures can therefore nest, and the one constructed last receives the
	// messages.
	LogCapture() : old_callback(Velk::Log::getCallback()), old_data(Velk::Log::getCallbackData()) {
		Velk::Log::setCallback(callback, this);
	}
	~LogCapture() { Velk::Log::setCallback(old_callback, old_data); }
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	// Each message is kept with its level, in arrival order.
	std::vector<std::pair<Velk::Log::Level, std::string>> lines;

	// the messages one after another
	std::string text() const {
		std::string ret;
		for(const auto &line : lines) ret += line.second;
		return ret;
	}
	// A substring search over the joined text, so it also matches only part of a message.
	bool has(const std::string &message) const { return text().find(message) != std::string::npos; }
	void clear() { lines.clear(); }

private:
	static bool callback(Velk::Log::Level level, uint64_t, const char *text, void *data) {
		// Copies the text into the capture found through the data pointer and returns true.
		static_cast<LogCapture*>(data)->lines.emplace_back(level, text);
		return true;
	}

	Velk::Log::Callback old_callback;
	void *old_data;
};
