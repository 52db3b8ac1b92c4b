// The platform names of device objects and their case-blind lookup.
#include <gtest/gtest.h>

#include "shader/PlatformBase.h"

using namespace Velk;

namespace {

// Overrides only getPlatform, so the name returned by the instance call must come from that value.
class VulkanObject : public PlatformBase {
public:
	Platform getPlatform() const override { return Vulkan; }
};

TEST(PlatformBase, NamesAndLookup) {
	VulkanObject object;
	EXPECT_STREQ(object.getPlatformName(), "Vulkan");
	// The names are listed in Platform value order, so each index must map to its name and back. A
	// value past the table, 10, falls back to "Unknown".
	const char *names[] = { "Unknown", "Corbel", "Direct3D12", "Direct3D11", "Metal", "Vulkan", "OpenGL", "OpenGLES", "WebGPU", "Cuda" };
	for(uint32_t i = 0; i < PlatformBase::NumPlatforms; i++) {
		EXPECT_STREQ(PlatformBase::getPlatformName((PlatformBase::Platform)i), names[i]);
		EXPECT_EQ(PlatformBase::findPlatformName(names[i]), i);
	}
	EXPECT_STREQ(PlatformBase::getPlatformName((PlatformBase::Platform)10), "Unknown");
	// Lookup ignores letter case but needs the whole name: "vk", "vulka" and a trailing space all
	// give Unknown, as do empty text and null.
	struct { const char *text; PlatformBase::Platform platform; } cases[] = {
		{ "vulkan", PlatformBase::Vulkan }, { "VULKAN", PlatformBase::Vulkan }, { "vUlKaN", PlatformBase::Vulkan },
		{ "opengles", PlatformBase::OpenGLES }, { "opengl", PlatformBase::OpenGL }, { "direct3d12", PlatformBase::Direct3D12 },
		{ "vk", PlatformBase::Unknown }, { "vulkan ", PlatformBase::Unknown }, { "vulka", PlatformBase::Unknown },
		{ "", PlatformBase::Unknown }, { nullptr, PlatformBase::Unknown },
	};
	for(const auto &c : cases) EXPECT_EQ(PlatformBase::findPlatformName(c.text), c.platform) << (c.text ? c.text : "null");
}

} // namespace
