// The Vulkan device: capabilities, object creation and every transfer forwarded to the objects with the context.
#include "device/vulkan/VKDevice.h"

#include "core/Log.h"
#include "device/Window.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKFence.h"
#include "device/vulkan/VKSurface.h"
#include "device/vulkan/VKTexture.h"

namespace Velk {

// Caches feature tables by adapter index, filled on the first getFeatures call. Adapters at index
// 8 or above are never cached and get the empty table.
VKDevice::AdapterFeatures VKDevice::adapter_features[8];

// adapter_index is taken from the context's adapter only when both exist. owner decides whether
// the destructor deletes the context.
VKDevice::VKDevice(VKContext *c, bool o) : Device(~0u), context(c), owner(o) {
	if(context != nullptr && context->getAdapter() != nullptr) adapter_index = context->getAdapter()->index;
}

// the context a surface renders with; null for a surface of another platform
static VKContext *get_surface_context(Surface *surface) {
	// The platform check is what makes the static_cast to VKSurface valid; a surface from another
	// backend yields no context.
	if(surface == nullptr || surface->getPlatform() != PlatformBase::Vulkan) return nullptr;
	return static_cast<VKSurface*>(surface)->getContext();
}

// A context passed in wins over the surface's. owner is always false, so this device never deletes
// the context.
VKDevice::VKDevice(Surface *surface, VKContext *c) : VKDevice((c != nullptr) ? c : get_surface_context(surface), false) {
}

// A null window gives a null surface, which leaves the context null unless c was passed.
VKDevice::VKDevice(Window *window, VKContext *c) : VKDevice((window != nullptr) ? window->getSurface() : nullptr, c) {
}

VKDevice::VKDevice(uint32_t index, uint32_t frames) : Device(~0u) {
	VKAdapter *adapter = VK::getAdapter(index);
	// On these early returns, and when create fails below, context stays at its null default;
	// createDevice checks for exactly that.
	if(adapter == nullptr || !adapter->isCreated()) return;
	VKContext *c = new VKContext(adapter, adapter->graphics_family, adapter->graphics_index);
	// Uses primary command buffers on the adapter's graphics queue. The half-made context is
	// deleted on failure, so nothing leaks and owner stays false.
	if(!c->create(VK_COMMAND_BUFFER_LEVEL_PRIMARY, frames)) {
		delete c;
		return;
	}
	context = c;
	owner = true;
	adapter_index = adapter->index;
}

VKDevice::~VKDevice() {
	// Borrowed contexts are left alone, so a context shared by several devices must outlive every
	// device that does not own it.
	if(owner) delete context;
}

//
// capabilities
//

String VKDevice::get_version(uint32_t v) {
	// Unpacks the Vulkan version layout: the top 3 bits are the variant, then 7 bits of major, 10
	// of minor and 12 of patch. For example, (1 << 22) | (3 << 12) | 5 gives variant 0, major 1,
	// minor 3 and patch 5, formatted as "1.3.5".
	uint32_t variant = v >> 29, major = (v >> 22) & 0x7f, minor = (v >> 12) & 0x3ff, patch = v & 0xfff;
	if(variant != 0) return String::format("%u.%u.%u.%u", variant, major, minor, patch);
	if(major != 0) return String::format("%u.%u.%u", major, minor, patch);
	// Leading zero parts are dropped: major 0, minor 2 and patch 7 give "2.7", and all four parts
	// zero give an empty string.
	if(minor != 0) return String::format("%u.%u", minor, patch);
	if(patch != 0) return String::format("%u", patch);
	return String();
}

String VKDevice::getName() const {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return String();
	return String(adapter->getProperties()->deviceName);
}

String VKDevice::getVendor() const {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return String();
	const char *vendor = adapter->getVendor();
	if(vendor != nullptr && vendor[0] != '\0') return String(vendor);
	// Without a vendor name, the numeric ID is printed with at least four hex digits, so 0x1a
	// becomes "0x001a".
	return String::format("0x%04x", adapter->getProperties()->vendorID);
}

String VKDevice::getVersion() const {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return String();
	return get_version(adapter->getProperties()->driverVersion);
}

const Device::Features &VKDevice::getFeatures() const {
	// This is the shared fallback for a missing adapter or an index past the cache. It is not
	// stored in the cache, so a later call can still fill the entry.
	static const Features empty;
	if(adapter_index >= 8) return empty;
	AdapterFeatures &entry = adapter_features[adapter_index];
	// Each entry is filled once per adapter. Later calls return the cached table without reading
	// the adapter again, and the reference stays valid because it lives in static storage.
	if(entry.filled) return entry.features;
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr || adapter->properties == nullptr) return empty;
	const VkPhysicalDeviceFeatures *f = adapter->getFeatures();
	const VkPhysicalDeviceLimits *limits = adapter->getLimits();
	uint32_t subgroup = adapter->getSubgroupProperties()->supportedOperations;
	Features &r = entry.features;
	r.baseFeatures = true;
	r.sparseBuffer = f->sparseBinding && f->sparseResidencyBuffer;
	r.sparseTexture2D = f->sparseBinding && f->sparseResidencyImage2D;
	// Sparse 2D array textures are reported as supported exactly when sparse 2D textures are.
	r.sparseTexture2DArray = r.sparseTexture2D;
	r.cubeArrayTexture = f->imageCubeArray;
	r.computeShader = true;
	r.drawParameters = adapter->getShaderDrawFeatures()->shaderDrawParameters;
	// Either the KHR or the AMD draw-indirect-count extension enables this feature.
	r.drawIndirectCount = adapter->KHR_draw_indirect_count || adapter->AMD_draw_indirect_count;
	r.multiDrawIndirect = true;
	r.viewportLayerIndex = adapter->EXT_shader_viewport_index_layer || adapter->NV_viewport_array2;
	r.geometryPassthrough = adapter->NV_geometry_shader_passthrough;
	r.stencilExport = adapter->EXT_shader_stencil_export;
	r.dualSourceBlend = f->dualSrcBlend;
	r.depthBoundsClamp = false;
	r.conservativeRaster = adapter->EXT_conservative_rasterization;
	r.viewportSwizzle = adapter->NV_viewport_swizzle;
	r.conditionalRendering = adapter->EXT_conditional_rendering;
	r.subgroupVote = (subgroup & VK_SUBGROUP_FEATURE_VOTE_BIT) != 0;
	r.subgroupArithmetic = (subgroup & VK_SUBGROUP_FEATURE_ARITHMETIC_BIT) != 0;
	r.subgroupShuffle = (subgroup & VK_SUBGROUP_FEATURE_SHUFFLE_BIT) != 0;
	r.subgroupSize = adapter->getSubgroupProperties()->subgroupSize;
	// The 64-bit alignment limits are narrowed into 32-bit fields.
	r.uniformAlignment = (uint32_t)limits->minUniformBufferOffsetAlignment;
	r.storageAlignment = (uint32_t)limits->minStorageBufferOffsetAlignment;
	r.maxMultisample = adapter->max_samples;
	r.maxTexture2DSize = limits->maxImageDimension2D;
	r.maxTexture3DSize = limits->maxImageDimension3D;
	r.maxTextureLayers = limits->maxImageArrayLayers;
	for(uint32_t i = 0; i < 3; i++) {
		r.maxGroupSize[i] = limits->maxComputeWorkGroupSize[i];
		r.maxGroupCount[i] = limits->maxComputeWorkGroupCount[i];
	}
	r.maxMeshTasks = adapter->getMeshShaderPropertiesNV()->maxDrawMeshTasksCount;
	r.maxViewports = limits->maxViewports;
	// Takes the smaller of the clip and cull limits: 8 clip and 6 cull distances report 6.
	r.maxClipDistances = (limits->maxClipDistances < limits->maxCullDistances) ? limits->maxClipDistances : limits->maxCullDistances;
	r.maxUniformSize = limits->maxUniformBufferRange;
	r.maxStorageSize = limits->maxStorageBufferRange;
	// This is set only after every field is written, so a cached entry is never returned half
	// filled.
	entry.filled = true;
	return r;
}

