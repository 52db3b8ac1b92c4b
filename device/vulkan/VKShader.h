// A shader stage as a Vulkan shader module, with its execution modes and the hash of its words for cache keys.
#pragma once

#include "core/Array.h"
#include "core/String.h"
#include "device/vulkan/VK.h"
#include "shader/Shader.h"

namespace Velk {

class VKShader : public Shader {
public:
	explicit VKShader(uint32_t adapter_index);
	~VKShader() override;

	Platform getPlatform() const override { return Vulkan; }
	void clear() override;
	bool isCreated() const override { return module != VK_NULL_HANDLE; }
	// the type byte and the 40 hex digits of the hash
	bool saveState(Stream &stream) const override;

	void set_macros(State &state) const override;
	bool compile(Type type, const String &source, State &state) override;
	bool compile(Type type, const Array<uint32_t> &words, State &state) override;

	// whether the adapter runs shaders of that stage
	static bool check(uint32_t adapter_index, Type type);

	VkShaderModule getModule() const { return module; }
	// the first run of OpExecutionMode instructions, each whole
	const Array<uint32_t> &getExecutionModes() const { return execution_modes; }
	const String &getHash() const { return hash; }

private:
	void scan_execution_modes(const Array<uint32_t> &words);

	VkShaderModule module = VK_NULL_HANDLE;
	Array<uint32_t> execution_modes;
	String hash;
};

} // namespace Velk
