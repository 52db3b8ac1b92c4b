// A Vulkan fence or semaphore with a host-side pairing of signals and waits, exportable and importable as a handle.
#pragma once

#include <atomic>

#include "device/Fence.h"
#include "device/vulkan/VK.h"

namespace Velk {

class VKAdapter;
class VKContext;

class VKFence : public Fence {
public:
	explicit VKFence(uint32_t adapter_index);
	~VKFence() override;

	Platform getPlatform() const override { return Vulkan; }
	// closes the exported handle and destroys the Vulkan objects at once
	void clear() override;
	bool isCreated() const override { return fence != VK_NULL_HANDLE || semaphore != VK_NULL_HANDLE; }
	bool create(Flags flags) override;
	// imports the payload of a Shared fence: both then share one signal word
	bool create(VKFence *fence);

	// the adapter can export and import what the flags ask for
	bool check_create() const;

	// submits the context's work signalling this fence; blocks while an earlier signal is not consumed
	bool signal(VKContext *context);
	// consumes one signal and waits for the GPU object, or makes the context's next submission wait on the semaphore
	bool wait(VKContext *context);

	VkFence getFence() const { return fence; }
	VkSemaphore getSemaphore() const { return semaphore; }
	int32_t getHandle() const { return handle; }

	// exported handles of this platform (VKFencePosix.cpp); -1 is none
	static uint32_t get_handle_type();
	static int32_t export_fence(VKAdapter *adapter, VkFence fence);
	static int32_t export_semaphore(VKAdapter *adapter, VkSemaphore semaphore);
	static bool import_fence(VKAdapter *adapter, VkFence fence, int32_t handle);
	static bool import_semaphore(VKAdapter *adapter, VkSemaphore semaphore, int32_t handle);
	static void close_handle(int32_t handle);

private:
	bool create_object(VKAdapter *adapter, bool exported);

	VkFence fence = VK_NULL_HANDLE;
	VkSemaphore semaphore = VK_NULL_HANDLE;
	int32_t handle = -1;
	std::atomic<uint32_t> signal_word { 0 };
	std::atomic<uint8_t> signaled { 0 };
	std::atomic<uint32_t> *current_word = nullptr;
	std::atomic<uint8_t> *current_signaled = nullptr;
};

} // namespace Velk
