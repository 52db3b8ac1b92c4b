/*
 * Begins and ends Vulkan render passes for a target, either on its own texture attachments or on a
 * presentation surface's current image. Render passes live in a static per-adapter table, keyed by
 * a hash of attachment formats, operations and sample count, and guarded by a spin lock. Each
 * entry also counts its live targets, and the last target of an adapter destroys the cached
 * passes. A texture target builds its framebuffer on the first begin and keeps it until
 * clear_target. Every begin moves the attachments into their layouts with one barrier. end closes
 * the pass, resolves multisampled colours with resolve commands and signals the fence.
 */
#include "device/vulkan/VKTarget.h"

#include "core/Log.h"
#include "device/Texture.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKFence.h"
#include "device/vulkan/VKSurface.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

// There is one entry per possible adapter index. A target whose index is out of range, such as
// ~0u, uses no entry.
VKTarget::AdapterPasses VKTarget::adapter_passes[VK::MaxAdapters];

namespace {

struct Lock {
	explicit Lock(std::atomic<uint32_t> &lock) : lock(lock) {
		// Spins until it swaps 0 for 1. A failed compare_exchange_weak writes the value it saw
		// into expected, hence the reset to 0 on each round.
		for(uint32_t expected = 0; !lock.compare_exchange_weak(expected, 1, std::memory_order_acquire); expected = 0) { }
	}
	// The release store pairs with the acquire in the constructor, so the map changes made under
	// the lock are seen by the next holder.
	~Lock() { lock.store(0, std::memory_order_release); }
	std::atomic<uint32_t> &lock;
};

// A slice that covers every face, layer and level lets the texture's own image view be used,
// instead of a new view for the slice.
bool is_whole(const Texture *texture, const Slice &slice) {
	return slice.face == 0 && slice.faces == texture->getFaces() && slice.layer == 0 && slice.layers == texture->getLayers() &&
		slice.mipmap == 0 && slice.mipmaps == texture->getMipmaps();
}

} // namespace

// The ~0u index means no adapter until the context's adapter is known. With no context the target
// counts against no entry.
VKTarget::VKTarget(VKContext *context) : Target(~0u), context(context) {
	if(context != nullptr && context->getAdapter() != nullptr) adapter_index = context->getAdapter()->index;
	AdapterPasses *entry = get_entry();
	// This count is taken back in the destructor, and it decides when the adapter's cached passes
	// are destroyed.
	if(entry != nullptr) entry->counter.fetch_add(1);
}

VKTarget::VKTarget(Surface *surface, VKContext *c) : Target(surface) {
	if(surface != nullptr && surface->getPlatform() == Vulkan) vk_surface = static_cast<VKSurface*>(surface);
	// A context passed in wins. Otherwise a Vulkan surface lends its own context, and a surface of
	// another platform leaves it null, so begin and end do nothing.
	context = (c == nullptr && vk_surface != nullptr) ? vk_surface->getContext() : c;
	// the surface's own image and depth buffer, cleared and kept
	colors[0].operation = OperationClear | OperationStore;
	num_colors = 1;
	depth_operation = OperationClear | OperationStore;
	AdapterPasses *entry = get_entry();
	if(entry != nullptr) entry->counter.fetch_add(1);
}

VKTarget::~VKTarget() {
	clear_target();
	AdapterPasses *entry = get_entry();
	// fetch_sub returns the old count, so only the target that takes it from 1 to 0 goes on to
	// destroy the passes.
	if(entry == nullptr || entry->counter.fetch_sub(1) != 1) return;
	// the last target of the adapter takes the render passes with it
	VKAdapter *adapter = entry->passes.empty() ? nullptr : VK::getAdapter(adapter_index);
	if(adapter != nullptr && adapter->device != VK_NULL_HANDLE) {
		for(auto it = entry->passes.begin(); it != entry->passes.end(); ++it) vkDestroyRenderPass(adapter->device, it->value, VK::getAllocator());
	}
	// The map is emptied even when the device is gone, so a later target with that index never
	// finds a stale handle.
	entry->passes.clear();
}

VKTarget::AdapterPasses *VKTarget::get_entry() const {
	return (adapter_index < VK::MaxAdapters) ? &adapter_passes[adapter_index] : nullptr;
}

