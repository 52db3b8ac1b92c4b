// Gate for compiled modules: spirv-val for Vulkan 1.1, and the reflection of spirv-cross; modules from glslangValidator
// and spirv-as.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VelkTest {

// Runs spirv-val --target-env vulkan1.1 on the words; any message fails the calling test. Returns whether it passed.
bool validateSpirv(const uint32_t *words, size_t count);
inline bool validateSpirv(const std::vector<uint32_t> &words) { return validateSpirv(words.data(), words.size()); }

// The disassembly of a module, for failure messages.
std::string disassembleSpirv(const uint32_t *words, size_t count);

// The JSON text of spirv-cross --reflect for a module; empty (and the test failed) when the tool fails.
std::string reflectSpirv(const uint32_t *words, size_t count);

// The module glslangValidator makes of a compute shader text for Vulkan 1.1; empty (and the test failed) on error.
std::vector<uint32_t> referenceSpirv(const std::string &source, const char *stage = "comp");

// The words spirv-as makes of an assembly text, ids kept as written, for the target environment when one is named;
// empty (and the test failed) when the tool fails.
std::vector<uint32_t> assembleSpirv(const std::string &text, const char *target_env = nullptr);

} // namespace VelkTest
