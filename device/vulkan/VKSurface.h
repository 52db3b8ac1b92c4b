// A Vulkan presentation surface: the context it renders with and the render pass and framebuffer of its current image.
#pragma once

#include "device/Surface.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKContext;

class VKSurface : public Surface {
public:
	Platform getPlatform() const override { return Vulkan; }

	VKContext *getContext() const { return context; }
	// the windowing side keeps these current: the framebuffer changes with every acquired image
	VkRenderPass getRenderPass() const { return render_pass; }
	VkFramebuffer getFramebuffer() const { return framebuffer; }

protected:
	VKContext *context = nullptr;
	VkRenderPass render_pass = VK_NULL_HANDLE;
	VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

} // namespace Velk
