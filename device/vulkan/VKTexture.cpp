// Vulkan textures: creation from flags or images, uploads, downloads, copies, clears, mip chains and layout tracking.
#include "device/vulkan/VKTexture.h"

#include <cstring>

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKBuffer.h"
#include "device/vulkan/VKContext.h"
#include "device/vulkan/VKHostBlock.h"

namespace Velk {

VKTexture::VKTexture(uint32_t index) : Texture(index) {
}

VKTexture::~VKTexture() {
	clear();
}

// The adapter comes from the global table on each call, so it is null when the index has none.
VKAdapter *VKTexture::get_adapter() const {
	return VK::getAdapter(adapter_index);
}

//
// release
//

void VKTexture::release(VKContext *context) {
	// Sparse textures hold their memory in tiles and tails rather than in memory. Any bound piece
	// means the adapter must be found to free it.
	bool bound = false;
	for(const VK::MemoryPtr &tile : tiles) bound |= !tile.empty();
	for(const VK::MemoryPtr &tail : tails) bound |= !tail.empty();
	// The adapter is looked up only when there is an image or memory to destroy.
	VKAdapter *adapter = (image != VK_NULL_HANDLE || !memory.empty() || bound) ? get_adapter() : nullptr;
	// Closes any exported handle; -1 marks that the texture holds none.
	VKBuffer::close_handle(handle);
	handle = -1;
	// With a context, every Vulkan object goes through the context's release calls, in the order
	// view, image, memory, tiles, tails.
	if(context != nullptr) {
		if(image_view != VK_NULL_HANDLE) context->releaseImageView(image_view);
		if(image != VK_NULL_HANDLE) context->releaseImage(image);
		if(!memory.empty()) context->releaseMemory(memory);
		for(VK::MemoryPtr &tile : tiles) {
			if(!tile.empty()) context->releaseMemory(tile);
		}
		for(VK::MemoryPtr &tail : tails) {
			if(!tail.empty()) context->releaseMemory(tail);
		}
		// work in flight may still read the host block: this reference goes with the frame, after the memory
		context->releaseHostBlock(host_block);
	} else {
		if(adapter != nullptr) {
			// Without a context, the view and image are destroyed at once, before the memory under
			// them is freed.
			if(image_view != VK_NULL_HANDLE) vkDestroyImageView(adapter->device, image_view, VK::getAllocator());
			if(image != VK_NULL_HANDLE) vkDestroyImage(adapter->device, image, VK::getAllocator());
			adapter->freeMemory(memory);
			for(VK::MemoryPtr &tile : tiles) adapter->freeMemory(tile);
			for(VK::MemoryPtr &tail : tails) adapter->freeMemory(tail);
		}
		// after the memory imported from it; a texture sharing the block keeps it
		if(host_block != nullptr) host_block->release();
	}
	// All state is reset after either path, so the texture can be created again. The base clear
	// runs last, after the Vulkan fields that depend on its format and sizes.
	host_block = nullptr;
	host_memory = nullptr;
	image_view = VK_NULL_HANDLE;
	image = VK_NULL_HANDLE;
	memory.clear();
	tiles.clear();
	tails.clear();
	level_tiles.clear();
	num_tiles = 0;
	single_tail = false;
	sparse_requirements = {};
	sparse_memory = {};
	vk_format = 0;
	layout = VK_IMAGE_LAYOUT_UNDEFINED;
	Texture::clear();
}

void VKTexture::clear() {
	// Clearing without a context destroys at once, and the destructor takes this path.
	release(nullptr);
}

void VKTexture::clear(VKContext *context) {
	release(context);
}

//
// flags to Vulkan
//

uint32_t VKTexture::get_usage(Flags flags) const {
	// Every texture can be uploaded to and sampled.
	uint32_t usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
	// Mipmaps need transfer source usage, because createMipmaps blits each level from the one
	// above it.
	if(flags & (FlagSource | FlagMipmaps)) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
	if(flags & FlagSurface) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
	// A target gets colour or depth attachment usage according to its format. A format that is
	// neither gets no attachment usage.
	if(flags & FlagTarget) {
		if(isColorFormat(format)) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
		else if(isDepthFormat(format)) usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
	}
	return usage;
}

uint32_t VKTexture::get_memory_flags(Flags flags) {
	// Written or shared textures get host-visible memory. Read-only ones also ask for cached
	// memory, so CPU reads are fast. All others get device-local memory.
	if(flags & (FlagWrite | FlagShared)) return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
	if(flags & FlagRead) return VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
	return VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
}

uint32_t VKTexture::getAspectMask() const {
	if(format >= FormatNum) return 0;
	// A depth format gets the stencil aspect too only when it holds stencil.
	if(isDepthFormat(format)) return VK_IMAGE_ASPECT_DEPTH_BIT | (isStencilFormat(format) ? VK_IMAGE_ASPECT_STENCIL_BIT : 0);
	return VK_IMAGE_ASPECT_COLOR_BIT;
}

VkImageLayout VKTexture::getTextureLayoutFlags(Flags flags) {
	// Flags are checked in this order, so a texture that is both target and source reports the
	// transfer destination layout.
	if(flags & FlagTarget) return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
	if(flags & FlagSource) return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
	if(flags & FlagSurface) return VK_IMAGE_LAYOUT_GENERAL;
	return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

bool VKTexture::check(uint32_t adapter_index, Format format, Flags flags) {
	// A format counts as supported only if it is known, has a Vulkan equivalent in
	// texture_formats, and the adapter's optimal tiling offers every needed feature.
	if(format == FormatUnknown || format >= FormatNum || texture_formats[format] == VK_FORMAT_UNDEFINED) return false;
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return false;
	uint32_t features = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
	if(flags & FlagSurface) features |= VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
	if(flags & FlagTarget) {
		if(isColorFormat(format)) features |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
		else if(isDepthFormat(format)) features |= VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
	}
	VkFormatProperties properties = {};
	// The features are read from the adapter's first physical device.
	vkGetPhysicalDeviceFormatProperties(adapter->physical_devices[0], (VkFormat)texture_formats[format], &properties);
	return (properties.optimalTilingFeatures & features) == features;
}

// the access of a layout for barriers; storage images in GENERAL are read and written by shaders
static uint32_t get_layout_access(VkImageLayout layout) {
	if(layout == VK_IMAGE_LAYOUT_GENERAL) return VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
	return VK::getLayoutAccessMask(layout);
}

// layouts written in: a repeated use still needs a barrier between the writes
static bool is_write_layout(VkImageLayout layout) {
	return layout == VK_IMAGE_LAYOUT_GENERAL || layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL || layout == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL || layout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
}

VkImageSubresourceRange VKTexture::getSubresource(const Slice &slice) const {
	VkImageSubresourceRange range = {};
	range.aspectMask = getAspectMask();
	range.baseMipLevel = slice.mipmap;
	range.levelCount = slice.mipmaps;
	// Faces are grouped per layer. For example, a cube with 6 faces, at layer 2 face 3, starts at
	// array layer 15.
	range.baseArrayLayer = faces * slice.layer + slice.face;
	range.layerCount = slice.faces * slice.layers;
	return range;
}

// One layout is kept for the whole texture, so every transition covers all of it whatever slice is named:
// a part left behind would no longer be in the layout recorded for it.
bool VKTexture::setTextureLayout(VKContext *context, VkImageLayout new_layout, const Slice &) {
	// The same read-only layout needs no barrier. A repeated write layout still gets one, so two
	// transfers into the texture are ordered.
	if(layout == new_layout && !is_write_layout(layout)) return false;
	// The barrier is recorded on the context at once, covering the whole texture.
	context->barrier(image, get_layout_access(layout), get_layout_access(new_layout), layout, new_layout, getSubresource(getSlice()));
	layout = new_layout;
	return true;
}

bool VKTexture::setTextureLayout(VkImageMemoryBarrier &barrier, VkImageLayout new_layout, const Slice &) {
	if(layout == new_layout && !is_write_layout(layout)) return false;
	// This form fills the caller's barrier instead of recording it, so several textures can share
	// one vkCmdPipelineBarrier. The stored layout changes as if the barrier had run.
	VK::barrier(barrier, image, get_layout_access(layout), get_layout_access(new_layout), layout, new_layout, getSubresource(getSlice()));
	layout = new_layout;
	return true;
}

VkImageView VKTexture::getTextureView(const Slice &slice) const {
	if(type == TypeUnknown || image == VK_NULL_HANDLE) return VK_NULL_HANDLE;
	VkImageViewCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
	info.image = image;
	info.format = (VkFormat)vk_format;
	info.subresourceRange = getSubresource(slice);
	if(type == TypeCube) {
		// A single face gets a 2D view. A cube array view is used only when the texture has
		// several layers and the slice spans more than one.
		if(slice.faces == 1) info.viewType = VK_IMAGE_VIEW_TYPE_2D;
		else if(slice.layers == 1 || layers < 2) info.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
		else info.viewType = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY;
	} else if(type == Type3D) {
		info.viewType = VK_IMAGE_VIEW_TYPE_3D;
	} else {
		// A plain texture gets an array view only when both the texture and the slice have more
		// than one layer.
		info.viewType = (slice.layers > 1 && layers > 1) ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
	}
	VkImageView view = VK_NULL_HANDLE;
	// A new view is created on each call, and the caller owns it.
	if(VK::error(vkCreateImageView(get_adapter()->device, &info, VK::getAllocator(), &view))) {
		Log::print(Log::Error, "VKTexture::getTextureView(): can't create texture view\n");
		return VK_NULL_HANDLE;
	}
	return view;
}

//
// creation
//

bool VKTexture::check_create(VKAdapter *adapter, const VkImageCreateInfo &info, uint32_t handle_type) const {
	const VkPhysicalDeviceFeatures *features = adapter->getFeatures();
	const VkPhysicalDeviceLimits *limits = adapter->getLimits();
	// A cube array needs the imageCubeArray device feature.
	if(type == TypeCube && layers >= 2 && !features->imageCubeArray) {
		Log::print(Log::Error, "VKTexture::create(): Cube array texture is not supported\n");
		return false;
	}
	uint32_t f = info.format;
	// These checks rely on each compressed family lying in one contiguous range of VkFormat
	// values.
	bool bc = (f >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && f <= VK_FORMAT_BC7_SRGB_BLOCK);
	bool etc = (f >= VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK && f <= VK_FORMAT_EAC_R11G11_SNORM_BLOCK);
	bool astc = (f >= VK_FORMAT_ASTC_4x4_UNORM_BLOCK && f <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK);
	if((bc && !features->textureCompressionBC) || (etc && !features->textureCompressionETC2) || (astc && !features->textureCompressionASTC_LDR)) {
		Log::printf(Log::Error, "VKTexture::create(): %s format is not supported\n", getFormatName(format));
		return false;
	}
	if((info.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT) && !features->sparseBinding) {
		Log::print(Log::Error, "VKTexture::create(): sparse binding is not supported\n");
		return false;
	}
	if(info.flags & VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT) {
		if(type == Type3D && !features->sparseResidencyImage3D) {
			Log::print(Log::Error, "VKTexture::create(): 3D sparse residency is not supported\n");
			return false;
		}
		if(type != Type3D && !features->sparseResidencyImage2D) {
			Log::print(Log::Error, "VKTexture::create(): 2D sparse residency is not supported\n");
			return false;
		}
	}
	// Sparse images skip the size limits. Others must fit the limit of their image type, and any
	// array must fit the layer limit.
	if(!(info.flags & VK_IMAGE_CREATE_SPARSE_BINDING_BIT)) {
		bool fits = true;
		if(type == Type3D) fits = (width <= limits->maxImageDimension3D && height <= limits->maxImageDimension3D && depth <= limits->maxImageDimension3D);
		else if(type == TypeCube) fits = (width <= limits->maxImageDimensionCube && height <= limits->maxImageDimensionCube);
		else fits = (width <= limits->maxImageDimension2D && height <= limits->maxImageDimension2D);
		if(layers > 1 && layers > limits->maxImageArrayLayers) fits = false;
		// an empty extent is no image at all
		if(width == 0 || height == 0 || depth == 0 || layers == 0) fits = false;
		if(!fits) {
			Log::printf(Log::Error, "VKTexture::create_texture(): can't create %s texture\n", getDescription().get());
			return false;
		}
	}
	// A non-zero handle type needs the adapter's export support, the properties2 query, and for
	// host memory the host-pointer extension. The format is then asked whether it can be imported
	// and exported with that handle.
	if(handle_type != 0) {
		bool host = (handle_type == VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT);
		if(!adapter->KHR_external_memory_fd || !VKBuffer::can_export()) {
			Log::print(Log::Error, "VKTexture::create(): external memory is not supported\n");
			return false;
		}
		if(vkGetPhysicalDeviceImageFormatProperties2 == nullptr) {
			Log::print(Log::Error, "VKTexture::create(): get device properties2 is not supported\n");
			return false;
		}
		if(host && (!adapter->EXT_external_memory_host || vkGetMemoryHostPointerPropertiesEXT == nullptr)) {
			Log::print(Log::Error, "VKTexture::create(): external memory host is not supported\n");
			return false;
		}
		VkPhysicalDeviceExternalImageFormatInfo external_info = {};
		external_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO;
		external_info.handleType = (VkExternalMemoryHandleTypeFlagBits)handle_type;
		VkPhysicalDeviceImageFormatInfo2 format_info = {};
		format_info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2;
		format_info.pNext = &external_info;
		format_info.format = info.format;
		format_info.type = info.imageType;
		format_info.tiling = info.tiling;
		format_info.usage = info.usage;
		format_info.flags = info.flags;
		VkExternalImageFormatProperties external_properties = {};
		external_properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES;
		VkImageFormatProperties2 properties = {};
		properties.sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2;
		properties.pNext = &external_properties;
		if(vkGetPhysicalDeviceImageFormatProperties2(adapter->physical_devices[0], &format_info, &properties) != VK_SUCCESS) {
			Log::printf(Log::Error, "VKTexture::create(): can't get %s texture properties\n", getDescription().get());
			return false;
		}
		uint32_t features_mask = external_properties.externalMemoryProperties.externalMemoryFeatures;
		// A host allocation is only imported, so only the import bit is needed for it; every other
		// handle type needs both bits.
		if(!host && !(features_mask & VK_EXTERNAL_MEMORY_FEATURE_EXPORTABLE_BIT)) {
			Log::printf(Log::Error, "VKTexture::create(): can't export %s texture\n", getDescription().get());
			return false;
		}
		if(!(features_mask & VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT)) {
			Log::printf(Log::Error, "VKTexture::create(): can't import %s texture\n", getDescription().get());
			return false;
		}
	}
	return true;
}

// the handle type of the memory a texture with these flags exports or imports; 0 for its own memory
static uint32_t get_handle_type(Texture::Flags flags) {
	// Shared is tested first, so a texture with both flags uses host-allocation memory.
	if(flags & Texture::FlagShared) return VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
	if(flags & Texture::FlagInterop) return VKBuffer::get_handle_type();
	return 0;
}

bool VKTexture::create_image(VKAdapter *adapter, uint32_t samples, Flags image_flags, uint32_t handle_type) {
	// The Vulkan format is kept in vk_format, and views and the release reset both use it.
	vk_format = (format < FormatNum) ? texture_formats[format] : (uint32_t)VK_FORMAT_UNDEFINED;
	if(vk_format == VK_FORMAT_UNDEFINED) {
		Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", (format < FormatNum) ? getFormatName(format) : "Unknown");
		return false;
	}
	VkExternalMemoryImageCreateInfo external_info = {};
	external_info.sType = VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO;
	external_info.handleTypes = handle_type;
	VkImageCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
	// The external-memory record is chained only when a handle type is asked for.
	info.pNext = (handle_type != 0) ? &external_info : nullptr;
	if(type == TypeCube) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
	// Sparse textures are made with both binding and residency.
	if(image_flags & FlagSparse) info.flags |= VK_IMAGE_CREATE_SPARSE_BINDING_BIT | VK_IMAGE_CREATE_SPARSE_RESIDENCY_BIT;
	info.imageType = (type == Type3D) ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
	info.format = (VkFormat)vk_format;
	info.extent = { width, height, depth };
	info.mipLevels = mipmaps;
	// Faces and layers share array layers, so a cube of 2 layers has 12.
	info.arrayLayers = (uint32_t)faces * layers;
	info.samples = (VkSampleCountFlagBits)samples;
	// Host-accessed textures use linear tiling, so their memory has a plain row layout.
	info.tiling = (image_flags & (FlagRead | FlagWrite | FlagShared)) ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
	info.usage = get_usage(image_flags);
	info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
	info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
	// check_create runs first, so an unsupported image never reaches vkCreateImage. Either failure
	// leaves image null.
	if(!check_create(adapter, info, handle_type) || VK::error(vkCreateImage(adapter->device, &info, VK::getAllocator(), &image))) {
		image = VK_NULL_HANDLE;
		Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getDescription().get());
		return false;
	}
	return true;
}

bool VKTexture::allocate_memory(VKAdapter *adapter, Flags memory_flags, void *next, uint32_t type_bits) {
	VkMemoryRequirements requirements;
	vkGetImageMemoryRequirements(adapter->device, image, &requirements);
	// A non-zero mask narrows the memory types to those that can import the given memory.
	if(type_bits != 0) requirements.memoryTypeBits &= type_bits;
	if(host_memory != nullptr) {
		// an imported host block covers whole units of the import alignment
		uint64_t alignment = requirements.alignment;
		uint64_t host_alignment = adapter->getExternalMemoryHostPropertiesEXT()->minImportedHostPointerAlignment;
		if(alignment < host_alignment) alignment = host_alignment;
		// For example, a size of 70000 with a 65536 alignment becomes 131072.
		requirements.size = (requirements.size + alignment - 1) / alignment * alignment;
	}
	memory = adapter->allocateMemory(requirements, get_memory_flags(memory_flags), next);
	if(memory.empty()) {
		Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
		return false;
	}
	// If binding fails, the memory is kept in the member and freed by the caller's clear.
	if(VK::error(vkBindImageMemory(adapter->device, image, memory.memory, memory.offset))) {
		Log::printf(Log::Error, "VKTexture::create(): can't bind %s texture memory\n", getDescription().get());
		return false;
	}
	return true;
}

// a zeroed host block aligned for import, and the memory that imports it
bool VKTexture::allocate_shared(VKAdapter *adapter) {
	VkMemoryRequirements requirements;
	vkGetImageMemoryRequirements(adapter->device, image, &requirements);
	uint64_t alignment = requirements.alignment;
	uint64_t host_alignment = adapter->getExternalMemoryHostPropertiesEXT()->minImportedHostPointerAlignment;
	if(alignment < host_alignment) alignment = host_alignment;
	// The block is sized to whole alignment units, plus one more unit, so that its start can be
	// rounded up inside it.
	uint64_t host_size = (requirements.size + alignment - 1) / alignment * alignment;
	host_block = VKHostBlock::create(host_size + alignment);
	if(host_block == nullptr) {
		Log::printf(Log::Error, "VKTexture::create(): can't allocate shared memory for %s texture\n", getDescription().get());
		return false;
	}
	// The pointer is rounded up to the next alignment boundary. For example, with 4096, an address
	// of 5000 becomes 8192.
	host_memory = (void*)(((uintptr_t)host_block->getData() + alignment - 1) / alignment * alignment);
	VkMemoryHostPointerPropertiesEXT pointer_properties = {};
	pointer_properties.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
	if(VK::error(vkGetMemoryHostPointerPropertiesEXT(adapter->device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, host_memory, &pointer_properties))) {
		Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
		return false;
	}
	VkImportMemoryHostPointerInfoEXT host_info = {};
	host_info.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
	host_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
	host_info.pHostPointer = host_memory;
	// The memory types are narrowed to those that can import this pointer. host_memory is already
	// set, so allocate_memory rounds the size the same way.
	return allocate_memory(adapter, flags, &host_info, pointer_properties.memoryTypeBits);
}

bool VKTexture::create(Type t, Format f, const Size &size, uint32_t l, Flags fl) {
	// Any earlier image is dropped first. Each failure below calls clear again, so nothing is left
	// half made.
	clear();
	if(!init(t, f, size, l, fl)) {
		Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
		return false;
	}
	VKAdapter *adapter = get_adapter();
	uint32_t handle_type = get_handle_type(flags);
	if(adapter == nullptr || !adapter->isCreated() || !create_image(adapter, getMultisample(), flags, handle_type)) {
		clear();
		return false;
	}
	// A sparse texture gets no memory here; its tiles are bound later.
	if(flags & FlagSparse) {
		// no memory until tiles are bound
		VkMemoryRequirements requirements;
		vkGetImageMemoryRequirements(adapter->device, image, &requirements);
		uint32_t count = 0;
		vkGetImageSparseMemoryRequirements(adapter->device, image, &count, nullptr);
		Array<VkSparseImageMemoryRequirements> sparse(count);
		if(count != 0) vkGetImageSparseMemoryRequirements(adapter->device, image, &count, sparse.get());
		if(count == 0) {
			Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getDescription().get());
			clear();
			return false;
		}
		// Only the first sparse requirement record is used.
		init_sparse(requirements, sparse[0]);
	} else if(flags & FlagShared) {
		if(!allocate_shared(adapter)) {
			clear();
			return false;
		}
	} else {
		VkExportMemoryAllocateInfo export_info = {};
		export_info.sType = VK_STRUCTURE_TYPE_EXPORT_MEMORY_ALLOCATE_INFO;
		export_info.handleTypes = handle_type;
		// Exportable memory chains the export record. Otherwise the memory is plain.
		if(!allocate_memory(adapter, flags, (handle_type != 0) ? &export_info : nullptr, 0)) {
			clear();
			return false;
		}
		if(handle_type != 0) {
			// The exported descriptor is kept in handle, and release closes it.
			handle = VKBuffer::export_handle(adapter, memory.memory);
			if(handle < 0) {
				Log::printf(Log::Error, "VKTexture::create(): can't get %s handle\n", getDescription().get());
				clear();
				return false;
			}
		}
	}
	// The view of the whole texture is made last, once memory is bound.
	image_view = getTextureView(getSlice());
	if(image_view == VK_NULL_HANDLE) {
		clear();
		return false;
	}
	return true;
}