bool VKDevice::hasTarget(Format format) const {
	// Block-compressed formats and out-of-range values never count as targets. Color and depth
	// formats need target support; other formats need only plain texture support.
	if(format >= FormatNum || isBlockFormat(format)) return false;
	if(isColorFormat(format) || isDepthFormat(format)) return VKTexture::check(adapter_index, format, Texture::FlagTarget);
	return VKTexture::check(adapter_index, format, Texture::FlagNone);
}

bool VKDevice::hasTexture(Format format) const {
	if(format >= FormatNum) return false;
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return false;
	const VkPhysicalDeviceFeatures *f = adapter->getFeatures();
	// Compressed format families follow the device's compression feature bits instead of a
	// per-format query.
	if(isETC2Format(format)) return f->textureCompressionETC2;
	if(isASTCFormat(format)) return f->textureCompressionASTC_LDR;
	if(isBC15Format(format) || isBC67Format(format)) return f->textureCompressionBC;
	return VKTexture::check(adapter_index, format, Texture::FlagNone);
}

bool VKDevice::hasSurface(Format format) const {
	return VKTexture::check(adapter_index, format, Texture::FlagSurface);
}

//
// other devices
//

Device *VKDevice::createDevice(uint32_t index, uint32_t frames) const {
	VKDevice *device = new VKDevice(index, frames);
	// The constructor signals failure only by leaving context null, so the check is made here
	// rather than on the pointer.
	if(device->context == nullptr) {
		Log::printf(Log::Error, "VKDevice::createDevice(): can't create %u device\n", index);
		delete device;
		return nullptr;
	}
	return device;
}

