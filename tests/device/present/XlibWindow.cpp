// The X11 window and its swapchain: the surface's render pass and framebuffers, image acquisition, copies and
// presentation on the context's queue.
#include "XlibWindow.h"

#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKSurface.h"

// the X11 headers come last: their macros would reach the engine's headers
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <vulkan/vulkan_xlib.h>

using namespace Velk;

namespace VelkTest {

namespace {

// the surface's description, kept current by the window
class SwapchainSurface : public VKSurface {
public:
	// Fills the engine's description of the swapchain surface: one sample and no depth, so a
	// target built from it has the single BGRA attachment that render_pass declares.
	// Impl::create() calls it last, once the pass exists.
	void set(VKContext *c, uint32_t w, uint32_t h, VkRenderPass pass) {
		context = c;
		adapter_index = c->getAdapter()->index;
		width = w;
		height = h;
		samples = 1;
		color_format = FormatBGRAu8n;
		depth_format = FormatUnknown;
		render_pass = pass;
	}
	// acquire() sets this to the acquired image's framebuffer and present() sets it back to
	// VK_NULL_HANDLE, so the surface names a framebuffer only while an image is held.
	void setFramebuffer(VkFramebuffer f) { framebuffer = f; }
};

} // namespace

// Keeps every X11 and Vulkan object of the window out of the header; release() tears down whatever
// subset create() managed to build.
struct XlibWindow::Impl {
	Display *display = nullptr;
	::Window window = 0;
	VKContext *context = nullptr;
	VKAdapter *adapter = nullptr;
	VkSurfaceKHR surface = VK_NULL_HANDLE;
	VkSwapchainKHR swapchain = VK_NULL_HANDLE;
	VkRenderPass render_pass = VK_NULL_HANDLE;
	std::vector<VkImage> images;
	std::vector<VkImageView> views;
	std::vector<VkFramebuffer> framebuffers;
	VkSemaphore acquired = VK_NULL_HANDLE;
	VkSemaphore rendered = VK_NULL_HANDLE;
	// ~0u means no swapchain image is held: copyImage() and present() refuse in that state, and
	// present() and release() return to it.
	uint32_t index = ~0u;
	// True once copyImage() has left the held image in the present layout; present() records its
	// own transition only while this is false.
	bool copied = false;
	VkImageSubresourceRange range = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
	uint32_t width = 0;
	uint32_t height = 0;
	// Host-readable buffer of width * height * 4 bytes, filled by copyImage() and mapped by
	// readImage(); deleted in release().
	VKBuffer *readback = nullptr;
	SwapchainSurface vk_surface;
	bool created = false;

	const char *create(VKContext *c, uint32_t w, uint32_t h);
	void release();
};

XlibWindow::XlibWindow() : impl(new Impl()) {
}

XlibWindow::~XlibWindow() {
	impl->release();
	delete impl;
}

bool XlibWindow::isCreated() const {
	return impl->created;
}

// Returns null until create() succeeds, so no target can be built on a missing or half-built
// swapchain.
Surface *XlibWindow::getSurface() const {
	return impl->created ? &impl->vk_surface : nullptr;
}

uint32_t XlibWindow::getWidth() const {
	return impl->width;
}

uint32_t XlibWindow::getHeight() const {
	return impl->height;
}

// Releasing first makes a repeated create() start from nothing; releasing again on failure
// destroys the partly built objects while error() still returns the reason.
bool XlibWindow::create(VKContext *context, uint32_t width, uint32_t height) {
	impl->release();
	reason = impl->create(context, width, height);
	if(reason != nullptr) {
		impl->release();
		return false;
	}
	impl->created = true;
	return true;
}

const char *XlibWindow::Impl::create(VKContext *c, uint32_t w, uint32_t h) {
	context = c;
	adapter = c->getAdapter();
	VkDevice device = adapter->device;
	VkPhysicalDevice physical = adapter->physical_devices[0];
	display = XOpenDisplay(nullptr);
	if(display == nullptr) return "can't open the X display (run under xvfb-run)";
	int screen = DefaultScreen(display);
	// grabWindow() reads each X pixel's low three bytes as blue, green and red, a reading this
	// depth check goes with.
	if(DefaultDepth(display, screen) != 24) return "the X screen is not 24 bits deep";
	window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, w, h, 0, 0, 0);
	XMapWindow(display, window);
	// XSync waits until the server has processed the creation and mapping, so the window exists
	// when the Vulkan surface is made for it.
	XSync(display, False);