bool VKTexture::create(VKContext *context, const Image &src, Flags fl) {
	clear();
	Image storage;
	const Image *image_ptr = &src;
	// init may write a converted image into storage and point image_ptr at it. That is why both
	// are passed and image_ptr is used from here on.
	if(!init(image_ptr, storage, fl)) {
		Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
		return false;
	}
	VKAdapter *adapter = get_adapter();
	// An image texture always has one sample and its own memory, with no handle.
	if(adapter == nullptr || !adapter->isCreated() || !create_image(adapter, VK_SAMPLE_COUNT_1_BIT, flags, 0) || !allocate_memory(adapter, flags, nullptr, 0)) {
		clear();
		return false;
	}
	// the image's levels beyond the texture's are left out
	Slice src_slice = image_ptr->getSlice();
	if(src_slice.mipmaps > mipmaps) src_slice.mipmaps = mipmaps;
	if(!set(context, Origin(), getSlice(), *image_ptr, src_slice)) {
		Log::printf(Log::Error, "VKTexture::create(): can't set %s texture\n", getDescription().get());
		clear();
		return false;
	}
	// After the upload the texture is left ready for sampling.
	setTextureLayout(context, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, getSlice());
	image_view = getTextureView(getSlice());
	if(image_view == VK_NULL_HANDLE) {
		// The upload is already recorded against the image, so it is released through the context.
		clear(context);
		return false;
	}
	return true;
}