void VKTarget::clear_target() {
	// the render pass and framebuffer of a surface belong to it
	if(surface != nullptr) return;
	if(context != nullptr) {
		// The framebuffer and views go through the context's release calls rather than being
		// destroyed here. Null views, left by whole-texture attachments, are passed as well.
		context->releaseFramebuffer(framebuffer);
		for(VkImageView view : color_views) context->releaseImageView(view);
		context->releaseImageView(depth_view);
	}
	framebuffer = VK_NULL_HANDLE;
	// Resetting the handles makes the next begin build a new framebuffer.
	for(VkImageView &view : color_views) view = VK_NULL_HANDLE;
	depth_view = VK_NULL_HANDLE;
}

/*
 * render pass
 */
VkAttachmentLoadOp VKTarget::get_load_operation(Operation operation) {
	// Load wins over clear, so an operation that has both keeps the old contents.
	if(operation & OperationLoad) return VK_ATTACHMENT_LOAD_OP_LOAD;
	if(operation & OperationClear) return VK_ATTACHMENT_LOAD_OP_CLEAR;
	return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
}

VkAttachmentStoreOp VKTarget::get_store_operation(Operation operation) {
	// A resolving attachment is stored as well, because end copies it to the resolve texture after
	// the pass.
	if(operation & (OperationStore | OperationResolve)) return VK_ATTACHMENT_STORE_OP_STORE;
	return VK_ATTACHMENT_STORE_OP_DONT_CARE;
}

VkFormat VKTarget::get_format(Format format) {
	switch(format) {
		case FormatRGBAu8n: return VK_FORMAT_R8G8B8A8_UNORM;
		case FormatRGBAu8ns: return VK_FORMAT_R8G8B8A8_SRGB;
		case FormatBGRAu8n: return VK_FORMAT_B8G8R8A8_UNORM;
		case FormatBGRAu8ns: return VK_FORMAT_B8G8R8A8_SRGB;
		case FormatRGu16n: return VK_FORMAT_R16G16_UNORM;
		case FormatRGf16: return VK_FORMAT_R16G16_SFLOAT;
		case FormatRGBAu16n: return VK_FORMAT_R16G16B16A16_UNORM;
		case FormatRGBAf16: return VK_FORMAT_R16G16B16A16_SFLOAT;
		case FormatRf32: return VK_FORMAT_R32_SFLOAT;
		case FormatRGf32: return VK_FORMAT_R32G32_SFLOAT;
		case FormatRGBAf32: return VK_FORMAT_R32G32B32A32_SFLOAT;
		case FormatRGBu10Au2n: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
		case FormatRGf11Bf10: return VK_FORMAT_B10G11R11_UFLOAT_PACK32;
		case FormatDu16: return VK_FORMAT_D16_UNORM;
		case FormatDu24: return VK_FORMAT_X8_D24_UNORM_PACK32;
		case FormatDu24Su8: return VK_FORMAT_D24_UNORM_S8_UINT;
		case FormatDf32: return VK_FORMAT_D32_SFLOAT;
		case FormatDf32Su8: return VK_FORMAT_D32_SFLOAT_S8_UINT;
		default: return VK_FORMAT_UNDEFINED;
	}
}

VkImageLayout VKTarget::get_depth_layout() const {
	// A depth attachment that is cleared or stored is written, so it gets the writable layout;
	// otherwise the pass only reads it. prepare_attachments and the render pass both use this
	// layout, so they agree.
	if(depth_operation & (OperationClear | OperationStore)) return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
	return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
}

uint64_t VKTarget::get_render_pass_key() const {
	uint64_t key = 0;
	// Each attachment folds its format and operation into a base-131 hash. For example, one colour
	// with format 3 and operation 5, no depth (0, 0) and 1 sample gives (3·131+5) = 398, then
	// 398·131·131 = 6830078, then 6830078·131+1 = 894740219.
	for(uint32_t i = 0; i < num_colors; i++) key = (key * 131u + getColorFormat(i)) * 131u + colors[i].operation;
	key = (key * 131u + getDepthFormat()) * 131u + depth_operation;
	return key * 131u + getMultisample();
}

