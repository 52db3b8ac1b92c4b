// Root of every device-layer object: each one names the graphics platform that implements it.
#pragma once

#include <cstdint>

namespace Velk {

class PlatformBase {
public:
	enum Platform : uint32_t {
		Unknown = 0,
		Corbel,
		Direct3D12,
		Direct3D11,
		Metal,
		Vulkan,
		OpenGL,
		OpenGLES,
		WebGPU,
		Cuda,
		NumPlatforms,
	};

	virtual ~PlatformBase() { }

	virtual Platform getPlatform() const = 0;

	const char *getPlatformName() const { return getPlatformName(getPlatform()); }
	static const char *getPlatformName(Platform platform);
	// The platform whose name equals the text ignoring case; Unknown when none does.
	static Platform findPlatformName(const char *name);

private:
	static const char *const platform_names[NumPlatforms];
};

} // namespace Velk