bool VKTexture::create(VKTexture *other) {
	clear();
	if(!init(other)) {
		Log::print(Log::Error, "VKTexture::create(): can't init texture\n");
		return false;
	}
	// the image is made as the other one was, so that the shared memory fits it
	Flags image_flags = other->getFlags();
	// A host pointer on the other texture means it was shared. Otherwise its memory must have been
	// exported as a descriptor.
	bool host = (other->host_memory != nullptr);
	uint32_t handle_type = host ? (uint32_t)VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT : VKBuffer::get_handle_type();
	VKAdapter *adapter = get_adapter();
	if(adapter == nullptr || !adapter->isCreated() || (!host && other->handle < 0)) {
		Log::printf(Log::Error, "VKTexture::create(): can't create %s texture\n", getDescription().get());
		clear();
		return false;
	}
	if(!create_image(adapter, other->getMultisample(), image_flags, handle_type)) {
		clear();
		return false;
	}
	VkImportMemoryHostPointerInfoEXT host_info = {};
	host_info.sType = VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT;
	host_info.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
	host_info.pHostPointer = other->host_memory;
	// The import keeps to the memory type of the other's allocation.
	uint32_t type_bits = 1u << other->memory.type;
	void *next = nullptr;
	int32_t import = -1;
	alignas(8) uint8_t import_storage[VKBuffer::ImportInfoSize];
	if(host) {
		VkMemoryHostPointerPropertiesEXT pointer_properties = {};
		pointer_properties.sType = VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT;
		// If the query fails, type_bits stays as the other's memory type alone.
		if(!VK::error(vkGetMemoryHostPointerPropertiesEXT(adapter->device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT, other->host_memory, &pointer_properties))) {
			type_bits &= pointer_properties.memoryTypeBits;
		}
		next = &host_info;
		// the imported memory reads the other's block: it stays while this texture lives, whoever is cleared first
		host_block = other->host_block->retain();
	} else {
		// a successful import owns the descriptor it is given, so the other texture keeps its own
		import = VKBuffer::duplicate_handle(other->handle);
		// The import record is built in the local storage, which must outlive allocateMemory.
		next = VKBuffer::import_info(import, import_storage);
	}
	// the import covers the whole of the other's memory
	VkMemoryRequirements requirements;
	vkGetImageMemoryRequirements(adapter->device, image, &requirements);
	// The whole of the other's allocation is imported, not just what this image needs.
	requirements.size = other->memory.size;
	requirements.memoryTypeBits &= type_bits;
	memory = adapter->allocateMemory(requirements, get_memory_flags(image_flags), next);
	if(memory.empty()) {
		// On failure the duplicate descriptor is still this function's to close.
		VKBuffer::close_handle(import);
		Log::printf(Log::Error, "VKTexture::create(): can't allocate %s texture memory\n", getDescription().get());
		clear();
		return false;
	}
	// After a successful import the descriptor belongs to the memory, and release_import lets it
	// go.
	VKBuffer::release_import(import);
	if(VK::error(vkBindImageMemory(adapter->device, image, memory.memory, memory.offset))) {
		Log::printf(Log::Error, "VKTexture::create(): can't bind %s texture memory\n", getDescription().get());
		clear();
		return false;
	}
	image_view = getTextureView(getSlice());
	if(image_view == VK_NULL_HANDLE) {
		clear();
		return false;
	}
	return true;
}

