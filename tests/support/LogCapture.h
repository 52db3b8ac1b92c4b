// Takes the log's messages over while it lives, instead of printing them, and gives the previous receiver back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/Log.h"

namespace VelkTest {

class LogCapture {
public:
	LogCapture() : old_callback(Velk::Log::getCallback()), old_data(Velk::Log::getCallbackData()) {
		Velk::Log::setCallback(callback, this);
	}
	virtual ~LogCapture() { Velk::Log::setCallback(old_callback, old_data); }
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	// every message, one after another, and each with its level
	std::string text;
	std::vector<std::pair<Velk::Log::Level, std::string>> messages;

	bool contains(const std::string &part) const { return text.find(part) != std::string::npos; }
	// whether one message is exactly the line
	bool hasMessage(const std::string &line) const {
		for(const auto &message : messages) {
			if(message.second == line) return true;
		}
		return false;
	}
	// the messages of one level, one after another
	std::string textAt(Velk::Log::Level level) const {
		std::string ret;
		for(const auto &message : messages) {
			if(message.first == level) ret += message.second;
		}
		return ret;
	}
	void clear() {
		text.clear();
		messages.clear();
	}

protected:
	// runs as each message comes, for a capture that notes more at that moment
	virtual void taken() {}

private:
	static bool callback(Velk::Log::Level level, uint64_t, const char *message, void *data) {
		LogCapture *capture = static_cast<LogCapture*>(data);
		capture->text += message;
		capture->messages.emplace_back(level, message);
		capture->taken();
		return true;
	}

	Velk::Log::Callback old_callback;
	void *old_data;
};

} // namespace VelkTest
