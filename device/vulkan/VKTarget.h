// A render target on textures or on a presentation surface: a render pass shared per adapter and formats, a framebuffer
// of its own (or the surface's), begin and end.
#pragma once

#include <atomic>

#include "core/Map.h"
#include "device/Target.h"
#include "device/vulkan/VK.h"

namespace Velk {

class Surface;
class VKContext;
class VKFence;
class VKSurface;

class VKTarget : public Target {
public:
	explicit VKTarget(VKContext *context);
	// a target on a presentation surface, with the surface's context when none is given
	VKTarget(Surface *surface, VKContext *context);
	~VKTarget() override;

	Platform getPlatform() const override { return Vulkan; }

	// transitions the textures and begins the render pass on the context's command buffer
	bool begin(Fence *fence = nullptr) override;
	bool begin(VkSubpassContents contents, VKFence *fence);
	// starts another context's command buffer as a continuation of this target's render pass
	bool begin(VKContext *context, VKFence *fence);
	// ends the pass, resolves multisampled colour textures and signals the fence
	void end(Fence *fence = nullptr) override;
	bool isEnabled() const override { return enabled; }
	// a surface's image rows run the other way: the render encoder flips viewports and scissors
	bool isFlipped() const override { return vk_surface != nullptr; }

	VKContext *getContext() const { return context; }
	VkRenderPass getRenderPass() const { return render_pass; }
	VkFramebuffer getFramebuffer() const { return framebuffer; }
	uint32_t getRenderWidth() const { return width; }
	uint32_t getRenderHeight() const { return height; }

	// the cached or new render pass of the attachments' formats, operations and samples; null on failure
	VkRenderPass get_render_pass() const;
	uint64_t get_render_pass_key() const;
	static VkAttachmentLoadOp get_load_operation(Operation operation);
	static VkAttachmentStoreOp get_store_operation(Operation operation);
	// the Vulkan format of an attachment format; 0 for the formats that are no attachments
	static VkFormat get_format(Format format);

	// live targets and render passes of one adapter
	struct AdapterPasses {
		std::atomic<uint32_t> lock { 0 };
		std::atomic<uint32_t> counter { 0 };
		Map<uint64_t, VkRenderPass> passes;
	};
	static AdapterPasses adapter_passes[VK::MaxAdapters];

protected:
	void clear_target() override;

private:
	AdapterPasses *get_entry() const;
	VkImageLayout get_depth_layout() const;
	// views, layouts and the render area; with views set the attachment views are made too
	void prepare_attachments(VkImageView *views, uint32_t &num_views, uint32_t &layers);

	const VKSurface *vk_surface = nullptr;
	VKContext *context = nullptr;
	uint32_t width = 0;
	uint32_t height = 0;
	bool enabled = false;
	VkRenderPass render_pass = VK_NULL_HANDLE;
	VkFramebuffer framebuffer = VK_NULL_HANDLE;
	VkImageView color_views[MaxColors] = {};
	VkImageView depth_view = VK_NULL_HANDLE;
};

} // namespace Velk