//
// transfers
//

uint64_t VKTexture::get_transfer_size(const Image &img, const Slice &slice, uint64_t alignment) const {
	uint64_t ret = 0;
	// Each level's bytes are rounded up to the alignment. For example, levels of 1000 and 250
	// bytes with alignment 128 give 1024 + 256 = 1280.
	for(uint32_t k = 0; k < slice.mipmaps; k++) {
		uint64_t level = (uint64_t)img.getMipmapSize(slice.mipmap + k, 1) * slice.faces * slice.layers;
		ret += (level + alignment - 1) / alignment * alignment;
	}
	return ret;
}

static uint64_t get_copy_alignment(VKAdapter *adapter) {
	uint64_t ret = adapter->getLimits()->optimalBufferCopyOffsetAlignment;
	// The copy alignment is at least 128 bytes, even when the device allows less.
	return (ret > 128) ? ret : 128;
}

bool VKTexture::set(VKContext *context, const Origin &origin, const Slice &dest_slice, const Image &src, const Slice &src_slice) {
	if(!check_set(origin, dest_slice, src, src_slice)) {
		Log::print(Log::Error, "VKTexture::set(): can't set texture\n");
		return false;
	}
	Image converted;
	const Image *img = &src;
	Format upload_format = image_formats[format];
	// The image is converted when its format is not the texture's upload format. A format with no
	// upload format, or a failed conversion, gives no data and is refused.
	if(upload_format == FormatUnknown || !isSameFormats(src.getFormat(), upload_format)) {
		if(upload_format != FormatUnknown) converted = src.toFormat(upload_format);
		if(!converted.hasData()) {
			Log::print(Log::Error, "VKTexture::set(): can't convert image format\n");
			return false;
		}
		img = &converted;
	}
	if(flags & FlagWrite) {
		Log::print(Log::Error, "VKTexture::set(): not implemented yet\n");
		return false;
	}
	VKAdapter *adapter = get_adapter();
	uint64_t alignment = get_copy_alignment(adapter);
	uint64_t size = get_transfer_size(*img, src_slice, alignment);
	// One upload buffer holds every level, laid out the way get_transfer_size counted it.
	VK::BufferPtr ptr = context->getUploadBuffer((uint32_t)alignment, size);
	if(ptr.buffer == VK_NULL_HANDLE || ptr.data == nullptr) {
		Log::print(Log::Error, "VKTexture::set(): can't get upload buffer\n");
		return false;
	}
	Array<VkBufferImageCopy> regions;
	uint32_t block_height = getFormatBlockHeight(img->getFormat());
	uint64_t offset = 0;
	for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
		uint32_t src_level = src_slice.mipmap + k, dest_level = dest_slice.mipmap + k;
		VkBufferImageCopy region = {};
		region.bufferOffset = ptr.offset + offset;
		// The row count is at least one block, so a 2-row level of a 4-row block format gets 4.
		region.bufferImageHeight = (img->getHeight(src_level) > block_height) ? img->getHeight(src_level) : block_height;
		region.imageSubresource.aspectMask = getAspectMask();
		region.imageSubresource.mipLevel = dest_level;
		region.imageSubresource.baseArrayLayer = faces * dest_slice.layer + dest_slice.face;
		region.imageSubresource.layerCount = src_slice.faces * src_slice.layers;
		// The origin scales with the destination level. For example, x = 64 written at level 2
		// starts at 16.
		region.imageOffset = { (int32_t)(origin.x >> dest_level), (int32_t)(origin.y >> dest_level), (int32_t)(origin.z >> dest_level) };
		region.imageExtent = { img->getWidth(src_level), img->getHeight(src_level), img->getDepth(src_level) };
		regions.append(region);
		uint64_t level_size = img->getMipmapSize(src_level, 1);
		for(uint32_t layer = 0; layer < src_slice.layers; layer++) {
			for(uint32_t face = 0; face < src_slice.faces; face++) {
				// Faces are packed within each layer, matching the array-layer order of
				// getSubresource.
				img->getData((uint8_t*)ptr.data + offset, Slice(src_slice.face + face, 1, src_slice.layer + layer, 1, src_level, 1), 1);
				offset += level_size;
			}
		}
		// Each level starts on an alignment boundary, as in get_transfer_size.
		offset = (offset + alignment - 1) / alignment * alignment;
	}
	// The texture is moved to the transfer layout before the copy is recorded.
	setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, getSlice());
	adapter->vkCmdCopyBufferToImage(context->getCommand(), ptr.buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, regions.size(), regions.get());
	return true;
}

