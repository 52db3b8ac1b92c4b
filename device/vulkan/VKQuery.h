// A query recorded on a context's command buffer, with its slots taken from the context's per-frame pools.
#pragma once

#include "device/Query.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKContext;

class VKQuery : public Query {
public:
	VKQuery(uint32_t adapter_index, VkPipelineStageFlagBits stage = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	~VKQuery() override;

	Platform getPlatform() const override { return Vulkan; }
	// forgets type, slots and flags; the slots stay in the context's pool
	void clear() override;
	bool isCreated() const override { return created; }
	bool isAvailable() const override;
	bool create(Type type) override;
	bool get(void *data, size_t size, bool wait) const override;

	// whether the adapter supports the type
	static bool check(uint32_t adapter_index, Type type);

	// reset tells whether the caller may record a reset of query slots at this point of its command buffer
	bool begin(VKContext *context, bool reset);
	void end(VKContext *context, bool reset);
	bool copy(VKContext *context, Buffer *buffer, size_t offset) const;

	const VK::QueryPtr &getSlots() const { return slots; }

private:
	void reset_slots(VkCommandBuffer command);
	VkDevice get_device() const;

	bool created = false;
	VK::QueryPtr slots;
	VkPipelineStageFlagBits stage;
};

} // namespace Velk