// a device owning a new context on one queue of this device's adapter; null when there is no such queue
static Device *create_queue_device(VKContext *context, uint32_t family, uint32_t index, VkCommandBufferLevel level, uint32_t frames) {
	// ~0u is the adapter's marker for a queue it does not have.
	if(context == nullptr || family == ~0u || index == ~0u) return nullptr;
	VKContext *c = new VKContext(context->getAdapter(), family, index);
	if(!c->create(level, frames)) {
		delete c;
		return nullptr;
	}
	// The new device owns c and deletes it with itself.
	return new VKDevice(c, true);
}

Device *VKDevice::createCommandDevice(uint32_t frames) const {
	if(context == nullptr) return nullptr;
	VKAdapter *adapter = context->getAdapter();
	// Shares the graphics queue but records secondary command buffers, unlike the compute and copy
	// devices, which get primary ones.
	return create_queue_device(context, adapter->graphics_family, adapter->graphics_index, VK_COMMAND_BUFFER_LEVEL_SECONDARY, frames);
}

Device *VKDevice::createComputeDevice(uint32_t frames) const {
	if(context == nullptr) return nullptr;
	VKAdapter *adapter = context->getAdapter();
	return create_queue_device(context, adapter->compute_family, adapter->compute_index, VK_COMMAND_BUFFER_LEVEL_PRIMARY, frames);
}

Device *VKDevice::createCopyDevice(uint32_t frames) const {
	if(context == nullptr) return nullptr;
	VKAdapter *adapter = context->getAdapter();
	// The queue is checked here as well, so a missing transfer queue returns null quietly while a
	// failed creation on an existing queue is logged.
	if(adapter->transfer_family == ~0u || adapter->transfer_index == ~0u) return nullptr;
	Device *device = create_queue_device(context, adapter->transfer_family, adapter->transfer_index, VK_COMMAND_BUFFER_LEVEL_PRIMARY, frames);
	if(device == nullptr) Log::print(Log::Error, "VKDevice::createCopyDevice(): can't create device\n");
	return device;
}