bool VKTexture::get(VKContext *context, const Slice &src_slice, Image &dest, const Slice &dest_slice) {
	if(!check_get(src_slice, dest, dest_slice)) {
		Log::print(Log::Error, "VKTexture::get(): can't get texture\n");
		return false;
	}
	if(flags & FlagRead) {
		Log::print(Log::Error, "VKTexture::get(): not implemented yet\n");
		return false;
	}
	// a texture stored with more channels than its format downloads into an image of the stored layout first
	Image stored;
	Image *img = &dest;
	Slice img_slice = dest_slice;
	Format download_format = image_formats[format];
	// A destination whose format differs from the stored layout gets a temporary image of that
	// layout. It is converted at the end.
	if(download_format != FormatUnknown && !isSameFormats(dest.getFormat(), download_format)) {
		if(!stored.create(dest.getType(), download_format, dest.getSize(), dest.getLayers(), dest.getMipmaps() > 1)) {
			Log::print(Log::Error, "VKTexture::get(): can't get texture\n");
			return false;
		}
		img = &stored;
	}
	VKAdapter *adapter = get_adapter();
	uint64_t alignment = get_copy_alignment(adapter);
	// The destination's position is used with the source's counts, so the transfer is sized from
	// the image that receives the bytes.
	Slice level_slice(img_slice.face, src_slice.faces, img_slice.layer, src_slice.layers, img_slice.mipmap, src_slice.mipmaps);
	uint64_t size = get_transfer_size(*img, level_slice, alignment);
	VK::BufferPtr ptr = context->getDownloadBuffer((uint32_t)alignment, size);
	if(ptr.buffer == VK_NULL_HANDLE || ptr.data == nullptr) {
		Log::print(Log::Error, "VKTexture::get(): can't get download buffer\n");
		return false;
	}
	Array<VkBufferImageCopy> regions;
	uint32_t block_height = getFormatBlockHeight(img->getFormat());
	uint64_t offset = 0;
	for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
		uint32_t src_level = src_slice.mipmap + k, dest_level = img_slice.mipmap + k;
		VkBufferImageCopy region = {};
		region.bufferOffset = ptr.offset + offset;
		region.bufferImageHeight = (getHeight(src_level) > block_height) ? getHeight(src_level) : block_height;
		region.imageSubresource.aspectMask = getAspectMask();
		region.imageSubresource.mipLevel = src_level;
		region.imageSubresource.baseArrayLayer = faces * src_slice.layer + src_slice.face;
		region.imageSubresource.layerCount = src_slice.faces * src_slice.layers;
		region.imageExtent = { getWidth(src_level), getHeight(src_level), getDepth(src_level) };
		regions.append(region);
		// The offset advances level by level as in set, so the readback loop below finds each
		// level where the copy put it.
		offset += (uint64_t)img->getMipmapSize(dest_level, 1) * src_slice.faces * src_slice.layers;
		offset = (offset + alignment - 1) / alignment * alignment;
	}
	setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, getSlice());
	adapter->vkCmdCopyImageToBuffer(context->getCommand(), image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, ptr.buffer, regions.size(), regions.get());
	// finish waits until the GPU is done, because the download buffer is read on the CPU right
	// after.
	if(!context->finish()) {
		Log::print(Log::Error, "VKTexture::get(): can't get texture\n");
		return false;
	}
	offset = 0;
	for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
		uint32_t dest_level = img_slice.mipmap + k;
		uint64_t level_size = img->getMipmapSize(dest_level, 1);
		for(uint32_t layer = 0; layer < src_slice.layers; layer++) {
			for(uint32_t face = 0; face < src_slice.faces; face++) {
				img->setData((const uint8_t*)ptr.data + offset, Slice(img_slice.face + face, 1, img_slice.layer + layer, 1, dest_level, 1), 1);
				offset += level_size;
			}
		}
		offset = (offset + alignment - 1) / alignment * alignment;
	}
	if(img != &dest) {
		Image converted = stored.toFormat(dest.getFormat());
		// The converted image is copied into dest at the same position and counts that were
		// downloaded.
		if(!converted.hasData() || !dest.copy(converted, level_slice, level_slice)) {
			Log::print(Log::Error, "VKTexture::get(): can't convert image format\n");
			return false;
		}
	}
	return true;
}

