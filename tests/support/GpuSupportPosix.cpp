// POSIX side of the GPU test environment: the loader's variables set in this process.
#include "support/GpuSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace VelkTest {

static const char *const driver_file = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
static const char *const layer_file = "/usr/share/vulkan/explicit_layer.d/VkLayer_khronos_validation.json";

static bool validation_ready = false;
static bool validation_result = false;
static std::string log_path;
static std::string log_dir;

// the folder goes with the process; the layer may still hold the log open, which unlinking allows
static void remove_log_dir() {
	if(log_dir.empty()) return;
	unlink((log_dir + "/validation.log").c_str());
	unlink((log_dir + "/vk_layer_settings.txt").c_str());
	rmdir(log_dir.c_str());
}

static bool enable_validation() {
	if(access(driver_file, R_OK) != 0) {
		ADD_FAILURE() << "the CPU Vulkan driver is missing: " << driver_file << " (package mesa-vulkan-drivers)";
		return false;
	}
	// the driver is pinned whether or not the caller did it, so a direct run sees the same device as the test runner
	if(getenv("VK_DRIVER_FILES") == nullptr) setenv("VK_DRIVER_FILES", driver_file, 1);
	if(getenv("VK_ICD_FILENAMES") == nullptr) setenv("VK_ICD_FILENAMES", driver_file, 1);
	const char *switch_value = getenv("VELK_TEST_VALIDATION");
	if(switch_value != nullptr && strcmp(switch_value, "0") == 0) return true;
	if(access(layer_file, R_OK) != 0) {
		ADD_FAILURE() << "the validation layer is missing: " << layer_file << " (package vulkan-validationlayers)";
		return false;
	}

	const char *base = getenv("TMPDIR");
	std::string pattern = std::string(base && *base ? base : "/tmp") + "/velk-gpu-XXXXXX";
	std::vector<char> buffer(pattern.begin(), pattern.end());
	buffer.push_back(0);
	if(mkdtemp(buffer.data()) == nullptr) {
		ADD_FAILURE() << "can't create a folder for the validation log";
		return false;
	}
	std::string dir = buffer.data();
	log_dir = dir;
	atexit(remove_log_dir);
	log_path = dir + "/validation.log";
	std::string settings = dir + "/vk_layer_settings.txt";
	FILE *file = fopen(settings.c_str(), "w");
	if(file == nullptr) {
		ADD_FAILURE() << "can't write " << settings;
		return false;
	}
	fprintf(file, "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n");
	fprintf(file, "khronos_validation.log_filename = %s\n", log_path.c_str());
	fprintf(file, "khronos_validation.report_flags = error,warn\n");
	fprintf(file, "khronos_validation.duplicate_message_limit = 0\n");
	fprintf(file, "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n");
	fclose(file);
	// the file exists from the start, so that a missing log means the layer wrote nothing
	file = fopen(log_path.c_str(), "w");
	if(file != nullptr) fclose(file);

	setenv("VK_LAYER_SETTINGS_PATH", settings.c_str(), 1);
	setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
	setenv("VK_LAYER_ENABLES", "VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT", 1);
	return true;
}

bool enableValidation() {
	if(!validation_ready) validation_result = enable_validation();
	validation_ready = true;
	return validation_result;
}

std::string takeValidationMessages() {
	if(log_path.empty()) return std::string();
	FILE *file = fopen(log_path.c_str(), "rb");
	if(file == nullptr) return std::string();
	std::string text;
	char chunk[4096];
	size_t size;
	while((size = fread(chunk, 1, sizeof(chunk), file)) > 0) text.append(chunk, size);
	fclose(file);
	// the layer keeps writing at its own position after the cut, so the bytes before it read back as zeros
	if(truncate(log_path.c_str(), 0) != 0) ADD_FAILURE() << "can't empty " << log_path;
	std::string messages;
	for(char c : text) {
		if(c != 0) messages += c;
	}
	return messages;
}

} // namespace VelkTest
