/*
 * Turns a sampler's filter, wrap, level-of-detail, anisotropy, comparison, border and reduction
 * settings into a VkSamplerCreateInfo through lookup tables indexed by the enum values. It then
 * creates or destroys the matching VkSampler on the adapter's device. get_create_info() builds the
 * structure, and create() adds the reduction mode when the adapter reports the min/max extension.
 */
#include "device/vulkan/VKSampler.h"

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"

namespace Velk {

namespace {

// Each table is indexed by the enum value, so its order must follow the enum; one filter entry
// serves both magnification and minification.
const VkFilter filters[Sampler::NumFilters] = {
	VK_FILTER_NEAREST, VK_FILTER_LINEAR, VK_FILTER_NEAREST, VK_FILTER_LINEAR, VK_FILTER_LINEAR,
};

const VkSamplerMipmapMode mipmap_modes[Sampler::NumFilters] = {
	VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
	VK_SAMPLER_MIPMAP_MODE_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR,
};

const VkSamplerAddressMode address_modes[Sampler::NumWrapModes] = {
	VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT,
	VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER,
};

const VkCompareOp compare_ops[Sampler::NumCompareFuncs] = {
	VK_COMPARE_OP_NEVER, VK_COMPARE_OP_EQUAL, VK_COMPARE_OP_LESS, VK_COMPARE_OP_GREATER, VK_COMPARE_OP_NOT_EQUAL,
	VK_COMPARE_OP_LESS_OR_EQUAL, VK_COMPARE_OP_GREATER_OR_EQUAL,
};

const VkSamplerReductionMode reduction_modes[Sampler::NumReductionModes] = {
	VK_SAMPLER_REDUCTION_MODE_WEIGHTED_AVERAGE, VK_SAMPLER_REDUCTION_MODE_MIN, VK_SAMPLER_REDUCTION_MODE_MAX,
};

} // namespace

VKSampler::VKSampler(uint32_t adapter_index, const Sampler *parameters) : Sampler(adapter_index) {
	if(parameters != nullptr) setParameters(parameters);
}

VKSampler::~VKSampler() {
	VKSampler::clear();
}

void VKSampler::clear() {
	// Without a sampler nothing is destroyed, so clear() can be called repeatedly.
	if(sampler == VK_NULL_HANDLE) return;
	vkDestroySampler(VK::getDevice(adapter_index), sampler, VK::getAllocator());
	sampler = VK_NULL_HANDLE;
}

VkSamplerCreateInfo VKSampler::get_create_info() const {
	VkSamplerCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
	info.magFilter = filters[filter];
	info.minFilter = filters[filter];
	info.mipmapMode = mipmap_modes[filter];
	info.addressModeU = address_modes[wrap_s];
	info.addressModeV = address_modes[wrap_t];
	info.addressModeW = address_modes[wrap_r];
	info.mipLodBias = lod_bias;
	// An anisotropy of 0 or 1 turns anisotropic filtering off, though the value is still passed as
	// the maximum.
	info.anisotropyEnable = (anisotropy > 1) ? VK_TRUE : VK_FALSE;
	info.maxAnisotropy = (float)anisotropy;
	info.compareEnable = (compare_func != CompareFuncNone) ? VK_TRUE : VK_FALSE;
	info.compareOp = compare_ops[compare_func];
	// the filters without mipmaps sample level 0 only
	bool mipmaps = (filter >= FilterPointMipmap);
	info.minLod = mipmaps ? lod_min : 0.0f;
	info.maxLod = mipmaps ? lod_max : 0.0f;
	// Only exact opaque black and exact opaque white map to the built-in colors; any other border
	// becomes transparent black.
	if(border_color == Color(0.0f, 0.0f, 0.0f, 1.0f)) info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
	else if(border_color == Color(1.0f, 1.0f, 1.0f, 1.0f)) info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
	else info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
	info.unnormalizedCoordinates = VK_FALSE;
	return info;
}

bool VKSampler::create() {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	// The old sampler is destroyed even when the adapter check below fails.
	clear();
	if(adapter == nullptr || adapter->device == VK_NULL_HANDLE) {
		Log::print(Log::Error, "VKSampler::create(): can't create sampler\n");
		return false;
	}
	VkSamplerCreateInfo info = get_create_info();
	// reduction_info must stay in scope until vkCreateSampler returns, because info points to it.
	VkSamplerReductionModeCreateInfo reduction_info = {};
	if(adapter->EXT_sampler_filter_minmax) {
		reduction_info.sType = VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO;
		reduction_info.reductionMode = reduction_modes[reduction_mode];
		info.pNext = &reduction_info;
	}
	if(VK::error(vkCreateSampler(adapter->device, &info, VK::getAllocator(), &sampler))) {
		// The handle is nulled so clear() does not destroy a sampler that failed to be made.
		sampler = VK_NULL_HANDLE;
		Log::print(Log::Error, "VKSampler::create(): can't create sampler\n");
		clear();
		return false;
	}
	return true;
}

} // namespace Velk