bool VKTexture::copy(VKContext *context, const Origin &origin, const Slice &dest_slice, VKTexture *src, const Region &region, const Slice &src_slice) {
	if(src == nullptr || src == this || !check_copy(origin, dest_slice, src, region, src_slice)) {
		Log::print(Log::Error, "VKTexture::copy(): can't copy texture\n");
		return false;
	}
	VkImageMemoryBarrier barriers[2];
	uint32_t num_barriers = 0;
	uint32_t src_stages = 0;
	// The stage mask starts from this texture's current layout, read before setTextureLayout
	// changes it.
	src_stages |= VK::getPipelineStageMask(get_layout_access(layout));
	if(setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, dest_slice)) num_barriers++;
	// The source's access is also taken before its layout changes.
	uint32_t src_access = get_layout_access(src->layout);
	if(src->setTextureLayout(barriers[num_barriers], VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src_slice)) {
		src_stages |= VK::getPipelineStageMask(src_access);
		num_barriers++;
	}
	VKAdapter *adapter = get_adapter();
	VkCommandBuffer command = context->getCommand();
	if(num_barriers > 0) {
		adapter->vkCmdPipelineBarrier(command, src_stages, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, num_barriers, barriers);
	}
	Array<VkImageCopy> copies;
	// A size halves with each level but never drops below 1; for example, a width of 5 at level 3
	// becomes 1.
	auto shift = [](uint32_t value, uint32_t k) { uint32_t ret = value >> k; return (ret > 0) ? ret : 1u; };
	for(uint32_t k = 0; k < src_slice.mipmaps; k++) {
		VkImageCopy copy = {};
		copy.srcSubresource.aspectMask = getAspectMask();
		copy.srcSubresource.mipLevel = src_slice.mipmap + k;
		copy.srcSubresource.baseArrayLayer = src->faces * src_slice.layer + src_slice.face;
		copy.srcSubresource.layerCount = src_slice.faces * src_slice.layers;
		copy.srcOffset = { (int32_t)(region.x >> k), (int32_t)(region.y >> k), (int32_t)(region.z >> k) };
		copy.dstSubresource.aspectMask = getAspectMask();
		copy.dstSubresource.mipLevel = dest_slice.mipmap + k;
		copy.dstSubresource.baseArrayLayer = faces * dest_slice.layer + dest_slice.face;
		copy.dstSubresource.layerCount = src_slice.faces * src_slice.layers;
		copy.dstOffset = { (int32_t)(origin.x >> k), (int32_t)(origin.y >> k), (int32_t)(origin.z >> k) };
		copy.extent = { shift(region.width, k), shift(region.height, k), shift(region.depth, k) };
		copies.append(copy);
	}
	// Both layouts are now the transfer ones that the barriers moved them to.
	adapter->vkCmdCopyImage(command, src->image, src->layout, image, layout, copies.size(), copies.get());
	return true;
}

