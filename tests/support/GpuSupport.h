// The GPU test environment: the CPU Vulkan driver with the validation layer, failing a test on any layer message.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Log.h"

namespace VelkTest {

// Points the Vulkan loader at the CPU driver and injects the validation layer with synchronization validation,
// its messages going to a log file; once per process, before the first instance. VELK_TEST_VALIDATION=0 turns the
// layer off. False when the driver or the layer is missing.
bool enableValidation();

// The layer messages written since the last call.
std::string takeValidationMessages();

// Fixture of GPU tests: a test fails when the layer wrote anything while it ran.
class GpuTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;
};

// Collects engine log lines for the lifetime of the object instead of printing them.
class LogCapture {
public:
	LogCapture();
	~LogCapture();
	LogCapture(const LogCapture &) = delete;
	LogCapture &operator=(const LogCapture &) = delete;

	const std::vector<std::string> &lines() const { return messages; }
	// all lines of the given level joined
	std::string text(Velk::Log::Level level = Velk::Log::Error) const;
	bool contains(const std::string &line) const;
	void clear() { messages.clear(); levels.clear(); }

private:
	static bool callback(Velk::Log::Level level, uint64_t time, const char *text, void *data);
	std::vector<std::string> messages;
	std::vector<Velk::Log::Level> levels;
	Velk::Log::Callback old_callback;
	void *old_data;
};

} // namespace VelkTest
