/*
 * Converts platform values to their names and back, comparing names without regard to ASCII letter
 * case.
 */
#include "shader/PlatformBase.h"

namespace Velk {

// The order must follow the Platform enum, since a value indexes this table directly.
const char *const PlatformBase::platform_names[NumPlatforms] = {
	"Unknown", "Corbel", "Direct3D12", "Direct3D11", "Metal", "Vulkan", "OpenGL", "OpenGLES", "WebGPU", "Cuda",
};

const char *PlatformBase::getPlatformName(Platform platform) {
	// a value outside the table would read past it
	if(platform >= NumPlatforms) return platform_names[Unknown];
	return platform_names[platform];
}

static inline char to_lower(char c) {
	return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
}

PlatformBase::Platform PlatformBase::findPlatformName(const char *name) {
	if(name == nullptr) return Unknown;
	for(uint32_t i = 0; i < NumPlatforms; i++) {
		const char *a = name, *b = platform_names[i];
		while(*a != 0 && to_lower(*a) == to_lower(*b)) a++, b++;
		// A match needs both strings to end together: "vulkan" finds Vulkan, but "Vulk" stops with
		// b still inside the name and falls through.
		if(*a == 0 && *b == 0) return (Platform)i;
	}
	return Unknown;
}

} // namespace Velk