//
// objects; queries, fences, samplers, pipelines, targets and render encoders are made in VKDeviceRender.cpp
//

Buffer *VKDevice::createBuffer() const {
	// No context is needed here; only the overloads that create with data use one.
	return new VKBuffer(adapter_index);
}

Buffer *VKDevice::createBuffer(Buffer *other) const {
	// Unlike createTexture(other), a buffer of another platform is refused before anything is
	// allocated.
	if(other == nullptr || other->getPlatform() != Vulkan) return nullptr;
	VKBuffer *buffer = new VKBuffer(adapter_index);
	if(!buffer->create(static_cast<VKBuffer*>(other))) {
		delete buffer;
		return nullptr;
	}
	return buffer;
}

Buffer *VKDevice::createBuffer(Buffer::Flags flags, const void *data, uint64_t size, Format format) const {
	if(context == nullptr) return nullptr;
	VKBuffer *buffer = new VKBuffer(adapter_index);
	if(!buffer->create(context, flags, data, size, format)) {
		delete buffer;
		return nullptr;
	}
	return buffer;
}

Texture *VKDevice::createTexture() const {
	return new VKTexture(adapter_index);
}

Texture *VKDevice::createTexture(Texture *other) const {
	VKTexture *texture = new VKTexture(adapter_index);
	// a texture of another platform has no memory to share: create() reports it as not created
	if(!texture->create((other != nullptr && other->getPlatform() == Vulkan) ? static_cast<VKTexture*>(other) : nullptr)) {
		delete texture;
		return nullptr;
	}
	return texture;
}

Texture *VKDevice::createTexture(const Image &image, Texture::Flags flags) const {
	if(context == nullptr) return nullptr;
	VKTexture *texture = new VKTexture(adapter_index);
	if(!texture->create(context, image, flags)) {
		delete texture;
		return nullptr;
	}
	return texture;
}

//
// buffers
//

static VKBuffer *vk_buffer(Buffer *buffer) {
	// Returns null for a null or non-Vulkan object, so the forwarders below fail rather than cast
	// a foreign object.
	return (buffer != nullptr && buffer->getPlatform() == PlatformBase::Vulkan) ? static_cast<VKBuffer*>(buffer) : nullptr;
}

static VKTexture *vk_texture(Texture *texture) {
	return (texture != nullptr && texture->getPlatform() == PlatformBase::Vulkan) ? static_cast<VKTexture*>(texture) : nullptr;
}

bool VKDevice::setBuffer(Buffer *buffer, uint64_t offset, const void *src, uint64_t size) const {
	VKBuffer *b = vk_buffer(buffer);
	// The checks short-circuit before the buffer's method can run with a null context.
	return b != nullptr && context != nullptr && b->set(context, offset, src, size);
}

bool VKDevice::getBuffer(Buffer *buffer, uint64_t offset, void *dest, uint64_t size) const {
	VKBuffer *b = vk_buffer(buffer);
	return b != nullptr && context != nullptr && b->get(context, offset, dest, size);
}

void *VKDevice::mapBuffer(Buffer *buffer, uint64_t offset, uint64_t size) const {
	VKBuffer *b = vk_buffer(buffer);
	return (b != nullptr) ? b->map(context, offset, size) : nullptr;
}

bool VKDevice::unmapBuffer(Buffer *buffer) const {
	VKBuffer *b = vk_buffer(buffer);
	return b != nullptr && b->unmap(context);
}

bool VKDevice::copyBuffer(Buffer *dest, uint64_t dest_offset, Buffer *src, uint64_t src_offset, uint64_t size) const {
	VKBuffer *d = vk_buffer(dest), *s = vk_buffer(src);
	return d != nullptr && s != nullptr && context != nullptr && d->copy(context, dest_offset, s, src_offset, size);
}

bool VKDevice::clearBuffer(Buffer *buffer, Format format, uint64_t offset, const void *value, uint64_t size) const {
	VKBuffer *b = vk_buffer(buffer);
	return b != nullptr && context != nullptr && b->clear(context, format, offset, value, size);
}

