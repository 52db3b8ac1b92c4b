// A presentation surface of a windowing layer: what a render target reads of it, filled by the windowing side.
#pragma once

#include <cstdint>

#include "image/Format.h"
#include "shader/PlatformBase.h"

namespace Velk {

class Surface : public PlatformBase {
public:
	Surface() { }
	~Surface() override { }
	Surface(const Surface&) = delete;
	Surface &operator=(const Surface&) = delete;

	Platform getPlatform() const override = 0;

	uint32_t getAdapterIndex() const { return adapter_index; }
	uint32_t getWidth() const { return width; }
	uint32_t getHeight() const { return height; }
	uint32_t getMultisample() const { return samples; }
	Format getColorFormat() const { return color_format; }
	Format getDepthFormat() const { return depth_format; }

protected:
	uint32_t adapter_index = ~0u;
	uint32_t width = 0;
	uint32_t height = 0;
	uint32_t samples = 1;
	Format color_format = FormatUnknown;
	Format depth_format = FormatUnknown;
};

} // namespace Velk
