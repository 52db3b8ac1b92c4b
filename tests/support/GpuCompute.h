// One compute dispatch on the CPU Vulkan driver with raw Vulkan calls: buffers in, buffers out, specialisation constants.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VelkTest {

struct ComputeBinding {
	std::vector<uint8_t> data;
	bool uniform = false;
	// an array of this many buffers, each an equal part of the data (parts of a multiple of 256 bytes)
	uint32_t count = 1;
	// a Vulkan format makes a texel buffer of that format: uniform (sampled) or storage as above; one buffer only
	uint32_t texel_format = 0;
};

struct ComputeRun {
	std::vector<uint32_t> words;
	// descriptor set 0, binding i; each buffer receives what the shader left in it
	std::vector<ComputeBinding> bindings;
	std::vector<uint8_t> push;
	// constant id and its 32-bit value
	std::vector<std::pair<uint32_t, uint32_t>> specialization;
	uint32_t groups[3] = { 1, 1, 1 };
};

// Runs the module; false (and a test failure with the reason) when any Vulkan step fails.
bool runCompute(ComputeRun &run);

// Bytes of a vector of plain values, and back.
template <class T>
std::vector<uint8_t> toBytes(const std::vector<T> &values) {
	const uint8_t *data = reinterpret_cast<const uint8_t*>(values.data());
	return std::vector<uint8_t>(data, data + values.size() * sizeof(T));
}
template <class T>
std::vector<T> fromBytes(const std::vector<uint8_t> &bytes) {
	std::vector<T> ret(bytes.size() / sizeof(T));
	if(!ret.empty()) __builtin_memcpy(ret.data(), bytes.data(), ret.size() * sizeof(T));
	return ret;
}

} // namespace VelkTest