bool VKDevice::bindBuffer(Buffer *buffer, const uint64_t *offsets, const uint64_t *sizes, uint32_t count, bool bind, Fence *fence) const {
	VKBuffer *b = vk_buffer(buffer);
	// A fence from another platform is passed on as VK_NULL_HANDLE rather than rejected.
	VkFence vk_fence = (fence != nullptr && fence->getPlatform() == Vulkan) ? static_cast<VKFence*>(fence)->getFence() : VK_NULL_HANDLE;
	return b != nullptr && context != nullptr && b->bind(context, offsets, sizes, count, bind, vk_fence);
}

bool VKDevice::flushBuffer(Buffer *buffer, Buffer::Flags flags) const {
	VKBuffer *b = vk_buffer(buffer);
	if(b == nullptr || context == nullptr) return false;
	// When the flags give zero access, no barrier is recorded, but success is still reported.
	uint32_t access = b->getBufferAccessFlags(flags);
	if(access != 0) b->setBufferAccess(context, access);
	return true;
}

bool VKDevice::flushBuffers(Buffer **buffers, uint32_t count, Buffer::Flags flags) const {
	if(count == 0) return true;
	// All barriers go into one fixed stack array, so more than MaxBarriers (1024) buffers fails
	// the whole call instead of splitting it.
	if(buffers == nullptr || context == nullptr || count > MaxBarriers) return false;
	VkBufferMemoryBarrier barriers[MaxBarriers];
	// Both masks start at TOP_OF_PIPE, so the recorded barrier never has an empty stage mask,
	// which Vulkan rejects.
	uint32_t num_barriers = 0, src_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, dest_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
	for(uint32_t i = 0; i < count; i++) {
		VKBuffer *b = vk_buffer(buffers[i]);
		if(b == nullptr) continue;
		uint32_t access = b->getBufferAccessFlags(flags);
		// Buffers of another platform, buffers with no access flags and buffers for which
		// setBufferAccess builds no barrier are skipped without failing the call. The next buffer
		// reuses the slot.
		if(access == 0 || !b->setBufferAccess(barriers[num_barriers], access)) continue;
		// The stage masks grow by the stages of each barrier's access masks, so one call covers
		// every buffer: two buffers give one vkCmdPipelineBarrier with two buffer barriers.
		src_stages |= VK::getPipelineStageMask(barriers[num_barriers].srcAccessMask);
		dest_stages |= VK::getPipelineStageMask(barriers[num_barriers].dstAccessMask);
		num_barriers++;
	}
	if(num_barriers > 0) {
		context->getAdapter()->vkCmdPipelineBarrier(context->getCommand(), src_stages, dest_stages, 0, 0, nullptr, num_barriers, barriers, 0, nullptr);
	}
	return true;
}

void VKDevice::releaseBuffer(Buffer *buffer) const {
	VKBuffer *b = vk_buffer(buffer);
	if(b == nullptr) return;
	// Without a context the object is still deleted, just without calling clear(context) first.
	if(context != nullptr) b->clear(context);
	delete b;
}

//
// textures
//

bool VKDevice::setTexture(Texture *texture, const Origin &origin, const Slice &dest_slice, const Image &image, const Slice &src_slice) const {
	VKTexture *t = vk_texture(texture);
	return t != nullptr && context != nullptr && t->set(context, origin, dest_slice, image, src_slice);
}

bool VKDevice::getTexture(Texture *texture, const Slice &src_slice, Image &image, const Slice &dest_slice) const {
	VKTexture *t = vk_texture(texture);
	return t != nullptr && context != nullptr && t->get(context, src_slice, image, dest_slice);
}

bool VKDevice::copyTexture(Texture *dest, const Origin &origin, const Slice &dest_slice, Texture *src, const Region &region, const Slice &src_slice) const {
	VKTexture *d = vk_texture(dest), *s = vk_texture(src);
	return d != nullptr && s != nullptr && context != nullptr && d->copy(context, origin, dest_slice, s, region, src_slice);
}