	if(vkCreateXlibSurfaceKHR == nullptr || vkCreateSwapchainKHR == nullptr) return "the Xlib surface or swapchain commands are missing";
	VkXlibSurfaceCreateInfoKHR surface_info = {};
	surface_info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
	surface_info.dpy = display;
	surface_info.window = window;
	if(vkCreateXlibSurfaceKHR(VK::getInstance(), &surface_info, nullptr, &surface) != VK_SUCCESS) return "can't create the Xlib surface";
	VkBool32 supported = VK_FALSE;
	// present() uses the context's own queue, so that queue's family must be able to present to
	// this surface.
	if(vkGetPhysicalDeviceSurfaceSupportKHR(physical, c->getFamily(), surface, &supported) != VK_SUCCESS || !supported) return "the queue can't present";
	VkSurfaceCapabilitiesKHR caps = {};
	if(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps) != VK_SUCCESS) return "can't get the surface capabilities";
	uint32_t num_formats = 0;
	vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &num_formats, nullptr);
	std::vector<VkSurfaceFormatKHR> formats(num_formats);
	vkGetPhysicalDeviceSurfaceFormatsKHR(physical, surface, &num_formats, formats.data());
	bool has_format = false;
	for(const VkSurfaceFormatKHR &format : formats) has_format |= (format.format == VK_FORMAT_B8G8R8A8_UNORM && format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR);
	if(!has_format) return "the surface has no B8G8R8A8 format";
	uint32_t usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
	if((caps.supportedUsageFlags & usage) != usage) return "swapchain images can't be copied from";
	// A current extent of 0xFFFFFFFF lets the swapchain choose the size, so the requested one is
	// used; otherwise the surface's size wins and is what getWidth() and getHeight() report.
	width = (caps.currentExtent.width != ~0u) ? caps.currentExtent.width : w;
	height = (caps.currentExtent.height != ~0u) ? caps.currentExtent.height : h;

	VkSwapchainCreateInfoKHR swapchain_info = {};
	swapchain_info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
	swapchain_info.surface = surface;
	// At least two images, then capped by maxImageCount unless that is 0: a minimum of 3 with a
	// maximum of 0 stays 3, and a minimum of 1 with a maximum of 1 becomes 2 and then 1.
	swapchain_info.minImageCount = (caps.minImageCount > 2) ? caps.minImageCount : 2;
	if(caps.maxImageCount != 0 && swapchain_info.minImageCount > caps.maxImageCount) swapchain_info.minImageCount = caps.maxImageCount;
	swapchain_info.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
	swapchain_info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
	swapchain_info.imageExtent = { width, height };
	swapchain_info.imageArrayLayers = 1;
	swapchain_info.imageUsage = usage;
	swapchain_info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
	swapchain_info.preTransform = caps.currentTransform;
	// x & (~x + 1) keeps only the lowest set bit of the supported mask, e.g. 0b1100 gives 0b0100,
	// so exactly one flag is requested when opaque is unsupported.
	swapchain_info.compositeAlpha = (caps.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) ? VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR :
		(VkCompositeAlphaFlagBitsKHR)(caps.supportedCompositeAlpha & (~caps.supportedCompositeAlpha + 1));
	swapchain_info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
	swapchain_info.clipped = VK_TRUE;
	if(vkCreateSwapchainKHR(device, &swapchain_info, nullptr, &swapchain) != VK_SUCCESS) return "can't create the swapchain";
	uint32_t num_images = 0;
	vkGetSwapchainImagesKHR(device, swapchain, &num_images, nullptr);
	images.resize(num_images);
	vkGetSwapchainImagesKHR(device, swapchain, &num_images, images.data());

	// the pass matches the engine's passes, which a pipeline must be compatible with: the image stays a colour
	// attachment through it, and the window's barriers move it from the acquisition and on to the presentation
	VkAttachmentDescription attachment = {};
	attachment.format = VK_FORMAT_B8G8R8A8_UNORM;
	attachment.samples = VK_SAMPLE_COUNT_1_BIT;
	attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
	attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
	attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
	attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
	// With both layouts equal to the reference, the pass records no layout change itself; the
	// UNDEFINED-to-attachment barrier in acquire() is what brings a newly acquired image into this
	// layout.
	attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
	VkAttachmentReference reference = { 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL };
	VkSubpassDescription subpass = {};
	subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
	subpass.colorAttachmentCount = 1;
	subpass.pColorAttachments = &reference;
	VkRenderPassCreateInfo pass_info = {};
	pass_info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
	pass_info.attachmentCount = 1;
	pass_info.pAttachments = &attachment;
	pass_info.subpassCount = 1;
	pass_info.pSubpasses = &subpass;
	if(vkCreateRenderPass(device, &pass_info, nullptr, &render_pass) != VK_SUCCESS) return "can't create the render pass";
	// Views and framebuffers are pushed in image order, so framebuffers[index] belongs to the
	// image that vkAcquireNextImageKHR returns.
	for(VkImage image : images) {
		VkImageViewCreateInfo view_info = {};
		view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
		view_info.image = image;
		view_info.viewType = VK_IMAGE_VIEW_TYPE_2D;
		view_info.format = VK_FORMAT_B8G8R8A8_UNORM;
		view_info.subresourceRange = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1 };
		VkImageView view = VK_NULL_HANDLE;
		if(vkCreateImageView(device, &view_info, nullptr, &view) != VK_SUCCESS) return "can't create an image view";
		views.push_back(view);
		VkFramebufferCreateInfo framebuffer_info = {};
		framebuffer_info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
		framebuffer_info.renderPass = render_pass;
		framebuffer_info.attachmentCount = 1;
		framebuffer_info.pAttachments = &view;
		framebuffer_info.width = width;
		framebuffer_info.height = height;
		framebuffer_info.layers = 1;
		VkFramebuffer framebuffer = VK_NULL_HANDLE;
		if(vkCreateFramebuffer(device, &framebuffer_info, nullptr, &framebuffer) != VK_SUCCESS) return "can't create a framebuffer";
		framebuffers.push_back(framebuffer);
	}
	VkSemaphoreCreateInfo semaphore_info = {};
	semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
	// acquired is signalled by the acquisition and waited on by the context's next submission;
	// rendered is signalled by that submission and waited on by the present request.
	if(vkCreateSemaphore(device, &semaphore_info, nullptr, &acquired) != VK_SUCCESS) return "can't create a semaphore";
	if(vkCreateSemaphore(device, &semaphore_info, nullptr, &rendered) != VK_SUCCESS) return "can't create a semaphore";
	readback = new VKBuffer(adapter->index);
	// The size is computed in 64 bits; a 64 x 48 window needs 12288 bytes.
	if(!readback->create(Buffer::FlagRead, (uint64_t)width * height * 4)) return "can't create the copy buffer";
	vk_surface.set(c, width, height, render_pass);
	return nullptr;
}

