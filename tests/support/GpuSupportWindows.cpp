// Windows side of the GPU test environment. Under wine the Vulkan loader behind the system's vulkan-1.dll is
// the host's, which reads its variables when the process starts: the runner (tools/windows/test.sh) points it at
// the CPU driver and the validation layer, and names the layer's log here in VELK_TEST_VALIDATION_LOG.
#include "support/GpuSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <io.h>

namespace VelkTest {

static bool validation_ready = false;
static bool validation_result = false;
static std::string log_path;

static bool enable_validation() {
	const char *switch_value = getenv("VELK_TEST_VALIDATION");
	if(switch_value != nullptr && strcmp(switch_value, "0") == 0) return true;
	const char *log = getenv("VELK_TEST_VALIDATION_LOG");
	if(log == nullptr || *log == 0) {
		ADD_FAILURE() << "no validation log: the GPU tests run through tools/windows/test.sh, which sets up the layer";
		return false;
	}
	log_path = log;
	FILE *file = fopen(log_path.c_str(), "ab");
	if(file == nullptr) {
		ADD_FAILURE() << "can't open the validation log " << log_path;
		return false;
	}
	fclose(file);
	return true;
}

bool enableValidation() {
	if(!validation_ready) validation_result = enable_validation();
	validation_ready = true;
	return validation_result;
}

std::string takeValidationMessages() {
	if(log_path.empty()) return std::string();
	FILE *file = fopen(log_path.c_str(), "r+b");
	if(file == nullptr) return std::string();
	std::string text;
	char chunk[4096];
	size_t size;
	while((size = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, size);
	// the layer keeps writing at its own position after the cut, so the bytes before it read back as zeros
	if(_chsize_s(_fileno(file), 0) != 0) ADD_FAILURE() << "can't empty " << log_path;
	fclose(file);
	std::string messages;
	for(char c : text) {
		if(c != 0) messages += c;
	}
	return messages;
}

} // namespace VelkTest
