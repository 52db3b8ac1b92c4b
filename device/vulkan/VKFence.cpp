/*
 * Manages a Vulkan fence or semaphore together with host-side atomics that pair each signal with
 * exactly one wait. create(Flags) builds the object, exportable when Shared, and exports a
 * descriptor handle. create(VKFence*) builds a plain object, imports the other fence's handle and
 * points current_word and current_signaled at the other fence's atomics, so the exporting fence
 * must outlive its importers. signal() submits the context's work with the object attached and
 * then sets the word. wait() takes the word back, then either waits for the fence on the host or
 * queues the semaphore for the context's next submission.
 */
#include "device/vulkan/VKFence.h"

#include "core/Log.h"
#include "device/vulkan/VKAdapter.h"
#include "device/vulkan/VKContext.h"

namespace Velk {

VKFence::VKFence(uint32_t adapter_index) : Fence(adapter_index) {
}

VKFence::~VKFence() {
	VKFence::clear();
}

void VKFence::clear() {
	// The atomics are zeroed and the current pointers dropped, so an importer stops touching the
	// exporter's atomics after clearing.
	signal_word.store(0);
	signaled.store(0);
	current_word = nullptr;
	current_signaled = nullptr;
	close_handle(handle);
	handle = -1;
	// The device is fetched only when there is an object to destroy.
	if(fence != VK_NULL_HANDLE || semaphore != VK_NULL_HANDLE) {
		VkDevice device = VK::getDevice(adapter_index);
		if(fence != VK_NULL_HANDLE) vkDestroyFence(device, fence, VK::getAllocator());
		if(semaphore != VK_NULL_HANDLE) vkDestroySemaphore(device, semaphore, VK::getAllocator());
	}
	fence = VK_NULL_HANDLE;
	semaphore = VK_NULL_HANDLE;
	Fence::clear();
}

bool VKFence::check_create() const {
	// Unshared fences need no capability check. Shared ones must be both exportable and importable
	// with the same handle type, queried on the adapter's first physical device.
	if(!hasFlag(Shared)) return true;
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	if(adapter == nullptr) return false;
	String description = getDescription();
	if(hasFlag(Semaphore)) {
		if(!adapter->KHR_external_semaphore_fd) {
			Log::print(Log::Error, "VKFence::create(): external semaphore is not supported\n");
			return false;
		}
		VkPhysicalDeviceExternalSemaphoreInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_SEMAPHORE_INFO;
		info.handleType = (VkExternalSemaphoreHandleTypeFlagBits)get_handle_type();
		VkExternalSemaphoreProperties properties = {};
		properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_SEMAPHORE_PROPERTIES;
		vkGetPhysicalDeviceExternalSemaphoreProperties(adapter->physical_devices[0], &info, &properties);
		if(!(properties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_EXPORTABLE_BIT)) {
			Log::printf(Log::Error, "VKFence::create(): can't export %s semaphore\n", description.get());
			return false;
		}
		if(!(properties.externalSemaphoreFeatures & VK_EXTERNAL_SEMAPHORE_FEATURE_IMPORTABLE_BIT)) {
			Log::printf(Log::Error, "VKFence::create(): can't import %s semaphore\n", description.get());
			return false;
		}
		return true;
	}
	if(!adapter->KHR_external_fence_fd) {
		Log::print(Log::Error, "VKFence::create(): external fence is not supported\n");
		return false;
	}
	VkPhysicalDeviceExternalFenceInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_FENCE_INFO;
	info.handleType = (VkExternalFenceHandleTypeFlagBits)get_handle_type();
	VkExternalFenceProperties properties = {};
	properties.sType = VK_STRUCTURE_TYPE_EXTERNAL_FENCE_PROPERTIES;
	vkGetPhysicalDeviceExternalFenceProperties(adapter->physical_devices[0], &info, &properties);
	if(!(properties.externalFenceFeatures & VK_EXTERNAL_FENCE_FEATURE_EXPORTABLE_BIT)) {
		Log::printf(Log::Error, "VKFence::create(): can't export %s fence\n", description.get());
		return false;
	}
	if(!(properties.externalFenceFeatures & VK_EXTERNAL_FENCE_FEATURE_IMPORTABLE_BIT)) {
		Log::printf(Log::Error, "VKFence::create(): can't import %s fence\n", description.get());
		return false;
	}
	return true;
}

bool VKFence::create_object(VKAdapter *adapter, bool exported) {
	// the semaphore and the fence share the opaque descriptor handle type value
	VkExportSemaphoreCreateInfo export_semaphore = {};
	export_semaphore.sType = VK_STRUCTURE_TYPE_EXPORT_SEMAPHORE_CREATE_INFO;
	export_semaphore.handleTypes = get_handle_type();
	VkExportFenceCreateInfo export_fence = {};
	export_fence.sType = VK_STRUCTURE_TYPE_EXPORT_FENCE_CREATE_INFO;
	export_fence.handleTypes = get_handle_type();
	if(!check_create()) return false;
	if(hasFlag(Semaphore)) {
		VkSemaphoreCreateInfo info = {};
		info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
		// The export chain is attached only for exported objects; importing fences are created
		// plain and receive their payload afterwards.
		if(exported) info.pNext = &export_semaphore;
		if(VK::error(vkCreateSemaphore(adapter->device, &info, VK::getAllocator(), &semaphore))) {
			semaphore = VK_NULL_HANDLE;
			return false;
		}
		return true;
	}
	VkFenceCreateInfo info = {};
	info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
	if(exported) info.pNext = &export_fence;
	if(VK::error(vkCreateFence(adapter->device, &info, VK::getAllocator(), &fence))) {
		fence = VK_NULL_HANDLE;
		return false;
	}
	return true;
}

bool VKFence::create(Flags f) {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	// clear() runs first, so calling create again releases the previous object and handle.
	clear();
	if(!init(f)) {
		Log::print(Log::Error, "VKFence::create(): can't init fence\n");
		return false;
	}
	// Signaled lives on the host only: the Vulkan object starts unsignalled
	signaled.store(hasFlag(Signaled) ? 1 : 0);
	current_word = &signal_word;
	current_signaled = &signaled;
	if(adapter == nullptr || adapter->device == VK_NULL_HANDLE || !create_object(adapter, hasFlag(Shared))) {
		Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
		clear();
		return false;
	}
	if(hasFlag(Shared)) {
		// The exported descriptor is kept in handle and closed by clear().
		handle = hasFlag(Semaphore) ? export_semaphore(adapter, semaphore) : export_fence(adapter, fence);
		if(handle < 0) {
			Log::printf(Log::Error, "VKFence::create(): can't get %s handle\n", getDescription().get());
			clear();
			return false;
		}
	}
	return true;
}

bool VKFence::create(VKFence *other) {
	VKAdapter *adapter = VK::getAdapter(adapter_index);
	clear();
	if(!init(other)) {
		Log::print(Log::Error, "VKFence::create(): can't init fence\n");
		return false;
	}
	// Sharing the exporter's atomics makes a signal on either fence visible to a wait on the
	// other.
	current_word = other->current_word;
	current_signaled = other->current_signaled;
	if(adapter == nullptr || adapter->device == VK_NULL_HANDLE || !create_object(adapter, false)) {
		Log::printf(Log::Error, "VKFence::create(): can't create %s fence\n", getDescription().get());
		clear();
		return false;
	}
	// The import uses the other fence's handle; if that fence never exported one, handle is -1 and
	// the import fails.
	bool imported = hasFlag(Semaphore) ? import_semaphore(adapter, semaphore, other->handle) : import_fence(adapter, fence, other->handle);
	if(!imported) {
		Log::printf(Log::Error, "VKFence::create(): can't import %s handle\n", getDescription().get());
		clear();
		return false;
	}
	return true;
}

bool VKFence::signal(VKContext *context) {
	if(context == nullptr || current_word == nullptr) {
		Log::print(Log::Error, "VKFence::signal(): fence is not created\n");
		return false;
	}
	if(semaphore != VK_NULL_HANDLE) context->addSignalSemaphore(semaphore);
	if(!context->flush(true, fence)) {
		Log::print(Log::Error, "VKFence::signal(): can't flush context\n");
		return false;
	}
	// an earlier signal that no wait consumed yet holds this one back
	for(uint32_t expected = 0; !current_word->compare_exchange_weak(expected, 1); expected = 0) { }
	return true;
}

bool VKFence::wait(VKContext *context) {
	if(context == nullptr || current_word == nullptr) {
		Log::print(Log::Error, "VKFence::wait(): fence is not created\n");
		return false;
	}
	uint8_t set = 1;
	// A host-only initial Signaled state is consumed first without touching the GPU object: the
	// first wait after create with Signaled returns at once.
	if(current_signaled->compare_exchange_strong(set, 0)) return true;
	// Spins until some signal has set the word to 1, then takes it back to 0, which also releases
	// a signaller blocked above.
	for(uint32_t expected = 1; !current_word->compare_exchange_weak(expected, 0); expected = 1) { }
	VKAdapter *adapter = context->getAdapter();
	if(fence != VK_NULL_HANDLE) {
		VkDevice device = adapter->device;
		// The status check skips the blocking wait when the fence is already done. The maximum
		// timeout makes the wait unbounded.
		if(adapter->vkGetFenceStatus(device, fence) == VK_NOT_READY && VK::error(adapter->vkWaitForFences(device, 1, &fence, VK_TRUE, ~0ull))) {
			Log::printf(Log::Error, "VKFence::wait(): can't wait %s fence\n", getDescription().get());
			return false;
		}
		// Resetting returns the fence to unsignalled so the next signal can submit with it again.
		if(VK::error(adapter->vkResetFences(device, 1, &fence))) {
			Log::printf(Log::Error, "VKFence::wait(): can't reset %s fence\n", getDescription().get());
			return false;
		}
		return true;
	}
	// Semaphore path: pending work is flushed first, so the wait added next applies only to the
	// following submission.
	if(!context->flush(true, VK_NULL_HANDLE)) {
		Log::print(Log::Error, "VKFence::wait(): can't flush context\n");
		return false;
	}
	context->addWaitSemaphore(semaphore, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
	return true;
}

} // namespace Velk