// Each handle is checked and each list iterated, so any partial state can be torn down. The device
// is idled first so no submitted work still uses what is destroyed, and the swapchain goes before
// the surface, which goes before the X window and display.
void XlibWindow::Impl::release() {
	created = false;
	VkDevice device = (adapter != nullptr) ? adapter->device : VK_NULL_HANDLE;
	if(device != VK_NULL_HANDLE) {
		vkDeviceWaitIdle(device);
		for(VkFramebuffer framebuffer : framebuffers) vkDestroyFramebuffer(device, framebuffer, nullptr);
		for(VkImageView view : views) vkDestroyImageView(device, view, nullptr);
		if(render_pass != VK_NULL_HANDLE) vkDestroyRenderPass(device, render_pass, nullptr);
		if(swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device, swapchain, nullptr);
		if(acquired != VK_NULL_HANDLE) vkDestroySemaphore(device, acquired, nullptr);
		if(rendered != VK_NULL_HANDLE) vkDestroySemaphore(device, rendered, nullptr);
	}
	delete readback;
	readback = nullptr;
	if(surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(VK::getInstance(), surface, nullptr);
	if(display != nullptr) {
		if(window != 0) XDestroyWindow(display, window);
		XCloseDisplay(display);
	}
	framebuffers.clear();
	views.clear();
	images.clear();
	render_pass = VK_NULL_HANDLE;
	swapchain = VK_NULL_HANDLE;
	acquired = rendered = VK_NULL_HANDLE;
	surface = VK_NULL_HANDLE;
	window = 0;
	display = nullptr;
	adapter = nullptr;
	context = nullptr;
	index = ~0u;
}

bool XlibWindow::acquire() {
	if(!impl->created) return false;
	// Waits without a timeout; any result other than VK_SUCCESS, suboptimal included, returns
	// false before the framebuffer or semaphore wait is set.
	if(vkAcquireNextImageKHR(impl->adapter->device, impl->swapchain, ~0ull, impl->acquired, VK_NULL_HANDLE, &impl->index) != VK_SUCCESS) return false;
	impl->vk_surface.setFramebuffer(impl->framebuffers[impl->index]);
	impl->context->addWaitSemaphore(impl->acquired, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
	// the old contents go; the transition waits at the stage the semaphore releases
	VkImageMemoryBarrier barrier;
	// The source access is 0 because nothing recorded earlier touches the image; the barrier goes
	// into the context's current command buffer, behind the semaphore wait added above.
	VK::barrier(barrier, impl->images[impl->index], 0, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
		VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, impl->range);
	impl->adapter->vkCmdPipelineBarrier(impl->context->getCommand(), VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
		VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
	impl->copied = false;
	return true;
}

// Records into the context's current command buffer after the draw, so nothing runs until
// present() flushes, and readImage() sees these bytes only once that submission has completed.
bool XlibWindow::copyImage() {
	if(!impl->created || impl->index == ~0u) return false;
	VKContext *context = impl->context;
	VKAdapter *adapter = impl->adapter;
	VkCommandBuffer command = context->getCommand();
	VkImage image = impl->images[impl->index];
	const VkImageSubresourceRange &range = impl->range;
	VkImageMemoryBarrier barrier;
	VK::barrier(barrier, image, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
		VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, range);
	adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
	impl->readback->setBufferAccess(context, VK_ACCESS_TRANSFER_WRITE_BIT);
	VkBufferImageCopy region = {};
	// bufferRowLength and bufferImageHeight stay 0, so rows are tightly packed: row y starts at y
	// * width * 4, 256 bytes apart for a 64-wide image.
	region.imageSubresource = { VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1 };
	region.imageExtent = { impl->width, impl->height, 1 };
	adapter->vkCmdCopyImageToBuffer(command, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, impl->readback->getBuffer(), 1, &region);
	impl->readback->setBufferAccess(context, VK_ACCESS_HOST_READ_BIT);
	// back for the presentation engine, which waits on the semaphore
	VK::barrier(barrier, image, VK_ACCESS_TRANSFER_READ_BIT, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, range);
	adapter->vkCmdPipelineBarrier(command, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
	impl->copied = true;
	return true;
}

bool XlibWindow::present() {
	if(!impl->created || impl->index == ~0u) return false;
	// Without copyImage() the image is still in the attachment layout after the pass; after
	// copyImage() it is already in the present layout, so no further transition is recorded.
	if(!impl->copied) {
		VkImageMemoryBarrier barrier;
		VK::barrier(barrier, impl->images[impl->index], VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, 0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
			VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, impl->range);
		impl->adapter->vkCmdPipelineBarrier(impl->context->getCommand(), VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
			VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
	}
	impl->context->addSignalSemaphore(impl->rendered);
	if(!impl->context->flush(true, VK_NULL_HANDLE)) return false;
	VkPresentInfoKHR info = {};
	info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
	info.waitSemaphoreCount = 1;
	info.pWaitSemaphores = &impl->rendered;
	info.swapchainCount = 1;
	info.pSwapchains = &impl->swapchain;
	info.pImageIndices = &impl->index;
	VkResult result = vkQueuePresentKHR(impl->context->getQueue(), &info);
	// Reset whatever the present result was, so a second present() or copyImage() without a new
	// acquire() returns false.
	impl->index = ~0u;
	impl->vk_surface.setFramebuffer(VK_NULL_HANDLE);
	return result == VK_SUCCESS;
}

// Reads from offset 0 over width * height * 4 bytes; the test calls device.finish() first, so the
// copy has completed.
bool XlibWindow::readImage(std::vector<uint8_t> &pixels) {
	if(!impl->created) return false;
	pixels.resize((size_t)impl->width * impl->height * 4);
	return impl->readback->get(impl->context, 0, pixels.data(), pixels.size());
}

bool XlibWindow::grabWindow(std::vector<uint8_t> &pixels) {
	if(!impl->created) return false;
	XSync(impl->display, False);
	XImage *image = XGetImage(impl->display, impl->window, 0, 0, impl->width, impl->height, AllPlanes, ZPixmap);
	if(image == nullptr) return false;
	pixels.resize((size_t)impl->width * impl->height * 4);
	for(uint32_t y = 0; y < impl->height; y++) {
		for(uint32_t x = 0; x < impl->width; x++) {
			unsigned long value = XGetPixel(image, (int)x, (int)y);
			uint8_t *p = &pixels[((size_t)y * impl->width + x) * 4];
			// Bits 0-7, 8-15 and 16-23 become bytes 0, 1 and 2, and alpha is fixed at 255, so
			// opaque output compares byte for byte with readImage().
			p[0] = (uint8_t)(value & 0xff);
			p[1] = (uint8_t)((value >> 8) & 0xff);
			p[2] = (uint8_t)((value >> 16) & 0xff);
			p[3] = 255;
		}
	}
	XDestroyImage(image);
	return true;
}

} // namespace VelkTest