VkRenderPass VKTarget::get_render_pass() const {
	AdapterPasses *entry = get_entry();
	// Without a table entry or a device there is nowhere to cache or create a pass, and null is
	// returned.
	VkDevice device = (entry != nullptr) ? VK::getDevice(adapter_index) : VK_NULL_HANDLE;
	if(device == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKTarget::get_render_pass(): can't create render pass\n");
		return VK_NULL_HANDLE;
	}
	uint64_t key = get_render_pass_key();
	// The lock covers both the lookup and the creation, so two threads asking for the same key
	// cannot both create a pass and add it.
	Lock lock(entry->lock);
	auto it = entry->passes.find(key);
	if(it) return it->value;

	// The arrays have one slot past MaxColors for the depth attachment, which always comes after
	// the colours.
	VkAttachmentDescription attachments[MaxColors + 1] = {};
	VkAttachmentReference references[MaxColors + 1] = {};
	VkSampleCountFlagBits samples = (VkSampleCountFlagBits)getMultisample();
	uint32_t count = 0;
	for(; count < num_colors; count++) {
		VkAttachmentDescription &attachment = attachments[count];
		attachment.format = get_format(getColorFormat(count));
		attachment.samples = samples;
		attachment.loadOp = get_load_operation(colors[count].operation);
		attachment.storeOp = get_store_operation(colors[count].operation);
		attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
		attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
		// Colour attachments start and end in the attachment layout. prepare_attachments moves the
		// textures there before the pass begins, so no transition is declared here.
		attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		references[count] = { count, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
	}
	VkSubpassDescription subpass = {};
	subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
	subpass.colorAttachmentCount = num_colors;
	subpass.pColorAttachments = references;
	// The depth attachment's index is the colour count, and count then rises so that
	// attachmentCount includes it.
	if(getDepthFormat() != FormatUnknown) {
		VkAttachmentDescription &attachment = attachments[count];
		attachment.format = get_format(getDepthFormat());
		attachment.samples = samples;
		attachment.loadOp = get_load_operation(depth_operation);
		attachment.storeOp = get_store_operation(depth_operation);
		// Stencil follows the depth operations, so a combined depth-stencil format is cleared and
		// stored together.
		attachment.stencilLoadOp = attachment.loadOp;
		attachment.stencilStoreOp = attachment.storeOp;
		attachment.initialLayout = get_depth_layout();
		attachment.finalLayout = attachment.initialLayout;
		references[count] = { count, attachment.initialLayout };
		subpass.pDepthStencilAttachment = &references[count];
		count++;
	}
	VkRenderPassCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
	info.attachmentCount = count;
	info.pAttachments = attachments;
	info.subpassCount = 1;
	info.pSubpasses = &subpass;
	VkRenderPass pass = VK_NULL_HANDLE;
	if(VK::error(vkCreateRenderPass(device, &info, VK::getAllocator(), &pass))) {
		Log::print(Log::Error, "VKTarget::get_render_pass(): can't create render pass\n");
		return VK_NULL_HANDLE;
	}
	// Only created passes are cached. A failure returns null and leaves the key free for a later
	// attempt.
	entry->passes.append(key, pass);
	return pass;
}

/*
 * begin and end
 */
void VKTarget::prepare_attachments(VkImageView *views, uint32_t &num_views, uint32_t &layers) {
	VkImageMemoryBarrier barriers[MaxColors + 1];
	uint32_t num_barriers = 0, src_access = 0, dest_access = 0;
	// Width, height and layers start at the maximum and each attachment lowers them. For example,
	// a 1024×512 colour with a 512×512 depth gives a 512×512 area.
	width = height = layers = 0xffffffffu;
	num_views = 0;
	auto attach = [&](Texture *texture, const Slice &slice, VkImageView &own_view, VkImageLayout layout, uint32_t read_access) {
		if(texture == nullptr) {
			// A null texture still takes a view slot, so view positions keep matching the render
			// pass's attachment indices.
			if(views != nullptr) views[num_views++] = VK_NULL_HANDLE;
			return;
		}
		VKTexture *vk_texture = static_cast<VKTexture*>(texture);
		if(views != nullptr) {
			if(is_whole(texture, slice)) {
				views[num_views++] = vk_texture->getImageView();
			} else {
				// A view made for a slice is kept in the member, so clear_target releases it
				// later.
				own_view = vk_texture->getTextureView(slice);
				views[num_views++] = own_view;
			}
		}
		// setTextureLayout covers the whole texture and writes a barrier only when one is needed.
		// The attachment's read access is added, because a loading pass reads before it writes.
		if(vk_texture->setTextureLayout(barriers[num_barriers], layout, texture->getSlice())) {
			// a loading pass reads the attachment as well as writing it
			barriers[num_barriers].dstAccessMask |= read_access;
			src_access |= barriers[num_barriers].srcAccessMask;
			dest_access |= barriers[num_barriers].dstAccessMask;
			num_barriers++;
		}
		// The layer count is faces × layers of the slice, so a cube slice of 6 faces and 1 layer
		// gives 6 framebuffer layers.
		uint32_t w = texture->getWidth(slice.mipmap), h = texture->getHeight(slice.mipmap), l = slice.faces * slice.layers;
		if(w < width) width = w;
		if(h < height) height = h;
		if(l < layers) layers = l;
	};
	for(uint32_t i = 0; i < num_colors; i++) {
		attach(colors[i].texture, colors[i].slice, color_views[i], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT);
	}
	if(depth_texture != nullptr) attach(depth_texture, depth_slice, depth_view, get_depth_layout(), VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
	// All transitions go into one barrier, whose stages come from the combined access masks.
	if(num_barriers > 0) {
		context->getAdapter()->vkCmdPipelineBarrier(context->getCommand(false), VK::getPipelineStageMask(src_access), VK::getPipelineStageMask(dest_access),
			0, 0, nullptr, 0, nullptr, num_barriers, barriers);
	}
}

bool VKTarget::begin(Fence *fence) {
	return begin(VK_SUBPASS_CONTENTS_INLINE, static_cast<VKFence*>(fence));
}

bool VKTarget::begin(VkSubpassContents contents, VKFence *fence) {
	if(context == nullptr) return false;
	// A failed wait is only logged, and the pass still begins.
	if(fence != nullptr && !fence->wait(context)) Log::print(Log::Error, "VKTarget::begin(): can't wait fence\n");

	uint32_t layers = 0;
	uint32_t num_clears = num_colors;
	if(surface != nullptr) {
		// a pass can't begin on a surface that has no current image
		if(vk_surface == nullptr || vk_surface->getRenderPass() == VK_NULL_HANDLE || vk_surface->getFramebuffer() == VK_NULL_HANDLE) {
			Log::print(Log::Error, "VKTarget::begin(): surface has no framebuffer\n");
			return false;
		}
		width = vk_surface->getWidth();
		height = vk_surface->getHeight();
		render_pass = vk_surface->getRenderPass();
		framebuffer = vk_surface->getFramebuffer();
		// The surface's render pass has a single colour attachment, so only one colour clear value
		// is given.
		num_clears = 1;
	} else if(framebuffer == VK_NULL_HANDLE) {
		render_pass = get_render_pass();
		VkImageView views[MaxColors + 1] = {};
		uint32_t num_views = 0;
		prepare_attachments(views, num_views, layers);
		VkFramebufferCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
		info.renderPass = render_pass;
		info.attachmentCount = num_views;
		info.pAttachments = views;
		info.width = width;
		info.height = height;
		info.layers = layers;
		// A missing render pass or no views at all counts as a failure like a failed create. The
		// handle is reset so the next begin tries again.
		if(render_pass == VK_NULL_HANDLE || num_views == 0 || VK::error(vkCreateFramebuffer(VK::getDevice(adapter_index), &info, VK::getAllocator(), &framebuffer))) {
			framebuffer = VK_NULL_HANDLE;
			Log::print(Log::Error, "VKTarget::begin(): can't create framebuffer\n");
			return false;
		}
	} else {
		// With a framebuffer already built, its views are kept. The call refreshes only the
		// layouts and the render area, and the pass comes from the cache.
		render_pass = get_render_pass();
		uint32_t num_views = 0;
		prepare_attachments(nullptr, num_views, layers);
	}

	VkClearValue values[MaxColors + 1] = {};
	uint32_t num_values = 0;
	for(; num_values < num_clears; num_values++) {
		for(uint32_t k = 0; k < 4; k++) values[num_values].color.float32[k] = clear_color[k];
	}
	// The depth clear value takes the slot after the colours, matching the depth attachment's
	// index in the render pass.
	if(getDepthFormat() != FormatUnknown) {
		values[num_values].depthStencil.depth = clear_depth;
		values[num_values].depthStencil.stencil = clear_stencil;
		num_values++;
	}
	VkRenderPassBeginInfo begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
	begin_info.renderPass = render_pass;
	begin_info.framebuffer = framebuffer;
	begin_info.renderArea.extent = { width, height };
	begin_info.clearValueCount = num_values;
	begin_info.pClearValues = values;
	// the pass begins at the first draw, after the barriers its encoders ask for
	context->beginRenderPass(begin_info, contents);
	enabled = true;
	return true;
}

bool VKTarget::begin(VKContext *other, VKFence *fence) {
	if(other == nullptr) return false;
	if(fence != nullptr && !fence->wait(other)) Log::print(Log::Error, "VKTarget::begin(): can't wait fence\n");
	// The secondary buffer inherits the pass and framebuffer of the last begin on this target, so
	// that begin must come first.
	VkCommandBufferInheritanceInfo inheritance = {};
	inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
	inheritance.renderPass = render_pass;
	inheritance.subpass = 0;
	inheritance.framebuffer = framebuffer;
	VkCommandBufferBeginInfo begin_info = {};
	begin_info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
	begin_info.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
	begin_info.pInheritanceInfo = &inheritance;
	// This only begins the other context's command buffer. Nothing here records it into the
	// primary pass or ends it.
	if(VK::error(other->getAdapter()->vkBeginCommandBuffer(other->getCommand(false), &begin_info))) {
		Log::print(Log::Error, "VKTarget::begin(): can't begin command buffer\n");
		return false;
	}
	return true;
}

void VKTarget::end(Fence *f) {
	if(context == nullptr) return;
	VKAdapter *adapter = context->getAdapter();
	VkCommandBuffer command = context->getCommand(false);
	// The pass is ended before the resolves, since resolve commands are recorded outside a render
	// pass.
	context->endRenderPass();
	for(uint32_t i = 0; i < num_colors; i++) {
		const ColorSlot &slot = colors[i];
		// A colour slot is resolved only when it has both textures and the resolve operation.
		if(slot.texture == nullptr || slot.resolve == nullptr || !(slot.operation & OperationResolve)) continue;
		VKTexture *src = static_cast<VKTexture*>(slot.texture);
		VKTexture *dest = static_cast<VKTexture*>(slot.resolve);
		VkImageMemoryBarrier barriers[2];
		uint32_t num_barriers = 0, src_access = 0, dest_access = 0;
		// Each texture goes to its transfer layout, and only the barriers that are needed are
		// kept.
		if(src->setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src->getSlice())) num_barriers++;
		if(dest->setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, dest->getSlice())) num_barriers++;
		for(uint32_t k = 0; k < num_barriers; k++) {
			src_access |= barriers[k].srcAccessMask;
			dest_access |= barriers[k].dstAccessMask;
		}
		if(num_barriers > 0) {
			adapter->vkCmdPipelineBarrier(command, VK::getPipelineStageMask(src_access), VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr,
				num_barriers, barriers);
		}
		VkImageResolve region = {};
		// The layer count is the whole texture's layers, starting from the slice's layer.
		region.srcSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, slot.slice.mipmap, slot.slice.layer, slot.texture->getLayers() };
		region.dstSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, slot.resolve_slice.mipmap, slot.resolve_slice.layer, slot.resolve->getLayers() };
		region.extent = { slot.resolve->getWidth(), slot.resolve->getHeight(), slot.resolve->getDepth() };
		adapter->vkCmdResolveImage(command, src->getImage(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dest->getImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
	}
	if(depth_texture != nullptr && depth_resolve != nullptr && (depth_operation & OperationResolve)) {
		// A depth resolve is only logged, and the fence is still signalled.
		Log::print(Log::Error, "VKTarget::end(): depth texture resolve is not supported\n");
	}
	VKFence *fence = static_cast<VKFence*>(f);
	if(fence != nullptr && !fence->signal(context)) Log::print(Log::Error, "VKTarget::end(): can't signal fence\n");
	enabled = false;
}

} // namespace Velk
