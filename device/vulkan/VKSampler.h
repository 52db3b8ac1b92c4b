// A sampler description turned into one Vulkan sampler of the adapter's device.
#pragma once

#include "device/Sampler.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKSampler : public Sampler {
public:
	VKSampler(uint32_t adapter_index, const Sampler *parameters = nullptr);
	~VKSampler() override;

	Platform getPlatform() const override { return Vulkan; }
	// destroys the Vulkan sampler at once; the description stays
	void clear() override;
	bool isCreated() const override { return sampler != VK_NULL_HANDLE; }
	bool create() override;

	VkSampler getSampler() const { return sampler; }

	// the create record of the description, as create() passes it (without the reduction chain)
	VkSamplerCreateInfo get_create_info() const;

private:
	VkSampler sampler = VK_NULL_HANDLE;
};

} // namespace Velk