bool VKDevice::clearTexture(Texture *texture, const Region &region, const Slice &slice, const void *value) const {
	VKTexture *t = vk_texture(texture);
	return t != nullptr && context != nullptr && t->clear(context, region, slice, value);
}

bool VKDevice::bindTexture(Texture *texture, const Region *regions, uint32_t num_regions, const Slice *slices, uint32_t num_slices, bool bind, Fence *fence) const {
	VKTexture *t = vk_texture(texture);
	VkFence vk_fence = (fence != nullptr && fence->getPlatform() == Vulkan) ? static_cast<VKFence*>(fence)->getFence() : VK_NULL_HANDLE;
	return t != nullptr && context != nullptr && t->bind(context, regions, num_regions, slices, num_slices, bind, vk_fence);
}

bool VKDevice::createMipmaps(Texture *texture, const Slice &slice) const {
	VKTexture *t = vk_texture(texture);
	return t != nullptr && context != nullptr && t->createMipmaps(context, slice);
}

bool VKDevice::flushTexture(Texture *texture, const Slice &slice, Texture::Flags flags) const {
	VKTexture *t = vk_texture(texture);
	if(t == nullptr || context == nullptr || !t->isCreated()) return false;
	// One target layout, derived from the flags, is applied to the given slice.
	t->setTextureLayout(context, VKTexture::getTextureLayoutFlags(flags), slice);
	return true;
}

bool VKDevice::flushTextures(Texture **textures, uint32_t count, Texture::Flags flags) const {
	if(count == 0) return true;
	if(textures == nullptr || context == nullptr || count > MaxBarriers) return false;
	VkImageMemoryBarrier barriers[MaxBarriers];
	uint32_t num_barriers = 0, src_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, dest_stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
	// Every texture moves to this same layout, each over the slice its own getSlice returns.
	VkImageLayout layout = VKTexture::getTextureLayoutFlags(flags);
	for(uint32_t i = 0; i < count; i++) {
		VKTexture *t = vk_texture(textures[i]);
		// Foreign and uncreated textures are skipped, as are those for which no barrier is built;
		// only built barriers advance num_barriers.
		if(t == nullptr || !t->isCreated() || !t->setTextureLayout(barriers[num_barriers], layout, t->getSlice())) continue;
		src_stages |= VK::getPipelineStageMask(barriers[num_barriers].srcAccessMask);
		dest_stages |= VK::getPipelineStageMask(barriers[num_barriers].dstAccessMask);
		num_barriers++;
	}
	if(num_barriers > 0) {
		// This is the same single batched barrier as in flushBuffers, here with image barriers
		// only.
		context->getAdapter()->vkCmdPipelineBarrier(context->getCommand(), src_stages, dest_stages, 0, 0, nullptr, 0, nullptr, num_barriers, barriers);
	}
	return true;
}

void VKDevice::releaseTexture(Texture *texture) const {
	VKTexture *t = vk_texture(texture);
	if(t == nullptr) return;
	if(context != nullptr) t->clear(context);
	delete t;
}

//
// submission
//

bool VKDevice::execute(Device *device) const {
	if(device == nullptr || device->getPlatform() != Vulkan || context == nullptr) return false;
	// The static_cast relies on the platform check above it.
	VKContext *other = static_cast<VKDevice*>(device)->context;
	return other != nullptr && context->execute(other);
}

bool VKDevice::flip(Fence *fence) const {
	if(context == nullptr) return false;
	// The fence is signalled before the flip, and a failed signal stops the flip before anything
	// is submitted.
	if(fence != nullptr && !signalFence(fence)) return false;
	return context->flip(true, false);
}

bool VKDevice::flush() const {
	// Submits without a fence.
	return context != nullptr && context->flush(true, VK_NULL_HANDLE);
}

bool VKDevice::finish() const {
	return context != nullptr && context->finish(true, false);
}

} // namespace Velk