bool VKTexture::clear(VKContext *context, const Region &region, const Slice &slice, const void *value) {
	if(!check_clear(region, slice)) {
		Log::print(Log::Error, "VKTexture::clear(): can't clear texture\n");
		return false;
	}
	// Only a whole mip level can be cleared.
	if(region != getRegion(slice.mipmap)) {
		Log::printf(Log::Error, "VKTexture::clear(): can't clear %s texture region\n", getDescription().get());
		return false;
	}
	float color[4] = {};
	// The value is turned into floats in the texture's format. A null value clears to zeros.
	if(value != nullptr && getPixelFormatValue(format, color, value) == 0) {
		Log::printf(Log::Error, "VKTexture::clear(): can't clear %s texture\n", getFormatName(format));
		return false;
	}
	setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, slice);
	VkImageSubresourceRange range = getSubresource(slice);
	VkCommandBuffer command = context->getCommand();
	if(isDepthFormat(format)) {
		// A depth clear takes the first channel as the depth, and stencil is 0.
		VkClearDepthStencilValue depth_value = { color[0], 0 };
		get_adapter()->vkCmdClearDepthStencilImage(command, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depth_value, 1, &range);
	} else {
		VkClearColorValue color_value;
		memcpy(color_value.float32, color, sizeof(color));
		get_adapter()->vkCmdClearColorImage(command, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color_value, 1, &range);
	}
	return true;
}

