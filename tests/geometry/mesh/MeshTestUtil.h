// Captures the log lines a mesh operation prints.
#pragma once

#include <string>
#include <vector>

#include "core/Log.h"

// Swaps in a log callback for its lifetime and appends each text to lines. The destructor restores
// the previous callback and its data, so nested captures must end in reverse order.
class MeshLogCapture {
public:
	MeshLogCapture() {
		previous = Velk::Log::getCallback();
		previous_data = Velk::Log::getCallbackData();
		Velk::Log::setCallback(&MeshLogCapture::callback, this);
	}
	~MeshLogCapture() { Velk::Log::setCallback(previous, previous_data); }

	std::vector<std::string> lines;

private:
	// data is the capture passed to setCallback in the constructor. The level and the second
	// argument are ignored.
	static bool callback(Velk::Log::Level level, uint64_t, const char *text, void *data) {
		static_cast<MeshLogCapture*>(data)->lines.push_back(text);
		return true;
	}
	Velk::Log::Callback previous;
	void *previous_data;
};
