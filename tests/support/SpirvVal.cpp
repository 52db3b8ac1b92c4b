// Gate for compiled modules: spirv-val, spirv-dis, spirv-cross and glslangValidator as outside oracles.
#include "SpirvVal.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace VelkTest {

// Writes the words as raw bytes in host byte order, count × 4 bytes, so the tools read the module
// exactly as it sits in memory; returns whether writeFile succeeded.
static bool write_module(const std::string &path, const uint32_t *words, size_t count) {
	return writeFile(path, std::string((const char*)words, count * sizeof(uint32_t)));
}

// When spirv-val is missing, requireTool has already failed the test, so false here adds no second
// failure message.
bool validateSpirv(const uint32_t *words, size_t count) {
	if(!requireTool("spirv-val")) return false;
	TempDir dir;
	std::string path = dir.file("module.spv");
	if(!write_module(path, words, count)) {
		ADD_FAILURE() << "can't write " << path;
		return false;
	}
	CommandResult result = run({ "spirv-val", "--target-env", "vulkan1.1", path });
	// Any text on either stream counts as a failure even with exit status 0, so a warning also
	// fails the test; the disassembly is appended so the message shows the module that was
	// rejected.
	if(result.status != 0 || !result.out.empty() || !result.err.empty()) {
		ADD_FAILURE() << "spirv-val: " << result.out << result.err << "\n" << disassembleSpirv(words, count);
		return false;
	}
	return true;
}

// Output and error text are returned joined, so whatever the tool says about a bad module ends up
// in the failure message that uses this.
std::string disassembleSpirv(const uint32_t *words, size_t count) {
	if(!requireTool("spirv-dis")) return std::string();
	TempDir dir;
	std::string path = dir.file("module.spv");
	write_module(path, words, count);
	CommandResult result = run({ "spirv-dis", "--raw-id", path });
	return result.out + result.err;
}

std::string reflectSpirv(const uint32_t *words, size_t count) {
	if(!requireTool("spirv-cross")) return std::string();
	TempDir dir;
	std::string path = dir.file("module.spv");
	write_module(path, words, count);
	CommandResult result = run({ "spirv-cross", path, "--reflect" });
	// Only the exit status is checked here; the JSON comes from standard output alone.
	if(result.status != 0) {
		ADD_FAILURE() << "spirv-cross: " << result.err;
		return std::string();
	}
	return result.out;
}

std::vector<uint32_t> referenceSpirv(const std::string &source, const char *stage) {
	if(!requireTool("glslangValidator")) return {};
	TempDir dir;
	// The stage becomes the file extension, for example "shader.comp", and glslangValidator picks
	// the shader stage from that extension.
	std::string input = dir.file(std::string("shader.") + stage);
	std::string output = dir.file("shader.spv");
	writeFile(input, source);
	CommandResult result = run({ "glslangValidator", "--target-env", "vulkan1.1", "-o", output, input });
	if(result.status != 0) {
		ADD_FAILURE() << "glslangValidator: " << result.out << result.err;
		return {};
	}
	std::string data = readFile(output);
	// The byte count is divided down to whole words, so a file of 10 bytes gives 2 words; an empty
	// or missing output gives an empty vector.
	std::vector<uint32_t> words(data.size() / sizeof(uint32_t));
	memcpy(words.data(), data.data(), words.size() * sizeof(uint32_t));
	return words;
}

// No requireTool check here: a missing spirv-as shows up as a nonzero status from run and fails
// the test through the branch below.
std::vector<uint32_t> assembleSpirv(const std::string &text, const char *target_env) {
	TempDir dir;
	writeFile(dir.file("a.spvasm"), text);
	std::vector<std::string> argv = { "spirv-as", "--preserve-numeric-ids" };
	if(target_env != nullptr) argv.insert(argv.end(), { "--target-env", target_env });
	argv.insert(argv.end(), { "-o", dir.file("a.spv"), dir.file("a.spvasm") });
	CommandResult result = run(argv);
	if(result.status != 0) {
		ADD_FAILURE() << "spirv-as: " << result.out << result.err;
		return {};
	}
	std::string data = readFile(dir.file("a.spv"));
	std::vector<uint32_t> words(data.size() / sizeof(uint32_t));
	memcpy(words.data(), data.data(), words.size() * sizeof(uint32_t));
	return words;
}

} // namespace VelkTest
