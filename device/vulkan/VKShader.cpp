/*
 * Turns SPIR-V words into a Vulkan shader module on the adapter's device, after checking that the
 * adapter can run that stage. GLSL source goes through the shared GLSL compiler, with the Vulkan
 * macros set first. A successful compile keeps three things: the module, the first run of
 * OpExecutionMode instructions and a SHA-1 of the words. saveState writes the type byte and that
 * hash, so it says something useful only after a compile. clear drops all three; compile calls it
 * itself before and after any failure.
 */
#include "device/vulkan/VKShader.h"

#include "core/Blob.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "device/vulkan/VKAdapter.h"

namespace Velk {

VKShader::VKShader(uint32_t adapter_index) : Shader(adapter_index) {
}

VKShader::~VKShader() {
	// The qualified call runs this class's clear, which destroys the module and then calls the
	// base clear.
	VKShader::clear();
}

void VKShader::clear() {
	if(module != VK_NULL_HANDLE) {
		vkDestroyShaderModule(VK::getDevice(adapter_index), module, VK::getAllocator());
		module = VK_NULL_HANDLE;
	}
	execution_modes.clear();
	hash.clear();
	Shader::clear();
}

bool VKShader::saveState(Stream &stream) const {
	bool ret = stream.writeu8((uint8_t)type);
	// The result is true only if the type byte was written and the stream took every byte of the
	// hash.
	ret &= (stream.write(hash.get(), hash.size()) == hash.size());
	return ret;
}

void VKShader::set_macros(State &state) const {
	state.set_macro("VELK_GLSL", "1");
	state.set_macro("VELK_VK", "1");
	// GLSL compiled for Vulkan sees the version of its Vulkan rules
	state.set_macro("VULKAN", "100");
	Shader::set_macros(state);
}

bool VKShader::compile(Type t, const String &source, State &state) {
	return compile_glsl(t, source, state);
}

bool VKShader::check(uint32_t adapter_index, Type type) {
	// Vertex, fragment and compute stages pass without looking the adapter up at all.
	if(type == Unknown || type >= NumTypes) return false;
	if(type == Vertex || type == Fragment || type == Compute) return true;
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return false;
	switch(type) {
		case Control:
		case Evaluate: return adapter->getFeatures()->tessellationShader;
		case Geometry: return adapter->getFeatures()->geometryShader;
		case Task: return adapter->NV_mesh_shader && adapter->getMeshShaderFeaturesNV()->taskShader;
		case Mesh: return adapter->NV_mesh_shader && adapter->getMeshShaderFeaturesNV()->meshShader;
		// Every type not named above and below NumTypes is judged by the ray-tracing pipeline
		// extension alone.
		default: return adapter->KHR_ray_tracing_pipeline;
	}
}

bool VKShader::compile(Type t, const Array<uint32_t> &words, State &state) {
	// Starting from a cleared shader drops any earlier module, modes and hash, so a failed compile
	// leaves none of them set.
	clear();
	type = t;
	if(!check(adapter_index, t)) {
		Log::printf(Log::Error, "VKShader::compile(): unsupported %s shader type\n", getTypeName());
		clear();
		return false;
	}

	VkShaderModuleCreateInfo create_info = {};
	create_info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
	// Vulkan takes the code size in bytes, so 100 words give 400.
	create_info.codeSize = (size_t)words.size() * 4;
	create_info.pCode = words.get();
	VkDevice device = VK::getDevice(adapter_index);
	// An empty word array or a missing device is refused before vkCreateShaderModule is called. A
	// failing create resets the handle, so isCreated stays false.
	if(device == VK_NULL_HANDLE || words.empty() || VK::error(vkCreateShaderModule(device, &create_info, VK::getAllocator(), &module))) {
		module = VK_NULL_HANDLE;
		Log::printf(Log::Error, "VKShader::compile(): can't create %s shader from \"%s\" file\n%s\n", getTypeName(), state.get_name().get(), state.get_macros().get());
		clear();
		return false;
	}

	scan_execution_modes(words);
	// The hash covers the same bytes that were handed to Vulkan, so equal words give equal keys.
	hash = Blob::getSHA1(words.get(), (size_t)words.size() * 4);
	return true;
}

void VKShader::scan_execution_modes(const Array<uint32_t> &words) {
	// a malformed instruction (no words, or running past the end) stops the scan
	for(uint32_t offset = 5; offset < words.size();) {
		// A SPIR-V instruction keeps its opcode in the low 16 bits and its word count in the high
		// 16 bits. The loop starts at word 5, just past the five-word module header.
		uint32_t opcode = words[offset] & 0xffffu;
		uint32_t count = words[offset] >> 16;
		if(count == 0 || count > words.size() - offset) break;
		// Opcode 16 is OpExecutionMode, and each one is copied whole. Once some have been
		// collected, the first other instruction ends the scan, so only the first contiguous run
		// is kept.
		if(opcode == 16) {
			execution_modes.append(words.get() + offset, count);
		} else if(!execution_modes.empty()) {
			break;
		}
		offset += count;
	}
}

} // namespace Velk