bool VKTexture::createMipmaps(VKContext *context, const Slice &slice) {
	if(!(flags & FlagMipmaps) || !Texture::check(slice)) {
		Log::printf(Log::Error, "VKTexture::createMipmaps(): can't create mipmaps for %s texture\n", getDescription().get());
		return false;
	}
	// The whole texture starts in the transfer destination layout.
	setTextureLayout(context, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, getSlice());
	VKAdapter *adapter = get_adapter();
	VkCommandBuffer command = context->getCommand();
	// Each pass reads level m and writes level m+1. For example, a slice at level 0 with 4 levels
	// blits 0→1, 1→2 and 2→3.
	for(uint32_t m = slice.mipmap; m + 1 < slice.mipmap + slice.mipmaps; m++) {
		Slice level(slice.face, slice.faces, slice.layer, slice.layers, m, 1);
		// Only level m is turned to a source, after the previous blit finished writing it.
		context->barrier(image, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, getSubresource(level));
		VkImageBlit blit = {};
		blit.srcSubresource.aspectMask = getAspectMask();
		blit.srcSubresource.mipLevel = m;
		blit.srcSubresource.baseArrayLayer = faces * slice.layer + slice.face;
		blit.srcSubresource.layerCount = slice.faces * slice.layers;
		// The offsets span each level's full size, so the linear blit scales it down into the next
		// one.
		blit.srcOffsets[1] = { (int32_t)getWidth(m), (int32_t)getHeight(m), (int32_t)getDepth(m) };
		blit.dstSubresource = blit.srcSubresource;
		blit.dstSubresource.mipLevel = m + 1;
		blit.dstOffsets[1] = { (int32_t)getWidth(m + 1), (int32_t)getHeight(m + 1), (int32_t)getDepth(m + 1) };
		adapter->vkCmdBlitImage(command, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
		// the level goes back before the next blit writes below it
		context->barrier(image, VK_ACCESS_TRANSFER_READ_BIT, VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, getSubresource(level));
	}
	// Every level ends in the destination layout, which matches the texture's recorded layout.
	return true;
}

} // namespace Velk
